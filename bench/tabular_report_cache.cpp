// A 20,000-page tabular report (45 rows of 5 memos a page from a dataset that makes its values as
// they are read, a page header and a "Page [Page#] of [TotalPages#]" footer) prepared and
// exported to a PDF file, once with the prepared pages all in memory and once with
// EngineOptions.UseFileCache (pages past MaxMemSize megabytes wait in a temporary file). Each
// run is a process of its own, so its peak resident memory is its own.
// Targets: with the cache, a peak under 150 MiB (peak_MiB_cache) at no more than 1.2 times the
// time without it (x_time).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/MasterDataReport.h"
#include "report/engine/repClass.h"
#include "report/engine/repDrawText.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repUtils.h"
#include "report/pdf/repExportPDF.h"
#include "tests/report/EngineSetup.h"

namespace {

using masterdata::Memos;
using masterdata::RowsPerPage;
constexpr int RowHeight = 22, HeaderHeight = 30;

int PagesWanted() {
  const char* P = std::getenv("TABULAR_CACHE_PAGES");
  return P != nullptr && std::atoi(P) > 0 ? std::atoi(P) : 20000;
}

struct TResult {
  double Seconds = 0;
  int Pages = 0;
  long long PdfBytes = 0;
  long long SwapBytes = 0;
};

// The report, prepared and exported in this process.
TResult RunReport(int Pages, bool FileCache) {
  enginesetup::StartEngine();
  enginesetup::AddScriptModules();
  repDrawTextInitialization();
  TrepReport R(nullptr);
  R.EngineOptions.SilentMode = simSilent;
  R.EngineOptions.DestroyForms = false;
  R.EngineOptions.EnableThreadSafe = true;
  R.EngineOptions.UseFileCache = FileCache;
  TrepUserDataSet Data(nullptr);
  Data.SetUserName("Rows");
  for (int M = 0; M < Memos; ++M) Data.Fields.Add("F" + std::to_string(M + 1));
  Data.RangeEnd = reCount;
  Data.RangeEndCount = Pages * RowsPerPage;
  Data.OnGetValue = [&Data](const std::string& Name, rt::Variant& V) {
    V = rt::Variant("Row " + std::to_string(Data.RecNo()) + " value " + Name.substr(1));
  };
  auto* Page = a4page::New(R, "Page1");
  masterdata::AddHeaderAndFooter(Page, u"Control valve sizing: tabulated results", HeaderHeight);
  masterdata::AddRowBand(Page, &Data, RowHeight);

  const std::string Pdf = TempFileName();
  TResult Result;
  const auto T0 = std::chrono::steady_clock::now();
  if (R.PrepareReport()) {
    TrepPDFExport F;
    F.ShowDialog = false;
    F.ShowProgress = false;
    F.FixedCreationDateTime = 46000.5;
    F.FixedFileID = "0123456789abcdef0123456789abcdef";
    F.SetFileName(Pdf);
    if (R.Export(&F)) {
      std::error_code Ec;
      Result.PdfBytes = static_cast<long long>(std::filesystem::file_size(Pdf, Ec));
    }
  }
  Result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
  Result.Pages = R.PreviewPages()->Count();
  Result.SwapBytes = static_cast<TrepPreviewPages*>(R.PreviewPages())->XMLDoc().SwapBytes();
  std::remove(Pdf.c_str());
  return Result;
}

// RunReport in a child process; its peak resident memory in MiB.
bool RunInChild(int Pages, bool FileCache, TResult& Result, double& PeakMiB) {
  int Pipe[2];
  if (::pipe(Pipe) != 0) return false;
  const pid_t Child = ::fork();
  if (Child < 0) return false;
  if (Child == 0) {
    ::close(Pipe[0]);
    const TResult R = RunReport(Pages, FileCache);
    const bool Written = ::write(Pipe[1], &R, sizeof R) == static_cast<ssize_t>(sizeof R);
    ::_exit(Written ? 0 : 1);
  }
  ::close(Pipe[1]);
  const bool Read = ::read(Pipe[0], &Result, sizeof Result) == static_cast<ssize_t>(sizeof Result);
  ::close(Pipe[0]);
  int Status = 0;
  rusage Usage{};
  if (::wait4(Child, &Status, 0, &Usage) != Child) return false;
  PeakMiB = static_cast<double>(Usage.ru_maxrss) / 1024.0;
  return Read && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

void BM_TabularReportFileCache(benchmark::State& State) {
  const int Pages = PagesWanted();
  TResult Plain, Cached;
  double PlainPeak = 0, CachedPeak = 0;
  for (auto _ : State) {
    if (!RunInChild(Pages, false, Plain, PlainPeak) || !RunInChild(Pages, true, Cached, CachedPeak)) {
      State.SkipWithError("a run failed");
      return;
    }
  }
  if (Plain.Pages != Pages || Cached.Pages != Pages || Plain.PdfBytes != Cached.PdfBytes)
    State.SkipWithError("the two runs differ");
  State.counters["pages"] = Pages;
  State.counters["peak_MiB"] = PlainPeak;
  State.counters["peak_MiB_cache"] = CachedPeak;
  State.counters["s"] = Plain.Seconds;
  State.counters["s_cache"] = Cached.Seconds;
  State.counters["x_time"] = Cached.Seconds / Plain.Seconds;
  State.counters["pdf_MiB"] = static_cast<double>(Cached.PdfBytes) / 1048576.0;
  State.counters["swap_MiB"] = static_cast<double>(Cached.SwapBytes) / 1048576.0;
}
BENCHMARK(BM_TabularReportFileCache)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
