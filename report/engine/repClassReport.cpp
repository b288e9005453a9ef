// The report component and its option objects.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <filesystem>

#include "report/engine/repDialogControls.h"
#include "report/engine/repClassBand.h"
#include "report/engine/repClassData.h"
#include "report/engine/repClassMemo.h"
#include "report/engine/repClassPage.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repClassStyles.h"
#include "report/engine/repClassProps.h"
#include "platform/gfx/Picture.h"
#include "platform/rt/IniFiles.h"
#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repDrawText.h"
#include "report/engine/repExpression.h"
#include "report/engine/repFileUtils.h"
#include "report/engine/repPasswordForm.h"
#include "report/engine/repEngine.h"
#include "report/engine/repPreview.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repPrinter.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"
#include "report/script/sc_iinterpreter.h"

namespace {

using repProp::Bool;
using repProp::Float;
using repProp::Int;
using repProp::Str;

// Unchecked cast. It serves only the property lambdas in TrepReport's own class info, whose
// instances are always TrepReport objects.
TrepReport* Rep(rt::TObject* O) { return static_cast<TrepReport*>(O); }

} // namespace

// The function-local static builds the class info once, on first call, and every later call gets
// the same object. The list names the properties scripts and templates can read and write, along
// with their stored defaults.
rt::TClass TrepEngineOptions::ClassInfo() {
  using T = TrepEngineOptions;
  static const rt::TClassInfo Info(
      "TrepEngineOptions", rt::TObject::ClassInfo(), [] { return new T; },
      {Bool("ConvertNulls", &T::ConvertNulls, true), Bool("DoublePass", &T::DoublePass, false),
       Int("MaxMemSize", &T::MaxMemSize, 10), Bool("PrintIfEmpty", &T::PrintIfEmpty, true),
       rt::TPropInfo("SilentMode", rt::tkEnumeration, "Boolean",
                     [](rt::TObject* O) { return rt::Variant(static_cast<T*>(O)->GetSilentMode()); },
                     [](rt::TObject* O, const rt::Variant& V) { static_cast<T*>(O)->SetSilentMode(V.ToBoolean()); })
           .WithDefault(0),
       rt::TPropInfo("NewSilentMode", rt::tkEnumeration, "TrepSilentMode",
                     [](rt::TObject* O) { return rt::Variant(static_cast<int>(static_cast<T*>(O)->SilentMode)); },
                     [](rt::TObject* O, const rt::Variant& V) {
                       // The setter takes NewSilentMode as an integer and accepts only values from
                       // simMessageBoxes through simReThrow. Anything else, such as -1, throws
                       // EConvertError before the field changes, so SilentMode never holds a value
                       // outside the enumeration.
                       const int I = V.ToInteger();
                       if (I < simMessageBoxes || I > simReThrow) throw rt::EConvertError("Invalid property value");
                       static_cast<T*>(O)->SilentMode = static_cast<TrepSilentMode>(I);
                     })
           .WithEnumNames({"simMessageBoxes", "simSilent", "simReThrow"})
           .WithDefault(simMessageBoxes),
       // Scripts and templates set the options through here: the engine's temporary files go
       // only where a report's script may write (the program sets the field itself).
       rt::TPropInfo("TempDir", rt::tkString, "string",
                     [](rt::TObject* O) { return rt::Variant(static_cast<T*>(O)->TempDir); },
                     [](rt::TObject* O, const rt::Variant& V) {
                       // An empty value is stored as it is, which clears TempDir. Any other text
                       // is resolved with repReportFolderToWrite against the settings folder
                       // before it is kept.
                       const std::string Dir = V.ToString();
                       static_cast<T*>(O)->TempDir = Dir.empty() ? Dir : repReportFolderToWrite(repSettingsFolder(), Dir);
                     }),
       Bool("UseFileCache", &T::UseFileCache, false),
       Bool("IgnoreDevByZero", &T::IgnoreDevByZero, false), Bool("IgnoreExprError", &T::IgnoreExprError, false)});
  return &Info;
}

// The preview options exposed to scripts and templates, with the defaults used when storing.
// Several of these defaults match what TrepPreviewOptions::Clear resets.
rt::TClass TrepPreviewOptions::ClassInfo() {
  using T = TrepPreviewOptions;
  static const rt::TClassInfo Info(
      "TrepPreviewOptions", rt::TObject::ClassInfo(), [] { return new T; },
      {Bool("AllowEdit", &T::AllowEdit, true), Bool("AllowPreviewEdit", &T::AllowPreviewEdit, true),
       repProp::Set("Buttons", "TrepPreviewButtons", &T::Buttons), Bool("DoubleBuffered", &T::DoubleBuffered, true),
       Bool("Maximized", &T::Maximized, true), Bool("MDIChild", &T::MDIChild, false), Bool("Modal", &T::Modal, true),
       Bool("OutlineExpand", &T::OutlineExpand, true), Bool("OutlineVisible", &T::OutlineVisible, false),
       Int("OutlineWidth", &T::OutlineWidth, 120), Int("PagesInCache", &T::PagesInCache, 50),
       Bool("ThumbnailVisible", &T::ThumbnailVisible, false), Bool("ShowCaptions", &T::ShowCaptions, false),
       Float("Zoom", &T::Zoom),
       repProp::Enum("ZoomMode", "TrepZoomMode", &T::ZoomMode, {"zmDefault", "zmWholePage", "zmPageWidth", "zmManyPages"},
                     std::optional<TrepZoomMode>(zmDefault)),
       Bool("PictureCacheInFile", &T::PictureCacheInFile, false)});
  return &Info;
}

// The print options exposed to scripts and templates.
rt::TClass TrepPrintOptions::ClassInfo() {
  using T = TrepPrintOptions;
  // SwapPageSize can still be read and set, but its WithStored predicate returns false, so it is
  // never written to a stored report.
  static const rt::TClassInfo Info(
      "TrepPrintOptions", rt::TObject::ClassInfo(), [] { return new T; },
      {Int("Copies", &T::Copies, 1), Bool("Collate", &T::Collate, true), Str("PageNumbers", &T::PageNumbers),
       Str("Printer", &T::Printer),
       repProp::Enum("PrintMode", "TrepPrintMode", &T::PrintMode, {"pmDefault", "pmSplit", "pmJoin", "pmScale"},
                     std::optional<TrepPrintMode>(pmDefault)),
       Int("PrintOnSheet", &T::PrintOnSheet, 0),
       repProp::Enum("PrintPages", "TrepPrintPages", &T::PrintPages, {"ppAll", "ppOdd", "ppEven"},
                     std::optional<TrepPrintPages>(ppAll)),
       Bool("Reverse", &T::Reverse, false), Bool("ShowDialog", &T::ShowDialog, true),
       Bool("SwapPageSize", &T::SwapPageSize).WithStored([](rt::TObject*) { return false; })});
  return &Info;
}

// ConnectionName goes through SetConnectionName, so setting it may call the report's
// OnSetConnection handler. Picture has no setter: scripts change the picture through the returned
// object, and it is stored only while it holds a graphic.
rt::TClass TrepReportOptions::ClassInfo() {
  using T = TrepReportOptions;
  static const rt::TClassInfo Info(
      "TrepReportOptions", rt::TObject::ClassInfo(), [] { return new T; },
      {Str("Author", &T::Author), Bool("Compressed", &T::Compressed, false), rt::TPropInfo("ConnectionName", rt::tkString, "string", [](rt::TObject* O) { return rt::Variant(static_cast<T*>(O)->ConnectionName()); },
                     [](rt::TObject* O, const rt::Variant& V) { static_cast<T*>(O)->SetConnectionName(V.ToString()); }),
       rt::TPropInfo::Field<T>("CreateDate", rt::tkFloat, "TDateTime", &T::CreateDate),
       repProp::Object("Description", "TStrings", &T::Description), Str("InitString", &T::InitString),
       Str("Name", &T::Name), rt::TPropInfo::Field<T>("LastChange", rt::tkFloat, "TDateTime", &T::LastChange),
       Str("Password", &T::Password),
       rt::TPropInfo("Picture", rt::tkClass, "TPicture", [](rt::TObject* O) { return rt::VarFromObject(&static_cast<T*>(O)->Picture()); })
           .WithStored([](rt::TObject* O) { return static_cast<T*>(O)->Picture().HasGraphic(); }),
       Str("VersionBuild", &T::VersionBuild), Str("VersionMajor", &T::VersionMajor),
       Str("VersionMinor", &T::VersionMinor), Str("VersionRelease", &T::VersionRelease)});
  return &Info;
}

rt::TClass TrepReport::ClassInfo() {
  using T = TrepReport;
  // Makes a read-only class property that returns the address of a member sub-object, found
  // through the captured pointer-to-member. With no setter, scripts change the option objects'
  // properties but cannot replace the objects themselves.
  auto Sub = [](const char* Name, const char* Type, auto Member) {
    return rt::TPropInfo(Name, rt::tkClass, Type,
                         [Member](rt::TObject* O) { return rt::VarFromObject(&(Rep(O)->*Member)); });
  };
  static const rt::TClassInfo Info(
      "TrepReport", TrepComponent::ClassInfo(), [] { return new T(nullptr); },
      {rt::TPropInfo("Version", rt::tkString, "string", [](rt::TObject* O) { return rt::Variant(Rep(O)->Version()); },
                     [](rt::TObject* O, const rt::Variant& V) { Rep(O)->SetVersion(V.ToString()); }),
       rt::TPropInfo("ParentReport", rt::tkString, "string",
                     [](rt::TObject* O) { return rt::Variant(Rep(O)->ParentReport()); },
                     [](rt::TObject* O, const rt::Variant& V) { Rep(O)->SetParentReport(V.ToString()); }),
       rt::TPropInfo("DataSet", rt::tkClass, "TrepDataSet", [](rt::TObject* O) { return rt::VarFromObject(Rep(O)->DataSet()); },
                     [](rt::TObject* O, const rt::Variant& V) {
                       // dynamic_cast gives nullptr for any object that is not a TrepDataSet, so
                       // assigning such an object sets the report's dataset to null.
                       Rep(O)->SetDataSet(dynamic_cast<TrepDataSet*>(rt::VarToObject(V)));
                     }),
       rt::TPropInfo("DataSetName", rt::tkString, "string", [](rt::TObject* O) { return rt::Variant(Rep(O)->DataSetName()); },
                     [](rt::TObject* O, const rt::Variant& V) { Rep(O)->SetDataSetName(V.ToString()); }),
       Bool("DotMatrixReport", &T::DotMatrixReport), Sub("EngineOptions", "TrepEngineOptions", &T::EngineOptions),
       Str("IniFile", &T::IniFile), Bool("OldStyleProgress", &T::OldStyleProgress),
       Sub("PreviewOptions", "TrepPreviewOptions", &T::PreviewOptions),
       Sub("PrintOptions", "TrepPrintOptions", &T::PrintOptions),
       Sub("ReportOptions", "TrepReportOptions", &T::ReportOptions), Str("ScriptLanguage", &T::ScriptLanguage),
       rt::TPropInfo("ScriptText", rt::tkClass, "TStrings",
                     [](rt::TObject* O) { return rt::VarFromObject(&Rep(O)->ScriptText()); }),
       Bool("ShowProgress", &T::ShowProgress, true), Bool("StoreInDFM", &T::StoreInDFM, true),
       Str("OnRunDialogs", &T::OnRunDialogs), Str("OnStartReport", &T::OnStartReport),
       Str("OnStopReport", &T::OnStopReport), Str("OnReportPrint", &T::OnReportPrint)});
  return &Info;
}

namespace {

// The local date and time as a day number from 30 December 1899.
double Now() {
  // Seconds resolution. EncodeDate gives the whole day number and the time adds a fraction of a
  // day; for example, 18:00:00 adds 64800 / 86400 = 0.75.
  const std::time_t T = std::time(nullptr);
  std::tm L{};
  // localtime_r is the reentrant POSIX form, so concurrent report creation does not share a static
  // tm buffer.
  localtime_r(&T, &L);
  const double Days = rt::EncodeDate(L.tm_year + 1900, L.tm_mon + 1, L.tm_mday);
  return Days + (L.tm_hour * 3600 + L.tm_min * 60 + L.tm_sec) / 86400.0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Options

void TrepEngineOptions::Clear() {
  // Only these four fields are reset. MaxMemSize, PrintIfEmpty, SilentMode, TempDir and the other
  // fields keep their current values.
  ConvertNulls = true;
  IgnoreDevByZero = false;
  IgnoreExprError = false;
  DoublePass = false;
}

// Does nothing when the source is another class or this same object. Besides the published
// properties, it copies ScriptUnitFolders, which decides where script units and script file access
// are resolved.
void TrepEngineOptions::Assign(const rt::TObject& Source) {
  const auto* S = dynamic_cast<const TrepEngineOptions*>(&Source);
  if (S == nullptr || S == this) return;
  ConvertNulls = S->ConvertNulls;
  DoublePass = S->DoublePass;
  MaxMemSize = S->MaxMemSize;
  PrintIfEmpty = S->PrintIfEmpty;
  SilentMode = S->SilentMode;
  TempDir = S->TempDir;
  UseFileCache = S->UseFileCache;
  IgnoreDevByZero = S->IgnoreDevByZero;
  IgnoreExprError = S->IgnoreExprError;
  ScriptUnitFolders = S->ScriptUnitFolders;
}

// Copies only the thread-related settings. DestroyForms, EnableThreadSafe and UseGlobalDataSetList
// are not copied by Assign, so this call is the way to carry them over.
void TrepEngineOptions::AssignThreadProps(const rt::TObject& Source) {
  const auto* S = dynamic_cast<const TrepEngineOptions*>(&Source);
  if (S == nullptr || S == this) return;
  SilentMode = S->SilentMode;
  UseFileCache = S->UseFileCache;
  DestroyForms = S->DestroyForms;
  EnableThreadSafe = S->EnableThreadSafe;
  UseGlobalDataSetList = S->UseGlobalDataSetList;
}

// Resets only the outline, page cache and thumbnail settings. Zoom, buttons and the window flags
// are left as they are.
void TrepPreviewOptions::Clear() {
  OutlineExpand = true;
  OutlineVisible = false;
  OutlineWidth = 120;
  PagesInCache = 50;
  ThumbnailVisible = false;
}

// RTLPreview is copied even though it is not a published property, so it survives an Assign even
// though it is not stored.
void TrepPreviewOptions::Assign(const rt::TObject& Source) {
  const auto* S = dynamic_cast<const TrepPreviewOptions*>(&Source);
  if (S == nullptr || S == this) return;
  AllowEdit = S->AllowEdit;
  AllowPreviewEdit = S->AllowPreviewEdit;
  Buttons = S->Buttons;
  DoubleBuffered = S->DoubleBuffered;
  Maximized = S->Maximized;
  MDIChild = S->MDIChild;
  Modal = S->Modal;
  OutlineExpand = S->OutlineExpand;
  OutlineVisible = S->OutlineVisible;
  OutlineWidth = S->OutlineWidth;
  PagesInCache = S->PagesInCache;
  ShowCaptions = S->ShowCaptions;
  ThumbnailVisible = S->ThumbnailVisible;
  Zoom = S->Zoom;
  ZoomMode = S->ZoomMode;
  PictureCacheInFile = S->PictureCacheInFile;
  RTLPreview = S->RTLPreview;
}

// The printer name becomes the resource text for "prDefault". PagesOnSheet, PrnOutFileName and
// Duplex are reset here but are not copied by Assign.
void TrepPrintOptions::Clear() {
  Copies = 1;
  Collate = true;
  PageNumbers.clear();
  PagesOnSheet = 0;
  Printer = ResourceTable().Get("prDefault");
  PrintMode = pmDefault;
  PrintOnSheet = 0;
  PrintPages = ppAll;
  Reverse = false;
  ShowDialog = true;
  SwapPageSize = false;
  PrnOutFileName.clear();
  Duplex = dmNone;
  SplicingLine = 3;
}

// Copies the published print settings and SplicingLine. SwapPageSize, PagesOnSheet, PrnOutFileName
// and Duplex keep the target's values.
void TrepPrintOptions::Assign(const rt::TObject& Source) {
  const auto* S = dynamic_cast<const TrepPrintOptions*>(&Source);
  if (S == nullptr || S == this) return;
  Copies = S->Copies;
  Collate = S->Collate;
  PageNumbers = S->PageNumbers;
  Printer = S->Printer;
  PrintMode = S->PrintMode;
  PrintOnSheet = S->PrintOnSheet;
  PrintPages = S->PrintPages;
  Reverse = S->Reverse;
  ShowDialog = S->ShowDialog;
  SplicingLine = S->SplicingLine;
}

// Both timestamps are taken from one call to Now, so a new report's creation and last-change times
// are identical.
TrepReportOptions::TrepReportOptions() : FPicture(std::make_unique<gfx::TPicture>()) {
  CreateDate = Now();
  LastChange = CreateDate;
}

TrepReportOptions::~TrepReportOptions() = default;

void TrepReportOptions::Clear() {
  // When Info is set, the descriptive fields (author, dates, description, picture, version)
  // survive Clear. The connection, init string, name and both password fields are always cleared.
  if (!Info) {
    Author.clear();
    Compressed = false;
    CreateDate = Now();
    LastChange = CreateDate;
    Description.Clear();
    FPicture->Clear();
    VersionBuild.clear();
    VersionMajor.clear();
    VersionMinor.clear();
    VersionRelease.clear();
  }
  FConnectionName.clear();
  InitString.clear();
  Name.clear();
  Password.clear();
  // Clearing PrevPassword means the next CheckPassword call prompts again for any password set
  // later.
  PrevPassword.clear();
}

// Neither PrevPassword nor Info is copied, so the target asks for its password again. The
// connection name is copied into the field directly, which does not call OnSetConnection.
void TrepReportOptions::Assign(const rt::TObject& Source) {
  const auto* S = dynamic_cast<const TrepReportOptions*>(&Source);
  if (S == nullptr || S == this) return;
  Author = S->Author;
  Compressed = S->Compressed;
  FConnectionName = S->FConnectionName;
  CreateDate = S->CreateDate;
  Description.Assign(S->Description);
  InitString = S->InitString;
  LastChange = S->LastChange;
  Name = S->Name;
  Password = S->Password;
  FPicture->Assign(*S->FPicture);
  VersionBuild = S->VersionBuild;
  VersionMajor = S->VersionMajor;
  VersionMinor = S->VersionMinor;
  VersionRelease = S->VersionRelease;
}

namespace {

// Process-wide connection texts keyed by connection name, one table for the machine and one for
// the user, both guarded by the same mutex.
struct TConnectionTexts {
  std::mutex Lock;
  std::map<std::string, std::string> Machine, User;
};

// Created on the first call, so it exists before any report or repSetConnectionText uses it.
TConnectionTexts& ConnectionTexts() {
  static TConnectionTexts T;
  return T;
}

}  // namespace

// ForUser picks the user table, otherwise the machine table. An empty Text removes the entry; any
// other text replaces the previous one.
void repSetConnectionText(const std::string& Name, const std::string& Text, bool ForUser) {
  TConnectionTexts& T = ConnectionTexts();
  std::lock_guard<std::mutex> Lock(T.Lock);
  std::map<std::string, std::string>& Table = ForUser ? T.User : T.Machine;
  if (Text.empty()) Table.erase(Name);
  else Table[Name] = Text;
}

// The name is stored before the early return, so it is kept even when there is nothing to notify.
// The machine table is searched before the user table, so a name present in both calls the handler
// twice, machine text first.
void TrepReportOptions::SetConnectionName(const std::string& Value) {
  FConnectionName = Value;
  if (Value.empty() || Report == nullptr || !Report->OnSetConnection) return;
  std::vector<std::string> Found;
  {
    TConnectionTexts& T = ConnectionTexts();
    std::lock_guard<std::mutex> Lock(T.Lock);
    for (const auto* Table : {&T.Machine, &T.User})
      if (auto It = Table->find(Value); It != Table->end()) Found.push_back(It->second);
  }
  // Outside the lock: the handler may do anything, even name another connection.
  for (const std::string& Text : Found) Report->OnSetConnection(Text);
}

bool TrepReportOptions::CheckPassword() {
  // No prompt is shown when there is no password, when this password was already accepted, or when
  // it equals HiddenPassword.
  if (Password.empty() || Password == PrevPassword || Password == HiddenPassword) return true;
  bool Accepted = false;
  {
    TrepPasswordForm Form;
    // Accepted only when the dialog closes with OK and the typed text matches the password
    // exactly. The form's scope ends before any error is reported.
    Accepted = Form.ShowModal() == rt::mrOk && Form.Text() == Password;
  }
  if (Accepted) {
    PrevPassword = Password;
    return true;
  }
  // On a wrong or cancelled entry the message is added to the report's error list, the list is
  // shown through ReportErrors, and false is returned.
  if (Report != nullptr) {
    Report->Errors().Add(ResourceTable().Get("Invalid password"));
    Report->ReportErrors();
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// TrepReport

TscScript* TrepReport::Script() const {
  // std::call_once adds the RTTI once per report, even when several threads ask for the script at
  // the same time. Callers that arrive during binding wait until it finishes.
  std::call_once(FScriptBinding, [this] {
    // The same few tables for every report: made whole, never refused half-way.
    rt::TMemoryRefusalHold Hold;
    FScript->AddRTTI();
  });
  return FScript.get();
}

// The read is resolved against the settings folder and the engine's script unit folders, and is
// capped at MaxBytes.
std::string TrepReport::NamedFileToRead(const std::string& AFileName, std::uintmax_t MaxBytes) const {
  return repReportFileToRead(repSettingsFolder(), EngineOptions.ScriptUnitFolders, AFileName, MaxBytes);
}

// True only after Script() has run AddRTTI. Checking this does not itself trigger binding.
bool TrepReport::ScriptBound() const { return FScript->RTTIAdded(); }

// The script's own repGlobalVariables is used only when the script is bound and the local holds a
// TrepVariables. In every other case this falls back to the process-wide GlobalVariables().
TrepVariables& TrepReport::ScriptGlobalVariables() const {
  if (ScriptBound())
    if (TscCustomVariable* V = FScript->FindLocal("repGlobalVariables"))
      if (auto* Own = dynamic_cast<TrepVariables*>(rt::VarFindObject(V->GetValue()))) return *Own;
  return GlobalVariables();
}

TrepReport::TrepReport(rt::TComponent* AOwner)
    : TrepComponent(AOwner), FDataSets(std::make_unique<TrepReportDataSets>(this)),
      FEnabledDataSets(std::make_unique<TrepReportDataSets>(this)), FVariables(std::make_unique<TrepVariables>()),
      FStyles(std::make_unique<TrepStyles>(this)) {
  // The script must exist before the expression cache below is built, because the cache is given
  // its pointer.
  FScript = std::make_unique<TscScript>();
  FScript->ExtendedCharset = true;
  // Units are read from EngineOptions.ScriptUnitFolders as they are when the unit is requested,
  // not when the report was created.
  FScript->OnGetUnit = [this](TscScript*, const std::string& UnitName, std::string& UnitText) {
    UnitText = ReadScriptUnit(EngineOptions.ScriptUnitFolders, UnitName);
  };
  // A template is a file someone else may have written, in author mode too: its script's
  // classes reach files only where its settings and units are.
  FScript->OnFileAccess = [this](const std::string& FileName, bool Write) {
    return repScriptFilePath(repSettingsFolder(), EngineOptions.ScriptUnitFolders, FileName, Write);
  };
  // Converts the engine's TrepScriptWriteRoom into the script's TscWriteRoom, carrying across its
  // byte allowance and message.
  FScript->OnWriteRoom = [](const std::string& Path) {
    const TrepScriptWriteRoom Room = repScriptWriteRoom(repSettingsFolder(), Path);
    return TscWriteRoom{Room.Bytes, Room.Message};
  };
  FExpressionCache = std::make_unique<TrepExpressionCache>(FScript.get());
  // Expressions arrive as UTF-16, are converted to UTF-8, and go through Calc.
  Evaluate = [this](const std::u16string& Expr) { return Calc(rt::Utf16ToUtf8(Expr)); };
  // Gives the report options their link back to the report, which SetConnectionName and
  // CheckPassword need.
  ReportOptions.Report = this;
  // With a sorted list that ignores duplicates, a message added several times during one run
  // appears once in ErrorsText.
  FErrors.SetSorted(true);
  FErrors.Duplicates = rt::dupIgnore;
  frComponentStyle.Include(csHandlesNestedProperties);
  // The engine is created before SetPreviewPages, so that call can point the engine and the main
  // pages at each other.
  FEngine = std::make_unique<TrepEngine>(this);
  FMainPreviewPages = std::make_unique<TrepPreviewPages>(this);
  SetPreviewPages(FMainPreviewPages.get());
  // Clear runs last, once every owned object exists, because it resets each of them.
  Clear();
}

TrepReport::~TrepReport() {
  // Clears the designer's back-pointer so the designer does not reach this report after
  // destruction.
  if (FDesigner) FDesigner->Report = nullptr;
  // Removes this report from the datasets that refer to it.
  ForgetReportInDataSets(this);
  // The pages go first, while the report they belong to is still whole.
  DestroyChildren();
  // The preview form is closed, and the preview is released from its pages only after the child
  // pages are gone.
  ClosePreviewForm();
  if (FPreview != nullptr) {
    FPreview->UnInit(FPreviewPages);
    FPreview = nullptr;
  }
}

// Returns the report to a new-report state: options reset, datasets, variables and styles emptied,
// the dataset link dropped, and the parent report cleared through its setter.
void TrepReport::Clear() {
  TrepComponent::Clear();
  EngineOptions.Clear();
  PreviewOptions.Clear();
  PrintOptions.Clear();
  ReportOptions.Clear();
  FDataSets->Clear();
  FVariables->Clear();
  FStyles->Clear();
  FDataSet.Clear();
  DotMatrixReport = false;
  SetParentReport("");
  ScriptLanguage = "PascalScript";
  // The script text becomes an empty begin/end program.
  FScriptText.Clear();
  FScriptText.Add("begin");
  FScriptText.Add("");
  FScriptText.Add("end.");
  FSysVariables.Clear();
  // These are the fixed system variable names offered for a new report.
  for (const char* Name : {"Date", "Time", "Page", "Page#", "TotalPages", "TotalPages#", "Line", "Line#",
                           "CopyName#", "TableRow", "TableColumn"})
    FSysVariables.Add(Name);
  OnRunDialogs.clear();
  OnStartReport.clear();
  OnStopReport.clear();
}

// The normal lookup is tried first. The fallback runs only while loading, when the global dataset
// list is not used, and when at least one dataset is enabled.
TrepComponent* TrepReport::FindObject(std::string_view AName) {
  TrepComponent* Found = TrepComponent::FindObject(AName);
  if (Found != nullptr || !IsLoading() || EngineOptions.UseGlobalDataSetList || FEnabledDataSets->Count() == 0)
    return Found;
  // While loading, a reference "Owner.DataSet" may name an enabled dataset of the application.
  const std::size_t Dot = AName.rfind('.');
  // Only the text after the last dot is searched, so "Form1.Customers" looks for "Customers". A
  // name with no dot is used whole.
  return FindDataSet(this, nullptr, std::string(Dot == std::string_view::npos ? AName : AName.substr(Dot + 1)));
}

// A null argument only empties the styles. Otherwise they are copied and then applied to the
// report.
void TrepReport::SetStyles(const TrepStyles* Value) {
  if (Value == nullptr) {
    FStyles->Clear();
    return;
  }
  FStyles->Assign(*Value);
  FStyles->Apply();
}

// FDataSet keeps the link to the report's main dataset by object or by name. The name setter
// passes this report so the name can be looked up.
TrepDataSet* TrepReport::DataSet() const { return FDataSet.Get(); }
void TrepReport::SetDataSet(TrepDataSet* Value) { FDataSet.Set(Value); }
std::string TrepReport::DataSetName() const { return FDataSet.Name(); }
void TrepReport::SetDataSetName(const std::string& Value) { FDataSet.SetName(this, Value); }

// Finds the dataset listed under the alias, or returns nullptr when none is.
TrepDataSet* TrepReport::GetDataset(const std::string& Alias) const {
  TrepDataSetItem* Item = FDataSets->Find(Alias);
  return Item ? Item->DataSet() : nullptr;
}

// A dataset not in the report's list gets the resource text "clDSNotIncl" instead of its name. A
// null dataset gives an empty string.
std::string TrepReport::GetAlias(TrepDataSet* DataSet) const {
  if (DataSet == nullptr) return {};
  if (FDataSets->Find(DataSet) != nullptr) return DataSet->UserName();
  return ResourceTable().Get("clDSNotIncl");
}

// For Orders."Amount" the separator is found at 6, the alias is "Orders", and the text after it is
// Amount" until pop_back removes the last character. Without a dot followed by a quote, both
// outputs stay null and empty.
void TrepReport::GetDatasetAndField(const std::string& ComplexName, TrepDataSet*& Dataset, std::string& Field) const {
  Dataset = nullptr;
  Field.clear();
  const std::size_t Sep = ComplexName.find(".\"");
  if (Sep == std::string::npos) return;
  Dataset = GetDataset(ComplexName.substr(0, Sep));
  Field = ComplexName.substr(Sep + 2);
  if (!Field.empty()) Field.pop_back();
}

// Null items are skipped. With OnlyDB, user datasets and their subclasses are left out as well.
// Each name carries its dataset as the attached object.
void TrepReport::GetDataSetList(rt::TStrings& List, bool OnlyDB) const {
  List.Clear();
  for (int I = 0; I < FDataSets->Count(); ++I) {
    TrepDataSet* D = FDataSets->Items(I)->DataSet();
    if (D == nullptr || (OnlyDB && dynamic_cast<TrepUserDataSet*>(D) != nullptr)) continue;
    List.AddObject(D->UserName(), D);
  }
}

// With UseGlobalDataSetList the application-wide list is returned. Otherwise the report's enabled
// datasets are listed.
void TrepReport::GetActiveDataSetList(rt::TStrings& List) const {
  if (EngineOptions.UseGlobalDataSetList) {
    ListGlobalDataSets(List);
    return;
  }
  List.Clear();
  for (int I = 0; I < FEnabledDataSets->Count(); ++I)
    if (TrepDataSet* D = FEnabledDataSets->Items(I)->DataSet()) List.AddObject(D->UserName(), D);
}

// Called when a component goes away. A vanishing preview drops the FPreview pointer; a vanishing
// dataset is removed from both lists and from the main dataset link.
void TrepReport::Notification(rt::TComponent* AComponent) {
  auto* D = dynamic_cast<TrepDataSet*>(AComponent);
  if (D == nullptr) {
    if (AComponent != nullptr && AComponent == static_cast<rt::TObject*>(FPreview)) FPreview = nullptr;
    return;
  }
  if (TrepDataSetItem* Item = FDataSets->Find(D)) FDataSets->Delete(Item->Index());
  if (TrepDataSetItem* Item = FEnabledDataSets->Find(D)) FEnabledDataSets->Delete(Item->Index());
  FDataSet.Forget(D);
}

// Returns nullptr for a child object that is not a page.
TrepPage* TrepReport::GetPages(int Index) const { return dynamic_cast<TrepPage*>(Objects().Items(Index)); }

std::string TrepReport::GetDescription() const { return ResourceTable().Get("obReport"); }

// The resource heading, a CRLF, and then the sorted and deduplicated error lines.
std::string TrepReport::ErrorsText() const { return ResourceTable().Get("clErrors") + "\r\n" + FErrors.Text(); }

void TrepReport::ReportErrors() { ReportError(this, ErrorsText()); }

rt::TStrings& TrepReport::ScriptText() {
  // While the report is being written and StoreInDFM is false, the writer receives FFakeScriptText
  // instead of the real script.
  if ((ComponentState.Contains(csWriting) || IsWriting()) && !StoreInDFM) return FFakeScriptText;
  return FScriptText;
}

std::unique_ptr<rt::TCustomIniFile> TrepReport::GetIniFile() const {
  namespace fs = std::filesystem;
  // Throws with the setting truncated to 200 characters, so a very long value cannot swell the
  // message.
  auto Refuse = [&](const std::string& Why) {
    throw rt::Exception("Settings file \"" + IniFile.substr(0, 200) + "\" " + Why +
                        "; a report keeps its settings only in the server's settings folder");
  };
  if (IniFile.size() > repMaxIniFileChars)
    Refuse("is longer than " + std::to_string(repMaxIniFileChars) + " characters");
  static constexpr std::string_view Key = "\\Software\\";
  const bool IsKey = IniFile.size() >= Key.size() && rt::SameText(std::string_view(IniFile).substr(0, Key.size()), Key);
  std::string Name = IsKey ? IniFile.substr(Key.size()) : IniFile;
  // Backslashes become slashes, and trailing slashes are dropped so the last part names a file.
  std::replace(Name.begin(), Name.end(), '\\', '/');
  while (!Name.empty() && Name.back() == '/') Name.pop_back();
  if (Name.empty() || Name.find('\0') != std::string::npos) Refuse("names no file");
  if (IsKey) Name += ".ini";
  fs::path Folder = fs::path(repSettingsFolder()).lexically_normal();
  // A folder path ending in a separator has an empty filename. Taking its parent lets
  // lexically_relative compare real path parts.
  if (!Folder.has_filename()) Folder = Folder.parent_path();
  fs::path Path(Name);
  // Only relative names are joined to the settings folder. Absolute names stay as they are and
  // must pass the containment check below.
  if (Path.is_relative()) Path = Folder / Path;
  Path = Path.lexically_normal();
  const fs::path Inside = Path.lexically_relative(Folder);
  // An empty relative path, for example on another root, a first part of "..", or "." meaning the
  // folder itself, all count as outside the settings folder.
  if (Inside.empty() || *Inside.begin() == ".." || Inside == "." || !Path.has_filename())
    Refuse("lies outside " + Folder.string());
  std::error_code Ec;
  // Failure to create the folders is ignored here and left to the ini file class.
  fs::create_directories(Path.parent_path(), Ec);
  return std::make_unique<rt::TIniFile>(Path.string());
}

std::string TrepReport::GetApplicationFolder() const {
  // At design time the current directory, with a trailing slash, is used instead of the
  // executable's directory.
  if (ComponentState.Contains(csDesigning)) {
    std::error_code Ec;
    std::string Dir = std::filesystem::current_path(Ec).string();
    if (Dir.empty() || Dir.back() != '/') Dir += '/';
    return Dir;
  }
  return ExeDirectory();
}

void TrepReport::SelectPrinter() {
  // The printer list is shared, so it is locked while it is searched and switched. An unknown
  // printer name leaves the current selection unchanged.
  std::lock_guard<std::recursive_mutex> Lock(PrintersLock());
  TrepPrinters& Printers = GetPrinters();
  const int Index = Printers.IndexOf(PrintOptions.Printer);
  if (Index >= 0) Printers.SetPrinterIndex(Index);
}

void TrepReport::SetTerminated(bool Value) {
  FTerminated = Value;
  // The script keeps a stop asked for before its run begins, so a new run clears it here.
  if (Value)
    FScript->Terminate();
  else
    FScript->Terminated = false;
}

// Returns false without pages. After a failed preparation it records "clNotPrepared" in the errors
// and exports nothing.
bool TrepReport::Export(TrepCustomExportFilter* Filter) {
  if (FPreviewPages == nullptr) return false;
  // The pages a failed preparation left are no report: a document of them would pass for one.
  if (FPreparationFailed) {
    FErrors.Add(ResourceTable().Get("clNotPrepared"));
    return false;
  }
  return FPreviewPages->Export(Filter);
}

// Returns nullptr when the outline has no pages.
TrepCustomEngine* TrepCustomOutline::Engine() const {
  return FPreviewPages != nullptr ? FPreviewPages->Engine : nullptr;
}

// Keeps the engine and the pages pointing at each other. Passing null detaches the engine's pages.
void TrepReport::SetPreviewPages(TrepCustomPreviewPages* Value) {
  FPreviewPages = Value;
  if (FEngine) FEngine->PreviewPages = Value;
  if (Value != nullptr) Value->Engine = FEngine.get();
}

// With EnableThreadSafe set, no progress event is raised at all. The preview hears only about the
// running phase.
void TrepReport::InternalOnProgressStart(TrepProgressType ProgressType) {
  if (EngineOptions.EnableThreadSafe) return;
  if (OnProgressStart) OnProgressStart(this, ProgressType, 0);
  if (FPreview != nullptr && ProgressType == ptRunning) FPreview->InternalOnProgressStart(this, ProgressType, 0);
}

void TrepReport::InternalOnProgress(TrepProgressType ProgressType, int Progress) {
  if (EngineOptions.EnableThreadSafe) return;
  if (OnProgress) OnProgress(this, ProgressType, Progress);
  // The preview receives the progress value one lower than the report's own handler does; for
  // example, 5 arrives as 4.
  if (FPreview != nullptr && ProgressType == ptRunning)
    FPreview->InternalOnProgress(this, ptRunning, Progress - 1);
}

void TrepReport::InternalOnProgressStop(TrepProgressType ProgressType) {
  if (EngineOptions.EnableThreadSafe) return;
  if (OnProgressStop) OnProgressStop(this, ProgressType, 0);
  if (FPreview != nullptr && ProgressType == ptRunning) FPreview->InternalOnProgressStop(this, ProgressType, 0);
}


// Registers the report's object classes, then every band class and every dialog control class, so
// they can be created by class name.
void repClassInitialization() {
  for (rt::TClass C : {TrepCustomMemoView::ClassInfo(), TrepMemoView::ClassInfo(), TrepSysMemoView::ClassInfo(), TrepDialogPage::ClassInfo(), TrepFrame::ClassInfo(),
                       TrepPictureView::ClassInfo(), TrepReport::ClassInfo(), TrepReportPage::ClassInfo(),
                       TrepNullBand::ClassInfo(), TrepCustomLineView::ClassInfo(), TrepLineView::ClassInfo(),
                       TrepShapeView::ClassInfo(), TrepCheckBoxView::ClassInfo(), TrepUserDataSet::ClassInfo(),
                       TrepMemoryDataSet::ClassInfo(), TrepBrushFill::ClassInfo(), TrepGradientFill::ClassInfo(),
                       TrepGlassFill::ClassInfo(), TrepMemoView::ClassInfo(), TrepDataPage::ClassInfo(),
                       TrepSubreport::ClassInfo(), TrepFillGaps::ClassInfo(), TrepDataBand::ClassInfo(),
                       TrepHighlight::ClassInfo(), TrepStyleItem::ClassInfo()})
    rt::RegisterClass(C);
  for (rt::TClass C : BandClasses()) rt::RegisterClass(C);
  for (rt::TClass C : DialogControlClasses()) rt::RegisterClass(C);
}
