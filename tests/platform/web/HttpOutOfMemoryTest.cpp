// A server whose memory runs out (its address space limited) while it reads or answers a
// connection: only that connection ends. One chosen allocation on one thread fails.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/rt/WorkAccount.h"
#include "platform/web/HttpServer.h"

namespace {

using namespace web;

TEST(HttpTransport, AnAllocationThatFailsWhileAReplyIsMadeEndsOnlyItsConnection) {
  std::mutex m;
  std::vector<std::string> log;
  THttpServerOptions o;
  o.Host = "127.0.0.1";
  o.Threads = 2;
  // Eight failed requests of 1 MiB each pass a share of 4 MiB only if each gives its bytes back.
  o.MaxBytesInFlightPerClient = 4u << 20;
  o.BodyLimit = [](const http::TRequestHead&) { return std::size_t{2} << 20; };
  o.Log = [&](const std::string& line) {
    std::lock_guard<std::mutex> lk(m);
    log.push_back(line);
  };
  o.Handler = [](const THttpRequest& req, THttpResponse& res) {
    res.Body = "ok";
    // The reply's head is the next thing this thread allocates.
    if (req.Path() == "/fail") rt::FailNextAllocationForTests();
  };
  THttpServer server(o);
  const int port = server.Bind();
  server.Start();
  const std::string body(1u << 20, 'x');
  for (int i = 0; i < 8; ++i) {
    httplib::Client cli("127.0.0.1", port);
    auto r = cli.Post("/fail", body, "text/plain");
    EXPECT_FALSE(r) << "no reply on the failed connection";
  }
  httplib::Client cli("127.0.0.1", port);
  auto r = cli.Post("/ok", body, "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok");
  std::lock_guard<std::mutex> lk(m);
  int dropped = 0;
  for (const std::string& line : log) dropped += line == "Connection dropped: std::bad_alloc";
  EXPECT_EQ(dropped, 8);
}

}  // namespace
