#include "report/pdf/repExportHelpers.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/FontFace.h"
#include "platform/rt/Unicode.h"
#include "report/pdf/repExportPDFHelpers.h"

bool HasHTMLTag(std::u16string_view Text) {
  const std::size_t Open = Text.find(u'<');
  if (Open == std::u16string_view::npos) return false;
  const std::size_t Close = Text.find(u'>', Open + 1);
  if (Close == std::u16string_view::npos) return false;
  const std::u16string Tag = rt::WideUpperCase(Text.substr(Open + 1, Close - Open - 1));
  for (const char16_t* Known : {u"B", u"I", u"U", u"SUB", u"SUP", u"STRIKE", u"NOWRAP"})
    if (Tag == Known) return true;
  return Tag.rfind(u"FONT COLOR", 0) == 0;
}

std::uint32_t SumLongWords(const std::uint32_t* Values, std::size_t Count) {
  std::uint32_t Sum = 0;
  for (std::size_t I = 0; I < Count; ++I) Sum += Values[I];
  return Sum;
}

TRemapedString TRemapedString::Slice(const TFontRun& Run) const {
  TRemapedString S;
  const std::size_t First = std::min(Run.First, Data.size());
  const std::size_t Count = std::min(Run.Count, Data.size() - First);
  S.Data = Data.substr(First, Count);
  S.IsValidCharWidth = IsValidCharWidth;
  S.IsHasLigatures = IsHasLigatures;
  S.IsAverageDx = IsAverageDx;
  for (std::size_t I = First; I < First + Count; ++I) {
    const int W = I < CharWidth.size() ? CharWidth[I] : 0;
    S.CharWidth.push_back(W);
    if (W != -1) S.Width += W;
    if (I < IsSpace.size()) S.IsSpace.push_back(IsSpace[I]);
  }
  for (char16_t G : S.Data) S.SpacesCount += G == 3;
  return S;
}

// ---- TrepExportFont

TrepExportFont::TrepExportFont(const gfx::TFontFace* Face)
    : FFace(Face), FIsLigatureless(Face && IsLigaturelessFont(Face->Family())),
      FUnitsPerEm(Face ? Face->UnitsPerEm() : 1000) {
  // Glyph 0 is always in a subset: readers draw it for codes the font lacks.
  UseGlyph(0, {});
}

void TrepExportFont::RecordGlyph(std::uint16_t Glyph, std::u16string_view Text) {
  // The missing glyph replaces any character the face lacks: it stands for no text.
  if (Glyph == 0) Text = {};
  if (Glyph >= FIndex.size()) FIndex.resize(std::size_t{Glyph} + 1, -1);
  std::int32_t& At = FIndex[Glyph];
  if (At < 0) {
    // The glyph is used once both lists hold it: a refused allocation leaves them as they were,
    // in step (the document's fonts are written from them, whatever the export refused).
    FUnicode.emplace_back(Text);
    try {
      FUsed.push_back(Glyph);
    } catch (...) {
      FUnicode.pop_back();
      throw;
    }
    At = static_cast<std::int32_t>(FUsed.size() - 1);
  } else if (FUnicode[static_cast<std::size_t>(At)].empty() && !Text.empty()) {
    FUnicode[static_cast<std::size_t>(At)].assign(Text);
  }
}

const TrepExportFont::TGlyphCode& TrepExportFont::RecordGlyphCode(std::uint16_t Glyph, std::u16string_view Text) {
  UseGlyph(Glyph, Text);
  static constexpr char Digits[] = "0123456789ABCDEF";
  TGlyphCode Code;
  Code.Width = GlyphWidth(Glyph);
  for (int I = 0; I < 4; ++I) Code.Hex[I] = Digits[(Glyph >> (12 - 4 * I)) & 15];
  const std::int32_t At = FIndex[Glyph];
  if (Glyph != 0 && FUnicode[static_cast<std::size_t>(At)].empty()) return FCode = Code;
  if (Glyph >= FRecorded.size()) FRecorded.resize(std::size_t{Glyph} + 1);
  return FRecorded[Glyph] = Code;
}

int TrepExportFont::MeasureGlyphWidth(std::uint16_t Glyph) const {
  if (FWidths.empty()) FWidths.assign(static_cast<std::size_t>(std::clamp(FFace->Metrics().NumGlyphs, 1, 65536)), -1);
  if (Glyph >= FWidths.size()) return static_cast<int>(std::lround(ToThousandths(FFace->GlyphAdvance(Glyph))));
  std::int32_t& W = FWidths[Glyph];
  if (W < 0) W = static_cast<std::int32_t>(std::lround(ToThousandths(FFace->GlyphAdvance(Glyph))));
  return W;
}

TRemapedString TrepExportFont::SoftRemapString(std::u16string_view Str, bool RTL, bool IsIndexes) {
  TRemapedString RS;
  RS.IsValidCharWidth = true;
  if (Str.empty()) return RS;
  const unsigned Space = FFace->GlyphIndex(U' ');
  auto Add = [&](std::uint16_t G, int Advance, std::u16string_view Text) {
    UseGlyph(G, Text);
    RS.Data.push_back(static_cast<char16_t>(G));
    const int W = static_cast<int>(std::lround(ToThousandths(Advance)));
    RS.CharWidth.push_back(W);
    RS.Width += W;
    if (G == Space) ++RS.SpacesCount;
  };
  if (IsIndexes) {
    for (char16_t G : Str) Add(static_cast<std::uint16_t>(G), FFace->GlyphAdvance(G), {});
    return RS;
  }
  // One face only: characters the face lacks keep its missing glyph rather than another face.
  std::size_t Characters = 0;
  for (std::size_t I = 0; I < Str.size(); ++I)
    if (!(Str[I] >= 0xDC00 && Str[I] < 0xE000)) ++Characters;
  for (const TrepPDFRun& Run : ShapeText(FFace, Str, RTL, !FIsLigatureless)) {
    if (Run.Face == FFace) {
      for (const TShapedGlyph& G : Run.Glyphs) Add(G.Glyph, G.Advance, G.Text);
    } else {
      for (const TShapedGlyph& G : Run.Glyphs)
        if (!G.Text.empty()) Add(0, FFace->GlyphAdvance(0), G.Text);
    }
  }
  RS.IsHasLigatures = RS.Data.size() < Characters;
  return RS;
}


// ---- Rotation

void TRotation2D::Init(double Radian, double CenterX, double CenterY) {
  X = CenterX;
  Y = CenterY;
  Sinus = std::sin(Radian);
  Cosinus = std::cos(Radian);
  C1 = X - X * Cosinus + Y * Sinus;
  C2 = Y - X * Sinus - Y * Cosinus;
  FMatrix.clear();
  for (double V : {Cosinus, Sinus, -Sinus, Cosinus, C1, C2}) {
    if (!FMatrix.empty()) FMatrix += ' ';
    FMatrix += PDFFixed(std::fabs(V) < 5e-5 ? 0.0 : V, 4);
  }
}

void TRotation2D::Turn(double& PX, double& PY) const {
  const double DX = PX - X, DY = PY - Y;
  PX = X + DX * Cosinus + DY * Sinus;
  PY = Y - DX * Sinus + DY * Cosinus;
}
