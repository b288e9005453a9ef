// The allocator's count: every operator new and delete of the process passes here. A thread with
// no account pays a thread-local read; one with an account adds the block's size to a count of
// its own and hands it to the account every MemoryCountStep bytes, where the ceiling is looked at.
#include "platform/rt/WorkAccount.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>

namespace rt {

namespace {

constexpr int MaxStopFlags = 8;

struct TThreadWork {
  TMemoryAccount* Account;
  std::int64_t Pending;
  // Inside a charge: what the grant allocates is counted, not charged again.
  bool Charging;
  int Stops;
  const std::atomic<bool>* Stop[MaxStopFlags];
};

constinit thread_local TThreadWork GWork{};

void Settle(TThreadWork& W) {
  if (W.Pending == 0 || W.Account == nullptr) return;
  const std::int64_t Delta = W.Pending;
  W.Pending = 0;
  // Handed without asking: what was allocated already is spent, and freeing never asks.
  W.Account->Count(Delta);
}

}  // namespace

void TMemoryAccount::Reset() {
  std::lock_guard<std::mutex> lk(FLock);
  FLive.store(0, std::memory_order_relaxed);
  FPeak.store(0, std::memory_order_relaxed);
  FRefused.store(false, std::memory_order_relaxed);
  FRefusal.clear();
}

void TMemoryAccount::Stop(std::string Why) {
  std::lock_guard<std::mutex> lk(FLock);
  if (FRefused.load(std::memory_order_relaxed)) return;
  FRefusal = std::move(Why);
  FRefused.store(true, std::memory_order_relaxed);
}

std::string TMemoryAccount::Refusal() const {
  std::lock_guard<std::mutex> lk(FLock);
  return FRefusal;
}

std::int64_t TMemoryAccount::Count(std::int64_t Delta) {
  const std::int64_t Live = FLive.fetch_add(Delta, std::memory_order_relaxed) + Delta;
  std::int64_t Peak = FPeak.load(std::memory_order_relaxed);
  while (Live > Peak && !FPeak.compare_exchange_weak(Peak, Live, std::memory_order_relaxed)) {
  }
  return Live;
}

bool TMemoryAccount::Charge(std::int64_t Delta) {
  const std::int64_t Live = Count(Delta);
  if (Delta <= 0) return true;
  if (Live <= FCeiling.load(std::memory_order_relaxed) || !FGrow) return true;
  TGrant G = FGrow(Live);
  if (G.Granted) {
    FCeiling.store(G.Ceiling, std::memory_order_relaxed);
    return true;
  }
  FLive.fetch_sub(Delta, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lk(FLock);
    FRefusal = std::move(G.Refusal);
  }
  FRefused.store(true, std::memory_order_relaxed);
  return false;
}

TMemoryAccountScope::TMemoryAccountScope(TMemoryAccount* Account) : FPrevious(GWork.Account) {
  Settle(GWork);
  GWork.Account = Account;
}

TMemoryAccountScope::~TMemoryAccountScope() {
  Settle(GWork);
  GWork.Account = FPrevious;
}

TMemoryAccount* CurrentMemoryAccount() { return GWork.Account; }

TWorkStopScope::TWorkStopScope(const std::atomic<bool>* Stop)
    : FPushed(Stop != nullptr && GWork.Stops < MaxStopFlags) {
  if (FPushed) GWork.Stop[GWork.Stops++] = Stop;
}

TWorkStopScope::~TWorkStopScope() {
  if (FPushed) --GWork.Stops;
}

bool WorkStopAsked() {
  const TThreadWork& W = GWork;
  for (int I = 0; I < W.Stops; ++I)
    if (W.Stop[I]->load(std::memory_order_relaxed)) return true;
  return W.Account != nullptr && W.Account->Refused();
}

void ThrowWorkStop() {
  if (TMemoryAccount* A = GWork.Account; A != nullptr && A->Refused()) throw EMemoryLimit(A->Refusal());
  throw EWorkStopped("Stopped");
}

namespace {

void* Allocate(std::size_t N) {
  if (N == 0) N = 1;
  for (;;) {
    if (void* P = std::malloc(N)) return P;
    std::new_handler H = std::get_new_handler();
    if (H == nullptr) throw std::bad_alloc();
    H();
  }
}

void* AllocateAligned(std::size_t N, std::align_val_t Align) {
  if (N == 0) N = 1;
  const std::size_t A = std::max<std::size_t>(static_cast<std::size_t>(Align), sizeof(void*));
  for (;;) {
    void* P = nullptr;
    if (posix_memalign(&P, A, N) == 0 && P != nullptr) return P;
    std::new_handler H = std::get_new_handler();
    if (H == nullptr) throw std::bad_alloc();
    H();
  }
}

// A block allocated under an account: counted, and past the step handed over, which may refuse
// it (the block is freed and EMemoryLimit thrown).
void* Counted(void* P) {
  TThreadWork& W = GWork;
  if (W.Account == nullptr) return P;
  const auto Size = static_cast<std::int64_t>(malloc_usable_size(P));
  W.Pending += Size;
  if (W.Pending < MemoryCountStep || W.Charging) return P;
  const std::int64_t Delta = W.Pending;
  W.Pending = 0;
  W.Charging = true;
  if (W.Account->Charge(Delta)) {
    W.Charging = false;
    return P;
  }
  // What came before this block was spent already and stays counted; this one is given back.
  TMemoryAccount* A = W.Account;
  A->Count(Delta - Size);
  std::free(P);
  std::string Why = A->Refusal();
  W.Charging = false;
  throw EMemoryLimit(std::move(Why));
}

inline void Uncounted(void* P) {
  TThreadWork& W = GWork;
  if (W.Account == nullptr || P == nullptr) return;
  W.Pending -= static_cast<std::int64_t>(malloc_usable_size(P));
  if (W.Pending <= -MemoryCountStep && !W.Charging) Settle(W);
}

}  // namespace

}  // namespace rt

// The process's allocation functions: the standard's, with the count.
void* operator new(std::size_t N) { return rt::Counted(rt::Allocate(N)); }
void* operator new[](std::size_t N) { return rt::Counted(rt::Allocate(N)); }
void* operator new(std::size_t N, std::align_val_t A) { return rt::Counted(rt::AllocateAligned(N, A)); }
void* operator new[](std::size_t N, std::align_val_t A) { return rt::Counted(rt::AllocateAligned(N, A)); }
void* operator new(std::size_t N, const std::nothrow_t&) noexcept {
  try {
    return operator new(N);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t N, const std::nothrow_t&) noexcept {
  try {
    return operator new[](N);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t N, std::align_val_t A, const std::nothrow_t&) noexcept {
  try {
    return operator new(N, A);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t N, std::align_val_t A, const std::nothrow_t&) noexcept {
  try {
    return operator new[](N, A);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* P) noexcept {
  rt::Uncounted(P);
  std::free(P);
}
void operator delete[](void* P) noexcept {
  rt::Uncounted(P);
  std::free(P);
}
void operator delete(void* P, std::size_t) noexcept { operator delete(P); }
void operator delete[](void* P, std::size_t) noexcept { operator delete[](P); }
void operator delete(void* P, std::align_val_t) noexcept { operator delete(P); }
void operator delete[](void* P, std::align_val_t) noexcept { operator delete[](P); }
void operator delete(void* P, std::size_t, std::align_val_t) noexcept { operator delete(P); }
void operator delete[](void* P, std::size_t, std::align_val_t) noexcept { operator delete[](P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { operator delete(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { operator delete[](P); }
void operator delete(void* P, std::align_val_t, const std::nothrow_t&) noexcept { operator delete(P); }
void operator delete[](void* P, std::align_val_t, const std::nothrow_t&) noexcept { operator delete[](P); }
