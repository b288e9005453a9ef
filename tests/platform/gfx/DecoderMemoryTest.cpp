// What the image libraries take besides a picture's pixels comes from malloc, which no memory
// account sees: it is weighed from the file's header before it is taken, refused with the words
// of the limit that refused it, and a stop ends a decode that has begun.
#include <gtest/gtest.h>

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "platform/gfx/Picture.h"
#include "platform/rt/Budget.h"
#include "platform/rt/WorkAccount.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZENTOR_MALLOC_PEAK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZENTOR_MALLOC_PEAK 1
#endif
#endif

#ifdef ZENTOR_MALLOC_PEAK
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*Malloc)(const volatile void*, std::size_t),
                                                         void (*Free)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* P);
#endif

using namespace gfx;

namespace {

// The most bytes malloc held at once since Reset, every library's blocks included (counted by the
// address sanitizer's allocator hooks; not measured without it).
class TMallocPeak {
public:
  static bool Measured() {
#ifdef ZENTOR_MALLOC_PEAK
    static const bool Installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return Installed;
#else
    return false;
#endif
  }
  static void Reset() {
    Measured();
    FBase = FLive.load();
    FPeak = FBase.load();
  }
  static std::int64_t Peak() { return FPeak - FBase; }

private:
#ifdef ZENTOR_MALLOC_PEAK
  static void OnMalloc(const volatile void*, std::size_t Size) {
    const std::int64_t Live = FLive += static_cast<std::int64_t>(Size);
    std::int64_t Peak = FPeak.load();
    while (Live > Peak && !FPeak.compare_exchange_weak(Peak, Live)) {
    }
  }
  static void OnFree(const volatile void* P) { FLive -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(P)); }
#endif
  static inline std::atomic<std::int64_t> FLive{0}, FBase{0}, FPeak{0};
};

struct TJpegFailure {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
};

// A progressive JPEG of W x H pixels, three components at full resolution (4:4:4), whose frame
// header then says Declared W x H: libjpeg takes the whole image's coefficients for the declared
// size, while the file stays a few hundred bytes.
std::string ProgressiveJpeg(int W, int H, int DeclaredW, int DeclaredH) {
  std::vector<JSAMPLE> Rgb(static_cast<std::size_t>(W) * H * 3);
  for (std::size_t I = 0; I < Rgb.size(); ++I) Rgb[I] = static_cast<JSAMPLE>(I * 7 % 251);
  jpeg_compress_struct Ci;
  TJpegFailure Err;
  Ci.err = jpeg_std_error(&Err.Pub);
  Err.Pub.error_exit = [](j_common_ptr C) { std::longjmp(reinterpret_cast<TJpegFailure*>(C->err)->Jump, 1); };
  unsigned char* Out = nullptr;
  unsigned long Size = 0;
  if (setjmp(Err.Jump)) {
    jpeg_destroy_compress(&Ci);
    std::free(Out);
    ADD_FAILURE() << "the test picture could not be made";
    return {};
  }
  jpeg_create_compress(&Ci);
  jpeg_mem_dest(&Ci, &Out, &Size);
  Ci.image_width = static_cast<JDIMENSION>(W);
  Ci.image_height = static_cast<JDIMENSION>(H);
  Ci.input_components = 3;
  Ci.in_color_space = JCS_RGB;
  jpeg_set_defaults(&Ci);
  for (int C = 0; C < 3; ++C) Ci.comp_info[C].h_samp_factor = Ci.comp_info[C].v_samp_factor = 1;
  jpeg_simple_progression(&Ci);
  jpeg_start_compress(&Ci, TRUE);
  while (Ci.next_scanline < Ci.image_height) {
    JSAMPROW Row = Rgb.data() + static_cast<std::size_t>(Ci.next_scanline) * W * 3;
    jpeg_write_scanlines(&Ci, &Row, 1);
  }
  jpeg_finish_compress(&Ci);
  jpeg_destroy_compress(&Ci);
  std::string J(reinterpret_cast<const char*>(Out), Size);
  std::free(Out);
  // The frame header (SOF2): length, precision, height, width.
  for (std::size_t P = 2; P + 9 <= J.size();) {
    const auto M = static_cast<std::uint8_t>(J[P + 1]);
    if (M == 0xC2) {
      J[P + 5] = static_cast<char>(DeclaredH >> 8);
      J[P + 6] = static_cast<char>(DeclaredH & 0xFF);
      J[P + 7] = static_cast<char>(DeclaredW >> 8);
      J[P + 8] = static_cast<char>(DeclaredW & 0xFF);
      return J;
    }
    P += 2 + (static_cast<std::uint8_t>(J[P + 2]) << 8 | static_cast<std::uint8_t>(J[P + 3]));
  }
  ADD_FAILURE() << "no progressive frame header";
  return J;
}

const std::uint8_t* Raw(const std::string& S) { return reinterpret_cast<const std::uint8_t*>(S.data()); }

// An account whose holder may have Ceiling bytes and no more, refused with the words of a share.
constexpr const char* kShareWords =
    "The report was stopped: it needed more memory than the reports open from your network address may hold "
    "(128 MiB, MaxOpenViewerReportBytesPerClient).";
rt::TMemoryAccount::TGrow RefusePast(std::int64_t Ceiling) {
  return [Ceiling](std::int64_t Live) -> rt::TMemoryAccount::TGrant {
    if (Live <= Ceiling) return {true, Ceiling, {}};
    return {false, 0, kShareWords};
  };
}

// A picture whose pixels fit every limit but whose coefficients do not.
constexpr int kHugeSide = 9000;  // 486,000,000 bytes of coefficients at 4:4:4

}  // namespace

TEST(DecoderMemory, AProgressiveJpegsCoefficientsAreWeighedBeforeTheyAreTaken) {
  const std::string Huge = ProgressiveJpeg(16, 16, kHugeSide, kHugeSide);
  // 10000 x 10000 is the most pixels a picture may have; its coefficients pass what one picture's
  // decode may take.
  const std::string Largest = ProgressiveJpeg(16, 16, 10000, 10000);
  ASSERT_FALSE(Huge.empty());
  struct Case {
    const char* What;
    const std::string& Bytes;
    bool Account;
    // In the refusal's words.
    const char* Limit;
  } Cases[] = {
      {"past the work's memory account", Huge, true, "MaxOpenViewerReportBytesPerClient"},
      {"past one decode's memory, no account", Largest, false, "kMaxJpegWorkMemory"},
      {"past one decode's memory, under an account with room", Largest, true, "kMaxJpegWorkMemory"},
  };
  for (const Case& C : Cases) {
    rt::TMemoryAccount A(RefusePast(C.Account && C.Limit == std::string("kMaxJpegWorkMemory") ? INT64_MAX : 64 << 20));
    A.SetCeiling(16 << 20);
    std::string Words;
    TBitmap B;
    TMallocPeak::Reset();
    {
      rt::TMemoryAccountScope Scope(C.Account ? &A : nullptr);
      try {
        std::string Error;
        EXPECT_FALSE(DecodeJPEG(Raw(C.Bytes), C.Bytes.size(), B, Error)) << C.What;
        Words = Error;
      } catch (const rt::EMemoryLimit& E) {
        Words = E.what();
      }
    }
    EXPECT_NE(Words.find(C.Limit), std::string::npos) << C.What << ": " << Words;
    EXPECT_TRUE(B.Empty()) << C.What;
    // Refused before libjpeg took its arrays: a few hundred bytes of file, nothing near them.
    if (TMallocPeak::Measured()) {
      EXPECT_LT(TMallocPeak::Peak(), 16 << 20) << C.What;
    }
    // Nothing stays counted: the refused charge was never counted.
    EXPECT_LT(A.Live(), 1 << 20) << C.What;
  }
}

TEST(DecoderMemory, WhatAJpegDecodeTookIsCountedWhileItRunsAndGivenBack) {
  // A real progressive picture: its coefficients are the work's while it is read.
  const std::string J = ProgressiveJpeg(640, 480, 640, 480);
  rt::TMemoryAccount A;
  {
    rt::TMemoryAccountScope Scope(&A);
    TBitmap B;
    std::string Error;
    ASSERT_TRUE(DecodeJPEG(Raw(J), J.size(), B, Error)) << Error;
    EXPECT_EQ(B.Width(), 640);
    EXPECT_EQ(B.Height(), 480);
  }
  // 640 x 480 x 3 components x 128 bytes a block of 64.
  EXPECT_GE(A.Peak(), 640 * 480 * 3 * 2);
  EXPECT_LT(A.Live(), 64 << 10) << "what the decode took is given back once the decoder is gone";

  // On a thread without an account, the coefficients are held of the pixel budget while they live.
  const std::int64_t Base = TPixelBudget::InUse();
  const TPixelBudget::TLimits Before =
      TPixelBudget::SetLimits({Base + 640 * 480 + 640 * 480 * 3 * 2 / 4 - 1, 0, kMaxPixelsPerClient});
  TBitmap B;
  std::string Error;
  EXPECT_FALSE(DecodeJPEG(Raw(J), J.size(), B, Error));
  EXPECT_NE(Error.find("busy with other pictures"), std::string::npos) << Error;
  EXPECT_EQ(TPixelBudget::InUse(), Base);
  TPixelBudget::SetLimits({Base + 640 * 480 + 640 * 480 * 3 * 2 / 4 + 1'000'000, 0, kMaxPixelsPerClient});
  EXPECT_TRUE(DecodeJPEG(Raw(J), J.size(), B, Error)) << Error;
  EXPECT_EQ(TPixelBudget::InUse(), Base + 640 * 480) << "the pixels stay, the coefficients are given back";
  B.Clear();
  TPixelBudget::SetLimits(Before);
}

TEST(DecoderMemory, AStopEndsAJpegDecodeThatHasBegun) {
  const std::string J = ProgressiveJpeg(640, 480, 640, 480);
  std::atomic<bool> Stop{false};
  rt::TWorkStopScope Stopping(&Stop);
  // The stop comes as the decode's memory is weighed, after the header was read: the decode ends
  // at its next row of blocks, its memory given back.
  rt::TMemoryAccount A([&](std::int64_t Live) -> rt::TMemoryAccount::TGrant {
    Stop = true;
    return {true, Live + (1 << 30), {}};
  });
  A.SetCeiling(0);
  {
    rt::TMemoryAccountScope Scope(&A);
    TBitmap B;
    std::string Error;
    EXPECT_THROW(DecodeJPEG(Raw(J), J.size(), B, Error), rt::EWorkStopped);
    EXPECT_TRUE(B.Empty());
  }
  EXPECT_TRUE(Stop);
  EXPECT_LT(A.Live(), 64 << 10);
}

namespace {

std::uint32_t Crc32(const std::string& S) {
  std::uint32_t C = 0xFFFFFFFFu;
  for (unsigned char Ch : S) {
    C ^= Ch;
    for (int K = 0; K < 8; ++K) C = (C >> 1) ^ (0xEDB88320u & (0u - (C & 1)));
  }
  return ~C;
}

std::string Be32(std::uint32_t V) {
  return {static_cast<char>(V >> 24), static_cast<char>(V >> 16), static_cast<char>(V >> 8), static_cast<char>(V)};
}

std::string Chunk(const std::string& Type, const std::string& Data) {
  return Be32(static_cast<std::uint32_t>(Data.size())) + Type + Data + Be32(Crc32(Type + Data));
}

// The chunks of a PNG file: type and data.
std::vector<std::pair<std::string, std::string>> Chunks(const std::string& Png) {
  std::vector<std::pair<std::string, std::string>> R;
  for (std::size_t P = 8; P + 12 <= Png.size();) {
    const auto L = static_cast<std::size_t>(static_cast<std::uint8_t>(Png[P]) << 24 | static_cast<std::uint8_t>(Png[P + 1]) << 16 |
                                            static_cast<std::uint8_t>(Png[P + 2]) << 8 | static_cast<std::uint8_t>(Png[P + 3]));
    R.emplace_back(Png.substr(P + 4, 4), Png.substr(P + 8, L));
    P += 12 + L;
  }
  return R;
}

}  // namespace

TEST(DecoderMemory, APngsPackedTextIsNeverUnpacked) {
  // A zlib stream of 6 MB of text, a few kilobytes long.
  const std::string Text(6'000'000, 'A');
  std::string Packed(compressBound(Text.size()), '\0');
  uLongf PackedSize = Packed.size();
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(Packed.data()), &PackedSize, reinterpret_cast<const Bytef*>(Text.data()),
                      Text.size(), 9),
            Z_OK);
  Packed.resize(PackedSize);
  TBitmap Small(4, 3);
  Small.SetPixel(1, 1, 0x0000FF);
  const auto Parts = Chunks(EncodePNG(Small));
  ASSERT_EQ(Parts.front().first, "IHDR");
  // Sixty compressed text chunks of both kinds, each unpacking to 6 MB, before the pixels.
  std::string Png("\x89PNG\r\n\x1a\n", 8);
  Png += Chunk(Parts.front().first, Parts.front().second);
  for (int I = 0; I < 60; ++I)
    Png += I % 2 ? Chunk("zTXt", "Comment" + std::string(1, '\0') + std::string(1, '\0') + Packed)
                 : Chunk("iTXt", "Comment" + std::string("\0\1\0\0\0", 5) + Packed);
  for (std::size_t I = 1; I < Parts.size(); ++I) Png += Chunk(Parts[I].first, Parts[I].second);
  ASSERT_LT(Png.size(), 2u << 20);

  TBitmap B;
  std::string Error;
  TMallocPeak::Reset();
  ASSERT_TRUE(DecodePNG(Raw(Png), Png.size(), B, Error)) << Error;
  if (TMallocPeak::Measured()) {
    EXPECT_LT(TMallocPeak::Peak(), 16 << 20);
  }
  ASSERT_EQ(B.Width(), 4);
  EXPECT_EQ(B.Pixel(1, 1) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(B.Pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);

  // A file torn inside such a chunk is refused as libpng finds it.
  const std::string Torn = Png.substr(0, 8 + 25 + 100);
  EXPECT_FALSE(DecodePNG(Raw(Torn), Torn.size(), B, Error));
  EXPECT_EQ(Error.rfind("PNG: ", 0), 0u) << Error;
}
