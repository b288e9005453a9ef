// Object handles taken, resolved and given back by many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/rt/Classes.h"
#include "platform/rt/Variants.h"
#include "platform/rt/WorkAccount.h"

namespace {

struct TMarked : rt::TObject {
  explicit TMarked(int AOwner) : Owner(AOwner) {}
  int Owner;
};

// Threads make objects, take their handles, resolve their own and each other's live handles and
// free the objects, some on another thread than made them; the handles of freed objects are
// published for all to try. A stale handle never resolves (not even to the object that took its
// slot), a live one always resolves to its object.
TEST(ObjectHandles, ManyThreadsMakeFreeAndResolveAtOnceAndNoStaleHandleResolves) {
  constexpr int Threads = 8, Rounds = 4000, Kept = 16, Board = 256;
  std::atomic<std::int64_t> Stale[Board];
  // An object handed to each thread to free, null when none.
  std::atomic<TMarked*> Handed[Threads];
  for (auto& S : Stale) S.store(0);
  for (auto& H : Handed) H.store(nullptr);
  std::atomic<long> StaleResolved{0}, LiveWrong{0}, Tried{0};
  std::atomic<bool> Go{false};
  auto Free = [&](TMarked* O, std::mt19937& Rng) {
    const std::int64_t H = rt::VarFromObject(O).ToInt64();
    delete O;
    // After the object is gone its handle goes up for the others to try.
    Stale[Rng() % Board].store(H, std::memory_order_release);
    if (rt::VarFindObject(rt::Variant(static_cast<long long>(H))) != nullptr) ++StaleResolved;
  };
  std::vector<std::thread> Workers;
  for (int T = 0; T < Threads; ++T) {
    Workers.emplace_back([&, T] {
      std::mt19937 Rng(static_cast<unsigned>(T) * 7919u + 1u);
      std::vector<std::unique_ptr<TMarked>> Mine;
      while (!Go.load()) std::this_thread::yield();
      for (int R = 0; R < Rounds; ++R) {
        auto O = std::make_unique<TMarked>(T);
        const rt::Variant V = rt::VarFromObject(O.get());
        if (rt::VarToObject(V) != O.get() || !rt::VarFromObject(O.get()).Identical(V)) ++LiveWrong;
        Mine.push_back(std::move(O));
        // Every kept object still resolves to itself while the others churn.
        for (const auto& K : Mine)
          if (rt::VarFindObject(rt::VarFromObject(K.get())) != K.get()) ++LiveWrong;
        if (static_cast<int>(Mine.size()) >= Kept) {
          const std::size_t At = Rng() % Mine.size();
          TMarked* Out = Mine[At].release();
          Mine.erase(Mine.begin() + static_cast<std::ptrdiff_t>(At));
          // Every other one is freed by the next thread.
          if (R % 2 == 0) {
            if (TMarked* Was = Handed[(T + 1) % Threads].exchange(Out)) Free(Was, Rng);
          } else {
            Free(Out, Rng);
          }
        }
        if (TMarked* Mine2 = Handed[T].exchange(nullptr)) Free(Mine2, Rng);
        for (int I = 0; I < 4; ++I) {
          const std::int64_t H = Stale[Rng() % Board].load(std::memory_order_acquire);
          if (H == 0) continue;
          ++Tried;
          if (rt::VarFindObject(rt::Variant(static_cast<long long>(H))) != nullptr) ++StaleResolved;
        }
      }
    });
  }
  Go.store(true);
  for (auto& W : Workers) W.join();
  std::mt19937 Rng(1);
  for (auto& H : Handed)
    if (TMarked* O = H.exchange(nullptr)) Free(O, Rng);
  EXPECT_EQ(StaleResolved.load(), 0);
  EXPECT_EQ(LiveWrong.load(), 0);
  EXPECT_GT(Tried.load(), Threads * Rounds);
}

// Threads asking at once for the first handle of one object all get the same one, and it is the
// object's until it dies.
TEST(ObjectHandles, FirstHandlesOfOneObjectAskedAtOnceAgree) {
  constexpr int Threads = 4, Objects = 200;
  std::vector<std::unique_ptr<TMarked>> Made;
  for (int N = 0; N < Objects; ++N) Made.push_back(std::make_unique<TMarked>(N));
  std::vector<std::vector<std::int64_t>> Got(Threads, std::vector<std::int64_t>(Objects));
  std::barrier Together(Threads);
  std::vector<std::thread> Askers;
  for (int T = 0; T < Threads; ++T)
    Askers.emplace_back([&, T] {
      for (int N = 0; N < Objects; ++N) {
        Together.arrive_and_wait();
        Got[static_cast<std::size_t>(T)][static_cast<std::size_t>(N)] = rt::VarFromObject(Made[static_cast<std::size_t>(N)].get()).ToInt64();
      }
    });
  for (auto& A : Askers) A.join();
  for (std::size_t N = 0; N < Made.size(); ++N) {
    for (const auto& Of : Got) ASSERT_EQ(Of[N], Got[0][N]) << "object " << N;
    EXPECT_EQ(rt::VarFindObject(rt::Variant(static_cast<long long>(Got[0][N]))), Made[N].get());
  }
  Made.clear();
  for (std::size_t N = 0; N < static_cast<std::size_t>(Objects); ++N)
    EXPECT_EQ(rt::VarFindObject(rt::Variant(static_cast<long long>(Got[0][N]))), nullptr);
}

int GAllocations = 0;

// A handle's end allocates nothing (it runs in destructors, and after a refusal); the table that
// holds the handles grows counted to no work.
TEST(ObjectHandles, GivingBackNeverAllocatesAndTheTableIsCountedToNoWork) {
  rt::TMemoryAccount Work;
  std::vector<std::unique_ptr<TMarked>> Objects;
  {
    rt::TMemoryAccountScope Scope(&Work);
    rt::SetMemoryCountStepForTests(1);
    Objects.reserve(20000);
    for (int I = 0; I < 20000; ++I) Objects.push_back(std::make_unique<TMarked>(I));
    const std::int64_t Before = Work.Live();
    // Twenty thousand handles need slots past the table's first segments.
    for (const auto& O : Objects) rt::VarFromObject(O.get());
    EXPECT_LT(Work.Live() - Before, std::int64_t{64} * 1024);
    rt::SetMemoryCountStepForTests(0);
  }
  rt::ObserveAllocationsForTests([](std::size_t) { ++GAllocations; });
  Objects.clear();
  rt::ObserveAllocationsForTests(nullptr);
  EXPECT_EQ(GAllocations, 0);
}

}  // namespace
