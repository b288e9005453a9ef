// Report, dialog and data pages: paper, orientation, margins, columns, the background picture,
// and their published properties in declaration order with their stored defaults.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/gfx/Picture.h"
#include "platform/rt/SysUtils.h"
#include "report/engine/repClassBand.h"
#include "report/engine/repClassData.h"
#include "report/engine/repClassPage.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repClassProps.h"
#include "report/engine/repPrinter.h"
#include "report/engine/repRes.h"

using repProp::Bool;
using repProp::Int;
using repProp::Str;

namespace {

// Unchecked cast. Each property accessor below receives instances of the class whose ClassInfo
// registered it, which is what makes the cast hold.
template <class T>
T* As(rt::TObject* O) {
  return static_cast<T*>(O);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TrepReportPage

TrepReportPage::TrepReportPage(rt::TComponent* AOwner)
    : TrepPage(AOwner), FBackPicture(std::make_unique<TrepPictureView>(nullptr)) {
  // The background picture has no fill and may lose its aspect ratio, so that Draw can stretch it
  // to the printable area.
  FBackPicture->SetColor(gfx::clNone);
  FBackPicture->KeepAspectRatio = false;
  // Paper code 9 is looked up through GetPaperDimensions, which also sets the component size.
  SetPaperSize(9);
  // Pages named by the engine are Page1, Page2, ...
  SetBaseName("Page");
}

// Delegates to the owner-only constructor, so every default is set before the report is linked.
TrepReportPage::TrepReportPage(rt::TComponent* AOwner, TrepReport* AReport) : TrepReportPage(AOwner) {
  ParentReport = AReport;
}

// Children go first. A subreport that still points at this page is then unlinked, so it does not
// keep a pointer to a destroyed page.
TrepReportPage::~TrepReportPage() {
  DestroyChildren();
  if (TrepSubreport* S = SubReport(); S != nullptr && S->Page() == this) S->SetPage(nullptr);
}

std::string TrepReportPage::GetDescription() const { return ResourceTable().Get("obRepPage"); }

// Converts the paper dimensions (scaled by fr01cm) into the component's size, rounding half-even.
void TrepReportPage::UpdateSize() {
  SetWidth(RoundHalfEven(FPaperWidth * fr01cm));
  SetHeight(RoundHalfEven(FPaperHeight * fr01cm));
}

// Swaps the paper sides and rotates the margins. Portrait L10 R20 T30 B40 becomes landscape L30
// R40 T20 B10, and turning back gives L10 R20 T30 B40 again. The early return keeps a repeated set
// from rotating twice.
void TrepReportPage::SetOrientation(TPrinterOrientation Value) {
  if (Value == FOrientation) return;
  FOrientation = Value;
  std::swap(FPaperWidth, FPaperHeight);
  const double L = LeftMargin, R = RightMargin, T = TopMargin, B = BottomMargin;
  if (Value == poLandscape) {
    LeftMargin = T;
    RightMargin = B;
    TopMargin = R;
    BottomMargin = L;
  } else {
    LeftMargin = B;
    RightMargin = T;
    TopMargin = L;
    BottomMargin = R;
  }
  UpdateSize();
}

// Any explicit side marks the paper as custom (256). SetPaperSize does not look custom codes up
// again.
void TrepReportPage::SetPaperWidth(double Value) {
  FPaperWidth = RoundTo8Decimals(Value);
  FPaperSize = 256;
  UpdateSize();
}

void TrepReportPage::SetPaperHeight(double Value) {
  FPaperHeight = RoundTo8Decimals(Value);
  FPaperSize = 256;
  UpdateSize();
}

// Codes of 256 or more are only stored: the dimensions and size stay as they are, and UpdateSize
// is not called. For a known code the lookup's dimensions are swapped when landscape. An unknown
// code keeps the old dimensions.
void TrepReportPage::SetPaperSize(int Value) {
  FPaperSize = Value;
  if (Value >= 256) return;
  double W = 0, H = 0;
  if (GetPaperDimensions(Value, W, H)) {
    if (FOrientation == poLandscape) std::swap(W, H);
    FPaperWidth = W;
    FPaperHeight = H;
  }
  UpdateSize();
}

// The given dimensions are stored first. A known code below 256 then replaces them with its own
// dimensions, while a custom code keeps them. The final UpdateSize covers the custom case, where
// SetPaperSize returns early.
void TrepReportPage::SetSizeAndDimensions(int ASize, double AWidth, double AHeight) {
  FPaperWidth = RoundTo8Decimals(AWidth);
  FPaperHeight = RoundTo8Decimals(AHeight);
  SetPaperSize(ASize);
  UpdateSize();
}

// Stores dimensions without touching the paper code.
void TrepReportPage::StorePaperDimensions(double AWidth, double AHeight) {
  FPaperWidth = RoundTo8Decimals(AWidth);
  FPaperHeight = RoundTo8Decimals(AHeight);
  UpdateSize();
}

// The margins are reset even when there is no printer. The printer list stays locked while its
// defaults are read. Orientation is set directly, without rotating the margins, and before
// SetPaperSize, so the lookup is swapped for landscape.
void TrepReportPage::SetDefaults() {
  LeftMargin = RightMargin = TopMargin = BottomMargin = 10;
  std::lock_guard<std::recursive_mutex> Lock(PrintersLock());
  TrepCustomPrinter* P = GetPrinters().Printer();
  if (P == nullptr) return;
  FPaperWidth = P->DefPaperWidth();
  FPaperHeight = P->DefPaperHeight();
  FOrientation = P->DefOrientation();
  SetPaperSize(P->DefPaper());
  UpdateSize();
}

// Positions are rebuilt from scratch. A count below 1 leaves no positions and keeps the old
// ColumnWidth. Paper 210 with margins 10 and 10 and 2 columns gives ColumnWidth 95 and positions 0
// and 95.
void TrepReportPage::SetColumns(int Value) {
  FColumns = Value;
  FColumnPositions.Clear();
  if (Value < 1) return;
  ColumnWidth = (FPaperWidth - LeftMargin - RightMargin) / Value;
  for (int I = 0; I < Value; ++I) FColumnPositions.Add(rt::FloatToStr(I * ColumnWidth));
}

TrepDataSet* TrepReportPage::DataSet() const { return FDataSet.Get(); }
void TrepReportPage::SetDataSet(TrepDataSet* Value) { FDataSet.Set(Value); }
std::string TrepReportPage::DataSetName() const { return FDataSet.Name(); }
void TrepReportPage::SetDataSetName(const std::string& Value) { FDataSet.SetName(this, Value); }

// The subreport is held as a Variant. An empty one, or an object that is not a subreport, yields
// null.
TrepSubreport* TrepReportPage::SubReport() const {
  return FSubReport.IsEmpty() ? nullptr : dynamic_cast<TrepSubreport*>(rt::VarFindObject(FSubReport));
}

void TrepReportPage::SetSubReport(TrepSubreport* Value) {
  FSubReport = Value == nullptr ? rt::Variant() : rt::VarFromObject(Value);
}

// Returns the first band in Objects order whose class inherits from Band, or null if there is
// none.
TrepBand* TrepReportPage::FindBand(rt::TClass Band) const {
  for (TrepComponent* C : Objects())
    if (auto* B = dynamic_cast<TrepBand*>(C); B != nullptr && B->ClassType()->InheritsFrom(Band)) return B;
  return nullptr;
}

// The page takes the printable area's size only while its children are aligned. UpdateSize then
// sets it back to the paper size. In a multi-column page, header, footer, title, summary, overlay
// and null bands still span the full area, while other horizontal bands take one column.
void TrepReportPage::AlignChildren(bool IgnoreInvisible, TrepMirrorControlModes MirrorModes) {
  const double AreaWidth = (FPaperWidth - LeftMargin - RightMargin) * fr01cm;
  const double AreaHeight = (FPaperHeight - TopMargin - BottomMargin) * fr01cm;
  SetWidth(AreaWidth);
  SetHeight(AreaHeight);
  TrepPage::AlignChildren(IgnoreInvisible, MirrorModes);
  for (TrepComponent* C : Objects()) {
    auto* B = KindCast<TrepBand>(C);
    if (B == nullptr) continue;
    const bool FullWidth = KindCast<TrepNullBand>(B) || KindCast<TrepReportSummary>(B) || KindCast<TrepPageHeader>(B) ||
                           KindCast<TrepPageFooter>(B) || KindCast<TrepReportTitle>(B) || KindCast<TrepOverlay>(B);
    // Vertical bands reach from their top to the bottom of the area. Horizontal bands reach from
    // their left to the right edge, or take one column's width.
    if (B->Vertical)
      B->SetHeight(AreaHeight - B->Top());
    else if (FColumns > 1 && !FullWidth)
      B->SetWidth(ColumnWidth * fr01cm);
    else
      B->SetWidth(AreaWidth - B->Left());
    B->MirrorPosition(MirrorModes);
    B->AlignChildren(IgnoreInvisible, MirrorModes);
  }
  UpdateSize();
}

// The background is sized before the visibility checks, so its size is kept current even when it
// is not drawn. It is drawn at the margin offset, scaled like the page.
void TrepReportPage::Draw(gfx::TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
  TrepPage::Draw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
  TrepPictureView& P = *FBackPicture;
  if (BackPictureStretched) {
    P.SetWidth((FPaperWidth - LeftMargin - RightMargin) * fr01cm);
    P.SetHeight((FPaperHeight - TopMargin - BottomMargin) * fr01cm);
  } else {
    P.SetWidth(P.Picture().Width());
    P.SetHeight(P.Picture().Height());
  }
  // The background is skipped when it is hidden, or when printing and it is not printable.
  if (!BackPictureVisible || (IsPrinting() && !BackPicturePrintable)) return;
  P.Draw(Canvas, ScaleX, ScaleY, OffsetX + ScaleX * LeftMargin * fr01cm, OffsetY + ScaleY * TopMargin * fr01cm);
}

// ---------------------------------------------------------------------------------------------
// TrepDialogPage and TrepDataPage

TrepDialogForm::TrepDialogForm(rt::TComponent* AOwner) : rt::TForm(nullptr) {
  // Tag 318 is the marker the dialog page constructor sets on itself for the duration of this
  // constructor when the report enables thread safety.
  FThreadSafe = AOwner != nullptr && dynamic_cast<TrepComponent*>(AOwner) != nullptr &&
                static_cast<TrepComponent*>(AOwner)->Tag == 318;
  // Only a dialog-page owner becomes the control whose PPI updates this form drives.
  if (auto* P = dynamic_cast<TrepDialogPage*>(AOwner)) FDialogPageControl = P;
  SetCaption(" ");
  SetBounds(0, 0, 116, 59);
  KeyPreview = true;
  // Until Initialize installs the page's handler, a close query always refuses to close.
  OnCloseQuery = [this](rt::TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
}

// Each PPI change of the form is passed to its dialog page, which passes it on to its controls.
void TrepDialogForm::UpdateFormPPI(int NewPPI) {
  if (auto* P = dynamic_cast<TrepDialogPage*>(FDialogPageControl)) P->UpdateDialogPPI(NewPPI);
}

void TrepDialogForm::FormCloseQuery(rt::TObject*, bool& CanClose) { CanClose = false; }

TrepDialogPage::TrepDialogPage(rt::TComponent* AOwner) : TrepPage(AOwner) {
  FIsDialogPage = true;
  // Tag is borrowed to pass the thread-safe choice into the form's constructor and is restored
  // immediately afterwards, so the published Tag keeps its value.
  const std::intptr_t KeptTag = Tag;
  TrepReport* R = dynamic_cast<TrepReport*>(AOwner);
  Tag = R != nullptr && R->EngineOptions.EnableThreadSafe ? 318 : 0;
  FForm = std::make_unique<TrepDialogForm>(this);
  Tag = KeptTag;
  FForm->KeyPreview = true;
  Font().SetName("Tahoma");
  Font().SetSize(8);
  // The same value is the published Color default, so a new page stores no Color.
  FForm->SetColor(static_cast<gfx::TColor>(0xFF00000F));
  // The page starts without a size of its own, whatever the form's design says.
  SetClientWidth(0);
  SetClientHeight(0);
  // Both stored client sizes are reset, so SetWidth and SetHeight are not blocked while loading
  // before a client size is read.
  FClientWidth = FClientHeight = 0;
}

TrepDialogPage::~TrepDialogPage() {
  // The controls leave the form with their objects; the form goes after them, under the lock
  // that guards reading component trees.
  DestroyChildren();
  // The lock is held only for the form's destruction, after the controls have gone.
  std::lock_guard<std::recursive_mutex> Lock(FormsLock());
  FForm.reset();
}

std::string TrepDialogPage::GetDescription() const { return ResourceTable().Get("obDlgPage"); }

namespace {
// A window has no size below 0 nor past kMaxFormPixels, and neither has the page: its Height and
// the ClientHeight the form holds are both written, and read back the same.
double FormSize(double Value) { return std::isnan(Value) ? 0 : std::clamp(Value, 0.0, kMaxFormPixels); }
}  // namespace

void TrepDialogPage::SetLeft(double Value) {
  TrepPage::SetLeft(Value);
  // Page units are converted to form pixels through Factor and FormPixels.
  if (FForm) FForm->SetLeft(FormPixels(Value * Factor()));
}

void TrepDialogPage::SetTop(double Value) {
  TrepPage::SetTop(Value);
  if (FForm) FForm->SetTop(FormPixels(Value * Factor()));
}

void TrepDialogPage::SetWidth(double Value) {
  Value = FormSize(Value);
  TrepPage::SetWidth(Value);
  // While loading with a stored ClientWidth, the form's width is left to that value, so a Width
  // read later does not override it.
  if (FForm && !(IsLoading() && FClientWidth != 0)) FForm->SetWidth(FormPixels(Value * Factor()));
}

void TrepDialogPage::SetHeight(double Value) {
  Value = FormSize(Value);
  TrepPage::SetHeight(Value);
  // Same rule as SetWidth, for the height and ClientHeight.
  if (FForm && !(IsLoading() && FClientHeight != 0)) FForm->SetHeight(FormPixels(Value * Factor()));
}

// A browser form has no frame: its client area is its whole size.
double TrepDialogPage::ClientWidth() const { return FForm->Width() / Factor(); }
// Both client sizes are read from the live form, not from FClientWidth or FClientHeight.
double TrepDialogPage::ClientHeight() const { return FForm->Height() / Factor(); }

void TrepDialogPage::SetClientWidth(double Value) {
  FClientWidth = Value;
  FForm->SetWidth(FormPixels(Value * Factor()));
  // The page width is read back from the form, so it matches whatever FormPixels and the form
  // accepted.
  TrepPage::SetWidth(FForm->Width() / Factor());
}

void TrepDialogPage::SetClientHeight(double Value) {
  FClientHeight = Value;
  FForm->SetHeight(FormPixels(Value * Factor()));
  // As in SetClientWidth, the page height follows the form's actual height.
  TrepPage::SetHeight(FForm->Height() / Factor());
}

void TrepDialogPage::FontChanged() {
  TrepPage::FontChanged();
  if (FForm) FForm->Font().Assign(Font());
}

void TrepDialogPage::UpdateDialogPPI(int NewPPI) {
  CurrentPPI = NewPPI;
  // Only the page's direct objects are updated, not nested ones.
  for (int I = 0; I < Objects().Count(); ++I)
    if (auto* C = dynamic_cast<TrepDialogControl*>(Objects().Items(I))) C->UpdateControlsPPI(NewPPI);
}

// Copies the form's bounds into the page through the TrepPage setters. This skips this class's
// overrides, so the values are not written back to the form.
void TrepDialogPage::TakeFormBounds() {
  TrepPage::SetLeft(FForm->Left() / Factor());
  TrepPage::SetTop(FForm->Top() / Factor());
  TrepPage::SetWidth(FForm->Width() / Factor());
  TrepPage::SetHeight(FForm->Height() / Factor());
}

// Prepares the form before each showing. Position values past desktop-centre (main or owner form
// centre) are clamped to desktop-centre. Handlers are reassigned every time, so a handler removed
// from the page is dropped on the next showing.
void TrepDialogPage::Initialize() {
  rt::TForm& F = *FForm;
  if (F.Visible()) F.Hide();
  F.Position = static_cast<rt::TPosition>(std::min<int>(Position, rt::poDesktopCenter));
  F.WindowState = static_cast<rt::TWindowState>(WindowState);
  // Events with no handler name, or on a page without a report, are ignored.
  auto Notify = [this](const TrepNotifyEvent& Event) {
    if (Event.empty()) return;
    if (TrepReport* R = Report()) R->DoNotifyEvent(this, Event);
  };
  // Handlers named in code rather than through the published names are connected too.
  for (TrepComponent* C : AllObjects())
    if (auto* D = dynamic_cast<TrepDialogControl*>(C)) D->ConnectEvents();
  F.OnActivate = [this, Notify](rt::TObject*) {
    // The bounds are copied first, so handlers run on activation see the page's current size and
    // position.
    TakeFormBounds();
    Notify(OnActivate);
    for (TrepComponent* C : AllObjects())
      if (auto* D = dynamic_cast<TrepDialogControl*>(C); D != nullptr && D->OnActivate) D->OnActivate(D);
  };
  // Clicks and keys are connected only when the page names a handler: the browser sends the
  // form's clicks and keys (and, the form previewing keys, every control's) only to a listener.
  F.OnClick = nullptr;
  if (!OnClick.empty()) F.OnClick = [this, Notify](rt::TObject*) { Notify(OnClick); };
  F.OnDeactivate = [this, Notify](rt::TObject*) { Notify(OnDeactivate); };
  F.OnHide = [this, Notify](rt::TObject*) { Notify(OnHide); };
  F.OnResize = [this, Notify](rt::TObject*) { Notify(OnResize); };
  F.OnShow = [this, Notify](rt::TObject*) {
    // Focus goes to the form's active control before the page's OnShow handler runs.
    if (FForm->ActiveControl != nullptr) FForm->ActiveControl->SetFocus();
    Notify(OnShow);
  };
  // Replaces the constructor's refusing handler. With no handler or no report, CanClose keeps the
  // form's value. Otherwise the handler gets [page, CanClose], and element 1 is read back as the
  // answer.
  F.OnCloseQuery = [this](rt::TObject*, bool& CanClose) {
    TrepReport* R = Report();
    if (OnCloseQuery.empty() || R == nullptr) return;
    rt::Variant P = rt::VarArrayOf({rt::VarFromObject(this), CanClose});
    R->DoParamEvent(OnCloseQuery, P);
    CanClose = P.ArrayGet({1}).ToBoolean();
  };
  auto Key = [this](const TrepNotifyEvent& Event, std::uint16_t& K, rt::TShiftState S) {
    if (TrepReport* R = Report()) R->DoKeyEvent(this, Event, K, S);
  };
  // Clearing first ensures a key handler removed from the page does not survive a
  // re-initialisation.
  F.OnKeyDown = nullptr;
  F.OnKeyUp = nullptr;
  F.OnKeyPress = nullptr;
  if (!OnKeyDown.empty())
    F.OnKeyDown = [this, Key](rt::TObject*, std::uint16_t& K, rt::TShiftState S) { Key(OnKeyDown, K, S); };
  if (!OnKeyUp.empty())
    F.OnKeyUp = [this, Key](rt::TObject*, std::uint16_t& K, rt::TShiftState S) { Key(OnKeyUp, K, S); };
  if (!OnKeyPress.empty())
    F.OnKeyPress = [this](rt::TObject*, char16_t& K) {
      if (TrepReport* R = Report()) R->DoKeyPressEvent(this, OnKeyPress, K);
    };
}

// Shows the form modally after Initialize. The form's name becomes the page's name, while its
// caption is kept across the rename. The form is grown to enclose every control with 8 pixels to
// spare; for example, width 200 with a control at left 150 and width 80 becomes 238. Stay-on-top
// is restored on both return and exception, and the page then takes the final bounds.
int TrepDialogPage::ShowModal() {
  Initialize();
  rt::TForm& F = *FForm;
  F.BorderStyle = static_cast<rt::TFormBorderStyle>(BorderStyle);
  F.FormStyle = rt::fsNormal;
  // The form's name is the page's (the browser's id); its caption stays its own.
  const std::string Kept = F.Caption();
  F.SetName(Name());
  F.SetCaption(Kept);
  // A form smaller than its controls would hide some of them.
  int Right = F.Width(), Bottom = F.Height();
  for (int I = 0; I < F.ControlCount(); ++I) {
    const rt::TControl* C = F.Controls(I);
    Right = std::max(Right, C->Left() + C->Width() + 8);
    Bottom = std::max(Bottom, C->Top() + C->Height() + 8);
  }
  F.SetBounds(F.Left(), F.Top(), Right, Bottom);
  int Result = rt::mrCancel;
  try {
    Result = F.ShowModal();
  } catch (...) {
    F.FormStyle = rt::fsStayOnTop;
    throw;
  }
  F.FormStyle = rt::fsStayOnTop;
  TakeFormBounds();
  return Result;
}

// Data pages start at 1000 by 1000.
TrepDataPage::TrepDataPage(rt::TComponent* AOwner) : TrepPage(AOwner) {
  SetWidth(1000);
  SetHeight(1000);
}

std::string TrepDataPage::GetDescription() const { return ResourceTable().Get("obDataPage"); }

// ---------------------------------------------------------------------------------------------
// Published properties

namespace {

template <class T>
rt::TPropInfo EventName(const char* Name, std::string T::*Member) {
  // The event is published as a string field with the TrepNotifyEvent type name.
  return rt::TPropInfo::Field<T>(Name, rt::tkString, "TrepNotifyEvent", Member);
}

using P = TrepReportPage;

rt::TPropInfo PaperSide(const char* Name, double (P::*Get)() const, void (P::*Set)(double)) {
  // A paper side is stored only when it is non-zero.
  return rt::TPropInfo(Name, rt::tkFloat, "Extended", [Get](rt::TObject* O) { return rt::Variant((As<P>(O)->*Get)()); },
                       [Set](rt::TObject* O, const rt::Variant& V) { (As<P>(O)->*Set)(V.ToDouble()); })
      .WithStored([Get](rt::TObject* O) { return (As<P>(O)->*Get)() != 0; });
}

rt::TPropInfo Margin(const char* Name, double P::*Member) {
  // A margin (and ColumnWidth, which reuses this helper) is stored only when it is non-zero.
  return rt::TPropInfo::Field<P>(Name, rt::tkFloat, "Extended", Member).WithStored([Member](rt::TObject* O) {
    return As<P>(O)->*Member != 0;
  });
}

rt::TPropInfo StringsProp(const char* Name, rt::TStringList& (P::*Get)()) {
  // Read-only. It exposes the list object itself, so the list is edited in place and never
  // replaced.
  return rt::TPropInfo(Name, rt::tkClass, "TStrings", [Get](rt::TObject* O) { return rt::VarFromObject(&(As<P>(O)->*Get)()); });
}

} // namespace

// Properties are listed in declaration order. PaperSize, DataSet, DataSetName and the class-typed
// properties carry no default.
rt::TClass TrepReportPage::ClassInfo() {
  static const rt::TClassInfo Info(
      "TrepReportPage", TrepPage::ClassInfo(), [] { return new P(nullptr); },
      {rt::TPropInfo("Orientation", rt::tkEnumeration, "TPrinterOrientation",
                     [](rt::TObject* O) { return rt::Variant(static_cast<int>(As<P>(O)->Orientation())); },
                     [](rt::TObject* O, const rt::Variant& V) {
                       const int I = V.ToInteger();
                       // Only portrait and landscape are accepted. Any other integer fails the
                       // assignment with EConvertError.
                       if (I != poPortrait && I != poLandscape) throw rt::EConvertError("Invalid property value");
                       As<P>(O)->SetOrientation(static_cast<TPrinterOrientation>(I));
                     })
           .WithEnumNames({"poPortrait", "poLandscape"})
           .WithDefault(poPortrait),
       PaperSide("PaperWidth", &P::PaperWidth, &P::SetPaperWidth),
       PaperSide("PaperHeight", &P::PaperHeight, &P::SetPaperHeight),
       rt::TPropInfo("PaperSize", rt::tkInteger, "Integer", [](rt::TObject* O) { return rt::Variant(As<P>(O)->PaperSize()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<P>(O)->SetPaperSize(V.ToInteger()); }),
       Margin("LeftMargin", &P::LeftMargin), Margin("RightMargin", &P::RightMargin), Margin("TopMargin", &P::TopMargin),
       Margin("BottomMargin", &P::BottomMargin), Bool("MirrorMargins", &P::MirrorMargins, false),
       rt::TPropInfo("Columns", rt::tkInteger, "Integer", [](rt::TObject* O) { return rt::Variant(As<P>(O)->Columns()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<P>(O)->SetColumns(V.ToInteger()); })
           .WithDefault(0),
       Margin("ColumnWidth", &P::ColumnWidth), StringsProp("ColumnPositions", &P::ColumnPositions),
       Int("Bin", &P::Bin, 7), Int("BinOtherPages", &P::BinOtherPages, 7),
       rt::TPropInfo("BackPicture", rt::tkClass, "TPicture",
                     [](rt::TObject* O) { return rt::VarFromObject(&As<P>(O)->BackPicture().Picture()); }),
       Bool("BackPictureVisible", &P::BackPictureVisible, true),
       Bool("BackPicturePrintable", &P::BackPicturePrintable, true),
       Bool("BackPictureStretched", &P::BackPictureStretched, true),
       rt::TPropInfo("PageCount", rt::tkInteger, "Integer", [](rt::TObject* O) { return rt::Variant(As<P>(O)->PageCount()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<P>(O)->SetPageCount(V.ToInteger()); })
           .WithDefault(1),
       rt::TPropInfo("Color", rt::tkInteger, "TColor", [](rt::TObject* O) { return rt::Variant(As<P>(O)->Color()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<P>(O)->SetColor(V.ToInteger()); })
           .WithDefault(gfx::clNone),
       rt::TPropInfo("DataSet", rt::tkClass, "TrepDataSet", [](rt::TObject* O) { return rt::VarFromObject(As<P>(O)->DataSet()); },
                     [](rt::TObject* O, const rt::Variant& V) {
                       // An object that is not a data set clears the page's data set.
                       As<P>(O)->SetDataSet(dynamic_cast<TrepDataSet*>(rt::VarToObject(V)));
                     }),
       rt::TPropInfo("DataSetName", rt::tkString, "string", [](rt::TObject* O) { return rt::Variant(As<P>(O)->DataSetName()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<P>(O)->SetDataSetName(V.ToString()); }),
       repProp::Enum("Duplex", "TrepDuplexMode", &P::Duplex, {"dmNone", "dmVertical", "dmHorizontal", "dmSimplex"},
                     std::optional<TrepDuplexMode>(dmNone)),
       rt::TPropInfo("Frame", rt::tkClass, "TrepFrame", [](rt::TObject* O) { return rt::VarFromObject(&As<P>(O)->Frame()); }),
       Bool("EndlessHeight", &P::EndlessHeight, false), Bool("EndlessWidth", &P::EndlessWidth, false),
       Bool("LargeDesignHeight", &P::LargeDesignHeight, false),
       repProp::Set("MirrorMode", "TrepMirrorControlModes", &P::MirrorMode,
                    std::optional<TrepMirrorControlModes>(TrepMirrorControlModes{})),
       Str("OutlineText", &P::OutlineText), Bool("PrintIfEmpty", &P::PrintIfEmpty, true),
       Bool("PrintOnPreviousPage", &P::PrintOnPreviousPage, false),
       Bool("ShowTitleOnPreviousPage", &P::ShowTitleOnPreviousPage, true),
       Bool("ResetPageNumbers", &P::ResetPageNumbers, false), Bool("TitleBeforeHeader", &P::TitleBeforeHeader, true),
       StringsProp("HGuides", &P::HGuides), StringsProp("VGuides", &P::VGuides),
       EventName<P>("OnAfterPrint", &P::OnAfterPrint), EventName<P>("OnBeforePrint", &P::OnBeforePrint),
       EventName<P>("OnManualBuild", &P::OnManualBuild)});
  // The class info is built on the first call and shared afterwards.
  return &Info;
}

rt::TClass TrepDialogForm::ClassInfo() {
  // Registered only so the form's class is known by name. It adds no properties.
  static const rt::TClassInfo Info("TrepDialogForm", rt::TForm::ClassInfo());
  return &Info;
}

rt::TClass TrepDialogPage::ClassInfo() {
  using D = TrepDialogPage;
  // The Color default matches the value the constructor gives the form.
  static const rt::TClassInfo Info(
      "TrepDialogPage", TrepPage::ClassInfo(), [] { return new D(nullptr); },
      {repProp::Enum("BorderStyle", "TFormBorderStyle", &D::BorderStyle,
                     {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"},
                     std::optional<TFormBorderStyle>(bsSizeable)),
       rt::TPropInfo("Caption", rt::tkString, "TCaption", [](rt::TObject* O) { return rt::Variant(As<D>(O)->Caption()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<D>(O)->SetCaption(V.ToString()); }),
       rt::TPropInfo("Color", rt::tkInteger, "TColor", [](rt::TObject* O) { return rt::Variant(As<D>(O)->Color()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<D>(O)->SetColor(V.ToInteger()); })
           .WithDefault(static_cast<long long>(0xFF00000F)),
       Bool("DoubleBuffered", &D::DoubleBuffered), repProp::Height(),
       rt::TPropInfo("ClientHeight", rt::tkFloat, "Extended", [](rt::TObject* O) { return rt::Variant(As<D>(O)->ClientHeight()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<D>(O)->SetClientHeight(V.ToDouble()); }), repProp::Left(),
       repProp::Enum("Position", "TPosition", &D::Position,
                     {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
                      "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"},
                     std::optional<TPosition>(poScreenCenter)),
       repProp::Top(), repProp::Width(), Bool("Scaled", &D::Scaled),
       rt::TPropInfo("ClientWidth", rt::tkFloat, "Extended", [](rt::TObject* O) { return rt::Variant(As<D>(O)->ClientWidth()); },
                     [](rt::TObject* O, const rt::Variant& V) { As<D>(O)->SetClientWidth(V.ToDouble()); }),
       repProp::Enum("WindowState", "TWindowState", &D::WindowState, {"wsNormal", "wsMinimized", "wsMaximized"},
                     std::optional<TWindowState>(wsNormal)),
       EventName<D>("OnActivate", &D::OnActivate), EventName<D>("OnClick", &D::OnClick),
       EventName<D>("OnCloseQuery", &D::OnCloseQuery), EventName<D>("OnDeactivate", &D::OnDeactivate),
       EventName<D>("OnHide", &D::OnHide), EventName<D>("OnKeyDown", &D::OnKeyDown),
       EventName<D>("OnKeyPress", &D::OnKeyPress), EventName<D>("OnKeyUp", &D::OnKeyUp),
       EventName<D>("OnShow", &D::OnShow), EventName<D>("OnResize", &D::OnResize)});
  // The class info is built once and shared, as for the report page.
  return &Info;
}

rt::TClass TrepDataPage::ClassInfo() {
  // A data page publishes only its bounds.
  static const rt::TClassInfo Info("TrepDataPage", TrepPage::ClassInfo(), [] { return new TrepDataPage(nullptr); },
                                   {repProp::Height(), repProp::Left(), repProp::Top(), repProp::Width()});
  return &Info;
}
