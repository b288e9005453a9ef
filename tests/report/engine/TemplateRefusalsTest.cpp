// Every template the project holds (the fuzz seeds of the engine and of the PDF export, the browser
// tests' reports, and a few written here for what those lack: a cell of a master band inside a
// vertical band, an unknown property, an inherited report, scripts in each syntax) is refused at
// each charge of its load and of its preparation in turn, every later charge refused too. Each
// refusal must end that work alone: the report says the limit, nothing made is lost (the leak
// checker runs after each template), nothing freed is used again (the sanitizers), and the same
// report object then loads and prepares as if nothing had happened, page for page.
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
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/Controls.h"
#include "platform/rt/Dialogs.h"
#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repClass.h"
#include "report/engine/repClassMemo.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repReportStorage.h"
#include "report/script/sc_idialogsrtti.h"
#include "report/script/sc_iformsrtti.h"
#include "tests/report/EngineSetup.h"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define ZENTOR_LEAK_CHECK 1
// The system's font configuration is read once per process and freed at exit; while the process
// runs, part of it is held where the leak checker cannot see it (as the fuzzing campaigns' list
// says).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

namespace fs = std::filesystem;

const char* const Refusal = "refused for the test (TestRefusalLimit)";
constexpr const char* RefusalLimit = "TestRefusalLimit";

// Every allocation of a work is a charge its account can refuse, for one test.
struct TEveryAllocationCharged {
  TEveryAllocationCharged() { rt::SetMemoryCountStepForTests(1); }
  ~TEveryAllocationCharged() { rt::SetMemoryCountStepForTests(0); }
};

int SweepDepth() {
  const char* Depth = std::getenv("MEMORY_STOP_SWEEP_DEPTH");
  return Depth != nullptr && std::atoi(Depth) > 1 ? std::atoi(Depth) : 1;
}

// The charges refused in turn for a work of Charges: all up to Spread, else the first ones and an
// even spread of Spread over the rest. A refusal costs about as much as the work's charges, so a
// heavy work gets fewer (at least two), which keeps the suite's time what a small machine has.
std::vector<std::int64_t> RefusalSteps(std::int64_t Charges, std::int64_t Spread) {
  constexpr std::int64_t ChargesSwept = 200000;
  const std::int64_t First = 2 * SweepDepth();
  Spread = std::clamp<std::int64_t>(ChargesSwept / std::max<std::int64_t>(Charges, 1), 2, Spread) * SweepDepth();
  std::vector<std::int64_t> Steps;
  if (Charges <= Spread + First) {
    for (std::int64_t N = 1; N <= Charges; ++N) Steps.push_back(N);
    return Steps;
  }
  for (std::int64_t N = 1; N <= First; ++N) Steps.push_back(N);
  for (std::int64_t I = 1; I <= Spread; ++I) Steps.push_back(First + (Charges - First) * I / Spread);
  return Steps;
}

// MEMORY_STOP_SWEEP_CHARGES=N or N-M: every charge from N to M is refused in turn, and no other;
// a fault the sweep names at one charge is met again in seconds rather than minutes.
void ChargesAsked(std::int64_t Charges, std::vector<std::int64_t>& Steps) {
  const char* Asked = std::getenv("MEMORY_STOP_SWEEP_CHARGES");
  if (Asked == nullptr || *Asked == '\0') return;
  char* End = nullptr;
  const std::int64_t From = std::max<std::int64_t>(std::strtoll(Asked, &End, 10), 1);
  const std::int64_t To = *End == '-' ? std::strtoll(End + 1, nullptr, 10) : From;
  Steps.clear();
  for (std::int64_t N = From; N <= std::min(To, Charges); ++N) Steps.push_back(N);
}

std::string ReadFile(const fs::path& P) {
  std::ifstream In(P, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

const std::string Head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
const std::string PageOpen =
    "<TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
    "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">";

// One memo in a master band of 3 rows lying inside a vertical band of 9.
const std::string VerticalCell =
    Head + "<TrepReport Name=\"Report\" ScriptLanguage=\"PascalScript\">" + PageOpen +
    "<TrepMasterData Name=\"RowData\" Left=\"0\" Top=\"100\" Width=\"700\" Height=\"20\" RowCount=\"3\">"
    "<TrepMemoView Name=\"Cell\" Left=\"100\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"[Line#]\"/>"
    "</TrepMasterData><TrepMasterData Name=\"VData\" Left=\"100\" Top=\"0\" Width=\"100\" Height=\"400\" "
    "Vertical=\"True\" RowCount=\"9\"/></TrepReportPage></TrepReport>";

// A property another version of the program writes and this one does not know.
const std::string UnknownProperty =
    Head + "<TrepReport Name=\"Report\" ScriptLanguage=\"PascalScript\">" + PageOpen +
    "<TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"20\" Width=\"700\" Height=\"20\" RowCount=\"4\">"
    "<TrepMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"[Line#]\" "
    "ShadowDepth=\"3\"/></TrepMasterData></TrepReportPage></TrepReport>";

// A report that inherits a page, a band and a memo, changes one and adds another.
const std::string BaseReport =
    Head + "<TrepReport Name=\"Base\" ScriptLanguage=\"PascalScript\">" + PageOpen +
    "<TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"20\" Width=\"700\" Height=\"20\" RowCount=\"5\">"
    "<TrepMemoView Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"[Line#]\"/>"
    "</TrepMasterData></TrepReportPage></TrepReport>";
const std::string InheritedReport =
    Head + "<inherited ParentReport=\"base.xml\" ScriptLanguage=\"PascalScript\"><inherited Name=\"Page1\">"
    "<inherited Name=\"MasterData1\"><inherited Name=\"Memo1\" Text=\"row [Line#]\"/>"
    "<TrepMemoView Name=\"Memo3\" Left=\"200\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"[&lt;Line#&gt; * 2]\"/>"
    "</inherited></inherited></inherited>";

// A report whose script keeps a routine, a string built in a loop and an event of its memo, and
// whose group's condition and memo call them: in each syntax.
std::string Scripted(const char* Syntax, const char* Script) {
  std::string Text;
  for (const char* C = Script; *C != '\0'; ++C) {
    switch (*C) {
      case '\n': Text += "&#13;&#10;"; break;
      case '"': Text += "&quot;"; break;
      case '&': Text += "&amp;"; break;
      case '<': Text += "&lt;"; break;
      case '>': Text += "&gt;"; break;
      default: Text += *C;
    }
  }
  return Head + "<TrepReport Name=\"Report\" ScriptLanguage=\"" + Syntax + "\" ScriptText.Text=\"" + Text + "\">" +
         PageOpen +
         "<TrepGroupHeader Name=\"GroupHeader1\" Left=\"0\" Top=\"20\" Width=\"700\" Height=\"20\" "
         "Condition=\"Twice(&lt;Line#&gt;) &gt; 6\"><TrepMemoView Name=\"Group\" Left=\"0\" Top=\"0\" Width=\"300\" "
         "Height=\"20\" Text=\"[Twice(&lt;Line#&gt;)]\"/></TrepGroupHeader>"
         "<TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"60\" Width=\"700\" Height=\"20\" RowCount=\"7\">"
         "<TrepMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" OnBeforePrint=\"RowBefore\" "
         "Text=\"[Twice(&lt;Line#&gt;) + 1] [S]\"/></TrepMasterData></TrepReportPage></TrepReport>";
}

struct TTemplate {
  std::string Name;
  std::string Xml;
  // Written here: it prepares without an error when nothing is refused.
  bool Own = false;
};

// A name a test may carry: letters, digits and underscores.
std::string TestName(const std::string& S) {
  std::string R;
  for (char C : S) R += std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
  return R;
}

// Templates too heavy to refuse at a spread of charges within the suite's time (two million memos,
// 100,000 nested pages, 8,000 rows), or that run for ever without a user's Cancel; other tests
// hold them.
bool LeftOut(const std::string& File) {
  for (const char* Heavy : {"two-million", "nested-100000", "endless", "Endless", "DenseReport"})
    if (File.find(Heavy) != std::string::npos) return true;
  return false;
}

const std::vector<TTemplate>& Templates() {
  static const std::vector<TTemplate> All = [] {
    std::vector<TTemplate> T = {
        {"vertical_cell", VerticalCell},
        {"unknown_property", UnknownProperty},
        {"inherited", InheritedReport},
        {"script_pascal", Scripted("PascalScript",
                                   "var S: String; I: Integer; L: TStringList;\n"
                                   "function Twice(X: Integer): Integer; begin Result := X * 2; end;\n"
                                   "procedure RowBefore(Sender: TObject); begin S := S + 'x'; end;\n"
                                   "begin\n  L := TStringList.Create;\n"
                                   "  for I := 1 to 5 do begin S := S + IntToStr(I); L.Add(S); end;\n"
                                   "  L.Free;\nend.")},
        {"script_cpp", Scripted("D++Uderir",
                                "String S = \"\";\n"
                                "int Twice(int X) { return X * 2; }\n"
                                "void RowBefore(TObject Sender) { S = S + \"x\"; }\n"
                                "{\n  for (int I = 1; I <= 5; I++) { S = S + IntToStr(I); }\n}")},
        {"script_basic", Scripted("RiravUdevad",
                                  "Dim S = \"\"\n"
                                  "Function Twice(X)\n  Return X * 2\nEnd Function\n"
                                  "Sub RowBefore(Sender)\n  S = S + \"x\"\nEnd Sub\n"
                                  "Dim I\nFor I = 1 To 5\n  S = S + IntToStr(I)\nNext\n")},
        {"script_js", Scripted("JScript",
                               "var S = \"\";\n"
                               "function Twice(X) { return X * 2; }\n"
                               "function RowBefore(Sender) { S = S + \"x\"; }\n"
                               "for (var I = 1; I <= 5; I++) { S = S + IntToStr(I); }\n")},
    };
    // The same seed stands in several folders: each content once.
    std::map<std::string, bool> Seen;
    for (TTemplate& E : T) {
      E.Own = true;
      Seen[E.Xml] = true;
    }
    const fs::path Tests(ZENTOR_TESTS_DIR);
    for (const char* Dir : {"report/engine/fuzz/PrepareReport", "report/engine/fuzz/ReportLoad",
                            "report/pdf/fuzz/TemplateToPDF", "browser/fixtures"}) {
      std::vector<fs::path> Files;
      for (const fs::directory_entry& F : fs::directory_iterator(Tests / Dir)) Files.push_back(F.path());
      std::sort(Files.begin(), Files.end());
      for (const fs::path& F : Files) {
        if (LeftOut(F.filename().string())) continue;
        std::string Xml = ReadFile(F);
        if (Seen[Xml]) continue;
        Seen[Xml] = true;
        T.push_back({TestName(fs::path(Dir).filename().string() + "_" + F.stem().string()), std::move(Xml)});
      }
    }
    return T;
  }();
  return All;
}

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

// A report as the server runs one: silent, its run-time options its own, a parent named by an
// inherited template read from this test's base report.
void Configure(TrepReport& R) {
  R.EngineOptions.SilentMode = simSilent;
  R.EngineOptions.EnableThreadSafe = true;
  R.OnLoadTemplate = [](TrepReport* Report, const std::string&) {
    rt::TStringStream Parent(BaseReport);
    Report->LoadFromStream(Parent);
  };
}

void Load(TrepReport& R, const std::string& Xml) {
  rt::TStringStream In(Xml);
  R.LoadFromStream(In);
  // What a template asks of the run is the server's to say.
  R.EngineOptions.DestroyForms = false;
  R.EngineOptions.SilentMode = simSilent;
}

// What a preparation made: whether it ended well, its pages and the errors listed.
struct TOutcome {
  bool Prepared = false;
  int Pages = 0;
  std::string Errors;
  bool operator==(const TOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TOutcome& O) {
  return Out << (O.Prepared ? "prepared, " : "not prepared, ") << O.Pages << " pages, errors: " << O.Errors;
}

TOutcome Prepare(TrepReport& R) {
  TOutcome O;
  O.Prepared = R.PrepareReport();
  // What the test reads is the test's, not the refused work's.
  rt::TMemoryRefusalHold Hold;
  O.Pages = R.PreviewPages()->Count();
  O.Errors = R.Errors().Text();
  return O;
}

int LeaksNow() {
#ifdef ZENTOR_LEAK_CHECK
  return __lsan_do_recoverable_leak_check();
#else
  return 0;
#endif
}

#ifdef ZENTOR_LEAK_CHECK
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// A leak check after every refusal, cheap enough for every charge of a template: a full scan of
// the heap only where the heap holds more than after the last clean scan (a leak is never given
// back; what a process cache keeps is scanned once).
class TLeaksAtEachStep {
public:
  int Check() {
#ifdef ZENTOR_LEAK_CHECK
    const std::size_t Held = __sanitizer_get_current_allocated_bytes();
    if (Held <= FClean) return 0;
    const int Leaks = LeaksNow();
    if (Leaks == 0) FClean = Held;
    return Leaks;
#else
    return 0;
#endif
  }

private:
  std::size_t FClean = 0;
};

// The user who answers every form and every question a report's script asks with OK, as the
// browser's user does: a report that asks before it makes anything is prepared, and refused, whole.
class TAnswerOk : public rt::TDialogPresenter {
public:
  int ShowDialog(rt::TDialogWindow&) override { return rt::mrOk; }
};

class TemplateRefusals : public ::testing::TestWithParam<TCase> {
protected:
  void SetUp() override {
    enginesetup::StartEngine();
    enginesetup::AddScriptModules();
    // The server's modules for a script's own forms and questions.
    sc_iformsrttiInitialization();
    sc_idialogsrttiInitialization();
    DefaultCompressorClass = [] { return std::make_unique<TrepZLibCompressor>(nullptr); };
  }

  TAnswerOk FAnswer;
  rt::TDialogPresenterScope FQuestions{&FAnswer};
  rt::TModalPresenterScope FForms{[](rt::TCustomForm&) { return rt::mrOk; }};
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
