#pragma once
// Log lines that repeat are written a few at a time. A failure that hits every request (memory
// running out, say) would otherwise write a line per request and fill the disk with the log.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace web {

// Lines of one kind (alike but for their numbers) written within RepeatedLogInterval; the rest
// are counted and the count is written once the interval is over.
constexpr std::size_t MaxRepeatedLogLines = 10;
constexpr std::chrono::seconds RepeatedLogInterval{10};
// Kinds followed at once; lines of further kinds are counted together.
constexpr std::size_t MaxLogKinds = 1024;

class TLogThrottle {
public:
  using TSink = std::function<void(const std::string&)>;
  explicit TLogThrottle(TSink sink, std::chrono::milliseconds interval = RepeatedLogInterval)
      : FSink(std::move(sink)), FInterval(interval) {}

  void Write(const std::string& line);
  // Writes the counts of the kinds whose interval is over (called now and then).
  void Flush();

  // The kind of a line: its digits each stand for any.
  static std::string Kind(const std::string& line);

private:
  using Clock = std::chrono::steady_clock;
  struct TKind {
    Clock::time_point Start;
    std::size_t Written = 0, Counted = 0;
    std::string Last;
  };
  static std::string CountLine(const TKind& k);
  // Forgets the kinds whose interval is over, adding the counts of their unwritten lines to out.
  // FLock held.
  void EndIntervals(Clock::time_point now, std::vector<std::string>& out);

  TSink FSink;
  std::chrono::milliseconds FInterval;
  std::mutex FLock;
  std::unordered_map<std::string, TKind> FKinds;
};

}  // namespace web
