// The job pool under many addresses' long jobs: its throughput against one job alone, and how
// long a small job of one more address waits. A "page" is a fixed piece of work followed by a
// safe point, as an export's page is.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/web/Application.h"
#include "platform/web/Worker.h"

namespace {

using Clock = std::chrono::steady_clock;

// About 50 us of work: a report's page exported at 20,000 pages/s by one job.
constexpr int PageWork = 40000;

std::uint64_t Page(std::uint64_t Seed) {
  for (int i = 0; i < PageWork; ++i) Seed = Seed * 6364136223846793005ULL + 1442695040888963407ULL;
  benchmark::DoNotOptimize(Seed);
  return Seed;
}

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A client address with its session; its workers' jobs count against its share.
struct TClient {
  web::TIWApplication App;
  std::vector<std::unique_ptr<web::TIWWorker>> W;
  TClient(const std::string& Address, int Jobs) {
    web::TIWRequest R;
    R.RemoteAddr = Address;
    App.BeginRequest(R, 0);
    for (int i = 0; i < Jobs; ++i) W.push_back(std::make_unique<web::TIWWorker>());
  }
  void Start(int I, web::TIWWorker::TJob Job) {
    web::TCurrentApplicationScope Scope(&App);
    W[static_cast<std::size_t>(I)]->Start(std::move(Job));
  }
};

std::string Address(int I) { return "10.1." + std::to_string(I / 250) + "." + std::to_string(I % 250 + 1); }

// Pages jobs of Pages pages each; Pages 0: until cancelled.
web::TIWWorker::TJob Pages(int Count, std::atomic<std::int64_t>& Done) {
  return [Count, &Done](web::TIWWorker& W) {
    std::uint64_t seed = 1;
    for (int p = 0; (Count == 0 || p < Count) && !W.Cancelled(); ++p) {
      seed = Page(seed);
      ++Done;
      W.SafePoint();
    }
  };
}

// One job alone: its pages per second of the clock and per second of CPU.
std::pair<double, double> PagesPerSecondAlone(int Count) {
  std::atomic<std::int64_t> done{0};
  TClient c(Address(999), 1);
  const double cpu0 = CpuSeconds();
  const auto start = Clock::now();
  c.Start(0, Pages(Count, done));
  c.W[0]->Wait();
  const double pages = static_cast<double>(done.load());
  return {pages / std::chrono::duration<double>(Clock::now() - start).count(), pages / (CpuSeconds() - cpu0)};
}

// Range 0 addresses each start range 3 jobs of range 1 pages on the pool at its default limits, or
// with range 2 threads (and none kept) when that is not zero: a width the machine surely has
// free, however busy it is with other work.
// Reports pages/s in all, one job's alone, the ratio of the two to the pool's width (its
// threads, within the machine's cores), the cores the process used, and the pages per second of
// CPU against one job's alone (below 1: CPU spent on the pool itself). On a machine busy with
// other work the first ratio falls with the cores left; the last does not.
void BM_PoolThroughput(benchmark::State& state) {
  const int addresses = static_cast<int>(state.range(0));
  const int pages = static_cast<int>(state.range(1));
  const auto threads = static_cast<std::size_t>(state.range(2));
  const int jobs = static_cast<int>(state.range(3));
  const auto [alone, aloneCpu] = PagesPerSecondAlone(pages);
  if (threads) web::SetJobPoolLimits(threads, web::DefaultMaxJobsPerClient, 0);
  const double width = static_cast<double>(
      std::min<std::size_t>(threads ? threads : web::DefaultMaxJobThreads + web::DefaultReservedJobThreads,
                            std::max(1u, std::thread::hardware_concurrency())));
  double total = 0, cores = 0, perCpu = 0;
  for (auto _ : state) {
    std::atomic<std::int64_t> done{0};
    std::vector<std::unique_ptr<TClient>> clients;
    for (int a = 0; a < addresses; ++a) clients.push_back(std::make_unique<TClient>(Address(a), jobs));
    const double cpu0 = CpuSeconds();
    const auto start = Clock::now();
    for (auto& c : clients)
      for (int j = 0; j < jobs; ++j) c->Start(j, Pages(pages, done));
    for (auto& c : clients)
      for (auto& w : c->W) w->Wait();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(wall);
    const double cpu = CpuSeconds() - cpu0;
    total = static_cast<double>(done.load()) / wall;
    cores = cpu / wall;
    perCpu = static_cast<double>(done.load()) / cpu;
  }
  web::SetJobPoolLimits(web::DefaultMaxJobThreads, web::DefaultMaxJobsPerClient, web::DefaultReservedJobThreads);
  state.counters["pages_per_s"] = total;
  state.counters["alone_pages_per_s"] = alone;
  state.counters["of_width_x_alone"] = total / (width * alone);
  state.counters["cores_used"] = cores;
  state.counters["per_cpu_of_alone"] = perCpu / aloneCpu;
}
BENCHMARK(BM_PoolThroughput)->Args({32, 2000, 0, 2})->Args({64, 1000, 0, 4})->Args({32, 250, 1, 2})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Range 0 addresses each keep range 1 endless jobs on the pool; once they have run a moment, one
// more address starts a small job of the same pages (2,000, about 0.1 s alone). Reports how long
// it took from its start to its end.
void BM_VictimWait(benchmark::State& state) {
  const int addresses = static_cast<int>(state.range(0));
  const int jobs = static_cast<int>(state.range(1));
  std::atomic<std::int64_t> victimPages{0};
  const auto victimJob = Pages(2000, victimPages);
  double aloneSeconds = 0;
  {
    TClient v(Address(998), 1);
    const auto start = Clock::now();
    v.Start(0, victimJob);
    v.W[0]->Wait();
    aloneSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  double waited = 0, cores = 0;
  std::int64_t floodPages = 0;
  for (auto _ : state) {
    std::atomic<std::int64_t> done{0};
    std::vector<std::unique_ptr<TClient>> clients;
    for (int a = 0; a < addresses; ++a) clients.push_back(std::make_unique<TClient>(Address(a), jobs));
    for (auto& c : clients)
      for (int j = 0; j < jobs; ++j) c->Start(j, Pages(0, done));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TClient v(Address(997), 1);
    const double cpu0 = CpuSeconds();
    const std::int64_t pages0 = done.load();
    const auto start = Clock::now();
    v.Start(0, victimJob);
    v.W[0]->Wait();
    waited = std::chrono::duration<double>(Clock::now() - start).count();
    cores = (CpuSeconds() - cpu0) / waited;
    floodPages = done.load() - pages0;
    state.SetIterationTime(waited);
    for (auto& c : clients) c->App.JobBoard()->CancelAll();
    for (auto& c : clients)
      for (auto& w : c->W) w->Wait();
  }
  state.counters["victim_s"] = waited;
  state.counters["victim_alone_s"] = aloneSeconds;
  state.counters["flood_pages_per_s"] = static_cast<double>(floodPages) / waited;
  state.counters["cores_used"] = cores;
}
BENCHMARK(BM_VictimWait)->Args({16, 2})->Args({32, 2})->Args({32, 4})->Args({64, 4})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Jobs that each ask the browser a question every 500 pages (as an export shows its panel before
// its pages), answered at once by another thread, the way a flood of viewers answers its panels.
web::TIWWorker::TJob AskingPages(int Count, std::atomic<std::int64_t>& Done) {
  return [Count, &Done](web::TIWWorker& W) {
    std::uint64_t seed = 1;
    for (int p = 0; (Count == 0 || p < Count) && !W.Cancelled(); ++p) {
      if (p % 500 == 0) W.Ask("panel");
      seed = Page(seed);
      ++Done;
      W.SafePoint();
    }
  };
}

// Range 0 addresses each keep range 1 endless asking jobs on the pool; one more address's small
// job (2,000 pages, asking first) is timed from its start to its end.
void BM_VictimWaitAsking(benchmark::State& state) {
  const int addresses = static_cast<int>(state.range(0));
  const int jobs = static_cast<int>(state.range(1));
  std::atomic<std::int64_t> victimPages{0};
  double waited = 0, cores = 0;
  std::int64_t floodPages = 0;
  for (auto _ : state) {
    std::atomic<std::int64_t> done{0};
    std::vector<std::unique_ptr<TClient>> clients;
    for (int a = 0; a < addresses; ++a) clients.push_back(std::make_unique<TClient>(Address(a), jobs));
    clients.push_back(std::make_unique<TClient>(Address(997), 1));
    TClient& victim = *clients.back();
    std::atomic<bool> stop{false};
    // The browsers: every question is answered a moment after it shows.
    std::thread answerer([&] {
      while (!stop) {
        for (auto& c : clients)
          for (auto& w : c->W)
            if (!w->Question().empty()) w->Answer("ok");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    for (int a = 0; a < addresses; ++a)
      for (int j = 0; j < jobs; ++j) clients[static_cast<std::size_t>(a)]->Start(j, AskingPages(0, done));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double cpu0 = CpuSeconds();
    const std::int64_t pages0 = done.load();
    const auto start = Clock::now();
    victim.Start(0, AskingPages(2000, victimPages));
    victim.W[0]->Wait();
    waited = std::chrono::duration<double>(Clock::now() - start).count();
    cores = (CpuSeconds() - cpu0) / waited;
    floodPages = done.load() - pages0;
    state.SetIterationTime(waited);
    for (auto& c : clients) c->App.JobBoard()->CancelAll();
    for (auto& c : clients)
      for (auto& w : c->W) w->Wait();
    stop = true;
    answerer.join();
  }
  state.counters["victim_s"] = waited;
  state.counters["flood_pages_per_s"] = static_cast<double>(floodPages) / waited;
  state.counters["cores_used"] = cores;
}
BENCHMARK(BM_VictimWaitAsking)->Args({32, 4})->Args({64, 4})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
