#pragma once
// Text shaping that the raster canvas, the text layout and the PDF export share: text of a face
// becomes glyphs with advances (HarfBuzz: joining, ligatures, marks, kerning of text that needs
// shaping), runs of one face and one direction in visual order (FriBidi), characters the face
// lacks taken from the fallback chain. One routine for every road, so the page the viewer draws
// is the page the PDF prints.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace gfx {

class TFontFace;

// One glyph as shaping places it, in font units of its face.
struct TShapedGlyph {
  std::uint16_t Glyph = 0;
  int Advance = 0;   // pen advance after the glyph
  int XOffset = 0;   // shift of the glyph from the pen position (marks over their base)
  // The characters the glyph stands for (a ligature holds several, the further glyphs of one
  // cluster none), for the text a reader copies out: a view into the text given to ShapeText,
  // which must outlive the runs.
  std::u16string_view Text;
  bool IsSpace = false;  // a blank that justification may widen
};

// A run of text of one face and one direction, shaped; runs come in visual (left-to-right)
// order and the glyphs of each run too.
struct TShapedRun {
  const TFontFace* Face = nullptr;
  bool RTL = false;
  std::vector<TShapedGlyph> Glyphs;
  // Sum of the advances, in font units of the face.
  long long Width() const;
};

// The box the outline of a glyph covers, in font units from the glyph's origin (y up); all
// zero for a glyph without outline (a blank).
struct TGlyphBox {
  int XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  bool Empty() const { return XMin == XMax || YMin == YMax; }
};
TGlyphBox GlyphInkBox(const TFontFace* Face, unsigned Glyph);

// Limits for text that comes from templates: longer texts are shaped in pieces of this many
// code units (cut at a blank where one is near), so a hostile memo cannot make one huge buffer.
inline constexpr std::size_t MaxShapedRunLength = 4096;

// Shapes Text (UTF-16) with Face: characters the face lacks go to the first face of the
// fallback chain that has them, else to the face that covers them (one run per face;
// FallbackFaces, CoveringFace), right-to-left text is
// ordered by the Unicode bidirectional algorithm with RTLBase as the paragraph direction, and
// the runs are shaped with HarfBuzz. Each word (between blanks) that needs shaping
// (NeedsShaping) is shaped as a run of its own and kerned; the rest is not kerned: the layout
// measures it a character at a time at the face's own advances and the viewer draws it there,
// so its glyphs stand there in every road, and a word's glyphs depend on the word alone, as the
// layout measures them (ShapedAdvances). Of a long run of invisible controls (joiners,
// bidirectional marks) only its ends are shaped, and of a letter's marks the first thirty; the
// rest draw nothing and go with the glyph before them as its text. Without Ligatures every
// character gets a glyph of its own. Thread-safe.
std::vector<TShapedRun> ShapeText(const TFontFace* Face, std::u16string_view Text, bool RTLBase,
                                  bool Ligatures = true);
// The same into Out, whose runs and glyph vectors are reused where they can be.
void ShapeText(const TFontFace* Face, std::u16string_view Text, bool RTLBase, bool Ligatures,
               std::vector<TShapedRun>& Out);
// Printable ASCII (one left-to-right run) in a face whose layout tables let glyphs act on
// their neighbours alone (pair adjustment, no substitutions) is shaped from what HarfBuzz gives
// for each character and each pair, asked once per face: ShapesByPairs tells whether text of
// Face ("Ab") takes that road, and ShapeTextWhole is ShapeText without it (every run through
// HarfBuzz).
bool ShapesByPairs(const TFontFace* Face);
std::vector<TShapedRun> ShapeTextWhole(const TFontFace* Face, std::u16string_view Text, bool RTLBase,
                                       bool Ligatures = true);

// Fonts whose ligatures are never used: their text is shaped one glyph per character (a reader
// then finds every character where the layout put it). Letter case is ignored; the list holds
// the usual names from the start and is process-wide (thread-safe).
void AddLigaturelessFont(std::string_view Name);
bool IsLigaturelessFont(std::string_view Name);
// Whether text of the family asked for, drawn with Face, is shaped with ligatures: neither the
// family nor the face's own is in the ligature-less list.
bool UsesLigatures(std::string_view Family, const TFontFace* Face);

// Whether Text holds a character whose glyph or place only shaping gives: joining scripts
// (Arabic, Syriac, N'Ko, Mongolian ...), the Brahmic scripts (Devanagari, Bengali, Thai,
// Khmer ...), conjoining jamo, combining marks, variation selectors, joiners and bidirectional
// controls. Other text (Latin, Greek, Cyrillic, Hebrew letters, CJK ...) is measured and drawn
// a character at a time, as the layout always has. Text of ASCII is answered by one look at
// each code unit.
bool NeedsShaping(std::u16string_view Text);

// The advances of Text as ShapeText shapes it with Face at an em of PixelSize pixels, one entry
// per UTF-16 code unit in logical order. Out holds Text.size() entries, the characters' own
// advances (TSizedFont) on entry; the entries of each word that needs shaping are replaced by
// its clusters' advances (the sum of a cluster's glyphs', scaled and rounded once, as TSizedFont
// rounds a character's) on its first code unit and -1 on the others (they add no width, nor any
// character spacing). Each word is shaped on its own, so a line's words measure the same in the
// paragraph they were wrapped from and alone.
void ShapedAdvances(const TFontFace* Face, int PixelSize, std::u16string_view Text, bool RTLBase, bool Ligatures,
                    int* Out);

} // namespace gfx
