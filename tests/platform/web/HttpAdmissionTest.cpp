// Admission of complete requests to the transport's handlers while its workers are scarce: by
// counts, on a clock the tests drive (the order) and on a server whose flood handlers block until
// the test lets them go (what a worker runs next).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/MemoryTrim.h"
#include "platform/rt/Turns.h"
#include "platform/web/HttpAdmission.h"
#include "platform/web/HttpServer.h"
#include "RawConn.h"

using namespace web;
using namespace webtest;
using namespace std::chrono_literals;

namespace {

using TClient = THandlerAdmission::TClient;
using TWaiter = THandlerAdmission::TWaiter;

// The transport's side of the admission, as a test drives it: requests arrive, handlers end, and
// after each a worker runs what may run (TryAdmit, else Wait and Next as the transport does).
struct TModel {
  std::int64_t Clock = 1;
  // The time between two events.
  std::int64_t StepNs = 20000000;
  // Declared before the admission, which holds hooks into it.
  std::unique_ptr<rt::TTurnGate> Gate;
  THandlerAdmission A;
  struct TRequest : TWaiter {
    std::size_t Client = 0;
  };
  std::vector<std::unique_ptr<TClient>> Clients;
  std::deque<std::unique_ptr<TRequest>> Requests;
  // Handlers that run, oldest first, and every start in order.
  std::deque<TRequest*> Running;
  std::vector<std::size_t> Started;
  std::size_t MostInHandlers = 0;
  // Told as a handler starts and before it ends.
  std::function<void(TRequest&)> OnStart, OnEnd;

  TModel(std::size_t Workers, std::size_t ClientCount) : A(Workers, [this] { return Clock; }) {
    for (std::size_t I = 0; I < ClientCount; ++I) Clients.push_back(std::make_unique<TClient>());
  }
  void Start(TRequest& R) {
    Running.push_back(&R);
    Started.push_back(R.Client);
    MostInHandlers = std::max(MostInHandlers, A.InHandlers());
    if (OnStart) OnStart(R);
  }
  void RunWaiting() {
    while (TWaiter* W = A.Next()) Start(static_cast<TRequest&>(*W));
  }
  void Arrive(std::size_t Client) {
    Clock += StepNs;
    Requests.push_back(std::make_unique<TRequest>());
    TRequest& R = *Requests.back();
    R.Client = Client;
    if (A.TryAdmit(*Clients[Client])) return Start(R);
    A.Wait(*Clients[Client], R);
    RunWaiting();
  }
  // Handlers of the clients Waits picks wait for the CPU's turn all along (as a flood's do at the
  // turn gate): what they run adds nothing to their clients' use.
  void WaitForTurns(std::function<bool(std::size_t)> Waits) {
    OnStart = [this, Waits](TRequest& R) {
      if (Waits(R.Client)) A.WaitsForTurn(*Clients[R.Client], true);
    };
    OnEnd = [this, Waits](TRequest& R) {
      if (Waits(R.Client)) A.WaitsForTurn(*Clients[R.Client], false);
    };
  }
  // A gate of one turn on the model's clock judges who is rested, as the server wires it; each
  // client is an address of its own.
  rt::TTurnGate& RestAtGate() {
    Gate = std::make_unique<rt::TTurnGate>(1, [this] { return Clock; });
    rt::TTurnGate& G = *Gate;
    A.SetRest([&G](const std::string& Key, bool Busy) { G.Present(Key, Busy); },
              [&G](const std::string& Key) { return G.Rested(Key); },
              [&G](const std::string& Key) { return G.RestedFor(Key); });
    for (std::size_t K = 0; K < Clients.size(); ++K) Clients[K]->Key = "client-" + std::to_string(K);
    return G;
  }
  // How many clients had a request started from the From'th start on.
  std::size_t ClientsStartedFrom(std::size_t From) const {
    return std::set<std::size_t>(Started.begin() + static_cast<std::ptrdiff_t>(From), Started.end()).size();
  }
  // The oldest handler ends (or the one given); its client sends another request.
  std::size_t EndOldest(TRequest* Which = nullptr) {
    Clock += StepNs;
    TRequest* R = Which ? Which : Running.front();
    Running.erase(std::find(Running.begin(), Running.end(), R));
    if (OnEnd) OnEnd(*R);
    A.Finished(*Clients[R->Client]);
    RunWaiting();
    return R->Client;
  }
};

struct TFlood {
  std::size_t Workers, Clients;
  // Whether the flood leaves a kept worker free for the newcomer: it does with two kept or more
  // while the flooding addresses are fewer than the workers (each runs about its share then).
  bool AtOnce;
};

class AdmissionOrder : public ::testing::TestWithParam<TFlood> {};

TEST_P(AdmissionOrder, ANewcomersRequestRunsBeforeMoreOfAFloodsWork) {
  const auto [Workers, Flooders, AtOnce] = GetParam();
  // The newcomer is the last client.
  TModel M(Workers, Flooders + 1);
  const std::size_t Newcomer = Flooders;
  // Each flooding client keeps more requests in the server than its share of the workers, and
  // sends another as one ends.
  const std::size_t Rounds = std::max<std::size_t>(3, Workers / Flooders + 2);
  for (std::size_t Round = 0; Round < Rounds; ++Round)
    for (std::size_t C = 0; C < Flooders; ++C) M.Arrive(C);
  for (std::size_t Step = 0; Step < 4 * Flooders + 4 * Workers; ++Step) M.Arrive(M.EndOldest());
  EXPECT_LT(M.MostInHandlers, Workers) << "a worker is always left to read the next request";
  EXPECT_GT(M.A.Waiting(), 0u) << "the flood waits for handlers";

  const std::size_t Before = M.Started.size();
  const bool Room = M.A.InHandlers() + 1 < Workers;
  if (AtOnce) {
    EXPECT_TRUE(Room) << "the flood took the kept workers";
  }
  M.Arrive(Newcomer);
  if (Room) {
    // A kept worker is free for a client below its share: it runs at once.
    ASSERT_EQ(M.Started.size(), Before + 1);
    EXPECT_EQ(M.Started.back(), Newcomer);
  } else {
    // Every worker but the reader runs a handler: it runs when the next one ends, before any
    // waiting request of the flood.
    ASSERT_EQ(M.Started.size(), Before);
    M.EndOldest();
    ASSERT_EQ(M.Started.size(), Before + 1);
    EXPECT_EQ(M.Started.back(), Newcomer);
  }
  // Then the flood goes on, every address in its turn.
  for (std::size_t Step = 0; Step < 3 * Flooders; ++Step) {
    const std::size_t Client = M.EndOldest();
    if (Client != Newcomer) M.Arrive(Client);
  }
  EXPECT_EQ(M.ClientsStartedFrom(Before + 1), Flooders) << "no flooding address is locked out";
}

INSTANTIATE_TEST_SUITE_P(Floods, AdmissionOrder,
                         ::testing::Values(TFlood{8, 1, false}, TFlood{8, 4, false}, TFlood{8, 16, false},
                                           TFlood{16, 4, true}, TFlood{16, 63, false}, TFlood{64, 1, true},
                                           TFlood{64, 16, true}, TFlood{64, 63, true}, TFlood{64, 200, false}),
                         [](const auto& Info) {
                           return "W" + std::to_string(Info.param.Workers) + "K" + std::to_string(Info.param.Clients);
                         });

TEST(HandlerAdmission, AHandlerThatOnlyWaitsHoldsNoShareOfItsClient) {
  // 32 workers, 4 kept: 28 for clients at their share. 27 flooding clients run 28 handlers; the
  // share is then one each.
  TModel M(32, 29);
  const std::size_t Honest = 27, Other = 28;
  for (std::size_t Round = 0; Round < 2; ++Round)
    for (std::size_t C = 0; C < 27; ++C) M.Arrive(C);
  ASSERT_EQ(M.A.InHandlers(), 28u);
  ASSERT_EQ(M.A.Waiting(), 26u);
  // Two users each have a request in a handler: the honest one's only waits (a held poll), the
  // other's works.
  M.Arrive(Honest);
  M.A.OnlyWaits(*M.Clients[Honest], true);
  M.Arrive(Other);
  ASSERT_EQ(M.A.InHandlers(), 30u);
  // The other's next request waits for his first to end, though a worker is free for it.
  std::size_t Before = M.Started.size();
  M.Arrive(Other);
  EXPECT_EQ(M.Started.size(), Before);
  // The honest user's runs at once.
  M.Arrive(Honest);
  ASSERT_EQ(M.Started.size(), Before + 1);
  EXPECT_EQ(M.Started.back(), Honest);
  // The poll's end gives its handler back to the count.
  EXPECT_EQ(M.A.Running(*M.Clients[Honest]), 1);
  M.A.OnlyWaits(*M.Clients[Honest], false);
  EXPECT_EQ(M.A.Running(*M.Clients[Honest]), 2);
}

TEST(HandlerAdmission, AShortRequestOfAClientThatAskedHeavyThingsRunsBeforeMoreOfTwoHundredFloodingClients) {
  // 64 workers, one CPU: 200 clients each keep four requests in the server; their handlers wait for
  // the CPU's turn (as a flood's do at the turn gate), so each of them has used little.
  const std::size_t Flooders = 200, Honest = Flooders;
  TModel M(64, Flooders + 1);
  M.A.SetTurns(1);
  M.WaitForTurns([&](std::size_t K) { return K != Honest; });
  for (std::size_t Round = 0; Round < 4; ++Round)
    for (std::size_t C = 0; C < Flooders; ++C) M.Arrive(C);
  ASSERT_EQ(M.A.InHandlers(), 63u) << "the reserve went to the flood's first requests, each its client's only one";
  ASSERT_GT(M.A.Waiting(), 600u);
  // The honest client asks three heavy things, each holding the CPU 0.3 s (his handler runs, no
  // flood handler ends meanwhile). Each time he is the next to run though every flooding client
  // used less.
  auto EndFloodHandler = [&] {
    const std::size_t Before = M.Started.size();
    M.EndOldest();
    return M.Started.size() > Before ? M.Started.back() : Flooders + 1;
  };
  for (int Heavy = 0; Heavy < 3; ++Heavy) {
    M.Arrive(Honest);
    ASSERT_EQ(EndFloodHandler(), Honest) << "heavy request " << Heavy;
    const double Used = M.A.Use(*M.Clients[Honest]);
    M.Clock += 300'000'000;
    EXPECT_GT(M.A.Use(*M.Clients[Honest]), Used + 0.2) << "a handler holding the CPU is its client's use";
    M.EndOldest(M.Running.back());
  }
  double MostFloodUse = 0;
  for (std::size_t C = 0; C < Flooders; ++C) MostFloodUse = std::max(MostFloodUse, M.A.Use(*M.Clients[C]));
  const double HonestUse = M.A.Use(*M.Clients[Honest]);
  EXPECT_GT(HonestUse, 10 * MostFloodUse) << "he used far more lately than any flooding client";
  // His next, short request waits for a worker, and then for its turn: neither wait is use.
  M.Arrive(Honest);
  ASSERT_EQ(M.A.Waiting(), M.Requests.size() - M.Started.size());
  M.Clock += 5'000'000'000;
  EXPECT_LT(M.A.Use(*M.Clients[Honest]), HonestUse) << "waiting for a worker added to his use";
  ASSERT_EQ(EndFloodHandler(), Honest) << "his short request ran before any of the flood's";
  const double BeforeTurn = M.A.Use(*M.Clients[Honest]);
  M.A.WaitsForTurn(*M.Clients[Honest], true);
  M.Clock += 5'000'000'000;
  EXPECT_LT(M.A.Use(*M.Clients[Honest]), BeforeTurn) << "waiting for a turn added to his use";
  M.A.WaitsForTurn(*M.Clients[Honest], false);
  // The flood goes on: every one of its clients still has its requests run.
  M.EndOldest(M.Running.back());
  const std::size_t From = M.Started.size();
  for (std::size_t Step = 0; Step < 4 * Flooders; ++Step) M.Arrive(M.EndOldest());
  EXPECT_EQ(M.ClientsStartedFrom(From), Flooders) << "no flooding address is locked out";
}

TEST(HandlerAdmission, ARequestOfAClientBackFromAPauseRunsBeforeClientsThatSendOneRequestAfterAnother) {
  // 64 workers, one CPU: 200 clients each send one request at a time, back to back (each of them
  // lone), and their handlers run long; the turn gate on the same clock judges who is rested.
  const std::size_t Flooders = 200, User = Flooders;
  TModel M(64, Flooders + 1);
  M.A.SetTurns(1);
  rt::TTurnGate& Gate = M.RestAtGate();
  // Their handlers wait for the CPU's turn, so each of them has used little.
  M.WaitForTurns([&](std::size_t K) { return K != User; });
  for (std::size_t C = 0; C < Flooders; ++C) M.Arrive(C);
  ASSERT_GT(M.A.Waiting(), 100u);
  // The user's heavy step: it waits its turn among the others', then runs 0.3 s.
  M.Arrive(User);
  TModel::TRequest* Heavy = M.Requests.back().get();
  std::size_t Ended = 0;
  while (std::find(M.Running.begin(), M.Running.end(), Heavy) == M.Running.end()) {
    M.Arrive(M.EndOldest());
    ASSERT_LT(++Ended, 4 * Flooders) << "his first request never ran";
  }
  M.Clock += 300'000'000;
  M.EndOldest(Heavy);
  EXPECT_GT(M.A.Use(*M.Clients[User]), 0.1) << "he used more lately than any of them";
  struct TCase {
    const char* What;
    std::int64_t PauseNs;
    bool First;
  };
  // He pauses; the flood goes on (each of its requests ends and its client sends the next).
  for (const TCase& C : {TCase{"back to back he stands as they do", 0, false},
                         TCase{"after a pause his request runs next", 2'000'000'000, true}}) {
    SCOPED_TRACE(C.What);
    for (std::int64_t Paused = 0; Paused < C.PauseNs; Paused += 100'000'000) {
      M.Clock += 80'000'000;
      M.Arrive(M.EndOldest());
    }
    const std::size_t Before = M.Started.size();
    M.Arrive(User);
    TModel::TRequest* Mine = M.Requests.back().get();
    // It runs at once, or when the next handler ends.
    if (M.Started.size() == Before) M.Arrive(M.EndOldest());
    ASSERT_GT(M.Started.size(), Before);
    EXPECT_EQ(M.Started[Before] == User, C.First);
    // It ends (or, still waiting, its connection is closed): he has nothing in the server.
    if (Mine->Queued()) {
      M.A.Leave(*Mine);
    } else {
      M.EndOldest(Mine);
    }
  }
  EXPECT_FALSE(Gate.Rested(M.Clients[0]->Key)) << "a client that never stops is never rested";
}

TEST(HandlerAdmission, AUserBackFromAPauseRunsBeforeAFloodsAddressesRestedAsTheyBeginOrStall) {
  // 64 workers, one CPU: 200 clients each send one request at a time (each lone) and their
  // handlers wait for the CPU's turn, so each has used less than the user, who asked a heavy thing
  // before his pause. Every one of them had no request in the server for a while before the
  // flood's requests come: as the flood begins, or after it stalled (its client busy elsewhere).
  struct TCase {
    const char* What;
    // How long the flood ran before it stalled (none: it begins now), how long it stalled.
    std::int64_t RanNs, StalledNs;
  };
  for (const TCase& C : {TCase{"as the flood begins", 0, 0}, TCase{"as the flood comes back after a stall", 6'000'000'000, 1'200'000'000}}) {
    SCOPED_TRACE(C.What);
    const std::size_t Flooders = 200, User = Flooders;
    TModel M(64, Flooders + 1);
    M.A.SetTurns(1);
    M.RestAtGate();
    M.WaitForTurns([&](std::size_t K) { return K != User; });
    // Each opened its page (one quick request); the user asked a heavy thing (0.3 s) while the last
    // of those pages waited for its turn.
    M.StepNs = 1'000'000;
    for (std::size_t K = 0; K + 1 < Flooders; ++K) {
      M.Arrive(K);
      M.EndOldest();
    }
    M.Arrive(User);
    TModel::TRequest* Heavy = M.Requests.back().get();
    M.Arrive(Flooders - 1);
    M.Clock += 300'000'000;
    M.EndOldest(Heavy);
    M.EndOldest();
    M.Clock += 5'000'000'000;
    // The flood: each address sends its next request as one ends, every 20 ms an event.
    for (std::size_t K = 0; K < Flooders; ++K) M.Arrive(K);
    M.StepNs = 20'000'000;
    for (std::int64_t Ran = 0; Ran < C.RanNs; Ran += 2 * M.StepNs) M.Arrive(M.EndOldest());
    if (C.StalledNs > 0) {
      // It stalls: its requests end and none comes for a while; then each sends one again.
      M.StepNs = 1'000'000;
      while (!M.Running.empty()) M.EndOldest();
      ASSERT_EQ(M.A.Waiting(), 0u);
      M.Clock += C.StalledNs;
      for (std::size_t K = 0; K < Flooders; ++K) M.Arrive(K);
    }
    ASSERT_GT(M.A.Waiting(), 100u);
    EXPECT_GT(M.A.Use(*M.Clients[User]), 10 * M.A.Use(*M.Clients[0])) << "he used more lately than a flooding client";
    // Half a second later the user, back from his pause, clicks: his request is the next to run.
    M.Clock += 500'000'000;
    const std::size_t Before = M.Started.size();
    M.Arrive(User);
    if (M.Started.size() == Before) M.Arrive(M.EndOldest());
    ASSERT_GT(M.Started.size(), Before);
    EXPECT_EQ(M.Started[Before], User) << "a flood request that came before him ran first";
    // The flood goes on: each of its addresses still has its requests run.
    for (std::size_t Step = 0; Step < 2 * Flooders; ++Step) {
      const std::size_t Client = M.EndOldest();
      if (Client != User) M.Arrive(Client);
    }
    EXPECT_EQ(M.ClientsStartedFrom(Before + 1), Flooders) << "no flooding address is locked out";
  }
}

TEST(HandlerAdmission, AUserBackFromAPauseIsNotPassedOverByAThousandNewAddressesEachSendingOneRequest) {
  // 64 workers, one CPU: a thousand addresses never seen before each send one request (each lone,
  // none rested, none having used anything); their handlers wait for the CPU's turn. The user asked
  // a heavy thing before his pause, so by use alone he would come after every one of them.
  struct TCase {
    const char* What;
    // Other users back from their pauses who click just before him.
    std::size_t OthersRested;
    // How long his request waits for a worker before the next handler ends.
    std::int64_t WaitNs;
  };
  for (const TCase& C : {TCase{"as the flood begins", 0, 0}, TCase{"behind other users' clicks, a few seconds", 4, 3'000'000'000}}) {
    SCOPED_TRACE(C.What);
    const std::size_t Flooders = 1000, User = Flooders, Others = Flooders + 1, Contender = Others + C.OthersRested;
    TModel M(64, Contender + 1);
    M.A.SetTurns(1);
    M.RestAtGate();
    M.WaitForTurns([&](std::size_t K) { return K < Flooders; });
    // Each user asked a heavy thing while another address's request waited for its turn.
    M.StepNs = 1'000'000;
    M.Arrive(Contender);
    M.A.WaitsForTurn(*M.Clients[Contender], true);
    TModel::TRequest* Waits = M.Requests.back().get();
    for (std::size_t K = User; K < Contender; ++K) {
      M.Arrive(K);
      M.Clock += 300'000'000;
      M.EndOldest(M.Requests.back().get());
    }
    M.A.WaitsForTurn(*M.Clients[Contender], false);
    M.EndOldest(Waits);
    M.Clock += 2'000'000'000;
    for (std::size_t K = 0; K < Flooders; ++K) M.Arrive(K);
    ASSERT_EQ(M.A.InHandlers() + 1, M.A.Workers()) << "the flood's requests take every worker but the reader";
    ASSERT_EQ(M.A.RestedWorkers(), C.OthersRested > 0 ? C.OthersRested : 4);
    EXPECT_GT(M.A.Use(*M.Clients[User]), 10 * M.A.Use(*M.Clients[0])) << "he used more lately than a flooding address";
    for (std::size_t K = Others; K < M.Clients.size(); ++K) M.Arrive(K);
    M.Arrive(User);
    const std::size_t Before = M.Started.size();
    if (C.WaitNs > 0) {
      EXPECT_EQ(M.Started.back(), Others + M.A.RestedWorkers() - 1) << "the others' clicks took the workers kept for them";
      M.Clock += C.WaitNs;
      M.EndOldest();
      ASSERT_EQ(M.Started.size(), Before + 1);
    }
    EXPECT_EQ(M.Started.back(), User) << "a request of an address that never paused ran before his";
    // The flood goes on: workers are still given to its addresses' requests.
    for (std::size_t Step = 0; Step < 2 * Flooders; ++Step) {
      const std::size_t Client = M.EndOldest();
      if (Client < Flooders) M.Arrive(Client);
    }
    EXPECT_GT(std::count_if(M.Started.begin() + Before, M.Started.end(), [&](std::size_t K) { return K < Flooders; }), 1000);
  }
}

TEST(HandlerAdmission, WhatAUserRanWhileNobodyWaitedDoesNotPutHimBehindAFloodThatBeginsLater) {
  // 64 workers, one CPU. The user goes back to back (never rested): for ten seconds he has the
  // server to himself, then 200 addresses begin sending one request after another, each handler
  // waiting for the CPU's turn, and his next request waits among theirs.
  const std::size_t Flooders = 200, User = Flooders;
  struct TCase {
    const char* What;
    // Whether another address's request waited for its turn while he ran.
    bool Contended;
    bool RunsSoon;
  };
  for (const TCase& C : {TCase{"alone", false, true}, TCase{"while another waited its turn all along", true, false}}) {
    SCOPED_TRACE(C.What);
    TModel M(64, Flooders + 1);
    M.A.SetTurns(1);
    M.WaitForTurns([&](std::size_t K) { return K != User; });
    M.StepNs = 1'000'000;
    if (C.Contended) M.Arrive(0);
    for (int Step = 0; Step < 100; ++Step) {
      M.Arrive(User);
      M.Clock += 100'000'000;
      M.EndOldest(M.Requests.back().get());
    }
    if (C.Contended) M.EndOldest();
    M.StepNs = 20'000'000;
    for (std::size_t K = 0; K < Flooders; ++K) M.Arrive(K);
    M.Arrive(User);
    TModel::TRequest* Mine = M.Requests.back().get();
    ASSERT_TRUE(Mine->Queued());
    // The flood goes on: each of its requests ends and its address sends the next.
    std::size_t Ends = 0;
    while (Mine->Queued() && Ends < 4 * Flooders) {
      ++Ends;
      M.Arrive(M.EndOldest());
    }
    // He waits for at most the requests that came before his; having used the CPU while another
    // waited for it, he waits until his use has faded to theirs.
    EXPECT_EQ(Ends <= Flooders, C.RunsSoon) << Ends << " handlers ended before his request ran";
  }
}

TEST(HandlerAdmission, AFloodWhoseAddressesComeBackWithSeveralRequestsEachTakesTurnsWithAUserWhoNeverPaused) {
  // 64 workers, one CPU. 200 addresses opened their pages a while ago; the user then goes back to
  // back (never rested) for ten seconds; then each address sends four requests at once, all rested
  // as they come back, their handlers waiting for the CPU's turn. His next click comes among them.
  const std::size_t Flooders = 200, User = Flooders;
  TModel M(64, Flooders + 1);
  M.A.SetTurns(1);
  rt::TTurnGate& Gate = M.RestAtGate();
  M.WaitForTurns([&](std::size_t K) { return K != User; });
  M.StepNs = 1'000'000;
  for (std::size_t K = 0; K < Flooders; ++K) {
    M.Arrive(K);
    M.EndOldest();
  }
  for (int Step = 0; Step < 100; ++Step) {
    M.Arrive(User);
    M.Clock += 100'000'000;
    M.EndOldest(M.Requests.back().get());
  }
  for (int Round = 0; Round < 4; ++Round)
    for (std::size_t K = 0; K < Flooders; ++K) M.Arrive(K);
  ASSERT_GT(M.A.Waiting(), 600u);
  ASSERT_TRUE(Gate.Rested(M.Clients[0]->Key));
  ASSERT_FALSE(Gate.Rested(M.Clients[User]->Key));
  M.Arrive(User);
  TModel::TRequest* Mine = M.Requests.back().get();
  ASSERT_TRUE(Mine->Queued());
  // The flood goes on: each of its requests ends and its address sends the next.
  std::size_t Ends = 0;
  while (Mine->Queued() && Ends < 4 * Flooders) {
    ++Ends;
    M.Arrive(M.EndOldest());
  }
  EXPECT_LE(Ends, 2u) << "handlers ended before his request ran";
  // Every address of the flood still has its requests run, an end every 20 ms.
  M.StepNs = 20'000'000;
  const std::size_t From = M.Started.size();
  for (std::size_t Step = 0; Step < 4 * Flooders; ++Step) {
    const std::size_t Client = M.EndOldest();
    if (Client != User) M.Arrive(Client);
  }
  EXPECT_EQ(M.ClientsStartedFrom(From), Flooders) << "no flooding address is locked out";
}

TEST(HandlerAdmission, AWaitingRequestThatLeavesIsNeverRunAndItsClientIsForgotten) {
  TModel M(8, 3);
  // One client fills the handlers for those at their share (7 of 8); its next requests wait.
  for (int I = 0; I < 9; ++I) M.Arrive(0);
  ASSERT_EQ(M.A.InHandlers(), 7u);
  ASSERT_EQ(M.A.Waiting(), 2u);
  M.Arrive(1);
  ASSERT_EQ(M.A.Waiting(), 3u);
  // The first of client 0's and client 1's go (their connections closed).
  TModel::TRequest& First = *M.Requests[7];
  TModel::TRequest& Second = *M.Requests[9];
  M.A.Leave(First);
  M.A.Leave(Second);
  M.A.Leave(Second);  // a second time changes nothing
  EXPECT_FALSE(First.Queued());
  EXPECT_EQ(M.A.Waiting(), 1u);
  // With client 1 gone, client 0 is alone again: its share is every kept-back worker.
  EXPECT_EQ(M.A.Share(*M.Clients[0]), 7u);
  while (!M.Running.empty()) M.EndOldest();
  EXPECT_EQ(M.A.Waiting(), 0u);
  for (std::size_t I = 0; I < M.Started.size(); ++I) EXPECT_EQ(M.Started[I], 0u);
  EXPECT_EQ(M.Started.size(), 8u) << "seven at first, then the one left waiting";
  EXPECT_EQ(M.A.InHandlers(), 0u);
  EXPECT_EQ(M.A.Running(*M.Clients[0]), 0);
}

// A server whose handler blocks on /block until the test lets one go (or the stop).

class ServerAdmission : public ::testing::Test {
protected:
  // Each server's clients come from loopback addresses of their own: the process's turn gate
  // remembers addresses that were in earlier servers (and rested since).
  std::string Loopback(std::size_t i) const { return "127." + std::to_string(Block) + ".1." + std::to_string(i + 1); }
  std::string Newcomer() const { return "127." + std::to_string(Block) + ".2.1"; }
  void Start(std::size_t workers) {
    static std::atomic<int> Blocks{0};
    Block = ++Blocks;
    THttpServerOptions o;
    o.Host = "127.0.0.1";
    o.Threads = workers;
    o.BodyLimit = [](const http::TRequestHead&) -> std::size_t { return 1 << 20; };
    o.Handler = [this](const THttpRequest& req, THttpResponse& res) {
      std::unique_lock<std::mutex> lk(M);
      Entered.push_back(req.RemoteAddr);
      ++Inside;
      Most = std::max(Most, Inside);
      Changed.notify_all();
      if (req.Path() == "/block" || req.Path() == "/poll") {
        std::optional<rt::TOnlyWaiting> waits;
        if (req.Path() == "/poll") waits.emplace();
        Changed.wait(lk, [&] { return Releases > 0 || Stopping; });
        if (Releases > 0) --Releases;
      }
      --Inside;
      res.Body = req.RemoteAddr;
    };
    Server = std::make_unique<THttpServer>(std::move(o));
    Port = Server->Bind();
    Server->Start();
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lk(M);
      Stopping = true;
    }
    Changed.notify_all();
    if (Server) Server->Stop();
  }
  // A request on a connection of its own, left open.
  TRawConn& Send(const std::string& from, const std::string& path, std::size_t bodyBytes = 0) {
    Conns.push_back(std::make_unique<TRawConn>(Port, from.c_str()));
    Conns.back()->Send("POST " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(bodyBytes) + "\r\n\r\n" + std::string(bodyBytes, 'b'));
    return *Conns.back();
  }
  // Until handlers entered and requests waiting add up to `sent`.
  bool Settled(std::size_t sent) {
    for (int i = 0; i < 3000; ++i) {
      {
        std::lock_guard<std::mutex> lk(M);
        if (Entered.size() + Server->WaitingRequests() == sent) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Rounds of one blocking request from each of the first `addresses` loopback addresses, each
  // round settled before the next; `sent` counts them.
  bool Flood(std::size_t addresses, std::size_t rounds, std::size_t& sent) {
    for (std::size_t r = 0; r < rounds; ++r) {
      for (std::size_t c = 0; c < addresses; ++c) Send(Loopback(c), "/block");
      sent += addresses;
      if (!Settled(sent)) return false;
    }
    return true;
  }
  std::size_t EnteredCount() {
    std::lock_guard<std::mutex> lk(M);
    return Entered.size();
  }
  void ReleaseOne() {
    {
      std::lock_guard<std::mutex> lk(M);
      ++Releases;
    }
    Changed.notify_all();
  }

  std::unique_ptr<THttpServer> Server;
  int Port = 0;
  std::mutex M;
  std::condition_variable Changed;
  std::vector<std::string> Entered;
  std::size_t Inside = 0, Most = 0, Releases = 0;
  bool Stopping = false;
  std::vector<std::unique_ptr<TRawConn>> Conns;
  int Block = 0;
};

TEST_F(ServerAdmission, ANewClientsRequestRunsWhileEveryFloodHandlerIsBlocked) {
  struct TCase {
    std::size_t Workers, Flooders;
  };
  // Up to as many flooding addresses as handlers for clients at their share.
  for (const TCase& t : {TCase{16, 1}, TCase{16, 3}, TCase{16, 14}, TCase{64, 40}}) {
    SCOPED_TRACE("workers " + std::to_string(t.Workers) + ", flooding addresses " + std::to_string(t.Flooders));
    Start(t.Workers);
    // The flood comes in rounds, one request of each address at a time, until some wait.
    const std::size_t kept = t.Workers - t.Workers / ReservedWorkersPart;
    const std::size_t rounds = (kept + t.Flooders - 1) / t.Flooders + 1;
    std::size_t sent = 0;
    ASSERT_TRUE(Flood(t.Flooders, rounds, sent));
    EXPECT_EQ(EnteredCount(), kept) << "the flood runs the handlers for clients at their share";
    EXPECT_EQ(Server->WaitingRequests(), sent - kept);
    // The newcomer is answered while the flood's handlers all still block.
    const TRawReply quick = RawExchange(Port, Newcomer().c_str(), "GET /quick HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(quick.Status, 200);
    EXPECT_EQ(quick.Body, Newcomer());
    EXPECT_LT(Most, t.Workers);
    TearDown();
    Server.reset();
    Conns.clear();
    Entered.clear();
    Inside = Most = Releases = 0;
    Stopping = false;
  }
}

TEST_F(ServerAdmission, WithEveryWorkerButTheReaderBusyTheNewcomerRunsWhenTheNextHandlerEnds) {
  Start(16);
  // 15 addresses: 14 run in the handlers kept for those at their share, the 15th in the reserve.
  std::size_t sent = 0;
  ASSERT_TRUE(Flood(15, 2, sent));
  ASSERT_EQ(EnteredCount(), 15u);
  TRawConn& newcomer = Send(Newcomer(), "/quick");
  ASSERT_TRUE(Settled(++sent));
  EXPECT_EQ(Server->WaitingRequests(), 16u) << "no worker is free but the one that read it";
  ReleaseOne();
  const std::string reply = newcomer.Read(10s);
  EXPECT_NE(reply.find("\r\n\r\n" + Newcomer()), std::string::npos) << reply;
  std::lock_guard<std::mutex> lk(M);
  ASSERT_GE(Entered.size(), 16u);
  EXPECT_EQ(Entered[15], Newcomer()) << "no flood request ran before it";
}

TEST_F(ServerAdmission, HeldPollsOfAClientDoNotKeepHisNextRequestWaiting) {
  // 24 workers, 21 for clients at their share: 20 addresses run them and their share is one each.
  Start(24);
  std::size_t sent = 0;
  ASSERT_TRUE(Flood(20, 2, sent));
  ASSERT_EQ(EnteredCount(), 21u);
  Send(Newcomer(), "/poll");
  ASSERT_TRUE(Settled(++sent));
  ASSERT_EQ(EnteredCount(), 22u);
  // His share is taken by the held poll only in name: his click runs.
  const TRawReply click = RawExchange(Port, Newcomer().c_str(), "GET /quick HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(click.Status, 200);
}

TEST_F(ServerAdmission, NoTrimOfTheAllocatorBeginsWhileAHandlerRunsOrJustRan) {
  // The process's rule, on a clock of the test's: a trim asked and due, held off by the handlers.
  int trimmed = 0;
  rt::TMemoryTrimmer trimmer([&] { ++trimmed; }, 10s, 1s, &rt::TMemoryTrimHold::Work, 1s);
  const auto t0 = rt::TMemoryTrimmer::TClock::time_point{} + 1h;
  Start(8);
  TRawConn& blocked = Send(Loopback(0), "/block");
  ASSERT_TRUE(Settled(1));
  trimmer.Ask(t0);
  EXPECT_FALSE(trimmer.TrimIfDue(t0 + 2s)) << "a handler runs";
  EXPECT_FALSE(trimmer.TrimIfDue(t0 + 5s));
  EXPECT_FALSE(trimmer.TrimIfDue(t0 + 5s + 500ms));
  EXPECT_FALSE(trimmer.TrimIfDue(t0 + 5s + 800ms));
  ReleaseOne();
  EXPECT_NE(blocked.Read(10s).find("\r\n\r\n" + Loopback(0)), std::string::npos);
  EXPECT_FALSE(trimmer.TrimIfDue(t0 + 6s)) << "most looks of the last second found a handler running";
  // A quick request between two looks: no trim at the look after it.
  EXPECT_EQ(RawExchange(Port, Newcomer().c_str(), "GET /quick HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n").Status, 200);
  EXPECT_FALSE(trimmer.TrimIfDue(t0 + 6s + 450ms));
  EXPECT_EQ(trimmed, 0);
  // The next look finds a lull, and most looks of the last second found none running.
  EXPECT_TRUE(trimmer.TrimIfDue(t0 + 6s + 500ms));
  EXPECT_EQ(trimmed, 1);
}

TEST_F(ServerAdmission, AWaitingRequestWhoseClientLeavesIsDroppedAndTheStopEndsTheRest) {
  Start(8);
  // One address holds the 7 handlers for clients at their share; its next requests wait with
  // their bodies.
  std::size_t sent = 0;
  for (int i = 0; i < 7; ++i) Send(Loopback(0), "/block");
  sent += 7;
  ASSERT_TRUE(Settled(sent));
  Send(Loopback(0), "/block", 1000);
  Send(Loopback(0), "/block", 1000);
  sent += 2;
  ASSERT_TRUE(Settled(sent));
  ASSERT_EQ(Server->WaitingRequests(), 2u);
  ASSERT_GE(Server->BytesInFlight(), 2000u);
  const std::size_t heldBoth = Server->BytesInFlight();
  // Its client goes: the request is dropped and its bytes given back.
  Conns[7].reset();
  for (int i = 0; i < 2000 && Server->WaitingRequests() != 1; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(Server->WaitingRequests(), 1u);
  EXPECT_LE(Server->BytesInFlight(), heldBoth - 1000);
  // The stop drops the request still waiting at once, unanswered, and lets the handlers end.
  std::thread stop([&] { Server->Stop(); });
  for (int i = 0; i < 2000 && Server->WaitingRequests() != 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(Server->WaitingRequests(), 0u);
  {
    std::lock_guard<std::mutex> lk(M);
    Stopping = true;
  }
  Changed.notify_all();
  stop.join();
  EXPECT_EQ(EnteredCount(), 7u) << "a waiting request is not run by the stop";
  EXPECT_TRUE(Conns[8]->Read(10s).empty()) << "it is closed unanswered";
  EXPECT_EQ(Server->BytesInFlight(), 0u);
  EXPECT_EQ(Server->ConnectionCount(), 0u);
}

}  // namespace
