// The PDF of a report the viewer holds, made through its export panel: within the share the report
// is read in, whatever text its pages hold past what their boxes show; and an export refused for
// memory offers only the roads that would lead to the PDF.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"
#include "platform/web/Cache.h"
#include "tests/webapp/ViewerSession.h"
#include "webapp/viewer/ViewerForm.h"

using namespace web;
using namespace std::chrono_literals;

namespace {

using TViewerSession = webtest::TOpeningViewerSession;

class ViewerExport : public webtest::TViewerTest {};

std::string Words(std::size_t N) {
  std::string S;
  while (S.size() < N) S += "valve trim seat plug cage bonnet ";
  S.resize(N);
  return S;
}

// Chars characters (UTF-16 units) of letters, each followed by a run of 1,000 joiners (ZWJ, then
// ZWNJ): a line of a few dozen letters holds tens of thousands of characters that draw nothing.
std::string JoinedLetters(std::size_t Chars) {
  std::u16string S;
  const std::u16string Letters = u"valvetrim";
  for (std::size_t I = 0; S.size() < Chars; ++I) {
    S += Letters[I % Letters.size()];
    S.append(1000, I % 2 ? u'\u200C' : u'\u200D');
  }
  S.resize(Chars);
  return rt::Utf16ToUtf8(S);
}

// Pages pages, each one memo of Text in a box of 700 x 1,000 pixels (of Latin words, the box shows
// some sixty lines of the thousands the text wraps to).
std::string LongMemoTemplate(int Pages, const std::string& Text) {
  std::string X = "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Long\" ScriptLanguage=\"PascalScript\">";
  for (int P = 1; P <= Pages; ++P) {
    const std::string N = std::to_string(P);
    X += "<TrepReportPage Name=\"Page" + N + "\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
         "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepReportTitle Name=\"Title" + N +
         "\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"1000\"><TrepMemoView Name=\"Long" + N +
         "\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"1000\" Text=\"" + N + " " + Text +
         "\"/></TrepReportTitle></TrepReportPage>";
  }
  return X + "</TrepReport>";
}

std::string LongMemoTemplate(int Pages, std::size_t Chars) { return LongMemoTemplate(Pages, Words(Chars)); }

// Exports what A shows through its export panel, as its user does: every page, or the page
// numbers Range. The PDF's bytes, as its download serves them (none when it was not made).
std::string ExportPdf(TViewerSession& A, const std::string& Range = {}) {
  const std::string Url = A.ExportFromPanel([&] {
    dynamic_cast<TIWRadioButton*>(A.V->FindControl(Range.empty() ? "ExportAllRB" : "ExportPageNumbersRB"))
        ->SetChecked(true);
    dynamic_cast<TIWEdit*>(A.V->FindControl("ExportPageNumbersE"))->Text = Range;
  });
  if (Url.empty()) return {};
  const std::optional<TIWAppCache::TEntry> Pdf = TIWAppCache::Take(Url.substr(std::string(TIWAppCache::UrlPrefix).size()));
  return Pdf ? Pdf->Bytes : std::string();
}

int PdfPages(const std::string& Pdf) {
  int N = 0;
  for (std::size_t I = Pdf.find("/Type /Page"); I != std::string::npos; I = Pdf.find("/Type /Page", I + 1))
    N += Pdf.compare(I, 12, "/Type /Pages") != 0;
  return N;
}

}  // namespace

TEST_F(ViewerExport, AReportReadWithinItsShareIsExportedWithinItAsItsBoxesShowIt) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  struct TReport {
    const char* Name;
    int Pages;
    std::string Text;  // of each page's memo
  };
  // Letters between joiners fill the box with the whole memo, a million characters that draw a
  // thousand letters; two such pages are as much as a template may be (3 bytes a joiner).
  const TReport Reports[] = {
      {"Latin words", 5, Words(1000000)},
      {"letters between joiners", 2, JoinedLetters(1000000)},
  };
  struct TCase {
    const char* Name;
    std::string Range;
    int Pages;  // 0: all the report's
  };
  const TCase Cases[] = {
      {"every page", "", 0},
      {"page 2 alone", "2", 1},
      {"pages 1-2", "1-2", 2},
  };
  for (const TReport& R : Reports) {
    SCOPED_TRACE(R.Name);
    // One address, nothing else open from it, the usual share.
    TViewerSession A("10.0.0.1");
    ASSERT_TRUE(A.Open(LongMemoTemplate(R.Pages, R.Text)));
    ASSERT_TRUE(A.Messages.empty()) << A.Messages.front();
    ASSERT_EQ(A.V->Preview().PageCount(), R.Pages);
    // Every page read and drawn, as its reader turns them.
    for (int I = 0; I < R.Pages; ++I) ASSERT_FALSE(A.V->DrawPagePNG(I, 1.0).empty()) << I;
    const std::int64_t Held = A.Account().Live();
    for (const TCase& C : Cases) {
      const std::string Pdf = ExportPdf(A, C.Range);
      const std::vector<std::string> Said = A.App->TakeMessages();
      EXPECT_TRUE(Said.empty()) << C.Name << ": " << Said.front();
      const int Pages = C.Pages ? C.Pages : R.Pages;
      EXPECT_EQ(PdfPages(Pdf), Pages) << C.Name;
      // A page writes what its box shows: of Latin words the sixty lines, not the 13,000 its memo
      // wraps to (those made the content of a page some 2 MB compressed); of joiners the letters.
      EXPECT_LT(Pdf.size(), static_cast<std::size_t>(Pages) * (200u << 10)) << C.Name;
      EXPECT_FALSE(A.Account().Refused()) << C.Name;
    }
    // The report stays open, and what the exports made went with them.
    ASSERT_NE(A.V->Report(), nullptr);
    EXPECT_EQ(A.V->Preview().PageCount(), R.Pages);
    EXPECT_LT(A.Account().Live(), Held + (8 << 20)) << "was " << Held;
  }
}

TEST_F(ViewerExport, ARefusedExportOffersOnlyTheRoadsThatLeadToThePdf) {
  // The roads offered by the limit met and the pages made before the stop.
  struct TCase {
    const char* Name;
    bool Share, Alone;
    int PagesStarted;
    std::vector<const char*> Offered, NotOffered;
  };
  const TCase Cases[] = {
      {"one page, by itself past the share", true, true, 1,
       {"by themselves", "Ask the server's operator to raise MaxOpenViewerReportBytesPerClient."},
       {"fewer pages", "close a report viewer", "try again"}},
      {"pages made before the stop, by itself past the share", true, true, 4,
       {"Export fewer pages at a time", "stopped at page 7", "or ask the server's operator"},
       {"close a report viewer", "try again"}},
      {"one page, the address's other reports beside it", true, false, 1,
       {"Close a report viewer you no longer need, or ask the server's operator to raise "
        "MaxOpenViewerReportBytesPerClient."},
       {"fewer pages", "by themselves", "try again"}},
      {"pages made, the address's other reports beside it", true, false, 2,
       {"Export fewer pages", ", close a report viewer you no longer need, or ask"}, {"try again"}},
      {"one page, the server full now", false, false, 1,
       {"may hold now (", "Try again in a moment, or ask the server's operator to raise MaxOpenViewerReportBytes."},
       {"fewer pages", "close a report viewer", "PerClient"}},
      {"one page, past what all reports may hold by itself", false, true, 1,
       {"Ask the server's operator to raise MaxOpenViewerReportBytes."}, {"fewer pages", "try again", "now ("}},
  };
  for (const TCase& C : Cases) {
    const std::string Said = webapp::PdfMemoryRefusalWords(C.Share, C.Alone, 128ll << 20, C.PagesStarted, 7);
    EXPECT_EQ(Said.find("The PDF could not be made: "), 0u) << C.Name << ": " << Said;
    EXPECT_NE(Said.find("(128 MiB, "), std::string::npos) << C.Name << ": " << Said;
    EXPECT_NE(Said.find("The report stays open."), std::string::npos) << C.Name << ": " << Said;
    for (const char* W : C.Offered) EXPECT_NE(Said.find(W), std::string::npos) << C.Name << ": " << W << " in " << Said;
    for (const char* W : C.NotOffered) EXPECT_EQ(Said.find(W), std::string::npos) << C.Name << ": " << W << " in " << Said;
  }
}

TEST_F(ViewerExport, AnExportPastTheShareAtItsFirstPageOffersNoRangeAndTheReportStays) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TViewerSession A("10.0.0.1");
  ASSERT_TRUE(A.Open(LongMemoTemplate(3, 1000000)));
  ASSERT_EQ(A.V->Preview().PageCount(), 3);
  // The share holds the report as it is read and little more: its first page's export, whose
  // layout alone is megabytes, is past it, whichever pages are asked.
  const webapp::TViewerReportCaps Usual = webapp::SetOpenViewerReportCaps(
      {webapp::MaxOpenViewerReportBytes, webapp::OpenViewerReportBytes("10.0.0.1") + (1 << 20), 1h});
  for (const char* Range : {"", "2-3"}) {
    EXPECT_TRUE(ExportPdf(A, Range).empty()) << Range;
    const std::vector<std::string> Said = A.App->TakeMessages();
    ASSERT_EQ(Said.size(), 1u) << Range;
    EXPECT_NE(Said[0].find("MaxOpenViewerReportBytesPerClient"), std::string::npos) << Said[0];
    EXPECT_EQ(Said[0].find("fewer pages"), std::string::npos) << Said[0];
    EXPECT_EQ(Said[0].find("close a report viewer"), std::string::npos) << "nothing else is open: " << Said[0];
    ASSERT_NE(A.V->Report(), nullptr);
    EXPECT_EQ(A.V->Preview().PageCount(), 3);
  }
  webapp::SetOpenViewerReportCaps(Usual);
  EXPECT_EQ(PdfPages(ExportPdf(A)), 3);
}
