// The reports all viewers hold open, weighed by the memory they hold: a viewer takes its place
// before a report opens and gives it back when the report goes. Past a cap, reports give their
// memory back by the fair-share rule: their pages wait in a temporary file and are read again
// on their viewer's next request.
#include "webapp/viewer/ViewerForm.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/gfx/Picture.h"
#include "platform/rt/Budget.h"
#include "platform/rt/MemoryTrim.h"
#include "platform/rt/Turns.h"
#include "platform/rt/WorkAccount.h"
#include "platform/web/HttpServer.h"
#include "report/engine/repClassMemo.h"
#include "report/engine/repClassPage.h"
#include "report/engine/repInPlaceEditors.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repUtils.h"
#include "webapp/viewer/ViewerInternal.h"

namespace webapp {

namespace {

using Clock = std::chrono::steady_clock;

struct TPlace {
  web::TIWApplication* App;
  std::string Client;
  long long Bytes;
  Clock::time_point Looked;
  bool Parked;
  // Its report has been weighed: it may be put aside (not while it is first prepared).
  bool Parkable;
  // Its work grew past the address's share or the whole on the strength of others' reports that
  // can give way: they are made to, on this viewer's next request or weighing.
  bool OwesRoom = false;
  Clock::time_point OwedSince{};
};

// An asker waiting for room looks again this often besides being woken: a holder whose job ended
// or whose session went quiet, with no request of it ending, signals nothing.
constexpr std::chrono::milliseconds RoomRecheck{50};

// Places in the order they give way in: looked at least recently first, of equals the viewer
// first in the places' own order.
using TLookKey = std::pair<Clock::time_point, TrepPreviewForm*>;
struct TLookOrderLess {
  bool operator()(const TLookKey& A, const TLookKey& B) const {
    if (A.first != B.first) return A.first < B.first;
    return std::less<TrepPreviewForm*>()(A.second, B.second);
  }
};
using TLookOrder = std::set<TLookKey, TLookOrderLess>;

// One address's places added up, and those that can give way in order: kept as places change, so
// that choosing who gives way never walks every place (a flood holds a thousand).
struct TAddressPlaces {
  int Places = 0;
  // Not put aside.
  int Open = 0;
  long long Bytes = 0;
  // Its places holding memory (a holder, as the fair-share rule counts them), and what they hold.
  int Holding = 0;
  long long HeldBytes = 0;
  // What its places put aside or weighed hold: what can give way for its own growing report.
  long long GivesBytes = 0;
  // Shown and weighed: can be put aside.
  TLookOrder Ready;
  // Put aside and still holding (a template kept): can be closed.
  TLookOrder Kept;
};

struct TReportPlaces {
  std::mutex Lock;
  // Signalled when a place is given back or a report goes aside.
  std::condition_variable Freed;
  // Askers within their share waiting for a busy holder past its share, with the room each asks
  // for: such a holder gives way at the end of its request.
  struct TAsker {
    std::string Client;
    long long Bytes;
  };
  std::map<TrepPreviewForm*, TAsker> Askers;
  TViewerReportCaps Caps{MaxOpenViewerReportBytes, MaxOpenViewerReportBytesPerClient, ViewerReportIdleTime};
  std::function<Clock::time_point()> TestClock;
  // Some place may owe room (set and cleared under Lock, read without it): a request looks for
  // overdue debts only then.
  std::atomic<bool> AnyOwes{false};
  Clock::time_point Now() const { return TestClock ? TestClock() : Clock::now(); }

  const TPlace* Find(const TrepPreviewForm* Form) const {
    const auto It = Places.find(const_cast<TrepPreviewForm*>(Form));
    return It == Places.end() ? nullptr : &It->second;
  }
  const TAddressPlaces* Address(const std::string& Key) const {
    const auto It = Addresses.find(Key);
    return It == Addresses.end() ? nullptr : &It->second;
  }
  // Every place not put aside and weighed, of all addresses.
  const TLookOrder& Ready() const { return AllReady; }
  // The places that owe room, in the places' order.
  const std::set<TrepPreviewForm*>& Owing() const { return OwingPlaces; }
  int Open() const { return OpenPlaces; }
  int Aside() const { return static_cast<int>(Places.size()) - OpenPlaces; }

  long long Held(const std::string* Client) const {
    if (!Client) return Total;
    const TAddressPlaces* A = Address(*Client);
    return A ? A->Bytes : 0;
  }
  // What the viewers but Except hold, by address (holders only), as the fair-share rule weighs it.
  std::unordered_map<std::string, std::int64_t> HeldByAddress(const TrepPreviewForm* Except) const {
    const TPlace* Ex = Except ? Find(Except) : nullptr;
    if (Ex && Ex->Bytes <= 0) Ex = nullptr;
    std::unordered_map<std::string, std::int64_t> Held;
    for (const auto& [Key, A] : Addresses) {
      const bool Its = Ex && Ex->Client == Key;
      if (A.Holding - (Its ? 1 : 0) > 0) Held[Key] = A.HeldBytes - (Its ? Ex->Bytes : 0);
    }
    return Held;
  }

  // Form's place becomes New (none: it goes); the sums and orders follow it.
  void Set(TrepPreviewForm* Form, std::optional<TPlace> New);
  // Form's place changed by Change; one is made as the places' map makes one (empty) if none is.
  template <class F>
  void Change(TrepPreviewForm* Form, F&& Fn) {
    const TPlace* Old = Find(Form);
    TPlace Place = Old ? *Old : TPlace{};
    Fn(Place);
    Set(Form, std::move(Place));
  }
  // What the sums and orders say that a walk of every place does not; empty when they agree.
  std::string Mismatch() const;

private:
  std::map<TrepPreviewForm*, TPlace> Places;
  std::unordered_map<std::string, TAddressPlaces> Addresses;
  TLookOrder AllReady;
  std::set<TrepPreviewForm*> OwingPlaces;
  long long Total = 0;
  int OpenPlaces = 0;

  struct TIn {
    TLookOrder* Order;
    TLookKey Key;
  };
  // The orders a place stands in.
  int Orders(TrepPreviewForm* Form, const TPlace& Place, TAddressPlaces& A, TIn (&In)[3]) {
    int N = 0;
    if (!Place.Parked && Place.Parkable) {
      In[N++] = {&A.Ready, {Place.Looked, Form}};
      In[N++] = {&AllReady, {Place.Looked, Form}};
    }
    if (Place.Parked && Place.Bytes > 0) In[N++] = {&A.Kept, {Place.Looked, Form}};
    return N;
  }
  void Count(const TPlace& Place, TAddressPlaces& A, int Sign) {
    A.Places += Sign;
    A.Bytes += Sign * Place.Bytes;
    Total += Sign * Place.Bytes;
    if (Place.Bytes > 0) {
      A.Holding += Sign;
      A.HeldBytes += Sign * Place.Bytes;
    }
    if (Place.Parked || Place.Parkable) A.GivesBytes += Sign * Place.Bytes;
    if (!Place.Parked) {
      A.Open += Sign;
      OpenPlaces += Sign;
    }
  }
};

void TReportPlaces::Set(TrepPreviewForm* Form, std::optional<TPlace> New) {
  const auto It = Places.find(Form);
  TPlace* Old = It == Places.end() ? nullptr : &It->second;
  if (!Old && !New) return;
  // What may fail (an allocation) comes first and is undone if a later step fails, so that the
  // sums and orders never disagree with the places; what follows it cannot fail.
  TAddressPlaces* To = nullptr;
  bool MadeAddress = false;
  TIn NewIn[3], OldIn[3];
  int NewN = 0, OldN = 0, Added = 0;
  bool AddedOwing = false, AddedPlace = false;
  const auto Same = [](const TIn& A, const TIn& B) { return A.Order == B.Order && A.Key == B.Key; };
  try {
    if (New) {
      const auto [At, Made] = Addresses.try_emplace(New->Client);
      To = &At->second;
      MadeAddress = Made;
      NewN = Orders(Form, *New, *To, NewIn);
    }
    if (Old) OldN = Orders(Form, *Old, Addresses.find(Old->Client)->second, OldIn);
    for (; Added < NewN; ++Added)
      if (std::none_of(OldIn, OldIn + OldN, [&](const TIn& O) { return Same(O, NewIn[Added]); }))
        NewIn[Added].Order->insert(NewIn[Added].Key);
    if (New && New->OwesRoom && !(Old && Old->OwesRoom)) AddedOwing = OwingPlaces.insert(Form).second;
    if (New && !Old) {
      Places.emplace(Form, *New);
      AddedPlace = true;
    }
  } catch (...) {
    for (int I = 0; I < Added; ++I)
      if (std::none_of(OldIn, OldIn + OldN, [&](const TIn& O) { return Same(O, NewIn[I]); }))
        NewIn[I].Order->erase(NewIn[I].Key);
    if (AddedOwing) OwingPlaces.erase(Form);
    if (MadeAddress) Addresses.erase(New->Client);
    throw;
  }
  if (Old) {
    const auto From = Addresses.find(Old->Client);
    Count(*Old, From->second, -1);
    for (int I = 0; I < OldN; ++I)
      if (std::none_of(NewIn, NewIn + NewN, [&](const TIn& N) { return Same(N, OldIn[I]); }))
        OldIn[I].Order->erase(OldIn[I].Key);
    if (Old->OwesRoom && !(New && New->OwesRoom)) OwingPlaces.erase(Form);
    if (New) *Old = std::move(*New);
    else Places.erase(It);
    if (From->second.Places == 0 && &From->second != To) Addresses.erase(From);
  }
  if (To) Count(AddedPlace ? Places.find(Form)->second : *Old, *To, 1);
#ifndef NDEBUG
  // Checked at every change in debug builds: the sums are only ever moved, never walked again.
  rt::TMemoryRefusalHold Hold;
  if (const std::string Wrong = Mismatch(); !Wrong.empty()) {
    std::fprintf(stderr, "viewer places: %s\n", Wrong.c_str());
    std::abort();
  }
#endif
}

std::string TReportPlaces::Mismatch() const {
  // Made again from the places alone, as the sums and orders should be.
  std::map<std::string, TAddressPlaces> Fresh;
  TLookOrder FreshReady;
  std::set<TrepPreviewForm*> FreshOwing;
  long long FreshTotal = 0;
  int FreshOpen = 0;
  for (const auto& [Form, Place] : Places) {
    TAddressPlaces& A = Fresh[Place.Client];
    ++A.Places;
    A.Bytes += Place.Bytes;
    FreshTotal += Place.Bytes;
    if (Place.Bytes > 0) {
      ++A.Holding;
      A.HeldBytes += Place.Bytes;
    }
    if (Place.Parked || Place.Parkable) A.GivesBytes += Place.Bytes;
    if (!Place.Parked) {
      ++A.Open;
      ++FreshOpen;
    }
    if (!Place.Parked && Place.Parkable) {
      A.Ready.insert({Place.Looked, Form});
      FreshReady.insert({Place.Looked, Form});
    }
    if (Place.Parked && Place.Bytes > 0) A.Kept.insert({Place.Looked, Form});
    if (Place.OwesRoom) FreshOwing.insert(Form);
  }
  if (FreshTotal != Total) return "the whole is " + std::to_string(Total) + ", not " + std::to_string(FreshTotal);
  if (FreshOpen != OpenPlaces) return "the open count is wrong";
  if (FreshReady != AllReady) return "the order of all that can give way is wrong";
  if (FreshOwing != OwingPlaces) return "the places owing room are wrong";
  if (Fresh.size() != Addresses.size()) return "the addresses are wrong";
  for (const auto& [Key, F] : Fresh) {
    const TAddressPlaces* A = Address(Key);
    if (!A) return "the address " + Key + " is missing";
    if (A->Places != F.Places || A->Open != F.Open || A->Bytes != F.Bytes || A->Holding != F.Holding ||
        A->HeldBytes != F.HeldBytes || A->GivesBytes != F.GivesBytes || A->Ready != F.Ready || A->Kept != F.Kept)
      return "the sums or orders of the address " + Key + " are wrong";
  }
  return {};
}

TReportPlaces& ReportPlaces() {
  static TReportPlaces* P = new TReportPlaces;  // viewers of detached jobs may outlive statics
  return *P;
}

}  // namespace

TrepPreviewForm::TParked::~TParked() {
  // Removed while open: its disk is given back (with the stream) once its blocks are freed.
  if (!FileName.empty()) std::remove(FileName.c_str());
  File.reset();
}

int OpenViewerReports(const std::string& Client) {
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  if (Client.empty()) return P.Open();
  const TAddressPlaces* A = P.Address(Client);
  return A ? A->Open : 0;
}

long long OpenViewerReportBytes(const std::string& Client) {
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  return P.Held(Client.empty() ? nullptr : &Client);
}

int ParkedViewerReports() {
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  return P.Aside();
}

std::string ViewerPlacesMismatch() {
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  return P.Mismatch();
}

int ViewerRoomAskers() {
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  return static_cast<int>(P.Askers.size());
}

TViewerReportCaps SetOpenViewerReportCaps(TViewerReportCaps Caps) {
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  return std::exchange(P.Caps, Caps);
}

void SetViewerReportClock(std::function<Clock::time_point()> Now) {
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  P.TestClock = std::move(Now);
}

namespace {

// The refusal of a report that by itself weighs more than a cap; empty when it does not.
std::string HeavierThanACap(const TViewerReportCaps& Caps, const std::string& Client, long long Bytes) {
  if (Bytes <= Caps.Total && (Client.empty() || Bytes <= Caps.PerClient)) return {};
  const bool Share = !Client.empty() && Caps.PerClient < Caps.Total;
  return Res(Share ? "vwReportTooLargeHere" : "vwReportTooLarge",
             {rt::ByteCountText(Bytes), rt::ByteCountText(Share ? Caps.PerClient : Caps.Total)});
}

}  // namespace

std::string TrepPreviewForm::TooHeavyToOpen(long long Bytes) const {
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  return HeavierThanACap(P.Caps, FReportPlace, Bytes);
}

std::string TrepPreviewForm::MakeRoom(const std::string& Client, long long Bytes, TRoomFor Why) {
  TReportPlaces& P = ReportPlaces();
  // Each viewer is asked once to put its report aside, and once to close it; Busy are those asked
  // that could not then (a request or a job of theirs was running), asked again after a wait.
  std::set<TrepPreviewForm*> Tried, TriedClose, Busy;
  // Busy holders of addresses past their fair share whose request has run for half the wait:
  // their work is stopped for this asker (it ends at its next object, its report closed).
  std::set<TrepPreviewForm*> BusyOver;
  std::optional<Clock::time_point> WaitUntil, OwedWaitUntil;
  // Kept while busy holders are passed over: one look at all of them takes the lock once.
  std::unique_lock<std::mutex> lk(P.Lock, std::defer_lock);
  // What one hold of the lock sees. While it is held the places stay as they are, and a viewer
  // tried stays tried (one found busy is tried again only after a wait, which lets the lock go):
  // what the fair-share rule says holds for the whole hold, and each order is looked through
  // from where the last look in it stopped. Each pass under the lock is then short, however many
  // places there are and however many busy holders it passes over.
  struct THold {
    // What the other viewers hold, by address (this viewer's place is what is being sized).
    std::unordered_map<std::string, std::int64_t> Held;
    std::int64_t Fair = 0;
    bool AskerWithin = false, PastShareHolds = false;
    // The addresses past their fair share that give way to this asker, the one holding the most
    // first; and every holding address, the one holding the most first.
    std::vector<std::string> Over;
    std::vector<std::pair<std::int64_t, std::string>> ByHeld;
    std::unordered_map<const TLookOrder*, TLookOrder::const_iterator> Looked;
    bool Weighed = false;
  };
  std::optional<THold> ThisHold;
  for (;;) {
    if (!lk.owns_lock()) {
      lk.lock();
      ThisHold.reset();
    }
    const TPlace* Mine = P.Find(this);
    const long long Own = Mine ? Mine->Bytes : 0;
    // A report its user reads again that by itself weighs more than the share (a file's pages are
    // built only when drawn, so it was shown at that weight) comes back once its address's other
    // reports hold nothing: a user is never left with all his reports refused.
    const bool OverShare = !Client.empty() && P.Held(&Client) - Own + Bytes > P.Caps.PerClient &&
                           !(Why == TRoomFor::ReadAgain && P.Held(&Client) - Own == 0);
    const bool OverTotal = P.Held(nullptr) - Own + Bytes > P.Caps.Total;
    auto Take = [&] {
      const bool Parkable = Mine && Mine->Parkable;
      P.Set(this, TPlace{&Application(), Client, Bytes, P.Now(), false, Parkable});
      // Room owed is made at what the place grew to: the step it took ahead stays to be given back.
      if (Why != TRoomFor::Owed) {
        FWeighedBytes = Bytes;
        FPlaceGrown.store(false, std::memory_order_relaxed);
      }
      // What the viewer's work measures past this asks for more (GrowReportPlace), and past
      // the address's share always, whatever a report open already was weighed at.
      FMemory->SetCeiling(Client.empty() ? Bytes : std::min(Bytes, P.Caps.PerClient));
      return std::string();
    };
    if (!OverShare && !OverTotal) return Take();
    // A report that alone needs more than a cap holds: nothing that gives way makes room for it.
    if (Why == TRoomFor::Open)
      if (std::string Heavy = HeavierThanACap(P.Caps, Client, Bytes); !Heavy.empty()) return Heavy;
    const Clock::time_point ReadSince = P.Now() - P.Caps.Reading;
    const Clock::time_point IdleBefore = P.Now() - P.Caps.Idle;
    if (!ThisHold) ThisHold.emplace();
    // The first place of Order, from where the last look in this hold stopped, that Skip does not
    // pass over (each order is always looked through with the same Skip).
    auto First = [&](const TLookOrder& Order, auto Skip) {
      auto& At = ThisHold->Looked.try_emplace(&Order, Order.begin()).first->second;
      while (At != Order.end() && Skip(At->second)) ++At;
      return At;
    };
    const auto TriedOrMine = [&](TrepPreviewForm* Form) { return Form == this || Tried.count(Form) > 0; };
    // Key's report to put aside, looked at least recently: one not being read first.
    auto OldestOf = [&](const std::string& Key, bool Reading) -> TrepPreviewForm* {
      const TAddressPlaces* A = P.Address(Key);
      if (!A) return nullptr;
      const auto It = First(A->Ready, TriedOrMine);
      if (It == A->Ready.end() || (!Reading && It->first >= ReadSince)) return nullptr;
      return It->second;
    };
    auto OldestOfAny = [&](const std::string& Key) {
      TrepPreviewForm* Found = OldestOf(Key, false);
      return Found ? Found : OldestOf(Key, true);
    };
    // Of Key's reports put aside whose template stays (it cannot be made again), the one looked at
    // least recently: closing it is all that is left to take from it.
    auto OldestKept = [&](const std::string& Key) -> TrepPreviewForm* {
      const TAddressPlaces* A = P.Address(Key);
      if (!A) return nullptr;
      const auto It = First(A->Kept, [&](TrepPreviewForm* Form) { return Form == this || TriedClose.count(Form) > 0; });
      return It == A->Kept.end() ? nullptr : It->second;
    };
    TrepPreviewForm* Victim = nullptr;
    bool Close = false;
    if (Why == TRoomFor::Poll) {
      // No one looks: nothing gives way for it.
    } else if (OverShare) {
      // Past its share an address makes room with its own reports only, closing a kept one last:
      // what a kept template holds does not go aside, so an address holds no more than its share
      // once its own reports have given way, a report open already included.
      Victim = OldestOfAny(Client);
      if (!Victim && (Victim = OldestKept(Client))) Close = true;
    } else {
      THold& H = *ThisHold;
      const auto HeldBy = [&](const std::string& Key) {
        const auto It = H.Held.find(Key);
        return It == H.Held.end() ? std::int64_t{0} : It->second;
      };
      if (!H.Weighed) {
        H.Weighed = true;
        H.Held = P.HeldByAddress(this);
        // The fair share: the whole among the holders, the asking address counted.
        H.Fair = rt::FairShare(H.Held, Client, P.Caps.Total);
        H.AskerWithin = !Client.empty() && HeldBy(Client) < H.Fair;
        // A holder past its fair share still holds a report that can give way, now or once the
        // request or job it is busy with ends.
        for (const auto& [Key, Amount] : H.Held) {
          if (Amount <= H.Fair || H.PastShareHolds) continue;
          for (const auto& [Looked, Form] : P.Address(Key)->Ready)
            if (Form != this && (!Tried.count(Form) || Busy.count(Form))) {
              H.PastShareHolds = true;
              break;
            }
        }
        // While the address holds less than its fair share, the addresses past theirs (the rule
        // names them, the one holding the most first) put their reports aside, idle or not and
        // being read or not (a report put aside loses nothing). Being read only says which of
        // theirs goes first: a reader within its share never pays for an address past its share.
        // The rule names, one after another, every other address past the fair share.
        if (const auto Way = rt::FairShareGiveWay(H.Held, Client, Bytes, P.Caps.Total, P.Caps.PerClient);
            Way && !Way->Own) {
          for (const auto& [Key, Amount] : H.Held)
            if (Key != Client && !Key.empty() && Amount > H.Fair) H.Over.push_back(Key);
          std::sort(H.Over.begin(), H.Over.end(), [&](const std::string& A, const std::string& B) {
            const std::int64_t HA = HeldBy(A), HB = HeldBy(B);
            return HA != HB ? HA > HB : A < B;
          });
        }
        for (const auto& [Key, Amount] : H.Held) H.ByHeld.emplace_back(Amount, Key);
        std::sort(H.ByHeld.begin(), H.ByHeld.end(), std::greater<>());
      }
      // Another address within its fair share is a reader that never pays for a holder past its
      // share: its reports stay while such a holder has any that can give way, busy or not.
      auto Shielded = [&](const std::string& Key) {
        return H.PastShareHolds && Key != Client && HeldBy(Key) <= H.Fair;
      };
      for (const bool Reading : {false, true}) {
        for (const std::string& Key : H.Over)
          if ((Victim = OldestOf(Key, Reading))) break;
        if (Victim) break;
      }
      // Then the address's own, then any not looked at for a while, then the address's own being
      // read.
      if (!Victim) Victim = OldestOf(Client, false);
      if (!Victim) {
        const auto It = First(P.Ready(), [&](TrepPreviewForm* Form) {
          return TriedOrMine(Form) || Shielded(P.Find(Form)->Client);
        });
        if (It != P.Ready().end() && It->first <= IdleBefore) Victim = It->second;
      }
      if (!Victim) Victim = OldestOf(Client, true);
      // An address past its share whose reports are all aside with their templates kept closes
      // the oldest of them: no number of kept templates locks another address out. A report open
      // already is weighed without closing another address's (it is taken anyway); room it took
      // while it grew is made in full.
      if (Why != TRoomFor::Weighed)
        for (const std::string& Key : H.Over)
          if (!Victim && (Victim = OldestKept(Key))) Close = true;
      // A reader's own report, and one open already, come before anyone's: the address holding
      // the most gives way first, its reports not being read before those being read.
      if (!Victim && Why != TRoomFor::Open)
        for (const auto& [Amount, Key] : H.ByHeld)
          if (!Shielded(Key) && (Victim = OldestOfAny(Key))) break;
    }
    const bool AskerWithin = ThisHold->AskerWithin, PastShareHolds = ThisHold->PastShareHolds;
    const std::vector<std::string>& Over = ThisHold->Over;
    if (!Victim) {
      if (Why == TRoomFor::Weighed) return Take();
      // Room a growing report took past its address's share that its address's own reports could
      // not give after all: the report is stopped (its caller says so). Past the whole, one
      // within its fair share goes on, as it grew.
      if (Why == TRoomFor::Owed && !OverShare) return Take();
      if (Why == TRoomFor::Owed) {
        // An own report busy with a request of its own gives way once that ends: a little wait
        // (in real time, whatever the places' clock) before the growing report is stopped.
        if (!Busy.empty()) {
          if (!OwedWaitUntil) OwedWaitUntil = Clock::now() + P.Caps.Wait;
          if (Clock::now() < *OwedWaitUntil) {
            for (TrepPreviewForm* Form : Busy) Tried.erase(Form);
            Busy.clear();
            ThisHold.reset();
            P.Freed.wait_for(lk, RoomRecheck);
            continue;
          }
        }
        return Res("vwMemoryShare", {rt::ByteCountText(P.Caps.PerClient)});
      }
      // An address within its share waits a little for a busy holder past its share to give way
      // (its request ends soon, its job a little later); one past its share is refused at once,
      // as waiting for each other would hold every worker of a flood.
      if (AskerWithin && PastShareHolds && !Busy.empty() && Why != TRoomFor::Poll) {
        // One wait in all, from the first time a busy holder was met, however many holders are
        // busy and however often one frees while another stays busy. A busy holder past its
        // share gives way at the end of its request while an asker waits here, which wakes it.
        if (!WaitUntil) WaitUntil = P.Now() + P.Caps.Wait;
        // A request of a holder past its fair share that is still busy after half the wait (an
        // upload that builds a heavy report, a long drawing) gives its report up too.
        if (P.Now() >= *WaitUntil - P.Caps.Wait / 2)
          for (TrepPreviewForm* Form : BusyOver)
            if (P.Find(Form)) Form->StopForRoom(P.Caps.Total);
        // A stop of the server ends the wait at once (an open, a read-back: a request's): refused.
        if (P.Now() < *WaitUntil && !rt::detail::WorkStopFlagged()) {
          for (TrepPreviewForm* Form : Busy) Tried.erase(Form);
          Busy.clear();
          ThisHold.reset();
          P.Askers[this] = {Client, Bytes};
          P.Freed.wait_for(lk, RoomRecheck);
          P.Askers.erase(this);
          continue;
        }
      }
      if (OverShare) return Res("vwTooManyReportsHere", {rt::ByteCountText(P.Caps.PerClient)});
      return Res("vwTooManyReports", {rt::ByteCountText(P.Caps.Total)});
    }
    (Close ? TriedClose : Tried).insert(Victim);
    // While its session's lock is held no request of it runs and it cannot end.
    bool Got = false;
    const TPlace& Its = *P.Find(Victim);
    auto SessionLock = Its.App->TryLockSession(Got);
    if (!Got) {
      if (!Close) Busy.insert(Victim);
      if (!Close && Why != TRoomFor::Weighed && Why != TRoomFor::Owed && AskerWithin &&
          std::find(Over.begin(), Over.end(), Its.Client) != Over.end())
        BusyOver.insert(Victim);
      continue;
    }
    web::TIWApplication* App = Its.App;
    lk.unlock();
    // Another session's lock is held: its requests wait on it, so this work takes no turn's wait.
    rt::TTurnWaitOff NoTurnWait;
    web::TCurrentApplicationScope Scope(App);
    // What the other viewer frees and writes is its own, not this work's; giving room frees far
    // more than it takes for a moment, so its account never refuses it (the refusal would end
    // this work, which is not its).
    rt::TMemoryAccountScope Memory(Victim->FMemory.get());
    rt::TMemoryRefusalHold Hold;
    if (Close) {
      Victim->CloseKeptReport(OverShare);
    } else if (Victim->FMemory->Refused() && !Victim->Preparing() && Victim->FReport) {
      // Stopped for its memory, or for room, and its job has ended: it goes, its user told why.
      Victim->CloseStoppedReport();
    } else if (!Victim->ParkReport() && (Victim->Preparing() || Victim->FExporting || Victim->FSearching ||
                                         Victim->FClickJob || Victim->FRemadeView)) {
      // Its job, or the request that finishes it, gives the report up soon. A report still being
      // prepared cannot wait on disk: for an asker within its share, one of an address past its
      // fair share is stopped (at its next row, object or line) and closed, its user told why.
      if (Why != TRoomFor::Weighed && Why != TRoomFor::Owed && AskerWithin && Victim->Preparing() && Victim->FReport &&
          std::find(Over.begin(), Over.end(), Victim->FReportPlace) != Over.end()) {
        // Under the places' lock, as every stop for room (ResetMemory forgets one whole).
        lk.lock();
        Victim->StopForRoom(P.Caps.Total);
        lk.unlock();
        // Its script too, which reads no memory account at each statement.
        Victim->FWorker.Cancel();
      }
      Busy.insert(Victim);
    }
  }
}

bool TrepPreviewForm::TakeReportPlace(long long Bytes) {
  // A viewer showing a report holds at least its least weight; a template about to be made takes
  // its own weight (the report shown goes once it is made).
  const bool Showing = FHoldsReportPlace && !FParked;
  if (Showing && Bytes <= MinViewerReportBytes) return true;
  // A viewer whose report waits aside and opens another lets the one aside go.
  FParked.reset();
  SettleOverdueRoom();
  const std::string Client = web::ClientKey(Application().Request().RemoteAddr);
  const std::string Refusal = MakeRoom(Client, Bytes, TRoomFor::Open);
  if (!Refusal.empty()) {
    if (FHoldsReportPlace && !Showing) LeaveReportPlace();
    OpenRefused(Refusal);
    return false;
  }
  FReportPlace = Client;
  if (!FHoldsReportPlace) {
    // Each request of the viewer's session reads back a report put aside; its user's own say the
    // report was looked at.
    Application().AddRequestHook(this, [this] {
      try {
        LookedAt();
      } catch (const rt::EDiskFull& E) {
        // A page drawn on the way found the server's disk full: said, and the request goes on.
        Application().ShowMessage(Res("vwPageNotShown", {E.what()}));
      }
    });
    FHoldsReportPlace = true;
  }
  return true;
}

void TrepPreviewForm::LeaveReportPlace() {
  if (!FHoldsReportPlace) return;
  {
    TReportPlaces& P = ReportPlaces();
    std::lock_guard<std::mutex> lk(P.Lock);
    P.Set(this, std::nullopt);
    P.Freed.notify_all();
  }
  Application().RemoveRequestHook(this);
  {
    rt::TMemoryAccountScope Memory(FMemory.get());
    FParked.reset();
  }
  FAsideNote.clear();
  FHoldsReportPlace = false;
  FReportPlace.clear();
  // Nothing is held any more: what was counted and freed where no scope saw it is forgotten.
  if (!FReport) ResetMemory();
  rt::AskMemoryTrim();
}

rt::TMemoryAccount::TGrant TrepPreviewForm::GrowReportPlace(long long Live) {
  TReportPlaces& P = ReportPlaces();
  std::unique_lock<std::mutex> lk(P.Lock, std::try_to_lock);
  // The places' lock is held (by this thread taking a place, or by another for a moment): the
  // next count asks again.
  if (!lk.owns_lock()) return {true, Live, {}};
  const TPlace* Held = P.Find(this);
  // No place is held (one is taken before any report is made): the place's weighing counts it.
  if (!Held) return {true, Live + MemoryGrowStep, {}};
  TPlace Place = *Held;
  const std::string& Client = Place.Client;
  // A report that by itself needs more than a cap: nothing giving way would make room for it. Met
  // while a picture is decoded, it is the pictures drawn together that weigh (the report keeps
  // the rest as their files' bytes), and its user is told so.
  const bool Pictures = gfx::DecodingPicture();
  if (!Client.empty() && Live > P.Caps.PerClient)
    return {false, 0, Res(Pictures ? "vwMemoryShareAlonePictures" : "vwMemoryShareAlone", {rt::ByteCountText(P.Caps.PerClient)}),
            int(TMemoryStop::ShareAlone)};
  if (Live > P.Caps.Total)
    return {false, 0, Res(Pictures ? "vwMemoryTotalAlonePictures" : "vwMemoryTotalAlone", {rt::ByteCountText(P.Caps.Total)}),
            int(TMemoryStop::TotalAlone)};
  const long long Others = P.Held(nullptr) - Place.Bytes;
  const long long Mine = Client.empty() ? 0 : P.Held(&Client) - Place.Bytes;
  // What the address's other reports hold that can give way: those shown and weighed go aside,
  // and one whose template stays (what its script keeps does not go aside) is closed; room is
  // made from them before this report is stopped.
  long long OwnGives = 0;
  if (!Client.empty())
    OwnGives = P.Address(Client)->GivesBytes - (Place.Parked || Place.Parkable ? Place.Bytes : 0);
  // A little more than is spent now, so that a growing report asks only now and then.
  long long Want = Live + std::max(MemoryGrowStep, Live / 8);
  if (!Client.empty() && Mine + Live > P.Caps.PerClient) {
    if (Mine - OwnGives + Live > P.Caps.PerClient)
      return {false, 0, Res("vwMemoryShare", {rt::ByteCountText(P.Caps.PerClient)}), int(TMemoryStop::Share)};
    if (!Place.OwesRoom) Place.OwedSince = P.Now();
    Place.OwesRoom = true;
    FOwesRoom.store(true, std::memory_order_relaxed);
    P.AnyOwes.store(true, std::memory_order_relaxed);
    Want = std::min(Want, P.Caps.PerClient - (Mine - OwnGives));
  } else if (!Client.empty()) {
    Want = std::min(Want, P.Caps.PerClient - Mine);
  }
  if (Others + Live > P.Caps.Total) {
    // The whole is full. An address within its fair share goes on, and those past theirs give
    // way when its report is next weighed (their growing work is refused meanwhile), so that a
    // flood never stops an honest reader's report; one past it goes on only as far as its own
    // reports can give way for it.
    if (Client.empty()) return {false, 0, Res("vwMemoryTotal", {rt::ByteCountText(P.Caps.Total)}), int(TMemoryStop::Total)};
    const long long Fair = rt::FairShare(P.HeldByAddress(this), Client, P.Caps.Total);
    if (Mine - OwnGives + Live > Fair) {
      // Room it owes for its address's share stays owed.
      if (Place.OwesRoom != Held->OwesRoom) P.Set(this, Place);
      return {false, 0, Res("vwMemoryTotal", {rt::ByteCountText(P.Caps.Total)}), int(TMemoryStop::Total)};
    }
    if (!Place.OwesRoom) Place.OwedSince = P.Now();
    Place.OwesRoom = true;
    FOwesRoom.store(true, std::memory_order_relaxed);
    P.AnyOwes.store(true, std::memory_order_relaxed);
  } else {
    Want = std::min(Want, P.Caps.Total - Others);
  }
  Place.Bytes = std::max({Place.Bytes, Want, Live});
  P.Set(this, Place);
  FPlaceGrown.store(true, std::memory_order_relaxed);
  if (Place.OwesRoom) P.Freed.notify_all();
  return {true, Place.Bytes, {}};
}

void TrepPreviewForm::SettleOwedRoom() {
  // Asked at every step of a job: the places' lock is taken only when room is owed.
  if (!FOwesRoom.exchange(false, std::memory_order_relaxed)) return;
  long long Bytes = 0;
  {
    TReportPlaces& P = ReportPlaces();
    std::lock_guard<std::mutex> lk(P.Lock);
    const TPlace* Place = P.Find(this);
    if (!Place || !Place->OwesRoom) return;
    Bytes = Place->Bytes;
    P.Change(this, [](TPlace& Mine) { Mine.OwesRoom = false; });
  }
  // The places' bookkeeping and others' giving way are the process's, whichever thread settles
  // (the job that grew, at its end), and never refused half-way.
  rt::TProcessMemoryScope Uncounted;
  rt::TMemoryRefusalHold Hold;
  // Others give way as far as they can; past the address's share, where its own reports could not
  // after all, the report that grew is stopped (at its next allocation, or closed by its next view
  // once its work has ended).
  const std::string Refusal = MakeRoom(FReportPlace, Bytes, TRoomFor::Owed);
  // Room owed is refused only past the address's share (past the whole it is taken as it grew).
  if (!Refusal.empty()) FMemory->Stop(Refusal, int(TMemoryStop::Share));
}

void TrepPreviewForm::GiveBackGrownRoom() {
  // A job's charges move the count on its own thread: it is looked at once the job has ended.
  if (!FPlaceGrown.load(std::memory_order_relaxed) || !FHoldsReportPlace || !FReport || FParked || Preparing()) return;
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  FPlaceGrown.store(false, std::memory_order_relaxed);
  const TPlace* Place = P.Find(this);
  // What the report was last weighed at, or what its account holds when that is more (a weighing
  // walks every page: too much for each drawing of a long report).
  const long long Weight = std::max(FWeighedBytes, static_cast<long long>(FMemory->Live()));
  if (!Place || Place->Parked || Place->Bytes <= Weight) return;
  FMemory->SetCeiling(Place->Client.empty() ? Weight : std::min(Weight, P.Caps.PerClient));
  P.Change(this, [&](TPlace& Mine) { Mine.Bytes = Weight; });
  P.Freed.notify_all();
}

void TrepPreviewForm::SettleOverdueRoom() {
  TReportPlaces& P = ReportPlaces();
  if (!P.AnyOwes.load(std::memory_order_relaxed)) return;
  std::set<TrepPreviewForm*> Tried;
  for (;;) {
    TrepPreviewForm* Debtor = nullptr;
    std::unique_lock<std::timed_mutex> Session;
    {
      std::lock_guard<std::mutex> lk(P.Lock);
      const Clock::time_point Due = P.Now() - OwedRoomTime;
      if (P.Owing().empty()) P.AnyOwes.store(false, std::memory_order_relaxed);
      for (TrepPreviewForm* Form : P.Owing()) {
        const TPlace& Place = *P.Find(Form);
        if (Form == this || Place.OwedSince > Due || !Tried.insert(Form).second) continue;
        // While its session's lock is held no request of it runs and it cannot end.
        bool Got = false;
        auto Lock = Place.App->TryLockSession(Got);
        if (!Got) continue;
        Debtor = Form;
        Session = std::move(Lock);
        break;
      }
    }
    if (!Debtor) return;
    // Another session's lock is held: its requests wait on it, so this work takes no turn's wait.
    rt::TTurnWaitOff NoTurnWait;
    // Run as this request's work: a report of this session that gives way is under its lock already.
    Debtor->SettleOwedRoom();
  }
}

std::string PdfMemoryRefusalWords(bool Share, bool Alone, long long Cap, int PagesStarted, int StoppedAt) {
  // Only roads that lead to the PDF are offered. Fewer pages help where pages were made before
  // the stop (what the export keeps grows with them); a stop at its first page would meet that
  // page again. Closing another viewer, or waiting, helps only where others' reports took the
  // room: not a report past the cap by itself.
  std::vector<std::string> Roads;
  if (PagesStarted > 1) Roads.push_back(Res("vwPdfFewerPages", {std::to_string(StoppedAt)}));
  if (!Alone) Roads.push_back(Res(Share ? "vwPdfCloseViewer" : "vwPdfLater"));
  Roads.push_back(Res("vwPdfAskOperator", {Share ? "MaxOpenViewerReportBytesPerClient" : "MaxOpenViewerReportBytes"}));
  std::string Said;
  for (std::size_t I = 0; I < Roads.size(); ++I)
    Said += (I == 0 ? "" : I + 1 == Roads.size() ? ", or " : ", ") + Roads[I];
  Said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(Said[0])));
  Said += '.';
  const char* Key = Share ? (Alone ? "vwPdfMemoryShareAlone" : "vwPdfMemoryShare")
                          : (Alone ? "vwPdfMemoryTotalAlone" : "vwPdfMemoryTotal");
  return Res(Key, {rt::ByteCountText(Cap), Said});
}

std::string TrepPreviewForm::ExportRefusalWords(TMemoryStop Kind, int PagesStarted, int StoppedAt) const {
  // The viewers' own refusals name the limit they met; another refusal is said as it is.
  if (Kind == TMemoryStop::Other || Kind == TMemoryStop::ForRoom) return {};
  const bool Share = Kind == TMemoryStop::Share || Kind == TMemoryStop::ShareAlone;
  long long Cap = 0;
  {
    TReportPlaces& P = ReportPlaces();
    std::lock_guard<std::mutex> lk(P.Lock);
    Cap = Share ? P.Caps.PerClient : P.Caps.Total;
  }
  return PdfMemoryRefusalWords(Share, Kind == TMemoryStop::ShareAlone || Kind == TMemoryStop::TotalAlone, Cap,
                               PagesStarted, StoppedAt);
}

std::string StopReason(const std::string& Why) {
  const std::string Lead = Res("vwStoppedLead");
  return Why.compare(0, Lead.size(), Lead) == 0 ? Why.substr(Lead.size()) : Why;
}

std::string TrepPreviewForm::DropStoppedReport() {
  // Dropping what was refused frees it; the words that say why are never refused in turn.
  rt::TMemoryRefusalHold Hold;
  const std::string Why = FMemory->Refusal();
  const std::string Reason = StopReason(Why);
  const std::string Told = FDocumentName.empty() ? Why
                           : Reason != Why        ? Res("vwMemoryStopped", {FDocumentName, Reason})
                                                  : Res("vwMemoryClosed", {FDocumentName, Why});
  {
    rt::TMemoryAccountScope Memory(FMemory.get());
    Clear();
  }
  LeaveReportPlace();
  ResetMemory();
  return Told;
}

std::string TrepPreviewForm::ClosedForMemoryLine(TMemoryStop Kind) {
  switch (Kind) {
    case TMemoryStop::ForRoom: return Res("vwClosedForRoomLine");
    case TMemoryStop::ShareAlone: return Res("vwMemoryAloneLine", {"MaxOpenViewerReportBytesPerClient"});
    case TMemoryStop::TotalAlone: return Res("vwMemoryAloneLine", {"MaxOpenViewerReportBytes"});
    case TMemoryStop::Share: return Res("vwClosedForShareLine");
    case TMemoryStop::Total: return Res("vwMemoryTotalLine");
    case TMemoryStop::Other: break;
  }
  return Res("vwMemoryClosedLine");
}

bool TrepPreviewForm::CloseForMemory() {
  if (!FMemory->Refused() || Preparing()) return false;
  rt::TMemoryRefusalHold Hold;
  const auto Kind = TMemoryStop(FMemory->RefusalKind());
  Application().ShowMessage(DropStoppedReport());
  // The viewer is empty now: its user is offered the open panel at once, not "0 of 0", and its
  // message line keeps saying why once the box is closed.
  FAsideNote = ClosedForMemoryLine(Kind);
  OpenPanel->Visible = true;
  return true;
}

void TrepPreviewForm::OpenRefused(const std::string& Words) {
  rt::TMemoryRefusalHold Hold;
  Application().ShowMessage(Words);
  // A report shown stays shown; an empty viewer keeps saying why at every request after (the box
  // goes with its first reply, which says it once: the message line takes the words from the
  // next reply on). The Open button stays the way to try again: a panel opened here would hold
  // the page inert under the box.
  if (FReport) return;
  FAsideNote = Words;
  FAsideBoxed = {Application().RequestSerial(), Words};
}

bool TrepPreviewForm::AttachOrClose(const std::function<void()>& Then) {
  try {
    AttachPreview();
    if (Then) Then();
  } catch (const rt::EMemoryLimit&) {
    // Its outline's list, or the pages laid out at its user's zoom, past the limit: closed below.
  }
  rt::TMemoryRefusalHold Hold;
  if (!CloseForMemory()) return true;
  UpdateView();
  return false;
}

bool TrepPreviewForm::ForgiveWorkRefusal() {
  if (Preparing()) return false;
  // Under the places' lock, where a stop for room is made: one that lands is never forgiven.
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  if (!FMemory->Refused() || FStoppedForRoom) return false;
  // What the work made went with it; the report it worked on is as it was.
  FMemory->Forgive();
  return true;
}

namespace {

// The script has a program of its own: its variables may hold what the run and the user's clicks
// left in them, which making the template again would lose.
bool HasScriptCode(TrepReport& R) {
  std::string Code;
  for (int I = 0; I < R.ScriptText().Count(); ++I)
    for (char C : R.ScriptText().Strings(I))
      if (!std::isspace(static_cast<unsigned char>(C))) Code += C;
  return !Code.empty() && Code != "begin" "end." && Code != "{}";
}

}  // namespace

namespace {

// What a template holds; with its pages to come, also the copy of each object the pages' source
// pages will hold and the largest page built to be drawn, which the pages weigh once they are
// made: a template whose job ends without its pages being asked for is held at what it holds.
long long TemplateBytes(const TrepTemplateCensus& C, bool PagesToCome) {
  long long Bytes = ViewerTemplateBaseBytes + ViewerTemplateObjectBytes * C.Objects +
                    ViewerTemplateTextBytesPerChar * C.TextChars + ViewerScriptBytesPerChar * C.ScriptChars;
  if (PagesToCome)
    Bytes += TrepPreviewPages::SourceObjectBytes *
             (C.Objects + std::max(C.MostPageObjects - TrepPreviewPages::PassingPageObjects, 0ll));
  return Bytes;
}

}  // namespace

long long ViewerTemplateBytes(const TrepTemplateCensus& Census) { return TemplateBytes(Census, true); }

long long ViewerTemplateBytes(TrepReport& Report) {
  TrepTemplateCensus C;
  C.Objects = static_cast<long long>(Report.AllObjects().size());
  for (TrepComponent* Obj : Report.AllObjects())
    if (const auto* Memo = KindCast<TrepCustomMemoView>(Obj))
      for (int I = 0; I < Memo->Lines().Count(); ++I) C.TextChars += static_cast<long long>(Memo->Lines().Line(I).size() + 2);
  for (int I = 0; I < Report.ScriptText().Count(); ++I)
    C.ScriptChars += static_cast<long long>(Report.ScriptText().Strings(I).size() + 2);
  for (int I = 0; I < Report.PagesCount(); ++I)
    C.MostPageObjects = std::max(C.MostPageObjects, static_cast<long long>(Report.GetPages(I)->AllObjects().size()));
  return TemplateBytes(C, Report.PreviewPages() == nullptr || Report.PreviewPages()->Count() == 0);
}

bool TrepPreviewForm::Remakeable() const {
  if (FParkable) return true;
  if (!FRemake || !FReport || HasScriptCode(*FReport)) return false;
  // A dialog page's answers are the user's: the template that holds them stays.
  for (int I = 0; I < FReport->PagesCount(); ++I)
    if (dynamic_cast<TrepDialogPage*>(FReport->GetPages(I))) return false;
  return true;
}

long long TrepPreviewForm::ReportWeight() const {
  long long Bytes = 0;
  if (auto* Pages = dynamic_cast<TrepPreviewPages*>(FReport->PreviewPages())) Bytes = Pages->HeldBytes();
  // The outline's list holds each entry twice over (the engine's tree and the page's).
  for (const TrepOutlineNode* Node : FOutlineNodes)
    Bytes += ViewerOutlineEntryBytes + ViewerOutlineTextBytesPerChar * static_cast<long long>(Node->Text.size());
  // A report prepared here holds its template and its script besides the pages.
  if (!FParkable) Bytes += ViewerTemplateBytes(*FReport) + FRemakeBytes;
  // What its work was seen to hold, where that is more than the weighing says.
  return std::max({Bytes, static_cast<long long>(FMemory->Live()), MinViewerReportBytes});
}

void TrepPreviewForm::WeighReport() {
  // Weighed when its pages show, and a template also before it is prepared: a page that never
  // asks for the pages (no poll) leaves the report held at that weight, and it may be put aside
  // once its job has ended.
  if (!FHoldsReportPlace || !FReport || Preparing()) return;
  // Room its work took while it grew is made first, in full.
  SettleOwedRoom();
  // The report is open already: it stays, and others give way as far as they can.
  MakeRoom(FReportPlace, ReportWeight(), TRoomFor::Weighed);
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  if (P.Find(this)) P.Change(this, [](TPlace& Mine) { Mine.Parkable = true; });
}

bool TrepPreviewForm::ParkReport() {
  // An export, a search or a click whose job has ended is finished on the pages as they are. A
  // report whose work was stopped (for room, or past a limit) holds only what was made before the
  // stop: put aside, it would come back as a report of those pages with the stop forgotten, and
  // its viewer would show them, or none, without a word. It is closed with its words instead.
  // A report made again goes aside only once it came back where its user had it (or asked for
  // it meanwhile): the view it is to show is applied by the request that finishes its making.
  if (!FReport || FParked || Preparing() || FMemory->Refused() || InPlaceEditing() || FPreview->TabCount() > 1 ||
      FPreview->SelectionList().Count() > 0 || FExporting || FSearching || FClickJob || FRemadeView)
    return false;
  rt::TMemoryAccountScope Memory(FMemory.get());
  auto Parked = std::make_unique<TParked>();
  auto* Pages = dynamic_cast<TrepPreviewPages*>(FReport->PreviewPages());
  if (FReadFrom && Pages && Pages->Revision() == FReadRevision && FReadFrom->File->Size() == FReadFrom->FileSize) {
    // Unchanged since it was read again: the file it shows its pages from holds them still.
    Parked->FileName = std::exchange(FReadFrom->FileName, {});
    Parked->File = std::move(FReadFrom->File);
    Parked->FileSize = FReadFrom->FileSize;
    Parked->Sum = FReadFrom->Sum;
  } else {
    try {
      // The file counts against the disk share of the address that opened the report. It is
      // written plain, so that the pages can be read from it one by one when shown again.
      rt::TClientScope Scope(FReportPlace);
      // Writing it aside frees far more than it takes for a moment: never refused for memory.
      rt::TMemoryAccountScope Uncounted(nullptr);
      Parked->FileName = TempFileNameIn(FReport->EngineOptions.TempDir);
      Parked->File = std::make_unique<rt::TBudgetedFileStream>(Parked->FileName, rt::fmCreate);
      const bool Compressed = std::exchange(FReport->ReportOptions.Compressed, false);
      try {
        FReport->PreviewPages()->SaveToStream(*Parked->File);
      } catch (...) {
        FReport->ReportOptions.Compressed = Compressed;
        throw;
      }
      FReport->ReportOptions.Compressed = Compressed;
      Parked->FileSize = Parked->File->Size();
      if (Pages) Parked->Sum = Pages->TextSum();
    } catch (const std::exception&) {
      // No room on disk, or a page its own file no longer gives (said on its user's next view):
      // the report stays in memory.
      return false;
    }
  }
  Parked->Pages = FReport->PreviewPages()->Count();
  Parked->DocumentName = FDocumentName;
  static_cast<TViewKept&>(*Parked) = KeptView();
  Parked->FromFile = FParkable;
  long long Left = 0;
  const bool Whole = Remakeable();
  Parked->Remake = FRemake;
  if (Whole) {
    Parked->DrillState = FReport->DrillState().Text();
  } else {
    // Its script's state or a dialog's answers cannot be made again: only the pages go, and the
    // template stays weighed.
    Left = ViewerTemplateBytes(*FReport) + FRemakeBytes;
  }
  {
    TReportPlaces& P = ReportPlaces();
    std::lock_guard<std::mutex> lk(P.Lock);
    // (A place is made, empty, if none is held, as it always was.)
    if (!P.Find(this)) P.Set(this, TPlace{});
    Parked->Bytes = P.Find(this)->Bytes;
  }
  if (!Whole) {
    FReport->SetPreview(nullptr);
    FReport->PreviewPages()->Clear();
    Parked->Kept = std::move(FReport);
  }
  FRemake = nullptr;
  Clear();
  // Its pages and template went: what is left is the template kept, weighed by its text.
  if (Whole) ResetMemory();
  // What stays is measured once the pages went: a template kept holds what its script keeps (a
  // list of strings), which going aside does not free. Room is counted as made only for the rest.
  else Left = std::max(Left, static_cast<long long>(FMemory->Live()));
  Parked->Bytes = std::max(Parked->Bytes, Left);
  {
    TReportPlaces& P = ReportPlaces();
    std::lock_guard<std::mutex> lk(P.Lock);
    P.Change(this, [&](TPlace& Place) {
      Place.Bytes = Left;
      Place.Parked = true;
    });
    P.Freed.notify_all();
  }
  // The pages (and a template made again later) left the memory.
  rt::AskMemoryTrim();
  FParked = std::move(Parked);
  // A page shown again without a click of its user (a reload) says where the report is.
  FAsideNote = Res("vwAside");
  UpdateView();
  return true;
}

void TrepPreviewForm::GiveWayAtRequestEnd() {
  if (!FHoldsReportPlace || !FReport || FParked) return;
  {
    TReportPlaces& P = ReportPlaces();
    std::lock_guard<std::mutex> lk(P.Lock);
    if (P.Askers.empty()) return;
    const TPlace* Mine = P.Find(this);
    if (!Mine || Mine->Parked || !Mine->Parkable) return;
    bool Asked = false;
    for (const auto& [Form, Asker] : P.Askers) {
      const TPlace* Its = P.Find(Form);
      const long long Own = Its ? Its->Bytes : 0;
      // Room was made for it already: it is on its way to take it.
      if (P.Held(nullptr) - Own + Asker.Bytes <= P.Caps.Total) continue;
      std::unordered_map<std::string, std::int64_t> Held = P.HeldByAddress(Form);
      if (Held[Mine->Client] > rt::FairShare(Held, Asker.Client, P.Caps.Total)) Asked = true;
    }
    if (!Asked) return;
  }
  ParkReport();
}

void TrepPreviewForm::StopForRoom(long long Total) {
  FStoppedForRoom = true;
  FMemory->Stop(Res("vwStoppedForRoom", {rt::ByteCountText(Total)}), int(TMemoryStop::ForRoom));
}

void TrepPreviewForm::ResetMemory() {
  // Stops for room are made under the places' lock: a stop and its mark are forgotten together.
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  FStoppedForRoom = false;
  FMemory->Reset();
}

bool TrepPreviewForm::ResetMemoryToOpen() {
  {
    TReportPlaces& P = ReportPlaces();
    std::lock_guard<std::mutex> lk(P.Lock);
    if (!FStoppedForRoom) {
      FMemory->Reset();
      return true;
    }
  }
  // Stopped for room while its request ran: the asker waits for the room this viewer holds. The
  // open ends with the stop's words, and the report shown goes with them.
  CloseForMemory();
  UpdateView();
  return false;
}

void TrepPreviewForm::CloseStoppedReport() {
  const auto Kind = TMemoryStop(FMemory->RefusalKind());
  // Its user is told by the first view its own session asks for.
  FClosedMessage = DropStoppedReport();
  FAsideNote = ClosedForMemoryLine(Kind);
  FClosedSerial = Application().RequestSerial();
  UpdateView();
}

void TrepPreviewForm::CloseKeptReport(bool PastOwnShare) {
  if (!FParked || !FParked->Kept) return;
  const std::string Name = FParked->DocumentName;
  long long Cap = 0;
  {
    TReportPlaces& P = ReportPlaces();
    std::lock_guard<std::mutex> lk(P.Lock);
    Cap = PastOwnShare ? P.Caps.PerClient : P.Caps.Total;
  }
  LeaveReportPlace();
  // The message line says it in few words, whole at the usual window widths; the box says the
  // rest.
  FAsideNote = Res(PastOwnShare ? "vwClosedForShareLine" : "vwClosedForRoomLine");
  FClosedMessage = Res(PastOwnShare ? "vwClosedForShare" : "vwClosedForRoom", {Name, rt::ByteCountText(Cap)});
  FClosedSerial = Application().RequestSerial();
  UpdateView();
}

void TrepPreviewForm::Seen() {
  if (!FHoldsReportPlace || !Application().Request().UserAction) return;
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  // A report aside is not seen (its viewer says where it is, drawn on another's request too);
  // reading it again takes its place anew.
  if (const TPlace* Place = P.Find(this); Place && !Place->Parked) {
    const Clock::time_point Now = P.Now();
    P.Change(this, [&](TPlace& Mine) { Mine.Looked = Now; });
  }
}

void TrepPreviewForm::LookedAt() {
  // The page's timer and keep-alive are no one looking: only its user's own requests count.
  const bool User = Application().Request().UserAction;
  Seen();
  SettleOwedRoom();
  // Room others took and have not made for a while (their pages never polled) is made before
  // this viewer's own asks.
  SettleOverdueRoom();
  if (!FParked) {
    // A job that ended while nobody polled shows what it did before the request's handler runs.
    if (FinishEndedJob()) UpdateView();
    return;
  }
  const std::string Refusal = MakeRoom(FReportPlace, FParked->Bytes, User ? TRoomFor::ReadAgain : TRoomFor::Poll);
  if (!Refusal.empty()) {
    // It stays aside; the next request tries again.
    if (User) {
      Application().ShowMessage(Res("vwReportAside", {Refusal}));
      Application().LogLine("the report " + FParked->DocumentName + " put aside could not be read back for " +
                            FReportPlace + ": " + Refusal);
    }
    return;
  }
  std::unique_ptr<TParked> Parked = std::move(FParked);
  const bool Kept = Parked->Kept != nullptr;
  std::unique_ptr<TrepReport> R;
  const long long RemakeBytes = FRemakeBytes;
  rt::TMemoryAccountScope Memory(FMemory.get());
  try {
    rt::TClientScope Scope(FReportPlace);
    // The template as it was: kept, or made again with the groups the user had opened.
    if (Parked->Kept) {
      R = std::move(Parked->Kept);
    } else if (Parked->Remake) {
      R = Parked->Remake();
      R->DrillState().SetText(Parked->DrillState);
    } else {
      R = std::make_unique<TrepReport>(nullptr);
    }
    R->EngineOptions.SetSilentMode(true);
    R->EngineOptions.UseFileCache = true;
    if (Parked->File->Size() != Parked->FileSize)
      throw TrepReadBackError("its file is " + std::to_string(Parked->File->Size()) + " bytes long, not " +
                              std::to_string(Parked->FileSize));
    Parked->File->SetPosition(0);
    // Only what every page needs is read now; a page is read from the file when it is shown, so
    // that a long report costs its reader about what the pages shown cost.
    R->PreviewPages()->LoadFromStream(*Parked->File, true);
    if (R->PreviewPages()->Count() != Parked->Pages)
      throw TrepReadBackError("its file holds " + std::to_string(R->PreviewPages()->Count()) + " pages, not " +
                              std::to_string(Parked->Pages));
    // Read whole: a byte changed anywhere is another report (its pages, read later, are each
    // checked against what the file held now).
    auto* Read = dynamic_cast<TrepPreviewPages*>(R->PreviewPages());
    if (Parked->Sum && Read && Read->TextSum() != *Parked->Sum)
      throw TrepReadBackError("its file was changed since the report was put aside");
  } catch (const TrepPreparedLimitError& E) {
    rt::TMemoryRefusalHold Hold;
    LeaveReportPlace();
    OpenRefused(Res("vwFileFailed", {Parked->DocumentName, E.what()}));
    return;
  } catch (const TrepInvalidXMLException& E) {
    rt::TMemoryRefusalHold Hold;
    // The file was changed under the server: what it holds now is not the report.
    PagesNotReadBack(Parked->DocumentName, E.what(), Kept ? nullptr : Parked->Remake, Parked->DrillState,
                     RemakeBytes, std::move(static_cast<TViewKept&>(*Parked)));
    return;
  } catch (const std::exception& E) {
    // A refusal too: what the reading made is freed whole, its user told which limit.
    rt::TMemoryRefusalHold Hold;
    LeaveReportPlace();
    OpenRefused(Res("vwFileFailed", {Parked->DocumentName, E.what()}));
    return;
  }
  {
    // The viewer's own bookkeeping, not the report's memory: never refused half-way.
    rt::TMemoryAccountScope Uncounted(nullptr);
    SetReport(std::move(R));
    auto* Pages = dynamic_cast<TrepPreviewPages*>(FReport->PreviewPages());
    FReadRevision = Pages ? Pages->Revision() : 0;
    FParkable = Parked->FromFile;
    FRemake = std::move(Parked->Remake);
    FRemakeBytes = RemakeBytes;
    FDocumentName = Parked->DocumentName;
    FPanelOptionsDue = false;
  }
  // Attaching the pages starts a preview at the report's own zoom and without a search: what its
  // user had comes after.
  if (!AttachOrClose([&] { RestoreView(std::move(*Parked)); })) return;
  FReadFrom = std::move(Parked);
  // The form is the session's; the pages it draws are counted by the drawing itself.
  rt::TMemoryAccountScope Uncounted(nullptr);
  UpdateView();
}

bool TrepPreviewForm::PagesLost() {
  if (!FReport || Preparing()) return false;
  std::string Why;
  for (TrepCustomPreviewPages* Shown : {FReport->PreviewPages(), ShownPages()})
    if (auto* Pages = dynamic_cast<TrepPreviewPages*>(Shown); Pages && Why.empty()) Why = Pages->ReadBackFailure();
  if (Why.empty()) return false;
  // A report of a file, or whose script's state or dialog answers its template holds, has no
  // template to be made again from as it was.
  const bool Again = FRemake && !FParkable && Remakeable();
  PagesNotReadBack(FDocumentName, Why, Again ? FRemake : nullptr, FReport->DrillState().Text(), FRemakeBytes,
                   KeptView());
  return true;
}

void TrepPreviewForm::PagesNotReadBack(std::string Name, std::string Why, TRemake Remake,
                                       const std::string& DrillState, long long RemakeBytes, TViewKept View) {
  std::unique_ptr<TrepReport> R;
  // The report made again is counted afresh, as a report opened is.
  ResetMemory();
  if (Remake) {
    // Only the making is the report's; what follows is the viewer's and is never refused half-way.
    rt::TMemoryAccountScope Memory(FMemory.get());
    try {
      rt::TClientScope Scope(FReportPlace);
      R = Remake();
      R->DrillState().SetText(DrillState);
    } catch (const std::exception&) {
      R.reset();
    }
  }
  Application().LogLine("the pages of the report " + Name + " could not be read back from disk (" + Why + "); " +
                        (R ? "made again from its template" : "closed"));
  if (!R) {
    Clear();
    LeaveReportPlace();
    // Its user is told at once and offered the open panel; the message line says it meanwhile.
    FAsideNote = Res("vwReadBackLostLine");
    Application().ShowMessage(Res("vwReadBackLost", {Name}));
    OpenPanel->Visible = true;
    UpdateView();
    return;
  }
  ReplaceReport(std::move(R));
  FRemake = std::move(Remake);
  FRemakeBytes = RemakeBytes;
  FDocumentName = Name;
  // Once made, it shows what its user had, as a report put aside does when it comes back.
  FRemadeView = std::move(View);
  Application().ShowMessage(Res("vwReadBackRemade", {Name}));
  WeighReport();
  StartPreparing(Res("vwReport"));
  UpdateView();
}

TrepPreviewForm::TViewKept TrepPreviewForm::KeptView() const {
  TViewKept V;
  V.PageNo = FPreview->PageNo();
  V.Zoom = FPreview->Zoom();
  V.ZoomMode = FPreview->ZoomMode();
  V.Search = FPreview->Search();
  V.Search.OnPage = nullptr;
  V.FindNext = FPreview->AllowF3;
  V.Outline = OutlineTree->State();
  V.FindResults = trvFind->State();
  return V;
}

void TrepPreviewForm::RestoreView(TViewKept&& View) {
  if (View.ZoomMode == zmDefault) FPreview->SetZoom(View.Zoom);
  else FPreview->SetZoomMode(View.ZoomMode);
  FPreview->SetPageNo(View.PageNo);
  FPreview->Search() = std::move(View.Search);
  FPreview->AllowF3 = View.FindNext;
  // The lists made again from the pages and the hits, with the keys the page knows their entries
  // by, folded and selected as they were.
  OutlineTree->SetState(View.Outline);
  if (!View.FindResults.Keys.empty()) {
    RebuildFindResults();
    trvFind->SetState(View.FindResults);
  }
}

}  // namespace webapp
