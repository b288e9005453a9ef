// Expressions of a report: names found directly, compiled and cached expressions, errors by the
// engine options, the report's script functions, and text that must never run as a program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repClassRTTI.h"
#include "report/engine/repExpression.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repRes.h"
#include "report/script/sc_iclassesrtti.h"
#include "report/script/sc_ipascal.h"
#include "report/script/sc_isysrtti.h"
#include "tests/report/EngineSetup.h"

namespace {

// Starts the engine's resources and then adds the script modules; every test here calls this
// through SetUp before it creates a report.
void StartScripts() {
  enginesetup::StartResources();
  enginesetup::AddScriptModules();
}

// A store whose page numbers the test sets.
class TFakePages : public TrepPreviewPages {
public:
  using TrepPreviewPages::TrepPreviewPages;
  // Fixed numbers let the tests tell the names apart. With CurPage set to 3, Page gives 7 from
  // this override, Page# gives 4 and TotalPages gives 9.
  int GetLogicalPageNo() override { return 7; }
  int GetLogicalTotalPages() override { return 9; }
};

class Expressions : public ::testing::Test {
protected:
  // Silent mode is set on each new report before any test calls Calc. Every report gets the same
  // script method and two script variables.
  void SetUp() override {
    StartScripts();
    R = std::make_unique<TrepReport>(nullptr);
    R->EngineOptions.SilentMode = simSilent;
    // MakeFile only counts its calls in FilesMade. A test then sees whether any text it passed led
    // the script to call it.
    R->Script()->AddMethod("procedure MakeFile(Name: String)",
                           TscCallMethodEvent([this](rt::TObject*, rt::TClass, const std::string&, rt::Variant&) {
                             ++FilesMade;
                             return rt::Variant();
                           }));
    // With Price 2.5 and Qty 4, Price * Qty is 10, Price + 1 is 3.5 and Price * Qty + 1 is 11 in
    // the tests below.
    R->Script()->AddVariable("Price", "Variant", 2.5);
    R->Script()->AddVariable("Qty", "Variant", 4);
  }
  // The message of the error Calc raises, or "no error".
  std::string ErrorOf(const std::string& Expr) {
    // Only ErepExpressionError is turned into its message. Any other exception leaves the helper
    // and fails the test.
    try {
      R->Calc(Expr);
    } catch (const ErepExpressionError& E) {
      return E.Message();
    }
    return "no error";
  }
  std::unique_ptr<TrepReport> R;
  int FilesMade = 0;
};

} // namespace

TEST_F(Expressions, NamesResolveBeforeAnythingIsCompiled) {
  // The case table expects Sum's text 2+3 to be computed to 5. Note's text, line breaks included,
  // comes back unchanged.
  R->Variables().SetVariables("Sum", u"2+3");
  R->Variables().SetVariables("Note", u"line one\r\nline two");
  R->Variables().SetVariables("Count", 12);
  GlobalVariables().SetVariables("Company", u"ACME");
  TFakePages Pages(R.get());
  Pages.CurPage = 3;
  R->SetPreviewPages(&Pages);
  struct Case {
    const char* Expr;
    rt::Variant Expected;
  } Cases[] = {{"Sum", 5}, {"Note", u"line one\r\nline two"}, {"Count", 12}, {"Company", u"ACME"},
               {"Page", 7}, {"Page#", 4}, {"TotalPages", 9}, {"Price", 2.5}, {"Price * Qty", 10.0},
               {"IIF(Qty > 3, 'many', 'few')", u"many"}};
  // The test stops here if the script does not prepare, since the cases need Price, Qty and IIF.
  ASSERT_TRUE(R->PrepareScript());
  for (const Case& C : Cases) EXPECT_EQ(rt::VarToStr(R->Calc(C.Expr)), rt::VarToStr(C.Expected)) << C.Expr;
  // Only texts that are no names were compiled: "2+3", "Price * Qty", the IIF call and the two
  // arguments IIF evaluated.
  EXPECT_EQ(R->ExpressionCache().Count(), 5);
  // The page store lives on this test's stack, so the report lets go of it before the store is
  // destroyed. Company is global, so it is cleared to keep it out of other tests.
  R->SetPreviewPages(nullptr);
  GlobalVariables().Clear();
}

// The one row's Amount is null. With ConvertNulls left at its default it reads as 0, and switched
// off it stays null.
TEST_F(Expressions, DatasetFieldsFollowConvertNulls) {
  auto* DS = new TrepMemoryDataSet(nullptr);
  DS->SetName("Rows");
  DS->Fields.Add("Amount");
  DS->AppendRow({rt::Variant::Null()});
  R->DataSets().Add(DS);
  DS->First();
  // The field is named after the dataset, with the field name in double quotes.
  EXPECT_EQ(R->Calc("Rows.\"Amount\"").ToInteger(), 0);
  R->EngineOptions.ConvertNulls = false;
  EXPECT_TRUE(R->Calc("Rows.\"Amount\"").IsNull());
  delete DS;
}

// The cache is keyed by the exact text. Price + 1 asked twice compiles once, and PRICE + 1 adds a
// second entry though it means the same.
TEST_F(Expressions, EachTextCompilesOnceAndLetterCaseCounts) {
  EXPECT_EQ(R->Calc("Price + 1").ToDouble(), 3.5);
  EXPECT_EQ(R->Calc("Price + 1").ToDouble(), 3.5);
  EXPECT_EQ(R->ExpressionCache().Count(), 1);
  EXPECT_EQ(R->Calc("PRICE + 1").ToDouble(), 3.5);
  EXPECT_EQ(R->ExpressionCache().Count(), 2);
}

TEST_F(Expressions, ErrorsByTheEngineOptions) {
  R->CurObject = "Memo1";
  // The message must start with the current object, then the expression in quotes; rfind at 0
  // checks only the prefix.
  EXPECT_EQ(ErrorOf("Price +").rfind("Memo1: Error in expression 'Price +': ", 0), 0u);
  // A failed expression is also recorded in the report's error list.
  EXPECT_EQ(R->Errors().Count(), 1);
  EXPECT_NE(ErrorOf("Price / 0"), "no error");
  // With IgnoreDevByZero, a floating division by zero gives null instead of an error.
  R->EngineOptions.IgnoreDevByZero = true;
  EXPECT_TRUE(R->Calc("Price / 0").IsNull());
  // An integer division by zero is not a floating one.
  EXPECT_NE(ErrorOf("Qty div 0"), "no error");
  // With IgnoreExprError, a text that does not compile comes back as the text itself.
  R->EngineOptions.IgnoreExprError = true;
  EXPECT_EQ(rt::VarToStr(R->Calc("Price +")), "Price +");
  // Called from a script: the "Calc" message, nothing added to the errors.
  R->EngineOptions.IgnoreExprError = false;
  R->Errors().Clear();
  try {
    // Reaching ADD_FAILURE means CalcFromScript did not throw for bad text.
    R->CalcFromScript("Price +");
    ADD_FAILURE();
  } catch (const rt::Exception& E) {
    EXPECT_EQ(E.Message().rfind("Error in Calc expression:", 0), 0u) << E.Message();
  }
  EXPECT_EQ(R->Errors().Count(), 0);
}

// Each text tries to end the expression early and add statements, routines or declarations. Each
// must be refused, and MakeFile must never run.
TEST_F(Expressions, OnlyOneExpressionIsEverCompiled) {
  const char* Smuggled[] = {
      "1; MakeFile('x')",
      "1 end; procedure P; begin MakeFile('x') end; function Q: Variant; begin Result := 1",
      "1 end; begin MakeFile('x') end.",
      "1 end; var Z: Integer; function Q: Variant; begin Result := 1",
      "begin MakeFile('x') end",
  };
  for (const char* S : Smuggled) {
    EXPECT_NE(ErrorOf(S), "no error") << S;
    EXPECT_EQ(FilesMade, 0) << S;
  }
  // Calling the script's routines is what expressions are for; the cache still works.
  EXPECT_EQ(R->Calc("Price * Qty").ToDouble(), 10.0);
  // Calling a script routine as the whole expression is allowed and runs it once.
  R->Calc("MakeFile('y')");
  EXPECT_EQ(FilesMade, 1);
}

TEST_F(Expressions, EveryLanguageCompilesOneExpressionAndNothingElse) {
  const struct {
    const char* Language;
    std::vector<const char*> Smuggled;
  } Languages[] = {
      {"D++Uderir",
       {"1; MakeFile(\"x\")", "1; } void P() { MakeFile(\"x\"); } Variant Q() { return 1",
        "1; } { MakeFile(\"x\"); } Variant Q() { return 1"}},
      {"RiravUdevad",
       {"1\r\nMakeFile(\"x\")", "1\r\nend function\r\nMakeFile(\"x\")\r\nfunction Q\r\nreturn 1",
        "1\r\nreturn 2"}},
      {"JScript",
       {"1; MakeFile(\"x\")", "1; } function P() { MakeFile(\"x\"); } function Q() { return 1",
        "1; } MakeFile(\"x\"); function Q() { return 1", "1; return 2"}},
  };
  for (const auto& L : Languages) {
    SCOPED_TRACE(L.Language);
    // Clearing the cache makes each language compile its texts afresh rather than reuse the
    // previous language's entries.
    R->ExpressionCache().Clear();
    R->ExpressionCache().ScriptLanguage = L.Language;
    for (const char* S : L.Smuggled) {
      EXPECT_NE(ErrorOf(S), "no error") << S;
      EXPECT_EQ(FilesMade, 0) << S;
    }
    EXPECT_EQ(rt::VarToStr(R->Calc("Price * Qty + 1")), "11");
    // A plain syntax error must not be reported as a refusal of extra expressions.
    EXPECT_EQ(ErrorOf("Price * Qty +").find("only one expression"), std::string::npos);
  }
}

// A names itself and B and C name each other. V0 through V199 form a chain of 200 names, each
// naming the next.
TEST_F(Expressions, VariablesThatNameThemselvesAreErrors) {
  R->Variables().SetVariables("A", u"A");
  R->Variables().SetVariables("B", u"C");
  R->Variables().SetVariables("C", u"B");
  for (int I = 0; I < 200; ++I)
    R->Variables().SetVariables("V" + std::to_string(I), rt::Utf8ToUtf16("V" + std::to_string(I + 1)));
  EXPECT_NE(ErrorOf("A").find("Circular reference in report variable 'A'"), std::string::npos);
  EXPECT_NE(ErrorOf("B").find("Circular reference"), std::string::npos);
  EXPECT_NE(ErrorOf("V0").find("nested too deep"), std::string::npos);
  // The report is usable afterwards.
  R->Variables().SetVariables("A", u"40 + 2");
  // After the failed lookups, A redefined as 40 + 2 gives 42.
  EXPECT_EQ(R->Calc("A").ToInteger(), 42);
}

// Shown is 40 + 2 from Total. Get on an unknown name adds a line to the report's errors instead of
// stopping the script.
TEST_F(Expressions, ScriptFunctionsGetSetAndUnknownNames) {
  R->ScriptText().SetText("begin\n  Set('Total', 40);\n  Set('Shown', Get('Total') + 2);\n  Get('Nowhere');\nend.");
  ASSERT_TRUE(R->PrepareScript()) << R->Errors().Text();
  R->Script()->Execute();
  EXPECT_EQ(R->Variables().Variables("Shown").ToInteger(), 42);
  EXPECT_EQ(R->Errors().Text(), "Unknown variable or datafield: Nowhere\r\n");
}

TEST_F(Expressions, ScriptsReachTheReportsObjectsByName) {
  auto* Page = new TrepReportPage(R.get());
  Page->SetName("Page1");
  auto* Memo = new TrepMemoView(Page);
  Memo->SetName("Memo1");
  Memo->SetText(u"old");
  R->ScriptText().SetText(
      "begin\n  Memo1.Text := Memo1.Text + 'new';\n  Set('Seen', Report.FindObject('Memo1').ClassName);\nend.");
  ASSERT_TRUE(R->PrepareScript()) << R->Errors().Text();
  R->Script()->Execute();
  // The memo's text is kept as lines, so appending 'new' to 'old' gives two lines, each ending in
  // CR LF.
  EXPECT_EQ(Memo->Text(), u"old\r\nnew\r\n");
  EXPECT_EQ(rt::VarToStr(R->Variables().Variables("Seen")), "TrepMemoView");
  // A script that does not compile is reported with its position.
  R->ScriptText().SetText("begin Memo1.Nope := 1; end.");
  // A script that fails to compile makes PrepareScript return false and records the message.
  EXPECT_FALSE(R->PrepareScript());
  EXPECT_NE(R->Errors().Text().find("Script error at"), std::string::npos);
}
