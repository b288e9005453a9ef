// The preview window's logic: tools by preview options, the zoom box, zoom steps, status texts,
// the export menu, colour blending and resolution scaling of the shared controls.
#include <gtest/gtest.h>

#include "report/engine/repClass.h"
#include "report/engine/repDsgnIntf.h"
#include "report/engine/repPreviewForm.h"
#include "report/engine/repPreviewLayout.h"
#include "report/engine/repRes.h"
#include "tests/report/EngineSetup.h"

namespace {

// These tests compare captions and zoom texts, so each one calls this first to start the resource
// strings.
void Start() { enginesetup::StartResources(); }

} // namespace

// None of the zoom buttons is listed, so they stay hidden; pbNoClose is absent, so Close stays
// shown.
TEST(PreviewForm, ToolsFollowThePreviewOptions) {
  TrepPreviewOptions O;
  O.Buttons = TrepPreviewButtons{pbPrint, pbFind, pbOutline, pbNavigator};
  TrepPreviewTools T = repPreviewTools(O);
  EXPECT_TRUE(T.Print);
  EXPECT_FALSE(T.ZoomButtons);
  EXPECT_FALSE(T.FullScreen);
  EXPECT_FALSE(T.Sep1);
  EXPECT_FALSE(T.Sep2);
  EXPECT_TRUE(T.Navigator);
  EXPECT_TRUE(T.Close);
  // pbNoFullScreen and pbNoClose hide their buttons, and pbEdit shows the designer button, but
  // AllowEdit false leaves it disabled.
  O.Buttons = TrepPreviewButtons{pbZoom, pbNoFullScreen, pbEdit, pbNoClose, pbExport, pbInplaceEdit};
  O.AllowEdit = false;
  T = repPreviewTools(O);
  EXPECT_TRUE(T.ZoomButtons);
  EXPECT_FALSE(T.FullScreen);
  EXPECT_TRUE(T.Designer);
  EXPECT_FALSE(T.DesignerEnabled);
  EXPECT_TRUE(T.Sep2);
  EXPECT_TRUE(T.Save);
  EXPECT_TRUE(T.HighlightEditable);
  EXPECT_FALSE(T.Close);
}

TEST(PreviewForm, CommandsFollowTheMoment) {
  TrepPreviewOptions O;
  O.Buttons = TrepPreviewButtons{pbCopy};
  // With the flag after the options set, page tools, Open and drill-down items are all off, even
  // with three pages.
  TrepPreviewCommandState S = repPreviewCommands(O, true, 3, 1, true, true);
  EXPECT_FALSE(S.PageTools);
  EXPECT_FALSE(S.Open);
  EXPECT_FALSE(S.DrillDownItems);
  // pbCopy makes Copy visible, but with these counts and flags neither Copy nor Paste is enabled.
  S = repPreviewCommands(O, false, 0, 0, true, false);
  EXPECT_FALSE(S.PageTools);  // nothing to print without pages
  EXPECT_TRUE(S.Open);
  EXPECT_TRUE(S.CopyVisible);
  EXPECT_FALSE(S.PasteVisible);
  EXPECT_FALSE(S.CopyEnabled);
  EXPECT_FALSE(S.PasteEnabled);  // paste needs a selection too
  // With two pages and both trailing flags set, page tools, Paste and drill-down items are all on.
  S = repPreviewCommands(O, false, 2, 2, true, true);
  EXPECT_TRUE(S.PageTools);
  EXPECT_TRUE(S.PasteEnabled);
  EXPECT_TRUE(S.DrillDownItems);
  // Clearing AllowPreviewEdit hides Copy even though pbCopy stays in the buttons.
  O.AllowPreviewEdit = false;
  EXPECT_FALSE(repPreviewCommands(O, false, 2, 2, true, true).CopyVisible);
}

TEST(PreviewForm, ZoomBoxAndSteps) {
  Start();
  // The list has eight entries: index 6 is page width and index 7 is whole page.
  EXPECT_EQ(repZoomItems().size(), 8u);
  EXPECT_EQ(repZoomItems()[6], "Page width");
  TrepPreview V;
  // Index -1 means the typed text is parsed, space and percent sign included, so "150 %" gives
  // 1.5; empty text leaves the zoom as it was.
  repApplyZoomBox(V, -1, "150 %");
  EXPECT_DOUBLE_EQ(V.Zoom(), 1.5);
  repApplyZoomBox(V, -1, "");
  EXPECT_DOUBLE_EQ(V.Zoom(), 1.5);
  // Choosing the whole-page entry switches the zoom mode and resets SavedPageNo to -1.
  repApplyZoomBox(V, 7, "Whole page");
  EXPECT_EQ(V.ZoomMode(), zmWholePage);
  EXPECT_EQ(V.SavedPageNo, -1);

  repApplyZoomBox(V, -1, "100%");
  repZoomStep(V, true);
  EXPECT_EQ(repZoomText(V.Zoom()), "125%");
  // A step from 1.0137 lands on 1.26, that is 1.2637 rounded to hundredths, rather than snapping
  // to 125%.
  V.SetZoom(1.0137);
  repZoomStep(V, true);
  EXPECT_DOUBLE_EQ(V.Zoom(), 1.26);
}

TEST(PreviewForm, StatusTexts) {
  Start();
  EXPECT_EQ(repPageStatusText(3, 10, false), "Page 3 of 10");
  // During the first pass the text carries only the page count reached so far, not the current
  // page.
  EXPECT_EQ(repPageStatusText(3, 10, true), "First pass: page 10") << "one space before the count";
}

TEST(PreviewForm, ExportMenuLeavesTheMailExportToItsButton) {
  // ClassOf names each filter by its address, and Describe reuses it, so every caption is that
  // name followed by "...".
  TrepCustomExportFilter Pdf, Mail, Text;
  auto ClassOf = [&](TrepCustomExportFilter* F) {
    return F == &Pdf ? std::string("TrepPDFExport") : F == &Mail ? std::string("TrepMailExport") : std::string("Other");
  };
  auto Describe = [&](TrepCustomExportFilter* F) { return ClassOf(F); };
  TrepPreviewOptions O;
  O.Buttons = TrepPreviewButtons{pbExport, pbExportQuick};
  // The last argument is kept out of the menu, as is the mail filter; the PDF and mail filters
  // come back in their own fields for their buttons.
  TrepExportMenu M = repExportMenu(O, ClassOf, Describe, &Text);
  bool HasPdf = false;
  for (const TrepExportMenuItem& I : M.Items) {
    EXPECT_NE(I.Caption, "TrepMailExport...");
    EXPECT_NE(I.Caption, "Other...");  // the dot-matrix filter
    HasPdf = HasPdf || I.Caption == "TrepPDFExport...";
  }
  EXPECT_TRUE(HasPdf);
  EXPECT_EQ(M.PDFExport, &Pdf);
  EXPECT_EQ(M.EmailExport, &Mail);
  // pbNoEmail empties EmailExport even though a mail filter exists.
  O.Buttons.Include(pbNoEmail);
  EXPECT_EQ(repExportMenu(O, ClassOf, Describe).EmailExport, nullptr);
}

TEST(SharedControls, BlendingAndResolutionScaling) {
  // The 30 weighs the first colour at 30% per channel: 255 × 0.3 = 76.5 gives 0x4D and 255 × 0.7 =
  // 178.5 gives 0xB3, with halves rounded up.
  EXPECT_EQ(BlendColors(0xFF0000, 0x0000FF, 30), 0x4D00B3);
  // An amount of 500 gives an even mix: 127.5 gives 0x80.
  EXPECT_EQ(BlendColors(0x000000, 0xFFFFFF, 500), 0x808080);
  // The width is 11 at 96 dpi, scaled: 11 × 144 / 96 = 16.5.
  EXPECT_EQ(repComboButtonWidth(144), 16);  // 16.5 to even
  EXPECT_EQ(repComboButtonWidthAfterChange(192), 22);
  // Stored sizes are at 96 dpi: 800 × 144 / 96 = 1200, and repSizeToStore turns 1200 at 144 dpi
  // back into 800.
  EXPECT_EQ(repScaleStoredSize(800, 144), 1200);
  EXPECT_EQ(repSizeToStore(1200, 144), 800);
}
