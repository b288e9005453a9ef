#include "report/engine/repAggregate.h"

#include <gtest/gtest.h>
#include <map>

#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"

namespace {

using Calls = std::vector<std::u16string>;

// ---- Finding the calls ----

struct FinderFixture {
  std::map<std::u16string, std::u16string> Variables;
  std::u16string Field = u"Items.\"Price\"";
  TrepAggregateScanContext Context{
      [this](const std::u16string& Name, std::u16string& Value) {
        auto It = Variables.find(Name);
        if (It == Variables.end()) return false;
        Value = It->second;
        return true;
      },
      [this](const std::u16string& Name) { return Name == Field; }};
};

TEST(AggregateCalls, FoundInMemoExpressions) {
  FinderFixture F;
  F.Variables[u"Total"] = u"SUM(<Items.\"Qty\">, MasterData1)";
  F.Variables[u"Loop"] = u"Loop + 1";
  struct Case {
    const char16_t* Text;
    const char16_t* Delimiters;
    Calls Expected;
  };
  const Case Cases[] = {
      {u"Total: [SUM(<Items.\"Price\">, MasterData1)]", u"[,]", {u"SUM(<Items.\"Price\">, MasterData1)"}},
      {u"[sum(<a>)] and [Count(MasterData1, 1)]", u"[,]", {u"sum(<a>)", u"Count(MasterData1, 1)"}},
      // Nested brackets and a call within parentheses and arithmetic.
      {u"[(MAX(<a>) - MIN(<b>)) * 2 + AVG((1+2)*<c>)]", u"[,]", {u"MAX(<a>)", u"MIN(<b>)", u"AVG((1+2)*<c>)"}},
      // A call inside quoted text is text, and a closing delimiter in quotes does not end it.
      {u"['SUM(<x>) ]' + SUM(<y>)]", u"[,]", {u"SUM(<y>)"}},
      {u"[\"COUNT(Band1)\"]", u"[,]", {}},
      // Words that only begin like a function, or are not followed by '(', are no calls.
      {u"[SUMMARY(<x>)] [SUM + 1] [MySum(<x>)]", u"[,]", {}},
      // Other delimiters; text outside them is not scanned.
      {u"SUM(<x>) <%MAX(<y>)%>", u"<%,%>", {u"MAX(<y>)"}},
      // A variable's value is scanned in its place, whole or as a word.
      {u"[Total]", u"[,]", {u"SUM(<Items.\"Qty\">, MasterData1)"}},
      {u"[Total / 2]", u"[,]", {u"SUM(<Items.\"Qty\">, MasterData1)"}},
      // A variable that names itself is scanned once, not forever.
      {u"[Loop]", u"[,]", {}},
      // A data field as a whole is not scanned further.
      {u"[Items.\"Price\"]", u"[,]", {}},
      // An unclosed call runs to the end of its expression; an unclosed expression ends the scan.
      {u"[SUM(<x>] [MAX(<y>)]", u"[,]", {u"SUM(<x>", u"MAX(<y>)"}},
      {u"[MIN(<y>) [", u"[,]", {u"MIN(<y>)"}},
      {u"no expressions", u"[,]", {}},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(repFindAggregateCalls(C.Text, C.Delimiters, F.Context), C.Expected) << rt::Utf16ToUtf8(C.Text);
}

// ---- Making items from calls ----

class AggregateListTest : public ::testing::Test {
protected:
  AggregateListTest() : List(&Report) {
    Page = new TrepReportPage(&Report);
    Page->SetName("Page1");
    Data = new TrepBand(Page);
    Data->SetName("MasterData1");
    Other = new TrepBand(Page);
    Other->SetName("DetailData1");
    Footer = new TrepBand(Page);
    Footer->SetName("GroupFooter1");
    // Row values come from Row by expression text.
    List.Evaluate = [this](const std::u16string& E) {
      auto It = Row.find(E);
      return It == Row.end() ? rt::Variant::Null() : It->second;
    };
  }
  // Feeds one row of Data with the given value of <v>.
  void Feed(const rt::Variant& V, int Column = 0) {
    Row[u"<v>"] = V;
    List.AddValue(Data, Column);
  }

  TrepReport Report{nullptr};
  TrepReportPage* Page;
  TrepBand* Data;
  TrepBand* Other;
  TrepBand* Footer;
  TrepAggregateList List;
  std::map<std::u16string, rt::Variant> Row;
};

TEST_F(AggregateListTest, CallTextGivesFunctionBandAndFlags) {
  struct Case {
    const char16_t* Call;
    TrepAggregateFunction Function;
    const char16_t* Expression;
    TrepComponent* Band;
    bool Invisible, DontReset;
  };
  const Case Cases[] = {
      {u" SUM(<v>, MasterData1) ", agSum, u"<v>", Data, false, false},
      {u"avg(<a>, DetailData1, 3)", agAvg, u"<a>", Other, true, true},
      {u"Min(<a>)", agMin, u"<a>", Footer, false, false},          // no band: the default band
      {u"MAX(<a>, NoSuchBand, 2)", agMax, u"<a>", Footer, false, true},  // unknown band: the default
      {u"COUNT(DetailData1, 1)", agCount, u"", Other, true, false},
      {u"COUNT()", agCount, u"", Footer, false, false},
      // Commas inside nested calls and quotes do not separate arguments.
      {u"SUM(IIF(<a> > 0, <a>, 0), MasterData1)", agSum, u"IIF(<a> > 0, <a>, 0)", Data, false, false},
      {u"SUM(<a> + ',' + \"'\", MasterData1, 1, 9)", agSum, u"<a> + ',' + \"'\"", Data, true, false},
  };
  for (const Case& C : Cases) {
    TrepAggregateItem* It = List.AddItem(C.Call, "Memo1", Footer, Footer, false);
    EXPECT_EQ(It->FAggregateFunction, C.Function) << rt::Utf16ToUtf8(C.Call);
    EXPECT_EQ(It->FExpression, C.Expression) << rt::Utf16ToUtf8(C.Call);
    EXPECT_EQ(It->FBand, C.Band) << rt::Utf16ToUtf8(C.Call);
    EXPECT_EQ(It->FCountInvisibleBands, C.Invisible) << rt::Utf16ToUtf8(C.Call);
    EXPECT_EQ(It->FDontReset, C.DontReset) << rt::Utf16ToUtf8(C.Call);
    EXPECT_EQ(It->FParentBand, Footer);
    EXPECT_EQ(It->FMemoName, "Memo1");
  }
  EXPECT_THROW(List.AddItem(u"SUM(<a>, MasterData1, x)", "Memo1", Data, Footer, false), rt::EConvertError);
  EXPECT_THROW(List.AddItem(u"SUM(<a>, MasterData1, $2)", "Memo1", Data, Footer, false), rt::EConvertError);
}

TEST_F(AggregateListTest, TotalsOverRows) {
  using V = rt::Variant;
  struct Case {
    const char16_t* Call;
    std::vector<V> Rows;
    V Expected;
  };
  const Case Cases[] = {
      {u"SUM(<v>)", {V(5), V(3), V(7)}, V(15)},
      {u"MIN(<v>)", {V(5), V(3), V(7)}, V(3)},
      {u"MAX(<v>)", {V(5), V(3), V(7)}, V(7)},
      {u"AVG(<v>)", {V(5), V::Null(), V(7)}, V(6.0)},  // Null rows are not counted
      {u"AVG(<v>)", {}, V(0)},
      {u"SUM(<v>)", {}, V(0)},
      {u"SUM(<v>)", {V(false), V(true), V(true), V(false)}, V(2)},
      {u"SUM(<v>)", {V::Null(), V(2.5), V::Null()}, V(2.5)},
      {u"COUNT(MasterData1)", {V(1), V::Null(), V(3)}, V(3)},
      // Totals are numbers: texts that read as none are left out, never compared as texts.
      {u"MAX(<v>)", {V("b"), V("c"), V("a")}, V(0)},
      {u"MAX(<v>)", {V("9"), V("10"), V("a")}, V(10)},
  };
  for (const Case& C : Cases) {
    List.Clear();
    List.AddItem(C.Call, "Memo1", Data, Footer, false);
    for (const V& R : C.Rows) Feed(R);
    EXPECT_EQ(List.GetValue(Footer, C.Call, 0), C.Expected) << rt::Utf16ToUtf8(C.Call);
  }
}

TEST_F(AggregateListTest, InvisibleBandRowsCountOnlyWithFlag1) {
  List.AddItem(u"COUNT(MasterData1)", "Memo1", Data, Footer, false);
  List.AddItem(u"COUNT(MasterData1, 1)", "Memo2", Data, Footer, false);
  Feed(1);
  Data->SetVisible(false);
  Feed(1);
  Feed(1);
  EXPECT_EQ(List.GetValue(Footer, u"COUNT(MasterData1)", 0), rt::Variant(1));
  EXPECT_EQ(List.GetValue(Footer, u"count(masterdata1, 1)", 0), rt::Variant(3));
  EXPECT_EQ(List.GetValue(Footer, 0, "COUNT", u"", Data, 1), rt::Variant(3));
  EXPECT_EQ(List.GetValue(Footer, 0, "COUNT", u"", nullptr, 0), rt::Variant(1));
  EXPECT_TRUE(List.GetValue(Footer, 0, "COUNT", u"", Other, 0).IsNull());
  EXPECT_TRUE(List.GetValue(Data, u"COUNT(MasterData1)", 0).IsNull());
}

TEST_F(AggregateListTest, ResetsAndRunningTotals) {
  List.AddItem(u"SUM(<v>, MasterData1)", "Memo1", Data, Footer, false);
  List.AddItem(u"SUM(<v>, MasterData1, 2)", "Memo2", Data, Footer, false);
  List.AddItem(u"SUM(<v>, MasterData1)", "Memo3", Data, Other, false);
  Feed(4);
  Feed(6);
  List.Reset(Footer);  // end of the first group
  Feed(5);
  EXPECT_EQ(List.GetValue(Footer, u"SUM(<v>, MasterData1)", 0), rt::Variant(5));
  EXPECT_EQ(List.GetValue(Footer, u"SUM(<v>, MasterData1, 2)", 0), rt::Variant(15));
  EXPECT_EQ(List.GetValue(Other, u"SUM(<v>, MasterData1)", 0), rt::Variant(15));  // other parent band
  List.ClearValues();
  EXPECT_EQ(List.GetValue(Footer, u"SUM(<v>, MasterData1, 2)", 0), rt::Variant(0));
  EXPECT_TRUE(List.Items(1)->FDontReset);
  // A running total that has not counted a row yet starts from zero on reset too.
  Feed(1);
  List.Reset(Footer);
  EXPECT_EQ(List.GetValue(Footer, u"SUM(<v>, MasterData1, 2)", 0), rt::Variant(1));
}

TEST_F(AggregateListTest, UndoSaveAndRestore) {
  TrepAggregateItem* It = List.AddItem(u"SUM(<v>)", "Memo1", Data, Footer, false);
  Feed(2);
  Feed(3);
  List.DeleteValue(Data);
  EXPECT_EQ(It->Value(), rt::Variant(2));
  List.SaveValue(Data);
  Feed(10);
  EXPECT_EQ(It->Value(), rt::Variant(12));
  List.RestoreValue(Data);
  EXPECT_EQ(It->Value(), rt::Variant(2));
}

TEST_F(AggregateListTest, KeptRowsMergeOnEnd) {
  using V = rt::Variant;
  struct Case {
    const char16_t* Call;
    std::vector<V> Before, Kept;
    V During, After;
  };
  const Case Cases[] = {
      {u"SUM(<v>)", {V(1), V(2)}, {V(10), V(20)}, V(3), V(33)},
      {u"MIN(<v>)", {V(5)}, {V(2), V(9)}, V(5), V(2)},
      {u"MAX(<v>)", {}, {V(4), V(9)}, V(0), V(9)},
      {u"COUNT()", {V(1)}, {V(1), V(1)}, V(1), V(3)},
      {u"AVG(<v>)", {V(2)}, {V(4), V::Null()}, V(2.0), V(3.0)},
  };
  for (const Case& C : Cases) {
    List.Clear();
    TrepAggregateItem* It = List.AddItem(C.Call, "Memo1", Data, Footer, true);
    for (const V& R : C.Before) Feed(R);
    List.StartKeep();
    for (const V& R : C.Kept) Feed(R);
    List.StartKeep();  // already keeping: the kept rows stay
    EXPECT_EQ(It->Value(), C.During) << rt::Utf16ToUtf8(C.Call);
    List.EndKeep();
    List.EndKeep();  // not keeping: nothing
    EXPECT_EQ(It->Value(), C.After) << rt::Utf16ToUtf8(C.Call);

    // A total outside the page footer is not held back: a group footer inside a kept block
    // shows the block's rows.
    List.Clear();
    It = List.AddItem(C.Call, "Memo1", Data, Footer, false);
    for (const V& R : C.Before) Feed(R);
    List.StartKeep();
    for (const V& R : C.Kept) Feed(R);
    EXPECT_EQ(It->Value(), C.After) << rt::Utf16ToUtf8(C.Call);
    List.EndKeep();
    EXPECT_EQ(It->Value(), C.After) << rt::Utf16ToUtf8(C.Call);
  }
}

TEST_F(AggregateListTest, VerticalColumnsKeepOwnTotalsWithinBounds) {
  TrepAggregateItem* It = List.AddItem(u"SUM(<v>)", "Memo1", Data, Footer, false);
  Feed(1);  // main store before columns are in use
  Feed(2, 1);
  Feed(3, 2);
  Feed(4, 2);
  Feed(5, repAggregateMaxColumn);
  Feed(6, repAggregateMaxColumn + 1);  // beyond the table: nowhere
  Feed(7, 1 << 30);
  EXPECT_EQ(List.GetValue(Footer, u"SUM(<v>)", 1), rt::Variant(2));
  EXPECT_EQ(List.GetValue(Footer, u"SUM(<v>)", 2), rt::Variant(7));
  EXPECT_EQ(List.GetValue(Footer, u"SUM(<v>)", repAggregateMaxColumn), rt::Variant(5));
  EXPECT_EQ(List.GetValue(Footer, u"SUM(<v>)", repAggregateMaxColumn + 1), rt::Variant(0));
  EXPECT_EQ(List.GetValue(Footer, u"SUM(<v>)", 3), rt::Variant(0));
  EXPECT_TRUE(It->HasColumns());
  List.Reset(Footer);
  EXPECT_FALSE(It->HasColumns());
  EXPECT_EQ(List.GetValue(Footer, u"SUM(<v>)", 0), rt::Variant(0));
}

// A row whose value cannot be added to or compared with the others (a text that reads as no
// number, an array) is left out of the total, on the first row as on any other, and the
// report's errors name the expression once.
TEST_F(AggregateListTest, ValuesThatCannotBeTotalledAreLeftOutAndListedOnce) {
  using V = rt::Variant;
  const V Array = rt::VarArrayOf({V(1), V(2)});
  struct Case {
    const char16_t* Call;
    std::vector<V> Rows;
    V Expected;
  } Cases[] = {
      {u"SUM(<v>)", {V(5), V("abc"), V(7), V("x")}, V(12)},
      {u"AVG(<v>)", {V(4), V("abc"), V(8)}, V(6.0)},
      {u"MIN(<v>)", {V(5), Array, V(3), Array}, V(3)},
      {u"MAX(<v>)", {V(5), Array, V(7)}, V(7)},
      // First: before, the total took the text and joined or compared the next rows with it.
      {u"SUM(<v>)", {V("abc"), V(5), V("abc"), V(7)}, V(12)},
      {u"AVG(<v>)", {V("abc"), V(4), V(8)}, V(6.0)},
      {u"MIN(<v>)", {V("abc"), V(5), V(3)}, V(3)},
      {u"MAX(<v>)", {Array, V(5), V(7)}, V(7)},
      {u"SUM(<v>)", {V("abc"), V("abc")}, V(0)},
      // Only decimal numbers: before, "$10" and "0x1A" counted as hexadecimal (16, 26).
      {u"SUM(<v>)", {V("$10"), V("$5"), V(3)}, V(3)},
      {u"MAX(<v>)", {V("$10"), V(3), V("0x1A")}, V(3)},
      {u"SUM(<v>)", {V("1,000"), V("2,5"), V(1), V("  "), V("1e"), V("."), V("-"), V("1 2")}, V(1)},
      {u"AVG(<v>)", {V("0x1A"), V(2), V("+-1"), V("Infinity"), V("1e999"), V(4)}, V(3.0)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(C.Call));
    Report.Errors().Clear();
    List.Clear();
    List.AddItem(C.Call, "TotalMemo", Data, Footer, false);
    for (const V& R : C.Rows) Feed(R);
    EXPECT_EQ(List.GetValue(Footer, C.Call, 0), C.Expected);
    ASSERT_EQ(Report.Errors().Count(), 1) << Report.Errors().Text();
    EXPECT_EQ(Report.Errors().Strings(0), "TotalMemo: cannot total the value of <v>");
  }
}

// A text that reads as a number counts as that number: totals add and compare numbers, never
// join or compare texts. An empty text adds nothing, as Null does. Nothing is listed.
TEST_F(AggregateListTest, TextsThatReadAsNumbersCountAsThoseNumbers) {
  using V = rt::Variant;
  struct Case {
    const char16_t* Call;
    std::vector<V> Rows;
    V Expected;
  } Cases[] = {
      {u"SUM(<v>)", {V("5"), V("12"), V("7")}, V(24)},
      {u"AVG(<v>)", {V("5"), V("12"), V("7")}, V(8.0)},
      {u"MIN(<v>)", {V("5"), V("12"), V("7")}, V(5)},
      {u"MAX(<v>)", {V("5"), V("12"), V("7")}, V(12)},
      {u"COUNT()", {V("5"), V("12"), V("7")}, V(3)},
      // Mixed with numbers, fractions and signs; a text on the first row as on a later one.
      {u"SUM(<v>)", {V("2.5"), V(1), V("-0.5")}, V(3.0)},
      {u"MAX(<v>)", {V(9), V("10"), V(2.5)}, V(10)},
      {u"MIN(<v>)", {V(" 3"), V("-1e1"), V(4)}, V(-10.0)},
      {u"AVG(<v>)", {V(""), V("4"), V::Null(), V(8)}, V(6.0)},
      {u"SUM(<v>)", {V(""), V("")}, V(0)},
      // Every decimal form: blanks around, a sign, a fraction without digits on one side, an
      // exponent after the integer part or the fraction.
      {u"SUM(<v>)", {V(" 12 "), V("+3"), V("\t-2\r\n")}, V(13)},
      {u"SUM(<v>)", {V(".5"), V("3."), V("-.25")}, V(3.25)},
      {u"SUM(<v>)", {V("1e3"), V("5E-1"), V("+5e0"), V("1.5E+2")}, V(1155.5)},
      {u"MAX(<v>)", {V("9223372036854775807"), V(1)}, V(9223372036854775807LL)},
      {u"MIN(<v>)", {V("-99999999999999999999"), V(1)}, V(-1e20)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(C.Call));
    Report.Errors().Clear();
    List.Clear();
    List.AddItem(C.Call, "TotalMemo", Data, Footer, false);
    for (const V& R : C.Rows) Feed(R);
    const V Got = List.GetValue(Footer, C.Call, 0);
    EXPECT_EQ(Got, C.Expected);
    EXPECT_EQ(Got.VarType(), C.Expected.VarType());
    EXPECT_EQ(Report.Errors().Count(), 0) << Report.Errors().Text();
  }
}

// A total past the number range ends no report. A whole-number total past the Int64 range stays
// exact and shows as the text of its digits (before, it went on as a double, and before that
// the runtime's integer overflow left the preparation); a value that would take a floating total
// past the largest double is left out of it and the expression is listed once.
TEST_F(AggregateListTest, TotalsPastTheNumberRangeGoOnOrLeaveTheValueOut) {
  using V = rt::Variant;
  const long long Max = 9223372036854775807LL, Min = -Max - 1;
  const V Big("5000000000000000000");
  struct Case {
    const char16_t* Call;
    std::vector<V> Rows;
    V Expected;
    bool Listed;
  } Cases[] = {
      {u"SUM(<v>)", {Big, Big}, V("10000000000000000000"), false},
      {u"SUM(<v>)", {V(Max), V(1)}, V("9223372036854775808"), false},
      {u"SUM(<v>)", {V("9223372036854775807"), V("1")}, V("9223372036854775808"), false},
      {u"SUM(<v>)", {V(Min), V(-1)}, V("-9223372036854775809"), false},
      {u"SUM(<v>)", {Big, Big, V(Max), V(-4)}, V("19223372036854775803"), false},
      {u"AVG(<v>)", {Big, Big, V(Max)}, V(19223372036854775807.0 / 3), false},
      // Within the range a total stays whole.
      {u"SUM(<v>)", {V(Max), V(-1), V(1)}, V(Max), false},
      {u"SUM(<v>)", {V(1e308), V(1e308)}, V(1e308), true},
      {u"SUM(<v>)", {V("1e308"), V("1e308"), V("-1e308"), V(5)}, V(5.0), true},
      {u"SUM(<v>)", {V(-1e308), V(-1e308), V(1)}, V(-1e308 + 1), true},
      // The value left out is not counted.
      {u"AVG(<v>)", {V(1e308), V(1e308), V(1e308), V(0)}, V(5e307), true},
      {u"MAX(<v>)", {V(1e308), V(Max), Big}, V(1e308), false},
      {u"MIN(<v>)", {Big, V(-1e308), V(Min)}, V(-1e308), false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(C.Call) + " " + C.Expected.ToString());
    Report.Errors().Clear();
    List.Clear();
    TrepAggregateItem* It = List.AddItem(C.Call, "TotalMemo", Data, Footer, false);
    for (const V& R : C.Rows) ASSERT_NO_THROW(Feed(R));
    // A memo that prints the total alone shows its exact digits; expressions take the nearest
    // double, so that two totals add and compare as numbers.
    const V Shown = It->Value(true);
    EXPECT_EQ(Shown, C.Expected);
    EXPECT_EQ(Shown.VarType(), C.Expected.VarType());
    const V Got = List.GetValue(Footer, C.Call, 0);
    EXPECT_TRUE(Got.Identical(C.Expected.IsString() ? V(C.Expected.ToDouble()) : C.Expected)) << Got.ToString();
    EXPECT_EQ(Report.Errors().Text(), C.Listed ? "TotalMemo: cannot total the value of <v>\r\n" : "");
  }
}

// Whole rows total exactly however far the sum leaves the Int64 range and comes back (before, a
// double took over past the range and lost the rows that followed: SUM 0 where the sum is 10);
// MIN and MAX weigh a whole number against a double by their exact values, in either order
// (before, 9007199254740993 and 9007199254740992.0 were equal, the first row won). A floating
// row turns the sum floating from there on.
TEST_F(AggregateListTest, WholeTotalsStayExactPastTheInt64Range) {
  using V = rt::Variant;
  const long long Max = 9223372036854775807LL;
  const V Odd("9007199254740993"), Even(9007199254740992.0);
  struct Case {
    const char16_t* Call;
    std::vector<V> Rows;
    V Expected;
  } Cases[] = {
      {u"SUM(<v>)", {V(Max), V(10), V(-Max)}, V(10LL)},
      {u"AVG(<v>)", {V(Max), V(10), V(-Max)}, V(10.0 / 3)},
      {u"SUM(<v>)", {V(5), V(Max), V(-Max), V(-2)}, V(3LL)},
      {u"AVG(<v>)", {V(5), V(Max), V(-Max), V(-2)}, V(0.75)},
      {u"SUM(<v>)", {V("9223372036854775807"), V("9223372036854775807"), V("-9223372036854775807"), V(-7)},
       V(9223372036854775800LL)},
      {u"SUM(<v>)", {V(Max), V(Max), V(Max), V(Max), V(-Max), V(-Max), V(-Max), V(-Max), V(1)}, V(1LL)},
      // Small whole rows stay a 32-bit integer, as the runtime's sum gives them.
      {u"SUM(<v>)", {V(2), V(true), V(-1)}, V(2)},
      {u"MIN(<v>)", {Odd, Even}, Even},
      {u"MIN(<v>)", {Even, Odd}, Even},
      {u"MAX(<v>)", {Odd, Even}, V(9007199254740993LL)},
      {u"MAX(<v>)", {Even, Odd}, V(9007199254740993LL)},
      {u"MAX(<v>)", {V(Max), V(9223372036854775808.0)}, V(9223372036854775808.0)},
      {u"MIN(<v>)", {V(-Max - 1), V(-9223372036854775808.0), V(2.5)}, V(-Max - 1)},
      {u"MIN(<v>)", {V(3), V(2.5), V(3)}, V(2.5)},
      {u"MAX(<v>)", {V(-3), V(-2.5), V(-3)}, V(-2.5)},
      // A floating row: a double from there on, the whole rows before it included.
      {u"SUM(<v>)", {V(Max), V(Max), V(0.5)}, V(18446744073709551614.0 + 0.5)},
      {u"SUM(<v>)", {V(0.1), V(0.2)}, V(0.1 + 0.2)},
      {u"SUM(<v>)", {V(0.5), V(Max), V(Max)}, V(0.5 + 9223372036854775807.0 + 9223372036854775807.0)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(C.Call) + " " + C.Expected.ToString());
    Report.Errors().Clear();
    List.Clear();
    List.AddItem(C.Call, "TotalMemo", Data, Footer, false);
    for (const V& R : C.Rows) ASSERT_NO_THROW(Feed(R));
    const V Got = List.GetValue(Footer, C.Call, 0);
    EXPECT_TRUE(Got.Identical(C.Expected)) << Got.ToString();
    EXPECT_EQ(Report.Errors().Text(), "");
  }
}

// Kept rows of a page footer's total join it when the block ends, by the same rules: whole rows
// exactly past the Int64 range, past the largest double left out with their count.
TEST_F(AggregateListTest, KeptRowsPastTheNumberRangeJoinAsRowsDo) {
  using V = rt::Variant;
  const V Big("5000000000000000000");
  struct Case {
    const char16_t* Call;
    std::vector<V> Before, Kept;
    V After;
    bool Listed;
  } Cases[] = {
      {u"SUM(<v>)", {Big}, {Big}, V("10000000000000000000"), false},
      {u"SUM(<v>)", {V(9223372036854775807LL), V(10)}, {V(-9223372036854775807LL)}, V(10LL), false},
      {u"SUM(<v>)", {V(5)}, {V(9223372036854775807LL), V(-9223372036854775807LL), V(-2)}, V(3LL), false},
      {u"SUM(<v>)", {V(1e308)}, {V(1e308), V(-1)}, V(1e308), true},
      {u"AVG(<v>)", {V(1e308), V(2.0)}, {V(1e308)}, V((1e308 + 2.0) / 2), true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(C.Call) + " " + C.After.ToString());
    Report.Errors().Clear();
    List.Clear();
    TrepAggregateItem* It = List.AddItem(C.Call, "FooterMemo", Data, Footer, true);
    for (const V& R : C.Before) Feed(R);
    List.StartKeep();
    for (const V& R : C.Kept) Feed(R);
    Report.CurObject.clear();
    ASSERT_NO_THROW(List.EndKeep());
    EXPECT_EQ(It->Value(true), C.After);
    EXPECT_TRUE(It->Value().Identical(C.After.IsString() ? V(C.After.ToDouble()) : C.After)) << It->Value().ToString();
    EXPECT_EQ(Report.Errors().Text(), C.Listed ? "FooterMemo: cannot total the value of <v>\r\n" : "");
  }
}

TEST_F(AggregateListTest, RowNamesTheMemoForErrors) {
  List.AddItem(u"SUM(<v>)", "TotalMemo", Data, Footer, false);
  List.Evaluate = [](const std::u16string&) -> rt::Variant { throw rt::Exception("bad expression"); };
  EXPECT_THROW(Feed(1), rt::Exception);
  EXPECT_EQ(Report.CurObject, "TotalMemo");
}

} // namespace
