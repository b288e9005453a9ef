// A report that takes every road of the PDF writer's text and views: a data band over a memory
// dataset in several families, sizes, styles and colours, left, right, centred and justified,
// wrapped and not, turned, character-spaced, right-to-left and with formatting tags, framed,
// filled, underlined and linked; lines and shapes; a page header and a "Page [Page#] of
// [TotalPages#]" footer. Exported with a fixed clock and identifier, its bytes change only when
// what the writer writes changes.
#pragma once

#include <string>
#include <vector>

#include "platform/rt/Classes.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repDrawText.h"
#include "report/engine/repPreviewPages.h"
#include "report/pdf/repExportPDF.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/engine/A4Page.h"

namespace variedreport {

inline std::u16string CellText(int Row, int Column) {
  static const char16_t* const Words[] = {u"Valve", u"AV", u"To", u"flow", u"coefficient", u"Δp", u"ffi",
                                          u"שלום", u"12.5", u"psi", u"Wy", u"trim", u"outlet", u"—"};
  std::u16string S;
  for (int K = 0; K < 3 + (Row * 7 + Column) % 9; ++K) {
    if (K) S += u' ';
    S += Words[(Row * 5 + Column * 3 + K) % 14];
  }
  return S;
}

struct TReport {
  TrepReport R{nullptr};
  TrepMemoryDataSet Data{nullptr};
  static constexpr int Columns = 6;

  explicit TReport(int Rows) {
    enginesetup::StartEngine();
    enginesetup::AddScriptModules();
    static const bool Started = [] {
      repDrawTextInitialization();
      return true;
    }();
    (void)Started;
    R.EngineOptions.SilentMode = simSilent;
    R.EngineOptions.DestroyForms = false;
    Data.SetUserName("Rows");
    for (int C = 0; C < Columns; ++C) Data.Fields.Add("F" + std::to_string(C + 1));
    for (int Row = 0; Row < Rows; ++Row) {
      std::vector<rt::Variant> V;
      for (int C = 0; C < Columns; ++C) V.emplace_back(rt::Utf16ToUtf8(CellText(Row, C)));
      Data.AppendRow(V);
    }
    auto* Page = a4page::New(R, "Page1");

    auto* Header = new TrepPageHeader(Page);
    Header->SetName("PageHeader1");
    Header->SetBounds(0, 0, 700, 40);
    auto* Title = Memo(Header, "Title", 0, 4, 500, 24);
    Title->SetText(u"Sizing results: AVAILABLE To Wy");
    Title->Font().SetName("Times New Roman");
    Title->Font().SetSize(16);
    Title->Font().SetStyle(gfx::FontStyles({gfx::fsBold, gfx::fsItalic}));
    Title->HAlign = haCenter;
    auto* Rule = new TrepLineView(Header);
    Rule->SetName("Rule");
    Rule->SetBounds(0, 34, 700, 0);
    auto* Box = new TrepShapeView(Header);
    Box->SetName("Box");
    Box->SetBounds(520, 4, 160, 26);
    Box->SetColor(0xCCEEFF);
    Box->Shape = skEllipse;

    auto* Band = new TrepMasterData(Page);
    Band->SetName("MasterData1");
    Band->SetBounds(0, 0, 700, 46);
    Band->SetDataSet(&Data);
    const char* Families[] = {"Arial", "Times New Roman", "Courier New", "Arial", "DejaVu Sans", "Arial"};
    for (int C = 0; C < Columns; ++C) {
      auto* V = Memo(Band, "Memo" + std::to_string(C + 1), C * 115, 2, 110, 40);
      V->SetDataSet(&Data);
      V->DataField = "F" + std::to_string(C + 1);
      V->Font().SetName(Families[C]);
      V->Font().SetSize(7 + C * 2);
      V->Font().SetColor(static_cast<gfx::TColor>(0x102030 * C));
      V->HAlign = static_cast<TrepHAlign>(C % 4);
      V->VAlign = static_cast<TrepVAlign>(C % 3);
      V->WordWrap = C != 2;
    }
    auto* Turned = Memo(Band, "Turned", 690, 0, 20, 44);
    Turned->SetText(u"90°");
    Turned->SetRotation(90);
    Memo(Band, "Framed", 0, 0, 1, 1)->SetText(u"");
    auto* Spaced = static_cast<TrepMemoView*>(Band->Objects()[0]);
    Spaced->CharSpacing = 1;
    auto* Styled = static_cast<TrepMemoView*>(Band->Objects()[1]);
    Styled->Font().SetStyle(gfx::FontStyles({gfx::fsUnderline, gfx::fsStrikeOut}));
    Styled->Frame().Typ = TrepFrameTypes({ftLeft, ftRight, ftTop, ftBottom});
    Styled->Frame().SetColor(0x0000FF);
    Styled->SetColor(0xF0F0F0);
    Styled->SetURL("https://example.com/valves");
    auto* Right = static_cast<TrepMemoView*>(Band->Objects()[4]);
    Right->RTLReading = true;
    Right->SetUnderlines(true);
    auto* Tagged = static_cast<TrepMemoView*>(Band->Objects()[5]);
    Tagged->AllowHTMLTags = true;
    Tagged->Font().SetStyle(gfx::FontStyles({gfx::fsBold}));

    auto* Footer = new TrepPageFooter(Page);
    Footer->SetName("PageFooter1");
    Footer->SetBounds(0, 0, 700, 24);
    auto* PageNo = Memo(Footer, "PageNo", 500, 2, 200, 20);
    PageNo->SetText(u"Page [Page#] of [TotalPages#]");
    PageNo->HAlign = haRight;
    auto* Note = Memo(Footer, "Note", 0, 2, 300, 20);
    Note->SetText(u"<b>Bold</b> and <i>italic</i> tags");
    Note->AllowHTMLTags = true;
  }

  static TrepMemoView* Memo(TrepComponent* Parent, const std::string& Name, double L, double T, double W, double H) {
    auto* V = new TrepMemoView(Parent);
    V->SetName(Name);
    V->SetBounds(L, T, W, H);
    return V;
  }

  // The PDF of the prepared report with a fixed clock and identifier; empty when it fails.
  std::string Pdf() {
    if (!R.PrepareReport()) return {};
    TrepPDFExport F;
    F.ShowDialog = false;
    F.ShowProgress = false;
    F.FixedCreationDateTime = 46000.5;
    F.FixedFileID = "0123456789abcdef0123456789abcdef";
    F.Creator = "Varied report";
    rt::TMemoryStream S;
    F.Stream = &S;
    if (!R.Export(&F)) return {};
    return std::string(static_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.Size()));
  }
};

} // namespace variedreport
