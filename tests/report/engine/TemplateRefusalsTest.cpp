// Every template the project holds (the fuzz seeds of the engine and of the PDF export, the browser
// tests' reports, and a few written here for what those lack: a cell of a master band inside a
// vertical band, an unknown property, an inherited report, objects of many classes, scripts in
// each syntax; all in tests/report/RefusalSweep.h) is refused at each charge of its load and of its
// preparation in turn, every later charge refused too. Each refusal must end that work alone: the
// report says the limit, nothing made is lost (the leak checker runs after each template),
// nothing freed is used again (the sanitizers), and the same report object then loads and
// prepares as if nothing had happened, page for page.
//
// A report whose script shows a form or asks a question gets OK from every one, as from the
// browser's user, so its preparation is refused whole too.
//
// Every charge is refused where a work has few; where it has more, the first ones (where the
// work's objects are half made) and an even spread over the rest. MEMORY_STOP_SWEEP_DEPTH=K
// refuses K times as many (every charge of a template of up to 7,000 at K = 1000), and
// MEMORY_STOP_SWEEP_LEAKS=1 checks for leaks after every refusal, naming the one a leak began at.
// Each case records its charges and refusals in the test's XML output (--gtest_output=xml).
// MEMORY_STOP_SWEEP_CHARGES=N-M refuses only the charges from N to M, each in turn.
#include "tests/report/RefusalSweep.h"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
// The system's font configuration is read once per process and freed at exit; while the process
// runs, part of it is held where the leak checker cannot see it (as the fuzzing campaigns' list
// says).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

using namespace refusalsweep;

enum class TWork { Load, Prepare };

struct TCase {
  std::size_t Template;
  TWork Work;
};

std::vector<TCase> Cases() {
  std::vector<TCase> C;
  for (std::size_t I = 0; I < Templates().size(); ++I) {
    C.push_back({I, TWork::Load});
    C.push_back({I, TWork::Prepare});
  }
  return C;
}

class TemplateRefusals : public TAnsweredSweep<TCase> {
protected:
  void SetUp() override {
    enginesetup::StartEngine();
    enginesetup::AddScriptModules();
    // The server's modules for a script's own forms and questions.
    sc_iformsrttiInitialization();
    sc_idialogsrttiInitialization();
    DefaultCompressorClass = [] { return std::make_unique<TrepZLibCompressor>(nullptr); };
  }
};

}  // namespace

TEST_P(TemplateRefusals, EachRefusalEndsItsWorkAloneAndTheReportPreparesAgain) {
  const TTemplate& T = Templates()[GetParam().Template];
  const bool Loading = GetParam().Work == TWork::Load;
  SCOPED_TRACE(T.Name + (Loading ? ", its load" : ", its preparation"));
  // Unrefused, in a report of its own: what each refused run must come back to, and how many
  // charges the work takes. It fills the process's caches (fonts, classes) too, which the leak
  // check must not count.
  TOutcome Expected;
  std::int64_t Charges = 0;
  {
    TrepReport R(nullptr);
    Configure(R);
    TEveryAllocationCharged Charged;
    rt::TMemoryAccount A;
    rt::TMemoryAccountScope Scope(&A);
    if (!Loading) {
      Load(R, T.Xml);
      A.Reset();
    }
    const std::int64_t Before = A.Charges();
    if (Loading) {
      Load(R, T.Xml);
    } else {
      Expected = Prepare(R);
    }
    Charges = A.Charges() - Before;
    if (Loading) Expected = Prepare(R);
  }
  // One written here must prepare whole, and every work must have something to refuse.
  if (T.Own) {
    ASSERT_TRUE(Expected.Prepared && Expected.Errors.empty()) << Expected;
  }
  RecordProperty("charges", std::to_string(Charges));
  ASSERT_GT(Charges, 0) << Expected;
  ASSERT_EQ(LeaksNow(), 0) << "unrefused";
  const bool LeakEachStep = std::getenv("MEMORY_STOP_SWEEP_LEAKS") != nullptr;
  TLeaksAtEachStep StepLeaks;
  std::vector<std::int64_t> Steps = RefusalSteps(Charges, Loading ? 6 : 5);
  ChargesAsked(Charges, Steps);
  RecordProperty("refusals", std::to_string(Steps.size()));
  for (const std::int64_t N : Steps) {
    SCOPED_TRACE("refused at charge " + std::to_string(N) + " of " + std::to_string(Charges));
    {
      TrepReport R(nullptr);
      Configure(R);
      TEveryAllocationCharged Charged;
      rt::TMemoryAccount A;
      {
        rt::TMemoryAccountScope Scope(&A);
        if (!Loading) Load(R, T.Xml);
      }
      A.RefuseAtCharge(N, Refusal);
      bool Said = false;
      {
        rt::TMemoryAccountScope Scope(&A);
        if (Loading) {
          try {
            Load(R, T.Xml);
          } catch (const rt::EMemoryLimit& E) {
            Said = std::string_view(E.what()).find(RefusalLimit) != std::string::npos;
          } catch (const rt::Exception& E) {
            rt::TMemoryRefusalHold Hold;
            Said = E.Message().find(RefusalLimit) != std::string::npos;
          }
        } else {
          const TOutcome O = Prepare(R);
          EXPECT_FALSE(O.Prepared && A.Refused()) << O;
          Said = O.Errors.find(RefusalLimit) != std::string::npos;
        }
        rt::TMemoryRefusalHold Hold;
        Said = Said || R.Errors().Text().find(RefusalLimit) != std::string::npos;
        // The refusal is said, unless the work ended before its Nth charge.
        EXPECT_TRUE(Said || !A.Refused()) << R.Errors().Text();
      }
      // The work has ended: the same report, its account started afresh, loads and prepares whole.
      // (A run may take fewer charges than the first, whose caches it finds filled: the refusal
      // is put off, not left for the next run.)
      A.RefuseAtCharge(0, {});
      A.Reset();
      {
        rt::TMemoryAccountScope Scope(&A);
        if (Loading) Load(R, T.Xml);
        const TOutcome Again = Prepare(R);
        EXPECT_EQ(Again, Expected);
      }
    }
    if (LeakEachStep) {
      EXPECT_EQ(StepLeaks.Check(), 0);
    }
    if (HasFailure()) return;
  }
  EXPECT_EQ(LeaksNow(), 0) << "after " << Steps.size() << " refusals";
}

namespace {

// A master band of two stretched rows under a group header, each row a growing memo above a fixed
// one.
const std::string StretchedRows =
    Head + "<TrepReport Name=\"Report\" ScriptLanguage=\"PascalScript\">" + PageOpen +
    "<TrepGroupHeader Name=\"GroupHeader1\" Left=\"0\" Top=\"20\" Width=\"700\" Height=\"20\" "
    "Condition=\"&lt;Line#&gt; div 2\"><TrepMemoView Name=\"Group\" Left=\"0\" Top=\"0\" Width=\"100\" "
    "Height=\"20\" Text=\"g [Line#]\"/></TrepGroupHeader>"
    "<TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"60\" Width=\"700\" Height=\"30\" RowCount=\"2\" "
    "Stretched=\"True\"><TrepMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" "
    "StretchMode=\"smActualHeight\" Text=\"[Line#]&#13;&#10;two&#13;&#10;three\"/><TrepMemoView Name=\"Below\" "
    "Left=\"0\" Top=\"22\" Width=\"100\" Height=\"8\" Text=\"b [Line#]\"/></TrepMasterData></TrepReportPage></TrepReport>";

// Every band and object of the report's pages: its bounds and, for a memo, its text. (A band's
// width is the page's once a run has begun.)
std::vector<std::string> Design(TrepReport& R) {
  rt::TMemoryRefusalHold Hold;
  std::vector<std::string> D;
  auto Add = [&](TrepComponent* C) {
    std::ostringstream S;
    S << C->Name() << " " << C->Left() << " " << C->Top() << " " << C->Height();
    if (dynamic_cast<TrepBand*>(C) == nullptr) S << " " << C->Width();
    if (auto* M = dynamic_cast<TrepCustomMemoView*>(C)) S << " " << rt::Utf16ToUtf8(M->Text());
    D.push_back(S.str());
  };
  for (int I = 0; I < R.PagesCount(); ++I)
    for (TrepComponent* Band : R.GetPages(I)->Objects()) {
      Add(Band);
      for (TrepComponent* C : Band->Objects()) Add(C);
    }
  return D;
}

class PrintStateRefusals : public ::testing::Test {
protected:
  void SetUp() override {
    enginesetup::StartEngine();
    enginesetup::AddScriptModules();
  }
};

}  // namespace

// A preparation cut short at any charge leaves every band and object as the template holds
// them: one it was printing is put back, one it never reached is left alone.
TEST_F(PrintStateRefusals, APreparationRefusedAtAnyChargeLeavesEveryObjectAsDesigned) {
  std::vector<std::string> Expected;
  std::int64_t Charges = 0;
  {
    TrepReport R(nullptr);
    Configure(R);
    Load(R, StretchedRows);
    TEveryAllocationCharged Charged;
    rt::TMemoryAccount A;
    rt::TMemoryAccountScope Scope(&A);
    ASSERT_TRUE(Prepare(R).Prepared);
    Charges = A.Charges();
    Expected = Design(R);
  }
  ASSERT_GT(Charges, 0);
  // One report refused again and again, as a server's report is prepared again after a refusal.
  TrepReport R(nullptr);
  Configure(R);
  Load(R, StretchedRows);
  TEveryAllocationCharged Charged;
  for (std::int64_t N = 1; N <= Charges; ++N) {
    rt::TMemoryAccount A;
    A.RefuseAtCharge(N, Refusal);
    {
      rt::TMemoryAccountScope Scope(&A);
      Prepare(R);
    }
    ASSERT_EQ(Design(R), Expected) << "refused at charge " << N << " of " << Charges;
  }
}

INSTANTIATE_TEST_SUITE_P(Everything, TemplateRefusals, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& I) {
                           return Templates()[I.param.Template].Name +
                                  (I.param.Work == TWork::Load ? "_load" : "_preparation");
                         });
