#include "platform/web/Start.h"

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include <iostream>

#include "platform/rt/TempFolders.h"
#include "platform/rt/Turns.h"
#include "platform/web/Cache.h"
#include "platform/web/HttpServer.h"
#include "platform/web/Server.h"
#include "platform/web/Worker.h"

namespace web {

namespace {
// Blocks from MallocMmapThreshold up are mapped for themselves and go back to the system when
// freed; a heap's free top past MallocTrimThreshold is given back as it is freed. The allocator's
// own thresholds grow with the largest block freed (to 32 MiB and 64 MiB): a closed report's
// strings then stayed in a heap's top, where a trim does not reach, and the process held two such
// reports' worth (311 MiB, one report of 100 MiB open) until the next trim.
constexpr int MallocMmapThreshold = 1 << 20;
constexpr int MallocTrimThreshold = 4 << 20;

std::function<std::unique_ptr<TIWServerControllerBase>()>& ControllerFactory() {
  static std::function<std::unique_ptr<TIWServerControllerBase>()> f;
  return f;
}
}  // namespace

void TIWServerControllerBase::SetControllerFactory(std::function<std::unique_ptr<TIWServerControllerBase>()> factory) {
  ControllerFactory() = std::move(factory);
}

std::unique_ptr<TIWServerControllerBase> TIWServerControllerBase::CreateController() {
  if (ControllerFactory()) return ControllerFactory()();
  return std::make_unique<TIWServerControllerBase>();
}

int TIWStart::Execute(const TOptions& options) {
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, MallocArenas);
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") == nullptr) mallopt(M_MMAP_THRESHOLD, MallocMmapThreshold);
  if (std::getenv("MALLOC_TRIM_THRESHOLD_") == nullptr) mallopt(M_TRIM_THRESHOLD, MallocTrimThreshold);
  // Every thread started from here on leaves the two signals to sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Each open connection is a descriptor; the server's own connection cap is the limit that counts.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  // Files of server processes that were killed stay until a start removes them.
  if (const std::size_t swept = TIWAppCache::SweepAbandonedFolders())
    std::cout << "Removed " << swept << " temporary folder(s) of server processes that no longer run" << std::endl;

  std::unique_ptr<TIWServerControllerBase> controller = TIWServerControllerBase::CreateController();
  TIWServerOptions opt;
  opt.Host = options.Host;
  opt.Port = options.Port >= 0 ? options.Port : controller->Port;
  opt.WwwRoot = options.WwwRoot;
  opt.SessionTimeout = controller->SessionTimeout;
  opt.AppName = controller->AppName;
  opt.OnNewSession = controller->OnNewSession;
  opt.EntryForms = options.EntryForms;
  opt.TrustedProxies = options.TrustedProxies;

  // Jobs run below the requests' priority, on a pool sized to the CPUs the server may run on.
  const std::size_t cpus = UsableCpus();
  SetJobPoolLimits(JobThreadsForCpus(cpus), 0, ReservedJobThreadsForCpus(cpus));
  SetJobThreadNice(JobThreadNice);
  // Requests' long work takes turns at as many CPUs (rt::RequestTurns).
  rt::RequestTurns().SetTurns(cpus);

  TIWServer server(opt);
  int port = 0;
  try {
    port = server.Start();
  } catch (const std::exception& e) {
    std::cerr << controller->AppName << ": " << e.what() << std::endl;
    return 1;
  }
  std::cout << controller->AppName << " is running at http://127.0.0.1:" << port << "/" << std::endl;

  int sig = 0;
  sigwait(&stopSignals, &sig);
  std::cout << "Stopping (" << (sig == SIGINT ? "SIGINT" : "SIGTERM") << ")" << std::endl;
  // The last requests are answered and the jobs have stopped; the sessions are not freed one by
  // one (thousands of reports and exports took seconds, their threads meeting on the process's
  // locks): their temporary folders go whole and the process's end gives their memory back.
  server.StopLeavingSessions();
  rt::RemoveProcessTempFolders();
  std::cout << std::flush;
  std::cerr << std::flush;
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace web
