// Room made among the reports of one address's viewers where the memory really goes: a template
// whose script keeps data holds it when its pages go aside; two tabs of one report heavier than
// the share each come back on a click; every report that leaves a viewer gives its memory back;
// and what a user is told when an export or a page finds no memory or no disk, or a viewer is left
// empty for memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rt/Classes.h"
#include "platform/rt/MemoryTrim.h"
#include "platform/rt/WorkAccount.h"
#include "tests/webapp/ViewerSession.h"
#include "webapp/ServerController.h"
#include "webapp/viewer/ViewerForm.h"

using namespace web;
using namespace std::chrono_literals;

namespace {

struct TSession : webtest::TOpeningViewerSession {
  explicit TSession(const std::string& Address = {}) : TOpeningViewerSession(Address) {}
  std::int64_t Live() const { return V->MemoryAccount().Live(); }
};

// A request of the session's user (a click); what it was told.
std::vector<std::string> Click(TSession& S) {
  TCurrentApplicationScope Scope(S.App.get());
  TIWRequest R;
  R.RemoteAddr = S.App->Request().RemoteAddr;
  R.UserAction = true;
  S.App->BeginRequest(R, 1300);
  S.V->UpdateView();
  return S.App->TakeMessages();
}

// The usual caps again at the end of a test.
struct TUsualCaps {
  webapp::TViewerReportCaps Before = webapp::SetOpenViewerReportCaps(
      {webapp::MaxOpenViewerReportBytes, webapp::MaxOpenViewerReportBytesPerClient, webapp::ViewerReportIdleTime});
  ~TUsualCaps() { webapp::SetOpenViewerReportCaps(Before); }
};

// A template whose script keeps Strings strings of 1 MiB in a list for as long as the report is
// open, and counts to Loop before its page is made.
std::string KeepingTemplate(int Strings, int Loop = 0) {
  return webtest::ScriptedTemplate("var L: TStringList; S: String; I, J: Integer;\nbegin\n  S := 'x';\n"
                                   "  for I := 1 to 20 do S := S + S;\n  L := TStringList.Create;\n"
                                   "  for I := 1 to " + std::to_string(Strings) + " do L.Add(S + IntToStr(I));\n"
                                   "  J := 0;\n  for I := 1 to " + std::to_string(Loop) + " do J := J + 1;\nend.");
}

// A prepared file of Rows rows, one to a line.
std::string PreparedRows(int Rows) {
  TSession S;
  const std::string Template =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Rows\" ScriptLanguage=\"PascalScript\">"
      "<TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
      "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepMasterData Name=\"MasterData1\" Left=\"0\" "
      "Top=\"20\" Width=\"700\" Height=\"20\" RowCount=\"" + std::to_string(Rows) + "\"><TrepMemoView Name=\"Row\" "
      "Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Text=\"Row [Line#]\"/></TrepMasterData></TrepReportPage>"
      "</TrepReport>";
  EXPECT_TRUE(S.Open(Template));
  return S.V->SavedBytes(0);
}

// Exports the report S shows to a PDF from the export panel, its account refused at its Nth
// charge with Why by the viewers' limit Kind when N > 0; the PDF's bytes.
using TMemoryStop = webapp::TrepPreviewForm::TMemoryStop;
std::string ExportPdf(TSession& S, std::int64_t N = 0, const std::string& Why = {},
                      TMemoryStop Kind = TMemoryStop::Other) {
  if (N == 0) return S.ExportFromPanel();
  return S.ExportFromPanel([&] { S.RefuseAtCharge(N, Why, Kind); }, [&] { S.RefuseAtCharge(0); });
}

class ViewerRoom : public webtest::TViewerTest {};

}  // namespace

TEST_F(ViewerRoom, WhatAScriptKeepsIsHeldWhenItsPagesGoAsideAndAnAddressHoldsNoMoreThanItsShare) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TUsualCaps Usual;
  // What one such report holds, measured.
  std::int64_t One = 0;
  {
    TSession S("10.0.0.9");
    ASSERT_TRUE(S.Open(KeepingTemplate(6)));
    One = S.Live();
  }
  ASSERT_GT(One, 6ll << 20);
  // The address's share holds one and a half of them.
  const long long Share = One * 3 / 2;
  webapp::SetOpenViewerReportCaps({64 * One, Share, 1h});
  std::vector<std::unique_ptr<TSession>> Tabs;
  for (int I = 0; I < 3; ++I) {
    SCOPED_TRACE(I);
    Tabs.push_back(std::make_unique<TSession>("10.0.0.1"));
    TSession& T = *Tabs.back();
    // The page never polls: the room its preparation took ahead of the tabs before is made when
    // its job ends (or by the open's own request, when the job ends that soon).
    ASSERT_TRUE(T.V->OpenFile("keeps.xml", KeepingTemplate(6, 200000)));
    T.V->Worker().Wait();
    // What the address's viewers hold in memory is counted, and within its share.
    std::int64_t Held = 0;
    for (const auto& Tab : Tabs) Held += Tab->Live();
    EXPECT_LE(Held, Share);
    EXPECT_GE(webapp::OpenViewerReportBytes("10.0.0.1"), Held) << "counted where the memory stays";
    EXPECT_LE(webapp::OpenViewerReportBytes("10.0.0.1"), Share);
    T.Settle();
    EXPECT_TRUE(T.Messages.empty()) << T.Messages.front();
    EXPECT_GT(T.V->Preview().PageCount(), 0) << "the report opened last is shown";
    T.Scope.reset();
  }
  // The tabs before were closed, their users told why and what to do, and offered the Open panel.
  for (int I = 0; I < 2; ++I) {
    TSession& T = *Tabs[I];
    EXPECT_EQ(T.V->Report(), nullptr) << I;
    EXPECT_NE(T.V->MessageBar->Caption.find("MaxOpenViewerReportBytesPerClient"), std::string::npos)
        << T.V->MessageBar->Caption;
    const std::vector<std::string> Told = Click(T);
    ASSERT_EQ(Told.size(), 1u) << I;
    EXPECT_NE(Told[0].find("Your report keeps.xml was closed"), std::string::npos) << Told[0];
    TCurrentApplicationScope Scope(T.App.get());
    EXPECT_TRUE(T.V->OpenPanel->Visible);
  }
}

TEST_F(ViewerRoom, AnOpenReportsPlaceWeighsWhatItHoldsOnceItsPagesShow) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TUsualCaps Usual;
  const std::string Rows = PreparedRows(400);
  struct Case {
    const char* What;
    std::function<void(TSession&)> Open;
  } const Cases[] = {
      {"a prepared file", [&](TSession& S) { ASSERT_TRUE(S.Open(Rows, "rows.fp3")); }},
      {"a template uploaded", [](TSession& S) { ASSERT_TRUE(S.Open(webtest::ScriptedTemplate("begin\nend."))); }},
      {"the sizing template",
       [](TSession& S) {
         S.V->OpenSizingTemplate();
         S.Settle();
       }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TSession S("10.0.0.1");
    C.Open(S);
    ASSERT_GT(S.V->Preview().PageCount(), 0);
    // What the report holds, not what its first page's drawing took ahead of it (the pages it
    // built went once the page was drawn).
    const long long Place = webapp::OpenViewerReportBytes("10.0.0.1");
    EXPECT_GE(Place, S.Live()) << "counted where the memory stays";
    EXPECT_LT(Place, S.Live() + webapp::MemoryGrowStep / 2);
  }
}

TEST_F(ViewerRoom, TwoTabsOfAReportHeavierThanTheShareTakeTurnsAndNeitherIsRefused) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TUsualCaps Usual;
  // Twenty pages: the whole file read weighs far more than a page drawn from it once it is read
  // back from aside (only what every page needs, and the page shown).
  const std::string Saved = PreparedRows(1000);
  ASSERT_FALSE(Saved.empty());
  TSession A("10.0.0.1"), B("10.0.0.1");
  std::vector<std::string> Log;
  for (TSession* S : {&A, &B}) S->App->SetLogSink([&Log](const std::string& Line) { Log.push_back(Line); });
  {
    TCurrentApplicationScope Scope(A.App.get());
    ASSERT_TRUE(A.Open(Saved, "rows.fp3"));
  }
  const long long One = webapp::OpenViewerReportBytes("10.0.0.1");
  webapp::SetOpenViewerReportCaps({64 * One, One * 3 / 2, 1h});
  {
    TCurrentApplicationScope Scope(B.App.get());
    ASSERT_TRUE(B.Open(Saved, "rows.fp3"));
    ASSERT_TRUE(B.Messages.empty()) << B.Messages.front();
  }
  ASSERT_EQ(webapp::ParkedViewerReports(), 1) << "A went aside for B";
  // Each tab by itself now weighs more than the share (a report weighed at more than it was
  // shown at): a click brings the tab clicked back, and the other goes aside for it, in turn.
  const long long Share = One * 3 / 4;
  webapp::SetOpenViewerReportCaps({64 * One, Share, 1h});
  auto Shown = [&](TSession& S) {
    const std::vector<std::string> Told = Click(S);
    EXPECT_TRUE(Told.empty()) << Told.front();
    TCurrentApplicationScope Scope(S.App.get());
    EXPECT_GT(S.V->Preview().PageCount(), 1);
    EXPECT_LE(webapp::OpenViewerReportBytes("10.0.0.1"), Share);
  };
  for (TSession* S : {&A, &B}) {
    Shown(*S);
    EXPECT_EQ(webapp::ParkedViewerReports(), 1);
  }
  EXPECT_TRUE(Log.empty()) << Log.front();
  // A read-back refused (here: the report alone weighs more than all reports may hold) says so
  // to its user and in the log.
  webapp::SetOpenViewerReportCaps({1, 1, 1h});
  const std::vector<std::string> Told = Click(A);
  ASSERT_EQ(Told.size(), 1u);
  EXPECT_NE(Told[0].find("cannot be read again now"), std::string::npos) << Told[0];
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_NE(Log.back().find("put aside could not be read back for 10.0.0.1: The reports open on the server take"),
            std::string::npos)
      << Log.back();
  // Read back, each weighs what its pages read and shown hold: with room again, either tab's click
  // shows its pages, and its address stays within its share.
  webapp::SetOpenViewerReportCaps({64 * One, Share, 1h});
  for (TSession* S : {&A, &B, &A, &B}) Shown(*S);
  EXPECT_EQ(Log.size(), 1u) << Log.back();
}

TEST_F(ViewerRoom, AViewerEmptiedForMemorySaysWhyAtEveryClickAfter) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TUsualCaps Usual;
  // A script that never ends: its report is still being made when room is asked of it.
  const std::string Endless = webtest::ScriptedTemplate("var I: Integer;\nbegin\n  while True do I := I + 1;\nend.");
  const std::string Small = PreparedRows(1);
  struct Case {
    const char* What;
    // Leaves S's report refused and its job ended (the request of S's user that finishes the job
    // closes it), or closed already, its user not yet told.
    std::function<void(TSession&)> Refuse;
    const char* Named;  // what the viewer's message line names
  } const Cases[] = {
      {"stopped for a newcomer while it was made",
       [&](TSession& S) {
         ASSERT_TRUE(S.V->OpenFile("endless.xml", Endless));
         ASSERT_TRUE(S.V->Preparing());
         const long long Held = webapp::OpenViewerReportBytes("10.0.0.1");
         // The newcomer needs what is left and waits for no one: the report being made is stopped
         // for it, and its own job ends before another request of the newcomer's could close it.
         webapp::SetOpenViewerReportCaps({Held + webapp::MinViewerReportBytes / 2,
                                          Held + webapp::MinViewerReportBytes / 2, 1h,
                                          webapp::ViewerReportReadingTime, 0s});
         TSession Newcomer("10.0.0.2");
         Newcomer.V->OpenFile("small.fp3", Small);
         S.V->Worker().Wait();
       },
       "MaxOpenViewerReportBytes)"},
      {"stopped while it was made, its job ended as its user's request ends while another asks for room",
       [&](TSession& S) {
         // A template made again whole when put aside (no script of its own), held at its
         // password's question while it is made.
         std::string Locked = webtest::ScriptedTemplate("begin\nend.");
         Locked.insert(Locked.find(" ScriptLanguage="), " ReportOptions.Password=\"i[Yh[j\"");
         ASSERT_TRUE(S.V->OpenFile("locked.xml", Locked));
         while (S.V->Worker().Question().empty() && S.V->Preparing()) std::this_thread::sleep_for(1ms);
         ASSERT_TRUE(S.V->Preparing());
         // A newcomer that waits for no one stops it, as in the first case.
         const long long Held = webapp::OpenViewerReportBytes("10.0.0.1");
         webapp::TViewerReportCaps Caps{Held + webapp::MinViewerReportBytes / 2,
                                        Held + webapp::MinViewerReportBytes / 2, 1h,
                                        webapp::ViewerReportReadingTime, 0s};
         webapp::SetOpenViewerReportCaps(Caps);
         {
           TSession Newcomer("10.0.0.2");
           Newcomer.V->OpenFile("small.fp3", Small);
         }
         S.V->Worker().Wait();
         // Its user's request runs (its session's lock held) while a second newcomer waits for
         // the room the stopped report holds; the request ends with the job ended and not yet
         // finished, and gives way to the waiting newcomer.
         Caps.Wait = 1h;
         webapp::SetOpenViewerReportCaps(Caps);
         std::timed_mutex Lock;
         S.App->SetSessionLock(&Lock);
         Lock.lock();
         TSession Asker("10.0.0.3");
         Asker.Scope.reset();
         std::atomic<bool> Done{false};
         std::thread Asking([&] {
           TCurrentApplicationScope Scope(Asker.App.get());
           Asker.V->OpenFile("small.fp3", Small);
           Done = true;
         });
         while (webapp::ViewerRoomAskers() == 0 && !Done) std::this_thread::sleep_for(1ms);
         EXPECT_FALSE(Done) << "the newcomer waits for the stopped report's room";
         {
           TCurrentApplicationScope Scope(S.App.get());
           S.V->OnRender(S.V);
         }
         Lock.unlock();
         Asking.join();
         S.App->SetSessionLock(nullptr);
       },
       "MaxOpenViewerReportBytes)"},
      {"stopped for a waiting newcomer while its user's request opens another report",
       [&](TSession& S) {
         ASSERT_TRUE(S.Open(Small, "small.fp3"));
         // The places' clock moves only when the test moves it: the newcomer's wait runs out, or
         // reaches its half where busy holders are stopped, at the test's word.
         std::atomic<int> HalfHours{0};
         const auto Start = std::chrono::steady_clock::now();
         webapp::SetViewerReportClock([&] { return Start + HalfHours.load() * 30min; });
         struct TClockBack {
           ~TClockBack() { webapp::SetViewerReportClock({}); }
         } ClockBack;
         const long long Held = webapp::OpenViewerReportBytes("10.0.0.1");
         webapp::SetOpenViewerReportCaps({Held + webapp::MinViewerReportBytes / 2,
                                          Held + webapp::MinViewerReportBytes / 2, 1h,
                                          webapp::ViewerReportReadingTime, 1h});
         // A request of S's user runs (its session's lock held) while the newcomer asks for room.
         std::timed_mutex Lock;
         S.App->SetSessionLock(&Lock);
         Lock.lock();
         TSession Asker("10.0.0.3");
         Asker.Scope.reset();
         std::atomic<bool> Opened{false}, Done{false};
         std::thread Asking([&] {
           TCurrentApplicationScope Scope(Asker.App.get());
           Opened = Asker.V->OpenFile("small.fp3", Small);
           Done = true;
         });
         while (webapp::ViewerRoomAskers() == 0 && !Done) std::this_thread::sleep_for(1ms);
         HalfHours = 1;
         while (!S.V->MemoryAccount().Refused() && !Done) std::this_thread::sleep_for(1ms);
         {
           // The request opens another report: the stop that landed before its count starts ends
           // the open, and S's report goes for the newcomer.
           TCurrentApplicationScope Scope(S.App.get());
           EXPECT_FALSE(S.V->OpenFile("small.fp3", Small));
         }
         // Else the newcomer is refused once its wait runs out.
         HalfHours = 3;
         Asking.join();
         EXPECT_TRUE(Opened) << "the newcomer had the stopped report's room";
         Lock.unlock();
         S.App->SetSessionLock(nullptr);
       },
       "MaxOpenViewerReportBytes)"},
      {"too heavy by itself",
       [&](TSession& S) {
         webapp::SetOpenViewerReportCaps({256ll << 20, 12ll << 20, 1h});
         ASSERT_TRUE(S.V->OpenFile("strings.xml", KeepingTemplate(40)));
         S.V->Worker().Wait();
       },
       "MaxOpenViewerReportBytesPerClient"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    webapp::SetOpenViewerReportCaps({webapp::MaxOpenViewerReportBytes, webapp::MaxOpenViewerReportBytesPerClient, 1h});
    TSession S("10.0.0.1");
    C.Refuse(S);
    ASSERT_FALSE(S.V->Preparing());
    // The click that finishes the job closes the report and says why in a box.
    const std::vector<std::string> Told = Click(S);
    ASSERT_EQ(Told.size(), 1u);
    EXPECT_NE(Told[0].find(" closed"), std::string::npos) << Told[0];
    // Every click after shows an empty viewer that still says why (the box is gone by then).
    int Wordless = 0;
    for (int I = 0; I < 3; ++I) {
      const std::vector<std::string> Again = Click(S);
      EXPECT_TRUE(Again.empty()) << "told once: " << Again.front();
      EXPECT_EQ(S.V->Report(), nullptr);
      EXPECT_EQ(S.V->Preview().PageCount(), 0);
      const std::string& Line = S.V->MessageBar->Caption;
      if (Again.empty() && Line.empty()) ++Wordless;
      EXPECT_NE(Line.find(C.Named), std::string::npos) << Line;
      EXPECT_TRUE(S.V->OpenPanel->Visible);
    }
    EXPECT_EQ(Wordless, 0);
  }
}

TEST_F(ViewerRoom, ThePlacesSumsAndOrdersAgreeWithAWalkOfEveryPlaceAfterEveryKindOfChange) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TUsualCaps Usual;
  // Making room reads running sums and orders kept as places change; after each kind of change
  // they are what a walk of every place finds.
  const auto Agree = [](const char* After) { EXPECT_EQ(webapp::ViewerPlacesMismatch(), "") << After; };
  std::int64_t One = 0;
  {
    TSession S("10.0.0.1");
    ASSERT_TRUE(S.Open(KeepingTemplate(6)));
    One = S.Live();
    Agree("a template taken, weighed, grown as its script ran, and given back what it took ahead");
    Click(S);
    Agree("looked at");
  }
  Agree("its session ended");
  ASSERT_EQ(webapp::OpenViewerReports(), 0);
  {
    // A second tab of the address past its share: room owed, then made by closing the first (a
    // kept template).
    webapp::SetOpenViewerReportCaps({64 * One, One * 3 / 2, 1h});
    TSession A("10.0.0.1"), B("10.0.0.1");
    ASSERT_TRUE(A.Open(KeepingTemplate(6)));
    ASSERT_TRUE(B.V->OpenFile("keeps.xml", KeepingTemplate(6, 200000)));
    B.V->Worker().Wait();
    Agree("room owed");
    B.Settle();
    Click(A);
    Agree("room owed made, a kept template closed");
    EXPECT_LE(webapp::OpenViewerReportBytes("10.0.0.1"), One * 3 / 2);
  }
  Agree("both sessions ended");
  {
    // Prepared files of one address: the one looked at least recently goes aside, and comes back
    // on its user's click while the other goes aside.
    const std::string Saved = PreparedRows(40);
    TSession A("10.0.0.2"), B("10.0.0.2");
    ASSERT_TRUE(A.Open(Saved, "a.fp3"));
    const long long W = webapp::OpenViewerReportBytes("10.0.0.2");
    webapp::SetOpenViewerReportCaps({64 * W, W * 3 / 2, 1h});
    ASSERT_TRUE(B.Open(Saved, "b.fp3"));
    EXPECT_EQ(webapp::ParkedViewerReports(), 1);
    Agree("put aside");
    Click(A);
    EXPECT_EQ(webapp::ParkedViewerReports(), 1);
    EXPECT_GT(A.V->Preview().PageCount(), 0) << "read again";
    Agree("read again, the other put aside");
    {
      // Too heavy by itself: stopped, then closed by its user's next click.
      webapp::SetOpenViewerReportCaps({256ll << 20, 12ll << 20, 1h});
      TSession C("10.0.0.3");
      ASSERT_TRUE(C.V->OpenFile("strings.xml", KeepingTemplate(40)));
      C.V->Worker().Wait();
      Agree("refused");
      Click(C);
      EXPECT_EQ(C.V->Report(), nullptr);
      Agree("closed for memory");
    }
    Agree("the refused viewer's session ended");
  }
  Agree("every session ended");
  EXPECT_EQ(webapp::OpenViewerReports(), 0);
  EXPECT_EQ(webapp::ParkedViewerReports(), 0);
  EXPECT_EQ(webapp::OpenViewerReportBytes(), 0);
}

TEST_F(ViewerRoom, EveryReportThatLeavesAViewerAsksForItsMemoryToBeGivenBack) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TUsualCaps Usual;
  const std::string Saved = PreparedRows(40);
  const std::string Small = PreparedRows(1);
  struct Case {
    const char* What;
    std::function<void(TSession&)> Leave;
  } const Cases[] = {
      {"replaced by a template", [](TSession& S) { S.Open(webtest::ScriptedTemplate("begin\nend.")); }},
      {"replaced by a file", [&](TSession& S) { S.Open(Small, "small.fp3"); }},
      {"stopped for memory",
       [](TSession& S) {
         webapp::SetOpenViewerReportCaps({64ll << 20, 4ll << 20, 1h});
         S.Open(KeepingTemplate(8));
       }},
      {"put aside", [&](TSession&) {
         webapp::SetOpenViewerReportCaps({64ll << 20, webapp::OpenViewerReportBytes("10.0.0.1") + 1, 1h});
         TSession Other("10.0.0.1");
         Other.Open(Saved, "other.fp3");
       }},
      {"its session ended",
       [](TSession& S) {
         S.Scope.reset();
         S.App.reset();
       }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    webapp::SetOpenViewerReportCaps({webapp::MaxOpenViewerReportBytes, webapp::MaxOpenViewerReportBytesPerClient, 1h});
    auto S = std::make_unique<TSession>("10.0.0.1");
    ASSERT_TRUE(S->Open(Saved, "rows.fp3"));
    const long long Asked = rt::MemoryTrimAsks();
    C.Leave(*S);
    EXPECT_GT(rt::MemoryTrimAsks(), Asked);
    S.reset();
    EXPECT_EQ(webapp::OpenViewerReports(), 0);
  }
}

TEST_F(ViewerRoom, AnExportRefusedForMemorySaysWhatWouldHelpItsPdf) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TUsualCaps Usual;
  TSession S("10.0.0.1");
  ASSERT_TRUE(S.Open(PreparedRows(120), "rows.fp3"));
  const int Pages = S.V->Preview().PageCount();
  struct Case {
    const char* Refusal;
    TMemoryStop Kind;
    const char* Said;
  } const Cases[] = {
      {"The report was stopped: by itself it needed more memory than the reports open from one network address may "
       "hold (128 MiB, MaxOpenViewerReportBytesPerClient). Open a lighter report.",
       TMemoryStop::ShareAlone,
       "by themselves needed more memory than the reports open from one network address may hold (128 MiB, "
       "MaxOpenViewerReportBytesPerClient)"},
      {"The report was stopped: it needed more memory than the reports open on the server may hold now (1024 MiB, "
       "MaxOpenViewerReportBytes). Try again in a moment, or open a lighter report.",
       TMemoryStop::Total,
       "making this report's PDF needed more memory than the reports open on the server may hold now (1024 MiB, "
       "MaxOpenViewerReportBytes). The report stays open. Try again in a moment"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Said);
    EXPECT_TRUE(ExportPdf(S, 200, C.Refusal, C.Kind).empty());
    const std::vector<std::string> Told = S.App->TakeMessages();
    ASSERT_EQ(Told.size(), 1u);
    EXPECT_EQ(Told[0].find("The PDF could not be made: "), 0u) << Told[0];
    EXPECT_NE(Told[0].find(C.Said), std::string::npos) << Told[0];
    EXPECT_NE(Told[0].find("server's operator to raise"), std::string::npos) << Told[0];
    EXPECT_EQ(Told[0].find("Open a lighter report"), std::string::npos) << "no advice for opening: " << Told[0];
    ASSERT_NE(S.V->Report(), nullptr);
    EXPECT_EQ(S.V->Preview().PageCount(), Pages);
  }
}

TEST_F(ViewerRoom, AFullDiskIsSaidAsSuchAndNoRequestFailsWhole) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TUsualCaps Usual;
  TSession S("10.0.0.1");
  ASSERT_TRUE(S.Open(PreparedRows(300), "rows.fp3"));
  ASSERT_GT(S.V->Preview().PageCount(), 3);
  struct TFull {
    TFull() { rt::SetDiskFullForTests(true); }
    ~TFull() { rt::SetDiskFullForTests(false); }
  };
  {
    TFull Full;
    // An export writes its PDF to the server's temporary folder.
    EXPECT_TRUE(ExportPdf(S).empty());
    std::vector<std::string> Told = S.App->TakeMessages();
    ASSERT_EQ(Told.size(), 1u);
    EXPECT_EQ(Told[0].find("The PDF could not be made: the server's disk is full"), 0u) << Told[0];
    EXPECT_NE(Told[0].find("Try again later."), std::string::npos) << Told[0];
    // A page turn, a find-all and a click: each ends as a request does, whatever it was told.
    auto Said = [&](const std::function<void()>& Do) {
      EXPECT_NO_THROW(Do());
      for (const std::string& M : S.App->TakeMessages()) EXPECT_EQ(M.find("Stream write error"), std::string::npos) << M;
    };
    Said([&] {
      S.V->Preview().SetPageNo(S.V->Preview().PageCount());
      S.V->UpdateView();
    });
    Said([&] {
      S.V->edtFind->Text = "Row 299";
      S.V->chkFindAll->Checked = true;
      S.V->FindTextClick();
      S.V->Worker().Wait();
      S.V->UpdateView();
    });
    Said([&] { Click(S); });
  }
  // Room again: the same report exports.
  EXPECT_FALSE(ExportPdf(S).empty());
  EXPECT_TRUE(S.App->TakeMessages().empty());
}
