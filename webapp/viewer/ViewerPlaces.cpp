// The reports all viewers hold open, weighed by the memory they hold: a viewer takes its place
// before a report opens and gives it back when the report goes. Past a cap, reports not looked at
// for a while give their memory back: their pages wait in a temporary file and are read again
// on their viewer's next request.
#include "webapp/viewer/ViewerForm.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "platform/rt/Budget.h"
#include "platform/web/HttpServer.h"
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
  // Its report came from a prepared file: all of it is in its pages, so it may be put aside.
  bool Parkable;
};

struct TReportPlaces {
  std::mutex Lock;
  std::map<TrepPreviewForm*, TPlace> Places;
  TViewerReportCaps Caps{MaxOpenViewerReportBytes, MaxOpenViewerReportBytesPerClient, ViewerReportIdleTime};

  long long Held(const std::string* Client) const {
    long long Bytes = 0;
    for (const auto& [Form, P] : Places)
      if (!Client || P.Client == *Client) Bytes += P.Bytes;
    return Bytes;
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

TViewerReportCaps SetOpenViewerReportCaps(TViewerReportCaps Caps) {
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  return std::exchange(P.Caps, Caps);
}

std::string TrepPreviewForm::MakeRoom(const std::string& Client, long long Bytes, bool MayRefuse) {
  TReportPlaces& P = ReportPlaces();
  std::set<TrepPreviewForm*> Tried;
  for (;;) {
    std::unique_lock<std::mutex> lk(P.Lock);
    const auto Mine = P.Places.find(this);
    const long long Own = Mine == P.Places.end() ? 0 : Mine->second.Bytes;
    const bool OverShare = !Client.empty() && P.Held(&Client) - Own + Bytes > P.Caps.PerClient;
    const bool OverTotal = P.Held(nullptr) - Own + Bytes > P.Caps.Total;
    if ((!OverShare && !OverTotal) || !MayRefuse) {
      TPlace& Place = P.Places[this];
      Place = {&Application(), Client, Bytes, Clock::now(), false, Mine != P.Places.end() && Place.Parkable};
      return {};
    }
    // The report not looked at for longest, of the address itself when it is past its share.
    const Clock::time_point IdleBefore = Clock::now() - P.Caps.Idle;
    TrepPreviewForm* Victim = nullptr;
    for (auto& [Form, Place] : P.Places) {
      if (Form == this || Place.Parked || !Place.Parkable || Place.Looked > IdleBefore || Tried.count(Form)) continue;
      if (OverShare && Place.Client != Client) continue;
      if (!Victim || Place.Looked < P.Places[Victim].Looked) Victim = Form;
    }
    if (!Victim) {
      if (OverShare)
        return Res("vwTooManyReportsHere", {rt::ByteCountText(P.Caps.PerClient)});
      return Res("vwTooManyReports", {rt::ByteCountText(P.Caps.Total)});
    }
    Tried.insert(Victim);
    // While its session's lock is held no request of it runs and it cannot end.
    bool Got = false;
    auto SessionLock = P.Places[Victim].App->TryLockSession(Got);
    if (!Got) continue;
    web::TIWApplication* App = P.Places[Victim].App;
    lk.unlock();
    web::TCurrentApplicationScope Scope(App);
    Victim->ParkReport();
  }
}

bool TrepPreviewForm::TakeReportPlace() {
  if (FHoldsReportPlace && !FParked) return true;
  // A viewer whose report waits aside and opens another lets the one aside go.
  FParked.reset();
  const std::string Client = web::ClientKey(Application().Request().RemoteAddr);
  const std::string Refusal = MakeRoom(Client, MinViewerReportBytes, true);
  if (!Refusal.empty()) {
    if (FHoldsReportPlace) LeaveReportPlace();
    Application().ShowMessage(Refusal);
    return false;
  }
  FReportPlace = Client;
  if (!FHoldsReportPlace) {
    // Each request of the viewer's session says the report was looked at, and reads back a
    // report put aside.
    Application().AddRequestHook(this, [this] { LookedAt(); });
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
  }
  Application().RemoveRequestHook(this);
  FParked.reset();
  FHoldsReportPlace = false;
  FReportPlace.clear();
}

void TrepPreviewForm::WeighReport() {
  if (!FHoldsReportPlace || !FReport) return;
  long long Bytes = MinViewerReportBytes;
  if (auto* Pages = dynamic_cast<TrepPreviewPages*>(FReport->PreviewPages()))
    Bytes = std::max(Bytes, Pages->HeldBytes());
  // The report is open already: it stays, and others give way as far as they can.
  if (!MakeRoom(FReportPlace, Bytes, true).empty()) MakeRoom(FReportPlace, Bytes, false);
  TReportPlaces& P = ReportPlaces();
  std::lock_guard<std::mutex> lk(P.Lock);
  if (auto It = P.Places.find(this); It != P.Places.end()) It->second.Parkable = FParkable;
}

bool TrepPreviewForm::ParkReport() {
  if (!FReport || FParked || !FParkable || Preparing() || InPlaceEditing() || FPreview->TabCount() > 1 ||
      FPreview->SelectionList().Count() > 0)
    return false;
  auto Parked = std::make_unique<TParked>();
  try {
    // The file counts against the disk share of the address that opened the report.
    rt::TClientScope Scope(FReportPlace);
    Parked->FileName = TempFileNameIn(FReport->EngineOptions.TempDir);
    Parked->File = std::make_unique<rt::TBudgetedFileStream>(Parked->FileName, rt::fmCreate);
    FReport->PreviewPages()->SaveToStream(*Parked->File);
  } catch (const std::exception&) {
    return false;  // no room on disk: the report stays in memory
  }
  Parked->DocumentName = FDocumentName;
  Parked->PageNo = FPreview->PageNo();
  Parked->Zoom = FPreview->Zoom();
  Parked->ZoomMode = FPreview->ZoomMode();
  {
    TReportPlaces& P = ReportPlaces();
    std::lock_guard<std::mutex> lk(P.Lock);
    TPlace& Place = P.Places[this];
    Parked->Bytes = Place.Bytes;
    Place.Bytes = 0;
    Place.Parked = true;
  }
  Clear();
  FParked = std::move(Parked);
  return true;
}

void TrepPreviewForm::LookedAt() {
  {
    TReportPlaces& P = ReportPlaces();
    std::lock_guard<std::mutex> lk(P.Lock);
    if (auto It = P.Places.find(this); It != P.Places.end()) It->second.Looked = Clock::now();
  }
  if (!FParked) return;
  const std::string Refusal = MakeRoom(FReportPlace, FParked->Bytes, true);
  if (!Refusal.empty()) {
    // It stays aside; the next request tries again.
    Application().ShowMessage(Res("vwReportAside", {Refusal}));
    return;
  }
  std::unique_ptr<TParked> Parked = std::move(FParked);
  auto R = std::make_unique<TrepReport>(nullptr);
  try {
    rt::TClientScope Scope(FReportPlace);
    R->EngineOptions.SetSilentMode(true);
    R->EngineOptions.UseFileCache = true;
    Parked->File->SetPosition(0);
    R->PreviewPages()->LoadFromStream(*Parked->File);
  } catch (const std::exception& E) {
    LeaveReportPlace();
    Application().ShowMessage(Res("vwFileFailed", {Parked->DocumentName, E.what()}));
    return;
  }
  SetReport(std::move(R));
  FParkable = true;
  FDocumentName = Parked->DocumentName;
  FPanelOptionsDue = false;
  if (Parked->ZoomMode == zmDefault) FPreview->SetZoom(Parked->Zoom);
  else FPreview->SetZoomMode(Parked->ZoomMode);
  AttachPreview();
  FPreview->SetPageNo(Parked->PageNo);
  UpdateView();
}

}  // namespace webapp
