// Each picture of a report file is checked by the size its header declares, before it is
// decoded: a template or a prepared report keeps every photograph however many it holds, and
// leaves out only a picture that declares more than one picture may have, with one error line.
// Pictures here only declare their size, so nothing large is ever made.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Picture.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repPictureCache.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repUtils.h"
#include "report/engine/repXML.h"
#include "tests/report/EngineSetup.h"

namespace {

void Put32Be(std::string& S, std::size_t At, std::uint32_t V) {
  for (int I = 0; I < 4; ++I) S[At + I] = static_cast<char>(V >> (24 - 8 * I));
}

// A PNG's signature and header declaring W x H, then nothing (the decoder refuses it).
std::string DeclaredPng(std::uint32_t W, std::uint32_t H, char Tag) {
  std::string S("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
  S += std::string(8, '\0');
  S += std::string("\x08\x02\0\0\0", 5);
  S += std::string(4, Tag);  // the checksum place: makes each picture's bytes its own
  Put32Be(S, 16, W);
  Put32Be(S, 20, H);
  return S;
}

std::string Hex(const std::string& Bytes) {
  rt::TStringStream S(Bytes);
  return StreamToHex(S);
}

int Count(const rt::TStrings& Errors, const std::string& Part) {
  int N = 0;
  for (const std::string& E : Errors) N += E.find(Part) != std::string::npos;
  return N;
}

const std::string Refused = "Pictures left out";

// The pictures of one report file: many photographs of a camera's 12 megapixels (together far
// more than any one picture may have), a repeat, a large camera's 50 megapixels, and two
// pictures that declare more than one picture may have (a decompression bomb's header) among
// them; pictures after those are kept.
struct TDeclared {
  std::uint32_t W, H;
  char Tag;
  bool Kept;
};

std::vector<TDeclared> ManyPhotographs() {
  std::vector<TDeclared> P;
  for (int I = 0; I < 40; ++I) P.push_back({4000, 3000, static_cast<char>('A' + I), true});
  P.insert(P.begin() + 10, {10001, 10000, '#', false});
  P.insert(P.begin() + 20, {4000, 3000, 'A', true});
  P.insert(P.begin() + 30, {8688, 5792, '$', true});
  P.push_back({65535, 65535, '%', false});
  P.push_back({4000, 3000, '&', true});
  return P;
}

std::int64_t KeptPixels(const std::vector<TDeclared>& Pictures) {
  std::int64_t N = 0;
  for (const TDeclared& P : Pictures) N += P.Kept ? std::int64_t(P.W) * P.H : 0;
  return N;
}

static_assert(8ll * 4000 * 3000 < MaxReportPicturePixels && 9ll * 4000 * 3000 > MaxReportPicturePixels,
              "more photographs than one picture's pixels would hold");
static_assert(10001ll * 10000 > MaxReportPicturePixels && 8688ll * 5792 <= MaxReportPicturePixels);

} // namespace

TEST(ImagePixels, ATemplateKeepsEveryPhotographAndLeavesOutOnlyPicturesPastTheCapUndecoded) {
  enginesetup::StartEngine();
  const std::vector<TDeclared> Pictures = ManyPhotographs();
  std::string Xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Report\"><TrepReportPage Name=\"Page1\">";
  for (std::size_t I = 0; I < Pictures.size(); ++I)
    Xml += "<TrepPictureView Name=\"P" + std::to_string(I) + "\" Picture.PropData=\"" +
           Hex("\x0ATPNGObject" + DeclaredPng(Pictures[I].W, Pictures[I].H, Pictures[I].Tag)) + "\"/>";
  Xml += "</TrepReportPage></TrepReport>";
  TrepReport R(nullptr);
  R.EngineOptions.SilentMode = simSilent;
  for (int Read = 0; Read < 2; ++Read) {  // reading again counts afresh
    rt::TStringStream In(Xml);
    R.LoadFromStream(In);
    EXPECT_EQ(Count(R.Errors(), Refused), 1) << "one line for both: " << R.Errors().Text();
    EXPECT_EQ(R.ImagePixels.LeftOut(), 2);
    EXPECT_EQ(R.ImagePixels.Pixels(), KeptPixels(Pictures));
    for (std::size_t I = 0; I < Pictures.size(); ++I) {
      auto* View = dynamic_cast<TrepPictureView*>(R.FindObject("P" + std::to_string(I)));
      ASSERT_NE(View, nullptr) << I;
      const auto* G = dynamic_cast<const gfx::TEncodedGraphic*>(View->Picture().Graphic());
      if (!Pictures[I].Kept) {
        EXPECT_TRUE(G == nullptr || G->Bytes().empty()) << I << ": its bytes are not held";
        continue;
      }
      ASSERT_NE(G, nullptr) << I;
      EXPECT_EQ(G->Width(), int(Pictures[I].W)) << I;
      EXPECT_TRUE(G->PixelsDeferred()) << I << ": held as its bytes, not decoded";
    }
  }
}

TEST(ImagePixels, APreparedReportKeepsEveryPhotographAndLeavesOutOnlyPicturesPastTheCap) {
  enginesetup::StartEngine();
  const std::vector<TDeclared> Pictures = ManyPhotographs();
  TrepXMLItem Item;
  for (const TDeclared& P : Pictures)
    Item.Add("item")->SetText(u"stream=\"" + rt::Utf8ToUtf16(Hex(DeclaredPng(P.W, P.H, P.Tag))) + u"\"");

  rt::TStringList Errors;
  TrepImagePixelBudget Budget;
  TrepPictureCache Cache;
  Cache.LoadFromXML(&Item, &Errors, &Budget);
  ASSERT_EQ(Cache.Count(), int(Pictures.size())) << "indexes keep their places";
  for (std::size_t I = 0; I < Pictures.size(); ++I)
    EXPECT_EQ(Cache.PictureData(int(I) + 1).empty(), !Pictures[I].Kept) << I;
  EXPECT_EQ(Count(Errors, Refused), 1) << Errors.Text();
  EXPECT_EQ(Budget.LeftOut(), 2);
  EXPECT_EQ(Budget.Pixels(), KeptPixels(Pictures));
  EXPECT_EQ(Cache.DecodedPixels()->Pixels(), 0) << "nothing decoded";
}

TEST(ImagePixels, HeadersTellTheSizeOfEveryPictureKind) {
  gfx::TBitmap B(7, 5);
  gfx::TPNGObject Png;
  Png.Assign(B);
  gfx::TJPEGImage Jpeg;
  Jpeg.Assign(B);
  rt::TStringStream Bmp;
  B.SaveToStream(Bmp);
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Known;
  } Cases[] = {
      {"png", Png.Bytes(), true},
      {"jpeg", Jpeg.Bytes(), true},
      {"bmp", Bmp.DataString(), true},
      {"nothing", "hello", false},
      {"jpeg without frame", std::string("\xFF\xD8\xFF\xD9", 4), false},
  };
  for (const Case& C : Cases) {
    int W = 0, H = 0;
    EXPECT_EQ(gfx::ImageSize(reinterpret_cast<const std::uint8_t*>(C.Bytes.data()), C.Bytes.size(), W, H), C.Known)
        << C.Name;
    if (C.Known) {
      EXPECT_EQ(W * 100 + H, 705) << C.Name;
    }
  }
}
