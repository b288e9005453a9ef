// Mirrored report pages: a page's MirrorMode turns its prepared pages right to left and/or bottom
// to top when they are built for viewing, printing and export: bands, objects, frames and text
// alignment, or only the objects that allow it.
#include <gtest/gtest.h>

#include <string>

#include "platform/rt/Classes.h"
#include "report/engine/repClass.h"
#include "report/engine/repPreviewPages.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/engine/A4Page.h"

namespace {

// A4 with 10 mm margins: the printable area is 190 x 3.77953 by 277 x 3.77953 pixels.
constexpr double AreaW = 190 * 3.77953;
constexpr double AreaH = 277 * 3.77953;

// Fixture: one A4 page with a 40-pixel master data band at the top holding memos A and B, and a
// 30-pixel summary band. Started is declared before Report, so the engine is up before the report
// is built and still up when it is destroyed.
struct Mirrored {
  enginesetup::TStartedWithScripts Started;
  TrepReport Report{nullptr};
  TrepReportPage* Page;
  TrepMasterData* Data;
  TrepReportSummary* Summary;
  // A's frame has a left line of width 2 and a top line of width 3; the cases expect its other two
  // lines at width 1.
  TrepMemoView* A;  // does not allow mirroring on its own
  TrepMemoView* B;  // allows it

  Mirrored() {
    // Silent mode makes a failed PrepareReport come back as false, with its reason in
    // Errors().Text() for the assertion message.
    Report.EngineOptions.SilentMode = simSilent;
    Report.EngineOptions.DestroyForms = false;
    Page = a4page::New(Report, "Page1");
    Data = new TrepMasterData(Page);
    Data->SetName("Data");
    Data->SetBounds(0, 0, 700, 40);
    // One row prints the data band once, so everything fits on a single prepared page and the
    // summary follows directly at top 40.
    Data->SetRowCount(1);
    A = a4page::Memo(Data, "A", 10, 5, 100, 20, u"a");
    A->Frame().Typ = TrepFrameTypes{ftLeft, ftTop};
    A->Frame().LeftLine().Width = 2;
    A->Frame().TopLine().Width = 3;
    B = a4page::Memo(Data, "B", 200, 0, 50, 10, u"b");
    // Only B allows mirroring, so under mcmOnlyAllowed it is the only thing that moves.
    B->SetAllowMirrorMode(true);
    Summary = new TrepReportSummary(Page);
    Summary->SetName("Summary");
    Summary->SetBounds(0, 100, 700, 30);
    a4page::Memo(Summary, "S", 0, 0, 100, 30, u"s");
  }

  TrepPreviewPages& Pages() { return *static_cast<TrepPreviewPages*>(Report.PreviewPages()); }
};

// Linear search over the page's objects by name; it returns the first match or nullptr, so names
// must be unique within a page.
TrepComponent* Find(TrepComponent* Page, const std::string& Name) {
  for (TrepComponent* C : Page->AllObjects())
    if (C->Name() == Name) return C;
  return nullptr;
}

// Right to left also carries mcmRTLSpecial; bottom to top has no counterpart to it.
const TrepMirrorControlModes RTL{mcmRTLBands, mcmRTLObjects, mcmRTLAppearance, mcmRTLContent, mcmRTLSpecial};
const TrepMirrorControlModes BTT{mcmBTTBands, mcmBTTObjects, mcmBTTAppearance, mcmBTTContent};
// Set union by OR-ing the two bit masks and converting back.
TrepMirrorControlModes Join(TrepMirrorControlModes X, TrepMirrorControlModes Y) {
  return TrepMirrorControlModes::FromInt(X.ToInt() | Y.ToInt());
}
const TrepMirrorControlModes Both = Join(RTL, BTT);

} // namespace

// Bands mirror only vertically, within the printable height: the data band at 0 with height 40
// goes to AreaH - 40, and the summary at 40 with height 30 goes to AreaH - 70.
TEST(MirrorLayout, PreparedPagesMirrorTheirBandsObjectsFramesAndText) {
  // Objects mirror within their band. For right to left, left becomes AreaW - (left + width): A
  // gives AreaW - 110 and B gives AreaW - 250. For bottom to top, top becomes 40 - (top + height):
  // A gives 40 - 25 = 15 and B gives 30. Frame sides swap together with their widths, alignments
  // flip, and right to left also turns on RTLReading.
  struct Case {
    const char* Name;
    TrepMirrorControlModes Modes;
    double DataTop, SummaryTop;  // on the page
    double AL, AT;               // memo A in its band
    TrepFrameTypes AFrame;
    double ALeftW, ARightW, ATopW, ABottomW;
    TrepHAlign AH;
    TrepVAlign AV;
    bool ARTL;
    double BL, BT;  // memo B in its band
  } Cases[] = {
      {"as designed", {}, 0, 40, 10, 5, TrepFrameTypes{ftLeft, ftTop}, 2, 1, 3, 1, haLeft, vaTop, false, 200, 0},
      {"right to left", RTL, 0, 40, AreaW - 110, 5, TrepFrameTypes{ftRight, ftTop}, 1, 2, 3, 1, haRight, vaTop, true,
       AreaW - 250, 0},
      {"bottom to top", BTT, AreaH - 40, AreaH - 70, 10, 15, TrepFrameTypes{ftLeft, ftBottom}, 2, 1, 1, 3, haLeft,
       vaBottom, false, 200, 30},
      {"both", Both, AreaH - 40, AreaH - 70, AreaW - 110, 15, TrepFrameTypes{ftRight, ftBottom}, 1, 2, 1, 3, haRight,
       vaBottom, true, AreaW - 250, 30},
      // Only B allows it: the bands and A stay as designed.
      {"only allowed objects", Join(Both, {mcmOnlyAllowed}), 0, 40, 10, 5,
       TrepFrameTypes{ftLeft, ftTop}, 2, 1, 3, 1, haLeft, vaTop, false, AreaW - 250, 30},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Mirrored M;
    M.Page->MirrorMode = C.Modes;
    // A second run checks that preparing again starts from the unmirrored template rather than
    // mirroring the last result back.
    for (int Run = 0; Run < 2; ++Run) {
      SCOPED_TRACE(Run);
      ASSERT_TRUE(M.Report.PrepareReport()) << M.Report.Errors().Text();
      ASSERT_EQ(M.Pages().Count(), 1);
      // The page as first built, and built again from the prepared report saved and read back.
      for (int Build = 0; Build < 2; ++Build) {
        SCOPED_TRACE(Build);
        // After saving and reloading the prepared pages, the same expectations must hold, so
        // loading does not mirror the stored page a second time.
        if (Build == 1) {
          rt::TStringStream Out;
          M.Pages().SaveToStream(Out);
          rt::TStringStream In(Out.DataString());
          M.Pages().LoadFromStream(In);
        }
        TrepReportPage* P = M.Pages().GetPage(0);
        ASSERT_NE(P, nullptr);
        TrepComponent* Data = Find(P, "Data");
        TrepComponent* Summary = Find(P, "Summary");
        // A is cast to a memo because its frame and alignment are checked; B needs only its
        // position.
        auto* A = dynamic_cast<TrepMemoView*>(Find(P, "A"));
        TrepComponent* B = Find(P, "B");
        ASSERT_TRUE(Data && Summary && A && B);
        // Bands keep left 0 in every mode, because right to left moves objects, not bands.
        EXPECT_NEAR(Data->Left(), 0, 1e-6);
        EXPECT_NEAR(Data->Top(), C.DataTop, 1e-6);
        EXPECT_NEAR(Summary->Top(), C.SummaryTop, 1e-6);
        // A stays a child of the band, so its coordinates are band-relative.
        EXPECT_EQ(A->Parent(), Data);
        EXPECT_NEAR(A->Left(), C.AL, 1e-6);
        EXPECT_NEAR(A->Top(), C.AT, 1e-6);
        EXPECT_NEAR(A->Width(), 100, 1e-6);
        EXPECT_EQ(A->Frame().Typ, C.AFrame);
        EXPECT_EQ(A->Frame().LeftLine().Width, C.ALeftW);
        EXPECT_EQ(A->Frame().RightLine().Width, C.ARightW);
        EXPECT_EQ(A->Frame().TopLine().Width, C.ATopW);
        EXPECT_EQ(A->Frame().BottomLine().Width, C.ABottomW);
        EXPECT_EQ(A->HAlign, C.AH);
        EXPECT_EQ(A->VAlign, C.AV);
        EXPECT_EQ(A->RTLReading, C.ARTL);
        EXPECT_NEAR(B->Left(), C.BL, 1e-6);
        EXPECT_NEAR(B->Top(), C.BT, 1e-6);
      }
      // The template is laid out as designed and stays so.
      EXPECT_EQ(M.A->Left(), 10);
      EXPECT_EQ(M.A->Top(), 5);
      EXPECT_EQ(M.A->HAlign, haLeft);
      EXPECT_EQ(M.A->Frame().Typ, (TrepFrameTypes{ftLeft, ftTop}));
      EXPECT_EQ(M.B->Left(), 200);
      EXPECT_EQ(M.Data->Top(), 0);
    }
  }
}

// Prepared objects edited and written back must keep the mirrored place they were built in, not
// revert to the design, both after saving and reloading and after rewriting the whole page.
TEST(MirrorLayout, WhatIsEditedOnAMirroredPageIsWrittenBackWhereItWasLaidOut) {
  for (bool OnlyAllowed : {false, true}) {
    SCOPED_TRACE(OnlyAllowed);
    Mirrored M;
    M.Page->MirrorMode = OnlyAllowed ? Join(Both, {mcmOnlyAllowed}) : Both;
    ASSERT_TRUE(M.Report.PrepareReport()) << M.Report.Errors().Text();
    for (const char* Name : {"A", "B"}) {
      auto* Memo = dynamic_cast<TrepMemoView*>(Find(M.Pages().GetPage(0), Name));
      ASSERT_NE(Memo, nullptr);
      Memo->SetText(u"edited");
      // ModifyObject stores the edited prepared object back into its page; the band is written
      // back the same way below.
      M.Pages().ModifyObject(Memo);
    }
    M.Pages().ModifyObject(Find(M.Pages().GetPage(0), "Data"));
    // Then the whole page is written back as it stands (as the page settings do).
    for (bool WholePage : {false, true}) {
      SCOPED_TRACE(WholePage);
      // The second pass also writes the entire page back, a separate route that must preserve the
      // same layout.
      if (WholePage) M.Pages().ModifyPage(0, M.Pages().GetPage(0));
      rt::TStringStream Out;
      M.Pages().SaveToStream(Out);
      rt::TStringStream In(Out.DataString());
      // Reloading makes the checks read what was actually stored.
      M.Pages().LoadFromStream(In);
      TrepReportPage* P = M.Pages().GetPage(0);
      auto* A = dynamic_cast<TrepMemoView*>(Find(P, "A"));
      auto* B = dynamic_cast<TrepMemoView*>(Find(P, "B"));
      ASSERT_TRUE(A && B);
      // The check only requires the stored text to contain the edit.
      EXPECT_NE(A->Text().find(u"edited"), std::u16string::npos);
      // With only allowed objects, A and the band stay as designed while B is still mirrored both
      // ways.
      EXPECT_NEAR(A->Left(), OnlyAllowed ? 10 : AreaW - 110, 1e-6);
      EXPECT_NEAR(A->Top(), OnlyAllowed ? 5 : 15, 1e-6);
      EXPECT_EQ(A->HAlign, OnlyAllowed ? haLeft : haRight);
      EXPECT_EQ(A->Frame().Typ, OnlyAllowed ? (TrepFrameTypes{ftLeft, ftTop}) : (TrepFrameTypes{ftRight, ftBottom}));
      EXPECT_NEAR(B->Left(), AreaW - 250, 1e-6);
      EXPECT_NEAR(B->Top(), 30, 1e-6);
      EXPECT_NEAR(Find(P, "Data")->Top(), OnlyAllowed ? 0 : AreaH - 40, 1e-6);
    }
  }
}
