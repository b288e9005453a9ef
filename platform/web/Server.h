#pragma once
// The HTTP server of the web layer: sessions, events, pages, static files and temporary files.
//
// Addresses (all at the root):
//   GET  /            a new session on the main form (full page)
//   GET  /<entry>     a new session on the form of that entry address (EntryForms)
//   POST /event       an event of the page (or a refresh without one); answers with the new form
//                     ("wake": lets the session's held poll answer now; 204 at once)
//   POST /upload      a file of an uploader (multipart), then as /event
//   GET  /iw.js       the page's script
//   GET  /files/...   files of <wwwroot>/Files
//   GET  /cache/<id>  a temporary file, once
// A session is found by its token, which each page sends with every event (an upload sends it
// before its file: a body that names no open session is refused within its first bytes). An event with a token
// the server does not know (never issued, or timed out) gets a page saying the session has ended;
// only GET / starts a session, and only while fewer than MaxSessions are open.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/web/Application.h"
#include "platform/web/HttpServer.h"

namespace web {

// The largest body of an event: the values of every input of the page and the site's cookies.
constexpr std::size_t MaxEventBytes = 1024 * 1024;
// The largest file one upload may carry (a prepared report of the viewer, compressed or not, as
// its Save writes it). An upload is written to a temporary file as it arrives and counts against
// its address's share of the disk (rt::MaxTempDiskBytesPerClient), not the bytes in memory; an
// uploader whose handler takes the bytes in memory takes less (MaxUploadBytesInMemory). What a
// file may become once read is bounded where it is read.
constexpr std::size_t DefaultUploadLimit = std::size_t{1} << 30;
static_assert(DefaultUploadLimit + MaxEventBytes <= static_cast<std::size_t>(rt::MaxTempDiskBytesPerClient));
// What a session costs in memory at most (a sizing session after its report: 0.4 MiB), and what
// all sessions together may cost: the cap of sessions follows from the two.
constexpr std::size_t SessionCostBytes = 410 * 1024;
constexpr std::size_t MaxSessionsBytes = std::size_t{1} << 30;
// Sessions open at once. When a new one would pass it and its client holds fewer than its fair
// share (the places divided among the clients holding sessions), a session of the client holding
// the most ends to make room (rt::FairShareGiveWay); a client at its fair share makes room only
// with its own sessions that hold nothing (no event of its user, no job). Of a client's sessions,
// those that hold nothing go first, then the least recently used, those with a running job last;
// one in a request never. When none can, the start page answers that the server is busy. A user
// whose session gave way is told so when the page next asks.
constexpr std::size_t DefaultMaxSessions = MaxSessionsBytes / SessionCostBytes;
// Sessions one client (one address, see ClientKey) holds at once. A new one beyond it ends one of
// that client's own sessions, chosen as above; when all are in a request, it is refused.
constexpr std::size_t DefaultMaxSessionsPerClient = 50;
// Requests of one session in the server at once (the page sends one event at a time); more are
// answered "busy" instead of each holding a worker while it waits for the session.
constexpr std::size_t MaxRequestsPerSession = 4;

// Request workers one client holds at once with events and uploads (the handlers that run a
// session's work) while half of the workers are in such handlers; a request past it is then
// answered "busy" at once, so the others' requests find a worker. An idle server lets one address
// (many users behind it) use more.
constexpr std::size_t DefaultMaxWorkersPerClient = 16;
// How long a request waits for its session (another request of it runs) before it answers that
// the session is busy; the work of the request before it goes on.
constexpr std::chrono::seconds MaxSessionWait{5};
// How often such a waiting request looks whether the server stops (it is then answered at once).
constexpr std::chrono::milliseconds SessionWaitSlice{20};
// A timer's poll of a session whose job runs is held until the job asks a question or ends, at
// most this long, so the page shows the question at once; polls held at once, overall and per
// client: past them a poll answers at once.
constexpr std::chrono::milliseconds MaxPollHold{500};
constexpr std::size_t MaxHeldPolls = 32;
constexpr std::size_t MaxHeldPollsPerClient = 4;
// When the server stops, jobs still running get this long in all to reach their next safe point
// after they were cancelled; the sessions of those that have not are left to the process's end.
constexpr std::chrono::seconds StopJobWait{5};

using TFormFactory = std::function<TIWAppForm*(TIWApplication&)>;

struct TIWServerOptions {
  std::string Host = "0.0.0.0";
  int Port = 8885;  // 0: any free port
  std::string WwwRoot = "wwwroot";
  std::chrono::milliseconds SessionTimeout = std::chrono::minutes(10);
  // A session still on its first form (the start page, which moves on by itself) ends sooner.
  std::chrono::milliseconds StartPageTimeout = std::chrono::minutes(2);
  std::size_t MaxSessions = DefaultMaxSessions;
  std::size_t MaxSessionsPerClient = DefaultMaxSessionsPerClient;
  // Workers that read requests, run handlers and write replies. They only ever wait for a
  // complete request, never for a client (HttpServer.h), so slow clients hold no worker. At most
  // this many; a few per CPU take requests while the others are parked (HttpServer.h).
  std::size_t Threads = 64;
  // See THttpServerOptions.
  std::size_t MaxConnections = 0;  // 0: from the descriptor limit
  std::size_t MaxConnectionsPerClient = 256;
  std::vector<std::string> TrustedProxies;
  std::size_t MaxWorkersPerClient = DefaultMaxWorkersPerClient;
  std::size_t MaxBytesInFlight = DefaultMaxBytesInFlight;
  std::size_t MaxBytesInFlightPerClient = DefaultMaxBytesInFlightPerClient;
  std::chrono::milliseconds HeadTimeout = DefaultHeadTimeout;
  std::chrono::milliseconds RequestDeadline = std::chrono::seconds(30);
  std::size_t MinBodyRate = DefaultMinBodyRate;
  std::chrono::milliseconds BodySilence = DefaultBodySilence;
  std::size_t UploadLimit = DefaultUploadLimit;
  std::string AppName = "ZentorApp";
  // Called for every new session before its main form is created (the controller's hook).
  std::function<void(TIWApplication&)> OnNewSession;
  // Creates and returns the first form of a session; default: TIWAppForm's registered main form.
  std::function<TIWAppForm*(TIWApplication&)> MainForm;
  // Addresses ("/viewer") that start a session on a form of their own instead of the main form.
  std::map<std::string, TFormFactory> EntryForms;
  // Where the server's log lines go; default: standard output.
  std::function<void(const std::string&)> Log;
};

class TIWServer {
public:
  explicit TIWServer(TIWServerOptions options);
  ~TIWServer();
  TIWServer(const TIWServer&) = delete;
  TIWServer& operator=(const TIWServer&) = delete;

  // Starts listening; returns the port. Throws rt::Exception when the port cannot be opened.
  int Start();
  // Stops listening and ends every session. Jobs of sessions are cancelled and waited for at
  // most StopJobWait.
  void Stop();
  // For a process about to end: stops as Stop does (the last requests answered, every job
  // cancelled and given StopJobWait) and logs each session's end, but does not free the
  // sessions, which the process's end gives back at once; freeing thousands one by one took
  // seconds. They are freed only when this object goes.
  void StopLeavingSessions();
  int Port() const;
  std::size_t SessionCount() const;
  // The transport's figures (tests, the log).
  std::size_t ConnectionCount() const;
  std::size_t MaxConnections() const;
  std::size_t BytesInFlight() const;
  // Sessions ended whose jobs have not yet reached their next safe point.
  std::size_t ClosingCount() const;
  // Timer polls held for their sessions' jobs now (tests).
  std::size_t HeldPollCount() const;
  // Requests waiting now for their session's earlier request to end (tests).
  std::size_t SessionWaitCount() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// The page's script and style sheet.
const std::string& ClientScript();
const std::string& ClientStyle();

}  // namespace web
