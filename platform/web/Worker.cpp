#include "platform/web/Worker.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <utility>

#include "platform/rt/Budget.h"
#include "platform/web/Application.h"
#include "platform/web/HttpServer.h"

namespace web {

namespace {

// A pool thread with nothing to run ends after this; the next job starts a new one.
constexpr std::chrono::seconds IdleThreadLife{10};

// One pool for the jobs of every session. Its threads take the first queued job whose client is
// below its share; a job of a client at its share waits while later jobs of others run.
class TJobPool {
public:
  std::uint64_t Submit(std::string Client, std::function<void()> Run) {
    std::lock_guard<std::mutex> lk(FLock);
    const std::uint64_t Ticket = FNextTicket++;
    FQueue.push_back({Ticket, std::move(Client), std::move(Run)});
    Dispatch();
    return Ticket;
  }

  // Takes a queued job out; false when a thread has taken it already.
  bool Remove(std::uint64_t Ticket) {
    std::lock_guard<std::mutex> lk(FLock);
    for (auto it = FQueue.begin(); it != FQueue.end(); ++it)
      if (it->Ticket == Ticket) {
        FQueue.erase(it);
        return true;
      }
    return false;
  }

  std::size_t Place(std::uint64_t Ticket) const {
    std::lock_guard<std::mutex> lk(FLock);
    for (std::size_t i = 0; i < FQueue.size(); ++i)
      if (FQueue[i].Ticket == Ticket) return i + 1;
    return 0;
  }

  void SetLimits(std::size_t MaxThreads, std::size_t MaxPerClient) {
    std::lock_guard<std::mutex> lk(FLock);
    if (MaxThreads) FMaxThreads = MaxThreads;
    if (MaxPerClient) FMaxPerClient = MaxPerClient;
    // Idle threads past a lower cap end.
    FWork.notify_all();
    Dispatch();
  }

  TIWJobPoolCounts Counts() const {
    std::lock_guard<std::mutex> lk(FLock);
    return {FThreads, FRunning, FQueue.size()};
  }

private:
  struct TEntry {
    std::uint64_t Ticket;
    std::string Client;
    std::function<void()> Run;
  };

  // A job without an address (no request started it) is nobody's share.
  bool Runnable(const TEntry& E) const {
    if (E.Client.empty()) return true;
    const auto it = FClientRunning.find(E.Client);
    return it == FClientRunning.end() || it->second < FMaxPerClient;
  }

  std::deque<TEntry>::iterator NextRunnable() {
    // The cap counts running jobs: threads left from before a lower cap only idle.
    if (FRunning >= FMaxThreads) return FQueue.end();
    return std::find_if(FQueue.begin(), FQueue.end(), [this](const TEntry& E) { return Runnable(E); });
  }

  // Wakes an idle thread, or starts one within the cap, when a queued job may run. Lock held.
  void Dispatch() {
    if (NextRunnable() == FQueue.end()) return;
    if (FIdle > 0) {
      FWork.notify_one();
      return;
    }
    if (FThreads >= FMaxThreads) return;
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
      auto it = NextRunnable();
      if (it == FQueue.end()) {
        if (FThreads > FMaxThreads) break;
        ++FIdle;
        const bool woken = FWork.wait_for(lk, IdleThreadLife, [this] {
          return NextRunnable() != FQueue.end() || FThreads > FMaxThreads;
        });
        --FIdle;
        if (!woken) break;
        continue;
      }
      TEntry E = std::move(*it);
      FQueue.erase(it);
      ++FRunning;
      if (!E.Client.empty()) ++FClientRunning[E.Client];
      lk.unlock();
      E.Run();
      E.Run = nullptr;
      lk.lock();
      --FRunning;
      if (!E.Client.empty()) {
        auto c = FClientRunning.find(E.Client);
        if (c != FClientRunning.end() && --c->second == 0) FClientRunning.erase(c);
      }
      // This thread takes the next job itself; a job of another client may be runnable now too.
      if (FIdle > 0) FWork.notify_one();
    }
    --FThreads;
  }

  mutable std::mutex FLock;
  std::condition_variable FWork;
  std::deque<TEntry> FQueue;
  std::unordered_map<std::string, std::size_t> FClientRunning;
  std::size_t FThreads = 0, FIdle = 0, FRunning = 0;
  std::size_t FMaxThreads = DefaultMaxJobThreads, FMaxPerClient = DefaultMaxJobsPerClient;
  std::uint64_t FNextTicket = 1;
};

// Never freed: detached pool threads may still be leaving it while the process exits.
TJobPool& Pool() {
  static TJobPool* P = new TJobPool;
  return *P;
}

}  // namespace

void SetJobPoolLimits(std::size_t MaxThreads, std::size_t MaxPerClient) { Pool().SetLimits(MaxThreads, MaxPerClient); }

TIWJobPoolCounts JobPoolCounts() { return Pool().Counts(); }

struct TIWJobBoard::TState {
  struct TCall {
    std::function<void()> Fn;
    bool Done = false;
  };

  std::mutex Lock;
  std::condition_variable Changed;
  bool Running = false, Queued = false, Finished = false, Cancelled = false;
  std::uint64_t Ticket = 0;  // in the pool's queue
  std::string Error, ProgressText;
  int ProgressCount = 0;
  std::uint64_t JobNumber = 0;
  std::deque<std::shared_ptr<TCall>> Calls;
  bool Asking = false;
  std::string Question;
  std::optional<std::string> Answer;
  std::function<void()> OnCancel;

  void RunQueued(std::unique_lock<std::mutex>& lk) {
    while (!Calls.empty()) {
      std::shared_ptr<TCall> call = Calls.front();
      Calls.pop_front();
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
    hook = S->OnCancel;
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
    if (!j->Running) continue;
    j->Cancelled = true;
    TMarked m{j, j->OnCancel};
    if (j->Queued && j->Ticket != 0 && Pool().Remove(j->Ticket)) {
      m.Removed = true;
      j->Queued = false;
    }
    marked.push_back(std::move(m));
  }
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
    F->Error.clear();
    F->ProgressText.clear();
    F->ProgressCount = 0;
    F->OnCancel = std::move(OnCancel);
  }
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
  F->Changed.notify_all();
  if (F->Changed.wait_for(lk, Timeout, [&] { return call->Done; })) return true;
  // Not reached in time: taken back unless it is running at this moment.
  for (auto it = F->Calls.begin(); it != F->Calls.end(); ++it) {
    if (*it == call) {
      F->Calls.erase(it);
      return false;
    }
  }
  F->Changed.wait(lk, [&] { return call->Done; });
  return true;
}

void TIWWorker::SafePoint() {
  std::unique_lock<std::mutex> lk(F->Lock);
  F->RunQueued(lk);
}

std::optional<std::string> TIWWorker::Ask(const std::string& Question) {
  {
    std::lock_guard<std::mutex> lk(F->Lock);
    if (F->Cancelled) return std::nullopt;
    F->Asking = true;
    F->Question = Question;
    F->Answer.reset();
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
  while (!F->Answer && !F->Cancelled) {
    F->RunQueued(lk);
    if (F->Changed.wait_until(lk, until, [&] { return F->Answer || F->Cancelled || !F->Calls.empty(); })) continue;
    break;  // nobody answered in time
  }
  F->Asking = false;
  F->Question.clear();
  if (F->Cancelled) return std::nullopt;
  return std::exchange(F->Answer, std::nullopt);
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
