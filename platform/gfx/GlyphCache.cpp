#include "platform/gfx/GlyphCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "platform/gfx/FontFace.h"
#include "platform/rt/WorkAccount.h"

namespace gfx {

namespace {

// Grey glyphs are hinted lightly (vertically only, by FreeType's own hinter): stems keep the
// shape and the horizontal places the layout gave them, and text at 100 % reads sharper than
// unhinted outlines and less distorted than the faces' own instructions.
constexpr FT_Int32 GreyLoad = FT_LOAD_TARGET_LIGHT;
constexpr FT_Int32 MonoLoad = FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME;
// What an entry costs beside its coverage: its image, the shared pointer's block, the list's and
// the index's nodes.
constexpr std::size_t EntryOverhead = 160;

// FreeType handles are not shared between threads: each thread opens the faces it renders from
// the font layer's file data once, with a library of its own, and keeps them until it ends.
class TThreadFaces {
public:
  TThreadFaces() {
    if (FT_Init_FreeType(&FLib) != 0) FLib = nullptr;
  }
  ~TThreadFaces() {
    for (auto& [Face, Open] : FFaces)
      if (Open.Face) FT_Done_Face(Open.Face);
    if (FLib) FT_Done_FreeType(FLib);
  }
  TThreadFaces(const TThreadFaces&) = delete;
  TThreadFaces& operator=(const TThreadFaces&) = delete;

  // The thread's handle of Face at an em of PixelSize pixels; null when it cannot be opened.
  FT_Face Get(const TFontFace* Face, int PixelSize) {
    auto It = FFaces.find(Face);
    if (It == FFaces.end()) {
      FT_Face F = nullptr;
      const auto& Data = Face->FileData();
      if (FLib == nullptr || Data.empty() ||
          FT_New_Memory_Face(FLib, Data.data(), static_cast<FT_Long>(Data.size()), Face->FaceIndex(), &F) != 0)
        F = nullptr;
      It = FFaces.emplace(Face, TOpen{F, 0}).first;
    }
    TOpen& O = It->second;
    if (O.Face == nullptr) return nullptr;
    if (O.Size != PixelSize) {
      if (FT_Set_Pixel_Sizes(O.Face, 0, static_cast<FT_UInt>(PixelSize)) != 0) return nullptr;
      O.Size = PixelSize;
    }
    return O.Face;
  }

private:
  struct TOpen {
    FT_Face Face = nullptr;
    int Size = 0;
  };
  FT_Library FLib = nullptr;
  std::unordered_map<const TFontFace*, TOpen> FFaces;
};

std::uint64_t Mix(std::uint64_t X) {
  X ^= X >> 30;
  X *= 0xBF58476D1CE4E5B9ull;
  X ^= X >> 27;
  X *= 0x94D049BB133111EBull;
  return X ^ (X >> 31);
}

struct TKeyHash {
  std::size_t operator()(const TGlyphKey& K) const {
    const std::uint64_t A = reinterpret_cast<std::uintptr_t>(K.Face);
    const std::uint64_t B = static_cast<std::uint64_t>(K.Glyph) << 32 | static_cast<std::uint32_t>(K.PixelSize);
    const std::uint64_t C = static_cast<std::uint64_t>(static_cast<std::uint32_t>(K.Turn)) << 8 |
                            static_cast<std::uint8_t>(K.Rendering) << 1 | (K.Thickened ? 1u : 0u);
    return static_cast<std::size_t>(Mix(A ^ Mix(B ^ Mix(C))));
  }
};

} // namespace

std::size_t TGlyphImage::Bytes() const {
  return EntryOverhead + static_cast<std::size_t>(Width) * static_cast<std::size_t>(Rows);
}

std::shared_ptr<const TGlyphImage> RenderGlyph(const TGlyphKey& Key) {
  // The faces, the image and FreeType's growth are the process's, whoever asked first.
  rt::TProcessMemoryScope Shared;
  auto Image = std::make_shared<TGlyphImage>();
  if (Key.Face == nullptr) return Image;
  thread_local TThreadFaces Faces;
  FT_Face F = Faces.Get(Key.Face, Key.PixelSize);
  if (F == nullptr) return Image;
  if (Key.Turn == 0) {
    FT_Set_Transform(F, nullptr, nullptr);
  } else {
    const double Angle = Key.Turn * std::numbers::pi / 1800;
    const double Cos = std::cos(Angle), Sin = std::sin(Angle);
    FT_Matrix Turn{static_cast<FT_Fixed>(std::lround(Cos * 65536)), static_cast<FT_Fixed>(std::lround(-Sin * 65536)),
                   static_cast<FT_Fixed>(std::lround(Sin * 65536)), static_cast<FT_Fixed>(std::lround(Cos * 65536))};
    FT_Set_Transform(F, &Turn, nullptr);
  }
  const bool Grey = Key.Rendering == TGlyphRendering::Grey;
  if (!Key.Thickened) {
    if (FT_Load_Glyph(F, Key.Glyph, FT_LOAD_RENDER | (Grey ? GreyLoad : MonoLoad)) != 0) return Image;
  } else {
    if (FT_Load_Glyph(F, Key.Glyph, Grey ? GreyLoad : MonoLoad) != 0) return Image;
    // An outline grows by the strength across and along (half of it each side); a face's own
    // bitmaps stay as they are.
    if (F->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      const FT_Pos Strength = static_cast<FT_Pos>(std::lround(Key.PixelSize * 64.0 / ThickeningPerEm));
      FT_Outline_EmboldenXY(&F->glyph->outline, Strength, Strength);
    }
    if (FT_Render_Glyph(F->glyph, Grey ? FT_RENDER_MODE_LIGHT : FT_RENDER_MODE_MONO) != 0) return Image;
  }
  const FT_Bitmap& B = F->glyph->bitmap;
  Image->Left = F->glyph->bitmap_left;
  Image->Top = F->glyph->bitmap_top;
  Image->Width = static_cast<int>(B.width);
  Image->Rows = static_cast<int>(B.rows);
  const std::size_t Size = static_cast<std::size_t>(B.width) * B.rows;
  if (Size == 0 || B.buffer == nullptr) {
    Image->Width = Image->Rows = 0;
    return Image;
  }
  Image->Cover.reset(new std::uint8_t[Size]);
  for (unsigned Row = 0; Row < B.rows; ++Row) {
    const unsigned char* Line = B.buffer + static_cast<std::ptrdiff_t>(Row) * B.pitch;
    std::uint8_t* Out = Image->Cover.get() + static_cast<std::size_t>(Row) * B.width;
    if (B.pixel_mode == FT_PIXEL_MODE_MONO) {
      for (unsigned Col = 0; Col < B.width; ++Col) Out[Col] = (Line[Col >> 3] & (0x80 >> (Col & 7))) ? 255 : 0;
    } else if (B.pixel_mode == FT_PIXEL_MODE_GRAY && B.num_grays == 256) {
      std::memcpy(Out, Line, B.width);
    } else {
      // Other grey depths, scaled to 0 .. 255.
      const unsigned Max = B.num_grays > 1 ? B.num_grays - 1u : 1u;
      for (unsigned Col = 0; Col < B.width; ++Col) Out[Col] = static_cast<std::uint8_t>(std::min(255u, Line[Col] * 255u / Max));
    }
    // Two levels asked: what the renderer gave is cut at half.
    if (!Grey)
      for (unsigned Col = 0; Col < B.width; ++Col) Out[Col] = Out[Col] >= 128 ? 255 : 0;
  }
  return Image;
}

// ---------------------------------------------------------------------------------------------

struct TGlyphCache::TShard {
  struct TEntry {
    TGlyphKey Key;
    std::shared_ptr<const TGlyphImage> Image;
  };
  mutable std::mutex Lock;
  // Most recently used first.
  std::list<TEntry> Order;
  std::unordered_map<TGlyphKey, std::list<TEntry>::iterator, TKeyHash> Index;
  std::size_t Bytes = 0;
  std::uint64_t Rendered = 0;
};

TGlyphCache::TGlyphCache(std::size_t MaxBytes) : FMaxBytes(MaxBytes) {
  rt::TProcessMemoryScope Shared;
  FShards.reset(new TShard[Shards]);
}

TGlyphCache::~TGlyphCache() {
  rt::TProcessMemoryScope Shared;
  FShards.reset();
}

TGlyphCache& TGlyphCache::Shared() {
  // Never destroyed: threads may still draw while the process ends.
  static TGlyphCache* const Cache = [] {
    rt::TProcessMemoryScope Shared;
    return new TGlyphCache;
  }();
  return *Cache;
}

TGlyphCache::TShard& TGlyphCache::ShardOf(const TGlyphKey& Key) const {
  return FShards[(TKeyHash{}(Key) >> 40) % Shards];
}

std::shared_ptr<const TGlyphImage> TGlyphCache::Get(const TGlyphKey& Key) {
  TShard& S = ShardOf(Key);
  {
    std::lock_guard<std::mutex> G(S.Lock);
    const auto It = S.Index.find(Key);
    if (It != S.Index.end()) {
      if (It->second != S.Order.begin()) S.Order.splice(S.Order.begin(), S.Order, It->second);
      return It->second->Image;
    }
  }
  // Rendered without the lock: another thread may render the same glyph meanwhile, and the
  // first one kept is the one both use.
  std::shared_ptr<const TGlyphImage> Image = RenderGlyph(Key);
  const std::size_t Bytes = Image->Bytes();
  const std::size_t Share = FMaxBytes / Shards;
  rt::TProcessMemoryScope Shared;
  std::vector<std::shared_ptr<const TGlyphImage>> Gone;
  {
    std::lock_guard<std::mutex> G(S.Lock);
    ++S.Rendered;
    const auto It = S.Index.find(Key);
    if (It != S.Index.end()) return It->second->Image;
    if (Bytes > Share) return Image;
    while (!S.Order.empty() && S.Bytes + Bytes > Share) {
      TShard::TEntry& Last = S.Order.back();
      S.Bytes -= Last.Image->Bytes();
      S.Index.erase(Last.Key);
      // Let go of after the lock: the last holder frees it.
      Gone.push_back(std::move(Last.Image));
      S.Order.pop_back();
    }
    S.Order.push_front({Key, Image});
    try {
      S.Index.emplace(Key, S.Order.begin());
    } catch (...) {
      S.Order.pop_front();
      throw;
    }
    S.Bytes += Bytes;
  }
  return Image;
}

std::size_t TGlyphCache::Bytes() const {
  std::size_t N = 0;
  for (int I = 0; I < Shards; ++I) {
    std::lock_guard<std::mutex> G(FShards[I].Lock);
    N += FShards[I].Bytes;
  }
  return N;
}

std::size_t TGlyphCache::Count() const {
  std::size_t N = 0;
  for (int I = 0; I < Shards; ++I) {
    std::lock_guard<std::mutex> G(FShards[I].Lock);
    N += FShards[I].Index.size();
  }
  return N;
}

std::uint64_t TGlyphCache::Rendered() const {
  std::uint64_t N = 0;
  for (int I = 0; I < Shards; ++I) {
    std::lock_guard<std::mutex> G(FShards[I].Lock);
    N += FShards[I].Rendered;
  }
  return N;
}

void TGlyphCache::Clear() {
  rt::TProcessMemoryScope Shared;
  for (int I = 0; I < Shards; ++I) {
    std::list<TShard::TEntry> Gone;
    {
      std::lock_guard<std::mutex> G(FShards[I].Lock);
      Gone.swap(FShards[I].Order);
      FShards[I].Index.clear();
      FShards[I].Bytes = 0;
    }
  }
}

} // namespace gfx
