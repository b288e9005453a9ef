#include "platform/rt/TempFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// An id no process can have: past the kernel's largest.
long DeadPid() {
  long Max = 4194304;
  std::ifstream("/proc/sys/kernel/pid_max") >> Max;
  return Max + 1;
}

void Touch(const fs::path& P) { std::ofstream(P) << "pages"; }

// Sets a folder's change time back, as if it had been made long ago.
void MakeOld(const fs::path& P) {
  const timeval Old[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimes(P.c_str(), Old);
}

}  // namespace

TEST(TempFolders, AStartRemovesOnlyTheFoldersOfProcessesThatNoLongerRun) {
  const fs::path Parent = fs::temp_directory_path() / ("sweep-test-" + std::to_string(::getpid()));
  fs::remove_all(Parent);
  fs::create_directories(Parent);
  const std::string Prefix = "zentor-t-";
  const std::string Me = std::to_string(::getpid());
  const std::string MyStart = std::to_string(rt::ProcessStartTime(::getpid()));
  const std::string Dead = std::to_string(DeadPid());
  ASSERT_NE(MyStart, "0");

  // This process's own folder, made as the server makes it.
  const std::string Mine = rt::MakeProcessTempFolder(Parent.string(), Prefix);
  ASSERT_FALSE(Mine.empty());
  EXPECT_EQ(fs::path(Mine).filename().string().rfind(Prefix + Me + "-" + MyStart + "-", 0), 0u);
  Touch(fs::path(Mine) / "rep1");

  struct Case {
    std::string Name;
    bool Folder, Lock, HeldLock, Old, Removed;
  } const Cases[] = {
      // Killed: its process is gone and its lock file is free.
      {Prefix + Dead + "-12345-aaaaaa", true, true, false, false, true},
      // Its id now belongs to another process (this one), started at another time.
      {Prefix + Me + "-1-bbbbbb", true, true, false, false, true},
      // Another process (of another process namespace, say) holds its lock.
      {Prefix + Dead + "-12345-cccccc", true, true, true, false, false},
      // Killed before it locked its folder: removed once it is old, not while it may be in the making.
      {Prefix + Dead + "-12345-dddddd", true, false, false, true, true},
      {Prefix + Dead + "-12345-eeeeee", true, false, false, false, false},
      // Not ours: other names, and files.
      {Prefix + "old-ffffff", true, true, false, true, false},
      {"zentor-other-" + Dead + "-1-gggggg", true, true, false, true, false},
      {Prefix + Dead + "-1-hhhhhh", false, false, false, true, false},
  };
  int Held = -1;
  for (const Case& C : Cases) {
    const fs::path P = Parent / C.Name;
    if (!C.Folder) {
      Touch(P);
      continue;
    }
    fs::create_directory(P);
    Touch(P / "rep1");
    if (C.Lock) Touch(P / ".owner");
    if (C.HeldLock) {
      Held = ::open((P / ".owner").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(::flock(Held, LOCK_EX | LOCK_NB), 0);
    }
    if (C.Old) MakeOld(P);
  }
  // A link named as a killed process's folder leads elsewhere: neither it nor its target goes.
  const fs::path Target = Parent / "target";
  fs::create_directory(Target);
  Touch(Target / "keep");
  fs::create_directory_symlink(Target, Parent / (Prefix + Dead + "-1-link00"));

  EXPECT_EQ(rt::SweepProcessTempFolders(Parent.string(), Prefix), 3u);
  for (const Case& C : Cases) EXPECT_EQ(fs::exists(Parent / C.Name), !C.Removed) << C.Name;
  EXPECT_TRUE(fs::exists(fs::path(Mine) / "rep1")) << "a running process's folder stays";
  EXPECT_TRUE(fs::exists(Target / "keep"));
  EXPECT_TRUE(fs::is_symlink(Parent / (Prefix + Dead + "-1-link00")));
  // Nothing left to remove the second time.
  EXPECT_EQ(rt::SweepProcessTempFolders(Parent.string(), Prefix), 0u);
  if (Held >= 0) ::close(Held);
  fs::remove_all(Parent);
}

// A process that leaves without running its destructors (a server's stop) removes the folders it
// made itself, whatever they hold, and nothing beside them.
TEST(TempFolders, AProcessLeavingRemovesTheFoldersItMadeAndNothingElse) {
  const fs::path Parent = fs::temp_directory_path() / ("leave-test-" + std::to_string(::getpid()));
  fs::remove_all(Parent);
  fs::create_directories(Parent);
  const std::string Rep = rt::MakeProcessTempFolder(Parent.string(), "zentor-t-rep-");
  const std::string Cache = rt::MakeProcessTempFolder(Parent.string(), "zentor-t-cache-");
  ASSERT_FALSE(Rep.empty());
  ASSERT_FALSE(Cache.empty());
  Touch(fs::path(Rep) / "rep1");
  fs::create_directory(fs::path(Cache) / "sub");
  Touch(fs::path(Cache) / "sub" / "export.pdf");
  // A folder of another process, named as ours would be, and a file beside them.
  const fs::path Other = Parent / ("zentor-t-rep-" + std::to_string(DeadPid()) + "-1-aaaaaa");
  fs::create_directory(Other);
  Touch(Other / "rep1");
  Touch(Parent / "keep");
  // Files made outside the folders (in a folder a report names), one removed already.
  Touch(Parent / "rep-noted");
  Touch(Parent / "rep-gone");
  rt::NoteProcessTempFile((Parent / "rep-noted").string());
  rt::NoteProcessTempFile((Parent / "rep-gone").string());
  fs::remove(Parent / "rep-gone");

  EXPECT_GE(rt::RemoveProcessTempFolders(), 3u);
  EXPECT_FALSE(fs::exists(Parent / "rep-noted"));
  EXPECT_FALSE(fs::exists(Rep));
  EXPECT_FALSE(fs::exists(Cache));
  EXPECT_TRUE(fs::exists(Other / "rep1"));
  EXPECT_TRUE(fs::exists(Parent / "keep"));
  EXPECT_EQ(rt::RemoveProcessTempFolders(), 0u) << "each is removed once";
  fs::remove_all(Parent);
}
