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

struct TReportPlaces {
  std::mutex Lock;
  std::map<TrepPreviewForm*, TPlace> Places;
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

  long long Held(const std::string* Client) const {
    long long Bytes = 0;
    for (const auto& [Form, P] : Places)
      if (!Client || P.Client == *Client) Bytes += P.Bytes;
    return Bytes;
  }
  // What the viewers but Except hold, by address (holders only), as the fair-share rule weighs it.
  std::unordered_map<std::string, std::int64_t> HeldByAddress(const TrepPreviewForm* Except) const {
    std::unordered_map<std::string, std::int64_t> Held;
    for (const auto& [Form, P] : Places)
      if (Form != Except && P.Bytes > 0) Held[P.Client] += P.Bytes;
    return Held;
  }
};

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
  int N = 0;
  for (const auto& [Form, Place] : P.Places)
    if (!Place.Parked && (Client.empty() || Place.Client == Client)) ++N;
  return N;
}

long long OpenViewerReportBytes(const std::string& Client) {
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  return P.Held(Client.empty() ? nullptr : &Client);
}

int ParkedViewerReports() {
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  int N = 0;
  for (const auto& [Form, Place] : P.Places) N += Place.Parked ? 1 : 0;
  return N;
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
  for (;;) {
    if (!lk.owns_lock()) lk.lock();
    const auto Mine = P.Places.find(this);
    const long long Own = Mine == P.Places.end() ? 0 : Mine->second.Bytes;
    // A report its user reads again that by itself weighs more than the share (a file's pages are
    // built only when drawn, so it was shown at that weight) comes back once its address's other
    // reports hold nothing: a user is never left with all his reports refused.
    const bool OverShare = !Client.empty() && P.Held(&Client) - Own + Bytes > P.Caps.PerClient &&
                           !(Why == TRoomFor::ReadAgain && P.Held(&Client) - Own == 0);
    const bool OverTotal = P.Held(nullptr) - Own + Bytes > P.Caps.Total;
    auto Take = [&] {
      TPlace& Place = P.Places[this];
      Place = {&Application(), Client, Bytes, P.Now(), false, Mine != P.Places.end() && Place.Parkable};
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
    auto BeingRead = [&](const TPlace& Place) { return Place.Looked >= ReadSince; };
    // Of the other viewers' places Accept takes, the one looked at least recently.
    auto LeastLooked = [&](auto Accept) -> TrepPreviewForm* {
      TrepPreviewForm* Found = nullptr;
      for (auto& [Form, Place] : P.Places) {
        if (Form == this || !Accept(Form, Place)) continue;
        if (!Found || Place.Looked < P.Places[Found].Looked) Found = Form;
      }
      return Found;
    };
    // The report looked at least recently of those Accept takes that can be put aside now.
    auto Oldest = [&](auto Accept) {
      return LeastLooked([&](TrepPreviewForm* Form, const TPlace& Place) {
        return !Place.Parked && Place.Parkable && !Tried.count(Form) && Accept(Place);
      });
    };
    // Of Key's reports put aside whose template stays (it cannot be made again), the one looked at
    // least recently: closing it is all that is left to take from it.
    auto OldestKept = [&](const std::string& Key) {
      return LeastLooked([&](TrepPreviewForm* Form, const TPlace& Place) {
        return Place.Parked && Place.Bytes > 0 && Place.Client == Key && !TriedClose.count(Form);
      });
    };
    // Key's report to put aside: one not being read first.
    auto OldestOf = [&](const std::string& Key, bool Reading) {
      return Oldest([&](const TPlace& Place) { return Place.Client == Key && (Reading || !BeingRead(Place)); });
    };
    auto OldestOfAny = [&](const std::string& Key) {
      TrepPreviewForm* Found = OldestOf(Key, false);
      return Found ? Found : OldestOf(Key, true);
    };
    TrepPreviewForm* Victim = nullptr;
    bool Close = false;
    // A holder past its fair share still holds a report that can give way, now or once the
    // request or job it is busy with ends; and the asking address holds less than its share.
    bool PastShareHolds = false, AskerWithin = false;
    // The addresses past their fair share that give way to this asker, the one holding the most
    // first.
    std::vector<std::string> Over;
    if (Why == TRoomFor::Poll) {
      // No one looks: nothing gives way for it.
    } else if (OverShare) {
      // Past its share an address makes room with its own reports only, closing a kept one last:
      // what a kept template holds does not go aside, so an address holds no more than its share
      // once its own reports have given way, a report open already included.
      Victim = OldestOfAny(Client);
      if (!Victim && (Victim = OldestKept(Client))) Close = true;
    } else {
      // What the other viewers hold, by address (this viewer's place is what is being sized).
      const std::unordered_map<std::string, std::int64_t> Held = P.HeldByAddress(this);
      const auto HeldBy = [&](const std::string& Key) {
        const auto It = Held.find(Key);
        return It == Held.end() ? std::int64_t{0} : It->second;
      };
      // The fair share: the whole among the holders, the asking address counted.
      const std::int64_t Fair = rt::FairShare(Held, Client, P.Caps.Total);
      AskerWithin = !Client.empty() && HeldBy(Client) < Fair;
      for (const auto& [Form, Place] : P.Places)
        if (Form != this && !Place.Parked && Place.Parkable && HeldBy(Place.Client) > Fair &&
            (!Tried.count(Form) || Busy.count(Form)))
          PastShareHolds = true;
      // Another address within its fair share is a reader that never pays for a holder past its
      // share: its reports stay while such a holder has any that can give way, busy or not.
      auto Shielded = [&](const std::string& Key) {
        return PastShareHolds && Key != Client && HeldBy(Key) <= Fair;
      };
      // While the address holds less than its fair share, the addresses past theirs (the rule
      // names them, the one holding the most first) put their reports aside, idle or not and being
      // read or not (a report put aside loses nothing). Being read only says which of theirs goes
      // first: a reader within its share never pays for an address past its share.
      {
        auto Left = Held;
        auto Way = rt::FairShareGiveWay(Left, Client, Bytes, P.Caps.Total, P.Caps.PerClient);
        while (Way && !Way->Own && std::find(Over.begin(), Over.end(), Way->Key) == Over.end()) {
          Over.push_back(Way->Key);
          Left[Way->Key] = Way->DownTo;
          Way = rt::FairShareGiveWay(Left, Client, Bytes, P.Caps.Total, P.Caps.PerClient);
        }
      }
      for (const bool Reading : {false, true}) {
        for (const std::string& Key : Over)
          if ((Victim = OldestOf(Key, Reading))) break;
        if (Victim) break;
      }
      // Then the address's own, then any not looked at for a while, then the address's own being
      // read.
      if (!Victim) Victim = OldestOf(Client, false);
      if (!Victim)
        Victim = Oldest([&](const TPlace& Place) { return Place.Looked <= IdleBefore && !Shielded(Place.Client); });
      if (!Victim) Victim = OldestOf(Client, true);
      // An address past its share whose reports are all aside with their templates kept closes
      // the oldest of them: no number of kept templates locks another address out. A report open
      // already is weighed without closing another address's (it is taken anyway); room it took
      // while it grew is made in full.
      if (Why != TRoomFor::Weighed)
        for (const std::string& Key : Over)
          if (!Victim && (Victim = OldestKept(Key))) Close = true;
      // A reader's own report, and one open already, come before anyone's: the address holding
      // the most gives way first, its reports not being read before those being read.
      if (!Victim && Why != TRoomFor::Open) {
        std::vector<std::pair<std::int64_t, std::string>> ByHeld;
        for (const auto& [Key, Amount] : Held) ByHeld.emplace_back(Amount, Key);
        std::sort(ByHeld.begin(), ByHeld.end(), std::greater<>());
        for (const auto& [Amount, Key] : ByHeld)
          if (!Shielded(Key) && (Victim = OldestOfAny(Key))) break;
      }
    }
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
            if (P.Places.count(Form)) Form->StopForRoom(P.Caps.Total);
        if (P.Now() < *WaitUntil) {
          for (TrepPreviewForm* Form : Busy) Tried.erase(Form);
          Busy.clear();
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
    auto SessionLock = P.Places[Victim].App->TryLockSession(Got);
    if (!Got) {
      if (!Close) Busy.insert(Victim);
      if (!Close && Why != TRoomFor::Weighed && Why != TRoomFor::Owed && AskerWithin &&
          std::find(Over.begin(), Over.end(), P.Places[Victim].Client) != Over.end())
        BusyOver.insert(Victim);
      continue;
    }
    web::TIWApplication* App = P.Places[Victim].App;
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
    } else if (!Victim->ParkReport() &&
               (Victim->Preparing() || Victim->FExporting || Victim->FSearching || Victim->FClickJob)) {
      // Its job, or the request that finishes it, gives the report up soon. A report still being
      // prepared cannot wait on disk: for an asker within its share, one of an address past its
      // fair share is stopped (at its next row, object or line) and closed, its user told why.
      if (Why != TRoomFor::Weighed && Why != TRoomFor::Owed && AskerWithin && Victim->Preparing() && Victim->FReport &&
          std::find(Over.begin(), Over.end(), Victim->FReportPlace) != Over.end()) {
        Victim->StopForRoom(P.Caps.Total);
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
    Application().ShowMessage(Refusal);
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
    P.Places.erase(this);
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
  if (!FReport) FMemory->Reset();
  rt::AskMemoryTrim();
}

rt::TMemoryAccount::TGrant TrepPreviewForm::GrowReportPlace(long long Live) {
  TReportPlaces& P = ReportPlaces();
  std::unique_lock<std::mutex> lk(P.Lock, std::try_to_lock);
  // The places' lock is held (by this thread taking a place, or by another for a moment): the
  // next count asks again.
  if (!lk.owns_lock()) return {true, Live, {}};
  const auto It = P.Places.find(this);
  // No place is held (one is taken before any report is made): the place's weighing counts it.
  if (It == P.Places.end()) return {true, Live + MemoryGrowStep, {}};
  TPlace& Place = It->second;
  const std::string& Client = Place.Client;
  // A report that by itself needs more than a cap: nothing giving way would make room for it.
  if (!Client.empty() && Live > P.Caps.PerClient)
    return {false, 0, Res("vwMemoryShareAlone", {rt::ByteCountText(P.Caps.PerClient)})};
  if (Live > P.Caps.Total) return {false, 0, Res("vwMemoryTotalAlone", {rt::ByteCountText(P.Caps.Total)})};
  const long long Others = P.Held(nullptr) - Place.Bytes;
  const long long Mine = Client.empty() ? 0 : P.Held(&Client) - Place.Bytes;
  // What the address's other reports hold that can give way: those shown and weighed go aside,
  // and one whose template stays (what its script keeps does not go aside) is closed; room is
  // made from them before this report is stopped.
  long long OwnGives = 0;
  if (!Client.empty())
    for (const auto& [Form, Other] : P.Places)
      if (Form != this && Other.Client == Client && (Other.Parked || Other.Parkable)) OwnGives += Other.Bytes;
  // A little more than is spent now, so that a growing report asks only now and then.
  long long Want = Live + std::max(MemoryGrowStep, Live / 8);
  if (!Client.empty() && Mine + Live > P.Caps.PerClient) {
    if (Mine - OwnGives + Live > P.Caps.PerClient)
      return {false, 0, Res("vwMemoryShare", {rt::ByteCountText(P.Caps.PerClient)})};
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
    if (Client.empty()) return {false, 0, Res("vwMemoryTotal", {rt::ByteCountText(P.Caps.Total)})};
    const long long Fair = rt::FairShare(P.HeldByAddress(this), Client, P.Caps.Total);
    if (Mine - OwnGives + Live > Fair) return {false, 0, Res("vwMemoryTotal", {rt::ByteCountText(P.Caps.Total)})};
    if (!Place.OwesRoom) Place.OwedSince = P.Now();
    Place.OwesRoom = true;
    FOwesRoom.store(true, std::memory_order_relaxed);
    P.AnyOwes.store(true, std::memory_order_relaxed);
  } else {
    Want = std::min(Want, P.Caps.Total - Others);
  }
  Place.Bytes = std::max({Place.Bytes, Want, Live});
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
    const auto It = P.Places.find(this);
    if (It == P.Places.end() || !It->second.OwesRoom) return;
    It->second.OwesRoom = false;
    Bytes = It->second.Bytes;
  }
  // The places' bookkeeping and others' giving way are the process's, whichever thread settles
  // (the job that grew, at its end), and never refused half-way.
  rt::TProcessMemoryScope Uncounted;
  rt::TMemoryRefusalHold Hold;
  // Others give way as far as they can; past the address's share, where its own reports could not
  // after all, the report that grew is stopped (at its next allocation, or closed by its next view
  // once its work has ended).
  const std::string Refusal = MakeRoom(FReportPlace, Bytes, TRoomFor::Owed);
  if (!Refusal.empty()) FMemory->Stop(Refusal);
}

void TrepPreviewForm::GiveBackGrownRoom() {
  // A job's charges move the count on its own thread: it is looked at once the job has ended.
  if (!FPlaceGrown.load(std::memory_order_relaxed) || !FHoldsReportPlace || !FReport || FParked || Preparing()) return;
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  FPlaceGrown.store(false, std::memory_order_relaxed);
  const auto It = P.Places.find(this);
  // What the report was last weighed at, or what its account holds when that is more (a weighing
  // walks every page: too much for each drawing of a long report).
  const long long Weight = std::max(FWeighedBytes, static_cast<long long>(FMemory->Live()));
  if (It == P.Places.end() || It->second.Parked || It->second.Bytes <= Weight) return;
  It->second.Bytes = Weight;
  FMemory->SetCeiling(It->second.Client.empty() ? Weight : std::min(Weight, P.Caps.PerClient));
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
      bool Owes = false;
      for (const auto& [Form, Place] : P.Places) Owes = Owes || Place.OwesRoom;
      if (!Owes) P.AnyOwes.store(false, std::memory_order_relaxed);
      for (auto& [Form, Place] : P.Places) {
        if (Form == this || !Place.OwesRoom || Place.OwedSince > Due || !Tried.insert(Form).second) continue;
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

std::string TrepPreviewForm::ExportRefusalWords(const std::string& Refusal) const {
  // The viewers' own refusals name the limit they met; another refusal is said as it is.
  const bool Share = Refusal.find("MaxOpenViewerReportBytesPerClient") != std::string::npos;
  if (!Share && Refusal.find("MaxOpenViewerReportBytes)") == std::string::npos) return {};
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  return Share ? Res("vwPdfMemoryShare", {rt::ByteCountText(P.Caps.PerClient)})
               : Res("vwPdfMemoryTotal", {rt::ByteCountText(P.Caps.Total)});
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
  FStoppedForRoom = false;
  {
    rt::TMemoryAccountScope Memory(FMemory.get());
    Clear();
  }
  LeaveReportPlace();
  FMemory->Reset();
  return Told;
}

namespace {

// Text was made from the resource Key (its words up to the first value put in).
bool SaidBy(const std::string& Text, const char* Key) {
  const std::string Words = Res(Key);
  const std::string Lead = Words.substr(0, Words.find("%s"));
  return !Lead.empty() && Text.compare(0, Lead.size(), Lead) == 0;
}

}  // namespace

std::string TrepPreviewForm::ClosedForMemoryLine(const std::string& Refusal) {
  if (SaidBy(Refusal, "vwStoppedForRoom")) return Res("vwClosedForRoomLine");
  const bool Share = Refusal.find("MaxOpenViewerReportBytesPerClient") != std::string::npos;
  if (SaidBy(Refusal, "vwMemoryShareAlone") || SaidBy(Refusal, "vwMemoryTotalAlone"))
    return Res("vwMemoryAloneLine", {Share ? "MaxOpenViewerReportBytesPerClient" : "MaxOpenViewerReportBytes"});
  if (Share) return Res("vwClosedForShareLine");
  if (Refusal.find("MaxOpenViewerReportBytes)") != std::string::npos) return Res("vwMemoryTotalLine");
  return Res("vwMemoryClosedLine");
}

bool TrepPreviewForm::CloseForMemory() {
  if (!FMemory->Refused() || Preparing()) return false;
  rt::TMemoryRefusalHold Hold;
  const std::string Why = FMemory->Refusal();
  Application().ShowMessage(DropStoppedReport());
  // The viewer is empty now: its user is offered the open panel at once, not "0 of 0", and its
  // message line keeps saying why once the box is closed.
  FAsideNote = ClosedForMemoryLine(Why);
  OpenPanel->Visible = true;
  return true;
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
  if (!FMemory->Refused() || FStoppedForRoom || Preparing()) return false;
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
  if (auto It = P.Places.find(this); It != P.Places.end()) It->second.Parkable = true;
}

bool TrepPreviewForm::ParkReport() {
  // An export, a search or a click whose job has ended is finished on the pages as they are.
  if (!FReport || FParked || Preparing() || InPlaceEditing() || FPreview->TabCount() > 1 ||
      FPreview->SelectionList().Count() > 0 || FExporting || FSearching || FClickJob)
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
    Parked->Bytes = P.Places[this].Bytes;
  }
  if (!Whole) {
    FReport->SetPreview(nullptr);
    FReport->PreviewPages()->Clear();
    Parked->Kept = std::move(FReport);
  }
  FRemake = nullptr;
  Clear();
  // Its pages and template went: what is left is the template kept, weighed by its text.
  if (Whole) FMemory->Reset();
  // What stays is measured once the pages went: a template kept holds what its script keeps (a
  // list of strings), which going aside does not free. Room is counted as made only for the rest.
  else Left = std::max(Left, static_cast<long long>(FMemory->Live()));
  Parked->Bytes = std::max(Parked->Bytes, Left);
  {
    TReportPlaces& P = ReportPlaces();
    std::lock_guard<std::mutex> lk(P.Lock);
    TPlace& Place = P.Places[this];
    Place.Bytes = Left;
    Place.Parked = true;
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
    const auto Mine = P.Places.find(this);
    if (Mine == P.Places.end() || Mine->second.Parked || !Mine->second.Parkable) return;
    bool Asked = false;
    for (const auto& [Form, Asker] : P.Askers) {
      const auto Its = P.Places.find(Form);
      const long long Own = Its == P.Places.end() ? 0 : Its->second.Bytes;
      // Room was made for it already: it is on its way to take it.
      if (P.Held(nullptr) - Own + Asker.Bytes <= P.Caps.Total) continue;
      std::unordered_map<std::string, std::int64_t> Held = P.HeldByAddress(Form);
      if (Held[Mine->second.Client] > rt::FairShare(Held, Asker.Client, P.Caps.Total)) Asked = true;
    }
    if (!Asked) return;
  }
  ParkReport();
}

void TrepPreviewForm::StopForRoom(long long Total) {
  FStoppedForRoom = true;
  FMemory->Stop(Res("vwStoppedForRoom", {rt::ByteCountText(Total)}));
}

void TrepPreviewForm::CloseStoppedReport() {
  const std::string Why = FMemory->Refusal();
  // Its user is told by the first view its own session asks for.
  FClosedMessage = DropStoppedReport();
  FAsideNote = ClosedForMemoryLine(Why);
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
  if (auto It = P.Places.find(this); It != P.Places.end() && !It->second.Parked) It->second.Looked = P.Now();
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
    Application().ShowMessage(Res("vwFileFailed", {Parked->DocumentName, E.what()}));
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
    Application().ShowMessage(Res("vwFileFailed", {Parked->DocumentName, E.what()}));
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
  FMemory->Reset();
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
