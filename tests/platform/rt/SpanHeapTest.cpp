// The small blocks of an account's work come from spans, and once freed their memory goes back to
// the system a bounded step at a time, with no trim of the allocator's arenas: the pages of the
// freed blocks are no longer resident afterwards, and each step gives back at most what it may.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/rt/MemoryTrim.h"
#include "platform/rt/SpanHeap.h"
#include "platform/rt/WorkAccount.h"

namespace {

// Whether the page holding P is resident.
bool Resident(const void* P) {
  const auto Page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char In = 0;
  EXPECT_EQ(mincore(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(P) & ~(Page - 1)), Page, &In), 0);
  return (In & 1) != 0;
}

// Blocks of the sizes a report's objects have (and the largest a span takes), Bytes in all,
// allocated under Account on the calling thread; Blocks is reserved beforehand.
void Fill(rt::TMemoryAccount& Account, std::vector<char*>& Blocks, std::size_t Bytes) {
  const std::size_t Sizes[] = {8, 40, 200, 500, 1000, 4000};
  rt::TMemoryAccountScope Scope(&Account);
  for (std::size_t k = 0, Sum = 0; Sum < Bytes; ++k) {
    const std::size_t N = Sizes[k % std::size(Sizes)];
    char* B = new char[N];
    std::fill(B, B + N, static_cast<char>(k));
    Blocks.push_back(B);
    Sum += N;
  }
}

// Spans in use for one test, whatever the build's default.
class SpanHeap : public ::testing::Test {
protected:
  void SetUp() override {
    Was = rt::SpansInUse();
    rt::UseSpans(true);
  }
  void TearDown() override { rt::UseSpans(Was); }
  bool Was = false;
};

}  // namespace

TEST_F(SpanHeap, AnAccountsSmallBlocksGoBackToTheSystemInBoundedStepsWithNoTrimOfTheArenas) {
  rt::ReleaseEmptySpans(SIZE_MAX);
  const rt::TSpanCounts Before = rt::SpanCounts();
  rt::TMemoryAccount Account;
  std::vector<char*> Blocks;
  Blocks.reserve(1 << 20);
  Fill(Account, Blocks, 24 << 20);
  for (char* B : Blocks) ASSERT_TRUE(rt::SpanOwns(B));
  EXPECT_GE(rt::SpanCounts().InUse - Before.InUse, 24 << 20);
  // A block taken outside any account, or too large for a span, is the allocator's.
  auto Plain = std::make_unique<char[]>(100);
  EXPECT_FALSE(rt::SpanOwns(Plain.get()));
  {
    rt::TMemoryAccountScope Scope(&Account);
    auto Large = std::make_unique<char[]>(rt::SpanBlockMax + 1);
    EXPECT_FALSE(rt::SpanOwns(Large.get()));
  }
  EXPECT_GE(Account.Live(), 24 << 20);

  for (char* B : Blocks) delete[] B;
  EXPECT_EQ(Account.Live(), 0);
  // (The last span of each size with room stays with its list, empty, until a release takes it.)
  const rt::TSpanCounts Freed = rt::SpanCounts();
  EXPECT_GE(Freed.Empty, (24 << 20) - 6 * static_cast<std::int64_t>(rt::SpanBytes));
  EXPECT_TRUE(std::all_of(Blocks.begin(), Blocks.end(), [](char* B) { return Resident(B); }));

  // Step by step: none past its bound, every one of at least a span, until none is left.
  struct Case {
    std::size_t Max, Expected;
  } Cases[] = {{0, rt::SpanBytes},
               {rt::SpanBytes, rt::SpanBytes},
               {3 * rt::SpanBytes + 1, 3 * rt::SpanBytes},
               {rt::MemoryTrimStepBytes, rt::MemoryTrimStepBytes}};
  for (const Case& C : Cases) EXPECT_EQ(rt::ReleaseEmptySpans(C.Max), C.Expected) << C.Max;
  int Steps = 0;
  while (rt::ReleaseEmptySpans(rt::MemoryTrimStepBytes) > 0) ++Steps;
  EXPECT_GE(Steps, 4);
  const rt::TSpanCounts Released = rt::SpanCounts();
  EXPECT_EQ(Released.Empty, 0);
  EXPECT_EQ(Released.InUse, Before.InUse);
  EXPECT_GE(Released.Released - Freed.Released, Freed.Empty);
  EXPECT_EQ(Released.Steps - Freed.Steps, static_cast<std::int64_t>(std::size(Cases)) + Steps);
  EXPECT_TRUE(std::none_of(Blocks.begin(), Blocks.end(), [](char* B) { return Resident(B); }));

  // Given back spans are taken again, and what is written there reads back.
  Blocks.clear();
  Fill(Account, Blocks, 1 << 20);
  for (char* B : Blocks) EXPECT_TRUE(rt::SpanOwns(B));
  for (std::size_t k = 0; k < Blocks.size(); ++k) ASSERT_EQ(Blocks[k][0], static_cast<char>(k));
  for (char* B : Blocks) delete[] B;
}

TEST_F(SpanHeap, BlocksTakenOnSomeThreadsAndFreedOnOthersComeOffTheirAccountAndEmptyTheirSpans) {
  rt::ReleaseEmptySpans(SIZE_MAX);
  const rt::TSpanCounts Before = rt::SpanCounts();
  rt::TMemoryAccount Account;
  constexpr int Threads = 4;
  std::vector<std::vector<char*>> Blocks(Threads);
  for (auto& B : Blocks) B.reserve(1 << 16);
  {
    std::vector<std::thread> Fillers;
    for (int t = 0; t < Threads; ++t) Fillers.emplace_back([&, t] { Fill(Account, Blocks[t], 4 << 20); });
    for (std::thread& T : Fillers) T.join();
  }
  EXPECT_GE(Account.Live(), Threads * (4 << 20));
  {
    // Each thread frees another's blocks, some under the account and some under none.
    std::vector<std::thread> Freers;
    for (int t = 0; t < Threads; ++t)
      Freers.emplace_back([&, t] {
        std::vector<char*>& Mine = Blocks[(t + 1) % Threads];
        rt::TMemoryAccountScope Scope(t % 2 ? &Account : nullptr);
        for (char* B : Mine) delete[] B;
      });
    for (std::thread& T : Freers) T.join();
  }
  EXPECT_EQ(Account.Live(), 0);
  rt::TrimProcessMemory();
  EXPECT_EQ(rt::SpanCounts().InUse, Before.InUse);
  EXPECT_EQ(rt::SpanCounts().Empty, 0);
  EXPECT_GE(rt::SpanCounts().Released - Before.Released, Threads * (4 << 20));
}
