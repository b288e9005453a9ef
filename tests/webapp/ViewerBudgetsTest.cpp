// What the report viewers of all sessions take together: the page pictures they keep share one
// cap, least recently shown first; pages drawn and pictures decoded share the process's pixel
// budget, so a flood of viewers waits its turn or is refused while another client is answered.
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/Picture.h"
#include "platform/rt/Budget.h"
#include "platform/web/Cache.h"
#include "report/engine/repPictureCache.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repTemplateCensus.h"
#include "report/engine/repUtils.h"
#include "report/engine/repZLib.h"
#include "tests/webapp/ViewerSession.h"
#include "webapp/ServerController.h"
#include "webapp/viewer/ViewerForm.h"

using namespace web;
using namespace std::chrono_literals;

namespace {

// A template of one page Width x Height millimetres with a line of text, and optionally a
// picture given as a PNG's bytes.
std::string PageTemplate(int Width, int Height, int Rows, const std::string& Png = {}) {
  std::string Picture;
  if (!Png.empty()) {
    rt::TStringStream S("\x0ATPNGObject" + Png);
    Picture = "<TrepPictureView Name=\"Pic\" Left=\"0\" Top=\"40\" Width=\"100\" Height=\"100\" Picture.PropData=\"" +
              StreamToHex(S) + "\"/>";
  }
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Big\" ScriptLanguage=\"PascalScript\">"
         "<TrepReportPage Name=\"Page1\" PaperWidth=\"" +
         std::to_string(Width) + "\" PaperHeight=\"" + std::to_string(Height) +
         "\" PaperSize=\"256\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
         "<TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"480\" RowCount=\"" +
         std::to_string(Rows) + "\"><TrepMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" " +
         "Text=\"Row [Line#]\"/>" + Picture + "</TrepMasterData></TrepReportPage></TrepReport>";
}

void Put32(std::string& S, std::uint32_t V) {
  for (int I = 0; I < 4; ++I) S += static_cast<char>(V >> (24 - 8 * I));
}

void Chunk(std::string& Png, const char* Type, const std::string& Data) {
  Put32(Png, static_cast<std::uint32_t>(Data.size()));
  const std::string Body = std::string(Type, 4) + Data;
  Png += Body;
  Put32(Png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(Body.data()), static_cast<uInt>(Body.size()))));
}

// A black-and-white PNG of Side x Side pixels, a few kilobytes however large; Mark makes each
// one's bytes its own.
std::string LargePng(int Side, int Mark) {
  std::string Png("\x89PNG\r\n\x1A\n", 8), Head;
  Put32(Head, static_cast<std::uint32_t>(Side));
  Put32(Head, static_cast<std::uint32_t>(Side));
  Head += std::string("\x01\x00\x00\x00\x00", 5);
  Chunk(Png, "IHDR", Head);
  const std::size_t Row = 1 + (static_cast<std::size_t>(Side) + 7) / 8;
  std::string Raw(Row * static_cast<std::size_t>(Side), '\0');
  Raw[1] = static_cast<char>(Mark);
  uLongf Size = compressBound(static_cast<uLong>(Raw.size()));
  std::string Packed(Size, '\0');
  compress2(reinterpret_cast<Bytef*>(Packed.data()), &Size, reinterpret_cast<const Bytef*>(Raw.data()),
            static_cast<uLong>(Raw.size()), 9);
  Packed.resize(Size);
  Chunk(Png, "IDAT", Packed);
  Chunk(Png, "IEND", "");
  return Png;
}

// One browser session showing the viewer, driven from the thread that made it.
using TViewerSession = webtest::TOpeningViewerSession;

// Other pixel-budget limits for one test, the usual ones again afterwards.
struct TBudgetLimits {
  gfx::TPixelBudget::TLimits Before;
  TBudgetLimits(std::int64_t Pixels, int WaitMs, std::int64_t PerClient = gfx::kMaxPixelsPerClient)
      : Before(gfx::TPixelBudget::SetLimits({Pixels, WaitMs, PerClient})) {
    gfx::TPixelBudget::ResetPeak();
  }
  ~TBudgetLimits() { gfx::TPixelBudget::SetLimits(Before); }
};

class ViewerBudgets : public webtest::TViewerTest {};

bool Served(const std::string& Url) {
  return TIWAppCache::Peek(Url.substr(std::string(TIWAppCache::UrlPrefix).size())).has_value();
}

} // namespace

TEST_F(ViewerBudgets, KeptPicturesShareOneCapOverAllViewersLeastRecentlyShownFirst) {
  const std::size_t Before = webapp::KeptPictureBytes();
  std::vector<std::unique_ptr<TViewerSession>> Sessions;
  std::vector<std::string> FirstUrls;
  std::size_t OneViewer = 0;
  {
    auto S = std::make_unique<TViewerSession>();
    ASSERT_TRUE(S->Open(PageTemplate(210, 297, 40)));
    OneViewer = webapp::KeptPictureBytes() - Before;
    ASSERT_GT(OneViewer, 0u);
    for (const web::TIWImage* I : S->V->PageImages)
      if (I->Visible) FirstUrls.push_back(I->PictureURL());
    ASSERT_FALSE(FirstUrls.empty());
    S->Scope.reset();
    Sessions.push_back(std::move(S));
  }
  // Room for what two viewers of the same report keep: the third viewer's pictures push out the
  // first's, and only those.
  const std::size_t Cap = Before + 2 * OneViewer;
  const std::size_t OldCap = webapp::SetKeptPictureCap(Cap);
  for (int I = 0; I < 2; ++I) {
    auto S = std::make_unique<TViewerSession>();
    ASSERT_TRUE(S->Open(PageTemplate(210, 297, 40)));
    EXPECT_LE(webapp::KeptPictureBytes(), Cap);
    S->Scope.reset();
    Sessions.push_back(std::move(S));
  }
  for (const std::string& U : FirstUrls) EXPECT_FALSE(Served(U)) << "the least recently shown went first";
  for (int I = 1; I <= 2; ++I)
    for (const web::TIWImage* Img : Sessions[static_cast<std::size_t>(I)]->V->PageImages)
      if (Img->Visible) {
        EXPECT_TRUE(Served(Img->PictureURL())) << "the newer stay";
      }
  // The first viewer shows its pages again: drawn anew under the same cap.
  {
    TCurrentApplicationScope Scope(Sessions[0]->App.get());
    Sessions[0]->V->UpdateView();
    const std::string Again = Sessions[0]->V->PageImages[0]->PictureURL();
    EXPECT_NE(Again, FirstUrls[0]);
    EXPECT_TRUE(Served(Again));
    EXPECT_LE(webapp::KeptPictureBytes(), Cap);
  }
  // The second viewer's pictures made room for the first's; the third's stay until it ends.
  const std::size_t WithAll = webapp::KeptPictureBytes();
  {
    TCurrentApplicationScope Scope(Sessions[2]->App.get());
    Sessions[2]->App.reset();
  }
  EXPECT_LT(webapp::KeptPictureBytes(), WithAll);
  for (auto& S : Sessions) {
    if (!S->App) continue;
    TCurrentApplicationScope Scope(S->App.get());
    S->App.reset();
  }
  EXPECT_EQ(webapp::KeptPictureBytes(), Before);
  webapp::SetKeptPictureCap(OldCap);
}

TEST_F(ViewerBudgets, OneAddressKeepsAtMostItsShareOfThePagePicturesAndAnotherAddresssStay) {
  std::vector<std::unique_ptr<TViewerSession>> Sessions;
  std::vector<std::string> OtherUrls;
  std::size_t OneViewer = 0;
  {
    rt::TClientScope Scope("10.0.0.2");
    auto S = std::make_unique<TViewerSession>();
    ASSERT_TRUE(S->Open(PageTemplate(210, 297, 40)));
    OneViewer = webapp::KeptPictureBytes("10.0.0.2");
    ASSERT_GT(OneViewer, 0u);
    for (const web::TIWImage* I : S->V->PageImages)
      if (I->Visible) OtherUrls.push_back(I->PictureURL());
    ASSERT_FALSE(OtherUrls.empty());
    S->Scope.reset();
    Sessions.push_back(std::move(S));
  }
  // The process keeps what four viewers keep, one address what two and a half do.
  const std::size_t Share = 2 * OneViewer + OneViewer / 2;
  const std::size_t OldCap = webapp::SetKeptPictureCap(webapp::KeptPictureBytes() + 4 * OneViewer, Share);
  for (int I = 0; I < 5; ++I) {
    rt::TClientScope Scope("10.0.0.1");
    auto S = std::make_unique<TViewerSession>();
    ASSERT_TRUE(S->Open(PageTemplate(210, 297, 40)));
    EXPECT_LE(webapp::KeptPictureBytes("10.0.0.1"), Share);
    S->Scope.reset();
    Sessions.push_back(std::move(S));
  }
  EXPECT_GE(webapp::KeptPictureBytes("10.0.0.1"), 2 * OneViewer);
  for (const std::string& U : OtherUrls) EXPECT_TRUE(Served(U)) << "another address's pictures stay";
  for (auto& S : Sessions) {
    TCurrentApplicationScope Scope(S->App.get());
    S->App.reset();
  }
  EXPECT_EQ(webapp::KeptPictureBytes("10.0.0.1") + webapp::KeptPictureBytes("10.0.0.2"), 0u);
  webapp::SetKeptPictureCap(OldCap);
}

TEST_F(ViewerBudgets, ZoomsOfManyViewersTakeTurnsWithinThePixelBudgetAndAnotherClientIsAnswered) {
  // A square metre of paper at 100 %: about 14 million pixels a drawing; room for two at once
  // beside what the sessions hold.
  const std::string Big = PageTemplate(1000, 1000, 1);
  const std::int64_t Drawing = 3780LL * 3780;
  const std::int64_t Base = gfx::TPixelBudget::InUse();
  TBudgetLimits L(Base + 2 * Drawing + 2'000'000, 120000);
  std::atomic<int> Drawn{0}, Failed{0};
  std::vector<std::thread> Flood;
  for (int T = 0; T < 5; ++T)
    Flood.emplace_back([&] {
      TViewerSession S;
      if (!S.Open(Big)) {
        ++Failed;
        return;
      }
      for (int I = 0; I < 2; ++I) {
        if (!S.V->DrawPagePNG(0, 1.0 + I * 0.01).empty()) ++Drawn;
        else ++Failed;
      }
    });
  // Another client's page, at the usual size, while the flood draws.
  std::string Answer;
  std::thread Other([&] {
    TViewerSession S;
    if (S.Open(PageTemplate(210, 297, 3))) Answer = S.V->DrawPagePNG(0, 1.0);
  });
  for (auto& T : Flood) T.join();
  Other.join();
  EXPECT_EQ(Failed, 0);
  EXPECT_EQ(Drawn, 10);
  EXPECT_FALSE(Answer.empty());
  EXPECT_LE(gfx::TPixelBudget::Peak() - Base, 2 * Drawing + 2'000'000);

  // Without room and without waiting, a drawing is refused with a message, not made.
  TViewerSession S;
  ASSERT_TRUE(S.Open(Big));
  TBudgetLimits Full(gfx::TPixelBudget::InUse() + Drawing - 1, 0);
  try {
    S.V->DrawPagePNG(0, 1.0);
    ADD_FAILURE() << "drawn past the budget";
  } catch (const gfx::EInvalidGraphic& E) {
    EXPECT_NE(std::string(E.what()).find("busy with other pictures"), std::string::npos) << E.what();
  }
}

TEST_F(ViewerBudgets, UploadsOfHugePicturesDecodeWithinThePixelBudgetAndAnotherClientIsAnswered) {
  // Each upload holds a 3,000 x 3,000 picture of its own (9 million pixels, a few kilobytes of
  // file); the budget holds two of them and another client's page.
  constexpr int Side = 3000;
  const std::int64_t Picture = static_cast<std::int64_t>(Side) * Side;
  const std::int64_t Base = gfx::TPixelBudget::InUse();
  const std::int64_t Room = 2 * Picture + 6'000'000;
  TBudgetLimits L(Base + Room, 0);
  std::vector<std::string> Uploads;
  for (int T = 0; T < 6; ++T) Uploads.push_back(PageTemplate(210, 297, 1, LargePng(Side, T + 1)));
  ASSERT_LT(Uploads[0].size(), 64u * 1024);
  std::atomic<int> Opened{0};
  std::atomic<bool> Hold{true};
  std::vector<std::thread> Flood;
  for (int T = 0; T < 6; ++T)
    Flood.emplace_back([&, T] {
      {
        TViewerSession S;
        try {
          S.Open(Uploads[static_cast<std::size_t>(T)]);
        } catch (const std::exception&) {
          // A page the budget had no room for: the browser gets the message.
        }
        ++Opened;
        // The sessions stay open, holding what they decoded, while the other client comes.
        while (Hold) std::this_thread::sleep_for(5ms);
      }
    });
  while (Opened < 6) std::this_thread::sleep_for(5ms);
  std::string Answer;
  {
    TViewerSession S;
    if (S.Open(PageTemplate(210, 297, 3))) Answer = S.V->DrawPagePNG(0, 0.5);
  }
  Hold = false;
  for (auto& T : Flood) T.join();
  EXPECT_FALSE(Answer.empty()) << "another client's page is drawn";
  EXPECT_GE(gfx::TPixelBudget::Peak() - Base, Picture) << "a picture was decoded";
  EXPECT_LE(gfx::TPixelBudget::Peak() - Base, Room) << "never more pixels than the budget";
}

TEST_F(ViewerBudgets, OneAddressHoldsAtMostItsShareOfThePixelsWhileAnotherAddressIsDrawn) {
  // Each upload holds a 2,500 x 2,500 picture of its own (6.25 million pixels, a few kilobytes of
  // file), which its report keeps decoded once its page is drawn (within MaxKeptPicturePixels).
  // The process holds seven of them, one address two and a page.
  constexpr int Side = 2500;
  static_assert(static_cast<std::int64_t>(Side) * Side <= MaxKeptPicturePixels);
  const std::int64_t Picture = static_cast<std::int64_t>(Side) * Side;
  const std::int64_t Base = gfx::TPixelBudget::InUse();
  const std::int64_t Share = 2 * Picture + 6'000'000;
  TBudgetLimits L(Base + 7 * Picture, 0, Share);
  std::atomic<int> Opened{0};
  std::atomic<bool> Hold{true};
  std::vector<std::thread> Flood;
  for (int T = 0; T < 6; ++T)
    Flood.emplace_back([&, T] {
      rt::TClientScope Scope("10.0.0.1");
      {
        TViewerSession S;
        try {
          S.Open(PageTemplate(210, 297, 1, LargePng(Side, T + 1)));
        } catch (const std::exception&) {
          // Past the address's share: the browser gets the message.
        }
        ++Opened;
        while (Hold) std::this_thread::sleep_for(5ms);
      }
    });
  while (Opened < 6) std::this_thread::sleep_for(5ms);
  const std::int64_t Flooding = gfx::TPixelBudget::InUse("10.0.0.1");
  std::string Answer;
  {
    rt::TClientScope Scope("10.0.0.2");
    TViewerSession S;
    if (S.Open(PageTemplate(210, 297, 1, LargePng(Side, 99)))) Answer = S.V->DrawPagePNG(0, 2.0);
  }
  Hold = false;
  for (auto& T : Flood) T.join();
  EXPECT_GE(Flooding, Picture) << "the flood's pictures were decoded";
  EXPECT_LE(Flooding, Share) << "never more than its share";
  EXPECT_FALSE(Answer.empty()) << "another address's picture page is drawn at 200 %";
  EXPECT_EQ(gfx::TPixelBudget::InUse("10.0.0.1"), 0);
}

TEST_F(ViewerBudgets, APlainSavePastWhatAnUploadInMemoryTakesOpensFromTheUploadsFile) {
  std::string Saved;
  int Pages = 0;
  {
    // Rows whose text differs on every row, so that each is saved whole.
    std::string Xml = PageTemplate(210, 297, 1200);
    const std::string Row = "Row [Line#]";
    Xml.replace(Xml.find(Row), Row.size(), Row + std::string(6000, 'w'));
    TViewerSession S;
    ASSERT_TRUE(S.Open(Xml));
    Pages = S.V->Preview().PageCount();
    Saved = S.V->SavedBytes(0);
  }
  ASSERT_GT(Saved.size(), web::MaxUploadBytesInMemory) << "the plain save of " << Pages << " pages";
  // The upload as the server hands it over: its file, not its bytes.
  std::FILE* F = std::tmpfile();
  ASSERT_NE(F, nullptr);
  ASSERT_EQ(std::fwrite(Saved.data(), 1, Saved.size(), F), Saved.size());
  std::fflush(F);
  const auto Size = static_cast<std::int64_t>(Saved.size());
  std::string().swap(Saved);
  TViewerSession S;
  S.V->OpenFileUploader->DeliverUpload("long.rp3", fileno(F), 0, Size);
  S.Settle();
  EXPECT_TRUE(S.Messages.empty()) << S.Messages.front();
  EXPECT_EQ(S.V->Preview().PageCount(), Pages);
  std::fclose(F);
}

TEST_F(ViewerBudgets, TheExportPanelsPageNumbersAreReadAsRangesUpToTheCap) {
  // The page numbers the export panel passes on name pages as ranges; repeated ranges over a
  // long text stop at the cap, whatever the text names.
  std::string Text;
  for (int I = 0; I < 40000; ++I) Text += "1-1000,";
  Text += "1";
  const std::vector<TrepPageSpan> Spans = ParsePageSpans(Text, 1000, std::max(1000, repMaxPageRangePages));
  long long Listed = 0;
  for (const TrepPageSpan& R : Spans) Listed += R.Last - R.First + 1;
  EXPECT_EQ(Listed, repMaxPageRangePages);
  EXPECT_EQ(Spans.size(), static_cast<std::size_t>(repMaxPageRangePages / 1000));
}

// Other caps of the open reports' memory, in reports of the least weight, for one test.
// Caps in reports of one line: such a report is weighed at least MinViewerReportBytes, and at what
// it is measured to hold, a little more.
constexpr long long OneLineReportBytes = webapp::MinViewerReportBytes * 9 / 8;
struct TReportCaps {
  webapp::TViewerReportCaps Before;
  TReportCaps(int Total, int PerClient, std::chrono::milliseconds Idle)
      : Before(webapp::SetOpenViewerReportCaps({Total * OneLineReportBytes, PerClient * OneLineReportBytes, Idle})) {}
  ~TReportCaps() { webapp::SetOpenViewerReportCaps(Before); }
};

// The time the viewers see, moved on by hand, for one test.
struct TTestClock {
  static inline std::atomic<long long> Seconds{0};
  TTestClock() {
    Seconds = 0;
    webapp::SetViewerReportClock(
        [] { return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) + std::chrono::seconds(Seconds); });
  }
  ~TTestClock() { webapp::SetViewerReportClock({}); }
};


// The prepared pages of a one-page template of that many rows, as a viewer saves them; empty
// (and a failure) when the template did not open.
std::string PreparedRows(int Rows) {
  TViewerSession S;
  const bool Opened = S.Open(PageTemplate(210, 297, Rows));
  EXPECT_TRUE(Opened);
  return Opened ? S.V->SavedBytes(0) : std::string();
}

// Viewer sessions a test opens reports in, each left outside any request once its report shows.
struct TViewers {
  std::vector<std::unique_ptr<TViewerSession>> Sessions;
  TViewerSession* Open(const char* Address, const std::string& Bytes) {
    Sessions.push_back(std::make_unique<TViewerSession>(Address));
    TViewerSession& S = *Sessions.back();
    EXPECT_TRUE(S.V->OpenFile("report.fp3", Bytes)) << Address;
    S.Settle();
    EXPECT_TRUE(S.Messages.empty()) << S.Messages.front();
    S.Scope.reset();
    return &S;
  }
};

TEST_F(ViewerBudgets, OpenReportsHaveAShareForEachAddressAndACapInAll) {
  // A prepared report of one line: each weighs the least (a template prepared here weighs more).
  const std::string Small = PreparedRows(1);
  ASSERT_FALSE(Small.empty());
  // Nothing is idle long enough to give way by itself here.
  TReportCaps Caps(3, 2, std::chrono::hours(1));
  const int Before = webapp::OpenViewerReports();
  // Each viewer opens one report; what it shows and whether that was refused, and with which limit.
  struct Case {
    const char* Address;
    bool Opens;
    const char* Limit;  // named in the refusal
  } const Cases[] = {
      {"10.0.0.1", true, nullptr},
      {"10.0.0.1", true, nullptr},
      {"10.0.0.1", false, "MaxOpenViewerReportBytesPerClient"},
      {"10.0.0.2", true, nullptr},
      {"10.0.0.3", false, "MaxOpenViewerReportBytes"},
  };
  // Every viewer that opened stays in a request of its session (its lock held), so that none
  // gives way and the caps show.
  std::timed_mutex Locks[5];
  std::vector<std::unique_ptr<TViewerSession>> Sessions;
  std::unique_lock<std::timed_mutex> Running[5];
  for (const Case& C : Cases) {
    auto S = std::make_unique<TViewerSession>(C.Address);
    const std::size_t K = Sessions.size();
    S->App->SetSessionLock(&Locks[K]);
    EXPECT_EQ(S->V->OpenFile("report.rp3", Small), C.Opens) << C.Address;
    if (C.Opens) Running[K] = std::unique_lock<std::timed_mutex>(Locks[K]);
    const std::vector<std::string> Messages = S->App->TakeMessages();
    if (C.Limit) {
      ASSERT_EQ(Messages.size(), 1u) << C.Address;
      EXPECT_NE(Messages[0].find(C.Limit), std::string::npos) << Messages[0];
    }
    while (S->V->Preparing()) std::this_thread::sleep_for(1ms);
    S->V->ProgressTimerTick();
    S->Scope.reset();
    Sessions.push_back(std::move(S));
  }
  EXPECT_EQ(webapp::OpenViewerReports(), Before + 3);
  EXPECT_EQ(webapp::OpenViewerReports("10.0.0.1"), 2);
  {
    // A viewer opening another report with the whole full keeps its one place (one of the
    // address within its fair share: those past it were stopped for the refused newcomer, and an
    // open of theirs ends with the stop's words).
    TCurrentApplicationScope Scope(Sessions[3]->App.get());
    EXPECT_TRUE(Sessions[3]->Open(Small));
    EXPECT_EQ(webapp::OpenViewerReports("10.0.0.2"), 1);
    EXPECT_EQ(webapp::OpenViewerReports(), Before + 3);
  }
  // A session's end gives its place back: the refused address is served now.
  Running[1].unlock();
  Sessions[1].reset();
  EXPECT_EQ(webapp::OpenViewerReports("10.0.0.1"), 1);
  TCurrentApplicationScope Scope(Sessions[4]->App.get());
  EXPECT_TRUE(Sessions[4]->Open(Small));
  EXPECT_EQ(webapp::OpenViewerReports("10.0.0.3"), 1);
}

TEST_F(ViewerBudgets, AReportNotLookedAtGivesItsMemoryBackAndIsReadAgainOnItsNextRequest) {
  // Long enough that a report read again, holding the pages it shows, holds far less than one
  // whose pages are all in memory.
  const std::string Saved = PreparedRows(1000);
  ASSERT_FALSE(Saved.empty());
  const int Before = webapp::OpenViewerReports();
  ASSERT_EQ(Before, 0) << "no other test's viewer is open";
  // What one such report weighs open.
  long long Weight = 0;
  {
    TViewerSession S("10.0.0.9");
    ASSERT_TRUE(S.V->OpenFile("report.fp3", Saved));
    S.Settle();
    Weight = webapp::OpenViewerReportBytes();
  }
  ASSERT_GE(Weight, webapp::MinViewerReportBytes);
  // Room for two of them; any report outside a request counts as idle.
  TReportCaps Caps(1, 1, std::chrono::milliseconds(0));  // the usual caps again at the end
  webapp::SetOpenViewerReportCaps({2 * Weight, 2 * Weight, std::chrono::milliseconds(0)});
  std::vector<std::unique_ptr<TViewerSession>> Sessions;
  for (const char* Address : {"10.0.0.1", "10.0.0.1", "10.0.0.2"}) {
    Sessions.push_back(std::make_unique<TViewerSession>(Address));
    TViewerSession& S = *Sessions.back();
    ASSERT_TRUE(S.V->OpenFile("report.fp3", Saved)) << Address;
    S.Settle();
    EXPECT_TRUE(S.Messages.empty()) << S.Messages.front();
    ASSERT_GT(S.V->Preview().PageCount(), 2);
    S.V->Preview().SetPageNo(2);
    S.Scope.reset();
  }
  // The third open (a new address) found the room full: the first report, looked at least
  // recently, gave its memory back and its pages wait on disk, counted for its address.
  EXPECT_EQ(webapp::OpenViewerReports(), 2);
  EXPECT_EQ(webapp::ParkedViewerReports(), 1);
  EXPECT_EQ(webapp::OpenViewerReports("10.0.0.2"), 1);
  EXPECT_LE(webapp::OpenViewerReportBytes(), 2 * Weight);
  EXPECT_GT(rt::TempDiskBudget().InUse("10.0.0.1"), 0);
  EXPECT_EQ(Sessions[0]->V->Preview().PageCount(), 0);
  // Its viewer's next request reads it again, at the page it showed, and the report looked at
  // least recently now (the second) gives way in its turn.
  {
    TViewerSession& S = *Sessions[0];
    TCurrentApplicationScope Scope(S.App.get());
    TIWRequest Request;
    Request.RemoteAddr = "10.0.0.1";
    Request.UserAction = true;
    S.App->BeginRequest(Request, 1300);
    EXPECT_TRUE(S.App->TakeMessages().empty());
    EXPECT_EQ(S.V->Preview().PageNo(), 2);
    EXPECT_EQ(S.V->SavedBytes(0), Saved) << "the pages read again are the pages put aside";
  }
  EXPECT_EQ(webapp::OpenViewerReports(), 2);
  EXPECT_EQ(webapp::ParkedViewerReports(), 1);
  EXPECT_EQ(Sessions[1]->V->Preview().PageCount(), 0);
  EXPECT_GT(Sessions[2]->V->Preview().PageCount(), 2) << "the newest stays";
  // A viewer whose session has a request running is not touched, nor is a reader within its fair
  // share: with the third's request running (its session's lock held), a fourth address's open
  // finds the first holding little (read again, its pages are read as they are shown) and is
  // refused once its wait for the busy one has passed.
  webapp::SetOpenViewerReportCaps({2 * Weight, 2 * Weight, std::chrono::milliseconds(0), webapp::ViewerReportReadingTime,
                                   std::chrono::milliseconds(0)});
  std::timed_mutex Lock;
  Sessions[2]->App->SetSessionLock(&Lock);
  std::unique_lock<std::timed_mutex> Running2(Lock);
  {
    Sessions.push_back(std::make_unique<TViewerSession>("10.0.0.3"));
    TViewerSession& S = *Sessions.back();
    EXPECT_FALSE(S.V->OpenFile("report.fp3", Saved));
    S.Settle();
    ASSERT_EQ(S.Messages.size(), 1u);
    EXPECT_NE(S.Messages[0].find("MaxOpenViewerReportBytes"), std::string::npos) << S.Messages[0];
    EXPECT_GT(Sessions[0]->V->Preview().PageCount(), 2);
    EXPECT_GT(Sessions[2]->V->Preview().PageCount(), 2);
    S.Scope.reset();
  }
  Running2.unlock();
  Sessions.clear();
  EXPECT_EQ(webapp::OpenViewerReports(), 0);
  EXPECT_EQ(webapp::ParkedViewerReports(), 0);
  EXPECT_EQ(rt::TempDiskBudget().InUse("10.0.0.1"), 0) << "the file put aside goes with its viewer";
}

TEST_F(ViewerBudgets, OnlyAUsersOwnRequestsAreLookingAndTheLargestHolderPutsReportsAsideAtOnce) {
  const std::string Saved = PreparedRows(200);
  ASSERT_FALSE(Saved.empty());
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TViewers Viewers;
  auto Open = [&](const char* Address) { return Viewers.Open(Address, Saved); };
  TViewerSession* A0 = Open("10.0.0.1");
  // Room for three such reports, none idle long enough to give way by itself.
  const long long Weight = webapp::OpenViewerReportBytes();
  ASSERT_GT(Weight, 0);
  TReportCaps Caps(1, 1, 1h);  // the usual caps again at the end
  webapp::SetOpenViewerReportCaps({3 * Weight, 3 * Weight, 1h});
  TViewerSession* A1 = Open("10.0.0.1");
  TViewerSession* B0 = Open("10.0.0.2");
  ASSERT_EQ(webapp::OpenViewerReports(), 3);
  // A1's user clicks; afterwards A0's page polls, which is no one looking.
  EXPECT_TRUE(A1->Request(true).empty());
  EXPECT_TRUE(A0->Request(false).empty());

  // A newcomer's open takes place at once: the address holding the most puts aside its report
  // looked at least recently.
  TViewerSession* C0 = Open("10.0.0.3");
  EXPECT_GT(C0->V->Preview().PageCount(), 0);
  EXPECT_EQ(webapp::ParkedViewerReports(), 1);
  EXPECT_EQ(A0->V->Preview().PageCount(), 0) << "the poll did not count as looking";
  EXPECT_GT(A1->V->Preview().PageCount(), 0);
  EXPECT_GT(B0->V->Preview().PageCount(), 0);

  // A poll does not read a report put aside back while that would put another aside; its
  // user's own request does, the address's own other report giving way.
  EXPECT_TRUE(A0->Request(false).empty());
  EXPECT_EQ(A0->V->Preview().PageCount(), 0);
  EXPECT_TRUE(A0->Request(true).empty());
  EXPECT_GT(A0->V->Preview().PageCount(), 0);
  EXPECT_EQ(A1->V->Preview().PageCount(), 0);

  // With the address's own other report in a request, another address's report gives way: a
  // reader's report always comes back while any other can be put aside.
  std::timed_mutex Lock;
  A0->App->SetSessionLock(&Lock);
  std::unique_lock<std::timed_mutex> Running(Lock);
  const std::vector<std::string> Messages = A1->Request(true);
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_GT(A1->V->Preview().PageCount(), 0);
  EXPECT_GT(A0->V->Preview().PageCount(), 0);
  EXPECT_EQ((B0->V->Preview().PageCount() == 0) + (C0->V->Preview().PageCount() == 0), 1)
      << "one of the other addresses' reports was put aside";
  EXPECT_EQ(webapp::ParkedViewerReports(), 1);
  Running.unlock();
  Viewers.Sessions.clear();
  EXPECT_EQ(webapp::ParkedViewerReports(), 0);
}

namespace {

// A template whose script counts the clicks on its memo in a variable of its own and writes the
// count into the memo on the page.
const char* CountingTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Counting\" ScriptLanguage=\"PascalScript\" "
    "ScriptText.Text=\"var Clicks: Integer;&#13;&#10;procedure Clicked(Sender: TObject; Button, Shift: Integer; var "
    "Modified: Boolean);&#13;&#10;begin Clicks := Clicks + 1; TrepMemoView(Sender).Text := 'Clicks ' + "
    "IntToStr(Clicks); Modified := True; end;&#13;&#10;begin&#13;&#10;  Clicks := 0;&#13;&#10;end.\">"
    "<TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
    "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepReportTitle Name=\"ReportTitle1\" Left=\"0\" "
    "Top=\"0\" Width=\"700\" Height=\"300\"><TrepMemoView Name=\"Counter\" Left=\"0\" Top=\"0\" Width=\"300\" "
    "Height=\"40\" Text=\"Clicks 0\" OnPreviewClick=\"Clicked\"/></TrepReportTitle></TrepReportPage></TrepReport>";

int At(double Z, double Px) { return static_cast<int>(std::lround(Px * Z)) + static_cast<int>(std::lround(10 * 3.77953 * Z)); }

}  // namespace

TEST_F(ViewerBudgets, AReportTheViewerPreparedGivesWayWithItsTemplateAndComesBackWithTheSamePages) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  std::string Small;
  {
    TViewerSession S;
    ASSERT_TRUE(S.Open(PageTemplate(210, 297, 1)));
    Small = S.V->SavedBytes(0);
  }
  struct Case {
    const char* What;
    std::function<void(webapp::TrepPreviewForm&)> Open;
  } const Cases[] = {
      {"the sizing template", [](webapp::TrepPreviewForm& V) { V.OpenSizingTemplate(); }},
      {"the session's sizing report", [](webapp::TrepPreviewForm& V) { V.OpenSizingReport(); }},
      {"an uploaded template without script", [](webapp::TrepPreviewForm& V) {
         V.OpenFile("rows.xml", PageTemplate(210, 297, 60));
       }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TViewerSession A("10.0.0.1");
    C.Open(*A.V);
    A.Settle();
    ASSERT_TRUE(A.Messages.empty()) << A.Messages.front();
    ASSERT_NE(A.V->Report(), nullptr);
    const long long Weight = webapp::OpenViewerReportBytes("10.0.0.1");
    const std::string Saved = A.V->SavedBytes(0);
    const int Objects = static_cast<int>(A.V->Report()->AllObjects().size());
    const int Pages = A.V->Preview().PageCount();
    A.V->Preview().SetPageNo(Pages);
    {
      // The same pages from a file weigh what the pages hold; prepared here, the template, its
      // objects and its script count besides.
      TViewerSession F("10.0.0.9");
      ASSERT_TRUE(F.V->OpenFile("same.rp3", Saved));
      F.Settle();
      // (The pages prepared here may hold a little less than those read from a file.)
      EXPECT_GE(Weight - webapp::OpenViewerReportBytes("10.0.0.9"), webapp::ViewerTemplateBaseBytes * 8 / 10);
      EXPECT_GE(Weight, webapp::ViewerTemplateBaseBytes + Objects * webapp::ViewerTemplateObjectBytes);
    }
    A.Scope.reset();
    // Not quite room for it and a one-line report: another address's open puts it aside whole.
    webapp::TViewerReportCaps Before =
        webapp::SetOpenViewerReportCaps({Weight + webapp::MinViewerReportBytes - 1, Weight, std::chrono::hours(1)});
    {
      TViewerSession B("10.0.0.2");
      EXPECT_TRUE(B.V->OpenFile("small.rp3", Small));
      B.Settle();
      EXPECT_TRUE(B.Messages.empty()) << B.Messages.front();
      EXPECT_EQ(webapp::ParkedViewerReports(), 1);
      EXPECT_EQ(A.V->Report(), nullptr) << "the template went with the pages";
      EXPECT_EQ(webapp::OpenViewerReportBytes("10.0.0.1"), 0);
      EXPECT_GT(rt::TempDiskBudget().InUse("10.0.0.1"), 0);
      B.Scope.reset();
      // Its user's next request makes it again, with the pages it showed, where it showed them.
      const std::vector<std::string> Messages = A.Request();
      EXPECT_TRUE(Messages.empty()) << Messages.front();
      TCurrentApplicationScope Scope(A.App.get());
      ASSERT_NE(A.V->Report(), nullptr);
      EXPECT_EQ(A.V->Preview().PageNo(), Pages);
      EXPECT_EQ(A.V->SavedBytes(0), Saved);
      // Weighed about as before: the pages read again hold a little more or less than those
      // prepared, and its template less than it held after the run that prepared them.
      EXPECT_LE(webapp::OpenViewerReportBytes("10.0.0.1"), Weight * 21 / 20);
      EXPECT_GE(webapp::OpenViewerReportBytes("10.0.0.1"), Weight / 2);
      EXPECT_EQ(B.V->Preview().PageCount(), 0) << "the other address's report made room";
    }
    webapp::SetOpenViewerReportCaps(Before);
  }
  EXPECT_EQ(webapp::ParkedViewerReports(), 0);
  EXPECT_EQ(rt::TempDiskBudget().InUse("10.0.0.1"), 0);
}

namespace {

// Puts the report of A (alone open) aside, as another address's open needs its room, and reads it
// back on its user's next request; A's thread is its session's again afterwards. WhileAside, when
// given, is done to the file the report waits in first; the request's messages are returned.
std::vector<std::string> PutAsideAndReadBack(TViewerSession& A,
                                             const std::function<void(const std::string& File)>& WhileAside = {}) {
  static const std::string Small = [] {
    TViewerSession S;
    EXPECT_TRUE(S.Open(PageTemplate(210, 297, 1)));
    return S.V->SavedBytes(0);
  }();
  A.Scope.reset();
  const long long Weight = webapp::OpenViewerReportBytes();
  const webapp::TViewerReportCaps Before =
      webapp::SetOpenViewerReportCaps({Weight + webapp::MinViewerReportBytes - 1, Weight, std::chrono::hours(1)});
  std::vector<std::string> Messages;
  {
    TViewerSession B("10.0.0.2");
    EXPECT_TRUE(B.V->OpenFile("small.rp3", Small));
    B.Settle();
    B.Scope.reset();
    EXPECT_EQ(webapp::ParkedViewerReports(), 1);
    EXPECT_EQ(A.V->Preview().PageCount(), 0) << "put aside";
    if (WhileAside) WhileAside(A.V->AsideFile());
    Messages = A.Request();
    if (!WhileAside) {
      EXPECT_TRUE(Messages.empty()) << Messages.front();
    }
  }
  webapp::SetOpenViewerReportCaps(Before);
  A.Scope = std::make_unique<TCurrentApplicationScope>(A.App.get());
  A.V->UpdateView();
  if (!WhileAside) {
    EXPECT_GT(A.V->Preview().PageCount(), 0) << "read back";
  }
  return Messages;
}

// What a viewer opens: a prepared file, or a template it prepares and makes again after a
// put-aside.
struct TOpenKind {
  const char* What;
  bool Prepared;
  std::string Xml;
};

std::vector<TOpenKind> OpenKinds(const std::string& Xml) {
  std::string Saved;
  {
    TViewerSession S;
    EXPECT_TRUE(S.Open(Xml));
    Saved = S.V->SavedBytes(0);
  }
  return {{"a prepared file", true, Saved}, {"a template made again", false, Xml}};
}

bool OpenAs(TViewerSession& S, const TOpenKind& K) {
  const bool Ok = S.V->OpenFile(K.Prepared ? "report.fp3" : "report.xml", K.Xml);
  S.Settle();
  return Ok && S.Messages.empty();
}

// The viewer's own tree event on the entry of that key, as the page sends it.
void TreeEvent(TIWTreeView& Tree, const char* Type, std::uint64_t Key) {
  TIWBrowserEvent E;
  E.Type = Type;
  E.Item = Key;
  Tree.HandleEvent(E);
}

// A report of two groups of three items, each with its outline entry.
const char* OutlineTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Outlined\" ScriptLanguage=\"PascalScript\" "
    "PreviewOptions.OutlineVisible=\"True\"><TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" "
    "PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepMasterData "
    "Name=\"MasterData1\" Left=\"0\" Top=\"20\" Width=\"700\" Height=\"20\" RowCount=\"2\" OutlineText=\"'Group ' + "
    "IntToStr(&lt;Line#&gt;)\"><TrepMemoView Name=\"Group\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" "
    "Text=\"Group [Line#]\"/></TrepMasterData><TrepDetailData Name=\"DetailData1\" Left=\"0\" Top=\"60\" Width=\"700\" "
    "Height=\"400\" RowCount=\"3\" OutlineText=\"'Item ' + IntToStr(&lt;Line#&gt;)\"><TrepMemoView Name=\"Row\" "
    "Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Item [Line#]\"/></TrepDetailData></TrepReportPage>"
    "</TrepReport>";

}  // namespace

TEST_F(ViewerBudgets, AReportPutAsideComesBackAtTheZoomItsUserSet) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  using V = webapp::TrepPreviewForm;
  const auto FromList = [](int Item) {
    return [Item](V& F) {
      F.ZoomCB->ItemIndex = Item;
      F.ZoomCBClick();
    };
  };
  struct Zoom {
    const char* What;
    std::function<void(V&)> Set;
  } const Zooms[] = {
      {"150 % of the list", FromList(4)},
      {"50 % of the list", FromList(1)},
      {"200 % of the list", FromList(5)},
      {"+", [](V& F) { F.ZoomPlusB->OnClick(F.ZoomPlusB); }},
      {"- twice", [](V& F) {
         for (int I = 0; I < 2; ++I) F.ZoomMinusB->OnClick(F.ZoomMinusB);
       }},
      {"typed 130", [](V& F) {
         F.ZoomE->Text = "130";
         F.ZoomEClick();
       }},
      {"page width", FromList(6)},
      {"whole page", FromList(7)},
  };
  for (const TOpenKind& K : OpenKinds(PageTemplate(210, 297, 6))) {
    for (const Zoom& Z : Zooms) {
      SCOPED_TRACE(std::string(K.What) + ", " + Z.What);
      TViewerSession A("10.0.0.1");
      ASSERT_TRUE(OpenAs(A, K)) << (A.Messages.empty() ? "" : A.Messages.front());
      ASSERT_GE(A.V->Preview().PageCount(), 2);
      A.V->Preview().SetPageNo(2);
      Z.Set(*A.V);
      A.V->UpdateView();
      const double Zoom = A.V->Preview().Zoom();
      const TrepZoomMode Mode = A.V->Preview().ZoomMode();
      const std::string Shown = A.V->ZoomE->Text;
      const int Item = A.V->ZoomCB->ItemIndex;
      const int Page = A.V->Preview().PageNo();
      PutAsideAndReadBack(A);
      EXPECT_EQ(A.V->Preview().ZoomMode(), Mode);
      EXPECT_DOUBLE_EQ(A.V->Preview().Zoom(), Zoom);
      EXPECT_EQ(A.V->ZoomE->Text, Shown);
      EXPECT_EQ(A.V->ZoomCB->ItemIndex, Item);
      EXPECT_EQ(A.V->Preview().PageNo(), Page);
    }
  }
  EXPECT_EQ(webapp::ParkedViewerReports(), 0);
}

TEST_F(ViewerBudgets, AReportPutAsideKeepsItsSearchItsHitAndItsListOfHits) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // "Row 1" is on the first page and on Row 10 to Row 19, two rows a page.
  const std::vector<TOpenKind> Kinds = OpenKinds(PageTemplate(210, 297, 24));
  for (const TOpenKind& K : Kinds) {
    SCOPED_TRACE(K.What);
    auto Find = [](TViewerSession& S, bool All, bool Next) {
      S.V->edtFind->Text = "Row 1";
      if (S.V->chkFindAll->Checked != All) {
        S.V->chkFindAll->Checked = All;
        S.V->chkFindAll->OnChange(S.V->chkFindAll);
      }
      if (Next) S.V->FindNextClick();
      else S.V->FindTextClick();
      S.Settle();
      return S.V->Preview().Search();
    };
    // The hits one after another, as a viewer never put aside finds them.
    std::vector<TrepSearchState> Hits;
    {
      TViewerSession R("10.0.0.9");
      ASSERT_TRUE(OpenAs(R, K));
      Hits.push_back(Find(R, false, false));
      for (int I = 0; I < 2; ++I) Hits.push_back(Find(R, false, true));
    }
    for (const TrepSearchState& H : Hits) ASSERT_TRUE(H.Found);
    ASSERT_NE(Hits[1].LastFoundPage, Hits[2].LastFoundPage) << "the third hit is on a page of its own";

    // The search panel comes back open as its user left it: the text, the options, the list
    // and the Find button down.
    auto PanelKept = [](TViewerSession& S, bool All) {
      EXPECT_TRUE(S.V->SearchPanel->Visible);
      EXPECT_NE(S.V->FindB->Color, clNone) << "the Find button is down";
      EXPECT_EQ(S.V->edtFind->Text, "Row 1");
      EXPECT_EQ(S.V->chkFindAll->Checked, All);
      EXPECT_EQ(S.V->trvFind->Visible, All);
    };
    // Find, then Find next: the second hit is shown when the report goes aside.
    TViewerSession A("10.0.0.1");
    ASSERT_TRUE(OpenAs(A, K));
    A.V->FindB->OnClick(A.V->FindB);
    ASSERT_TRUE(A.V->SearchPanel->Visible);
    Find(A, false, false);
    Find(A, false, true);
    PutAsideAndReadBack(A);
    PanelKept(A, false);
    const TrepSearchState& Back = A.V->Preview().Search();
    EXPECT_TRUE(Back.Found);
    EXPECT_EQ(Back.LastFoundPage, Hits[1].LastFoundPage);
    EXPECT_EQ(Back.FoundRect, Hits[1].FoundRect);
    EXPECT_EQ(A.V->Preview().PageNo(), Hits[1].LastFoundPage + 1);
    EXPECT_TRUE(A.V->FoundMark->Visible) << "the hit is marked on its page";
    // Find next goes on after it, not from the first hit.
    const TrepSearchState Next = Find(A, false, true);
    EXPECT_TRUE(Next.Found);
    EXPECT_EQ(Next.LastFoundPage, Hits[2].LastFoundPage);
    EXPECT_EQ(Next.FoundRect, Hits[2].FoundRect);

    // Find all: the list of hits with a page's entries folded and the third hit chosen.
    Find(A, true, false);
    const std::vector<TrepSearchHit> All = A.V->Preview().Search().Hits;
    ASSERT_GE(All.size(), 4u);
    TIWTreeView& List = *A.V->trvFind;
    ASSERT_GE(List.Items().size(), 2u);
    TIWTreeNode* FirstPage = List.Items()[0].get();
    TreeEvent(List, "toggle", FirstPage->Key());
    ASSERT_FALSE(FirstPage->Expanded);
    const std::uint64_t FirstPageKey = FirstPage->Key();
    std::vector<std::uint64_t> HitKeys;
    for (const auto& Page : List.Items())
      for (const auto& Hit : Page->Items()) HitKeys.push_back(Hit->Key());
    ASSERT_EQ(HitKeys.size(), All.size());
    TreeEvent(List, "node", HitKeys[2]);
    A.V->UpdateView();
    ASSERT_EQ(A.V->Preview().Search().FoundRect, All[2].Bounds);
    const std::size_t Entries = List.Items().size();
    PutAsideAndReadBack(A);
    PanelKept(A, true);
    ASSERT_EQ(List.Items().size(), Entries);
    EXPECT_EQ(List.Items()[0]->Key(), FirstPageKey) << "the page's entries keep the keys the page knows";
    EXPECT_FALSE(List.Items()[0]->Expanded);
    EXPECT_TRUE(List.Items()[1]->Expanded);
    ASSERT_NE(List.Selected(), nullptr);
    EXPECT_EQ(List.Selected()->Key(), HitKeys[2]);
    EXPECT_EQ(A.V->Preview().Search().Hits.size(), All.size());
    EXPECT_EQ(A.V->Preview().Search().FoundRect, All[2].Bounds);
    EXPECT_TRUE(A.V->FoundMark->Visible);
    // A click on another entry, by the key the page showed before, shows that hit.
    TreeEvent(List, "node", HitKeys[3]);
    A.V->UpdateView();
    EXPECT_EQ(A.V->Preview().Search().FoundRect, All[3].Bounds);
    EXPECT_EQ(A.V->Preview().PageNo(), All[3].Page + 1);
  }
  EXPECT_EQ(webapp::ParkedViewerReports(), 0);
}

TEST_F(ViewerBudgets, AReportPutAsideKeepsItsOutlinesFoldsAndSelectedEntry) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  for (const TOpenKind& K : OpenKinds(OutlineTemplate)) {
    SCOPED_TRACE(K.What);
    TViewerSession A("10.0.0.1");
    ASSERT_TRUE(OpenAs(A, K));
    TIWTreeView& Outline = *A.V->OutlineTree;
    ASSERT_EQ(Outline.Items().size(), 2u);
    const TIWTreeNode& Group1 = *Outline.Items()[0];
    const TIWTreeNode& Group2 = *Outline.Items()[1];
    ASSERT_EQ(Group2.Items().size(), 3u);
    ASSERT_TRUE(Group1.Expanded);
    // Group 1 folded, and group 2's second item chosen, which shows its page.
    TreeEvent(Outline, "toggle", Group1.Key());
    const TIWTreeNode& Item = *Group2.Items()[1];
    TreeEvent(Outline, "node", Item.Key());
    A.V->UpdateView();
    const int Page = A.V->Preview().PageNo();
    ASSERT_GT(Page, 1);
    const std::uint64_t Group1Key = Group1.Key(), ItemKey = Item.Key();
    PutAsideAndReadBack(A);
    ASSERT_EQ(Outline.Items().size(), 2u);
    EXPECT_FALSE(Outline.Items()[0]->Expanded);
    EXPECT_TRUE(Outline.Items()[1]->Expanded);
    ASSERT_NE(Outline.Selected(), nullptr);
    EXPECT_EQ(Outline.Selected()->Key(), ItemKey);
    EXPECT_EQ(Outline.Selected()->Text, "Item 2");
    EXPECT_EQ(A.V->Preview().PageNo(), Page);
    // The page's next click on an entry finds it: group 1 opens again.
    TreeEvent(Outline, "toggle", Group1Key);
    EXPECT_TRUE(Outline.Items()[0]->Expanded);
  }
  EXPECT_EQ(webapp::ParkedViewerReports(), 0);
}

namespace {

// Rows rows of 20 pixels, about 50 to a page, with an outline entry each or none.
std::string RowsWithOutline(int Rows, bool Outline) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Rows\" ScriptLanguage=\"PascalScript\">"
         "<TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
         "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepMasterData Name=\"MasterData1\" Left=\"0\" "
         "Top=\"20\" Width=\"700\" Height=\"20\" RowCount=\"" + std::to_string(Rows) + "\"" +
         (Outline ? " OutlineText=\"'Row ' + IntToStr(&lt;Line#&gt;)\"" : "") +
         "><TrepMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Row [Line#]\"/>"
         "</TrepMasterData></TrepReportPage></TrepReport>";
}

// Text packed as the viewer's compressed saves are.
std::string Deflated(const std::string& Text) {
  uLongf Size = compressBound(static_cast<uLong>(Text.size()));
  std::string Packed(Size, '\0');
  compress2(reinterpret_cast<Bytef*>(Packed.data()), &Size, reinterpret_cast<const Bytef*>(Text.data()),
            static_cast<uLong>(Text.size()), 6);
  Packed.resize(Size);
  return Packed;
}

// A template of Memos memos, each holding Chars characters of text of its own, PerPage to a page
// (in one band of 50 rows: more lie over each other).
std::string MemosTemplate(int Memos, int Chars, int PerPage = 50) {
  std::string X = "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Memos\" ScriptLanguage=\"PascalScript\">";
  for (int P = 0; P * PerPage < Memos; ++P) {
    const std::string N = std::to_string(P + 1);
    X += "<TrepReportPage Name=\"Page" + N + "\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
         "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepReportTitle Name=\"Title" + N +
         "\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"1000\">";
    for (int I = P * PerPage; I < std::min(Memos, (P + 1) * PerPage); ++I) {
      std::string Text = "Memo " + std::to_string(I + 1) + ":";
      while (static_cast<int>(Text.size()) < Chars) Text += " valve " + std::to_string(Text.size() * 7 + I);
      Text.resize(static_cast<std::size_t>(Chars));
      X += "<TrepMemoView Name=\"Memo" + std::to_string(I + 1) + "\" Left=\"0\" Top=\"" + std::to_string(20 * (I % 50)) +
           "\" Width=\"700\" Height=\"20\" Text=\"" + Text + "\"/>";
    }
    X += "</TrepReportTitle></TrepReportPage>";
  }
  return X + "</TrepReport>";
}

}  // namespace

TEST_F(ViewerBudgets, ATemplateIsWeighedByWhatItsObjectsHold) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  const auto Weight = [](const std::string& Xml) {
    TViewerSession S("10.0.0.1");
    EXPECT_TRUE(S.Open(Xml));
    EXPECT_TRUE(S.Messages.empty()) << S.Messages.front();
    return webapp::OpenViewerReportBytes("10.0.0.1");
  };
  const long long Handful = Weight(MemosTemplate(5, 60));
  const long long Hundred = Weight(MemosTemplate(100, 60));
  const std::string ThousandXml = MemosTemplate(1000, 60);
  const long long Thousand = Weight(ThousandXml);
  const long long LongTexts = Weight(MemosTemplate(1000, 600));
  // A thousand memos of a line of text each weigh several times a template of a handful, and
  // several times what a hundred add (the smallest are weighed at their template's least, more
  // than they are measured to hold).
  EXPECT_GE(Thousand, 3 * Handful);
  const double Added = static_cast<double>(Thousand - Handful) / static_cast<double>(Hundred - Handful);
  EXPECT_GE(Added, 4);
  EXPECT_LE(Added, 12);
  // The text they hold counts for every place it is held: the template's memos and the copies
  // its pages keep of them (two bytes a character each), the text printed on the pages, and the
  // template's bytes kept to make it again.
  EXPECT_GE(LongTexts - Thousand, 1000 * (600 - 60) * 7);
  // Before its pages are made, a template is weighed at about what it holds with them: a page
  // that never asks for its pages keeps it at that weight.
  TrepReport R(nullptr);
  R.EngineOptions.SetSilentMode(true);
  rt::TStringStream In(ThousandXml);
  R.LoadFromStream(In);
  const long long Unprepared = webapp::ViewerTemplateBytes(R) + static_cast<long long>(ThousandXml.size());
  EXPECT_NEAR(static_cast<double>(Unprepared), static_cast<double>(Thousand), Thousand * 0.15);
}

TEST_F(ViewerBudgets, ATemplateIsWeighedFromItsTextAsItWillBeOnceMadeAndItsPlaceTakenBeforeItIsMade) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  std::string AmpTemplate = MemosTemplate(16, 10);
  for (std::size_t P = 0; (P = AmpTemplate.find("Text=\"", P)) != std::string::npos; P += 6)
    AmpTemplate.insert(P + 6, "&amp " + std::string(3000, 'a') + " &quot; &#65; &lt;b&gt; &am");
  std::string OpenQuoteTemplate = MemosTemplate(200, 60, 200);
  OpenQuoteTemplate.insert(OpenQuoteTemplate.find("<TrepMemoView ") + 14, "W=' ");
  // What its text says a template weighs is what it weighs once made, before its pages: its
  // objects, its memos' text, its script and its largest page, for templates of every shape and a
  // compressed one alike.
  std::string Scripted = MemosTemplate(40, 30);
  Scripted.insert(Scripted.find(" ScriptLanguage"), " ScriptText.Text=\"var N: Integer;&#13;&#10;begin&#13;&#10;  N := 1;&#13;&#10;end.\"");
  const struct {
    const char* What;
    std::string Xml;
  } Cases[] = {
      {"memos on many pages", MemosTemplate(1000, 60)},
      {"memos on one page", MemosTemplate(1000, 60, 1000)},
      {"a script", Scripted},
      {"rows with an outline", OutlineTemplate},
      // What the loader reads: a bare '&' is a character, and so is every one after it.
      {"memo text behind a bare &", AmpTemplate},
      // The loader takes no single quote for a quote: the next double quote opens the value.
      {"an attribute whose quote is never closed", OpenQuoteTemplate},
  };
  for (const auto& C : Cases) {
    TrepReport R(nullptr);
    R.EngineOptions.SetSilentMode(true);
    rt::TStringStream In(C.Xml);
    R.LoadFromStream(In);
    const double Made = static_cast<double>(webapp::ViewerTemplateBytes(R));
    const double Told = static_cast<double>(webapp::ViewerTemplateBytes(repCountTemplateText(C.Xml)));
    EXPECT_NEAR(Told, Made, Made * 0.02) << C.What;
    rt::TStringStream Plain(C.Xml);
    rt::TStringStream Packed(Deflated(C.Xml));
    const TrepTemplateCensus FromPlain = repCountTemplate(Plain, 64 << 20), FromPacked = repCountTemplate(Packed, 64 << 20);
    EXPECT_EQ(webapp::ViewerTemplateBytes(FromPacked), webapp::ViewerTemplateBytes(FromPlain)) << C.What;
    EXPECT_EQ(FromPacked.MostPageObjects, FromPlain.MostPageObjects) << C.What;
  }
  // A template is weighed as it opens, before any of it is made: one heavier than the address's
  // share, or than all reports may hold, is refused with the limit named and nothing made.
  const std::string Heavy = MemosTemplate(1000, 60, 1000);
  const long long Weight = webapp::ViewerTemplateBytes(repCountTemplateText(Heavy)) + static_cast<long long>(Heavy.size());
  const struct {
    long long Total, PerClient;
    const char* Limit;
  } Caps[] = {
      {4 * Weight, Weight - 1, "MaxOpenViewerReportBytesPerClient"},
      {Weight - 1, 4 * Weight, "MaxOpenViewerReportBytes)"},
  };
  TReportCaps Usual(1, 1, std::chrono::hours(1));  // the usual caps again at the end
  for (const auto& C : Caps) {
    webapp::SetOpenViewerReportCaps({C.Total, C.PerClient, std::chrono::hours(1)});
    TViewerSession S("10.0.0.1");
    EXPECT_FALSE(S.Open(Heavy));
    ASSERT_EQ(S.Messages.size(), 1u) << C.Limit;
    EXPECT_NE(S.Messages[0].find(C.Limit), std::string::npos) << S.Messages[0];
    EXPECT_EQ(S.V->Report(), nullptr) << "nothing of it was made";
    EXPECT_EQ(webapp::OpenViewerReports(), 0);
  }
  // Within the caps its place holds that weight from the open on, while it is made (and more
  // while making it measures more).
  webapp::SetOpenViewerReportCaps({4 * Weight, 2 * Weight, std::chrono::hours(1)});
  TViewerSession S("10.0.0.1");
  ASSERT_TRUE(S.V->OpenFile("report.xml", Heavy));
  EXPECT_GE(static_cast<double>(webapp::OpenViewerReportBytes("10.0.0.1")), Weight * 0.98);
  S.Settle();
  EXPECT_TRUE(S.Messages.empty()) << S.Messages.front();
  EXPECT_GT(S.V->Preview().PageCount(), 0);
}

TEST_F(ViewerBudgets, APageOfManyObjectsAndAnOutlineOfManyEntriesAreWeighedAtWhatTheyHold) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // A page is built whole whenever it is drawn, however often its built objects are let go: the
  // same memos on one page weigh about a built copy of each past those any drawing passes through
  // more than spread over pages of 50, opened as a template or as its prepared pages alike.
  const auto Weigh = [](const std::string& Xml, bool AsFile) {
    std::string Bytes = Xml;
    if (AsFile) {
      TViewerSession S;
      EXPECT_TRUE(S.Open(Xml));
      Bytes = S.V->SavedBytes(0);
    }
    TViewerSession S("10.0.0.1");
    EXPECT_TRUE(S.Open(Bytes));
    EXPECT_TRUE(S.Messages.empty()) << S.Messages.front();
    return webapp::OpenViewerReportBytes("10.0.0.1");
  };
  constexpr int Memos = 2000;
  for (const bool AsFile : {false, true}) {
    const long long OnePage = Weigh(MemosTemplate(Memos, 20, Memos), AsFile);
    const long long Spread = Weigh(MemosTemplate(Memos, 20), AsFile);
    EXPECT_GE(OnePage - Spread, (Memos - TrepPreviewPages::PassingPageObjects) / 2 * TrepPreviewPages::SourceObjectBytes)
        << (AsFile ? "file" : "template");
  }
  // Each entry of an outline is held by the viewer's list of it as well: a prepared report of
  // rows with an entry each weighs that much more than the same rows without.
  constexpr int Rows = 2000;
  const long long With = Weigh(RowsWithOutline(Rows, true), true);
  const long long Without = Weigh(RowsWithOutline(Rows, false), true);
  EXPECT_GE(With - Without, Rows * webapp::ViewerOutlineEntryBytes);
}

TEST_F(ViewerBudgets, AScriptedReportPutAsideKeepsItsTemplateAndItsClicksCountOnAfterItComesBack) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // Another address's report of the least weight.
  const std::string Small = PreparedRows(1);
  TViewerSession A("10.0.0.1");
  ASSERT_TRUE(A.Open(CountingTemplate));
  ASSERT_TRUE(A.Messages.empty()) << A.Messages.front();
  const double Z = A.V->Preview().Zoom();
  auto Click = [&] {
    A.V->PageClick(0, At(Z, 50), At(Z, 20), 0);
    A.Settle();
  };
  Click();
  const std::string Saved = A.V->SavedBytes(0);
  ASSERT_NE(Saved.find("Clicks 1"), std::string::npos) << "the click changed the page";
  const long long Weight = webapp::OpenViewerReportBytes("10.0.0.1");
  const long long Template = webapp::ViewerTemplateBytes(*A.V->Report());
  ASSERT_GT(Weight, Template);
  A.Scope.reset();
  webapp::TViewerReportCaps Before =
      webapp::SetOpenViewerReportCaps({Weight + webapp::MinViewerReportBytes - 1, Weight, std::chrono::hours(1)});
  {
    TViewerSession B("10.0.0.2");
    ASSERT_TRUE(B.Open(Small));
    EXPECT_TRUE(B.Messages.empty()) << B.Messages.front();
    // Its pages went aside; its script's count cannot be made again, so the template stays and
    // stays weighed.
    EXPECT_EQ(webapp::ParkedViewerReports(), 1);
    EXPECT_EQ(webapp::OpenViewerReportBytes("10.0.0.1"), Template + static_cast<long long>(std::strlen(CountingTemplate)));
    EXPECT_EQ(A.V->Preview().PageCount(), 0);
    B.Scope.reset();
    EXPECT_TRUE(A.Request().empty());
  }
  TCurrentApplicationScope Scope(A.App.get());
  ASSERT_GT(A.V->Preview().PageCount(), 0);
  EXPECT_EQ(A.V->SavedBytes(0), Saved) << "the pages read again are the pages put aside, the click's change too";
  Click();
  EXPECT_NE(A.V->SavedBytes(0).find("Clicks 2"), std::string::npos) << "the script counts on from where it was";
  webapp::SetOpenViewerReportCaps(Before);
}

TEST_F(ViewerBudgets, AReportBeingReadGivesWayOnlyWhenNoOtherHolderPastItsShareCan) {
  const std::string Saved = PreparedRows(200), Long = PreparedRows(600);
  ASSERT_FALSE(Saved.empty() || Long.empty());
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TTestClock Clock;
  auto& Seconds = TTestClock::Seconds;
  TViewers Viewers;
  auto Open = [&](const char* Address, const std::string& Bytes) { return Viewers.Open(Address, Bytes); };
  // A reader of the long report holds the most; another address holds two short ones opened
  // earlier, also past its fair share once a newcomer comes.
  TViewerSession* B0 = Open("10.0.0.2", Saved);
  TViewerSession* B1 = Open("10.0.0.2", Saved);
  TViewerSession* Reader = Open("10.0.0.1", Long);
  const long long Full = webapp::OpenViewerReportBytes();
  ASSERT_GT(webapp::OpenViewerReportBytes("10.0.0.1"), webapp::OpenViewerReportBytes("10.0.0.2"));
  TReportCaps Caps(1, 1, std::chrono::hours(1));  // the usual caps again at the end
  webapp::SetOpenViewerReportCaps({Full, Full, std::chrono::hours(1), std::chrono::seconds(5)});
  Seconds = 1;
  EXPECT_TRUE(B1->Request().empty());
  Seconds = 10;
  EXPECT_TRUE(Reader->Request().empty());  // the reader turns a page
  Seconds = 12;
  // The newcomer is served by the other holder's report read least recently.
  TViewerSession* C0 = Open("10.0.0.3", Saved);
  EXPECT_GT(C0->V->Preview().PageCount(), 0);
  EXPECT_GT(Reader->V->Preview().PageCount(), 0) << "the reader keeps its report";
  EXPECT_EQ(B0->V->Preview().PageCount(), 0);
  EXPECT_GT(B1->V->Preview().PageCount(), 0);
  // With every report past its holder's share being read, the one holding the most gives way:
  // the newcomer is never locked out.
  EXPECT_TRUE(B1->Request().empty());
  Seconds = 13;
  TViewerSession* D0 = Open("10.0.0.4", Saved);
  EXPECT_GT(D0->V->Preview().PageCount(), 0);
  EXPECT_EQ(Reader->V->Preview().PageCount(), 0);
  EXPECT_GT(B1->V->Preview().PageCount(), 0);
  Viewers.Sessions.clear();
}

TEST_F(ViewerBudgets, ATemplateWhosePagesWereNeverAskedForIsWeighedWithItsTemplateAndGivesWay) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // The page asks to open the sizing template and never polls for its pages.
  TViewerSession A("10.0.0.1");
  A.V->OpenSizingTemplate();
  A.V->Worker().Wait();
  const long long Weight = webapp::OpenViewerReportBytes("10.0.0.1");
  EXPECT_GE(Weight, webapp::ViewerTemplateBaseBytes) << "weighed with its template before it was prepared";
  A.Scope.reset();
  webapp::TViewerReportCaps Before = webapp::SetOpenViewerReportCaps({Weight, Weight, std::chrono::hours(1)});
  {
    TViewerSession B("10.0.0.2");
    ASSERT_TRUE(B.Open(PageTemplate(210, 297, 1)));
    EXPECT_GT(B.V->Preview().PageCount(), 0);
    EXPECT_EQ(webapp::ParkedViewerReports(), 1) << "its job had ended: it gave way";
    B.Scope.reset();
    EXPECT_TRUE(A.Request().empty());
  }
  TCurrentApplicationScope Scope(A.App.get());
  A.V->ProgressTimerTick();
  A.V->UpdateView();
  EXPECT_GT(A.V->Preview().PageCount(), 0) << "its pages come back on its user's next request";
  EXPECT_FALSE(A.V->PagesShown().empty());
  webapp::SetOpenViewerReportCaps(Before);
}


TEST_F(ViewerBudgets, AReaderWithinItsShareKeepsItsReportWhileTheFloodsReportsBeingReadGiveWay) {
  const std::string Saved = PreparedRows(200);
  ASSERT_FALSE(Saved.empty());
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TTestClock Clock;
  TViewers Viewers;
  auto Open = [&](const char* Address) { return Viewers.Open(Address, Saved); };
  auto Shows = [](TViewerSession* S) { return S->V->Preview().PageCount() > 0; };
  // Two flooding addresses and a reader, in room for five reports; nothing goes for being idle.
  TViewerSession* F1a = Open("10.0.0.1");
  const long long Weight = webapp::OpenViewerReportBytes();
  TReportCaps Caps(1, 1, 1h);  // the usual caps again at the end
  webapp::SetOpenViewerReportCaps({5 * Weight, 5 * Weight, 1h, 5s});
  TViewerSession* F1b = Open("10.0.0.1");
  TViewerSession* F2a = Open("10.0.0.2");
  TTestClock::Seconds = 1;
  TViewerSession* F2b = Open("10.0.0.2");
  TViewerSession* Reader = Open("10.0.0.3");
  TTestClock::Seconds = 2;
  // The flood's third report puts aside the one of its own address's looked at least recently.
  TViewerSession* F2c = Open("10.0.0.2");
  ASSERT_FALSE(Shows(F2a));
  ASSERT_TRUE(Shows(Reader));
  // The reader turns a page every 7 s; the flood clicks every 3 s, so all its reports are being read.
  TTestClock::Seconds = 10;
  EXPECT_TRUE(Reader->Request().empty());
  TTestClock::Seconds = 14;
  for (TViewerSession* S : {F1a, F1b, F2b, F2c}) EXPECT_TRUE(S->Request().empty());
  // The flood's report put aside is read again: its own address gives way, not the reader, whose
  // last click was 7 s ago.
  TTestClock::Seconds = 17;
  EXPECT_TRUE(F2a->Request().empty());
  EXPECT_TRUE(Shows(F2a));
  EXPECT_TRUE(Shows(Reader)) << "the reader within its share kept its report";
  EXPECT_EQ(Shows(F2b) + Shows(F2c), 1);
  // A newcomer: the addresses past their fair share give way, their reports being read or not.
  TTestClock::Seconds = 18;
  TViewerSession* Newcomer = Open("10.0.0.4");
  EXPECT_TRUE(Shows(Newcomer));
  EXPECT_TRUE(Shows(Reader));
  EXPECT_EQ(Shows(F1a) + Shows(F1b), 1) << "the address holding the most gave way";
  Viewers.Sessions.clear();
}

TEST_F(ViewerBudgets, ReportsWhoseTemplateIsKeptAreClosedPastTheirAddresssShareAndTheirUserIsTold) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  const std::string Saved = PreparedRows(200);
  ASSERT_FALSE(Saved.empty());
  // Whose open needs the room, and the limit the closed report's user is told of.
  struct Case {
    const char* What;
    const char* Opener;
    bool OwnShare;
    const char* Limit;
  } const Cases[] = {
      {"another address's open, past the whole", "10.0.0.2", false, "MaxOpenViewerReportBytes)"},
      {"the same address's open, past its share", "10.0.0.1", true, "MaxOpenViewerReportBytesPerClient)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // One address holds two scripted templates: put aside, each keeps its template (its script's
    // count cannot wait on disk).
    std::vector<std::unique_ptr<TViewerSession>> Sessions;
    for (int I = 0; I < 2; ++I) {
      Sessions.push_back(std::make_unique<TViewerSession>("10.0.0.1"));
      ASSERT_TRUE(Sessions.back()->Open(CountingTemplate));
      ASSERT_TRUE(Sessions.back()->Messages.empty()) << Sessions.back()->Messages.front();
      Sessions.back()->Scope.reset();
    }
    TViewerSession& A1 = *Sessions[0];
    TViewerSession& A2 = *Sessions[1];
    const long long Kept =
        webapp::ViewerTemplateBytes(*A1.V->Report()) + static_cast<long long>(std::strlen(CountingTemplate));
    // Putting both aside leaves too little room for a report more: only closing one does.
    TReportCaps Caps(1, 1, 1h);  // the usual caps again at the end
    const long long Room = 2 * Kept + webapp::MinViewerReportBytes - 1;
    webapp::SetOpenViewerReportCaps({C.OwnShare ? 100 * Room : Room, Room, 1h});
    {
      TViewerSession B(C.Opener);
      const bool Opened = B.Open(Saved);
      ASSERT_TRUE(B.Messages.empty()) << B.Messages.front();
      ASSERT_TRUE(Opened);
      EXPECT_GT(B.V->Preview().PageCount(), 0) << "the open is served";
      B.Scope.reset();
      EXPECT_EQ(webapp::ParkedViewerReports(), 1);
      if (!C.OwnShare) {
        EXPECT_EQ(webapp::OpenViewerReportBytes("10.0.0.1"), Kept);
      }
      TCurrentApplicationScope Scope(A1.App.get());
      // The one looked at least recently was closed; its message line says why and what to do.
      // Its user's first request is a page number typed into the box: the keys make no view, and
      // the Enter that ends them does, with the box that tells why and the open panel.
      EXPECT_EQ(A1.V->Report(), nullptr);
      const std::string Line = A1.V->MessageBar->Caption;
      EXPECT_NE(Line.find(C.Limit), std::string::npos) << Line;
      EXPECT_NE(Line.find("open it again from the Open panel"), std::string::npos) << Line;
      auto Key = [&](int Which) {
        TIWRequest R;
        R.RemoteAddr = "10.0.0.1";
        R.UserAction = true;
        A1.App->BeginRequest(R, 1366);
        A1.V->PageE->Text = "3";
        TIWEventParams P;
        P.Add("Which", std::to_string(Which));
        A1.V->PageE->OnAsyncKeyDown(A1.V->PageE, P);
        return A1.App->TakeMessages();
      };
      EXPECT_TRUE(Key('3').empty()) << "a key typed shows no box for the Enter to close unseen";
      EXPECT_FALSE(A1.V->OpenPanel->Visible) << "nor a panel that takes the Enter";
      const std::vector<std::string> Told = Key(13);
      EXPECT_TRUE(A1.V->OpenPanel->Visible);
      ASSERT_EQ(Told.size(), 1u) << "told why, and not that the page number is wrong";
      EXPECT_NE(Told[0].find("Your report report.xml was closed"), std::string::npos) << Told[0];
      EXPECT_NE(Told[0].find(C.Limit), std::string::npos) << Told[0];
      EXPECT_NE(Told[0].find(C.OwnShare ? "Close a report viewer you no longer need" : "Open it again"), std::string::npos)
          << Told[0];
      EXPECT_TRUE(Key(13).empty()) << "told once";
    }
    // The other one is read again whole, its script's count with it.
    EXPECT_TRUE(A2.Request().empty());
    TCurrentApplicationScope Scope(A2.App.get());
    EXPECT_NE(A2.V->SavedBytes(0).find("Clicks 0"), std::string::npos);
  }
  EXPECT_EQ(webapp::ParkedViewerReports(), 0);
}

TEST_F(ViewerBudgets, AClickAfterTheJobEndedShowsThePagesAndAReportAsideSaysSo) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // The page opens a template and never polls: its user's next click shows the pages.
  {
    TViewerSession A("10.0.0.1");
    ASSERT_TRUE(A.V->OpenFile("rows.xml", PageTemplate(210, 297, 60)));
    A.V->Worker().Wait();
    A.Scope.reset();
    EXPECT_TRUE(A.Request().empty());
    TCurrentApplicationScope Scope(A.App.get());
    A.V->UpdateView();
    EXPECT_GT(A.V->Preview().PageCount(), 0);
    EXPECT_FALSE(A.V->PagesShown().empty());
    EXPECT_NE(A.V->OfNL->Caption.find(std::to_string(A.V->Preview().PageCount())), std::string::npos);
  }
  // Put aside after its job ended and before any poll: a poll that cannot read it again keeps
  // polling and says where the report is; the click after it shows the pages.
  TViewerSession A("10.0.0.1");
  A.V->OpenSizingTemplate();
  A.V->Worker().Wait();
  const long long Weight = webapp::OpenViewerReportBytes("10.0.0.1");
  A.Scope.reset();
  TReportCaps Caps(1, 1, 1h);  // the usual caps again at the end
  webapp::SetOpenViewerReportCaps({Weight, Weight, 1h});
  TViewerSession B("10.0.0.2");
  ASSERT_TRUE(B.Open(PageTemplate(210, 297, 1)));
  ASSERT_EQ(webapp::ParkedViewerReports(), 1);
  B.Scope.reset();
  EXPECT_TRUE(A.Request(false).empty());
  {
    TCurrentApplicationScope Scope(A.App.get());
    A.V->ProgressTimerTick();
    EXPECT_EQ(A.V->Report(), nullptr);
    EXPECT_TRUE(A.V->ProgressTimer->Enabled) << "the page goes on asking";
    EXPECT_NE(A.V->MessageBar->Caption.find("put aside"), std::string::npos) << A.V->MessageBar->Caption;
  }
  EXPECT_TRUE(A.Request().empty());
  TCurrentApplicationScope Scope(A.App.get());
  A.V->ProgressTimerTick();
  EXPECT_GT(A.V->Preview().PageCount(), 0);
  EXPECT_FALSE(A.V->PagesShown().empty());
  EXPECT_EQ(A.V->MessageBar->Caption.find("put aside"), std::string::npos);
}

namespace {

// Requests running in other sessions: their locks are held on a thread of their own, let go after
// Release (never: until the end).
struct TRunningRequests {
  std::vector<std::timed_mutex*> Locks;
  std::atomic<bool> Held{false}, Done{false};
  std::thread Thread;
  TRunningRequests(std::vector<std::timed_mutex*> L, std::optional<std::chrono::milliseconds> Release)
      : Locks(std::move(L)) {
    Thread = std::thread([this, Release] {
      for (auto* M : Locks) M->lock();
      Held = true;
      if (Release) std::this_thread::sleep_for(*Release);
      else
        while (!Done) std::this_thread::sleep_for(1ms);
      for (auto* M : Locks) M->unlock();
    });
    while (!Held) std::this_thread::sleep_for(1ms);
  }
  ~TRunningRequests() {
    Done = true;
    Thread.join();
  }
};

}  // namespace

TEST_F(ViewerBudgets, AReaderWithinItsShareIsNotPutAsideWhileTheFloodPastItsShareIsBusy) {
  const std::string Saved = PreparedRows(200);
  ASSERT_FALSE(Saved.empty());
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  auto Shows = [](TViewerSession* S) { return S->V->Preview().PageCount() > 0; };
  // A flood's address past its fair share with its other viewers in requests, and a reader within
  // its share whose last click is long enough ago to count as idle; who asks for room.
  struct Case {
    const char* What;
    bool Newcomer;  // else the flood's own report put aside is read again
    std::chrono::milliseconds Wait;
    std::optional<std::chrono::milliseconds> Release;  // the flood's requests end after that
    bool Served;
  } const Cases[] = {
      {"the flood reads its report again", false, 0ms, std::nullopt, false},
      {"a newcomer opens, the flood stays busy", true, 0ms, std::nullopt, false},
      {"a newcomer opens and waits for the flood's requests to end", true, 60s, 20ms, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TTestClock Clock;
    TViewers Viewers;
    std::timed_mutex Locks[3];
    TViewerSession* F0 = Viewers.Open("10.0.0.1", Saved);
    const long long Weight = webapp::OpenViewerReportBytes();
    TReportCaps Caps(1, 1, 1h);  // the usual caps again at the end
    webapp::SetOpenViewerReportCaps({4 * Weight, 4 * Weight, 10s, 5s, C.Wait});
    std::vector<TViewerSession*> Flood;
    for (int K = 1; K <= 2; ++K) {
      TTestClock::Seconds = K;
      Flood.push_back(Viewers.Open("10.0.0.1", Saved));
    }
    TTestClock::Seconds = 3;
    TViewerSession* Reader = Viewers.Open("10.0.0.9", Saved);
    TTestClock::Seconds = 4;
    Flood.push_back(Viewers.Open("10.0.0.1", Saved));
    ASSERT_FALSE(Shows(F0)) << "the flood's own report looked at least recently went aside";
    ASSERT_TRUE(Shows(Reader));
    for (std::size_t K = 0; K < Flood.size(); ++K) Flood[K]->App->SetSessionLock(&Locks[K]);
    TTestClock::Seconds = 20;
    bool Served = false;
    {
      TRunningRequests Running({&Locks[0], &Locks[1], &Locks[2]}, C.Release);
      if (C.Newcomer) {
        TViewerSession& N = *Viewers.Sessions.emplace_back(std::make_unique<TViewerSession>("10.0.0.5"));
        Served = N.V->OpenFile("report.fp3", Saved);
        N.Settle();
        N.Scope.reset();
        if (!Served) {
          ASSERT_FALSE(N.Messages.empty());
          EXPECT_NE(N.Messages[0].find("MaxOpenViewerReportBytes"), std::string::npos) << N.Messages[0];
        }
      } else {
        EXPECT_EQ(F0->Request().size(), 1u) << "its user is told it stays aside";
        Served = Shows(F0);
      }
    }
    EXPECT_EQ(Served, C.Served);
    EXPECT_TRUE(Shows(Reader)) << "the reader within its share kept its report";
    if (C.Served) {
      EXPECT_EQ(Shows(Flood[0]) + Shows(Flood[1]) + Shows(Flood[2]), 2) << "the flood gave way";
    }
    for (TViewerSession* S : Flood) S->App->SetSessionLock(nullptr);
    Viewers.Sessions.clear();
  }
}

TEST_F(ViewerBudgets, PastBusyHoldersTheOldestFreeReportOfTheAddressesPastTheirShareGivesWayInOrder) {
  const std::string Saved = PreparedRows(200);
  ASSERT_FALSE(Saved.empty());
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  auto Shows = [](TViewerSession* S) { return S->V->Preview().PageCount() > 0; };
  // Address .1 holds three reports, .2 two and a reader at .9 one, opened in that order a second
  // apart; the viewers named busy are in requests of their own (their session's lock held) when a
  // newcomer asks for room, and it waits for none of them. Those it passes over are tried in one
  // look under the places' lock, each order taken up where the last try stopped.
  const char* const Of[] = {"10.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.2", "10.0.0.9"};
  struct Case {
    const char* What;
    std::vector<int> Busy;
    int GivesWay;  // -1: none, and the newcomer is refused
  } const Cases[] = {
      {"none busy: the oldest of the address holding the most", {}, 0},
      {"its two oldest busy", {0, 1}, 2},
      {"all of the address holding the most busy: the next address's oldest", {0, 1, 2}, 3},
      {"and that one busy too", {0, 1, 2, 3}, 4},
      {"every report past its share busy: the reader within its share stays", {0, 1, 2, 3, 4}, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TTestClock Clock;
    TViewers Viewers;
    std::timed_mutex Locks[6];
    TTestClock::Seconds = 1;
    std::vector<TViewerSession*> Held{Viewers.Open(Of[0], Saved)};
    const long long Weight = webapp::OpenViewerReportBytes();
    TReportCaps Caps(1, 1, 1h);  // the usual caps again at the end
    webapp::SetOpenViewerReportCaps({6 * Weight + Weight / 2, 6 * Weight, 1h, 5s, 0s});
    for (int K = 1; K < 6; ++K) {
      TTestClock::Seconds = K + 1;
      Held.push_back(Viewers.Open(Of[K], Saved));
    }
    ASSERT_EQ(webapp::OpenViewerReports(), 6);
    for (int K : C.Busy) Held[K]->App->SetSessionLock(&Locks[K]);
    TTestClock::Seconds = 100;
    bool Served = false;
    {
      std::vector<std::timed_mutex*> Busy;
      for (int K : C.Busy) Busy.push_back(&Locks[K]);
      TRunningRequests Running(Busy, std::nullopt);
      TViewerSession& N = *Viewers.Sessions.emplace_back(std::make_unique<TViewerSession>("10.0.0.5"));
      Served = N.V->OpenFile("report.fp3", Saved);
      N.Settle();
      N.Scope.reset();
    }
    EXPECT_EQ(Served, C.GivesWay >= 0);
    EXPECT_EQ(webapp::ParkedViewerReports(), C.GivesWay >= 0 ? 1 : 0);
    for (int K = 0; K < 6; ++K) EXPECT_EQ(Shows(Held[K]), K != C.GivesWay) << K;
    EXPECT_EQ(webapp::ViewerPlacesMismatch(), "");
    for (TViewerSession* S : Held) S->App->SetSessionLock(nullptr);
    Viewers.Sessions.clear();
    EXPECT_EQ(webapp::ViewerPlacesMismatch(), "");
  }
}

TEST_F(ViewerBudgets, ALongReportReadAgainReadsThePagesItShowsAndGoesAsideAgainWithoutBeingWritten) {
  const std::string Long = PreparedRows(2000), Saved = PreparedRows(20);
  ASSERT_FALSE(Long.empty() || Saved.empty());
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TTestClock Clock;
  TViewers Viewers;
  TViewerSession* Reader = Viewers.Open("10.0.0.1", Long);
  const long long Weight = webapp::OpenViewerReportBytes();
  auto Pages = [&] { return dynamic_cast<TrepPreviewPages*>(Reader->V->Report()->PreviewPages()); };
  const int Count = Reader->V->Preview().PageCount();
  ASSERT_GT(Count, 500);
  TReportCaps Caps(1, 1, 1h);  // the usual caps again at the end
  webapp::SetOpenViewerReportCaps({Weight, Weight, 1h, 5s, 0ms});
  // Another address's open puts the long report aside; its user's click reads it again, and only
  // what every page needs and the pages shown are in memory.
  TTestClock::Seconds = 1;
  TViewerSession* Other = Viewers.Open("10.0.0.2", Saved);
  ASSERT_EQ(Reader->V->Report(), nullptr);
  TTestClock::Seconds = 2;
  EXPECT_TRUE(Reader->Request().empty());
  ASSERT_NE(Reader->V->Report(), nullptr);
  EXPECT_EQ(Other->V->Report(), nullptr);
  {
    TCurrentApplicationScope Scope(Reader->App.get());
    Reader->V->UpdateView();
    EXPECT_FALSE(Reader->V->PagesShown().empty());
    EXPECT_EQ(Reader->V->Preview().PageCount(), Count);
  }
  int Loaded = 0;
  TrepXMLItem* Items = Pages()->PagesItem();
  for (int I = 0; I < Items->Count(); ++I) Loaded += Items->Items(I)->Loaded() ? 1 : 0;
  EXPECT_LE(Loaded, 2 + webapp::MaxPagesInReply + Reader->V->Report()->PreviewOptions.PagesInCache);
  EXPECT_LT(webapp::OpenViewerReportBytes("10.0.0.1"), Weight / 2);
  // Unchanged, it goes aside again to the file it was read from: nothing is written.
  webapp::SetOpenViewerReportCaps({webapp::OpenViewerReportBytes(), Weight, 1h, 5s, 0ms});
  const std::int64_t Disk = rt::TempDiskBudget().InUse();
  rt::TempDiskBudget().ResetPeak();
  TTestClock::Seconds = 3;
  EXPECT_TRUE(Other->Request().empty());
  ASSERT_EQ(Reader->V->Report(), nullptr);
  EXPECT_EQ(rt::TempDiskBudget().Peak(), Disk);
  // Changed, it is written anew and comes back with the change.
  TTestClock::Seconds = 4;
  EXPECT_TRUE(Reader->Request().empty());
  ASSERT_NE(Reader->V->Report(), nullptr);
  const gfx::TPoint Before = Pages()->GetPageSize(Count - 1);
  Pages()->UpdatePageDimension(Count - 1, 100, 150);
  const gfx::TPoint Changed = Pages()->GetPageSize(Count - 1);
  ASSERT_NE(Changed.X, Before.X);
  TTestClock::Seconds = 5;
  EXPECT_TRUE(Other->Request().empty());
  ASSERT_EQ(Reader->V->Report(), nullptr);
  TTestClock::Seconds = 6;
  EXPECT_TRUE(Reader->Request().empty());
  ASSERT_NE(Reader->V->Report(), nullptr);
  EXPECT_EQ(Pages()->GetPageSize(Count - 1).X, Changed.X);
  EXPECT_EQ(Pages()->GetPageSize(Count - 1).Y, Changed.Y);
  Viewers.Sessions.clear();
  EXPECT_EQ(rt::TempDiskBudget().InUse("10.0.0.1"), 0) << "the file it was read from goes with its viewer";
}

namespace {

using webtest::ScriptedTemplate;

// A data band of Rows rows, each of Memos memos a pixel high.
std::string RowsBand(int Rows, int Memos) {
  std::string B = "<TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"60\" Width=\"700\" Height=\"1\" RowCount=\"" +
                  std::to_string(Rows) + "\">";
  for (int I = 0; I < Memos; ++I)
    B += "<TrepMemoView Name=\"Cell" + std::to_string(I) + "\" Left=\"" + std::to_string(30 * I) +
         "\" Top=\"0\" Width=\"30\" Height=\"1\" Text=\"[Line#]\"/>";
  return B + "</TrepMasterData>";
}

// What is done to the file a report read back shows its pages from, under the server. The last
// two leave it well-formed and as long as it was: a blank for the '<' of the last page's first
// object of no children (the page reads without it), every "Row" made "ROW".
enum class TDamage { CutToNothing, CutToHalf, SecondHalfOverwritten, OneByteBlanked, SameLengthText };

void Damage(const std::string& File, TDamage How) {
  const std::uintmax_t Size = std::filesystem::file_size(File);
  if (How == TDamage::CutToNothing) std::filesystem::resize_file(File, 0);
  if (How == TDamage::CutToHalf) std::filesystem::resize_file(File, Size / 2);
  if (How == TDamage::OneByteBlanked || How == TDamage::SameLengthText) {
    std::string Text(Size, '\0');
    std::fstream F(File, std::ios::in | std::ios::out | std::ios::binary);
    F.read(Text.data(), static_cast<std::streamsize>(Size));
    if (How == TDamage::OneByteBlanked) {
      const std::size_t Page = Text.rfind(" ld=\"0\">");
      ASSERT_NE(Page, std::string::npos);
      Text[Text.rfind('<', Text.find("/>", Page))] = ' ';
    } else {
      for (std::size_t At = Text.find("Row"); At != std::string::npos; At = Text.find("Row", At)) Text.replace(At, 3, "ROW");
    }
    F.seekp(0);
    F.write(Text.data(), static_cast<std::streamsize>(Size));
  }
  if (How != TDamage::SecondHalfOverwritten) return;
  // What a disk's repair leaves: bytes of no meaning, the file as long as it was.
  std::fstream F(File, std::ios::in | std::ios::out | std::ios::binary);
  F.seekp(static_cast<std::streamoff>(Size / 2));
  std::uint32_t Seed = 12345;
  for (std::uintmax_t I = Size / 2; I < Size; ++I) {
    Seed = Seed * 1103515245u + 12345u;
    F.put(static_cast<char>(Seed >> 16));
  }
}

}  // namespace

TEST_F(ViewerBudgets, WhatAReportBuildsIsCountedAsItIsBuiltAndStopsAtItsAddresssShareWhileOthersKeepTheirs) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  constexpr long long Share = 12ll << 20;
  // A dense page as its prepared file: within the usual caps it opens and is saved.
  std::string Dense;
  {
    TViewerSession Maker;
    ASSERT_TRUE(Maker.Open(MemosTemplate(4000, 20, 4000)));
    Dense = Maker.V->SavedBytes(1);
  }
  TReportCaps Usual(1, 1, std::chrono::hours(1));  // the usual caps again at the end
  webapp::SetOpenViewerReportCaps({16 * Share, Share, std::chrono::hours(1)});
  // Another address reads its report meanwhile.
  TViewerSession Reader("10.0.0.2");
  ASSERT_TRUE(Reader.Open(MemosTemplate(120, 30)));
  const int ReaderPages = Reader.V->Preview().PageCount();
  ASSERT_GT(ReaderPages, 0);
  // What their texts say each weighs is a few MiB; what they build is far more.
  const struct {
    const char* What;
    std::string Bytes;
  } Cases[] = {
      {"a script keeping strings of a MiB",
       ScriptedTemplate("var L: TStringList; S: String; I: Integer;\nbegin\n  S := 'x';\n"
                        "  for I := 1 to 20 do S := S + S;\n  L := TStringList.Create;\n"
                        "  for I := 1 to 200 do L.Add(S + IntToStr(I));\nend.")},
      {"a script making memos",
       ScriptedTemplate("var I: Integer; M: TrepMemoView;\nbegin\n  for I := 1 to 20000 do begin\n"
                        "    M := TrepMemoView.Create(Title1);\n    M.Name := 'Made' + IntToStr(I);\n"
                        "    M.Text := 'memo ' + IntToStr(I);\n  end;\nend.")},
      {"a data band of many rows", ScriptedTemplate("begin\nend.", RowsBand(20000, 20))},
      {"a dense page of a prepared file", Dense},
  };
  for (const auto& C : Cases) {
    TViewerSession S("10.0.0.1");
    S.V->OpenFile("report.xml", C.Bytes);
    S.Settle();
    ASSERT_FALSE(S.Messages.empty()) << C.What;
    EXPECT_NE(S.Messages.back().find("MaxOpenViewerReportBytesPerClient"), std::string::npos)
        << C.What << ": " << S.Messages.back();
    EXPECT_NE(S.Messages.back().find("lighter report"), std::string::npos) << "it says what to do";
    // What it made is freed, and its place given back.
    EXPECT_EQ(S.V->Report(), nullptr) << C.What;
    EXPECT_EQ(webapp::OpenViewerReportBytes("10.0.0.1"), 0) << C.What;
    EXPECT_LT(S.V->MemoryAccount().Live(), rt::MemoryCountStep) << C.What;
    // The other address's report stays, its pages shown.
    ASSERT_NE(Reader.V->Report(), nullptr) << C.What;
    EXPECT_EQ(Reader.V->Preview().PageCount(), ReaderPages) << C.What;
  }
  Reader.V->Preview().SetPageNo(2);
  Reader.Settle();
  EXPECT_TRUE(Reader.Messages.empty());
  EXPECT_EQ(Reader.V->Preview().PageNo(), 2);
}

TEST_F(ViewerBudgets, WhatAReportHoldsIsWeighedAsMeasuredWhenThatIsMoreThanItsTextSaid) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // Strings a script keeps are held by the report: its place weighs them, not the few bytes of
  // the script's text.
  TViewerSession S("10.0.0.1");
  ASSERT_TRUE(S.Open(ScriptedTemplate("var L: TStringList; S: String; I: Integer;\nbegin\n  S := 'x';\n"
                                      "  for I := 1 to 20 do S := S + S;\n  L := TStringList.Create;\n"
                                      "  for I := 1 to 12 do L.Add(S + IntToStr(I));\nend.")));
  EXPECT_TRUE(S.Messages.empty()) << S.Messages.front();
  ASSERT_NE(S.V->Report(), nullptr);
  EXPECT_GE(S.V->MemoryAccount().Live(), 12ll << 20);
  EXPECT_GE(webapp::OpenViewerReportBytes("10.0.0.1"), 12ll << 20);
}

TEST_F(ViewerBudgets, APageItsFileNoLongerGivesIsAnErrorAndTheReportIsMadeAgainOrClosed) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // Two rows a page: 60 pages, the last ones in the second half of the file.
  const std::vector<TOpenKind> Kinds = OpenKinds(PageTemplate(210, 297, 120));
  // What the user does once the file was damaged: each reads the last page, which the file no
  // longer holds whole or as it was written; or the file is damaged while the report is aside,
  // and read back on its user's next request.
  enum class TAction { ShowLastPage, FindAll, ExportPdf, Save, ReadBackFromAside };
  struct Case {
    const char* What;
    std::size_t Kind;  // into Kinds: 0 a prepared file, 1 a template made again
    TDamage How;
    TAction Do;
  } const Cases[] = {
      {"a file cut to nothing, the last page shown", 0, TDamage::CutToNothing, TAction::ShowLastPage},
      {"a file cut to half, the last page shown", 0, TDamage::CutToHalf, TAction::ShowLastPage},
      {"a file overwritten, the last page shown", 0, TDamage::SecondHalfOverwritten, TAction::ShowLastPage},
      {"a file cut to half, searched", 0, TDamage::CutToHalf, TAction::FindAll},
      {"a file overwritten, exported", 0, TDamage::SecondHalfOverwritten, TAction::ExportPdf},
      {"a file cut to half, saved", 0, TDamage::CutToHalf, TAction::Save},
      {"a template cut to nothing, the last page shown", 1, TDamage::CutToNothing, TAction::ShowLastPage},
      {"a template overwritten, the last page shown", 1, TDamage::SecondHalfOverwritten, TAction::ShowLastPage},
      {"a template cut to half, searched", 1, TDamage::CutToHalf, TAction::FindAll},
      {"a file with one byte blanked, the last page shown", 0, TDamage::OneByteBlanked, TAction::ShowLastPage},
      {"a file with one byte blanked, saved", 0, TDamage::OneByteBlanked, TAction::Save},
      {"a file with one byte blanked, exported", 0, TDamage::OneByteBlanked, TAction::ExportPdf},
      {"a file's text replaced by text of its length, searched", 0, TDamage::SameLengthText, TAction::FindAll},
      {"a file's text replaced by text of its length, saved", 0, TDamage::SameLengthText, TAction::Save},
      {"a template with one byte blanked, the last page shown", 1, TDamage::OneByteBlanked, TAction::ShowLastPage},
      {"a file with one byte blanked while aside", 0, TDamage::OneByteBlanked, TAction::ReadBackFromAside},
      {"a file's text replaced by text of its length while aside", 0, TDamage::SameLengthText,
       TAction::ReadBackFromAside},
      {"a template with one byte blanked while aside", 1, TDamage::OneByteBlanked, TAction::ReadBackFromAside},
      {"a template's text replaced by text of its length while aside", 1, TDamage::SameLengthText,
       TAction::ReadBackFromAside},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    const TOpenKind& K = Kinds[C.Kind];
    TViewerSession A("10.0.0.1");
    std::vector<std::string> Log;
    A.App->SetLogSink([&Log](const std::string& Line) { Log.push_back(Line); });
    ASSERT_TRUE(OpenAs(A, K));
    const int Count = A.V->Preview().PageCount();
    ASSERT_GE(Count, 60);
    std::vector<std::string> Messages;
    if (C.Do == TAction::ReadBackFromAside) {
      Messages = PutAsideAndReadBack(A, [&C](const std::string& File) {
        ASSERT_FALSE(File.empty());
        Damage(File, C.How);
      });
    } else {
      PutAsideAndReadBack(A);
      ASSERT_FALSE(A.V->ReadBackFile().empty());
      Damage(A.V->ReadBackFile(), C.How);
    }
    switch (C.Do) {
      case TAction::ShowLastPage:
        A.V->Preview().SetPageNo(Count);
        A.V->UpdateView();
        break;
      case TAction::FindAll:
        A.V->edtFind->Text = "Row 120";
        A.V->chkFindAll->Checked = true;
        A.V->chkFindAll->OnChange(A.V->chkFindAll);
        A.V->FindTextClick();
        A.V->Worker().Wait();
        A.V->ProgressTimerTick();
        break;
      case TAction::ExportPdf:
        EXPECT_TRUE(A.ExportFromPanel().empty()) << "no PDF with a page missing";
        break;
      case TAction::Save:
        A.V->SaveOK();
        EXPECT_TRUE(A.App->TakeDownload().empty()) << "no copy with a page missing";
        break;
      case TAction::ReadBackFromAside:
        break;
    }
    if (C.Do != TAction::ReadBackFromAside) Messages = A.App->TakeMessages();
    ASSERT_EQ(Messages.size(), 1u) << (Messages.empty() ? std::string() : Messages.back());
    EXPECT_NE(Messages[0].find("could not be read back"), std::string::npos) << Messages[0];
    const std::string Named = std::string("report ") + (K.Prepared ? "report.fp3" : "report.xml") + " could";
    EXPECT_NE(Messages[0].find(Named), std::string::npos) << "named: " << Messages[0];
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_NE(Log[0].find("could not be read back"), std::string::npos) << Log[0];
    EXPECT_NE(Log[0].find(Named), std::string::npos) << Log[0];
    if (K.Prepared) {
      // Nothing to make it again from: closed, its user sent to the Open panel.
      EXPECT_NE(Messages[0].find("Open it again"), std::string::npos) << Messages[0];
      EXPECT_EQ(A.V->Report(), nullptr);
      EXPECT_EQ(A.V->Preview().PageCount(), 0);
      EXPECT_TRUE(A.V->PagesShown().empty());
      EXPECT_EQ(A.V->StatusBar->Caption, "") << "no page number of pages that are not there";
      EXPECT_TRUE(A.V->FindControl("OpenPanel")->Visible);
      EXPECT_NE(A.V->MessageBar->Caption.find("could not be read back"), std::string::npos);
      EXPECT_EQ(webapp::OpenViewerReportBytes("10.0.0.1"), 0);
    } else {
      // Made again from its template: whole, every page as it was.
      EXPECT_NE(Messages[0].find("made again"), std::string::npos) << Messages[0];
      A.Settle();
      EXPECT_TRUE(A.Messages.empty()) << A.Messages.front();
      ASSERT_NE(A.V->Report(), nullptr);
      EXPECT_EQ(A.V->Preview().PageCount(), Count);
      EXPECT_EQ(A.V->SavedBytes(0), Kinds[0].Xml) << "the same pages as before";
      A.V->Preview().SetPageNo(Count);
      A.V->UpdateView();
      EXPECT_TRUE(A.App->TakeMessages().empty());
      EXPECT_EQ(Log.size(), 1u);
    }
  }
  EXPECT_EQ(webapp::ParkedViewerReports(), 0);
  EXPECT_EQ(rt::TempDiskBudget().InUse("10.0.0.1"), 0) << "the damaged file went with its report";
}

TEST_F(ViewerBudgets, AReportMadeAgainAfterItsPagesWereLostComesBackWithItsSearchItsHitAndItsZoom) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // A template made again; "Row 1" is on the first page and on Row 10 to Row 19 and Row 100 to
  // Row 119, two rows a page.
  const TOpenKind K = OpenKinds(PageTemplate(210, 297, 120))[1];
  // Its pages are lost while shown (a save reads them all) or while it waits aside.
  for (const bool Aside : {false, true}) {
    SCOPED_TRACE(Aside ? "lost while aside" : "lost while shown");
    TViewerSession A("10.0.0.1");
    ASSERT_TRUE(OpenAs(A, K));
    A.V->ZoomE->Text = "130";
    A.V->ZoomEClick();
    A.V->FindB->OnClick(A.V->FindB);
    A.V->edtFind->Text = "Row 1";
    A.V->chkFindAll->Checked = true;
    A.V->chkFindAll->OnChange(A.V->chkFindAll);
    A.V->FindTextClick();
    A.Settle();
    const std::vector<TrepSearchHit> Hits = A.V->Preview().Search().Hits;
    ASSERT_GE(Hits.size(), 14u);
    TIWTreeView& List = *A.V->trvFind;
    std::vector<std::uint64_t> HitKeys;
    for (const auto& Page : List.Items())
      for (const auto& Hit : Page->Items()) HitKeys.push_back(Hit->Key());
    ASSERT_EQ(HitKeys.size(), Hits.size());
    TreeEvent(List, "node", HitKeys[12]);
    A.V->UpdateView();
    const int Page = A.V->Preview().PageNo();
    ASSERT_EQ(Page, Hits[12].Page + 1);
    ASSERT_DOUBLE_EQ(A.V->Preview().Zoom(), 1.3);
    const std::string ZoomShown = A.V->ZoomE->Text;
    std::vector<std::string> Messages;
    if (Aside) {
      Messages = PutAsideAndReadBack(A, [](const std::string& File) { Damage(File, TDamage::CutToHalf); });
    } else {
      PutAsideAndReadBack(A);
      Damage(A.V->ReadBackFile(), TDamage::CutToHalf);
      A.V->SaveOK();
      Messages = A.App->TakeMessages();
    }
    ASSERT_EQ(Messages.size(), 1u);
    ASSERT_NE(Messages[0].find("made again"), std::string::npos) << Messages[0];
    A.Settle();
    EXPECT_TRUE(A.Messages.empty()) << A.Messages.front();
    ASSERT_NE(A.V->Report(), nullptr);
    EXPECT_DOUBLE_EQ(A.V->Preview().Zoom(), 1.3);
    EXPECT_EQ(A.V->ZoomE->Text, ZoomShown);
    EXPECT_EQ(A.V->Preview().PageNo(), Page);
    EXPECT_EQ(A.V->edtFind->Text, "Row 1");
    EXPECT_TRUE(A.V->trvFind->Visible);
    EXPECT_EQ(A.V->Preview().Search().Hits.size(), Hits.size());
    EXPECT_EQ(A.V->Preview().Search().FoundRect, Hits[12].Bounds);
    EXPECT_TRUE(A.V->FoundMark->Visible) << "the chosen hit is marked on its page";
    ASSERT_NE(List.Selected(), nullptr);
    EXPECT_EQ(List.Selected()->Key(), HitKeys[12]);
    // The next hit chosen from the list is shown.
    TreeEvent(List, "node", HitKeys[13]);
    A.V->UpdateView();
    EXPECT_EQ(A.V->Preview().Search().FoundRect, Hits[13].Bounds);
    EXPECT_EQ(A.V->Preview().PageNo(), Hits[13].Page + 1);
  }
  EXPECT_EQ(webapp::ParkedViewerReports(), 0);
}

TEST_F(ViewerBudgets, AReportMadeAgainComesBackAtThePageItsUserAsksForWhateverTheTimingOfItsMaking) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // Nine pages of two rows: "Row 13" is on page 7.
  const TOpenKind K{"a template made again", false, PageTemplate(210, 297, 18)};
  static const std::string Small = [] {
    TViewerSession S;
    EXPECT_TRUE(S.Open(PageTemplate(210, 297, 1)));
    return S.V->SavedBytes(0);
  }();
  // The pool's one thread, held by another job while the report is made again: its making waits
  // for it, so the click is handled while it runs.
  struct TOneJobThread {
    TOneJobThread() { SetJobPoolLimits(1, 1, 0); }
    ~TOneJobThread() { SetJobPoolLimits(DefaultMaxJobThreads, DefaultMaxJobsPerClient, DefaultReservedJobThreads); }
  };
  const struct {
    const char* What;
    bool ClickWhileMade;
    std::string Typed;
    int Shown;  // the page it comes back at
  } Cases[] = {
      {"made before the click's handler runs", false, "3", 3},
      {"the click handled while it is made", true, "3", 3},
      {"a page it does not have asked while it is made", true, "12", 7},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TViewerSession A("10.0.0.1");
    std::vector<std::string> Log;
    A.App->SetLogSink([&Log](const std::string& Line) { Log.push_back(Line); });
    ASSERT_TRUE(OpenAs(A, K));
    ASSERT_EQ(A.V->Preview().PageCount(), 9);
    A.V->ZoomE->Text = "130";
    A.V->ZoomEClick();
    A.V->FindB->OnClick(A.V->FindB);
    A.V->edtFind->Text = "Row 13";
    A.V->FindTextClick();
    A.Settle();
    ASSERT_EQ(A.V->Preview().PageNo(), 7);
    // Put aside for another address's report, then its file cut to nothing, as a cleaner would.
    A.Scope.reset();
    const long long Weight = webapp::OpenViewerReportBytes();
    const webapp::TViewerReportCaps Before =
        webapp::SetOpenViewerReportCaps({Weight + webapp::MinViewerReportBytes - 1, Weight, std::chrono::hours(1)});
    std::vector<std::string> Told;
    {
      TViewerSession B("10.0.0.2");
      ASSERT_TRUE(B.V->OpenFile("small.rp3", Small));
      B.Settle();
      B.Scope.reset();
      ASSERT_EQ(webapp::ParkedViewerReports(), 1);
      Damage(A.V->AsideFile(), TDamage::CutToNothing);
      std::optional<TOneJobThread> OneThread;
      std::atomic<bool> Release{false};
      TIWWorker Other;
      if (C.ClickWhileMade) {
        OneThread.emplace();
        ASSERT_TRUE(Other.Start([&](TIWWorker&) {
          while (!Release) std::this_thread::sleep_for(1ms);
        }));
        while (Other.Queued()) std::this_thread::sleep_for(1ms);
      }
      {
        // Its user types a page into the box: the request reads the report back first, finds its
        // file cut and makes it again; then the page box's Enter is handled.
        TCurrentApplicationScope Current(A.App.get());
        TIWRequest R;
        R.RemoteAddr = "10.0.0.1";
        R.UserAction = true;
        A.App->BeginRequest(R, 1300);
        if (C.ClickWhileMade) EXPECT_TRUE(A.V->Preparing()) << "the making waits for the pool's thread";
        else {
          A.V->Worker().Wait();
          A.V->UpdateView();
        }
        A.V->PageE->Text = C.Typed;
        A.V->PageEClick();
        A.V->UpdateView();
        if (C.ClickWhileMade) {
          EXPECT_EQ(A.V->PageE->Text, C.Typed) << "the box says the page it comes back at";
        }
        Told = A.App->TakeMessages();
      }
      Release = true;
      Other.Wait();
      OneThread.reset();
      A.Scope = std::make_unique<TCurrentApplicationScope>(A.App.get());
      // The page's polls until its making has ended.
      A.Settle();
    }
    webapp::SetOpenViewerReportCaps(Before);
    for (const std::string& M : A.Messages) Told.push_back(M);
    ASSERT_GE(Told.size(), 1u);
    EXPECT_NE(Told[0].find("made again"), std::string::npos) << "its user is told: " << Told[0];
    const bool Bad = C.Shown != std::stoi(C.Typed);
    ASSERT_EQ(Told.size(), Bad ? 2u : 1u) << Told.back();
    if (Bad) {
      EXPECT_NE(Told[1].find("'12'"), std::string::npos) << Told[1];
    }
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_NE(Log[0].find("made again from its template"), std::string::npos) << Log[0];
    ASSERT_NE(A.V->Report(), nullptr);
    EXPECT_EQ(A.V->Preview().PageNo(), C.Shown);
    EXPECT_EQ(A.V->PageE->Text, std::to_string(C.Shown));
    EXPECT_EQ(A.V->StatusBar->Caption, "Page " + std::to_string(C.Shown) + " of 9");
    ASSERT_FALSE(A.V->PagesShown().empty());
    EXPECT_DOUBLE_EQ(A.V->Preview().Zoom(), 1.3) << "at the zoom its user had";
    EXPECT_EQ(A.V->Preview().Search().Text, u"Row 13") << "with its search";
  }
  EXPECT_EQ(webapp::ParkedViewerReports(), 0);
}

TEST_F(ViewerBudgets, APreparedFileOpensAfterACleanerRemovedTheServersTemporaryFolders) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // Compressed, so that its pages are unpacked into a temporary file as they are read.
  std::string Packed = PreparedRows(40);
  if (!Packed.empty() && Packed[0] == '<') {
    rt::TStringStream In(Packed), Out;
    CompressStream(In, Out);
    Packed = Out.DataString();
  }
  // The engine's folder (unpacked files, the pages' swap files) and the downloads' one.
  const auto RemoveFolders = [] {
    std::filesystem::remove_all(ProcessTempPath());
    std::filesystem::remove_all(std::filesystem::path(TIWAppCache::NewTempFileName()).parent_path());
  };
  const auto Open = [&Packed](std::vector<std::string>& Log) {
    auto S = std::make_unique<TViewerSession>("10.0.0.1");
    S->App->SetLogSink([&Log](const std::string& Line) { Log.push_back(Line); });
    S->V->OpenFile("report.fp3", Packed);
    S->Settle();
    return S;
  };
  {
    std::vector<std::string> Log;
    auto A = Open(Log);
    ASSERT_TRUE(A->Messages.empty()) << A->Messages.front();
    ASSERT_EQ(A->V->Preview().PageCount(), 20);
  }
  RemoveFolders();
  {
    std::vector<std::string> Log;
    auto A = Open(Log);
    EXPECT_TRUE(A->Messages.empty()) << A->Messages.front();
    EXPECT_EQ(A->V->Preview().PageCount(), 20) << "made again, the folders hold the file's pages";
    EXPECT_TRUE(Log.empty()) << Log.front();
    // A copy saved is written in the downloads' folder, made again too.
    A->V->SaveOK();
    EXPECT_FALSE(A->App->TakeDownload().empty());
  }
  // When no folder can be made (a temporary directory where nothing can be made, whoever runs the
  // test), the server says it cannot write its temporary files, in the box and the log: the file
  // is not blamed.
  const char* Was = std::getenv("TMPDIR");
  const std::string Before = Was != nullptr ? Was : "";
  RemoveFolders();
  ::setenv("TMPDIR", "/proc", 1);
  {
    std::vector<std::string> Log;
    auto A = Open(Log);
    ASSERT_EQ(A->Messages.size(), 1u);
    EXPECT_NE(A->Messages[0].find("cannot be opened: the server cannot write its temporary files"), std::string::npos)
        << A->Messages[0];
    EXPECT_EQ(A->Messages[0].find("no pages"), std::string::npos) << A->Messages[0];
    EXPECT_EQ(A->V->Report(), nullptr);
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_NE(Log[0].find("report.fp3"), std::string::npos) << Log[0];
    EXPECT_NE(Log[0].find("/proc/"), std::string::npos) << "the folder it tried: " << Log[0];
  }
  if (Was != nullptr) ::setenv("TMPDIR", Before.c_str(), 1);
  else ::unsetenv("TMPDIR");
  std::vector<std::string> Log;
  auto A = Open(Log);
  EXPECT_TRUE(A->Messages.empty()) << A->Messages.front();
  EXPECT_EQ(A->V->Preview().PageCount(), 20);
}

TEST_F(ViewerBudgets, AnAskerWithinItsShareWaitsOneWaitInAllAndIsServedByTheFirstFloodRequestsToEnd) {
  const std::string Saved = PreparedRows(200);
  ASSERT_FALSE(Saved.empty());
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  auto Shows = [](TViewerSession* S) { return S->V->Preview().PageCount() > 0; };
  // A flood's address past its fair share whose three viewers click back to back (a request of
  // each always running: the asker never finds one free), a reader within its share, and a
  // newcomer who needs two of the flood's reports to give way. The clock is the places' own: the
  // wait is 2 s of it, counted from when the newcomer began waiting at 20 s.
  struct Case {
    const char* What;
    std::vector<std::pair<long long, int>> Ends;  // at that second, that flood viewer's request ends
    long long Until;                              // the clock once those requests have ended
    bool Served;
  } const Cases[] = {
      {"no request ends within the wait", {}, 22, false},
      {"two requests end within the wait, the next ones begun at once", {{20, 0}, {21, 1}}, 21, true},
      {"one request ends within the wait: the wait goes on from where it was, not anew", {{21, 0}}, 22, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TTestClock Clock;
    TViewers Viewers;
    std::timed_mutex Locks[3];
    TViewerSession* F0 = Viewers.Open("10.0.0.1", Saved);
    const long long Weight = webapp::OpenViewerReportBytes();
    TReportCaps Caps(1, 1, 1h);  // the usual caps again at the end
    webapp::SetOpenViewerReportCaps({4 * Weight, 4 * Weight, 10s, 5s, 2s});
    std::vector<TViewerSession*> Flood;
    for (int K = 1; K <= 2; ++K) {
      TTestClock::Seconds = K;
      Flood.push_back(Viewers.Open("10.0.0.1", Saved));
    }
    TTestClock::Seconds = 3;
    TViewerSession* Reader = Viewers.Open("10.0.0.9", Saved);
    TTestClock::Seconds = 4;
    Flood.push_back(Viewers.Open("10.0.0.1", Saved));
    ASSERT_FALSE(Shows(F0));
    ASSERT_TRUE(Shows(Reader));
    // Room for three reports and not quite one more: one of the flood's giving way is not enough.
    webapp::SetOpenViewerReportCaps({3 * Weight + webapp::MinViewerReportBytes - 1, 4 * Weight, 10s, 5s, 2s});
    for (std::size_t K = 0; K < Flood.size(); ++K) {
      Flood[K]->App->SetSessionLock(&Locks[K]);
      Locks[K].lock();
    }
    TTestClock::Seconds = 20;
    TViewerSession& N = *Viewers.Sessions.emplace_back(std::make_unique<TViewerSession>("10.0.0.5"));
    N.Scope.reset();
    std::atomic<bool> Done{false};
    bool Served = false;
    std::vector<std::string> Messages;
    std::thread Asker([&] {
      TCurrentApplicationScope Scope(N.App.get());
      Served = N.V->OpenFile("report.fp3", Saved);
      Messages = N.App->TakeMessages();
      Done = true;
    });
    while (webapp::ViewerRoomAskers() == 0 && !Done) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(Done) << "it waits for the flood";
    for (const auto& [At, K] : C.Ends) {
      TTestClock::Seconds = At;
      // The end of its request, the next one of its user's clicks begun at once (its lock stays).
      TCurrentApplicationScope Scope(Flood[static_cast<std::size_t>(K)]->App.get());
      Flood[static_cast<std::size_t>(K)]->V->OnRender(Flood[static_cast<std::size_t>(K)]->V);
      EXPECT_FALSE(Shows(Flood[static_cast<std::size_t>(K)])) << "it gave way to the newcomer";
    }
    TTestClock::Seconds = C.Until;
    // The places' clock alone ends the wait; this only bounds a faulty one.
    for (int I = 0; I < 60000 && !Done; ++I) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(Done) << "the newcomer still waits at " << C.Until << " s";
    if (!Done) TTestClock::Seconds = 1000;
    Asker.join();
    EXPECT_EQ(Served, C.Served);
    if (!C.Served) {
      ASSERT_FALSE(Messages.empty());
      EXPECT_NE(Messages[0].find("MaxOpenViewerReportBytes"), std::string::npos) << Messages[0];
    }
    EXPECT_EQ(webapp::ViewerRoomAskers(), 0);
    EXPECT_TRUE(Shows(Reader)) << "the reader within its share kept its report";
    for (std::size_t K = 0; K < Flood.size(); ++K) {
      Locks[K].unlock();
      Flood[K]->App->SetSessionLock(nullptr);
    }
    Viewers.Sessions.clear();
  }
}

TEST_F(ViewerBudgets, AReportBeingPreparedPastItsAddresssFairShareIsStoppedForANewcomer) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // Two reports of one address whose scripts never end: being prepared, they cannot wait on disk.
  const std::string Endless = ScriptedTemplate("var I: Integer;\nbegin\n  while True do I := I + 1;\nend.");
  const long long Weight = webapp::ViewerTemplateBytes(repCountTemplateText(Endless)) + static_cast<long long>(Endless.size());
  const std::string Small = PreparedRows(1);
  TReportCaps Usual(1, 1, std::chrono::hours(1));  // the usual caps again at the end
  webapp::SetOpenViewerReportCaps(
      {2 * Weight + webapp::MinViewerReportBytes / 2, 2 * Weight + webapp::MinViewerReportBytes / 2,
       std::chrono::hours(1), webapp::ViewerReportReadingTime, 30s});
  std::vector<std::unique_ptr<TViewerSession>> Flood;
  for (int I = 0; I < 2; ++I) {
    Flood.push_back(std::make_unique<TViewerSession>("10.0.0.1"));
    ASSERT_TRUE(Flood.back()->V->OpenFile("endless.xml", Endless));
    ASSERT_TRUE(Flood.back()->V->Preparing());
    Flood.back()->Scope.reset();
  }
  // A newcomer within its share opens a report: the one of the address past its fair share that
  // it needs is stopped and closed, and the newcomer is served.
  TViewerSession Newcomer("10.0.0.2");
  ASSERT_TRUE(Newcomer.V->OpenFile("small.rp3", Small));
  Newcomer.Settle();
  EXPECT_TRUE(Newcomer.Messages.empty()) << Newcomer.Messages.front();
  EXPECT_GT(Newcomer.V->Preview().PageCount(), 0);
  int Closed = 0;
  for (auto& S : Flood) {
    TCurrentApplicationScope Scope(S->App.get());
    if (S->V->Report() != nullptr) continue;
    ++Closed;
    // Its user's next view says why.
    S->Request();
    S->V->UpdateView();
    const std::vector<std::string> Messages = S->App->TakeMessages();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find("to make room for other users' reports"), std::string::npos) << Messages[0];
    EXPECT_NE(Messages[0].find("MaxOpenViewerReportBytes"), std::string::npos) << Messages[0];
  }
  EXPECT_EQ(Closed, 1) << "one gave way, the other still runs";
  for (auto& S : Flood) {
    TCurrentApplicationScope Scope(S->App.get());
    S->V->CancelBClick();
    S->Settle();
  }
}

TEST_F(ViewerBudgets, ALongSessionsCountStaysWhatItsReportHolds) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TViewerSession A("10.0.0.1");
  ASSERT_TRUE(A.Open(PageTemplate(210, 297, 120)));
  ASSERT_GT(A.V->Preview().PageCount(), 1);
  // The first of each kind of work warms what it keeps (fonts, the exporter's tables).
  ASSERT_FALSE(A.ExportFromPanel().empty());
  const std::int64_t Held = A.Account().Live();
  // A PDF is made by a job and sent by a request: every byte of it comes off the count.
  for (int I = 0; I < 25; ++I) {
    ASSERT_FALSE(A.ExportFromPanel().empty()) << I;
    A.V->Preview().SetPageNo(1 + I % A.V->Preview().PageCount());
    A.V->UpdateView();
  }
  EXPECT_LT(A.Account().Live(), Held + (4 << 20)) << "was " << Held;
  EXPECT_TRUE(A.App->TakeMessages().empty());
  ASSERT_NE(A.V->Report(), nullptr);
}

TEST_F(ViewerBudgets, AnExportRefusedForMemoryEndsAloneAndTheReportStaysWhereItWas) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TViewerSession A("10.0.0.1");
  ASSERT_TRUE(A.Open(PageTemplate(210, 297, 120)));
  const int Pages = A.V->Preview().PageCount();
  ASSERT_GT(Pages, 2);
  A.V->Preview().SetPageNo(3);
  A.V->UpdateView();
  // The export's job is refused half-way through its pages.
  bool Refused = false;
  const std::string Url =
      A.ExportFromPanel([&] { A.RefuseAtCharge(200, "The report was stopped: it needed more memory than TestLimit allows."); },
                        [&] {
                          A.RefuseAtCharge(0);
                          Refused = A.Account().Refused();
                        });
  ASSERT_TRUE(Refused);
  EXPECT_TRUE(Url.empty());
  const std::vector<std::string> Messages = A.App->TakeMessages();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].find("The PDF could not be made: it needed more memory than TestLimit"), 0u) << Messages[0];
  // The report stays open at its page, and the next export is made.
  ASSERT_NE(A.V->Report(), nullptr);
  EXPECT_EQ(A.V->Preview().PageCount(), Pages);
  EXPECT_EQ(A.V->Preview().PageNo(), 3);
  EXPECT_FALSE(A.Account().Refused());
  EXPECT_FALSE(A.ExportFromPanel().empty());
}

TEST_F(ViewerBudgets, AnAddresssOwnReportsGoAsideBeforeItsGrowingReportIsStopped) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // Templates whose text says far less than their pages hold: each grows past its place while it
  // is prepared.
  const std::string Template = ScriptedTemplate("begin\nend.", RowsBand(1500, 6));
  std::int64_t Measured = 0;
  {
    TViewerSession One("10.0.0.9");
    ASSERT_TRUE(One.Open(Template));
    Measured = webapp::OpenViewerReportBytes("10.0.0.9");
  }
  ASSERT_GT(Measured, webapp::ViewerTemplateBytes(repCountTemplateText(Template)) + (1 << 20))
      << "grows past its estimate";
  // One address's share holds three of them; it opens eight, one tab after another.
  TReportCaps Usual(1, 1, std::chrono::hours(1));
  webapp::SetOpenViewerReportCaps({64 * Measured, 3 * Measured + Measured / 2, std::chrono::hours(1)});
  std::vector<std::unique_ptr<TViewerSession>> Tabs;
  for (int I = 0; I < 8; ++I) {
    Tabs.push_back(std::make_unique<TViewerSession>("10.0.0.1"));
    TViewerSession& S = *Tabs.back();
    EXPECT_TRUE(S.Open(Template)) << I;
    EXPECT_TRUE(S.Messages.empty()) << I << ": " << S.Messages.front();
    EXPECT_GT(S.V->Preview().PageCount(), 0) << I;
    S.Scope.reset();
  }
  // Room was made from the tabs before: they wait aside, and the address holds its share.
  EXPECT_GE(webapp::ParkedViewerReports(), 4);
  EXPECT_LE(webapp::OpenViewerReportBytes("10.0.0.1"), 3 * Measured + Measured / 2 + webapp::MinViewerReportBytes);
  // Each comes back on its user's next look.
  TViewerSession& First = *Tabs.front();
  EXPECT_TRUE(First.Request().empty());
  TCurrentApplicationScope Scope(First.App.get());
  First.V->UpdateView();
  EXPECT_GT(First.V->Preview().PageCount(), 0);
}

TEST_F(ViewerBudgets, AReportPastAShareByItselfSaysSoAndAFileRefusedForItsWeightLeavesTheReportShown) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TReportCaps Usual(1, 1, std::chrono::hours(1));
  webapp::SetOpenViewerReportCaps({256ll << 20, 12ll << 20, std::chrono::hours(1)});
  TViewerSession S("10.0.0.1");
  ASSERT_TRUE(S.Open(PageTemplate(210, 297, 40)));
  const int Pages = S.V->Preview().PageCount();
  // A template whose script alone keeps more than the share: the words say what would help.
  S.V->OpenFile("strings.xml",
                ScriptedTemplate("var L: TStringList; S: String; I: Integer;\nbegin\n  S := 'x';\n"
                                 "  for I := 1 to 20 do S := S + S;\n  L := TStringList.Create;\n"
                                 "  for I := 1 to 40 do L.Add(S + IntToStr(I));\nend."));
  S.Settle();
  ASSERT_EQ(S.Messages.size(), 1u);
  const std::string& Said = S.Messages[0];
  EXPECT_NE(Said.find("by itself"), std::string::npos) << Said;
  EXPECT_NE(Said.find("MaxOpenViewerReportBytesPerClient"), std::string::npos) << Said;
  EXPECT_EQ(Said.find("Close a report viewer"), std::string::npos) << Said;
  EXPECT_EQ(Said.find("closed: The report was stopped"), std::string::npos) << "said once: " << Said;
  EXPECT_TRUE(S.V->OpenPanel->Visible) << "the empty viewer offers another report at once";
  // A prepared file too heavy for the share is refused, and the report shown before stays.
  std::string Dense;
  {
    TViewerSession Maker;
    ASSERT_TRUE(Maker.Open(MemosTemplate(4000, 20, 4000)));
    Dense = Maker.V->SavedBytes(1);
  }
  ASSERT_TRUE(S.Open(PageTemplate(210, 297, 40)));
  ASSERT_EQ(S.V->Preview().PageCount(), Pages);
  EXPECT_FALSE(S.V->OpenFile("dense.fp3", Dense));
  S.Settle();
  ASSERT_EQ(S.Messages.size(), 1u);
  EXPECT_NE(S.Messages[0].find("MaxOpenViewerReportBytesPerClient"), std::string::npos) << S.Messages[0];
  ASSERT_NE(S.V->Report(), nullptr);
  EXPECT_EQ(S.V->Preview().PageCount(), Pages);
  EXPECT_GT(webapp::OpenViewerReportBytes("10.0.0.1"), 0);
}
