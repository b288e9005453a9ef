#pragma once
// Rendered glyphs for the raster canvas. Rendering a glyph (loading its outline, hinting it,
// scanning it) costs far more than copying it, and a page of text draws the same few glyphs
// thousands of times: each glyph is rendered once per face, em size, rendering and turn and kept
// in a cache the whole process shares. The cache is split in shards, each with a lock of its own
// held only to look an entry up or put one in (never while a glyph is rendered), and each keeping
// at most its share of MaxGlyphCacheBytes, the least recently used glyphs leaving first. What it
// keeps is the process's: counted to no user's work.
//
// FreeType's own cache subsystem was not used: its manager is not thread-safe, so it would be
// one per thread (nothing shared) or behind one lock held while glyphs are rendered.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace gfx {

class TFontFace;

// How a glyph's coverage is rendered: grey levels (anti-aliased, the page pictures) or two
// levels.
enum class TGlyphRendering : std::uint8_t { Grey, Mono };

// What one rendered glyph depends on: the face that draws it, its index there, the em size in
// pixels, the rendering, the turn (tenths of a degree counter-clockwise, 0 .. 3599) and whether
// the outline is thickened (bold asked of a face that has none).
struct TGlyphKey {
  const TFontFace* Face = nullptr;
  unsigned Glyph = 0;
  int PixelSize = 0;
  int Turn = 0;
  TGlyphRendering Rendering = TGlyphRendering::Grey;
  bool Thickened = false;
  friend bool operator==(const TGlyphKey&, const TGlyphKey&) = default;
};

// A rendered glyph: Width x Rows coverage values (0 none .. 255 full), row after row, its top
// left corner Left pixels right of and Top pixels above the pen's point on the baseline.
struct TGlyphImage {
  int Left = 0, Top = 0, Width = 0, Rows = 0;
  std::unique_ptr<std::uint8_t[]> Cover;
  // What the cache counts for it: its coverage and its bookkeeping.
  std::size_t Bytes() const;
};

// A bold that the face lacks is its regular outline grown by this share of the em (half of it
// each side of every stroke): the PDF's stroked text (a line width of a 35th of the font size).
inline constexpr int ThickeningPerEm = 35;

// Renders the glyph with FreeType handles of the calling thread's own; an empty image when the
// face cannot draw it. Allocated as the process's (counted to no work).
std::shared_ptr<const TGlyphImage> RenderGlyph(const TGlyphKey& Key);

// The bound of the shared cache: about 100,000 glyphs of body text.
inline constexpr std::size_t MaxGlyphCacheBytes = 32u << 20;

class TGlyphCache {
public:
  explicit TGlyphCache(std::size_t MaxBytes = MaxGlyphCacheBytes);
  ~TGlyphCache();
  TGlyphCache(const TGlyphCache&) = delete;
  TGlyphCache& operator=(const TGlyphCache&) = delete;

  // The cache every raster canvas draws through (never destroyed).
  static TGlyphCache& Shared();

  // The glyph, rendered now when the cache does not hold it. A glyph larger than a shard's share
  // is rendered for the caller alone.
  std::shared_ptr<const TGlyphImage> Get(const TGlyphKey& Key);

  // What the cache holds now, in bytes (never more than MaxBytes) and glyphs.
  std::size_t Bytes() const;
  std::size_t Count() const;
  std::size_t MaxBytes() const { return FMaxBytes; }
  // Glyphs rendered for the cache since it was made (lookups that found none).
  std::uint64_t Rendered() const;
  // Lets every glyph go.
  void Clear();

  static constexpr int Shards = 16;

private:
  struct TShard;
  std::size_t FMaxBytes;
  std::unique_ptr<TShard[]> FShards;
  TShard& ShardOf(const TGlyphKey& Key) const;
};

} // namespace gfx
