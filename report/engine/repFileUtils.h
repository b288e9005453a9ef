#pragma once
// File-system helpers of the report engine.
#include <cstddef>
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
