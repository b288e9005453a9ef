// The report viewer's panels: page settings (OK prepares again), print (a PDF of exactly the
// sheets the choices give, for the browser's own print), export with the base options and the PDF
// options reached through the filter's ShowModal (the export runs on the worker and waits there
// for the browser's answer), save through the registered transports, the engine's inherit
// question, and the viewer's preferences kept in a cookie of the browser.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/rt/SysUtils.h"
#include "platform/rt/Turns.h"
#include "platform/web/Cache.h"
#include "platform/web/ControlForms.h"
#include "platform/web/Html.h"
#include "report/engine/repClass.h"
#include "report/engine/repIOTransport.h"
#include "report/engine/repReportStorage.h"
#include "report/engine/repPreview.h"
#include "report/engine/repPreviewForm.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repPrintPages.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"
#include "report/pdf/repExportPDF.h"
#include "report/pdf/repExportPDFDialog.h"
#include "report/script/sc_isysrtti.h"
#include "webapp/viewer/ViewerForm.h"
#include "webapp/viewer/ViewerInternal.h"

using namespace web;

namespace webapp {

namespace {

// The browser keeps the viewer's settings in this cookie: zoom mode, zoom, units, outline shown.
constexpr const char* PrefsCookie = "ViewerPreferences";
// Cookie values longer than this are not read.
constexpr std::size_t MaxPrefsCookieBytes = 200;
// The question the export asks the browser while it waits on the worker.
constexpr const char* ExportQuestion = "export-options";
// The question of a report that inherits from a template whose objects have its objects' names.
constexpr const char* InheritQuestion = "inherit";

// The viewer whose job runs on this thread: the engine's questions go to its browser.
thread_local TrepPreviewForm* GAskingViewer = nullptr;

TrepInheritAnswer AskInheritQuestion(const TrepInheritErrorTexts&) {
  // Outside a viewer's job nobody can be asked: clashing names are renamed, as without a host.
  if (GAskingViewer == nullptr) return iaRename;
  const std::optional<std::string> A = GAskingViewer->Worker().Ask(InheritQuestion);
  if (A && *A == "delete") return iaDelete;
  if (A && *A == "rename") return iaRename;
  return iaCancel;
}

TIWRegion* Panel(TrepPreviewForm& F, const char* Name, int W, int H) {
  auto* P = F.Add<TIWRegion>(Name);
  P->SetBounds(0, 60, W, H);
  P->Anchors = akTop;
  P->Color = clWhite;
  P->BorderWidth = 1;
  P->BorderColor = clGray;
  P->ZIndex = 5000;
  P->Visible = false;
  // A dialog over the viewer: the rest waits until it is answered.
  P->Modal = true;
  return P;
}

// The dialog's answers by the keys: Enter presses OK, Esc Cancel; the focus starts on First.
void DialogKeys(TIWRegion* P, TIWControl* OK, TIWControl* Cancel, TIWControl* First) {
  P->DefaultButton = OK;
  P->CancelButton = Cancel;
  P->FocusControl = First;
}

template <class T>
T* At(TrepPreviewForm& F, TIWContainer* P, const std::string& Name, int X, int Y, int W, int H) {
  T* C = F.Add<T>(Name, P);
  C->SetBounds(X, Y, W, H);
  return C;
}

TIWLabel* Label(TrepPreviewForm& F, TIWContainer* P, const std::string& Name, const std::string& Text, int X, int Y,
                int W = 160) {
  auto* L = At<TIWLabel>(F, P, Name, X, Y + 3, W, 18);
  L->Caption = Text;
  return L;
}

TIWCheckBox* Check(TrepPreviewForm& F, TIWContainer* P, const std::string& Name, const std::string& Text, int X, int Y,
                   int W = 200) {
  auto* C = At<TIWCheckBox>(F, P, Name, X, Y, W, 20);
  C->Caption = Text;
  return C;
}

TIWRadioButton* Radio(TrepPreviewForm& F, TIWContainer* P, const std::string& Name, const std::string& Group,
                      const std::string& Text, int X, int Y, int W = 140) {
  auto* R = At<TIWRadioButton>(F, P, Name, X, Y, W, 20);
  R->Caption = Text;
  R->Group = Group;
  return R;
}

TIWControl* Find(TrepPreviewForm& F, const std::string& Name) { return F.FindControl(Name); }
template <class T>
T* Get(TrepPreviewForm& F, const std::string& Name) {
  return dynamic_cast<T*>(F.FindControl(Name));
}

// The sheets a print may go on: the printer's papers without the size of the user's own, in the
// order the sheet list shows them after its "Default".
std::vector<std::pair<std::string, int>> PrintSheetPapers() {
  std::vector<std::pair<std::string, int>> R;
  for (const auto& Paper : TrepPageSettings::PaperNames())
    if (Paper.second != repPaperCustom) R.push_back(Paper);
  return R;
}

// A sheet of paper with lines of text, upright (26 x 32) or on its side (32 x 26), as the page
// settings show the orientation chosen.
std::string SheetPicture(bool Landscape) {
  const int W = Landscape ? 32 : 26, H = Landscape ? 26 : 32;
  std::string Lines;
  for (int Y = 8; Y < H - 4; Y += 4)
    Lines += "<line x1=\"5\" y1=\"" + std::to_string(Y) + "\" x2=\"" + std::to_string(W - 6) + "\" y2=\"" +
             std::to_string(Y) + "\"/>";
  const std::string WS = std::to_string(W), HS = std::to_string(H);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + WS + "\" height=\"" + HS + "\" viewBox=\"0 0 " + WS +
         " " + HS + "\"><path d=\"M0.5 0.5H" + std::to_string(W - 7) + ".5L" + std::to_string(W - 1) + ".5 6.5V" +
         std::to_string(H - 1) + ".5H0.5Z\" fill=\"#fff\" stroke=\"#555\"/><g stroke=\"#999\">" + Lines + "</g></svg>";
}

// The sheet aimed at when a mode that needs one is chosen and the list shows "Default".
constexpr int PreferredSheet = 9;  // A4

// The transports a prepared report is saved through, beside the plain prepared-report file: those
// registered for the preview's file types (ViewerInitialization registers the compressed one).
std::vector<TrepCustomIOTransport*> SaveTransports() {
  rt::TStringList Listed;
  FillIOTransportList(Listed, fvPreviewFileFilter);
  std::vector<TrepCustomIOTransport*> R;
  for (int I = 0; I < Listed.Count(); ++I) R.push_back(static_cast<TrepCustomIOTransport*>(Listed.Objects(I)));
  return R;
}

// The description part of a "description|mask" filter text.
std::string FilterDescription(const std::string& Filter) { return Filter.substr(0, Filter.find('|')); }

// A page-number text: digits, ',', '-' and blanks only.
bool PageNumbersText(const std::string& S) {
  return std::all_of(S.begin(), S.end(), [](char C) { return (C >= '0' && C <= '9') || C == ',' || C == '-' || C == ' '; });
}

// A key code that types a character (space, digits, letters, the numeric pad's, punctuation),
// not one that moves the focus, the caret or nothing (Tab, Enter, arrows, Shift, F-keys ...).
bool TypedCharacterKey(const std::string& Which) {
  int K = 0;
  if (!rt::TryStrToInt(Which, K)) return false;
  return K == 32 || (K >= 48 && K <= 90) || (K >= 96 && K <= 111) || (K >= 186 && K <= 222);
}

bool ReadNumber(const std::string& Text, double& V) {
  return rt::TryStrToFloat(rt::Trim(Text), V) && std::isfinite(V);
}

// The viewer's own texts by key; "%s" stands for a value put in when the text is shown.
constexpr std::pair<const char*, const char*> ViewerTexts[] = {
    {"vwSettings", "Settings"},
    {"vwSettingsHint", "Viewer settings"},
    {"vwFindPrior", "Find previous"},
    {"vwFindNext", "Find next (F3)"},
    {"vwOpenSource", "Open"},
    {"vwSourceLast", "Last sizing report"},
    {"vwSourceTemplate", "Sizing report template"},
    {"vwOpenFile", "Or a prepared report file (.rp3):"},
    {"vwOpenFileAuthor", "Or a prepared report (.rp3) or a report template (.xml):"},
    {"vwOpenFailed", "The sizing report could not be opened: %s"},
    {"vwFileFailed", "The file %s cannot be opened: %s"},
    {"vwTooManyReports", "The reports open on the server take all the memory they may hold (%s, "
                         "MaxOpenViewerReportBytes), and none can give its memory back now. Close a report "
                         "viewer, or try again in a moment."},
    {"vwTooManyReportsHere", "The reports open from your network address take all the memory they may hold "
                             "(%s, MaxOpenViewerReportBytesPerClient). Close one of your report viewers first."},
    {"vwReportAside", "Your report was put aside while it was not looked at, and cannot be read again now: %s"},
    {"vwAside", "This report was put aside to make room on the server; it comes back at your next click."},
    {"vwClosedForRoom", "Your report %s was closed to make room for other users' reports on the server (%s, "
                        "MaxOpenViewerReportBytes): your network address held more than its share, and what the "
                        "report's script and dialogs held could not wait on disk. Open it again from the Open panel."},
    {"vwClosedForShare", "Your report %s was closed: the reports open from your network address took all the memory "
                         "they may hold (%s, MaxOpenViewerReportBytesPerClient), and what its script and dialogs "
                         "held could not wait on disk. Close a report viewer you no longer need, then open it again "
                         "from the Open panel."},
    {"vwClosedForRoomLine", "Report closed to make room for other users' reports (MaxOpenViewerReportBytes): open it "
                            "again from the Open panel."},
    {"vwClosedForShareLine", "Report closed for your address's share (MaxOpenViewerReportBytesPerClient): close a "
                             "viewer you no longer need, then open it again from the Open panel."},
    {"vwMemoryAloneLine", "Report closed: by itself it needed more memory than one may hold here (%s). Open a "
                          "lighter report."},
    {"vwMemoryTotalLine", "Report closed: the reports open on the server took all the memory they may hold "
                          "(MaxOpenViewerReportBytes). Open it again in a moment."},
    {"vwMemoryClosedLine", "Report closed: it needed more memory than the server could give it. Open it again, or a "
                           "lighter report, from the Open panel."},
    {"vwReadBackRemade", "The pages of your report %s could not be read back from the server's disk, where they "
                         "waited (their file there was cut or changed). The report is being made again from its "
                         "template."},
    {"vwReadBackLost", "The pages of your report %s could not be read back from the server's disk, where they waited "
                       "(their file there was cut or changed), and it cannot be made again here. Open it again from "
                       "the Open panel."},
    {"vwReadBackLostLine", "Report closed: its pages could not be read back from the server's disk. Open it again "
                           "from the Open panel."},
    {"vwNoPages", "it holds no pages"},
    {"vwNotPrepared",
     "it is no prepared report. Report templates are opened only by a server started for a report author (--author)"},
    {"vwNoTemplate", "it is no report template"},
    {"vwReportTooLargeHere", "This report would take about %s of the server's memory, more than the reports open "
                             "from one network address may hold (%s, MaxOpenViewerReportBytesPerClient). Open a "
                             "lighter report (fewer objects or less text on a page), or ask the server's operator to "
                             "raise MaxOpenViewerReportBytesPerClient."},
    {"vwReportTooLarge", "This report would take about %s of the server's memory, more than the reports open on "
                         "the server may hold (%s, MaxOpenViewerReportBytes). Open a lighter report (fewer objects "
                         "or less text on a page), or ask the server's operator to raise MaxOpenViewerReportBytes."},
    {"vwStoppedLead", "The report was stopped: "},
    {"vwMemoryShare", "The report was stopped: it needed more memory than the reports open from your network "
                      "address may hold (%s, MaxOpenViewerReportBytesPerClient). Close a report viewer you no longer "
                      "need, open a lighter report, or ask the server's operator to raise "
                      "MaxOpenViewerReportBytesPerClient."},
    {"vwMemoryShareAlone", "The report was stopped: by itself it needed more memory than the reports open from one "
                           "network address may hold (%s, MaxOpenViewerReportBytesPerClient). Open a lighter report "
                           "(fewer objects or less text on a page), or ask the server's operator to raise "
                           "MaxOpenViewerReportBytesPerClient."},
    {"vwMemoryShareAlonePictures", "The report was stopped: the pictures drawn together on one of its pages need "
                                   "more memory once decoded than the reports open from one network address may "
                                   "hold (%s, MaxOpenViewerReportBytesPerClient). Open a report with fewer or smaller "
                                   "pictures on a page, or ask the server's operator to raise "
                                   "MaxOpenViewerReportBytesPerClient."},
    {"vwMemoryTotalAlonePictures", "The report was stopped: the pictures drawn together on one of its pages need "
                                   "more memory once decoded than the reports open on the server may hold (%s, "
                                   "MaxOpenViewerReportBytes). Open a report with fewer or smaller pictures on a "
                                   "page, or ask the server's operator to raise MaxOpenViewerReportBytes."},
    {"vwMemoryTotal", "The report was stopped: it needed more memory than the reports open on the server may hold "
                      "now (%s, MaxOpenViewerReportBytes). Try again in a moment, or open a lighter report."},
    {"vwMemoryTotalAlone", "The report was stopped: by itself it needed more memory than the reports open on the "
                           "server may hold (%s, MaxOpenViewerReportBytes). Open a lighter report (fewer objects or "
                           "less text on a page), or ask the server's operator to raise MaxOpenViewerReportBytes."},
    {"vwMemoryStopped", "The report %s was stopped and closed: %s"},
    {"vwMemoryClosed", "The report %s was closed: %s"},
    {"vwStoppedForRoom", "It was stopped while it was being made, to make room for other users' reports on the "
                         "server (%s, MaxOpenViewerReportBytes): your network address held more than its share. "
                         "Open it again in a moment, or open a lighter report."},
    {"vwBadPage", "'%s' is not a page number of this report (1 to %s)."},
    {"vwBadZoom", "'%s' is not a zoom between %s % and %s %."},
    {"vwCloseTab", "Close the tab"},
    {"vwCloseNamedTab", "Close %s"},
    {"vwPaneSplitter", "Width of the outline and the thumbnails"},
    {"vwFindSplitter", "Width of the search panel"},
    {"vwSizingReport", "sizing report"},
    {"vwTemplate", "template"},
    {"vwReport", "report"},
    {"vwPreparing", "Preparing the %s..."},
    {"vwPreparingDetail", "Preparing the detail..."},
    {"vwPrepareFailed", "The report could not be prepared: %s"},
    {"vwPreparedWithErrors", "The report was prepared with errors: %s"},
    {"vwDetailFailed", "The detail could not be prepared: %s"},
    {"vwPrepared", "%s pages prepared"},
    {"vwLinkNotOpened", "The link %s is not a web address and is not opened."},
    {"vwPictureUnreadable", "The pasted picture cannot be read: %s"},
    {"vwSelectFirst", "Select an object that takes the pasted content (Shift+click) first."},
    {"vwTextCut", "The text was cut to %s characters."},
    {"vwBadSize", "'%s' is not a valid size."},
    {"vwPaperTooSmall", "The paper must be at least 10 mm wide and high."},
    {"vwBadRange", "'%s' is no page range. %s"},
    {"vwBadCopies", "'%s' is not a number of copies (1 to %s)."},
    {"vwNoPageInRange", "The page range names no page of this report."},
    {"vwPrinting", "Printing..."},
    {"vwExporting", "Exporting..."},
    {"vwPdfFailed", "The PDF could not be made: %s"},
    {"vwPageNotShown", "The page could not be shown: %s"},
    {"vwPdfMemoryShare", "The PDF could not be made: making this report's PDF needed more memory than the reports "
                         "open from your network address may hold (%s, MaxOpenViewerReportBytesPerClient). The "
                         "report stays open. %s"},
    {"vwPdfMemoryShareAlone", "The PDF could not be made: this report and the making of its PDF by themselves needed "
                              "more memory than the reports open from one network address may hold (%s, "
                              "MaxOpenViewerReportBytesPerClient). The report stays open. %s"},
    {"vwPdfMemoryTotal", "The PDF could not be made: making this report's PDF needed more memory than the reports "
                         "open on the server may hold now (%s, MaxOpenViewerReportBytes). The report stays open. %s"},
    {"vwPdfMemoryTotalAlone", "The PDF could not be made: this report and the making of its PDF by themselves needed "
                              "more memory than the reports open on the server may hold (%s, "
                              "MaxOpenViewerReportBytes). The report stays open. %s"},
    {"vwPdfFewerPages", "export fewer pages at a time (page numbers in the export panel; it stopped at page %s)"},
    {"vwPdfCloseViewer", "close a report viewer you no longer need"},
    {"vwPdfLater", "try again in a moment"},
    {"vwPdfAskOperator", "ask the server's operator to raise %s"},
    {"vwSaveFailed", "The prepared report could not be saved: %s"},
    {"vwBadQuality", "'%s' is not a JPEG quality (1 to 100)."},
    {"vwUnits", "Units"},
    {"vwPrefOutline", "Show the outline when a report opens"},
    {"vwPrefZoom", "Keep the zoom for the next report"},
    {"vwSaveAs", "Save as"},
    {"vwPdfANoSecurity", "PDF/A forbids encryption: a PDF/A document has no passwords and no permissions."},
    {"vwPage", "Page %s"},
    {"vwFullScreen", "Full screen"},
};

// The export panel's options: each control, where it stands, and the options window's member it
// shows. Creating, reading and writing the panel all walk this one table, so an option is added
// once. A check box's caption is the options window's for its name; an edit or a list has a label
// of its own (LabelName) with that label's caption.
struct TExportOption {
  const char* Name;
  const char* Page;  // the panel's page or group it lies on
  int X, Y, W;
  TrepCheckBoxState TrepPDFExportDialog::*Check = nullptr;
  std::string TrepPDFExportDialog::*Edit = nullptr;
  TrepComboBoxState TrepPDFExportDialog::*Combo = nullptr;
  const char* LabelName = nullptr;
  int LabelX = 0, LabelW = 0;
  bool Password = false;
};
using D_ = TrepPDFExportDialog;
const TExportOption ExportOptions[] = {
    {"CompressedCB", "ExportPage", 10, 124, 200, &D_::CompressedCB},
    {"EmbeddedCB", "ExportPage", 240, 124, 200, &D_::EmbeddedCB},
    {"PrintOptCB", "ExportPage", 10, 148, 200, &D_::PrintOptCB},
    {"OutlineCB", "ExportPage", 240, 148, 200, &D_::OutlineCB},
    {"BackgrCB", "ExportPage", 10, 172, 200, &D_::BackgrCB},
    {"TransparentCB", "ExportPage", 240, 172, 200, &D_::TransparentCB},
    {"QualityEdit", "ExportPage", 140, 200, 50, nullptr, &D_::QualityEdit, nullptr, "Label2", 10, 120},
    {"PDFStandardComboBox", "ExportPage", 140, 230, 120, nullptr, nullptr, &D_::PDFStandardComboBox, "PDFStandardLabel", 10, 120},
    {"PDFVersionComboBox", "ExportPage", 370, 230, 80, nullptr, nullptr, &D_::PDFVersionComboBox, "PDFVersionLabel", 270, 100},
    {"TitleE", "DocInfoGB", 120, 30, 300, nullptr, &D_::TitleE, nullptr, "TitleL", 10, 100},
    {"AuthorE", "DocInfoGB", 120, 60, 300, nullptr, &D_::AuthorE, nullptr, "AuthorL", 10, 100},
    {"SubjectE", "DocInfoGB", 120, 90, 300, nullptr, &D_::SubjectE, nullptr, "SubjectL", 10, 100},
    {"KeywordsE", "DocInfoGB", 120, 120, 300, nullptr, &D_::KeywordsE, nullptr, "KeywordsL", 10, 100},
    {"CreatorE", "DocInfoGB", 120, 150, 300, nullptr, &D_::CreatorE, nullptr, "CreatorL", 10, 100},
    {"ProducerE", "DocInfoGB", 120, 180, 300, nullptr, &D_::ProducerE, nullptr, "ProducerL", 10, 100},
    {"OwnPassE", "SecGB", 150, 26, 200, nullptr, &D_::OwnPassE, nullptr, "OwnPassL", 10, 130, true},
    {"UserPassE", "SecGB", 150, 56, 200, nullptr, &D_::UserPassE, nullptr, "UserPassL", 10, 130, true},
    {"PrintCB", "PermGB", 10, 24, 300, &D_::PrintCB},
    {"ModCB", "PermGB", 10, 48, 300, &D_::ModCB},
    {"CopyCB", "PermGB", 10, 72, 300, &D_::CopyCB},
    {"AnnotCB", "PermGB", 10, 96, 300, &D_::AnnotCB},
    {"HideToolbarCB", "ViewerGB", 10, 30, 300, &D_::HideToolbarCB},
    {"HideMenubarCB", "ViewerGB", 10, 54, 300, &D_::HideMenubarCB},
    {"HideWindowUICB", "ViewerGB", 10, 78, 300, &D_::HideWindowUICB},
    {"FitWindowCB", "ViewerGB", 10, 102, 300, &D_::FitWindowCB},
    {"CenterWindowCB", "ViewerGB", 10, 126, 300, &D_::CenterWindowCB},
    {"PrintScalingCB", "ViewerGB", 10, 150, 300, &D_::PrintScalingCB},
};

}  // namespace

void AddViewerTexts() {
  TrepResources& T = ResourceTable();
  for (const auto& [Key, Text] : ViewerTexts)
    if (T.Get(Key) == Key) T.Add(Key, Text);
}

namespace {

// The process's shared tables (the script's classes, fonts and their measures, text layout) are
// made by the first report that needs them. Made here by a report of a few objects, they are
// counted against no viewer's memory: a viewer's count is what its own report holds.
void MakeSharedTables() {
  static const char* Xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Start\" ScriptLanguage=\"PascalScript\" "
      "ScriptText.Text=\"var S: String;&#13;&#10;begin&#13;&#10;  S := IntToStr(1);&#13;&#10;end.\">"
      "<TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
      "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepReportTitle Name=\"Title1\" Left=\"0\" "
      "Top=\"0\" Width=\"700\" Height=\"40\"><TrepMemoView Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"300\" "
      "Height=\"20\" Text=\"Start [Page#]\"/></TrepReportTitle><TrepMasterData Name=\"MasterData1\" Left=\"0\" "
      "Top=\"60\" Width=\"700\" Height=\"20\" RowCount=\"2\"><TrepMemoView Name=\"Memo2\" Left=\"0\" Top=\"0\" "
      "Width=\"300\" Height=\"20\" Text=\"Row [Line#]\"/></TrepMasterData></TrepReportPage></TrepReport>";
  try {
    TrepReport R(nullptr);
    R.EngineOptions.SetSilentMode(true);
    rt::TStringStream In(Xml);
    R.LoadFromStream(In);
    R.PrepareReport(true);
    if (auto* Pages = dynamic_cast<TrepPreviewPages*>(R.PreviewPages()); Pages && Pages->Count() > 0) {
      gfx::TBitmap B(200, 200);
      Pages->DrawPage(0, B.Canvas(), 0.25, 0.25, 0, 0, false);
      rt::TStringStream Out;
      Pages->SaveToStream(Out);
      TrepReport Back(nullptr);
      Back.EngineOptions.SetSilentMode(true);
      Out.SetPosition(0);
      Back.PreviewPages()->LoadFromStream(Out);
    }
  } catch (const std::exception&) {
    // Whatever was not made here is made by the first report that needs it.
  }
}

}  // namespace

void ViewerInitialization() {
  static std::once_flag Done;
  std::call_once(Done, [] {
    MakeSharedTables();
    AddViewerTexts();
    // Compressed report files read and written (inflating has its own cap), and the compressed
    // prepared report offered beside the plain one.
    DefaultCompressorClass = [] { return std::make_unique<TrepZLibCompressor>(nullptr); };
    static struct TRegistered {
      TrepSaveToCompressedFilter Transport{nullptr, true};
      TRegistered() { IOTransports().Register(&Transport); }
      ~TRegistered() { IOTransports().Unregister(&Transport); }
    } Compressed;
    // The engine's inherit question goes to the browser of the viewer whose job asks it.
    SetInheritErrorHandler(AskInheritQuestion);
  });
}

// ---- creation ----

void TrepPreviewForm::CreatePanels() {
  // Page settings.
  {
    TIWRegion* P = Panel(*this, "PageSettingsPanel", 440, 330);
    Label(*this, P, "PageSettingsCaption", ResourceString(400), 10, 6, 300)->Font.Bold = true;
    Label(*this, P, "SizeL", ResourceString(403), 10, 32, 80);
    auto* SizeCB = At<TIWComboBox>(*this, P, "SizeCB", 90, 32, 310, 22);
    for (const auto& Paper : TrepPageSettings::PaperNames()) SizeCB->Items.push_back(Paper.first);
    SizeCB->OnChange = [this](TIWControl*) {
      // A listed paper takes the printer table's sides.
      auto* CB = Get<TIWComboBox>(*this, "SizeCB");
      const auto Papers = TrepPageSettings::PaperNames();
      if (CB->ItemIndex < 0 || CB->ItemIndex >= static_cast<int>(Papers.size()) || FPreview->PageCount() == 0) return;
      TrepReportPage* Page = ShownPages()->GetPage(FPreview->PageNo() - 1);
      if (Page == nullptr) return;
      TrepPageSettings S(Page);
      S.OrientationChosen(Get<TIWRadioButton>(*this, "LandscapeRB")->Checked() ? poLandscape : poPortrait);
      S.PaperChosen(Papers[static_cast<std::size_t>(CB->ItemIndex)].second);
      Get<TIWEdit>(*this, "WidthE")->Text = S.Shown(S.PaperWidth);
      Get<TIWEdit>(*this, "HeightE")->Text = S.Shown(S.PaperHeight);
    };
    Label(*this, P, "WidthL", ResourceString(401), 10, 62, 80);
    auto* WidthE = At<TIWEdit>(*this, P, "WidthE", 90, 62, 70, 22);
    Label(*this, P, "UnitL1", "", 164, 62, 40);
    Label(*this, P, "HeightL", ResourceString(402), 210, 62, 70);
    auto* HeightE = At<TIWEdit>(*this, P, "HeightE", 280, 62, 70, 22);
    Label(*this, P, "UnitL2", "", 354, 62, 40);
    // A size typed makes the paper the user's own.
    for (TIWEdit* E : {WidthE, HeightE})
      E->OnAsyncChange = [this](TIWControl*, const TIWEventParams&) {
        const auto Papers = TrepPageSettings::PaperNames();
        for (std::size_t I = 0; I < Papers.size(); ++I)
          if (Papers[I].second == repPaperCustom) Get<TIWComboBox>(*this, "SizeCB")->ItemIndex = static_cast<int>(I);
      };
    Label(*this, P, "OrientationL", ResourceString(404), 10, 94, 100);
    Radio(*this, P, "PortraitRB", "Orientation", ResourceString(410), 110, 94, 100)->OnClick = [this](TIWControl*) {
      PortraitRBClick();
    };
    Radio(*this, P, "LandscapeRB", "Orientation", ResourceString(411), 250, 94, 100)->OnClick = [this](TIWControl*) {
      PortraitRBClick();
    };
    // The sheet of the orientation chosen, beside its button.
    const std::pair<const char*, int> Sheets[] = {{"PortraitImg", 410}, {"LandscapeImg", 411}};
    for (const auto& [Name, Text] : Sheets) {
      const bool Landscape = std::string(Name) == "LandscapeImg";
      auto* Img = At<TIWImage>(*this, P, Name, Landscape ? 354 : 214, Landscape ? 97 : 91, Landscape ? 32 : 26,
                               Landscape ? 26 : 32);
      Img->SetPicture(SheetPicture(Landscape), "image/svg+xml");
      Img->AltText = ResourceString(Text);
      Img->Visible = !Landscape;
    }
    Label(*this, P, "MarginsL", ResourceString(409), 10, 124, 100);
    const char* MarginNames[] = {"MarginLeftE", "MarginTopE", "MarginRightE", "MarginBottomE"};
    const int MarginTexts[] = {405, 406, 407, 408};
    // Each margin with its unit, as the sizes have theirs.
    for (int I = 0; I < 4; ++I) {
      const int X = 10 + (I % 2) * 210, Y = 150 + (I / 2) * 28;
      Label(*this, P, std::string(MarginNames[I]).substr(6, std::string(MarginNames[I]).size() - 7) + "L",
            ResourceString(MarginTexts[I]), X, Y, 70);
      At<TIWEdit>(*this, P, MarginNames[I], X + 80, Y, 70, 22);
      Label(*this, P, "UnitL" + std::to_string(I + 3), "", X + 154, Y, 40);
    }
    // The two choices one under the other: their captions are longer than half the panel.
    Label(*this, P, "OtherL", ResourceString(412), 10, 212, 100);
    Radio(*this, P, "ApplyToCurRB", "Apply", ResourceString(413), 110, 212, 310);
    Radio(*this, P, "ApplyToAllRB", "Apply", ResourceString(414), 110, 236, 310);
    auto* OK = At<TIWButton>(*this, P, "PageSettingsOKB", 240, 292, 90, 26);
    OK->Caption = ResourceString(1);
    OK->OnClick = [this](TIWControl*) { PageSettingsOK(); };
    auto* Cancel = At<TIWButton>(*this, P, "PageSettingsCancelB", 336, 292, 90, 26);
    Cancel->Caption = ResourceString(2);
    Cancel->OnClick = [this](TIWControl*) { Find(*this, "PageSettingsPanel")->Visible = false; };
    DialogKeys(P, OK, Cancel, SizeCB);
  }
  // Print.
  {
    TIWRegion* P = Panel(*this, "PrintPanel", 440, 330);
    Label(*this, P, "PrintCaption", ResourceString(200), 10, 6, 300)->Font.Bold = true;
    Label(*this, P, "Label1", ResourceString(202), 10, 32, 100);
    Radio(*this, P, "AllRB", "PrintRange", ResourceString(3), 20, 54);
    Radio(*this, P, "CurPageRB", "PrintRange", ResourceString(4), 20, 76);
    Radio(*this, P, "PageNumbersRB", "PrintRange", ResourceString(5), 20, 98, 80);
    At<TIWEdit>(*this, P, "PageNumbersE", 100, 98, 120, 22);
    auto* Descr = Label(*this, P, "DescrL", ResourceString(9), 230, 54, 200);
    Descr->WordWrap = true;
    Descr->Height = 64;
    Label(*this, P, "CopiesL", ResourceString(203), 10, 134, 130);
    At<TIWEdit>(*this, P, "CopiesE", 140, 134, 50, 22);
    Check(*this, P, "CollateCB", ResourceString(204), 210, 134, 120);
    Label(*this, P, "PrintL", ResourceString(206), 10, 166, 100);
    auto* PP = At<TIWComboBox>(*this, P, "PrintPagesCB", 140, 166, 150, 22);
    PP->Items = {ResourceTable().Get("ppAll"), ResourceTable().Get("ppOdd"), ResourceTable().Get("ppEven")};
    Label(*this, P, "OrderL", ResourceString(211), 10, 196, 100);
    auto* Order = At<TIWComboBox>(*this, P, "OrderCB", 140, 196, 150, 22);
    Order->Items = {ResourceTable().Get("poDirect"), ResourceTable().Get("poReverse")};
    Label(*this, P, "ScaleL", ResourceString(213), 10, 226, 100);
    auto* Mode = At<TIWComboBox>(*this, P, "PrintModeCB", 140, 226, 150, 22);
    Mode->Items = {ResourceTable().Get("pmDefault"), ResourceTable().Get("pmSplit"), ResourceTable().Get("pmJoin"),
                   ResourceTable().Get("pmScale")};
    Mode->OnChange = [this](TIWControl*) { PrintModeChanged(); };
    Label(*this, P, "PagSizeL", ResourceString(214), 10, 256, 130);
    auto* Sheet = At<TIWComboBox>(*this, P, "PagPageSizeCB", 140, 256, 280, 22);
    Sheet->Items = {ResourceTable().Get("pgDefault")};
    for (const auto& Paper : PrintSheetPapers()) Sheet->Items.push_back(Paper.first);
    auto* OK = At<TIWButton>(*this, P, "PrintOKB", 240, 290, 90, 26);
    OK->Caption = ResourceString(1);
    OK->OnClick = [this](TIWControl*) { PrintOK(); };
    auto* Cancel = At<TIWButton>(*this, P, "PrintCancelB", 336, 290, 90, 26);
    Cancel->Caption = ResourceString(2);
    Cancel->OnClick = [this](TIWControl*) { Find(*this, "PrintPanel")->Visible = false; };
    // The focus goes to the range chosen when the panel is shown.
    DialogKeys(P, OK, Cancel, nullptr);
  }
  // Export: the base options and the PDF options on four pages.
  {
    TIWRegion* P = Panel(*this, "ExportPanel", 520, 400);
    Label(*this, P, "ExportCaption", ResourceTable().Get("8700"), 10, 6, 300)->Font.Bold = true;
    const char* Pages[] = {"ExportPage", "InfoPage", "SecurityPage", "ViewerPage"};
    const std::string PageTexts[] = {ResourceString(107), ResourceTable().Get("8972"), ResourceTable().Get("8962"),
                                     ResourceTable().Get("8981")};
    for (int I = 0; I < 4; ++I) {
      auto* B = At<TIWButton>(*this, P, std::string(Pages[I]) + "B", 10 + I * 110, 30, 106, 24);
      B->Caption = PageTexts[I];
      B->OnClick = [this, I, Pages](TIWControl*) {
        for (int K = 0; K < 4; ++K) Find(*this, Pages[K])->Visible = K == I;
      };
      auto* Page = At<TIWRegion>(*this, P, Pages[I], 10, 60, 500, 290);
      Page->Visible = I == 0;
    }
    TIWContainer* E = Get<TIWRegion>(*this, "ExportPage");
    Label(*this, E, "GroupPageRange", ResourceString(7), 0, 0, 200)->Font.Bold = true;
    Radio(*this, E, "ExportAllRB", "ExportRange", ResourceString(3), 10, 22);
    Radio(*this, E, "ExportCurPageRB", "ExportRange", ResourceString(4), 10, 44);
    Radio(*this, E, "ExportPageNumbersRB", "ExportRange", ResourceString(5), 10, 66, 80);
    auto* PN = At<TIWEdit>(*this, E, "ExportPageNumbersE", 90, 66, 120, 22);
    // Only digits, ',' and '-' go in; a typed character checks "Pages:" (a key that moves the
    // focus or changes nothing does not).
    PN->OnAsyncKeyDown = [this](TIWControl*, const TIWEventParams& Params) {
      auto* PE = Get<TIWEdit>(*this, "ExportPageNumbersE");
      std::string Kept;
      for (char C : PE->Text)
        if ((C >= '0' && C <= '9') || C == ',' || C == '-') Kept += C;
      PE->Text = Kept;
      // Deleting changes the text only where there is some left to change.
      const std::string Which = Params.Values("Which");
      if (TypedCharacterKey(Which) || ((Which == "8" || Which == "46") && !Kept.empty()))
        Get<TIWRadioButton>(*this, "ExportPageNumbersRB")->SetChecked(true);
    };
    Check(*this, E, "OpenCB", ResourceTable().Get("8706"), 260, 22);
    Label(*this, E, "GroupQuality", ResourceTable().Get("8"), 0, 100, 200)->Font.Bold = true;
    // The page range's hint beside the choices.
    auto* Hint = Label(*this, E, "ExportDescrL", ResourceString(9), 230, 44, 260);
    Hint->WordWrap = true;
    Hint->Height = 40;
    // The information and viewer pages hold one captioned group each, as security does.
    for (const auto& [Page, Group] : {std::pair{"InfoPage", "DocInfoGB"}, std::pair{"ViewerPage", "ViewerGB"}}) {
      auto* GB = At<TIWRegion>(*this, Get<TIWRegion>(*this, Page), Group, 0, 0, 480, 220);
      Label(*this, GB, std::string(Group) + "L", TrepPDFExportDialog::Caption(Group), 0, 0, 300)->Font.Bold = true;
    }
    TIWContainer* Sec = Get<TIWRegion>(*this, "SecurityPage");
    auto* SecGB = At<TIWRegion>(*this, Sec, "SecGB", 0, 0, 480, 90);
    Label(*this, SecGB, "SecGBL", TrepPDFExportDialog::Caption("SecGB"), 0, 0, 200)->Font.Bold = true;
    auto* PermGB = At<TIWRegion>(*this, Sec, "PermGB", 0, 100, 480, 130);
    Label(*this, PermGB, "PermGBL", TrepPDFExportDialog::Caption("PermGB"), 0, 0, 200)->Font.Bold = true;
    // Where the standard allows no security, the page says why it is empty.
    auto* NoSecurity = Label(*this, Sec, "SecurityNoteL", Res("vwPdfANoSecurity"), 0, 0, 470);
    NoSecurity->WordWrap = true;
    NoSecurity->Height = 40;
    NoSecurity->Visible = false;
    for (const TExportOption& O : ExportOptions) {
      auto* On = Get<TIWRegion>(*this, O.Page);
      if (O.Check) {
        Check(*this, On, O.Name, TrepPDFExportDialog::Caption(O.Name), O.X, O.Y, O.W);
        continue;
      }
      Label(*this, On, O.LabelName, TrepPDFExportDialog::Caption(O.LabelName), O.LabelX, O.Y, O.LabelW);
      if (O.Edit) At<TIWEdit>(*this, On, O.Name, O.X, O.Y, O.W, 22)->PasswordPrompt = O.Password;
      else At<TIWComboBox>(*this, On, O.Name, O.X, O.Y, O.W, 22);
    }
    Get<TIWComboBox>(*this, "PDFStandardComboBox")->OnChange = [this](TIWControl*) {
      // The standard's constraints shown at once.
      TrepPDFExportDialog D;
      ReadExportPanel(D);
      D.PDFStandardComboBoxChange();
      WriteExportPanel(D);
    };

    auto* OK = At<TIWButton>(*this, P, "ExportOKB", 320, 362, 90, 26);
    OK->Caption = ResourceString(1);
    OK->OnClick = [this](TIWControl*) { ExportAnswer(true); };
    auto* Cancel = At<TIWButton>(*this, P, "ExportCancelB", 416, 362, 90, 26);
    Cancel->Caption = ResourceString(2);
    Cancel->OnClick = [this](TIWControl*) { ExportAnswer(false); };
    DialogKeys(P, OK, Cancel, nullptr);
  }
  // Preferences.
  {
    TIWRegion* P = Panel(*this, "PrefsPanel", 360, 200);
    Label(*this, P, "PrefsCaption", Res("vwSettingsHint"), 10, 6, 300)->Font.Bold = true;
    Label(*this, P, "UnitsL", Res("vwUnits"), 10, 34, 100);
    auto* Units = At<TIWComboBox>(*this, P, "UnitsCB", 120, 34, 150, 22);
    Units->Items = {ResourceTable().Get("uCm"), ResourceTable().Get("uInch")};
    Units->ItemIndex = 0;
    Check(*this, P, "PrefOutlineCB", Res("vwPrefOutline"), 10, 66, 320);
    Check(*this, P, "PrefZoomCB", Res("vwPrefZoom"), 10, 90, 320);
    auto* OK = At<TIWButton>(*this, P, "PrefsOKB", 160, 160, 90, 26);
    OK->Caption = ResourceString(1);
    OK->OnClick = [this](TIWControl*) { SavePreferences(); };
    auto* Cancel = At<TIWButton>(*this, P, "PrefsCancelB", 256, 160, 90, 26);
    Cancel->Caption = ResourceString(2);
    Cancel->OnClick = [this](TIWControl*) { Find(*this, "PrefsPanel")->Visible = false; };
    DialogKeys(P, OK, Cancel, Units);
  }
  // Save: the prepared-report file plain or through a registered transport, downloaded.
  {
    TIWRegion* P = Panel(*this, "SavePanel", 400, 130);
    Label(*this, P, "SaveCaption", ResourceString(105), 10, 6, 300)->Font.Bold = true;
    Label(*this, P, "SaveTypeL", Res("vwSaveAs"), 10, 40, 80);
    auto* Types = At<TIWComboBox>(*this, P, "SaveTypeCB", 90, 40, 290, 22);
    Types->Items = {ResourceTable().Get("clRP3files")};
    for (TrepCustomIOTransport* T : SaveTransports())
      Types->Items.push_back(FilterDescription(T->CreateFilterClone(fvPreview)->GetFilterString()));
    Types->ItemIndex = 0;
    auto* OK = At<TIWButton>(*this, P, "SaveOKB", 200, 92, 90, 26);
    OK->Caption = ResourceString(1);
    OK->OnClick = [this](TIWControl*) { SaveOK(); };
    auto* Cancel = At<TIWButton>(*this, P, "SaveCancelB", 296, 92, 90, 26);
    Cancel->Caption = ResourceString(2);
    Cancel->OnClick = [this](TIWControl*) { Find(*this, "SavePanel")->Visible = false; };
    DialogKeys(P, OK, Cancel, Types);
  }
  // The inherit question.
  {
    TIWRegion* P = Panel(*this, "InheritPanel", 420, 170);
    P->ZIndex = 5001;
    Label(*this, P, "InheritCaption", "", 10, 6, 300)->Font.Bold = true;
    auto* M = Label(*this, P, "MessageL", "", 10, 32, 400);
    M->WordWrap = true;
    M->Height = 36;
    Radio(*this, P, "DeleteRB", "Inherit", "", 20, 72, 300);
    Radio(*this, P, "RenameRB", "Inherit", "", 20, 96, 300);
    auto* OK = At<TIWButton>(*this, P, "InheritOkB", 220, 132, 90, 26);
    OK->Caption = ResourceString(1);
    OK->OnClick = [this](TIWControl*) { InheritAnswer(true); };
    auto* Cancel = At<TIWButton>(*this, P, "InheritCancelB", 316, 132, 90, 26);
    Cancel->Caption = ResourceString(2);
    Cancel->OnClick = [this](TIWControl*) { InheritAnswer(false); };
    DialogKeys(P, OK, Cancel, Find(*this, "DeleteRB"));
  }
  LoadPreferences();
}

void TrepPreviewForm::ShowPanel(const std::string& Name) {
  if (Preparing() || !FReport) return;
  for (const char* P : {"PageSettingsPanel", "PrintPanel", "ExportPanel", "PrefsPanel", "SavePanel"})
    Find(*this, P)->Visible = false;
  if (Name == "PrefsPanel") {
    Find(*this, Name)->Visible = true;
    UpdateView();
    return;
  }
  if (FPreview->PageCount() == 0) return;
  if (Name == "PageSettingsPanel") {
    TrepReportPage* Page = ShownPages()->GetPage(FPreview->PageNo() - 1);
    if (Page == nullptr) return;
    TrepPageSettings S(Page, FUnits);
    auto* SizeCB = Get<TIWComboBox>(*this, "SizeCB");
    const auto Papers = TrepPageSettings::PaperNames();
    SizeCB->ItemIndex = -1;
    for (std::size_t I = 0; I < Papers.size(); ++I)
      if (Papers[I].second == S.PaperSize) SizeCB->ItemIndex = static_cast<int>(I);
    Get<TIWEdit>(*this, "WidthE")->Text = S.Shown(S.PaperWidth);
    Get<TIWEdit>(*this, "HeightE")->Text = S.Shown(S.PaperHeight);
    Get<TIWEdit>(*this, "MarginLeftE")->Text = S.Shown(S.LeftMargin);
    Get<TIWEdit>(*this, "MarginTopE")->Text = S.Shown(S.TopMargin);
    Get<TIWEdit>(*this, "MarginRightE")->Text = S.Shown(S.RightMargin);
    Get<TIWEdit>(*this, "MarginBottomE")->Text = S.Shown(S.BottomMargin);
    for (const char* U : {"UnitL1", "UnitL2", "UnitL3", "UnitL4", "UnitL5", "UnitL6"})
      Get<TIWLabel>(*this, U)->Caption = S.UnitLabel();
    Get<TIWRadioButton>(*this, S.Orientation == poLandscape ? "LandscapeRB" : "PortraitRB")->SetChecked(true);
    FSidesLandscape = S.Orientation == poLandscape;
    PortraitRBClick();
    Get<TIWRadioButton>(*this, "ApplyToCurRB")->SetChecked(true);
  } else if (Name == "PrintPanel") {
    const TrepPrintOptions& O = ShownReport()->PrintOptions;
    const char* Range = O.PageNumbers.empty() ? "AllRB" : "PageNumbersRB";
    Get<TIWRadioButton>(*this, Range)->SetChecked(true);
    Get<TIWRegion>(*this, "PrintPanel")->FocusControl = Find(*this, Range);
    Get<TIWEdit>(*this, "PageNumbersE")->Text = O.PageNumbers;
    Get<TIWEdit>(*this, "CopiesE")->Text = std::to_string(std::max(1, O.Copies));
    Get<TIWCheckBox>(*this, "CollateCB")->Checked = O.Collate;
    Get<TIWComboBox>(*this, "PrintPagesCB")->ItemIndex = O.PrintPages;
    Get<TIWComboBox>(*this, "OrderCB")->ItemIndex = O.Reverse ? 1 : 0;
    Get<TIWComboBox>(*this, "PrintModeCB")->ItemIndex = std::clamp(static_cast<int>(O.PrintMode), 0, 3);
    const std::vector<std::pair<std::string, int>> Sheets = PrintSheetPapers();
    auto* SheetCB = Get<TIWComboBox>(*this, "PagPageSizeCB");
    SheetCB->ItemIndex = 0;
    for (std::size_t I = 0; I < Sheets.size(); ++I)
      if (O.PrintMode != pmDefault && Sheets[I].second == O.PrintOnSheet) SheetCB->ItemIndex = static_cast<int>(I) + 1;
    PrintModeChanged();
  } else if (Name == "ExportPanel") {
    StartExport();
    return;
  }
  Find(*this, Name)->Visible = true;
  UpdateView();
}

void TrepPreviewForm::UpdatePanels() {
  // A report inheriting from a template asks what to do with names both have; the job waits.
  if (FWorker.Question() == InheritQuestion && !Find(*this, "InheritPanel")->Visible) {
    const TrepInheritErrorTexts T = InheritErrorTexts();
    Get<TIWLabel>(*this, "InheritCaption")->Caption = T.Caption;
    Get<TIWLabel>(*this, "MessageL")->Caption = T.Message;
    Get<TIWRadioButton>(*this, "DeleteRB")->Caption = T.DeleteText;
    Get<TIWRadioButton>(*this, "RenameRB")->Caption = T.RenameText;
    Get<TIWRadioButton>(*this, "DeleteRB")->SetChecked(true);
    Find(*this, "InheritPanel")->Visible = true;
  }
  // The export waiting on the worker shows its options window.
  if (FWorker.Question() == ExportQuestion && !Find(*this, "ExportPanel")->Visible) {
    TrepPDFExportDialog D;
    bool Refused = false;
    FWorker.RunAtSafePoint(
        [&] {
          try {
            D.Localise();
            D.InitFromFilter(*FExport);
          } catch (const rt::EMemoryLimit&) {
            Refused = true;
          }
        },
        std::chrono::milliseconds(SafePointWaitMs));
    if (Refused) {
      // Its options could not be read for want of memory: the export alone ends, said by its end.
      Answer("cancel");
      return;
    }
    WriteExportPanel(D);
    const char* Range = FExport->PageNumbers.empty() ? "ExportAllRB" : "ExportPageNumbersRB";
    Get<TIWRadioButton>(*this, Range)->SetChecked(true);
    Get<TIWRegion>(*this, "ExportPanel")->FocusControl = Find(*this, Range);
    // The panel opens on its first page, where the range is.
    for (const char* Page : {"ExportPage", "InfoPage", "SecurityPage", "ViewerPage"})
      Find(*this, Page)->Visible = std::string(Page) == "ExportPage";
    Get<TIWEdit>(*this, "ExportPageNumbersE")->Text = FExport->PageNumbers;
    Get<TIWCheckBox>(*this, "OpenCB")->Checked = FExport->OpenAfterExport;
    Find(*this, "ExportPanel")->Visible = true;
  }
  // While the job waits for a panel's answer the page does not poll: the answer starts the
  // polling again (a poll puts the whole form in place anew, under the user's pointer).
  // Its panel stands instead of the progress window and of a wait for a worker, which the caller
  // may have shown from a look at the worker taken just before the job left the queue and asked.
  const std::string Q = FWorker.Question();
  const bool ExportAsks = Q == ExportQuestion && Find(*this, "ExportPanel")->Visible;
  if (ExportAsks || (Q == InheritQuestion && Find(*this, "InheritPanel")->Visible)) {
    ProgressTimer->Enabled = false;
    ProgressPanel->Visible = false;
    if (std::exchange(FWaitShown, false)) {
      LMessage->Caption = FCaptionBeforeWait;
      MessageBar->Caption = "";
      // The export works on finished pages: the page line shows them, as while it runs.
      const int Count = FPreview->PageCount();
      if (ExportAsks) StatusBar->Caption = Count > 0 ? repPageStatusText(FPreview->PageNo(), Count, false) : "";
    }
  }
}

// ---- save ----

std::string TrepPreviewForm::SavedBytes(int Type) {
  if (!FReport) return {};
  const std::vector<TrepCustomIOTransport*> Transports = SaveTransports();
  if (Type <= 0 || Type > static_cast<int>(Transports.size())) return SavedBytes();
  // The transport writes into the server's temporary folder, under a name of ours; the user
  // gets the bytes, never a place on the server.
  std::unique_ptr<TrepCustomIOTransport> T = Transports[static_cast<std::size_t>(Type - 1)]->CreateFilterClone(fvPreview);
  const std::string File = TIWAppCache::NewTempFileName();
  // A detail tab saves its own pages, with its report's options.
  TrepReport* Shown = ShownReport();
  const bool Compressed = Shown->ReportOptions.Compressed;
  T->FilterAccess = faWrite;
  T->Report = Shown;
  T->BasePath = File.substr(0, File.find_last_of('/') + 1);
  T->FileName = File;
  struct TCleanUp {
    TrepReport& R;
    TrepCustomIOTransport& T;
    const std::string& File;
    bool Compressed;
    ~TCleanUp() {
      T.CloseFilter();
      if (T.OriginalCopy != nullptr) T.OriginalCopy->AssignSharedProperties(T);
      R.ReportOptions.Compressed = Compressed;
      std::remove(File.c_str());
    }
  } CleanUp{*Shown, *T, File, Compressed};
  if (!T->OpenFilter()) throw rt::Exception("the transport refused to write");
  rt::TStream* Out = T->GetStream(File);
  if (Out == nullptr) throw rt::Exception("the transport gave no file to write");
  ShownPages()->SaveToStream(*Out);
  T->FreeStream(Out, File);
  std::ifstream In(File, std::ios::binary);
  std::ostringstream Bytes;
  Bytes << In.rdbuf();
  return Bytes.str();
}

std::string DownloadFileName(const std::string& DocumentName, const std::string& Extension) {
  std::string Name = DocumentName;
  if (const auto Dot = Name.rfind('.'); Dot != std::string::npos && Dot > 0) Name.resize(Dot);
  Name = web::FileNameStem(Name);
  return (Name.empty() ? "report" : Name) + Extension;
}

void TrepPreviewForm::SaveOK() {
  Find(*this, "SavePanel")->Visible = false;
  if (Preparing() || !FReport || FPreview->PageCount() == 0) return;
  std::string Bytes;
  try {
    Bytes = SavedBytes(Get<TIWComboBox>(*this, "SaveTypeCB")->ItemIndex);
  } catch (const std::exception& e) {
    if (PagesLost()) return;
    Application().ShowMessage(Res("vwSaveFailed", {e.what()}));
    return;
  }
  Application().SendStream(Bytes, true, "application/octet-stream", DownloadFileName(FDocumentName, ".rp3"));
}

// ---- jobs and the engine's questions ----

void TrepPreviewForm::StartJob(web::TIWWorker::TJob Job, std::function<void()> OnCancel) {
  // The first poll comes at once; the server holds it until the job asks or ends.
  ProgressTimer->Interval = HeldPollMs;
  FWaitShown = false;
  FWorker.Start(
      [this, Job = std::move(Job), Messages = ScriptMessageSink(), Memory = FMemory](TIWWorker& W) {
        // What the job makes is counted against the viewer's place as it is made.
        rt::TMemoryAccountScope Counted(Memory.get());
        struct TAsking {
          explicit TAsking(TrepPreviewForm* F) { GAskingViewer = F; }
          ~TAsking() { GAskingViewer = nullptr; }
        } Asking(this);
        // The report's script speaks to this viewer's user, in the browser.
        TscShowMessageScope Say(Messages);
        Job(W);
        // Room the job took on credit is made at its end, not at a poll its page may never send.
        if (!W.Cancelled()) SettleOwedRoom();
      },
      std::move(OnCancel));
}

void TrepPreviewForm::Answer(const std::string& Value) {
  const std::shared_ptr<TIWJobBoard>& Board = Application().JobBoard();
  const std::uint64_t Seen = Board ? Board->Version() : 0;
  if (!FWorker.Answer(Value)) return;
  // The question stays the worker's until its job has woken to the answer (the session's jobs
  // change then): this reply would show the panel again. The job wakes at once.
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(SafePointWaitMs);
  rt::TOnlyWaiting Waits;
  while (!FWorker.Question().empty() && FWorker.Running() && !(Board && Board->Version() != Seen) &&
         std::chrono::steady_clock::now() < Until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TrepPreviewForm::InheritAnswer(bool OK) {
  Find(*this, "InheritPanel")->Visible = false;
  ProgressTimer->Enabled = Preparing();
  if (FWorker.Question() != InheritQuestion) return;
  Answer(!OK ? "cancel" : Get<TIWRadioButton>(*this, "DeleteRB")->Checked() ? "delete" : "rename");
  ProgressTimer->Interval = HeldPollMs;
}

// ---- page settings ----

void TrepPreviewForm::PortraitRBClick() {
  const bool Landscape = Get<TIWRadioButton>(*this, "LandscapeRB")->Checked();
  Find(*this, "PortraitImg")->Visible = !Landscape;
  Find(*this, "LandscapeImg")->Visible = Landscape;
  // The other orientation turns the sheet: width and height change places.
  if (Landscape != FSidesLandscape) {
    auto* W = Get<TIWEdit>(*this, "WidthE");
    auto* H = Get<TIWEdit>(*this, "HeightE");
    std::swap(W->Text, H->Text);
    FSidesLandscape = Landscape;
  }
}

void TrepPreviewForm::PageSettingsOK() {
  if (Preparing() || !FReport || FPreview->PageCount() == 0) return;
  TrepReportPage* Page = ShownPages()->GetPage(FPreview->PageNo() - 1);
  if (Page == nullptr) return;
  TrepPageSettings S(Page, FUnits);
  double W = 0, H = 0, L = 0, T = 0, R = 0, B = 0;
  struct TEntry {
    const char* Edit;
    double* Value;
  } Entries[] = {{"WidthE", &W}, {"HeightE", &H}, {"MarginLeftE", &L}, {"MarginTopE", &T}, {"MarginRightE", &R}, {"MarginBottomE", &B}};
  for (const TEntry& E : Entries) {
    if (!ReadNumber(Get<TIWEdit>(*this, E.Edit)->Text, *E.Value) || *E.Value < 0 ||
        (*E.Value > (std::string(E.Edit) == "WidthE" || std::string(E.Edit) == "HeightE" ? 10000 : 1000))) {
      Application().ShowMessage(Res("vwBadSize", {Get<TIWEdit>(*this, E.Edit)->Text}));
      return;
    }
  }
  if (S.FromUnits(W) < 10 || S.FromUnits(H) < 10) {
    Application().ShowMessage(Res("vwPaperTooSmall"));
    return;
  }
  const auto Papers = TrepPageSettings::PaperNames();
  const int Index = Get<TIWComboBox>(*this, "SizeCB")->ItemIndex;
  S.OrientationChosen(Get<TIWRadioButton>(*this, "LandscapeRB")->Checked() ? poLandscape : poPortrait);
  const int Paper = Index >= 0 && Index < static_cast<int>(Papers.size()) ? Papers[static_cast<std::size_t>(Index)].second : 256;
  const double WMM = S.FromUnits(W), HMM = S.FromUnits(H);
  // A listed paper keeps its sides as the table gives them; sides typed that differ from them
  // make the paper the user's own size.
  if (Paper != repPaperCustom) S.PaperChosen(Paper);
  if (Paper == repPaperCustom || std::abs(WMM - S.PaperWidth) >= 0.5 || std::abs(HMM - S.PaperHeight) >= 0.5)
    S.SizeEdited(WMM, HMM);
  S.LeftMargin = S.FromUnits(L);
  S.TopMargin = S.FromUnits(T);
  S.RightMargin = S.FromUnits(R);
  S.BottomMargin = S.FromUnits(B);
  S.ApplyToAll = Get<TIWRadioButton>(*this, "ApplyToAllRB")->Checked();
  Find(*this, "PageSettingsPanel")->Visible = false;
  // Pages opened from a file have no template to prepare again from: all of them take the
  // settings in place, as the current page alone would.
  bool FromTemplate = false;
  for (TrepComponent* C : ShownReport()->AllObjects())
    if (dynamic_cast<TrepReportPage*>(C) != nullptr) FromTemplate = true;
  if (!S.NeedRebuild() || !FromTemplate) {
    S.Apply(Page);
    FPreview->ApplyPageSettings(Page, S.NeedRebuild());
    ForgetPictures();
    UpdateView();
    return;
  }
  // The pictures held are of the pages before: the same numbers at the same zoom are other
  // pages once prepared again.
  ForgetPictures();
  // The template is the user's own from now on: it is no longer made again from where it came.
  FRemake = nullptr;
  FRemakeBytes = 0;
  if (FPreview->CurrentTab() > 0) {
    // A detail tab: its own report's pages (a detail page's tab: that page) take the settings,
    // and the tab alone is prepared again.
    const TrepPreviewTabItem& Tab = FPreview->Tab(FPreview->CurrentTab());
    TrepReport* R = ShownReport();
    if (auto* DP = Tab.DetailPage.empty() ? nullptr : dynamic_cast<TrepReportPage*>(R->FindObject(Tab.DetailPage)))
      S.Apply(DP);
    else
      for (TrepComponent* C : std::vector<TrepComponent*>(R->AllObjects()))
        if (auto* RP = dynamic_cast<TrepReportPage*>(C)) S.Apply(RP);
    StartTabRefresh();
    UpdateView();
    return;
  }
  // Every page of the report takes the settings and the report is prepared again, off the
  // request.
  for (TrepComponent* C : std::vector<TrepComponent*>(FReport->AllObjects()))
    if (auto* RP = dynamic_cast<TrepReportPage*>(C)) S.Apply(RP);
  StartPreparing(Res("vwReport"));
  UpdateView();
}

void TrepPreviewForm::StartTabRefresh() {
  TrepReport* R = ShownReport();
  FClickJob = true;
  FRunningCount = 0;
  // The preview stays attached: it prepares its tab itself, and nothing on the request reads it
  // until the job has ended.
  ReportProgressToWorker(R);
  StartJob([P = FPreview.get(), Host = &FModalHost](TIWWorker& W) {
    W.SetProgress("", 0);
    TControlFormsScope Forms(*Host);
    P->RefreshReport();
    W.SafePoint();
  });
  LMessage->Caption = Res("vwPreparing", {Res("vwReport")});
  ProgressTimer->Enabled = true;
}

// ---- print ----

void TrepPreviewForm::PrintOK() {
  if (Preparing() || !FReport || FPreview->PageCount() == 0) return;
  TrepPrintOptions O;
  O.Assign(ShownReport()->PrintOptions);
  const std::string Numbers = rt::Trim(Get<TIWEdit>(*this, "PageNumbersE")->Text);
  if (Get<TIWRadioButton>(*this, "CurPageRB")->Checked()) {
    O.PageNumbers = std::to_string(FPreview->PageNo());
  } else if (Get<TIWRadioButton>(*this, "PageNumbersRB")->Checked()) {
    if (Numbers.empty() || !PageNumbersText(Numbers)) {
      Application().ShowMessage(Res("vwBadRange", {Numbers, ResourceString(9)}));
      return;
    }
    O.PageNumbers = Numbers;
  } else {
    O.PageNumbers.clear();
  }
  const std::string CopiesText = rt::Trim(Get<TIWEdit>(*this, "CopiesE")->Text);
  int Copies = 1;
  if (!CopiesText.empty() &&
      (!rt::TryStrToInt(CopiesText, Copies) || Copies < 1 || Copies > TrepPrintDialog::MaxCopies)) {
    Application().ShowMessage(Res("vwBadCopies", {CopiesText, std::to_string(TrepPrintDialog::MaxCopies)}));
    return;
  }
  O.Copies = Copies;
  O.Collate = Get<TIWCheckBox>(*this, "CollateCB")->Checked;
  O.PrintPages = static_cast<TrepPrintPages>(std::clamp(Get<TIWComboBox>(*this, "PrintPagesCB")->ItemIndex, 0, 2));
  O.Reverse = Get<TIWComboBox>(*this, "OrderCB")->ItemIndex == 1;
  O.PrintMode = static_cast<TrepPrintMode>(std::clamp(Get<TIWComboBox>(*this, "PrintModeCB")->ItemIndex, 0, 3));
  O.PrintOnSheet = 0;
  if (O.PrintMode != pmDefault) {
    const std::vector<std::pair<std::string, int>> Sheets = PrintSheetPapers();
    const int Sheet = Get<TIWComboBox>(*this, "PagPageSizeCB")->ItemIndex - 1;
    O.PrintOnSheet = Sheet >= 0 && Sheet < static_cast<int>(Sheets.size()) ? Sheets[static_cast<std::size_t>(Sheet)].second
                                                                           : PreferredSheet;
  }
  std::vector<int> CopyNumbers;
  const std::vector<int> Order = repPrintSequence(FPreview->PageCount(), O, &CopyNumbers);
  if (Order.empty()) {
    Application().ShowMessage(Res("vwNoPageInRange"));
    return;
  }
  ShownReport()->PrintOptions.Assign(O);
  ShownReport()->PrintOptions.Copies = O.Copies;
  Find(*this, "PrintPanel")->Visible = false;
  // The document goes to a new window, where the browser prints it. A print has options of its
  // own: what the last export asked for (passwords, PDF/A) is no business of the printed copy.
  FPrint = std::make_unique<TrepPDFExport>();
  FPrint->Compressed = true;
  FPrint->SetEmbeddedFonts(false);
  FPrint->Producer = FExport->Producer;
  FPrint->ShowDialog = false;
  // On paper as on the screen: the page's colour and its back picture.
  FPrint->Background = true;
  FPrint->PageOrder = Order;
  // Each collated copy names itself ([COPYNAME#]).
  FPrint->PageCopies = std::move(CopyNumbers);
  if (O.PrintMode != pmDefault) {
    // The sheets come from the print job's own placement of the pages, on the worker: the pages
    // it reads are the worker's while it runs.
    FPrintSheets = O;
  } else {
    FPrintSheets.reset();
  }
  FExportOpens = true;
  RunExport(Res("vwPrinting"), *FPrint);
}

void TrepPreviewForm::PrintModeChanged() {
  auto* Sheet = Get<TIWComboBox>(*this, "PagPageSizeCB");
  const bool Default = Get<TIWComboBox>(*this, "PrintModeCB")->ItemIndex <= 0;
  Sheet->Enabled = !Default;
  if (Default) {
    Sheet->ItemIndex = 0;
    return;
  }
  if (Sheet->ItemIndex > 0) return;
  const std::vector<std::pair<std::string, int>> Sheets = PrintSheetPapers();
  for (std::size_t I = 0; I < Sheets.size(); ++I)
    if (Sheets[I].second == PreferredSheet) Sheet->ItemIndex = static_cast<int>(I) + 1;
}

// ---- export ----

void TrepPreviewForm::StartExport() {
  FPrintSheets.reset();
  FExport->PageOrder.clear();
  FExport->CurPage = false;
  FExport->ShowDialog = true;
  FExport->Report = ShownReport();
  // The filter's options window is the browser's panel: the export waits on the worker until
  // the browser answers.
  FExport->OnShowModal = [this](TrepBaseDialogExportFilter&) {
    const std::optional<std::string> A = FWorker.Ask(ExportQuestion);
    const bool OK = A && *A == "ok";
    FExportRefused = !OK;
    return OK ? TrepBaseDialogExportFilter::mrOk : TrepBaseDialogExportFilter::mrCancel;
  };
  FExportOpens = false;
  RunExport(Res("vwExporting"), *FExport);
}

void TrepPreviewForm::RunExport(const std::string& What, TrepPDFExport& Filter) {
  FActiveExport = &Filter;
  FExportFile = TIWAppCache::NewTempFileName();
  Filter.SetFileName(FExportFile);
  Filter.OverwritePrompt = false;
  // The pages exported are counted in the progress window, with its bar.
  Filter.ShowProgress = true;
  Filter.OpenAfterExport = FExportOpens;
  Filter.UseFileCache = false;
  // The tab shown is what prints and exports: a detail tab's own pages, with its report.
  TrepCustomPreviewPages* Pages = ShownPages();
  Pages->CurPreviewPage = FPreview->PageNo();
  TrepReport* R = ShownReport();
  FProgressTotal = Filter.PageOrder.empty() ? Pages->Count() : static_cast<int>(Filter.PageOrder.size());
  ReportProgressToWorker(R);
  TrepPDFExport* F = &Filter;
  const std::optional<TrepPrintOptions> Sheets = FPrintSheets;
  FExporting = true;
  FExportRefused = false;
  FExportPagesStarted = 0;
  FExportPageAt = 0;
  StartJob([this, Pages, R, F, Sheets](TIWWorker&) {
    if (Sheets) {
      F->Sheets = repPrintSheets(*Pages, *Sheets, 0, 0, MaxPrintSheets);
      // Each page the sheets show is written once; the sheets draw it as often as they place it.
      std::vector<int> Pages;
      for (const TrepPrintSheet& S : F->Sheets)
        for (const TrepPrintPlacement& P : S.Pages) Pages.push_back(P.Page);
      std::sort(Pages.begin(), Pages.end());
      Pages.erase(std::unique(Pages.begin(), Pages.end()), Pages.end());
      if (Pages.empty()) throw rt::Exception("The print places no page on a sheet.");
      F->PageOrder = Pages;
    }
    if (!Pages->Export(F) && !FExportRefused)
      throw rt::Exception(R->Errors().Count() > 0 ? R->Errors().Strings(R->Errors().Count() - 1)
                                                  : std::string("the export did not complete"));
  });
  LMessage->Caption = What;
  ProgressTimer->Enabled = true;
}

void TrepPreviewForm::FinishExport() {
  FExporting = false;
  if (FReport) EndProgressToWorker(ShownReport());
  FExport->OnShowModal = nullptr;
  FExport->PageOrder.clear();
  const bool Opens = FActiveExport != nullptr && FActiveExport->OpenAfterExport;
  FActiveExport = nullptr;
  FPrint.reset();
  Find(*this, "ExportPanel")->Visible = false;
  std::ifstream In(FExportFile, std::ios::binary);
  std::ostringstream Bytes;
  if (In) Bytes << In.rdbuf();
  In.close();
  std::remove(FExportFile.c_str());
  // Refused for memory, the export alone ends: the report stays open where it was. A refusal
  // that ended it while its options were read or applied left the job no error of its own.
  std::string Error = FWorker.Error();
  const std::string Refusal = FMemory->Refusal();
  // Which limit refused it comes with the refusal (the account's kind), never read from its words.
  const auto Kind = TMemoryStop(FMemory->RefusalKind());
  std::string Said;
  if (ForgiveWorkRefusal()) {
    Error = StopReason(Refusal.empty() ? Error : Refusal);
    // Words for the PDF of the report already read, not for opening one: what would help.
    Said = ExportRefusalWords(Kind, FExportPagesStarted, FExportPageAt);
    // What the exporter wrote after a refusal it went past lacks what was refused: never sent.
    Bytes.str({});
  }
  if (Bytes.str().empty()) {
    // A page its file no longer gives is said as such, the report made again or closed.
    if (PagesLost()) return;
    // A cancelled options window writes nothing and says nothing.
    if (!Said.empty()) Application().ShowMessage(Said);
    else if (!Error.empty()) Application().ShowMessage(Res("vwPdfFailed", {Error}));
    return;
  }
  const std::string Name = DownloadFileName(FDocumentName, ".pdf");
  if (Opens) {
    const std::string URL = TIWAppCache::AddBytes(&Application(), Bytes.str(), TIWMimeTypes::mtPDF,
                                                  ContentDisposition(false, Name));
    AddToInitProc("NewWindow(" + JsString(URL) + ", '_blank', 'noopener');");
  } else {
    Application().SendStream(Bytes.str(), true, TIWMimeTypes::mtPDF, Name);
  }
}

void TrepPreviewForm::ReadExportPanel(TrepPDFExportDialog& D) {
  D.Localise();
  for (const TExportOption& O : ExportOptions) {
    if (O.Check) {
      // Enabled too: a box the options' init disabled stays so when the standard changes.
      const auto* Box = Get<TIWCheckBox>(*this, O.Name);
      (D.*O.Check) = {Box->Checked, Box->Enabled};
    } else if (O.Edit) {
      D.*O.Edit = Get<TIWEdit>(*this, O.Name)->Text;
    } else {
      (D.*O.Combo).Select(Get<TIWComboBox>(*this, O.Name)->Text());
    }
  }
}

void TrepPreviewForm::WriteExportPanel(const TrepPDFExportDialog& D) {
  for (const TExportOption& O : ExportOptions) {
    if (O.Check) {
      auto* Box = Get<TIWCheckBox>(*this, O.Name);
      Box->Checked = (D.*O.Check).Checked;
      Box->Enabled = (D.*O.Check).Enabled;
    } else if (O.Edit) {
      Get<TIWEdit>(*this, O.Name)->Text = D.*O.Edit;
    } else {
      auto* Box = Get<TIWComboBox>(*this, O.Name);
      Box->Items = (D.*O.Combo).Items;
      Box->ItemIndex = (D.*O.Combo).ItemIndex;
      Box->Enabled = (D.*O.Combo).Enabled;
    }
  }
  Find(*this, "SecGB")->Visible = D.SecGBVisible;
  Find(*this, "PermGB")->Visible = D.PermGBVisible;
  Find(*this, "SecurityNoteL")->Visible = !D.SecGBVisible && !D.PermGBVisible;
}

void TrepPreviewForm::CancelWaitingExport() {
  Find(*this, "ExportPanel")->Visible = false;
  Answer("cancel");
  // The export ends with nothing written: its end comes with this reply, so the toolbar is
  // usable again where the panel gives the focus back.
  AwaitQuickJob();
}

void TrepPreviewForm::ExportAnswer(bool OK) {
  ProgressTimer->Enabled = Preparing();
  if (FWorker.Question() != ExportQuestion) {
    Find(*this, "ExportPanel")->Visible = false;
    return;
  }
  if (!OK) {
    CancelWaitingExport();
    return;
  }
  TrepPDFExportDialog D;
  ReadExportPanel(D);
  const std::string Numbers = rt::Trim(Get<TIWEdit>(*this, "ExportPageNumbersE")->Text);
  const bool Cur = Get<TIWRadioButton>(*this, "ExportCurPageRB")->Checked();
  const bool Range = Get<TIWRadioButton>(*this, "ExportPageNumbersRB")->Checked();
  if (Range && (Numbers.empty() || !PageNumbersText(Numbers))) {
    Application().ShowMessage(Res("vwBadRange", {Numbers, ResourceString(9)}));
    return;
  }
  if (Range) {
    // Read as ranges and cut where the export cuts them: a long text of repeated ranges costs
    // no more than the cap.
    bool Named = false;
    try {
      const int Count = FPreview->PageCount();
      Named = !ParsePageSpans(Numbers, Count, std::max(Count, repMaxPageRangePages)).empty();
    } catch (const rt::EConvertError&) {
      Application().ShowMessage("'" + Numbers + "' is no page range. " + ResourceString(9));
      return;
    }
    if (!Named) {
      Application().ShowMessage("The page range names no page of this report.");
      return;
    }
  }
  int Quality = 0;
  if (!rt::TryStrToInt(rt::Trim(D.QualityEdit), Quality) || Quality < 1 || Quality > 100) {
    Application().ShowMessage(Res("vwBadQuality", {D.QualityEdit}));
    return;
  }
  const bool Open = Get<TIWCheckBox>(*this, "OpenCB")->Checked;
  std::string Failure;
  bool Refused = false;
  // The filter belongs to the waiting export: its options are written on the worker's thread.
  FWorker.RunAtSafePoint(
      [&] {
        try {
          D.ApplyToFilter(*FExport);
          FExport->PageNumbers = Range ? Numbers : std::string();
          FExport->CurPage = Cur;
          FExport->OpenAfterExport = Open;
        } catch (const rt::EMemoryLimit&) {
          Refused = true;
        } catch (const std::exception& e) {
          Failure = e.what();
        }
      },
      std::chrono::milliseconds(SafePointWaitMs));
  if (Refused) {
    // No memory to take the options: the export ends as refused, the report stays where it was.
    CancelWaitingExport();
    return;
  }
  if (!Failure.empty()) {
    Application().ShowMessage(Failure);
    return;
  }
  Find(*this, "ExportPanel")->Visible = false;
  Answer("ok");
  // The export goes on: the page's next poll comes at once and waits for its end.
  ProgressTimer->Interval = HeldPollMs;
}

// ---- preferences ----

void TrepPreviewForm::LoadPreferences() {
  std::string V;
  for (const std::string& F : Application().Request().CookieFields()) {
    const std::string Prefix = std::string(PrefsCookie) + "=";
    if (F.rfind(Prefix, 0) == 0) V = F.substr(Prefix.size());
  }
  if (V.empty() || V.size() > MaxPrefsCookieBytes) return;
  // Items joined by '_': zoom mode, zoom in percent, units, outline shown, zoom kept.
  std::vector<std::string> Items;
  std::string Cur;
  for (char C : V) {
    if (C == '_') {
      Items.push_back(Cur);
      Cur.clear();
    } else {
      Cur += C;
    }
  }
  Items.push_back(Cur);
  if (Items.size() != 5) return;
  int Mode = 0, Zoom = 100, Units = 0, Outline = 0, Keep = 0;
  if (!rt::TryStrToInt(Items[0], Mode) || !rt::TryStrToInt(Items[1], Zoom) || !rt::TryStrToInt(Items[2], Units) ||
      !rt::TryStrToInt(Items[3], Outline) || !rt::TryStrToInt(Items[4], Keep))
    return;
  FUnits = Units == 1 ? duInches : duCM;
  Get<TIWComboBox>(*this, "UnitsCB")->ItemIndex = Units == 1 ? 1 : 0;
  Get<TIWCheckBox>(*this, "PrefOutlineCB")->Checked = Outline == 1;
  Get<TIWCheckBox>(*this, "PrefZoomCB")->Checked = Keep == 1;
  OutlineTree->Visible = Outline == 1;
  if (Keep == 1) {
    if (Mode == zmPageWidth || Mode == zmWholePage) FPreview->SetZoomMode(static_cast<TrepZoomMode>(Mode));
    else if (Zoom >= MinZoomPercent && Zoom <= MaxZoomPercent) FPreview->SetZoom(Zoom / 100.0);
    FKeepZoom = true;
  }
}

void TrepPreviewForm::SavePreferences() {
  const int Units = Get<TIWComboBox>(*this, "UnitsCB")->ItemIndex == 1 ? 1 : 0;
  FUnits = Units == 1 ? duInches : duCM;
  const bool Outline = Get<TIWCheckBox>(*this, "PrefOutlineCB")->Checked;
  FKeepZoom = Get<TIWCheckBox>(*this, "PrefZoomCB")->Checked;
  OutlineTree->Visible = Outline;
  // The outline and the thumbnails share one place.
  if (Outline) Thumbnails->Visible = false;
  const std::string V = std::to_string(static_cast<int>(FPreview->ZoomMode())) + "_" +
                        std::to_string(static_cast<int>(std::lround(FPreview->Zoom() * 100))) + "_" +
                        std::to_string(Units) + "_" + (Outline ? "1" : "0") + "_" + (FKeepZoom ? "1" : "0");
  Application().Response().Cookies.AddCookie(PrefsCookie, V, "/",
                                             std::chrono::system_clock::now() + std::chrono::hours(24 * 400), false,
                                             false, ssoNone);
  Find(*this, "PrefsPanel")->Visible = false;
  FPreview->UpdatePages();
  UpdateView();
}

}  // namespace webapp
