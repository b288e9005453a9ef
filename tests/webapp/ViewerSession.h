#pragma once
// What the viewer tests share: their fixture, one browser session showing the report viewer,
// driven from the thread that made it (its first request came from Address, and it is the
// thread's current session until Scope is reset), and the templates they open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/WorkAccount.h"
#include "tests/report/EngineSetup.h"
#include "webapp/ServerController.h"
#include "webapp/viewer/ViewerForm.h"

namespace webtest {

// The report road and the viewer's forms made ready; templates open from their bytes (author
// mode) for the test's length.
class TViewerTest : public ::testing::Test {
protected:
  void SetUp() override {
    enginesetup::StartReportRoad();
    webapp::ViewerInitialization();
    webapp::SetAuthorMode(true);
  }
  void TearDown() override { webapp::SetAuthorMode(false); }
};

struct TViewerSessionBase {
  std::unique_ptr<web::TIWApplication> App;
  std::unique_ptr<web::TCurrentApplicationScope> Scope;
  webapp::TrepPreviewForm* V = nullptr;
  explicit TViewerSessionBase(const std::string& Address) {
    App = std::make_unique<web::TIWApplication>();
    TIWServerController Controller;
    Controller.OnNewSession(*App);
    web::TIWRequest Request;
    Request.RemoteAddr = Address;
    App->BeginRequest(Request, 1300);
    Scope = std::make_unique<web::TCurrentApplicationScope>(App.get());
    V = static_cast<webapp::TrepPreviewForm*>(webapp::CreateViewerForm(*App));
    V->Show();
  }
  ~TViewerSessionBase() {
    Scope.reset();
    App.reset();
  }
  TViewerSessionBase(const TViewerSessionBase&) = delete;
  TViewerSessionBase& operator=(const TViewerSessionBase&) = delete;
  // A request of the session's page, from its address: its user's own (a click), or the page's
  // timer; what its user was told.
  std::vector<std::string> Request(bool User = true) {
    web::TCurrentApplicationScope Current(App.get());
    web::TIWRequest R;
    R.RemoteAddr = App->Request().RemoteAddr;
    R.UserAction = User;
    App->BeginRequest(R, 1300);
    return App->TakeMessages();
  }
  // The viewer's own account, armed by the test (the viewer lends it out only to be read).
  rt::TMemoryAccount& Account() { return const_cast<rt::TMemoryAccount&>(V->MemoryAccount()); }
  // From now on every allocation is a charge, and the account refuses its Nth with Why, by the
  // viewers' limit Kind; N = 0 disarms it and charges go back to their usual step.
  void RefuseAtCharge(std::int64_t N, const std::string& Why = {},
                      webapp::TrepPreviewForm::TMemoryStop Kind = webapp::TrepPreviewForm::TMemoryStop::Other) {
    if (N > 0) rt::SetMemoryCountStepForTests(1);
    Account().RefuseAtCharge(N, Why, int(Kind));
    if (N == 0) rt::SetMemoryCountStepForTests(0);
  }
  // Exports the report shown to a PDF from its export panel, as its user does: Choose runs with
  // the panel shown, before its OK (the options taken, a refusal armed), Ended once the export's
  // job has ended, before its end is shown. The download's address; empty when no PDF was made.
  std::string ExportFromPanel(const std::function<void()>& Choose = {}, const std::function<void()>& Ended = {}) {
    using namespace std::chrono_literals;
    V->ShowPanel("ExportPanel");
    while (V->Worker().Question().empty() && V->Preparing()) std::this_thread::sleep_for(1ms);
    V->UpdateView();
    if (Choose) Choose();
    V->ExportAnswer(true);
    V->Worker().Wait();
    if (Ended) Ended();
    V->ProgressTimerTick();
    return App->TakeDownload();
  }
};

// A session that opens a template or a prepared file and lets its preparation end, as the page's
// polls do, keeping what its user was told since the last time.
struct TOpeningViewerSession : TViewerSessionBase {
  explicit TOpeningViewerSession(const std::string& Address = {}) : TViewerSessionBase(Address) {}
  bool Open(const std::string& Bytes, const std::string& Name = "report.xml") {
    const bool Ok = V->OpenFile(Name, Bytes);
    Settle();
    return Ok;
  }
  void Settle() {
    using namespace std::chrono_literals;
    const auto Until = std::chrono::steady_clock::now() + 120s;
    while (V->Preparing() && std::chrono::steady_clock::now() < Until) std::this_thread::sleep_for(5ms);
    V->ProgressTimerTick();
    V->UpdateView();
    Messages = App->TakeMessages();
  }
  std::vector<std::string> Messages;
};

// A script's text as a template's attribute holds it: its line breaks written as character
// references.
inline std::string ScriptTextAttribute(const std::string& Code) {
  std::string Escaped;
  for (char C : Code) Escaped += C == '\n' ? std::string("&#13;&#10;") : std::string(1, C);
  return Escaped;
}

// A template whose script Code runs before its page is prepared; the page holds a title of one
// memo, then Band.
inline std::string ScriptedTemplate(const std::string& Code, const std::string& Band = {}) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Built\" ScriptLanguage=\"PascalScript\" "
         "ScriptText.Text=\"" + ScriptTextAttribute(Code) + "\"><TrepReportPage Name=\"Page1\" PaperWidth=\"210\" "
         "PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" "
         "BottomMargin=\"10\"><TrepReportTitle Name=\"Title1\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"40\">"
         "<TrepMemoView Name=\"TitleMemo\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Built\"/>"
         "</TrepReportTitle>" + Band + "</TrepReportPage></TrepReport>";
}

}  // namespace webtest
