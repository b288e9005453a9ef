// The allocator's free memory handed back to the system: a trim comes a moment after it is asked,
// at most once an interval however often it is asked, never while a request's handler runs nor
// while requests keep the workers busy, but soon under light traffic; and on the trimmer's own
// thread, so that asking never waits for a trim nor runs one under the asker's locks.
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

TEST(MemoryTrim, ATrimDueWhileRequestsRunBeginsOnlyInALullOfLightTraffic) {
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
      {1000ms, 0, false, false, false},   // due: the watch of the traffic begins
      {1500ms, 1, false, false, false},   // a handler runs
      {1900ms, 1, false, false, false},
      {2000ms, 0, false, false, false},   // watched for the quiet time, but most looks found one
      {2500ms, 0, true, false, false},    // one ran between the looks
      {2600ms, 0, false, false, true},    // a lull, and the last second's traffic was light
      {2600ms, 0, false, false, false},   // once
      {4000ms, 0, false, true, false},    // asked again: the interval from the last trim holds it
      {13000ms, 2, false, false, false},  // past the interval, two handlers run
      {13500ms, 1, false, false, false},  // one of them ended
      {13900ms, 1, false, false, false},
      {14000ms, 0, false, false, false},  // none runs, but most looks of the last second found one
      {14100ms, 0, false, false, true},   // half of them: the traffic is light again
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

// Traffic of handlers that begin every Period (from Phase) and run for Length each, watched by
// the trimmer's looks every MemoryTrimLook of a clock of the test's for a minute after an ask.
TEST(MemoryTrim, ADueTrimComesSoonUnderLightTrafficAndNeverWhileTheWorkersAreKeptBusy) {
  struct Traffic {
    const char* Name;
    std::chrono::milliseconds Period, Length, Phase;
    bool Trims;  // within the minute, and then within a moment of the quiet time
  } Cases[] = {
      {"no request", 0ms, 0ms, 0ms, true},
      {"a viewer's timer every 0.3 s", 300ms, 10ms, 20ms, true},
      {"a user's heavier steps every 0.3 s, a third of the time", 300ms, 100ms, 20ms, true},
      {"a monitor every 0.2 s", 200ms, 5ms, 20ms, true},
      {"twelve quick requests a second, each lull a look long", 80ms, 5ms, 20ms, false},
      {"a flood: a handler always runs", 10ms, 500ms, 0ms, false},
      {"a flood of quick requests, none caught running", 20ms, 1ms, 5ms, false},
      {"a flood that leaves a lull a look long", 200ms, 160ms, 10ms, false},
  };
  for (const Traffic& C : Cases) {
    const auto T0 = rt::TMemoryTrimmer::TClock::time_point{} + 1h;
    auto Now = T0;
    // What the handlers did up to Now: those begun, and those of them not yet ended.
    const auto Work = [&] {
      rt::TMemoryTrimHold::TWork W;
      const long long Since = (Now - T0 - C.Phase) / 1ms, Period = C.Period.count(), Length = C.Length.count();
      if (Period == 0 || Since < 0) return W;
      const long long Last = Since / Period, FirstRunning = Since < Length ? 0 : (Since - Length) / Period + 1;
      W.Begun = Last + 1;
      W.Running = static_cast<long>(Last - FirstRunning + 1);
      return W;
    };
    int Trimmed = 0;
    rt::TMemoryTrimmer T([&] { ++Trimmed; }, 10s, 1s, Work, 1s);
    T.Ask(T0);
    auto TrimmedAt = T0;
    for (; Now < T0 + 60s && Trimmed == 0; Now += rt::MemoryTrimLook)
      if (T.TrimIfDue(Now)) TrimmedAt = Now;
    EXPECT_EQ(Trimmed == 1, C.Trims) << C.Name;
    if (C.Trims) {
      EXPECT_LE(TrimmedAt - T0, 1s + 1s + C.Period + 2 * rt::MemoryTrimLook) << C.Name;
    }
  }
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
