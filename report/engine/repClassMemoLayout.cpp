// The memo's geometry: text rectangle, measuring, drawing, splitting and the text a prepared
// copy carries. Every measuring or drawing sequence lays out with its thread's instance
// (TrepLayoutScope) throughout; nested sequences share it.
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClassData.h"
#include "report/engine/repClassMemo.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repDrawText.h"
#include "report/engine/repUtils.h"
#include "report/engine/repXML.h"

namespace {

// Layout area used when the text's own extent is measured instead of fitting it to the memo. It is
// passed as both the text rect and the scaled rect, so the memo's current size does not bound the
// result.
constexpr gfx::TRect kLargeRect{0, 0, 10000, 10000};

// Only exactly 90 and 270 count as vertical. For these angles the measuring code swaps the
// layout's width and height. Any other angle, 180 included, is measured as horizontal text.
bool Vertical(int Angle) { return Angle == 90 || Angle == 270; }

// The view's drawing-area step needs a canvas; measuring has none and draws nothing.
gfx::TCanvas& MeasuringCanvas() {
  // There is one recording canvas per thread. SetDrawArea can then be run for measuring on several
  // threads without sharing a canvas, and nothing is painted anywhere visible.
  thread_local gfx::TRecordingCanvas C;
  return C;
}

} // namespace

// Horizontal space the memo uses outside its text: two gaps, (W-1)/2 of the left frame line, W/2
// of the right frame line and the shadow width. A frame line is thus split between inside and
// outside the box. With GapX 2, no left or right frame and no shadow, the result is 4.
double TrepCustomMemoView::FrameAndGapWidth() const {
  const TrepFrame& F = Frame();
  double W = 2 * GapX;
  if (F.Typ.Contains(ftLeft)) W += (F.Width() - 1) / 2;
  if (F.Typ.Contains(ftRight)) W += F.Width() / 2;
  if (F.DropShadow) W += F.ShadowWidth;
  return W;
}

// Vertical counterpart of FrameAndGapWidth. It uses GapY and the top and bottom frame lines, and
// counts the shadow once.
double TrepCustomMemoView::FrameAndGapHeight() const {
  const TrepFrame& F = Frame();
  double H = 2 * GapY;
  if (F.Typ.Contains(ftTop)) H += (F.Width() - 1) / 2;
  if (F.Typ.Contains(ftBottom)) H += F.Width() / 2;
  if (F.DropShadow) H += F.ShadowWidth;
  return H;
}

// Inner text rectangle in device units. Each edge is rounded separately with half-even rounding.
// Trace with offset 0, scale 1, AbsLeft 10, Width 100, GapX 2, frame width 1 on left and right, no
// shadow: InL = round(0) = 0, InR = round(0.5) = 0, X0 = 10, X1 = 110, so Left = 12 and Right =
// 110 - 0 - 2 + 1 = 109. SetDrawArea calls it twice, at draw scale and at unit scale.
gfx::TRect TrepCustomMemoView::GetTextRect(double OffsetX, double OffsetY, double ScaleX, double ScaleY) const {
  const TrepFrame& F = Frame();
  // Frame insets are scaled before rounding. A hairline frame at scale 1 rounds both halves, 0 and
  // 0.5, down to 0, so it takes no inset.
  const int InL = RoundHalfEven((ScaleX * F.Width() - 1) / 2), InR = RoundHalfEven(ScaleX * F.Width() / 2);
  const int InT = RoundHalfEven((ScaleY * F.Width() - 1) / 2), InB = RoundHalfEven(ScaleY * F.Width() / 2);
  const int X0 = RoundHalfEven(OffsetX + ScaleX * AbsLeft()), Y0 = RoundHalfEven(OffsetY + ScaleY * AbsTop());
  const double Shadow = F.DropShadow ? F.ShadowWidth : 0;
  // The shadow is removed from the outer box before the frame and gap insets are taken off. Text
  // therefore never runs under the shadow.
  const int X1 = X0 + RoundHalfEven(ScaleX * (Width() - Shadow));
  const int Y1 = Y0 + RoundHalfEven(ScaleY * (Height() - Shadow));
  const int GX = RoundHalfEven(ScaleX * GapX), GY = RoundHalfEven(ScaleY * GapY);
  gfx::TRect R;
  R.Left = X0 + GX + (F.Typ.Contains(ftLeft) ? InL : 0);
  R.Top = Y0 + GY + (F.Typ.Contains(ftTop) ? InT : 0);
  R.Right = X1 - (F.Typ.Contains(ftRight) ? InR : 0) - GX + 1;
  R.Bottom = Y1 - (F.Typ.Contains(ftBottom) ? InB : 0) - GY + 1;
  return R;
}

// Copies the memo's font, options and spacing into the shared layout. Every measuring and drawing
// path calls this first. A layout option added to the memo must be copied here, or measuring and
// drawing will lay out differently.
void TrepCustomMemoView::SetupLayoutBase(TrepDrawText& D) {
  D.UseDefaultCharset = UseDefaultCharset;
  D.UseMonoFont = DrawAsMask;
  D.SetFont(Font());
  D.SetOptions(WordWrap, AllowHTMLTags, RTLReading, WordBreak, Clipped, Wysiwyg, FRotation);
  D.SetGaps(ParagraphGap, CharSpacing, LineSpacing);
}

// Resizes an AutoWidth memo to its text (not while designing), then lets the base class take the
// canvas and geometry, then caches both text rects. The width has to change before the rects are
// computed, or they would describe the old width.
void TrepCustomMemoView::SetDrawArea(gfx::TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX,
                                     double OffsetY) {
  // Opens the thread's shared layout. CalcHeight, DrawPart and WrapText call this method inside
  // their own scopes and get the same layout instance. That is why they set the layout up again
  // after this call returns.
  TrepLayoutScope Scope;
  TrepDrawText& D = Scope.Layout();
  SetupLayoutBase(D);
  if (AutoWidth && !IsDesigning()) {
    D.SetDimensions(1, 1, 1, kLargeRect, kLargeRect);
    D.SetText(FMemo, false);
    const double Old = Width();
    // For vertical text, the layout's height runs along the memo's width.
    const double New = (Vertical(FRotation) ? D.CalcHeight() : D.CalcWidth()) + FrameAndGapWidth();
    SetWidth(New);
    // Keeps the aligned edge in place. With Left 50, Old 100 and New 80, right alignment gives
    // Left 70, so the right edge stays at 150. Centering gives Left 60, so the centre stays at
    // 100.
    if (HAlign == haRight) SetLeft(Old + Left() - New);
    else if (HAlign == haCenter) SetLeft(Left() + (Old - New) / 2);
    // The width change can move siblings, so the parent realigns its children before the base
    // class reads the geometry.
    if (Parent()) Parent()->AlignChildren(false, {});
  }
  TrepStretcheable::SetDrawArea(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
  // ScaledRect is used for drawing at the given scale. TextRect is the unit-scale rect that
  // SetupDrawText passes alongside it.
  ScaledRect = GetTextRect(OffsetX, OffsetY, ScaleX, ScaleY);
  TextRect = GetTextRect(0, 0, 1, 1);
}

void TrepCustomMemoView::SetupDrawText(TrepDrawText& D, double ScaleX, double ScaleY, double OffsetX,
                                       double OffsetY, const std::u16string_view* ToCut) {
  SetupLayoutBase(D);
  // Outside printing the print scale is forced to 1, so a value left over from a print run cannot
  // shrink or grow on-screen layout.
  if (!IsPrinting()) PrintScale = 1;
  const bool Unscaled = ScaleX == 1 && ScaleY == 1 && OffsetX == 0 && OffsetY == 0;
  // At unit scale with no offset, TextRect serves as both rects, whatever ScaledRect holds.
  D.SetDimensions(ScaleX, ScaleY, PrintScale, TextRect, Unscaled ? TextRect : ScaledRect);
  // With a piece to cut (DrawPart), the layout reads that piece. Otherwise it reads the whole memo
  // text.
  if (ToCut) D.SetTextToCut(*ToCut, FirstParaBreak);
  else D.SetText(FMemo, FirstParaBreak);
  D.SetParaBreaks(FirstParaBreak, LastParaBreak);
}

// For vertical or AutoWidth memos the text is measured unbounded. Otherwise it is wrapped into the
// unit-scale TextRect that a measuring SetDrawArea computes. The result is rounded half-even after
// the frame and gap height is added.
double TrepCustomMemoView::CalcHeight() {
  TrepLayoutScope Scope;
  TrepDrawText& D = Scope.Layout();
  SetupLayoutBase(D);
  if (Vertical(FRotation) || AutoWidth) {
    D.SetDimensions(1, 1, 1, kLargeRect, kLargeRect);
  } else {
    // FCanvas is saved across the measuring SetDrawArea and put back afterwards, so measuring does
    // not change the canvas the memo draws on.
    gfx::TCanvas* Keep = FCanvas;
    SetDrawArea(MeasuringCanvas(), 1, 1, 0, 0);
    FCanvas = Keep;
    // The options are applied again because the nested SetDrawArea reconfigured the same shared
    // layout inside its own scope.
    SetupLayoutBase(D);
    D.SetDimensions(1, 1, 1, TextRect, TextRect);
  }
  D.SetText(FMemo, false);
  // For vertical text, the layout's width is the memo's height.
  return RoundHalfEven((Vertical(FRotation) ? D.CalcWidth() : D.CalcHeight()) + FrameAndGapHeight());
}

// For vertical text the line length is bounded by the memo's height, and the layout height gives
// the width. TextRect is refreshed here as a side effect. Horizontal text is measured unbounded,
// giving its natural width plus frame and gaps.
double TrepCustomMemoView::CalcWidth() {
  TrepLayoutScope Scope;
  TrepDrawText& D = Scope.Layout();
  SetupLayoutBase(D);
  if (Vertical(FRotation)) {
    TextRect = GetTextRect(0, 0, 1, 1);
    D.SetDimensions(1, 1, 1, TextRect, TextRect);
  } else {
    D.SetDimensions(1, 1, 1, kLargeRect, kLargeRect);
  }
  D.SetText(FMemo, false);
  return RoundHalfEven((Vertical(FRotation) ? D.CalcHeight() : D.CalcWidth()) + FrameAndGapWidth());
}

// Starts cutting the text into parts. PartMemo holds the text still to place and PartStart is the
// offset where the rest begins. The scan accepts only CR LF pairs: "a\r\nb" stays as it is, while
// "a\nb", a lone trailing CR, a NUL or U+2028 sends the text through TrepWideStrings to be
// rewritten.
void TrepCustomMemoView::InitPart() {
  PartMemo = Text();
  PartStart = 0;
  // The parts cut the text as the layout reads it: lines each ended by CR LF. A line given
  // another line end (or a NUL) is read as the memo would read its text back.
  const std::u16string_view T = PartMemo;
  bool Plain = true;
  for (std::size_t I = 0; I < T.size() && Plain; ++I) {
    const char16_t C = T[I];
    if (C == 0 || C == 0x2028) Plain = false;
    else if (C == u'\r') Plain = I + 1 < T.size() && T[I + 1] == u'\n' && (++I, true);
    else if (C == u'\n') Plain = false;
  }
  if (!Plain) {
    TrepWideStrings L;
    L.SetText(T);
    PartMemo = L.GetText();
  }
  // The first part begins at the start of a paragraph, and no break is known yet for its end.
  FirstParaBreak = false;
  LastParaBreak = false;
}

// Fits as much of the rest as the memo holds and makes that the memo's text. The remainder,
// prefixed with the formatting still in force, stays in PartMemo. It returns the memo's full
// Height() when the layout reports no unused space, otherwise the unused space plus both gaps
// (unused 12, GapY 2 gives 16).
double TrepCustomMemoView::DrawPart() {
  TrepLayoutScope Scope;
  TrepDrawText& D = Scope.Layout();
  // The layout reads whole lines: a rest ending inside one (a formatting prefix alone) is ended.
  if (PartStart < PartMemo.size() && !PartMemo.ends_with(u"\r\n")) PartMemo += u"\r\n";
  // Rest is a view into PartMemo. PartMemo must not be changed until the last read of Rest below,
  // or the view would dangle.
  const std::u16string_view Rest = RestOfPart();
  // A memo as wide as its text measures the whole rest.
  if (AutoWidth) SetText(Rest);
  gfx::TCanvas* Keep = FCanvas;
  SetDrawArea(MeasuringCanvas(), 1, 1, 0, 0);
  FCanvas = Keep;
  SetupDrawText(D, 1, 1, 0, 0, &Rest);
  bool ParaBreak = false, Hyphen = false;
  std::u16string Prefix;
  // SIZE_MAX means no cut, so the whole rest fits. Otherwise Found is the cut offset within Rest,
  // and Hyphen asks for a "-" after the placed piece.
  const std::size_t Found = D.CutOffset(ParaBreak, false, Prefix, Hyphen);
  // Diff later moves this flag into FirstParaBreak for the next part.
  LastParaBreak = ParaBreak;
  if (Found == SIZE_MAX) {
    SetText(Rest);
    // Swapping with an empty string releases PartMemo's storage, which clear() would keep.
    std::u16string().swap(PartMemo);
    PartStart = 0;
  } else {
    // The cut is clamped to the length of Rest, so substr never starts past the end.
    const std::size_t Cut = std::min(Found, Rest.size());
    if (Hyphen) SetText(std::u16string(Rest.substr(0, Cut)) + u"-");
    else SetText(Rest.substr(0, Cut));
    // The rest starts with the formatting in force at the cut, written over text already placed.
    const std::size_t At = PartStart + Cut;
    // The prefix is written over the tail of text that is already placed, ending at the cut, so no
    // new string is built. With PartStart 0, Cut 40 and a 5-character prefix, PartStart becomes 35
    // and characters 35 to 39 become the prefix. A prefix longer than the placed text forces a
    // fresh string.
    if (Prefix.size() <= At) {
      PartStart = At - Prefix.size();
      std::copy(Prefix.begin(), Prefix.end(), PartMemo.begin() + static_cast<std::ptrdiff_t>(PartStart));
    } else {
      PartMemo = Prefix + std::u16string(Rest.substr(Cut));
      PartStart = 0;
    }
    // A cut that leaves nothing after the prefix position ends the cutting, just as a full fit
    // does.
    if (PartStart == PartMemo.size()) {
      std::u16string().swap(PartMemo);
      PartStart = 0;
    }
  }
  const double Unused = D.UnusedSpace();
  return Unused == 0 ? Height() : Unused + 2 * GapY;
}

// At run time the macros are expanded. While designing, a memo bound to a field shows its binding;
// for example, data set "Orders" and field "Total" give [Orders."Total"]. The text is updated even
// when there is no canvas, and only the drawing is skipped.
void TrepCustomMemoView::DrawMemoText() {
  if (!IsDesigning()) ExtractMacros(nullptr);
  else if (IsDataField())
    SetText(u"[" + rt::Utf8ToUtf16(DataSet()->UserName()) + u".\"" + rt::Utf8ToUtf16(DataField) + u"\"]");
  if (FCanvas == nullptr) return;
  TrepLayoutScope Scope;
  TrepDrawText& D = Scope.Layout();
  SetupDrawText(D, FScaleX, FScaleY, FOffsetX, FOffsetY);
  // The underline pen follows the frame's colour and width, and is set only for unrotated text.
  if (UnderlinesTextMode != ulmNone && FRotation == 0) {
    FCanvas->Pen.Style = gfx::psSolid;
    FCanvas->Pen.Mode = gfx::pmCopy;
    FCanvas->Pen.Color = Frame().Color();
    FCanvas->Pen.Width = FFrameWidth;
  }
  // VC is handed to the layout only for this draw. It is cleared on both the normal and the
  // exception path, so the shared layout never keeps it for a later caller.
  D.VC = VC;
  try {
    D.DrawText(*FCanvas, HAlign, VAlign, UnderlinesTextMode);
  } catch (...) {
    D.VC = nullptr;
    throw;
  }
  D.VC = nullptr;
}

// Geometry is set first. Fill, frame and corner marks are painted only when there is no VC. The
// text always comes last, on top.
void TrepCustomMemoView::Draw(gfx::TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
  SetDrawArea(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
  if (VC == nullptr) {
    PaintFill();
    PaintFrame();
    DrawCornerMarks();
  }
  DrawMemoText();
}

// Returns the text laid out at unit scale: wrapped lines when WrapWords is set, otherwise the text
// with tags removed. It can also fill aParaText line by line.
std::u16string TrepCustomMemoView::WrapText(bool WrapWords, TrepWideStrings* aParaText) {
  TrepLayoutScope Scope;
  TrepDrawText& D = Scope.Layout();
  gfx::TCanvas* Keep = FCanvas;
  SetDrawArea(MeasuringCanvas(), 1, 1, 0, 0);
  FCanvas = Keep;
  SetupDrawText(D, 1, 1, 0, 0);
  const std::u16string Result = WrapWords ? D.WrappedText() : D.DeleteTags(Text());
  if (aParaText) {
    aParaText->SetText(Result);
    // Each line's object slot carries the laid-out line's paragraph marks (rlfParaStart,
    // rlfParaEnd), when the lines are the laid-out ones.
    if (aParaText->Count() == D.LineCount())
      for (int I = 0; I < D.LineCount(); ++I)
        aParaText->PutObject(I, reinterpret_cast<rt::TObject*>(static_cast<std::intptr_t>(D.LineFlags(I))));
  }
  return Result;
}

// Builds XML attributes for the values that differ from AComponent, or from a default memo when
// AComponent is not a memo. The text ("u") is always written, and Hint whenever it is non-empty.
// The call also shifts the paragraph-break flags, so calling it twice for the same part writes
// different FirstParaBreak values.
std::u16string TrepCustomMemoView::Diff(const TrepComponent* AComponent) const {
  std::u16string R = TrepStretcheable::Diff(AComponent);
  const auto* A = KindCast<TrepCustomMemoView>(AComponent);
  // Made once and kept: the defaults every memo is compared with when there is no source.
  static const TrepCustomMemoView* const Defaults = new TrepCustomMemoView(nullptr);
  if (A == nullptr) A = Defaults;
  auto Flt = [](double V) { return FloatToAttrText(V); };
  auto Int = [](long long V) { return std::to_string(V); };
  auto Bool = [](bool V) { return V ? u"1" : u"0"; };
  if (AutoWidth != A->AutoWidth) AppendXMLAttr<"AutoWidth">(R, Bool(AutoWidth));
  if (FloatsDiffer(CharSpacing, A->CharSpacing)) AppendXMLAttr<"CharSpacing">(R, Flt(CharSpacing));
  if (FloatsDiffer(GapX, A->GapX)) AppendXMLAttr<"GapX">(R, Flt(GapX));
  if (FloatsDiffer(GapY, A->GapY)) AppendXMLAttr<"GapY">(R, Flt(GapY));
  if (HAlign != A->HAlign) AppendXMLAttr<"HAlign">(R, Int(HAlign));
  if (FloatsDiffer(LineSpacing, A->LineSpacing)) AppendXMLAttr<"LineSpacing">(R, Flt(LineSpacing));
  if (UseDefaultCharset != A->UseDefaultCharset) AppendXMLAttr<"UseDefaultCharset">(R, Bool(UseDefaultCharset));
  // The text without its last line end (one line as it stands).
  if (FMemo.Count() <= 1) {
    // Zero or one line is written as Line(0). More lines are written as the full text minus its
    // final two characters, which are expected to be the trailing CR LF.
    AppendXMLAttrEscaped<"u">(R, FMemo.Line(0));
  } else {
    std::u16string Txt = FMemo.GetText();
    Txt.resize(Txt.size() - 2);
    AppendXMLAttrEscaped<"u">(R, Txt);
  }
  if (!Hint.empty()) AppendXMLAttrEscaped<"Hint">(R, std::string_view(Hint));
  if (FloatsDiffer(ParagraphGap, A->ParagraphGap)) AppendXMLAttr<"ParagraphGap">(R, Flt(ParagraphGap));
  if (FRotation != A->FRotation) AppendXMLAttr<"Rotation">(R, Int(FRotation));
  if (RTLReading != A->RTLReading) AppendXMLAttr<"RTLReading">(R, Bool(RTLReading));
  if (UnderlinesTextMode != A->UnderlinesTextMode) AppendXMLAttr<"UnderlinesTextMode">(R, Int(UnderlinesTextMode));
  if (VAlign != A->VAlign) AppendXMLAttr<"VAlign">(R, Int(VAlign));
  if (WordWrap != A->WordWrap) AppendXMLAttr<"WordWrap">(R, Bool(WordWrap));
  // The display format is compared only when there is exactly one. A memo with a plain format and
  // a source that has no format gets all four attributes at once, empty values included.
  if (FFormats.Count() == 1) {
    const TrepFormat& F = *FFormats.Items(0);
    const TrepFormat* AF = A->FFormats.Count() > 0 ? A->FFormats.Items(0) : nullptr;
    // A memo showing a field has a format its source lacks; a plain one is written in one piece.
    static constexpr std::u16string_view PlainFormat =
        u" DisplayFormat.Kind=\"0\" DisplayFormat.DecimalSeparator=\"\" DisplayFormat.ThousandSeparator=\"\""
        u" DisplayFormat.FormatStr=\"\"";
    if (!AF && static_cast<long long>(F.Kind) == 0 && F.DecimalSeparator.empty() && F.ThousandSeparator.empty() &&
        F.FormatStr.empty()) {
      R += PlainFormat;
    } else {
      if (!AF || F.Kind != AF->Kind) AppendXMLAttr<"DisplayFormat.Kind">(R, Int(F.Kind));
      if (!AF || F.DecimalSeparator != AF->DecimalSeparator)
        AppendXMLAttrEscaped<"DisplayFormat.DecimalSeparator">(R, std::string_view(F.DecimalSeparator));
      if (!AF || F.ThousandSeparator != AF->ThousandSeparator)
        AppendXMLAttrEscaped<"DisplayFormat.ThousandSeparator">(R, std::string_view(F.ThousandSeparator));
      if (!AF || F.FormatStr != AF->FormatStr)
        AppendXMLAttrEscaped<"DisplayFormat.FormatStr">(R, std::string_view(F.FormatStr));
    }
  }
  if (FirstParaBreak) AppendXMLAttr<"FirstParaBreak">(R, u"1");
  if (LastParaBreak) AppendXMLAttr<"LastParaBreak">(R, u"1");
  // The next part starts inside the paragraph where this one stopped.
  auto* Self = const_cast<TrepCustomMemoView*>(this);
  // The flags are written before this shift, so each part records its own breaks. The next Diff
  // then starts from this part's end break.
  Self->FirstParaBreak = LastParaBreak;
  Self->LastParaBreak = false;
  return R;
}

// RTL content swaps left and right alignment, and BTT content swaps top and bottom alignment.
// Centred or other alignments stay unchanged. mcmRTLSpecial only ever turns RTLReading on and
// never off.
void TrepCustomMemoView::MirrorContent(TrepMirrorControlModes MirrorModes) {
  TrepStretcheable::MirrorContent(MirrorModes);
  if (MirrorModes.Contains(mcmRTLContent)) {
    if (HAlign == haLeft) HAlign = haRight;
    else if (HAlign == haRight) HAlign = haLeft;
  }
  if (MirrorModes.Contains(mcmBTTContent)) {
    if (VAlign == vaTop) VAlign = vaBottom;
    else if (VAlign == vaBottom) VAlign = vaTop;
  }
  if (MirrorModes.Contains(mcmRTLSpecial)) RTLReading = true;
}
