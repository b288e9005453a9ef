#include "platform/rt/Unicode.h"

#include <gtest/gtest.h>

TEST(Unicode, Utf8AndUtf16RoundTripIncludingSurrogatePairs) {
  const std::string Texts[] = {"", "abc", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80!"};
  for (const std::string& T : Texts) EXPECT_EQ(rt::Utf16ToUtf8(rt::Utf8ToUtf16(T)), T) << T;
  EXPECT_EQ(rt::Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);  // one code point, two units
  EXPECT_EQ(rt::Utf8ToUtf16("\xC3\xA9").size(), 1u);
}

TEST(Unicode, MalformedInputBecomesReplacementCharacterWithoutLosingTheRest) {
  struct Case { std::string In; std::u16string Out; } Cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},            // stray byte
      {"a\xC3", u"a\uFFFD"},                 // cut sequence at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong form
      {"\xED\xA0\x80z", u"\uFFFD\uFFFD\uFFFDz"},  // encoded surrogate
  };
  for (const Case& C : Cases) EXPECT_EQ(rt::Utf8ToUtf16(C.In), C.Out);
  EXPECT_EQ(rt::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Unicode, Utf16RoundTripIsTheTripThroughUtf8) {
  const std::u16string Texts[] = {
      u"", u"plain", u"\u00e9t\u00e9 \u20ac", u"\U0001F600!",
      std::u16string(1, char16_t(0xD800)),             // lone high surrogate
      std::u16string(1, char16_t(0xDC00)) + u"x",       // lone low surrogate
      std::u16string{char16_t(0xDC00), char16_t(0xD800), u'y'},  // pair in the wrong order
      std::u16string{u'a', char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},  // high before a pair
      std::u16string(3, u'\0'),
  };
  for (const std::u16string& T : Texts) EXPECT_EQ(rt::Utf16RoundTrip(T), rt::Utf8ToUtf16(rt::Utf16ToUtf8(T)));
}

TEST(Unicode, LetterCaseOfLatinGreekAndCyrillicKeepsLength) {
  EXPECT_EQ(rt::WideUpperCase(u"abc\u00e9\u00ff\u0101\u03b1\u03c2\u0430\u0451"),
            u"ABC\u00c9\u0178\u0100\u0391\u03a3\u0410\u0401");
  EXPECT_EQ(rt::WideLowerCase(u"ABC\u00c9\u0178\u0100\u0391\u0410\u0401"),
            u"abc\u00e9\u00ff\u0101\u03b1\u0430\u0451");
  EXPECT_EQ(rt::WideUpperCase(u"\u00f7\u00df1_"), u"\u00f7\u00df1_");  // no letters to change
  EXPECT_EQ(rt::WideCompareText(u"\u00c9cole", u"\u00e9COLE"), 0);
  EXPECT_LT(rt::WideCompareText(u"abc", u"ABD"), 0);
  EXPECT_EQ(rt::Utf8UpperCase("gr\xC3\xB6\xC3\x9F" "e"), "GR\xC3\x96\xC3\x9F" "E");
  EXPECT_EQ(rt::Utf8CompareText("Stra\xC3\x9F" "e", "STRA\xC3\x9F" "E"), 0);
}

// Letters outside the common European blocks, title-case letters and letters beyond the
// Basic Multilingual Plane (as surrogate pairs) map both ways.
TEST(Unicode, LetterCaseCoversAllOfUnicode) {
  struct Pair {
    const char16_t* Lower;
    const char16_t* Upper;
  } Pairs[] = {
      {u"\u0219\u021b", u"\u0218\u021a"},          // Romanian s and t with comma below
      {u"\u0491", u"\u0490"},                      // Ukrainian ghe with upturn
      {u"\u03ac\u03ad\u03cc", u"\u0386\u0388\u038c"},  // Greek with tonos
      {u"\u0561\u0586", u"\u0531\u0556"},          // Armenian
      {u"\uff41\uff5a", u"\uff21\uff3a"},          // full-width a and z
      {u"\u01c6\u01c9\u01cc", u"\u01c4\u01c7\u01ca"},  // dz, lj, nj digraphs
      {u"\u2c30", u"\u2c00"},                      // Glagolitic
      {u"\u24d0", u"\u24b6"},                      // circled a
      {u"\u0180", u"\u0243"},                      // b with stroke
      {u"\U00010428", u"\U00010400"},              // Deseret (a surrogate pair)
      {u"\U0001e922", u"\U0001e900"},              // Adlam
  };
  for (const Pair& P : Pairs) {
    EXPECT_EQ(rt::WideUpperCase(P.Lower), P.Upper);
    EXPECT_EQ(rt::WideLowerCase(P.Upper), P.Lower);
    EXPECT_EQ(rt::WideCompareText(P.Lower, P.Upper), 0);
  }
  // A title-case digraph: its capital and its small form.
  EXPECT_EQ(rt::WideUpperCase(u"\u01c5"), u"\u01c4");
  EXPECT_EQ(rt::WideLowerCase(u"\u01c5"), u"\u01c6");
  // No letter, no case, or one with no single-letter capital: left alone. A lone surrogate too.
  const std::u16string Alone = u"19_\u00df\u4e2d\u0149\xd801x\xdc00";
  EXPECT_EQ(rt::WideUpperCase(Alone), u"19_\u00df\u4e2d\u0149\xd801X\xdc00");
  EXPECT_EQ(rt::Utf8UpperCase("\xC8\x99tiin\xC8\x9B\xC4\x83"), "\xC8\x98TIIN\xC8\x9A\xC4\x82");
  EXPECT_EQ(rt::Utf8LowerCase("\xC8\x98TIIN\xC8\x9A\xC4\x82"), "\xC8\x99tiin\xC8\x9B\xC4\x83");

  // Every code point keeps its length in UTF-16.
  std::u16string All;
  for (char32_t C = 1; C <= 0x10FFFF; ++C) {
    if (C >= 0xD800 && C <= 0xDFFF) continue;
    if (C < 0x10000) {
      All.push_back(static_cast<char16_t>(C));
    } else {
      All.push_back(static_cast<char16_t>(0xD800 + ((C - 0x10000) >> 10)));
      All.push_back(static_cast<char16_t>(0xDC00 + ((C - 0x10000) & 0x3FF)));
    }
  }
  EXPECT_EQ(rt::WideUpperCase(All).size(), All.size());
  EXPECT_EQ(rt::WideLowerCase(All).size(), All.size());
}

TEST(Unicode, CompareTextFoldsCaseAndOrdersByCodePoint) {
  struct Case {
    const char16_t* A;
    const char16_t* B;
    int Sign;
  } Cases[] = {
      {u"\u0218tefan", u"\u0219TEFAN", 0},
      {u"\u01c5", u"\u01c6", 0},                 // title case meets both forms
      {u"\u01c5", u"\u01c4", 0},
      {u"\u03c3\u03bf\u03c6\u03bf\u03c2", u"\u03a3\u039f\u03a6\u039f\u03a3", 0},  // final sigma
      {u"\u00df", u"\u1e9e", 0},                 // sharp s and its capital
      {u"\u0131", u"I", 0},                      // dotless i
      {u"abc", u"ABD", -1},
      {u"abc", u"AB", 1},
      {u"", u"", 0},
      {u"_", u"a", 1},                           // ASCII compares as capitals
      {u"\U00010400", u"\ufffd", 1},             // by code point, not by code unit
      {u"\u0561", u"\u0532", -1},                // Armenian ayb before ben, whatever the case
  };
  for (const Case& C : Cases) {
    const int R = rt::WideCompareText(C.A, C.B);
    EXPECT_EQ((R > 0) - (R < 0), C.Sign) << rt::Utf16ToUtf8(C.A) << " / " << rt::Utf16ToUtf8(C.B);
    const int Back = rt::WideCompareText(C.B, C.A);
    EXPECT_EQ((Back > 0) - (Back < 0), -C.Sign);
  }
}
