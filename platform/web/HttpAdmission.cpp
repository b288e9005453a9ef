#include "platform/web/HttpAdmission.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace web {

namespace {

const double UseDecayPerSecond = std::log(2.0) / std::chrono::duration<double>(HandlerUseHalfLife).count();

}  // namespace

std::int64_t THandlerAdmission::Now() const {
  if (FClock) return FClock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The state between two looks stands for the whole stretch: looks come at every admission, end
// and turn wait.
void THandlerAdmission::Contend(std::int64_t Now) const { FContention.Look(Now, FTurnWaits > 0 || Waiting() > 0); }

// Its handlers that run add their time, but not those waiting for a turn.
void THandlerAdmission::Advance(TClient& Client, std::int64_t Now) const {
  Contend(Now);
  const double Running = static_cast<double>(std::max<std::ptrdiff_t>(Client.Running - Client.TurnWaits, 0));
  FContention.Advance(Client.Use, Client.UseAt, Client.ContendedAt, Running, Now, UseDecayPerSecond);
}

int THandlerAdmission::Pend(TClient& Client, std::ptrdiff_t Delta) {
  const std::ptrdiff_t Old = Client.Pending.fetch_add(Delta, std::memory_order_relaxed);
  if (Old <= 0 && Old + Delta > 0) return 1;
  if (Old > 0 && Old + Delta <= 0) return -1;
  return 0;
}

void THandlerAdmission::Tell(const TClient& Client, int Change) const {
  if (Change != 0 && FPresent) FPresent(Client.Key, Change > 0);
}

void THandlerAdmission::OnlyWaits(TClient& Client, bool Waits) {
  int Change;
  {
    std::lock_guard<std::mutex> Lk(FUseLock);
    Advance(Client, Now());
    Client.Running += Waits ? -1 : 1;
    Change = Pend(Client, Waits ? -1 : 1);
  }
  Tell(Client, Change);
}

void THandlerAdmission::WaitsForTurn(TClient& Client, bool Waits) {
  std::lock_guard<std::mutex> Lk(FUseLock);
  const std::int64_t T = Now();
  Advance(Client, T);
  Client.TurnWaits += Waits ? 1 : -1;
  FTurnWaits += Waits ? 1 : -1;
  Contend(T);
}

double THandlerAdmission::Use(TClient& Client) const {
  std::lock_guard<std::mutex> Lk(FUseLock);
  Advance(Client, Now());
  return Client.Use;
}

std::ptrdiff_t THandlerAdmission::Running(const TClient& Client) const {
  std::lock_guard<std::mutex> Lk(FUseLock);
  return Client.Running;
}

void THandlerAdmission::SetWorkers(std::size_t Workers) {
  FWorkers = std::max<std::size_t>(Workers, 1);
  FReserve = FWorkers / ReservedWorkersPart;
  FRestedWorkers = FWorkers / RestedWorkersPart;
}

std::size_t THandlerAdmission::Share(const TClient& Client) const {
  const std::size_t Clients = FActive + (Active(Client) ? 0 : 1);
  return std::max<std::size_t>((FWorkers - FReserve) / Clients, 1);
}

bool THandlerAdmission::Admissible(const TClient& Client, std::ptrdiff_t Own, bool Rested) const {
  const std::size_t Kept = FWorkers - FReserve;
  if (Normal() < Kept) return true;
  // Scarce: a kept worker goes to a lone client, or to one below its share of the handlers that
  // has also used less than half its share of the CPUs lately (the handlers' turns over as long as
  // their use is remembered), so that the addresses of a flood, each at about its share, do not
  // take them all. The last worker always reads. Past it a rested client has workers of its own:
  // as a flood of new addresses begins, each of them lone, they take every other worker at once,
  // and his click would wait for the first of their handlers to end.
  if (RestedOnly()) return Rested && FInHandlers + 1 < FWorkers + FRestedWorkers;
  if (Lone(Client, Own) || Rested) return true;
  const std::size_t Clients = FActive + (Active(Client) ? 0 : 1);
  const std::size_t Cpus = FTurns == 0 ? Kept : std::min(FTurns, Kept);
  const double FairUse = static_cast<double>(Cpus) / UseDecayPerSecond / static_cast<double>(Clients) / 2;
  return Client.Running < static_cast<std::ptrdiff_t>(Share(Client)) && Client.Use < FairUse;
}

int THandlerAdmission::CountIn(TClient& Client, std::int64_t Now, bool Extra) {
  Client.Extra += Extra ? 1 : 0;
  FExtraIn += Extra ? 1 : 0;
  if (!Active(Client)) ++FActive;
  ++Client.Counted;
  Advance(Client, Now);
  ++Client.Running;
  ++FInHandlers;
  return Pend(Client, 1);
}

bool THandlerAdmission::TryAdmit(TClient& Client) {
  if (Waiting() > 0) return false;
  // Asked before the admission's lock is taken (the gate that answers takes it under its own),
  // and only when it decides.
  const bool Rested = RestedOnly() && FRestedWorkers > 0 && FRested && FRested(Client.Key);
  int Change;
  {
    std::lock_guard<std::mutex> Lk(FUseLock);
    const std::int64_t T = Now();
    Advance(Client, T);
    if (!Admissible(Client, 0, Rested)) return false;
    Change = CountIn(Client, T, Extra(Rested));
  }
  Tell(Client, Change);
  return true;
}

void THandlerAdmission::Wait(TClient& Client, TWaiter& W) {
  if (!Active(Client)) ++FActive;
  W.Next = nullptr;
  W.Of = &Client;
  W.Seq = ++FSeq;
  if (Client.Last) {
    Client.Last->Next = &W;
  } else {
    Client.First = &W;
    // The client joins those whose requests wait.
    Client.PrevWaiting = nullptr;
    Client.NextWaiting = FFirstWaiting;
    if (FFirstWaiting) FFirstWaiting->PrevWaiting = &Client;
    FFirstWaiting = &Client;
  }
  Client.Last = &W;
  ++Client.Queue;
  {
    // The stretch before it stands as it was.
    std::lock_guard<std::mutex> Lk(FUseLock);
    FWaiting.fetch_add(1, std::memory_order_relaxed);
    Contend(Now());
  }
  Tell(Client, Pend(Client, 1));
  // Judged now that its client's presence is told: a client back from its pause stays so while its
  // request waits for a worker (the rested rule would count the wait as its presence, and after a
  // second or two behind a thousand new addresses' requests he would wait behind every one).
  W.Rested = FRested && FRested(Client.Key);
  FRestedWaiting += W.Rested ? 1 : 0;
}

void THandlerAdmission::Leave(TWaiter& W) {
  TClient* Client = W.Of;
  if (!Client) return;
  // Its queue is short (the client's connections): found from its head.
  TWaiter* Before = nullptr;
  for (TWaiter* It = Client->First; It && It != &W; It = It->Next) Before = It;
  (Before ? Before->Next : Client->First) = W.Next;
  if (Client->Last == &W) Client->Last = Before;
  W.Next = nullptr;
  W.Of = nullptr;
  FRestedWaiting -= W.Rested ? 1 : 0;
  W.Rested = false;
  --Client->Queue;
  const int Change = Pend(*Client, -1);
  {
    std::lock_guard<std::mutex> Lk(FUseLock);
    FWaiting.fetch_sub(1, std::memory_order_relaxed);
    Contend(Now());
  }
  if (!Client->First) {
    (Client->PrevWaiting ? Client->PrevWaiting->NextWaiting : FFirstWaiting) = Client->NextWaiting;
    if (Client->NextWaiting) Client->NextWaiting->PrevWaiting = Client->PrevWaiting;
    Client->NextWaiting = Client->PrevWaiting = nullptr;
  }
  if (!Active(*Client)) --FActive;
  Tell(*Client, Change);
}

THandlerAdmission::TWaiter* THandlerAdmission::Next() {
  if (!FFirstWaiting) return nullptr;
  // Every worker but the reader runs a handler: none may run, and the waiting clients (a
  // thousand as a flood of new addresses begins) are not looked at after every event.
  // Past the reader only a request rested as it began to wait may run.
  if (Normal() >= FWorkers - FReserve && RestedOnly() && (FRestedWaiting == 0 || FInHandlers + 1 >= FWorkers + FRestedWorkers)) return nullptr;
  // Asked before the admission's lock is taken: the gate that answers takes it under its own.
  for (TClient* C = FFirstWaiting; C; C = C->NextWaiting) {
    C->Rested = C->First->Rested || (FRested && FRested(C->Key));
    C->RestedFor = C->Rested && FRestedFor ? FRestedFor(C->Key) : 0;
  }
  std::unique_lock<std::mutex> Lk(FUseLock);
  const std::int64_t T = Now();
  TClient* Best = nullptr;
  // A rested client's request first (one back from a pause, however much it asked before), the
  // one back most recently first: a flood's addresses, rested together as it begins, came back
  // before a user's click that comes while their requests still wait (and stand rested no more
  // once they have been in the server long). Then a lone client's (its only one), whatever it
  // asked lately; then the client running fewest now, then the one that ran least lately, then
  // the one waiting longest.
  auto Order = [](const TClient& C) {
    return std::make_tuple(!C.Rested, C.RestedFor, !Lone(C, 1), C.Running, C.Use, C.First->Seq);
  };
  // A rested client with other requests in the server.
  auto Crowd = [](const TClient& C) { return C.Rested && !Lone(C, 1); };
  TClient* LoneBusy = nullptr;
  for (TClient* C = FFirstWaiting; C; C = C->NextWaiting) {
    Advance(*C, T);
    if (!Best || Order(*C) < Order(*Best)) Best = C;
    if (!C->Rested && Lone(*C, 1) && (!LoneBusy || Order(*C) < Order(*LoneBusy))) LoneBusy = C;
  }
  // A rested client's further requests (it has others in the server) take turns with a lone
  // client's that never paused: as a flood whose addresses each send several at once begins, they
  // all stand rested, and his click would wait for every one of them.
  if (FRestedCrowdLast && Crowd(*Best) && LoneBusy && Admissible(*LoneBusy, 1, false))
    Best = LoneBusy;
  // The others run as many handlers or more, or used more: none of them may run either.
  if (!Admissible(*Best, 1, Best->Rested)) return nullptr;
  FRestedCrowdLast = Crowd(*Best);
  TWaiter& W = *Best->First;
  // Counted in before it leaves the queue, so that the client stays active throughout.
  CountIn(*Best, T, Extra(Best->Rested));
  Lk.unlock();
  Leave(W);
  return &W;
}

void THandlerAdmission::Finished(TClient& Client) {
  int Change;
  {
    std::lock_guard<std::mutex> Lk(FUseLock);
    Advance(Client, Now());
    --Client.Running;
    Change = Pend(Client, -1);
  }
  --Client.Counted;
  --FInHandlers;
  // Which of its handlers took a kept worker does not matter: one of them ends.
  if (Client.Extra > 0) {
    --Client.Extra;
    --FExtraIn;
  }
  if (!Active(Client)) --FActive;
  Tell(Client, Change);
}

}  // namespace web
