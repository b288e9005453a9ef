// Lines, pictures and check boxes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/gfx/Picture.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repInPlaceEditors.h"
#include "report/engine/repClassData.h"
#include "report/engine/repClassPicture.h"
#include "report/engine/repFileUtils.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repGraphicUtils.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"
#include "report/engine/repXML.h"

// ---------------------------------------------------------------------------------------------
// Lines

TrepCustomLineView::TrepCustomLineView(rt::TComponent* AOwner) : TrepStretcheable(AOwner) {
  frComponentStyle.Exclude(csDefaultDiff);
}

void TrepCustomLineView::DesignCreate(int Flags) {
  Diagonal = Flags != 0;
  ArrowEnd = Flags == 2 || Flags == 4;
  ArrowStart = Flags == 3 || Flags == 4;
}

std::string TrepCustomLineView::GetDescription() const { return ResourceTable().Get("obLine"); }

std::unique_ptr<gfx::TGraphic> TrepCustomLineView::GetVectorGraphic(bool DrawFill) {
  // The stored bounds are saved, and a negative width or height is turned positive so the base
  // class sees an ordinary box. For example, Left 100 and Width -30 become Left 70 and Width 30.
  // Afterwards the saved values are put back, so the line keeps its direction.
  const double L = Left(), T = Top(), W = Width(), H = Height();
  if (W < 0) {
    SetLeft(L + W);
    SetWidth(-W);
  }
  if (H < 0) {
    SetTop(T + H);
    SetHeight(-H);
  }
  auto Restore = [&] {
    SetLeft(L);
    SetTop(T);
    SetWidth(W);
    SetHeight(H);
  };
  std::unique_ptr<gfx::TGraphic> G;
  // Restoring in the catch as well leaves the view's bounds unchanged when the base class throws.
  try {
    G = TrepStretcheable::GetVectorGraphic(DrawFill);
  } catch (...) {
    Restore();
    throw;
  }
  Restore();
  return G;
}

void TrepCustomLineView::Draw(gfx::TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
  if (!Diagonal) {
    // A rule: vertical when it is not wider than high.
    if (Width() <= Height()) {
      // This resize persists on the view, not only for this drawing. A rule 10 wide and 200 high
      // becomes 0 wide and is then painted by the frame's left edge.
      SetWidth(0);
      Frame().Typ = TrepFrameTypes{ftLeft};
    } else {
      SetHeight(0);
      Frame().Typ = TrepFrameTypes{ftTop};
    }
  }
  SetDrawArea(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
  if (Diagonal) {
    DrawDiagonalLine();
    return;
  }
  PaintFrame();
  // Each DrawArrow call puts the tip at its first point, so the start arrow sits at FX,FY and the
  // end arrow at FX1,FY1.
  if (ArrowStart) DrawArrow(FX, FY, FX1, FY1);
  if (ArrowEnd) DrawArrow(FX1, FY1, FX, FY);
}

void TrepCustomLineView::DrawDiagonalLine() {
  const TrepFrame& F = Frame();
  // With no frame colour or a zero frame width, nothing is drawn, not even the arrows.
  if (F.Color() == gfx::clNone || F.Width() == 0) return;
  gfx::TCanvas& C = *FCanvas;
  C.Brush = LineColor == gfx::clNone ? gfx::TBrush{gfx::clWhite, gfx::bsClear} : gfx::TBrush{LineColor, gfx::bsSolid};
  gfx::TPenStyle S = gfx::psSolid;
  // fsAltDot has no pen style of its own and is drawn dotted. Any style not listed here is drawn
  // solid.
  switch (F.Style()) {
    case fsDash: S = gfx::psDash; break;
    case fsDot: case fsAltDot: S = gfx::psDot; break;
    case fsDashDot: S = gfx::psDashDot; break;
    case fsDashDotDot: S = gfx::psDashDotDot; break;
    default: break;
  }
  // The pen stays 1 wide; the line's thickness comes from FFrameWidth, which is passed to
  // DrawThickLine.
  C.Pen = gfx::TPen{F.Color(), 1, S};
  DrawThickLine(FX, FY, FX1, FY1, FFrameWidth);
  if (ArrowStart) DrawArrow(FX, FY, FX1, FY1);
  if (ArrowEnd) DrawArrow(FX1, FY1, FX, FY);
}

void TrepCustomLineView::DrawArrow(int TipX, int TipY, int OtherX, int OtherY) {
  gfx::TCanvas& C = *FCanvas;
  // Both sizes scale with FScaleX only, so a different vertical scale does not change the arrow.
  const double W = ArrowWidth * FScaleX, L = ArrowLength * FScaleX;
  double BX, BY, W1X, W1Y, W2X, W2Y;
  // A line whose ends lie within 8 pixels horizontally is treated as vertical. This also avoids
  // the slope's division by zero when TipX equals OtherX.
  if (std::abs(TipX - OtherX) <= 8) {
    // Nearly vertical: the base straight above the tip, or below when the line runs down.
    BX = TipX;
    BY = TipY - L;
    // The base goes towards the other end. With the tip at (50,10), the other end at (50,200) and
    // L 20, BY is first -10; the other end lies below it, so BY becomes 30.
    if (OtherY > BY) BY = TipY + L;
    W1X = BX - W;
    W2X = BX + W;
    W1Y = W2Y = BY;
  } else {
    const double K = static_cast<double>(OtherY - TipY) / (OtherX - TipX);
    // DX is the horizontal part of a length L along the slope, so the base lies L from the tip
    // towards the other end. With K 1 and L 20, DX is about 14.14 and BY moves 14.14 as well.
    const double DX = L / std::sqrt(1 + K * K);
    BX = TipX + (OtherX > TipX ? DX : -DX);
    BY = TipY + K * (BX - TipX);
    const double Theta = std::atan(K);
    // (sin, -cos) of the line's angle is perpendicular to the line. A and B therefore sit W either
    // side of the base, making the base 2W wide.
    W1X = BX + W * std::sin(Theta);
    W1Y = BY - W * std::cos(Theta);
    W2X = BX - W * std::sin(Theta);
    W2Y = BY + W * std::cos(Theta);
  }
  const gfx::TPoint Tip{TipX, TipY};
  const gfx::TPoint A{RoundHalfEven(W1X), RoundHalfEven(W1Y)}, B{RoundHalfEven(W2X), RoundHalfEven(W2Y)};
  if (ArrowSolid) {
    C.Brush = gfx::TBrush{Frame().Color(), gfx::bsSolid};
    C.Polygon({Tip, A, B});
  } else {
    // The pen width set here stays on the canvas after the call returns.
    C.Pen.Width = RoundHalfEven(Frame().Width() * FScaleX);
    C.MoveTo(A.X, A.Y);
    C.LineTo(Tip.X, Tip.Y);
    C.LineTo(B.X, B.Y);
  }
}

bool TrepCustomLineView::IsContain(double X, double Y) {
  double L = AbsLeft(), T = AbsTop(), R = L + Width(), B = T + Height();
  // Width and height may be negative, so the box is ordered before any comparison.
  if (L > R) std::swap(L, R);
  if (T > B) std::swap(T, B);
  if (Width() == 0) {
    L -= 4;
    R += 4;
  } else if (Height() == 0) {
    T -= 4;
    B += 4;
  }
  const bool InBox = X >= L && X <= R && Y >= T && Y <= B;
  if (!Diagonal || Width() == 0 || Height() == 0) return InBox;
  // Any point inside the bounding box also counts as a hit, through the InBox fallback. With Width
  // 100 and Height 50 (K 0.5), a point at (+40,+25) from the corner lies |20-25|/sqrt(1.25), about
  // 4.47, from the line and is a hit.
  if (X < L - 5 || X > R + 5 || Y < T - 5 || Y > B + 5) return false;
  // Distance from the line through the top-left corner with slope Height / Width.
  const double K = Height() / Width();
  const double D = std::abs(K * (X - AbsLeft()) - (Y - AbsTop())) / std::sqrt(1 + K * K);
  return D < 5 || InBox;
}

bool TrepCustomLineView::IsInRect(const TrepRect& aRect) {
  double L = AbsLeft(), T = AbsTop(), R = L + Width(), B = T + Height();
  // If all four corners of aRect fall on one side of the diagonal's infinite line, the rectangle
  // is rejected at once. Otherwise the line's whole bounding box must lie inside aRect.
  if (Diagonal && Width() != 0 && Height() != 0) {
    const double K = Height() / Width();
    auto Side = [&](double X, double Y) { return K * (X - AbsLeft()) - (Y - AbsTop()) > 0; };
    const bool S = Side(aRect.Left, aRect.Top);
    if (S == Side(aRect.Right, aRect.Top) && S == Side(aRect.Left, aRect.Bottom) && S == Side(aRect.Right, aRect.Bottom))
      return false;
  }
  if (L > R) std::swap(L, R);
  if (T > B) std::swap(T, B);
  return L >= aRect.Left && R <= aRect.Right && T >= aRect.Top && B <= aRect.Bottom;
}

// ---------------------------------------------------------------------------------------------
// Pictures

TrepPictureView::TrepPictureView(rt::TComponent* AOwner)
    : TrepView(AOwner), FPicture(std::make_unique<gfx::TPicture>()) {
  frComponentStyle.Exclude(csDefaultDiff);
  // Every change to the picture resizes the view when AutoSize is on and flags the picture for the
  // next Diff.
  FPicture->OnChange = [this](gfx::TPicture*) { PictureChangedNotify(); };
}

// The callback is cleared so that no change signal reaches this view once its destruction has
// begun.
TrepPictureView::~TrepPictureView() { FPicture->OnChange = nullptr; }

std::string TrepPictureView::GetDescription() const { return ResourceTable().Get("obPicture"); }

void TrepPictureView::PictureChangedNotify() {
  SetAutoSize(FAutoSize);
  // This flag makes the next Diff register the picture through AddPicture.
  PictureChanged = true;
}

void TrepPictureView::SetAutoSize(bool Value) {
  FAutoSize = Value;
  // With no graphic, only the flag is stored and the size is left as it is.
  if (Value && FPicture->Graphic() != nullptr) {
    SetWidth(FPicture->Width());
    SetHeight(FPicture->Height());
  }
}

void TrepPictureView::SetPicture(const gfx::TPicture& Value) { FPicture->Assign(Value); }

void TrepPictureView::Draw(gfx::TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
  SetDrawArea(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
  // In mask drawing the fill is skipped, while the picture, frame and corner marks are still
  // painted.
  if (!DrawAsMask) PaintFill();
  const gfx::TGraphic* G = FPicture->Graphic();
  if (G != nullptr && !G->Empty()) {
    try {
      // Only EInvalidGraphic is caught. The error is recorded with the view's name as a prefix,
      // the frame is still painted, and any other exception propagates.
      DrawPicture(Canvas, G, ScaleX, ScaleY);
    } catch (const gfx::EInvalidGraphic& E) {
      // The picture stays out of the drawing; the report says why.
      if (TrepReport* R = Report()) R->Errors().Add((Name().empty() ? std::string() : Name() + ": ") + E.Message());
    }
  }
  PaintFrame();
  DrawCornerMarks();
}

void TrepPictureView::DrawPicture(gfx::TCanvas& Canvas, const gfx::TGraphic* G, double ScaleX, double ScaleY) {
  gfx::TRect R{FX, FY, FX1, FY1};
  const int PW = FPicture->Width(), PH = FPicture->Height();
  const bool UseTransparency = Transparent && TransparentColor != gfx::clNone;
  if (Stretched) {
    if (KeepAspectRatio) {
      // KX and KY are the factors that fit the picture to FDX and FDY, and the smaller one
      // decides. A zero picture side gives a factor of 0 instead of a division by zero.
      const double KX = PW == 0 ? 0 : static_cast<double>(FDX) / PW;
      const double KY = PH == 0 ? 0 : static_cast<double>(FDY) / PH;
      if (KX < KY)
        R.Bottom = R.Top + RoundHalfEven(PH * KX);
      else
        R.Right = R.Left + RoundHalfEven(PW * KY);
      // For example, PW 200, PH 100 and FDX = FDY = 300 give KX 1.5 and KY 3. The bottom becomes
      // Top+150, and centring then shifts the box down by (300-150)/2 = 75.
      if (Center) {
        const int MX = (FDX + R.Left - R.Right) / 2, MY = (FDY + R.Top - R.Bottom) / 2;
        R = {R.Left + MX, R.Top + MY, R.Right + MX, R.Bottom + MY};
      }
    }
    DrawGraphic(Canvas, R, G, TransparentColor, UseTransparency, HightQuality, IsPrinting());
  } else {
    // Unstretched, the picture is drawn at its scaled natural size and clipped to the view's area.
    // The old clip is restored on both the normal and the exception path.
    const auto OldClip = Canvas.ClipRect();
    Canvas.SetClipRect(gfx::TRect{FX, FY, FX1, FY1});
    if (Center) {
      // The offset turns negative when the picture is larger than the area. With FDX 100 and a
      // scaled width of 160, Left moves by -30, so the picture is cropped evenly on both sides.
      R.Left += (FDX - RoundHalfEven(PW * ScaleX)) / 2;
      R.Top += (FDY - RoundHalfEven(PH * ScaleY)) / 2;
    }
    R.Right = R.Left + RoundHalfEven(ScaleX * PW);
    R.Bottom = R.Top + RoundHalfEven(ScaleY * PH);
    try {
      DrawGraphic(Canvas, R, G, TransparentColor, UseTransparency, HightQuality, IsPrinting());
    } catch (...) {
      Canvas.SetClipRect(OldClip);
      throw;
    }
    Canvas.SetClipRect(OldClip);
  }
}

std::int32_t TrepPictureView::LoadPictureFromStream(rt::TStream& s, bool ResetStreamPos) {
  const std::int64_t Start = ResetStreamPos ? 0 : s.Position();
  s.SetPosition(Start);
  const std::int64_t Size = s.Size();
  // An empty remainder returns 0 and leaves the current picture as it was.
  if (Size - Start <= 0) return 0;
  std::int64_t From = Start;
  if (Size - Start >= 8) {
    // A database's graphic header: word 1, word 256, the length of what follows.
    std::uint8_t H[8];
    s.ReadBuffer(H, 8);
    const std::uint32_t Len = H[4] | H[5] << 8 | H[6] << 16 | static_cast<std::uint32_t>(H[7]) << 24;
    // The header is skipped only when its first four bytes match and its little-endian length
    // equals the stream size less 8; for example, Size 1008 with Len 1000. Otherwise reading
    // restarts at Start.
    if (H[0] == 1 && H[1] == 0 && H[2] == 0 && H[3] == 1 && static_cast<std::int64_t>(Len) == Size - 8) From = Start + 8;
    s.SetPosition(From);
  }
  std::string Bytes;
  try {
    Bytes = gfx::ReadGraphicBytes(s);
  } catch (const gfx::EInvalidGraphic&) {
    FPicture->Clear();
    return E_INVALIDARG;
  }
  // The bytes are read once, sniffed for a format, and then replayed to the new graphic from a
  // memory stream positioned at 0.
  auto G = gfx::NewGraphic(gfx::SniffGraphic(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size()));
  if (!G) {
    // When no format fits the bytes, the picture is emptied and E_INVALIDARG is returned.
    FPicture->Clear();
    return E_INVALIDARG;
  }
  rt::TMemoryStream M;
  M.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  M.SetPosition(0);
  try {
    G->LoadFromStream(M);
  } catch (const gfx::EInvalidGraphic&) {
    // A damaged picture is no picture; the caller hears of it through the result.
    FPicture->Clear();
    return E_INVALIDARG;
  }
  FPicture->SetGraphic(std::move(G));
  return 0;
}

void TrepPictureView::GetData() {
  TrepView::GetData();
  if (!FileLink.empty()) {
    const std::string Name = FileLink.find('[') != std::string::npos ? ExpandExpressions(FileLink) : FileLink;
    // The name may come from the report's data: the file is read only where the report's script
    // may read one, and its size is told before a byte of it is read. A file that is missing,
    // refused or too large shows no picture, as a damaged one does.
    std::string Path;
    if (TrepReport* R = Report(); R != nullptr && !Name.empty()) {
      try {
        Path = R->NamedFileToRead(Name, repMaxNamedPictureBytes);
      } catch (const rt::EFOpenError&) {
      }
    }
    // The picture is emptied before loading, so a refused or failed load leaves no picture rather
    // than the previous row's.
    FPicture->Clear();
    if (!Path.empty()) {
      try {
        FPicture->LoadFromFile(Path);
      } catch (const std::exception&) {
        FPicture->Clear();
      }
    }
    // A FileLink takes precedence: the data field is not consulted.
    return;
  }
  if (IsDataField()) {
    TrepDataSet* D = DataSet();
    // Only blob fields are read; any other field leaves the picture as it is. The load's result is
    // ignored, because a damaged blob already leaves an empty picture.
    if (D->IsBlobField(DataField)) {
      rt::TMemoryStream M;
      D->AssignBlobTo(DataField, &M);
      LoadPictureFromStream(M, true);
    }
  }
}

std::u16string TrepPictureView::Diff(const TrepComponent* AComponent) const {
  // The const is cast away so that a changed picture is registered once through AddPicture.
  // Resetting PictureChanged makes later calls reuse the same ImageIndex.
  auto* Self = const_cast<TrepPictureView*>(this);
  if (PictureChanged && AddPicture) {
    Self->ImageIndex = AddPicture(Self);
    Self->PictureChanged = false;
  }
  std::u16string R = u" " + TrepView::Diff(AComponent);
  R += u" ImageIndex=\"" + rt::Utf8ToUtf16(std::to_string(ImageIndex)) + u"\"";
  // Transparent is written only when true, and TransparentColor only when it differs from white,
  // the member's default. ImageIndex is always written.
  if (Transparent) R += u" Transparent=\"1\"";
  if (TransparentColor != gfx::clWhite)
    R += u" TransparentColor=\"" + rt::Utf8ToUtf16(std::to_string(TransparentColor)) + u"\"";
  return R;
}

std::unique_ptr<gfx::TGraphic> TrepPictureView::GetVectorGraphic(bool DrawFill) {
  // The metafile's frame is stretched onto the view by whoever plays it.
  const auto* M = dynamic_cast<const gfx::TMetafile*>(FPicture->Graphic());
  if (M != nullptr && !M->Empty() && Stretched) {
    // Kept aspect that the view already has (to a pixel) stretches the same way.
    const double FitW = M->Height() > 0 ? double(M->Width()) * Height() / M->Height() : 0;
    if (!KeepAspectRatio || std::abs(FitW - Width()) < 1) return M->Clone();
  }
  return TrepView::GetVectorGraphic(DrawFill);
}

bool TrepPictureView::IsEMFExportable() {
  // Only a metafile picture is exportable here, and only when the base class also allows it.
  return TrepView::IsEMFExportable() && dynamic_cast<const gfx::TMetafile*>(FPicture->Graphic()) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Check boxes

TrepCheckBoxView::TrepCheckBoxView(rt::TComponent* AOwner) : TrepView(AOwner) {
  // A new box starts square, 5 fr01cm on each side.
  SetWidth(5 * fr01cm);
  SetHeight(5 * fr01cm);
}

std::string TrepCheckBoxView::GetDescription() const { return ResourceTable().Get("obChBox"); }

void TrepCheckBoxView::GetData() {
  TrepView::GetData();
  if (IsDataField()) {
    const rt::Variant V = DataSet()->GetValue(DataField);
    // A null value unchecks the box; any other value is converted to a boolean.
    Checked = V.IsNull() ? false : V.ToBoolean();
  } else if (!Expression.empty()) {
    TrepReport* R = Report();
    // Without a report or an Evaluate handler, Checked keeps its current value.
    if (R != nullptr && R->Evaluate) {
      const rt::Variant V = R->Evaluate(rt::Utf8ToUtf16(Expression));
      Checked = V.IsNull() ? false : V.ToBoolean();
    }
  }
}

bool TrepCheckBoxView::DoMouseDown(int, int, rt::TMouseButton, rt::TShiftState,
                                   TrepInteractiveEventsParams& EventParams) {
  // In the designer the click is ignored and nothing is flagged.
  if (IsDesigning() || EventParams.EventSender == esDesigner) return false;
  EventParams.Refresh = true;
  EventParams.Modified = true;
  Checked = !Checked;
  return false;
}

void TrepCheckBoxView::DrawCheck(const gfx::TRect& R) {
  gfx::TCanvas& C = *FCanvas;
  C.Pen = gfx::TPen{CheckColor, 1, gfx::psSolid};
  auto Diagonals = [&] {
    DrawThickLine(R.Left, R.Top, R.Right, R.Bottom, FFrameWidth);
    DrawThickLine(R.Left, R.Bottom, R.Right, R.Top, FFrameWidth);
  };
  const int MY = R.Top + (R.Bottom - R.Top) / 2, MX = R.Left + (R.Right - R.Left) / 2;
  // The minus is inset 3 on the left and 2 on the right. The plus uses the same insets vertically.
  auto Minus = [&] { DrawThickLine(R.Left + 3, MY, R.Right - 2, MY, FFrameWidth); };
  // The symbol-font marks need text output, which is the text layer's: the same marks are
  // drawn as strokes here (a cross as the two diagonals, a tick as two strokes).
  auto Cross = [&] { Diagonals(); };
  auto Tick = [&] {
    // The tick's points sit at fifths of the box. In a 50x50 box it runs from (10,25) to (20,40)
    // and then up to (40,10).
    const int W = R.Right - R.Left, H = R.Bottom - R.Top;
    DrawThickLine(R.Left + W / 5, R.Top + H / 2, R.Left + W * 2 / 5, R.Bottom - H / 5, FFrameWidth);
    DrawThickLine(R.Left + W * 2 / 5, R.Bottom - H / 5, R.Right - W / 5, R.Top + H / 5, FFrameWidth);
  };
  if (Checked) {
    switch (CheckStyle) {
      case csCross: Cross(); break;
      case csCheck: Tick(); break;
      case csLineCross: Diagonals(); break;
      case csPlus:
        Minus();
        DrawThickLine(MX, R.Top + 3, MX, R.Bottom - 2, FFrameWidth);
        break;
    }
  } else {
    switch (UncheckStyle) {
      case usEmpty: break;
      case usCross: Cross(); break;
      case usLineCross: Diagonals(); break;
      case usMinus: Minus(); break;
    }
  }
}

void TrepCheckBoxView::Draw(gfx::TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
  SetDrawArea(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
  PaintFill();
  DrawCheck({FX, FY, FX1, FY1});
  // The frame is painted last, so it lies over the fill and the mark.
  PaintFrame();
}
