// The allocator's free memory handed back to the system: a trim comes a moment after it is asked,
// at most once an interval however often it is asked, and on the trimmer's own thread, so that
// asking never waits for a trim nor runs one under the asker's locks.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "platform/rt/MemoryTrim.h"

using namespace std::chrono_literals;

TEST(MemoryTrim, ATrimComesADelayAfterItIsAskedAndAtMostOnceAnInterval) {
  int Trimmed = 0;
  rt::TMemoryTrimmer T([&] { ++Trimmed; }, 10s, 1s);
  const auto T0 = rt::TMemoryTrimmer::TClock::time_point{} + 1h;
  struct Step {
    std::chrono::milliseconds At;
    bool Ask;
    bool Trims;  // when asked whether one is due at At
  } Steps[] = {
      {0ms, false, false},      // nothing asked
      {0ms, true, false},       // asked: not at once, the asking work still holds its memory
      {500ms, true, false},     // asked again: still the first ask's delay
      {999ms, false, false},
      {1000ms, false, true},    // the first ask's delay passed
      {1000ms, false, false},   // once
      {5000ms, false, false},   // nothing asked since
      {6000ms, true, false},    // asked: the interval since the last trim holds it back
      {8000ms, true, false},    // (asked many times, trimmed once)
      {10999ms, false, false},
      {11000ms, false, true},   // the interval passed
      {11500ms, false, false},
      {40000ms, true, false},   // long after: the delay alone
      {41000ms, false, true},
  };
  int Expected = 0;
  for (const Step& S : Steps) {
    if (S.Ask) T.Ask(T0 + S.At);
    EXPECT_EQ(T.TrimIfDue(T0 + S.At), S.Trims) << S.At.count() << " ms";
    Expected += S.Trims;
    EXPECT_EQ(Trimmed, Expected) << S.At.count() << " ms";
  }
  EXPECT_EQ(T.Trims(), 3);
}

TEST(MemoryTrim, TheTrimRunsOnTheTrimmersThreadWhileTheAskerHoldsItsLock) {
  std::mutex AskersLock;
  const std::thread::id Asker = std::this_thread::get_id();
  std::promise<std::thread::id> FirstRan;
  std::promise<void> LetGo, SecondRan;
  int Runs = 0;
  rt::TMemoryTrimmer T(
      [&] {
        if (++Runs == 1) {
          const std::thread::id Me = std::this_thread::get_id();
          FirstRan.set_value(Me);
          if (Me == Asker) return;
          // The asker's lock: taken once the asker lets it go, which it does not do while it asks.
          std::lock_guard<std::mutex> Lock(AskersLock);
          LetGo.get_future().wait();
        } else {
          SecondRan.set_value();
        }
      },
      0ms, 0ms);
  T.Start();
  std::future<std::thread::id> First = FirstRan.get_future();
  {
    std::lock_guard<std::mutex> Lock(AskersLock);
    T.Ask();
  }
  EXPECT_NE(First.get(), Asker);
  // A trim running holds none of the trimmer's locks: an ask meanwhile returns, and is trimmed
  // after it.
  T.Ask();
  LetGo.set_value();
  SecondRan.get_future().wait();
  EXPECT_EQ(T.Trims(), 2);
}
