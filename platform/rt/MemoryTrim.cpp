#include "platform/rt/MemoryTrim.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>

#include "platform/rt/SpanHeap.h"
#include "platform/rt/WorkAccount.h"

namespace rt {

TMemoryTrimmer::TMemoryTrimmer(std::function<void()> Trim, std::chrono::milliseconds Interval,
                               std::chrono::milliseconds Delay, std::function<TMemoryTrimHold::TWork()> Work,
                               std::chrono::milliseconds Quiet)
    : FTrim(std::move(Trim)), FWork(std::move(Work)), FInterval(Interval), FDelay(Delay), FQuiet(Quiet) {}

TMemoryTrimmer::~TMemoryTrimmer() {
  {
    std::lock_guard<std::mutex> lk(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TMemoryTrimmer::Start() { FThread = std::thread([this] { Run(); }); }

void TMemoryTrimmer::Ask(TClock::time_point Now) {
  {
    std::lock_guard<std::mutex> lk(FLock);
    if (FAsked) return;
    FAsked = true;
    FAskedAt = Now;
  }
  FWake.notify_all();
}

TMemoryTrimmer::TClock::time_point TMemoryTrimmer::DueLocked() const {
  const TClock::time_point Due = FAskedAt + FDelay;
  return FTrimmed ? std::max(Due, FLastTrim + FInterval) : Due;
}

bool TMemoryTrimmer::LightLocked(TClock::time_point Now) {
  const TMemoryTrimHold::TWork Work = FWork();
  // A lull: nothing runs, nor ran since the look before (a watch's first look has none before).
  const bool Lull = FWatching && Work.Running == 0 && Work.Begun == FBegunSeen;
  if (!FWatching) {
    FWatching = true;
    FWatchSince = Now;
    FLookCount = 0;
  }
  FBegunSeen = Work.Begun;
  if (FLookCount == FLooks.size()) {
    FFirstLook = (FFirstLook + 1) % FLooks.size();
    --FLookCount;
  }
  FLooks[(FFirstLook + FLookCount++) % FLooks.size()] = {Now, Work.Running > 0, Work.Begun};
  while (FLookCount > 1 && FLooks[FFirstLook].At <= Now - FQuiet) {
    FFirstLook = (FFirstLook + 1) % FLooks.size();
    --FLookCount;
  }
  if (!Lull || Now - FWatchSince < FQuiet) return false;
  if (Work.Begun - FLooks[FFirstLook].Begun > static_cast<std::uint64_t>(MemoryTrimLightRequests)) return false;
  std::size_t Busy = 0;
  for (std::size_t i = 0; i < FLookCount; ++i) Busy += FLooks[(FFirstLook + i) % FLooks.size()].Busy;
  return Busy * 100 <= FLookCount * MemoryTrimBusyPercent;
}

bool TMemoryTrimmer::TrimIfDue(TClock::time_point Now) {
  {
    std::lock_guard<std::mutex> lk(FLock);
    if (!FAsked || Now < DueLocked()) return false;
    // Still asked: it comes in a lull of light traffic.
    if (FWork && !LightLocked(Now)) return false;
    // Asks from now on are for memory freed after this trim began.
    FAsked = false;
    FTrimmed = true;
    FLastTrim = Now;
    FWatching = false;
    ++FTrims;
  }
  FTrim();
  return true;
}

int TMemoryTrimmer::Trims() const {
  std::lock_guard<std::mutex> lk(FLock);
  return FTrims;
}

void TMemoryTrimmer::Run() {
  std::unique_lock<std::mutex> lk(FLock);
  while (!FStopping) {
    if (!FAsked) {
      FWake.wait(lk);
      continue;
    }
    const TClock::time_point Due = DueLocked();
    if (TClock::now() < Due) {
      FWake.wait_until(lk, Due);
      continue;
    }
    lk.unlock();
    const bool Trimmed = TrimIfDue(TClock::now());
    lk.lock();
    // Held off by the requests: looked at again in a moment.
    if (!Trimmed && FAsked && !FStopping) FWake.wait_for(lk, MemoryTrimLook);
  }
}

namespace {
std::atomic<long long> Asks{0};
}  // namespace

void TrimProcessMemory() noexcept {
  while (ReleaseEmptySpans(MemoryTrimStepBytes) == MemoryTrimStepBytes) {
  }
  malloc_trim(0);
}

long long MemoryTrimAsks() noexcept { return Asks.load(std::memory_order_relaxed); }

void AskMemoryTrim() noexcept {
  Asks.fetch_add(1, std::memory_order_relaxed);
  try {
    // Never destroyed: its thread waits for asks until the process ends. Made outside the
    // asking work's account (the process's, not the work's).
    static TMemoryTrimmer* Trimmer = [] {
      TMemoryAccountScope Uncounted(nullptr);
      auto* T = new TMemoryTrimmer(&TrimProcessMemory, MemoryTrimInterval, MemoryTrimDelay,
                                   &TMemoryTrimHold::Work, MemoryTrimQuiet);
      T->Start();
      return T;
    }();
    Trimmer->Ask();
  } catch (...) {
    // No thread could be started: the memory stays with the allocator until a later ask.
  }
}

}  // namespace rt
