// The transport's budgets shared among client addresses: bytes in memory counted as they arrive, a
// full budget taken from the address holding the most, a body's rate judged over its recent
// window, and the client a trusted proxy names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/Budget.h"
#include "platform/web/HttpServer.h"
#include "RawConn.h"

using namespace web;
using namespace webtest;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Waits for a condition the server reaches by itself (bytes read, a connection cut).
template <class F>
bool WaitFor(F done) {
  // Polls every 5 ms for at most 2000 rounds, about 10 s, then asks once more so a condition
  // reached during the last sleep still counts as reached.
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

// Builds only the head, so callers decide how much of the announced body they really send;
// `Connection: close` asks the server to end the connection after its answer.
std::string Post(const std::string& path, std::size_t announced) {
  return "POST " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n";
}

class Transport : public ::testing::Test {
protected:
  // Overrides Host, Threads, BodyLimit and Handler whatever the test set, so tests only choose
  // budgets. The 4 MiB body limit is above every body sent here, and the handler echoes the
  // address the server counted plus the bytes received, from the spooled file or the in-memory
  // body. Bind must precede Start because connections need Port.
  void Start(THttpServerOptions o) {
    o.Host = "127.0.0.1";
    o.Threads = 8;
    o.BodyLimit = [](const http::TRequestHead&) -> std::size_t { return 4 << 20; };
    o.Handler = [](const THttpRequest& req, THttpResponse& res) {
      res.Body = req.RemoteAddr + " " + std::to_string(req.BodyFile ? req.BodyFile->Size : req.Body.size());
    };
    Server = std::make_unique<THttpServer>(std::move(o));
    Port = Server->Bind();
    Server->Start();
  }
  // Stop only runs if Start created a server; some tests also call Stop themselves before this.
  void TearDown() override {
    if (Server) Server->Stop();
  }
  // A connection that sends a head and `sent` bytes of its body, then stays silent.
  TRawConn& Stall(const char* from, const std::string& path, std::size_t announced, std::size_t sent) {
    // Held owns each connection through a unique_ptr, so the reference returned stays valid when
    // the vector grows, and clearing Held closes them all.
    Held.push_back(std::make_unique<TRawConn>(Port, from));
    Held.back()->Send(Post(path, announced) + std::string(sent, 'x'));
    return *Held.back();
  }
  std::unique_ptr<THttpServer> Server;
  int Port = 0;
  std::vector<std::unique_ptr<TRawConn>> Held;
};

TEST_F(Transport, BodiesCountTheBytesThatCameAndTheAddressHoldingMostGivesWayToANewcomer) {
  THttpServerOptions o;
  o.MaxBytesInFlight = 300 * 1024;
  o.MaxBytesInFlightPerClient = 200 * 1024;
  Start(o);
  // Heads that announce large bodies and send none hold only themselves.
  for (int i = 0; i < 40; ++i) Stall("127.0.0.2", "/event", 1 << 20, 0);
  // At least 60 bytes per head shows all 40 heads were counted; under 40 KiB shows the 40 MiB they
  // announced was not.
  ASSERT_TRUE(WaitFor([&] { return Server->BytesInFlight() >= 40 * 60; }));
  EXPECT_LT(Server->BytesInFlight(), 40u * 1024) << "announced bytes are not held";
  // Another address still gets a small body through, so the announcements did not fill the 300 KiB
  // budget.
  EXPECT_EQ(RawExchange(Port, "127.0.0.3", Post("/event", 10) + std::string(10, 'e')).Status, 200);
  Held.clear();
  // Waiting for zero makes the next phase start from an empty budget, not from heads still being
  // released.
  ASSERT_TRUE(WaitFor([&] { return Server->BytesInFlight() == 0; }));

  // .2 holds two half-sent bodies, .3 one: 270 KiB of 300.
  const std::size_t part = 90 * 1024;
  // Each wait before the next Stall fixes the order of arrival, so `oldest` is the connection
  // silent longest.
  TRawConn& oldest = Stall("127.0.0.2", "/event", 150 * 1024, part);
  ASSERT_TRUE(WaitFor([&] { return Server->BytesInFlight() >= part; }));
  TRawConn& newer = Stall("127.0.0.2", "/event", 150 * 1024, part);
  ASSERT_TRUE(WaitFor([&] { return Server->BytesInFlight() >= 2 * part; }));
  // Now .2 holds 180 KiB and .3 holds 90 KiB, 270 KiB of 300.
  TRawConn& third = Stall("127.0.0.3", "/event", 150 * 1024, part);
  ASSERT_TRUE(WaitFor([&] { return Server->BytesInFlight() >= 3 * part; }));

  // A newcomer's request fits once .2, past its fair share (300 / 2 holders), is brought down to
  // 300 / 3: its longest-silent connection is cut with an answer.
  const TRawReply newcomer = RawExchange(Port, "127.0.0.4", Post("/event", 60 * 1024) + std::string(60 * 1024, 'n'));
  // Traced: 270 + 60 > 300; with two holders .2's 180 exceeds 150, and cutting one 90 KiB part
  // leaves 90 ≤ 100 (300 / 3), so 180 + 60 = 240 fits. 61440 is 60 × 1024.
  EXPECT_EQ(newcomer.Status, 200);
  EXPECT_EQ(newcomer.Body, "127.0.0.4 61440");
  // rfind at position 0 tests that the reply starts with a 503 status line.
  const std::string cut = oldest.Read(10s);
  EXPECT_EQ(cut.rfind("HTTP/1.1 503 ", 0), 0u) << cut;
  EXPECT_NE(cut.find("gave way to others"), std::string::npos) << cut;
  // A 50 ms read with nothing back and no close means the server left this connection alone.
  EXPECT_TRUE(newer.Read(50ms).empty() && !newer.Closed) << "brought to its fair share, no further";
  EXPECT_TRUE(third.Read(50ms).empty() && !third.Closed) << "within its fair share";

  // Every other holder within the fair share (300 / 3): an address that holds its own is refused,
  // and nobody is cut.
  TRawConn& fourth = Stall("127.0.0.4", "/event", 150 * 1024, part);
  // Held are newer (.2), third (.3) and fourth (.4), 90 KiB each, 270 KiB in all.
  ASSERT_TRUE(WaitFor([&] { return Server->BytesInFlight() >= 3 * part; }));
  // 270 + 60 > 300, but each holder is at 90 KiB, within 100, so nothing can be taken and .4 is
  // refused.
  const TRawReply refused = RawExchange(Port, "127.0.0.4", Post("/event", 60 * 1024) + std::string(60 * 1024, 'n'));
  EXPECT_EQ(refused.Status, 503);
  EXPECT_NE(refused.Body.find("receiving too much at once"), std::string::npos) << refused.Body;
  for (TRawConn* c : {&newer, &third, &fourth}) EXPECT_FALSE(c->ServerClosed());

  // Past its own cap an address's own longest-silent connection gives way to its newest request.
  Held.clear();
  // .3 then holds 180 KiB: under the 300 total, but its 60 KiB request would reach 240, past the
  // 200 KiB per-client cap.
  ASSERT_TRUE(WaitFor([&] { return Server->BytesInFlight() == 0; }));
  TRawConn& ownOldest = Stall("127.0.0.3", "/event", 150 * 1024, part);
  ASSERT_TRUE(WaitFor([&] { return Server->BytesInFlight() >= part; }));
  TRawConn& ownNewer = Stall("127.0.0.3", "/event", 150 * 1024, part);
  ASSERT_TRUE(WaitFor([&] { return Server->BytesInFlight() >= 2 * part; }));
  const TRawReply own = RawExchange(Port, "127.0.0.3", Post("/event", 60 * 1024) + std::string(60 * 1024, 'o'));
  // Cutting .3's oldest part leaves 90 + 60 = 150, within its cap.
  EXPECT_EQ(own.Status, 200) << own.Body;
  EXPECT_NE(ownOldest.Read(10s).find("gave way to others"), std::string::npos);
  EXPECT_FALSE(ownNewer.ServerClosed());
}

TEST_F(Transport, AFullDiskCutsTheSilentUploadsOfTheAddressHoldingMostForANewcomersUpload) {
  // The disk budget is reached through a shared reference, so limits are set relative to what is
  // already in use and restored at the end.
  rt::TSharedBudget& disk = rt::TempDiskBudget();
  const std::int64_t base = disk.InUse();
  // SetLimits returns the previous limits; the total counts only 300 KiB above the starting use,
  // with 200 KiB per client.
  const auto saved = disk.SetLimits({base + 300 * 1024, 200 * 1024});
  THttpServerOptions o;
  o.SpoolBody = [](const http::TRequestHead& h) { return h.Path == "/upload"; };
  o.SilentUploadAfter = 0ms;  // every upload between two pieces counts as silent
  Start(o);
  const std::size_t part = 90 * 1024;
  TRawConn& oldest = Stall("127.0.0.2", "/upload", 150 * 1024, part);
  // Waiting for .2's first upload to be counted makes it the oldest of .2's two uploads.
  ASSERT_TRUE(WaitFor([&] { return disk.InUse("127.0.0.2") == static_cast<std::int64_t>(part); }));
  TRawConn& newer = Stall("127.0.0.2", "/upload", 150 * 1024, part);
  TRawConn& other = Stall("127.0.0.3", "/upload", 150 * 1024, part);
  // 270 KiB spooled above base; the newcomer's 60 KiB would pass 300.
  ASSERT_TRUE(WaitFor([&] { return disk.InUse() == base + 3 * static_cast<std::int64_t>(part); }));

  const TRawReply newcomer = RawExchange(Port, "127.0.0.4", Post("/upload", 60 * 1024) + std::string(60 * 1024, 'n'));
  EXPECT_EQ(newcomer.Status, 200) << newcomer.Body;
  EXPECT_EQ(newcomer.Body, "127.0.0.4 61440");
  const std::string cut = oldest.Read(10s);
  EXPECT_EQ(cut.rfind("HTTP/1.1 503 ", 0), 0u) << cut;
  EXPECT_NE(cut.find("to make room for other users' uploads"), std::string::npos) << cut;
  EXPECT_TRUE(newer.Read(50ms).empty() && !newer.Closed);
  EXPECT_TRUE(other.Read(50ms).empty() && !other.Closed);
  // After the cut .2 holds at most one 90 KiB part.
  EXPECT_LE(disk.InUse("127.0.0.2"), static_cast<std::int64_t>(part));

  // Within every share, an upload past the whole is refused naming the limit.
  const TRawReply refused = RawExchange(Port, "127.0.0.5", Post("/upload", 150 * 1024) + std::string(150 * 1024, 'r'));
  // The two remaining holders each hold 90 KiB, within their fair share, so there is nothing to
  // take for a 150 KiB upload that would pass the total.
  EXPECT_EQ(refused.Status, 503);
  EXPECT_NE(refused.Body.find("the temporary files of the server take all the disk"), std::string::npos) << refused.Body;
  Held.clear();
  // Stopping before the check lets the server give back the disk of uploads still open.
  Server->Stop();
  EXPECT_EQ(disk.InUse(), base);
  disk.SetLimits(saved);
}

TEST_F(Transport, StoppingClosesTheFilesOfUploadsBeingReceivedAndGivesTheirDiskBack) {
  rt::TSharedBudget& disk = rt::TempDiskBudget();
  const std::int64_t base = disk.InUse();
  // The pid keeps the folder apart from other processes running the same test.
  const std::string dir = ::testing::TempDir() + "stop-spools-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  // The process's descriptors open on a file of the folder (the uploads have no name there).
  auto openFiles = [&] {
    int n = 0;
    // Counts descriptors whose link points under the folder; a descriptor whose link cannot be
    // read is skipped through the error code.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const auto target = std::filesystem::read_symlink(e.path(), ec).string();
      n += !ec && target.rfind(dir + "/", 0) == 0;
    }
    return n;
  };
  THttpServerOptions o;
  o.SpoolBody = [](const http::TRequestHead& h) { return h.Path == "/upload"; };
  o.SpoolDir = dir;
  Start(o);
  // Uploads of several addresses, each part-way through its body when the server stops.
  const char* From[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
  // Each address sends 100 KiB of a 3 MiB body, so all five stay mid-upload.
  for (const char* f : From) Stall(f, "/upload", 3 << 20, 100 * 1024);
  // Five parts of 100 KiB each, 500 KiB above base.
  ASSERT_TRUE(WaitFor([&] { return disk.InUse() == base + 5 * 100 * 1024; }));
  EXPECT_EQ(openFiles(), 5);
  Server->Stop();
  // Stop must close all five spool files and release their 500 KiB.
  EXPECT_EQ(openFiles(), 0);
  EXPECT_EQ(disk.InUse(), base);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  // A 200 would mean a partial upload reached the handler as if complete.
  for (auto& c : Held) EXPECT_FALSE(c->Read(5s).rfind("HTTP/1.1 200", 0) == 0) << "no upload was taken as complete";
  std::filesystem::remove_all(dir);
}

TEST(BodyRate, ABodyIsKeptWhileTheLastWindowHoldsTheRateWhateverCameBefore) {
  // Times are offsets from t0; base, 30 s after it, is the request deadline the rate rule never
  // goes below.
  const auto t0 = Clock::time_point{} + 1h;
  constexpr std::size_t Rate = 32 * 1024;
  const auto window = std::chrono::milliseconds(DefaultBodyRateWindow);
  const auto silence = std::chrono::milliseconds(DefaultBodySilence);
  const auto base = t0 + 30s;
  struct Piece {
    std::chrono::milliseconds At;
    std::size_t Bytes;
  };
  struct Case {
    const char* What;
    std::vector<Piece> Pieces;
    std::chrono::milliseconds Now;
    // The deadline from t0; nullopt: later than Now (each arrival puts it off).
    std::optional<std::chrono::milliseconds> Cut;
  };
  std::vector<Piece> steady, fastThenTrickle;
  // 33 KiB every second, just above the 32 KiB/s rate, for 120 s.
  for (int s = 0; s < 120; ++s) steady.push_back({std::chrono::seconds(s), Rate + 1024});
  fastThenTrickle.push_back({1s, std::size_t{1} << 30});
  // After 1 GiB at 1 s, one byte every 14 s: under the rate once the fast second leaves the
  // window.
  for (int s = 14; s < 120; s += 14) fastThenTrickle.push_back({std::chrono::seconds(s), 1});
  // Cases whose expected cut falls before 30 s are compared against 30 s, matching the max on the
  // expected side.
  const Case cases[] = {
      {"a slow line at the rate", steady, 119s, std::nullopt},
      {"1 GiB fast, then a byte every 14 s: cut a window after the fast part", fastThenTrickle, 112s,
       std::chrono::milliseconds(1s + window)},
      {"silent past the silence", {{20s, 4 << 20}, {40s, 4 << 20}}, 40s, std::chrono::milliseconds(40s + silence)},
      {"never up to the rate: the request deadline", {{0s, 1000}, {5s, 1000}}, 5s, 30000ms},
  };
  for (const Case& c : cases) {
    TArrivals a;
    // Only pieces at or before Now arrive, so a case sees the line as it stood at that moment.
    for (const Piece& p : c.Pieces)
      if (p.At <= c.Now) a.Arrived(t0 + p.At, p.Bytes, window);
    const auto got = a.Deadline(base, Rate, silence, window);
    if (!c.Cut) {
      EXPECT_GT(got, t0 + c.Now) << c.What;
    } else {
      // The expected deadline is the case's cut or base, whichever is later.
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(got - t0).count(),
                std::max(*c.Cut, std::chrono::milliseconds(30s)).count())
          << c.What;
    }
  }
  TArrivals none;
  // With no arrivals the deadline is the request deadline.
  EXPECT_EQ(none.Deadline(base, Rate, silence, window), base);
  TArrivals any;
  any.Arrived(t0, 1 << 30, window);
  EXPECT_EQ(any.Deadline(base, 0, silence, window), base) << "no least rate: the request deadline";
}

TEST(ForwardedClient, OnlyATrustedProxysHeaderNamesTheClient) {
  // Three proxies, one of them IPv6, so both families are matched.
  const std::vector<std::string> trusted = {"10.0.0.1", "10.0.0.2", "2001:db8::1"};
  struct Case {
    const char* What;
    const char* Peer;
    std::vector<std::string_view> Header;
    const char* Client;
  } cases[] = {
      {"no proxy: the header is ignored", "198.51.100.9", {"203.0.113.5"}, "198.51.100.9"},
      {"a trusted proxy names its client", "10.0.0.1", {"203.0.113.5"}, "203.0.113.5"},
      {"the client's own entries before it are not believed", "10.0.0.1", {"1.2.3.4, 203.0.113.5"}, "203.0.113.5"},
      {"a chain of trusted proxies", "10.0.0.1", {"203.0.113.5, 10.0.0.2"}, "203.0.113.5"},
      {"several headers, in order", "10.0.0.1", {"1.1.1.1, 203.0.113.5", "10.0.0.2"}, "203.0.113.5"},
      {"a malformed entry: the proxy that wrote it", "10.0.0.1", {"203.0.113.5, junk, 10.0.0.2"}, "10.0.0.2"},
      {"an empty entry", "10.0.0.1", {"203.0.113.5,"}, "10.0.0.1"},
      {"no header from a proxy: the proxy", "10.0.0.1", {}, "10.0.0.1"},
      {"all trusted: the first", "10.0.0.1", {"10.0.0.2"}, "10.0.0.2"},
      {"ports and spaces", "10.0.0.1", {" 203.0.113.5:4711 "}, "203.0.113.5"},
      {"IPv6 in brackets with a port", "2001:db8::1", {"[2001:DB8:0:0:1::7]:443"}, "2001:db8::1:0:0:7"},
      {"IPv6 plain", "10.0.0.1", {"2001:db8:abcd::5"}, "2001:db8:abcd::5"},
      {"an IPv4-mapped proxy", "::ffff:10.0.0.1", {"203.0.113.5"}, "203.0.113.5"},
      {"a spoofed header from an untrusted IPv6 peer", "2001:db8::2", {"203.0.113.5"}, "2001:db8::2"},
      {"an address with junk after it", "10.0.0.1", {"203.0.113.5x"}, "10.0.0.1"},
  };
  // As the cases show, entries are read from the right, past trusted proxies, to the first
  // untrusted one; a malformed or empty entry gives the last address that was trusted or the peer,
  // and addresses come back in canonical form.
  for (const Case& c : cases) EXPECT_EQ(ForwardedClient(c.Peer, c.Header, trusted), c.Client) << c.What;
}

TEST_F(Transport, ARequestThroughATrustedProxyCountsForTheClientItNames) {
  THttpServerOptions o;
  o.TrustedProxies = {"127.0.0.2"};
  o.MaxConnectionsPerClient = 2;
  Start(o);
  const std::string get = "GET / HTTP/1.1\r\nHost: t\r\nX-Forwarded-For: 203.0.113.5\r\nConnection: close\r\n\r\n";
  // The handler echoes the client the server counted, so the body shows the header was used.
  EXPECT_EQ(RawExchange(Port, "127.0.0.2", get).Body, "203.0.113.5 0");
  EXPECT_EQ(RawExchange(Port, "127.0.0.3", get).Body, "127.0.0.3 0") << "a header from another address is ignored";
  // The proxy carries many clients' connections: the cap of one address is not its.
  std::vector<std::unique_ptr<TRawConn>> open;
  // Four open connections from the proxy, twice the per-client cap of 2.
  for (int i = 0; i < 4; ++i) open.push_back(std::make_unique<TRawConn>(Port, "127.0.0.2"));
  // The proxy still gets an answer, so its connections are not capped as one client's.
  EXPECT_EQ(RawExchange(Port, "127.0.0.2", get).Status, 200);
}

}  // namespace
