// The band side of the layout engine: the band tree, data bands walking their datasets, showing
// a band with its child, deciding between fitting, moving and splitting, and stretching.
#include <algorithm>
#include <cmath>

#include "platform/rt/Unicode.h"
#include "report/engine/repEngine.h"
#include "report/engine/repEngineParts.h"
#include "report/engine/repPostProcessor.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repRes.h"

using namespace repengine;

namespace {

// Records one data band may walk in one run; a dataset that never ends stops here.
constexpr int MaxRecordsPerBand = 10'000'000;

} // namespace

// Returns the band's own dataset if it has one. Otherwise a data band with RowCount above zero
// walks its virtual dataset, and any other band gets nullptr. For example, a data band with no
// dataset and RowCount 3 gets its virtual dataset.
TrepDataSet* TrepEngine::DataSetOf(TrepBand* Band) {
  auto* D = KindCast<TrepDataBand>(Band);
  if (D == nullptr) return nullptr;
  if (TrepDataSet* DS = D->DataSet()) return DS;
  return D->RowCount() > 0 ? &D->VirtualDataSet() : nullptr;
}

TrepDataSet* TrepEngine::EndingDataSetOf(TrepBand* Band) {
  // A dataset whose CanEnd is false is reported with the band and dataset names and then refused.
  // The caller skips such a band rather than walking it.
  TrepDataSet* DS = DataSetOf(Band);
  if (DS == nullptr || DS->CanEnd()) return DS;
  ReportError(Band->Name() + ": dataset \"" + DS->UserName() + "\" has no end");
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The band tree

void TrepEngine::BuildBandTree(TrepReportPage* Page, bool Vertical) {
  // Runs before any position is read, since the sort below orders the bands by Top or Left.
  Page->AlignChildren(false, {});
  // Each orientation keeps its own master list. Only the list for this call is rebuilt, and it is
  // cleared first so a second build does not duplicate entries.
  std::vector<TrepBand*>& Masters = Vertical ? Page->VSubBands : Page->SubBands;
  Masters.clear();
  const TrepResources& Res = ResourceTable();
  std::vector<TrepBand*> List;
  for (TrepComponent* C : Page->Objects()) {
    auto* B = KindCast<TrepBand>(C);
    if (B == nullptr || B->Vertical != Vertical) continue;
    // Every band's links are reset, so a band that was moved since the last build keeps no stale
    // header, footer, group or children.
    B->SubBands.clear();
    B->Header = B->Footer = B->Group = nullptr;
    B->HasVBands = false;
    if (!Vertical) {
      // The cells leave the band before its shift tree is made, so the tree never holds them.
      MoveIntoVerticalBands(Page, B);
      PrepareShiftTree(B);
    }
    // A data band that has rows but no dataset has its virtual dataset set up here, so later
    // DataSetOf calls find it ready.
    if (auto* D = KindCast<TrepDataBand>(B); D != nullptr && D->DataSet() == nullptr && D->RowCount() > 0)
      D->VirtualDataSet().Initialize();
    const int N = B->BandNumber();
    // Only bands numbered 4 through 13 take part in the tree. All other bands are left out of
    // List.
    if (N >= 4 && N <= 13) List.push_back(B);
  }
  // Vertical bands follow each other from left to right.
  std::stable_sort(List.begin(), List.end(), [Vertical](const TrepBand* A, const TrepBand* B) {
    // Positions are scaled by 100 and rounded, so bands within about 0.005 of each other count as
    // level and keep their object-list order. For example, tops 10.001 and 10.004 both round to
    // 1000.
    return Vertical ? std::round(A->Left() * 100) < std::round(B->Left() * 100)
                    : std::round(A->Top() * 100) < std::round(B->Top() * 100);
  });
  // The message is the resource text looked up by key, followed by the band's name.
  auto Error = [&](const char* Res1, const TrepBand* B) { ReportError(Res.Get(Res1) + " " + B->Name()); };

  // Groups: a run of group headers is one chain held by its first header.
  std::vector<TrepBand*> Rest;
  std::vector<TrepGroupHeader*> OpenHeaders;
  for (std::size_t I = 0; I < List.size(); ++I) {
    auto* GH = KindCast<TrepGroupHeader>(List[I]);
    if (GH == nullptr) continue;
    // Only the first header of a consecutive run builds a chain, and the chain includes that
    // header itself. For example, List GH1, GH2, Data gives GH1->SubBands = {GH1, GH2}, and GH2 is
    // skipped here.
    if (I > 0 && KindCast<TrepGroupHeader>(List[I - 1]) != nullptr) continue;
    std::size_t J = I;
    while (J < List.size() && KindCast<TrepGroupHeader>(List[J]) != nullptr) GH->SubBands.push_back(List[J++]);
    TrepBand* Data = nullptr;
    // The chain attaches to the first data band found anywhere after the run, not only one
    // directly beside it.
    for (std::size_t K = J; K < List.size() && Data == nullptr; ++K)
      if (IsDataBand(List[K])) Data = List[K];
    if (Data != nullptr)
      Data->Group = GH;
    else
      Error("enUnconnGroup", GH);
  }
  // Group footers pair with headers like brackets: each footer closes the most recently opened
  // header that is still open. For example, GH1 GH2 Data GF GF links the first GF to GH2 and the
  // second to GH1. A header left open gets no footer and raises no error.
  for (TrepBand* B : List) {
    if (auto* GH = KindCast<TrepGroupHeader>(B)) {
      OpenHeaders.push_back(GH);
    } else if (KindCast<TrepGroupFooter>(B) != nullptr) {
      if (OpenHeaders.empty()) {
        Error("enUnconnGFooter", B);
      } else {
        OpenHeaders.back()->Footer = B;
        OpenHeaders.pop_back();
      }
    } else {
      // Rest keeps every band that is neither a group header nor a group footer, still in position
      // order.
      Rest.push_back(B);
    }
  }

  // Headers and footers belong to the data band right beside them.
  std::vector<TrepBand*> Data;
  // A header links only to the entry right after it, and a footer only to the entry right before
  // it. In both cases that entry must be a data band, or the header or footer is reported.
  for (std::size_t I = 0; I < Rest.size(); ++I) {
    TrepBand* B = Rest[I];
    if (dynamic_cast<TrepHeader*>(B) != nullptr) {
      if (I + 1 < Rest.size() && IsDataBand(Rest[I + 1]))
        Rest[I + 1]->Header = B;
      else
        Error("enUnconnHeader", B);
    } else if (KindCast<TrepFooter>(B) != nullptr) {
      if (I > 0 && IsDataBand(Rest[I - 1]))
        Rest[I - 1]->Footer = B;
      else
        Error("enUnconnHeader", B);
    } else {
      // Data collects what is left: the data bands and any other band numbered in range.
      Data.push_back(B);
    }
  }

  // Master and detail levels by band number; a level may not be skipped.
  std::vector<bool> Used(Data.size(), false);
  std::size_t Pos = 0;
  // The lambda consumes consecutive entries numbered exactly one above the parent, each recursing
  // for its own details. For example, numbers 5,6,7,6 give 6 under 5, 7 under the first 6, and the
  // second 6 under 5 again. A detail without a dataset is still consumed but is not attached, so
  // output never reaches it or anything below it.
  auto Details = [&](auto& Self, TrepBand* Parent) -> void {
    const int N = Parent->BandNumber();
    while (Pos < Data.size() && Data[Pos]->BandNumber() == N + 1) {
      TrepBand* D = Data[Pos];
      Used[Pos++] = true;
      if (DataSetOf(D) != nullptr) Parent->SubBands.push_back(D);
      Self(Self, D);
    }
  };
  // Only a master band opens a new top-level chain. Any other entry met here is passed over
  // unmarked, and since Pos only moves forward it is reported below.
  while (Pos < Data.size()) {
    TrepBand* B = Data[Pos];
    if (dynamic_cast<TrepMasterData*>(B) == nullptr) {
      ++Pos;
      continue;
    }
    Used[Pos++] = true;
    if (DataSetOf(B) != nullptr) Masters.push_back(B);
    Details(Details, B);
  }
  // Every band no chain consumed is reported. This covers a band whose number is two above the one
  // before it, such as 5 followed by 7.
  for (std::size_t I = 0; I < Data.size(); ++I)
    if (!Used[I]) Error("enBandPos", Data[I]);
}

// ---------------------------------------------------------------------------------------------
// Data bands

bool TrepEngine::HasDataRows(TrepComponent* Container, bool PrintIfEmpty) {
  // When PrintIfEmpty is set, the band prints whatever its details hold. Otherwise a band with no
  // details counts as having rows, while a page with no master bands does not.
  if (PrintIfEmpty) return true;
  auto* Band = KindCast<TrepBand>(Container);
  const std::vector<TrepBand*>& Subs =
      Band != nullptr ? Band->SubBands : static_cast<TrepReportPage*>(Container)->SubBands;
  bool Result = Band != nullptr && Subs.empty();
  for (TrepBand* B : Subs) {
    TrepDataSet* DS = DataSetOf(B);
    // Details whose dataset cannot end are ignored here, as they are in OutputDataBands.
    if (DS == nullptr || !DS->CanEnd()) continue;
    FReport->DoNotifyEvent(B, static_cast<TrepDataBand*>(B)->OnMasterDetail);
    // This walk moves each detail cursor and fires OnMasterDetail. OutputDataBands calls First
    // again before printing, so the cursor position left here does not matter.
    DS->First();
    for (int N = 0; !DS->Eof() && N < MaxRecordsPerBand; ++N) {
      // The answer is true at the first detail record that itself has rows, checked recursively
      // with that detail's own PrintIfDetailEmpty. For example, a detail with no records never
      // enters the loop, so its master row is skipped.
      if (HasDataRows(B, static_cast<TrepDataBand*>(B)->PrintIfDetailEmpty)) return true;
      DS->Next();
    }
  }
  return Result;
}

void TrepEngine::OutputDataBands(TrepComponent* Container) {
  if (FReport->Terminated()) return;
  auto* Parent = KindCast<TrepBand>(Container);
  // Subs is a copy, so the loop walks the list as it stood on entry even if output changes
  // SubBands.
  const std::vector<TrepBand*> Subs =
      Parent != nullptr ? Parent->SubBands : static_cast<TrepReportPage*>(Container)->SubBands;
  for (TrepBand* B : Subs) {
    auto* Band = static_cast<TrepDataBand*>(B);
    TrepDataSet* DS = EndingDataSetOf(Band);
    if (DS == nullptr) continue;
    // Each run of a band starts over: cursor at the first record, line numbers at 1, column 1,
    // duplicate tracking cleared, and no memo remembering its last value.
    DS->First();
    Band->LineN = 1;
    Band->LineThrough = 1;
    Band->SetCurColumn(1);
    PreviewPages->PostProcessor().ResetDuplicates(Band->Name());
    for (TrepComponent* C : Band->Objects())
      if (auto* M = KindCast<TrepCustomMemoView>(C)) M->LastValue = rt::Variant::Null();
    // EnterData is paired with LeaveData after the footers.
    PreviewPages->PostProcessor().EnterData();
    // Shown becomes true with the first printed row. It gates the group and band footers after the
    // loop.
    bool Shown = false;
    // Keep-together and column bookkeeping of this run of the band.
    bool HeaderKeepOpen = false;
    int FooterKeepPosition = 0, FooterKeepPage = -1;
    int RowPosition = 0, HeaderPosition = 0;
    double RowY = CurY, HeaderY = 0;
    TrepBand* FillBand = nullptr;
    // The loop stops at end of data, on termination, or after MaxRecordsPerBand records.
    for (int N = 0; !DS->Eof() && !FReport->Terminated(); ++N) {
      if (N >= MaxRecordsPerBand) {
        ReportError(Band->Name() + ": more than " + std::to_string(MaxRecordsPerBand) + " records");
        break;
      }
      bool Pass = true;
      // A filter that is empty or only whitespace passes every record. Otherwise CurObject names
      // the band while the filter is evaluated.
      if (!rt::Trim(Band->Filter).empty()) {
        FReport->CurObject = Band->Name();
        Pass = FReport->CalcCondition(Band->Filter);
      }
      if (Pass && HasDataRows(Band, Band->PrintIfDetailEmpty)) {
        // HeaderKeepOpen is only still set here when the band keeps its footer as well. The header
        // keep then lasts until the next printed record.
        if (HeaderKeepOpen) {
          // A header kept with the first row is released when the next record begins.
          HeaderKeepOpen = false;
          StopKeeping(Band);
        }
        if (!Shown) {
          if (Band->KeepHeader && Band->Header != nullptr) {
            // Once a title has printed, FIsFirstBand turns false. The header is then kept with the
            // first row unless this is the report's very first band.
            if (FIsFirstBand) FIsFirstBand = !FTitlePrinted;
            FKeepHeader = !FIsFirstBand;
            StartKeeping(Band);
            // HeaderKeepOpen is set only if this band now owns the keep, and not when a grouped
            // band keeps together. That whole-run keep is closed after the footers instead.
            HeaderKeepOpen = FKeeping && FKeepBand == Band && !(Band->KeepTogether && Band->Group != nullptr);
            // For a multi-column band, the position and Y where the header began are stored so
            // AdvanceDataColumn can line columns up below the header.
            if (Band->Columns > 1 && Band->CurColumn() == 1) {
              HeaderPosition = PreviewPages->GetCurPosition();
              HeaderY = CurY;
            }
          }
          if (Band->Header != nullptr) {
            // The header's starting page and position are recorded. If showing it moved output to
            // a new page, the start becomes the new page at one before the current position. For
            // example, a header begun on page 3 at position 40 that ends on page 4 at position 2
            // is recorded as (4, 1).
            const int Page = PreviewPages->CurPage;
            const int Position = PreviewPages->GetCurPosition();
            ShowBand(Band->Header);
            FHeaderShownAt[Band->Header] = Page == PreviewPages->CurPage
                                               ? std::make_pair(Page, Position)
                                               : std::make_pair(PreviewPages->CurPage, PreviewPages->GetCurPosition() - 1);
          }
          RememberReprintHeader(Band->Header);
          Shown = true;
          if (Band->KeepTogether) StartKeeping(Band);
          // The first row of a grouped band opens every group level from 0, resetting their line
          // counters.
          if (Band->Group != nullptr) OutputGroupHeaders(Band, Band->Group, true, 0);
        } else {
          // A grouped band keeps its whole run together instead, so only ungrouped bands start a
          // keep per row.
          if (Band->KeepTogether && Band->Group == nullptr) StartKeeping(Band);
          // RowY and RowPosition still hold the start of the row of cells now open, which a group
          // break closes.
          if (Band->Group != nullptr) CheckGroupBreak(Band, Band->Group, RowY, RowPosition);
        }
        if (Band->KeepFooter) {
          // The footer keep starts where this row starts, so the footer never stands alone on a
          // page.
          FooterKeepPosition = PreviewPages->GetCurPosition();
          FooterKeepPage = PreviewPages->CurPage;
        }
        // Cells sharing one row of columns share one starting position, taken at the first column.
        if (Band->CurColumn() <= 1) {
          RowPosition = PreviewPages->GetCurPosition();
          RowY = CurY;
        }
        CurLine = Band->LineN;
        CurLineThrough = Band->LineThrough;
        // When a shown band has child rows to fill later, ShowBandTree returns that band. The last
        // one returned is kept.
        if (TrepBand* Fill = ShowBandTree(Band)) FillBand = Fill;
        FKeepHeader = false;
        // Without a kept footer, the header keep ends after the first row.
        if (HeaderKeepOpen && !(Band->KeepFooter && Band->Footer != nullptr)) {
          HeaderKeepOpen = false;
          StopKeeping(Band);
        }
        for (int I = 0; I < FNotifyList.Count(); ++I)
          if (auto* C = dynamic_cast<TrepComponent*>(FNotifyList.Items(I))) C->OnNotify(Band);
        // While this row's details print, the stack holds an entry of the form name=LineThrough,
        // such as MasterData1=3.
        FHBandNamesTree.push_back(Band->Name() + "=" + std::to_string(Band->LineThrough));
        ++Band->LineN;
        ++Band->LineThrough;
        // Line numbers advance before AdvanceDataColumn, so the next row sees its own numbers.
        AdvanceDataColumn(Band, RowPosition, HeaderY, RowY, HeaderPosition);
        const bool HasOutline = !Band->OutlineText.empty();
        if (HasOutline && Band->Visible() && PreviewPages->Outline() != nullptr) {
          rt::Variant V;
          try {
            // An expression error leaves V default-constructed and still adds the item.
            V = FReport->Calc(Band->OutlineText);
          } catch (const ErepExpressionError&) {
          }
          auto It = FStretchedHeight.find(Band);
          const double H = Band->Stretched && It != FStretchedHeight.end() ? It->second : Band->Height();
          // CurY minus the height the band was shown with is the band's printed top.
          PreviewPages->Outline()->AddItem(V.ToString(), static_cast<int>(std::lround(CurY - H)));
        }
        OutputDataBands(Band);
        FHBandNamesTree.pop_back();
        // LevelUp comes after the details, so their outline items nest under this row's item.
        if (HasOutline && PreviewPages->Outline() != nullptr) PreviewPages->Outline()->LevelUp();
        FIsFirstBand = false;
        // A row that moved to another page leaves no position to keep the footer from.
        if (FooterKeepPage != PreviewPages->CurPage) FooterKeepPosition = 0;
        if (Band->FooterAfterEach) ShowFooter(Band, FooterKeepPosition);
        if (Band->KeepTogether && Band->Group == nullptr) StopKeeping(Band);
      }
      // Every record moves the cursor, whether it printed or not.
      DS->Next();
      // LineN counts printed rows, so RowCount caps printed rows. For example, with RowCount 3,
      // LineN becomes 4 after the third printed row and the loop ends.
      if (Band->RowCount() != 0 && Band->RowCount() < Band->LineN) break;
    }
    // The open row of cells is closed.
    if (Band->Columns > 1 && Band->CurColumn() > 1) {
      Band->SetCurColumn(Band->Columns);
      // Raising the column to the last makes AdvanceDataColumn finish the row.
      AdvanceDataColumn(Band, RowPosition, HeaderY, RowY, HeaderPosition);
    }
    // An invisible multi-column band still moves CurY down to its MaxY.
    if (!Band->Visible() && Band->Columns > 1 && CurY < Band->MaxY) CurY = Band->MaxY;
    // Child rows fill after the footers, which are then moved below them; laid out into an
    // output band nothing is on the prepared pages to move, and they fill at once.
    const int PageCount = PreviewPages->Count();
    // Page count, position, outline item and anchor are taken before the footers, so the child
    // rows filled later can go in at this point.
    const int FillPosition = PreviewPages->GetCurPosition();
    TrepXMLItem* FillOutline = PreviewPages->Outline() != nullptr ? PreviewPages->Outline()->GetCurPosition() : nullptr;
    const int FillAnchor = PreviewPages->GetAnchorCurPosition();
    const bool FillAtOnce = FOutputTo != nullptr;
    if (FillBand != nullptr && FillAtOnce) {
      FillChildRows(Band, FillBand, false, PageCount, FillPosition, FillOutline, FillAnchor);
      FillBand = nullptr;
    }
    // While the lock is set, FinishBandAggregates does nothing. The footers shown next then leave
    // totals in place for the child rows. On an exception the lock is cleared before rethrowing.
    if (FillBand != nullptr) FLockResetAggregates = true;
    try {
        if (FooterKeepPage != PreviewPages->CurPage) FooterKeepPosition = 0;
      // After the last record, every group level closes, innermost first.
      if (Shown && Band->Group != nullptr) OutputGroupFooters(Band->Group, 0, Band);
      if (FooterKeepPage != PreviewPages->CurPage) FooterKeepPosition = 0;
      if (Shown && !Band->FooterAfterEach) ShowFooter(Band, FooterKeepPosition);
    } catch (...) {
      FLockResetAggregates = false;
      throw;
    }
    // This closes a header keep still open and the whole-run keep of a grouped band.
    if (HeaderKeepOpen || (Band->KeepTogether && Band->Group != nullptr)) StopKeeping(Band);
    if (Shown) ForgetReprintHeader(Band->Header);
    FHeaderShownAt.erase(Band->Header);
    // The deferred child rows fill now, after the footers.
    if (FillBand != nullptr)
      FillChildRows(Band, FillBand, true, PageCount, FillPosition, FillOutline, FillAnchor);
    PreviewPages->PostProcessor().LeaveData();
    if (FReport->Terminated()) return;
    FIsFirstBand = false;
  }
}

void TrepEngine::ShowFooter(TrepDataBand* Band, int KeepPosition) {
  // A band without a footer shows nothing.
  if (Band->Footer == nullptr) return;
  const bool Keep = Band->KeepFooter;
  if (Keep) {
    // The keep starts at the position saved at the start of the last row. That position is 0 when
    // the row left its page.
    StartKeeping(Band, KeepPosition);
    FKeepFooter = true;
  }
  try {
    ShowBand(Band->Footer);
  } catch (...) {
    FKeepFooter = false;
    throw;
  }
  if (Keep) {
    FKeepFooter = false;
    StopKeeping(Band);
  }
}

// ---------------------------------------------------------------------------------------------
// Groups

void TrepEngine::OutputGroupHeaders(TrepDataBand* Band, TrepBand* Group, bool First, std::size_t From) {
  // From is the first level to open. Levels above it stay as they are.
  const std::vector<TrepBand*>& Chain = Group->SubBands;
  for (std::size_t I = From; I < Chain.size(); ++I) {
    TrepBand* H = Chain[I];
    // Opening all levels afresh sets their line numbers to 1. On a break, each opened level counts
    // up and the next deeper level is set to 0, which its own step in the same loop turns into 1.
    // For example, with three levels and From 1, level 1 goes from 4 to 5 and level 2 restarts at
    // 1.
    if (First) {
      H->LineN = 1;
      H->LineThrough = 1;
      PreviewPages->PostProcessor().ResetDuplicates(H->Name());
    } else {
      ++H->LineN;
      if (I + 1 < Chain.size()) Chain[I + 1]->LineN = 0;
      ++H->LineThrough;
    }
  }
  Band->SetCurColumn(1);
  // Applied before any header shows, as CheckGroupBreak also does.
  ApplyDrillDownState(Band, Group);
  for (std::size_t I = From; I < Chain.size(); ++I) {
    auto* H = static_cast<TrepGroupHeader*>(Chain[I]);
    // The condition sees the row about to print, as CheckGroupBreak does: a new group's first
    // row carries line 1.
    CurLine = 1;
    CurLineThrough = Band->LineThrough;
    FReport->CurObject = H->Name();
    // LastValue is what CheckGroupBreak compares the next record against. CurLine is then put back
    // to the header's own numbers for showing it.
    H->LastValue = FReport->Calc(H->Condition);
    CurLine = H->LineN;
    CurLineThrough = H->LineThrough;
    // A group header's keep-together is closed by OutputGroupFooters when its level closes.
    if (H->KeepTogether) StartKeeping(H);
    // EnterGroup is paired with LeaveGroup in OutputGroupFooters.
    PreviewPages->PostProcessor().EnterGroup();
    ShowBand(H);
    if (!H->OutlineText.empty() && H->Visible() && PreviewPages->Outline() != nullptr) {
      rt::Variant V;
      try {
        V = FReport->Calc(H->OutlineText);
      } catch (const ErepExpressionError&) {
      }
      auto It = FStretchedHeight.find(H);
      const double Height = H->Stretched && It != FStretchedHeight.end() ? It->second : H->Height();
      PreviewPages->Outline()->AddItem(V.ToString(), static_cast<int>(std::lround(CurY - Height)));
    }
    // Each opened header becomes a header to reprint until its footer forgets it.
    RememberReprintHeader(H);
  }
}

void TrepEngine::CheckGroupBreak(TrepDataBand* Band, TrepBand* Group, double ColumnY, int ColumnPosition) {
  ApplyDrillDownState(Band, Group);
  const std::vector<TrepBand*>& Chain = Group->SubBands;
  // Level stays at the chain length when no group broke.
  std::size_t Level = Chain.size();
  // The row about to print, with the line numbers it will carry; the footers then see the
  // numbers of the row printed last.
  const int SaveLine = CurLine, SaveLineThrough = CurLineThrough;
  CurLine = Band->LineN;
  CurLineThrough = Band->LineThrough;
  try {
    // Outer levels are compared first, and the loop stops at the first change. For example, with
    // levels Country and City, an unchanged Country and a changed City give Level 1, so only the
    // City footer and header print.
    for (std::size_t I = 0; I < Chain.size() && Level == Chain.size(); ++I) {
      auto* H = static_cast<TrepGroupHeader*>(Chain[I]);
      FReport->CurObject = H->Name();
      // A value that cannot be compared with the last one breaks no group.
      if (!FReport->ValueEquals(H->Condition, FReport->Calc(H->Condition), H->LastValue, true)) Level = I;
    }
  } catch (...) {
    CurLine = SaveLine;
    CurLineThrough = SaveLineThrough;
    throw;
  }
  // Line numbers are restored on both the normal and the exception path.
  CurLine = SaveLine;
  CurLineThrough = SaveLineThrough;
  if (Level == Chain.size()) return;
  // The open row of cells is closed before the footers.
  if (Band->Columns > 1 && Band->CurColumn() > 1) {
    Band->SetCurColumn(Band->Columns);
    int NoHeader = 0;
    double HeaderY = 0;
    AdvanceDataColumn(Band, ColumnPosition, HeaderY, ColumnY, NoHeader);
  }
  // The footers see the group's last record.
  TrepDataSet* DS = DataSetOf(Band);
  bool Stepped = false;
  try {
    // If Prior throws, the footers see the current record, and the cursor is not stepped back
    // forward afterwards.
    DS->Prior();
    Stepped = true;
  } catch (const rt::Exception&) {
  }
  OutputGroupFooters(Group, Level, Band);
  if (Stepped) DS->Next();
  OutputGroupHeaders(Band, Group, false, Level);
  // The data band's line numbering restarts with the new group, and so does its duplicate
  // tracking.
  Band->LineN = 1;
  PreviewPages->PostProcessor().ResetDuplicates(Band->Name());
}

void TrepEngine::OutputGroupFooters(TrepBand* Group, std::size_t From, TrepDataBand* Band) {
  const std::vector<TrepBand*>& Chain = Group->SubBands;
  // Levels close from the innermost down to From.
  for (std::size_t I = Chain.size(); I-- > From;) {
    auto* H = static_cast<TrepGroupHeader*>(Chain[I]);
    auto* F = KindCast<TrepGroupFooter>(H->Footer);
    if (F != nullptr) {
      // LineN is one past the last printed row, so a value below 3 means at most one row. A hidden
      // footer still finishes its aggregates as a group end.
      if (F->HideIfSingleDataRecord && Band->LineN < 3)
        FinishBandAggregates(F, paGroupFinished);
      else
        ShowBand(F);
    }
    // LevelUp balances the outline item the header added.
    if (!H->OutlineText.empty() && PreviewPages->Outline() != nullptr) PreviewPages->Outline()->LevelUp();
    PreviewPages->PostProcessor().LeaveGroup();
    ForgetReprintHeader(H);
    if (H->KeepTogether) StopKeeping(H);
  }
}

// ---------------------------------------------------------------------------------------------
// Showing a band

void TrepEngine::ShowBand(TrepBand* Band) { ShowBandTree(Band); }

TrepBand* TrepEngine::ShowBandTree(TrepBand* Band) {
  if (Band == nullptr) return nullptr;
  // While a page opens, a band that BreakOpeningOrEndingBand is taking off the page is not shown
  // again. This stops the opening from repeating it.
  if (FCallFromAddPage && std::find(FLeavingOpening.begin(), FLeavingOpening.end(), Band) != FLeavingOpening.end())
    return nullptr;
  TrepBand* Result = nullptr;
  // KeepChild keeps the band and its child chain on one page.
  if (Band->KeepChild) StartKeeping(Band);
  OutputBand(Band);
  if (TrepChild* Child = Band->Child()) {
    // A child that fills rows, either up to the page end or a set count, is not shown here. The
    // band is returned so the data loop can fill it after the footers.
    if (Child->ToNRowsMode == rmTillPageEnds || Child->ToNRows > 0) {
      Result = Band;  // the data loop fills these rows after the data
    } else if ((Band->Visible() || Band->PrintChildIfInvisible) &&
               !(IsDataBand(Band) && static_cast<TrepDataBand*>(Band)->CurColumn() > 1)) {
      FIsFirstBand = false;
      Result = ShowBandTree(Child);
    }
  }
  if (Band->KeepChild) StopKeeping(Band);
  // Data band values are added to the aggregates after the whole chain has shown.
  if (IsDataBand(Band)) FAggregates.AddValue(Band, 0);
  return Result;
}

void TrepEngine::OutputBand(TrepBand* Band) {
  if (Band->Vertical) {
    OutputVerticalBand(Band);
    return;
  }
  // A band crossed by vertical bands lays its row of cells out first.
  TVerticalRow Row;
  // Page headers never open a row of vertical cells.
  if (Band->HasVBands && KindCast<TrepPageHeader>(Band) == nullptr) BeginVerticalRow(Band, Row);
  const bool IsNull = KindCast<TrepNullBand>(Band) != nullptr;
  // StartNewPage breaks before every row except the first of a data band or group header. It never
  // breaks during page opening or into an output band.
  const bool FirstRow = (IsDataBand(Band) || KindCast<TrepGroupHeader>(Band) != nullptr) && Band->LineN == 1;
  if (Band->Visible() && Band->StartNewPage && !FCallFromAddPage && FOutputTo == nullptr && !FirstRow) {
    FStartNewPageBand = Band;
    if (auto* GH = KindCast<TrepGroupHeader>(Band); GH != nullptr && GH->ResetPageNumbers)
      PreviewPages->ResetLogicalPageNumber();
    // FStartNewPageBand is set only while NewPage runs, and it is cleared on both paths.
    try {
      NewPage();
    } catch (...) {
      FStartNewPageBand = nullptr;
      if (Row.Active) AbandonVerticalRow(Band, Row);
      throw;
    }
    FStartNewPageBand = nullptr;
  }

  bool Done = false;
  // A child row left for the next page prints no subreports either.
  bool Dropped = false;
  try {
    Stretch(Band);
    // The stretched height is recorded for outline items and PrintAtBottom.
    FStretchedHeight[Band] = Band->Height();
    auto* DB = KindCast<TrepDataBand>(Band);
    const bool MultiColumn = DB != nullptr && DB->Columns > 1;
    // A band laid out into an output band takes no page or column break.
    // A child row that fills to the page end is measured in an output band too: it is the only
    // end such rows have there.
    auto* TillPageEnds = KindCast<TrepChild>(Band);
    // TillPageEnds remains set only for a child row that fills to the page end.
    if (TillPageEnds != nullptr && TillPageEnds->ToNRowsMode != rmTillPageEnds) TillPageEnds = nullptr;
    // Multi-column bands, overlays and null bands never break here. They go where CurY stands.
    if (Band->Visible() && !MultiColumn && KindCast<TrepOverlay>(Band) == nullptr && !IsNull &&
        (FOutputTo == nullptr || TillPageEnds != nullptr) && FreeSpace() < Band->Height()) {
      // A fill row that no longer fits ends the filling. Nothing is placed, and no subreports
      // print.
      if (TillPageEnds != nullptr) {
        FBreakShowBandTree = true;
        Done = true;
        Dropped = true;
      } else {
        // A row of vertical cells moves whole: its cells cannot be cut.
        const double Limit = GetPageHeight() - FooterHeight();
        // Forced means the band is taller than a page minus its footers, so moving it cannot help.
        const bool Forced = !Row.Active && Band->Height() > Limit && !Band->HasVBands;
        // A kept block that fits an empty page together with this band moves instead.
        const bool KeptFits =
            FKeeping && CurY - FKeepCurY + Band->Height() <= PageHeight - HeaderHeight() - FooterHeight();
        // A band shown while a page opens stands where every opening puts it: moved, it would
        // meet the same page again. It moves only from below the title, which prints once; a
        // child of the page header stays where it is.
        const bool Opening = FCallFromAddPage && FOutputTo == nullptr;
        const bool PageHeaderChild = Opening && FCallFromPHeader && KindCast<TrepPageHeader>(Band) == nullptr;
        const bool MoveHelps =
            !Opening || KindCast<TrepReportTitle>(Band) != nullptr || FTitleInOpening;
        const bool CannotMove = !MoveHelps && !PageHeaderChild;
        // The band splits when it allows splitting and neither a row of vertical cells nor a kept
        // block that fits stands in the way. It also splits when forced, or when it cannot move.
        if ((Band->AllowSplit && !Row.Active && !KeptFits) || Forced || (CannotMove && !Row.Active)) {
          // A forced band that may not split and is not its first row goes to a new column or page
          // first.
          if (Forced && !Band->AllowSplit && Band->LineThrough > 1 && !Band->StartNewPage && !Opening &&
              !FCallFromEndPage)
            NewColumn();
          // A keep this band owns ends before splitting, because its parts cross pages anyway.
          if (FKeeping && FKeepBand == Band) StopKeeping(Band);
          if (Opening || FCallFromEndPage)
            BreakOpeningOrEndingBand(Band, true);
          else
            OutputBandInParts(Band);
          Done = true;
        } else {
          // A move without a keep recalculates the band for its new page.
          if (!FKeeping) RecalcBandOnNewPage(Band);
          if (Opening || FCallFromEndPage) {
            if (!PageHeaderChild && !CannotMove) BreakOpeningOrEndingBand(Band, false);
          } else {
            NewColumn();
          }
        }
      }
    }
    if (!Done && !FReport->Terminated()) {
      if (!IsNull) {
        // A multi-column band adds the column's CurX to its own Left.
        Band->SetLeft(MultiColumn ? Band->Left() + CurX : CurX);
        Band->SetTop(CurY);
      }
      if (FinalPass) Band->CreateFillMemo();
      if (FOutputTo != nullptr) {
        CopyToOutputBand(Band);
      } else {
        if (auto* RS = KindCast<TrepReportSummary>(Band); RS != nullptr && RS->PrintAtBottom) {
          // The band is pushed down so its bottom meets the end of the free space. For example,
          // with CurY 400, free space 300 and height 80, CurY becomes 620.
          CurY = CurY + FreeSpace() - FStretchedHeight[Band];
          Band->SetTop(CurY);
        }
        if (Row.Active)
          EndVerticalRow(Band, Row);
        else if (!FCallFromAddPage || !PreviewPages->BandExists(Band))
          PreviewPages->AddObject(Band);
      }
      // A hidden band takes no height.
      if (Band->Visible()) CurY += Band->Height();
      FCurBand = Band;
    }
  } catch (...) {
    if (Row.Active) EndVerticalRow(nullptr, Row);
    UnStretch(Band);
    throw;
  }
  // A row still active here is closed without a band.
  if (Row.Active) EndVerticalRow(nullptr, Row);
  UnStretch(Band);
  FinishBandAggregates(Band);
  if (Band->Visible() && !Dropped && !FReport->Terminated()) {
    if (!FCallFromAddPage) OutputSubreports(Band);
    else OutputOpeningSubreports(Band);
  }
}

void TrepEngine::BreakOpeningOrEndingBand(TrepBand* Band, bool Split) {
  const bool Ending = FCallFromEndPage;
  const bool SaveWhole = FWholePageBreaks;
  // Breaks made meanwhile are whole-page breaks, and the flag is restored on both paths.
  FWholePageBreaks = true;
  // While opening, the band is recorded so ShowBandTree skips it when the next page opens.
  if (!Ending) FLeavingOpening.push_back(Band);
  auto Restore = [&] {
    FWholePageBreaks = SaveWhole;
    if (!Ending) FLeavingOpening.pop_back();
  };
  try {
    if (Split)
      OutputBandInParts(Band);
    else
      NewPage();
  } catch (...) {
    Restore();
    throw;
  }
  Restore();
}

void TrepEngine::OutputOpeningSubreports(TrepBand* Band) {
  // The rows of a subreport fill and break as under any band, also under a band shown while a
  // page is opened: in that mode a band already on the page is not added again, so every row
  // after the first would be lost. A page that such rows open shows the band again without
  // starting its subreports over: its rows go on from the page before.
  if (std::find(FOpeningSubreportBands.begin(), FOpeningSubreportBands.end(), Band) != FOpeningSubreportBands.end())
    return;
  const bool SaveAdd = FCallFromAddPage, SavePH = FCallFromPHeader;
  // Both page-opening flags are cleared, so the subreports take the normal add and break path.
  FCallFromAddPage = FCallFromPHeader = false;
  FOpeningSubreportBands.push_back(Band);
  auto Restore = [&] {
    FOpeningSubreportBands.pop_back();
    FCallFromAddPage = SaveAdd;
    FCallFromPHeader = SavePH;
  };
  try {
    OutputSubreports(Band);
  } catch (...) {
    Restore();
    throw;
  }
  Restore();
}

void TrepEngine::OutputPageEndBand(TrepBand* Band) {
  bool Drop = false;
  try {
    Stretch(Band);
    if (Band->Visible()) {
      // Page end bands always begin at the left edge.
      Band->SetLeft(0);
      Band->SetTop(CurY);
    }
    if (auto* F = KindCast<TrepPageFooter>(Band)) {
      // A page footer drops on the first page when it does not print there. It also drops on the
      // last page when it does not print there, except when called while a page ends.
      // PrintOnSinglePage overrides both when the page is both first and last.
      Drop = ((FIsFirstPage && !F->PrintOnFirstPage) || (FIsLastPage && !F->PrintOnLastPage && !FCallFromEndPage)) &&
             !(F->PrintOnSinglePage && FIsFirstPage && FIsLastPage);
    }
    if (!Drop) {
      if (FinalPass) Band->CreateFillMemo();
      if (!PreviewPages->BandExists(Band)) PreviewPages->AddObject(Band);
      if (Band->Visible()) CurY += Band->Height();
    }
  } catch (...) {
    UnStretch(Band);
    throw;
  }
  UnStretch(Band);
  // A dropped footer finishes no aggregates.
  if (!Drop) FinishBandAggregates(Band);
}

void TrepEngine::FinishBandAggregates(TrepBand* Band, TrepProcessAtMode Mode) {
  // Locked by OutputDataBands while child rows wait to fill.
  if (FLockResetAggregates) return;
  if (Mode == paDefault && Band != nullptr) {
    // An explicit mode is kept. A default one is chosen from the band's kind, and any other band
    // keeps paDefault and only resets its aggregates.
    if (KindCast<TrepGroupFooter>(Band) != nullptr)
      Mode = paGroupFinished;
    else if (KindCast<TrepFooter>(Band) != nullptr)
      Mode = paDataFinished;
    else if (KindCast<TrepPageFooter>(Band) != nullptr)
      Mode = paPageFinished;
    else if (KindCast<TrepReportSummary>(Band) != nullptr)
      Mode = paReportPageFinished;
    else if (KindCast<TrepColumnFooter>(Band) != nullptr)
      Mode = paColumnFinished;
  }
  if (Mode != paDefault) {
    TrepBand* Keep = FCurBand;
    // FCurBand names this band while expressions are processed, and it is restored on both paths.
    FCurBand = Band;
    try {
      PreviewPages->PostProcessor().ProcessExpressions(FReport, Band, Mode);
    } catch (...) {
      FCurBand = Keep;
      throw;
    }
    FCurBand = Keep;
  }
  if (Band != nullptr) FAggregates.Reset(Band);
}

// ---------------------------------------------------------------------------------------------
// Splitting a band that does not fit

void TrepEngine::OutputBandInParts(TrepBand* Band) {
  TrepObjectsNotifyList& Objects = Band->Objects();
  TQuietList Quiet(Objects);
  // All is the band's object list at entry, and it is put back at the end. Subreports and the fill
  // memo are left out of the parts.
  const std::vector<TrepComponent*> All = Objects.List();
  std::vector<TrepComponent*> Pending;
  for (TrepComponent* C : All) {
    if (KindCast<TrepSubreport>(C) != nullptr || C == Band->FillMemo()) continue;
    Pending.push_back(C);
    if (auto* S = KindCast<TrepStretcheable>(C)) {
      S->InitPart();
      S->SaveHeight = S->Height();
    }
  }
  if (Pending.empty()) {
    // Nothing to cut: the band goes whole, as tall as it is.
    Band->SetLeft(CurX);
    Band->SetTop(CurY);
    if (FinalPass) Band->CreateFillMemo();
    PreviewPages->AddObject(Band);
    CurY += Band->Height();
    FCurBand = Band;
    return;
  }
  // Restore puts the band's object list back as it was at entry.
  auto Restore = [&] {
    while (Objects.Count() > 0) Objects.Extract(Objects.Items(Objects.Count() - 1));
    for (TrepComponent* C : All) Objects.Add(C);
  };
  while (Objects.Count() > 0) Objects.Extract(Objects.Items(Objects.Count() - 1));
  // Free is the room left on the page, compared against the objects' Tops in band coordinates.
  double Free = FreeSpace();
  const double NeverFits = GetPageHeight() - FooterHeight();
  bool SplitObject = false;
  int Fruitless = 0;
  try {
    while (!Pending.empty() && !FReport->Terminated()) {
      std::vector<TrepComponent*> Moved;
      bool Placed = false;
      const std::vector<TrepComponent*> Step = Pending;
      // MoveBelow pushes down by By every pending object lower than Above that overlaps it
      // horizontally. Each object moves at most once per part.
      auto MoveBelow = [&](TrepComponent* Above, double By) {
        for (TrepComponent* O : Pending) {
          if (O == Above || O->Top() < Above->Top() + Eps) continue;
          if (std::find(Moved.begin(), Moved.end(), O) != Moved.end()) continue;
          const bool Overlap = O->Left() < Above->Left() + Above->Width() - Eps && O->Left() + O->Width() > Above->Left() + Eps;
          if (!Overlap) continue;
          O->SetTop(O->Top() + By);
          Moved.push_back(O);
        }
      };
      for (TrepComponent* C : Step) {
        auto* S = KindCast<TrepStretcheable>(C);
        bool Fits = C->Top() + C->Height() <= Free + Eps;
        double Remaining = 0;
        // A stretchable starting above Free is cut at Free and drawn. It fits only if no data is
        // left past Free.
        if (S != nullptr && C->Top() < Free) {
          S->SavedTop = C->Top();
          S->SetHeight(Free - C->Top());
          Remaining = S->DrawPart();
          Fits = !S->HasNextDataPart(Free);
          // A memo whose text is all placed is done, whatever its height estimate says.
          if (auto* M = KindCast<TrepCustomMemoView>(S); M != nullptr && M->RestOfPart().empty()) Fits = true;
        }
        auto* RC = KindCast<TrepReportComponent>(C);
        TrepComponent* Save = RC != nullptr ? RC->GetSaveToComponent() : C;
        if (Fits) {
          if (S != nullptr) S->SetHeight(S->SaveHeight);
          Objects.Add(Save);
          Pending.erase(std::find(Pending.begin(), Pending.end(), C));
          Placed = true;
        } else if (S != nullptr && C->Top() < Free) {
          MoveBelow(C, Remaining);
          // When the remainder equals the cut height, no part of the object went into this part.
          // It moves whole to Free with its saved height.
          if (std::fabs(Remaining - C->Height()) < Eps) {
            C->SetTop(Free);
            C->SetHeight(S->SaveHeight);
          } else {
            Objects.Add(Save);
            // The remaining height shrinks by what this part took. For example, a saved 350 cut to
            // 200 with a remainder of 50 leaves 200.
            S->SaveHeight -= C->Height() - Remaining;
            SplitObject = true;
            Placed = true;
          }
        } else if (S == nullptr) {
          // A plain object that is taller than any page goes whole. One starting above Free moves
          // to Free, and the objects below it move with it.
          if (C->Height() > NeverFits) {
            // Taller than any page: it goes whole into this part.
            Objects.Add(Save);
            Pending.erase(std::find(Pending.begin(), Pending.end(), C));
            Placed = true;
          } else if (C->Top() < Free) {
            MoveBelow(C, Free - C->Top());
            C->SetTop(Free);
          }
        }
      }
      double H = 0;
      // The part's height is the lowest bottom among its objects.
      for (TrepComponent* C : Objects) H = std::max(H, C->Top() + C->Height());
      Band->SetHeight(H);
      // Bottom alignment and the smMaxHeight mode apply only to the last part.
      if (Pending.empty())
        for (TrepComponent* C : Objects) {
          auto* V = KindCast<TrepView>(C);
          if (V != nullptr && V->Align == baBottom) C->SetTop(H - C->Height());
          if (auto* S = KindCast<TrepStretcheable>(C); S != nullptr && S->StretchMode == smMaxHeight)
            C->SetHeight(H - C->Top());
        }
      Band->SetLeft(CurX);
      Band->SetTop(CurY);
      // Each part carries the band's fill and frame, sized to the part, beneath its objects.
      if (FinalPass) {
        Band->CreateFillMemo();
        if (TrepMemoView* Fill = Band->FillMemo(); Fill != nullptr && Objects.IndexOf(Fill) < 0) Objects.Insert(0, Fill);
      }
      PreviewPages->AddObject(Band);
      CurY += Band->Height();
      FCurBand = Band;
      if (!Pending.empty()) {
        // Steps that place nothing are counted. After MaxFruitlessSplitSteps of them the band is
        // reported and the rest is dropped.
        Fruitless = Placed ? 0 : Fruitless + 1;
        if (Fruitless >= MaxFruitlessSplitSteps) {
          ReportError(Band->Name() + ": the band does not fit on a page");
          break;
        }
        NewColumn();
      }
      while (Objects.Count() > 0) Objects.Extract(Objects.Items(Objects.Count() - 1));
      // Untouched means a step that split and placed nothing while every object was still pending.
      // Its stretchables return to their saved tops instead of shifting.
      const bool Untouched = !SplitObject && Pending.size() == Step.size() && Step.size() == All.size();
      for (TrepComponent* C : Pending) {
        auto* S = KindCast<TrepStretcheable>(C);
        // Pending objects move up by the part's room, stop at 0, and take back their saved heights
        // for the next part.
        C->SetTop(C->Top() - Free);
        if (S != nullptr && Untouched) C->SetTop(S->SavedTop);
        if (C->Top() < 0) C->SetTop(0);
        if (S != nullptr) C->SetHeight(S->SaveHeight);
      }
      Free = FreeSpace();
    }
  } catch (...) {
    Restore();
    throw;
  }
  Restore();
}

// ---------------------------------------------------------------------------------------------
// Stretching

void TrepEngine::Stretch(TrepComponent* Container) {
  auto* Band = KindCast<TrepBand>(Container);
  auto* RC = KindCast<TrepReportComponent>(Container);
  if (Band != nullptr) FCurBand = Band;
  PrepareShiftTree(Container);
  // The master band of a row of vertical cells had its BeforePrint before the cells were made,
  // and the cells had theirs when they were copied.
  const int Cells = VerticalCellsStart(Container);
  if (Cells < 0) {
    FReport->CurObject = Container->Name();
    if (Band != nullptr) Band->BeforePrint();
    if (RC != nullptr) FReport->DoBeforePrint(RC);
  }
  const bool Visible = Container->Visible();
  bool Changed = false;
  bool Embed = false;
  const std::vector<TrepComponent*> List = Container->Objects().List();
  for (std::size_t I = 0; I < List.size(); ++I) {
    auto* O = KindCast<TrepReportComponent>(List[I]);
    if (O == nullptr) continue;
    if (auto* S = KindCast<TrepSubreport>(O); S != nullptr && S->Visible() && S->PrintOnParent) Embed = true;
    auto* V = KindCast<TrepView>(O);
    // Objects from Cells on had their events when they were copied.
    if (Cells < 0 || static_cast<int>(I) < Cells) {
      FReport->CurObject = O->Name();
      O->BeforePrint();
      if (Visible) {
        FReport->DoBeforePrint(O);
        // Data is fetched here only for visible objects processed at the default time.
        if (O->Visible() && (V == nullptr || V->Processing().ProcessAt == paDefault)) {
          O->GetData();
          FReport->DoNotifyEvent(O, O->OnAfterData);
        }
      }
    }
    // Each object starts with no shift. A stretchable that grows or shrinks gets New minus Old, so
    // growing from 20 to 35 shifts by 15.
    FShifter.InitShiftAmount(O, 0);
    auto* S = KindCast<TrepStretcheable>(O);
    // Growing needs a stretch mode, and shrinking needs CanShrink.
    if (S != nullptr && S->Visible() && Visible && (S->StretchMode != smDontStretch || S->CanShrink)) {
      const double Old = S->Height();
      const double New = S->CalcHeight();
      if ((S->StretchMode != smDontStretch && New > Old) || (S->CanShrink && New < Old)) {
        FShifter.InitShiftAmount(S, New - Old);
        if (std::fabs(New - Old) > Eps) S->SetHeight(New);
        Changed = true;
      }
    }
  }
  // A hidden container keeps its height, and its objects are not shifted.
  if (!Visible) return;
  if (Changed) FShifter.ShiftObjects(Container);
  if (Embed) EmbedSubreports(Container);
  double Needed = 0;
  for (TrepComponent* C : Container->Objects()) Needed = std::max(Needed, C->Top() + C->Height());
  // A plain container always takes the height its objects need. A band does so only when it is
  // Stretched.
  if (Band == nullptr || Band->Stretched) Container->SetHeight(Needed);
  FReport->CurObject = Container->Name();
  if (Band != nullptr) FReport->DoNotifyEvent(Band, Band->OnAfterCalcHeight);
  // smMaxHeight objects reach down to the bottom of the contents.
  for (TrepComponent* C : Container->Objects())
    if (auto* S = KindCast<TrepStretcheable>(C); S != nullptr && S->StretchMode == smMaxHeight)
      S->SetHeight(Needed - S->Top());
}

void TrepEngine::UnStretch(TrepComponent* Container) {
  auto* Band = KindCast<TrepBand>(Container);
  auto* RC = KindCast<TrepReportComponent>(Container);
  std::vector<TrepComponent*> List = Container->Objects().List();
  // Objects added during output (vertical cells, embedded subreport rows) had no BeforePrint
  // here and are freed below: they get no AfterPrint. A fill memo made since stands first.
  if (RC != nullptr && RC->OriginalObjectsCount != -1) {
    std::size_t Design = static_cast<std::size_t>(RC->OriginalObjectsCount);
    if (Band != nullptr && Band->FillMemo() != nullptr && !List.empty() && List.front() == Band->FillMemo()) ++Design;
    if (Design < List.size()) List.resize(Design);
  }
  // AfterPrint events fire only for a visible container, but each object's own AfterPrint always
  // runs.
  if (Container->Visible())
    for (TrepComponent* C : List)
      if (auto* O = KindCast<TrepReportComponent>(C)) FReport->DoAfterPrint(O);
  // Anchors update as one batch, ended on both paths.
  Container->BeginAnchorsUpdate();
  try {
    for (TrepComponent* C : List)
      if (auto* O = KindCast<TrepReportComponent>(C)) O->AfterPrint();
    if (RC != nullptr) FReport->DoAfterPrint(RC);
    if (Band != nullptr) {
      Band->AfterPrint();
      if (FinalPass) Band->DisposeFillMemo();
    }
  } catch (...) {
    Container->EndAnchorsUpdate();
    throw;
  }
  Container->EndAnchorsUpdate();
  if (RC != nullptr && RC->OriginalObjectsCount != -1) {
    // Added objects are deleted from the end until the design count remains, and then the marker
    // goes back to -1.
    while (Container->Objects().Count() > RC->OriginalObjectsCount)
      delete Container->Objects().Items(Container->Objects().Count() - 1);
    RC->OriginalObjectsCount = -1;
  }
}
