// An A4 report of a test's own, prepared and exported to PDF, then read back with pdftotext
// -bbox: the words come out with their boxes, in reading order, for layout checks.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "report/engine/repClass.h"
#include "report/pdf/repExportPDF.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/engine/A4Page.h"
#include "tests/report/pdf/PDFTools.h"

namespace readback {

struct TWord {
  int Page;
  double X0, Y0, X1, Y1;
  std::string Text;
};

// An A4 report (10 mm margins) on one page Page1; Run prepares, exports and reads it back.
struct TReadBackReport {
  enginesetup::TStartedWithScripts Started;
  TrepReport Report{nullptr};
  TrepReportPage* Page;
  std::vector<TWord> Words;

  TReadBackReport() {
    Report.EngineOptions.SilentMode = simSilent;
    Report.EngineOptions.DestroyForms = false;
    Page = a4page::New(Report, "Page1");
  }
  ~TReadBackReport() { Report.DataSets().Clear(); }

  // A band the width of the page's printable area, on Parent (a page or a subreport's page).
  template <class B>
  static B* Band(TrepComponent* Parent, const char* Name, double Top, double Height) {
    auto* Result = new B(Parent);
    Result->SetName(Name);
    Result->SetBounds(0, Top, 700, Height);
    return Result;
  }
  template <class B>
  B* Band(const char* Name, double Top, double Height) {
    return Band<B>(Page, Name, Top, Height);
  }

  // Prepares, exports and reads the words back with their boxes, in reading order. WithErrors: the
  // report is expected to list errors (and so to say it failed) while its pages are prepared.
  void Run(bool WithErrors = false) {
    if (WithErrors) {
      ASSERT_FALSE(Report.PrepareReport());
      ASSERT_GT(Report.Errors().Count(), 0);
    } else {
      ASSERT_TRUE(Report.PrepareReport()) << Report.Errors().Text();
    }
    pdftools::TTempPath Out("readback");
    TrepPDFExport F;
    F.ShowDialog = false;
    F.ShowProgress = false;
    F.FixedCreationDateTime = 46000.5;
    F.SetFileName(Out.Str());
    ASSERT_TRUE(Report.Export(&F));
    const pdftools::TRun R = pdftools::RunTool("pdftotext -bbox '" + Out.Str() + "' -");
    ASSERT_EQ(R.Status, 0) << R.Err;
    const std::regex Item("<page |<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
                          "yMax=\"([-0-9.]+)\">([^<]*)</word>");
    int PageNo = -1;
    for (auto It = std::sregex_iterator(R.Out.begin(), R.Out.end(), Item); It != std::sregex_iterator(); ++It) {
      const std::smatch& M = *It;
      if (M[0].str().rfind("<page", 0) == 0) {
        ++PageNo;
        continue;
      }
      Words.push_back({PageNo, std::stod(M[1]), std::stod(M[2]), std::stod(M[3]), std::stod(M[4]), M[5]});
    }
  }

  // The words in reading order, those named in Leave left out.
  std::string Text(const std::vector<std::string>& Leave = {}) const {
    std::string S;
    for (const TWord& W : Words)
      if (std::find(Leave.begin(), Leave.end(), W.Text) == Leave.end()) S += (S.empty() ? "" : " ") + W.Text;
    return S;
  }

  int Count(const std::string& Text) const {
    return static_cast<int>(std::count_if(Words.begin(), Words.end(), [&](const TWord& W) { return W.Text == Text; }));
  }

  const TWord* Find(const std::string& Text) const {
    for (const TWord& W : Words)
      if (W.Text == Text) return &W;
    return nullptr;
  }

  int PageCount() const { return Words.empty() ? 0 : Words.back().Page + 1; }

  // Pairs of words whose boxes overlap by more than a hair: text printed over text.
  std::vector<std::string> Overprints() const {
    std::vector<std::string> Found;
    for (std::size_t I = 0; I < Words.size(); ++I)
      for (std::size_t J = I + 1; J < Words.size(); ++J) {
        const TWord &A = Words[I], &B = Words[J];
        if (A.Page != B.Page) continue;
        const double DX = std::min(A.X1, B.X1) - std::max(A.X0, B.X0);
        const double DY = std::min(A.Y1, B.Y1) - std::max(A.Y0, B.Y0);
        if (DX > 0.5 && DY > 0.5) Found.push_back(A.Text + " / " + B.Text);
      }
    return Found;
  }
};

}  // namespace readback
