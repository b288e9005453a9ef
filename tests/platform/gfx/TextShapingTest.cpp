// The shaping the raster canvas, the layout and the PDF export share: which text takes it, the
// advances the layout measures from it, and the canvas drawing the shaped glyphs there.
#include "platform/gfx/TextShaping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "platform/gfx/FontFace.h"
#include "platform/gfx/Picture.h"
#include "platform/gfx/RasterCanvas.h"
#include "platform/rt/Unicode.h"

using namespace gfx;

namespace {

const std::u16string Arabic = u"\u0645\u0631\u062D\u0628\u0627 \u0644\u0627";  // a word and lam-alef
const std::u16string Devanagari = u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E";

TEST(TextShaping, OnlyTextOfJoiningAndBrahmicScriptsAndMarksIsShaped) {
  struct {
    std::u16string Text;
    bool Shaped;
  } Rows[] = {
      {u"Valve sizing, Cv 12.5 \u00B0C \u00E9", false},
      {u"\u0394p \u0416\u0438\u0434\u043A\u043E\u0441\u0442\u044C", false},  // Greek, Cyrillic
      {u"\u05E9\u05DC\u05D5\u05DD", false},                                // Hebrew letters
      {u"\u5317\u4EAC \u30AB\u30CA \uD55C\uAE00 \U0001D400", false},       // CJK, kana, Hangul syllables
      {u"x " + Arabic, true},
      {Devanagari, true},
      {u"e\u0301", true},                // a combining accent
      {u"\u05E9\u05C1", true},           // a Hebrew point
      {u"\u0E2A\u0E27\u0E31\u0E2A", true},  // Thai
      {u"a\u200Db", true},               // a joiner
      {u"\U00011013", true},             // Brahmi, beyond the basic plane
  };
  for (const auto& R : Rows) EXPECT_EQ(NeedsShaping(R.Text), R.Shaped) << rt::Utf16ToUtf8(R.Text);
}

// The characters' own advances, as the layout measures text before it shapes any.
std::vector<int> OwnAdvances(const TFontFace* Face, int Px, std::u16string_view Text) {
  std::vector<int> Adv(Text.size());
  TSizedFont::Get(Face, Px)->Advances(Text, Adv.data());
  return Adv;
}

// The advances a cluster measures are its glyphs' as ShapeText places them (a ligature's on its
// first character, the rest -1); joined Arabic is narrower than its letters standing alone.
TEST(TextShaping, ShapedAdvancesAreTheClustersOfTheShapedText) {
  const TFontFace* Face = FindFace("DejaVu Sans", false, false);
  ASSERT_NE(Face, nullptr);
  constexpr int Px = 100;
  for (const std::u16string& Text : {Arabic, Devanagari}) {
    SCOPED_TRACE(rt::Utf16ToUtf8(Text));
    std::vector<int> Adv = OwnAdvances(Face, Px, Text);
    ShapedAdvances(Face, Px, Text, true, true, Adv.data());
    long long Sum = 0;
    int Clusters = 0;
    for (const int A : Adv)
      if (A >= 0) {
        Sum += A;
        ++Clusters;
      }
    double Shaped = 0;
    for (const TShapedRun& Run : ShapeText(Face, Text, true)) Shaped += Run.Width() * double(Px) / Run.Face->UnitsPerEm();
    EXPECT_NEAR(static_cast<double>(Sum), Shaped, Clusters / 2.0 + 1);
    EXPECT_LT(Clusters, static_cast<int>(Text.size()));  // a ligature or conjunct made one cluster of several
  }
  std::vector<int> Adv = OwnAdvances(Face, Px, Arabic);
  ShapedAdvances(Face, Px, Arabic, true, true, Adv.data());
  EXPECT_EQ(Adv.back(), -1);  // the alef of lam-alef
  long long Joined = 0;
  for (const int A : Adv) Joined += A > 0 ? A : 0;
  EXPECT_LT(Joined, TSizedFont::Get(Face, Px)->TextWidth(Arabic));
}

// A word's advances are its own: a paragraph that holds a word that needs shaping measures its
// other words a character at a time, unkerned, and every line cut from it at its blanks measures
// as the paragraph measured it; the shaped words alone are kerned, in drawing as in measuring.
TEST(TextShaping, EachWordMeasuresTheSameInItsParagraphAndAlone) {
  const TFontFace* Face = FindFace("Arial", false, false);
  ASSERT_NE(Face, nullptr);
  constexpr int Px = 133;
  struct TRow {
    const char* Name;
    std::u16string Text;
    bool RTL;
  } Rows[] = {
      {"combining acute", u"Cafe\u0301 Yacht To LT AVATAR WAVY", false},
      {"Arabic word first", u"\u0645\u0631\u062D\u0628\u0627 Yacht To LT AVATAR WAVY", false},
      {"Arabic paragraph", u"AV \u0645\u0631\u062D\u0628\u0627 To \u0628\u0627\u0644\u0639\u0627\u0644\u0645 WAVY", true},
      {"Devanagari in the middle", u"Yacht \u0928\u092E\u0938\u094D\u0924\u0947 To LT AVATAR", false},
      {"kerned inside a marked word", u"AVA\u0301 Tokyo AV", false},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Name);
    std::vector<int> Whole = OwnAdvances(Face, Px, R.Text);
    ShapedAdvances(Face, Px, R.Text, R.RTL, true, Whole.data());
    // Every line the paragraph could wrap to: each stretch between two of its blanks.
    std::vector<std::size_t> Ends = {0};
    for (std::size_t I = 0; I < R.Text.size(); ++I)
      if (R.Text[I] == u' ') Ends.push_back(I);
    Ends.push_back(R.Text.size());
    for (std::size_t A = 0; A + 1 < Ends.size(); ++A)
      for (std::size_t B = A + 1; B < Ends.size(); ++B) {
        const std::size_t From = A == 0 ? 0 : Ends[A] + 1, To = Ends[B];
        const std::u16string Line = R.Text.substr(From, To - From);
        std::vector<int> Alone = OwnAdvances(Face, Px, Line);
        if (NeedsShaping(Line)) ShapedAdvances(Face, Px, Line, R.RTL, true, Alone.data());
        EXPECT_EQ(Alone, std::vector<int>(Whole.begin() + From, Whole.begin() + To)) << rt::Utf16ToUtf8(Line);
      }
    // As drawn: the words that need no shaping keep the face's own advances, pair by pair.
    for (const TShapedRun& Run : ShapeText(Face, R.Text, R.RTL))
      for (const TShapedGlyph& G : Run.Glyphs)
        if (G.Text.size() == 1 && G.Text[0] < 0x80 && Run.Face == Face) {
          const std::size_t At = static_cast<std::size_t>(G.Text.data() - R.Text.data());
          const bool InShapedWord = [&] {
            std::size_t L = At, E = At;
            while (L > 0 && R.Text[L - 1] != u' ') --L;
            while (E < R.Text.size() && R.Text[E] != u' ') ++E;
            return NeedsShaping(std::u16string_view(R.Text).substr(L, E - L));
          }();
          if (!InShapedWord) {
            EXPECT_EQ(G.Advance, Face->GlyphAdvance(G.Glyph)) << "at " << At;
          }
        }
  }
  // A word that needs shaping is kerned: "AV" inside "AVA\u0301" stands closer than the face's
  // own advances put it, the same pair in a plain word does not.
  const std::u16string Text = u"AVA\u0301 AV";
  std::vector<int> Adv = OwnAdvances(Face, Px, Text);
  ShapedAdvances(Face, Px, Text, false, true, Adv.data());
  EXPECT_LT(Adv[0], OwnAdvances(Face, Px, u"A")[0]);
  EXPECT_EQ(Adv[5], OwnAdvances(Face, Px, u"A")[0]);
}

// Of a run of invisible controls only its ends reach shaping, and of a letter's marks the first
// thirty: the text shapes as the same text with a run of four, or with thirty marks, whatever
// the run's length, and every code unit still belongs to a glyph's text.
TEST(TextShaping, LongRunsOfJoinersControlsAndMarksShapeAsTheirEnds) {
  const TFontFace* Face = FindFace("DejaVu Sans", false, false);
  ASSERT_NE(Face, nullptr);
  auto Run = [](char16_t First, char16_t Then, std::size_t Count) {
    std::u16string S(1, First);
    S.append(Count - 1, Then);
    return S;
  };
  struct TRow {
    const char* Name;
    // The text with runs of Long and of Short characters.
    std::u16string Long, Short;
    bool RTL;
  } Rows[] = {
      {"letters between joiners", u"v" + Run(0x200D, 0x200D, 1000) + u"a" + Run(0x200C, 0x200C, 1000) + u"lve",
       u"v" + Run(0x200D, 0x200D, 4) + u"a" + Run(0x200C, 0x200C, 4) + u"lve", false},
      {"Arabic joined across joiners", u"\u0644" + Run(0x200D, 0x200D, 999) + u"\u0645\u0644" + Run(0x200C, 0x200D, 999) + u"\u0645",
       u"\u0644" + Run(0x200D, 0x200D, 4) + u"\u0645\u0644" + Run(0x200C, 0x200D, 4) + u"\u0645", true},
      {"Hebrew between bidirectional marks", u"\u05E9\u05DC" + Run(0x200F, 0x200E, 2000) + u"\u05D5\u05DD abc",
       u"\u05E9\u05DC" + Run(0x200F, 0x200E, 4) + u"\u05D5\u05DD abc", true},
      {"a letter under many marks", u"a" + Run(0x301, 0x301, 500) + u"b", u"a" + Run(0x301, 0x301, 30) + u"b", false},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Name);
    const auto Long = ShapeText(Face, R.Long, R.RTL), Short = ShapeText(Face, R.Short, R.RTL);
    ASSERT_EQ(Long.size(), Short.size());
    std::size_t Covered = 0;
    for (std::size_t K = 0; K < Long.size(); ++K) {
      ASSERT_EQ(Long[K].Glyphs.size(), Short[K].Glyphs.size());
      for (std::size_t G = 0; G < Long[K].Glyphs.size(); ++G) {
        const TShapedGlyph &A = Long[K].Glyphs[G], &B = Short[K].Glyphs[G];
        EXPECT_TRUE(A.Glyph == B.Glyph && A.Advance == B.Advance && A.XOffset == B.XOffset) << "glyph " << G;
        Covered += A.Text.size();
      }
    }
    EXPECT_EQ(Covered, R.Long.size());
    // The layout measures it as drawn: the left-out code units add nothing.
    std::vector<int> Adv = OwnAdvances(Face, 40, R.Long), ShortAdv = OwnAdvances(Face, 40, R.Short);
    ShapedAdvances(Face, 40, R.Long, R.RTL, true, Adv.data());
    ShapedAdvances(Face, 40, R.Short, R.RTL, true, ShortAdv.data());
    auto Width = [](const std::vector<int>& A) {
      long long W = 0;
      for (int V : A) W += std::max(V, 0);
      return W;
    };
    EXPECT_EQ(Width(Adv), Width(ShortAdv));
  }
}

// The ink of a picture: its leftmost and rightmost dark columns.
std::pair<int, int> InkColumns(const TBitmap& B) {
  int L = -1, R = -1;
  for (int X = 0; X < B.Width(); ++X)
    for (int Y = 0; Y < B.Height(); ++Y)
      if ((B.Pixel(X, Y) & 0xFF) < 128) {
        if (L < 0) L = X;
        R = X;
        break;
      }
  return {L, R};
}

// The canvas draws shaped text glyph by glyph at the given advances: text that shaping leaves a
// glyph per character comes out pixel for pixel as the character road draws it, and joined text
// takes the glyphs shaping chose (fewer than its characters) within the width measured for it.
TEST(TextShaping, TheRasterCanvasDrawsShapedGlyphsWhereTheAdvancesSay) {
  constexpr int Px = 24;
  auto Draw = [&](const std::u16string& Text, const std::vector<int>& Dx, bool Shape, bool RTL, std::uint64_t* Glyphs) {
    auto B = std::make_unique<TBitmap>(600, 60);
    TRasterCanvas C(*B);
    C.SetGlyphCache(nullptr);
    C.Brush = {clWhite, bsSolid};
    C.FillRect({0, 0, 600, 60});
    C.Font.SetName("DejaVu Sans");
    TTextOut T;
    T.X = 20;
    T.Y = 10;
    T.Text = Text;
    T.Dx = Dx;
    T.FontHeight = Px;
    T.Shape = Shape;
    T.Options = RTL ? ETO_RTLREADING : 0;
    C.ExtTextOut(T);
    if (Glyphs) *Glyphs = C.GlyphsDrawn();
    return B;
  };
  const TFontFace* Face = FindFace("DejaVu Sans", false, false);
  const std::u16string Latin = u"Valve sizing 0123";
  std::vector<int> Dx(Latin.size());
  TSizedFont::Get(Face, Px)->Advances(Latin, Dx.data());
  for (int& D : Dx) D += 1;  // advances of the layout's, not the font's
  EXPECT_EQ(Draw(Latin, Dx, true, false, nullptr)->Data(), Draw(Latin, Dx, false, false, nullptr)->Data());

  for (const bool RTL : {true, false}) {
    const std::u16string& Text = RTL ? Arabic : Devanagari;
    SCOPED_TRACE(rt::Utf16ToUtf8(Text));
    std::vector<int> Shaped = OwnAdvances(Face, Px, Text);
    ShapedAdvances(Face, Px, Text, RTL, true, Shaped.data());
    std::vector<int> Dx(Text.size());
    int Width = 0;
    for (std::size_t I = 0; I < Text.size(); ++I) Width += Dx[I] = std::max(0, Shaped[I]);
    std::uint64_t Glyphs = 0;
    std::size_t Expected = 0;
    for (const TShapedRun& Run : ShapeText(Face, Text, RTL)) Expected += Run.Glyphs.size();
    const auto B = Draw(Text, Dx, true, RTL, &Glyphs);
    EXPECT_EQ(Glyphs, Expected);
    const auto [L, R] = InkColumns(*B);
    ASSERT_GE(L, 0);
    EXPECT_GE(L, 20 - 2);
    EXPECT_LE(R, 20 + Width + 2);
    // Drawn a character at a time (the old road) the same text is wider.
    std::vector<int> Alone(Text.size());
    TSizedFont::Get(Face, Px)->Advances(Text, Alone.data());
    const auto [L2, R2] = InkColumns(*Draw(Text, Alone, false, RTL, nullptr));
    EXPECT_GT(R2 - L2, R - L);
  }
}

} // namespace
