#pragma once
// Small helpers of the export, and the remapped text that the export font hands to the text
// writers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gfx/TextShaping.h"

// Glyphs [First, First + Count) of a text whose characters a reader takes from Text rather than
// from the glyphs' ToUnicode entries.
struct TActualText {
  std::size_t First = 0, Count = 0;
  std::u16string Text;
};

// A text as glyph indices of one font, with advances in thousandths of the em.
struct TRemapedString {
  std::u16string Data;            // one code unit per glyph, holding the glyph index
  int Width = 0;                  // sum of the advances other than -1
  int SpacesCount = 0;            // glyphs with index 3, the space glyph
  bool IsValidCharWidth = false;  // every advance below 65535
  std::vector<int> CharWidth;     // the advance of each glyph, in output order
  bool IsHasLigatures = false;    // fewer glyphs than the text has characters
  bool IsAverageDx = false;       // position corrections are spread evenly
  std::vector<bool> IsSpace;      // per character, with IsAverageDx: a kind of space
  // The fonts of the glyphs, in order, when the text needed more than the font's own face
  // (characters it lacks come from the fallback chain): each run names its document font and
  // covers Count glyphs of Data from First. Empty when every glyph is the font's own.
  struct TFontRun {
    std::string FontName;      // the resource name, "/F1"
    std::string BoldSimulation;  // the operators that thicken this face's outlines, or empty
    std::size_t First = 0, Count = 0;
  };
  std::vector<TFontRun> Runs;
  // Clusters whose characters readers take from an ActualText span (ascending, glyph indices of
  // Data).
  std::vector<TActualText> Spans;
  // Per glyph of shaped text (empty otherwise): the code units of the text its cluster stands
  // for (on the cluster's first glyph in visual order; Units 0 on its others) and the shift of
  // the glyph from its pen (a mark over its base), in font units of its face.
  struct TGlyphPlace {
    std::uint32_t At = 0, Units = 0;
    double XOffset = 0;  // thousandths of the em
    int Width = 0;       // the glyph's advance as the font's widths state it, thousandths of the em
  };
  std::vector<TGlyphPlace> Places;
  // The part of the text one run covers, with that run's glyphs, advances and blanks.
  TRemapedString Slice(const TFontRun& Run) const;
};

// True when the first "<" of Text is followed by a ">" and what lies between them, in upper
// case, is a formatting tag of memo text (B, I, U, SUB, SUP, STRIKE, NOWRAP or FONT COLOR...).
bool HasHTMLTag(std::u16string_view Text);
inline bool HasAllFlags(std::uint32_t Value, std::uint32_t Mask) { return (Value & Mask) == Mask; }
// The sum modulo 2^32.
std::uint32_t SumLongWords(const std::uint32_t* Values, std::size_t Count);
inline std::uint32_t SumLongWords(const std::vector<std::uint32_t>& Values) {
  return SumLongWords(Values.data(), Values.size());
}

// ---- Shaping

// The export shapes with the platform's routine, the one the raster canvas and the layout use.
using TShapedGlyph = gfx::TShapedGlyph;
using TrepPDFRun = gfx::TShapedRun;
using TGlyphBox = gfx::TGlyphBox;
using gfx::AddLigaturelessFont;
using gfx::GlyphInkBox;
using gfx::IsLigaturelessFont;
using gfx::MaxShapedRunLength;
using gfx::ShapesByPairs;
using gfx::ShapeText;
using gfx::ShapeTextWhole;

// The measuring and glyph side of one face of an export: the text of that face as glyphs, and
// every glyph the document used with the characters it stands for (the PDF side makes the
// widths array and the ToUnicode map from them). Advances are in thousandths of the em.
class TrepExportFont {
public:
  explicit TrepExportFont(const gfx::TFontFace* Face);

  const gfx::TFontFace* Face() const { return FFace; }
  // The face is in the ligature-less list: its text gets one glyph per character.
  bool IsLigatureless() const { return FIsLigatureless; }

  // Records a glyph once, with the characters of its first use that named any.
  void UseGlyph(std::uint16_t Glyph, std::u16string_view Text) {
    // A glyph recorded with its characters (or asked again without any) changes nothing.
    if (Glyph < FIndex.size()) {
      const std::int32_t At = FIndex[Glyph];
      if (At >= 0 && (Glyph == 0 || Text.empty() || !FUnicode[static_cast<std::size_t>(At)].empty())) return;
    }
    RecordGlyph(Glyph, Text);
  }
  const std::vector<std::uint16_t>& UsedAlphabet() const { return FUsed; }
  const std::vector<std::u16string>& UsedAlphabetUnicode() const { return FUnicode; }
  // The advance of a glyph in thousandths of the em, as /W states it.
  int GlyphWidth(std::uint16_t Glyph) const {
    return Glyph < FWidths.size() && FWidths[Glyph] >= 0 ? FWidths[Glyph] : MeasureGlyphWidth(Glyph);
  }
  // A glyph as the text writer puts it: its width (GlyphWidth) and its code as four upper-case
  // hex digits.
  // Sixteen bytes, so that the writer's table of codes is reached with shifts.
  struct alignas(16) TGlyphCode {
    std::int32_t Width = -1;
    char Hex[4] = {};
    // The glyph's characters when they are one code unit, else 0.
    char16_t Single = 0;
  };
  // UseGlyph, GlyphWidth and the code at once: a glyph recorded with its characters answers
  // from one table (the text writer's common case).
  const TGlyphCode& UseGlyphCode(std::uint16_t Glyph, std::u16string_view Text) {
    if (Glyph < FRecorded.size() && FRecorded[Glyph].Width >= 0) return FRecorded[Glyph];
    return RecordGlyphCode(Glyph, Text);
  }
  // The advance in thousandths of the em, unrounded.
  double ToThousandths(int FontUnits) const { return FontUnits * 1000.0 / FUnitsPerEm; }
  int UnitsPerEm() const { return FUnitsPerEm; }

  // Records the glyphs of one cluster of a shaped run (Count glyphs in visual order whose
  // characters are Text) with the characters each stands for: a cluster's only glyph stands for
  // all of them (a letter, a ligature, a conjunct drawn as one glyph); each of several glyphs
  // for the one character whose own glyph it is, or for none (a half form, a reph, a vowel sign
  // drawn in two parts). A glyph keeps the characters it was first recorded with. Returns
  // whether a reader gets Text back from the glyphs' ToUnicode entries; when not, Drawn is the
  // text an ActualText span gives the glyphs (right to left, the characters in the order the
  // glyphs are drawn: readers turn such text round as a whole).
  bool UseCluster(const TShapedGlyph* Glyphs, std::size_t Count, std::u16string_view Text, bool RTL,
                  std::u16string& Drawn);
  // The characters a glyph's ToUnicode entry gives (empty for a glyph not recorded).
  std::u16string_view GlyphText(std::uint16_t Glyph) const {
    if (Glyph >= FIndex.size() || FIndex[Glyph] < 0) return {};
    return FUnicode[static_cast<std::size_t>(FIndex[Glyph])];
  }

  // The text as glyphs of this face alone (characters it lacks give its missing glyph), for
  // writers that place glyph by glyph. Records the glyphs. IsIndexes: the code units of Str
  // are glyph indices already.
  TRemapedString SoftRemapString(std::u16string_view Str, bool RTL, bool IsIndexes = false);

private:
  const gfx::TFontFace* FFace;
  bool FIsLigatureless;
  std::vector<std::uint16_t> FUsed;
  std::vector<std::u16string> FUnicode;
  std::vector<std::int32_t> FIndex;  // per glyph: its place in FUsed, -1 while unused
  mutable std::vector<std::int32_t> FWidths;  // per glyph, -1 until asked
  int FUnitsPerEm;
  int MeasureGlyphWidth(std::uint16_t Glyph) const;
  void RecordGlyph(std::uint16_t Glyph, std::u16string_view Text);
  const TGlyphCode& RecordGlyphCode(std::uint16_t Glyph, std::u16string_view Text);
  // Per glyph: its code once UseGlyph can add nothing to it (recorded with characters, or
  // glyph 0), else a width of -1; FCode answers for the others.
  std::vector<TGlyphCode> FRecorded;
  TGlyphCode FCode;
};

// Where the cluster of a shaped run's glyphs that begins at glyph First ends (one past its last
// glyph): a left-to-right cluster starts at the glyph holding its text, a right-to-left one ends
// there.
std::size_t ClusterEnd(const TrepPDFRun& Run, std::size_t First);

// The clusters of a shaped run in the order its glyphs are drawn, each recorded with Font as
// UseCluster records it. A cluster whose text Skip(Text) takes is passed over unrecorded; for
// each other, Cluster(First, End, Text, Reads) with its glyphs [First, End), its text and whether
// a reader gets the text back from the glyphs' ToUnicode entries (when not, Drawn holds the text
// an ActualText span gives them), then Glyph(G, Code, Closes) for each of its glyphs with the
// glyph's code, Closes on the last glyph of a cluster that does not read back.
// Text that needed no shaping is a glyph a cluster, each for one code unit: while the next glyph
// stands for one code unit too, a glyph is recorded and read back from the font's table of codes
// (it reads back when it was first recorded with the character it stands for here, the one look
// UseCluster would make), and a cluster that reads back costs its writer no span work.
template <class SkipFn, class ClusterFn, class GlyphFn>
void WalkClusters(TrepExportFont& Font, const TrepPDFRun& Run, std::u16string& Drawn, SkipFn&& Skip,
                  ClusterFn&& Cluster, GlyphFn&& Glyph) {
  const TShapedGlyph* const Gs = Run.Glyphs.data();
  const std::size_t N = Run.Glyphs.size();
  auto OneUnit = [&](const TShapedGlyph& G) __attribute__((always_inline)) {
    if (Skip(G.Text)) return;
    const std::size_t K = static_cast<std::size_t>(&G - Gs);
    const char16_t Unit = G.Text[0];
    const TrepExportFont::TGlyphCode& Code = Font.UseGlyphCode(G.Glyph, G.Text);
    if (Code.Single == Unit) {
      Cluster(K, K + 1, G.Text, true);
      Glyph(G, Code, false);
      return;
    }
    // Recorded before with other characters (one glyph for two characters, a ligature's glyph),
    // or the missing glyph: the cluster's own check decides.
    const bool Reads = Font.UseCluster(&G, 1, G.Text, Run.RTL, Drawn);
    Cluster(K, K + 1, G.Text, Reads);
    Glyph(G, Code, !Reads);
  };
  const TShapedGlyph* P = Gs;
  // A glyph of one code unit followed by another (or by none) is a cluster of its own, either way.
  if (N > 0 && P->Text.size() == 1) {
    const TShapedGlyph* const Last = Gs + N - 1;
    for (; P != Last && P[1].Text.size() == 1; ++P) OneUnit(*P);
    if (P == Last) {
      OneUnit(*P);
      return;
    }
  }
  for (std::size_t K = static_cast<std::size_t>(P - Gs); K < N;) {
    const std::size_t E = ClusterEnd(Run, K);
    const std::u16string_view Text = Run.RTL ? Gs[E - 1].Text : Gs[K].Text;
    if (Skip(Text)) {
      K = E;
      continue;
    }
    const bool Reads = Font.UseCluster(Gs + K, E - K, Text, Run.RTL, Drawn);
    Cluster(K, E, Text, Reads);
    for (; K < E; ++K) Glyph(Gs[K], Font.UseGlyphCode(Gs[K].Glyph, {}), !Reads && K + 1 == E);
  }
}

// The marked-content operator that opens an ActualText span of Text, and the one that closes it.
std::string ActualTextOpen(std::u16string_view Text);
inline constexpr std::string_view ActualTextClose = "EMC";
// Glyph-string operators ("<...> Tj" or "[...] TJ", four hex digits a glyph) with the glyphs of
// each span inside an ActualText span; the operators as they are without spans.
std::string WithActualText(const std::string& Operators, const std::vector<TActualText>& Spans);

// A rotation about a centre for rotated text and pictures: Matrix() is the operand text of a
// PDF "cm" that rotates by the angle about the centre, Turn the inverse rotation of a point.
struct TRotation2D {
  double X = 0, Y = 0;  // the centre
  double Sinus = 0, Cosinus = 1, C1 = 0, C2 = 0;
  std::string FMatrix;
  void Init(double Radian, double CenterX, double CenterY);
  void Turn(double& PX, double& PY) const;
  const std::string& Matrix() const { return FMatrix; }
};
