// Hit-testing and the interactive entry points of report objects: how a preview or designer
// finds the object under the pointer or inside a rubber band, what may be dropped into what,
// and how mouse and drag events reach an object's editors and its own hooks.
#include <algorithm>

#include "report/engine/repClassBand.h"
#include "report/engine/repInPlaceEditors.h"
#include "report/engine/repUtils.h"

namespace {

// Lines of zero width or height are hit this close to them.
constexpr double LineHitMargin = 4;

bool IgnoredInPreview(TrepComponent* C, const TrepInteractiveEventsParams& P) {
  return P.EventSender == esPreview && (C->Restrictions().Contains(rfDontEditInPreview) || P.EditRestricted);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Hit-testing

bool TrepComponent::IsContain(double X, double Y) {
  // The hit box grows by LineHitMargin on the zero side only: a vertical line (Width 0) at AbsLeft
  // 100 takes X from 96 to 104, and a horizontal line (Height 0, Width nonzero) takes the margin
  // on Y. An object of zero width and height gets the margin on X alone, since b needs a nonzero
  // Width.
  const double a = Width() == 0 ? LineHitMargin : 0;
  const double b = Width() != 0 && Height() == 0 ? LineHitMargin : 0;
  const double L = AbsLeft(), T = AbsTop();
  if (L - a <= X && X <= L + Width() + a && T - b <= Y && Y <= T + Height() + b) return true;
  // Outside its own box, the object still counts as hit when its editors manager claims the point
  // within the object's box in whole pixels.
  if (auto* M = dynamic_cast<TrepComponentEditorsManager*>(ComponentEditors)) {
    // RoundHalfEven sends halves to the even neighbour: 10.5 gives 10 and 11.5 gives 12.
    const gfx::TRect R{RoundHalfEven(L), RoundHalfEven(T), RoundHalfEven(L + Width()), RoundHalfEven(T + Height())};
    return M->IsContain(R, X, Y);
  }
  return false;
}

// The box is normalised, so a negative size still works: AbsLeft 50 with Width -20 spans 30 to 50.
// The object must lie wholly inside aRect; touching edges count as inside.
bool TrepComponent::IsInRect(const TrepRect& aRect) {
  const double L = AbsLeft(), T = AbsTop();
  const double X0 = std::min(L, L + Width()), X1 = std::max(L, L + Width());
  const double Y0 = std::min(T, T + Height()), Y1 = std::max(T, T + Height());
  return X0 >= aRect.Left && X1 <= aRect.Right && Y0 >= aRect.Top && Y1 <= aRect.Bottom;
}

// Finds the topmost deepest object under the point. A container that misses the point still asks
// its children, since they may lie outside it. IsCanContain is the object about to be placed, and
// a container that cannot take it is not returned.
TrepComponent* TrepComponent::GetContainedComponent(double X, double Y, TrepComponent* IsCanContain) {
  const bool Contains = IsContain(X, Y);
  // Only an object without children answers for itself, and only when it holds the point.
  if (!Contains && FObjects.Count() == 0) return nullptr;
  // A leaf reaching here holds the point; a container is a candidate only if it holds the point
  // too.
  TrepComponent* Result = FObjects.Count() == 0 || Contains ? this : nullptr;
  // The last child is drawn on top, so it is asked first.
  for (int I = FObjects.Count() - 1; I >= 0; --I) {
    TrepComponent* C = FObjects[I]->GetContainedComponent(X, Y, IsCanContain);
    // A TrepNullBand hit is passed over, so the search goes on to lower siblings and then to this
    // object.
    if (C != nullptr && dynamic_cast<TrepNullBand*>(C) == nullptr) return C;
  }
  // With IsCanContain null, IsAcceptControl returns true, so only a point miss filters the result.
  if (Result == this && (IsCanContain == this || !IsAcceptControl(IsCanContain))) return nullptr;
  return Result;
}

// Collects every object fully inside a rubber band. Only the first call may add objects marked
// csObjectsContainer, and only if bSelectContainers is set; children are always asked with false.
// An object already in the list is not added twice.
void TrepComponent::GetContainedComponents(const TrepRect& aRect, rt::TClass InheriteFrom,
                                           std::vector<TrepComponent*>* aComponents, bool bSelectContainers) {
  if (aComponents == nullptr) return;
  const bool Inside = IsInRect(aRect);
  // An object outside the band is still searched, since its children may lie inside it.
  if (!Inside && FObjects.Count() == 0) return;
  if ((bSelectContainers || !frComponentStyle.Contains(csObjectsContainer)) && (FObjects.Count() == 0 || Inside) &&
      (InheriteFrom == nullptr || ClassType()->InheritsFrom(InheriteFrom)) &&
      std::find(aComponents->begin(), aComponents->end(), this) == aComponents->end())
    aComponents->push_back(this);
  for (TrepComponent* C : FObjects) C->GetContainedComponents(aRect, InheriteFrom, aComponents, false);
}

// A null control is always accepted. Otherwise this object must take controls, must not be the
// control itself, the control must agree to be its child, and it must not be csContained.
bool TrepComponent::IsAcceptControl(TrepComponent* aControl) {
  if (aControl == nullptr) return true;
  return IsAcceptControls() && aControl != this && aControl->IsAcceptAsChild(this) &&
         !aControl->frComponentStyle.Contains(csContained);
}

// ---------------------------------------------------------------------------------------------
// Interactive events

TrepComponentEditorsManager* TrepComponent::BindComponentEditors(TrepInteractiveEventsParams& EventParams) {
  // Looks up this object's editors in EditorsList when it has none of its own. Offset and scale
  // are set on every event so the editors map pointer coordinates for the current view. Returns
  // nullptr when no editors exist.
  auto* M = dynamic_cast<TrepComponentEditorsManager*>(ComponentEditors);
  if (M == nullptr && EventParams.EditorsList != nullptr) {
    M = FindComponentEditors(EventParams.EditorsList, this);
    if (M != nullptr) M->SetComponent(this);
    // Another object may hold the editors: they follow the pointer.
    ComponentEditors = M;
  }
  if (M != nullptr) {
    // A manager stored earlier may have been bound to another object since, so it is pointed back
    // here.
    if (M->Component() != this) M->SetComponent(this);
    M->SetOffset(EventParams.OffsetX, EventParams.OffsetY, EventParams.Scale);
  }
  return M;
}

// The editors handle the event first, and the object's hook runs only when they do not. Unlike the
// other handlers, a preview event is not stopped here by EditRestricted alone.
bool TrepComponent::MouseDown(int X, int Y, rt::TMouseButton Button, rt::TShiftState Shift,
                              TrepInteractiveEventsParams& EventParams) {
  if (EventParams.EventSender == esPreview && Restrictions().Contains(rfDontEditInPreview)) return false;
  TrepComponentEditorsManager* M = BindComponentEditors(EventParams);
  bool Result = M != nullptr && M->DoMouseDown(X, Y, Button, Shift, EventParams);
  if (!Result) Result = DoMouseDown(X, Y, Button, Shift, EventParams);
  // A handler sets FireParentEvent to pass the event up, and the parent receives it only while the
  // pointer is within the parent. The parent's result replaces this object's.
  if (EventParams.FireParentEvent && FParent != nullptr && FParent->IsContain(X, Y)) {
    // Cleared first: the parent's own hook decides whether the event goes further up.
    EventParams.FireParentEvent = false;
    Result = FParent->MouseDown(X, Y, Button, Shift, EventParams);
  }
  return Result;
}

// Same order as MouseDown: editors first, then the hook if they do not handle it, then optionally
// the parent.
void TrepComponent::MouseMove(int X, int Y, rt::TShiftState Shift, TrepInteractiveEventsParams& EventParams) {
  if (IgnoredInPreview(this, EventParams)) return;
  TrepComponentEditorsManager* M = BindComponentEditors(EventParams);
  if (M == nullptr || !M->DoMouseMove(X, Y, Shift, EventParams)) DoMouseMove(X, Y, Shift, EventParams);
  if (EventParams.FireParentEvent && FParent != nullptr && FParent->IsContain(X, Y)) {
    EventParams.FireParentEvent = false;
    FParent->MouseMove(X, Y, Shift, EventParams);
  }
}

void TrepComponent::MouseUp(int X, int Y, rt::TMouseButton Button, rt::TShiftState Shift,
                            TrepInteractiveEventsParams& EventParams) {
  if (IgnoredInPreview(this, EventParams)) return;
  TrepComponentEditorsManager* M = BindComponentEditors(EventParams);
  if (M == nullptr || !M->DoMouseUp(X, Y, Button, Shift, EventParams)) DoMouseUp(X, Y, Button, Shift, EventParams);
  if (EventParams.FireParentEvent && FParent != nullptr && FParent->IsContain(X, Y)) {
    EventParams.FireParentEvent = false;
    FParent->MouseUp(X, Y, Button, Shift, EventParams);
  }
}

// Ancestors not yet marked in view are entered first, up the chain, before this object's editors
// set up their UI and its hook runs.
void TrepComponent::MouseEnter(TrepComponent* aPreviousObject, TrepInteractiveEventsParams& EventParams) {
  if (IgnoredInPreview(this, EventParams)) return;
  MouseInView = true;
  if (FParent != nullptr && !FParent->MouseInView) FParent->MouseEnter(aPreviousObject, EventParams);
  if (TrepComponentEditorsManager* M = BindComponentEditors(EventParams)) M->InitializeUI(EventParams);
  DoMouseEnter(aPreviousObject, EventParams);
}

// A parent is left only when the pointer is also outside it. Moving from a child onto its parent's
// empty area leaves the child, but the parent stays in view.
void TrepComponent::MouseLeave(int X, int Y, TrepComponent* aNextObject, TrepInteractiveEventsParams& EventParams) {
  if (IgnoredInPreview(this, EventParams)) return;
  MouseInView = false;
  if (FParent != nullptr && FParent->MouseInView && !FParent->IsContain(X, Y))
    FParent->MouseLeave(X, Y, aNextObject, EventParams);
  if (TrepComponentEditorsManager* M = BindComponentEditors(EventParams)) M->FinalizeUI(EventParams);
  DoMouseLeave(aNextObject, EventParams);
}

void TrepComponent::MouseClick(bool Double, TrepInteractiveEventsParams& EventParams) {
  if (IgnoredInPreview(this, EventParams)) return;
  // There is no editor click handler, but the editors are still bound so they follow this object.
  BindComponentEditors(EventParams);
  DoMouseClick(Double, EventParams);
}

bool TrepComponent::MouseWheel(rt::TShiftState Shift, int WheelDelta, gfx::TPoint MousePos,
                               TrepInteractiveEventsParams& EventParams) {
  if (IgnoredInPreview(this, EventParams)) return false;
  TrepComponentEditorsManager* M = BindComponentEditors(EventParams);
  bool Result = M != nullptr && M->DoMouseWheel(Shift, WheelDelta, MousePos, EventParams);
  if (!Result) Result = DoMouseWheel(Shift, WheelDelta, MousePos, EventParams);
  // The parent test uses the wheel event's own pointer position.
  if (EventParams.FireParentEvent && FParent != nullptr && FParent->IsContain(MousePos.X, MousePos.Y)) {
    EventParams.FireParentEvent = false;
    Result = FParent->MouseWheel(Shift, WheelDelta, MousePos, EventParams);
  }
  return Result;
}

// Unlike the mouse handlers, drag events are not filtered for preview and do not go to the parent.
// Whichever handler answers true sets Accept.
bool TrepComponent::DragOver(rt::TObject* Source, int X, int Y, TrepDragState State, bool& Accept,
                             TrepInteractiveEventsParams& EventParams) {
  TrepComponentEditorsManager* M = BindComponentEditors(EventParams);
  if (M != nullptr && M->DoCustomDragOver(Source, X, Y, State, Accept, EventParams)) return true;
  return DoDragOver(Source, X, Y, State, Accept, EventParams);
}

bool TrepComponent::DragDrop(rt::TObject* Source, int X, int Y, TrepInteractiveEventsParams& EventParams) {
  TrepComponentEditorsManager* M = BindComponentEditors(EventParams);
  if (M != nullptr && M->DoCustomDragDrop(Source, X, Y, EventParams)) return true;
  return DoDragDrop(Source, X, Y, EventParams);
}

// The default hooks do nothing, and those with a result report the event as not handled.
bool TrepComponent::DoMouseDown(int, int, rt::TMouseButton, rt::TShiftState, TrepInteractiveEventsParams&) {
  return false;
}
void TrepComponent::DoMouseMove(int, int, rt::TShiftState, TrepInteractiveEventsParams&) {}
void TrepComponent::DoMouseUp(int, int, rt::TMouseButton, rt::TShiftState, TrepInteractiveEventsParams&) {}
void TrepComponent::DoMouseEnter(TrepComponent*, TrepInteractiveEventsParams&) {}
void TrepComponent::DoMouseLeave(TrepComponent*, TrepInteractiveEventsParams&) {}
void TrepComponent::DoMouseClick(bool, TrepInteractiveEventsParams&) {}
bool TrepComponent::DoMouseWheel(rt::TShiftState, int, gfx::TPoint, TrepInteractiveEventsParams&) { return false; }
bool TrepComponent::DoDragOver(rt::TObject*, int, int, TrepDragState, bool&, TrepInteractiveEventsParams&) {
  return false;
}
bool TrepComponent::DoDragDrop(rt::TObject*, int, int, TrepInteractiveEventsParams&) { return false; }
