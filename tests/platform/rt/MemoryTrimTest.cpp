// The allocator's free memory handed back to the system: a trim comes a moment after it is asked,
// at most once an interval however often it is asked, never while a request's handler runs nor in a
// lull between requests, and on the trimmer's own thread, so that asking never waits for a trim nor
// runs one under the asker's locks.
#include <gtest/gtest.h>

#include <future>
#include <optional>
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

TEST(MemoryTrim, ATrimDueWhileRequestsRunBeginsOnlyOnceNoneHasRunForTheQuietTime) {
  int Trimmed = 0;
  rt::TMemoryTrimmer T([&] { ++Trimmed; }, 10s, 1s, &rt::TMemoryTrimHold::Work, 1s);
  const auto T0 = rt::TMemoryTrimmer::TClock::time_point{} + 1h;
  // Handlers running at each look (each holds trims off; two count as one), and whether a quick
  // one began and ended since the look before.
  std::optional<rt::TMemoryTrimHold> First, Second;
  struct Step {
    std::chrono::milliseconds At;
    int Running;
    bool QuickBefore;
    bool Ask;
    bool Trims;
  } Steps[] = {
      {0ms, 0, false, true, false},
      {1000ms, 1, false, false, false},   // due, but a handler runs
      {1500ms, 0, false, false, false},   // none runs: the quiet begins
      {2000ms, 0, true, false, false},    // one ran between the looks: it begins again
      {2999ms, 0, false, false, false},
      {3000ms, 0, false, false, true},    // nothing ran for the quiet time
      {3000ms, 0, false, false, false},   // once
      {4000ms, 0, false, true, false},    // asked again: the interval from the last trim holds it
      {13000ms, 2, false, false, false},  // past the interval, two handlers run
      {13500ms, 1, false, false, false},  // one of them ended
      {14000ms, 0, false, false, false},
      {14999ms, 0, false, false, false},
      {15000ms, 0, false, false, true},
  };
  int Expected = 0;
  for (const Step& S : Steps) {
    if (S.QuickBefore) {
      rt::TMemoryTrimHold Quick;
    }
    if (S.Running >= 1 && !First) First.emplace();
    if (S.Running < 1) First.reset();
    if (S.Running >= 2 && !Second) Second.emplace();
    if (S.Running < 2) Second.reset();
    if (S.Ask) T.Ask(T0 + S.At);
    EXPECT_EQ(T.TrimIfDue(T0 + S.At), S.Trims) << S.At.count() << " ms";
    Expected += S.Trims;
    EXPECT_EQ(Trimmed, Expected) << S.At.count() << " ms";
  }
  EXPECT_EQ(T.Trims(), 2);
}

TEST(MemoryTrim, TheTrimmersThreadTrimsOnceTheHoldEnds) {
  std::promise<void> Ran;
  int Runs = 0;
  rt::TMemoryTrimmer T(
      [&] {
        if (++Runs == 1) Ran.set_value();
      },
      0ms, 0ms, &rt::TMemoryTrimHold::Work);
  std::optional<rt::TMemoryTrimHold> Handler;
  Handler.emplace();
  T.Start();
  T.Ask();
  // Whatever the thread has looked meanwhile, it cannot have trimmed under the hold.
  std::this_thread::sleep_for(3 * rt::MemoryTrimLook);
  EXPECT_EQ(T.Trims(), 0);
  Handler.reset();
  Ran.get_future().wait();
  EXPECT_EQ(T.Trims(), 1);
}
