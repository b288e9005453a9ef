// The export driver (prepared pages to a filter over a page range) and page drawing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>

#include "platform/gfx/Picture.h"
#include "platform/rt/DateUtils.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repClassBand.h"
#include "report/engine/repClassMemo.h"
#include "report/engine/repClassPage.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repDsgnIntf.h"
#include "report/engine/repIOTransport.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"

namespace {

// A page setting of a later layer (margins in mm, MirrorMargins, Color) read through the page's
// published properties; Default when the page class has no such property.
rt::Variant PageSetting(TrepComponent* Page, const char* Name, const rt::Variant& Default) {
  const rt::TPropInfo* P = Page->ClassType()->FindProperty(Name);
  if (P == nullptr || !P->Get) return Default;
  return P->Get(Page);
}

double PageMM(TrepComponent* Page, const char* Name) {
  const double V = PageSetting(Page, Name, rt::Variant(0.0)).ToDouble();
  return std::isfinite(V) ? V : 0;
}

void SetPageMM(TrepComponent* Page, const char* Name, double Value) {
  const rt::TPropInfo* P = Page->ClassType()->FindProperty(Name);
  if (P != nullptr && P->Set) P->Set(Page, rt::Variant(Value));
}

// The calling thread's memory account stands refused (or stopped): whatever its work made since
// lacks what was refused.
bool AccountRefused() {
  const rt::TMemoryAccount* A = rt::CurrentMemoryAccount();
  return A != nullptr && A->Refused();
}

// Whether a memo's text holds a bracket, the only texts whose macros an export fills.
bool HasBracket(const TrepWideStrings& L) {
  for (int I = 0; I < L.Count(); ++I)
    if (L.Line(I).find(u'[') != std::u16string_view::npos) return true;
  return false;
}

int RoundInt(double V) {
  if (!(V > -1e9)) return -1000000000;
  if (!(V < 1e9)) return 1000000000;
  return static_cast<int>(std::nearbyint(V));
}

} // namespace

bool TrepPreviewPages::Export(TrepCustomExportFilter* Filter) {
  PrintCopyNo = 0;
  if (Filter == nullptr) return false;
  // A document of no pages is none (readers refuse it): nothing is opened or written.
  if (GetCount() == 0) {
    if (FReport != nullptr) FReport->Errors().Add(ResourceTable().Get("clNoPages"));
    return false;
  }
  // A caller's stream keeps what it held before: a document that did not complete is cut off it.
  rt::TStream* const Into = Filter->Stream;
  std::int64_t IntoFrom = 0;
  bool Result = false;
  bool Listed = false;
  try {
    if (Into != nullptr) IntoFrom = Into->Position();
    Result = ExportDocument(Filter);
  } catch (const rt::EMemoryLimit& E) {
    // Refused where no object's error is caught (the output's opening, the filter's finish):
    // one failure like any other, the limit listed.
    rt::TMemoryRefusalHold Hold;
    if (FReport != nullptr) FReport->Errors().Add(E.what());
    Listed = true;
  }
  // However the refusal came out (thrown, caught by an object's drawing, read as a stop at the
  // next object), an export its account refused did not make the report's document: what it
  // wrote lacks what was refused.
  if (AccountRefused()) {
    rt::TMemoryRefusalHold Hold;
    Result = false;
    const std::string Why = rt::CurrentMemoryAccount()->Refusal();
    if (FReport != nullptr && !Why.empty() && FReport->Errors().Text().find(Why) == std::string::npos) {
      FReport->Errors().Add(Why);
      Listed = true;
    }
  }
  if (!Result && Into != nullptr) {
    rt::TMemoryRefusalHold Hold;
    try {
      Into->SetSize(IntoFrom);
      Into->SetPosition(IntoFrom);
    } catch (const std::exception&) {
      // A stream that cannot be cut holds a document its export said failed.
    }
  }
  if (Listed && FReport != nullptr) FReport->ReportErrors();
  return Result;
}

bool TrepPreviewPages::ExportDocument(TrepCustomExportFilter* Filter) {
  Filter->CreationTime = rt::Now();
  Filter->Report = FReport;
  Filter->SetDefaultIOTransport(nullptr);
  if (Filter->OnBeforeExport) Filter->OnBeforeExport(Filter);
  if (Filter->ShowDialog && Filter->ShowModal() != 1) return false;
  const bool OwnTransport = Filter->IOTransport == nullptr;
  if (OwnTransport) Filter->IOTransport = Filter->DefaultIOTransport();
  TrepCustomIOTransport* Transport = Filter->IOTransport;
  Transport->InitFromExport(Filter);
  // Files a caller's transport made in earlier exports are not this export's to remove.
  const std::size_t FilesBefore = Transport->CreatedFiles().size();
  const std::string SavedFileName = Filter->FileName();
  bool Result = false;
  // Whatever happens below: the output is closed, the file name restored and a default
  // transport detached; a failed export leaves no partial file behind.
  std::vector<std::string> Written;
  // Targets whose output was abandoned still hold whatever was there before: never removed.
  std::vector<std::string> Kept;
  // The filter's finishing must not put a failed document over an older file.
  auto Abandon = [&] {
    rt::TMemoryRefusalHold Hold;
    std::vector<std::string> More = Transport->AbandonWrites();
    Kept.insert(Kept.end(), More.begin(), More.end());
  };
  auto CleanUp = [&](bool Failed) {
    FScratch.reset();
    const std::vector<std::string>& Created = Transport->CreatedFiles();
    Written.assign(Created.begin() + static_cast<std::ptrdiff_t>(std::min(FilesBefore, Created.size())), Created.end());
    if (Failed) {
      std::vector<std::string> More = Transport->AbandonWrites();
      Kept.insert(Kept.end(), More.begin(), More.end());
    }
    Transport->CloseFilter();
    Filter->SetFileName(SavedFileName);
    if (OwnTransport) Filter->IOTransport = nullptr;
    if (Failed)
      for (const std::string& F : Written)
        if (std::find(Kept.begin(), Kept.end(), F) == Kept.end()) std::remove(F.c_str());
  };
  try {
    if (!Transport->OpenFilter()) {
      CleanUp(true);
      return false;
    }
    Filter->SetFileName(Transport->FileName);
    if (Filter->CurPage) Filter->PageNumbers = FReport != nullptr && FReport->Preview() != nullptr ? std::to_string(CurPreviewPage) : "1";
    if (FReport != nullptr) FReport->SetTerminated(false);

    // A range that names no page (a backward range, numbers past the end) exports nothing;
    // only an empty text means every page. The ranges are marked as ranges; a text that repeats
    // them stops once it has listed every page's worth (at least repMaxPageRangePages).
    std::vector<bool> Selected;
    const bool AllPages = Filter->PageNumbers.find_first_not_of(' ') == std::string::npos;
    if (!AllPages) {
      Selected.assign(static_cast<std::size_t>(GetCount()), false);
      for (const TrepPageSpan& R :
           ParsePageSpans(Filter->PageNumbers, GetCount(), std::max(GetCount(), repMaxPageRangePages)))
        std::fill(Selected.begin() + (R.First - 1), Selected.begin() + R.Last, true);
    }

    Result = true;
    bool Started = false;
    try {
      if (Filter->OnBeginExport) Filter->OnBeginExport(Filter);
      Started = Filter->DoStart();
      if (Started) {
        if (Filter->ShowProgress && FReport != nullptr) FReport->InternalOnProgressStart(ptExporting);
        try {
          if (!Filter->PageOrder.empty()) {
            // Each entry is drawn as its copy, for the memos' copy names; the screen's pages are
            // no copy again afterwards.
            struct TCopyReset {
              int& No;
              ~TCopyReset() { No = 0; }
            } CopyReset{PrintCopyNo};
            const std::vector<int>& Copies = Filter->PageCopies;
            for (std::size_t K = 0; K < Filter->PageOrder.size(); ++K) {
              PrintCopyNo = K < Copies.size() ? std::max(1, Copies[K]) : 1;
              if (Filter->PageOrder[K] >= 0) ExportPage(Filter, Filter->PageOrder[K], nullptr);
            }
          } else {
            for (int I = 0; I < GetCount(); ++I) ExportPage(Filter, I, AllPages ? nullptr : &Selected);
          }
        } catch (const EExportTerminated&) {
          // A stop asked for by the user: the pages so far make the document. A refusal reads as
          // a stop too, and makes none.
          if (Filter->ShowProgress && FReport != nullptr) FReport->InternalOnProgressStop(ptExporting);
          if (AccountRefused()) Abandon();
          Filter->DoFinish();
          throw;
        } catch (...) {
          if (Filter->ShowProgress && FReport != nullptr) FReport->InternalOnProgressStop(ptExporting);
          Abandon();
          Filter->DoFinish();
          throw;
        }
        if (Filter->ShowProgress && FReport != nullptr) FReport->InternalOnProgressStop(ptExporting);
        // A refusal an object's drawing caught on the last page left it short.
        if (AccountRefused()) Abandon();
        Filter->DoFinish();
      } else {
        // A filter that cannot start has written nothing worth keeping.
        Result = false;
      }
    } catch (const EExportTerminated&) {
      Result = true;
    } catch (const rt::Exception& E) {
      Result = false;
      if (FReport != nullptr) {
        FReport->Errors().Add(E.Message());
        FReport->ReportErrors();
      }
    }
  } catch (...) {
    CleanUp(true);
    throw;
  }
  if (AccountRefused()) Result = false;
  CleanUp(!Result);
  return Result;
}

void TrepPreviewPages::ExportPage(TrepCustomExportFilter* Filter, int I, const std::vector<bool>* Selected) {
  // Exporting a page adds no pages: the count is found once (it walks the stored document).
  const int Count = GetCount();
  if (I >= Count) return;
  if (Selected != nullptr && (static_cast<std::size_t>(I) >= Selected->size() || !(*Selected)[static_cast<std::size_t>(I)]))
    return;
  TrepReportPage* Page = GetPage(I);
  // A page its file no longer holds fails the export rather than leave a gap in it.
  if (Page == nullptr && !FReadBackFailure.empty()) throw TrepReadBackError(FReadBackFailure);
  if (Page == nullptr) return;
  {
    // Whatever happens below, the page is unlocked and goes back where the screen draws it; a
    // page whose export did not end well (an error, a refusal, one an object's drawing caught)
    // may hold what the export half changed on it, and leaves the cache for the store's copy.
    struct TPageBack {
      TrepPreviewPages& Pages;
      TrepReportPage* Page;
      double Left, Top;
      int Unwinding;
      ~TPageBack() {
        rt::TMemoryRefusalHold Hold;
        Page->SetLeft(Left);
        Page->SetTop(Top);
        Pages.UnlockPage();
        if (std::uncaught_exceptions() > Unwinding || AccountRefused()) Pages.ForgetPage(Page);
      }
    } Back{*this, Page, Page->Left(), Page->Top(), std::uncaught_exceptions()};
    LockPage();
    if (Filter->ShowProgress && FReport != nullptr) FReport->InternalOnProgress(ptExporting, I + 1);
    Filter->StartPage(Page, I);
    try {
      const bool Mirror = PageSetting(Page, "MirrorMargins", rt::Variant(false)).ToBoolean();
      const double LeftMM = PageMM(Page, "LeftMargin"), RightMM = PageMM(Page, "RightMargin");
      const double TopMM = PageMM(Page, "TopMargin"), BottomMM = PageMM(Page, "BottomMargin");
      Page->SetLeft((Mirror && I % 2 == 1 ? RightMM : LeftMM) * fr01cm);
      Page->SetTop(TopMM * fr01cm);

      {
        TrepPictureView Background(nullptr);
        Background.SetName("_pagebackground");
        const rt::Variant Color = PageSetting(Page, "Color", rt::Variant(static_cast<int>(gfx::clNone)));
        Background.SetColor(static_cast<gfx::TColor>(Color.ToInteger()));
        // The page's frame and back picture go with its colour, as the page on screen shows them.
        Background.Frame().Assign(Page->Frame());
        Background.Picture().Assign(Page->BackPicture().Picture());
        Background.Stretched = true;
        Background.KeepAspectRatio = false;
        Background.SetBounds(Page->Left(), Page->Top(), Page->Width() - (LeftMM + RightMM) * fr01cm,
                             Page->Height() - (TopMM + BottomMM) * fr01cm);
        ExportOneObject(Filter, &Background, Count);
      }

      const bool Suppress = Filter->SuppressPageHeadersFooters;
      const std::vector<TrepComponent*> Top = Page->Objects().List();
      for (TrepComponent* Obj : Top) {
        if (KindCast<TrepBand>(Obj) != nullptr) {
          if (Suppress && KindCast<TrepPageHeader>(Obj) != nullptr && I != 0) continue;
          if (Suppress && KindCast<TrepPageFooter>(Obj) != nullptr && I != Count - 1) continue;
        }
        ExportOneObject(Filter, Obj, Count);
        const std::vector<TrepComponent*> Children = Obj->Objects().List();
        for (TrepComponent* C : Children) ExportOneObject(Filter, C, Count);
      }
    } catch (...) {
      Filter->FinishPage(Page, I);
      throw;
    }
    Filter->FinishPage(Page, I);
  }
  // Without a screen, a long export keeps at most one rebuilt page.
  if (FReport == nullptr || FReport->Preview() == nullptr) FlushPageCache();
}

void TrepPreviewPages::ExportOneObject(TrepCustomExportFilter* Filter, TrepComponent* Obj, int PageCount) {
  if (Filter->DataOnly && KindCast<TrepDataBand>(Obj->Parent()) == nullptr) return;
  if (auto* V = KindCast<TrepView>(Obj); V != nullptr && !V->Visibility.Contains(vsExport)) return;
  auto* Memo = KindCast<TrepCustomMemoView>(Obj);
  // The memo's text as built comes back after its export, whatever happens: the macros are
  // filled for this export alone (a print's copies export one built page several times, each
  // with its own copy name), and a fill a refusal cut short is not left on the page the screen
  // draws. Swapped back, it takes no memory.
  TrepWideStrings Built;
  struct TTextBack {
    TrepCustomMemoView* Memo;
    TrepWideStrings& Built;
    ~TTextBack() {
      if (Memo != nullptr) Memo->Memo().Swap(Built);
    }
  } TextBack{nullptr, Built};
  if (Memo != nullptr) {
    // Page totals and copy names are known only now that every page exists.
    Memo->TotalPages = PageCount;
    Memo->CopyNo = std::max(1, PrintCopyNo);
    if (Memo->AllowExpressions && HasBracket(Memo->Memo())) {
      Built.Assign(Memo->Memo());
      TextBack.Memo = Memo;
    }
    Memo->ExtractMacros(nullptr);
    if (Memo->AutoWidth) {
      // Drawing once makes the memo take the width of its text before the filter sees it.
      if (!FScratch) FScratch = std::make_unique<gfx::TBitmap>(1, 1);
      Memo->Draw(FScratch->Canvas(), 1, 1, 0, 0);
    }
  }
  if (!Obj->ExportInternal(Filter)) Filter->ExportObject(Obj);
  if (FReport != nullptr && FReport->Terminated()) throw EExportTerminated("Export terminated");
}

void TrepPreviewPages::DrawPage(int Index, gfx::TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX,
                                double OffsetY, bool bHighlightEditable) {
  TrepReportPage* const Page = GetPage(Index);
  if (Page == nullptr) return;
  const bool Mirror = PageSetting(Page, "MirrorMargins", rt::Variant(false)).ToBoolean() && Index % 2 == 1;
  const double LeftMM = PageMM(Page, "LeftMargin"), RightMM = PageMM(Page, "RightMargin");
  const bool Printing = Canvas.IsPrinter;
  const std::optional<gfx::TRect> KeptClip = Canvas.ClipRect();
  // Whatever happens while it draws (a refusal, an error), the page keeps its margins and the
  // canvas its clip; a page whose drawing did not end well may hold what it half changed (a
  // memo's text being filled) and leaves the cache for the store's copy.
  struct TDrawBack {
    TrepPreviewPages& Pages;
    TrepReportPage* Page;
    gfx::TCanvas& Canvas;
    const std::optional<gfx::TRect>& Clip;
    bool Swapped, Clipped;
    double LeftMM, RightMM;
    int Unwinding;
    ~TDrawBack() {
      rt::TMemoryRefusalHold Hold;
      if (Swapped) {
        SetPageMM(Page, "LeftMargin", LeftMM);
        SetPageMM(Page, "RightMargin", RightMM);
      }
      if (Clipped) Canvas.SetClipRect(Clip);
      if (std::uncaught_exceptions() > Unwinding || AccountRefused()) Pages.ForgetPage(Page);
    }
  } Back{*this, Page, Canvas, KeptClip, false, false, LeftMM, RightMM, std::uncaught_exceptions()};
  if (Mirror) {
    Back.Swapped = true;
    SetPageMM(Page, "LeftMargin", RightMM);
    SetPageMM(Page, "RightMargin", LeftMM);
  }
  if (!Printing) {
    const double PaperW = PageSetting(Page, "PaperWidth", rt::Variant(Page->Width() / fr01cm)).ToDouble();
    const double PaperH = PageSetting(Page, "PaperHeight", rt::Variant(Page->Height() / fr01cm)).ToDouble();
    gfx::TRect R{RoundInt(OffsetX), RoundInt(OffsetY), RoundInt(PaperW * fr01cm * ScaleX + OffsetX) - 1,
                 RoundInt(PaperH * fr01cm * ScaleY + OffsetY) - 1};
    if (KeptClip) {
      R.Left = std::max(R.Left, KeptClip->Left);
      R.Top = std::max(R.Top, KeptClip->Top);
      R.Right = std::min(R.Right, KeptClip->Right);
      R.Bottom = std::min(R.Bottom, KeptClip->Bottom);
    }
    Back.Clipped = true;
    Canvas.SetClipRect(R);
  }
  Page->SetIsPrinting(Printing);
  Page->Draw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
  OffsetX += PageMM(Page, "LeftMargin") * fr01cm * ScaleX;
  OffsetY += PageMM(Page, "TopMargin") * fr01cm * ScaleY;
  const std::vector<TrepComponent*> All = Page->AllObjects();
  for (TrepComponent* C : All) {
    // A Cancel or the server's stop ends the drawing at its next object; nobody waits for it.
    if (rt::WorkStopAsked()) break;
    auto* V = dynamic_cast<TrepView*>(C);
    if (V == nullptr || !V->Visibility.Contains(Printing ? vsPrint : vsPreview)) continue;
    V->SetIsPrinting(Printing);
    if (auto* Memo = dynamic_cast<TrepCustomMemoView*>(V)) {
      Memo->TotalPages = GetCount();
      Memo->CopyNo = PrintCopyNo;
      Memo->PrintScale = PrintScale;
    }
    if (!V->IsOwnerDraw())
      V->InteractiveDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY,
                         bHighlightEditable && !V->Restrictions().Contains(rfDontEditInPreview), gfx::clNone);
    V->SetIsPrinting(false);
  }
}
