#pragma once
// Which complete request a transport's worker runs, when its workers are scarce. Left to the order
// in which the kernel hands out the connections' events, a flood of many requests from a few
// addresses holds every worker, and an honest user's click is not even read until one of the
// flood's handlers ends. Here a request read while the workers are scarce, of a client that already
// runs its fair share of the handlers, waits in its client's queue; the worker goes back to read
// others. When a handler ends, its worker runs next the waiting request of a lone client (one
// with no other request running or waiting: an honest user's click), then of the client that runs
// the fewest handlers now; among equals, the client whose handlers ran least over the last seconds
// (HandlerUseHalfLife), then the request waiting longest. A flooding address always has another
// request in the server, so the honest user's click goes before a request of every one of a
// flood's addresses, however many, and however much he asked lately. One worker in
// ReservedWorkersPart is kept for lone clients and for clients below their share of the handlers
// and of what the handlers ran lately, and one is always left to read, so no number of flooding
// clients holds every worker. As a flood of new addresses begins, each of them lone, they take
// those at once; a client back from a pause (rested: a user's click, which no new address is)
// then has one of RestedWorkers more, which the transport runs beside. A request rested as it
// began to wait stays so until it runs: its wait for a worker is not its client's presence. A
// rested client's further requests (it has others in the server) take turns with a lone client's
// that never paused, so a flood whose addresses come back with several requests each does not
// run them all before his click.
//
// A handler that only waits for something outside its work (a held poll, a job, the browser:
// rt::TOnlyWaiting) does not count against its client's share meanwhile, though it holds its
// worker; nor does one waiting for its turn at the CPU (rt::TTurnGate) count as what its client's
// handlers ran, nor a request waiting for a worker: waiting is never a client's use. The queues
// are intrusive: a waiting request costs nothing but its connection, which the per-client
// connection cap already bounds.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/rt/Contention.h"

namespace web {

// One worker in this many is kept for clients below their fair share of the handlers (with fewer
// workers, none is kept but the one that reads).
constexpr std::size_t ReservedWorkersPart = 8;
// For this many workers, one more is kept for rested clients alone (with fewer, none).
constexpr std::size_t RestedWorkersPart = 16;
// What a client's handlers ran (seconds of handlers that neither only wait nor wait for a turn)
// halves over this time.
constexpr auto HandlerUseHalfLife = std::chrono::seconds(2);

class THandlerAdmission {
public:
  struct TClient;
  // A complete request that waits for a handler (the transport's connection is one).
  struct TWaiter {
    TWaiter* Next = nullptr;
    TClient* Of = nullptr;  // the client whose queue it is in; none: not waiting
    std::uint64_t Seq = 0;
    // Its client stood rested as it began to wait.
    bool Rested = false;
    bool Queued() const { return Of != nullptr; }
  };
  // What the admission keeps of one client (the transport's record of the client holds it).
  struct TClient {
    // Its handlers that run and do not only wait, those of them waiting for a turn at the CPU, and
    // what they ran lately while others waited (seconds, halved every HandlerUseHalfLife, as of
    // UseAt, when the admission's contended time stood at ContendedAt); under the admission's own
    // lock, as its handlers' threads change them (OnlyWaits, WaitsForTurn) without the
    // transport's.
    std::ptrdiff_t Running = 0;
    std::ptrdiff_t TurnWaits = 0;
    double Use = 0;
    std::int64_t UseAt = 0;
    double ContendedAt = 0;
    // Running and waiting requests (Running + Queue), readable by any thread (Others).
    std::atomic<std::ptrdiff_t> Pending{0};
    // Its handlers counted in and not yet ended, waiting or not; of them, those that took a worker
    // kept for rested clients.
    std::size_t Counted = 0, Extra = 0;
    TWaiter* First = nullptr;
    TWaiter* Last = nullptr;
    std::size_t Queue = 0;
    // Among the clients whose requests wait.
    TClient* NextWaiting = nullptr;
    TClient* PrevWaiting = nullptr;
    // The client's key, for the rested rule (SetRest); whether it stood rested at the last look,
    // and how long it had been back from its pause then (the one back most recently goes first).
    std::string Key;
    bool Rested = false;
    double RestedFor = 0;
  };

  // Clock: time in ns (tests drive their own); none: the steady clock.
  explicit THandlerAdmission(std::size_t Workers = 1, std::function<std::int64_t()> Clock = {})
      : FClock(std::move(Clock)) {
    SetWorkers(Workers);
  }
  void SetWorkers(std::size_t Workers);
  std::size_t Workers() const { return FWorkers; }
  // The CPUs the handlers share (0: as many as the workers), for a client's fair use of them.
  void SetTurns(std::size_t Turns) { FTurns = Turns; }
  // Workers kept from clients at their share.
  std::size_t Reserve() const { return FReserve; }
  // Workers beyond Workers() that only rested clients' requests take (the transport runs as many
  // more).
  std::size_t RestedWorkers() const { return FRestedWorkers; }
  // Present is told when a client's requests in the server go from none to some (true) and back
  // (outside the admission's lock); Rested says whether a client's waiting request stands rested,
  // RestedFor how many seconds ago the client came back from its pause (none: 0).
  void SetRest(std::function<void(const std::string&, bool)> Present, std::function<bool(const std::string&)> Rested,
               std::function<double(const std::string&)> RestedFor = {}) {
    FPresent = std::move(Present);
    FRested = std::move(Rested);
    FRestedFor = std::move(RestedFor);
  }

  // The rest is called under the transport's lock, but OnlyWaits, Waiting and Running.

  // Whether a complete request of Client, read now, runs at once: true counts it in as a handler;
  // false: it waits (Wait), and so does every request read while others wait, so that the order
  // below decides (Next).
  bool TryAdmit(TClient& Client);
  void Wait(TClient& Client, TWaiter& W);
  // The waiting request to run now, counted in as a handler; none while none may run.
  TWaiter* Next();
  // A waiting request goes (its connection closed).
  void Leave(TWaiter& W);
  // A handler counted in has ended.
  void Finished(TClient& Client);
  // Requests waiting now (readable without the lock).
  std::size_t Waiting() const { return FWaiting.load(std::memory_order_relaxed); }
  std::size_t InHandlers() const { return FInHandlers; }
  // A handler of Client begins or ends only waiting (rt::TOnlyWaiting): called by its own thread,
  // without the transport's lock.
  void OnlyWaits(TClient& Client, bool Waits);
  // A handler of Client begins or ends waiting for a turn at the CPU: by its own thread.
  void WaitsForTurn(TClient& Client, bool Waits);
  // Whether Client has a request in the server besides the calling handler's (any thread).
  static bool Others(const TClient& Client) { return Client.Pending.load(std::memory_order_relaxed) > 1; }
  // What Client's handlers ran lately (seconds), as of now.
  double Use(TClient& Client) const;
  // How many of Client's handlers run now (not only waiting).
  std::ptrdiff_t Running(const TClient& Client) const;
  // Handlers a client may run while the workers are scarce (its fair share of those not kept).
  std::size_t Share(const TClient& Client) const;

private:
  // Under FUseLock:
  // Own: the client's requests counted in Pending that ask (its waiting one, or none); Rested:
  // whether the client stands rested.
  bool Admissible(const TClient& Client, std::ptrdiff_t Own, bool Rested) const;
  // Whether only a rested client's request may take a worker now.
  bool RestedOnly() const { return Normal() + 1 >= FWorkers; }
  // Handlers but those run by the workers kept for rested clients.
  std::size_t Normal() const { return FInHandlers - std::min(FExtraIn, FRestedWorkers); }
  // Whether a request admitted now takes one of the workers kept for rested clients.
  bool Extra(bool Rested) const { return Rested && RestedOnly() && Normal() >= FWorkers - FReserve; }
  // Extra: it takes one of them.
  int CountIn(TClient& Client, std::int64_t Now, bool Extra);
  void Advance(TClient& Client, std::int64_t Now) const;
  // Brings the contended time up to Now, the waits as they stand now taken from here on.
  void Contend(std::int64_t Now) const;
  static bool Active(const TClient& C) { return C.Counted > 0 || C.Queue > 0; }
  // No request of the client runs or waits but Own of them.
  static bool Lone(const TClient& C, std::ptrdiff_t Own) { return C.Pending.load(std::memory_order_relaxed) <= Own; }
  std::int64_t Now() const;
  // Counts requests of Client in or out of Pending; what Present is to be told (+1: some now,
  // -1: none, 0: nothing), which Tell tells outside the admission's lock.
  static int Pend(TClient& Client, std::ptrdiff_t Delta);
  void Tell(const TClient& Client, int Change) const;

  std::function<std::int64_t()> FClock;
  std::function<void(const std::string&, bool)> FPresent;
  std::function<bool(const std::string&)> FRested;
  std::function<double(const std::string&)> FRestedFor;
  mutable std::mutex FUseLock;
  // Under FUseLock: handlers waiting for a turn at the CPU, and the seconds in which a request
  // waited for a worker or a handler for a turn.
  std::ptrdiff_t FTurnWaits = 0;
  mutable rt::TContention FContention;

  std::size_t FWorkers = 1, FReserve = 0, FRestedWorkers = 0, FTurns = 0;
  std::size_t FInHandlers = 0, FExtraIn = 0;
  // Clients with a handler counted in or a request waiting.
  std::size_t FActive = 0;
  std::atomic<std::size_t> FWaiting{0};
  // Waiting requests whose clients stood rested as they began to wait.
  std::size_t FRestedWaiting = 0;
  // The last request Next ran was of a rested client with others in the server.
  bool FRestedCrowdLast = false;
  TClient* FFirstWaiting = nullptr;
  std::uint64_t FSeq = 0;
};

}  // namespace web
