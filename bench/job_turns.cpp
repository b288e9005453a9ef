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

double PagesPerSecondAlone(int Count) {
  std::atomic<std::int64_t> done{0};
  TClient c(Address(999), 1);
  const auto start = Clock::now();
  c.Start(0, Pages(Count, done));
  c.W[0]->Wait();
  return static_cast<double>(done.load()) / std::chrono::duration<double>(Clock::now() - start).count();
}

// Range 0 addresses each start two jobs of range 1 pages on the pool at its default limits.
// Reports pages/s in all, one job's alone, the ratio of the two to the pool's width (its
// threads, within the machine's cores) and the cores the process used.
void BM_PoolThroughput(benchmark::State& state) {
  const int addresses = static_cast<int>(state.range(0));
  const int pages = static_cast<int>(state.range(1));
  const double alone = PagesPerSecondAlone(pages);
  const double width = static_cast<double>(std::min<std::size_t>(
      web::DefaultMaxJobThreads + web::DefaultReservedJobThreads, std::max(1u, std::thread::hardware_concurrency())));
  double total = 0, cores = 0;
  for (auto _ : state) {
    std::atomic<std::int64_t> done{0};
    std::vector<std::unique_ptr<TClient>> clients;
    for (int a = 0; a < addresses; ++a) clients.push_back(std::make_unique<TClient>(Address(a), 2));
    const double cpu0 = CpuSeconds();
    const auto start = Clock::now();
    for (auto& c : clients)
      for (int j = 0; j < 2; ++j) c->Start(j, Pages(pages, done));
    for (auto& c : clients)
      for (auto& w : c->W) w->Wait();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(wall);
    total = static_cast<double>(done.load()) / wall;
    cores = (CpuSeconds() - cpu0) / wall;
  }
  state.counters["pages_per_s"] = total;
  state.counters["alone_pages_per_s"] = alone;
  state.counters["of_width_x_alone"] = total / (width * alone);
  state.counters["cores_used"] = cores;
}
BENCHMARK(BM_PoolThroughput)->Args({32, 2000})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Range 0 addresses each keep two endless jobs on the pool; once they have run a moment, one
// more address starts a small job (40 steps of 2.5 ms, 0.1 s alone). Reports how long it took
// from its start to its end.
void BM_VictimWait(benchmark::State& state) {
  const int addresses = static_cast<int>(state.range(0));
  constexpr int VictimSteps = 40;
  auto victimJob = [](web::TIWWorker& W) {
    std::uint64_t seed = 7;
    for (int s = 0; s < VictimSteps && !W.Cancelled(); ++s) {
      for (int p = 0; p < 50; ++p) seed = Page(seed);
      W.SafePoint();
    }
  };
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
    for (int a = 0; a < addresses; ++a) clients.push_back(std::make_unique<TClient>(Address(a), 2));
    for (auto& c : clients)
      for (int j = 0; j < 2; ++j) c->Start(j, Pages(0, done));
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
BENCHMARK(BM_VictimWait)->Arg(16)->Arg(32)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
