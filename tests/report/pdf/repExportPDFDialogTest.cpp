// The PDF options window's logic: standards constraining the other options, filling the
// controls from a filter and writing them back.
#include <gtest/gtest.h>

#include "platform/rt/SysUtils.h"
#include "report/engine/repRes.h"
#include "report/pdf/repExportPDFDialog.h"
#include "report/pdf/repExportPDFHelpers.h"
#include "tests/report/engine/NullPreview.h"

namespace {

// Captions are loaded before the controls are filled from F. The dialog is returned by value, so
// each test gets its own controls.
TrepPDFExportDialog Opened(TrepPDFExport& F) {
  TrepPDFExportDialog D;
  D.Localise();
  D.InitFromFilter(F);
  return D;
}

} // namespace

// Starting from version 1.6 with transparency checked, picking PDF/A-1b forces version 1.4 and
// hides the security and permission groups. It also checks and locks embedded fonts, and clears
// and locks transparency. Picking None unlocks the controls again but keeps the values the
// standard set.
TEST(PDFExportDialog, StandardsConstrainVersionSecurityFontsAndTransparency) {
  TrepPDFExport F;
  F.SetPDFVersion(pv16);
  TrepPDFExportDialog D = Opened(F);
  // Seven entries: None and the six PDF/A standards the helpers know.
  EXPECT_EQ(D.PDFStandardComboBox.Items.size(), 7u);
  EXPECT_EQ(D.PDFVersionComboBox.Text(), "1.6");
  EXPECT_TRUE(D.PDFVersionComboBox.Enabled);
  D.TransparentCB.Checked = true;

  D.PDFStandardComboBox.Select("PDF/A-1b");
  // Select only moves the selection. The test calls the change handler itself, and that handler is
  // what applies the standard's constraints.
  D.PDFStandardComboBoxChange();
  EXPECT_EQ(D.PDFVersionComboBox.Text(), "1.4");
  EXPECT_FALSE(D.PDFVersionComboBox.Enabled);
  EXPECT_FALSE(D.SecGBVisible);
  EXPECT_FALSE(D.PermGBVisible);
  EXPECT_TRUE(D.EmbeddedCB.Checked);
  EXPECT_FALSE(D.EmbeddedCB.Enabled);
  EXPECT_FALSE(D.TransparentCB.Checked);
  EXPECT_FALSE(D.TransparentCB.Enabled);

  D.PDFStandardComboBox.Select("None");
  D.PDFStandardComboBoxChange();
  EXPECT_TRUE(D.PDFVersionComboBox.Enabled);
  EXPECT_TRUE(D.SecGBVisible);
  EXPECT_EQ(D.PDFVersionComboBox.Text(), "1.4");  // the last one selected stays
  EXPECT_TRUE(D.TransparentCB.Enabled);

  // A text the list lacks selects nothing new (letter case counts).
  D.PDFStandardComboBox.Select("pdf/a-2b");
  EXPECT_EQ(D.PDFStandardComboBox.Text(), "None");
}

// The filter holds pv15, but its PDF/A-2b standard carries pv17. The dialog shows the standard's
// version, and transparency stays available, unlike under PDF/A-1b.
TEST(PDFExportDialog, OpeningForPDFA2ShowsItsVersion) {
  TrepPDFExport F;
  F.SetPDFVersion(pv15);
  F.SetPDFStandard(psPDFA_2b);
  TrepPDFExportDialog D = Opened(F);
  EXPECT_EQ(D.PDFStandardComboBox.Text(), "PDF/A-2b");
  EXPECT_EQ(D.PDFVersionComboBox.Text(), "1.7");
  EXPECT_TRUE(D.TransparentCB.Enabled);
}

// Values go from the filter into the controls and back. Edits made in between reach the filter
// through ApplyToFilter.
TEST(PDFExportDialog, ControlsRoundTripThroughTheFilter) {
  TrepPDFExport F;
  F.Title = "Sizing";
  F.Quality = 80;
  F.SetProtectionFlags(ePrint | eCopy);
  F.HideMenubar = true;
  TrepPDFExportDialog D = Opened(F);
  // Opened alone sets F.Outline, so InitFromFilter writes to the filter as well as reading from
  // it.
  EXPECT_TRUE(F.Outline);  // no report: the outline is offered
  EXPECT_EQ(D.QualityEdit, "80");
  EXPECT_TRUE(D.PrintCB.Checked);
  EXPECT_FALSE(D.ModCB.Checked);
  EXPECT_TRUE(D.HideMenubarCB.Checked);
  EXPECT_EQ(D.TitleE, "Sizing");

  D.QualityEdit = "60";
  D.ModCB.Checked = true;
  D.OwnPassE = "owner";
  D.CenterWindowCB.Checked = true;
  D.PDFVersionComboBox.Select("1.5");
  D.ApplyToFilter(F);
  EXPECT_EQ(F.Quality, 60);
  // Checking ModCB adds eModify to the ePrint and eCopy the filter already had.
  EXPECT_EQ(F.ProtectionFlags(), ePrint | eModify | eCopy);
  EXPECT_EQ(F.OwnerPassword, "owner");
  EXPECT_TRUE(F.CenterWindow);
  EXPECT_EQ(F.PDFVersion(), pv15);

  // A quality that is no number is refused before anything changes.
  D.QualityEdit = "high";
  D.TitleE = "Other";
  EXPECT_THROW(D.ApplyToFilter(F), rt::EConvertError);
  EXPECT_EQ(F.Title, "Sizing");
}

TEST(PDFExportDialog, TheOutlineBoxFollowsTheOutlineTheUserSees) {
  // Offered (checked and enabled) only where an outline shows: the preview's when the report
  // has one, else the report's preview option.
  struct Case {
    const char* Name;
    bool HasPreview, PreviewShows, OptionShows, Offered;
  } Cases[] = {
      {"a preview showing it", true, true, false, true},
      {"a preview hiding it, whatever the option", true, false, true, false},
      {"no preview, the option on", false, false, true, true},
      {"no preview, the option off", false, false, false, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each case builds a fresh report, preview and filter, so no outline choice carries over from
    // the case before.
    TrepReport R(nullptr);
    TNullPreview P;
    P.OutlineVisible = C.PreviewShows;
    R.PreviewOptions.OutlineVisible = C.OptionShows;
    if (C.HasPreview) R.SetPreview(&P);
    TrepPDFExport F;
    F.Report = &R;
    TrepPDFExportDialog D = Opened(F);
    EXPECT_EQ(F.Outline, C.Offered);
    EXPECT_EQ(D.OutlineCB.Checked, C.Offered);
    EXPECT_EQ(D.OutlineCB.Enabled, C.Offered);
    // P is destroyed before R, so the report is detached from it first and never ends up holding a
    // dangling preview.
    R.SetPreview(nullptr);
  }
}

// The export resources must be loaded before Caption can find anything. A name missing from the
// table gives an empty text.
TEST(PDFExportDialog, CaptionsComeFromTheExportTable) {
  repInitExportResources();
  EXPECT_EQ(TrepPDFExportDialog::Caption("CompressedCB"), "Compressed");
  EXPECT_EQ(TrepPDFExportDialog::Caption("InfoPage"), "Information");
  EXPECT_EQ(TrepPDFExportDialog::Caption("Nothing"), "");
}
