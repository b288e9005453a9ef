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
// (TMemoryTrimHold): a server that is never idle keeps what it freed for its next requests, and
// gives it back once they stop. Nor does one begin in a short lull between requests
// (MemoryTrimQuiet), which the next requests would find half-way through a walk.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace rt {

// The least time between two trims of the process, and how long after the first ask a trim waits
// (what the asking work holds is freed as it ends).
constexpr std::chrono::milliseconds MemoryTrimInterval{10000};
constexpr std::chrono::milliseconds MemoryTrimDelay{1000};
// A due trim begins only once no request's handler has run for this long; held off, it looks
// again this often.
constexpr std::chrono::milliseconds MemoryTrimQuiet{1000};
constexpr std::chrono::milliseconds MemoryTrimLook{50};

// Asks for a trim of the process's allocator soon (a report was closed, or its work stopped for
// memory). Returns at once, whatever locks the caller holds; the trim runs on the trimmer's thread.
void AskMemoryTrim() noexcept;
// How many times AskMemoryTrim was called in the process (for tests of who asks).
long long MemoryTrimAsks() noexcept;

// While one lives on any thread (a request's handler runs), no trim of the process begins.
class TMemoryTrimHold {
public:
  TMemoryTrimHold() noexcept {
    Begun.fetch_add(1, std::memory_order_relaxed);
    Holds.fetch_add(1, std::memory_order_acq_rel);
  }
  ~TMemoryTrimHold() { Holds.fetch_sub(1, std::memory_order_acq_rel); }
  TMemoryTrimHold(const TMemoryTrimHold&) = delete;
  TMemoryTrimHold& operator=(const TMemoryTrimHold&) = delete;
  // 0 while one lives; else a number that changes whenever one begins (the same number at two
  // looks: none ran between them).
  static std::uint64_t Work() noexcept {
    if (Holds.load(std::memory_order_acquire) > 0) return 0;
    return Begun.load(std::memory_order_relaxed) + 1;
  }

private:
  inline static std::atomic<long> Holds{0};
  inline static std::atomic<std::uint64_t> Begun{0};
};

// The rule: a trim is due Delay after the first ask since the last trim, and not before Interval
// after that trim; with Work (TMemoryTrimHold::Work), one due begins only once Work has said for
// Quiet that nothing ran (each look that finds work, or a change, begins the quiet again).
class TMemoryTrimmer {
public:
  using TClock = std::chrono::steady_clock;
  TMemoryTrimmer(std::function<void()> Trim, std::chrono::milliseconds Interval, std::chrono::milliseconds Delay,
                 std::function<std::uint64_t()> Work = {}, std::chrono::milliseconds Quiet = {});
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
  void Run();

  const std::function<void()> FTrim;
  const std::function<std::uint64_t()> FWork;
  const std::chrono::milliseconds FInterval, FDelay, FQuiet;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  bool FAsked = false, FStopping = false, FTrimmed = false;
  TClock::time_point FAskedAt, FLastTrim;
  // What Work said since when (0: work ran at the last look).
  std::uint64_t FSeenWork = 0;
  TClock::time_point FQuietSince;
  int FTrims = 0;
  std::thread FThread;
};

}  // namespace rt
