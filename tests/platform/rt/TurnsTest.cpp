#include "platform/rt/Turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/WorkAccount.h"

namespace {

using namespace std::chrono_literals;

// A clock the test moves: the gate's order then depends on what the test did, not on how fast the
// machine is.
struct TTestClock {
  std::atomic<std::int64_t> Ns{1'000'000'000};
  std::function<std::int64_t()> Fn() {
    return [this] { return Ns.load(); };
  }
  void Advance(std::chrono::nanoseconds D) { Ns += D.count(); }
};

// Polls until Done holds; a guard against a hang, not a measure of speed.
template <class F>
bool Eventually(F Done) {
  for (int I = 0; I < 30000; ++I) {
    if (Done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return Done();
}

// A flood's long work: an address's thread passing checkpoints until told to stop.
struct TFlood {
  std::atomic<bool> Stop{false};
  std::vector<std::thread> Threads;
  // Each thread's turn held (not while in a checkpoint) and the test clock it last saw holding.
  int Count = 0;
  std::unique_ptr<std::atomic<bool>[]> Holds;
  std::unique_ptr<std::atomic<std::int64_t>[]> SawAt;
  const TTestClock* Clock = nullptr;
  void Start(rt::TTurnGate& Gate, int K, const TTestClock* C = nullptr) {
    Count = K;
    Clock = C;
    Holds = std::make_unique<std::atomic<bool>[]>(K);
    SawAt = std::make_unique<std::atomic<std::int64_t>[]>(K);
    for (int I = 0; I < K; ++I)
      Threads.emplace_back([this, &Gate, I] {
        rt::TTurnScope Scope("flood-" + std::to_string(I), Gate);
        while (!Stop) {
          Holds[I] = false;
          rt::TurnCheckpoint();
          if (rt::TurnNumber() != 0) {
            SawAt[I] = Clock ? Clock->Ns.load() : 0;
            Holds[I] = true;
          }
          std::this_thread::yield();
        }
      });
  }
  // Every thread holding a turn has worked since the clock last moved: moving it again by less
  // than TurnSlice finds none silent for a slice (counted as blocked, its turn given to another).
  bool Working(const rt::TTurnGate& Gate) const {
    const std::int64_t Now = Clock->Ns.load();
    std::size_t Seen = 0;
    for (int I = 0; I < Count; ++I) Seen += Holds[I] && SawAt[I] == Now ? 1 : 0;
    return Seen == Gate.Stats().Holding;
  }
  ~TFlood() {
    Stop = true;
    for (auto& T : Threads) T.join();
  }
};

struct TFloodCase {
  int Addresses;
  std::size_t Turns;
};

class TurnsOrder : public ::testing::TestWithParam<TFloodCase> {};

TEST_P(TurnsOrder, AShortRequestOfAnAddressHoldingLittleRunsBeforeMoreOfAFloodsLongWork) {
  const auto [K, N] = GetParam();
  TTestClock Clock;
  rt::TTurnGate Gate(N, Clock.Fn());
  TFlood Flood;
  Flood.Start(Gate, K, &Clock);
  const std::size_t Holding = std::min<std::size_t>(N, K);
  ASSERT_TRUE(Eventually([&] {
    const auto S = Gate.Stats();
    return S.Holding == Holding && S.Waiting == K - Holding;
  }));
  EXPECT_TRUE(Gate.Stats().Settled);
  // The flood has been at it a while: time passes in steps until each of its threads has had
  // turns (stands past one that has had none). Steps shorter than a slice, each once the holders
  // have worked: every turn is had in full, and none has had so much that it stands first in
  // nothing (the others would then have a turn now and then, TurnOthersEvery, the newcomer's
  // among them).
  const auto Step = rt::TurnSlice * 5 / 6;
  auto AllRan = [&] { return Gate.Stats().LeastStanding > rt::TurnUseMargin; };
  for (int Round = 0; Round < 16 * K + 16 && !AllRan(); ++Round) {
    Clock.Advance(Step);
    ASSERT_TRUE(Eventually([&] { return Gate.Stats().Settled && Flood.Working(Gate); }));
  }
  ASSERT_TRUE(AllRan());
  // From here the clock stands still: what the flood's turns go on to do changes no order.
  ASSERT_TRUE(Eventually([&] { return Gate.Stats().Settled && Flood.Working(Gate); }));
  ASSERT_EQ(Gate.Stats().Holding, Holding);

  const std::uint64_t Before = Gate.Stats().Grants;
  std::atomic<std::uint64_t> GrantsWhenRun{0};  // the newcomer's turn
  std::atomic<bool> GiveUp{false};
  auto Newcomer = std::async(std::launch::async, [&] {
    rt::TTurnScope Scope("newcomer", Gate);
    rt::TWorkStopScope Stop(&GiveUp);
    rt::TurnCheckpoint();
    GrantsWhenRun = rt::TurnNumber();
    // Its next checkpoints go on without waiting: nobody waiting stands before it.
    for (int I = 0; I < 100; ++I) rt::TurnCheckpoint();
  });
  const bool Ran = Newcomer.wait_for(30s) == std::future_status::ready;
  const auto S = Gate.Stats();
  GiveUp = true;
  ASSERT_TRUE(Ran) << "the newcomer never had a turn: " << S.Holding << " holding, " << S.Waiting << " waiting, "
                   << S.Blocked << " blocked, " << S.Asked << " asked, least standing " << S.LeastStanding;
  // Its turn was the first given after it came: one holder gave its turn over at its next
  // checkpoint, and no waiting flood thread ran before it.
  EXPECT_EQ(GrantsWhenRun.load(), Before + 1) << K << " addresses, " << N << " turns";
  // Its turn went back to the flood.
  EXPECT_TRUE(Eventually([&] { return Gate.Stats().Holding == Holding; }));
}

INSTANTIATE_TEST_SUITE_P(FloodsAndTurns, TurnsOrder,
                         ::testing::Values(TFloodCase{1, 1}, TFloodCase{4, 1}, TFloodCase{16, 1}, TFloodCase{63, 1},
                                           TFloodCase{2, 2}, TFloodCase{16, 2}, TFloodCase{3, 4}, TFloodCase{16, 4}),
                         [](const auto& Info) {
                           return std::to_string(Info.param.Addresses) + "Addresses" +
                                  std::to_string(Info.param.Turns) + "Turns";
                         });

// What the request's transport is told by the gate, and what it answers: whether the address has
// other requests in the server, and the waits for a turn begun and ended.
struct TTransport {
  bool Others = false;
  std::atomic<int> Waits{0}, Waiting{0};
  static void Mark(void*, bool) {}
  static void TurnWait(void* Ctx, bool W) {
    auto& T = *static_cast<TTransport*>(Ctx);
    if (W) ++T.Waits;
    T.Waiting += W ? 1 : -1;
  }
  static bool HasOthers(void* Ctx) { return static_cast<TTransport*>(Ctx)->Others; }
};

TEST(Turns, AShortRequestOfAnAddressThatAskedHeavyThingsRunsBeforeMoreOfTwoHundredAddressesLongWork) {
  // One turn; 200 addresses each run long work, and each has further requests in the server.
  TTestClock Clock;
  rt::TTurnGate Gate(1, Clock.Fn());
  constexpr int K = 200;
  std::atomic<bool> Stop{false};
  TTransport Flooder;
  Flooder.Others = true;
  std::vector<std::thread> Flood;
  for (int I = 0; I < K; ++I)
    Flood.emplace_back([&, I] {
      rt::TWaitHookScope Hook(&TTransport::Mark, &Flooder, &TTransport::TurnWait, &TTransport::HasOthers);
      rt::TTurnScope Scope("flood-" + std::to_string(I), Gate);
      while (!Stop) {
        rt::TurnCheckpoint();
        std::this_thread::yield();
      }
    });
  ASSERT_TRUE(Eventually([&] {
    const auto S = Gate.Stats();
    return S.Holding == 1 && S.Waiting == K - 1;
  }));
  EXPECT_EQ(Flooder.Waiting.load(), K - 1) << "the transport is told of each wait for a turn";
  // The honest address asks heavy things, one after another, each holding the turn 0.3 s.
  TTransport Honest;
  auto Request = [&](std::chrono::nanoseconds Work) {
    return std::async(std::launch::async, [&, Work] {
      rt::TWaitHookScope Hook(&TTransport::Mark, &Honest, &TTransport::TurnWait, &TTransport::HasOthers);
      rt::TTurnScope Scope("honest", Gate);
      rt::TurnCheckpoint();
      const std::uint64_t Number = rt::TurnNumber();
      Clock.Advance(Work);
      for (int I = 0; I < 100; ++I) rt::TurnCheckpoint();
      return Number;
    });
  };
  std::uint64_t Before = Gate.Stats().Grants;
  for (int Heavy = 0; Heavy < 3; ++Heavy) {
    auto Done = Request(300ms);
    ASSERT_EQ(Done.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(Done.get(), Before + 1) << "heavy request " << Heavy << " waited behind the flood";
    ASSERT_TRUE(Eventually([&] { return Gate.Stats().Holding == 1; }));
    Before = Gate.Stats().Grants;
  }
  double MostFloodUse = 0;
  for (int I = 0; I < K; ++I) MostFloodUse = std::max(MostFloodUse, Gate.Use("flood-" + std::to_string(I)));
  EXPECT_GT(Gate.Use("honest"), 10 * MostFloodUse) << "his address used far more lately than any of the flood's";
  // His next, short request still has the first turn given after it came, as long as he has no
  // other request in the server.
  Before = Gate.Stats().Grants;
  auto Short = Request(1ms);
  ASSERT_EQ(Short.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(Short.get(), Before + 1);
  EXPECT_GT(Honest.Waits.load(), 0) << "his waits for a turn were told to the transport";
  EXPECT_EQ(Honest.Waiting.load(), 0);
  // With another request of his in the server, he stands by what he used, behind the flood.
  Honest.Others = true;
  Before = Gate.Stats().Grants;
  auto Busy = Request(1ms);
  ASSERT_TRUE(Eventually([&] { return Honest.Waiting.load() == 1; }));
  for (int Round = 0; Round < 3; ++Round) {
    const std::uint64_t Grants = Gate.Stats().Grants;
    Clock.Advance(rt::TurnRound);
    ASSERT_TRUE(Eventually([&] { return Gate.Stats().Grants > Grants; }));
  }
  EXPECT_EQ(Busy.wait_for(0s), std::future_status::timeout) << "a busy address's request jumped the flood";
  Stop = true;
  for (auto& T : Flood) T.join();
  ASSERT_EQ(Busy.wait_for(30s), std::future_status::ready);
  EXPECT_GT(Busy.get(), Before + 3);
}

// Addresses that send one request after another, each request its address's only one in the
// server as its transport tells (lone), and each a scope of its own passing a few checkpoints;
// two threads an address, so that a request of theirs always waits when one ends.
struct TLoneStream {
  std::atomic<bool> Stop{false};
  std::atomic<int> Requests{0};
  TTransport Transport;
  std::vector<std::thread> Threads;
  void Start(rt::TTurnGate& Gate, int K) {
    for (int I = 0; I < 2 * K; ++I)
      Threads.emplace_back([this, &Gate, I, K] {
        rt::TWaitHookScope Hook(&TTransport::Mark, &Transport, &TTransport::TurnWait, &TTransport::HasOthers);
        while (!Stop) {
          rt::TTurnScope Scope("stream-" + std::to_string(I % K), Gate);
          for (int C = 0; C < 3 && !Stop; ++C) rt::TurnCheckpoint();
          ++Requests;
        }
      });
  }
  ~TLoneStream() {
    Stop = true;
    for (auto& T : Threads) T.join();
  }
};

TEST(Turns, ARequestStandingFirstInNothingComesToItsTurnWhileLoneRequestsKeepComing) {
  // One turn. A request holds it until it has had more than a lone request may have first (its
  // turns stretched by the system's scheduler, say); then addresses that send one request at a
  // time come, and keep coming: each new request of theirs is lone and has had nothing.
  TTestClock Clock;
  rt::TTurnGate Gate(1, Clock.Fn());
  std::atomic<bool> Holding{false}, Go{false};
  std::atomic<std::uint64_t> Again{0};
  std::thread Long([&] {
    rt::TTurnScope Scope("long", Gate);
    rt::TurnCheckpoint();
    const std::uint64_t First = rt::TurnNumber();
    Holding = true;
    // At work all along.
    while (!Go) {
      rt::TurnCheckpoint();
      std::this_thread::yield();
    }
    // Its checkpoints go on until it has had a turn again.
    while (rt::TurnNumber() == First) rt::TurnCheckpoint();
    Again = rt::TurnNumber();
  });
  ASSERT_TRUE(Eventually([&] { return Holding.load(); }));
  Clock.Advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(rt::TurnLoneWork)) +
                rt::TurnRound);
  TLoneStream Stream;
  const std::uint64_t Before = Gate.Stats().Grants;
  // Told to go on before the stream comes: were it still in its first loop, it would take turns
  // there (whenever no request of the stream waits) and the grants counted against it would run
  // out before it looked.
  Go = true;
  Stream.Start(Gate, 8);
  // The clock stands still: only the order decides. Its turn comes while the others keep
  // coming, not once they stop.
  const std::uint64_t Bound = Before + 4 * rt::TurnOthersEvery + 8;
  ASSERT_TRUE(Eventually([&] { return Again.load() != 0 || Gate.Stats().Grants > Bound; }));
  const auto S = Gate.Stats();
  EXPECT_NE(Again.load(), 0u) << "the long request was locked out while lone requests kept coming: " << S.Holding
                              << " holding, " << S.Waiting << " waiting, " << S.Blocked << " blocked";
  EXPECT_LE(Again.load(), Bound);
  EXPECT_GT(Stream.Requests.load(), 0);
  Stream.Stop = true;
  Long.join();
}

TEST(Turns, ALoneRequestThatHasHadALittleIsNotPassedOverForEverByAFloodsFreshRequests) {
  // One turn. Addresses that send one request at a time keep coming: each of their requests is
  // lone and has had nothing. A user's lone request comes and has had a little more than the
  // margin (its turn stretched by a stall, say): from then on each of theirs stands before it.
  // Time goes on in rounds while they keep coming.
  TTestClock Clock;
  rt::TTurnGate Gate(1, Clock.Fn());
  TLoneStream Stream;
  Stream.Start(Gate, 8);
  ASSERT_TRUE(Eventually([&] { return Stream.Requests.load() > 100; }));
  std::atomic<bool> Holding{false}, Go{false}, Done{false};
  std::atomic<std::uint64_t> Again{0}, After{0};
  std::thread User([&] {
    rt::TTurnScope Scope("user", Gate);
    rt::TurnCheckpoint();
    const std::uint64_t First = rt::TurnNumber();
    Holding = true;
    while (!Go) rt::TurnCheckpoint();
    while (rt::TurnNumber() == First && !Done) rt::TurnCheckpoint();
    Again = rt::TurnNumber();
    // The turn it had for its wait is kept while the others keep coming.
    for (int I = 0; I < 1000 && !Done; ++I) rt::TurnCheckpoint();
    After = rt::TurnNumber();
  });
  ASSERT_TRUE(Eventually([&] { return Holding.load(); }));
  Clock.Advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(3 * rt::TurnUseMargin)));
  Go = true;
  // Steps shorter than a slice and than a round: the clock moves at most once after its turn
  // comes (nobody else has one while it keeps it), so it is neither silent for a slice before its
  // first checkpoint (counted as blocked, its turn given away) nor past the time it is kept.
  const auto Step = rt::TurnSlice * 5 / 6;
  static_assert(rt::TurnSlice * 5 / 6 < rt::TurnRound);
  const int Rounds = static_cast<int>(rt::TurnLongWait / Step) + 4;
  int Round = 0;
  for (; Round < 4 * Rounds && Again.load() == 0; ++Round) {
    const std::uint64_t Grants = Gate.Stats().Grants;
    ASSERT_TRUE(Eventually([&] { return Again.load() != 0 || Gate.Stats().Grants > Grants + rt::TurnOthersEvery; }));
    Clock.Advance(Step);
  }
  EXPECT_NE(Again.load(), 0u) << "the user's request was passed over all along";
  EXPECT_LE(Round, Rounds);
  EXPECT_TRUE(Eventually([&] { return After.load() != 0; }));
  EXPECT_EQ(After.load(), Again.load()) << "the turn for its wait was taken from it at once";
  Done = true;
  Stream.Stop = true;
  User.join();
}

TEST(Turns, RequestsThatEachNeedALittleBegunTogetherEndOneAfterAnotherNotAllAtTheEnd) {
  // One turn; sixteen addresses each send one request at once, each needing 0.1 s of turns (a
  // Report). Were each asked to give its turn over as soon as the next stood a little before it,
  // all would share the CPU until nearly done, and the first would end only near the last. The
  // clock moves in steps of 10 ms once the holder has seen the last.
  constexpr int K = 16;
  const std::int64_t Need = 100'000'000, Step = 10'000'000;
  TTestClock Clock;
  rt::TTurnGate Gate(1, Clock.Fn());
  std::atomic<std::int64_t> Seen{0};
  std::atomic<int> Ended{0};
  std::vector<std::thread> Requests;
  for (int I = 0; I < K; ++I)
    Requests.emplace_back([&, I] {
      rt::TTurnScope Scope("request-" + std::to_string(I), Gate);
      std::int64_t Had = 0, Since = 0, Last = 0;
      std::uint64_t Number = 0;
      for (;;) {
        rt::TurnCheckpoint();
        const std::int64_t Now = Clock.Ns.load();
        if (rt::TurnNumber() != Number) {
          Had += Last - Since;
          Number = rt::TurnNumber();
          Since = Now;
        }
        Last = Now;
        if (Had + Now - Since >= Need) break;
        Seen = Now;
        std::this_thread::yield();
      }
      ++Ended;
    });
  ASSERT_TRUE(Eventually([&] { return Gate.Stats().Waiting == K - 1; }));
  const std::int64_t Start = Clock.Ns.load();
  std::int64_t FirstEnd = 0;
  for (int S = 0; S < 4 * K * Need / Step && Ended.load() < K; ++S) {
    Clock.Advance(std::chrono::nanoseconds(Step));
    ASSERT_TRUE(Eventually([&] { return Ended.load() == K || (Seen.load() == Clock.Ns.load() && Gate.Stats().Settled); }));
    if (FirstEnd == 0 && Ended.load() > 0) FirstEnd = Clock.Ns.load() - Start;
  }
  for (auto& T : Requests) T.join();
  EXPECT_EQ(Ended.load(), K);
  EXPECT_LE(FirstEnd, 2 * Need) << "the first request ended only after " << FirstEnd / 1e9 << " s of turns";
}

TEST(Turns, WhatAnAddressTookWhileNoOtherRequestWaitedIsNotCountedAgainstIt) {
  // One turn, held by a request of "user" for 90 ms of the clock: alone, or while a request of
  // another address waits for the turn all along. Only the second took the CPU from anyone: a user
  // who had the server to himself does not stand behind a flood that begins later for it.
  struct TCase {
    const char* What;
    bool OtherWaits;
  };
  for (const TCase& C : {TCase{"alone", false}, TCase{"while another waits", true}}) {
    SCOPED_TRACE(C.What);
    TTestClock Clock;
    rt::TTurnGate Gate(1, Clock.Fn());
    std::atomic<bool> Holding{false}, Done{false};
    std::thread User([&] {
      rt::TTurnScope Scope("user", Gate);
      rt::TurnCheckpoint();
      Holding = true;
      while (!Done) {
        rt::TurnCheckpoint();
        std::this_thread::yield();
      }
    });
    ASSERT_TRUE(Eventually([&] { return Holding.load(); }));
    std::thread Other;
    if (C.OtherWaits) {
      Other = std::thread([&] {
        rt::TTurnScope Scope("other", Gate);
        rt::TurnCheckpoint();
      });
      ASSERT_TRUE(Eventually([&] { return Gate.Stats().Waiting == 1; }));
    }
    Clock.Advance(90ms);
    const double Use = Gate.Use("user");
    Done = true;
    User.join();
    if (Other.joinable()) Other.join();
    if (C.OtherWaits) {
      EXPECT_GT(Use, 0.08);
    } else {
      EXPECT_LT(Use, 1e-9);
    }
  }
}

TEST(Turns, ARequestOfAnAddressBackFromAPauseRunsBeforeLoneRequestsOfAddressesThatNeverStop) {
  // One turn; sixteen addresses each keep one long request at work (each lone; the turns go round
  // among so many that none has had more than a lone request may have first).
  TTestClock Clock;
  rt::TTurnGate Gate(1, Clock.Fn());
  // The user's address had requests in the server before (its transport said so), then none.
  Gate.Present("user", true);
  Gate.Present("user", false);
  TFlood Flood;
  Flood.Start(Gate, 16);
  ASSERT_TRUE(Eventually([&] { return Gate.Stats().Waiting == 15; }));
  struct TCase {
    const char* What;
    std::chrono::nanoseconds Pause;
    bool First;
  };
  for (const TCase& C : {TCase{"after a short pause it stands as the others", rt::TurnIdleGap / 4, false},
                         // Long enough, too, for the user's presence while his first request
                         // waited (a turn round of the flood) to fade.
                         TCase{"after a pause it stands first", rt::TurnIdleGap + rt::TurnPresenceHalfLife, true}}) {
    SCOPED_TRACE(C.What);
    // The flood's turns go round meanwhile.
    for (std::chrono::nanoseconds Paused{0}; Paused < C.Pause; Paused += rt::TurnRound) {
      Clock.Advance(std::min<std::chrono::nanoseconds>(rt::TurnRound, C.Pause - Paused));
      ASSERT_TRUE(Eventually([&] { return Gate.Stats().Settled; }));
    }
    EXPECT_EQ(Gate.Rested("user"), C.First);
    // Its request comes (the transport tells the gate first).
    Gate.Present("user", true);
    const std::uint64_t Before = Gate.Stats().Grants;
    auto Request = std::async(std::launch::async, [&] {
      rt::TTurnScope Scope("user", Gate);
      rt::TurnCheckpoint();
      return rt::TurnNumber();
    });
    // Once it waits, turns go round until it has had one.
    for (int Round = 0; Round < 64 && Request.wait_for(0s) != std::future_status::ready; ++Round) {
      ASSERT_TRUE(Eventually([&] {
        if (Request.wait_for(0s) == std::future_status::ready) return true;
        const auto S = Gate.Stats();
        return S.Waiting == 16 && S.Settled;
      }));
      if (Request.wait_for(0s) != std::future_status::ready) Clock.Advance(rt::TurnRound);
    }
    ASSERT_EQ(Request.wait_for(30s), std::future_status::ready);
    const std::uint64_t Number = Request.get();
    if (C.First) {
      EXPECT_EQ(Number, Before + 1) << "a request of an address that never stops ran before it";
    } else {
      EXPECT_GT(Number, Before + 1) << "an address back after a short pause jumped the others";
    }
    Gate.Present("user", false);
  }
  // An address never seen before is not rested: a flood gains nothing by new addresses. The
  // quiet is long enough that what the user's waits above added to his presence, however many
  // rounds they took, is gone.
  Clock.Advance(rt::TurnPresenceHalfLife * 8);
  EXPECT_FALSE(Gate.Rested("new"));
  Gate.Present("new", true);
  EXPECT_FALSE(Gate.Rested("new"));
  // Nor is one whose requests came back rested but have been in the server most of the time
  // since (a flood's addresses as it begins, each rested before): they stand as the others from
  // then on, and a stall of a moment does not make them rested again.
  EXPECT_TRUE(Gate.Rested("user"));
  Gate.Present("user", true);
  EXPECT_TRUE(Gate.Rested("user"));
  Clock.Advance(rt::TurnPresenceHalfLife / 2);
  EXPECT_TRUE(Gate.Rested("user"));
  Clock.Advance(rt::TurnPresenceHalfLife * 3 / 2);
  EXPECT_GT(Gate.Presence("user"), rt::TurnRestedPresence);
  EXPECT_FALSE(Gate.Rested("user"));
  Gate.Present("user", false);
  Clock.Advance(rt::TurnIdleGap);
  EXPECT_FALSE(Gate.Rested("user"));
  Gate.Present("user", true);
  EXPECT_FALSE(Gate.Rested("user"));
  Gate.Present("user", false);
}

TEST(Turns, LongRequestsOfAnyNumberOfThreadsAndAddressesAllComeToTheirTurns) {
  // One turn, three threads of one address and one of another, all long work: time passes in
  // rounds and every thread holds the turn again and again (none is locked out).
  TTestClock Clock;
  rt::TTurnGate Gate(1, Clock.Fn());
  std::atomic<bool> Stop{false};
  std::atomic<int> Turns[4] = {0, 0, 0, 0};
  std::atomic<int> Holder{-1};
  std::vector<std::thread> Threads;
  for (int I = 0; I < 4; ++I)
    Threads.emplace_back([&, I] {
      rt::TTurnScope Scope(I < 3 ? "many" : "one", Gate);
      while (!Stop) {
        rt::TurnCheckpoint();
        if (Holder.exchange(I) != I) ++Turns[I];
        std::this_thread::yield();
      }
    });
  ASSERT_TRUE(Eventually([&] { return Gate.Stats().Waiting == 3; }));
  // The one thread of its address is a lone request: it keeps its turn until it has had
  // TurnLoneWork of them. Any other turn goes round after TurnRound.
  const int LoneRounds = static_cast<int>(std::ceil(rt::TurnLoneWork / std::chrono::duration<double>(rt::TurnRound).count()));
  for (int Round = 0; Round < 24; ++Round) {
    const std::uint64_t Grants = Gate.Stats().Grants;
    bool Granted = false;
    for (int Step = 0; Step <= LoneRounds && !Granted; ++Step) {
      Clock.Advance(rt::TurnRound);
      ASSERT_TRUE(Eventually([&] {
        const auto S = Gate.Stats();
        return S.Grants > Grants || S.Settled;
      }));
      Granted = Gate.Stats().Grants > Grants;
    }
    ASSERT_TRUE(Granted) << "round " << Round;
  }
  Stop = true;
  for (auto& T : Threads) T.join();
  for (int I = 0; I < 4; ++I) EXPECT_GE(Turns[I].load(), 2) << "thread " << I;
}

TEST(Turns, AHolderBlockedOutsideItsCheckpointsNeverHoldsTheOthersBack) {
  // The steady clock: the rule is about a holder silent for a slice of real time.
  rt::TTurnGate Gate(1);
  std::promise<void> Unblock;
  std::shared_future<void> Unblocked = Unblock.get_future().share();
  std::atomic<bool> Holding{false};
  std::thread Blocked([&] {
    rt::TTurnScope Scope("blocked", Gate);
    rt::TurnCheckpoint();
    Holding = true;
    // Waits on something else (a job, the browser, a lock) with its turn in hand.
    Unblocked.wait();
    rt::TurnCheckpoint();
  });
  ASSERT_TRUE(Eventually([&] { return Holding.load(); }));
  auto Other = std::async(std::launch::async, [&] {
    rt::TTurnScope Scope("other", Gate);
    for (int I = 0; I < 1000; ++I) rt::TurnCheckpoint();
  });
  EXPECT_EQ(Other.wait_for(30s), std::future_status::ready) << "the blocked holder held the other back";
  Unblock.set_value();
  Blocked.join();
  Other.get();
  const auto S = Gate.Stats();
  EXPECT_EQ(S.Holding + S.Waiting + S.Blocked, 0u);
}

TEST(Turns, AWaitEndsWhenItsWorkIsAskedToStopAndAThreadHoldingALockNeverWaits) {
  TTestClock Clock;
  rt::TTurnGate Gate(1, Clock.Fn());
  std::atomic<bool> Stop{false}, Holding{false};
  std::thread Holder([&] {
    rt::TTurnScope Scope("holder", Gate);
    while (!Stop) {
      rt::TurnCheckpoint();
      Holding = true;
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(Eventually([&] { return Holding.load(); }));
  // Both wait behind the holder, who never gives way (nobody has used less) ...
  std::atomic<bool> Cancel{false};
  auto Cancelled = std::async(std::launch::async, [&] {
    rt::TTurnScope Scope("cancelled", Gate);
    rt::TWorkStopScope StopScope(&Cancel);
    return rt::WorkStopAsked();
  });
  ASSERT_TRUE(Eventually([&] { return Gate.Stats().Waiting == 1; }));
  // ... but a Cancel ends the wait, and the work sees it.
  Cancel = true;
  ASSERT_EQ(Cancelled.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(Cancelled.get());
  // A thread under a lock others need passes its checkpoints without a turn.
  auto Locked = std::async(std::launch::async, [&] {
    rt::TTurnScope Scope("locked", Gate);
    rt::TTurnWaitOff NoWait;
    for (int I = 0; I < 100; ++I) rt::TurnCheckpoint();
  });
  EXPECT_EQ(Locked.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(Gate.Stats().Waiting, 0u);
  Stop = true;
  Holder.join();
}

TEST(Turns, WithoutTurnsOrOutsideAScopeACheckpointTakesNothing) {
  rt::TTurnGate Off(0);
  {
    rt::TTurnScope Scope("a", Off);
    rt::TurnCheckpoint();
  }
  EXPECT_EQ(Off.Stats().Grants, 0u);
  rt::TTurnGate Gate(1);
  rt::TurnCheckpoint();  // a job's or housekeeping thread's checkpoint
  EXPECT_EQ(Gate.Stats().Grants, 0u);
}

}  // namespace
