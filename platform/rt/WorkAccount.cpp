// The allocator's count: every operator new and delete of the process passes here. Each block
// carries a small header naming the account it was taken under (its slot and the generation of the
// account's count), so it comes off that account wherever it is freed. A thread with no account
// pays a thread-local read; one with an account adds the block's size to a count of its own and
// hands it to the account every MemoryCountStep bytes, where the ceiling is looked at.
#include "platform/rt/WorkAccount.h"
#include "platform/rt/SpanHeap.h"
#include "platform/rt/Turns.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

namespace rt {

namespace {

constexpr int MaxStopFlags = 8;

struct TThreadWork {
  TMemoryAccount* Account;
  // The account's slot, read once when the scope begins.
  std::uint32_t Slot;
  std::int64_t Pending;
  // Inside a charge: what the grant allocates is counted, not charged again.
  bool Charging;
  bool FailNext;
  void (*Observer)(std::size_t);
  int RefusalHolds;
  int Stops;
  const std::atomic<bool>* Stop[MaxStopFlags];
};

constinit thread_local TThreadWork GWork{};

std::atomic<std::int64_t> GCountStep{MemoryCountStep};

// The process's accounts, by slot: each slot's count packs the generation (high bits) with the
// live bytes (low bits, biased), so a block freed after its account's count was started afresh,
// or after the account was gone and its slot given to another, comes off nothing.
constexpr std::uint32_t MaxAccounts = 1u << 16;
constexpr int LiveBits = 40;
constexpr std::uint64_t LiveMask = (std::uint64_t{1} << LiveBits) - 1;
constexpr std::int64_t LiveBias = std::int64_t{1} << (LiveBits - 1);
constexpr std::uint32_t GenerationMask = (1u << (64 - LiveBits)) - 1;

constinit std::atomic<std::uint64_t> GSlots[MaxAccounts]{};
// Free slots, a stack with no heap (the table is the process's, never a work's).
constinit std::uint32_t GFreeSlots[MaxAccounts]{};
constinit std::uint32_t GFreeCount = 0, GNextSlot = 1;

std::mutex& SlotLock() {
  static std::mutex M;
  return M;
}

std::uint64_t Pack(std::uint32_t Gen, std::int64_t Live) {
  return (static_cast<std::uint64_t>(Gen & GenerationMask) << LiveBits) |
         (static_cast<std::uint64_t>(std::clamp<std::int64_t>(Live + LiveBias, 0, LiveMask)) & LiveMask);
}
std::uint32_t GenOf(std::uint64_t V) { return static_cast<std::uint32_t>(V >> LiveBits); }
std::int64_t LiveOf(std::uint64_t V) { return static_cast<std::int64_t>(V & LiveMask) - LiveBias; }

// Adds Delta to the slot's count when it is still of generation Gen, and puts the live bytes
// after in Live; false, and nothing counted, when the count is of another generation now.
bool SlotAdd(std::uint32_t Slot, std::uint32_t Gen, std::int64_t Delta, std::int64_t* Live) {
  std::atomic<std::uint64_t>& S = GSlots[Slot];
  std::uint64_t V = S.load(std::memory_order_relaxed);
  for (;;) {
    if (GenOf(V) != (Gen & GenerationMask)) return false;
    const std::int64_t L = LiveOf(V) + Delta;
    if (S.compare_exchange_weak(V, Pack(Gen, L), std::memory_order_relaxed)) {
      if (Live) *Live = L;
      return true;
    }
  }
}

void Settle(TThreadWork& W) {
  if (W.Pending == 0 || W.Account == nullptr) return;
  const std::int64_t Delta = W.Pending;
  W.Pending = 0;
  // Handed without asking: what was allocated already is spent, and freeing never asks.
  SlotAdd(W.Slot, W.Account->Generation(), Delta, nullptr);
}

}  // namespace

TMemoryAccount::TMemoryAccount(TGrow Grow) : FGrow(std::move(Grow)) {
  std::lock_guard<std::mutex> lk(SlotLock());
  if (GFreeCount > 0) {
    FSlot = GFreeSlots[--GFreeCount];
  } else if (GNextSlot < MaxAccounts) {
    FSlot = GNextSlot++;
  }
  if (FSlot != 0) {
    const std::uint32_t Gen = (GenOf(GSlots[FSlot].load(std::memory_order_relaxed)) + 1) & GenerationMask;
    FGeneration.store(Gen, std::memory_order_relaxed);
    GSlots[FSlot].store(Pack(Gen, 0), std::memory_order_relaxed);
  }
}

TMemoryAccount::~TMemoryAccount() {
  ClearStopped();
  if (FSlot == 0) return;
  std::lock_guard<std::mutex> lk(SlotLock());
  // A new generation, so the blocks still out come off nothing.
  GSlots[FSlot].store(Pack(FGeneration.load(std::memory_order_relaxed) + 1, 0), std::memory_order_relaxed);
  GFreeSlots[GFreeCount++] = FSlot;
}

std::int64_t TMemoryAccount::Live() const {
  if (FSlot == 0) return 0;
  return LiveOf(GSlots[FSlot].load(std::memory_order_relaxed));
}

void TMemoryAccount::Reset() {
  std::lock_guard<std::mutex> lk(FLock);
  if (FSlot != 0) {
    const std::uint32_t Gen = (FGeneration.load(std::memory_order_relaxed) + 1) & GenerationMask;
    FGeneration.store(Gen, std::memory_order_relaxed);
    GSlots[FSlot].store(Pack(Gen, 0), std::memory_order_relaxed);
    // What the calling thread counted and has not handed over belongs to the old count.
    if (GWork.Account == this) GWork.Pending = 0;
  }
  FPeak.store(0, std::memory_order_relaxed);
  ClearStopped();
  FRaised.store(false, std::memory_order_relaxed);
  FRefusal.clear();
  FRefusalKind = 0;
  // A test's refusal that was raised is forgotten with it, as a holder's next grant would be given.
  if (const std::int64_t At = FRefuseAt.load(std::memory_order_relaxed);
      At != 0 && FCharges.load(std::memory_order_relaxed) >= At)
    FRefuseAt.store(0, std::memory_order_relaxed);
}

void TMemoryAccount::Stop(std::string Why, int Kind) {
  std::lock_guard<std::mutex> lk(FLock);
  if (FRefused.load(std::memory_order_relaxed)) return;
  FRefusal = std::move(Why);
  FRefusalKind = Kind;
  MarkStopped();
  FRaised.store(true, std::memory_order_relaxed);
}

void TMemoryAccount::Forgive() {
  std::lock_guard<std::mutex> lk(FLock);
  ClearStopped();
  FRaised.store(false, std::memory_order_relaxed);
  FRefusal.clear();
  FRefusalKind = 0;
}

std::string TMemoryAccount::Refusal() const {
  // The copy is made under the lock: were it charged to this account, a refusal would take the
  // lock again on the same thread.
  TMemoryRefusalHold Hold;
  std::lock_guard<std::mutex> lk(FLock);
  return FRefusal;
}

int TMemoryAccount::RefusalKind() const {
  std::lock_guard<std::mutex> lk(FLock);
  return FRefusalKind;
}

// Every charge from the Nth on is refused, until a Reset forgets the refusal once it was raised.
void TMemoryAccount::RefuseAtCharge(std::int64_t N, std::string Why, int Kind) {
  std::lock_guard<std::mutex> lk(FLock);
  FTestRefusal = std::move(Why);
  FTestRefusalKind = Kind;
  FRefuseAt.store(N > 0 ? FCharges.load(std::memory_order_relaxed) + N : 0, std::memory_order_relaxed);
}

std::int64_t TMemoryAccount::Count(std::int64_t Delta) {
  std::int64_t Live = 0;
  if (FSlot == 0 || !SlotAdd(FSlot, FGeneration.load(std::memory_order_relaxed), Delta, &Live)) return 0;
  std::int64_t Peak = FPeak.load(std::memory_order_relaxed);
  while (Live > Peak && !FPeak.compare_exchange_weak(Peak, Live, std::memory_order_relaxed)) {
  }
  return Live;
}

bool TMemoryAccount::Charge(std::int64_t Delta) {
  // What runs between a refusal and the end of its work is the clean-up after it: counted, never
  // refused again.
  const bool Raised = FRaised.load(std::memory_order_relaxed);
  if (Delta > 0) {
    const std::int64_t N = FCharges.fetch_add(1, std::memory_order_relaxed) + 1;
    if (const std::int64_t At = FRefuseAt.load(std::memory_order_relaxed); At != 0 && N >= At && !Raised) {
      std::lock_guard<std::mutex> lk(FLock);
      FRefusal = FTestRefusal;
      FRefusalKind = FTestRefusalKind;
      MarkStopped();
      FRaised.store(true, std::memory_order_relaxed);
      return false;
    }
  }
  const std::int64_t Live = Count(Delta);
  if (Delta <= 0 || Raised) return true;
  if (Live <= FCeiling.load(std::memory_order_relaxed) || !FGrow) return true;
  TGrant G = FGrow(Live);
  if (G.Granted) {
    FCeiling.store(G.Ceiling, std::memory_order_relaxed);
    return true;
  }
  Count(-Delta);
  {
    std::lock_guard<std::mutex> lk(FLock);
    FRefusal = std::move(G.Refusal);
    FRefusalKind = G.Kind;
  }
  MarkStopped();
  FRaised.store(true, std::memory_order_relaxed);
  return false;
}

// Each change of the flag is one exchange, so the count moves once per change whichever threads
// refuse, stop, reset or forgive at once. The count goes up before the flag is seen set.
void TMemoryAccount::MarkStopped() {
  if (FRefused.load(std::memory_order_relaxed)) return;
  detail::gAccountsStopped.fetch_add(1, std::memory_order_relaxed);
  if (FRefused.exchange(true, std::memory_order_relaxed))
    detail::gAccountsStopped.fetch_sub(1, std::memory_order_relaxed);
}

void TMemoryAccount::ClearStopped() {
  if (FRefused.exchange(false, std::memory_order_relaxed))
    detail::gAccountsStopped.fetch_sub(1, std::memory_order_relaxed);
}

bool detail::ThreadAccountStopped() {
  const std::atomic<bool>* Stop = tAccountStop;
  return Stop != nullptr && Stop->load(std::memory_order_relaxed);
}

TMemoryAccountScope::TMemoryAccountScope(TMemoryAccount* Account) : FPrevious(GWork.Account) {
  TThreadWork& W = GWork;
  Settle(W);
  // An account with no slot counts nothing: its blocks could not come off it again.
  W.Account = Account != nullptr && Account->Slot() != 0 ? Account : nullptr;
  if (W.Account != nullptr) W.Slot = W.Account->Slot();
  detail::tAccountStop = W.Account != nullptr ? &W.Account->StopFlag() : nullptr;
}

TMemoryAccountScope::~TMemoryAccountScope() {
  TThreadWork& W = GWork;
  Settle(W);
  W.Account = FPrevious;
  if (FPrevious != nullptr) W.Slot = FPrevious->Slot();
  detail::tAccountStop = FPrevious != nullptr ? &FPrevious->StopFlag() : nullptr;
}

TMemoryAccount* CurrentMemoryAccount() { return GWork.Account; }

void FailNextAllocationForTests() { GWork.FailNext = true; }
void ObserveAllocationsForTests(void (*Observer)(std::size_t)) { GWork.Observer = Observer; }

void SetMemoryCountStepForTests(std::int64_t Bytes) {
  GCountStep.store(Bytes > 0 ? Bytes : MemoryCountStep, std::memory_order_relaxed);
}

TMemoryRefusalHold::TMemoryRefusalHold() { ++GWork.RefusalHolds; }
TMemoryRefusalHold::~TMemoryRefusalHold() { --GWork.RefusalHolds; }

EMemoryLimit::EMemoryLimit(std::string Message) {
  TMemoryRefusalHold Hold;
  FMessage = std::make_shared<const std::string>(std::move(Message));
}

TWorkStopScope::TWorkStopScope(const std::atomic<bool>* Stop)
    : FPushed(Stop != nullptr && GWork.Stops < MaxStopFlags) {
  if (FPushed) GWork.Stop[GWork.Stops++] = Stop;
}

TWorkStopScope::~TWorkStopScope() {
  if (FPushed) --GWork.Stops;
}

namespace detail {
bool WorkStopFlagged() {
  const TThreadWork& W = GWork;
  for (int I = 0; I < W.Stops; ++I)
    if (W.Stop[I]->load(std::memory_order_relaxed)) return true;
  return W.Account != nullptr && W.Account->Refused();
}
}  // namespace detail

bool WorkStopAsked() {
  // Every object a load, a layout or a drawing passes is a checkpoint of the request turns too.
  TurnCheckpoint();
  return detail::WorkStopFlagged();
}

void ThrowWorkStop() {
  if (TMemoryAccount* A = GWork.Account; A != nullptr && A->Refused()) {
    std::string Why;
    {
      TMemoryRefusalHold Hold;
      Why = A->Refusal();
    }
    throw EMemoryLimit(std::move(Why));
  }
  const EWorkStopped Stopped = [] {
    TMemoryRefusalHold Hold;
    return EWorkStopped("Stopped");
  }();
  throw Stopped;
}

namespace {

// Before every block: its size as counted and the account it was taken under. Sixteen bytes keep
// the block as aligned as malloc's.
struct alignas(16) TBlockHeader {
  std::uint64_t Size;
  std::uint32_t Slot, Generation;
};
static_assert(sizeof(TBlockHeader) == 16);
// In Size: the block was taken from spans (SpanHeap.h): a small block of an account's work, whose
// memory goes back to the system in bounded steps once its report is gone.
constexpr std::uint64_t FromSpans = std::uint64_t{1} << 63;

void Release(void* Base, bool Spans) noexcept {
  if (Spans) SpanFree(Base);
  else std::free(Base);
}

void* Allocate(std::size_t N) {
  for (;;) {
    if (void* P = std::malloc(N)) return P;
    std::new_handler H = std::get_new_handler();
    if (H == nullptr) throw std::bad_alloc();
    H();
  }
}

void* AllocateAligned(std::size_t N, std::size_t A) {
  for (;;) {
    void* P = nullptr;
    if (posix_memalign(&P, A, N) == 0 && P != nullptr) return P;
    std::new_handler H = std::get_new_handler();
    if (H == nullptr) throw std::bad_alloc();
    H();
  }
}

// A block allocated: its header written, counted under the thread's account, and past the step
// handed over, which may refuse it (the block is freed and EMemoryLimit thrown) unless a refusal
// could not end the work cleanly here.
void* Counted(void* Base, void* User, std::size_t Size, bool Spans = false) {
  auto* H = static_cast<TBlockHeader*>(User) - 1;
  TThreadWork& W = GWork;
  H->Size = Size | (Spans ? FromSpans : 0);
  if (W.Account == nullptr) {
    H->Slot = 0;
    H->Generation = 0;
    return User;
  }
  H->Slot = W.Slot;
  H->Generation = W.Account->Generation();
  const auto S = static_cast<std::int64_t>(Size);
  W.Pending += S;
  if (W.Pending < GCountStep.load(std::memory_order_relaxed) || W.Charging) return User;
  const std::int64_t Delta = W.Pending;
  W.Pending = 0;
  TMemoryAccount* A = W.Account;
  // A refusal thrown in a destructor, while another exception unwinds, or half-way through a
  // change of what the process shares would end the process or leave it broken: counted only.
  if (W.RefusalHolds > 0 || std::uncaught_exceptions() > 0) {
    A->Count(Delta);
    return User;
  }
  W.Charging = true;
  if (A->Charge(Delta)) {
    W.Charging = false;
    return User;
  }
  // What came before this block was spent already and stays counted; this one is given back.
  A->Count(Delta - S);
  Release(Base, Spans);
  std::string Why;
  {
    // The refusal's text is the work's last allocation here; it must not be refused again.
    TMemoryRefusalHold Hold;
    Why = A->Refusal();
  }
  W.Charging = false;
  throw EMemoryLimit(std::move(Why));
}

void* NewBlock(std::size_t N) {
  if (TThreadWork& W = GWork; W.FailNext || W.Observer) [[unlikely]] {
    if (W.Observer) W.Observer(N);
    if (std::exchange(W.FailNext, false)) throw std::bad_alloc();
  }
  const std::size_t Size = N + sizeof(TBlockHeader);
  if (Size < N) throw std::bad_alloc();
  void* Base = nullptr;
  if (GWork.Account != nullptr && Size <= SpanBlockMax && SpansInUse()) Base = SpanAllocate(Size);
  const bool Spans = Base != nullptr;
  if (!Spans) Base = Allocate(Size);
  return Counted(Base, static_cast<TBlockHeader*>(Base) + 1, Size, Spans);
}

// Over-aligned blocks: the header sits just before the aligned start, which is Align past the base.
void* NewAlignedBlock(std::size_t N, std::align_val_t Align) {
  const std::size_t A = std::max<std::size_t>(static_cast<std::size_t>(Align), sizeof(TBlockHeader));
  const std::size_t Size = N + A;
  if (Size < N) throw std::bad_alloc();
  void* Base = AllocateAligned(Size, A);
  return Counted(Base, static_cast<char*>(Base) + A, Size);
}

inline void Uncounted(void* User) {
  const auto* H = static_cast<const TBlockHeader*>(User) - 1;
  if (H->Slot == 0) return;
  TThreadWork& W = GWork;
  const auto S = static_cast<std::int64_t>(H->Size & ~FromSpans);
  if (W.Account != nullptr && W.Slot == H->Slot && W.Account->Generation() == H->Generation) {
    W.Pending -= S;
    if (W.Pending <= -GCountStep.load(std::memory_order_relaxed) && !W.Charging) Settle(W);
    return;
  }
  // Freed by another thread or under another account: straight off the account it was taken under.
  SlotAdd(H->Slot, H->Generation, -S, nullptr);
}

void FreeBlock(void* User) noexcept {
  if (User == nullptr) return;
  auto* H = static_cast<TBlockHeader*>(User) - 1;
  const bool Spans = (H->Size & FromSpans) != 0;
  Uncounted(User);
  Release(H, Spans);
}

void FreeAlignedBlock(void* User, std::align_val_t Align) noexcept {
  if (User == nullptr) return;
  Uncounted(User);
  const std::size_t A = std::max<std::size_t>(static_cast<std::size_t>(Align), sizeof(TBlockHeader));
  std::free(static_cast<char*>(User) - A);
}

}  // namespace

}  // namespace rt

// The process's allocation functions: the standard's, with the count.
void* operator new(std::size_t N) { return rt::NewBlock(N); }
void* operator new[](std::size_t N) { return rt::NewBlock(N); }
void* operator new(std::size_t N, std::align_val_t A) { return rt::NewAlignedBlock(N, A); }
void* operator new[](std::size_t N, std::align_val_t A) { return rt::NewAlignedBlock(N, A); }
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

void operator delete(void* P) noexcept { rt::FreeBlock(P); }
void operator delete[](void* P) noexcept { rt::FreeBlock(P); }
void operator delete(void* P, std::size_t) noexcept { rt::FreeBlock(P); }
void operator delete[](void* P, std::size_t) noexcept { rt::FreeBlock(P); }
void operator delete(void* P, std::align_val_t A) noexcept { rt::FreeAlignedBlock(P, A); }
void operator delete[](void* P, std::align_val_t A) noexcept { rt::FreeAlignedBlock(P, A); }
void operator delete(void* P, std::size_t, std::align_val_t A) noexcept { rt::FreeAlignedBlock(P, A); }
void operator delete[](void* P, std::size_t, std::align_val_t A) noexcept { rt::FreeAlignedBlock(P, A); }
void operator delete(void* P, const std::nothrow_t&) noexcept { rt::FreeBlock(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { rt::FreeBlock(P); }
void operator delete(void* P, std::align_val_t A, const std::nothrow_t&) noexcept { rt::FreeAlignedBlock(P, A); }
void operator delete[](void* P, std::align_val_t A, const std::nothrow_t&) noexcept { rt::FreeAlignedBlock(P, A); }
