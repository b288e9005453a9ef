#pragma once
// What a piece of work spends and whether it should go on. A server runs many users' work on
// shared threads; what a user's report builds (its script's strings, a data band's rows, the
// objects of a page being drawn) is known only once it is built. The work's memory is counted
// as it is allocated, on the threads that do the work (a TMemoryAccountScope names the account),
// and an allocation that would take the account past what its holder may have is refused with
// rt::EMemoryLimit, whose text names the limit. The same scopes carry what asks the work to stop
// (a user's Cancel, the server's stop, a refused allocation), read at each object of a load or a
// drawing (WorkStopAsked).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace rt {

// An allocation refused by a memory account: the text names the limit and what to do.
class EMemoryLimit : public std::bad_alloc {
public:
  // Its text is made under a refusal hold: the refusal itself is never refused.
  explicit EMemoryLimit(std::string Message);
  const char* what() const noexcept override { return FMessage->c_str(); }

private:
  std::shared_ptr<const std::string> FMessage;
};

// Memory allocated and not yet freed by work done under the account's scopes, in bytes of the
// allocator's blocks. Every block remembers the account it was taken under, so it comes off that
// account wherever and by whichever thread it is freed (a PDF made by a job and freed by a
// request, pages handed between threads), and a block taken under no account never comes off one.
// Up to the ceiling allocations go on without asking; past it Grow is asked (under no lock of the
// account's) for a new ceiling, or refuses with the text of the limit.
// A refusal ends its work once: from the refusal until the account is reset or forgiven (the work
// has ended), every charge is counted and none refused, so whatever cleans up after the refusal
// (catch handlers, destructors, undoing half-made changes) cannot meet a second one. The work
// still stops: Refused() stays set, WorkStopAsked() reads it at every object, and a script run
// under the account ends at its next statement.
class TMemoryAccount {
public:
  struct TGrant {
    bool Granted = true;
    // The new ceiling when granted; at or below Live asks again at the next count.
    std::int64_t Ceiling = 0;
    // Why not, when refused.
    std::string Refusal;
    // Which of its holder's limits refused it, as the holder numbers them (0: none named), so that
    // what its user is told is chosen by the limit and not by the words.
    int Kind = 0;
  };
  using TGrow = std::function<TGrant(std::int64_t Live)>;

  explicit TMemoryAccount(TGrow Grow = {});
  ~TMemoryAccount();
  TMemoryAccount(const TMemoryAccount&) = delete;
  TMemoryAccount& operator=(const TMemoryAccount&) = delete;

  std::int64_t Live() const;
  // The most Live was since the last Reset.
  std::int64_t Peak() const { return FPeak.load(std::memory_order_relaxed); }
  std::int64_t Ceiling() const { return FCeiling.load(std::memory_order_relaxed); }
  void SetCeiling(std::int64_t Bytes) { FCeiling.store(Bytes, std::memory_order_relaxed); }
  // Starts counting afresh, the refusal forgotten: blocks taken before come off nothing when they
  // are freed (a new report's count is its own).
  void Reset();
  // An allocation was refused (or Stop asked) since the last Reset: the work should stop.
  bool Refused() const { return FRefused.load(std::memory_order_relaxed); }
  // A refusal was raised since the last Reset or Forgive: charges are only counted until then.
  bool RefusalRaised() const { return FRaised.load(std::memory_order_relaxed); }
  std::string Refusal() const;
  // The refusal's kind (TGrant::Kind, or Stop's); 0 when none was named or nothing was refused.
  int RefusalKind() const;

  // Counts Delta more (less, when negative); past the ceiling asks Grow. False: refused, and
  // nothing of Delta is counted. Once a refusal was raised, only counts until Reset or Forgive.
  bool Charge(std::int64_t Delta);
  // Counts Delta without asking (what is spent already); what is live then.
  std::int64_t Count(std::int64_t Delta);
  // Asks the work to stop, with Why as its refusal, as if an allocation had been refused: it stops
  // at its next object (its holder gives way to others), nothing refused on its way out.
  void Stop(std::string Why, int Kind = 0);
  // A work that was refused has ended and freed what it made (an export, a search over a report
  // that stays): the report's own work goes on, its count as it is, and may be refused again.
  void Forgive();

  // For tests that prove every refusal ends its work cleanly: the Nth charge from now (1 the next)
  // and every later one is refused with Why, whatever the ceiling, until the account is reset; 0
  // turns it off. (Once raised, the refusal is not raised again until the work has ended.)
  // Charges() counts the charges asked since the account was made, so a test can refuse at each
  // one in turn until a work completes. Kind names the limit as a holder's grant would.
  void RefuseAtCharge(std::int64_t N, std::string Why, int Kind = 0);
  std::int64_t Charges() const { return FCharges.load(std::memory_order_relaxed); }

  // The account's place in the process's table of accounts, and the generation of its count
  // (what a block remembers); 0: the table was full and nothing is counted to this account.
  std::uint32_t Slot() const { return FSlot; }
  std::uint32_t Generation() const { return FGeneration.load(std::memory_order_relaxed); }
  // What Refused() reads, for AccountStopAsked.
  const std::atomic<bool>& StopFlag() const { return FRefused; }

private:
  // Refused() becomes true or false; the process's count of stopped accounts follows.
  void MarkStopped();
  void ClearStopped();
  std::uint32_t FSlot = 0;
  std::atomic<std::uint32_t> FGeneration{0};
  std::atomic<std::int64_t> FPeak{0};
  std::atomic<std::int64_t> FCharges{0}, FRefuseAt{0};
  std::atomic<std::int64_t> FCeiling{INT64_MAX};
  std::atomic<bool> FRefused{false}, FRaised{false};
  mutable std::mutex FLock;
  std::string FRefusal, FTestRefusal;
  int FRefusalKind = 0, FTestRefusalKind = 0;
  TGrow FGrow;
};

// Counts what the calling thread allocates and frees against Account until the scope ends
// (scopes nest; a null account counts nothing).
class TMemoryAccountScope {
public:
  explicit TMemoryAccountScope(TMemoryAccount* Account);
  ~TMemoryAccountScope();
  TMemoryAccountScope(const TMemoryAccountScope&) = delete;
  TMemoryAccountScope& operator=(const TMemoryAccountScope&) = delete;

private:
  TMemoryAccount* FPrevious;
};

// The account the calling thread counts against now; null when none.
TMemoryAccount* CurrentMemoryAccount();
// What a thread counts before it hands it to its account (a count costs no atomic operation; the
// account's ceiling is looked at once a step).
constexpr std::int64_t MemoryCountStep = 64 << 10;
// Tests lower the step (to a byte, so that every allocation is a charge that can be refused);
// 0 puts MemoryCountStep back.
void SetMemoryCountStepForTests(std::int64_t Bytes);
// For tests of what an exhausted address space does: the calling thread's next allocation throws
// std::bad_alloc, once.
void FailNextAllocationForTests();
// For tests that count what a piece of code allocates: each allocation of the calling thread is
// told to Observer (its size asked for) until it is set to null.
void ObserveAllocationsForTests(void (*Observer)(std::size_t));

// While one lives on the calling thread, an allocation is counted but never refused: for work
// that must not fail half-way (a destructor, a clean-up after a refusal, a structure of the process
// being changed). An allocation while an exception unwinds is never refused either.
class TMemoryRefusalHold {
public:
  TMemoryRefusalHold();
  ~TMemoryRefusalHold();
  TMemoryRefusalHold(const TMemoryRefusalHold&) = delete;
  TMemoryRefusalHold& operator=(const TMemoryRefusalHold&) = delete;
};

// What the process shares (handle table, caches, logs, the places, the job board) is allocated
// under this scope: counted to no work and never refused.
class TProcessMemoryScope {
public:
  TProcessMemoryScope() : FUncounted(nullptr) {}

private:
  TMemoryAccountScope FUncounted;
};

// Flags that ask the calling thread's work to stop (a job's Cancel, the server's stop) until the
// scope ends; scopes nest, the flags of all of them count.
class TWorkStopScope {
public:
  explicit TWorkStopScope(const std::atomic<bool>* Stop);
  ~TWorkStopScope();
  TWorkStopScope(const TWorkStopScope&) = delete;
  TWorkStopScope& operator=(const TWorkStopScope&) = delete;

private:
  bool FPushed;
};

// A flag of the calling thread's scopes is set, or its memory account refused an allocation: the
// work ends at its next object. It is a checkpoint of the request turns too (Turns.h): a request
// thread may wait here for its turn.
bool WorkStopAsked();

namespace detail {
// What WorkStopAsked reads, without the checkpoint.
bool WorkStopFlagged();
// The stop of the calling thread's memory account (null without one); kept by
// TMemoryAccountScope.
inline constinit thread_local const std::atomic<bool>* tAccountStop = nullptr;
// How many accounts of the process stand refused or stopped. While none does, which is nearly
// always, the statement check is this one load, with no thread-local lookup and no call.
inline constinit std::atomic<int> gAccountsStopped{0};
// The calling thread's account stands refused or stopped (the check past the count).
bool ThreadAccountStopped();
}  // namespace detail

// The calling thread's memory account refused an allocation or was asked to stop: a check cheap
// enough for every statement a script runs, so that a run whose refusal was caught by a routine it
// called, or that began after the refusal, ends at its next statement.
[[gnu::always_inline]] inline bool AccountStopAsked() {
  if (detail::gAccountsStopped.load(std::memory_order_relaxed) == 0) [[likely]] return false;
  return detail::ThreadAccountStopped();
}

// Not 0 while some account of the process, not necessarily the calling thread's, stands refused
// or stopped: for a check that tests it together with flags of its own before it asks
// AccountStopAsked.
[[gnu::always_inline]] inline int AnyAccountStopped() {
  return detail::gAccountsStopped.load(std::memory_order_relaxed);
}

// A load or a drawing ended because its work was asked to stop (not a fault of what it read).
class EWorkStopped : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
// Throws EMemoryLimit when the account refused, else EWorkStopped.
[[noreturn]] void ThrowWorkStop();
// Ends the work here when it was asked to stop (for loops over a file's or a page's objects).
inline void CheckWorkStop() {
  if (WorkStopAsked()) ThrowWorkStop();
}

}  // namespace rt
