#pragma once
// Handing freed memory back to the system. The allocator keeps in its arenas what a burst of work
// freed (a server that refused a burst of heavy reports holds gigabytes with none open); a trim
// gives the free pages back. A trim walks every arena, taking each one's lock in turn, so it runs
// on a thread of its own, a moment after the work that asked for it has ended and at most once an
// interval: a burst asks many times and is trimmed a few.
//
// Under load a trim takes seconds (each arena's walk waits for the arena and is preempted holding
// it), and every thread allocating from the arena it walks waits meanwhile; one of them may hold a
// lock the whole server needs (the transport's), and then no request is read, taken or answered
// until the walk has passed. So a trim never begins while a request's handler runs
// (TMemoryTrimHold), nor while requests keep the workers busy: it begins in a lull between requests
// only when the traffic is light (few requests in the last MemoryTrimQuiet, and most looks found
// no handler running).
// A server read by one user or watched by a monitor gives back within seconds what a burst freed,
// its walk then taking a moment on an idle CPU; a flooded server keeps it for its next requests and
// gives it back once the flood thins.
// Most of what a report held is small blocks from spans of their own (SpanHeap.h), given back a
// bounded step at a time under no lock an allocation takes; the arenas' walk then has little left.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace rt {

// The least time between two trims of the process, and how long after the first ask a trim waits
// (what the asking work holds is freed as it ends).
constexpr std::chrono::milliseconds MemoryTrimInterval{10000};
constexpr std::chrono::milliseconds MemoryTrimDelay{1000};
// How a due trim watches the traffic: it looks this often, and begins at a look that finds no
// handler running nor begun since the look before, once it has watched for MemoryTrimQuiet and in
// that time at most MemoryTrimBusyPercent of its looks found a handler running and at most
// MemoryTrimLightRequests handlers began (a reader's clicks and polls, not many users' reading).
constexpr std::chrono::milliseconds MemoryTrimQuiet{1000};
constexpr std::chrono::milliseconds MemoryTrimLook{50};
constexpr int MemoryTrimBusyPercent = 50;
constexpr int MemoryTrimLightRequests = 10;

// The most a trim gives back of the reports' spans at one step (SpanHeap.h): the kernel frees that
// many pages before the next step takes the pool's lock again.
constexpr std::size_t MemoryTrimStepBytes = 4 << 20;

// A trim of the process: the spans that reports' small blocks left empty, a step at a time, then
// what the allocator's arenas hold free.
void TrimProcessMemory() noexcept;

// Asks for a trim of the process's allocator soon (a report was closed, or its work stopped for
// memory). Returns at once, whatever locks the caller holds; the trim runs on the trimmer's thread.
void AskMemoryTrim() noexcept;
// How many times AskMemoryTrim was called in the process (for tests of who asks).
long long MemoryTrimAsks() noexcept;

// While one lives on any thread (a request's handler runs), no trim of the process begins.
class TMemoryTrimHold {
public:
  TMemoryTrimHold() noexcept {
    Begun.fetch_add(1, std::memory_order_acq_rel);
    Holds.fetch_add(1, std::memory_order_acq_rel);
  }
  ~TMemoryTrimHold() { Holds.fetch_sub(1, std::memory_order_acq_rel); }
  TMemoryTrimHold(const TMemoryTrimHold&) = delete;
  TMemoryTrimHold& operator=(const TMemoryTrimHold&) = delete;
  // What the handlers do at a look: how many run, and how many have begun since the process began.
  struct TWork {
    long Running = 0;
    std::uint64_t Begun = 0;
  };
  static TWork Work() noexcept {
    // Read in the order they are counted up: one begun between the two reads counts as begun.
    const long Running = Holds.load(std::memory_order_acquire);
    return {Running, Begun.load(std::memory_order_acquire)};
  }

private:
  inline static std::atomic<long> Holds{0};
  inline static std::atomic<std::uint64_t> Begun{0};
};

// The rule: a trim is due Delay after the first ask since the last trim, and not before Interval
// after that trim; with Work (TMemoryTrimHold::Work), one due begins only at a look that finds no
// handler running nor begun since the look before, once the looks have watched for Quiet and in
// the last Quiet at most MemoryTrimBusyPercent of them found a handler running and at most
// MemoryTrimLightRequests handlers began.
class TMemoryTrimmer {
public:
  using TClock = std::chrono::steady_clock;
  TMemoryTrimmer(std::function<void()> Trim, std::chrono::milliseconds Interval, std::chrono::milliseconds Delay,
                 std::function<TMemoryTrimHold::TWork()> Work = {}, std::chrono::milliseconds Quiet = {});
  // Stops the thread, if started, and waits for it.
  ~TMemoryTrimmer();
  TMemoryTrimmer(const TMemoryTrimmer&) = delete;
  TMemoryTrimmer& operator=(const TMemoryTrimmer&) = delete;

  // A thread that trims whenever one is due.
  void Start();
  void Ask(TClock::time_point Now = TClock::now());
  // Trims on the calling thread when a trim is due at Now (the trimmer's lock is not held while
  // it runs); true when it did.
  bool TrimIfDue(TClock::time_point Now);
  int Trims() const;

private:
  // When the asked trim is due; the lock held.
  TClock::time_point DueLocked() const;
  // Takes the look at Now into the watch; true when a due trim may begin at it. The lock held.
  bool LightLocked(TClock::time_point Now);
  void Run();

  const std::function<void()> FTrim;
  const std::function<TMemoryTrimHold::TWork()> FWork;
  const std::chrono::milliseconds FInterval, FDelay, FQuiet;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  bool FAsked = false, FStopping = false, FTrimmed = false;
  TClock::time_point FAskedAt, FLastTrim;
  // The watch of a due trim: since when, the handlers begun at the last look, and the looks of the
  // last Quiet (a ring; the oldest give way when it is full): whether each found one running, and
  // how many had begun by then.
  bool FWatching = false;
  TClock::time_point FWatchSince;
  std::uint64_t FBegunSeen = 0;
  struct TLook {
    TClock::time_point At;
    bool Busy = false;
    std::uint64_t Begun = 0;
  };
  std::array<TLook, 64> FLooks{};
  std::size_t FFirstLook = 0, FLookCount = 0;
  int FTrims = 0;
  std::thread FThread;
};

}  // namespace rt
