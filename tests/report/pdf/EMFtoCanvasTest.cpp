// Metafiles played onto the raster canvas: the same pixels as the drawing done directly, frames
// stretched onto their target, the independent writer's metafiles, metafile graphics drawing
// through the registered player, and damaged metafiles that end cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/chart/Chart.h"
#include "platform/gfx/MetafileCanvas.h"
#include "platform/gfx/Picture.h"
#include "platform/gfx/RasterCanvas.h"
#include "report/engine/repClass.h"
#include "report/engine/repRes.h"
#include "report/pdf/repEMFtoCanvas.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/pdf/DamagedCorpus.h"

namespace {

// The metafile bytes are wrapped in a stream and played scaled onto Target.
void PlayOn(const std::string& Emf, gfx::TCanvas& C, const gfx::TRect& Target) {
  rt::TStringStream In(Emf);
  TEMFtoCanvasExport Player(&In, C, Target);
  Player.PlayMetaFile();
}

// Pixels whose colours differ by more than a little.
int Differing(const gfx::TBitmap& A, const gfx::TBitmap& B) {
  // Loops over A's size, so B must be at least as large as A.
  int N = 0;
  for (int Y = 0; Y < A.Height(); ++Y)
    for (int X = 0; X < A.Width(); ++X) {
      const gfx::TColor P = A.Pixel(X, Y), Q = B.Pixel(X, Y);
      int D = 0;
      // Sums the absolute differences of the three 8-bit channels in bits 0 to 23. For example,
      // 0x000000 against 0x141414 sums to 3 × 20 = 60, which is not counted, because only sums
      // above 60 are.
      for (int S = 0; S < 24; S += 8) D += std::abs(static_cast<int>((P >> S) & 0xFF) - static_cast<int>((Q >> S) & 0xFF));
      if (D > 60) ++N;
    }
  return N;
}

// Counts exact matches inside R, with the right and bottom edges excluded.
int CountColor(const gfx::TBitmap& B, const gfx::TRect& R, gfx::TColor C) {
  int N = 0;
  for (int Y = R.Top; Y < R.Bottom; ++Y)
    for (int X = R.Left; X < R.Right; ++X) N += B.Pixel(X, Y) == C;
  return N;
}

void Whiten(gfx::TBitmap& B) {
  // Fills the whole bitmap white so that unpainted pixels can be checked for white.
  B.Canvas().Brush = {gfx::clWhite, gfx::bsSolid};
  B.Canvas().FillRect({0, 0, B.Width(), B.Height()});
}

// Every primitive the views and the chart use, with pens, hatches, clipping, text and bitmaps.
void Scene(gfx::TCanvas& C) {
  // Scene takes any canvas, so the same calls reach both a bitmap and a metafile recorder.
  C.Pen = {0x000000, 3, gfx::psSolid, gfx::pmCopy};
  C.Brush = {0x00C000, gfx::bsSolid};
  C.Rectangle(10, 10, 70, 50);
  C.Brush.Color = 0xC00000;
  C.Ellipse(80, 20, 150, 100);
  C.Brush.Color = 0x0000C0;
  C.Polygon({{10, 110}, {40, 60}, {70, 110}});
  C.Pen = {0x808000, 1, gfx::psSolid, gfx::pmCopy};
  C.MoveTo(0, 115);
  C.LineTo(200, 115);
  C.Polyline({{160, 10}, {190, 40}, {160, 70}});
  C.Brush = {0x0080FF, gfx::bsCross};
  // With a transparent background, the gaps in the cross hatch keep what lies behind them.
  C.BkMode = gfx::bkTransparent;
  C.Rectangle(160, 80, 196, 110);
  C.Brush = {0xFF00FF, gfx::bsSolid};
  C.FillRect({2, 122, 40, 140});
  C.RoundRect(50, 120, 90, 146, 10, 10);
  gfx::TBitmap B(4, 4);
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 4; ++X) B.SetPixel(X, Y, Y < 2 ? 0x0000FF : 0xFF0000);
  C.StretchDraw({100, 110, 140, 150}, B);
  // The rectangle spans 140 to 200 but must only paint 150 to 175. The clip is then removed for
  // the text.
  C.SetClipRect(gfx::TRect{150, 120, 175, 150});
  C.Brush = {0x004080, gfx::bsSolid};
  // With a clear pen, only the fill is drawn, so the clip edges are exactly where the fill stops.
  C.Pen.Style = gfx::psClear;
  C.Rectangle(140, 110, 200, 160);
  C.SetClipRect(std::nullopt);
  C.Font.SetName("Arial");
  C.Font.SetColor(0x000080);
  gfx::TTextOut T;
  T.X = 12;
  T.Y = 64;
  T.Text = u"Played";
  T.FontHeight = 14;
  C.ExtTextOut(T);
}

} // namespace

TEST(EMFtoCanvas, PlayedMetafileMatchesTheDirectDrawing) {
  const int W = 200, H = 160;
  gfx::TBitmap Direct(W, H);
  Whiten(Direct);
  Scene(Direct.Canvas());
  gfx::TMetafileCanvas Meta(W, H);
  Scene(Meta);
  gfx::TBitmap Played(W, H);
  Whiten(Played);
  // The target equals the frame, so playing maps one to one.
  PlayOn(Meta.Bytes(), Played.Canvas(), {0, 0, W, H});
  // Shapes keep the device rules, text its advances: nearly every pixel agrees.
  EXPECT_LT(Differing(Direct, Played), W * H / 200) << Differing(Direct, Played) << " pixels differ";
  // The clipped rectangle stays inside its clip.
  EXPECT_EQ(Played.Pixel(145, 130), Direct.Pixel(145, 130));
  EXPECT_EQ(Played.Pixel(160, 130), 0x004080);
  EXPECT_EQ(Played.Pixel(180, 130), Direct.Pixel(180, 130));
}

// Shaped text whose marks, viramas and joiners advance nothing: each cluster stands where the
// record's advances put it, as drawn directly (a zero advance is no advance of one unit).
TEST(EMFtoCanvas, ShapedTextWithZeroAdvancesStandsWhereDrawnDirectly) {
  // Dx holds one advance for each UTF-16 unit of Text. Each case has as many entries as its text
  // has units.
  struct TCase {
    const char* Name;
    std::u16string Text;
    std::vector<int> Dx;
  } Cases[] = {
      {"vowel signs, an anusvara and a conjunct", u"\u0928\u093F\u092F\u0902\u0924\u094D\u0930\u0923",
       {14, 0, 11, 0, 9, 0, 0, 12}},
      {"a run joined to the one before across a joiner", u"\u200D\u0627\u0644\u0645", {0, 7, 7, 14}},
      {"combining accents", u"Cafe\u0301 e\u0301te\u0301", {11, 9, 6, 9, 0, 5, 9, 0, 6, 9, 0}},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    const int W = 200, H = 40;
    auto Draw = [&](gfx::TCanvas& C) {
      C.Font.SetName("Arial");
      gfx::TTextOut T;
      T.X = 10;
      T.Y = 8;
      T.Text = K.Text;
      T.Dx = K.Dx;
      T.FontHeight = 20;
      T.Shape = true;
      C.ExtTextOut(T);
    };
    gfx::TBitmap Direct(W, H);
    Whiten(Direct);
    Draw(Direct.Canvas());
    gfx::TMetafileCanvas Meta(W, H);
    Draw(Meta);
    gfx::TBitmap Played(W, H);
    Whiten(Played);
    PlayOn(Meta.Bytes(), Played.Canvas(), {0, 0, W, H});
    // At most 10 pixels may differ.
    EXPECT_LT(Differing(Direct, Played), 10) << Differing(Direct, Played) << " pixels differ";
  }
}

TEST(EMFtoCanvas, TheFrameIsStretchedOntoTheTargetAndClippedToIt) {
  gfx::TMetafileCanvas Meta(100, 50);
  Meta.Brush = {0x0000FF, gfx::bsSolid};
  Meta.FillRect({10, 10, 50, 30});
  // Beyond the frame: never drawn outside the target.
  Meta.FillRect({90, 40, 400, 400});
  const std::string Emf = Meta.Bytes();
  struct Case {
    gfx::TRect Target;
    gfx::TRect Red;  // where the first rectangle lands
  } Cases[] = {
      {{0, 0, 100, 50}, {10, 10, 50, 30}},
      {{20, 30, 220, 130}, {40, 50, 120, 90}},   // twice the size, moved
      {{0, 0, 50, 25}, {5, 5, 25, 15}},          // half the size
  };
  // The bitmap is larger than every target, so pixels beyond a target exist and can be checked.
  for (const Case& K : Cases) {
    gfx::TBitmap B(240, 140);
  Whiten(B);
    // In the second case, the target is 200 × 100, twice the 100 × 50 frame. The rectangle's left
    // edge 10 maps to 20 + 2 × 10 = 40, and its top 10 maps to 30 + 2 × 10 = 50, as the case
    // expects.
    PlayOn(Emf, B.Canvas(), K.Target);
    const gfx::TRect& R = K.Red;
    // Every pixel of the scaled rectangle must be the fill colour.
    EXPECT_EQ(CountColor(B, R, 0x0000FF), R.Width() * R.Height()) << K.Target.Left << "," << K.Target.Top;
    EXPECT_EQ(B.Pixel(R.Left - 1, R.Top), gfx::clWhite);
    EXPECT_EQ(B.Pixel(R.Right, R.Bottom - 1), gfx::clWhite);
    EXPECT_EQ(B.Pixel(K.Target.Right, K.Target.Bottom - 1), gfx::clWhite) << "drawn beyond the target";
    // The out-of-frame rectangle reaches the target's last pixel, but no further.
    EXPECT_EQ(B.Pixel(K.Target.Right - 1, K.Target.Bottom - 1), 0x0000FF);
    // The canvas's clip is empty again after playing.
    EXPECT_FALSE(B.Canvas().ClipRect()) << "the canvas gets its clip back";
  }
}

TEST(EMFtoCanvas, ChartMetafileDrawsLikeTheChartItself) {
  chart::TChart C;
  C.Width = 480;
  C.Height = 320;
  C.Title.Text = {"Flow versus travel"};
  C.LeftAxis.Title = "Flow gpm";
  C.BottomAxis.Title = "% Travel";
  C.Border = {gfx::clBlack, 2, true};
  auto* Line = C.AddSeries(std::make_unique<chart::TLineSeries>());
  Line->LinePen.Width = 2;
  for (int I = 2; I <= 18; ++I) Line->Add(I * I * 1.5, std::to_string(I * 5), 0x0000FF);
  auto* Marks = C.AddSeries(std::make_unique<chart::TPointSeries>());
  Marks->Pointer.HorizSize = Marks->Pointer.VertSize = 3;
  Marks->AddXY(8, 90, "Norm Cv 31.0", 0x008000);
  gfx::TBitmap Direct(C.Width, C.Height);
  Whiten(Direct);
  C.Draw(Direct.Canvas(), {0, 0, C.Width, C.Height});
  gfx::TBitmap Played(C.Width, C.Height);
  Whiten(Played);
  // The chart's metafile is played at its own size, so it must match the chart drawn directly.
  PlayOn(C.ChartCreateMetafile({0, 0, C.Width, C.Height}).Bytes, Played.Canvas(), {0, 0, C.Width, C.Height});
  EXPECT_LT(Differing(Direct, Played), C.Width * C.Height / 200) << Differing(Direct, Played) << " pixels differ";
}

// Written by the independent metafile library (LibEMFWriter.cpp): a rectangle, an ellipse,
// curves, a polygon and text, some of it turned.
std::string LibEMFDrawing();

TEST(EMFtoCanvas, MetafileOfAnIndependentWriterDraws) {
  const std::string Emf = LibEMFDrawing();
  // The header must reach past offsets 72 and 80, which are read below.
  ASSERT_GT(Emf.size(), 108u);
  gfx::TBitmap B(400, 300);
  Whiten(B);
  PlayOn(Emf, B.Canvas(), {0, 0, 400, 300});
  // Its coordinates are pixels of the writer's reference device: the frame (400 by 300 pixels
  // at 96 per inch) covers fewer of them, so the drawing is scaled up by K.
  std::int32_t Device = 0, Millimetres = 0;
  // In the EMF header, offset 72 holds the reference device's width in pixels, and offset 80 holds
  // its width in millimetres.
  std::memcpy(&Device, Emf.data() + 72, 4);
  std::memcpy(&Millimetres, Emf.data() + 80, 4);
  // 400 pixels at 96 per inch are 400 / 96 × 25.4 ≈ 105.83 mm. For example, a device of 3 pixels
  // per mm spans about 317.5 pixels in that width, which gives K ≈ 1.26.
  const double K = 400 / (double(Device) / Millimetres * 105.83);
  auto At = [K](int X, int Y) { return std::pair{static_cast<int>(X * K), static_cast<int>(Y * K)}; };
  // Returns a square of side 2R + 1 centred on the mapped point.
  auto Around = [&](int X, int Y, int R) {
    const auto [PX, PY] = At(X, Y);
    return gfx::TRect{PX - R, PY - R, PX + R + 1, PY + R + 1};
  };
  const gfx::TColor Fill = 0xC8E6C8, Blue = 0xFF0000;
  EXPECT_EQ(B.Pixel(At(5, 150).first, At(5, 150).second), gfx::clWhite) << "outside the rectangle";
  EXPECT_EQ(B.Pixel(At(300, 200).first, At(300, 200).second), Fill) << "inside the rectangle";
  EXPECT_GT(CountColor(B, Around(10, 150, 3), Blue), 0) << "the rectangle's outline";
  EXPECT_GT(CountColor(B, Around(40, 70, 3), Blue), 0) << "the ellipse's left edge";
  EXPECT_EQ(CountColor(B, Around(90, 55, 3), Blue), 0) << "the ellipse's inside";
  EXPECT_GT(CountColor(B, Around(120, 90, 3), Blue), 0) << "the line through the ellipse";
  const auto [TX, TY] = At(160, 40);
  // More than 40 black pixels must fall in a 120 × 24 patch at the text's reference point.
  EXPECT_GT(CountColor(B, {TX, TY, TX + 120, TY + 24}, gfx::clBlack), 40) << "the text";
  // Turned a quarter upwards from its reference point: a tall, narrow patch of ink.
  const auto [UX, UY] = At(60, 250);
  EXPECT_GT(CountColor(B, {UX, UY - 70, UX + 24, UY}, gfx::clBlack), 40) << "the turned text";
  EXPECT_EQ(CountColor(B, {UX + 24, UY - 20, UX + 90, UY}, gfx::clBlack), 0) << "the turned text runs upwards";
}

TEST(EMFtoCanvas, MetafileGraphicsDrawThroughTheRegisteredPlayer) {
  // Registers the player that metafile graphics use when drawn.
  EMFCanvasPlayerInitialization();
  gfx::TMetafileCanvas Meta(40, 20);
  Meta.Brush = {0x00FF00, gfx::bsSolid};
  Meta.FillRect({0, 0, 40, 20});
  gfx::TPicture P;
  P.SetGraphic(Meta.Metafile());
  gfx::TBitmap B(100, 60);
  Whiten(B);
  P.Graphic()->Draw(B.Canvas(), {10, 10, 90, 50});
  // The 40 × 20 metafile is stretched onto 80 × 40, and every pixel of that area must be green.
  EXPECT_EQ(CountColor(B, {10, 10, 90, 50}, 0x00FF00), 80 * 40);
  EXPECT_EQ(B.Pixel(9, 9), gfx::clWhite);
  EXPECT_EQ(B.Pixel(90, 50), gfx::clWhite);
}

// The chart page's road: a picture view holding the chart's metafile, drawn onto a raster page.
TEST(EMFtoCanvas, PictureViewDrawsItsMetafileOntoARasterPage) {
  // Resources must be started before the report objects are built.
  enginesetup::StartResources();
  EMFCanvasPlayerInitialization();
  chart::TChart C;
  C.Width = 300;
  C.Height = 200;
  C.LeftAxis.Title = "Flow gpm";
  auto* Line = C.AddSeries(std::make_unique<chart::TLineSeries>());
  for (int I = 0; I < 10; ++I) Line->Add(I * 3.0);
  const chart::TChartMetafile M = C.ChartCreateMetafile({0, 0, C.Width, C.Height});

  TrepReport Report(nullptr);
  auto* Page = new TrepReportPage(&Report);
  auto* View = new TrepPictureView(Page);
  View->SetLeft(20);
  View->SetTop(10);
  View->SetWidth(300);
  View->SetHeight(200);
  View->Picture().SetGraphic(M.Metafile());
  gfx::TBitmap OnPage(340, 220);
  Whiten(OnPage);
  View->Draw(OnPage.Canvas(), 1, 1, 0, 0);
  gfx::TBitmap Expected(340, 220);
  Whiten(Expected);
  // Plays the same metafile onto the view's bounds, 20 to 320 by 10 to 210, for comparison.
  PlayOn(M.Bytes, Expected.Canvas(), {20, 10, 320, 210});
  EXPECT_LT(Differing(Expected, OnPage), 340 * 220 / 200);
  EXPECT_GT(CountColor(OnPage, {20, 10, 320, 210}, gfx::clBlack), 200) << "the chart's axes and texts";
}

// ---------------------------------------------------------------------------------------------
// Damaged metafiles

TEST(EMFtoCanvasHostile, DamagedMetafilesEndCleanlyAndGiveTheCanvasBack) {
  gfx::TMetafileCanvas C(120, 80);
  Scene(C);
  // A clip and turned text give the damaged copies more kinds of records to break.
  C.SetClipRect(gfx::TRect{0, 0, 100, 60});
  gfx::TTextOut T;
  T.X = 10;
  T.Y = 10;
  T.Text = u"Ab";
  T.Escapement = 450;
  T.FontHeight = 12;
  C.ExtTextOut(T);
  const std::string Good = C.Bytes();
  const std::vector<std::string> Corpus =
      DamagedCorpus(Good, 13, {0, 1, 7, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0x7F800000u, 0x7FC00000u});
  gfx::TBitmap B(60, 40);
  gfx::TCanvas& Canvas = B.Canvas();
  // A clip and a pen width are set beforehand, so it can be checked that every play gives them
  // back.
  Canvas.SetClipRect(gfx::TRect{1, 1, 59, 39});
  Canvas.Pen.Width = 2;
  int Played = 0;
  for (const std::string& S : Corpus) {
    try {
      // Each damaged copy either plays or raises EEMFError. Any other exception fails the test.
      PlayOn(S, Canvas, {5, 5, 55, 35});
      ++Played;
    } catch (const EEMFError&) {
    }
    // After success or failure alike, the clip and the pen must be as they were before.
    ASSERT_EQ(Canvas.ClipRect(), std::optional<gfx::TRect>(gfx::TRect{1, 1, 59, 39}));
    ASSERT_EQ(Canvas.Pen.Width, 2);
  }
  // More than 100 of the damaged copies must still play through without raising.
  EXPECT_GT(Played, 100);
}
