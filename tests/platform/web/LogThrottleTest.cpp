#include "platform/web/LogThrottle.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace web;
using namespace std::chrono_literals;

TEST(LogThrottle, RepeatedLinesAreCountedAndTheCountWrittenOnceTheIntervalIsOver) {
  std::vector<std::string> written;
  auto sink = [&](const std::string& l) { written.push_back(l); };
  {
    // An interval that does not end within the test: the lines past the first few are counted.
    TLogThrottle log(sink, 1h);
    for (int i = 0; i < 1000; ++i) log.Write("Session " + std::to_string(i) + ": std::bad_alloc");
    log.Write("Session 5 started for 127.0.0.9");
    log.Flush();
    ASSERT_EQ(written.size(), MaxRepeatedLogLines + 1);
    EXPECT_EQ(written[0], "Session 0: std::bad_alloc");
    EXPECT_EQ(written.back(), "Session 5 started for 127.0.0.9") << "a line of another kind is written";
  }
  written.clear();
  {
    // Once the interval is over the count of the lines not written is written: every line is
    // either written or counted, however fast they came.
    TLogThrottle log(sink, 50ms);
    for (int i = 0; i < 25; ++i) log.Write("Request failed: std::bad_alloc");
    std::this_thread::sleep_for(60ms);
    log.Flush();
    std::size_t lines = 0, counted = 0;
    for (const std::string& l : written) {
      if (l == "Request failed: std::bad_alloc") ++lines;
      else if (l.rfind("(", 0) == 0 && l.find("like this one were not written) Request failed: std::bad_alloc") != std::string::npos)
        counted += std::stoul(l.substr(1));
      else ADD_FAILURE() << l;
    }
    EXPECT_EQ(lines + counted, 25u);
  }
  EXPECT_EQ(TLogThrottle::Kind("Session 12 ended (time-out) at 10.0.0.1"), "Session # ended (time-out) at #.#.#.#");
}
