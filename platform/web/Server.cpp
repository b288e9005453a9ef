#include "platform/web/Server.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <new>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/rt/Budget.h"
#include "platform/rt/MemoryTrim.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Turns.h"
#include "platform/rt/WorkAccount.h"
#include "platform/web/Cache.h"
#include "platform/web/HttpServer.h"
#include "platform/web/LogThrottle.h"
#include "platform/web/ReplyParts.h"
#include "platform/web/SideBySide.h"
#include "platform/web/Worker.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace web {

namespace {

using Clock = std::chrono::steady_clock;

// Takes a session's lock, waiting at most Wait. The timed wait goes through a call of the C
// library that the thread checker's runtime does not watch, so under it the lock is announced
// by hand; otherwise its unlock reads as the unlock of a mutex nobody held.
bool LockSessionFor(std::unique_lock<std::timed_mutex>& Lk, Clock::duration Wait) {
#if defined(__SANITIZE_THREAD__)
  void* const M = Lk.mutex()->native_handle();
  __tsan_mutex_pre_lock(M, __tsan_mutex_try_lock);
  const bool Got = Lk.try_lock_for(Wait);
  __tsan_mutex_post_lock(M, Got ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0);
  return Got;
#else
  return Lk.try_lock_for(Wait);
#endif
}

// Files of the content folder are ours, but a file past this size is not read into memory.
constexpr std::uintmax_t MaxStaticFileBytes = 64 * 1024 * 1024;
// Refused session starts are logged at most this often, so a flood cannot fill the log.
constexpr auto RefusalLogInterval = std::chrono::seconds(10);
// Tokens of sessions that gave way to others are kept so their users are told why their session
// ended: at most this many for the sessions of one client, and in all (about 200 bytes each); past
// the whole, the client with most kept forgets its oldest.
constexpr std::size_t MaxGaveWayKeptPerClient = 256;
constexpr std::size_t MaxGaveWayKept = 16384;
// Sessions of a stopping server are freed by this many threads at once.
constexpr unsigned MaxStopThreads = 8;
// A worker keeps the memory it rendered a page into for its next page, up to this much; the memory
// of a larger page is let go.
constexpr std::size_t MaxKeptRenderBytes = 256 * 1024;

// The memory this worker renders pages into. Every event renders the whole form (tens of KB);
// rendering into fresh memory each time had the heap shrunk and regrown around every reply.
std::string& RenderMemory() {
  thread_local std::string buffer;
  return buffer;
}

// The same for the places where the markup may be cut into parts.
std::vector<std::size_t>& CutMemory() {
  thread_local std::vector<std::size_t> cuts;
  return cuts;
}

void KeepRenderMemory(std::string&& used, std::vector<std::size_t>&& cuts) {
  if (used.capacity() <= MaxKeptRenderBytes) RenderMemory() = std::move(used);
  if (cuts.capacity() * sizeof(std::size_t) <= MaxKeptRenderBytes) CutMemory() = std::move(cuts);
}

struct TSession {
  std::string Token;
  unsigned long Serial = 0;
  std::string Remote;
  std::string Client;  // ClientKey(Remote)
  // Key of the session's first form: while it is the form shown, the session is on its start page.
  std::uint64_t FirstFormKey = 0;
  // Held for the whole of one request, so one session's handlers never run at the same time.
  std::timed_mutex Lock;
  std::unique_ptr<TIWApplication> App;
  // The session's jobs, reachable without the lock; and their version the page last saw.
  std::shared_ptr<TIWJobBoard> Jobs;
  std::atomic<std::uint64_t> SeenJobs{0};
  // Guarded by the server's session-table lock.
  Clock::time_point LastUse;
  int Active = 0;
  bool OnStartPage = true;
  // Its user has sent an event (a click, an entry, a file): from then on the session holds work
  // that is not given way for a new session.
  bool Holds = false;
  // Size of the last event reply, held under Lock: the next one is written into memory of that size.
  std::size_t LastReplyBytes = 0;
  // Held under Lock: the parts of the form's markup the page holds (those of the last reply in
  // parts), and the number of that reply, which the page sends back with its next event. A page
  // that sends another number (it missed a reply) gets every part.
  TPartSigs PageParts;
  std::uint64_t PartsVersion = 0;
};

// The decoded fields of an event's body.
class TForm {
public:
  std::vector<http::TFormField> Fields;
  // The body's file when it was spooled: its file parts are read from there (Offset, Size).
  std::shared_ptr<TSpooledBody> Spool;

  const http::TFormField* Find(const std::string& name) const {
    for (const auto& f : Fields)
      if (f.Name == name) return &f;
    return nullptr;
  }
  bool Has(const std::string& name) const { return Find(name) != nullptr; }
  std::string Value(const std::string& name) const {
    const http::TFormField* f = Find(name);
    return f ? f->Value : std::string();
  }
  // The page's input values ("v" and a control's key), ordered by key; of two of one name the
  // first counts. One pass over the fields instead of a search of them for every control.
  using TKeyedValue = std::pair<std::uint64_t, const http::TFormField*>;
  std::vector<TKeyedValue> ValuesByKey() const {
    std::vector<TKeyedValue> out;
    for (const auto& f : Fields) {
      const std::string& n = f.Name;
      // As a key is written: digits without a leading zero.
      if (n.size() < 2 || n[0] != 'v' || n[1] == '0') continue;
      std::uint64_t key = 0;
      const auto [end, error] = std::from_chars(n.data() + 1, n.data() + n.size(), key);
      if (error == std::errc() && end == n.data() + n.size()) out.emplace_back(key, &f);
    }
    std::stable_sort(out.begin(), out.end(), [](const TKeyedValue& a, const TKeyedValue& b) { return a.first < b.first; });
    return out;
  }
  static const http::TFormField* FindKey(const std::vector<TKeyedValue>& values, std::uint64_t key) {
    const auto it = std::lower_bound(values.begin(), values.end(), key,
                                     [](const TKeyedValue& v, std::uint64_t k) { return v.first < k; });
    return it != values.end() && it->first == key ? it->second : nullptr;
  }
};

// Reads size bytes of an upload's temporary file from offset on; throws when they cannot be read.
void ReadSpool(int fd, std::size_t offset, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw rt::Exception("The upload could not be read");
    done += static_cast<std::size_t>(n);
  }
}

// An upload's temporary file read a window at a time, so that a large upload's fields are found
// without the whole file in memory.
class TSpoolSource : public http::TBodySource {
public:
  TSpoolSource(int fd, std::size_t size) : FFd(fd), FSize(size) {}
  std::size_t Size() const override { return FSize; }
  std::string_view At(std::size_t pos, std::size_t want) override {
    if (pos >= FSize) return {};
    want = std::min(want, FSize - pos);
    if (pos < FStart || pos + want > FStart + FBuf.size()) Fill(pos, std::max(want, ReadWindow));
    return std::string_view(FBuf).substr(pos - FStart);
  }

private:
  static constexpr std::size_t ReadWindow = 256 * 1024;
  void Fill(std::size_t pos, std::size_t want) {
    want = std::min(want, FSize - pos);
    FBuf.resize(want);
    FStart = pos;
    ReadSpool(FFd, pos, FBuf.data(), want);
  }
  int FFd;
  std::size_t FSize, FStart = 0;
  std::string FBuf;
};

long long ToInt(const std::string& s, long long fallback) {
  // Most events leave most of these fields out: no exception for them.
  if (s.empty()) return fallback;
  try {
    std::size_t used = 0;
    const long long v = std::stoll(s, &used);
    return used == s.size() ? v : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

// The modifier keys of an event: "s", "a" and "c" for Shift, Alt and Ctrl.
rt::TShiftState ShiftOf(const std::string& s) {
  rt::TShiftState out = 0;
  if (s.find('s') != std::string::npos) out |= rt::ssShift;
  if (s.find('a') != std::string::npos) out |= rt::ssAlt;
  if (s.find('c') != std::string::npos) out |= rt::ssCtrl;
  if (s.find('l') != std::string::npos) out |= rt::ssLeft;
  if (s.find('r') != std::string::npos) out |= rt::ssRight;
  if (s.find('m') != std::string::npos) out |= rt::ssMiddle;
  if (s.find('d') != std::string::npos) out |= rt::ssDouble;
  return out;
}

std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string LimitText(std::size_t limit) {
  return "The file is too large to upload (at most " + std::to_string(limit / 1024) + " KiB).";
}

std::string EventLimitText(std::size_t size, std::size_t limit) {
  return "The page's entries and cookies are too large to send (" + std::to_string((size + 1023) / 1024) +
         " KiB, at most " + std::to_string(limit / 1024) +
         " KiB). Shorten the longest text, or remove some of the saved fluids.";
}

// A page of its own (the session has ended, the server is busy) with a link that starts anew.
std::string NoticePage(const std::string& appName, const std::string& heading, const std::string& text,
                       const std::string& link) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + HtmlEscape(appName) +
         "</title><style>body{font-family:Arial,Helvetica,sans-serif;font-size:11pt;margin:40px}"
         "h1{font-size:16pt}</style></head><body><h1>" +
         HtmlEscape(heading) + "</h1><p>" + HtmlEscape(text) + "</p><p><a href=\"/\">" + HtmlEscape(link) +
         "</a></p></body></html>";
}

std::string MimeType(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<const char*, const char*> types[] = {
      {".png", "image/png"},        {".jpg", "image/jpeg"},          {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},        {".svg", "image/svg+xml"},       {".ico", "image/x-icon"},
      {".bmp", "image/bmp"},        {".webp", "image/webp"},         {".html", "text/html"},
      {".htm", "text/html"},        {".css", "text/css"},            {".js", "text/javascript"},
      {".json", "application/json"}, {".txt", "text/plain"},         {".csv", "text/csv"},
      {".pdf", "application/pdf"},  {".xml", "application/xml"},     {".woff", "font/woff"},
      {".woff2", "font/woff2"},     {".ttf", "font/ttf"}};
  for (const auto& [e, type] : types)
    if (ext == e) return type;
  return "application/octet-stream";
}

// A file below root named by the rest of an address (already percent-decoded); empty when the
// address leaves the folder or names no file.
std::filesystem::path StaticFile(const std::filesystem::path& root, const std::string& rest) {
  std::filesystem::path out = root;
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    const std::size_t slash = rest.find('/', pos);
    const std::string seg = rest.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    pos = slash == std::string::npos ? rest.size() + 1 : slash + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == ".." || seg.find('\\') != std::string::npos || seg.find(':') != std::string::npos) return {};
    out /= seg;
  }
  std::error_code ec;
  if (out == root || !std::filesystem::is_regular_file(out, ec)) return {};
  return out;
}

}  // namespace

struct TIWServer::TImpl {
  TIWServerOptions Opt;
  std::unique_ptr<THttpServer> Http;
  std::filesystem::path Files;
  std::thread Reaper;
  int BoundPort = 0;
  bool Started = false, Stopped = false;

  mutable std::mutex MapLock;
  std::unordered_map<std::string, std::shared_ptr<TSession>> Sessions;
  // Sessions being started: they count against the cap before they are in the table.
  std::size_t Starting = 0;
  // Sessions of each client, those being started included.
  std::unordered_map<std::string, std::size_t> ClientSessions;
  Clock::time_point LastRefusalLog{};
  bool GaveWay = false;
  // Tokens of sessions that gave way to others, by the client whose session it was, oldest first:
  // their users are told why their session ended.
  std::unordered_map<std::string, std::deque<std::string>> GaveWayByClient;
  // To whom a session gave way: another address's new session, or one of its own address's past
  // the address's cap, or past its fair share of a full server.
  enum class TGaveWay { No, ToOthers, ToOwnPastCap, ToOwnPastShare };
  // The tokens of sessions that gave way, and to whom.
  std::unordered_map<std::string, TGaveWay> GaveWayTokens;
  std::condition_variable ReaperWake;
  bool Stopping = false;
  // Read at each object of a load or a drawing that a request runs: a stop ends them there.
  std::atomic<bool> StopAsked{false};
  std::atomic<unsigned long> NextSerial{1};
  std::mutex LogLock;
  TLogThrottle LogThrottle{[this](const std::string& line) { WriteLog(line); }};
  // Sessions ended (out of the table) whose jobs still run: freed once the jobs have ended.
  struct TClosing {
    std::shared_ptr<TSession> S;
    std::string Why;
  };
  std::vector<TClosing> Closing;  // under MapLock
  // Sessions a stop left to the process's end (StopLeavingSessions), their end logged: freed only
  // when the server object goes.
  std::vector<TClosing> Left;
  // Handlers running and polls held, per client and overall (under WorkLock).
  std::mutex WorkLock;
  std::unordered_map<std::string, std::size_t> ClientWorkers, ClientPolls;
  std::size_t HeldPolls = 0, BusyWorkers = 0;
  // Requests waiting for their session's lock now.
  std::size_t SessionWaits = 0;

  explicit TImpl(TIWServerOptions o) : Opt(std::move(o)) {}

  // Every line goes through the throttle: a failure that hits every request logs a few lines and a
  // count, not a line per request.
  void Log(const std::string& line) { LogThrottle.Write(line); }

  void WriteLog(const std::string& line) {
    if (Opt.Log) {
      Opt.Log(line);
      return;
    }
    std::lock_guard<std::mutex> lk(LogLock);
    std::cout << "[" << Now() << "] " << line << std::endl;
  }

  // ---- Session table ----

  enum class TFound { Yes, Unknown, Busy };

  TFound Acquire(const std::string& token, std::shared_ptr<TSession>& out) {
    if (token.empty()) return TFound::Unknown;
    std::lock_guard<std::mutex> lk(MapLock);
    auto it = Sessions.find(token);
    if (it == Sessions.end()) return TFound::Unknown;
    if (static_cast<std::size_t>(it->second->Active) >= MaxRequestsPerSession) return TFound::Busy;
    ++it->second->Active;
    it->second->LastUse = Clock::now();
    out = it->second;
    return TFound::Yes;
  }

  void Release(TSession& s, bool onStartPage, bool holds) {
    std::lock_guard<std::mutex> lk(MapLock);
    --s.Active;
    s.LastUse = Clock::now();
    s.OnStartPage = onStartPage;
    s.Holds = s.Holds || holds;
  }

  // Whether an open session has that token (an upload's first bytes name it).
  bool KnownSession(const std::string& token) {
    std::lock_guard<std::mutex> lk(MapLock);
    return !token.empty() && Sessions.count(token) != 0;
  }

  // Keeps the session in use for a request; records on release whether it is still on its start
  // page and whether its user's event made it hold work.
  struct TUse {
    TImpl& Impl;
    std::shared_ptr<TSession> S;
    bool OnStartPage = false;
    bool Holds = false;
    ~TUse() { Impl.Release(*S, OnStartPage, Holds); }
  };

  enum class TReserved { Yes, Busy, ClientFull };

  // Counts a session of the client out. The table's lock is held.
  void Uncount(const std::string& client) {
    auto it = ClientSessions.find(client);
    if (it != ClientSessions.end() && --it->second == 0) ClientSessions.erase(it);
  }

  // Of the sessions `mine` accepts, the one that gives way first, or the end of the table: never one
  // in a request; one that holds nothing before one whose user acted, one without a running job
  // before one with; of those the least recently active. The table's lock is held.
  template <class TFilter>
  auto GiveWay(TFilter mine) {
    auto found = Sessions.end();
    std::tuple<int, Clock::time_point, unsigned long> best{};
    for (auto it = Sessions.begin(); it != Sessions.end(); ++it) {
      const TSession& s = *it->second;
      if (s.Active != 0 || !mine(s)) continue;
      const int rank = s.Jobs && s.Jobs->Running() > 0 ? 2 : s.Holds ? 1 : 0;
      const std::tuple<int, Clock::time_point, unsigned long> key{rank, s.LastUse, s.Serial};
      if (found == Sessions.end() || key < best) {
        found = it;
        best = key;
      }
    }
    return found;
  }

  // The session that gives way for a new one of `client` on a full server. While the client holds
  // less than its fair share (the places divided among the clients holding sessions, itself
  // counted), one of the client holding the most; otherwise one of its own that holds nothing.
  // The end of the table when none may. The table's lock is held.
  auto RoomFor(const std::string& client) {
    std::unordered_map<std::string, std::int64_t> held;
    for (const auto& [c, n] : ClientSessions) held[c] = static_cast<std::int64_t>(n);
    for (;;) {
      const auto way = rt::FairShareGiveWay(held, client, 1, static_cast<std::int64_t>(Opt.MaxSessions),
                                            static_cast<std::int64_t>(Opt.MaxSessionsPerClient));
      if (!way || way->Own) break;
      auto it = GiveWay([&](const TSession& s) { return s.Client == way->Key; });
      if (it != Sessions.end()) return it;
      // Every session of that client is in a request now: the client holding the most after it.
      held[way->Key] = way->DownTo;
    }
    return GiveWay([&](const TSession& s) {
      return s.Client == client && !s.Holds && !(s.Jobs && s.Jobs->Running() > 0);
    });
  }

  // Keeps the token of a session that gave way, within the caps (the table's lock is held).
  void RememberGaveWay(const TSession& s, TGaveWay To) {
    std::deque<std::string>& mine = GaveWayByClient[s.Client];
    mine.push_back(s.Token);
    GaveWayTokens[s.Token] = To;
    if (mine.size() > MaxGaveWayKeptPerClient) {
      GaveWayTokens.erase(mine.front());
      mine.pop_front();
    }
    if (GaveWayTokens.size() > MaxGaveWayKept) {
      auto most = std::max_element(GaveWayByClient.begin(), GaveWayByClient.end(),
                                   [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
      GaveWayTokens.erase(most->second.front());
      most->second.pop_front();
      if (most->second.empty()) GaveWayByClient.erase(most);
    }
  }

  // Whether the session of token gave way, and to whom.
  TGaveWay GaveWayTo(const std::string& token) {
    std::lock_guard<std::mutex> lk(MapLock);
    const auto it = GaveWayTokens.find(token);
    return it == GaveWayTokens.end() ? TGaveWay::No : it->second;
  }

  void LogRefusal(const std::string& line) {
    const auto now = Clock::now();
    if (LastRefusalLog == Clock::time_point{} || now - LastRefusalLog >= RefusalLogInterval) {
      LastRefusalLog = now;
      Log(line);
    }
  }

  // Reserves a place for a new session of that client. A client at its cap makes way with its own
  // session that gives way first, a full server with one that RoomFor names; those sessions end
  // before this returns. Busy or ClientFull when nothing can give way.
  TReserved ReserveSession(const std::string& remote) {
    const std::string client = ClientKey(remote);
    std::vector<TClosing> ended;
    TReserved result = TReserved::Yes;
    {
      std::lock_guard<std::mutex> lk(MapLock);
      auto takeOut = [&](auto it, bool pastCap) {
        TSession& s = *it->second;
        Uncount(s.Client);
        // A session of the asking address itself made room for its own newer one: its user is
        // told it was his own address's sessions, not strangers'.
        RememberGaveWay(s, s.Client != client ? TGaveWay::ToOthers
                           : pastCap         ? TGaveWay::ToOwnPastCap
                                             : TGaveWay::ToOwnPastShare);
        const char* why = s.Holds          ? "to make room for a new session"
                          : s.OnStartPage ? "on its start page, to make room for a new session"
                                          : "holding nothing, to make room for a new session";
        ended.push_back({std::move(it->second), why});
        Sessions.erase(it);
      };
      auto held = ClientSessions.find(client);
      if (held != ClientSessions.end() && held->second >= Opt.MaxSessionsPerClient) {
        auto it = GiveWay([&](const TSession& s) { return s.Client == client; });
        if (it == Sessions.end()) {
          result = TReserved::ClientFull;
          LogRefusal("New sessions refused (the first for " + remote + "): " + std::to_string(held->second) +
                     " sessions of that client are open");
        } else {
          takeOut(it, true);
        }
      }
      if (result == TReserved::Yes && Sessions.size() + Starting + Closing.size() >= Opt.MaxSessions) {
        auto it = RoomFor(client);
        if (it == Sessions.end()) {
          result = TReserved::Busy;
          LogRefusal("New sessions refused (the first for " + remote + "): " + std::to_string(Opt.MaxSessions) +
                     " sessions are open");
        } else {
          takeOut(it, false);
        }
      }
      if (result == TReserved::Yes) {
        ++Starting;
        ++ClientSessions[client];
      }
    }
    for (auto& c : ended) EndSession(c.S, c.Why);
    if (!ended.empty()) {
      std::lock_guard<std::mutex> lk(MapLock);
      GaveWay = true;
    }
    return result;
  }

  // A new session, in the table and in use; the new-session hook and the main form have run.
  // Its place must have been reserved.
  std::shared_ptr<TSession> NewSession(const std::string& remote, TIWRequest request, const TFormFactory* entry) {
    auto s = std::make_shared<TSession>();
    s->Token = NewRandomToken();
    s->Serial = NextSerial++;
    s->Remote = remote;
    s->Client = ClientKey(remote);
    s->App = std::make_unique<TIWApplication>();
    s->App->SetSessionLock(&s->Lock);
    s->App->SetLogSink([this, serial = s->Serial](const std::string& line) {
      Log("Session " + std::to_string(serial) + ": " + line);
    });
    s->Jobs = s->App->JobBoard();
    {
      TCurrentApplicationScope scope(s->App.get());
      s->App->BeginRequest(std::move(request), 0);
      try {
        if (Opt.OnNewSession) Opt.OnNewSession(*s->App);
        const auto& factory = entry ? *entry : Opt.MainForm ? Opt.MainForm : TIWAppForm::MainFormFactory();
        if (factory) {
          if (TIWAppForm* main = factory(*s->App)) {
            main->Show();
            // Only the main form is a start page that moves on by itself; an entry form (the
            // viewer) is read for as long as any other form.
            if (!entry) s->FirstFormKey = main->Key();
          }
        }
      } catch (const std::exception& e) {
        Log("Session could not be started: " + std::string(e.what()));
        s->App.reset();
        std::lock_guard<std::mutex> lk(MapLock);
        --Starting;
        Uncount(s->Client);
        throw;
      }
    }
    s->Active = 1;
    s->LastUse = Clock::now();
    {
      std::lock_guard<std::mutex> lk(MapLock);
      --Starting;
      Sessions.emplace(s->Token, s);
    }
    Log("Session " + std::to_string(s->Serial) + " started for " + s->Remote);
    return s;
  }

  // Frees a session out of the table and logs its end (unless why is empty: already logged).
  void FreeSession(TSession& s, const std::string& why) {
    {
      std::lock_guard<std::timed_mutex> lk(s.Lock);
      TCurrentApplicationScope scope(s.App.get());
      s.App.reset();
    }
    if (!why.empty()) Log("Session " + std::to_string(s.Serial) + " ended (" + why + ")");
  }

  // Frees sessions out of the table whose jobs have stopped, several at a time.
  void FreeSessions(std::vector<TClosing>& sessions) {
    if (sessions.empty()) return;
    const std::size_t threads = std::min<std::size_t>(
        {MaxStopThreads, std::max(1u, std::thread::hardware_concurrency()), (sessions.size() + 63) / 64});
    SideBySide(sessions.size(), threads, [&](std::size_t i) { FreeSession(*sessions[i].S, sessions[i].Why); });
    sessions.clear();
  }

  // Ends a session out of the table. Its jobs are cancelled (a report's script stops at its next
  // statement); while one still runs the session is kept aside and freed by a later round of
  // the reaper: nothing here waits for a job.
  void EndSession(const std::shared_ptr<TSession>& s, const std::string& why) {
    if (s->Jobs && s->Jobs->Running() > 0) {
      s->Jobs->CancelAll();
      if (s->Jobs->Running() > 0) {
        {
          std::lock_guard<std::mutex> lk(MapLock);
          Closing.push_back({s, why});
        }
        Log("Session " + std::to_string(s->Serial) + " ends (" + why + ") once its job has stopped");
        return;
      }
    }
    FreeSession(*s, why);
  }

  // The sessions kept aside whose jobs have ended. MapLock held.
  std::vector<TClosing> TakeClosed() {
    std::vector<TClosing> done;
    for (auto it = Closing.begin(); it != Closing.end();) {
      if (it->S->Jobs->Running() == 0) {
        done.push_back(std::move(*it));
        it = Closing.erase(it);
      } else {
        ++it;
      }
    }
    return done;
  }

  std::chrono::milliseconds TimeoutOf(const TSession& s) const {
    return s.OnStartPage ? std::min(Opt.StartPageTimeout, Opt.SessionTimeout) : Opt.SessionTimeout;
  }

  void ReaperLoop() {
    const auto interval = std::clamp<std::chrono::milliseconds>(
        std::min(Opt.SessionTimeout, Opt.StartPageTimeout) / 10, std::chrono::milliseconds(10),
        std::chrono::milliseconds(1000));
    std::unique_lock<std::mutex> lk(MapLock);
    while (!Stopping) {
      ReaperWake.wait_for(lk, interval);
      if (Stopping) break;
      lk.unlock();
      LogThrottle.Flush();
      lk.lock();
      std::vector<std::shared_ptr<TSession>> expired;
      const auto now = Clock::now();
      for (auto it = Sessions.begin(); it != Sessions.end();) {
        if (it->second->Active == 0 && now - it->second->LastUse >= TimeoutOf(*it->second)) {
          Uncount(it->second->Client);
          expired.push_back(std::move(it->second));
          it = Sessions.erase(it);
        } else {
          ++it;
        }
      }
      // Sessions that gave way to new ones ended on request threads since the last round.
      const bool gaveWay = std::exchange(GaveWay, false);
      std::vector<TClosing> closed = TakeClosed();
      if (expired.empty() && !gaveWay && closed.empty()) continue;
      lk.unlock();
      for (auto& s : expired) EndSession(s, s->OnStartPage ? "time-out on the start page" : "time-out");
      expired.clear();
      for (auto& c : closed) FreeSession(*c.S, c.Why + ", its job stopped");
      closed.clear();
      // Hand the freed sessions' memory back to the system, so a burst of sessions does not keep
      // the process at its peak (by the process's trimmer, once no handler runs).
      rt::AskMemoryTrim();
      lk.lock();
    }
  }

  // ---- Requests ----

  static TIWRequest MakeRequest(const THttpRequest& req, const TForm& form) {
    TIWRequest r;
    r.RemoteAddr = req.RemoteAddr;
    // The page sends document.cookie with each event (see the page's script); a request without it
    // (the start page) carries the Cookie header.
    if (form.Has("ck")) {
      r.ParseCookieHeader(form.Value("ck"));
    } else {
      for (const http::THeader& h : req.Head.Headers)
        if (h.Name == "cookie") r.ParseCookieHeader(h.Value);
    }
    return r;
  }

  // Logs what failed and tells the user: `shown` when given, else the same words.
  void Report(TIWApplication& app, const TSession& s, const std::string& what, const std::string& shown = {}) {
    Log("Session " + std::to_string(s.Serial) + ": " + what);
    app.ShowMessage(shown.empty() ? what : shown);
  }
  // A failed handler or drawing: its message; an allocation the process's memory refused, in words.
  void Report(TIWApplication& app, const TSession& s, const std::exception& e) {
    // A memory account's refusal names its limit itself.
    const bool shortOfMemory =
        dynamic_cast<const std::bad_alloc*>(&e) != nullptr && dynamic_cast<const rt::EMemoryLimit*>(&e) == nullptr;
    Report(app, s, e.what(), shortOfMemory ? "The server is short of memory: try again in a moment." : "");
  }

  // Applies the page's values to the form and runs the event's handler. Answers whether the
  // event was asynchronous (then the form's render event is not raised for the reply).
  bool Dispatch(TIWApplication& app, const TForm& req, bool upload) {
    TIWAppForm* form = app.ActiveForm();
    // An event from a page that no longer shows the session's form only refreshes the page.
    if (!form || req.Value("fk") != std::to_string(form->Key())) return false;
    // Controls the handler frees (the event's own among them) live until the event is done.
    TIWEventScope event;

    const auto values = req.ValuesByKey();
    form->ForEachControl([&](TIWControl& c) {
      if (!c.HasValue()) return;
      const http::TFormField* f = TForm::FindKey(values, c.Key());
      if (!f) return;
      if (c.IsShowing() && c.AcceptsValue()) c.ApplyValue(f->Value);
    });

    const std::string type = req.Value("e");
    if (type.empty()) return false;
    if (type == "default") {
      if (form->OnDefaultAction) form->OnDefaultAction(nullptr);
      return false;
    }
    if (type == "resize") {
      if (form->OnResize) form->OnResize(form);
      return false;
    }
    if (type == "formkey") {
      // Only the keys the form asked for reach it.
      const long long key = ToInt(req.Value("which"), -1);
      const rt::TShiftState shift = ShiftOf(req.Value("sh"));
      const long long wanted = key + ((shift & rt::ssCtrl) ? TIWAppForm::KeyCtrl : 0);
      if (form->OnKeyDown && key > 0 &&
          std::find(form->KeyPreview.begin(), form->KeyPreview.end(), wanted) != form->KeyPreview.end())
        form->OnKeyDown(form, static_cast<int>(key), shift);
      return false;
    }
    const long long key = ToInt(req.Value("c"), -1);
    TIWControl* c = key > 0 ? form->FindByKey(static_cast<std::uint64_t>(key)) : nullptr;
    // Hidden or disabled controls cannot be clicked: their events are dropped.
    if (!c || !c->Enabled || (!c->IsShowing() && !c->EventsWhenHidden())) return false;

    if (upload) {
      auto* uploader = dynamic_cast<TIWFileUploader*>(c);
      const http::TFormField* file = req.Find("file");
      if (!uploader || type != "upload" || !file) return false;
      const std::size_t limit = uploader->MaxBytes ? std::min(uploader->MaxBytes, Opt.UploadLimit) : Opt.UploadLimit;
      const bool inFile = req.Spool && file->IsFile;
      const std::size_t size = inFile ? file->Size : file->Value.size();
      if (size > limit) {
        app.ShowMessage(LimitText(limit));
        return false;
      }
      if (!inFile) {
        uploader->DeliverUpload(file->FileName, file->Value);
      } else if (uploader->MaxBytes) {
        // A handler that takes the bytes in memory, within its own cap.
        std::string bytes(size, '\0');
        ReadSpool(req.Spool->Fd, file->Offset, bytes.data(), size);
        uploader->DeliverUpload(file->FileName, std::move(bytes));
      } else {
        uploader->DeliverUpload(file->FileName, req.Spool->Fd, static_cast<std::int64_t>(file->Offset),
                                static_cast<std::int64_t>(size));
      }
      return true;
    }
    TIWBrowserEvent e;
    e.Type = type;
    e.Which = req.Value("which");
    e.Row = static_cast<int>(ToInt(req.Value("r"), -1));
    e.Col = static_cast<int>(ToInt(req.Value("col"), -1));
    e.Item = static_cast<std::uint64_t>(std::max(0LL, ToInt(req.Value("i"), 0)));
    e.X = static_cast<int>(std::clamp(ToInt(req.Value("x"), -1), -1LL, static_cast<long long>(INT32_MAX)));
    e.Y = static_cast<int>(std::clamp(ToInt(req.Value("y"), -1), -1LL, static_cast<long long>(INT32_MAX)));
    e.Shift = ShiftOf(req.Value("sh"));
    if (type == "input") {
      // Only a single event the control asked for reaches its handler.
      const long long bit = ToInt(req.Value("ie"), 0);
      if (bit <= 0 || bit > static_cast<long long>(ieAll) || (bit & (bit - 1)) != 0) return true;
      if (!c->OnInputEvent || !(c->InputEvents & static_cast<unsigned>(bit))) return true;
      // One character: the first of the text, whole in UTF-8.
      const std::string ch = req.Value("ch");
      std::size_t n = ch.empty() ? 0 : 1;
      while (n < ch.size() && n < 4 && (static_cast<unsigned char>(ch[n]) & 0xC0) == 0x80) ++n;
      e.Char = ch.substr(0, n);
      e.Button = static_cast<int>(std::clamp(ToInt(req.Value("b"), 0), 0LL, 2LL));
      c->OnInputEvent(c, static_cast<TIWInputEvent>(bit), e);
      return true;
    }
    c->HandleEvent(e);
    return c->IsAsyncEvent(e);
  }

  struct TRendered {
    std::string Title, Background, Html, FormKey;
    std::vector<std::size_t> Cuts;
  };

  TRendered RenderForm(TIWApplication& app, const TSession& s, bool raiseRender = true) {
    TRendered out;
    TIWAppForm* form = app.ActiveForm();
    if (!form) {
      out.Title = Opt.AppName;
      out.Html = "<div id=\"iwForm\"></div>";
      return out;
    }
    if (raiseRender && form->OnRender) {
      try {
        form->OnRender(form);
      } catch (const std::exception& e) {
        Report(app, s, e);
      }
      app.FlushReleased();
      form = app.ActiveForm();
      if (!form) return RenderForm(app, s);
    }
    THtml h(std::move(RenderMemory()), std::move(CutMemory()));
    form->Render(h);
    out.Html = h.Take();
    out.Cuts = h.TakeCuts();
    out.Title = form->Title;
    out.Background = ColorToCss(form->Color);
    out.FormKey = std::to_string(form->Key());
    return out;
  }

  static std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ",";
      out += JsString(items[i]);
    }
    return out + "]";
  }

  // The reply's members other than the form's HTML.
  std::string ReplyFields(TIWApplication& app, const TSession& s, const TRendered& r) {
    std::vector<std::string> init = app.TakeInitProcs();
    if (TIWAppForm* form = app.ActiveForm()) {
      auto more = form->TakeInitProcs();
      init.insert(init.end(), more.begin(), more.end());
    }
    std::string out = "\"s\":" + JsString(s.Token) + ",\"fk\":" + JsString(r.FormKey) +
                      ",\"title\":" + JsString(r.Title) + ",\"bg\":" + JsString(r.Background) +
                      ",\"lim\":" + std::to_string(Opt.UploadLimit) + ",\"alerts\":" + JsonList(app.TakeMessages()) +
                      ",\"init\":" + JsonList(init);
    const std::string download = app.TakeDownload();
    if (!download.empty()) out += ",\"download\":" + JsString(download);
    // A job waits on the user: the page says now and then that it is still open.
    if (s.Jobs && s.Jobs->Asking() > 0) out += ",\"ask\":1";
    return out;
  }

  std::string Page(TIWApplication& app, TSession& s) {
    TRendered r = RenderForm(app, s);
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                       HtmlEscape(r.Title) + "</title><style>" + ClientStyle() + "</style></head><body";
    if (!r.Background.empty()) page += " style=\"background-color:" + r.Background + "\"";
    page += ">" + r.Html + "<script src=\"/iw.js\"></script><script>IW.boot({" + ReplyFields(app, s, r) +
            ",\"app\":" + JsString(Opt.AppName) + "});</script></body></html>";
    // The new page holds its markup whole, not in parts.
    s.PageParts.clear();
    ++s.PartsVersion;
    KeepRenderMemory(std::move(r.Html), std::move(r.Cuts));
    return page;
  }

  // The reply to an event. A page that keeps the parts of its markup sends the number of the
  // last reply it took (`partsVersion`); it gets the markup in parts, of which those it holds
  // already are only named. Without it the markup goes whole.
  std::string Json(TIWApplication& app, TSession& s, bool raiseRender, const std::string* partsVersion) {
    TRendered r = RenderForm(app, s, raiseRender);
    const std::string fields = ReplyFields(app, s, r);
    const bool based = partsVersion && s.PartsVersion > 0 && *partsVersion == std::to_string(s.PartsVersion);
    // Written once into memory of the size it will have (escaping adds about a tenth to a page),
    // or of the last reply's size when only changed parts go.
    std::string out;
    out.reserve(fields.size() + 48 +
                std::max(s.LastReplyBytes, based ? 0 : r.Html.size() + r.Html.size() / 4));
    ++s.PartsVersion;
    if (partsVersion) {
      out += "{\"parts\":";
      s.PageParts = AppendParts(out, r.Html, r.Cuts, based ? &s.PageParts : nullptr);
      out += ",\"pv\":";
      out += std::to_string(s.PartsVersion);
    } else {
      s.PageParts.clear();
      out += "{\"html\":";
      AppendJsonString(out, r.Html);
    }
    out += ',';
    out += fields;
    out += '}';
    s.LastReplyBytes = out.size();
    KeepRenderMemory(std::move(r.Html), std::move(r.Cuts));
    return out;
  }

  // The reply to a request of a session the server does not know (never issued, or ended); one
  // that gave way to others says so.
  void SessionEnded(THttpResponse& res, const std::string& token) {
    res.Status = 410;
    res.AddHeader("Cache-Control", "no-store");
    const TGaveWay gaveWay = token.empty() ? TGaveWay::No : GaveWayTo(token);
    if (gaveWay == TGaveWay::ToOwnPastCap || gaveWay == TGaveWay::ToOwnPastShare) {
      const std::string why =
          gaveWay == TGaveWay::ToOwnPastCap
              ? "More of the program's windows were opened from your network address than one address may keep "
                "open at once (" + std::to_string(Opt.MaxSessionsPerClient) + ", DefaultMaxSessionsPerClient)"
              : "The server was full and your network address held its share of the sessions (" +
                    std::to_string(Opt.MaxSessions) + " in all, DefaultMaxSessions)";
      res.SetContent(NoticePage(Opt.AppName, "Your session was closed to make room for your own newer one",
                                why + ", so one of your address's own sessions was closed for the newest. Entries "
                                      "that were not saved are lost. Close the windows you no longer need.",
                                "Start again"),
                     "text/html; charset=utf-8");
      return;
    }
    if (gaveWay == TGaveWay::ToOthers) {
      res.SetContent(NoticePage(Opt.AppName, "Your session was closed to make room for others",
                                "Too many people were using the program at once. Entries that were not saved are "
                                "lost.",
                                "Start again"),
                     "text/html; charset=utf-8");
      return;
    }
    res.SetContent(NoticePage(Opt.AppName, "Your session has ended",
                              "It was left unused for too long, or the server has been restarted. Entries "
                              "that were not saved are lost.",
                              "Start again"),
                   "text/html; charset=utf-8");
  }

  void Serve(const THttpRequest& req, THttpResponse& res, bool page, bool upload, const TFormFactory* entry = nullptr) {
    TForm form;
    if (!page) {
      std::string error;
      bool decoded = false;
      if (req.BodyFile) {
        // The parts are found by reading the file a window at a time; a file part stays in the
        // file, and the page's other fields are no larger than an event's.
        form.Spool = req.BodyFile;
        const std::string boundary = http::MultipartBoundary(req.Header("content-type"));
        const std::size_t size = req.BodyFile->Size;
        try {
          if (!boundary.empty()) {
            TSpoolSource source(req.BodyFile->Fd, size);
            decoded = http::DecodeMultipart(source, boundary, form.Fields, error, true, MaxEventBytes);
          } else if (size <= MaxEventBytes) {
            std::string body(size, '\0');
            ReadSpool(req.BodyFile->Fd, 0, body.data(), size);
            decoded = http::DecodeForm(req.Header("content-type"), body, form.Fields, error);
          } else {
            error = "A file is uploaded as a multipart body";
          }
        } catch (const rt::Exception& e) {
          error = e.what();
        }
      } else {
        decoded = http::DecodeForm(req.Header("content-type"), req.Body, form.Fields, error);
      }
      if (!decoded) {
        res.Status = 400;
        res.SetContent(error + ".", "text/plain; charset=utf-8");
        return;
      }
    }
    std::shared_ptr<TSession> s;
    if (page) {
      const TReserved reserved = ReserveSession(req.RemoteAddr);
      if (reserved != TReserved::Yes) {
        res.Status = 503;
        res.AddHeader("Retry-After", "120");
        res.AddHeader("Cache-Control", "no-store");
        if (reserved == TReserved::Busy) {
          res.SetContent(NoticePage(Opt.AppName, "The server is busy",
                                    "Too many people are using the program at the moment. Please try again in a few "
                                    "minutes.",
                                    "Try again"),
                         "text/html; charset=utf-8");
        } else {
          res.SetContent(NoticePage(Opt.AppName, "Too many sessions",
                                    "Too many of the program's windows are open from your network address. Close "
                                    "some of them, or try again in a few minutes.",
                                    "Try again"),
                         "text/html; charset=utf-8");
        }
        return;
      }
      try {
        TIWRequest r = MakeRequest(req, form);
        r.UserAction = true;
        s = NewSession(req.RemoteAddr, std::move(r), entry);
      } catch (const std::exception& e) {
        res.Status = 500;
        res.SetContent("The session could not be started: " + std::string(e.what()), "text/plain; charset=utf-8");
        return;
      }
    } else {
      switch (Acquire(form.Value("s"), s)) {
        case TFound::Yes: break;
        case TFound::Unknown: return SessionEnded(res, form.Value("s"));
        case TFound::Busy:
          res.Status = 503;
          res.SetContent("The server is still busy with this page's earlier requests. Please try again in a moment.",
                         "text/plain; charset=utf-8");
          return;
      }
    }
    TUse use{*this, s};
    // Any request shows that the page is still open: its jobs' questions wait for it.
    if (!page) s->Jobs->Heard();
    if (!page && form.Value("e") == "alive") {
      // A page showing a job's question says it is still there; 205 once no question waits.
      res.Status = s->Jobs->Asking() > 0 ? 204 : 205;
      res.AddHeader("Cache-Control", "no-store");
      return;
    }
    if (!page && form.Value("e") == "wake") {
      // The page has a user's event waiting behind a held poll: the poll answers now.
      s->Jobs->Notify();
      res.Status = 204;
      res.AddHeader("Cache-Control", "no-store");
      return;
    }
    // An event of the user (not the page's timers and size) makes the session hold work.
    const std::string type = page ? std::string() : form.Value("e");
    use.Holds = !type.empty() && type != "timer" && type != "resize";
    const bool held = type == "timer" && HoldPoll(*s);
    std::unique_lock<std::timed_mutex> lk(s->Lock, std::defer_lock);
    if (!LockSession(lk)) {
      res.Status = 503;
      res.AddHeader("Retry-After", "1");
      res.SetContent(StopAsked ? "The server is stopping." :
                     "The server is still busy with this page's earlier request. Please try again in a moment.",
                     "text/plain; charset=utf-8");
      return;
    }
    TIWApplication& app = *s->App;
    TCurrentApplicationScope scope(&app);
    // Changes of the session's jobs from here on (during this event too, which may not show them)
    // answer the next poll at once.
    s->SeenJobs = s->Jobs->Version();
    bool async = false;
    if (!page) {
      TIWRequest r = MakeRequest(req, form);
      r.HeldPoll = held;
      r.UserAction = !type.empty() && type != "timer";
      app.BeginRequest(std::move(r), static_cast<int>(std::clamp(ToInt(form.Value("w"), 0), 0LL, 100000LL)),
                       static_cast<int>(std::clamp(ToInt(form.Value("h"), 0), 0LL, 100000LL)));
      try {
        async = Dispatch(app, form, upload);
      } catch (const std::exception& e) {
        Report(app, *s, e);
      } catch (...) {
        Report(app, *s, "Unknown error");
      }
      app.FlushReleased();
    }
    std::string body;
    try {
      const http::TFormField* partsVersion = form.Find("pv");
      body = page ? Page(app, *s) : Json(app, *s, !async, partsVersion ? &partsVersion->Value : nullptr);
    } catch (const std::exception& e) {
      Log("Session " + std::to_string(s->Serial) + ": the page could not be rendered: " + e.what());
      res.Status = 500;
      res.SetContent("The page could not be rendered.", "text/plain; charset=utf-8");
    }
    const TIWAppForm* shown = app.ActiveForm();
    use.OnStartPage = shown && s->FirstFormKey != 0 && shown->Key() == s->FirstFormKey;
    if (res.Status == 500) return;
    for (const std::string& c : app.Response().Cookies.Headers()) res.AddHeader("Set-Cookie", c);
    res.AddHeader("Cache-Control", "no-store");
    res.SetContent(std::move(body), page ? "text/html; charset=utf-8" : "application/json; charset=utf-8");
  }

  // Every session out of the table, and those closing, for a stop to end.
  std::vector<TClosing> TakeAllSessions() {
    std::vector<TClosing> all;
    std::lock_guard<std::mutex> lk(MapLock);
    for (auto& [token, s] : Sessions) all.push_back({std::move(s), "server stopped"});
    Sessions.clear();
    ClientSessions.clear();
    for (auto& c : Closing) all.push_back(std::move(c));
    Closing.clear();
    return all;
  }

  // A job that reached no safe point still uses the session: it is left to the process's end.
  void LeaveWithItsJob(TClosing& c) {
    Log("Session " + std::to_string(c.S->Serial) + " left with a job that did not stop");
    (void)c.S->App.release();
  }

  // Cancels the jobs of every session, those a request uses now too.
  void CancelEveryJob() {
    std::vector<std::shared_ptr<TIWJobBoard>> boards;
    {
      std::lock_guard<std::mutex> lk(MapLock);
      for (auto& [token, s] : Sessions) boards.push_back(s->Jobs);
      for (auto& c : Closing) boards.push_back(c.S->Jobs);
    }
    for (auto& b : boards)
      if (b) {
        b->CancelAll();
        // A poll held for the session's jobs is answered now, not when its job reaches a safe point.
        b->Notify();
      }
  }

  // The first stop of a started server: no session is made or freed by the reaper any more.
  // False when there is nothing to stop.
  bool BeginStop() {
    if (!Started || Stopped) return false;
    Stopped = true;
    {
      std::lock_guard<std::mutex> lk(MapLock);
      Stopping = true;
    }
    ReaperWake.notify_all();
    if (Reaper.joinable()) Reaper.join();
    return true;
  }

  // Waits up to MaxSessionWait for the session's lock, looking every SessionWaitSlice whether the
  // server stops: a stop then answers the waiting request at once rather than after the wait, so
  // that no handler keeps the stop waiting for a session another request holds.
  bool LockSession(std::unique_lock<std::timed_mutex>& lk) {
    if (lk.try_lock()) return true;
    {
      std::lock_guard<std::mutex> count(WorkLock);
      ++SessionWaits;
    }
    const auto until = Clock::now() + MaxSessionWait;
    bool got = false;
    for (;;) {
      if (StopAsked) break;
      const auto left = until - Clock::now();
      if (left <= Clock::duration::zero()) break;
      if (LockSessionFor(lk, std::min<Clock::duration>(left, SessionWaitSlice))) {
        got = true;
        break;
      }
    }
    // The request before it may have ended because the server stops: this one is not begun then.
    if (got && StopAsked) {
      lk.unlock();
      got = false;
    }
    std::lock_guard<std::mutex> count(WorkLock);
    --SessionWaits;
    return got;
  }

  // Holds a timer's poll while a job of the session runs and nothing changed since the page's
  // last reply, at most MaxPollHold; true when it was held. Past the caps it answers at once.
  bool HoldPoll(TSession& s) {
    // While a job waits on the user's answer nothing changes by itself: the poll answers at once.
    if (!s.Jobs || s.Jobs->Running() == 0 || s.Jobs->Asking() > 0 || StopAsked) return false;
    {
      std::lock_guard<std::mutex> lk(WorkLock);
      std::size_t& mine = ClientPolls[s.Client];
      if (HeldPolls >= MaxHeldPolls || mine >= MaxHeldPollsPerClient) {
        if (mine == 0) ClientPolls.erase(s.Client);
        return false;
      }
      ++mine;
      ++HeldPolls;
    }
    {
      // Held, the poll holds no share of its address's workers: the user's next click runs.
      rt::TOnlyWaiting waits;
      s.Jobs->WaitChange(s.SeenJobs, MaxPollHold);
    }
    std::lock_guard<std::mutex> lk(WorkLock);
    --HeldPolls;
    if (--ClientPolls[s.Client] == 0) ClientPolls.erase(s.Client);
    return true;
  }

  // Counts a handler of the client in; false when the client holds its share of the workers
  // while half of them are in handlers (many users behind one address may use more of an idle
  // server; a busy one keeps the rest for the other addresses).
  bool EnterWorker(const std::string& client) {
    std::lock_guard<std::mutex> lk(WorkLock);
    std::size_t& mine = ClientWorkers[client];
    if (mine >= Opt.MaxWorkersPerClient && BusyWorkers >= std::max<std::size_t>(Opt.Threads / 2, 1)) {
      if (mine == 0) ClientWorkers.erase(client);
      return false;
    }
    ++mine;
    ++BusyWorkers;
    return true;
  }

  void LeaveWorker(const std::string& client) {
    std::lock_guard<std::mutex> lk(WorkLock);
    --BusyWorkers;
    auto it = ClientWorkers.find(client);
    if (it != ClientWorkers.end() && --it->second == 0) ClientWorkers.erase(it);
  }

  void ServeFile(const THttpRequest& req, THttpResponse& res) {
    const std::filesystem::path file = StaticFile(Files, req.Path().substr(std::string("/files/").size()));
    std::error_code ec;
    const std::uintmax_t size = file.empty() ? 0 : std::filesystem::file_size(file, ec);
    std::string bytes;
    if (!file.empty() && !ec && size <= MaxStaticFileBytes) {
      std::ifstream in(file, std::ios::binary);
      bytes.resize(static_cast<std::size_t>(size));
      if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) ec = std::make_error_code(std::errc::io_error);
    }
    if (file.empty() || ec || size > MaxStaticFileBytes) {
      res.Status = 404;
      res.SetContent("Not found", "text/plain");
      return;
    }
    res.AddHeader("Cache-Control", "public, max-age=3600");
    res.SetContent(std::move(bytes), MimeType(file));
  }

  static bool IsCacheAddress(const std::string& path) {
    static const std::string prefix = "/cache/";
    if (path.size() != prefix.size() + 64 || path.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(path.begin() + static_cast<std::ptrdiff_t>(prefix.size()), path.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  }

  void Handle(const THttpRequest& req, THttpResponse& res) {
    const std::string& path = req.Path();
    const bool get = req.Method() == "GET" || req.Method() == "HEAD";
    const bool post = req.Method() == "POST";
    auto wrongMethod = [&](const char* allow) {
      res.Status = 405;
      res.AddHeader("Allow", allow);
      res.SetContent("Method not allowed", "text/plain");
    };
    if (path == "/") {
      // HEAD would start a session nobody sees.
      if (req.Method() != "GET") return wrongMethod("GET");
      return Serve(req, res, true, false);
    }
    if (auto entry = Opt.EntryForms.find(path); entry != Opt.EntryForms.end() && path != "/") {
      if (req.Method() != "GET") return wrongMethod("GET");
      return Serve(req, res, true, false, &entry->second);
    }
    if (path == "/event" || path == "/upload") {
      if (!post) return wrongMethod("POST");
      return Serve(req, res, false, path == "/upload");
    }
    if (path == "/iw.js") {
      if (!get) return wrongMethod("GET, HEAD");
      res.AddHeader("Cache-Control", "no-cache");
      res.SetContent(ClientScript(), "text/javascript; charset=utf-8");
      return;
    }
    if (IsCacheAddress(path)) {
      if (!get) return wrongMethod("GET, HEAD");
      // HEAD (link previewers, download managers) answers the headers and leaves the file for the GET.
      const bool head = req.Method() == "HEAD";
      auto entry = head ? TIWAppCache::Peek(path.substr(7)) : TIWAppCache::Take(path.substr(7));
      if (!entry) {
        res.Status = 404;
        res.SetContent("Not found", "text/plain");
        return;
      }
      // A session picture's address never shows other bytes: the browser may keep it while the
      // page shows it again and again.
      res.AddHeader("Cache-Control", entry->Reusable ? "private, max-age=3600" : "no-store");
      if (!entry->Disposition.empty()) res.AddHeader("Content-Disposition", entry->Disposition);
      res.SetContent(std::move(entry->Bytes), entry->ContentType);
      if (head) res.HeadLength = static_cast<std::size_t>(entry->Size);
      return;
    }
    if (path.rfind("/files/", 0) == 0) {
      if (!get) return wrongMethod("GET, HEAD");
      return ServeFile(req, res);
    }
    res.Status = 404;
    res.SetContent("Not found", "text/plain");
  }

  THttpServerOptions HttpOptions() {
    THttpServerOptions h;
    h.Host = Opt.Host;
    h.Port = Opt.Port;
    h.Threads = Opt.Threads;
    h.MaxConnections = Opt.MaxConnections;
    h.MaxConnectionsPerClient = Opt.MaxConnectionsPerClient;
    h.TrustedProxies = Opt.TrustedProxies;
    h.MaxBytesInFlight = Opt.MaxBytesInFlight;
    h.MaxBytesInFlightPerClient = Opt.MaxBytesInFlightPerClient;
    h.HeadTimeout = Opt.HeadTimeout;
    h.RequestDeadline = Opt.RequestDeadline;
    h.MinBodyRate = Opt.MinBodyRate;
    h.BodySilence = Opt.BodySilence;
    h.DefaultHeaders = {{"X-Content-Type-Options", "nosniff"}};
    // An upload carries the page's entries and cookies besides the file.
    // An upload goes to a temporary file as it arrives, counted in its address's disk share.
    h.SpoolBody = [](const http::TRequestHead& head) { return head.Method == "POST" && head.Path == "/upload"; };
    // An upload's first bytes name its session (the page sends its fields before its file): a body
    // for no open session is refused before it takes any disk.
    h.AdmitBody = [this](const http::TRequestHead& head, std::string_view first, THttpResponse& refusal) {
      std::vector<http::TFormField> fields;
      std::string error;
      // The parts complete within the first bytes are decoded; the rest is not looked at.
      http::DecodeForm(head.Find("content-type") ? *head.Find("content-type") : std::string(), first, fields, error, true);
      const auto token = std::find_if(fields.begin(), fields.end(), [](const http::TFormField& f) { return f.Name == "s"; });
      if (token != fields.end() && !token->IsFile && KnownSession(token->Value)) return true;
      SessionEnded(refusal, token != fields.end() && !token->IsFile ? token->Value : std::string());
      return false;
    };
    h.BodyLimit = [this](const http::TRequestHead& head) -> std::size_t {
      if (head.Method != "POST") return 0;
      return head.Path == "/upload" ? Opt.UploadLimit + MaxEventBytes : MaxEventBytes;
    };
    h.TooLarge = [this](const http::TRequestHead& head, std::size_t limit) {
      if (head.Method != "POST") return std::string("This address takes no request body.");
      return head.Path == "/upload" ? LimitText(Opt.UploadLimit) : EventLimitText(head.ContentLength, limit);
    };
    h.Handler = [this](const THttpRequest& req, THttpResponse& res) {
      // What the request's work takes of the process's budgets counts against its address.
      rt::TClientScope scope(ClientKey(req.RemoteAddr));
      rt::TWorkStopScope stop(&StopAsked);
      // Its long work (a load, a layout, a drawing) takes turns at the CPU in the order of what
      // each address has used, so a click of an address that asks little runs ahead of a flood's.
      rt::TTurnScope turns(rt::CurrentClient());
      // Events and uploads run a session's work, which may be long; page starts are bounded by
      // the sessions' caps, files and pictures are quick.
      const std::string& path = req.Path();
      if (path != "/event" && path != "/upload") return Handle(req, res);
      const std::string client = ClientKey(req.RemoteAddr);
      if (!EnterWorker(client)) {
        res.Status = 503;
        res.AddHeader("Retry-After", "1");
        res.AddHeader("Cache-Control", "no-store");
        res.SetContent("The server is busy with this address's other requests. Please try again in a moment.",
                       "text/plain; charset=utf-8");
        return;
      }
      struct TLeave {
        TImpl& Impl;
        const std::string& Client;
        ~TLeave() { Impl.LeaveWorker(Client); }
      } leave{*this, client};
      Handle(req, res);
    };
    h.Log = [this](const std::string& line) { Log(line); };
    return h;
  }
};

TIWServer::TIWServer(TIWServerOptions options) : F(std::make_unique<TImpl>(std::move(options))) {
  F->Files = std::filesystem::path(F->Opt.WwwRoot) / "Files";
  std::error_code ec;
  if (!std::filesystem::is_directory(F->Files, ec))
    F->Log("Warning: the content folder " + F->Files.string() + " does not exist");
  F->Http = std::make_unique<THttpServer>(F->HttpOptions());
}

TIWServer::~TIWServer() {
  Stop();
  F->FreeSessions(F->Left);
}

int TIWServer::Start() {
  if (F->Started) return F->BoundPort;
  F->BoundPort = F->Http->Bind();
  F->Started = true;
  F->Http->Start();
  F->Log("At most " + std::to_string(F->Http->MaxConnections()) + " connections and " +
         std::to_string(F->Opt.MaxSessions) + " sessions at once");
  F->Reaper = std::thread([this] { F->ReaperLoop(); });
  return F->BoundPort;
}

void TIWServer::Stop() {
  if (!F->BeginStop()) return;
  // The sessions are freed by several threads at once: a trim of the allocator begun meanwhile
  // would hold them at its arenas' locks past the stop's time.
  rt::TMemoryTrimHold noTrim;
  const auto until = Clock::now() + StopJobWait;
  // What the last requests load or draw, and every job, end at their next object, so that the
  // handlers the transport waits for finish soon.
  F->StopAsked = true;
  F->CancelEveryJob();
  // Cancels the sessions' jobs, then frees the sessions without a running job at once, by a few
  // threads side by side (a full server holds thousands), and the others as their jobs stop,
  // until `until`; what is left has a job that did not stop.
  auto finish = [this, until](std::vector<TImpl::TClosing> all) {
    for (auto& c : all) c.S->Jobs->CancelAll();
    for (;;) {
      std::vector<TImpl::TClosing> ready, left;
      for (auto& c : all) (c.S->Jobs->Running() > 0 ? left : ready).push_back(std::move(c));
      all = std::move(left);
      F->FreeSessions(ready);
      if (all.empty() || Clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return all;
  };
  // Sessions no request uses are taken out of the table (no handler reaches them any more) and
  // freed while the transport lets its handlers finish and closes its connections and uploads'
  // files: the two do not add up.
  std::vector<TImpl::TClosing> idle;
  {
    std::lock_guard<std::mutex> lk(F->MapLock);
    for (auto it = F->Sessions.begin(); it != F->Sessions.end();) {
      if (it->second->Active == 0) {
        F->Uncount(it->second->Client);
        idle.push_back({std::move(it->second), "server stopped"});
        it = F->Sessions.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& c : F->Closing) idle.push_back(std::move(c));
    F->Closing.clear();
  }
  std::thread http;
  try {
    http = std::thread([this] { F->Http->Stop(); });
  } catch (...) {
    F->Http->Stop();
  }
  std::vector<TImpl::TClosing> left = finish(std::move(idle));
  if (http.joinable()) http.join();
  // Then the sessions the last requests used or started.
  std::vector<TImpl::TClosing> rest = F->TakeAllSessions();
  for (auto& c : finish(std::move(rest))) left.push_back(std::move(c));
  for (auto& c : left) F->LeaveWithItsJob(c);
}

void TIWServer::StopLeavingSessions() {
  if (!F->BeginStop()) return;
  F->StopAsked = true;
  const auto until = Clock::now() + StopJobWait;
  // Jobs stop at their next safe point while the transport lets its last handlers finish.
  F->CancelEveryJob();
  F->Http->Stop();
  // A last request may have started a job meanwhile.
  F->CancelEveryJob();
  std::vector<TImpl::TClosing> all = F->TakeAllSessions();
  auto running = [&] {
    return std::any_of(all.begin(), all.end(), [](const TImpl::TClosing& c) { return c.S->Jobs->Running() > 0; });
  };
  while (running() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (auto& c : all) {
    if (c.S->Jobs->Running() > 0) {
      F->LeaveWithItsJob(c);
      continue;
    }
    F->Log("Session " + std::to_string(c.S->Serial) + " ended (" + c.Why + ")");
    c.Why.clear();
    F->Left.push_back(std::move(c));
  }
}

int TIWServer::Port() const { return F->BoundPort; }

std::size_t TIWServer::SessionCount() const {
  std::lock_guard<std::mutex> lk(F->MapLock);
  return F->Sessions.size();
}

std::size_t TIWServer::ConnectionCount() const { return F->Http->ConnectionCount(); }

std::size_t TIWServer::MaxConnections() const { return F->Http->MaxConnections(); }

std::size_t TIWServer::BytesInFlight() const { return F->Http->BytesInFlight(); }

std::size_t TIWServer::HeldPollCount() const {
  std::lock_guard<std::mutex> lk(F->WorkLock);
  return F->HeldPolls;
}

std::size_t TIWServer::SessionWaitCount() const {
  std::lock_guard<std::mutex> lk(F->WorkLock);
  return F->SessionWaits;
}

std::size_t TIWServer::ClosingCount() const {
  std::lock_guard<std::mutex> lk(F->MapLock);
  return F->Closing.size();
}

}  // namespace web
