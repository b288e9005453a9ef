#include "platform/web/Server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/rt/Budget.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Turns.h"
#include "platform/rt/WorkAccount.h"
#include "platform/web/Cache.h"
#include "platform/web/HttpParse.h"
#include "platform/web/Worker.h"
#include "tests/platform/web/JsonReply.h"
#include "tests/platform/web/RawConn.h"

using namespace web;
using namespace std::chrono_literals;
using webtest::TRawConn;
using webtest::TRawReply;
using webtest::RawExchange;
using webtest::JsonString;
using webtest::TPartsPage;

namespace {

struct TTestData : TIWUserSessionBase {
  static inline std::atomic<int> Alive{0};
  // Counting clicks of every session.
  static inline std::atomic<int> AllClicks{0};
  int Clicks = 0;
  TTestData() { ++Alive; }
  ~TTestData() override { --Alive; }
};

// Requests inside the slow handler at once, and the most seen.
std::atomic<int> GInside{0}, GMaxInside{0};
std::mutex GUploadLock;
std::string GUploaded;
std::string GLastTempFile;
// How often the test form's render event has run.
std::atomic<int> GRenders{0};
// The test form's job: with GJobAsks it asks "q" once GJobGo is set (or it is cancelled);
// without, it runs until GJobRelease, whatever Cancel says (a step with no safe point).
std::atomic<bool> GJobAsks{false}, GJobGo{false}, GJobRelease{false};
std::atomic<int> GJobCancels{0};
// Jobs of the test form that have begun (a cancel hook stops only a job that has).
std::atomic<int> GJobBegun{0};
// Drawings of a request and of a job that end only when their work is asked to stop.
std::atomic<int> GDrawing{0}, GJobDrawing{0};
// Jobs of the test form that have returned.
std::atomic<int> GJobEnded{0};
std::atomic<int> GJobTurn{0};
// Requests inside the gated handler now; they leave once the gate opens.
std::atomic<int> GGated{0};
std::atomic<bool> GGateOpen{true};

struct TOtherForm : TIWAppForm {
  explicit TOtherForm(TIWApplication& app) : TIWAppForm(app) {
    Name = "OtherForm";
    Add<TIWButton>("BackButton")->OnClick = [this](TIWControl*) { Release(); };
  }
};

struct TTestForm : TIWAppForm {
  TIWLabel* Out;
  TIWEdit* NameEdit;

  explicit TTestForm(TIWApplication& app) : TIWAppForm(app) {
    Name = "TestForm";
    Title = "Test <form>";
    RenderInvisibleControls = true;
    Out = Add<TIWLabel>("Out");
    Out->Caption = "<b>\"start\" & 'go'</b>";
    NameEdit = Add<TIWEdit>("NameEdit");
    auto* locked = Add<TIWEdit>("LockedEdit");
    locked->Enabled = false;
    locked->Text = "fixed";

    auto count = [this](TIWControl*) {
      auto* data = static_cast<TTestData*>(WebApplication()->Data());
      Out->Caption = std::to_string(++data->Clicks);
      ++TTestData::AllClicks;
    };
    Add<TIWButton>("CountButton")->OnClick = count;
    auto* hidden = Add<TIWButton>("HiddenButton");
    hidden->OnClick = count;
    hidden->Visible = false;
    auto* disabled = Add<TIWButton>("DisabledButton");
    disabled->OnClick = count;
    disabled->Enabled = false;
    auto* hiddenRegion = Add<TIWRegion>("HiddenRegion");
    hiddenRegion->Visible = false;
    Add<TIWButton>("InHiddenRegion", hiddenRegion)->OnClick = count;

    Add<TIWButton>("EchoButton")->OnClick = [this](TIWControl*) {
      Out->Caption = NameEdit->Text;
      WebApplication()->ShowMessage(NameEdit->Text);
      AddToInitProc("window.echoed = " + JsString(NameEdit->Text) + ";");
    };
    Add<TIWButton>("FailButton")->OnClick = [](TIWControl*) {
      throw rt::EConvertError("'abc' is not a valid floating point value");
    };
    Add<TIWButton>("ShortOfMemoryButton")->OnClick = [](TIWControl*) { throw std::bad_alloc(); };
    Add<TIWButton>("SlowButton")->OnClick = [](TIWControl*) {
      const int now = ++GInside;
      int seen = GMaxInside.load();
      while (now > seen && !GMaxInside.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(150ms);
      --GInside;
    };
    Add<TIWButton>("DrawButton")->OnClick = [](TIWControl*) {
      ++GDrawing;
      while (!rt::WorkStopAsked()) std::this_thread::sleep_for(1ms);
      --GDrawing;
    };
    // Says whether its long work holds a turn at the CPU and for which address; its job says the
    // same of its own (GJobTurn: 1 a turn, 2 none).
    Add<TIWButton>("TurnButton")->OnClick = [this](TIWControl*) {
      rt::WorkStopAsked();
      Out->Caption = std::to_string(rt::TurnNumber() > 0) + " " + rt::CurrentClient();
      Job.Start([](TIWWorker&) {
        rt::WorkStopAsked();
        GJobTurn = rt::TurnNumber() > 0 ? 1 : 2;
      });
    };
    Add<TIWButton>("DrawJobButton")->OnClick = [this](TIWControl*) {
      Job.Start([](TIWWorker&) {
        ++GJobDrawing;
        while (!rt::WorkStopAsked()) std::this_thread::sleep_for(1ms);
        --GJobDrawing;
      });
    };
    Add<TIWButton>("GateButton")->OnClick = [](TIWControl*) {
      ++GGated;
      while (!GGateOpen) std::this_thread::sleep_for(1ms);
      --GGated;
    };
    Add<TIWButton>("DownloadButton")->OnClick = [this](TIWControl*) {
      rt::TStringStream stream("1;2;3");
      stream.Seek(0, rt::soEnd);
      WebApplication()->SendStream(stream, false, "application/vxs", NameEdit->Text);
    };
    Add<TIWButton>("CacheButton")->OnClick = [this](TIWControl*) {
      GLastTempFile = TIWAppCache::NewTempFileName();
      std::ofstream(GLastTempFile, std::ios::binary) << "%PDF-1.4 test";
      Out->Caption = TIWAppCache::AddFileToCache(WebApplication(), GLastTempFile, ctOneTime, TIWMimeTypes::mtPDF);
    };
    Add<TIWButton>("CookieButton")->OnClick = [this](TIWControl*) {
      std::string all;
      for (const auto& f : WebApplication()->Request().CookieFields()) all += f + "|";
      Out->Caption = all;
      WebApplication()->Response().Cookies.AddCookie("UserFluid1", "Oil, light", "C:\\temp",
                                                    std::chrono::system_clock::from_time_t(1893456000), false,
                                                    false, ssoNone);
    };
    auto* uploader = Add<TIWFileUploader>("Loadfileedit");
    uploader->OnAsyncUploadCompleted = [this](TIWControl* sender, std::string& dest, const std::string& fileName,
                                              bool& save, bool&) {
      save = false;
      std::lock_guard<std::mutex> lk(GUploadLock);
      rt::TStringStream stream;
      static_cast<TIWFileUploader*>(sender)->SaveToStream(fileName, stream);
      GUploaded = stream.DataString();
      Out->Caption = fileName + ":" + std::to_string(GUploaded.size()) + ":" + dest;
    };
    // Takes what the server's upload limit allows and reads it from the upload's file.
    auto* big = Add<TIWFileUploader>("BigUpload");
    big->MaxBytes = 0;
    big->OnAsyncUploadCompleted = [this](TIWControl* sender, std::string&, const std::string& fileName, bool&, bool&) {
      auto* u = static_cast<TIWFileUploader*>(sender);
      rt::TStringStream stream;
      stream.CopyFrom(*u->OpenContent(), 0);
      std::lock_guard<std::mutex> lk(GUploadLock);
      GUploaded = stream.DataString();
      Out->Caption = fileName + ":" + std::to_string(u->Size()) + ":" + (u->Content().empty() ? "file" : "memory");
    };
    auto* timer = Add<TIWTimer>("IWTimer1");
    timer->Interval = 5000;
    timer->OnTimer = [this](TIWControl*) { Out->Caption = "timer"; };
    auto* keyEdit = Add<TIWEdit>("P1MinEdit");
    keyEdit->OnAsyncKeyDown = [this](TIWControl*, const TIWEventParams& p) {
      Out->Caption = p.Values("IW_Action") + "/" + p.Values("Which") + "/" + p.Names(0) + "=" + p.ValueFromIndex(0);
    };
    auto* grid = Add<TIWGrid>("ValidGrid");
    grid->SetRowCount(4);
    grid->SetColumnCount(3);
    grid->OnCellClick = [this](TIWControl*, int r, int c) { Out->Caption = std::to_string(r) + "," + std::to_string(c); };
    auto* combo = Add<TIWComboBox>("FlowCombo");
    combo->Items = {"gpm", "m3/h"};
    combo->OnChange = [this](TIWControl* s) { Out->Caption = static_cast<TIWComboBox*>(s)->Text(); };
    auto* menu = Add<TIWMainMenu>("MainMenu1");
    auto* file = menu->Add("File1", "File");
    file->Add("SaveAsMenuItem", "Save Sizing")->OnClick = [this](TIWControl*) { Out->Caption = "save"; };
    auto* secret = file->Add("SecretItem", "Secret");
    secret->Visible = false;
    secret->OnClick = [this](TIWControl*) { Out->Caption = "secret"; };
    Add<TIWButton>("StackButton")->OnClick = [this](TIWControl*) {
      pthread_attr_t attr;
      std::size_t size = 0;
      if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
      }
      Out->Caption = std::to_string(size);
    };
    Add<TIWButton>("NextButton")->OnClick = [this](TIWControl*) { Application().CreateForm<TOtherForm>()->Show(); };
    auto* picture = Add<TIWImage>("PageImage");
    picture->OnMouseDown = [this](TIWControl*, int x, int y, rt::TShiftState shift) {
      Out->Caption = "at " + std::to_string(x) + "," + std::to_string(y) + ((shift & rt::ssCtrl) ? " ctrl" : "");
    };
    auto* tree = Add<TIWTreeView>("OutlineTree");
    tree->Add("Page 1", 1)->Add("Results", 2);
    tree->OnClick = [this](TIWControl*, TIWTreeNode* n) { Out->Caption = "node " + n->Text; };
    Add<TIWButton>("PictureButton")->OnClick = [this](TIWControl*) {
      Out->Caption = TIWAppCache::AddSessionBytes(WebApplication(), "PNGBYTES", "image/png");
    };
    KeyPreview = {34, 70 + KeyCtrl};
    OnKeyDown = [this](TIWAppForm*, int key, rt::TShiftState shift) {
      Out->Caption = "key " + std::to_string(key) + ((shift & rt::ssCtrl) ? " ctrl" : "");
    };
    auto* pages = Add<TIWRegion>("PagesRegion");
    pages->ScrollBars = true;
    pages->OnScroll = [this](TIWControl*, int x, int y) { Out->Caption = "scrolled " + std::to_string(x) + "," + std::to_string(y); };
    pages->OnContextMenu = [this](TIWControl*, int x, int y) { Out->Caption = "menu " + std::to_string(x) + "," + std::to_string(y); };
    pages->OnWheel = [this](TIWControl*, int delta, int x, int y, rt::TShiftState shift) {
      Out->Caption = "wheel " + std::to_string(delta) + " " + std::to_string(x) + "," + std::to_string(y) +
                     ((shift & rt::ssCtrl) ? " ctrl" : "");
    };
    OnDefaultAction = [this](TIWControl*) { Out->Caption = "default"; };
    OnRender = [](TIWAppForm*) { ++GRenders; };
    Add<TIWButton>("JobButton")->OnClick = [this](TIWControl*) {
      Job.Start(
          [](TIWWorker& W) {
            ++GJobBegun;
            struct TEnd {
              ~TEnd() { ++GJobEnded; }
            } end;
            if (GJobAsks) {
              while (!GJobGo && !W.Cancelled()) std::this_thread::sleep_for(1ms);
              W.Ask("q");
              return;
            }
            while (!GJobRelease) std::this_thread::sleep_for(1ms);
          },
          [] { ++GJobCancels; });
    };
    // Controls whose own event makes them anew (a tab strip): the handler frees the sender.
    Rebuilt = Add<TIWRegion>("RebuiltRegion");
    Rebuild();
    auto* jobTimer = Add<TIWTimer>("JobTimer");
    jobTimer->Interval = 5000;
    jobTimer->OnTimer = [this](TIWControl*) {
      Out->Caption = "q=" + Job.Question() + (WebApplication()->Request().HeldPoll ? " held" : " direct");
    };
  }
  TIWWorker Job;
  TIWRegion* Rebuilt = nullptr;
  int Builds = 0;

  void Rebuild() {
    for (TIWControl* c : std::vector<TIWControl*>(Rebuilt->Controls())) FreeComponent(c);
    ++Builds;
    Add<TIWButton>("RebuildButton", Rebuilt)->OnClick = [this](TIWControl* self) {
      Rebuild();
      Out->Caption = "rebuilt " + std::to_string(Builds) + (self->Parent() ? " placed" : " off the page");
    };
    auto* edit = Add<TIWEdit>("RebuildEdit", Rebuilt);
    edit->OnAsyncKeyDown = [this](TIWControl*, const TIWEventParams&) { Rebuild(); };
    edit->InputEvents = ieKeyPress;
    edit->OnInputEvent = [this](TIWControl*, TIWInputEvent, const TIWBrowserEvent&) { Rebuild(); };
  }
};

std::string JsonField(const std::string& body, const std::string& name) {
  const auto p = body.find("\"" + name + "\":\"");
  if (p == std::string::npos) return {};
  return JsonString(body, p + name.size() + 3);
}

std::vector<std::string> JsonList(const std::string& body, const std::string& name) {
  std::vector<std::string> out;
  auto p = body.find("\"" + name + "\":[");
  if (p == std::string::npos) return out;
  p += name.size() + 4;
  while (p < body.size() && body[p] == '"') {
    std::size_t end = 0;
    out.push_back(JsonString(body, p, &end));
    p = end;
    if (p < body.size() && body[p] == ',') ++p;
  }
  return out;
}

// A browser as the tests need it: opens the start page and sends events like the page's script.
class TBrowser {
public:
  explicit TBrowser(int port) : FCli("127.0.0.1", port) { FCli.set_read_timeout(20, 0); }

  void Open() {
    auto r = FCli.Get("/");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    Body = r->body;
    Html = Body;
    Token = Extract(Body, R"re(IW\.boot\(\{"s":"([0-9a-f]+)","fk":"(\d+)")re", 1);
    FormKey = Extract(Body, R"re(IW\.boot\(\{"s":"([0-9a-f]+)","fk":"(\d+)")re", 2);
  }

  std::string Key(const std::string& name) const { return Extract(Html, "id=\"" + name + "\" data-k=\"(\\d+)\"", 1); }
  std::string Out() const { return Extract(Html, R"(<span id="Out"[^>]*>([^<]*)</span>)", 1); }
  std::string FormName() const { return Extract(Html, R"re(<div id="iwForm" data-form="(\w*)")re", 1); }

  // Posts an event of the named control (empty type: a refresh) with the given page values.
  httplib::Result Post(const std::string& type, const std::string& control, httplib::Params extra = {},
                       const std::string& token = {}) {
    httplib::Params p = std::move(extra);
    p.emplace("s", token.empty() ? Token : token);
    p.emplace("fk", FormKey);
    p.emplace("w", "1280");
    if (!type.empty()) p.emplace("e", type);
    if (!control.empty()) p.emplace("c", Key(control));
    auto r = FCli.Post("/event", p);
    Take(r);
    return r;
  }

  httplib::Result Upload(const std::string& control, const std::string& fileName, const std::string& content) {
    httplib::MultipartFormDataItems items = {
        {"s", Token, "", ""}, {"fk", FormKey, "", ""}, {"e", "upload", "", ""}, {"c", Key(control), "", ""},
        {"file", content, fileName, "application/octet-stream"}};
    auto r = FCli.Post("/upload", items);
    Take(r);
    return r;
  }

  httplib::Client& Client() { return FCli; }
  std::string Value(const std::string& name) const { return "v" + Key(name); }

  std::string Token, FormKey, Html, Body;
  std::vector<std::string> Alerts, Init;
  std::string Download;

private:
  void Take(const httplib::Result& r) {
    if (!r || r->status != 200) return;
    Body = r->body;
    Html = JsonField(Body, "html");
    Token = JsonField(Body, "s");
    FormKey = JsonField(Body, "fk");
    Alerts = JsonList(Body, "alerts");
    Init = JsonList(Body, "init");
    Download = JsonField(Body, "download");
  }

  static std::string Extract(const std::string& text, const std::string& re, int group) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(re))) return {};
    return m[group];
  }

  httplib::Client FCli;
};

class WebServer : public ::testing::Test {
protected:
  void StartServer(std::chrono::milliseconds timeout = 10min, std::string wwwroot = ZENTOR_WWWROOT) {
    TIWServerOptions o;
    o.Host = "127.0.0.1";
    o.Port = 0;
    o.WwwRoot = std::move(wwwroot);
    o.SessionTimeout = timeout;
    o.Threads = 8;
    o.OnNewSession = [this](TIWApplication& app) {
      app.SetData(std::make_unique<TTestData>());
      if (!NewSessionMessage.empty()) app.ShowMessage(NewSessionMessage);
    };
    o.MainForm = [](TIWApplication& app) { return app.CreateForm<TTestForm>(); };
    o.Log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lk(LogLock);
      LogLines.push_back(line);
    };
    if (Tweak) Tweak(o);
    Server = std::make_unique<TIWServer>(o);
    Port = Server->Start();
  }
  void TearDown() override {
    if (Server) Server->Stop();
    EXPECT_EQ(TTestData::Alive, 0) << "every session's data is freed when the server stops";
  }

  std::unique_ptr<TIWServer> Server;
  int Port = 0;
  std::string NewSessionMessage;
  std::function<void(TIWServerOptions&)> Tweak;
  std::mutex LogLock;
  std::vector<std::string> LogLines;
};

}  // namespace

TEST_F(WebServer, EachBrowserGetsItsOwnSessionAndData) {
  StartServer();
  TBrowser a(Port), b(Port);
  a.Open();
  b.Open();
  EXPECT_NE(a.Token, b.Token);
  EXPECT_EQ(TTestData::Alive, 2);
  EXPECT_EQ(Server->SessionCount(), 2u);
  a.Post("click", "CountButton");
  a.Post("click", "CountButton");
  b.Post("click", "CountButton");
  EXPECT_EQ(a.Out(), "2");
  EXPECT_EQ(b.Out(), "1");
  std::lock_guard<std::mutex> lk(LogLock);
  EXPECT_EQ(std::count_if(LogLines.begin(), LogLines.end(),
                          [](const std::string& l) { return l.find("started") != std::string::npos; }),
            2);
  for (const auto& l : LogLines) EXPECT_EQ(l.find(a.Token), std::string::npos) << "tokens stay out of the log";
}

// A page that keeps the parts of its markup gets only the parts that changed since the reply it
// names; put together they are the markup that a page without parts gets whole. A page that
// names another reply than the last (it missed one) gets every part again.
TEST_F(WebServer, EventRepliesCarryOnlyThePartsOfTheMarkupThePageLacks) {
  StartServer();
  TBrowser b(Port);
  b.Open();
  TPartsPage page;
  std::string version = "0";
  auto post = [&](const std::string& type, const std::string& control, const std::string& pv) {
    b.Post(type, control, {{"pv", pv}});
    const std::size_t at = b.Body.find("{\"parts\":[");
    const std::size_t v = b.Body.find("\"pv\":");
    if (at == std::string::npos || v == std::string::npos || !page.Take(b.Body, at + 9)) return false;
    version = std::to_string(std::stoul(b.Body.substr(v + 5)));
    b.Html = page.Html();
    return true;
  };
  // The full markup of the form as it stands, from a refresh without parts.
  auto whole = [&] {
    b.Post("", "");
    return b.Html;
  };

  ASSERT_TRUE(post("click", "CountButton", version));
  EXPECT_EQ(page.Named, 0u) << "the first reply carries every part";
  EXPECT_EQ(b.Out(), "1");
  const std::size_t parts = page.Parts.size();
  EXPECT_GT(parts, 20u) << "every control is a part of its own";

  ASSERT_TRUE(post("click", "CountButton", version));
  EXPECT_EQ(b.Out(), "2");
  EXPECT_EQ(page.Sent, 1u) << "only the label that shows the count changed: " << b.Body;
  EXPECT_EQ(page.Named, parts - 1);
  const std::string kept = page.Html();
  EXPECT_EQ(kept, whole());

  // The refresh's reply went whole: the page's parts are no longer those the server counts on.
  ASSERT_TRUE(post("click", "CountButton", version));
  EXPECT_EQ(page.Named, 0u);
  EXPECT_EQ(b.Out(), "3");

  // Another form, and back: the parts follow the form shown.
  ASSERT_TRUE(post("click", "NextButton", version));
  EXPECT_EQ(b.FormName(), "OtherForm");
  EXPECT_EQ(page.Html(), whole());
  version = "0";
  ASSERT_TRUE(post("", "", version));
  EXPECT_EQ(page.Named, 0u) << "a page that holds no parts gets every part";
  ASSERT_TRUE(post("click", "BackButton", version));
  EXPECT_EQ(b.FormName(), "TestForm");
  EXPECT_EQ(page.Html(), whole());
}

TEST_F(WebServer, OneSessionsRequestsNeverOverlapWhileSessionsRunInParallel) {
  StartServer();
  struct Case {
    const char* what;
    bool sameSession;
    int expectedMax;
  } cases[] = {{"one session", true, 1}, {"two sessions", false, 2}};
  for (const auto& c : cases) {
    TBrowser a(Port), b(Port);
    a.Open();
    b.Open();
    // Taken before the requests: the first one's reply rewrites a's fields on its own thread.
    const std::string tokenB = c.sameSession ? a.Token : b.Token;
    const std::string formKeyB = c.sameSession ? a.FormKey : b.FormKey;
    const std::string htmlB = c.sameSession ? a.Html : b.Html;
    GInside = 0;
    GMaxInside = 0;
    auto one = std::async(std::launch::async, [&] { return a.Post("click", "SlowButton")->status; });
    auto two = std::async(std::launch::async, [&] {
      TBrowser other(Port);
      other.FormKey = formKeyB;
      other.Html = htmlB;
      return other.Post("click", "SlowButton", {}, tokenB)->status;
    });
    EXPECT_EQ(one.get(), 200);
    EXPECT_EQ(two.get(), 200);
    EXPECT_EQ(GMaxInside, c.expectedMax) << c.what;
  }
}

TEST_F(WebServer, IdleTimeOutFreesTheSessionAndItsEventsGetTheSessionEndedPage) {
  // A loaded machine can take longer than a short time-out between opening and clicking; the
  // time-out doubles until the click finds its session alive, so speed never decides the test.
  std::unique_ptr<TBrowser> a;
  for (auto timeout = 300ms; ; timeout *= 2) {
    StartServer(timeout);
    a = std::make_unique<TBrowser>(Port);
    a->Open();
    a->Post("click", "NextButton");
    if (TTestData::Alive == 1 || timeout > 60s) break;
    for (int i = 0; i < 3000 && TTestData::Alive > 0; ++i) std::this_thread::sleep_for(10ms);
    Server->Stop();
  }
  ASSERT_EQ(TTestData::Alive, 1);
  for (int i = 0; i < 30000 && TTestData::Alive > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(TTestData::Alive, 0);
  EXPECT_EQ(Server->SessionCount(), 0u);

  auto r = a->Post("click", "BackButton");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 410);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(r->body.find("Your session has ended"), std::string::npos);
  EXPECT_NE(r->body.find("<a href=\"/\">Start again</a>"), std::string::npos);
  EXPECT_EQ(TTestData::Alive, 0) << "an event of an ended session starts none";
}

TEST_F(WebServer, ActiveSessionsOutliveTheTimeOut) {
  // Clicks 100 ms apart for twice the time-out: the gaps leave a wide margin for a loaded
  // machine, while the session as a whole lives well past one time-out.
  StartServer(1s);
  TBrowser a(Port);
  a.Open();
  const auto Start = std::chrono::steady_clock::now();
  int Clicks = 0;
  while (std::chrono::steady_clock::now() - Start < 2s) {
    std::this_thread::sleep_for(100ms);
    a.Post("click", "CountButton");
    ++Clicks;
  }
  EXPECT_EQ(a.Out(), std::to_string(Clicks));
}

TEST_F(WebServer, UnknownTokensGetTheSessionEndedPageAndStartNoSession) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  a.Post("click", "CountButton");
  for (const std::string& bogus : {std::string(64, '0'), std::string("1"), std::string("../x"), std::string()}) {
    for (const char* address : {"/event", "/upload"}) {
      httplib::Client cli("127.0.0.1", Port);
      auto r = cli.Post(address, httplib::Params{{"s", bogus}, {"fk", a.FormKey}, {"e", "click"}});
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 410) << bogus << address;
      EXPECT_NE(r->body.find("Your session has ended"), std::string::npos);
    }
  }
  EXPECT_EQ(Server->SessionCount(), 1u);
  a.Post("click", "CountButton");
  EXPECT_EQ(a.Out(), "2") << "the real session is untouched";
}

TEST_F(WebServer, TextIsEscapedInPagesAndScripts) {
  NewSessionMessage = "</script><script>alert('boot')</script>";
  StartServer();
  TBrowser a(Port);
  a.Open();
  EXPECT_NE(a.Body.find("<title>Test &lt;form&gt;</title>"), std::string::npos);
  EXPECT_NE(a.Body.find("&lt;b&gt;&quot;start&quot; &amp; &#39;go&#39;&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(a.Body.find("alert('boot')"), std::string::npos);
  // The page's only script end tags are those of its own two scripts.
  std::size_t ends = 0;
  for (auto p = a.Body.find("</script>"); p != std::string::npos; p = a.Body.find("</script>", p + 1)) ++ends;
  EXPECT_EQ(ends, 2u);

  const std::string evil = "</script><script>alert(1)</script>";
  auto r = a.Post("click", "EchoButton", {{a.Value("NameEdit"), evil}});
  ASSERT_TRUE(r);
  EXPECT_EQ(a.Out(), "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;");
  EXPECT_EQ(a.Body.find(evil), std::string::npos) << "the typed markup travels only escaped";
  // The form's own markup travels in a JSON string; the reply is JSON that no browser may take
  // for a page.
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
  ASSERT_EQ(a.Alerts.size(), 1u);
  EXPECT_EQ(a.Alerts[0], evil);
  ASSERT_EQ(a.Init.size(), 1u);
  EXPECT_EQ(a.Init[0], "window.echoed = " + JsString(evil) + ";");
}

TEST_F(WebServer, ValuesAndEventsReachOnlyShowingEnabledControls) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  const std::string initial = a.Out();
  for (const char* ignored : {"HiddenButton", "DisabledButton", "InHiddenRegion"}) {
    a.Post("click", ignored);
    EXPECT_EQ(a.Out(), initial) << ignored;
  }
  a.Post("click", "CountButton");
  EXPECT_EQ(a.Out(), "1");
  // A disabled edit keeps its text whatever the page sends.
  a.Post("", "", {{a.Value("LockedEdit"), "changed"}, {a.Value("NameEdit"), "typed"}});
  EXPECT_NE(a.Html.find("value=\"fixed\""), std::string::npos);
  EXPECT_NE(a.Html.find("value=\"typed\""), std::string::npos);
}

TEST_F(WebServer, EventsOfEachKindRunTheirHandlers) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  a.Post("key", "P1MinEdit", {{a.Value("P1MinEdit"), "12a"}, {"which", "65"}});
  EXPECT_EQ(a.Out(), "P1MINEDIT/65/P1MinEdit=12a");
  a.Post("cell", "ValidGrid", {{"r", "3"}, {"col", "2"}});
  EXPECT_EQ(a.Out(), "3,2");
  a.Post("cell", "ValidGrid", {{"r", "4"}, {"col", "0"}});
  EXPECT_EQ(a.Out(), "3,2") << "a cell outside the grid is ignored";
  a.Post("change", "FlowCombo", {{a.Value("FlowCombo"), "1"}});
  EXPECT_EQ(a.Out(), "m3/h");
  a.Post("timer", "IWTimer1");
  EXPECT_EQ(a.Out(), "timer");
  a.Post("default", "");
  EXPECT_EQ(a.Out(), "default");

  const std::string saveKey = [&] {
    std::smatch m;
    std::regex_search(a.Html, m, std::regex(R"re(id="SaveAsMenuItem" data-item="(\d+)")re"));
    return std::string(m[1]);
  }();
  ASSERT_FALSE(saveKey.empty());
  EXPECT_EQ(a.Html.find("SecretItem"), std::string::npos);
  a.Post("menu", "MainMenu1", {{"i", saveKey}});
  EXPECT_EQ(a.Out(), "save");
  // The hidden item's key is the one after the visible item's.
  a.Post("click", "CountButton");
  a.Post("menu", "MainMenu1", {{"i", std::to_string(std::stoull(saveKey) + 1)}});
  EXPECT_EQ(a.Out(), "1");
}

TEST_F(WebServer, AHandlerMayFreeTheControlWhoseEventItServes) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  // The click's button is off the page once freed, yet lives until the server is done with it.
  for (int build = 2; build <= 3; ++build) {
    const std::string before = a.Key("RebuildButton");
    auto r = a.Post("click", "RebuildButton");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(a.Out(), "rebuilt " + std::to_string(build) + " off the page");
    EXPECT_NE(a.Key("RebuildButton"), before) << "a new button in its place";
  }
  // An asynchronous key event and an input event whose handlers free their edit.
  auto r = a.Post("key", "RebuildEdit", {{"which", "65"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  r = a.Post("input", "RebuildEdit", {{"ie", std::to_string(ieKeyPress)}, {"ch", "a"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The server and the session go on.
  a.Post("click", "CountButton");
  EXPECT_EQ(a.Out(), "1");
}

TEST_F(WebServer, AsynchronousEventsDoNotRaiseTheFormsRenderEvent) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  const int opened = GRenders;
  a.Post("key", "P1MinEdit", {{a.Value("P1MinEdit"), "12"}, {"which", "50"}});
  EXPECT_EQ(a.Out(), "P1MINEDIT/50/P1MinEdit=12") << "the reply still shows what the handler changed";
  a.Upload("Loadfileedit", "sizing.kvs", "1;2");
  EXPECT_EQ(GRenders, opened) << "key strokes and uploads answer without the render event";
  a.Post("click", "CountButton");
  a.Post("timer", "IWTimer1");
  a.Post("", "");
  EXPECT_EQ(GRenders, opened + 3) << "clicks, timers and refreshes render the form";
}

TEST_F(WebServer, HandlersRunOnAStackOfKnownSize) {
  // A process whose threads get 1 MiB by default, as under many service managers.
  pthread_attr_t saved, small;
  pthread_getattr_default_np(&saved);
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, 1024 * 1024);
  pthread_setattr_default_np(&small);
  StartServer();
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&small);
  pthread_attr_destroy(&saved);
  TBrowser a(Port);
  a.Open();
  a.Post("click", "StackButton");
  EXPECT_GE(std::stoull(a.Out()), 8u * 1024 * 1024) << "deep report scripts need it, whatever the thread default";
}

TEST_F(WebServer, HandlerErrorsBecomeMessagesAndTheSessionGoesOn) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  const std::pair<const char*, const char*> Cases[] = {
      {"FailButton", "'abc' is not a valid floating point value"},
      // Memory the server could not have (its address space limited) is said in words.
      {"ShortOfMemoryButton", "The server is short of memory: try again in a moment."},
  };
  int Count = 0;
  for (const auto& [Button, Message] : Cases) {
    SCOPED_TRACE(Button);
    auto r = a.Post("click", Button);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    ASSERT_EQ(a.Alerts.size(), 1u);
    EXPECT_EQ(a.Alerts[0], Message);
    a.Post("click", "CountButton");
    EXPECT_EQ(a.Out(), std::to_string(++Count));
    EXPECT_TRUE(a.Alerts.empty()) << "messages are sent once";
  }
}

TEST_F(WebServer, FormsChangeAndEventsOfAFormNoLongerShownAreDropped) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  const std::string testKey = a.FormKey, testHtml = a.Html;
  a.Post("click", "NextButton");
  EXPECT_EQ(a.FormName(), "OtherForm");
  // A stale page of the first form: its click must not run on the form now shown.
  TBrowser stale(Port);
  stale.Html = testHtml;
  stale.FormKey = testKey;
  stale.Post("click", "CountButton", {}, a.Token);
  EXPECT_EQ(stale.FormName(), "OtherForm");
  a.Post("click", "BackButton");
  EXPECT_EQ(a.FormName(), "TestForm");
  EXPECT_EQ(a.Out(), "&lt;b&gt;&quot;start&quot; &amp; &#39;go&#39;&lt;/b&gt;");
}

TEST_F(WebServer, UploadsAreCappedAndHandedOverAsBytes) {
  // The server's limit bounds the wire; an uploader whose handler takes the bytes in memory takes
  // less.
  const std::size_t wire = MaxUploadBytesInMemory + 512 * 1024;
  Tweak = [&](TIWServerOptions& o) { o.UploadLimit = wire; };
  StartServer();
  TBrowser a(Port);
  a.Open();
  const std::size_t limit = MaxUploadBytesInMemory;
  const std::string refused = "The file is too large to upload (at most " + std::to_string(limit / 1024) + " KiB).";
  const std::string refusedUnread = "The file is too large to upload (at most " + std::to_string(wire / 1024) + " KiB).";
  struct Case {
    std::size_t size;
    int status;
    bool accepted;
  } cases[] = {{0, 200, true}, {limit, 200, true}, {limit + 1, 200, false}, {wire + MaxEventBytes, 413, false}};
  for (const auto& c : cases) {
    {
      std::lock_guard<std::mutex> lk(GUploadLock);
      GUploaded = "none";
    }
    std::string content(c.size, 'x');
    if (!content.empty()) content[0] = '\0';
    auto r = a.Upload("Loadfileedit", "../../sizing.kvs", content);
    ASSERT_TRUE(r) << c.size;
    EXPECT_EQ(r->status, c.status) << c.size;
    std::lock_guard<std::mutex> lk(GUploadLock);
    if (c.accepted) {
      EXPECT_EQ(GUploaded, content) << c.size;
      EXPECT_EQ(a.Out(), "../../sizing.kvs:" + std::to_string(c.size) + ":") << "kept in memory, no destination";
    } else {
      EXPECT_EQ(GUploaded, "none") << c.size;
    }
    if (c.status == 200 && !c.accepted) {
      ASSERT_EQ(a.Alerts.size(), 1u);
      EXPECT_EQ(a.Alerts[0], refused);
    }
    if (c.status == 413) {
      EXPECT_EQ(r->body, refusedUnread) << "refused before its body is read";
    }
  }
}

TEST_F(WebServer, DownloadsCarryACleanedFileName) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  a.Post("click", "DownloadButton", {{a.Value("NameEdit"), "../my\r\n\"sizing\".kvs"}});
  ASSERT_EQ(a.Download.rfind("/cache/", 0), 0u);
  auto r = a.Client().Get(a.Download);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "1;2;3");
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/vxs");
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "inline; filename=\"mysizing.kvs\"");
}

TEST_F(WebServer, OneTimeTemporaryFilesAreServedOnceThenGone) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  a.Post("click", "CacheButton");
  const std::string url = a.Out();
  ASSERT_TRUE(std::regex_match(url, std::regex("/cache/[0-9a-f]{64}"))) << url;
  auto first = a.Client().Get(url);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "%PDF-1.4 test");
  EXPECT_EQ(first->get_header_value("Content-Type"), "application/pdf");
  EXPECT_FALSE(std::filesystem::exists(GLastTempFile));
  auto second = a.Client().Get(url);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 404);

  // A file never fetched goes with its session.
  a.Post("click", "CacheButton");
  ASSERT_TRUE(std::filesystem::exists(GLastTempFile));
  Server->Stop();
  EXPECT_FALSE(std::filesystem::exists(GLastTempFile));
  auto dead = httplib::Client("127.0.0.1", Port).Get(a.Out());
  EXPECT_FALSE(dead && dead->status == 200);
}

TEST_F(WebServer, SessionPicturesAreServedUntilRemovedOrTheSessionEnds) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  a.Post("click", "PictureButton");
  const std::string url = a.Out();
  ASSERT_TRUE(std::regex_match(url, std::regex("/cache/[0-9a-f]{64}"))) << url;
  for (int i = 0; i < 2; ++i) {
    auto r = a.Client().Get(url);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "PNGBYTES");
    EXPECT_EQ(r->get_header_value("Cache-Control"), "private, max-age=3600");
  }
  TIWAppCache::Remove(url);
  auto gone = a.Client().Get(url);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
  a.Post("click", "PictureButton");
  Server->Stop();
  auto dead = httplib::Client("127.0.0.1", Port).Get(a.Out());
  EXPECT_FALSE(dead && dead->status == 200);
}

TEST_F(WebServer, PictureClicksTreeNodesAndFormKeysReachTheirHandlers) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  EXPECT_NE(a.Html.find("data-keys=\"34,65606\""), std::string::npos) << a.Html;
  a.Post("click", "PageImage", {{"x", "120"}, {"y", "45"}, {"sh", "c"}});
  EXPECT_EQ(a.Out(), "at 120,45 ctrl");
  a.Post("click", "PageImage", {{"x", "abc"}});
  EXPECT_EQ(a.Out(), "at 120,45 ctrl") << "a click without its point is dropped";

  const std::string nodeKey = [&] {
    std::smatch m;
    std::regex_search(a.Html, m, std::regex(R"re(data-toggle="1">[^<]*</span><span class="iwNode" data-node="(\d+)">Page 1)re"));
    return std::string(m[1]);
  }();
  ASSERT_FALSE(nodeKey.empty()) << a.Html;
  a.Post("toggle", "OutlineTree", {{"i", nodeKey}});
  EXPECT_NE(a.Html.find(">Results</span>"), std::string::npos) << "the opened node shows its children";
  a.Post("node", "OutlineTree", {{"i", nodeKey}});
  EXPECT_EQ(a.Out(), "node Page 1");
  a.Post("scroll", "PagesRegion", {{"x", "0"}, {"y", "1200"}});
  EXPECT_EQ(a.Out(), "scrolled 0,1200");
  EXPECT_NE(a.Html.find("data-sl=\"0\" data-st=\"1200\""), std::string::npos) << "the reply keeps the region where it was scrolled";
  // The right button and the wheel over a region that asks for them, with the point in its contents.
  EXPECT_NE(a.Html.find("data-ctx=\"1\" data-wheel=\"1\""), std::string::npos) << a.Html;
  a.Post("context", "PagesRegion", {{"x", "40"}, {"y", "1300"}});
  EXPECT_EQ(a.Out(), "menu 40,1300");
  a.Post("wheel", "PagesRegion", {{"which", "1"}, {"x", "40"}, {"y", "1300"}, {"sh", "c"}});
  EXPECT_EQ(a.Out(), "wheel 1 40,1300 ctrl");
  a.Post("wheel", "PagesRegion", {{"which", "7"}, {"x", "40"}, {"y", "1300"}});
  EXPECT_EQ(a.Out(), "wheel 1 40,1300 ctrl") << "a wheel without its direction is dropped";

  struct Case {
    const char* which;
    const char* shift;
    const char* expected;
  } cases[] = {{"34", "", "key 34"}, {"70", "c", "key 70 ctrl"}, {"70", "", "key 70 ctrl"}, {"35", "", "key 70 ctrl"}};
  for (const Case& c : cases) {
    a.Post("formkey", "", {{"which", c.which}, {"sh", c.shift}});
    EXPECT_EQ(a.Out(), c.expected) << c.which << c.shift << ": only the keys the form asked for reach it";
  }
}

TEST_F(WebServer, EntryAddressesStartSessionsOnTheirOwnForm) {
  Tweak = [](TIWServerOptions& o) {
    o.EntryForms["/other"] = [](TIWApplication& app) { return app.CreateForm<TOtherForm>(); };
  };
  StartServer();
  httplib::Client cli("127.0.0.1", Port);
  auto r = cli.Get("/other");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("data-form=\"OtherForm\""), std::string::npos);
  EXPECT_EQ(Server->SessionCount(), 1u);
  auto post = cli.Post("/other", "", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  TBrowser a(Port);
  a.Open();
  EXPECT_EQ(a.FormName(), "TestForm") << "the root still starts on the main form";
}

TEST_F(WebServer, AnEntryFormIsNoStartPageThatEndsSooner) {
  Tweak = [](TIWServerOptions& o) {
    o.StartPageTimeout = 200ms;
    o.EntryForms["/other"] = [](TIWApplication& app) { return app.CreateForm<TOtherForm>(); };
  };
  StartServer();
  httplib::Client cli("127.0.0.1", Port);
  ASSERT_TRUE(cli.Get("/other"));
  TBrowser a(Port);
  a.Open();
  // Waits for the count, not a fixed time, so a loaded machine's slow reaper cannot fail it.
  for (int i = 0; i < 6000 && Server->SessionCount() > 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Server->SessionCount(), 1u) << "the main form's start page ends; the entry form's session stays";
  auto r = a.Post("click", "NextButton");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 410) << "the session that ended is the start page's";
}

TEST_F(WebServer, CookiesAreReadFromTheRequestAndWrittenWithTheReply) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  // The page sends the browser's cookies as they stand (document.cookie).
  auto r = a.Post("click", "CookieButton", {{"ck", "UserFluid1=Oil%2C+light; UserPreference=%3B-1%3B0"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(a.Out(), "UserFluid1=Oil%2C+light|UserPreference=%3B-1%3B0|");
  // (The test's HTTP client percent-decodes header values as it reads them.)
  EXPECT_EQ(r->get_header_value("Set-Cookie"), "UserFluid1=Oil,+light; Path=C:\\temp; Expires=Tue, 01 Jan 2030 00:00:00 GMT");
}

TEST_F(WebServer, StaticFilesAreServedWithTheirContentTypes) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("zentor-www-" + NewRandomToken().substr(0, 8));
  fs::create_directories(root / "Files");
  std::ofstream(root / "Files" / "a.png", std::ios::binary) << "png";
  std::ofstream(root / "Files" / "b.jpg", std::ios::binary) << "jpg";
  std::ofstream(root / "Files" / "help.html", std::ios::binary) << "<p>help</p>";
  std::ofstream(root / "secret.txt", std::ios::binary) << "secret";
  StartServer(10min, root.string());
  httplib::Client cli("127.0.0.1", Port);
  struct Case {
    const char* path;
    int status;
    const char* type;
  } cases[] = {
      {"/files/a.png", 200, "image/png"},
      {"/files/b.jpg", 200, "image/jpeg"},
      {"/files/help.html", 200, "text/html"},
      {"/files/../secret.txt", 404, nullptr},
      {"/files/%2e%2e/secret.txt", 404, nullptr},
      {"/files/missing.png", 404, nullptr},
      {"/iw.js", 200, "text/javascript; charset=utf-8"},
  };
  for (const auto& c : cases) {
    auto r = cli.Get(c.path);
    ASSERT_TRUE(r) << c.path;
    if (c.status == 404) {
      EXPECT_NE(r->status, 200) << c.path;
      EXPECT_EQ(r->body.find("secret"), std::string::npos) << c.path;
    } else {
      EXPECT_EQ(r->status, c.status) << c.path;
      EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.path;
    }
  }
  fs::remove_all(root);
}

// ---- Hostile and unusual clients (loopback only; every loop below is bounded in count and time) ----


TEST_F(WebServer, LongEventsAreTakenAndTooLongOnesAreRefusedWithWhatWasTooLarge) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  const std::string text(8500, 'T');
  a.Post("click", "EchoButton", {{a.Value("NameEdit"), text}});
  EXPECT_EQ(a.Out(), text) << "a user text past 8 KiB";

  const std::string cookies = "UserFluid1=" + std::string(4000, 'a') + "; UserFluid2=" + std::string(4000, 'b');
  auto r = a.Post("click", "CookieButton", {{"ck", cookies}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(a.Out(), "UserFluid1=" + std::string(4000, 'a') + "|UserFluid2=" + std::string(4000, 'b') + "|")
      << "8 KB of cookies with every event";

  // The browser sends the same cookies in its header too.
  a.Client().set_default_headers({{"Cookie", cookies}});
  a.Post("click", "EchoButton", {{a.Value("NameEdit"), "with headers"}});
  EXPECT_EQ(a.Out(), "with headers");

  struct Case {
    const char* what;
    std::size_t size;
    int status;
    const char* says;
  } cases[] = {
      {"event past its limit", MaxEventBytes + 1, 413, "The page's entries and cookies are too large to send"},
      {"header fields past their limit", http::MaxHeadBytes, 431, "header fields are too large"},
  };
  for (const auto& c : cases) {
    httplib::Client cli("127.0.0.1", Port);
    httplib::Result res = c.status == 413
                              ? cli.Post("/event", "s=" + a.Token + "&x=" + std::string(c.size, 'x'),
                                         "application/x-www-form-urlencoded")
                              : cli.Get("/", {{"Cookie", std::string(c.size, 'c')}});
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    EXPECT_NE(res->body.find(c.says), std::string::npos) << c.what << ": " << res->body;
  }
  a.Client().set_default_headers({});
  a.Post("click", "CountButton");
  EXPECT_EQ(a.Out(), "1") << "the session goes on";
}

TEST_F(WebServer, SlowClientsNeitherStallOthersNorOutstayTheDeadline) {
  Tweak = [](TIWServerOptions& o) {
    o.Threads = 4;
    o.RequestDeadline = 1500ms;
  };
  StartServer();
  // 300 connections from other loopback addresses (under the per-client cap of 256) that trickle: half a
  // head, half a body after a complete head.
  std::vector<std::unique_ptr<TRawConn>> slow;
  const char* from[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
  for (int i = 0; i < 300; ++i) {
    slow.push_back(std::make_unique<TRawConn>(Port, from[i % 3]));
    ASSERT_TRUE(slow.back()->Connected) << i;
    if (i % 2) slow.back()->Send("POST /event HTTP/1.1\r\nHost: t\r\nContent-Length: 100000\r\n\r\ns=");
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!stop && std::chrono::steady_clock::now() < end) {
      for (auto& c : slow) c->Send("x");
      std::this_thread::sleep_for(200ms);
    }
  });

  TBrowser a(Port);
  a.Open();
  ASSERT_FALSE(a.Token.empty());
  for (int i = 1; i <= 8; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = a.Post("click", "CountButton");
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_LT(took, 1s) << "event " << i;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(a.Out(), "8");

  // Past the deadline every slow connection has been closed by the server, though it still trickles.
  std::this_thread::sleep_for(1500ms);
  int closed = 0;
  for (int i = 0; i < 40 && closed < 300; ++i) {
    closed = 0;
    for (auto& c : slow) closed += c->ServerClosed() ? 1 : 0;
    if (closed < 300) std::this_thread::sleep_for(100ms);
  }
  stop = true;
  trickle.join();
  EXPECT_EQ(closed, 300);
}

TEST_F(WebServer, AReplyTheClientTakesSlowlyHoldsNoWorkerAndArrivesWholeBeforeTheNextRequest) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("zentor-www-" + NewRandomToken().substr(0, 8));
  fs::create_directories(root / "Files");
  // Far more than the sockets hold at once, in bytes whose place shows in their value.
  std::string big(24 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + i / 4093) % 251);
  std::ofstream(root / "Files" / "big.bin", std::ios::binary) << big;
  Tweak = [](TIWServerOptions& o) { o.Threads = 1; };
  StartServer(10min, root.string());

  // The big reply and, on the same connection, a request that waits behind it.
  TRawConn slow(Port);
  ASSERT_TRUE(slow.Connected);
  slow.Send("GET /files/big.bin HTTP/1.1\r\nHost: t\r\n\r\nGET /iw.js HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  std::this_thread::sleep_for(200ms);
  httplib::Client other("127.0.0.1", Port);
  const auto t0 = std::chrono::steady_clock::now();
  auto r = other.Get("/iw.js");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // A held worker would leave this request unanswered until the client gives up (5 s); the bound
  // stays below that but wide of a loaded sanitizer build's scheduling.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s) << "the only worker is not held by the slow reader";

  const std::string got = slow.Read(20s);
  EXPECT_TRUE(slow.Closed);
  const std::size_t end = got.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(got.rfind("HTTP/1.1 200 ", 0), 0u);
  EXPECT_NE(got.find("Content-Length: " + std::to_string(big.size()) + "\r\n"), std::string::npos);
  ASSERT_GE(got.size(), end + 4 + big.size());
  EXPECT_TRUE(got.compare(end + 4, big.size(), big) == 0) << "the body arrives whole and in order";
  EXPECT_EQ(got.find("HTTP/1.1 200 ", end + 4 + big.size()), end + 4 + big.size()) << "then the request behind it";
  fs::remove_all(root);
}

// The transport keeps only a few workers per CPU waiting on the connections and parks the rest; a
// handler that blocks must not leave the requests behind it without a worker. Here more handlers
// than the active workers wait for each other, on a server started on one CPU.
TEST(HttpTransport, HandlersThatBlockBringParkedWorkersIn) {
  constexpr int Waiting = 12;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  THttpServerOptions o;
  o.Host = "127.0.0.1";
  o.Threads = 16;
  o.Handler = [&](const THttpRequest&, THttpResponse& res) {
    std::unique_lock<std::mutex> lk(m);
    ++arrived;
    cv.notify_all();
    const bool all = cv.wait_for(lk, 10s, [&] { return arrived >= Waiting; });
    res.Status = all ? 200 : 503;
  };
  THttpServer server(o);
  const int port = server.Bind();
  // The workers take the CPUs of the thread that starts them.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    server.Start();
  }).join();
  std::vector<std::future<int>> replies;
  for (int i = 0; i < Waiting; ++i) {
    replies.push_back(std::async(std::launch::async, [port] {
      httplib::Client cli("127.0.0.1", port);
      cli.set_read_timeout(20, 0);
      auto r = cli.Get("/");
      return r ? r->status : -1;
    }));
  }
  for (int i = 0; i < Waiting; ++i) EXPECT_EQ(replies[i].get(), 200) << "request " << i;
  server.Stop();
}

TEST_F(WebServer, ConnectionsOfOneClientAreCapped) {
  Tweak = [](TIWServerOptions& o) { o.MaxConnectionsPerClient = 3; };
  StartServer();
  std::vector<std::unique_ptr<TRawConn>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<TRawConn>(Port, "127.0.0.5"));
  std::this_thread::sleep_for(100ms);
  TRawConn extra(Port, "127.0.0.5");
  const std::string reply = extra.Read(2s);
  EXPECT_TRUE(extra.Closed);
  EXPECT_EQ(reply.rfind("HTTP/1.1 503 ", 0), 0u) << reply;
  TBrowser other(Port);
  other.Open();
  EXPECT_FALSE(other.Token.empty()) << "another client is served";
  held.pop_back();
  std::this_thread::sleep_for(100ms);
  TRawConn again(Port, "127.0.0.5");
  again.Send("GET /iw.js HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(again.Read(2s).rfind("HTTP/1.1 200 ", 0), 0u) << "a freed place is taken again";
}

TEST_F(WebServer, SessionsAreCappedStartPagesGiveWayFirstAndEndSooner) {
  Tweak = [](TIWServerOptions& o) {
    o.MaxSessions = 2;
    o.StartPageTimeout = 1s;
  };
  StartServer();
  TBrowser onStart(Port), movedOn(Port);
  movedOn.Open();
  movedOn.Post("click", "NextButton");
  ASSERT_EQ(movedOn.FormName(), "OtherForm");
  onStart.Open();

  // The server is full: the session still on its start page makes room for a new one.
  TBrowser third(Port);
  third.Open();
  EXPECT_FALSE(third.Token.empty());
  auto ended = onStart.Post("", "");
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 410) << "the start-page session has given way";
  auto r = movedOn.Post("", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(movedOn.FormName(), "OtherForm") << "the session that moved on lives on";

  // Left on its start page, a session ends sooner.
  for (int i = 0; i < 500 && Server->SessionCount() > 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Server->SessionCount(), 1u) << "the session that stayed on its start page has ended";

  // Full with sessions that have all moved on: nothing gives way.
  TBrowser fourth(Port);
  fourth.Open();
  fourth.Post("click", "NextButton");
  ASSERT_EQ(fourth.FormName(), "OtherForm");
  httplib::Client cli("127.0.0.1", Port);
  auto busy = cli.Get("/");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(busy->body.find("The server is busy"), std::string::npos);
  EXPECT_NE(busy->body.find("try again"), std::string::npos);
  EXPECT_EQ(TTestData::Alive, 2) << "a refused start builds no session";

  std::lock_guard<std::mutex> lk(LogLock);
  for (const char* why : {"time-out on the start page", "on its start page, to make room for a new session"})
    EXPECT_NE(std::find_if(LogLines.begin(), LogLines.end(),
                           [&](const std::string& l) { return l.find(why) != std::string::npos; }),
              LogLines.end())
        << why;
}

TEST_F(WebServer, OneSessionCannotHoldEveryWorker) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  GInside = 0;
  GMaxInside = 0;
  std::vector<std::future<int>> clicks;
  for (int i = 0; i < 7; ++i)
    clicks.push_back(std::async(std::launch::async, [&] {
      TBrowser b(Port);
      b.Html = a.Html;
      b.FormKey = a.FormKey;
      auto r = b.Post("click", "SlowButton", {}, a.Token);
      return r ? r->status : 0;
    }));
  int ok = 0, busy = 0;
  for (auto& f : clicks) {
    const int status = f.get();
    ok += status == 200;
    busy += status == 503;
  }
  EXPECT_GE(ok, 1);
  EXPECT_LE(ok, static_cast<int>(MaxRequestsPerSession) + 2) << "only a few wait for the session at once";
  EXPECT_GE(busy, 1);
  EXPECT_EQ(ok + busy, 7);
}

TEST_F(WebServer, RawRequestsGetAnswersTheProtocolAsks) {
  StartServer();
  struct Case {
    const char* what;
    std::string request;
    std::vector<std::string> replies;  // status lines, in order
    bool closes;
  } cases[] = {
      {"two requests on one connection", "GET /iw.js HTTP/1.1\r\nHost: t\r\n\r\nGET /nothing HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n",
       {"HTTP/1.1 200 OK", "HTTP/1.1 404 Not Found"}, true},
      {"malformed request line", "GET/ HTTP/1.1\r\nHost: t\r\n\r\n", {"HTTP/1.1 400 Bad Request"}, true},
      {"chunked body", "POST /event HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       {"HTTP/1.1 501 Not Implemented"}, true},
      {"HEAD of the start page starts no session", "HEAD / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n",
       {"HTTP/1.1 405 Method Not Allowed"}, true},
      {"a body is waited for", "POST /event HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n",
       {"HTTP/1.1 100 Continue"}, false},
      {"form of another kind", "POST /event HTTP/1.1\r\nHost: t\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nabc",
       {"HTTP/1.1 400 Bad Request"}, false},
      {"HTTP/1.0 closes", "GET /iw.js HTTP/1.0\r\n\r\n", {"HTTP/1.1 200 OK"}, true},
      {"HTTP/1.1 without a host", "GET /iw.js HTTP/1.1\r\n\r\n", {"HTTP/1.1 400 Bad Request"}, true},
  };
  for (const auto& c : cases) {
    TRawConn conn(Port);
    ASSERT_TRUE(conn.Connected);
    conn.Send(c.request);
    const std::string got = conn.Read(c.closes ? 3s : 500ms);
    std::size_t at = 0;
    for (const std::string& want : c.replies) {
      at = got.find(want, at);
      EXPECT_NE(at, std::string::npos) << c.what << ": " << got.substr(0, 200);
      if (at == std::string::npos) break;
      ++at;
    }
    EXPECT_EQ(conn.Closed, c.closes) << c.what;
    EXPECT_EQ(got.find("s\":\""), std::string::npos) << c.what;
  }
  EXPECT_EQ(Server->SessionCount(), 0u);
}

// A client that keeps an idle connection as long as the server does may send on it just as the
// server closes it, and its request is lost: every kept-alive reply says how long the server
// keeps it, in whole seconds never past the limit, and the server keeps it at least that long.
TEST_F(WebServer, KeptAliveRepliesSayHowLongTheServerKeepsTheIdleConnection) {
  StartServer();
  THttpServerOptions o;
  o.Host = "127.0.0.1";
  o.Threads = 2;
  o.IdleTimeout = 2500ms;
  o.Handler = [](const THttpRequest&, THttpResponse& res) { res.Body = "ok"; };
  THttpServer transport(o);
  const int transportPort = transport.Bind();
  transport.Start();
  struct Case {
    const char* what;
    int port;
    const char* path;
    long long said;  // seconds
  } const cases[] = {
      {"the application's server", Port, "/iw.js", DefaultIdleTimeout.count()},
      {"a limit of 2.5 s", transportPort, "/", 2},
  };
  // Both connections wait side by side.
  std::vector<std::unique_ptr<TRawConn>> conns;
  std::vector<std::chrono::steady_clock::time_point> sent;
  for (const Case& c : cases) {
    conns.push_back(std::make_unique<TRawConn>(c.port));
    sent.push_back(std::chrono::steady_clock::now());
    ASSERT_TRUE(conns.back()->Send(std::string("GET ") + c.path + " HTTP/1.1\r\nHost: t\r\n\r\n")) << c.what;
  }
  for (std::size_t i = 0; i < conns.size(); ++i) {
    const Case& c = cases[i];
    const std::string got = conns[i]->Read(60s);
    const auto kept = std::chrono::steady_clock::now() - sent[i];
    EXPECT_EQ(got.rfind("HTTP/1.1 200 ", 0), 0u) << c.what << ": " << got.substr(0, 200);
    const std::string head = got.substr(0, got.find("\r\n\r\n"));
    EXPECT_NE(head.find("\r\nConnection: keep-alive\r\nKeep-Alive: timeout=" + std::to_string(c.said)),
              std::string::npos)
        << c.what << ": " << head;
    EXPECT_TRUE(conns[i]->Closed) << c.what << ": the idle connection is closed";
    EXPECT_GE(kept, std::chrono::seconds(c.said)) << c.what << ": not before the time said";
  }
  // A reply that closes its connection says nothing of keeping it.
  const TRawReply closing = RawExchange(Port, "127.0.0.1", "GET /iw.js HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(closing.Status, 200);
  EXPECT_EQ(closing.Header("Keep-Alive"), "") << closing.Head;
  transport.Stop();
}

// ---- Hostile clients, third round: one client must not take the server from the others ----

namespace {

std::string Find(const std::string& text, const std::string& re) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(re)) ? std::string(m[1]) : std::string();
}

std::string EventRequest(const std::string& body) {
  return "POST /event HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A session started from an address by a raw GET, and the keys of the controls the tests click.
struct TRawSession {
  int Status = 0;
  std::string Token, FormKey, Page, Slow, Job, JobTimer;
  const char* From = "";
  std::string Key(const std::string& control) const {
    return Find(Page, "id=\"" + control + "\" data-k=\"(\\d+)\"");
  }
  // An event of the control with that key, on a connection of its own.
  TRawReply Send(int port, const std::string& type, const std::string& key) const {
    return RawExchange(port, From, EventRequest("s=" + Token + "&fk=" + FormKey + "&e=" + type + "&c=" + key));
  }
  // The same; the reply's Out label.
  std::string Event(int port, const std::string& type, const std::string& key) const {
    return Find(JsonField(Send(port, type, key).Body, "html"), R"re(<span id="Out"[^>]*>([^<]*)</span>)re");
  }
  TRawReply Click(int port, const std::string& control) const { return Send(port, "click", Key(control)); }
};

TRawSession SessionFrom(int port, const char* from, const char* path = "/") {
  const TRawReply page =
      RawExchange(port, from, std::string("GET ") + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  TRawSession s;
  s.Status = page.Status;
  s.Page = page.Body;
  s.From = from;
  s.Token = Find(page.Body, R"re("s":"([0-9a-f]+)")re");
  s.FormKey = Find(page.Body, R"re("fk":"(\d+)")re");
  s.Slow = s.Key("SlowButton");
  s.Job = s.Key("JobButton");
  s.JobTimer = s.Key("JobTimer");
  return s;
}

// A session started from `from` as a flood would start it; with moveOn it also clicks past its
// start page. Returns the status of the start page.
int OpenFrom(int port, const char* from, bool moveOn = false) {
  const TRawSession s = SessionFrom(port, from);
  if (s.Status != 200 || !moveOn) return s.Status;
  return s.Click(port, "NextButton").Body.find("OtherForm") != std::string::npos ? 200 : 0;
}

// An upload of `content` to the session's uploader as the page sends it: the session first, the
// file last. Returns the head and the body.
std::pair<std::string, std::string> UploadRequest(const TRawSession& s, const std::string& uploader,
                                                  const std::string& content) {
  auto field = [](const std::string& name, const std::string& value) {
    return "--b\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  std::string body = field("s", s.Token) + field("fk", s.FormKey) + field("e", "upload") + field("c", s.Key(uploader)) +
                     "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"up.rp3\"\r\n\r\n" + content +
                     "\r\n--b--\r\n";
  return {"POST /upload HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Type: multipart/form-data; boundary=b\r\n"
          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n",
          std::move(body)};
}


}  // namespace

TEST_F(WebServer, OneAddressCannotFillTheSessionCap) {
  Tweak = [](TIWServerOptions& o) {
    o.MaxSessions = 6;
    o.MaxSessionsPerClient = 3;
  };
  StartServer();
  // A flood of start pages from one address: each new one ends that address's own oldest.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(OpenFrom(Port, "127.0.0.2"), 200) << i;
  EXPECT_EQ(Server->SessionCount(), 3u);
  TBrowser user(Port);
  user.Open();
  ASSERT_FALSE(user.Token.empty()) << "another address gets the form";

  // Flood sessions that click past their start page: past its share the address's own sessions
  // give way, whatever they hold.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(OpenFrom(Port, "127.0.0.2", true), 200) << i;
  EXPECT_EQ(Server->SessionCount(), 4u);

  // A second flooding address fills the server: start-page sessions give way, those of the address
  // holding the most first, so the user's session lives on.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(OpenFrom(Port, "127.0.0.3"), 200) << i;
  EXPECT_EQ(Server->SessionCount(), 6u);
  user.Post("click", "CountButton");
  EXPECT_EQ(user.Out(), "1") << "the user's session was not the one to give way";
  TBrowser late(Port);
  late.Open();
  ASSERT_FALSE(late.Token.empty()) << "a newcomer still gets the form";
  late.Post("click", "CountButton");
  EXPECT_EQ(late.Out(), "1");
  user.Post("click", "CountButton");
  EXPECT_EQ(user.Out(), "2");
}

TEST_F(WebServer, FloodsFromOneAndFromSeveralAddressesLeaveAnotherUserWorking) {
  Tweak = [](TIWServerOptions& o) {
    o.MaxSessions = 20;
    o.MaxSessionsPerClient = 4;
    o.MaxConnections = 200;
    o.MaxConnectionsPerClient = 80;
    o.HeadTimeout = 500ms;
  };
  StartServer();
  struct Case {
    const char* what;
    std::vector<const char*> from;
  } cases[] = {{"one address", {"127.0.0.2"}}, {"several addresses", {"127.0.0.3", "127.0.0.4", "127.0.0.5"}}};
  for (const auto& c : cases) {
    std::atomic<bool> stop{false};
    std::atomic<int> floodPages{0};
    std::vector<std::thread> flood;
    for (const char* from : c.from) {
      // Start pages, some clicked past, as fast as they are answered...
      flood.emplace_back([&, from] {
        for (int i = 0; !stop && i < 2000; ++i) floodPages += OpenFrom(Port, from, i % 3 == 0) == 200;
      });
      // ...and connections that never send a byte, reopened as they are closed.
      flood.emplace_back([&, from] { webtest::HoldSilentConnections(Port, from, 70, stop); });
    }
    std::this_thread::sleep_for(300ms);
    TBrowser user(Port);
    user.Open();
    ASSERT_FALSE(user.Token.empty()) << c.what;
    user.Post("click", "NextButton");
    EXPECT_EQ(user.FormName(), "OtherForm") << c.what;
    user.Post("click", "BackButton");
    for (int i = 1; i <= 5; ++i) {
      auto r = user.Post("click", "CountButton");
      ASSERT_TRUE(r) << c.what;
      EXPECT_EQ(r->status, 200) << c.what;
    }
    EXPECT_EQ(user.Out(), "5") << c.what;
    stop = true;
    for (auto& t : flood) t.join();
    EXPECT_GT(floodPages, 0) << c.what << ": the flood itself was served";
    EXPECT_LE(Server->SessionCount(), 20u) << c.what;
  }
}

TEST_F(WebServer, SilentConnectionsCannotFillTheConnectionCap) {
  Tweak = [](TIWServerOptions& o) { o.MaxConnections = 40; };
  StartServer();
  // At the cap, the longest-silent connection is closed to make room for a new one.
  std::vector<std::unique_ptr<TRawConn>> silent;
  for (int i = 0; i < 40; ++i) {
    silent.push_back(std::make_unique<TRawConn>(Port, i % 2 ? "127.0.0.2" : "127.0.0.3"));
    ASSERT_TRUE(silent.back()->Connected);
  }
  for (int i = 0; i < 200 && Server->ConnectionCount() < 40; ++i) std::this_thread::sleep_for(5ms);
  TBrowser user(Port);
  user.Open();
  ASSERT_FALSE(user.Token.empty()) << "a new client is served at the cap";
  EXPECT_TRUE(silent[0]->ServerClosed()) << "the oldest made room";
  EXPECT_FALSE(silent[1]->ServerClosed());
  EXPECT_FALSE(silent.back()->ServerClosed()) << "the newest stays";
  user.Post("click", "CountButton");
  EXPECT_EQ(user.Out(), "1");
  EXPECT_LE(Server->ConnectionCount(), 40u);
}

TEST_F(WebServer, SilentConnectionsAreClosedAfterTheHeadTimeout) {
  Tweak = [](TIWServerOptions& o) { o.HeadTimeout = 400ms; };
  StartServer();
  std::vector<std::unique_ptr<TRawConn>> silent;
  for (int i = 0; i < 20; ++i) silent.push_back(std::make_unique<TRawConn>(Port, "127.0.0.2"));
  // A head trickled a byte at a time does not buy more time; it is told why it is closed.
  TRawConn trickle(Port, "127.0.0.3");
  std::string said;
  for (int i = 0; i < 200 && !trickle.Closed; ++i) {
    trickle.Send("G");
    said += trickle.Read(50ms);
  }
  EXPECT_TRUE(trickle.Closed);
  EXPECT_EQ(said.rfind("HTTP/1.1 408 ", 0), 0u) << said;
  for (int i = 0; i < 300 && Server->ConnectionCount() > 0; ++i) std::this_thread::sleep_for(10ms);
  int closed = 0;
  for (auto& c : silent) closed += c->ServerClosed() ? 1 : 0;
  EXPECT_EQ(closed, 20);
  // A client that sends its head at once is served as before.
  const TRawReply ok = RawExchange(Port, "127.0.0.2", "GET /iw.js HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(ok.Status, 200);
}

TEST_F(WebServer, ConnectionCapFollowsTheDescriptorLimit) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct Case {
    rlim_t limit;
    std::size_t cap;
  } cases[] = {{4096, 4096 - ReservedDescriptors}, {300, 64}};
  for (const auto& c : cases) {
    if (c.limit > saved.rlim_max) continue;
    rlimit lower = saved;
    lower.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lower), 0);
    StartServer();
    EXPECT_EQ(Server->MaxConnections(), c.cap) << c.limit;
    Server->Stop();
    Server.reset();
    setrlimit(RLIMIT_NOFILE, &saved);
  }
}

TEST_F(WebServer, StalledRequestBodiesAreCappedPerClientAndOverall) {
  const std::size_t body = 120 * 1024;
  Tweak = [&](TIWServerOptions& o) {
    o.MaxBytesInFlightPerClient = 300 * 1024;
    o.MaxBytesInFlight = 500 * 1024;
  };
  StartServer();
  TBrowser user(Port);
  user.Open();
  const std::string head = "POST /event HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: " + std::to_string(body) + "\r\n\r\ne=";
  // Events that send most of their body and stall hold what they sent.
  const std::string sent = head + std::string(100 * 1024, 'x');
  struct Case {
    const char* from;
    bool taken;
  } cases[] = {{"127.0.0.2", true}, {"127.0.0.2", true},
               {"127.0.0.2", true},  // past the client's cap: its own longest-silent gives way
               {"127.0.0.3", true}, {"127.0.0.3", true},
               {"127.0.0.4", true}};  // past the overall cap: .2, past its fair share, gives way again
  std::vector<std::unique_ptr<TRawConn>> stalled;
  for (const auto& c : cases) {
    const std::size_t before = Server->BytesInFlight();
    stalled.push_back(std::make_unique<TRawConn>(Port, c.from));
    stalled.back()->Send(sent);
    if (c.taken) {
      for (int i = 0; i < 300 && Server->BytesInFlight() < before + 50 * 1024; ++i) std::this_thread::sleep_for(10ms);
      EXPECT_FALSE(stalled.back()->ServerClosed()) << c.from;
    } else {
      const std::string got = stalled.back()->Read(10s);
      EXPECT_EQ(got.rfind("HTTP/1.1 503 ", 0), 0u) << c.from << ": " << got;
      EXPECT_NE(got.find("receiving too much"), std::string::npos) << got;
    }
  }
  for (int i : {0, 1}) {
    const std::string gaveWay = stalled[i]->Read(10s);
    EXPECT_NE(gaveWay.find("gave way to others"), std::string::npos) << i << ": " << gaveWay;
  }
  EXPECT_GE(Server->BytesInFlight(), 4 * 100u * 1024);
  EXPECT_LT(Server->BytesInFlight(), 500u * 1024);
  // Small requests of others still fit.
  user.Post("click", "CountButton");
  EXPECT_EQ(user.Out(), "1");

  // Closed connections give their bytes back.
  stalled.clear();
  for (int i = 0; i < 300 && Server->BytesInFlight() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Server->BytesInFlight(), 0u);
  for (int i = 0; i < 2; ++i) {
    TRawConn again(Port, "127.0.0.2");
    again.Send(head);
    EXPECT_TRUE(again.Read(200ms).empty()) << "the client's places are free again";
  }
  // An upload that completes is taken and its bytes are given back when its handler is done.
  user.Upload("Loadfileedit", "big.kvs", std::string(200 * 1024, 'x'));
  EXPECT_EQ(user.Out(), "big.kvs:" + std::to_string(200 * 1024) + ":");
  for (int i = 0; i < 300 && Server->BytesInFlight() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Server->BytesInFlight(), 0u);
}

TEST_F(WebServer, UploadsTakeDiskAsTheyArriveOnlyForAnOpenSessionAndWithinTheShare) {
  // Uploads larger than the bytes one address may hold in memory are written to disk as they
  // arrive, each piece counted against the address's share of the disk before it is written.
  const std::size_t body = 400 * 1024;
  Tweak = [&](TIWServerOptions& o) {
    o.MaxBytesInFlightPerClient = 160 * 1024;
    o.MaxBytesInFlight = 320 * 1024;
  };
  rt::TSharedBudget& disk = rt::TempDiskBudget();
  const std::int64_t share = body + body / 2;
  const auto saved = disk.SetLimits({disk.InUse() + 4 * static_cast<std::int64_t>(body), share});
  StartServer();
  TBrowser user(Port);
  user.Open();
  const std::string file(body, 'x');
  auto spooled = [&](const char* from) { return disk.InUse(from); };
  auto waitFor = [&](auto done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
  };

  // Heads that announce a large body and send nothing, and bodies that name no session, cost no
  // disk: the first are only sockets, the second are refused within their first bytes.
  std::vector<std::unique_ptr<TRawConn>> idle;
  for (int i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<TRawConn>(Port, "127.0.0.2"));
    idle.back()->Send("POST /upload HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                      "Content-Length: " + std::to_string(DefaultUploadLimit) + "\r\n\r\n");
  }
  TRawSession nobody;
  nobody.Token = std::string(64, 'f');
  for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
    const auto [head, bytes] = UploadRequest(nobody, "BigUpload", file);
    const TRawReply r = RawExchange(Port, from, head + bytes);
    EXPECT_EQ(r.Status, 410) << from;
    EXPECT_NE(r.Body.find("Your session has ended"), std::string::npos) << r.Body.substr(0, 300);
  }
  EXPECT_EQ(spooled("127.0.0.2"), 0);

  // Half-sent uploads of open sessions hold what they wrote; past the share the piece that would
  // pass it is refused, and the share is never passed.
  const TRawSession a = SessionFrom(Port, "127.0.0.2"), b = SessionFrom(Port, "127.0.0.3");
  struct Case {
    const TRawSession* s;
    const char* from;
    const char* refusal;  // nullptr: taken
  } cases[] = {{&a, "127.0.0.2", nullptr},
               {&a, "127.0.0.2", "one address may use (600 KiB)"},  // past the address's share
               {&b, "127.0.0.3", nullptr}};
  std::vector<std::unique_ptr<TRawConn>> stalled;
  for (const auto& c : cases) {
    const auto [head, bytes] = UploadRequest(*c.s, "BigUpload", file);
    const std::int64_t before = spooled(c.from);
    stalled.push_back(std::make_unique<TRawConn>(Port, c.from));
    // All but its last bytes.
    stalled.back()->Send(head + bytes.substr(0, bytes.size() - 10));
    if (!c.refusal) {
      waitFor([&] { return spooled(c.from) == before + static_cast<std::int64_t>(bytes.size() - 10); });
      EXPECT_EQ(spooled(c.from), before + static_cast<std::int64_t>(bytes.size() - 10)) << "what came is on disk";
      EXPECT_TRUE(stalled.back()->Read(100ms).empty()) << c.from;
    } else {
      const std::string got = stalled.back()->Read(10s);
      EXPECT_EQ(got.rfind("HTTP/1.1 503 ", 0), 0u) << c.from << ": " << got.substr(0, 200);
      EXPECT_NE(got.find(c.refusal), std::string::npos) << got.substr(0, 400);
    }
    EXPECT_LE(spooled(c.from), share) << c.from;
  }
  EXPECT_LT(Server->BytesInFlight(), 128u * 1024) << "half-sent uploads are not held in memory";
  // Closed connections give their disk back.
  stalled.clear();
  idle.clear();
  waitFor([&] { return spooled("127.0.0.2") + spooled("127.0.0.3") == 0; });
  EXPECT_EQ(spooled("127.0.0.2") + spooled("127.0.0.3"), 0);
  // A whole upload is handed over as it came.
  const auto [head, bytes] = UploadRequest(b, "BigUpload", file);
  const TRawReply done = RawExchange(Port, "127.0.0.3", head + bytes);
  EXPECT_EQ(done.Status, 200);
  EXPECT_NE(done.Body.find("up.rp3:" + std::to_string(body) + ":file"), std::string::npos) << done.Body.substr(0, 300);

  // Far more than the bytes an address may hold in memory.
  disk.SetLimits(saved);
  std::string content(MaxUploadBytesInMemory, 'y');
  content[7] = '\0';
  user.Upload("Loadfileedit", "big.kvs", content);
  EXPECT_EQ(user.Out(), "big.kvs:" + std::to_string(content.size()) + ":");
  {
    std::lock_guard<std::mutex> lk(GUploadLock);
    EXPECT_TRUE(GUploaded == content);
  }
  EXPECT_EQ(disk.InUse("127.0.0.1"), 0) << "given back when its handler is done";
  // Past what a handler takes in memory: refused by that uploader, read from its file by one that
  // reads files.
  content.append(1024 * 1024, 'z');
  user.Upload("Loadfileedit", "bigger.kvs", content);
  ASSERT_EQ(user.Alerts.size(), 1u);
  EXPECT_EQ(user.Alerts[0], "The file is too large to upload (at most " +
                                std::to_string(MaxUploadBytesInMemory / 1024) + " KiB).");
  user.Upload("BigUpload", "bigger.rp3", content);
  EXPECT_EQ(user.Out(), "bigger.rp3:" + std::to_string(content.size()) + ":file");
  {
    std::lock_guard<std::mutex> lk(GUploadLock);
    EXPECT_TRUE(GUploaded == content);
  }
  EXPECT_EQ(disk.InUse("127.0.0.1"), 0);
}

TEST_F(WebServer, AnUploadThatKeepsArrivingOutlastsTheDeadlineAndOneThatStallsIsCut) {
  // The request deadline is short; what decides is whether the body keeps coming.
  struct Case {
    const char* what;
    std::size_t minRate;  // bytes per second
    std::chrono::milliseconds silence, pause;
    int pieces, sent;  // the body in so many pieces, of which so many are sent
    bool kept;
  } cases[] = {
      {"a slow line that keeps sending", 1, 60s, 100ms, 8, 8, true},
      {"a body that stalls", 1, 300ms, 0ms, 2, 1, false},
      {"a body that trickles below the least rate", 1024 * 1024, 60s, 50ms, 40, 40, false},
  };
  for (const auto& c : cases) {
    if (Server) Server->Stop();
    Server.reset();
    Tweak = [&](TIWServerOptions& o) {
      o.RequestDeadline = 200ms;
      o.MinBodyRate = c.minRate;
      o.BodySilence = c.silence;
    };
    StartServer();
    // One address uploads while another stalls beside it from the start.
    TRawConn stalled(Port, "127.0.0.3");
    stalled.Send("POST /upload HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                 "Content-Length: 1000\r\n\r\n--b");
    const TRawSession s = SessionFrom(Port, "127.0.0.2");
    const auto [head, bytes] = UploadRequest(s, "BigUpload", std::string(64 * 1024, 'u'));
    TRawConn conn(Port, "127.0.0.2");
    conn.Send(head);
    const std::size_t piece = bytes.size() / c.pieces + 1;
    std::string got;
    for (std::size_t at = 0; at < bytes.size() && at < piece * c.sent && got.empty(); at += piece) {
      if (!conn.Send(std::string_view(bytes).substr(at, piece))) break;
      if (at + piece < bytes.size()) got = conn.Read(c.pause);
    }
    if (got.empty()) got = conn.Read(20s);
    if (c.kept) {
      EXPECT_EQ(got.rfind("HTTP/1.1 200 ", 0), 0u) << c.what << ": " << got.substr(0, 200);
      EXPECT_NE(got.find("up.rp3:65536:file"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(got.rfind("HTTP/1.1 408 ", 0), 0u) << c.what << ": " << got.substr(0, 200);
    }
    const std::string other = stalled.Read(20s);
    EXPECT_EQ(other.rfind("HTTP/1.1 408 ", 0), 0u) << c.what << ": the silent one is cut: " << other.substr(0, 200);
  }
}

TEST_F(WebServer, SessionsThatHoldNothingGiveWayWhateverTheirPage) {
  Tweak = [](TIWServerOptions& o) {
    o.MaxSessions = 4;
    o.MaxSessionsPerClient = 3;
    o.EntryForms["/other"] = [](TIWApplication& app) { return app.CreateForm<TOtherForm>(); };
  };
  StartServer();
  // One address fills its share with sessions of an entry page that its user never touches;
  // another address's user works.
  std::vector<TRawSession> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(SessionFrom(Port, "127.0.0.2", "/other"));
  const TRawSession worker = SessionFrom(Port, "127.0.0.3");
  EXPECT_EQ(worker.Click(Port, "CountButton").Status, 200);
  ASSERT_EQ(Server->SessionCount(), 4u);

  // The address at its cap: its own oldest empty session makes way, whatever its page.
  const TRawSession again = SessionFrom(Port, "127.0.0.2", "/other");
  EXPECT_EQ(again.Status, 200);
  EXPECT_EQ(idle[0].Click(Port, "BackButton").Status, 410) << "the oldest empty session gave way";
  // The server full: a newcomer gets a session, one that held nothing giving way.
  TBrowser user(Port);
  user.Open();
  ASSERT_FALSE(user.Token.empty());
  user.Post("click", "CountButton");
  EXPECT_EQ(user.Out(), "1");
  EXPECT_EQ(worker.Click(Port, "CountButton").Status, 200) << "a session its user works in stays";
  EXPECT_EQ(Server->SessionCount(), 4u);

  // Sessions whose users have acted: the address holding more than its fair share still gives way
  // to a newcomer, its least recently used first.
  int clicked = 0;
  idle.push_back(again);
  for (std::size_t i = 1; i < idle.size(); ++i) clicked += idle[i].Click(Port, "BackButton").Status == 200;
  EXPECT_EQ(clicked, 2) << "two of the address's sessions are left, and their clicks make them hold";
  EXPECT_EQ(SessionFrom(Port, "127.0.0.4").Status, 200);
  EXPECT_EQ(idle[2].Click(Port, "BackButton").Status, 410) << "the least recently used of the largest holder";
  EXPECT_EQ(again.Click(Port, "BackButton").Status, 200);
  // Every address within its fair share of the four places: a fifth is refused.
  const TRawReply busy = RawExchange(Port, "127.0.0.5", "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(busy.Status, 503);
  std::lock_guard<std::mutex> lk(LogLock);
  EXPECT_NE(std::find_if(LogLines.begin(), LogLines.end(),
                         [&](const std::string& l) { return l.find("holding nothing, to make room") != std::string::npos; }),
            LogLines.end());
}

TEST_F(WebServer, HeadDoesNotTakeTheOneTimeFile) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  a.Post("click", "CacheButton");
  const std::string url = a.Out();
  ASSERT_EQ(url.rfind("/cache/", 0), 0u);
  const std::string head = "HEAD " + url + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
  for (int i = 0; i < 2; ++i) {
    const TRawReply r = RawExchange(Port, "127.0.0.1", head);
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(r.Header("Content-Type"), "application/pdf");
    EXPECT_EQ(r.Header("Content-Length"), "13") << "the length the GET will have";
    EXPECT_TRUE(r.Body.empty());
    EXPECT_TRUE(std::filesystem::exists(GLastTempFile));
  }
  auto got = a.Client().Get(url);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "%PDF-1.4 test");
  EXPECT_EQ(RawExchange(Port, "127.0.0.1", head).Status, 404) << "once fetched, it is gone";
}

TEST_F(WebServer, ReportFilesDoNotPileUp) {
  StartServer();
  TBrowser a(Port);
  a.Open();
  std::vector<std::string> urls, files;
  for (std::size_t i = 0; i < MaxCacheFilesPerSession + 3; ++i) {
    a.Post("click", "CacheButton");
    urls.push_back(a.Out());
    files.push_back(GLastTempFile);
  }
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const bool kept = i >= 3;
    EXPECT_EQ(std::filesystem::exists(files[i]), kept) << i;
    auto r = a.Client().Get(urls[i]);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, kept ? 200 : 404) << "only the session's newest files are kept; " << i;
  }
}

TEST(TemporaryFiles, TheOldestFilesGoPastTheCachesTotalBytes) {
  const auto saved = TIWAppCache::SetLimits({MaxCacheFilesPerSession, 40});
  TIWApplication a, b;
  auto add = [](TIWApplication& owner) {
    const std::string file = TIWAppCache::NewTempFileName();
    std::ofstream(file, std::ios::binary) << "%PDF-1.4 test";  // 13 bytes
    return std::make_pair(TIWAppCache::AddFileToCache(&owner, file, ctOneTime, TIWMimeTypes::mtPDF), file);
  };
  const auto a1 = add(a), b1 = add(b), a2 = add(a), b2 = add(b);
  // Four files of 13 bytes under a cap of 40: the oldest, of whichever session, has gone.
  EXPECT_FALSE(std::filesystem::exists(a1.second));
  EXPECT_FALSE(TIWAppCache::Peek(a1.first.substr(7)));
  for (const auto& kept : {b1, a2, b2}) {
    EXPECT_TRUE(std::filesystem::exists(kept.second)) << kept.second;
    const auto entry = TIWAppCache::Peek(kept.first.substr(7));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Size, 13u);
  }
  // A fetched file no longer counts.
  ASSERT_TRUE(TIWAppCache::Take(b1.first.substr(7)));
  const auto a3 = add(a);
  EXPECT_TRUE(std::filesystem::exists(a2.second));
  EXPECT_TRUE(std::filesystem::exists(a3.second));
  TIWAppCache::SetLimits(saved);
}

TEST(TemporaryFiles, SessionPicturesAddedAtOnceAreServedAgainAndAgainCountAgainstNoCapAndGoWithTheirOwner) {
  // A total cap that one waiting file fills: the pictures count against neither cap.
  const auto saved = TIWAppCache::SetLimits({1, 13});
  TIWApplication a, b;
  const auto one = std::make_shared<const std::string>("PNG-ONE"), two = std::make_shared<const std::string>("PNG-2");
  const std::vector<std::string> mine = TIWAppCache::AddSessionPictures(&a, {one, two, one}, "image/png");
  const std::vector<std::string> theirs = TIWAppCache::AddSessionPictures(&b, {two}, "image/png");
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_NE(mine[0], mine[2]) << "an address for each";
  const std::string file = TIWAppCache::NewTempFileName();
  std::ofstream(file, std::ios::binary) << "%PDF-1.4 test";  // 13 bytes
  const std::string waiting = TIWAppCache::AddFileToCache(&a, file, ctOneTime, TIWMimeTypes::mtPDF);
  const std::string single = TIWAppCache::AddSessionBytes(&a, "PNG-3", "image/png");
  const std::pair<std::string, const char*> served[] = {
      {mine[0], "PNG-ONE"}, {mine[1], "PNG-2"}, {mine[2], "PNG-ONE"}, {theirs[0], "PNG-2"}, {single, "PNG-3"}};
  for (int round = 0; round < 2; ++round)
    for (const auto& [url, bytes] : served) {
      const auto entry = TIWAppCache::Take(url.substr(7));
      ASSERT_TRUE(entry) << url;
      EXPECT_EQ(entry->Bytes, bytes);
      EXPECT_EQ(entry->Size, std::string(bytes).size());
      EXPECT_EQ(entry->ContentType, "image/png");
      EXPECT_TRUE(entry->Reusable);
    }
  EXPECT_TRUE(TIWAppCache::Peek(waiting.substr(7))) << "the waiting file stays within both caps";
  // Removed at once; the other owner's and the rest stay until their owner goes.
  TIWAppCache::RemoveAll({mine[0], mine[1], "/elsewhere/x"});
  EXPECT_FALSE(TIWAppCache::Peek(mine[0].substr(7)));
  EXPECT_FALSE(TIWAppCache::Peek(mine[1].substr(7)));
  EXPECT_TRUE(TIWAppCache::Peek(mine[2].substr(7)));
  TIWAppCache::ReleaseOwner(&a);
  for (const std::string& url : {mine[2], single, waiting}) EXPECT_FALSE(TIWAppCache::Peek(url.substr(7))) << url;
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(TIWAppCache::Take(theirs[0].substr(7))->Bytes, "PNG-2");
  TIWAppCache::ReleaseOwner(&b);
  EXPECT_FALSE(TIWAppCache::Peek(theirs[0].substr(7)));
  TIWAppCache::SetLimits(saved);
}

TEST(ClientKey, OneIpv6HostIsOneClientAsOneIpv4AddressIs) {
  struct Case {
    const char* remote;
    const char* key;
  } cases[] = {
      {"127.0.0.2", "127.0.0.2"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:eeee:dddd:cccc", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClientKey(c.remote), c.key) << c.remote;
}

// ---- the workers' shares and the sessions' jobs ----

namespace {

void WaitUntil(const std::function<bool()>& cond) {
  for (int i = 0; i < 2000 && !cond(); ++i) std::this_thread::sleep_for(5ms);
}

}  // namespace

TEST_F(WebServer, OneAddressHoldsOnlyItsShareOfTheWorkers) {
  Tweak = [](TIWServerOptions& o) { o.MaxWorkersPerClient = 2; };
  StartServer();
  std::vector<TRawSession> sessions;
  for (int i = 0; i < 6; ++i) sessions.push_back(SessionFrom(Port, "127.0.0.2"));
  GInside = 0;
  GMaxInside = 0;
  // Six slow clicks of one address at once, each on a session of its own.
  std::vector<std::future<int>> clicks;
  for (const TRawSession& s : sessions)
    clicks.push_back(std::async(std::launch::async, [&, s] {
      return RawExchange(Port, "127.0.0.2", EventRequest("s=" + s.Token + "&fk=" + s.FormKey + "&e=click&c=" + s.Slow))
          .Status;
    }));
  WaitUntil([] { return GInside.load() > 0; });
  // Meanwhile another address is answered.
  TBrowser other(Port);
  other.Open();
  auto r = other.Post("click", "CountButton");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(other.Out(), "1");
  int ok = 0, busy = 0;
  for (auto& f : clicks) {
    const int status = f.get();
    ok += status == 200;
    busy += status == 503;
  }
  // Two of its own, and two more while fewer than half of the eight workers were busy.
  EXPECT_LE(GMaxInside.load(), 4) << "the address never held more than its share of a busy server";
  EXPECT_GE(ok, 1);
  EXPECT_GE(busy, 1) << "past the share a request is answered busy at once";
  EXPECT_EQ(ok + busy, 6);
}

TEST_F(WebServer, TheEndOfASessionCancelsItsJobAndTheReaperNeverWaitsForIt) {
  GJobAsks = false;
  GJobRelease = false;
  GJobCancels = 0;
  GJobBegun = 0;
  StartServer(300ms);
  TBrowser a(Port);
  a.Open();
  a.Post("click", "NextButton");  // past its start page: the ordinary time-out
  a.Post("click", "BackButton");
  a.Post("click", "JobButton");
  WaitUntil([] { return GJobBegun == 1; });
  WaitUntil([&] { return Server->ClosingCount() == 1; });
  EXPECT_EQ(Server->SessionCount(), 0u) << "the session timed out";
  EXPECT_EQ(GJobCancels.load(), 1) << "its job was cancelled";
  EXPECT_EQ(Server->ClosingCount(), 1u) << "kept aside while its job runs";
  EXPECT_EQ(TTestData::Alive, 1) << "and not freed under its job";
  // The reaper goes on ending other sessions meanwhile.
  TBrowser b(Port);
  b.Open();
  b.Post("click", "NextButton");
  WaitUntil([&] { return Server->SessionCount() == 0; });
  EXPECT_EQ(Server->SessionCount(), 0u) << "a later session timed out as well";
  GJobRelease = true;  // the job reaches its safe point
  WaitUntil([&] { return Server->ClosingCount() == 0 && TTestData::Alive == 0; });
  EXPECT_EQ(Server->ClosingCount(), 0u);
  EXPECT_EQ(TTestData::Alive, 0) << "freed once its job ended";
}

TEST_F(WebServer, StopCancelsTheSessionsJobsAndFreesThem) {
  GJobAsks = true;
  GJobGo = false;
  GJobCancels = 0;
  GJobBegun = 0;
  StartServer();
  TBrowser a(Port);
  a.Open();
  a.Post("click", "JobButton");
  WaitUntil([] { return GJobBegun == 1; });
  Server->Stop();
  EXPECT_EQ(GJobCancels.load(), 1);
  EXPECT_EQ(TTestData::Alive, 0) << "the job waiting on a question ended with the session";
}

TEST_F(WebServer, ARequestsLongWorkTakesATurnForItsAddressAndAJobsNever) {
  rt::RequestTurns().SetTurns(1);
  struct TOff {
    ~TOff() { rt::RequestTurns().SetTurns(0); }
  } off;
  GJobTurn = 0;
  StartServer();
  TBrowser a(Port);
  a.Open();
  a.Post("click", "TurnButton");
  EXPECT_EQ(a.Out(), "1 127.0.0.1");
  WaitUntil([] { return GJobTurn.load() != 0; });
  EXPECT_EQ(GJobTurn.load(), 2) << "a job's thread took a turn";
  // The request gave its turn back as it ended.
  const auto S = rt::RequestTurns().Stats();
  EXPECT_EQ(S.Holding + S.Waiting + S.Blocked, 0u);
  EXPECT_GE(S.Grants, 1u);
}

TEST_F(WebServer, AStopEndsWhatARequestAndAJobAreDrawingAtTheirNextObject) {
  GDrawing = 0;
  GJobDrawing = 0;
  StartServer();
  TBrowser a(Port), b(Port);
  a.Open();
  b.Open();
  // A job of one session draws, and a request of another (its session in use) draws too.
  b.Post("click", "DrawJobButton");
  WaitUntil([] { return GJobDrawing.load() == 1; });
  auto click = std::async(std::launch::async, [&] { return a.Post("click", "DrawButton"); });
  WaitUntil([] { return GDrawing.load() == 1; });
  auto stop = std::async(std::launch::async, [&] { Server->Stop(); });
  ASSERT_EQ(stop.wait_for(60s), std::future_status::ready) << "the stop waited for the drawings' end";
  EXPECT_EQ(GDrawing.load(), 0);
  EXPECT_EQ(GJobDrawing.load(), 0);
  click.wait();
  std::lock_guard<std::mutex> lk(LogLock);
  for (const std::string& line : LogLines) EXPECT_EQ(line.find("did not stop"), std::string::npos) << line;
}

// Requests waiting for their session while an earlier request of it draws are answered by the stop
// at once, not after their wait for the session, nor begun once the drawing ends at the stop.
TEST_F(WebServer, AStopAnswersTheRequestsWaitingForTheirSessionAtOnce) {
  GDrawing = 0;
  StartServer();
  TBrowser a(Port);
  a.Open();
  auto draw = std::async(std::launch::async, [&] { return a.Post("click", "DrawButton"); });
  WaitUntil([] { return GDrawing.load() == 1; });
  constexpr int Waiting = 3;
  std::vector<std::unique_ptr<TBrowser>> same;
  std::vector<std::future<httplib::Result>> clicks;
  for (int i = 0; i < Waiting; ++i) {
    same.push_back(std::make_unique<TBrowser>(Port));
    same.back()->Token = a.Token;
    same.back()->FormKey = a.FormKey;
    same.back()->Html = a.Html;
    clicks.push_back(std::async(std::launch::async, [b = same.back().get()] { return b->Post("click", "CountButton"); }));
  }
  WaitUntil([&] { return Server->SessionWaitCount() == Waiting; });
  const int countsBefore = TTestData::AllClicks;
  Server->Stop();
  EXPECT_EQ(Server->SessionWaitCount(), 0u);
  int stopping = 0;
  for (auto& c : clicks) {
    const httplib::Result r = c.get();
    stopping += r && r->status == 503 && r->body.find("stopping") != std::string::npos;
  }
  EXPECT_EQ(stopping, Waiting) << "each wait for the session was ended by the stop";
  EXPECT_EQ(TTestData::AllClicks.load(), countsBefore) << "no request waiting for its session was begun after the stop";
  draw.wait();
}

// A process about to end stops its server without freeing the sessions one by one: the jobs still
// end and each session's end is logged, and the sessions are freed only with the server object.
TEST_F(WebServer, AStopBeforeTheProcessEndsLeavesTheSessionsButNotTheirJobs) {
  GJobAsks = true;
  GJobGo = false;
  GJobCancels = 0;
  GJobBegun = 0;
  GJobEnded = 0;
  StartServer();
  TBrowser a(Port), b(Port);
  a.Open();
  b.Open();
  a.Post("click", "JobButton");
  WaitUntil([] { return GJobBegun == 1; });
  ASSERT_EQ(TTestData::Alive, 2);
  Server->StopLeavingSessions();
  EXPECT_EQ(GJobCancels.load(), 1);
  EXPECT_EQ(GJobEnded.load(), 1) << "the job ended before the stop returned";
  EXPECT_EQ(Server->SessionCount(), 0u);
  EXPECT_EQ(TTestData::Alive, 2) << "the sessions are left as they are";
  {
    std::lock_guard<std::mutex> lk(LogLock);
    int ended = 0;
    for (const std::string& line : LogLines) ended += line.find(" ended (server stopped)") != std::string::npos;
    EXPECT_EQ(ended, 2) << "each session's end is logged";
  }
  Server->Stop();  // nothing more to stop
  EXPECT_EQ(TTestData::Alive, 2);
  Server.reset();
  EXPECT_EQ(TTestData::Alive, 0) << "freed with the server object, once";
  std::lock_guard<std::mutex> lk(LogLock);
  int ended = 0;
  for (const std::string& line : LogLines) ended += line.find(" ended (") != std::string::npos;
  EXPECT_EQ(ended, 2) << "their ends are not logged twice";
}

TEST_F(WebServer, APollIsHeldUntilTheJobAsksAndAnswersWithTheQuestion) {
  GJobAsks = true;
  GJobGo = false;
  StartServer();
  TBrowser a(Port);
  a.Open();
  a.Post("click", "JobButton");
  // The job's start came after what the click's reply showed: the first poll answers at once.
  a.Post("timer", "JobTimer");
  EXPECT_EQ(a.Out(), "q= held");
  auto poll = std::async(std::launch::async, [&] {
    a.Post("timer", "JobTimer");
    return a.Out();
  });
  // The question comes once the poll is held, however slowly the poll got there.
  for (int i = 0; i < 2000 && Server->HeldPollCount() == 0; ++i) std::this_thread::sleep_for(5ms);
  GJobGo = true;
  EXPECT_EQ(poll.get(), "q=q held") << "the poll waited for the question rather than answering without it";
  // While the question waits for its answer nothing changes by itself: a poll answers at once.
  a.Post("timer", "JobTimer");
  EXPECT_EQ(a.Out(), "q=q direct");
}

TEST_F(WebServer, OneAddressHoldsOnlyItsShareOfTheJobPool) {
  // No thread kept for newcomers: the share alone is seen.
  SetJobPoolLimits(4, 2, 0);
  GJobAsks = true;
  GJobGo = false;  // each job holds its place until GJobGo, then asks and waits for its answer
  StartServer();
  std::vector<TRawSession> flood;
  for (int i = 0; i < 5; ++i) {
    flood.push_back(SessionFrom(Port, "127.0.0.2"));
    flood.back().Event(Port, "click", flood.back().Job);
  }
  WaitUntil([] { return JobPoolCounts().Running == 2; });
  EXPECT_EQ(JobPoolCounts().Running, 2u) << "the address runs its share";
  EXPECT_EQ(JobPoolCounts().Queued, 3u) << "its other jobs wait";
  // Another address's job runs at once and its question reaches the page.
  TRawSession other = SessionFrom(Port, "127.0.0.3");
  other.Event(Port, "click", other.Job);
  WaitUntil([] { return JobPoolCounts().Running == 3; });
  EXPECT_EQ(JobPoolCounts().Running, 3u);
  GJobGo = true;
  std::string out;
  for (int i = 0; i < 20 && out.rfind("q=q", 0) != 0; ++i) out = other.Event(Port, "timer", other.JobTimer);
  EXPECT_EQ(out.rfind("q=q", 0), 0u) << out;
  Server->Stop();
  // The jobs have ended; their threads then leave their places.
  WaitUntil([] { return JobPoolCounts().Running + JobPoolCounts().Queued == 0; });
  EXPECT_EQ(JobPoolCounts().Running + JobPoolCounts().Queued, 0u) << "every job ended with its session";
  SetJobPoolLimits(DefaultMaxJobThreads, DefaultMaxJobsPerClient, DefaultReservedJobThreads);
}


TEST_F(WebServer, APageShowingAQuestionSaysItIsStillOpen) {
  GJobAsks = true;
  GJobGo = true;
  StartServer();
  TRawSession s = SessionFrom(Port, "127.0.0.2");
  auto alive = [&] { return RawExchange(Port, s.From, EventRequest("s=" + s.Token + "&e=alive")).Status; };
  EXPECT_EQ(alive(), 205) << "no question waits: the page need not say anything";
  s.Event(Port, "click", s.Job);
  TRawReply r;
  for (int i = 0; i < 20 && r.Body.find("\"ask\":1") == std::string::npos; ++i)
    r = RawExchange(Port, s.From, EventRequest("s=" + s.Token + "&fk=" + s.FormKey + "&e=timer&c=" + s.JobTimer));
  EXPECT_NE(r.Body.find("\"ask\":1"), std::string::npos) << "the reply tells the page that a question waits";
  EXPECT_EQ(alive(), 204);
  Server->Stop();
}

TEST_F(WebServer, OneAddressHoldsOnlyItsShareOfTheHeldPolls) {
  GJobAsks = false;
  GJobRelease = false;
  StartServer();
  std::vector<TRawSession> flood;
  for (std::size_t i = 0; i < MaxHeldPollsPerClient + 2; ++i) {
    flood.push_back(SessionFrom(Port, "127.0.0.2"));
    flood.back().Event(Port, "click", flood.back().Job);
    // The job's start answers the first poll at once; the next ones wait for a change.
    flood.back().Event(Port, "timer", flood.back().JobTimer);
  }
  TRawSession other = SessionFrom(Port, "127.0.0.3");
  other.Event(Port, "click", other.Job);
  other.Event(Port, "timer", other.JobTimer);
  std::vector<std::future<std::string>> polls;
  for (const TRawSession& s : flood)
    polls.push_back(std::async(std::launch::async, [&, s] { return s.Event(Port, "timer", s.JobTimer); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(other.Event(Port, "timer", other.JobTimer), "q= held") << "another address's poll is still held";
  std::size_t held = 0, direct = 0;
  for (auto& p : polls) {
    const std::string out = p.get();
    held += out == "q= held";
    direct += out == "q= direct";
  }
  EXPECT_EQ(held, MaxHeldPollsPerClient);
  EXPECT_EQ(direct, 2u) << "past its share an address's polls answer at once";
  GJobRelease = true;
}

TEST_F(WebServer, TheAddressHoldingMostSessionsGivesWayToANewcomerAndItsUsersAreToldWhy) {
  GJobAsks = false;
  GJobRelease = false;
  GJobBegun = 0;
  GGateOpen = false;
  Tweak = [](TIWServerOptions& o) {
    o.MaxSessions = 5;
    o.MaxSessionsPerClient = 4;
  };
  StartServer();
  // One address holds four sessions its users clicked in; the first clicks again last.
  std::vector<TRawSession> flood;
  for (int i = 0; i < 4; ++i) {
    flood.push_back(SessionFrom(Port, "127.0.0.2"));
    ASSERT_EQ(flood.back().Click(Port, "CountButton").Status, 200);
  }
  ASSERT_EQ(flood[0].Click(Port, "CountButton").Status, 200);
  // The second is in a request, the third runs a job.
  std::thread inRequest([&] { EXPECT_EQ(flood[1].Click(Port, "GateButton").Status, 200); });
  WaitUntil([] { return GGated == 1; });
  ASSERT_EQ(flood[2].Send(Port, "click", flood[2].Job).Status, 200);
  WaitUntil([] { return GJobBegun == 1; });
  const TRawSession other = SessionFrom(Port, "127.0.0.3");
  ASSERT_EQ(other.Click(Port, "CountButton").Status, 200);
  ASSERT_EQ(Server->SessionCount(), 5u);

  // Each newcomer below its fair share ends one session of the address holding the most: the
  // least recently used without a job, then the one with a job; never the one in a request.
  struct Case {
    const char* From;
    int Status;
    const TRawSession* Ended;
  } const cases[] = {{"127.0.0.4", 200, &flood[3]},
                     {"127.0.0.5", 200, &flood[0]},
                     {"127.0.0.6", 200, &flood[2]},
                     // Every address holds its fair share (5 places, 6 addresses): refused.
                     {"127.0.0.7", 503, nullptr}};
  for (const Case& c : cases) {
    const TRawSession s = SessionFrom(Port, c.From);
    EXPECT_EQ(s.Status, c.Status) << c.From;
    if (c.Status == 503) {
      EXPECT_NE(s.Page.find("The server is busy"), std::string::npos) << s.Page;
    }
    if (!c.Ended) continue;
    const TRawReply ended = c.Ended->Click(Port, "CountButton");
    EXPECT_EQ(ended.Status, 410) << c.From;
    EXPECT_NE(ended.Body.find("Your session was closed to make room for others"), std::string::npos) << ended.Body;
    EXPECT_EQ(ended.Body.find("unused for too long"), std::string::npos) << ended.Body;
  }
  GGateOpen = true;
  inRequest.join();
  EXPECT_EQ(flood[1].Click(Port, "CountButton").Status, 200) << "the session in a request lives on";
  EXPECT_EQ(other.Click(Port, "CountButton").Status, 200);
  // A token the server never issued is still told its session has ended, not why.
  TRawSession unknown = other;
  unknown.Token = std::string(other.Token.size(), '0');
  const TRawReply never = unknown.Click(Port, "CountButton");
  EXPECT_EQ(never.Status, 410);
  EXPECT_NE(never.Body.find("Your session has ended"), std::string::npos) << never.Body;
  GJobRelease = true;
  WaitUntil([&] { return Server->ClosingCount() == 0; });
}

TEST_F(WebServer, PastItsShareAnAddressEndsItsOwnSessionButNeverOneInARequest) {
  GGateOpen = false;
  Tweak = [](TIWServerOptions& o) { o.MaxSessionsPerClient = 1; };
  StartServer();
  const TRawSession first = SessionFrom(Port, "127.0.0.2");
  std::thread inRequest([&] { EXPECT_EQ(first.Click(Port, "GateButton").Status, 200); });
  WaitUntil([] { return GGated == 1; });
  const TRawSession refused = SessionFrom(Port, "127.0.0.2");
  EXPECT_EQ(refused.Status, 503);
  EXPECT_NE(refused.Page.find("Too many sessions"), std::string::npos) << refused.Page;
  GGateOpen = true;
  inRequest.join();
  const TRawSession second = SessionFrom(Port, "127.0.0.2");
  EXPECT_EQ(second.Status, 200);
  const TRawReply ended = first.Click(Port, "CountButton");
  EXPECT_EQ(ended.Status, 410);
  // Its user is told it was his own address's newer session, and which limit.
  EXPECT_NE(ended.Body.find("Your session was closed to make room for your own newer one"), std::string::npos)
      << ended.Body;
  EXPECT_NE(ended.Body.find("(1, DefaultMaxSessionsPerClient)"), std::string::npos) << ended.Body;
  EXPECT_EQ(ended.Body.find("Too many people"), std::string::npos) << ended.Body;
  EXPECT_EQ(second.Click(Port, "CountButton").Status, 200);
}
