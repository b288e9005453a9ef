// The layout engine: master data paginating under page header and footer, page totals after the
// double pass, empty datasets, stretching and shifting, bands split across pages, bands that can
// never fit, band-tree messages and the preparation around the engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repClassRTTI.h"
#include "report/engine/repDsgnIntf.h"
#include "report/engine/repEngine.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repRes.h"
#include "report/script/sc_iclassesrtti.h"
#include "report/script/sc_ipascal.h"
#include "report/script/sc_isysrtti.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/MemoText.h"
#include "tests/report/engine/A4Page.h"

namespace {

void Start() {
  enginesetup::StartEngine();
  enginesetup::AddScriptModules();
}

using a4page::Memo;
using memotext::Plain;

// A4 with 10 mm margins: 1046.93 pixels of printable height.
struct Layout {
  // A report loads the script modules registered when it is made: they come first.
  struct TStarted {
    TStarted() { Start(); }
  } Started;
  TrepReport Report{nullptr};
  TrepReportPage* Page;
  TrepPageHeader* Header = nullptr;
  TrepPageFooter* Footer = nullptr;
  TrepMasterData* Master = nullptr;
  TrepMemoView* RowMemo = nullptr;
  TrepMemoView* FooterMemo = nullptr;

  Layout() {
    Report.EngineOptions.SilentMode = simSilent;
    Report.EngineOptions.DestroyForms = false;
    Page = a4page::New(Report, "Page1");
  }

  // Page header 50, master rows of BandHeight showing their row number, page footer 50 showing
  // "[Page#] of [TotalPages]".
  void MasterReport(double BandHeight, int Rows) {
    Header = new TrepPageHeader(Page);
    Header->SetName("PageHeader1");
    Header->SetBounds(0, 0, 700, 50);
    Master = MasterRows("MasterData1", 100, BandHeight, Rows);
    RowMemo = Memo(Master, "RowMemo", 0, 0, 200, BandHeight, u"[Line#]");
    Footer = new TrepPageFooter(Page);
    Footer->SetName("PageFooter1");
    Footer->SetBounds(0, 300, 700, 50);
    FooterMemo = Memo(Footer, "FooterMemo", 0, 0, 300, 20, u"[Page#] of [TotalPages]");
  }

  // A master data band across the page, Height high at Top, walking Count rows.
  TrepMasterData* MasterRows(const char* Name, double Top, double Height, int Count) {
    auto* B = new TrepMasterData(Page);
    B->SetName(Name);
    B->SetBounds(0, Top, 700, Height);
    B->SetRowCount(Count);
    return B;
  }

  // "Line 1" .. "Line N", each followed by CR LF.
  static std::u16string NumberedLines(int N) {
    std::u16string Text;
    for (int I = 1; I <= N; ++I) Text += u"Line " + rt::Utf8ToUtf16(std::to_string(I)) + u"\r\n";
    return Text;
  }

  TrepPreviewPages& Pages() { return *static_cast<TrepPreviewPages*>(Report.PreviewPages()); }

  // The texts of the memos named Name on each prepared page.
  std::vector<std::vector<std::string>> Texts(const std::string& Name) {
    std::vector<std::vector<std::string>> Result;
    for (int I = 0; I < Pages().Count(); ++I) {
      std::vector<std::string> Row;
      TrepReportPage* P = Pages().GetPage(I);
      for (TrepComponent* C : P->AllObjects())
        if (auto* M = dynamic_cast<TrepMemoView*>(C); M != nullptr && M->Name() == Name)
          Row.push_back(Plain(M));
      Result.push_back(Row);
    }
    return Result;
  }

  // The lines of the memo Name joined across the pages, each part checked to end above Bottom;
  // the pages it is on go to Where.
  std::u16string LinesAcross(const std::string& Name, double Bottom, std::vector<int>& Where) {
    std::u16string All;
    for (int I = 0; I < Pages().Count(); ++I) {
      auto* M = dynamic_cast<TrepMemoView*>(Find(I, Name));
      if (M == nullptr) continue;
      Where.push_back(I);
      EXPECT_LE(M->AbsTop() + M->Height(), Bottom + 0.01) << I;
      for (int J = 0; J < M->Memo().Count(); ++J) All += M->Memo()[J] + u"\r\n";
    }
    return All;
  }

  TrepComponent* Find(int PageIndex, const std::string& Name) {
    for (TrepComponent* C : Pages().GetPage(PageIndex)->AllObjects())
      if (C->Name() == Name) return C;
    return nullptr;
  }
};

std::vector<int> Counts(const std::vector<std::vector<std::string>>& T) {
  std::vector<int> R;
  for (const auto& P : T) R.push_back(static_cast<int>(P.size()));
  return R;
}

// Keeps the memo texts it is handed, page by page.
struct Recorder : TrepCustomExportFilter {
  Recorder() : TrepCustomExportFilter(NoRegister{}) {
    ShowDialog = false;
    ShowProgress = false;
  }
  void StartPage(TrepReportPage*, int Index) override { Calls.push_back("page " + std::to_string(Index)); }
  void ExportObject(TrepComponent* Obj) override {
    std::string Call = Obj->ClassType()->ClassName() + " " + Obj->Name();
    if (auto* M = dynamic_cast<TrepMemoView*>(Obj)) {
      Call += " " + rt::Utf16ToUtf8(M->Text());
      if (M->Name() == "FooterMemo") Footers.push_back(Plain(M));
    }
    Calls.push_back(Call + " @" + std::to_string(static_cast<int>(Obj->AbsTop())));
  }
  std::vector<std::string> Calls, Footers;
};

std::string TempFile(const std::string& Name) {
  return (std::filesystem::temp_directory_path() / ("layout-" + std::to_string(::getpid()) + "-" + Name)).string();
}

std::vector<std::string> Export(TrepReport& R) {
  Recorder Rec;
  Rec.SetFileName(TempFile("rec.out"));
  EXPECT_TRUE(R.Export(&Rec));
  std::filesystem::remove(Rec.FileName());
  return Rec.Calls;
}

} // namespace

TEST(Layout, MasterDataPaginatesUnderPageHeaderAndFooter) {
  // 1046.93 - 50 - 50 = 946.93 pixels for rows on every page.
  struct Case {
    double BandHeight;
    int Rows;
    std::vector<int> PerPage;
  } Cases[] = {
      {20, 101, {47, 47, 7}},
      {30, 120, {31, 31, 31, 27}},
      {20, 94, {47, 47}},  // the last page exactly full: no empty page after it
      {946.92, 2, {1, 1}},  // a band exactly as tall as the free space fits
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.BandHeight);
    Layout L;
    L.MasterReport(C.BandHeight, C.Rows);
    ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
    const auto Rows = L.Texts("RowMemo");
    EXPECT_EQ(Counts(Rows), C.PerPage);
    // Rows keep their order across pages, each once.
    int Expected = 1;
    for (const auto& P : Rows)
      for (const std::string& T : P) EXPECT_EQ(T, std::to_string(Expected++));
    // Every page has its header and footer; the footer sits at the bottom of the printable area.
    for (int I = 0; I < L.Pages().Count(); ++I) {
      ASSERT_NE(L.Find(I, "PageHeader1"), nullptr);
      TrepComponent* F = L.Find(I, "PageFooter1");
      ASSERT_NE(F, nullptr);
      EXPECT_NEAR(F->Top(), 1046.93 - 50, 0.01);
      ASSERT_NE(L.Find(I, "RowMemo"), nullptr);
      EXPECT_NEAR(L.Find(I, "RowMemo")->AbsTop(), 50, 0.01);
    }
  }
}

TEST(Layout, AMemoPrintedOnceARowStoresEachRowsTextWhole) {
  // The store keeps an object's text in the room its last text took, or copies it when that
  // room does not fit: texts growing, shrinking, repeating and escaped must all come back.
  const std::vector<std::string> Values = {"a",
                                           "a",
                                           "a much longer text than the one before it",
                                           "a much longer text than the one before it!",
                                           "",
                                           "b",
                                           " blanks around ",
                                           "<&> \"quoted\" " + std::string(300, 'x'),
                                           "caf\xC3\xA9",
                                           "z"};
  TrepMemoryDataSet Data(nullptr);
  Data.SetUserName("Values");
  Data.Fields.Add("V");
  for (const std::string& V : Values) Data.AppendRow({rt::Variant(V)});
  Layout L;
  auto* Band = L.MasterRows("MasterData1", 0, 20, 0);
  Band->SetDataSet(&Data);
  auto* M = Memo(Band, "RowMemo", 0, 0, 600, 20, u"");
  M->SetDataSet(&Data);
  M->DataField = "V";
  ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
  std::vector<std::string> Shown;
  for (const auto& P : L.Texts("RowMemo")) Shown.insert(Shown.end(), P.begin(), P.end());
  EXPECT_EQ(Shown, Values);
}

TEST(Layout, PageTotalsAfterTheDoublePass) {
  Layout L;
  L.MasterReport(20, 101);
  L.Report.EngineOptions.DoublePass = true;
  ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
  ASSERT_EQ(L.Pages().Count(), 3);  // the first pass's pages are gone
  EXPECT_EQ(L.Report.Engine()->TotalPages, 3);
  Recorder Rec;
  Rec.SetFileName(TempFile("totals.out"));
  ASSERT_TRUE(L.Report.Export(&Rec));
  std::filesystem::remove(Rec.FileName());
  EXPECT_EQ(Rec.Footers, (std::vector<std::string>{"1 of 3", "2 of 3", "3 of 3"}));
}

TEST(Layout, PreparedPagesSaveLoadSaveAlikeAndExportAlike) {
  Layout L;
  L.MasterReport(20, 60);
  L.Report.EngineOptions.DoublePass = true;
  ASSERT_TRUE(L.Report.PrepareReport());
  rt::TStringStream First;
  L.Pages().SaveToStream(First);
  const std::vector<std::string> Before = Export(L.Report);

  Layout Other;
  rt::TStringStream In(First.DataString());
  Other.Pages().LoadFromStream(In);
  rt::TStringStream Second;
  Other.Pages().SaveToStream(Second);
  EXPECT_EQ(First.DataString(), Second.DataString());
  EXPECT_EQ(Export(Other.Report), Before);
}

TEST(Layout, EmptyDatasetPrintsThePageOnlyWhenAsked) {
  struct Case {
    bool PagePrintIfEmpty, EnginePrintIfEmpty;
    int Pages;
  } Cases[] = {{true, true, 1}, {false, true, 0}, {true, false, 0}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Pages);
    Layout L;
    L.MasterReport(20, 0);
    TrepMemoryDataSet Empty(nullptr);
    Empty.SetUserName("Empty");
    Empty.Fields.Add("A");
    L.Master->SetDataSet(&Empty);
    L.Page->PrintIfEmpty = C.PagePrintIfEmpty;
    L.Report.EngineOptions.PrintIfEmpty = C.EnginePrintIfEmpty;
    EXPECT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
    ASSERT_EQ(L.Pages().Count(), C.Pages);
    if (C.Pages == 1) {
      EXPECT_NE(L.Find(0, "PageHeader1"), nullptr);
      EXPECT_NE(L.Find(0, "PageFooter1"), nullptr);
      EXPECT_EQ(L.Find(0, "RowMemo"), nullptr);
    }
    L.Master->SetDataSet(nullptr);
  }
}

// A dataset with neither a record count nor an end check would be walked for ever: the band
// is left out with an error line naming it, and the rest of the page still prints.
TEST(Layout, ADataBandOverADatasetWithoutEndIsReportedAndLeftOut) {
  Layout L;
  L.MasterReport(20, 0);
  TrepUserDataSet Endless(nullptr);
  Endless.SetUserName("Endless");
  L.Master->SetDataSet(&Endless);
  L.Report.PrepareReport();
  EXPECT_NE(L.Report.Errors().Text().find("MasterData1: dataset \"Endless\" has no end"), std::string::npos)
      << L.Report.Errors().Text();
  ASSERT_GE(L.Pages().Count(), 1);
  EXPECT_NE(L.Find(0, "PageHeader1"), nullptr);
  EXPECT_EQ(L.Find(0, "RowMemo"), nullptr);
  L.Master->SetDataSet(nullptr);
}

TEST(Layout, ABandLessPageGivesOnePagePerCopyWithItsObjectsInPlace) {
  Layout L;
  Memo(L.Page, "Title", 30, 40, 200, 20, u"Hello");
  L.Page->SetPageCount(2);
  ASSERT_TRUE(L.Report.PrepareReport());
  ASSERT_EQ(L.Pages().Count(), 2);
  for (int I = 0; I < 2; ++I) {
    TrepComponent* T = L.Find(I, "Title");
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(T->Left(), 30);
    EXPECT_EQ(T->AbsTop(), 40);
  }
  // An invisible page gives nothing.
  L.Page->SetVisible(false);
  ASSERT_TRUE(L.Report.PrepareReport());
  EXPECT_EQ(L.Pages().Count(), 0);
}

TEST(Layout, StretchedMemoShiftsTheObjectsBelowIt) {
  struct Case {
    const char* Name;
    std::u16string Text;
    bool CanShrink;
    int Sign;  // +1 the memo grows, -1 it shrinks
  } Cases[] = {
      {"grows", u"one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix", false, 1},
      {"shrinks", u"", true, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Layout L;
    auto* Band = L.MasterRows("MasterData1", 0, 100, 1);
    Band->Stretched = true;
    TrepMemoView* Grow = Memo(Band, "Grow", 10, 10, 100, 40, C.Text);
    Grow->StretchMode = smActualHeight;
    Grow->CanShrink = C.CanShrink;
    Memo(Band, "Below", 10, 60, 100, 20, u"b");
    Memo(Band, "Under", 10, 90, 100, 10, u"u");
    Memo(Band, "Beside", 300, 20, 100, 10, u"s");
    ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
    ASSERT_EQ(L.Pages().Count(), 1);
    const double Delta = L.Find(0, "Grow")->Height() - 40;
    EXPECT_GT(Delta * C.Sign, 0);
    EXPECT_NEAR(L.Find(0, "Below")->Top(), 60 + Delta, 1e-6);
    EXPECT_NEAR(L.Find(0, "Under")->Top(), 90 + Delta, 1e-6);
    EXPECT_NEAR(L.Find(0, "Beside")->Top(), 20, 1e-6);
    EXPECT_NEAR(L.Find(0, "MasterData1")->Height(), 100 + Delta, 1e-6);
    // The template is as it was.
    EXPECT_EQ(Grow->Height(), 40);
    EXPECT_EQ(Band->FindObject("Below")->Top(), 60);
  }
}

TEST(Layout, ShiftModes) {
  // Below a memo that grows from 20 to its text's height.
  struct Case {
    TrepShiftMode Mode;
    double Top;
    bool Moves;
  } Cases[] = {
      {smAlways, 40, true},
      {smDontShift, 40, false},
      {smWhenOverlapped, 200, false},  // far below: the grown memo never reaches it
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Mode);
    Layout L;
    auto* Band = L.MasterRows("MasterData1", 0, 300, 1);
    TrepMemoView* Grow = Memo(Band, "Grow", 10, 10, 100, 20, u"1\r\n2\r\n3\r\n4\r\n5");
    Grow->StretchMode = smActualHeight;
    TrepMemoView* Below = Memo(Band, "Below", 10, C.Top, 100, 20, u"b");
    Below->ShiftMode = C.Mode;
    ASSERT_TRUE(L.Report.PrepareReport());
    const double Delta = L.Find(0, "Grow")->Height() - 20;
    ASSERT_GT(Delta, 0);
    EXPECT_NEAR(L.Find(0, "Below")->Top(), C.Moves ? C.Top + Delta : C.Top, 1e-6);
  }
}

TEST(Layout, ABandTallerThanThePageIsSplit) {
  Layout L;
  auto* Band = L.MasterRows("MasterData1", 0, 40, 1);
  Band->Stretched = true;
  const std::u16string Text = Layout::NumberedLines(200);
  TrepMemoView* Long = Memo(Band, "Long", 0, 0, 300, 40, Text);
  Long->StretchMode = smActualHeight;
  ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
  ASSERT_GT(L.Pages().Count(), 2);
  // Every line comes out once, in order, across the pages.
  std::u16string All;
  for (int I = 0; I < L.Pages().Count(); ++I) {
    auto* M = dynamic_cast<TrepMemoView*>(L.Find(I, "Long"));
    ASSERT_NE(M, nullptr) << I;
    EXPECT_LE(M->AbsTop() + M->Height(), 1046.93 + 0.01);
    for (int J = 0; J < M->Memo().Count(); ++J) All += M->Memo()[J] + u"\r\n";
  }
  EXPECT_EQ(All, Text);

  // An object taller than any page comes out whole on the first part.
  Layout Tall;
  auto* B2 = Tall.MasterRows("MasterData1", 0, 1500, 1);
  auto* Shape = new TrepShapeView(B2);
  Shape->SetName("Huge");
  Shape->SetBounds(0, 0, 100, 1500);
  ASSERT_TRUE(Tall.Report.PrepareReport()) << Tall.Report.Errors().Text();
  ASSERT_GE(Tall.Pages().Count(), 1);
  ASSERT_NE(Tall.Find(0, "Huge"), nullptr);
  EXPECT_EQ(Tall.Find(0, "Huge")->Height(), 1500);
}

TEST(Layout, ATitleTallerThanThePageIsSplitLikeAnyBand) {
  struct Case {
    const char* Name;
    bool TitleBeforeHeader;
  } Cases[] = {{"title above the page header", true}, {"title below the page header", false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Layout L;
    L.MasterReport(20, 3);
    L.Page->TitleBeforeHeader = C.TitleBeforeHeader;
    auto* Title = new TrepReportTitle(L.Page);
    Title->SetName("ReportTitle1");
    Title->SetBounds(0, 10, 700, 40);
    Title->Stretched = true;
    const std::u16string Text = Layout::NumberedLines(200);
    Memo(Title, "Long", 0, 0, 300, 40, Text)->StretchMode = smActualHeight;
    ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
    ASSERT_GE(L.Pages().Count(), 3);
    // Every line once, in order, inside the printable area above the footer.
    std::vector<int> Where;
    EXPECT_EQ(L.LinesAcross("Long", 1046.93 - 50, Where), Text);
    ASSERT_GE(Where.size(), 3u);
    // The pages the title goes on to open with their page header.
    for (int I : Where) {
      if (I > 0) {
        EXPECT_NE(L.Find(I, "PageHeader1"), nullptr) << I;
      }
    }
    // The rows follow the title's last part.
    const int LastTitlePage = Where.back();
    ASSERT_NE(L.Find(LastTitlePage, "RowMemo"), nullptr);
    EXPECT_EQ(L.Texts("RowMemo")[LastTitlePage], (std::vector<std::string>{"1", "2", "3"}));
  }
}

TEST(Layout, ASummaryThatDoesNotFitTheLastPageMovesToANewPage) {
  struct Case {
    double Height;
    std::vector<std::string> Footers;
  } Cases[] = {
      // 38 rows of 20 under the 50 header leave 186.93 above the footer.
      {200, {"1 of 2", "2 of 2"}},
      {186.9, {"1 of 1"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Height);
    Layout L;
    L.MasterReport(20, 38);
    L.Report.EngineOptions.DoublePass = true;
    auto* S = new TrepReportSummary(L.Page);
    S->SetName("Summary1");
    S->SetBounds(0, 200, 700, C.Height);
    Memo(S, "SummaryMemo", 0, 0, 300, 20, u"end");
    ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
    Recorder Rec;
    Rec.SetFileName(TempFile("summary.out"));
    ASSERT_TRUE(L.Report.Export(&Rec));
    std::filesystem::remove(Rec.FileName());
    EXPECT_EQ(Rec.Footers, C.Footers);
    const int Last = L.Pages().Count() - 1;
    TrepComponent* Placed = L.Find(Last, "Summary1");
    ASSERT_NE(Placed, nullptr);
    // Whole, above the page footer: under the rows, or under the header of a page of its own.
    EXPECT_NEAR(Placed->Height(), C.Height, 0.01);
    EXPECT_LE(Placed->Top() + Placed->Height(), 1046.93 - 50 + 0.01);
    EXPECT_NEAR(Placed->Top(), Last == 0 ? 50 + 38 * 20 : 50, 0.01);
    for (int I = 0; I < L.Pages().Count(); ++I) EXPECT_NE(L.Find(I, "PageFooter1"), nullptr) << I;
  }

  // Taller than a page: split over the pages after the rows, every line once.
  Layout L;
  L.MasterReport(20, 38);
  auto* S = new TrepReportSummary(L.Page);
  S->SetName("Summary1");
  S->SetBounds(0, 200, 700, 1500);
  S->Stretched = true;
  const std::u16string Text = Layout::NumberedLines(120);
  Memo(S, "SummaryMemo", 0, 0, 300, 1500, Text)->StretchMode = smActualHeight;
  ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
  ASSERT_GE(L.Pages().Count(), 3);
  std::vector<int> Where;
  EXPECT_EQ(L.LinesAcross("SummaryMemo", 1046.93 - 50, Where), Text);
  EXPECT_EQ(static_cast<int>(Where.size()), L.Pages().Count());
  for (int I = 0; I < L.Pages().Count(); ++I) EXPECT_NE(L.Find(I, "PageFooter1"), nullptr) << I;
}

TEST(Layout, EveryPartOfASplitBandCarriesItsFrameSizedToThePart) {
  Layout L;
  auto* Band = L.MasterRows("MasterData1", 0, 40, 1);
  Band->Stretched = true;
  Band->Frame().Typ = TrepFrameTypes{ftTop, ftBottom};
  Memo(Band, "Long", 0, 0, 300, 40, Layout::NumberedLines(120))->StretchMode = smActualHeight;
  ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
  ASSERT_GE(L.Pages().Count(), 2);
  for (int I = 0; I < L.Pages().Count(); ++I) {
    auto* Part = dynamic_cast<TrepBand*>(L.Find(I, "MasterData1"));
    ASSERT_NE(Part, nullptr) << I;
    ASSERT_GE(Part->Objects().Count(), 2) << I;
    // The frame is drawn by a memo beneath the part's objects, as tall as the part.
    auto* Fill = dynamic_cast<TrepMemoView*>(Part->Objects().Items(0));
    ASSERT_NE(Fill, nullptr) << I;
    EXPECT_TRUE(Fill->Frame().Typ.Contains(ftTop)) << I;
    EXPECT_NEAR(Fill->Height(), Part->Height(), 0.01) << I;
    EXPECT_EQ(Part->Objects().Items(1)->Name(), "Long") << I;
  }
  // The template band is left without its fill object.
  EXPECT_EQ(Band->FillMemo(), nullptr);
  EXPECT_EQ(Band->Objects().Count(), 1);
}

TEST(Layout, ABandThatCanNeverFitEndsWithAnErrorLine) {
  Layout L;
  // A page header taller than the page leaves no room on any page.
  auto* Header = new TrepPageHeader(L.Page);
  Header->SetName("PageHeader1");
  Header->SetBounds(0, 0, 700, 1100);
  auto* Band = L.MasterRows("MasterData1", 1200, 1200, 1);
  std::u16string Text;
  for (int I = 0; I < 100; ++I) Text += u"x\r\n";
  Memo(Band, "Long", 0, 0, 300, 1200, Text)->StretchMode = smActualHeight;
  EXPECT_FALSE(L.Report.PrepareReport());
  EXPECT_NE(L.Report.Errors().Text().find("MasterData1: the band does not fit on a page"), std::string::npos)
      << L.Report.Errors().Text();
  EXPECT_LE(L.Pages().Count(), TrepEngine::MaxFruitlessSplitSteps + 1);
}

TEST(Layout, BandTreeMessagesStopTheRun) {
  struct Case {
    const char* Name;
    std::string Message;
  } Cases[] = {
      {"footer above its data band", "Unconnected header/footer Footer1"},
      {"sub-detail right under the master", "Incorrect band position: SubdetailData1"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Layout L;
    L.MasterRows("MasterData1", 100, 20, 2);
    if (C.Message.find("Footer1") != std::string::npos) {
      auto* F = new TrepFooter(L.Page);
      F->SetName("Footer1");
      F->SetBounds(0, 50, 700, 20);
    } else {
      auto* S = new TrepSubdetailData(L.Page);
      S->SetName("SubdetailData1");
      S->SetBounds(0, 150, 700, 20);
      S->SetRowCount(2);
    }
    EXPECT_FALSE(L.Report.PrepareReport());
    EXPECT_NE(L.Report.Errors().IndexOf(C.Message), -1) << L.Report.Errors().Text();
    EXPECT_EQ(L.Pages().Count(), 0);
  }
}

TEST(Layout, HeadersFootersAndDetails) {
  Layout L;
  auto* H = new TrepHeader(L.Page);
  H->SetName("Header1");
  H->SetBounds(0, 50, 700, 20);
  L.MasterRows("MasterData1", 100, 20, 2);
  auto* D = new TrepDetailData(L.Page);
  D->SetName("DetailData1");
  D->SetBounds(0, 150, 700, 20);
  D->SetRowCount(3);
  auto* F = new TrepFooter(L.Page);
  F->SetName("Footer1");
  F->SetBounds(0, 200, 700, 20);
  Memo(F, "Total", 0, 0, 200, 20, u"[COUNT(DetailData1)]");
  // A data band whose filter holds for no record shows neither header nor footer.
  auto* FH = new TrepHeader(L.Page);
  FH->SetName("Header2");
  FH->SetBounds(0, 300, 700, 20);
  auto* FM = L.MasterRows("MasterData2", 320, 20, 4);
  FM->Filter = "1 = 2";
  ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
  std::vector<std::string> Bands;
  for (TrepComponent* C : L.Pages().GetPage(0)->Objects())
    if (dynamic_cast<TrepBand*>(C) != nullptr && dynamic_cast<TrepNullBand*>(C) == nullptr) Bands.push_back(C->Name());
  // The footer right under the detail band is the detail's: it closes each master row's details.
  EXPECT_EQ(Bands, (std::vector<std::string>{"Header1", "MasterData1", "DetailData1", "DetailData1", "DetailData1",
                                             "Footer1", "MasterData1", "DetailData1", "DetailData1", "DetailData1",
                                             "Footer1"}));
  EXPECT_EQ(L.Texts("Total")[0], (std::vector<std::string>{"3", "3"}));
}

TEST(PrepareReport, ChecksScriptAndRestoresTheTemplate) {
  {
    Layout L;
    L.Report.DataSets().Add(nullptr);
    L.Report.DataSets().Items(0)->SetDataSetName("Missing");
    EXPECT_FALSE(L.Report.PrepareReport());
    EXPECT_NE(L.Report.Errors().Text().find("Missing"), std::string::npos) << L.Report.Errors().Text();
  }
  {
    Layout L;
    L.Report.ScriptText().SetText("begin\r\n  x := ;\r\nend.");
    EXPECT_FALSE(L.Report.PrepareReport());
    EXPECT_NE(L.Report.Errors().Text().find("Script error"), std::string::npos) << L.Report.Errors().Text();
  }
  for (bool DestroyForms : {true, false}) {
    SCOPED_TRACE(DestroyForms);
    Layout L;
    Memo(L.Page, "Title", 30, 40, 200, 20, u"Before");
    L.Report.ScriptText().SetText("begin\r\n  Title.Text := 'During';\r\nend.");
    L.Report.EngineOptions.DestroyForms = DestroyForms;
    ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
    EXPECT_EQ(L.Texts("Title")[0], std::vector<std::string>{"During"});
    auto* T = dynamic_cast<TrepMemoView*>(L.Report.FindObject("Title"));
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(Plain(T), DestroyForms ? "Before" : "During");
  }
  {
    // Terminated by the main block: the engine does not run, and that is no error.
    Layout L;
    Memo(L.Page, "Title", 30, 40, 200, 20, u"x");
    L.Report.ScriptText().SetText("begin\r\n  Report.Terminated := True;\r\nend.");
    EXPECT_FALSE(L.Report.PrepareReport());
    EXPECT_EQ(L.Report.Errors().Count(), 0) << L.Report.Errors().Text();
    EXPECT_EQ(L.Pages().Count(), 0);
  }
}

TEST(Layout, GroupsBreakOnTheirConditionAndFootersSeeTheGroupsLastRecord) {
  Layout L;
  TrepMemoryDataSet Data(nullptr);
  Data.SetUserName("Data");
  Data.Fields.Add("K");
  Data.Fields.Add("V");
  for (const char* K : {"A", "A", "B", "B", "B", "C"}) Data.AppendRow({rt::Variant(K), rt::Variant(1)});
  L.Report.DataSets().Add(&Data);
  auto* GH = new TrepGroupHeader(L.Page);
  GH->SetName("GroupHeader1");
  GH->SetBounds(0, 50, 700, 20);
  GH->Condition = "Data.\"K\"";
  Memo(GH, "Key", 0, 0, 100, 20, u"[Data.\"K\"]");
  auto* M = new TrepMasterData(L.Page);
  M->SetName("MasterData1");
  M->SetBounds(0, 100, 700, 20);
  M->SetDataSet(&Data);
  auto* GF = new TrepGroupFooter(L.Page);
  GF->SetName("GroupFooter1");
  GF->SetBounds(0, 150, 700, 20);
  GF->HideIfSingleDataRecord = true;
  Memo(GF, "Count", 0, 0, 100, 20, u"[Data.\"K\"] [COUNT(MasterData1)]");
  ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
  std::vector<std::string> Bands;
  for (TrepComponent* C : L.Pages().GetPage(0)->Objects()) Bands.push_back(C->Name());
  // C has a single record: its footer is hidden.
  EXPECT_EQ(Bands, (std::vector<std::string>{"GroupHeader1", "MasterData1", "MasterData1", "GroupFooter1",
                                             "GroupHeader1", "MasterData1", "MasterData1", "MasterData1",
                                             "GroupFooter1", "GroupHeader1", "MasterData1"}));
  EXPECT_EQ(L.Texts("Key")[0], (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(L.Texts("Count")[0], (std::vector<std::string>{"A 2", "B 3"}));
  M->SetDataSet(nullptr);
  L.Report.DataSets().Clear();
}

TEST(Layout, AGroupConditionOnTheLineNumberSeesTheRowAboutToPrint) {
  Layout L;
  auto* GH = new TrepGroupHeader(L.Page);
  GH->SetName("GroupHeader1");
  GH->SetBounds(0, 50, 700, 20);
  GH->Condition = "(<Line#> - 1) div 3";
  Memo(GH, "GroupNo", 0, 0, 100, 20, u"[Line#]");
  auto* M = L.MasterRows("MasterData1", 100, 20, 9);
  Memo(M, "RowMemo", 0, 0, 100, 20, u"[Line#]");
  auto* GF = new TrepGroupFooter(L.Page);
  GF->SetName("GroupFooter1");
  GF->SetBounds(0, 150, 700, 20);
  Memo(GF, "Count", 0, 0, 100, 20, u"[COUNT(MasterData1)] [Line#]");
  ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
  // The rows under each group header, in order.
  std::vector<std::vector<std::string>> Groups;
  for (TrepComponent* C : L.Pages().GetPage(0)->AllObjects()) {
    if (C->Name() == "GroupHeader1") Groups.emplace_back();
    if (C->Name() == "RowMemo" && !Groups.empty()) Groups.back().push_back(Plain(static_cast<TrepMemoView*>(C)));
  }
  EXPECT_EQ(Groups, (std::vector<std::vector<std::string>>{{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}}));
  EXPECT_EQ(L.Texts("GroupNo")[0], (std::vector<std::string>{"1", "2", "3"}));
  // A footer sees the last row of its group.
  EXPECT_EQ(L.Texts("Count")[0], (std::vector<std::string>{"3 3", "3 6", "3 9"}));
}

// ---------------------------------------------------------------------------------------------
// Endless pages

TEST(Layout, AnEndlessPageGrowsByTheSummaryAndKeepsItsFooterOnThePage) {
  struct Case {
    const char* Name;
    bool Summary;
    double FooterTop, PageBands;
  } Cases[] = {
      {"without a summary", false, 2000, 2030},
      // The summary's 300 pixels come between the rows and the footer, inside the page.
      {"with a summary", true, 2300, 2330},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Layout L;
    L.Page->EndlessHeight = true;
    L.MasterReport(20, 100);
    L.Header->SetVisible(false);
    L.Footer->SetHeight(30);
    if (C.Summary) {
      auto* S = new TrepReportSummary(L.Page);
      S->SetName("Summary1");
      S->SetBounds(0, 200, 700, 300);
      Memo(S, "SummaryMemo", 0, 0, 100, 20, u"end");
    }
    ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
    ASSERT_EQ(L.Pages().Count(), 1);
    if (C.Summary) {
      ASSERT_NE(L.Find(0, "Summary1"), nullptr);
      EXPECT_NEAR(L.Find(0, "Summary1")->Top(), 2000, 1e-6);
    }
    TrepComponent* Footer = L.Find(0, "PageFooter1");
    ASSERT_NE(Footer, nullptr);
    EXPECT_NEAR(Footer->Top(), C.FooterTop, 1e-6);
    // The paper holds the bands and the margins of 10 mm above and below (kept to 0.01 mm).
    TrepReportPage* P = L.Pages().GetPage(0);
    EXPECT_NEAR(P->PaperHeight(), C.PageBands / 3.77953 + 20, 0.0051);
    EXPECT_NEAR((P->PaperHeight() - P->TopMargin - P->BottomMargin) * 3.77953, Footer->Top() + Footer->Height(), 0.02);
  }
}

TEST(Layout, EachPieceOfAnEndlessPageBrokenByAGroupIsAsTallAsItsBands) {
  Layout L;
  L.Page->EndlessHeight = true;
  TrepMemoryDataSet Data(nullptr);
  Data.SetUserName("Data");
  Data.Fields.Add("K");
  const std::pair<const char*, int> Groups[] = {{"A", 50}, {"B", 2}, {"C", 10}};
  for (const auto& [K, N] : Groups)
    for (int I = 0; I < N; ++I) Data.AppendRow({rt::Variant(K)});
  L.Report.DataSets().Add(&Data);
  auto* GH = new TrepGroupHeader(L.Page);
  GH->SetName("GroupHeader1");
  GH->SetBounds(0, 50, 700, 20);
  GH->Condition = "Data.\"K\"";
  GH->StartNewPage = true;
  auto* M = L.MasterRows("MasterData1", 100, 20, 0);
  M->SetDataSet(&Data);
  auto* Footer = new TrepPageFooter(L.Page);
  Footer->SetName("PageFooter1");
  Footer->SetBounds(0, 300, 700, 30);
  ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
  ASSERT_EQ(L.Pages().Count(), 3);
  for (int I = 0; I < 3; ++I) {
    SCOPED_TRACE(I);
    // The group header, its rows, then the footer.
    const double Rows = 20 + 20 * Groups[I].second;
    TrepComponent* F = L.Find(I, "PageFooter1");
    ASSERT_NE(F, nullptr);
    EXPECT_NEAR(F->Top(), Rows, 1e-6);
    EXPECT_NEAR(L.Pages().GetPage(I)->PaperHeight(), (Rows + 30) / 3.77953 + 20, 0.0051);
  }
  M->SetDataSet(nullptr);
  L.Report.DataSets().Clear();
}

TEST(Layout, EveryCopyOfAnEndlessPageKeepsItsOwnHeight) {
  // One copy of the page per record of P; each shows the rows of D in its group.
  Layout L;
  L.Page->EndlessHeight = true;
  TrepMemoryDataSet P(nullptr), D(nullptr);
  P.SetUserName("P");
  P.Fields.Add("N");
  for (int N : {1, 2}) P.AppendRow({rt::Variant(N)});
  D.SetUserName("D");
  D.Fields.Add("G");
  for (int G : {1, 1, 1, 2}) D.AppendRow({rt::Variant(G)});
  L.Report.DataSets().Add(&P);
  L.Report.DataSets().Add(&D);
  L.Page->SetDataSet(&P);
  auto* M = L.MasterRows("MasterData1", 100, 20, 0);
  M->SetDataSet(&D);
  M->Filter = "<D.\"G\"> = <P.\"N\">";
  auto* Footer = new TrepPageFooter(L.Page);
  Footer->SetName("PageFooter1");
  Footer->SetBounds(0, 300, 700, 30);
  ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
  ASSERT_EQ(L.Pages().Count(), 2);
  const double Rows[] = {60, 20};
  for (int I = 0; I < 2; ++I) {
    SCOPED_TRACE(I);
    ASSERT_NE(L.Find(I, "PageFooter1"), nullptr);
    EXPECT_NEAR(L.Find(I, "PageFooter1")->Top(), Rows[I], 1e-6);
    EXPECT_NEAR(L.Pages().GetPage(I)->PaperHeight(), (Rows[I] + 30) / 3.77953 + 20, 0.0051);
  }
  M->SetDataSet(nullptr);
  L.Page->SetDataSet(nullptr);
  L.Report.DataSets().Clear();
}

// A condition whose value is no Boolean (a text, a set, an array) does not hold: the report
// prints every row, and its error list names each such condition once, not once per row.
TEST(PrepareReport, ConditionsThatGiveNoBooleanDoNotHoldAndAreListedOnce) {
  Layout L;
  L.MasterReport(20, 4);
  const char* Bad[] = {"'abc'", "[1, 2]", "VarArrayCreate([0, 1], 12)"};
  for (const char* C : Bad) {
    auto* H = static_cast<TrepHighlight*>(L.RowMemo->Highlights().Add());
    H->Condition = C;
    H->Font().SetColor(0x00FF00);
  }
  auto* Good = static_cast<TrepHighlight*>(L.RowMemo->Highlights().Add());
  Good->Condition = "<Line#> = 2";
  Good->Font().SetColor(0x0000FF);
  TrepMemoView* Yes = Memo(L.Master, "YesNo", 300, 0, 100, 20, u"[IIF('abc', 'yes', 'no')] ['abc']");
  Yes->DisplayFormat().Kind = fkBoolean;
  Yes->DisplayFormat().FormatStr = "No,Yes";
  // A filter that cannot be worked out shows no row; a group whose value cannot be compared
  // with the last one does not break.
  auto* Filtered = L.MasterRows("MasterData2", 200, 20, 3);
  Filtered->Filter = "'abc'";
  Memo(Filtered, "FilteredRow", 0, 0, 100, 20, u"[Line#]");
  auto* GH = new TrepGroupHeader(L.Page);
  GH->SetName("GroupHeader1");
  GH->SetBounds(0, 250, 700, 20);
  GH->Condition = "VarArrayCreate([0, 1], 12)";
  Memo(GH, "GroupTitle", 0, 0, 100, 20, u"Group");
  auto* Grouped = L.MasterRows("MasterData3", 280, 20, 3);
  Memo(Grouped, "GroupedRow", 0, 0, 100, 20, u"[Line#]");

  // The run goes to its end; as with any expression error, its errors make it report failure.
  EXPECT_FALSE(L.Report.PrepareReport());
  ASSERT_EQ(L.Pages().Count(), 1);
  EXPECT_EQ(L.Texts("RowMemo")[0], (std::vector<std::string>{"1", "2", "3", "4"}));
  std::vector<int> Colors;
  for (TrepComponent* C : L.Pages().GetPage(0)->AllObjects())
    if (auto* M = dynamic_cast<TrepMemoView*>(C); M != nullptr && M->Name() == "RowMemo")
      Colors.push_back(M->Font().Color());
  EXPECT_EQ(Colors, (std::vector<int>{gfx::clBlack, 0x0000FF, gfx::clBlack, gfx::clBlack}));
  // IIF takes the false branch; a Boolean format prints a text as any other value: No.
  EXPECT_EQ(L.Texts("YesNo")[0], (std::vector<std::string>(4, "No No")));
  EXPECT_TRUE(L.Texts("FilteredRow")[0].empty());
  EXPECT_EQ(L.Texts("GroupTitle")[0].size(), 1u);
  EXPECT_EQ(L.Texts("GroupedRow")[0], (std::vector<std::string>{"1", "2", "3"}));

  const std::string Errors = L.Report.Errors().Text();
  for (const std::string Named : {"RowMemo: cannot compare the value of 'abc'", "RowMemo: cannot compare the value of [1, 2]",
                                  "RowMemo: cannot compare the value of VarArrayCreate([0, 1], 12)",
                                  "MasterData2: cannot compare the value of 'abc'",
                                  "GroupHeader1: cannot compare the value of VarArrayCreate([0, 1], 12)"}) {
    const std::size_t At = Errors.find(Named + "\r\n");
    EXPECT_NE(At, std::string::npos) << Named << "\n" << Errors;
    EXPECT_EQ(Errors.find(Named + "\r\n", At + 1), std::string::npos) << Named;
  }
}

// A report that never had script text of its own prepares in every syntax: it gets that
// syntax's empty program, not the Pascal-like one. So does a report whose script text was
// emptied, or holds only blanks and comments.
TEST(PrepareReport, AReportWithoutScriptTextPreparesInEverySyntax) {
  struct {
    const char* Syntax;
    const char* Comment;
  } const Syntaxes[] = {{"PascalScript", "{ nothing yet }"},
                        {"D++Uderir", "// nothing yet"},
                        {"RiravUdevad", "' nothing yet"},
                        {"JScript", "/* nothing yet */"}};
  for (const auto& S : Syntaxes) {
    for (const char* Text : {static_cast<const char*>(nullptr), "", " \r\n\t\r\n", S.Comment}) {
      SCOPED_TRACE(std::string(S.Syntax) + (Text ? " text \"" + std::string(Text) + "\"" : " default text"));
      Layout L;
      L.MasterReport(20, 2);
      L.Report.ScriptLanguage = S.Syntax;
      if (Text) L.Report.ScriptText().SetText(Text);
      ASSERT_TRUE(L.Report.PrepareReport()) << L.Report.Errors().Text();
      EXPECT_EQ(L.Report.Errors().Text(), "");
      EXPECT_EQ(L.Texts("RowMemo")[0], (std::vector<std::string>{"1", "2"}));
    }
  }
}

// A slip in a report's script text stops the preparation, and the error list names the script's
// line and column, in every syntax. Before, the JS-like and Basic-like programs ended at the slip
// and the report prepared as if nothing was wrong: a routine after it was missing and only a
// memo calling it said so. The same script mended prepares and the routine answers.
TEST(PrepareReport, AScriptWithASlipIsNotPreparedAndTheErrorListNamesItsLine) {
  // Errors: what the error list holds; none for a script mended, which prepares.
  struct {
    const char* Syntax;
    const char* Text;
    const char* Errors;
  } const Cases[] = {
      {"JScript", "var k = 5;\r\nk %= 2;\r\nfunction Twice(x) { return x * 2; }",
       "Script error at 2:3: Statement expected\r\n"},
      {"JScript", "function Twice(x) { return x * 2; }\r\n/* never closed", "Script error at 2:1: Unterminated comment\r\n"},
      {"RiravUdevad", "Dim k = 5\r\nEnd If\r\nFunction Twice(x)\r\n  Return x * 2\r\nEnd Function\r\n",
       "Script error at 2:1: Statement expected\r\n"},
      {"D++Uderir", "int Twice(int x) { return x * 2; }\r\n{ }\r\n}", "Script error at 3:1: End of script expected\r\n"},
      {"PascalScript", "function Twice(x: Integer): Integer; begin Result := x * 2; end;\r\n{ never closed\r\nbegin\r\nend.",
       "Script error at 2:1: Unterminated comment\r\n"},
      {"JScript", "var k = 5;\r\nk = k % 2;\r\nfunction Twice(x) { return x * 2; }\r\n/* closed */", ""},
      {"RiravUdevad", "Dim k = 5\r\nFunction Twice(x)\r\n  Return x * 2\r\nEnd Function\r\n' done", ""},
      {"D++Uderir", "int Twice(int x) { return x * 2; }\r\n{ }\r\n// done", ""},
      {"PascalScript", "function Twice(x: Integer): Integer; begin Result := x * 2; end;\r\nbegin\r\nend. { done }", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Syntax) + ": " + C.Text);
    Layout L;
    L.MasterReport(20, 2);
    L.RowMemo->SetText(u"[Twice(21)]");
    L.Report.ScriptLanguage = C.Syntax;
    L.Report.ScriptText().SetText(C.Text);
    const bool Prepared = L.Report.PrepareReport();
    EXPECT_EQ(L.Report.Errors().Text(), C.Errors);
    if (*C.Errors != '\0') {
      EXPECT_FALSE(Prepared);
      EXPECT_EQ(L.Pages().Count(), 0);
    } else {
      ASSERT_TRUE(Prepared);
      EXPECT_EQ(L.Texts("RowMemo")[0], (std::vector<std::string>{"42", "42"}));
    }
  }
}

namespace {

// A canvas that holds the drawing at its HoldAt-th text run until it is let go: a long memo's
// layout stopped half-way, its thread inside its layout scope.
class THeldCanvas : public gfx::TRecordingCanvas {
public:
  void ExtTextOut(const gfx::TTextOut& T) override {
    TRecordingCanvas::ExtTextOut(T);
    if (++Runs != HoldAt) return;
    std::unique_lock<std::mutex> L(Lock);
    Held = true;
    Changed.notify_all();
    // Let go at once when the test ends first; the bound only spares a failing run a hang.
    Changed.wait_for(L, std::chrono::seconds(60), [&] { return LetGo; });
  }
  static constexpr int HoldAt = 40;
  int Runs = 0;
  std::mutex Lock;
  std::condition_variable Changed;
  bool Held = false, LetGo = false;
};

} // namespace

// While one thread's memo of 60,000 characters is held half-way through its drawing, another
// thread prepares a report whose memo stretches, draws its page and measures a memo: none of it
// waits for the long memo's layout.
TEST(Layout, ALongMemoBeingDrawnHoldsNoOtherThreadsReport) {
  Layout Long, Short;
  std::u16string Text;
  for (int I = 0; Text.size() < 60000; ++I) Text += u"valve trim " + rt::Utf8ToUtf16(std::to_string(I)) + u" ";
  auto* Band = Long.MasterRows("MasterData1", 0, 900, 1);
  TrepMemoView* Big = Memo(Band, "Big", 0, 0, 300, 900, Text);
  auto* Rows = Short.MasterRows("MasterData1", 0, 40, 2);
  Rows->Stretched = true;
  TrepMemoView* Grow = Memo(Rows, "Grow", 10, 10, 100, 20, u"Cv 12.5\r\nKv 10.8\r\nxT 0.72");
  Grow->StretchMode = smActualHeight;
  Memo(Rows, "Row", 200, 10, 100, 20, u"[Line#]");

  THeldCanvas Held;
  std::thread Drawer([&] { Big->Draw(Held, 1, 1, 0, 0); });
  {
    std::unique_lock<std::mutex> L(Held.Lock);
    ASSERT_TRUE(Held.Changed.wait_for(L, std::chrono::seconds(60), [&] { return Held.Held; }));
  }
  std::mutex M;
  std::condition_variable Cv;
  bool Done = false, Prepared = false;
  int Drawn = 0;
  double Measured = 0;
  std::thread Other([&] {
    Prepared = Short.Report.PrepareReport();
    gfx::TRecordingCanvas C;
    if (Prepared) Short.Pages().DrawPage(0, C, 1, 1, 0, 0, false);
    for (const gfx::TCanvasOp& Op : C.Ops) Drawn += Op.Kind == gfx::TCanvasOp::opText;
    Measured = Grow->CalcHeight();
    std::lock_guard<std::mutex> L(M);
    Done = true;
    Cv.notify_all();
  });
  bool DoneWhileHeld;
  {
    std::unique_lock<std::mutex> L(M);
    DoneWhileHeld = Cv.wait_for(L, std::chrono::seconds(60), [&] { return Done; });
  }
  const int RunsWhileHeld = Held.Runs;
  {
    std::lock_guard<std::mutex> L(Held.Lock);
    Held.LetGo = true;
    Held.Changed.notify_all();
  }
  Other.join();
  Drawer.join();
  EXPECT_TRUE(DoneWhileHeld);
  EXPECT_EQ(RunsWhileHeld, THeldCanvas::HoldAt);  // the long memo had not moved on
  EXPECT_TRUE(Prepared) << Short.Report.Errors().Text();
  EXPECT_GE(Drawn, 4);  // the two rows' memos
  EXPECT_GT(Measured, 40);
  // And the long memo then drew its every line that the box shows.
  EXPECT_GT(Held.Runs, 60);
}
