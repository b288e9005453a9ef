// Memo text: the lines the text layout wraps, shaped into glyphs of the font layer's faces and
// written as PDF text, one BT .. ET block per line.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

#include "platform/gfx/FontFace.h"
#include "platform/gfx/TextJoining.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClassMemo.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repDrawText.h"
#include "report/engine/repUtils.h"
#include "report/engine/repVectorCanvas.h"
#include "report/pdf/repExportPDF.h"

namespace {

std::string F2(double V) { return PDFFixed(V, 2); }

// Gaps, spacings and sizes from templates, held where the layout holds them.
double Sane(double V, double Limit) { return std::isfinite(V) ? std::clamp(V, -Limit, Limit) : 0.0; }

// Whether every glyph of a line drawn from (X, Y) at Size points lies inside Clip, pens
// advanced as the text writer advances them. Readers place glyphs within half a thousandth of
// an em of those pens; a thousandth is allowed. The height of a glyph's box does not depend on
// its pen, so only the lowest and highest box edges of the line are placed (Y + v * Unit * Size
// is monotonic in v, whatever the sign of Size).
template <class BoxOf>
bool InkInside(const TrepPDFRun& Run, const TrepPDFTextStyle& Block, double SpaceAdjust, double Size, double X,
               double Y, const TrepRect& Clip, BoxOf&& InkBox) {
  const double Unit = 1.0 / std::max(1, Run.Face->UnitsPerEm());
  double Pen = 0;
  constexpr int None = std::numeric_limits<int>::max();
  int BottomLo = None, BottomHi = -None, TopLo = None, TopHi = -None;
  for (const TShapedGlyph& G : Run.Glyphs) {
    const TGlyphBox B = InkBox(G.Glyph);
    if (!B.Empty()) {
      const double L = X + (Pen + (G.XOffset + B.XMin) * Unit - 0.001) * Size;
      const double R = X + (Pen + (G.XOffset + B.XMax) * Unit + 0.001) * Size;
      if (L < Clip.Left || R > Clip.Right) return false;
      BottomLo = std::min(BottomLo, B.YMin);
      BottomHi = std::max(BottomHi, B.YMin);
      TopLo = std::min(TopLo, B.YMax);
      TopHi = std::max(TopHi, B.YMax);
    }
    Pen += G.Advance * Unit + ((G.IsSpace ? SpaceAdjust : 0) + (G.Text.empty() ? 0 : Block.CharSpacing)) / 1000;
  }
  if (BottomLo > BottomHi) return true;  // no glyph with ink
  auto At = [&](int V) { return Y + V * Unit * Size; };
  return !(At(BottomLo) < Clip.Bottom || At(BottomHi) < Clip.Bottom || At(TopLo) > Clip.Top || At(TopHi) > Clip.Top);
}

} // namespace

namespace {

// The memo's text style, its lines left to the caller.
void FillTextStyle(TrepCustomMemoView* Memo, TrepPDFTextStyle& Block) {
  const gfx::TFont& Font = Memo->Font();
  Block.FontName = Font.Name();
  Block.FontSize = Font.Size();
  Block.FontStyle = Font.Style();
  Block.FontColor = Font.Color();
  Block.HAlign = static_cast<int>(Memo->HAlign);
  Block.VAlign = static_cast<int>(Memo->VAlign);
  Block.GapX = Memo->GapX;
  Block.GapY = Memo->GapY;
  Block.LineSpacing = Memo->LineSpacing;
  Block.ParagraphGap = Memo->ParagraphGap;
  Block.CharSpacing = Memo->CharSpacing;
  Block.WordWrap = Memo->WordWrap;
  Block.WordBreak = Memo->WordBreak;
  Block.RTLReading = Memo->RTLReading;
  Block.Clipped = Memo->Clipped;
  Block.Wysiwyg = Memo->Wysiwyg;
  Block.Underlines = Memo->Underlines();
}

// Lines the layout reads as they are, as it would read them joined by CR LF: none holds a line end
// of its own, and the last is not empty (a text's last line end starts no line).
bool LinesAsGiven(const TrepWideStrings& Lines) {
  if (Lines.Count() > 0 && Lines.Line(Lines.Count() - 1).empty()) return false;
  for (int I = 0; I < Lines.Count(); ++I)
    for (char16_t C : Lines.Line(I))
      if (C == 0 || C == u'\r' || C == u'\n' || C == 0x2028) return false;
  return true;
}

} // namespace

void TrepPDFExport::FillTextBlock(TrepView* View, TrepPDFTextBlock& Block) {
  auto* Memo = KindCast<TrepCustomMemoView>(View);
  if (!Memo) {
    Block.Lines.clear();
    return;
  }
  // Assigned in place, so that a block filled memo after memo keeps its buffers.
  const TrepWideStrings& Lines = Memo->Lines();
  Block.Lines.resize(static_cast<std::size_t>(Lines.Count()));
  for (int I = 0; I < Lines.Count(); ++I) Block.Lines[static_cast<std::size_t>(I)].assign(Lines.Line(I));
  FillTextStyle(Memo, Block);
}

void TrepPDFExport::ExportTextBlock(TrepView* View, const TrepPDFTextBlock& Block) {
  ExportTextBlock(View, Block, GetViewRect(View));
}

void TrepPDFExport::ExportTextBlock(TrepView* View, const TrepPDFTextBlock& Block, const TrepRect& VR,
                                    const TrepWideStrings* Text) {
  SetViewRectTexts(VR);
  ExportFill(View);
  const TrepRect Clip = GetClipRect(View, true);
  bool Clipped = false;
  auto OpenClip = [&] {
    if (Clipped) return;
    Clipped = true;
    CL("q");
    CL(PDFRectText(Clip) + " re");
    CL("W");
    CL("n");
  };
  {
    // The thread's own layout instance: the writer's buffers are its own and the font lists,
    // faces and shaping below guard themselves, so no other export or drawing waits for this one.
    TrepLayoutScope Scope;
    TrepDrawText& DT = Scope.Layout();

    const int Size = std::clamp(Block.FontSize, 1, 1000);
    gfx::TFont Font;
    Font.SetName(Block.FontName);
    Font.SetSize(Size);
    Font.SetStyle(Block.FontStyle);
    Font.SetColor(Block.FontColor);
    const double GapX = Sane(Block.GapX, MaxTextGap), GapY = Sane(Block.GapY, MaxTextGap);
    const double LS = Sane(Block.LineSpacing, MaxTextGap), PG = Sane(Block.ParagraphGap, MaxTextGap);
    const double CS = Sane(Block.CharSpacing, MaxTextGap);
    DT.SetFont(Font);
    DT.SetOptions(Block.WordWrap, false, Block.RTLReading, Block.WordBreak, Block.Clipped, Block.Wysiwyg, 0);
    DT.SetGaps(PG, CS, LS);

    // The text rectangle in whole pixels, inside the frame lines and the gaps.
    const TrepFrame& Fr = View->Frame();
    const double Wm = View->Width() - View->ShadowSize(), Hm = View->Height() - View->ShadowSize();
    const double W = std::isfinite(Fr.Width()) ? Fr.Width() : 0;
    auto Rnd = [](double V) { return static_cast<int>(std::nearbyint(std::clamp(V, -1e9, 1e9))); };
    const double Left = View->AbsLeft(), Top = View->AbsTop();
    int l = Rnd(Left), t = Rnd(Top);
    int r = l + static_cast<int>(std::ceil(std::clamp(View->Width(), 0.0, 1e9)));
    int b = t + static_cast<int>(std::ceil(std::clamp(View->Height(), 0.0, 1e9)));
    if (Fr.Typ.Contains(ftLeft)) l += Rnd((W - 1) / 2);
    if (Fr.Typ.Contains(ftRight)) r -= Rnd(W / 2);
    if (Fr.Typ.Contains(ftTop)) t += Rnd((W - 1) / 2);
    if (Fr.Typ.Contains(ftBottom)) b -= Rnd(W / 2);
    const int gx = Rnd(GapX), gy = Rnd(GapY);
    const gfx::TRect R{l + gx, t + gy, r - gx + 1, b - gy + 1};
    DT.SetDimensions(1, 1, 1, R, R);
    // One line is the text as it is; more are joined as the layout takes them.
    const std::size_t Given = Text ? static_cast<std::size_t>(Text->Count()) : Block.Lines.size();
    if (Text) {
      DT.SetText(*Text, false);
    } else if (Block.Lines.size() == 1) {
      DT.SetText(Block.Lines.front(), false);
    } else {
      FBlockText.clear();
      for (std::size_t I = 0; I < Block.Lines.size(); ++I) {
        if (I) FBlockText += u"\r\n";
        FBlockText += Block.Lines[I];
      }
      DT.SetText(FBlockText, false);
    }
    const double LH = DT.LineHeight();

    if (Block.Underlines && LH > 0) {
      OpenClip();
      const int Count = static_cast<int>(std::min(10000.0, std::trunc(View->Height() / LH)));
      for (int K = 1; K <= Count; ++K) {
        const std::string Y = F2(PixelsToPDFY(Top + GapY + 1 + K * LH - LS));
        C(CachedColorText(Fr.Color()) + " RG\r\n" + F2(Fr.Width() * 0.75) + " w\r\n" + stLeft() + " " + Y + " m\r\n" +
          stRight() + " " + Y + " l\r\nS\r\n");
      }
    }

    const int N = DT.LineCount();
    const bool SameCount = N == static_cast<int>(Given);
    const TFaceChoice& Choice = FaceChoiceFor(Block.FontName, Block.FontStyle);
    const gfx::TFontFace* Face = Choice.Face;
    const double S = PDFFontSize(Font);
    const gfx::TColor Color = Block.FontColor == gfx::clNone ? gfx::clBlack : Block.FontColor;
    // Lines are placed first, so that text that lies inside the clip can go without it. The
    // placed lines and their runs are buffers kept from memo to memo.
    std::size_t Used = 0;
    TrepPDFTextStyle Line = Block;
    Line.FontColor = Color;
    Line.CharSpacing = S > 0 ? CS * 0.75 * 1000 / S : 0;
    // The text is always drawn inside the clip: a line whose ink cannot reach it is neither
    // shaped nor written, as the viewer's drawing skips it. A memo of a million characters in a
    // box is thousands of lines of which the box shows a few dozen, and the page's export holds
    // and writes those. A line's ink lies within its cell widened by two ems (and a pixel), as
    // the drawing reckons it.
    const double Reach = 0.75 * (std::abs(LH) + 2 * S / 0.75 + 2);
    const double Y0 = Top + GapY - 0.1 * Size, H2 = Hm - 2 * GapY;
    auto BaselineY = [&](int I) {
      switch (Block.VAlign) {
      case 1: return Y0 + H2 - LS - (N - I - 1) * LH;
      case 2: return Y0 + (H2 - N * LH) / 2 + (I + 1) * LH - LS;
      default: return Y0 + (I + 1) * LH - LS;
      }
    };
    for (int I = 0; I < N && Face; ++I) {
      const std::u16string& L = DT.Lines(I);
      const int Flags = DT.LineFlags(I);
      const double Pg = SameCount ? (I == 0 ? PG : 0) : ((Flags & rlfParaStart) ? PG : 0);
      if (L.empty()) continue;
      const double PY = PixelsToPDFY(BaselineY(I));
      if (PY < Clip.Bottom - Reach || PY > Clip.Top + Reach) continue;
      if (Used == FPlaced.size()) FPlaced.emplace_back();
      TPlacedLine& P = FPlaced[Used++];
      std::vector<TrepPDFRun>& Runs = P.Runs;
      ShapeText(Face, L, Block.RTLReading, Choice.Ligatures, Runs);
      // Width in thousandths of the font size, and the blanks that justification widens.
      double Th = 0;
      int Spaces = 0, Glyphs = 0;
      for (const TrepPDFRun& Run : Runs) {
        long long Width = 0;
        for (const TShapedGlyph& G : Run.Glyphs) {
          Width += G.Advance;
          Spaces += G.IsSpace;
          Glyphs += !G.Text.empty();
        }
        Th += Width * 1000.0 / Run.Face->UnitsPerEm();
      }
      const double CSTh = S > 0 ? CS * 0.75 * 1000 / S : 0;
      Th += CSTh * Glyphs;
      const double A = Wm - 2 * GapX - Pg;
      const bool EndsParagraph = SameCount ? true : (Flags & rlfParaEnd) != 0;
      const bool Justified = Block.HAlign == 3 && !EndsParagraph && Spaces >= 1;
      double Lpx = S * Th / 0.75 / 1000, Adjust = 0;
      if (Justified && S > 0) {
        Adjust = (A * 0.75 * 1000 / S - Th) / Spaces;
        Lpx = A;
      }
      const double X0 = Left + GapX + Pg;
      double X = X0;
      switch (Block.HAlign) {
      case 1: X = X0 + A - Lpx; break;
      case 2: X = X0 + (A - Lpx) / 2; break;
      case 3: X = Block.RTLReading ? X0 + A - Lpx : X0; break;
      default: break;
      }
      const double PX = PixelsToPDFX(X);
      P.X = PX;
      P.Y = PY;
      P.EndX = Lpx * 0.75 + PX;
      P.Adjust = Adjust;
    }
    const std::span<const TPlacedLine> Placed(FPlaced.data(), Used);
    // Shared text: one face, nothing simulated or stroked, every glyph inside the clip by the
    // face's own glyph box.
    bool Shared = !Block.Underlines && !gfx::HasStyle(Block.FontStyle, gfx::fsUnderline) &&
                  !gfx::HasStyle(Block.FontStyle, gfx::fsStrikeOut);
    for (std::size_t K = 0; K < Placed.size() && Shared; ++K) {
      const TPlacedLine& P = Placed[K];
      if (P.Runs.size() != 1 || P.Runs.front().Glyphs.empty()) {
        Shared = false;
        break;
      }
      const gfx::TFontFace* F = P.Runs.front().Face;
      std::string Simulated;
      if (ItalicSimulationText(Font, F, Simulated) || BoldSimulationText(Font, F, Simulated)) {
        Shared = false;
        break;
      }
      const std::vector<TInkBox>& Boxes = InkBoxesOf(F);
      Shared = InkInside(P.Runs.front(), Line, P.Adjust, S, P.X, P.Y, Clip, [&](unsigned G) {
        return G < Boxes.size() && Boxes[G].Known ? Boxes[G].Box : FindInkBox(F, G);
      });
    }
    if (!Shared) OpenClip();
    for (const TPlacedLine& P : Placed) {
      const double PX = P.X, PY = P.Y, EndX = P.EndX;
      if (Shared) {
        WriteSharedTextLine(P.Runs.front(), Line, S, PX, PY, P.Adjust);
        continue;
      }
      WriteTextLine(P.Runs, Line, S, PX, PY, P.Adjust);
      if (gfx::HasStyle(Block.FontStyle, gfx::fsUnderline)) {
        CL("[] 0 d");
        CL(CachedColorText(Color) + " RG");
        CL(F2(S * 0.08) + " w");
        CL(F2(PX) + " " + F2(PY - S * 0.12) + " m");
        CL(F2(EndX) + " " + F2(PY - S * 0.12) + " l");
        CL("S");
      }
      if (gfx::HasStyle(Block.FontStyle, gfx::fsStrikeOut)) {
        C(CachedColorText(Color) + " RG\r\n" + F2(S * 0.08) + " w\r\n" + F2(PX) + " " + F2(PY + S * 0.28) + " m\r\n" +
          F2(EndX) + " " + F2(PY + S * 0.28) + " l\r\nS\r\n");
      }
    }
    // An empty memo keeps its clip, as it always had one.
    if (Placed.empty()) OpenClip();
  }
  if (Clipped) CL("Q");
  ExportFrame(View->Frame(), VR);
}

std::vector<TrepPDFExport::TInkBox>& TrepPDFExport::InkBoxesOf(const gfx::TFontFace* Face) {
  if (Face != FInkFace || FInkFaceBoxes == nullptr) {
    FInkFaceBoxes = &FInkBoxes[Face];
    FInkFace = Face;
  }
  std::vector<TInkBox>& Boxes = *FInkFaceBoxes;
  // Made once per face and document, never resized after (callers keep references).
  if (Boxes.empty()) Boxes.resize(static_cast<std::size_t>(std::clamp(Face->Metrics().NumGlyphs, 1, 65536)));
  return Boxes;
}

TGlyphBox TrepPDFExport::FindInkBox(const gfx::TFontFace* Face, unsigned Glyph) {
  std::vector<TInkBox>& Boxes = InkBoxesOf(Face);
  if (Glyph >= Boxes.size()) return GlyphInkBox(Face, Glyph);
  TInkBox& B = Boxes[Glyph];
  if (!B.Known) {
    B.Box = GlyphInkBox(Face, Glyph);
    B.Known = true;
  }
  return B.Box;
}

const TrepPDFExport::TFaceChoice& TrepPDFExport::FaceChoiceFor(const std::string& Family, gfx::TFontStyles Style) {
  const unsigned Key = Style & gfx::FontStyles({gfx::fsBold, gfx::fsItalic});
  if (FLastChoice && Key == FLastChoiceKey && Family == FLastChoiceFamily) return *FLastChoice;
  auto It = FFaces.find({Family, Key});
  if (It == FFaces.end()) It = FFaces.emplace(std::make_pair(Family, Key), MakeFaceChoice(Family, Key)).first;
  // Map entries stay where they are until the document ends.
  FLastChoice = &It->second;
  FLastChoiceFamily = Family;
  FLastChoiceKey = Key;
  return It->second;
}

TrepPDFExport::TFaceChoice TrepPDFExport::MakeFaceChoice(const std::string& Family, unsigned Key) {
  // A style the writer simulates for this family is drawn from its regular face.
  gfx::TFont Asked;
  Asked.SetName(Family);
  Asked.SetStyle(Key);
  const gfx::TFontStyles Own = SimulatedFontStyle(Asked);
  TFaceChoice Choice;
  Choice.Face = gfx::FindFace(Family, gfx::HasStyle(Own, gfx::fsBold), gfx::HasStyle(Own, gfx::fsItalic));
  Choice.Ligatures = !IsLigaturelessFont(Family) && !(Choice.Face && IsLigaturelessFont(Choice.Face->Family()));
  return Choice;
}

void TrepPDFExport::NoteMissingCharacters(std::u16string_view Text) {
  for (std::size_t I = 0; I < Text.size(); ++I) {
    char32_t C = Text[I];
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000)
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[++I] - 0xDC00);
    // Control characters are no text a face could be asked for.
    if (C < 0x20 || (C >= 0x7F && C < 0xA0)) continue;
    if (std::find(FMissingCharacters.begin(), FMissingCharacters.end(), C) != FMissingCharacters.end()) continue;
    if (FMissingCharacters.size() < MaxReportedMissingCharacters) FMissingCharacters.push_back(C);
    ++FMissingCount;
  }
}

void TrepPDFExport::ReportMissingCharacters() {
  if (FMissingCharacters.empty()) return;
  std::string Text = "No installed font has these characters; the PDF shows them as empty boxes:";
  for (char32_t C : FMissingCharacters) {
    char Code[16];
    std::snprintf(Code, sizeof Code, " U+%04X", static_cast<unsigned>(C));
    Text += Code;
    Text += " \"" + rt::Utf16ToUtf8(C < 0x10000 ? std::u16string(1, static_cast<char16_t>(C))
                                                : std::u16string{static_cast<char16_t>(0xD800 + ((C - 0x10000) >> 10)),
                                                                 static_cast<char16_t>(0xDC00 + ((C - 0x10000) & 0x3FF))}) +
            "\"";
  }
  if (FMissingCount > FMissingCharacters.size())
    Text += " and " + std::to_string(FMissingCount - FMissingCharacters.size()) + " more";
  FMissingCharacters.clear();
  FMissingCount = 0;
  if (Report) Report->Errors().Add(Text);
}

TRemapedString TrepPDFExport::RemapText(const gfx::TFont& Font, std::u16string_view Text, bool RTL, bool IsIndexes) {
  const TFaceChoice& Choice = FaceChoiceFor(Font.Name(), Font.Style());
  if (!Choice.Face) throw rt::Exception("No font for \"" + Font.Name() + "\"");
  TrepPDFFont* Own = FPOH.GetGlobalFont(Choice.Face);
  FPOH.AddPageFont(Own);
  if (IsIndexes || Text.empty()) return Own->SoftRemapString(Text, RTL, IsIndexes);
  TRemapedString RS;
  RS.IsValidCharWidth = true;
  std::size_t Characters = 0;
  for (char16_t C : Text) Characters += !(C >= 0xDC00 && C < 0xE000);
  for (const TrepPDFRun& Run : ShapeText(Choice.Face, Text, RTL, Choice.Ligatures)) {
    TrepPDFFont* PF = Run.Face == Choice.Face ? Own : FPOH.GetGlobalFont(Run.Face);
    if (PF != Own) FPOH.AddPageFont(PF);
    if (RS.Runs.empty() || RS.Runs.back().FontName != PF->Name) {
      std::string Bold;
      BoldSimulationText(Font, Run.Face, Bold);
      RS.Runs.push_back({PF->Name, Bold, RS.Data.size(), 0});
    }
    const unsigned Space = Run.Face->GlyphIndex(U' ');
    const std::size_t RunStart = RS.Data.size();
    // Where the glyphs of the cluster being written take its text from.
    std::size_t ClusterFirst = 0;
    std::u16string_view ClusterText;
    WalkClusters(
        *PF, Run, FDrawnText,
        // A joiner that starts or ends the text gives the letters beside it the forms they have
        // in the whole word (a memo's runs of formatting carry one where a word goes on): it
        // draws nothing and is no part of the text.
        [&](std::u16string_view Cluster) {
          return Cluster.size() == 1 && Cluster[0] == gfx::ZeroWidthJoiner &&
                 (Cluster.data() == Text.data() || Cluster.data() == Text.data() + Text.size() - 1);
        },
        [&](std::size_t First, std::size_t End, std::u16string_view Cluster, bool Reads) {
          ClusterFirst = First;
          ClusterText = Cluster;
          if (Reads) return;
          // Clusters next to each other share one span.
          if (!RS.Spans.empty() && RS.Spans.back().First >= RunStart &&
              RS.Spans.back().First + RS.Spans.back().Count == RS.Data.size()) {
            RS.Spans.back().Count += End - First;
            RS.Spans.back().Text += FDrawnText;
          } else {
            RS.Spans.push_back({RS.Data.size(), End - First, FDrawnText});
          }
        },
        [&](const TShapedGlyph& G, const TrepExportFont::TGlyphCode& Code, bool) {
          TRemapedString::TGlyphPlace Place;
          Place.XOffset = PF->ToThousandths(G.XOffset);
          Place.Width = Code.Width;
          // The cluster's text and its code units, for writers that place clusters themselves.
          if (&G == Run.Glyphs.data() + ClusterFirst && !ClusterText.empty()) {
            Place.At = static_cast<std::uint32_t>(ClusterText.data() - Text.data());
            Place.Units = static_cast<std::uint32_t>(ClusterText.size());
          }
          RS.Places.push_back(Place);
          if (G.Glyph == 0 && !G.Text.empty()) NoteMissingCharacters(G.Text);
          RS.Data.push_back(static_cast<char16_t>(G.Glyph));
          const int W = static_cast<int>(std::lround(PF->ToThousandths(G.Advance)));
          RS.CharWidth.push_back(W);
          RS.Width += W;
          if (G.Glyph == Space) ++RS.SpacesCount;
          ++RS.Runs.back().Count;
        });
  }
  RS.IsHasLigatures = RS.Data.size() < Characters;
  // Text of the font's own face alone needs no font changes.
  if (RS.Runs.size() == 1 && RS.Runs.front().FontName == Own->Name) RS.Runs.clear();
  return RS;
}

void TrepPDFExport::ExportMemo(TrepCustomMemoView* Memo) { ExportMemo(Memo, GetViewRect(Memo)); }

void TrepPDFExport::ExportMemo(TrepCustomMemoView* Memo, const TrepRect& VR) {
  // A memo with a negative gap draws outside its text rectangle: its text goes where the memo's
  // own drawing puts it.
  if (std::min(Memo->GapX, Memo->GapY) < 0) {
    ExportFill(Memo);
    ExportVectorText(Memo);
    ExportFrame(Memo->Frame(), VR);
    return;
  }
  // The memo's text is laid out where it is: a long memo is not copied for its few lines a box
  // shows (text the layout would read otherwise goes through a copy of its lines).
  const TrepWideStrings& Lines = Memo->Lines();
  if (!LinesAsGiven(Lines)) {
    FillTextBlock(Memo, FMemoBlock);
    ExportTextBlock(Memo, FMemoBlock, VR);
    return;
  }
  FMemoBlock.Lines.clear();
  FillTextStyle(Memo, FMemoBlock);
  ExportTextBlock(Memo, FMemoBlock, VR, &Lines);
}

void TrepPDFExport::ClipToMemo(TrepView* View) {
  CL(PDFRectText(GetClipRect(View, true)) + " re");
  CL("W");
  CL("n");
}

void TrepPDFExport::ExportVectorText(TrepCustomMemoView* Memo) {
  const std::unique_ptr<TVectorCanvas> VC = Memo->GetVectorCanvas();
  CL("q");
  for (const auto& Rec : *VC) WriteVectorTextRecord(Memo, *Rec);
  CL("Q");
}

void TrepPDFExport::WriteVectorTextRecord(TrepCustomMemoView* Memo, const TVector_ExtTextOut& Rec) {
  if (Rec.Str().empty()) return;
  CL("%--Vector Begin");
  CL("q");
  if (Rec.Options() & 4) ClipToMemo(Memo);
  // The record's font: the memo's, in the style its drawing used.
  gfx::TFont Font;
  Font.Assign(Memo->Font());
  const TVectorFont& RF = Rec.Font();
  if (!RF.Name.empty()) Font.SetName(RF.Name);
  if (RF.Size > 0) Font.SetSize(std::clamp(static_cast<int>(std::lround(RF.Size)), 1, 1000));
  gfx::TFontStyles Style = 0;
  if (RF.Bold) Style |= gfx::FontStyles({gfx::fsBold});
  if (RF.Italic) Style |= gfx::FontStyles({gfx::fsItalic});
  if (RF.Underline) Style |= gfx::FontStyles({gfx::fsUnderline});
  if (RF.StrikeOut) Style |= gfx::FontStyles({gfx::fsStrikeOut});
  Font.SetStyle(Style);
  const double S = Font.Size(), FSize = PDFFontSize(Font);
  // Only unturned memos come this way (turned ones take the metafile road): the baseline lies
  // 1.2 em below the record's top.
  const TRemapedString RS = RemapText(Font, Rec.Str(), (Rec.Options() & 128) != 0, false);
  // The drawing lays lines out in a text rectangle whose right edge lies one pixel past the room
  // the gaps leave; a line it aligned to that edge ends where the room ends, as on the plain road.
  double Shift = 0, Cut = 0;
  if (Memo->HAlign == haRight || Memo->HAlign == haBlock) {
    const double Length = Rec.TextLength() > 0 ? Rec.TextLength() : RS.Width * FSize / 1000.0 / 0.75;
    const double Past = Rec.X() + Length - (Rec.Rect().Right - 1);
    if (Past > 0 && Memo->HAlign == haRight) Shift = -std::min(Past, 1.0);
    // A justified line is spread over the room instead.
    else if (Past > 0 && Rec.TextLength() > 0) Cut = std::min(Past, 1.0);
  }
  // Its bottom lies one pixel below the room as well: lines it aligned to the bottom come up by
  // that pixel, and centred ones by half of it.
  const double Lift = Memo->VAlign == vaBottom ? 1 : Memo->VAlign == vaCenter ? 0.5 : 0;
  const TrepPoint P = MakeRepPoint(PixelsToPDFX(Memo->AbsLeft() + Rec.X() + Shift),
                                   PixelsToPDFY(Memo->AbsTop() + Rec.Y() - Lift + 1.2 * S));
  const gfx::TColor Color = Font.Color() == gfx::clNone ? gfx::clBlack : Font.Color();
  const std::string Size = " " + FloatToFixedText(FSize, 3, '.') + " Tf";
  CL("BT");
  CL((RS.Runs.empty() ? FPOH.GetGlobalFont(FaceFor(Font.Name(), Font.Style()))->Name : RS.Runs.front().FontName) + Size);
  CL(CachedColorText(Color) + " rg");
  CL(PointToPDFText(P) + " Td");
  std::string Italic, Bold;
  if (ItalicSimulationText(Font, FaceFor(Font.Name(), Font.Style()), Italic)) CL(Italic + " " + PointToPDFText(P) + " Tm");
  const double TextLength = (Rec.TextLength() - Cut) * 0.75;
  // Word spacing that makes the line as long as the drawing made it; none without advances.
  const bool Spaced = RS.Data.size() >= 2 && RS.SpacesCount > 0 && TextLength > 0;
  const double Adjust = Spaced ? TrepPDFFont::SpaceAdjustment(RS, TextLength, FSize) : 0;
  auto Glyphs = [&](const TRemapedString& Part) {
    CL(WithActualText(
        Spaced ? "[<" + SpacedGlyphsText(Part.Data, Adjust) + ">] TJ" : "<" + UnicodeToHexText(Part.Data) + "> Tj",
        Part.Spans));
  };
  bool Stroking = false;
  if (RS.Runs.empty()) {
    if (BoldSimulationText(Font, FaceFor(Font.Name(), Font.Style()), Bold)) {
      CL(Bold);
      Stroking = true;
    }
    Glyphs(RS);
  } else {
    for (std::size_t I = 0; I < RS.Runs.size(); ++I) {
      const TRemapedString::TFontRun& Run = RS.Runs[I];
      if (I > 0) CL(Run.FontName + Size);
      if (!Run.BoldSimulation.empty()) CL(Run.BoldSimulation);
      else if (Stroking) CL("0 Tr");
      Stroking = !Run.BoldSimulation.empty();
      Glyphs(RS.Slice(Run));
    }
  }
  CL("ET");
  if (Stroking) CL("0 Tr");
  if (gfx::HasStyle(Font.Style(), gfx::fsUnderline) || gfx::HasStyle(Font.Style(), gfx::fsStrikeOut)) {
    CL("[] 0 d");
    CL(CachedColorText(Color) + " RG");
    const double Length = TextLength > 0 ? TextLength : RS.Width * FSize / 1000.0;
    auto Stroke = [&](double Position, double Width) {
      CL(F2(Width * FSize) + " w");
      const double YY = Position * FSize + P.Y;
      CL(F2(P.X) + " " + F2(YY) + " m");
      CL(F2(P.X + Length) + " " + F2(YY) + " l");
      CL("S");
    };
    if (gfx::HasStyle(Font.Style(), gfx::fsUnderline)) Stroke(-0.175, 0.12);
    if (gfx::HasStyle(Font.Style(), gfx::fsStrikeOut)) Stroke(0.24, 0.06);
  }
  CL("Q");
  CL("%--Vector End");
}

void TrepPDFExport::WriteTextLine(const std::vector<TrepPDFRun>& Runs, const TrepPDFTextStyle& Block, double Size,
                                  double X, double Y, double SpaceAdjust) {
  gfx::TFont Font;
  Font.SetName(Block.FontName);
  Font.SetSize(std::clamp(Block.FontSize, 1, 1000));
  Font.SetStyle(Block.FontStyle);
  Font.SetColor(Block.FontColor);
  CL("BT");
  CL(PDFColorText(Block.FontColor) + " rg");
  std::string Italic;
  const bool AnyItalic = !Runs.empty() && ItalicSimulationText(Font, Runs.front().Face, Italic);
  if (AnyItalic) CL(Italic + " " + FloatToPDFText(X, 3) + " " + FloatToPDFText(Y, 3) + " Tm");
  else CL(F2(X) + " " + F2(Y) + " Td");
  bool Stroking = false;
  // Positions in thousandths of the font size from the line's start: where the reader's pen
  // stands (Cur) and where shaping put it (Pen).
  double Cur = 0, Pen = 0;
  std::string TJ;
  for (std::size_t RI = 0; RI < Runs.size(); ++RI) {
    const TrepPDFRun& Run = Runs[RI];
    TrepPDFFont* PF = FPOH.GetGlobalFont(Run.Face);
    FPOH.AddPageFont(PF);
    CL(PF->Name + " " + FloatToPDFText(Size, 3) + " Tf");
    std::string Bold;
    if (BoldSimulationText(Font, Run.Face, Bold)) {
      CL(Bold);
      Stroking = true;
    } else if (Stroking) {
      CL("0 Tr");
      Stroking = false;
    }
    TJ = "[";
    GlyphsTJ(TJ, Run, PF, Block, SpaceAdjust, Cur, Pen, RI + 1 == Runs.size());
    TJ += "] TJ";
    CL(TJ);
  }
  CL("ET");
  if (Stroking) CL("0 Tr");
}

namespace {

long RoundLong(double V) { return static_cast<long>(RoundHalfAway(V)); }

} // namespace

void TrepPDFExport::GlyphsTJ(std::string& TJ, const TrepPDFRun& Run, TrepPDFFont* PF, const TrepPDFTextStyle& Block,
                             double SpaceAdjust, double& Cur, double& Pen, bool Last) {
  // Collected in a buffer of its own and appended a piece at a time; Room holds what one glyph
  // may write (a shift, its brackets and four hex digits). A shift inside the run closes the
  // glyph string and opens the next, so the string is open at every glyph.
  constexpr std::size_t Room = 32;
  char Buf[512];
  char* const Full = Buf + sizeof Buf - Room;
  char* O = Buf;
  *O++ = '<';
  double C = Cur, P = Pen;
  const double Spacing = Block.CharSpacing;
  // ToThousandths with the em read once for the run: stores into the buffer would have it read
  // again for every glyph.
  const double Em = PF->UnitsPerEm();
  auto Thousandths = [Em](int FontUnits) { return FontUnits * 1000.0 / Em; };
  WalkClusters(
      *PF, Run, FDrawnText, [](std::u16string_view) { return false; },
      [&](std::size_t, std::size_t, std::u16string_view, bool Reads) __attribute__((always_inline)) {
        if (Reads) return;
        TJ.append(Buf, static_cast<std::size_t>(O - Buf));
        O = Buf;
        TJ.append(">] TJ\r\n").append(ActualTextOpen(FDrawnText)).append("\r\n[<");
      },
      [&](const TShapedGlyph& G, const TrepExportFont::TGlyphCode& Code, bool Closes) __attribute__((always_inline)) {
        if (O > Full) {
          TJ.append(Buf, static_cast<std::size_t>(O - Buf));
          O = Buf;
        }
        if (G.Glyph == 0 && !G.Text.empty()) NoteMissingCharacters(G.Text);
        // Nearly every glyph stands within half a thousandth of its pen: no shift, no rounding.
        const double Off = C - (P + Thousandths(G.XOffset));
        const long Adj = std::fabs(Off) < 0.5 ? 0 : RoundLong(Off);
        if (Adj != 0) {
          *O++ = '>';
          O = std::to_chars(O, O + 24, Adj).ptr;
          *O++ = '<';
          C -= static_cast<double>(Adj);
        }
        std::memcpy(O, Code.Hex, 4);
        O += 4;
        C += Code.Width;
        P += Thousandths(G.Advance) + (G.IsSpace ? SpaceAdjust : 0) + (G.Text.empty() ? 0 : Spacing);
        if (Closes) {
          TJ.append(Buf, static_cast<std::size_t>(O - Buf));
          O = Buf;
          TJ.append(">] TJ\r\n").append(ActualTextClose).append("\r\n[<");
        }
      });
  *O++ = '>';
  // The next run starts where shaping ends this one.
  if (!Last) {
    const long Adj = RoundLong(C - P);
    if (Adj != 0) {
      O = std::to_chars(O, O + 24, Adj).ptr;
      C -= static_cast<double>(Adj);
    }
  }
  TJ.append(Buf, static_cast<std::size_t>(O - Buf));
  Cur = C;
  Pen = P;
}

namespace {

// Hundredths as a number, without the decimals that are zero (97.5, 0, -21), written at Out;
// returns the end.
char* PutHundredths(char* Out, long long V) {
  if (V < 0) *Out++ = '-';
  const unsigned long long A = V < 0 ? 0ULL - static_cast<unsigned long long>(V) : static_cast<unsigned long long>(V);
  Out = std::to_chars(Out, Out + 24, A / 100).ptr;
  if (A % 100 != 0) {
    *Out++ = '.';
    *Out++ = static_cast<char>('0' + A % 100 / 10);
    if (A % 10 != 0) *Out++ = static_cast<char>('0' + A % 10);
  }
  return Out;
}

long long ToHundredths(double V) { return RoundLong(std::clamp(V, -1e12, 1e12) * 100); }

} // namespace

void TrepPDFExport::WriteSharedTextLine(const TrepPDFRun& Run, const TrepPDFTextStyle& Block, double Size, double X,
                                        double Y, double SpaceAdjust) {
  TrepPDFFont* PF = FPOH.GetGlobalFont(Run.Face);
  FPOH.AddPageFont(PF);
  if (!FTextRun) {
    FTextFont.clear();
    FTextColor.clear();
  }
  FTextRun = true;
  if (!FTextOpen) {
    FContent.append("BT\r\n");
    FTextOpen = true;
    FTextX = FTextY = 0;
  }
  // The operator texts are made only when the font, size or colour changes; equal texts of
  // other values still write nothing.
  if (FTextFont.empty() || PF != FTextFontOf || Size != FTextSizeOf) {
    std::string Tf = PF->Name + " " + FloatToPDFText(Size, 3) + " Tf";
    if (Tf != FTextFont) {
      FContent.append(Tf).append("\r\n");
      FTextFont = std::move(Tf);
    }
    FTextFontOf = PF;
    FTextSizeOf = Size;
  }
  if (FTextColor.empty() || Block.FontColor != FTextColorOf) {
    std::string Rg = PDFColorText(Block.FontColor) + " rg";
    if (Rg != FTextColor) {
      FContent.append(Rg).append("\r\n");
      FTextColor = std::move(Rg);
    }
    FTextColorOf = Block.FontColor;
  }
  // Td moves from the start of the text object's line: the offsets are exact in hundredths,
  // so every line starts where an absolute position would put it.
  const long long HX = ToHundredths(X), HY = ToHundredths(Y);
  char Td[64];
  char* E = PutHundredths(Td, HX - FTextX);
  *E++ = ' ';
  E = PutHundredths(E, HY - FTextY);
  static constexpr char Op[] = " Td\r\n[";
  E = std::copy(Op, Op + sizeof Op - 1, E);
  FContent.append(Td, static_cast<std::size_t>(E - Td));
  FTextX = HX;
  FTextY = HY;
  double Cur = 0, Pen = 0;
  GlyphsTJ(FContent, Run, PF, Block, SpaceAdjust, Cur, Pen, true);
  FContent.append("] TJ\r\n");
}

void TrepPDFExport::EndTextRun() {
  if (FTextOpen) FContent.append("ET\r\n");
  FTextOpen = false;
  FTextRun = false;
}
