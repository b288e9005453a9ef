// Shared by the benchmarks of the report viewer: the program's start, once, and a session whose
// viewer form is open.
#pragma once

#include <memory>
#include <string>

#include "platform/web/Application.h"
#include "tests/report/EngineSetup.h"
#include "webapp/ServerController.h"
#include "webapp/viewer/ViewerForm.h"

namespace bench {

// What the program's start registers for the viewer, once.
inline void InitOnce() {
  static const bool Done = [] {
    ServerControllerInitialization();
    enginesetup::StartReportRoad();
    webapp::ViewerInitialization();
    return true;
  }();
  (void)Done;
}

// A session with its viewer form shown; `Address`: the browser's (none when empty).
struct TViewerSession {
  web::TIWApplication app;
  std::unique_ptr<web::TCurrentApplicationScope> scope;
  webapp::TrepPreviewForm* v = nullptr;
  explicit TViewerSession(const std::string& Address = {}) {
    TIWServerController controller;
    controller.OnNewSession(app);
    web::TIWRequest Request;
    Request.RemoteAddr = Address;
    app.BeginRequest(Request, 1280);
    scope = std::make_unique<web::TCurrentApplicationScope>(&app);
    v = static_cast<webapp::TrepPreviewForm*>(webapp::CreateViewerForm(app));
    v->Show();
  }
  // The template opened and its first page shown, as an upload by its author.
  bool Open(const std::string& Xml) {
    webapp::SetAuthorMode(true);
    const bool Ok = v->OpenFile("long.xml", Xml);
    v->Worker().Wait();
    v->ProgressTimerTick();
    webapp::SetAuthorMode(false);
    return Ok && !v->PagesShown().empty();
  }
};

}  // namespace bench
