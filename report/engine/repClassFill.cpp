// Fills and frames of views: drawing, differences for prepared pages, class descriptions.
#include <algorithm>

#include "platform/gfx/Graphics.h"
#include "platform/rt/FastCast.h"
#include "platform/rt/SysUtils.h"
#include "report/engine/repClassFill.h"
#include "report/engine/repUtils.h"

namespace {

// Truncates toward zero, so a running edge of -2.7 becomes -2 and 2.7 becomes 2; the elliptic and
// rectangle gradients use it on their double edges.
int Trunc(double X) { return static_cast<int>(X); }

// Byte Index of a colour, index 0 being the lowest byte; MakeColor puts R there, G in byte 1 and B
// in byte 2, so Channel(MakeColor(R, G, B), 0) gives R back.
int Channel(gfx::TColor C, int Index) { return (C >> (8 * Index)) & 0xFF; }

// Each channel is masked to one byte before packing, so an out-of-range value such as 256 becomes
// 0 instead of spilling into the next channel.
gfx::TColor MakeColor(int R, int G, int B) { return (R & 0xFF) | (G & 0xFF) << 8 | (B & 0xFF) << 16; }

// Copies each char into one code unit without decoding, which suits the ASCII names and decimal
// numbers this file passes through it.
std::u16string U16(const std::string& S) { return std::u16string(S.begin(), S.end()); }

// " Add.Name=\"Value\"" (no "Add." when Add is empty).
void Attr(std::u16string& R, const std::string& Add, const char* Name, const std::string& Value) {
  // The leading space separates attributes appended one after another; Attr(R, "Fill", "Style",
  // "2") appends Fill.Style="2", and with an empty Add just Style="2".
  R += u" ";
  if (!Add.empty()) R += U16(Add + ".");
  R += U16(Name);
  R += u"=\"";
  R += U16(Value);
  R += u"\"";
}

// Numbers are written in decimal and booleans as 1 or 0, the forms the Diff methods put into
// attribute values.
std::string Int(long long V) { return std::to_string(V); }
std::string Bool(bool V) { return V ? "1" : "0"; }

// Brush, pen and background mode come back when the scope ends.
struct TCanvasStateGuard {
  // Pen, brush and background mode are copied by value on construction; nothing else of the
  // canvas, such as its clip rectangle, is saved.
  explicit TCanvasStateGuard(gfx::TCanvas& C) : Canvas(C), Pen(C.Pen), Brush(C.Brush), BkMode(C.BkMode) {}
  ~TCanvasStateGuard() {
    Canvas.Pen = Pen;
    Canvas.Brush = Brush;
    Canvas.BkMode = BkMode;
  }
  gfx::TCanvas& Canvas;
  gfx::TPen Pen;
  gfx::TBrush Brush;
  gfx::TBkMode BkMode;
};

// Paints (X, Y)-(X1 + 1, Y1 + 1) with a hatch over what is there: transparent gaps, no outline.
void DrawHatch(gfx::TCanvas& Canvas, int X, int Y, int X1, int Y1, gfx::TColor Color, gfx::TBrushStyle Style) {
  // Only pen and brush are put back at the end; the canvas keeps the transparent background mode
  // set here.
  const gfx::TPen Pen = Canvas.Pen;
  const gfx::TBrush Brush = Canvas.Brush;
  Canvas.Brush = gfx::TBrush{Color, Style};
  Canvas.BkMode = gfx::bkTransparent;
  Canvas.Pen.Style = gfx::psClear;
  // One is added on the right and bottom so that X1 and Y1 are included: a hatch for (0, 0)-(9, 9)
  // passes 10, 10.
  Canvas.Rectangle(X, Y, X1 + 1, Y1 + 1);
  Canvas.Pen = Pen;
  Canvas.Brush = Brush;
}

// Without a current clip the rectangle is used as is; otherwise each edge takes the tighter value,
// and rectangles that don't overlap give a Left greater than Right or a Top greater than Bottom,
// returned unchanged.
std::optional<gfx::TRect> Intersect(const gfx::TRect& A, const std::optional<gfx::TRect>& B) {
  if (!B) return A;
  return gfx::TRect{std::max(A.Left, B->Left), std::max(A.Top, B->Top), std::min(A.Right, B->Right),
                    std::min(A.Bottom, B->Bottom)};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TrepCustomFill

void TrepCustomFill::Draw(gfx::TCanvas&, int, int, int, int, double, double) { throw EAbstractError("Abstract Error"); }

// Like Draw above, the base Diff throws EAbstractError, so calling either on a fill type that
// doesn't override it fails at run time.
std::u16string TrepCustomFill::Diff(const TrepCustomFill*, const std::string&) const {
  throw EAbstractError("Abstract Error");
}

// Any type other than gradient or glass, including values outside the enumeration, yields a brush
// fill.
std::unique_ptr<TrepCustomFill> CreateFill(TrepFillType FillType) {
  switch (FillType) {
    case ftGradient: return std::make_unique<TrepGradientFill>();
    case ftGlass: return std::make_unique<TrepGlassFill>();
    default: return std::make_unique<TrepBrushFill>();
  }
}

// A missing fill counts as a brush fill, matching the default branch of CreateFill.
TrepFillType FillTypeOf(const TrepCustomFill* Fill) { return Fill != nullptr ? Fill->FillKind() : ftBrush; }

// ---------------------------------------------------------------------------------------------
// TrepBrushFill

void TrepBrushFill::Draw(gfx::TCanvas& Canvas, int X, int Y, int X1, int Y1, double, double) {
  // The brush style is set before the background fill and set again after it, because the solid
  // brush used for the background replaces it.
  Canvas.Brush.Style = Style;
  // With clNone no background is painted and what is already on the canvas shows through the
  // hatch.
  if (BackColor != gfx::clNone) {
    Canvas.Brush = gfx::TBrush{gfx::ColorToRGB(BackColor), gfx::bsSolid};
    Canvas.FillRect({X, Y, X1, Y1});
    Canvas.Brush.Style = Style;
  }
  // Only styles from bsHorizontal on, in the order listed in ClassInfo below, draw ForeColor;
  // bsSolid and bsClear paint at most the background. The canvas brush is left as set here.
  if (Style >= gfx::bsHorizontal) DrawHatch(Canvas, X, Y, X1, Y1, gfx::ColorToRGB(ForeColor), Style);
}

std::u16string TrepBrushFill::Diff(const TrepCustomFill* AFill, const std::string& Add) const {
  // With no fill to compare against, or one of another class, all three attributes are written;
  // otherwise only those that differ, always in the order BackColor, ForeColor, Style.
  const auto* A = rt::FastCast<const TrepBrushFill>(AFill);
  std::u16string R;
  if (!A || BackColor != A->BackColor) Attr(R, Add, "BackColor", Int(BackColor));
  if (!A || ForeColor != A->ForeColor) Attr(R, Add, "ForeColor", Int(ForeColor));
  if (!A || Style != A->Style) Attr(R, Add, "Style", Int(Style));
  return R;
}

void TrepBrushFill::Assign(const rt::TObject& Source) {
  // A source of another class leaves this fill unchanged without any error.
  if (const auto* S = dynamic_cast<const TrepBrushFill*>(&Source)) {
    BackColor = S->BackColor;
    ForeColor = S->ForeColor;
    Style = S->Style;
  }
}

// ---------------------------------------------------------------------------------------------
// TrepGradientFill

void TrepGradientFill::Draw(gfx::TCanvas& Canvas, int X, int Y, int X1, int Y1, double, double) {
  const int W = X1 - X, H = Y1 - Y;
  // C0 holds the start channels and DC the signed distance to the end channels; with start 0 and
  // end 255 on a channel, Step(0, 255) gives 0, Step(255, 255) gives 255, and points between are
  // scaled by I / N.
  int C0[3], DC[3];
  for (int K = 0; K < 3; ++K) {
    C0[K] = Channel(StartColor, K);
    DC[K] = Channel(EndColor, K) - C0[K];
  }
  // The colour I of N steps from the start colour to the end colour.
  auto Step = [&](int I, int N) {
    return MakeColor(C0[0] + gfx::MulDiv(I, DC[0], N), C0[1] + gfx::MulDiv(I, DC[1], N),
                     C0[2] + gfx::MulDiv(I, DC[2], N));
  };
  // The guard puts pen, brush and background mode back when Draw returns, which undoes the brush
  // colours below and the clear pen of the elliptic case.
  TCanvasStateGuard Guard(Canvas);
  Canvas.Brush.Style = gfx::bsSolid;
  auto Fill = [&](int L, int T, int R, int B, gfx::TColor C) {
    // Empty or inverted rectangles are skipped, which happens when the size is smaller than the
    // number of steps.
    if (L >= R || T >= B) return;
    Canvas.Brush.Color = C;
    Canvas.FillRect({L, T, R, B});
  };
  switch (GradientStyle) {
    case gsHorizontal:
      for (int I = 0; I < 256; ++I)
        Fill(X + gfx::MulDiv(I, W, 256), Y, X + gfx::MulDiv(I + 1, W, 256), Y1, Step(I, 255));
      break;
    case gsVertical:
      // The same banding down the height, from the top rows in the start colour to the bottom rows
      // in the end colour.
      for (int I = 0; I < 256; ++I)
        Fill(X, Y + gfx::MulDiv(I, H, 256), X1, Y + gfx::MulDiv(I + 1, H, 256), Step(I, 255));
      break;
    case gsElliptic: {
      // The ellipses are clipped to the fill rectangle within any clip already set, and the saved
      // clip is put back after the loop.
      const std::optional<gfx::TRect> Clip = Canvas.ClipRect();
      Canvas.SetClipRect(Intersect({X, Y, X1, Y1}, Clip));
      Canvas.Pen.Style = gfx::psClear;
      // The first ellipse starts a quarter of the size outside each edge, and each step moves
      // every edge inward by DX or DY; for W = 620, DX = 3, so the first ellipse spans X - 152 to
      // X + 772 and the edges meet at X + 310 after 155 steps.
      double L = X - W / 4.0, T = Y - H / 4.0, R = X + W + W / 4.0, B = Y + H + H / 4.0;
      const double DX = (W / 4.0 + W / 2.0) / 155, DY = (H / 4.0 + H / 2.0) / 155;
      for (int I = 0; I < 156; ++I) {
        L += DX;
        T += DY;
        R -= DX;
        B -= DY;
        // Outer ellipses take the start colour and each later, smaller one moves toward the end
        // colour, painting over the middle of the one before.
        Canvas.Brush.Color = Step(I, 155);
        Canvas.Ellipse(Trunc(L), Trunc(T), Trunc(R), Trunc(B));
      }
      Canvas.SetClipRect(Clip);
      break;
    }
    case gsRectangle: {
      // Nested rectangles shrink by SX and SY on each side per step; with W = 510, SX = 1, the
      // first rectangle spans X + 1 to X + 509, the edges meet at X + 255 after 255 steps, and the
      // final inverted rectangle is skipped by Fill.
      double L = X, T = Y, R = X + W, B = Y + H;
      const double SX = W / 2.0 / 255, SY = H / 2.0 / 255;
      for (int I = 0; I < 256; ++I) {
        L += SX;
        R -= SX;
        T += SY;
        B -= SY;
        Fill(Trunc(L), Trunc(T), Trunc(R), Trunc(B), Step(I, 255));
      }
      break;
    }
    case gsVertCenter: {
      // Rows are painted in pairs from the top and bottom inward, edges in the start colour and
      // the middle in the end colour; a height below 2 draws nothing. For H = 10, Half = 5, and
      // step 5 paints rows 5 and 4 again, which step 4 had painted.
      const int Half = H / 2;
      if (Half <= 0) break;
      for (int I = 0; I <= Half; ++I) {
        const gfx::TColor C = Step(I, Half);
        Fill(X, Y + I, X1, Y + I + 1, C);
        Fill(X, Y + H - 1 - I, X1, Y + H - I, C);
      }
      break;
    }
    case gsHorizCenter: {
      // The same pairing across the width, columns from the left and right edges inward.
      const int Half = W / 2;
      if (Half <= 0) break;
      for (int I = 0; I <= Half; ++I) {
        const gfx::TColor C = Step(I, Half);
        Fill(X + I, Y, X + I + 1, Y1, C);
        Fill(X + W - 1 - I, Y, X + W - I, Y1, C);
      }
      break;
    }
  }
}

// Each channel goes 127/255 of the way from start to end, near the middle of the gradient; from
// white to black, 255 - 127 gives 128 in every channel, so 0x808080.
gfx::TColor TrepGradientFill::GetColor() const {
  int C[3];
  for (int K = 0; K < 3; ++K) {
    const int C0 = Channel(StartColor, K);
    C[K] = (C0 + gfx::MulDiv(127, Channel(EndColor, K) - C0, 255)) & 0xFF;
  }
  return MakeColor(C[0], C[1], C[2]);
}

std::u16string TrepGradientFill::Diff(const TrepCustomFill* AFill, const std::string& Add) const {
  // As with the brush fill, a null or other-class fill makes all three attributes be written.
  const auto* A = dynamic_cast<const TrepGradientFill*>(AFill);
  std::u16string R;
  if (!A || StartColor != A->StartColor) Attr(R, Add, "StartColor", Int(StartColor));
  if (!A || EndColor != A->EndColor) Attr(R, Add, "EndColor", Int(EndColor));
  if (!A || GradientStyle != A->GradientStyle) Attr(R, Add, "GradientStyle", Int(GradientStyle));
  return R;
}

void TrepGradientFill::Assign(const rt::TObject& Source) {
  if (const auto* S = dynamic_cast<const TrepGradientFill*>(&Source)) {
    StartColor = S->StartColor;
    EndColor = S->EndColor;
    GradientStyle = S->GradientStyle;
  }
}

// ---------------------------------------------------------------------------------------------
// TrepGlassFill

gfx::TColor TrepGlassFill::BlendColor() const {
  // Each channel moves toward 255 by the fraction Blend of its remaining distance and is clamped
  // to 0..255, so Blend 0 keeps the colour and 1 gives white; a channel of 100 with Blend 0.4
  // becomes 100 + 62 = 162.
  const gfx::TColor C = gfx::ColorToRGB(Color);
  int Ch[3];
  for (int K = 0; K < 3; ++K) {
    const int V = Channel(C, K);
    Ch[K] = std::clamp(V + RoundHalfEven((255 - V) * Blend), 0, 255);
  }
  return MakeColor(Ch[0], Ch[1], Ch[2]);
}

// The subtraction darkens every channel by 6 at once; 0x808080 becomes 0x7A7A7A.
gfx::TColor TrepGlassFill::HatchColor() const {
  // A blue channel below 6 would borrow from beyond the colour; the value stays a colour.
  return (BlendColor() - 0x060606) & 0xFFFFFF;
}

void TrepGlassFill::Draw(gfx::TCanvas& Canvas, int X, int Y, int X1, int Y1, double, double) {
  // Without a colour nothing is painted, not even the hatch.
  if (Color == gfx::clNone) return;
  const gfx::TBrush Saved = Canvas.Brush;
  const int W = X1 - X, H = Y1 - Y;
  // The whole rectangle gets the base colour, then one half gets the lighter blend colour.
  Canvas.Brush = gfx::TBrush{gfx::ColorToRGB(Color), gfx::bsSolid};
  Canvas.FillRect({X, Y, X1, Y1});
  Canvas.Brush.Color = BlendColor();
  switch (Orientation) {
    // foVertical lightens the left half, foHorizontal the top half, and the mirror styles the
    // opposite halves; for a width of 5 both vertical styles lighten 3 columns, so the middle
    // column is lighter either way.
    case foVertical: Canvas.FillRect({X, Y, X1 - W / 2, Y1}); break;
    case foHorizontal: Canvas.FillRect({X, Y, X1, Y1 - H / 2}); break;
    case foVerticalMirror: Canvas.FillRect({X + W / 2, Y, X1, Y1}); break;
    case foHorizontalMirror: Canvas.FillRect({X, Y + H / 2, X1, Y1}); break;
  }
  // The brush is put back before the hatch so it doesn't carry this fill's colour out of Draw;
  // DrawHatch itself restores whichever brush it finds.
  Canvas.Brush = Saved;
  if (Hatch) DrawHatch(Canvas, X, Y, X1, Y1, HatchColor(), gfx::bsBDiagonal);
}

// Blend is compared exactly and written with FloatToStr; Hatch is written as 1 or 0.
std::u16string TrepGlassFill::Diff(const TrepCustomFill* AFill, const std::string& Add) const {
  const auto* A = dynamic_cast<const TrepGlassFill*>(AFill);
  std::u16string R;
  if (!A || Color != A->Color) Attr(R, Add, "Color", Int(Color));
  if (!A || Blend != A->Blend) Attr(R, Add, "Blend", rt::FloatToStr(Blend));
  if (!A || Hatch != A->Hatch) Attr(R, Add, "Hatch", Bool(Hatch));
  if (!A || Orientation != A->Orientation) Attr(R, Add, "Orientation", Int(Orientation));
  return R;
}

void TrepGlassFill::Assign(const rt::TObject& Source) {
  if (const auto* S = dynamic_cast<const TrepGlassFill*>(&Source)) {
    Color = S->Color;
    Blend = S->Blend;
    Hatch = S->Hatch;
    Orientation = S->Orientation;
  }
}

// ---------------------------------------------------------------------------------------------
// TrepFrameLine and TrepFrame

void TrepFrameLine::Assign(const rt::TObject& Source) {
  // Only colour, style and width are copied; the frame this line belongs to stays the same.
  if (const auto* S = dynamic_cast<const TrepFrameLine*>(&Source)) {
    Color = S->Color;
    Style = S->Style;
    Width = S->Width;
  }
}

std::u16string TrepFrameLine::Diff(const TrepFrameLine* ALine, std::string_view LineName, bool ColorChanged,
                                   bool StyleChanged, bool WidthChanged) const {
  std::u16string R;
  // Built once on first use and never freed; it belongs to no frame and stands in for a missing
  // line in the comparison.
  static const TrepFrameLine* const Default = new TrepFrameLine(nullptr);
  // The three flags are passed on unchanged to AppendDiff.
  AppendDiff(R, ALine ? *ALine : *Default, LineName, ColorChanged, StyleChanged, WidthChanged);
  return R;
}

void TrepFrameLine::AppendChanges(std::u16string& R, std::string_view LineName, bool WriteColor, bool WriteStyle,
                                  bool WriteWidth) const {
  // The given name is the prefix, so "Frame.TopLine" with WriteWidth appends
  // Frame.TopLine.Width="..."; each flag writes its value without any comparison.
  if (WriteColor) Attr(R, "", (std::string(LineName) + ".Color").c_str(), Int(Color));
  if (WriteStyle) Attr(R, "", (std::string(LineName) + ".Style").c_str(), Int(Style));
  if (WriteWidth) Attr(R, "", (std::string(LineName) + ".Width").c_str(), rt::FloatToStr(Width));
}

// Each line is given this frame, which the stored rules in TrepFrameLine::ClassInfo read back
// through Frame().
TrepFrame::TrepFrame()
    : FLeftLine(this), FTopLine(this), FRightLine(this), FBottomLine(this) {}

// Setting the frame colour overwrites the colour of all four lines, so a per-side colour has to be
// set after it; SetStyle and SetWidth below do the same for their values.
void TrepFrame::SetColor(gfx::TColor Value) {
  FColor = Value;
  for (TrepFrameLine* L : {&FLeftLine, &FTopLine, &FRightLine, &FBottomLine}) L->Color = Value;
}

void TrepFrame::SetStyle(TrepFrameStyle Value) {
  FStyle = Value;
  for (TrepFrameLine* L : {&FLeftLine, &FTopLine, &FRightLine, &FBottomLine}) L->Style = Value;
}

void TrepFrame::SetWidth(double Value) {
  FWidth = Value;
  for (TrepFrameLine* L : {&FLeftLine, &FTopLine, &FRightLine, &FBottomLine}) L->Width = Value;
}

void TrepFrame::Assign(const rt::TObject& Source) {
  // Self-assignment and sources of other classes change nothing; the four lines are copied through
  // their own Assign, which keeps each line's frame.
  const auto* S = dynamic_cast<const TrepFrame*>(&Source);
  if (S == nullptr || S == this) return;
  FColor = S->FColor;
  DropShadow = S->DropShadow;
  ShadowWidth = S->ShadowWidth;
  ShadowColor = S->ShadowColor;
  FStyle = S->FStyle;
  Typ = S->Typ;
  FWidth = S->FWidth;
  FLeftLine.Assign(S->FLeftLine);
  FTopLine.Assign(S->FTopLine);
  FRightLine.Assign(S->FRightLine);
  FBottomLine.Assign(S->FBottomLine);
}

std::u16string TrepFrame::Diff(const TrepFrame* AFrame) const {
  std::u16string R;
  AppendDiff(R, AFrame);
  return R;
}

void TrepFrame::AppendDiff(std::u16string& R, const TrepFrame* AFrame) const {
  // Made once: a frame is compared with its source's for every view printed.
  static const TrepFrame* const Default = new TrepFrame;
  // A null frame is compared with a new frame's values, so every property that differs from those
  // is written.
  const TrepFrame& A = AFrame ? *AFrame : *Default;
  // Colours and styles are compared exactly and widths with FloatsDiffer; the three results are
  // handed to each line after the frame's own attributes.
  const bool ColorChanged = FColor != A.FColor;
  const bool StyleChanged = FStyle != A.FStyle;
  const bool WidthChanged = FloatsDiffer(FWidth, A.FWidth);
  if (ColorChanged) Attr(R, "", "Frame.Color", Int(FColor));
  if (DropShadow != A.DropShadow) Attr(R, "", "Frame.DropShadow", Bool(DropShadow));
  if (ShadowColor != A.ShadowColor) Attr(R, "", "Frame.ShadowColor", Int(ShadowColor));
  if (FloatsDiffer(ShadowWidth, A.ShadowWidth)) Attr(R, "", "Frame.ShadowWidth", rt::FloatToStr(ShadowWidth));
  if (StyleChanged) Attr(R, "", "Frame.Style", Int(FStyle));
  // The set of sides is written as its integer form.
  if (Typ != A.Typ) Attr(R, "", "Frame.Typ", Int(Typ.ToInt()));
  if (WidthChanged) Attr(R, "", "Frame.Width", rt::FloatToStr(FWidth));
  // Lines follow the frame attributes in the fixed order left, top, right, bottom, each with its
  // own name prefix.
  FLeftLine.AppendDiff(R, A.FLeftLine, "Frame.LeftLine", ColorChanged, StyleChanged, WidthChanged);
  FTopLine.AppendDiff(R, A.FTopLine, "Frame.TopLine", ColorChanged, StyleChanged, WidthChanged);
  FRightLine.AppendDiff(R, A.FRightLine, "Frame.RightLine", ColorChanged, StyleChanged, WidthChanged);
  FBottomLine.AppendDiff(R, A.FBottomLine, "Frame.BottomLine", ColorChanged, StyleChanged, WidthChanged);
}

void TrepFrame::Draw(gfx::TCanvas& Canvas, int FX, int FY, int FX1, int FY1, double ScaleX, double ScaleY) const {
  // The shadow is drawn first, so the frame lines painted afterwards lie over it.
  if (DropShadow) {
    Canvas.Pen = gfx::TPen{gfx::ColorToRGB(ShadowColor), 1, gfx::psSolid, gfx::pmCopy};
    // A band of thickness S as S one-pixel lines across it (at least one).
    auto Band = [&](int S, bool Vertical) {
      // The band's centre lies S / 2 past the right or bottom edge; for S = 4 the offsets run from
      // -2 to 1, covering FX1 to FX1 + 3, and for S = 0 one line lies on the edge itself. The
      // vertical band starts S below the top, the horizontal one S right of the left edge.
      const int N = std::max(S, 1);
      for (int O = -(N / 2); O <= (N - 1) / 2; ++O) {
        if (Vertical) {
          Canvas.MoveTo(FX1 + S / 2 + O, FY + S);
          Canvas.LineTo(FX1 + S / 2 + O, FY1);
        } else {
          Canvas.MoveTo(FX + S, FY1 + S / 2 + O);
          Canvas.LineTo(FX1 + S, FY1 + S / 2 + O);
        }
      }
    };
    // The right band is scaled by ScaleX and the bottom band by ScaleY.
    Band(RoundHalfEven(ShadowWidth * ScaleX), true);
    Band(RoundHalfEven(ShadowWidth * ScaleY), false);
  }
  // No sides, no colour or a width of exactly 0 leave only the shadow.
  if (Typ.Empty() || FColor == gfx::clNone || FWidth == 0) return;
  // The brush style set here stays on the canvas after Draw.
  Canvas.Brush.Style = FStyle == fsSolid ? gfx::bsSolid : gfx::bsClear;
  // Left and right take top and bottom as neighbours, top and bottom take left and right;
  // OutsideSign is -1 for left and top, 1 for right and bottom. With a non-solid frame style, a
  // dotted left line starts one pixel higher and a dashed bottom line ends one pixel further
  // right. Every side is scaled by ScaleX.
  const bool L = Typ.Contains(ftLeft), R = Typ.Contains(ftRight), T = Typ.Contains(ftTop), B = Typ.Contains(ftBottom);
  const bool Styled = FStyle != fsSolid;
  if (L) DrawSide(Canvas, FX, FY - (FLeftLine.Style == fsDot && Styled ? 1 : 0), FX, FY1, FLeftLine, T, B, true, -1, ScaleX);
  if (R) DrawSide(Canvas, FX1, FY, FX1, FY1, FRightLine, T, B, true, 1, ScaleX);
  if (T) DrawSide(Canvas, FX, FY, FX1, FY, FTopLine, L, R, false, -1, ScaleX);
  if (B) DrawSide(Canvas, FX, FY1, FX1 + (FBottomLine.Style == fsDash && Styled ? 1 : 0), FY1, FBottomLine, L, R, false, 1, ScaleX);
}

void TrepFrame::DrawSide(gfx::TCanvas& Canvas, int X, int Y, int X1, int Y1, const TrepFrameLine& Line, bool StartNeighbour,
                         bool EndNeighbour, bool Vertical, int OutsideSign, double ScaleX) const {
  // A line without colour paints nothing.
  if (Line.Color == gfx::clNone) return;
  // The width is scaled by ScaleX for every side, horizontal ones included.
  const int W = RoundHalfEven(Line.Width * ScaleX);
  const gfx::TColor Color = gfx::ColorToRGB(Line.Color);
  Canvas.Pen.Color = Color;
  Canvas.Pen.Mode = gfx::pmCopy;
  switch (Line.Style) {
    case fsSolid: case fsDouble: case fsAltDot: case fsSquare: Canvas.Pen.Style = gfx::psSolid; break;
    case fsDash: Canvas.Pen.Style = gfx::psDash; break;
    case fsDot: Canvas.Pen.Style = gfx::psDot; break;
    case fsDashDot: Canvas.Pen.Style = gfx::psDashDot; break;
    case fsDashDotDot: Canvas.Pen.Style = gfx::psDashDotDot; break;
  }
  // Only solid and double lines use a pen of width W; the dashed kinds draw W one-pixel lines side
  // by side, and dots and squares use their own pen or shapes.
  Canvas.Pen.Width = Line.Style == fsSolid || Line.Style == fsDouble ? W : 1;

  // Moves a point along the side (towards its end for positive D) or across it.
  auto Along = [Vertical](int& PX, int& PY, int D) { (Vertical ? PY : PX) += D; };
  auto Across = [Vertical](int& PX, int& PY, int D) { (Vertical ? PX : PY) += D; };
  auto Line2 = [&](int AX, int AY, int BX, int BY) {
    Canvas.MoveTo(AX, AY);
    Canvas.LineTo(BX, BY);
  };

  int SX = X, SY = Y, EX = X1, EY = Y1;
  switch (Line.Style) {
    case fsSolid:
      // A free end stops flush with the rectangle; the square cap covers a neighbour's corner.
      if (!StartNeighbour) Along(SX, SY, W / 2);
      if (!EndNeighbour) Along(EX, EY, -(W / 2));
      // When the canvas can't draw a geometric line, the ordinary pen of width W set above draws
      // it instead.
      if (!Canvas.GeometricLine(SX, SY, EX, EY, gfx::TGeometricPen{Color, W, gfx::pecSquare, {}})) Line2(SX, SY, EX, EY);
      break;
    case fsDouble:
      if (!StartNeighbour) Along(SX, SY, W / 2);
      if (!EndNeighbour) Along(EX, EY, -(W / 2));
      // Two rails; at a corner the outer one reaches further and the inner one stops short, so
      // that the rails of neighbouring sides meet.
      for (int Side : {-1, 1}) {
        int AX = SX, AY = SY, BX = EX, BY = EY;
        Across(AX, AY, Side * W);
        Across(BX, BY, Side * W);
        // With W = 2 on the left side (OutsideSign -1), the outside rail at X - 2 reaches 2
        // further at each end with a neighbour, and the inside rail at X + 2 stops 2 short there.
        const int D = Side == OutsideSign ? W : -W;
        if (StartNeighbour) Along(AX, AY, -D);
        if (EndNeighbour) Along(BX, BY, D);
        Line2(AX, AY, BX, BY);
      }
      break;
    case fsDash: case fsDot: case fsDashDot: case fsDashDotDot: {
      // N one-pixel lines are centred on the side, offsets -1 to 1 for W = 3 and -2 to 1 for W =
      // 4; all start at the same point along the side.
      const int N = std::max(W, 1);
      for (int O = -(N / 2); O < -(N / 2) + N; ++O) {
        int AX = SX, AY = SY, BX = EX, BY = EY;
        Across(AX, AY, O);
        Across(BX, BY, O);
        Line2(AX, AY, BX, BY);
      }
      break;
    }
    case fsAltDot: case fsSquare: {
      // Up to W = 1 the pattern is one on, one off; wider squares use dash and gap of W, and
      // alternate dots use zero-length dashes 2W apart with round caps.
      gfx::TGeometricPen Pen{Color, W, gfx::pecFlat, {1, 1}};
      if (W > 1) {
        if (Line.Style == fsSquare)
          Pen.Dashes = {W, W};
        else {
          Pen.Dashes = {0, 2 * W};
          Pen.EndCap = gfx::pecRound;
        }
      }
      if (Canvas.GeometricLine(SX, SY, EX, EY, Pen)) break;
      // Without such pens: a dot or square of size W every 2W pixels, single pixels below 2.
      const int Size = W < 2 ? 1 : W;
      const gfx::TPen SavedPen = Canvas.Pen;
      const gfx::TBrush SavedBrush = Canvas.Brush;
      Canvas.Brush = gfx::TBrush{Color, gfx::bsSolid};
      Canvas.Pen.Style = gfx::psClear;
      const int Length = Vertical ? EY - SY : EX - SX;
      // For W = 4 on a horizontal side of length 20, 4 by 4 marks start at 0, 8 and 16, each
      // centred across the line by Size / 2; a side of length 0 or less gets no mark.
      for (int P = 0; P < Length; P += 2 * Size) {
        int L = SX, T = SY;
        Along(L, T, P);
        Across(L, T, -(Size / 2));
        // An alternate-dot line narrower than 2 gets square single pixels, like the square style.
        if (Line.Style == fsAltDot && Size >= 2)
          Canvas.Ellipse(L, T, L + Size, T + Size);
        else
          Canvas.FillRect({L, T, L + Size, T + Size});
      }
      Canvas.Pen = SavedPen;
      Canvas.Brush = SavedBrush;
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Class descriptions: the published properties with their stored defaults

namespace {

template <class T, class E>
rt::TPropInfo EnumProp(const char* Name, const char* Type, E T::*Member, std::vector<std::string> Names) {
  // The number of names bounds the setter: with the eight brush style names, values 0 to 7 are
  // accepted and anything else throws EConvertError. The getter returns the member as an int.
  const long long Count = static_cast<long long>(Names.size());
  rt::TPropInfo P(
      Name, rt::tkEnumeration, Type,
      [Member](rt::TObject* O) { return rt::Variant(static_cast<int>(static_cast<T*>(O)->*Member)); },
      [Member, Count](rt::TObject* O, const rt::Variant& V) {
        const long long I = V.ToInt64();
        if (I < 0 || I >= Count) throw rt::EConvertError("Invalid property value");
        static_cast<T*>(O)->*Member = static_cast<E>(I);
      });
  P.EnumNames = std::move(Names);
  return P;
}

// Shared by the line and frame Style properties; the line setter made by EnumProp is bounded by
// this list's size, while the frame's own setter checks against fsSquare.
const std::vector<std::string> FrameStyleNames{"fsSolid", "fsDash",   "fsDot",    "fsDashDot",
                                               "fsDashDotDot", "fsDouble", "fsAltDot", "fsSquare"};

} // namespace

rt::TClass TrepCustomFill::ClassInfo() {
  // The description is built once on the first call and its address returned every time; this one
  // has no factory and no properties.
  static const rt::TClassInfo Info("TrepCustomFill", rt::TObject::ClassInfo());
  return &Info;
}

rt::TClass TrepBrushFill::ClassInfo() {
  static const rt::TClassInfo Info(
      "TrepBrushFill", TrepCustomFill::ClassInfo(), [] { return new TrepBrushFill; },
      {rt::TPropInfo::Field<TrepBrushFill>("BackColor", rt::tkInteger, "TColor", &TrepBrushFill::BackColor)
           .WithDefault(gfx::clNone),
       rt::TPropInfo::Field<TrepBrushFill>("ForeColor", rt::tkInteger, "TColor", &TrepBrushFill::ForeColor)
           .WithDefault(gfx::clBlack),
       EnumProp("Style", "TBrushStyle", &TrepBrushFill::Style,
                {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal", "bsBDiagonal", "bsCross",
                 "bsDiagCross"})
           .WithDefault(gfx::bsSolid)});
  return &Info;
}

rt::TClass TrepGradientFill::ClassInfo() {
  // Unlike the two colours, GradientStyle declares no default.
  static const rt::TClassInfo Info(
      "TrepGradientFill", TrepCustomFill::ClassInfo(), [] { return new TrepGradientFill; },
      {rt::TPropInfo::Field<TrepGradientFill>("StartColor", rt::tkInteger, "TColor", &TrepGradientFill::StartColor)
           .WithDefault(gfx::clWhite),
       rt::TPropInfo::Field<TrepGradientFill>("EndColor", rt::tkInteger, "TColor", &TrepGradientFill::EndColor)
           .WithDefault(gfx::clBlack),
       EnumProp("GradientStyle", "TrepGradientStyle", &TrepGradientFill::GradientStyle,
                {"gsHorizontal", "gsVertical", "gsElliptic", "gsRectangle", "gsVertCenter", "gsHorizCenter"})});
  return &Info;
}

rt::TClass TrepGlassFill::ClassInfo() {
  // The colour's stored default is the colour of a new fill, so every colour reads back as
  // written.
  static const rt::TClassInfo Info(
      "TrepGlassFill", TrepCustomFill::ClassInfo(), [] { return new TrepGlassFill; },
      {rt::TPropInfo::Field<TrepGlassFill>("Color", rt::tkInteger, "TColor", &TrepGlassFill::Color)
           .WithDefault(gfx::clGray),
       rt::TPropInfo::Field<TrepGlassFill>("Blend", rt::tkFloat, "Extended", &TrepGlassFill::Blend),
       rt::TPropInfo::Field<TrepGlassFill>("Hatch", rt::tkEnumeration, "Boolean", &TrepGlassFill::Hatch)
           .WithDefault(0),
       EnumProp("Orientation", "TrepGlassFillOrientation", &TrepGlassFill::Orientation,
                {"foVertical", "foHorizontal", "foVerticalMirror", "foHorizontalMirror"})
           .WithDefault(foHorizontal)});
  return &Info;
}

rt::TClass TrepFrameLine::ClassInfo() {
  // A line stores what differs from its frame.
  auto Own = [](auto Differs) {
    return [Differs](rt::TObject* O) {
      auto* L = static_cast<TrepFrameLine*>(O);
      return L->Frame() == nullptr || Differs(*L, *L->Frame());
    };
  };
  static const rt::TClassInfo Info(
      "TrepFrameLine", rt::TObject::ClassInfo(), [] { return new TrepFrameLine(nullptr); },
      {rt::TPropInfo::Field<TrepFrameLine>("Color", rt::tkInteger, "TColor", &TrepFrameLine::Color)
           .WithStored(Own([](const TrepFrameLine& L, const TrepFrame& F) { return L.Color != F.Color(); })),
       EnumProp("Style", "TrepFrameStyle", &TrepFrameLine::Style, FrameStyleNames)
           .WithStored(Own([](const TrepFrameLine& L, const TrepFrame& F) { return L.Style != F.Style(); })),
       rt::TPropInfo::Field<TrepFrameLine>("Width", rt::tkFloat, "Extended", &TrepFrameLine::Width)
           .WithStored(Own([](const TrepFrameLine& L, const TrepFrame& F) { return FloatsDiffer(L.Width, F.Width()); }))});
  return &Info;
}

rt::TClass TrepFrame::ClassInfo() {
  // The casts take for granted that each object passed in is a TrepFrame.
  auto Frame = [](rt::TObject* O) { return static_cast<TrepFrame*>(O); };
  // Line properties have a getter only and hand out the frame's own line object.
  auto LineProp = [Frame](const char* Name, TrepFrameLine& (TrepFrame::*Get)()) {
    return rt::TPropInfo(Name, rt::tkClass, "TrepFrameLine",
                         [Frame, Get](rt::TObject* O) { return rt::VarFromObject(&(Frame(O)->*Get)()); });
  };
  // Color, Style and Width are set through SetColor, SetStyle and SetWidth, so setting them
  // through this description changes all four lines as well.
  static const rt::TClassInfo Info(
      "TrepFrame", rt::TObject::ClassInfo(), [] { return new TrepFrame; },
      {rt::TPropInfo("Color", rt::tkInteger, "TColor", [Frame](rt::TObject* O) { return rt::Variant(Frame(O)->Color()); },
                     [Frame](rt::TObject* O, const rt::Variant& V) { Frame(O)->SetColor(V.ToInteger()); })
           .WithDefault(gfx::clBlack),
       rt::TPropInfo::Field<TrepFrame>("DropShadow", rt::tkEnumeration, "Boolean", &TrepFrame::DropShadow).WithDefault(0),
       rt::TPropInfo::Field<TrepFrame>("ShadowWidth", rt::tkFloat, "Extended", &TrepFrame::ShadowWidth)
           .WithStored([Frame](rt::TObject* O) { return FloatsDiffer(Frame(O)->ShadowWidth, 4); }),
       rt::TPropInfo::Field<TrepFrame>("ShadowColor", rt::tkInteger, "TColor", &TrepFrame::ShadowColor)
           .WithDefault(gfx::clBlack),
       [&] {
         rt::TPropInfo P("Style", rt::tkEnumeration, "TrepFrameStyle",
                         [Frame](rt::TObject* O) { return rt::Variant(static_cast<int>(Frame(O)->Style())); },
                         [Frame](rt::TObject* O, const rt::Variant& V) {
                           const int I = V.ToInteger();
                           // Values from 0 to fsSquare are accepted; any other throws
                           // EConvertError.
                           if (I < 0 || I > fsSquare) throw rt::EConvertError("Invalid property value");
                           Frame(O)->SetStyle(static_cast<TrepFrameStyle>(I));
                         });
         P.EnumNames = FrameStyleNames;
         return std::move(P).WithDefault(fsSolid);
       }(),
       rt::TPropInfo("Typ", rt::tkSet, "TrepFrameTypes",
                     [Frame](rt::TObject* O) { return rt::Variant(static_cast<int>(Frame(O)->Typ.ToInt())); },
                     [Frame](rt::TObject* O, const rt::Variant& V) {
                       // Only the low four bits are kept, so 0x13 becomes 3; higher bits are
                       // dropped rather than rejected.
                       Frame(O)->Typ = TrepFrameTypes::FromInt(static_cast<unsigned>(V.ToInteger()) & 15);
                     }),
       rt::TPropInfo("Width", rt::tkFloat, "Extended", [Frame](rt::TObject* O) { return rt::Variant(Frame(O)->Width()); },
                     [Frame](rt::TObject* O, const rt::Variant& V) { Frame(O)->SetWidth(V.ToDouble()); })
           .WithStored([Frame](rt::TObject* O) { return FloatsDiffer(Frame(O)->Width(), 1); }),
       LineProp("LeftLine", &TrepFrame::LeftLine), LineProp("TopLine", &TrepFrame::TopLine),
       LineProp("RightLine", &TrepFrame::RightLine), LineProp("BottomLine", &TrepFrame::BottomLine)});
  return &Info;
}
