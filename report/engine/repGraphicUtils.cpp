/*
 * Draws pictures and bitmaps on a canvas, makes transparency masks and greyed copies of bitmaps,
 * scales bitmaps to a screen density and cuts image strips into cells. Most of the draw routines
 * end in the canvas's StretchDraw, and they differ only in the transparent colour they pass and
 * whether they ask for smoothing. AddImageStrip uses MakeDisabledBitmap to give each cell a grey
 * twin, pushed in the same order as the coloured cell.
 */
#include "report/engine/repGraphicUtils.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/Graphics.h"
#include "report/engine/repClass.h"

void DrawGraphic(gfx::TCanvas& Canvas, const gfx::TRect& Rect, const gfx::TGraphic* Graphic, gfx::TColor TransparentColor,
                 bool Transparent, bool HighQuality, bool Printing) {
  (void)Printing;
  // A null or empty graphic draws nothing, and the white brush below is not set for it either.
  if (Graphic == nullptr || Graphic->Empty()) return;
  Canvas.Brush = gfx::TBrush{gfx::clWhite, gfx::bsSolid};
  // Held while drawn: a picture kept as its bytes lets its pixels go once its drawings are done.
  const std::shared_ptr<const gfx::TBitmap> Pixels = Graphic->SharedPixels();
  // A graphic without a pixel buffer draws itself. One with a buffer is stretched, and its
  // transparent colour applies only when Transparent is set (clNone otherwise).
  if (Pixels == nullptr) {
    Graphic->Draw(Canvas, Rect);
    return;
  }
  Canvas.StretchDraw(Rect, *Pixels, Transparent ? TransparentColor : gfx::clNone, HighQuality);
}

void DrawTransparentBitmap(gfx::TCanvas& Canvas, const gfx::TRect& Rect, const gfx::TBitmap& Bitmap, bool UseDIB,
                           gfx::TColor TransparentColor) {
  (void)UseDIB;
  // Smoothing is off only for 1-bit bitmaps, so their pixels stay hard-edged when stretched.
  Canvas.StretchDraw(Rect, Bitmap, TransparentColor, Bitmap.PixelFormat() != gfx::pf1bit);
}

void DrawBitmapBlt(gfx::TCanvas& Canvas, const gfx::TRect& Rect, const gfx::TBitmap& Bitmap) {
  // Stretches without a transparent colour and with smoothing; DrawBitmapDIB below does exactly
  // the same.
  Canvas.StretchDraw(Rect, Bitmap, gfx::clNone, true);
}

void DrawBitmapDIB(gfx::TCanvas& Canvas, const gfx::TRect& Rect, const gfx::TBitmap& Bitmap) {
  Canvas.StretchDraw(Rect, Bitmap, gfx::clNone, true);
}

void DrawBitmapMasked(gfx::TCanvas& Canvas, int X, int Y, const gfx::TBitmap& Bitmap) {
  // Drawn at natural size: the rectangle is the bitmap's own width and height from X,Y, keyed on
  // its effective transparent colour.
  Canvas.StretchDraw({X, Y, X + Bitmap.Width(), Y + Bitmap.Height()}, Bitmap, Bitmap.EffectiveTransparentColor());
}

void ApplyTransparencyMask(gfx::TBitmap& Dest, int X, int Y, int Width, int Height, const gfx::TBitmap& Source, int SrcX,
                           int SrcY, int SrcWidth, int SrcHeight, gfx::TColor MaskColor) {
  // Any empty destination or source size leaves Dest unchanged, which also keeps the divisions
  // below from dividing by zero.
  if (Width <= 0 || Height <= 0 || SrcWidth <= 0 || SrcHeight <= 0) return;
  const gfx::TColor Key = gfx::ColorToRGB(MaskColor);
  for (int DY = 0; DY < Height; ++DY)
    for (int DX = 0; DX < Width; ++DX) {
      // Nearest-neighbour mapping, widened to long long so DX*SrcWidth cannot overflow int. For
      // example, Width 4 and SrcWidth 2 map DX 0..3 to source columns 0,0,1,1.
      const int SX = SrcX + static_cast<int>(static_cast<long long>(DX) * SrcWidth / Width);
      const int SY = SrcY + static_cast<int>(static_cast<long long>(DY) * SrcHeight / Height);
      const gfx::TColor S = Source.Pixel(SX, SY);
      // Only source pixels that are neither clNone nor the key colour blacken Dest; every other
      // destination pixel is left as it was.
      if (S != gfx::clNone && S != Key) Dest.SetPixel(X + DX, Y + DY, gfx::clBlack);
    }
}

// Checkerboard: pixels where X+Y is even get Color and odd ones keep what they had. Right and
// Bottom are exclusive.
void DrawPatternRect(gfx::TCanvas& Canvas, const gfx::TRect& Rect, gfx::TColor Color) {
  // Row AA sets the even bits from the left (columns 0, 2, ...); row 55 the odd ones.
  for (int Y = Rect.Top; Y < Rect.Bottom; ++Y)
    for (int X = Rect.Left; X < Rect.Right; ++X)
      if (((X + Y) & 1) == 0) Canvas.SetPixel(X, Y, Color);
}

void MakeDisabledBitmap(gfx::TBitmap& Bitmap) {
  for (int Y = 0; Y < Bitmap.Height(); ++Y)
    for (int X = 0; X < Bitmap.Width(); ++X) {
      const gfx::TColor C = Bitmap.Pixel(X, Y);
      // Adds the three 8-bit channels held in the low three bytes.
      const int Sum = (C & 0xFF) + (C >> 8 & 0xFF) + (C >> 16 & 0xFF);
      // A third of the channel average plus 150: white sums 765, averages 255 and gives 85+150 =
      // 235, while black gives 150. So every pixel becomes a light grey between 150 and 235.
      const int G = std::min(255, RoundHalfEven((Sum / 3) / 3.0) + 150);
      Bitmap.SetPixel(X, Y, G | G << 8 | G << 16);
    }
  // Called once, after all pixels have been written directly.
  Bitmap.Modified();
}

void ScaleBitmapToPPI(gfx::TBitmap& Bitmap, int PPI) {
  // Densities of 96 or below leave the bitmap untouched, so this never shrinks it.
  if (PPI <= 96 || Bitmap.Empty()) return;
  gfx::TBitmap Copy;
  // Drawing reads from Copy while Out is built, and Bitmap takes Out's contents at the end.
  Copy.Assign(Bitmap);
  // For example, PPI 144 turns a width of 16 into 24 (144*16/96).
  const int W = RoundHalfEven(static_cast<double>(PPI) * Bitmap.Width() / 96);
  const int H = RoundHalfEven(static_cast<double>(PPI) * Bitmap.Height() / 96);
  // 32-bit bitmaps keep their format so alpha survives; every other format becomes 24-bit.
  gfx::TBitmap Out(W, H, Bitmap.PixelFormat() == gfx::pf32bit ? gfx::pf32bit : gfx::pf24bit);
  // A 32-bit target is cleared to zero before drawing, so pixels the stretch does not cover start
  // fully transparent.
  if (Out.PixelFormat() == gfx::pf32bit) std::fill(Out.Data().begin(), Out.Data().end(), 0u);
  Out.Canvas().StretchDraw({0, 0, W, H}, Copy, gfx::clNone, true);
  Bitmap.Assign(Out);
}

void AddImageStrip(const gfx::TBitmap& Bitmap, int W, int H, std::vector<std::unique_ptr<gfx::TBitmap>>* Disabled,
                   std::vector<std::unique_ptr<gfx::TBitmap>>& List) {
  // Non-positive cell sizes add nothing.
  if (W <= 0 || H <= 0) return;
  // Cells are taken row by row, left to right. Partial cells at the right or bottom edge are
  // dropped, so a 40x16 strip with W 16 and H 16 gives two cells.
  for (int Top = 0; Top + H <= Bitmap.Height(); Top += H)
    for (int Left = 0; Left + W <= Bitmap.Width(); Left += W) {
      auto Cell = std::make_unique<gfx::TBitmap>(W, H);
      for (int Y = 0; Y < H; ++Y)
        std::copy_n(Bitmap.ScanLine(Top + Y) + Left, W, Cell->ScanLine(Y));
      Cell->Transparent = true;
      if (Disabled != nullptr) {
        auto Grey = std::make_unique<gfx::TBitmap>();
        Grey->Assign(*Cell);
        // The grey copy keeps the cell's transparent colour as it was before greying, so the same
        // pixels stay see-through.
        Grey->TransparentColor = Cell->EffectiveTransparentColor();
        MakeDisabledBitmap(*Grey);
        Disabled->push_back(std::move(Grey));
      }
      List.push_back(std::move(Cell));
    }
}

void DrawTriangle(gfx::TCanvas& Canvas, const gfx::TRect& Rect, gfx::TColor Color, bool Down) {
  Canvas.Brush = gfx::TBrush{Color, gfx::bsSolid};
  Canvas.Pen = gfx::TPen{Color, 1, gfx::psSolid};
  const int CX = (Rect.Left + Rect.Right) / 2, CY = (Rect.Top + Rect.Bottom) / 2;
  // Half-size S is a quarter of the smaller side, at least 1; a 20x12 rectangle gives S 3.
  const int S = std::max(1, std::min(Rect.Width(), Rect.Height()) / 4);
  // Down puts the tip at the bottom; otherwise the triangle points right.
  if (Down)
    Canvas.Polygon({{CX - S, CY - S / 2}, {CX + S, CY - S / 2}, {CX, CY + S / 2}});
  else
    Canvas.Polygon({{CX - S / 2, CY - S}, {CX + S / 2, CY}, {CX - S / 2, CY + S}});
}

void GetDisplayScale(bool NoCorrection, double& ScaleX, double& ScaleY) {
  (void)NoCorrection;
  // The scale is always 1:1, whatever NoCorrection says.
  ScaleX = ScaleY = 1;
}


std::unique_ptr<gfx::TPNGObject> ConvertPngToAlpha(const gfx::TPNGObject& Png) {
  auto R = std::make_unique<gfx::TPNGObject>();
  const std::shared_ptr<const gfx::TBitmap> Src = Png.SharedPixels();
  // A PNG with no decoded pixels yields an empty PNG, never null.
  if (Src == nullptr) return R;
  gfx::TBitmap Alpha;
  Alpha.Assign(*Src);
  Alpha.SetPixelFormat(gfx::pf32bit);
  Alpha.Data() = Src->Data();  // keep alpha as decoded (palette transparency included)
  // Marks the alpha channel as defined, so the copied alpha values are used.
  Alpha.AlphaFormat = gfx::afDefined;
  R->Assign(Alpha);
  return R;
}
