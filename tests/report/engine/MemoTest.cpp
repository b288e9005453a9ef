// The memo object: bracketed expressions with formats, highlights, repeated values and zeros,
// text the application fills literally, measuring and splitting, and its prepared-copy text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repClassRTTI.h"
#include "report/engine/repDrawText.h"
#include "report/engine/repPostProcessor.h"
#include "report/engine/repRes.h"
#include "report/engine/repXML.h"
#include "report/script/sc_iclassesrtti.h"
#include "report/script/sc_ipascal.h"
#include "report/script/sc_isysrtti.h"
#include "report/engine/repPreviewPages.h"
#include "tests/platform/rt/CentHalves.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/engine/A4Page.h"

namespace {

class Memos : public ::testing::Test {
protected:
  void SetUp() override {
    enginesetup::StartResources();
    enginesetup::AddScriptModules();
    R = std::make_unique<TrepReport>(nullptr);
    R->EngineOptions.SilentMode = simSilent;
    Page = new TrepReportPage(R.get());
    Page->SetName("Page1");
    Memo = new TrepMemoView(Page);
    Memo->SetName("Memo1");
    Memo->SetBounds(0, 0, 100, 20);
    TscScript* S = R->Script();
    S->AddMethod("procedure MakeFile(Name: String)",
                 TscCallMethodEvent([this](rt::TObject*, rt::TClass, const std::string&, rt::Variant&) {
                   ++FilesMade;
                   return rt::Variant();
                 }));
    S->AddVariable("Price", "Variant", 2.5);
    S->AddVariable("Qty", "Variant", 4);
    S->AddVariable("Word", "Variant", "xyz");
    S->AddVariable("Two", "Variant", 2);
    S->AddVariable("Zero", "Variant", 0);
  }
  // One print of the memo: what it shows.
  std::u16string Print(const std::u16string& Text) {
    Memo->SetText(Text);
    Memo->BeforePrint();
    Memo->GetData();
    const std::u16string Shown = Memo->Text();
    Memo->AfterPrint();
    return Shown;
  }
  std::unique_ptr<TrepReport> R;
  TrepReportPage* Page;
  TrepMemoView* Memo;
  int FilesMade = 0;
};

} // namespace

TEST_F(Memos, BracketedExpressionsWithNestingAndQuotes) {
  struct Case {
    const char16_t* Text;
    const char16_t* Shown;
  } Cases[] = {
      {u"Total: [Price * Qty]", u"Total: 10\r\n"},
      {u"[Two in [1, 2]]", u"True\r\n"},        // nested brackets belong to the outer expression
      {u"['x]y'] and [Two]", u"x]y and 2\r\n"},   // a bracket inside quotes does not close
      {u"a[Two", u"a2\r\n"},                      // unclosed: the rest up to the line end
      {u"no expressions", u"no expressions\r\n"},
      {u"[Missing] stays", u" stays\r\n"},  // an error prints nothing, never its source
      {u"[TOTALPAGES#] of [CopyName#]", u"[TotalPages#] of [CopyName#]\r\n"},
      {u"two\r\nlines [Two]", u"two\r\nlines 2\r\n"},
  };
  for (const Case& C : Cases) EXPECT_EQ(rt::Utf16ToUtf8(Print(C.Text)), rt::Utf16ToUtf8(C.Shown)) << rt::Utf16ToUtf8(C.Text);
  EXPECT_EQ(R->Errors().Text(), "Error in expression 'Missing': Undeclared identifier: 'Missing'\r\n");
  // The template text is back after each print.
  EXPECT_EQ(Memo->Text(), u"two\r\nlines [Two]\r\n");
}

TEST_F(Memos, DelimitersOtherThanBrackets) {
  Memo->ExpressionDelimiters = "{,}";
  EXPECT_EQ(Print(u"{1+1} [x]"), u"2 [x]\r\n");
  for (const char* Empty : {"", ",", "{,", ",}"}) {
    Memo->ExpressionDelimiters = Empty;
    EXPECT_EQ(Print(u"[1+1] {1+1}"), u"[1+1] {1+1}\r\n") << Empty;
  }
  Memo->ExpressionDelimiters = "<%,%>";
  EXPECT_EQ(Print(u"<%Two*3%>!"), u"6!\r\n");
}

TEST_F(Memos, FormatsBySuffixAndByPosition) {
  struct Case {
    const char16_t* Text;
    const char16_t* Shown;
  } Cases[] = {
      {u"[Price #n%2.2f]", u"2.50\r\n"},
      {u"[Price #n%2,2f]", u"2,50\r\n"},
      {u"[1234.5 #n#0.00]", u"1234.50\r\n"},
      {u"[Qty > 3 #bNo,Yes]", u"Yes\r\n"},
      {u"[Qty < 3 #bNo,Yes]", u"No\r\n"},
      {u"[36526 #dyyyy-mm-dd]", u"2000-01-01\r\n"},
      {u"[Price #n%s]", u"2.5\r\n"},           // a format that does not fit the value: plain
      {u"[Price #n%99999f]", u"2.5\r\n"},      // absurd widths are not formatted
      {u"[Price #n%f%f%n]", u"2.5\r\n"},
      {u"[Copy('a #n', 1, 2)]", u"a \r\n"},  // a ")" after " #": no suffix, one expression
  };
  for (const Case& C : Cases) EXPECT_EQ(rt::Utf16ToUtf8(Print(C.Text)), rt::Utf16ToUtf8(C.Shown)) << rt::Utf16ToUtf8(C.Text);

  // The N-th expression takes the N-th format; later ones the last.
  Memo->Formats().Clear();
  TrepFormat& F0 = *static_cast<TrepFormat*>(Memo->Formats().Add());
  F0.Kind = fkNumeric;
  F0.FormatStr = "%2.1f";
  TrepFormat& F1 = *static_cast<TrepFormat*>(Memo->Formats().Add());
  F1.Kind = fkNumeric;
  F1.FormatStr = "%2.3f";
  EXPECT_EQ(Print(u"[Price] [Price] [Price]"), u"2.5 2.500 2.500\r\n");
  // Swapped separators stay apart.
  F0.FormatStr = "#,##0.00";
  F0.DecimalSeparator = ",";
  F0.ThousandSeparator = ".";
  EXPECT_EQ(Memo->FormatData(1234567.891, &F0), u"1.234.567,89");
  F0.Kind = fkBoolean;
  F0.FormatStr = "No,Yes";
  EXPECT_EQ(Memo->FormatData(true, &F0), u"Yes");
  EXPECT_EQ(Memo->FormatData(5, &F0), u"No");
  EXPECT_EQ(Memo->FormatData(rt::Variant::Null(), &F0), u"");
}

// The display formats print the value the double holds, rounded once at the places: each cent
// half, and through the script's expressions an invoice line's 14.50 x 3 %
// (0.43499999999999999778), 1e15/3 (333333333333333.3125) and 2^59.
TEST_F(Memos, DisplayFormatsPrintTheDigitsTheValueHolds) {
  TrepFormat& Number = *static_cast<TrepFormat*>(Memo->Formats().Add());
  Number.Kind = fkNumeric;
  for (int Mills = centhalves::kFirst; Mills < centhalves::kEnd; Mills += centhalves::kStep) {
    const std::string Cents = centhalves::Cents(Mills);
    for (const char* FS : {"%2.2f", "%2.2n", "#,##0.00", "%2.2m"}) {
      Number.FormatStr = FS;
      EXPECT_EQ(rt::Utf16ToUtf8(Memo->FormatData(Mills / 1000.0, &Number)), (std::string_view(FS).back() == 'm' ? "$" : "") + Cents)
          << FS << " " << Mills;
    }
  }
  EXPECT_EQ(rt::Utf16ToUtf8(Print(u"[14.50 * 0.03 #n%2.2f] [1e15 / 3 #n%2.4f] [576460752303423488.0 #n#0] [0.995 #n0.00]")),
            "0.43 333333333333333.3125 576460752303423488 0.99\r\n");
}

TEST_F(Memos, HideZerosAndSuppressRepeated) {
  Memo->HideZeros = true;
  EXPECT_EQ(Print(u"[Zero]"), u"\r\n");
  EXPECT_EQ(Print(u"[0.00005]"), u"\r\n");
  EXPECT_EQ(Print(u"[0.001]"), u"0.001\r\n");
  EXPECT_EQ(Print(u"['0']"), u"0\r\n");
  Memo->HideZeros = false;

  Memo->SuppressRepeated = true;
  EXPECT_EQ(Print(u"[Two]"), u"2\r\n");
  EXPECT_EQ(Print(u"[Two]"), u"");
  EXPECT_EQ(Print(u"[Qty]"), u"4\r\n");
  Memo->ResetSuppress();
  EXPECT_EQ(Print(u""), u"");
}

TEST_F(Memos, TheFirstHighlightThatHoldsAndNoneAfterThePrint) {
  TrepHighlight& Never = *static_cast<TrepHighlight*>(Memo->Highlights().Add());
  Never.Condition = "  ";
  Never.Font().SetColor(0x008000);
  TrepHighlight& Red = *static_cast<TrepHighlight*>(Memo->Highlights().Add());
  Red.Condition = "Qty > 3";
  Red.Font().SetColor(0x0000FF);
  TrepHighlight& Later = *static_cast<TrepHighlight*>(Memo->Highlights().Add());
  Later.Condition = "True";
  Later.Font().SetColor(0xFF0000);
  Memo->SetText(u"x");
  Memo->BeforePrint();
  Memo->GetData();
  EXPECT_EQ(Memo->Font().Color(), 0x0000FF);
  Memo->AfterPrint();
  EXPECT_EQ(Memo->Font().Color(), gfx::clBlack);
  EXPECT_TRUE(Memo->ParentFont());
}

TEST_F(Memos, TextFromOutsideNeverRunsAsCode) {
  // The sizing report fills customer data literally.
  Memo->SetLiteralText(u"[MakeFile('x')]");
  Memo->BeforePrint();
  Memo->GetData();
  EXPECT_EQ(Memo->Text(), u"[MakeFile('x')]\r\n");
  Memo->AfterPrint();
  // A template text that tries to be more than one expression is an error and prints nothing.
  Memo->AllowExpressions = true;
  EXPECT_EQ(Print(u"[1 end; begin MakeFile('x') end.]"), u"\r\n");
  EXPECT_EQ(Print(u"[1; MakeFile('x')]"), u"\r\n");
  EXPECT_EQ(FilesMade, 0);
  EXPECT_EQ(R->Errors().Count(), 2);
}

TEST_F(Memos, ScriptsReadAndWriteTheText) {
  R->ScriptText().SetText("begin\n  Memo1.Text := 'Pump ' + IntToStr(Length(Memo1.Text));\nend.");
  Memo->SetText(u"abc");
  ASSERT_TRUE(R->PrepareScript()) << R->Errors().Text();
  R->Script()->Execute();
  EXPECT_EQ(Memo->Text(), u"Pump 5\r\n");
}

TEST_F(Memos, TextRectangleAndMeasures) {
  const gfx::TRect T = Memo->GetTextRect(0, 0, 1, 1);
  EXPECT_EQ(T, (gfx::TRect{2, 1, 99, 20}));
  Memo->Frame().Typ = {ftLeft, ftRight, ftTop, ftBottom};
  EXPECT_EQ(Memo->GetTextRect(0, 0, 1, 1), T);  // a thin frame does not move the text
  Memo->SetText(u"");
  const double Empty = Memo->CalcHeight();
  Memo->SetText(u"one\r\ntwo\r\nthree");
  EXPECT_GT(Memo->CalcHeight(), Empty);
  EXPECT_EQ(Memo->CalcHeight(), std::round(Memo->CalcHeight()));
  // Turned a quarter, the height is the text's width and the width its height.
  const double Wide = Memo->CalcWidth();
  Memo->SetRotation(90);
  EXPECT_EQ(Memo->CalcHeight(), Wide - 2 * Memo->GapX + 2 * Memo->GapY);
  EXPECT_NE(Memo->CalcWidth(), Wide);
  Memo->SetRotation(-450);
  EXPECT_EQ(Memo->Rotation(), -90);
  EXPECT_EQ(Memo->ReducedAngle(), 270);
}

TEST_F(Memos, ASplitMemoGivesBackItsTextOnce) {
  std::u16string Whole;
  for (int I = 1; I <= 12; ++I) Whole += u"line " + rt::Utf8ToUtf16(std::to_string(I)) + u"\r\n";
  Memo->SetText(Whole);
  Memo->SetHeight(60);
  Memo->InitPart();
  std::u16string Joined;
  int Parts = 0;
  while (!Memo->RestOfPart().empty() && Parts < 20) {
    Memo->DrawPart();
    Joined += Memo->Text();
    ++Parts;
  }
  EXPECT_GE(Parts, 2);
  EXPECT_EQ(rt::Utf16ToUtf8(Joined), rt::Utf16ToUtf8(Whole));
}

// A long paragraph split part after part is cut in one buffer: the rest is an offset into it,
// never a copy per part (which made a memo over many pages cost its length times the pages).
TEST_F(Memos, ALongParagraphIsSplitInOneBuffer) {
  struct Case {
    bool Tags;
    const char16_t* Word;
  };
  for (const Case& C : {Case{false, u"valve "}, Case{true, u"<b>valve</b> <i>trim "}}) {
    SCOPED_TRACE(C.Tags);
    std::u16string Whole;
    while (Whole.size() < 20000) Whole += C.Word;
    Whole += u"\r\n";
    Memo->AllowHTMLTags = C.Tags;
    Memo->SetText(Whole);
    Memo->SetHeight(200);
    Memo->InitPart();
    std::u16string Joined;
    const char16_t* Buffer = nullptr;
    std::size_t Size = 0, Last = 0;
    int Parts = 0, Moved = 0;
    while (!Memo->RestOfPart().empty() && Parts < 1000) {
      Memo->DrawPart();
      // Each part holds one piece of the paragraph as one line.
      Joined += Memo->Memo().Get(0);
      ++Parts;
      if (Memo->RestOfPart().empty()) break;
      EXPECT_GT(Memo->PartStart, Last);
      Last = Memo->PartStart;
      if (Memo->PartMemo.data() != Buffer || Memo->PartMemo.size() != Size) ++Moved;
      Buffer = Memo->PartMemo.data();
      Size = Memo->PartMemo.size();
    }
    EXPECT_GE(Parts, 20);
    EXPECT_TRUE(Memo->RestOfPart().empty());
    // The first part takes the text; a formatting prefix may need room once more.
    EXPECT_LE(Moved, 2);
    if (!C.Tags) {
      EXPECT_TRUE(Joined + u"\r\n" == Whole) << Joined.size() << " of " << Whole.size();
    }
  }
}

TEST_F(Memos, WrappedLinesCarryTheirParagraphMarks) {
  Memo->SetBounds(0, 0, 60, 20);
  Memo->SetText(u"one two three four five six\r\nseven");
  TrepWideStrings Para;
  const std::u16string Wrapped = Memo->WrapText(true, &Para);
  ASSERT_GE(Para.Count(), 3) << rt::Utf16ToUtf8(Wrapped);
  EXPECT_EQ(Para.GetText(), Wrapped);
  auto Flags = [&](int I) { return static_cast<int>(reinterpret_cast<std::intptr_t>(Para.GetObject(I))); };
  const int Last = Para.Count() - 1;
  EXPECT_EQ(Flags(0), rlfParaStart);
  EXPECT_EQ(Flags(Last - 1), rlfParaEnd);
  EXPECT_EQ(Flags(Last), rlfParaStart | rlfParaEnd);
  EXPECT_EQ(Para.Get(Last), u"seven");
}

TEST_F(Memos, PreparedCopyText) {
  TrepMemoView Other(nullptr);
  Memo->SetText(u"a\r\nb & c\r\nd");
  EXPECT_NE(Memo->Diff(&Other).find(u" u=\"a&#13;&#10;b &#38; c&#13;&#10;d\""), std::u16string::npos)
      << rt::Utf16ToUtf8(Memo->Diff(&Other));
  Memo->SetText(u"");
  EXPECT_NE(Memo->Diff(&Other).find(u" u=\"\""), std::u16string::npos);
  Memo->LastParaBreak = true;
  EXPECT_NE(Memo->Diff(&Other).find(u"LastParaBreak=\"1\""), std::u16string::npos);
  const std::u16string Next = Memo->Diff(&Other);
  EXPECT_NE(Next.find(u"FirstParaBreak=\"1\""), std::u16string::npos);
  EXPECT_EQ(Next.find(u"LastParaBreak"), std::u16string::npos);
}

TEST_F(Memos, FlowToTakesWhatDoesNotFit) {
  auto* Next = new TrepMemoView(Page);
  Next->SetName("Memo2");
  Memo->SetFlowTo(Next);
  Memo->SetHeight(30);
  std::u16string Whole;
  for (int I = 1; I <= 6; ++I) Whole += u"row [" + rt::Utf8ToUtf16(std::to_string(I)) + u"]\r\n";
  Memo->SetText(Whole);
  Memo->GetData();
  EXPECT_FALSE(Next->AllowExpressions);
  EXPECT_EQ(rt::Utf16ToUtf8(Memo->Text() + Next->Text()), "row 1\r\nrow 2\r\nrow 3\r\nrow 4\r\nrow 5\r\nrow 6\r\n");
  delete Next;
  EXPECT_EQ(Memo->FlowTo(), nullptr);
}

// A memo given a format its source lacks writes all four of its attributes; a plain format is
// written in one piece, which must be the four as they are written one by one.
TEST_F(Memos, AFormatTheSourceLacksIsWrittenWhole) {
  struct Case {
    TrepFormatKind Kind;
    const char* Decimal;
    const char* Thousand;
    const char* Format;
  } Cases[] = {{fkText, "", "", ""},
               {fkNumeric, "", "", ""},
               {fkText, ",", "", ""},
               {fkText, "", "<", ""},
               {fkText, "", "", "%2.2f"}};
  const TrepMemoView Source(nullptr);
  for (const Case& C : Cases) {
    TrepMemoView M(nullptr);
    M.SetText(u"shown");
    TrepFormat& F = M.DisplayFormat();
    F.Kind = C.Kind;
    F.DecimalSeparator = C.Decimal;
    F.ThousandSeparator = C.Thousand;
    F.FormatStr = C.Format;
    std::u16string Expected;
    AppendXMLAttrEscaped<"u">(Expected, std::u16string_view(u"shown"));
    AppendXMLAttr<"DisplayFormat.Kind">(Expected, std::to_string(C.Kind));
    AppendXMLAttrEscaped<"DisplayFormat.DecimalSeparator">(Expected, std::string_view(C.Decimal));
    AppendXMLAttrEscaped<"DisplayFormat.ThousandSeparator">(Expected, std::string_view(C.Thousand));
    AppendXMLAttrEscaped<"DisplayFormat.FormatStr">(Expected, std::string_view(C.Format));
    EXPECT_EQ(rt::Utf16ToUtf8(M.Diff(&Source)), rt::Utf16ToUtf8(Expected)) << C.Kind << C.Decimal << C.Format;
  }
}

// Freed memo blocks are kept for the next memos of the thread (rebuilding pages makes and frees
// thousands): a memo made in a kept block is a new memo, a larger memo class never gets a kept
// block, and a memo freed on another thread is kept or freed there.
TEST_F(Memos, AMemoMadeWhereAFreedOneWasIsNew) {
  struct TBigMemo : TrepMemoView {
    using TrepMemoView::TrepMemoView;
    char Extra[4096] = {};
  };
  const TrepMemoView New(nullptr), Other(nullptr);
  auto* Used = new TrepMemoView(nullptr);
  Used->SetText(u"used");
  Used->SetColor(static_cast<gfx::TColor>(0x0000FF));
  Used->Frame().Typ = TrepFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
  Used->Frame().SetWidth(3);
  Used->Frame().LeftLine().Color = static_cast<gfx::TColor>(0xFF0000);
  Used->DisplayFormat().FormatStr = "%2.2f";
  Used->Highlights().Add();
  Used->AllowExpressions = false;
  void* Place = Used;
  delete Used;
  auto* Again = new TrepMemoView(nullptr);
  EXPECT_EQ(static_cast<void*>(Again), Place) << "the freed block is made again";
  EXPECT_EQ(rt::Utf16ToUtf8(Again->Diff(&Other)), rt::Utf16ToUtf8(New.Diff(&Other)));
  EXPECT_EQ(Again->Text(), u"");
  EXPECT_EQ(Again->Formats().Count(), 0);
  EXPECT_EQ(Again->Highlights().Count(), 0);
  EXPECT_EQ(Again->Frame().LeftLine().Color, gfx::clBlack);
  EXPECT_EQ(Again->Frame().RightLine().Width, 1);
  EXPECT_TRUE(Again->AllowExpressions);

  // A kept block is too small for a larger class: writing all of it would overrun.
  delete Again;
  auto* Big = new TBigMemo(nullptr);
  std::memset(Big->Extra, 'x', sizeof Big->Extra);
  delete Big;
  auto* Small = new TrepMemoView(nullptr);
  EXPECT_EQ(static_cast<void*>(Small), Place);
  std::thread([Small] { delete Small; }).join();
  delete new TrepMemoView(nullptr);
}

// ---- The post-processing dictionary ----

TEST(PostProcessor, RepeatsShareASlotUntilReset) {
  TrepPostProcessor P;
  EXPECT_EQ(P.Add("Band1", "M", u"A", paDefault, nullptr, true, false), 0);
  EXPECT_EQ(P.Add("Band1", "M", u"A", paDefault, nullptr, true, false), 0);
  EXPECT_EQ(P.Add("Band1", "M", u"B", paDefault, nullptr, true, false), 1);
  P.ResetDuplicates("Band1");
  EXPECT_EQ(P.Add("Band1", "M", u"B", paDefault, nullptr, true, false), 2);
  EXPECT_EQ(P.Add("Band1", "m", u"B", paDefault, nullptr, false, true), 3);  // names ignore case
  EXPECT_EQ(P.GetMacroList("M")->Get(3), u"");
  P.LeaveGroup();
  EXPECT_EQ(P.GroupLevel(), 0);
  P.ProcessExpressions(nullptr, nullptr, paGroupFinished);
  EXPECT_EQ(P.GroupLevel(), 0);
}

TEST(PostProcessor, DelayedValuesAndTheStoredForm) {
  TrepPostProcessor P;
  P.Add("", "Total", u"41", paReportFinished, nullptr, false, false);
  EXPECT_EQ(P.Find("Total")->Item(0), u"");
  P.ProcessExpressions(nullptr, nullptr, paReportFinished);
  P.Add("", "Plain", u"x \"&\" y", paDefault, nullptr, false, false);
  TrepXMLItem Root;
  P.SaveToXML(&Root);
  TrepPostProcessor Q;
  Q.LoadFromXML(&Root);
  EXPECT_EQ(Root.Count(), 0);
  ASSERT_NE(Q.Find("Plain"), nullptr);
  EXPECT_EQ(Q.Find("Plain")->Item(0), u"x \"&\" y");
  EXPECT_EQ(Q.Find("Total")->Count(), 1);
}

TEST_F(Memos, DuplicatesAreMergedInPreparedPages) {
  TrepPostProcessor P;
  Memo->Duplicates = dmHide;
  Memo->SetText(u"Same");
  Memo->SaveContentToDictionary(R.get(), &P);
  EXPECT_EQ(Memo->Text(), u"0\r\n");
  auto* First = new TrepMemoView(Page);
  First->Duplicates = dmHide;
  First->SetText(u"0");
  auto* Second = new TrepMemoView(Page);
  Second->Duplicates = dmHide;
  Second->SetText(u"0");
  TrepMacrosItem* Item = P.Find("Memo1");
  ASSERT_NE(Item, nullptr);
  EXPECT_FALSE(First->LoadContentFromDictionary(R.get(), Item));
  EXPECT_EQ(First->Text(), u"Same\r\n");
  EXPECT_TRUE(Second->LoadContentFromDictionary(R.get(), Item));  // repeats: left out
}

// The memo's published properties whose storing has a rule of its own: each is written to a
// template and read back, or left out where its value is the default.
TEST_F(Memos, PublishedPropertiesGoToTheTemplateAndBack) {
  enginesetup::StartEngine();
  struct Case {
    const char* Attribute;  // in the saved template; nullptr: not written
    std::function<void(TrepMemoView&, TrepMemoView& Other)> Set;
    std::function<bool(TrepMemoView&)> Read;
  } Cases[] = {
      {nullptr, [](TrepMemoView&, TrepMemoView&) {}, [](TrepMemoView& M) { return M.Formats().Count() == 0 && M.Highlights().Count() == 0; }},
      {"DisplayFormat.FormatStr=\"%2.2f\"",
       [](TrepMemoView& M, TrepMemoView&) {
         M.DisplayFormat().Kind = fkNumeric;
         M.DisplayFormat().FormatStr = "%2.2f";
       },
       [](TrepMemoView& M) { return M.Formats().Count() == 1 && M.DisplayFormat().Kind == fkNumeric; }},
      // Two formats travel as nested items, not as the first one alone.
      {nullptr,
       [](TrepMemoView& M, TrepMemoView&) {
         M.Formats().Add();
         M.Formats().Add();
         static_cast<TrepFormat*>(M.Formats().Items(0))->FormatStr = "%d";
       },
       [](TrepMemoView& M) { return M.Formats().Count() == 2 && M.Formats().Items(0)->FormatStr == "%d"; }},
      {"Highlight.Condition=\"Value = 3\"", [](TrepMemoView& M, TrepMemoView&) { M.Highlight().Condition = "Value = 3"; },
       [](TrepMemoView& M) { return M.Highlights().Count() == 1 && M.Highlight().Condition == "Value = 3"; }},
      // A highlight without a condition is not written.
      {nullptr, [](TrepMemoView& M, TrepMemoView&) { M.Highlight().Condition = "  "; },
       [](TrepMemoView& M) { return M.Highlights().Count() == 0; }},
      {"FlowTo=\"Memo2\"", [](TrepMemoView& M, TrepMemoView& Other) { M.SetFlowTo(&Other); },
       [](TrepMemoView& M) { return M.FlowTo() != nullptr && M.FlowTo()->Name() == "Memo2"; }},
      {"Processing.ProcessAt=\"paReportFinished\"", [](TrepMemoView& M, TrepMemoView&) { M.Processing().ProcessAt = paReportFinished; },
       [](TrepMemoView& M) { return M.Processing().ProcessAt == paReportFinished; }},
      {"Underlines=\"True\"", [](TrepMemoView& M, TrepMemoView&) { M.SetUnderlines(true); },
       [](TrepMemoView& M) { return M.Underlines() && M.UnderlinesTextMode == ulmUnderlinesAll; }},
      // Underlines stays True and does not undo a mode of its own.
      {"UnderlinesTextMode=\"ulmUnderlinesText\"", [](TrepMemoView& M, TrepMemoView&) { M.UnderlinesTextMode = ulmUnderlinesText; },
       [](TrepMemoView& M) { return M.UnderlinesTextMode == ulmUnderlinesText; }},
      // BrushStyle and URL are never stored themselves: the fill and the hyperlink carry them.
      {nullptr,
       [](TrepMemoView& M, TrepMemoView&) {
         M.SetBrushStyle(gfx::bsClear);
         M.SetURL("http://example.com");
       },
       [](TrepMemoView& M) { return M.BrushStyle() == gfx::bsClear && M.Hyperlink().Value == "http://example.com"; }},
      {"Cursor=\"5\"", [](TrepMemoView& M, TrepMemoView&) { M.Cursor = 5; }, [](TrepMemoView& M) { return M.Cursor == 5; }},
  };
  const std::vector<std::string> Watched{"DisplayFormat", "Highlight", "FlowTo", "Processing", "Underlines",
                                         "BrushStyle", "URL", "Cursor", "Memo."};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Attribute ? C.Attribute : "(nothing)");
    TrepReport Source(nullptr);
    auto* P = new TrepReportPage(&Source);
    P->SetName("Page1");
    auto* M = new TrepMemoView(P);
    M->SetName("Memo1");
    M->SetText(u"Pump");
    auto* Other = new TrepMemoView(P);
    Other->SetName("Memo2");
    C.Set(*M, *Other);
    rt::TStringStream Out;
    Source.SaveToStream(Out);
    const std::string Xml = Out.DataString();
    const std::size_t At = Xml.find("Name=\"Memo1\"");
    ASSERT_NE(At, std::string::npos);
    const std::string Element = Xml.substr(At, Xml.find('>', At) - At);
    if (C.Attribute) {
      EXPECT_NE(Element.find(C.Attribute), std::string::npos) << Element;
    }
    for (const std::string& W : Watched)
      if (!C.Attribute || !std::string(C.Attribute).starts_with(W)) {
        // Only the case's own property may show (Underlines comes with its mode).
        if (C.Attribute && std::string(C.Attribute).starts_with("UnderlinesTextMode") && W == "Underlines") continue;
        if (C.Attribute && std::string(C.Attribute).starts_with("Underlines=") && W == "Underlines") continue;
        EXPECT_EQ(Element.find(" " + W), std::string::npos) << W << " in " << Element;
      }
    TrepReport Loaded(nullptr);
    rt::TStringStream In(Xml);
    Loaded.LoadFromStream(In);
    auto* Back = dynamic_cast<TrepMemoView*>(Loaded.FindObject("Memo1"));
    ASSERT_NE(Back, nullptr);
    EXPECT_TRUE(C.Read(*Back)) << Element;
    EXPECT_EQ(Back->Text(), u"Pump\r\n");
  }
}

// Formats and highlights beyond the first travel as nested items: each expression of a text
// keeps its own format, and the highlight that holds is the second one.
TEST(MemoCollections, TwoFormatsAndTwoHighlightsThroughSaveAndLoad) {
  enginesetup::StartEngine();
  enginesetup::AddScriptModules();
  TrepReport Source(nullptr);
  auto* P = a4page::New(Source, "Page1");
  TrepMemoView* M = a4page::Memo(P, "Memo1", 10, 10, 300, 20, u"[2.5] / [4 > 3]");
  TrepFormat& Number = *static_cast<TrepFormat*>(M->Formats().Add());
  Number.Kind = fkNumeric;
  Number.FormatStr = "%2.2f";
  Number.DecimalSeparator = ",";
  TrepFormat& YesNo = *static_cast<TrepFormat*>(M->Formats().Add());
  YesNo.Kind = fkBoolean;
  YesNo.FormatStr = "No,Yes";
  TrepHighlight& Never = *static_cast<TrepHighlight*>(M->Highlights().Add());
  Never.Condition = "1 = 2";
  Never.Font().SetColor(0x008000);
  TrepHighlight& Always = *static_cast<TrepHighlight*>(M->Highlights().Add());
  Always.Condition = "1 = 1";
  Always.Font().SetColor(0x0000FF);
  rt::TStringStream Out;
  Source.SaveToStream(Out);
  const std::string Xml = Out.DataString();
  EXPECT_NE(Xml.find("<Formats>"), std::string::npos) << Xml;
  EXPECT_NE(Xml.find("<Highlights>"), std::string::npos) << Xml;

  TrepReport Loaded(nullptr);
  Loaded.EngineOptions.SilentMode = simSilent;
  rt::TStringStream In(Xml);
  Loaded.LoadFromStream(In);
  EXPECT_EQ(Loaded.Errors().Count(), 0) << Loaded.Errors().Text();
  auto* Back = dynamic_cast<TrepMemoView*>(Loaded.FindObject("Memo1"));
  ASSERT_NE(Back, nullptr);
  ASSERT_EQ(Back->Formats().Count(), 2);
  ASSERT_EQ(Back->Highlights().Count(), 2);
  EXPECT_EQ(Back->Highlights().Items(1)->Condition, "1 = 1");
  // Saved again, the loaded memo says the same.
  rt::TStringStream Again;
  Loaded.SaveToStream(Again);
  const auto MemoElement = [](const std::string& X) {
    const std::size_t From = X.find("<TrepMemoView");
    return From == std::string::npos ? std::string() : X.substr(From, X.find("</TrepMemoView>") - From);
  };
  EXPECT_FALSE(MemoElement(Xml).empty());
  EXPECT_EQ(MemoElement(Again.DataString()), MemoElement(Xml));

  ASSERT_TRUE(Loaded.PrepareReport()) << Loaded.Errors().Text();
  auto& Pages = *static_cast<TrepPreviewPages*>(Loaded.PreviewPages());
  TrepMemoView* Shown = nullptr;
  for (TrepComponent* C : Pages.GetPage(0)->AllObjects())
    if (C->Name() == "Memo1") Shown = dynamic_cast<TrepMemoView*>(C);
  ASSERT_NE(Shown, nullptr);
  EXPECT_EQ(Shown->Text(), u"2,50 / Yes\r\n");
  EXPECT_EQ(Shown->Font().Color(), 0x0000FF);
}

// A template may carry the lines as Memo.Text too.
TEST_F(Memos, TheLinesReadFromMemoText) {
  enginesetup::StartEngine();
  TrepReport Loaded(nullptr);
  rt::TStringStream In(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport><TrepReportPage Name=\"Page1\">"
      "<TrepMemoView Name=\"Memo1\" Memo.Text=\"one&#13;&#10;two\" Underlines=\"True\"/></TrepReportPage></TrepReport>");
  Loaded.LoadFromStream(In);
  auto* M = dynamic_cast<TrepMemoView*>(Loaded.FindObject("Memo1"));
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->Memo().Count(), 2);
  EXPECT_EQ(M->UnderlinesTextMode, ulmUnderlinesAll);
}

// Scripts read and write the seven: the sub-objects are the memo's own, writing them assigns.
TEST_F(Memos, ScriptsReadAndWriteThePublishedObjects) {
  auto* Next = new TrepMemoView(Page);
  Next->SetName("Memo2");
  Next->Highlight().Condition = "Value = 1";
  Next->DisplayFormat().FormatStr = "%5.1f";
  struct Case {
    const char* Script;
    std::function<bool()> Holds;
  } Cases[] = {
      {"Memo1.Highlight.Condition := 'Value > 2'", [&] { return Memo->Highlight().Condition == "Value > 2"; }},
      {"Memo1.Highlight := Memo2.Highlight", [&] { return Memo->Highlight().Condition == "Value = 1"; }},
      {"Memo1.DisplayFormat.FormatStr := '%d'", [&] { return Memo->DisplayFormat().FormatStr == "%d"; }},
      {"Memo1.DisplayFormat := Memo2.DisplayFormat", [&] { return Memo->DisplayFormat().FormatStr == "%5.1f"; }},
      {"Memo1.FlowTo := Memo2", [&] { return Memo->FlowTo() == Next; }},
      {"Memo1.FlowTo := Memo2; Memo1.FlowTo := nil", [&] { return Memo->FlowTo() == nullptr; }},
      {"Memo1.Underlines := True", [&] { return Memo->UnderlinesTextMode == ulmUnderlinesAll; }},
      {"Memo1.UnderlinesTextMode := ulmUnderlinesText; Memo1.Underlines := True",
       [&] { return Memo->UnderlinesTextMode == ulmUnderlinesText; }},
      {"Memo1.Underlines := True; Memo1.Underlines := False", [&] { return Memo->UnderlinesTextMode == ulmNone; }},
      // bsClear
      {"Memo1.BrushStyle := 1", [&] { return Memo->BrushStyle() == gfx::bsClear; }},
      // Reading: each value comes back into the text.
      {"if Memo1.Underlines then Memo1.Text := Memo2.Highlight.Condition + Memo2.DisplayFormat.FormatStr + "
       "Memo1.FlowTo.Name",
       [&] { return Memo->Text() == u"Value = 1%5.1fMemo2\r\n"; }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Script);
    Memo->SetFlowTo(nullptr);
    Memo->Highlights().Clear();
    Memo->Formats().Clear();
    Memo->UnderlinesTextMode = ulmNone;
    Memo->SetBrushStyle(gfx::bsSolid);
    Next->SetText(u"from two");
    if (std::string(C.Script).find("Memo1.FlowTo.Name") != std::string::npos) {
      Memo->SetUnderlines(true);
      Memo->SetFlowTo(Next);
    }
    R->ScriptText().SetText(std::string("begin\n  ") + C.Script + ";\nend.");
    ASSERT_TRUE(R->PrepareScript()) << R->Errors().Text();
    R->Script()->Execute();
    EXPECT_TRUE(C.Holds());
  }
}
