// The Report click over HTTP, as the browser sees it: our own client against the real server on
// loopback presses the printer image of a calculated sizing form and fetches the PDF the reply's
// report window names. One session at a time, so that the figures are the latency of one click
// (the event, the fill, preparation and export, the reply, and the PDF's bytes), not of a queue.
// Reports the median of each session's first click and of the later ones. Target: both under
// 20 ms. ZENTOR_BENCH_SERVER_CPUS and ZENTOR_BENCH_CLIENT_CPUS pin the server and the client apart.
#include <httplib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <string>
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
  explicit TReportingSession(int port) : FRaw(port), FPort(port) {}

  bool Open() {
    httplib::Client cli("127.0.0.1", FPort);
    cli.set_read_timeout(10, 0);
    auto r = cli.Get("/");
    if (!r || r->status != 200) return false;
    std::smatch m;
    if (!std::regex_search(r->body, m, std::regex(R"re("s":"([0-9a-f]{64})","fk":"(\d+)")re"))) return false;
    FBody = "s=" + m[1].str() + "&fk=" + m[2].str() + "&w=1280";
    const std::regex control(R"re(id="(\w+)" data-k="(\d+)")re");
    for (std::sregex_iterator it(r->body.begin(), r->body.end(), control), end; it != end; ++it)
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
  int FPort;
  std::string FBody;
  std::map<std::string, std::string> FKeys;
};

// Sessions (range 0) one after another, each pressing Report once and then Later more times.
void BM_ReportOverHttp(benchmark::State& state) {
  // What the program's start registers.
  static const bool Started = [] {
    ServerControllerInitialization();
    GlobeunitInitialization();
    enginesetup::StartReportRoad();
    return true;
  }();
  (void)Started;
  const int sessions = static_cast<int>(state.range(0));
  const int later = 5;
  TIWServerController controller;
  const web::TIWServerOptions opt = bench::SizingServerOptions(controller);

  for (auto _ : state) {
    web::TIWServer server(opt);
    const int port = bench::StartPinned(server);
    // The process's first report (fonts, the template's prototype) is not a session's first.
    {
      TReportingSession warm(port);
      if (!warm.Open() || warm.Report() == 0) {
        state.SkipWithError("the warm-up session made no report");
        break;
      }
    }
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
    server.Stop();
  }
}
BENCHMARK(BM_ReportOverHttp)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
