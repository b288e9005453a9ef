// Preview arithmetic: scroll clamping, page rows, page lookup, zoom modes, page numbers, progress
// pacing, page settings and text search over prepared pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repClassRTTI.h"
#include "report/engine/repDsgnIntf.h"
#include "report/engine/repInPlaceEditors.h"
#include "report/engine/repPreviewLayout.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repRes.h"
#include "report/script/sc_iclassesrtti.h"
#include "report/script/sc_ipascal.h"
#include "report/script/sc_isysrtti.h"
#include "platform/gfx/Graphics.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/engine/A4Page.h"

namespace {

// Starts the engine and the script modules, which preparing pages needs.
void Start() {
  enginesetup::StartEngine();
  enginesetup::AddScriptModules();
}

// A report whose prepared pages each hold one memo with the given text.
struct Prepared {
  // The report owns the page tree; Page, Band and Memo are created with their parent passed in and
  // are kept here only as raw pointers.
  std::unique_ptr<TrepReport> Report;
  TrepReportPage* Page;
  TrepNullBand* Band;
  TrepMemoView* Memo;

  // The page has a 10 mm top margin, and the memo sits at (10, 5) in a 700 × 40 band;
  // RubberBandSelectsTheViewsInside relies on these numbers.
  Prepared() {
    Start();
    Report = std::make_unique<TrepReport>(nullptr);
    Report->EngineOptions.SilentMode = simSilent;
    Page = new TrepReportPage(Report.get());
    Page->SetName("Page1");
    Page->TopMargin = 10;
    Band = new TrepNullBand(Page);
    Band->SetName("Band1");
    Band->SetBounds(0, 0, 700, 40);
    Memo = new TrepMemoView(Band);
    Memo->SetName("Memo1");
    Memo->SetBounds(10, 5, 300, 20);
  }

  // Casts the report's PreviewPages to the concrete page store, which Fill and the tests call
  // directly.
  TrepPreviewPages& Pages() { return *static_cast<TrepPreviewPages*>(Report->PreviewPages()); }

  // One page per entry; each entry's texts are memos one under the other.
  void Fill(const std::vector<std::vector<std::u16string>>& PageTexts) {
    // Clears and reinitialises the store, registers Page as the source, then adds pages; Finish
    // must follow the last AddObject.
    TrepPreviewPages& P = Pages();
    P.Clear();
    P.Initialize();
    P.AddPageAction = apAdd;
    P.AddSourcePage(Page);
    P.BeginPass();
    for (const auto& Texts : PageTexts) {
      // One band and memo are reused: each AddObject records their current top and text, so both
      // are set before every call.
      P.AddPage(Page);
      for (std::size_t I = 0; I < Texts.size(); ++I) {
        // Each further memo lands 40 below the previous one, the band's height, so texts stack
        // without overlapping.
        Band->SetTop(static_cast<double>(I) * 40);
        Memo->SetLiteralText(Texts[I]);
        P.AddObject(Band);
      }
    }
    P.Finish();
  }
};

} // namespace

TEST(PreviewScroll, PositionsStayInsideTheRange) {
  struct Case {
    int Range, Page, Asked, Expected;
  };
  // A position is clamped to 0..Range-Page: 900 in 1000 with page 300 becomes 700, -5 becomes 0,
  // and a range of 200 below a page of 300 leaves only 0.
  const Case Cases[] = {{1000, 300, 500, 500}, {1000, 300, 900, 700}, {1000, 300, -5, 0}, {200, 300, 50, 0}};
  for (const Case& K : Cases) {
    TrepScrollWin S;
    S.SetVertPage(K.Page);
    S.SetVertRange(K.Range);
    S.SetVertPosition(K.Asked);
    EXPECT_EQ(S.VertPosition(), K.Expected) << K.Range << " " << K.Page << " " << K.Asked;
  }
  TrepScrollWin S;
  S.SetHorzPage(100);
  S.SetHorzRange(1000);
  std::vector<int> Max;
  // The max-change event reports Range - Page, so 500 - 100 = 400; the position event may alter
  // the asked value in place, so 41 becomes 42.
  S.OnScrollMaxChange = [&](TrepScrollWin*, int, int M) { Max.push_back(M); };
  S.OnScrollPosChange = [](TrepScrollWin*, int, int& P) { P += 1; };
  S.SetHorzRange(500);
  EXPECT_EQ(Max, std::vector<int>{400});
  S.SetHorzPosition(41);
  EXPECT_EQ(S.HorzPosition(), 42);
  S.OnScrollPosChange = nullptr;
  S.SmallChange = 8;
  // A line up subtracts SmallChange: 42 - 8 = 34; scBottom jumps to the maximum of 400.
  S.Scroll(false, scLineUp);
  EXPECT_EQ(S.HorzPosition(), 34);
  S.Scroll(false, scBottom);
  EXPECT_EQ(S.HorzPosition(), 400);
  // A smaller page keeps the position where the new range allows.
  S.SetHorzPage(480);
  // With page 480 the maximum is 500 - 480 = 20, so setting the old position 400 again clamps it
  // to 20.
  S.SetHorzPosition(S.HorzPosition());
  EXPECT_EQ(S.HorzPosition(), 20);
}

TEST(PreviewPageList, RowsAreCentredAndWidePagesStandAlone) {
  TrepPageList L;
  // Pages are 600 × 800 with 10-pixel gaps; two fit in 1300 but three would not.
  for (int I = 0; I < 3; ++I) L.AddPage(600, 800, 1);
  L.CalcBounds(1300);
  // Two pages per row, each row shifted by 10 + (1300 - 1220 + 10) div 2 = 55.
  EXPECT_EQ(L.Items(0).OffsetX, 55);
  // The second page of the row follows at 55 + 600 + 10; the second row starts at 10 + 800 + 10 =
  // 820.
  EXPECT_EQ(L.Items(1).OffsetX, 665);
  EXPECT_EQ(L.Items(0).OffsetY, 10);
  EXPECT_EQ(L.Items(2).OffsetY, 820);
  // The last row holds one page, so it is centred on its own width, 610: 10 + 350 = 360.
  EXPECT_EQ(L.Items(2).OffsetX, 10 + (1300 - 610 + 10) / 2);
  EXPECT_EQ(L.GetMaxBounds().X, 1220);
  // The bounds cover the widest row (1220) and both rows, 10 + 800 + 10 + 800 = 1620, with no gap
  // after the last.
  EXPECT_EQ(L.GetMaxBounds().Y, 1620);

  TrepPageList Wide;
  // A page wider than the client stays at offset 10 rather than going negative, and the next page
  // starts a new row at 10 + 100 + 10 = 120.
  Wide.AddPage(2000, 100, 1);
  Wide.AddPage(300, 100, 1);
  Wide.CalcBounds(1000);
  EXPECT_EQ(Wide.Items(0).OffsetX, 10);
  EXPECT_EQ(Wide.Items(1).OffsetY, 120);

  TrepPageList Zoomed;
  // Sizes are scaled by the zoom as the page is added: 794 × 0.5 = 397.
  Zoomed.AddPage(794, 1123, 0.5);
  EXPECT_EQ(Zoomed.Items(0).Width, 397);
  EXPECT_EQ(Zoomed.Items(0).Height, 562);  // 561.5 to even
  EXPECT_EQ(TrepPageList().GetMaxBounds().X, 0);
}

TEST(PreviewPageList, FindingPagesAndTheirRectangles) {
  TrepPageList Column;
  for (int I = 0; I < 4; ++I) Column.AddPage(400, 200, 1);
  Column.CalcBounds(500);  // one per row: tops 10, 220, 430, 640
  EXPECT_EQ(Column.Items(2).OffsetY, 430);
  // FindPage takes Y first, then X.
  EXPECT_EQ(Column.FindPage(5, 100), -1);  // a point above the first page
  EXPECT_EQ(Column.FindPage(430 - 50, 0), 1);
  EXPECT_EQ(Column.FindPage(430 - 30, 0), 2);  // within a fifth of its height (40): current
  // X chooses among pages only when several share a row; here each row has one page.
  EXPECT_EQ(Column.FindPage(300, Column.Items(1).OffsetX + 5), 1);

  TrepPageList L;
  for (int I = 0; I < 4; ++I) L.AddPage(400, 200, 1);
  L.CalcBounds(1000);  // rows of two
  const int Left2 = L.Items(1).OffsetX;
  // At width 1000 the 400-wide pages pair up, so the X offset picks the left or right page.
  EXPECT_EQ(L.FindPage(50, Left2 + 5), 1);
  EXPECT_EQ(L.FindPage(50, L.Items(0).OffsetX + 5), 0);
  // The gap between two pages of a row resolves to the search's candidate.
  EXPECT_EQ(L.FindPage(50, L.Items(0).OffsetX + 405), 1);

  // The arguments are index, client width, zoom and right-to-left; the left-to-right rectangle is
  // simply the item's offset and size.
  gfx::TRect R = L.GetPageBounds(0, 1000, 1, false);
  EXPECT_EQ(R.Left, L.Items(0).OffsetX);
  EXPECT_EQ(R.Right - R.Left, 400);
  // Right-to-left mirrors across the client: Left = 1000 - 400 - OffsetX.
  R = L.GetPageBounds(0, 1000, 1, true);
  EXPECT_EQ(R.Left, 1000 - 400 - L.Items(0).OffsetX);
  // Outside the list: an A4 placeholder.
  R = L.GetPageBounds(9, 1000, 1, false);
  // The A4 placeholder is 794 × 1123 at zoom 1, centred: (1000 - 794) / 2 = 103.
  EXPECT_EQ(R.Left, 103);
  EXPECT_EQ(R.Top, 10);
  EXPECT_EQ(R.Bottom - R.Top, 1123);
  // In a 500-wide client the 794-wide placeholder does not fit, so it sits at the 10-pixel gap
  // instead of being centred.
  R = L.GetPageBounds(-1, 500, 1, false);
  EXPECT_EQ(R.Left, 10);
}

TEST(PreviewControl, PageNumbersZoomAndWheel) {
  Prepared P;
  P.Fill({{u"a"}, {u"b"}, {u"c"}, {u"d"}, {u"e"}});
  TrepPreview V;
  V.Workspace().Resize(850, 600);
  std::vector<int> Changes;
  V.OnPageChanged = [&](TrepPreview*, int N) { Changes.push_back(N); };
  V.Init(P.Report.get(), &P.Pages());
  EXPECT_EQ(V.PageCount(), 5);
  // Page numbers clamp to 1..PageCount: 9 becomes 5 and -3 becomes 1.
  V.SetPageNo(9);
  EXPECT_EQ(V.PageNo(), 5);
  V.SetPageNo(-3);
  EXPECT_EQ(V.PageNo(), 1);
  V.Last();
  V.Prior();
  EXPECT_EQ(V.PageNo(), 4);
  EXPECT_FALSE(Changes.empty());

  // Zoom is floored at 0.25, and setting a zoom value returns the mode to zmDefault.
  V.SetZoom(0.1);
  EXPECT_EQ(V.Zoom(), 0.25);
  EXPECT_EQ(V.ZoomMode(), zmDefault);
  V.SetZoom(0.35);
  // A wheel turn with the first flag set zooms out from 0.35 to 0.3, and a second turn stays at
  // 0.3, above the 0.25 floor of SetZoom.
  V.MouseWheelScroll(-120, true, false);
  EXPECT_DOUBLE_EQ(V.Zoom(), 0.3);
  V.MouseWheelScroll(-120, true, false);
  EXPECT_DOUBLE_EQ(V.Zoom(), 0.3);

  const gfx::TPoint Size = P.Pages().GetPageSize(0);
  V.SetZoomMode(zmPageWidth);
  // Page width divides the workspace width, less 17 for the vertical scroll bar and 26, by the
  // page width; WholePageIgnoresTheScrollBarForOnePage drops the 17 when one page fits.
  EXPECT_DOUBLE_EQ(V.Zoom(), (850.0 - 17 - 26) / Size.X);
  V.SetZoomMode(zmWholePage);
  // Whole page takes the smaller of the width fit and the height fit, (600 - 26) / height.
  EXPECT_DOUBLE_EQ(V.Zoom(), std::min((850.0 - 17 - 26) / Size.X, (600.0 - 26) / Size.Y));

  // Scrolling the workspace makes the page at the top current.
  V.SetZoom(1);
  V.SetPageNo(1);
  const gfx::TRect Third = V.Workspace().PageList().GetPageBounds(2, 0, 1, false);
  V.Workspace().SetVertPosition(Third.Top);
  EXPECT_EQ(V.PageNo(), 3);
  const int Before = V.Workspace().VertPosition();
  // A wheel turn without zooming scrolls 20 pixels up.
  V.MouseWheelScroll(120, false, false);
  EXPECT_EQ(V.Workspace().VertPosition(), Before - 20);

  // Deleting page 4 of 5 while on it moves to page 3; the last page to the new last.
  V.SetPageNo(4);
  V.DeletePage();
  EXPECT_EQ(V.PageCount(), 4);
  EXPECT_EQ(V.PageNo(), 3);
  // After the first delete four pages remain; Last goes to 4, and deleting it leaves three pages
  // with page 3 current.
  V.Last();
  V.DeletePage();
  EXPECT_EQ(V.PageNo(), 3);
}

TEST(PreviewControl, WholePageIgnoresTheScrollBarForOnePage) {
  Prepared P;
  P.Fill({{u"a"}});
  TrepPreview V;
  V.Workspace().Resize(850, 600);
  V.Init(P.Report.get(), &P.Pages());
  V.SetZoomMode(zmWholePage);
  const gfx::TPoint Size = P.Pages().GetPageSize(0);
  EXPECT_DOUBLE_EQ(V.Zoom(), std::min((850.0 - 26) / Size.X, (600.0 - 26) / Size.Y));
}

TEST(PreviewControl, FilesAndExportsUnlockAfterwards) {
  Prepared P;
  P.Fill({{u"a"}, {u"b"}});
  TrepPreview V;
  V.Workspace().Resize(850, 600);
  V.Init(P.Report.get(), &P.Pages());
  V.Last();
  const std::string File = testing::TempDir() + "periph_preview.rp3";
  V.SaveToFile(File);
  // Saving and loading each lock the preview while they run and must release the lock on return.
  EXPECT_FALSE(V.Locked());
  V.LoadFromFile(File);
  EXPECT_FALSE(V.Locked());
  EXPECT_EQ(V.PageCount(), 2);
  // Loading a file starts again at page 1, even though page 2 was current before saving.
  EXPECT_EQ(V.PageNo(), 1);

  // A filter that fails: the failure reaches the caller and the preview is usable again.
  struct Failing : TrepCustomExportFilter {
    // NoRegister keeps this filter out of the shared filter list, and ShowDialog false keeps
    // Export from opening a dialog before Start throws.
    Failing() : TrepCustomExportFilter(NoRegister{}) { ShowDialog = false; }
    bool Start() override { throw rt::Exception("refused"); }
  } F;
  V.SetPageNo(2);
  try {
    V.Export(&F);
  } catch (const rt::Exception&) {
  }
  EXPECT_FALSE(V.Locked());
  // The exception passes through Export, yet the lock is released and the current page stays at 2,
  // as before the export.
  EXPECT_EQ(P.Pages().CurPreviewPage, 2);
  // A failing save throws to the caller and still unlocks the preview.
  EXPECT_THROW(V.SaveToFile("/nonexistent-dir/x.rp3"), rt::Exception);
  EXPECT_FALSE(V.Locked());
  std::remove(File.c_str());
}

TEST(PreviewControl, APageAskedForStaysCurrentWhenItSharesItsRow) {
  Prepared P;
  P.Fill({{u"a"}, {u"b"}, {u"c"}, {u"d"}, {u"e"}, {u"f"}});
  TrepPreview V;
  V.Workspace().Resize(850, 600);
  V.Init(P.Report.get(), &P.Pages());
  V.SetZoom(0.5);
  const TrepPageList& L = V.Workspace().PageList();
  // Pages 3 and 4 (items 2 and 3) share a row, which is the case the steps below exercise.
  ASSERT_EQ(L.Items(2).OffsetY, L.Items(3).OffsetY) << "two pages per row at this zoom";
  std::vector<int> Heard;
  V.OnPageChanged = [&](TrepPreview*, int N) { Heard.push_back(N); };
  // Every navigation lands on the page asked for, the left page of a row included, and the
  // page change is announced with that page.
  struct Step {
    void (*Go)(TrepPreview&);
    int Expected;
  };
  const Step Steps[] = {{[](TrepPreview& X) { X.SetPageNo(3); }, 3}, {[](TrepPreview& X) { X.Next(); }, 4},
                        {[](TrepPreview& X) { X.Next(); }, 5},       {[](TrepPreview& X) { X.Prior(); }, 4},
                        {[](TrepPreview& X) { X.Prior(); }, 3},      {[](TrepPreview& X) { X.Last(); }, 6},
                        {[](TrepPreview& X) { X.First(); }, 1}};
  for (const Step& S : Steps) {
    Heard.clear();
    S.Go(V);
    EXPECT_EQ(V.PageNo(), S.Expected);
    // The workspace's PageNo must agree with the control's, and the last event must announce the
    // same page.
    EXPECT_EQ(V.Workspace().PageNo, S.Expected);
    ASSERT_FALSE(Heard.empty());
    EXPECT_EQ(Heard.back(), S.Expected);
  }
  // Scrolling by hand still makes the page at the top current (the row's last one).
  V.Workspace().SetVertPosition(L.Items(2).OffsetY);
  // Scrolling to the top of that row makes its last page, 4, current rather than 3.
  EXPECT_EQ(V.PageNo(), 4);
  // Whole-page zoom places the current page without changing it.
  V.SetPageNo(3);
  V.SetZoomMode(zmWholePage);
  EXPECT_EQ(V.PageNo(), 3);
}

TEST(PreviewControl, NoPagesMeansPageZero) {
  TrepPreview V;
  // With no pages, any asked page gives page 0, and there is nothing to search.
  V.SetPageNo(5);
  EXPECT_EQ(V.PageNo(), 0);
  EXPECT_FALSE(V.FindNext());
}

TEST(PreviewControl, ProgressPacesRefreshes) {
  struct Case {
    std::uint32_t Elapsed;
    unsigned Interval;
  };
  for (const Case K : {Case{2, 50}, Case{7, 20}, Case{30, 5}}) {
    TrepPreview V;
    std::uint32_t Now = 1000;
    // TickCount is replaced by a clock that the test moves by hand, so the interval depends only
    // on Elapsed.
    V.TickCount = [&] { return Now; };
    int Changes = 0;
    V.OnPageChanged = [&](TrepPreview*, int) { ++Changes; };
    V.InternalOnProgressStart(nullptr, ptRunning, 0);
    EXPECT_TRUE(V.Running());
    V.InternalOnProgress(nullptr, ptRunning, 0);
    Now += K.Elapsed;
    // The time between the progress calls for pages 0 and 1 sets the refresh interval: 2 ms gives
    // 50, 7 ms gives 20 and 30 ms gives 5.
    V.InternalOnProgress(nullptr, ptRunning, 1);
    EXPECT_EQ(V.RefreshInterval(), K.Interval);
    Changes = 0;
    for (int Page = 2; Page <= 100; ++Page) V.InternalOnProgress(nullptr, ptRunning, Page);
    // Over pages 2..100 the page-change count equals 100 div Interval: 2 for 50, 5 for 20 and 20
    // for 5.
    EXPECT_EQ(Changes, static_cast<int>(100 / K.Interval)) << K.Elapsed;
    V.InternalOnProgressStop(nullptr, ptRunning, 0);
    EXPECT_FALSE(V.Running());
  }
}

TEST(PreviewControl, FollowsAReportBeingPrepared) {
  Prepared P;
  P.Memo->SetText(u"one");
  TrepPreview V;
  V.Workspace().Resize(850, 600);
  // The preview is both initialised on the report's pages and set as the report's preview, so
  // preparing drives it.
  V.Init(P.Report.get(), P.Report->PreviewPages());
  P.Report->SetPreview(&V);
  std::vector<int> Changes;
  V.OnPageChanged = [&](TrepPreview*, int N) { Changes.push_back(N); };
  ASSERT_TRUE(P.Report->PrepareReport(true));
  EXPECT_FALSE(V.Running());
  EXPECT_EQ(V.PageCount(), 1);
  EXPECT_EQ(V.PageNo(), 1);
  EXPECT_EQ(V.Workspace().PageList().Count(), 1);
  EXPECT_FALSE(Changes.empty());
  // The report going first leaves the preview empty, holding nothing of it.
  P.Report.reset();
  EXPECT_EQ(V.Report, nullptr);
  EXPECT_EQ(V.PageCount(), 0);
  EXPECT_FALSE(V.Initialized());
}

TEST(PreviewControl, RefreshKeepsZoomAndAPageThatStillExists) {
  Prepared P;
  auto* Rows = new TrepMasterData(P.Page);
  Rows->SetName("Rows");
  Rows->SetBounds(0, 60, 700, 100);
  // Forty 100-high rows fill at least three pages, so page 3 can be current before the refresh.
  Rows->SetRowCount(40);
  TrepPreview V;
  V.Workspace().Resize(850, 600);
  V.Init(P.Report.get(), P.Report->PreviewPages());
  P.Report->SetPreview(&V);
  ASSERT_TRUE(P.Report->PrepareReport(true));
  const int Pages = V.PageCount();
  ASSERT_GE(Pages, 3);
  V.SetZoom(0.8);
  V.SetPageNo(3);
  ASSERT_EQ(V.PageNo(), 3);
  // A refresh prepares again and keeps zoom 0.8 and page 3 while that page still exists, leaving
  // no lock or Refreshing flag behind.
  V.RefreshReport();
  EXPECT_EQ(V.PageCount(), Pages);
  EXPECT_EQ(V.PageNo(), 3);
  EXPECT_DOUBLE_EQ(V.Zoom(), 0.8);
  EXPECT_FALSE(V.Locked());
  EXPECT_FALSE(V.Refreshing);
  // Fewer pages after the refresh: the page number comes down to the last one. Preparing reads
  // the report back, so the band is found again by name.
  Rows = dynamic_cast<TrepMasterData*>(P.Report->FindObject("Rows"));
  ASSERT_NE(Rows, nullptr);
  Rows->SetRowCount(1);
  V.RefreshReport();
  EXPECT_EQ(V.PageCount(), 1);
  EXPECT_EQ(V.PageNo(), 1);
  // V is destroyed before P, so the report is detached from it first.
  P.Report->SetPreview(nullptr);
}

TEST(PreviewControl, OutlineTreeAndHeadingClicks) {
  Prepared P;
  P.Fill({{u"a"}, {u"b"}, {u"c"}});
  TrepCustomOutline& O = *P.Pages().Outline();
  // CurPage sets the page for the items added next; LevelRoot returns to the top level, so B nests
  // under A and C becomes a second root on page index 2.
  P.Pages().CurPage = 0;
  O.LevelRoot();
  O.AddItem("A", 10);
  O.AddItem("B", 20);
  O.LevelRoot();
  P.Pages().CurPage = 2;
  O.AddItem("C", 30);
  O.LevelRoot();
  const std::vector<TrepOutlineNode> Tree = repOutlineTree(O);
  ASSERT_EQ(Tree.size(), 2u);
  EXPECT_EQ(Tree[0].Text, "A");
  ASSERT_EQ(Tree[0].Children.size(), 1u);
  EXPECT_EQ(Tree[0].Children[0].Top, 20);
  EXPECT_EQ(Tree[1].Page, 2);

  TrepPreview V;
  V.Workspace().Resize(850, 600);
  V.Init(P.Report.get(), &P.Pages());
  V.OutlineNodeClick(Tree[1]);
  // A click moves to the node's page, shown 1-based as 3.
  EXPECT_EQ(V.PageNo(), 3);
  const gfx::TRect Third = V.Workspace().PageList().GetPageBounds(2, 850, 1, false);
  // The scroll is the page top plus the 10 mm margin in pixels plus the item's Top: 37.7953 + 30 =
  // 67.8, which rounds to 68, less 10.
  EXPECT_EQ(V.Workspace().VertPosition(), Third.Top + RoundHalfEven(10 * 3.77953 + 30) - 10);
  EXPECT_EQ(V.Workspace().GetTopPosition(), 30);
}

TEST(PreviewSearch, FindsTextPageByPage) {
  Prepared P;
  P.Fill({{u"Alpha", u"nothing"}, {u"beta ALPHA", u"alpha again"}, {u"gamma"}});
  TrepPreview V;
  V.Workspace().Resize(850, 600);
  V.Init(P.Report.get(), &P.Pages());

  // Arguments are the text, whether to start from the first page, and case sensitivity.
  EXPECT_TRUE(V.FindText(u"alpha", true, false));
  EXPECT_EQ(V.Search().LastFoundPage, 0);
  EXPECT_TRUE(V.AllowF3);
  EXPECT_GT(V.Search().FoundRect.Right, V.Search().FoundRect.Left);
  // The next step skips the hit already reported.
  EXPECT_TRUE(V.FindNext());
  // The second hit is the first memo on page 1, "beta ALPHA", matched without regard to case.
  EXPECT_EQ(V.Search().LastFoundPage, 1);
  EXPECT_EQ(V.Search().LastHitRecord, 0);
  EXPECT_TRUE(V.FindNext());
  EXPECT_EQ(V.Search().LastFoundPage, 1);
  EXPECT_GT(V.Search().LastHitRecord, 0);
  // Once the hits run out, FindNext fails and AllowF3 goes off.
  EXPECT_FALSE(V.FindNext());
  EXPECT_FALSE(V.AllowF3);

  // Case-sensitive: "aLPHA" matches nothing, while "ALPHA" matches on page 1.
  EXPECT_FALSE(V.FindText(u"aLPHA", true, true));
  EXPECT_TRUE(V.FindText(u"ALPHA", true, true));
  EXPECT_EQ(V.Search().LastFoundPage, 1);
  EXPECT_TRUE(V.FindText(u"again", false, false));  // from the current page on

  TrepSearchState All;
  All.Text = u"alpha";
  All.FindAll = true;
  // FindAll collects every hit rather than stopping at the first: three hits, two of them on page
  // 1, with the memo text kept as the snippet.
  EXPECT_TRUE(repSearchPages(P.Pages(), All));
  EXPECT_EQ(All.Hits.size(), 3u);
  EXPECT_EQ(All.HitPages, (std::vector<int>{0, 1}));
  EXPECT_EQ(All.Hits[1].Snippet, u"beta ALPHA");
  // Choosing a result scrolls its hit into view.
  V.Workspace().SetVertPosition(0);
  // Showing a hit sets the found state and scrolls down from 0 to page 1.
  V.ShowSearchHit(All.Hits[2]);
  EXPECT_TRUE(V.FindTextFound());
  EXPECT_EQ(V.Search().LastFoundPage, 1);
  EXPECT_GT(V.Workspace().VertPosition(), 0);
}

// What a reader types finds the words as they are written, whatever order the screen draws
// them in; points and vowel marks count when typed, invisible marks never.
TEST(PreviewSearch, TextIsFoundAsWrittenWithMarksCountingOnlyWhenTyped) {
  struct TCase {
    const char* What;
    std::u16string Text, Needle;
    bool CaseSensitive;
    std::size_t Pos, Len;  // npos: not found
  };
  // Pos and Len are in UTF-16 units of the text; Len is set only when the needle is found, hence
  // the 99 check value.
  const std::size_t No = std::u16string::npos;
  const TCase Cases[] = {
      {"Arabic as written", u"الصمام المفتوح رقم 7 مغلق", u"مغلق", false, 21, 4},
      {"Arabic typed backwards", u"الصمام المفتوح رقم 7 مغلق", u"قلغم", false, No, 0},
      {"digits among Arabic", u"الصمام المفتوح رقم 7 مغلق", u"رقم 7", false, 15, 5},
      {"plain Hebrew in pointed text", u"אמר שָׁלוֹם לכולם", u"שלום", false, 4, 7},
      {"pointed Hebrew as pointed", u"אמר שָׁלוֹם לכולם", u"שָׁלוֹם", false, 4, 7},
      {"pointed Hebrew in plain text", u"אמר שלום לכולם", u"שָׁלוֹם", false, No, 0},
      {"other points than typed", u"שָׁלוֹם", u"שַׁלוֹם", false, No, 0},
      {"plain Arabic in voweled text", u"قال مَرْحَبًا للجميع", u"مرحبا", false, 4, 9},
      {"a last letter's marks are its own", u"مَرْحَبًا", u"مرحب", false, 0, 8},
      {"joiners and bidi marks unseen", u"می\u200Cخواهم \u200Fاین", u"میخواهم این", false, 0, 13},
      {"a mark typed alone", u"\u200E", u"\u200E", false, No, 0},
      {"case folded", u"Die Straße ist lang", u"STRAßE", false, 4, 6},
      {"case kept", u"Die Straße ist lang", u"STRAßE", true, No, 0},
      {"Devanagari", u"नमस्ते दुनिया", u"दुनिया", false, 7, 6},
      {"CJK", u"调节阀尺寸计算", u"尺寸", false, 3, 2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    std::size_t Len = 99;
    EXPECT_EQ(repFindInText(C.Text, C.Needle, C.CaseSensitive, Len), C.Pos);
    if (C.Pos != No) {
      EXPECT_EQ(Len, C.Len);
    }
  }
}

// A word found is marked over the ink the viewer draws it with: on a page of memos whose one word
// is drawn red (its layout is that of the same text in one colour), the hit's rectangle, scaled
// to the zoom, spans the red ink, for right-to-left and mixed lines, a wrapped paragraph, and
// scripts drawn a character at a time or shaped.
TEST(PreviewSearch, WordsAreFoundAsWrittenAndMarkedWhereTheyAreDrawn) {
  enginesetup::TStartedWithScripts Started;
  const std::u16string Red = u"<font color=\"#FF0000\">", End = u"</font>";
  struct TRow {
    const char* What;
    std::u16string Before, Word, After, Needle;
    bool RTL;
    TrepHAlign Align;
    double Width = 420, Height = 40;
  };
  const TRow Rows[] = {
      {"an Arabic line's last word", u"الصمام المفتوح رقم 7 ", u"مغلق", u"", u"مغلق", true, haRight},
      {"digits inside an Arabic line", u"الصمام المفتوح ", u"رقم 7", u" مغلق", u"رقم 7", true, haRight},
      {"an Arabic word", u"", u"مرحبا", u" بالعالم", u"مرحبا", true, haRight},
      {"a word of a wrapped Arabic paragraph",
       u"هذه فقرة عربية طويلة تلتف على عدة أسطر داخل المذكرة وفيها ", u"الصمام", u" الأخير", u"الصمام", true,
       haRight, 200, 120},
      {"pointed Hebrew found unpointed", u"אמר ", u"שָׁלוֹם", u" לכולם", u"שלום", true, haRight},
      {"pointed Hebrew found pointed", u"אמר ", u"שָׁלוֹם", u" לכולם", u"שָׁלוֹם", true, haCenter},
      {"plain Hebrew", u"", u"שלום", u" עולם", u"שלום", true, haLeft},
      {"Hebrew in a Latin line with numbers", u"Valve 12 ", u"שסתום", u" 34 open", u"שסתום", false, haLeft},
      {"Latin", u"Valve sizing ", u"report", u" page 12", u"REPORT", false, haCenter},
      {"Devanagari", u"नमस्ते ", u"दुनिया", u" रिपोर्ट", u"दुनिया", false, haLeft},
      {"CJK", u"调节阀", u"尺寸", u"计算", u"尺寸", false, haLeft},
      {"German", u"Die ", u"Straße", u" ist lang", u"straße", false, haRight},
  };
  TrepReport Report(nullptr);
  Report.EngineOptions.SilentMode = simSilent;
  TrepReportPage* Page = a4page::New(Report, "Page1");
  auto* Band = new TrepReportTitle(Page);
  Band->SetName("ReportTitle1");
  Band->SetBounds(0, 0, 700, 1000);
  constexpr double Left = 40;
  std::vector<gfx::TRect> Boxes;  // each row's memo, in page pixels at zoom 1
  const double Margin = 10 * fr01cm;
  double Top = 10;
  int I = 0;
  for (const TRow& R : Rows) {
    const std::string Name = "Memo" + std::to_string(++I);
    // Each memo holds the row's word in red between untagged text; the word's layout is the same
    // as that of the text in one colour.
    TrepMemoView* M = a4page::Memo(Band, Name.c_str(), Left, Top, R.Width, R.Height, R.Before + Red + R.Word + End + R.After);
    M->Font().SetSize(16);
    M->AllowHTMLTags = true;
    M->RTLReading = R.RTL;
    M->HAlign = R.Align;
    // Margin moves each memo's box from band coordinates into page pixels at zoom 1.
    Boxes.push_back({static_cast<int>(Margin + Left), static_cast<int>(Margin + Top),
                     static_cast<int>(std::ceil(Margin + Left + R.Width)), static_cast<int>(std::ceil(Margin + Top + R.Height))});
    Top += R.Height + 12;
  }
  // The line as typed, untagged, under the rows: marked where its tagged twin is.
  TrepMemoView* Plain = a4page::Memo(Band, "MemoPlain", Left, Top, 420, 40, Rows[0].Before + Rows[0].Word);
  Plain->Font().SetSize(16);
  Plain->RTLReading = true;
  Plain->HAlign = haRight;
  // PlainShift is the distance from the first row's top to the plain memo's top, used to move the
  // first row's box down onto it.
  const int PlainShift = static_cast<int>(std::lround(Top - 10));
  ASSERT_TRUE(Report.PrepareReport()) << Report.Errors().Text();
  auto& Pages = *static_cast<TrepPreviewPages*>(Report.PreviewPages());

  // A hit counts for a row only if it lies inside that memo's box, with 2 pixels to spare.
  auto HitsIn = [&](const std::u16string& Needle, const gfx::TRect& Box) {
    TrepSearchState S;
    S.Text = Needle;
    S.FindAll = true;
    repSearchPages(Pages, S);
    std::vector<gfx::TRect> In;
    for (const TrepSearchHit& H : S.Hits)
      if (H.Bounds.Top >= Box.Top - 2 && H.Bounds.Bottom <= Box.Bottom + 2) In.push_back(H.Bounds);
    return In;
  };
  std::vector<gfx::TRect> Found;
  for (std::size_t K = 0; K < std::size(Rows); ++K) {
    SCOPED_TRACE(Rows[K].What);
    const std::vector<gfx::TRect> In = HitsIn(Rows[K].Needle, Boxes[K]);
    ASSERT_EQ(In.size(), 1u) << "found once in its memo";
    Found.push_back(In[0]);
  }
  {
    SCOPED_TRACE("the line untagged");
    const gfx::TRect Box{Boxes[0].Left, Boxes[0].Top + PlainShift, Boxes[0].Right, Boxes[0].Bottom + PlainShift};
    const std::vector<gfx::TRect> In = HitsIn(Rows[0].Needle, Box);
    ASSERT_EQ(In.size(), 1u);
    // The untagged line's hit must match its tagged twin in X and differ only by the vertical
    // shift.
    EXPECT_EQ(In[0].Left, Found[0].Left);
    EXPECT_EQ(In[0].Right, Found[0].Right);
    EXPECT_EQ(In[0].Top, Found[0].Top + PlainShift);
    EXPECT_TRUE(HitsIn(u"قلغم", Box).empty()) << "not found typed backwards";
  }

  const gfx::TPoint Size = Pages.GetPageSize(0);
  for (const double Z : {1.0, 1.5}) {
    const int W = static_cast<int>(std::ceil(Size.X * Z)), H = static_cast<int>(std::ceil(Size.Y * Z));
    gfx::TBitmap Screen(W, H);
    Screen.Canvas().Brush.Color = gfx::clWhite;
    Screen.Canvas().FillRect({0, 0, W, H});
    Pages.DrawPage(0, Screen.Canvas(), Z, Z, 0, 0, false);
    // The tolerance grows with the zoom: 3 pixels at 1.0 and 5 at 1.5.
    const int Tolerance = static_cast<int>(std::ceil(3 * Z));
    for (std::size_t K = 0; K < std::size(Rows); ++K) {
      SCOPED_TRACE(std::string(Rows[K].What) + " at zoom " + std::to_string(Z));
      // The red ink inside the row's memo.
      int L = W, R = -1, T = H, B = -1;
      const gfx::TRect& Box = Boxes[K];
      // The scan covers the box scaled to the zoom plus 4 pixels on every side, so anti-aliased
      // edges are included.
      for (int Y = static_cast<int>(Box.Top * Z) - 4; Y < static_cast<int>(Box.Bottom * Z) + 4; ++Y)
        for (int X = static_cast<int>(Box.Left * Z) - 4; X < static_cast<int>(Box.Right * Z) + 4; ++X) {
          const gfx::TColor C = Screen.Pixel(X, Y);
          // Only pixels with at least 160 in the low byte and at most 100 in the other two bytes
          // are kept, which is the red ink of the tagged word.
          if ((C & 0xFF) < 160 || ((C >> 8) & 0xFF) > 100 || ((C >> 16) & 0xFF) > 100) continue;
          L = std::min(L, X), R = std::max(R, X), T = std::min(T, Y), B = std::max(B, Y);
        }
      ASSERT_GE(R, L) << "the word is drawn red";
      // The mark as the viewer scales the hit.
      const gfx::TRect& F = Found[K];
      const int ML = static_cast<int>(std::lround(F.Left * Z)), MR = static_cast<int>(std::lround(F.Right * Z));
      const int MT = static_cast<int>(std::lround(F.Top * Z)), MB = static_cast<int>(std::lround(F.Bottom * Z));
      EXPECT_NEAR(ML, L, Tolerance) << "the mark starts where the word's ink does";
      // R and B are the last inked pixels, inclusive, while the mark's right and bottom are
      // exclusive, hence the added 1.
      EXPECT_NEAR(MR, R + 1, Tolerance) << "and ends where it does";
      EXPECT_LE(MT, T + Tolerance) << "over the word's line";
      EXPECT_GE(MB, B + 1 - Tolerance);
    }
  }
  Report.DataSets().Clear();
}

TEST(PreviewControl, RubberBandSelectsTheViewsInside) {
  Prepared P;
  P.Fill({{u"inside"}});
  P.Report->PreviewOptions.Buttons.Include(pbSelection);
  TrepPreview V;
  V.Workspace().Resize(850, 600);
  V.Init(P.Report.get(), &P.Pages());
  const gfx::TRect Page = V.Workspace().PageList().GetPageBounds(0, 850, 1, false);
  // The memo stands at (10, 5) inside the margins (top margin 10 mm), 300 x 20.
  const int Top = Page.Top + RoundHalfEven(10 * 3.77953);
  // The rectangle is given reversed, right to left and bottom to top, yet it still encloses the
  // memo at x 10..310 and y 5..25.
  V.SelectRubberBand({Page.Left + 330, Top + 40, Page.Left + 5, Top - 5}, Page.Left + 5, Top);
  ASSERT_EQ(V.SelectionList().Count(), 1);
  EXPECT_NE(dynamic_cast<TrepMemoView*>(V.SelectionList().Items(0)), nullptr);
  V.SelectionList().Clear();
  // Starting at x 20 cuts the memo, which begins at 10, and partly covered views are not selected.
  V.SelectRubberBand({Page.Left + 20, Top, Page.Left + 330, Top + 40}, Page.Left + 20, Top);  // cuts the memo
  EXPECT_EQ(V.SelectionList().Count(), 0);
  P.Report->PreviewOptions.Buttons.Exclude(pbSelection);
  // Without pbSelection the rubber band selects nothing.
  V.SelectRubberBand({Page.Left + 330, Top + 40, Page.Left + 5, Top - 5}, Page.Left + 5, Top);
  EXPECT_EQ(V.SelectionList().Count(), 0);
}

TEST(PageSettings, UnitsPaperAndApply) {
  Start();
  TrepReportPage Page(nullptr);
  Page.SetPaperWidth(210);
  TrepPageSettings S(&Page, duInches);
  // 210 mm shows as 8.27 in, and 254 mm shows as "10", without trailing zeros; FromUnits converts
  // 10 in back to 254 mm.
  EXPECT_EQ(S.Shown(210), "8.27");
  EXPECT_EQ(S.Shown(254), "10");
  EXPECT_EQ(S.UnitLabel(), "in");
  EXPECT_DOUBLE_EQ(S.FromUnits(10), 254);
  TrepPageSettings Cm(&Page);
  EXPECT_EQ(Cm.Shown(210), "21");

  EXPECT_EQ(S.PaperSize, 256);  // the page's own size
  bool ListsA4 = false;
  for (const auto& [Name, Number] : TrepPageSettings::PaperNames()) ListsA4 = ListsA4 || Number == 9;
  EXPECT_TRUE(ListsA4);
  Page.SetPaperSize(9);
  EXPECT_EQ(TrepPageSettings(&Page).PaperSize, 9);
  // Choosing paper 9 sets 210 × 297; editing the size by hand falls back to 256, and choosing 9
  // again restores A4's size.
  S.PaperChosen(9);
  EXPECT_EQ(S.PaperSize, 9);
  S.SizeEdited(100, 150);
  EXPECT_EQ(S.PaperSize, 256);
  S.PaperChosen(9);
  EXPECT_DOUBLE_EQ(S.PaperWidth, 210);
  EXPECT_DOUBLE_EQ(S.PaperHeight, 297);
  S.OrientationChosen(poLandscape);
  S.LeftMargin = 15;
  // Nothing reaches the page before Apply (Cancel never applies).
  EXPECT_EQ(Page.Orientation(), poPortrait);
  S.Apply(&Page);
  EXPECT_EQ(Page.Orientation(), poLandscape);
  // Landscape swaps the sides, so the applied width is 297.
  EXPECT_DOUBLE_EQ(Page.PaperWidth(), 297);
  EXPECT_EQ(Page.PaperSize(), 9);
  EXPECT_EQ(Page.LeftMargin, 15);
}

TEST(PageSettings, AppliedToEveryPageOfTheReport) {
  Prepared P;
  (new TrepReportPage(P.Report.get()))->SetName("Page2");
  TrepReportPage Settings(nullptr);
  Settings.SetOrientation(poLandscape);
  Settings.LeftMargin = 25;
  TrepPreview V;
  V.Report = P.Report.get();
  // The second argument applies the settings to every page; here that means preparing the template
  // again, which replaces the page objects.
  V.ApplyPageSettings(&Settings, true);
  // Preparing reads the template back, so the pages are found again by name.
  for (const char* Name : {"Page1", "Page2"}) {
    auto* Pg = dynamic_cast<TrepReportPage*>(P.Report->FindObject(Name));
    ASSERT_NE(Pg, nullptr) << Name;
    EXPECT_EQ(Pg->Orientation(), poLandscape);
    EXPECT_EQ(Pg->LeftMargin, 25);
  }
}

TEST(PageSettings, PagesFromAFileTakeTheSettingsEachWithoutPreparing) {
  // A prepared-report file has no template to prepare again from: every page takes the paper
  // (the settings given by a page of the pages' own cache, as the viewer gives them), and the
  // pages keep their contents.
  Prepared P;
  P.Fill({{u"one"}, {u"two"}, {u"three"}});
  rt::TStringStream S;
  P.Pages().SaveToStream(S);
  TrepReport Loaded(nullptr);
  Loaded.EngineOptions.SilentMode = simSilent;
  S.SetPosition(0);
  Loaded.PreviewPages()->LoadFromStream(S);
  auto& Pages = *static_cast<TrepPreviewPages*>(Loaded.PreviewPages());
  ASSERT_EQ(Pages.Count(), 3);
  TrepPreview V;
  Loaded.SetPreview(&V);
  V.SetPageNo(2);
  for (bool ToAll : {false, true}) {
    // The settings come from page index 1 of the loaded pages and are applied to that page first,
    // before the preview spreads them.
    TrepReportPage* Settings = Pages.GetPage(1);
    ASSERT_NE(Settings, nullptr);
    TrepPageSettings Chosen(Settings);
    Chosen.PaperChosen(9);
    Chosen.OrientationChosen(poLandscape);
    Chosen.LeftMargin = ToAll ? 20 : 15;
    Chosen.Apply(Settings);
    V.ApplyPageSettings(Settings, ToAll);
    ASSERT_EQ(V.PageCount(), 3) << ToAll;
    for (int I = 0; I < 3; ++I) {
      TrepReportPage* Pg = Pages.GetPage(I);
      ASSERT_NE(Pg, nullptr);
      // Without ToAll, only page index 1 changes; the others keep portrait, width 210 and margin 0
      // from the file. With ToAll, every page takes margin 20.
      const bool Changed = ToAll || I == 1;
      EXPECT_EQ(Pg->Orientation(), Changed ? poLandscape : poPortrait) << ToAll << " page " << I;
      EXPECT_DOUBLE_EQ(Pg->PaperWidth(), Changed ? 297 : 210) << ToAll << " page " << I;
      EXPECT_EQ(Pg->LeftMargin, Changed ? (ToAll ? 20 : 15) : 0) << ToAll << " page " << I;
    }
  }
  // Finding "three" on page 3 shows that the pages kept their contents through both changes.
  EXPECT_TRUE(V.FindText(u"three", true, false));
  EXPECT_EQ(V.PageNo(), 3);
  Loaded.SetPreview(nullptr);
}
