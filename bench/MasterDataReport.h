// The 200-page master-data report of the layout and PDF benches: 9,000 rows of 5 memos bound to
// the fields of a memory dataset ("Row N value M"), on an A4 page with 10 mm margins, 45 rows a
// page at the row height given.
#pragma once

#include <string>
#include <vector>

#include "report/engine/repClass.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/engine/A4Page.h"

namespace masterdata {

constexpr int Pages = 200, RowsPerPage = 45, Memos = 5;

inline std::string CellText(int Row, int Memo) {
  return "Row " + std::to_string(Row) + " value " + std::to_string(Memo);
}

// The table's row: a master-data band of Memos memos bound to the fields F1.. of Data.
inline TrepMasterData* AddRowBand(TrepReportPage* Page, TrepDataSet* Data, double RowHeight) {
  auto* Band = new TrepMasterData(Page);
  Band->SetName("MasterData1");
  Band->SetBounds(0, 0, 700, RowHeight);
  Band->SetDataSet(Data);
  for (int M = 0; M < Memos; ++M) {
    auto* V = new TrepMemoView(Band);
    V->SetName("Memo" + std::to_string(M + 1));
    V->SetBounds(M * 130, 2, 120, 18);
    V->SetDataSet(Data);
    V->DataField = "F" + std::to_string(M + 1);
  }
  return Band;
}

// A page header with the heading, and a "Page [Page#] of [TotalPages#]" footer.
inline void AddHeaderAndFooter(TrepReportPage* Page, const std::u16string& Heading, double HeaderHeight) {
  auto* Header = new TrepPageHeader(Page);
  Header->SetName("PageHeader1");
  Header->SetBounds(0, 0, 700, HeaderHeight);
  auto* Title = new TrepMemoView(Header);
  Title->SetName("Title");
  Title->SetBounds(0, 4, 600, 20);
  Title->SetText(Heading);
  auto* Footer = new TrepPageFooter(Page);
  Footer->SetName("PageFooter1");
  Footer->SetBounds(0, 0, 700, 24);
  auto* PageNo = new TrepMemoView(Footer);
  PageNo->SetName("PageNo");
  PageNo->SetBounds(500, 2, 200, 20);
  PageNo->SetText(u"Page [Page#] of [TotalPages#]");
}

struct TReport {
  TrepReport R{nullptr};
  TrepMemoryDataSet Data{nullptr};
  TrepReportPage* Page = nullptr;

  explicit TReport(double RowHeight) {
    static const bool Started = [] {
      enginesetup::StartEngine();
      enginesetup::AddScriptModules();
      return true;
    }();
    (void)Started;
    R.EngineOptions.SilentMode = simSilent;
    R.EngineOptions.DestroyForms = false;
    R.EngineOptions.EnableThreadSafe = true;
    Data.SetUserName("Rows");
    for (int M = 0; M < Memos; ++M) Data.Fields.Add("F" + std::to_string(M + 1));
    for (int Row = 0; Row < Pages * RowsPerPage; ++Row) {
      std::vector<rt::Variant> V;
      for (int M = 0; M < Memos; ++M) V.emplace_back(CellText(Row, M));
      Data.AppendRow(V);
    }
    Page = a4page::New(R, "Page1");
    AddRowBand(Page, &Data, RowHeight);
  }
};

} // namespace masterdata
