// Calculate under load: the server's work for one press of Calculate with three conditions, and
// many browser sessions pressing Calculate again and again on loopback. Reports the median and
// tail latency of one answer and the number of failed requests.
#include <httplib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "bench/RawClient.h"
#include "bench/SizingServer.h"
#include "platform/web/Html.h"
#include "platform/web/ReplyParts.h"
#include "platform/web/Server.h"
#include "webapp/Globeunit.h"
#include "webapp/ServerController.h"

namespace {

using bench::TRawClient;

using Clock = std::chrono::steady_clock;

const std::map<std::string, std::string>& Inputs = bench::SizingInputs();
const char* const Answer = bench::SizingAnswer;
// The same with the Max flow at 180 gpm instead of 200.
const char* const OtherAnswer = "25.46";

// Puts the form on the 2-inch gate with Cv 60 and fills the conditions, as the user would.
void Prepare(TGlobemain& f) {
  f.SizeCombo->SetText("2.00 in");
  f.SizeComboChange(f.SizeCombo);
  f.CvCombo->SetText("60");
  f.CvComboChange(f.CvCombo);
  for (const auto& [name, value] : Inputs) static_cast<web::TIWEdit*>(f.DataRegion1->FindControl(name))->Text = value;
  f.AssignfluidParams();
  f.IWAppFormRender();
}

// The server's work for one press of Calculate without HTTP: the handler, the render that
// recalculates, and the reply's parts of the page's markup (the parts held from the last press
// named, the others written out).
void BM_CalculateThreeConditions(benchmark::State& state) {
  web::TIWApplication app;
  TIWServerController controller;
  controller.OnNewSession(app);
  app.BeginRequest(web::TIWRequest{}, 1280);
  web::TCurrentApplicationScope scope(&app);
  auto* f = app.CreateForm<TGlobemain>();
  f->Show();
  f->IWAppFormRender();
  Prepare(*f);
  web::TPartSigs held;
  // The memory rendered into is kept from press to press, as a worker of the server keeps it.
  std::string reply, markup;
  std::vector<std::size_t> cuts;
  for (auto _ : state) {
    f->CalcButtonClick(f->CalcButton);
    f->IWAppFormRender();
    web::THtml h(std::move(markup), std::move(cuts));
    f->Render(h);
    reply.clear();
    held = web::AppendParts(reply, h.Str(), h.Cuts(), held.empty() ? nullptr : &held);
    benchmark::DoNotOptimize(reply.data());
    markup = h.Take();
    cuts = h.TakeCuts();
  }
  if (f->ResultsGrid->Cell(1, 4).Text != Answer) state.SkipWithError("the Max condition was not calculated");
}
BENCHMARK(BM_CalculateThreeConditions)->Unit(benchmark::kMicrosecond);

// The three conditions alone, without the render and the page: the calculation's share.
void BM_CalculateAllOnly(benchmark::State& state) {
  web::TIWApplication app;
  TIWServerController controller;
  controller.OnNewSession(app);
  app.BeginRequest(web::TIWRequest{}, 1280);
  web::TCurrentApplicationScope scope(&app);
  auto* f = app.CreateForm<TGlobemain>();
  f->Show();
  f->IWAppFormRender();
  Prepare(*f);
  for (auto _ : state) f->CalculateAll();
  if (f->ResultsGrid->Cell(1, 4).Text != Answer) state.SkipWithError("the Max condition was not calculated");
}
BENCHMARK(BM_CalculateAllOnly)->Unit(benchmark::kMicrosecond);

std::string Post(const std::string& body) { return bench::PostEvent(body); }

// Sessions (range 0) each press Calculate up to 200 times in a loop, for at most 20 s, all at the
// same time. Only 127.0.0.1 is used. Each keeps the page's markup from the replies' parts as the
// page's script does, and finds the answer in it. With range 1 set, every press follows a change
// of the Max flow (200 and 180 gpm in turn), so that the results and the entry change each time.
void BM_CalculateConcurrentSessions(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  const bool changing = state.range(1) != 0;
  const int perSession = 200;
  const auto deadline = std::chrono::seconds(20);
  TIWServerController controller;
  const web::TIWServerOptions opt = bench::SizingServerOptions(controller);

  for (auto _ : state) {
    web::TIWServer server(opt);
    const int port = bench::StartPinned(server);
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(sessions));
    std::vector<double> clientCpu(static_cast<std::size_t>(sessions));
    std::atomic<long> failures{0}, requests{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < sessions; ++i) {
      clients.emplace_back([&, i] {
        // Opens the session and learns the keys of the controls from its page.
        httplib::Client cli("127.0.0.1", port);
        cli.set_read_timeout(10, 0);
        std::string token, formKey;
        std::map<std::string, std::string> keys;
        if (auto r = cli.Get("/"); r && r->status == 200) {
          std::smatch m;
          if (std::regex_search(r->body, m, std::regex(R"re("s":"([0-9a-f]{64})","fk":"(\d+)")re"))) {
            token = m[1];
            formKey = m[2];
          }
          const std::regex control(R"re(id="(\w+)" data-k="(\d+)")re");
          for (std::sregex_iterator it(r->body.begin(), r->body.end(), control), end; it != end; ++it)
            keys[(*it)[1]] = (*it)[2];
        }
        auto key = [&](const std::string& name) { return keys.count(name) ? keys[name] : std::string(); };
        std::string body = "s=" + token + "&fk=" + formKey + "&w=1280";
        TRawClient raw(port);
        // The valve: size 2 in, then Cv 60, each as the page sends a changed list.
        auto select = [&](const char* name, const char* item) {
          const std::string b = body + "&e=change&c=" + key(name) + "&v" + key(name) + "=" + item;
          return raw.Exchange(Post(b), "Globemain");
        };
        bool ok = !token.empty() && !key("CalcButton").empty() && select("SizeCombo", "5") && select("CvCombo", "19");
        std::string other = body;
        for (const auto& [name, value] : Inputs) {
          body += "&v" + key(name) + "=" + web::UrlEncode(value);
          other += "&v" + key(name) + "=" + (name == "FlowMaxEdit" ? "180" : web::UrlEncode(value));
        }
        bench::TPartsPage page;
        // Press n of the run; the page sends the number of the last reply it took.
        auto calculate = [&](int n) {
          const bool odd = changing && n % 2 == 1;
          const std::string request =
              Post((odd ? other : body) + "&pv=" + page.Version() + "&e=click&c=" + key("CalcButton"));
          if (!raw.Exchange(request, "{") || !page.Take(raw.Body())) return false;
          const std::size_t grid = page.Html().find("ResultsGrid");
          return grid != std::string::npos && page.Html().find(odd ? OtherAnswer : Answer, grid) != std::string::npos;
        };
        ok = ok && calculate(0);
        if (!ok) ++failures;
        ++ready;
        while (!go) std::this_thread::yield();
        const double cpu0 = bench::ThreadCpuSeconds();
        auto& mine = latencies[static_cast<std::size_t>(i)];
        mine.reserve(perSession);
        for (int n = 0; n < perSession && ok && Clock::now() - start < deadline; ++n) {
          const auto t0 = Clock::now();
          const bool answered = calculate(n + 1);
          const auto t1 = Clock::now();
          ++requests;
          if (!answered) {
            ++failures;
            continue;
          }
          mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        clientCpu[static_cast<std::size_t>(i)] = bench::ThreadCpuSeconds() - cpu0;
      });
    }
    while (ready < sessions) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto loadStart = Clock::now();
    const double cpuStart = bench::ProcessCpuSeconds();
    go = true;
    for (auto& t : clients) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
    double clientsCpu = 0;
    for (double c : clientCpu) clientsCpu += c;

    bench::ReportLoad(state, latencies, static_cast<double>(server.SessionCount()), requests, failures, seconds,
                      bench::ProcessCpuSeconds() - cpuStart, clientsCpu);
    server.Stop();
  }
}
BENCHMARK(BM_CalculateConcurrentSessions)
    ->ArgsProduct({{1, 10, 50, 200}, {0, 1}})
    ->ArgNames({"sessions", "changing"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
