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

// The advances a cluster measures are its glyphs' as ShapeText places them (a ligature's on its
// first character, the rest -1); joined Arabic is narrower than its letters standing alone.
TEST(TextShaping, ShapedAdvancesAreTheClustersOfTheShapedText) {
  const TFontFace* Face = FindFace("DejaVu Sans", false, false);
  ASSERT_NE(Face, nullptr);
  constexpr int Px = 100;
  for (const std::u16string& Text : {Arabic, Devanagari}) {
    SCOPED_TRACE(rt::Utf16ToUtf8(Text));
    std::vector<int> Adv(Text.size());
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
  std::vector<int> Adv(Arabic.size());
  ShapedAdvances(Face, Px, Arabic, true, true, Adv.data());
  EXPECT_EQ(Adv.back(), -1);  // the alef of lam-alef
  long long Joined = 0;
  for (const int A : Adv) Joined += A > 0 ? A : 0;
  EXPECT_LT(Joined, TSizedFont::Get(Face, Px)->TextWidth(Arabic));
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
    std::vector<int> Shaped(Text.size());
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
