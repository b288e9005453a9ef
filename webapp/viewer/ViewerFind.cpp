// The report viewer's search (next, previous, all hits as a list) and outline.
#include "webapp/viewer/ViewerForm.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/gfx/Picture.h"
#include "platform/gfx/RasterCanvas.h"
#include "platform/rt/Format.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "platform/web/Cache.h"
#include "platform/web/ControlForms.h"
#include "platform/web/DialogHost.h"
#include "platform/web/Html.h"
#include "report/engine/repButtonImages.h"
#include "report/engine/repClass.h"
#include "report/engine/repInPlaceCopyPaste.h"
#include "report/engine/repPreviewForm.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repReportStorage.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"
#include "report/engine/repXML.h"
#include "report/pdf/repExportPDF.h"
#include "webapp/ServerController.h"
#include "webapp/SizingReport.h"
#include "webapp/SizingTemplate.h"
#include "webapp/viewer/ViewerInternal.h"

using namespace web;

namespace webapp {

// ---- search ----
// Every search draws the pages it reads: it runs as a job, with progress and Cancel, and its
// result is applied when it ends.

void TrepPreviewForm::FindTextClick() {
  if (FPreview->PageCount() == 0 || Preparing() || edtFind->Text.empty()) return;
  StartSearch(chkFindAll->Checked ? TSearchKind::All : TSearchKind::First);
}

void TrepPreviewForm::FindNextClick() {
  if (FPreview->PageCount() == 0 || Preparing()) return;
  if (FPreview->AllowF3) StartSearch(TSearchKind::Next);
  else if (!edtFind->Text.empty()) FindTextClick();
}

void TrepPreviewForm::FindPriorClick() {
  if (FPreview->PageCount() == 0 || Preparing() || edtFind->Text.empty()) return;
  StartSearch(TSearchKind::Prior);
}

void TrepPreviewForm::StartSearch(TSearchKind Kind) {
  const TrepSearchState& Current = FPreview->Search();
  TrepSearchState S;
  S.Text = rt::Utf8ToUtf16(edtFind->Text);
  S.CaseSensitive = chkCase->Checked;
  switch (Kind) {
    case TSearchKind::All:
      S.FindAll = true;
      S.MaxHits = MaxFindHitsListed;
      break;
    case TSearchKind::First:
      S.LastFoundPage = chkBeg->Checked ? 0 : std::max(0, FPreview->PageNo() - 1);
      // Find again on the page of the last hit of the same text goes on after that hit.
      if (!chkBeg->Checked && Current.Found && Current.LastFoundPage == S.LastFoundPage && Current.Text == S.Text &&
          Current.CaseSensitive == S.CaseSensitive)
        S.LastHitRecord = Current.LastHitRecord;
      chkBeg->Checked = false;
      break;
    case TSearchKind::Next:
      S = Current;
      S.FindAll = false;
      break;
    case TSearchKind::Prior:
      S.FindAll = true;
      break;
  }
  if (S.Text.empty()) return;
  // Prior: every hit before the current one (or before the current page without one).
  FSearchHad = Current.Found;
  FSearchFromPage = FSearchHad ? Current.LastFoundPage : FPreview->PageNo() - 1;
  FSearchFromRect = Current.FoundRect;
  FSearchKind = Kind;
  FSearchResult = std::move(S);
  FSearching = true;
  TrepCustomPreviewPages* Pages = ShownPages();
  TrepSearchState* Out = &FSearchResult;
  const int From = FSearchFromPage;
  const gfx::TRect FromRect = FSearchFromRect;
  const bool Had = FSearchHad;
  StartJob([Pages, Out, Kind, From, FromRect, Had](TIWWorker& W) {
    Out->OnPage = [&W](int Page) {
      W.SetProgress("", Page);
      W.SafePoint();
      return !W.Cancelled();
    };
    if (Kind != TSearchKind::Prior) {
      repSearchPages(*Pages, *Out);
    } else {
      // Back a page at a time from the current one: the hit before it is the last one before
      // it on its page, or the last hit of the nearest page with hits before it.
      TrepSearchState One = *Out;
      Out->Found = false;
      Out->Hits.clear();
      for (int P = From; P >= 0 && !W.Cancelled(); --P) {
        One.FromPage = One.ToPage = P;
        repSearchPages(*Pages, One);
        const TrepSearchHit* Prior = nullptr;
        for (const TrepSearchHit& H : One.Hits) {
          if (P == From && (!Had || (H.Bounds.Top == FromRect.Top && H.Bounds.Left == FromRect.Left))) break;
          Prior = &H;
        }
        if (Prior != nullptr) {
          Out->Hits.push_back(*Prior);
          Out->Found = true;
          break;
        }
      }
    }
    Out->OnPage = nullptr;
  });
  LMessage->Caption = "Searching...";
  ProgressTimer->Enabled = true;
  UpdateView();
}

void TrepPreviewForm::FinishSearch() {
  FSearching = false;
  TrepSearchState R = std::move(FSearchResult);
  FSearchResult = TrepSearchState();
  R.OnPage = nullptr;
  // A page its file no longer gave was searched as none: no hit list or "not found" stands for it.
  if (PagesLost()) return;
  // Refused for memory, the search alone ends: the report stays open where it was.
  const bool Refused = ForgiveWorkRefusal();
  if (!FWorker.Error().empty()) {
    Application().ShowMessage("The search could not be completed: " +
                              (Refused ? StopReason(FWorker.Error()) : FWorker.Error()));
    return;
  }
  // A search stopped by Cancel says nothing of what it did not reach.
  const bool Stopped = FWorker.Cancelled();
  TrepSearchState& S = FPreview->Search();
  switch (FSearchKind) {
    case TSearchKind::All:
      S.Text = R.Text;
      S.CaseSensitive = R.CaseSensitive;
      S.FindAll = false;
      S.LastFoundPage = 0;
      S.LastHitRecord = -1;
      S.Hits = std::move(R.Hits);
      S.HitPages = std::move(R.HitPages);
      FPreview->AllowF3 = false;
      RebuildFindResults();
      if (!S.Hits.empty()) FPreview->ShowSearchHit(S.Hits.front());
      else if (!Stopped) Application().ShowMessage(Res("clStrNotFound"));
      if (R.Capped)
        Application().ShowMessage("Only the first " + std::to_string(MaxFindHitsListed) +
                                  " hits are listed; search for a longer text to see the others.");
      break;
    case TSearchKind::First:
    case TSearchKind::Next:
      R.Hits.clear();
      R.HitPages.clear();
      S = std::move(R);
      FPreview->AllowF3 = S.Found;
      if (S.Found) FPreview->ScrollToFoundText();
      else if (!Stopped) Application().ShowMessage(Res("clStrNotFound"));
      break;
    case TSearchKind::Prior:
      if (R.Found) {
        S.Text = R.Text;
        S.CaseSensitive = R.CaseSensitive;
        FPreview->ShowSearchHit(R.Hits.front());
        FPreview->AllowF3 = false;
      } else if (!Stopped) {
        Application().ShowMessage(Res("clStrNotFound"));
      }
      break;
  }
}

void TrepPreviewForm::RebuildFindResults() {
  trvFind->Clear();
  const TrepSearchState& S = FPreview->Search();
  // Hits come in page order: a hit's page node is the last one made, or a new one.
  int NodePage = -1;
  TIWTreeNode* P = nullptr;
  const std::size_t Listed = std::min(S.Hits.size(), static_cast<std::size_t>(MaxFindHitsListed));
  for (std::size_t I = 0; I < Listed; ++I) {
    const TrepSearchHit& H = S.Hits[I];
    if (P == nullptr || H.Page != NodePage) {
      P = trvFind->Add(ResourceString(202) + " " + std::to_string(H.Page + 1), -(H.Page + 1));
      NodePage = H.Page;
    }
    P->Add(rt::Utf16ToUtf8(H.Snippet), static_cast<int>(I));
  }
  trvFind->FullExpand();
}

void TrepPreviewForm::RebuildOutline() {
  OutlineTree->Clear();
  FOutline.clear();
  FOutlineNodes.clear();
  TrepCustomPreviewPages* Pages = FReport ? ShownPages() : nullptr;
  if (Pages == nullptr || Pages->Outline() == nullptr) return;
  FOutline = repOutlineTree(*Pages->Outline());
  // Depth-first, without recursion: outlines come from files too.
  struct TStep {
    const TrepOutlineNode* Node;
    TIWTreeNode* Parent;
  };
  std::vector<TStep> Stack;
  for (auto It = FOutline.rbegin(); It != FOutline.rend(); ++It) Stack.push_back({&*It, nullptr});
  while (!Stack.empty()) {
    const TStep S = Stack.back();
    Stack.pop_back();
    const int Data = static_cast<int>(FOutlineNodes.size());
    FOutlineNodes.push_back(S.Node);
    TIWTreeNode* N = S.Parent ? S.Parent->Add(S.Node->Text, Data) : OutlineTree->Add(S.Node->Text, Data);
    for (auto It = S.Node->Children.rbegin(); It != S.Node->Children.rend(); ++It) Stack.push_back({&*It, N});
  }
  if (FReport->PreviewOptions.OutlineExpand) OutlineTree->FullExpand();
}

}  // namespace webapp
