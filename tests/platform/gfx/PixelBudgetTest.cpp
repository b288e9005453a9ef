// The process's one budget of bitmap pixels: bitmaps take their pixels from it and give them
// back, decoders and drawings that would pass it wait or are refused, and nothing ever holds
// more than the budget at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/Picture.h"
#include "platform/gfx/RasterCanvas.h"

using namespace gfx;

namespace {

// Other limits for one test, the usual ones again afterwards.
struct TBudgetLimits {
  TPixelBudget::TLimits Before;
  TBudgetLimits(std::int64_t Pixels, int WaitMs) : Before(TPixelBudget::SetLimits({Pixels, WaitMs})) {
    TPixelBudget::ResetPeak();
  }
  ~TBudgetLimits() { TPixelBudget::SetLimits(Before); }
};

// A W x H picture in the format's bytes, made while the usual budget holds.
std::string Encoded(int W, int H, bool Jpeg) {
  TBitmap B(W, H);
  for (int Y = 0; Y < H; ++Y) B.SetPixel(Y % W, Y, 0x0000FF);
  if (Jpeg) return EncodeJPEG(B, 80);
  return EncodePNG(B);
}

}  // namespace

TEST(PixelBudget, BitmapsTakeAndGiveBackTheirPixels) {
  const std::int64_t Base = TPixelBudget::InUse();
  TBudgetLimits L(Base + 1000, 0);
  {
    TBitmap A(20, 20);
    EXPECT_EQ(TPixelBudget::InUse() - Base, 400);
    TBitmap B(30, 20);
    EXPECT_EQ(TPixelBudget::InUse() - Base, 1000);
    // No room: refused, and the bitmap stays as it was.
    TBitmap C;
    EXPECT_THROW(C.SetSize(1, 1), EInvalidGraphic);
    EXPECT_TRUE(C.Empty());
    EXPECT_THROW(B.SetSize(31, 20), EInvalidGraphic);
    EXPECT_EQ(B.Width(), 30);
    EXPECT_THROW(C.Assign(A), EInvalidGraphic);
    EXPECT_TRUE(C.Empty());
    B.Clear();
    EXPECT_EQ(TPixelBudget::InUse() - Base, 400);
    // A new size is taken before the old pixels go (the kept ones are copied).
    A.SetSize(10, 10);
    EXPECT_EQ(TPixelBudget::InUse() - Base, 100);
    C.Assign(A);
    EXPECT_EQ(TPixelBudget::InUse() - Base, 200);
  }
  EXPECT_EQ(TPixelBudget::InUse(), Base);
  EXPECT_LE(TPixelBudget::Peak() - Base, 1000);
}

TEST(PixelBudget, ADecodeWithoutRoomIsRefusedAndLeavesThePictureEmpty) {
  struct Case {
    const char* What;
    std::string Bytes;
    std::unique_ptr<TEncodedGraphic> Graphic;
  };
  std::vector<Case> Cases;
  Cases.push_back({"PNG", Encoded(100, 100, false), std::make_unique<TPNGObject>()});
  Cases.push_back({"JPEG", Encoded(100, 100, true), std::make_unique<TJPEGImage>()});
  const std::int64_t Base = TPixelBudget::InUse();
  for (Case& C : Cases) {
    {
      TBudgetLimits L(Base + 9999, 0);
      try {
        C.Graphic->LoadFromBytes(C.Bytes);
        ADD_FAILURE() << C.What << " decoded past the budget";
      } catch (const EInvalidGraphic& E) {
        EXPECT_NE(std::string(E.what()).find("busy with other pictures"), std::string::npos) << C.What << ": " << E.what();
      }
      EXPECT_EQ(C.Graphic->Pixels(), nullptr) << C.What;
      EXPECT_EQ(TPixelBudget::InUse(), Base) << C.What;
      EXPECT_LE(TPixelBudget::Peak() - Base, 9999) << C.What;
    }
    // With room it decodes, holding its pixels once.
    TBudgetLimits L(Base + 10000, 0);
    C.Graphic->LoadFromBytes(C.Bytes);
    ASSERT_NE(C.Graphic->Pixels(), nullptr) << C.What;
    EXPECT_EQ(TPixelBudget::InUse() - Base, 10000) << C.What;
    C.Graphic.reset();
    EXPECT_EQ(TPixelBudget::InUse(), Base) << C.What;
  }
  // A bitmap file the same way: false, the reason told, nothing held.
  TBitmap Src(100, 100);
  rt::TMemoryStream S;
  Src.SaveToStream(S);
  const std::string Bmp(static_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.Size()));
  const std::int64_t Base2 = TPixelBudget::InUse();
  TBudgetLimits L(Base2 + 9999, 0);
  TBitmap B;
  std::string Error;
  EXPECT_FALSE(B.LoadFromBMP(reinterpret_cast<const std::uint8_t*>(Bmp.data()), Bmp.size(), &Error));
  EXPECT_NE(Error.find("busy with other pictures"), std::string::npos) << Error;
  EXPECT_TRUE(B.Empty());
}

TEST(PixelBudget, ConcurrentDecodesWaitTheirTurnAndNeverPassTheBudget) {
  const std::string Png = Encoded(1000, 1000, false);
  const std::int64_t Base = TPixelBudget::InUse();
  struct Case {
    int WaitMs;
    bool AllDecoded;
  } Cases[] = {{60000, true}, {0, false}};
  for (const Case& C : Cases) {
    // Room for two decoded pictures at once; eight threads decode four each.
    TBudgetLimits L(Base + 2'500'000, C.WaitMs);
    std::atomic<int> Decoded{0}, Refused{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 8; ++T)
      Threads.emplace_back([&] {
        for (int I = 0; I < 4; ++I) {
          TBitmap B;
          std::string Error;
          if (DecodePNG(reinterpret_cast<const std::uint8_t*>(Png.data()), Png.size(), B, Error)) ++Decoded;
          else ++Refused;
        }
      });
    for (auto& T : Threads) T.join();
    EXPECT_EQ(Decoded + Refused, 32) << C.WaitMs;
    if (C.AllDecoded) {
      EXPECT_EQ(Decoded, 32) << "waiting, every decode gets its turn";
    }
    EXPECT_GE(Decoded, 1) << C.WaitMs;
    EXPECT_LE(TPixelBudget::Peak() - Base, 2'500'000) << C.WaitMs;
    EXPECT_EQ(TPixelBudget::InUse(), Base) << C.WaitMs;
  }
}

TEST(PixelBudget, DrawingAPictureCopiesItsPixelsOnlyWhenItMust) {
  TBitmap Big(1000, 1000);
  for (std::uint32_t& P : Big.Data()) P = 0xFF000000u;
  TBitmap Into(10, 10);
  TRasterCanvas C(Into);
  // No room beyond the two bitmaps: drawn from the picture's own pixels.
  TBudgetLimits L(TPixelBudget::InUse(), 0);
  C.StretchDraw({0, 0, 10, 10}, Big);
  EXPECT_EQ(Into.Pixel(0, 0), clBlack);
  // A transparent colour needs a copy of the pixels, and the copy needs room.
  EXPECT_THROW(C.StretchDraw({0, 0, 10, 10}, Big, clWhite), EInvalidGraphic);
}
