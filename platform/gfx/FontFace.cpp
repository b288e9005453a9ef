/*
 * Loads installed font files through FreeType into cached faces, picks a face for each character
 * and measures text at a pixel size, with FriBidi helpers for visual order. One mutex, FontLock,
 * guards FreeType and every TFaceCache map. FindFace and TSizedFont::Get look up under it, release
 * it to ask fontconfig or build, then take it again to insert, and the first entry kept wins. A
 * character is looked up in the face itself, then in the fallback chain for its style, then in a
 * face fontconfig finds that covers it. TSizedFont keeps per-character advances in 256-slot pages
 * and lock-free ASCII slots.
 */
#include "platform/gfx/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <fribidi.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/gfx/FontData.h"
#include "platform/rt/WorkAccount.h"

namespace gfx {

namespace {

// Each row maps a family a template may name to the installed family used in its place;
// ResolveFontFamily matches the first column ignoring ASCII case, and FontAliases hands the table
// to FontFamilyNames.
constexpr TFontAlias Aliases[] = {
    {"Arial", "Liberation Sans"},
    {"Arial Narrow", "Liberation Sans Narrow"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    // The usual stand-ins of the same metrics, so templates naming them measure alike.
    {"Helvetica", "Liberation Sans"},
    {"Times", "Liberation Serif"},
    {"Courier", "Liberation Mono"},
    // The template's title face, a humanist sans: DejaVu Sans is the humanist sans every
    // installation has (fonts-dejavu-core).
    {"Humnst777 BT", "DejaVu Sans"},
};

// Only A to Z are folded; other bytes, UTF-8 included, pass unchanged, so names differing only in
// non-ASCII case stay different keys.
char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

std::string LowerText(std::string_view S) {
  std::string R(S);
  for (char& C : R) C = LowerAscii(C);
  return R;
}

// FreeType's library, its faces and the caches below are used under this one lock.
std::mutex& FontLock() {
  static std::mutex M;
  return M;
}

// FreeType is initialised on first call only; a failed init leaves a null library, and Load then
// returns no face rather than failing later.
FT_Library Library() {
  struct TLib {
    FT_Library L = nullptr;
    TLib() {
      if (FT_Init_FreeType(&L) != 0) L = nullptr;
    }
    ~TLib() {
      if (L) FT_Done_FreeType(L);
    }
  };
  static TLib Lib;
  return Lib.L;
}

// Opening at the end makes tellg the file size; an empty, unreadable or over-MaxFontFileSize file
// gives an empty vector, which Load takes as no face.
std::vector<std::uint8_t> ReadFile(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary | std::ios::ate);
  if (!In) return {};
  const std::streamoff Size = In.tellg();
  if (Size <= 0 || static_cast<std::uint64_t>(Size) > MaxFontFileSize) return {};
  std::vector<std::uint8_t> Data(static_cast<std::size_t>(Size));
  In.seekg(0);
  if (!In.read(reinterpret_cast<char*>(Data.data()), Size)) return {};
  return Data;
}

// Glyph index 0 is FreeType's missing glyph, and a null face answers 0 too, so callers read 0 as
// "not in this face".
unsigned CharIndex(FT_Face F, char32_t C) { return F ? FT_Get_Char_Index(F, C) : 0; }

// Advance in font units, unscaled; a failed query gives 0.
int AdvanceUnits(FT_Face F, unsigned Glyph) {
  FT_Fixed A = 0;
  if (!F || FT_Get_Advance(F, Glyph, FT_LOAD_NO_SCALE, &A) != 0) return 0;
  return static_cast<int>(A);
}

// Units scaled to an em of Px pixels, rounded half away from zero.
int Scale(long long Units, int Px, int UnitsPerEm) {
  // Example: 1139 units at 20 px with a 2048 em: P = 22780, Q = (45560 + 2048) / 4096 = 11; -1139
  // gives -11, and exactly half (1024 units at 1 px) rounds up to 1.
  const long long P = Units * Px;
  const long long Q = (std::llabs(P) * 2 + UnitsPerEm) / (2LL * UnitsPerEm);
  return static_cast<int>(P < 0 ? -Q : Q);
}

// Whether a character is ever drawn: controls and the default-ignorable characters (joiners,
// bidirectional controls, variation selectors ...) are not, whichever face has them, so they
// never send a text to another face.
bool HasInk(char32_t C) {
  constexpr std::pair<char32_t, char32_t> Invisible[] = {
      {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},
      {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x200B, 0x200F}, {0x2028, 0x202E},
      {0x2060, 0x206F}, {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0},
      {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}};
  // Ranges are inclusive and scanned in order; any hit makes the character inkless.
  for (const auto& R : Invisible)
    if (C >= R.first && C <= R.second) return false;
  return true;
}

} // namespace

// Faces by file and index, and which face each (family, style) request found.
struct TFaceCache {
  // Owns each loaded face, keyed by file and face index, so families resolving to the same file
  // share one face; pointers handed out live as long as the cache.
  std::map<std::pair<std::string, int>, std::unique_ptr<TFontFace>> Faces;
  // Keys are the lower-cased family and the asked style; a null value records a family that found
  // no usable face.
  std::map<std::tuple<std::string, bool, bool>, const TFontFace*> Requests;
  // Shared pointers, so a caller keeps its sized font when this map is cleared.
  std::map<std::pair<const TFontFace*, int>, std::shared_ptr<const TSizedFont>> Sized;
  // CoveringFace's answers by asking face and character, a null face included.
  struct TCoveringHash {
    std::size_t operator()(const std::pair<const TFontFace*, char32_t>& K) const {
      // Combines the pointer hash and the code point; entries with a null face hash on the null
      // pointer like any other.
      return std::hash<const void*>()(K.first) * 31 + K.second;
    }
  };
  std::unordered_map<std::pair<const TFontFace*, char32_t>, const TFontFace*, TCoveringHash> Covering;

  // The library is made first so that it outlives the faces at exit.
  TFaceCache() { Library(); }
  static TFaceCache& Get() {
    static TFaceCache C;
    return C;
  }

  // A failed read or open returns null and stores nothing here, so the file is tried again on the
  // next Load unless the caller keeps the answer, as Requests and Covering do.
  const TFontFace* Load(const TFontFile& File, bool Bold, bool Italic) {
    auto Key = std::make_pair(File.FileName, File.FaceIndex);
    auto It = Faces.find(Key);
    if (It != Faces.end()) return It->second.get();
    std::unique_ptr<TFontFace> Face(new TFontFace);
    // FT_New_Memory_Face reads from this buffer for the whole life of the face, so FData must stay
    // unchanged while FFace exists.
    Face->FData = ReadFile(File.FileName);
    if (Face->FData.empty() || !Library()) return nullptr;
    FT_Face F = nullptr;
    if (FT_New_Memory_Face(Library(), Face->FData.data(), static_cast<FT_Long>(Face->FData.size()),
                           File.FaceIndex, &F) != 0)
      return nullptr;
    // With no charmap chosen by FreeType, Unicode is asked for so FT_Get_Char_Index takes code
    // points.
    if (!F->charmap) FT_Select_Charmap(F, FT_ENCODING_UNICODE);
    Face->FFace = F;
    Face->FFamily = File.Family;
    Face->FFileName = File.FileName;
    Face->FFaceIndex = File.FaceIndex;
    // The style the file really has: a family without a bold file answers a bold request
    // with its regular face, which the PDF export then thickens itself.
    (void)Bold;
    (void)Italic;
    Face->FBold = (F->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    Face->FItalic = (F->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    // A zero em from the header is replaced by 2048 so Scale never divides by zero.
    Face->FUnitsPerEm = F->units_per_EM > 0 ? F->units_per_EM : 2048;
    const auto* OS2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(F, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF; then the hhea values are used, the
    // descender negated so FDescent is positive like usWinDescent.
    if (OS2 && OS2->version != 0xFFFF && OS2->usWinAscent + OS2->usWinDescent > 0) {
      Face->FAscent = OS2->usWinAscent;
      Face->FDescent = OS2->usWinDescent;
    } else {
      Face->FAscent = F->ascender;
      Face->FDescent = -F->descender;
    }
    TFontFace::TMetrics& M = Face->FMetrics;
    M.XMin = static_cast<int>(F->bbox.xMin);
    M.YMin = static_cast<int>(F->bbox.yMin);
    M.XMax = static_cast<int>(F->bbox.xMax);
    M.YMax = static_cast<int>(F->bbox.yMax);
    M.MaxWidth = F->max_advance_width;
    M.NumGlyphs = static_cast<int>(F->num_glyphs);
    M.FixedPitch = FT_IS_FIXED_WIDTH(F);
    if (const auto* Post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(F, FT_SFNT_POST)))
      M.ItalicAngle = static_cast<double>(Post->italicAngle) / 65536.0;  // 16.16 fixed
    if (OS2 && OS2->version != 0xFFFF) {
      M.AvgWidth = OS2->xAvgCharWidth;
      M.Weight = OS2->usWeightClass ? OS2->usWeightClass : 400;
      if (OS2->version >= 2) {
        M.CapHeight = OS2->sCapHeight;
        M.XHeight = OS2->sxHeight;
      }
    }
    // Defaults when the tables give none: cap height 70% of ascent (1854 units gives 1297) and
    // average width half the em.
    if (M.CapHeight <= 0) M.CapHeight = Face->FAscent * 7 / 10;
    if (M.AvgWidth <= 0) M.AvgWidth = Face->FUnitsPerEm / 2;
    const TFontFace* Result = Face.get();
    Faces.emplace(Key, std::move(Face));
    return Result;
  }

  // CoveringFace under the font lock.
  const TFontFace* CoveringLocked(const TFontFace* Face, char32_t C) {
    // Inkless characters answer null at once and are not cached.
    if (!HasInk(C)) return nullptr;
    const auto Key = std::make_pair(Face, C);
    auto It = Covering.find(Key);
    if (It != Covering.end()) return It->second;
    // The faces and the answers are the process's, whichever user's work asked first.
    rt::TProcessMemoryScope Shared;
    // With a null face fontconfig is asked for HumanistSansFamily in regular style.
    const bool Bold = Face && Face->Bold(), Italic = Face && Face->Italic();
    TFontFile File;
    const TFontFace* Found = nullptr;
    if (FindFontFileFor(C, Face ? Face->Family() : std::string(HumanistSansFamily), Bold, Italic, File)) {
      Found = Load(File, Bold, Italic);
      // fontconfig's character set can claim a character the face's cmap does not map; such a face
      // is rejected and null is kept as the answer.
      if (Found && CharIndex(static_cast<FT_Face>(Found->FFace), C) == 0) Found = nullptr;
    }
    // The cache is bounded by clearing it whole when full; answers are then rebuilt on demand.
    if (Covering.size() >= MaxCoveringAnswers) Covering.clear();
    Covering[Key] = Found;
    return Found;
  }
};

std::span<const TFontAlias> FontAliases() { return Aliases; }

// Returns the installed family of the first matching alias, otherwise the name as given, case
// kept.
std::string ResolveFontFamily(std::string_view Family) {
  const std::string Lower = LowerText(Family);
  for (const TFontAlias& A : Aliases)
    if (LowerText(A.Family) == Lower) return A.Installed;
  return std::string(Family);
}

TFontFace::~TFontFace() {
  if (FFace) FT_Done_Face(static_cast<FT_Face>(FFace));
}

unsigned TFontFace::GlyphIndex(char32_t C) const {
  // Every FreeType call on a face is made under the font lock.
  std::lock_guard<std::mutex> G(FontLock());
  return CharIndex(static_cast<FT_Face>(FFace), C);
}

int TFontFace::GlyphAdvance(unsigned Glyph) const {
  std::lock_guard<std::mutex> G(FontLock());
  return AdvanceUnits(static_cast<FT_Face>(FFace), Glyph);
}

// Two threads may both miss and ask fontconfig; emplace keeps the first answer, and Load hands
// both the same face anyway since faces are cached by file and index.
const TFontFace* FindFace(std::string_view Family, bool Bold, bool Italic) {
  const std::string Key = LowerText(Family);
  {
    std::lock_guard<std::mutex> G(FontLock());
    auto& Requests = TFaceCache::Get().Requests;
    auto It = Requests.find({Key, Bold, Italic});
    if (It != Requests.end()) return It->second;
  }
  // The faces and the answers are the process's, whichever user's work asked first.
  rt::TProcessMemoryScope Shared;
  // fontconfig is asked outside the lock: it is thread-safe and may take a while.
  TFontFile File;
  const bool Found = FindFontFile(std::string(Family), Bold, Italic, File);
  std::lock_guard<std::mutex> G(FontLock());
  TFaceCache& Cache = TFaceCache::Get();
  const TFontFace* Face = Found ? Cache.Load(File, Bold, Italic) : nullptr;
  // An unreadable family is not asked again: keep the answer, a null face included.
  return Cache.Requests.emplace(std::make_tuple(Key, Bold, Italic), Face).first->second;
}

const TFontFace* FallbackFace(bool Bold, bool Italic) { return FindFace(FallbackFamily, Bold, Italic); }

const std::vector<const TFontFace*>& FallbackFaces(bool Bold, bool Italic) {
  // Built once per style under a lock of its own: FindFace takes the font lock itself.
  struct TChains {
    std::mutex Lock;
    bool Built[4] = {};
    std::vector<const TFontFace*> Faces[4];
  };
  static TChains Chains;
  rt::TProcessMemoryScope Shared;
  // Style index 0 to 3: bold adds 1, italic 2, so bold italic uses slot 3.
  const int Style = (Bold ? 1 : 0) | (Italic ? 2 : 0);
  std::lock_guard<std::mutex> G(Chains.Lock);
  std::vector<const TFontFace*>& Faces = Chains.Faces[Style];
  // Each chain is built once per process; a family missing then stays out for good.
  if (!Chains.Built[Style]) {
    for (const char* Family : FallbackFamilies) {
      const TFontFace* F = FindFace(Family, Bold, Italic);
      // A family that is not installed answers with the stand-in, already in the chain.
      if (F && std::find(Faces.begin(), Faces.end(), F) == Faces.end()) Faces.push_back(F);
    }
    Chains.Built[Style] = true;
  }
  return Faces;
}

const TFontFace* CoveringFace(const TFontFace* Face, char32_t C) {
  std::lock_guard<std::mutex> G(FontLock());
  return TFaceCache::Get().CoveringLocked(Face, C);
}

// Returns null when neither the face, its style's fallback chain, nor a covering face maps C.
const TFontFace* FaceForCharacter(const TFontFace* Face, char32_t C) {
  if (Face && Face->GlyphIndex(C) != 0) return Face;
  for (const TFontFace* F : FallbackFaces(Face && Face->Bold(), Face && Face->Italic()))
    if (F != Face && F->GlyphIndex(C) != 0) return F;
  return CoveringFace(Face, C);
}

std::shared_ptr<const TSizedFont> TSizedFont::Get(const TFontFace* Face, int PixelSize) {
  // Sizes are clamped, so 0 and -5 both share the size-1 entry.
  PixelSize = std::clamp(PixelSize, 1, MaxPixelSize);
  {
    std::lock_guard<std::mutex> G(FontLock());
    auto& Sized = TFaceCache::Get().Sized;
    auto It = Sized.find({Face, PixelSize});
    if (It != Sized.end()) return It->second;
  }
  // Kept for every user: the process's.
  rt::TProcessMemoryScope Shared;
  // Built outside the font lock because the constructor calls FallbackFaces, which calls FindFace,
  // which takes this non-recursive lock.
  auto Made = std::make_shared<const TSizedFont>(Face, PixelSize);
  std::lock_guard<std::mutex> G(FontLock());
  auto& Sized = TFaceCache::Get().Sized;
  if (Sized.size() >= MaxSizedFonts) Sized.clear();
  // If another thread inserted the same key meanwhile, emplace returns that entry and Made is
  // dropped.
  return Sized.emplace(std::make_pair(Face, PixelSize), std::move(Made)).first->second;
}

TSizedFont::TSizedFont(const TFontFace* Face, int PixelSize)
    : FFace(Face),
      FPixelSize(std::clamp(PixelSize, 1, MaxPixelSize)),
      FPages(new std::unique_ptr<std::int32_t[]>[256]) {
  for (const TFontFace* F : FallbackFaces(Face && Face->Bold(), Face && Face->Italic()))
    if (F != FFace) FFallbacks.push_back(F);
  // Line metrics come from the face or, without one, the first fallback; with neither, ascent is
  // the pixel size and descent 0.
  const TFontFace* M = FFace ? FFace : FFallbacks.empty() ? nullptr : FFallbacks.front();
  FAscentPx = M ? Scale(M->Ascent(), FPixelSize, M->UnitsPerEm()) : FPixelSize;
  FDescentPx = M ? Scale(M->Descent(), FPixelSize, M->UnitsPerEm()) : 0;
  // -1 marks an ASCII character not yet measured.
  for (auto& A : FAscii) A.store(-1, std::memory_order_relaxed);
}

TSizedFont::~TSizedFont() = default;

TGlyphRef TSizedFont::Glyph(char32_t C) const {
  std::lock_guard<std::mutex> G(FontLock());
  if (FFace) {
    const unsigned I = CharIndex(static_cast<FT_Face>(FFace->FFace), C);
    if (I != 0) return {FFace, I};
  }
  for (const TFontFace* F : FFallbacks) {
    const unsigned I = CharIndex(static_cast<FT_Face>(F->FFace), C);
    if (I != 0) return {F, I};
  }
  if (const TFontFace* F = TFaceCache::Get().CoveringLocked(FFace, C))
      return {F, CharIndex(static_cast<FT_Face>(F->FFace), C)};
  // Nothing maps C: glyph 0, the missing glyph, of the face or first fallback.
  return {FFace ? FFace : FFallbacks.empty() ? nullptr : FFallbacks.front(), 0};
}

int TSizedFont::AdvanceLocked(char32_t C) const {
  std::int32_t* Slot = nullptr;
  // Only characters below 0x10000 are cached; others are worked out on every call.
  if (C < 0x10000) {
    auto& Page = FPages[C >> 8];
    if (!Page) {
      // The sized font is shared: its pages are the process's.
      rt::TProcessMemoryScope Shared;
      Page.reset(new std::int32_t[256]);
      std::fill_n(Page.get(), 256, -1);
    }
    Slot = &Page[C & 0xFF];
    if (*Slot >= 0) return *Slot;
  }
  const TFontFace* F = FFace;
  unsigned I = F ? CharIndex(static_cast<FT_Face>(F->FFace), C) : 0;
  // With no own face the first fallback is taken even without the glyph, so its missing-glyph
  // advance is used; the loop stops at the first fallback that maps C.
  if (I == 0)
    for (const TFontFace* B : FFallbacks) {
      const unsigned J = CharIndex(static_cast<FT_Face>(B->FFace), C);
      if (J != 0 || !F) {
        F = B;
        I = J;
        if (J != 0) break;
      }
    }
  if (I == 0)
    if (const TFontFace* B = TFaceCache::Get().CoveringLocked(FFace, C)) {
      F = B;
      I = CharIndex(static_cast<FT_Face>(B->FFace), C);
    }
  const int A = F ? Scale(AdvanceUnits(static_cast<FT_Face>(F->FFace), I), FPixelSize, F->UnitsPerEm()) : 0;
  if (Slot) *Slot = A;
  // Written under the lock but read without it by Advances.
  if (C < 0x80) FAscii[C].store(A, std::memory_order_relaxed);
  return A;
}

int TSizedFont::Advance(char32_t C) const {
  std::lock_guard<std::mutex> G(FontLock());
  return AdvanceLocked(C);
}

// Out must hold Text.size() ints. Returns true only when the whole text is ASCII, as every unit
// before the locked loop was ASCII. A surrogate pair's advance goes on its high unit and 0 on its
// low unit; a lone surrogate is measured as itself.
bool TSizedFont::Advances(std::u16string_view Text, int* Out) const {
  const std::size_t N = Text.size();
  std::size_t I = 0;
  // ASCII already measured needs no lock; the rest goes on under it from the first other one.
  for (; I < N; ++I) {
    const char16_t C = Text[I];
    if (C >= 0x80) break;
    const std::int32_t A = FAscii[C].load(std::memory_order_relaxed);
    if (A < 0) break;
    Out[I] = A;
  }
  if (I == N) return true;
  bool Ascii = true;
  std::lock_guard<std::mutex> G(FontLock());
  for (; I < N; ++I) {
    char32_t C = Text[I];
    Ascii = Ascii && C < 0x80;
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < N && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      Out[I] = AdvanceLocked(C);
      Out[++I] = 0;
      continue;
    }
    Out[I] = AdvanceLocked(C);
  }
  return Ascii;
}

int TSizedFont::TextWidth(std::u16string_view Text) const {
  std::vector<int> A(Text.size());
  Advances(Text, A.data());
  long long W = 0;
  for (int X : A) W += X;
  // Summed in 64 bits and clamped to the largest int.
  return static_cast<int>(std::min<long long>(W, 0x7FFFFFFF));
}

namespace {

// Code points of Text with the index of each one's first code unit.
void Decode(std::u16string_view Text, std::vector<FriBidiChar>& Chars, std::vector<int>& Starts) {
  // A lone surrogate becomes a code point of its own; a pair yields one code point starting at its
  // high unit.
  for (std::size_t I = 0; I < Text.size(); ++I) {
    char32_t C = Text[I];
    Starts.push_back(static_cast<int>(I));
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) {
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      ++I;
    }
    Chars.push_back(C);
  }
}

} // namespace

bool HasRightToLeft(std::u16string_view Text) {
  std::vector<FriBidiChar> Chars;
  std::vector<int> Starts;
  Decode(Text, Chars, Starts);
  for (FriBidiChar C : Chars)
    if (FRIBIDI_IS_RTL(fribidi_get_bidi_type(C))) return true;
  return false;
}

// Returns code-unit indices in visual order; a pair's two units stay together in logical order.
std::vector<int> BidiVisualOrder(std::u16string_view Text, bool RTLBase) {
  std::vector<int> Order;
  Order.reserve(Text.size());
  std::vector<FriBidiChar> Chars;
  std::vector<int> Starts;
  Decode(Text, Chars, Starts);
  const int N = static_cast<int>(Chars.size());
  std::vector<FriBidiStrIndex> VisToLog(N);
  bool Done = false;
  // FriBidi is skipped for empty text or a left-to-right base with no right-to-left character; if
  // it fails, logical order is kept.
  if (N > 0 && (RTLBase || HasRightToLeft(Text))) {
    std::vector<FriBidiChar> Visual(N);
    FriBidiParType Base = RTLBase ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    Done = fribidi_log2vis(Chars.data(), N, &Base, Visual.data(), nullptr, VisToLog.data(), nullptr) != 0;
  }
  for (int V = 0; V < N; ++V) {
    const int L = Done ? VisToLog[V] : V;
    const int First = Starts[L];
    // Example: "a", a surrogate pair, "b" gives Starts {0, 1, 3}; the pair's code point L = 1
    // emits units 1 and 2.
    const int End = L + 1 < N ? Starts[L + 1] : static_cast<int>(Text.size());
    for (int U = First; U < End; ++U) Order.push_back(U);
  }
  return Order;
}

} // namespace gfx
