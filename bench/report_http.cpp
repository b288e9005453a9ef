// The Report click over HTTP, as the browser sees it: our own client against the real server on
// loopback presses the printer image of a calculated sizing form and fetches the PDF the reply's
// report window names. One session at a time, so that the figures are the latency of one click
// (the event, the fill, preparation and export, the reply, and the PDF's bytes), not of a queue.
// Reports the median of each session's first click and of the later ones. Target: both under
// 20 ms. BM_ReportClientsAtOnce has 1 to 8 clients click at once, each its own session and
// address: how reports scale with the cores. ZENTOR_BENCH_SERVER_CPUS and ZENTOR_BENCH_CLIENT_CPUS
// pin the server and the clients apart.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/RawClient.h"
#include "bench/SizingServer.h"
#include "platform/web/Html.h"
#include "platform/web/Server.h"
#include "report/engine/repClass.h"
#include "tests/report/EngineSetup.h"
#include "webapp/Globeunit.h"
#include "webapp/ServerController.h"

namespace {

using bench::TRawClient;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One browser session on the sizing form, calculated and ready to press Report.
class TReportingSession {
public:
  // `from`: the loopback address the session's browser comes from (127.0.0.1 when empty).
  explicit TReportingSession(int port, std::string from = {}) : FRaw(port, std::move(from)) {}

  bool Open() {
    if (!FRaw.Exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "data-k=")) return false;
    const std::string page(FRaw.Body());
    std::smatch m;
    if (!std::regex_search(page, m, std::regex(R"re("s":"([0-9a-f]{64})","fk":"(\d+)")re"))) return false;
    FBody = "s=" + m[1].str() + "&fk=" + m[2].str() + "&w=1280";
    const std::regex control(R"re(id="(\w+)" data-k="(\d+)")re");
    for (std::sregex_iterator it(page.begin(), page.end(), control), end; it != end; ++it)
      FKeys[(*it)[1]] = (*it)[2];
    if (Key("CalcButton").empty() || Key("PrintIcon").empty()) return false;
    auto select = [&](const char* name, const char* item) {
      return FRaw.Exchange(bench::PostEvent(FBody + "&e=change&c=" + Key(name) + "&v" + Key(name) + "=" + item),
                           "Globemain");
    };
    if (!select("SizeCombo", "5") || !select("CvCombo", "19")) return false;
    for (const auto& [name, value] : bench::SizingInputs()) FBody += "&v" + Key(name) + "=" + web::UrlEncode(value);
    // A customer and a tag for the report's heading.
    FBody += "&v" + Key("CustEditBox") + "=Acme&v" + Key("TagEdit") + "=FV-101";
    if (!Event("click", "CalcButton", "{")) return false;
    const std::size_t grid = FPage.Html().find("ResultsGrid");
    return grid != std::string::npos && FPage.Html().find(bench::SizingAnswer, grid) != std::string::npos;
  }

  // Presses Report and fetches the PDF; its size, or 0 when no PDF came.
  std::size_t Report() {
    if (!Event("click", "PrintIcon", "/cache/")) return 0;
    const std::string address(FRaw.Body().substr(FRaw.Body().find("/cache/"), 7 + 64));
    if (!FRaw.Exchange("GET " + address + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "%%EOF")) return 0;
    const std::string_view pdf = FRaw.Body();
    return pdf.substr(0, 5) == "%PDF-" ? pdf.size() : 0;
  }

private:
  std::string Key(const std::string& name) { return FKeys.count(name) ? FKeys[name] : std::string(); }
  // An event of the control, sent as the page's script sends it (with the number of the last
  // reply the page took); the page takes the reply's parts.
  bool Event(const char* event, const char* control, const char* expect) {
    const std::string body = FBody + "&pv=" + FPage.Version() + "&e=" + event + "&c=" + Key(control);
    return FRaw.Exchange(bench::PostEvent(body), expect) && FPage.Take(FRaw.Body());
  }
  bench::TPartsPage FPage;
  TRawClient FRaw;
  std::string FBody;
  std::map<std::string, std::string> FKeys;
};

// What the program's start registers, once.
bool StartOnce() {
  static const bool Started = [] {
    ServerControllerInitialization();
    GlobeunitInitialization();
    enginesetup::StartReportRoad();
    return true;
  }();
  return Started;
}

// The server of the sizing form, started, with the process's first report made (fonts, the
// template's prototype) so that no measured click is the process's first.
class TWarmServer {
public:
  TWarmServer() : FServer(bench::SizingServerOptions(FController)) {
    FPort = bench::StartPinned(FServer);
    TReportingSession warm(FPort);
    FWarm = warm.Open() && warm.Report() != 0;
  }
  int Port() const { return FPort; }
  // False (and the benchmark skipped) when the warm-up session made no report.
  bool Ready(benchmark::State& state) const {
    if (!FWarm) state.SkipWithError("the warm-up session made no report");
    return FWarm;
  }

private:
  // Before the controller: the program's start comes first.
  [[maybe_unused]] bool FStarted = StartOnce();
  TIWServerController FController;
  web::TIWServer FServer;
  int FPort = 0;
  bool FWarm = false;
};

// Sessions (range 0) one after another, each pressing Report once and then Later more times.
void BM_ReportOverHttp(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  const int later = 5;
  for (auto _ : state) {
    TWarmServer server;
    if (!server.Ready(state)) break;
    const int port = server.Port();
    std::vector<double> first, next;
    std::size_t bytes = 0;
    long failures = 0;
    for (int i = 0; i < sessions; ++i) {
      TReportingSession s(port);
      if (!s.Open()) {
        ++failures;
        continue;
      }
      for (int n = 0; n <= later; ++n) {
        const auto t0 = Clock::now();
        const std::size_t got = s.Report();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (got == 0) {
          ++failures;
          continue;
        }
        bytes = got;
        (n == 0 ? first : next).push_back(ms);
      }
    }
    state.counters["first_median_ms"] = Median(first);
    state.counters["later_median_ms"] = Median(next);
    state.counters["reports"] = static_cast<double>(first.size() + next.size());
    state.counters["failed"] = static_cast<double>(failures);
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
  }
}
BENCHMARK(BM_ReportOverHttp)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What getrusage counts of the calling thread or the whole process: CPU seconds (user and
// system) and context switches (the thread waited, or was put aside).
struct TUsage {
  double User = 0, System = 0;
  long Switches = 0;
  static TUsage Of(int who) {
    rusage u{};
    getrusage(who, &u);
    TUsage r;
    r.User = static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) / 1e6;
    r.System = static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) / 1e6;
    r.Switches = u.ru_nvcsw + u.ru_nivcsw;
    return r;
  }
  TUsage operator-(const TUsage& o) const { return {User - o.User, System - o.System, Switches - o.Switches}; }
};

// Clients (range 0) at once, each its own session from its own loopback address (127.0.0.2 on),
// press Report and fetch the PDF back to back for ZENTOR_BENCH_SECONDS (10 s unless set). Reports
// the reports a second and their median, and the server's share of the process's time: its CPU
// per report, the share of that spent in the kernel, and its context switches per report (the
// process's less the clients' own), which is where threads that meet on a lock go; and the
// clients' own CPU per report, what the simulated browsers take of the same cores.
void BM_ReportClientsAtOnce(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const char* secondsSet = std::getenv("ZENTOR_BENCH_SECONDS");
  const auto duration = std::chrono::duration<double>(secondsSet && *secondsSet ? std::atof(secondsSet) : 10.0);
  for (auto _ : state) {
    TWarmServer server;
    if (!server.Ready(state)) break;
    const int port = server.Port();
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::vector<TUsage> clientUsage(static_cast<std::size_t>(clients));
    std::atomic<long> failures{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    Clock::time_point end{};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        TReportingSession s(port, "127.0.0." + std::to_string(i + 2));
        // Each session's first report is made before the run: the run measures later clicks.
        const bool ok = s.Open() && s.Report() != 0;
        if (!ok) ++failures;
        ++ready;
        // Asleep, not yielding: the sessions still opening get the CPUs.
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const TUsage before = TUsage::Of(RUSAGE_THREAD);
        auto& mine = latencies[static_cast<std::size_t>(i)];
        while (ok && Clock::now() < end) {
          const auto t0 = Clock::now();
          const std::size_t got = s.Report();
          const auto t1 = Clock::now();
          if (got == 0) {
            ++failures;
            continue;
          }
          mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        clientUsage[static_cast<std::size_t>(i)] = TUsage::Of(RUSAGE_THREAD) - before;
      });
    }
    while (ready < clients) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const TUsage processBefore = TUsage::Of(RUSAGE_SELF);
    const auto start = Clock::now();
    end = start + std::chrono::duration_cast<Clock::duration>(duration);
    go = true;
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The server's: the process's less the clients' (this thread only waited for them).
    TUsage serverUsage = TUsage::Of(RUSAGE_SELF) - processBefore;
    for (const TUsage& c : clientUsage) serverUsage = serverUsage - c;
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    const double reports = static_cast<double>(all.size());
    state.counters["reports"] = reports;
    state.counters["failed"] = static_cast<double>(failures);
    state.counters["reports_per_s"] = reports / seconds;
    state.counters["p50_ms"] = Median(all);
    if (!all.empty()) {
      const double cpu = serverUsage.User + serverUsage.System;
      state.counters["server_cpu_ms_per_report"] = cpu * 1e3 / reports;
      state.counters["server_system_share"] = cpu > 0 ? serverUsage.System / cpu : 0;
      state.counters["server_switches_per_report"] = static_cast<double>(serverUsage.Switches) / reports;
      double clientCpu = 0;
      for (const TUsage& c : clientUsage) clientCpu += c.User + c.System;
      state.counters["client_cpu_ms_per_report"] = clientCpu * 1e3 / reports;
    }
  }
}
BENCHMARK(BM_ReportClientsAtOnce)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
