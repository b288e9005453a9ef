// A user's report object is used again and again: a viewer's refresh prepares it anew, a kept file
// that changed is loaded into it again. Every template the project holds is refused, in an object
// that has loaded, prepared and exported it once, at each charge of its next preparation and of a
// reload from its file in turn, and, in an object of its own, at each charge of its first load.
// Each refusal must end that work alone (the limit said, no page kept, the process alive, nothing
// freed used again), and the same object then loads and prepares as a fresh one does: its PDF is
// the fresh object's byte for byte.
//
// Every charge is refused where a work has few; where it has more, every one of its first and last
// charges and an even spread between, so the sweep fits the suite's time. MEMORY_STOP_SWEEP_DEPTH=K
// refuses K times as many, MEMORY_STOP_SWEEP_LEAKS=1 checks for leaks after every refusal and
// MEMORY_STOP_SWEEP_CHARGES=N-M refuses only those.
#include "tests/report/RefusalSweep.h"
#include "tests/report/ReportToPDF.h"

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
// As in the engine's sweep: the font configuration is the process's, held where the leak
// checker cannot see it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

using namespace refusalsweep;

enum class TAgain { Prepare, Reload, Load };

struct TCase {
  std::size_t Template;
  TAgain Work;
};

std::vector<TCase> Cases() {
  std::vector<TCase> C;
  for (std::size_t I = 0; I < Templates().size(); ++I)
    // Each of its refusals would prepare 300,000 charges and print a hundred pages: the engine's
    // sweep refuses it.
    if (Templates()[I].Name != "fixtures_LongReport")
      for (TAgain W : {TAgain::Prepare, TAgain::Reload, TAgain::Load}) C.push_back({I, W});
  return C;
}

// The charges refused in turn for a work of Charges, of a template whose preparation takes
// Weight: every one of the first (where a preparation clears the script's items and makes them
// again, where a load clears the report), of the last (where a load frees its file's transport)
// and an even spread between; all of them for a work that has no more. Each refusal costs a
// preparation and a PDF (and a first load a new report object, whose script bindings are made
// anew), so a heavy template, and a first load, are refused at fewer charges, which keeps the
// three sweeps of every template within a few minutes of the suite.
std::vector<std::int64_t> Steps(std::int64_t Charges, std::int64_t Weight, TAgain Work) {
  constexpr std::int64_t HeavyPreparation = 8000;
  const bool Heavy = Weight > HeavyPreparation, Fresh = Work == TAgain::Load;
  const std::int64_t Depth = SweepDepth();
  const std::int64_t First = (Heavy ? 2 : Fresh ? 12 : 24) * Depth, Last = (Heavy ? 1 : 4) * Depth,
                     Between = (Heavy ? 1 : Fresh ? 4 : 8) * Depth;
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

// The report's pages as a PDF; the words of the failure when there is none.
std::string Pdf(TrepReport& R) {
  std::optional<std::string> Bytes = reporttopdf::PdfBytes(R);
  return Bytes ? std::move(*Bytes) : "no PDF: " + R.Errors().Text();
}

// Where two PDFs part, for the failure's text.
std::string Difference(const std::string& A, const std::string& B) {
  if (A == B) return "same";
  const auto At = static_cast<std::size_t>(std::mismatch(A.begin(), A.begin() + std::min(A.size(), B.size()), B.begin()).first - A.begin());
  return "sizes " + std::to_string(A.size()) + " and " + std::to_string(B.size()) + ", first difference at byte " +
         std::to_string(At) + ": \"" + A.substr(At, 40) + "\" against \"" + B.substr(At, 40) + "\"";
}

void LoadFile(TrepReport& R, const std::string& Path) {
  R.LoadFromFile(Path);
  // What a template asks of the run is the server's to say.
  R.EngineOptions.DestroyForms = false;
  R.EngineOptions.SilentMode = simSilent;
}

// A refused load, or a load that ended before its Nth charge: whether the limit was said.
bool LoadSaysRefusal(TrepReport& R, const std::string& Path, rt::TMemoryAccount& A) {
  bool Said = false;
  {
    rt::TMemoryAccountScope Scope(&A);
    try {
      LoadFile(R, Path);
    } catch (const rt::EMemoryLimit& E) {
      Said = std::string_view(E.what()).find(RefusalLimit) != std::string::npos;
    } catch (const rt::Exception& E) {
      rt::TMemoryRefusalHold Hold;
      Said = E.Message().find(RefusalLimit) != std::string::npos;
    }
  }
  return Said || R.Errors().Text().find(RefusalLimit) != std::string::npos || !A.Refused();
}

// The template written where a user's kept file would be, gone with the test.
class TTemplateFile {
public:
  explicit TTemplateFile(const std::string& Xml) {
    FPath = fs::temp_directory_path() / ("zentor-refused-again-" + std::to_string(::getpid()) + ".xml");
    std::ofstream(FPath, std::ios::binary) << Xml;
  }
  ~TTemplateFile() {
    std::error_code Ignored;
    fs::remove(FPath, Ignored);
  }
  std::string Path() const { return FPath.string(); }

private:
  fs::path FPath;
};

class TemplateRefusedAgain : public TAnsweredSweep<TCase> {
protected:
  void SetUp() override {
    reporttopdf::Start();
    sc_iformsrttiInitialization();
    sc_idialogsrttiInitialization();
  }
};

}  // namespace

TEST_P(TemplateRefusedAgain, EachRefusalEndsItsWorkAloneAndTheObjectPrintsAsAFreshOne) {
  const TTemplate& T = Templates()[GetParam().Template];
  const TAgain Work = GetParam().Work;
  SCOPED_TRACE(T.Name + (Work == TAgain::Prepare  ? ", its second preparation"
                         : Work == TAgain::Reload ? ", its reload"
                                                  : ", its load"));
  const TTemplateFile File(T.Xml);
  // A fresh object's outcome and PDF; and, in an object that has done what the work follows,
  // how many charges the work takes.
  TOutcome Expected;
  std::string ExpectedPdf;
  std::int64_t Charges = 0, Weight = 0;
  {
    TrepReport Fresh(nullptr);
    Configure(Fresh);
    LoadFile(Fresh, File.Path());
    {
      TEveryAllocationCharged Charged;
      rt::TMemoryAccount A;
      rt::TMemoryAccountScope Scope(&A);
      Expected = Prepare(Fresh);
      Weight = A.Charges();
    }
    ExpectedPdf = Pdf(Fresh);
  }
  {
    TrepReport R(nullptr);
    Configure(R);
    if (Work != TAgain::Load) {
      LoadFile(R, File.Path());
      Prepare(R);
      Pdf(R);
    }
    TEveryAllocationCharged Charged;
    rt::TMemoryAccount A;
    rt::TMemoryAccountScope Scope(&A);
    if (Work == TAgain::Prepare) {
      Prepare(R);
    } else {
      LoadFile(R, File.Path());
    }
    Charges = A.Charges();
  }
  RecordProperty("charges", std::to_string(Charges));
  ASSERT_GT(Charges, 0) << Expected;
  ASSERT_EQ(LeaksNow(), 0) << "unrefused";
  const std::vector<std::int64_t> Refused = Steps(Charges, Weight, Work);
  RecordProperty("refusals", std::to_string(Refused.size()));
  const bool LeakEachStep = std::getenv("MEMORY_STOP_SWEEP_LEAKS") != nullptr;
  TLeaksAtEachStep StepLeaks;
  {
    // The object the second preparation and the reload are refused in, again and again, as a
    // viewer's object is: after each refusal it prepares and exports whole before the next.
    TrepReport Kept(nullptr);
    Configure(Kept);
    if (Work != TAgain::Load) {
      LoadFile(Kept, File.Path());
      Prepare(Kept);
      Pdf(Kept);
    }
    for (const std::int64_t N : Refused) {
      SCOPED_TRACE("refused at charge " + std::to_string(N) + " of " + std::to_string(Charges));
      {
        std::unique_ptr<TrepReport> Own;
        if (Work == TAgain::Load) {
          Own = std::make_unique<TrepReport>(nullptr);
          Configure(*Own);
        }
        TrepReport& R = Own ? *Own : Kept;
        TEveryAllocationCharged Charged;
        rt::TMemoryAccount A;
        A.RefuseAtCharge(N, Refusal);
        if (Work == TAgain::Prepare) {
          TOutcome O;
          {
            rt::TMemoryAccountScope Scope(&A);
            O = Prepare(R);
          }
          if (A.Refused()) {
            EXPECT_FALSE(O.Prepared) << O;
            EXPECT_EQ(O.Pages, 0) << O;
            EXPECT_NE(O.Errors.find(RefusalLimit), std::string::npos) << O;
          }
        } else {
          EXPECT_TRUE(LoadSaysRefusal(R, File.Path(), A)) << R.Errors().Text();
        }
        // The work has ended: the same object, under no account, loads (unless only its
        // preparation was refused) and prepares as the fresh one.
        if (Work != TAgain::Prepare) LoadFile(R, File.Path());
        EXPECT_EQ(Prepare(R), Expected);
        const std::string Again = Pdf(R);
        EXPECT_TRUE(Again == ExpectedPdf) << Difference(Again, ExpectedPdf);
      }
      if (LeakEachStep) {
        EXPECT_EQ(StepLeaks.Check(), 0);
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_EQ(LeaksNow(), 0) << "after " << Refused.size() << " refusals";
}

INSTANTIATE_TEST_SUITE_P(Everything, TemplateRefusedAgain, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& I) {
                           return Templates()[I.param.Template].Name +
                                  (I.param.Work == TAgain::Prepare  ? "_prepared_again"
                                   : I.param.Work == TAgain::Reload ? "_reloaded"
                                                                    : "_load");
                         });
