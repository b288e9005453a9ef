// The program: runs the units' initialisation in unit order, then serves the application until
// SIGINT or SIGTERM.
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/web/HttpServer.h"
#include "platform/web/Start.h"
#include "report/engine/repClass.h"
#include "report/engine/repClassRTTI.h"
#include "report/engine/repDialogControls.h"
#include "report/engine/repDrawText.h"
#include "report/engine/repRes.h"
#include "report/engine/repStartup.h"
#include "report/engine/repUtils.h"
#include "report/pdf/repEMFtoCanvas.h"
#include "report/script/sc_ibasic.h"
#include "report/script/sc_iclassesrtti.h"
#include "report/script/sc_icpp.h"
#include "report/script/sc_idialogsrtti.h"
#include "report/script/sc_iformsrtti.h"
#include "report/script/sc_icanvasrtti.h"
#include "report/script/sc_igraphicsrtti.h"
#include "report/script/sc_iinirtti.h"
#include "report/script/sc_ijs.h"
#include "report/script/sc_ipascal.h"
#include "report/script/sc_isysrtti.h"
#include "webapp/Globeunit.h"
#include "webapp/ServerController.h"
#include "webapp/viewer/ViewerForm.h"

namespace {
// Status 2 is returned from main for every argument error.
int Usage(const char* program) {
  std::cerr << "Usage: " << program << " [--port N] [--wwwroot DIR] [--author] [--trusted-proxy ADDR]...\n"
            << "  --port N       HTTP port (default 8885; 0 picks a free port)\n"
            << "  --wwwroot DIR  content folder holding Files/ (default: wwwroot)\n"
            << "  --author       the report viewer also opens report templates, whose scripts run on\n"
            << "                 the server: only for a report author's own machine\n"
            << "  --trusted-proxy ADDR  a reverse proxy in front of the server (repeatable): its\n"
            << "                 X-Forwarded-For names the client; from other addresses it is ignored\n";
  return 2;
}
}  // namespace

// All unit initialisations run before any argument is read, so they run even when the arguments
// turn out to be invalid and only the usage text is printed.
int main(int argc, char** argv) {
  ServerControllerInitialization();
  GlobeunitInitialization();
  sc_ipascalInitialization();
  sc_icppInitialization();
  sc_ibasicInitialization();
  sc_ijsInitialization();
  sc_isysrttiInitialization();
  sc_iclassesrttiInitialization();
  sc_igraphicsrttiInitialization();
  sc_icanvasrttiInitialization();
  sc_iformsrttiInitialization();
  sc_idialogsrttiInitialization();
  sc_iinirttiInitialization();
  repInitEngineResources();
  repInitExportResources();
  repClassInitialization();
  repClassRTTIInitialization();
  repChBoxRTTIInitialization();
  repDialogRTTIInitialization();
  repStartupInitialization();
  repDrawTextInitialization();
  EMFCanvasPlayerInitialization();
  webapp::ViewerInitialization();

  web::TIWStart::TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that takes a value matches only when another argument follows it. A trailing
    // "--port" falls through to the final else and prints the usage.
    if (arg == "--port" && i + 1 < argc) {
      const std::string value = argv[++i];
      char* end = nullptr;
      // The value is read in base 10 and then checked for emptiness, for unparsed trailing
      // characters and for range. For example, "80x" stops at 'x' and "65536" exceeds 65535; both
      // are rejected.
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535) {
        std::cerr << "Invalid port: " << value << "\n";
        return Usage(argv[0]);
      }
      options.Port = static_cast<int>(port);
    } else if (arg == "--wwwroot" && i + 1 < argc) {
      options.WwwRoot = argv[++i];
    } else if (arg == "--trusted-proxy" && i + 1 < argc) {
      const std::string value = argv[++i];
      // The address is checked through NormalAddress, and an empty result rejects it. The value is
      // stored as typed, not in its normalised form.
      if (web::NormalAddress(value).empty()) {
        std::cerr << "Invalid proxy address: " << value << "\n";
        return Usage(argv[0]);
      }
      options.TrustedProxies.push_back(value);
    } else if (arg == "--author") {
      // Author mode is switched on as soon as the flag is read.
      webapp::SetAuthorMode(true);
    } else {
      return Usage(argv[0]);
    }
  }
  // The sessions read the table of valid options from the same content folder.
  SetContentFolder(options.WwwRoot);
  // Requests for "/viewer" open the report viewer form made by CreateViewerForm.
  options.EntryForms["/viewer"] = webapp::CreateViewerForm;
  // Swap files of report processes that were killed stay until a start removes them.
  if (const std::size_t Swept = SweepAbandonedTempFolders())
    std::cout << "Removed " << Swept << " report temporary folder(s) of processes that no longer run" << std::endl;
  // Execute's result becomes the process's exit status.
  return web::TIWStart::Execute(options);
}
