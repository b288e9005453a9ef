#include "platform/gfx/GlyphCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/FontFace.h"
#include "platform/gfx/Picture.h"
#include "platform/gfx/RasterCanvas.h"

using namespace gfx;

namespace {

bool SameImage(const TGlyphImage& A, const TGlyphImage& B) {
  return A.Left == B.Left && A.Top == B.Top && A.Width == B.Width && A.Rows == B.Rows &&
         (A.Width * A.Rows == 0 || std::memcmp(A.Cover.get(), B.Cover.get(), static_cast<std::size_t>(A.Width) * A.Rows) == 0);
}

// Keys of Count distinct glyphs: CJK ideographs of the fallback chain at Px pixels.
std::vector<TGlyphKey> Ideographs(int Count, int Px, int Turn = 0) {
  const auto Sized = TSizedFont::Get(FindFace("Arial", false, false), Px);
  std::vector<TGlyphKey> Keys;
  for (char32_t C = 0x4E00; static_cast<int>(Keys.size()) < Count; ++C) {
    const TGlyphRef G = Sized->Glyph(C);
    if (G.Face != nullptr && G.Glyph != 0) Keys.push_back({G.Face, G.Glyph, Px, Turn, TGlyphRendering::Grey});
  }
  return Keys;
}

} // namespace

// Without a bound, a cache of every glyph of every size a template asks for grows with what
// users type; with one, the least recently used glyphs leave and every glyph still draws as
// rendered.
TEST(GlyphCache, StaysWithinItsBoundAndGivesEveryGlyphAsRendered) {
  TGlyphCache Cache(64 << 10);
  const std::vector<TGlyphKey> Keys = Ideographs(600, 24);
  for (const TGlyphKey& K : Keys) {
    const auto Got = Cache.Get(K);
    ASSERT_GT(Got->Width, 0);
    EXPECT_TRUE(SameImage(*Got, *RenderGlyph(K)));
    ASSERT_LE(Cache.Bytes(), Cache.MaxBytes());
  }
  EXPECT_EQ(Cache.Rendered(), Keys.size());
  EXPECT_LT(Cache.Count(), Keys.size()) << "glyphs left the cache";
  EXPECT_GT(Cache.Count(), 0u);
  // The glyph just asked is kept: asked again, it is not rendered again.
  const std::uint64_t Before = Cache.Rendered();
  Cache.Get(Keys.back());
  EXPECT_EQ(Cache.Rendered(), Before);
  // A glyph larger than a shard's share is drawn all the same and not kept.
  const TGlyphKey Huge = Ideographs(1, 400).front();
  ASSERT_GT(RenderGlyph(Huge)->Bytes(), Cache.MaxBytes() / TGlyphCache::Shards);
  EXPECT_GT(Cache.Get(Huge)->Width, 300);
  EXPECT_LE(Cache.Bytes(), Cache.MaxBytes());
  Cache.Clear();
  EXPECT_EQ(Cache.Bytes(), 0u);
  EXPECT_EQ(Cache.Count(), 0u);
  // The shared cache has its bound.
  EXPECT_EQ(TGlyphCache::Shared().MaxBytes(), MaxGlyphCacheBytes);
}

// A glyph rendered on one thread serves every other: threads drawing what one drew render
// nothing more, and threads filling a small cache at once (evicting one another's glyphs) each
// get their glyphs whole.
TEST(GlyphCache, ThreadsShareTheGlyphsOneRendered) {
  TGlyphCache Cache;
  const std::vector<TGlyphKey> Keys = Ideographs(200, 18, 300);
  std::vector<std::shared_ptr<const TGlyphImage>> First;
  std::thread([&] {
    for (const TGlyphKey& K : Keys) First.push_back(Cache.Get(K));
  }).join();
  ASSERT_EQ(Cache.Rendered(), Keys.size());
  std::atomic<int> Different{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < 6; ++T)
    Threads.emplace_back([&] {
      for (std::size_t I = 0; I < Keys.size(); ++I)
        if (Cache.Get(Keys[I]) != First[I]) ++Different;
    });
  for (auto& T : Threads) T.join();
  EXPECT_EQ(Cache.Rendered(), Keys.size()) << "no thread rendered again what another had";
  EXPECT_EQ(Different.load(), 0);

  TGlyphCache Small(32 << 10);
  const std::vector<TGlyphKey> Many = Ideographs(300, 20);
  std::vector<std::shared_ptr<const TGlyphImage>> Expected;
  for (const TGlyphKey& K : Many) Expected.push_back(RenderGlyph(K));
  std::atomic<int> Wrong{0};
  Threads.clear();
  for (int T = 0; T < 6; ++T)
    Threads.emplace_back([&, T] {
      for (int Round = 0; Round < 3; ++Round)
        for (std::size_t I = 0; I < Many.size(); ++I) {
          const std::size_t J = (I * 7 + static_cast<std::size_t>(T) * 31) % Many.size();
          if (!SameImage(*Small.Get(Many[J]), *Expected[J])) ++Wrong;
        }
    });
  for (auto& T : Threads) T.join();
  EXPECT_EQ(Wrong.load(), 0);
  EXPECT_LE(Small.Bytes(), Small.MaxBytes());
}

namespace {

struct TTextCase {
  const char* Name;
  const char* Family;
  std::u16string Text;
  int Px = 16;
  TFontStyles Style = 0;
  int Escapement = 0;
  TColor Color = clBlack;
  bool Clipped = false;
  bool Shape = false;
};

const TTextCase TextCases[] = {
    {"small", "Arial", u"Control valve sizing 0123456789", 9},
    {"body", "Times New Roman", u"Inlet pressure, outlet pressure (bar)", 13},
    {"large", "Arial", u"Data Sheet", 60},
    {"bold", "Arial", u"Bold heading", 16, FontStyles({fsBold})},
    {"italic", "Times New Roman", u"Italic note", 16, FontStyles({fsItalic})},
    {"bold italic underline", "Courier New", u"Every style", 14,
     FontStyles({fsBold, fsItalic, fsUnderline, fsStrikeOut})},
    {"turned 90", "Arial", u"Upwards", 16, 0, 900},
    {"turned 30", "Arial", u"At thirty degrees", 16, 0, 300},
    {"turned 180", "Arial", u"Upside down", 16, 0, 1800},
    {"turned -45", "Arial", u"Down the slope", 16, 0, -450},
    {"right to left", "Arial", u"\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627", 18},
    {"cjk and fallback", "Arial", u"\u5317\u4EAC \u029F \U0001D400", 20},
    {"coloured and clipped", "Arial", u"Clipped to half", 24, FontStyles({fsUnderline}), 0, 0x2040C0, true},
    // Bold its face lacks: the regular outlines thickened, kept apart from the regular glyphs.
    {"bold a face lacks", "Lohit Devanagari", u"\u0928\u093F\u092F\u0902\u0924\u094D\u0930\u0923", 18,
     FontStyles({fsBold}), 0, clBlack, false, true},
    {"the same regular", "Lohit Devanagari", u"\u0928\u093F\u092F\u0902\u0924\u094D\u0930\u0923", 18, 0, 0,
     clBlack, false, true},
    // Glyphs shaping chose (joined forms, a ligature, a conjunct), cached by their index.
    {"shaped", "Arial", u"\u0645\u0631\u062D\u0628\u0627 \u0644\u0627 \u0928\u092E\u0938\u094D\u0924\u0947", 18, 0, 0,
     clBlack, false, true},
};

// TextCases drawn on a page with a grey band under half of it (blending over colour as well as
// white); the glyphs through Cache (null: rendered for the drawing).
std::unique_ptr<TBitmap> Draw(TGlyphCache* Cache, TGlyphRendering Rendering = TGlyphRendering::Grey) {
  auto Page = std::make_unique<TBitmap>(420, 40 * static_cast<int>(std::size(TextCases)) + 80);
  TBitmap& B = *Page;
  TRasterCanvas C(B);
  C.SetGlyphCache(Cache);
  C.TextRendering = Rendering;
  C.Brush = {clWhite, bsSolid};
  C.FillRect({0, 0, B.Width(), B.Height()});
  C.Brush = {0xC0C0C0, bsSolid};
  C.FillRect({210, 0, 420, B.Height()});
  int Y = 40;
  for (const TTextCase& K : TextCases) {
    C.Font.SetName(K.Family);
    C.Font.SetStyle(K.Style);
    C.Font.SetColor(K.Color);
    TTextOut T;
    T.X = K.Escapement == 1800 ? 300 : 20;
    T.Y = Y;
    T.Text = K.Text;
    T.FontHeight = K.Px;
    T.Escapement = K.Escapement;
    T.Shape = K.Shape;
    if (K.Clipped) {
      T.Options = ETO_CLIPPED;
      T.Clip = TRect{20, Y, 120, Y + 12};
    }
    C.ExtTextOut(T);
    Y += 40;
  }
  return Page;
}

int GreyLevels(const TBitmap& B) {
  int N = 0;
  for (int Y = 0; Y < B.Height(); ++Y)
    for (int X = 0; X < 210; ++X) {
      const TColor P = B.Pixel(X, Y);
      if (P != clWhite && P != clBlack && P != 0x2040C0) ++N;
    }
  return N;
}

} // namespace

// The cache changes nothing of a picture: every kind of text drawn through it (rendered the
// first time, found the second) is the picture drawn without it, pixel for pixel.
TEST(GlyphCache, TextDrawnThroughTheCacheIsThePictureDrawnWithout) {
  TGlyphCache Cache;
  for (const TGlyphRendering R : {TGlyphRendering::Grey, TGlyphRendering::Mono}) {
    const auto Without = Draw(nullptr, R);
    const auto First = Draw(&Cache, R), Second = Draw(&Cache, R);
    EXPECT_EQ(First->Data(), Without->Data());
    EXPECT_EQ(Second->Data(), Without->Data());
  }
  EXPECT_GT(Cache.Count(), 100u);
}

// Text was drawn in two levels (jagged); it is drawn with grey levels now, and stands where it
// stood: every case's ink lies where the two-level drawing put it, give or take a pixel.
TEST(RasterCanvas, TextIsDrawnSmoothWhereItStood) {
  const auto GreyPage = Draw(nullptr), MonoPage = Draw(nullptr, TGlyphRendering::Mono);
  const TBitmap &Grey = *GreyPage, &Mono = *MonoPage;
  EXPECT_EQ(GreyLevels(Mono), 0);
  EXPECT_GT(GreyLevels(Grey), 1000);
  for (std::size_t I = 0; I < std::size(TextCases); ++I) {
    SCOPED_TRACE(TextCases[I].Name);
    // The ink of a case: pixels at least half dark, in its band of the page.
    auto Ink = [&](const TBitmap& B) {
      TRect R{10000, 10000, -1, -1};
      const int Top = 40 * static_cast<int>(I) + 40 - 20, Bottom = Top + 40 + (TextCases[I].Escapement ? 120 : 0);
      for (int Y = std::max(0, Top); Y < std::min(B.Height(), Bottom); ++Y)
        for (int X = 0; X < 210; ++X) {
          const TColor P = B.Pixel(X, Y);
          if ((P & 0xFF) + (P >> 8 & 0xFF) + (P >> 16 & 0xFF) < 3 * 128)
            R = {std::min(R.Left, X), std::min(R.Top, Y), std::max(R.Right, X + 1), std::max(R.Bottom, Y + 1)};
        }
      return R;
    };
    if (TextCases[I].Escapement != 0) continue;  // turned cases run into their neighbours' bands
    const TRect G = Ink(Grey), M = Ink(Mono);
    ASSERT_GT(M.Right, M.Left);
    EXPECT_NEAR(G.Left, M.Left, 2);
    EXPECT_NEAR(G.Right, M.Right, 2);
    EXPECT_NEAR(G.Top, M.Top, 2);
    EXPECT_NEAR(G.Bottom, M.Bottom, 2);
  }
}

// A text whose line lies outside the bitmap, the clip or its own clip looks at no glyph.
TEST(RasterCanvas, TextOutsideWhatTheCanvasShowsLooksAtNoGlyph) {
  struct Case {
    const char* Name;
    int X, Y, Escapement;
    std::optional<TRect> CanvasClip, TextClip;
    bool Drawn;
  } Cases[] = {
      {"inside", 10, 10, 0, {}, {}, true},
      {"below the bitmap", 10, 500, 0, {}, {}, false},
      {"above the bitmap", 10, -80, 0, {}, {}, false},
      {"right of the bitmap (advances given)", 400, 10, 0, {}, {}, false},
      {"outside the canvas's clip", 10, 10, 0, TRect{0, 60, 200, 100}, {}, false},
      {"outside its own clip", 10, 10, 0, {}, TRect{0, 60, 200, 100}, false},
      {"turned into the bitmap", 10, 190, 900, {}, {}, true},
      {"turned beside it", 250, 190, 900, {}, {}, false},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    TBitmap B(200, 200);
    TRasterCanvas C(B);
    C.SetClipRect(K.CanvasClip);
    C.Font.SetName("Arial");
    TTextOut T;
    T.X = K.X;
    T.Y = K.Y;
    T.Text = u"Twelve chars";
    T.Dx.assign(T.Text.size(), 8);
    T.FontHeight = 16;
    T.Escapement = K.Escapement;
    if (K.TextClip) {
      T.Options = ETO_CLIPPED;
      T.Clip = K.TextClip;
    }
    C.ExtTextOut(T);
    EXPECT_EQ(C.GlyphsDrawn(), K.Drawn ? T.Text.size() : 0u);
  }
}
