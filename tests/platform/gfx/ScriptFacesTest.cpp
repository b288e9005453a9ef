// Words of every script a report may hold, in a report family that has none of their letters:
// each character reaches a face that has its glyph, on the measuring road (the sized font), the
// shaping road (the viewer's canvas and the PDF) and in the pixels the canvas draws. The scripts
// the fallback chain always drew keep their faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/gfx/FontFace.h"
#include "platform/gfx/Picture.h"
#include "platform/gfx/RasterCanvas.h"
#include "platform/gfx/TextShaping.h"
#include "platform/rt/Unicode.h"

namespace {

struct TWord {
  const char* Script;
  std::u16string_view Text;
  bool RTL;
  // The family that drew the word before the chain reached past its named faces; null for a
  // script only a face outside the chain has.
  const char* Family;
};

const TWord Words[] = {
    {"Latin", u"Valve", false, "Liberation Sans"},
    {"Hebrew", u"\u05E9\u05DC\u05D5\u05DD", true, "DejaVu Sans"},
    {"Arabic", u"\u0645\u0631\u062D\u0628\u0627", true, "DejaVu Sans"},
    // Persian's and Urdu's letters that DejaVu Sans has (pe, tcheh, jeh, gaf, tteh, noon ghunna).
    {"Persian", u"\u067E\u0686\u0698\u06AF\u0679\u06BA", true, "DejaVu Sans"},
    {"Devanagari", u"\u0928\u092E\u0938\u094D\u0924\u0947", false, "Lohit Devanagari"},
    {"CJK", u"\u8C03\u8282\u9600", false, "WenQuanYi Micro Hei"},
    {"Kana", u"\u30AB\u30BF\u30AB\u30CA", false, "WenQuanYi Micro Hei"},
    // "Report of the control valve", "control valve" in two words, "is" (heh goal, yeh barree).
    {"Thai", u"\u0E23\u0E32\u0E22\u0E07\u0E32\u0E19\u0E27\u0E32\u0E25\u0E4C\u0E27\u0E04\u0E27\u0E1A\u0E04\u0E38\u0E21",
     false, nullptr},
    {"Tamil", u"\u0B95\u0B9F\u0BCD\u0B9F\u0BC1\u0BAA\u0BCD\u0BAA\u0BBE\u0B9F\u0BCD\u0B9F\u0BC1", false, nullptr},
    {"Tamil", u"\u0BB5\u0BBE\u0BB2\u0BCD\u0BB5\u0BC1", false, nullptr},
    {"Urdu", u"\u06C1\u06D2", true, nullptr},
    {"Bengali", u"\u09AD\u09BE\u09B2\u09AD", false, nullptr},
    {"Gujarati", u"\u0AB5\u0ABE\u0AB2\u0ACD\u0AB5", false, nullptr},
    {"Sinhala", u"\u0D9A\u0DCF\u0DBB\u0DCA\u0DBA\u0DBA", false, nullptr},
    {"Khmer", u"\u179C\u17C9\u17B6\u179B\u17CB", false, nullptr},
};

std::vector<char32_t> CodePoints(std::u16string_view Text) {
  std::vector<char32_t> R;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    char32_t C = Text[I];
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < Text.size()) C = 0x10000 + ((C - 0xD800) << 10) + (Text[++I] - 0xDC00);
    R.push_back(C);
  }
  return R;
}

bool InChain(const gfx::TFontFace* F, bool Bold) {
  const auto& Chain = gfx::FallbackFaces(Bold, false);
  return std::find(Chain.begin(), Chain.end(), F) != Chain.end();
}

} // namespace

TEST(ScriptFaces, EveryCharacterOfEveryScriptHasAGlyphInTheFaceItGoesTo) {
  for (const bool Bold : {false, true}) {
    const gfx::TFontFace* Arial = gfx::FindFace("Arial", Bold, false);
    ASSERT_NE(Arial, nullptr);
    const auto Sized = gfx::TSizedFont::Get(Arial, 100);
    for (const TWord& W : Words) {
      SCOPED_TRACE(std::string(W.Script) + (Bold ? " bold " : " ") + rt::Utf16ToUtf8(W.Text));
      std::set<const gfx::TFontFace*> Faces;
      for (const char32_t C : CodePoints(W.Text)) {
        // Measuring and unshaped drawing: the sized font; the face the chain picks says the same.
        const gfx::TGlyphRef G = Sized->Glyph(C);
        ASSERT_NE(G.Face, nullptr) << std::hex << static_cast<unsigned>(C);
        EXPECT_NE(G.Glyph, 0u) << std::hex << static_cast<unsigned>(C);
        EXPECT_EQ(G.Face, gfx::FaceForCharacter(Arial, C)) << std::hex << static_cast<unsigned>(C);
        EXPECT_EQ(G.Face->GlyphIndex(C), G.Glyph);
        Faces.insert(G.Face);
      }
      // One face draws the whole word, the one it always had or, for the scripts the chain
      // lacks, a face outside the chain in the style asked for.
      ASSERT_EQ(Faces.size(), 1u);
      const gfx::TFontFace* Face = *Faces.begin();
      if (W.Family) {
        EXPECT_EQ(Face->Family(), W.Family);
      } else {
        EXPECT_FALSE(InChain(Face, Bold)) << Face->Family();
        EXPECT_EQ(Face->Bold(), Bold) << Face->FileName();
      }
      // Shaping, as the viewer's canvas and the PDF export do it: no glyph is the missing one.
      const auto Runs = gfx::ShapeText(Arial, W.Text, W.RTL);
      ASSERT_FALSE(Runs.empty());
      for (const gfx::TShapedRun& Run : Runs) {
        EXPECT_EQ(Run.Face, Face);
        for (const gfx::TShapedGlyph& SG : Run.Glyphs) EXPECT_NE(SG.Glyph, 0) << rt::Utf16ToUtf8(SG.Text);
      }
    }
  }
}

TEST(ScriptFaces, TheSameCharacterAsksTheCoverageOnce) {
  // A character the chain lacks is answered from what was found before: the same face each
  // time, for the measuring and the shaping road alike; one nobody has stays without a face.
  const gfx::TFontFace* Arial = gfx::FindFace("Arial", false, false);
  const gfx::TFontFace* Thai = gfx::CoveringFace(Arial, U'\u0E23');
  ASSERT_NE(Thai, nullptr);
  EXPECT_EQ(gfx::CoveringFace(Arial, U'\u0E23'), Thai);
  EXPECT_EQ(gfx::CoveringFace(Arial, U'\u0E32'), Thai);
  EXPECT_EQ(gfx::CoveringFace(Arial, U'\uE000'), nullptr);
  // Controls and invisible characters never send text to another face.
  for (const char32_t C : {U'\t', U'\u200D', U'\u2066', U'\u061C', U'\uFEFF'})
    EXPECT_EQ(gfx::CoveringFace(Arial, C), nullptr) << std::hex << static_cast<unsigned>(C);
}

TEST(ScriptFaces, TheFaceForAScriptTheChainLacksIsOfTheKindOfTheFamilyAsked) {
  // Of the faces that cover a script alike, the one whose family shares the asked family's kind
  // (sans with sans, serif with serif); never a face with only part of the script's block.
  struct {
    const char* Family;
    char32_t C;
    const char* Word;
  } Rows[] = {{"Arial", U'\u0E23', "Sans"}, {"Times New Roman", U'\u0E23', "Serif"},
              {"Arial", U'\u0B95', "Sans"}, {"Times New Roman", U'\u0B95', "Serif"},
              {"Arial", U'\u06C1', "Sans"}, {"Arial", U'\u0D9A', "Sans"}};
  for (const auto& R : Rows) {
    const gfx::TFontFace* Face = gfx::CoveringFace(gfx::FindFace(R.Family, false, false), R.C);
    ASSERT_NE(Face, nullptr) << R.Family << " " << std::hex << static_cast<unsigned>(R.C);
    EXPECT_NE((" " + Face->Family() + " ").find(std::string(" ") + R.Word + " "), std::string::npos)
        << R.Family << " " << std::hex << static_cast<unsigned>(R.C) << ": " << Face->Family();
  }
}

namespace {

constexpr gfx::TColor Red = 0x0000FF;

// The ink of a text drawn in a family as the viewer draws memo text (shaped when it needs it),
// cropped to its box: rows of '.' and 'r'.
std::vector<std::string> InkOf(const std::string& Family, std::u16string_view Text, bool RTL) {
  constexpr int W = 900, H = 120;
  gfx::TBitmap B(W, H);
  B.Canvas().Brush = {gfx::clWhite, gfx::bsSolid};
  B.Canvas().FillRect({0, 0, W, H});
  B.Canvas().Font.SetName(Family);
  B.Canvas().Font.SetColor(Red);
  gfx::TTextOut T;
  T.X = 20;
  T.Y = 20;
  T.Text = std::u16string(Text);
  T.FontHeight = 40;
  T.Shape = gfx::NeedsShaping(Text);
  if (RTL) T.Options |= gfx::ETO_RTLREADING;
  B.Canvas().ExtTextOut(T);
  int L = W, R = -1, Top = H, Bottom = -1;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X)
      if (B.Pixel(X, Y) == Red) L = std::min(L, X), R = std::max(R, X), Top = std::min(Top, Y), Bottom = std::max(Bottom, Y);
  std::vector<std::string> Ink;
  for (int Y = Top; Y <= Bottom; ++Y) {
    std::string Row;
    for (int X = L; X <= R; ++X) Row += B.Pixel(X, Y) == Red ? 'r' : '.';
    Ink.push_back(Row);
  }
  return Ink;
}

} // namespace

TEST(ScriptFaces, TheCanvasDrawsEveryScriptInTheFaceThatHasIt) {
  // A word drawn in Arial looks exactly as the same word drawn in the face that has its letters
  // (so its glyphs, not Arial's missing-glyph boxes), and unlike a row of those boxes.
  const gfx::TFontFace* Arial = gfx::FindFace("Arial", false, false);
  for (const TWord& W : Words) {
    SCOPED_TRACE(std::string(W.Script) + " " + rt::Utf16ToUtf8(W.Text));
    const gfx::TFontFace* Face = gfx::FaceForCharacter(Arial, CodePoints(W.Text).front());
    ASSERT_NE(Face, nullptr);
    const auto Ink = InkOf("Arial", W.Text, W.RTL);
    ASSERT_FALSE(Ink.empty());
    EXPECT_EQ(Ink, InkOf(Face->Family(), W.Text, W.RTL)) << Face->Family();
    EXPECT_NE(Ink, InkOf("Arial", std::u16string(W.Text.size(), u'\uE000'), false));
  }
}
