#pragma once
// Handing freed memory back to the system. The allocator keeps in its arenas what a burst of work
// freed (a server that refused a burst of heavy reports holds gigabytes with none open); a trim
// gives the free pages back. A trim walks every arena, taking each one's lock in turn, so it runs
// on a thread of its own, a moment after the work that asked for it has ended and at most once an
// interval: a burst asks many times and is trimmed a few.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace rt {

// The least time between two trims of the process, and how long after the first ask a trim waits
// (what the asking work holds is freed as it ends).
constexpr std::chrono::milliseconds MemoryTrimInterval{10000};
constexpr std::chrono::milliseconds MemoryTrimDelay{1000};

// Asks for a trim of the process's allocator soon (a report was closed, or its work stopped for
// memory). Returns at once, whatever locks the caller holds; the trim runs on the trimmer's thread.
void AskMemoryTrim() noexcept;
// How many times AskMemoryTrim was called in the process (for tests of who asks).
long long MemoryTrimAsks() noexcept;

// The rule: a trim is due Delay after the first ask since the last trim, and not before Interval
// after that trim.
class TMemoryTrimmer {
public:
  using TClock = std::chrono::steady_clock;
  TMemoryTrimmer(std::function<void()> Trim, std::chrono::milliseconds Interval, std::chrono::milliseconds Delay);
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
  const std::chrono::milliseconds FInterval, FDelay;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  bool FAsked = false, FStopping = false, FTrimmed = false;
  TClock::time_point FAskedAt, FLastTrim;
  int FTrims = 0;
  std::thread FThread;
};

}  // namespace rt
