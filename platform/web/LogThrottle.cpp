/*
 * Thins a stream of log lines by kind. Write maps each line to its kind and passes the first
 * MaxRepeatedLogLines of that kind in each interval to the sink. Later lines of the kind are only
 * counted. The count is reported as one line when the kind's interval ends, either on the kind's
 * next line or through Flush. The lines to write are collected while FLock is held and handed to
 * the sink only after the lock is released, so the sink may be slow or may log itself.
 */
#include "platform/web/LogThrottle.h"

namespace web {

std::string TLogThrottle::Kind(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    // Each run of digits collapses to one '#', so "took 15 ms" and "took 3 ms" both become "took #
    // ms".
    const bool digit = c >= '0' && c <= '9';
    if (!digit) out += c;
    else if (out.empty() || out.back() != '#') out += '#';
  }
  return out;
}

std::string TLogThrottle::CountLine(const TKind& k) {
  return "(" + std::to_string(k.Counted) + " more line" + (k.Counted == 1 ? "" : "s") +
         " like this one were not written) " + k.Last;
}

void TLogThrottle::Write(const std::string& line) {
  std::vector<std::string> out;
  {
    std::lock_guard<std::mutex> lk(FLock);
    const auto now = Clock::now();
    std::string kind = Kind(line);
    if (FKinds.size() >= MaxLogKinds && !FKinds.count(kind)) {
      // Kinds whose interval is over make room; past the cap, new kinds share one count.
      EndIntervals(now, out);
      // Still full after dropping the ended kinds: the line joins the one shared kind under the
      // empty key.
      if (FKinds.size() >= MaxLogKinds) kind.clear();
    }
    TKind& k = FKinds[kind];
    // An ended interval first reports what it counted, then starts the kind over, so this line is
    // written again.
    if (k.Written + k.Counted > 0 && now - k.Start >= FInterval) {
      if (k.Counted > 0) out.push_back(CountLine(k));
      k = TKind{};
    }
    if (k.Written + k.Counted == 0) k.Start = now;
    if (k.Written < MaxRepeatedLogLines) {
      ++k.Written;
      out.push_back(line);
    } else {
      ++k.Counted;
      k.Last = line;
    }
  }
  for (const std::string& l : out) FSink(l);
}

void TLogThrottle::EndIntervals(Clock::time_point now, std::vector<std::string>& out) {
  for (auto it = FKinds.begin(); it != FKinds.end();) {
    if (now - it->second.Start < FInterval) {
      ++it;
      continue;
    }
    if (it->second.Counted > 0) out.push_back(CountLine(it->second));
    it = FKinds.erase(it);
  }
}

void TLogThrottle::Flush() {
  std::vector<std::string> out;
  {
    std::lock_guard<std::mutex> lk(FLock);
    EndIntervals(Clock::now(), out);
  }
  for (const std::string& l : out) FSink(l);
}

}  // namespace web
