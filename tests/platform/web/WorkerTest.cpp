#include "platform/web/Worker.h"

#include "platform/rt/WorkAccount.h"
#include "platform/web/Application.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>
#include <functional>
#include <optional>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace web;
using namespace std::chrono_literals;

namespace {

// Runs steps until cancelled, with a safe point after each.
void Steps(TIWWorker& W, std::atomic<int>& Count) {
  while (!W.Cancelled()) {
    W.SetProgress("Page " + std::to_string(++Count), Count);
    W.SafePoint();
    std::this_thread::sleep_for(1ms);
  }
}

void WaitFor(const std::function<bool()>& Cond) {
  for (int i = 0; i < 5000 && !Cond(); ++i) std::this_thread::sleep_for(1ms);
}

}  // namespace

TEST(Worker, RunsOffTheCallerAndReportsProgressUntilCancelled) {
  TIWWorker W;
  std::atomic<int> Count{0};
  ASSERT_TRUE(W.Start([&](TIWWorker& Self) { Steps(Self, Count); }));
  EXPECT_FALSE(W.Start([](TIWWorker&) {})) << "one job at a time";
  WaitFor([&] { return W.ProgressCount() >= 3; });
  EXPECT_TRUE(W.Running());
  EXPECT_EQ(W.ProgressText().rfind("Page ", 0), 0u);
  const auto asked = std::chrono::steady_clock::now();
  W.Cancel();
  W.Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  EXPECT_FALSE(W.Running());
  EXPECT_TRUE(W.TakeFinished());
  EXPECT_FALSE(W.TakeFinished()) << "the end is seen once";
  EXPECT_EQ(W.Error(), "");
}

TEST(Worker, AFailingJobLeavesItsMessageAndANewJobCanStart) {
  TIWWorker W;
  ASSERT_TRUE(W.Start([](TIWWorker&) { throw std::runtime_error("The report could not be prepared"); }));
  W.Wait();
  EXPECT_EQ(W.Error(), "The report could not be prepared");
  std::atomic<bool> Ran{false};
  ASSERT_TRUE(W.Start([&](TIWWorker&) { Ran = true; }));
  W.Wait();
  EXPECT_TRUE(Ran);
  EXPECT_EQ(W.Error(), "");
}

// A job its Cancel stops inside a load or a drawing (at an object, not at a safe point) ended as
// asked: it leaves no error for its user to be told. A stop raised in a job nobody cancelled is
// its failure, as any other.
TEST(Worker, AJobItsCancelStopsAtAnObjectLeavesNoErrorAndAnUnaskedStopLeavesOne) {
  for (const bool Cancelled : {true, false}) {
    SCOPED_TRACE(Cancelled ? "cancelled" : "not cancelled");
    TIWWorker W;
    std::atomic<bool> Begun{false};
    ASSERT_TRUE(W.Start([&](TIWWorker& Self) {
      Begun = true;
      if (Cancelled) {
        while (!Self.Cancelled()) std::this_thread::sleep_for(1ms);
        // The object's checkpoint, as a drawing meets it: the cancel's stop flag is raised there.
        ASSERT_TRUE(rt::WorkStopAsked());
      }
      rt::ThrowWorkStop();
    }));
    WaitFor([&] { return Begun.load(); });
    if (Cancelled) W.Cancel();
    W.Wait();
    EXPECT_EQ(W.Error(), Cancelled ? "" : "Stopped");
  }
}

TEST(Worker, CallsFromRequestsRunOnTheJobsThreadAtItsSafePoints) {
  TIWWorker W;
  std::atomic<int> Count{0};
  std::thread::id JobThread;
  std::atomic<bool> Begun{false};
  ASSERT_TRUE(W.Start([&](TIWWorker& Self) {
    JobThread = std::this_thread::get_id();
    Begun = true;
    Steps(Self, Count);
  }));
  // The job's thread is known first (a call may also run before the job's first step).
  WaitFor([&] { return Begun.load(); });
  std::thread::id RanOn;
  ASSERT_TRUE(W.RunAtSafePoint([&] { RanOn = std::this_thread::get_id(); }, 5s));
  EXPECT_EQ(RanOn, JobThread);
  W.Cancel();
  W.Wait();
  bool Direct = false;
  EXPECT_TRUE(W.RunAtSafePoint([&] { Direct = true; }, 1ms)) << "without a job the call runs at once";
  EXPECT_TRUE(Direct);
}

TEST(Worker, ACallTheJobNeverReachesTimesOutAndNeverRuns) {
  TIWWorker W;
  std::atomic<bool> Release{false}, Begun{false};
  ASSERT_TRUE(W.Start([&](TIWWorker&) {
    Begun = true;
    while (!Release) std::this_thread::sleep_for(1ms);  // a long step without safe points
  }));
  // Before its first step the job's start is a safe point of its own.
  WaitFor([&] { return Begun.load(); });
  std::atomic<bool> Ran{false};
  EXPECT_FALSE(W.RunAtSafePoint([&] { Ran = true; }, 50ms));
  Release = true;
  W.Wait();
  EXPECT_FALSE(Ran) << "a call taken back does not run later";
}

TEST(Worker, QuestionsWaitForTheBrowsersAnswerAndCancelRefusesThem) {
  struct Case {
    const char* Name;
    bool Cancel;
    std::optional<std::string> Expected;
  };
  for (const Case& c : {Case{"answered", false, std::string("Rename duplicates")}, Case{"cancelled", true, std::nullopt}}) {
    SCOPED_TRACE(c.Name);
    TIWWorker W;
    std::optional<std::string> Got = std::string("unset");
    ASSERT_TRUE(W.Start([&](TIWWorker& Self) { Got = Self.Ask("inherit"); }));
    WaitFor([&] { return !W.Question().empty(); });
    EXPECT_EQ(W.Question(), "inherit");
    // A request's call still gets through while the job waits for its answer.
    bool Ran = false;
    EXPECT_TRUE(W.RunAtSafePoint([&] { Ran = true; }, 5s));
    EXPECT_TRUE(Ran);
    if (c.Cancel) {
      W.Cancel();
    } else {
      EXPECT_TRUE(W.Answer("Rename duplicates"));
    }
    W.Wait();
    EXPECT_EQ(Got, c.Expected);
    EXPECT_EQ(W.Question(), "");
    EXPECT_FALSE(W.Answer("late")) << "nothing waits any more";
  }
}

TEST(Worker, TheWorkersEndCancelsAndWaitsForItsJob) {
  std::atomic<bool> Ended{false};
  {
    TIWWorker W;
    ASSERT_TRUE(W.Start([&](TIWWorker& Self) {
      EXPECT_FALSE(Self.Ask("password").has_value());
      Ended = true;
    }));
    WaitFor([&] { return !W.Question().empty(); });
  }
  EXPECT_TRUE(Ended);
}

namespace {

// Restores the pool's limits after a test that narrows them. The waiting jobs' memory is given
// in jobs.
struct TPoolLimits {
  TPoolLimits(std::size_t Threads, std::size_t PerClient, std::size_t Reserved = 0,
              std::size_t AskingPerClient = DefaultMaxAskingJobBytesPerClient / AskingJobBytes,
              std::size_t Asking = DefaultMaxAskingJobBytes / AskingJobBytes) {
    SetJobPoolLimits(Threads, PerClient, Reserved, AskingPerClient * AskingJobBytes, Asking * AskingJobBytes);
  }
  ~TPoolLimits() {
    SetJobPoolLimits(DefaultMaxJobThreads, DefaultMaxJobsPerClient, DefaultReservedJobThreads,
                     DefaultMaxAskingJobBytesPerClient, DefaultMaxAskingJobBytes);
  }
};

// A session of one address, whose workers' jobs count against that address's share.
struct TSession {
  TIWApplication App;
  TIWWorker W[3];
  explicit TSession(const char* Address) {
    TIWRequest R;
    R.RemoteAddr = Address;
    App.BeginRequest(R, 0);
  }
  bool Start(int I, TIWWorker::TJob Job, std::function<void()> OnCancel = {}) {
    TCurrentApplicationScope Scope(&App);
    return W[I].Start(std::move(Job), std::move(OnCancel));
  }
};

// Something a job waits on until the test lets it go.
struct TGate {
  std::mutex M;
  std::condition_variable C;
  bool Open = false;
  void Pass() {
    std::unique_lock<std::mutex> lk(M);
    C.wait(lk, [&] { return Open; });
  }
  void Release() {
    std::lock_guard<std::mutex> lk(M);
    Open = true;
    C.notify_all();
  }
};

// The names of jobs in the order they started.
struct TStarts {
  std::mutex M;
  std::vector<std::string> Names;
  void Add(const std::string& N) {
    std::lock_guard<std::mutex> lk(M);
    Names.push_back(N);
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lk(M);
    return Names;
  }
};

}  // namespace

TEST(Worker, JobsRunOnABoundedPoolAndTheNextWaitsItsTurn) {
  TPoolLimits Limits(2, 0);
  std::atomic<int> Ran{0};
  TGate Gate;
  TIWWorker W[4];
  for (TIWWorker& w : W)
    ASSERT_TRUE(w.Start([&](TIWWorker&) {
      ++Ran;
      Gate.Pass();
    }));
  WaitFor([&] { return Ran.load() == 2; });
  EXPECT_EQ(JobPoolCounts().Running, 2u);
  WaitFor([] { return JobPoolCounts().Threads <= 2; });
  EXPECT_LE(JobPoolCounts().Threads, 2u) << "no thread past the pool's size";
  EXPECT_TRUE(W[2].Queued());
  EXPECT_EQ(W[2].Place(), 1u);
  EXPECT_EQ(W[3].Place(), 2u);
  EXPECT_TRUE(W[3].Running()) << "a queued job counts as running for its session";
  // A queued job that is cancelled ends without having run.
  W[3].Cancel();
  W[3].Wait();
  EXPECT_TRUE(W[3].TakeFinished());
  Gate.Release();
  W[2].Wait();
  EXPECT_EQ(Ran.load(), 3) << "the cancelled job never ran";
  for (TIWWorker& w : W) w.Wait();
}

TEST(Worker, OneClientHoldsOnlyItsShareOfThePoolAndTheSessionsBoardCancelsItsJobs) {
  TPoolLimits Limits(4, 1, 0);
  std::atomic<int> Ran{0};
  TSession A("10.0.0.1"), B("10.0.0.2");
  TGate GateA, GateB;
  std::atomic<int> Hooks{0};
  for (int I : {0, 1}) {
    ASSERT_TRUE(A.Start(I, [&](TIWWorker&) { ++Ran, GateA.Pass(); }, [&] { ++Hooks, GateA.Release(); }));
    ASSERT_TRUE(B.Start(I, [&](TIWWorker& Self) {
      ++Ran;
      GateB.Pass();
      Self.Ask("export-options");
    }));
  }
  WaitFor([&] { return Ran.load() == 2; });
  EXPECT_EQ(Ran.load(), 2) << "one job of each address runs; the second of each waits although threads are free";
  EXPECT_TRUE(A.W[1].Queued());
  EXPECT_TRUE(B.W[1].Queued());
  EXPECT_EQ(A.App.JobBoard()->Running(), 2);
  // The session's end: every job of it cancelled, the running one's hook called, the queued one
  // never run; the other session's jobs go on.
  const std::uint64_t Before = A.App.JobBoard()->Version();
  A.App.JobBoard()->CancelAll();
  WaitFor([&] { return A.App.JobBoard()->Running() == 0; });
  EXPECT_EQ(A.App.JobBoard()->Running(), 0);
  EXPECT_EQ(Hooks.load(), 1) << "the queued job had nothing to stop";
  EXPECT_NE(A.App.JobBoard()->Version(), Before) << "the page's poll learns of it";
  EXPECT_EQ(B.App.JobBoard()->Running(), 2);
  // The board tells a waiting poll when a job asks; the asking job's place goes to the next.
  const std::uint64_t Seen = B.App.JobBoard()->Version();
  GateB.Release();
  EXPECT_TRUE(B.App.JobBoard()->WaitChange(Seen, 5s));
  WaitFor([&] { return !B.W[0].Question().empty() && !B.W[1].Question().empty(); });
  EXPECT_EQ(Ran.load(), 3);
  B.App.JobBoard()->CancelAll();
  for (TSession* S : {&A, &B})
    for (TIWWorker& w : S->W) w.Wait();
}

TEST(Worker, AddressesTakeTurnsInTheQueue) {
  TPoolLimits Limits(1, 4);
  TSession Blocker("10.0.0.9"), A("10.0.0.1"), B("10.0.0.2"), C("10.0.0.3");
  TGate Gate;
  TStarts Starts;
  ASSERT_TRUE(Blocker.Start(0, [&](TIWWorker&) { Gate.Pass(); }));
  WaitFor([&] { return !Blocker.W[0].Queued(); });
  // Queued address by address: A's three first, then B's two, then C's one.
  struct TJob {
    TSession* S;
    int I;
    const char* Name;
    std::size_t Place;
  };
  const TJob Jobs[] = {{&A, 0, "a1", 1}, {&A, 1, "a2", 4}, {&A, 2, "a3", 6},
                       {&B, 0, "b1", 2}, {&B, 1, "b2", 5}, {&C, 0, "c1", 3}};
  for (const TJob& J : Jobs) ASSERT_TRUE(J.S->Start(J.I, [&, N = J.Name](TIWWorker&) { Starts.Add(N); }));
  for (const TJob& J : Jobs) EXPECT_EQ(J.S->W[J.I].Place(), J.Place) << J.Name;
  Gate.Release();
  for (const TJob& J : Jobs) J.S->W[J.I].Wait();
  EXPECT_EQ(Starts.Get(), (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2", "a3"}));
}

TEST(Worker, AnAddressWithNothingRunningStartsOnAKeptThreadWhileThePoolIsFull) {
  TPoolLimits Limits(2, 2, 1);
  TSession A("10.0.0.1"), B("10.0.0.2"), C("10.0.0.3");
  TGate GateA, GateB, GateC;
  std::atomic<int> Ran{0};
  auto Blocking = [&](TGate& G) {
    return [&](TIWWorker&) {
      ++Ran;
      G.Pass();
    };
  };
  ASSERT_TRUE(A.Start(0, Blocking(GateA)));
  ASSERT_TRUE(A.Start(1, Blocking(GateA)));
  ASSERT_TRUE(A.Start(2, Blocking(GateA)));
  WaitFor([&] { return Ran.load() == 2; });
  EXPECT_TRUE(A.W[2].Queued()) << "past the pool's size";
  ASSERT_TRUE(B.Start(0, Blocking(GateB)));
  WaitFor([&] { return Ran.load() == 3; });
  EXPECT_FALSE(B.W[0].Queued()) << "B had nothing running: it takes the kept thread";
  ASSERT_TRUE(C.Start(0, Blocking(GateC)));
  EXPECT_TRUE(C.W[0].Queued()) << "the kept thread is taken";
  GateB.Release();
  B.W[0].Wait();
  WaitFor([&] { return Ran.load() == 4; });
  EXPECT_FALSE(C.W[0].Queued()) << "the kept thread goes to the next address with nothing running";
  EXPECT_TRUE(A.W[2].Queued()) << "A's job waits for a place of the pool";
  GateC.Release();
  GateA.Release();
  for (TSession* S : {&A, &B, &C})
    for (TIWWorker& w : S->W) w.Wait();
  EXPECT_EQ(Ran.load(), 5);
}

TEST(Worker, AJobWaitingOnTheBrowserGivesItsPlaceBackAndTakesOneInItsAddresssTurnWhenAnswered) {
  // One place; an address may have one job waiting without its place.
  TPoolLimits Limits(1, 4, 0, 1);
  TSession A("10.0.0.1"), B("10.0.0.2"), C("10.0.0.3");
  TGate GateA, GateB;
  TStarts Starts;
  ASSERT_TRUE(A.Start(0, [&](TIWWorker& Self) {
    Starts.Add("a asks");
    EXPECT_EQ(Self.Ask("export-options"), std::optional<std::string>("ok"));
    Starts.Add("a answered");
    GateA.Pass();
  }));
  // The question shows a moment before the job gives its place back: wait for both.
  WaitFor([&] { return !A.W[0].Question().empty() && JobPoolCounts().Asking == 1; });
  EXPECT_EQ(JobPoolCounts().Asking, 1u);
  // Its place went back: B's job runs meanwhile, C's waits for the place.
  ASSERT_TRUE(B.Start(0, [&](TIWWorker&) {
    Starts.Add("b");
    GateB.Pass();
  }));
  WaitFor([&] { return Starts.Get().size() == 2; });
  ASSERT_TRUE(C.Start(0, [&](TIWWorker&) { Starts.Add("c"); }));
  EXPECT_TRUE(C.W[0].Queued());
  // Answered, A waits in its address's queue without taking a place; C came to the turns
  // first and takes B's place, then A.
  EXPECT_TRUE(A.W[0].Answer("ok"));
  WaitFor([] { return JobPoolCounts().Asking == 0; });
  EXPECT_EQ(JobPoolCounts().Yielding, 1u) << "A waits for a place now";
  EXPECT_EQ(JobPoolCounts().Running, 1u) << "B keeps its place";
  GateB.Release();
  C.W[0].Wait();
  WaitFor([&] { return Starts.Get().size() == 4; });
  EXPECT_EQ(Starts.Get(), (std::vector<std::string>{"a asks", "b", "c", "a answered"}));
  GateA.Release();
  A.W[0].Wait();
  // Past its share of waiting jobs (one here) an address's oldest question gives way: it is
  // refused, and the newer one waits, neither holding a place.
  std::optional<std::string> First = std::string("unset");
  ASSERT_TRUE(A.Start(1, [&](TIWWorker& Self) { First = Self.Ask("inherit"); }));
  WaitFor([&] { return !A.W[1].Question().empty(); });
  ASSERT_TRUE(A.Start(2, [](TIWWorker& Self) { Self.Ask("inherit"); }));
  A.W[1].Wait();
  EXPECT_EQ(First, std::nullopt);
  WaitFor([&] { return !A.W[2].Question().empty(); });
  WaitFor([] { return JobPoolCounts().Running == 0 && JobPoolCounts().Asking == 1; });
  EXPECT_EQ(JobPoolCounts().Asking, 1u);
  EXPECT_EQ(JobPoolCounts().Running, 0u);
  A.App.JobBoard()->CancelAll();
  for (TSession* S : {&A, &B, &C})
    for (TIWWorker& w : S->W) w.Wait();
  EXPECT_EQ(JobPoolCounts().Asking, 0u);
}

TEST(Worker, AQuestionOfAPageThatFellSilentIsRefused) {
  TSession A("10.0.0.1");
  std::optional<std::string> Got = std::string("unset");
  ASSERT_TRUE(A.Start(0, [&](TIWWorker& Self) { Got = Self.Ask("export-options"); }));
  WaitFor([&] { return !A.W[0].Question().empty(); });
  // Heard just now: the question waits.
  A.App.JobBoard()->Heard();
  EXPECT_TRUE(A.W[0].Running());
  EXPECT_EQ(A.W[0].Question(), "export-options");
  // Last heard longer ago than the page may stay silent: the tab is gone.
  A.App.JobBoard()->Heard(std::chrono::steady_clock::now() - TIWWorker::MaxPageSilence - 1s);
  A.W[0].Wait();
  EXPECT_EQ(Got, std::nullopt);
  EXPECT_EQ(A.W[0].Question(), "");
}

TEST(Worker, WaitingJobsHoldNoPlaceWhateverTheirAddressesCountWithinTheirMemory) {
  // One place and one kept thread; waiting jobs: two per address, three in all.
  TPoolLimits Limits(1, 4, 1, 2, 3);
  TSession A("10.0.0.1"), B("10.0.0.2"), C("10.0.0.3"), D("10.0.0.4");
  std::optional<std::string> Got[3];
  for (int I = 0; I < 3; ++I) Got[I] = std::string("unset");
  for (int I : {0, 1}) {
    ASSERT_TRUE(A.Start(I, [&, I](TIWWorker& Self) { Got[I] = Self.Ask("export-options"); }));
    WaitFor([&] { return !A.W[I].Question().empty(); });
  }
  // The question shows a moment before its place goes back.
  WaitFor([] { return JobPoolCounts().Asking == 2 && JobPoolCounts().Running == 0; });
  EXPECT_EQ(JobPoolCounts().Asking, 2u);
  EXPECT_EQ(JobPoolCounts().Running, 0u) << "A's questions hold no place";
  // A job of A's while the place is taken: A holds no place, but its waiting jobs count as held,
  // so it does not take the kept thread.
  TGate GateB;
  ASSERT_TRUE(B.Start(0, [&](TIWWorker&) { GateB.Pass(); }));
  WaitFor([&] { return !B.W[0].Queued(); });
  ASSERT_TRUE(A.Start(2, [](TIWWorker&) {}));
  EXPECT_TRUE(A.W[2].Queued());
  // C's question makes three waiting, within the whole; D's a fourth: the oldest of the address
  // with most waiting (A's first) gives way.
  ASSERT_TRUE(C.Start(0, [](TIWWorker& Self) { Self.Ask("export-options"); }));
  WaitFor([&] { return !C.W[0].Question().empty(); });
  EXPECT_EQ(Got[0], std::string("unset"));
  ASSERT_TRUE(D.Start(0, [](TIWWorker& Self) { Self.Ask("export-options"); }));
  WaitFor([&] { return !D.W[0].Question().empty(); });
  A.W[0].Wait();
  EXPECT_EQ(Got[0], std::nullopt);
  EXPECT_EQ(A.W[1].Question(), "export-options");
  EXPECT_EQ(C.W[0].Question(), "export-options");
  GateB.Release();
  A.W[2].Wait();
  for (TSession* S : {&A, &B, &C, &D}) S->App.JobBoard()->CancelAll();
  for (TSession* S : {&A, &B, &C, &D})
    for (TIWWorker& w : S->W) w.Wait();
  EXPECT_EQ(JobPoolCounts().Asking, 0u);
}

namespace {

// The clock the pool measures a job's slice by, moved by the test alone.
struct TTestClock {
  static inline std::atomic<std::int64_t> Ns{0};
  static std::chrono::steady_clock::time_point Now() {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(Ns.load()));
  }
  TTestClock() { SetJobPoolClock(&Now); }
  ~TTestClock() { SetJobPoolClock(nullptr); }
  void Advance(std::chrono::nanoseconds D) { Ns += D.count(); }
};

// A long job whose pages the test lets through one at a time: each page ends at a safe point.
// Started with Start(), its cancel ends it, so that a failed check leaves no job waiting.
struct TPaged {
  std::mutex M;
  std::condition_variable C;
  int Permits = 0, Done = 0;
  bool Started = false, Stop = false;

  TIWWorker::TJob Job() {
    return [this](TIWWorker& W) {
      {
        std::lock_guard<std::mutex> lk(M);
        Started = true;
        C.notify_all();
      }
      for (;;) {
        {
          std::unique_lock<std::mutex> lk(M);
          C.wait(lk, [&] { return Permits > 0 || Stop; });
          if (Stop) return;
          --Permits;
        }
        W.SafePoint();
        std::lock_guard<std::mutex> lk(M);
        ++Done;
        C.notify_all();
      }
    };
  }
  bool Start(TSession& S, int I) { return S.Start(I, Job(), [this] { End(); }); }
  // Lets one more page through.
  void Allow() {
    std::lock_guard<std::mutex> lk(M);
    ++Permits;
    C.notify_all();
  }
  // Lets one page through and waits for its safe point to return.
  bool Page() {
    std::unique_lock<std::mutex> lk(M);
    const int Want = Done + 1;
    ++Permits;
    C.notify_all();
    return C.wait_for(lk, 20s, [&] { return Done >= Want; });
  }
  // Waits until the job has done N pages: a page it gave its place up at is done once the place
  // comes back to it.
  bool WaitPages(int N) {
    std::unique_lock<std::mutex> lk(M);
    return C.wait_for(lk, 20s, [&] { return Done >= N; });
  }
  bool WaitStarted(std::chrono::milliseconds Timeout = 20s) {
    std::unique_lock<std::mutex> lk(M);
    return C.wait_for(lk, Timeout, [&] { return Started; });
  }
  int Pages() {
    std::lock_guard<std::mutex> lk(M);
    return Done;
  }
  void End() {
    std::lock_guard<std::mutex> lk(M);
    Stop = true;
    C.notify_all();
  }
};

}  // namespace

TEST(Worker, ALongJobKeepsItsPlaceForItsSliceThenHandsItToTheWaitingAddress) {
  TPoolLimits Limits(1, 4, 0);
  TTestClock Clock;
  TPaged PA, PA2, PB;
  TSession A("10.0.0.1"), B("10.0.0.2");
  ASSERT_TRUE(PA.Start(A, 0));
  ASSERT_TRUE(PA.WaitStarted());
  // Nobody else waits: however long it has run, the job keeps its place.
  Clock.Advance(JobTurnSlice * 3);
  ASSERT_TRUE(PA.Page());
  // Its own address's next job waits, which takes nothing from it either.
  ASSERT_TRUE(PA2.Start(A, 1));
  Clock.Advance(JobTurnSlice * 3);
  ASSERT_TRUE(PA.Page());
  EXPECT_EQ(JobPoolCounts().Yielding, 0u);
  // Another address waits: within the slice (counted from the last look, a page ago) the job
  // keeps its place page after page.
  ASSERT_TRUE(PB.Start(B, 0));
  ASSERT_TRUE(B.W[0].Queued());
  for (int I = 0; I < 5; ++I) ASSERT_TRUE(PA.Page());
  Clock.Advance(JobTurnSlice - 1ms);
  ASSERT_TRUE(PA.Page());
  EXPECT_TRUE(B.W[0].Queued()) << "a job that has not run its slice keeps its place";
  EXPECT_EQ(JobPoolCounts().Yielding, 0u);
  // Its slice run, it gives the place up at its next safe point, to B rather than its own
  // address's queued job.
  Clock.Advance(1ms);
  PA.Allow();
  ASSERT_TRUE(PB.WaitStarted());
  EXPECT_EQ(JobPoolCounts().Yielding, 1u);
  EXPECT_TRUE(A.W[1].Queued());
  for (TSession* S : {&A, &B}) S->App.JobBoard()->CancelAll();
  for (TSession* S : {&A, &B})
    for (TIWWorker& w : S->W) w.Wait();
  EXPECT_EQ(JobPoolCounts().Yielding, 0u);
}

TEST(Worker, TurnsGoAddressByAddressAndEachHandOverWakesOnlyTheJobWhoseTurnItIs) {
  TPoolLimits Limits(1, 4, 0);
  TTestClock Clock;
  TPaged P[4];
  TSession S[] = {TSession("10.0.0.1"), TSession("10.0.0.2"), TSession("10.0.0.3"), TSession("10.0.0.4")};
  ASSERT_TRUE(P[0].Start(S[0], 0));
  ASSERT_TRUE(P[0].WaitStarted());
  for (int I : {1, 2, 3}) ASSERT_TRUE(P[I].Start(S[I], 0));
  const std::uint64_t Wakeups = JobPoolCounts().TurnWakeups;
  // Each in turn runs its slice and gives way to the next, queued in the order they came; the
  // ones that gave way sleep meanwhile.
  for (int I : {0, 1, 2}) {
    ASSERT_TRUE(P[I].Page());
    Clock.Advance(JobTurnSlice);
    P[I].Allow();
    ASSERT_TRUE(P[I + 1].WaitStarted()) << I;
    WaitFor([&] { return JobPoolCounts().Yielding == static_cast<std::size_t>(I + 1); });
    EXPECT_EQ(JobPoolCounts().Yielding, static_cast<std::size_t>(I + 1));
    EXPECT_EQ(JobPoolCounts().TurnWakeups, Wakeups) << "a fresh job starts on a thread; nobody asleep is woken";
  }
  // The last gives way to the first again: that one job wakes and runs on, the two others stay
  // asleep; then the second's turn.
  const int Before[] = {P[0].Pages(), P[1].Pages()};
  for (int I : {0, 1}) {
    Clock.Advance(JobTurnSlice);
    P[I == 0 ? 3 : 0].Allow();
    {
      std::unique_lock<std::mutex> lk(P[I].M);
      ASSERT_TRUE(P[I].C.wait_for(lk, 20s, [&] { return P[I].Done > Before[I]; })) << I;
    }
    EXPECT_EQ(JobPoolCounts().TurnWakeups, Wakeups + I + 1) << "exactly the job whose turn it is woke";
    EXPECT_EQ(JobPoolCounts().Running, 1u);
    EXPECT_EQ(JobPoolCounts().Yielding, 3u);
  }
  EXPECT_EQ(P[2].Pages(), 1);
  EXPECT_EQ(P[3].Pages(), 0) << "its page is done once the place comes back to it";
  for (TSession& s : S) s.App.JobBoard()->CancelAll();
  for (TSession& s : S)
    for (TIWWorker& w : s.W) w.Wait();
  EXPECT_EQ(JobPoolCounts().Yielding, 0u);
}

TEST(Worker, ALongJobGivesItsPlaceUpBetweenPagesWhileAnotherAddressWaits) {
  TPoolLimits Limits(1, 4, 0);
  TTestClock Clock;
  TSession A("10.0.0.1"), B("10.0.0.2");
  constexpr int Pages = 100000;
  std::atomic<int> Page{0};
  std::atomic<bool> BRan{false};
  int PagesWhenBRan = -1;
  TStarts Starts;
  TGate BQueued;
  ASSERT_TRUE(A.Start(0, [&](TIWWorker& Self) {
    for (int P = 1; P <= Pages && !BRan; ++P) {
      Page = P;
      if (P == 1) BQueued.Pass();
      Self.SafePoint();
    }
    Starts.Add("a done");
  }));
  WaitFor([&] { return Page.load() > 0; });
  TGate GateB;
  ASSERT_TRUE(B.Start(0, [&](TIWWorker&) {
    PagesWhenBRan = Page.load();
    Starts.Add("b");
    BRan = true;
    GateB.Pass();
  }));
  EXPECT_TRUE(B.W[0].Queued()) << "the one place is A's";
  Clock.Advance(JobTurnSlice);
  BQueued.Release();
  // A waits for its turn while B runs; a request's call reaches A's thread meanwhile.
  WaitFor([&] { return JobPoolCounts().Yielding == 1 && Starts.Get().size() == 1; });
  EXPECT_EQ(JobPoolCounts().Yielding, 1u);
  bool Called = false;
  EXPECT_TRUE(A.W[0].RunAtSafePoint([&] { Called = true; }, 60s));
  EXPECT_TRUE(Called);
  EXPECT_EQ(JobPoolCounts().Running, 1u) << "B keeps the place meanwhile";
  GateB.Release();
  A.W[0].Wait();
  B.W[0].Wait();
  EXPECT_EQ(Starts.Get(), (std::vector<std::string>{"b", "a done"}));
  EXPECT_LT(PagesWhenBRan, Pages) << "B started between A's pages, not after them";
  EXPECT_EQ(JobPoolCounts().Yielding, 0u);
}

TEST(Worker, ANewAddressGetsTheNextTurnAmongLongJobsThenEveryAddressTakesItsTurnInRotation) {
  TPoolLimits Limits(1, 4, 0);
  TTestClock Clock;
  TPaged P[3];
  TSession S[] = {TSession("10.0.0.1"), TSession("10.0.0.2"), TSession("10.0.0.3")};
  TSession N("10.0.0.9");
  ASSERT_TRUE(P[0].Start(S[0], 0));
  ASSERT_TRUE(P[0].WaitStarted());
  for (int I : {1, 2}) ASSERT_TRUE(P[I].Start(S[I], 0));
  // A's slice to B, B's to C: A and B wait in the turns for their place back.
  for (int I : {0, 1}) {
    ASSERT_TRUE(P[I].Page());
    Clock.Advance(JobTurnSlice);
    P[I].Allow();
    ASSERT_TRUE(P[I + 1].WaitStarted()) << I;
  }
  ASSERT_TRUE(P[2].Page());
  // A newcomer's short job is next, ahead of the addresses that waited longer but have had turns.
  std::atomic<bool> NRan{false};
  TGate GateN;
  ASSERT_TRUE(N.Start(0, [&](TIWWorker&) {
    NRan = true;
    GateN.Pass();
  }));
  EXPECT_EQ(N.W[0].Place(), 1u);
  Clock.Advance(JobTurnSlice);
  P[2].Allow();
  WaitFor([&] { return NRan.load(); });
  EXPECT_TRUE(NRan.load()) << "the newcomer takes C's place";
  EXPECT_EQ(JobPoolCounts().Running, 1u);
  EXPECT_EQ(JobPoolCounts().Yielding, 3u);
  EXPECT_EQ(P[0].Pages() + P[1].Pages() + P[2].Pages(), 3) << "A, B and C wait meanwhile";
  GateN.Release();
  N.W[0].Wait();
  // The newcomer's next job, just after its first, waits behind the addresses served before.
  std::atomic<bool> NRanAgain{false};
  ASSERT_TRUE(N.Start(1, [&](TIWWorker&) { NRanAgain = true; }));
  // Then A, B, C, the newcomer, A, B, C: each is handed the place in turn and gets its page
  // done, one at a time.
  for (int Round = 0; Round < 2; ++Round)
    for (int I = 0; I < 3; ++I) {
      ASSERT_TRUE(P[I].WaitPages(2 + Round)) << Round << ' ' << I;
      EXPECT_EQ(NRanAgain.load(), Round == 1) << Round << ' ' << I;
      for (int J = 0; J < 3; ++J) EXPECT_EQ(P[J].Pages(), J <= I ? 2 + Round : 1 + Round) << Round << ' ' << J;
      EXPECT_EQ(JobPoolCounts().Running, 1u);
      Clock.Advance(JobTurnSlice);
      P[I].Allow();
    }
  for (TSession& s : S) s.App.JobBoard()->CancelAll();
  for (TSession& s : S)
    for (TIWWorker& w : s.W) w.Wait();
  EXPECT_EQ(JobPoolCounts().Yielding, 0u);
  // A job's place is left just after its worker has seen it end.
  WaitFor([] { return JobPoolCounts().Running == 0; });
  EXPECT_EQ(JobPoolCounts().Running, 0u);
}

TEST(Worker, AnAnsweredJobWaitsForItsAddresssTurnWithoutTakingAPlacePastThePool) {
  TPoolLimits Limits(1, 4, 0);
  TTestClock Clock;
  TPaged P[3];
  TSession S[] = {TSession("10.0.0.1"), TSession("10.0.0.2"), TSession("10.0.0.3")};
  TStarts Starts;
  ASSERT_TRUE(P[0].Start(S[0], 0));
  ASSERT_TRUE(P[0].WaitStarted());
  for (int I : {1, 2}) ASSERT_TRUE(P[I].Start(S[I], 0));
  // A second job of A's asks the browser as it begins (an export's panel).
  ASSERT_TRUE(S[0].Start(1, [&](TIWWorker& Self) {
    Starts.Add("asks");
    Starts.Add(Self.Ask("export-options").value_or("refused"));
  }));
  // A's slice to B, B's to C, C's to A's asking job, whose question hands the place on to B.
  for (int I : {0, 1, 2}) {
    ASSERT_TRUE(P[I].Page());
    Clock.Advance(JobTurnSlice);
    P[I].Allow();
    if (I < 2) {
      ASSERT_TRUE(P[I + 1].WaitStarted()) << I;
    }
  }
  ASSERT_TRUE(P[1].WaitPages(2));
  EXPECT_EQ(S[0].W[1].Question(), "export-options");
  // Answered while B runs: the job waits in A's queue and takes no place past the pool's size.
  EXPECT_TRUE(S[0].W[1].Answer("answered"));
  WaitFor([] { return JobPoolCounts().Asking == 0; });
  EXPECT_EQ(JobPoolCounts().Running, 1u);
  EXPECT_EQ(JobPoolCounts().Yielding, 3u);
  // B's place goes to C, whose turn comes before A's; C's to A's answered job, which ends and
  // leaves the place to B; A's long job has its place back after B's and C's next turns.
  Clock.Advance(JobTurnSlice);
  P[1].Allow();
  ASSERT_TRUE(P[2].WaitPages(2));
  EXPECT_EQ(Starts.Get(), (std::vector<std::string>{"asks"}));
  Clock.Advance(JobTurnSlice);
  P[2].Allow();
  S[0].W[1].Wait();
  EXPECT_EQ(Starts.Get(), (std::vector<std::string>{"asks", "answered"}));
  ASSERT_TRUE(P[1].WaitPages(3));
  EXPECT_EQ(P[0].Pages(), 1);
  Clock.Advance(JobTurnSlice);
  P[1].Allow();
  ASSERT_TRUE(P[2].WaitPages(3));
  Clock.Advance(JobTurnSlice);
  P[2].Allow();
  ASSERT_TRUE(P[0].WaitPages(2));
  EXPECT_EQ(JobPoolCounts().Running, 1u);
  for (TSession& s : S) s.App.JobBoard()->CancelAll();
  for (TSession& s : S)
    for (TIWWorker& w : s.W) w.Wait();
  EXPECT_EQ(JobPoolCounts().Yielding, 0u);
}

// However many addresses flood the pool with long jobs, the short job of an address that holds
// no place runs before any of the flood's long work goes on: at once on a kept thread, or else
// in the place the first flood job to end its slice gives up, while that job's page waits.
TEST(Worker, AShortJobOfAnAddressHoldingNothingRunsBeforeMoreOfAFloodsLongWork) {
  struct TCase {
    std::size_t Places, Reserved, Addresses;
  };
  for (const TCase C : {TCase{1, 0, 1}, TCase{4, 0, 4}, TCase{16, 0, 8}, TCase{16, 0, 16}, TCase{8, 4, 8}}) {
    SCOPED_TRACE(std::to_string(C.Places) + " places, " + std::to_string(C.Reserved) + " kept, " +
                 std::to_string(C.Addresses) + " addresses");
    // Each flood address holds its share of the places and has more jobs queued.
    const std::size_t Share = C.Places / C.Addresses;
    TPoolLimits Limits(C.Places, Share, C.Reserved);
    TTestClock Clock;
    std::vector<std::unique_ptr<TSession>> Flood;
    std::vector<std::unique_ptr<TPaged>> Jobs;
    for (std::size_t A = 0; A < C.Addresses; ++A) {
      Flood.push_back(std::make_unique<TSession>(("10.1.0." + std::to_string(A + 1)).c_str()));
      for (int I = 0; I < 3; ++I) {
        Jobs.push_back(std::make_unique<TPaged>());
        ASSERT_TRUE(Jobs.back()->Start(*Flood.back(), I));
      }
    }
    std::vector<TPaged*> Running;
    for (std::size_t K = 0; K < Jobs.size(); ++K)
      if (K % 3 < Share) {
        ASSERT_TRUE(Jobs[K]->WaitStarted()) << K;
        Running.push_back(Jobs[K].get());
      }
    ASSERT_EQ(Running.size(), C.Places);
    EXPECT_EQ(JobPoolCounts().Queued, 3 * C.Addresses - C.Places);
    // Every running flood job has run its slice.
    Clock.Advance(JobTurnSlice);
    TSession N("10.9.9.9");
    std::atomic<bool> NRan{false};
    std::atomic<int> FloodPages{-1}, FloodStarted{-1};
    ASSERT_TRUE(N.Start(0, [&](TIWWorker&) {
      int Pages = 0, Started = 0;
      for (auto& J : Jobs) {
        Pages += J->Pages();
        Started += J->WaitStarted(0s) ? 1 : 0;
      }
      FloodPages = Pages;
      FloodStarted = Started;
      NRan = true;
    }));
    if (C.Reserved > 0) {
      WaitFor([&] { return NRan.load(); });
      EXPECT_TRUE(NRan.load()) << "on a kept thread at once";
    } else {
      EXPECT_EQ(N.W[0].Place(), 1u) << "next, ahead of every flood address";
      Running.front()->Allow();
      WaitFor([&] { return NRan.load(); });
      EXPECT_TRUE(NRan.load()) << "in the place the flood job gave up";
    }
    N.W[0].Wait();
    EXPECT_EQ(FloodPages.load(), 0) << "no flood job went past the page it was at";
    EXPECT_EQ(FloodStarted.load(), static_cast<int>(C.Places)) << "nor did a queued one start";
    for (auto& S : Flood) S->App.JobBoard()->CancelAll();
    for (auto& S : Flood)
      for (TIWWorker& w : S->W) w.Wait();
    WaitFor([] { return JobPoolCounts().Running == 0; });
  }
}

// The server's pool has a thread per CPU (within its bounds), and its jobs run below the priority
// of the threads that start them (the requests'), which stays as it was.
TEST(Worker, JobsRunBelowTheRequestsPriorityOnAPoolSizedToTheCores) {
  const std::pair<std::size_t, std::size_t> Sizes[] = {{1, MinJobThreads}, {2, 2}, {3, 3}, {8, 8}, {64, DefaultMaxJobThreads}};
  for (const auto& [Cpus, Threads] : Sizes) {
    EXPECT_EQ(JobThreadsForCpus(Cpus), Threads) << Cpus;
    EXPECT_EQ(ReservedJobThreadsForCpus(Cpus), std::min(Threads, DefaultReservedJobThreads)) << Cpus;
  }
  const auto NiceOf = [] {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  };
  const int Mine = NiceOf();
  struct TNice {
    ~TNice() { SetJobThreadNice(0); }
  } Restore;
  SetJobThreadNice(std::max(Mine, 7));
  TPoolLimits Limits(1, 1, 0);
  TIWWorker W;
  std::atomic<int> JobNice{-100};
  ASSERT_TRUE(W.Start([&](TIWWorker&) { JobNice = NiceOf(); }));
  W.Wait();
  EXPECT_EQ(JobNice.load(), std::max(Mine, 7));
  EXPECT_EQ(NiceOf(), Mine) << "the starting thread keeps its priority";
  // The one job of an address that holds nothing runs at the requests' priority where a thread's
  // may be raised back (on the one thread the flood's job was lowered on), else at the jobs'.
  bool MayRaise = false;
  std::thread([&] {
    const int N = NiceOf();
    const auto Tid = static_cast<id_t>(::syscall(SYS_gettid));
    MayRaise = N < 19 && ::setpriority(PRIO_PROCESS, Tid, N + 1) == 0 && ::setpriority(PRIO_PROCESS, Tid, N) == 0;
  }).join();
  TSession Light("10.0.0.5"), Flood("10.0.0.6");
  ASSERT_TRUE(Light.Start(0, [&](TIWWorker&) { JobNice = NiceOf(); }));
  Light.W[0].Wait();
  EXPECT_EQ(JobNice.load(), MayRaise ? Mine : std::max(Mine, 7));
  // An address with another job queued is not light: that job runs below; its last one, alone,
  // is light again.
  TSession Other("10.0.0.7");
  TGate Gate;
  ASSERT_TRUE(Other.Start(0, [&](TIWWorker&) { Gate.Pass(); }));
  WaitFor([] { return JobPoolCounts().Running == 1; });
  std::atomic<int> FloodNice[2] = {-100, -100};
  for (int I = 0; I < 2; ++I) ASSERT_TRUE(Flood.Start(I, [&, I](TIWWorker&) { FloodNice[I] = NiceOf(); }));
  EXPECT_TRUE(Flood.W[1].Queued());
  Gate.Release();
  for (TIWWorker& w : Flood.W) w.Wait();
  EXPECT_EQ(FloodNice[0].load(), std::max(Mine, 7)) << "its other job waited";
  EXPECT_EQ(FloodNice[1].load(), MayRaise ? Mine : std::max(Mine, 7));
}
