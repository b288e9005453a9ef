#include "platform/web/Worker.h"

#include "platform/web/Application.h"

#include <gtest/gtest.h>

#include <atomic>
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

TEST(Worker, CallsFromRequestsRunOnTheJobsThreadAtItsSafePoints) {
  TIWWorker W;
  std::atomic<int> Count{0};
  std::thread::id JobThread;
  std::atomic<bool> Started{false};
  ASSERT_TRUE(W.Start([&](TIWWorker& Self) {
    JobThread = std::this_thread::get_id();
    Started = true;
    Steps(Self, Count);
  }));
  // A call queued before the job starts runs first on the same thread, before the job could say
  // which thread it is.
  while (!Started) std::this_thread::yield();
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

// Jobs that wait on a question until answered or cancelled.
void Asking(TIWWorker& W, std::atomic<int>& Ran) {
  ++Ran;
  W.Ask("export-options");
}

// Restores the pool's limits after a test that narrows them.
struct TPoolLimits {
  TPoolLimits(std::size_t Threads, std::size_t PerClient) { SetJobPoolLimits(Threads, PerClient); }
  ~TPoolLimits() { SetJobPoolLimits(DefaultMaxJobThreads, DefaultMaxJobsPerClient); }
};

}  // namespace

TEST(Worker, JobsRunOnABoundedPoolAndTheNextWaitsItsTurn) {
  TPoolLimits Limits(2, 0);
  std::atomic<int> Ran{0};
  TIWWorker W[4];
  for (TIWWorker& w : W) ASSERT_TRUE(w.Start([&](TIWWorker& Self) { Asking(Self, Ran); }));
  WaitFor([&] { return !W[0].Question().empty() && !W[1].Question().empty(); });
  EXPECT_EQ(Ran.load(), 2);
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
  // An answered question frees a thread for the next job.
  EXPECT_TRUE(W[0].Answer("ok"));
  WaitFor([&] { return !W[2].Question().empty(); });
  EXPECT_FALSE(W[2].Queued());
  EXPECT_EQ(Ran.load(), 3) << "the cancelled job never ran";
  for (TIWWorker& w : W) w.Cancel();
  for (TIWWorker& w : W) w.Wait();
}

TEST(Worker, OneClientHoldsOnlyItsShareOfThePoolAndTheSessionsBoardCancelsItsJobs) {
  TPoolLimits Limits(4, 1);
  std::atomic<int> Ran{0};
  struct TSession {
    TIWApplication App;
    TIWWorker W[2];
    explicit TSession(const char* Address) {
      TIWRequest R;
      R.RemoteAddr = Address;
      App.BeginRequest(R, 0);
    }
  };
  TSession A("10.0.0.1"), B("10.0.0.2");
  std::atomic<int> Hooks{0};
  for (TSession* S : {&A, &B}) {
    TCurrentApplicationScope Scope(&S->App);
    for (TIWWorker& w : S->W) ASSERT_TRUE(w.Start([&](TIWWorker& Self) { Asking(Self, Ran); }, [&] { ++Hooks; }));
  }
  WaitFor([&] { return Ran.load() == 2; });
  std::this_thread::sleep_for(20ms);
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
  // The board tells a waiting poll when a job asks.
  const std::uint64_t Seen = B.App.JobBoard()->Version();
  EXPECT_TRUE(B.W[0].Answer("ok"));
  EXPECT_TRUE(B.App.JobBoard()->WaitChange(Seen, 5s));
  WaitFor([&] { return !B.W[1].Question().empty(); });
  EXPECT_EQ(Ran.load(), 3);
  B.App.JobBoard()->CancelAll();
  for (TSession* S : {&A, &B})
    for (TIWWorker& w : S->W) w.Wait();
}
