/*
 * Works out which preview tools exist and which are enabled from the report's preview options, and
 * turns zoom box, status line and export menu choices into values and calls on a TrepPreview.
 * repPreviewTools depends on the options alone, while repPreviewCommands adds run state, page
 * count, selection and paste availability; repPreviewPrintClick checks both before printing. Zoom
 * changes go through repApplyZoomBox, which saves the current page in SavedPageNo and shows it
 * again after the zoom is set. The remaining functions blend colours and scale sizes against a 96
 * PPI base.
 */
#include "report/engine/repPreviewForm.h"

#include <cmath>

#include "platform/gfx/Font.h"
#include "platform/rt/Format.h"
#include "report/engine/repDsgnIntf.h"
#include "report/engine/repInPlaceEditors.h"
#include "report/engine/repPreviewLayout.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"

TrepPreviewTools repPreviewTools(const TrepPreviewOptions& O) {
  const TrepPreviewButtons& B = O.Buttons;
  TrepPreviewTools T;
  T.Print = B.Contains(pbPrint);
  T.Open = B.Contains(pbLoad);
  T.Save = B.Contains(pbSave) || B.Contains(pbExport);
  T.Find = B.Contains(pbFind);
  // Highlighting editable objects and enabling the designer also need the report's edit
  // permissions, not only the buttons.
  T.HighlightEditable = B.Contains(pbInplaceEdit) && O.AllowPreviewEdit;
  T.ZoomButtons = B.Contains(pbZoom);
  T.FullScreen = B.Contains(pbZoom) && !B.Contains(pbNoFullScreen);
  T.Sep1 = B.Contains(pbZoom);
  T.Outline = B.Contains(pbOutline);
  T.PageSettings = B.Contains(pbPageSetup);
  T.Designer = B.Contains(pbEdit);
  T.DesignerEnabled = O.AllowEdit;
  T.Sep2 = T.PageSettings || T.Designer;
  T.Navigator = B.Contains(pbNavigator);
  T.Sep5 = T.Navigator;
  T.Close = !B.Contains(pbNoClose);
  return T;
}

TrepPreviewCommandState repPreviewCommands(const TrepPreviewOptions& O, bool Running, int PageCount,
                                           int SelectedCount, bool PasteAvailable, bool HasDrillDown) {
  TrepPreviewCommandState S;
  S.PageTools = !Running && PageCount > 0;
  S.Open = !Running;
  S.Designer = !Running && O.AllowEdit;
  S.CopyVisible = O.Buttons.Contains(pbCopy) && O.AllowPreviewEdit;
  S.PasteVisible = O.Buttons.Contains(pbPaste) && O.AllowPreviewEdit;
  S.CopyEnabled = SelectedCount > 0;
  // Paste needs a selection as well as data to paste.
  S.PasteEnabled = S.CopyEnabled && PasteAvailable;
  S.DrillDownItems = !Running && HasDrillDown;
  return S;
}

TrepPreviewCommandState repPreviewCommands(TrepPreview& Preview) {
  TrepReport* R = Preview.Report;
  const TrepPreviewOptions Options = R != nullptr ? R->PreviewOptions : TrepPreviewOptions{};
  bool HasDrillDown = false;
  // Drill-down items need at least one group header with DrillDown set; the scan stops at the
  // first one found.
  if (R != nullptr)
    for (TrepComponent* C : R->AllObjects())
      if (auto* G = dynamic_cast<TrepGroupHeader*>(C); G != nullptr && G->DrillDown) {
        HasDrillDown = true;
        break;
      }
  return repPreviewCommands(Options, Preview.Running(), Preview.PageCount(), Preview.SelectionList().Count(),
                            Preview.InternalIsPasteAvailable(), HasDrillDown);
}

bool repPreviewPrintClick(TrepPreview& Preview) {
  if (Preview.Report == nullptr || !repPreviewTools(Preview.Report->PreviewOptions).Print) return false;
  // Printing needs the print button and a finished report with pages; otherwise this returns false
  // without calling Print.
  if (!repPreviewCommands(Preview).PageTools) return false;
  return Preview.Print();
}

std::vector<std::string> repZoomItems() {
  return {"25%", "50%", "75%", "100%", "150%", "200%", ResourceTable().Get("zmPageWidth"),
          ResourceTable().Get("zmWholePage")};
}

void repApplyZoomBox(TrepPreview& Preview, int ItemIndex, const std::string& Text) {
  Preview.SavedPageNo = Preview.PageNo();
  // Indexes 6 and 7 are the two named entries after the six percentages of repZoomItems; any other
  // index parses Text.
  if (ItemIndex == 6) {
    Preview.SetZoomMode(zmPageWidth);
  } else if (ItemIndex == 7) {
    Preview.SetZoomMode(zmWholePage);
  } else {
    std::string S = Text;
    // The first '%' becomes a space and all spaces are removed, so " 150 %" gives "150" and a zoom
    // of 1.5; text left empty keeps the zoom.
    if (const std::size_t P = S.find('%'); P != std::string::npos) S[P] = ' ';
    std::erase(S, ' ');
    if (!S.empty()) Preview.SetZoom(TextToFloat(S) / 100);
  }
  // The page shown before the change is shown again, then SavedPageNo returns to -1.
  Preview.SetPageNo(Preview.SavedPageNo);
  Preview.SavedPageNo = -1;
}

// Rounds half to even: 0.125 gives 12.5, which rounds to "12%".
std::string repZoomText(double Zoom) { return std::to_string(RoundHalfEven(Zoom * 100)) + "%"; }

void repZoomStep(TrepPreview& Preview, bool ZoomIn) {
  // Steps by 25 points, then passes the result through the zoom box path with index -1 so the page
  // is kept. For example, 1.0 becomes 1.25 and the box reads "125%".
  Preview.SetZoom(Preview.Zoom() + (ZoomIn ? 0.25 : -0.25));
  repApplyZoomBox(Preview, -1, repZoomText(Preview.Zoom()));
}

std::string repPageStatusText(int PageNo, int PageCount, bool FirstPass) {
  if (FirstPass) {
    // The text ends in a space of its own ("First pass: page "); one space comes before the count.
    std::string Text = ResourceTable().Get("clFirstPass");
    while (!Text.empty() && Text.back() == ' ') Text.pop_back();
    // Trailing spaces are trimmed first so exactly one space separates the text and the count.
    return Text + " " + std::to_string(PageCount);
  }
  return rt::Format(ResourceTable().Get("clPageOf"), {rt::TVarRec::Integer(PageNo), rt::TVarRec::Integer(PageCount)});
}

TrepExportMenu repExportMenu(const TrepPreviewOptions& Options,
                             const std::function<std::string(TrepCustomExportFilter*)>& ClassNameOf,
                             const std::function<std::string(TrepCustomExportFilter*)>& Describe,
                             TrepCustomExportFilter* DotMatrixFilter) {
  TrepExportMenu M;
  const std::vector<TrepCustomExportFilter*> Filters = ExportFilters().Filters();
  for (std::size_t I = 0; I < Filters.size(); ++I) {
    TrepCustomExportFilter* F = Filters[I];
    if (F == DotMatrixFilter) continue;
    const std::string Class = ClassNameOf(F);
    // With pbExport, every filter except mail gets an item carrying its position in the full list,
    // so skipped filters do not shift the indexes.
    if (Options.Buttons.Contains(pbExport) && Class != "TrepMailExport")
      M.Items.push_back({static_cast<int>(I), Describe(F) + "..."});
    // Quick exports need pbExportQuick; when several filters share a class, the last one found
    // wins.
    if (!Options.Buttons.Contains(pbExportQuick)) continue;
    if (Class == "TrepPDFExport") M.PDFExport = F;
    if (Class == "TrepMailExport" && !Options.Buttons.Contains(pbNoEmail)) M.EmailExport = F;
  }
  return M;
}

gfx::TColor BlendColors(gfx::TColor C1, gfx::TColor C2, int A) {
  const unsigned R1 = static_cast<unsigned>(gfx::ColorToRGB(C1)), R2 = static_cast<unsigned>(gfx::ColorToRGB(C2));
  // A weighs C1 out of 100, or out of 1000 once A is 100 or more; each byte is mixed with
  // rounding. For example, A=50 with bytes 200 and 100 gives (100*50+200*50+50)/100 = 150.
  const int B = A < 100 ? 100 : 1000;
  unsigned R = 0;
  for (int Shift = 0; Shift <= 16; Shift += 8) {
    const int X1 = static_cast<int>((R1 >> Shift) & 0xFF), X2 = static_cast<int>((R2 >> Shift) & 0xFF);
    const int V = (X2 * (B - A) + X1 * A + B / 2) / B;
    R |= static_cast<unsigned>(V & 0xFF) << Shift;
  }
  return static_cast<gfx::TColor>(R);
}

// At 96 PPI the width is 11; at 144 PPI, 16.5 rounds half to even to 16.
int repComboButtonWidth(int PPI) { return RoundHalfEven(PPI * 11 / 96.0); }
int repComboButtonWidthAfterChange(int NewPPI) { return gfx::MulDiv(11, NewPPI, 96); }
// Stored sizes are at 96 PPI: 100 stored shows as 125 at 120 PPI, and repSizeToStore turns 125 at
// 120 PPI back into 100.
int repScaleStoredSize(int Stored, int PPI) { return RoundHalfEven(Stored * PPI / 96.0); }
int repSizeToStore(int Size, int PPI) { return RoundHalfEven(Size / (PPI / 96.0)); }
