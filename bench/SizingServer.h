// Shared by the benchmarks that drive the sizing form through the real server on loopback: the
// server's options and its pinned start, the service conditions a calculated form shows, and an
// event request.
#pragma once

#include <map>
#include <string>

#include "bench/RawClient.h"
#include "platform/web/Server.h"
#include "webapp/Globeunit.h"
#include "webapp/ServerController.h"

namespace bench {

// Water on a 2-inch sliding gate, Cv 60, three conditions, as the page's edits hold them.
inline const std::map<std::string, std::string>& SizingInputs() {
  static const std::map<std::string, std::string> Inputs = {
      {"TempMinEdit", "60"},  {"P1MinEdit", "100"},  {"P2MinEdit", "80"},  {"FlowMinEdit", "50"},
      {"TempNormEdit", "60"}, {"P1NormEdit", "100"}, {"P2NormEdit", "60"}, {"FlowNormEdit", "120"},
      {"TempMaxEdit", "60"},  {"P1MaxEdit", "150"},  {"P2MaxEdit", "100"}, {"FlowMaxEdit", "200"},
      // The water properties the page shows once the temperatures are typed.
      {"SGminEdit", "1"},     {"ViscMinEdit", "1.15"},  {"VPMinEdit", "0.26"},  {"CPMinEdit", "3206."},
      {"SGNormEdit", "1"},    {"ViscNormEdit", "1.15"}, {"VPNormEdit", "0.26"}, {"CPNormEdit", "3206."},
      {"SGMaxEdit", "1"},     {"ViscMaxEdit", "1.15"},  {"VPMaxEdit", "0.26"},  {"CPMaxEdit", "3206."},
  };
  return Inputs;
}
// A cell of the Max column that only a completed calculation of SizingInputs shows.
inline constexpr const char* SizingAnswer = "28.28";

inline std::string PostEvent(const std::string& body) {
  return "POST /event HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A server on 127.0.0.1 (any free port) whose sessions start on the sizing form. Every simulated
// browser comes from 127.0.0.1: the caps of one client are the server's.
inline web::TIWServerOptions SizingServerOptions(TIWServerController& controller) {
  web::TIWServerOptions opt;
  opt.Host = "127.0.0.1";
  opt.Port = 0;
  opt.WwwRoot = ZENTOR_WWWROOT;
  opt.OnNewSession = controller.OnNewSession;
  opt.MainForm = [](web::TIWApplication& app) {
    auto* f = app.CreateForm<TGlobemain>();
    f->Show();
    return f;
  };
  opt.Log = [](const std::string&) {};
  opt.MaxConnectionsPerClient = web::MaxConnectionsCeiling;
  opt.MaxSessionsPerClient = opt.MaxSessions;
  opt.MaxBytesInFlightPerClient = opt.MaxBytesInFlight;
  return opt;
}

// Starts the server with its threads on the server's CPUs, then pins the calling thread (and the
// simulated browsers it starts) to the clients' (see PinThread); returns the port.
inline int StartPinned(web::TIWServer& server) {
  PinThread("ZENTOR_BENCH_SERVER_CPUS");
  const int port = server.Start();
  PinThread("ZENTOR_BENCH_CLIENT_CPUS");
  return port;
}

}  // namespace bench
