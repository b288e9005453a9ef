/*
 * Implements the base object of a report's object tree and the two classes built directly on it.
 * Each object keeps its children in a list that announces additions, deletions and extractions.
 * SetParent moves an object between these lists, and the announcements keep a sorted name index at
 * the tree's root in step, or drop it so that GetSortedObjects rebuilds it on the next request.
 * Resizing a parent moves or stretches its children by their anchors, and AlignChildren packs
 * aligned parts against the client area and against each other. Copies and loads go through the
 * XML serializer; a load takes a shared recursive lock when the report's engine options ask for
 * thread safety.
 */
#include "report/engine/repClassBand.h"
#include "report/engine/repClassMemo.h"
#include "report/engine/repClassPage.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repInPlaceEditors.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/gfx/Picture.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Turns.h"
#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"
#include "report/engine/repClassProps.h"
#include "report/engine/repXML.h"
#include "report/engine/repXMLSerializer.h"

// ---------------------------------------------------------------------------------------------
// Class descriptions

#define REP_CLASS(Name, ParentName)                                                              \
  rt::TClass Name::ClassInfo() {                                                                 \
    static const rt::TClassInfo Info(#Name, ParentName::ClassInfo(), [] { return new Name(nullptr); }); \
    return &Info;                                                                                \
  }

// Registers TrepComponent under its own name as a child class of rt::TComponent, with a factory
// that builds an object with no owner.
REP_CLASS(TrepComponent, rt::TComponent)

#undef REP_CLASS

// ---------------------------------------------------------------------------------------------
// Helpers

int RoundHalfEven(double X) { return static_cast<int>(std::nearbyint(X)); }

// NaN becomes 0, and other values are clamped to plus or minus kMaxFormPixels before rounding, so
// the int cast stays in range. Under the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
int FormPixels(double X) { return std::isnan(X) ? 0 : RoundHalfEven(std::clamp(X, -kMaxFormPixels, kMaxFormPixels)); }

// Scales by 1e8, rounds, then scales back. For example, 0.123456789 becomes 12345678.9, then
// 12345679, then 0.12345679.
double RoundTo8Decimals(double X) { return std::nearbyint(X * 1e8) / 1e8; }

// The function-local static is created on the first call. It is recursive, so a thread that
// already holds it can take it again.
std::recursive_mutex& FormsLock() {
  static std::recursive_mutex Lock;
  return Lock;
}

namespace {

// Bytes at or above 0x80 count as letters, so names that contain multibyte UTF-8 characters pass
// the check.
bool IsIdentStart(unsigned char C) { return C == '_' || std::isalpha(C) || C >= 0x80; }
bool IsIdentChar(unsigned char C) { return IsIdentStart(C) || std::isdigit(C); }

// An empty string is rejected. "Memo2" passes, while "2Memo" and "Memo-2" fail.
bool IsValidIdent(std::string_view S) {
  if (S.empty() || !IsIdentStart(static_cast<unsigned char>(S[0]))) return false;
  return std::all_of(S.begin() + 1, S.end(), [](char C) { return IsIdentChar(static_cast<unsigned char>(C)); });
}

// Format("%9.2f") with the runtime's rounding.
std::string Fixed9_2(double X) {
  // Pads on the left to nine characters but never truncates. For example, 12.5 becomes "12.50" and
  // then "    12.50", so text order matches numeric order for the non-negative values this pads.
  std::string S = rt::FloatToStrF(X, rt::ffFixed, 18, 2);
  if (S.size() < 9) S.insert(0, 9 - S.size(), ' ');
  return S;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TrepObjectsNotifyList

TrepComponent* TrepObjectsNotifyList::Items(int Index) const {
  // Any index outside 0 to Count()-1 throws EListError, before any change is made.
  if (Index < 0 || Index >= Count())
    throw rt::EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<std::size_t>(Index)];
}

int TrepObjectsNotifyList::IndexOf(const TrepComponent* Item) const {
  auto It = std::find(FItems.begin(), FItems.end(), Item);
  return It == FItems.end() ? -1 : static_cast<int>(It - FItems.begin());
}

void TrepObjectsNotifyList::Notify(TrepComponent* Item, TListNotification Action) {
  if (OnNotifyList) OnNotifyList(Item, Action);
}

// The item is in the list while the handler runs. If the handler throws, the list is as it was
// before the call. Returns the new item's index.
int TrepObjectsNotifyList::Add(TrepComponent* Item) {
  FItems.push_back(Item);
  try {
    Notify(Item, lnAdded);
  } catch (...) {
    // Not added after all: an object whose making failed here is never freed through its parent.
    FItems.pop_back();
    throw;
  }
  return Count() - 1;
}

// Index may equal Count(), which appends the item. A handler that throws leaves the list
// unchanged.
void TrepObjectsNotifyList::Insert(int Index, TrepComponent* Item) {
  if (Index < 0 || Index > Count()) throw rt::EListError("List index out of bounds (" + std::to_string(Index) + ")");
  FItems.insert(FItems.begin() + Index, Item);
  try {
    Notify(Item, lnAdded);
  } catch (...) {
    FItems.erase(FItems.begin() + Index);
    throw;
  }
}

// The item leaves the list before lnDeleted is sent, so the handler sees the list without it. The
// object itself is not freed here.
void TrepObjectsNotifyList::Delete(int Index) {
  TrepComponent* Item = Items(Index);
  FItems.erase(FItems.begin() + Index);
  Notify(Item, lnDeleted);
}

// Returns the index the item had, or -1 if it was absent, in which case nothing is sent.
int TrepObjectsNotifyList::Remove(TrepComponent* Item) {
  const int Index = IndexOf(Item);
  if (Index >= 0) Delete(Index);
  return Index;
}

// Sends lnExtracted, which ObjectListNotify ignores, so the root's name index still lists the
// extracted tree.
TrepComponent* TrepObjectsNotifyList::Extract(TrepComponent* Item) {
  const int Index = IndexOf(Item);
  if (Index < 0) return nullptr;
  FItems.erase(FItems.begin() + Index);
  Notify(Item, lnExtracted);
  return Item;
}

// The call to Items(NewIndex) validates the target index before anything moves. No notification is
// sent.
void TrepObjectsNotifyList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  TrepComponent* Item = Items(CurIndex);
  Items(NewIndex);
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, Item);
}

// Both indices are validated before the swap, so an out-of-range index throws with the list
// untouched.
void TrepObjectsNotifyList::Exchange(int Index1, int Index2) {
  Items(Index1);
  Items(Index2);
  std::swap(FItems[static_cast<std::size_t>(Index1)], FItems[static_cast<std::size_t>(Index2)]);
}

// Deletes from the end, one item at a time, and sends lnDeleted for each.
void TrepObjectsNotifyList::Clear() {
  while (!FItems.empty()) Delete(Count() - 1);
}

// ---------------------------------------------------------------------------------------------
// TrepComponent: creation and destruction

namespace {

// Every object of a report belongs to the report.
rt::TComponent* RuntimeOwner(rt::TComponent* AOwner) {
  // An object owned by another report object is owned by the report that the owner belongs to, or
  // by no one when that owner has no report above it.
  if (auto* C = dynamic_cast<TrepComponent*>(AOwner)) return C->Report();
  return AOwner;
}

} // namespace

// SetParentFont(true) runs while there is still no parent, so it only sets the flag. SetParent
// then copies the parent's font. Only an owner that is itself a report object becomes the parent.
TrepComponent::TrepComponent(rt::TComponent* AOwner) : rt::TComponent(RuntimeOwner(AOwner)) {
  FObjects.OnNotifyList = [this](TrepComponent* Item, TListNotification Action) { ObjectListNotify(Item, Action); };
  FFont.OnChange = [this](gfx::TFont&) { FontChanged(); };
  SetParentFont(true);
  if (auto* P = dynamic_cast<TrepComponent*>(AOwner)) SetParent(P);
}

// Order matters here. Because SetParent(nullptr) comes first, the parent's lnDeleted notification
// removes this tree's names from the root's index. Only afterwards does DestroyChildren tear down
// the children.
TrepComponent::~TrepComponent() {
  // Leaving its tree allocates nothing; what its editors and selection do must not be refused.
  rt::TMemoryRefusalHold Hold;
  ComponentState.Include(csDestroying);
  // Editors bound to the object let it go, so none keeps a freed object.
  if (auto* M = dynamic_cast<TrepComponentEditorsManager*>(ComponentEditors); M != nullptr && M->Component() == this)
    M->SetComponent(nullptr);
  ComponentEditors = nullptr;
  FFont.OnChange = nullptr;
  FSortedObjects.reset();
  SetParent(nullptr);
  DestroyChildren();
  // A selected object leaves its selection list, which must not keep a freed object.
  if (auto* L = dynamic_cast<TrepSelectedObjectsList*>(FSelectList)) L->Extract(this);
  FSelectList = nullptr;
}

// Each child's destructor calls SetParent(nullptr), which removes the child from this list, so
// deleting element 0 repeatedly empties the list. The destructor has already detached this object,
// so FParent is null when it calls here.
void TrepComponent::DestroyChildren() {
  // A whole tree that goes drops its name index rather than update it for every object; were
  // it asked for meanwhile, it would be built again from what is left.
  if (FParent == nullptr) FSortedObjects.reset();
  // Children of an ancestor report go as well: nothing would free them later.
  while (FObjects.Count() > 0) delete FObjects[0];
}

void TrepComponent::Clear() {
  FSortedObjects.reset();
  int I = 0;
  while (I < FObjects.Count()) {
    TrepComponent* C = FObjects[I];
    if (C->ComponentState.Contains(csAncestor)) {
      C->Clear();
      ++I;
    } else {
      delete C;
    }
  }
}

// Drops the first "Trep" and then the first "View" from the class name. For example,
// "TrepMemoView" becomes "MemoView" and then "Memo". A stored FBaseName takes precedence.
std::string TrepComponent::BaseName() const {
  if (!FBaseName.empty()) return FBaseName;
  std::string S = ClassName();
  if (auto P = S.find("Trep"); P != std::string::npos) S.erase(P, 4);
  if (auto P = S.find("View"); P != std::string::npos) S.erase(P, 4);
  return S;
}

std::string TrepComponent::GetDescription() const { return ClassName(); }

// ---------------------------------------------------------------------------------------------
// The tree

void TrepComponent::SetParent(TrepComponent* Value) {
  // Walks up from the new parent; if this object is on that path, the move would create a cycle,
  // so it throws before any change.
  if (Value != FParent) {
    for (TrepComponent* P = Value; P != nullptr; P = P->FParent)
      if (P == this) throw EComponentError("An object cannot be placed inside itself");
    // Holds the old position so the object can be reinserted there if the new parent's Add throws.
    // FParent still points to the old parent at that moment.
    const int Was = FParent != nullptr ? FParent->FObjects.Remove(this) : -1;
    if (Value != nullptr) {
      try {
        Value->FObjects.Add(this);
      } catch (...) {
        // Refused on its way: the object goes back where it was, held by its parent as before
        // (nothing is refused again after a refusal).
        if (Was >= 0) FParent->FObjects.Insert(Was, this);
        throw;
      }
    }
  }
  // FParent is assigned even when it has not changed, so an object with ParentFont set re-copies
  // its parent's font on every call.
  FParent = Value;
  if (Value != nullptr) SetParentFont(FParentFont);
}

// Pre-order list of all descendants, excluding this object. The list is rebuilt on every call and
// returned by reference, so the next call on the same object overwrites it.
const std::vector<TrepComponent*>& TrepComponent::AllObjects() {
  FAllObjects.clear();
  // Depth first with an explicit stack so deep trees cannot exhaust the call stack.
  std::vector<std::pair<TrepComponent*, int>> Stack{{this, 0}};
  while (!Stack.empty()) {
    auto& [Node, Next] = Stack.back();
    if (Next >= Node->FObjects.Count()) {
      Stack.pop_back();
      continue;
    }
    TrepComponent* C = Node->FObjects[Next++];
    FAllObjects.push_back(C);
    Stack.emplace_back(C, 0);
  }
  return FAllObjects;
}

// Keeps two lists, one for direct children and one for all descendants. The chosen list is cleared
// and refilled on every call.
rt::TList& TrepComponent::ScriptObjectList(bool All) {
  if (!FScriptLists) FScriptLists = std::make_unique<rt::TList[]>(2);
  rt::TList& L = FScriptLists[All ? 1 : 0];
  L.Clear();
  if (All)
    for (TrepComponent* C : AllObjects()) L.Add(C);
  else
    for (TrepComponent* C : FObjects) L.Add(C);
  return L;
}

// An empty name finds nothing. Names are matched with SameText, and the first match in pre-order
// wins. This object's own name is not checked.
TrepComponent* TrepComponent::FindObject(std::string_view AName) {
  if (AName.empty()) return nullptr;
  for (TrepComponent* C : AllObjects())
    if (rt::SameText(C->Name(), AName)) return C;
  return nullptr;
}

// The nearest TrepPage, starting with this object itself, or null if there is none.
TrepPage* TrepComponent::Page() {
  for (TrepComponent* C = this; C != nullptr; C = C->FParent)
    if (auto* P = KindCast<TrepPage>(C)) return P;
  return nullptr;
}

TrepReport* TrepComponent::Report() {
  for (TrepComponent* C = this; C != nullptr; C = C->FParent)
    if (auto* R = KindCast<TrepReport>(C)) return R;
  return nullptr;
}

// Returns null for a root, whereas Root() returns the root itself.
TrepComponent* TrepComponent::TopParent() const {
  if (FParent == nullptr) return nullptr;
  TrepComponent* P = FParent;
  while (P->FParent != nullptr) P = P->FParent;
  return P;
}

TrepComponent* TrepComponent::Root() {
  TrepComponent* P = this;
  while (P->FParent != nullptr) P = P->FParent;
  return P;
}

// If no report lies above this object, the ParentReport of the nearest TrepReportPage is used
// instead.
TrepReport* TrepComponent::GetGlobalReport() {
  if (TrepReport* R = Report()) return R;
  for (TrepComponent* C = this; C != nullptr; C = C->FParent)
    if (auto* P = dynamic_cast<TrepReportPage*>(C)) return P->ParentReport;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Names and the name index

rt::TStringList& TrepComponent::GetSortedObjects() {
  // The index exists only at the root and is built on first use. Under dupIgnore, the first object
  // to claim a name wins: the root first, then descendants in pre-order. Unnamed objects are left
  // out.
  TrepComponent* Top = Root();
  if (!Top->FSortedObjects) {
    auto List = std::make_unique<rt::TStringList>();
    List->SetSorted(true);
    List->Duplicates = rt::dupIgnore;
    if (!Top->Name().empty()) List->AddObject(Top->Name(), Top);
    for (TrepComponent* C : Top->AllObjects())
      if (!C->Name().empty()) List->AddObject(C->Name(), C);
    Top->FSortedObjects = std::move(List);
  }
  return *Top->FSortedObjects;
}

namespace {

// Deletes the entry only if it points to Obj, so an entry with the same name that belongs to
// another object stays.
void RemoveEntry(rt::TStringList& List, const std::string& Name, const TrepComponent* Obj) {
  if (Name.empty()) return;
  const int I = List.IndexOf(Name);
  if (I >= 0 && List.Objects(I) == Obj) List.Delete(I);
}

} // namespace

// Precondition: the root already has an index; ObjectListNotify checks this before calling. Adds
// Item and all of its descendants.
void TrepComponent::IndexAdd(TrepComponent* Item) {
  rt::TStringList& List = *Root()->FSortedObjects;
  try {
    if (!Item->Name().empty()) List.AddObject(Item->Name(), Item);
    for (TrepComponent* C : Item->AllObjects())
      if (!C->Name().empty()) List.AddObject(C->Name(), C);
  } catch (...) {
    // Half added: the index goes, and is built again from the tree when next asked for.
    Root()->FSortedObjects.reset();
    throw;
  }
}

namespace {

// Takes the names of Item's tree out of the index without allocating (an object leaving its tree
// may be freed in a clean-up that must not fail); false where the tree is deeper than the walk
// goes, and the index must go instead.
bool RemoveEntries(rt::TStringList& List, TrepComponent* Item, int Depth) {
  // Recursion stops at 64 levels. A tree with children below that depth returns false, and the
  // caller drops the index.
  constexpr int MaxDepth = 64;
  RemoveEntry(List, Item->Name(), Item);
  if (Item->Objects().Count() == 0) return true;
  if (Depth >= MaxDepth) return false;
  for (TrepComponent* C : Item->Objects())
    if (!RemoveEntries(List, C, Depth + 1)) return false;
  return true;
}

} // namespace

void TrepComponent::IndexRemove(TrepComponent* Item) {
  // An index that cannot be mended is built again from the tree when next asked for.
  if (!RemoveEntries(*Root()->FSortedObjects, Item, 0)) Root()->FSortedObjects.reset();
}

// Added and removed trees update the root's index only when that index exists. After an add, Item
// is no longer a root, so any index it held is discarded in favour of the new root's index.
void TrepComponent::ObjectListNotify(TrepComponent* Item, TListNotification Action) {
  if (Action == lnExtracted) return;
  // An index that does not exist yet is built from the whole tree when first asked for.
  if (Root()->FSortedObjects) {
    if (Action == lnAdded)
      IndexAdd(Item);
    else
      IndexRemove(Item);
  }
  // A tree that joins another one uses that tree's index.
  if (Action == lnAdded) Item->FSortedObjects.reset();
}

// A change of case only is treated as no change and returns early.
void TrepComponent::SetName(std::string_view Value) {
  if (rt::SameText(Value, Name())) return;
  if (!Value.empty() && !IsValidIdent(Value))
    throw EComponentError("'" + std::string(Value) + "' is not a valid component name");
  TrepComponent* Top = Root();
  // Duplicate names are checked against the root's index only for objects inside a report. An
  // object that belongs to an ancestor report cannot be renamed, and its current name fills the
  // message's "%s".
  if (!Value.empty() && Report() != nullptr) {
    rt::TStringList& List = GetSortedObjects();
    const int I = List.IndexOf(std::string(Value));
    if (I >= 0 && List.Objects(I) != this) throw EDuplicateName(ResourceTable().Get("prDupl"));
    if (IsAncestor()) {
      std::string Msg = ResourceTable().Get("clCantRen");
      const auto P = Msg.find("%s");
      if (P != std::string::npos) Msg.replace(P, 2, Name());
      throw rt::Exception(Msg);
    }
  }
  // The owner's own component list is checked as well, so a name taken there is refused even if
  // the index does not list it.
  if (!Value.empty() && Owner() != nullptr) {
    rt::TComponent* Other = Owner()->FindComponent(Value);
    if (Other != nullptr && Other != this)
      throw EComponentError("A component named " + std::string(Value) + " already exists");
  }
  // The index entry is moved to the new name before the base class renames the object. An index
  // that does not exist yet is left to be built later.
  if (Top->FSortedObjects) {
    RemoveEntry(*Top->FSortedObjects, Name(), this);
    if (!Value.empty()) Top->FSortedObjects->AddObject(std::string(Value), this);
  }
  rt::TComponent::SetName(Value);
}

// Picks the lowest free number when the count is guessed well. For example, with Memo1, Memo2 and
// Memo3 in the index, the markers give 4-0-1=3; Memo3 is taken, so N goes on to 4 and the name
// becomes "Memo4". With only Memo1 and Memo3, the guess of 2 is free, so N drops to 1, which is
// taken, and the name becomes "Memo2".
void TrepComponent::CreateUniqueName(TrepReport* DefaultReport) {
  rt::TStringList& L = GetSortedObjects();
  rt::TStringList& S = DefaultReport != nullptr ? DefaultReport->GetSortedObjects() : L;
  // The names of this tree count while searching the report's index.
  std::vector<std::string> Merged;
  // Names from this tree that the report's index lacks are added temporarily and then removed
  // again before SetName.
  if (&S != &L)
    for (int I = 0; I < L.Count(); ++I)
      if (S.IndexOf(L[I]) < 0) {
        S.AddObject(L[I], L.Objects(I));
        Merged.push_back(L[I]);
      }
  const std::string Base = BaseName();
  auto Taken = [&](int N) { return S.IndexOf(Base + std::to_string(N)) >= 0; };
  int N = 1;
  std::vector<std::string> Markers;
  // Below four entries, the search simply counts up from 1.
  if (S.Count() >= 4) {
    // Names sorted between Base + "0" and Base + "A" give a first guess of how many there are.
    for (const std::string& M : {Base + "0", Base + "A"})
      if (S.IndexOf(M) < 0) {
        // Each marker is added with no object attached, so that RemoveEntry with nullptr later
        // removes exactly the markers.
        S.Add(M);
        Markers.push_back(M);
      }
    N = S.IndexOf(Base + "A") - S.IndexOf(Base + "0") - 1;
    while (N > 0 && !Taken(N)) --N;
  }
  while (N < 1 || Taken(N)) ++N;
  // The markers name no object: they must not make those names look taken afterwards.
  for (const std::string& M : Markers) RemoveEntry(S, M, nullptr);
  // Removes the temporarily merged names, so the report's index is back to its own contents before
  // SetName updates it.
  for (const std::string& M : Merged) S.Delete(S.IndexOf(M));
  SetName(Base + std::to_string(N));
}

// ---------------------------------------------------------------------------------------------
// Bounds and anchors

void TrepComponent::SetLeft(double Value) {
  // The rfDontMove and rfDontSize restrictions apply only while designing; at run time every value
  // is accepted.
  if (IsDesigning() && GetRestrictions().Contains(rfDontMove)) return;
  FLeft = Value;
}

void TrepComponent::SetTop(double Value) {
  if (IsDesigning() && GetRestrictions().Contains(rfDontMove)) return;
  FTop = Value;
}

void TrepComponent::SetWidth(double Value) {
  if (IsDesigning() && GetRestrictions().Contains(rfDontSize)) return;
  // Children are anchored to the difference before the new width is stored. Changes of 0.01 or
  // less move nothing.
  if (FObjects.Count() > 0 && std::fabs(Value - FWidth) > 0.01) ApplyAnchors(Value - FWidth, 0);
  FWidth = Value;
}

void TrepComponent::SetHeight(double Value) {
  if (IsDesigning() && GetRestrictions().Contains(rfDontSize)) return;
  if (FObjects.Count() > 0 && std::fabs(Value - FHeight) > 0.01) ApplyAnchors(0, Value - FHeight);
  FHeight = Value;
}

void TrepComponent::SetBounds(double ALeft, double ATop, double AWidth, double AHeight) {
  SetLeft(ALeft);
  SetTop(ATop);
  SetWidth(AWidth);
  SetHeight(AHeight);
}

// Sums Left values up the tree. The sum stops below a dialog page, so positions inside a dialog
// page are relative to it.
double TrepComponent::AbsLeft() const {
  if (FParent == nullptr || FParent->FIsDialogPage) return FLeft;
  return FParent->AbsLeft() + FLeft;
}

double TrepComponent::AbsTop() const {
  if (FParent == nullptr || FParent->FIsDialogPage) return FTop;
  return FParent->AbsTop() + FTop;
}

TrepRect TrepComponent::GetClientArea() const { return TrepRect{0, 0, FWidth, FHeight}; }

// The flag blocks re-entry on this object only. A child resized here runs its own ApplyAnchors for
// its children. Left and right anchors together stretch the child; right alone moves it by the
// delta; neither moves it by the delta divided by 1.18, rounded (10 gives 8). Left alone leaves
// the child in place.
void TrepComponent::ApplyAnchors(double DeltaX, double DeltaY) {
  if (FAnchorsUpdating) return;
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } Guard{FAnchorsUpdating};
  FAnchorsUpdating = true;
  for (int I = 0; I < FObjects.Count(); ++I) {
    TrepComponent* C = FObjects[I];
    const TrepAnchors A = C->Anchors();
    if (DeltaX != 0) {
      if (A.Contains(fraRight) && A.Contains(fraLeft))
        C->SetWidth(C->Width() + DeltaX);
      else if (A.Contains(fraRight))
        C->SetLeft(C->Left() + DeltaX);
      else if (!A.Contains(fraLeft))
        C->SetLeft(C->Left() + RoundHalfEven(DeltaX / 1.18));
    }
    if (DeltaY != 0) {
      if (A.Contains(fraBottom) && A.Contains(fraTop))
        C->SetHeight(C->Height() + DeltaY);
      else if (A.Contains(fraBottom))
        C->SetTop(C->Top() + DeltaY);
      else if (!A.Contains(fraTop))
        C->SetTop(C->Top() + RoundHalfEven(DeltaY / 1.18));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Font and selection

void TrepComponent::SetFont(const gfx::TFont& Value) {
  // Assign fires OnChange, which calls FontChanged. That clears the flag and passes the font on to
  // children that follow their parent's font.
  FFont.Assign(Value);
  FParentFont = false;
}

// SetFont clears FParentFont, so the flag is set again only after the copy.
void TrepComponent::SetParentFont(bool Value) {
  if (Value && FParent != nullptr) SetFont(FParent->FFont);
  FParentFont = Value;
}

// Children that follow their parent's font take this new font in turn, and so pass it further
// down.
void TrepComponent::FontChanged() {
  FParentFont = false;
  for (int I = 0; I < FObjects.Count(); ++I)
    if (FObjects[I]->FParentFont) FObjects[I]->SetParentFont(true);
}

void TrepComponent::SetIsSelected(bool Value) {
  // Selecting means joining the designer's or the interactive preview's selection list; the
  // server has neither, so only deselection has something to do.
  if (!Value) FSelectList = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Mirroring and alignment

void TrepComponent::MirrorPosition(TrepMirrorControlModes MirrorModes) {
  // With mcmOnlyAllowed set, only selected objects or objects with AllowMirrorMode are mirrored.
  // For example, a parent width of 100 with Left 10 and Width 20 gives a new Left of 70.
  if (MirrorModes.Contains(mcmOnlyAllowed) && !IsSelected() && !FAllowMirrorMode) return;
  MirrorContent(MirrorModes);
  if (FParent == nullptr) return;
  const bool Band = KindCast<TrepBand>(this) != nullptr;
  const bool Childless = FObjects.Count() == 0;
  if ((MirrorModes.Contains(mcmRTLObjects) && Childless) || (MirrorModes.Contains(mcmRTLBands) && Band))
    SetLeft(FParent->Width() - (FLeft + FWidth));
  if ((MirrorModes.Contains(mcmBTTObjects) && Childless) || (MirrorModes.Contains(mcmBTTBands) && Band))
    SetTop(FParent->Height() - (FTop + FHeight));
}

// Parts marked baHidden are skipped, and so are invisible parts when IgnoreInvisible is set. Parts
// run in the order of the Left-keyed sort below.
void TrepComponent::AlignChildren(bool IgnoreInvisible, TrepMirrorControlModes MirrorModes) {
  if (FObjects.Count() == 0) return;
  std::vector<TrepView*> Parts;
  for (int I = 0; I < FObjects.Count(); ++I) {
    auto* V = KindCast<TrepView>(FObjects[I]);
    if (V != nullptr && V->Align != baHidden && (!IgnoreInvisible || V->Visible())) Parts.push_back(V);
  }
  // Nothing mirrored and nothing aligned: no part moves (rebuilt pages are mostly so).
  if (MirrorModes.Empty() && std::all_of(Parts.begin(), Parts.end(), [](TrepView* V) { return V->Align == baNone; })) {
    for (TrepView* V : Parts) V->AlignChildren(IgnoreInvisible, MirrorModes);
    return;
  }
  // Sorted by Left; negative positions sort before the others.
  rt::TStringList Sorted;
  Sorted.SetSorted(true);
  Sorted.Duplicates = rt::dupAccept;
  for (TrepView* V : Parts) {
    V->MirrorPosition(MirrorModes);
    // A non-negative Left of 12.5 gives the key "1    12.50". Negative positions get the prefix
    // "0", so they sort before all the others.
    const std::string Key = V->Left() >= 0 ? "1" + Fixed9_2(V->Left()) : "0" + Fixed9_2(-V->Left());
    Sorted.AddObject(Key, V);
  }
  const int N = Sorted.Count();
  auto At = [&](int I) { return static_cast<TrepView*>(Sorted.Objects(I)); };
  // Vertical overlap with a tolerance of 1e-4, so edges that merely touch do not count. For
  // example, a part with Top 0 and Height 10 does not overlap one with Top 10.
  auto Overlap = [](TrepView* A, TrepView* B) {
    return !(A->AbsTop() >= B->AbsTop() + B->Height() - 1e-4 || B->AbsTop() >= A->AbsTop() + A->Height() - 1e-4);
  };
  const TrepRect C = GetClientArea();

  // Runs left to right, so each neighbour has already been placed. A baLeft part takes the nearest
  // earlier part that overlaps it; a baWidth part takes one only if that part starts no further
  // right. The part moves to the neighbour's right edge, or to the client area's left edge if it
  // has no neighbour.
  for (int I = 0; I < N; ++I) {
    TrepView* V = At(I);
    if (V->Align != baLeft && V->Align != baWidth) continue;
    TrepView* Neighbour = nullptr;
    for (int J = I - 1; J >= 0 && Neighbour == nullptr; --J) {
      TrepView* O = At(J);
      if (Overlap(V, O) && (V->Align == baLeft || O->Left() <= V->Left())) Neighbour = O;
    }
    V->SetLeft(Neighbour ? Neighbour->Left() + Neighbour->Width() : C.Left);
  }

  // Mirrors the left pass from the right. A baRight part moves against its neighbour or the client
  // area's right edge. A baWidth part keeps its Left and stretches to that edge.
  for (int I = N - 1; I >= 0; --I) {
    TrepView* V = At(I);
    if (V->Align != baRight && V->Align != baWidth) continue;
    TrepView* Neighbour = nullptr;
    for (int J = I + 1; J < N && Neighbour == nullptr; ++J) {
      TrepView* O = At(J);
      if (Overlap(V, O) && (V->Align == baRight || O->Left() + O->Width() >= V->Left() + V->Width()))
        Neighbour = O;
    }
    const double Edge = Neighbour ? Neighbour->Left() : C.Right;
    if (V->Align == baRight)
      V->SetLeft(Edge - V->Width());
    else
      V->SetWidth(Edge - V->Left());
  }

  // Runs after both passes. baCenter centres only horizontally, baBottom only sets Top, and
  // baClient fills the whole client area.
  for (TrepView* V : Parts) {
    switch (V->Align) {
      case baCenter: V->SetLeft((C.Right - V->Width()) / 2); break;
      case baBottom: V->SetTop(C.Bottom - V->Height()); break;
      case baClient: V->SetBounds(C.Left, C.Top, C.Right - C.Left, C.Bottom - C.Top); break;
      default: break;
    }
  }
  for (TrepView* V : Parts) V->AlignChildren(IgnoreInvisible, MirrorModes);
}

// ---------------------------------------------------------------------------------------------
// Differences

std::u16string TrepComponent::Diff(const TrepComponent* AComponent) const {
  // Writes only the values that differ from AComponent, and returns an empty string if AComponent
  // is null. A band always writes its top. A memo with AutoWidth never writes its width. Font
  // attributes are compared only when this object has its own font.
  if (AComponent == nullptr) return {};
  std::u16string R;
  // Room for the attributes the descendants add to this text: as many as the object's last
  // text had, or a printed memo's.
  R.reserve(LastDiffLength != 0 ? LastDiffLength + DiffRoomSlack : 192);
  const bool Band = KindCast<TrepBand>(this) != nullptr;
  const auto* Memo = KindCast<TrepCustomMemoView>(this);

  if (IsLeftStored() && FloatsDiffer(FLeft, AComponent->FLeft)) AppendXMLAttr<"l">(R, FloatToAttrText(FLeft));
  if (IsTopStored() && (Band || FloatsDiffer(FTop, AComponent->FTop))) AppendXMLAttr<"t">(R, FloatToAttrText(FTop));
  if (IsWidthStored() && FloatsDiffer(FWidth, AComponent->FWidth) && !(Memo && Memo->AutoWidth))
    AppendXMLAttr<"w">(R, FloatToAttrText(FWidth));
  if (IsHeightStored() && FloatsDiffer(FHeight, AComponent->FHeight)) AppendXMLAttr<"h">(R, FloatToAttrText(FHeight));
  auto Bool = [](bool V) { return V ? u"1" : u"0"; };
  auto Int = [](long long V) { return std::to_string(V); };
  if (FVisible != AComponent->FVisible) AppendXMLAttr<"Visible">(R, Bool(FVisible));
  if (!FParentFont) {
    const gfx::TFont& F = FFont;
    const gfx::TFont& A = AComponent->FFont;
    if (F.Name() != A.Name()) AppendXMLAttrEscaped<"Font.Name">(R, std::string_view(F.Name()));
    if (F.Size() != A.Size()) AppendXMLAttr<"Font.Size">(R, Int(F.Size()));
    if (F.Color() != A.Color()) AppendXMLAttr<"Font.Color">(R, Int(F.Color()));
    if (F.Style() != A.Style()) AppendXMLAttr<"Font.Style">(R, Int(F.Style()));
    if (F.Charset() != A.Charset()) AppendXMLAttr<"Font.Charset">(R, Int(F.Charset()));
  }
  if (FParentFont != AComponent->FParentFont) AppendXMLAttr<"ParentFont">(R, Bool(FParentFont));
  if (Tag != AComponent->Tag) AppendXMLAttr<"Tag">(R, Int(Tag));
  if (FAllowMirrorMode != AComponent->FAllowMirrorMode) AppendXMLAttr<"AllowMirrorMode">(R, Bool(FAllowMirrorMode));
  return R;
}

// ---------------------------------------------------------------------------------------------
// TrepReportComponent

TrepReportComponent::TrepReportComponent(rt::TComponent* AOwner) : TrepComponent(AOwner) {}

// A ShiftObject that handles messages is told that this object is going, so it keeps no pointer to
// a freed object.
TrepReportComponent::~TrepReportComponent() {
  if (ShiftObject != nullptr) {
    if (auto* H = dynamic_cast<TrepMessageHandler*>(ShiftObject)) {
      TrepMessage M{repMsgObjectDestroyed, this};
      H->DefaultHandler(M);
    }
    ShiftObject = nullptr;
  }
}

// The base class cannot draw; any subclass that is drawn must override this.
void TrepReportComponent::Draw(gfx::TCanvas&, double, double, double, double) {
  throw EAbstractError("Abstract Error");
}

// Only direct children that are report components are drawn. Each takes the design flag first, and
// owner-drawn children are skipped.
void TrepReportComponent::DrawChilds(gfx::TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX,
                                     double OffsetY, bool AHighlighted, bool AIsDesigning) {
  for (int I = 0; I < Objects().Count(); ++I) {
    auto* C = KindCast<TrepReportComponent>(Objects()[I]);
    if (C == nullptr) continue;
    C->SetIsDesigning(AIsDesigning);
    if (!C->IsOwnerDraw()) C->InteractiveDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY, AHighlighted, gfx::clNone);
  }
}

void TrepReportComponent::DrawHighlight(gfx::TCanvas&, double, double, double, double, gfx::TColor) {}

// Highlighted is true only while Draw runs, and it is reset even if Draw throws. The highlight is
// drawn afterwards, also for selected objects outside the designer.
void TrepReportComponent::InteractiveDraw(gfx::TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX,
                                          double OffsetY, bool AHighlighted, gfx::TColor hlColor) {
  Highlighted = AHighlighted;
  try {
    Draw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
  } catch (...) {
    Highlighted = false;
    throw;
  }
  Highlighted = false;
  if (AHighlighted || (IsSelected() && !IsDesigning())) DrawHighlight(Canvas, ScaleX, ScaleY, OffsetX, OffsetY, hlColor);
}

void TrepReportComponent::DrawWithChilds(gfx::TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX,
                                         double OffsetY, bool AHighlighted, bool AIsDesigning) {
  InteractiveDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY, AHighlighted, gfx::clNone);
  DrawChilds(Canvas, ScaleX, ScaleY, OffsetX, OffsetY, AHighlighted, AIsDesigning);
}

// Pairs with AfterPrint: the flag records that there is a state to restore.
void TrepReportComponent::BeforePrint() {
  KeepPrintState();
  FPrintStateKept = true;
}

// The flag is cleared only after the restore, so an AfterPrint that throws can run again in full.
void TrepReportComponent::AfterPrint() {
  if (!FPrintStateKept) return;
  // Cleared only once all is back: an AfterPrint cut short is done again whole.
  RestorePrintState();
  FPrintStateKept = false;
}

// Right and Bottom hold the width and height here, which RestorePrintState passes back to
// SetBounds in those positions.
void TrepReportComponent::KeepPrintState() { OriginalRect = TrepRect{Left(), Top(), Width(), Height()}; }

void TrepReportComponent::RestorePrintState() {
  SetBounds(OriginalRect.Left, OriginalRect.Top, OriginalRect.Right, OriginalRect.Bottom);
}

// Absolute rectangle in report units, with Right and Bottom as true edges.
TrepRect TrepReportComponent::GetRealBounds() {
  return TrepRect{AbsLeft(), AbsTop(), AbsLeft() + Width(), AbsTop() + Height()};
}

// ---------------------------------------------------------------------------------------------
// TrepPage

TrepPage::TrepPage(rt::TComponent* AOwner) : TrepComponent(AOwner) { frComponentStyle.Include(csAcceptsRepComponents); }

// For example, OffsetX 10, Width 100 and ScaleX 1.5 give pixel columns 15 to 165.
void TrepPage::Draw(gfx::TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
  // The page itself draws only the custom editors a preview or designer attached to it.
  auto* M = dynamic_cast<TrepComponentEditorsManager*>(ComponentEditors);
  if (M == nullptr) return;
  const gfx::TRect R{RoundHalfEven(OffsetX * ScaleX), RoundHalfEven(OffsetY * ScaleY),
                     RoundHalfEven((OffsetX + Width()) * ScaleX), RoundHalfEven((OffsetY + Height()) * ScaleY)};
  M->DrawCustomEditor(Canvas, R);
}

// ---------------------------------------------------------------------------------------------
// Copies and streams

void TrepComponent::Assign(TrepComponent* Source) {
  // A null or identical source leaves the object unchanged.
  if (Source == nullptr || Source == this) return;
  // When either side is a report, the copy goes through a memory stream: the source is saved with
  // its defaults and then loaded back.
  if (KindCast<TrepReport>(this) != nullptr || KindCast<TrepReport>(Source) != nullptr) {
    rt::TMemoryStream S;
    Source->SaveToStream(S, false, true, false);
    S.SetPosition(0);
    LoadFromStream(S);
    return;
  }
  // The tree SaveToStream would write, read as LoadFromStream reads it, without writing it out
  // as text and parsing it back: preparing a report copies every object of its pages this way.
  TrepXMLDocument Doc;
  {
    TrepXMLSerializer W(nullptr);
    W.HandleNestedProperties = true;
    W.SaveAncestorOnly = Source->AncestorOnlyStream;
    W.SetOwner(Source->Report());
    W.SerializeDefaultValues = true;
    W.IgnoreName = Source->OriginalComponent != nullptr && Source->frComponentStyle.Contains(csObjectsContainer);
    W.WriteRootComponent(Source, false, Doc.Root(), false);
  }
  // A null stream with the document's root item makes the serializer read the tree from memory.
  ReadFrom(nullptr, Doc.Root());
}

// Copies the whole tree, defaults included, through a memory stream. Streaming is passed through,
// so an inherited report's copy is written whole.
void TrepComponent::AssignAll(TrepComponent* Source, bool Streaming) {
  if (Source == nullptr || Source == this) return;
  rt::TMemoryStream S;
  Source->SaveToStream(S, true, true, Streaming);
  S.SetPosition(0);
  LoadFromStream(S);
}

// After the copy, source and copy objects are paired by their pre-order position; this assumes
// both trees have the same shape. Entries beyond the shorter list are left as they are.
void TrepComponent::AssignAllWithOriginals(TrepComponent* Source, bool Streaming) {
  AssignAll(Source, Streaming);
  if (Source == nullptr || Source == this) return;
  AliasName = Source->AliasName;
  OriginalComponent = Source->OriginalComponent;
  const std::vector<TrepComponent*> From = Source->AllObjects();
  const std::vector<TrepComponent*>& To = AllObjects();
  for (std::size_t I = 0; I < From.size() && I < To.size(); ++I) {
    To[I]->AliasName = From[I]->AliasName;
    To[I]->OriginalComponent = From[I]->OriginalComponent;
  }
}

void TrepComponent::LoadFromStream(rt::TStream& Stream) { ReadFrom(&Stream, nullptr); }

// Clears existing children unless only ancestor data is being read. The serializer's errors reach
// the report exactly once, either after a normal read or from the destructor when the read throws;
// std::exchange makes the second call a no-op.
void TrepComponent::ReadFrom(rt::TStream* Stream, TrepXMLItem* Item) {
  if (!AncestorOnlyStream) Clear();
  TrepXMLSerializer S(Stream);
  S.HandleNestedProperties = true;
  S.ReportUnknownProperties = true;
  TrepReport* R = Report();
  // The report hears of the serializer while it reads, and takes its problems afterwards: where
  // the read ended, so that a refusal there ends the load as any other would; when the read threw,
  // as the reading ends, never refused.
  struct TReading {
    TrepReport* R;
    TrepXMLSerializer& S;
    bool Taken = false;
    void TakeErrors() {
      if (R == nullptr || std::exchange(Taken, true)) return;
      R->SetXMLSerializer(nullptr);
      R->Errors().AddStrings(S.Errors());
    }
    ~TReading() {
      rt::TMemoryRefusalHold Hold;
      TakeErrors();
    }
  } Reading{R, S};
  std::unique_lock<std::recursive_mutex> Lock(FormsLock(), std::defer_lock);
  if (R != nullptr) {
    // A report read afresh counts its pictures afresh; a parent read into it counts on.
    if (R == this && !AncestorOnlyStream) R->ImagePixels.Reset();
    S.ImagePixels = &R->ImagePixels;
    R->SetXMLSerializer(&S);
    S.OnGetCustomDataEvent = R->OnGetCustomData;
    S.SetOwner(R);
    // The lock is taken only for a report whose engine options enable thread safety, so other
    // reports load without waiting.
    if (R->EngineOptions.EnableThreadSafe) Lock.lock();
  }
  // Every other load waits on that lock: this one never waits for a turn while it holds it.
  std::optional<rt::TTurnWaitOff> NoTurnWait;
  // Turn waiting is switched off only while this load holds the lock.
  if (Lock.owns_lock()) NoTurnWait.emplace();
  // A template holds its pictures as their files' bytes: the pages made of it draw them.
  gfx::TDeferredDecodingScope Deferred;
  S.ReadRootComponent(this, Item);
  Reading.TakeErrors();
  // A refusal the reading of one object took for that object's fault (and listed) still ends the
  // load: what was refused is missing from the report.
  rt::CheckWorkStop();
}

// Without Streaming, an inherited report resolves each ancestor name through ReportGetAncestor.
// Custom data is saved only on a full save.
void TrepComponent::SaveToStream(rt::TStream& Stream, bool SaveChildren, bool SaveDefaultValues, bool Streaming) {
  TrepXMLSerializer S(&Stream);
  S.HandleNestedProperties = true;
  S.SaveAncestorOnly = AncestorOnlyStream;
  S.SetOwner(Report());
  S.SerializeDefaultValues = SaveDefaultValues;
  S.IgnoreName = OriginalComponent != nullptr && frComponentStyle.Contains(csObjectsContainer);
  if (auto* R = KindCast<TrepReport>(this); R != nullptr) {
    if (!AncestorOnlyStream) S.OnSaveCustomDataEvent = R->OnSaveCustomData;
    // An inherited report writes its ancestor objects as differences from its parent's copy;
    // a streamed copy is written whole.
    if (!Streaming && R->ParentReportObject() != nullptr)
      S.OnGetAncestor = [R](const std::string& Name, TrepComponent*& Ancestor) { R->ReportGetAncestor(Name, Ancestor); };
  }
  S.WriteRootComponent(this, SaveChildren, nullptr, Streaming);
}

// For example, the text <A x="1"/> has its first blank at 2, so substr(3, 5) gives x="1". The
// object's Diff and, for a null band, its position follow.
std::u16string TrepComponent::AllDiff(TrepComponent* AComponent) {
  rt::TStringStream Out;
  {
    TrepXMLSerializer S(&Out);
    S.WriteComponent(this, AComponent);
  }
  // "<Class attributes/>": the attributes.
  std::u16string Text = rt::Utf8ToUtf16(Out.DataString());
  const std::size_t Blank = Text.find(u' ');
  std::u16string R;
  if (Blank != std::u16string::npos && Text.size() >= Blank + 3) R = Text.substr(Blank + 1, Text.size() - Blank - 3);
  if (AComponent != nullptr) R += u" " + Diff(AComponent);
  if (KindCast<TrepNullBand>(this) != nullptr)
    R += u" l=\"" + VariantToXMLText(rt::Variant(Left())) + u"\" t=\"" + VariantToXMLText(rt::Variant(Top())) + u"\"";
  return R;
}

// ---------------------------------------------------------------------------------------------
// Published properties

namespace repProp {

namespace {

using Getter = double (TrepComponent::*)() const;
using Setter = void (TrepComponent::*)(double);
using StoredTest = bool (TrepComponent::*)() const;

// An unchecked cast: every property built here is registered only on report object classes.
TrepComponent* C(rt::TObject* O) { return static_cast<TrepComponent*>(O); }

// Describes a floating-point bound. Reads and writes go through the member pointers, and the
// stored test decides whether it is written out.
rt::TPropInfo Bound(const char* Name, Getter Get, Setter Set, StoredTest Stored) {
  return rt::TPropInfo(Name, rt::tkFloat, "Extended", [Get](rt::TObject* O) { return rt::Variant((C(O)->*Get)()); },
                       [Set](rt::TObject* O, const rt::Variant& V) { (C(O)->*Set)(V.ToDouble()); })
      .WithStored([Stored](rt::TObject* O) { return (C(O)->*Stored)(); });
}

// Describes a Boolean property with a default, so a value equal to the default need not be written
// out.
rt::TPropInfo Flag(const char* Name, bool (TrepComponent::*Get)() const, std::function<void(TrepComponent*, bool)> Set,
                   long long Default) {
  return rt::TPropInfo(Name, rt::tkEnumeration, "Boolean", [Get](rt::TObject* O) { return rt::Variant((C(O)->*Get)()); },
                       [Set](rt::TObject* O, const rt::Variant& V) { Set(C(O), V.ToBoolean()); })
      .WithDefault(Default);
}

} // namespace

rt::TPropInfo Left() { return Bound("Left", &TrepComponent::Left, &TrepComponent::SetLeft, &TrepComponent::IsLeftStored); }
rt::TPropInfo Top() { return Bound("Top", &TrepComponent::Top, &TrepComponent::SetTop, &TrepComponent::IsTopStored); }
rt::TPropInfo Width() {
  return Bound("Width", &TrepComponent::Width, &TrepComponent::SetWidth, &TrepComponent::IsWidthStored);
}
rt::TPropInfo Height() {
  return Bound("Height", &TrepComponent::Height, &TrepComponent::SetHeight, &TrepComponent::IsHeightStored);
}

// Read-only property. It is written out only when the object does not use its parent's font.
rt::TPropInfo Font() {
  return rt::TPropInfo("Font", rt::tkClass, "TFont", [](rt::TObject* O) { return rt::VarFromObject(&C(O)->Font()); })
      .WithStored([](rt::TObject* O) { return !C(O)->ParentFont(); });
}

rt::TPropInfo ParentFont() {
  return Flag("ParentFont", &TrepComponent::ParentFont, [](TrepComponent* O, bool V) { O->SetParentFont(V); }, 1);
}

rt::TPropInfo Visible() {
  return Flag("Visible", &TrepComponent::Visible, [](TrepComponent* O, bool V) { O->SetVisible(V); }, 1);
}

rt::TPropInfo AllowMirrorMode() {
  return Flag("AllowMirrorMode", &TrepComponent::AllowMirrorMode,
              [](TrepComponent* O, bool V) { O->SetAllowMirrorMode(V); }, 0);
}

// Tag is passed as a 64-bit integer and narrowed to intptr_t on write. The default is 0.
rt::TPropInfo Tag() {
  return rt::TPropInfo("Tag", rt::tkInteger, "NativeInt", [](rt::TObject* O) { return rt::Variant(static_cast<long long>(C(O)->Tag)); },
                       [](rt::TObject* O, const rt::Variant& V) { C(O)->Tag = static_cast<std::intptr_t>(V.ToInt64()); })
      .WithDefault(0);
}

rt::TPropInfo Description() { return rt::TPropInfo::Field<TrepComponent>("Description", rt::tkString, "string", &TrepComponent::Description); }

// Written out only when the value is positive.
rt::TPropInfo IndexTag() {
  return rt::TPropInfo("IndexTag", rt::tkInteger, "NativeInt",
                       [](rt::TObject* O) { return rt::Variant(static_cast<long long>(C(O)->IndexTag)); },
                       [](rt::TObject* O, const rt::Variant& V) { C(O)->IndexTag = static_cast<std::intptr_t>(V.ToInt64()); })
      .WithStored([](rt::TObject* O) { return C(O)->IndexTag > 0; });
}

rt::TPropInfo GroupIndex() { return Int("GroupIndex", &TrepComponent::GroupIndex, 0); }

// The set travels as its integer bitmask in both directions. The default is the empty set.
rt::TPropInfo Restrictions() {
  return rt::TPropInfo("Restrictions", rt::tkSet, "TrepRestrictions",
                       [](rt::TObject* O) { return rt::Variant(static_cast<long long>(C(O)->Restrictions().ToInt())); },
                       [](rt::TObject* O, const rt::Variant& V) {
                         C(O)->SetRestrictions(TrepRestrictions::FromInt(static_cast<unsigned>(V.ToInt64())));
                       })
      .WithDefault(0);
}

// The default is left plus top, the combination that ApplyAnchors leaves in place.
rt::TPropInfo Anchors() {
  return rt::TPropInfo("Anchors", rt::tkSet, "TrepAnchors",
                       [](rt::TObject* O) { return rt::Variant(static_cast<long long>(C(O)->Anchors().ToInt())); },
                       [](rt::TObject* O, const rt::Variant& V) {
                         C(O)->SetAnchors(TrepAnchors::FromInt(static_cast<unsigned>(V.ToInt64())));
                       })
      .WithDefault(TrepAnchors{fraLeft, fraTop}.ToInt());
}

} // namespace repProp

// Adds Description and IndexTag to the properties inherited from TrepComponent.
rt::TClass TrepReportComponent::ClassInfo() {
  static const rt::TClassInfo Info("TrepReportComponent", TrepComponent::ClassInfo(),
                                   [] { return new TrepReportComponent(nullptr); },
                                   {repProp::Description(), repProp::IndexTag()});
  return &Info;
}

// A page publishes Tag, Font and Visible, and its factory builds a page with no owner.
rt::TClass TrepPage::ClassInfo() {
  static const rt::TClassInfo Info("TrepPage", TrepComponent::ClassInfo(), [] { return new TrepPage(nullptr); },
                                   {repProp::Tag(), repProp::Font(), repProp::Visible()});
  return &Info;
}
