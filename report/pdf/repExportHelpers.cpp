/*
 * Helpers for writing report text into PDF content streams. TrepExportFont shapes strings into
 * glyph-index strings with widths (SoftRemapString), records each glyph it uses with the text it
 * stands for, and hands out four-digit hex glyph codes. TRemapedString::Slice cuts such a string
 * into font runs, and WithActualText wraps a run's glyph operators in marked-content spans so
 * readers extract the right text. TRotation2D gives a rotation about a centre both as a PDF matrix
 * string and as a point transform.
 */
#include "report/pdf/repExportHelpers.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/FontFace.h"
#include "platform/rt/Unicode.h"
#include "report/pdf/repExportPDFHelpers.h"

// Only the first '<' and the '>' after it are examined, case-insensitively. "x <b>y" and "<Font
// Color=red>" match, but closing tags such as "</b>" do not, and neither does text where an
// unknown tag comes first.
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

// Unsigned addition, so an overflowing sum wraps modulo 2^32.
std::uint32_t SumLongWords(const std::uint32_t* Values, std::size_t Count) {
  std::uint32_t Sum = 0;
  for (std::size_t I = 0; I < Count; ++I) Sum += Values[I];
  return Sum;
}

// The run is clamped to Data, so a run past the end yields an empty or shorter slice. Per-unit
// arrays shorter than Data give width 0 and no IsSpace entry. A width of -1 is copied but left out
// of Width.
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
  for (std::size_t I = First; I < First + Count && I < Places.size(); ++I) S.Places.push_back(Places[I]);
  // Only spans lying wholly inside the slice are kept, rebased to its start; a span crossing the
  // slice boundary is dropped.
  for (const TActualText& A : Spans)
    if (A.First >= First && A.First + A.Count <= First + Count) S.Spans.push_back({A.First - First, A.Count, A.Text});
  return S;
}

// Returns one past the cluster starting at First. Left to right, the cluster is First plus the
// text-less glyphs after it. For Text lengths [1,0,0,1] and First 0 this gives 3. Right to left,
// text-less glyphs come first and the text-bearing one closes it. For [0,0,1,1] and First 0 this
// gives 3.
std::size_t ClusterEnd(const TrepPDFRun& Run, std::size_t First) {
  const std::vector<TShapedGlyph>& G = Run.Glyphs;
  const std::size_t N = G.size();
  std::size_t E = First;
  if (Run.RTL) {
    while (E < N && G[E].Text.empty()) ++E;
    return std::min(N, E + 1);
  }
  for (++E; E < N && G[E].Text.empty();) ++E;
  return E;
}

std::string ActualTextOpen(std::u16string_view Text) {
  // FEFF is the byte order mark PDF text strings use for UTF-16.
  return "/Span<</ActualText<FEFF" + UnicodeToHexText(Text) + ">>>BDC";
}

std::string WithActualText(const std::string& Operators, const std::vector<TActualText>& Spans) {
  if (Spans.empty()) return Operators;
  // The glyph string as an array: "<...> Tj" is "[<...>] TJ".
  std::string_view Array = Operators;
  if (Array.size() >= 3 && Array.substr(Array.size() - 3) == " Tj") Array.remove_suffix(3);
  else if (Array.size() >= 5 && Array.front() == '[' && Array.substr(Array.size() - 4) == "] TJ")
    Array = Array.substr(1, Array.size() - 5);
  else return Operators;
  // Each glyph is four hex digits inside <...>. Spans must be sorted by First and must not
  // overlap, since Next only moves forward. For "<00030004> Tj" with span {1,1}, the output is
  // "[<0003>] TJ", then BDC, then "[<0004>] TJ", then EMC, then an empty "[<>] TJ".
  std::string Out = "[";
  Out.reserve(Operators.size() + 64 * Spans.size());
  std::size_t Glyph = 0, Next = 0;
  bool InString = false, Open = false;
  int Digits = 0;
  auto IsHex = [](char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f'); };
  for (char C : Array) {
    if (C == '<' || C == '>') InString = C == '<';
    if (InString && IsHex(C)) {
      // A span opens only on a glyph boundary (Digits 0): the current string and array are closed,
      // the BDC is emitted and a new array is reopened.
      if (Digits == 0 && !Open && Next < Spans.size() && Spans[Next].First == Glyph && Spans[Next].Count > 0) {
        Out += ">] TJ\r\n" + ActualTextOpen(Spans[Next].Text) + "\r\n[<";
        Open = true;
      }
      Out += C;
      if (++Digits < 4) continue;
      Digits = 0;
      ++Glyph;
      if (Open && Glyph == Spans[Next].First + Spans[Next].Count) {
        Out += ">] TJ\r\n";
        Out += ActualTextClose;
        Out += "\r\n[<";
        Open = false;
        ++Next;
      }
      continue;
    }
    Out += C;
  }
  Out += "] TJ";
  // A span the operators end inside closes after them.
  if (Open) {
    Out += "\r\n";
    Out += ActualTextClose;
  }
  return Out;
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
  // FIndex maps a glyph to its position in FUsed and FUnicode, with -1 meaning not yet used.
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

// Glyph 0x01A3 (419) gets Hex "01A3". A nonzero glyph without text is stored in the single FCode
// slot, so its returned reference is overwritten by the next such call. Other glyphs get a
// per-glyph FRecorded entry. Single is set only when the text is one UTF-16 unit. FIndex[Glyph] is
// read unchecked, relying on UseGlyph having recorded the glyph.
const TrepExportFont::TGlyphCode& TrepExportFont::RecordGlyphCode(std::uint16_t Glyph, std::u16string_view Text) {
  UseGlyph(Glyph, Text);
  static constexpr char Digits[] = "0123456789ABCDEF";
  TGlyphCode Code;
  Code.Width = GlyphWidth(Glyph);
  for (int I = 0; I < 4; ++I) Code.Hex[I] = Digits[(Glyph >> (12 - 4 * I)) & 15];
  const std::int32_t At = FIndex[Glyph];
  const std::u16string& Chars = FUnicode[static_cast<std::size_t>(At)];
  if (Glyph != 0 && Chars.empty()) return FCode = Code;
  if (Chars.size() == 1) Code.Single = Chars[0];
  if (Glyph >= FRecorded.size()) FRecorded.resize(std::size_t{Glyph} + 1);
  return FRecorded[Glyph] = Code;
}

namespace {

// Text with its characters in the reverse order (surrogate pairs kept whole).
std::u16string Reversed(std::u16string_view Text) {
  // Lone surrogates count as one character each. "a", U+1D400, "b" becomes "b", U+1D400, "a".
  std::u16string R(Text.size(), u'\0');
  std::size_t At = Text.size();
  for (std::size_t K = 0; K < Text.size();) {
    const std::size_t Units =
        Text[K] >= 0xD800 && Text[K] < 0xDC00 && K + 1 < Text.size() && Text[K + 1] >= 0xDC00 && Text[K + 1] < 0xE000 ? 2 : 1;
    At -= Units;
    R.replace(At, Units, Text.substr(K, Units));
    K += Units;
  }
  return R;
}

} // namespace

bool TrepExportFont::UseCluster(const TShapedGlyph* Glyphs, std::size_t Count, std::u16string_view Text, bool RTL,
                                std::u16string& Drawn) {
  // Readers take glyphs in the order they are drawn and turn right-to-left text round as a
  // whole, a glyph's several characters included: right to left, a cluster's characters are
  // given in the order its glyphs are drawn.
  std::u16string_view Expected = Text;
  const bool Turned = RTL && Text.size() > 1;
  if (Turned) {
    Drawn = Reversed(Text);
    Expected = Drawn;
  }
  // A lone glyph takes the whole cluster text. Several glyphs each take the first character of
  // Text (unreversed) whose cmap glyph equals theirs; glyph 0 takes none.
  if (Count == 1) {
    UseGlyph(Glyphs[0].Glyph, Expected);
  } else {
    for (std::size_t I = 0; I < Count; ++I) {
      const std::uint16_t G = Glyphs[I].Glyph;
      std::u16string_view Own;
      for (std::size_t K = 0; K < Text.size() && Own.empty() && G != 0;) {
        char32_t C = Text[K];
        std::size_t Units = 1;
        if (C >= 0xD800 && C < 0xDC00 && K + 1 < Text.size() && Text[K + 1] >= 0xDC00 && Text[K + 1] < 0xE000) {
          C = 0x10000 + ((C - 0xD800) << 10) + (Text[K + 1] - 0xDC00);
          Units = 2;
        }
        if (FFace->GlyphIndex(C) == G) Own = Text.substr(K, Units);
        K += Units;
      }
      UseGlyph(G, Own);
    }
  }
  // The missing glyph stands for no text: a character no face has prints as a box and reads as
  // nothing.
  if (std::all_of(Glyphs, Glyphs + Count, [](const TShapedGlyph& G) { return G.Glyph == 0; })) return true;
  std::size_t At = 0;
  bool Reads = true;
  // Succeeds only if the glyphs' recorded texts, in drawing order, concatenate exactly to
  // Expected. It can fail when a glyph already holds other text from an earlier use.
  for (std::size_t I = 0; I < Count && Reads; ++I) {
    const std::u16string_view Mapped = GlyphText(Glyphs[I].Glyph);
    Reads = Mapped.size() <= Expected.size() - At && Expected.compare(At, Mapped.size(), Mapped) == 0;
    At += Mapped.size();
  }
  if (Reads && At == Expected.size()) return true;
  // On failure Drawn holds the text to put in an ActualText span: reversed when turned, otherwise
  // as given. On success with unturned text, Drawn is left untouched.
  if (!Turned) Drawn.assign(Text);
  return false;
}

int TrepExportFont::MeasureGlyphWidth(std::uint16_t Glyph) const {
  // The cache is built lazily, sized from the face's glyph count clamped to 1..65536. Glyphs past
  // it are measured on every call without caching.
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
  // A unit is cast to a glyph index here.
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
  // Low surrogates are skipped, so a surrogate pair counts as one character.
  for (std::size_t I = 0; I < Str.size(); ++I)
    if (!(Str[I] >= 0xDC00 && Str[I] < 0xE000)) ++Characters;
  for (const TrepPDFRun& Run : ShapeText(FFace, Str, RTL, !FIsLigatureless)) {
    if (Run.Face == FFace) {
      for (const TShapedGlyph& G : Run.Glyphs) Add(G.Glyph, G.Advance, G.Text);
    } else {
      // Glyphs shaped with another face cannot be drawn in this font: each text-bearing one
      // becomes glyph 0 with this face's advance, keeping its text for recording.
      for (const TShapedGlyph& G : Run.Glyphs)
        if (!G.Text.empty()) Add(0, FFace->GlyphAdvance(0), G.Text);
    }
  }
  // "fi" shaped to one ligature glyph gives 1 < 2, so IsHasLigatures is set.
  RS.IsHasLigatures = RS.Data.size() < Characters;
  return RS;
}


// ---- Rotation

void TRotation2D::Init(double Radian, double CenterX, double CenterY) {
  X = CenterX;
  Y = CenterY;
  Sinus = std::sin(Radian);
  Cosinus = std::cos(Radian);
  // C1 and C2 are the translation that keeps the centre fixed. Applying [cos sin -sin cos C1 C2]
  // to (X, Y) returns (X, Y).
  C1 = X - X * Cosinus + Y * Sinus;
  C2 = Y - X * Sinus - Y * Cosinus;
  FMatrix.clear();
  for (double V : {Cosinus, Sinus, -Sinus, Cosinus, C1, C2}) {
    if (!FMatrix.empty()) FMatrix += ' ';
    // Near-zero values, such as cos(π/2) ≈ 6e-17, are written as 0.
    FMatrix += PDFFixed(std::fabs(V) < 5e-5 ? 0.0 : V, 4);
  }
}

// Turns by the opposite angle to FMatrix: for π/2 about (0,0), the point (1,0) becomes (0,-1).
void TRotation2D::Turn(double& PX, double& PY) const {
  const double DX = PX - X, DY = PY - Y;
  PX = X + DX * Cosinus + DY * Sinus;
  PY = Y - DX * Sinus + DY * Cosinus;
}
