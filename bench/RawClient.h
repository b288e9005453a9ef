#pragma once
// Shared by the load benchmarks: a lean keep-alive HTTP/1.1 client, so that the measuring side
// takes little of the machine (loopback only), and the report of one load run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

class TRawClient {
public:
  // `from`, when given, is the loopback address the connection comes from ("127.0.0.2"), so that the
  // server sees a client of its own.
  explicit TRawClient(int port, std::string from = {}) : FPort(port), FFrom(std::move(from)) {}
  ~TRawClient() { Close(); }

  // Sends the request and reads one answer; true for a complete 200 answer whose body holds `expect`
  // after `after` (the part of the page to look in).
  bool Exchange(const std::string& request, const char* expect, const char* after = "") {
    if (FFd < 0 && !Connect()) return false;
    if (!SendAll(request)) {
      Close();
      return false;
    }
    std::string& buf = FBuf;  // kept between answers, so that its memory is reused
    buf.clear();
    std::size_t headerEnd;
    while ((headerEnd = buf.find("\r\n\r\n")) == std::string::npos)
      if (!ReadMore(buf)) return Close(), false;
    std::string head = buf.substr(0, headerEnd);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto cl = head.find("content-length:");
    if (cl == std::string::npos) return Close(), false;
    const std::size_t length = std::stoul(head.substr(cl + 15));
    while (buf.size() < headerEnd + 4 + length)
      if (!ReadMore(buf)) return Close(), false;
    FBodyStart = headerEnd + 4;
    const std::size_t from = *after ? buf.find(after, headerEnd) : headerEnd;
    const bool ok = head.rfind("http/1.1 200", 0) == 0 && from != std::string::npos &&
                    buf.find(expect, from) != std::string::npos;
    if (head.find("connection: close") != std::string::npos) Close();
    return ok;
  }

  // The body of the last answer.
  std::string_view Body() const { return std::string_view(FBuf).substr(std::min(FBodyStart, FBuf.size())); }

private:
  bool Connect() {
    FFd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (!FFrom.empty()) {
      inet_pton(AF_INET, FFrom.c_str(), &a.sin_addr);
      if (::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        Close();
        return false;
      }
    }
    a.sin_port = htons(static_cast<uint16_t>(FPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      Close();
      return false;
    }
    return true;
  }
  bool SendAll(const std::string& s) {
    std::size_t sent = 0;
    while (sent < s.size()) {
      const ssize_t n = ::send(FFd, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool ReadMore(std::string& buf) {
    char chunk[65536];
    const ssize_t n = ::recv(FFd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }
  int FPort;
  std::string FFrom;
  int FFd = -1;
  std::string FBuf;
  std::size_t FBodyStart = 0;
};

// The form's markup as the page's script keeps it: event replies carry it in parts, of which those
// the page holds from the last reply are only named ([first, count]).
class TPartsPage {
public:
  // The number of the last reply taken, which the next event sends ("pv").
  const std::string& Version() const { return FVersion; }
  const std::string& Html() const { return FHtml; }

  // Takes an event reply's body; false when it has no markup or names parts the page lacks. A
  // reply with the markup whole (a server that sends no parts) leaves the page without parts.
  bool Take(std::string_view body) {
    if (body.rfind("{\"html\":\"", 0) == 0) {
      std::size_t at = 8;
      FParts.clear();
      FVersion = "0";
      FHtml.clear();
      return String(body, at, FHtml);
    }
    std::size_t p = body.find("{\"parts\":[");
    if (p == std::string_view::npos) return false;
    p += 10;
    std::vector<std::string> now;
    while (p < body.size() && body[p] != ']') {
      if (body[p] == ',') {
        ++p;
      } else if (body[p] == '"') {
        now.emplace_back();
        if (!String(body, p, now.back())) return false;
      } else if (body[p] == '[') {
        char* end = nullptr;
        const std::string run(body.substr(p + 1, 48));
        const unsigned long first = std::strtoul(run.c_str(), &end, 10);
        const unsigned long count = std::strtoul(end + 1, &end, 10);
        if (first + count > FParts.size()) return false;
        for (unsigned long i = first; i < first + count; ++i) now.push_back(FParts[i]);
        p = body.find(']', p) + 1;
      } else {
        return false;
      }
    }
    const std::size_t v = body.find("\"pv\":", p);
    if (v == std::string_view::npos) return false;
    FVersion = std::to_string(std::strtoull(std::string(body.substr(v + 5, 24)).c_str(), nullptr, 10));
    FParts = std::move(now);
    FHtml.clear();
    for (const std::string& part : FParts) FHtml += part;
    return true;
  }

private:
  // Decodes the JSON string at p (its opening quote); p ends after the closing quote.
  static bool String(std::string_view s, std::size_t& p, std::string& out) {
    for (++p; p < s.size(); ++p) {
      const char c = s[p];
      if (c == '"') {
        ++p;
        return true;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++p >= s.size()) return false;
      switch (s[p]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          // Only control characters travel as \u escapes in these replies.
          if (p + 4 >= s.size()) return false;
          out += static_cast<char>(std::strtoul(std::string(s.substr(p + 1, 4)).c_str(), nullptr, 16));
          p += 4;
          break;
        }
        default: out += s[p];
      }
    }
    return false;
  }

  std::vector<std::string> FParts;
  std::string FVersion = "0";
  std::string FHtml;
};

inline double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time the whole process (server and clients) has used so far, in seconds.
inline double ProcessCpuSeconds() { return CpuSeconds(RUSAGE_SELF); }
// CPU time of the calling thread so far: the clients count theirs, so that the server's share of
// the process's time is known.
inline double ThreadCpuSeconds() { return CpuSeconds(RUSAGE_THREAD); }

// Pins the calling thread to the CPUs that the environment variable lists ("2,3" or "2-5"); threads
// it starts afterwards inherit them. Unset: no change. ZENTOR_BENCH_SERVER_CPUS pins the server
// (its threads start from the thread that starts it), ZENTOR_BENCH_CLIENT_CPUS the simulated
// browsers, so that the server's cores are its own.
inline void PinThread(const char* variable) {
  const char* list = std::getenv(variable);
  if (!list || !*list) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const char* p = list; *p;) {
    char* end = nullptr;
    const long first = std::strtol(p, &end, 10);
    if (end == p) break;
    long last = first;
    p = end;
    if (*p == '-') {
      last = std::strtol(p + 1, &end, 10);
      p = end;
    }
    for (long c = first; c <= last && c >= 0 && c < CPU_SETSIZE; ++c) CPU_SET(static_cast<int>(c), &set);
    if (*p == ',') ++p;
  }
  if (CPU_COUNT(&set) > 0) pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// The counters of one load run: sessions, requests, failures, latency percentiles of every
// answered request (milliseconds), the request rate and, given the process's CPU seconds over
// the run, the CPU time of one request (microseconds), which a busy machine moves little; given
// also the clients' own CPU seconds, the server's alone.
inline void ReportLoad(benchmark::State& state, const std::vector<std::vector<double>>& latencies, double sessions,
                       long requests, long failures, double seconds, double cpuSeconds = -1,
                       double clientCpuSeconds = -1) {
  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  auto pct = [&](double p) { return all.empty() ? 0.0 : all[static_cast<std::size_t>(p * (all.size() - 1))]; };
  state.counters["sessions"] = sessions;
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["failed"] = static_cast<double>(failures);
  // Beside the median: at a given rate, the sessions' mean wait is fixed (sessions / rate, less the
  // clients' own time), and an order that answers most requests at once leaves the others the longer.
  state.counters["mean_ms"] = all.empty() ? 0.0 : std::accumulate(all.begin(), all.end(), 0.0) / static_cast<double>(all.size());
  state.counters["median_ms"] = pct(0.5);
  state.counters["p90_ms"] = pct(0.9);
  state.counters["p99_ms"] = pct(0.99);
  state.counters["max_ms"] = all.empty() ? 0 : all.back();
  state.counters["req_per_s"] = static_cast<double>(requests) / seconds;
  if (cpuSeconds >= 0 && requests > 0) state.counters["cpu_us_per_req"] = cpuSeconds * 1e6 / static_cast<double>(requests);
  if (cpuSeconds >= 0 && clientCpuSeconds >= 0 && requests > 0)
    state.counters["server_cpu_us_per_req"] = (cpuSeconds - clientCpuSeconds) * 1e6 / static_cast<double>(requests);
}

}  // namespace bench
