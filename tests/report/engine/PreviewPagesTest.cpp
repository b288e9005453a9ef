// Prepared pages: filling them as the layout engine does, rebuilding pages, pictures kept once,
// logical page numbers, anchors, saving and loading, hostile files, the export driver with its
// page ranges and failures, and page drawing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx/Picture.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repDsgnIntf.h"
#include "report/engine/repIOTransport.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"
#include "report/engine/repXML.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/TemplatePage.h"

namespace {

// Brings the engine up so tests that build no Template can still use its classes; TEST bodies that
// build a Template do not call it here.
void Start() { enginesetup::StartEngine(); }

gfx::TBitmap Bitmap(int W, int H) { return gfx::TBitmap(W, H); }

// FloatToStr formats whole numbers without a fraction, so a width of 100 appears as "100" in the
// strings the Recorder builds.
std::string Num(double V) { return rt::FloatToStr(V); }

// The template page with a hidden line on its band besides the shape and the picture.
struct Template : TTemplatePage {
  // Owned by the band, like the other views of the template page; kept so a test can find it,
  // though it is never drawn or stored.
  TrepLineView* Hidden;

  Template() : TTemplatePage(40) {
    // The line is made invisible right after creation, so pages filled by Prepare show whether
    // invisible views are left out of the prepared XML.
    Hidden = new TrepLineView(Band);
    Hidden->SetName("Line1");
    Hidden->SetVisible(false);
  }

  // Pages of RowsPerPage bands 40 pixels apart; the shape grows by a pixel per row, and the
  // picture changes on the second page only.
  void Prepare(int PageCount, int RowsPerPage = 2) {
    // BeginPrepare hands back the empty page store; every AddPage and AddObject below writes into
    // it, and Finish closes it.
    TrepPreviewPages& P = BeginPrepare();
    int Row = 0;
    for (int I = 0; I < PageCount; ++I) {
      // The page must be added before any band is placed, because AddObject writes to the current
      // page.
      P.AddPage(Page);
      // The picture's graphic is swapped while the second page is filled and stays swapped for
      // later pages, so the picture cache gains exactly one more entry.
      if (I == 1) {
        const gfx::TBitmap B = Bitmap(7, 5);
        Pic->Picture().SetGraphic(&B);
      }
      // Row runs across pages: with two rows a page, page 0 gets rows 0 and 1, page 2 gets rows 4
      // and 5, so its second band's shape is 105 wide.
      for (int R = 0; R < RowsPerPage; ++R, ++Row) {
        Band->SetTop(R * 40);
        Shape->SetWidth(100 + Row);
        // Adds the band with its current Top and its children's current sizes; the store keeps
        // only what differs from the template, such as w="101".
        P.AddObject(Band);
      }
    }
    P.Finish();
  }
};

// Writes what it is handed; its Start opens the transport's file and writes a byte.
struct Recorder : TrepCustomExportFilter {
  // NoRegister keeps the filter out of the export filter list, which is why Registered() reports
  // false later.
  Recorder() : TrepCustomExportFilter(NoRegister{}) {
    // With no dialog and no progress window, Export runs to the end without user input.
    ShowDialog = false;
    ShowProgress = false;
  }
  bool Start() override {
    Calls.push_back("start");
    // Writing one byte makes the output file exist, so the tests can check whether a failed export
    // removes it.
    if (rt::TStream* S = IOTransport->GetStream()) S->WriteBuffer("x", 1);
    return StartResult;
  }
  void StartPage(TrepReportPage*, int Index) override { Calls.push_back("page " + std::to_string(Index)); }
  // Each exported object becomes one line of class, name and left,top,width,height, with the
  // picture size in pixels appended for picture views.
  void ExportObject(TrepComponent* Obj) override {
    std::string Call = Obj->ClassType()->ClassName() + " " + Obj->Name() + " " + Num(Obj->Left()) + "," +
                       Num(Obj->Top()) + "," + Num(Obj->Width()) + "," + Num(Obj->Height());
    if (auto* P = dynamic_cast<TrepPictureView*>(Obj)) Call += " " + std::to_string(P->Picture().Width()) + "x" +
                                                              std::to_string(P->Picture().Height());
    Calls.push_back(Call);
    // FailAfter and TerminateAfter start at -1 and only go down, so they reach 0 only when a test
    // sets them to a positive count; with 5 and four objects a page, page 0 uses four and page 1's
    // first object trips it.
    if (--FailAfter == 0) throw rt::Exception("disk full");
    // Termination is requested from inside ExportObject, and the driver sees it only after this
    // call returns.
    if (--TerminateAfter == 0 && TerminateReport != nullptr) TerminateReport->SetTerminated(true);
  }
  void FinishPage(TrepReportPage*, int Index) override { Calls.push_back("end " + std::to_string(Index)); }
  void Finish() override { Calls.push_back("finish"); }

  // Calls is the sequence the tests compare: "start", "page N", objects, "end N", "finish".
  std::vector<std::string> Calls;
  bool StartResult = true;
  int FailAfter = -1;
  int TerminateAfter = -1;
  TrepReport* TerminateReport = nullptr;
};

// Serialises the whole page store into a string so two stores can be compared byte for byte.
std::string Saved(TrepPreviewPages& P) {
  rt::TStringStream S;
  P.SaveToStream(S);
  return S.DataString();
}

// Keeps the 0-based page indexes from the "page N" entries, so a test can compare only which pages
// were exported.
std::vector<std::string> PagesStarted(const std::vector<std::string>& Calls) {
  std::vector<std::string> R;
  // rfind with position 0 tests for a prefix only; substr(5) drops "page ".
  for (const std::string& C : Calls)
    if (C.rfind("page ", 0) == 0) R.push_back(C.substr(5));
  return R;
}

std::string TempFile(const std::string& Name) {
  // The process id in the name keeps parallel test runs from writing to the same file.
  return (std::filesystem::temp_directory_path() / ("prep-" + std::to_string(::getpid()) + "-" + Name)).string();
}

} // namespace

TEST(PreparedPages, ObjectsAreStoredAsDifferencesFromTheirSources) {
  Template T;
  T.Prepare(3);
  TrepPreviewPages& P = T.Pages();
  // Three pages of two bands each came from Prepare(3).
  ASSERT_EQ(P.GetCount(), 3);
  EXPECT_EQ(T.Band->AliasName, "b1");
  EXPECT_EQ(T.Shape->AliasName, "s1");
  EXPECT_EQ(T.Pic->AliasName, "p1");
  EXPECT_EQ(P.Dictionary().GetSourceName("s1"), "Page0.Shape1");
  // An alias the dictionary never handed out yields an empty source name, not an error.
  EXPECT_EQ(P.Dictionary().GetSourceName("x1"), "");

  TrepXMLItem* Pages = P.PagesItem();
  EXPECT_EQ(Pages->Items(0)->Name(), "page0");
  // The first two pages report not unloadable while the last page, still being filled when Finish
  // ran, reports unloadable.
  EXPECT_FALSE(Pages->Items(0)->Unloadable());
  EXPECT_FALSE(Pages->Items(1)->Unloadable());
  EXPECT_TRUE(Pages->Items(2)->Unloadable());
  // Two bands a page; the hidden line is left out with everything under it.
  const TrepXMLItem* Band = Pages->Items(0)->Items(1);
  EXPECT_EQ(Band->Name(), "b1");
  ASSERT_EQ(Band->Count(), 2);
  EXPECT_EQ(Band->Items(0)->Name(), "s1");
  // Only the width differs from the template's shape: row 0 gave 100, row 1 gave 101, and this is
  // row 1's band... the stored text is just w="101".
  EXPECT_EQ(rt::Utf16ToUtf8(Band->Items(0)->Text()), "w=\"101\"");
  // The picture went into the cache once, and again only when it changed.
  EXPECT_EQ(P.PictureCache().Count(), 2);

  TrepReportPage* Page = P.GetPage(0);
  ASSERT_NE(Page, nullptr);
  ASSERT_EQ(Page->Objects().Count(), 2);
  TrepComponent* Second = Page->Objects()[1];
  EXPECT_EQ(Second->Name(), "Band1");
  EXPECT_DOUBLE_EQ(Second->Top(), 40);
  ASSERT_EQ(Second->Objects().Count(), 2);
  // The rebuilt page applies the stored difference on top of the template, giving back width 101.
  EXPECT_DOUBLE_EQ(Second->Objects()[0]->Width(), 101);
  auto* Pic = dynamic_cast<TrepPictureView*>(Second->Objects()[1]);
  ASSERT_NE(Pic, nullptr);
  // Page 0 still shows the template picture, 3 pixels wide; page 1 shows the 7 by 5 graphic
  // swapped in by Prepare.
  EXPECT_EQ(Pic->Picture().Width(), 3);
  auto* Pic2 = dynamic_cast<TrepPictureView*>(P.GetPage(1)->Objects()[0]->Objects()[1]);
  EXPECT_EQ(Pic2->Picture().Width(), 7);
  // Cached: the same object until the cache is flushed.
  EXPECT_EQ(P.GetPage(0), Page);
  // Out-of-range indexes on either side give nullptr instead of throwing.
  EXPECT_EQ(P.GetPage(3), nullptr);
  EXPECT_EQ(P.GetPage(-1), nullptr);
  // Paper set by the engine wins over the page's own size.
  P.UpdatePageDimension(0, 210, 297);
  // After UpdatePageDimension the size reported for page 0 comes from the new dimensions, not from
  // the template page; an unknown page index gives a zero size.
  EXPECT_EQ(P.GetPageSize(0).X, 794);
  EXPECT_EQ(P.GetPageSize(0).Y, 1123);
  EXPECT_EQ(P.GetPageSize(9).X, 0);
}

TEST(PreparedPages, PageCacheEvictsTheOldestPage) {
  Template T;
  T.Prepare(4, 1);
  // With two pages allowed in the cache, fetching pages 1, 2 and 3 would evict page 0 unless it is
  // locked.
  T.Report.PreviewOptions.PagesInCache = 2;
  TrepPreviewPages& P = T.Pages();
  TrepReportPage* First = P.GetPage(0);
  // LockPage applies to the page fetched last, here page 0; UnlockPage must follow or the page
  // stays pinned.
  P.LockPage();  // page 0 survives any number of fetches
  P.GetPage(1);
  P.GetPage(2);
  P.GetPage(3);
  EXPECT_EQ(P.GetPage(0), First);
  P.UnlockPage();
}

TEST(PreparedPages, LogicalPageNumbersAndAnchors) {
  Template T;
  T.Prepare(3, 1);
  TrepPreviewPages& P = T.Pages();
  P.CurPage = 2;
  // Resetting from the last page numbers all three pages 1 to 3 with a total of 3.
  P.ResetLogicalPageNumber();
  for (int I = 0; I < 3; ++I) {
    P.CurPage = I;
    EXPECT_EQ(P.GetLogicalPageNo(), I + 1);
    EXPECT_EQ(P.GetLogicalTotalPages(), 3);
  }

  P.CurPage = 0;
  P.AddAnchor("Top");
  P.CurPage = 2;
  P.AddAnchor("top");
  // Anchor names compare without letter case, and a name added twice resolves to its later page;
  // an unknown name gives page 1.
  EXPECT_EQ(P.GetAnchorPage("TOP"), 3);  // the later of the two
  EXPECT_EQ(P.GetAnchorPage("nowhere"), 1);
  P.CurPage = 1;
  P.AddAnchor("Ștefan Ζ");
  EXPECT_EQ(P.GetAnchorPage("ștefan ζ"), 2) << "letter case is ignored beyond ASCII too";
  // After the shift, the anchor named "top" still points at page 3 but its top reads 100.
  P.ShiftAnchors(0, 100);
  EXPECT_EQ(P.FindAnchor("top")->Prop("page"), u"3");
  EXPECT_EQ(P.FindAnchor("top")->Prop("top"), u"100");
  // Deleting anchors from position 0 removes all of them, so the anchor cursor returns to 0.
  P.DeleteAnchors(0);
  EXPECT_EQ(P.GetAnchorCurPosition(), 0);
}

TEST(PreparedPages, DoublePassKeepsFirstPassNumbersAndAnchors) {
  Template T;
  TrepCustomEngine Engine(&T.Report);
  TrepPreviewPages& P = T.Pages();
  P.Engine = &Engine;
  T.Report.EngineOptions.DoublePass = true;
  // With DoublePass set and FinalPass false, this fill is the first pass, whose logical page
  // numbers and anchors must outlive ClearFirstPassPages.
  Engine.FinalPass = false;
  T.Prepare(2, 1);
  P.AddAnchor("a");
  // Pages are dropped but the anchor and the two logical page numbers remain for the final pass.
  P.ClearFirstPassPages();
  EXPECT_EQ(P.GetCount(), 0);
  EXPECT_EQ(P.FindAnchorRoot()->Count(), 1);
  EXPECT_EQ(P.XMLDoc().Root()->FindItem("logicalpagenumbers")->Count(), 2);
  Engine.FinalPass = true;
  P.AddPage(T.Page);
  P.AddPage(T.Page);
  // Adding the same two pages again in the final pass reuses the first pass's numbers instead of
  // adding two more.
  EXPECT_EQ(P.XMLDoc().Root()->FindItem("logicalpagenumbers")->Count(), 2);
  // P keeps a raw pointer to the stack engine, so it is cleared before Engine is destroyed.
  P.Engine = nullptr;
}

TEST(PreparedPages, CutAndPasteMovesObjects) {
  Template T;
  T.Prepare(1, 2);
  TrepPreviewPages& P = T.Pages();
  P.CurPage = 0;
  // Cutting from position 1 removes the second band, leaving the current position at 1.
  P.CutObjects(1);
  EXPECT_EQ(P.GetCurPosition(), 1);
  // A null band moved left to X = 0 keeps its l; t always follows.
  P.PasteObjects(0, 200);
  ASSERT_EQ(P.GetCurPosition(), 2);
  const TrepXMLItem* Moved = P.PagesItem()->Items(0)->Items(1);
  EXPECT_EQ(Moved->Prop("t"), u"200");
  EXPECT_EQ(P.XMLDoc().Root()->Find("cutted"), -1);
  P.DeleteObjects(1);
  EXPECT_EQ(P.GetCurPosition(), 1);
  // After deleting the pasted band only the first band is left, at top 0 with height 40, so the
  // lowest Y on page 0 is 40.
  EXPECT_DOUBLE_EQ(P.GetLastY(0), 40);
  EXPECT_TRUE(P.BandExists(T.Band));
}

TEST(PreparedPages, EditingPages) {
  Template T;
  T.Prepare(2, 1);
  TrepPreviewPages& P = T.Pages();
  P.DeletePage(1);
  EXPECT_EQ(P.GetCount(), 1);
  // Deleting the only page is refused, so the store never drops to zero pages this way.
  P.DeletePage(0);  // the last page stays
  EXPECT_EQ(P.GetCount(), 1);
  // AddEmptyPage(0) inserts before page 0, so the old page moves to index 1.
  P.AddEmptyPage(0);
  EXPECT_EQ(P.GetCount(), 2);
  EXPECT_EQ(P.GetPage(0)->Objects().Count(), 0);

  TrepReportPage* Page = P.GetPage(1);
  TrepComponent* Shape = Page->Objects()[0]->Objects()[0];
  Shape->SetHeight(77);
  // ModifyObject writes the edited height back into page 1's stored XML.
  P.ModifyObject(Shape);
  // ModifyPage replaces page 0's stored content with the whole of page 1, so its XML item takes
  // the page's class name and both pages now show height 77.
  P.ModifyPage(0, P.GetPage(1));
  EXPECT_EQ(P.PagesItem()->Items(0)->Name(), "TrepReportPage");
  EXPECT_DOUBLE_EQ(P.GetPage(0)->Objects()[0]->Objects()[0]->Height(), 77);
  EXPECT_DOUBLE_EQ(P.GetPage(1)->Objects()[0]->Objects()[0]->Height(), 77);
}

TEST(PreparedPages, SaveLoadSaveIsByteIdenticalAndExportsAlike) {
  Template T;
  T.Prepare(3);
  // The ampersand and angle brackets check that outline text survives XML escaping on save and
  // load.
  T.Pages().Outline()->AddItem("Heading & <more>", 12);
  std::string First = Saved(T.Pages());
  EXPECT_NE(First.find("ld=\"0\""), std::string::npos);

  Template Other;
  // Clearing the other report first ensures that everything Other exports afterwards came from the
  // loaded stream.
  Other.Report.Clear();
  rt::TStringStream In(First);
  Other.Pages().LoadFromStream(In);
  EXPECT_EQ(Other.Report.Errors().Count(), 0) << Other.Report.Errors().Text();
  // Saving what was loaded must give the very same bytes.
  EXPECT_EQ(Saved(Other.Pages()), First);

  Recorder A, B;
  // With no stream set, each filter writes through its IOTransport to the file name below.
  A.Stream = B.Stream = nullptr;
  A.SetFileName(TempFile("a.out"));
  B.SetFileName(TempFile("b.out"));
  ASSERT_TRUE(T.Report.Export(&A));
  ASSERT_TRUE(Other.Report.Export(&B));
  EXPECT_EQ(A.Calls, B.Calls);
  ASSERT_GE(A.Calls.size(), 4u);
  EXPECT_EQ(A.Calls[0], "start");
  EXPECT_EQ(A.Calls[1], "page 0");
  EXPECT_EQ(A.Calls[2].rfind("TrepPictureView _pagebackground 0,0,", 0), 0u);
  // A band spans its page's width whatever width it was given.
  EXPECT_EQ(A.Calls[3].rfind("TrepNullBand Band1 0,0,", 0), 0u) << A.Calls[3];
  EXPECT_EQ(A.Calls[3].substr(A.Calls[3].size() - 3), ",40") << A.Calls[3];
  EXPECT_EQ(A.Calls[4], "TrepShapeView Shape1 10,5,100,20");
  EXPECT_EQ(A.Calls[5], "TrepPictureView Picture1 200,5,30,30 3x2");
  EXPECT_EQ(A.Calls.back(), "finish");
  std::string Text;
  int Page = -1, Top = -1;
  // The cursor must be at the root before GetItem(0) reads the first heading.
  Other.Pages().Outline()->LevelRoot();
  Other.Pages().Outline()->GetItem(0, Text, Page, Top);
  EXPECT_EQ(Text, "Heading & <more>");
  EXPECT_EQ(Top, 12);
  std::filesystem::remove(A.FileName());
  std::filesystem::remove(B.FileName());
}

TEST(PreparedPages, FilesFromOutsideAreChecked) {
  Template T;
  T.Prepare(2);
  const std::string Good = Saved(T.Pages());
  // Each case replaces every occurrence of From with To in a good file, making one kind of damage.
  struct Case {
    const char* What;
    std::string From, To;
  } Cases[] = {
      {"a page of a missing source page", "page0>", "page99>"},
      {"a page name that is no number", "page0>", "pageX>"},
      {"a page number too long", "page0>", "page0000000000001>"},
      {"a dictionary entry on a missing page", "name=\"Page0.Band1\"", "name=\"Page7.Band1\""},
      {"a dictionary entry without a dot", "name=\"Page0.Shape1\"", "name=\"Shape1\""},
      {"an unknown alias", "<s1 ", "<zz9 "},
      {"a class that stands on no page", "<s1 ", "<TrepReport "},
      {"a damaged picture", "stream=\"", "stream=\"QQ"},
      {"a damaged character reference", "name=\"Page0.Band1\"", "name=\"&#xyz;\""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    std::string Bad = Good;
    std::size_t At = Bad.find(C.From);
    ASSERT_NE(At, std::string::npos);
    // The search resumes after the inserted text, so a To that contains From is not replaced again
    // and the loop ends.
    for (; At != std::string::npos; At = Bad.find(C.From, At + C.To.size())) Bad.replace(At, C.From.size(), C.To);
    Template L;
    L.Report.Clear();
    // Silent mode makes errors collect in Errors() instead of stopping the load or export.
    L.Report.EngineOptions.SilentMode = simSilent;
    rt::TStringStream In(Bad);
    // Loading damaged content must not throw; the damage shows up as errors during loading or
    // exporting.
    ASSERT_NO_THROW(L.Pages().LoadFromStream(In));
    Recorder R;
    R.SetFileName(TempFile("hostile.out"));
    // The return value is not checked, since a damaged file may or may not stop the export; only
    // the recorded errors matter.
    L.Report.Export(&R);
    EXPECT_GT(L.Report.Errors().Count(), 0);
    std::filesystem::remove(R.FileName());
  }
  // Not a prepared report at all.
  for (const std::string& Bad : {Good.substr(0, Good.size() / 2), std::string("<?xml version=\"1.0\"?><TrepReport/>")}) {
    Template L;
    rt::TStringStream In(Bad);
    // Truncated XML and a root that is not a page store throw, and the store is left with no
    // pages.
    EXPECT_THROW(L.Pages().LoadFromStream(In), TrepInvalidXMLException);
    EXPECT_EQ(L.Pages().GetCount(), 0);
  }
}

TEST(PreparedPages, FilesOnDisk) {
  Template T;
  T.Prepare(2);
  const std::string Name = TempFile("pages.fp3");
  T.Pages().SaveToFile(Name);
  // Saving leaves no ".tmp" file behind on success.
  EXPECT_FALSE(std::filesystem::exists(Name + ".tmp"));
  Template L;
  EXPECT_FALSE(L.Pages().LoadFromFile(Name + ".missing"));
  // A missing file makes LoadFromFile return false, or throw EFOpenError when its second argument
  // is true.
  EXPECT_THROW(L.Pages().LoadFromFile(Name + ".missing", true), rt::EFOpenError);
  ASSERT_TRUE(L.Pages().LoadFromFile(Name));
  EXPECT_EQ(L.Pages().GetCount(), 2);
  EXPECT_FALSE(L.Pages().LoadFromFile(Name + ".missing"));
  // A failed load leaves the pages loaded before untouched.
  EXPECT_EQ(L.Pages().GetCount(), 2);  // kept
  std::filesystem::remove(Name);
}

TEST(ExportDriver, PageRanges) {
  Template T;
  T.Prepare(6, 1);
  struct Case {
    const char* Range;
    std::vector<std::string> Pages;
  } Cases[] = {
      {"", {"0", "1", "2", "3", "4", "5"}},
      {"2,4-5", {"1", "3", "4"}},
      {"3-", {"2", "3", "4", "5"}},
      {" 5 , 1 ", {"0", "4"}},
      {"4-2", {}},
      {"7", {}},
      {"2,2", {"1"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Range);
    Recorder R;
    R.Stream = nullptr;
    R.SetFileName(TempFile("range.out"));
    R.PageNumbers = C.Range;
    EXPECT_TRUE(T.Report.Export(&R));
    EXPECT_EQ(PagesStarted(R.Calls), C.Pages);
    std::filesystem::remove(R.FileName());
  }
  Recorder Current;
  Current.SetFileName(TempFile("cur.out"));
  // CurPage exports only the store's current page, which is still 0 here.
  Current.CurPage = true;
  EXPECT_TRUE(T.Report.Export(&Current));
  EXPECT_EQ(PagesStarted(Current.Calls), std::vector<std::string>{"0"});
  std::filesystem::remove(Current.FileName());

  Recorder Bad;
  Bad.SetFileName(TempFile("bad.out"));
  Bad.PageNumbers = "1,x";
  // A range that is not a number throws before the file is created, and the file name is left
  // unchanged.
  EXPECT_THROW(T.Report.Export(&Bad), rt::EConvertError);
  EXPECT_FALSE(std::filesystem::exists(Bad.FileName()));
  EXPECT_EQ(Bad.FileName(), TempFile("bad.out"));
}

TEST(ExportDriver, FailuresRemoveThePartialFileAndAreReported) {
  Template T;
  T.Prepare(3, 1);
  {
    Recorder R;
    R.SetFileName(TempFile("fail.out"));
    R.FailAfter = 5;  // on page 1
    // The throw aborts the export, but page 1 and the document are still finished, the partial
    // file is removed, and the message goes into Errors().
    EXPECT_FALSE(T.Report.Export(&R));
    EXPECT_FALSE(std::filesystem::exists(R.FileName()));
    EXPECT_EQ(R.Calls.back(), "finish");
    EXPECT_EQ(R.Calls[R.Calls.size() - 2], "end 1");
    EXPECT_EQ(T.Report.Errors().IndexOf("disk full") >= 0, true);
    // The driver unhooks its default transport after the export, so the filter holds no transport.
    EXPECT_EQ(R.IOTransport, nullptr);
  }
  {
    Recorder R;
    R.SetFileName(TempFile("refused.out"));
    R.StartResult = false;
    // A Start that returns false stops the export, and the byte it wrote does not keep the file.
    EXPECT_FALSE(T.Report.Export(&R));
    EXPECT_EQ(R.Calls, std::vector<std::string>{"start"});
    EXPECT_FALSE(std::filesystem::exists(R.FileName()));
  }
  {
    Recorder R;
    R.SetFileName(TempFile("dialog.out"));
    R.ShowDialog = true;
    struct Refusing : Recorder {
      // ShowModal returning 2 declines the export before Start, so the filter records no calls.
      int ShowModal() override { return 2; }
    } Q;
    Q.ShowDialog = true;
    EXPECT_FALSE(T.Report.Export(&Q));
    EXPECT_TRUE(Q.Calls.empty());
  }
  {
    // Termination on page 2 of 3: the page and the document are finished, the file is kept.
    Recorder R;
    R.SetFileName(TempFile("stop.out"));
    R.TerminateAfter = 5;
    R.TerminateReport = &T.Report;
    // Termination counts as success: with TerminateAfter at 5, page 1's first object sets
    // Terminated, page 1 and the document are finished, and the file stays.
    EXPECT_TRUE(T.Report.Export(&R));
    EXPECT_EQ(PagesStarted(R.Calls), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(R.Calls.back(), "finish");
    EXPECT_TRUE(std::filesystem::exists(R.FileName()));
    std::filesystem::remove(R.FileName());
  }
  // Exporting with no filter returns false.
  EXPECT_FALSE(T.Report.Export(nullptr));
}

TEST(ExportDriver, HiddenAndDataOnlyObjects) {
  Template T;
  // Taking vsExport out of the shape's visibility keeps it out of the export while other views
  // still go.
  T.Shape->Visibility.Exclude(vsExport);
  T.Prepare(1, 1);
  Recorder R;
  R.SetFileName(TempFile("vis.out"));
  ASSERT_TRUE(T.Report.Export(&R));
  for (const std::string& C : R.Calls) EXPECT_EQ(C.find("Shape1"), std::string::npos);
  Recorder D;
  D.SetFileName(TempFile("data.out"));
  // DataOnly exports only objects of data bands, so a page with none still gets its start and end
  // calls.
  D.DataOnly = true;  // no data bands here: nothing at all, not even the background
  ASSERT_TRUE(T.Report.Export(&D));
  EXPECT_EQ(D.Calls, (std::vector<std::string>{"start", "page 0", "end 0", "finish"}));
  std::filesystem::remove(R.FileName());
  std::filesystem::remove(D.FileName());
}

TEST(ExportDriver, DrawPageDrawsEveryViewAtItsPlace) {
  Template T;
  T.Prepare(1, 1);
  gfx::TRecordingCanvas Canvas;
  // Scale 1 and offset 0 leave view coordinates unchanged, so the shape's rectangle starts at 10,5
  // as in the export.
  T.Pages().DrawPage(0, Canvas, 1, 1, 0, 0, false);
  bool Found = false;
  for (const gfx::TCanvasOp& Op : Canvas.Ops)
    if (Op.Kind == gfx::TCanvasOp::opRectangle || Op.Kind == gfx::TCanvasOp::opFillRect)
      Found = Found || (Op.R.Left == 10 && Op.R.Top == 5);
  EXPECT_TRUE(Found);
  // DrawPage clips to the page while drawing and must clear that clip afterwards.
  EXPECT_FALSE(Canvas.ClipRect().has_value());  // the caller's clip is back
  T.Pages().DrawPage(5, Canvas, 1, 1, 0, 0, false);  // no such page: nothing
}

TEST(ExportFilter, FileNamesAndTransports) {
  Start();
  Recorder F;
  F.SetFileName("out.pdf");
  F.DefaultPath = "/srv/reports";
  // A relative name is joined to DefaultPath with one separator, whether or not the path ends in
  // one; an absolute name is kept.
  F.PrepareFileName();
  EXPECT_EQ(F.FileName(), "/srv/reports/out.pdf");
  F.DefaultPath = "/srv/reports/";
  F.SetFileName("out.pdf");
  F.PrepareFileName();
  EXPECT_EQ(F.FileName(), "/srv/reports/out.pdf");
  F.SetFileName("/a/b.pdf");
  F.PrepareFileName();
  EXPECT_EQ(F.FileName(), "/a/b.pdf");

  TrepReport R(nullptr);
  R.FileName = "/x/sales.rt3";
  Recorder S;
  S.Report = &R;
  S.SlaveExport = true;
  S.DefaultExt = ".pdf";
  // For a slave export the name comes from the temporary path, the report file's base name and
  // DefaultExt: "sales" plus ".pdf".
  S.PrepareFileName();
  EXPECT_EQ(S.FileName(), TempPath() + "sales.pdf");

  TrepCustomIOTransport* D = F.DefaultIOTransport();
  // DefaultIOTransport creates its transport once and returns the same object on later calls.
  EXPECT_EQ(F.DefaultIOTransport(), D);
  F.IOTransport = D;
  // Setting the file name also sets the transport's FileName and its BasePath, which keeps the
  // trailing separator.
  F.SetFileName("/q/r.pdf");
  EXPECT_EQ(D->FileName, "/q/r.pdf");
  EXPECT_EQ(D->BasePath, "/q/");
  // Dropping the default transport also clears IOTransport, which pointed at it.
  F.SetDefaultIOTransport(nullptr);
  EXPECT_EQ(F.IOTransport, nullptr);
  EXPECT_FALSE(F.Registered());
}

TEST(Dictionary, UniqueNames) {
  Start();
  TrepDictionary D;
  // With no names yet the first unique name gets suffix 1.
  EXPECT_EQ(D.CreateUniqueName("m"), "m1");
  rt::TObject A, B, C;
  D.Add("m1", "Page0.Memo1", &A);
  D.Add("M2", "Page0.Memo2", &B);
  // "M2" counts as taken for "m", so the next free suffix is 3.
  EXPECT_EQ(D.CreateUniqueName("m"), "m3");  // letter case ignored
  EXPECT_EQ(D.GetObject("m2"), &B);
  EXPECT_EQ(D.GetSourceName("M1"), "Page0.Memo1");
  EXPECT_EQ(D.GetObject("m9"), nullptr);
  EXPECT_EQ(D.GetSourceName("m9"), "");
  D.Add("b1", "Page0.Band1", &C);
  D.Add("b2", "Page0.Band2", &C);
  // From four names on, the search starts at the count of names sharing the base and leaves its
  // two markers behind; handed-out names are always new.
  for (int I = 3; I < 40; ++I) EXPECT_EQ(D.AddUnique("m", "Page0.Memo" + std::to_string(I), &A), "m" + std::to_string(I));
  int Index = 0;
  EXPECT_TRUE(D.Names().Find("m0", Index));
  EXPECT_TRUE(D.Names().Find("mA", Index));
  // The search for "b" is separate from "m", so with b1 and b2 taken it returns b3.
  EXPECT_EQ(D.AddUnique("b", "Page0.Band3", &C), "b3");
  D.Clear();
  EXPECT_EQ(D.Names().Count(), 0);
  EXPECT_EQ(D.SourceNames().Count(), 0);
}

TEST(Outline, LevelsAndShifts) {
  Template T;
  TrepPreviewPages& P = T.Pages();
  TrepCustomOutline& O = *P.Outline();
  P.CurPage = 0;
  // LevelRoot puts the cursor at the root, so A becomes a top-level heading.
  O.LevelRoot();
  O.AddItem("A", 10);
  O.AddItem("B", 20);  // AddItem descends: B is under A
  // LevelUp returns the cursor from B to A, so C becomes A's second child.
  O.LevelUp();
  O.AddItem("C", 30);  // still under A
  O.LevelRoot();
  ASSERT_EQ(O.Count(), 1);
  O.LevelDown(0);
  ASSERT_EQ(O.Count(), 2);
  std::string Text;
  int Page = -1, Top = -1;
  O.GetItem(1, Text, Page, Top);
  EXPECT_EQ(Text, "C");
  EXPECT_EQ(Top, 30);
  O.LevelRoot();
  // LevelUp at the root does nothing, so the cursor stays on the root item.
  O.LevelUp();  // at the root: stays
  EXPECT_EQ(O.CurItem, static_cast<TrepOutline&>(O).Root());

  // Three headings at the root; shifting from the second moves only the third with its child.
  O.LevelRoot();
  // D is the second root heading; LevelUp then moves from D back to the root, so E is the third
  // and E1 is E's child.
  O.AddItem("D", 40);
  O.LevelUp();
  O.AddItem("E", 50);
  O.AddItem("E1", 60);
  O.LevelRoot();
  TrepXMLItem* Root = static_cast<TrepOutline&>(O).Root();
  // Shifting from D moves only the headings after it to page 1: E goes from top 50 to 5, and E1
  // from 60 to 15, keeping the 10 between them.
  O.ShiftItems(Root->Items(1), 5);
  EXPECT_EQ(Root->Items(1)->Prop("page"), u"0");
  EXPECT_EQ(Root->Items(2)->Prop("page"), u"1");
  EXPECT_EQ(Root->Items(2)->Prop("top"), u"5");
  EXPECT_EQ(Root->Items(2)->Items(0)->Prop("top"), u"15");
  EXPECT_EQ(O.GetCurPosition(), Root->Items(2));
  // Deleting from A removes A with its children and D, leaving only E.
  O.DeleteItems(Root->Items(0));
  EXPECT_EQ(Root->Count(), 1);
  // Clearing the store leaves no cursor into freed headings.
  P.Clear();
  EXPECT_EQ(O.CurItem, nullptr);
  EXPECT_EQ(O.Count(), 0);
}

TEST(PreparedPages, FileCacheUnloadsFinishedPagesAndGetsThemBack) {
  Template Plain;
  Plain.Prepare(5);
  Template T;
  T.Report.EngineOptions.UseFileCache = true;
  // With MaxMemSize 0 every finished page may go to the file cache, except those kept by the rule
  // checked below.
  T.Report.EngineOptions.MaxMemSize = 0;  // every page is written out once finished
  T.Prepare(5);
  TrepXMLItem* Pages = T.Pages().PagesItem();
  EXPECT_TRUE(Pages->Items(0)->Loaded());  // the first two never go
  EXPECT_FALSE(Pages->Items(2)->Loaded());
  EXPECT_TRUE(Pages->Items(3)->Loaded());  // was still being filled when the last page came
  TrepReportPage* P = T.Pages().GetPage(2);
  ASSERT_NE(P, nullptr);
  // Page 2 comes back from the file cache with its stored differences: rows 4 and 5, so its second
  // band's shape is 105 wide.
  EXPECT_DOUBLE_EQ(P->Objects()[1]->Objects()[0]->Width(), 105);
  // File-cached pages save to the same bytes as pages kept in memory.
  EXPECT_EQ(Saved(T.Pages()), Saved(Plain.Pages()));
}

// The engine may write to a page again after it went to the file cache: the page comes back
// first, keeps what it held, and goes out again as it is now; fetching it later does not grow the
// file.
TEST(PreparedPages, AnEarlierPageWrittenAgainComesBackFromTheFileCacheFirst) {
  auto Fill = [](Template& T) {
    TrepPreviewPages& P = T.BeginPrepare();
    for (int I = 0; I < 5; ++I) {
      P.AddPage(T.Page);
      for (int R = 0; R < 2; ++R) {
        T.Band->SetTop(R * 40);
        P.AddObject(T.Band);
      }
    }
    // Going back to page 2 after it was finished makes the store reload it before adding a third
    // band at top 80.
    P.CurPage = 2;
    T.Band->SetTop(80);
    P.AddObject(T.Band);
    // Adding a page while the current page is 4 appends a sixth page, so pages 0 to 5 exist.
    P.CurPage = 4;
    P.AddPage(T.Page);
    P.Finish();
  };
  Template Plain;
  Fill(Plain);
  Template T;
  T.Report.EngineOptions.UseFileCache = true;
  T.Report.EngineOptions.MaxMemSize = 0;
  // A one-page cache forces each fetch below to evict the previous page.
  T.Report.PreviewOptions.PagesInCache = 1;
  Fill(T);
  TrepXMLItem* Page2 = T.Pages().PagesItem()->Items(2);
  EXPECT_FALSE(Page2->Loaded());
  ASSERT_NE(T.Pages().GetPage(2), nullptr);
  EXPECT_EQ(T.Pages().GetPage(2)->Objects().Count(), 3);
  EXPECT_EQ(Saved(T.Pages()), Saved(Plain.Pages()));
  // Pages still in memory at the end go out on their first fetch; after that only copies are
  // dropped.
  for (int I = 0; I <= 6; ++I) ASSERT_NE(T.Pages().GetPage(I % 6), nullptr);
  const std::int64_t Swapped = T.Pages().XMLDoc().SwapBytes();
  for (int Round = 0; Round < 3; ++Round)
    for (int I = 0; I < 6; ++I) ASSERT_NE(T.Pages().GetPage(I), nullptr);
  // Further rounds of fetches only drop in-memory copies, so the swap file keeps its size.
  EXPECT_EQ(T.Pages().XMLDoc().SwapBytes(), Swapped);
  EXPECT_FALSE(Page2->Loaded());
}
