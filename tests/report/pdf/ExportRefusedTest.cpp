// A prepared report is exported again and again: the viewer keeps it open after an export its
// share refused ("the report stays open where it was") and its reader goes on reading its pages,
// exporting them, printing them. Every template the project holds is prepared once, in an object
// with a preview attached as the viewer's, and its export (all pages, pages 1-2, page 2) is refused
// at each charge in turn. Each refused export must say so (False, nothing that claims to be the
// document written), and leave the report as it was: page 1 drawn after it is page 1 drawn before,
// and the next export is the fresh PDF byte for byte.
//
// Every charge is refused where an export has few; where it has more, every one of its first and
// last charges and an even spread between, so the sweep fits the suite's time.
// MEMORY_STOP_SWEEP_DEPTH=K refuses K times as many, MEMORY_STOP_SWEEP_LEAKS=1 checks for leaks
// after every refusal and MEMORY_STOP_SWEEP_CHARGES=N-M refuses only those.
#include "tests/report/RefusalSweep.h"
#include "tests/report/ReportToPDF.h"
#include "tests/report/engine/NullPreview.h"

#include "platform/gfx/MetafileCanvas.h"

namespace {

using namespace refusalsweep;

// The roads of an export: from a viewer, whose preview keeps the pages it shows built between
// requests, and from the sizing report or a script, where no screen holds them and each page is
// built, exported and let go.
struct TCase {
  std::size_t Template;
  bool Shown;
};

std::vector<TCase> Cases() {
  std::vector<TCase> C;
  for (std::size_t I = 0; I < Templates().size(); ++I)
    // Each of its refusals would export a hundred pages three times: the engine's sweep and the
    // second preparation's refuse it.
    if (Templates()[I].Name != "fixtures_LongReport")
      for (bool Shown : {true, false}) C.push_back({I, Shown});
  return C;
}

// The charges refused in turn for an export of Charges: every one of the first (the driver's
// and the filter's set-up), of the last (fonts, the cross-reference table, the output's close)
// and an even spread between (the pages' builds and objects); all of them for an export that has
// no more. Each refusal costs three exports and a drawing, so a heavy export (a hundred pages) is
// refused at fewer, which keeps both roads of every template within a few minutes of the suite.
std::vector<std::int64_t> Steps(std::int64_t Charges) {
  constexpr std::int64_t HeavyExport = 8000;
  const bool Heavy = Charges > HeavyExport;
  const std::int64_t Depth = SweepDepth();
  const std::int64_t First = (Heavy ? 4 : 12) * Depth, Last = (Heavy ? 2 : 6) * Depth,
                     Between = (Heavy ? 6 : 20) * Depth;
  std::vector<std::int64_t> S;
  if (Charges <= First + Last + Between) {
    for (std::int64_t N = 1; N <= Charges; ++N) S.push_back(N);
  } else {
    for (std::int64_t N = 1; N <= First; ++N) S.push_back(N);
    for (std::int64_t I = 1; I <= Between; ++I) S.push_back(First + (Charges - Last - First) * I / (Between + 1));
    for (std::int64_t N = Charges - Last + 1; N <= Charges; ++N) S.push_back(N);
  }
  ChargesAsked(Charges, S);
  return S;
}

// An export of Pages (all when empty) as the server makes one, into memory, under Account: whether
// the export said it completed, and what it wrote.
struct TExported {
  bool Done = false;
  std::string Bytes;
};

TExported Export(TrepReport& R, const std::string& Pages, rt::TMemoryAccount* Account = nullptr) {
  TrepPDFExport F;
  reporttopdf::AsTheServerMakesIt(F);
  F.PageNumbers = Pages;
  rt::TMemoryStream Out;
  F.Stream = &Out;
  TExported E;
  {
    rt::TMemoryAccountScope Scope(Account);
    E.Done = R.Export(&F);
  }
  E.Bytes.assign(static_cast<const char*>(Out.Memory()), static_cast<std::size_t>(Out.Size()));
  return E;
}

// Page 1 as the viewer draws it, under Account, recorded: every text, shape and place it draws.
std::string PageOne(TrepReport& R, rt::TMemoryAccount* Account = nullptr) {
  TrepCustomPreviewPages* Pages = R.PreviewPages();
  const gfx::TPoint Size = Pages->GetPageSize(0);
  gfx::TMetafileCanvas C(std::max(1, Size.X), std::max(1, Size.Y));
  {
    rt::TMemoryAccountScope Scope(Account);
    Pages->DrawPage(0, C, 1, 1, 0, 0, false);
  }
  return C.Bytes();
}

// Where two documents part, for the failure's text.
std::string Difference(const std::string& A, const std::string& B) {
  if (A == B) return "same";
  const auto At = static_cast<std::size_t>(
      std::mismatch(A.begin(), A.begin() + std::min(A.size(), B.size()), B.begin()).first - A.begin());
  return "sizes " + std::to_string(A.size()) + " and " + std::to_string(B.size()) + ", first difference at byte " +
         std::to_string(At) + ": \"" + A.substr(At, 40) + "\" against \"" + B.substr(At, 40) + "\"";
}

class ExportRefused : public TAnsweredSweep<TCase> {
protected:
  void SetUp() override {
    reporttopdf::Start();
    sc_iformsrttiInitialization();
    sc_idialogsrttiInitialization();
  }
};

}  // namespace

TEST_P(ExportRefused, EachRefusedExportSaysSoAndLeavesTheReportAsItWas) {
  const TTemplate& T = Templates()[GetParam().Template];
  SCOPED_TRACE(T.Name + (GetParam().Shown ? ", shown in a viewer" : ", shown nowhere"));
  TNullPreview Preview;
  TrepReport R(nullptr);
  Configure(R);
  if (GetParam().Shown) R.SetPreview(&Preview);
  Load(R, T.Xml);
  const TOutcome Prepared = Prepare(R);
  if (Prepared.Pages == 0) {
    R.SetPreview(nullptr);
    GTEST_SKIP() << "no pages to export: " << Prepared;
  }
  auto& Pages = static_cast<TrepPreviewPages&>(*R.PreviewPages());
  // Page 1 as its reader sees it before anything is exported.
  const std::string Before = PageOne(R);
  // Pages 1-2 and 2 are their own road (a page list) where the report has a second page.
  std::vector<std::string> Ranges = {""};
  if (Prepared.Pages >= 2) Ranges.insert(Ranges.end(), {"1-2", "2"});
  const bool LeakEachStep = std::getenv("MEMORY_STOP_SWEEP_LEAKS") != nullptr;
  TLeaksAtEachStep StepLeaks;
  std::size_t Refusals = 0;
  for (const std::string& Range : Ranges) {
    SCOPED_TRACE(Range.empty() ? "all pages" : "pages " + Range);
    const TExported Fresh = Export(R, Range);
    ASSERT_TRUE(Fresh.Done) << R.Errors().Text();
    ASSERT_EQ(PageOne(R), Before) << "an export that ended well changed page 1";
    std::int64_t Charges = 0;
    {
      TEveryAllocationCharged Charged;
      rt::TMemoryAccount A;
      const TExported Counted = Export(R, Range, &A);
      Charges = A.Charges();
      ASSERT_TRUE(Counted.Done);
      ASSERT_TRUE(Counted.Bytes == Fresh.Bytes) << Difference(Counted.Bytes, Fresh.Bytes);
    }
    ASSERT_GT(Charges, 0);
    for (const std::int64_t N : Steps(Charges)) {
      SCOPED_TRACE("refused at charge " + std::to_string(N) + " of " + std::to_string(Charges));
      TExported Refused;
      bool WasRefused = false;
      // What the refused export lists, apart from what the runs before it did.
      R.Errors().Clear();
      // As a viewer does between requests: the export builds the pages it exports.
      Pages.ReleaseBuiltPages();
      {
        TEveryAllocationCharged Charged;
        rt::TMemoryAccount A;
        A.RefuseAtCharge(N, Refusal);
        Refused = Export(R, Range, &A);
        WasRefused = A.Refused();
      }
      ++Refusals;
      if (WasRefused) {
        EXPECT_FALSE(Refused.Done) << "a refused export said it completed, " << Refused.Bytes.size() << " bytes";
        EXPECT_TRUE(Refused.Bytes.empty()) << "a refused export left " << Refused.Bytes.size() << " bytes in its stream";
        EXPECT_NE(R.Errors().Text().find(RefusalLimit), std::string::npos) << R.Errors().Text();
      } else {
        EXPECT_TRUE(Refused.Done) << R.Errors().Text();
        EXPECT_TRUE(Refused.Bytes == Fresh.Bytes) << Difference(Refused.Bytes, Fresh.Bytes);
      }
      const std::string Drawn = PageOne(R);
      EXPECT_TRUE(Drawn == Before) << "page 1 drawn after the export: " << Difference(Drawn, Before);
      const TExported Next = Export(R, Range);
      EXPECT_TRUE(Next.Done) << R.Errors().Text();
      EXPECT_TRUE(Next.Bytes == Fresh.Bytes) << "the next export: " << Difference(Next.Bytes, Fresh.Bytes);
      if (LeakEachStep) {
        EXPECT_EQ(StepLeaks.Check(), 0);
      }
      if (HasFailure()) break;
    }
    if (HasFailure()) break;
  }
  // A drawing of page 1 refused (the viewer's page, a thumbnail) leaves it as it was too; the
  // drawing builds the page.
  if (!HasFailure()) {
    std::int64_t Charges = 0;
    {
      Pages.ReleaseBuiltPages();
      TEveryAllocationCharged Charged;
      rt::TMemoryAccount A;
      EXPECT_TRUE(PageOne(R, &A) == Before);
      Charges = A.Charges();
    }
    for (const std::int64_t N : Steps(Charges)) {
      SCOPED_TRACE("drawing refused at charge " + std::to_string(N) + " of " + std::to_string(Charges));
      Pages.ReleaseBuiltPages();
      {
        TEveryAllocationCharged Charged;
        rt::TMemoryAccount A;
        A.RefuseAtCharge(N, Refusal);
        try {
          PageOne(R, &A);
        } catch (const rt::EMemoryLimit&) {
          // The drawing ended; its caller says the limit.
        }
      }
      ++Refusals;
      const std::string Drawn = PageOne(R);
      EXPECT_TRUE(Drawn == Before) << "page 1 drawn after a refused drawing: " << Difference(Drawn, Before);
      if (HasFailure()) break;
    }
  }
  RecordProperty("refusals", std::to_string(Refusals));
  R.SetPreview(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Everything, ExportRefused, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& I) {
                           return Templates()[I.param.Template].Name + (I.param.Shown ? "_shown" : "_unshown");
                         });
