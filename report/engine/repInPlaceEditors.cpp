// Selection lists, the in-place editor registry, editor instances and managers, and the
// preview base's use of them.
#include "report/engine/repInPlaceEditors.h"

#include <algorithm>

#include "platform/rt/SysUtils.h"
#include "platform/rt/Variants.h"

// ---------------------------------------------------------------------------------------------
// Selection

TrepSelectedObjectsList::~TrepSelectedObjectsList() { Clear(); }

// Linear search by pointer identity; gives -1 when the item is not in the selection, including for
// nullptr.
int TrepSelectedObjectsList::IndexOf(const rt::TObject* Item) const {
  auto It = std::find(FItems.begin(), FItems.end(), Item);
  return It == FItems.end() ? -1 : static_cast<int>(It - FItems.begin());
}

// Any non-null object joins the inspector list, but only a TrepComponent enters FItems, so a plain
// object or nullptr returns -1. Updated is set even then. Nothing checks for duplicates: adding
// the same component twice gives two entries.
int TrepSelectedObjectsList::Add(rt::TObject* Item) {
  // Every persistent object goes to the inspector; only report objects stay selected.
  if (Item != nullptr) FInsp.push_back(Item);
  Updated = true;
  auto* C = dynamic_cast<TrepComponent*>(Item);
  if (C == nullptr) return -1;
  FItems.push_back(C);
  // A component already marked selected keeps the list it has; only an unselected one is tied to
  // this list.
  if (!C->IsSelected()) C->SetSelectList(this);
  return Count() - 1;
}

// Runs after the item has already left FItems. The selection flag is cleared only when the
// component still points at this list. Once no component is left, the whole inspector list is
// emptied, including non-component entries.
void TrepSelectedObjectsList::Deleted(rt::TObject* Item) {
  if (auto* C = dynamic_cast<TrepComponent*>(Item); C && C->SelectList() == this) C->SetIsSelected(false);
  if (FItems.empty()) FInsp.clear();
  else FInsp.erase(std::remove(FInsp.begin(), FInsp.end(), Item), FInsp.end());
  Updated = true;
}

// The erase comes before Deleted so that Deleted's emptiness test sees the remaining items.
// Example: deleting the only component also empties FInsp.
void TrepSelectedObjectsList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw rt::EListError("List index out of bounds (" + std::to_string(Index) + ")");
  rt::TObject* Item = FItems[static_cast<std::size_t>(Index)];
  FItems.erase(FItems.begin() + Index);
  Deleted(Item);
}

// Only the first occurrence goes; the return is its former index, or -1 when the item was not
// found.
int TrepSelectedObjectsList::Remove(rt::TObject* Item) {
  const int I = IndexOf(Item);
  if (I >= 0) Delete(I);
  return I;
}

// Deleting from the end avoids shifting the vector. The final clear drops inspector entries that
// were never components, which Delete never reaches when FItems starts empty.
void TrepSelectedObjectsList::Clear() {
  while (!FItems.empty()) Delete(Count() - 1);
  FInsp.clear();
}

// Removes every occurrence from both lists without touching the component's selection flag or
// Updated.
void TrepSelectedObjectsList::Extract(rt::TObject* Item) {
  FItems.erase(std::remove(FItems.begin(), FItems.end(), Item), FItems.end());
  FInsp.erase(std::remove(FInsp.begin(), FInsp.end(), Item), FInsp.end());
}

// ---------------------------------------------------------------------------------------------
// Editors

TrepInPlaceEditor::~TrepInPlaceEditor() { SetComponent(nullptr); }

// The handler is moved out and cleared before it runs, so it fires at most once per assignment. A
// handler that installs a new OnFinishInPlace while running keeps it. The edited component, not
// Sender, is passed on.
void TrepInPlaceEditor::DoFinishInPlace(rt::TObject* Sender, bool Refresh, bool Modified) {
  (void)Sender;
  if (!OnFinishInPlace) return;
  TrepOnFinishInPlaceEdit F = std::move(OnFinishInPlace);
  OnFinishInPlace = nullptr;
  F(FComponent, Refresh, Modified);
}

// While Locked, a new component only gets its ComponentEditors cleared and the editor keeps its
// old one. Detaching with nullptr is still allowed. When detaching, EditInPlaceDone runs before
// the old component loses its editors link.
void TrepInPlaceEditor::SetComponent(TrepComponent* Value) {
  if (Value == FComponent) return;
  if (Locked && Value != nullptr) {
    Value->ComponentEditors = nullptr;
    return;
  }
  if (FComponent != nullptr) {
    EditInPlaceDone();
    FComponent->ComponentEditors = nullptr;
  }
  FComponent = Value;
  // ComponentEditors becomes the manager for the component's class from this editor's list. It is
  // nullptr when there is no list or that class has no editor instances.
  if (FComponent != nullptr) FComponent->ComponentEditors = FindComponentEditors(Editors, FComponent);
}

// Every editor of the manager is bound to the same component.
void TrepComponentEditorsManager::SetComponent(TrepComponent* Value) {
  for (TrepInPlaceEditor* E : FEditors) E->SetComponent(Value);
}

// Only stored here; each forwarding method below copies them into the editor it is about to call.
void TrepComponentEditorsManager::SetOffset(double X, double Y, double Scale) {
  FOffsetX = X;
  FOffsetY = Y;
  FScale = Scale;
}

void TrepComponentEditorsManager::DrawCustomEditor(gfx::TCanvas& Canvas, const gfx::TRect& R) {
  for (TrepInPlaceEditor* E : FEditors) {
    E->SetOffset(FOffsetX, FOffsetY, FScale);
    E->DrawCustomEditor(Canvas, R);
  }
}

// The first editor that handles the press ends the loop; later editors are neither asked nor given
// the offsets.
bool TrepComponentEditorsManager::DoMouseDown(int X, int Y, rt::TMouseButton Button, rt::TShiftState Shift,
                                              TrepInteractiveEventsParams& EventParams) {
  for (TrepInPlaceEditor* E : FEditors) {
    E->SetOffset(FOffsetX, FOffsetY, FScale);
    if (E->DoMouseDown(X, Y, Button, Shift, EventParams)) return true;
  }
  return false;
}

// Shared loop for the event forwarders: it sets each editor's offsets before asking it and stops
// at the first editor that answers true.
template <class F>
static bool AskEditors(std::vector<TrepInPlaceEditor*>& Editors, double X, double Y, double Scale, F Ask) {
  for (TrepInPlaceEditor* E : Editors) {
    E->SetOffset(X, Y, Scale);
    if (Ask(E)) return true;
  }
  return false;
}

bool TrepComponentEditorsManager::DoMouseMove(int X, int Y, rt::TShiftState Shift,
                                              TrepInteractiveEventsParams& EventParams) {
  return AskEditors(FEditors, FOffsetX, FOffsetY, FScale,
                    [&](TrepInPlaceEditor* E) { return E->DoMouseMove(X, Y, Shift, EventParams); });
}

bool TrepComponentEditorsManager::DoMouseUp(int X, int Y, rt::TMouseButton Button, rt::TShiftState Shift,
                                            TrepInteractiveEventsParams& EventParams) {
  return AskEditors(FEditors, FOffsetX, FOffsetY, FScale,
                    [&](TrepInPlaceEditor* E) { return E->DoMouseUp(X, Y, Button, Shift, EventParams); });
}

bool TrepComponentEditorsManager::DoMouseWheel(rt::TShiftState Shift, int WheelDelta, gfx::TPoint MousePos,
                                               TrepInteractiveEventsParams& EventParams) {
  return AskEditors(FEditors, FOffsetX, FOffsetY, FScale,
                    [&](TrepInPlaceEditor* E) { return E->DoMouseWheel(Shift, WheelDelta, MousePos, EventParams); });
}

// Accept is one shared reference, so an earlier editor's setting is seen by the next one until
// some editor returns true.
bool TrepComponentEditorsManager::DoCustomDragOver(rt::TObject* Source, int X, int Y, TrepDragState State,
                                                   bool& Accept, TrepInteractiveEventsParams& EventParams) {
  return AskEditors(FEditors, FOffsetX, FOffsetY, FScale, [&](TrepInPlaceEditor* E) {
    return E->DoCustomDragOver(Source, X, Y, State, Accept, EventParams);
  });
}

bool TrepComponentEditorsManager::DoCustomDragDrop(rt::TObject* Source, int X, int Y,
                                                   TrepInteractiveEventsParams& EventParams) {
  return AskEditors(FEditors, FOffsetX, FOffsetY, FScale,
                    [&](TrepInPlaceEditor* E) { return E->DoCustomDragDrop(Source, X, Y, EventParams); });
}

// Components is set from the params' selection list, which may be nullptr.
void TrepComponentEditorsManager::InitializeUI(TrepInteractiveEventsParams& EventParams) {
  for (TrepInPlaceEditor* E : FEditors) {
    E->SetOffset(FOffsetX, FOffsetY, FScale);
    E->Components = EventParams.SelectionList;
    E->InitializeUI(EventParams);
  }
}

void TrepComponentEditorsManager::FinalizeUI(TrepInteractiveEventsParams& EventParams) {
  for (TrepInPlaceEditor* E : FEditors) {
    E->SetOffset(FOffsetX, FOffsetY, FScale);
    E->FinalizeUI(EventParams);
  }
}

namespace {

// A nullptr component is restricted only through EditRestricted in the params.
bool Restricted(TrepComponent* C, const TrepInteractiveEventsParams& P) {
  return (C != nullptr && C->Restrictions().Contains(rfDontEditInPreview)) || P.EditRestricted;
}

} // namespace

// With more than one selected object, every editor does a group copy and no restriction is
// checked. For a single target, a restriction stops the loop before any further editor copies.
// cptDefault is replaced by the first copying editor's default and kept: with editors A (default
// X) and B (default Y), both copy as X.
void TrepComponentEditorsManager::CopyContent(TrepComponent* CopyFrom, TrepInteractiveEventsParams& EventParams,
                                              rt::TStream* Buffer, TrepCopyPasteType CopyAs) {
  for (TrepInPlaceEditor* E : FEditors) {
    E->SetOffset(FOffsetX, FOffsetY, FScale);
    if (EventParams.SelectionList && EventParams.SelectionList->Count() > 1) {
      E->CopyGoupContent(CopyFrom, EventParams, Buffer, CopyAs);
      continue;
    }
    if (CopyFrom != nullptr && Restricted(CopyFrom, EventParams)) break;
    if (CopyAs == cptDefault) CopyAs = E->DefaultContentType();
    E->CopyContent(CopyFrom, EventParams, Buffer, CopyAs);
  }
}

// Same split as CopyContent, but PasteAs is passed on unchanged, cptDefault included.
void TrepComponentEditorsManager::PasteContent(TrepComponent* PasteTo, TrepInteractiveEventsParams& EventParams,
                                               rt::TStream* Buffer, TrepCopyPasteType PasteAs) {
  for (TrepInPlaceEditor* E : FEditors) {
    E->SetOffset(FOffsetX, FOffsetY, FScale);
    if (EventParams.SelectionList && EventParams.SelectionList->Count() > 1) {
      E->PasteGoupContent(PasteTo, EventParams, Buffer, PasteAs);
      continue;
    }
    if (PasteTo != nullptr && Restricted(PasteTo, EventParams)) break;
    E->PasteContent(PasteTo, EventParams, Buffer, PasteAs);
  }
}

// Unlike PasteContent, the restriction is checked first for any selection size, so a restricted
// target never offers paste. Otherwise one willing editor is enough.
bool TrepComponentEditorsManager::IsPasteAvailable(TrepComponent* PasteTo, TrepInteractiveEventsParams& EventParams,
                                                   TrepCopyPasteType PasteAs) {
  if (Restricted(PasteTo, EventParams)) return false;
  for (TrepInPlaceEditor* E : FEditors) {
    E->SetOffset(FOffsetX, FOffsetY, FScale);
    if (E->IsPasteAvailable(PasteTo, EventParams, PasteAs)) return true;
  }
  return false;
}

// aComponent must not be null. There is one rectangle per editor, empty ones included, so indexes
// match editor order. The editors' rectangles are relative to the component and are moved by its
// rounded absolute position. Example: (5,5,20,15) on a component at 100,40 gives (105,45,120,55).
std::vector<gfx::TRect> TrepComponentEditorsManager::EditorsActiveRects(TrepComponent* aComponent) {
  std::vector<gfx::TRect> R;
  const int DX = RoundHalfEven(aComponent->AbsLeft()), DY = RoundHalfEven(aComponent->AbsTop());
  for (TrepInPlaceEditor* E : FEditors) {
    gfx::TRect A = E->GetActiveRect();
    R.push_back({A.Left + DX, A.Top + DY, A.Right + DX, A.Bottom + DY});
  }
  return R;
}

// Editors with a zero-width or zero-height active area are skipped. Only ObjectRect's Left and Top
// are used, and all edges count as inside. Example: area (0,0,10,10) with ObjectRect at 50,20
// contains the point 60,30.
bool TrepComponentEditorsManager::IsContain(const gfx::TRect& ObjectRect, double X, double Y) {
  for (TrepInPlaceEditor* E : FEditors) {
    const gfx::TRect A = E->GetActiveRect();
    if (A.Width() == 0 || A.Height() == 0) continue;
    const double L = A.Left + ObjectRect.Left, T = A.Top + ObjectRect.Top;
    const double Rt = A.Right + ObjectRect.Left, B = A.Bottom + ObjectRect.Top;
    if (X >= L && X <= Rt && Y >= T && Y <= B) return true;
  }
  return false;
}

// Every editor gets the same object.
void TrepComponentEditorsManager::SetClipboardObject(rt::TObject* aObject) {
  for (TrepInPlaceEditor* E : FEditors) E->ClipboardObject = aObject;
}

// ---------------------------------------------------------------------------------------------
// Editor lists and the registry

TrepComponentEditorsList::~TrepComponentEditorsList() {
  // Managers hold raw pointers to the editors that FInstances owns, so the managers go first.
  FManagers.clear();
  FInstances.clear();
}

// First manager whose class name matches, letter case ignored; nullptr when none.
TrepComponentEditorsManager* TrepComponentEditorsList::Find(const std::string& ClassName) const {
  for (const auto& [Name, M] : FManagers)
    if (rt::SameText(Name, ClassName)) return M.get();
  return nullptr;
}

// One manager is made per registry item even when no editor passes the visibility filter;
// FindComponentEditors then treats it as absent. Editors without a Create function, or whose
// Create returns nullptr, are skipped. The list owns the editors, while the manager only points at
// them.
void TrepComponentEditorsList::CreateInstanceFromItem(const TrepComponentEditorsRegItem* aItem, rt::TObject* aOwner,
                                                      TrepComponentEditorVisibilityState aVisibility) {
  if (aItem == nullptr || aItem->ComponentClass == nullptr) return;
  auto M = std::make_unique<TrepComponentEditorsManager>(aItem->ComponentClass);
  for (std::size_t I = 0; I < aItem->EditorClasses.size(); ++I) {
    if (!aItem->Visibility[I].Contains(aVisibility) || !aItem->EditorClasses[I]->Create) continue;
    std::unique_ptr<TrepInPlaceEditor> E(aItem->EditorClasses[I]->Create(aItem->ComponentClass, aOwner));
    if (!E) continue;
    E->Editors = this;
    M->EditorsInstances().push_back(E.get());
    FInstances.push_back(std::move(E));
  }
  FManagers.emplace_back(aItem->ComponentClass->ClassName(), std::move(M));
}

// A null class or an empty editor list is ignored. Editors are appended to an existing item found
// by class name, so registering one twice lists it twice. Editors beyond the given visibilities
// get {evPreview, evDesigner}: three editors with one visibility give editors 1 and 2 the default.
void TrepComponentEditorsClasses::Register(rt::TClass ComponentClass,
                                           const std::vector<TrepInPlaceEditorClass>& ComponentEditors,
                                           const std::vector<TrepComponentEditorVisibility>& EditorsVisibility) {
  if (ComponentClass == nullptr || ComponentEditors.empty()) return;
  TrepComponentEditorsRegItem* Item = nullptr;
  for (auto& [Name, I] : FItems)
    if (rt::SameText(Name, ComponentClass->ClassName())) Item = I.get();
  if (Item == nullptr) {
    FItems.emplace_back(ComponentClass->ClassName(), std::make_unique<TrepComponentEditorsRegItem>());
    Item = FItems.back().second.get();
    Item->ComponentClass = ComponentClass;
  }
  for (std::size_t J = 0; J < ComponentEditors.size(); ++J) {
    Item->EditorClasses.push_back(ComponentEditors[J]);
    Item->Visibility.push_back(J < EditorsVisibility.size() ? EditorsVisibility[J]
                                                            : TrepComponentEditorVisibility{evPreview, evDesigner});
  }
}

// Every item with that class name, letter case ignored, is dropped.
void TrepComponentEditorsClasses::UnRegister(rt::TClass ComponentClass) {
  if (ComponentClass == nullptr) return;
  std::erase_if(FItems, [&](const auto& P) { return rt::SameText(P.first, ComponentClass->ClassName()); });
}

// Runs backwards so an erase does not skip the next entry. Both parallel vectors are erased at the
// same index to keep them aligned, in every item, and an item left with no editors stays
// registered.
void TrepComponentEditorsClasses::UnRegisterEditor(TrepInPlaceEditorClass EditorClass) {
  for (auto& [Name, Item] : FItems)
    for (std::size_t J = Item->EditorClasses.size(); J-- > 0;)
      if (Item->EditorClasses[J] == EditorClass) {
        Item->EditorClasses.erase(Item->EditorClasses.begin() + static_cast<std::ptrdiff_t>(J));
        Item->Visibility.erase(Item->Visibility.begin() + static_cast<std::ptrdiff_t>(J));
      }
}

const TrepComponentEditorsRegItem* TrepComponentEditorsClasses::Item(const std::string& ClassName) const {
  for (const auto& [Name, I] : FItems)
    if (rt::SameText(Name, ClassName)) return I.get();
  return nullptr;
}

// One manager per registered class, in registration order.
std::unique_ptr<TrepComponentEditorsList>
TrepComponentEditorsClasses::CreateEditorsInstances(TrepComponentEditorVisibilityState aVisibility,
                                                    rt::TObject* aOwner) const {
  auto L = std::make_unique<TrepComponentEditorsList>();
  for (const auto& [Name, Item] : FItems) L->CreateInstanceFromItem(Item.get(), aOwner, aVisibility);
  return L;
}

// The section is the class name, the key is the editor class's Name, and the value is the
// visibility set as an integer.
void TrepComponentEditorsClasses::SaveToIni(rt::TCustomIniFile& IniFile) const {
  for (const auto& [Name, Item] : FItems)
    for (std::size_t J = 0; J < Item->EditorClasses.size(); ++J)
      IniFile.WriteInteger(Name, Item->EditorClasses[J]->Name, static_cast<int>(Item->Visibility[J].ToInt()));
}

// A missing key keeps the current visibility, since that is the default read. Only the two lowest
// bits are kept, so a stored 7 reads as 3.
void TrepComponentEditorsClasses::LoadFromIni(const rt::TCustomIniFile& IniFile) {
  for (auto& [Name, Item] : FItems)
    for (std::size_t J = 0; J < Item->EditorClasses.size(); ++J)
      Item->Visibility[J] = TrepComponentEditorVisibility::FromInt(static_cast<unsigned>(IniFile.ReadInteger(
                                                                       Name, Item->EditorClasses[J]->Name,
                                                                       static_cast<int>(Item->Visibility[J].ToInt()))) &
                                                                   3u);
}

// A function-local static, made on first call and kept until the program ends.
TrepComponentEditorsClasses& ComponentEditorsRegistry() {
  static TrepComponentEditorsClasses Registry;
  return Registry;
}

// Matches the component's own class name only. The result is nullptr for a null list or component,
// an unknown class, or a manager without editors.
TrepComponentEditorsManager* FindComponentEditors(TrepComponentEditorsList* List, TrepComponent* Component) {
  if (List == nullptr || Component == nullptr) return nullptr;
  TrepComponentEditorsManager* M = List->Find(Component->ClassName());
  return M && !M->EditorsInstances().empty() ? M : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The preview base

TrepCustomPreview::TrepCustomPreview() : FSelectionList(std::make_unique<TrepSelectedObjectsList>()) {}

// The editor list goes before the selection list, since InitializeUI stores the selection list in
// each editor's Components.
TrepCustomPreview::~TrepCustomPreview() {
  FInPlaceEditorsList.reset();
  FSelectionList.reset();
}

// The previous list is freed here; params filled earlier still point at it through EditorsList.
void TrepCustomPreview::SetInPlaceEditorsList(std::unique_ptr<TrepComponentEditorsList> Value) {
  FInPlaceEditorsList = std::move(Value);
}

// Only a modified report component is reported, itself first. Script notification needs a report,
// a TrepView and a non-empty OnContentChanged. The script gets the view, a list to fill and true.
// Entries of that list that are not views are ignored.
void TrepCustomPreview::InPlaceEditFinished(rt::TObject* Sender, bool Refresh, bool Modified) {
  (void)Refresh;
  auto* C = dynamic_cast<TrepComponent*>(Sender);
  if (!Modified || C == nullptr) return;
  if (OnModifyObject) OnModifyObject(C);
  // Typing and pasting change content as a click does: the report's script hears of it (a total
  // recomputed from the changed text), and every object it names as changed is stored too.
  auto* V = dynamic_cast<TrepView*>(C);
  if (Report == nullptr || V == nullptr || V->OnContentChanged.empty()) return;
  const rt::Variant Handle = rt::VarFromObject(V);
  rt::TList Changed;
  rt::Variant P = rt::VarArrayOf({Handle, rt::VarFromObject(&Changed), true});
  Report->DoParamEvent(V->OnContentChanged, P, true);
  if (!OnModifyObject) return;
  for (int I = 0; I < Changed.Count(); ++I)
    if (auto* Other = dynamic_cast<TrepView*>(Changed.Items(I))) OnModifyObject(Other);
}

// OnFinish captures this, so params must not outlive the preview. With no report, editing is not
// restricted.
void TrepCustomPreview::SetDefaultEventParams(TrepInteractiveEventsParams& P) {
  P.EventSender = esPreview;
  P.Refresh = P.PopupVisible = P.FireParentEvent = P.Modified = P.GridAlign = false;
  P.EditorsList = FInPlaceEditorsList.get();
  P.OnFinish = [this](rt::TObject* Sender, bool Refresh, bool Modified) {
    InPlaceEditFinished(Sender, Refresh, Modified);
  };
  P.OffsetX = P.OffsetY = 0;
  P.Scale = 1;
  P.Sender = this;
  P.GridType = gtNone;
  P.GridX = P.GridY = 0;
  P.SelectionList = FSelectionList.get();
  P.EditRestricted = Report != nullptr && !Report->PreviewOptions.AllowPreviewEdit;
}

namespace {

// Only the first selected item counts; nullptr when the selection is empty or that item is not a
// component.
TrepComponent* FirstSelected(TrepSelectedObjectsList& L) {
  return L.Count() > 0 ? dynamic_cast<TrepComponent*>(L.Items(0)) : nullptr;
}

} // namespace

// Copying needs a report with the copy button enabled and editors for the first selected object's
// class.
void TrepCustomPreview::InternalCopy() {
  TrepComponent* C = FirstSelected(*FSelectionList);
  if (C == nullptr || Report == nullptr || !Report->PreviewOptions.Buttons.Contains(pbCopy)) return;
  if (auto* M = FindComponentEditors(FInPlaceEditorsList.get(), C)) {
    TrepInteractiveEventsParams P;
    SetDefaultEventParams(P);
    M->CopyContent(C, P, nullptr, cptDefault);
  }
}

// The paste target is the first selected object. If it modified anything, every selected object is
// then reported as edited, not just the first.
void TrepCustomPreview::InternalPaste() {
  TrepComponent* C = FirstSelected(*FSelectionList);
  if (C == nullptr || Report == nullptr || !Report->PreviewOptions.Buttons.Contains(pbPaste)) return;
  if (auto* M = FindComponentEditors(FInPlaceEditorsList.get(), C)) {
    TrepInteractiveEventsParams P;
    SetDefaultEventParams(P);
    M->PasteContent(C, P, nullptr, cptDefault);
    // What the paste changed goes back into the prepared pages, or it is lost with the page.
    if (P.Modified)
      for (int I = 0; I < FSelectionList->Count(); ++I) InPlaceEditFinished(FSelectionList->Items(I), P.Refresh, true);
  }
}

// The same checks as InternalPaste, so the answer matches whether a paste would reach an editor.
bool TrepCustomPreview::InternalIsPasteAvailable() {
  TrepComponent* C = FirstSelected(*FSelectionList);
  if (C == nullptr || Report == nullptr || !Report->PreviewOptions.Buttons.Contains(pbPaste)) return false;
  auto* M = FindComponentEditors(FInPlaceEditorsList.get(), C);
  if (M == nullptr) return false;
  TrepInteractiveEventsParams P;
  SetDefaultEventParams(P);
  return M->IsPasteAvailable(C, P, cptDefault);
}
