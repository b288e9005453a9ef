// The report viewer's work for one user. Targets: a page drawn at 100 % and encoded as PNG in
// under 30 ms; the first page of a 200-page prepared report on screen (read, laid out, drawn)
// within 300 ms of opening it; a viewer holding a 200-page report, every page shown once, under
// 20 MB beyond the prepared pages themselves (counter viewer_MiB_beyond_pages).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/ViewerSession.h"
#include "platform/rt/Classes.h"
#include "report/engine/repClass.h"
#include "report/engine/repDrawText.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repStartup.h"
#include "webapp/viewer/ViewerForm.h"

namespace {

using bench::InitOnce;
using bench::TViewerSession;

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Two rows of text to a page: Rows / 2 pages.
std::string RowsTemplate(int Rows) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Rows\" ScriptLanguage=\"PascalScript\">"
         "<TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
         "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepPageHeader Name=\"PageHeader1\" Left=\"0\" "
         "Top=\"0\" Width=\"700\" Height=\"40\"><TrepMemoView Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"700\" "
         "Height=\"20\" Text=\"Control valve sizing: rows of the long report\"/></TrepPageHeader>"
         "<TrepMasterData Name=\"MasterData1\" Left=\"0\" Top=\"100\" Width=\"700\" Height=\"480\" RowCount=\"" +
         std::to_string(Rows) +
         "\"><TrepMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"200\" Text=\"Row [Line#]: inlet "
         "pressure, outlet pressure, temperature, flow, vapour pressure, critical pressure, specific gravity and "
         "viscosity of the condition, with the results of the calculation below.\"/></TrepMasterData>"
         "</TrepReportPage></TrepReport>";
}

// Rows rows of 20 pixels, about 50 to a page, each with an entry in the outline.
std::string OutlineTemplate(int Rows) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Outline\" ScriptLanguage=\"PascalScript\">"
         "<TrepReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
         "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepMasterData Name=\"MasterData1\" Left=\"0\" "
         "Top=\"20\" Width=\"700\" Height=\"20\" RowCount=\"" + std::to_string(Rows) +
         "\" OutlineText=\"'Row ' + IntToStr(&lt;Line#&gt;)\"><TrepMemoView Name=\"Row\" Left=\"0\" Top=\"0\" "
         "Width=\"300\" Height=\"20\" Text=\"Row [Line#]\"/></TrepMasterData></TrepReportPage></TrepReport>";
}

// A template of Memos memos, each holding about Chars characters of text of its own, PerPage to a
// page (in one band, 50 rows of 20 pixels: more than 50 lie over each other).
std::string MemosTemplate(int Memos, int Chars, int PerPage = 50) {
  std::string X = "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Memos\" ScriptLanguage=\"PascalScript\">";
  for (int P = 0; P * PerPage < Memos; ++P) {
    const std::string N = std::to_string(P + 1);
    X += "<TrepReportPage Name=\"Page" + N + "\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" "
         "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepReportTitle Name=\"Title" + N +
         "\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"1000\">";
    for (int I = P * PerPage; I < std::min(Memos, (P + 1) * PerPage); ++I) {
      std::string Text = "Memo " + std::to_string(I + 1) + ":";
      while (static_cast<int>(Text.size()) < Chars) Text += " valve " + std::to_string(Text.size() * 7 + I);
      Text.resize(static_cast<std::size_t>(Chars));
      X += "<TrepMemoView Name=\"Memo" + std::to_string(I + 1) + "\" Left=\"0\" Top=\"" + std::to_string(20 * (I % 50)) +
           "\" Width=\"700\" Height=\"20\" Text=\"" + Text + "\"/>";
    }
    X += "</TrepReportTitle></TrepReportPage>";
  }
  return X + "</TrepReport>";
}

const std::string& PreparedBytes() {
  static const std::string Bytes = [] {
    TViewerSession S;
    webapp::SetAuthorMode(true);
    S.v->OpenFile("rows.xml", RowsTemplate(400));
    S.v->Worker().Wait();
    S.v->ProgressTimerTick();
    webapp::SetAuthorMode(false);
    return S.v->SavedBytes();
  }();
  return Bytes;
}

void BM_PageAt100PercentDrawnAndEncoded(benchmark::State& state) {
  InitOnce();
  TViewerSession S;
  S.v->OpenFile("rows.rp3", PreparedBytes());
  std::size_t Bytes = 0;
  int Page = 0;
  for (auto _ : state) {
    const std::string Png = S.v->DrawPagePNG(Page, 1.0);
    Page = (Page + 1) % 200;
    Bytes = Png.size();
    benchmark::DoNotOptimize(Png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(Bytes);
}
BENCHMARK(BM_PageAt100PercentDrawnAndEncoded)->Unit(benchmark::kMillisecond);

void BM_FirstPageOfA200PageReportOnScreen(benchmark::State& state) {
  InitOnce();
  TViewerSession S;
  const std::string& Bytes = PreparedBytes();
  for (auto _ : state) {
    S.v->OpenFile("rows.rp3", Bytes);
    S.v->UpdateView();
    if (S.v->PagesShown().empty()) {
      state.SkipWithError("no page shown");
      break;
    }
  }
  state.counters["pages"] = static_cast<double>(S.v->Preview().PageCount());
}
BENCHMARK(BM_FirstPageOfA200PageReportOnScreen)->Unit(benchmark::kMillisecond);

void BM_ViewerMemoryBeyondThePages(benchmark::State& state) {
  InitOnce();
  const std::string& Bytes = PreparedBytes();
  double Pages = 0, Viewer = 0;
  for (auto _ : state) {
    // The prepared pages alone.
    const double Before = ResidentMiB();
    {
      TrepReport R(nullptr);
      rt::TStringStream In(Bytes);
      R.PreviewPages()->LoadFromStream(In);
      Pages = ResidentMiB() - Before;
    }
    // The same pages in a viewer that has shown every one of them.
    const double Start = ResidentMiB();
    TViewerSession S;
    S.v->OpenFile("rows.rp3", Bytes);
    for (int I = 0; I < 200; ++I) {
      S.v->Preview().SetPageNo(I + 1);
      S.v->UpdateView();
    }
    Viewer = ResidentMiB() - Start;
  }
  state.counters["pages_MiB"] = Pages;
  state.counters["viewer_MiB_beyond_pages"] = Viewer - Pages;
}
BENCHMARK(BM_ViewerMemoryBeyondThePages)->Unit(benchmark::kMillisecond)->Iterations(1);

// What an open report costs a viewer: the resident memory viewer sessions gain by opening a report,
// per report, beside the weight the viewer gives it (OpenViewerReportBytes). The least weight of
// an open report (MinViewerReportBytes) follows from the one-line file; the template's costs
// (ViewerTemplate*Bytes) from the templates: the sizing template, the one-line template and
// uploaded templates of memos holding text, shown (the page asked for its pages) or never shown
// (the page never polls: the report stays as its job left it). 200 viewers, fewer of the larger
// templates (about 600 MB in all).
enum class TOpenAs { File, SizingTemplate, SizingReport, Template };
struct TCostCase {
  TOpenAs How;
  int Memos, Chars;  // a template of memos (0: RowsTemplate(1)), or its prepared pages as a file
  bool Shown = true;
  int PerPage = 50;      // memos to a page
  int OutlineRows = 0;   // instead: a template of rows each with an outline entry (OutlineTemplate)
};
constexpr TCostCase CostCases[] = {
    {TOpenAs::File, -1, 0},  // the 83 KB prepared sizing report
    {TOpenAs::File, 0, 0},
    {TOpenAs::SizingTemplate, 0, 0},
    {TOpenAs::SizingReport, 0, 0},
    {TOpenAs::Template, 0, 0},
    {TOpenAs::Template, 1000, 60},
    {TOpenAs::Template, 3000, 60},
    {TOpenAs::Template, 20000, 60},
    {TOpenAs::Template, 3000, 4},
    {TOpenAs::Template, 3000, 600},
    {TOpenAs::File, 3000, 60},
    {TOpenAs::Template, 1000, 60, false},
    {TOpenAs::Template, 3000, 60, false},
    {TOpenAs::Template, 20000, 60, false},
    {TOpenAs::SizingTemplate, 0, 0, false},
    {TOpenAs::Template, 20000, 180},
    {TOpenAs::Template, 20000, 180, false},
    // Many objects on one page, and outlines of many entries.
    {TOpenAs::Template, 20000, 160, true, 20000},
    {TOpenAs::Template, 20000, 160, false, 20000},
    {TOpenAs::Template, 5000, 160, true, 5000},
    {TOpenAs::File, 5000, 160, true, 5000},
    {TOpenAs::Template, 0, 0, true, 50, 20000},
    {TOpenAs::Template, 0, 0, true, 50, 100000},
    {TOpenAs::File, 0, 0, true, 50, 100000},
};

std::string CostTemplate(const TCostCase& C) {
  if (C.OutlineRows > 0) return OutlineTemplate(C.OutlineRows);
  return C.Memos > 0 ? MemosTemplate(C.Memos, C.Chars, C.PerPage) : RowsTemplate(1);
}

void BM_OpenedSizingReportCost(benchmark::State& state) {
  InitOnce();
  const TCostCase& C = CostCases[state.range(0)];
  const auto Caps = webapp::SetOpenViewerReportCaps({1ll << 40, 1ll << 40, std::chrono::hours(1)});
  std::string Bytes;
  if (C.How == TOpenAs::Template) {
    Bytes = CostTemplate(C);
  } else if (C.How == TOpenAs::File && C.Memos < 0) {
    std::ifstream In(ZENTOR_SIZING_PREPARED, std::ios::binary);
    Bytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  } else if (C.How == TOpenAs::File) {
    TViewerSession S;
    webapp::SetAuthorMode(true);
    S.v->OpenFile("row.xml", CostTemplate(C));
    S.v->Worker().Wait();
    S.v->ProgressTimerTick();
    webapp::SetAuthorMode(false);
    Bytes = S.v->SavedBytes();
  }
  const int Viewers = C.OutlineRows > 0 ? std::clamp(400000 / C.OutlineRows, 2, 200)
                    : C.Memos > 0      ? std::clamp(40000 / C.Memos, 2, 200)
                                       : 200;
  double PerReport = 0, Weighed = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<TViewerSession>> Sessions;
    for (int I = 0; I < Viewers; ++I) {
      Sessions.push_back(std::make_unique<TViewerSession>());
      Sessions.back()->scope.reset();
    }
    malloc_trim(0);
    const double Before = ResidentMiB();
    const long long HeldBefore = webapp::OpenViewerReportBytes();
    webapp::SetAuthorMode(C.How == TOpenAs::Template);
    for (auto& S : Sessions) {
      web::TCurrentApplicationScope Scope(&S->app);
      if (C.How == TOpenAs::SizingTemplate) S->v->OpenSizingTemplate();
      else if (C.How == TOpenAs::SizingReport) S->v->OpenSizingReport();
      else S->v->OpenFile(C.How == TOpenAs::Template ? "report.xml" : "report.fp3", Bytes);
      S->v->Worker().Wait();
      if (C.Shown) S->v->ProgressTimerTick();
    }
    webapp::SetAuthorMode(false);
    PerReport = (ResidentMiB() - Before) * 1024 / Viewers;
    Weighed = static_cast<double>(webapp::OpenViewerReportBytes() - HeldBefore) / 1024 / Viewers;
    for (auto& S : Sessions) {
      web::TCurrentApplicationScope Scope(&S->app);
      S.reset();
    }
  }
  webapp::SetOpenViewerReportCaps(Caps);
  state.counters["report_KiB"] = PerReport;
  state.counters["weighed_KiB"] = Weighed;
  state.counters["resident_per_weighed"] = Weighed > 0 ? PerReport / Weighed : 0;
  state.counters["viewers"] = Viewers;
}
BENCHMARK(BM_OpenedSizingReportCost)
    ->DenseRange(0, static_cast<int>(std::size(CostCases)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A flood of templates of many memos: 8 addresses each open two viewers of an uploaded template of
// 20,000 memos of 180 characters (5.6 MB) at once, at the usual caps; then each page asks for its
// pages. The process's resident memory they add, at its highest and at the end, against 3 GiB.
void BM_ManyMemoTemplatesFlood(benchmark::State& state) {
  InitOnce();
  const std::string Bytes = MemosTemplate(20000, 180);
  double Peak = 0, End = 0;
  int Refused = 0, Open = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<TViewerSession>> Sessions;
    malloc_trim(0);
    const double Before = ResidentMiB();
    const auto Sample = [&] { Peak = std::max(Peak, ResidentMiB() - Before); };
    webapp::SetAuthorMode(true);
    for (int I = 0; I < 16; ++I) {
      Sessions.push_back(std::make_unique<TViewerSession>("10.0.1." + std::to_string(I / 2 + 1)));
      TViewerSession& S = *Sessions.back();
      Refused += S.v->OpenFile("memos.xml", Bytes) ? 0 : 1;
      S.scope.reset();
      Sample();
    }
    for (auto& S : Sessions) {
      while (S->v->Preparing()) {
        Sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    Sample();
    for (auto& S : Sessions) {
      web::TCurrentApplicationScope Scope(&S->app);
      S->v->ProgressTimerTick();
      Sample();
    }
    webapp::SetAuthorMode(false);
    End = ResidentMiB() - Before;
    Open = webapp::OpenViewerReports();
    for (auto& S : Sessions) {
      web::TCurrentApplicationScope Scope(&S->app);
      S.reset();
    }
  }
  state.counters["peak_MiB"] = Peak;
  state.counters["end_MiB"] = End;
  state.counters["opens_refused"] = Refused;
  state.counters["reports_open"] = Open;
}
BENCHMARK(BM_ManyMemoTemplatesFlood)->Unit(benchmark::kMillisecond)->Iterations(1);

// A burst of heavy templates: range(0) addresses each open range(1) viewers of a template of
// range(2) memos of 160 characters on one page, whose script has a program of its own (20,000:
// 4.5 MB), all at the same moment, each from a thread of its own as the server's workers would,
// at the usual caps. The process's resident memory they add at its highest, against 3 GiB, and
// the opens refused.
void BM_HeavyTemplateBurst(benchmark::State& state) {
  InitOnce();
  const int Memos = static_cast<int>(state.range(2));
  std::string Bytes = MemosTemplate(Memos, 160, Memos);
  Bytes.replace(Bytes.find(" ScriptLanguage"), 0,
                " ScriptText.Text=\"var Shown: Integer;&#13;&#10;begin&#13;&#10;  Shown := 1;&#13;&#10;end.\"");
  const int Addresses = static_cast<int>(state.range(0)), PerAddress = static_cast<int>(state.range(1));
  double Peak = 0, End = 0;
  std::atomic<int> Refused{0};
  for (auto _ : state) {
    std::vector<std::unique_ptr<TViewerSession>> Sessions;
    for (int I = 0; I < Addresses * PerAddress; ++I) {
      Sessions.push_back(std::make_unique<TViewerSession>("10.0.2." + std::to_string(I / PerAddress + 1)));
      Sessions.back()->scope.reset();
    }
    malloc_trim(0);
    const double Before = ResidentMiB();
    std::atomic<bool> Done{false};
    std::thread Sampler([&] {
      while (!Done) {
        Peak = std::max(Peak, ResidentMiB() - Before);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    webapp::SetAuthorMode(true);
    // Each thread holds its session's lock as a request does, so that no other open puts its
    // report aside while it draws.
    std::vector<std::timed_mutex> Locks(Sessions.size());
    for (std::size_t I = 0; I < Sessions.size(); ++I) Sessions[I]->app.SetSessionLock(&Locks[I]);
    std::vector<std::thread> Opens;
    for (std::size_t I = 0; I < Sessions.size(); ++I)
      Opens.emplace_back([&, V = Sessions[I].get(), Lock = &Locks[I]] {
        std::lock_guard<std::timed_mutex> Busy(*Lock);
        web::TCurrentApplicationScope Scope(&V->app);
        if (!V->v->OpenFile("dense.xml", Bytes)) ++Refused;
        V->v->Worker().Wait();
        V->v->ProgressTimerTick();
      });
    for (auto& T : Opens) T.join();
    webapp::SetAuthorMode(false);
    End = ResidentMiB() - Before;
    Done = true;
    Sampler.join();
    for (auto& S : Sessions) {
      web::TCurrentApplicationScope Scope(&S->app);
      S.reset();
    }
  }
  state.counters["peak_MiB"] = Peak;
  state.counters["end_MiB"] = End;
  state.counters["opens_refused"] = Refused.load();
}
BENCHMARK(BM_HeavyTemplateBurst)
    ->Args({32, 1, 20000})
    ->Args({1, 16, 20000})
    ->Args({8, 2, 20000})
    ->Args({32, 1, 5000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

namespace {

// A prepared report of Pages pages of one line each and no page marked to wait in the file cache,
// as bench/fair_flood.mjs's long reader opens it.
std::string OneLinePages(int Pages) {
  std::string X = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><logicalpagenumbers>"
                  "</logicalpagenumbers><previewpages>";
  for (int I = 0; I < Pages; ++I) X += "<page0><b1 t=\"0\"><m1 u=\"x\"/></b1></page0>";
  return X + "</previewpages><report><TrepReport DotMatrixReport=\"0\"/></report><sourcepages><TrepReportPage "
             "PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" Frame.Typ=\"0\"><TrepNullBand Name=\"Row1\" "
             "Frame.Typ=\"0\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"700\"><TrepMemoView Name=\"RowMemo\" Left=\"0\" "
             "Top=\"0\" Width=\"200\" Height=\"16\" Frame.Typ=\"0\" Text=\"[Row]\"/></TrepNullBand></TrepReportPage>"
             "</sourcepages><dictionary><b1 name=\"Page0.Row1\"/><m1 name=\"Page0.RowMemo\"/></dictionary></preparedreport>";
}

}  // namespace

// A reader's Next on a report put aside since its last click (another report of the address took
// its place): the read back and the page shown, for a report of 60 pages and one of 100,000.
// Target: the long one within 3x of the short one. Counter weighed_KiB: the long report once read
// back.
void BM_NextOnAReportPutAside(benchmark::State& state) {
  InitOnce();
  const int Pages = static_cast<int>(state.range(0));
  const std::string Address = "10.0.2." + std::to_string(state.range(0) % 250);
  const auto Caps = webapp::SetOpenViewerReportCaps({1ll << 40, 1ll << 40, std::chrono::hours(1)});
  auto Open = [&](TViewerSession& S, const std::string& Bytes) {
    S.v->OpenFile("report.fp3", Bytes);
    S.v->UpdateView();
    S.scope.reset();
  };
  // Its user's Next: the report read back first when it was put aside.
  auto Next = [&](TViewerSession& S) {
    web::TCurrentApplicationScope Scope(&S.app);
    web::TIWRequest R;
    R.RemoteAddr = Address;
    R.UserAction = true;
    S.app.BeginRequest(R, 1280);
    S.v->NextB->OnClick(S.v->NextB);
    S.app.TakeMessages();
  };
  auto ReaderSession = std::make_unique<TViewerSession>(Address);
  TViewerSession& Reader = *ReaderSession;
  Open(Reader, OneLinePages(Pages));
  long long ReaderBytes = webapp::OpenViewerReportBytes(Address), OtherBytes = webapp::MinViewerReportBytes;
  // The address's share holds either report, never both: each click puts the other aside.
  auto Share = [&] {
    webapp::SetOpenViewerReportCaps({1ll << 40, std::max(ReaderBytes, OtherBytes), std::chrono::hours(1)});
  };
  Share();
  auto OtherSession = std::make_unique<TViewerSession>(Address);
  TViewerSession& Other = *OtherSession;
  Open(Other, OneLinePages(2));
  OtherBytes = webapp::OpenViewerReportBytes(Address);
  for (auto _ : state) {
    Next(Reader);
    state.PauseTiming();
    ReaderBytes = webapp::OpenViewerReportBytes(Address);
    Share();
    Next(Other);
    OtherBytes = webapp::OpenViewerReportBytes(Address);
    Share();
    state.ResumeTiming();
  }
  state.counters["weighed_KiB"] = static_cast<double>(ReaderBytes) / 1024;
  for (auto* S : {&ReaderSession, &OtherSession}) {
    web::TCurrentApplicationScope Scope(&(*S)->app);
    S->reset();
  }
  webapp::SetOpenViewerReportCaps(Caps);
}
BENCHMARK(BM_NextOnAReportPutAside)->Arg(60)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
