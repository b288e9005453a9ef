#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Picture.h"
#include "platform/gfx/RasterCanvas.h"
#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repDrawText.h"
#include "report/engine/repVectorCanvas.h"

namespace {

std::vector<std::string> Lines(const TrepDrawText& D) {
  std::vector<std::string> R;
  for (int I = 0; I < D.LineCount(); ++I) R.push_back(rt::Utf16ToUtf8(D.Lines(I)));
  return R;
}

// Liberation Mono (for Courier New) at 10 points: every character is 50 reference units
// (600 dpi) wide, 8 screen pixels, so a width of 8 * n pixels holds exactly n characters.
class DrawTextTest : public ::testing::Test {
protected:
  void Setup(const char* FontName, int Size, int Width, int Height = 1000, bool Tags = false, bool WordBreak = false,
             int Rotation = 0) {
    gfx::TFont F;
    F.SetName(FontName);
    F.SetSize(Size);
    D.SetFont(F);
    D.SetOptions(true, Tags, false, WordBreak, false, true, Rotation);
    D.SetGaps(0, 0, 0);
    const gfx::TRect R{0, 0, Width, Height};
    D.SetDimensions(1, 1, 1, R, R);
  }
  TrepDrawText D;
};

} // namespace

TEST_F(DrawTextTest, WrapsCountableMonospacedText) {
  struct Case {
    std::u16string Text;
    int Chars;  // width in characters
    bool WordBreak;
    std::vector<std::string> Lines;
  } Cases[] = {
      {u"aaa bbb ccc ddd", 10, false, {"aaa bbb", "ccc ddd"}},
      {u"aaaaaaa bbb", 10, false, {"aaaaaaa", "bbb"}},
      {u"exactly10c", 10, false, {"exactly10c"}},
      {u"abcdefghijklmnop", 10, false, {"abcdefghij", "klmnop"}},
      {u"ab", 0, false, {"a", "b"}},
      {u"\r\n", 10, false, {" "}},
      {u"a\r\n\r\nb", 10, false, {"a", " ", "b"}},
      // Russian words break at a syllable with a hyphen; English words are cut.
      {u"а молоко", 5, true, {"а мо-", "локо"}},
      {u"молоко", 5, true, {"моло-", "ко"}},
      {u"a abcdefgh", 5, true, {"a", "abcde", "fgh"}},
      {u"a abcdefgh", 5, false, {"a", "abcde", "fgh"}},
      // Characters outside the basic plane stay whole.
      {u"\U0001D400\U0001D400", 0, false, {"\U0001D400", "\U0001D400"}},
  };
  for (const Case& C : Cases) {
    Setup("Courier New", 10, 8 * C.Chars, 1000, false, C.WordBreak);
    D.SetText(C.Text);
    EXPECT_EQ(Lines(D), C.Lines) << rt::Utf16ToUtf8(C.Text);
  }
  // With character spacing a pair is still measured as one character: a private-use one that
  // no face has, so that it takes Courier's own missing glyph, one cell wide.
  Setup("Courier New", 10, 8 * 3);
  D.SetGaps(0, 2, 0);
  D.SetText(u"a\U000F0041bc");
  EXPECT_EQ(Lines(D), (std::vector<std::string>{"a\U000F0041", "bc"}));
}

TEST_F(DrawTextTest, ParagraphFlagsIndentAndNoWrapRuns) {
  Setup("Courier New", 10, 80);
  D.SetGaps(16, 0, 0);  // the first line of a paragraph holds 8 characters
  D.SetText(u"aaaa bbbb cccc\r\nx");
  EXPECT_EQ(Lines(D), (std::vector<std::string>{"aaaa", "bbbb cccc", "x"}));
  EXPECT_EQ(D.LineFlags(0), rlfParaStart);
  EXPECT_EQ(D.LineFlags(1), rlfParaEnd);
  EXPECT_EQ(D.LineFlags(2), rlfParaStart | rlfParaEnd);
  // A part that continues a paragraph has no indent.
  D.SetText(u"aaaa bbbb cccc", true);
  EXPECT_EQ(Lines(D), (std::vector<std::string>{"aaaa bbbb", "cccc"}));
  D.SetParaBreaks(true, true);
  EXPECT_EQ(D.LineFlags(0), 0);
  EXPECT_EQ(D.LineFlags(1), 0);

  Setup("Courier New", 10, 80, 1000, true);
  D.SetText(u"aaaa <nowrap>bbb ccc</nowrap>");
  EXPECT_EQ(Lines(D), (std::vector<std::string>{"aaaa", "bbb ccc"}));
  Setup("Courier New", 10, 80, 1000, false);
  D.SetText(u"aaaa bbb ccc");
  EXPECT_EQ(Lines(D), (std::vector<std::string>{"aaaa bbb", "ccc"}));
}

TEST_F(DrawTextTest, LongParagraphsKeepOneRecordPerCharacter) {
  // However many lines a paragraph breaks into, every character's record is held once, in a
  // store of the text's size (tags included); a line ending in an added hyphen adds one record.
  struct Case {
    const char* Name;
    std::u16string Unit;
    bool Tags, WordBreak;
  } Cases[] = {
      {"words", u"valve trim ", false, false},
      {"tagged words", u"<b>valve</b> <nowrap>trim at</nowrap> ", true, false},
      {"one word", u"abcdefgh", false, false},
      {"one Russian word", u"молоко", false, true},
  };
  for (const int Length : {3000, 30000}) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + " " + std::to_string(Length));
      Setup("Courier New", 10, 8 * 10, 1000000, C.Tags, C.WordBreak);  // 10 characters a line
      std::u16string Text;
      while (Text.size() < static_cast<std::size_t>(Length)) Text += C.Unit;
      D.SetText(Text);
      const std::size_t Chars = D.DeleteTags(Text).size();
      const TrepHTMLTagsList& T = D.HTMLTags();
      ASSERT_EQ(T.Count(), D.LineCount());
      EXPECT_GE(static_cast<std::size_t>(D.LineCount()), Chars / 11);  // a break may drop a blank
      std::size_t Own = 0;
      for (int I = 0; I < T.Count(); ++I) {
        Own += static_cast<std::size_t>(T.Items(I).OwnCount());
        const bool Hyphen = C.WordBreak && I + 1 < D.LineCount();
        EXPECT_EQ(T.Items(I).Count(), T.Items(I).OwnCount() + (Hyphen ? 1 : 0)) << I;
        if (Hyphen) {
          EXPECT_EQ(D.Lines(I).back(), u'-') << I;
        }
      }
      EXPECT_EQ(Own, Chars);
      EXPECT_LE(T.RecordCapacity(), 2 * Text.size() + 64);
    }
  }
  // A text longer than the buffers kept for reuse does not leave them behind.
  Setup("Courier New", 10, 80);
  D.SetText(std::u16string(MaxKeptLayoutEntries + 1000, u'x'));
  EXPECT_GT(D.HTMLTags().RecordCapacity(), MaxKeptLayoutEntries);
  D.SetText(u"short");
  EXPECT_LE(D.HTMLTags().RecordCapacity(), MaxKeptLayoutEntries);
}

TEST(Hyphenation, RussianSyllables) {
  struct Case {
    std::u16string Word;
    std::vector<int> Positions;
  } Cases[] = {
      {u"МОЛОКО", {2, 4}},
      {u"молоко", {2, 4}},
      {u"РУССКИЙ", {3, 4}},
      {u"ДОМ", {}},
      {u"HELLO", {}},
      {u"", {}},
  };
  for (const Case& C : Cases) EXPECT_EQ(TrepDrawText::HyphenatePositions(C.Word), C.Positions) << rt::Utf16ToUtf8(C.Word);
}

TEST_F(DrawTextTest, HeightsOfKnownFonts) {
  // Arial (Liberation Sans): em of round(size * 600 / 72) reference pixels; its cell (Windows
  // ascent + descent) is taller, and above 12 points the difference is added once.
  struct Case {
    int Size;
    int Lines;
    double LineSpacing;
    bool OldLineHeight;
    double Height;
  } Cases[] = {
      {10, 3, 0, true, 3 * 83 / 6.25},
      {12, 2, 0, true, 2 * 100 / 6.25},               // cell 112, not added at 12 points
      {14, 2, 0, true, 2 * 117 / 6.25 + 14 / 6.25},   // cell 131 at 117 px
      {10, 3, -2, true, 3 * (83 / 6.25 - 2) + 2},     // two negative gaps between three lines
      {10, 3, 1.5, true, 3 * (83 / 6.25 + 1.5)},
      {12, 2, 0, false, 2 * 112 / 6.25},
  };
  for (const Case& C : Cases) {
    Setup("Arial", C.Size, 1000);
    D.UseOldLineHeight = C.OldLineHeight;
    D.SetGaps(0, 0, C.LineSpacing);
    std::u16string T = u"x";
    for (int I = 1; I < C.Lines; ++I) T += u"\r\nx";
    D.SetText(T);
    ASSERT_EQ(D.LineCount(), C.Lines);
    EXPECT_NEAR(D.CalcHeight(), C.Height, 1e-9) << C.Size << " " << C.LineSpacing;
  }
  D.UseOldLineHeight = true;
  D.SetText(TrepWideStrings());
  EXPECT_EQ(D.CalcHeight(), 0);
  EXPECT_EQ(D.CalcWidth(), 0);
}

TEST_F(DrawTextTest, WidthsAndUnusedSpace) {
  Setup("Courier New", 10, 1000, 99);
  D.SetText(u"abc\r\nabcde");
  EXPECT_DOUBLE_EQ(D.CalcWidth(), 40);
  D.SetGaps(0, 1, 0);  // one pixel after every character: 6.25 reference units, rounded per line
  D.SetText(u"abc\r\nabcde");
  EXPECT_DOUBLE_EQ(D.CalcWidth(), (250 + 31) / 6.25);
  D.SetGaps(10, 0, 0);
  D.SetText(u"abc\r\nabcde");
  EXPECT_DOUBLE_EQ(D.CalcWidth(), (250 + 63) / 6.25);
  // Bold and sub-script runs measure in their own style and size.
  Setup("Arial", 10, 1000, 99, true);
  D.SetText(u"ttt");
  const double Plain = D.CalcWidth();
  D.SetText(u"<b>ttt</b>");
  EXPECT_GT(D.CalcWidth(), Plain);
  D.SetText(u"<sub>ttt</sub>");
  EXPECT_LT(D.CalcWidth(), Plain);
  // Area 100 pixels high, lines of 13.28: seven fit, 7.04 pixels are left.
  EXPECT_NEAR(D.UnusedSpace(), 100 - 7 * 13.28, 1e-9);
  D.SetDimensions(1, 1, 1, {0, 0, 100, 5}, {0, 0, 100, 5});
  EXPECT_EQ(D.UnusedSpace(), 0);
  D.SetDimensions(1, 1, 1, {0, 0, 100, 13 * 8 - 1}, {0, 0, 100, 13 * 8 - 1});
  D.SetGaps(0, 0, 13.28 - 83 / 6.25 + 13 - 13.28);  // lines of exactly 13 pixels: 8 fit, nothing left
  EXPECT_NEAR(D.UnusedSpace(), 0.0001, 1e-12);
}

TEST_F(DrawTextTest, WidthsAreTheFaceAdvancesOfEachCharactersStyle) {
  // The reference width of a line is the sum of the font layer's advances, each character in
  // its own style, the second half of a surrogate pair adding nothing (83-pixel em at 10 points).
  const gfx::TFontFace* Regular = gfx::FindFace("Arial", false, false);
  const gfx::TFontFace* Bold = gfx::FindFace("Arial", true, false);
  auto Advance = [](const gfx::TFontFace* Face, std::u16string_view Text) {
    std::vector<int> A(Text.size());
    gfx::TSizedFont::Get(Face, 83)->Advances(Text, A.data());
    long long W = 0;
    for (int X : A) W += X;
    return W;
  };
  struct Case {
    std::u16string Text;
    bool Tags;
    long long Units;  // the expected width in reference units
  } Cases[] = {
      {u"Invoice 10,250.75 EUR", false, Advance(Regular, u"Invoice 10,250.75 EUR")},
      {u"a𝐀b Жé中", false, Advance(Regular, u"a𝐀b Жé中")},
      {u"<b>bold</b> text", false, Advance(Regular, u"<b>bold</b> text")},
      {u"<b>bold</b> text", true, Advance(Bold, u"bold") + Advance(Regular, u" text")},
      {u"<b></b>plain <i></i>text", true, Advance(Regular, u"plain text")},
      {u"𝐀<b>𝐀</b>x", true, Advance(Regular, u"𝐀") + Advance(Bold, u"𝐀") +
                                                    Advance(Regular, u"x")},
  };
  // Laid out one after the other on one instance, as the shared one is used.
  for (const Case& C : Cases) {
    Setup("Arial", 10, 100000, 1000, C.Tags);
    D.SetText(C.Text);
    ASSERT_EQ(D.LineCount(), 1) << rt::Utf16ToUtf8(C.Text);
    EXPECT_DOUBLE_EQ(D.CalcWidth() * 6.25, static_cast<double>(C.Units)) << rt::Utf16ToUtf8(C.Text) << C.Tags;
  }
}

TEST_F(DrawTextTest, OneInstanceLaysOutEachTextAsAFreshOneWould) {
  // The instance keeps buffers from text to text: a short text after a long one, one line
  // after many, tags after none must come out as on an instance of their own.
  struct Case {
    std::u16string Text;
    bool Tags;
    int Width;
    double Spacing;
  } Cases[] = {
      {u"a long first line that wraps over several lines of the memo", false, 80, 0},
      {u"short", false, 80, 0},
      {u"one\r\ntwo\r\n\r\nfour", false, 80, 0},
      {u"x<b>bold and more bold</b> y<sub>2</sub>", true, 60, 0},
      {u"plain again", true, 80, 1},
      {u"", false, 80, 0},
      {u"𝐀 pair 𝐀𝐀", false, 30, 2},
      {u"Amount 1,234.50", false, 80, 0},
  };
  auto Describe = [](TrepDrawText& T) {
    std::string R;
    for (int I = 0; I < T.LineCount(); ++I) R += rt::Utf16ToUtf8(T.Lines(I)) + "|" + std::to_string(T.LineFlags(I)) + "\n";
    TrepHTMLTagsList& Tags = T.HTMLTags();
    for (int G = 0; G < Tags.Count(); ++G) {
      R += "[";
      for (int K = 0; K < Tags.Items(G).Count(); ++K) {
        const TrepHTMLTag& Tag = Tags.Items(G).Items(K);
        R += std::to_string(Tag.Position) + ":" + std::to_string(Tag.Style) + (Tag.Small ? "s" : "") +
             (Tag.Default ? "d" : "") + " ";
      }
      R += "]";
    }
    R += " " + std::to_string(T.CalcWidth());
    bool ParaBreak = false;
    R += " " + rt::Utf16ToUtf8(T.GetOutBoundsText(ParaBreak)) + " " + rt::Utf16ToUtf8(T.GetInBoundsText());
    return R;
  };
  for (const Case& C : Cases) {
    Setup("Arial", 10, C.Width, 40, C.Tags);
    D.SetGaps(0, C.Spacing, 0);
    D.SetText(C.Text);
    TrepDrawText Fresh;
    gfx::TFont F;
    F.SetName("Arial");
    F.SetSize(10);
    Fresh.SetFont(F);
    Fresh.SetOptions(true, C.Tags, false, false, false, true, 0);
    Fresh.SetGaps(0, C.Spacing, 0);
    Fresh.SetDimensions(1, 1, 1, {0, 0, C.Width, 40}, {0, 0, C.Width, 40});
    Fresh.SetText(C.Text);
    EXPECT_EQ(Describe(D), Describe(Fresh)) << rt::Utf16ToUtf8(C.Text);
  }
}

TEST_F(DrawTextTest, SplitPartsGiveBackTheTextOnceAndInOrder) {
  const std::u16string Source =
      u"first paragraph with <b>bold words that run</b> on and on\r\n"
      u"\r\n"
      u"second <font color=red>red text <i>and italic</i></font> here, longer than one line of the memo\r\n"
      u"x<sub>2</sub> end";
  for (bool Tags : {false, true}) {
    std::u16string Rest = Source + u"\r\n";
    std::u16string Joined, Prefix;
    int Parts = 0;
    while (!Rest.empty() && Parts < 100) {
      Setup("Courier New", 10, 8 * 17, 3 * 14 - 1, Tags);  // 17 characters, 3 lines of 13.28
      D.SetText(Rest, Parts > 0);
      bool ParaBreak = false;
      const std::u16string Out = D.GetOutBoundsText(ParaBreak);
      std::u16string In = D.GetInBoundsText();
      ASSERT_EQ(In.compare(0, Prefix.size(), Prefix), 0);
      Joined += In.substr(Prefix.size());
      Prefix.clear();
      if (!Out.empty() && Tags) Prefix = Out.substr(0, Out.find(u'>') + 1);
      if (Tags)
        while (Out.size() > Prefix.size() && Out[Prefix.size()] == u'<' &&
               Out.compare(Prefix.size(), 3, u"<b>") * Out.compare(Prefix.size(), 3, u"<i>") *
                       Out.compare(Prefix.size(), 5, u"<sub>") == 0)
          Prefix = Out.substr(0, Out.find(u'>', Prefix.size()) + 1);
      Rest = Out;
      ++Parts;
    }
    EXPECT_EQ(rt::Utf16ToUtf8(Joined), rt::Utf16ToUtf8(Source + u"\r\n")) << Tags;
    EXPECT_GT(Parts, 3);
  }
}

TEST_F(DrawTextTest, TextSetToBeSplitWrapsOnlyWhatThePartNeeds) {
  // A text set to be split is wrapped to the lines that fit and one more, whatever its length,
  // and is cut exactly where the whole text's layout would cut it.
  std::u16string Long;
  for (int I = 0; I < 400; ++I)
    Long += u"paragraph " + rt::Utf8ToUtf16(std::to_string(I)) + u" with <b>bold words</b> that run over lines\r\n";
  // Paragraphs longer than the window a split starts with.
  std::u16string Words, Tagged, Word;
  for (int I = 0; Words.size() < 20000; ++I) Words += u"valve trim flow " + rt::Utf8ToUtf16(std::to_string(I)) + u" ";
  for (int I = 0; Tagged.size() < 20000; ++I)
    Tagged += u"<b>valve</b> <font color=\"#FF0000\">trim</font> <nowrap>at the</nowrap> " +
              rt::Utf8ToUtf16(std::to_string(I)) + u" ";
  while (Word.size() < 10000) Word += u"молоко";
  struct Case {
    const char* Name;
    std::u16string Text;
    int Height;
    bool Tags, WordBreak, AtLeastOne, FirstParaBreak;
  } Cases[] = {
      {"paragraphs", Long, 3 * 14 - 1, false, false, false, false},
      {"tagged paragraphs", Long, 5 * 14 - 1, true, false, false, true},
      {"long paragraph", Words, 2 * 14 - 1, false, false, false, false},
      {"long paragraph cut beyond the first window", Words, 400 * 14, false, true, false, true},
      {"long tagged paragraph", Tagged, 3 * 14 - 1, true, false, false, false},
      {"long tagged paragraph cut beyond the first window", Tagged, 500 * 14, true, false, false, false},
      {"long hyphenated word", Word, 3 * 14 - 1, false, true, false, false},
      {"nothing fits", Long, 5, false, false, false, false},
      {"nothing fits on an empty page", Long, 5, true, false, true, false},
      {"everything fits", u"aaaa bbbb\r\ncccc", 1000, false, false, false, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Setup("Courier New", 10, 8 * 17, C.Height, C.Tags, C.WordBreak);
    D.SetText(C.Text, C.FirstParaBreak);
    bool WholeBreak = false;
    const std::u16string WholeOut = D.GetOutBoundsText(WholeBreak, C.AtLeastOne);
    const std::u16string WholeIn = D.GetInBoundsText();
    const std::vector<std::string> WholeLines = Lines(D);

    D.SetText(C.Text, C.FirstParaBreak, true);
    EXPECT_LE(D.LineCount(), std::max(1, C.Height / 13) + 1);
    EXPECT_LE(D.HTMLTags().Count(), D.LineCount());
    bool Break = !WholeBreak;
    EXPECT_EQ(D.GetOutBoundsText(Break, C.AtLeastOne), WholeOut);
    EXPECT_EQ(Break, WholeBreak);
    EXPECT_EQ(D.GetInBoundsText(), WholeIn);
    EXPECT_EQ(Lines(D), WholeLines);
  }
}

TEST_F(DrawTextTest, ContinuationStartsInTheFormattingOfTheCut) {
  Setup("Courier New", 10, 64, 13, true);  // one line of 8 characters fits
  D.SetText(u"<b>aaaa bbbb</b> c");
  bool ParaBreak = false;
  EXPECT_EQ(rt::Utf16ToUtf8(D.GetOutBoundsText(ParaBreak)), "<font color=\"#000000\"><b>bbbb</b> c\r\n");
  EXPECT_TRUE(ParaBreak);
  EXPECT_EQ(rt::Utf16ToUtf8(D.GetInBoundsText()), "<b>aaaa ");
  EXPECT_EQ(D.LineCount(), 1);

  Setup("Courier New", 10, 32, 13, true);
  D.SetText(u"<font color=\"#FF8000\"><i>aaaa<sup>bbbb</sup></i></font>\r\nnext");
  EXPECT_EQ(rt::Utf16ToUtf8(D.GetOutBoundsText(ParaBreak)), "<font color=\"#FF8000\"><sup><i>bbbb</sup></i></font>\r\nnext\r\n");

  // A cut at a paragraph end: no paragraph break.
  Setup("Courier New", 10, 80, 13);
  D.SetText(u"aaaa\r\nbbbb");
  EXPECT_EQ(rt::Utf16ToUtf8(D.GetOutBoundsText(ParaBreak)), "bbbb\r\n");
  EXPECT_FALSE(ParaBreak);
  // Everything fits: nothing comes back and the text stays whole.
  Setup("Courier New", 10, 80, 1000);
  D.SetText(u"aaaa\r\nbbbb");
  EXPECT_EQ(D.GetOutBoundsText(ParaBreak), u"");
  EXPECT_EQ(D.GetInBoundsText(), u"aaaa\r\nbbbb\r\n");
  // A hyphenated cut keeps its hyphen on the part that fits.
  Setup("Courier New", 10, 40, 13, false, true);
  D.SetText(u"молоко");
  EXPECT_EQ(rt::Utf16ToUtf8(D.GetOutBoundsText(ParaBreak)), "ко\r\n");
  EXPECT_EQ(rt::Utf16ToUtf8(D.GetInBoundsText()), "моло-");
}

TEST_F(DrawTextTest, SplitsAlwaysProgress) {
  // Not one line fits: the whole text moves on, unless the memo stands on an empty page.
  Setup("Courier New", 10, 80, 5);
  D.SetText(u"aaaa bbbb cccc");
  bool ParaBreak = true;
  EXPECT_EQ(rt::Utf16ToUtf8(D.GetOutBoundsText(ParaBreak)), "aaaa bbbb cccc\r\n");
  EXPECT_FALSE(ParaBreak);
  EXPECT_EQ(D.GetInBoundsText(), u"");
  D.SetText(u"aaaa bbbb cccc");
  EXPECT_EQ(rt::Utf16ToUtf8(D.GetOutBoundsText(ParaBreak, true)), "cccc\r\n");
  EXPECT_EQ(D.LineCount(), 1);
  // A line height of zero or less counts as one pixel: no division by it, no endless split.
  Setup("Courier New", 10, 40, 2);
  D.SetGaps(0, 0, -50);
  D.SetText(u"aaaa bbbb cccc dddd");
  EXPECT_DOUBLE_EQ(D.UnusedSpace(), 0.0001);
  EXPECT_EQ(rt::Utf16ToUtf8(D.GetOutBoundsText(ParaBreak)), "dddd\r\n");
}

TEST_F(DrawTextTest, DrawsAlignedAndJustifiedLines) {
  gfx::TRecordingCanvas C;
  struct Case {
    int HAlign;
    std::vector<std::string> Ops;
  } Cases[] = {
      {0, {"text 0,0 'aaa bbb' Courier New h13 000000 dx 8,8,8,8,8,8,8", "text 0,14 'ccc' Courier New h13 000000 dx 8,8,8"}},
      {1, {"text 24,0 'aaa bbb' Courier New h13 000000 dx 8,8,8,8,8,8,8", "text 56,14 'ccc' Courier New h13 000000 dx 8,8,8"}},
      {2, {"text 12,0 'aaa bbb' Courier New h13 000000 dx 8,8,8,8,8,8,8", "text 28,14 'ccc' Courier New h13 000000 dx 8,8,8"}},
      // Block: the blank takes the free room; the paragraph's last line is not stretched.
      {3, {"text 0,0 'aaa bbb' Courier New h13 000000 dx 8,8,8,32,8,8,8", "text 0,14 'ccc' Courier New h13 000000 dx 8,8,8"}},
  };
  // Two lines of 83 reference pixels keep their height of 26.56 -> 27 pixels: the step is 14.
  for (const Case& K : Cases) {
    Setup("Courier New", 10, 80);
    D.SetText(u"aaa bbb ccc");
    C.Ops.clear();
    D.DrawText(C, K.HAlign, 0);
    EXPECT_EQ(C.Texts(), K.Ops) << K.HAlign;
  }
  // A justified line without blanks stays left-aligned.
  Setup("Courier New", 10, 80);
  D.SetText(u"abcdefghijklm");
  C.Ops.clear();
  D.DrawText(C, 3, 0);
  ASSERT_EQ(C.Ops.size(), 2u);
  EXPECT_EQ(C.Ops[0].TextOut.X, 0);
  EXPECT_EQ(C.Ops[0].TextOut.Dx, std::vector<int>(10, 8));
}

TEST_F(DrawTextTest, DeviceWidthsFollowTheReference) {
  // At twice the scale the device font is 27 px, whose advance (16.2 -> 16) is not twice the
  // reference width of 8: the line is spread back to 2 x 8 per character.
  Setup("Courier New", 10, 80);
  D.SetDimensions(2, 2, 1, {0, 0, 80, 1000}, {0, 0, 160, 2000});
  D.SetText(u"abcde");
  gfx::TRecordingCanvas C;
  D.DrawText(C, 0, 0);
  ASSERT_EQ(C.Ops.size(), 1u);
  EXPECT_EQ(C.Ops[0].TextOut.FontHeight, 27);
  int Sum = 0;
  for (int A : C.Ops[0].TextOut.Dx) Sum += A;
  EXPECT_EQ(Sum, 80);
  // The vector canvas records the same call.
  TVectorCanvas VC;
  D.VC = &VC;
  C.Ops.clear();
  D.DrawText(C, 0, 0);
  D.VC = nullptr;
  ASSERT_EQ(VC.Count(), 1);
  EXPECT_EQ(VC[0]->Str(), u"abcde");
  EXPECT_EQ(VC[0]->TextLength(), 80);
  EXPECT_EQ(VC[0]->Font().Name, "Courier New");
}

TEST_F(DrawTextTest, RotatedTextWrapsToTheHeightAndRunsUpward) {
  // 90 degrees: the wrap width is the rectangle's height; the first line starts at the
  // bottom-left corner and lines advance to the right.
  Setup("Courier New", 10, 30, 80, false, false, 90);
  D.SetText(u"aaa bbb ccc");
  EXPECT_EQ(Lines(D), (std::vector<std::string>{"aaa bbb", "ccc"}));
  EXPECT_DOUBLE_EQ(D.CalcWidth(), 56);
  gfx::TRecordingCanvas C;
  D.DrawText(C, 0, 0);
  ASSERT_EQ(C.Ops.size(), 2u);
  EXPECT_EQ(C.Ops[0].TextOut.Escapement, 900);
  EXPECT_EQ(C.Ops[0].TextOut.X, 0);
  EXPECT_EQ(C.Ops[0].TextOut.Y, 80);
  EXPECT_EQ(C.Ops[1].TextOut.X, 14);  // two lines keep their reference height of 26.56 -> 27
  EXPECT_EQ(C.Ops[1].TextOut.Y, 80);
  // 180 degrees: from the bottom-right corner, lines advancing upward.
  Setup("Courier New", 10, 80, 100, false, false, 180);
  D.SetText(u"aaa bbb ccc");
  C.Ops.clear();
  D.DrawText(C, 0, 0);
  ASSERT_EQ(C.Ops.size(), 2u);
  EXPECT_EQ(C.Ops[0].TextOut.X, 80);
  EXPECT_EQ(C.Ops[0].TextOut.Y, 100);
  EXPECT_EQ(C.Ops[1].TextOut.Y, 86);
  // An oblique line starts on the left edge, lowered so that it rises into the rectangle.
  Setup("Courier New", 10, 80, 100, false, false, 45);
  D.SetText(u"ab");
  C.Ops.clear();
  D.DrawText(C, 0, 0);
  ASSERT_EQ(C.Ops.size(), 1u);
  EXPECT_EQ(C.Ops[0].TextOut.Escapement, 450);
  EXPECT_EQ(C.Ops[0].TextOut.X, 0);
  EXPECT_EQ(C.Ops[0].TextOut.Y, 71);  // block 13 px: w = round((80 - 0.7071 * 13) / 0.7071) = 100, y = round(70.71)
  // Rotation is taken modulo 360.
  Setup("Courier New", 10, 30, 80, false, false, 450);
  D.SetText(u"aaa bbb ccc");
  EXPECT_EQ(D.LineCount(), 2);
}

TEST_F(DrawTextTest, FormattedRunsAndTheFallbackFace) {
  Setup("Arial", 10, 400, 100, true);
  D.SetText(u"F\u029F <b>bold</b> x<sub>2</sub>");
  gfx::TRecordingCanvas C;
  D.DrawText(C, 0, 0);
  ASSERT_EQ(C.Ops.size(), 4u);
  EXPECT_EQ(rt::Utf16ToUtf8(C.Ops[0].TextOut.Text), "F\u029F ");
  EXPECT_GT(C.Ops[0].TextOut.Dx[1], 0);  // the small capital L comes from DejaVu Sans
  EXPECT_EQ(C.Ops[1].FontStyle, 1u << gfx::fsBold);
  EXPECT_EQ(rt::Utf16ToUtf8(C.Ops[1].TextOut.Text), "bold");
  EXPECT_EQ(C.Ops[1].TextOut.X, C.Ops[0].TextOut.X + C.Ops[0].TextOut.Dx[0] + C.Ops[0].TextOut.Dx[1] +
                                    C.Ops[0].TextOut.Dx[2]);
  EXPECT_EQ(rt::Utf16ToUtf8(C.Ops[3].TextOut.Text), "2");
  EXPECT_EQ(C.Ops[3].TextOut.FontHeight, 9);  // 7 points
  EXPECT_GT(C.Ops[3].TextOut.Y, C.Ops[2].TextOut.Y);  // subscript sits lower
  // The reference width counts the fallback character too.
  D.SetText(u"F");
  const double F = D.CalcWidth();
  D.SetText(u"F\u029F");
  EXPECT_GT(D.CalcWidth(), F);
}

// A paragraph holding one word that needs shaping (a combining accent, an Arabic or a Devanagari
// word) beside plain words with kerning pairs: each line is drawn with the advances it was
// wrapped with, so every line, aligned left, right or centred, straight, turned, tagged or
// letter-spaced, stays inside the box it was wrapped to, at every width.
TEST_F(DrawTextTest, LinesOfAParagraphWithAShapedWordStayInsideTheirBox) {
  const std::u16string Plain = u" Yacht To LT AVATAR WAVY Tokyo, Vault AV. Type LY Wavy";
  struct TRow {
    const char* Name;
    std::u16string Text;
    bool Tags = false;
    int Rotation = 0;
    double Spacing = 0;
  } Rows[] = {
      {"combining acute", u"Cafe\u0301" + Plain},
      {"Arabic word", u"\u0645\u0631\u062D\u0628\u0627" + Plain},
      {"Devanagari word", u"\u0928\u092E\u0938\u094D\u0924\u0947" + Plain},
      {"tagged", u"<b>Tokyo</b> Cafe\u0301" + Plain, true},
      {"turned", u"Cafe\u0301" + Plain, false, 90},
      {"letter-spaced", u"Cafe\u0301" + Plain, false, 0, 0.6},
  };
  gfx::TRecordingCanvas C;
  for (const TRow& R : Rows)
    for (const int Align : {0, 1, 2}) {
      int Outside = 0;
      std::string First;
      for (int Width = 100; Width <= 240; Width += 4) {
        // Turned text wraps to the box's height.
        const int W = R.Rotation ? 600 : Width, H = R.Rotation ? Width : 600;
        Setup("Arial", 12, W, H, R.Tags, false, R.Rotation);
        D.SetGaps(0, R.Spacing, 0);
        D.SetText(R.Text);
        C.Ops.clear();
        D.DrawText(C, Align, 0);
        for (const gfx::TCanvasOp& Op : C.Ops) {
          if (Op.Kind != gfx::TCanvasOp::opText) continue;
          long long Length = 0;
          for (const int A : Op.TextOut.Dx) Length += A;
          // Where the run starts along its line, from the box's edge the line starts at; its last
          // character's spacing is no ink.
          const int Start = R.Rotation ? H - Op.TextOut.Y : Op.TextOut.X;
          if (Start >= 0 && Start + Length <= Width + std::ceil(R.Spacing)) continue;
          if (Outside++ == 0)
            First = "width " + std::to_string(Width) + ": '" + rt::Utf16ToUtf8(Op.TextOut.Text) + "' from " +
                    std::to_string(Start) + " to " + std::to_string(Start + Length);
        }
      }
      EXPECT_EQ(Outside, 0) << R.Name << ", alignment " << Align << "; first " << First;
    }
}

TEST_F(DrawTextTest, RightToLeftLinesDrawInVisualOrder) {
  Setup("Arial", 10, 400, 100);
  D.SetOptions(true, false, true, false, false, true, 0);
  D.SetText(u"\u05D0\u05D1\u05D2");
  gfx::TRecordingCanvas C;
  D.DrawText(C, 0, 0);
  ASSERT_EQ(C.Ops.size(), 1u);
  EXPECT_EQ(C.Ops[0].TextOut.Text, u"\u05D2\u05D1\u05D0");
  EXPECT_EQ(C.Ops[0].TextOut.Options, gfx::ETO_RTLREADING);
}

TEST_F(DrawTextTest, UnderlinesUnderEveryLine) {
  Setup("Courier New", 10, 80, 60);
  D.SetText(u"aaa\r\n \r\nbbb");
  gfx::TRecordingCanvas C;
  D.DrawText(C, 0, 0, 2);  // under text lines only
  int Lines = 0;
  for (const gfx::TCanvasOp& Op : C.Ops) Lines += Op.Kind == gfx::TCanvasOp::opLine;
  EXPECT_EQ(Lines, 2);  // 14 and 41: lines step 14, 13 (the block keeps its 40-pixel height)
  C.Ops.clear();
  D.DrawText(C, 0, 0, 1);  // every line, and on down the rectangle
  Lines = 0;
  for (const gfx::TCanvasOp& Op : C.Ops) Lines += Op.Kind == gfx::TCanvasOp::opLine;
  EXPECT_EQ(Lines, 4);  // 14, 28, 41 and one more below
}

// A thread's nested scopes share its instance (a memo measures itself while it is drawn); another
// thread has its own meanwhile; instances made for many threads at once are freed but for the
// pool's few once they are given back.
TEST(LayoutScopes, NestedScopesShareOneInstanceAndEachThreadHasItsOwn) {
  repDrawTextInitialization();
  {
    TrepLayoutScope Outer;
    TrepLayoutScope Nested;
    EXPECT_EQ(&Outer.Layout(), &Nested.Layout());
    TrepDrawText* Other = nullptr;
    std::thread([&] {
      TrepLayoutScope Own;
      Other = &Own.Layout();
    }).join();
    EXPECT_NE(Other, &Outer.Layout());
  }
  constexpr int Threads = 40;
  std::mutex M;
  std::condition_variable Cv;
  int Open = 0;
  bool Release = false;
  std::size_t MostAtOnce = 0;
  std::vector<std::thread> T;
  for (int I = 0; I < Threads; ++I)
    T.emplace_back([&] {
      TrepLayoutScope S;
      std::unique_lock<std::mutex> L(M);
      if (++Open == Threads) {
        MostAtOnce = LayoutInstances();
        Release = true;
        Cv.notify_all();
      }
      Cv.wait(L, [&] { return Release; });
    });
  for (auto& X : T) X.join();
  EXPECT_GE(MostAtOnce, static_cast<std::size_t>(Threads));
  EXPECT_LE(LayoutInstances(), MaxIdleLayouts);
  repDrawTextFinalization();
}

// A user's account pays for none of the pool's instances, and what its long text grew the
// instance by is given back to it when its scope ends: no user keeps paying for another's text.
TEST(LayoutScopes, AnAccountPaysOnlyWhileItsTextIsLaidOut) {
  repDrawTextInitialization();
  // Every waiting instance taken on other threads, so that the account's scope makes one.
  std::mutex M;
  std::condition_variable Cv;
  std::size_t Holding = 0;
  bool Release = false;
  std::vector<std::thread> Holders;
  for (std::size_t I = 0; I < MaxIdleLayouts; ++I)
    Holders.emplace_back([&] {
      TrepLayoutScope S;
      std::unique_lock<std::mutex> L(M);
      ++Holding;
      Cv.notify_all();
      Cv.wait(L, [&] { return Release; });
    });
  {
    std::unique_lock<std::mutex> L(M);
    Cv.wait(L, [&] { return Holding == MaxIdleLayouts; });
  }
  std::u16string Long;
  while (Long.size() < 200000) Long += u"valve <b>trim</b> seat plug ";
  gfx::TFont F;
  F.SetName("Arial");
  F.SetSize(10);
  const std::size_t Before = LayoutInstances();
  rt::TMemoryAccount A;
  std::thread([&] {
    rt::TMemoryAccountScope Counted(&A);
    TrepLayoutScope S;
    TrepDrawText& D = S.Layout();
    D.SetFont(F);
    D.SetOptions(true, true, false, false, false, true, 0);
    D.SetDimensions(1, 1, 1, {0, 0, 300, 1000}, {0, 0, 300, 1000});
    D.SetText(Long);
  }).join();
  EXPECT_EQ(LayoutInstances(), Before + 1);
  EXPECT_GT(A.Peak(), 1 << 20);         // the lines and records were counted while laid out
  EXPECT_LT(std::llabs(A.Live()), 16 << 10);  // and given back, the instance not counted
  {
    std::lock_guard<std::mutex> L(M);
    Release = true;
    Cv.notify_all();
  }
  for (auto& T : Holders) T.join();
  repDrawTextFinalization();
}

// An instance given back keeps a short text's buffers for the next one and gives a long text's back.
TEST(LayoutScopes, AnInstanceGivenBackHoldsLittle) {
  TrepDrawText D;
  gfx::TFont F;
  F.SetName("Arial");
  F.SetSize(10);
  D.SetFont(F);
  D.SetOptions(true, true, false, false, false, true, 0);
  D.SetDimensions(1, 1, 1, {0, 0, 200, 1000}, {0, 0, 200, 1000});
  D.SetText(u"a short <b>text</b>");
  D.TrimKept();
  EXPECT_EQ(D.LineCount(), 1);
  std::u16string Long;
  while (Long.size() < 100000) Long += u"valve <i>trim</i> and flow ";
  D.SetText(Long);
  ASSERT_GT(D.LineCount(), 1000);
  D.TrimKept();
  EXPECT_EQ(D.LineCount(), 0);
  EXPECT_LE(D.HTMLTags().RecordCapacity(), MaxIdleLayoutEntries);
  EXPECT_LE(D.GetInBoundsText().capacity(), MaxIdleLayoutEntries);
  // And lays out the next text as before.
  D.SetText(u"a short <b>text</b>");
  EXPECT_EQ(rt::Utf16ToUtf8(D.WrappedText()), "a short text\r\n");
}

// Text laid out and drawn on many threads at once, each with its thread's instance and none
// waiting for another, is the text laid out alone: lines, widths and every glyph's place.
TEST(DrawTextThreads, LayoutsOnManyThreadsAtOnceAgreeWithLayoutAlone) {
  std::u16string Long;
  for (int I = 0; Long.size() < 30000; ++I)
    Long += (I % 5 == 0 ? u"<b>Valve</b> " : u"trim ") + rt::Utf8ToUtf16(std::to_string(I)) + u" \u0436\u0438\u0434 ";
  const std::u16string Texts[] = {
      u"Threads share <b>one font layer</b>, with faces loaded once \u029F and widths cached.",
      u"<i>Italic</i> and <sub>small</sub> text \u05E9\u05DC\u05D5\u05DD with a right-to-left word.", Long};
  auto Layout = [&](const char* Family, int K) {
    TrepLayoutScope S;
    TrepDrawText& D = S.Layout();
    gfx::TFont F;
    F.SetName(Family);
    F.SetSize(11);
    D.SetFont(F);
    D.SetOptions(true, true, false, K == 1, false, true, 0);
    D.SetGaps(0, 0, 0);
    D.SetDimensions(1.3, 1.3, 1, {0, 0, 120, 100000}, {0, 0, 156, 130000});
    D.SetText(Texts[K]);
    std::string R = std::to_string(D.LineCount()) + " " + std::to_string(D.CalcWidth()) + " " +
                    std::to_string(D.CalcHeight()) + " " + rt::Utf16ToUtf8(D.WrappedText());
    gfx::TRecordingCanvas C;
    D.DrawText(C, 3, 0);
    for (const gfx::TCanvasOp& Op : C.Ops) {
      R += std::to_string(Op.TextOut.X) + "," + std::to_string(Op.TextOut.Y) + ":";
      for (int W : Op.TextOut.Dx) R += std::to_string(W) + " ";
    }
    return R;
  };
  const char* Families[] = {"Arial", "Times New Roman", "Georgia", "Arial Narrow"};
  std::vector<std::string> Expected;
  for (int I = 0; I < 12; ++I) Expected.push_back(Layout(Families[I % 4], I % 3));
  std::vector<std::string> Got(24);
  std::vector<std::thread> Threads;
  for (int T = 0; T < 24; ++T) Threads.emplace_back([&, T] { Got[T] = Layout(Families[T % 4], T % 3); });
  for (auto& T : Threads) T.join();
  for (int T = 0; T < 24; ++T) EXPECT_EQ(Got[T], Expected[T % 12]) << T;
}

TEST_F(DrawTextTest, CharactersStayWhereTheReferencePutsThemAtEveryScale) {
  // The device font is whole pixels high, so its advances are off from the reference in every
  // character; each character must still start within half a pixel of its reference place, or
  // the error piles up inside words (letters pushed apart or run together at reduced zoom).
  struct Case {
    const char* Font;
    std::u16string Text;
  } Cases[] = {{"Arial Narrow", u"Delta P/P1Abs"}, {"Arial", u"Sizing Recommendations:"},
               {"Arial", u"Pipe, Schedule and Valve Data"}, {"Times New Roman", u"Hummingbird minimum"}};
  for (const Case& K : Cases)
    for (double S : {0.25, 0.5, 0.64, 0.75, 0.9, 1.0, 1.25, 1.5, 2.0}) {
      gfx::TFont F;
      F.SetName(K.Font);
      F.SetHeight(-13);
      D.SetFont(F);
      D.SetOptions(true, false, false, false, false, true, 0);
      D.SetGaps(0, 0, 0);
      const gfx::TRect R{0, 0, 1000, 30};
      D.SetDimensions(S, S, 1, R, {0, 0, static_cast<int>(1000 * S), static_cast<int>(30 * S)});
      D.SetText(K.Text);
      gfx::TRecordingCanvas C;
      D.DrawText(C, 0, 0);
      ASSERT_EQ(C.Ops.size(), 1u);
      const gfx::TTextOut& T = C.Ops[0].TextOut;
      ASSERT_EQ(T.Dx.size(), K.Text.size());
      // The reference: the face at 600 dpi, 10 points (a 13-pixel font is 9.75 points).
      const auto Ref = gfx::TSizedFont::Get(gfx::FindFace(K.Font, false, false), 83);
      long long RefAt = 0, At = 0;
      for (std::size_t I = 0; I < K.Text.size(); ++I) {
        EXPECT_LE(std::abs(static_cast<double>(At) - RefAt * S / 6.25), 0.5 + 1e-9)
            << K.Font << " at " << S << ", character " << I;
        At += T.Dx[I];
        RefAt += Ref->Advance(K.Text[I]);
      }
    }
}

// A box shows a few dozen lines of a memo of thousands. The lines that cannot reach what the
// canvas shows (the bitmap, its clip, the memo's box when clipped) are not drawn at all: a memo
// of 2,000 lines draws a few dozen, and the picture and the glyphs looked up are those of the
// memo drawn whole (as text recorded for an export is), whether the box clips, the canvas clips
// or only the bitmap ends, straight or turned, with formatting tags, right to left and in CJK.
TEST_F(DrawTextTest, LinesOutsideWhatTheCanvasShowsAreNotDrawn) {
  struct Case {
    const char* Name;
    int Rotation;
    bool Clipped;
    gfx::TRect Box;
    std::optional<gfx::TRect> CanvasClip;
    bool Tags = false, RTL = false;
  } Cases[] = {
      {"clipped to the box", 0, true, {10, 20, 410, 140}, {}},
      {"clipped by the canvas", 0, false, {10, 20, 410, 140}, gfx::TRect{0, 30, 500, 160}},
      {"the bitmap ends", 0, false, {10, 200, 410, 320}, {}},
      {"turned upwards", 90, true, {20, 10, 140, 410}, {}},
      {"upside down", 180, true, {10, 20, 410, 140}, {}},
      {"turned 30 degrees", 30, true, {10, 20, 410, 300}, {}},
      {"tags", 0, true, {10, 20, 410, 140}, {}, true},
      {"right to left", 0, true, {10, 20, 410, 140}, {}, false, true},
  };
  constexpr int Lines = 2000;
  std::u16string Plain, Tagged;
  for (int I = 0; I < Lines; ++I) {
    const std::u16string N = rt::Utf8ToUtf16(std::to_string(I + 1));
    const std::u16string End = I + 1 < Lines ? u"\r\n" : u"";
    Plain += u"Line " + N + u" of the long memo \u5317\u4EAC \u05E9\u05DC\u05D5\u05DD" + End;
    Tagged += u"<b>Line</b> " + N + u" <i>of the</i> <sub>long</sub> <font color=\"#FF0000\">memo</font>" + End;
  }
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    // Recorded: every line drawn.
    auto Draw = [&](bool Recorded, std::uint64_t& LinesDrawn, std::uint64_t& Glyphs) {
      gfx::TFont F;
      F.SetName("Arial");
      F.SetSize(10);
      D.SetFont(F);
      D.SetOptions(false, K.Tags, K.RTL, false, K.Clipped, true, K.Rotation);
      D.SetGaps(0, 0, 0);
      D.SetDimensions(1, 1, 1, K.Box, K.Box);
      D.SetText(K.Tags ? Tagged : Plain);
      auto B = std::make_unique<gfx::TBitmap>(500, 480);
      gfx::TRasterCanvas C(*B);
      C.SetClipRect(K.CanvasClip);
      TVectorCanvas VC;
      if (Recorded) D.VC = &VC;
      const std::uint64_t Before = D.LinesDrawn();
      D.DrawText(C, 0, 0);
      D.VC = nullptr;
      LinesDrawn = D.LinesDrawn() - Before;
      Glyphs = C.GlyphsDrawn();
      return B;
    };
    std::uint64_t ShownLines = 0, ShownGlyphs = 0, AllLines = 0, AllGlyphs = 0;
    const auto Shown = Draw(false, ShownLines, ShownGlyphs);
    const auto All = Draw(true, AllLines, AllGlyphs);
    EXPECT_EQ(AllLines, static_cast<std::uint64_t>(Lines));
    EXPECT_GT(ShownLines, 3u);
    EXPECT_LT(ShownLines, 60u);
    EXPECT_EQ(ShownGlyphs, AllGlyphs);
    EXPECT_EQ(Shown->Data(), All->Data());
  }
}
