// Pages of long text drawn by the viewer, beside the PDF export of the same page. A memo of
// 1,000,000 characters in a 700 x 1,000 box (the five-memo template, one memo a page) drawn at
// 100 % and 150 %, a page of 16 memos of 340,000 characters, and the sizing template's first
// page; each picture drawn and encoded as the viewer does. Targets: a long page drawn within 3 x
// its PDF export's time (the five-memo template's page under 0.3 s on one core), the sizing page
// no slower than before, the five-memo template opened and its first page shown within 2 s. A
// memo of 1,000,000 characters of Arabic, of Devanagari, and of letters between runs of 1,000
// joiners opens and exports within 3 x the same length of Latin.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench/ViewerSession.h"
#include "platform/rt/Classes.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repPreviewPages.h"
#include "report/pdf/repExportPDF.h"
#include "webapp/viewer/ViewerForm.h"

namespace {

using bench::InitOnce;
using bench::TViewerSession;

std::string Words(std::size_t N) {
  std::string S;
  while (S.size() < N) S += "valve trim seat plug cage bonnet ";
  S.resize(N);
  return S;
}

std::string PageXml(int N, const std::string& Memos) {
  const std::string P = std::to_string(N);
  return "<TrepReportPage Name=\"Page" + P + "\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
         "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepReportTitle Name=\"Title" + P +
         "\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"1000\">" + Memos + "</TrepReportTitle></TrepReportPage>";
}

std::string Memo(const std::string& Name, int Top, int Height, const std::string& Text) {
  return "<TrepMemoView Name=\"" + Name + "\" Left=\"0\" Top=\"" + std::to_string(Top) + "\" Width=\"700\" Height=\"" +
         std::to_string(Height) + "\" Text=\"" + Text + "\"/>";
}

// Five pages, each one memo of 1,000,000 characters in a 700 x 1,000 box.
const std::string& FiveMemoTemplate() {
  static const std::string X = [] {
    std::string R = "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Five\" ScriptLanguage=\"PascalScript\">";
    const std::string Text = Words(1000000);
    for (int P = 1; P <= 5; ++P) R += PageXml(P, Memo("Long" + std::to_string(P), 0, 1000, Text));
    return R + "</TrepReport>";
  }();
  return X;
}

// Chars characters (UTF-16 code units) of one script's words: 0 Latin, 1 Arabic, 2 Devanagari,
// 3 letters between runs of 1,000 joiners (ZWJ, then ZWNJ).
std::string ScriptWords(int Script, std::size_t Chars) {
  std::u16string S;
  if (Script == 3) {
    const std::u16string Letters = u"valvetrim";
    for (std::size_t I = 0; S.size() < Chars; ++I) {
      S += Letters[I % Letters.size()];
      S.append(1000, I % 2 ? u'\u200C' : u'\u200D');
    }
  } else {
    const char16_t* Words[] = {u"valve trim seat plug cage bonnet ",
                               u"\u0635\u0645\u0627\u0645 \u0627\u0644\u062A\u062D\u0643\u0645 \u0645\u0641\u062A\u0648\u062D "
                               u"\u0645\u063A\u0644\u0642 \u0636\u063A\u0637 \u0627\u0644\u062A\u062F\u0641\u0642 ",
                               u"\u0928\u093F\u092F\u0902\u0924\u094D\u0930\u0923 \u0935\u093E\u0932\u094D\u0935 "
                               u"\u0930\u093F\u092A\u094B\u0930\u094D\u091F \u0926\u093F\u0916\u093E\u0924\u0940 \u0926\u092C\u093E\u0935 "};
    while (S.size() < Chars) S += Words[Script];
  }
  S.resize(Chars);
  return rt::Utf16ToUtf8(S);
}

// One page, one memo of 1,000,000 characters of a script in a 700 x 1,000 box.
const std::string& ScriptMemoTemplate(int Script) {
  static std::string X[4];
  if (X[Script].empty())
    X[Script] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Script\" ScriptLanguage=\"PascalScript\">" +
                PageXml(1, Memo("Long1", 0, 1000, ScriptWords(Script, 1000000))) + "</TrepReport>";
  return X[Script];
}

// One page of 16 memos of 340,000 characters, each 700 x 60.
const std::string& SixteenMemoTemplate() {
  static const std::string X = [] {
    const std::string Text = Words(340000);
    std::string Memos;
    for (int I = 0; I < 16; ++I) Memos += Memo("Long" + std::to_string(I + 1), 60 * I, 60, std::to_string(I + 1) + " " + Text);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Sixteen\" ScriptLanguage=\"PascalScript\">" +
           PageXml(1, Memos) + "</TrepReport>";
  }();
  return X;
}

void DrawPage(benchmark::State& State, const std::string& Xml, int Page, double Zoom) {
  InitOnce();
  TViewerSession S;
  if (!S.Open(Xml)) {
    State.SkipWithError("not opened");
    return;
  }
  std::string Png;
  for (auto _ : State) Png = S.v->DrawPagePNG(Page, Zoom);
  State.counters["png_bytes"] = static_cast<double>(Png.size());
  // For looking at the picture: the file the last one drawn is written to.
  if (const char* Out = std::getenv("TEXT_DRAWING_PNG")) std::ofstream(Out, std::ios::binary) << Png;
}

void ExportPage(benchmark::State& State, const std::string& Xml, int Page) {
  InitOnce();
  TViewerSession S;
  if (!S.Open(Xml)) {
    State.SkipWithError("not opened");
    return;
  }
  std::size_t Bytes = 0;
  for (auto _ : State) {
    TrepPDFExport F;
    F.ShowDialog = false;
    F.ShowProgress = false;
    F.PageNumbers = std::to_string(Page + 1);
    rt::TMemoryStream Out;
    F.Stream = &Out;
    if (!S.v->Report()->Export(&F)) State.SkipWithError("export failed");
    Bytes = static_cast<std::size_t>(Out.Size());
  }
  State.counters["pdf_bytes"] = static_cast<double>(Bytes);
}

void BM_LongMemoPageDrawn(benchmark::State& State) {
  DrawPage(State, FiveMemoTemplate(), 1, static_cast<double>(State.range(0)) / 100);
}
BENCHMARK(BM_LongMemoPageDrawn)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LongMemoPageExportedToPdf(benchmark::State& State) { ExportPage(State, FiveMemoTemplate(), 1); }
BENCHMARK(BM_LongMemoPageExportedToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SixteenMemoPageDrawn(benchmark::State& State) { DrawPage(State, SixteenMemoTemplate(), 0, 1.0); }
BENCHMARK(BM_SixteenMemoPageDrawn)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SixteenMemoPageExportedToPdf(benchmark::State& State) { ExportPage(State, SixteenMemoTemplate(), 0); }
BENCHMARK(BM_SixteenMemoPageExportedToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SizingTemplateFirstPageDrawn(benchmark::State& State) {
  InitOnce();
  TViewerSession S;
  S.v->OpenSizingTemplate();
  S.v->Worker().Wait();
  S.v->ProgressTimerTick();
  std::size_t Bytes = 0;
  for (auto _ : State) Bytes = S.v->DrawPagePNG(0, 1.0).size();
  State.counters["png_bytes"] = static_cast<double>(Bytes);
}
BENCHMARK(BM_SizingTemplateFirstPageDrawn)->Unit(benchmark::kMillisecond);

// Upload to first page on screen: the template read, prepared and its first page drawn.
void BM_FiveMemoTemplateOpensAndShows(benchmark::State& State) {
  InitOnce();
  FiveMemoTemplate();
  for (auto _ : State) {
    TViewerSession S;
    if (!S.Open(FiveMemoTemplate())) State.SkipWithError("not shown");
  }
}
BENCHMARK(BM_FiveMemoTemplateOpensAndShows)->Unit(benchmark::kMillisecond)->Iterations(2);

// Upload to first page on screen of a memo of 1,000,000 characters: 0 Latin, 1 Arabic, 2
// Devanagari, 3 letters between runs of joiners.
void BM_ScriptMemoOpensAndShows(benchmark::State& State) {
  InitOnce();
  const std::string& Xml = ScriptMemoTemplate(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    TViewerSession S;
    if (!S.Open(Xml)) State.SkipWithError("not shown");
  }
}
BENCHMARK(BM_ScriptMemoOpensAndShows)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ScriptMemoExportedToPdf(benchmark::State& State) {
  ExportPage(State, ScriptMemoTemplate(static_cast<int>(State.range(0))), 0);
}
BENCHMARK(BM_ScriptMemoExportedToPdf)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
