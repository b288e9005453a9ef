#pragma once
// Turns at the CPU for request work. A server's request threads outnumber its cores; left to the
// system's scheduler, a flood of heavy requests from many addresses shares the cores evenly with
// an honest user's click, which then gets one part in as many. A gate hands out as many turns as
// the process has CPUs. A thread that does long work for a client (one under a TTurnScope) takes
// a turn at its first checkpoint (the checks a load, a layout or a drawing already makes at every
// object: WorkStopAsked) and, when a thread of an address that has used less waits, gives its turn
// over at its next checkpoint and waits for the next in that order.
//
// Where a waiting thread stands is what its address's turns took over the last seconds (halved
// every TurnUseHalfLife) and what its own request has had of turns so far: a request just begun,
// of an address that ran little lately, goes before long requests, however many addresses send
// them. Among those standing about equal (TurnUseMargin), a turn held for TurnRound goes round.
//
// A flood's addresses, each given its small part of the CPU, use less per address than an honest
// user who asked a few heavy things lately; by use alone he would wait behind a request of every
// one of them. Two kinds of request therefore stand first. A request of a rested address (one that
// had no request in the server for TurnIdleGap before this one, as its transport tells: Present)
// stands before every other until the address has had TurnRestedWork of turns since it came back,
// while it has had requests in the server for less than TurnRestedPresence of the last seconds
// (its presence, halved every TurnPresenceHalfLife): an honest user pauses between his steps and
// his steps are short; an address that never stops is never rested, nor one of a flood that
// stalls for a moment, nor one whose request has waited long (a flood's addresses as it begins).
// Among rested addresses the one back most recently goes first (a click after its pause, not the
// flood's requests that came back before it and still wait). Then a
// lone request (its address has no other request in the server: none running, none waiting for a
// worker or a turn) that has had less than TurnLoneWork of turns: a flooding address that keeps
// several requests in gains nothing over him. Each kind stands among its own by what the request
// has had. Requests standing first never lock the others out, however many addresses keep sending
// them: after TurnOthersEvery turns given in a row to them while others waited, the best of the
// others has a turn, kept for TurnRound. Nor does any request wait for ever behind requests that
// keep coming after it and stand before it (TurnLongWait).
//
// Nothing waits on a holder that cannot go on: a holder that has not passed a checkpoint for
// TurnSlice (waiting on a job, the browser, a lock, I/O or a library's long call) does not count
// against the turns, and gives its turn back to the order when it comes to its next checkpoint. A
// thread waiting for a turn ends its wait when its work is asked to stop. Threads under no
// TTurnScope (jobs, housekeeping) never wait, nor one under a TTurnWaitOff (a lock others need is
// held). The common case, nobody waiting, costs a checkpoint one relaxed load of its own flag.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace rt {

// A holder silent this long (no checkpoint passed) counts as blocked, not against the turns;
// waiters look at the holders again this often.
constexpr auto TurnSlice = std::chrono::milliseconds(60);
// Among addresses whose use differs by less than TurnUseMargin, a turn held this long goes round.
constexpr auto TurnRound = std::chrono::milliseconds(250);
// What an address's turns took (seconds of turns) halves over this time.
constexpr auto TurnUseHalfLife = std::chrono::seconds(2);
// Standings closer than this are about equal (seconds of turns). Wide enough that a request that
// needs a little (a Report) mostly ends within the turn it has: with a narrower margin, many such
// requests begun together share the CPU until each is nearly done, and none ends soon.
constexpr double TurnUseMargin = 0.15;
// A lone request stands before the others until it has had this much of turns (seconds).
constexpr double TurnLoneWork = 0.5;
// An address with no request in the server for this long is rested when its next one comes; its
// requests stand before all others until it has had TurnRestedWork of turns (seconds) since, while
// its presence (the part of the last seconds it had requests in the server, halved every
// TurnPresenceHalfLife) stays below TurnRestedPresence: a user's steps and their pictures, not a
// flood's address that was in the server nearly all along (one that stalled a second, one whose
// first request has waited a while as the flood began).
constexpr auto TurnIdleGap = std::chrono::seconds(1);
constexpr double TurnRestedWork = 0.5;
constexpr auto TurnPresenceHalfLife = std::chrono::seconds(2);
constexpr double TurnRestedPresence = 0.5;
// After this many turns in a row given to requests standing first (rested or lone) while others
// waited, the best of the others has one, kept for TurnRound.
constexpr std::size_t TurnOthersEvery = 8;
// Nothing stands before a request for ever: one that has waited TurnLongWait for a turn while
// TurnOthersEvery turns went to requests that came after it (a lone request that has had a little,
// behind the fresh requests of a flood that keep coming) has the next turn a request's end frees,
// kept for TurnRound; such turns begin at most every TurnLongWaitGap, so that they take at most
// half of one turn and a rested user's click still finds the others'. A turn a holder gives over
// goes to the waiter it was asked for.
constexpr auto TurnLongWait = std::chrono::seconds(1);
constexpr auto TurnLongWaitGap = 2 * TurnRound;
// Addresses whose use the gate remembers at most; past it the idle ones that used least go first.
constexpr std::size_t MaxTurnAddresses = 4096;

class TTurnGate;

namespace detail {
// Told when the calling thread begins and ends only waiting (TOnlyWaiting, Mark) or waiting for a
// turn (TurnWait): the request's transport counts its handler as waiting meanwhile; asked whether
// the request's address has other requests in the server (Others, from any thread).
struct TWaitHook {
  void (*Mark)(void* Ctx, bool Waiting) = nullptr;
  void* Ctx = nullptr;
  void (*TurnWait)(void* Ctx, bool Waiting) = nullptr;
  bool (*Others)(void* Ctx) = nullptr;
};
// A thread's place at the gate while a TTurnScope lives on it.
struct TTurnSlot {
  // Checkpoints passed (written by its own thread only), for the blocked-holder rule.
  std::atomic<std::uint32_t> Passes{0};
  // The next checkpoint takes the slow way: take a turn, give it over, or come back from blocked.
  std::atomic<bool> Ask{true};
  TTurnGate* Gate = nullptr;
  std::string Key;
  // The rest is the gate's, under its lock.
  enum class TState { Idle, Holding, Waiting } State = TState::Idle;
  bool Blocked = false;  // a holder counted as blocked
  bool Granted = false;  // a waiter given a turn
  bool Asked = false;    // a holder asked to give its turn over
  bool ForOthers = false;  // given for the others' sake (TurnOthersEvery, TurnLongWait): kept for TurnRound
  std::uint64_t Seq = 0;
  std::int64_t WaitSince = 0;    // gate time its wait began
  std::uint32_t PassedOver = 0;  // turns given meanwhile to requests that came to the gate after it
  std::int64_t TurnSince = 0;  // gate time its turn began
  double Attained = 0;          // seconds of turns its request had before this one
  std::uint64_t Number = 0;     // its turn's place among those the gate gave
  std::uint32_t SeenPasses = 0;
  std::int64_t SeenAt = 0;
  std::condition_variable Wake;
  // The request's transport, as it was when the scope began (it outlives the scope).
  TWaitHook Hook;
};
inline constinit thread_local TTurnSlot* tTurn = nullptr;
inline constinit thread_local int tTurnWaitOff = 0;
void TurnCheckpointSlow(TTurnSlot& Slot);
inline constinit thread_local TWaitHook tWaitHook{};
inline constinit thread_local int tOnlyWaiting = 0;
void GiveTurnBack(TTurnSlot& Slot);
}  // namespace detail

// A checkpoint of gated work (WorkStopAsked calls it): may wait for a turn.
inline void TurnCheckpoint() {
  if (detail::TTurnSlot* S = detail::tTurn) {
    S->Passes.store(S->Passes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (S->Ask.load(std::memory_order_relaxed)) detail::TurnCheckpointSlow(*S);
  }
}

class TTurnGate {
public:
  // Clock: the gate's time in ns (tests drive their own); none: the steady clock.
  explicit TTurnGate(std::size_t Turns = 0, std::function<std::int64_t()> Clock = {});
  ~TTurnGate();
  TTurnGate(const TTurnGate&) = delete;
  TTurnGate& operator=(const TTurnGate&) = delete;

  // 0: no gate (every TTurnScope passes through without a slot).
  void SetTurns(std::size_t Turns);
  std::size_t Turns() const { return FTurns.load(std::memory_order_relaxed); }

  struct TStats {
    std::size_t Holding = 0, Waiting = 0, Blocked = 0, Asked = 0, Addresses = 0;
    std::uint64_t Grants = 0;
    std::int64_t OldestTurnNs = 0;  // how long the oldest unblocked turn has been held
    // The standing of the thread at the gate that stands first (infinity: none).
    double LeastStanding = 0;
    // Nothing would change at the next look: no free turn for a waiter, no holder to ask.
    bool Settled = false;
  };
  TStats Stats() const;  // (looks, changes nothing)
  // What an address's turns took, halved every TurnUseHalfLife, in seconds of turns now.
  double Use(const std::string& Key) const;
  // Told by the requests' transport: the address's requests in the server went from none to some
  // (Busy), or back to none.
  void Present(const std::string& Key, bool Busy);
  // Whether a request of the address stands as rested now (see TurnIdleGap).
  bool Rested(const std::string& Key) const;
  // The part of the last seconds the address had requests in the server (0 to 1; see
  // TurnPresenceHalfLife).
  double Presence(const std::string& Key) const;
  // Seconds since the address came back from its pause (0: none of its requests is in now, its
  // next comes back now): among rested addresses, the one back most recently stands first.
  double RestedFor(const std::string& Key) const;

private:
  friend class TTurnScope;
  friend void detail::TurnCheckpointSlow(detail::TTurnSlot&);
  friend void detail::GiveTurnBack(detail::TTurnSlot&);
  struct TImpl;
  std::unique_ptr<TImpl> F;
  std::atomic<std::size_t> FTurns{0};
};

// The process's gate for request work; its turns are set at the server's start (0 until then).
TTurnGate& RequestTurns();

// The calling thread's work is gated for Key (an address) until the scope ends; its turn is taken
// at its first checkpoint and given back here. Scopes do not nest: an inner one changes nothing.
class TTurnScope {
public:
  explicit TTurnScope(std::string Key, TTurnGate& Gate = RequestTurns());
  ~TTurnScope();
  TTurnScope(const TTurnScope&) = delete;
  TTurnScope& operator=(const TTurnScope&) = delete;

private:
  std::unique_ptr<detail::TTurnSlot> FSlot;
};

// The place of the calling thread's turn among those its gate gave (1 the first); 0: it holds none.
std::uint64_t TurnNumber();

// While one lives, the calling thread only waits for something outside its own work (a held poll
// for a change, a job, the browser): a turn it holds goes back to the order at once (it comes back
// at its next checkpoint, as a blocked holder's does), and the request's transport does not count
// its handler against its address's share of the workers, so that a user's poll held open does not
// keep his next click waiting. Scopes nest; the outermost one counts.
class TOnlyWaiting {
public:
  TOnlyWaiting() {
    if (detail::tOnlyWaiting++ != 0) return;
    if (detail::TTurnSlot* S = detail::tTurn) detail::GiveTurnBack(*S);
    if (detail::tWaitHook.Mark) detail::tWaitHook.Mark(detail::tWaitHook.Ctx, true);
  }
  ~TOnlyWaiting() {
    if (--detail::tOnlyWaiting != 0) return;
    if (detail::tWaitHook.Mark) detail::tWaitHook.Mark(detail::tWaitHook.Ctx, false);
  }
  TOnlyWaiting(const TOnlyWaiting&) = delete;
  TOnlyWaiting& operator=(const TOnlyWaiting&) = delete;
};

// Set by the transport around a handler: whom TOnlyWaiting tells (a scope open when it is set
// tells it at once; one open when it ends is told nothing more).
class TWaitHookScope {
public:
  TWaitHookScope(void (*Mark)(void*, bool), void* Ctx, void (*TurnWait)(void*, bool) = nullptr,
                 bool (*Others)(void*) = nullptr)
      : FOld(detail::tWaitHook) {
    detail::tWaitHook = {Mark, Ctx, TurnWait, Others};
  }
  ~TWaitHookScope() { detail::tWaitHook = FOld; }
  TWaitHookScope(const TWaitHookScope&) = delete;
  TWaitHookScope& operator=(const TWaitHookScope&) = delete;

private:
  detail::TWaitHook FOld;
};

// While one lives, the calling thread's checkpoints never wait (it holds a lock others need).
class TTurnWaitOff {
public:
  TTurnWaitOff() { ++detail::tTurnWaitOff; }
  ~TTurnWaitOff() { --detail::tTurnWaitOff; }
  TTurnWaitOff(const TTurnWaitOff&) = delete;
  TTurnWaitOff& operator=(const TTurnWaitOff&) = delete;
};

}  // namespace rt
