#pragma once
// Pictures: a bitmap with real pixels, the graphic classes that pictures hold (bitmap, JPEG,
// PNG, icon, metafile) and the picture that owns one of them.
//
// Pictures come from templates, prepared reports, uploads and databases, so every reader
// checks declared sizes against the data it was given and refuses images larger than
// kMaxImagePixels; a refused or broken image raises EInvalidGraphic and leaves the graphic
// empty.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/rt/Budget.h"
#include "platform/rt/Classes.h"
#include "platform/rt/SysUtils.h"

namespace gfx {

RT_DECLARE_EXCEPTION(EInvalidGraphic, rt::Exception)

// No image may have more pixels than this (a 10000 x 10000 picture fits).
inline constexpr std::int64_t kMaxImagePixels = 100'000'000;
// Nor a side longer than this.
inline constexpr int kMaxImageSide = 65535;
// A graphic is read from at most this many bytes.
inline constexpr std::int64_t kMaxGraphicBytes = 256ll << 20;

// Every bitmap's pixels in the process draw from one budget: decoded pictures, pages being
// drawn, scaled copies, whichever request or session they belong to. Of it, the bitmaps made for
// one client (rt::CurrentClient, the address of the request or job that made them) hold at most
// kMaxPixelsPerClient, whichever thread frees them. A bitmap that would pass either waits up to
// kPixelBudgetWaitMs for others to be freed, then is refused with EInvalidGraphic.
inline constexpr std::int64_t kMaxPixelsInUse = 256'000'000;  // 1 GiB of 32-bit pixels
inline constexpr std::int64_t kMaxPixelsPerClient = 128'000'000;
inline constexpr int kPixelBudgetWaitMs = 5000;
static_assert(kMaxPixelsPerClient >= kMaxImagePixels, "one picture of the largest size fits a client's share");

class TPixelBudget {
public:
  // Pixels taken now (of one client), and the most ever taken at once since ResetPeak.
  static std::int64_t InUse();
  static std::int64_t InUse(const std::string& Client);
  static std::int64_t Peak();
  static void ResetPeak();
  struct TLimits {
    std::int64_t Pixels = kMaxPixelsInUse;
    int WaitMs = kPixelBudgetWaitMs;
    std::int64_t PerClient = kMaxPixelsPerClient;
  };
  // Replaces the limits (tests); returns the previous ones.
  static TLimits SetLimits(TLimits Limits);
  static rt::TSharedBudget& Budget();
};

// Pixels held from the budget for as long as the object lives, counted to the client that was
// current when they were taken.
class TPixelReservation {
public:
  TPixelReservation() = default;
  // EInvalidGraphic when the budget refuses them.
  explicit TPixelReservation(std::int64_t Pixels);
  TPixelReservation(TPixelReservation&& Other) noexcept = default;
  TPixelReservation& operator=(TPixelReservation&& Other) noexcept = default;
  TPixelReservation(const TPixelReservation&) = delete;
  TPixelReservation& operator=(const TPixelReservation&) = delete;
  std::int64_t Pixels() const { return FHold.Held(); }
  // The pixels count for Client from now on; false (unchanged) past its share.
  bool ChargeTo(const std::string& Client) { return FHold.MoveTo(Client) == rt::TSharedBudget::brNone; }

private:
  rt::TBudgetHold FHold;
};

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
// How the fourth byte of 32-bit pixels is read: ignored, straight alpha or premultiplied alpha.
enum TAlphaFormat { afIgnored, afDefined, afPremultiplied };

class TRasterCanvas;

// The base of everything a picture can hold.
class TGraphic : public rt::TObject {
public:
  RT_CLASS_INFO(TGraphic)
  TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }
  // Reads the graphic from the stream's position to its end (EInvalidGraphic on bad data; the
  // graphic is then empty).
  virtual void LoadFromStream(rt::TStream& Stream) = 0;
  virtual void SaveToStream(rt::TStream& Stream) const = 0;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;
  // Draws the graphic scaled into Rect.
  virtual void Draw(TCanvas& Canvas, const TRect& Rect) const = 0;
  // A copy of the same class.
  virtual std::unique_ptr<TGraphic> Clone() const = 0;
  // The decoded pixels; nullptr for graphics without pixels (metafiles) or when empty.
  virtual const TBitmap* Pixels() const = 0;
  // The same pixels, alive for as long as the caller holds them: a picture read with its decoding
  // deferred is decoded now (EInvalidGraphic when its bytes are bad) and may let its pixels go
  // once no caller holds them.
  virtual std::shared_ptr<const TBitmap> SharedPixels() const {
    return std::shared_ptr<const TBitmap>(std::shared_ptr<const TBitmap>(), Pixels());
  }

  bool Transparent = false;
  // Fired after every change of the content.
  std::function<void(TGraphic*)> OnChange;

protected:
  void Changed() {
    if (OnChange) OnChange(this);
  }
};

// A bitmap held as 32-bit pixels (0xAARRGGBB in memory order B, G, R, A, the colour channels
// premultiplied by alpha), whatever its nominal PixelFormat. Formats other than pf32bit are
// always opaque. A new or enlarged bitmap is white. Its pixels are taken from the process's
// pixel budget (TPixelBudget): a size that does not fit raises EInvalidGraphic and leaves the
// bitmap as it was.
class TBitmap : public TGraphic {
public:
  RT_CLASS_INFO(TBitmap)
  TBitmap();
  TBitmap(int AWidth, int AHeight, TPixelFormat AFormat = pf24bit);
  ~TBitmap() override;

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  // Keeps the pixels that stay inside the new size. EInvalidGraphic for a negative size or one
  // above the limits.
  void SetSize(int AWidth, int AHeight);
  // The bitmap's pixels count for Client (rt::CurrentClient) from now on, as when a bitmap kept
  // for reuse passes from one client's work to another's; false (unchanged) past its share.
  bool ChargeTo(const std::string& Client) { return FReserved.ChargeTo(Client); }
  void SetWidth(int Value) { SetSize(Value, FHeight); }
  void SetHeight(int Value) { SetSize(FWidth, Value); }
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  // Leaving pf32bit makes every pixel opaque (over white).
  void SetPixelFormat(TPixelFormat Value);
  TAlphaFormat AlphaFormat = afIgnored;

  // Row Y (0 at the top) of Width() pixels; EInvalidGraphic outside the bitmap.
  std::uint32_t* ScanLine(int Y);
  const std::uint32_t* ScanLine(int Y) const;
  // A pixel as a colour (alpha left out, colour channels unpremultiplied); clNone outside.
  TColor Pixel(int X, int Y) const;
  // An opaque pixel; nothing outside.
  void SetPixel(int X, int Y, TColor Color);
  // The alpha of a pixel (0 transparent, 255 opaque); 0 outside.
  int Alpha(int X, int Y) const;

  // A canvas drawing into the pixels (made on first use, owned by the bitmap).
  TCanvas& Canvas();
  // Used while Transparent: the colour left out when the bitmap is drawn; clNone takes the
  // bottom-left pixel's colour.
  TColor TransparentColor = clNone;
  TColor EffectiveTransparentColor() const;

  // BMP: 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed, bit fields or RLE.
  void LoadFromStream(rt::TStream& Stream) override;
  // BMP: 24 bits, or 32 for pf32bit.
  void SaveToStream(rt::TStream& Stream) const override;
  void Draw(TCanvas& Canvas, const TRect& Rect) const override;
  std::unique_ptr<TGraphic> Clone() const override;
  const TBitmap* Pixels() const override { return Empty() ? nullptr : this; }
  // Takes any graphic's pixels (a metafile gives an empty bitmap of its size).
  void Assign(const TGraphic& Source);
  // Reads BMP bytes; false (and an empty bitmap) on bad data, with the reason in Error.
  bool LoadFromBMP(const std::uint8_t* Data, std::size_t Size, std::string* Error = nullptr);
  void Clear() { SetSize(0, 0); }

  std::vector<std::uint32_t>& Data() { return FData; }
  const std::vector<std::uint32_t>& Data() const { return FData; }
  // To be called after writing through ScanLine or Data: tells OnChange.
  void Modified() { Changed(); }

private:
  int FWidth = 0, FHeight = 0;
  TPixelFormat FPixelFormat = pf24bit;
  std::vector<std::uint32_t> FData;
  TPixelReservation FReserved;  // as many pixels as FData holds
  std::unique_ptr<TRasterCanvas> FCanvas;
};

// Pixels decoded from pictures read with their decoding deferred, kept for reuse up to MaxPixels,
// the least recently used let go first. Pixels a drawing still holds live on until it lets them
// go; what is kept is counted to whoever decoded it, so a keeper belongs to one owner (a report).
class TDecodedPixelsKeeper {
public:
  explicit TDecodedPixelsKeeper(std::int64_t MaxPixels) : FMaxPixels(MaxPixels) {}
  ~TDecodedPixelsKeeper();
  TDecodedPixelsKeeper(const TDecodedPixelsKeeper&) = delete;
  TDecodedPixelsKeeper& operator=(const TDecodedPixelsKeeper&) = delete;
  // Keeps Pixels as the most recently used, letting the least recently used go past MaxPixels
  // (pixels larger than MaxPixels by themselves are not kept).
  void Keep(const std::shared_ptr<const TBitmap>& Pixels);
  // Lets every kept picture go.
  void Clear();
  std::int64_t Pixels() const;
  std::int64_t MaxPixels() const { return FMaxPixels; }

private:
  const std::int64_t FMaxPixels;
  mutable std::mutex FLock;
  std::vector<std::shared_ptr<const TBitmap>> FKept;  // least recently used first
  std::int64_t FPixels = 0;
};

// While one lives on the calling thread, PNG and JPEG pictures read (TEncodedGraphic) keep only
// their bytes and the size their header declares, and are decoded when first drawn: a report
// holds its pictures as their files' bytes. Their decoded pixels are kept by Keeper when one is
// given, else by the graphic itself. Scopes nest; the innermost counts.
class TDeferredDecodingScope {
public:
  explicit TDeferredDecodingScope(std::shared_ptr<TDecodedPixelsKeeper> Keeper = nullptr);
  ~TDeferredDecodingScope();
  TDeferredDecodingScope(const TDeferredDecodingScope&) = delete;
  TDeferredDecodingScope& operator=(const TDeferredDecodingScope&) = delete;

private:
  const TDeferredDecodingScope* FPrevious;
  std::shared_ptr<TDecodedPixelsKeeper> FKeeper;
  friend class TEncodedGraphic;
};

// True while the calling thread decodes a picture's pixels: a memory limit met then was met by
// the pictures.
bool DecodingPicture();

// A graphic kept in its encoded form (so it is written back unchanged) and decoded to pixels.
// Bytes and pixels never change once decoded, so copies share them, and so do graphics read
// from the same bytes while one of them lives: a template read once per session holds its
// pictures' pixels once.
class TEncodedGraphic : public TGraphic {
public:
  RT_CLASS_INFO(TEncodedGraphic)
  // A deferred picture's size is its header's.
  int Width() const override { return FSlot ? FWidth : FBitmap ? FBitmap->Width() : 0; }
  int Height() const override { return FSlot ? FHeight : FBitmap ? FBitmap->Height() : 0; }
  void LoadFromStream(rt::TStream& Stream) override;
  void SaveToStream(rt::TStream& Stream) const override;
  void Draw(TCanvas& Canvas, const TRect& Rect) const override;
  // A picture read deferred is decoded now and its pixels held with it from then on (nullptr when
  // its bytes are bad): drawings use SharedPixels.
  const TBitmap* Pixels() const override;
  std::shared_ptr<const TBitmap> SharedPixels() const override;
  const std::string& Bytes() const;
  // Decodes Bytes (EInvalidGraphic, and an empty graphic, when they are bad); under a
  // TDeferredDecodingScope a PNG or JPEG whose header declares its size is only checked.
  void LoadFromBytes(std::string Bytes);
  // Read under a TDeferredDecodingScope and not decoded since, or decoded and let go again.
  bool PixelsDeferred() const;

protected:
  // Fills Into from the bytes; false with Error set when they are bad.
  virtual bool Decode(const std::string& Bytes, TBitmap& Into, std::string& Error) const = 0;
  // Takes Source's bytes and pixels without decoding again (Source is of the same class).
  void ShareFrom(const TEncodedGraphic& Source);
  // The pixels of a picture decoded when it was read.
  std::shared_ptr<const TBitmap> FBitmap;
  std::shared_ptr<const std::string> FBytes;

private:
  // What a deferred picture and its copies share: decoded once for all of them.
  struct TDecodeSlot {
    std::mutex Lock;
    // Held while the pictures live (without a keeper), or while the keeper or a drawing does.
    std::shared_ptr<const TBitmap> Held;
    std::weak_ptr<const TBitmap> Decoded;
  };
  std::shared_ptr<TDecodeSlot> FSlot;  // deferred pictures only
  std::shared_ptr<TDecodedPixelsKeeper> FKeeper;
  int FWidth = 0, FHeight = 0;
};

class TJPEGImage : public TEncodedGraphic {
public:
  RT_CLASS_INFO(TJPEGImage)
  std::unique_ptr<TGraphic> Clone() const override;
  // Encodes the bitmap's pixels (quality 0 to 100).
  void Assign(const TBitmap& Source, int Quality = 90);

protected:
  bool Decode(const std::string& Bytes, TBitmap& Into, std::string& Error) const override;
};

class TPNGObject : public TEncodedGraphic {
public:
  RT_CLASS_INFO(TPNGObject)
  std::unique_ptr<TGraphic> Clone() const override;
  // Encodes the bitmap's pixels, with alpha when it is pf32bit.
  void Assign(const TBitmap& Source);
  // True when some pixel is not fully opaque.
  bool HasTransparency() const;

protected:
  bool Decode(const std::string& Bytes, TBitmap& Into, std::string& Error) const override;
};

// An icon file: the largest image of the directory is shown.
class TIcon : public TEncodedGraphic {
public:
  RT_CLASS_INFO(TIcon)
  std::unique_ptr<TGraphic> Clone() const override;

protected:
  bool Decode(const std::string& Bytes, TBitmap& Into, std::string& Error) const override;
};

// A metafile kept as its bytes: an enhanced metafile, or a placeable Windows metafile as read.
// Its size comes from the header (the frame rectangle at 96 pixels per inch). Drawing it needs
// a metafile player, which lives above this layer: Draw calls MetafilePlayer when one is set.
class TMetafile : public TGraphic {
public:
  RT_CLASS_INFO(TMetafile)
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  void SetSize(int AWidth, int AHeight) { FWidth = AWidth; FHeight = AHeight; Changed(); }
  bool Empty() const override { return FBytes.empty() && (FWidth == 0 || FHeight == 0); }
  void LoadFromStream(rt::TStream& Stream) override;
  void SaveToStream(rt::TStream& Stream) const override;
  void Draw(TCanvas& Canvas, const TRect& Rect) const override;
  std::unique_ptr<TGraphic> Clone() const override;
  const TBitmap* Pixels() const override { return nullptr; }
  // Takes the bytes after checking the header; EInvalidGraphic (and an empty metafile) else.
  void LoadFromBytes(std::string Bytes);
  const std::string& Bytes() const { return FBytes; }
  // True for an enhanced metafile.
  bool Enhanced() const { return FEnhanced; }
  void Clear();

  // Set by the layer that can play metafiles.
  static inline std::function<void(const TMetafile&, TCanvas&, const TRect&)> MetafilePlayer;

  // Expires when the metafile is freed: a canvas that outlives its metafile checks it.
  std::weak_ptr<const int> LifeToken() const { return FLife; }

private:
  std::shared_ptr<const int> FLife = std::make_shared<const int>(0);
  std::string FBytes;
  int FWidth = 0, FHeight = 0;
  bool FEnhanced = true;
};

// The formats the bytes of a graphic can be recognised as.
enum TGraphicKind { gkNone, gkBitmap, gkJPEG, gkPNG, gkMetafile, gkIcon };
// By the first bytes: "BM" (14 bytes at least), FF D8, the PNG signature, a placeable
// metafile's key (22 bytes), the enhanced-metafile signature at 40 (108 bytes), an icon
// directory (type below 2, 6 bytes).
TGraphicKind SniffGraphic(const std::uint8_t* Data, std::size_t Size);
// A new empty graphic of the kind; nullptr for gkNone.
std::unique_ptr<TGraphic> NewGraphic(TGraphicKind Kind);

// Owns at most one graphic.
class TPicture : public rt::TObject {
public:
  RT_CLASS_INFO(TPicture)
  TPicture() = default;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  TGraphic* Graphic() const { return FGraphic.get(); }
  // A copy of Value (nullptr clears).
  void SetGraphic(const TGraphic* Value);
  // Takes ownership.
  void SetGraphic(std::unique_ptr<TGraphic> Value);
  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }
  bool HasGraphic() const { return FGraphic != nullptr && !FGraphic->Empty(); }
  // The graphic as a bitmap: a graphic of another class is replaced by a bitmap of its pixels.
  TBitmap& Bitmap();
  void Assign(const TPicture& Source) { SetGraphic(Source.Graphic()); }
  // Recognises the format from the bytes. EInvalidGraphic (and an empty picture) when none
  // fits or the data is bad.
  void LoadFromStream(rt::TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToStream(rt::TStream& Stream) const;
  void SaveToFile(const std::string& FileName) const;
  void Clear() { SetGraphic(std::unique_ptr<TGraphic>()); }

  std::function<void(TPicture*)> OnChange;

private:
  void Changed();
  std::unique_ptr<TGraphic> FGraphic;
};

// Reads up to kMaxGraphicBytes from the stream's position to its end.
std::string ReadGraphicBytes(rt::TStream& Stream);

// Codecs behind the graphic classes: false with Error set on bad data, Into empty then.
bool DecodePNG(const std::uint8_t* Data, std::size_t Size, TBitmap& Into, std::string& Error);
bool DecodeJPEG(const std::uint8_t* Data, std::size_t Size, TBitmap& Into, std::string& Error);
bool DecodeICO(const std::uint8_t* Data, std::size_t Size, TBitmap& Into, std::string& Error);
std::string EncodePNG(const TBitmap& Source);
// For pictures drawn anew for each view: faster to write, larger than EncodePNG only for images
// of many colours. An opaque image of at most 256 colours is written with a palette of 1, 2, 4 or
// 8 bits a pixel; the pixels decode the same as from EncodePNG.
std::string EncodePNGFast(const TBitmap& Source);
// The size a PNG, JPEG, BMP or icon file declares in its header, without decoding its pixels;
// false when no such header is found (the decoder would refuse the data too).
bool ImageSize(const std::uint8_t* Data, std::size_t Size, int& Width, int& Height);
std::string EncodeJPEG(const TBitmap& Source, int Quality);

} // namespace gfx
