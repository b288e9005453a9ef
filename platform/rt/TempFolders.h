#pragma once
// Temporary folders of one server process. Each is named with the process's id and start time
// and holds a lock file the process keeps locked while it runs, so that a later process can tell
// the folders of processes that ended without cleaning up (killed, crashed) from those of
// processes still running, and remove only the former.
#include <chrono>
#include <cstddef>
#include <string>

namespace rt {

// A folder without its lock file (its process was stopped between making it and locking it) is
// left this long before it counts as abandoned.
constexpr std::chrono::seconds UnlockedTempFolderGrace{60};

// Makes a folder of this process in Parent: Prefix, the process id, its start time and a random
// part ("zentor-rep-4711-123456-Ab3dEf"), with its lock file locked until the process ends.
// Returns the folder's path without a trailing slash; empty when it could not be made.
std::string MakeProcessTempFolder(const std::string& Parent, const std::string& Prefix);

// Removes every folder MakeProcessTempFolder made in this process, with all it holds: for a
// process that leaves without running its objects' destructors, which would otherwise remove
// each. Returns the count removed.
std::size_t RemoveProcessTempFolders();

// A temporary file the process made outside its folders (in a folder a report names): it is
// removed with the folders by RemoveProcessTempFolders when it is still there. Files removed
// meanwhile are forgotten as more are noted, so the list holds about those still on disk.
void NoteProcessTempFile(const std::string& Path);

// Removes the folders in Parent named Prefix<pid>-<start>-... of this user whose process no
// longer runs: no process of that id and start time lives, and nobody holds the lock file.
// Anything else (other names, files, links, others' folders) stays. Returns the count removed.
std::size_t SweepProcessTempFolders(const std::string& Parent, const std::string& Prefix);

// The start time of a process (clock ticks after boot, from /proc); 0 when it does not run.
unsigned long long ProcessStartTime(long Pid);

}  // namespace rt
