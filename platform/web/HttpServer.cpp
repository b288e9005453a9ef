#include "platform/web/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/rt/MemoryTrim.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Turns.h"
#include "platform/web/HttpAdmission.h"
#include "platform/web/SideBySide.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace web {

namespace {

// Arms a descriptor this thread has in hand, after the transport's lock is let go. The worker
// the arming wakes may close the descriptor while the call is still in the kernel, which holds
// the socket from the call's start. The thread checker's runtime orders only an added
// descriptor's arming before the wake it causes, not a modified one's, so it would read that
// close as racing this call: the call's use of the number is kept from it.
void Rearm(int Epoll, int Fd, epoll_event& Ev) {
#if defined(__SANITIZE_THREAD__)
  __tsan_ignore_thread_begin();
  epoll_ctl(Epoll, EPOLL_CTL_MOD, Fd, &Ev);
  __tsan_ignore_thread_end();
#else
  epoll_ctl(Epoll, EPOLL_CTL_MOD, Fd, &Ev);
#endif
}

using Clock = std::chrono::steady_clock;

// Bytes read from a socket at a time.
constexpr std::size_t ReadChunk = 64 * 1024;
// A refused body is read and dropped up to this much, so that the client sees the refusal
// instead of a reset connection; past it the connection is closed.
constexpr std::size_t MaxDrainBytes = 16 * 1024 * 1024;
// How often the housekeeping thread looks for connections past their deadline.
constexpr auto SweepInterval = std::chrono::milliseconds(50);
// Handlers (and the report scripts they run) get a stack of known size, whatever the process's
// default thread stack is.
constexpr std::size_t WorkerStackBytes = 8 * 1024 * 1024;
// Workers that wait on the connections at once: so many per CPU the process may run on, and at
// least MinActiveWorkers; the others are parked. With every worker free to take a request, a burst
// has as many handlers runnable as there are connections, and the scheduler leaves some of them
// waiting for tens of milliseconds in the middle of their work.
constexpr std::size_t ActiveWorkersPerCpu = 2;
constexpr std::size_t MinActiveWorkers = 4;
// A worker this long in one handler (a report, a file, a wait for its session) no longer counts as
// active: a parked worker takes its place until it is back. While any handler runs, the
// housekeeping thread looks this often.
constexpr auto StallAfter = std::chrono::milliseconds(5);
// After running out of file descriptors, the listener rests this long.
constexpr auto AcceptPause = std::chrono::milliseconds(100);
// Freed request buffers are handed back to the system (rt::AskMemoryTrim: the process's trimmer,
// never this thread, and never while a handler runs) once this much has been released, asked at
// most once per TrimInterval: otherwise the allocator keeps a burst's peak for ever.
// Only requests of at least TrimCountedRequestBytes count: the allocator reuses the memory of
// ordinary events itself, and trimming after them had every worker's heap given back and faulted
// in again, with a flush of every core's address cache each time.
constexpr std::size_t TrimAfterReleasedBytes = 1024 * 1024;
constexpr std::size_t TrimCountedRequestBytes = 64 * 1024;
constexpr auto TrimInterval = std::chrono::seconds(1);
// Closing silent connections at the cap, and refusals for bytes in flight, are logged at most
// this often.
constexpr auto CapLogInterval = std::chrono::seconds(10);
// The least connection cap the descriptor limit can give.
constexpr std::size_t MinConnections = 64;
// A stopping server closes the files of uploads it was receiving on this many threads at once:
// closing one frees its disk blocks, which takes a while for a large file (most of a second on a
// busy machine), so one after another they would add up.
constexpr std::size_t MaxStopCloseThreads = 8;

constexpr std::uint64_t ListenTag = 0;
constexpr std::uint64_t WakeTag = 1;
// Wakes the housekeeping thread to cut uploads asked to give way.
constexpr std::uint64_t CutTag = 2;
// Wakes a worker to run a waiting request that may run now (a handler began only waiting).
constexpr std::uint64_t QueueTag = 3;

std::string PeerAddress(const sockaddr_storage& a) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, buf, sizeof buf);
  } else if (a.ss_family == AF_INET6) {
    const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a);
    if (IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr)) {
      inet_ntop(AF_INET, &a6.sin6_addr.s6_addr[12], buf, sizeof buf);
    } else {
      inet_ntop(AF_INET6, &a6.sin6_addr, buf, sizeof buf);
    }
  }
  return buf;
}

// The connection cap that the descriptor limit allows.
std::size_t ConnectionCap(std::size_t configured) {
  if (configured > 0) return configured;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return MaxConnectionsCeiling;
  const auto limit = static_cast<std::size_t>(files.rlim_cur);
  const std::size_t cap = limit > ReservedDescriptors + MinConnections ? limit - ReservedDescriptors : MinConnections;
  return std::min(cap, MaxConnectionsCeiling);
}

std::string SimpleReply(int status, const std::string& text) {
  THttpResponse r;
  r.Status = status;
  r.Body = text;
  return FormatResponse(r, false, false, {});
}

}  // namespace

TSpooledBody::~TSpooledBody() {
  if (Fd >= 0) ::close(Fd);
}

std::size_t UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
}

const std::string& THttpRequest::Header(std::string_view name) const {
  static const std::string none;
  const std::string* v = Head.Find(name);
  return v ? *v : none;
}

struct THttpServer::TImpl {
  THttpServerOptions Opt;
  // Epoll: the connections, which the workers wait on; LoopEpoll: the listener, which the
  // housekeeping thread waits on. WakeFd wakes both at the stop.
  int ListenFd = -1, Epoll = -1, LoopEpoll = -1, WakeFd = -1;
  std::thread Loop;
  std::vector<pthread_t> Workers;
  std::atomic<bool> Stopping{false};
  bool Started = false, Stopped = false;

  // One per worker: since when (steady clock, ns) it has been in its current handler (0: in
  // none), and, while it is parked, whether it has been called in.
  struct TWorker {
    TImpl* Server = nullptr;
    std::atomic<std::int64_t> BusySince{0};
    bool Called = false;
    std::condition_variable Wait;
  };
  // The worker running on this thread (none on the others).
  inline static thread_local TWorker* Self = nullptr;
  std::unique_ptr<TWorker[]> WorkerSlots;
  std::size_t WorkerCount = 0;
  // Workers past Allowed park instead of waiting on the connections. Allowed is the active count,
  // raised by one for each worker stalled in a handler (StallAfter). The worker parked last is
  // called in first: its memory and caches are the warmest. Allowed, Active and Parked change
  // under ParkLock only, which is never held with Lock.
  std::size_t ActiveBase = 0;
  std::atomic<std::size_t> Allowed{0}, Active{0};
  std::mutex ParkLock;
  std::vector<TWorker*> Parked;

  enum class TPhase { Head, Body, Busy, Drain };
  struct TUploadYield;
  // A complete request that waits for a handler is its connection in its client's queue.
  struct TConn : THandlerAdmission::TWaiter {
    int Fd = -1;
    std::uint64_t Id = 0;
    std::string Remote;
    // The request's client: the peer, or the one a trusted proxy names (ForwardedClient).
    std::string Addr;
    std::string Client;  // ClientKey(Addr)
    bool FromProxy = false;  // the peer is a trusted proxy
    TPhase Phase = TPhase::Head;
    bool Started = false;  // the first byte of the current request has come
    Clock::time_point RequestStart;
    // The whole head must have come by then; max: not yet set (a kept-alive connection sets it
    // with the first byte of its next request).
    Clock::time_point HeadDeadline = Clock::time_point::max();
    std::string In;
    std::size_t HeadScan = 0;  // where the search for the end of the head goes on
    std::size_t HeadBytes = 0;  // of the request whose body is being read
    http::TRequestHead Head;
    std::string Out;
    std::size_t OutPos = 0;
    bool CloseAfterReply = false;
    std::size_t DrainLeft = 0;
    Clock::time_point Deadline;
    // What its descriptor is armed for after the event in hand (0: nothing, while its request is in
    // a handler).
    std::uint32_t Events = EPOLLIN;
    // A complete request, which the thread that read it runs next, and its share of the bytes in
    // flight.
    std::optional<THttpRequest> Ready;
    // The body being written to a temporary file (SpoolBody) and the bytes of it written.
    std::shared_ptr<TSpooledBody> Spool;
    std::size_t Spooled = 0;
    // A body to be spooled whose first bytes AdmitBody has not yet seen.
    bool SpoolPending = false;
    // How the current body's bytes came, for its deadline.
    TArrivals Arrivals;
    // The upload being spooled, as its disk budget sees it (may be asked to give way).
    std::shared_ptr<TUploadYield> Yield;
    std::size_t ReadyHeld = 0;
    // A worker reads from it or runs its handler without the lock; the sweep, the cap and its
    // events pass it by meanwhile.
    bool InHand = false;
    // Its request was taken from the waiting ones and counted in as a handler (Settle runs it).
    bool Admitted = false;
    // Request bytes this connection holds against the caps of bytes in flight.
    std::size_t Held = 0;
    // Its place among the connections, the one heard from longest ago first, and whether it waits
    // for its client (Head and Body phases). The place is kept from its opening to its closing, so
    // that a request moves it without allocating.
    std::list<TConn*>::iterator Silent;
    bool Waiting = false;
  };
  std::unordered_map<std::uint64_t, std::unique_ptr<TConn>> Conns;
  struct TClient {
    std::size_t Connections = 0;
    std::size_t Bytes = 0;
    // Its handlers and waiting requests; kept while it has a connection, as they all do.
    THandlerAdmission::TClient Admission;
  };
  std::unordered_map<std::string, TClient> Clients;
  std::list<TConn*> SilentOrder;
  THandlerAdmission Admission;
  int QueueFd = -1;
  std::size_t ConnectionLimit = 0;
  // Past the tags of the listener and the event descriptors.
  std::uint64_t NextId = QueueTag + 1;
  std::atomic<std::size_t> Open{0};
  std::atomic<std::size_t> InFlight{0};
  std::size_t ReleasedSinceTrim = 0;
  Clock::time_point LastTrim{}, LastEvictionLog{}, LastInFlightLog{};
  Clock::time_point AcceptResume{};
  bool AcceptPaused = false;

  // Guards everything above, and every connection but one whose request is in a handler: that one
  // no other thread touches (its descriptor is armed for nothing, and the sweep and the cap pass it
  // by), so its thread writes the reply without the lock.
  std::mutex Lock;
  // Workers that have let go of the lock to arm a connection's descriptor, and the descriptors of
  // connections closed meanwhile by the housekeeping thread: closed at once, the number could be
  // taken by a new connection and armed for the old one.
  std::atomic<int> Arming{0};
  std::vector<int> ClosingLater;
  // Uploads their disk budget asked to give way, for the housekeeping thread to cut; CutLock is
  // taken with or without Lock, never the other way round.
  std::mutex CutLock;
  std::vector<std::uint64_t> CutIds;
  int CutFd = -1;
  Clock::time_point LastCutLog{};
  // Normal addresses (NormalAddress) of the trusted proxies.
  std::vector<std::string> Trusted;
  // The lock a worker's thread holds while it handles an event (none on other threads): the upload
  // that waits for another's disk lets it go meanwhile.
  inline static thread_local std::unique_lock<std::mutex>* WorkerLock = nullptr;

  explicit TImpl(THttpServerOptions o) : Opt(std::move(o)) {
    for (const std::string& a : Opt.TrustedProxies)
      if (std::string n = NormalAddress(a); !n.empty()) Trusted.push_back(std::move(n));
  }

  // An upload being received, as the disk budget sees it: idle once silent for Opt.SilentUploadAfter;
  // giving way cuts its connection (by the housekeeping thread, with a reply saying why).
  struct TUploadYield : rt::TYieldable {
    std::mutex M;
    TImpl* Server;  // none once the upload has ended
    const std::uint64_t Id;
    std::atomic<Clock::rep> Last;
    std::atomic<std::int64_t> Bytes{0};
    const Clock::duration IdleAfter;
    TUploadYield(TImpl* server, std::uint64_t id)
        : Server(server), Id(id), Last(Clock::now().time_since_epoch().count()), IdleAfter(server->Opt.SilentUploadAfter) {}
    bool Idle() const override { return Clock::now() - LastUse() >= IdleAfter; }
    Clock::time_point LastUse() const override { return Clock::time_point(Clock::duration(Last.load())); }
    std::int64_t Holding() const override { return Bytes; }
    void GiveWay() override {
      std::lock_guard<std::mutex> lk(M);
      if (Server) Server->AskCut(Id);
    }
    void End() {
      std::lock_guard<std::mutex> lk(M);
      Server = nullptr;
    }
  };

  void AskCut(std::uint64_t id) {
    {
      std::lock_guard<std::mutex> lk(CutLock);
      CutIds.push_back(id);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(CutFd, &one, sizeof one);
  }

  // The upload of a connection is no longer received (done, refused or closed).
  static void EndUpload(TConn& c) {
    if (!c.Yield) return;
    c.Yield->End();
    c.Yield.reset();
  }

  // Cuts the uploads asked to give way (under Lock); one a worker has in hand is cut next time.
  void CutAsked() {
    std::vector<std::uint64_t> ids;
    {
      std::lock_guard<std::mutex> lk(CutLock);
      ids.swap(CutIds);
    }
    std::vector<std::uint64_t> later;
    for (const std::uint64_t id : ids) {
      const auto it = Conns.find(id);
      if (it == Conns.end()) continue;
      TConn& c = *it->second;
      if (c.Phase != TPhase::Body || !c.Spool) continue;
      // A worker arming a descriptor may be arming this one: the reply's close must not race it.
      if (c.InHand || Arming > 0) {
        later.push_back(id);
        continue;
      }
      const auto now = Clock::now();
      if (LastCutLog == Clock::time_point{} || now - LastCutLog >= CapLogInterval) {
        LastCutLog = now;
        Log("Uploads cut for other addresses' (the first from " + c.Addr + "): the temporary disk is full");
      }
      Refuse(c, 503,
             "The upload was stopped to make room for other users' uploads: the server's temporary disk is full. "
             "Please try again shortly.",
             true);
    }
    if (later.empty()) return;
    std::lock_guard<std::mutex> lk(CutLock);
    CutIds.insert(CutIds.end(), later.begin(), later.end());
  }

  void Log(const std::string& line) {
    if (Opt.Log) Opt.Log(line);
  }

  // ---- Workers ----

  void StartWorker(TWorker& slot) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, WorkerStackBytes);
    pthread_t t;
    const int rc = pthread_create(
        &t, &attr, [](void* slot) -> void* {
          Self = static_cast<TWorker*>(slot);
          Self->Server->WorkerLoop();
          return nullptr;
        },
        &slot);
    pthread_attr_destroy(&attr);
    if (rc != 0) throw rt::Exception("Cannot start the server's worker threads");
    Workers.push_back(t);
  }

  // Every worker waits for the connections' events itself (EPOLLONESHOT: a connection's
  // descriptor is armed for one event at a time, so no two workers ever have it in hand). The
  // worker an event wakes reads what has come without blocking; a complete request it runs at once
  // and writes its reply itself, so a request never passes from thread to thread.
  void WorkerLoop() {
    epoll_event ev{};
    while (!Stopping) {
      if (Active.load(std::memory_order_relaxed) > Allowed.load(std::memory_order_relaxed)) {
        Park();
        continue;
      }
      const int n = epoll_wait(Epoll, &ev, 1, -1);
      if (n != 1 || ev.data.u64 == WakeTag) continue;
      if (ev.data.u64 == QueueTag) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t r = ::read(QueueFd, &count, sizeof count);
        ArmQueueFd(EPOLL_CTL_MOD);
      } else {
        try {
          OnEvent(ev.data.u64, ev.events);
        } catch (const std::exception& e) {
          // Out of memory (a limit on the process's address space) while a connection was read or
          // answered: that connection ends, the server and every other connection go on.
          Drop(ev.data.u64, e.what());
        }
      }
      // A handler that ended makes room for a waiting request, which runs before new events.
      if (Admission.Waiting() > 0) RunWaiting();
    }
    // A worker still asleep is woken in turn.
    Wake();
  }

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(WakeFd, &one, sizeof one);
  }

  // One worker at a time is woken by it (it arms it again when woken).
  void ArmQueueFd(int op) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = QueueTag;
    epoll_ctl(Epoll, op, QueueFd, &ev);
  }

  // Runs the waiting requests that may run now, in the admission's order.
  void RunWaiting() {
    std::unique_lock<std::mutex> lk(Lock);
    struct TLent {
      TLent(std::unique_lock<std::mutex>& lk) { WorkerLock = &lk; }
      ~TLent() { WorkerLock = nullptr; }
    } lent(lk);
    while (!Stopping) {
      THandlerAdmission::TWaiter* next = Admission.Next();
      if (!next) return;
      TConn& c = static_cast<TConn&>(*next);
      c.Admitted = true;
      const std::uint64_t id = c.Id;
      try {
        Settle(c, lk);
      } catch (const std::exception& e) {
        if (lk.owns_lock()) lk.unlock();
        Drop(id, e.what());
      }
      if (!lk.owns_lock()) lk.lock();
    }
  }

  // Told by rt::TOnlyWaiting in a handler: the handler begins or ends only waiting.
  struct THandlerMark {
    TImpl* Server;
    THandlerAdmission::TClient* Client;
  };
  static void MarkWaiting(void* ctx, bool waiting) {
    auto& mark = *static_cast<THandlerMark*>(ctx);
    mark.Server->Admission.OnlyWaits(*mark.Client, waiting);
    // A request of its client may run now: a worker is woken for it.
    if (waiting && mark.Server->Admission.Waiting() > 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t w = ::write(mark.Server->QueueFd, &one, sizeof one);
    }
  }
  // Told by the turn gate: the handler waits for a turn at the CPU (its client's use stands still).
  static void MarkTurnWait(void* ctx, bool waiting) {
    auto& mark = *static_cast<THandlerMark*>(ctx);
    mark.Server->Admission.WaitsForTurn(*mark.Client, waiting);
  }
  // Asked by the turn gate: whether the handler's client has another request in the server.
  static bool OthersOfClient(void* ctx) { return THandlerAdmission::Others(*static_cast<THandlerMark*>(ctx)->Client); }

  // The admission's record of the connection's client (kept while the connection is open).
  THandlerAdmission::TClient& AdmissionOf(const TConn& c) {
    THandlerAdmission::TClient& a = Clients[c.Client].Admission;
    if (a.Key.empty()) a.Key = c.Client;
    return a;
  }

  // A worker past the active count waits here until a stalled handler or the stop calls it; it
  // only ever leaves between two events, so nothing is handed over on the way.
  void Park() {
    std::unique_lock<std::mutex> lk(ParkLock);
    if (Active <= Allowed) return;
    --Active;
    Self->Called = false;
    Parked.push_back(Self);
    Self->Wait.wait(lk, [&] { return Stopping || Self->Called; });
  }

  // Counts the workers stalled in a handler and lets as many parked ones wait on the connections
  // in their place; a worker back from its handler parks by itself when more are active than
  // allowed. True when any handler runs (the housekeeping thread then looks again soon).
  bool Rebalance() {
    const std::int64_t now = Clock::now().time_since_epoch().count();
    const std::int64_t stall = std::chrono::duration_cast<Clock::duration>(StallAfter).count();
    std::size_t stalled = 0;
    bool busy = false;
    for (std::size_t i = 0; i < WorkerCount; ++i) {
      const std::int64_t since = WorkerSlots[i].BusySince.load(std::memory_order_relaxed);
      if (since == 0) continue;
      busy = true;
      if (now - since >= stall) ++stalled;
    }
    TWorker* called[16];
    std::size_t count = 0;
    {
      std::lock_guard<std::mutex> lk(ParkLock);
      Allowed = std::min(ActiveBase + stalled, WorkerCount);
      // Those beyond a tick's share come at the next.
      while (Active < Allowed && !Parked.empty() && count < std::size(called)) {
        called[count] = Parked.back();
        called[count++]->Called = true;
        Parked.pop_back();
        ++Active;
      }
    }
    for (std::size_t i = 0; i < count; ++i) called[i]->Wait.notify_one();
    return busy;
  }

  void OnEvent(std::uint64_t id, std::uint32_t what) {
    std::unique_lock<std::mutex> lk(Lock);
    struct TLent {
      TLent(std::unique_lock<std::mutex>& lk) { WorkerLock = &lk; }
      ~TLent() { WorkerLock = nullptr; }
    } lent(lk);
    auto it = Conns.find(id);
    if (it == Conns.end()) return;  // closed since the event came
    TConn& c = *it->second;
    // Its request was taken from the waiting ones and runs: what came shows when it reads again.
    if (c.InHand) return;
    if (c.Queued()) {
      // A waiting request whose client has gone is dropped with its connection.
      if (what & (EPOLLRDHUP | EPOLLERR | EPOLLHUP)) Close(c);
      return;
    }
    if (what & (EPOLLERR | EPOLLHUP)) return Close(c);
    if (what & EPOLLOUT) {
      Flush(c);
      if (!Conns.count(id)) return;
    }
    if (what & EPOLLIN) {
      char buf[ReadChunk];
      // What a request's reader waits for is read without the lock, which the other workers want.
      std::optional<TReceived> first;
      if (c.Phase == TPhase::Head || c.Phase == TPhase::Body) {
        const std::size_t want = ReadWant(c, sizeof buf);
        c.InHand = true;
        lk.unlock();
        first = Receive(c.Fd, buf, want);
        lk.lock();
        c.InHand = false;
      }
      OnReadable(c, buf, first);
      if (!Conns.count(id)) return;
    }
    Settle(c, lk);
  }

  // Runs the connection's complete requests, one after another, and writes their replies; then
  // arms its descriptor for what it waits for next. With the lock held, on a connection that this
  // thread has in hand.
  void Settle(TConn& c, std::unique_lock<std::mutex>& lk) {
    const std::uint64_t id = c.Id;
    while (c.Ready) {
      THandlerAdmission::TClient& as = AdmissionOf(c);
      if (Stopping) {
        // Requests not yet begun are dropped with their connections.
        if (std::exchange(c.Admitted, false)) Admission.Finished(as);
        c.Ready.reset();
        Release(c.Client, std::exchange(c.ReadyHeld, 0));
        return;
      }
      if (!std::exchange(c.Admitted, false) && !Admission.TryAdmit(as)) {
        // It waits for a handler in its client's queue (RunWaiting); meanwhile only its client's
        // going is watched. Armed under the lock: nothing else arms it before it is taken.
        Admission.Wait(as, c);
        epoll_event ev{};
        ev.events = EPOLLRDHUP | EPOLLONESHOT;
        ev.data.u64 = id;
        epoll_ctl(Epoll, EPOLL_CTL_MOD, c.Fd, &ev);
        return;
      }
      const std::size_t held = std::exchange(c.ReadyHeld, 0);
      THandlerMark mark{this, &as};
      c.InHand = true;
      lk.unlock();
      // The request and the reply are let go before the lock is taken again: freeing may wait
      // for another thread's heap.
      std::string rest;  // what the socket did not take, for Flush
      bool closeAfter = false;
      try {
        THttpRequest req = std::move(*c.Ready);
        c.Ready.reset();
        if (Self) Self->BusySince.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        const TReply reply = [&] {
          rt::TWaitHookScope waits(&MarkWaiting, &mark, &MarkTurnWait, &OthersOfClient);
          // A trim of the allocator begun now would stall this request, and, through a worker
          // holding the transport's lock, every other: none begins while a handler runs.
          rt::TMemoryTrimHold noTrim;
          return Run(req);
        }();
        // A spooled body's disk is free before the client hears the reply.
        req.BodyFile.reset();
        if (Self) Self->BusySince.store(0, std::memory_order_relaxed);
        const std::size_t sent = SendReply(c.Fd, reply);
        if (sent < reply.Head.size() + reply.Body.size()) {
          rest.reserve(reply.Head.size() + reply.Body.size() - sent);
          if (sent < reply.Head.size()) rest.append(reply.Head, sent);
          rest.append(reply.Body, sent > reply.Head.size() ? sent - reply.Head.size() : 0);
        }
        closeAfter = reply.Close;
      } catch (...) {
        if (Self) Self->BusySince.store(0, std::memory_order_relaxed);
        lk.lock();
        c.InHand = false;
        Admission.Finished(as);
        Release(c.Client, held);
        throw;
      }
      lk.lock();
      c.InHand = false;
      Admission.Finished(as);
      Release(c.Client, held);
      c.Out.swap(rest);
      c.OutPos = 0;
      c.CloseAfterReply = closeAfter;
      c.Deadline = Clock::now() + Opt.ReplyDeadline;
      Flush(c);
      if (!Conns.count(id)) return;
    }
    if (c.Events == 0) return;
    epoll_event ev{};
    ev.events = c.Events | EPOLLONESHOT;
    ev.data.u64 = id;
    const int fd = c.Fd;
    // Armed after the lock is let go: the worker that arming wakes (the next request may be there
    // already) would otherwise take this thread's place on the CPU while it holds the lock, and
    // every worker would wait for it to be scheduled again. That worker may close the descriptor
    // before the call returns; the call holds the socket from its start, so no other is armed.
    ++Arming;
    lk.unlock();
    Rearm(Epoll, fd, ev);
    --Arming;
  }

  // The request's head and body wait for the thread that read them, and with them their share of
  // the connection's bytes in flight.
  void Submit(TConn& c, std::string body) {
    THttpRequest& req = c.Ready.emplace();
    req.Head = std::move(c.Head);
    req.Body = std::move(body);
    req.BodyFile = std::move(c.Spool);
    EndUpload(c);
    c.Spooled = 0;
    req.RemoteAddr = c.Addr;
    const std::size_t held = std::min(c.Held, c.HeadBytes + req.Body.size());
    c.Held -= held;
    c.HeadBytes = 0;
    c.ReadyHeld = held;
  }

  // A reply as it goes on the wire: the head, then the body in the memory the handler wrote it into.
  struct TReply {
    std::string Head, Body;
    bool Close = false;
  };

  TReply Run(const THttpRequest& req) {
    THttpResponse res;
    try {
      if (Opt.Handler) Opt.Handler(req, res);
    } catch (const std::exception& e) {
      Log(std::string("Request failed: ") + e.what());
      res = THttpResponse{};
      res.Status = 500;
      res.Body = "Internal error";
    } catch (...) {
      Log("Request failed");
      res = THttpResponse{};
      res.Status = 500;
      res.Body = "Internal error";
    }
    const bool keep = req.Head.KeepAlive && !res.Close && !Stopping;
    const bool headOnly = req.Method() == "HEAD";
    TReply out;
    out.Head = FormatHead(res, headOnly, keep, Opt.DefaultHeaders, Opt.IdleTimeout);
    if (!headOnly) out.Body = std::move(res.Body);
    out.Close = !keep;
    return out;
  }

  // Writes what the socket takes now, head and body in one call; returns the bytes written.
  static std::size_t SendReply(int fd, const TReply& r) {
    const std::size_t total = r.Head.size() + r.Body.size();
    std::size_t sent = 0;
    while (sent < total) {
      iovec parts[2];
      int count = 0;
      if (sent < r.Head.size()) parts[count++] = {const_cast<char*>(r.Head.data()) + sent, r.Head.size() - sent};
      const std::size_t inBody = sent > r.Head.size() ? sent - r.Head.size() : 0;
      if (inBody < r.Body.size()) parts[count++] = {const_cast<char*>(r.Body.data()) + inBody, r.Body.size() - inBody};
      msghdr m{};
      m.msg_iov = parts;
      m.msg_iovlen = static_cast<std::size_t>(count);
      const ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;  // the rest, or the failure, is for Flush
    }
    return sent;
  }

  // ---- Connections (under Lock) ----

  // What the connection waits for once the event in hand is done (Settle arms it).
  static void Watch(TConn& c, std::uint32_t events) { c.Events = events; }

  // ---- Bytes in flight (under Lock) ----

  // Gives back bytes held against a client's and the overall cap.
  void Release(const std::string& client, std::size_t bytes) {
    if (bytes == 0) return;
    InFlight -= bytes;
    if (bytes >= TrimCountedRequestBytes) ReleasedSinceTrim += bytes;
    auto it = Clients.find(client);
    if (it == Clients.end()) return;
    it->second.Bytes -= std::min(bytes, it->second.Bytes);
    if (it->second.Bytes == 0 && it->second.Connections == 0) Clients.erase(it);
  }

  // Makes the connection hold `bytes` in all; false (nothing changed) when that would pass the
  // client's or the overall cap and no one gives way (GiveWayInFlight).
  bool Hold(TConn& c, std::size_t bytes) {
    if (bytes <= c.Held) {
      Release(c.Client, c.Held - bytes);
      c.Held = bytes;
      return true;
    }
    const std::size_t more = bytes - c.Held;
    auto fits = [&] {
      return Clients[c.Client].Bytes + more <= Opt.MaxBytesInFlightPerClient && InFlight + more <= Opt.MaxBytesInFlight;
    };
    if (!fits() && (!GiveWayInFlight(c, more) || !fits())) {
      const TClient& mine = Clients[c.Client];
      const auto now = Clock::now();
      if (LastInFlightLog == Clock::time_point{} || now - LastInFlightLog >= CapLogInterval) {
        LastInFlightLog = now;
        Log("Requests refused (the first from " + c.Remote + "): too many request bytes in memory (" +
            std::to_string(InFlight / 1024) + " KiB, this client " + std::to_string(mine.Bytes / 1024) + " KiB)");
      }
      return false;
    }
    Clients[c.Client].Bytes += more;
    InFlight += more;
    c.Held = bytes;
    return true;
  }

  // The fair-share rule on the bytes in flight: the client it names (another holding past its
  // fair share, or this one past its own cap) has its longest-silent connections that hold bytes
  // cut, down to what the rule says. False when no one gives way.
  bool GiveWayInFlight(TConn& c, std::size_t more) {
    std::unordered_map<std::string, std::int64_t> held;
    for (const auto& [key, client] : Clients)
      if (client.Bytes > 0) held.emplace(key, static_cast<std::int64_t>(client.Bytes));
    const auto way = rt::FairShareGiveWay(held, c.Client, static_cast<std::int64_t>(more),
                                          static_cast<std::int64_t>(Opt.MaxBytesInFlight),
                                          static_cast<std::int64_t>(Opt.MaxBytesInFlightPerClient));
    if (!way) return false;
    std::int64_t left = held[way->Key];
    std::vector<TConn*> cut;
    for (TConn* o : SilentOrder) {
      if (left <= way->DownTo) break;
      if (o == &c || o->Client != way->Key || !o->Waiting || o->InHand || o->Held == 0) continue;
      cut.push_back(o);
      left -= static_cast<std::int64_t>(o->Held);
    }
    if (cut.empty()) return false;
    const auto now = Clock::now();
    if (LastInFlightLog == Clock::time_point{} || now - LastInFlightLog >= CapLogInterval) {
      LastInFlightLog = now;
      Log("Request bytes in memory at the cap: " + std::to_string(cut.size()) + " silent connection(s) of " + way->Key +
          " cut for " + c.Addr);
    }
    for (TConn* o : cut) {
      SendNow(o->Fd, SimpleReply(503, "The server is receiving too much at once; this request gave way to others. "
                                      "Please try again shortly."));
      Close(*o, true);
    }
    return true;
  }

  // ---- Silent connections (under Lock) ----

  void StartWaiting(TConn& c) {
    SilentOrder.splice(SilentOrder.end(), SilentOrder, c.Silent);
    c.Waiting = true;
  }

  static void StopWaiting(TConn& c) { c.Waiting = false; }

  // Ends a connection whose event failed (the worker's Settle or read threw).
  void Drop(std::uint64_t id, const char* why) noexcept {
    try {
      std::unique_lock<std::mutex> lk(Lock);
      auto it = Conns.find(id);
      if (it == Conns.end()) return;
      Close(*it->second);
      lk.unlock();
      Log(std::string("Connection dropped: ") + why);
    } catch (...) {
      // Not even the message could be made: the connection is closed all the same.
    }
  }

  // `outside`: by the housekeeping thread (deadlines, the cap), not the connection's worker. A
  // worker may then be about to arm the descriptor: it stays open, shut down, until none is.
  void Close(TConn& c, bool outside = false) {
    epoll_ctl(Epoll, EPOLL_CTL_DEL, c.Fd, nullptr);
    if (outside && Arming > 0) {
      ::shutdown(c.Fd, SHUT_RDWR);
      ClosingLater.push_back(c.Fd);
    } else {
      ::close(c.Fd);
    }
    SilentOrder.erase(c.Silent);
    EndUpload(c);
    Admission.Leave(c);
    // What it was reading and a request read but not yet begun.
    Release(c.Client, c.Held + std::exchange(c.ReadyHeld, 0));
    c.Held = 0;
    auto it = Clients.find(c.Client);
    if (it != Clients.end()) {
      --it->second.Connections;
      if (it->second.Connections == 0 && it->second.Bytes == 0) Clients.erase(it);
    }
    --Open;
    Conns.erase(c.Id);  // frees c
  }

  // Closes a connection that has not delivered its request in time; one whose request had begun
  // is told so on the way out.
  void CloseLate(TConn& c) {
    if (c.Started && c.Out.empty() && (c.Phase == TPhase::Head || c.Phase == TPhase::Body))
      SendNow(c.Fd, SimpleReply(408, "The request did not arrive in time."));
    Close(c, true);
  }

  // Closes the descriptors Close left open, once no worker is arming one.
  void CloseLater() {
    if (ClosingLater.empty() || Arming > 0) return;
    for (int fd : ClosingLater) ::close(fd);
    ClosingLater.clear();
  }

  // At the connection cap: closes the connection that has been silent longest, if any waits for
  // its client. False when every connection is in a handler or taking its reply.
  bool CloseLongestSilent() {
    const auto first =
        std::find_if(SilentOrder.begin(), SilentOrder.end(), [](const TConn* c) { return c->Waiting && !c->InHand; });
    if (first == SilentOrder.end()) return false;
    TConn& c = **first;
    const auto now = Clock::now();
    if (LastEvictionLog == Clock::time_point{} || now - LastEvictionLog >= CapLogInterval) {
      LastEvictionLog = now;
      Log("Connection cap of " + std::to_string(ConnectionLimit) +
          " reached: closing the longest-silent connections (the first from " + c.Remote + ")");
    }
    CloseLate(c);
    return true;
  }

  // Sends what fits now; a refused connection gets its answer on the way out.
  static void SendNow(int fd, const std::string& bytes) {
    [[maybe_unused]] const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  void Accept() {
    for (;;) {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      const int fd = ::accept4(ListenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: rest the listener instead of waking on it again at once.
          epoll_event ev{};
          ev.data.u64 = ListenTag;
          epoll_ctl(LoopEpoll, EPOLL_CTL_MOD, ListenFd, &ev);
          AcceptPaused = true;
          AcceptResume = Clock::now() + AcceptPause;
        }
        return;
      }
      const std::string remote = PeerAddress(addr);
      const std::string client = ClientKey(remote);
      const bool fromProxy = std::find(Trusted.begin(), Trusted.end(), remote) != Trusted.end();
      auto mine = Clients.find(client);
      const bool clientFull =
          !fromProxy && mine != Clients.end() && mine->second.Connections >= Opt.MaxConnectionsPerClient;
      if (clientFull || (Open >= ConnectionLimit && !CloseLongestSilent())) {
        SendNow(fd, SimpleReply(503, "Too many connections; try again shortly."));
        ::close(fd);
        continue;
      }
      ++Clients[client].Connections;
      ++Open;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto c = std::make_unique<TConn>();
      c->Fd = fd;
      c->Id = NextId++;
      c->Remote = remote;
      c->Addr = remote;
      c->Client = client;
      c->FromProxy = fromProxy;
      c->HeadDeadline = Clock::now() + Opt.HeadTimeout;
      c->Deadline = c->HeadDeadline;
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLONESHOT;
      ev.data.u64 = c->Id;
      epoll_ctl(Epoll, EPOLL_CTL_ADD, fd, &ev);
      c->Silent = SilentOrder.insert(SilentOrder.end(), c.get());
      c->Waiting = true;
      Conns.emplace(c->Id, std::move(c));
    }
  }

  // Sends a reply of the transport's own (errors, refusals), then closes the connection. What the
  // client still sends (the rest of a refused body, say) is read and dropped first: closing a
  // socket with unread data resets it, and the client would lose the reply.
  void Refuse(TConn& c, int status, const std::string& text, bool knownBody) {
    RefuseWith(c, SimpleReply(status, text), knownBody);
  }
  void RefuseWith(TConn& c, std::string reply, bool knownBody) {
    c.Out = std::move(reply);
    c.OutPos = 0;
    c.CloseAfterReply = true;
    c.Phase = TPhase::Drain;
    StopWaiting(c);
    c.DrainLeft = MaxDrainBytes;
    if (knownBody) {
      // What of the body has not come yet (a spooled body's written bytes have come).
      const std::size_t came = c.In.size() + c.Spooled;
      c.DrainLeft = c.Head.ContentLength > came ? std::min(c.Head.ContentLength - came, MaxDrainBytes) : 0;
    }
    std::string().swap(c.In);
    c.HeadBytes = 0;
    EndUpload(c);
    c.Spool.reset();
    c.Spooled = 0;
    c.SpoolPending = false;
    Hold(c, 0);
    c.Deadline = Clock::now() + Opt.RequestDeadline;
    Flush(c);
  }

  // When a request whose body is arriving is cut: at the request deadline, or later while the
  // body has come at MinBodyRate over the last BodyRateWindow and its last bytes came within
  // BodySilence (what came before the window earns nothing).
  Clock::time_point BodyDeadline(const TConn& c) const {
    return c.Arrivals.Deadline(c.RequestStart + Opt.RequestDeadline, Opt.MinBodyRate, Opt.BodySilence,
                               Opt.BodyRateWindow);
  }

  // A trusted proxy's request counts for the client it names, from its head on (its connection's
  // count and bytes move with it).
  void Forwarded(TConn& c) {
    std::vector<std::string_view> named;
    for (const http::THeader& h : c.Head.Headers)
      if (h.Name == "x-forwarded-for") named.push_back(h.Value);
    c.Addr = ForwardedClient(c.Remote, named, Trusted);
    const std::string client = ClientKey(c.Addr);
    if (client == c.Client) return;
    auto old = Clients.find(c.Client);
    if (old != Clients.end()) {
      --old->second.Connections;
      old->second.Bytes -= std::min(c.Held, old->second.Bytes);
      if (old->second.Connections == 0 && old->second.Bytes == 0) Clients.erase(old);
    }
    TClient& now = Clients[client];
    ++now.Connections;
    now.Bytes += c.Held;
    c.Client = client;
  }

  // The file of a body to be spooled; its disk is taken for the client piece by piece as it is
  // written. False with the reply's text when there is no file.
  bool StartSpool(TConn& c, std::string& refusal) {
    auto body = std::make_shared<TSpooledBody>();
    {
      rt::TClientScope scope(c.Client);
      body->Disk = rt::TBudgetHold(rt::TempDiskBudget());
    }
    std::error_code ec;
    std::string dir = Opt.SpoolDir;
    if (dir.empty()) dir = std::filesystem::temp_directory_path(ec).string();
    if (dir.empty()) dir = "/tmp";
    // Without a name, so nothing is left behind whatever becomes of the process.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::string name = dir + "/zentor-upload-XXXXXX";
      fd = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) {
      Log("Upload refused: no temporary file in " + dir + " (" + std::strerror(errno) + ")");
      refusal = "The server could not store the upload; try again shortly.";
      return false;
    }
    body->Fd = fd;
    c.Yield = std::make_shared<TUploadYield>(this, c.Id);
    body->Disk.Enlist(c.Yield);
    c.Spool = std::move(body);
    c.Spooled = 0;
    return true;
  }

  static bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void RefuseInFlight(TConn& c, bool knownBody) {
    Refuse(c, 503, "The server is receiving too much at once; try again shortly.", knownBody);
  }

  // Returns false when the connection was closed.
  bool Advance(TConn& c) {
    const std::uint64_t id = c.Id;
    auto alive = [&] { return Conns.count(id) != 0; };
    const auto now = Clock::now();
    if (c.Phase == TPhase::Head) {
      if (c.In.empty()) return true;
      if (!c.Started) {
        c.Started = true;
        c.RequestStart = now;
        if (c.HeadDeadline == Clock::time_point::max()) c.HeadDeadline = now + Opt.HeadTimeout;
        c.Deadline = std::min(c.HeadDeadline, now + Opt.RequestDeadline);
      }
      const std::size_t end = http::FindHeadEnd(c.In, c.HeadScan);
      if (end == std::string::npos) {
        // The next search starts where this one could still find the end of the head.
        c.HeadScan = c.In.size() > 3 ? c.In.size() - 3 : 0;
        if (c.In.size() > http::MaxHeadBytes) Refuse(c, 431, "The request's header fields are too large.", false);
        return alive();
      }
      c.HeadScan = 0;
      std::string error;
      const int status = http::ParseRequestHead(std::string_view(c.In).substr(0, end), c.Head, error);
      if (status != 0) {
        Refuse(c, status, error + ".", false);
        return alive();
      }
      c.In.erase(0, end);
      if (c.FromProxy) Forwarded(c);
      c.HeadDeadline = Clock::time_point::max();
      c.Deadline = c.RequestStart + Opt.RequestDeadline;
      const std::size_t limit = Opt.BodyLimit ? Opt.BodyLimit(c.Head) : 0;
      if (c.Head.ContentLength > limit) {
        const std::string text = Opt.TooLarge ? Opt.TooLarge(c.Head, limit) : "The request is too large.";
        Refuse(c, 413, text, true);
        return alive();
      }
      c.Arrivals.Clear();
      c.Arrivals.Arrived(now, c.In.size(), Opt.BodyRateWindow);
      if (c.Head.ContentLength > 0 && Opt.SpoolBody && Opt.SpoolBody(c.Head)) {
        // Nothing is taken for it yet: its first bytes wait in memory for AdmitBody.
        c.HeadBytes = end;
        if (!Hold(c, end + c.In.size())) {
          RefuseInFlight(c, true);
          return alive();
        }
        c.SpoolPending = true;
        if (c.Head.ExpectContinue && c.In.size() < c.Head.ContentLength) SendNow(c.Fd, "HTTP/1.1 100 Continue\r\n\r\n");
        c.Phase = TPhase::Body;
      } else {
        // The body counts as its bytes arrive: a head that announces much and sends nothing holds
        // only itself.
        c.HeadBytes = end;
        if (!Hold(c, end + c.In.size())) {
          RefuseInFlight(c, true);
          return alive();
        }
        if (c.Head.ExpectContinue && c.In.size() < c.Head.ContentLength) SendNow(c.Fd, "HTTP/1.1 100 Continue\r\n\r\n");
        c.Phase = TPhase::Body;
      }
    }
    if (c.Phase == TPhase::Body) c.Deadline = BodyDeadline(c);
    if (c.Phase == TPhase::Body && c.SpoolPending) {
      const std::size_t first = std::min(FirstBodyAllowance, c.Head.ContentLength);
      if (c.In.size() < first) return true;
      c.SpoolPending = false;
      THttpResponse refused;
      if (Opt.AdmitBody && !Opt.AdmitBody(c.Head, std::string_view(c.In).substr(0, first), refused)) {
        RefuseWith(c, FormatResponse(refused, false, false, Opt.DefaultHeaders), true);
        return alive();
      }
      std::string refusal;
      if (!StartSpool(c, refusal)) {
        Refuse(c, 503, refusal, true);
        return alive();
      }
    }
    if (c.Phase == TPhase::Body && c.Spool) {
      // What has come goes to the file at once; only the head stays in memory. The disk is taken
      // before each piece is written, so the share is never passed.
      const std::size_t take = std::min(c.In.size(), c.Head.ContentLength - c.Spooled);
      if (take > 0) {
        auto why = c.Spool->Disk.Grow(static_cast<std::int64_t>(take), std::chrono::milliseconds(0), c.Yield.get(), false);
        if (why != rt::TSharedBudget::brNone && WorkerLock && WorkerLock->owns_lock()) {
          // Others' uploads may be asked to give way: their cuts need the lock, so it is let go
          // while this one waits (in hand, so nothing else touches it meanwhile).
          const std::shared_ptr<TSpooledBody> spool = c.Spool;
          const TUploadYield* self = c.Yield.get();
          c.InHand = true;
          WorkerLock->unlock();
          why = spool->Disk.Grow(static_cast<std::int64_t>(take), std::chrono::milliseconds(0), self);
          WorkerLock->lock();
          c.InHand = false;
        }
        if (why != rt::TSharedBudget::brNone) {
          Refuse(c, 503, "The upload cannot be taken now: " + rt::TempDiskRefusal(why) + ".", true);
          return alive();
        }
        if (c.Yield) c.Yield->Bytes = c.Spool->Disk.Held();
        if (!WriteAll(c.Spool->Fd, c.In.data(), take)) {
          c.Spool.reset();
          Refuse(c, 503, "The server could not store the upload; try again shortly.", true);
          return alive();
        }
        c.In.erase(0, take);
        c.Spooled += take;
        Hold(c, c.HeadBytes + c.In.size());
      }
      if (c.Spooled < c.Head.ContentLength) return true;
      c.Spool->Size = c.Spooled;
      c.Phase = TPhase::Busy;
      StopWaiting(c);
      Watch(c, 0);
      Submit(c, std::string());
      return true;
    }
    if (c.Phase == TPhase::Body) {
      if (c.In.size() < c.Head.ContentLength) return true;
      std::string body;
      if (c.In.size() == c.Head.ContentLength) {
        body.swap(c.In);
      } else {
        body = c.In.substr(0, c.Head.ContentLength);
        c.In.erase(0, c.Head.ContentLength);
      }
      c.Phase = TPhase::Busy;
      StopWaiting(c);
      Watch(c, 0);
      Submit(c, std::move(body));
    }
    return true;
  }

  // How much to read at most into a buffer of `room` bytes. A body is read no further than its
  // end, so its buffer never grows past what its head reserved; what follows it waits in the socket
  // for the next request.
  static std::size_t ReadWant(const TConn& c, std::size_t room) {
    std::size_t want = room;
    const std::size_t have = c.In.size() + c.Spooled;
    if (c.Phase == TPhase::Body) {
      want = std::min(want, c.Head.ContentLength - std::min(have, c.Head.ContentLength));
      // Not past the first bytes of a body that waits to be admitted.
      const std::size_t first = std::min(FirstBodyAllowance, c.Head.ContentLength);
      if (c.SpoolPending && c.In.size() < first) want = std::min(want, first - c.In.size());
    }
    return want == 0 ? room : want;
  }

  struct TReceived {
    ssize_t Count;
    int Error;
  };
  static TReceived Receive(int fd, char* buf, std::size_t want) {
    const ssize_t n = ::recv(fd, buf, want, 0);
    return {n, n < 0 ? errno : 0};
  }

  // Reads until the socket has no more or a request is complete; `first` is a read already made
  // into buf.
  void OnReadable(TConn& c, char* buf, std::optional<TReceived> first) {
    for (;;) {
      if (c.Phase == TPhase::Busy) return;
      const TReceived got = first ? *first : Receive(c.Fd, buf, ReadWant(c, ReadChunk));
      first.reset();
      const ssize_t n = got.Count;
      if (n > 0) {
        if (c.Phase == TPhase::Drain) {
          const auto got = static_cast<std::size_t>(n);
          c.DrainLeft = got >= c.DrainLeft ? 0 : c.DrainLeft - got;
          if (c.DrainLeft == 0 && c.Out.empty()) return Close(c);
          continue;
        }
        StartWaiting(c);  // heard from just now
        if (c.Phase == TPhase::Body) {
          const auto now = Clock::now();
          c.Arrivals.Arrived(now, static_cast<std::size_t>(n), Opt.BodyRateWindow);
          if (c.Yield) c.Yield->Last = now.time_since_epoch().count();
        }
        // A spooled body's bytes go to its file at once (Advance) and are not counted.
        const std::size_t held = c.HeadBytes + (c.Spool ? 0 : c.In.size() + static_cast<std::size_t>(n));
        if (held > c.Held && !Hold(c, held)) return RefuseInFlight(c, false);
        c.In.append(buf, static_cast<std::size_t>(n));
        // Reading stops when a head is too long or a body is complete; Advance decides.
        if (!Advance(c)) return;
        continue;
      }
      if (n == 0) return Close(c);  // the client has gone
      if (got.Error == EINTR) continue;
      if (got.Error == EAGAIN || got.Error == EWOULDBLOCK) return;
      return Close(c);
    }
  }

  // Writes what the socket takes; when the reply is out, the connection closes or waits for the
  // next request.
  void Flush(TConn& c) {
    while (c.OutPos < c.Out.size()) {
      const ssize_t n = ::send(c.Fd, c.Out.data() + c.OutPos, c.Out.size() - c.OutPos, MSG_NOSIGNAL);
      if (n > 0) {
        c.OutPos += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        Watch(c, EPOLLOUT | (c.Phase == TPhase::Drain ? EPOLLIN : 0u));
        return;
      }
      return Close(c);
    }
    c.Out.clear();
    c.OutPos = 0;
    if (c.CloseAfterReply) {
      if (c.Phase == TPhase::Drain && c.DrainLeft > 0) {
        ::shutdown(c.Fd, SHUT_WR);
        Watch(c, EPOLLIN);
        return;
      }
      return Close(c);
    }
    // Ready for the next request on this connection.
    c.Phase = TPhase::Head;
    c.Started = false;
    c.HeadDeadline = Clock::time_point::max();
    c.Deadline = Clock::now() + Opt.IdleTimeout;
    std::string().swap(c.Out);
    StartWaiting(c);
    Watch(c, EPOLLIN);
    if (!c.In.empty()) Advance(c);
  }

  // Closes the connections past their deadline; true when freed memory is due to go back to the
  // system.
  bool Sweep() {
    const auto now = Clock::now();
    if (AcceptPaused && now >= AcceptResume) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = ListenTag;
      epoll_ctl(LoopEpoll, EPOLL_CTL_MOD, ListenFd, &ev);
      AcceptPaused = false;
    }
    std::vector<TConn*> late;
    for (auto& [id, c] : Conns) {
      // A request in a handler has no deadline here; its reply gets one when it is written.
      const bool inHandler = c->Phase == TPhase::Busy && c->Out.empty();
      if (!inHandler && !c->InHand && now >= c->Deadline) late.push_back(c.get());
    }
    for (TConn* c : late) CloseLate(*c);
    if (ReleasedSinceTrim >= TrimAfterReleasedBytes && now - LastTrim >= TrimInterval) {
      ReleasedSinceTrim = 0;
      LastTrim = now;
      return true;
    }
    return false;
  }

  // The listener and the deadlines: a thread of their own, so that new connections are taken and
  // late ones closed while every worker is in a handler.
  void Housekeeping() {
    epoll_event events[16];
    auto lastSweep = Clock::now();
    bool busy = false;
    while (!Stopping) {
      const auto wait = busy ? StallAfter : SweepInterval;
      const int n = epoll_wait(LoopEpoll, events, 16, static_cast<int>(wait.count()));
      bool cuts = false;
      for (int i = 0; i < n && !Stopping; ++i) {
        if (events[i].data.u64 == CutTag) {
          std::uint64_t count = 0;
          [[maybe_unused]] const ssize_t r = ::read(CutFd, &count, sizeof count);
          cuts = true;
        }
        if (events[i].data.u64 != ListenTag) continue;
        std::lock_guard<std::mutex> lk(Lock);
        Accept();
      }
      if (cuts) {
        std::lock_guard<std::mutex> lk(Lock);
        CutAsked();
      }
      if (Clock::now() - lastSweep >= SweepInterval) {
        bool trim;
        {
          std::lock_guard<std::mutex> lk(Lock);
          CutAsked();  // those a worker had in hand before
          trim = Sweep();
          CloseLater();
        }
        if (trim) rt::AskMemoryTrim();
        lastSweep = Clock::now();
      }
      busy = Rebalance();
    }
  }
};

THttpServer::THttpServer(THttpServerOptions options) : F(std::make_unique<TImpl>(std::move(options))) {}

THttpServer::~THttpServer() {
  Stop();
  if (F->ListenFd >= 0) ::close(F->ListenFd);
}

int THttpServer::Bind() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(F->Opt.Port);
  if (getaddrinfo(F->Opt.Host.empty() ? nullptr : F->Opt.Host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
    throw rt::Exception("Cannot resolve the address " + F->Opt.Host);
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    throw rt::Exception(F->Opt.Port == 0 ? "Cannot open a port on " + F->Opt.Host
                                         : "Cannot listen on port " + port + " (is it in use?)");
  }
  F->ListenFd = fd;
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(addr).sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in&>(addr).sin_port);
}

void THttpServer::Start() {
  if (F->Started) return;
  if (F->ListenFd < 0) Bind();
  F->Epoll = epoll_create1(EPOLL_CLOEXEC);
  F->LoopEpoll = epoll_create1(EPOLL_CLOEXEC);
  F->WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  F->CutFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  F->QueueFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (F->Epoll < 0 || F->LoopEpoll < 0 || F->WakeFd < 0 || F->CutFd < 0 || F->QueueFd < 0)
    throw rt::Exception("Cannot start the server's event loop");
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = ListenTag;
  epoll_ctl(F->LoopEpoll, EPOLL_CTL_ADD, F->ListenFd, &ev);
  // Never read: once written, it wakes every wait.
  ev.data.u64 = WakeTag;
  epoll_ctl(F->LoopEpoll, EPOLL_CTL_ADD, F->WakeFd, &ev);
  epoll_ctl(F->Epoll, EPOLL_CTL_ADD, F->WakeFd, &ev);
  ev.data.u64 = CutTag;
  epoll_ctl(F->LoopEpoll, EPOLL_CTL_ADD, F->CutFd, &ev);
  F->ArmQueueFd(EPOLL_CTL_ADD);
  F->ConnectionLimit = ConnectionCap(F->Opt.MaxConnections);
  F->Admission.SetWorkers(std::max<std::size_t>(F->Opt.Threads, 1));
  // And those only a user back from a pause takes, when a flood holds the others.
  F->WorkerCount = F->Admission.Workers() + F->Admission.RestedWorkers();
  F->Admission.SetTurns(rt::RequestTurns().Turns());
  // The turn gate judges which addresses come back rested: the same rule for a worker as for a turn.
  F->Admission.SetRest([](const std::string& key, bool busy) { rt::RequestTurns().Present(key, busy); },
                       [](const std::string& key) { return rt::RequestTurns().Rested(key); },
                       [](const std::string& key) { return rt::RequestTurns().RestedFor(key); });
  F->ActiveBase = std::min(F->WorkerCount, std::max(MinActiveWorkers, ActiveWorkersPerCpu * UsableCpus()));
  F->Allowed = F->ActiveBase;
  F->Active = F->WorkerCount;
  F->WorkerSlots = std::make_unique<TImpl::TWorker[]>(F->WorkerCount);
  F->Parked.reserve(F->WorkerCount);
  F->Started = true;
  for (std::size_t i = 0; i < F->WorkerCount; ++i) {
    F->WorkerSlots[i].Server = F.get();
    F->StartWorker(F->WorkerSlots[i]);
  }
  F->Loop = std::thread([this] { F->Housekeeping(); });
}

void THttpServer::Stop() {
  if (!F->Started || F->Stopped) return;
  F->Stopped = true;
  {
    // Under the parking lock, so that no worker parks after missing the stop.
    std::lock_guard<std::mutex> lk(F->ParkLock);
    F->Stopping = true;
  }
  for (std::size_t i = 0; i < F->WorkerCount; ++i) F->WorkerSlots[i].Wait.notify_one();
  F->Wake();
  // Requests waiting for a handler are dropped with their connections at once, as no worker takes
  // one any more; their uploads' files are closed with the others' below.
  std::vector<std::shared_ptr<TSpooledBody>> spools;
  {
    std::lock_guard<std::mutex> lk(F->Lock);
    std::vector<TImpl::TConn*> waiting;
    for (auto& [id, c] : F->Conns)
      if (c->Queued()) waiting.push_back(c.get());
    for (TImpl::TConn* c : waiting) {
      if (c->Ready && c->Ready->BodyFile) spools.push_back(std::move(c->Ready->BodyFile));
      F->Close(*c, true);
    }
  }
  if (F->Loop.joinable()) F->Loop.join();
  // Handlers that run finish and send their replies; requests not yet begun are dropped with their
  // connections.
  for (pthread_t t : F->Workers) pthread_join(t, nullptr);
  F->Workers.clear();
  // Nothing connects any more while the rest is let go.
  ::close(F->ListenFd);
  F->ListenFd = -1;
  // The uploads' files are taken from their connections and closed side by side once every
  // connection is.
  for (auto& [id, c] : F->Conns) {
    if (c->Spool) spools.push_back(std::move(c->Spool));
    // Requests that waited for a handler are dropped; their uploads' files go the same way.
    if (c->Ready && c->Ready->BodyFile) spools.push_back(std::move(c->Ready->BodyFile));
  }
  while (!F->Conns.empty()) F->Close(*F->Conns.begin()->second);
  F->CloseLater();
  ::close(F->WakeFd);
  ::close(F->Epoll);
  // Uploads ended with their connections: no give-way reaches it any more.
  ::close(F->CutFd);
  ::close(F->QueueFd);
  ::close(F->LoopEpoll);
  SideBySide(spools.size(), MaxStopCloseThreads, [&](std::size_t i) { spools[i].reset(); });
}

std::size_t THttpServer::ConnectionCount() const { return F->Open; }

std::size_t THttpServer::MaxConnections() const { return F->ConnectionLimit; }

std::size_t THttpServer::BytesInFlight() const { return F->InFlight; }

std::size_t THttpServer::WaitingRequests() const { return F->Admission.Waiting(); }

}  // namespace web
