#pragma once
// File-system helpers of the report engine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Folders nested deeper than this below the given one are left in place.
inline constexpr int MaxFolderTreeDepth = 256;

// Removes a folder with everything in it. Nothing when Path is not a folder (a symbolic link
// to one included). Symbolic links inside are removed as links: their targets are never
// entered or deleted. Entries that cannot be deleted stay; nothing raises.
void DeleteFolderTree(const std::string& Path);

// The text of a script unit a report's script names in its uses clause, read from the first of
// Folders that holds it. Only files inside those folders are read: an absolute name, a name that
// leaves the folder ("..", a link pointing out) or one found nowhere raises the runtime's
// file-open error (rt::EFOpenError) with the name as the script gave it.
std::string ReadScriptUnit(const std::vector<std::string>& Folders, const std::string& UnitName);

// A file name a report's script gives one of its classes (string lists, streams, ini files,
// pictures, XML documents, reports) is at most this long.
inline constexpr std::size_t repMaxScriptFileNameChars = 4096;

// The path of a file a report's script names, confined as its units are: a file is read inside
// SettingsFolder or one of UnitFolders, and written only inside SettingsFolder. A relative name
// is taken in SettingsFolder, or, for reading, in the first unit folder that holds it. Links are
// resolved before the test, so one inside a folder cannot lead out of it. Anything else raises
// rt::EFOpenError saying where the script may go. Folders for a file being written are made.
std::string repScriptFilePath(const std::string& SettingsFolder, const std::vector<std::string>& UnitFolders,
                              const std::string& FileName, bool Write);

// Files a template or its script names for the engine itself to read (a parent template, a
// detail report's template, a picture's file link) follow the script's rule: found where
// repScriptFilePath finds a file to read, and only a regular file of at most MaxBytes (its size is
// told before a byte is read). A missing file and one outside those folders raise the same
// rt::EFOpenError, naming the file as it was given and nothing else of the server's.
std::string repReportFileToRead(const std::string& SettingsFolder, const std::vector<std::string>& UnitFolders,
                                const std::string& FileName, std::uintmax_t MaxBytes);
// A template named by a report (its parent, a detail report) holds at most this many bytes; a
// picture a view's file link names at most this many.
inline constexpr std::uintmax_t repMaxNamedTemplateBytes = std::uintmax_t(16) << 20;
inline constexpr std::uintmax_t repMaxNamedPictureBytes = std::uintmax_t(32) << 20;

// A folder a report's script names for the engine to write in (its temporary files): an existing
// folder inside SettingsFolder; anything else raises the script's refusal to write, the same
// for a folder that is missing and one outside.
std::string repReportFolderToWrite(const std::string& SettingsFolder, const std::string& FolderName);

// What reports' scripts may write in the settings folder: the files there hold at most this many
// bytes (whoever wrote them) and at most this many entries are looked at in counting them (a
// folder with more counts as full). Past it a script's write is refused, and a stream the
// script writes on stops, with an error naming the limit.
inline constexpr std::uintmax_t repMaxSettingsFolderBytes = std::uintmax_t(64) << 20;
inline constexpr std::size_t repMaxSettingsFolderEntries = 10000;

// The bytes the files in Folder hold (links not followed); repMaxSettingsFolderBytes when it has
// more than repMaxSettingsFolderEntries entries.
std::uintmax_t repSettingsFolderBytes(const std::string& Folder);

// How far the file at Path (in SettingsFolder, opened for writing by a script) may grow: the
// limit less what the folder's other files hold; Message is the script's error past it.
struct TrepScriptWriteRoom {
  std::int64_t Bytes = -1;
  std::string Message;
};
TrepScriptWriteRoom repScriptWriteRoom(const std::string& SettingsFolder, const std::string& Path);
