// The export filter base: file names, the default transport and the start and finish wrappers.
#include <cstdio>
#include <filesystem>

#include "platform/rt/SysUtils.h"
#include "report/engine/repClass.h"
#include "report/engine/repDsgnIntf.h"
#include "report/engine/repIOTransport.h"
#include "report/engine/repUtils.h"

namespace {

std::string ChangeExt(const std::string& Path, const std::string& Ext) {
  std::filesystem::path P(Path);
  P.replace_extension(Ext);
  return P.string();
}

// Either separator counts, so "C:\r\a.fr3" gives "a.fr3"; a path with no separator comes back
// whole.
std::string ExtractFileName(const std::string& Path) {
  const std::size_t P = Path.find_last_of("/\\");
  return P == std::string::npos ? Path : Path.substr(P + 1);
}

} // namespace

// Only a slave export with no name gets a temporary one. Then a bare name with no folder is put
// under DefaultPath: FName "out.pdf" with DefaultPath "/exports" becomes "/exports/out.pdf".
void TrepCustomExportFilter::PrepareFileName() {
  if (SlaveExport && FName.empty()) {
    std::string NewName;
    if (Report != nullptr && !Report->FileName.empty()) {
      NewName = ChangeExt(TempPath() + ExtractFileName(Report->FileName), DefaultExt);
    } else {
      // A fresh unique name; the empty file made to reserve it is not needed under the new
      // extension.
      const std::string Reserved = TempFileName();
      std::remove(Reserved.c_str());
      NewName = ChangeExt(Reserved, DefaultExt);
    }
    SetFileName(NewName);
    if (IOTransport != nullptr) IOTransport->BasePath = repExtractFilePath(NewName);
  }
  if (!FName.empty() && repExtractFilePath(FName).empty() && !DefaultPath.empty()) {
    const char Last = DefaultPath.back();
    SetFileName(Last == '/' || Last == '\\' ? DefaultPath + FName : DefaultPath + "/" + FName);
  }
}

std::unique_ptr<TrepCustomIOTransport> TrepCustomExportFilter::CreateDefaultIOTransport() {
  // The export's own: never offered to anyone else, so never in the registry.
  return std::make_unique<TrepIOTransportFile>(nullptr, true);
}

void TrepCustomExportFilter::ExportObject(TrepComponent* Obj) {
  (void)Obj;
  // Filters that export objects override this; the base call always throws.
  throw EAbstractError("Abstract Error");
}

// The name is settled first, so Start sees the final FName; the result is Start's.
bool TrepCustomExportFilter::DoStart() {
  PrepareFileName();
  return Start();
}

// Finish runs first, so the file is written before it is opened.
void TrepCustomExportFilter::DoFinish() {
  Finish();
  OpenExportedFile();
}

// Keeps the transport's BasePath and FileName in step with FName; with no transport, only FName
// changes.
void TrepCustomExportFilter::SetFileName(const std::string& Value) {
  FName = Value;
  if (IOTransport != nullptr) {
    IOTransport->BasePath = repExtractFilePath(Value);
    IOTransport->FileName = Value;
  }
}

TrepCustomIOTransport* TrepCustomExportFilter::DefaultIOTransport() {
  // Made on first use and owned by the filter; the pointer lasts until SetDefaultIOTransport
  // replaces it.
  if (!FDefaultIOTransport) FDefaultIOTransport = CreateDefaultIOTransport();
  return FDefaultIOTransport.get();
}

void TrepCustomExportFilter::SetDefaultIOTransport(std::unique_ptr<TrepCustomIOTransport> Value) {
  // If the active transport is the default about to be destroyed, it is cleared so it cannot point
  // at freed memory.
  if (IOTransport == FDefaultIOTransport.get() && IOTransport != Value.get()) IOTransport = nullptr;
  FDefaultIOTransport = std::move(Value);
}
