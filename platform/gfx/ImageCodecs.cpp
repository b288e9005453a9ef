// Image readers and writers behind the graphic classes. BMP and ICO are read here; PNG goes
// through libpng's simplified interface (and its full one for pictures written for the screen)
// and JPEG through libjpeg-turbo. Every reader checks the declared size against kMaxImagePixels
// before it allocates, and every offset against the data. What a library takes besides the
// pixels comes from malloc, which no memory account sees: it is weighed from the header before it
// is taken.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "platform/gfx/Picture.h"
#include "platform/rt/WorkAccount.h"

namespace gfx {

namespace {

// A progressive JPEG may not have more scans than this (each scan costs a pass over the image).
constexpr int kMaxJpegScans = 100;
// Memory libjpeg may take for one image beyond the output (a progressive picture's coefficients
// of the whole image among it).
constexpr std::int64_t kMaxJpegWorkMemory = 512ll << 20;

// What a reader says when the system gave it no memory (a library's own "out of memory" names no
// limit and nothing to do).
constexpr const char* kNoMemoryLeft =
    "The server has no memory left to read this picture (the memory its system allows it); try again in a "
    "moment, or ask the server's operator to give the server more memory";

std::uint32_t Le32(const std::uint8_t* P) {
  return P[0] | P[1] << 8 | P[2] << 16 | static_cast<std::uint32_t>(P[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* P) { return static_cast<std::uint16_t>(P[0] | P[1] << 8); }

std::uint32_t Premultiply(std::uint32_t R, std::uint32_t G, std::uint32_t B, std::uint32_t A) {
  if (A != 255) {
    R = (R * A + 127) / 255;
    G = (G * A + 127) / 255;
    B = (B * A + 127) / 255;
  }
  return A << 24 | R << 16 | G << 8 | B;
}

bool SizeOk(std::int64_t W, std::int64_t H, std::string& Error) {
  if (W <= 0 || H <= 0) {
    Error = "Invalid image size";
    return false;
  }
  if (W > kMaxImageSide || H > kMaxImageSide || W * H > kMaxImagePixels) {
    Error = "Image too large: " + std::to_string(W) + " x " + std::to_string(H) + " pixels";
    return false;
  }
  return true;
}

// One channel under a bit-field mask, scaled to 0..255; Missing when the mask is empty.
std::uint32_t Channel(std::uint32_t Px, std::uint32_t Mask, std::uint32_t Missing) {
  if (Mask == 0) return Missing;
  int Shift = 0;
  while (((Mask >> Shift) & 1) == 0) ++Shift;
  const std::uint64_t Max = Mask >> Shift;
  return static_cast<std::uint32_t>((((Px & Mask) >> Shift) * 255 + Max / 2) / Max);
}

// Into at W x H; false with the pixel budget's or the memory account's refusal in Error when it
// has no room.
bool Sized(TBitmap& Into, int W, int H, std::string& Error) noexcept {
  std::exception_ptr Failure;
  try {
    Into.SetSize(W, H);
    return true;
  } catch (...) {
    Failure = std::current_exception();
  }
  // The words are kept outside the work's account, which may have refused already.
  rt::TMemoryAccountScope Uncounted(nullptr);
  try {
    std::rethrow_exception(Failure);
  } catch (const EInvalidGraphic& E) {
    Error = E.Message();
  } catch (const rt::EMemoryLimit& E) {
    Error = E.what();
  } catch (...) {
    Error = kNoMemoryLeft;
  }
  Into.Clear();
  return false;
}

bool Fail(std::string& Error, const char* Text, TBitmap& Into) {
  Error = Text;
  Into.Clear();
  return false;
}

// Decodes run-length data into one palette index per pixel (rows bottom-up). Absolute runs
// and deltas that leave the image or the data are errors.
bool DecodeRLE(const std::uint8_t* D, std::size_t N, int W, int H, bool Four, std::vector<std::uint8_t>& Idx,
               std::string& Error) {
  Idx.assign(static_cast<std::size_t>(W) * H, 0);
  std::size_t I = 0;
  int X = 0, Y = 0;
  auto Put = [&](std::uint8_t V) {
    if (X < W && Y < H) Idx[static_cast<std::size_t>(Y) * W + X] = V;
    ++X;
  };
  while (I + 1 < N) {
    const std::uint8_t Count = D[I], Value = D[I + 1];
    I += 2;
    if (Count > 0) {
      for (int K = 0; K < Count; ++K) Put(Four ? ((K & 1) ? Value & 0x0F : Value >> 4) : Value);
      continue;
    }
    if (Value == 0) {  // end of line
      X = 0;
      if (++Y >= H) return true;
    } else if (Value == 1) {  // end of bitmap
      return true;
    } else if (Value == 2) {  // delta
      if (I + 1 >= N) break;
      X += D[I];
      Y += D[I + 1];
      I += 2;
      if (Y >= H) return true;
    } else {  // absolute run of Value pixels, padded to a word
      const std::size_t Bytes = Four ? (Value + 1u) / 2 : Value;
      if (I + Bytes > N) break;
      for (int K = 0; K < Value; ++K) Put(Four ? ((K & 1) ? D[I + K / 2] & 0x0F : D[I + K / 2] >> 4) : D[I + K]);
      I += (Bytes + 1) & ~std::size_t{1};
    }
  }
  Error = "Truncated run-length bitmap";
  return false;
}

// A device-independent bitmap whose header starts at HeaderAt. BitsAt is the file header's
// offset of the pixels (none: right after the colour table). An icon image has twice its
// height, the second half being the transparency mask.
bool DecodeDIB(const std::uint8_t* D, std::size_t N, std::size_t HeaderAt, std::optional<std::uint64_t> BitsAt,
               bool Icon, TBitmap& Into, std::string& Error) {
  Into.Clear();
  if (HeaderAt + 4 > N) return Fail(Error, "Truncated bitmap header", Into);
  const std::uint32_t HS = Le32(D + HeaderAt);
  const bool Core = HS == 12;
  if (!Core && (HS < 40 || HS > 124)) return Fail(Error, "Unknown bitmap header", Into);
  if (HeaderAt + HS > N) return Fail(Error, "Truncated bitmap header", Into);
  const std::uint8_t* Hd = D + HeaderAt;
  std::int64_t W, H;
  int Bpp;
  std::uint32_t Compression = 0, ClrUsed = 0;
  if (Core) {
    W = Le16(Hd + 4);
    H = Le16(Hd + 6);
    Bpp = Le16(Hd + 10);
  } else {
    W = static_cast<std::int32_t>(Le32(Hd + 4));
    H = static_cast<std::int32_t>(Le32(Hd + 8));
    Bpp = Le16(Hd + 14);
    Compression = Le32(Hd + 16);
    ClrUsed = Le32(Hd + 32);
  }
  const bool TopDown = H < 0;
  if (TopDown) H = -H;
  if (Icon) H /= 2;
  if (!SizeOk(W, H, Error)) return false;
  if (Bpp != 1 && Bpp != 4 && Bpp != 8 && Bpp != 16 && Bpp != 24 && Bpp != 32)
    return Fail(Error, "Unsupported bits per pixel", Into);
  const bool BitFields = Compression == 3 || Compression == 6;
  const bool Rle = Compression == 1 || Compression == 2;
  if (Compression > 3 && Compression != 6) return Fail(Error, "Unsupported bitmap compression", Into);
  if (BitFields && Bpp != 16 && Bpp != 32) return Fail(Error, "Bit fields need 16 or 32 bits per pixel", Into);
  if (Rle && (TopDown || Icon || Bpp != (Compression == 1 ? 8 : 4)))
    return Fail(Error, "Invalid run-length bitmap", Into);

  std::uint64_t At = HeaderAt + HS;
  std::uint32_t RM = 0, GM = 0, BM = 0, AM = 0;
  if (Bpp == 16) {
    RM = 0x7C00;
    GM = 0x03E0;
    BM = 0x001F;
  } else if (Bpp == 32) {
    RM = 0xFF0000;
    GM = 0xFF00;
    BM = 0xFF;
    AM = 0xFF000000u;
  }
  if (BitFields) {
    const std::uint8_t* M = nullptr;
    const int Count = Compression == 6 ? 4 : 3;
    if (HS >= 52) {
      M = Hd + 40;
    } else {
      if (At + 4u * Count > N) return Fail(Error, "Truncated bit fields", Into);
      M = D + At;
      At += 4u * Count;
    }
    RM = Le32(M);
    GM = Le32(M + 4);
    BM = Le32(M + 8);
    AM = (Count == 4 || HS >= 56) ? Le32(M + 12) : 0;
  }
  std::vector<std::uint32_t> Palette;
  if (Bpp <= 8) {
    std::uint64_t Colors = ClrUsed == 0 ? (1u << Bpp) : ClrUsed;
    if (Colors > 256) return Fail(Error, "Invalid colour table", Into);
    const unsigned Entry = Core ? 3 : 4;
    if (At + Colors * Entry > N) return Fail(Error, "Truncated colour table", Into);
    for (std::uint64_t I = 0; I < Colors; ++I) {
      const std::uint8_t* E = D + At + I * Entry;
      Palette.push_back(0xFF000000u | E[2] << 16 | E[1] << 8 | E[0]);
    }
    At += Colors * Entry;
    Palette.resize(256, 0xFF000000u);
  }
  if (BitsAt) {
    if (*BitsAt > N) return Fail(Error, "Bitmap data offset outside the file", Into);
    At = *BitsAt;
  }
  const std::uint64_t Stride = ((static_cast<std::uint64_t>(W) * Bpp + 31) / 32) * 4;
  std::vector<std::uint8_t> RleIdx;
  if (Rle) {
    if (!DecodeRLE(D + At, N - At, static_cast<int>(W), static_cast<int>(H), Compression == 2, RleIdx, Error)) {
      Into.Clear();
      return false;
    }
  } else if (At + Stride * H > N) {
    return Fail(Error, "Truncated bitmap data", Into);
  }
  const std::uint64_t MaskStride = ((static_cast<std::uint64_t>(W) + 31) / 32) * 4;
  const std::uint64_t MaskAt = At + Stride * H;
  const bool HasMask = Icon && MaskAt + MaskStride * H <= N;

  const TPixelFormat Formats[] = {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit};
  const int FI = Bpp == 1 ? 0 : Bpp == 4 ? 1 : Bpp == 8 ? 2 : Bpp == 16 ? 3 : Bpp == 24 ? 4 : 5;
  // 32-bit data uses its alpha only when some pixel has a non-zero alpha byte.
  bool UseAlpha = false;
  if (Bpp == 32 && AM != 0 && !Rle)
    for (std::int64_t Y = 0; Y < H && !UseAlpha; ++Y)
      for (std::int64_t X = 0; X < W; ++X)
        if (Le32(D + At + Y * Stride + X * 4) & AM) {
          UseAlpha = true;
          break;
        }
  Into.SetPixelFormat(Icon || UseAlpha ? pf32bit : Formats[FI]);
  Into.AlphaFormat = Icon || UseAlpha ? afDefined : afIgnored;
  if (!Sized(Into, static_cast<int>(W), static_cast<int>(H), Error)) return false;
  for (std::int64_t Row = 0; Row < H; ++Row) {
    const std::int64_t Y = TopDown ? Row : H - 1 - Row;  // destination row
    std::uint32_t* Out = Into.ScanLine(static_cast<int>(Y));
    const std::uint8_t* In = D + At + Row * Stride;
    for (std::int64_t X = 0; X < W; ++X) {
      std::uint32_t Px;
      if (Rle) {
        Px = Palette[RleIdx[static_cast<std::size_t>(Row * W + X)]];
      } else if (Bpp <= 8) {
        const std::uint64_t Bit = X * Bpp;
        const unsigned Idx = (In[Bit / 8] >> (8 - Bpp - Bit % 8)) & ((1u << Bpp) - 1);
        Px = Palette[Idx];
      } else if (Bpp == 24) {
        Px = 0xFF000000u | In[X * 3 + 2] << 16 | In[X * 3 + 1] << 8 | In[X * 3];
      } else {
        const std::uint32_t V = Bpp == 16 ? Le16(In + X * 2) : Le32(In + X * 4);
        const std::uint32_t A = UseAlpha ? Channel(V, AM, 255) : 255;
        Px = Premultiply(Channel(V, RM, 0), Channel(V, GM, 0), Channel(V, BM, 0), A);
      }
      if (HasMask && !UseAlpha) {
        const std::uint8_t* M = D + MaskAt + Row * MaskStride;
        if ((M[X / 8] >> (7 - X % 8)) & 1) Px = 0;
      }
      Out[X] = Px;
    }
  }
  return true;
}

// ---- JPEG ----

struct TJpegError {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
  std::string Refused;  // the pixel budget's or the memory account's answer when it had no room
  bool Stopped = false;  // the work was asked to stop
};

[[noreturn]] void JpegErrorExit(j_common_ptr C) {
  auto* E = reinterpret_cast<TJpegError*>(C->err);
  (*C->err->format_message)(C, E->Message);
  std::longjmp(E->Jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

// Called at each row of blocks of every scan and at each batch of output rows: a stop of the
// work ends the decode there.
void JpegProgress(j_common_ptr C) {
  if (!C->is_decompressor) return;
  auto* E = reinterpret_cast<TJpegError*>(C->err);
  if (rt::WorkStopAsked()) {
    E->Stopped = true;
    std::longjmp(E->Jump, 1);
  }
  auto* Dc = reinterpret_cast<j_decompress_ptr>(C);
  if (Dc->input_scan_number > kMaxJpegScans) {
    std::snprintf(E->Message, sizeof E->Message, "Too many JPEG scans");
    E->Pub.msg_code = 0;
    std::longjmp(E->Jump, 1);
  }
}

std::int64_t RoundUp(std::int64_t V, std::int64_t To) { return (V + To - 1) / To * To; }

std::string MiBText(std::int64_t Bytes) { return std::to_string((Bytes + (1 << 20) - 1) >> 20) + " MiB"; }

// What libjpeg takes for one image besides the output, known from the header (the sizes its
// memory manager asks for, with room for its small pools).
struct TJpegWorkBytes {
  std::int64_t Total = 0;
  // Of it, the whole image's coefficients, kept when the scans come one after another
  // (progressive, or the components in scans of their own); otherwise a block row at a time.
  std::int64_t WholeImage = 0;
};
TJpegWorkBytes JpegWorkBytes(const jpeg_decompress_struct& Ci) {
  const bool Whole = Ci.progressive_mode || Ci.comps_in_scan < Ci.num_components;
  TJpegWorkBytes B;
  std::int64_t Rows = 1 << 20;  // tables, the entropy decoder, the pools' own overhead
  for (int I = 0; I < Ci.num_components; ++I) {
    const jpeg_component_info& C = Ci.comp_info[I];
    const std::int64_t Wide = RoundUp(C.width_in_blocks, C.h_samp_factor);
    if (Whole) B.WholeImage += Wide * RoundUp(C.height_in_blocks, C.v_samp_factor) * std::int64_t{sizeof(JBLOCK)};
    // The rows of samples being made into pixels, with their context rows.
    Rows += Wide * DCTSIZE * Ci.max_v_samp_factor * DCTSIZE * 4;
  }
  // The output's rows being converted and upsampled.
  Rows += std::int64_t{Ci.image_width} * 4 * Ci.max_v_samp_factor * DCTSIZE * 2;
  B.Total = B.WholeImage + Rows;
  return B;
}

// What a decode takes beyond its pixels, held from before libjpeg takes it until the decoder is
// destroyed: counted to the work's memory account; on a thread without one, the whole image's
// coefficients are held of the pixel budget at four bytes a pixel (the rows are a few of the
// picture's own).
class TJpegWorkMemory {
public:
  TJpegWorkMemory() = default;
  TJpegWorkMemory(const TJpegWorkMemory&) = delete;
  TJpegWorkMemory& operator=(const TJpegWorkMemory&) = delete;
  ~TJpegWorkMemory() {
    if (FCharged != 0) FAccount->Count(-FCharged);
  }
  // False with the words of the limit that refused it. Never inlined into the decoder's frame,
  // which a long jump leaves.
  [[gnu::noinline]] bool Take(const TJpegWorkBytes& Need, std::string& Refusal) noexcept {
    const std::int64_t Bytes = Need.Total;
    FWeighed = Bytes;
    // Nothing here is the charge (what the account's grow function allocates, the words), and
    // the account may refuse.
    rt::TMemoryAccountScope Aside(nullptr);
    try {
      if (Bytes > kMaxJpegWorkMemory) {
        Refusal = "JPEG: the picture needs " + MiBText(Bytes) + " of memory to be read, more than one picture may take (" +
                  MiBText(kMaxJpegWorkMemory) + ", kMaxJpegWorkMemory)";
        return false;
      }
      if (FAccount != nullptr) {
        if (FAccount->Charge(Bytes)) {
          FCharged = Bytes;
          return true;
        }
        Refusal = FAccount->Refusal();
        return false;
      }
      if (Need.WholeImage > 0) FHeld.emplace((Need.WholeImage + 3) / 4);
      return true;
    } catch (const EInvalidGraphic& E) {
      Refusal = E.Message();
    } catch (...) {
      Refusal = kNoMemoryLeft;
    }
    return false;
  }
  std::int64_t Weighed() const { return FWeighed; }
  // The account refused: the work it counts stops.
  bool AccountRefused() const { return FAccount != nullptr && FAccount->Refused(); }

private:
  rt::TMemoryAccount* FAccount = rt::CurrentMemoryAccount();
  std::int64_t FCharged = 0, FWeighed = 0;
  std::optional<TPixelReservation> FHeld;
};

// No automatic object with a destructor lives in this frame after setjmp.
bool DecodeJPEGInner(const std::uint8_t* Data, std::size_t Size, TBitmap& Into, TJpegError& Err, bool& TooLarge,
                     TJpegWorkMemory& Work) {
  jpeg_decompress_struct Ci;
  jpeg_progress_mgr Progress;
  std::memset(&Progress, 0, sizeof Progress);
  Progress.progress_monitor = JpegProgress;
  Ci.err = jpeg_std_error(&Err.Pub);
  Err.Pub.error_exit = JpegErrorExit;
  Err.Pub.emit_message = JpegSilence;
  Err.Message[0] = 0;
  if (setjmp(Err.Jump)) {
    jpeg_destroy_decompress(&Ci);
    return false;
  }
  jpeg_create_decompress(&Ci);
  Ci.progress = &Progress;
  Ci.mem->max_memory_to_use = kMaxJpegWorkMemory;
  jpeg_mem_src(&Ci, Data, static_cast<unsigned long>(Size));
  jpeg_read_header(&Ci, TRUE);
  const std::int64_t W = Ci.image_width, H = Ci.image_height;
  if (W <= 0 || H <= 0 || W > kMaxImageSide || H > kMaxImageSide || W * H > kMaxImagePixels) {
    TooLarge = true;
    jpeg_destroy_decompress(&Ci);
    return false;
  }
  // Weighed before jpeg_start_decompress takes it; libjpeg refuses to take more (it has no
  // backing store to turn to).
  const TJpegWorkBytes Need = JpegWorkBytes(Ci);
  if (!Work.Take(Need, Err.Refused)) {
    jpeg_destroy_decompress(&Ci);
    return false;
  }
  Ci.mem->max_memory_to_use = static_cast<long>(Need.Total);
  const bool Cmyk = Ci.jpeg_color_space == JCS_CMYK || Ci.jpeg_color_space == JCS_YCCK;
  Ci.out_color_space = Cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&Ci);
  Into.SetPixelFormat(pf24bit);
  if (!Sized(Into, static_cast<int>(Ci.output_width), static_cast<int>(Ci.output_height), Err.Refused)) {
    jpeg_destroy_decompress(&Ci);
    return false;
  }
  JSAMPARRAY Row = (*Ci.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&Ci), JPOOL_IMAGE, Ci.output_width * 4, 1);
  while (Ci.output_scanline < Ci.output_height) {
    const int Y = static_cast<int>(Ci.output_scanline);
    if (jpeg_read_scanlines(&Ci, Row, 1) != 1) break;
    std::uint32_t* Out = Into.ScanLine(Y);
    const JSAMPLE* In = Row[0];
    for (JDIMENSION X = 0; X < Ci.output_width; ++X) {
      const JSAMPLE* P = In + X * 4;
      if (Cmyk) {
        // Adobe files store the inks inverted.
        const std::uint32_t K = P[3];
        Out[X] = 0xFF000000u | (P[0] * K / 255) << 16 | (P[1] * K / 255) << 8 | (P[2] * K / 255);
      } else {
        Out[X] = 0xFF000000u | P[2] << 16 | P[1] << 8 | P[0];
      }
    }
  }
  jpeg_finish_decompress(&Ci);
  jpeg_destroy_decompress(&Ci);
  return true;
}

// Fills Row with the RGB samples of the source's row Y.
using TJpegRowSource = void (*)(const void* Source, int Y, std::uint8_t* Row);

// Row is room for one row's RGB samples: the picture is handed over a row at a time, so encoding
// never holds a copy of the whole picture beside it.
bool EncodeJPEGInner(TJpegRowSource Fill, const void* Source, std::uint8_t* Row, int W, int H, int Quality,
                     unsigned char** Out, unsigned long* OutSize, TJpegError& Err) {
  jpeg_compress_struct Ci;
  Ci.err = jpeg_std_error(&Err.Pub);
  Err.Pub.error_exit = JpegErrorExit;
  Err.Pub.emit_message = JpegSilence;
  if (setjmp(Err.Jump)) {
    jpeg_destroy_compress(&Ci);
    return false;
  }
  jpeg_create_compress(&Ci);
  jpeg_mem_dest(&Ci, Out, OutSize);
  Ci.image_width = static_cast<JDIMENSION>(W);
  Ci.image_height = static_cast<JDIMENSION>(H);
  Ci.input_components = 3;
  Ci.in_color_space = JCS_RGB;
  jpeg_set_defaults(&Ci);
  jpeg_set_quality(&Ci, Quality, TRUE);
  jpeg_start_compress(&Ci, TRUE);
  while (Ci.next_scanline < Ci.image_height) {
    Fill(Source, static_cast<int>(Ci.next_scanline), Row);
    JSAMPROW Samples = Row;
    jpeg_write_scanlines(&Ci, &Samples, 1);
  }
  jpeg_finish_compress(&Ci);
  jpeg_destroy_compress(&Ci);
  return true;
}

} // namespace

bool TBitmap::LoadFromBMP(const std::uint8_t* Data, std::size_t Size, std::string* Error) {
  std::string E;
  bool Ok;
  if (Size < 14 || Data[0] != 'B' || Data[1] != 'M') {
    E = "Not a bitmap file";
    Ok = false;
    Clear();
  } else {
    TBitmap Decoded;
    Ok = DecodeDIB(Data, Size, 14, Le32(Data + 10), false, Decoded, E);
    if (Ok) {
      Assign(Decoded);
      Transparent = false;
    } else {
      Clear();
    }
  }
  if (!Ok && Error) *Error = E;
  Changed();
  return Ok;
}

bool DecodeICO(const std::uint8_t* D, std::size_t N, TBitmap& Into, std::string& Error) {
  Into.Clear();
  if (N < 6 || Le16(D) != 0 || (Le16(D + 2) != 1 && Le16(D + 2) != 2)) return Fail(Error, "Not an icon file", Into);
  const unsigned Count = Le16(D + 4);
  if (Count == 0 || 6 + 16ull * Count > N) return Fail(Error, "Truncated icon directory", Into);
  // The largest image, then the deepest.
  unsigned Best = 0;
  std::uint64_t BestArea = 0;
  unsigned BestBpp = 0;
  for (unsigned I = 0; I < Count; ++I) {
    const std::uint8_t* E = D + 6 + 16 * I;
    const std::uint64_t Area = static_cast<std::uint64_t>(E[0] ? E[0] : 256) * (E[1] ? E[1] : 256);
    const unsigned Bpp = Le16(E + 6);
    if (I == 0 || Area > BestArea || (Area == BestArea && Bpp > BestBpp)) {
      Best = I;
      BestArea = Area;
      BestBpp = Bpp;
    }
  }
  const std::uint8_t* E = D + 6 + 16 * Best;
  const std::uint64_t Bytes = Le32(E + 8), Offset = Le32(E + 12);
  if (Offset > N || Bytes > N - Offset || Bytes < 8) return Fail(Error, "Icon image outside the file", Into);
  const std::uint8_t* Img = D + Offset;
  static const std::uint8_t Png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::memcmp(Img, Png, 8) == 0) return DecodePNG(Img, static_cast<std::size_t>(Bytes), Into, Error);
  return DecodeDIB(Img, static_cast<std::size_t>(Bytes), 0, std::nullopt, true, Into, Error);
}

namespace {

// libpng unpacks and keeps every compressed text chunk before the pixels (up to 8 MB each from
// 8 KB of the file, a thousand of them); a picture needs none of them. When there are any, Plain
// gets the file without them (the other chunks as they were) and true is answered.
bool DropPackedText(const std::uint8_t* D, std::size_t N, std::string& Plain) {
  static const std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto Packed = [](const std::uint8_t* Type) {
    return std::memcmp(Type, "zTXt", 4) == 0 || std::memcmp(Type, "iTXt", 4) == 0;
  };
  auto Length = [&](std::size_t At) -> std::size_t {
    const std::uint64_t L = std::uint32_t{D[At]} << 24 | std::uint32_t{D[At + 1]} << 16 | std::uint32_t{D[At + 2]} << 8 | D[At + 3];
    return L > N - At - 12 ? N - At : static_cast<std::size_t>(L) + 12;
  };
  if (N < 8 || std::memcmp(D, Signature, 8) != 0) return false;
  bool Any = false;
  for (std::size_t At = 8; At + 12 <= N && !Any; At += Length(At)) Any = Packed(D + At + 4);
  if (!Any) return false;
  Plain.assign(reinterpret_cast<const char*>(D), 8);
  std::size_t At = 8;
  for (; At + 12 <= N; At += Length(At))
    if (!Packed(D + At + 4)) Plain.append(reinterpret_cast<const char*>(D + At), Length(At));
  // A torn last chunk stays for libpng to find.
  if (At < N) Plain.append(reinterpret_cast<const char*>(D + At), N - At);
  return true;
}

// libpng's words for a failure, or the words of the limit when it was memory.
std::string PNGFailure(const char* Message) {
  if (strcasestr(Message, "out of memory") != nullptr || strcasestr(Message, "insufficient memory") != nullptr)
    return kNoMemoryLeft;
  return std::string("PNG: ") + Message;
}

}  // namespace

bool DecodePNG(const std::uint8_t* Data, std::size_t Size, TBitmap& Into, std::string& Error) {
  Into.Clear();
  std::string Plain;
  if (DropPackedText(Data, Size, Plain)) {
    Data = reinterpret_cast<const std::uint8_t*>(Plain.data());
    Size = Plain.size();
  }
  png_image Img;
  std::memset(&Img, 0, sizeof Img);
  Img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&Img, Data, Size)) {
    Error = PNGFailure(Img.message);
    png_image_free(&Img);
    return false;
  }
  if (!SizeOk(Img.width, Img.height, Error)) {
    png_image_free(&Img);
    return false;
  }
  const bool Alpha = (Img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  Img.format = PNG_FORMAT_BGRA;
  // Read straight into the bitmap (B, G, R, A bytes are its pixels' memory order), so a picture
  // costs its pixels once.
  Into.SetPixelFormat(Alpha ? pf32bit : pf24bit);
  Into.AlphaFormat = Alpha ? afDefined : afIgnored;
  if (!Sized(Into, static_cast<int>(Img.width), static_cast<int>(Img.height), Error)) {
    png_image_free(&Img);
    return false;
  }
  if (!png_image_finish_read(&Img, nullptr, Into.Data().data(), 0, nullptr)) {
    Error = PNGFailure(Img.message);
    png_image_free(&Img);
    Into.Clear();
    return false;
  }
  // Opaque pixels are their own premultiplied form.
  if (Alpha)
    for (std::uint32_t& P : Into.Data()) P = Premultiply(P >> 16 & 0xFF, P >> 8 & 0xFF, P & 0xFF, P >> 24);
  return true;
}

bool DecodeJPEG(const std::uint8_t* Data, std::size_t Size, TBitmap& Into, std::string& Error) {
  Into.Clear();
  if (Size < 4) {
    Error = "JPEG: truncated file";
    return false;
  }
  TJpegError Err;
  bool TooLarge = false;
  TJpegWorkMemory Work;
  if (!DecodeJPEGInner(Data, Size, Into, Err, TooLarge, Work)) {
    Into.Clear();
    // A stop, or a refusal of the work's account, ends the work, not just this picture.
    if (Err.Stopped || Work.AccountRefused()) rt::ThrowWorkStop();
    const int Code = Err.Pub.msg_code;
    Error = TooLarge                   ? std::string("Image too large or empty")
            : !Err.Refused.empty()     ? Err.Refused
            : Code == JERR_OUT_OF_MEMORY ? std::string(kNoMemoryLeft)
            : Code == JERR_NO_BACKING_STORE
                ? "JPEG: the picture needs more memory to be read than was weighed for it (" +
                      MiBText(Work.Weighed()) + ")"
                : std::string("JPEG: ") + Err.Message;
    return false;
  }
  return true;
}

std::string EncodePNG(const TBitmap& Source) {
  if (Source.Empty()) throw EInvalidGraphic("Cannot write an empty image");
  const bool Alpha = Source.PixelFormat() == pf32bit;
  const int W = Source.Width(), H = Source.Height();
  std::vector<std::uint8_t> Px(static_cast<std::size_t>(W) * H * (Alpha ? 4 : 3));
  std::uint8_t* P = Px.data();
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const TColor C = Source.Pixel(X, Y);
      *P++ = static_cast<std::uint8_t>(C & 0xFF);
      *P++ = static_cast<std::uint8_t>(C >> 8 & 0xFF);
      *P++ = static_cast<std::uint8_t>(C >> 16 & 0xFF);
      if (Alpha) *P++ = static_cast<std::uint8_t>(Source.Alpha(X, Y));
    }
  png_image Img;
  std::memset(&Img, 0, sizeof Img);
  Img.version = PNG_IMAGE_VERSION;
  Img.width = static_cast<png_uint_32>(W);
  Img.height = static_cast<png_uint_32>(H);
  Img.format = Alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // Written once into room for the largest possible result (asked without room, the writer
  // would compress the whole image just to count its bytes).
  png_alloc_size_t Size = PNG_IMAGE_PNG_SIZE_MAX(Img);
  std::string Out(Size, '\0');
  if (!png_image_write_to_memory(&Img, Out.data(), &Size, 0, Px.data(), 0, nullptr))
    throw EInvalidGraphic(PNGFailure(Img.message));
  Out.resize(Size);
  return Out;
}

namespace {

// libpng reports a failure by a long jump back to the writer: the message is kept here, and no
// C++ object with a destructor lives in the frames it jumps over.
struct TPNGFailure {
  char Message[160] = {};
  // The work's memory account refused the output: raised again once the writer is gone.
  std::exception_ptr Refusal;
};

[[noreturn]] void PNGWriteError(png_structp Png, png_const_charp Message) {
  auto* F = static_cast<TPNGFailure*>(png_get_error_ptr(Png));
  std::snprintf(F->Message, sizeof F->Message, "%s", Message);
  png_longjmp(Png, 1);
}
void PNGWriteWarning(png_structp, png_const_charp) {}

void PNGAppend(png_structp Png, png_bytep Data, png_size_t Size) {
  bool Ok = true;
  try {
    static_cast<std::string*>(png_get_io_ptr(Png))->append(reinterpret_cast<const char*>(Data), Size);
  } catch (const rt::EMemoryLimit&) {
    // Kept without allocating: the account that refused would refuse again.
    static_cast<TPNGFailure*>(png_get_error_ptr(Png))->Refusal = std::current_exception();
    Ok = false;
  } catch (const std::bad_alloc&) {
    Ok = false;
  }
  if (!Ok) png_error(Png, "Out of memory");
}
void PNGFlush(png_structp) {}

// The shape of one PNG written row by row.
struct TPNGRows {
  int Width = 0, Height = 0;
  int BitDepth = 8;
  int ColorType = PNG_COLOR_TYPE_RGB;
  std::vector<png_color> Palette;
  int Filters = PNG_FILTER_NONE;
  int Level = 6;
  std::size_t RowBytes = 0;
  // Fills Row with the bytes of row Y.
  std::function<void(int Y, png_bytep Row)> Fill;
};

bool WritePNGRows(const TPNGRows& R, std::string& Out, png_bytep Row, TPNGFailure& Failure) {
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &Failure, PNGWriteError, PNGWriteWarning);
  if (Png == nullptr) return false;
  png_infop Info = png_create_info_struct(Png);
  if (Info == nullptr) {
    png_destroy_write_struct(&Png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(Png))) {
    png_destroy_write_struct(&Png, &Info);
    return false;
  }
  png_set_write_fn(Png, &Out, PNGAppend, PNGFlush);
  png_set_IHDR(Png, Info, static_cast<png_uint_32>(R.Width), static_cast<png_uint_32>(R.Height), R.BitDepth,
               R.ColorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!R.Palette.empty()) png_set_PLTE(Png, Info, R.Palette.data(), static_cast<int>(R.Palette.size()));
  png_set_sRGB(Png, Info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_set_filter(Png, PNG_FILTER_TYPE_BASE, R.Filters);
  png_set_compression_level(Png, R.Level);
  png_write_info(Png, Info);
  for (int Y = 0; Y < R.Height; ++Y) {
    R.Fill(Y, Row);
    png_write_row(Png, Row);
  }
  png_write_end(Png, Info);
  png_destroy_write_struct(&Png, &Info);
  return true;
}

// The colours of an opaque image of at most 256 of them, in the order they first appear, with
// a table from pixel to index; Find fails once there are more or a pixel is not opaque.
class TFewColours {
public:
  bool Add(std::uint32_t P) {
    if (P >> 24 != 0xFF) return false;
    std::size_t I = Slot(P);
    if (FKeys[I] == P) return true;
    if (Colours.size() == 256) return false;
    FKeys[I] = P;
    FIndex[I] = static_cast<std::uint8_t>(Colours.size());
    Colours.push_back(P);
    return true;
  }
  // The index of a colour Add took.
  std::uint8_t Index(std::uint32_t P) const { return FIndex[Slot(P)]; }
  std::vector<std::uint32_t> Colours;

private:
  // Open addressing; no opaque pixel is 0, the mark of a free slot.
  std::size_t Slot(std::uint32_t P) const {
    std::size_t I = (P * 2654435761u) >> 22;
    while (FKeys[I] != 0 && FKeys[I] != P) I = (I + 1) & (kSlots - 1);
    return I;
  }
  static constexpr std::size_t kSlots = 1024;
  std::uint32_t FKeys[kSlots] = {};
  std::uint8_t FIndex[kSlots] = {};
};

}  // namespace

std::string EncodePNGFast(const TBitmap& Source) {
  if (Source.Empty()) throw EInvalidGraphic("Cannot write an empty image");
  const int W = Source.Width(), H = Source.Height();
  const std::uint32_t* Px = Source.Data().data();
  const std::size_t N = static_cast<std::size_t>(W) * H;
  TPNGRows R;
  R.Width = W;
  R.Height = H;
  auto Few = std::make_unique<TFewColours>();
  bool Palette = Source.PixelFormat() != pf32bit;
  std::uint32_t Last = 0;
  for (std::size_t I = 0; I < N && Palette; ++I)
    if (Px[I] != Last) {
      Last = Px[I];
      Palette = Few->Add(Last);
    }
  if (Palette) {
    const std::size_t Count = Few->Colours.size();
    R.BitDepth = Count <= 2 ? 1 : Count <= 4 ? 2 : Count <= 16 ? 4 : 8;
    R.ColorType = PNG_COLOR_TYPE_PALETTE;
    for (const std::uint32_t C : Few->Colours)
      R.Palette.push_back({static_cast<png_byte>(C >> 16 & 0xFF), static_cast<png_byte>(C >> 8 & 0xFF),
                           static_cast<png_byte>(C & 0xFF)});
    R.RowBytes = (static_cast<std::size_t>(W) * R.BitDepth + 7) / 8;
    // Palette rows compress best unfiltered; up to 4 bits a pixel there is little to compress,
    // and the usual level makes them a fifth smaller for a tenth more time.
    R.Filters = PNG_FILTER_NONE;
    R.Level = R.BitDepth <= 4 ? 6 : 3;
    const TFewColours& F = *Few;
    const unsigned Depth = static_cast<unsigned>(R.BitDepth);
    R.Fill = [&, Depth](int Y, png_bytep Row) {
      const std::uint32_t* S = Px + static_cast<std::size_t>(Y) * W;
      std::uint32_t Prev = S[0];
      unsigned Idx = F.Index(Prev), Acc = 0, Bits = 0;
      for (int X = 0; X < W; ++X) {
        if (S[X] != Prev) {
          Prev = S[X];
          Idx = F.Index(Prev);
        }
        Acc = Acc << Depth | Idx;
        Bits += Depth;
        if (Bits == 8) {
          *Row++ = static_cast<png_byte>(Acc);
          Acc = Bits = 0;
        }
      }
      if (Bits != 0) *Row = static_cast<png_byte>(Acc << (8 - Bits));
    };
  } else {
    const bool Alpha = Source.PixelFormat() == pf32bit;
    R.ColorType = Alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    R.RowBytes = static_cast<std::size_t>(W) * (Alpha ? 4 : 3);
    // Many colours (pictures on the page): one cheap filter and the fastest level; the usual
    // filters and level take about six times as long for a fifth less.
    R.Filters = PNG_FILTER_SUB;
    R.Level = 1;
    R.Fill = [&, Alpha](int Y, png_bytep Row) {
      const std::uint32_t* S = Px + static_cast<std::size_t>(Y) * W;
      for (int X = 0; X < W; ++X) {
        const std::uint32_t P = S[X];
        if (P >> 24 == 0xFF) {
          *Row++ = static_cast<png_byte>(P >> 16);
          *Row++ = static_cast<png_byte>(P >> 8);
          *Row++ = static_cast<png_byte>(P);
        } else {
          const TColor C = Source.Pixel(X, Y);
          *Row++ = static_cast<png_byte>(C & 0xFF);
          *Row++ = static_cast<png_byte>(C >> 8 & 0xFF);
          *Row++ = static_cast<png_byte>(C >> 16 & 0xFF);
        }
        if (Alpha) *Row++ = static_cast<png_byte>(P >> 24);
      }
    };
  }
  std::vector<png_byte> Row(R.RowBytes);
  std::string Out;
  TPNGFailure Failure;
  if (!WritePNGRows(R, Out, Row.data(), Failure)) {
    if (Failure.Refusal) std::rethrow_exception(Failure.Refusal);
    throw EInvalidGraphic(PNGFailure(Failure.Message[0] ? Failure.Message : "Out of memory"));
  }
  return Out;
}

std::string EncodeJPEG(const TBitmap& Source, int Quality) {
  if (Source.Empty()) throw EInvalidGraphic("Cannot write an empty image");
  const int W = Source.Width(), H = Source.Height();
  std::vector<std::uint8_t> Row(static_cast<std::size_t>(W) * 3);
  const TJpegRowSource Fill = [](const void* From, int Y, std::uint8_t* Into) {
    const TBitmap& B = *static_cast<const TBitmap*>(From);
    for (int X = 0; X < B.Width(); ++X, Into += 3) {
      const TColor C = B.Pixel(X, Y);
      Into[0] = static_cast<std::uint8_t>(C & 0xFF);
      Into[1] = static_cast<std::uint8_t>(C >> 8 & 0xFF);
      Into[2] = static_cast<std::uint8_t>(C >> 16 & 0xFF);
    }
  };
  unsigned char* Buf = nullptr;
  unsigned long Size = 0;
  TJpegError Err;
  const bool Ok = EncodeJPEGInner(Fill, &Source, Row.data(), W, H, std::clamp(Quality, 0, 100), &Buf, &Size, Err);
  // The library's buffer goes also when the copy of it is refused.
  const std::unique_ptr<unsigned char, void (*)(void*)> Written(Buf, std::free);
  if (!Ok) throw EInvalidGraphic(std::string("JPEG: ") + Err.Message);
  return Buf != nullptr ? std::string(reinterpret_cast<const char*>(Buf), Size) : std::string();
}

bool ImageSize(const std::uint8_t* D, std::size_t N, int& Width, int& Height) {
  Width = Height = 0;
  auto Be32 = [](const std::uint8_t* P) { return static_cast<std::uint32_t>(P[0]) << 24 | P[1] << 16 | P[2] << 8 | P[3]; };
  auto Be16 = [](const std::uint8_t* P) { return static_cast<unsigned>(P[0] << 8 | P[1]); };
  auto Set = [&](std::int64_t W, std::int64_t H) {
    if (W <= 0 || H <= 0 || W > kMaxImageSide || H > kMaxImageSide) return false;
    Width = static_cast<int>(W);
    Height = static_cast<int>(H);
    return true;
  };
  static const std::uint8_t Png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (D == nullptr) return false;
  if (N >= 24 && std::memcmp(D, Png, 8) == 0 && std::memcmp(D + 12, "IHDR", 4) == 0)
    return Set(Be32(D + 16), Be32(D + 20));
  if (N >= 2 && D[0] == 0xFF && D[1] == 0xD8) {
    // The first frame header among the markers before the scan.
    std::size_t P = 2;
    while (P + 4 <= N) {
      if (D[P] != 0xFF) return false;
      const std::uint8_t M = D[P + 1];
      if (M == 0xFF) {
        ++P;
        continue;
      }
      if (M == 0x01 || (M >= 0xD0 && M <= 0xD8)) {
        P += 2;
        continue;
      }
      if (M == 0xD9 || M == 0xDA) return false;
      const std::size_t L = Be16(D + P + 2);
      if (L < 2) return false;
      if (M >= 0xC0 && M <= 0xCF && M != 0xC4 && M != 0xC8 && M != 0xCC)
        return P + 9 <= N && Set(Be16(D + P + 7), Be16(D + P + 5));
      P += 2 + L;
    }
    return false;
  }
  if (N >= 26 && D[0] == 'B' && D[1] == 'M') {
    if (Le32(D + 14) == 12) return Set(Le16(D + 18), Le16(D + 20));
    const std::int64_t H = static_cast<std::int32_t>(Le32(D + 22));
    return Set(static_cast<std::int32_t>(Le32(D + 18)), H < 0 ? -H : H);
  }
  if (N >= 6 && Le16(D) == 0 && (Le16(D + 2) == 1 || Le16(D + 2) == 2)) {
    // The largest image of the directory, as the icon reader picks it (a PNG inside says its own).
    const unsigned Count = Le16(D + 4);
    if (Count == 0 || 6 + 16ull * Count > N) return false;
    std::int64_t BestW = 0, BestH = 0;
    for (unsigned I = 0; I < Count; ++I) {
      const std::uint8_t* E = D + 6 + 16 * I;
      std::int64_t W = E[0] ? E[0] : 256, H = E[1] ? E[1] : 256;
      const std::uint64_t Offset = Le32(E + 12);
      int PW, PH;
      if (Offset < N && N - Offset >= 8 && std::memcmp(D + Offset, Png, 8) == 0 && ImageSize(D + Offset, N - Offset, PW, PH)) {
        W = PW;
        H = PH;
      }
      if (W * H > BestW * BestH) {
        BestW = W;
        BestH = H;
      }
    }
    return Set(BestW, BestH);
  }
  return false;
}

} // namespace gfx
