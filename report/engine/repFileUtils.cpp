#include "report/engine/repFileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/rt/Classes.h"
#include "platform/rt/SysUtils.h"

namespace {

// Removes the entries of the open folder Dir. Every step goes through the folder's descriptor
// and refuses to follow links, so a link swapped in meanwhile cannot lead outside.
void RemoveEntries(int Dir, int Depth) {
  const int Copy = dup(Dir);
  if (Copy < 0) return;
  DIR* D = fdopendir(Copy);
  if (!D) {
    close(Copy);
    return;
  }
  std::vector<std::string> Names;
  while (dirent* E = readdir(D)) {
    const std::string Name = E->d_name;
    if (Name != "." && Name != "..") Names.push_back(Name);
  }
  closedir(D);
  for (const std::string& Name : Names) {
    struct stat St;
    if (fstatat(Dir, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(St.st_mode)) {
      if (Depth < MaxFolderTreeDepth) {
        const int Sub = openat(Dir, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (Sub >= 0) {
          RemoveEntries(Sub, Depth + 1);
          close(Sub);
        }
      }
      unlinkat(Dir, Name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(Dir, Name.c_str(), 0);
    }
  }
}

} // namespace

void DeleteFolderTree(const std::string& Path) {
  if (Path.empty()) return;
  const int Dir = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Dir < 0) return;
  RemoveEntries(Dir, 0);
  close(Dir);
  rmdir(Path.c_str());
}

namespace {

// Links followed in resolving one path before it counts as a loop (as the kernel's own limit).
constexpr int MaxLinkHops = 40;

// An absolute path with every link on it resolved, also links whose target does not exist (yet):
// a file made through a dangling link lands at the link's target, so the target is what counts.
// Components that do not exist are taken as written. Empty on a loop or an unreadable link.
std::filesystem::path Resolve(const std::filesystem::path& Absolute) {
  namespace fs = std::filesystem;
  const fs::path Relative = Absolute.relative_path();
  std::vector<fs::path> Rest(Relative.begin(), Relative.end());
  std::reverse(Rest.begin(), Rest.end());  // the next component last
  fs::path Out = Absolute.root_path();
  int Hops = 0;
  while (!Rest.empty()) {
    const fs::path C = std::move(Rest.back());
    Rest.pop_back();
    if (C.empty() || C == ".") continue;
    if (C == "..") {
      Out = Out.parent_path();
      continue;
    }
    const fs::path Next = Out / C;
    std::error_code Error;
    if (!fs::is_symlink(fs::symlink_status(Next, Error))) {
      Out = Next;
      continue;
    }
    if (++Hops > MaxLinkHops) return {};
    const fs::path Target = fs::read_symlink(Next, Error);
    if (Error) return {};
    if (Target.is_absolute()) Out = Target.root_path();
    const fs::path TargetRelative = Target.relative_path();
    std::vector<fs::path> More(TargetRelative.begin(), TargetRelative.end());
    Rest.insert(Rest.end(), More.rbegin(), More.rend());
  }
  return Out;
}

// The folder as an absolute path with its links resolved and no trailing separator; empty when
// it cannot be told.
std::filesystem::path ResolvedFolder(const std::string& Folder) {
  namespace fs = std::filesystem;
  if (Folder.empty() || Folder.find('\0') != std::string::npos) return {};
  std::error_code Error;
  fs::path Base = Resolve(fs::absolute(Folder, Error));
  if (Error) return {};
  while (!Base.has_filename() && Base.has_relative_path()) Base = Base.parent_path();
  return Base;
}

// Name (absolute, or relative to Base) resolved; empty unless it lies strictly inside Base.
std::filesystem::path InsideFolder(const std::filesystem::path& Base, const std::filesystem::path& Name) {
  namespace fs = std::filesystem;
  if (Base.empty()) return {};
  const fs::path File = Resolve(Name.is_absolute() ? Name : Base / Name);
  if (File.empty() || !File.has_filename()) return {};
  const fs::path Rel = File.lexically_relative(Base);
  if (Rel.empty() || *Rel.begin() == ".." || *Rel.begin() == ".") return {};
  return File;
}

} // namespace

std::string ReadScriptUnit(const std::vector<std::string>& Folders, const std::string& UnitName) {
  namespace fs = std::filesystem;
  const fs::path Name(UnitName);
  if (!UnitName.empty() && UnitName.find('\0') == std::string::npos && Name.is_relative() && !Name.has_root_name()) {
    for (const std::string& Folder : Folders) {
      // Links are resolved before the test, so a link inside the folder cannot lead out of it.
      const fs::path File = InsideFolder(ResolvedFolder(Folder), Name);
      std::error_code Error;
      if (File.empty() || !fs::is_regular_file(File, Error)) continue;
      rt::TStringList Lines;
      Lines.LoadFromFile(File.string());
      return Lines.Text();
    }
  }
  throw rt::EFOpenError("Cannot open file \"" + UnitName + "\". " + std::generic_category().message(ENOENT));
}

namespace {

std::string FullMessage() {
  return "the files in the server's settings folder hold their limit of " +
         std::to_string(repMaxSettingsFolderBytes >> 20) + " MiB (repMaxSettingsFolderBytes)";
}

} // namespace

std::uintmax_t repSettingsFolderBytes(const std::string& Folder) {
  namespace fs = std::filesystem;
  std::error_code Error;
  std::uintmax_t Bytes = 0;
  std::size_t Entries = 0;
  fs::recursive_directory_iterator It(Folder, fs::directory_options::skip_permission_denied, Error), End;
  for (; !Error && It != End; It.increment(Error)) {
    if (++Entries > repMaxSettingsFolderEntries) return repMaxSettingsFolderBytes;
    std::error_code E;
    if (It->symlink_status(E).type() == fs::file_type::regular) {
      const std::uintmax_t Size = It->file_size(E);
      if (!E) Bytes += Size;
    }
  }
  return Bytes;
}

TrepScriptWriteRoom repScriptWriteRoom(const std::string& SettingsFolder, const std::string& Path) {
  namespace fs = std::filesystem;
  std::error_code Error;
  const std::uintmax_t Own = fs::is_regular_file(fs::symlink_status(Path, Error)) ? fs::file_size(Path, Error) : 0;
  const std::uintmax_t Total = repSettingsFolderBytes(ResolvedFolder(SettingsFolder).string());
  const std::uintmax_t Others = Total - std::min(Own, Total);
  TrepScriptWriteRoom Room;
  Room.Bytes = static_cast<std::int64_t>(repMaxSettingsFolderBytes - std::min(Others, repMaxSettingsFolderBytes));
  Room.Message = "Cannot write more to file \"" + fs::path(Path).filename().string().substr(0, 200) + "\": " + FullMessage();
  return Room;
}

namespace {

// What every file a report names hears when it is refused or missing: the name as given, and
// where a report may go.
[[noreturn]] void RefuseReportFile(const std::string& FileName, bool Write) {
  throw rt::EFOpenError("Cannot open file \"" + FileName.substr(0, 200) + "\": a report's script " +
                        (Write ? "writes files only in the server's settings folder"
                               : "reads files only in the server's settings folder and its unit folders"));
}

} // namespace

std::string repScriptFilePath(const std::string& SettingsFolder, const std::vector<std::string>& UnitFolders,
                              const std::string& FileName, bool Write) {
  namespace fs = std::filesystem;
  auto Refuse = [&]() -> std::string { RefuseReportFile(FileName, Write); };
  if (FileName.empty() || FileName.size() > repMaxScriptFileNameChars || FileName.find('\0') != std::string::npos)
    return Refuse();
  // Templates written on Windows name their files with backslashes.
  std::string Slashed = FileName;
  std::replace(Slashed.begin(), Slashed.end(), '\\', '/');
  const fs::path Name(Slashed);
  const fs::path Settings = ResolvedFolder(SettingsFolder);
  if (Write) {
    const fs::path File = InsideFolder(Settings, Name);
    if (File.empty()) return Refuse();
    if (repSettingsFolderBytes(Settings.string()) >= repMaxSettingsFolderBytes)
      throw rt::EFOpenError("Cannot write file \"" + FileName.substr(0, 200) + "\": " + FullMessage());
    std::error_code Error;
    fs::create_directories(File.parent_path(), Error);
    return File.string();
  }
  std::error_code Error;
  const fs::path InSettings = InsideFolder(Settings, Name);
  if (!InSettings.empty() && fs::exists(InSettings, Error)) return InSettings.string();
  for (const std::string& Folder : UnitFolders) {
    const fs::path File = InsideFolder(ResolvedFolder(Folder), Name);
    if (!File.empty() && fs::exists(File, Error)) return File.string();
  }
  // Found nowhere: a name inside the settings folder fails to open as a missing file does.
  if (InSettings.empty()) return Refuse();
  return InSettings.string();
}

std::string repReportFileToRead(const std::string& SettingsFolder, const std::vector<std::string>& UnitFolders,
                                const std::string& FileName, std::uintmax_t MaxBytes) {
  namespace fs = std::filesystem;
  const std::string Path = repScriptFilePath(SettingsFolder, UnitFolders, FileName, false);
  std::error_code Error;
  if (!fs::is_regular_file(Path, Error)) RefuseReportFile(FileName, false);
  const std::uintmax_t Size = fs::file_size(Path, Error);
  if (Error) RefuseReportFile(FileName, false);
  if (Size > MaxBytes)
    throw rt::EFOpenError("Cannot open file \"" + FileName.substr(0, 200) + "\": it holds more than " +
                          std::to_string(MaxBytes >> 20) + " MiB");
  return Path;
}

std::string repReportFolderToWrite(const std::string& SettingsFolder, const std::string& FolderName) {
  namespace fs = std::filesystem;
  if (FolderName.empty() || FolderName.size() > repMaxScriptFileNameChars || FolderName.find('\0') != std::string::npos)
    RefuseReportFile(FolderName, true);
  std::string Slashed = FolderName;
  std::replace(Slashed.begin(), Slashed.end(), '\\', '/');
  const fs::path Folder = InsideFolder(ResolvedFolder(SettingsFolder), fs::path(Slashed));
  std::error_code Error;
  if (Folder.empty() || !fs::is_directory(Folder, Error)) RefuseReportFile(FolderName, true);
  return Folder.string();
}
