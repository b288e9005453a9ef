// The report's entry points for a host with windows: showing the prepared pages in a preview,
// the deferred preparation behind it, printing, the designer, and the preview's mouse events
// for views. The windows are the host's (repPreview.h); on the server none is registered.
#include "platform/rt/Variants.h"
#include "report/engine/repClassData.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repClassView.h"
#include "report/engine/repInPlaceEditors.h"
#include "report/engine/repPreview.h"
#include "report/script/sc_iinterpreter.h"

// A function-local static, so the registry exists on first use whatever the order of static
// initialisation; ShowPreparedReport tests it as a boolean and returns without making a window
// while no factory is set.
TrepPreviewWindowClass& PreviewWindowClass() {
  static TrepPreviewWindowClass Class;
  return Class;
}

// Same pattern as the preview window class: every Design method here returns early, making no
// designer, while this factory is empty.
TrepDesignerClass& DesignerClass() {
  static TrepDesignerClass Class;
  return Class;
}

// ---------------------------------------------------------------------------------------------
// TrepCustomDesigner

TrepCustomDesigner::TrepCustomDesigner(rt::TObject* AOwner, TrepReport* AReport, bool APreviewDesigner)
    : Report(AReport), FOwner(AOwner), FIsPreviewDesigner(APreviewDesigner), FObjects(std::make_unique<rt::TList>()),
      FSelectedObjects(std::make_unique<TrepSelectedObjectsList>()) {}

// Defaulted: the object list and the selection list are held by unique_ptr and are released with
// the designer.
TrepCustomDesigner::~TrepCustomDesigner() = default;

// Three sources, tried in order: without a report the form's storage, with aDefault the default
// storage, otherwise the report's own ini file.
std::unique_ptr<rt::TObject> TrepCustomDesigner::GetPreferencesStorage(bool aDefault) {
  if (Report == nullptr) return FormPreferencesStorage();
  if (aDefault) return DefaultPreferencesStorage();
  return Report->GetIniFile();
}

// Only a true value reaches the report; clearing the designer's flag leaves a change already
// recorded on the report in place.
void TrepCustomDesigner::SetModified(bool Value) {
  FModified = Value;
  if (Value && Report != nullptr) Report->Modified = true;
}

// ---------------------------------------------------------------------------------------------
// Preview

void TrepReport::SetPreview(TrepCustomPreview* Value) {
  // Only when the preview is removed are the old control's links back to this report and its pages
  // cut.
  if (FPreview != nullptr && Value == nullptr) {
    FPreview->Report = nullptr;
    FPreview->PreviewPages = nullptr;
  }
  FPreview = Value;
  // A new control is initialised with the report's pages and linked to both, as ShowPreparedReport
  // links a window's own control.
  if (Value != nullptr) {
    Value->Init(this, FPreviewPages);
    Value->Report = this;
    Value->PreviewPages = FPreviewPages;
  }
}

void TrepReport::ShowReport(bool ClearLastReport) {
  // While the engine runs, a second call does nothing, so no preparation starts inside another.
  if (FEngine && FEngine->Running) return;
  // In the old style the preparation runs inside this call, so a script asking for it while it
  // runs would restart it under itself.
  if (OldStyleProgress && FScript->IsRunning) throw rt::Exception("Rebuild itself from the script is not allowed!");
  // The pages are cleared here, so PrepareReport below is called with false and does not clear
  // them again.
  if (ClearLastReport && FPreviewPages != nullptr) FPreviewPages->Clear();
  if (OldStyleProgress) {
    if (PrepareReport(false)) ShowPreparedReport();
    return;
  }
  // The preview opens empty and fills while the timer's preparation runs.
  FTimerEnabled = true;
  // The preview is shown at once, still empty; FTimerEnabled marks the preparation
  // PreparationTimerTick still owes.
  ShowPreparedReport();
}

void TrepReport::PreparationTimerTick() {
  if (!FTimerEnabled || FScript->IsRunning) return;
  // The flag drops before the preparation, so one ShowReport leads to one run and ticks arriving
  // during it return at the first test; the result is not needed, as PrepareReport reports its own
  // errors.
  FTimerEnabled = false;
  PrepareReport(false);
}

void TrepReport::ShowPreparedReport() {
  // One preview window per report: an earlier modeless one closes rather than being lost.
  ClosePreviewForm();
  // A control the host assigned takes the pages itself; no window is made then.
  if (FPreview != nullptr) {
    FPreview->Init(this, FPreviewPages);
    return;
  }
  const TrepPreviewWindowClass& Make = PreviewWindowClass();
  if (!Make) return;
  std::unique_ptr<TrepPreviewWindow> W = Make(*this, FDesigner.get());
  if (!W) return;
  // The window's own control becomes FPreview until PreviewFormClosed finds it still there and
  // clears it.
  if (TrepCustomPreview* C = W->PreviewControl()) {
    C->Report = this;
    C->PreviewPages = FPreviewPages;
    C->PreviewForm = W.get();
    FPreview = C;
  }
  FPreviewForm = std::move(W);
  FPreviewForm->Init();
  if (OnPreview) OnPreview(this);
  if (PreviewOptions.Maximized) FPreviewForm->PositionDesigned = true;
  // ShowModal blocks until the window closes; the window is released right after, so nothing stays
  // held.
  if (PreviewOptions.Modal) {
    FPreviewForm->ShowModal();
    PreviewFormClosed();
    return;
  }
  // A modeless window stays owned by FPreviewForm until ClosePreviewForm or PreviewFormClosed
  // releases it.
  FPreviewForm->Show(!PreviewOptions.MDIChild);
}

void TrepReport::ClosePreviewForm() {
  // Closing marks a window already on its way out, so a call made again during its Close returns
  // at once.
  if (!FPreviewForm || FPreviewForm->Closing) return;
  FPreviewForm->Closing = true;
  FPreviewForm->Close();
  PreviewFormClosed();
}

// Returns quietly with no window, so it may be reached both from ClosePreviewForm and from the
// modal path.
void TrepReport::PreviewFormClosed() {
  if (!FPreviewForm) return;
  // The window's control goes with it.
  if (FPreview != nullptr && FPreview == FPreviewForm->PreviewControl()) FPreview = nullptr;
  FPreviewForm.reset();
}

void TrepReport::SetProgressMessage(const std::string& Value, bool Ishint, bool bHandleMessage) {
  // There is no message loop to run here, whatever bHandleMessage asks.
  (void)bHandleMessage;
  // With EnableThreadSafe no progress text reaches the preview at all.
  if (EngineOptions.EnableThreadSafe) return;
  if (FPreview != nullptr) FPreview->ShowMessageText(Value, Ishint);
}

// False when there are no pages; otherwise the pages' own result.
bool TrepReport::Print() { return FPreviewPages != nullptr && FPreviewPages->Print(); }

// ---------------------------------------------------------------------------------------------
// Designer

void TrepReport::PrepareDesigner(bool MarkDesigning) {
  // Only database datasets are touched; MarkDesigning is true from the standalone designer and
  // false from the panel and the IDE editor paths.
  for (TrepComponent* C : AllObjects())
    if (auto* D = dynamic_cast<TrepCustomDBDataSet*>(C)) {
      if (MarkDesigning) D->SetIsDesigning(true);
      D->BeforeStartReport();
    }
}

// A second designer is never made while one is open; script items are cleared and Modified reset
// before the designer is created.
void TrepReport::DesignReport(bool Modal, bool MDIChild) {
  if (FDesigner || !DesignerClass()) return;
  FScript->ClearItems(this);
  PrepareDesigner(true);
  Modified = false;
  FDesigner = DesignerClass()(nullptr, this, false);
  if (!FDesigner) return;
  if (MDIChild) FDesigner->SetMDIChild();
  // The start message is posted before the designer is shown, so it is handled once the designer's
  // loop runs.
  FDesigner->PostMessage(repDesignerStartMessage, 0, 0);
  // A modal designer is released once ShowModal returns; a modeless one stays in FDesigner until
  // DesignerClosed.
  if (Modal) {
    FDesigner->ShowModal();
    FDesigner.reset();
  } else {
    FDesigner->Show(true);
  }
}

// An open designer is brought forward instead of making a second; only the editor class name
// "TrepReportEditor" opens one, and unlike the standalone path script items and Modified are left
// as they are.
void TrepReport::DesignReport(rt::TObject* IDesigner, const std::string& EditorClassName) {
  if (FDesigner) {
    FDesigner->Activate();
    return;
  }
  if (IDesigner == nullptr || EditorClassName != "TrepReportEditor" || !DesignerClass()) return;
  PrepareDesigner(false);
  FDesigner = DesignerClass()(nullptr, this, false);
  if (!FDesigner) return;
  FDesigner->ShowModal();
  FDesigner.reset();
}

void TrepReport::DesignReportInPanel(rt::TObject* Panel) {
  if (FDesigner || !DesignerClass()) return;
  FScript->ClearItems(this);
  PrepareDesigner(false);
  Modified = false;
  FDesigner = DesignerClass()(nullptr, this, false);
  if (!FDesigner) return;
  // ParentForm is set before the preferences are loaded and the controls moved into Panel; this
  // designer stays in FDesigner afterwards.
  FDesigner->ParentForm = FDesigner->OutermostForm(Panel);
  FDesigner->PostMessage(repDesignerStartMessage, 0, 0);
  FDesigner->LoadPreferencesAndShow();
  FDesigner->MoveControlsInto(Panel);
}

// The third argument true makes a preview designer; its Modified is read before the designer is
// released, and false comes back when none could be made.
bool TrepReport::DesignPreviewPage() {
  if (FDesigner || !DesignerClass()) return false;
  FDesigner = DesignerClass()(nullptr, this, true);
  if (!FDesigner) return false;
  FDesigner->ShowModal();
  const bool Result = FDesigner->Modified();
  FDesigner.reset();
  return Result;
}

void TrepReport::DesignerClosed() { FDesigner.reset(); }

// ---------------------------------------------------------------------------------------------
// The preview's mouse events for views
//
// Script handlers get the view as an object reference (what a 32-bit pointer was to the
// original scripts), the button and the shift state as small integers.

void TrepReport::DoPreviewClick(TrepView* v, rt::TMouseButton Button, rt::TShiftState Shift, bool& Modified,
                                TrepInteractiveEventsParams& EventParams, bool DblClick) {
  // Order: the view's own MouseClick, then the script handler, then the host's event, which sees
  // Modified as the script left it.
  if (v == nullptr) return;
  v->MouseClick(DblClick, EventParams);
  const std::string& Handler = DblClick ? v->OnPreviewDblClick : v->OnPreviewClick;
  if (!Handler.empty()) {
    // The array is [view, button, shift, Modified]; only the shift state's low byte is passed, and
    // element 3 is read back so a script can set Modified.
    rt::Variant P = rt::VarArrayOf({rt::VarFromObject(v), static_cast<int>(Button), static_cast<int>(Shift & 0xFF),
                                    Modified});
    DoParamEvent(Handler, P, true);
    Modified = P.ArrayGet({3}).ToBoolean();
  }
  const auto& Event = DblClick ? OnDblClickObject : OnClickObject;
  if (Event) Event(v, Button, Shift, Modified);
}

void TrepReport::DoMouseEnter(TrepView* Sender, TrepComponent* aPreviousObject,
                              TrepInteractiveEventsParams& EventParams) {
  // Here the host's event comes before the script handler, the reverse of the click order; the
  // script gets [view, Refresh] and may change Refresh at index 1.
  if (Sender == nullptr) return;
  Sender->MouseEnter(aPreviousObject, EventParams);
  if (OnMouseEnter) OnMouseEnter(Sender);
  if (!Sender->OnMouseEnter.empty()) {
    rt::Variant P = rt::VarArrayOf({rt::VarFromObject(Sender), EventParams.Refresh});
    DoParamEvent(Sender->OnMouseEnter, P, true);
    EventParams.Refresh = P.ArrayGet({1}).ToBoolean();
  }
}

void TrepReport::DoMouseLeave(TrepView* Sender, int X, int Y, TrepComponent* aNextObject,
                              TrepInteractiveEventsParams& EventParams) {
  // As for entering, in the same order; X and Y reach only the view's own MouseLeave, not the
  // script.
  if (Sender == nullptr) return;
  Sender->MouseLeave(X, Y, aNextObject, EventParams);
  if (OnMouseLeave) OnMouseLeave(Sender);
  if (!Sender->OnMouseLeave.empty()) {
    rt::Variant P = rt::VarArrayOf({rt::VarFromObject(Sender), EventParams.Refresh});
    DoParamEvent(Sender->OnMouseLeave, P, true);
    EventParams.Refresh = P.ArrayGet({1}).ToBoolean();
  }
}

void TrepReport::DoMouseUp(TrepView* Sender, int X, int Y, rt::TMouseButton Button, rt::TShiftState Shift,
                           TrepInteractiveEventsParams& EventParams) {
  // No host event is raised for a release; only the view and its script handler are told.
  if (Sender == nullptr) return;
  Sender->MouseUp(X, Y, Button, Shift, EventParams);
  if (!Sender->OnMouseUp.empty()) {
    // Nothing is read back: none of these values is a field of the event parameters, and the
    // report's Modified is the report's own business.
    rt::Variant P = rt::VarArrayOf({rt::VarFromObject(Sender), X, Y, static_cast<int>(Button),
                                    static_cast<int>(Shift & 0xFF), Modified});
    DoParamEvent(Sender->OnMouseUp, P, true);
  }
}
