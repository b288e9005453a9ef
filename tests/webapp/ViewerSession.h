#pragma once
// One browser session showing the report viewer, driven from the thread that made it: the
// session's first request came from Address, and the session is the thread's current one until
// Scope is reset.
#include <memory>
#include <string>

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

}  // namespace webtest
