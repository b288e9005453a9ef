/*
 * Draws an enhanced metafile onto a canvas. TEMFtoCanvasExport lets each inherited handler read
 * its record and update the device context, then maps logical points to pixels of the target
 * rectangle and draws through the canvas. The header record sets FFactor, which every later
 * mapping uses. While a path bracket is open, shapes are not drawn; they are collected as pixel
 * figures in FPath until a fill or stroke path record paints them. The canvas's own clip, pen,
 * brush, font and background mode are saved in BeforePlay and given back after play or in the
 * destructor.
 */
#include "report/pdf/repEMFtoCanvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/gfx/FontFace.h"
#include "platform/gfx/Picture.h"
#include "platform/gfx/TextShaping.h"

namespace {

// PS_NULL is compared with the pen style (low 4 bits of the pen style word). PS_GEOMETRIC is
// compared with the pen type bits.
constexpr std::uint32_t PS_NULL = 5, PS_GEOMETRIC = 0x10000;
constexpr std::uint32_t R2_XORPEN = 7;
// BitmapRecord checks these raster operations. AC_SRC_OVER is compared with the whole dwRop field
// of an alpha-blend record.
constexpr std::uint32_t SRCCOPY = 0x00CC0020, SRCAND = 0x008800C6, SRCPAINT = 0x00EE0086, SRCINVERT = 0x00660046,
                        PATCOPY = 0x00F00021, AC_SRC_OVER = 0x01FF0000, DSTCOPY = 0x00AA0029;
// Segments of a quarter of an ellipse or of one cubic curve when flattened.
constexpr int CurveSteps = 16;

// Turns NaN and infinities into 0 and clamps everything else to ±Limit, so later lround and int
// casts stay in range. For example, Finite(3e9, 1e9) gives 1e9.
double Finite(double V, double Limit) {
  if (!std::isfinite(V)) return 0;
  return std::clamp(V, -Limit, Limit);
}

// Keeps only the low 24 bits of a colour reference and drops its top byte.
gfx::TColor ColorOf(std::uint32_t C) { return static_cast<gfx::TColor>(C & 0xFFFFFF); }

} // namespace

// There is no output stream. The canvas is held by reference, so it must outlive the player. A
// context is created and initialised here, so FDC is usable even by records that come before the
// header.
TEMFtoCanvasExport::TEMFtoCanvasExport(rt::TStream* InStream, gfx::TCanvas& ACanvas, const gfx::TRect& ATarget)
    : TEMFAbstractExport(InStream, nullptr), FCanvas(ACanvas), FTarget(ATarget) {
  CreateDeviceContext();
  FDC->Init();
}

// Does nothing unless BeforePlay saved the canvas and AfterPlay has not yet restored it.
TEMFtoCanvasExport::~TEMFtoCanvasExport() { RestoreCanvas(); }

// ---- Coordinates ----

gfx::TPoint TEMFtoCanvasExport::ToPixel(double X, double Y) {
  // The base maps logical to device units. FFactor then scales to pixels and the target's top left
  // offsets the result. For example, device (100, 50) with FFactor (0.5, 2) and the target at (10,
  // 20) gives pixel (60, 120).
  const TrepPoint D = LogToDevXY(X, Y);
  const double PX = FTarget.Left + Finite(D.X * FFactor.X, 1e9), PY = FTarget.Top + Finite(D.Y * FFactor.Y, 1e9);
  // A point far outside the target is pulled back to within this margin of it. Such a point still
  // points the right way, but an int can hold it.
  const double M = MaxCoordinateMargin;
  return {static_cast<int>(std::lround(std::clamp(PX, FTarget.Left - M, FTarget.Right + M))),
          static_cast<int>(std::lround(std::clamp(PY, FTarget.Top - M, FTarget.Bottom + M)))};
}

gfx::TPoint TEMFtoCanvasExport::ToPixel16(std::uint32_t Packed) {
  // Each half is read as signed. For example, 0xFFFF0005 gives x 5 and y -1.
  return ToPixel(static_cast<std::int16_t>(Packed & 0xFFFF), static_cast<std::int16_t>(Packed >> 16));
}

gfx::TRect TEMFtoCanvasExport::ToPixelRect(const TRect& R) {
  const gfx::TPoint A = ToPixel(R.Left, R.Top), B = ToPixel(R.Right, R.Bottom);
  // The corners are sorted after mapping, because a flipped extent or transform can swap them. The
  // result always has Left <= Right and Top <= Bottom.
  return {std::min(A.X, B.X), std::min(A.Y, B.Y), std::max(A.X, B.X), std::max(A.Y, B.Y)};
}

int TEMFtoCanvasExport::ToPixelSize(double L) {
  // Lengths with no axis (pen width, corner size, font height) use the mean of the two axis
  // factors, and the sign is dropped. For example, a device length of 10 with factors 1 and 3
  // gives 20 pixels.
  const double S = LogToDevSize(L) * (FFactor.X + FFactor.Y) / 2;
  return static_cast<int>(std::lround(Finite(std::abs(S), MaxCoordinateMargin)));
}

// ---- State ----

bool TEMFtoCanvasExport::NullPen() const { return FDC->PenStyle() == PS_NULL; }

bool TEMFtoCanvasExport::NullBrush() const {
  const std::uint32_t S = FDC->BrushStyle();
  // These brush styles are painted with no fill; every other style fills.
  return S == 1 || S == 7 || S == 8 || S == 9;
}

// A new canvas pen is built from the current context on every drawing call. Its width is at least
// one pixel, and styles above 6 become solid. The XOR raster mode selects the canvas's XOR pen
// mode; every other mode draws by copying.
void TEMFtoCanvasExport::UsePen() {
  gfx::TPen P;
  P.Color = ColorOf(static_cast<std::uint32_t>(FDC->PenColor()));
  P.Width = std::max(1, ToPixelSize(FDC->PenWidth()));
  const std::uint32_t S = FDC->PenStyle();
  P.Style = S <= 6 ? static_cast<gfx::TPenStyle>(S) : gfx::psSolid;
  P.Mode = FDC->SetRop2() == R2_XORPEN ? gfx::pmXor : gfx::pmCopy;
  FCanvas.Pen = P;
}

// Brush style 2 takes hatches 0–5 from the table, and any other hatch falls back to solid.
// Background mode 1 makes the canvas background transparent; every other value makes it opaque.
void TEMFtoCanvasExport::UseBrush() {
  gfx::TBrush B;
  B.Color = ColorOf(static_cast<std::uint32_t>(FDC->BrushColor()));
  B.Style = gfx::bsSolid;
  if (NullBrush()) {
    B.Style = gfx::bsClear;
  } else if (FDC->BrushStyle() == 2) {
    static const gfx::TBrushStyle Hatches[] = {gfx::bsHorizontal, gfx::bsVertical, gfx::bsFDiagonal,
                                               gfx::bsBDiagonal, gfx::bsCross, gfx::bsDiagCross};
    const std::uint32_t H = FDC->BrushHatch();
    B.Style = H < 6 ? Hatches[H] : gfx::bsSolid;
  }
  FCanvas.Brush = B;
  FCanvas.BkMode = FDC->BkMode() == 1 ? gfx::bkTransparent : gfx::bkOpaque;
}

// The clip is the target, intersected with the caller's original clip and with the bounding box of
// the context's clip region. The region's rectangles are mapped with the world transform turned
// off; the flag is put back afterwards.
void TEMFtoCanvasExport::UseClip() {
  gfx::TRect C = FTarget;
  auto Intersect = [&C](const gfx::TRect& R) {
    C = {std::max(C.Left, R.Left), std::max(C.Top, R.Top), std::min(C.Right, R.Right), std::min(C.Bottom, R.Bottom)};
  };
  if (FOriginalClip) Intersect(*FOriginalClip);
  if (FDC->ClipRgn()) {
    const std::vector<TRect> Rects = FDC->ClipRgn()->Rects();
    if (Rects.empty()) {
      // A region with no rectangles clips everything: it becomes a zero-area rectangle at the
      // current top left.
      C = {C.Left, C.Top, C.Left, C.Top};
    } else {
      // The canvas clips by one rectangle: the region's bounds.
      const bool Saved = EnableTransform;
      EnableTransform = false;
      gfx::TRect B = ToPixelRect(Rects.front());
      for (const TRect& R : Rects) {
        const gfx::TRect P = ToPixelRect(R);
        B = {std::min(B.Left, P.Left), std::min(B.Top, P.Top), std::max(B.Right, P.Right), std::max(B.Bottom, P.Bottom)};
      }
      EnableTransform = Saved;
      Intersect(B);
    }
  }
  // When the rectangles do not overlap, the intersection is inverted; it is collapsed here to an
  // empty rectangle.
  if (C.Right < C.Left) C.Right = C.Left;
  if (C.Bottom < C.Top) C.Bottom = C.Top;
  // SetClipRect is called only when the rectangle differs from the last one applied.
  if (FAppliedClip != C) {
    FCanvas.SetClipRect(C);
    FAppliedClip = C;
  }
}

// ---- Play ----

void TEMFtoCanvasExport::BeforePlay() {
  // The caller's clip also bounds every clip that UseClip sets later. FCanvasSaved arms
  // RestoreCanvas.
  FOriginalClip = FCanvas.ClipRect();
  FOriginalPen = FCanvas.Pen;
  FOriginalBrush = FCanvas.Brush;
  FOriginalFont.Assign(FCanvas.Font);
  FOriginalBkMode = FCanvas.BkMode;
  FCanvasSaved = true;
}

void TEMFtoCanvasExport::AfterPlay() { RestoreCanvas(); }

// The caller's canvas gets its own state back however the play ends: a damaged metafile ends it
// with an exception that never reaches AfterPlay, so the destructor restores too.
void TEMFtoCanvasExport::RestoreCanvas() {
  if (!FCanvasSaved) return;
  // The flag is cleared first, so AfterPlay and the destructor together restore the canvas only
  // once.
  FCanvasSaved = false;
  FCanvas.SetClipRect(FOriginalClip);
  FCanvas.Pen = FOriginalPen;
  FCanvas.Brush = FOriginalBrush;
  FCanvas.Font.Assign(FOriginalFont);
  FCanvas.BkMode = FOriginalBkMode;
}

void TEMFtoCanvasExport::DoHeader() {
  TEMFAbstractExport::DoHeader();
  const tagENHMETAHEADER& H = LastRecordData()->Header;
  // As the PDF road: the frame in device units from the physical size, else the bounds, else
  // the metafile is taken at the target's own scale.
  auto Factor = [](double Target, double Device, double Millimetres, double Frame, double Bounds) {
    // Device pixels per millimetre times the frame, which is in hundredths of a millimetre, gives
    // the frame in device units. For example, 1000 px over 250 mm with a frame width of 5000 gives
    // 200 units; a target 500 pixels wide then gets a factor of 2.5.
    double Units = Millimetres != 0 ? Device / Millimetres * Frame / 100 : 0;
    // If the physical size is zero or the result is not usable, the inclusive bounds width is used
    // (hence +1). If that is also zero, the factor is 1.
    if (!std::isfinite(Units) || Units == 0) Units = Bounds;
    if (Units == 0) return 1.0;
    return Finite(Target / Units, 1e6);
  };
  FFactor.X = Factor(FTarget.Width(), H.szlDevice.cx, H.szlMillimeters.cx, double(H.rclFrame.Right) - H.rclFrame.Left,
                     double(H.rclBounds.Right) - H.rclBounds.Left + 1);
  FFactor.Y = Factor(FTarget.Height(), H.szlDevice.cy, H.szlMillimeters.cy,
                     double(H.rclFrame.Bottom) - H.rclFrame.Top, double(H.rclBounds.Bottom) - H.rclBounds.Top + 1);
}

// ---- Shapes ----

void TEMFtoCanvasExport::Line(gfx::TPoint A, gfx::TPoint B) {
  FCanvas.MoveTo(A.X, A.Y);
  FCanvas.LineTo(B.X, B.Y);
}

void TEMFtoCanvasExport::PaintFigures(const std::vector<TFigure>& Figures, int Flags) {
  // Bit 2 of Flags asks for a stroke and bit 4 for a fill; each is dropped when the pen or brush
  // is null. For example, Flags 6 with a null brush only strokes.
  const bool Stroke = (Flags & 2) && !NullPen(), Fill = (Flags & 4) && !NullBrush();
  if (!Stroke && !Fill) return;
  UseClip();
  UsePen();
  UseBrush();
  // The part not asked for is cleared after UsePen and UseBrush, so Polygon draws only what Flags
  // requests.
  if (!Stroke) FCanvas.Pen.Style = gfx::psClear;
  if (!Fill) FCanvas.Brush.Style = gfx::bsClear;
  for (const TFigure& F : Figures) {
    if (F.Points.empty()) continue;
    // Closed figures of three or more points become polygons. Other figures are only stroked: two
    // points as a line, longer ones as a polyline, and a closed one repeats its first point at the
    // end.
    if (F.Closed && F.Points.size() >= 3) {
      FCanvas.Polygon(F.Points);
    } else if (Stroke) {
      if (F.Points.size() == 2) {
        Line(F.Points[0], F.Points[1]);
      } else {
        std::vector<gfx::TPoint> P = F.Points;
        if (F.Closed) P.push_back(P.front());
        FCanvas.Polyline(P);
      }
    }
  }
}

void TEMFtoCanvasExport::Shape(std::vector<TFigure> Figures, int Flags) {
  // Inside a bracket, figures are appended to FPath instead of drawn. The first figure that would
  // take the total past MaxPathPoints stops the append; that figure and every later one are
  // dropped.
  if (FDC->IsPathBracketOpened()) {
    for (TFigure& F : Figures) {
      if (FPathPoints + F.Points.size() > MaxPathPoints) return;
      FPathPoints += F.Points.size();
      FPath.push_back(std::move(F));
    }
    // The next ...To record then starts a new figure instead of extending this one.
    FFigureOpen = false;
    return;
  }
  PaintFigures(Figures, Flags);
}

void TEMFtoCanvasExport::ContinueFigure(gfx::TPoint P) {
  // This only acts inside a path bracket. If no figure is open, it starts one at the current
  // position, then appends P while the total stays under MaxPathPoints.
  if (FDC->IsPathBracketOpened()) {
    if (!FFigureOpen || FPath.empty()) {
      FPath.push_back({{ToPixel(FDC->PositionCurrent().X, FDC->PositionCurrent().Y)}, false});
      ++FPathPoints;
      FFigureOpen = true;
    }
    if (FPathPoints < MaxPathPoints) {
      FPath.back().Points.push_back(P);
      ++FPathPoints;
    }
  }
}

void TEMFtoCanvasExport::DoBeginPath() {
  TEMFAbstractExport::DoBeginPath();
  // A new bracket throws away everything collected before it.
  FPath.clear();
  FPathPoints = 0;
  FFigureOpen = false;
}

void TEMFtoCanvasExport::DoAbortPath() {
  TEMFAbstractExport::DoAbortPath();
  FPath.clear();
  FPathPoints = 0;
  FFigureOpen = false;
}

void TEMFtoCanvasExport::DoCloseFigure() {
  TEMFAbstractExport::DoCloseFigure();
  // Only the last figure is marked closed. Clearing FFigureOpen makes the next point start a new
  // figure.
  if (!FPath.empty()) FPath.back().Closed = true;
  FFigureOpen = false;
}

void TEMFtoCanvasExport::DoFillPath() {
  TEMFAbstractExport::DoFillPath();
  // Filling closes every figure, so each is drawn as a polygon. A figure with fewer than three
  // points draws nothing, because stroking is off.
  for (TFigure& F : FPath) F.Closed = true;
  PaintFigures(FPath, 4);
  FPath.clear();
  FPathPoints = 0;
}

void TEMFtoCanvasExport::DoStrokePath() {
  TEMFAbstractExport::DoStrokePath();
  // Figures are stroked open or closed as they were recorded. The path is used up by painting.
  PaintFigures(FPath, 2);
  FPath.clear();
  FPathPoints = 0;
}

void TEMFtoCanvasExport::DoStrokeAndFillPath() {
  TEMFAbstractExport::DoStrokeAndFillPath();
  for (TFigure& F : FPath) F.Closed = true;
  // Flags 6 both strokes and fills.
  PaintFigures(FPath, 6);
  FPath.clear();
  FPathPoints = 0;
}

void TEMFtoCanvasExport::DoMoveToEx() {
  TEMFAbstractExport::DoMoveToEx();
  // A move ends the open figure, so the next line starts a new one at the new position.
  FFigureOpen = false;
}

void TEMFtoCanvasExport::DoLineTo() {
  TEMFAbstractExport::DoLineTo();
  // During the handler PositionCurrent is the line's start and PositionNext its end. Inside a path
  // only the end is added; ContinueFigure supplies the start when it opens a figure.
  const TPoint From = FDC->PositionCurrent();
  const gfx::TPoint A = ToPixel(From.X, From.Y), B = ToPixel(FDC->PositionNext().X, FDC->PositionNext().Y);
  if (FDC->IsPathBracketOpened()) {
    ContinueFigure(B);
    return;
  }
  if (NullPen()) return;
  UseClip();
  UsePen();
  // A geometric pen keeps its end caps where the canvas can draw them.
  if (FDC->PenType() == PS_GEOMETRIC && FCanvas.Pen.Width > 1 && FCanvas.Pen.Style == gfx::psSolid) {
    gfx::TGeometricPen G;
    G.Color = FCanvas.Pen.Color;
    G.Width = FCanvas.Pen.Width;
    // End cap bits 0 give a round cap, 0x100 a square cap, and anything else a flat cap. If
    // GeometricLine returns false, the line is drawn plainly with Line.
    G.EndCap = FDC->PenEndCap() == 0 ? gfx::pecRound : FDC->PenEndCap() == 0x100 ? gfx::pecSquare : gfx::pecFlat;
    if (FCanvas.GeometricLine(A.X, A.Y, B.X, B.Y, G)) return;
  }
  Line(A, B);
}

void TEMFtoCanvasExport::DoRectangle() {
  TEMFAbstractExport::DoRectangle();
  // Inside a path, a rectangle becomes a closed four-point figure built from the mapped bounding
  // box.
  const gfx::TRect R = ToPixelRect(LastRecordData()->Rectangle.rclBox);
  if (FDC->IsPathBracketOpened()) {
    Shape({{{{R.Left, R.Top}, {R.Right, R.Top}, {R.Right, R.Bottom}, {R.Left, R.Bottom}}, true}}, 6);
    return;
  }
  if (NullPen() && NullBrush()) return;
  UseClip();
  UsePen();
  UseBrush();
  FCanvas.Rectangle(R.Left, R.Top, R.Right, R.Bottom);
}

void TEMFtoCanvasExport::DoEllipse() {
  TEMFAbstractExport::DoEllipse();
  const TRect& B = LastRecordData()->Ellipse.rclBox;
  if (FDC->IsPathBracketOpened()) {
    const double CX = (double(B.Left) + B.Right) / 2, CY = (double(B.Top) + B.Bottom) / 2;
    // Inside a path, the ellipse is flattened in logical units. A full turn gives 360/90 ×
    // CurveSteps = 64 segments.
    Shape({{ArcPoints(CX, CY, (double(B.Right) - B.Left) / 2, (double(B.Bottom) - B.Top) / 2, 0, 360), true}}, 6);
    return;
  }
  if (NullPen() && NullBrush()) return;
  const gfx::TRect R = ToPixelRect(B);
  UseClip();
  UsePen();
  UseBrush();
  FCanvas.Ellipse(R.Left, R.Top, R.Right, R.Bottom);
}

void TEMFtoCanvasExport::DoRoundRect() {
  TEMFAbstractExport::DoRoundRect();
  const tagEMRROUNDRECT& RR = LastRecordData()->RoundRect;
  const gfx::TRect R = ToPixelRect(RR.rclBox);
  if (FDC->IsPathBracketOpened()) {
    // Inside a path, a rounded rectangle is added as a plain closed rectangle.
    Shape({{{{R.Left, R.Top}, {R.Right, R.Top}, {R.Right, R.Bottom}, {R.Left, R.Bottom}}, true}}, 6);
    return;
  }
  if (NullPen() && NullBrush()) return;
  UseClip();
  UsePen();
  UseBrush();
  // Each corner size is capped at the box's width or height.
  FCanvas.RoundRect(R.Left, R.Top, R.Right, R.Bottom, std::min(ToPixelSize(RR.szlCorner.cx), R.Width()),
                    std::min(ToPixelSize(RR.szlCorner.cy), R.Height()));
}

// Points along an ellipse about (CX, CY) in logical units, from Start through Sweep degrees
// counter-clockwise (y down, as the metafile's device).
std::vector<gfx::TPoint> TEMFtoCanvasExport::ArcPoints(double CX, double CY, double RX, double RY, double Start,
                                                        double Sweep) {
  std::vector<gfx::TPoint> P;
  // Non-finite input gives no points. The sweep is clamped to one turn either way.
  if (!std::isfinite(Start) || !std::isfinite(Sweep) || !std::isfinite(RX) || !std::isfinite(RY)) return P;
  Sweep = std::clamp(Sweep, -360.0, 360.0);
  // The number of segments is ceil(|Sweep| / 90 × CurveSteps), at least 2. For example, a 45°
  // sweep gives 8 segments and 9 points.
  const int N = std::max(2, static_cast<int>(std::ceil(std::abs(Sweep) / 90 * CurveSteps)));
  const double Rad = std::numbers::pi / 180;
  for (int I = 0; I <= N; ++I) {
    const double A = (Start + Sweep * I / N) * Rad;
    const gfx::TPoint Q = ToPixel(CX + RX * std::cos(A), CY - RY * std::sin(A));
    // A point that maps to the same pixel as the previous one is skipped.
    if (P.empty() || !(P.back() == Q)) P.push_back(Q);
  }
  return P;
}

// Arc (0), chord (1) or pie (2) of an ellipse's box between the rays through two points.
void TEMFtoCanvasExport::ArcRecord(int Kind) {
  const tagEMRARC& A = LastRecordData()->Arc;
  const double CX = (double(A.rclBox.Left) + A.rclBox.Right) / 2, CY = (double(A.rclBox.Top) + A.rclBox.Bottom) / 2;
  const double RX = (double(A.rclBox.Right) - A.rclBox.Left) / 2, RY = (double(A.rclBox.Bottom) - A.rclBox.Top) / 2;
  const double Deg = 180 / std::numbers::pi;
  // Angles are taken with y negated, to match ArcPoints, from the box centre to ptlStart and
  // ptlEnd.
  const double T1 = -std::atan2(A.ptlStart.Y - CY, A.ptlStart.X - CX) * Deg;
  const double T2 = -std::atan2(A.ptlEnd.Y - CY, A.ptlEnd.X - CX) * Deg;
  double Sweep = T2 - T1;
  // The sweep runs counter-clockwise and lies in (0, 360]. For example, start 0° and end 90° give
  // 90, while start 90° and end 0° give -90 + 360 = 270. Equal points give a full turn.
  if (Sweep <= 0) Sweep += 360;
  TFigure F{ArcPoints(CX, CY, RX, RY, T1, Sweep), Kind != 0};
  // A pie adds the centre, so its closing edges run through it. Chords and pies are closed and
  // filled; arcs are stroked only.
  if (Kind == 2) F.Points.push_back(ToPixel(CX, CY));
  Shape({std::move(F)}, Kind == 0 ? 2 : 6);
}

void TEMFtoCanvasExport::DoArc() { TEMFAbstractExport::DoArc(); ArcRecord(0); }
void TEMFtoCanvasExport::DoArcTo() { TEMFAbstractExport::DoArcTo(); ArcRecord(0); }
void TEMFtoCanvasExport::DoChord() { TEMFAbstractExport::DoChord(); ArcRecord(1); }
void TEMFtoCanvasExport::DoPie() { TEMFAbstractExport::DoPie(); ArcRecord(2); }

void TEMFtoCanvasExport::DoAngleArc() {
  TEMFAbstractExport::DoAngleArc();
  const tagEMRANGLEARC& A = LastRecordData()->AngleArc;
  // The radius is capped at 1e7 logical units. The record's angles, in degrees, go to ArcPoints
  // unchanged.
  const double R = std::min<double>(A.nRadius, 1e7);
  Shape({{ArcPoints(A.ptlCenter.X, A.ptlCenter.Y, R, R, A.eStartAngle, A.eSweepAngle), false}}, 2);
}

void TEMFtoCanvasExport::PolyPoints(bool Small, bool MoveFirst, bool Close, int Flags) {
  const TEnhMetaData& D = *LastRecordData();
  // Small records hold packed 16-bit points, 4 bytes each from offset 28. Other records hold
  // 32-bit pairs, 8 bytes each from offset 28. For example, point 2 of a 32-bit record is read at
  // offsets 44 and 48.
  const std::uint32_t N = Small ? D.Polyline16.cpts : D.Polyline.cptl;
  // A record that is not a ...To record needs at least two points; otherwise nothing is drawn.
  if (N == 0 || (MoveFirst && N < 2)) return;
  const TEnhMetaObj& V = *FEMRList.back();
  TFigure F;
  F.Closed = Close;
  // A "...To" record starts at the current position (the base has moved it to the last point).
  if (!MoveFirst && !FDC->IsPathBracketOpened()) {
    const TPoint C = FDC->PositionCurrent();
    F.Points.push_back(ToPixel(C.X, C.Y));
  }
  for (std::uint32_t I = 0; I < N; ++I)
    F.Points.push_back(Small ? ToPixel16(V.LongWordAt(28 + 4 * std::int64_t(I)))
                             : ToPixel(V.IntegerAt(28 + 8 * std::int64_t(I)), V.IntegerAt(32 + 8 * std::int64_t(I))));
  // Inside a bracket, a ...To record adds only its own points. ContinueFigure opens the figure at
  // the current position when needed.
  if (!MoveFirst && FDC->IsPathBracketOpened()) {
    for (const gfx::TPoint& P : F.Points) ContinueFigure(P);
    return;
  }
  // Open shapes drawn with a visible pen outside a bracket go straight to the canvas, so
  // MaxPathPoints does not limit them.
  if (!Close && !FDC->IsPathBracketOpened() && !NullPen()) {
    // The canvas's polyline leaves out its last point, as a metafile's does.
    UseClip();
    UsePen();
    FCanvas.Polyline(F.Points);
    return;
  }
  // Polygons, figures inside a path and open shapes with a null pen go through Shape. For an open
  // shape with a null pen, PaintFigures then draws nothing.
  Shape({std::move(F)}, Flags);
}

void TEMFtoCanvasExport::DoPolygon() { TEMFAbstractExport::DoPolygon(); PolyPoints(false, true, true, 6); }
void TEMFtoCanvasExport::DoPolygon16() { TEMFAbstractExport::DoPolygon16(); PolyPoints(true, true, true, 6); }
void TEMFtoCanvasExport::DoPolyline() { TEMFAbstractExport::DoPolyline(); PolyPoints(false, true, false, 2); }
void TEMFtoCanvasExport::DoPolyline16() { TEMFAbstractExport::DoPolyline16(); PolyPoints(true, true, false, 2); }

// While a record is handled the current position is still where it starts; the next one is
// where it ends.
void TEMFtoCanvasExport::DoPolylineTo() { TEMFAbstractExport::DoPolylineTo(); PolyPoints(false, false, false, 2); }
void TEMFtoCanvasExport::DoPolylineTo16() { TEMFAbstractExport::DoPolylineTo16(); PolyPoints(true, false, false, 2); }

void TEMFtoCanvasExport::PolyPoly(bool Small, bool Close, int Flags) {
  const TEnhMetaObj& V = *FEMRList.back();
  // The polygon count is at offset 24 and one count per polygon starts at 32; the points follow
  // the counts. For example, with 2 polygons the counts are at 32 and 36 and the points start at
  // 40.
  const std::uint32_t NPolys = V.LongWordAt(24);
  if (NPolys == 0) return;
  const std::int64_t PointsAt = 32 + 4 * std::int64_t(NPolys);
  std::int64_t Index = 0;
  std::vector<TFigure> Figures;
  std::size_t Total = 0;
  for (std::uint32_t Poly = 0; Poly < NPolys; ++Poly) {
    const std::uint32_t Count = V.LongWordAt(32 + 4 * std::int64_t(Poly));
    // Polygons before the first one that would pass MaxPathPoints are still drawn.
    if (Total + Count > MaxPathPoints) break;
    Total += Count;
    TFigure F;
    F.Closed = Close;
    // Index runs on across polygons, because all the points are stored one after another.
    for (std::uint32_t I = 0; I < Count; ++I, ++Index)
      F.Points.push_back(Small ? ToPixel16(V.LongWordAt(PointsAt + 4 * Index))
                               : ToPixel(V.IntegerAt(PointsAt + 8 * Index), V.IntegerAt(PointsAt + 8 * Index + 4)));
    Figures.push_back(std::move(F));
  }
  Shape(std::move(Figures), Flags);
}

void TEMFtoCanvasExport::DoPolyPolygon() { TEMFAbstractExport::DoPolyPolygon(); PolyPoly(false, true, 6); }
void TEMFtoCanvasExport::DoPolyPolygon16() { TEMFAbstractExport::DoPolyPolygon16(); PolyPoly(true, true, 6); }
void TEMFtoCanvasExport::DoPolyPolyline() { TEMFAbstractExport::DoPolyPolyline(); PolyPoly(false, false, 2); }
void TEMFtoCanvasExport::DoPolyPolyline16() { TEMFAbstractExport::DoPolyPolyline16(); PolyPoly(true, false, 2); }

void TEMFtoCanvasExport::Bezier(bool Small, bool MoveFirst, int Flags) {
  const TEnhMetaObj& V = *FEMRList.back();
  const std::uint32_t N = V.LongWordAt(24);
  // Each curve adds CurveSteps points, so records with more than MaxPathPoints / CurveSteps points
  // are skipped.
  if (N == 0 || (MoveFirst && N < 2) || N > MaxPathPoints / CurveSteps) return;
  // Logical points: flattening happens before the mapping so curves stay smooth at any scale.
  auto Point = [&](std::uint32_t I) -> TrepPoint {
    if (Small) {
      const std::uint32_t P = V.LongWordAt(28 + 4 * std::int64_t(I));
      return MakeRepPoint(static_cast<std::int16_t>(P & 0xFFFF), static_cast<std::int16_t>(P >> 16));
    }
    return MakeRepPoint(V.IntegerAt(28 + 8 * std::int64_t(I)), V.IntegerAt(32 + 8 * std::int64_t(I)));
  };
  TFigure F;
  std::uint32_t I = 0;
  TrepPoint Cur;
  if (MoveFirst)
    Cur = Point(I++);
  else
    Cur = MakeRepPoint(FDC->PositionCurrent().X, FDC->PositionCurrent().Y);
  F.Points.push_back(ToPixel(Cur.X, Cur.Y));
  // Each cubic curve uses the next three points (two controls and an end) and is sampled at
  // CurveSteps values of t. For example, with N = 7 the curves are (1,2,3) and (4,5,6), giving 1 +
  // 32 points. Leftover points that do not make a full triple are ignored.
  while (I + 2 < N) {
    const TrepPoint C1 = Point(I), C2 = Point(I + 1), E = Point(I + 2);
    for (int S = 1; S <= CurveSteps; ++S) {
      const double T = double(S) / CurveSteps, U = 1 - T;
      const double X = U * U * U * Cur.X + 3 * U * U * T * C1.X + 3 * U * T * T * C2.X + T * T * T * E.X;
      const double Y = U * U * U * Cur.Y + 3 * U * U * T * C1.Y + 3 * U * T * T * C2.Y + T * T * T * E.Y;
      F.Points.push_back(ToPixel(X, Y));
    }
    Cur = E;
    I += 3;
  }
  if (FDC->IsPathBracketOpened() && !MoveFirst) {
    // The first point is the current position, which ContinueFigure supplies itself, so it is
    // skipped here.
    for (std::size_t K = 1; K < F.Points.size(); ++K) ContinueFigure(F.Points[K]);
    return;
  }
  Shape({std::move(F)}, Flags);
}

void TEMFtoCanvasExport::DoPolyBezier() { TEMFAbstractExport::DoPolyBezier(); Bezier(false, true, 2); }
void TEMFtoCanvasExport::DoPolyBezier16() { TEMFAbstractExport::DoPolyBezier16(); Bezier(true, true, 2); }
void TEMFtoCanvasExport::DoPolyBezierTo() { TEMFAbstractExport::DoPolyBezierTo(); Bezier(false, false, 2); }
void TEMFtoCanvasExport::DoPolyBezierTo16() { TEMFAbstractExport::DoPolyBezierTo16(); Bezier(true, false, 2); }

// ---- Text ----

void TEMFtoCanvasExport::DoExtTextOutW() {
  TEMFAbstractExport::DoExtTextOutW();
  auto& View = static_cast<TEMRExtTextOutWObj&>(*FEMRList.back());
  const TEnhMetaData& D = *View.P();
  const tagEMRTEXT& T = D.ExtTextOutW.emrtext;
  UseClip();
  // The opaque rectangle is filled with the background colour before any check, so it is drawn
  // even when the text is then left out.
  if (T.fOptions & ETO_OPAQUE) {
    const gfx::TRect R = ToPixelRect(T.rcl);
    FCanvas.Brush = {ColorOf(static_cast<std::uint32_t>(FDC->BkColor())), gfx::bsSolid};
    FCanvas.FillRect(R);
  }
  // The reading direction comes from the record's option or from bit 0x100 of the text alignment
  // mode. The text is treated as right-to-left only with one of two character sets.
  const bool Reading = (T.fOptions & ETO_RTLREADING) != 0 || (FDC->TextAlignmentMode() & 0x100) != 0;
  const bool IsRTL = Reading && (FDC->FontCharSet() == 177 || FDC->FontCharSet() == 178);
  // Glyph indices name glyphs of a font file the canvas cannot know: such text is left out.
  if ((T.fOptions & ETO_GLYPH_INDEX) != 0) return;
  const std::u16string Text = View.OutputString(FDC->FontFamily(), IsRTL);
  // The font size is mapped like other lengths. A pixel height of zero draws no text.
  const int Em = ToPixelSize(FDC->FontSize());
  if (Text.empty() || Em <= 0) return;
  std::unique_ptr<gfx::TFont> Font = CreateFontFromDC();
  FCanvas.Font.Assign(*Font);
  gfx::TTextOut Out;
  Out.Text = Text;
  Out.FontHeight = Em;
  Out.Escapement = FDC->FontOrientation();
  Out.Options = IsRTL ? gfx::ETO_RTLREADING : 0;
  // Text in logical order that only shaping or the bidirectional order draws right (joined
  // letters, clusters, right-to-left words) is shaped by a canvas that shapes, in the record's
  // reading direction, as the PDF road shapes it.
  if (FCanvas.ShapesText() && (gfx::NeedsShaping(Text) || gfx::HasRightToLeft(Text))) {
    // Shaped text follows the reading direction whatever the character set.
    Out.Shape = true;
    Out.Options = Reading ? gfx::ETO_RTLREADING : 0;
  }
  // Advances as the record gives them, scaled; absent or all zero: the font's own.
  if (T.offDx >= 76) {
    const TLongWordArray Dx = View.OutputDx();
    if (std::any_of(Dx.begin(), Dx.end(), [](std::uint32_t V) { return V != 0; })) {
      double Sum = 0, Placed = 0;
      // Advances are added up in pixels and each running sum is rounded, so rounding errors do not
      // build up. For example, 1.4 px three times gives sums 1, 3 and 4, so Dx is 1, 2, 1.
      for (std::uint32_t V : Dx) {
        Sum += LogToDevAdvanceX(static_cast<std::int32_t>(V)) * FFactor.X;
        const double Next = std::round(Finite(Sum, 1e7));
        Out.Dx.push_back(static_cast<int>(Next - Placed));
        Placed = Next;
      }
      // Dx is padded with zeros or cut to one entry per code unit of the text.
      Out.Dx.resize(Text.size(), 0);
    }
  }
  int Width = 0;
  // The width is the sum of the advances. If no face is found, the width is 0, and right or centre
  // alignment then falls back to the reference point.
  if (Out.Dx.empty()) {
    std::vector<int> Adv(Text.size(), 0);
    const gfx::TFontFace* Face = gfx::FindFace(Font->Name(), gfx::HasStyle(Font->Style(), gfx::fsBold),
                                               gfx::HasStyle(Font->Style(), gfx::fsItalic));
    if (Face != nullptr) gfx::TSizedFont::Get(Face, Out.FontHeight)->Advances(Text, Adv.data());
    for (int A : Adv) Width += A;
  } else {
    for (int A : Out.Dx) Width += A;
  }
  // If no face is found, the ascent is taken as nine tenths of the height.
  int Ascent = Out.FontHeight * 9 / 10;
  if (const gfx::TFontFace* Face = gfx::FindFace(Font->Name(), gfx::HasStyle(Font->Style(), gfx::fsBold),
                                                 gfx::HasStyle(Font->Style(), gfx::fsItalic)))
    Ascent = gfx::TSizedFont::Get(Face, Out.FontHeight)->Ascent();
  // From the reference point and the alignment to the top left of the first cell, along the
  // text's direction.
  const double A = Finite(FDC->FontRadian(), 100);
  // H is the fraction of the width to move back (right 1, centre 0.5, else 0). V is the drop to
  // the cell's top (top 0, bottom the full height, baseline the ascent). Both offsets are rotated
  // by the escapement. For example, with an angle of 0, right alignment, width 100 and ascent 18,
  // the text starts at the reference point minus (100, 18).
  double H = 0, V = 0;
  switch (FDC->HAlign()) {
    case haRight: H = 1; break;
    case haCenter: H = 0.5; break;
    default: break;
  }
  switch (FDC->VAlign()) {
    case vaTop: V = 0; break;
    case vaBottom: V = Out.FontHeight; break;
    default: V = Ascent; break;
  }
  const gfx::TPoint Ref = ToPixel(T.ptlReference.X, T.ptlReference.Y);
  const double X = Ref.X - H * Width * std::cos(A) - V * std::sin(A);
  const double Y = Ref.Y + H * Width * std::sin(A) - V * std::cos(A);
  Out.X = static_cast<int>(std::lround(Finite(X, 1e7)));
  Out.Y = static_cast<int>(std::lround(Finite(Y, 1e7)));
  // Clipped text is also clipped by the record's rectangle, mapped to pixels.
  if ((T.fOptions & ETO_CLIPPED) != 0) {
    Out.Options |= gfx::ETO_CLIPPED;
    Out.Clip = ToPixelRect(T.rcl);
  }
  FCanvas.ExtTextOut(Out);
}

// ---- Bitmaps ----

void TEMFtoCanvasExport::BitmapRecord(const TRect& Rect, std::uint32_t Rop, bool Transparent) {
  const auto& View = static_cast<const TEMRBitmap&>(*FEMRList.back());
  const gfx::TRect R = ToPixelRect(Rect);
  // A destination with no area in pixels draws nothing.
  if (R.Width() <= 0 || R.Height() <= 0) return;
  UseClip();
  // PATCOPY fills the destination with the current brush. DSTCOPY leaves it as it is. Any other
  // operation outside the listed four is skipped.
  if (Rop == PATCOPY && !Transparent) {
    UseBrush();
    FCanvas.FillRect(R);
    return;
  }
  if (Rop == DSTCOPY && !Transparent) return;
  const bool Alpha = View.RecordType() == EMR_ALPHABLEND;
  if (!Transparent && !Alpha && Rop != SRCCOPY && Rop != SRCAND && Rop != SRCPAINT && Rop != SRCINVERT) return;
  try {
    if (Alpha && Rop == AC_SRC_OVER) {
      std::unique_ptr<TEMFPngImage> Png = static_cast<const TEMRAlphaBlendObj&>(View).GetPngObject();
      // Bitmaps larger than MaxBitmapPixels are left out.
      if (std::int64_t(Png->Width()) * Png->Height() > MaxBitmapPixels) return;
      gfx::TBitmap B(Png->Width(), Png->Height(), gfx::pf32bit);
      for (int Y = 0; Y < Png->Height(); ++Y) {
        const std::uint8_t* S = Png->ScanLine(Y);
        std::uint32_t* Row = B.ScanLine(Y);
        for (int X = 0; X < Png->Width(); ++X) {
          const std::uint32_t A8 = S[4 * X + 3];
          // Colour channels are premultiplied by alpha and rounded. For example, alpha 128 and
          // channel 255 give (255 × 128 + 127) / 255 = 128. Alpha goes in the top byte, and the
          // source bytes 0, 1 and 2 follow in that order.
          auto Pre = [A8](std::uint32_t C) { return (C * A8 + 127) / 255; };
          Row[X] = A8 << 24 | Pre(S[4 * X]) << 16 | Pre(S[4 * X + 1]) << 8 | Pre(S[4 * X + 2]);
        }
      }
      FCanvas.StretchDraw(R, B);
      return;
    }
    std::unique_ptr<TEMFBitmap> Bmp = View.GetBitmap();
    if (std::int64_t(Bmp->Width()) * Bmp->Height() > MaxBitmapPixels) return;
    gfx::TBitmap B(Bmp->Width(), Bmp->Height(), gfx::pf24bit);
    for (int Y = 0; Y < Bmp->Height(); ++Y)
      for (int X = 0; X < Bmp->Width(); ++X) {
        const std::uint32_t C = Bmp->PixelRGB(X, Y);  // 0x00RRGGBB
        // Red and blue are swapped: 0x00112233 becomes 0x00332211.
        B.SetPixel(X, Y, static_cast<gfx::TColor>(((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF)));
      }
    // A transparent blit names its transparent colour where other blits name the operation.
    FCanvas.StretchDraw(R, B, Transparent ? ColorOf(Rop) : gfx::clNone);
  } catch (const EEMFError&) {
    // An unreadable bitmap is left out; the rest of the metafile still draws.
  }
}

// The destination rectangle of a bitmap record; a far corner past the integer range is clamped.
namespace {
template <class TRecord>
TRect DestRect(const TRecord& B) {
  // The far corner is the origin plus the extent, computed in 64 bits and clamped to the int32
  // range. For example, xDest 2147483000 plus cxDest 1000 gives INT32_MAX.
  auto Clamp = [](std::int64_t V) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(V, INT32_MIN, INT32_MAX)); };
  return {B.xDest, B.yDest, Clamp(std::int64_t(B.xDest) + B.cxDest), Clamp(std::int64_t(B.yDest) + B.cyDest)};
}
}  // namespace

void TEMFtoCanvasExport::DoBitBlt() {
  TEMFAbstractExport::DoBitBlt();
  const tagEMRBITBLT& B = LastRecordData()->BitBlt;
  BitmapRecord(DestRect(B), B.dwRop, false);
}

void TEMFtoCanvasExport::DoStretchBlt() {
  TEMFAbstractExport::DoStretchBlt();
  const tagEMRBITBLT& B = LastRecordData()->BitBlt;
  BitmapRecord(DestRect(B), B.dwRop, false);
}

void TEMFtoCanvasExport::DoAlphaBlend() {
  TEMFAbstractExport::DoAlphaBlend();
  const tagEMRALPHABLEND& B = LastRecordData()->AlphaBlend;
  BitmapRecord(DestRect(B), B.dwRop, false);
}

void TEMFtoCanvasExport::DoTransparentBlt() {
  TEMFAbstractExport::DoTransparentBlt();
  const tagEMRTRANSPARENTBLT& B = LastRecordData()->TransparentBlt;
  // For this record Transparent is true, so BitmapRecord reads dwRop as the transparent colour.
  BitmapRecord(DestRect(B), B.dwRop, true);
}

void TEMFtoCanvasExport::DoStretchDIBits() {
  TEMFAbstractExport::DoStretchDIBits();
  const tagEMRSTRETCHDIBITS& S = LastRecordData()->StretchDIBits;
  BitmapRecord(DestRect(S), S.dwRop, false);
}

// ---------------------------------------------------------------------------------------------

void PlayMetafileOnCanvas(const gfx::TMetafile& Metafile, gfx::TCanvas& Canvas, const gfx::TRect& Rect) {
  // Nothing is drawn for a metafile that is not enhanced, for empty bytes, or for an empty target.
  if (!Metafile.Enhanced() || Metafile.Bytes().empty() || Rect.Width() <= 0 || Rect.Height() <= 0) return;
  rt::TMemoryStream In;
  In.WriteBuffer(Metafile.Bytes().data(), static_cast<std::int64_t>(Metafile.Bytes().size()));
  // The bytes are copied into a memory stream and rewound, because the player reads from the
  // stream's current position.
  In.SetPosition(0);
  TEMFtoCanvasExport Player(&In, Canvas, Rect);
  try {
    Player.PlayMetaFile();
  } catch (const EEMFError&) {
    // What came before the damage is drawn; the canvas has its state back (AfterPlay).
  }
}

// Sets PlayMetafileOnCanvas as TMetafile's player hook.
void EMFCanvasPlayerInitialization() { gfx::TMetafile::MetafilePlayer = PlayMetafileOnCanvas; }
