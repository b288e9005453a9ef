// The report object tree: children and ownership, names and the shared name index, finding
// objects, bounds and anchors, font inheritance, mirroring and alignment, differences, the
// drawable components' print hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repRes.h"
#include "tests/report/EngineSetup.h"

namespace {

using enginesetup::StartResources;

// A view that counts its destruction and can claim to draw itself.
struct TCountedView : TrepView {
  // Freed is optional: with nullptr the view counts nothing, otherwise the pointed counter must
  // outlive the view.
  explicit TCountedView(rt::TComponent* AOwner, int* Freed = nullptr) : TrepView(AOwner), FFreed(Freed) {}
  // Adds one to the shared counter per destroyed view, so a test can tell how many objects a
  // delete, Clear or report destructor freed.
  ~TCountedView() override {
    if (FFreed) ++*FFreed;
  }
  // Records one FillRect whose Left is the view's Left cut to an int, so a recording canvas shows
  // which views drew and in what order. It also keeps the Highlighted state seen during drawing.
  void Draw(gfx::TCanvas& Canvas, double, double, double, double) override {
    Canvas.FillRect({static_cast<int>(Left()), 0, 0, 0});
    DrawnHighlighted = Highlighted;
  }
  // Keeps the colour the caller passes, so a test can see what a parent handed to the highlight
  // hook.
  void DrawHighlight(gfx::TCanvas&, double, double, double, double, gfx::TColor hlColor) override {
    HighlightColor = hlColor;
  }
  // A parent's DrawChilds skips children that answer true here, as the drawing test below expects.
  bool IsOwnerDraw() const override { return OwnerDraw; }
  int* FFreed;
  bool OwnerDraw = false;
  bool DrawnHighlighted = false;
  gfx::TColor HighlightColor = 0;
};

// Names the view only when Name is not empty, leaving unnamed views out of name searches. It then
// sets left, top, width and height, all zero by default.
TrepView* NewView(TrepComponent* Parent, const char* Name, double L = 0, double T = 0, double W = 0, double H = 0) {
  auto* V = new TrepView(Parent);
  if (*Name) V->SetName(Name);
  V->SetBounds(L, T, W, H);
  return V;
}

// Keeps list order, so comparing the result also checks the order of the objects.
std::vector<std::string> Names(const std::vector<TrepComponent*>& List) {
  std::vector<std::string> R;
  for (TrepComponent* C : List) R.push_back(C->Name());
  return R;
}

// Direct children only, in the order of the parent's Objects list.
std::vector<std::string> Children(const TrepComponent& C) { return Names(C.Objects().List()); }

} // namespace

// ---- Children, ownership and freeing ----

TEST(ComponentTree, ChildrenKeepTheirOrderAndMoveBetweenParents) {
  // The report lives on the stack and frees every object created under it when the test ends.
  TrepReport Report(nullptr);
  auto* Page = new TrepReportPage(&Report);
  Page->SetName("Page1");
  auto* Band = new TrepBand(Page);
  Band->SetName("Band1");
  NewView(Band, "A");
  TrepView* B = NewView(Band, "B");
  NewView(Page, "C");
  NewView(B, "D");

  EXPECT_EQ(Children(*Band), (std::vector<std::string>{"A", "B"}));
  // AllObjects walks depth first, each parent before its children: Page1, Band1, then A and B, B's
  // child D, and only then the page's later child C.
  EXPECT_EQ(Names(Report.AllObjects()), (std::vector<std::string>{"Page1", "Band1", "A", "B", "D", "C"}));
  // Owner and parent are separate links: B's parent is the band, but its owner is the report.
  EXPECT_EQ(B->Owner(), &Report) << "every object of a report belongs to the report";
  EXPECT_EQ(B->Report(), &Report);
  EXPECT_EQ(B->Page(), Page);
  EXPECT_EQ(B->TopParent(), &Report);
  // The report is the top of its own tree, so it has no top parent above it.
  EXPECT_EQ(Report.TopParent(), nullptr);

  // Reparenting appends at the end of the new parent's list and takes the subtree along.
  B->SetParent(Page);
  // B left the band, and the band keeps only A.
  EXPECT_EQ(Children(*Band), (std::vector<std::string>{"A"}));
  // B is appended after C, the page's last child before the move.
  EXPECT_EQ(Children(*Page), (std::vector<std::string>{"Band1", "C", "B"}));
  // D moved along with B and is still B's child.
  EXPECT_EQ(Report.FindObject("D")->Parent(), B);

  // Out of the tree: still owned by the report, no longer found.
  B->SetParent(nullptr);
  // Once detached, B is outside the tree the report searches, so FindObject no longer reaches it.
  EXPECT_EQ(Report.FindObject("B"), nullptr);
  EXPECT_EQ(B->Owner(), &Report);
  B->SetParent(Band);
  // D's Page is found through the parent chain again, from B through Band1 to the page.
  EXPECT_EQ(Report.FindObject("D")->Page(), Page);

  // A tree cannot be placed inside itself.
  EXPECT_THROW(Band->SetParent(B), EComponentError);
  EXPECT_THROW(Band->SetParent(Band), EComponentError);
  // The refused moves left the band where it was.
  EXPECT_EQ(Band->Parent(), Page);
}

TEST(ComponentTree, FreeingAnObjectFreesItsSubtreeAndLeavesItsParent) {
  int Freed = 0;
  // Created on the heap because the test deletes the report itself at the end, to count what goes
  // with it.
  auto* Report = new TrepReport(nullptr);
  auto* Page = new TrepReportPage(Report);
  auto* Band = new TrepBand(Page);
  auto* Kept = new TCountedView(Page, &Freed);
  new TCountedView(Band, &Freed);
  // An inner view under an outer view in the band: with the direct child, the band's subtree holds
  // three counted views.
  new TCountedView(new TCountedView(Band, &Freed), &Freed);
  // Deleting the band frees its whole subtree, 3 views, while Kept, a child of the page, survives.
  delete Band;
  EXPECT_EQ(Freed, 3);
  EXPECT_EQ(Page->Objects().Count(), 1);
  EXPECT_EQ(Page->Objects()[0], Kept);

  // Clear frees the children but keeps those of an ancestor report, clearing them instead.
  auto* Inherited = new TrepBand(Page);
  // Marked as coming from an ancestor report, this band is kept by Clear, which clears its
  // children instead.
  Inherited->ComponentState.Include(csAncestor);
  new TCountedView(Inherited, &Freed);
  Page->Clear();
  // 3 before, plus Kept, plus the counted child of the inherited band: 5.
  EXPECT_EQ(Freed, 5);
  ASSERT_EQ(Page->Objects().Count(), 1);
  EXPECT_EQ(Page->Objects()[0], Inherited);
  // The kept band has lost its child.
  EXPECT_EQ(Inherited->Objects().Count(), 0);

  new TCountedView(Inherited, &Freed);
  // The last counted view goes with the report, bringing the count to 6.
  delete Report;  // ancestor objects go with the report too
  EXPECT_EQ(Freed, 6);
}

TEST(ComponentTree, TheChildListReportsInsertionsAndRemovals) {
  TrepReport Report(nullptr);
  auto* Page = new TrepReportPage(&Report);
  TrepView* A = NewView(Page, "A");
  TrepView* B = NewView(Page, "B");
  std::vector<std::string> Log;
  // A list not attached to any parent; the callback logs each notified item with the number of its
  // action.
  TrepObjectsNotifyList List;
  List.OnNotifyList = [&](TrepComponent* Item, TListNotification Action) {
    Log.push_back(Item->Name() + ":" + std::to_string(Action));
  };
  List.Add(A);
  List.Insert(0, B);
  // Neither Move nor Exchange logs anything.
  List.Move(0, 1);
  List.Exchange(0, 1);
  EXPECT_EQ(List.Extract(A), A);
  // A second Extract of an item no longer in the list returns nullptr and logs nothing.
  EXPECT_EQ(List.Extract(A), nullptr);
  List.Add(A);
  // B sits at index 0 after A was extracted and added again at the end, so Remove returns 0.
  EXPECT_EQ(List.Remove(B), 0);
  List.Clear();
  // In the log, 0 marks an Add or Insert, 1 an Extract, and 2 a removal by Remove or by Clear.
  EXPECT_EQ(Log, (std::vector<std::string>{"A:0", "B:0", "A:1", "A:0", "B:2", "A:2"}));
  // Items on an empty list throws, and so does Insert past the count: on an empty list only index
  // 0 is valid.
  EXPECT_THROW(List.Items(0), rt::EListError);
  EXPECT_THROW(List.Insert(1, A), rt::EListError);
}

// ---- Names ----

TEST(ComponentNames, RenamingFollowsTheReportWideIndex) {
  StartResources();
  TrepReport Report(nullptr);
  auto* Page = new TrepReportPage(&Report);
  TrepView* Memo = NewView(Page, "Memo1");
  TrepView* Other = NewView(Page, "Other");

  Memo->SetName("MEMO1");
  // The index compares names without letter case, so MEMO1 counts as the same name and the stored
  // spelling stays.
  EXPECT_EQ(Memo->Name(), "Memo1") << "a change of letter case alone is ignored";

  struct Case {
    const char* Name;
    // Each case gives the exact what() text it expects, or nullptr when the name must be accepted.
    const char* Error;  // nullptr: accepted
  } Cases[] = {
      {"memo1", "prDupl"},    // another object's name, any letter case
      {"1Memo", "'1Memo' is not a valid component name"},
      {"Has blank", "'Has blank' is not a valid component name"},
      {"Free_2", nullptr},
  };
  for (const Case& C : Cases) {
    // Saved so a refused rename can be shown to leave the old name in place.
    const std::string Before = Other->Name();
    if (C.Error == nullptr) {
      EXPECT_NO_THROW(Other->SetName(C.Name)) << C.Name;
      EXPECT_EQ(Other->Name(), C.Name);
    } else {
      try {
        Other->SetName(C.Name);
        // Reached only when the rename did not throw.
        ADD_FAILURE() << C.Name;
      } catch (const EComponentError& E) {
        EXPECT_EQ(std::string(E.what()), C.Error);
      }
      EXPECT_EQ(Other->Name(), Before) << "a refused name changes nothing";
    }
  }
  // Clashing with Memo1 in another letter case throws EDuplicateName.
  EXPECT_THROW(Other->SetName("MEMO1"), EDuplicateName);

  // A freed name can be taken, also after a rename to nothing.
  Memo->SetName("Memo2");
  Other->SetName("Memo1");
  Other->SetName("");
  Memo->SetName("Memo1");
  // FindObject ignores letter case as well.
  EXPECT_EQ(Report.FindObject("memo1"), Memo);

  // An object of an ancestor report keeps its name.
  Memo->SetAncestor(true);
  // EComponentError is caught first, so a name error counts as a failure, while the ancestor
  // refusal must arrive as a plain rt::Exception.
  try {
    Memo->SetName("Renamed");
    ADD_FAILURE();
  } catch (const EComponentError&) {
    ADD_FAILURE() << "not a name error";
  } catch (const rt::Exception& E) {
    EXPECT_STREQ(E.what(), "Could not rename Memo1, it was introduced in the ancestor report");
  }
  EXPECT_EQ(Memo->Name(), "Memo1");
}

TEST(ComponentNames, SubtreesCarryTheirNamesIntoTheTreeTheyJoin) {
  StartResources();
  TrepReport Report(nullptr);
  auto* Page = new TrepReportPage(&Report);
  NewView(Page, "Memo1");
  // Only Memo1 is named: the page and the report are unnamed.
  EXPECT_EQ(Report.GetSortedObjects().Count(), 1);
  // The page has no index of its own and hands out its top object's index.
  EXPECT_EQ(&Page->GetSortedObjects(), &Report.GetSortedObjects()) << "one index per tree, on its top object";

  // A separate tree with its own index joins the report.
  TrepReportPage Loose(nullptr);
  auto* Band = new TrepBand(&Loose);
  Band->SetName("Band1");
  NewView(Band, "Memo2");
  // Band1 and Memo2: the loose page itself is unnamed.
  EXPECT_EQ(Loose.GetSortedObjects().Count(), 2);
  // Joining the report moves both names into the report's index, where they are found in any
  // letter case.
  Band->SetParent(Page);
  rt::TStringList& Index = Report.GetSortedObjects();
  EXPECT_GE(Index.IndexOf("Memo2"), 0);
  EXPECT_GE(Index.IndexOf("band1"), 0);
  // Memo1 cannot take Memo2 now that the joined band holds it.
  EXPECT_THROW(Page->Objects()[0]->SetName("Memo2"), EDuplicateName);

  // Leaving takes the names out again.
  Band->SetParent(&Loose);
  EXPECT_LT(Report.GetSortedObjects().IndexOf("Memo2"), 0);
  EXPECT_NO_THROW(Page->Objects()[0]->SetName("Memo2"));
  // Back under the loose page, the band's names are in that page's index again.
  EXPECT_EQ(Loose.FindObject("MEMO2")->Parent(), Band);

  // Freeing an object frees its names.
  delete Page->Objects()[0];
  EXPECT_EQ(Report.GetSortedObjects().Count(), 0);
}

TEST(ComponentNames, BaseNamesDropTheClassPrefixAndView) {
  // Every object here is owned by the report and freed with it.
  TrepReport Report(nullptr);
  struct Case {
    TrepComponent* Obj;
    const char* Base;
  } Cases[] = {
      {new TrepPictureView(&Report), "Picture"},
      {new TrepCustomMemoView(&Report), "CustomMemo"},
      {new TrepReportPage(&Report), "Page"},  // its own base name
      {new TrepBand(&Report), "Band"},
      {new TrepView(&Report), ""},
  };
  // The cases drop the class prefix and a trailing View, so a plain TrepView has an empty base
  // name.
  for (const Case& C : Cases) EXPECT_EQ(C.Obj->BaseName(), C.Base);
  EXPECT_EQ(Report.BaseName(), "Report");
}

// Traced through the table: the search starts at the number of names with the base, at least 1. A
// taken number steps up to the first free one, as in {1,3,4,5}: 4 taken, 5 taken, 6. A free one
// steps down while the next lower number is also free, as in {5,6,7,8}: 4, 3, 2, 1.
TEST(ComponentNames, UniqueNamesStartFromTheCountOfNamesOfTheBase) {
  struct Case {
    std::vector<const char*> Present;
    const char* Next;
  } Cases[] = {
      {{}, "Picture1"},
      {{"Picture1", "Picture2"}, "Picture3"},
      {{"Picture2"}, "Picture1"},                                        // small index: first free
      {{"Picture1", "Picture2", "Picture3", "Picture4", "Picture5", "Picture7"}, "Picture6"},
      {{"Picture1", "Picture3", "Picture4", "Picture5"}, "Picture6"},   // the count says 4: gaps below stay
      {{"Picture1", "Picture2", "Picture10"}, "Picture3"},
      {{"Picture5", "Picture6", "Picture7", "Picture8"}, "Picture1"},   // the descent reaches the bottom
  };
  for (const Case& C : Cases) {
    // A fresh report for each case, so the names of one case never meet another's.
    TrepReport Report(nullptr);
    auto* Page = new TrepReportPage(&Report);
    for (const char* N : C.Present) {
      auto* P = new TrepPictureView(Page);
      P->SetName(N);
    }
    auto* New = new TrepPictureView(Page);
    New->CreateUniqueName();
    EXPECT_EQ(New->Name(), C.Next) << C.Present.size();
    // The search leaves no marker names behind.
    auto* Zero = new TrepPictureView(Page);
    // The search must leave Picture0 and PictureA free.
    EXPECT_NO_THROW(Zero->SetName("Picture0"));
    EXPECT_NO_THROW(Zero->SetName("PictureA"));
  }
}

TEST(ComponentNames, UniqueNamesCanCountAnotherReportsNames) {
  TrepReport Report(nullptr);
  auto* Page = new TrepReportPage(&Report);
  for (const char* N : {"Picture1", "Picture2"}) {
    auto* P = new TrepPictureView(Page);
    P->SetName(N);
  }
  TrepReportPage Loose(nullptr);
  Loose.SetName("Loose");
  auto* Own = new TrepPictureView(&Loose);
  Own->SetName("Picture3");
  auto* New = new TrepPictureView(&Loose);
  // Passing the report counts its names along with the loose page's own: Picture1, Picture2 and
  // Picture3 make a count of 3, 3 is taken, so the name is Picture4.
  New->CreateUniqueName(&Report);
  EXPECT_EQ(New->Name(), "Picture4");
  // The loose tree's names stay in the report's index only during the search.
  EXPECT_LT(Report.GetSortedObjects().IndexOf("Picture3"), 0) << "the borrowed names go again";
  EXPECT_LT(Report.GetSortedObjects().IndexOf("Loose"), 0);
  // The new name goes to the index of the tree the object lives in.
  EXPECT_GE(Loose.GetSortedObjects().IndexOf("Picture4"), 0);
}

// ---- Finding objects ----

TEST(ComponentTree, FindObjectSearchesDescendantsDepthFirst) {
  TrepReport Report(nullptr);
  Report.SetName("Report1");
  // Twin, twin and TWIN all coexist in this page's tree.
  TrepReportPage Loose(nullptr);  // outside a report names may repeat in letter case
  Loose.SetName("Twin");
  auto* Band = new TrepBand(&Loose);
  Band->SetName("Band");
  // Deep sits under the band, which comes before Late among the page's children, so a depth-first
  // search meets Deep first.
  TrepView* Deep = NewView(Band, "twin");
  TrepView* Late = NewView(&Loose, "TWIN");
  TrepView* Inner = NewView(Deep, "Inner");
  NewView(&Loose, "");
  struct Case {
    TrepComponent* From;
    const char* Name;
    TrepComponent* Found;
  } Cases[] = {
      {&Loose, "twin", Deep},      // the first in depth-first order, before a later sibling's
      {&Loose, "Inner", Inner},
      {Deep, "twin", nullptr},     // never the object itself
      {Late, "TWIN", nullptr},
      {&Loose, "", nullptr},       // unnamed objects are not found by an empty name
      {&Loose, "Missing", nullptr},
      {&Report, "Report1", nullptr},
  };
  // Only descendants are searched: Deep finds nothing named twin under itself, and the report does
  // not find its own name.
  for (const Case& C : Cases) EXPECT_EQ(C.From->FindObject(C.Name), C.Found) << C.Name;
}

// ---- Bounds and anchors ----

TEST(ComponentBounds, AbsolutePositionsAddUpToThePage) {
  TrepReport Report(nullptr);
  auto* Page = new TrepReportPage(&Report);
  // The page's own position counts as an offset for the objects on it.
  Page->SetBounds(3, 4, 800, 1100);
  auto* Band = new TrepBand(Page);
  Band->SetBounds(0, 100, 700, 50);
  TrepView* Memo = NewView(Band, "Memo", 10, 5, 40, 20);
  auto* Dialog = new TrepDialogPage(&Report);
  Dialog->SetBounds(200, 300, 400, 300);
  auto* Button = new TrepReportComponent(Dialog);
  Button->SetBounds(15, 25, 80, 20);
  // The memo's left, 13, is 3 (page) + 0 (band) + 10; its top, 109, is 4 + 100 + 5.
  EXPECT_DOUBLE_EQ(Memo->AbsLeft(), 13);
  EXPECT_DOUBLE_EQ(Memo->AbsTop(), 109);
  // The dialog page's position of 200, 300 is not added: the button's absolute position equals its
  // own.
  EXPECT_DOUBLE_EQ(Button->AbsLeft(), 15);
  EXPECT_DOUBLE_EQ(Button->AbsTop(), 25);
  TrepRect R = Memo->GetRealBounds();
  EXPECT_DOUBLE_EQ(R.Top, 109);
  // The real bounds add size to the absolute position: right 13 + 40 = 53, bottom 109 + 20 = 129.
  EXPECT_DOUBLE_EQ(R.Right, 53);
  EXPECT_DOUBLE_EQ(R.Bottom, 129);
  // The band's client area starts at 0, 0 and spans its own width and height, not its place on the
  // page.
  TrepRect C = Band->GetClientArea();
  EXPECT_DOUBLE_EQ(C.Left, 0);
  EXPECT_DOUBLE_EQ(C.Right, 700);
  EXPECT_DOUBLE_EQ(C.Bottom, 50);
}

TEST(ComponentBounds, ResizingAContainerMovesChildrenByTheirAnchors) {
  struct Case {
    TrepAnchors Anchors;
    double DW, DH;
    // Traced from 10, 20, 30, 40: both sides anchored stretches the size (30 + 118 = 148), and
    // only the far side moves the position (10 + 118 = 128). With neither side, the object moves
    // by Round(delta / 1.18): 59 gives 50, so left 60.
    double Left, Top, Width, Height;  // of the child afterwards (it starts at 10, 20, 30, 40)
  } Cases[] = {
      {{fraLeft, fraTop}, 118, 118, 10, 20, 30, 40},
      {{fraLeft, fraRight}, 118, 0, 10, 20, 148, 40},
      {{fraRight}, 118, 0, 128, 20, 30, 40},
      {{}, 118, 118, 110, 120, 30, 40},        // neither side: Round(118 / 1.18) = 100
      {{}, 59, 0, 60, 20, 30, 40},             // Round(50) = 50
      {{fraTop, fraBottom}, 0, -10, 10, 20, 30, 30},
      {{fraBottom}, 0, 25, 10, 45, 30, 40},
      {{}, 0.005, 0.009, 10, 20, 30, 40},      // within 0.01: stored, no anchors
  };
  // A fresh report and band for each case, so the anchors of one case never act on the next.
  for (const Case& C : Cases) {
    TrepReport Report(nullptr);
    auto* Band = new TrepBand(&Report);
    Band->SetBounds(0, 0, 200, 100);
    TrepView* V = NewView(Band, "", 10, 20, 30, 40);
    V->SetAnchors(C.Anchors);
    Band->SetWidth(200 + C.DW);
    Band->SetHeight(100 + C.DH);
    // Even a change within 0.01 is kept in the band's size, though the child does not move.
    EXPECT_DOUBLE_EQ(Band->Width(), 200 + C.DW);
    EXPECT_DOUBLE_EQ(Band->Height(), 100 + C.DH);
    // The anchors print as a number to name the failing case.
    EXPECT_DOUBLE_EQ(V->Left(), C.Left) << C.Anchors.ToInt();
    EXPECT_DOUBLE_EQ(V->Top(), C.Top) << C.Anchors.ToInt();
    EXPECT_DOUBLE_EQ(V->Width(), C.Width) << C.Anchors.ToInt();
    EXPECT_DOUBLE_EQ(V->Height(), C.Height) << C.Anchors.ToInt();
  }
}

TEST(ComponentBounds, AnchorsReachGrandchildrenAndPauseWhileUpdating) {
  TrepReport Report(nullptr);
  auto* Band = new TrepBand(&Report);
  Band->SetBounds(0, 0, 200, 100);
  TrepView* Box = NewView(Band, "", 0, 0, 100, 50);
  Box->SetAnchors({fraLeft, fraRight});
  TrepView* Inner = NewView(Box, "", 60, 0, 20, 20);
  Inner->SetAnchors({fraRight});
  Band->SetWidth(250);
  // Both sides anchored, the box grows by 50, from 100 to 150.
  EXPECT_DOUBLE_EQ(Box->Width(), 150);
  // Anchored right, the inner view follows the box's growth of 50: from 60 to 110.
  EXPECT_DOUBLE_EQ(Inner->Left(), 110);

  Band->BeginAnchorsUpdate();
  Band->SetWidth(300);
  // A width change made between BeginAnchorsUpdate and EndAnchorsUpdate is not passed on, not even
  // when the update ends.
  Band->EndAnchorsUpdate();
  EXPECT_DOUBLE_EQ(Box->Width(), 150);
}

TEST(ComponentBounds, RestrictionsHoldOnlyAtDesignTime) {
  TrepReport Report(nullptr);
  TrepView* V = NewView(&Report, "", 1, 2, 3, 4);
  V->SetRestrictions({rfDontMove, rfDontSize});
  V->SetBounds(10, 20, 30, 40);
  // While not designing, the restrictions are ignored and the new bounds apply.
  EXPECT_DOUBLE_EQ(V->Left(), 10);
  V->SetIsDesigning(true);
  V->SetBounds(5, 6, 7, 8);
  // While designing, rfDontMove and rfDontSize keep all four values set before.
  EXPECT_DOUBLE_EQ(V->Left(), 10);
  EXPECT_DOUBLE_EQ(V->Top(), 20);
  EXPECT_DOUBLE_EQ(V->Width(), 30);
  EXPECT_DOUBLE_EQ(V->Height(), 40);
}

// ---- Fonts ----

TEST(ComponentFonts, InheritingFontsFollowEveryChangeDownTheTree) {
  TrepReport Report(nullptr);
  auto* Page = new TrepReportPage(&Report);
  auto* Band = new TrepBand(Page);
  TrepView* Follower = NewView(Band, "");
  TrepView* Own = NewView(Band, "");
  gfx::TFont Courier;
  Courier.SetName("Courier New");
  Own->SetFont(Courier);

  // New objects start with the library's font and follow their parent.
  EXPECT_EQ(Follower->Font().Name(), "Arial");
  EXPECT_EQ(Follower->Font().Size(), 10);
  EXPECT_EQ(Follower->Font().Charset(), gfx::DEFAULT_CHARSET);
  EXPECT_TRUE(Follower->ParentFont());
  EXPECT_FALSE(Own->ParentFont());

  // Changing the page's font through its Font() reference ends the page's following of the report
  // and reaches the band and the follower.
  Page->Font().SetSize(14);
  EXPECT_FALSE(Page->ParentFont()) << "a changed font no longer follows the report";
  EXPECT_EQ(Band->Font().Size(), 14);
  EXPECT_EQ(Follower->Font().Size(), 14);
  EXPECT_TRUE(Follower->ParentFont());
  // Own stopped following when its font was set, so it keeps size 10 and Courier New.
  EXPECT_EQ(Own->Font().Size(), 10);
  EXPECT_EQ(Own->Font().Name(), "Courier New");

  // A font change in the middle stops there for objects above it.
  Band->Font().SetStyle(gfx::FontStyles({gfx::fsBold}));
  EXPECT_EQ(Follower->Font().Style(), gfx::FontStyles({gfx::fsBold}));
  // Bold set on the band reaches down to the follower but not up to the page.
  EXPECT_EQ(Page->Font().Style(), 0u);

  // Following again, and moving to another parent, takes that parent's font.
  Own->SetParentFont(true);
  // Following again replaces Own's font with its parent's, Arial.
  EXPECT_EQ(Own->Font().Name(), "Arial");
  EXPECT_TRUE(Own->ParentFont());
  auto* Other = new TrepBand(Page);
  Other->Font().SetColor(0xFF);
  Own->SetParent(Other);
  // After the move, Own takes the other band's colour and, since that band follows the page, no
  // bold.
  EXPECT_EQ(Own->Font().Color(), 0xFF);
  EXPECT_EQ(Own->Font().Style(), 0u);
}

// ---- Mirroring and alignment ----

TEST(ComponentLayout, MirroringMovesObjectsToTheOtherSide) {
  struct Case {
    TrepMirrorControlModes Modes;
    // Band picks a band or a view, WithChild adds one child view, and Allowed sets
    // AllowMirrorMode.
    bool Band, WithChild, Allowed;
    // Traced on a 200 by 100 page for an object at 10, 5 of size 30 by 20: right to left gives 200
    // - 10 - 30 = 160, and bottom to top gives 100 - 5 - 20 = 75.
    double Left, Top;
  } Cases[] = {
      {{mcmRTLObjects}, false, false, false, 160, 5},
      {{mcmBTTObjects}, false, false, false, 10, 75},
      {{mcmRTLObjects, mcmBTTObjects}, false, false, false, 160, 75},
      {{mcmRTLObjects}, false, true, false, 10, 5},   // objects with children stay
      {{mcmRTLObjects}, true, true, false, 10, 5},
      {{mcmRTLBands}, true, true, false, 160, 5},
      {{mcmRTLBands}, false, false, false, 10, 5},
      {{mcmRTLObjects, mcmOnlyAllowed}, false, false, false, 10, 5},
      {{mcmRTLObjects, mcmOnlyAllowed}, false, false, true, 160, 5},
  };
  for (const Case& C : Cases) {
    TrepReport Report(nullptr);
    auto* Page = new TrepReportPage(&Report);
    Page->SetBounds(0, 0, 200, 100);
    // The cast gives both arms of the conditional one pointer type.
    TrepComponent* Obj = C.Band ? static_cast<TrepComponent*>(new TrepBand(Page)) : new TrepView(Page);
    Obj->SetBounds(10, 5, 30, 20);
    if (C.WithChild) new TrepView(Obj);
    Obj->SetAllowMirrorMode(C.Allowed);
    // Per the table, mcmRTLObjects leaves objects with children in place, mcmRTLBands moves bands
    // even with children but not views, and with mcmOnlyAllowed only objects with AllowMirrorMode
    // move.
    Obj->MirrorPosition(C.Modes);
    EXPECT_DOUBLE_EQ(Obj->Left(), C.Left) << C.Modes.ToInt();
    EXPECT_DOUBLE_EQ(Obj->Top(), C.Top) << C.Modes.ToInt();
  }
}

TEST(ComponentLayout, AlignmentStacksViewsInsideTheClientArea) {
  TrepReport Report(nullptr);
  auto* Band = new TrepBand(&Report);
  Band->SetBounds(0, 0, 300, 100);
  struct Case {
    const char* Name;
    TrepAlign Align;
    double L, T, W, H;
    // Traced in a band 300 wide and 100 high. First goes to 0 and Second follows at 40, First's
    // width. FillB stretches from LeftB's right edge at 20 to RightB's left edge at 275, so 255.
    // RightB sits at 300 - 25. Centre sits at (300 - 100) / 2. Bottom sits at 100 - 10.
    double EL, ET, EW, EH;
  } Cases[] = {
      // the first row: the view further left goes to the edge, the other right after it
      {"Second", baLeft, 50, 0, 20, 10, 40, 0, 20, 10},
      {"First", baLeft, 30, 0, 40, 10, 0, 0, 40, 10},
      // the second row: a view stretched from its left neighbour to its right neighbour
      {"LeftB", baLeft, 40, 20, 20, 10, 0, 20, 20, 10},
      {"FillB", baWidth, 60, 20, 10, 10, 20, 20, 255, 10},
      {"RightB", baRight, 200, 20, 25, 10, 275, 20, 25, 10},
      // a row of its own
      {"Below", baLeft, 90, 50, 10, 10, 0, 50, 10, 10},
      {"Centre", baCenter, 0, 70, 100, 10, 100, 70, 100, 10},
      {"Bottom", baBottom, 260, 35, 10, 10, 260, 90, 10, 10},
      {"Hidden", baHidden, 7, 7, 7, 7, 7, 7, 7, 7},
  };
  for (const Case& C : Cases) {
    TrepView* V = NewView(Band, C.Name, C.L, C.T, C.W, C.H);
    // Align is a plain field, set once the view already has its bounds.
    V->Align = C.Align;
  }
  Band->AlignChildren(false, {});
  for (const Case& C : Cases) {
    // Found by name, since each case named its view.
    TrepComponent* V = Band->FindObject(C.Name);
    EXPECT_DOUBLE_EQ(V->Left(), C.EL) << C.Name;
    EXPECT_DOUBLE_EQ(V->Top(), C.ET) << C.Name;
    EXPECT_DOUBLE_EQ(V->Width(), C.EW) << C.Name;
    EXPECT_DOUBLE_EQ(V->Height(), C.EH) << C.Name;
  }
}

TEST(ComponentLayout, ClientViewsFillTheirContainerAndAlignTheirOwnChildren) {
  TrepReport Report(nullptr);
  auto* Band = new TrepBand(&Report);
  Band->SetBounds(0, 0, 300, 100);
  TrepView* Client = NewView(Band, "Client", 10, 10, 10, 10);
  Client->Align = baClient;
  TrepView* Inner = NewView(Client, "Inner", 50, 0, 20, 20);
  Inner->Align = baRight;
  TrepView* Invisible = NewView(Band, "Invisible", 50, 0, 20, 20);
  Invisible->Align = baLeft;
  Invisible->SetVisible(false);
  // With true, the invisible view is left where it is; the client view still aligns its own
  // children.
  Band->AlignChildren(true, {});
  EXPECT_DOUBLE_EQ(Client->Left(), 0);
  // The client view fills the band's whole client area, 300 by 100, from 0.
  EXPECT_DOUBLE_EQ(Client->Width(), 300);
  EXPECT_DOUBLE_EQ(Client->Height(), 100);
  // Inside the client view, 300 wide, the right-aligned child sits at 300 - 20.
  EXPECT_DOUBLE_EQ(Inner->Left(), 280);
  EXPECT_DOUBLE_EQ(Invisible->Left(), 50) << "ignored while invisible";
  // With false, the invisible view is aligned too.
  Band->AlignChildren(false, {});
  EXPECT_DOUBLE_EQ(Invisible->Left(), 300) << "right after the client view";
}

// ---- Differences ----

TEST(ComponentDiff, OnlyWhatDiffersFromTheOtherObjectIsWritten) {
  TrepReport Report(nullptr);
  auto* Page = new TrepReportPage(&Report);
  TrepView* Base = NewView(Page, "", 10, 20, 30, 40);
  // Differs from Base only by 0.00005 in left, which produces no text.
  TrepView* Same = NewView(Page, "", 10.00005, 20, 30, 40);
  EXPECT_EQ(Same->Diff(Base), u"");
  // Without another object, this view's diff is empty as well.
  EXPECT_EQ(Same->Diff(nullptr), u"");

  TrepView* Moved = NewView(Page, "", 12.5, 20, 31, 41);
  Moved->SetVisible(false);
  Moved->Tag = 7;
  Moved->SetAllowMirrorMode(true);
  // Each differing value is written as a space and name="value", in the order l, w, h, Visible,
  // Tag, AllowMirrorMode. t is left out because it equals Base's, and booleans are written as 0 or
  // 1.
  EXPECT_EQ(rt::Utf16ToUtf8(Moved->Diff(Base)),
            " l=\"12.5\" w=\"31\" h=\"41\" Visible=\"0\" Tag=\"7\" AllowMirrorMode=\"1\"");

  gfx::TFont F;
  F.SetName("A&B");
  F.SetSize(12);
  F.SetColor(255);
  F.SetStyle(gfx::FontStyles({gfx::fsBold, gfx::fsUnderline}));
  F.SetCharset(204);
  TrepView* Styled = NewView(Page, "", 10, 20, 30, 40);
  Styled->SetFont(F);
  // The & in the font name is written as &#38;, the style as one number (5 for bold with
  // underline), and ParentFont="0" because SetFont ended the following of the parent.
  EXPECT_EQ(rt::Utf16ToUtf8(Styled->Diff(Base)),
            " Font.Name=\"A&#38;B\" Font.Size=\"12\" Font.Color=\"255\" Font.Style=\"5\" Font.Charset=\"204\""
            " ParentFont=\"0\"");

  // Bands always write their top; memos that size themselves leave their width out.
  auto* Band = new TrepBand(Page);
  auto* OtherBand = new TrepBand(Page);
  // The two bands are alike, yet a band's top is written anyway.
  EXPECT_EQ(Band->Diff(OtherBand), u" t=\"0\"");
  auto* Memo = new TrepCustomMemoView(Page);
  Memo->SetWidth(80);
  Memo->AutoWidth = true;
  // The qualified call uses TrepComponent's own Diff. With AutoWidth set, the width of 80 is left
  // out, and l, t and h are written as 0 against Base's 10, 20 and 40.
  EXPECT_EQ(Memo->TrepComponent::Diff(Base), u" l=\"0\" t=\"0\" h=\"0\"");
}

// ---- Kinds ----

// KindCast answers as dynamic_cast for every class, also one that declares no kind of its own
// and an object on its way out: a kind declared on the wrong base shows here.
template <class T>
void ExpectKindAsDynamicCast(TrepComponent* C, const std::string& What) {
  // The message names the class the object was checked as.
  EXPECT_EQ(KindCast<T>(C), dynamic_cast<T*>(C)) << What << " as " << T::ClassInfo()->ClassName();
}

// The fold expression runs one check per class in the pack, in order.
template <class... T>
void ExpectKindsAsDynamicCast(TrepComponent* C, const std::string& What) {
  (ExpectKindAsDynamicCast<T>(C, What), ...);
}

void ExpectKinds(TrepComponent* C, const std::string& What) {
  // Every class asked about for each object, whether or not the object is of that class.
  ExpectKindsAsDynamicCast<TrepReportComponent, TrepView, TrepStretcheable, TrepCustomMemoView, TrepPictureView,
                           TrepSubreport, TrepBand, TrepDataBand, TrepNullBand, TrepGroupHeader, TrepGroupFooter,
                           TrepFooter, TrepPageHeader, TrepPageFooter, TrepColumnHeader, TrepColumnFooter,
                           TrepReportTitle, TrepReportSummary, TrepOverlay, TrepChild, TrepPage, TrepReport>(C, What);
}

TEST(ComponentKinds, EveryClassAnswersAsDynamicCast) {
  StartResources();
  std::vector<std::unique_ptr<TrepComponent>> Objects;
  // One object of each band class, made through the class registry; unique_ptr frees them all when
  // the test ends.
  for (rt::TClass B : BandClasses())
    Objects.emplace_back(dynamic_cast<TrepComponent*>(B->NewInstance()));
  Objects.emplace_back(new TrepComponent(nullptr));
  Objects.emplace_back(new TrepReportComponent(nullptr));
  Objects.emplace_back(new TrepView(nullptr));
  Objects.emplace_back(new TCountedView(nullptr));
  Objects.emplace_back(new TrepShapeView(nullptr));
  auto* Memo = new TrepMemoView(nullptr);
  Objects.emplace_back(Memo);
  Objects.emplace_back(new TrepSysMemoView(nullptr));
  Objects.emplace_back(new TrepLineView(nullptr));
  Objects.emplace_back(new TrepPictureView(nullptr));
  Objects.emplace_back(new TrepCheckBoxView(nullptr));
  Objects.emplace_back(new TrepSubreport(nullptr));
  Objects.emplace_back(new TrepBand(nullptr));
  Objects.emplace_back(new TrepMasterData(nullptr));
  Objects.emplace_back(new TrepMemoryDataSet(nullptr));
  Objects.emplace_back(new TrepPage(nullptr));
  Objects.emplace_back(new TrepReportPage(nullptr));
  Objects.emplace_back(new TrepReport(nullptr));
  for (const auto& O : Objects) {
    // Fails if a registered class made something that is not a TrepComponent, which the
    // dynamic_cast would turn into nullptr.
    ASSERT_NE(O, nullptr);
    ExpectKinds(O.get(), O->ClassType()->ClassName());
  }
  const TrepComponent* Const = Memo;
  // KindCast also takes a const pointer and answers like a const dynamic_cast.
  EXPECT_EQ(KindCast<TrepStretcheable>(Const), dynamic_cast<const TrepStretcheable*>(Const));
  EXPECT_EQ(KindCast<TrepBand>(static_cast<TrepComponent*>(nullptr)), nullptr);

  // A memo being freed is a report component, no longer a memo, when its shift item hears of it.
  struct TShiftItem : rt::TObject, TrepMessageHandler {
    // Called while the memo is being destroyed, when dynamic_cast sees it only as the base class
    // whose destructor is running; KindCast must agree.
    void DefaultHandler(TrepMessage& M) override { ExpectKinds(M.Obj, "a memo on its way out"); }
  } Item;
  auto* Going = new TrepMemoView(nullptr);
  // Attaching the handler makes the memo's destruction send it a message.
  Going->ShiftObject = &Item;
  delete Going;
}

// ---- Report components ----

TEST(ReportComponents, AfterPrintRestoresTheDesignedBounds) {
  TrepReport Report(nullptr);
  auto* Band = new TrepBand(&Report);
  Band->SetBounds(0, 100, 500, 60);
  TrepView* Memo = NewView(Band, "", 5, 5, 100, 20);
  // BeforePrint records the designed bounds, which the print run then changes.
  Memo->BeforePrint();
  Memo->SetHeight(180);
  Memo->SetTop(7);
  Memo->AfterPrint();
  // AfterPrint restores the top and height recorded by BeforePrint.
  EXPECT_DOUBLE_EQ(Memo->Top(), 5);
  EXPECT_DOUBLE_EQ(Memo->Height(), 20);
  // The real top of 105 is the band's 100 plus the restored 5.
  EXPECT_DOUBLE_EQ(Memo->GetRealBounds().Top, 105);
  EXPECT_EQ(Memo->OriginalObjectsCount, -1);
}

TEST(ReportComponents, DrawingChildrenSkipsOthersAndSelfDrawingOnes) {
  TrepReport Report(nullptr);
  // A plain report component stands in as the band, with four children.
  auto* Band = new TrepReportComponent(&Report);
  auto* Plain = new TCountedView(Band);
  Plain->SetLeft(1);
  new TrepPage(Band);  // not a report component
  auto* Self = new TCountedView(Band);
  Self->SetLeft(2);
  Self->OwnerDraw = true;
  auto* Last = new TCountedView(Band);
  Last->SetLeft(3);
  gfx::TRecordingCanvas Canvas;
  // The page child is not a report component, and Self draws itself, so only Plain and Last reach
  // the canvas.
  Band->DrawChilds(Canvas, 1, 1, 0, 0, true, true);
  ASSERT_EQ(Canvas.Ops.size(), 2u);
  // Lefts 1 and 3 show Plain and Last were drawn, in list order.
  EXPECT_EQ(Canvas.Ops[0].R.Left, 1);
  EXPECT_EQ(Canvas.Ops[1].R.Left, 3);
  // Plain was highlighted while it drew, and the flag was cleared afterwards.
  EXPECT_TRUE(Plain->DrawnHighlighted);
  EXPECT_FALSE(Plain->Highlighted) << "only while drawing";
  EXPECT_EQ(Plain->HighlightColor, gfx::clNone);
  // The child that draws itself is left undrawn yet ends up in designing state.
  EXPECT_TRUE(Self->IsDesigning());

  // The base draws nothing of its own: it leaves drawing to its descendants.
  EXPECT_THROW(Band->Draw(Canvas, 1, 1, 0, 0), EAbstractError);
  EXPECT_THROW(Band->DrawWithChilds(Canvas, 1, 1, 0, 0, false, false), EAbstractError);
  // The throwing call leaves the band unhighlighted.
  EXPECT_FALSE(Band->Highlighted);
}

TEST(ReportComponents, AnAttachedShiftItemHearsOnceOfTheObjectsEnd) {
  struct TShiftItem : rt::TObject, TrepMessageHandler {
    // Records each message's code and object, so the test can count them.
    void DefaultHandler(TrepMessage& M) override { Heard.push_back({M.Msg, M.Obj}); }
    std::vector<std::pair<unsigned, TrepComponent*>> Heard;
  } Item;
  TrepReport Report(nullptr);
  auto* Memo = new TrepView(&Report);
  Memo->ShiftObject = &Item;
  // Deleting the view sends its shift item a message before the object is gone.
  delete Memo;
  ASSERT_EQ(Item.Heard.size(), 1u);
  // Exactly one message, with the code 0xD001 and the freed view's address, which is only
  // compared, never used.
  EXPECT_EQ(Item.Heard[0].first, 0xD001u);
  EXPECT_EQ(Item.Heard[0].second, Memo);
}
