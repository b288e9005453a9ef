/*
 * Turns enhanced-metafile records into PDF content-stream operators. Each Do* handler first lets
 * TEMFAbstractExport update the device context, then writes PDF for that record. Path segments are
 * buffered in FPath, while colours, widths and q/Q go straight to the stream. PaintPath writes the
 * state operators, flushes the buffer, then writes one painting operator, so the state always
 * precedes the path it applies to. DoHeader sets the scale factors that every coordinate
 * conversion uses, so it must run before any drawing record. BeforePlay and AfterPlay wrap all
 * output in one outer q/Q pair.
 */
#include "report/pdf/repEMFtoPDFExport.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/gfx/Picture.h"
#include "platform/gfx/TextShaping.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClassView.h"

namespace {

// Every number that reaches the content stream passes here.
double Finite(double V, double Limit = TEMFtoPDFExport::MaxPDFCoordinate) {
  // NaN and infinities become 0 rather than a bound; finite values are clamped to ±Limit, so 1e12
  // with the default limit becomes MaxPDFCoordinate.
  if (!std::isfinite(V)) return 0;
  return std::clamp(V, -Limit, Limit);
}

// Three decimals after clamping, so every number written through Num or Pt is finite.
std::string Num(double V) { return FloatToPDFText(Finite(V), 3); }
std::string Pt(const TrepPoint& P) { return Num(P.X) + " " + Num(P.Y); }

std::string ColorText(std::uint32_t C) {
  // Only the low 24 bits carry the colour; the top byte of a record's colour value is dropped.
  return PDFColorText(static_cast<TColor>(C & 0xFFFFFF));
}

constexpr std::uint32_t PS_NULL = 5;

// Names read by WriteRealizationComment. A bare name prints no realization line, a name with '='
// prints the text after it, and a record missing from the list prints 0.
const char* const RealizedRecords[] = {
    "EMR_AbortPath=?", "EMR_AngleArc", "EMR_AlphaBlend", "EMR_BeginPath", "EMR_BitBlt", "EMR_BrushOrgEx",
    "EMR_CloseFigure", "EMR_CreateBrushIndirect", "EMR_CreatePen", "EMR_DeleteObject", "EMR_PolyDraw",
    "EMR_PolyDraw16", "EMR_Ellipse", "EMR_EndPath", "EMR_EoF", "EMR_ExtCreateFontIndirectW",
    "EMR_ExtCreatePen", "EMR_ExtSelectClipRgn", "EMR_ExtTextOutW", "EMR_FillPath", "EMR_GDIComment",
    "EMR_Header", "EMR_IntersectClipRect=?", "EMR_LineTo", "EMR_MaskBlt", "EMR_ModifyWorldTransform",
    "EMR_MoveToEx", "EMR_PolyBezier", "EMR_PolyBezier16", "EMR_PolyBezierTo", "EMR_PolyBezierTo16",
    "EMR_Polygon", "EMR_Polygon16", "EMR_Polyline", "EMR_Polyline16", "EMR_PolylineTo", "EMR_PolylineTo16",
    "EMR_PolyPolygon", "EMR_PolyPolygon16", "EMR_PolyPolyline", "EMR_PolyPolyline16", "EMR_Rectangle",
    "EMR_RestoreDC", "EMR_RoundRect", "EMR_SaveDC", "EMR_SelectClipPath", "EMR_SelectObject",
    "EMR_SetBkColor", "EMR_SetBkMode", "EMR_SetICMMode", "EMR_SetLayout", "EMR_SetMetaRgn",
    "EMR_SetMiterLimit", "EMR_SetPolyFillMode", "EMR_SetRop2", "EMR_SetTextAlign", "EMR_SetTextColor",
    "EMR_SetStretchBltMode", "EMR_SetWorldTransform", "EMR_StretchDIBits", "EMR_StretchBlt",
    "EMR_StrokeAndFillPath", "EMR_StrokePath", "EMR_TransparentBlt"};

// Low half is X and high half is Y, each read as signed, so 0xFFFF0001 gives (1, -1).
TrepPoint Unpack16(std::uint32_t P) {
  return MakeRepPoint(static_cast<std::int16_t>(P & 0xFFFF), static_cast<std::int16_t>(P >> 16));
}

} // namespace

// ---------------------------------------------------------------------------------------------

void TPDFPath::Flush() {
  // The buffered segments go out in one piece and the buffer resets, so FExists no longer claims
  // an open subpath.
  if (FOutStream != nullptr && !FStream.empty()) WritePDFRaw(*FOutStream, FStream);
  FStream.clear();
  FExists = false;
}

// Takes the export's horizontal factor and the font's size once; later changes to either are not
// seen by this converter.
TEMFPDFSizeConverter::TEMFPDFSizeConverter(TEMFtoPDFExport& Export, const gfx::TFont& Font)
    : FExport(Export), FEMFPDFFactor(Export.FEMFtoPDFFactor.X), FFontSize(Font.Size()) {}

// Logical advance to device, to PDF units, to thousandths of the font size (the unit of TJ).
// Example: device 10, factor 0.75, font size 12 give PDF 7.5 and Char 625. A zero font size gives
// Char 0 instead of dividing by zero.
void TEMFPDFSizeConverter::SetLog(double X) {
  FLog = X;
  FDev = FExport.LogToDevAdvanceX(X);
  FPDF = FDev * FEMFPDFFactor;
  FChar = FFontSize != 0 ? FDev * 1000 / FFontSize * FEMFPDFFactor : 0;
}

// ---------------------------------------------------------------------------------------------

TEMFtoPDFExport::TEMFtoPDFExport(rt::TStream* InStream, rt::TStream* OutStream, const TrepRect& APDFRect,
                                 TEMFPDFDocument* ADocument)
    : TEMFAbstractExport(InStream, OutStream), FPDFRect(APDFRect), FPOH(ADocument), FPath(OutStream) {
  // The base constructor made a plain context; this converter keeps its own.
  CreateDeviceContext();
  // The PDF context just created is initialised before any record plays.
  FDC->Init();
  // Each entry splits at its first '=': the name before it and the realization text after it, or
  // an empty text when there is no '='.
  for (const char* R : RealizedRecords) {
    const std::string S = R;
    const auto Eq = S.find('=');
    if (Eq == std::string::npos)
      FRealizationList.emplace_back(S, "");
    else
      FRealizationList.emplace_back(S.substr(0, Eq), S.substr(Eq + 1));
  }
}

TEMFtoPDFExport::~TEMFtoPDFExport() = default;

void TEMFtoPDFExport::CreateDeviceContext() { FDC = std::make_unique<TPDFDeviceContext>(); }

// Keeps the base font but resizes it to the DC's font height in PDF points, capped at 10000 and
// rounded to a whole point.
std::unique_ptr<gfx::TFont> TEMFtoPDFExport::CreateFontFromDC() {
  auto F = TEMFAbstractExport::CreateFontFromDC();
  const double Size = Finite(LogToPDFSize(DC().FontSize()), 10000);
  F->SetSize(static_cast<int>(std::nearbyint(Size)));
  return F;
}

// ---- Output ----

void TEMFtoPDFExport::PDFPutLine(const std::string& S) {
  // Bypasses the path buffer; state operators use this so they land before the buffered path.
  // Without an output stream the line is dropped.
  if (FOutStream != nullptr) WritePDFLine(*FOutStream, S);
}

// Path construction reaches the stream only when PaintPath flushes it, since PDF allows no state
// operators between a path's segments and its painting operator.
void TEMFtoPDFExport::PDFPathLine(const std::string& S) {
  FPath.Put(S + "\r\n");
}

// Both counters rise with every 'q'. DoHeader zeroes FqQBalance but not FOpenStates, so DoEoF
// unwinds only the states saved after the header, while AfterPlay unwinds all of them.
void TEMFtoPDFExport::SaveState() {
  PDFPutLine("q");
  ++FqQBalance;
  ++FOpenStates;
}

void TEMFtoPDFExport::RestoreState() {
  // A metafile that restores more than it saved must not close the converter's own state.
  if (FOpenStates <= 0) return;
  PDFPutLine("Q");
  --FqQBalance;
  --FOpenStates;
}

// ---- Coordinates ----

TrepPoint TEMFtoPDFExport::LogToPDFPoint(double X, double Y) {
  // PDF's y axis points up, so device y is subtracted from the top, while x is added to the left.
  // Example: factors 0.75, Left 0, Top 800 and device (100, 200) give (75, 650).
  const TrepPoint D = LogToDevXY(X, Y);
  return MakeRepPoint(Finite(D.X * FEMFtoPDFFactor.X + FPDFRect.Left),
                      Finite(FPDFRect.Top - D.Y * FEMFtoPDFFactor.Y));
}

TrepPoint TEMFtoPDFExport::LogToPDFPoint16(std::uint32_t Packed) {
  const TrepPoint P = Unpack16(Packed);
  return LogToPDFPoint(P.X, P.Y);
}

TrepRect TEMFtoPDFExport::LogToPDFRect(const TRect& R) {
  // Corners are reordered after conversion so that Left < Right and Top > Bottom in PDF terms,
  // whichever way the logical rectangle runs.
  const TrepPoint A = LogToPDFPoint(R.Left, R.Top), B = LogToPDFPoint(R.Right, R.Bottom);
  TrepRect Res;
  Res.Left = std::min(A.X, B.X);
  Res.Right = std::max(A.X, B.X);
  Res.Top = std::max(A.Y, B.Y);
  Res.Bottom = std::min(A.Y, B.Y);
  return Res;
}

double TEMFtoPDFExport::LogToPDFSize(double L) {
  // Lengths without a direction (pen widths, font sizes, corner radii) use the mean of the two
  // axis factors; 0.75 and 0.5 give 0.625.
  return Finite(LogToDevSize(L) * (FEMFtoPDFFactor.X + FEMFtoPDFFactor.Y) / 2);
}

// ---- Painting ----

bool TEMFtoPDFExport::IsNullBrush() const {
  // Brush styles 1, 7, 8 and 9 count as no fill, as does ForceNullBrush; PaintType then drops the
  // fill bit.
  const std::uint32_t S = FDC->BrushStyle();
  return ForceNullBrush || S == 1 || S == 7 || S == 8 || S == 9;
}

// Poly-fill mode 1 selects PDF's even-odd variants (f*, B*, W*); any other mode keeps nonzero
// winding.
std::string TEMFtoPDFExport::FillOperatorSuffix() const { return FDC->PolyFillMode() == 1 ? "*" : ""; }

std::string TEMFtoPDFExport::DashPatternOperands(std::uint32_t Style, double W) const {
  // A dash array of zeros is an error in PDF: a pen too thin to measure is drawn solid.
  if (!(W > 0)) return "";
  // Dashes scale with the pen width: D is 6W and d is 2W. Example: W 1.5 with style 2 gives '3 9'.
  // Styles 0, 5 and 6 give an empty array (solid); unlisted styles give 'D d'.
  const std::string D = Num(6 * W), d = Num(2 * W);
  switch (Style) {
    case 0: case 5: case 6: return "";
    case 1: return D;
    case 2: return d + " " + D;
    case 3: return D + " " + D + " " + d + " " + D;
    case 4: return D + " " + D + " " + d + " " + D + " " + d + " " + D;
    case 8: return d + " " + d;
    default: return D + " " + d;
  }
}

// Type is a bit set indexing Ops: 4 fill, 2 stroke, 1 close. 0 only ends the path with 'n', which
// is how clips take effect without drawing. 1 alone has no entry and throws.
void TEMFtoPDFExport::PaintPath(int Type, bool UseBkColor) {
  static const char* const Ops[] = {"n", nullptr, "S", "s", "f", "f", "B", "b"};
  if (Type < 0 || Type > 7 || Type == 1) throw rt::Exception("Invalid Patch Painting");
  // Cleared first: whatever follows must open a new subpath with a moveto.
  FPath.FExists = false;
  const TDeviceContext& C = *FDC;
  // Fill colour comes from the background colour for text boxes (UseBkColor), otherwise from the
  // brush.
  if (Type & 4) PDFPutLine(ColorText(static_cast<std::uint32_t>(UseBkColor ? C.BkColor() : C.BrushColor())) + " rg");
  if (Type & 2) {
    // Every stroke rewrites dash, colour, width, miter limit, cap and join, so no shape depends on
    // state left by an earlier one.
    const double W = LogToPDFSize(C.PenWidth());
    PDFPutLine("[" + DashPatternOperands(C.PenStyle(), W) + "] 0 d");
    PDFPutLine(ColorText(static_cast<std::uint32_t>(C.PenColor())) + " RG");
    PDFPutLine(Num(W) + " w");
    // PDF needs a miter limit of at least 1: the value is capped at 1000, and anything below 1,
    // including a NaN turned into 0, becomes 1.
    PDFPutLine(FloatToPDFText(Finite(C.MiterLimit(), 1000) < 1 ? 1 : Finite(C.MiterLimit(), 1000), 3) + " M");
    // End cap 0 maps to PDF's round cap (1), 0x100 to projecting square (2) and others to butt
    // (0); ForceButtLineCap writes '2 J' regardless.
    std::string Cap = "0 J";
    if (ForceButtLineCap) Cap = "2 J";
    else if (C.PenEndCap() == 0) Cap = "1 J";
    else if (C.PenEndCap() == 0x100) Cap = "2 J";
    PDFPutLine(Cap);
    // Join 0 maps to round (1), 0x1000 to bevel (2) and others to miter (0); ForceMitterLineJoin
    // keeps miter.
    std::string Join = "0 j";
    if (!ForceMitterLineJoin) {
      if (C.PenLineJoin() == 0) Join = "1 j";
      else if (C.PenLineJoin() == 0x1000) Join = "2 j";
    }
    PDFPutLine(Join);
  }
  // The path goes out only after all state operators, and the painting operator then ends it.
  FPath.Flush();
  std::string Op = Ops[Type];
  // Only operators that fill take '*': Type 6 gives 'B' or 'B*', while stroking and 'n' never do.
  if (Type >= 4) Op += FillOperatorSuffix();
  PDFPutLine(Op);
}

// Record flags (1 close, 2 stroke, 4 fill) become a PaintPath type. The stroke is dropped for a
// null pen and the fill for a null brush. Close is kept only if something is painted, so flags 7
// with both null give 0, never 1.
int TEMFtoPDFExport::PaintType(int Flags) const {
  int T = 0;
  if ((Flags & 2) && FDC->PenStyle() != PS_NULL) T += 2;
  if ((Flags & 4) && !IsNullBrush()) T += 4;
  if ((Flags & 1) && T != 0) T += 1;
  return T;
}

// Outside a path bracket each shape gets its own 'q', so its colours and widths end at
// FinishShape. Inside a bracket the figures only accumulate.
void TEMFtoPDFExport::BeginShape() {
  if (!FDC->IsPathBracketOpened()) SaveState();
}

void TEMFtoPDFExport::FinishShape(int Flags) {
  // Inside a bracket nothing is painted: the figures wait for a fill, stroke or clip-path record.
  if (FDC->IsPathBracketOpened()) return;
  PaintPath(PaintType(Flags));
  RestoreState();
  // Flag 8 marks '...To' records: a moveto at the new position stays in the buffer, so a following
  // '...To' continues from there.
  if (Flags & 8) PathPoint(LogToPDFPoint(FDC->PositionNext()), "m");
}

void TEMFtoPDFExport::PathPoint(const TrepPoint& P, const char* Op) {
  PDFPathLine(Pt(P) + " " + Op);
  // Only a moveto marks the path open; lines and curves rely on EnsureCurrentPoint or a prior
  // moveto.
  if (Op[0] == 'm') FPath.FExists = true;
}

// A "...To" record continues from the current position; when no path holds it (it was painted
// or ended by a text or clip record), the position starts a new one.
void TEMFtoPDFExport::EnsureCurrentPoint() {
  if (!FPath.FExists) PathPoint(LogToPDFPoint(FDC->PositionCurrent()), "m");
}

// W must come after the segments and before the painting operator, so with a buffered path it is
// appended to the buffer.
void TEMFtoPDFExport::ClipToPath() {
  if (FPath.FExists)
    PDFPathLine("W" + FillOperatorSuffix());
  else
    PDFPutLine("W" + FillOperatorSuffix());
}

void TEMFtoPDFExport::ClipToRegion() {
  // Without a selected region nothing is added to the clip already in force.
  if (!FDC->ClipRgn()) return;
  const bool Saved = EnableTransform;
  // EnableTransform is off while the region's rectangles are mapped, and it is restored before
  // painting.
  EnableTransform = false;
  std::vector<TRect> Rects = FDC->ClipRgn()->Rects();
  for (const TRect& R : Rects) {
    PDFPathLine(PDFRectText(LogToPDFRect(R)) + " re");
    FPath.FExists = true;
  }
  EnableTransform = Saved;
  if (Rects.empty()) {
    // An empty region hides everything.
    PDFPathLine("0 0 0 0 re");
    FPath.FExists = true;
  }
  // Clip, then 'n': the rectangles limit later drawing but are never painted.
  ClipToPath();
  PaintPath(0);
}

// ---- Arcs and rounded rectangles ----

void TEMFtoPDFExport::WriteArc(double CX, double CY, double RX, double RY, double Sweep, double Start) {
  // Angles are in degrees and run counterclockwise on screen, because y is negated around CY. A
  // non-finite angle draws nothing.
  if (!std::isfinite(Sweep) || !std::isfinite(Start)) return;
  Sweep = std::clamp(Sweep, -3600.0, 3600.0);
  // The sweep is clamped to ten turns and cut into pieces of at most 60 degrees: 150 gives N = 3
  // of 50 degrees, and the clamp keeps N at most 60.
  const int N = std::max(1, static_cast<int>(std::ceil(std::abs(Sweep) / 60)));
  auto P = [&](double T) { return LogToPDFPoint(CX + RX * std::cos(T), CY - RY * std::sin(T)); };
  const double Rad = std::numbers::pi / 180;
  for (int I = 0; I < N; ++I) {
    const double A1 = (Start + I * Sweep / N) * Rad, A2 = (Start + (I + 1) * Sweep / N) * Rad;
    const double E = std::tan((A2 - A1) / 2);
    // K scales each end's tangent (the derivative of P) into a control point. For a 90-degree
    // piece E = 1 and K = (sqrt(7) − 1)/3 ≈ 0.549.
    const double K = std::sin(A2 - A1) * (std::sqrt(4 + 3 * E * E) - 1) / 3;
    // Only the first piece opens a subpath; the others continue from the previous end point.
    if (I == 0) PathPoint(P(A1), "m");
    const TrepPoint C1 = LogToPDFPoint(CX + RX * std::cos(A1) + K * (-RX * std::sin(A1)),
                                       CY - RY * std::sin(A1) + K * (-RY * std::cos(A1)));
    const TrepPoint C2 = LogToPDFPoint(CX + RX * std::cos(A2) - K * (-RX * std::sin(A2)),
                                       CY - RY * std::sin(A2) - K * (-RY * std::cos(A2)));
    PDFPathLine(Pt(C1) + " " + Pt(C2) + " " + Pt(P(A2)) + " c");
  }
}

// R is already in PDF coordinates, so RX and RY are PDF lengths, unlike in WriteArc. The path runs
// counterclockwise from the bottom edge, with each corner a cubic whose control points sit halfway
// along the radius. With radii of half the size (DoEllipse), the straight edges have zero length.
void TEMFtoPDFExport::WriteRoundRect(const TrepRect& R, double RX, double RY) {
  RX = Finite(RX);
  RY = Finite(RY);
  auto P = [](double X, double Y) { return MakeRepPoint(X, Y); };
  auto C = [this, &P](double X1, double Y1, double X2, double Y2, double X3, double Y3) {
    PDFPathLine(Pt(P(X1, Y1)) + " " + Pt(P(X2, Y2)) + " " + Pt(P(X3, Y3)) + "  c");
  };
  PathPoint(P(R.Left + RX, R.Bottom), "m");
  PathPoint(P(R.Right - RX, R.Bottom), "l");
  C(R.Right - RX / 2, R.Bottom, R.Right, R.Bottom + RY / 2, R.Right, R.Bottom + RY);
  PathPoint(P(R.Right, R.Top - RY), "l");
  C(R.Right, R.Top - RY / 2, R.Right - RX / 2, R.Top, R.Right - RX, R.Top);
  PathPoint(P(R.Left + RX, R.Top), "l");
  C(R.Left + RX / 2, R.Top, R.Left, R.Top - RY / 2, R.Left, R.Top - RY);
  PathPoint(P(R.Left, R.Bottom + RY), "l");
  C(R.Left, R.Bottom + RY / 2, R.Left + RX / 2, R.Bottom, R.Left + RX, R.Bottom);
}

// ---- Play ----

void TEMFtoPDFExport::BeforePlay() {
  // Not counted in FOpenStates, so RestoreState can never pop it; AfterPlay writes the matching
  // 'Q'.
  PDFPutLine("q");
  // With Clipped set, all drawing is confined to FPDFRect by a clip-only path.
  if (Clipped) {
    PDFPutLine(PDFRectText(TrepRect{Finite(FPDFRect.Left), Finite(FPDFRect.Top), Finite(FPDFRect.Right),
                                     Finite(FPDFRect.Bottom)}) + " re");
    PDFPutLine("W" + FillOperatorSuffix());
    PDFPutLine("n");
  }
}

void TEMFtoPDFExport::AfterPlay() {
  // A metafile that ends without its end record leaves its states and path open.
  if (FPath.FExists) PaintPath(0);
  // Anything still buffered without an open subpath is discarded, not written.
  FPath.Clear();
  while (FOpenStates > 0) RestoreState();
  // Runs once every state the metafile left open has been unwound, closing BeforePlay's 'q'.
  PDFPutLine("Q");
}

void TEMFtoPDFExport::DoHeader() {
  // Every later coordinate and size conversion depends on the factors set here.
  TEMFAbstractExport::DoHeader();
  const tagENHMETAHEADER& H = LastRecordData()->Header;
  // Units is the frame's width in device pixels: pixels per millimetre times the frame in
  // hundredths of a millimetre, divided by 100. Example: 1920 px over 508 mm with a 25400 frame
  // gives 960 px, so a 720 pt target gives 0.75.
  auto Factor = [](double Target, double Device, double Millimetres, double Frame, double Bounds) {
    double Units = Millimetres != 0 ? Device / Millimetres * Frame / 100 : 0;
    // A header without a usable frame or physical size: its bounds, else pixels at 96 per inch.
    if (!std::isfinite(Units) || Units == 0) Units = Bounds;
    // Bounds are inclusive, hence the +1 in the argument; when they are also zero, 0.75 points per
    // pixel is used.
    if (Units == 0) return 0.75;
    return Finite(Target / Units, 1e6);
  };
  FEMFtoPDFFactor.X = Factor(FPDFRect.Right - FPDFRect.Left, H.szlDevice.cx, H.szlMillimeters.cx,
                             double(H.rclFrame.Right) - H.rclFrame.Left,
                             double(H.rclBounds.Right) - H.rclBounds.Left + 1);
  FEMFtoPDFFactor.Y = Factor(FPDFRect.Top - FPDFRect.Bottom, H.szlDevice.cy, H.szlMillimeters.cy,
                             double(H.rclFrame.Bottom) - H.rclFrame.Top,
                             double(H.rclBounds.Bottom) - H.rclBounds.Top + 1);
  // States saved before the header are left to AfterPlay; DoEoF unwinds only those counted from
  // here.
  FqQBalance = 0;
  FHeaderSeen = true;
}

void TEMFtoPDFExport::DoEoF() {
  TEMFAbstractExport::DoEoF();
  // Ends a pending path unpainted, pops the clip-region state, then the states saved since the
  // header; BeforePlay's 'q' stays for AfterPlay.
  if (FPath.FExists) PaintPath(0);
  FPath.Clear();
  if (PDC().FExtSelectClipRgnCreated) {
    PDC().FExtSelectClipRgnCreated = false;
    RestoreState();
  }
  while (FqQBalance > 0 && FOpenStates > 0) RestoreState();
}

// Non-empty text is written as a UTF-8 PDF comment even without ShowComments. Empty text asks for
// the current record's description, which is written only with ShowComments.
void TEMFtoPDFExport::Comment(const std::u16string& Text) {
  if (!Text.empty()) {
    PDFPutLine("%--" + rt::Utf16ToUtf8(Text));
    return;
  }
  if (!ShowComments) return;
  WriteRealizationComment();
  std::u16string P = Parsing();
  // A PDF comment runs to the end of its line, so a line break would turn the rest of the
  // description into content operators.
  for (char16_t& C : P)
    if (C == u'\r' || C == u'\n') C = u' ';
  PDFPutLine("%--" + rt::Utf16ToAnsi(P));
}

// The record name is the description up to its first space. A listed name without '=' prints
// nothing, EMR_AbortPath prints '% Realization: ?', and an unlisted name prints '% Realization:
// 0'.
void TEMFtoPDFExport::WriteRealizationComment() {
  const std::u16string& P = Parsing();
  const std::string Name = rt::Utf16ToUtf8(P.substr(0, P.find(u' ')));
  std::string Value = "0";
  for (const auto& [Key, V] : FRealizationList) {
    if (Key == Name) {
      if (V.empty()) return;
      Value = V;
      break;
    }
  }
  PDFPutLine("% Realization: " + Value);
}

void TEMFtoPDFExport::DoAbortPath() {
  TEMFAbstractExport::DoAbortPath();
  // The figures of an abandoned path are never painted.
  FPath.Clear();
}

void TEMFtoPDFExport::DoAngleArc() {
  TEMFAbstractExport::DoAngleArc();
  const tagEMRANGLEARC& A = LastRecordData()->AngleArc;
  // The radius is capped at 1e7. The arc is stroked only (flag 2), as a new subpath starting at
  // the arc's start point.
  const double R = std::min<double>(A.nRadius, 1e7);
  BeginShape();
  WriteArc(A.ptlCenter.X, A.ptlCenter.Y, R, R, A.eSweepAngle, A.eStartAngle);
  FinishShape(2);
}

void TEMFtoPDFExport::DoCloseFigure() {
  TEMFAbstractExport::DoCloseFigure();
  // 'h' without a current point is invalid PDF, so it is written only while a subpath is open.
  if (FPath.FExists) PDFPathLine("h");
}

void TEMFtoPDFExport::DoEllipse() {
  TEMFAbstractExport::DoEllipse();
  const TrepRect R = LogToPDFRect(LastRecordData()->Ellipse.rclBox);
  BeginShape();
  // An ellipse is drawn as a rounded rectangle whose radii are half its width and height.
  WriteRoundRect(R, (R.Right - R.Left) / 2, (R.Top - R.Bottom) / 2);
  FinishShape(6);
}

void TEMFtoPDFExport::DoExtSelectClipRgn() {
  TEMFAbstractExport::DoExtSelectClipRgn();
  // PDF can only narrow a clip. The previous region's 'q' is popped first, so the new region
  // replaces it instead of intersecting with it; the flag records that one such state is open.
  if (PDC().FExtSelectClipRgnCreated)
    RestoreState();
  else
    PDC().FExtSelectClipRgnCreated = true;
  SaveState();
  ClipToRegion();
}

void TEMFtoPDFExport::DoFillPath() {
  TEMFAbstractExport::DoFillPath();
  PaintPath(4);
}

// Only the context changes and nothing is written; its realization comment reads '?'.
void TEMFtoPDFExport::DoIntersectClipRect() { TEMFAbstractExport::DoIntersectClipRect(); }

// Flags 10 stroke the segment and re-open the path at the new position. Trace after MoveToEx
// outside a bracket: 'q' is written, the buffered 'm' stays and 'l' joins it, then state, 'm l',
// 'S', 'Q' follow.
void TEMFtoPDFExport::DoLineTo() {
  TEMFAbstractExport::DoLineTo();
  BeginShape();
  EnsureCurrentPoint();
  PathPoint(LogToPDFPoint(FDC->PositionNext()), "l");
  FinishShape(10);
}

void TEMFtoPDFExport::DoMoveToEx() {
  TEMFAbstractExport::DoMoveToEx();
  // The moveto waits in the buffer until a later shape record flushes it as the start of its
  // figure.
  PathPoint(LogToPDFPoint(FDC->PositionNext()), "m");
}

void TEMFtoPDFExport::DoPie() {
  TEMFAbstractExport::DoPie();
  const tagEMRARC& A = LastRecordData()->Pie;
  const double CX = (double(A.rclBox.Left) + A.rclBox.Right) / 2, CY = (double(A.rclBox.Top) + A.rclBox.Bottom) / 2;
  const double RX = (double(A.rclBox.Right) - A.rclBox.Left) / 2, RY = (double(A.rclBox.Bottom) - A.rclBox.Top) / 2;
  const double Deg = 180 / std::numbers::pi;
  // Angles come from atan2 in logical space, where y grows down, so WriteArc gets the negated
  // start. Example: box (0,0)-(100,100), start (100,50), end (50,0) give T1 0, T2 −90 and sweep
  // 90, running from the right point to the top point.
  const double T1 = std::atan2(A.ptlStart.Y - CY, A.ptlStart.X - CX) * Deg;
  const double T2 = std::atan2(A.ptlEnd.Y - CY, A.ptlEnd.X - CX) * Deg;
  double Sweep = T1 - T2;
  // The sweep is kept in [0, 360); equal start and end angles give 0.
  if (Sweep < 0) Sweep += 360;
  BeginShape();
  WriteArc(CX, CY, RX, RY, Sweep, -T1);
  // A line back to the centre plus flags 7 (close, stroke, fill) make the wedge.
  PathPoint(LogToPDFPoint(CX, CY), "l");
  FinishShape(7);
}

// Points start at byte 28: 4 packed bytes each for 16-bit records, otherwise 4 bytes each for X
// and Y. Offsets are computed in 64 bits, so a large count cannot wrap.
void TEMFtoPDFExport::WritePolyPoints(bool Small, bool MoveFirst, bool Close, int Flags) {
  const TEnhMetaData& D = *LastRecordData();
  const std::uint32_t N = Small ? D.Polyline16.cpts : D.Polyline.cptl;
  // A figure that opens its own subpath needs two points; a '...To' record needs only one, since
  // it continues from the current position.
  if (N < 2 && MoveFirst) return;
  if (N == 0) return;
  const TEnhMetaObj& V = *FEMRList.back();
  BeginShape();
  if (!MoveFirst) EnsureCurrentPoint();
  for (std::uint32_t I = 0; I < N; ++I) {
    TrepPoint P = Small ? LogToPDFPoint16(V.LongWordAt(28 + 4 * std::int64_t(I)))
                        : LogToPDFPoint(V.IntegerAt(28 + 8 * std::int64_t(I)), V.IntegerAt(32 + 8 * std::int64_t(I)));
    PathPoint(P, I == 0 && MoveFirst ? "m" : "l");
  }
  // Polygons close with an explicit 'h', so their flags 6 carry no close bit.
  if (Close) PDFPathLine("h");
  FinishShape(Flags);
}

void TEMFtoPDFExport::DoPolygon() { TEMFAbstractExport::DoPolygon(); WritePolyPoints(false, true, true, 6); }
void TEMFtoPDFExport::DoPolygon16() { TEMFAbstractExport::DoPolygon16(); WritePolyPoints(true, true, true, 6); }
void TEMFtoPDFExport::DoPolyline() { TEMFAbstractExport::DoPolyline(); WritePolyPoints(false, true, false, 2); }
void TEMFtoPDFExport::DoPolyline16() { TEMFAbstractExport::DoPolyline16(); WritePolyPoints(true, true, false, 2); }
void TEMFtoPDFExport::DoPolylineTo() { TEMFAbstractExport::DoPolylineTo(); WritePolyPoints(false, false, false, 10); }
void TEMFtoPDFExport::DoPolylineTo16() { TEMFAbstractExport::DoPolylineTo16(); WritePolyPoints(true, false, false, 10); }

// Layout: polygon count at byte 24, then per-polygon counts from byte 32, then the points; 2
// polygons put the points at byte 40. Index runs across all polygons, so each one reads on from
// where the previous ended.
void TEMFtoPDFExport::WritePolyPoly(bool Small, bool Close, int Flags) {
  const TEnhMetaObj& V = *FEMRList.back();
  const std::uint32_t NPolys = V.LongWordAt(24);
  if (NPolys == 0) return;
  const std::int64_t PointsAt = 32 + 4 * std::int64_t(NPolys);
  std::int64_t Index = 0;
  BeginShape();
  for (std::uint32_t Poly = 0; Poly < NPolys; ++Poly) {
    const std::uint32_t Count = V.LongWordAt(32 + 4 * std::int64_t(Poly));
    for (std::uint32_t I = 0; I < Count; ++I, ++Index) {
      const TrepPoint P = Small ? LogToPDFPoint16(V.LongWordAt(PointsAt + 4 * Index))
                                : LogToPDFPoint(V.IntegerAt(PointsAt + 8 * Index), V.IntegerAt(PointsAt + 8 * Index + 4));
      PathPoint(P, I == 0 ? "m" : "l");
    }
    // An empty polygon adds neither a moveto nor a close.
    if (Close && Count > 0) PDFPathLine("h");
  }
  FinishShape(Flags);
}

void TEMFtoPDFExport::DoPolyPolygon() { TEMFAbstractExport::DoPolyPolygon(); WritePolyPoly(false, true, 6); }
void TEMFtoPDFExport::DoPolyPolygon16() { TEMFAbstractExport::DoPolyPolygon16(); WritePolyPoly(true, true, 6); }
void TEMFtoPDFExport::DoPolyPolyline() { TEMFAbstractExport::DoPolyPolyline(); WritePolyPoly(false, false, 2); }
void TEMFtoPDFExport::DoPolyPolyline16() { TEMFAbstractExport::DoPolyPolyline16(); WritePolyPoly(true, false, 2); }

void TEMFtoPDFExport::WriteBezier(bool Small, bool MoveFirst, int Flags) {
  const TEnhMetaObj& V = *FEMRList.back();
  const std::uint32_t N = V.LongWordAt(24);
  if (N == 0 || (MoveFirst && N < 2)) return;
  auto Point = [&](std::uint32_t I) {
    return Small ? LogToPDFPoint16(V.LongWordAt(28 + 4 * std::int64_t(I)))
                 : LogToPDFPoint(V.IntegerAt(28 + 8 * std::int64_t(I)), V.IntegerAt(32 + 8 * std::int64_t(I)));
  };
  BeginShape();
  std::uint32_t I = 0;
  if (MoveFirst) PathPoint(Point(I++), "m");
  else EnsureCurrentPoint();
  while (I < N) {
    const std::uint32_t Left = N - I;
    // While three or more points remain, a cubic takes three of them, except at exactly four,
    // which becomes two 'v' curves (current point as the first control point). Remaining counts: 6
    // give c, c; 4 give v, v; 3 give c; 2 give v; 1 gives l.
    if (Left >= 3 && Left != 4) {
      PDFPathLine(Pt(Point(I)) + " " + Pt(Point(I + 1)) + " " + Pt(Point(I + 2)) + " c");
      I += 3;
    } else if (Left >= 2) {
      PDFPathLine(Pt(Point(I)) + " " + Pt(Point(I + 1)) + " v");
      I += 2;
    } else {
      PathPoint(Point(I), "l");
      I += 1;
    }
  }
  FinishShape(Flags);
}

void TEMFtoPDFExport::DoPolyBezier() { TEMFAbstractExport::DoPolyBezier(); WriteBezier(false, true, 2); }
void TEMFtoPDFExport::DoPolyBezier16() { TEMFAbstractExport::DoPolyBezier16(); WriteBezier(true, true, 2); }
void TEMFtoPDFExport::DoPolyBezierTo() { TEMFAbstractExport::DoPolyBezierTo(); WriteBezier(false, false, 10); }
void TEMFtoPDFExport::DoPolyBezierTo16() { TEMFAbstractExport::DoPolyBezierTo16(); WriteBezier(true, false, 10); }

// Type bytes follow the N points. Bits 2 and 4 together open a subpath, bit 2 alone draws a line,
// bit 4 alone a curve over up to three points, and bit 1 closes the figure. A byte with neither
// bit 2 nor bit 4 draws nothing.
void TEMFtoPDFExport::WritePolyDraw(bool Small) {
  const TEnhMetaObj& V = *FEMRList.back();
  const std::uint32_t N = V.LongWordAt(24);
  const std::int64_t TypesAt = 28 + (Small ? 4 : 8) * std::int64_t(N);
  auto Point = [&](std::uint32_t I) {
    return Small ? LogToPDFPoint16(V.LongWordAt(28 + 4 * std::int64_t(I)))
                 : LogToPDFPoint(V.IntegerAt(28 + 8 * std::int64_t(I)), V.IntegerAt(32 + 8 * std::int64_t(I)));
  };
  BeginShape();
  for (std::uint32_t I = 0; I < N; ++I) {
    const std::uint8_t T = V.ByteAt(TypesAt + I);
    if ((T & 6) == 6) {
      PathPoint(Point(I), "m");
    } else if ((T & 2) == 2) {
      EnsureCurrentPoint();
      PathPoint(Point(I), "l");
    } else if ((T & 4) == 4) {
      EnsureCurrentPoint();
      // Near the end a curve shrinks to 'v' with two points, or to a line with one.
      if (I + 2 < N) {
        PDFPathLine(Pt(Point(I)) + " " + Pt(Point(I + 1)) + " " + Pt(Point(I + 2)) + " c");
        I += 2;
      } else if (I + 1 < N) {
        PDFPathLine(Pt(Point(I)) + " " + Pt(Point(I + 1)) + " v");
        I += 1;
      } else {
        PathPoint(Point(I), "l");
      }
    }
    // The close bit is read from the last point the step consumed, so it may sit on the third
    // point of a curve.
    if ((V.ByteAt(TypesAt + I) & 1) == 1 && FPath.FExists) PDFPathLine("h");
  }
  FinishShape(2);
}

void TEMFtoPDFExport::DoPolyDraw() { TEMFAbstractExport::DoPolyDraw(); WritePolyDraw(false); }
void TEMFtoPDFExport::DoPolyDraw16() { TEMFAbstractExport::DoPolyDraw16(); WritePolyDraw(true); }

void TEMFtoPDFExport::DoRectangle() {
  TEMFAbstractExport::DoRectangle();
  const TrepRect R = LogToPDFRect(LastRecordData()->Rectangle.rclBox);
  BeginShape();
  // 're' opens a subpath by itself, so FExists is set without a moveto.
  PDFPathLine(PDFRectText(R) + " re");
  FPath.FExists = true;
  FinishShape(6);
}

void TEMFtoPDFExport::DoRoundRect() {
  TEMFAbstractExport::DoRoundRect();
  const tagEMRROUNDRECT& RR = LastRecordData()->RoundRect;
  const TrepRect R = LogToPDFRect(RR.rclBox);
  // Corners never larger than the rectangle.
  const double RX = std::min(LogToPDFSize(RR.szlCorner.cx) / 2, (R.Right - R.Left) / 2);
  // The record's corner sizes are full ellipse widths, so both are halved into radii; a corner of
  // 15 PDF units gives 7.5.
  const double RY = std::min(LogToPDFSize(RR.szlCorner.cy) / 2, (R.Top - R.Bottom) / 2);
  BeginShape();
  WriteRoundRect(R, RX, RY);
  FinishShape(6);
}

void TEMFtoPDFExport::DoRestoreDC() {
  // The region state belongs to the context being left, so it is popped before the base restores
  // the context.
  if (PDC().FExtSelectClipRgnCreated) {
    PDC().FExtSelectClipRgnCreated = false;
    RestoreState();
  }
  // A restore can pop several saved contexts; comparing the list size before and after gives how
  // many 'Q's match DoSaveDC's 'q's.
  const std::size_t Before = FDCList.size();
  TEMFAbstractExport::DoRestoreDC();
  // One "Q" for each context actually restored.
  for (std::size_t I = FDCList.size(); I < Before; ++I) RestoreState();
}

void TEMFtoPDFExport::DoSaveDC() {
  // One 'q' per saved context keeps PDF state in step with the context list.
  TEMFAbstractExport::DoSaveDC();
  SaveState();
}

void TEMFtoPDFExport::DoSelectClipPath() {
  TEMFAbstractExport::DoSelectClipPath();
  // Intersects the clip with the bracketed path and ends that path with 'n', unpainted.
  ClipToPath();
  PaintPath(0);
}

void TEMFtoPDFExport::DoStrokeAndFillPath() {
  TEMFAbstractExport::DoStrokeAndFillPath();
  PaintPath(6);
}

void TEMFtoPDFExport::DoStrokePath() {
  TEMFAbstractExport::DoStrokePath();
  PaintPath(2);
}

// ---- Text ----

namespace {

// A rotation about a point as the six operands of "cm", and the inverse turn of points.
struct TTextRotation {
  // Matrix gives the 'cm' operands that turn by Radian about (X, Y), with C1 and C2 the
  // translation that keeps the centre fixed. Turn is the inverse turn. At 90 degrees about the
  // origin, Turn(100, 0) is (0, −100), which the matrix maps back to (100, 0).
  double Cos = 1, Sin = 0, C1 = 0, C2 = 0, X = 0, Y = 0;
  TTextRotation(double Radian, const TrepPoint& Center) : X(Center.X), Y(Center.Y) {
    Cos = std::cos(Radian);
    Sin = std::sin(Radian);
    C1 = X - X * Cos + Y * Sin;
    C2 = Y - X * Sin - Y * Cos;
  }
  std::string Matrix() const {
    auto F = [](double V) { return FloatToFixedText(Finite(V), 4, '.'); };
    return F(Cos) + " " + F(Sin) + " " + F(-Sin) + " " + F(Cos) + " " + F(C1) + " " + F(C2);
  }
  TrepPoint Turn(const TrepPoint& P) const {
    const double DX = P.X - X, DY = P.Y - Y;
    return MakeRepPoint(X + DX * Cos + DY * Sin, Y - DX * Sin + DY * Cos);
  }
};

} // namespace

void TEMFtoPDFExport::DoExtTextOutW() {
  TEMFAbstractExport::DoExtTextOutW();
  WriteText();
}

void TEMFtoPDFExport::WriteText() {
  auto& View = static_cast<TEMRExtTextOutWObj&>(*FEMRList.back());
  TEnhMetaData& D = *View.P();
  tagEMRTEXT& T = D.ExtTextOutW.emrtext;
  // The text's clip, rotation, colours and rendering mode all end with the RestoreState at the
  // end.
  SaveState();
  // ETO_OPAQUE fills the record's rectangle with the background colour before any glyph is drawn.
  if (T.fOptions & ETO_OPAQUE) {
    PDFPathLine(PDFRectText(LogToPDFRect(T.rcl)) + " re");
    FPath.FExists = true;
    PaintPath(4, true);
  }
  // Background mode 2 fills the record's bounds. They are in device units, so the device origin is
  // subtracted and a non-default transform's scale is divided out (a zero scale is left as is).
  // Floor and ceil enclose the box within the int32 range.
  if (FDC->BkMode() == 2) {
    const TRect& B = D.ExtTextOutW.rclBounds;
    double L = double(B.Left) - FDC->DeviceTopLeft().X, Tp = double(B.Top) - FDC->DeviceTopLeft().Y;
    double R = double(B.Right) - FDC->DeviceTopLeft().X, Bt = double(B.Bottom) - FDC->DeviceTopLeft().Y;
    if (!FDC->IsXFormDefault()) {
      const tagXFORM& X = FDC->XForm();
      const double SX = X.eM11 != 0 ? 1 / X.eM11 : 1, SY = X.eM22 != 0 ? 1 / X.eM22 : 1;
      L *= SX; R *= SX; Tp *= SY; Bt *= SY;
    }
    auto Int = [](double V) { return static_cast<std::int32_t>(std::clamp(V, -1e9, 1e9)); };
    const TRect Box{Int(std::floor(Finite(L, 1e9))), Int(std::floor(Finite(Tp, 1e9))),
                    Int(std::ceil(Finite(R, 1e9))), Int(std::ceil(Finite(Bt, 1e9)))};
    PDFPathLine(PDFRectText(LogToPDFRect(Box)) + " re");
    FPath.FExists = true;
    PaintPath(4, true);
  }
  // Right-to-left reading comes from the option, text-align bit 0x100 or layout bit 1.
  // OutputString gets IsRTL only for character sets 177 and 178.
  const bool R = (T.fOptions & ETO_RTLREADING) != 0 || (FDC->TextAlignmentMode() & 0x100) != 0 ||
                 (FDC->Layout() & 1) != 0;
  const bool IsRTL = R && (FDC->FontCharSet() == 177 || FDC->FontCharSet() == 178);
  // Glyph indexes are honoured only when IsRTL is false. The flag is cleared on the stored record
  // and passed to RemapString as IsIndexes instead.
  const bool IsIndexes = !IsRTL && (T.fOptions & ETO_GLYPH_INDEX) != 0;
  if (IsIndexes) T.fOptions &= ~ETO_GLYPH_INDEX;
  const std::u16string Text = View.OutputString(FDC->FontFamily(), IsRTL);
  std::unique_ptr<gfx::TFont> Font = CreateFontFromDC();
  // Without text, a positive font size or a document, only the backgrounds above are drawn.
  if (!Text.empty() && Font->Size() > 0 && FPOH != nullptr) {
    // ETO_CLIPPED clips to the record's rectangle for this text only.
    if (T.fOptions & ETO_CLIPPED) {
      PDFPathLine(PDFRectText(LogToPDFRect(T.rcl)) + " re");
      FPath.FExists = true;
      ClipToPath();
      PaintPath(0);
    }
    const double A = Finite(FDC->FontRadian(), 100);
    const double S = FDC->FontSize();
    // Advances stored inside the fixed part of the record (some writers leave the offset 0), or
    // all zero, were never measured: the font's own advances place the glyphs then.
    bool HasDx = T.offDx >= 76;
    TLongWordArray Dx;
    if (HasDx) {
      Dx = View.OutputDx();
      HasDx = std::any_of(Dx.begin(), Dx.end(), [](std::uint32_t V) { return V != 0; });
    }
    // Text is in logical order (reversed above when the font's character set stores it the other
    // way round): right-to-left reading makes it a right-to-left paragraph.
    TRemapedString RS = FPOH->RemapString(*Font, Text, R, IsIndexes);
    // L is in logical units: the recorded advances' total, otherwise the remapped width
    // (thousandths of the font size) times the logical font size.
    const double L = HasDx ? View.TextLength() : RS.Width * S / 1000.0;
    double H = 0, V = 0;
    // H moves the origin back along the baseline by the whole length (right) or half of it
    // (centre). V moves it by a fraction of the font size, 0.92 down from a top reference or 0.23
    // up from a bottom one, to reach the baseline.
    switch (FDC->HAlign()) {
      case haRight: H = -1; break;
      case haCenter: H = -0.5; break;
      default: H = 0; break;
    }
    switch (FDC->VAlign()) {
      case vaTop: V = 0.92; break;
      case vaBottom: V = -0.23; break;
      default: V = 0; break;
    }
    // Both offsets turn with the font angle A in logical space, where y grows down. With A 0,
    // right and top alignment, L 100 and S 20: DX −100, DY 18.4.
    const double DX = L * std::cos(A) * H + S * std::sin(A) * V;
    const double DY = -L * std::sin(A) * H + S * std::cos(A) * V;
    TrepPoint P = LogToPDFPoint(T.ptlReference.X + DX, T.ptlReference.Y + DY);
    // The coordinate system turns by A about the PDF origin, and P is turned back so the glyphs
    // still start where computed.
    if (FDC->FontOrientation() != 0) {
      const TTextRotation Rot(A, MakeRepPoint(0, 0));
      PDFPutLine(Rot.Matrix() + " cm");
      P = Rot.Turn(P);
      P.X = Finite(P.X, 1e6);
      P.Y = Finite(P.Y, 1e6);
    }
    // A pending path ends before the text object.
    if (FPath.FExists) PaintPath(0);
    PDFPutLine("BT");
    // Characters the font lacks come in runs of the fallback faces, each with its own font.
    const std::string SizeTf = " " + FloatToFixedText(Font->Size(), 2, '.') + " Tf";
    // The first run's font, or the font's own resource when there are no runs, is selected before
    // Td.
    PDFPutLine((RS.Runs.empty() ? FPOH->FontResourceName(*Font) : RS.Runs.front().FontName) + SizeTf);
    PDFPutLine("[] 0 d");
    PDFPutLine(ColorText(static_cast<std::uint32_t>(Font->Color())) + " rg");
    const std::string Origin = FloatToPDFText(P.X, 3) + " " + FloatToPDFText(P.Y, 3);
    PDFPutLine(Origin + " Td");
    // IsAverageDx survives only for even whole sizes from 2 to 20 PDF points: 12 keeps it, while
    // 11 or 22 clear it.
    const long SizePt = std::lround(Finite(LogToPDFSize(S), 1e6));
    if (!(SizePt % 2 == 0 && SizePt >= 2 && SizePt <= 20)) RS.IsAverageDx = false;
    const std::string Italic = FPOH->ItalicSimulationText(*Font);
    // Tm replaces the text matrix, so the origin from Td is repeated as its last two operands.
    if (!Italic.empty()) PDFPutLine(Italic + " " + Origin + " Tm");
    // Advances one to one with the glyphs: text that shaping leaves a glyph per character.
    const bool Kerned = !(R || !RS.IsValidCharWidth || RS.IsHasLigatures || !HasDx || gfx::NeedsShaping(Text));
    std::vector<double> W;
    // Recorded advances become thousandths of the font size, then are cut or zero-padded to one
    // per character width.
    if (Kerned) {
      TEMFPDFSizeConverter Conv(*this, *Font);
      for (std::uint32_t D : Dx) {
        Conv.SetLog(static_cast<std::int32_t>(D));
        W.push_back(Finite(Conv.Char(), 1e6));
      }
      W.resize(RS.CharWidth.size(), 0);
    }
    // Shaped text with advances: each cluster starts where the advances of the characters
    // visually before it end (as the screen draws it), its glyphs placed inside it as shaping
    // placed them. Cur is where the reader's pen stands, Pen where shaping puts it (thousandths
    // of the font size from the text's start).
    const bool Placed = !Kerned && HasDx && RS.Places.size() == RS.Data.size();
    std::vector<double> ClusterAt;
    if (Placed) {
      TEMFPDFSizeConverter Conv(*this, *Font);
      // ClusterAt is a running sum: entry k is where character k starts. Advances 500, 600 and 400
      // give 0, 500, 1100, 1500, so a cluster over characters 1 and 2 is 1000 wide.
      ClusterAt.assign(Dx.size() + 1, 0);
      for (std::size_t K = 0; K < Dx.size(); ++K) {
        Conv.SetLog(static_cast<std::int32_t>(Dx[K]));
        ClusterAt[K + 1] = ClusterAt[K] + Finite(Conv.Char(), 1e6);
      }
    }
    // Captured by reference, so positions continue from one font run into the next.
    double Cur = 0, Pen = 0, Next = 0;
    auto Glyphs = [&](const TRemapedString& Part, std::size_t First) {
      if (Placed) {
        std::string TJ = "[<";
        for (std::size_t I = 0; I < Part.Data.size(); ++I) {
          const TRemapedString::TGlyphPlace& G = Part.Places[I];
          if (G.Units > 0) {
            // A cluster opens: it is as wide as its characters' advances.
            Pen = Next;
            const std::size_t A = std::min<std::size_t>(G.At, Dx.size()), B = std::min<std::size_t>(G.At + G.Units, Dx.size());
            Next = Pen + ClusterAt[B] - ClusterAt[A];
          }
          // A TJ number n moves the pen back n thousandths, so Adj takes it from Cur to Pen +
          // XOffset. Cur 600 with target 500 writes 100, leaving Cur at 500 before the glyph's own
          // width is added.
          const long Adj = std::lround(Cur - (Pen + G.XOffset));
          if (Adj != 0) {
            TJ += ">" + std::to_string(Adj) + "<";
            Cur -= static_cast<double>(Adj);
          }
          TJ += UnicodeToHexText(Part.Data.substr(I, 1));
          Cur += G.Width;
          // Pen follows the remapped width at I, independently of the width PDF adds to Cur.
          Pen += I < Part.CharWidth.size() ? Part.CharWidth[I] : 0;
        }
        PDFPutLine(WithActualText(TJ + ">] TJ", Part.Spans));
        return;
      }
      if (!Kerned) {
        PDFPutLine(WithActualText("<" + UnicodeToHexText(Part.Data) + "> Tj", Part.Spans));
        return;
      }
      // Each run uses its own slice of W, starting at the run's first character.
      const std::vector<double> PartW(W.begin() + static_cast<std::ptrdiff_t>(First),
                                      W.begin() + static_cast<std::ptrdiff_t>(First + Part.Data.size()));
      PDFPutLine(WithActualText("[<" + KernedGlyphsText(Part, PartW) + ">] TJ", Part.Spans));
    };
    std::string Bold;
    // Without runs, bold simulation comes from the font. With runs, each run after the first
    // switches font and sets its own bold, and '0 Tr' undoes a previous run's bold.
    if (RS.Runs.empty()) {
      Bold = FPOH->BoldSimulationText(*Font);
      if (!Bold.empty()) PDFPutLine(Bold);
      Glyphs(RS, 0);
    } else {
      for (std::size_t I = 0; I < RS.Runs.size(); ++I) {
        const TRemapedString::TFontRun& Run = RS.Runs[I];
        if (I > 0) PDFPutLine(Run.FontName + SizeTf);
        if (!Run.BoldSimulation.empty()) PDFPutLine(Run.BoldSimulation);
        else if (!Bold.empty()) PDFPutLine("0 Tr");
        Bold = Run.BoldSimulation;
        Glyphs(RS.Slice(Run), std::min(Run.First, RS.Data.size()));
      }
    }
    PDFPutLine("ET");
    // Bold holds the last run's simulation; if it was on, the rendering mode is reset after ET.
    if (!Bold.empty()) PDFPutLine("0 Tr");
    // Drawn after ET in the DC's text colour, from P along the text's length, in the possibly
    // rotated system. The underline is 0.07125 of the size thick and 0.125 of it below; strike-out
    // is half as thick and 0.29 above. Size 12 gives a 0.855-wide underline 1.5 below P.
    if (FDC->FontUnderline() || FDC->FontStrikeOut()) {
      const double Size = Font->Size(), Width = LogToPDFSize(L);
      PDFPutLine("[] 0 d");
      PDFPutLine(ColorText(static_cast<std::uint32_t>(FDC->TextColor())) + " RG");
      auto Line = [&](double LineWidth, double Offset) {
        const double Y = P.Y + Offset * Size;
        PDFPutLine(Num(LineWidth) + " w");
        PDFPutLine(Pt(MakeRepPoint(P.X, Y)) + " m");
        PDFPutLine(Pt(MakeRepPoint(P.X + Width, Y)) + " l");
        PDFPutLine("S");
      };
      if (FDC->FontUnderline()) Line(Size * 0.07125, -0.125);
      if (FDC->FontStrikeOut()) Line(Size * 0.07125 / 2, 0.29);
    }
  }
  RestoreState();
}

// ---- Bitmaps ----

void TEMFtoPDFExport::BitBltLike() {
  // All five blit records are read through the BitBlt layout for destination and raster code.
  const auto& View = static_cast<const TEMRBitmap&>(*FEMRList.back());
  const tagEMRBITBLT& B = View.P()->BitBlt;
  auto Clamp = [](std::int64_t V) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(V, INT32_MIN, INT32_MAX)); };
  // The far corner is summed in 64 bits and clamped to the 32-bit range, so a huge width cannot
  // wrap to a negative edge.
  const TRect R{B.xDest, B.yDest, Clamp(std::int64_t(B.xDest) + B.cxDest), Clamp(std::int64_t(B.yDest) + B.cyDest)};
  DrawBitmapRecord(R, B.dwRop, View);
}

void TEMFtoPDFExport::DoAlphaBlend() { TEMFAbstractExport::DoAlphaBlend(); BitBltLike(); }
void TEMFtoPDFExport::DoBitBlt() { TEMFAbstractExport::DoBitBlt(); BitBltLike(); }
void TEMFtoPDFExport::DoMaskBlt() { TEMFAbstractExport::DoMaskBlt(); BitBltLike(); }
void TEMFtoPDFExport::DoStretchBlt() { TEMFAbstractExport::DoStretchBlt(); BitBltLike(); }
void TEMFtoPDFExport::DoTransparentBlt() { TEMFAbstractExport::DoTransparentBlt(); BitBltLike(); }

void TEMFtoPDFExport::DoStretchDIBits() {
  TEMFAbstractExport::DoStretchDIBits();
  const auto& View = static_cast<const TEMRBitmap&>(*FEMRList.back());
  const tagEMRSTRETCHDIBITS& S = View.P()->StretchDIBits;
  auto Clamp = [](std::int64_t V) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(V, INT32_MIN, INT32_MAX)); };
  // The same 64-bit sum and clamp as BitBltLike, read from the StretchDIBits layout.
  const TRect R{S.xDest, S.yDest, Clamp(std::int64_t(S.xDest) + S.cxDest), Clamp(std::int64_t(S.yDest) + S.cyDest)};
  DrawBitmapRecord(R, S.dwRop, View);
}

void TEMFtoPDFExport::DrawImageXObject(int Index, const TrepRect& R) {
  // A negative index or a missing document draws nothing; otherwise the image is registered as
  // used.
  if (FPOH == nullptr || Index < 0) return;
  FPOH->AddUsedObject(Index);
  SaveState();
  // Image space is the unit square: the matrix scales it to R's size at R's lower left. R 10,100
  // to 110,50 gives '100 0 0 50 10 50 cm'.
  PDFPutLine(Num(R.Right - R.Left) + " 0 0 " + Num(R.Top - R.Bottom) + " " + Num(R.Left) + " " + Num(R.Bottom) + " cm");
  PDFPutLine("/Im" + std::to_string(Index) + " Do");
  RestoreState();
}

// Dispatches on the raster code. Four codes draw the source as JPEG, and one fills the rectangle
// with the brush. One draws an alpha-blend as a transparent PNG when Transparency is set, else as
// JPEG. One draws nothing, and any other leaves a comment with the code in decimal.
void TEMFtoPDFExport::DrawBitmapRecord(const TRect& Rect, std::uint32_t Rop, const TEMRBitmap& View) {
  const TrepRect R = LogToPDFRect(Rect);
  auto Jpeg = [&]() {
    std::unique_ptr<TEMFBitmap> Bmp;
    try {
      // An unreadable or oversized bitmap leaves a comment in the stream instead of an image.
      Bmp = View.GetBitmap();
    } catch (const EEMFError&) {
      Comment(u" Unreadable bitmap");
      return;
    }
    if (std::int64_t(Bmp->Width()) * Bmp->Height() > MaxBitmapPixels) {
      Comment(u" Bitmap too large");
      return;
    }
    if (FPOH == nullptr) return;
    gfx::TBitmap Pixels(Bmp->Width(), Bmp->Height(), gfx::pf24bit);
    for (int Y = 0; Y < Bmp->Height(); ++Y)
      for (int X = 0; X < Bmp->Width(); ++X) {
        const std::uint32_t C = Bmp->PixelRGB(X, Y);  // 0x00RRGGBB
        // Red and blue bytes swap places: 0x00112233 becomes 0x00332211.
        Pixels.SetPixel(X, Y, static_cast<gfx::TColor>(((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF)));
      }
    // Quality is forced into 1..100, whatever JPGQuality holds.
    const std::string Data = gfx::EncodeJPEG(Pixels, std::clamp(JPGQuality, 1, 100));
    rt::TMemoryStream M;
    M.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
    TrepPDFXObjectHash Hash;
    // Identical encoded bytes hash alike, so a repeated image reuses one XObject.
    StreamMD5(Hash, M);
    int Index = FPOH->FindXObject(Hash);
    if (Index < 0) Index = FPOH->OutXObjectImage(Hash, Data, Bmp->Width(), Bmp->Height());
    DrawImageXObject(Index, R);
  };
  switch (Rop) {
    case 0x00CC0020: case 0x008800C6: case 0x00EE0086: case 0x00660046:
      Jpeg();
      break;
    case 0x00F00021: {
      BeginShape();
      PDFPathLine(PDFRectText(LogToPDFRect(Rect)) + " re");
      FPath.FExists = true;
      // Fill only, in the brush colour; a null brush yields 'n' and paints nothing.
      FinishShape(4);
      break;
    }
    case 0x01FF0000:
      if (Transparency && View.RecordType() == EMR_ALPHABLEND) {
        std::unique_ptr<TEMFPngImage> Png;
        try {
          Png = static_cast<const TEMRAlphaBlendObj&>(View).GetPngObject();
        } catch (const EEMFError&) {
          Comment(u" Unreadable bitmap");
          break;
        }
        if (std::int64_t(Png->Width()) * Png->Height() > MaxBitmapPixels) {
          Comment(u" Bitmap too large");
          break;
        }
        if (FPOH == nullptr) break;
        // The PNG is requested at the target size in PDF units, rounded and kept within 1..20000.
        const int W = static_cast<int>(std::clamp(std::lround(R.Right - R.Left), 1L, 20000L));
        const int H = static_cast<int>(std::clamp(std::lround(R.Top - R.Bottom), 1L, 20000L));
        DrawImageXObject(FPOH->OutTransparentPNG(*Png, W, H), R);
      } else {
        Jpeg();
      }
      break;
    case 0x00AA0029:
      break;
    default:
      Comment(u" Unsupported dwRop: " + rt::Utf8ToUtf16(std::to_string(Rop)));
      break;
  }
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<rt::TMemoryStream> ViewGraphicToStream(TrepView* View) {
  // The caller owns the stream, rewound to 0 for reading from the start; it stays empty when the
  // view has no vector graphic.
  auto M = std::make_unique<rt::TMemoryStream>();
  std::unique_ptr<gfx::TGraphic> G = View->GetVectorGraphic(false);
  if (G) G->SaveToStream(*M);
  M->SetPosition(0);
  return M;
}
