// The layout engine: the run and its passes, report pages, page copies, opening and closing
// pages. Band output and stretching are in repEngineBands.cpp, shifting in repEngineShift.cpp.
#include "report/engine/repEngine.h"

#include <cmath>

#include "platform/rt/DateUtils.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClassPage.h"
#include "report/engine/repPostProcessor.h"
#include "report/engine/repPreviewPages.h"

rt::TClass TrepEngine::ClassInfo() {
  static const rt::TClassInfo Info("TrepEngine", TrepCustomEngine::ClassInfo());
  return &Info;
}

// The aggregate list evaluates its expressions through the report's Evaluate callback. When there
// is no report or no callback, the result is Null.
TrepEngine::TrepEngine(TrepReport* AReport) : TrepCustomEngine(AReport), FAggregates(AReport) {
  FAggregates.Evaluate = [this](const std::u16string& Expr) {
    return FReport != nullptr && FReport->Evaluate ? FReport->Evaluate(Expr) : rt::Variant::Null();
  };
}

TrepEngine::~TrepEngine() = default;

// A reported error is what makes Initialize return false, since it compares the error count before
// and after its checks.
void TrepEngine::ReportError(const std::string& Text) {
  if (FReport != nullptr) FReport->Errors().Add(Text);
}

// The preview pages seen as the engine's own store class. This is nullptr for any other kind of
// preview pages, so every caller checks for nullptr before using it.
TrepPreviewPages* TrepEngine::Store() { return dynamic_cast<TrepPreviewPages*>(PreviewPages); }

namespace {

// The last piece of an endless page (prepared page Index) gets its size (W, H in pixels) on the
// source page, and on its own page too: the source page serves every copy of the report page,
// and a later copy would give an earlier one its size.
void SizeEndlessPage(TrepPreviewPages* S, TrepReportPage* Page, int Index, double W, double H) {
  if (S == nullptr) return;
  S->UpdatePageDimensions(Page, W, H);
  // The page's own dimension is kept in millimetres: both sizes are divided by PixelsPerMM.
  S->UpdatePageDimension(Index, W / TrepEngine::PixelsPerMM, H / TrepEngine::PixelsPerMM);
}

} // namespace


// An endless-height page is as tall as its content so far. With a footer of 40 and CurY 300 it is
// 340. Any other page has the fixed PageHeight.
double TrepEngine::GetPageHeight() {
  if (FPage != nullptr && FPage->EndlessHeight) return FooterHeight() + CurY;
  return PageHeight;
}

// Adds up the visible bands of the column-header chain and then the page-header chain, following
// each chain through Child(). An invisible band adds nothing, but its children are still visited.
// Guard stops the walk after 1000 bands. With AddReprintOnNewPage, every visible band in
// FHeaderList is added as well.
double TrepEngine::HeaderHeight(bool AddReprintOnNewPage) {
  double Result = 0;
  auto Chain = [&](TrepBand* B) {
    for (int Guard = 0; B != nullptr && Guard < 1000; ++Guard) {
      if (B->Visible()) Result += B->Height();
      B = B->Child();
    }
  };
  Chain(FindBand<TrepColumnHeader>());
  Chain(FindBand<TrepPageHeader>());
  if (AddReprintOnNewPage)
    for (int I = 0; I < FHeaderList.Count(); ++I)
      if (TrepBand* B = FHeaderList.Items(I)->Band; B != nullptr && B->Visible()) Result += B->Height();
  return Result;
}

// Counts only the column footer and the page footer themselves, not their children.
double TrepEngine::FooterHeight() {
  double Result = 0;
  for (TrepBand* B : {static_cast<TrepBand*>(FindBand<TrepColumnFooter>()), static_cast<TrepBand*>(FindBand<TrepPageFooter>())})
    if (B != nullptr && B->Visible()) Result += B->Height();
  return Result;
}

// An endless-height page reports a huge constant so nothing ever breaks to a new page. Otherwise
// FPrevFooterHeight, when non-zero, stands in for the footers. With height 1000, footers 50 and
// CurY 700, the free space is 250.
double TrepEngine::FreeSpace() {
  if (FPage != nullptr && FPage->EndlessHeight) return 1000000;
  if (FPrevFooterHeight != 0) return GetPageHeight() - FPrevFooterHeight - CurY;
  return GetPageHeight() - FooterHeight() - CurY;
}

rt::Variant TrepEngine::GetAggregateValue(const std::string& Name, const std::string& Expression, TrepBand* Band,
                                          int Flags, bool AsShown) {
  // The current band and vertical column select the aggregate's slot, and the expression is
  // converted to UTF-16 for the aggregate list.
  return FAggregates.GetValue(FCurBand, CurVColumn, Name, rt::Utf8ToUtf16(Expression), Band, Flags, AsShown);
}

void TrepEngine::ProcessObject(TrepView* ReportObject) {
  if (ReportObject == nullptr || PreviewPages == nullptr) return;
  // Only objects whose processing is set to paCustom are handed to the post-processor.
  if (ReportObject->Processing().ProcessAt == paCustom)
    PreviewPages->PostProcessor().ProcessObject(FReport, ReportObject);
}

// ---------------------------------------------------------------------------------------------
// The run

bool TrepEngine::Initialize() {
  FPrevFooterHeight = 0;
  PreviewPages->Initialize();
  PreviewPages->AddPageAction = apAdd;
  // Now() is a day number. Its whole part becomes StartDate and its fraction StartTime: for
  // 45000.75 these are 45000 and 0.75.
  const double N = rt::Now();
  StartDate = std::floor(N);
  StartTime = N - std::floor(N);
  Running = true;
  FKeeping = false;
  CurVColumn = 0;
  FOutputTo = nullptr;
  FVMasterBand = nullptr;
  FAggregates.Clear();
  FStretchedHeight.clear();
  // The count before the checks lets errors already recorded elsewhere pass without failing this
  // run.
  const int ErrorsBefore = FReport->Errors().Count();
  // Band positions are recorded before anything else so that a cut-short run can put them back in
  // Finalize.
  KeepBandPlaces();
  for (int I = 0; I < FReport->PagesCount(); ++I) {
    auto* P = dynamic_cast<TrepReportPage*>(FReport->GetPages(I));
    if (P == nullptr) continue;
    FPage = P;
    BuildBandTree(P);
    BuildBandTree(P, true);
  }
  // Checks that a dataset is not shared between report, page and band. A report/page clash leaves
  // the page loop altogether. A clash found while walking a page's bands leaves only that page's
  // band walk, and the next page is still checked.
  for (int I = 0; I < FReport->PagesCount(); ++I) {
    auto* P = dynamic_cast<TrepReportPage*>(FReport->GetPages(I));
    if (P == nullptr) continue;
    TrepDataSet* RD = FReport->DataSet();
    if (RD != nullptr && RD == P->DataSet()) {
      ReportError("Cannot use the same dataset for Report.DataSet and Page.DataSet");
      break;
    }
    for (TrepBand* B : P->SubBands) {
      TrepDataSet* D = DataSetOf(B);
      if (D == nullptr) continue;
      if (RD != nullptr && D == RD) {
        ReportError("Cannot use the same dataset for Report.DataSet and Band.DataSet");
        break;
      }
      if (P->DataSet() != nullptr && D == P->DataSet()) {
        ReportError("Cannot use the same dataset for Page.DataSet and Band.DataSet");
        break;
      }
    }
  }
  FPage = nullptr;
  // Errors left from before the run (loading, an earlier run) do not stop this one.
  return FReport->Errors().Count() == ErrorsBefore;
}

// Records Left and Top of every band on every report page, keyed by the band.
void TrepEngine::KeepBandPlaces() {
  FBandPlaces.clear();
  for (int I = 0; I < FReport->PagesCount(); ++I)
    if (auto* P = dynamic_cast<TrepReportPage*>(FReport->GetPages(I)))
      for (TrepComponent* C : P->Objects())
        if (auto* B = KindCast<TrepBand>(C)) FBandPlaces[B] = {B->Left(), B->Top()};
}

void TrepEngine::RestoreBandPlaces() {
  // Only bands still on their page are looked up: a script may have freed one during the run.
  rt::TMemoryRefusalHold Hold;
  for (int I = 0; I < FReport->PagesCount(); ++I)
    if (auto* P = dynamic_cast<TrepReportPage*>(FReport->GetPages(I)))
      for (TrepComponent* C : P->Objects())
        if (auto* B = KindCast<TrepBand>(C))
          if (auto It = FBandPlaces.find(B); It != FBandPlaces.end()) {
            B->SetLeft(It->second.first);
            B->SetTop(It->second.second);
          }
}

void TrepEngine::RestorePrintStates() {
  rt::TMemoryRefusalHold Hold;
  // The engine prints bands and the objects they hold, never deeper; each band is put back after
  // its objects, its anchors held as when it is unstretched.
  for (int I = 0; I < FReport->PagesCount(); ++I)
    if (auto* P = dynamic_cast<TrepReportPage*>(FReport->GetPages(I)))
      for (TrepComponent* C : P->Objects()) {
        // Every report component on the page is treated this way, bands or not.
        auto* Band = KindCast<TrepReportComponent>(C);
        if (Band == nullptr) continue;
        Band->BeginAnchorsUpdate();
        for (TrepComponent* O : Band->Objects())
          if (auto* RC = KindCast<TrepReportComponent>(O)) RC->AfterPrint();
        Band->AfterPrint();
        Band->EndAnchorsUpdate();
      }
}

// CutShort also resets print states and band places, which a finished run does not need. If the
// datasets' Finalize throws, the preview pages are still finished and Running cleared before the
// error goes on.
void TrepEngine::Finalize(bool CutShort) {
  // The template gets back the objects its vertical bands borrowed, whatever happened.
  RestoreVerticalObjects();
  if (CutShort) {
    RestorePrintStates();
    RestoreBandPlaces();
  }
  FBandPlaces.clear();
  FVMasterBand = nullptr;
  FVHeaderList.clear();
  FVPageList.clear();
  try {
    FReport->DataSets().Finalize();
  } catch (...) {
    PreviewPages->Finish();
    FShifter.Clear();
    Running = false;
    throw;
  }
  PreviewPages->Finish();
  FShifter.Clear();
  Running = false;
  // The run's bands may not outlive it (a report that restores itself replaces them).
  FCurBand = FLastBandOnPage = FStartNewPageBand = nullptr;
  FStretchedHeight.clear();
  FHeaderList.Clear();
}

// AClearLast is not used. The result is false when Initialize recorded errors or a dialog page was
// cancelled, and is then returned without running any pass.
bool TrepEngine::Run(bool ARunDialogs, bool AClearLast, TrepPage* APage) {
  (void)AClearLast;
  if (FReport == nullptr || PreviewPages == nullptr) return false;
  bool Result = false;
  bool Initialized = false;
  try {
    Initialized = Initialize();
    if (Initialized) {
      FReport->DataSets().Initialize();
      FReport->DoNotifyEvent(FReport, FReport->OnStartReport);
      Result = !ARunDialogs || ShowDialogPages();
    }
    if (Initialized && Result) {
      // A non-report page passed as APage adds no source page, and no pass runs.
      auto* Only = dynamic_cast<TrepReportPage*>(APage);
      auto AddSource = [&](TrepReportPage* P) {
        FPage = P;
        PreviewPages->AddSourcePage(P);
        FAggregates.AddItems(P);
      };
      if (APage != nullptr) {
        if (Only != nullptr) AddSource(Only);
      } else {
        for (int I = 0; I < FReport->PagesCount(); ++I)
          if (auto* P = dynamic_cast<TrepReportPage*>(FReport->GetPages(I))) AddSource(P);
      }
      if (APage == nullptr || Only != nullptr) {
        // With a double pass, the first pass is not final. It only counts pages, which the second
        // pass then lays out again.
        FinalPass = !DoublePass();
        TotalPages = 0;
        PreviewPages->BeginPass();
        int LastColumn = 0;
        double LastColumnPos = 0;
        TrepPreviewPages* S = Store();
        // The last column position of pages already in the store is read before the first pass.
        // After the first pass's pages are cleared, that position is put back so the second pass
        // starts where the first did.
        if (S != nullptr && PreviewPages->Count() > 0 && DoublePass()) S->GetLastColumnPos(LastColumn, LastColumnPos);
        RunAllPages(Only);
        if (DoublePass() && !FReport->Terminated()) {
          // During the final pass, TotalPages holds the first pass's page count. In a single-pass
          // run it stays 0.
          TotalPages = PreviewPages->Count();
          PreviewPages->CurPage = PreviewPages->Count() - 1;
          PreviewPages->ClearFirstPassPages();
          if (PreviewPages->CurPage >= 0 && S != nullptr) S->UpdatePageLastColumn(LastColumn, LastColumnPos, true);
          // Aggregate values are cleared so the final pass computes them afresh.
          FAggregates.ClearValues();
          FinalPass = true;
          RunAllPages(Only);
        }
      }
    }
  } catch (...) {
    // The run ends with its own error: its stop event's cannot keep the template from getting
    // back what the run borrowed.
    try {
      if (Initialized) FReport->DoNotifyEvent(FReport, FReport->OnStopReport);
    } catch (...) {
    }
    FPage = nullptr;
    Finalize(true);
    throw;
  }
  // On a normal end, print states and band places are restored only when the report was
  // terminated.
  if (Initialized) FReport->DoNotifyEvent(FReport, FReport->OnStopReport);
  FPage = nullptr;
  Finalize(FReport->Terminated());
  return Result;
}

// An OnRunDialogs handler gets a one-element array set to true and answers through that element.
// Without a handler, each visible dialog page with controls is shown in order, and the first
// mrCancel stops the run. The border style is set even on pages left out for having no controls.
bool TrepEngine::ShowDialogPages() {
  if (!FReport->OnRunDialogs.empty()) {
    rt::Variant P = rt::VarArrayOf({rt::Variant(true)});
    FReport->DoParamEvent(FReport->OnRunDialogs, P);
    return P.ArrayGet({0}).ToBoolean();
  }
  for (int I = 0; I < FReport->PagesCount(); ++I) {
    auto* D = dynamic_cast<TrepDialogPage*>(FReport->GetPages(I));
    if (D == nullptr || !D->Visible()) continue;
    D->Form().BorderStyle = static_cast<rt::TFormBorderStyle>(D->BorderStyle);
    if (D->Form().ControlCount() == 0) continue;
    int Answer;
    if (OnRunDialog) {
      OnRunDialog(D);
      Answer = D->ModalResult();
    } else {
      Answer = D->ShowModal();
    }
    if (Answer == rt::mrCancel) return false;
  }
  return true;
}

// With a report dataset, the whole set of pages runs once per record. A dataset that cannot end is
// reported and nothing is output.
void TrepEngine::RunAllPages(TrepReportPage* OnlyPage) {
  FFirstReportPage = true;
  FPagesThisPass = 0;
  if (TrepDataSet* D = FReport->DataSet()) {
    if (!D->CanEnd()) {
      ReportError("Dataset \"" + D->UserName() + "\" has no end");
      return;
    }
    D->First();
    while (!D->Eof() && !FReport->Terminated()) {
      RunPagesOnce(OnlyPage);
      D->Next();
    }
  } else {
    RunPagesOnce(OnlyPage);
  }
}

// Subreport pages and invisible pages are skipped, since subreports are printed by the bands that
// hold them. FFirstReportPage stays true until the first page has been processed.
void TrepEngine::RunPagesOnce(TrepReportPage* OnlyPage) {
  if (OnlyPage != nullptr) {
    FPage = OnlyPage;
    ProcessReportPage();
    FFirstReportPage = false;
    return;
  }
  for (int I = 0; I < FReport->PagesCount(); ++I) {
    auto* P = dynamic_cast<TrepReportPage*>(FReport->GetPages(I));
    if (P == nullptr || P->IsSubReport() || !P->Visible()) continue;
    FPage = P;
    ProcessReportPage();
    if (FReport->Terminated()) break;
    FFirstReportPage = false;
  }
}

// A subreport page reaches here only as the single page of a run, and its data bands are output
// directly. A page dataset makes one page copy per record. Otherwise the page is copied PageCount
// times.
void TrepEngine::ProcessReportPage() {
  if (FPage->IsSubReport()) {
    OutputDataBands(FPage);
    return;
  }
  FIsFirstBand = true;
  FReport->CurObject = FPage->Name();
  FReport->DoNotifyEvent(FPage, FPage->OnBeforePrint);
  if (TrepDataSet* D = FPage->DataSet()) {
    if (!D->CanEnd()) {
      ReportError("Dataset \"" + D->UserName() + "\" has no end");
    } else {
      D->First();
      while (!D->Eof() && !FReport->Terminated()) {
        ProcessPageCopy();
        D->Next();
      }
    }
  } else {
    for (int I = 0; I < FPage->PageCount() && !FReport->Terminated(); ++I) ProcessPageCopy();
  }
  FReport->CurObject = FPage->Name();
  FReport->DoNotifyEvent(FPage, FPage->OnAfterPrint);
}

void TrepEngine::ProcessPageCopy() {
  // An empty page is printed only when both the page and the engine options allow it.
  if (!HasDataRows(FPage, FPage->PrintIfEmpty && FReport->EngineOptions.PrintIfEmpty)) return;
  StartReportPage();
  OutputPageObjects();
  // Manual building takes precedence in this order: the report's handler, then the page's event,
  // then the ordinary data-band output.
  if (FReport->OnManualBuild)
    FReport->OnManualBuild(FPage);
  else if (!FPage->OnManualBuild.empty())
    FReport->DoNotifyEvent(FPage, FPage->OnManualBuild);
  else
    OutputDataBands(FPage);
  // FIsLastPage makes EndPage print the summary and footer as the last page's.
  FIsLastPage = true;
  if (FPage->EndlessHeight || FPage->EndlessWidth) {
    // An endless width is the content width plus both margins in pixels. With 10 and 10 mm
    // margins, W is 20*PixelsPerMM + PageWidth. Otherwise the paper width is used.
    const double W = FPage->EndlessWidth ? (FPage->LeftMargin + FPage->RightMargin) * PixelsPerMM + PageWidth
                                         : FPage->PaperWidth() * PixelsPerMM;
    double H = FPage->PaperHeight() * PixelsPerMM;
    if (FPage->EndlessHeight) {
      PageHeight = FooterHeight() + CurY;
      H = PageHeight + (FPage->TopMargin + FPage->BottomMargin) * PixelsPerMM;
    }
    SizeEndlessPage(Store(), FPage, PreviewPages->CurPage, W, H);
  }
  EndPage();
  FIsLastPage = false;
  // Page-finished aggregates are settled only after the last page has been closed.
  FinishBandAggregates(nullptr, paReportPageFinished);
}

// The page's outline text is calculated as an expression and added at root level. An expression
// error simply leaves the entry out.
void TrepEngine::AddPageOutline() {
  if (FPage == nullptr || FPage->OutlineText.empty() || PreviewPages->Outline() == nullptr) return;
  PreviewPages->Outline()->LevelRoot();
  rt::Variant V;
  try {
    V = FReport->Calc(FPage->OutlineText);
  } catch (const ErepExpressionError&) {
    return;  // recorded by the report
  }
  PreviewPages->Outline()->AddItem(V.ToString(), 0);
}

// The order of title and page header in FHeaderList decides which one OpenNewPage prints first.
void TrepEngine::StartReportPage() {
  FHeaderList.Clear();
  TrepBand* Title = FindBand<TrepReportTitle>();
  TrepBand* Header = FindBand<TrepPageHeader>();
  if (FPage->TitleBeforeHeader) {
    FHeaderList.AddItem(Title, 0, false);
    FHeaderList.AddItem(Header, 0, false);
  } else {
    FHeaderList.AddItem(Header, 0, false);
    FHeaderList.AddItem(Title, 0, false);
  }
  // The printable area in pixels. A paper height of 297 mm with margins of 10 and 10 gives
  // 277*PixelsPerMM.
  PageHeight = (FPage->PaperHeight() - FPage->TopMargin - FPage->BottomMargin) * PixelsPerMM;
  PageWidth = (FPage->PaperWidth() - FPage->LeftMargin - FPage->RightMargin) * PixelsPerMM;
  CurX = CurY = FPageCurX = 0;
  CurColumn = 1;
  FVMasterBand = nullptr;
  FIsFirstPage = true;
  FIsLastPage = false;
  FTitlePrinted = false;
  if (PreviewPages->Outline() != nullptr) PreviewPages->Outline()->LevelRoot();
  if (FPage->ResetPageNumbers) PreviewPages->ResetLogicalPageNumber();
  if (PreviewPages->Count() > 0 && FPage->PrintOnPreviousPage) {
    // Output goes on under what the previous report page left on its last page.
    PreviewPages->CurPage = PreviewPages->Count() - 1;
    // In the column the previous report page ended in, unless this page has one column or
    // prints its title across the page first.
    int Column = 0;
    double ColumnX = 0;
    if (TrepPreviewPages* S = Store()) S->GetLastColumnPos(Column, ColumnX);
    // Output starts in the first column when the page has one column, when its title is printed
    // across the page first, or when no column was recorded.
    const bool Single = FPage->Columns() < 2 || (Title != nullptr && FPage->ShowTitleOnPreviousPage);
    if (Single || Column < 0) {
      Column = 0;
      ColumnX = 0;
    }
    CurX = ColumnX;
    // Output continues below whatever already stands at CurX on that page.
    CurY = PreviewPages->GetLastY(CurX);
    if (Column != 0)
      CurColumn = Column;
    else
      FFirstColumnY = CurY;
    // The title is taken out of the list so a page opened later does not print it. Here it is
    // printed only in the single-column case.
    if (Title != nullptr) FHeaderList.RemoveItem(Title);
    if (Single && Title != nullptr) {
      // A title that does not fit goes to a new page, not to the next column.
      CurColumn = FPage->Columns();
      try {
        ShowBand(Title);
      } catch (...) {
        // CurColumn is put back even when showing the title throws.
        CurColumn = 1;
        throw;
      }
      CurColumn = 1;
      FFirstColumnY = CurY;
    }
  } else {
    // A new page prints the header list, title included, and clears the title's entry once it is
    // shown.
    OpenNewPage();
    FFirstColumnY = CurY;
  }
  // Remembers where the first report page began.
  if (FFirstReportPage) PreviewPages->FirstPage = PreviewPages->CurPage;
  // The column header is shown now and added to the list so every later page repeats it.
  if (TrepBand* CH = FindBand<TrepColumnHeader>()) {
    ShowBand(CH);
    FHeaderList.AddItem(CH, 0, false);
  }
  if (Title != nullptr) FHeaderList.RemoveItem(Title);
  AddPageOutline();
}

void TrepEngine::OpenNewPage() {
  // The page count is limited per pass. Going over the limit records an error and terminates the
  // report without adding a page.
  if (++FPagesThisPass > MaxPagesPerPass) {
    ReportError("The report stopped after " + std::to_string(MaxPagesPerPass) + " pages");
    FReport->SetTerminated(true);
    return;
  }
  FPrevFooterHeight = 0;
  PreviewPages->AddPage(FPage);
  CurY = 0;
  // An overlay that is not on top is printed first, beneath everything else. CurY is reset
  // afterwards so the overlay takes no space.
  if (auto* Overlay = FindBand<TrepOverlay>(); Overlay != nullptr && !Overlay->PrintOnTop) {
    const bool Keep = FCallFromAddPage;
    FCallFromAddPage = true;
    try {
      ShowBand(Overlay);
    } catch (...) {
      FCallFromAddPage = Keep;
      throw;
    }
    FCallFromAddPage = Keep;
    CurY = 0;
  }
  FFirstColumnY = 0;
  const double SaveX = CurX;
  const bool SaveTitleIn = FTitleInOpening;
  FTitleInOpening = false;
  // Each header-list band is shown at its own Left. CurX and FTitleInOpening are restored
  // afterwards, whether the loop ends normally or by an exception.
  for (int I = 0; I < FHeaderList.Count(); ++I) {
    TrepHeaderListItem& E = *FHeaderList.Items(I);
    CurX = E.Left;
    TrepBand* B = E.Band;
    if (B == nullptr || B == FStartNewPageBand) continue;
    const bool IsPageHeader = KindCast<TrepPageHeader>(B) != nullptr;
    // On the first page, a page header that must not print there is replaced by its child when
    // PrintChildIfInvisible is set, and is skipped otherwise.
    if (IsPageHeader && FIsFirstPage && !static_cast<TrepPageHeader*>(B)->PrintOnFirstPage) {
      if (B->PrintChildIfInvisible && B->Child() != nullptr)
        B = B->Child();
      else
        continue;
    }
    // A kept block that moves here brings its own headers.
    if (!FKeepFooter && ((FKeepHeader && dynamic_cast<TrepHeader*>(B) != nullptr) || (FKeeping && E.IsInKeepList)))
      continue;
    // A header that was the last band on the previous page is not repeated here.
    if (dynamic_cast<TrepHeader*>(B) != nullptr && B == FLastBandOnPage) continue;
    if (FDontShowHeaders && (dynamic_cast<TrepHeader*>(B) != nullptr || KindCast<TrepGroupHeader>(B) != nullptr))
      continue;
    const bool IsTitle = dynamic_cast<TrepReportTitle*>(B) != nullptr;
    // The title entry is cleared before showing, so it cannot print again on a page that this band
    // opens.
    if (IsTitle) E.Band = nullptr;  // the title prints once
    const int SaveLine = CurLine, SaveLineThrough = CurLineThrough;
    CurLine = B->LineN;
    CurLineThrough = B->LineThrough;
    const bool SaveAdd = FCallFromAddPage, SavePH = FCallFromPHeader;
    FCallFromAddPage = true;
    FCallFromPHeader = IsPageHeader;
    // Overflow, CurLine, CurLineThrough and the call flags hold only while this band is shown.
    // Restore puts them back on both normal and exceptional exit.
    B->Overflow = true;
    auto Restore = [&] {
      B->Overflow = false;
      FCallFromAddPage = SaveAdd;
      FCallFromPHeader = SavePH;
      CurLine = SaveLine;
      CurLineThrough = SaveLineThrough;
    };
    const int PagesBefore = FPagesThisPass;
    try {
      ShowBand(B);
    } catch (...) {
      Restore();
      CurX = SaveX;
      FTitleInOpening = SaveTitleIn;
      throw;
    }
    Restore();
    if (IsTitle && B->Visible()) FTitleInOpening = true;
    if (IsTitle && FIsFirstBand) FTitlePrinted = true;
    // The band's subreports went on to further pages, which were opened with their own headers:
    // the rest of the list has been shown there.
    if (FPagesThisPass != PagesBefore) break;
    // After a page header, the first column starts below the header's stretched height if one was
    // recorded, else below its design height.
    if (IsPageHeader) {
      auto It = FStretchedHeight.find(B);
      FFirstColumnY = It != FStretchedHeight.end() ? It->second : B->Height();
    }
  }
  CurX = SaveX;
  FTitleInOpening = SaveTitleIn;
}

// A temporary band carries the page's non-band report objects for one output. Release restores
// CurY so these objects take no vertical space, detaches them, gives the band back its notify list
// and frees it.
void TrepEngine::OutputPageObjects() {
  auto* Band = new TrepNullBand(nullptr);
  // The band only carries the page's objects for one output; they keep their owner and parent,
  // and the page's name index is not told of the borrowed list.
  auto Notify = std::move(Band->Objects().OnNotifyList);
  Band->Objects().OnNotifyList = nullptr;
  const double SaveY = CurY;
  auto Release = [&] {
    CurY = SaveY;
    if (FCurBand == Band) FCurBand = nullptr;
    FShifter.ClearContainer(Band);
    FStretchedHeight.erase(Band);
    Band->Objects().Clear();
    Band->Objects().OnNotifyList = std::move(Notify);
    delete Band;
  };
  try {
    // Borrowed while listed: a refusal half-way through the list lets them go too.
    Band->SetWidth(PageWidth);
    Band->SetHeight(GetPageHeight());
    for (TrepComponent* C : FPage->Objects())
      if (KindCast<TrepBand>(C) == nullptr && KindCast<TrepReportComponent>(C) != nullptr)
        Band->Objects().Add(C);
    // The band is shown only when the page has such objects.
    if (Band->Objects().Count() > 0) ShowBand(Band);
  } catch (...) {
    Release();
    throw;
  }
  Release();
}

void TrepEngine::EndPage() {
  // Column footers are not printed again while the summary is being output from inside EndPage.
  if (!FCallFromEndPage) OutputColumnFooter();
  // A following report page printed on this one goes on in the last column used.
  if (FPage != nullptr && FPage->Columns() > 1)
    if (TrepPreviewPages* S = Store()) S->UpdatePageLastColumn(CurColumn, CurX, false);
  // A band moved on from the last page's end starts the new page in its first column.
  if (!FIsLastPage || FWholePageBreaks) {
    CurX = FPageCurX;
    CurColumn = 1;
  }
  // The summary is printed once, on the last page. FCallFromEndPage keeps an EndPage reached while
  // printing the summary from printing it again, and is cleared even if output throws.
  if (FIsLastPage && !FCallFromEndPage) {
    FCallFromEndPage = true;
    try {
      if (TrepBand* Summary = FindBand<TrepReportSummary>()) {
        const double Before = CurY;
        ShowBand(Summary);
        // The endless page was sized before the summary: it grows by what the summary took.
        if (FPage != nullptr && FPage->EndlessHeight) {
          PageHeight += CurY - Before;
          SizeEndlessPage(Store(), FPage, PreviewPages->CurPage,
                          (FPage->LeftMargin + FPage->RightMargin) * PixelsPerMM + PageWidth,
                          PageHeight + (FPage->TopMargin + FPage->BottomMargin) * PixelsPerMM);
        }
      } else {
        // Without a summary band, report-finished aggregates are settled here.
        FinishBandAggregates(nullptr, paReportFinished);
      }
    } catch (...) {
      FCallFromEndPage = false;
      throw;
    }
    FCallFromEndPage = false;
  }
  if (auto* Footer = FindBand<TrepPageFooter>()) {
    // The footer is placed at the page bottom. A page height of 1000 and a footer of 60 put it at
    // CurY 940.
    CurY = GetPageHeight() - Footer->Height();
    // When the footer prints on the last page, its height stays in FPrevFooterHeight. A following
    // report page printed on this page then keeps room for it in FreeSpace, until a new page
    // resets it.
    FPrevFooterHeight = FIsLastPage && Footer->PrintOnLastPage ? Footer->Height() : 0;
    OutputPageEndBand(Footer);
  }
  // An on-top overlay is printed last, from the page top, over everything.
  if (auto* Overlay = FindBand<TrepOverlay>(); Overlay != nullptr && Overlay->PrintOnTop) {
    CurY = 0;
    OutputPageEndBand(Overlay);
  }
  FIsFirstPage = false;
}
