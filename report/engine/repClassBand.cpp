// Bands and subreports: their data, the child chain, the fill memo, and their published
// properties in declaration order with their stored defaults.
#include <set>

#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClassBand.h"
#include "report/engine/repClassData.h"
#include "report/engine/repClassMemo.h"
#include "report/engine/repClassPage.h"
#include "report/engine/repClassProps.h"
#include "report/engine/repRes.h"
#include "report/engine/repXML.h"

using repProp::Bool;
using repProp::Int;
using repProp::Str;

namespace {

// Casts without a check. It is used only by the property getters and setters below, each
// registered on the class it casts to, so the object passed in is that class or one derived from
// it.
template <class T>
T* As(rt::TObject* O) {
  return static_cast<T*>(O);
}

// An empty handle gives nullptr without a lookup. Otherwise the object found for the handle goes
// through dynamic_cast, so an object of another class also reads as nullptr.
template <class T>
T* Live(const rt::Variant& Handle) {
  return Handle.IsEmpty() ? nullptr : dynamic_cast<T*>(rt::VarFindObject(Handle));
}

// A null object maps to the empty Variant, which Live turns back into nullptr without a lookup.
rt::Variant HandleOf(const rt::TObject* Obj) { return Obj == nullptr ? rt::Variant() : rt::VarFromObject(Obj); }

} // namespace

// ---------------------------------------------------------------------------------------------
// TrepFillGaps

void TrepFillGaps::Assign(const rt::TObject& Source) {
  // Only another TrepFillGaps is copied. Any other source leaves all four gaps as they were,
  // without an error.
  if (auto* S = dynamic_cast<const TrepFillGaps*>(&Source)) {
    Top = S->Top;
    Left = S->Left;
    Bottom = S->Bottom;
    Right = S->Right;
  }
}

// ---------------------------------------------------------------------------------------------
// TrepBand

TrepBand::TrepBand(rt::TComponent* AOwner) : TrepReportComponent(AOwner), FFill(CreateFill(ftBrush)) {
  // Every band class inherits this constructor, so each band gets this style flag and a brush fill
  // from the start.
  frComponentStyle.Include(csAcceptsRepComponents);
}

// The body runs before the members are destroyed, so the fill, frame and gaps still exist while
// the children are destroyed.
TrepBand::~TrepBand() { DestroyChildren(); }

const std::vector<rt::TClass>& BandClasses() {
  // The order of this table is the band number. It is built once, on the first call, and shared by
  // all later calls.
  static const std::vector<rt::TClass> Classes{
      TrepReportTitle::ClassInfo(),  TrepReportSummary::ClassInfo(), TrepPageHeader::ClassInfo(),
      TrepPageFooter::ClassInfo(),   TrepHeader::ClassInfo(),        TrepFooter::ClassInfo(),
      TrepMasterData::ClassInfo(),   TrepDetailData::ClassInfo(),    TrepSubdetailData::ClassInfo(),
      TrepDataBand4::ClassInfo(),    TrepDataBand5::ClassInfo(),     TrepDataBand6::ClassInfo(),
      TrepGroupHeader::ClassInfo(),  TrepGroupFooter::ClassInfo(),   TrepChild::ClassInfo(),
      TrepColumnHeader::ClassInfo(), TrepColumnFooter::ClassInfo(),  TrepOverlay::ClassInfo()};
  return Classes;
}

int TrepBand::BandNumber() const {
  const std::vector<rt::TClass>& Classes = BandClasses();
  int Result = 0;
  // The whole table is scanned and the last matching index wins. A TrepMasterData matches only
  // entry 6 and gets 6. A TrepNullBand matches nothing and gets 0, the same number as
  // TrepReportTitle.
  for (std::size_t I = 0; I < Classes.size(); ++I)
    if (ClassType()->InheritsFrom(Classes[I])) Result = static_cast<int>(I);
  return Result;
}

std::string TrepBand::BandName() const {
  std::string S = ClassName();
  // The first "Trep" anywhere in the name is erased, then the first "Band": "TrepDataBand4"
  // becomes "DataBand4" and then "Data4", and "TrepNullBand" becomes "Null".
  if (auto P = S.find("Trep"); P != std::string::npos) S.erase(P, 4);
  if (auto P = S.find("Band"); P != std::string::npos) S.erase(P, 4);
  return S;
}

std::string TrepBand::GetDescription() const {
  // Every data band level shares the resource "obDataBand"; all other bands share "obBand".
  return ResourceTable().Get(KindCast<TrepDataBand>(this) ? "obDataBand" : "obBand");
}

void TrepBand::Draw(gfx::TCanvas&, double, double, double, double) {}

TrepChild* TrepBand::Child() const { return Live<TrepChild>(FChild); }

void TrepBand::SetChild(TrepChild* Value) {
  // A nullptr value skips the check and just clears the link.
  if (Value != nullptr) {
    // Walk the chain the new child starts; reaching this band, or any band twice, is a loop.
    std::set<const TrepBand*> Visited{Value};
    bool Circular = Value == this;
    // The walk follows the chain from Value's own child. Take C1 whose child is C2, and call
    // C2->SetChild(C1): the first step reaches C2, which is this band, so the call throws. A chain
    // that already loops without touching this band is caught by Visited, so the walk always ends.
    for (const TrepBand* B = Value->Child(); B != nullptr && !Circular; B = B->Child()) {
      if (B == this || !Visited.insert(B).second) Circular = true;
    }
    // The throw comes before FChild is written.
    if (Circular) throw rt::Exception(ResourceTable().Get("clCirRefNotAllow"));
  }
  // A handle is kept rather than the pointer, so Child() turns nullptr when the child is freed.
  FChild = HandleOf(Value);
}

void TrepBand::SetFill(const TrepCustomFill& Value) {
  // The fill type is switched first, so Assign copies Value's settings into a fill of the same
  // kind as Value.
  SetFillType(FillTypeOf(&Value));
  FFill->Assign(Value);
}

void TrepBand::SetFillType(TrepFillType Value) {
  // A fill that already has the requested type is kept along with its settings. Otherwise the new
  // fill replaces it and the old settings are dropped.
  if (FFill && FillType() == Value) return;
  FFill = CreateFill(Value);
}

TrepMemoView* TrepBand::FillMemo() const { return Live<TrepMemoView>(FFillMemo); }

void TrepBand::CreateFillMemo() {
  // A null band never gets a fill memo, whatever its fill and frame.
  if (KindCast<TrepNullBand>(this) != nullptr) return;
  // The memo is skipped only for a brush fill with BackColor clNone, ForeColor 0 and bsSolid, and
  // no frame sides. Gradient and glass fills fail the cast, so they always get a memo. When the
  // method returns here, an existing memo is left as it was.
  const auto* Brush = dynamic_cast<const TrepBrushFill*>(FFill.get());
  if (Brush != nullptr && Brush->BackColor == gfx::clNone && Brush->ForeColor == 0 && Brush->Style == gfx::bsSolid &&
      FFrame.Typ.Empty())
    return;
  TrepMemoView* M = FillMemo();
  // An existing memo is reused, so repeated calls never add a second one. A new memo is put in the
  // band by PlaceIn, and only its handle is stored here.
  if (M == nullptr) {
    M = PlaceIn(this, std::make_unique<TrepMemoView>(nullptr));
    FFillMemo = HandleOf(M);
  }
  M->Align = baHidden;
  // The fill, frame and geometry are copied on every call, so the memo follows the band's current
  // settings.
  M->SetFill(*FFill);
  M->SetFrame(FFrame);
  M->SetTop(FFillGap.Top);
  M->SetLeft(FFillGap.Left);
  // The size subtracts only the Bottom and Right gaps. With Height 100 and a Bottom gap of 10, the
  // memo's height is 90, whatever Top is.
  M->SetHeight(Height() - FFillGap.Bottom);
  M->SetWidth(Width() - FFillGap.Right);
  const int Index = Objects().IndexOf(M);
  // IndexOf gives 0 when the memo is already first and a negative value when it is not among the
  // objects; neither case moves anything.
  if (Index > 0) Objects().Move(Index, 0);
}

void TrepBand::DisposeFillMemo() {
  TrepMemoView* M = FillMemo();
  // The handle is cleared before the delete, so FillMemo() reads nullptr afterwards. With no memo,
  // M is nullptr and the delete does nothing.
  FFillMemo = rt::Variant();
  delete M;
}

// ---------------------------------------------------------------------------------------------
// TrepDataBand

TrepDataBand::TrepDataBand(rt::TComponent* AOwner)
    : TrepBand(AOwner), FVirtualDataSet(std::make_unique<TrepUserDataSet>(nullptr)) {
  // The virtual dataset is set to end after a record count, and SetRowCount supplies that count.
  FVirtualDataSet->RangeEnd = reCount;
}

// This runs before FVirtualDataSet is destroyed, and then the TrepBand destructor runs
// DestroyChildren a second time.
TrepDataBand::~TrepDataBand() { DestroyChildren(); }

TrepDataSet* TrepDataBand::DataSet() const { return FDataSet.Get(); }
void TrepDataBand::SetDataSet(TrepDataSet* Value) { FDataSet.Set(Value); }
std::string TrepDataBand::DataSetName() const { return FDataSet.Name(); }
void TrepDataBand::SetDataSetName(const std::string& Value) { FDataSet.SetName(this, Value); }

void TrepDataBand::SetRowCount(int Value) {
  FRowCount = Value;
  // RowCount and the virtual dataset's end count are always written together. Setting 3 gives a
  // virtual dataset that ends after 3 records.
  FVirtualDataSet->RangeEndCount = Value;
}

void TrepDataBand::SetCurColumn(int Value) {
  // Values below 1 are stored unchanged. With Columns 0, any positive value becomes 1.
  if (Value > Columns) Value = 1;
  FCurColumn = Value;
  if (FCurColumn == 1) MaxY = 0;
  // With ColumnWidth 50 and ColumnGap 10, column 2 gives Left 60. With Columns 3, column 4 wraps
  // to 1, which clears MaxY and gives Left 0.
  SetLeft((ColumnWidth + ColumnGap) * (FCurColumn - 1));
}

// ---------------------------------------------------------------------------------------------
// TrepGroupHeader

std::u16string TrepGroupHeader::Diff(const TrepComponent* AComponent) const {
  std::u16string R = TrepBand::Diff(AComponent);
  // DrillName is appended as an attribute after the inherited differences, converted from UTF-8 to
  // UTF-16. It is written only while DrillDown is set, whatever DrillName holds.
  if (DrillDown) R += u" DrillName=\"" + rt::Utf8ToUtf16(DrillName) + u"\"";
  return R;
}

// ---------------------------------------------------------------------------------------------
// TrepSubreport

TrepSubreport::TrepSubreport(rt::TComponent* AOwner) : TrepView(AOwner) {
  // These are the constructor defaults of a subreport: all four frame sides, Tahoma at size 8, a
  // silver color, and no preview visibility.
  Frame().Typ = TrepFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
  Font().SetName("Tahoma");
  Font().SetSize(8);
  SetColor(0xC0C0C0);  // silver
  frComponentStyle.Exclude(csPreviewVisible);
}

TrepSubreport::~TrepSubreport() {
  // The page's link is cleared only when it still names this subreport, so a page already linked
  // to another subreport keeps that link.
  if (TrepReportPage* P = Page(); P != nullptr && P->SubReport() == this) P->SetSubReport(nullptr);
}

std::string TrepSubreport::GetDescription() const { return ResourceTable().Get("obSubRep"); }

TrepReportPage* TrepSubreport::Page() const { return Live<TrepReportPage>(FPage); }

void TrepSubreport::SetPage(TrepReportPage* Value) {
  FPage = HandleOf(Value);
  // A nullptr only clears this side; the page set earlier keeps its link to this subreport.
  if (Value != nullptr) Value->SetSubReport(this);
}

// ---------------------------------------------------------------------------------------------
// Published properties

namespace {

template <class T>
rt::TPropInfo EventName(const char* Name, std::string T::*Member) {
  // An event is published as a string field that holds the handler's name, with the type name
  // TrepNotifyEvent.
  return rt::TPropInfo::Field<T>(Name, rt::tkString, "TrepNotifyEvent", Member);
}

rt::TPropInfo BandFillType() {
  rt::TPropInfo P("FillType", rt::tkEnumeration, "TrepFillType",
                  [](rt::TObject* O) { return rt::Variant(static_cast<int>(As<TrepBand>(O)->FillType())); },
                  [](rt::TObject* O, const rt::Variant& V) {
                    const int I = V.ToInteger();
                    // Integers outside ftBrush..ftGlass are refused before any change, so the
                    // current fill is kept.
                    if (I < ftBrush || I > ftGlass) throw rt::EConvertError("Invalid property value");
                    As<TrepBand>(O)->SetFillType(static_cast<TrepFillType>(I));
                  });
  // The names are listed in the same order as the range checked above, with ftBrush as the
  // default.
  P.EnumNames = {"ftBrush", "ftGradient", "ftGlass"};
  return std::move(P).WithDefault(ftBrush);
}

rt::TPropInfo ChildProp() {
  return rt::TPropInfo("Child", rt::tkClass, "TrepChild",
                       [](rt::TObject* O) { return rt::VarFromObject(As<TrepBand>(O)->Child()); },
                       [](rt::TObject* O, const rt::Variant& V) {
                         rt::TObject* C = rt::VarToObject(V);
                         auto* Child = dynamic_cast<TrepChild*>(C);
                         // A nullptr clears the child. Any object that is not a TrepChild is
                         // refused. SetChild can still throw on a circular chain.
                         if (C != nullptr && Child == nullptr) throw rt::EConvertError("Invalid property value");
                         As<TrepBand>(O)->SetChild(Child);
                       });
}

rt::TPropInfo ShiftEngineProp() {
  // The default seTree matches the field's initializer in TrepBand.
  return repProp::Enum("ShiftEngine", "TrepShiftEngine", &TrepBand::ShiftEngine, {"seLinear", "seTree", "seDontShift"},
                       std::optional<TrepShiftEngine>(seTree));
}

// The shared band flags, each published by the classes that list it.
rt::TPropInfo PAllowSplit(bool Default = false) { return Bool("AllowSplit", &TrepBand::AllowSplit, Default); }
rt::TPropInfo PKeepChild() { return Bool("KeepChild", &TrepBand::KeepChild, false); }
rt::TPropInfo PPrintChildIfInvisible() {
  return Bool("PrintChildIfInvisible", &TrepBand::PrintChildIfInvisible, false);
}
rt::TPropInfo PStartNewPage() { return Bool("StartNewPage", &TrepBand::StartNewPage, false); }
rt::TPropInfo PStretched() { return Bool("Stretched", &TrepBand::Stretched, false); }
// OutlineText is published as a string property under the same name.
rt::TPropInfo POutlineText() { return Str("OutlineText", &TrepBand::OutlineText); }

rt::TPropInfo DataSetProp() {
  return rt::TPropInfo("DataSet", rt::tkClass, "TrepDataSet",
                       [](rt::TObject* O) { return rt::VarFromObject(As<TrepDataBand>(O)->DataSet()); },
                       [](rt::TObject* O, const rt::Variant& V) {
                         // Unlike Child, an object that is not a TrepDataSet is not refused: the
                         // cast turns it into nullptr, which unbinds the dataset.
                         As<TrepDataBand>(O)->SetDataSet(dynamic_cast<TrepDataSet*>(rt::VarToObject(V)));
                       });
}

} // namespace

rt::TClass TrepFillGaps::ClassInfo() {
  using T = TrepFillGaps;
  // All four gaps are published as integers with a default of 0.
  static const rt::TClassInfo Info("TrepFillGaps", rt::TObject::ClassInfo(), [] { return new T; },
                                   {Int("Top", &T::Top, 0), Int("Left", &T::Left, 0), Int("Bottom", &T::Bottom, 0),
                                    Int("Right", &T::Right, 0)});
  return &Info;
}

rt::TClass TrepBand::ClassInfo() {
  using T = TrepBand;
  using R = TrepReportComponent;
  static const rt::TClassInfo Info(
      "TrepBand", TrepReportComponent::ClassInfo(), [] { return new T(nullptr); },
      {repProp::Tag(), repProp::AllowMirrorMode(), BandFillType(),
       rt::TPropInfo("Fill", rt::tkClass, "TrepCustomFill", [](rt::TObject* O) { return rt::VarFromObject(As<T>(O)->Fill()); }),
       rt::TPropInfo("FillGap", rt::tkClass, "TrepFillGaps",
                     [](rt::TObject* O) { return rt::VarFromObject(&As<T>(O)->FillGap()); }),
       rt::TPropInfo("Frame", rt::tkClass, "TrepFrame", [](rt::TObject* O) { return rt::VarFromObject(&As<T>(O)->Frame()); }),
       repProp::Font(), repProp::Height(), repProp::Left(), repProp::ParentFont(), repProp::Restrictions(),
       repProp::Top(), Bool("Vertical", &T::Vertical, false), repProp::Visible(), repProp::Width(),
       EventName<T>("OnAfterCalcHeight", &T::OnAfterCalcHeight), EventName<R>("OnAfterPrint", &R::OnAfterPrint),
       EventName<R>("OnBeforePrint", &R::OnBeforePrint)});
  return &Info;
}

rt::TClass TrepDataBand::ClassInfo() {
  using T = TrepDataBand;
  static const rt::TClassInfo Info(
      "TrepDataBand", TrepBand::ClassInfo(), [] { return new T(nullptr); },
      {PAllowSplit(), ChildProp(), Int("Columns", &T::Columns, 0),
       rt::TPropInfo::Field<T>("ColumnWidth", rt::tkFloat, "Extended", &T::ColumnWidth)
           .WithStored([](rt::TObject* O) { return As<T>(O)->ColumnWidth != 0; }),
       rt::TPropInfo::Field<T>("ColumnGap", rt::tkFloat, "Extended", &T::ColumnGap)
           .WithStored([](rt::TObject* O) { return As<T>(O)->ColumnGap != 0; }),
       DataSetProp(),
       rt::TPropInfo("DataSetName", rt::tkString, "string", [](rt::TObject* O) { return rt::Variant(As<T>(O)->DataSetName()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<T>(O)->SetDataSetName(V.ToString()); }),
       Bool("FooterAfterEach", &T::FooterAfterEach, false), Str("Filter", &T::Filter), PKeepChild(),
       Bool("KeepFooter", &T::KeepFooter, false), Bool("KeepHeader", &T::KeepHeader, false),
       Bool("KeepTogether", &T::KeepTogether, false), POutlineText(), PPrintChildIfInvisible(),
       Bool("PrintIfDetailEmpty", &T::PrintIfDetailEmpty, false),
       rt::TPropInfo("RowCount", rt::tkInteger, "Integer", [](rt::TObject* O) { return rt::Variant(As<T>(O)->RowCount()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<T>(O)->SetRowCount(V.ToInteger()); }),
       PStartNewPage(), PStretched(), ShiftEngineProp(), EventName<T>("OnMasterDetail", &T::OnMasterDetail)});
  return &Info;
}

// Each data level registers under TrepDataBand with no properties of its own, so it publishes
// exactly what TrepDataBand does.
#define REP_DATA_LEVEL_INFO(Name)                                                                      \
  rt::TClass Name::ClassInfo() {                                                                       \
    static const rt::TClassInfo Info(#Name, TrepDataBand::ClassInfo(), [] { return new Name(nullptr); }); \
    return &Info;                                                                                      \
  }
REP_DATA_LEVEL_INFO(TrepMasterData)
REP_DATA_LEVEL_INFO(TrepDetailData)
REP_DATA_LEVEL_INFO(TrepSubdetailData)
REP_DATA_LEVEL_INFO(TrepDataBand4)
REP_DATA_LEVEL_INFO(TrepDataBand5)
REP_DATA_LEVEL_INFO(TrepDataBand6)
#undef REP_DATA_LEVEL_INFO

rt::TClass TrepHeader::ClassInfo() {
  using T = TrepHeader;
  // Headers add ReprintOnNewPage to the shared flags but do not publish OutlineText.
  static const rt::TClassInfo Info("TrepHeader", TrepBand::ClassInfo(), [] { return new T(nullptr); },
                                   {PAllowSplit(), ChildProp(), PKeepChild(), PPrintChildIfInvisible(),
                                    Bool("ReprintOnNewPage", &T::ReprintOnNewPage, false), PStartNewPage(), PStretched(),
                                    ShiftEngineProp()});
  return &Info;
}

rt::TClass TrepFooter::ClassInfo() {
  // Footers publish the shared flags without StartNewPage.
  static const rt::TClassInfo Info("TrepFooter", TrepBand::ClassInfo(), [] { return new TrepFooter(nullptr); },
                                   {PAllowSplit(), ChildProp(), PKeepChild(), PPrintChildIfInvisible(), PStretched(),
                                    ShiftEngineProp()});
  return &Info;
}

rt::TClass TrepPageHeader::ClassInfo() {
  using T = TrepPageHeader;
  // Unlike the shared flags, PrintOnFirstPage defaults to true, which matches the field's
  // initializer.
  static const rt::TClassInfo Info("TrepPageHeader", TrepBand::ClassInfo(), [] { return new T(nullptr); },
                                   {ChildProp(), PPrintChildIfInvisible(),
                                    Bool("PrintOnFirstPage", &T::PrintOnFirstPage, true), PStretched(),
                                    ShiftEngineProp()});
  return &Info;
}

rt::TClass TrepPageFooter::ClassInfo() {
  using T = TrepPageFooter;
  // The page footer publishes only these three flags and no Child, so its Child cannot be set from
  // a stream.
  static const rt::TClassInfo Info("TrepPageFooter", TrepBand::ClassInfo(), [] { return new T(nullptr); },
                                   {Bool("PrintOnFirstPage", &T::PrintOnFirstPage, true),
                                    Bool("PrintOnLastPage", &T::PrintOnLastPage, true),
                                    Bool("PrintOnSinglePage", &T::PrintOnSinglePage, false)});
  return &Info;
}

rt::TClass TrepColumnHeader::ClassInfo() {
  // The column header publishes Child, Stretched and ShiftEngine only.
  static const rt::TClassInfo Info("TrepColumnHeader", TrepBand::ClassInfo(),
                                   [] { return new TrepColumnHeader(nullptr); },
                                   {ChildProp(), PStretched(), ShiftEngineProp()});
  return &Info;
}

rt::TClass TrepColumnFooter::ClassInfo() {
  // The column footer publishes nothing beyond TrepBand's properties.
  static const rt::TClassInfo Info("TrepColumnFooter", TrepBand::ClassInfo(),
                                   [] { return new TrepColumnFooter(nullptr); });
  return &Info;
}

rt::TClass TrepGroupHeader::ClassInfo() {
  using T = TrepGroupHeader;
  // DrillName comes last, after ShiftEngine, and it is the name written by Diff.
  static const rt::TClassInfo Info(
      "TrepGroupHeader", TrepBand::ClassInfo(), [] { return new T(nullptr); },
      {PAllowSplit(), ChildProp(), Str("Condition", &T::Condition), Bool("DrillDown", &T::DrillDown, false),
       Bool("ExpandDrillDown", &T::ExpandDrillDown, false), PKeepChild(), Bool("KeepTogether", &T::KeepTogether, false),
       Bool("ReprintOnNewPage", &T::ReprintOnNewPage, false), POutlineText(), PPrintChildIfInvisible(),
       Bool("ResetPageNumbers", &T::ResetPageNumbers, false),
       Bool("ShowFooterIfDrillDown", &T::ShowFooterIfDrillDown, false),
       Bool("ShowChildIfDrillDown", &T::ShowChildIfDrillDown, false), PStartNewPage(), PStretched(), ShiftEngineProp(),
       Str("DrillName", &T::DrillName)});
  return &Info;
}

rt::TClass TrepGroupFooter::ClassInfo() {
  using T = TrepGroupFooter;
  // HideIfSingleDataRecord is the group footer's only flag beyond the shared ones.
  static const rt::TClassInfo Info("TrepGroupFooter", TrepBand::ClassInfo(), [] { return new T(nullptr); },
                                   {PAllowSplit(), ChildProp(),
                                    Bool("HideIfSingleDataRecord", &T::HideIfSingleDataRecord, false), PKeepChild(),
                                    PPrintChildIfInvisible(), PStretched(), ShiftEngineProp()});
  return &Info;
}

rt::TClass TrepReportTitle::ClassInfo() {
  // The report title publishes the shared flags without OutlineText.
  static const rt::TClassInfo Info("TrepReportTitle", TrepBand::ClassInfo(), [] { return new TrepReportTitle(nullptr); },
                                   {PAllowSplit(), ChildProp(), PKeepChild(), PPrintChildIfInvisible(), PStartNewPage(),
                                    PStretched(), ShiftEngineProp()});
  return &Info;
}

rt::TClass TrepReportSummary::ClassInfo() {
  using T = TrepReportSummary;
  // PrintAtBottom sits among the shared flags in alphabetical order.
  static const rt::TClassInfo Info("TrepReportSummary", TrepBand::ClassInfo(), [] { return new T(nullptr); },
                                   {PAllowSplit(), ChildProp(), PKeepChild(), PPrintChildIfInvisible(),
                                    Bool("PrintAtBottom", &T::PrintAtBottom, false), PStartNewPage(), PStretched(),
                                    ShiftEngineProp()});
  return &Info;
}

rt::TClass TrepChild::ClassInfo() {
  using T = TrepChild;
  static const rt::TClassInfo Info(
      "TrepChild", TrepBand::ClassInfo(), [] { return new T(nullptr); },
      {PAllowSplit(), ChildProp(), PKeepChild(), PPrintChildIfInvisible(), PStartNewPage(), PStretched(), ShiftEngineProp(),
       Int("ToNRows", &T::ToNRows),
       repProp::Enum("ToNRowsMode", "TrepToNRowsMode", &T::ToNRowsMode, {"rmCount", "rmAddToCount", "rmTillPageEnds"})});
  return &Info;
}

rt::TClass TrepOverlay::ClassInfo() {
  using T = TrepOverlay;
  // The overlay publishes PrintOnTop only, with no Child.
  static const rt::TClassInfo Info("TrepOverlay", TrepBand::ClassInfo(), [] { return new T(nullptr); },
                                   {Bool("PrintOnTop", &T::PrintOnTop, false)});
  return &Info;
}

rt::TClass TrepNullBand::ClassInfo() {
  // The null band publishes nothing of its own.
  static const rt::TClassInfo Info("TrepNullBand", TrepBand::ClassInfo(), [] { return new TrepNullBand(nullptr); });
  return &Info;
}

rt::TClass TrepSubreport::ClassInfo() {
  using T = TrepSubreport;
  static const rt::TClassInfo Info(
      "TrepSubreport", TrepView::ClassInfo(), [] { return new T(nullptr); },
      {rt::TPropInfo("Page", rt::tkClass, "TrepReportPage", [](rt::TObject* O) { return rt::VarFromObject(As<T>(O)->Page()); },
                     [](rt::TObject* O, const rt::Variant& V) {
                       // An object that is not a page becomes nullptr, which unlinks this side
                       // only.
                       As<T>(O)->SetPage(dynamic_cast<TrepReportPage*>(rt::VarToObject(V)));
                     }),
       Bool("PrintOnParent", &T::PrintOnParent, false)});
  return &Info;
}
