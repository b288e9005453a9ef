/*
 * Implements the process-wide budgets. A thread-local client name is set and restored by
 * TClientScope. FairShareGiveWay holds the fair-share rule, TSharedBudget does the accounting
 * under one mutex, TBudgetHold is an owned amount, and a file stream charges its growth to the
 * temp-disk budget. A Take that does not fit asks the rule once, collects enlisted yieldables
 * through Yielders, calls their GiveWay with the lock released, then waits on FFreed; Give, Move
 * and SetLimits wake it. Holds return what they took through Give when they shrink, move or end,
 * and the budget keeps only weak references to enlisted holdings.
 */
#include "platform/rt/Budget.h"

#include <algorithm>
#include <utility>

namespace rt {

namespace {
// One name per thread, so a worker's client never leaks into another thread's counts; empty means
// work for no client.
thread_local std::string ThreadClient;
}  // namespace

const std::string& CurrentClient() { return ThreadClient; }

// The outgoing name is kept so the destructor can put it back, which is what makes scopes nest: a
// scope for "b" inside one for "a" restores "a" when it ends.
TClientScope::TClientScope(std::string Key) : FPrevious(std::exchange(ThreadClient, std::move(Key))) {}
TClientScope::~TClientScope() { ThreadClient = std::move(FPrevious); }

std::int64_t FairShare(const std::unordered_map<std::string, std::int64_t>& Held, const std::string& Asker,
                       std::int64_t Total) {
  // The asker is counted even when it holds nothing yet. Example: Held {a:3, b:5}, Total 8: asker
  // c makes three clients, share 2; asker a makes two, share 4.
  const std::int64_t Clients = static_cast<std::int64_t>(Held.size()) + (Held.count(Asker) ? 0 : 1);
  return Total / std::max<std::int64_t>(Clients, 1);
}

std::optional<TGiveWay> FairShareGiveWay(const std::unordered_map<std::string, std::int64_t>& Held,
                                         const std::string& Asker, std::int64_t Amount, std::int64_t Total,
                                         std::int64_t Share) {
  const auto Mine = Held.find(Asker);
  const std::int64_t Own = Mine == Held.end() ? 0 : Mine->second;
  // Past its own ceiling. Example: Share 2 GiB, Own 1.5 GiB, Amount 1 GiB: the asker is brought
  // down to 1 GiB, so the new amount then fits within its share.
  if (!Asker.empty() && Share > 0 && Own + Amount > Share) {
    // Its own oldest holdings make room for the newest, never anyone else's.
    if (Amount > Share || Own == 0) return std::nullopt;
    return TGiveWay{Asker, Share - Amount, true};
  }
  // A take for no client counts only against the total and never makes others give way.
  if (Asker.empty() || Total <= 0) return std::nullopt;
  const std::int64_t Fair = FairShare(Held, Asker, Total);
  if (Own >= Fair) return std::nullopt;
  // Ties go to the smaller key, so the choice does not depend on the map's iteration order.
  // Example: {a:5, b:5, c:1}, asker c, Total 10: fair share is 3, and a is asked down to 3.
  const std::pair<const std::string, std::int64_t>* Most = nullptr;
  for (const auto& H : Held)
    if (H.first != Asker && !H.first.empty() &&
        (Most == nullptr || H.second > Most->second || (H.second == Most->second && H.first < Most->first)))
      Most = &H;
  // When even the largest holder is within its fair share, nobody is over and the asker is
  // refused.
  if (Most == nullptr || Most->second <= Fair) return std::nullopt;
  return TGiveWay{Most->first, Fair, false};
}

bool TSharedBudget::Fits(const std::string& Key, std::int64_t Amount, TRefusal& Why) const {
  // The total is checked first, so brTotal is the answer when both limits are passed; an empty key
  // skips the share check.
  if (FInUse + Amount > FLimits.Total) {
    Why = brTotal;
    return false;
  }
  if (!Key.empty()) {
    const auto It = FByKey.find(Key);
    if ((It == FByKey.end() ? 0 : It->second) + Amount > FLimits.Share) {
      Why = brShare;
      return false;
    }
  }
  Why = brNone;
  return true;
}

TSharedBudget::TRefusal TSharedBudget::Take(const std::string& Key, std::int64_t Amount,
                                            std::chrono::milliseconds Wait, const TYieldable* Self, bool Ask) {
  // A zero or negative amount succeeds and counts nothing.
  if (Amount <= 0) return brNone;
  std::unique_lock L(FLock);
  TRefusal Why = brNone;
  if (!Fits(Key, Amount, Why)) {
    // What can never fit is refused at once.
    const bool Never = Amount > FLimits.Total || (!Key.empty() && Amount > FLimits.Share);
    if (Never) return Why;
    auto Until = std::chrono::steady_clock::now() + Wait;
    // Without Ask, Asked starts true and the give-way branch is never entered; the take only
    // waits.
    bool Asked = !Ask;
    // Counted so that Give and Move notify only when someone is waiting.
    ++FWaiting;
    while (!Fits(Key, Amount, Why)) {
      if (!Asked) {
        // Asked once: what was asked gives back in its own time, and asking again would cut more
        // than the rule names.
        Asked = true;
        if (const auto Way = FairShareGiveWay(FByKey, Key, Amount, FLimits.Total, FLimits.Share)) {
          std::vector<std::shared_ptr<TYieldable>> Seen;
          auto Asking = Yielders(Way->Key, Way->DownTo, Self, Seen);
          // When someone was asked, the deadline is pushed to at least GiveWayWait from now,
          // because the give-back may come later from another thread.
          if (!Asking.empty()) Until = std::max(Until, std::chrono::steady_clock::now() + GiveWayWait);
          // The last references may be these: they go without the lock, as their owners' ends
          // give back to this budget.
          L.unlock();
          for (const auto& Y : Asking) Y->GiveWay();
          // Both vectors are emptied here, while the lock is still released, so any last
          // references are dropped outside it.
          Asking.clear();
          Seen.clear();
          L.lock();
          // Fits is checked again before waiting, since a GiveWay may already have given back
          // synchronously.
          continue;
        }
      }
      // Spurious wakeups just loop. On timeout, Fits is tried once more; if it fails, Why holds
      // the refusal that is returned.
      if (FFreed.wait_until(L, Until) == std::cv_status::timeout && !Fits(Key, Amount, Why)) break;
    }
    --FWaiting;
    if (Why != brNone) return Why;
  }
  // Reached only after a successful Fits; the peak follows every take.
  FInUse += Amount;
  FPeak = std::max(FPeak, FInUse);
  // Only named clients are counted, which keeps FByKey to holders with a key.
  if (!Key.empty()) FByKey[Key] += Amount;
  return brNone;
}

std::vector<std::shared_ptr<TYieldable>> TSharedBudget::Yielders(const std::string& Key, std::int64_t DownTo,
                                                                const TYieldable* Self,
                                                                std::vector<std::shared_ptr<TYieldable>>& Seen) {
  std::vector<std::shared_ptr<TYieldable>> Idle, Lossless, Ask;
  const auto It = FEnlisted.find(Key);
  // A key with nothing enlisted gives an empty list, so Take goes straight to waiting.
  if (It == FEnlisted.end()) return Ask;
  for (const auto& E : It->second)
    if (auto Y = E.Ref.lock(); Y && Y.get() != Self) {
      // Every locked holding is kept in Seen, even a busy one that is not asked, so that its
      // release happens in the caller after unlocking.
      Seen.push_back(Y);
      // Busy holdings that are not lossless are never asked.
      if (Y->Idle())
        Idle.push_back(std::move(Y));
      else if (Y->Lossless())
        Lossless.push_back(std::move(Y));
    }
  const auto Oldest = [](const auto& A, const auto& B) { return A->LastUse() < B->LastUse(); };
  std::sort(Idle.begin(), Idle.end(), Oldest);
  std::sort(Lossless.begin(), Lossless.end(), Oldest);
  const auto Held = FByKey.find(Key);
  // Asking stops once the estimate reaches DownTo. Example: Key holds 10, DownTo 4, idle holdings
  // of 3 and 4: both are asked (10→7→3), and the walk stops before a third.
  std::int64_t Left = Held == FByKey.end() ? 0 : Held->second;
  for (auto* List : {&Idle, &Lossless})
    for (auto& Y : *List) {
      if (Left <= DownTo) return Ask;
      Left -= Y->Holding();
      Ask.push_back(std::move(Y));
    }
  return Ask;
}

void TSharedBudget::Enlist(const std::string& Key, const std::shared_ptr<TYieldable>& Holding) {
  if (Key.empty() || !Holding) return;
  std::lock_guard L(FLock);
  auto& List = FEnlisted[Key];
  // Those ended meanwhile go, so the list stays as long as what is held.
  std::erase_if(List, [](const TEnlisted& E) { return E.Ref.expired(); });
  List.push_back({Holding});
}

void TSharedBudget::Withdraw(const std::string& Key, const std::weak_ptr<TYieldable>& Holding) {
  std::lock_guard L(FLock);
  const auto It = FEnlisted.find(Key);
  if (It == FEnlisted.end()) return;
  // Matched by owner, never locked: a reference taken here could be the holding's last, and its
  // owner would then end inside its own hold's release.
  std::erase_if(It->second, [&](const TEnlisted& E) {
    // owner_before false both ways means the two share one control block, so they name the same
    // holding.
    return E.Ref.expired() || (!E.Ref.owner_before(Holding) && !Holding.owner_before(E.Ref));
  });
  // An emptied key is dropped, so FEnlisted lists only keys with holdings.
  if (It->second.empty()) FEnlisted.erase(It);
}

void TSharedBudget::Give(const std::string& Key, std::int64_t Amount) {
  if (Amount <= 0) return;
  std::lock_guard L(FLock);
  // Clamped so that giving back more than is in use leaves zero rather than a negative count.
  FInUse -= std::min(Amount, FInUse);
  Debit(Key, Amount);
  if (FWaiting > 0) FFreed.notify_all();
}

void TSharedBudget::Debit(const std::string& Key, std::int64_t Amount) {
  if (Key.empty()) return;
  const auto It = FByKey.find(Key);
  if (It == FByKey.end()) return;
  // Also clamped; a key brought to zero is erased, which keeps the rule that FByKey lists holders
  // only.
  It->second -= std::min(Amount, It->second);
  if (It->second == 0) FByKey.erase(It);
}

TSharedBudget::TRefusal TSharedBudget::Move(const std::string& From, const std::string& To, std::int64_t Amount) {
  // An empty To leaves the amount uncounted for any client; an empty From debits nothing. Either
  // way the total is untouched.
  if (Amount <= 0 || From == To) return brNone;
  std::lock_guard L(FLock);
  if (!To.empty()) {
    const auto It = FByKey.find(To);
    if ((It == FByKey.end() ? 0 : It->second) + Amount > FLimits.Share) return brShare;
    FByKey[To] += Amount;
  }
  Debit(From, Amount);
  // Debiting From may let a waiter of that client fit, so waiters are woken.
  if (FWaiting > 0) FFreed.notify_all();
  return brNone;
}

std::int64_t TSharedBudget::InUse() const {
  std::lock_guard L(FLock);
  return FInUse;
}

std::int64_t TSharedBudget::InUse(const std::string& Key) const {
  std::lock_guard L(FLock);
  const auto It = FByKey.find(Key);
  return It == FByKey.end() ? 0 : It->second;
}

std::int64_t TSharedBudget::Peak() const {
  std::lock_guard L(FLock);
  return FPeak;
}

void TSharedBudget::ResetPeak() {
  std::lock_guard L(FLock);
  // The peak restarts from what is in use now, not from zero.
  FPeak = FInUse;
}

TSharedBudget::TLimits TSharedBudget::Limits() const {
  std::lock_guard L(FLock);
  return FLimits;
}

TSharedBudget::TLimits TSharedBudget::SetLimits(TLimits Limits) {
  std::lock_guard L(FLock);
  std::swap(FLimits, Limits);
  // Raised limits may let waiters fit; the swap leaves the old limits in Limits for the return.
  FFreed.notify_all();
  return Limits;
}

// Other is left holding zero and unlisted, so its destructor gives nothing back.
TBudgetHold::TBudgetHold(TBudgetHold&& Other) noexcept
    : FBudget(Other.FBudget),
      FKey(std::move(Other.FKey)),
      FHeld(std::exchange(Other.FHeld, 0)),
      FYield(std::move(Other.FYield)),
      FListed(std::exchange(Other.FListed, false)) {}

TBudgetHold& TBudgetHold::operator=(TBudgetHold&& Other) noexcept {
  if (this != &Other) {
    // This hold's own amount goes back to its budget before Other's is taken over.
    Release();
    FBudget = Other.FBudget;
    FKey = std::move(Other.FKey);
    FHeld = std::exchange(Other.FHeld, 0);
    FYield = std::move(Other.FYield);
    FListed = std::exchange(Other.FListed, false);
  }
  return *this;
}

TSharedBudget::TRefusal TBudgetHold::Grow(std::int64_t More, std::chrono::milliseconds Wait, const TYieldable* Self,
                                          bool Ask) {
  // A default-constructed hold has no budget: Grow answers brNone but holds nothing more.
  if (More <= 0 || FBudget == nullptr) return TSharedBudget::brNone;
  const TSharedBudget::TRefusal Why = FBudget->Take(FKey, More, Wait, Self, Ask);
  if (Why == TSharedBudget::brNone) FHeld += More;
  return Why;
}

void TBudgetHold::Enlist(const std::shared_ptr<TYieldable>& Holding) {
  if (FBudget == nullptr || !Holding) return;
  // Unlisted first, so a hold is listed at most once.
  Unlist();
  FYield = Holding;
  FListed = true;
  FBudget->Enlist(FKey, Holding);
}

void TBudgetHold::Unlist() {
  // The exchange clears the flag, so a second Unlist, or the one in Release, does nothing.
  if (FBudget == nullptr || !std::exchange(FListed, false)) return;
  // An owner already gone is withdrawn with the others that have ended.
  FBudget->Withdraw(FKey, FYield);
  FYield.reset();
}

TSharedBudget::TRefusal TBudgetHold::MoveTo(const std::string& Key) {
  if (FBudget == nullptr || Key == FKey) return TSharedBudget::brNone;
  const TSharedBudget::TRefusal Why = FBudget->Move(FKey, Key, FHeld);
  if (Why == TSharedBudget::brNone) {
    // The owner is locked before Unlist resets FYield, so it can be enlisted again under the new
    // key; an owner already gone is not.
    const auto Y = FYield.lock();
    Unlist();
    FKey = Key;
    if (Y) Enlist(Y);
  }
  return Why;
}

void TBudgetHold::ShrinkTo(std::int64_t Amount) {
  // A negative amount is clamped to zero; an amount at or above what is held changes nothing.
  Amount = std::max<std::int64_t>(Amount, 0);
  if (FBudget == nullptr || Amount >= FHeld) return;
  FBudget->Give(FKey, FHeld - Amount);
  FHeld = Amount;
}

std::string ByteCountText(std::int64_t Bytes) {
  // MiB is used only for an exact multiple. Example: 3145728 gives "3 MiB", 1.5 MiB gives "1536
  // KiB", and 1500 gives "1 KiB" (KiB is truncated).
  if (Bytes >= (1 << 20) && Bytes % (1 << 20) == 0) return std::to_string(Bytes >> 20) + " MiB";
  if (Bytes >= 1024) return std::to_string(Bytes / 1024) + " KiB";
  return std::to_string(Bytes) + " bytes";
}

TSharedBudget& TempDiskBudget() {
  // Allocated and never deleted, so holds released at any point during exit still find their
  // budget.
  static TSharedBudget* B = new TSharedBudget({MaxTempDiskBytes, MaxTempDiskBytesPerClient});
  return *B;
}

std::string TempDiskRefusal(TSharedBudget::TRefusal Why) {
  const TSharedBudget::TLimits L = TempDiskBudget().Limits();
  if (Why == TSharedBudget::brShare)
    return "the temporary files of this address take all the disk one address may use (" + ByteCountText(L.Share) +
           "); close other reports of it and try again";
  return "the temporary files of the server take all the disk they may use (" + ByteCountText(L.Total) +
         "); try again when others have been closed";
}

TBudgetedFileStream::TBudgetedFileStream(const std::string& AFileName, unsigned Mode) : TFileStream(AFileName, Mode) {
  // An opened file's present size is charged at once; a refusal throws from the constructor.
  Cover(TFileStream::Size());
}

void TBudgetedFileStream::Cover(std::int64_t End) {
  // Only growth past what is held is charged. Shrinking the file keeps what is held until the
  // stream ends: held 100, SetSize(50) charges and gives back nothing.
  if (End <= FHold.Held()) return;
  // Grow is called with no wait of its own, but it may still ask others to give way and then wait
  // up to GiveWayWait.
  if (const auto Why = FHold.Grow(End - FHold.Held()); Why != TSharedBudget::brNone)
    throw EBudgetRefused(TempDiskRefusal(Why));
}

std::int64_t TBudgetedFileStream::Write(const void* Buffer, std::int64_t Count) {
  // The charge is made before writing, for the end the write reaches. Example: held 100, position
  // 20, writing 50 reaches 70 and charges nothing.
  if (Count > 0) Cover(Position() + Count);
  return TFileStream::Write(Buffer, Count);
}

void TBudgetedFileStream::SetSize(std::int64_t NewSize) {
  Cover(NewSize);
  TFileStream::SetSize(NewSize);
}

}  // namespace rt
