// What work allocates is counted on the threads that do it, and refused past what its holder may
// have; what asks the work to stop reaches the loops that read the stop.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/WorkAccount.h"

namespace {

// Allocations the optimiser cannot leave out.
std::vector<std::unique_ptr<char[]>> Blocks(int Count, std::size_t Size) {
  std::vector<std::unique_ptr<char[]>> B;
  for (int I = 0; I < Count; ++I) {
    B.emplace_back(new char[Size]);
    B.back()[Size - 1] = static_cast<char>(I);
  }
  return B;
}

}  // namespace

TEST(WorkAccount, CountsWhatItsScopesAllocateAndFreeOnEveryThread) {
  rt::TMemoryAccount A;
  std::vector<std::unique_ptr<char[]>> Kept;
  {
    rt::TMemoryAccountScope Scope(&A);
    Kept = Blocks(64, 16 << 10);
  }
  EXPECT_GE(A.Live(), 64 * (16 << 10));
  EXPECT_LT(A.Live(), 64 * (16 << 10) + (256 << 10));
  const std::int64_t Held = A.Live();
  {
    rt::TMemoryAccountScope Scope(&A);
    Kept.clear();
  }
  EXPECT_LT(A.Live(), Held / 8);
  // Two threads count into one account; a nested scope of no account counts nothing.
  std::vector<std::unique_ptr<char[]>> One, Two, None;
  std::thread T1([&] {
    rt::TMemoryAccountScope Scope(&A);
    One = Blocks(32, 32 << 10);
    rt::TMemoryAccountScope Nothing(nullptr);
    None = Blocks(32, 32 << 10);
  });
  std::thread T2([&] {
    rt::TMemoryAccountScope Scope(&A);
    Two = Blocks(32, 32 << 10);
  });
  T1.join();
  T2.join();
  EXPECT_GE(A.Live(), 64 * (32 << 10));
  EXPECT_LT(A.Live(), 64 * (32 << 10) + (512 << 10));
  EXPECT_GE(A.Peak(), A.Live());
}

TEST(WorkAccount, PastItsCeilingItAsksAndARefusalEndsTheAllocationWithTheLimitNamed) {
  constexpr std::int64_t Limit = 4 << 20;
  int Asked = 0;
  rt::TMemoryAccount A([&](std::int64_t Live) -> rt::TMemoryAccount::TGrant {
    ++Asked;
    if (Live > Limit) return {false, 0, "past the 4 MiB of TestLimit"};
    return {true, Live + (1 << 20), {}};
  });
  A.SetCeiling(1 << 20);
  std::vector<std::unique_ptr<char[]>> Kept;
  std::string Why;
  {
    rt::TMemoryAccountScope Scope(&A);
    try {
      for (int I = 0; I < 1000; ++I) Kept.emplace_back(new char[64 << 10]);
    } catch (const rt::EMemoryLimit& E) {
      Why = E.what();
    }
    // Once refused, the work is asked to stop, and a load's loop ends with the refusal.
    EXPECT_TRUE(rt::WorkStopAsked());
    EXPECT_THROW(rt::CheckWorkStop(), rt::EMemoryLimit);
  }
  EXPECT_EQ(Why, "past the 4 MiB of TestLimit");
  EXPECT_TRUE(A.Refused());
  EXPECT_EQ(A.Refusal(), Why);
  // Asked about once a grant, not at every block; what was allocated before the refusal stays
  // counted, the refused block does not.
  EXPECT_GE(Asked, 3);
  EXPECT_LE(Asked, 8);
  EXPECT_LE(A.Live(), Limit + rt::MemoryCountStep);
  EXPECT_GE(A.Live(), static_cast<std::int64_t>(Kept.size()) * (64 << 10));
  EXPECT_LE(static_cast<std::int64_t>(Kept.size()) * (64 << 10), Limit);
  // The refused work's own clean-up still allocates, and freeing never asks.
  {
    rt::TMemoryAccountScope Scope(&A);
    Kept.clear();
    std::string Message(1000, 'x');
    EXPECT_EQ(Message.size(), 1000u);
  }
  A.Reset();
  EXPECT_FALSE(A.Refused());
  EXPECT_EQ(A.Live(), 0);
  // Outside a scope nothing is refused, whatever the account says.
  auto Big = Blocks(1, 8 << 20);
  EXPECT_EQ(A.Live(), 0);
}

TEST(WorkAccount, ABlockComesOffTheAccountItWasTakenUnderWhereverItIsFreed) {
  rt::TMemoryAccount A, B;
  std::vector<std::unique_ptr<char[]>> Made;
  {
    rt::TMemoryAccountScope Scope(&A);
    Made = Blocks(40, 32 << 10);
  }
  const std::int64_t Held = A.Live();
  ASSERT_GE(Held, 40 * (32 << 10));
  // Half freed by another thread with no account, half under another account: all off A, none
  // off B; what B allocates meanwhile is B's.
  std::thread([&] { Made.erase(Made.begin(), Made.begin() + 20); }).join();
  std::vector<std::unique_ptr<char[]>> OfB;
  {
    rt::TMemoryAccountScope Scope(&B);
    OfB = Blocks(8, 32 << 10);
    Made.clear();
  }
  EXPECT_LT(A.Live(), rt::MemoryCountStep);
  EXPECT_GE(B.Live(), 8 * (32 << 10));
  EXPECT_LT(B.Live(), 8 * (32 << 10) + 2 * rt::MemoryCountStep);
  // Blocks taken under no account never come off one; those taken before a count started afresh
  // come off nothing.
  auto Outside = Blocks(8, 32 << 10);
  {
    rt::TMemoryAccountScope Scope(&B);
    Outside.clear();
  }
  EXPECT_GE(B.Live(), 8 * (32 << 10));
  B.Reset();
  {
    rt::TMemoryAccountScope Scope(&B);
    OfB.clear();
  }
  EXPECT_EQ(B.Live(), 0);
  // Freed after its account is gone: nothing to count, nothing broken.
  std::vector<std::unique_ptr<char[]>> Orphans;
  {
    rt::TMemoryAccount Gone;
    rt::TMemoryAccountScope Scope(&Gone);
    Orphans = Blocks(4, 32 << 10);
  }
  rt::TMemoryAccount Next;
  Orphans.clear();
  EXPECT_EQ(Next.Live(), 0);
}

namespace {

// Frees a block under the account while destroyed: a destructor's allocation.
struct TAllocatesWhenDestroyed {
  ~TAllocatesWhenDestroyed() {
    auto B = Blocks(4, 32 << 10);
    Sum = B.size();
  }
  std::size_t Sum = 0;
};

}  // namespace

TEST(WorkAccount, ARefusalIsRaisedOnlyWhereTheWorkCanEndCleanly) {
  rt::TMemoryAccount A([](std::int64_t) -> rt::TMemoryAccount::TGrant { return {false, 0, "past TestLimit"}; });
  A.SetCeiling(0);
  const std::runtime_error Unwinding("unwinding");
  rt::SetMemoryCountStepForTests(1);
  {
    rt::TMemoryAccountScope Scope(&A);
    // While an exception unwinds, a destructor's allocation is counted, not refused.
    EXPECT_THROW(
        {
          TAllocatesWhenDestroyed D;
          throw Unwinding;
        },
        std::runtime_error);
    // Under a hold too.
    {
      rt::TMemoryRefusalHold Hold;
      EXPECT_NO_THROW(Blocks(2, 1024));
    }
    // The process's own structures are no work's.
    {
      rt::TProcessMemoryScope Shared;
      EXPECT_NO_THROW(Blocks(2, 1024));
    }
    EXPECT_FALSE(A.Refused());
    // Elsewhere the refusal ends the allocation.
    EXPECT_THROW(Blocks(1, 1024), rt::EMemoryLimit);
    EXPECT_TRUE(A.Refused());
  }
  rt::SetMemoryCountStepForTests(0);
}

TEST(WorkAccount, ATestRefusesAtEachChargeInTurn) {
  rt::SetMemoryCountStepForTests(1);
  // Each run refused at its Nth charge until one completes: every refusal is the work's one
  // failure, and what it made is freed whole.
  std::int64_t Completed = 0;
  for (std::int64_t N = 1; N < 100 && Completed == 0; ++N) {
    rt::TMemoryAccount A;
    A.RefuseAtCharge(N, "refused at a charge (TestLimit)");
    rt::TMemoryAccountScope Scope(&A);
    try {
      std::vector<std::string> Work;
      for (int I = 0; I < 10; ++I) Work.emplace_back(100, 'x');
      Completed = N;
    } catch (const rt::EMemoryLimit& E) {
      EXPECT_STREQ(E.what(), "refused at a charge (TestLimit)");
      EXPECT_EQ(A.Charges(), N);
    }
  }
  rt::SetMemoryCountStepForTests(0);
  EXPECT_GT(Completed, 10);
}

// A refusal ends its work once: what runs after it until the work has ended (catch handlers,
// destructors, undoing what was half made) is counted and never refused, whatever the ceiling,
// while the work is still asked to stop. Once the account is forgiven or reset, it refuses again.
TEST(WorkAccount, ARefusalIsRaisedOnceAndWhatFollowsUntilTheWorkEndsIsOnlyCounted) {
  rt::TMemoryAccount A([](std::int64_t) -> rt::TMemoryAccount::TGrant { return {false, 0, "past TestLimit"}; });
  A.SetCeiling(0);
  rt::SetMemoryCountStepForTests(1);
  {
    rt::TMemoryAccountScope Scope(&A);
    EXPECT_FALSE(rt::AccountStopAsked());
    try {
      Blocks(1, 1024);
      ADD_FAILURE() << "not refused";
    } catch (const rt::EMemoryLimit&) {
      // The clean-up in a catch handler, where no exception unwinds.
      const std::int64_t Before = A.Live();
      EXPECT_NO_THROW(Blocks(4, 1024));
      EXPECT_GE(A.Live(), Before);
    }
    EXPECT_NO_THROW({ TAllocatesWhenDestroyed D; });
    EXPECT_TRUE(rt::WorkStopAsked());
    EXPECT_TRUE(rt::AccountStopAsked());
    EXPECT_THROW(rt::CheckWorkStop(), rt::EMemoryLimit);
    // The work has ended: the next is refused again.
    A.Forgive();
    EXPECT_FALSE(rt::AccountStopAsked());
    EXPECT_THROW(Blocks(1, 1024), rt::EMemoryLimit);
    EXPECT_NO_THROW(Blocks(1, 1024));
    A.Reset();
    EXPECT_THROW(Blocks(1, 1024), rt::EMemoryLimit);
  }
  // A stop asked by another (a report giving way) ends the work as a refusal does.
  rt::TMemoryAccount B([](std::int64_t) -> rt::TMemoryAccount::TGrant { return {false, 0, "past TestLimit"}; });
  B.SetCeiling(0);
  B.Stop("stopped for room (TestLimit)");
  {
    rt::TMemoryAccountScope Scope(&B);
    EXPECT_TRUE(rt::AccountStopAsked());
    EXPECT_NO_THROW(Blocks(2, 1024));
  }
  EXPECT_FALSE(rt::AccountStopAsked());
  // A test's refusal at a charge likewise: once, until the account is reset.
  rt::TMemoryAccount C;
  C.RefuseAtCharge(3, "refused at a charge (TestLimit)");
  {
    rt::TMemoryAccountScope Scope(&C);
    EXPECT_NO_THROW(Blocks(1, 16));  // charges 1 and 2: the list and its block
    EXPECT_THROW(Blocks(1, 16), rt::EMemoryLimit);
    EXPECT_NO_THROW(Blocks(3, 16));
  }
  rt::SetMemoryCountStepForTests(0);
}

// A statement's check reads one count of the process's stopped accounts before it looks at its
// own thread's: whatever other accounts stop, reset, forgive or end (a refusal, a stop and a reset
// again, one ended while stopped), the count keeps every stop still standing, so no work misses
// its own, and it comes back to nothing once none stands.
TEST(WorkAccount, AStopStandsForItsOwnWorkWhateverOtherAccountsDo) {
  const int Before = rt::detail::gAccountsStopped.load();
  rt::TMemoryAccount Mine, Other;
  Mine.Stop("stopped (TestLimit)");
  Mine.Stop("again (TestLimit)");
  Other.Stop("stopped (TestLimit)");
  Other.Reset();
  Other.Reset();
  Other.Forgive();
  rt::SetMemoryCountStepForTests(1);
  {
    rt::TMemoryAccount Refusing([](std::int64_t) -> rt::TMemoryAccount::TGrant { return {false, 0, "past TestLimit"}; });
    Refusing.SetCeiling(0);
    rt::TMemoryAccountScope Scope(&Refusing);
    EXPECT_THROW(Blocks(1, 1024), rt::EMemoryLimit);
    EXPECT_TRUE(rt::AccountStopAsked());
    { rt::TMemoryAccount Never; }
  }
  rt::SetMemoryCountStepForTests(0);
  {
    rt::TMemoryAccountScope Scope(&Other);
    EXPECT_FALSE(rt::AccountStopAsked()) << "another account's stop is not this work's";
  }
  {
    rt::TMemoryAccountScope Scope(&Mine);
    EXPECT_TRUE(rt::AccountStopAsked());
  }
  EXPECT_EQ(rt::detail::gAccountsStopped.load(), Before + 1);
  Mine.Forgive();
  EXPECT_EQ(rt::detail::gAccountsStopped.load(), Before);
  {
    rt::TMemoryAccountScope Scope(&Mine);
    EXPECT_FALSE(rt::AccountStopAsked());
  }
}

TEST(WorkAccount, ARefusalCarriesTheKindItsHolderNamedUntilTheWorkEnds) {
  rt::SetMemoryCountStepForTests(1);
  // The grow function's refusal, then a stop asked after it: the first refusal stays, kind and words.
  rt::TMemoryAccount A([](std::int64_t) -> rt::TMemoryAccount::TGrant { return {false, 0, "past TestLimit", 7}; });
  A.SetCeiling(0);
  EXPECT_EQ(A.RefusalKind(), 0);
  {
    rt::TMemoryAccountScope Scope(&A);
    EXPECT_THROW(Blocks(1, 1024), rt::EMemoryLimit);
  }
  A.Stop("stopped for room (TestLimit)", 3);
  EXPECT_EQ(A.RefusalKind(), 7);
  EXPECT_EQ(A.Refusal(), "past TestLimit");
  A.Forgive();
  EXPECT_EQ(A.RefusalKind(), 0);
  // A stop first: its kind.
  A.Stop("stopped for room (TestLimit)", 3);
  EXPECT_EQ(A.RefusalKind(), 3);
  A.Reset();
  EXPECT_EQ(A.RefusalKind(), 0);
  // A stop or a test's refusal that names none has none.
  A.Stop("stopped (TestLimit)");
  EXPECT_EQ(A.RefusalKind(), 0);
  rt::TMemoryAccount C;
  C.RefuseAtCharge(1, "refused at a charge (TestLimit)");
  {
    rt::TMemoryAccountScope Scope(&C);
    EXPECT_THROW(Blocks(1, 16), rt::EMemoryLimit);
  }
  EXPECT_TRUE(C.Refused());
  EXPECT_EQ(C.RefusalKind(), 0);
  rt::SetMemoryCountStepForTests(0);
}

TEST(WorkAccount, AStopFlagOfAnyScopeAsksTheWorkToStop) {
  std::atomic<bool> Cancel{false}, ServerStop{false};
  EXPECT_FALSE(rt::WorkStopAsked());
  {
    rt::TWorkStopScope Outer(&ServerStop);
    rt::TWorkStopScope Inner(&Cancel);
    EXPECT_FALSE(rt::WorkStopAsked());
    EXPECT_NO_THROW(rt::CheckWorkStop());
    ServerStop = true;
    EXPECT_TRUE(rt::WorkStopAsked());
    EXPECT_THROW(rt::CheckWorkStop(), rt::EWorkStopped);
    // Another thread's work is not this one's.
    bool Other = true;
    std::thread([&] { Other = rt::WorkStopAsked(); }).join();
    EXPECT_FALSE(Other);
  }
  EXPECT_FALSE(rt::WorkStopAsked());
}
