#include "platform/web/Worker.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <unordered_map>
#include <utility>

#include "platform/rt/Budget.h"
#include "platform/rt/Turns.h"
#include "platform/rt/WorkAccount.h"
#include "platform/web/Application.h"
#include "platform/web/HttpServer.h"

namespace web {

namespace {

// A pool thread with nothing to run ends after this; the next job starts a new one.
constexpr std::chrono::seconds IdleThreadLife{10};
// A begun job waiting for a place again takes one after this even past the pool's size: what it
// holds (a lock of the engine, say) may be what the jobs on the places wait for. Its address's
// turn comes long before (a round of the addresses takes a few slices).
constexpr std::chrono::seconds MaxYieldWait{30};

using TClock = std::chrono::steady_clock;

// The nice value pool threads run jobs at (0: as they were started), and the one of the thread
// that set it (the requests').
std::atomic<int> GJobNice{0}, GBaseNice{0};
// Whether a thread's priority may be raised again (the right to: root, CAP_SYS_NICE, or
// RLIMIT_NICE); false once refused.
std::atomic<bool> GMayRaise{true};

// The nice value this pool thread runs at (-100: not yet looked at).
thread_local int GThreadNice = -100;

int ThreadNice(id_t Tid) {
  errno = 0;
  const int Nice = ::getpriority(PRIO_PROCESS, Tid);
  return errno == 0 ? Nice : 0;
}

// Sets the calling pool thread's scheduling priority for the job it is about to run: the jobs'
// (lower), or for a light job (its address holds nothing else) the requests', where the process
// may raise a thread's priority again; without that right the thread stays as low as it was. A
// system call only when the level changes.
void SetJobPriority(bool Light) {
  const int Job = GJobNice.load(std::memory_order_relaxed);
  if (Job <= 0) return;
  const int Base = GBaseNice.load(std::memory_order_relaxed);
  const int Want = Light ? Base : std::max(Base, Job);
  if (Want == GThreadNice) return;
  const auto Tid = static_cast<id_t>(::syscall(SYS_gettid));
  if (GThreadNice == -100) GThreadNice = ThreadNice(Tid);
  if (Want == GThreadNice || (Want < GThreadNice && !GMayRaise.load(std::memory_order_relaxed))) return;
  if (::setpriority(PRIO_PROCESS, Tid, Want) == 0) GThreadNice = Want;
  else if (Want < GThreadNice) GMayRaise = false;
}

// What slices are measured by: the steady clock, or a test's.
std::atomic<TClock::time_point (*)()> GClock{nullptr};
TClock::time_point PoolNow() {
  const auto Now = GClock.load(std::memory_order_relaxed);
  return Now ? Now() : TClock::now();
}

// The job a pool thread runs at the moment: its address, whether it has given its place in the
// pool back while it waits on the browser, and when it got the place it holds (its slice).
struct TPoolSlot {
  const std::string* Client = nullptr;
  bool Released = false;
  TClock::time_point Since{};
};
thread_local TPoolSlot GSlot;

// A job that has begun and wants a place again (it gave its own up at a safe point, or its
// question was answered) waits on its own turn, so that handing the place to it wakes that one
// thread and no other. Guarded by the pool's lock.
struct TTurn {
  std::condition_variable Cv;
  bool Handed = false;
};

// The pool's bookkeeping is the process's: on a job's thread it is counted to no work and never
// refused half-way (a refused count would leave the address's places taken for ever). Work is
// the account the thread counted to before.
struct TShared {
  rt::TMemoryAccount* const Work = rt::CurrentMemoryAccount();
  rt::TProcessMemoryScope Uncounted;
};

// One pool for the jobs of every session. Every job that wants a place waits in its address's
// queue: a new one, one whose question was answered and one that gave its place up. The
// addresses take turns: a place that comes free goes to the front entry of the next address in
// the round that is below its share, and the address served goes to the end of the round. An
// address comes to the round in the order of when it was served last, so that a newcomer among
// many long jobs gets the next place rather than the one after a whole round.
class TJobPool {
public:
  std::uint64_t Submit(std::string Client, std::function<void()> Run) {
    std::lock_guard<std::mutex> lk(FLock);
    const std::uint64_t Ticket = FNextTicket++;
    JoinRound(Client, false);
    FQueues[Client].push_back({Ticket, Client, std::move(Run), nullptr});
    ++FQueued;
    Dispatch();
    MarkWaiting();
    return Ticket;
  }

  // Whether any job waits for a place: read on every safe point without the lock, so a running
  // job pays nothing while nobody waits. Yield looks again under the lock.
  bool AnyWaiting() const { return FAnyWaiting.load(std::memory_order_relaxed); }

  // On a job's thread at a safe point: while another address's job waits for a place, this job
  // gives its place up, its address goes to the end of the round, and it waits in its address's
  // queue for the place to be handed to it (WaitTurn). False when nobody waited.
  bool Yield(const std::string& Client, TTurn& Turn, const std::atomic<bool>& Stop, const std::atomic<int>& Calls,
             const std::function<void()>& RunCalls) {
    TShared Shared;
    std::unique_lock<std::mutex> lk(FLock);
    if (!OtherWaiting(Client)) return false;
    const std::uint64_t Ticket = FNextTicket++;
    JoinRound(Client, true);
    FQueues[Client].push_back({Ticket, Client, nullptr, &Turn});
    Turn.Handed = false;
    ++FYielding;
    Leave(Client);
    WaitTurn(lk, Client, Ticket, Turn, Stop, Calls, RunCalls, Shared.Work);
    return true;
  }

  // Takes a queued job out; false when a thread has taken it already.
  bool Remove(std::uint64_t Ticket) {
    std::lock_guard<std::mutex> lk(FLock);
    const bool Removed = RemoveLocked(Ticket);
    MarkWaiting();
    return Removed;
  }

  // Wakes the job waiting on Turn (if it waits), so that it sees it was cancelled or has calls
  // to run.
  void Wake(TTurn& Turn) {
    std::lock_guard<std::mutex> lk(FLock);
    Turn.Cv.notify_one();
  }

  bool RemoveLocked(std::uint64_t Ticket) {
    for (auto& [client, q] : FQueues)
      for (auto it = q.begin(); it != q.end(); ++it)
        if (it->Ticket == Ticket) {
          const std::string c = client;
          if (!it->Turn) --FQueued;
          q.erase(it);
          if (q.empty()) Forget(c);
          return true;
        }
    return false;
  }

  // Jobs that start before this one, as the turns go now, plus one.
  std::size_t Place(std::uint64_t Ticket) const {
    std::lock_guard<std::mutex> lk(FLock);
    for (const auto& [client, q] : FQueues)
      for (std::size_t i = 0; i < q.size(); ++i) {
        if (q[i].Ticket != Ticket) continue;
        // Before its own turn i every other address has had i turns, and those ahead in the
        // round one more.
        const std::size_t turn = static_cast<std::size_t>(
            std::find(FTurns.begin(), FTurns.end(), client) - FTurns.begin());
        std::size_t ahead = i;
        for (std::size_t t = 0; t < FTurns.size(); ++t) {
          if (FTurns[t] == client) continue;
          const auto o = FQueues.find(FTurns[t]);
          if (o != FQueues.end()) ahead += std::min(o->second.size(), i + (t < turn ? 1 : 0));
        }
        return ahead + 1;
      }
    return 0;
  }

  void SetLimits(std::size_t MaxThreads, std::size_t MaxPerClient, std::optional<std::size_t> Reserved,
                 std::optional<std::size_t> MaxAskingBytesPerClient, std::optional<std::size_t> MaxAskingBytes) {
    std::lock_guard<std::mutex> lk(FLock);
    if (MaxThreads) FMaxThreads = MaxThreads;
    if (MaxPerClient) FMaxPerClient = MaxPerClient;
    if (Reserved) FReserved = *Reserved;
    if (MaxAskingBytesPerClient) FMaxAskingBytesPerClient = *MaxAskingBytesPerClient;
    if (MaxAskingBytes) FMaxAskingBytes = *MaxAskingBytes;
    // Idle threads past a lower cap end; under a higher one more jobs may start.
    FWork.notify_all();
    for (std::size_t i = 0; i < FQueued + FYielding; ++i) Dispatch();
    MarkWaiting();
  }

  TIWJobPoolCounts Counts() const {
    std::lock_guard<std::mutex> lk(FLock);
    return {Working(), FRunning, FQueued, FAsking, FYielding, FTurnWakeups};
  }

  // On a job's thread, before it waits on the browser: its place goes back to the pool. Past the
  // waiting jobs' memory (its address's share, or the whole) the oldest waiting job of that
  // address, or of the address with most waiting, gives way: what the caller runs, unlocked,
  // is their GiveWay. Id names this job's wait for Resume.
  std::vector<std::function<void()>> Release(const std::string& Client, std::function<void()> GiveWay,
                                             std::uint64_t& Id) {
    TShared Shared;
    std::lock_guard<std::mutex> lk(FLock);
    Id = FNextTicket++;
    FWaiting.push_back({Id, Client, std::move(GiveWay), false});
    ++FAsking;
    ++FAskingHeld;
    ++FClientAsking[Client];
    ++FClientAskingHeld[Client];
    Leave(Client);
    MarkWaiting();
    std::vector<std::function<void()>> Out;
    const std::size_t Share = std::max<std::size_t>(FMaxAskingBytesPerClient / AskingJobBytes, 1);
    const std::size_t Total = std::max<std::size_t>(FMaxAskingBytes / AskingJobBytes, 1);
    auto heldBy = [&](const std::string& c) {
      const auto h = FClientAskingHeld.find(c);
      return h == FClientAskingHeld.end() ? 0 : h->second;
    };
    while (!Client.empty() && heldBy(Client) > Share) Out.push_back(GiveWayOf(Client));
    while (FAskingHeld > Total) {
      std::size_t Most = 0;
      for (const auto& [c, n] : FClientAskingHeld) Most = std::max(Most, n);
      // Of the addresses with most waiting, the one whose waiting job is oldest.
      for (const TWaiting& w : FWaiting)
        if (!w.GaveWay && heldBy(w.Client) == Most) {
          Out.push_back(GiveWayOf(w.Client));
          break;
        }
    }
    return Out;
  }

  // On a job's thread, once its question is over: it waits for a place in its address's queue,
  // ahead of that address's jobs not yet begun, and the place comes in the address's turn
  // (WaitTurn). Now takes one at once (a refused question: the job only ends).
  void Resume(const std::string& Client, bool Now, std::uint64_t Id, TTurn& Turn, const std::atomic<bool>& Stop,
              const std::atomic<int>& Calls, const std::function<void()>& RunCalls) {
    TShared Shared;
    std::unique_lock<std::mutex> lk(FLock);
    --FAsking;
    if (auto a = FClientAsking.find(Client); a != FClientAsking.end() && --a->second == 0) FClientAsking.erase(a);
    const auto W = std::find_if(FWaiting.begin(), FWaiting.end(), [&](const TWaiting& w) { return w.Id == Id; });
    if (W != FWaiting.end()) {
      if (!W->GaveWay) Unhold(Client);
      FWaiting.erase(W);
    }
    if (Now) {
      Enter(Client);
      return;
    }
    const std::uint64_t Ticket = FNextTicket++;
    JoinRound(Client, false);
    FQueues[Client].push_front({Ticket, Client, nullptr, &Turn});
    Turn.Handed = false;
    ++FYielding;
    Dispatch();
    WaitTurn(lk, Client, Ticket, Turn, Stop, Calls, RunCalls, Shared.Work);
  }

private:
  struct TEntry {
    std::uint64_t Ticket;
    std::string Client;
    std::function<void()> Run;
    // A job that has begun: the place is handed to its thread, no pool thread runs anything.
    TTurn* Turn;
  };
  // A job waiting on the browser without a place, oldest first.
  struct TWaiting {
    std::uint64_t Id;
    std::string Client;
    std::function<void()> GiveWay;
    bool GaveWay;
  };

  // A begun job's wait for the place handed to it, its entry (Ticket) queued and counted in
  // FYielding: calls requests queue meanwhile (Calls above zero) run without a place
  // (RunCalls). Cancelled (Stop), the job takes a place at once, past the pool's size, to end.
  // So does a job not handed one within MaxYieldWait: what it holds (a lock of the engine, say)
  // may be what the jobs on the places wait for.
  void WaitTurn(std::unique_lock<std::mutex>& lk, const std::string& Client, std::uint64_t Ticket, TTurn& Turn,
                const std::atomic<bool>& Stop, const std::atomic<int>& Calls, const std::function<void()>& RunCalls,
                rt::TMemoryAccount* Work) {
    MarkWaiting();
    const auto Until = TClock::now() + MaxYieldWait;
    while (!Turn.Handed && !Stop.load()) {
      if (Calls.load() > 0) {
        lk.unlock();
        {
          // The calls are the work's own: counted to it, refused as its work is.
          rt::TMemoryAccountScope Counted(Work);
          RunCalls();
        }
        lk.lock();
        continue;
      }
      if (Turn.Cv.wait_until(lk, Until) == std::cv_status::timeout) break;
      ++FTurnWakeups;
    }
    --FYielding;
    if (!Turn.Handed) {
      RemoveLocked(Ticket);
      Enter(Client);
      MarkWaiting();
    }
  }

  void Unhold(const std::string& Client) {
    --FAskingHeld;
    if (auto h = FClientAskingHeld.find(Client); h != FClientAskingHeld.end() && --h->second == 0)
      FClientAskingHeld.erase(h);
  }

  // The oldest waiting job of Client that has not given way yet gives way.
  std::function<void()> GiveWayOf(const std::string& Client) {
    for (TWaiting& w : FWaiting)
      if (!w.GaveWay && w.Client == Client) {
        w.GaveWay = true;
        Unhold(Client);
        return w.GiveWay;
      }
    return {};
  }

  // Another address's queued job could start if a place were free.
  bool OtherWaiting(const std::string& Client) const {
    for (const std::string& t : FTurns)
      if (t != Client && (t.empty() || ClientRunning(t) < FMaxPerClient)) return true;
    return false;
  }

  // A job without an address (no request started it) is nobody's share.
  std::size_t ClientRunning(const std::string& Client) const {
    if (Client.empty()) return 0;
    const auto it = FClientRunning.find(Client);
    return it == FClientRunning.end() ? 0 : it->second;
  }
  std::size_t ClientAsking(const std::string& Client) const {
    const auto it = FClientAsking.find(Client);
    return it == FClientAsking.end() ? 0 : it->second;
  }
  // Places the address holds or has begun jobs for: running, waiting on the browser, or queued
  // for a place again.
  std::size_t ClientHolds(const std::string& Client) const {
    std::size_t n = ClientRunning(Client) + ClientAsking(Client);
    if (const auto q = FQueues.find(Client); q != FQueues.end())
      for (const TEntry& e : q->second) n += e.Turn ? 1 : 0;
    return n;
  }

  // When the address was last served (handed a place, or having given one up), as a count of
  // such events; 0: never, or before the round was last empty (nobody waited then, so what came
  // before tells nothing of who has waited longer).
  std::uint64_t ServedAt(const std::string& Client) const {
    const auto it = FServed.find(Client);
    return it == FServed.end() || it->second < FForgetBefore ? 0 : it->second;
  }
  // After an address left the round.
  void LeftRound() {
    if (FTurns.empty()) FForgetBefore = FServeCount + 1;
  }

  void Served(const std::string& Client) {
    FServed[Client] = ++FServeCount;
    // What is older than the round's front says no more than nothing: forgotten, so that the
    // record stays about as large as the round.
    if (FServed.size() <= 2 * FTurns.size() + 64) return;
    const std::uint64_t front = std::max(FForgetBefore, FTurns.empty() ? FServeCount : ServedAt(FTurns.front()));
    for (auto it = FServed.begin(); it != FServed.end();) it = it->second < front ? FServed.erase(it) : std::next(it);
  }

  // The address has an entry to queue. One already in the round keeps its turn (Last: it has
  // just given its place up, and goes to the end); any other goes in the order of when each
  // was last served, so an address that held nothing for a while (a newcomer) comes before the
  // addresses served since, and one whose short job has just ended does not.
  void JoinRound(const std::string& Client, bool Last) {
    const auto t = std::find(FTurns.begin(), FTurns.end(), Client);
    if (t != FTurns.end()) {
      if (!Last) return;
      FTurns.erase(t);
    }
    if (Last) {
      Served(Client);
      FTurns.push_back(Client);
      return;
    }
    const std::uint64_t at = JoinedAt(Client);
    FTurns.insert(std::find_if(FTurns.begin(), FTurns.end(), [&](const std::string& c) { return JoinedAt(c) > at; }),
                  Client);
  }

  // Where an address joins the round: by when it was last served; an address whose record was
  // forgotten but that holds a place still (served before the round was last empty) comes after
  // those that hold none, so a newcomer goes ahead of the first address of a flood too.
  std::uint64_t JoinedAt(const std::string& Client) const {
    if (const std::uint64_t at = ServedAt(Client)) return at;
    return ClientHolds(Client) > 0 ? std::max<std::uint64_t>(FForgetBefore, 1) : 0;
  }

  void Enter(const std::string& Client) {
    ++FRunning;
    if (!Client.empty()) ++FClientRunning[Client];
  }
  void Leave(const std::string& Client) {
    --FRunning;
    if (!Client.empty()) {
      auto c = FClientRunning.find(Client);
      if (c != FClientRunning.end() && --c->second == 0) FClientRunning.erase(c);
    }
    Dispatch();
  }

  void Forget(const std::string& Client) {
    FQueues.erase(Client);
    FTurns.erase(std::find(FTurns.begin(), FTurns.end(), Client));
    LeftRound();
  }

  // After the queues changed. Lock held.
  void MarkWaiting() { FAnyWaiting.store(!FTurns.empty(), std::memory_order_relaxed); }

  // The address whose front entry may take a place now; FTurns.end() when none.
  std::deque<std::string>::iterator NextRunnable() {
    for (auto t = FTurns.begin(); t != FTurns.end(); ++t) {
      if (!t->empty() && ClientRunning(*t) >= FMaxPerClient) continue;
      // The kept threads are for addresses that hold no place and have no begun job waiting
      // for one.
      const std::size_t cap = FMaxThreads + (!t->empty() && ClientHolds(*t) == 0 ? FReserved : 0);
      if (FRunning < cap) return t;
    }
    return FTurns.end();
  }

  // Threads of the pool that hold or look for a place (not those waiting on an answer or for a
  // place handed to them).
  std::size_t Working() const { return FThreads - FAsking - FYielding; }

  // Takes the front entry of the address at t and moves the address to the end of the round.
  TEntry Serve(std::deque<std::string>::iterator t) {
    const std::string client = *t;
    auto& q = FQueues[client];
    TEntry E = std::move(q.front());
    q.pop_front();
    FTurns.erase(t);
    Served(client);
    if (q.empty()) FQueues.erase(client);
    else FTurns.push_back(client);
    LeftRound();
    Enter(E.Client);
    return E;
  }

  // Hands the place to a begun job waiting for one: no thread is needed. True when it did.
  bool HandOff(std::deque<std::string>::iterator t) {
    if (!FQueues[*t].front().Turn) return false;
    TEntry E = Serve(t);
    E.Turn->Handed = true;
    E.Turn->Cv.notify_one();
    MarkWaiting();
    return true;
  }

  // Hands places to begun jobs, then wakes an idle thread, or starts one within the cap, when a
  // queued job may run. Lock held. An idle thread woken stays counted idle until it has the lock
  // again: it is woken once, and a second job starts another thread rather than waiting for it.
  void Dispatch() {
    auto t = NextRunnable();
    while (t != FTurns.end() && HandOff(t)) t = NextRunnable();
    if (t == FTurns.end()) return;
    if (FIdle > FWaking) {
      ++FWaking;
      FWork.notify_one();
      return;
    }
    if (Working() >= FMaxThreads + FReserved) return;
    ++FThreads;
    try {
      std::thread([this] { Loop(); }).detach();
    } catch (...) {
      --FThreads;  // the job waits for a thread that ends its job
    }
  }

  void Loop() {
    std::unique_lock<std::mutex> lk(FLock);
    for (;;) {
      auto t = NextRunnable();
      if (t == FTurns.end()) {
        if (Working() > FMaxThreads + FReserved) break;
        // Every wake-up counts as the one a Dispatch asked for; the loop then looks again.
        ++FIdle;
        const bool timedOut = FWork.wait_for(lk, IdleThreadLife) == std::cv_status::timeout;
        --FIdle;
        if (FWaking > 0) --FWaking;
        if (timedOut && NextRunnable() == FTurns.end()) break;
        continue;
      }
      if (HandOff(t)) continue;
      // An address that holds no place and wants no other (its one job) is light: the job runs
      // at the requests' priority where it may, the flood's jobs below it.
      const bool Light = !t->empty() && ClientHolds(*t) == 0 && FQueues[*t].size() == 1;
      TEntry E = Serve(t);
      --FQueued;
      // A further place may be free (several were, or a job's turn came meanwhile): the queue
      // goes on being served without waiting for a place to be left.
      Dispatch();
      MarkWaiting();
      lk.unlock();
      SetJobPriority(Light);
      GSlot = {&E.Client, false, PoolNow()};
      E.Run();
      GSlot = {};
      E.Run = nullptr;
      lk.lock();
      Leave(E.Client);  // this thread takes the next job itself, or another one is woken
      MarkWaiting();
    }
    --FThreads;
  }

  mutable std::mutex FLock;
  std::condition_variable FWork;
  std::unordered_map<std::string, std::deque<TEntry>> FQueues;
  // Addresses with queued entries, in the order they are served (by when each was served last).
  std::deque<std::string> FTurns;
  std::unordered_map<std::string, std::uint64_t> FServed;
  std::uint64_t FServeCount = 0, FForgetBefore = 0;
  std::unordered_map<std::string, std::size_t> FClientRunning, FClientAsking, FClientAskingHeld;
  // FYielding: begun jobs waiting in the queues for a place handed to them.
  std::size_t FThreads = 0, FIdle = 0, FWaking = 0, FRunning = 0, FQueued = 0, FAsking = 0, FAskingHeld = 0,
              FYielding = 0;
  std::uint64_t FTurnWakeups = 0;
  std::atomic<bool> FAnyWaiting{false};
  std::size_t FMaxThreads = DefaultMaxJobThreads, FMaxPerClient = DefaultMaxJobsPerClient;
  std::size_t FReserved = DefaultReservedJobThreads;
  std::size_t FMaxAskingBytes = DefaultMaxAskingJobBytes, FMaxAskingBytesPerClient = DefaultMaxAskingJobBytesPerClient;
  std::deque<TWaiting> FWaiting;
  std::uint64_t FNextTicket = 1;
};

// Never freed: detached pool threads may still be leaving it while the process exits.
TJobPool& Pool() {
  static TJobPool* P = new TJobPool;
  return *P;
}

}  // namespace

std::size_t JobThreadsForCpus(std::size_t Cpus) {
  return std::clamp(Cpus * JobThreadsPerCpu, MinJobThreads, DefaultMaxJobThreads);
}

std::size_t ReservedJobThreadsForCpus(std::size_t Cpus) {
  return std::min(DefaultReservedJobThreads, JobThreadsForCpus(Cpus));
}

void SetJobThreadNice(int Nice) {
  GBaseNice.store(ThreadNice(static_cast<id_t>(::syscall(SYS_gettid))));
  GJobNice.store(std::clamp(Nice, 0, 19));
}

void SetJobPoolLimits(std::size_t MaxThreads, std::size_t MaxPerClient, std::optional<std::size_t> Reserved,
                      std::optional<std::size_t> MaxAskingBytesPerClient, std::optional<std::size_t> MaxAskingBytes) {
  Pool().SetLimits(MaxThreads, MaxPerClient, Reserved, MaxAskingBytesPerClient, MaxAskingBytes);
}

TIWJobPoolCounts JobPoolCounts() { return Pool().Counts(); }

void SetJobPoolClock(std::chrono::steady_clock::time_point (*Now)()) { GClock.store(Now); }

struct TIWJobBoard::TState {
  struct TCall {
    std::function<void()> Fn;
    bool Done = false;
  };

  std::mutex Lock;
  std::condition_variable Changed;
  bool Running = false, Queued = false, Finished = false, Cancelled = false;
  // Cancelled, and calls queued, read without the lock by a job waiting for a place handed to it.
  std::atomic<bool> Stop{false};
  std::atomic<int> CallsQueued{0};
  // What the job waits on while it has given its place up at a safe point.
  TTurn Turn;
  // The job's question gave way to newer ones past the waiting jobs' memory: it is refused.
  bool GaveWay = false;
  std::uint64_t Ticket = 0;  // in the pool's queue
  std::string Error, ProgressText;
  int ProgressCount = 0;
  std::uint64_t JobNumber = 0;
  std::deque<std::shared_ptr<TCall>> Calls;
  bool Asking = false;
  bool Recheck = false;  // the page's last contact moved: the question looks at it again
  std::string Question;
  std::optional<std::string> Answer;
  std::function<void()> OnCancel;

  void RunQueued(std::unique_lock<std::mutex>& lk) {
    while (!Calls.empty()) {
      std::shared_ptr<TCall> call = Calls.front();
      Calls.pop_front();
      --CallsQueued;
      lk.unlock();
      try {
        call->Fn();
      } catch (...) {
        // The request's call reports its own failures; the job goes on.
      }
      lk.lock();
      call->Done = true;
      Changed.notify_all();
    }
  }
};

namespace {

using TState = TIWJobBoard::TState;

// The job's end: calls queued meanwhile still run (no request waits for nothing), then the
// worker learns of it. Nothing of the worker object is touched after Running turns false: its
// owner may free it from then on (the state and the board are shared).
void Finish(TState& S, std::string Error, TIWJobBoard* Board) {
  {
    std::unique_lock<std::mutex> lk(S.Lock);
    S.RunQueued(lk);
    S.Error = std::move(Error);
    S.Running = false;
    S.Queued = false;
    S.Finished = true;
    S.Asking = false;
    S.OnCancel = nullptr;
    S.Changed.notify_all();
  }
  if (Board) Board->Notify();
}

void CancelJob(const std::shared_ptr<TState>& S, TIWJobBoard* Board) {
  std::function<void()> hook;
  bool removed = false;
  {
    std::lock_guard<std::mutex> lk(S->Lock);
    if (!S->Running) return;
    S->Cancelled = true;
    S->Stop = true;
    // A job a thread has taken but not begun sees Cancelled before it begins: nothing to stop.
    if (!S->Queued) hook = S->OnCancel;
    if (S->Queued && S->Ticket != 0 && Pool().Remove(S->Ticket)) {
      removed = true;
      S->Queued = false;
    }
    S->Changed.notify_all();
  }
  if (removed) {
    Finish(*S, {}, Board);
    if (Board) Board->Remove(S.get());
    return;
  }
  Pool().Wake(S->Turn);
  if (hook) hook();
}

}  // namespace

// ---- the session's board ----

int TIWJobBoard::Running() const {
  std::lock_guard<std::mutex> lk(FLock);
  return static_cast<int>(FJobs.size());
}

void TIWJobBoard::CancelAll() {
  std::vector<std::shared_ptr<TState>> jobs;
  {
    std::lock_guard<std::mutex> lk(FLock);
    jobs = FJobs;
  }
  // Every job is marked first, so that the end of one does not start another of the session
  // from the pool's queue; then they are woken and their hooks run.
  struct TMarked {
    std::shared_ptr<TState> S;
    std::function<void()> Hook;
    bool Removed = false;
  };
  std::vector<TMarked> marked;
  for (const auto& j : jobs) {
    std::lock_guard<std::mutex> lk(j->Lock);
    // A job cancelled already (a stop cancels twice) has had its hook run.
    if (!j->Running || j->Cancelled) continue;
    j->Cancelled = true;
    j->Stop = true;
    TMarked m{j, j->Queued ? std::function<void()>() : j->OnCancel};
    if (j->Queued && j->Ticket != 0 && Pool().Remove(j->Ticket)) {
      m.Removed = true;
      j->Queued = false;
    }
    marked.push_back(std::move(m));
  }
  for (TMarked& m : marked)
    if (!m.Removed) Pool().Wake(m.S->Turn);
  for (TMarked& m : marked) {
    if (m.Removed) {
      Finish(*m.S, {}, this);
      Remove(m.S.get());
      continue;
    }
    {
      std::lock_guard<std::mutex> lk(m.S->Lock);
      m.S->Changed.notify_all();
    }
    if (m.Hook) m.Hook();
  }
}

int TIWJobBoard::Asking() const {
  std::lock_guard<std::mutex> lk(FLock);
  return FAsking;
}

void TIWJobBoard::AskingChanged(int Delta) {
  std::lock_guard<std::mutex> lk(FLock);
  FAsking += Delta;
  ++FVersion;
  FChanged.notify_all();
}

std::uint64_t TIWJobBoard::Version() const {
  std::lock_guard<std::mutex> lk(FLock);
  return FVersion;
}

bool TIWJobBoard::WaitChange(std::uint64_t Seen, std::chrono::milliseconds Timeout) const {
  std::unique_lock<std::mutex> lk(FLock);
  return FChanged.wait_for(lk, Timeout, [&] { return FVersion != Seen || FJobs.empty(); }) && FVersion != Seen;
}

void TIWJobBoard::Heard(std::chrono::steady_clock::time_point At) {
  std::vector<std::shared_ptr<TState>> jobs;
  {
    std::lock_guard<std::mutex> lk(FLock);
    FHeard = At;
    if (FAsking == 0) return;
    jobs = FJobs;
  }
  // Asking jobs wait until a deadline taken from the time heard: they look again.
  for (const auto& j : jobs) {
    std::lock_guard<std::mutex> lk(j->Lock);
    if (!j->Asking) continue;
    j->Recheck = true;
    j->Changed.notify_all();
  }
}

std::chrono::steady_clock::time_point TIWJobBoard::LastHeard() const {
  std::lock_guard<std::mutex> lk(FLock);
  return FHeard;
}

void TIWJobBoard::Notify() {
  std::lock_guard<std::mutex> lk(FLock);
  ++FVersion;
  FChanged.notify_all();
}

void TIWJobBoard::Add(const std::shared_ptr<TState>& Job) {
  std::lock_guard<std::mutex> lk(FLock);
  FJobs.push_back(Job);
  ++FVersion;
  FChanged.notify_all();
}

void TIWJobBoard::Remove(const TState* Job) {
  std::lock_guard<std::mutex> lk(FLock);
  const auto it = std::find_if(FJobs.begin(), FJobs.end(), [&](const auto& j) { return j.get() == Job; });
  if (it == FJobs.end()) return;
  FJobs.erase(it);
  ++FVersion;
  FChanged.notify_all();
}

// ---- the worker ----

TIWWorker::TIWWorker() : F(std::make_shared<TState>()) {}

TIWWorker::~TIWWorker() {
  Cancel();
  Wait();
  if (FBoard) FBoard->Remove(F.get());
}

bool TIWWorker::Start(TJob Job, std::function<void()> OnCancel) {
  {
    std::lock_guard<std::mutex> lk(F->Lock);
    if (F->Running) return false;
    F->Running = true;
    F->Queued = true;
    F->Ticket = 0;
    ++F->JobNumber;
    F->Finished = false;
    F->Cancelled = false;
    F->Stop = false;
    F->Error.clear();
    F->ProgressText.clear();
    F->ProgressCount = 0;
    F->OnCancel = std::move(OnCancel);
  }
  // The board and the pool are the process's: what they take is counted to no work and never
  // refused half-way, so a job is either queued or not started at all.
  rt::TProcessMemoryScope Shared;
  try {
    return Enqueue(std::move(Job));
  } catch (...) {
    std::lock_guard<std::mutex> lk(F->Lock);
    F->Running = false;
    F->Queued = false;
    F->OnCancel = nullptr;
    throw;
  }
}

bool TIWWorker::Enqueue(TJob Job) {
  // The session of the request that starts the job counts it.
  std::string client;
  if (TIWApplication* App = CurrentApplication()) {
    if (FBoard && FBoard != App->JobBoard()) FBoard->Remove(F.get());
    FBoard = App->JobBoard();
    client = ClientKey(App->Request().RemoteAddr);
  }
  if (FBoard) FBoard->Add(F);
  std::shared_ptr<TState> S = F;
  std::shared_ptr<TIWJobBoard> Board = FBoard;
  const std::uint64_t Ticket = Pool().Submit(std::move(client), [S, Board, Self = this, Job = std::move(Job),
                                                                  Client = rt::CurrentClient()] {
    // The job takes from the process's budgets for the client that started it.
    rt::TClientScope Scope(Client);
    // A Cancel (the user's, or the server's stop) ends its loads and drawings at their next object.
    rt::TWorkStopScope StopScope(&S->Stop);
    bool cancelled = false;
    {
      // Calls queued while the job waited for a thread run first.
      std::unique_lock<std::mutex> lk(S->Lock);
      S->Queued = false;
      S->Ticket = 0;
      S->RunQueued(lk);
      cancelled = S->Cancelled;
    }
    std::string error;
    if (!cancelled) {
      try {
        Job(*Self);
      } catch (const rt::EWorkStopped& e) {
        // Stopped at an object by its Cancel, the job ended as asked: no failure to tell. A stop
        // nobody asked this job for is one.
        std::lock_guard<std::mutex> lk(S->Lock);
        if (!S->Cancelled) error = e.what();
      } catch (const std::exception& e) {
        error = e.what();
        if (error.empty()) error = "The work failed";
      } catch (...) {
        error = "The work failed";
      }
    }
    Finish(*S, std::move(error), Board.get());
    if (Board) Board->Remove(S.get());
  });
  std::lock_guard<std::mutex> lk(F->Lock);
  if (F->Queued) F->Ticket = Ticket;
  return true;
}

bool TIWWorker::Running() const {
  std::lock_guard<std::mutex> lk(F->Lock);
  return F->Running;
}

bool TIWWorker::Queued() const {
  std::lock_guard<std::mutex> lk(F->Lock);
  return F->Queued;
}

std::size_t TIWWorker::Place() const {
  std::uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lk(F->Lock);
    if (!F->Queued) return 0;
    ticket = F->Ticket;
  }
  return ticket ? Pool().Place(ticket) : 1;
}

std::uint64_t TIWWorker::JobNumber() const {
  std::lock_guard<std::mutex> lk(F->Lock);
  return F->JobNumber;
}

bool TIWWorker::TakeFinished() {
  std::lock_guard<std::mutex> lk(F->Lock);
  return std::exchange(F->Finished, false);
}

std::string TIWWorker::Error() const {
  std::lock_guard<std::mutex> lk(F->Lock);
  return F->Error;
}

void TIWWorker::Wait() {
  std::unique_lock<std::mutex> lk(F->Lock);
  F->Changed.wait(lk, [this] { return !F->Running; });
}

void TIWWorker::Cancel() {
  CancelJob(F, FBoard.get());
}

bool TIWWorker::Cancelled() const {
  std::lock_guard<std::mutex> lk(F->Lock);
  return F->Cancelled;
}

void TIWWorker::SetProgress(const std::string& Text, int Count) {
  std::lock_guard<std::mutex> lk(F->Lock);
  F->ProgressText = Text;
  F->ProgressCount = Count;
}

std::string TIWWorker::ProgressText() const {
  std::lock_guard<std::mutex> lk(F->Lock);
  return F->ProgressText;
}

int TIWWorker::ProgressCount() const {
  std::lock_guard<std::mutex> lk(F->Lock);
  return F->ProgressCount;
}

bool TIWWorker::RunAtSafePoint(const std::function<void()>& Fn, std::chrono::milliseconds Timeout) {
  std::unique_lock<std::mutex> lk(F->Lock);
  if (!F->Running) {
    lk.unlock();
    Fn();
    return true;
  }
  auto call = std::make_shared<TState::TCall>();
  call->Fn = Fn;
  F->Calls.push_back(call);
  ++F->CallsQueued;
  F->Changed.notify_all();
  // A job waiting for its turn in the pool runs it meanwhile.
  Pool().Wake(F->Turn);
  {
    // A request waiting for its job holds no share of its address's workers meanwhile.
    rt::TOnlyWaiting waits;
    if (F->Changed.wait_for(lk, Timeout, [&] { return call->Done; })) return true;
  }
  // Not reached in time: taken back unless it is running at this moment.
  for (auto it = F->Calls.begin(); it != F->Calls.end(); ++it) {
    if (*it == call) {
      F->Calls.erase(it);
      --F->CallsQueued;
      return false;
    }
  }
  F->Changed.wait(lk, [&] { return call->Done; });
  return true;
}

void TIWWorker::SafePoint() {
  // Every page of a long job passes here: without calls queued and with nobody waiting for a
  // place, it takes no lock. A call queued a moment ago runs at the next safe point.
  const auto RunCalls = [this] {
    std::unique_lock<std::mutex> lk(F->Lock);
    F->RunQueued(lk);
  };
  if (F->CallsQueued.load() > 0) RunCalls();
  if (GSlot.Client == nullptr || GSlot.Released || !Pool().AnyWaiting()) return;
  // The place is kept for a slice of running time, so that a hand-over's cost is small beside
  // the work between two.
  if (PoolNow() - GSlot.Since < JobTurnSlice) return;
  const bool Yielded = Pool().Yield(*GSlot.Client, F->Turn, F->Stop, F->CallsQueued, RunCalls);
  // A new slice either way: when nobody else could take the place, the job looks again only
  // after another slice rather than taking the pool's lock at every page.
  GSlot.Since = PoolNow();
  // Calls that requests queued while the job waited for its turn.
  if (Yielded) RunCalls();
}

std::optional<std::string> TIWWorker::Ask(const std::string& Question) {
  {
    std::lock_guard<std::mutex> lk(F->Lock);
    if (F->Cancelled) return std::nullopt;
    F->Asking = true;
    F->GaveWay = false;
    F->Question = Question;
    F->Answer.reset();
  }
  // The page has until MaxPageSilence from now to show that it is still there.
  if (FBoard) FBoard->Heard();
  // Others' jobs may run on this job's place while it waits on the browser.
  const bool released = GSlot.Client != nullptr && !GSlot.Released;
  std::uint64_t waitId = 0;
  if (released) {
    GSlot.Released = true;
    std::weak_ptr<TState> weak = F;
    const auto givers = Pool().Release(
        *GSlot.Client,
        [weak] {
          if (auto S = weak.lock()) {
            std::lock_guard<std::mutex> lk(S->Lock);
            S->GaveWay = true;
            S->Changed.notify_all();
          }
        },
        waitId);
    for (const auto& g : givers)
      if (g) g();
  }
  // The page's poll shows the question now rather than at its next round.
  if (FBoard) FBoard->AskingChanged(1);
  struct TAsked {
    TIWJobBoard* Board;
    ~TAsked() {
      if (Board) Board->AskingChanged(-1);
    }
  } asked{FBoard.get()};
  std::unique_lock<std::mutex> lk(F->Lock);
  const auto until = std::chrono::steady_clock::now() + MaxAnswerWait;
  bool silent = false;
  while (!F->Answer && !F->Cancelled && !F->GaveWay) {
    F->RunQueued(lk);
    // A call that ran for a request (a page drawn meanwhile) was refused for the work's memory:
    // the job ends rather than wait on an answer it can no longer act on.
    if (rt::WorkStopAsked()) break;
    // The board's Heard wakes the question too (its page may have been heard earlier than thought).
    const auto heard = FBoard ? FBoard->LastHeard() + MaxPageSilence : until;
    if (FBoard && std::chrono::steady_clock::now() >= heard) {
      silent = true;
      break;
    }
    if (F->Changed.wait_until(lk, std::min(until, heard),
                              [&] { return F->Answer || F->Cancelled || F->GaveWay || !F->Calls.empty() || F->Recheck; })) {
      F->Recheck = false;
      continue;
    }
    if (std::chrono::steady_clock::now() >= until) break;  // nobody answered in time
  }
  F->Asking = false;
  F->Question.clear();
  const bool refused = F->Cancelled || F->GaveWay || silent || !F->Answer;
  std::optional<std::string> answer = refused ? std::nullopt : std::exchange(F->Answer, std::nullopt);
  lk.unlock();
  if (released) {
    GSlot.Released = false;
    // Calls that requests queue while the job waits for its place run meanwhile.
    const auto RunCalls = [this] {
      std::unique_lock<std::mutex> lk(F->Lock);
      F->RunQueued(lk);
    };
    Pool().Resume(*GSlot.Client, refused, waitId, F->Turn, F->Stop, F->CallsQueued, RunCalls);
    GSlot.Since = PoolNow();
  }
  return answer;
}

std::string TIWWorker::Question() const {
  std::lock_guard<std::mutex> lk(F->Lock);
  return F->Asking ? F->Question : std::string();
}

bool TIWWorker::Answer(const std::string& Value) {
  std::lock_guard<std::mutex> lk(F->Lock);
  if (!F->Asking || F->Answer) return false;
  F->Answer = Value;
  F->Changed.notify_all();
  return true;
}

}  // namespace web
