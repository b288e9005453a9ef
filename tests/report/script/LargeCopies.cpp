// Reading a long text and appending to it must not copy it: a loop over a text of N characters
// then makes a handful of large allocations (the text's own growth), where a copy per step makes
// one per iteration. Counted by watching the thread's allocations.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/rt/WorkAccount.h"
#include "report/script/sc_iilparser.h"
#include "report/script/sc_ipascal.h"
#include "report/script/sc_isysrtti.h"

namespace {
// A block this large holds a text of 64 Ki characters or more.
constexpr std::size_t kLarge = std::size_t(128) << 10;
std::atomic<long> GLarge{0};

void CountLarge(std::size_t N) {
  if (N >= kLarge) GLarge.fetch_add(1, std::memory_order_relaxed);
}

// Watches the test thread's allocations while it lives.
struct TWatch {
  TWatch() { rt::ObserveAllocationsForTests(CountLarge); }
  ~TWatch() { rt::ObserveAllocationsForTests(nullptr); }
};

// The large allocations one program makes; -1 when it does not compile or raises.
long LargeAllocations(const std::string& Text) {
  TscScript S;
  S.AddRTTI();
  S.Lines.SetText(Text);
  if (!S.Compile()) {
    ADD_FAILURE() << S.ErrorMsg << " at " << S.ErrorPos;
    return -1;
  }
  const long Before = GLarge.load();
  TWatch Watch;
  try {
    S.Execute();
  } catch (const rt::Exception& E) {
    ADD_FAILURE() << E.Message();
    return -1;
  }
  return GLarge.load() - Before;
}

} // namespace

TEST(LargeCopies, LoopsOverALongTextDoNotCopyIt) {
  sc_ipascalInitialization();
  sc_isysrttiInitialization();
  // Each loop runs thousands of steps on a text past kLarge; the growth of the text (its room
  // quadruples) and the one text a step may read whole stay well under the limit.
  const struct {
    const char* Label;
    const char* Body;
  } Loops[] = {
      {"length", "t := ''; while Length(t) < 200000 do t := t + 'x';"},
      {"call", "t := ''; for i := 1 to 200000 do t := t + Chr(65 + i mod 26);"},
      {"chain", "a := 'x'; b := 'y'; t := ''; for i := 1 to 100000 do t := t + a + b;"},
      {"variant", "v := ''; for i := 1 to 100000 do v := v + Chr(97) + a;"},
      {"reads", "t := ''; while Length(t) < 200000 do t := t + 'abcd';"
                "for i := 1 to 3000 do n := n + Pos('d', t) + Length(Copy(t, i, 3)) + Ord(Copy(t, i, 1)) + "
                "Length(UpperCase(Copy(t, 1, 2)));"},
  };
  for (const auto& L : Loops) {
    const long N = LargeAllocations(std::string("var t, a, b: String; v: Variant; i, n: Integer; begin a := 'x'; ") +
                                    L.Body + " end.");
    EXPECT_GE(N, 0) << L.Label;
    EXPECT_LE(N, 12) << L.Label;
  }
}
