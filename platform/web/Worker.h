#pragma once
// Work that runs off the request. A session starts a long job (preparing, exporting or searching
// a report) on a TIWWorker and keeps answering events meanwhile; a timer of its page polls the
// job's progress. Jobs of every session run on one pool of a bounded number of threads, of which
// one client address holds at most a share; a job past either waits its turn in the pool's queue
// (Queued(), Place()), where the addresses take turns. A few threads past the pool's size are kept
// for addresses holding no place, so that a flood of others' jobs never keeps them waiting. A
// job waiting on the browser's answer gives its place in the pool back meanwhile. A long job that
// has run for JobTurnSlice gives its place up at its next safe point while another address's job
// waits. Every job that wants a place (new, answered, or having given its place up) waits in its
// address's queue, and a place that comes free goes to the next address in turn: to the one job
// whose turn it is. The job and the session meet only
//   - at safe points, where calls a request queued run on the job's thread between its steps
//     (so a request may read what the job builds without both touching it at once), and
//   - through questions the job asks the browser and waits on; Cancel, the session's end, no
//     answer within MaxAnswerWait or a page silent for MaxPageSilence (its tab was closed) wake
//     it with a refusal, so nothing is left waiting.
// The job never takes the session's lock and must not touch the session's forms.
//
// A worker started on a request belongs to that request's session: the session's job board
// (TIWJobBoard) counts its jobs, cancels them when the session ends and tells the page's poll the
// moment a job asks a question or ends.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace web {

// Threads of the job pool: jobs of every session running at once. The server sizes its pool to
// the CPUs it may run on (DefaultJobThreads), at most this many: more threads than cores only
// share the cores among more jobs, so each address's job runs slower, while the pool's turns hand
// the places round by address.
constexpr std::size_t DefaultMaxJobThreads = 16;
constexpr std::size_t JobThreadsPerCpu = 1;
// The least pool: a job that waits with its place held (for memory or pixels others give back)
// leaves another running.
constexpr std::size_t MinJobThreads = 2;
// The server's job threads run at this nice value (a lower scheduling priority) while its request
// threads keep theirs: a click, an open or a poll of any user is run ahead of preparations,
// exports and searches, which take what the requests leave of the cores. Lowering needs no
// privilege. The job of an address that holds no place and wants no other (a user's one export
// or preparation beside a flood's) runs at the requests' priority where the process may raise a
// thread's priority back (root, CAP_SYS_NICE or RLIMIT_NICE); without that right it runs at the
// jobs' too.
constexpr int JobThreadNice = 19;
// Jobs of one client address (ClientKey) running at once; its further jobs wait in the queue
// while other clients' jobs run.
constexpr std::size_t DefaultMaxJobsPerClient = 4;
// Running time a job keeps its place for, from when it got it, before it gives it up at a safe
// point to another address's waiting job: long beside a hand-over, short beside a user's wait.
constexpr std::chrono::milliseconds JobTurnSlice{75};

// Threads past DefaultMaxJobThreads kept for addresses that hold no place (a job waiting on the
// browser's answer counting as one held): such an address's job starts on one while the pool is
// full with others' jobs.
constexpr std::size_t DefaultReservedJobThreads = 4;
// A job waiting on the browser's answer gives its place in the pool back, whatever its
// address's count of such jobs; what bounds them is the memory they hold meanwhile (the waiting
// thread's stack in use and the form it shows), counted AskingJobBytes each. Past an address's
// share its own oldest waiting job gives way (its question is refused); past the whole, the
// oldest of the address that has most waiting does.
constexpr std::size_t AskingJobBytes = std::size_t{1} << 20;
constexpr std::size_t DefaultMaxAskingJobBytes = std::size_t{128} << 20;
constexpr std::size_t DefaultMaxAskingJobBytesPerClient = std::size_t{16} << 20;

// The pool's size for a process that may run on Cpus CPUs: JobThreadsPerCpu each, within
// MinJobThreads and DefaultMaxJobThreads; its kept threads (DefaultReservedJobThreads) no more
// than that.
std::size_t JobThreadsForCpus(std::size_t Cpus);
std::size_t ReservedJobThreadsForCpus(std::size_t Cpus);  // Cpus: UsableCpus() (HttpServer.h)
// The nice value pool threads run jobs at (0: as the thread that started them), the caller's
// own being the requests'; set at start-up (or in tests) before the first job.
void SetJobThreadNice(int Nice);

// The pool's limits (process-wide; at start-up, or in tests). Zero leaves MaxThreads and
// MaxPerClient as they are; an empty optional leaves the others.
void SetJobPoolLimits(std::size_t MaxThreads, std::size_t MaxPerClient,
                      std::optional<std::size_t> Reserved = std::nullopt,
                      std::optional<std::size_t> MaxAskingBytesPerClient = std::nullopt,
                      std::optional<std::size_t> MaxAskingBytes = std::nullopt);
// The pool's figures: threads that exist, jobs running (holding a place), jobs queued, jobs
// waiting on an answer with their place given back, begun jobs waiting for a place again (they
// gave theirs up at a safe point, or their question was answered); times such a waiting job was
// woken (handed its place, or for a call or its cancel).
struct TIWJobPoolCounts {
  std::size_t Threads = 0, Running = 0, Queued = 0, Asking = 0, Yielding = 0;
  std::uint64_t TurnWakeups = 0;
};
TIWJobPoolCounts JobPoolCounts();
// The clock JobTurnSlice is measured by; nullptr: the steady clock. For tests.
void SetJobPoolClock(std::chrono::steady_clock::time_point (*Now)());

// The jobs of one session, as the server sees them (thread-safe).
class TIWJobBoard {
public:
  // Jobs of the session started and not ended (those waiting in the pool's queue too).
  int Running() const;
  // Cancels every job of the session: questions are refused, the jobs' cancel hooks run.
  void CancelAll();
  // Jobs of the session waiting on the browser's answer: a poll then has nothing to wait for.
  int Asking() const;
  // Changes the page's poll waits for: a job asked a question or ended.
  std::uint64_t Version() const;
  // Waits until Version() differs from Seen, no job runs, or Timeout passes; true on a change.
  bool WaitChange(std::uint64_t Seen, std::chrono::milliseconds Timeout) const;
  void Notify();
  // The session's page was heard from (any request of it) at At: a question of its jobs waits
  // while the page keeps coming; silent for MaxPageSilence, the page is taken as closed.
  void Heard(std::chrono::steady_clock::time_point At = std::chrono::steady_clock::now());
  std::chrono::steady_clock::time_point LastHeard() const;

  // A worker's job joins the board when it starts and leaves it when it has ended.
  struct TState;
  void Add(const std::shared_ptr<TState>& Job);
  void Remove(const TState* Job);
  void AskingChanged(int Delta);

private:

  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  std::uint64_t FVersion = 0;
  int FAsking = 0;
  std::chrono::steady_clock::time_point FHeard = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<TState>> FJobs;
};

class TIWWorker {
public:
  // How long a question waits for the browser's answer before it counts as refused.
  static constexpr std::chrono::minutes MaxAnswerWait{10};
  // How long a question waits without a request from its session's page (which keeps asking,
  // IW's "alive", while a question is shown): past it the page was closed and the question is
  // refused.
  static constexpr std::chrono::seconds MaxPageSilence{60};

  TIWWorker();
  // Cancels a running job and waits for it to end. The server never frees a session whose job
  // runs (it cancels the job and frees the session once the job has ended), so this returns at once.
  ~TIWWorker();
  TIWWorker(const TIWWorker&) = delete;
  TIWWorker& operator=(const TIWWorker&) = delete;

  using TJob = std::function<void(TIWWorker& Worker)>;
  // Starts the job on the pool (queued while the pool or the client's share is full); false
  // (nothing started) while a job runs. OnCancel runs on the thread that cancels (a request, the
  // server's reaper): it stops what the job runs (a report's Terminated) without waiting for it.
  bool Start(TJob Job, std::function<void()> OnCancel = {});
  bool Running() const;
  // The job waits in the pool's queue; Place() jobs are ahead of it (1: it is next).
  bool Queued() const;
  std::size_t Place() const;
  // True once after a job has ended (finished, failed or cancelled): the poll that sees it.
  bool TakeFinished();
  // What the last job raised; empty when it ended normally or a Cancel stopped it.
  std::string Error() const;
  // Waits until the running job has ended.
  void Wait();
  // Counts the jobs started, so that something per job can tell one job from the next.
  std::uint64_t JobNumber() const;

  // Asks the job to stop: Cancelled() turns true, a waiting question is refused and the job's
  // OnCancel runs; a queued job ends without running.
  void Cancel();
  bool Cancelled() const;

  // ---- progress: written by the job, read by the polling requests ----
  void SetProgress(const std::string& Text, int Count);
  std::string ProgressText() const;
  int ProgressCount() const;

  // ---- safe points ----
  // On a request: runs Fn on the job's thread at its next safe point and waits for it. Without a
  // running job Fn runs at once on the caller's thread. False when the job reached no safe point
  // within Timeout (Fn then never runs).
  bool RunAtSafePoint(const std::function<void()>& Fn, std::chrono::milliseconds Timeout);
  // On the job's thread: runs the calls that requests queued, and gives the job's place up for a
  // turn when it has held it for JobTurnSlice and another address's job waits.
  void SafePoint();

  // ---- questions ----
  // On the job's thread: Question waits for the browser's answer (a safe point meanwhile);
  // nullopt when refused (Cancel, the worker's end, no answer within MaxAnswerWait, the page
  // silent for MaxPageSilence).
  std::optional<std::string> Ask(const std::string& Question);
  // On a request: the question waiting for an answer; empty when none.
  std::string Question() const;
  // On a request: answers the waiting question; false when none waits.
  bool Answer(const std::string& Value);

private:
  // Puts a started job on the board and in the pool.
  bool Enqueue(TJob Job);
  std::shared_ptr<TIWJobBoard::TState> F;
  std::shared_ptr<TIWJobBoard> FBoard;
};

}  // namespace web
