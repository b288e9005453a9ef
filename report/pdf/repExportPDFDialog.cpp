/*
 * Keeps the PDF export dialog's controls in step with a TrepPDFExport filter. Localise fills the
 * standard and version lists, InitFromFilter copies the filter into the controls, and
 * ApplyToFilter copies them back. PDFStandardComboBoxChange applies what the chosen standard
 * allows: a PDF/A standard fixes the version, hides the security and permission groups and forces
 * embedded fonts, and PDF/A-1 also turns transparency off. Caption maps a control's name to its
 * resource text.
 */
#include "report/pdf/repExportPDFDialog.h"

#include <utility>

#include "platform/rt/SysUtils.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repRes.h"
#include "report/pdf/repExportPDFHelpers.h"

// ItemIndex stays unchanged when no item equals Value, so a text missing from the list keeps the
// previous selection.
void TrepComboBoxState::Select(const std::string& Value) {
  for (std::size_t I = 0; I < Items.size(); ++I)
    if (Items[I] == Value) {
      ItemIndex = static_cast<int>(I);
      return;
    }
}

// The texts come from PDFStandardText and PDFVersionText, so Select and the FromText conversions
// can match them later.
void TrepPDFExportDialog::Localise() {
  PDFStandardComboBox.Items.clear();
  for (TPDFStandard S : {psNone, psPDFA_1a, psPDFA_1b, psPDFA_2a, psPDFA_2b, psPDFA_3a, psPDFA_3b})
    PDFStandardComboBox.Items.push_back(PDFStandardText(S));
  PDFVersionComboBox.Items.clear();
  for (TPDFVersion V : {pv14, pv15, pv16, pv17}) PDFVersionComboBox.Items.push_back(PDFVersionText(V));
}

// Runs on each change of the standard and once from InitFromFilter. When PDFStandardVersion yields
// a version, that one is selected; the version list is editable only for psNone.
void TrepPDFExportDialog::PDFStandardComboBoxChange() {
  const TPDFStandard S = PDFStandardFromText(PDFStandardComboBox.Text());
  TPDFVersion V;
  if (PDFStandardVersion(S, V)) PDFVersionComboBox.Select(PDFVersionText(V));
  PDFVersionComboBox.Enabled = S == psNone;
  const bool PDFA = StandardIsPDFA(S);
  // Both groups are hidden for any PDF/A standard.
  SecGBVisible = PermGBVisible = !PDFA;
  if (PDFA) EmbeddedCB.Checked = true;
  EmbeddedCB.Enabled = !PDFA;
  if (StandardIsPDFA1(S)) TransparentCB.Checked = false;
  TransparentCB.Enabled = !StandardIsPDFA1(S);
}

void TrepPDFExportDialog::InitFromFilter(TrepPDFExport& F) {
  // The outline as the user sees it: shown beside a preview's pages, else as the report asks.
  if (F.Report == nullptr) F.Outline = true;
  else if (const TrepCustomPreview* P = F.Report->Preview()) F.Outline = P->OutlineVisible;
  else F.Outline = F.Report->PreviewOptions.OutlineVisible;
  // The standard and its rules are applied before the other controls are set, so those controls
  // then take the filter's own values.
  PDFStandardComboBox.Select(PDFStandardText(F.PDFStandard()));
  PDFStandardComboBoxChange();
  // A PDF/A standard has already selected its version in PDFStandardComboBoxChange; only other
  // standards show the filter's version.
  if (!StandardIsPDFA(F.PDFStandard())) PDFVersionComboBox.Select(PDFVersionText(F.PDFVersion()));
  CompressedCB.Checked = F.Compressed;
  EmbeddedCB.Checked = F.EmbeddedFonts();
  PrintOptCB.Checked = F.PrintOptimized;
  OutlineCB.Checked = F.Outline;
  OutlineCB.Enabled = F.Outline;
  BackgrCB.Checked = F.Background;
  TransparentCB.Checked = F.Transparency();
  QualityEdit = std::to_string(F.Quality);
  OwnPassE = F.OwnerPassword;
  UserPassE = F.UserPassword;
  // Each permission box shows one bit of the protection flags.
  const TrepPDFEncBits P = F.ProtectionFlags();
  PrintCB.Checked = (P & ePrint) != 0;
  ModCB.Checked = (P & eModify) != 0;
  CopyCB.Checked = (P & eCopy) != 0;
  AnnotCB.Checked = (P & eAnnot) != 0;
  TitleE = F.Title;
  AuthorE = F.Author;
  SubjectE = F.Subject;
  KeywordsE = F.Keywords;
  CreatorE = F.Creator;
  ProducerE = F.Producer;
  HideToolbarCB.Checked = F.HideToolbar;
  HideMenubarCB.Checked = F.HideMenubar;
  HideWindowUICB.Checked = F.HideWindowUI;
  FitWindowCB.Checked = F.FitWindow;
  CenterWindowCB.Checked = F.CenterWindow;
  PrintScalingCB.Checked = F.PrintScaling;
}

void TrepPDFExportDialog::ApplyToFilter(TrepPDFExport& F) const {
  // Everything that can fail is read first, so a refused value leaves the filter unchanged.
  const TPDFStandard Standard = PDFStandardFromText(PDFStandardComboBox.Text());
  const TPDFVersion Version = PDFVersionFromText(PDFVersionComboBox.Text());
  const int Quality = rt::StrToInt(QualityEdit);
  F.OwnerPassword = OwnPassE;
  F.UserPassword = UserPassE;
  // The flags are rebuilt from zero, so a cleared box clears its bit.
  TrepPDFEncBits P = 0;
  if (PrintCB.Checked) P |= ePrint;
  if (ModCB.Checked) P |= eModify;
  if (CopyCB.Checked) P |= eCopy;
  if (AnnotCB.Checked) P |= eAnnot;
  F.SetProtectionFlags(P);
  F.SetPDFStandard(Standard);
  F.SetPDFVersion(Version);
  F.Compressed = CompressedCB.Checked;
  F.SetEmbeddedFonts(EmbeddedCB.Checked);
  F.PrintOptimized = PrintOptCB.Checked;
  F.Outline = OutlineCB.Checked;
  F.Background = BackgrCB.Checked;
  F.Quality = Quality;
  F.Title = TitleE;
  F.Author = AuthorE;
  F.Subject = SubjectE;
  F.Keywords = KeywordsE;
  F.Creator = CreatorE;
  F.Producer = ProducerE;
  F.HideToolbar = HideToolbarCB.Checked;
  F.HideMenubar = HideMenubarCB.Checked;
  F.HideWindowUI = HideWindowUICB.Checked;
  F.FitWindow = FitWindowCB.Checked;
  F.CenterWindow = CenterWindowCB.Checked;
  F.PrintScaling = PrintScalingCB.Checked;
  F.SetTransparency(TransparentCB.Checked);
}

// Control names are looked up one by one in the table; an unknown name gives an empty string.
std::string TrepPDFExportDialog::Caption(const std::string& Control) {
  static const std::pair<const char*, const char*> Table[] = {
      {"CompressedCB", "8712"}, {"EmbeddedCB", "8702"},    {"PrintOptCB", "8703"},       {"OutlineCB", "8704"},
      {"BackgrCB", "8705"},     {"TransparentCB", "8709"}, {"Label2", "8602"},           {"PDFStandardLabel", "8710"},
      {"PDFVersionLabel", "8711"}, {"InfoPage", "8972"},   {"DocInfoGB", "8971"},        {"TitleL", "8973"},
      {"AuthorL", "8974"},      {"SubjectL", "8975"},      {"KeywordsL", "8976"},        {"CreatorL", "8977"},
      {"ProducerL", "8978"},    {"SecurityPage", "8962"},  {"SecGB", "8979"},            {"OwnPassL", "8964"},
      {"UserPassL", "8965"},    {"PermGB", "8980"},        {"PrintCB", "8966"},          {"ModCB", "8967"},
      {"CopyCB", "8968"},       {"AnnotCB", "8969"},       {"ViewerPage", "8981"},       {"ViewerGB", "8982"},
      {"HideToolbarCB", "8983"}, {"HideMenubarCB", "8984"}, {"HideWindowUICB", "8985"}, {"FitWindowCB", "8986"},
      {"CenterWindowCB", "8987"}, {"PrintScalingCB", "8988"}};
  for (const auto& [Name, Key] : Table)
    if (Control == Name) return ResourceTable().Get(Key);
  return {};
}
