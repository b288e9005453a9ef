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
  struct TGlyphCode {
    std::int32_t Width = -1;
    char Hex[4] = {};
  };
  // UseGlyph, GlyphWidth and the code at once: a glyph recorded with its characters answers
  // from one table (the text writer's common case).
  const TGlyphCode& UseGlyphCode(std::uint16_t Glyph, std::u16string_view Text) {
    if (Glyph < FRecorded.size() && FRecorded[Glyph].Width >= 0) return FRecorded[Glyph];
    return RecordGlyphCode(Glyph, Text);
  }
  // The advance in thousandths of the em, unrounded.
  double ToThousandths(int FontUnits) const { return FontUnits * 1000.0 / FUnitsPerEm; }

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
