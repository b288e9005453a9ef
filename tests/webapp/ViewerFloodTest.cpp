// Viewers of many addresses open the sizing template through the Open panel, past what the reports
// of all viewers may hold, and turn its pages: whatever became of each open (shown, put aside,
// stopped for room, refused), every reply of every viewer shows pages, a job's progress or words
// that say why it shows none.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/Server.h"
#include "tests/platform/web/RawConn.h"
#include "tests/report/EngineSetup.h"
#include "webapp/Globeunit.h"
#include "webapp/ServerController.h"
#include "webapp/viewer/ViewerForm.h"

using namespace std::chrono_literals;

namespace {

std::string Find(const std::string& Text, const char* Re) {
  std::smatch M;
  return std::regex_search(Text, M, std::regex(Re)) ? std::string(M[1]) : std::string();
}

// A viewer's page driven over raw HTTP from one address; each reply carries the whole form.
struct TViewerPage {
  TViewerPage(int Port, std::string From) : Port(Port), From(std::move(From)) {}
  int Port;
  std::string From;
  std::string Token, FormKey, Last;
  std::map<std::string, std::string> Keys;

  bool Start() {
    const auto R = webtest::RawExchange(Port, From.c_str(), "GET /viewer HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    if (R.Status != 200) return false;
    Token = Find(R.Body, R"re("s":"([0-9a-f]{64})")re");
    FormKey = Find(R.Body, R"re("fk":"(\d+)")re");
    const std::regex Control(R"re(id="(\w+)" data-k="(\d+)")re");
    for (std::sregex_iterator It(R.Body.begin(), R.Body.end(), Control), End; It != End; ++It) Keys[(*It)[1]] = (*It)[2];
    return !Token.empty();
  }
  // An event of the named control; false when it was not answered with the form.
  bool Send(const std::string& Type, const std::string& Control, const std::string& Values = {}) {
    const std::string Body = "s=" + Token + "&fk=" + FormKey + "&w=1280&h=900&e=" + Type + "&c=" + Keys[Control] + Values;
    const auto R = webtest::RawExchange(Port, From.c_str(),
                                        "POST /event HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Type: "
                                        "application/x-www-form-urlencoded\r\nContent-Length: " +
                                            std::to_string(Body.size()) + "\r\n\r\n" + Body);
    if (R.Status != 200) return false;
    if (const std::string K = Find(R.Body, R"re("fk":"(\d+)")re"); !K.empty()) FormKey = K;
    const std::regex Escaped(R"re(id=\\"(\w+)\\" data-k=\\"(\d+)\\")re");
    for (std::sregex_iterator It(R.Body.begin(), R.Body.end(), Escaped), End; It != End; ++It) Keys[(*It)[1]] = (*It)[2];
    Last = R.Body;
    return true;
  }
  // What the last reply shows: its page count, whether a job's progress shows, its message line,
  // and whether it brought a box.
  int Pages() const { return std::atoi(Find(Last, R"re(id=\\"OfNL\\"[^>]*>of (\d+)<)re").c_str()); }
  bool Progress() const { return Last.find("id=\\\"ProgressPanel\\\"") != std::string::npos; }
  bool Timer() const { return !Find(Last, R"re(id=\\"ProgressTimer\\"[^>]*data-timer=\\"([1-9]\d*)\\")re").empty(); }
  std::string Line() const { return Find(Last, R"re(id=\\"MessageBar\\"[^>]*>([^<]+)<)re"); }
  bool Box() const { return Last.find("\"alerts\":[\"") != std::string::npos; }
};

}  // namespace

TEST(ViewersUnderFlood, EveryViewerShowsItsPagesOrSaysWhyAtEveryReplyWhateverBecameOfItsOpen) {
  enginesetup::StartReportRoad();
  GlobeunitInitialization();
  webapp::ViewerInitialization();
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // Room for about three sizing templates in all, each address's share past one: the opens of
  // eight addresses put each other's reports aside, stop those being made and are refused.
  const webapp::TViewerReportCaps Usual = webapp::SetOpenViewerReportCaps({16ll << 20, 12ll << 20, 1h});
  TIWServerController Controller;
  web::TIWServerOptions Opt;
  Opt.Host = "127.0.0.1";
  Opt.Port = 0;
  Opt.WwwRoot = ZENTOR_WWWROOT;
  Opt.OnNewSession = Controller.OnNewSession;
  Opt.EntryForms["/viewer"] = webapp::CreateViewerForm;
  Opt.Log = [](const std::string&) {};
  Opt.Threads = 16;
  Opt.MaxSessions = 64;
  Opt.MaxSessionsPerClient = 8;
  web::TIWServer Server(Opt);
  const int Port = Server.Start();

  constexpr int Addresses = 8, ViewersEach = 3, Clicks = 3;
  std::atomic<int> Replies{0}, Wordless{0}, Shown{0}, Told{0};
  // A reply that shows no pages, no job running and no words, though its request was answered;
  // and replies that tell their user something in a box (a refusal, a report closed).
  const auto Look = [&](const TViewerPage& V) {
    ++Replies;
    if (V.Box()) ++Told;
    if (V.Pages() == 0 && !V.Progress() && V.Line().empty() && !V.Box()) ++Wordless;
  };
  std::vector<std::thread> Users;
  for (int A = 0; A < Addresses; ++A)
    Users.emplace_back([&, A] {
      std::vector<TViewerPage> Viewers;
      for (int K = 0; K < ViewersEach; ++K) Viewers.emplace_back(Port, "127.0.0." + std::to_string(2 + A));
      for (TViewerPage& V : Viewers) {
        if (!V.Start() || !V.Send("click", "OpenB")) continue;
        // The Open panel's sizing template.
        if (!V.Send("click", "OpenSourceB", "&v" + V.Keys["SourceCB"] + "=1")) continue;
        Look(V);
        // The page's timer polls while the report is made (each poll answered at once or held).
        for (int Polls = 0; V.Timer() && Polls < 2000; ++Polls) {
          if (!V.Send("timer", "ProgressTimer")) break;
          Look(V);
        }
      }
      for (int C = 0; C < Clicks; ++C)
        for (TViewerPage& V : Viewers) {
          if (V.Token.empty() || !V.Send("click", C % 2 ? "PriorB" : "NextB")) continue;
          Look(V);
          for (int Polls = 0; V.Timer() && Polls < 2000; ++Polls) {
            if (!V.Send("timer", "ProgressTimer")) break;
            Look(V);
          }
          if (C == Clicks - 1 && V.Pages() > 0) ++Shown;
        }
    });
  for (std::thread& T : Users) T.join();
  Server.Stop();
  webapp::SetOpenViewerReportCaps(Usual);

  EXPECT_GE(Replies, Addresses * ViewersEach * (Clicks + 1)) << "every request was answered";
  EXPECT_GT(Shown, 0) << "reports were shown";
  EXPECT_GT(Told, 0) << "the flood went past the room: opens were refused or reports closed, their users told";
  EXPECT_EQ(Wordless, 0);
}
