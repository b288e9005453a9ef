// A budget shared out among clients: each client holds at most its share, the process at most the
// total; what a client holds goes back to that client whichever thread gives it back.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/rt/Budget.h"

using rt::TSharedBudget;

TEST(SharedBudget, EachClientHoldsAtMostItsShareAndTheProcessAtMostTheTotal) {
  // The two limits act as the process total and each client's share, as the steps bear out: 100 in
  // all, 40 a client.
  TSharedBudget B({100, 40});
  // One call of Take with the refusal it must give; the steps run in order on one budget, so each
  // sees what the earlier ones left held.
  struct Step {
    const char* Key;
    std::int64_t Amount;
    TSharedBudget::TRefusal Expected;
  } Steps[] = {
      {"a", 30, TSharedBudget::brNone},  {"a", 11, TSharedBudget::brShare},  // past a's share
      {"a", 10, TSharedBudget::brNone},  {"b", 41, TSharedBudget::brShare},  // never fits a share
      {"b", 40, TSharedBudget::brNone},  {"c", 25, TSharedBudget::brTotal},  // past the total
      {"", 20, TSharedBudget::brNone},   // no client: the total only
      {"", 1, TSharedBudget::brTotal},
  };
  // Trace: a takes 30, then 11 would make 41 and passes the share of 40, then 10 fits at 40. b's
  // 41 fits no share and its 40 fits, leaving 80 in use. c's 25 would make 105. The keyless 20
  // fills the total to 100, so 1 more is refused.
  for (const Step& S : Steps)
    EXPECT_EQ(B.Take(S.Key, S.Amount), S.Expected) << S.Key << " " << S.Amount;
  EXPECT_EQ(B.InUse(), 100);
  EXPECT_EQ(B.InUse("a"), 40);
  EXPECT_EQ(B.InUse("c"), 0);
  // Giving back a's 40 drops use to 60, so c's 25 fits and 85 is in use.
  B.Give("a", 40);
  EXPECT_EQ(B.Take("c", 25), TSharedBudget::brNone) << "what a gave back serves another";
  // Moving a hold between clients keeps the total and respects the receiver's share.
  EXPECT_EQ(B.Move("c", "b", 25), TSharedBudget::brShare);
  // b holds its whole 40 already, so a move of 25 to b is refused; the empty key checks only the
  // total, which a move leaves at 85.
  EXPECT_EQ(B.Move("c", "", 25), TSharedBudget::brNone);
  EXPECT_EQ(B.InUse("c"), 0);
  EXPECT_EQ(B.InUse(), 85);
}

TEST(SharedBudget, AHoldGoesBackToTheClientThatTookItWhicheverThreadEndsIt) {
  TSharedBudget B({1000, 100});
  rt::TBudgetHold Held;
  {
    // A client scope sets what CurrentClient returns on this thread; an inner scope replaces it
    // until its end brings the outer one back.
    rt::TClientScope Scope("10.0.0.1");
    EXPECT_EQ(rt::CurrentClient(), "10.0.0.1");
    {
      rt::TClientScope Inner("10.0.0.9");
      EXPECT_EQ(rt::CurrentClient(), "10.0.0.9");
    }
    EXPECT_EQ(rt::CurrentClient(), "10.0.0.1") << "scopes nest";
    Held = rt::TBudgetHold(B);
    EXPECT_EQ(Held.Grow(60), TSharedBudget::brNone);
    // 60 + 41 = 101 passes the share of 100, and the refused grow leaves the hold at 60.
    EXPECT_EQ(Held.Grow(41), TSharedBudget::brShare);
    EXPECT_EQ(Held.Held(), 60);
  }
  EXPECT_TRUE(rt::CurrentClient().empty());
  std::thread([&] {
    rt::TClientScope Other("10.0.0.2");
    Held.Release();
  }).join();
  EXPECT_EQ(B.InUse("10.0.0.1"), 0);
  EXPECT_EQ(B.InUse(), 0);
}

TEST(SharedBudget, ATemporaryFilePastTheClientsDiskShareIsRefusedWithTheLimitNamed) {
  // One temporary-disk budget serves the whole process, so its limits are swapped for this test
  // and the saved ones put back at the end.
  TSharedBudget& Disk = rt::TempDiskBudget();
  // The total sits 1 MiB above what is already in use, so here only the 300 KiB share can refuse.
  const auto Saved = Disk.SetLimits({Disk.InUse() + (1 << 20), 300 * 1024});
  const std::string Name =
      (std::filesystem::temp_directory_path() / ("budget-" + std::to_string(::getpid()))).string();
  const std::string Chunk(100 * 1024, 'x');
  std::string Refusal;
  {
    rt::TClientScope Scope("10.0.0.1");
    rt::TBudgetedFileStream F(Name, rt::fmCreate);
    try {
      // Chunks of 100 KiB: the third brings the client to 300 KiB, the fourth would make 400 KiB
      // and throws, so the fifth never runs.
      for (int I = 0; I < 5; ++I) F.WriteBuffer(Chunk.data(), static_cast<std::int64_t>(Chunk.size()));
    } catch (const rt::EBudgetRefused& E) {
      Refusal = E.what();
    }
    EXPECT_EQ(F.Size(), 300 * 1024) << "the refused write wrote nothing";
    EXPECT_EQ(Disk.InUse("10.0.0.1"), 300 * 1024);
  }
  EXPECT_NE(Refusal.find("one address may use (300 KiB)"), std::string::npos) << Refusal;
  // Leaving the block destroys the stream, and the client's disk use drops back to zero.
  EXPECT_EQ(Disk.InUse("10.0.0.1"), 0) << "given back when the file is closed";
  std::filesystem::remove(Name);
  Disk.SetLimits(Saved);
}

// The cases agree with a fair share equal to the total divided by the clients counted together
// with the asker, truncated. a, b and newcomer c give 100/3 = 33, so a gives way down to 33. Four
// holders and a fifth give 20. A client going past the ceiling of 60 gives way from its own
// holdings, down to the ceiling less its ask: 60 − 5 = 55.
TEST(FairShare, TheClientHoldingTheMostGivesWayToOneBelowItsFairShare) {
  using H = std::unordered_map<std::string, std::int64_t>;
  struct Case {
    const char* What;
    H Held;
    std::string Asker;
    std::int64_t Amount;
    std::optional<rt::TGiveWay> Want;
  };
  // Total 100, ceiling 60 a client.
  const Case Cases[] = {
      {"a newcomer takes from the largest holder down to the fair share", {{"a", 60}, {"b", 40}}, "c", 5,
       rt::TGiveWay{"a", 33, false}},
      {"every holder within its fair share: the newcomer is refused", {{"a", 20}, {"b", 20}, {"c", 20}, {"d", 20}},
       "e", 5, std::nullopt},
      {"the newcomer counts: four at 25 each give way to a fifth", {{"a", 25}, {"b", 25}, {"c", 25}, {"d", 25}},
       "e", 5, rt::TGiveWay{"a", 20, false}},
      {"every holder within its fair share: a large ask is refused", {{"a", 30}, {"b", 30}}, "c", 50,
       std::nullopt},
      {"an asker at its fair share is refused", {{"a", 50}, {"b", 50}}, "b", 5, std::nullopt},
      {"an asker below its share takes from the other", {{"a", 70}, {"b", 30}}, "b", 5, rt::TGiveWay{"a", 50, false}},
      {"past its own ceiling a client gives way from its own", {{"a", 58}, {"b", 10}}, "a", 5,
       rt::TGiveWay{"a", 55, true}},
      {"a request past the ceiling itself is refused", {{"a", 10}}, "a", 61, std::nullopt},
      {"work for no client takes from nobody", {{"a", 100}}, "", 5, std::nullopt},
  };
  for (const Case& C : Cases) {
    const auto Got = rt::FairShareGiveWay(C.Held, C.Asker, C.Amount, 100, 60);
    ASSERT_EQ(Got.has_value(), C.Want.has_value()) << C.What;
    if (!Got) continue;
    EXPECT_EQ(Got->Key, C.Want->Key) << C.What;
    EXPECT_EQ(Got->DownTo, C.Want->DownTo) << C.What;
    EXPECT_EQ(Got->Own, C.Want->Own) << C.What;
  }
}

namespace {

// A holding that gives its amount back when asked: at once, or on a thread of its own once the
// test opens its gate (as a connection cut by another thread does).
class THolding : public rt::TYieldable {
public:
  // Takes Amount under a client scope for Key, so the hold belongs to Key. The last use is Age
  // seconds past the clock's epoch, so a smaller Age is an older holding.
  THolding(TSharedBudget& B, std::string Key, std::int64_t Amount, bool Idle, bool Lossless, int Age, bool Later = false)
      : FIdle(Idle), FLossless(Lossless), FLater(Later),
        FLast(std::chrono::steady_clock::time_point{} + std::chrono::seconds(Age)) {
    rt::TClientScope Scope(std::move(Key));
    FHold = rt::TBudgetHold(B);
    EXPECT_EQ(FHold.Grow(Amount), TSharedBudget::brNone);
  }
  ~THolding() override {
    if (FGiver.joinable()) FGiver.join();
  }
  bool Idle() const override { return FIdle; }
  bool Lossless() const override { return FLossless; }
  std::chrono::steady_clock::time_point LastUse() const override { return FLast; }
  std::int64_t Holding() const override { return FHeld; }
  // Marks the holding as asked, then releases at once, or, when Later, on a thread of its own that
  // first waits for the gate.
  void GiveWay() override {
    Asked = true;
    if (!FLater) return FHold.Release();
    FGiver = std::thread([this] {
      std::unique_lock L(FGateLock);
      FGateOpened.wait(L, [&] { return FGate; });
      FHold.Release();
    });
  }
  void OpenGate() {
    {
      std::lock_guard L(FGateLock);
      FGate = true;
    }
    FGateOpened.notify_all();
  }
  // Holding() reports the amount held at the moment of enlisting. Enlisting hands the budget a
  // shared pointer through which it can call GiveWay.
  void Enlist(const std::shared_ptr<THolding>& Self) {
    FHeld = FHold.Held();
    FHold.Enlist(Self);
  }
  // Atomic, because another thread polls it while GiveWay sets it on the thread running Take.
  std::atomic<bool> Asked{false};

private:
  rt::TBudgetHold FHold;
  bool FIdle, FLossless, FLater;
  std::chrono::steady_clock::time_point FLast;
  std::int64_t FHeld = 0;
  std::thread FGiver;
  std::mutex FGateLock;
  std::condition_variable FGateOpened;
  bool FGate = false;
};

// Enlist needs the holding's own shared pointer, which exists only after make_shared has returned.
std::shared_ptr<THolding> Holding(TSharedBudget& B, const char* Key, std::int64_t Amount, bool Idle, bool Lossless,
                                  int Age, bool Later = false) {
  auto H = std::make_shared<THolding>(B, Key, Amount, Idle, Lossless, Age, Later);
  H->Enlist(H);
  return H;
}

}  // namespace

// a's three holdings of 20 and b's 30 make 90, so c's 20 would make 110. With three clients the
// fair share is 33, so a must fall from 60 to at most 33, which takes two holdings. Old, with Age
// 1, has an earlier last use than New, with Age 2.
TEST(FairShare, AFullBudgetAsksTheLargestHoldersIdleThenLosslessHoldingsAndRefusesOnlyWhenTheRuleSays) {
  // Total 100, ceiling 60 a client; "a" holds 60 in three holdings, "b" 30; "c" asks 20.
  struct Case {
    const char* What;
    bool IdleOld, IdleNew, LosslessBusy;
    TSharedBudget::TRefusal Want;
    bool AskedOld, AskedNew, AskedBusy;
  } Cases[] = {
      {"the two idle holdings, oldest first, bring it to its fair share", true, true, false, TSharedBudget::brNone,
       true, true, false},
      {"then what is taken back without loss", true, false, true, TSharedBudget::brNone, true, false, true},
      {"holdings in use that would lose work are never asked", false, false, false, TSharedBudget::brTotal, false,
       false, false},
  };
  for (const Case& C : Cases) {
    TSharedBudget B({100, 60});
    auto Old = Holding(B, "a", 20, C.IdleOld, false, 1);
    auto New = Holding(B, "a", 20, C.IdleNew, false, 2);
    auto Busy = Holding(B, "a", 20, false, C.LosslessBusy, 0);
    auto Other = Holding(B, "b", 30, true, true, 0);
    // In the second case Old gives 20 and leaves a at 40; New is busy and would lose work, so the
    // lossless Busy gives the rest. In the third case nothing is idle or lossless, so nothing is
    // asked and the total refuses.
    EXPECT_EQ(B.Take("c", 20), C.Want) << C.What;
    EXPECT_EQ(Old->Asked, C.AskedOld) << C.What;
    EXPECT_EQ(New->Asked, C.AskedNew) << C.What;
    EXPECT_EQ(Busy->Asked, C.AskedBusy) << C.What;
    EXPECT_FALSE(Other->Asked) << C.What << ": only the largest holder gives way";
    if (C.Want == TSharedBudget::brNone) {
      EXPECT_EQ(B.InUse("c"), 20) << C.What;
    }
  }
}

TEST(FairShare, AHolderAtItsFairShareIsRefusedWhileANewcomerIsServed) {
  TSharedBudget B({100, 60});
  std::vector<std::shared_ptr<THolding>> Held;
  for (const char* Key : {"a", "b", "c", "d"}) Held.push_back(Holding(B, Key, 25, true, true, 0));
  // d is already one of four clients, with a fair share of 25, and it holds 25.
  EXPECT_EQ(B.Take("d", 1), TSharedBudget::brTotal) << "d holds its fair share already";
  for (const auto& H : Held) EXPECT_FALSE(H->Asked);
  // A fifth client makes the fair share 20. All four holders tie at 25, and one of them gives way,
  // which frees room for e's 5.
  EXPECT_EQ(B.Take("e", 5), TSharedBudget::brNone) << "the newcomer's fair share is 20";
  int Asked = 0;
  for (const auto& H : Held) Asked += H->Asked ? 1 : 0;
  EXPECT_EQ(Asked, 1) << "one holder gave way";
}

TEST(FairShare, AHoldingThatGivesWayLaterIsWaitedForAndTheAskersOwnIsNeverAsked) {
  // a's two holdings of 30 reach the ceiling of 60, so 10 more would put a past its own ceiling.
  TSharedBudget B({100, 60});
  // Past its own ceiling a client's own oldest idle holding gives way; the holding that asks is
  // not asked to give way to itself.
  auto Own = Holding(B, "a", 30, true, false, 1, true);
  // Asking has the older last use, but it is passed to Take as the asker, so only Own can be
  // asked.
  auto Asking = Holding(B, "a", 30, true, false, 0);
  // Opens Own's gate only once Take has asked it, so the success below follows a release that
  // happens after the ask.
  std::thread Opener([&] {
    while (!Own->Asked) std::this_thread::yield();
    Own->OpenGate();
  });
  EXPECT_EQ(B.Take("a", 10, std::chrono::milliseconds(0), Asking.get()), TSharedBudget::brNone)
      << "waited for the give";
  Opener.join();
  EXPECT_TRUE(Own->Asked);
  EXPECT_FALSE(Asking->Asked);
  EXPECT_EQ(B.InUse("a"), 40);
  // A holding that ended is no longer asked.
  Own.reset();
  // Destroying Asking releases its 30; the 10 taken straight from the budget stays.
  Asking.reset();
  EXPECT_EQ(B.InUse("a"), 10);
}
