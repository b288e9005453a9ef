#pragma once
// Process-wide budgets shared out among clients. A server serves many users at once; a budget of
// the process (memory of opened documents, bytes on disk, pixels) has an overall cap and a share
// that one client may hold of it, so that one client cannot take the whole of it while others
// ask. The client a thread works for is named by a TClientScope around the work (the web server
// sets it around a request's handler and a job's run); work done for no client (start-up, tools)
// counts against the overall cap only.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rt/Classes.h"
#include "platform/rt/SysUtils.h"

namespace rt {

// The client the calling thread works for now; empty when none.
const std::string& CurrentClient();

// Names the client of the calling thread until the scope ends (scopes nest).
class TClientScope {
public:
  explicit TClientScope(std::string Key);
  ~TClientScope();
  TClientScope(const TClientScope&) = delete;
  TClientScope& operator=(const TClientScope&) = delete;

private:
  std::string FPrevious;
};

// The fair-share rule every budget of the process follows when it is full. The clients holding the
// budget now are Held (key to amount, holders only); Asker asks for Amount more. A client past its
// own ceiling (Share) gives way from its own holdings first. Otherwise, when the budget is full and
// the asker holds less than its fair share (the total divided among the holders, the asker
// counted), the client holding the most (of equals, the first key) gives way down to its fair
// share. The answer names who gives way and down to what it is to be brought; none means the
// asker is refused (every holder is within its fair share, or the asker already holds its own).
struct TGiveWay {
  std::string Key;
  std::int64_t DownTo = 0;
  // The asker's own ceiling was passed, so it gives way from its own holdings.
  bool Own = false;
};
std::optional<TGiveWay> FairShareGiveWay(const std::unordered_map<std::string, std::int64_t>& Held,
                                         const std::string& Asker, std::int64_t Amount, std::int64_t Total,
                                         std::int64_t Share);
// The fair share of that rule: Total divided among the holders, Asker counted.
std::int64_t FairShare(const std::unordered_map<std::string, std::int64_t>& Held, const std::string& Asker,
                       std::int64_t Total);

// Something a client holds of a budget that can give its amount back when the budget's rule asks
// (an upload being received, a report that can be put aside). The budget only reads it under its
// own lock and asks GiveWay outside it; GiveWay may give back later from another thread (it cuts a
// connection, say), the asker waits a little for it.
class TYieldable {
public:
  virtual ~TYieldable() = default;
  // Nothing is happening with it now (a connection silent, a report not looked at).
  virtual bool Idle() const = 0;
  // Can be taken back while in use without anything being lost (it is read again later).
  virtual bool Lossless() const { return false; }
  virtual std::chrono::steady_clock::time_point LastUse() const = 0;
  // What it holds of the budget now (an estimate is enough: it decides how many are asked).
  virtual std::int64_t Holding() const = 0;
  virtual void GiveWay() = 0;
};

// How long a take the rule answered with another client's giving way waits for what was given
// back (a cut connection's bytes come back when its worker lets it go).
constexpr std::chrono::milliseconds GiveWayWait{2000};

class TSharedBudget {
public:
  struct TLimits {
    std::int64_t Total = 0;
    // What one client may hold of Total.
    std::int64_t Share = 0;
  };
  // Why a take failed.
  enum TRefusal { brNone, brTotal, brShare };

  explicit TSharedBudget(TLimits Limits) : FLimits(Limits) {}
  TSharedBudget(const TSharedBudget&) = delete;
  TSharedBudget& operator=(const TSharedBudget&) = delete;

  // Takes Amount for Key when it fits both the total and the key's share (an empty key: the total
  // only). Otherwise the fair-share rule (FairShareGiveWay) names a client whose enlisted holdings
  // are asked to give way (its oldest idle first, then those lossless), and the take waits up to
  // the longer of Wait and GiveWayWait; with none to ask it waits up to Wait for others to give
  // back. Then it takes nothing and answers why. Asking never includes Self (the asker's own
  // holding); without Ask nobody is asked (a caller holding a lock that a give-way needs tries so
  // first, then asks without it).
  TRefusal Take(const std::string& Key, std::int64_t Amount,
                std::chrono::milliseconds Wait = std::chrono::milliseconds(0), const TYieldable* Self = nullptr,
                bool Ask = true);
  // Lists a holding of Key that may be asked to give way, until Withdraw or its end (the budget
  // keeps no owning reference).
  void Enlist(const std::string& Key, const std::shared_ptr<TYieldable>& Holding);
  void Withdraw(const std::string& Key, const std::weak_ptr<TYieldable>& Holding);
  // Gives back what Take took for Key.
  void Give(const std::string& Key, std::int64_t Amount);
  // Counts Amount held for From as held for To instead (the total is unchanged); refused past
  // To's share.
  TRefusal Move(const std::string& From, const std::string& To, std::int64_t Amount);

  std::int64_t InUse() const;
  std::int64_t InUse(const std::string& Key) const;
  // The most ever held at once since ResetPeak.
  std::int64_t Peak() const;
  void ResetPeak();
  TLimits Limits() const;
  // Replaces the limits (start-up, tests); returns the previous ones. What is held stays held.
  TLimits SetLimits(TLimits Limits);

private:
  bool Fits(const std::string& Key, std::int64_t Amount, TRefusal& Why) const;
  // Takes Amount off Key's count (at most what it holds), forgetting a key that holds nothing.
  void Debit(const std::string& Key, std::int64_t Amount);
  // The enlisted holdings of Key to ask so that it comes down to DownTo, in the rule's order.
  // Every enlisted holding looked at is left in Seen, for the caller to let go without the lock.
  std::vector<std::shared_ptr<TYieldable>> Yielders(const std::string& Key, std::int64_t DownTo, const TYieldable* Self,
                                                    std::vector<std::shared_ptr<TYieldable>>& Seen);

  mutable std::mutex FLock;
  std::condition_variable FFreed;
  TLimits FLimits;
  std::int64_t FInUse = 0, FPeak = 0;
  int FWaiting = 0;
  // Only clients holding something are listed.
  std::unordered_map<std::string, std::int64_t> FByKey;
  struct TEnlisted {
    std::weak_ptr<TYieldable> Ref;
  };
  std::unordered_map<std::string, std::vector<TEnlisted>> FEnlisted;
};

// An amount held from a budget for the client that was current when it was taken; given back to
// that client's count when the hold ends, whichever thread ends it.
class TBudgetHold {
public:
  TBudgetHold() = default;
  explicit TBudgetHold(TSharedBudget& Budget) : FBudget(&Budget), FKey(CurrentClient()) {}
  TBudgetHold(TBudgetHold&& Other) noexcept;
  TBudgetHold& operator=(TBudgetHold&& Other) noexcept;
  TBudgetHold(const TBudgetHold&) = delete;
  TBudgetHold& operator=(const TBudgetHold&) = delete;
  ~TBudgetHold() { Release(); }

  // Takes More besides what is held; nothing when the budget refuses (see TSharedBudget::Take).
  TSharedBudget::TRefusal Grow(std::int64_t More, std::chrono::milliseconds Wait = std::chrono::milliseconds(0),
                               const TYieldable* Self = nullptr, bool Ask = true);
  // Lists this hold's owner as able to give way for the hold's client (see TSharedBudget::Enlist),
  // until the hold ends or moves.
  void Enlist(const std::shared_ptr<TYieldable>& Holding);
  // Gives back down to Amount held.
  void ShrinkTo(std::int64_t Amount);
  // What is held counts for Key from now on (see TSharedBudget::Move); unchanged when refused.
  TSharedBudget::TRefusal MoveTo(const std::string& Key);
  void Release() {
    ShrinkTo(0);
    Unlist();
  }
  std::int64_t Held() const { return FHeld; }
  const std::string& Key() const { return FKey; }

private:
  void Unlist();
  TSharedBudget* FBudget = nullptr;
  std::string FKey;
  std::int64_t FHeld = 0;
  std::weak_ptr<TYieldable> FYield;
  bool FListed = false;
};

// "256 MiB", "300 KiB", "12 bytes": a limit as a message names it.
std::string ByteCountText(std::int64_t Bytes);

// Temporary files of the process on disk: pages waiting in the file cache, unpacked copies of
// compressed files and uploads as they arrive. What one client's work writes there counts against
// its share.
constexpr std::int64_t MaxTempDiskBytes = std::int64_t{8} << 30;
constexpr std::int64_t MaxTempDiskBytesPerClient = std::int64_t{2} << 30;
TSharedBudget& TempDiskBudget();
// The refusal's text, naming the limit passed.
std::string TempDiskRefusal(TSharedBudget::TRefusal Why);

RT_DECLARE_EXCEPTION(EBudgetRefused, Exception)

// What a TBudgetedFileStream holds of the disk: a base of its own, so that it is given back only
// after the file is closed (a removed file's blocks are freed at its close, and until then they
// still take the disk).
struct TTempDiskHold {
  TTempDiskHold() : FHold(TempDiskBudget()) {}
  TBudgetHold FHold;
};

// A temporary file whose bytes count against TempDiskBudget as it grows, for the client current
// when it was opened; a write the budget refuses raises EBudgetRefused and writes nothing. Remove
// the file before destroying the stream: its disk is given back when the stream goes.
class TBudgetedFileStream : private TTempDiskHold, public TFileStream {
public:
  TBudgetedFileStream(const std::string& AFileName, unsigned Mode);
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  void SetSize(std::int64_t NewSize) override;
  std::int64_t Held() const { return FHold.Held(); }

private:
  void Cover(std::int64_t End);
};

}  // namespace rt
