// Report classes as scripts see them: finding objects, memo texts, page and band operations,
// report properties, constants, enumerations and the date functions.
#include <gtest/gtest.h>

#include "tests/report/script/PrintingScript.h"

#include "report/engine/repClass.h"
#include "report/engine/repClassRTTI.h"
#include "report/engine/repRes.h"
#include "report/script/sc_iclassesrtti.h"
#include "report/script/sc_ipascal.h"
#include "report/script/sc_isysrtti.h"
#include "tests/report/EngineSetup.h"

namespace {

// Each test starts from a report holding the page "Page1", its master data band "Rows" and the
// memo "TagNO" with the text "old". Only Report and Page1 are registered with the script, so
// scripts reach the band and the memo through FindObject.
class ClassRtti : public PrintingScriptTest {
protected:
  // The resources and script modules start before the check-box RTTI is registered and the script
  // is prepared. The objects are built after that, so each one is already named when AddObject
  // registers it.
  void SetUp() override {
    enginesetup::StartResources();
    enginesetup::AddScriptModules();
    repChBoxRTTIInitialization();
    PrepareScript();
    auto* Page = new TrepReportPage(&Report);
    Page->SetName("Page1");
    auto* Band = new TrepMasterData(Page);
    Band->SetName("Rows");
    auto* Memo = new TrepMemoView(Band);
    Memo->SetName("TagNO");
    Memo->SetText(u"old");
    S.AddedBy = &Out;  // kept over each test program
    S.AddObject("Report", &Report);
    S.AddObject("Page1", Page);
    S.AddedBy = nullptr;
  }
  // Undoes the class registrations so that the next test's SetUp starts them from scratch.
  void TearDown() override {
    repChBoxRTTIFinalization();
    repClassRTTIFinalization();
    sc_iclassesrttiFinalization();
    sc_isysrttiFinalization();
  }
  // Has no owner. The page built in SetUp takes it as parent and so hangs in its object tree.
  TrepReport Report{nullptr};
};

} // namespace

// FindObject ignores case, so 'tagno' finds "TagNO". The memo keeps a line break after text
// written to it: 'FV-101' prints as "FV-101\r\n" followed by Print's own "\n". AbsTop prints 2,
// the memo's own top, because the band adds nothing here.
TEST_F(ClassRtti, ScriptsFindObjectsAndWriteMemoTexts) {
  EXPECT_EQ(Run("var M: TrepMemoView;\n"
                "begin\n"
                "  M := TrepMemoView(Report.FindObject('tagno'));\n"
                "  M.Text := 'FV-101';\n"
                "  Print(M.Text);\n"
                "  Print(Report.FindObject('Nothing') = nil);\n"
                "  Print(M.Parent = Report.FindObject('Rows'));\n"
                "  M.SetBounds(1, 2, 30, 4);\n"
                "  Print(M.AbsTop);\n"
                "  M.TagStr := 'x';\n"
                "  Print(M.TagStr);\n"
                "end."),
            "FV-101\r\n\nTrue\nTrue\n2\nx\n");
  // The script's write reaches the C++ memo with the trailing line break, and SetBounds set the
  // width to 30.
  auto* M = dynamic_cast<TrepMemoView*>(Report.FindObject("TagNO"));
  EXPECT_EQ(M->Text(), u"FV-101\r\n");
  EXPECT_DOUBLE_EQ(M->Width(), 30);
}

// Constants print by value and enumerations by ordinal (baHidden 7, csPlus 3). EncodeDate(2024, 3,
// 5) splits back into month 3, day 5 and year 2024.
TEST_F(ClassRtti, ConstantsEnumerationsAndDateFunctions) {
  EXPECT_EQ(Run("begin\n"
                "  Print(fr01cm);\n"
                "  Print(clTransparent);\n"
                "  Print(baHidden);\n"
                "  Print(csPlus);\n"
                "  Print(MonthOf(EncodeDate(2024, 3, 5)));\n"
                "  Print(DayOf(EncodeDate(2024, 3, 5)));\n"
                "  Print(YearOf(EncodeDate(2024, 3, 5)));\n"
                "end."),
            "3.77953\n536870911\n7\n3\n3\n5\n2024\n");
}

TEST_F(ClassRtti, PagesBandsAndTheReport) {
  EXPECT_EQ(Run("begin\n"
                "  Page1.AlignChildren;\n"
                "  Print(TrepBand(Report.FindObject('Rows')).Overflow);\n"
                "  Report.Terminated := True;\n"
                "  Print(Report.Terminated);\n"
                "end."),
            "False\nTrue\n");
  EXPECT_TRUE(Report.Terminated());
  EXPECT_NEAR(Report.FindObject("Rows")->Width(), 210 * fr01cm, 1e-9);
}

// The engine's published state: read and written by scripts, DoublePass following the report's
// option and refusing writes; the report's main dataset.
TEST_F(ClassRtti, TheEnginesStateAndTheReportsDataSet) {
  // The report has an engine as soon as it is built. It is registered with scripts for this test
  // only.
  ASSERT_NE(Report.Engine(), nullptr);
  S.AddedBy = &Out;
  S.AddObject("Engine", Report.Engine());
  S.AddedBy = nullptr;
  auto* D = new TrepUserDataSet(Report.FindObject("Page1"));
  D->SetName("OrdersData");
  D->SetUserName("Orders");
  Report.DataSets().Add(D);
  Report.SetDataSet(D);
  // The script reads Engine.DoublePass from this report option, so the first program prints True.
  Report.EngineOptions.DoublePass = true;
  EXPECT_EQ(Run("begin\n"
                "  Engine.CurY := 12.5; Engine.CurX := 3; Engine.CurColumn := 2; Engine.TotalPages := 7;\n"
                "  Engine.FinalPass := False; Engine.PageHeight := 400; Engine.PageWidth := 300;\n"
                "  Engine.StartDate := EncodeDate(2026, 12, 12); Engine.SecondScriptCall := True;\n"
                "  Print(Engine.CurY); Print(Engine.CurX); Print(Engine.CurColumn); Print(Engine.TotalPages);\n"
                "  Print(Engine.FinalPass); Print(Engine.PageHeight); Print(Engine.PageWidth);\n"
                "  Print(YearOf(Engine.StartDate)); Print(Engine.SecondScriptCall); Print(Engine.DoublePass);\n"
                "  Print(Report.DataSet.UserName);\n"
                "end."),
            "12.5\n3\n2\n7\nFalse\n400\n300\n2026\nTrue\nTrue\nOrders\n");
  TrepCustomEngine& E = *Report.Engine();
  EXPECT_EQ(E.CurY, 12.5);
  EXPECT_EQ(E.TotalPages, 7);
  EXPECT_FALSE(E.FinalPass);
  EXPECT_TRUE(E.SecondScriptCall);
  // With the option cleared, Engine.DoublePass reads False. Assigning True to it leaves it False,
  // so the second program prints False twice.
  Report.EngineOptions.DoublePass = false;
  EXPECT_EQ(Run("begin Print(Engine.DoublePass); Engine.DoublePass := True; Print(Engine.DoublePass); end."),
            "False\nFalse\n");
  // The dataset is detached from the report and its list before deletion, so the report keeps no
  // pointer to it.
  Report.SetDataSet(nullptr);
  Report.DataSets().Clear();
  delete D;
}
