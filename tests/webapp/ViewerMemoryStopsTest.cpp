// A memory refusal ends one piece of a viewer's work, never the process: each kind of work is
// refused at its 1st, 2nd, 3rd ... allocation in turn (every one for a short work, an even spread
// over a long one) until it completes, and every refusal must end that work alone and cleanly:
// its message said, what it made freed, its viewer usable again, another viewer's report whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/WorkAccount.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repPreviewPages.h"
#include "report/script/sc_idialogsrtti.h"
#include "tests/report/EngineSetup.h"
#include "tests/webapp/ViewerSession.h"
#include "webapp/ServerController.h"
#include "webapp/viewer/ViewerForm.h"

using namespace web;
using namespace std::chrono_literals;

namespace {

// The refusal's words: the limit they name is what the user is told.
const char* const Refusal = "refused for the test (TestRefusalLimit)";
constexpr const char* RefusalLimit = "TestRefusalLimit";

// Every allocation of a work is a charge its account can refuse, for one test.
struct TEveryAllocationCharged {
  TEveryAllocationCharged() { rt::SetMemoryCountStepForTests(1); }
  ~TEveryAllocationCharged() { rt::SetMemoryCountStepForTests(0); }
};

// The charges refused in turn for a work that takes Charges: all of them when they are few, else
// the first ones (where a work's objects are half made) and an even spread over the rest.
// MEMORY_STOP_SWEEP_DEPTH=K refuses K times as many of the rest, for a deeper run by hand.
std::vector<std::int64_t> RefusalSteps(std::int64_t Charges, int Spread) {
  constexpr std::int64_t EveryOne = 300, First = 20;
  if (const char* Depth = std::getenv("MEMORY_STOP_SWEEP_DEPTH"); Depth != nullptr && std::atoi(Depth) > 1)
    Spread = static_cast<int>(std::min<std::int64_t>(Charges, std::int64_t{Spread} * std::atoi(Depth)));
  std::vector<std::int64_t> Steps;
  if (Charges <= EveryOne) {
    for (std::int64_t N = 1; N <= Charges; ++N) Steps.push_back(N);
    return Steps;
  }
  for (std::int64_t N = 1; N <= First; ++N) Steps.push_back(N);
  for (int I = 1; I <= Spread; ++I) Steps.push_back(First + (Charges - First) * I / Spread);
  return Steps;
}

// One browser session showing the viewer, driven from the thread that made it.
struct TViewerSession : webtest::TViewerSessionBase {
  std::vector<std::string> Messages;
  explicit TViewerSession(const std::string& Address) : TViewerSessionBase(Address) {}
  // The viewer's own account, armed by the test (the viewer lends it out only to be read).
  rt::TMemoryAccount& Account() { return const_cast<rt::TMemoryAccount&>(V->MemoryAccount()); }
  // Waits for its job, finishes it and keeps the messages said since the last time.
  void Settle() {
    const auto Until = std::chrono::steady_clock::now() + 120s;
    while (V->Preparing() && V->Worker().Question().empty() && std::chrono::steady_clock::now() < Until)
      std::this_thread::sleep_for(1ms);
    V->ProgressTimerTick();
    V->UpdateView();
    for (std::string& M : App->TakeMessages()) Messages.push_back(std::move(M));
  }
};

// A report of Rows rows of text, about fifty to a page.
std::string RowsTemplate(int Rows, const std::string& Extra = {}) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Rows\" ScriptLanguage=\"PascalScript\">"
         "<TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
         "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepMasterData Name=\"MasterData1\" Left=\"0\" "
         "Top=\"20\" Width=\"700\" Height=\"20\" RowCount=\"" + std::to_string(Rows) + "\"><TrepMemoView Name=\"Row\" "
         "Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Row [Line#]\"/></TrepMasterData></TrepReportPage>" +
         Extra + "</TrepReport>";
}

using webtest::ScriptedTemplate;
using webtest::ScriptTextAttribute;

// The kinds of preparation a refusal may stop: the script, a data band, a sub-report.
const std::string StringsTemplate = ScriptedTemplate(
    "var L: TStringList; S: String; I: Integer;\nbegin\n  S := 'x';\n  for I := 1 to 8 do S := S + S;\n"
    "  L := TStringList.Create;\n  for I := 1 to 20 do L.Add(S + IntToStr(I));\nend.");
const std::string BandTemplate = ScriptedTemplate(
    "begin\nend.",
    "<TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"60\" Width=\"700\" Height=\"20\" RowCount=\"80\">"
    "<TrepMemoView Name=\"Cell0\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"[Line#]\"/>"
    "<TrepMemoView Name=\"Cell1\" Left=\"100\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"row [Line#]\"/>"
    "</TrepMasterData>");
const std::string SubreportTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Sub\" ScriptLanguage=\"PascalScript\">"
    "<TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
    "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepMasterData Name=\"RowData\" Left=\"0\" Top=\"20\" "
    "Width=\"700\" Height=\"40\" RowCount=\"30\"><TrepMemoView Name=\"Cell\" Left=\"0\" Top=\"0\" Width=\"100\" "
    "Height=\"20\" Text=\"row [Line#]\"/><TrepSubreport Name=\"Sub1\" Left=\"200\" Top=\"0\" Width=\"300\" "
    "Height=\"20\" Page=\"SubPage1\"/></TrepMasterData></TrepReportPage><TrepReportPage Name=\"SubPage1\" "
    "PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" "
    "BottomMargin=\"10\"><TrepMasterData Name=\"SubData1\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" "
    "RowCount=\"3\"><TrepMemoView Name=\"SubRow1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" "
    "Text=\"sub [Line#]\"/></TrepMasterData></TrepReportPage></TrepReport>";

bool Says(const std::vector<std::string>& Messages, const std::string& What) {
  return std::any_of(Messages.begin(), Messages.end(),
                     [&](const std::string& M) { return M.find(What) != std::string::npos; });
}

class ViewerMemoryStops : public ::testing::Test {
protected:
  void SetUp() override {
    enginesetup::StartReportRoad();
    // The script's dialogs, as the server has them: a question makes the job wait at a safe point.
    sc_idialogsrttiInitialization();
    webapp::ViewerInitialization();
    webapp::SetAuthorMode(true);
  }
  void TearDown() override { webapp::SetAuthorMode(false); }
};

// A prepared file of three pages of rows, as a viewer saves it.
std::string PreparedPages() {
  static const std::string Saved = [] {
    TViewerSession S("10.0.0.9");
    EXPECT_TRUE(S.V->OpenFile("rows.xml", RowsTemplate(130)));
    S.Settle();
    EXPECT_EQ(S.V->Preview().PageCount(), 3);
    return S.V->SavedBytes(0);
  }();
  return Saved;
}

// What a viewer does, refused in turn at each charge of Do: Before makes ready what is not swept
// (a report opened); Done says whether the work completed (when it was not refused).
struct TWork {
  const char* What;
  std::function<void(TViewerSession&)> Before;
  std::function<void(TViewerSession&)> Do;
  std::function<bool(TViewerSession&)> Done;
  int Spread = 80;
};

void OpenPrepared(TViewerSession& S) {
  ASSERT_TRUE(S.V->OpenFile("rows.fp3", PreparedPages()));
  S.Settle();
  ASSERT_TRUE(S.Messages.empty()) << S.Messages.front();
  ASSERT_EQ(S.V->Preview().PageCount(), 3);
}

bool ShowsPages(TViewerSession& S) { return S.V->Report() != nullptr && S.V->Preview().PageCount() > 0; }

// Refuses W at each of its charges in turn; the other address's reader keeps its report.
void Sweep(const TWork& W, TViewerSession& Other) {
  SCOPED_TRACE(W.What);
  const int OtherPages = Other.V->Preview().PageCount();
  ASSERT_GT(OtherPages, 0);
  // What the work takes when nothing refuses it.
  std::int64_t Charges = 0;
  {
    TViewerSession S("10.0.0.1");
    W.Before(S);
    S.Messages.clear();
    const std::int64_t From = S.Account().Charges();
    W.Do(S);
    S.Settle();
    Charges = S.Account().Charges() - From;
    ASSERT_TRUE(W.Done(S)) << (S.Messages.empty() ? std::string("not done") : S.Messages.front());
    ASSERT_GT(Charges, 0);
  }
  int Refused = 0;
  for (const std::int64_t N : RefusalSteps(Charges, W.Spread)) {
    SCOPED_TRACE("refused at charge " + std::to_string(N) + " of " + std::to_string(Charges));
    TViewerSession S("10.0.0.1");
    W.Before(S);
    if (::testing::Test::HasFatalFailure()) return;
    S.Messages.clear();
    rt::TMemoryAccount& A = S.Account();
    const std::int64_t From = A.Charges();
    A.RefuseAtCharge(N, Refusal);
    W.Do(S);
    S.Settle();
    const bool Hit = A.Charges() - From >= N;
    A.RefuseAtCharge(0, {});
    if (Hit) {
      ++Refused;
      // One failure of this work, saying the limit; what the viewer shows is whole or nothing.
      EXPECT_TRUE(Says(S.Messages, RefusalLimit)) << (S.Messages.empty() ? std::string("no message") : S.Messages.back());
      EXPECT_FALSE(S.V->Preparing());
      if (S.V->Report() == nullptr) {
        EXPECT_EQ(S.V->Preview().PageCount(), 0);
        EXPECT_EQ(webapp::OpenViewerReportBytes("10.0.0.1"), 0) << "its place given back";
      }
    } else {
      EXPECT_TRUE(W.Done(S)) << (S.Messages.empty() ? std::string("not done") : S.Messages.front());
    }
    // The viewer is whole: it opens and shows another report.
    S.Messages.clear();
    EXPECT_TRUE(S.V->OpenFile("again.fp3", PreparedPages()));
    S.Settle();
    EXPECT_TRUE(S.Messages.empty()) << S.Messages.front();
    EXPECT_EQ(S.V->Preview().PageCount(), 3);
    EXPECT_FALSE(S.V->PagesShown().empty());
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(Refused, 0);
  // The other address's reader kept its report and turns a page.
  TCurrentApplicationScope Scope(Other.App.get());
  ASSERT_NE(Other.V->Report(), nullptr);
  EXPECT_EQ(Other.V->Preview().PageCount(), OtherPages);
  Other.V->Preview().SetPageNo(2);
  Other.Messages.clear();
  Other.Settle();
  EXPECT_TRUE(Other.Messages.empty()) << Other.Messages.front();
  EXPECT_EQ(Other.V->Preview().PageNo(), 2);
  EXPECT_FALSE(Other.V->PagesShown().empty());
  Other.V->Preview().SetPageNo(1);
  Other.Settle();
}

// The other address's reader, its session left outside any request.
std::unique_ptr<TViewerSession> OtherReader() {
  auto Other = std::make_unique<TViewerSession>("10.0.0.2");
  EXPECT_TRUE(Other->V->OpenFile("other.fp3", PreparedPages()));
  Other->Settle();
  Other->Scope.reset();
  return Other;
}

void SweepAll(const std::vector<TWork>& Works) {
  TEveryAllocationCharged Charged;
  auto Other = OtherReader();
  for (const TWork& W : Works) {
    Sweep(W, *Other);
    if (::testing::Test::HasFatalFailure()) break;
  }
}

}  // namespace

TEST_F(ViewerMemoryStops, ATemplatesLoadAndPreparationEndAloneAtEveryRefusal) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  const auto Nothing = [](TViewerSession&) {};
  const auto Upload = [](const std::string& Xml) {
    return [Xml](TViewerSession& S) { S.V->OpenFile("report.xml", Xml); };
  };
  SweepAll({
      {"the sizing template", Nothing, [](TViewerSession& S) { S.V->OpenSizingTemplate(); }, ShowsPages, 60},
      {"an uploaded template", Nothing, Upload(RowsTemplate(60)), ShowsPages},
      {"a script keeping strings", Nothing, Upload(StringsTemplate), ShowsPages},
      {"a data band", Nothing, Upload(BandTemplate), ShowsPages},
      {"a sub-report", Nothing, Upload(SubreportTemplate), ShowsPages},
  });
}

TEST_F(ViewerMemoryStops, APreparationStoppedAnywhereReturnsFalseWithTheLimitListedAndItsPagesFreed) {
  TEveryAllocationCharged Charged;
  for (const auto& [What, Xml] : {std::pair<const char*, const std::string*>{"a script keeping strings", &StringsTemplate},
                                  {"a data band", &BandTemplate},
                                  {"a sub-report", &SubreportTemplate}}) {
    SCOPED_TRACE(What);
    const auto Load = [Xml = Xml] {
      auto R = std::make_unique<TrepReport>(nullptr);
      R->EngineOptions.SetSilentMode(true);
      rt::TStringStream S(*Xml);
      R->LoadFromStream(S);
      return R;
    };
    std::int64_t Charges = 0;
    {
      auto R = Load();
      rt::TMemoryAccount A;
      rt::TMemoryAccountScope Scope(&A);
      ASSERT_TRUE(R->PrepareReport());
      Charges = A.Charges();
    }
    for (const std::int64_t N : RefusalSteps(Charges, 60)) {
      SCOPED_TRACE(N);
      auto R = Load();
      rt::TMemoryAccount A;
      A.RefuseAtCharge(N, Refusal);
      bool Prepared = false;
      {
        rt::TMemoryAccountScope Scope(&A);
        Prepared = R->PrepareReport();
      }
      if (A.Charges() < N) {
        EXPECT_TRUE(Prepared);
        continue;
      }
      // Every stop ends alike: false, the limit listed, no page kept.
      EXPECT_FALSE(Prepared);
      ASSERT_GT(R->Errors().Count(), 0);
      EXPECT_NE(R->Errors().Text().find(RefusalLimit), std::string::npos) << R->Errors().Text();
      EXPECT_EQ(R->PreviewPages()->Count(), 0);
      if (::testing::Test::HasFailure()) return;
      // The report prepares again whole once memory is there.
      A.RefuseAtCharge(0, {});
      A.Reset();
      rt::TMemoryAccountScope Scope(&A);
      EXPECT_TRUE(R->PrepareReport());
      EXPECT_GT(R->PreviewPages()->Count(), 0);
    }
  }
}

TEST_F(ViewerMemoryStops, DrawingLoadingSearchingAndExportingEndAloneAtEveryRefusal) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  const auto OnPage = [](int Page) {
    return [Page](TViewerSession& S) { return ShowsPages(S) && S.V->Preview().PageNo() == Page; };
  };
  SweepAll({
      {"a page drawn by a request", OpenPrepared,
       [](TViewerSession& S) {
         S.V->Preview().SetPageNo(3);
         S.V->UpdateView();
       },
       OnPage(3)},
      {"a prepared file's load", [](TViewerSession&) {},
       [](TViewerSession& S) { S.V->OpenFile("rows.fp3", PreparedPages()); }, ShowsPages},
      {"a search",
       OpenPrepared,
       [](TViewerSession& S) {
         S.V->edtFind->Text = "Row 120";
         S.V->chkFindAll->Checked = true;
         S.V->chkFindAll->OnChange(S.V->chkFindAll);
         S.V->FindTextClick();
         S.V->Worker().Wait();
       },
       [](TViewerSession& S) { return ShowsPages(S) && S.V->Preview().Search().Found; }},
  });
}

// A refusal while the export's job waits on its options (the pool's count of the address's places,
// the options read and applied at a safe point) once left the address's next export queued for
// ever, or the job waiting on an answer that never came.
TEST_F(ViewerMemoryStops, AnExportEndsAloneAtEveryRefusal) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  SweepAll({
      {"a PDF export", OpenPrepared,
       [](TViewerSession& S) {
         S.V->ShowPanel("ExportPanel");
         while (S.V->Worker().Question().empty() && S.V->Preparing()) std::this_thread::sleep_for(1ms);
         if (S.V->Worker().Question().empty()) return;
         S.V->UpdateView();
         S.V->ExportAnswer(true);
         S.V->Worker().Wait();
       },
       [](TViewerSession& S) {
         return ShowsPages(S) && S.Messages.empty() && !S.V->FindControl("ExportPanel")->Visible;
       }},
  });
}

namespace {

// A report of 150 rows whose script asks its user a question at the 120th row: the job waits on
// the answer with two pages finished, and draws a page a request asks for at that safe point.
std::string AskingTemplate() {
  const std::string Code =
      "var N: Integer;\nprocedure RowBeforePrint(Sender: TObject);\nbegin\n  N := N + 1;\n"
      "  if N = 120 then InputBox('Asked', 'Go on?', 'yes');\nend;\nbegin\n  N := 0;\nend.";
  std::string Xml = RowsTemplate(150);
  Xml.replace(Xml.find("ScriptLanguage"), 0, "ScriptText.Text=\"" + ScriptTextAttribute(Code) + "\" ");
  Xml.replace(Xml.find("RowCount"), 0, "OnBeforePrint=\"RowBeforePrint\" ");
  return Xml;
}

void OpenAsking(TViewerSession& S) {
  ASSERT_TRUE(S.V->OpenFile("asks.xml", AskingTemplate()));
  const auto Until = std::chrono::steady_clock::now() + 120s;
  while (S.V->Preparing() && S.V->Worker().Question().empty() && std::chrono::steady_clock::now() < Until)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(S.V->Preparing());
  ASSERT_FALSE(S.V->Worker().Question().empty()) << "the script asks";
}

// Another viewer of the same address opens a report past the address's share, so that S's report
// (its own, not being read) goes aside; then S's user clicks and it is read back.
void PutAsideAndReadBack(TViewerSession& S) {
  S.Scope.reset();
  const long long Weight = webapp::OpenViewerReportBytes("10.0.0.1");
  webapp::TViewerReportCaps Caps{webapp::MaxOpenViewerReportBytes, Weight + webapp::MinViewerReportBytes - 1,
                                 std::chrono::hours(1)};
  Caps.Reading = 0ms;
  const webapp::TViewerReportCaps Before = webapp::SetOpenViewerReportCaps(Caps);
  {
    TViewerSession T("10.0.0.1");
    T.V->OpenFile("small.fp3", PreparedPages());
    T.Settle();
    T.Scope.reset();
  }
  webapp::SetOpenViewerReportCaps(Before);
  {
    TCurrentApplicationScope Scope(S.App.get());
    TIWRequest R;
    R.RemoteAddr = "10.0.0.1";
    R.UserAction = true;
    S.App->BeginRequest(R, 1300);
    for (std::string& M : S.App->TakeMessages()) S.Messages.push_back(std::move(M));
  }
  S.Scope = std::make_unique<TCurrentApplicationScope>(S.App.get());
  S.V->UpdateView();
}

}  // namespace

TEST_F(ViewerMemoryStops, PuttingAsideReadingBackAndAJobsDrawingEndAloneAtEveryRefusal) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  SweepAll({
      {"a report put aside and read back", OpenPrepared, PutAsideAndReadBack,
       [](TViewerSession& S) { return ShowsPages(S) && S.V->AsideFile().empty() && S.Messages.empty(); }},
      {"a page drawn by the job while the report runs", OpenAsking,
       [](TViewerSession& S) {
         S.V->UpdateView();
         // Refused while drawing, the job stops asking and ends: its end is awaited, as the user's
         // next poll would find it (until then it may still be seen asking).
         if (S.Account().Refused()) S.V->Worker().Wait();
       },
       [](TViewerSession& S) {
         // Drawn while the job still waits; then its user cancels the run.
         const bool Drawn = S.V->Preparing() && !S.V->PagesShown().empty();
         S.V->Worker().Cancel();
         S.Settle();
         return Drawn;
       }},
  });
}
