// The report actions of the sizing form through its handlers: what the form hands the fill,
// the report window's script and its one-time file, a failed export or preparation that opens
// nothing and says why, the report object that lives for one run, and sessions that never see
// each other's fills.
#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/Unicode.h"
#include "platform/web/Cache.h"
#include "report/engine/repClass.h"
#include "report/engine/repClassRTTI.h"
#include "report/engine/repDrawText.h"
#include "report/engine/repPrototype.h"
#include "report/engine/repRes.h"
#include "report/engine/repStartup.h"
#include "report/script/sc_ipascal.h"
#include "report/script/sc_isysrtti.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/pdf/PDFTools.h"
#include "webapp/Globeunit.h"
#include "webapp/ServerController.h"
#include "webapp/SizingReport.h"
#include "webapp/SizingTemplate.h"
#include "webapp/UserSessionUnit.h"

using namespace web;

namespace {

// Files in the folder the temporary files go to.
int CacheFiles() {
  const std::string Probe = TIWAppCache::NewTempFileName();
  const std::string Folder = Probe.substr(0, Probe.rfind('/'));
  int N = 0;
  if (DIR* D = opendir(Folder.c_str())) {
    while (dirent* E = readdir(D))
      if (E->d_name[0] != '.') ++N;
    closedir(D);
  }
  return N;
}

// Output that fails as a full disk does.
class TFullDisk : public rt::TStream {
public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t) override { throw rt::EWriteError("No space left on device"); }
  std::int64_t Seek(std::int64_t, rt::TSeekOrigin) override { return 0; }
  void SetSize(std::int64_t) override {}
};

class Report : public ::testing::Test {
protected:
  void SetUp() override {
    enginesetup::StartReportRoad();
    app = std::make_unique<TIWApplication>();
    TIWServerController controller;
    controller.OnNewSession(*app);
    app->BeginRequest(TIWRequest{}, 1300);
    scope = std::make_unique<TCurrentApplicationScope>(app.get());
    f = app->CreateForm<TGlobemain>();
    f->Show();
    f->IWAppFormRender();
    S = UserSession();
    f->SizeCombo->SetText("2.00 in");
    f->SizeComboChange(f->SizeCombo);
    f->CvCombo->SetText("60");
    f->CvComboChange(f->CvCombo);
    f->IWAppFormRender();
    const char* flows[3] = {"100", "200", "300"};
    for (int i = 0; i < 3; ++i) {
      f->P1Edit(i)->Text = "100";
      f->P2Edit(i)->Text = "50";
      f->TempEdit(i)->Text = "60";
      f->FlowEdit(i)->Text = flows[i];
    }
    f->CustEditBox->Text = "[1+1]";
    f->AssignfluidParams();
    f->CalcButtonClick(f->CalcButton);
    f->IWAppFormRender();
    app->TakeMessages();
    f->TakeInitProcs();
  }
  void TearDown() override {
    scope.reset();
    app.reset();
  }
  std::unique_ptr<TIWApplication> app;
  std::unique_ptr<TCurrentApplicationScope> scope;
  TGlobemain* f = nullptr;
  TIWUserSession* S = nullptr;
};

}  // namespace

TEST_F(Report, TheFormHandsOverWhatThePageShows) {
  const webapp::TSizingReportInputs In = f->SizingReportInputs();
  EXPECT_EQ(In.Customer, "[1+1]");
  EXPECT_EQ(In.ValveLine, "Sliding Gate");
  EXPECT_EQ(In.FluidState, S->SelectedFluidData.State);
  EXPECT_TRUE(In.CvMode);
  EXPECT_EQ(In.CvText, "60");
  EXPECT_EQ(In.Flow[2], "300");
  ASSERT_EQ(In.Grid.size(), static_cast<std::size_t>(f->ResultsGrid->RowCount()));
  EXPECT_EQ(In.Cell(3, 0), f->ResultsGrid->Cell(3, 0).Text);
  EXPECT_EQ(In.Cell(1, 4), f->ResultsGrid->Cell(1, 4).Text);
  EXPECT_FALSE(In.Cell(1, 4).empty());
  EXPECT_EQ(In.PressureUnit, "psig");
  EXPECT_EQ(In.Notes, f->Memo1->Text());
}

TEST_F(Report, AFailedExportIsOneMessageAndOpensNothing) {
  const int Before = CacheFiles();
  TFullDisk Disk;
  S->repPDFExport2.Stream = &Disk;
  f->Report1Click(nullptr);
  S->repPDFExport2.Stream = nullptr;
  const auto Messages = app->TakeMessages();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].rfind("The sizing report could not be made: ", 0), 0u) << Messages[0];
  EXPECT_NE(Messages[0].find("No space left on device"), std::string::npos) << Messages[0];
  EXPECT_TRUE(f->TakeInitProcs().empty());
  EXPECT_EQ(CacheFiles(), Before);
}

// The form reads the preparation's result and says what failed in its message box, which a
// screen reader announces as the form's other messages. A preparation that stops (here the
// template's script does not compile) opens nothing: before, the report window opened a PDF of
// no pages, which PDF readers refuse, and nothing was said. One whose errors left the pages whole
// (a value the report could not compare) opens the report and says what it lacks.
TEST_F(Report, APreparationThatFailsOpensNothingAndSaysWhatFailed) {
  const int Before = CacheFiles();
  S->VXCVrep1->ScriptText().SetText("begin\r\n  x := ;\r\nend.");
  f->Report1Click(nullptr);
  auto Messages = app->TakeMessages();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].rfind("The sizing report could not be made: Script error at 2:8: ", 0), 0u) << Messages[0];
  EXPECT_TRUE(f->TakeInitProcs().empty());
  EXPECT_EQ(CacheFiles(), Before);
  EXPECT_FALSE(S->VXCVrep1.HasLastReport()) << "a failed run is no last report";

  // The next run reads the template again: its script compiles.
  TrepComponent* Tag = S->VXCVrep1->FindObject("TagNO");
  ASSERT_NE(Tag, nullptr);
  // Four such values: the message names three and counts the rest.
  for (const char* Word : {"a", "b", "c", "d"}) {
    auto* Odd = new TrepMemoView(Tag->Parent());
    Odd->SetName(std::string("Odd") + Word);
    Odd->SetBounds(0, 0, 10, 10);
    static_cast<TrepHighlight*>(Odd->Highlights().Add())->Condition = std::string("'") + Word + "'";
  }
  f->Report1Click(nullptr);
  Messages = app->TakeMessages();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0],
            "The sizing report was made with errors: Odda: cannot compare the value of 'a'; "
            "Oddb: cannot compare the value of 'b'; Oddc: cannot compare the value of 'c'; and 1 more error");
  EXPECT_EQ(f->TakeInitProcs().size(), 1u);
  EXPECT_EQ(CacheFiles(), Before + 1);
  TIWAppCache::ReleaseOwner(app.get());
}

TEST_F(Report, MenuAndPrinterImageOpenTheReportWindowOnAOneTimeFile) {
  f->TagEdit->Text = "FCV-101";
  // The menu item, then the printer image.
  for (int k = 0; k < 2; ++k) {
    if (k == 0)
      f->Report1->OnClick(nullptr);
    else
      f->PrintIcon->OnClick(f->PrintIcon);
    EXPECT_TRUE(app->TakeMessages().empty());
    const auto Procs = f->TakeInitProcs();
    ASSERT_EQ(Procs.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(Procs[0], m,
                                 std::regex(R"x(NewWindow\("/cache/([0-9a-f]+)", "Sizing_Report","toolbar=no,status=no,)x"
                                            R"x(menubar=yes,scrollbars=yes,resizable=yes,location=no,directories=no,)x"
                                            R"x(width=780,height=580"\);)x")))
        << Procs[0];
    auto Entry = TIWAppCache::Take(m[1]);
    ASSERT_TRUE(Entry);
    EXPECT_EQ(Entry->ContentType, "application/pdf");
    EXPECT_EQ(Entry->Bytes.rfind("%PDF-1.7", 0), 0u);
    EXPECT_NE(Entry->Bytes.find("%%EOF"), std::string::npos);
    // The reply names the file, and the document says what it is.
    EXPECT_EQ(Entry->Disposition, "inline; filename=\"Sizing Report FCV-101.pdf\"");
    if (pdftools::HaveTool("pdfinfo")) {
      pdftools::TTempPath File("report-title");
      std::ofstream(File.Path, std::ios::binary) << Entry->Bytes;
      EXPECT_NE(pdftools::RunTool("pdfinfo '" + File.Str() + "'").Out.find("Title:           Sizing Report FCV-101\n"),
                std::string::npos);
    }
    EXPECT_FALSE(TIWAppCache::Take(m[1])) << "served once";
  }
}

TEST_F(Report, AReportNeverFetchedGoesWithTheSession) {
  const int Before = CacheFiles();
  f->Report1Click(nullptr);
  ASSERT_EQ(f->TakeInitProcs().size(), 1u);
  EXPECT_EQ(CacheFiles(), Before + 1);
  TIWAppCache::ReleaseOwner(app.get());
  EXPECT_EQ(CacheFiles(), Before);
}

// The session holds no report object between reports; what the viewer shows is the last report
// that opened, refilled into a copy of the template.
TEST_F(Report, TheReportObjectGoesOnceItsPdfIsMadeAndTheLastFillStays) {
  auto LastTag = [&] {
    auto Copy = S->VXCVrep1.LastReport();
    auto* M = dynamic_cast<TrepMemoView*>(Copy->FindObject("TagNO"));
    if (!M) return std::string("(no memo)");
    std::string T = rt::Utf16ToUtf8(M->Text());  // a memo's text ends its last line
    if (T.size() >= 2 && T.compare(T.size() - 2, 2, "\r\n") == 0) T.resize(T.size() - 2);
    return T;
  };
  EXPECT_FALSE(S->VXCVrep1.HasLastReport());
  EXPECT_EQ(LastTag(), "") << "before any report, the template as stored";
  for (const char* Tag : {"FV-7", "FV-8"}) {
    f->TagEdit->Text = Tag;
    f->Report1Click(nullptr);
    ASSERT_EQ(f->TakeInitProcs().size(), 1u) << Tag;
    EXPECT_FALSE(S->VXCVrep1.Loaded()) << "let go once the PDF is made";
    EXPECT_EQ(LastTag(), Tag);
  }
  auto Copy = S->VXCVrep1.LastReport();
  ASSERT_NE(Copy->FindObject("Page1"), nullptr);
  ASSERT_NE(Copy->FindObject("Page2"), nullptr);
  EXPECT_TRUE(Copy->FindObject("Page1")->Visible());
  EXPECT_FALSE(Copy->FindObject("Page2")->Visible()) << "the page the report showed, alone";

  // A run that fails opens nothing and leaves the last report as it was.
  f->TagEdit->Text = "FV-9";
  TFullDisk Disk;
  S->repPDFExport2.Stream = &Disk;
  f->Report1Click(nullptr);
  S->repPDFExport2.Stream = nullptr;
  EXPECT_EQ(app->TakeMessages().size(), 1u);
  EXPECT_TRUE(f->TakeInitProcs().empty());
  EXPECT_FALSE(S->VXCVrep1.Loaded());
  EXPECT_EQ(LastTag(), "FV-8");
}

// Report, the printer image and the viewer's sizing report pair the inputs with their own
// results: a flow typed after the last Calculate is calculated before the sheet is filled, as a
// Calculate of the same inputs calculates it.
TEST_F(Report, TheSheetIsFilledFromACalculateOfTheInputsAsTheyStand) {
  auto Memo = [](TrepReport& R, const char* Name) {
    auto* M = dynamic_cast<TrepMemoView*>(R.FindObject(Name));
    if (!M) return std::string("(no memo)");
    std::string T = rt::Utf16ToUtf8(M->Text());
    if (T.size() >= 2 && T.compare(T.size() - 2, 2, "\r\n") == 0) T.resize(T.size() - 2);
    return T;
  };
  const struct {
    const char* What;
    const char* Flow;
    std::function<void()> Act;
  } Actions[] = {
      {"menu Report", "500", [&] { f->Report1->OnClick(nullptr); }},
      {"printer image", "700", [&] { f->PrintIcon->OnClick(f->PrintIcon); }},
      {"viewer", "900", [&] { f->KeepSizingReport(); }},
  };
  for (const auto& A : Actions) {
    SCOPED_TRACE(A.What);
    const std::string Earlier = f->ResultsGrid->Cell(1, 4).Text;
    f->FlowMaxEdit->Text = A.Flow;  // typed; no Calculate
    A.Act();
    f->TakeInitProcs();
    auto Sheet = S->VXCVrep1.LastReport();
    EXPECT_EQ(Memo(*Sheet, "SelCvorFlowMax"), A.Flow);
    const std::string Printed = Memo(*Sheet, "CalcCvorFlowMax");
    EXPECT_NE(Printed, Earlier);
    EXPECT_EQ(Printed, f->ResultsGrid->Cell(1, 4).Text);
    EXPECT_EQ(Memo(*Sheet, "TravelMax"), f->ResultsGrid->Cell(3, 4).Text);
    // A Calculate of the same inputs changes nothing the sheet shows.
    f->CalcButtonClick(f->CalcButton);
    f->IWAppFormRender();
    EXPECT_EQ(f->ResultsGrid->Cell(1, 4).Text, Printed);
    EXPECT_TRUE(app->TakeMessages().empty());
  }
}

namespace {

// The report window's PDF of the last click; empty when none opened.
std::string OpenedPdf(TGlobemain& Form) {
  for (const std::string& P : Form.TakeInitProcs()) {
    std::smatch m;
    if (!std::regex_search(P, m, std::regex(R"re(NewWindow\("/cache/([0-9a-f]+)")re"))) continue;
    if (auto Entry = TIWAppCache::Take(m[1])) return Entry->Bytes;
  }
  return {};
}

// PDFs that differ only by their clock and identifier cannot be told apart.
void FixDateAndId(TrepPDFExport& F) {
  F.FixedCreationDateTime = 46000.5;
  F.FixedFileID = "00112233445566778899aabbccddeeff";
}

}  // namespace

// Every click's report is made from a copy of the stored template; its PDF is byte for byte the
// one a report read from the template's XML makes with the same fill, the first click of the
// session and the later ones alike.
TEST_F(Report, TheClicksPdfIsTheOneAReportReadFromTheXmlMakes) {
  FixDateAndId(S->repPDFExport2);
  f->TagEdit->Text = "FV-11";
  for (int Click = 0; Click < 2; ++Click) {
    f->Report1Click(nullptr);
    const std::string Clicked = OpenedPdf(*f);
    ASSERT_FALSE(Clicked.empty()) << Click;

    TrepReport R(nullptr);
    repReadReportItem(R, webapp::SizingTemplateDocument().Root());
    webapp::RestoreReportTemplate(R);
    webapp::FillSizingReport(R, f->SizingReportInputs());
    webapp::ShowOnlyPage(R, "Page1");
    R.EngineOptions.DestroyForms = false;
    R.EngineOptions.SetSilentMode(true);
    R.EngineOptions.EnableThreadSafe = true;
    R.PrepareReport(true);
    rt::TMemoryStream Out;
    S->repPDFExport2.Stream = &Out;
    ASSERT_TRUE(R.Export(&S->repPDFExport2));
    S->repPDFExport2.Stream = nullptr;
    EXPECT_TRUE(Clicked == std::string(static_cast<const char*>(Out.Memory()), static_cast<std::size_t>(Out.Size())))
        << "click " << Click;
  }
}

// Sessions fill their own copies, also while their clicks run at the same time: each session's
// PDF is the one it makes alone, and the stored template keeps its own texts.
TEST(ReportSessions, AFillOfOneSessionReachesNeitherAnotherNorTheTemplate) {
  enginesetup::StartReportRoad();
  struct TSession {
    std::unique_ptr<TIWApplication> App = std::make_unique<TIWApplication>();
    TGlobemain* F = nullptr;
    std::string Alone;
  };
  std::vector<TSession> Sessions(3);
  for (std::size_t I = 0; I < Sessions.size(); ++I) {
    TSession& Se = Sessions[I];
    TIWServerController Controller;
    Controller.OnNewSession(*Se.App);
    Se.App->BeginRequest(TIWRequest{}, 1300);
    TCurrentApplicationScope Scope(Se.App.get());
    Se.F = Se.App->CreateForm<TGlobemain>();
    Se.F->Show();
    Se.F->IWAppFormRender();
    FixDateAndId(UserSession()->repPDFExport2);
    Se.F->TagEdit->Text = "TAG-" + std::to_string(I);
    Se.F->CustEditBox->Text = std::string(I + 1, 'C');
    Se.F->Report1Click(nullptr);
    Se.Alone = OpenedPdf(*Se.F);
    ASSERT_FALSE(Se.Alone.empty()) << I;
  }
  EXPECT_NE(Sessions[0].Alone, Sessions[1].Alone) << "the fills differ";

  std::vector<std::string> Wrong(Sessions.size());
  std::vector<std::thread> Threads;
  for (std::size_t I = 0; I < Sessions.size(); ++I)
    Threads.emplace_back([&, I] {
      TCurrentApplicationScope Scope(Sessions[I].App.get());
      for (int Click = 0; Click < 3; ++Click) {
        Sessions[I].F->Report1Click(nullptr);
        if (OpenedPdf(*Sessions[I].F) != Sessions[I].Alone) Wrong[I] += " click " + std::to_string(Click);
      }
    });
  for (auto& T : Threads) T.join();
  for (std::size_t I = 0; I < Sessions.size(); ++I) EXPECT_EQ(Wrong[I], "") << "session " << I;

  auto& Kept = const_cast<TrepReport&>(webapp::SizingTemplatePrototype().Report());
  for (const char* Name : {"TagNO", "CustName"})
    EXPECT_EQ(dynamic_cast<TrepMemoView*>(Kept.FindObject(Name))->Text(), u"") << Name;
  TrepReport Copy(nullptr);
  webapp::LoadSizingTemplate(Copy);
  EXPECT_EQ(dynamic_cast<TrepMemoView*>(Copy.FindObject("TagNO"))->Text(), u"");

  for (auto It = Sessions.rbegin(); It != Sessions.rend(); ++It) {
    TCurrentApplicationScope Scope(It->App.get());
    It->App.reset();
  }
}
