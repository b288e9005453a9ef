#include "platform/gfx/TextShaping.h"

#include <hb.h>
#include <hb-ot.h>
#include <fribidi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/gfx/FontFace.h"
#include "platform/rt/WorkAccount.h"

namespace gfx {

// ---- The ligature-less fonts

namespace {

std::string FoldedName(std::string_view Name) {
  std::string R(Name);
  for (char& C : R)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return R;
}

struct TLigaturelessFonts {
  std::mutex Lock;
  std::set<std::string> Names;
  TLigaturelessFonts() {
    for (const char* N : {"Calibri", "Calibri Light", "CADiagram", "Carlito", "EmojiOne Color", "Gabriola",
                          "OpenSymbol", "Segoe Script", "ZWAdobeF", "IBM Plex Sans Condensed", "Gotham Light"})
      Names.insert(FoldedName(N));
  }
};

TLigaturelessFonts& LigaturelessFonts() {
  static TLigaturelessFonts L;
  return L;
}

} // namespace

void AddLigaturelessFont(std::string_view Name) {
  TLigaturelessFonts& L = LigaturelessFonts();
  std::lock_guard<std::mutex> G(L.Lock);
  L.Names.insert(FoldedName(Name));
}

bool IsLigaturelessFont(std::string_view Name) {
  TLigaturelessFonts& L = LigaturelessFonts();
  const std::string Key = FoldedName(Name);
  std::lock_guard<std::mutex> G(L.Lock);
  return L.Names.count(Key) != 0;
}

// ---- Shaping

namespace {

// One HarfBuzz font per face, made under a lock on first use and kept as long as the faces
// (until the process ends). HarfBuzz fonts are immutable once made, so shaping needs no lock.
struct THBFonts {
  std::mutex Lock;
  std::unordered_map<const TFontFace*, hb_font_t*> Fonts;
  ~THBFonts() {
    for (auto& F : Fonts) hb_font_destroy(F.second);
  }
};

hb_font_t* HBFontOf(const TFontFace* Face) {
  // The last face a thread asked for, without the lock: a text's runs ask for the same one
  // again and again. Fonts are never freed before the process ends.
  thread_local const TFontFace* LastFace = nullptr;
  thread_local hb_font_t* LastFont = nullptr;
  if (Face == LastFace && LastFont) return LastFont;
  static THBFonts Cache;
  auto& Fonts = Cache.Fonts;
  std::lock_guard<std::mutex> G(Cache.Lock);
  auto It = Fonts.find(Face);
  if (It == Fonts.end()) {
    // Kept for every user's exports: no user's work's memory.
    rt::TMemoryAccountScope Uncounted(nullptr);
    const auto& Data = Face->FileData();
    hb_blob_t* Blob = hb_blob_create(reinterpret_cast<const char*>(Data.data()),
                                     static_cast<unsigned>(Data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* HBFace = hb_face_create(Blob, static_cast<unsigned>(Face->FaceIndex()));
    hb_blob_destroy(Blob);
    hb_font_t* Font = hb_font_create(HBFace);
    hb_face_destroy(HBFace);
    hb_font_set_scale(Font, Face->UnitsPerEm(), Face->UnitsPerEm());
    hb_font_make_immutable(Font);
    It = Fonts.emplace(Face, Font).first;
  }
  LastFace = Face;
  LastFont = It->second;
  return It->second;
}

bool HasGlyph(hb_font_t* Font, char32_t C) {
  hb_codepoint_t G = 0;
  return hb_font_get_nominal_glyph(Font, C, &G) && G != 0;
}

// Format characters that draw nothing and only steer their neighbours: joiners, bidirectional
// marks and controls, variation selectors, tags.
bool IsInvisibleControl(char32_t C) {
  return C == 0xAD || C == 0x34F || C == 0x61C || (C >= 0x180B && C <= 0x180F) || (C >= 0x200B && C <= 0x200F) ||
         (C >= 0x202A && C <= 0x202E) || (C >= 0x2060 && C <= 0x206F) || (C >= 0xFE00 && C <= 0xFE0F) ||
         C == 0xFEFF || (C >= 0xE0000 && C <= 0xE0FFF);
}

// The bidirectional embeddings, overrides and isolates: each one opens or closes a level, so
// none of a run of them stands for another.
bool IsBidiNesting(char32_t C) { return (C >= 0x202A && C <= 0x202E) || (C >= 0x2066 && C <= 0x2069); }

bool IsMark(char32_t C) {
  if (C < 0x300) return false;
  const auto Cat = hb_unicode_general_category(hb_unicode_funcs_get_default(), C);
  return Cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || Cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
         Cat == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK;
}

// Of a run of consecutive invisible controls (the bidirectional nesting ones aside), the first
// and the last InvisibleRunEnds reach HarfBuzz: what a joiner or a mark of direction does to its
// neighbours, the one next to them does, and a run of a thousand costs what its letters cost. Of
// a run of marks on one letter, the first MaxClusterMarks are drawn (the stream-safe limit of
// non-starters), the rest only carried as the cluster's text; HarfBuzz places each mark by
// looking back over the marks before it.
constexpr std::size_t InvisibleRunEnds = 2;
constexpr std::size_t MaxClusterMarks = 30;

std::size_t CodePoints(std::u16string_view S) {
  std::size_t N = 0;
  for (char16_t C : S) N += !(C >= 0xDC00 && C < 0xE000);
  return N;
}

bool IsBlank(char32_t C) { return C == 0x20 || C == 0xA0 || C == 0x202F || C == 0x3000; }

struct TLogicalRun {
  std::size_t Start = 0, End = 0;  // code units
  const TFontFace* Face = nullptr;
  int Level = 0;
  // Kerned: the run is a word that needs shaping (NeedsShaping); Skips: some of its code units
  // are left out of shaping (Skipped).
  bool Kerned = false, Skips = false;
};

// Shaping features turned off: the ligatures (for the faces of the ligature-less list), then
// kerning (for text the layout measures a character at a time).
const hb_feature_t FeaturesOff[] = {
    {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('h', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
};

// hb_shape with the ligatures and kerning on or off.
void Shape(hb_font_t* Font, hb_buffer_t* Buf, bool Ligatures, bool Kerning) {
  constexpr unsigned Ligs = 4;
  if (Ligatures && Kerning) hb_shape(Font, Buf, nullptr, 0);
  else if (Ligatures) hb_shape(Font, Buf, FeaturesOff + Ligs, 1);
  else hb_shape(Font, Buf, FeaturesOff, Kerning ? Ligs : Ligs + 1);
}

// Skipped, when not null: per code unit of the text, whether it is left out of shaping (it
// draws nothing and its text goes with the glyph before it).
void ShapeRun(const std::u16string_view Text, const TLogicalRun& R, bool Ligatures, const char* Skipped,
              TShapedRun& Out);

// Glyphs a thread's shaping buffer may keep room for between runs.
constexpr unsigned MaxKeptShapingGlyphs = 4096;

// A ligature-less face whose required forms still joined characters: every character shaped
// on its own (with the code units left out of shaping after it), so each has a glyph of its own.
void ShapeEachCharacter(const std::u16string_view Text, const TLogicalRun& R, const char* Skipped, TShapedRun& Out) {
  const bool RTL = (R.Level & 1) != 0;
  std::vector<TLogicalRun> Singles;
  for (std::size_t I = R.Start; I < R.End;) {
    std::size_t Len = 1;
    if (Text[I] >= 0xD800 && Text[I] < 0xDC00 && I + 1 < R.End && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) Len = 2;
    if (Skipped && Skipped[I] && !Singles.empty()) {
      Singles.back().End = I + Len;
      Singles.back().Skips = true;
    } else {
      Singles.push_back({I, I + Len, R.Face, R.Level, false, false});
    }
    I += Len;
  }
  if (RTL) std::reverse(Singles.begin(), Singles.end());
  for (const TLogicalRun& S : Singles) ShapeRun(Text, S, false, S.Skips ? Skipped : nullptr, Out);
}

void ShapeRun(const std::u16string_view Text, const TLogicalRun& R, bool Ligatures, const char* Skipped,
              TShapedRun& Out) {
  hb_font_t* Font = HBFontOf(R.Face);
  // One buffer per thread, emptied between runs: shaping allocates nothing once warm.
  struct TBuffer {
    hb_buffer_t* B = hb_buffer_create();
    ~TBuffer() { hb_buffer_destroy(B); }
  };
  thread_local TBuffer Local;
  // A long run's buffer is not kept past it: every thread has one, and a line of 340,000
  // characters would leave megabytes behind on each.
  struct TTrim {
    TBuffer& L;
    ~TTrim() {
      if (hb_buffer_get_length(L.B) <= MaxKeptShapingGlyphs) return;
      hb_buffer_destroy(L.B);
      L.B = hb_buffer_create();
    }
  } Trim{Local};
  hb_buffer_t* Buf = Local.B;
  hb_buffer_clear_contents(Buf);
  const auto* Units = reinterpret_cast<const std::uint16_t*>(Text.data());
  const int Length = static_cast<int>(Text.size());
  std::size_t Characters = 0;
  if (Skipped == nullptr || !R.Skips) {
    hb_buffer_add_utf16(Buf, Units, Length, static_cast<unsigned>(R.Start), static_cast<int>(R.End - R.Start));
    if (!Ligatures) Characters = CodePoints(Text.substr(R.Start, R.End - R.Start));
  } else {
    // The text around the run as context, then its characters but those left out, each with
    // its own code unit as its cluster.
    hb_buffer_add_utf16(Buf, Units, Length, static_cast<unsigned>(R.Start), 0);
    for (std::size_t I = R.Start; I < R.End; ++I) {
      if (Skipped[I]) {
        // Over the stretch left out at once.
        const void* Kept = std::memchr(Skipped + I, 0, R.End - I);
        I = Kept ? static_cast<std::size_t>(static_cast<const char*>(Kept) - Skipped) - 1 : R.End;
        continue;
      }
      char32_t C = Text[I];
      const std::size_t At = I;
      if (C >= 0xD800 && C < 0xDC00 && I + 1 < R.End && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000)
        C = 0x10000 + ((C - 0xD800) << 10) + (Text[++I] - 0xDC00);
      hb_buffer_add(Buf, C, static_cast<unsigned>(At));
      ++Characters;
    }
    hb_buffer_add_utf16(Buf, Units, Length, static_cast<unsigned>(R.End), 0);
    if (Ligatures) Characters = 0;
  }
  const bool RTL = (R.Level & 1) != 0;
  hb_buffer_set_direction(Buf, RTL ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_cluster_level(Buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  hb_buffer_guess_segment_properties(Buf);
  Shape(Font, Buf, Ligatures, R.Kerned);
  unsigned N = 0;
  const hb_glyph_info_t* Info = hb_buffer_get_glyph_infos(Buf, &N);
  if (Characters > 1 && N < Characters) {
    // A required form still joined characters: one glyph per character all the same.
    ShapeEachCharacter(Text, R, Skipped, Out);
    return;
  }
  const hb_glyph_position_t* Pos = hb_buffer_get_glyph_positions(Buf, nullptr);
  // Glyphs stay in visual order. Clusters are monotone: in logical order (right to left for a
  // right-to-left run) a cluster's text goes to its first glyph and ends where the next
  // cluster starts.
  const std::size_t Base = Out.Glyphs.size();
  Out.Glyphs.resize(Base + N);
  auto Logical = [&](unsigned K) { return RTL ? N - 1 - K : K; };
  for (unsigned K = 0; K < N; ++K) {
    const unsigned I = Logical(K);
    TShapedGlyph& G = Out.Glyphs[Base + I];
    G.Glyph = static_cast<std::uint16_t>(Info[I].codepoint);
    G.Advance = Pos[I].x_advance;
    G.XOffset = Pos[I].x_offset;
    const std::size_t C = Info[I].cluster;
    if (K > 0 && Info[Logical(K - 1)].cluster == C) continue;
    std::size_t End = R.End;
    for (unsigned J = K + 1; J < N; ++J)
      if (Info[Logical(J)].cluster != C) {
        End = Info[Logical(J)].cluster;
        break;
      }
    if (End < C || End > R.End) End = R.End;
    G.Text = Text.substr(C, End - C);
    G.IsSpace = G.Text.size() == 1 && IsBlank(G.Text[0]);
  }
}

// ---- Pair shaping of printable ASCII

// Text of printable ASCII in a face whose layout tables let such glyphs act on their neighbours
// only (pair adjustment, no substitution) shapes as HarfBuzz would from what HarfBuzz gives for
// each character alone and for each pair of characters: a glyph's advance and offset are its
// own plus what the pair before it and the pair after it add. Those values are asked of
// HarfBuzz once per face and kept; any other text is shaped whole.
constexpr char16_t FirstPlain = 0x20, LastPlain = 0x7E;
constexpr std::size_t PlainCount = LastPlain - FirstPlain + 1;

std::uint16_t Be16(const char* P) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(P[0]) << 8 | static_cast<unsigned char>(P[1]));
}
std::uint32_t Be32(const char* P) { return static_cast<std::uint32_t>(Be16(P)) << 16 | Be16(P + 2); }

// A face's table, kept referenced while read.
struct TTable {
  hb_blob_t* Blob;
  const char* Data = nullptr;
  unsigned Length = 0;
  TTable(hb_face_t* Face, hb_tag_t Tag) : Blob(hb_face_reference_table(Face, Tag)) { Data = hb_blob_get_data(Blob, &Length); }
  ~TTable() { hb_blob_destroy(Blob); }
  TTable(const TTable&) = delete;
  TTable& operator=(const TTable&) = delete;
  bool Has(std::size_t Offset, std::size_t Bytes) const { return Data != nullptr && Offset + Bytes <= Length; }
};

// Whether every positioning lookup of the face either adjusts the first glyph of a pair alone
// (pair adjustment with no value for the second glyph, skipping no base glyph), so that one pair
// never hides the next, or touches none of the glyphs in Plain; glyphs such a lookup may touch
// are taken out of Plain. False for tables this reading does not follow.
bool PositioningIsPairwise(hb_face_t* Face, std::vector<bool>& Plain) {
  const TTable T(Face, HB_TAG('G', 'P', 'O', 'S'));
  if (T.Length == 0) return true;
  if (!T.Has(0, 10)) return false;
  const std::size_t List = Be16(T.Data + 8);
  if (!T.Has(List, 2)) return false;
  const unsigned Count = Be16(T.Data + List);
  if (Count != hb_ot_layout_table_get_lookup_count(Face, HB_OT_TAG_GPOS)) return false;
  for (unsigned L = 0; L < Count; ++L) {
    if (!T.Has(List + 2 + 2 * L, 2)) return false;
    const std::size_t Lookup = List + Be16(T.Data + List + 2 + 2 * L);
    if (!T.Has(Lookup, 6)) return false;
    unsigned Type = Be16(T.Data + Lookup);
    const unsigned Flag = Be16(T.Data + Lookup + 2), Subtables = Be16(T.Data + Lookup + 4);
    bool Pairwise = (Flag & 0x0002) == 0;  // a pair lookup that skips base glyphs joins distant ones
    for (unsigned S = 0; S < Subtables && Pairwise; ++S) {
      if (!T.Has(Lookup + 6 + 2 * S, 2)) return false;
      std::size_t Sub = Lookup + Be16(T.Data + Lookup + 6 + 2 * S);
      unsigned SubType = Type;
      if (Type == 9) {  // extension
        if (!T.Has(Sub, 8)) return false;
        SubType = Be16(T.Data + Sub + 2);
        Sub += Be32(T.Data + Sub + 4);
      }
      if (!T.Has(Sub, 8)) return false;
      Pairwise = SubType == 2 && Be16(T.Data + Sub + 6) == 0;
    }
    if (Pairwise) continue;
    hb_set_t* Glyphs = hb_set_create();
    hb_ot_layout_lookup_collect_glyphs(Face, HB_OT_TAG_GPOS, L, Glyphs, Glyphs, Glyphs, Glyphs);
    for (hb_codepoint_t G = HB_SET_VALUE_INVALID; hb_set_next(Glyphs, &G);)
      if (G < Plain.size()) Plain[G] = false;
    hb_set_destroy(Glyphs);
  }
  return true;
}

// A legacy kerning table is read by HarfBuzz pair by pair too (each pair's value split over its
// two glyphs) as long as every subtable is a plain horizontal pair list.
bool LegacyKerningIsPairwise(hb_face_t* Face) {
  const TTable T(Face, HB_TAG('k', 'e', 'r', 'n'));
  if (T.Length == 0) return true;
  if (!T.Has(0, 4)) return false;
  if (Be16(T.Data) == 0) {
    const unsigned Count = Be16(T.Data + 2);
    std::size_t At = 4;
    for (unsigned I = 0; I < Count; ++I) {
      if (!T.Has(At, 6)) return false;
      const unsigned Length = Be16(T.Data + At + 2), Coverage = Be16(T.Data + At + 4);
      // Format 0, horizontal, neither minimum values nor cross-stream.
      if ((Coverage >> 8) != 0 || (Coverage & 0x0F) != 0x01 || Length < 6) return false;
      At += Length;
    }
    return true;
  }
  if (!T.Has(0, 8) || Be32(T.Data) != 0x00010000) return false;
  const std::uint32_t Count = Be32(T.Data + 4);
  std::size_t At = 8;
  for (std::uint32_t I = 0; I < Count; ++I) {
    if (!T.Has(At, 8)) return false;
    const std::uint32_t Length = Be32(T.Data + At);
    const unsigned Coverage = Be16(T.Data + At + 4);
    if ((Coverage & 0xFF) != 0 || (Coverage & 0xE000) != 0 || Length < 8) return false;
    At += Length;
  }
  return true;
}

struct TPairDelta {
  int FirstAdvance = 0, FirstOffset = 0, SecondAdvance = 0, SecondOffset = 0;
  bool Known = false;
};

// The pair values of one face shaped one way: with or without ligatures, in text that HarfBuzz
// takes as Latin (it holds a letter) or as common.
struct TPairShaping {
  std::array<std::uint16_t, PlainCount> Glyph{};
  std::array<int, PlainCount> Advance{}, Offset{};
  std::array<bool, PlainCount> Plain{};
  std::vector<TPairDelta> Pairs = std::vector<TPairDelta>(PlainCount * PlainCount);
};

struct TPairFace {
  bool Usable = false;
  std::vector<bool> Plain;  // per glyph: no layout table may act on it but pair adjustment
  std::unique_ptr<TPairShaping> Ways[2][2];  // [Ligatures][Latin], made when first needed
};

// Shapes Text as ShapeRun shapes a whole run of it, Latin or of common characters.
hb_buffer_t* ShapeProbe(hb_font_t* Font, const char16_t* Text, int Length, bool Ligatures, bool Latin) {
  thread_local struct TBuffer {
    hb_buffer_t* B = hb_buffer_create();
    ~TBuffer() { hb_buffer_destroy(B); }
  } Local;
  hb_buffer_t* Buf = Local.B;
  hb_buffer_clear_contents(Buf);
  hb_buffer_add_utf16(Buf, reinterpret_cast<const std::uint16_t*>(Text), Length, 0, Length);
  hb_buffer_set_direction(Buf, HB_DIRECTION_LTR);
  hb_buffer_set_cluster_level(Buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  if (Latin) hb_buffer_set_script(Buf, HB_SCRIPT_LATIN);
  hb_buffer_guess_segment_properties(Buf);
  // Printable ASCII never needs shaping: it is not kerned.
  Shape(Font, Buf, Ligatures, false);
  return Buf;
}

std::unique_ptr<TPairShaping> MakePairShaping(hb_font_t* Font, const std::vector<bool>& PlainGlyphs, bool Ligatures,
                                              bool Latin) {
  auto P = std::make_unique<TPairShaping>();
  for (std::size_t I = 0; I < PlainCount; ++I) {
    const char16_t C = static_cast<char16_t>(FirstPlain + I);
    hb_buffer_t* Buf = ShapeProbe(Font, &C, 1, Ligatures, Latin);
    unsigned N = 0;
    const hb_glyph_info_t* Info = hb_buffer_get_glyph_infos(Buf, &N);
    if (N != 1 || Info[0].codepoint == 0 || Info[0].codepoint >= PlainGlyphs.size() || !PlainGlyphs[Info[0].codepoint])
      continue;
    const hb_glyph_position_t* Pos = hb_buffer_get_glyph_positions(Buf, nullptr);
    P->Glyph[I] = static_cast<std::uint16_t>(Info[0].codepoint);
    P->Advance[I] = Pos[0].x_advance;
    P->Offset[I] = Pos[0].x_offset;
    P->Plain[I] = true;
  }
  return P;
}

// Whether the face's layout tables allow shaping by pairs; the characters' own values then.
std::unique_ptr<TPairFace> MakePairFace(hb_font_t* Font) {
  auto PF = std::make_unique<TPairFace>();
  hb_face_t* F = hb_font_get_face(Font);
  // Tables of the other layout model or of tracking are followed by HarfBuzz in ways not read here.
  for (hb_tag_t Tag : {HB_TAG('m', 'o', 'r', 'x'), HB_TAG('m', 'o', 'r', 't'), HB_TAG('k', 'e', 'r', 'x'),
                       HB_TAG('t', 'r', 'a', 'k')}) {
    hb_blob_t* B = hb_face_reference_table(F, Tag);
    const bool Has = hb_blob_get_length(B) != 0;
    hb_blob_destroy(B);
    if (Has) return PF;
  }
  const unsigned Glyphs = std::min(hb_face_get_glyph_count(F), 65536u);
  std::vector<bool> Plain(Glyphs, true);
  // Glyphs a substitution may touch, and glyphs positioning may skip over (marks, ligatures).
  const unsigned Subs = hb_ot_layout_table_get_lookup_count(F, HB_OT_TAG_GSUB);
  hb_set_t* Set = hb_set_create();
  for (unsigned L = 0; L < Subs; ++L) hb_ot_layout_lookup_collect_glyphs(F, HB_OT_TAG_GSUB, L, Set, Set, Set, Set);
  for (hb_codepoint_t G = HB_SET_VALUE_INVALID; hb_set_next(Set, &G);)
    if (G < Glyphs) Plain[G] = false;
  hb_set_destroy(Set);
  for (unsigned G = 0; G < Glyphs; ++G) {
    const auto Class = hb_ot_layout_get_glyph_class(F, G);
    if (Class != HB_OT_LAYOUT_GLYPH_CLASS_UNCLASSIFIED && Class != HB_OT_LAYOUT_GLYPH_CLASS_BASE_GLYPH) Plain[G] = false;
  }
  if (!PositioningIsPairwise(F, Plain) || !LegacyKerningIsPairwise(F)) return PF;
  PF->Usable = true;
  PF->Plain = std::move(Plain);
  return PF;
}

struct TPairFaces {
  std::mutex Lock;
  std::unordered_map<const TFontFace*, std::unique_ptr<TPairFace>> Faces;
};

// Shapes Text (printable ASCII only) by pairs into Out; false when the face or a character of
// the text does not allow it.
bool ShapeByPairs(const TFontFace* Face, std::u16string_view Text, bool Ligatures, TShapedRun& Out) {
  bool Latin = false;
  for (char16_t C : Text) {
    if (C < FirstPlain || C > LastPlain) return false;
    Latin = Latin || ((C | 0x20) >= u'a' && (C | 0x20) <= u'z');
  }
  // Made under the lock on first use and kept as long as the faces, like the HarfBuzz fonts.
  static TPairFaces All;
  std::lock_guard<std::mutex> G(All.Lock);
  auto It = All.Faces.find(Face);
  if (It == All.Faces.end()) {
    // Kept for every user's exports: no user's work's memory.
    rt::TMemoryAccountScope Uncounted(nullptr);
    It = All.Faces.emplace(Face, MakePairFace(HBFontOf(Face))).first;
  }
  const std::unique_ptr<TPairFace>& PF = It->second;
  if (!PF->Usable) return false;
  std::unique_ptr<TPairShaping>& Way = PF->Ways[Ligatures][Latin];
  if (!Way) {
    rt::TMemoryAccountScope Uncounted(nullptr);
    Way = MakePairShaping(HBFontOf(Face), PF->Plain, Ligatures, Latin);
  }
  TPairShaping& P = *Way;
  const std::size_t N = Text.size();
  Out.Glyphs.resize(N);
  // Each glyph takes its character's own values and what the pairs with its neighbours add
  // (asked of HarfBuzz the first time a pair comes); a glyph is written once its next pair is
  // known.
  TShapedGlyph* Glyphs = Out.Glyphs.data();
  const char16_t* T = Text.data();
  std::size_t Before = 0;
  int Advance = 0, Offset = 0;
  for (std::size_t I = 0; I < N; ++I) {
    const std::size_t C = T[I] - FirstPlain;
    if (!P.Plain[C]) return false;
    int NextAdvance = P.Advance[C], NextOffset = P.Offset[C];
    if (I > 0) {
      TPairDelta& D = P.Pairs[Before * PlainCount + C];
      if (!D.Known) {
        const char16_t Pair[2] = {T[I - 1], T[I]};
        hb_buffer_t* Buf = ShapeProbe(HBFontOf(Face), Pair, 2, Ligatures, Latin);
        unsigned Count = 0;
        const hb_glyph_info_t* Info = hb_buffer_get_glyph_infos(Buf, &Count);
        // Plain glyphs are never substituted; a pair that still shapes otherwise is not used.
        if (Count != 2 || Info[0].codepoint != P.Glyph[Before] || Info[1].codepoint != P.Glyph[C]) {
          Out.Glyphs.clear();
          return false;
        }
        const hb_glyph_position_t* Pos = hb_buffer_get_glyph_positions(Buf, nullptr);
        D.FirstAdvance = Pos[0].x_advance - P.Advance[Before];
        D.FirstOffset = Pos[0].x_offset - P.Offset[Before];
        D.SecondAdvance = Pos[1].x_advance - P.Advance[C];
        D.SecondOffset = Pos[1].x_offset - P.Offset[C];
        D.Known = true;
      }
      Glyphs[I - 1].Advance = Advance + D.FirstAdvance;
      Glyphs[I - 1].XOffset = Offset + D.FirstOffset;
      NextAdvance += D.SecondAdvance;
      NextOffset += D.SecondOffset;
    }
    TShapedGlyph& SG = Glyphs[I];
    SG.Glyph = P.Glyph[C];
    SG.Text = std::u16string_view(T + I, 1);
    SG.IsSpace = T[I] == u' ';
    Advance = NextAdvance;
    Offset = NextOffset;
    Before = C;
  }
  if (N > 0) {
    Glyphs[N - 1].Advance = Advance;
    Glyphs[N - 1].XOffset = Offset;
  }
  return true;
}

} // namespace

TGlyphBox GlyphInkBox(const TFontFace* Face, unsigned Glyph) {
  TGlyphBox Box;
  hb_glyph_extents_t E{};
  if (!Face || !hb_font_get_glyph_extents(HBFontOf(Face), Glyph, &E)) return Box;
  Box.XMin = std::min(E.x_bearing, E.x_bearing + E.width);
  Box.XMax = std::max(E.x_bearing, E.x_bearing + E.width);
  Box.YMax = std::max(E.y_bearing, E.y_bearing + E.height);
  Box.YMin = std::min(E.y_bearing, E.y_bearing + E.height);
  return Box;
}

long long TShapedRun::Width() const {
  long long W = 0;
  for (const auto& G : Glyphs) W += G.Advance;
  return W;
}

namespace {

bool IsShapedCharacter(char32_t C);

// What shaping a text needs beside its runs: kept from text to text by a caller that shapes
// many (a paragraph's words), so that each allocates nothing once warm.
struct TShapingScratch {
  std::vector<FriBidiChar> Chars;
  std::vector<std::size_t> Starts;  // code unit of each code point, and the text's end
  std::vector<FriBidiLevel> Levels;
  std::vector<FriBidiCharType> Types;
  std::vector<FriBidiBracketType> Brackets;
  std::vector<const TFontFace*> Faces;
  std::vector<char> Kinds;    // per code point: what it is to shaping
  std::vector<char> Kerned;   // per code point: its word needs shaping
  std::vector<char> Skipped;  // per code unit: left out of shaping (empty when none is)
  std::vector<TLogicalRun> Runs;
  std::vector<std::size_t> Order;
};

// Shapes Text into Result, whose runs and glyph vectors are reused.
void ShapeTextRuns(const TFontFace* Face, std::u16string_view Text, bool RTLBase, bool Ligatures,
                   TShapingScratch& S, std::vector<TShapedRun>& Result) {
  std::size_t Used = 0;
  if (!Face || Text.empty()) {
    Result.clear();
    return;
  }
  // The code points shaping takes, with the code unit where each starts and what each is to
  // shaping. Left out (their code units marked in Skipped, which stays empty when none is): the
  // middle of long runs of invisible controls, and the marks of a cluster past MaxClusterMarks.
  enum : char { Letter, Mark, Invisible, Nesting };
  std::vector<FriBidiChar>& Chars = S.Chars;
  std::vector<std::size_t>& Starts = S.Starts;
  std::vector<char>& Kinds = S.Kinds;
  std::vector<char>& Skipped = S.Skipped;
  Chars.clear();
  Starts.clear();
  Kinds.clear();
  Skipped.clear();
  bool AnyLeft = false;
  auto Leave = [&](std::size_t From, std::size_t To) {
    if (Skipped.empty()) Skipped.assign(Text.size(), 0);
    std::fill(Skipped.begin() + static_cast<std::ptrdiff_t>(From), Skipped.begin() + static_cast<std::ptrdiff_t>(To), 1);
    AnyLeft = true;
  };
  auto Take = [&](char32_t C, std::size_t At, char Kind) {
    Chars.push_back(C);
    Starts.push_back(At);
    Kinds.push_back(Kind);
  };
  auto Decode = [&](std::size_t I, std::size_t& Len) {
    char32_t C = Text[I];
    Len = 1;
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) {
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      Len = 2;
    }
    return C;
  };
  auto IsCollapsible = [](char32_t C) { return C >= 0xAD && IsInvisibleControl(C) && !IsBidiNesting(C); };
  std::size_t Marks = 0;
  for (std::size_t I = 0; I < Text.size();) {
    std::size_t Len = 1;
    const char32_t C = Decode(I, Len);
    if (IsCollapsible(C)) {
      // A run of invisible controls at once: its first and its last InvisibleRunEnds are taken.
      // Invisible controls between marks leave their count as it was.
      char32_t LastC[InvisibleRunEnds];
      std::size_t LastAt[InvisibleRunEnds];
      std::size_t Count = 0, J = I, L = 1;
      for (char32_t D = C; J < Text.size() && IsCollapsible(D = Decode(J, L)); J += L, ++Count) {
        if (Count < InvisibleRunEnds) Take(D, J, Invisible);
        LastC[Count % InvisibleRunEnds] = D;
        LastAt[Count % InvisibleRunEnds] = J;
      }
      if (Count > 2 * InvisibleRunEnds) {
        const std::size_t AfterFirst = Starts.back() + (Chars.back() > 0xFFFF ? 2 : 1);
        Leave(AfterFirst, LastAt[(Count - InvisibleRunEnds) % InvisibleRunEnds]);
      }
      for (std::size_t K = std::max(InvisibleRunEnds, Count - std::min(Count, InvisibleRunEnds)); K < Count; ++K)
        Take(LastC[K % InvisibleRunEnds], LastAt[K % InvisibleRunEnds], Invisible);
      I = J;
      continue;
    }
    char Kind = Letter;
    if (C >= 0xAD && IsInvisibleControl(C)) Kind = Nesting;
    else if (IsMark(C)) Kind = Mark;
    Marks = Kind == Mark ? Marks + 1 : 0;
    if (Marks > MaxClusterMarks) Leave(I, I + Len);
    else Take(C, I, Kind);
    I += Len;
  }
  Starts.push_back(Text.size());
  const std::size_t N = Chars.size();

  // Only the words (between blanks) that need shaping are kerned, each shaped as a run of its
  // own: the layout measures the rest a character at a time, and a word's glyphs then depend on
  // the word alone, so a line is measured with the advances it is drawn with whatever paragraph
  // it was wrapped from.
  std::vector<char>& Kerned = S.Kerned;
  Kerned.assign(N, 0);
  for (std::size_t I = 0; I < N;) {
    if (Chars[I] == u' ') {
      ++I;
      continue;
    }
    std::size_t J = I;
    bool Shaped = false;
    for (; J < N && Chars[J] != u' '; ++J) Shaped = Shaped || (Chars[J] >= 0x300 && IsShapedCharacter(Chars[J]));
    if (Shaped) std::fill(Kerned.begin() + static_cast<std::ptrdiff_t>(I), Kerned.begin() + static_cast<std::ptrdiff_t>(J), 1);
    I = J;
  }

  // Bidirectional levels (all 0 for left-to-right text under a left-to-right paragraph).
  std::vector<FriBidiLevel>& Levels = S.Levels;
  Levels.assign(N, 0);
  bool AnyRTL = RTLBase;
  // Nothing below U+0590 is written right to left; of the invisible controls, the right-to-left
  // mark, embedding, override and isolates may make it so.
  for (std::size_t I = 0; I < N && !AnyRTL; ++I) {
    const char32_t C = Chars[I];
    if (Kinds[I] == Letter || Kinds[I] == Mark) AnyRTL = C >= 0x590 && FRIBIDI_IS_RTL(fribidi_get_bidi_type(C));
    else AnyRTL = C == 0x200F || C == 0x61C || C == 0x202B || C == 0x202E || C == 0x2067 || C == 0x2068;
  }
  if (AnyRTL) {
    S.Types.resize(N);
    S.Brackets.resize(N);
    fribidi_get_bidi_types(Chars.data(), static_cast<FriBidiStrIndex>(N), S.Types.data());
    fribidi_get_bracket_types(Chars.data(), static_cast<FriBidiStrIndex>(N), S.Types.data(), S.Brackets.data());
    FriBidiParType Base = RTLBase ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    if (!fribidi_get_par_embedding_levels_ex(S.Types.data(), S.Brackets.data(), static_cast<FriBidiStrIndex>(N), &Base,
                                             Levels.data()))
      std::fill(Levels.begin(), Levels.end(), RTLBase ? 1 : 0);
  }

  // Faces: the font's own where it has the character, else the first face of the fallback
  // chain that has it, else the installed face that covers it, else the font's own missing glyph.
  // Marks and invisible controls never choose a face of their own: they follow the character
  // before them.
  hb_font_t* Own = HBFontOf(Face);
  const std::vector<const TFontFace*>* Chain = nullptr;
  std::vector<const TFontFace*>& Faces = S.Faces;
  Faces.assign(N, Face);
  for (std::size_t I = 0; I < N; ++I) {
    const char32_t C = Chars[I];
    if (I > 0 && Kinds[I] != Letter) {
      Faces[I] = Faces[I - 1];
      continue;
    }
    if (C < 0x20 || HasGlyph(Own, C)) continue;
    if (!Chain) Chain = &FallbackFaces(Face->Bold(), Face->Italic());
    const auto In = std::find_if(Chain->begin(), Chain->end(),
                                 [&](const TFontFace* F) { return F != Face && HasGlyph(HBFontOf(F), C); });
    if (In != Chain->end()) Faces[I] = *In;
    else if (const TFontFace* F = CoveringFace(Face, C)) Faces[I] = F;
  }

  // Logical runs of one face, one level and one word that needs shaping (or none), cut before
  // MaxShapedRunLength.
  std::vector<TLogicalRun>& Runs = S.Runs;
  Runs.clear();
  for (std::size_t I = 0; I < N; ++I) {
    const bool K = Kerned[I] != 0;
    const bool Cut = !Runs.empty() && Starts[I] - Runs.back().Start >= MaxShapedRunLength;
    if (Runs.empty() || Cut || Runs.back().Face != Faces[I] || Runs.back().Level != Levels[I] ||
        Runs.back().Kerned != K)
      Runs.push_back({Starts[I], Starts[I], Faces[I], Levels[I], K, false});
    Runs.back().End = Starts[I + 1];
    // Code units left out follow the code point.
    if (AnyLeft && Starts[I + 1] - Starts[I] > (Chars[I] > 0xFFFF ? 2u : 1u)) Runs.back().Skips = true;
  }
  const char* Skips = Skipped.empty() ? nullptr : Skipped.data();
  // Visual order of the runs: from the highest level down to the lowest odd one, every
  // sequence of runs at that level or above is reversed.
  std::vector<std::size_t>& Order = S.Order;
  Order.resize(Runs.size());
  for (std::size_t I = 0; I < Order.size(); ++I) Order[I] = I;
  int MaxLevel = 0, MinOdd = 255;
  for (const auto& R : Runs) {
    MaxLevel = std::max(MaxLevel, R.Level);
    if (R.Level & 1) MinOdd = std::min(MinOdd, R.Level);
  }
  for (int L = MaxLevel; L >= MinOdd && L > 0; --L)
    for (std::size_t I = 0; I < Order.size();) {
      if (Runs[Order[I]].Level < L) {
        ++I;
        continue;
      }
      std::size_t J = I;
      while (J < Order.size() && Runs[Order[J]].Level >= L) ++J;
      std::reverse(Order.begin() + static_cast<std::ptrdiff_t>(I), Order.begin() + static_cast<std::ptrdiff_t>(J));
      I = J;
    }
  for (std::size_t K : Order) {
    const TLogicalRun& R = Runs[K];
    const bool RTL = (R.Level & 1) != 0;
    if (Used == 0 || Result[Used - 1].Face != R.Face || Result[Used - 1].RTL != RTL) {
      if (Used == Result.size()) Result.emplace_back();
      TShapedRun& Out = Result[Used++];
      Out.Face = R.Face;
      Out.RTL = RTL;
      Out.Glyphs.clear();
    }
    ShapeRun(Text, R, Ligatures, R.Skips ? Skips : nullptr, Result[Used - 1]);
  }
  Result.resize(Used);
}

} // namespace

std::vector<TShapedRun> ShapeText(const TFontFace* Face, std::u16string_view Text, bool RTLBase, bool Ligatures) {
  std::vector<TShapedRun> Runs;
  ShapeText(Face, Text, RTLBase, Ligatures, Runs);
  return Runs;
}

void ShapeText(const TFontFace* Face, std::u16string_view Text, bool RTLBase, bool Ligatures,
               std::vector<TShapedRun>& Out) {
  // Left-to-right printable ASCII of one run, in a face that shapes it pair by pair, goes into a
  // run that keeps its glyph buffer.
  if (Face && !Text.empty() && !RTLBase && Text.size() < MaxShapedRunLength) {
    Out.resize(1);
    TShapedRun& Run = Out.front();
    Run.Face = Face;
    Run.RTL = false;
    if (ShapeByPairs(Face, Text, Ligatures, Run)) return;
  }
  TShapingScratch S;
  ShapeTextRuns(Face, Text, RTLBase, Ligatures, S, Out);
}

std::vector<TShapedRun> ShapeTextWhole(const TFontFace* Face, std::u16string_view Text, bool RTLBase,
                                       bool Ligatures) {
  TShapingScratch S;
  std::vector<TShapedRun> Runs;
  ShapeTextRuns(Face, Text, RTLBase, Ligatures, S, Runs);
  return Runs;
}

bool ShapesByPairs(const TFontFace* Face) {
  TShapedRun Run;
  return Face != nullptr && ShapeByPairs(Face, u"Ab", true, Run);
}


bool UsesLigatures(std::string_view Family, const TFontFace* Face) {
  return !IsLigaturelessFont(Family) && !(Face && IsLigaturelessFont(Face->Family()));
}

// ---- Which text needs shaping

namespace {

// Code points whose glyphs or places only shaping gives, as ranges in ascending order: marks,
// joiners and controls, and the blocks of the scripts with joining or reordering.
constexpr std::pair<char32_t, char32_t> ShapedRanges[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05C7},   {0x0600, 0x08FF},   {0x0900, 0x0DFF},
    {0x0E00, 0x0FFF},   {0x1000, 0x109F},   {0x1100, 0x11FF},   {0x135D, 0x135F},   {0x1700, 0x18AF},
    {0x1900, 0x1AFF},   {0x1B00, 0x1CFF},   {0x1DC0, 0x1DFF},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x206F},   {0x20D0, 0x20FF},   {0x2CEF, 0x2CF1},   {0x2D7F, 0x2D7F},   {0x2DE0, 0x2DFF},
    {0x302A, 0x302F},   {0x3099, 0x309A},   {0xA66F, 0xA67F},   {0xA69E, 0xA69F},   {0xA6F0, 0xA6F1},
    {0xA800, 0xA82F},   {0xA840, 0xA8FF},   {0xA900, 0xA9FF},   {0xAA00, 0xAAFF},   {0xABC0, 0xABFF},
    {0xD7B0, 0xD7FF},   {0xFB1D, 0xFB4F},   {0xFB50, 0xFDFF},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},
    {0xFE70, 0xFEFF},   {0x101FD, 0x101FD}, {0x102E0, 0x102E0}, {0x10376, 0x1037A}, {0x10A00, 0x10A5F},
    {0x10AC0, 0x10AFF}, {0x10D00, 0x10D3F}, {0x10F30, 0x10F6F}, {0x11000, 0x11FFF}, {0x16AF0, 0x16AFF},
    {0x16B30, 0x16B36}, {0x16F00, 0x16F9F}, {0x1BC9D, 0x1BC9E}, {0x1D165, 0x1D1AD}, {0x1D242, 0x1D244},
    {0x1E000, 0x1E02F}, {0x1E130, 0x1E136}, {0x1E2EC, 0x1E2EF}, {0x1E8D0, 0x1E95F}, {0x1F1E6, 0x1F1FF},
    {0x1F3FB, 0x1F3FF}, {0xE0000, 0xE0FFF}};

bool IsShapedCharacter(char32_t C) {
  // Kana, the ideographs and the Hangul syllables, the bulk of text past Latin, at a glance.
  if ((C >= 0x30A0 && C < 0xA66F) || (C >= 0xAC00 && C < 0xD7B0)) return false;
  const auto* End = std::end(ShapedRanges);
  const auto* It = std::lower_bound(std::begin(ShapedRanges), End, C,
                                    [](const std::pair<char32_t, char32_t>& R, char32_t V) { return R.second < V; });
  return It != End && It->first <= C;
}

} // namespace

bool NeedsShaping(std::u16string_view Text) {
  const std::size_t N = Text.size();
  for (std::size_t I = 0; I < N; ++I) {
    char32_t C = Text[I];
    if (C < 0x300) continue;
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < N && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) {
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      ++I;
    }
    if (IsShapedCharacter(C)) return true;
  }
  return false;
}

// ---- Advances of shaped text

namespace {

// A paragraph repeats its words, and a word's advances depend on the word alone: each word of
// up to CachedWordLength code units is shaped once per call, up to MaxCachedWords of them.
constexpr std::size_t CachedWordLength = 64;
constexpr std::size_t MaxCachedWords = 4096;

// Where a text of a word too long to shape whole may be cut at To: not inside a surrogate pair,
// nor before a mark or an invisible control (within a short look back).
std::size_t PieceEnd(std::u16string_view Text, std::size_t From, std::size_t To) {
  for (std::size_t K = To; K > From + 1 && To - K < 64; --K) {
    const char16_t C = Text[K];
    const bool Joins = (C >= 0xDC00 && C < 0xE000) || (C >= 0x300 && (IsInvisibleControl(C) || IsMark(C)));
    if (!Joins) return K;
  }
  if (Text[To] >= 0xDC00 && Text[To] < 0xE000 && To > From + 1) --To;
  return To;
}

} // namespace

void ShapedAdvances(const TFontFace* Face, int PixelSize, std::u16string_view Text, bool RTLBase, bool Ligatures,
                    int* Out) {
  const std::size_t N = Text.size();
  if (!Face || N == 0) return;
  // A cluster's font units, scaled to the em and rounded half away from zero, once.
  auto Scaled = [PixelSize](long long Units, int UnitsPerEm) {
    const long long P = Units * PixelSize, E = std::max(1, UnitsPerEm);
    const long long Q = (std::llabs(P) * 2 + E) / (2 * E);
    return static_cast<int>(std::clamp<long long>(P < 0 ? -Q : Q, -0x3FFFFFFF, 0x3FFFFFFF));
  };
  TShapingScratch Scratch;
  std::vector<TShapedRun> Runs;
  // The code units [From, To) shaped as a text of their own.
  auto ShapePart = [&](std::size_t From, std::size_t To) {
    const std::u16string_view Part = Text.substr(From, To - From);
    std::fill(Out + From, Out + To, -1);
    ShapeTextRuns(Face, Part, RTLBase, Ligatures, Scratch, Runs);
    for (const TShapedRun& Run : Runs) {
      const int Em = Run.Face ? Run.Face->UnitsPerEm() : 1;
      // The glyphs of a cluster follow the one holding its text in a left-to-right run and
      // precede it in a right-to-left one.
      const std::size_t Count = Run.Glyphs.size();
      auto Logical = [&](std::size_t K) -> const TShapedGlyph& { return Run.Glyphs[Run.RTL ? Count - 1 - K : K]; };
      for (std::size_t K = 0; K < Count;) {
        const TShapedGlyph& G = Logical(K);
        long long Units = G.Advance;
        std::size_t J = K + 1;
        for (; J < Count && Logical(J).Text.empty(); ++J) Units += Logical(J).Advance;
        // The cluster's first code unit, from the view shaping made of the text.
        if (!G.Text.empty()) {
          const std::size_t At = From + static_cast<std::size_t>(G.Text.data() - Part.data());
          if (At < To) Out[At] = Scaled(Units, Em);
        }
        K = J;
      }
    }
  };
  std::unordered_map<std::u16string_view, std::size_t> Known;  // a word's advances in Kept
  std::vector<int> Kept;
  // A long word is shaped in pieces, so that its glyphs are never all held at once.
  constexpr std::size_t Piece = 4 * MaxShapedRunLength;
  for (std::size_t I = 0; I < N;) {
    if (Text[I] == u' ') {
      ++I;
      continue;
    }
    std::size_t J = I;
    while (J < N && Text[J] != u' ') ++J;
    const std::u16string_view Word = Text.substr(I, J - I);
    if (!NeedsShaping(Word)) {
    } else if (Word.size() <= CachedWordLength) {
      const auto It = Known.find(Word);
      if (It != Known.end()) {
        std::copy_n(Kept.begin() + static_cast<std::ptrdiff_t>(It->second), Word.size(), Out + I);
      } else {
        ShapePart(I, J);
        if (Known.size() < MaxCachedWords) {
          Known.emplace(Word, Kept.size());
          Kept.insert(Kept.end(), Out + I, Out + J);
        }
      }
    } else {
      for (std::size_t From = I; From < J;) {
        const std::size_t To = J - From > Piece ? PieceEnd(Text, From, From + Piece) : J;
        ShapePart(From, To);
        From = To;
      }
    }
    I = J;
  }
}

} // namespace gfx
