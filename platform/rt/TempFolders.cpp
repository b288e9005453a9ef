#include "platform/rt/TempFolders.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace rt {

namespace {

constexpr const char* LockFileName = ".owner";

std::string WithoutSlash(std::string S) {
  while (S.size() > 1 && S.back() == '/') S.pop_back();
  return S;
}

// "<pid>-<start>-..." after the prefix; false when the name is not one of ours.
bool ParseOwner(const std::string& Rest, long& Pid, unsigned long long& Start) {
  const char* P = Rest.data();
  const char* End = P + Rest.size();
  auto R = std::from_chars(P, End, Pid);
  if (R.ec != std::errc() || R.ptr == End || *R.ptr != '-' || Pid <= 0) return false;
  R = std::from_chars(R.ptr + 1, End, Start);
  return R.ec == std::errc() && R.ptr != End && *R.ptr == '-';
}

// The folders this process made, for RemoveProcessTempFolders. Never destroyed, so a process
// leaving from any thread still finds them.
struct TMadeFolders {
  std::mutex Lock;
  std::vector<std::string> Paths;
  std::vector<std::string> Files;
  // Past this many noted files, those no longer on disk are forgotten (and the mark doubles).
  std::size_t PruneAt = 1024;
};
TMadeFolders& MadeFolders() {
  static auto* Made = new TMadeFolders;
  return *Made;
}

}  // namespace

unsigned long long ProcessStartTime(long Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
  std::string Stat;
  if (!In || !std::getline(In, Stat)) return 0;
  // The command name in parentheses may hold blanks: the fields count from its closing one.
  const auto Close = Stat.rfind(')');
  if (Close == std::string::npos) return 0;
  std::istringstream Fields(Stat.substr(Close + 1));
  std::string Field;
  // Field 22 of the line is the 20th after the name.
  for (int I = 0; I < 20; ++I)
    if (!(Fields >> Field)) return 0;
  unsigned long long Start = 0;
  const auto R = std::from_chars(Field.data(), Field.data() + Field.size(), Start);
  return R.ec == std::errc() ? Start : 0;
}

std::string MakeProcessTempFolder(const std::string& Parent, const std::string& Prefix) {
  const long Pid = static_cast<long>(::getpid());
  std::string Template = WithoutSlash(Parent) + "/" + Prefix + std::to_string(Pid) + "-" +
                         std::to_string(ProcessStartTime(Pid)) + "-XXXXXX";
  if (::mkdtemp(Template.data()) == nullptr) return {};
  // Locked as long as the process lives; the descriptor is never closed (nor inherited).
  const int Fd = ::open((Template + "/" + LockFileName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) != 0) ::close(Fd);
  TMadeFolders& Made = MadeFolders();
  std::lock_guard<std::mutex> Lk(Made.Lock);
  Made.Paths.push_back(Template);
  return Template;
}

std::size_t RemoveProcessTempFolders() {
  TMadeFolders& Made = MadeFolders();
  std::lock_guard<std::mutex> Lk(Made.Lock);
  std::size_t Removed = 0;
  for (const std::string& Path : Made.Paths) {
    std::error_code Ec;
    if (std::filesystem::remove_all(Path, Ec) > 0 && !Ec) ++Removed;
  }
  Made.Paths.clear();
  for (const std::string& File : Made.Files) {
    std::error_code Ec;
    if (std::filesystem::remove(File, Ec) && !Ec) ++Removed;
  }
  Made.Files.clear();
  return Removed;
}

void NoteProcessTempFile(const std::string& Path) {
  TMadeFolders& Made = MadeFolders();
  std::lock_guard<std::mutex> Lk(Made.Lock);
  if (Made.Files.size() >= Made.PruneAt) {
    std::erase_if(Made.Files, [](const std::string& F) {
      std::error_code Ec;
      return !std::filesystem::exists(F, Ec);
    });
    Made.PruneAt = std::max<std::size_t>(1024, 2 * Made.Files.size());
  }
  Made.Files.push_back(Path);
}

std::size_t SweepProcessTempFolders(const std::string& Parent, const std::string& Prefix) {
  namespace fs = std::filesystem;
  std::size_t Removed = 0;
  std::error_code Ec;
  fs::directory_iterator It(WithoutSlash(Parent), Ec), End;
  for (; !Ec && It != End; It.increment(Ec)) {
    const std::string Name = It->path().filename().string();
    if (Name.compare(0, Prefix.size(), Prefix) != 0) continue;
    long Pid = 0;
    unsigned long long Start = 0;
    if (!ParseOwner(Name.substr(Prefix.size()), Pid, Start)) continue;
    const std::string Path = It->path().string();
    struct stat St {};
    // Only real folders of this user; a link is never followed.
    if (::lstat(Path.c_str(), &St) != 0 || !S_ISDIR(St.st_mode) || St.st_uid != ::geteuid()) continue;
    // Its process runs (the same process, not another one given the id since).
    if (ProcessStartTime(Pid) == Start && (::kill(static_cast<pid_t>(Pid), 0) == 0 || errno == EPERM)) continue;
    const int Fd = ::open((Path + "/" + LockFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (Fd < 0) {
      // Not locked yet: a process (of another process namespace, say) may be making it now.
      if (errno != ENOENT) continue;
      const auto Age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(St.st_mtime);
      if (Age < UnlockedTempFolderGrace) continue;
    } else if (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(Fd);  // its owner still holds it
      continue;
    }
    std::error_code RemoveEc;
    if (fs::remove_all(Path, RemoveEc) > 0 && !RemoveEc) ++Removed;
    if (Fd >= 0) ::close(Fd);
  }
  return Removed;
}

}  // namespace rt
