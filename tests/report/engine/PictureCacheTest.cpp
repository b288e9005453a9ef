// The picture cache of prepared pages: indexes, the XML form, the file cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Picture.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repPictureCache.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"
#include "report/engine/repXML.h"
#include "tests/report/EngineSetup.h"

namespace {

// Each test calls this first, so the engine is started before any cache, view or report is built.
void Start() { enginesetup::StartEngine(); }

constexpr gfx::TColor Red = 0x0000FF, Blue = 0xFF0000;

// Sets every pixel of B to Color, row by row; a zero-sized bitmap is left as it is.
void Fill(gfx::TBitmap& B, gfx::TColor Color) {
  for (int Y = 0; Y < B.Height(); ++Y)
    for (int X = 0; X < B.Width(); ++X) B.SetPixel(X, Y, Color);
}

} // namespace

TEST(PictureCache, IndexesSurviveTheXMLForm) {
  Start();
  TrepPictureCache Cache;
  // Views with no owner. Empty gets no graphic, so the cache should skip it.
  TrepPictureView A(nullptr), B(nullptr), Empty(nullptr);
  gfx::TBitmap Small(3, 2), Large(5, 4);
  Fill(Small, Red);
  Fill(Large, Blue);
  A.Picture().SetGraphic(&Small);
  B.Picture().SetGraphic(&Large);
  Cache.AddPicture(&A);
  Cache.AddPicture(&B);
  Empty.ImageIndex = 7;
  Cache.AddPicture(&Empty);
  // Indexes are 1-based and given out in the order pictures are added: A is first (1), B second
  // (2).
  EXPECT_EQ(A.ImageIndex, 1);
  EXPECT_EQ(B.ImageIndex, 2);
  // The 7 set above is overwritten with 0, which marks a view whose picture holds no graphic.
  EXPECT_EQ(Empty.ImageIndex, 0);  // no graphic: no entry

  TrepXMLItem Item;
  Cache.SaveToXML(&Item);
  // Only the two pictures with graphics are written, each as an "item" child; Item[1] is the
  // second of them.
  ASSERT_EQ(Item.Count(), 2);
  EXPECT_EQ(Item[1]->Name(), "item");

  TrepPictureCache Loaded;
  Loaded.LoadFromXML(&Item);
  EXPECT_EQ(Loaded.PictureData(1), Cache.PictureData(1));
  EXPECT_EQ(Loaded.PictureData(2), Cache.PictureData(2));
  TrepPictureView Out(nullptr);
  Out.ImageIndex = 2;
  Loaded.GetPicture(&Out);
  EXPECT_EQ(Out.Picture().Width(), 5);
  EXPECT_EQ(Out.Picture().Height(), 4);
  // Index 3 is past the two loaded entries, so GetPicture leaves the view with no graphic.
  Out.ImageIndex = 3;
  Loaded.GetPicture(&Out);
  EXPECT_EQ(Out.Picture().Graphic(), nullptr);
}

TEST(PictureCache, EmptyGraphicsAndBadIndexesChangeNothing) {
  Start();
  TrepPictureCache Cache;
  gfx::TBitmap None;
  int Index = 5;
  // An empty bitmap adds nothing, and the caller's index stays at its old value of 5.
  Cache.AddPicture(&None, Index);
  EXPECT_EQ(Index, 5);
  EXPECT_EQ(Cache.Count(), 0);
  gfx::TBitmap Target(2, 2);
  Cache.GetPicture(&Target, 1);  // nothing stored: untouched
  EXPECT_EQ(Target.Width(), 2);
  // Index 0 and negative indexes both give empty data rather than failing.
  EXPECT_EQ(Cache.PictureData(0), "");
  EXPECT_EQ(Cache.PictureData(-1), "");
}

TEST(PictureCache, FileCacheIsChosenWhileEmptyAndLeavesNoFiles) {
  Start();
  // The directory is emptied first, so the is_empty checks below see only files written by this
  // cache.
  const std::filesystem::path Dir = std::filesystem::temp_directory_path() / "piccache-test";
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  {
    TrepPictureCache Cache;
    Cache.SetTempDir(Dir.string());
    Cache.SetUseFileCache(true);
    gfx::TBitmap Pixels(2, 2);
    Fill(Pixels, Red);
    int Index = 0;
    Cache.AddPicture(&Pixels, Index);
    EXPECT_EQ(Index, 1);
    EXPECT_FALSE(std::filesystem::is_empty(Dir));
    // Once the first picture has gone to a file, turning the file cache off has no effect;
    // UseFileCache() still reports true.
    Cache.SetUseFileCache(false);  // a segment exists: ignored
    EXPECT_TRUE(Cache.UseFileCache());
    gfx::TBitmap Back;
    Cache.GetPicture(&Back, 1);
    EXPECT_EQ(Back.Width(), 2);
    // Clear deletes the cache's files, and the directory is left empty.
    Cache.Clear();
    EXPECT_TRUE(std::filesystem::is_empty(Dir));
  }
  {
    TrepPictureCache Memory;
    gfx::TBitmap Pixels(2, 2);
    Fill(Pixels, Red);
    int Index = 0;
    Memory.AddPicture(&Pixels, Index);
    // The first picture went to memory, so turning the file cache on afterwards is refused.
    Memory.SetUseFileCache(true);  // too late: stays in memory
    EXPECT_FALSE(Memory.UseFileCache());
  }
  std::filesystem::remove_all(Dir);
}

TEST(PictureCache, DamagedDataKeepsLaterIndexes) {
  Start();
  TrepXMLItem Item;
  // A first item whose stream text cannot be read as picture data.
  Item.Add("item")->SetText(u"stream=\"ZZ\"");
  TrepPictureCache Source;
  gfx::TBitmap Pixels(2, 3);
    Fill(Pixels, Red);
  int Index = 0;
  Source.AddPicture(&Pixels, Index);
  TrepXMLItem Good;
  Source.SaveToXML(&Good);
  Item.Add("item")->SetText(Good[0]->Text());
  rt::TStringList Errors;
  TrepPictureCache Cache;
  Cache.LoadFromXML(&Item, &Errors);
  // The damaged item still takes index 1, so the good one keeps index 2; the failure is written to
  // Errors instead of dropping the entry.
  EXPECT_EQ(Cache.Count(), 2);
  EXPECT_EQ(Errors.Count(), 1);
  TrepPictureView Out(nullptr);
  Out.ImageIndex = 1;
  Cache.GetPicture(&Out);
  EXPECT_EQ(Out.Picture().Graphic(), nullptr);
  Out.ImageIndex = 2;
  Cache.GetPicture(&Out);
  EXPECT_EQ(Out.Picture().Height(), 3);
}

namespace {

// A PNG of W x H whose pixels are all Color (its bytes its own for each colour).
std::string PlainPng(int W, int H, gfx::TColor Color) {
  gfx::TBitmap B(W, H);
  const std::uint32_t C = static_cast<std::uint32_t>(Color);
  std::fill(B.Data().begin(), B.Data().end(), 0xFF000000u | (C & 0xFF) << 16 | (C & 0xFF00) | (C >> 16 & 0xFF));
  return gfx::EncodePNG(B);
}

// Returns nullptr when the view has no graphic or a graphic of another kind, so callers can
// ASSERT_NE on it.
const gfx::TEncodedGraphic* Encoded(const TrepPictureView& V) {
  return dynamic_cast<const gfx::TEncodedGraphic*>(V.Picture().Graphic());
}

} // namespace

TEST(PictureCache, PicturesAreHeldAsTheirBytesAndTheDecodedOnesKeptStayWithinTheirCap) {
  Start();
  // Five pictures of three million pixels: two fit among the kept ones, not three.
  constexpr int W = 2000, H = 1500;
  // Each picture is 3,000,000 pixels. Two of them (6,000,000) fit under the cap, three (9,000,000)
  // do not, so at most two can stay decoded.
  static_assert(2ll * W * H <= MaxKeptPicturePixels && 3ll * W * H > MaxKeptPicturePixels);
  TrepPictureCache Cache;
  std::vector<std::string> Pngs;
  for (int I = 0; I < 5; ++I) {
    // Colours 0x10 to 0x50 give five different PNGs, so each Bytes() check can match only its own
    // picture.
    Pngs.push_back(PlainPng(W, H, static_cast<gfx::TColor>(0x10 * (I + 1))));
    gfx::TPNGObject G;
    G.LoadFromBytes(Pngs.back());
    int Index = 0;
    Cache.AddPicture(&G, Index);
    ASSERT_EQ(Index, I + 1);
  }
  std::vector<std::unique_ptr<TrepPictureView>> Views;
  for (int I = 1; I <= 5; ++I) {
    Views.push_back(std::make_unique<TrepPictureView>(nullptr));
    TrepPictureView& V = *Views.back();
    V.ImageIndex = I;
    Cache.GetPicture(&V);
    ASSERT_NE(Encoded(V), nullptr) << I;
    // Its size from the header, its bytes as stored, nothing decoded yet.
    EXPECT_TRUE(Encoded(V)->PixelsDeferred()) << I;
    EXPECT_EQ(V.Picture().Width(), W);
    EXPECT_EQ(V.Picture().Height(), H);
    EXPECT_EQ(Encoded(V)->Bytes(), Pngs[static_cast<std::size_t>(I - 1)]);
  }
  // GetPicture handed out only the stored bytes, so no pixels are counted yet.
  EXPECT_EQ(Cache.DecodedPixels()->Pixels(), 0);
  // Each drawn in turn: decoded, drawn as it is, and the least recently drawn let go past the cap.
  for (int I = 0; I < 5; ++I) {
    const TrepPictureView& V = *Views[static_cast<std::size_t>(I)];
    {
      // Asking for the pixels decodes them. The inner block drops this shared pointer before the
      // checks that follow.
      const std::shared_ptr<const gfx::TBitmap> Pixels = V.Picture().Graphic()->SharedPixels();
      ASSERT_NE(Pixels, nullptr);
      EXPECT_EQ(Pixels->Pixel(W / 2, H / 2), static_cast<gfx::TColor>(0x10 * (I + 1))) << I;
    }
    EXPECT_FALSE(Encoded(V)->PixelsDeferred()) << I;
    EXPECT_LE(Cache.DecodedPixels()->Pixels(), MaxKeptPicturePixels) << I;
  }
  // After five draws, only the last two stay decoded: 2 × 3,000,000 pixels.
  EXPECT_EQ(Cache.DecodedPixels()->Pixels(), 2ll * W * H);
  // The least recently drawn picture was released and would be decoded again the next time it is
  // drawn.
  EXPECT_TRUE(Encoded(*Views[0])->PixelsDeferred()) << "let go: decoded again when drawn again";
  EXPECT_FALSE(Encoded(*Views[4])->PixelsDeferred());
  // Written back as the files' bytes; clearing the cache lets its decoded pictures go.
  EXPECT_EQ(Cache.PictureData(3), Pngs[2]);
  Cache.Clear();
  EXPECT_EQ(Cache.DecodedPixels()->Pixels(), 0);
  // Clear also releases pictures still held by live views, so even the most recent one goes back
  // to deferred.
  EXPECT_TRUE(Encoded(*Views[4])->PixelsDeferred());
}

TEST(PictureCache, DamagedBytesBehindAGoodHeaderAreSaidWhenThePictureIsDrawn) {
  Start();
  std::string Png = PlainPng(40, 30, Red);
  // Cutting 30 bytes from the end keeps the header readable, so the size is known but decoding
  // fails.
  Png.resize(Png.size() - 30);  // the data cut short, the header whole
  TrepPictureCache Cache;
  gfx::TPNGObject Whole;
  Whole.LoadFromBytes(PlainPng(40, 30, Blue));
  int Index = 0;
  Cache.AddPicture(&Whole, Index);
  // A cut picture cannot be made by a graphic: its bytes are stored as a file gives them.
  TrepXMLItem Item;
  Cache.SaveToXML(&Item);
  rt::TStringStream Cut(Png);
  // Writes the cut bytes straight into a hand-built item in the cache's own stream form, since no
  // graphic object can hold them.
  Item.Add("item")->SetText(u"stream=\"" + rt::Utf8ToUtf16(StreamToHex(Cut)) + u"\"");
  TrepPictureCache Loaded;
  Loaded.LoadFromXML(&Item);
  TrepReport R(nullptr);
  R.EngineOptions.SilentMode = simSilent;
  // The damaged picture (2) is drawn first, so its error cannot be hidden by the good one drawn
  // later.
  for (int I : {2, 1}) {
    auto* V = new TrepPictureView(&R);
    V->SetName("Picture" + std::to_string(I));
    V->SetBounds(0, 0, 40, 30);
    V->ImageIndex = I;
    Loaded.GetPicture(V);
    EXPECT_EQ(V->Picture().Width(), 40) << I;
    gfx::TBitmap Page(60, 40);
    V->Draw(Page.Canvas(), 1, 1, 0, 0);
    // The good one is drawn; the damaged one leaves its place as it was.
    EXPECT_EQ(Page.Pixel(20, 15), I == 1 ? Blue : gfx::clWhite) << I;
  }
  // The damaged one is said, by name, and only it.
  ASSERT_EQ(R.Errors().Count(), 1) << R.Errors().Text();
  // rfind with position 0 is a prefix test: the single error must begin with the view's name.
  EXPECT_EQ(R.Errors().Strings(0).rfind("Picture2: ", 0), 0u) << R.Errors().Text();
}

TEST(PictureCache, ATemplatesPicturesStayTheirFilesBytesWhileItIsReadPreparedAndItsPagesBuilt) {
  Start();
  enginesetup::AddScriptModules();
  const std::string Png = PlainPng(400, 300, Red);
  // The property stream holds the class name followed by the PNG bytes, and the XML below carries
  // it in hex.
  rt::TStringStream Prop("\x0ATPNGObject" + Png);
  const std::string Xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Report\"><TrepReportPage Name=\"Page1\">"
      "<TrepMasterData Name=\"Rows\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"120\" RowCount=\"3\">"
      "<TrepPictureView Name=\"Photo\" Left=\"0\" Top=\"0\" Width=\"160\" Height=\"120\" Picture.PropData=\"" +
      StreamToHex(Prop) + "\"/></TrepMasterData></TrepReportPage></TrepReport>";
  TrepReport R(nullptr);
  R.EngineOptions.SilentMode = simSilent;
  rt::TStringStream In(Xml);
  R.LoadFromStream(In);
  auto* Photo = dynamic_cast<TrepPictureView*>(R.FindObject("Photo"));
  ASSERT_NE(Photo, nullptr);
  ASSERT_NE(Encoded(*Photo), nullptr);
  EXPECT_TRUE(Encoded(*Photo)->PixelsDeferred());
  EXPECT_EQ(Photo->Picture().Width(), 400);
  // Preparing must neither decode the picture nor change its bytes.
  ASSERT_TRUE(R.PrepareReport()) << R.Errors().Text();
  // Preparing stores the bytes, it draws nothing (it may have read the template again).
  Photo = dynamic_cast<TrepPictureView*>(R.FindObject("Photo"));
  ASSERT_NE(Photo, nullptr);
  ASSERT_NE(Encoded(*Photo), nullptr);
  EXPECT_TRUE(Encoded(*Photo)->PixelsDeferred());
  auto& Pages = *static_cast<TrepPreviewPages*>(R.PreviewPages());
  TrepReportPage* Page = Pages.GetPage(0);
  ASSERT_NE(Page, nullptr);
  int Pictures = 0;
  for (TrepComponent* C : Page->AllObjects())
    if (auto* P = dynamic_cast<TrepPictureView*>(C)) {
      ++Pictures;
      ASSERT_NE(Encoded(*P), nullptr);
      EXPECT_TRUE(Encoded(*P)->PixelsDeferred());
      EXPECT_EQ(Encoded(*P)->Bytes(), Png);
    }
  // RowCount of 3 prints the band three times, giving one picture per row.
  EXPECT_EQ(Pictures, 3);
  // All three copies share cache entry 1, which holds the original PNG bytes rather than a
  // re-encoded picture.
  EXPECT_EQ(Pages.PictureCache().PictureData(1), Png) << "kept in the file's own format";
}
