/*
 * Loads, holds, converts and saves graphics: bitmaps of 32-bit ARGB words, encoded JPEG, PNG and
 * icon images whose pixels come from decoding, metafiles kept as raw bytes, and TPicture, which
 * sniffs a stream's format and owns one graphic. Every block of bitmap pixels is charged to a
 * process-wide pixel budget through TPixelReservation, which waits briefly and then throws
 * EInvalidGraphic. Encoded graphics share decoded pixels through a table of weak references keyed
 * by their bytes. Inside a TDeferredDecodingScope on the current thread, PNG and JPEG decoding
 * waits until SharedPixels or Pixels first asks, and the scope's keeper keeps recently used pixels
 * alive.
 */
#include "platform/gfx/Picture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "platform/gfx/Graphics.h"
#include "platform/gfx/RasterCanvas.h"
#include "platform/rt/WorkAccount.h"

namespace gfx {

namespace {

// Opaque white in the stored ARGB order; SetSize fills new area with it.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// The top byte is widened before its shift: promoted to int, a byte of 128 or more shifted by 24
// would overflow. The lower bytes fit in an int.
std::uint32_t Le32(const std::uint8_t* P) {
  return P[0] | P[1] << 8 | P[2] << 16 | static_cast<std::uint32_t>(P[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* P) { return static_cast<std::uint16_t>(P[0] | P[1] << 8); }
// The signed readers reinterpret the bits as two's complement, so 0xFFFF read by Le16s gives -1;
// metafile bounds may be negative.
std::int32_t Le32s(const std::uint8_t* P) { return static_cast<std::int32_t>(Le32(P)); }
std::int16_t Le16s(const std::uint8_t* P) { return static_cast<std::int16_t>(Le16(P)); }

const std::uint8_t* Raw(const std::string& S) { return reinterpret_cast<const std::uint8_t*>(S.data()); }

// Checked in 64 bits, so W * H cannot overflow for any int sides; zero sides pass, negative ones
// and sides or areas over the limits throw.
void CheckSize(std::int64_t W, std::int64_t H) {
  if (W < 0 || H < 0) throw EInvalidGraphic("Invalid image size");
  if (W > kMaxImageSide || H > kMaxImageSide || W * H > kMaxImagePixels)
    throw EInvalidGraphic("Image too large: " + std::to_string(W) + " x " + std::to_string(H) + " pixels");
}

} // namespace

// ---- TGraphic ----

void TGraphic::LoadFromFile(const std::string& FileName) {
  rt::TMemoryStream S;
  S.LoadFromFile(FileName);
  LoadFromStream(S);
}

void TGraphic::SaveToFile(const std::string& FileName) const {
  rt::TMemoryStream S;
  SaveToStream(S);
  S.SaveToFile(FileName);
}

// Takes everything from the current position to the end. A position past the end gives an empty
// string rather than a negative length, and a remainder over kMaxGraphicBytes throws before
// anything is allocated.
std::string ReadGraphicBytes(rt::TStream& Stream) {
  const std::int64_t Left = Stream.Size() - Stream.Position();
  if (Left > kMaxGraphicBytes) throw EInvalidGraphic("Image data too large");
  std::string Bytes(static_cast<std::size_t>(std::max<std::int64_t>(Left, 0)), '\0');
  if (!Bytes.empty()) Stream.ReadBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  return Bytes;
}

// ---- the pixel budget ----

namespace {

// How long a reservation waits for pixels to come free; atomic because SetLimits can change it
// while other threads reserve.
std::atomic<int>& WaitMs() {
  static std::atomic<int> Ms{kPixelBudgetWaitMs};
  return Ms;
}

} // namespace

// Never destroyed: bitmaps of static storage give their pixels back after main.
rt::TSharedBudget& TPixelBudget::Budget() {
  static rt::TSharedBudget* B = new rt::TSharedBudget({kMaxPixelsInUse, kMaxPixelsPerClient});
  return *B;
}

std::int64_t TPixelBudget::InUse() { return Budget().InUse(); }
std::int64_t TPixelBudget::InUse(const std::string& Client) { return Budget().InUse(Client); }
std::int64_t TPixelBudget::Peak() { return Budget().Peak(); }
void TPixelBudget::ResetPeak() { Budget().ResetPeak(); }

TPixelBudget::TLimits TPixelBudget::SetLimits(TLimits Limits) {
  const rt::TSharedBudget::TLimits Old = Budget().SetLimits({Limits.Pixels, Limits.PerClient});
  // Returns the limits in force before the call, wait included, so passing the result back to
  // SetLimits restores them.
  return {Old.Total, WaitMs().exchange(Limits.WaitMs), Old.Share};
}

TPixelReservation::TPixelReservation(std::int64_t Pixels) : FHold(TPixelBudget::Budget()) {
  // A refusal for the per-client share and any other refusal get different messages; the share is
  // shown in whole millions, so 50,000,000 shows as 50.
  const auto Why = FHold.Grow(Pixels, std::chrono::milliseconds(WaitMs().load()));
  if (Why == rt::TSharedBudget::brShare)
    throw EInvalidGraphic("The pictures of this address take all the pixels one address may hold at once (" +
                          std::to_string(TPixelBudget::Budget().Limits().Share / 1000000) + " million, " +
                          std::to_string(Pixels) + " more asked); close other views or try again in a moment");
  if (Why != rt::TSharedBudget::brNone)
    throw EInvalidGraphic("The server is busy with other pictures (" + std::to_string(Pixels) +
                          " pixels asked); try again in a moment");
}

// ---- TBitmap ----

TBitmap::TBitmap() = default;
TBitmap::TBitmap(int AWidth, int AHeight, TPixelFormat AFormat) : FPixelFormat(AFormat) { SetSize(AWidth, AHeight); }
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int AWidth, int AHeight) {
  // Negative or oversized sides throw before anything changes; an unchanged size returns without
  // Changed.
  CheckSize(AWidth, AHeight);
  if (AWidth == FWidth && AHeight == FHeight) return;
  // A zero side frees the pixels and gives the reservation back by replacing it with an empty one.
  if (AWidth == 0 || AHeight == 0) {
    FData.clear();
    FData.shrink_to_fit();
    FReserved = TPixelReservation();
  } else {
    // Taken before the old pixels go: both live while the kept ones are copied.
    TPixelReservation Reserved(static_cast<std::int64_t>(AWidth) * AHeight);
    // The overlap keeps its place and the rest is white: a 4 x 3 bitmap resized to 2 x 5 keeps the
    // left two columns of its three rows, and rows 3 and 4 are white.
    std::vector<std::uint32_t> N(static_cast<std::size_t>(AWidth) * static_cast<std::size_t>(AHeight), kWhite);
    const int W = std::min(AWidth, FWidth), H = std::min(AHeight, FHeight);
    for (int Y = 0; Y < H; ++Y)
      std::copy_n(FData.begin() + static_cast<std::ptrdiff_t>(Y) * FWidth, W,
                  N.begin() + static_cast<std::ptrdiff_t>(Y) * AWidth);
    FData = std::move(N);
    // The old reservation goes only here, after the new pixels are in place.
    FReserved = std::move(Reserved);
  }
  FWidth = AWidth;
  FHeight = AHeight;
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == FPixelFormat) return;
  if (FPixelFormat == pf32bit)
    for (std::uint32_t& P : FData) {
      // Over white: premultiplied colour plus (255 - alpha) of white.
      const std::uint32_t A = P >> 24, Rest = 255 - A;
      // Example: alpha 128 with a stored red of 100 gives 100 + 127 = 227; the min caps any sum
      // above 255.
      auto Ch = [&](int Shift) { return std::min<std::uint32_t>(255, ((P >> Shift) & 0xFF) + Rest) << Shift; };
      P = 0xFF000000u | Ch(16) | Ch(8) | Ch(0);
    }
  FPixelFormat = Value;
  // Only 32-bit bitmaps keep an alpha format; every other format resets it to afIgnored.
  if (Value != pf32bit) AlphaFormat = afIgnored;
  Changed();
}

std::uint32_t* TBitmap::ScanLine(int Y) {
  // Throws rather than clamps; the row is FWidth words in the stored ARGB order.
  if (Y < 0 || Y >= FHeight) throw EInvalidGraphic("Scan line index out of range");
  return FData.data() + static_cast<std::ptrdiff_t>(Y) * FWidth;
}

// The const_cast only reaches the checked overload; nothing is written through it.
const std::uint32_t* TBitmap::ScanLine(int Y) const { return const_cast<TBitmap*>(this)->ScanLine(Y); }

// Reads outside the bitmap give clNone. Stored channels are divided by alpha with rounding: 64 at
// alpha 128 gives (64 * 255 + 64) / 128 = 128, and alpha 0 gives 0. Red ends in the low byte, the
// reverse of the stored order.
TColor TBitmap::Pixel(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return clNone;
  const std::uint32_t P = FData[static_cast<std::size_t>(Y) * FWidth + X];
  const std::uint32_t A = P >> 24;
  auto Ch = [&](int Shift) -> std::uint32_t {
    const std::uint32_t V = (P >> Shift) & 0xFF;
    return A == 0 ? 0 : A == 255 ? V : std::min<std::uint32_t>(255, (V * 255 + A / 2) / A);
  };
  return static_cast<TColor>(Ch(16) | Ch(8) << 8 | Ch(0) << 16);
}

void TBitmap::SetPixel(int X, int Y, TColor Color) {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return;
  // Red and blue of the ColorToRGB value are swapped into the stored order and the pixel becomes
  // fully opaque; writes outside the bitmap are ignored.
  const std::uint32_t C = static_cast<std::uint32_t>(ColorToRGB(Color));
  FData[static_cast<std::size_t>(Y) * FWidth + X] = 0xFF000000u | (C & 0xFF) << 16 | (C & 0xFF00) | (C >> 16 & 0xFF);
}

int TBitmap::Alpha(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return 0;
  return static_cast<int>(FData[static_cast<std::size_t>(Y) * FWidth + X] >> 24);
}

TCanvas& TBitmap::Canvas() {
  // The raster canvas is made on first use and kept for the bitmap's life.
  if (!FCanvas) FCanvas = std::make_unique<TRasterCanvas>(*this);
  return *FCanvas;
}

// Without an explicit TransparentColor the bottom-left pixel is the transparent one; an empty
// bitmap has none.
TColor TBitmap::EffectiveTransparentColor() const {
  if (TransparentColor != clNone) return TransparentColor;
  return Empty() ? clNone : Pixel(0, FHeight - 1);
}

void TBitmap::LoadFromStream(rt::TStream& Stream) {
  const std::string B = ReadGraphicBytes(Stream);
  std::string Error;
  if (!LoadFromBMP(Raw(B), B.size(), &Error)) throw EInvalidGraphic(Error);
}

void TBitmap::SaveToStream(rt::TStream& Stream) const {
  const bool Alpha32 = FPixelFormat == pf32bit;
  // 32-bit rows take 4 bytes a pixel; 24-bit rows are padded to a multiple of 4, so a width of 5
  // gives 15 bytes rounded to 16.
  const std::uint32_t RowBytes = Alpha32 ? FWidth * 4u : (FWidth * 3u + 3u) & ~3u;
  const std::uint32_t Image = RowBytes * static_cast<std::uint32_t>(FHeight);
  // A 54-byte header precedes the rows in a zeroed buffer, so header fields not set below stay 0.
  std::string Out(54 + Image, '\0');
  auto Put32 = [&](std::size_t At, std::uint32_t V) {
    for (int I = 0; I < 4; ++I) Out[At + I] = static_cast<char>(V >> (8 * I));
  };
  auto Put16 = [&](std::size_t At, std::uint16_t V) {
    Out[At] = static_cast<char>(V);
    Out[At + 1] = static_cast<char>(V >> 8);
  };
  Out[0] = 'B';
  Out[1] = 'M';
  Put32(2, static_cast<std::uint32_t>(Out.size()));
  Put32(10, 54);
  Put32(14, 40);
  Put32(18, static_cast<std::uint32_t>(FWidth));
  Put32(22, static_cast<std::uint32_t>(FHeight));
  Put16(26, 1);
  Put16(28, Alpha32 ? 32 : 24);
  Put32(34, Image);
  Put32(38, 3780);
  Put32(42, 3780);
  for (int Y = 0; Y < FHeight; ++Y) {
    // Rows are stored bottom-up: image row 0 is written last in the file.
    std::size_t At = 54 + static_cast<std::size_t>(FHeight - 1 - Y) * RowBytes;
    for (int X = 0; X < FWidth; ++X) {
      // Pixel gives un-premultiplied colour with red low, so blue, green and red are written in
      // that order, and 32-bit files carry straight alpha beside them.
      const TColor C = Pixel(X, Y);
      Out[At++] = static_cast<char>(C >> 16 & 0xFF);
      Out[At++] = static_cast<char>(C >> 8 & 0xFF);
      Out[At++] = static_cast<char>(C & 0xFF);
      if (Alpha32) Out[At++] = static_cast<char>(Alpha(X, Y));
    }
  }
  Stream.WriteBuffer(Out.data(), static_cast<std::int64_t>(Out.size()));
}

void TBitmap::Draw(TCanvas& Canvas, const TRect& Rect) const {
  Canvas.StretchDraw(Rect, *this, Transparent ? EffectiveTransparentColor() : clNone);
}

std::unique_ptr<TGraphic> TBitmap::Clone() const {
  auto R = std::make_unique<TBitmap>();
  R->Assign(*this);
  return R;
}

void TBitmap::Assign(const TGraphic& Source) {
  if (&Source == this) return;
  if (const TBitmap* B = dynamic_cast<const TBitmap*>(&Source)) {
    // The reservation comes first, so a refusal leaves this bitmap untouched.
    TPixelReservation Reserved(static_cast<std::int64_t>(B->FData.size()));
    FWidth = B->FWidth;
    FHeight = B->FHeight;
    FData = B->FData;
    FReserved = std::move(Reserved);
    FPixelFormat = B->FPixelFormat;
    AlphaFormat = B->AlphaFormat;
    TransparentColor = B->TransparentColor;
  } else if (const TBitmap* P = Source.Pixels()) {
    Assign(*P);
    return;
  } else {
    // Any other graphic is rendered: old pixels and reservation go first, then it is drawn onto a
    // fresh 24-bit bitmap of its own size.
    FData.clear();
    FReserved = TPixelReservation();
    FWidth = FHeight = 0;
    FPixelFormat = pf24bit;
    SetSize(Source.Width(), Source.Height());
    if (!Source.Empty()) Source.Draw(Canvas(), {0, 0, FWidth, FHeight});
  }
  Transparent = Source.Transparent;
  Changed();
}

// ---- encoded graphics ----

namespace {

// Decoded pixels by the bytes they came from, for graphics of one class. Entries only point at
// bytes and pixels some graphic still holds; expired ones are swept as the table grows.
class TDecodedPictures {
public:
  // The hash of the bytes picks candidates; the class and a full byte comparison then reject
  // collisions and entries whose bytes or pixels have died. A match hands out strong references,
  // so the pixels stay alive for the caller.
  bool Find(std::type_index Class, const std::string& Data, std::shared_ptr<const std::string>& Bytes,
            std::shared_ptr<const TBitmap>& Pixels) {
    const std::size_t Key = std::hash<std::string_view>()(Data);
    std::lock_guard L(FLock);
    auto [First, Last] = FEntries.equal_range(Key);
    for (auto It = First; It != Last; ++It) {
      if (It->second.Class != Class) continue;
      auto B = It->second.Bytes.lock();
      auto P = It->second.Pixels.lock();
      if (B && P && *B == Data) {
        Bytes = std::move(B);
        Pixels = std::move(P);
        return true;
      }
    }
    return false;
  }

  void Add(std::type_index Class, const std::shared_ptr<const std::string>& Bytes,
           const std::shared_ptr<const TBitmap>& Pixels) {
    const std::size_t Key = std::hash<std::string_view>()(*Bytes);
    std::lock_guard L(FLock);
    // Sweeps run only when the table reaches FSweepAt; the next mark is twice the survivors but at
    // least 64, so 64 entries with 10 live leave it at 64 and with 50 live move it to 100.
    if (FEntries.size() >= FSweepAt) {
      std::erase_if(FEntries, [](const auto& E) { return E.second.Pixels.expired() || E.second.Bytes.expired(); });
      FSweepAt = std::max<std::size_t>(kFirstSweep, 2 * FEntries.size());
    }
    FEntries.emplace(Key, TEntry{Class, Bytes, Pixels});
  }

private:
  static constexpr std::size_t kFirstSweep = 64;
  // Weak references only: the table never keeps bytes or pixels alive.
  struct TEntry {
    std::type_index Class;
    std::weak_ptr<const std::string> Bytes;
    std::weak_ptr<const TBitmap> Pixels;
  };
  std::mutex FLock;
  std::unordered_multimap<std::size_t, TEntry> FEntries;
  std::size_t FSweepAt = kFirstSweep;
};

TDecodedPictures& DecodedPictures() {
  static TDecodedPictures Table;
  return Table;
}

} // namespace

// ---- deferred decoding ----

namespace {

// Innermost deferred-decoding scope on this thread; scopes nest through FPrevious.
thread_local const TDeferredDecodingScope* tDeferred = nullptr;
// Depth of decodes running on this thread, so DecodingPicture stays true through nested ones.
thread_local int tDecoding = 0;

struct TDecodingMark {
  TDecodingMark() { ++tDecoding; }
  ~TDecodingMark() { --tDecoding; }
};

std::int64_t PixelCount(const TBitmap& B) { return static_cast<std::int64_t>(B.Width()) * B.Height(); }

} // namespace

bool DecodingPicture() { return tDecoding > 0; }

// Scopes on a thread must end in reverse order of creation, since each destructor restores the one
// before it.
TDeferredDecodingScope::TDeferredDecodingScope(std::shared_ptr<TDecodedPixelsKeeper> Keeper)
    : FPrevious(tDeferred), FKeeper(std::move(Keeper)) {
  tDeferred = this;
}

TDeferredDecodingScope::~TDeferredDecodingScope() { tDeferred = FPrevious; }

TDecodedPixelsKeeper::~TDecodedPixelsKeeper() { Clear(); }

void TDecodedPixelsKeeper::Keep(const std::shared_ptr<const TBitmap>& Pixels) {
  if (!Pixels) return;
  // What is let go is freed outside the lock.
  std::vector<std::shared_ptr<const TBitmap>> Gone;
  {
    std::lock_guard L(FLock);
    // Already kept: rotated to the back as newest, with no change to the count.
    auto It = std::find(FKept.begin(), FKept.end(), Pixels);
    if (It != FKept.end()) {
      std::rotate(It, It + 1, FKept.end());
      return;
    }
    const std::int64_t N = PixelCount(*Pixels);
    // Pixels larger than the whole limit are not kept, and nothing is dropped for them.
    if (N > FMaxPixels) return;
    std::size_t Drop = 0;
    while (Drop < FKept.size() && FPixels + N > FMaxPixels) FPixels -= PixelCount(*FKept[Drop++]);
    Gone.assign(std::make_move_iterator(FKept.begin()), std::make_move_iterator(FKept.begin() + static_cast<std::ptrdiff_t>(Drop)));
    FKept.erase(FKept.begin(), FKept.begin() + static_cast<std::ptrdiff_t>(Drop));
    FKept.push_back(Pixels);
    FPixels += N;
  }
}

void TDecodedPixelsKeeper::Clear() {
  std::vector<std::shared_ptr<const TBitmap>> Gone;
  std::lock_guard L(FLock);
  // Gone is declared before the lock, so the dropped bitmaps are destroyed after it is released.
  Gone.swap(FKept);
  FPixels = 0;
}

std::int64_t TDecodedPixelsKeeper::Pixels() const {
  std::lock_guard L(FLock);
  return FPixels;
}

void TEncodedGraphic::LoadFromStream(rt::TStream& Stream) { LoadFromBytes(ReadGraphicBytes(Stream)); }

const std::string& TEncodedGraphic::Bytes() const {
  static const std::string None;
  return FBytes ? *FBytes : None;
}

void TEncodedGraphic::LoadFromBytes(std::string Data) {
  // The dynamic class is part of the table key, so graphics of different classes never share an
  // entry.
  const std::type_index Class(typeid(*this));
  const TDeferredDecodingScope* Deferred = tDeferred;
  // Earlier state goes first, so a throw below leaves no old slot or keeper behind.
  FSlot.reset();
  FKeeper.reset();
  FWidth = FHeight = 0;
  std::shared_ptr<const std::string> SharedBytes;
  std::shared_ptr<const TBitmap> SharedPixels;
  // Bytes already decoded for this class: bytes and pixels are shared and nothing is decoded.
  if (!Data.empty() && DecodedPictures().Find(Class, Data, SharedBytes, SharedPixels)) {
    FBytes = std::move(SharedBytes);
    if (Deferred != nullptr) {
      // Pixels another graphic holds: shared while they live, not held by this one.
      FSlot = std::make_shared<TDecodeSlot>();
      FSlot->Decoded = SharedPixels;
      FKeeper = Deferred->FKeeper;
      FWidth = SharedPixels->Width();
      FHeight = SharedPixels->Height();
      FBitmap.reset();
    } else {
      FBitmap = std::move(SharedPixels);
    }
    Changed();
    return;
  }
  const TGraphicKind Kind = SniffGraphic(Raw(Data), Data.size());
  int W = 0, H = 0;
  // Inside a deferred scope, PNG and JPEG whose header gives a size within kMaxImagePixels keep
  // only their bytes and that size. Other formats, unreadable sizes and oversized images fall
  // through and decode now.
  if (Deferred != nullptr && (Kind == gkPNG || Kind == gkJPEG) && ImageSize(Raw(Data), Data.size(), W, H) &&
      static_cast<std::int64_t>(W) * H <= kMaxImagePixels) {
    FBitmap.reset();
    FBytes = std::make_shared<const std::string>(std::move(Data));
    FSlot = std::make_shared<TDecodeSlot>();
    FKeeper = Deferred->FKeeper;
    FWidth = W;
    FHeight = H;
    Changed();
    return;
  }
  std::string Error;
  auto Decoded = std::make_shared<TBitmap>();
  bool Ok = false;
  try {
    // The mark makes DecodingPicture true on this thread while Decode runs.
    TDecodingMark Mark;
    Ok = Decode(Data, *Decoded, Error);
  } catch (const EInvalidGraphic& E) {
    // The pixel budget had no room: refused as bad data is, the graphic empty.
    Error = E.Message();
  }
  // A failure leaves neither bytes nor pixels and reports the change before throwing.
  if (!Ok) {
    FBitmap.reset();
    FBytes.reset();
    Changed();
    throw EInvalidGraphic(Error);
  }
  FBytes = std::make_shared<const std::string>(std::move(Data));
  FBitmap = std::move(Decoded);
  // Deferred pixels are registered in the table later, when SharedPixels decodes them.
  if (!FBytes->empty()) DecodedPictures().Add(Class, FBytes, FBitmap);
  Changed();
}

bool TEncodedGraphic::PixelsDeferred() const {
  if (!FSlot) return false;
  std::lock_guard L(FSlot->Lock);
  // True only while no pixels are alive for the slot: not pinned by Held and not held by anyone
  // that Decoded could reach.
  return !FSlot->Held && FSlot->Decoded.expired();
}

std::shared_ptr<const TBitmap> TEncodedGraphic::SharedPixels() const {
  if (!FSlot) return FBitmap && !FBitmap->Empty() ? FBitmap : nullptr;
  TDecodeSlot& S = *FSlot;
  // The slot lock is held across lookup and decoding, so clones sharing the slot decode once and
  // concurrent callers wait for that decode.
  std::lock_guard L(S.Lock);
  std::shared_ptr<const TBitmap> P = S.Held ? S.Held : S.Decoded.lock();
  if (!P) {
    const std::type_index Class(typeid(*this));
    std::shared_ptr<const std::string> SharedBytes;
    if (!DecodedPictures().Find(Class, *FBytes, SharedBytes, P)) {
      std::string Error;
      auto Decoded = std::make_shared<TBitmap>();
      bool Ok = false;
      {
        TDecodingMark Mark;
        Ok = Decode(*FBytes, *Decoded, Error);
      }
      if (!Ok) {
        // Nothing is kept of a failed decoding: a refusal of the pixel budget is tried again at
        // the next drawing, and a refusal of the work's account (or its stop) ends the work, not
        // just this picture.
        Decoded.reset();
        if (rt::AccountStopAsked()) rt::ThrowWorkStop();
        throw EInvalidGraphic(Error.empty() ? std::string("Invalid image") : Error);
      }
      P = std::move(Decoded);
      DecodedPictures().Add(Class, FBytes, P);
    }
    // Decoded stays weak. Without a keeper Held pins the pixels for the slot's life; with one,
    // their life is left to the keeper and callers.
    S.Decoded = P;
    if (!FKeeper) S.Held = P;
  }
  // Each call counts as a use, moving these pixels to the keeper's newest place.
  if (FKeeper) FKeeper->Keep(P);
  return P;
}

namespace {

// A graphic's pixels, none when its bytes are bad.
std::shared_ptr<const TBitmap> PixelsIfGood(const TEncodedGraphic& G) {
  try {
    return G.SharedPixels();
  } catch (const EInvalidGraphic&) {
    return nullptr;
  }
}

}  // namespace

const TBitmap* TEncodedGraphic::Pixels() const {
  if (!FSlot) return FBitmap && !FBitmap->Empty() ? FBitmap.get() : nullptr;
  const std::shared_ptr<const TBitmap> P = PixelsIfGood(*this);
  if (!P) return nullptr;
  // The caller holds no share of them: the picture does, from now on.
  std::lock_guard L(FSlot->Lock);
  // Once held, the pixels stay with the slot, so PixelsDeferred turns false and the keeper no
  // longer decides when they go.
  FSlot->Held = P;
  return P.get();
}

void TEncodedGraphic::ShareFrom(const TEncodedGraphic& Source) {
  // Clones share bytes, eager pixels, slot and keeper, so a decode through one serves all of them
  // and pixels pinned by Pixels on one are pinned for all.
  FBytes = Source.FBytes;
  FBitmap = Source.FBitmap;
  FSlot = Source.FSlot;
  FKeeper = Source.FKeeper;
  FWidth = Source.FWidth;
  FHeight = Source.FHeight;
  Transparent = Source.Transparent;
}

void TEncodedGraphic::SaveToStream(rt::TStream& Stream) const {
  if (FBytes && !FBytes->empty()) Stream.WriteBuffer(FBytes->data(), static_cast<std::int64_t>(FBytes->size()));
}

void TEncodedGraphic::Draw(TCanvas& Canvas, const TRect& Rect) const {
  if (const std::shared_ptr<const TBitmap> B = SharedPixels())
    Canvas.StretchDraw(Rect, *B, Transparent && B->PixelFormat() != pf32bit ? B->EffectiveTransparentColor() : clNone);
}

std::unique_ptr<TGraphic> TJPEGImage::Clone() const {
  auto R = std::make_unique<TJPEGImage>();
  R->ShareFrom(*this);
  return R;
}
std::unique_ptr<TGraphic> TPNGObject::Clone() const {
  auto R = std::make_unique<TPNGObject>();
  R->ShareFrom(*this);
  return R;
}
std::unique_ptr<TGraphic> TIcon::Clone() const {
  auto R = std::make_unique<TIcon>();
  R->ShareFrom(*this);
  return R;
}

bool TJPEGImage::Decode(const std::string& B, TBitmap& Into, std::string& Error) const {
  return DecodeJPEG(Raw(B), B.size(), Into, Error);
}
bool TPNGObject::Decode(const std::string& B, TBitmap& Into, std::string& Error) const {
  return DecodePNG(Raw(B), B.size(), Into, Error);
}
bool TIcon::Decode(const std::string& B, TBitmap& Into, std::string& Error) const {
  return DecodeICO(Raw(B), B.size(), Into, Error);
}

// The bitmap is encoded and the result loaded like any other bytes, so the graphic's pixels are
// those decoded from the encoded form.
void TJPEGImage::Assign(const TBitmap& Source, int Quality) { LoadFromBytes(EncodeJPEG(Source, Quality)); }
void TPNGObject::Assign(const TBitmap& Source) { LoadFromBytes(EncodePNG(Source)); }

// Decodes when needed; bad bytes count as opaque, and any pixel with alpha below 255 makes it
// true.
bool TPNGObject::HasTransparency() const {
  const std::shared_ptr<const TBitmap> B = PixelsIfGood(*this);
  if (!B) return false;
  for (std::uint32_t P : B->Data())
    if ((P >> 24) != 0xFF) return true;
  return false;
}

// ---- TMetafile ----

void TMetafile::LoadFromStream(rt::TStream& Stream) { LoadFromBytes(ReadGraphicBytes(Stream)); }

void TMetafile::Clear() {
  FBytes.clear();
  FWidth = FHeight = 0;
  // An empty metafile reports itself as enhanced.
  FEnhanced = true;
  Changed();
}

void TMetafile::LoadFromBytes(std::string Data) {
  const std::uint8_t* P = Raw(Data);
  const std::size_t N = Data.size();
  std::int64_t W = 0, H = 0;
  bool Enh = true;
  if (N >= 22 && Le32(P) == 0x9AC6CDD7u) {
    // Placeable metafile: bounding box in units of Inch per inch.
    const int Inch = Le16(P + 14);
    // A units-per-inch of zero would divide by zero, so it is refused and the metafile cleared.
    if (Inch == 0) {
      Clear();
      throw EInvalidGraphic("Invalid metafile header");
    }
    // Inch 1440 with a box from 0 to 2880 gives 2880 * 96 / 1440 = 192 pixels; the division
    // truncates toward zero.
    W = (static_cast<std::int64_t>(Le16s(P + 10)) - Le16s(P + 6)) * 96 / Inch;
    H = (static_cast<std::int64_t>(Le16s(P + 12)) - Le16s(P + 8)) * 96 / Inch;
    Enh = false;
  } else if (N >= 88 && Le32(P) == 1 && Le32(P + 40) == 0x464D4520u && Le32(P + 4) >= 88 && Le32(P + 4) <= N) {
    // Enhanced metafile: the frame rectangle in hundredths of a millimetre.
    const std::int64_t FW = static_cast<std::int64_t>(Le32s(P + 32)) - Le32s(P + 24);
    const std::int64_t FH = static_cast<std::int64_t>(Le32s(P + 36)) - Le32s(P + 28);
    // Rounds to the nearest pixel: a frame 1000 wide gives (96000 + 1270) / 2540 = 38 where plain
    // division gives 37. The header must also state a size from 88 up to the data length.
    W = (FW * 96 + 1270) / 2540;
    H = (FH * 96 + 1270) / 2540;
  } else {
    Clear();
    throw EInvalidGraphic("Invalid metafile");
  }
  // A box given right to left or bottom to top still yields a positive size.
  if (W < 0) W = -W;
  if (H < 0) H = -H;
  try {
    CheckSize(W, H);
  } catch (...) {
    Clear();
    throw;
  }
  FBytes = std::move(Data);
  FWidth = static_cast<int>(W);
  FHeight = static_cast<int>(H);
  FEnhanced = Enh;
  Changed();
}

void TMetafile::SaveToStream(rt::TStream& Stream) const {
  if (!FBytes.empty()) Stream.WriteBuffer(FBytes.data(), static_cast<std::int64_t>(FBytes.size()));
}

void TMetafile::Draw(TCanvas& Canvas, const TRect& Rect) const {
  // Playing is left to the MetafilePlayer hook; with none set, or no bytes, nothing is drawn.
  if (MetafilePlayer && !FBytes.empty()) MetafilePlayer(*this, Canvas, Rect);
}

std::unique_ptr<TGraphic> TMetafile::Clone() const {
  auto R = std::make_unique<TMetafile>();
  R->FBytes = FBytes;
  R->FWidth = FWidth;
  R->FHeight = FHeight;
  R->FEnhanced = FEnhanced;
  R->Transparent = Transparent;
  return R;
}

// ---- recognising formats ----

TGraphicKind SniffGraphic(const std::uint8_t* D, std::size_t N) {
  static const std::uint8_t Png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The loose icon test comes last, because any data of 6 or more bytes whose 16-bit word at
  // offset 2 is 0 or 1 passes it.
  if (N >= 14 && D[0] == 'B' && D[1] == 'M') return gkBitmap;
  if (N >= 2 && D[0] == 0xFF && D[1] == 0xD8) return gkJPEG;
  if (N >= 8 && std::memcmp(D, Png, 8) == 0) return gkPNG;
  if (N >= 22 && Le32(D) == 0x9AC6CDD7u) return gkMetafile;
  if (N >= 108 && Le32(D + 40) == 0x464D4520u) return gkMetafile;
  if (N >= 6 && Le16(D + 2) < 2) return gkIcon;
  return gkNone;
}

std::unique_ptr<TGraphic> NewGraphic(TGraphicKind Kind) {
  switch (Kind) {
    case gkBitmap: return std::make_unique<TBitmap>();
    case gkJPEG: return std::make_unique<TJPEGImage>();
    case gkPNG: return std::make_unique<TPNGObject>();
    case gkMetafile: return std::make_unique<TMetafile>();
    case gkIcon: return std::make_unique<TIcon>();
    case gkNone: break;
  }
  return nullptr;
}

// ---- TPicture ----

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

// The picture owns a Clone of the given graphic; null clears it.
void TPicture::SetGraphic(const TGraphic* Value) { SetGraphic(Value ? Value->Clone() : nullptr); }

void TPicture::SetGraphic(std::unique_ptr<TGraphic> Value) {
  FGraphic = std::move(Value);
  // Changes of the owned graphic are reported as changes of the picture.
  if (FGraphic) FGraphic->OnChange = [this](TGraphic*) { Changed(); };
  Changed();
}

// A bitmap graphic is returned itself; any other is replaced by a bitmap copy, whose reference
// stays valid until the graphic is next replaced.
TBitmap& TPicture::Bitmap() {
  if (auto* B = dynamic_cast<TBitmap*>(FGraphic.get())) return *B;
  auto B = std::make_unique<TBitmap>();
  if (FGraphic) B->Assign(*FGraphic);
  TBitmap& R = *B;
  SetGraphic(std::move(B));
  return R;
}

void TPicture::LoadFromStream(rt::TStream& Stream) {
  std::string B;
  try {
    // Each failure clears the picture before passing the error on, so a failed load never leaves
    // the previous graphic in place.
    B = ReadGraphicBytes(Stream);
  } catch (...) {
    Clear();
    throw;
  }
  auto G = NewGraphic(SniffGraphic(Raw(B), B.size()));
  if (!G) {
    Clear();
    throw EInvalidGraphic("Unknown picture format");
  }
  rt::TMemoryStream M;
  // The bytes go through a fresh stream at position 0, since the graphic's LoadFromStream reads
  // from the position to the end.
  M.WriteBuffer(B.data(), static_cast<std::int64_t>(B.size()));
  M.SetPosition(0);
  try {
    G->LoadFromStream(M);
  } catch (...) {
    Clear();
    throw;
  }
  SetGraphic(std::move(G));
}

void TPicture::LoadFromFile(const std::string& FileName) {
  rt::TMemoryStream S;
  try {
    S.LoadFromFile(FileName);
  } catch (...) {
    Clear();
    throw;
  }
  LoadFromStream(S);
}

void TPicture::SaveToStream(rt::TStream& Stream) const {
  if (FGraphic) FGraphic->SaveToStream(Stream);
}

void TPicture::SaveToFile(const std::string& FileName) const {
  rt::TMemoryStream S;
  SaveToStream(S);
  S.SaveToFile(FileName);
}

// ---- class descriptions ----

rt::TClass TGraphic::ClassInfo() {
  // Each description names its parent; those given a factory lambda can create an instance through
  // it, while TGraphic and TEncodedGraphic get none.
  static const rt::TClassInfo Info("TGraphic", rt::PersistentClassInfo());
  return &Info;
}
rt::TClass TBitmap::ClassInfo() {
  static const rt::TClassInfo Info("TBitmap", TGraphic::ClassInfo(), [] { return new TBitmap; });
  return &Info;
}
rt::TClass TEncodedGraphic::ClassInfo() {
  static const rt::TClassInfo Info("TEncodedGraphic", TGraphic::ClassInfo());
  return &Info;
}
rt::TClass TJPEGImage::ClassInfo() {
  static const rt::TClassInfo Info("TJPEGImage", TEncodedGraphic::ClassInfo(), [] { return new TJPEGImage; });
  return &Info;
}
rt::TClass TPNGObject::ClassInfo() {
  static const rt::TClassInfo Info("TPNGObject", TEncodedGraphic::ClassInfo(), [] { return new TPNGObject; });
  return &Info;
}
rt::TClass TIcon::ClassInfo() {
  static const rt::TClassInfo Info("TIcon", TEncodedGraphic::ClassInfo(), [] { return new TIcon; });
  return &Info;
}
rt::TClass TMetafile::ClassInfo() {
  static const rt::TClassInfo Info("TMetafile", TGraphic::ClassInfo(), [] { return new TMetafile; });
  return &Info;
}
rt::TClass TPicture::ClassInfo() {
  static const rt::TClassInfo Info("TPicture", rt::PersistentClassInfo(), [] { return new TPicture; });
  return &Info;
}

} // namespace gfx
