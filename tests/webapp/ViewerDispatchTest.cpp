// The report viewer behind the real server, driven as the page's script drives it: a detail page
// opens in a tab of its own, and the tab strip's buttons, which the viewer makes anew for every
// reply, are clicked through the server's dispatch (switching tabs and closing one) while the
// server and the session go on.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/Html.h"
#include "platform/rt/Classes.h"
#include "platform/web/Server.h"
#include "report/engine/repClass.h"
#include "tests/platform/web/JsonReply.h"
#include "tests/platform/web/RawConn.h"
#include "tests/report/EngineSetup.h"
#include "webapp/ServerController.h"
#include "webapp/viewer/ViewerForm.h"

using namespace std::chrono_literals;
using webtest::RawExchange;

namespace {

// One page: a row that opens a detail page in a tab of its own, and that detail page.
const char* const DetailTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Details\" ScriptLanguage=\"PascalScript\">"
    "<TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
    "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepMasterData Name=\"MasterData1\" Left=\"0\" "
    "Top=\"0\" Width=\"700\" Height=\"30\" RowCount=\"1\"><TrepMemoView Name=\"Row\" Left=\"0\" Top=\"0\" "
    "Width=\"300\" Height=\"20\" Text=\"Details\" Hyperlink.Kind=\"hkDetailPage\" Hyperlink.Value=\"Detail\" "
    "Hyperlink.DetailPage=\"Page2\"/></TrepMasterData></TrepReportPage><TrepReportPage Name=\"Page2\" "
    "Visible=\"False\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\"><TrepMasterData Name=\"MasterData2\" "
    "Left=\"0\" Top=\"0\" Width=\"700\" Height=\"30\" RowCount=\"1\"><TrepMemoView Name=\"DetailRow\" Left=\"0\" "
    "Top=\"0\" Width=\"300\" Height=\"20\" Text=\"The details\"/></TrepMasterData></TrepReportPage></TrepReport>";

std::string Find(const std::string& text, const std::string& re) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(re)) ? std::string(m[1]) : std::string();
}

// A browser page of the viewer over raw HTTP: its session, the controls' keys of the last reply.
struct TViewerPage {
  explicit TViewerPage(int port) : Port(port) {}
  int Port;
  std::string Token, FormKey, Html;
  int Status = 0;
  // What the last reply's message boxes say.
  std::vector<std::string> Alerts;

  bool Open() {
    const auto r = RawExchange(Port, "127.0.0.1", "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    Token = Find(r.Body, R"re("s":"([0-9a-f]{64})")re");
    FormKey = Find(r.Body, R"re("fk":"(\d+)")re");
    Html = r.Body;
    return r.Status == 200 && !Token.empty();
  }
  std::string Key(const std::string& name) const { return Find(Html, "id=\"" + name + "\" data-k=\"(\\d+)\""); }
  bool Has(const std::string& name) const { return !Key(name).empty(); }
  std::string Text(const std::string& name) const {
    return Find(Html, "<span id=\"" + name + "\"[^>]*>([^<]*)</span>");
  }
  // The reply to a request: the form's markup decoded from the JSON as the page's script reads it.
  void Take(const webtest::TRawReply& r) {
    Status = r.Status;
    Alerts.clear();
    if (r.Status != 200) return;
    if (auto at = r.Body.find("\"alerts\":["); at != std::string::npos)
      for (at += 10; at < r.Body.size() && r.Body[at] == '"';) {
        Alerts.push_back(webtest::JsonString(r.Body, at, &at));
        if (at < r.Body.size() && r.Body[at] == ',') ++at;
      }
    const auto at = r.Body.find("\"html\":\"");
    if (at != std::string::npos) Html = webtest::JsonString(r.Body, at + 7);
  }
  void Send(const std::string& type, const std::string& control, const std::string& more = "") {
    const std::string body = "s=" + Token + "&fk=" + FormKey + "&w=1280&h=900&e=" + type + "&c=" + Key(control) + more;
    Take(RawExchange(Port, "127.0.0.1",
                     "POST /event HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Type: "
                     "application/x-www-form-urlencoded\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body));
  }
  void Upload(const std::string& control, const std::string& fileName, const std::string& bytes) {
    const std::string b = "----viewerdispatch";
    std::string body;
    const std::map<std::string, std::string> fields = {{"s", Token}, {"fk", FormKey}, {"e", "upload"}, {"c", Key(control)}};
    for (const auto& [name, value] : fields)
      body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    body += "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" + b + "--\r\n";
    Take(RawExchange(Port, "127.0.0.1",
                     "POST /upload HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Type: multipart/form-data; "
                     "boundary=" + b + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  }
  // Polls as the page's timer does until Done holds (or the time is up).
  bool PollUntil(const std::function<bool()>& Done) {
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!Done() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
      if (Has("ProgressTimer")) Send("timer", "ProgressTimer");
      else Send("", "");
      if (Status != 200) return false;
    }
    return Done();
  }
};

// The viewer behind the real server on a port of its own, for a report author.
struct TViewerServer {
  TIWServerController Controller;
  std::unique_ptr<web::TIWServer> Server;
  int Port = 0;

  TViewerServer() {
    enginesetup::StartReportRoad();
    webapp::ViewerInitialization();
    webapp::SetAuthorMode(true);
    web::TIWServerOptions opt;
    opt.Host = "127.0.0.1";
    opt.Port = 0;
    opt.WwwRoot = ZENTOR_WWWROOT;
    opt.OnNewSession = Controller.OnNewSession;
    opt.MainForm = webapp::CreateViewerForm;
    opt.Log = [](const std::string&) {};
    Server = std::make_unique<web::TIWServer>(opt);
    Port = Server->Start();
  }
  void Stop() {
    Server->Stop();
    webapp::SetAuthorMode(false);
  }
};

}  // namespace

TEST(ViewerBehindTheServer, TabButtonsClickedThroughTheDispatchLeaveTheServerServing) {
  TViewerServer server;
  const int port = server.Port;

  TViewerPage page(port);
  ASSERT_TRUE(page.Open());
  page.Send("click", "OpenB");
  ASSERT_TRUE(page.Has("OpenFileUploader"));
  page.Upload("OpenFileUploader", "details.xml", DetailTemplate);
  ASSERT_EQ(page.Status, 200);
  ASSERT_TRUE(page.PollUntil([&] { return page.Text("StatusBar") == "Page 1 of 1" && page.Has("PageImage1"); }))
      << page.Text("StatusBar");

  // The row lies at the top of the page's printable area (10 mm margin); the picture's width at
  // its zoom gives the zoom.
  const int shown = std::stoi(Find(page.Html, R"re(id="PageImage1" data-k="\d+" class="iw" style="[^"]*width:(\d+)px)re"));
  const double zoom = shown / std::round(210 * 3.77953);
  const auto at = [&](double px) { return std::to_string(std::lround((px + 10 * 3.77953) * zoom)); };
  page.Send("click", "PageImage1", "&x=" + at(50) + "&y=" + at(10));
  ASSERT_EQ(page.Status, 200);
  ASSERT_TRUE(page.PollUntil([&] { return page.Has("TabClose2") && !page.Has("ProgressPanel"); }));

  // Each button's click frees the strip's buttons, its own among them, and makes them anew.
  page.Send("click", "Tab1");
  ASSERT_EQ(page.Status, 200) << "switching tabs";
  EXPECT_NE(page.Text("StatusBar"), "");
  ASSERT_TRUE(page.Has("TabClose2"));
  page.Send("click", "TabClose2");
  ASSERT_EQ(page.Status, 200) << "closing the detail tab";
  EXPECT_FALSE(page.Has("TabClose2"));
  EXPECT_FALSE(page.Has("Tab1")) << "one tab left: no strip";

  // The server serves the session on, and a new one.
  page.Send("click", "NextB");
  EXPECT_EQ(page.Status, 200);
  EXPECT_EQ(page.Text("StatusBar"), "Page 1 of 1");
  TViewerPage other(port);
  EXPECT_TRUE(other.Open());
  server.Stop();
}

TEST(ViewerBehindTheServer, AFileThatCannotBeOpenedIsToldOnceOnEveryRoadOfTheOpenPanel) {
  TViewerServer server;
  const int port = server.Port;

  // A good prepared file, its first half among the damaged ones.
  std::string good;
  {
    TrepReport r(nullptr);
    r.EngineOptions.SilentMode = simSilent;
    rt::TStringStream in(DetailTemplate);
    r.LoadFromStream(in);
    ASSERT_TRUE(r.PrepareReport());
    rt::TStringStream out;
    r.PreviewPages()->SaveToStream(out);
    good = out.DataString();
  }
  std::string noise(64 * 1024, '\0');
  std::uint32_t seed = 2463534242u;
  for (char& c : noise) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    c = static_cast<char>(seed);
  }
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"half of a good file", good.substr(0, good.size() / 2)},
      {"random bytes", noise},
      {"an empty file", ""},
      // Past what an upload holds in memory: read from the file it was spooled to.
      {"20 MB of zeros", std::string(20 << 20, '\0')},
  };
  TViewerPage page(port);
  ASSERT_TRUE(page.Open());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The viewer holds a report.
    page.Send("click", "OpenB");
    page.Upload("OpenFileUploader", "details.xml", DetailTemplate);
    ASSERT_TRUE(page.PollUntil([&] { return page.Text("StatusBar") == "Page 1 of 1" && page.Has("PageImage1"); }));
    page.Send("click", "OpenB");
    page.Upload("OpenFileUploader", "truncated.rp3", c.bytes);
    ASSERT_EQ(page.Status, 200);
    // Said once: in a box, and not again in the message line under it.
    int said = 0;
    for (const std::string& a : page.Alerts) said += a.find("The file truncated.rp3 cannot be opened") != std::string::npos;
    const std::string line = page.Text("MessageBar");
    said += line.find("The file truncated.rp3 cannot be opened") != std::string::npos;
    EXPECT_EQ(said, 1) << line;
    EXPECT_EQ(page.Alerts.size(), 1u);
    // The empty viewer keeps saying why at the next request, without a box.
    page.Send("", "");
    ASSERT_EQ(page.Status, 200);
    EXPECT_TRUE(page.Alerts.empty()) << page.Alerts.front();
    EXPECT_NE(page.Text("MessageBar").find("The file truncated.rp3 cannot be opened"), std::string::npos)
        << page.Text("MessageBar");
  }
  server.Stop();
}
