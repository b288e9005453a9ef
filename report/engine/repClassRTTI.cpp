/*
 * Makes the report's classes, enumerations, constants and functions known to the script
 * interpreter, and answers the calls scripts make on them. The TFunctions constructor declares
 * every class under its parent's script name, then its methods and properties, pointing each at
 * one of three shared handlers. CallReportMethod, GetReportProperty and SetReportProperty take an
 * instance, the class the member was declared on and the member's upper-case name, and dispatch on
 * that pair, giving 0 for anything they do not know. TakeReportFunctions rebinds IIF and the
 * aggregates to the report's own handler, and the initialization functions add each module to the
 * interpreter's module list and set the hook for Assign between wide and runtime string lists.
 */
#include "report/engine/repDialogControls.h"
#include "report/engine/repClassRTTI.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gfx/Picture.h"
#include "platform/rt/Controls.h"
#include "platform/rt/DateUtils.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClassBand.h"
#include "report/engine/repClassData.h"
#include "report/engine/repClassMemo.h"
#include "report/engine/repClassPage.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repClassStyles.h"
#include "report/engine/repDMPClass.h"
#include "report/engine/repEngine.h"
#include "report/engine/repExpression.h"
#include "report/engine/repPostProcessor.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repRes.h"
#include "report/engine/repUnicodeUtils.h"
#include "report/engine/repVariables.h"
#include "report/script/sc_iclassesrtti.h"
#include "report/script/sc_irttiargs.h"

using rt::Variant;

namespace {
// A wide list takes another wide list or a runtime list, each line with its object; anything
// else, nil included, is refused as the base class refuses it, in the name of the list's own
// class (scripts know the class by its abstract ancestor's name).
void AssignToWideStrings(TrepWideStrings& Dest, rt::TObject* Source) {
  // The wide list is tested first, so a wide source goes through the wide overload of Assign.
  if (auto* From = dynamic_cast<TrepWideStrings*>(Source)) Dest.Assign(*From);
  else if (auto* L = dynamic_cast<rt::TStrings*>(Source)) Dest.Assign(*L);
  else scCannotAssign(Source, "TrepWideStrings");
}
} // namespace

namespace repClassRTTI {

namespace {

using scrtti::ObjVar;

// Null and empty values give nullptr before any conversion, so the dynamic_casts of the callers
// see nullptr for a missing argument.
rt::TObject* Obj(const Variant& V) {
  if (V.IsNull() || V.IsEmpty()) return nullptr;
  return rt::VarToObject(V);
}

template <class T>
T* ObjArg(TscMethodHelper* C, int I) {
  return dynamic_cast<T*>(Obj(C->GetVParam(I)));
}

std::string Str(TscMethodHelper* C, int I) { return rt::VarToStr(C->GetVParam(I)); }
std::u16string UStr(TscMethodHelper* C, int I) { return C->GetVParam(I).ToUString(); }
int Int(TscMethodHelper* C, int I) { return C->GetVParam(I).ToInteger(); }

// The stream is checked through scrtti::As under the script name TStream, whereas the component
// methods below cast quietly and skip a non-stream argument.
rt::TStream& StreamArg(TscMethodHelper* C, int I) {
  return *scrtti::As<rt::TStream>(Obj(C->GetVParam(I)), "TStream");
}
rt::TStrings& StringsArg(TscMethodHelper* C, int I) {
  return *scrtti::As<rt::TStrings>(Obj(C->GetVParam(I)), "TStrings");
}

// Classes scripts name that have no C++ class of their own here (the preview control, PNG
// pictures under their script name): described by name, parent and how to make one.
rt::TClass Described(const char* Name, rt::TClass Parent, std::function<rt::TObject*()> Make = {}) {
  // The registry is shared by every script module built, so it is guarded; a name already
  // registered gives back the same class info, with the parent and factory of its first
  // registration, and the unique_ptrs keep each returned pointer stable while the vector grows.
  static std::mutex Lock;
  static std::vector<std::unique_ptr<rt::TClassInfo>> Infos;
  std::lock_guard<std::mutex> Guard(Lock);
  for (auto& I : Infos)
    if (I->ClassName() == Name) return I.get();
  Infos.push_back(std::make_unique<rt::TClassInfo>(Name, Parent, std::move(Make)));
  return Infos.back().get();
}

// A date's part, by formatting the date and reading the text back.
int DatePart(const Variant& V, const char* Format) {
  // For a date whose month is 7, the format "m" gives "7" and that reads back as 7; "yyyy" gives
  // the four-digit year.
  return rt::StrToInt(rt::FormatDateTime(Format, V.ToDouble()));
}

// 8-bit text travels through scripts one character per byte.
std::u16string BytesToChars(std::string_view Bytes) {
  // Each byte becomes the character of the same value; the cast through unsigned char makes byte
  // 0xE9 U+00E9 rather than a sign-extended negative.
  std::u16string R(Bytes.size(), u'\0');
  for (std::size_t I = 0; I < Bytes.size(); ++I) R[I] = static_cast<unsigned char>(Bytes[I]);
  return R;
}

// The memo's text in the 8-bit code page of its font's character set.
std::u16string AnsiTextOf(TrepCustomMemoView& M) {
  const int Charset = M.Font().Charset();
  // With the default character set the system code page converts the text; any other set uses its
  // own code page.
  if (Charset == DEFAULT_CHARSET) return BytesToChars(rt::Utf16ToAnsi(M.Text()));
  return BytesToChars(WideToAnsiByCharset(M.Text(), Charset, 0));
}

// Text given as 8-bit characters is read by the code page of the memo font's character set
// (when it has one of its own); any other text is taken as it is.
void SetAnsiText(TrepCustomMemoView& M, const std::u16string& Value) {
  const int Charset = M.Font().Charset();
  // Only text whose characters all fit in a byte can be bytes of a code page: a value holding
  // U+0416 is taken as it is, while one of bytes alone under a font with its own character set is
  // narrowed back to bytes and decoded by that set.
  const bool Bytes = std::all_of(Value.begin(), Value.end(), [](char16_t C) { return C <= 0xFF; });
  if (Charset == DEFAULT_CHARSET || !Bytes) {
    M.SetText(Value);
    return;
  }
  std::string B(Value.size(), '\0');
  for (std::size_t I = 0; I < Value.size(); ++I) B[I] = static_cast<char>(Value[I]);
  M.SetText(AnsiToWideByCharset(B, Charset, 0));
}

// Null when the engine's pages are not TrepPreviewPages, so callers can skip the anchor
// operations.
TrepPreviewPages* PagesOf(TrepCustomEngine* E) { return dynamic_cast<TrepPreviewPages*>(E->PreviewPages); }

// Engine operations that place bands or objects work only while the engine prepares pages.
void CheckRunning(TrepCustomEngine* E, const std::string& Name) {
  // The message names the operation, e.g. "Engine.NewPage works only while the report is being
  // prepared".
  if (!E->Running || E->PreviewPages == nullptr)
    throw rt::Exception("Engine." + Name + " works only while the report is being prepared");
}

// The functions TakeReportFunctions hands to the report's own handler.
const char* const ReportFunctionNames[] = {"IIF", "SUM", "AVG", "MIN", "MAX", "COUNT"};

} // namespace

TFunctions::~TFunctions() = default;

TFunctions::TFunctions(TscScript* S) : TscRTTIModule(S) {
  // One handler of each kind serves every class below; the handler tells members apart by class
  // and name.
  const TscCallMethodNewEvent M = &CallReportMethod;
  const TscGetValueEvent G = &GetReportProperty;
  const TscSetValueEvent P = &SetReportProperty;

  S->AddConst("fr01cm", "Extended", Variant(fr01cm));
  S->AddConst("fr1cm", "Extended", Variant(fr1cm));
  S->AddConst("fr01in", "Extended", Variant(fr01in));
  S->AddConst("fr1in", "Extended", Variant(96.0));
  S->AddConst("fr1CharX", "Extended", Variant(fr1CharX));
  S->AddConst("fr1CharY", "Extended", Variant(fr1CharY));
  S->AddConst("clTransparent", "Integer", Variant(static_cast<int>(gfx::clNone)));
  S->AddConst("crHand", "Integer", Variant(150));
  S->AddConst("crZoom", "Integer", Variant(151));
  S->AddConst("crFormat", "Integer", Variant(152));

  // Each enumeration's names are listed in order; AddEnumSet declares the set types built from
  // such a list.
  S->AddEnum("TrepStretchMode", "smDontStretch, smActualHeight, smMaxHeight");
  S->AddEnum("TrepShiftMode", "smDontShift, smAlways, smWhenOverlapped");
  S->AddEnum("TrepDuplexMode", "dmNone, dmVertical, dmHorizontal, dmSimplex");
  S->AddEnum("TrepAlign", "baNone, baLeft, baRight, baCenter, baWidth, baBottom, baClient, baHidden");
  S->AddEnum("TrepFrameStyle", "fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble");
  S->AddEnumSet("TrepFrameTypes", "ftLeft, ftRight, ftTop, ftBottom");
  S->AddEnumSet("TrepAnchors", "fraLeft, fraTop, fraRight, fraBottom");
  S->AddEnum("TrepHAlign", "haLeft, haRight, haCenter, haBlock");
  S->AddEnum("TrepVAlign", "vaTop, vaBottom, vaCenter");
  S->AddEnumSet("TrepRestrictions",
                "rfDontModify, rfDontSize, rfDontMove, rfDontDelete, rfDontEdit, rfDontEditInPreview, rfDontCopy");
  S->AddEnum("TrepShapeKind",
             "skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1, skDiagonal2");
  S->AddEnumSet("TrepPreviewButtons",
                "pbPrint, pbLoad, pbSave, pbExport, pbZoom, pbFind, pbOutline, pbPageSetup, pbTools, pbEdit, "
                "pbNavigator, pbExportQuick, pbNoClose, pbNoFullScreen, pbNoEmail, pbCopy, pbPaste, pbSelection, "
                "pbInplaceEdit");
  S->AddEnum("TrepZoomMode", "zmDefault, zmWholePage, zmPageWidth, zmManyPages");
  S->AddEnum("TrepPrintPages", "ppAll, ppOdd, ppEven");
  S->AddEnumSet("TrepDMPFontStyles",
                "fsxBold, fsxItalic, fsxUnderline, fsxSuperScript, fsxSubScript, fsxCondensed, fsxWide, fsx12cpi, "
                "fsx15cpi");
  S->AddEnum("TrepRangeBegin", "rbFirst, rbCurrent");
  S->AddEnum("TrepRangeEnd", "reLast, reCurrent, reCount");
  S->AddEnum("TrepFieldType", "fftNumeric, fftString, fftBoolean");
  S->AddEnum("TrepFormatKind", "fkText, fkNumeric, fkDateTime, fkBoolean");
  S->AddEnum("TrepFillType", "ftBrush, ftGradient, ftGlass");
  S->AddEnum("TrepPrintMode", "pmDefault, pmSplit, pmJoin, pmScale");
  S->AddEnumSet("TrepVisibilityTypes", "vsPreview, vsExport, vsPrint");
  S->AddEnum("TrepUnderlinesTextMode",
             "ulmNone, ulmUnderlinesAll, ulmUnderlinesText, ulmUnderlinesTextAndEmptyLines");
  S->AddEnum("TrepHyperlinkKind", "hkURL, hkAnchor, hkPageNumber, hkDetailReport, hkDetailPage, hkCustom, hkNone");

  S->AddClass(gfx::TJPEGImage::ClassInfo(), "TGraphic");
  // TPngImage has no class of its own here: described by name, its factory makes a TPNGObject.
  S->AddClass(Described("TPngImage", gfx::TGraphic::ClassInfo(), [] { return new gfx::TPNGObject; }), "TGraphic");
  S->AddClass(TrepHyperlink::ClassInfo(), "TPersistent");
  S->AddClass(TrepCustomFill::ClassInfo(), "TPersistent");
  for (rt::TClass C : {TrepBrushFill::ClassInfo(), TrepGradientFill::ClassInfo(), TrepGlassFill::ClassInfo()})
    S->AddClass(C, "TrepCustomFill");
  S->AddClass(TrepFillGaps::ClassInfo(), "TPersistent");

  // The wide list is declared only once the script knows TPersistent; otherwise it is left out
  // with all of its members.
  if (S->FindClass("TPersistent"))
    if (TscClassVariable* C = S->AddClass(TrepWideStrings::ClassInfo(), "TPersistent")) {
      C->AddConstructor("constructor Create", M);
      C->AddMethod("function Add(const S: string): Integer", M);
      C->AddMethod("function AddObject(const S: string; AObject: TObject): Integer", M);
      C->AddMethod("procedure Clear", M);
      C->AddMethod("procedure Delete(Index: Integer)", M);
      C->AddMethod("function IndexOf(const S: string): Integer", M);
      C->AddMethod("procedure Insert(Index: Integer; const S: string)", M);
      C->AddMethod("procedure LoadFromFile(const FileName: string)", M);
      C->AddMethod("procedure LoadFromStream(Stream: TStream)", M);
      C->AddMethod("procedure SaveToFile(const FileName: string)", M);
      C->AddMethod("procedure SaveToStream(Stream: TStream)", M);
      C->AddProperty("Count", "Integer", G);
      // The index properties reach CallReportMethod as "OBJECTS.GET", "OBJECTS.SET", "STRINGS.GET"
      // and "STRINGS.SET".
      C->AddIndexProperty("Objects", "Integer", "TObject", M);
      C->AddDefaultProperty("Strings", "Integer", "string", M);
      C->AddProperty("Text", "string", G, P);
    }

  // The fill classes once more, as the list of fills is kept: already known, nothing changes.
  S->AddClass(TrepCustomFill::ClassInfo(), "TPersistent");
  for (rt::TClass C : {TrepGlassFill::ClassInfo(), TrepBrushFill::ClassInfo(), TrepGradientFill::ClassInfo()})
    S->AddClass(C, "TrepCustomFill");

  // Components get their tree (Objects, AllObjects, Parent, Page) and absolute position as
  // properties; Parent alone can be written.
  if (TscClassVariable* C = S->AddClass(TrepComponent::ClassInfo(), "TComponent")) {
    C->AddMethod("procedure Clear", M);
    C->AddMethod("function FindObject(s: String): TrepComponent", M);
    C->AddMethod("procedure LoadFromStream(Stream: TStream)", M);
    C->AddMethod("procedure SaveToStream(Stream: TStream; SaveChildren: Boolean = True)", M);
    C->AddMethod("procedure SetBounds(ALeft, ATop, AWidth, AHeight: Extended)", M);
    C->AddProperty("Objects", "TList", G);
    C->AddProperty("AllObjects", "TList", G);
    C->AddProperty("Page", "TrepPage", G);
    C->AddProperty("AbsLeft", "Extended", G);
    C->AddProperty("AbsTop", "Extended", G);
    C->AddProperty("Parent", "TrepComponent", G, P);
  }
  S->AddClass(TrepReportComponent::ClassInfo(), "TrepComponent");
  S->AddClass(TrepDialogComponent::ClassInfo(), "TrepReportComponent");
  // The dataset's navigation and field queries, plus index properties by field name, reach
  // CallReportMethod as e.g. "VALUE.GET".
  if (TscClassVariable* C = S->AddClass(TrepDataSet::ClassInfo(), "TrepDialogComponent")) {
    for (const char* D : {"procedure Open", "procedure Close", "procedure First", "procedure Next", "procedure Prior",
                          "function Eof: Boolean", "function FieldsCount: Integer",
                          "function HasField(const fName: String): Boolean",
                          "function IsBlobField(const fName: String): Boolean", "function RecordCount: Integer",
                          "procedure GetFieldList(List: TStrings)"})
      C->AddMethod(D, M);
    C->AddProperty("RecNo", "Integer", G);
    C->AddIndexProperty("DisplayText", "String", "String", M, true);
    C->AddIndexProperty("DisplayWidth", "String", "Integer", M, true);
    C->AddIndexProperty("FieldType", "String", "TrepFieldType", M, true);
    C->AddIndexProperty("Value", "String", "Variant", M, true);
  }
  S->AddClass(TrepUserDataSet::ClassInfo(), "TrepDataSet");
  S->AddClass(TrepCustomDBDataSet::ClassInfo(), "TrepDataSet");
  if (TscClassVariable* C = S->AddClass(TrepDialogControl::ClassInfo(), "TrepReportComponent"))
    C->AddMethod("procedure SetFocus", M);
  // The dialog page's controls, so that scripts reach their published properties.
  for (rt::TClass D : DialogControlClasses()) S->AddClass(D, "TrepDialogControl");
  S->AddClass(TrepFrameLine::ClassInfo(), "TPersistent");
  S->AddClass(TrepFrame::ClassInfo(), "TPersistent");
  if (TscClassVariable* C = S->AddClass(TrepView::ClassInfo(), "TrepReportComponent"))
    C->AddProperty("TagStr", "String", G, P);
  S->AddClass(TrepShapeView::ClassInfo(), "TrepView");
  if (TscClassVariable* C = S->AddClass(TrepStretcheable::ClassInfo(), "TrepView"))
    C->AddMethod("function CalcHeight: Extended", M);
  S->AddClass(TrepHighlight::ClassInfo(), "TPersistent");
  S->AddClass(TrepFormat::ClassInfo(), "TPersistent");
  if (TscClassVariable* C = S->AddClass(TrepCustomMemoView::ClassInfo(), "TrepStretcheable")) {
    C->AddMethod("function CalcWidth: Extended", M);
    C->AddProperty("Text", "String", G, P);
    C->AddProperty("AnsiText", "String", G, P);
    C->AddProperty("Lines", "TWideStrings", G, P);
    C->AddProperty("Value", "Variant", G);
  }
  for (rt::TClass C : {TrepMemoView::ClassInfo(), TrepSysMemoView::ClassInfo(), TrepDMPMemoView::ClassInfo()})
    S->AddClass(C, "TrepCustomMemoView");
  S->AddClass(TrepCustomLineView::ClassInfo(), "TrepStretcheable");
  S->AddClass(TrepLineView::ClassInfo(), "TrepCustomLineView");
  S->AddClass(TrepDMPLineView::ClassInfo(), "TrepCustomLineView");
  S->AddClass(TrepDMPCommand::ClassInfo(), "TrepView");
  if (TscClassVariable* C = S->AddClass(TrepPictureView::ClassInfo(), "TrepView"))
    C->AddMethod("procedure LoadFromFile(filename: String)", M);
  S->AddClass(TrepSubreport::ClassInfo(), "TrepView");
  if (TscClassVariable* C = S->AddClass(TrepBand::ClassInfo(), "TrepReportComponent")) {
    C->AddProperty("Overflow", "Boolean", G);
    C->AddMethod("procedure AlignChildren", M);
  }
  for (rt::TClass B : {TrepDataBand::ClassInfo(), TrepHeader::ClassInfo(), TrepFooter::ClassInfo()})
    S->AddClass(B, "TrepBand");
  for (rt::TClass B : {TrepMasterData::ClassInfo(), TrepDetailData::ClassInfo(), TrepSubdetailData::ClassInfo(),
                       TrepDataBand4::ClassInfo(), TrepDataBand5::ClassInfo(), TrepDataBand6::ClassInfo()})
    S->AddClass(B, "TrepDataBand");
  for (rt::TClass B : {TrepPageHeader::ClassInfo(), TrepPageFooter::ClassInfo(), TrepColumnHeader::ClassInfo(),
                       TrepColumnFooter::ClassInfo(), TrepGroupHeader::ClassInfo(), TrepGroupFooter::ClassInfo(),
                       TrepReportTitle::ClassInfo(), TrepReportSummary::ClassInfo(), TrepChild::ClassInfo(),
                       TrepOverlay::ClassInfo()})
    S->AddClass(B, "TrepBand");
  S->AddClass(TrepPage::ClassInfo(), "TrepComponent");
  if (TscClassVariable* C = S->AddClass(TrepReportPage::ClassInfo(), "TrepPage"))
    C->AddMethod("procedure AlignChildren", M);
  // No factory is given, so only the name and parent are described.
  S->AddClass(Described("TrepCustomPreview", rt::TCustomControl::ClassInfo()), "TCustomControl");
  S->AddClass(TrepCustomPreviewPages::ClassInfo(), "TObject");
  if (TscClassVariable* C = S->AddClass(TrepPreviewPages::ClassInfo(), "TrepCustomPreviewPages")) {
    C->AddMethod("procedure ModifyObject(Component: TrepComponent)", M);
    C->AddProperty("Count", "Integer", G);
    C->AddProperty("CurPage", "Integer", G, P);
    C->AddIndexProperty("Page", "Integer", "TrepReportPage", M, true);
  }
  if (TscClassVariable* C = S->AddClass(TrepDialogPage::ClassInfo(), "TrepPage")) {
    C->AddMethod("function ShowModal: Integer", M);
    C->AddProperty("ModalResult", "Integer", G, P);
  }
  S->AddClass(TrepDMPPage::ClassInfo(), "TrepReportPage");
  S->AddClass(TrepDataPage::ClassInfo(), "TrepPage");
  if (TscClassVariable* C = S->AddClass(TrepEngineOptions::ClassInfo(), "TPersistent"))
    C->AddProperty("DestroyForms", "Boolean", G, P);
  S->AddClass(TrepPrintOptions::ClassInfo(), "TPersistent");
  S->AddClass(TrepPreviewOptions::ClassInfo(), "TPersistent");
  S->AddClass(TrepReportOptions::ClassInfo(), "TPersistent");
  S->AddClass(TrepVariable::ClassInfo(), "TCollectionItem");
  if (TscClassVariable* C = S->AddClass(TrepVariables::ClassInfo(), "TCollection")) {
    C->AddConstructor("constructor Create", M);
    C->AddDefaultProperty("Variables", "String", "Variant", M);
  }
  S->AddClass(TrepStyleItem::ClassInfo(), "TCollectionItem");
  if (TscClassVariable* C = S->AddClass(TrepStyles::ClassInfo(), "TCollection")) {
    C->AddConstructor("constructor Create(AReport: TrepReport)", M);
    C->AddDefaultProperty("Items", "Integer", "TrepStyleItem", M, true);
    C->AddMethod("function Add: TrepStyleItem", M);
    C->AddMethod("function Find(const Name: String): TrepStyleItem", M);
    C->AddMethod("procedure Apply", M);
    C->AddMethod("procedure GetList(List: TStrings)", M);
    C->AddMethod("procedure LoadFromFile(const FileName: String)", M);
    C->AddMethod("procedure LoadFromStream(Stream: TStream)", M);
    C->AddMethod("procedure SaveToFile(const FileName: String)", M);
    C->AddMethod("procedure SaveToStream(Stream: TStream)", M);
  }
  if (TscClassVariable* C = S->AddClass(TrepArray::ClassInfo(), "TCollection")) {
    C->AddConstructor("constructor Create", M);
    C->AddDefaultProperty("Variables", "Variant", "Variant", M);
  }

  // Each global variable is assigned into a new item of the module's own list, and that list, not
  // GlobalVariables() itself, is what scripts see as repGlobalVariables; it lives as long as the
  // module.
  FGlobalVariables = std::make_unique<TrepVariables>();
  for (int I = 0; I < GlobalVariables().Count(); ++I) FGlobalVariables->Add()->Assign(GlobalVariables().Items(I));
  S->AddObject("repGlobalVariables", FGlobalVariables.get());

  if (TscClassVariable* C = S->AddClass(TrepReport::ClassInfo(), "TrepComponent")) {
    C->AddMethod("function Calc(const Expr: String): Variant", M);
    C->AddMethod("function GetDataset(const Alias: String): TrepDataset", M);
    C->AddMethod("function LoadFromFile(const FileName: String): Boolean", M);
    C->AddMethod("procedure SaveToFile(const FileName: String)", M);
    C->AddMethod("procedure ShowReport", M);
    C->AddProperty("Terminated", "Boolean", G, P);
    C->AddProperty("Variables", "TrepVariables", G);
    C->AddProperty("Styles", "TrepStyles", G);
  }
  if (TscClassVariable* C = S->AddClass(TrepPostProcessor::ClassInfo(), "TPersistent"))
    C->AddMethod("function GetMacroList(const MacroName: String): TWideStrings", M);
  if (TscClassVariable* C = S->AddClass(TrepCustomEngine::ClassInfo(), "TPersistent")) {
    // The placing operations among these are checked against a running engine when called; see
    // CheckRunning.
    for (const char* D : {"procedure AddAnchor(const Text: String)", "procedure NewPage", "procedure NewColumn",
                          "procedure ShowBand(Band: TrepBand)", "procedure StopReport", "function FreeSpace: Extended",
                          "function GetAnchorPage(const Text: String): Integer",
                          "function GetPostProcessor: TrepPostProcessor",
                          "procedure ProcessObject(ReportObject: TrepView)"})
      C->AddMethod(D, M);
  }
  S->AddClass(TrepEngine::ClassInfo(), "TrepCustomEngine");
  if (TscClassVariable* C = S->AddClass(TrepCustomOutline::ClassInfo(), "TPersistent")) {
    C->AddMethod("procedure AddItem(const Text: String)", M);
    C->AddMethod("procedure LevelRoot", M);
    C->AddMethod("procedure LevelUp", M);
  }
  S->AddClass(TrepOutline::ClassInfo(), "TrepCustomOutline");

  // Functions with no class, each under the category given last; CallReportMethod sees them with a
  // null ClassType.
  S->AddMethod("function DayOf(Date: TDateTime): Integer", M, "ctDate");
  S->AddMethod("function MonthOf(Date: TDateTime): Integer", M, "ctDate");
  S->AddMethod("function YearOf(Date: TDateTime): Integer", M, "ctDate");
  S->AddMethod("function IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant", M, "ctOther");
  // SUM, AVG, MIN and MAX share one signature; COUNT below takes no expression.
  for (const char* F : {"SUM", "AVG", "MIN", "MAX"})
    S->AddMethod(std::string("function ") + F + "(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant", M,
                 "ctAggregate");
  S->AddMethod("function COUNT(Band: Variant = 0; Flags: Integer = 0): Variant", M, "ctAggregate");
}

void TakeReportFunctions(TscScript* Script, const TscCallMethodEvent& Handler) {
  // Only functions this module added are taken; a name the script defines itself, or one not
  // found, is left alone.
  for (const char* Name : ReportFunctionNames) {
    auto* F = dynamic_cast<TscMethodHelper*>(Script->FindLocal(Name));
    if (F == nullptr || F->AddedBy != scAddedByRTTI) continue;
    F->IsMacro = true;
    // OnCallNew is cleared so that the OnCall handler given here is the one the interpreter uses.
    F->OnCallNew = nullptr;
    F->OnCall = Handler;
  }
}

Variant TFunctions::CallReportMethod(rt::TObject* Instance, rt::TClass ClassType, const std::string& N,
                                     TscMethodHelper* Caller) {
  // A null class marks a global function; the date parts are computed here.
  if (ClassType == nullptr) {
    if (N == "DAYOF") return Variant(DatePart(Caller->GetVParam(0), "d"));
    if (N == "MONTHOF") return Variant(DatePart(Caller->GetVParam(0), "m"));
    if (N == "YEAROF") return Variant(DatePart(Caller->GetVParam(0), "yyyy"));
    // IIF and the aggregates are the report's: through this handler they give 0.
    return Variant(0);
  }
  if (ClassType == TrepPostProcessor::ClassInfo()) {
    auto* PP = dynamic_cast<TrepPostProcessor*>(Instance);
    if (PP != nullptr && N == "GETMACROLIST") return ObjVar(PP->GetMacroList(Str(Caller, 0)));
    return Variant(0);
  }
  if (ClassType == TrepWideStrings::ClassInfo()) {
    // Given an instance already made, that instance is returned; otherwise a new list is made.
    if (N == "CREATE") return ObjVar(Instance ? Instance : new TrepWideStrings);
    auto* L = dynamic_cast<TrepWideStrings*>(Instance);
    if (L == nullptr) return Variant(0);
    if (N == "ADD") return Variant(L->Add(UStr(Caller, 0)));
    if (N == "ADDOBJECT") return Variant(L->AddObject(UStr(Caller, 0), Obj(Caller->GetVParam(1))));
    if (N == "INDEXOF") return Variant(L->IndexOf(UStr(Caller, 0)));
    // The operations with no result fall through to the 0 at the end of the block.
    if (N == "CLEAR") L->Clear();
    else if (N == "DELETE") L->Delete(Int(Caller, 0));
    else if (N == "INSERT") L->InsertLine(Int(Caller, 0), UStr(Caller, 1));
    else if (N == "LOADFROMFILE") L->LoadFromFile(scrtti::ScriptFile(Caller, Str(Caller, 0), false));
    else if (N == "LOADFROMSTREAM") L->LoadFromStream(StreamArg(Caller, 0));
    else if (N == "SAVETOFILE") L->SaveToFile(scrtti::ScriptFile(Caller, Str(Caller, 0), true));
    else if (N == "SAVETOSTREAM") L->SaveToStream(StreamArg(Caller, 0));
    else if (N == "OBJECTS.GET") return ObjVar(L->GetObject(Int(Caller, 0)));
    else if (N == "OBJECTS.SET") L->PutObject(Int(Caller, 0), Obj(Caller->GetVParam(1)));
    else if (N == "STRINGS.GET") return Variant(L->Get(Int(Caller, 0)));
    else if (N == "STRINGS.SET") L->Put(Int(Caller, 0), UStr(Caller, 1));
    return Variant(0);
  }
  if (ClassType == TrepComponent::ClassInfo()) {
    auto* C = dynamic_cast<TrepComponent*>(Instance);
    if (C == nullptr) return Variant(0);
    if (N == "CLEAR") C->Clear();
    else if (N == "FINDOBJECT") return rt::VarFromObject(C->FindObject(Str(Caller, 0)));
    else if (N == "LOADFROMSTREAM") {
      // An argument that is not a stream is skipped without an error.
      if (auto* St = dynamic_cast<rt::TStream*>(Obj(Caller->GetVParam(0)))) C->LoadFromStream(*St);
    } else if (N == "SAVETOSTREAM") {
      if (auto* St = dynamic_cast<rt::TStream*>(Obj(Caller->GetVParam(0))))
        C->SaveToStream(*St, Caller->GetVParam(1).ToBoolean());
    } else if (N == "SETBOUNDS")
      C->SetBounds(Caller->GetVParam(0).ToDouble(), Caller->GetVParam(1).ToDouble(), Caller->GetVParam(2).ToDouble(),
                   Caller->GetVParam(3).ToDouble());
    return Variant(0);
  }
  if (ClassType == TrepDataSet::ClassInfo()) {
    auto* D = dynamic_cast<TrepDataSet*>(Instance);
    if (D == nullptr) return Variant(0);
    if (N == "OPEN") D->Open();
    else if (N == "CLOSE") D->Close();
    else if (N == "FIRST") D->First();
    else if (N == "NEXT") D->Next();
    else if (N == "PRIOR") D->Prior();
    else if (N == "EOF") return Variant(D->Eof());
    else if (N == "FIELDSCOUNT") return Variant(D->FieldsCount());
    else if (N == "RECORDCOUNT") return Variant(D->RecordCount());
    else if (N == "HASFIELD") return Variant(D->HasField(Str(Caller, 0)));
    else if (N == "ISBLOBFIELD") return Variant(D->IsBlobField(Str(Caller, 0)));
    else if (N == "GETFIELDLIST") {
      // Only a runtime string list receives the field names; any other argument is skipped.
      if (auto* L = dynamic_cast<rt::TStrings*>(Obj(Caller->GetVParam(0)))) D->GetFieldList(*L);
    } else if (N == "DISPLAYTEXT.GET") return Variant(D->GetDisplayText(Str(Caller, 0)));
    else if (N == "DISPLAYWIDTH.GET") return Variant(D->GetDisplayWidth(Str(Caller, 0)));
    else if (N == "FIELDTYPE.GET") return Variant(static_cast<int>(D->GetFieldType(Str(Caller, 0))));
    else if (N == "VALUE.GET") return D->GetValue(Str(Caller, 0));
    return Variant(0);
  }
  if (ClassType == TrepDialogControl::ClassInfo() && N == "SETFOCUS") {
    // Focus is set only when the dialog control's Control() is a windowed control.
    if (auto* D = dynamic_cast<TrepDialogControl*>(Instance))
      if (auto* W = dynamic_cast<rt::TWinControl*>(D->Control())) W->SetFocus();
    return Variant(0);
  }
  if (ClassType == TrepStretcheable::ClassInfo() && N == "CALCHEIGHT") {
    if (auto* V = dynamic_cast<TrepStretcheable*>(Instance)) return Variant(V->CalcHeight());
    return Variant(0);
  }
  if (ClassType == TrepCustomMemoView::ClassInfo() && N == "CALCWIDTH") {
    if (auto* V = dynamic_cast<TrepCustomMemoView*>(Instance)) return Variant(V->CalcWidth());
    return Variant(0);
  }
  if (ClassType == TrepPictureView::ClassInfo() && N == "LOADFROMFILE") {
    if (auto* V = dynamic_cast<TrepPictureView*>(Instance))
      V->Picture().LoadFromFile(scrtti::ScriptFile(Caller, Str(Caller, 0), false));
    return Variant(0);
  }
  if (ClassType == TrepDialogPage::ClassInfo() && N == "SHOWMODAL") {
    if (auto* D = dynamic_cast<TrepDialogPage*>(Instance)) return Variant(D->ShowModal());
    return Variant(0);
  }
  if (ClassType == TrepVariables::ClassInfo()) {
    // Given an instance already made, that instance is returned; otherwise a new list is made;
    // values are looked up by name.
    if (N == "CREATE") return ObjVar(Instance ? Instance : new TrepVariables);
    auto* V = dynamic_cast<TrepVariables*>(Instance);
    if (V == nullptr) return Variant(0);
    if (N == "VARIABLES.GET") return V->Variables(Str(Caller, 0));
    if (N == "VARIABLES.SET") V->SetVariables(Str(Caller, 0), Caller->GetVParam(1));
    return Variant(0);
  }
  if (ClassType == TrepArray::ClassInfo()) {
    if (N == "CREATE") return ObjVar(Instance ? Instance : new TrepArray);
    auto* A = dynamic_cast<TrepArray*>(Instance);
    if (A == nullptr) return Variant(0);
    // Unlike TrepVariables, the keys here are variants, not names.
    if (N == "VARIABLES.GET") return A->Variables(Caller->GetVParam(0));
    if (N == "VARIABLES.SET") A->SetVariables(Caller->GetVParam(0), Caller->GetVParam(1));
    return Variant(0);
  }
  if (ClassType == TrepReport::ClassInfo()) {
    auto* R = dynamic_cast<TrepReport*>(Instance);
    if (R == nullptr) return Variant(0);
    if (N == "CALC") return R->CalcFromScript(Str(Caller, 0));
    if (N == "GETDATASET") return rt::VarFromObject(R->GetDataset(Str(Caller, 0)));
    if (N == "LOADFROMFILE") return Variant(R->LoadFromFile(scrtti::ScriptFile(Caller, Str(Caller, 0), false)));
    if (N == "SAVETOFILE") R->SaveToFile(scrtti::ScriptFile(Caller, Str(Caller, 0), true));
    else if (N == "SHOWREPORT") R->ShowReport(true);
    return Variant(0);
  }
  if (ClassType == TrepCustomEngine::ClassInfo()) {
    auto* E = dynamic_cast<TrepCustomEngine*>(Instance);
    if (E == nullptr) return Variant(0);
    if (N == "GETANCHORPAGE") {
      TrepPreviewPages* Pages = PagesOf(E);
      // 0 when the engine's pages are not TrepPreviewPages.
      return Variant(Pages ? Pages->GetAnchorPage(Str(Caller, 0)) : 0);
    }
    // Null when the engine has no pages.
    if (N == "GETPOSTPROCESSOR") return ObjVar(E->PreviewPages ? &E->PreviewPages->PostProcessor() : nullptr);
    if (N == "STOPREPORT") {
      // Stopping is allowed whether or not the engine is preparing pages.
      E->StopReport();
      return Variant(0);
    }
    // The upper-case name paired with the name used in CheckRunning's message; a name not listed
    // here gives 0 without any check.
    static const std::pair<const char*, const char*> Placing[] = {
        {"ADDANCHOR", "AddAnchor"}, {"NEWPAGE", "NewPage"}, {"NEWCOLUMN", "NewColumn"},
        {"SHOWBAND", "ShowBand"},   {"FREESPACE", "FreeSpace"}, {"PROCESSOBJECT", "ProcessObject"}};
    const auto* Op = std::find_if(std::begin(Placing), std::end(Placing), [&N](const auto& P) { return N == P.first; });
    if (Op == std::end(Placing)) return Variant(0);
    // The check comes first, so FreeSpace too throws outside a preparation.
    CheckRunning(E, Op->second);
    if (N == "FREESPACE") return Variant(E->FreeSpace());
    if (N == "ADDANCHOR") {
      // The anchor is skipped when the pages are not TrepPreviewPages.
      if (TrepPreviewPages* Pages = PagesOf(E)) Pages->AddAnchor(Str(Caller, 0));
    } else if (N == "NEWPAGE") E->NewPage();
    else if (N == "NEWCOLUMN") E->NewColumn();
    else if (N == "SHOWBAND") {
      // A missing band, or an object of another class, is skipped.
      if (auto* B = ObjArg<TrepBand>(Caller, 0)) E->ShowBand(B);
    } else if (N == "PROCESSOBJECT") {
      if (auto* V = ObjArg<TrepView>(Caller, 0)) E->ProcessObject(V);
    }
    return Variant(0);
  }
  if (ClassType == TrepCustomOutline::ClassInfo()) {
    auto* O = dynamic_cast<TrepCustomOutline*>(Instance);
    if (O == nullptr) return Variant(0);
    if (N == "ADDITEM") {
      const TrepCustomEngine* E = O->Engine();
      // The item is placed at the engine's CurY rounded to an integer: 12.5 gives 13, as lround
      // rounds halves away from zero; with no engine it goes at 0.
      O->AddItem(Str(Caller, 0), E ? static_cast<int>(std::lround(E->CurY)) : 0);
    } else if (N == "LEVELROOT") O->LevelRoot();
    else if (N == "LEVELUP") O->LevelUp();
    return Variant(0);
  }
  if (ClassType == TrepStyles::ClassInfo()) {
    // The new styles take the first argument as their report; an argument of another class gives
    // nullptr.
    if (N == "CREATE") return ObjVar(Instance ? Instance : new TrepStyles(ObjArg<TrepReport>(Caller, 0)));
    auto* St = dynamic_cast<TrepStyles*>(Instance);
    if (St == nullptr) return Variant(0);
    if (N == "ITEMS.GET") return ObjVar(St->Items(Int(Caller, 0)));
    if (N == "ADD") return ObjVar(St->Add());
    if (N == "FIND") return ObjVar(St->Find(Str(Caller, 0)));
    if (N == "APPLY") St->Apply();
    else if (N == "GETLIST") St->GetList(StringsArg(Caller, 0));
    else if (N == "LOADFROMFILE") St->LoadFromFile(scrtti::ScriptFile(Caller, Str(Caller, 0), false));
    else if (N == "LOADFROMSTREAM") St->LoadFromStream(StreamArg(Caller, 0));
    else if (N == "SAVETOFILE") St->SaveToFile(scrtti::ScriptFile(Caller, Str(Caller, 0), true));
    else if (N == "SAVETOSTREAM") St->SaveToStream(StreamArg(Caller, 0));
    return Variant(0);
  }
  // The same call serves bands and report pages, both declared with AlignChildren.
  if ((ClassType == TrepBand::ClassInfo() || ClassType == TrepReportPage::ClassInfo()) && N == "ALIGNCHILDREN") {
    if (auto* C = dynamic_cast<TrepComponent*>(Instance)) C->AlignChildren(true, {});
    return Variant(0);
  }
  if (ClassType == TrepPreviewPages::ClassInfo()) {
    // The declared class is TrepPreviewPages, but only the base class is needed for these members.
    auto* Pages = dynamic_cast<TrepCustomPreviewPages*>(Instance);
    if (Pages == nullptr) return Variant(0);
    if (N == "PAGE.GET") return ObjVar(Pages->GetPage(Int(Caller, 0)));
    if (N == "MODIFYOBJECT")
      if (auto* C = ObjArg<TrepComponent>(Caller, 0)) Pages->ModifyObject(C);
    return Variant(0);
  }
  return Variant(0);
}

// Same dispatch as CallReportMethod, by declaring class and upper-case name; an unknown pair gives
// 0.
Variant TFunctions::GetReportProperty(rt::TObject* Instance, rt::TClass ClassType, const std::string& N) {
  if (ClassType == TrepWideStrings::ClassInfo()) {
    auto* L = dynamic_cast<TrepWideStrings*>(Instance);
    if (L == nullptr) return Variant(0);
    if (N == "COUNT") return Variant(L->Count());
    if (N == "TEXT") return Variant(L->GetText());
    return Variant(0);
  }
  if (ClassType == TrepComponent::ClassInfo()) {
    auto* C = dynamic_cast<TrepComponent*>(Instance);
    if (C == nullptr) return Variant(0);
    // false gives the component's own objects, true all objects beneath it.
    if (N == "OBJECTS") return ObjVar(&C->ScriptObjectList(false));
    if (N == "ALLOBJECTS") return ObjVar(&C->ScriptObjectList(true));
    if (N == "PARENT") return rt::VarFromObject(C->Parent());
    if (N == "PAGE") return rt::VarFromObject(C->Page());
    if (N == "ABSLEFT") return Variant(C->AbsLeft());
    if (N == "ABSTOP") return Variant(C->AbsTop());
    return Variant(0);
  }
  if (ClassType == TrepDataSet::ClassInfo() && N == "RECNO") {
    if (auto* D = dynamic_cast<TrepDataSet*>(Instance)) return Variant(D->RecNo());
    return Variant(0);
  }
  if (ClassType == TrepView::ClassInfo() && N == "TAGSTR") {
    if (auto* V = dynamic_cast<TrepView*>(Instance)) return Variant(V->TagStr);
    return Variant(0);
  }
  if (ClassType == TrepCustomMemoView::ClassInfo()) {
    auto* M = dynamic_cast<TrepCustomMemoView*>(Instance);
    if (M == nullptr) return Variant(0);
    if (N == "TEXT") return Variant(M->Text());
    // The text converted to the code page of the memo font's character set, one character per
    // byte.
    if (N == "ANSITEXT") return Variant(AnsiTextOf(*M));
    if (N == "LINES") return ObjVar(&M->Lines());
    if (N == "VALUE") return M->Value;
    return Variant(0);
  }
  if (ClassType == TrepBand::ClassInfo() && N == "OVERFLOW") {
    if (auto* B = dynamic_cast<TrepBand*>(Instance)) return Variant(B->Overflow);
    return Variant(0);
  }
  if (ClassType == TrepDialogPage::ClassInfo() && N == "MODALRESULT") {
    if (auto* D = dynamic_cast<TrepDialogPage*>(Instance)) return Variant(D->ModalResult());
    return Variant(0);
  }
  if (ClassType == TrepReport::ClassInfo()) {
    auto* R = dynamic_cast<TrepReport*>(Instance);
    if (R == nullptr) return Variant(0);
    if (N == "TERMINATED") return Variant(R->Terminated());
    if (N == "VARIABLES") return ObjVar(&R->Variables());
    if (N == "STYLES") return ObjVar(&R->Styles());
    return Variant(0);
  }
  if (ClassType == TrepEngineOptions::ClassInfo() && N == "DESTROYFORMS") {
    if (auto* E = dynamic_cast<TrepEngineOptions*>(Instance)) return Variant(E->DestroyForms);
    return Variant(0);
  }
  if (ClassType == TrepPreviewPages::ClassInfo()) {
    auto* Pages = dynamic_cast<TrepCustomPreviewPages*>(Instance);
    if (Pages == nullptr) return Variant(0);
    if (N == "COUNT") return Variant(Pages->Count());
    if (N == "CURPAGE") return Variant(Pages->CurPage);
  }
  return Variant(0);
}

// Pairs this setter does not know are ignored without an error.
void TFunctions::SetReportProperty(rt::TObject* Instance, rt::TClass ClassType, const std::string& N,
                                   const Variant& Value) {
  if (ClassType == TrepWideStrings::ClassInfo() && N == "TEXT") {
    if (auto* L = dynamic_cast<TrepWideStrings*>(Instance)) L->SetText(Value.ToUString());
  } else if (ClassType == TrepComponent::ClassInfo() && N == "PARENT") {
    // A value that is not a component sets the parent to nullptr.
    if (auto* C = dynamic_cast<TrepComponent*>(Instance)) C->SetParent(dynamic_cast<TrepComponent*>(Obj(Value)));
  } else if (ClassType == TrepView::ClassInfo() && N == "TAGSTR") {
    if (auto* V = dynamic_cast<TrepView*>(Instance)) V->TagStr = rt::VarToStr(Value);
  } else if (ClassType == TrepCustomMemoView::ClassInfo()) {
    auto* M = dynamic_cast<TrepCustomMemoView*>(Instance);
    if (M == nullptr) return;
    if (N == "TEXT") {
      M->SetText(Value.ToUString());
    } else if (N == "ANSITEXT") {
      SetAnsiText(*M, Value.ToUString());
    } else if (N == "LINES") {
      // A wide list goes through SetLines; anything else is assigned into the memo's lines, and a
      // source neither list refuses.
      rt::TObject* From = Obj(Value);
      if (auto* W = dynamic_cast<TrepWideStrings*>(From)) M->SetLines(*W);
      else AssignToWideStrings(M->Lines(), From);
    }
  } else if (ClassType == TrepDialogPage::ClassInfo() && N == "MODALRESULT") {
    if (auto* D = dynamic_cast<TrepDialogPage*>(Instance)) D->SetModalResult(Value.ToInteger());
  } else if (ClassType == TrepReport::ClassInfo() && N == "TERMINATED") {
    if (auto* R = dynamic_cast<TrepReport*>(Instance)) R->SetTerminated(Value.ToBoolean());
  } else if (ClassType == TrepEngineOptions::ClassInfo() && N == "DESTROYFORMS") {
    if (auto* E = dynamic_cast<TrepEngineOptions*>(Instance)) E->DestroyForms = Value.ToBoolean();
  } else if (ClassType == TrepPreviewPages::ClassInfo() && N == "CURPAGE") {
    if (auto* Pages = dynamic_cast<TrepCustomPreviewPages*>(Instance)) {
      // The engine fills the page it names: only a page that exists.
      const int Page = Value.ToInteger();
      // With 3 pages, 0 to 2 are taken; 3 throws "PreviewPages.CurPage: there is no page 3".
      if (Page < 0 || Page >= Pages->Count())
        throw rt::Exception("PreviewPages.CurPage: there is no page " + std::to_string(Page));
      Pages->CurPage = Page;
    }
  }
}

} // namespace repClassRTTI

namespace repChBoxRTTI {

// The checkbox view and its two styles, as a module of their own with its own initialization.
TFunctions::TFunctions(TscScript* S) : TscRTTIModule(S) {
  S->AddEnum("TrepCheckStyle", "csCross, csCheck, csLineCross, csPlus");
  S->AddEnum("TrepUncheckStyle", "usEmpty, usCross, usLineCross, usMinus");
  S->AddClass(TrepCheckBoxView::ClassInfo(), "TrepView");
}

} // namespace repChBoxRTTI

namespace {

template <class T>
void AddModule() {
  // The module class is added once; a second call, or a missing list, changes nothing.
  std::vector<TscRTTIModuleClass>* L = ScriptModuleList();
  if (L != nullptr && std::find(L->begin(), L->end(), &scModuleClass<T>) == L->end()) L->push_back(&scModuleClass<T>);
}

template <class T>
void RemoveModule() {
  std::vector<TscRTTIModuleClass>* L = ScriptModuleList();
  // Every entry of the module class is removed; with no list nothing happens.
  if (L != nullptr) L->erase(std::remove(L->begin(), L->end(), &scModuleClass<T>), L->end());
}

} // namespace

namespace {
// A script's Assign between a wide string list and another one or a runtime string list, either
// way, with each line's object.
bool AssignWideStrings(rt::TObject* Dest, rt::TObject* Source) {
  // A wide destination is always handled here, its source checked by AssignToWideStrings.
  if (auto* W = dynamic_cast<TrepWideStrings*>(Dest)) {
    AssignToWideStrings(*W, Source);
    return true;
  }
  auto* From = dynamic_cast<TrepWideStrings*>(Source);
  auto* L = dynamic_cast<rt::TStrings*>(Dest);
  // False hands the assignment back to the interpreter when neither direction involves a wide
  // list.
  if (!From || !L) return false;
  From->AssignTo(*L);
  return true;
}
} // namespace

void repClassRTTIInitialization() {
  // The Assign hook is set before the module is added, so every script built from the list has it.
  scSetAssignBetween(&AssignWideStrings);
  AddModule<repClassRTTI::TFunctions>();
}
// Removes only the module; the Assign hook set at initialization is left as it is.
void repClassRTTIFinalization() { RemoveModule<repClassRTTI::TFunctions>(); }
void repChBoxRTTIInitialization() { AddModule<repChBoxRTTI::TFunctions>(); }
void repChBoxRTTIFinalization() { RemoveModule<repChBoxRTTI::TFunctions>(); }
