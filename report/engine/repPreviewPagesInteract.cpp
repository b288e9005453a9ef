// The prepared pages in an interactive preview: printing them, and the preview's mouse events
// over a page (the object under the mouse, its events, hints, hyperlinks, drill-down groups and
// objects changed by their handlers).
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "platform/rt/Variants.h"
#include "report/engine/repClass.h"
#include "report/engine/repInPlaceEditors.h"
#include "report/engine/repPreview.h"
#include "report/engine/repFileUtils.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repPrintPages.h"
#include "report/engine/repPrinter.h"

namespace {

// Rounds halves away from zero, as std::lround does: 2.5 gives 3 and -2.5 gives -3.
int RoundPx(double V) { return static_cast<int>(std::lround(V)); }

// The parts of a hint "short|long"; without a bar both are the whole text.
std::string ShortHint(const std::string& Hint) {
  // Only the first bar splits the hint: "a|b|c" gives "a" here and "b|c" from LongHint.
  const auto Bar = Hint.find('|');
  return Bar == std::string::npos ? Hint : Hint.substr(0, Bar);
}
std::string LongHint(const std::string& Hint) {
  const auto Bar = Hint.find('|');
  return Bar == std::string::npos ? Hint : Hint.substr(Bar + 1);
}

// Turns a stored handle back into a pointer, or null when it resolves to no object of type T.
// Objects are kept as handles rather than raw pointers because script handlers may free them
// together with their page.
template <class T>
T* Live(const rt::Variant& Handle) {
  return dynamic_cast<T*>(rt::VarFindObject(Handle));
}

} // namespace

// Returns false when there is no report, no physical printer, no chosen printer or a cancelled
// dialog.
bool TrepPreviewPages::Print() { return PrintPreparedPages(*this, GetPrinters()); }

TrepView* TrepPreviewPages::LastObjectOver() const { return Live<TrepView>(FLastObjectOver); }

TrepGroupHeader* TrepPreviewPages::LastDrill() const { return Live<TrepGroupHeader>(FLastDrill); }

// The handle comes first. When it no longer resolves, the object is found again by the page index
// and the position in that page's AllObjects that SetLastObjectOver recorded. Returns null while
// the engine runs, when either number is out of range, or when that position holds no view.
TrepView* TrepPreviewPages::RestoreLastObjectOver() {
  if (TrepView* V = LastObjectOver()) return V;
  if (FLastOverPage < 0 || FLastOverPage >= GetCount() || (Engine != nullptr && Engine->Running)) return nullptr;
  TrepReportPage* Page = GetPage(FLastOverPage);
  if (Page == nullptr) return nullptr;
  const std::vector<TrepComponent*> All = Page->AllObjects();
  if (FLastOverPlace < 0 || FLastOverPlace >= static_cast<int>(All.size())) return nullptr;
  auto* V = dynamic_cast<TrepView*>(All[static_cast<std::size_t>(FLastOverPlace)]);
  if (V == nullptr) return nullptr;
  // Built afresh: it is under the mouse as it was when its page went.
  V->MouseInView = true;
  FLastObjectOver = rt::VarFromObject(V);
  return V;
}

// An object that is not among the page's AllObjects gets -1 for both page and place, so it can be
// reached through its handle only and is never rebuilt from a position.
void TrepPreviewPages::SetLastObjectOver(TrepView* Obj, int PageIndex, TrepReportPage& Page) {
  FLastObjectOver = rt::VarFromObject(Obj);
  const std::vector<TrepComponent*> All = Page.AllObjects();
  const auto At = std::find(All.begin(), All.end(), Obj);
  FLastOverPage = At == All.end() ? -1 : PageIndex;
  FLastOverPlace = At == All.end() ? -1 : static_cast<int>(At - All.begin());
}

void TrepPreviewPages::ForgetLastObjectOver() {
  FLastObjectOver = rt::Variant();
  FLastOverPage = FLastOverPlace = -1;
}

// The object is restored before it is forgotten, so the leave event still reaches the object last
// under the mouse even after its page was rebuilt. The hint is hidden by showing empty text.
void TrepPreviewPages::MouseLeaveCleanup(int X, int Y, TrepInteractiveEventsParams& EventParams) {
  TrepView* Last = RestoreLastObjectOver();
  ForgetLastObjectOver();
  FLastDrill = rt::Variant();
  if (FReport == nullptr) return;
  if (Last != nullptr) FReport->DoMouseLeave(Last, X, Y, nullptr, EventParams);
  if (TrepCustomPreview* P = FReport->Preview()) P->ShowHintAt("", X, Y);
}

void TrepPreviewPages::FollowHyperlink(TrepView* Obj, int X, int Y, TrepInteractiveEventsParams& EventParams) {
  TrepReport* R = FReport;
  TrepCustomPreview* Preview = R->Preview();
  if (Preview == nullptr) return;
  // A copy: the handlers below may free the object with its page.
  TrepHyperlink Link;
  Link.Assign(Obj->Hyperlink());
  switch (Link.Kind) {
    case hkURL:
      if (!Link.Value.empty()) Preview->OpenURL(Link.Value);
      break;
    case hkAnchor:
      if (TrepXMLItem* A = FindAnchor(Link.Value)) {
        // Missing or non-numeric properties count as 0. A page property of "4" calls ShowPage(5,
        // top).
        const int Page = rt::StrToIntDef(rt::Utf16ToUtf8(A->GetProp("page")), 0);
        const int Top = rt::StrToIntDef(rt::Utf16ToUtf8(A->GetProp("top")), 0);
        Preview->ShowPage(Page + 1, Top);
      }
      break;
    case hkPageNumber: {
      // The value comes from report data: text that is no number goes nowhere.
      int PageNo = 0;
      // " 7 " goes to page 7, while "7a" or an empty value goes nowhere.
      if (rt::TryStrToInt(rt::Trim(Link.Value), PageNo)) Preview->ShowPage(PageNo);
      break;
    }
    case hkDetailReport: {
      // A tab named after the link value is switched to rather than built again.
      if (Preview->HasTab(Link.Value)) {
        Preview->SwitchToTab(Link.Value);
        break;
      }
      // The leave event and the hint go out while the current page's objects still exist.
      MouseLeaveCleanup(X, Y, EventParams);
      auto Detail = std::make_unique<TrepReport>(nullptr);
      Detail->SetPreviewOptions(R->PreviewOptions);
      Detail->SetEngineOptions(R->EngineOptions);
      Detail->EngineOptions.AssignThreadProps(R->EngineOptions);
      Detail->OnLoadTemplate = R->OnLoadTemplate;
      if (R->OnLoadDetailTemplate)
        R->OnLoadDetailTemplate(Detail.get(), Link.DetailReport, Link);
      else  // the name comes from the pages, which may be anyone's file
        Detail->LoadFromFile(Detail->NamedFileToRead(Link.DetailReport, repMaxNamedTemplateBytes));
      Link.AssignVariables(Detail.get());
      Detail->PrepareReport();
      // The raw pointer is taken before the move, because Detail is empty afterwards and the tab
      // owns the report.
      TrepReport* Shown = Detail.get();
      Preview->AddTab(Shown, std::move(Detail), nullptr, Link.Value, "", Link.TabCaption);
      break;
    }
    case hkDetailPage: {
      if (Preview->HasTab(Link.Value)) {
        Preview->SwitchToTab(Link.Value);
        break;
      }
      // The detail page is looked up by name among the report's objects. A name that is not found,
      // or that names something other than a page, does nothing.
      auto* Page = dynamic_cast<TrepReportPage*>(R->FindObject(Link.DetailPage));
      if (Page == nullptr) break;
      Link.AssignVariables(R);
      MouseLeaveCleanup(X, Y, EventParams);
      R->SetTerminated(false);
      auto Pages = std::make_unique<TrepPreviewPages>(R);
      // The click may come from another detail page's tab: the report's own pages are not
      // necessarily this store.
      TrepCustomPreviewPages* Own = R->PreviewPages();
      // With the preview unset and the new store installed, PreparePage writes into Pages rather
      // than into the store being shown. On an exception both are put back before rethrowing, and
      // Pages is freed by its unique_ptr.
      R->SetPreview(nullptr);
      R->SetPreviewPages(Pages.get());
      try {
        R->PreparePage(Page);
      } catch (...) {
        R->SetPreviewPages(Own);
        R->SetPreview(Preview);
        throw;
      }
      // The tab keeps the page's store; the report goes back to its own pages and preview, so
      // that it never refers to a store the tab frees.
      R->SetPreviewPages(Own);
      R->SetPreview(Preview);
      Preview->AddTab(R, nullptr, std::move(Pages), Link.Value, Page->Name(), Link.TabCaption);
      break;
    }
    case hkCustom:
    case hkNone: break;
  }
}

// Mirrored margins use the right margin on odd indexes (the second, fourth and later pages). The
// margin offset and each edge are rounded separately, as in ObjectOver's drill-down test, so both
// round a point the same way.
gfx::TRect TrepPreviewPages::PixelRect(const TrepReportPage& Page, int Index, const TrepComponent& C, double Scale) {
  // Placed as ObjectOver places objects, so a point means the same object to both.
  const int OX = RoundPx(Scale * ((Page.MirrorMargins && Index % 2 == 1) ? Page.RightMargin : Page.LeftMargin) * fr01cm);
  const int OY = RoundPx(Scale * Page.TopMargin * fr01cm);
  return gfx::TRect{RoundPx(C.AbsLeft() * Scale) + OX, RoundPx(C.AbsTop() * Scale) + OY,
                    RoundPx((C.AbsLeft() + C.Width()) * Scale) + OX, RoundPx((C.AbsTop() + C.Height()) * Scale) + OY};
}

// Returns an empty list when there is no report, the index is out of range, the engine is running,
// or the scale is not positive and finite (NaN fails Scale > 0). With MaxAreas at 0 the list is
// also empty. Drill-down group headers yield areas with only a rectangle and the final flag set.
std::vector<TrepPreviewPages::TPointerArea> TrepPreviewPages::PointerAreas(int Index, double Scale, bool UseReportHints,
                                                                          std::size_t MaxAreas) {
  std::vector<TPointerArea> Areas;
  if (FReport == nullptr || Index < 0 || Index >= GetCount() || !(Scale > 0) || !std::isfinite(Scale)) return Areas;
  if (Engine != nullptr && Engine->Running) return Areas;
  TrepReportPage* Page = GetPage(Index);
  if (Page == nullptr) return Areas;
  // The guard's destructor unlocks the page on every return and on exceptions.
  LockPage();
  struct TUnlock {
    TrepPreviewPages& P;
    ~TUnlock() { P.UnlockPage(); }
  } Unlock{*this};
  const auto Box = [&](const TrepComponent& C) { return PixelRect(*Page, Index, C, Scale); };
  for (TrepComponent* C : Page->AllObjects()) {
    if (Areas.size() >= MaxAreas) break;
    if (auto* G = dynamic_cast<TrepGroupHeader*>(C)) {
      if (G->DrillDown) Areas.push_back({Box(*G), {}, {}, {}, true});
      continue;
    }
    auto* V = dynamic_cast<TrepView*>(C);
    if (V == nullptr) continue;
    TPointerArea A;
    if (!V->Hint.empty() && V->ShowHint && UseReportHints) {
      A.Hint = ShortHint(V->Hint);
      A.HintLine = LongHint(V->Hint);
    }
    A.Link = V->Hyperlink().Value;
    const auto* G = dynamic_cast<TrepGroupHeader*>(V->Parent());
    // A hand is shown for a link, for an explicit hand cursor, or inside a drill-down group.
    A.Hand = !A.Link.empty() || V->Cursor == crHandPoint || (G != nullptr && G->DrillDown);
    A.Track = !V->OnMouseEnter.empty() || !V->OnMouseLeave.empty();
    // Views with no hint, no hand and no enter or leave handler give no area.
    if (A.Hint.empty() && !A.Hand && !A.Track) continue;
    A.Rect = Box(*V);
    Areas.push_back(std::move(A));
  }
  return Areas;
}

void TrepPreviewPages::ObjectOver(int Index, int X, int Y, rt::TMouseButton Button, rt::TShiftState Shift, double Scale,
                                  double OffsetX, double OffsetY, TrepPreviewIntEventParams& aEventParams) {
  TrepReport* R = FReport;
  if (R == nullptr || Index < 0 || Index >= GetCount()) return;
  if (Engine != nullptr && Engine->Running) return;
  // A zoom of zero or less places nothing.
  if (!(Scale > 0) || !std::isfinite(Scale)) return;
  TrepReportPage* Page = GetPage(Index);
  if (Page == nullptr) return;
  LockPage();
  struct TUnlock {
    TrepPreviewPages& P;
    ~TUnlock() { P.UnlockPage(); }
  } Unlock{*this};

  TrepCustomPreview* Preview = R->Preview();
  const TrepMouseIntEvents Event = aEventParams.MouseEventType;
  // The offsets gain the page margin in pixels. LX and LY are the mouse position relative to that
  // origin, rounded, and they are what object handlers receive.
  OffsetX += Scale * ((Page->MirrorMargins && Index % 2 == 1) ? Page->RightMargin : Page->LeftMargin) * fr01cm;
  OffsetY += Scale * Page->TopMargin * fr01cm;
  const int LX = X - RoundPx(OffsetX), LY = Y - RoundPx(OffsetY);

  TrepInteractiveEventsParams EP;
  if (Preview != nullptr) Preview->SetDefaultEventParams(EP);
  EP.OffsetX = OffsetX;
  EP.OffsetY = OffsetY;
  EP.Scale = Scale;

  // The object under the mouse: looked up on moves, else the one found before.
  TrepView* Last = RestoreLastObjectOver();
  TrepView* Obj = nullptr;
  // Only moves look the object up again. Other events go to the object the mouse last entered,
  // unless none is recorded.
  if (Event == meMouseMove || Last == nullptr) {
    // These are page units: X 250, OffsetX 50 and Scale 2 give PX 100.
    const double PX = (X - OffsetX) / Scale, PY = (Y - OffsetY) / Scale;
    TrepComponent* C = Page->GetContainedComponent(PX, PY);
    if (auto* G = dynamic_cast<TrepGroupHeader*>(C); G != nullptr && G->DrillDown) {
      const int L = RoundPx(G->AbsLeft() * Scale) + RoundPx(OffsetX);
      const int T = RoundPx(G->AbsTop() * Scale) + RoundPx(OffsetY);
      const int Rt = RoundPx((G->AbsLeft() + G->Width()) * Scale) + RoundPx(OffsetX);
      const int B = RoundPx((G->AbsTop() + G->Height()) * Scale) + RoundPx(OffsetY);
      // The drill-down is recorded only when the integer point lies in the half-open pixel
      // rectangle, which excludes the right and bottom edges.
      if (X >= L && X < Rt && Y >= T && Y < B) FLastDrill = rt::VarFromObject(G);
    }
    if (auto* V = dynamic_cast<TrepView*>(C); V != nullptr && V->IsContain(PX, PY)) Obj = V;
  } else {
    Obj = Last;
  }

  const bool Selecting = R->PreviewOptions.Buttons.Contains(pbSelection);
  TrepSelectedObjectsList* Selection = EP.SelectionList;
  bool SelectionChanged = false;
  // When selection is enabled, a press without Shift, or any press on empty space, clears a
  // non-empty selection.
  if (Selecting && Event == meMouseDown && ((Shift & rt::ssShift) == 0 || Obj == nullptr) && Selection != nullptr &&
      Selection->Count() > 0) {
    Selection->Clear();
    SelectionChanged = true;
  }

  bool Modified = false;
  rt::Variant ObjHandle;
  if (Obj != nullptr) {
    ObjHandle = rt::VarFromObject(Obj);
    // The leave event goes before the enter event. Last is read again because the leave handler
    // may have freed it.
    if (Last != nullptr && Last != Obj) {
      R->DoMouseLeave(Last, LX, LY, Obj, EP);
      Last = LastObjectOver();
    }
    // The enter event is sent only if Obj survived the leave handler, and the object is recorded
    // only if it also survived the enter handler.
    if (Obj != Last && Live<TrepView>(ObjHandle) != nullptr) {
      R->DoMouseEnter(Obj, Last, EP);
      if (Live<TrepView>(ObjHandle) != nullptr) SetLastObjectOver(Obj, Index, *Page);
    }
    // Script handlers may have prepared the report again, which frees the page.
    Obj = Live<TrepView>(ObjHandle);
  }
  if (Obj != nullptr) {
    if (auto* G = dynamic_cast<TrepGroupHeader*>(Obj->Parent()); G != nullptr && G->DrillDown)
      FLastDrill = rt::VarFromObject(G);
    if (Obj->Cursor != crDefault) aEventParams.Cursor = Obj->Cursor;
    if (!Obj->Hyperlink().Value.empty()) {
      // The link goes to the progress message. For a hint, the long part goes to the message and
      // the short part is shown at the mouse.
      R->SetProgressMessage(Obj->Hyperlink().Value, false, false);
      if (Obj->Cursor == crDefault) aEventParams.Cursor = crHandPoint;
    }
    if (!Obj->Hint.empty() && Obj->ShowHint && Preview != nullptr && Preview->UseReportHints) {
      R->SetProgressMessage(LongHint(Obj->Hint), true, false);
      Preview->ShowHintAt(ShortHint(Obj->Hint), X, Preview->ShowsTabs() ? Y + 22 : Y);
    }

    switch (Event) {
      case meClick:
      // Clicks go through the report, whose handler may set Modified.
      case meDbClick: R->DoPreviewClick(Obj, Button, Shift, Modified, EP, Event == meDbClick); break;
      case meMouseMove: Obj->MouseMove(LX, LY, Shift, EP); break;
      case meMouseUp: R->DoMouseUp(Obj, LX, LY, Button, Shift, EP); break;
      case meMouseDown:
        aEventParams.RetResult = Obj->MouseDown(LX, LY, Button, Shift, EP);
        // A Shift-press toggles the object's membership in the selection.
        if (Selecting && (Shift & rt::ssShift) != 0 && Selection != nullptr) {
          if (Selection->IndexOf(Obj) >= 0)
            Selection->Remove(Obj);
          else
            Selection->Add(Obj);
          SelectionChanged = true;
        }
        break;
      case meDragOver:
        aEventParams.RetResult =
            Obj->DragOver(aEventParams.Sender, LX, LY, aEventParams.State, aEventParams.Accept, EP);
        break;
      case meDragDrop: Obj->DragDrop(aEventParams.Sender, X, Y, EP); break;
      case meMouseWheel:
        // Taken by the object (an open edit box scrolls its text): the view does not scroll.
        aEventParams.RetResult = Obj->MouseWheel(Shift, aEventParams.WheelDelta, aEventParams.MousePos, EP);
        break;
    }

    // An object that changed itself on the event (a check box toggled by a press) is written
    // back as one a click handler changed.
    Modified = Modified || EP.Modified;
    Obj = Live<TrepView>(ObjHandle);
    if (Obj != nullptr) {
      const bool IsClick = Event == meClick || Event == meDbClick;
      // Clicks follow the link only when no drill-down group is under the mouse and the object is
      // still recorded. Every other case calls OnMouseOverObject, so a click on a drill-down group
      // toggles it below instead of following a link.
      if (!IsClick || LastDrill() != nullptr || LastObjectOver() == nullptr) {
        if (R->OnMouseOverObject) R->OnMouseOverObject(Obj);
      } else {
        FollowHyperlink(Obj, LX, LY, EP);
      }
      Obj = Live<TrepView>(ObjHandle);
    }

    // OnContentChanged receives the array [object, list of further changed objects,
    // selection-changed flag]. The handler may add objects to the list and change the flag; the
    // flag is read back from element 2, and each listed view is written back too.
    if (Modified && Obj != nullptr) {
      if (auto* M = dynamic_cast<TrepCustomMemoView*>(Obj)) M->ApplyPreviewHighlight();
      ModifyObject(Obj);
      if (!Obj->OnContentChanged.empty()) {
        rt::TList Changed;
        rt::Variant P = rt::VarArrayOf({ObjHandle, rt::VarFromObject(&Changed), SelectionChanged});
        R->DoParamEvent(Obj->OnContentChanged, P, true);
        aEventParams.RetResult = true;
        SelectionChanged = P.ArrayGet({2}).ToBoolean();
        for (int I = 0; I < Changed.Count(); ++I)
          if (auto* V = dynamic_cast<TrepView*>(Changed.Items(I))) ModifyObject(V);
      }
      // The drill-down is forgotten so that a click which changed an object does not also toggle a
      // group.
      FLastDrill = rt::Variant();
    }
  } else if (LastObjectOver() != nullptr) {
    MouseLeaveCleanup(LX, LY, EP);
    R->SetProgressMessage("", false, false);
    R->SetProgressMessage("", true, false);
  }

  if ((SelectionChanged || Modified) && Preview != nullptr) Preview->InvalidatePages();
  // Handlers asking for a refresh also report the pages as modified.
  aEventParams.Modified = Modified || EP.Refresh;

  // A left click toggles the group's name in DrillState: with state ["A"], clicking group A
  // removes it, and clicking group B adds it. The last object is forgotten because refreshing the
  // report rebuilds the pages.
  if (TrepGroupHeader* Drill = LastDrill()) {
    aEventParams.Cursor = crHandPoint;
    if (Button == rt::mbLeft && Event == meClick) {
      rt::TStringList& State = R->DrillState();
      const int At = State.IndexOf(Drill->DrillName);
      if (At < 0)
        State.Add(Drill->DrillName);
      else
        State.Delete(At);
      ForgetLastObjectOver();
      FLastDrill = rt::Variant();
      if (Preview != nullptr) Preview->RefreshReport();
    }
  }
}
