// Small reports of our own that exercise the engine's script and band flow, prepared and
// exported to PDF, then read back with pdftotext: aggregates over report variables named bare
// and over texts, conditions that take the truth of the report's script syntax,
// subreports under bands shown while a page opens, scripts reading the engine's state in a
// double pass, and where right-aligned and justified lines end in memos with negative gaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "platform/rt/Unicode.h"
#include "platform/gfx/Graphics.h"
#include "report/engine/repClass.h"
#include "report/engine/repPreviewPages.h"
#include "report/pdf/repExportPDF.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/engine/A4Page.h"
#include "tests/report/pdf/PDFTools.h"
#include "tests/report/pdf/ReadBackReport.h"

namespace {

using a4page::Memo;
using namespace pdftools;

using readback::TWord;
using TReport = readback::TReadBackReport;

bool HavePdftotext() { return HaveTool("pdftotext"); }

// A report variable holding an expression over the rows, named bare as the expression of the
// aggregates and as a value of IIF, as it is on the rows themselves.
TEST(ReportRunsReadBack, AggregatesAndIIFTakeAReportVariableByItsBareName) {
  if (!HavePdftotext()) GTEST_SKIP() << "poppler is installed by scripts/test";
  TReport T;
  TrepMemoryDataSet D{nullptr};
  D.Fields.Add("V");
  for (int V : {1, 2, 3}) D.AppendRow({rt::Variant(V)});
  D.SetUserName("D");
  T.Report.DataSets().Add(&D);
  T.Report.Variables().SetVariables("Net", rt::Variant(u"<D.\"V\"> * 2"));
  auto* M = TReport::Band<TrepMasterData>(T.Page, "MasterData1", 20, 20);
  M->SetDataSet(&D);
  Memo(M, "Row", 0, 0, 600, 20, u"row [Net] [IIF(<Net> > 3, Net, 'small')]");
  auto* S = TReport::Band<TrepReportSummary>(T.Page, "ReportSummary1", 60, 20);
  Memo(S, "Totals", 0, 0, 600, 20,
       u"sum [SUM(Net,MasterData1)] avg [AVG(Net,MasterData1)] min [MIN(Net,MasterData1)] "
       u"max [MAX(Net,MasterData1)] plus [SUM(<Net> + 1,MasterData1)] count [COUNT(MasterData1)]");
  T.Run();
  EXPECT_EQ(T.Text(), "row 2 small row 4 4 row 6 6 sum 12 avg 4 min 2 max 6 plus 15 count 3");
  M->SetDataSet(nullptr);
}

// Totals are numbers: a text column of numbers totals as those numbers (before, SUM joined the
// texts and MIN/MAX compared them as texts), and a text that reads as no number is left out on
// whichever row it comes, the first included, and listed once.
TEST(ReportRunsReadBack, TotalsOverTextsCountTheirNumbers) {
  if (!HavePdftotext()) GTEST_SKIP() << "poppler is installed by scripts/test";
  TReport T;
  TrepMemoryDataSet D{nullptr};
  D.Fields.Add("Qty");
  D.Fields.Add("Mixed");
  D.AppendRow({rt::Variant("5"), rt::Variant("abc")});
  D.AppendRow({rt::Variant("12"), rt::Variant(4)});
  D.AppendRow({rt::Variant("7"), rt::Variant("8")});
  D.SetUserName("D");
  T.Report.DataSets().Add(&D);
  auto* M = TReport::Band<TrepMasterData>(T.Page, "MasterData1", 20, 20);
  M->SetDataSet(&D);
  Memo(M, "Row", 0, 0, 600, 20, u"row [<D.\"Qty\">]");
  auto* S = TReport::Band<TrepReportSummary>(T.Page, "ReportSummary1", 100, 60);
  Memo(S, "Numbers", 0, 0, 600, 20,
       u"sum [SUM(<D.\"Qty\">,MasterData1)] avg [AVG(<D.\"Qty\">,MasterData1)] min [MIN(<D.\"Qty\">,MasterData1)] "
       u"max [MAX(<D.\"Qty\">,MasterData1)] count [COUNT(MasterData1)]");
  Memo(S, "Mixed", 0, 30, 600, 20,
       u"sum [SUM(<D.\"Mixed\">,MasterData1)] avg [AVG(<D.\"Mixed\">,MasterData1)] min [MIN(<D.\"Mixed\">,MasterData1)] "
       u"max [MAX(<D.\"Mixed\">,MasterData1)] count [COUNT(MasterData1)]");
  T.Run(true);
  EXPECT_EQ(T.Text(), "row 5 row 12 row 7 sum 24 avg 8 min 5 max 12 count 3 sum 12 avg 6 min 4 max 8 count 3");
  EXPECT_EQ(T.Report.Errors().Text(), "Mixed: cannot total the value of <D.\"Mixed\">\r\n");
  M->SetDataSet(nullptr);
}

// A total counts a text only when it is a decimal number. A column of prices "$10", "$5" totalled
// 21 with MAX 16 before, and "0x1A" counted 26, with nothing in the error list: now such texts
// are left out like "1,000", "2,5" and "abc", each column's expression listed once. Blanks
// around a number, a sign, ".5", "3." and an exponent after the integer part are decimal forms.
TEST(ReportRunsReadBack, TotalsCountOnlyDecimalNumbers) {
  if (!HavePdftotext()) GTEST_SKIP() << "poppler is installed by scripts/test";
  TReport T;
  TrepMemoryDataSet D{nullptr};
  for (const char* F : {"Price", "Code", "Decimal", "Odd"}) D.Fields.Add(F);
  D.AppendRow({rt::Variant("$10"), rt::Variant("0x1A"), rt::Variant(" 12 "), rt::Variant("1,000")});
  D.AppendRow({rt::Variant("$5"), rt::Variant("2"), rt::Variant("-.5"), rt::Variant("2,5")});
  D.AppendRow({rt::Variant("7"), rt::Variant("0X1a"), rt::Variant("3."), rt::Variant("abc")});
  D.AppendRow({rt::Variant("1"), rt::Variant("4"), rt::Variant("+1.55e1"), rt::Variant("4")});
  D.SetUserName("D");
  T.Report.DataSets().Add(&D);
  auto* M = TReport::Band<TrepMasterData>(T.Page, "MasterData1", 20, 20);
  M->SetDataSet(&D);
  auto* S = TReport::Band<TrepReportSummary>(T.Page, "ReportSummary1", 100, 140);
  double Top = 0;
  for (const char* F : {"Price", "Code", "Decimal", "Odd"}) {
    const std::u16string E = u"<D.\"" + rt::Utf8ToUtf16(F) + u"\">";
    Memo(S, (std::string(F) + "s").c_str(), 0, Top, 600, 20,
         rt::Utf8ToUtf16(F) + u" sum [SUM(" + E + u",MasterData1)] avg [AVG(" + E + u",MasterData1)] min [MIN(" + E +
             u",MasterData1)] max [MAX(" + E + u",MasterData1)]");
    Top += 30;
  }
  T.Run(true);
  EXPECT_EQ(T.Text(),
            "Price sum 8 avg 4 min 1 max 7 Code sum 6 avg 3 min 2 max 4 Decimal sum 30 avg 7.5 min -0.5 max 15.5 "
            "Odd sum 4 avg 4 min 4 max 4");
  EXPECT_EQ(T.Report.Errors().Text(),
            "Codes: cannot total the value of <D.\"Code\">\r\n"
            "Odds: cannot total the value of <D.\"Odd\">\r\n"
            "Prices: cannot total the value of <D.\"Price\">\r\n");
  M->SetDataSet(nullptr);
}

// A total past the number range ends no report. Whole numbers whose sum leaves the Int64 range
// (two of 5000000000000000000, or 9223372036854775807 and 1) print whole; a value
// that would take a floating total past the largest double is left out and its expression listed
// once. Before, either overflow left the preparation at the first group's footer: the PDF held
// that group's rows and nothing after them, and the error list held "Integer overflow".
TEST(ReportRunsReadBack, TotalsPastTheNumberRangeEndNoReport) {
  if (!HavePdftotext()) GTEST_SKIP() << "poppler is installed by scripts/test";
  TReport T;
  TrepMemoryDataSet D{nullptr};
  D.Fields.Add("Key");
  D.Fields.Add("Big");
  for (const auto& [Key, Big] : std::vector<std::pair<const char*, const char*>>{
           {"a", "5000000000000000000"}, {"a", "5000000000000000000"}, {"b", "9223372036854775807"},
           {"b", "1"}, {"c", "1e308"}, {"c", "1e308"}, {"c", "2"}})
    D.AppendRow({rt::Variant(Key), rt::Variant(Big)});
  D.SetUserName("D");
  T.Report.DataSets().Add(&D);
  auto* GH = TReport::Band<TrepGroupHeader>(T.Page, "GroupHeader1", 20, 20);
  GH->Condition = "D.\"Key\"";
  auto* M = TReport::Band<TrepMasterData>(T.Page, "MasterData1", 60, 20);
  M->SetDataSet(&D);
  Memo(M, "Row", 0, 0, 600, 20, u"row [D.\"Key\"]");
  auto* GF = TReport::Band<TrepGroupFooter>(T.Page, "GroupFooter1", 100, 20);
  Memo(GF, "GroupSum", 0, 0, 300, 20, u"[D.\"Key\"] sum [SUM(<D.\"Big\">,MasterData1)]");
  auto* S = TReport::Band<TrepReportSummary>(T.Page, "ReportSummary1", 140, 20);
  Memo(S, "Total", 0, 0, 600, 20,
       u"total [SUM(<D.\"Big\">,MasterData1)] max [MAX(<D.\"Big\">,MasterData1)] count [COUNT(MasterData1)]");
  T.Run(true);
  EXPECT_EQ(T.Text(),
            "row a row a a sum 10000000000000000000 row b row b b sum 9223372036854775808 row c row c row c c sum 1E308 "
            "total 1E308 max 1E308 count 7");
  EXPECT_EQ(T.Report.Errors().Text(),
            "GroupSum: cannot total the value of <D.\"Big\">\r\n"
            "Total: cannot total the value of <D.\"Big\">\r\n");
  M->SetDataSet(nullptr);
}

// Whole-number totals stay exact when the sum leaves the Int64 range and comes back, in group
// footers, a running total and the summary. Before, a double took over past the range and lost
// the rows after it: group a printed sum 0 and avg 0 (its sum is 10), group b sum -2 and avg
// -0.5 (its sum is 3), the running total and the summary carried the loss, and nothing was
// listed. MIN and MAX weigh a whole number against a floating one by their exact values.
TEST(ReportRunsReadBack, WholeTotalsStayExactPastTheInt64Range) {
  if (!HavePdftotext()) GTEST_SKIP() << "poppler is installed by scripts/test";
  using V = rt::Variant;
  TReport T;
  TrepMemoryDataSet D{nullptr};
  for (const char* F : {"Key", "Big", "Near", "Far"}) D.Fields.Add(F);
  // Near and Far hold 2^53 + 1 as a text and 2^53 as a double, in the two orders.
  const V Odd("9007199254740993"), Even(9007199254740992.0), None("");
  D.AppendRow({V("a"), V("9223372036854775807"), Odd, Even});
  D.AppendRow({V("a"), V(10), Even, Odd});
  D.AppendRow({V("a"), V("-9223372036854775807"), None, None});
  D.AppendRow({V("b"), V(5), None, None});
  D.AppendRow({V("b"), V("9223372036854775807"), None, None});
  D.AppendRow({V("b"), V("-9223372036854775807"), None, None});
  D.AppendRow({V("b"), V(-2), None, None});
  D.AppendRow({V("c"), V("9223372036854775807"), None, None});
  D.AppendRow({V("c"), V("9223372036854775807"), None, None});
  D.SetUserName("D");
  T.Report.DataSets().Add(&D);
  auto* GH = TReport::Band<TrepGroupHeader>(T.Page, "GroupHeader1", 20, 20);
  GH->Condition = "D.\"Key\"";
  auto* M = TReport::Band<TrepMasterData>(T.Page, "MasterData1", 60, 20);
  M->SetDataSet(&D);
  auto* GF = TReport::Band<TrepGroupFooter>(T.Page, "GroupFooter1", 100, 20);
  Memo(GF, "GroupTotals", 0, 0, 700, 20,
       u"[D.\"Key\"] sum [SUM(<D.\"Big\">,MasterData1)] avg [AVG(<D.\"Big\">,MasterData1)] "
       u"running [SUM(<D.\"Big\">,MasterData1,2)]");
  auto* S = TReport::Band<TrepReportSummary>(T.Page, "ReportSummary1", 140, 40);
  Memo(S, "Total", 0, 0, 700, 20,
       u"total [SUM(<D.\"Big\">,MasterData1)] min [MIN(<D.\"Big\">,MasterData1)] "
       u"max [MAX(<D.\"Big\">,MasterData1)]");
  Memo(S, "Near", 0, 20, 700, 20,
       u"near min [MIN(<D.\"Near\">,MasterData1)] far max [MAX(<D.\"Far\">,MasterData1)]");
  T.Run();
  // 9.00719925474099E15 is the double 2^53 as the memo writes a floating value.
  EXPECT_EQ(T.Text(),
            "a sum 10 avg 3.33333333333333 running 10 b sum 3 avg 0.75 running 13 "
            "c sum 18446744073709551614 avg 9.22337203685478E18 running 18446744073709551627 "
            "total 18446744073709551627 min -9223372036854775807 max 9223372036854775807 "
            "near min 9.00719925474099E15 far max 9007199254740993");
  EXPECT_EQ(T.Report.Errors().Text(), "");
  M->SetDataSet(nullptr);
}

// Totals past the Int64 range meet each other and numbers as numbers in every syntax: with
// SUM(V) = 10^19 and SUM(W) = 9.99 x 10^18, the sum printed the two totals' digits joined, the
// comparisons took the wrong branch (IIF gave 0, V < W was True). The total alone still prints
// its exact digits; the display format %2.2n prints every digit of the number, grouped, where it
// printed an exponent (and of MAX's Int64 2^63 - 1 its own, not its nearest double's), and so
// does the script's Format with f, n and m.
TEST(ReportRunsReadBack, TotalsPastTheInt64RangeMeetAsNumbersAndFormatWhole) {
  if (!HavePdftotext()) GTEST_SKIP() << "poppler is installed by scripts/test";
  struct Case {
    const char* Syntax;
    const char* Script;  // sets the memo Fmt's text in its OnBeforePrint
  } Cases[] = {
      {"PascalScript",
       "procedure FmtOnBeforePrint(Sender: TrepComponent);\r\nvar d: Double;\r\nbegin\r\n"
       "  d := 18446744073709551616.0;\r\n  Fmt.Text := Format('f %2.2f n %2.2n m %2.2m', [d, d, d]);\r\nend;\r\n"
       "begin\r\nend.\r\n"},
      {"D++Uderir",
       "void FmtOnBeforePrint(TrepComponent Sender)\r\n{\r\n  double d = 18446744073709551616.0;\r\n"
       "  Fmt.Text = Format(\"f %2.2f n %2.2n m %2.2m\", [d, d, d]);\r\n}\r\n{\r\n}\r\n"},
      {"RiravUdevad",
       "Sub FmtOnBeforePrint(Sender)\r\n  Dim d As Double\r\n  d = 18446744073709551616.0\r\n"
       "  Fmt.Text = Format(\"f %2.2f n %2.2n m %2.2m\", [d, d, d])\r\nEnd Sub\r\n"},
      {"JScript",
       "function FmtOnBeforePrint(Sender)\r\n{\r\n  var d = 18446744073709551616.0;\r\n"
       "  Fmt.Text = Format(\"f %2.2f n %2.2n m %2.2m\", [d, d, d]);\r\n}\r\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Syntax);
    TReport T;
    T.Report.ScriptLanguage = C.Syntax;
    T.Report.ScriptText().SetText(C.Script);
    TrepMemoryDataSet D{nullptr};
    D.Fields.Add("V");
    D.Fields.Add("W");
    D.AppendRow({rt::Variant("9223372036854775807"), rt::Variant("9223372036854775807")});
    D.AppendRow({rt::Variant("776627963145224193"), rt::Variant("766627963145224193")});
    D.SetUserName("D");
    T.Report.DataSets().Add(&D);
    auto* M = TReport::Band<TrepMasterData>(T.Page, "MasterData1", 20, 20);
    M->SetDataSet(&D);
    auto* S = TReport::Band<TrepReportSummary>(T.Page, "ReportSummary1", 60, 80);
    Memo(S, "Meet", 0, 0, 700, 20,
         u"v [SUM(<D.\"V\">,MasterData1)] plus [SUM(<D.\"V\">,MasterData1) + SUM(<D.\"W\">,MasterData1)] "
         u"minus [SUM(<D.\"V\">,MasterData1) - SUM(<D.\"W\">,MasterData1)] "
         u"gt [IIF(SUM(<D.\"V\">,MasterData1) > SUM(<D.\"W\">,MasterData1), 1, 0)] "
         u"lt [IIF(SUM(<D.\"V\">,MasterData1) < SUM(<D.\"W\">,MasterData1), 1, 0)] "
         u"num [IIF(SUM(<D.\"W\">,MasterData1) > 9000000000000000000, 1, 0)]");
    TrepMemoView* Grouped = Memo(S, "Grouped", 0, 20, 700, 20, u"[SUM(<D.\"V\">,MasterData1)]");
    Grouped->DisplayFormat().Kind = fkNumeric;
    Grouped->DisplayFormat().FormatStr = "%2.2n";
    TrepMemoView* Largest = Memo(S, "Largest", 0, 40, 700, 20, u"[MAX(<D.\"V\">,MasterData1)]");
    Largest->DisplayFormat().Kind = fkNumeric;
    Largest->DisplayFormat().FormatStr = "%2.2n";
    TrepMemoView* Fmt = Memo(S, "Fmt", 0, 60, 700, 20, u"unset");
    Fmt->OnBeforePrint = "FmtOnBeforePrint";
    T.Run();
    // 19990000000000000000 is 1.999E19 as a memo writes a floating value.
    EXPECT_EQ(T.Text(),
              "v 10000000000000000000 plus 1.999E19 minus 1E16 gt 1 lt 0 num 1 "
              "10,000,000,000,000,000,000.00 9,223,372,036,854,775,807.00 "
              "f 18446744073709551616.00 n 18,446,744,073,709,551,616.00 m $18,446,744,073,709,551,616.00");
    EXPECT_EQ(T.Report.Errors().Text(), "");
    M->SetDataSet(nullptr);
  }
}

// Two totals within Int64 whose sum, product or negation leaves it meet as numbers in every
// syntax: the sum of two totals of 6 * 10^18 is 1.2E19 (before, each memo listed "Integer
// overflow", printed its own expression's text and IIF over it nothing). An exact whole total
// under a display format prints its exact digits (before: the nearest double's, or 15 digits
// under "#,##0.00"), and an expression that fails prints nothing, its error listed.
TEST(ReportRunsReadBack, TotalsWhoseSumLeavesInt64MeetAsNumbersAndFormatExactly) {
  if (!HavePdftotext()) GTEST_SKIP() << "poppler is installed by scripts/test";
  struct Case {
    const char* Syntax;
    const char* Failing;  // an expression of the syntax that fails when it runs
  } Cases[] = {
      {"PascalScript", "StrToInt('x')"},
      {"D++Uderir", "StrToInt(\"x\")"},
      {"RiravUdevad", "StrToInt(\"x\")"},
      {"JScript", "StrToInt(\"x\")"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Syntax);
    TReport T;
    T.Report.ScriptLanguage = C.Syntax;
    TrepMemoryDataSet D{nullptr};
    for (const char* F : {"V", "W", "Big", "Odd"}) D.Fields.Add(F);
    D.AppendRow({rt::Variant("6000000000000000000"), rt::Variant("6000000000000000000"),
                 rt::Variant("9223372036854775807"), rt::Variant("9007199254740993")});
    D.SetUserName("D");
    T.Report.DataSets().Add(&D);
    auto* M = TReport::Band<TrepMasterData>(T.Page, "MasterData1", 20, 20);
    M->SetDataSet(&D);
    auto* S = TReport::Band<TrepReportSummary>(T.Page, "ReportSummary1", 60, 160);
    Memo(S, "X1", 0, 0, 700, 20, u"X1 [SUM(<D.\"V\">,MasterData1) + SUM(<D.\"W\">,MasterData1)]");
    Memo(S, "Meet", 0, 20, 700, 20,
         u"times [SUM(<D.\"V\">,MasterData1) * 2] neg [-SUM(<D.\"V\">,MasterData1) - SUM(<D.\"W\">,MasterData1)] "
         u"iif [IIF(SUM(<D.\"V\">,MasterData1) + SUM(<D.\"W\">,MasterData1) > SUM(<D.\"V\">,MasterData1), 1, 0)]");
    const struct {
      const char* Name;
      const char16_t* Text;
      const char* Format;
    } Formatted[] = {
        {"Odd", u"[SUM(<D.\"Odd\">,MasterData1)]", "%2.2n"},
        {"Big", u"[SUM(<D.\"Big\">,MasterData1)]", "%2.2m"},
        {"Sheet", u"[SUM(<D.\"Big\">,MasterData1)]", "#,##0.00"},
        {"Past", u"[SUM(<D.\"V\">,MasterData1) + 0 + SUM(<D.\"Big\">,MasterData1)]", "%2.2f"},
    };
    double Top = 40;
    for (const auto& F : Formatted) {
      TrepMemoView* V = Memo(S, F.Name, 0, Top, 700, 20, F.Text);
      V->DisplayFormat().Kind = fkNumeric;
      V->DisplayFormat().FormatStr = F.Format;
      Top += 20;
    }
    Memo(S, "Failing", 0, Top, 700, 20, u"failing [" + rt::Utf8ToUtf16(C.Failing) + u"] end");
    T.Run(true);
    EXPECT_EQ(T.Text(),
              "X1 1.2E19 times 1.2E19 neg -1.2E19 iif 1 "
              "9,007,199,254,740,993.00 $9,223,372,036,854,775,807.00 9,223,372,036,854,775,807.00 "
              "15223372036854775808.00 failing end");
    const std::string Errors = T.Report.Errors().Text();
    EXPECT_EQ(Errors.rfind("Failing: ", 0), 0u) << Errors;
    EXPECT_EQ(Errors.find("Failing: ", 1), std::string::npos) << Errors;
    EXPECT_EQ(Errors.find("overflow"), std::string::npos) << Errors;
    M->SetDataSet(nullptr);
  }
}

// A number as a band's filter, a highlight's condition and IIF's first argument holds when it is
// not zero in the C-like, JS-like and Basic-like syntaxes (before, only -1 held, in every
// syntax); the Pascal-like keeps its Boolean rule. A text holds by the C-like and JS-like truth
// (not empty); the Basic-like and Pascal-like find none in a word and list the condition.
TEST(ReportRunsReadBack, ConditionsTakeTheTruthOfTheScriptSyntax) {
  if (!HavePdftotext()) GTEST_SKIP() << "poppler is installed by scripts/test";
  const std::string Numbers = "q12/i0 q5/i1 q20/i1 q12/i0 f5 f20";
  const std::string TextFilterError = "MasterData3: cannot compare the value of <D.\"Name\">\r\n";
  struct Case {
    const char* Syntax;
    std::string Expected;
    std::string Shown;  // the memo whose highlight hides it where its condition holds
    std::string Errors;
  } Cases[] = {
      {"JScript", Numbers + " tabc t0 tx", "hl5", ""},
      {"D++Uderir", Numbers + " tabc t0 tx", "hl5", ""},
      {"RiravUdevad", Numbers, "hl5", TextFilterError},
      {"PascalScript", "q12/i0 q5/i0 q20/i0 q12/i0", "hl12 hl5 hl20 hl12", TextFilterError},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Syntax);
    TReport T;
    T.Report.ScriptLanguage = C.Syntax;
    TrepMemoryDataSet D{nullptr};
    D.Fields.Add("Qty");
    D.Fields.Add("Name");
    D.AppendRow({rt::Variant(12), rt::Variant("abc")});
    D.AppendRow({rt::Variant(5), rt::Variant("")});
    D.AppendRow({rt::Variant(20), rt::Variant("0")});
    D.AppendRow({rt::Variant(12), rt::Variant("x")});
    D.SetUserName("D");
    T.Report.DataSets().Add(&D);
    auto* Rows = TReport::Band<TrepMasterData>(T.Page, "MasterData1", 20, 20);
    Rows->SetDataSet(&D);
    Memo(Rows, "Row", 0, 0, 200, 20, u"q[<D.\"Qty\">]/i[IIF(<D.\"Qty\"> - 12, 1, 0)]");
    TrepMemoView* Hidden = Memo(Rows, "Hidden", 300, 0, 200, 20, u"hl[<D.\"Qty\">]");
    auto* H = static_cast<TrepHighlight*>(Hidden->Highlights().Add());
    H->Condition = "<D.\"Qty\"> - 5";
    H->Visible = false;
    auto* Filtered = TReport::Band<TrepMasterData>(T.Page, "MasterData2", 200, 20);
    Filtered->SetDataSet(&D);
    Filtered->Filter = "<D.\"Qty\"> - 12";
    Memo(Filtered, "FilteredRow", 0, 0, 200, 20, u"f[<D.\"Qty\">]");
    auto* Named = TReport::Band<TrepMasterData>(T.Page, "MasterData3", 400, 20);
    Named->SetDataSet(&D);
    Named->Filter = "<D.\"Name\">";
    Memo(Named, "NamedRow", 0, 0, 200, 20, u"t[<D.\"Name\">]");
    T.Run(!C.Errors.empty());
    std::vector<std::string> Others, Shown;
    for (const readback::TWord& W : T.Words) (W.Text.rfind("hl", 0) == 0 ? Shown : Others).push_back(W.Text);
    EXPECT_EQ(T.Text(Shown), C.Expected);
    EXPECT_EQ(T.Text(Others), C.Shown);
    EXPECT_EQ(T.Report.Errors().Text(), C.Errors);
    for (TrepDataBand* B : {static_cast<TrepDataBand*>(Rows), static_cast<TrepDataBand*>(Filtered), static_cast<TrepDataBand*>(Named)})
      B->SetDataSet(nullptr);
  }
}

// Two subreports side by side under a band that is shown while a page opens (the title, the page
// header) print every row, breaking onto further pages as under any band; under a one-row master
// band the same subreports print the same.
TEST(ReportRunsReadBack, SubreportsUnderBandsShownWhileAPageOpensPrintEveryRow) {
  if (!HavePdftotext()) GTEST_SKIP() << "poppler is installed by scripts/test";
  enum TWhere { Title, PageHeader, MasterRow, LongPageHeader };
  struct Case {
    const char* Name;
    TWhere Where;
    int RowsA, RowsB;
    int MainRows;  // rows of a master band below, to fill pages
  } Cases[] = {
      {"report title", Title, 70, 12, 1},
      {"one-row master band", MasterRow, 70, 12, 0},
      {"page header on every page", PageHeader, 3, 2, 80},
      // The header is shown on the page its rows open without starting them over.
      {"page header whose rows pass a page", LongPageHeader, 70, 12, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TReport T;
    TrepBand* Owner = nullptr;
    if (C.Where == Title) Owner = TReport::Band<TrepReportTitle>(T.Page, "ReportTitle1", 0, 30);
    else if (C.Where == PageHeader || C.Where == LongPageHeader)
      Owner = TReport::Band<TrepPageHeader>(T.Page, "PageHeader1", 0, 30);
    else {
      auto* One = TReport::Band<TrepMasterData>(T.Page, "MasterData1", 0, 30);
      One->SetRowCount(1);
      Owner = One;
    }
    Memo(Owner, "Head", 0, 0, 200, 20, u"head");
    auto RowsPage = [&](const char* PageName, const char* BandName, const char* Label, int Rows) {
      TrepReportPage* P = a4page::New(T.Report, PageName);
      auto* B = TReport::Band<TrepMasterData>(P, BandName, 0, 20);
      B->SetWidth(200);
      B->SetRowCount(Rows);
      Memo(B, (std::string(BandName) + "Memo").c_str(), 0, 0, 100, 20,
           rt::Utf8ToUtf16(std::string(Label) + " [Line#]"));
      return P;
    };
    int N = 0;
    for (auto [Left, Page, Label, Rows] : {std::tuple{0.0, "SubPageA", "SA", C.RowsA}, {300.0, "SubPageB", "SB", C.RowsB}}) {
      auto* Sub = new TrepSubreport(Owner);
      Sub->SetName(++N == 1 ? "SubA" : "SubB");
      Sub->SetBounds(Left, 20, 100, 10);
      Sub->SetPage(RowsPage(Page, N == 1 ? "SubDataA" : "SubDataB", Label, Rows));
    }
    if (C.MainRows > 0) {
      auto* Main = TReport::Band<TrepMasterData>(T.Page, "MainData", 100, 20);
      Main->SetRowCount(C.MainRows);
      Memo(Main, "MainRow", 400, 0, 200, 20, u"main [Line#]");
    }
    T.Run();
    const int Pages = T.PageCount();
    // Every row once under the title and the master band; under the page header once per page.
    const int Times = C.Where == PageHeader ? Pages : 1;
    for (auto [Label, Rows] : {std::pair{"SA", C.RowsA}, {"SB", C.RowsB}}) {
      EXPECT_EQ(T.Count(Label), Rows * Times) << Label;
      for (int I = 1; I <= Rows; ++I) EXPECT_EQ(T.Count(std::to_string(I)) >= Times, true) << Label << " " << I;
    }
    EXPECT_EQ(T.Count("head"), C.Where == LongPageHeader ? Pages : Times);
    EXPECT_EQ(T.Overprints(), std::vector<std::string>{});
    if (C.Where != PageHeader) {
      EXPECT_GE(Pages, 2) << "70 rows of 20 pixels run onto a second page";
      const TWord* Last = nullptr;
      for (const TWord& W : T.Words)
        if (W.Text == "SA") Last = &W;
      ASSERT_NE(Last, nullptr);
      EXPECT_EQ(Last->Page, Pages - 1) << "the longer subreport ends on the last page";
    } else {
      EXPECT_GE(Pages, 2);
      EXPECT_EQ(T.Count("main"), C.MainRows);
      // On every page the data rows start below the header's subreport rows.
      for (int P = 0; P < Pages; ++P) {
        double SubBottom = 0, MainTop = 1e9;
        for (const TWord& W : T.Words) {
          if (W.Page != P) continue;
          if (W.Text == "SA" || W.Text == "SB") SubBottom = std::max(SubBottom, W.Y1);
          if (W.Text == "main") MainTop = std::min(MainTop, W.Y0);
        }
        EXPECT_GT(SubBottom, 0) << "page " << P;
        EXPECT_GT(MainTop, SubBottom) << "page " << P;
      }
    }
  }
}

// The usual double-pass design: totals gathered in the first pass are shown in the title in the
// final one, with the engine's state read by the script.
TEST(ReportRunsReadBack, ScriptsReadTheEnginesStateInADoublePass) {
  if (!HavePdftotext()) GTEST_SKIP() << "poppler is installed by scripts/test";
  TReport T;
  T.Report.EngineOptions.DoublePass = true;
  auto* Title = TReport::Band<TrepReportTitle>(T.Page, "ReportTitle1", 0, 20);
  TrepMemoView* TitleMemo = Memo(Title, "TitleMemo", 0, 0, 700, 20, u"first");
  TitleMemo->OnBeforePrint = "TitleMemoOnBeforePrint";
  auto* M = TReport::Band<TrepMasterData>(T.Page, "MasterData1", 40, 20);
  M->SetRowCount(60);
  M->OnAfterPrint = "MasterData1OnAfterPrint";
  Memo(M, "Row", 0, 0, 200, 20, u"row [Line#]");
  T.Report.ScriptText().SetText(
      "var Rows: Integer;\r\n"
      "procedure MasterData1OnAfterPrint(Sender: TrepComponent);\r\n"
      "begin\r\n"
      "  if not Engine.FinalPass then Rows := Rows + 1;\r\n"
      "end;\r\n"
      "procedure TitleMemoOnBeforePrint(Sender: TrepComponent);\r\n"
      "begin\r\n"
      "  if Engine.FinalPass and Engine.DoublePass then\r\n"
      "    TitleMemo.Text := 'final rows ' + IntToStr(Rows) + ' of ' + IntToStr(Engine.TotalPages) +\r\n"
      "      ' pages at ' + IntToStr(Round(Engine.CurY)) + ' column ' + IntToStr(Engine.CurColumn) +\r\n"
      "      ' height ' + IntToStr(Round(Engine.PageHeight)) + ' width ' + IntToStr(Round(Engine.PageWidth));\r\n"
      "end;\r\n"
      "begin\r\n"
      "end.\r\n");
  T.Run();
  const std::string Text = T.Text();
  EXPECT_EQ(Text.substr(0, Text.find(" row ")), "final rows 60 of 2 pages at 0 column 1 height 1047 width 718");
  EXPECT_EQ(T.Count("row"), 60);
}

// Where a memo's lines end on the right, beside the same memo with no gap: a gap of g pixels
// moves the end g pixels in, a negative one out, whether the memo goes the plain road or the
// road of its own drawing records (any negative gap), aligned right or justified.
TEST(ReportRunsReadBack, RightAndJustifiedLinesEndWhereTheGapSays) {
  if (!HavePdftotext()) GTEST_SKIP() << "poppler is installed by scripts/test";
  struct Case {
    double GapX, GapY;
    TrepHAlign Align;
  } Cases[] = {
      {-1, 1, haRight}, {-2, 1, haRight}, {0, 1, haRight},  {2, 1, haRight},  {2, -1, haRight},
      {-1, 1, haBlock}, {-2, 1, haBlock}, {0, 1, haBlock},  {2, 1, haBlock},  {2, -1, haBlock},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE("GapX " + std::to_string(C.GapX) + " GapY " + std::to_string(C.GapY) +
                 (C.Align == haRight ? " right" : " justified"));
    TReport T;
    auto* B = TReport::Band<TrepReportTitle>(T.Page, "ReportTitle1", 0, 200);
    auto Put = [&](const char* Name, double Top, std::u16string_view Text, double GapX, double GapY) {
      TrepMemoView* M = Memo(B, Name, 20, Top, 170, 60, Text);
      M->Font().SetName("Arial");
      M->Font().SetSize(10);
      M->HAlign = C.Align;
      M->GapX = GapX;
      M->GapY = GapY;
      M->WordWrap = true;
    };
    // The justified text wraps: its first line is spread over the width.
    const std::u16string Text = C.Align == haRight ? u"alpha beta gamma" : u"alpha beta gamma delta epsilon zeta eta theta";
    Put("Probe", 0, Text, C.GapX, C.GapY);
    Put("Reference", 100, C.Align == haRight ? u"ref" : u"ref one two three four five six seven eight nine", 0, 1);
    T.Run();
    // The end of the first line of the words from Y0 to Y1.
    auto FirstLineEnd = [&](double From, double To) {
      double Top = 1e9, End = -1;
      for (const TWord& W : T.Words)
        if (W.Y0 >= From && W.Y0 < To) Top = std::min(Top, W.Y0);
      for (const TWord& W : T.Words)
        if (W.Y0 >= From && W.Y0 < To && std::abs(W.Y0 - Top) < 1) End = std::max(End, W.X1);
      return End;
    };
    const TWord* Ref = T.Find("ref");
    ASSERT_NE(Ref, nullptr);
    const double RefEnd = FirstLineEnd(Ref->Y0 - 1, Ref->Y0 + 1);
    const double End = FirstLineEnd(0, Ref->Y0 - 30);
    ASSERT_GT(End, 0);
    EXPECT_NEAR(End, RefEnd - C.GapX * 0.75, 0.2);
  }
}

// A memo's top and bottom gaps move its text by the gap from where the memo without a gap puts
// it, down from the top or up from the bottom, a negative gap out past the memo's edge by no more
// than the gap: in the PDF (any negative gap takes the road of the memo's own drawing records)
// and on the page's picture.
TEST(ReportRunsReadBack, TopAndBottomLinesStandWhereTheGapSays) {
  if (!HavePdftotext()) GTEST_SKIP() << "poppler is installed by scripts/test";
  for (const TrepVAlign Align : {vaTop, vaBottom, vaCenter}) {
    for (const double GapY : {-2.0, -1.0, 0.0, 2.0}) {
      SCOPED_TRACE("GapY " + std::to_string(GapY) + (Align == vaTop ? " top" : Align == vaBottom ? " bottom" : " centre"));
      TReport T;
      auto* B = TReport::Band<TrepReportTitle>(T.Page, "ReportTitle1", 0, 200);
      auto Put = [&](const char* Name, double Left, std::u16string_view Text, double Gap) {
        TrepMemoView* M = Memo(B, Name, Left, 20, 170, 60, Text);
        M->Font().SetName("Arial");
        M->Font().SetSize(10);
        M->VAlign = Align;
        M->GapY = Gap;
        return M;
      };
      // Two lines: the bottom's last line and the top's first.
      Put("Probe", 20, u"Hgy one\r\nHgy probe", GapY);
      Put("Reference", 300, u"Hgy two\r\nHgy ref", 0);
      T.Run();
      const TWord* Probe = T.Find(Align == vaTop ? "one" : "probe");
      const TWord* Ref = T.Find(Align == vaTop ? "two" : "ref");
      ASSERT_NE(Probe, nullptr);
      ASSERT_NE(Ref, nullptr);
      const double Move = Align == vaTop ? GapY : Align == vaBottom ? -GapY : 0;
      // The two roads round the line heights each their own way, by less than a third of a pixel.
      EXPECT_NEAR(Probe->Y1, Ref->Y1 + Move * 0.75, 0.25);

      // The picture: the rows that hold ink under each memo.
      gfx::TBitmap Picture(800, 400);
      Picture.Canvas().Brush.Color = gfx::clWhite;
      Picture.Canvas().FillRect({0, 0, 800, 400});
      static_cast<TrepPreviewPages*>(T.Report.PreviewPages())->DrawPage(0, Picture.Canvas(), 1, 1, 0, 0, false);
      auto Ink = [&](int From, int To) {
        int First = -1, Last = -1;
        for (int Y = 0; Y < 400; ++Y)
          for (int X = From; X < To; ++X)
            if (Picture.Pixel(X, Y) != gfx::clWhite) {
              if (First < 0) First = Y;
              Last = Y;
              break;
            }
        return std::pair{First, Last};
      };
      const double Margin = 10 * fr01cm;
      const auto [ProbeTop, ProbeBottom] = Ink(static_cast<int>(Margin + 25), static_cast<int>(Margin + 180));
      const auto [RefTop, RefBottom] = Ink(static_cast<int>(Margin + 305), static_cast<int>(Margin + 460));
      ASSERT_GE(RefTop, 0);
      if (Align == vaTop) EXPECT_EQ(ProbeTop, RefTop + GapY);
      else if (Align == vaBottom) EXPECT_EQ(ProbeBottom, RefBottom - GapY);
      else EXPECT_NEAR(ProbeTop, RefTop, 1);
    }
  }
}

} // namespace
