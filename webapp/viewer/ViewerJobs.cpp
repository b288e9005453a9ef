// The report viewer's jobs: preparing off the request with progress and Cancel, and clicks
// that prepare the report again.
#include "webapp/viewer/ViewerForm.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/gfx/Picture.h"
#include "platform/gfx/RasterCanvas.h"
#include "platform/rt/Format.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "platform/web/Cache.h"
#include "platform/web/ControlForms.h"
#include "platform/web/DialogHost.h"
#include "platform/web/Html.h"
#include "report/engine/repButtonImages.h"
#include "report/engine/repClass.h"
#include "report/engine/repFileUtils.h"
#include "report/engine/repInPlaceCopyPaste.h"
#include "report/engine/repPreviewForm.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repReportStorage.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"
#include "report/engine/repXML.h"
#include "report/pdf/repExportPDF.h"
#include "webapp/ServerController.h"
#include "webapp/SizingReport.h"
#include "webapp/SizingTemplate.h"
#include "webapp/viewer/ViewerInternal.h"

using namespace web;

namespace webapp {

// ---- preparing off the request ----

// Progress reaches the report's event only outside thread-safe mode; the server shows no window,
// the event is the worker's, and a Cancel there ends the run.
void TrepPreviewForm::ReportProgressToWorker(TrepReport* R) {
  R->EngineOptions.EnableThreadSafe = false;
  R->OnProgress = [this, R](TrepReport*, TrepProgressType Type, int Progress) {
    // What the progress window says: preparing (which pass), exporting or printing.
    const char* Kind = Type == ptExporting                                        ? "export"
                       : Type == ptPrinting                                       ? "print"
                       : R->Engine() != nullptr && !R->Engine()->FinalPass ? "first"
                                                                                  : "final";
    FWorker.SetProgress(Kind, Progress);
    if (Type == ptExporting) {
      FExportPagesStarted.fetch_add(1, std::memory_order_relaxed);
      FExportPageAt.store(Progress, std::memory_order_relaxed);
    }
    if (FWorker.Cancelled()) R->SetTerminated(true);
    // Room the preparation took on credit is made as it goes, not only at its end.
    else if (!FMemory->Refused()) SettleOwedRoom();
    FWorker.SafePoint();
  };
  // A Cancel that came before the run cleared Terminated still stops the script before it runs.
  R->OnAfterScriptCompile = [this, R](rt::TObject*) {
    if (FWorker.Cancelled()) R->SetTerminated(true);
  };
  // A detail report a click opens is prepared by a report of its own, which reports to the
  // worker as well, so that Cancel stops it too (and so on for its own details).
  R->OnLoadDetailTemplate = [this](TrepReport* Detail, const std::string& TemplateName, const TrepHyperlink&) {
    // The link's file name comes from the pages, which may be an uploaded file: it would choose
    // a template on the server and run its script.
    if (!AuthorMode())
      throw std::runtime_error("detail reports are opened only by a server started for a report author (--author)");
    // Even then it is read only where a report's script may read.
    Detail->LoadFromFile(Detail->NamedFileToRead(TemplateName, repMaxNamedTemplateBytes));
    ReportProgressToWorker(Detail);
    return true;
  };
}

void TrepPreviewForm::EndProgressToWorker(TrepReport* R) {
  R->OnProgress = nullptr;
  R->OnAfterScriptCompile = nullptr;
  R->OnLoadDetailTemplate = nullptr;
  R->EngineOptions.EnableThreadSafe = true;
}

void TrepPreviewForm::StartPreparing(const std::string& What) {
  TrepReport* R = FReport.get();
  R->SetPreview(nullptr);
  // The engine's preview held the pages the worker now writes: a fresh one, with the zoom.
  NewPreview(true);
  FRunningCount = 0;
  ReportProgressToWorker(R);
  StartJob([R, Host = &FModalHost](TIWWorker& W) {
    W.SetProgress("", 0);
    // Dialog pages, the script's forms and dialogs show in the browser and wait for their answer.
    TControlFormsScope Forms(*Host);
    web::TIWDialogPresenter Dialogs(*Host, ViewerFilesFolder());
    rt::TDialogPresenterScope DialogsScope(&Dialogs);
    // The password is asked here although the server loads reports thread-safe: the browser can
    // answer, and a password nobody asks for protects nothing.
    if (!R->ReportOptions.CheckPassword()) {
      R->Clear();
      return;
    }
    if (W.Cancelled()) return;
    R->PrepareReport(true);
    W.SafePoint();
  }, [R] { R->SetTerminated(true); });
  LMessage->Caption = Res("vwPreparing", {What});
  ProgressTimer->Enabled = true;
  AwaitQuickJob();
}

void TrepPreviewForm::FinishPreparing() {
  ProgressTimer->Enabled = false;
  if (!FReport) return;
  EndProgressToWorker(FReport.get());
  // Stopped past its memory: what it made goes, and its user is told which limit.
  if (CloseForMemory()) return;
  if (!FWorker.Error().empty()) Application().ShowMessage(Res("vwPrepareFailed", {FWorker.Error()}));
  // The pages are new: pictures held of the pages before (the same page at the same zoom) go.
  ForgetPictures();
  const int Keep = FPreview->PageNo();
  AttachPreview();
  if (FRemadeView && FPreview->PageCount() > 0) {
    RestoreView(std::move(*FRemadeView));
    // The page its user asked for while it was made again, when the report has it; else the
    // page it showed, and the box says so.
    const std::string Asked = std::exchange(FPageAsked, {});
    int N = 0;
    if (!Asked.empty() && rt::TryStrToInt(Asked, N) && N >= 1 && N <= FPreview->PageCount())
      FPreview->SetPageNo(N);
    else if (!Asked.empty())
      Application().ShowMessage(Res("vwBadPage", {Asked, std::to_string(FPreview->PageCount())}));
  } else if (Keep > 1) {
    FPreview->SetPageNo(Keep);
  }
  FRemadeView.reset();
  FPageAsked.clear();
  // A script that failed says why; when it left pages behind (a limit it reached, say), they are
  // shown, and the message says so rather than that nothing was prepared.
  if (FReport->Errors().Count() > 0 && !FWorker.Cancelled())
    Application().ShowMessage(Res(FPreview->PageCount() > 0 ? "vwPreparedWithErrors" : "vwPrepareFailed",
                                  {FReport->Errors().Strings(0)}));
}

void TrepPreviewForm::ProgressTimerTick() {
  // A poll the server held until the job changed may come again at once: the server holds the
  // next one too. One it answered without holding, or while the job waits on the user's answer,
  // waits the usual round.
  ProgressTimer->Interval =
      Application().Request().HeldPoll && FWorker.Question().empty() ? HeldPollMs : ProgressPollMs;
  // A form the job waits on goes up over the viewer; the timer ticks again once it is answered,
  // at once, so that what the job does next shows as soon as it does it.
  if (FModalHost.ShowWaiting(Application())) {
    ProgressTimer->Interval = HeldPollMs;
    return;
  }
  // The reply finishes a job that has ended.
  UpdateView();
}

bool TrepPreviewForm::FinishEndedJob() {
  // A report put aside after its job ended waits for its user's next request to be read again;
  // the timer goes on until then.
  if (FParked) return false;
  if (!FWorker.TakeFinished() && (FWorker.Running() || !ProgressTimer->Enabled)) return false;
  ProgressTimer->Enabled = false;
  ProgressTimer->Interval = ProgressPollMs;
  if (FExporting) FinishExport();
  else if (FSearching) FinishSearch();
  else if (FClickJob) FinishClickJob();
  else FinishPreparing();
  CloseForMemory();
  return true;
}

void TrepPreviewForm::CancelBClick() {
  if (ReportRuns()) {
    FWorker.Cancel();
    return;
  }
  // Closing: back to the form that opened the viewer, or an empty viewer at its own address. An
  // export or a search still running stops with the viewer.
  if (Closable && Application().ActiveForm() == this) {
    FWorker.Cancel();
    Release();
  }
}

bool TrepPreviewForm::ClickPrepares(TrepCustomPreviewPages& Pages) const {
  auto* P = dynamic_cast<TrepPreviewPages*>(&Pages);
  if (P == nullptr) return false;
  if (P->LastDrill() != nullptr) return true;
  const TrepView* V = P->LastObjectOver();
  if (V == nullptr) return false;
  const TrepHyperlink& Link = V->Hyperlink();
  return (Link.Kind == hkDetailReport || Link.Kind == hkDetailPage) && !FPreview->HasTab(Link.Value);
}

void TrepPreviewForm::StartClickJob(int Index, int X, int Y, rt::TShiftState Shift, double Zoom) {
  TrepCustomPreviewPages* Pages = ShownPages();
  // The pages' own report follows the link: a detail report's, on its tab, with the same road
  // for progress, Cancel and the templates it may open as the viewer's report.
  TrepReport* R = Pages->Report() != nullptr ? Pages->Report() : FReport.get();
  FClickJob = true;
  FRunningCount = 0;
  // The preview stays the report's (the click adds its tab or prepares its pages again), so
  // nothing on the request reads it until the job has ended.
  ReportProgressToWorker(R);
  StartJob([Pages, Index, X, Y, Shift, Zoom, Host = &FModalHost](TIWWorker& W) {
    W.SetProgress("", 0);
    // The detail's report may show dialog pages and script forms, as any preparation.
    TControlFormsScope Forms(*Host);
    TrepPreviewIntEventParams P;
    P.MouseEventType = ::meClick;
    Pages->ObjectOver(Index, X, Y, rt::mbLeft, Shift, Zoom, 0, 0, P);
    W.SafePoint();
  }, [R] { R->SetTerminated(true); });
  LMessage->Caption = Res("vwPreparingDetail");
  ProgressTimer->Enabled = true;
}

void TrepPreviewForm::FinishClickJob() {
  FClickJob = false;
  if (!FReport) return;
  EndProgressToWorker(FReport.get());
  // Detail reports the click opened live on in the tabs that own them, prepared again on requests.
  for (int I = 1; I < FPreview->TabCount(); ++I)
    if (TrepReport* D = FPreview->Tab(I).OwnedReport.get()) EndProgressToWorker(D);
  if (!FWorker.Error().empty()) Application().ShowMessage(Res("vwDetailFailed", {FWorker.Error()}));
  // The pages behind the page numbers are others now (a new tab, groups opened or closed).
  ForgetPictures();
  FPreview->UpdatePages();
  RebuildOutline();
  if (std::exchange(FTopAfterJob, false)) FPreview->SetPageNo(1);
}

}  // namespace webapp
