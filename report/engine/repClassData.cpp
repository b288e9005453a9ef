// Dialog components and controls, datasets, the process-wide dataset list and the report's
// dataset lists.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/gfx/Graphics.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClassData.h"
#include "platform/rt/Streaming.h"
#include "report/engine/repClassPage.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repUtils.h"
#include "report/engine/repRes.h"

namespace {

// Every dataset while it exists, by address, with its serial.
std::unordered_map<const TrepDataSet*, std::uint64_t>& GlobalDataSets() {
  // Heap-allocated and never deleted, so the map still exists for any dataset destroyed while
  // statics are being torn down. The value is the dataset's serial, which tells a live dataset
  // apart from a later one built at the same address.
  static auto* List = new std::unordered_map<const TrepDataSet*, std::uint64_t>;
  return *List;
}
// Creation order, for lookups that take the first match.
std::vector<TrepDataSet*>& GlobalDataSetOrder() {
  // Read and changed only under GlobalDataSetListLock. The constructor appends and the destructor
  // removes, so iteration runs from the oldest living dataset to the newest.
  static auto* List = new std::vector<TrepDataSet*>;
  return *List;
}
// Starts at 1, so the serial 0 that a link stores for "no dataset" never matches a listed dataset.
std::atomic<std::uint64_t> NextSerial{1};
// Counts datasets gone; a thread's last answer of IsLiveDataSet holds while it is unchanged.
std::atomic<std::uint64_t> DataSetsGone{0};
// One thread's last positive answer from IsLiveDataSet: the dataset, its serial, and the
// DataSetsGone count seen when the map confirmed it.
struct TLiveCheck {
  const TrepDataSet* DataSet = nullptr;
  std::uint64_t Serial = 0;
  std::uint64_t Gone = 0;
};
// Per thread, so the cache needs no lock. A thread only ever trusts an answer it looked up itself.
thread_local TLiveCheck LastLive;

// Equality under rt::Utf8CompareText. The header describes the matches this serves as ignoring
// letter case.
bool SameText(const std::string& A, const std::string& B) {
  return rt::Utf8CompareText(A, B) == 0;
}

} // namespace

// Recursive, so a thread that already holds it may lock it again without deadlocking.
std::recursive_mutex& GlobalDataSetListLock() {
  static std::recursive_mutex M;
  return M;
}

// Worked example: a thread checks dataset A with serial 5 while DataSetsGone is 3. The map
// confirms it, and {A, 5, 3} is cached. Later calls with A and 5 return true at once while the
// counter stays at 3. Once any dataset is destroyed the counter becomes 4, and the next call takes
// the lock and looks A up again.
bool IsLiveDataSet(const TrepDataSet* DataSet, std::uint64_t Serial) {
  if (DataSet == nullptr) return false;
  // Every view of a band asks about the same dataset: while no dataset has gone since this
  // thread found it live, it still is, without the lock and the lookup.
  if (LastLive.DataSet == DataSet && LastLive.Serial == Serial &&
      LastLive.Gone == DataSetsGone.load(std::memory_order_acquire))
    return true;
  std::lock_guard L(GlobalDataSetListLock());
  auto It = GlobalDataSets().find(DataSet);
  // A missing entry means the dataset is gone. A different serial means another dataset now
  // occupies the same address.
  if (It == GlobalDataSets().end() || It->second != Serial) return false;
  // A relaxed load is enough here because the destructor increments the counter while holding the
  // same lock.
  LastLive = {DataSet, Serial, DataSetsGone.load(std::memory_order_relaxed)};
  return true;
}

// Walks the creation-order list, so among several datasets with the same user name the oldest one
// wins.
TrepDataSet* FindDataSetInGlobalList(TrepDataSet* DataSet, const std::string& Name, TrepComponent* Component) {
  if (Name.empty()) return nullptr;
  // Without a component the list is not searched at all; the caller's DataSet comes back as given.
  if (Component == nullptr) return DataSet;
  auto* AsReport = dynamic_cast<TrepReport*>(Component);
  std::lock_guard L(GlobalDataSetListLock());
  for (TrepDataSet* D : GlobalDataSetOrder()) {
    if (!SameText(D->UserName(), Name)) continue;
    // Only a report component filters by owner. A dataset with no report matches any report; one
    // owned by a different report is skipped. For report R1, a dataset "Orders" owned by R2 is
    // passed over in favour of a later "Orders" with no owner.
    if (AsReport != nullptr) {
      TrepReport* Owner = D->Report();
      if (Owner != nullptr && Owner != AsReport) continue;
    }
    return D;
  }
  return DataSet;
}

// Clears every ReportRef pointing at this report, so a dataset destroyed later does not notify it.
void ForgetReportInDataSets(const TrepReport* Report) {
  std::lock_guard L(GlobalDataSetListLock());
  for (TrepDataSet* D : GlobalDataSetOrder())
    if (D->ReportRef == Report) D->ReportRef = nullptr;
}

// List is cleared first and then refilled in creation order. Disabled datasets and datasets
// without a user name are left out.
void ListGlobalDataSets(rt::TStrings& List) {
  std::lock_guard L(GlobalDataSetListLock());
  List.Clear();
  for (TrepDataSet* D : GlobalDataSetOrder())
    if (D->Enabled && !D->UserName().empty()) List.AddObject(D->UserName(), D);
}

// The report is the component itself, or else the component's report.
TrepDataSet* FindDataSet(TrepComponent* Component, TrepDataSet* DataSet, const std::string& DSName) {
  TrepReport* R = dynamic_cast<TrepReport*>(Component);
  if (R == nullptr && Component != nullptr) R = Component->Report();
  // With no report, R is nullptr and the global lookup returns DataSet without searching. With
  // UseGlobalDataSetList set, the global lookup falls back to DataSet when no name matches.
  if (R == nullptr || R->EngineOptions.UseGlobalDataSetList) return FindDataSetInGlobalList(DataSet, DSName, R);
  // Here a miss returns nullptr rather than DataSet. A matching item whose dataset is gone also
  // yields nullptr, because Item->DataSet() checks liveness.
  TrepReportDataSets& Enabled = R->EnabledDataSets();
  for (int I = 0; I < Enabled.Count(); ++I) {
    TrepDataSetItem* Item = Enabled.Items(I);
    if (SameText(Item->DataSetName(), DSName)) return Item->DataSet();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Dialog components and controls

TrepDialogComponent::TrepDialogComponent(rt::TComponent* AOwner) : TrepReportComponent(AOwner) {
  // Kept out of the preview and given the fixed 28 by 28 icon size.
  frComponentStyle.Exclude(csPreviewVisible);
  SetWidth(28);
  SetHeight(28);
}

void TrepDialogComponent::DefineProperties(rt::TFiler& Filer) {
  // Outside a report no pixel position is stored or read.
  if (Report() == nullptr) return;
  Filer.DefineProperty(
      "pLeft", [this](rt::TReader& R) { SetLeft(static_cast<double>(R.ReadInteger())); },
      [this](rt::TWriter& W) { W.WriteInteger(RoundHalfEven(Left())); }, true);
  Filer.DefineProperty(
      "pTop", [this](rt::TReader& R) { SetTop(static_cast<double>(R.ReadInteger())); },
      [this](rt::TWriter& W) { W.WriteInteger(RoundHalfEven(Top())); }, true);
}

void TrepDialogComponent::Draw(gfx::TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
  (void)OffsetX;
  (void)OffsetY;
  // Nothing is drawn outside the designer. While designing, the size is reset to 28 before each
  // paint, so the icon keeps that size whatever was assigned.
  if (!IsDesigning()) return;
  SetWidth(28);
  SetHeight(28);
  Canvas.Brush = gfx::TBrush{gfx::TColor(0xFF00000F), gfx::bsSolid};
  Canvas.Pen = gfx::TPen{gfx::TColor(0x808080)};
  Canvas.Rectangle(RoundHalfEven(ScaleX * Left()), RoundHalfEven(ScaleY * Top()),
                   RoundHalfEven(ScaleX * (Left() + Width())), RoundHalfEven(ScaleY * (Top() + Height())));
}

namespace {

std::mutex& ParentFormLock() {
  static std::mutex M;
  return M;
}

} // namespace

rt::TClass TParentForm::ClassInfo() {
  static const rt::TClassInfo Info("TParentForm", rt::TForm::ClassInfo());
  return &Info;
}

// The function-local static is initialised once, even when several threads ask at the same time.
TParentForm& ParentFormInstance() {
  // Never freed: controls of reports still alive at the end of the process may sit on it.
  static TParentForm* F = [] {
    auto* P = new TParentForm(nullptr);
    P->SetName("ParentForm");
    return P;
  }();
  return *F;
}

// The pixel density comes from the owning dialog control or page; otherwise the default of 96
// stays.
TrepDialogControl::TrepDialogControl(rt::TComponent* AOwner) : TrepReportComponent(AOwner) {
  if (auto* C = dynamic_cast<TrepDialogControl*>(AOwner)) CurrentPPI = C->CurrentPPI;
  else if (auto* D = dynamic_cast<TrepDialogPage*>(AOwner)) CurrentPPI = D->CurrentPPI;
  // A placeholder control, so FControl is never empty. A concrete class replaces it through
  // SetControl in its own constructor.
  SetControl(std::make_unique<rt::TGraphicControl>(nullptr));
}

TrepDialogControl::~TrepDialogControl() {
  // The children's controls leave this one before it goes; on the hidden form the move is
  // serialised like every other.
  PlaceControl(nullptr);
}

// Only a dialog control whose control accepts children can host. Any other dialog control falls
// through to the hidden form, since it is not a page.
rt::TWinControl* TrepDialogControl::ControlParentFor(TrepComponent* Value) const {
  if (auto* C = dynamic_cast<TrepDialogControl*>(Value))
    if (auto* W = dynamic_cast<rt::TWinControl*>(C->Control()); W != nullptr && (W->ControlStyle & rt::csAcceptsControls))
      return W;
  if (auto* D = dynamic_cast<TrepDialogPage*>(Value)) return &D->Form();
  return &ParentFormInstance();
}

// Returns early when there is no control or the parent is unchanged.
void TrepDialogControl::PlaceControl(rt::TWinControl* Parent) {
  if (!FControl || FControl->Parent() == Parent) return;
  TParentForm* Hidden = &ParentFormInstance();
  // Only moves onto or off the shared hidden form take ParentFormLock. Other parents belong to one
  // report's page or control.
  if (Parent == Hidden || FControl->Parent() == Hidden) {
    std::lock_guard<std::mutex> Lock(ParentFormLock());
    FControl->SetParent(Parent);
  } else {
    FControl->SetParent(Parent);
  }
}

void TrepDialogControl::SetControl(std::unique_ptr<rt::TControl> AControl) {
  // The previous control is taken off its parent before the unique_ptr releases it.
  PlaceControl(nullptr);
  FControl = std::move(AControl);
  // Called from the concrete class's constructor: the class name is that class's now.
  std::string N = ClassName();
  // Worked example: "TrepEditControl" loses the "Trep" prefix to become "EditControl". The first
  // "Control" is then cut out, which leaves the base name "Edit".
  if (N.rfind("Trep", 0) == 0) N.erase(0, 4);
  if (const auto P = N.find("Control"); P != std::string::npos) N.erase(P, 7);
  SetBaseName(N);
  FControl->SetName(Name());
  FControl->SetText("");
  FControl->SetVisible(Visible());
  FControl->Anchors = Anchors().ToInt();
  FControl->Font().Assign(Font());
  FControl->SetParentFont(ParentFont());
  // Bounds go on before the events are connected, and placement comes last, once the control
  // carries the object's name, font and size.
  ApplyBounds();
  ConnectEvents();
  PlaceControl(ControlParentFor(Parent()));
}

void TrepDialogControl::ApplyBounds() {
  // Design units are taken at 96 per inch and scaled to CurrentPPI, then converted with
  // FormPixels. At 144 PPI, a Left of 100 becomes FormPixels(150).
  auto Scale = [this](double V) { return FormPixels(CurrentPPI * V / 96.0); };
  FControl->SetBounds(Scale(Left()), Scale(Top()), Scale(Width()), Scale(Height()));
}

void TrepDialogControl::ConnectEvents() {
  rt::TControl& C = *FControl;
  // An empty script event yields no handler at all, so the control's event stays unassigned. That
  // is how a host can see which events have listeners.
  auto Notify = [this](const TrepNotifyEvent& Event) -> rt::TNotifyEvent {
    if (Event.empty()) return nullptr;
    return [this, &Event](rt::TObject*) {
      // The event is checked again at call time, because the script event can be cleared after the
      // handler was connected. Nothing runs once the object has no report.
      if (TrepReport* R = Report(); R != nullptr && !Event.empty()) R->DoNotifyEvent(this, Event);
    };
  };
  C.OnClick = Notify(OnClick);
  C.OnDblClick = Notify(OnDblClick);
  auto Mouse = [this](const TrepNotifyEvent& Event) -> rt::TMouseEvent {
    if (Event.empty()) return nullptr;
    return [this, &Event](rt::TObject*, rt::TMouseButton B, rt::TShiftState S, int X, int Y) {
      TrepReport* R = Report();
      if (Event.empty() || R == nullptr) return;
      // Script mouse handlers receive one array: the object, then the button and shift state as
      // integers, then X and Y.
      rt::Variant P = rt::VarArrayOf({rt::VarFromObject(this), static_cast<int>(B), static_cast<int>(S), X, Y});
      R->DoParamEvent(Event, P);
    };
  };
  C.OnMouseDown = Mouse(OnMouseDown);
  C.OnMouseUp = Mouse(OnMouseUp);
  // Assigned nullptr first, so a mouse-move handler from an earlier call is dropped when
  // OnMouseMove is now empty.
  C.OnMouseMove = nullptr;
  if (!OnMouseMove.empty())
    C.OnMouseMove = [this](rt::TObject*, rt::TShiftState S, int X, int Y) {
      TrepReport* R = Report();
      if (OnMouseMove.empty() || R == nullptr) return;
      rt::Variant P = rt::VarArrayOf({rt::VarFromObject(this), static_cast<int>(S), X, Y});
      R->DoParamEvent(OnMouseMove, P);
    };
  // Exactly one of the edit, memo or combo box casts can apply; any other control gets no change
  // handler.
  const rt::TNotifyEvent Change = Notify(OnChange);
  if (auto* E = dynamic_cast<rt::TEdit*>(&C)) E->OnChange = Change;
  else if (auto* M = dynamic_cast<rt::TMemo*>(&C)) M->OnChange = Change;
  else if (auto* X = dynamic_cast<rt::TCustomComboBox*>(&C)) X->OnChange = Change;
  // Focus and key events exist only on windowed controls, so a graphic control stops here.
  auto* W = dynamic_cast<rt::TWinControl*>(&C);
  if (W == nullptr) return;
  W->OnEnter = Notify(OnEnter);
  W->OnExit = Notify(OnExit);
  auto Key = [this](const TrepNotifyEvent& Event) -> rt::TKeyEvent {
    if (Event.empty()) return nullptr;
    return [this, &Event](rt::TObject*, std::uint16_t& K, rt::TShiftState S) {
      if (TrepReport* R = Report()) R->DoKeyEvent(this, Event, K, S);
    };
  };
  W->OnKeyDown = Key(OnKeyDown);
  W->OnKeyUp = Key(OnKeyUp);
  // Same pattern as the mouse move: cleared first, then set only when a script handler is named.
  W->OnKeyPress = nullptr;
  if (!OnKeyPress.empty())
    W->OnKeyPress = [this](rt::TObject*, char16_t& K) {
      if (TrepReport* R = Report()) R->DoKeyPressEvent(this, OnKeyPress, K);
    };
}

void TrepDialogControl::Draw(gfx::TCanvas&, double, double, double, double) {
  // Controls paint themselves only in a designer, which the server does not have.
}

// Only a dialog page or another dialog control may be the parent.
bool TrepDialogControl::IsAcceptAsChild(TrepComponent* AParent) {
  return dynamic_cast<TrepDialogPage*>(AParent) != nullptr || dynamic_cast<TrepDialogControl*>(AParent) != nullptr;
}

bool TrepDialogControl::IsAcceptControls() const { return (FControl->ControlStyle & rt::csAcceptsControls) != 0; }

// The recursion runs through Objects() before this control's own bounds are reapplied, so every
// nested control is rescaled.
void TrepDialogControl::UpdateControlsPPI(int NewPPI) {
  for (int I = 0; I < Objects().Count(); ++I)
    if (auto* C = dynamic_cast<TrepDialogControl*>(Objects().Items(I))) C->UpdateControlsPPI(NewPPI);
  CurrentPPI = NewPPI;
  ApplyBounds();
}

// The base setter runs first so that ApplyBounds reads the new value. The same order holds for the
// other three bounds setters.
void TrepDialogControl::SetLeft(double Value) {
  TrepReportComponent::SetLeft(Value);
  ApplyBounds();
}

void TrepDialogControl::SetTop(double Value) {
  TrepReportComponent::SetTop(Value);
  ApplyBounds();
}

void TrepDialogControl::SetWidth(double Value) {
  TrepReportComponent::SetWidth(Value);
  ApplyBounds();
}

void TrepDialogControl::SetHeight(double Value) {
  TrepReportComponent::SetHeight(Value);
  ApplyBounds();
}

void TrepDialogControl::SetVisible(bool Value) {
  TrepReportComponent::SetVisible(Value);
  FControl->SetVisible(Value);
}

// The anchors are stored on the object and copied to the control as the same bit set.
void TrepDialogControl::SetAnchors(TrepAnchors Value) {
  TrepReportComponent::SetAnchors(Value);
  FControl->Anchors = Value.ToInt();  // fraLeft..fraBottom and akLeft..akBottom share their bits
}

void TrepDialogControl::FontChanged() {
  TrepReportComponent::FontChanged();
  if (FControl) FControl->Font().Assign(Font());
}

// The object's font is copied before the flag is passed on, so the control starts from the
// object's font.
void TrepDialogControl::SetParentFont(bool Value) {
  TrepReportComponent::SetParentFont(Value);
  if (FControl) {
    FControl->Font().Assign(Font());
    FControl->SetParentFont(Value);
  }
}

// The object's parent changes first, and the control then moves to the matching window: a
// container control, the page's form, or the hidden form.
void TrepDialogControl::SetParent(TrepComponent* Value) {
  TrepReportComponent::SetParent(Value);
  if (FControl) PlaceControl(ControlParentFor(Value));
}

void TrepDialogControl::SetName(std::string_view Value) {
  // Computed before the rename, while Name() is still the old name. Example: caption "Button1",
  // name "Button1", rename to "OK" gives caption "OK". A caption of "Press" stays "Press", and so
  // does any caption while the report is loading.
  const bool Follow = (FControl->ControlStyle & rt::csSetCaption) != 0 && FControl->Caption() == Name() && !IsLoading();
  // Captured before the control's own SetName runs, since that call may change the caption.
  const std::string Kept = FControl->Caption();
  TrepReportComponent::SetName(Value);
  FControl->SetName(Name());  // the control's own rule is replaced by the object's
  FControl->SetCaption(Follow ? Name() : Kept);
}

// A control without a window of its own reports true.
bool TrepDialogControl::TabStop() const {
  auto* W = dynamic_cast<rt::TWinControl*>(FControl.get());
  return W == nullptr || W->TabStop;
}

void TrepDialogControl::SetTabStop(bool Value) {
  if (auto* W = dynamic_cast<rt::TWinControl*>(FControl.get())) W->TabStop = Value;
}

// ---------------------------------------------------------------------------------------------
// TrepDataSet

TrepDataSet::TrepDataSet(rt::TComponent* AOwner) : TrepDialogComponent(AOwner), FSerial(NextSerial++) {
  // FSerial was already drawn from the atomic counter in the initializer list. Map and order list
  // are filled under one lock, so they always list the same datasets.
  std::lock_guard L(GlobalDataSetListLock());
  GlobalDataSets()[this] = FSerial;
  GlobalDataSetOrder().push_back(this);
}

TrepDataSet::~TrepDataSet() {
  // The report lets go of the dataset while it is still listed, then the list forgets it.
  if (TrepReport* R = ReportRef != nullptr ? ReportRef : Report()) R->Notification(this);
  // The lock is taken only after Notification, so the report can still find the dataset in the
  // list while it lets go.
  std::lock_guard L(GlobalDataSetListLock());
  GlobalDataSets().erase(this);
  // Raised while the lock is held, so every thread's cached answer in LastLive stops being
  // trusted.
  DataSetsGone.fetch_add(1, std::memory_order_release);
  auto& Order = GlobalDataSetOrder();
  // Removes every occurrence of this dataset's address from the order list.
  Order.erase(std::remove(Order.begin(), Order.end(), this), Order.end());
}

void TrepDataSet::SetName(std::string_view Value) {
  TrepDialogComponent::SetName(Value);
  // Only the first non-empty name is copied into FUserName; later renames leave the user name
  // alone.
  if (!Value.empty() && FUserName.empty()) FUserName = std::string(Value);
}

void TrepDataSet::SetUserName(const std::string& Value) {
  // The check uses the trimmed text, but the stored value is left untrimmed.
  if (rt::Trim(Value).empty()) throw rt::Exception(ResourceTable().Get("prInvProp"));
  FUserName = Value;
}

void TrepDataSet::Open() {
  if (OnOpen) OnOpen(this);
}

void TrepDataSet::Close() {
  if (OnClose) OnClose(this);
}

// Resets the position before OnFirst runs, so the handler sees record 0 and no end.
void TrepDataSet::First() {
  FRecNo = 0;
  FEof = false;
  if (OnFirst) OnFirst(this);
}

// A step that reaches the end never calls OnNext, so the application's cursor stays on the last
// record too.
void TrepDataSet::Next() {
  FEof = false;
  ++FRecNo;
  // The end is the smaller of the count range and HeldRecordCount. A value of -1 for either side
  // means that side sets no limit.
  int End = RangeEnd == reCount ? RangeEndCount : -1;
  if (const int Held = HeldRecordCount(); Held >= 0) End = End < 0 ? Held : std::min(End, Held);
  // Example: RangeEndCount 3 and no held count. RecNo moves 0, 1, 2, and the step to 3 reaches
  // End, so RecNo goes back to 2 and FEof is set. A memory dataset with 2 rows and no count range
  // ends the same way, at RecNo 1.
  if (End >= 0 && FRecNo >= End) {
    // The end stays on the last record, so what prints after the data still sees it.
    FRecNo = End - 1;
    FEof = true;
    return;
  }
  if (OnNext) OnNext(this);
}

// The step is taken before OnPrior runs, so the handler sees the new position.
void TrepDataSet::Prior() {
  --FRecNo;
  if (OnPrior) OnPrior(this);
}

bool TrepDataSet::Eof() {
  // Without a count range only OnCheckEOF can report the end, and the handler may turn Result
  // either way.
  bool Result = RangeEnd == reCount && (FRecNo >= RangeEndCount || FEof);
  if (OnCheckEOF) OnCheckEOF(this, Result);
  return Result;
}

// A count is known only for a range that starts at the first record and ends after a count. Every
// other combination gives 0.
int TrepDataSet::RecordCount() { return RangeBegin == rbFirst && RangeEnd == reCount ? RangeEndCount : 0; }

// Fetches the whole field list on every call and compares the names with SameText.
bool TrepDataSet::HasField(const std::string& fName) {
  rt::TStringList L;
  GetFieldList(L);
  for (int I = 0; I < L.Count(); ++I)
    if (SameText(L[I], fName)) return true;
  return false;
}

// The memory dataset overrides this to always return true, because its rows give it an end.
bool TrepDataSet::CanEnd() const { return RangeEnd == reCount || static_cast<bool>(OnCheckEOF); }

void TrepDataSet::ForEach(const std::function<void()>& Visit, int Limit) {
  if (!CanEnd())
    throw rt::Exception("Dataset \"" + FUserName + "\" has no end: give it a record count or an end check");
  First();
  // N counts the records visited. Visit runs before Next, so the current record is always read
  // before the step.
  for (int N = 0; !Eof(); ++N) {
    // With the default Limit of ten million, a dataset still not at its end after that many visits
    // raises with its user name in the message.
    if (N >= Limit)
      throw rt::Exception("Dataset \"" + FUserName + "\" did not end after " + std::to_string(Limit) + " records");
    Visit();
    Next();
  }
}

// ---------------------------------------------------------------------------------------------
// TrepUserDataSet

rt::Variant TrepUserDataSet::GetValue(const std::string& Index) {
  // Both handlers may run in turn. The second sees the value the first set and may replace it;
  // with neither, Null is returned.
  rt::Variant V = rt::Variant::Null();
  if (OnGetValue) OnGetValue(Index, V);
  if (OnNewGetValue) OnNewGetValue(this, Index, V);
  return V;
}

// The text comes from the last handler that ran, so OnNewGetValue wins over OnGetValue. With no
// handler the text is empty.
std::u16string TrepUserDataSet::GetDisplayText(const std::string& Index) {
  rt::Variant V = rt::Variant::Null();
  std::u16string Text;
  if (OnGetValue) {
    OnGetValue(Index, V);
    Text = rt::Utf8ToUtf16(rt::VarToStr(V));
  }
  if (OnNewGetValue) {
    OnNewGetValue(this, Index, V);
    Text = rt::Utf8ToUtf16(rt::VarToStr(V));
  }
  return Text;
}

// Without a handler no field counts as a blob.
bool TrepUserDataSet::IsBlobField(const std::string& fName) { return OnIsBlobField ? OnIsBlobField(this, fName) : false; }

void TrepUserDataSet::AssignBlobTo(const std::string& fName, rt::TObject* Obj) {
  if (OnGetBlobValue) OnGetBlobValue(this, fName, Obj);
}

// ---------------------------------------------------------------------------------------------
// TrepMemoryDataSet

namespace {

// The first field whose name matches wins, and -1 means no such field.
int FieldIndex(const rt::TStringList& Fields, const std::string& Name) {
  for (int I = 0; I < Fields.Count(); ++I)
    if (SameNameText(Fields.StringRef(I), Name)) return I;
  return -1;
}

} // namespace

void TrepMemoryDataSet::AppendRow(const std::vector<rt::Variant>& Values) {
  // The row is sized to the current field count. Example: 3 fields with values {1} store {1, Null,
  // Null}, and 4 values lose the fourth.
  std::vector<rt::Variant> Row(static_cast<std::size_t>(Fields.Count()), rt::Variant::Null());
  for (std::size_t I = 0; I < Row.size() && I < Values.size(); ++I) Row[I] = Values[I];
  FRows.push_back(std::move(Row));
}

const rt::Variant* TrepMemoryDataSet::ValueAt(const std::string& Index) const {
  const int F = FieldIndex(Fields, Index);
  // An unknown field, or a position outside the rows (below 0 or past the last row), gives
  // nullptr.
  if (F < 0 || FRecNo < 0 || FRecNo >= RowCount()) return nullptr;
  return &FRows[static_cast<std::size_t>(FRecNo)][static_cast<std::size_t>(F)];
}

rt::Variant TrepMemoryDataSet::GetValue(const std::string& Index) {
  const rt::Variant* V = ValueAt(Index);
  return V != nullptr ? *V : rt::Variant::Null();
}

namespace {
// A missing value gives empty text. Strings take a single conversion; everything else goes through
// VarToStr and UTF-8.
std::u16string DisplayTextOf(const rt::Variant* V) {
  if (V == nullptr) return {};
  // The text through UTF-8 and back, as for other values, without the two copies.
  if (V->IsString()) return rt::Utf16RoundTrip(V->RawString());
  return rt::Utf8ToUtf16(rt::VarToStr(*V));
}
} // namespace

std::u16string TrepMemoryDataSet::GetDisplayText(const std::string& Index) { return DisplayTextOf(ValueAt(Index)); }

// Finds the field once and then serves both the value and the text.
rt::Variant TrepMemoryDataSet::GetValueAndDisplayText(const std::string& Index, std::u16string& Text) {
  const rt::Variant* V = ValueAt(Index);
  Text = DisplayTextOf(V);
  return V != nullptr ? *V : rt::Variant::Null();
}

void TrepMemoryDataSet::ReadValueAndDisplayText(const std::string& Index, rt::Variant& Value, std::u16string& Text) {
  const rt::Variant* V = ValueAt(Index);
  if (V != nullptr && V->IsString()) {
    // Into Text's buffer: the round trip changes only surrogates, which texts seldom hold.
    const std::u16string& S = V->RawString();
    // The round trip changes only text that holds surrogate code units. Anything else is assigned
    // as is, which reuses the capacity Text already has.
    if (std::any_of(S.begin(), S.end(), [](char16_t C) { return C >= 0xD800 && C <= 0xDFFF; }))
      Text = rt::Utf16RoundTrip(S);
    else
      Text.assign(S);
  } else {
    Text = DisplayTextOf(V);
  }
  if (V != nullptr) Value = *V;
  else Value = rt::Variant::Null();
}

TrepFieldType TrepMemoryDataSet::GetFieldType(const std::string& Index) {
  // The type is judged from the current row's value. A Null value, an unknown field or a position
  // with no row all come out numeric.
  const rt::Variant V = GetValue(Index);
  if (V.IsString()) return fftString;
  if (V.IsBoolean()) return fftBoolean;
  if (V.VarType() == rt::varDate) return fftDateTime;
  return fftNumeric;
}

bool TrepMemoryDataSet::Eof() {
  // The rows end the data; a count range may end it earlier.
  return FEof || FRecNo >= RowCount() || TrepDataSet::Eof();
}

// A count range can only shorten the rows: with 5 rows and a count of 3 the result is 3, with 2
// rows it is 2.
int TrepMemoryDataSet::RecordCount() {
  if (RangeEnd == reCount) return std::min(RangeEndCount, RowCount());
  return RowCount();
}

// ---------------------------------------------------------------------------------------------
// TrepCustomDBDataSet

TrepCustomDBDataSet::TrepCustomDBDataSet(rt::TComponent* AOwner) : TrepDataSet(AOwner) {
  // Keeps the field names sorted and silently drops repeated ones.
  FieldsList.SetSorted(true);
  FieldsList.Duplicates = rt::dupIgnore;
}

// Builds the full field list just to count it.
int TrepCustomDBDataSet::FieldsCount() {
  rt::TStringList L;
  GetFieldList(L);
  return L.Count();
}

// Lines without '=' are skipped. Example: with the line "CUST_ID=Customer", GetAlias("cust_id")
// gives "Customer", since the field side is compared without regard to case.
std::string TrepCustomDBDataSet::GetAlias(const std::string& fName) const {
  for (int I = 0; I < FieldAliases.Count(); ++I) {
    const std::string& Line = FieldAliases[I];
    const std::size_t Eq = Line.find('=');
    if (Eq != std::string::npos && SameText(Line.substr(0, Eq), fName)) return Line.substr(Eq + 1);
  }
  return fName;
}

// The alias side is compared with plain ==, so letter case matters here, unlike in GetAlias.
std::string TrepCustomDBDataSet::ConvertAlias(const std::string& fName) const {
  for (int I = 0; I < FieldAliases.Count(); ++I) {
    const std::string& Line = FieldAliases[I];
    const std::size_t Eq = Line.find('=');
    if (Eq != std::string::npos && Line.substr(Eq + 1) == fName) return Line.substr(0, Eq);
  }
  return fName;
}

// ---------------------------------------------------------------------------------------------
// The report's dataset lists

// ---------------------------------------------------------------------------------------------
// Dataset links

TrepDataSet* TrepDataSetLink::Get() const { return IsLiveDataSet(FDataSet, FSerial) ? FDataSet : nullptr; }

// Keeps the serial and the current user name, so the name outlives the dataset.
void TrepDataSetLink::Set(TrepDataSet* Value) {
  FDataSet = Value;
  FSerial = Value ? Value->Serial() : 0;
  FName = Value ? Value->UserName() : std::string();
}

// While the dataset lives, the link follows renames of its user name; afterwards it reports the
// last stored name.
std::string TrepDataSetLink::Name() const {
  if (TrepDataSet* D = Get()) return D->UserName();
  return FName;
}

// The name is kept as given even when no dataset was found, so it can still be saved and looked up
// again.
void TrepDataSetLink::Bind(const std::string& Value, TrepDataSet* D) {
  FName = Value;
  FDataSet = D;
  FSerial = D ? D->Serial() : 0;
}

void TrepDataSetLink::SetName(TrepComponent* Owner, const std::string& Value) {
  // The current dataset, if still alive, is the fallback that the global lookup returns when no
  // name matches.
  Bind(Value, FindDataSet(Owner, Get(), Value));
}

// Only the matching dataset is dropped. The name stays, so the link can be bound again by name.
void TrepDataSetLink::Forget(const TrepDataSet* D) {
  if (FDataSet != D) return;
  FDataSet = nullptr;
  FSerial = 0;
}

// Unlike Forget, this also drops the name.
void TrepDataSetLink::Clear() {
  FDataSet = nullptr;
  FSerial = 0;
  FName.clear();
}

// Goes through the link's liveness check, so a destroyed dataset reads as nullptr.
TrepDataSet* TrepDataSetItem::DataSet() const { return FDataSet.Get(); }
void TrepDataSetItem::SetDataSet(TrepDataSet* Value) { FDataSet.Set(Value); }
std::string TrepDataSetItem::DataSetName() const { return FDataSet.Name(); }

void TrepDataSetItem::SetDataSetName(const std::string& Value) {
  TrepDataSet* D = nullptr;
  // An empty name, a collection that is not a report's dataset list, or a list without a report
  // all bind the name with no dataset.
  if (!Value.empty()) {
    auto* List = dynamic_cast<TrepReportDataSets*>(Collection());
    if (List != nullptr && List->Report() != nullptr) D = FindDataSet(List->Report(), DataSet(), Value);
  }
  FDataSet.Bind(Value, D);
}

TrepReportDataSets::TrepReportDataSets(TrepReport* AReport)
    : rt::TCollection([](rt::TCollection* C) { return new TrepDataSetItem(C); }), FReport(AReport) {}

// ReportRef is set before Initialize runs, so the dataset already knows its report. Items whose
// datasets are gone are skipped.
void TrepReportDataSets::Initialize() {
  for (int I = 0; I < Count(); ++I)
    if (TrepDataSet* D = Items(I)->DataSet()) {
      D->ReportRef = FReport;
      D->Initialize();
    }
}

// Finalizes only the datasets still alive, in list order.
void TrepReportDataSets::Finalize() {
  for (int I = 0; I < Count(); ++I)
    if (TrepDataSet* D = Items(I)->DataSet()) D->Finalize();
}

// The collection builds the item with the factory given in the constructor, so the cast to
// TrepDataSetItem holds.
void TrepReportDataSets::Add(TrepDataSet* ds) {
  static_cast<TrepDataSetItem*>(rt::TCollection::Add())->SetDataSet(ds);
}

TrepDataSetItem* TrepReportDataSets::Find(const TrepDataSet* ds) const {
  // A nullptr query never matches, so items whose datasets are gone are never returned.
  for (int I = 0; I < Count(); ++I)
    if (Items(I)->DataSet() == ds && ds != nullptr) return Items(I);
  return nullptr;
}

// Each item is tested against the user name and then against the component name before the next
// item is tried, so the first item matching either one wins.
TrepDataSetItem* TrepReportDataSets::Find(const std::string& Name) const {
  for (int I = 0; I < Count(); ++I) {
    TrepDataSet* D = Items(I)->DataSet();
    if (D == nullptr) continue;
    if (rt::CompareText(D->UserName(), Name) == 0) return Items(I);
    if (rt::CompareText(D->Name(), Name) == 0) return Items(I);
  }
  return nullptr;
}

// Only user names are compared, unlike Find. It returns right after the delete, so at most one
// item goes and the shifted indices are never walked.
void TrepReportDataSets::Delete(const std::string& Name) {
  for (int I = 0; I < Count(); ++I) {
    TrepDataSet* D = Items(I)->DataSet();
    if (D != nullptr && rt::CompareText(D->UserName(), Name) == 0) {
      rt::TCollection::Delete(I);
      return;
    }
  }
}
