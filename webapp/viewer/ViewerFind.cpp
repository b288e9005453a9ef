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

void TrepPreviewForm::FindTextClick() {
  if (FPreview->PageCount() == 0 || Preparing()) return;
  const std::u16string Text = rt::Utf8ToUtf16(edtFind->Text);
  if (Text.empty()) return;
  TrepSearchState& S = FPreview->Search();
  if (chkFindAll->Checked) {
    S.Text = Text;
    S.CaseSensitive = chkCase->Checked;
    S.FindAll = true;
    S.LastFoundPage = 0;
    S.LastHitRecord = -1;
    S.Hits.clear();
    S.HitPages.clear();
    repSearchPages(*ShownPages(), S);
    S.FindAll = false;
    FPreview->AllowF3 = false;
    RebuildFindResults();
    if (!S.Hits.empty()) FPreview->ShowSearchHit(S.Hits.front());
    else Application().ShowMessage(Res("clStrNotFound"));
  } else {
    S.FindAll = false;
    const bool FromTop = chkBeg->Checked;
    if (!FPreview->FindText(Text, FromTop, chkCase->Checked)) Application().ShowMessage(Res("clStrNotFound"));
    chkBeg->Checked = false;
  }
  UpdateView();
}

void TrepPreviewForm::FindNextClick() {
  if (FPreview->PageCount() == 0 || Preparing()) return;
  if (FPreview->AllowF3) {
    if (!FPreview->FindNext()) Application().ShowMessage(Res("clStrNotFound"));
  } else if (!edtFind->Text.empty()) {
    FindTextClick();
    return;
  }
  UpdateView();
}

void TrepPreviewForm::FindPriorClick() {
  if (FPreview->PageCount() == 0 || Preparing() || edtFind->Text.empty()) return;
  // Every hit up to the current one, then the one before it.
  TrepSearchState& S = FPreview->Search();
  const bool Had = S.Found;
  const int CurPage = Had ? S.LastFoundPage : FPreview->PageNo() - 1;
  const gfx::TRect CurRect = S.FoundRect;
  TrepSearchState All;
  All.Text = rt::Utf8ToUtf16(edtFind->Text);
  All.CaseSensitive = chkCase->Checked;
  All.FindAll = true;
  repSearchPages(*ShownPages(), All);
  const TrepSearchHit* Prior = nullptr;
  for (const TrepSearchHit& H : All.Hits) {
    if (H.Page > CurPage) break;
    if (Had && H.Page == CurPage && H.Bounds.Top == CurRect.Top && H.Bounds.Left == CurRect.Left) break;
    if (!Had && H.Page == CurPage) break;
    Prior = &H;
  }
  if (Prior == nullptr) {
    Application().ShowMessage(Res("clStrNotFound"));
  } else {
    S.Text = All.Text;
    S.CaseSensitive = All.CaseSensitive;
    FPreview->ShowSearchHit(*Prior);
    FPreview->AllowF3 = false;
  }
  UpdateView();
}

void TrepPreviewForm::RebuildFindResults() {
  trvFind->Clear();
  const TrepSearchState& S = FPreview->Search();
  std::vector<std::pair<int, TIWTreeNode*>> PageNodes;
  for (std::size_t I = 0; I < S.Hits.size(); ++I) {
    const TrepSearchHit& H = S.Hits[I];
    TIWTreeNode* P = nullptr;
    for (auto& [Page, Node] : PageNodes)
      if (Page == H.Page) P = Node;
    if (P == nullptr) {
      P = trvFind->Add(ResourceString(202) + " " + std::to_string(H.Page + 1), -(H.Page + 1));
      PageNodes.emplace_back(H.Page, P);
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
