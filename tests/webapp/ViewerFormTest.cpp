// The report viewer through its handlers: opening the sizing report and files, saving, damaged
// files, zoom modes, the cap on drawn pages, preparation off the request with Cancel, hyperlinks,
// page settings, print and export through the filter's options window.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/gfx/Picture.h"
#include "platform/web/Cache.h"
#include "report/engine/repClass.h"
#include "report/engine/repDrawText.h"
#include "report/engine/repInPlaceCopyPaste.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repRes.h"
#include "report/engine/repStartup.h"
#include "report/engine/repUtils.h"
#include "report/engine/repZLib.h"
#include "report/pdf/repExportPDF.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/pdf/PDFTools.h"
#include "webapp/ServerController.h"
#include "webapp/viewer/ViewerForm.h"

using namespace web;
using namespace std::chrono_literals;

namespace {

// A template of Rows short rows (about fifty to a page), each "Row n", and a script line run first.
std::string ShortRowsTemplate(int Rows, const std::string& Script = "begin&#13;&#10;end.") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Short\" ScriptLanguage=\"PascalScript\" "
         "ScriptText.Text=\"" + Script + "\"><TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" "
         "PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
         "<TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"20\" RowCount=\"" +
         std::to_string(Rows) +
         "\"><TrepMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Row [Line#]\"/>"
         "</TrepMasterData></TrepReportPage></TrepReport>";
}

// A template of Rows rows, two to a page, a link in the page header and a word on page 3.
std::string RowsTemplate(int Rows) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Rows\" ScriptLanguage=\"PascalScript\">"
         "<TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
         "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepPageHeader Name=\"PageHeader1\" Left=\"0\" "
         "Top=\"0\" Width=\"700\" Height=\"40\"><TrepMemoView Name=\"Link\" Left=\"400\" Top=\"0\" Width=\"200\" "
         "Height=\"20\" Text=\"Visit the maker\" Hyperlink.Kind=\"hkURL\" Hyperlink.Value=\"https://example.com/valves\"/>"
         "</TrepPageHeader><TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"100\" Width=\"700\" Height=\"480\" "
         "RowCount=\"" +
         std::to_string(Rows) +
         "\"><TrepMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Row [Line#] "
         "[IIF(&lt;Line#&gt; = 5, 'Zebrafish', '')]\"/></TrepMasterData></TrepReportPage></TrepReport>";
}

// Rows no test waits for: a billion pages, hours of work, so a report of them ends only through
// its Cancel (which Wait then shows).
constexpr int EndlessRows = 2000000000;

// One page: a title with a hint it does not show, a link with a hint, a row that opens a
// detail page in a tab of its own, and that detail page.
std::string HintTemplate() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Hints\" ScriptLanguage=\"PascalScript\">"
         "<TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
         "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepPageHeader Name=\"PageHeader1\" Left=\"0\" "
         "Top=\"0\" Width=\"700\" Height=\"40\"><TrepMemoView Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"300\" "
         "Height=\"20\" Text=\"Hints\" Hint=\"Not shown\"/><TrepMemoView Name=\"Link\" Left=\"400\" Top=\"0\" "
         "Width=\"200\" Height=\"20\" Text=\"Visit the maker\" Hint=\"Maker &lt;site&gt;|Opens the maker's site\" "
         "ShowHint=\"True\" Hyperlink.Kind=\"hkURL\" Hyperlink.Value=\"https://example.com/valves\"/>"
         "</TrepPageHeader><TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"100\" Width=\"700\" Height=\"30\" "
         "RowCount=\"1\"><TrepMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" "
         "Text=\"Details\" Hyperlink.Kind=\"hkDetailPage\" Hyperlink.Value=\"Detail\" Hyperlink.DetailPage=\"Page2\"/>"
         "</TrepMasterData></TrepReportPage><TrepReportPage Name=\"Page2\" Visible=\"False\" PaperWidth=\"210\" "
         "PaperHeight=\"297\" PaperSize=\"9\"><TrepMasterData Name=\"MasterData2\" Left=\"0\" Top=\"0\" Width=\"700\" "
         "Height=\"30\" RowCount=\"1\"><TrepMemoView Name=\"DetailRow\" Left=\"0\" Top=\"0\" Width=\"300\" "
         "Height=\"20\" Text=\"The details\"/></TrepMasterData></TrepReportPage></TrepReport>";
}

// Pixels of a page at zoom Z: the 10 mm margin, then the object's own place.
int At(double Z, double Px) { return static_cast<int>(std::lround(Px * Z)) + static_cast<int>(std::lround(10 * 3.77953 * Z)); }

class Viewer : public ::testing::Test {
protected:
  void SetUp() override {
    enginesetup::StartReportRoad();
    webapp::ViewerInitialization();
    app = std::make_unique<TIWApplication>();
    TIWServerController controller;
    controller.OnNewSession(*app);
    app->BeginRequest(TIWRequest{}, 1300);
    scope = std::make_unique<TCurrentApplicationScope>(app.get());
    v = static_cast<webapp::TrepPreviewForm*>(webapp::CreateViewerForm(*app));
    v->Show();
    webapp::SetAuthorMode(true);
  }
  void TearDown() override {
    webapp::SetAuthorMode(false);
    scope.reset();
    app.reset();
  }
  // Polls as the page's timer does until the work has ended.
  void Settle(std::chrono::milliseconds Limit = 120s) {
    const auto Until = std::chrono::steady_clock::now() + Limit;
    while (v->Preparing() && std::chrono::steady_clock::now() < Until) {
      std::this_thread::sleep_for(5ms);
      if (!v->Worker().Question().empty()) return;
    }
    v->ProgressTimerTick();
  }
  void OpenRows(int Rows) {
    ASSERT_TRUE(v->OpenFile("rows.xml", RowsTemplate(Rows)));
    Settle();
    v->UpdateView();
    app->TakeMessages();
  }
  // The bytes behind an address of the temporary files.
  static std::string Fetch(const std::string& Url) {
    auto E = TIWAppCache::Take(Url.substr(std::string(TIWAppCache::UrlPrefix).size()));
    return E ? E->Bytes : std::string();
  }
  static int PdfPages(const std::string& Pdf) {
    int N = 0;
    for (std::size_t P = Pdf.find("/Type /Page"); P != std::string::npos; P = Pdf.find("/Type /Page", P + 1))
      if (Pdf.compare(P, 12, "/Type /Pages") != 0) ++N;
    return N;
  }
  std::unique_ptr<TIWApplication> app;
  std::unique_ptr<TCurrentApplicationScope> scope;
  webapp::TrepPreviewForm* v = nullptr;
};

}  // namespace

TEST(ViewerDownload, TheFileNameIsTheDocumentsWithinTheCapWithAnExtensionAlways) {
  struct {
    std::string Document, Extension, Name;
  } const Cases[] = {
      {"pumps.rp3", ".pdf", "pumps.pdf"},
      {"pumps.rp3", ".rp3", "pumps.rp3"},
      {"", ".pdf", "report.pdf"},
      {"....rp3", ".pdf", "report.pdf"},
      {".rp3", ".pdf", "rp3.pdf"},
      {"inv\u202Eoice\u200F.rp3", ".pdf", "invoice.pdf"},
      {"a\"b\r\nc.rp3", ".pdf", "a_b_c.pdf"},
      {std::string(20000, 'x') + ".rp3", ".pdf", std::string(web::MaxFileNameChars, 'x') + ".pdf"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(webapp::DownloadFileName(C.Document, C.Extension), C.Name) << C.Document.substr(0, 40);
}

TEST_F(Viewer, TheSizingTemplatePreparesOffTheRequestAndShowsItsPages) {
  v->OpenSizingTemplate();
  Settle();
  ASSERT_GE(v->Preview().PageCount(), 1) << (app->TakeMessages().empty() ? "" : "message");
  v->UpdateView();
  ASSERT_FALSE(v->PagesShown().empty());
  EXPECT_EQ(v->PagesShown()[0], 0);
  EXPECT_EQ(v->PageImages[0]->PictureURL().rfind("/cache/", 0), 0u);
  EXPECT_EQ(v->StatusBar->Caption, "Page 1 of " + std::to_string(v->Preview().PageCount()));
}

TEST_F(Viewer, ASavedFileOpensAgainByteForByte) {
  OpenRows(10);
  const std::string First = v->SavedBytes();
  ASSERT_NE(First.find("<preparedreport"), std::string::npos);
  ASSERT_TRUE(v->OpenFile("rows.rp3", First));
  EXPECT_EQ(v->Preview().PageCount(), 5);
  EXPECT_EQ(v->SavedBytes(), First);
}

// Hundreds of sessions may each hold a report: between its requests a viewer keeps its pages as
// read (their pictures are kept apart), with no script bindings for a report that runs none.
TEST_F(Viewer, BetweenRequestsAnOpenedFileHoldsNoBuiltPagesAndNoScript) {
  OpenRows(10);
  const std::string Saved = v->SavedBytes();
  ASSERT_TRUE(v->OpenFile("rows.rp3", Saved));
  v->UpdateView();
  auto* Pages = dynamic_cast<TrepPreviewPages*>(v->Report()->PreviewPages());
  ASSERT_NE(Pages, nullptr);
  EXPECT_FALSE(v->Report()->ScriptBound());
  EXPECT_EQ(Pages->CachedPages(), 0);
  // Pages are built again for each picture: every page still draws as it did.
  const std::string Second = v->DrawPagePNG(1, 1.0);
  v->NextB->OnClick(v->NextB);
  v->UpdateView();
  EXPECT_EQ(Pages->CachedPages(), 0);
  EXPECT_EQ(v->DrawPagePNG(1, 1.0), Second);
  EXPECT_FALSE(v->Report()->ScriptBound());
  // A selection holds objects of its page: the page stays built while it lasts.
  const double Z = v->Preview().Zoom();
  v->PageClick(1, At(Z, 50), At(Z, 45), rt::ssShift);
  ASSERT_EQ(v->Preview().SelectionList().Count(), 1);
  v->UpdateView();
  EXPECT_GE(Pages->CachedPages(), 1);
  v->TakeInitProcs();
  v->FormKeyDown(67, rt::ssCtrl);
  const auto Init = v->TakeInitProcs();
  ASSERT_EQ(Init.size(), 1u);
  EXPECT_NE(Init[0].find("CopyText(\"Row 3"), std::string::npos) << Init[0];
  v->PageClick(1, 2, 2, 0);
  v->UpdateView();
  EXPECT_EQ(Pages->CachedPages(), 0);
  EXPECT_EQ(v->SavedBytes(), Saved);
}

// The save panel's types: the plain prepared-report file and the compressed one through its
// transport; each downloads and opens again into the same pages.
TEST_F(Viewer, EverySaveTypeDownloadsAFileThatOpensAgain) {
  OpenRows(10);
  const std::string Plain = v->SavedBytes();
  auto* Types = dynamic_cast<TIWComboBox*>(v->FindControl("SaveTypeCB"));
  ASSERT_NE(Types, nullptr);
  ASSERT_EQ(Types->Items.size(), 2u);
  EXPECT_EQ(Types->Items[0], "Prepared Report");
  EXPECT_EQ(Types->Items[1], "Compressed prepared report (*.rp3)");
  for (int Type = 0; Type < 2; ++Type) {
    SCOPED_TRACE(Types->Items[static_cast<std::size_t>(Type)]);
    OpenRows(10);
    v->SaveB->OnClick(v->SaveB);
    ASSERT_TRUE(v->FindControl("SavePanel")->Visible);
    Types->ItemIndex = Type;
    v->SaveOK();
    EXPECT_FALSE(v->FindControl("SavePanel")->Visible);
    const std::string Download = app->TakeDownload();
    ASSERT_FALSE(Download.empty());
    const std::string Bytes = Fetch(Download);
    ASSERT_GT(Bytes.size(), 2u);
    // zlib's header: deflate with a 32 KiB window.
    EXPECT_EQ(Type == 1, Bytes[0] == 0x78) << "compressed only through the compressed transport";
    EXPECT_FALSE(v->Report()->ReportOptions.Compressed) << "the report's own setting stays";
    ASSERT_TRUE(v->OpenFile("saved.rp3", Bytes));
    EXPECT_EQ(v->Preview().PageCount(), 5);
    EXPECT_EQ(v->SavedBytes(), Plain);
  }
}

TEST_F(Viewer, DamagedOrForeignFilesGiveOneMessageAndAnEmptyViewer) {
  OpenRows(4);
  const std::string Good = v->SavedBytes();
  std::string Deep = "<?xml version=\"1.0\"?><preparedreport>";
  for (int I = 0; I < 5000; ++I) Deep += "<a>";
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Author;
  } Cases[] = {
      {"cut in half", Good.substr(0, Good.size() / 2), false},
      {"not XML", "PK\x03\x04 this is a zip", false},
      {"empty", "", false},
      {"nested deeper than the reader allows", Deep, false},
      {"a template without author mode", RowsTemplate(3), false},
      {"compressed and damaged", std::string("\x78\x9c\x01\x02 not deflate data at all", 28), false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    OpenRows(4);
    webapp::SetAuthorMode(C.Author);
    EXPECT_FALSE(v->OpenFile("upload.rp3", C.Bytes));
    webapp::SetAuthorMode(true);
    const auto Messages = app->TakeMessages();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].rfind("The file upload.rp3 cannot be opened: ", 0), 0u) << Messages[0];
    EXPECT_EQ(v->Preview().PageCount(), 0);
    EXPECT_EQ(v->Report(), nullptr);
    v->UpdateView();
    EXPECT_TRUE(v->PagesShown().empty());
  }
}

TEST_F(Viewer, ZoomModesSizeThePagesByTheWorkspace) {
  OpenRows(6);
  v->UpdateView();
  const int W = v->WorkspaceWidth(), H = v->WorkspaceHeight();
  const gfx::TPoint Size = v->Report()->PreviewPages()->GetPageSize(0);
  v->ZoomCB->ItemIndex = 6;  // page width
  v->ZoomCBClick();
  EXPECT_DOUBLE_EQ(v->Preview().Zoom(), static_cast<double>(W - 17 - 26) / Size.X);
  v->ZoomCB->ItemIndex = 7;  // whole page: the smaller factor, with the scroll bar (three pages)
  v->ZoomCBClick();
  EXPECT_DOUBLE_EQ(v->Preview().Zoom(), std::min(static_cast<double>(W - 17 - 26) / Size.X, static_cast<double>(H - 26) / Size.Y));
  v->ZoomE->Text = "150 %";
  v->ZoomEClick();
  EXPECT_DOUBLE_EQ(v->Preview().Zoom(), 1.5);
  EXPECT_EQ(v->PageImages[0]->Width, static_cast<int>(std::lround(1.5 * Size.X)));
  for (const char* Bad : {"abc", "5", "5000", "nan"}) {
    v->ZoomE->Text = Bad;
    v->ZoomEClick();
    EXPECT_EQ(app->TakeMessages().size(), 1u) << Bad;
    EXPECT_DOUBLE_EQ(v->Preview().Zoom(), 1.5) << Bad;
  }
  v->PageE->Text = "9";
  v->PageEClick();
  EXPECT_EQ(app->TakeMessages().size(), 1u) << "a page number past the last is reported";
  v->PageE->Text = "2";
  v->PageEClick();
  EXPECT_EQ(v->Preview().PageNo(), 2);
}

TEST_F(Viewer, OnlyPagesInViewAreDrawnAndTheHeldPicturesAreCapped) {
  OpenRows(80);
  ASSERT_EQ(v->Preview().PageCount(), 40);
  v->UpdateView();
  EXPECT_LE(static_cast<int>(v->PagesShown().size()), webapp::MaxPagesInReply);
  for (int I = 0; I < 30; ++I) {
    v->NextB->OnClick(v->NextB);
    EXPECT_LE(v->RenderedPagesHeld(), webapp::MaxRenderedPages);
  }
  EXPECT_EQ(v->Preview().PageNo(), 31);
  const auto& Shown = v->PagesShown();
  EXPECT_NE(std::find(Shown.begin(), Shown.end(), 30), Shown.end());
  v->FormKeyDown(35, 0);  // End
  EXPECT_EQ(v->Preview().PageNo(), 40);
}

// Pages are drawn one after another in the same pixels: a page's picture must not depend on the
// page, the size or the zoom drawn before it.
TEST_F(Viewer, APageDrawsTheSameWhateverWasDrawnBefore) {
  OpenRows(10);
  const std::string First = v->DrawPagePNG(0, 1.0);
  gfx::TBitmap B;
  std::string Error;
  ASSERT_TRUE(gfx::DecodePNG(reinterpret_cast<const std::uint8_t*>(First.data()), First.size(), B, Error)) << Error;
  const gfx::TPoint Size = v->Report()->PreviewPages()->GetPageSize(0);
  EXPECT_EQ(B.Width(), Size.X);
  EXPECT_NE(std::count(B.Data().begin(), B.Data().end(), 0xFFFFFFFFu), static_cast<std::ptrdiff_t>(B.Data().size()))
      << "the rows are drawn";
  EXPECT_NE(v->DrawPagePNG(2, 1.0), First);
  for (const double Zoom : {2.0, 3.0, 0.5}) {
    SCOPED_TRACE(Zoom);
    EXPECT_FALSE(v->DrawPagePNG(1, Zoom).empty());
    EXPECT_EQ(v->DrawPagePNG(0, 1.0), First);
  }
}

TEST_F(Viewer, CancelStopsALongPreparationAndKeepsItsPages) {
  ASSERT_TRUE(v->OpenFile("long.xml", RowsTemplate(EndlessRows)));
  const auto Until = std::chrono::steady_clock::now() + 60s;
  while (v->Worker().ProgressCount() < 20 && std::chrono::steady_clock::now() < Until) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(v->Preparing());
  v->UpdateView();
  EXPECT_TRUE(v->ProgressPanel->Visible);
  EXPECT_EQ(v->LMessage->Caption.rfind("Preparing page ", 0), 0u) << v->LMessage->Caption;
  EXPECT_FALSE(v->PagesShown().empty()) << "a finished page shows while the report runs";
  // The run ends only through the Cancel: Wait returns because it stopped it.
  v->CancelBClick();
  v->Worker().Wait();
  v->ProgressTimerTick();
  EXPECT_FALSE(v->ProgressPanel->Visible);
  EXPECT_GT(v->Preview().PageCount(), 0);
}

// A detail report is a report of its own that the click prepares on the worker: its progress
// shows and Cancel stops it as it stops the viewer's own report.
TEST_F(Viewer, CancelStopsADetailReportALinkPrepares) {
  // A detail report is read where a report's script reads: the settings folder.
  std::filesystem::create_directories(repSettingsFolder());
  const auto Detail = std::filesystem::path(repSettingsFolder()) / ("detail" + std::to_string(::getpid()) + ".xml");
  {
    std::ofstream Out(Detail, std::ios::binary);
    Out << RowsTemplate(EndlessRows);
  }
  const std::string Template =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Main\" ScriptLanguage=\"PascalScript\">"
      "<TrepReportPage Name=\"Page1\" PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" "
      "BottomMargin=\"10\"><TrepPageHeader Name=\"PageHeader1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"40\">"
      "<TrepMemoView Name=\"Link\" Left=\"400\" Top=\"0\" Width=\"200\" Height=\"20\" Text=\"All rows\" "
      "Hyperlink.Kind=\"hkDetailReport\" Hyperlink.Value=\"rows\" Hyperlink.DetailReport=\"" +
      Detail.string() + "\" Hyperlink.TabCaption=\"Rows\"/></TrepPageHeader></TrepReportPage></TrepReport>";
  ASSERT_TRUE(v->OpenFile("main.xml", Template));
  Settle();
  v->UpdateView();
  app->TakeMessages();
  ASSERT_EQ(v->Preview().PageCount(), 1);
  const double Z = v->Preview().Zoom();
  v->PageClick(0, static_cast<int>((10 * 3.77953 + 450) * Z), static_cast<int>((10 * 3.77953 + 10) * Z), 0);
  ASSERT_TRUE(v->Preparing());
  const auto Until = std::chrono::steady_clock::now() + 60s;
  while (v->Worker().ProgressCount() < 20 && std::chrono::steady_clock::now() < Until) std::this_thread::sleep_for(5ms);
  EXPECT_GE(v->Worker().ProgressCount(), 20) << "the detail's pages are counted";
  // The detail ends only through the Cancel: Wait returns because it stopped it.
  v->CancelBClick();
  v->Worker().Wait();
  v->ProgressTimerTick();
  EXPECT_FALSE(v->Preparing());
  ASSERT_EQ(v->Preview().TabCount(), 2);
  EXPECT_GT(v->Preview().PageCount(), 0) << "the pages prepared before Cancel show in the tab";
  // Back on the request, the detail report prepares silently again.
  const TrepReport* Shown = v->Preview().Tab(1).Report;
  ASSERT_NE(Shown, nullptr);
  EXPECT_TRUE(Shown->EngineOptions.EnableThreadSafe);
  EXPECT_FALSE(Shown->OnProgress);

  // The same link in an uploaded prepared file, on a server not started for an author: the file
  // the link names would be a template of the user's choosing, and it is not opened.
  auto* MainTab = dynamic_cast<TIWButton*>(v->FindControl("Tab1"));
  ASSERT_NE(MainTab, nullptr);
  MainTab->OnClick(MainTab);
  const std::string Saved = v->SavedBytes();
  webapp::SetAuthorMode(false);
  ASSERT_TRUE(v->OpenFile("main.rp3", Saved));
  app->TakeMessages();
  {
    std::ofstream Out(Detail, std::ios::binary);
    Out << RowsTemplate(2);
  }
  v->PageClick(0, static_cast<int>((10 * 3.77953 + 450) * Z), static_cast<int>((10 * 3.77953 + 10) * Z), 0);
  Settle();
  std::filesystem::remove(Detail);
  const auto Messages = app->TakeMessages();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find("--author"), std::string::npos) << Messages[0];
  EXPECT_EQ(v->Preview().TabCount(), 1);
}

TEST_F(Viewer, AHyperlinkOpensItsAddressInANewBrowserWindow) {
  OpenRows(2);
  app->TakeInitProcs();
  const double Z = v->Preview().Zoom();
  // The link memo: 10 mm margin, then 400 pixels into the page header.
  const int X = static_cast<int>((10 * 3.77953 + 450) * Z), Y = static_cast<int>((10 * 3.77953 + 10) * Z);
  v->PageClick(0, X, Y, 0);
  const auto Init = app->TakeInitProcs();
  ASSERT_EQ(Init.size(), 1u);
  EXPECT_NE(Init[0].find("NewWindow(\"https://example.com/valves\""), std::string::npos) << Init[0];
}

// A detail page prepares on the worker, as a report does; its tab shows its own pages, never the
// pictures drawn for the same page numbers of the main report.
TEST_F(Viewer, ADetailPageIsPreparedOffTheRequestInATabOfItsOwn) {
  const std::string Template =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Detail\" ScriptLanguage=\"PascalScript\">"
      "<TrepReportPage Name=\"Page1\" PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" "
      "BottomMargin=\"10\"><TrepPageHeader Name=\"PageHeader1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"40\">"
      "<TrepMemoView Name=\"Link\" Left=\"400\" Top=\"0\" Width=\"200\" Height=\"20\" Text=\"More\" "
      "Hyperlink.Kind=\"hkDetailPage\" Hyperlink.Value=\"details\" Hyperlink.DetailPage=\"DetailPage\" "
      "Hyperlink.TabCaption=\"Details\"/></TrepPageHeader></TrepReportPage>"
      "<TrepReportPage Name=\"DetailPage\" Visible=\"False\" PaperSize=\"9\"><TrepPageHeader Name=\"DetailHeader\" "
      "Left=\"0\" Top=\"0\" Width=\"700\" Height=\"200\" Fill.BackColor=\"255\"><TrepMemoView Name=\"Inside\" "
      "Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Detail text\"/></TrepPageHeader></TrepReportPage>"
      "</TrepReport>";
  ASSERT_TRUE(v->OpenFile("detail.xml", Template));
  Settle();
  v->UpdateView();
  app->TakeMessages();
  ASSERT_EQ(v->Preview().PageCount(), 1);
  const std::string MainPicture = v->PageImages[0]->PictureURL();
  const double Z = v->Preview().Zoom();
  const auto Jobs = v->Worker().JobNumber();
  v->PageClick(0, static_cast<int>((10 * 3.77953 + 450) * Z), static_cast<int>((10 * 3.77953 + 10) * Z), 0);
  EXPECT_EQ(v->Worker().JobNumber(), Jobs + 1) << "the click's preparation is the worker's";
  Settle();
  v->UpdateView();
  EXPECT_TRUE(app->TakeMessages().empty());
  ASSERT_EQ(v->Preview().TabCount(), 2);
  EXPECT_EQ(v->Preview().CurrentTab(), 1);
  EXPECT_EQ(v->Preview().PageCount(), 1);
  EXPECT_TRUE(v->TabStrip->Visible);
  EXPECT_NE(v->PageImages[0]->PictureURL(), MainPicture) << "the detail's page has a picture of its own";
  // Back to the main report: its page again, not the detail's.
  auto* Tab1 = dynamic_cast<TIWButton*>(v->FindControl("Tab1"));
  ASSERT_NE(Tab1, nullptr);
  const std::string DetailPicture = v->PageImages[0]->PictureURL();
  Tab1->OnClick(Tab1);
  EXPECT_EQ(v->Preview().CurrentTab(), 0);
  EXPECT_NE(v->PageImages[0]->PictureURL(), DetailPicture);
}

// A report that inherits from a template with objects of the same names asks what to do: a
// panel of the viewer, while the job waits for the answer.
TEST_F(Viewer, TheInheritQuestionIsAPanelTheJobWaitsFor) {
  struct TBase {
    // A parent is read where a report's script reads: the settings folder.
    std::filesystem::path Path = (std::filesystem::create_directories(repSettingsFolder()),
                                  std::filesystem::path(repSettingsFolder()) /
                                      ("viewer-base-" + std::to_string(getpid()) + ".xml"));
    ~TBase() { std::filesystem::remove(Path); }
  } Base;
  std::ofstream(Base.Path, std::ios::binary) << RowsTemplate(2);
  auto Memos = [&] {
    int N = 0;
    for (TrepComponent* C : v->Report()->AllObjects()) N += dynamic_cast<TrepMemoView*>(C) != nullptr;
    return N;
  };
  struct Case {
    const char* Name;
    bool OK, Delete, Result;
    int Memos;  // the template's two and, renamed, the report's own two
  } Cases[] = {
      {"delete the duplicates", true, true, true, 2},
      {"rename the duplicates", true, false, true, 4},
      {"cancel: no inheriting", false, true, false, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    OpenRows(2);
    bool Result = !C.Result;
    v->StartJob([&](TIWWorker&) { Result = v->Report()->InheritFromTemplate(Base.Path.string()); });
    const auto Until = std::chrono::steady_clock::now() + 60s;
    while (v->Worker().Question().empty() && v->Preparing() && std::chrono::steady_clock::now() < Until)
      std::this_thread::sleep_for(5ms);
    ASSERT_EQ(v->Worker().Question(), "inherit");
    v->UpdateView();
    ASSERT_TRUE(v->FindControl("InheritPanel")->Visible);
    EXPECT_FALSE(v->ProgressPanel->Visible);
    EXPECT_EQ(dynamic_cast<TIWLabel*>(v->FindControl("MessageL"))->Caption,
              "Base and inherited reports have duplicate objects. What should we do?");
    EXPECT_TRUE(dynamic_cast<TIWRadioButton*>(v->FindControl("DeleteRB"))->Checked()) << "deleting is offered first";
    dynamic_cast<TIWRadioButton*>(v->FindControl(C.Delete ? "DeleteRB" : "RenameRB"))->SetChecked(true);
    v->InheritAnswer(C.OK);
    v->Worker().Wait();
    v->ProgressTimerTick();
    EXPECT_FALSE(v->FindControl("InheritPanel")->Visible);
    EXPECT_EQ(Result, C.Result);
    EXPECT_EQ(Memos(), C.Memos);
    app->TakeMessages();
  }
}

TEST_F(Viewer, FindMarksTheWordOnItsPageAndGoesBack) {
  OpenRows(10);
  v->edtFind->Text = "zebrafish";
  v->FindTextClick();
  Settle();
  EXPECT_EQ(v->Preview().Search().LastFoundPage, 2) << "row 5 is on page 3";
  EXPECT_TRUE(v->FoundMark->Visible);
  v->FindNextClick();
  Settle();
  const auto NotFound = app->TakeMessages();
  ASSERT_EQ(NotFound.size(), 1u) << "one hit only: " << (NotFound.empty() ? "" : NotFound[0] + " / " + NotFound.back());
  v->edtFind->Text = "Row";
  v->Preview().SetPageNo(2);
  v->FindTextClick();
  Settle();
  EXPECT_EQ(v->Preview().Search().LastFoundPage, 1);
  v->FindPriorClick();
  Settle();
  EXPECT_EQ(v->Preview().Search().LastFoundPage, 0);
}

TEST_F(Viewer, PageSettingsToA4LandscapePrepareTheReportAgain) {
  OpenRows(6);
  v->ShowPanel("PageSettingsPanel");
  auto* Size = dynamic_cast<TIWComboBox*>(v->FindControl("SizeCB"));
  ASSERT_NE(Size, nullptr);
  Size->SetText("A4 (210 x 297 mm)");
  ASSERT_GE(Size->ItemIndex, 0);
  dynamic_cast<TIWRadioButton*>(v->FindControl("LandscapeRB"))->SetChecked(true);
  dynamic_cast<TIWRadioButton*>(v->FindControl("ApplyToAllRB"))->SetChecked(true);
  dynamic_cast<TIWEdit*>(v->FindControl("WidthE"))->Text = "29.7";
  dynamic_cast<TIWEdit*>(v->FindControl("HeightE"))->Text = "21";
  v->PageSettingsOK();
  Settle();
  const gfx::TPoint Size0 = v->Report()->PreviewPages()->GetPageSize(0);
  EXPECT_GT(Size0.X, Size0.Y) << "landscape pages";
  EXPECT_EQ(Size0.X, static_cast<int>(std::lround(297 * 3.77953)));
}

// Pages opened from a file have no template to prepare again from: "Apply to all pages" changes
// the paper of every page in place, as the current page alone would be changed, and never
// leaves the viewer without pages.
TEST_F(Viewer, PageSettingsForAllPagesOfAFileChangeEachPageInPlace) {
  OpenRows(6);
  ASSERT_TRUE(v->OpenFile("rows.rp3", v->SavedBytes()));
  ASSERT_EQ(v->Preview().PageCount(), 3);
  v->Preview().SetPageNo(2);
  for (const char* Apply : {"ApplyToCurRB", "ApplyToAllRB"}) {
    SCOPED_TRACE(Apply);
    v->ShowPanel("PageSettingsPanel");
    ASSERT_TRUE(v->FindControl("PageSettingsPanel")->Visible);
    dynamic_cast<TIWComboBox*>(v->FindControl("SizeCB"))->SetText("A4 (210 x 297 mm)");
    dynamic_cast<TIWRadioButton*>(v->FindControl("LandscapeRB"))->SetChecked(true);
    dynamic_cast<TIWRadioButton*>(v->FindControl(Apply))->SetChecked(true);
    dynamic_cast<TIWEdit*>(v->FindControl("WidthE"))->Text = "29.7";
    dynamic_cast<TIWEdit*>(v->FindControl("HeightE"))->Text = "21";
    v->PageSettingsOK();
    EXPECT_FALSE(v->Preparing()) << "nothing to prepare";
    EXPECT_TRUE(app->TakeMessages().empty());
    ASSERT_EQ(v->Preview().PageCount(), 3);
    const bool All = std::string(Apply) == "ApplyToAllRB";
    for (int I = 0; I < 3; ++I) {
      const gfx::TPoint Size = v->Report()->PreviewPages()->GetPageSize(I);
      EXPECT_EQ(Size.X > Size.Y, All || I == 1) << "page " << I + 1;
    }
    v->UpdateView();
    EXPECT_EQ(v->StatusBar->Caption, "Page 2 of 3");
  }
}

// The status line and Close: the empty viewer counts no page; a preparation counts its pages as
// the report runs ("First pass" only in the first of two passes) and leaves no message once it
// has ended; Close reads Cancel only while a report is prepared, not while a dialog waits.
TEST_F(Viewer, TheStatusLineAndCloseSayWhatRuns) {
  v->Closable = true;
  v->UpdateView();
  EXPECT_EQ(v->PageE->Text, "0");
  EXPECT_EQ(v->OfNL->Caption, "of 0");
  EXPECT_EQ(v->StatusBar->Caption, "");
  EXPECT_EQ(v->CancelB->Caption, "Close");

  struct Case {
    const char* Name;
    bool DoublePass;
    const char* Status;  // what the status line starts with while the report runs
  } Cases[] = {{"one pass", false, "Page 1 of "}, {"two passes", true, "First pass"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string T = RowsTemplate(20000);
    if (C.DoublePass) T.replace(T.find("<TrepReport ") + 12, 0, "EngineOptions.DoublePass=\"True\" ");
    ASSERT_TRUE(v->OpenFile("long.xml", T));
    const auto Until = std::chrono::steady_clock::now() + 60s;
    while (v->Worker().ProgressCount() < 3 && std::chrono::steady_clock::now() < Until)
      std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(v->Preparing());
    v->UpdateView();
    EXPECT_EQ(v->StatusBar->Caption.rfind(C.Status, 0), 0u) << v->StatusBar->Caption;
    EXPECT_EQ(v->CancelB->Caption, "Cancel");
    v->CancelBClick();
    v->Worker().Wait();
    v->ProgressTimerTick();
    app->TakeMessages();
  }

  OpenRows(4);
  EXPECT_EQ(v->MessageBar->Caption, "") << "nothing stays of the preparation";
  EXPECT_EQ(v->StatusBar->Caption, "Page 1 of 2");
  EXPECT_EQ(v->CancelB->Caption, "Close");
  // The export's options window sits open: the job waits on the user, nothing else.
  v->ShowPanel("ExportPanel");
  Settle();
  ASSERT_EQ(v->Worker().Question(), "export-options");
  v->UpdateView();
  EXPECT_EQ(v->StatusBar->Caption, "Page 1 of 2");
  EXPECT_EQ(v->MessageBar->Caption, "");
  EXPECT_EQ(v->CancelB->Caption, "Close");
  v->ExportAnswer(false);
  v->Worker().Wait();
  v->ProgressTimerTick();
  EXPECT_EQ(v->StatusBar->Caption, "Page 1 of 2");
}

// A job that waits its turn in the pool's queue says so, and only while it waits: once it runs,
// the progress window has the job's own caption again.
TEST_F(Viewer, AWaitForAFreeWorkerShowsOnlyWhileTheJobIsQueued) {
  struct TLimits {
    TLimits() { SetJobPoolLimits(1, 1); }
    ~TLimits() { SetJobPoolLimits(DefaultMaxJobThreads, DefaultMaxJobsPerClient); }
  } Limits;
  std::atomic<bool> Release{false};
  TIWWorker Other;
  ASSERT_TRUE(Other.Start([&](TIWWorker&) {
    while (!Release) std::this_thread::sleep_for(1ms);
  }));
  const auto Until = std::chrono::steady_clock::now() + 60s;
  while (Other.Queued() && std::chrono::steady_clock::now() < Until) std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(Other.Queued()) << "the other job holds the only thread";
  // Its script loops without a page made, so nothing but the wait could change the caption.
  ASSERT_TRUE(v->OpenFile("loop.xml", ShortRowsTemplate(1, "begin&#13;&#10;  while True do begin end;&#13;&#10;end.")));
  ASSERT_TRUE(v->Worker().Queued());
  v->UpdateView();
  EXPECT_EQ(v->LMessage->Caption.rfind("Waiting for a free worker", 0), 0u) << v->LMessage->Caption;
  Release = true;
  Other.Wait();
  while (v->Worker().Queued() && std::chrono::steady_clock::now() < Until) std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(v->Worker().Queued());
  v->UpdateView();
  EXPECT_EQ(v->LMessage->Caption, "Preparing the template...");
  EXPECT_EQ(v->StatusBar->Caption.find("Waiting"), std::string::npos) << v->StatusBar->Caption;
  v->CancelBClick();
  v->Worker().Wait();
  v->ProgressTimerTick();
  app->TakeMessages();
}

TEST_F(Viewer, PrintOfARangeIsAPdfOfExactlyThosePages) {
  OpenRows(10);
  v->ShowPanel("PrintPanel");
  dynamic_cast<TIWRadioButton*>(v->FindControl("PageNumbersRB"))->SetChecked(true);
  dynamic_cast<TIWEdit*>(v->FindControl("PageNumbersE"))->Text = "2-3";
  dynamic_cast<TIWEdit*>(v->FindControl("CopiesE"))->Text = "2";
  v->PrintOK();
  Settle();
  const auto Init = v->TakeInitProcs();
  ASSERT_EQ(Init.size(), 1u);
  std::smatch M;
  ASSERT_TRUE(std::regex_search(Init[0], M, std::regex("/cache/[0-9a-f]{64}")));
  EXPECT_EQ(PdfPages(Fetch(M[0])), 4) << "pages 2 and 3, two collated copies";
  dynamic_cast<TIWEdit*>(v->FindControl("PageNumbersE"))->Text = "2-x";
  v->ShowPanel("PrintPanel");
  dynamic_cast<TIWRadioButton*>(v->FindControl("PageNumbersRB"))->SetChecked(true);
  dynamic_cast<TIWEdit*>(v->FindControl("PageNumbersE"))->Text = "2-x";
  v->PrintOK();
  EXPECT_EQ(app->TakeMessages().size(), 1u);
  EXPECT_FALSE(v->Preparing());
}

namespace {

// Where pdftotext finds "Row N" on each sheet: top left corner of the word "Row", in points from
// the sheet's top left corner.
struct TSheetText {
  double Width = 0, Height = 0;
  std::map<int, std::pair<double, double>> Rows;
};

std::vector<TSheetText> ReadSheets(const std::string& Pdf) {
  pdftools::TTempPath File("viewer-print.pdf");
  std::ofstream(File.Path, std::ios::binary) << Pdf;
  if (pdftools::HaveTool("qpdf")) {
    const pdftools::TRun Check = pdftools::RunTool("qpdf --check '" + File.Path.string() + "'");
    EXPECT_EQ(Check.Status, 0) << Check.Out << Check.Err;
  }
  const pdftools::TRun Run = pdftools::RunTool("pdftotext -bbox '" + File.Path.string() + "' -");
  std::vector<TSheetText> Sheets;
  const std::regex PageRe("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">");
  const std::regex WordRe("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"[0-9.]+\">([^<]*)</word>");
  std::smatch M;
  std::string Rest = Run.Out;
  while (std::regex_search(Rest, M, PageRe)) {
    TSheetText S;
    S.Width = std::stod(M[1]);
    S.Height = std::stod(M[2]);
    std::string Body = M.suffix();
    const std::size_t End = Body.find("</page>");
    Rest = Body.substr(End == std::string::npos ? Body.size() : End);
    Body.resize(End == std::string::npos ? Body.size() : End);
    std::vector<std::tuple<double, double, std::string>> Words;
    for (std::sregex_iterator W(Body.begin(), Body.end(), WordRe), E; W != E; ++W)
      Words.emplace_back(std::stod((*W)[1]), std::stod((*W)[2]), (*W)[3]);
    for (std::size_t I = 0; I + 1 < Words.size(); ++I)
      if (std::get<2>(Words[I]) == "Row")
        S.Rows[std::atoi(std::get<2>(Words[I + 1]).c_str())] = {std::get<0>(Words[I]), std::get<1>(Words[I])};
    Sheets.push_back(S);
  }
  return Sheets;
}

}  // namespace

// The split, join and scale modes: the sheets of the PDF and where each row's text lands on them,
// against a print of a page per sheet.
TEST_F(Viewer, PrintModesPlaceThePagesOnSheetsOfTheirOwn) {
  if (!pdftools::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  OpenRows(10);  // five A4 pages, two rows on each
  auto Print = [&](int Mode, const std::string& Sheet, const std::string& Range) {
    v->ShowPanel("PrintPanel");
    dynamic_cast<TIWRadioButton*>(v->FindControl(Range.empty() ? "AllRB" : "PageNumbersRB"))->SetChecked(true);
    dynamic_cast<TIWEdit*>(v->FindControl("PageNumbersE"))->Text = Range;
    dynamic_cast<TIWEdit*>(v->FindControl("CopiesE"))->Text = "1";
    auto* ModeCB = dynamic_cast<TIWComboBox*>(v->FindControl("PrintModeCB"));
    ModeCB->ItemIndex = Mode;
    ModeCB->OnChange(ModeCB);
    auto* SheetCB = dynamic_cast<TIWComboBox*>(v->FindControl("PagPageSizeCB"));
    EXPECT_EQ(SheetCB->Enabled, Mode != 0);
    if (!Sheet.empty()) SheetCB->SetText(Sheet);
    v->PrintOK();
    Settle();
    const auto Messages = app->TakeMessages();
    EXPECT_TRUE(Messages.empty()) << Messages[0];
    const auto Init = v->TakeInitProcs();
    std::smatch M;
    if (Init.size() != 1 || !std::regex_search(Init[0], M, std::regex("/cache/[0-9a-f]{64}"))) return std::vector<TSheetText>();
    return ReadSheets(Fetch(M[0]));
  };
  const std::vector<TSheetText> Plain = Print(0, "", "");
  ASSERT_EQ(Plain.size(), 5u);
  constexpr double MM = 72 / 25.4;
  struct TExpect {
    int Sheet;
    double X, Y;
  };
  struct Case {
    const char* Name;
    int Mode;
    const char* Sheet;
    const char* Range;
    int Sheets;
    double Width, Height;  // points
    // Where a row at (X, Y) of page P in the plain print lands.
    std::function<std::vector<TExpect>(int P, double X, double Y)> Place;
  } Cases[] = {
      {"joined two to a turned A3 sheet", 2, "A3 (297 x 420 mm)", "", 3, 420 * MM, 297 * MM,
       [](int P, double X, double Y) { return std::vector<TExpect>{{P / 2, X + (P % 2) * 210 * MM, Y}}; }},
      {"scaled to fill A3", 3, "A3 (297 x 420 mm)", "1-2", 2, 297 * MM, 420 * MM,
       [](int P, double X, double Y) { return std::vector<TExpect>{{P, X * 297 / 210, Y * 297 / 210}}; }},
      {"split over turned A5 sheets, the second moved up by the sheet less the splicing line", 1, "A5 (148 x 210 mm)", "1", 2,
       210 * MM, 148 * MM, [](int, double X, double Y) {
         std::vector<TExpect> E;
         for (int K = 0; K < 2; ++K)
           if (Y - K * 145 * MM >= 0 && Y - K * 145 * MM < 148 * MM - 20) E.push_back({K, X, Y - K * 145 * MM});
         return E;
       }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::vector<TSheetText> Sheets = Print(C.Mode, C.Sheet, C.Range);
    ASSERT_EQ(static_cast<int>(Sheets.size()), C.Sheets);
    for (const TSheetText& S : Sheets) {
      EXPECT_NEAR(S.Width, C.Width, 0.5);
      EXPECT_NEAR(S.Height, C.Height, 0.5);
    }
    int Checked = 0;
    for (int P = 0; P < 5; ++P)
      for (const auto& [Row, At] : Plain[static_cast<std::size_t>(P)].Rows) {
        if (C.Mode != 2 && P >= C.Sheets) continue;
        if (C.Mode == 1 && P > 0) continue;
        for (const TExpect& E : C.Place(P, At.first, At.second)) {
          SCOPED_TRACE("row " + std::to_string(Row) + " on sheet " + std::to_string(E.Sheet));
          ASSERT_LT(E.Sheet, C.Sheets);
          const auto& Found = Sheets[static_cast<std::size_t>(E.Sheet)].Rows;
          const auto F = Found.find(Row);
          ASSERT_NE(F, Found.end());
          EXPECT_NEAR(F->second.first, E.X, 1.5);
          EXPECT_NEAR(F->second.second, E.Y, 1.5);
          ++Checked;
        }
      }
    EXPECT_GE(Checked, 2);
  }
}

TEST_F(Viewer, ExportAsksTheBrowserForItsOptionsThroughTheFiltersShowModal) {
  OpenRows(4);
  struct Case {
    const char* Name;
    bool OK;
  } Cases[] = {{"cancelled", false}, {"with a user password", true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    v->ShowPanel("ExportPanel");
    Settle();
    ASSERT_EQ(v->Worker().Question(), "export-options") << "the export waits for the browser";
    v->UpdateView();
    ASSERT_TRUE(v->FindControl("ExportPanel")->Visible);
    dynamic_cast<TIWEdit*>(v->FindControl("UserPassE"))->Text = "open sesame";
    v->ExportAnswer(C.OK);
    v->Worker().Wait();
    v->ProgressTimerTick();
    EXPECT_FALSE(v->FindControl("ExportPanel")->Visible);
    const std::string Download = app->TakeDownload();
    if (!C.OK) {
      EXPECT_TRUE(Download.empty());
      EXPECT_TRUE(app->TakeMessages().empty());
      continue;
    }
    ASSERT_FALSE(Download.empty());
    const std::string Pdf = Fetch(Download);
    EXPECT_EQ(Pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(Pdf.find("/Encrypt"), std::string::npos);
  }
}

TEST_F(Viewer, ToolbarButtonsShowOurPicturesAtTwoSizesAndKeepTheirIds) {
  struct Case {
    TIWButton* Button;
    const char* Id;
  } Cases[] = {{v->PrintB, "PrintB"}, {v->OpenB, "OpenB"},   {v->SaveB, "SaveB"},   {v->FindB, "FindB"},
               {v->ThumbB, "ThumbB"}, {v->FirstB, "FirstB"}, {v->LastB, "LastB"},   {v->ZoomPlusB, "ZoomPlusB"},
               {v->CopyCmd, "CopyCmd"}, {v->PasteCmd, "PasteCmd"}};
  std::set<std::string> Pictures;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Id);
    EXPECT_EQ(C.Button->Name(), C.Id);
    for (const auto& [Url, Side] : {std::pair{C.Button->PictureURL, 16}, std::pair{C.Button->LargePictureURL, 24}}) {
      const std::string Png = Fetch(Url);
      gfx::TBitmap B;
      std::string Error;
      ASSERT_TRUE(gfx::DecodePNG(reinterpret_cast<const std::uint8_t*>(Png.data()), Png.size(), B, Error)) << Error;
      EXPECT_EQ(B.Width(), Side);
      EXPECT_EQ(B.Height(), Side);
      Pictures.insert(Png);
    }
    THtml H;
    C.Button->Render(H, {});
    EXPECT_NE(H.Str().find("alt=\"" + HtmlEscape(C.Button->Hint) + "\""), std::string::npos) << H.Str();
    EXPECT_NE(H.Str().find(" 1.5x\""), std::string::npos) << H.Str();
  }
  EXPECT_EQ(Pictures.size(), 2 * std::size(Cases)) << "every tool has a picture of its own";
}

TEST_F(Viewer, ThumbnailsDrawOnlyThoseInViewAndAClickGoesToThePage) {
  OpenRows(80);
  ASSERT_EQ(v->Preview().PageCount(), 40);
  v->OutlineBClick();
  v->ThumbBClick();
  EXPECT_TRUE(v->Thumbnails->Visible);
  EXPECT_FALSE(v->OutlineTree->Visible) << "the strip takes the outline's place";
  const auto& Shown = v->ThumbnailsShown();
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown.front(), 0);
  EXPECT_LT(static_cast<int>(Shown.size()), 40);
  EXPECT_LE(static_cast<int>(Shown.size()), webapp::MaxThumbnailsInReply);
  // Drawn at the thumbnail scale, with the strip's room beside the main workspace.
  const gfx::TPoint Size = v->Report()->PreviewPages()->GetPageSize(0);
  EXPECT_EQ(v->ThumbImages[0]->Width, static_cast<int>(std::lround(Size.X * 0.1)));
  EXPECT_GE(v->Workspace->Left, v->Thumbnails->Width);

  // A thumbnail further down: the main workspace goes to its page.
  const int K = static_cast<int>(Shown.size()) - 1, Page = Shown[static_cast<std::size_t>(K)];
  v->ThumbImages[static_cast<std::size_t>(K)]->OnMouseDown(v->ThumbImages[static_cast<std::size_t>(K)], 5, 5, 0);
  EXPECT_EQ(v->Preview().PageNo(), Page + 1);
  EXPECT_NE(std::find(v->PagesShown().begin(), v->PagesShown().end(), Page), v->PagesShown().end());
  EXPECT_TRUE(v->ThumbFrame->Visible);

  // Scrolled to the end of the strip: the last pages are drawn, and the held pictures stay capped.
  v->Thumbnails->OnScroll(v->Thumbnails, 0, 100000);
  EXPECT_EQ(v->ThumbnailsShown().back(), 39);
  EXPECT_LE(v->ThumbnailsHeld(), webapp::MaxThumbnailsHeld);
  v->OutlineBClick();
  EXPECT_FALSE(v->Thumbnails->Visible);
  EXPECT_TRUE(v->ThumbnailsShown().empty());
  // The outline chosen in the viewer's settings takes the strip's place too.
  v->OutlineBClick();
  v->ThumbBClick();
  ASSERT_TRUE(v->Thumbnails->Visible);
  dynamic_cast<TIWCheckBox*>(v->FindControl("PrefOutlineCB"))->Checked = true;
  v->SavePreferences();
  EXPECT_TRUE(v->OutlineTree->Visible);
  EXPECT_FALSE(v->Thumbnails->Visible);
}

// A report's preview options open its outline or its thumbnails (the thumbnails win); a report
// asking for neither leaves the outline the user's preferences show. Preparing again keeps what
// the user chose since, and a prepared file brings its outline option along.
TEST_F(Viewer, AReportOpensWithThePanelsItsPreviewOptionsAskFor) {
  struct Case {
    const char* Options;
    bool PreferOutline, Outline, Thumbnails;
  } Cases[] = {{"", false, false, false},
               {"PreviewOptions.OutlineVisible=\"True\"", false, true, false},
               {"PreviewOptions.ThumbnailVisible=\"True\"", false, false, true},
               {"PreviewOptions.OutlineVisible=\"True\" PreviewOptions.ThumbnailVisible=\"True\"", false, false, true},
               {"", true, true, false},
               {"PreviewOptions.ThumbnailVisible=\"True\"", true, false, true}};
  const auto Template = [](const std::string& Options) {
    std::string T = RowsTemplate(20);
    const std::string Lang = "ScriptLanguage=\"PascalScript\"";
    return T.replace(T.find(Lang), Lang.size(), Lang + " " + Options);
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Options + std::string(C.PreferOutline ? " with the outline preferred" : ""));
    v->OutlineTree->Visible = C.PreferOutline;
    v->Thumbnails->Visible = false;
    ASSERT_TRUE(v->OpenFile("rows.xml", Template(C.Options)));
    // A report that takes longer than the opening request shows its panels with its pages.
    if (v->Preparing()) {
      EXPECT_EQ(v->OutlineTree->Visible, C.PreferOutline) << "not before the pages are there";
    }
    Settle();
    v->UpdateView();
    EXPECT_EQ(v->OutlineTree->Visible, C.Outline);
    EXPECT_EQ(v->Thumbnails->Visible, C.Thumbnails);
    EXPECT_EQ(!v->ThumbnailsShown().empty(), C.Thumbnails);
  }

  // The user closes the strip; page settings prepare the report again and leave it closed.
  v->ThumbBClick();
  ASSERT_FALSE(v->Thumbnails->Visible);
  v->ShowPanel("PageSettingsPanel");
  dynamic_cast<TIWRadioButton*>(v->FindControl("ApplyToAllRB"))->SetChecked(true);
  v->PageSettingsOK();
  Settle();
  ASSERT_GT(v->Preview().PageCount(), 0);
  EXPECT_FALSE(v->Thumbnails->Visible);

  ASSERT_TRUE(v->OpenFile("rows.xml", Template("PreviewOptions.OutlineVisible=\"True\"")));
  Settle();
  const std::string Saved = v->SavedBytes();
  v->OutlineBClick();
  ASSERT_FALSE(v->OutlineTree->Visible);
  ASSERT_TRUE(v->OpenFile("rows.rp3", Saved));
  EXPECT_TRUE(v->OutlineTree->Visible);
}

TEST_F(Viewer, HintsAndLinksTravelWithThePagePicture) {
  ASSERT_TRUE(v->OpenFile("hints.xml", HintTemplate()));
  Settle();
  v->UpdateView();
  ASSERT_FALSE(v->PagesShown().empty());
  const double Z = v->Preview().Zoom();
  const auto& Areas = v->PageImages[0]->PointerAreas;
  const auto Find = [&](const std::string& Status) -> const TIWPointerArea* {
    for (const auto& A : Areas)
      if (A.Status == Status) return &A;
    return nullptr;
  };
  // The link: its hint, its address for the message line, the hand, where the page draws it.
  const TIWPointerArea* Link = Find("https://example.com/valves");
  ASSERT_NE(Link, nullptr);
  EXPECT_EQ(Link->Hint, "Maker <site>");
  EXPECT_TRUE(Link->Hand);
  EXPECT_EQ(Link->Left, At(Z, 400));
  EXPECT_EQ(Link->Top, At(Z, 0));
  EXPECT_EQ(Link->Right, At(Z, 600));
  EXPECT_EQ(Link->Bottom, At(Z, 20));
  // The detail-page row: a hand, no hint. The title's hint is not to be shown: no area.
  const TIWPointerArea* Row = Find("Detail");
  ASSERT_NE(Row, nullptr);
  EXPECT_TRUE(Row->Hand);
  EXPECT_TRUE(Row->Hint.empty());
  EXPECT_EQ(Areas.size(), 2u);
  EXPECT_EQ(v->PageImages[0]->StatusControl, "MessageBar");
  THtml H;
  v->PageImages[0]->Render(H, {});
  EXPECT_NE(H.Str().find("data-areas=\"[["), std::string::npos);
  EXPECT_EQ(H.Str().find("<site>"), std::string::npos) << "hint texts are escaped";
}

TEST_F(Viewer, ADetailPageOpensInATabThatItsButtonsShowAndClose) {
  ASSERT_TRUE(v->OpenFile("hints.xml", HintTemplate()));
  Settle();
  v->UpdateView();
  const double Z = v->Preview().Zoom();
  v->PageClick(0, At(Z, 50), At(Z, 45), 0);
  // The detail page prepares on the worker.
  Settle();
  v->UpdateView();
  ASSERT_EQ(v->Preview().TabCount(), 2);
  EXPECT_TRUE(v->TabStrip->Visible);
  auto* First = dynamic_cast<TIWButton*>(v->FindControl("Tab1"));
  auto* Close = dynamic_cast<TIWButton*>(v->FindControl("TabClose2"));
  ASSERT_NE(First, nullptr);
  ASSERT_NE(Close, nullptr);
  EXPECT_EQ(v->FindControl("TabClose1"), nullptr) << "the report's own tab stays";
  EXPECT_EQ(v->Preview().CurrentTab(), 1);
  First->OnClick(First);
  EXPECT_EQ(v->Preview().CurrentTab(), 0);
  Close = dynamic_cast<TIWButton*>(v->FindControl("TabClose2"));
  ASSERT_NE(Close, nullptr);
  Close->OnClick(Close);
  EXPECT_EQ(v->Preview().TabCount(), 1);
  EXPECT_FALSE(v->TabStrip->Visible);
}

TEST_F(Viewer, CopyAndPasteGoThroughTheBrowserAndStayInTheSession) {
  OpenRows(2);
  v->Report()->PreviewOptions.Buttons.Include(pbPaste);
  v->UpdateView();
  ASSERT_TRUE(v->CopyCmd->Visible);
  ASSERT_TRUE(v->PasteCmd->Visible);
  EXPECT_FALSE(v->CopyCmd->Enabled) << "nothing selected yet";
  const double Z = v->Preview().Zoom();
  // Shift+click on row 1 selects it (the data band follows the 40-pixel page header).
  v->PageClick(0, At(Z, 50), At(Z, 45), rt::ssShift);
  ASSERT_EQ(v->Preview().SelectionList().Count(), 1);
  EXPECT_TRUE(v->CopyCmd->Enabled);
  EXPECT_TRUE(v->SelectionMarks[0]->Visible);
  v->TakeInitProcs();
  v->FormKeyDown(67, rt::ssCtrl);
  const auto Init = v->TakeInitProcs();
  ASSERT_EQ(Init.size(), 1u);
  EXPECT_NE(Init[0].find("CopyText(\"Row 1"), std::string::npos) << Init[0];
  EXPECT_TRUE(v->Clipboard().HasText());
  EXPECT_FALSE(repClipboard().HasText()) << "the copy stays in this session";

  v->PasteContent(TIWAppForm::PastedTextFileName, "Pasted words");
  EXPECT_TRUE(app->TakeMessages().empty());
  EXPECT_NE(v->SavedBytes().find("Pasted words"), std::string::npos) << "the paste is in the prepared pages";
  // A damaged picture gives one message and changes nothing.
  v->PasteContent("clipboard.png", "\x89PNG not really");
  EXPECT_EQ(app->TakeMessages().size(), 1u);
  // Without a selection nothing takes the paste.
  v->PageClick(0, 2, 2, 0);
  EXPECT_EQ(v->Preview().SelectionList().Count(), 0);
  v->PasteContent(TIWAppForm::PastedTextFileName, "Nowhere");
  EXPECT_EQ(app->TakeMessages().size(), 1u);
  EXPECT_EQ(v->SavedBytes().find("Nowhere"), std::string::npos);
}

// A detail page's tab is clicked, pointed at and drawn through its own pages: the main page has
// another link at the same place.
TEST_F(Viewer, ADetailTabAnswersClicksWithItsOwnPages) {
  const auto Link = [](const std::string& Name, const std::string& Url) {
    return "<TrepMemoView Name=\"" + Name + "\" Left=\"400\" Top=\"0\" Width=\"200\" Height=\"20\" Text=\"" + Name +
           "\" Hyperlink.Kind=\"hkURL\" Hyperlink.Value=\"" + Url + "\"/>";
  };
  const std::string Template =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Tabs\" ScriptLanguage=\"PascalScript\">"
      "<TrepReportPage Name=\"Page1\" PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" "
      "BottomMargin=\"10\"><TrepPageHeader Name=\"PageHeader1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"40\">" +
      Link("MainLink", "https://example.com/main") +
      "<TrepMemoView Name=\"Open\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Open\" "
      "Hyperlink.Kind=\"hkDetailPage\" Hyperlink.Value=\"details\" Hyperlink.DetailPage=\"DetailPage\"/>"
      "</TrepPageHeader></TrepReportPage><TrepReportPage Name=\"DetailPage\" Visible=\"False\" PaperSize=\"9\" "
      "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepPageHeader "
      "Name=\"DetailHeader\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"40\">" +
      Link("DetailLink", "https://example.com/detail") + "</TrepPageHeader></TrepReportPage></TrepReport>";
  ASSERT_TRUE(v->OpenFile("tabs.xml", Template));
  Settle();
  v->UpdateView();
  app->TakeMessages();
  const double Z = v->Preview().Zoom();
  const std::string MainPng = v->DrawPagePNG(0, Z);
  v->PageClick(0, At(Z, 50), At(Z, 10), 0);
  Settle();
  v->UpdateView();
  ASSERT_EQ(v->Preview().CurrentTab(), 1);
  EXPECT_NE(v->DrawPagePNG(0, Z), MainPng) << "the detail tab draws its own page";
  const auto& Areas = v->PageImages[0]->PointerAreas;
  ASSERT_EQ(Areas.size(), 1u);
  EXPECT_EQ(Areas[0].Status, "https://example.com/detail");
  v->TakeInitProcs();
  v->PageClick(0, At(Z, 450), At(Z, 10), 0);
  const auto Init = app->TakeInitProcs();
  ASSERT_EQ(Init.size(), 1u);
  EXPECT_NE(Init[0].find("https://example.com/detail"), std::string::npos) << Init[0];
  // Typing in place goes into the tab's pages.
  v->PageClick(0, At(Z, 450), At(Z, 10), rt::ssAlt);
  ASSERT_TRUE(v->InPlaceMemo->Visible);
  EXPECT_EQ(v->InPlaceMemo->Text(), "DetailLink");
  v->InPlaceMemo->ApplyValue("Typed on the tab");
  v->EndInPlaceEdit(true);
  v->edtFind->Text = "Typed on the tab";
  v->FindTextClick();
  Settle();
  EXPECT_TRUE(app->TakeMessages().empty());
  rt::TStringStream Main;
  v->Report()->PreviewPages()->SaveToStream(Main);
  EXPECT_EQ(Main.DataString().find("Typed on the tab"), std::string::npos) << "the main report's pages stay";
  EXPECT_NE(v->SavedBytes().find("Typed on the tab"), std::string::npos) << "the tab saves its own pages";
}

// A page of two texts: one that may be typed into, right-aligned and wrapping, and one kept
// from editing in the preview.
std::string InPlaceTemplate() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"InPlace\" ScriptLanguage=\"PascalScript\">"
         "<TrepReportPage Name=\"Page1\" PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" "
         "BottomMargin=\"10\"><TrepPageHeader Name=\"PageHeader1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"100\">"
         "<TrepMemoView Name=\"Open\" Left=\"100\" Top=\"20\" Width=\"200\" Height=\"40\" HAlign=\"haRight\" "
         "WordWrap=\"True\" Text=\"Alpha beta\"/><TrepMemoView Name=\"Locked\" Left=\"400\" Top=\"20\" Width=\"200\" "
         "Height=\"20\" Restrictions=\"32\" Text=\"Gamma\"/></TrepPageHeader></TrepReportPage></TrepReport>";
}

// The browser's side of the edit box: its text as the page sends it, then a key or leaving it.
void Type(TIWMemo& M, const std::string& Text) { M.ApplyValue(Text); }
void Key(TIWMemo& M, const std::string& Which, rt::TShiftState Shift) {
  TIWBrowserEvent E;
  E.Type = "key";
  E.Which = Which;
  E.Shift = Shift;
  M.HandleEvent(E);
}

TEST_F(Viewer, AltClickTypesIntoATextObjectInPlace) {
  ASSERT_TRUE(v->OpenFile("inplace.xml", InPlaceTemplate()));
  Settle();
  v->UpdateView();
  app->TakeMessages();
  const double Z = v->Preview().Zoom();
  TIWMemo& M = *v->InPlaceMemo;

  // A click without Alt only clicks.
  v->PageClick(0, At(Z, 150), At(Z, 30), 0);
  EXPECT_FALSE(v->InPlaceEditing());
  EXPECT_FALSE(M.Visible);

  // Alt+click: the box covers the object at the zoom, one pixel past its far edges, with its
  // text, alignment and wrapping, and takes the focus.
  v->TakeInitProcs();
  v->PageClick(0, At(Z, 150), At(Z, 30), rt::ssAlt);
  ASSERT_TRUE(v->InPlaceEditing());
  ASSERT_TRUE(M.Visible);
  const TIWImage& Img = *v->PageImages[0];
  EXPECT_EQ(M.Left - Img.Left, At(Z, 100));
  EXPECT_EQ(M.Top - Img.Top, At(Z, 20));
  EXPECT_NEAR(M.Width, std::lround(200 * Z) + 1, 1);
  EXPECT_NEAR(M.Height, std::lround(40 * Z) + 1, 1);
  EXPECT_EQ(M.Text(), "Alpha beta");
  EXPECT_EQ(M.Alignment, taRightJustify);
  EXPECT_TRUE(M.WordWrap);
  const auto Init = v->TakeInitProcs();
  ASSERT_EQ(Init.size(), 1u);
  EXPECT_NE(Init[0].find("InPlaceMemo"), std::string::npos);

  // Esc leaves the object as it was.
  Type(M, "Thrown away");
  Key(M, "27", 0);
  EXPECT_FALSE(v->InPlaceEditing());
  EXPECT_FALSE(M.Visible);
  EXPECT_EQ(v->SavedBytes().find("Thrown away"), std::string::npos);

  // Ctrl+Enter writes the typed text into the prepared pages and the page is drawn again;
  // the text stays text in the page's HTML.
  const std::string Before = v->PageImages[0]->PictureURL();
  v->PageClick(0, At(Z, 150), At(Z, 30), rt::ssAlt);
  ASSERT_TRUE(M.Visible);
  Type(M, "Typed <b>here</b>\r\nand there");
  THtml H;
  M.Render(H, {});
  EXPECT_EQ(H.Str().find("<b>"), std::string::npos) << "typed text is escaped";
  Key(M, "13", 0);
  EXPECT_TRUE(v->InPlaceEditing()) << "Enter alone is a line break";
  Key(M, "13", rt::ssCtrl);
  EXPECT_FALSE(v->InPlaceEditing());
  EXPECT_NE(v->PageImages[0]->PictureURL(), Before);
  v->edtFind->Text = "and there";
  v->FindTextClick();
  Settle();
  EXPECT_TRUE(app->TakeMessages().empty()) << "the new text is on the page";
  EXPECT_TRUE(v->Preview().Search().Found);

  // Leaving the box, or a click elsewhere, keeps what was typed.
  v->PageClick(0, At(Z, 150), At(Z, 30), rt::ssAlt);
  ASSERT_TRUE(M.Visible);
  EXPECT_EQ(M.Text(), "Typed <b>here</b>\r\nand there");
  Type(M, "Left by the focus");
  TIWBrowserEvent Exit;
  Exit.Type = "exit";
  M.HandleEvent(Exit);
  EXPECT_FALSE(v->InPlaceEditing());
  EXPECT_NE(v->SavedBytes().find("Left by the focus"), std::string::npos);
  v->PageClick(0, At(Z, 150), At(Z, 30), rt::ssAlt);
  Type(M, "Clicked away");
  v->PageClick(0, At(Z, 650), At(Z, 90), 0);
  EXPECT_FALSE(v->InPlaceEditing());
  EXPECT_NE(v->SavedBytes().find("Clicked away"), std::string::npos);

  // A text longer than the cap is cut there, with a message.
  v->PageClick(0, At(Z, 150), At(Z, 30), rt::ssAlt);
  Type(M, std::string(webapp::MaxInPlaceTextLength + 10, 'x'));
  Key(M, "13", rt::ssCtrl);
  EXPECT_EQ(app->TakeMessages().size(), 1u);
  const std::string Saved = v->SavedBytes();
  EXPECT_NE(Saved.find(std::string(webapp::MaxInPlaceTextLength, 'x')), std::string::npos);
  EXPECT_EQ(Saved.find(std::string(webapp::MaxInPlaceTextLength + 1, 'x')), std::string::npos);
}

// Objects kept from editing in the preview, and reports that allow no editing there (the
// preview options are the report's host's, not the file's), open no box.
TEST_F(Viewer, AltClickLeavesObjectsThatMayNotBeEditedAlone) {
  const struct {
    const char* What;
    bool AllowPreviewEdit;
    int X;
  } Cases[] = {{"an object kept from editing", true, 450}, {"a report without editing", false, 150}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    ASSERT_TRUE(v->OpenFile("inplace.xml", InPlaceTemplate()));
    Settle();
    v->Report()->PreviewOptions.AllowPreviewEdit = C.AllowPreviewEdit;
    v->UpdateView();
    const double Z = v->Preview().Zoom();
    v->PageClick(0, At(Z, C.X), At(Z, 30), rt::ssAlt);
    EXPECT_FALSE(v->InPlaceEditing());
    EXPECT_FALSE(v->InPlaceMemo->Visible);
  }
}

// The "Highlight" toggle marks the objects that may be typed into and makes a plain click an
// editing click; it shows only where the report allows editing in the preview.
TEST_F(Viewer, HighlightEditableMarksEditableTextAndClicksEdit) {
  ASSERT_TRUE(v->OpenFile("inplace.xml", InPlaceTemplate()));
  Settle();
  v->UpdateView();
  EXPECT_FALSE(v->HighlightEditableTB->Visible) << "the report's buttons do not name it";
  v->Report()->PreviewOptions.Buttons.Include(pbInplaceEdit);
  v->UpdateView();
  const double Z = v->Preview().Zoom();
  TIWButton& T = *v->HighlightEditableTB;
  ASSERT_TRUE(T.Visible);
  EXPECT_EQ(T.Caption, "Highlight");
  EXPECT_EQ(T.Hint, "Highlight editable text");
  const std::string Plain = v->PageImages[0]->PictureURL();
  const std::string PlainPng = v->DrawPagePNG(0, Z);

  T.OnClick(&T);
  EXPECT_NE(T.Color, clNone) << "looks pressed";
  EXPECT_NE(v->PageImages[0]->PictureURL(), Plain);
  EXPECT_NE(v->DrawPagePNG(0, Z, true), PlainPng);
  // A click without Alt opens the editable object; the one kept from editing stays closed.
  v->PageClick(0, At(Z, 450), At(Z, 30), 0);
  EXPECT_FALSE(v->InPlaceEditing());
  v->PageClick(0, At(Z, 150), At(Z, 30), 0);
  ASSERT_TRUE(v->InPlaceEditing());
  EXPECT_EQ(v->InPlaceMemo->Text(), "Alpha beta");
  Key(*v->InPlaceMemo, "27", 0);

  // Up again: clicks only click, and the page is drawn as before.
  T.OnClick(&T);
  EXPECT_EQ(T.Color, clNone);
  EXPECT_EQ(v->PageImages[0]->PictureURL(), Plain);
  v->PageClick(0, At(Z, 150), At(Z, 30), 0);
  EXPECT_FALSE(v->InPlaceEditing());

  // A report without editing in the preview has no toggle, and one left down does nothing.
  T.OnClick(&T);
  v->Report()->PreviewOptions.AllowPreviewEdit = false;
  v->UpdateView();
  EXPECT_FALSE(T.Visible);
  EXPECT_EQ(v->PageImages[0]->PictureURL(), Plain);
  v->PageClick(0, At(Z, 150), At(Z, 30), 0);
  EXPECT_FALSE(v->InPlaceEditing());
}

// A page too large to draw at the zoom is drawn smaller: the browser's points and the pointer
// areas are the smaller picture's pixels, and still meet the link.
TEST_F(Viewer, AHugePageIsClickedInItsPicturesPixels) {
  const std::string Template =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Huge\" ScriptLanguage=\"PascalScript\" "
      "PreviewOptions.Zoom=\"1\"><TrepReportPage Name=\"Page1\" PaperWidth=\"2000\" PaperHeight=\"2000\" "
      "PaperSize=\"256\" LeftMargin=\"0\" RightMargin=\"0\" TopMargin=\"0\" BottomMargin=\"0\"><TrepPageHeader "
      "Name=\"PageHeader1\" Left=\"0\" Top=\"0\" Width=\"7000\" Height=\"4000\"><TrepMemoView Name=\"Link\" "
      "Left=\"3000\" Top=\"3000\" Width=\"200\" Height=\"40\" Text=\"Far\" Hyperlink.Kind=\"hkURL\" "
      "Hyperlink.Value=\"https://example.com/far\"/></TrepPageHeader></TrepReportPage></TrepReport>";
  ASSERT_TRUE(v->OpenFile("huge.xml", Template));
  Settle();
  v->UpdateView();
  app->TakeMessages();
  ASSERT_EQ(v->Preview().Zoom(), 1);
  const gfx::TPoint Size = v->Preview().PreviewPages()->GetPageSize(0);
  const double F = std::sqrt(static_cast<double>(webapp::MaxPagePixels) / (static_cast<double>(Size.X) * Size.Y));
  ASSERT_LT(F, 1);
  const auto& Areas = v->PageImages[0]->PointerAreas;
  ASSERT_EQ(Areas.size(), 1u);
  EXPECT_NEAR(Areas[0].Left, 3000 * F, 1);
  EXPECT_NEAR(Areas[0].Bottom, 3040 * F, 1);
  v->TakeInitProcs();
  v->PageClick(0, static_cast<int>(3100 * F), static_cast<int>(3020 * F), 0);
  const auto Init = app->TakeInitProcs();
  ASSERT_EQ(Init.size(), 1u);
  EXPECT_NE(Init[0].find("https://example.com/far"), std::string::npos);
}

// A script that fails after pages were made (a limit it reached) says why; the pages stay.
TEST_F(Viewer, AScriptThatFailsAfterItsFirstPagesSaysWhy) {
  const std::string Template =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Fails\" ScriptLanguage=\"PascalScript\" "
      "ScriptText.Text=\"var N: Integer; S: String;&#13;&#10;procedure Row(Sender: TObject);&#13;&#10;begin&#13;&#10;"
      "  N := N + 1;&#13;&#10;  if N = 3 then begin S := 'x'; while True do S := S + S; end;&#13;&#10;end;&#13;&#10;"
      "begin&#13;&#10;end.\"><TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
      "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepMasterData Name=\"MasterData1\" "
      "Left=\"0\" Top=\"0\" Width=\"700\" Height=\"600\" RowCount=\"5\" OnBeforePrint=\"Row\"><TrepMemoView "
      "Name=\"R\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Row [Line#]\"/></TrepMasterData>"
      "</TrepReportPage></TrepReport>";
  ASSERT_TRUE(v->OpenFile("fails.xml", Template));
  Settle();
  const std::vector<std::string> Messages = app->TakeMessages();
  ASSERT_EQ(Messages.size(), 1u) << v->Preview().PageCount();
  EXPECT_NE(Messages[0].find("String too long (more than 16777216 characters)"), std::string::npos) << Messages[0];
  EXPECT_GT(v->Preview().PageCount(), 0);
}

// A script that never ends by itself stops at Cancel: the report's Terminated reaches it at its
// next statement, although the loop reports no progress.
TEST_F(Viewer, CancelStopsAScriptThatLoopsForEver) {
  ASSERT_TRUE(v->OpenFile("loop.xml", ShortRowsTemplate(1, "begin&#13;&#10;  while True do begin end;&#13;&#10;end.")));
  ASSERT_TRUE(v->Preparing());
  std::this_thread::sleep_for(50ms);
  v->CancelBClick();
  v->Worker().Wait();
  EXPECT_FALSE(v->Preparing());
  v->ProgressTimerTick();
  app->TakeMessages();
  // The viewer is free for the next job.
  OpenRows(4);
  EXPECT_EQ(v->Preview().PageCount(), 2);
}

// Find all runs as a job and lists at most MaxFindHitsListed hits, each page node once, and
// says that more were left out.
TEST_F(Viewer, FindAllRunsOffTheRequestAndListsACappedNumberOfHits) {
  ASSERT_TRUE(v->OpenFile("short.xml", ShortRowsTemplate(webapp::MaxFindHitsListed + 200)));
  Settle();
  v->UpdateView();
  app->TakeMessages();
  const int Pages = v->Preview().PageCount();
  ASSERT_GT(Pages, 10);
  v->edtFind->Text = "Row";
  v->chkFindAll->Checked = true;
  v->FindTextClick();
  EXPECT_TRUE(v->Searching()) << "the search is the worker's";
  Settle();
  EXPECT_FALSE(v->Searching());
  const TrepSearchState& S = v->Preview().Search();
  EXPECT_EQ(S.Hits.size(), static_cast<std::size_t>(webapp::MaxFindHitsListed));
  std::size_t Listed = 0;
  std::set<std::string> PageNodes;
  for (const auto& P : v->trvFind->Items()) {
    EXPECT_TRUE(PageNodes.insert(P->Text).second) << "one node per page: " << P->Text;
    Listed += P->Items().size();
  }
  EXPECT_EQ(Listed, static_cast<std::size_t>(webapp::MaxFindHitsListed));
  EXPECT_EQ(PageNodes.size(), S.HitPages.size());
  const auto Messages = app->TakeMessages();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find(std::to_string(webapp::MaxFindHitsListed)), std::string::npos) << Messages[0];
}

// Cancel stops a search between pages; nothing is reported for the pages it did not reach.
TEST_F(Viewer, CancelStopsASearchBetweenPages) {
  ASSERT_TRUE(v->OpenFile("short.xml", ShortRowsTemplate(3000)));
  Settle();
  v->UpdateView();
  app->TakeMessages();
  v->edtFind->Text = "no such text";
  v->FindTextClick();
  ASSERT_TRUE(v->Searching());
  // The progress window's Cancel (the toolbar's Close stays Close while no report is prepared).
  v->ProgressCancelB->OnClick(v->ProgressCancelB);
  v->Worker().Wait();
  v->ProgressTimerTick();
  EXPECT_FALSE(v->Searching());
  const auto Said = app->TakeMessages();
  EXPECT_TRUE(Said.empty()) << "a stopped search does not say the text is missing: " << Said.front();
  EXPECT_LT(v->Worker().ProgressCount(), v->Preview().PageCount() - 1) << "it stopped before the last page";
}

// A small upload that would become more pages than a prepared report may hold: one message that
// names the limits, read no further than them, and an empty viewer.
TEST_F(Viewer, AFileThatWouldBecomeTooManyPagesIsRefusedWithItsLimits) {
  std::string Plain = "<?xml version=\"1.0\"?><preparedreport><previewpages>";
  for (int I = 0; I <= TrepPreviewPages::MaxFilePages; ++I) Plain += "<page0 ld=\"0\"/>";
  Plain += "</previewpages></preparedreport>";
  rt::TStringStream In(Plain), Out;
  CompressStream(In, Out);
  const std::string Packed = Out.DataString();
  ASSERT_LT(Packed.size(), 16u * 1024);
  OpenRows(4);
  EXPECT_FALSE(v->OpenFile("pages.rp3", Packed));
  const auto Messages = app->TakeMessages();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].rfind("The file pages.rp3 cannot be opened: it would become more than 100000 pages. ", 0), 0u)
      << Messages[0];
  EXPECT_EQ(v->Report(), nullptr);
  EXPECT_EQ(v->Preview().PageCount(), 0);
}

namespace {

// Every caption, hint and list text of the form's controls, with the control's name.
void CollectTexts(const TIWContainer& C, std::vector<std::pair<std::string, std::string>>& Into) {
  for (TIWControl* K : C.Controls()) {
    const auto Add = [&](const std::string& T) { Into.emplace_back(K->Name(), T); };
    Add(K->Hint);
    if (auto* L = dynamic_cast<TIWLabel*>(K)) Add(L->Caption);
    if (auto* B = dynamic_cast<TIWButton*>(K)) Add(B->Caption);
    if (auto* B = dynamic_cast<TIWCheckBox*>(K)) Add(B->Caption);
    if (auto* B = dynamic_cast<TIWRadioButton*>(K)) Add(B->Caption);
    if (auto* B = dynamic_cast<TIWComboBox*>(K))
      for (const std::string& I : B->Items) Add(I);
    if (const TIWContainer* Inner = K->AsContainer()) CollectTexts(*Inner, Into);
  }
}

}  // namespace

// The panels' texts come from the resource table: none is a bare resource number or a key the
// table lacks; the search panel's captions are the table's texts for its numbers.
TEST_F(Viewer, EveryPanelTextIsTheResourceTablesText) {
  // The export's texts, as the program merges them at start, before the viewer is made.
  repInitExportResources();
  v = static_cast<webapp::TrepPreviewForm*>(webapp::CreateViewerForm(*app));
  v->Show();
  OpenRows(3);
  for (const char* P : {"PageSettingsPanel", "PrintPanel", "PrefsPanel", "SavePanel"}) v->ShowPanel(P);
  v->SearchPanel->Visible = true;
  v->OpenPanel->Visible = true;
  std::vector<std::pair<std::string, std::string>> Texts;
  CollectTexts(*v, Texts);
  ASSERT_GT(Texts.size(), 100u);
  for (const auto& [Name, Text] : Texts) {
    EXPECT_FALSE(!Text.empty() && std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; }))
        << Name << ": " << Text;
    EXPECT_NE(Text.rfind("vw", 0), 0u) << Name << ": " << Text;
  }
  const std::map<std::string, std::string> Search = {{"lblFind", "Text to find:"},
                                                     {"gbSearch", "Search options"},
                                                     {"chkBeg", "Search from beginning"},
                                                     {"chkCase", "Case sensitive"},
                                                     {"chkFindAll", "Show all found"},
                                                     {"btnFind", "Find Text"}};
  for (const auto& [Name, Text] : Search) {
    const auto It = std::find_if(Texts.begin(), Texts.end(), [&](const auto& T) { return T.first == Name && !T.second.empty(); });
    ASSERT_NE(It, Texts.end()) << Name;
    EXPECT_EQ(It->second, Text) << Name;
  }
}

// Page settings on a detail tab go to the tab's own page, which alone is prepared again; the
// main report's pages keep theirs.
TEST_F(Viewer, PageSettingsOfADetailTabSetUpTheTabsOwnPages) {
  const std::string Template =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Detail\" ScriptLanguage=\"PascalScript\">"
      "<TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
      "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepPageHeader Name=\"PageHeader1\" Left=\"0\" "
      "Top=\"0\" Width=\"700\" Height=\"40\"><TrepMemoView Name=\"Link\" Left=\"400\" Top=\"0\" Width=\"200\" "
      "Height=\"20\" Text=\"More\" Hyperlink.Kind=\"hkDetailPage\" Hyperlink.Value=\"details\" "
      "Hyperlink.DetailPage=\"DetailPage\"/></TrepPageHeader></TrepReportPage>"
      "<TrepReportPage Name=\"DetailPage\" Visible=\"False\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\">"
      "<TrepPageHeader Name=\"DetailHeader\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"40\"><TrepMemoView "
      "Name=\"Inside\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Detail text\"/></TrepPageHeader>"
      "</TrepReportPage></TrepReport>";
  ASSERT_TRUE(v->OpenFile("detail.xml", Template));
  Settle();
  v->UpdateView();
  const double Z = v->Preview().Zoom();
  v->PageClick(0, static_cast<int>((10 * 3.77953 + 450) * Z), static_cast<int>((10 * 3.77953 + 10) * Z), 0);
  Settle();
  v->UpdateView();
  ASSERT_EQ(v->Preview().CurrentTab(), 1);
  v->ShowPanel("PageSettingsPanel");
  dynamic_cast<TIWRadioButton*>(v->FindControl("LandscapeRB"))->SetChecked(true);
  dynamic_cast<TIWRadioButton*>(v->FindControl("ApplyToAllRB"))->SetChecked(true);
  dynamic_cast<TIWEdit*>(v->FindControl("WidthE"))->Text = "29.7";
  dynamic_cast<TIWEdit*>(v->FindControl("HeightE"))->Text = "21";
  v->PageSettingsOK();
  Settle();
  v->UpdateView();
  EXPECT_TRUE(app->TakeMessages().empty());
  ASSERT_EQ(v->Preview().CurrentTab(), 1);
  ASSERT_EQ(v->Preview().PageCount(), 1);
  const gfx::TPoint Tab = v->Preview().PreviewPages()->GetPageSize(0);
  EXPECT_GT(Tab.X, Tab.Y) << "the tab's page turned";
  const gfx::TPoint Main = v->Report()->PreviewPages()->GetPageSize(0);
  EXPECT_LT(Main.X, Main.Y) << "the main report's page as it was";
  EXPECT_NE(v->SavedBytes().find("Detail text"), std::string::npos);
}

TEST_F(Viewer, FindAgainGoesOnFromTheLastHitOfTheSameText) {
  OpenRows(10);
  v->edtFind->Text = "Row";
  std::vector<std::pair<int, int>> Hits;  // page, top of the hit
  for (int I = 0; I < 3; ++I) {
    v->FindTextClick();
    Settle();
    const TrepSearchState& S = v->Preview().Search();
    ASSERT_TRUE(S.Found);
    Hits.emplace_back(S.LastFoundPage, S.FoundRect.Top);
  }
  EXPECT_EQ(Hits[0].first, 0);
  EXPECT_EQ(Hits[1].first, 0);
  EXPECT_GT(Hits[1].second, Hits[0].second) << "the second row of page 1";
  EXPECT_EQ(Hits[2].first, 1) << "then page 2";
  EXPECT_TRUE(v->Preview().AllowF3) << "F3 goes on from there";
  // Another text starts on the page shown again.
  v->edtFind->Text = "row";
  v->FindTextClick();
  Settle();
  EXPECT_EQ(v->Preview().Search().LastFoundPage, 1);
  EXPECT_EQ(v->Preview().Search().FoundRect.Top, Hits[2].second);
}

// Typed sides on a listed paper make the paper the user's own size; the orientation chosen turns
// the sides shown and shows its sheet.
TEST_F(Viewer, PageSettingsTakeTypedSidesAndTurnThemWithTheOrientation) {
  OpenRows(2);
  v->ShowPanel("PageSettingsPanel");
  auto* W = dynamic_cast<TIWEdit*>(v->FindControl("WidthE"));
  auto* H = dynamic_cast<TIWEdit*>(v->FindControl("HeightE"));
  ASSERT_EQ(W->Text, "21");
  const std::string Height = H->Text;
  EXPECT_TRUE(v->FindControl("PortraitImg")->Visible);
  EXPECT_FALSE(v->FindControl("LandscapeImg")->Visible);
  dynamic_cast<TIWRadioButton*>(v->FindControl("LandscapeRB"))->SetChecked(true);
  v->PortraitRBClick();
  EXPECT_EQ(W->Text, Height);
  EXPECT_EQ(H->Text, "21");
  EXPECT_TRUE(v->FindControl("LandscapeImg")->Visible);
  EXPECT_FALSE(v->FindControl("PortraitImg")->Visible);
  dynamic_cast<TIWRadioButton*>(v->FindControl("PortraitRB"))->SetChecked(true);
  v->PortraitRBClick();
  EXPECT_EQ(W->Text, "21");
  ASSERT_EQ(dynamic_cast<TIWComboBox*>(v->FindControl("SizeCB"))->Text().rfind("A4", 0), 0u);
  W->Text = "15";
  v->PageSettingsOK();
  EXPECT_TRUE(app->TakeMessages().empty());
  const gfx::TPoint Size = v->Report()->PreviewPages()->GetPageSize(0);
  EXPECT_EQ(Size.X, static_cast<int>(std::lround(150 * 3.77953))) << "15 cm wide";
  EXPECT_EQ(Size.Y, static_cast<int>(std::lround(297 * 3.77953)));
  v->ShowPanel("PageSettingsPanel");
  EXPECT_EQ(W->Text, "15");
  EXPECT_EQ(dynamic_cast<TIWComboBox*>(v->FindControl("SizeCB"))->Text().rfind("A4", 0), std::string::npos);
}

// The splitters make the outline and the search panel wider or narrower, within the room left
// to the workspace.
TEST_F(Viewer, TheSplittersResizeTheirPanesWithinBounds) {
  OpenRows(2);
  if (!v->OutlineTree->Visible) v->OutlineBClick();
  v->FindB->OnClick(v->FindB);
  v->UpdateView();
  ASSERT_TRUE(v->Splitter->Visible);
  ASSERT_TRUE(v->FindSplitter->Visible);
  const int W = v->Width;
  struct {
    web::TIWSplitter* Bar;
    int X;
    std::function<int()> PaneWidth;
    int Expected;
  } const Cases[] = {
      {v->Splitter, 300, [&] { return v->OutlineTree->Width; }, 300},
      {v->Splitter, 5, [&] { return v->OutlineTree->Width; }, 50},
      {v->Splitter, 100000, [&] { return v->OutlineTree->Width; }, W / 2 - 4},
      {v->FindSplitter, W - 404, [&] { return v->SearchPanel->Width; }, 400},
      {v->FindSplitter, W, [&] { return v->SearchPanel->Width; }, 50},
      {v->FindSplitter, 0, [&] { return v->SearchPanel->Width; }, W / 2 - 4},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Bar->Name()) + " to " + std::to_string(C.X));
    web::TIWBrowserEvent E;
    E.Type = "split";
    E.X = C.X;
    C.Bar->HandleEvent(E);
    EXPECT_EQ(C.PaneWidth(), C.Expected);
    EXPECT_EQ(v->Workspace->Left, v->Splitter->Left + v->Splitter->Width);
    EXPECT_EQ(v->Workspace->Left + v->Workspace->Width, v->FindSplitter->Left);
  }
}
