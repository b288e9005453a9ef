#include "platform/rt/Turns.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rt/Contention.h"
#include "platform/rt/WorkAccount.h"

namespace rt {

namespace {

constexpr std::int64_t Ns(std::chrono::nanoseconds D) { return D.count(); }

const double UseDecayPerSecond = std::log(2.0) / std::chrono::duration<double>(TurnUseHalfLife).count();
const double PresenceDecayPerSecond = std::log(2.0) / std::chrono::duration<double>(TurnPresenceHalfLife).count();
// Where the standing of every request but a rested address's or a lone one begins: past any
// these can have; a rested address's requests stand this far before a lone one.
constexpr double PastLone = 1e6;
// Standings from here on are of requests that stand first in nothing (neither rested nor lone).
constexpr double NotFirst = PastLone / 2;

}  // namespace

struct TTurnGate::TImpl {
  using TSlot = detail::TTurnSlot;
  using TState = TSlot::TState;

  std::function<std::int64_t()> Clock;
  mutable std::mutex Lock;
  std::vector<TSlot*> Holders, Waiters;
  // What each address has used: thread-seconds in gated work, decayed, and its threads there now
  // (holding a turn not blocked: Present; at the gate at all: Slots).
  // Since: seconds of turns its threads took since its requests came back (undecayed). The
  // request's transport says when the address's requests in the server come and go (Present):
  // IdleSince is when the last went (-1: some are in, or the gate never knew it), Rested whether
  // they last came back after TurnIdleGap without any (a moment's gap since changes nothing).
  // Presence: the part of the last seconds it had some in the server, as of PresenceAt; In: it
  // has some now.
  struct TUse {
    double Value = 0;
    std::int64_t At = 0;
    int Present = 0;
    int Slots = 0;
    double Since = 0;
    std::int64_t IdleSince = -1, RestedAt = 0;
    bool Rested = false;
    bool In = false;
    double Presence = 0;
    std::int64_t PresenceAt = 0;
    double ContendedAt = 0;
  };
  mutable std::unordered_map<std::string, TUse> Uses;
  std::uint64_t NextSeq = 1, Grants = 0;
  // Turns given in a row to requests standing first (rested or lone) while others waited.
  std::size_t FirstInARow = 0;
  // When the last turn for a long wait (TurnLongWait) was given.
  std::int64_t LongWaitAt = std::numeric_limits<std::int64_t>::min() / 2;
  const std::atomic<std::size_t>* Turns = nullptr;

  std::int64_t Now() const {
    if (Clock) return Clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::size_t Limit() const {
    const std::size_t N = Turns->load(std::memory_order_relaxed);
    return N == 0 ? std::numeric_limits<std::size_t>::max() : N;
  }

  // The seconds in which a request waited for a turn.
  mutable TContention Contention;
  // Brings the contended time up to Now; called as the waiters change and at every look.
  void Contend(std::int64_t Now) const { Contention.Look(Now, !Waiters.empty()); }
  // Brings an address's use up to Now: what it had decays, its turns held add their time, but only
  // the part in which others waited.
  void Advance(TUse& U, std::int64_t Now) const {
    Contend(Now);
    if (Now <= U.At) return;
    U.Since += U.Present * static_cast<double>(Now - U.At) / 1e9;
    Contention.Advance(U.Value, U.At, U.ContendedAt, U.Present, Now, UseDecayPerSecond);
  }
  static void AdvancePresence(TUse& U, std::int64_t Now) {
    if (Now <= U.PresenceAt) return;
    const double Keep = std::exp(-PresenceDecayPerSecond * static_cast<double>(Now - U.PresenceAt) / 1e9);
    U.Presence = U.Presence * Keep + (U.In ? 1 - Keep : 0);
    U.PresenceAt = Now;
  }
  static double PresenceOf(TUse U, std::int64_t Now) {
    AdvancePresence(U, Now);
    return U.Presence;
  }
  TUse& UseOf(const std::string& Key, std::int64_t Now) const {
    TUse& U = Uses.try_emplace(Key, TUse{0, Now, 0, 0, 0, -1, 0, false, false, 0, Now, Contention.Seconds()}).first->second;
    Advance(U, Now);
    return U;
  }
  // A turn of Key begins or ends (held and not blocked).
  void Running(const std::string& Key, std::int64_t Now, int Delta) { UseOf(Key, Now).Present += Delta; }
  // Its turn so far goes to the request's attained time.
  static void EndTurn(TSlot& S, std::int64_t Now) {
    S.Attained += static_cast<double>(std::max<std::int64_t>(Now - S.TurnSince, 0)) / 1e9;
    S.TurnSince = Now;
  }
  // Whether the thread's request is its address's only one: as its transport counts them (in a
  // handler or waiting for one), else as the gate does.
  bool Lone(const TSlot& S, const TUse& U) const {
    if (S.Hook.Others) return !S.Hook.Others(S.Hook.Ctx);
    return U.Slots <= 1;
  }
  static bool StillRested(const TUse& U, std::int64_t Now) {
    return U.Rested && U.Since < TurnRestedWork && PresenceOf(U, Now) < TurnRestedPresence;
  }
  // Where a thread stands: a request of a rested address, then a lone request that has had
  // little, each by what it has had; any other, past those, by what its address used over the
  // last seconds and what its request has had of turns (its turn now included). Less goes first.
  double Rank(const TSlot& S, std::int64_t Now) const {
    const double Now_ = S.State == TState::Holding && !S.Blocked
                            ? static_cast<double>(std::max<std::int64_t>(Now - S.TurnSince, 0)) / 1e9
                            : 0;
    const double Had = S.Attained + Now_;
    const TUse& U = UseOf(S.Key, Now);
    if (StillRested(U, Now)) return Had - PastLone;
    if (Had < TurnLoneWork && Lone(S, U)) return Had;
    return PastLone + U.Value + Had;
  }
  // A holder given its turn for the others' sake keeps it for TurnRound.
  static bool Kept(const TSlot& S, std::int64_t Now) { return S.ForOthers && Now - S.TurnSince < Ns(TurnRound); }

  struct TRanked {
    double Rank;
    TSlot* Slot;
  };

  std::size_t Active() const {
    return static_cast<std::size_t>(std::count_if(Holders.begin(), Holders.end(), [](TSlot* S) { return !S->Blocked; }));
  }

  void Grant(TSlot& S, std::int64_t Now) {
    S.State = TState::Holding;
    S.Granted = true;
    S.Blocked = S.Asked = S.ForOthers = false;
    S.TurnSince = S.SeenAt = Now;
    S.SeenPasses = S.Passes.load(std::memory_order_relaxed);
    S.Ask.store(false, std::memory_order_relaxed);
    Holders.push_back(&S);
    Running(S.Key, Now, +1);
    S.Number = ++Grants;
  }

  static void Remove(std::vector<TSlot*>& From, TSlot* S) {
    const auto It = std::find(From.begin(), From.end(), S);
    if (It != From.end()) From.erase(It);
  }

  // Looks at the holders (who is blocked), gives free turns to the waiters in order and asks the
  // holders that stand after a waiter to give theirs over. Ended: a request's end freed a turn,
  // which may go to a request that waited long (TurnLongWait); a turn a holder gave over goes to
  // the waiter it was asked for.
  void Evaluate(std::int64_t Now, bool Ended = false) {
    for (TSlot* H : Holders) {
      if (H->Blocked) continue;
      const std::uint32_t P = H->Passes.load(std::memory_order_relaxed);
      if (P != H->SeenPasses) {
        H->SeenPasses = P;
        H->SeenAt = Now;
      } else if (Now - H->SeenAt >= Ns(TurnSlice)) {
        // It comes back to the order at its next checkpoint.
        EndTurn(*H, Now);
        Running(H->Key, Now, -1);
        H->Blocked = true;
        H->Ask.store(true, std::memory_order_relaxed);
      }
    }
    if (Waiters.empty()) return;
    TRanked W[256];
    const std::size_t NW = RankWaiters(W, std::size(W), Now);
    std::size_t Next = 0;
    for (std::size_t Active = this->Active(), L = Limit(); Active < L && Next < NW; ++Active) {
      // Requests standing first never keep the others from every turn: after TurnOthersEvery of
      // theirs in a row, the best of the others has one.
      bool ForOthers = false;
      const auto Other = std::find_if(W + Next, W + NW, [](const TRanked& R) { return R.Rank >= NotFirst; });
      if (TRanked* Long = Ended && Next == 0 ? LongWaiter(W, W + NW, Now) : nullptr) {
        std::rotate(W + Next, Long, Long + 1);
        ForOthers = true;
        LongWaitAt = Now;
      } else if (Other == W + Next || Other == W + NW) {
        FirstInARow = Other == W + NW ? 0 : FirstInARow;
      } else if (FirstInARow >= TurnOthersEvery) {
        std::rotate(W + Next, Other, Other + 1);
        ForOthers = true;
      }
      TSlot& S = *W[Next].Slot;
      FirstInARow = W[Next++].Rank < NotFirst ? FirstInARow + 1 : 0;
      Remove(Waiters, &S);
      Contend(Now);
      for (TSlot* Older : Waiters) Older->PassedOver += Older->Seq < S.Seq ? 1 : 0;
      Grant(S, Now);
      S.ForOthers = ForOthers;
      S.Wake.notify_one();
    }
    AskHolders(W + Next, NW - Next, Now, true);
  }

  // The waiter that has waited longest of those passed over long enough (TurnLongWait), if such a
  // turn is due.
  TRanked* LongWaiter(TRanked* From, TRanked* To, std::int64_t Now) const {
    if (Now - LongWaitAt < Ns(TurnLongWaitGap)) return nullptr;
    TRanked* Long = nullptr;
    for (TRanked* R = From; R != To; ++R) {
      const TSlot& S = *R->Slot;
      if (S.PassedOver < TurnOthersEvery || Now - S.WaitSince < Ns(TurnLongWait)) continue;
      if (Long == nullptr || S.Seq < Long->Slot->Seq) Long = R;
    }
    return Long;
  }

  // Asks the holders that stand after the waiters (in their order) to give their turns over;
  // how many it asked (Apply) or would ask.
  std::size_t AskHolders(const TRanked* W, std::size_t NW, std::int64_t Now, bool Apply) {
    TRanked H[256];
    std::size_t NH = 0, Next = 0, Count = 0;
    for (TSlot* S : Holders) {
      if (S->Blocked || Kept(*S, Now)) continue;
      // The waiters a holder was asked for already have theirs coming.
      if (S->Asked) {
        ++Next;
        continue;
      }
      if (NH < std::size(H)) H[NH++] = {Rank(*S, Now), S};
    }
    std::sort(H, H + NH, [](const TRanked& A, const TRanked& B) {
      return A.Rank != B.Rank ? A.Rank > B.Rank : A.Slot->TurnSince < B.Slot->TurnSince;
    });
    std::size_t I = 0;
    // Turns taken over the count (a thread that could not wait, a wait ended by a stop) come back
    // from those standing last.
    for (std::size_t Active = this->Active(), L = Limit(), Asked = Next; Active > L + Asked + Count && I < NH; ++I) {
      ++Count;
      if (!Apply) continue;
      H[I].Slot->Asked = true;
      H[I].Slot->Ask.store(true, std::memory_order_relaxed);
    }
    for (; Next < NW && I < NH; ++I, ++Next) {
      const double Mine = W[Next].Rank, Theirs = H[I].Rank;
      TSlot& Victim = *H[I].Slot;
      const bool Less = Mine < Theirs - TurnUseMargin;
      const bool Round = Now - Victim.TurnSince >= Ns(TurnRound) && Mine <= Theirs + TurnUseMargin;
      if (!Less && !Round) break;
      ++Count;
      if (!Apply) continue;
      Victim.Asked = true;
      Victim.Ask.store(true, std::memory_order_relaxed);
    }
    return Count;
  }

  // The waiters in their order.
  std::size_t RankWaiters(TRanked* W, std::size_t Size, std::int64_t Now) const {
    std::size_t NW = 0;
    for (TSlot* S : Waiters)
      if (NW < Size) W[NW++] = {Rank(*S, Now), S};
    std::sort(W, W + NW, [](const TRanked& A, const TRanked& B) {
      return A.Rank != B.Rank ? A.Rank < B.Rank : A.Slot->Seq < B.Slot->Seq;
    });
    return NW;
  }

  void Forget(std::int64_t Now) {
    if (Uses.size() <= MaxTurnAddresses) return;
    for (auto It = Uses.begin(); It != Uses.end();) {
      Advance(It->second, Now);
      if (It->second.Slots == 0 && It->second.Value < TurnUseMargin) It = Uses.erase(It);
      else ++It;
    }
    for (auto It = Uses.begin(); It != Uses.end() && Uses.size() > MaxTurnAddresses * 3 / 4;) {
      if (It->second.Slots == 0) It = Uses.erase(It);
      else ++It;
    }
  }

  void WaitForTurn(TSlot& S, std::unique_lock<std::mutex>& Lk) {
    if (S.State == TState::Idle) ++UseOf(S.Key, Now()).Slots;
    S.State = TState::Waiting;
    S.Granted = false;
    S.Seq = NextSeq++;
    S.WaitSince = Now();
    S.PassedOver = 0;
    Waiters.push_back(&S);
    Contend(S.WaitSince);
    Evaluate(S.WaitSince);
    if (S.Granted) return;
    // Its transport counts no use of its address while it waits.
    struct TMarked {
      const detail::TWaitHook& Hook;
      explicit TMarked(const detail::TWaitHook& H) : Hook(H) {
        if (Hook.TurnWait) Hook.TurnWait(Hook.Ctx, true);
      }
      ~TMarked() {
        if (Hook.TurnWait) Hook.TurnWait(Hook.Ctx, false);
      }
    } Marked(S.Hook);
    while (!S.Granted) {
      // A Cancel, the server's stop or a refusal ends the wait: the work ends at once, its turn
      // taken over the count for those few steps.
      if (detail::WorkStopFlagged()) {
        const std::int64_t T = Now();
        Remove(Waiters, &S);
        Contend(T);
        Grant(S, T);
        break;
      }
      S.Wake.wait_for(Lk, TurnSlice);
      if (!S.Granted) Evaluate(Now());
    }
    // Ask is left as it is: between its grant and now it may have been asked again.
  }

  void Checkpoint(TSlot& S) {
    // What the gate keeps is the process's: never counted to a work, never refused.
    TProcessMemoryScope Process;
    TMemoryRefusalHold Hold;
    std::unique_lock<std::mutex> Lk(Lock);
    const std::int64_t T = Now();
    const bool NoWait = detail::tTurnWaitOff > 0;
    if (S.State == TState::Idle) {
      if (!NoWait) return WaitForTurn(S, Lk);
      ++UseOf(S.Key, T).Slots;
      return Grant(S, T);
    }
    // Holding: asked to give its turn over, or back from being blocked.
    S.Ask.store(false, std::memory_order_relaxed);
    if (S.Blocked) {
      S.Blocked = false;
      S.TurnSince = S.SeenAt = T;
      S.SeenPasses = S.Passes.load(std::memory_order_relaxed);
      Running(S.Key, T, +1);
    }
    const bool Over = Active() > Limit();
    const bool GiveOver = (S.Asked && !Waiters.empty()) || Over;
    S.Asked = false;
    if (NoWait || !GiveOver) return;
    EndTurn(S, T);
    Running(S.Key, T, -1);
    Remove(Holders, &S);
    WaitForTurn(S, Lk);
  }

  // The holder only waits from now on: counted as blocked at once instead of after a slice.
  void GiveBack(TSlot& S) {
    if (S.State != TState::Holding) return;
    TProcessMemoryScope Process;
    TMemoryRefusalHold Hold;
    std::lock_guard<std::mutex> Lk(Lock);
    if (S.State != TState::Holding || S.Blocked) return;
    const std::int64_t T = Now();
    EndTurn(S, T);
    Running(S.Key, T, -1);
    S.Blocked = true;
    S.Ask.store(true, std::memory_order_relaxed);
    Evaluate(T);
  }

  void Release(TSlot& S) {
    if (S.State == TState::Idle) return;
    TProcessMemoryScope Process;
    TMemoryRefusalHold Hold;
    std::lock_guard<std::mutex> Lk(Lock);
    const std::int64_t T = Now();
    if (S.State == TState::Holding && !S.Blocked) Running(S.Key, T, -1);
    --UseOf(S.Key, T).Slots;
    Remove(Holders, &S);
    Remove(Waiters, &S);
    Contend(T);
    S.State = TState::Idle;
    Evaluate(T, true);
    Forget(T);
  }
};

TTurnGate::TTurnGate(std::size_t Turns, std::function<std::int64_t()> Clock) : F(std::make_unique<TImpl>()) {
  F->Clock = std::move(Clock);
  F->Turns = &FTurns;
  F->Holders.reserve(256);
  F->Waiters.reserve(256);
  FTurns = Turns;
}

TTurnGate::~TTurnGate() = default;

void TTurnGate::SetTurns(std::size_t Turns) {
  std::lock_guard<std::mutex> Lk(F->Lock);
  FTurns = Turns;
  F->Evaluate(F->Now());
}

TTurnGate::TStats TTurnGate::Stats() const {
  TProcessMemoryScope Process;
  TMemoryRefusalHold Hold;
  std::lock_guard<std::mutex> Lk(F->Lock);
  TStats S;
  const std::int64_t T = F->Now();
  S.Waiting = F->Waiters.size();
  for (const auto* H : F->Holders) {
    if (H->Blocked) {
      ++S.Blocked;
      continue;
    }
    ++S.Holding;
    S.Asked += H->Asked ? 1 : 0;
    S.OldestTurnNs = std::max(S.OldestTurnNs, T - H->TurnSince);
  }
  S.Addresses = F->Uses.size();
  S.LeastStanding = std::numeric_limits<double>::infinity();
  for (const auto* H : F->Holders) S.LeastStanding = std::min(S.LeastStanding, F->Rank(*H, T));
  for (const auto* H : F->Waiters) S.LeastStanding = std::min(S.LeastStanding, F->Rank(*H, T));
  TImpl::TRanked W[256];
  const std::size_t NW = F->RankWaiters(W, std::size(W), T);
  S.Settled = (NW == 0 || F->Active() >= F->Limit()) && S.Asked == 0 && F->AskHolders(W, NW, T, false) == 0;
  S.Grants = F->Grants;
  return S;
}

double TTurnGate::Use(const std::string& Key) const {
  std::lock_guard<std::mutex> Lk(F->Lock);
  const auto It = F->Uses.find(Key);
  if (It == F->Uses.end()) return 0;
  TImpl::TUse U = It->second;
  F->Advance(U, F->Now());
  return U.Value;
}

void TTurnGate::Present(const std::string& Key, bool Busy) {
  TProcessMemoryScope Process;
  TMemoryRefusalHold Hold;
  std::lock_guard<std::mutex> Lk(F->Lock);
  const std::int64_t T = F->Now();
  TImpl::TUse& U = F->UseOf(Key, T);
  TImpl::AdvancePresence(U, T);
  U.In = Busy;
  if (!Busy) {
    U.IdleSince = T;
    F->Forget(T);
    return;
  }
  // Back after a pause: rested afresh. Back after a moment (the pictures of a page, a download
  // after its click) it goes on as it was.
  if (U.IdleSince >= 0 && T - U.IdleSince >= Ns(TurnIdleGap)) {
    U.Rested = true;
    U.Since = 0;
    U.RestedAt = T;
  }
  U.IdleSince = -1;
}

bool TTurnGate::Rested(const std::string& Key) const {
  std::lock_guard<std::mutex> Lk(F->Lock);
  const auto It = F->Uses.find(Key);
  if (It == F->Uses.end()) return false;
  TImpl::TUse U = It->second;
  const std::int64_t T = F->Now();
  // Its next request would come back rested afresh, if it has not been here most of the time.
  if (U.IdleSince >= 0 && T - U.IdleSince >= Ns(TurnIdleGap)) return TImpl::PresenceOf(U, T) < TurnRestedPresence;
  F->Advance(U, T);
  return TImpl::StillRested(U, T);
}

double TTurnGate::RestedFor(const std::string& Key) const {
  std::lock_guard<std::mutex> Lk(F->Lock);
  const auto It = F->Uses.find(Key);
  const std::int64_t T = F->Now();
  if (It == F->Uses.end() || It->second.IdleSince >= 0) return 0;
  return static_cast<double>(std::max<std::int64_t>(T - It->second.RestedAt, 0)) / 1e9;
}

double TTurnGate::Presence(const std::string& Key) const {
  std::lock_guard<std::mutex> Lk(F->Lock);
  const auto It = F->Uses.find(Key);
  return It == F->Uses.end() ? 0 : TImpl::PresenceOf(It->second, F->Now());
}

TTurnGate& RequestTurns() {
  static TTurnGate* Gate = [] {
    TProcessMemoryScope Process;
    return new TTurnGate();
  }();
  return *Gate;
}

TTurnScope::TTurnScope(std::string Key, TTurnGate& Gate) {
  if (Gate.Turns() == 0 || detail::tTurn != nullptr) return;
  {
    TProcessMemoryScope Process;
    TMemoryRefusalHold Hold;
    FSlot = std::make_unique<detail::TTurnSlot>();
    FSlot->Key = std::move(Key);
  }
  FSlot->Gate = &Gate;
  FSlot->Hook = detail::tWaitHook;
  detail::tTurn = FSlot.get();
}

TTurnScope::~TTurnScope() {
  if (!FSlot) return;
  detail::tTurn = nullptr;
  FSlot->Gate->F->Release(*FSlot);
  TProcessMemoryScope Process;
  FSlot.reset();
}

std::uint64_t TurnNumber() {
  const detail::TTurnSlot* S = detail::tTurn;
  return S != nullptr && S->State == detail::TTurnSlot::TState::Holding ? S->Number : 0;
}

namespace detail {
void TurnCheckpointSlow(TTurnSlot& Slot) { Slot.Gate->F->Checkpoint(Slot); }
void GiveTurnBack(TTurnSlot& Slot) { Slot.Gate->F->GiveBack(Slot); }
}  // namespace detail

}  // namespace rt
