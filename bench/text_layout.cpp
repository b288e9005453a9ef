// Memo text layout: wrapping and measuring 10,000 lines of 80 characters (target: under 20 ms
// on one core), and one memo of a single 64 KB paragraph wrapped, measured and drawn (target:
// under 50 ms). Glyph advances are cached per face and size, so this measures the layout. The same
// memo of Arabic, of Devanagari and of letters between runs of joiners: within 3 x its Latin.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/gfx/Canvas.h"
#include "report/engine/repDrawText.h"

namespace {

TrepWideStrings& Memo(bool Tags) {
  static TrepWideStrings Plain, Tagged;
  TrepWideStrings& L = Tags ? Tagged : Plain;
  if (L.Count() == 0) {
    const std::u16string Words[] = {u"valve", u"trim", u"flow", u"coefficient", u"pressure", u"drop", u"at",
                                    u"the", u"outlet", u"of", u"a", u"globe"};
    for (int I = 0; I < 10000; ++I) {
      std::u16string Line;
      for (int W = I; Line.size() < 80; ++W) {
        if (Tags && W % 7 == 0) Line += u"<b>" + Words[W % 12] + u"</b> ";
        else Line += Words[W % 12] + u" ";
      }
      L.Add(Line.substr(0, Tags ? Line.size() : 80));
    }
  }
  return L;
}

void Layout(benchmark::State& State, bool Tags) {
  TrepDrawText D;
  gfx::TFont F;
  F.SetName("Arial");
  F.SetSize(10);
  const gfx::TRect R{0, 0, 250, 100000};
  TrepWideStrings& Text = Memo(Tags);
  {  // fonts are found and loaded once per process, not per layout
    D.SetFont(F);
    D.SetText(u"warm up <b>bold</b>");
    D.CalcWidth();
  }
  for (auto _ : State) {
    D.SetFont(F);
    D.SetOptions(true, Tags, false, false, false, true, 0);
    D.SetGaps(0, 0, 0);
    D.SetDimensions(1, 1, 1, R, R);
    D.SetText(Text);
    benchmark::DoNotOptimize(D.CalcHeight());
    benchmark::DoNotOptimize(D.CalcWidth());
  }
  State.counters["lines"] = D.LineCount();
}

void BM_WrapAndMeasure10000Lines(benchmark::State& State) { Layout(State, false); }
void BM_WrapAndMeasure10000TaggedLines(benchmark::State& State) { Layout(State, true); }

// 64 KB of words without a line end: one paragraph of about 1,500 wrapped lines.
const std::u16string& LongMemo() {
  static const std::u16string S = [] {
    const std::u16string Words[] = {u"valve", u"trim", u"flow", u"coefficient", u"pressure", u"drop", u"at",
                                    u"the", u"outlet", u"of", u"a", u"globe"};
    std::u16string R;
    for (int W = 0; R.size() < 64 * 1024; ++W) R += Words[W % 12] + u" ";
    R.resize(64 * 1024);
    return R;
  }();
  return S;
}

// Text wrapped at 250 device units, measured and drawn at Alignment, the layout warmed up first.
void WrapMeasureAndDraw(benchmark::State& State, const std::u16string& Text, bool RTL, int Alignment) {
  TrepDrawText D;
  gfx::TFont F;
  F.SetName("Arial");
  F.SetSize(10);
  const gfx::TRect R{0, 0, 250, 1000000};
  {
    D.SetFont(F);
    D.SetOptions(true, false, RTL, false, true, true, 0);
    D.SetText(Text.substr(0, 200));
    D.CalcWidth();
  }
  for (auto _ : State) {
    D.SetFont(F);
    D.SetOptions(true, false, RTL, false, true, true, 0);
    D.SetGaps(0, 0, 0);
    D.SetDimensions(1, 1, 1, R, R);
    D.SetText(Text);
    benchmark::DoNotOptimize(D.CalcHeight());
    gfx::TRecordingCanvas C;
    D.DrawText(C, Alignment, 0, 0);
  }
  State.counters["lines"] = D.LineCount();
}

void BM_WrapMeasureAndDraw64KBMemo(benchmark::State& State) { WrapMeasureAndDraw(State, LongMemo(), false, 3); }

// 64 K characters of one script: 0 Latin, 1 Arabic, 2 Devanagari, 3 letters between runs of
// 1,000 joiners (ZWJ, then ZWNJ).
const std::u16string& ScriptMemo(int Script) {
  static std::u16string Memos[4];
  std::u16string& R = Memos[Script];
  if (R.empty()) {
    if (Script == 3) {
      const std::u16string Letters = u"valvetrim";
      for (std::size_t I = 0; R.size() < 64 * 1024; ++I) {
        R += Letters[I % Letters.size()];
        R.append(1000, I % 2 ? u'\u200C' : u'\u200D');
      }
    } else {
      const char16_t* Words[] = {
          u"valve trim seat plug cage bonnet ",
          u"\u0635\u0645\u0627\u0645 \u0627\u0644\u062A\u062D\u0643\u0645 \u0645\u0641\u062A\u0648\u062D "
          u"\u0645\u063A\u0644\u0642 \u0636\u063A\u0637 \u0627\u0644\u062A\u062F\u0641\u0642 ",
          u"\u0928\u093F\u092F\u0902\u0924\u094D\u0930\u0923 \u0935\u093E\u0932\u094D\u0935 "
          u"\u0930\u093F\u092A\u094B\u0930\u094D\u091F \u0926\u093F\u0916\u093E\u0924\u0940 \u0926\u092C\u093E\u0935 "};
      while (R.size() < 64 * 1024) R += Words[Script];
    }
    R.resize(64 * 1024);
  }
  return R;
}

void BM_WrapMeasureAndDraw64KBScriptMemo(benchmark::State& State) {
  const int Script = static_cast<int>(State.range(0));
  WrapMeasureAndDraw(State, ScriptMemo(Script), Script == 1, Script == 1 ? 1 : 0);
}

}  // namespace

BENCHMARK(BM_WrapMeasureAndDraw64KBMemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapAndMeasure10000Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapAndMeasure10000TaggedLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapMeasureAndDraw64KBScriptMemo)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
