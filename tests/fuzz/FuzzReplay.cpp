// Runs a fuzz target's entry point over files and folders named on the command line, so that the
// ordinary sanitizer build replays every seed and every regression fixture without libFuzzer.
//
// Each input gets a time and a memory budget, as a fuzzing campaign gives it (-timeout and
// -rss_limit_mb): an input that runs longer or makes the process larger is a finding, and the
// replay names it and fails. A watchdog thread catches an input that never ends or keeps
// growing; the peak size after each input catches one that grew and shrank between looks.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// A replayed input never needs more than this; anything larger in a corpus folder is a mistake.
constexpr std::uintmax_t kMaxReplayInput = 16u << 20;
// Budget of one input in the sanitizer build (which runs several times slower than a release
// one): processor time, and the size of the whole process (the sanitizers' own memory included).
// The time is a guard against an input that never ends; it is the process's processor time, not
// the clock's, so that other work on a loaded machine does not make an input a finding. An input
// that waits forever without working is caught by the longer wall-clock guard. How fast a reader
// is belongs in bench/.
constexpr int kReplayInputSeconds = 60;
constexpr int kReplayInputWallSeconds = 240;
constexpr long kReplayRssLimitMb = 1024;
// How often the watchdog looks.
constexpr auto kWatchdogPeriod = std::chrono::milliseconds(100);

long CurrentRssMb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long pages = 0, resident = 0;
  const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024 : 0;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;  // kilobytes on Linux
}

// Watches the input being run; ends the process when it exceeds its budget.
class Watchdog {
public:
  Watchdog() : thread_([this] { Run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> g(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Begin(const std::string& name) {
    std::lock_guard<std::mutex> g(m_);
    name_ = name;
    start_ = std::chrono::steady_clock::now();
    startCpu_ = ProcessCpuSeconds();
    busy_ = true;
  }
  void End() {
    std::lock_guard<std::mutex> g(m_);
    busy_ = false;
  }

private:
  void Run() {
    std::unique_lock<std::mutex> g(m_);
    while (!stop_) {
      cv_.wait_for(g, kWatchdogPeriod);
      if (!busy_) continue;
      const auto elapsed = std::chrono::steady_clock::now() - start_;
      const long rss = CurrentRssMb();
      const double cpu = ProcessCpuSeconds() - startCpu_;
      if (cpu > kReplayInputSeconds || elapsed > std::chrono::seconds(kReplayInputWallSeconds)) {
        std::fprintf(stderr,
                     "input %s: still running after %.0f s of processor time (the limit per input is %d s; "
                     "%d s on the clock)\n",
                     name_.c_str(), cpu, kReplayInputSeconds, kReplayInputWallSeconds);
        std::fflush(stderr);
        std::_Exit(1);
      }
      if (rss > kReplayRssLimitMb) {
        std::fprintf(stderr, "input %s: the process grew to %ld MB (the limit is %ld MB)\n", name_.c_str(), rss,
                     kReplayRssLimitMb);
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::string name_;
  std::chrono::steady_clock::time_point start_;
  double startCpu_ = 0;
  bool busy_ = false, stop_ = false;
  std::thread thread_;
};

// Runs one input within its budget; false when it exceeded the memory budget.
bool RunInput(Watchdog& dog, const std::string& name, const std::vector<uint8_t>& bytes) {
  // A copy of exactly the input's size, so that reads past the end are caught by the sanitizer.
  std::vector<uint8_t> exact(bytes);
  dog.Begin(name);
  LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
  dog.End();
  // The peak only grows: the input during which it crossed the limit is the one named.
  static bool over = false;
  const long peak = PeakRssMb();
  if (peak > kReplayRssLimitMb && !over) {
    over = true;
    std::fprintf(stderr, "input %s: the process peaked at %ld MB (the limit is %ld MB)\n", name.c_str(), peak,
                 kReplayRssLimitMb);
    return false;
  }
  return true;
}

// 1 replayed, 0 skipped, -1 over its budget.
int ReplayFile(Watchdog& dog, const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) > kMaxReplayInput || ec) {
    std::fprintf(stderr, "skipping %s: unreadable or larger than the replay limit\n", path.c_str());
    return 0;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return RunInput(dog, path.string(), bytes) ? 1 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  Watchdog dog;
  int replayed = 0, failed = 0;
  auto count = [&](int r) { (r > 0 ? replayed : failed)++; };
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) count(ReplayFile(dog, f));
    } else if (std::filesystem::is_regular_file(arg)) {
      count(ReplayFile(dog, arg));
    } else {
      std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
      ++failed;
    }
  }
  // The empty input is always worth one run.
  if (!RunInput(dog, "(empty)", {})) ++failed;
  std::printf("replayed %d inputs\n", replayed);
  return failed == 0 ? 0 : 1;
}
