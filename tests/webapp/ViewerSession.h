#pragma once
// What the viewer tests share: one browser session showing the report viewer, driven from the
// thread that made it (its first request came from Address, and it is the thread's current
// session until Scope is reset), and the templates they open.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "webapp/ServerController.h"
#include "webapp/viewer/ViewerForm.h"

namespace webtest {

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
