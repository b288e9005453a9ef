// Memo text layout: wrapping, measuring, splitting and drawing at the 600-dpi reference.
#include "report/engine/repDrawText.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/gfx/TextJoining.h"
#include "platform/gfx/TextShaping.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repUtils.h"
#include "report/engine/repVectorCanvas.h"

namespace {

long long RoundL(double V) { return RoundHalfAway(V); }
int RoundI(double V) {
  return static_cast<int>(std::clamp<long long>(RoundL(V), -0x7FFFFFFFLL, 0x7FFFFFFFLL));
}

constexpr int haLeft = 0, haRight = 1, haCenter = 2, haBlock = 3;
constexpr int vaTop = 0, vaBottom = 1;
constexpr int ulmNone = 0, ulmUnderlinesAll = 1, ulmUnderlinesText = 2;

// Adds Count units of Unit to the entries From..To, spread by halving so that the additions
// fall evenly over the range.
void SpreadIncrements(std::vector<int>& A, int From, int To, int Unit, int Count) {
  if (Count <= 0 || From > To) return;
  if (Count == 1) {
    const int Mid = std::max(From, From + (To - From + 2) / 2 - 1);
    A[static_cast<std::size_t>(Mid)] += Unit;
    return;
  }
  const int Half = From + (To - From + 1) / 2;  // first index of the second half
  SpreadIncrements(A, From, Half - 1, Unit, Count / 2);
  SpreadIncrements(A, Half, To, Unit, Count - Count / 2);
}

// Gives Diff units to the entries From..To: an equal share each and the rest spread.
void Distribute(std::vector<int>& A, int From, int To, long long Diff) {
  const int N = To - From + 1;
  if (N <= 0 || Diff == 0) return;
  const int Unit = Diff < 0 ? -1 : 1;
  const long long Abs = Diff < 0 ? -Diff : Diff;
  const int Share = static_cast<int>(std::min<long long>(Abs / N, 0x3FFFFFFF));
  for (int I = From; I <= To; ++I) A[static_cast<std::size_t>(I)] += Unit * Share;
  SpreadIncrements(A, From, To, Unit, static_cast<int>(Abs % N));
}

bool IsBlank(char16_t C) { return C == u' ' || C == 0xA0; }

// Whether every code unit of Text is ASCII, looked at four at a time.
bool IsAscii(std::u16string_view Text) {
  const char16_t* P = Text.data();
  const std::size_t N = Text.size();
  std::uint64_t Any = 0;
  std::size_t I = 0;
  for (; I + 4 <= N; I += 4) {
    std::uint64_t W;
    std::memcpy(&W, P + I, sizeof W);
    Any |= W;
  }
  for (; I < N; ++I) Any |= P[I];
  return (Any & 0xFF80FF80FF80FF80ull) == 0;
}
bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C < 0xDC00; }
bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C < 0xE000; }

} // namespace

// ---------------------------------------------------------------------------------------------

const gfx::TSizedFont& TrepDrawText::TMeasureFont::Get(gfx::TFontStyles Style) {
  const bool Bold = gfx::HasStyle(Style, gfx::fsBold), Italic = gfx::HasStyle(Style, gfx::fsItalic);
  auto& S = Sized[(Bold ? 1 : 0) | (Italic ? 2 : 0)];
  if (!S || S->PixelSize() != std::clamp(PixelSize, 1, gfx::MaxPixelSize)) {
    // The faces and sized fonts serve every user: what finding or making one allocates is no
    // user's work's.
    rt::TMemoryAccountScope Uncounted(nullptr);
    S = gfx::TSizedFont::Get(gfx::FindFace(Name, Bold, Italic), PixelSize);
  }
  return *S;
}

TrepDrawText::TrepDrawText() {
  FFont.PixelsPerInch = FDefPPI;
  SetFont(FFont);
}

TrepDrawText::~TrepDrawText() = default;

void TrepDrawText::TrimKept() noexcept {
  VC = nullptr;
  if (FPlainText.capacity() > MaxIdleLayoutEntries) std::u16string().swap(FPlainText);
  if (FSpareLine.capacity() > MaxIdleLayoutEntries) std::u16string().swap(FSpareLine);
  if (FTempArray.capacity() > MaxIdleLayoutEntries) std::vector<int>().swap(FTempArray);
  std::size_t Held = FText.capacity();
  for (const TLine& L : FText) {
    if (Held > MaxIdleLayoutEntries) break;
    Held += L.Text.capacity();
  }
  if (Held > MaxIdleLayoutEntries) std::vector<TLine>().swap(FText);
  FHTMLTags.ClearAbove(MaxIdleLayoutEntries, MaxIdleLayoutEntries);
}

void TrepDrawText::SetFont(const gfx::TFont& Font) {
  FFontSize = Font.Size();
  FFont.PixelsPerInch = FDefPPI;
  FFont.SetName(Font.Name());
  FFont.SetSize(Font.Size());
  FFont.SetStyle(Font.Style());
  FFont.SetCharset(Font.Charset());
  FFont.SetColor(UseMonoFont ? gfx::clBlack : Font.Color());
  if (FRef.Name != FFont.Name() || FRef.PixelSize != std::abs(FFont.Height())) {
    FRef.Name = FFont.Name();
    FRef.PixelSize = std::abs(FFont.Height());
    for (auto& S : FRef.Sized) S.reset();
  }
}

void TrepDrawText::SetOptions(bool WordWrap, bool HTMLTags, bool RTLReading, bool WordBreak, bool Clipped,
                              bool Wysiwyg, int Rotation) {
  FWordWrap = WordWrap;
  FHTMLTags.AllowTags = HTMLTags;
  FRTLReading = RTLReading;
  FWordBreak = WordBreak;
  FWysiwyg = Wysiwyg;
  FOptions = (RTLReading ? gfx::ETO_RTLREADING : 0) + (Clipped ? gfx::ETO_CLIPPED : 0);
  FRotation = ((Rotation % 360) + 360) % 360;
}

namespace {
// Gaps and scales come from templates: bounded so that no width or step leaves the integers.
double Bounded(double V, double Lo, double Hi) { return std::isfinite(V) ? std::clamp(V, Lo, Hi) : 0.0; }
double Scale(double V) { return std::isfinite(V) && V > 0 ? std::clamp(V, MinTextScale, MaxTextScale) : 1.0; }
} // namespace

void TrepDrawText::SetGaps(double ParagraphGap, double CharSpacing, double LineSpacing) {
  FParagraphGap = Bounded(ParagraphGap, -MaxTextGap, MaxTextGap);
  FCharSpacing = Bounded(CharSpacing, -MaxTextGap, MaxTextGap);
  FLineSpacing = Bounded(LineSpacing, -MaxTextGap, MaxTextGap);
}

void TrepDrawText::SetDimensions(double ScaleX, double ScaleY, double PrintScale, const gfx::TRect& OriginalRect,
                                 const gfx::TRect& ScaledRect) {
  FScaleX = Scale(ScaleX);
  FScaleY = Scale(ScaleY);
  FPrintScale = Scale(PrintScale);
  FOriginalRect = OriginalRect;
  FScaledRect = ScaledRect;
}

template <class TNextLine>
void TrepDrawText::SetLines(TNextLine&& NextLine, bool FirstParaBreak, bool ToSplit, bool KeepPlain) {
  FPlainText.clear();
  // The first line's buffer is kept for the next text: most texts are one line.
  if (!FText.empty()) FSpareLine.swap(FText.front().Text);
  FText.clear();
  if (FSpareLine.capacity() > MaxKeptLayoutEntries) std::u16string().swap(FSpareLine);
  if (FTempArray.capacity() > MaxKeptLayoutEntries) std::vector<int>().swap(FTempArray);
  FHTMLTags.SetDefaults(FFont.Color(), FFontSize, FFont.Style());
  // A split keeps at least one line (on an empty page) and cuts where the next one starts.
  FLineLimit = ToSplit ? static_cast<std::size_t>(std::max(LinesThatFit(), 1)) + 1 : SIZE_MAX;
  std::u16string_view V;
  if (!NextLine(V)) return;
  const bool Across = (FRotation >= 90 && FRotation <= 179) || (FRotation >= 270 && FRotation <= 359);
  const int W = Across ? FOriginalRect.Height() : FOriginalRect.Width();
  const double K = static_cast<double>(FDefPPI) / FScrPPI;
  const int Full = RoundI(K * W);
  const int Spacing = RoundI(K * FCharSpacing);
  const int First = RoundI(K * (W - FParagraphGap));
  for (bool IsFirst = true; IsFirst || NextLine(V); IsFirst = false) {
    if (FText.size() >= FLineLimit) {  // beyond the cut: only the text is needed
      if (!KeepPlain) break;
      FPlainText += V;
      FPlainText += u"\r\n";
      continue;
    }
    if (KeepPlain) {
      FPlainText += V;
      FPlainText += u"\r\n";
    }
    const std::size_t Before = FText.size();
    // An empty line is laid out as one blank that is not part of the source text, so the
    // positions that splitting cuts at stay those of the text as given.
    const bool Empty = V.empty();
    const int FirstW = IsFirst && FirstParaBreak ? Full : First;
    bool Done = false;
    // The paragraph where a split cuts is wrapped in a window of its start, grown until the cut
    // falls inside it with room after every character the lines depended on (a tag read from
    // there); the rest of a long paragraph is neither parsed nor measured, nor copied.
    for (std::size_t Window = SplitWindow; FLineLimit != SIZE_MAX && FWordWrap && Window < V.size(); Window *= 2) {
      const TrepHTMLTagsList::TMark Mark = FHTMLTags.GetMark();
      const std::size_t Lines = FText.size();
      const std::size_t Reach = WrapParagraph(std::u16string(V.substr(0, Window)), Full, Spacing, FirstW);
      if (Reach != SIZE_MAX && Reach + MaxFontTagLength + 16 < Window) {
        Done = true;
        break;
      }
      FText.resize(Lines);
      FHTMLTags.Rewind(Mark);
    }
    if (!Done) {
      std::u16string S = std::move(FSpareLine);
      if (Empty) S.assign(u" ");
      else S.assign(V);
      WrapParagraph(std::move(S), Full, Spacing, FirstW);
    }
    if (Empty) FHTMLTags.SetPosition(FHTMLTags.Position() - 1);
    if (FText.size() > Before) {
      FText[Before].Flags |= rlfParaStart;
      FText.back().Flags |= rlfParaEnd;
    }
  }
}

void TrepDrawText::SetText(std::u16string_view Text, bool FirstParaBreak, bool ToSplit) {
  // Text of one line (most memos) is laid out as it is; the list of lines would hold it alone.
  const bool OneLine = !Text.empty() && std::none_of(Text.begin(), Text.end(), [](char16_t C) {
    return C == 0 || C == u'\r' || C == u'\n' || C == 0x2028;
  });
  if (OneLine) {
    bool Given = false;
    SetLines([&](std::u16string_view& L) {
      if (Given) return false;
      L = Text;
      return Given = true;
    }, FirstParaBreak, ToSplit);
    return;
  }
  TrepWideStrings L;
  L.SetText(Text);
  SetText(L, FirstParaBreak, ToSplit);
}

void TrepDrawText::SetText(const TrepWideStrings& Text, bool FirstParaBreak, bool ToSplit) {
  int I = 0;
  SetLines([&](std::u16string_view& L) {
    if (I >= Text.Count()) return false;
    L = Text.Line(I++);
    return true;
  }, FirstParaBreak, ToSplit);
}

void TrepDrawText::SetTextToCut(std::u16string_view Text, bool FirstParaBreak) {
  std::size_t P = 0;
  SetLines([&](std::u16string_view& L) {
    if (P >= Text.size()) return false;
    const std::size_t End = std::min(Text.find(u'\r', P), Text.size());
    L = Text.substr(P, End - P);
    P = End + 2;
    return true;
  }, FirstParaBreak, true, false);
}

void TrepDrawText::SetParaBreaks(bool FirstParaBreak, bool LastParaBreak) {
  if (FText.empty()) return;
  if (FirstParaBreak) FText.front().Flags &= ~rlfParaStart;
  if (LastParaBreak) FText.back().Flags &= ~rlfParaEnd;
}

std::u16string TrepDrawText::DeleteTags(std::u16string_view Txt) {
  if (Txt.empty()) return {};
  TrepHTMLTagsList L;
  L.AllowTags = FHTMLTags.AllowTags;
  L.SetDefaults(FFont.Color(), FFontSize, FFont.Style());
  std::u16string S(Txt);
  L.ExpandHTMLTags(S);
  return S;
}

std::u16string TrepDrawText::WrappedText() const {
  std::u16string R;
  for (const TLine& L : FText) R += L.Text + u"\r\n";
  return R;
}

long long TrepDrawText::MeasureLine(TMeasureFont& F, std::u16string_view Text, int LineIndex, int CharSpacing,
                                    bool Cumulative, std::vector<int>& Out) {
  const int N = static_cast<int>(Text.size());
  Out.resize(static_cast<std::size_t>(N));
  const TrepHTMLTags* G =
      LineIndex >= 0 && LineIndex < FHTMLTags.Count() ? &FHTMLTags.Items(LineIndex) : nullptr;
  const int Recs = G ? G->Count() : 0;
  // A hyphen's record is a copy of the line's last own one.
  const int Own = G ? G->OwnCount() : 0;
  const TrepHTMLTag* R0 = G && Own > 0 ? G->Data() : nullptr;
  auto Rec = [&](int J) -> const TrepHTMLTag& { return R0[std::min(J, Own - 1)]; };
  const unsigned DefStyle = FFont.Style() & 3u;
  auto StyleAt = [&](int J) { return J < Recs ? Rec(J).Style & 3u : DefStyle; };
  int* A0 = Out.data();
  const char16_t* T = Text.data();
  // Text of one style without small characters (all text without tags) is one run, and only
  // its surrogate pairs need a second look.
  const unsigned First = N > 0 ? StyleAt(0) : DefStyle;
  const int E = std::min(N, Recs);
  int J0 = 0;
  while (J0 < E && (Rec(J0).Style & 3u) == First && !Rec(J0).Small) ++J0;
  FShaped = false;
  if (N > 0 && J0 == E && (Recs >= N || DefStyle == First)) {
    RunAdvances(F, F.Get(First), Text, A0);
    long long Total = 0;
    for (int J = 0; J < N; ++J) {
      int W = A0[J] + CharSpacing;
      // A surrogate pair's second half measures 0, and so does a shaped cluster's rest.
      if (A0[J] <= 0 && ((J > 0 && IsLowSurrogate(T[J]) && IsHighSurrogate(T[J - 1])) || A0[J] < 0)) W = 0;
      Total += W;
      A0[J] = Cumulative ? static_cast<int>(std::min<long long>(Total, 0x7FFFFFFF)) : W;
    }
    return Total;
  }
  // Runs of one face are measured in one call (each advance is written).
  for (int A = 0; A < N;) {
    const unsigned Style = StyleAt(A);
    int B = A + 1;
    while (B < N && StyleAt(B) == Style) ++B;
    const std::u16string_view Run = Text.substr(static_cast<std::size_t>(A), static_cast<std::size_t>(B - A));
    const bool JoinBefore = gfx::JoinsAcross(Text, static_cast<std::size_t>(A));
    const bool JoinAfter = gfx::JoinsAcross(Text, static_cast<std::size_t>(B));
    if (JoinBefore || JoinAfter) {
      // Letters that join the next run's are measured in the forms they are drawn in: with a
      // joiner where the neighbouring run is (DrawTextLine draws them so).
      std::u16string Joined;
      if (JoinBefore) Joined += gfx::ZeroWidthJoiner;
      Joined += Run;
      if (JoinAfter) Joined += gfx::ZeroWidthJoiner;
      std::vector<int> W(Joined.size());
      RunAdvances(F, F.Get(Style), Joined, W.data());
      const std::size_t From = JoinBefore ? 1 : 0;
      std::copy(W.begin() + static_cast<std::ptrdiff_t>(From), W.begin() + static_cast<std::ptrdiff_t>(From + Run.size()),
                A0 + A);
      // A joiner shaped into its letter's cluster gave that cluster's width to itself.
      if (JoinBefore && A0[A] < 0) A0[A] = W[0];
    } else {
      RunAdvances(F, F.Get(Style), Run, A0 + A);
    }
    A = B;
  }
  long long Total = 0;
  for (int J = 0; J < N; ++J) {
    // The second half of a surrogate pair adds nothing, so no width ever falls between halves;
    // nor does a shaped cluster's rest.
    const bool Second = (J > 0 && IsLowSurrogate(T[J]) && IsHighSurrogate(T[J - 1])) || A0[J] < 0;
    int W = Second ? 0 : A0[J] + CharSpacing;
    if (J < Recs && Rec(J).Small) W = static_cast<int>(std::lround(W / 1.5));
    Total += W;
    A0[J] = Cumulative ? static_cast<int>(std::min<long long>(Total, 0x7FFFFFFF)) : W;
  }
  return Total;
}

namespace {

// Advances of the blanks and of the words that need no shaping a character at a time, the words
// that need shaping left as they are.
void PlainAdvances(const gfx::TSizedFont& Sized, std::u16string_view Text, int* Out) {
  const std::size_t N = Text.size();
  for (std::size_t I = 0; I < N;) {
    std::size_t J = I;
    while (J < N && Text[J] == u' ') ++J;
    while (J < N) {
      std::size_t E = J;
      while (E < N && Text[E] != u' ') ++E;
      if (gfx::NeedsShaping(Text.substr(J, E - J))) break;
      while (E < N && Text[E] == u' ') ++E;
      J = E;
    }
    if (J > I) Sized.Advances(Text.substr(I, J - I), Out + I);
    while (J < N && Text[J] != u' ') ++J;
    I = J;
  }
}

// Texts from this length on are looked at for ASCII before they are measured, so that the words
// of one that needs shaping are not also measured a character at a time.
constexpr std::size_t LongRun = 256;

// The advances of a text that is long, or short and not all ASCII (then Out holds its characters'
// advances already): shaped where it needs shaping. Returns whether some of it was shaped.
[[gnu::noinline]] bool MeasureRun(const std::string& Family, const gfx::TSizedFont& Sized, std::u16string_view Text,
                                  bool RTL, int* Out) {
  const bool Measured = Text.size() < LongRun;
  if (!Measured && IsAscii(Text)) {
    Sized.Advances(Text, Out);
    return false;
  }
  if (Sized.Face() == nullptr || !gfx::NeedsShaping(Text)) {
    if (!Measured) Sized.Advances(Text, Out);
    return false;
  }
  if (!Measured) PlainAdvances(Sized, Text, Out);
  gfx::ShapedAdvances(Sized.Face(), Sized.PixelSize(), Text, RTL, gfx::UsesLigatures(Family, Sized.Face()), Out);
  return true;
}

} // namespace

void TrepDrawText::RunAdvances(const TMeasureFont& F, const gfx::TSizedFont& Sized, std::u16string_view Text,
                               int* Out) {
  // Text of ASCII needs no shaping: a short one is known to be so from the advances' own pass.
  if (Text.size() < LongRun && Sized.Advances(Text, Out)) return;
  if (MeasureRun(F.Name, Sized, Text, FRTLReading, Out)) FShaped = true;
}

namespace {

bool IsVowel(char16_t C) { return std::u16string_view(u"АЕЁИОУЫЭЮЯ").find(C) != std::u16string_view::npos; }
bool IsConsonant(char16_t C) {
  return std::u16string_view(u"БВГДЖЗЙКЛМНПРСТФХЦЧШЩЬЪ").find(C) != std::u16string_view::npos;
}
bool IsSign(char16_t C) { return C == u'Ь' || C == u'Ъ'; }

char16_t UpperCyrillic(char16_t C) {
  if (C >= u'а' && C <= u'я') return static_cast<char16_t>(C - 0x20);
  if (C == u'ё') return u'Ё';
  if (C >= u'a' && C <= u'z') return static_cast<char16_t>(C - 0x20);
  return C;
}

bool IsUpperVowelAt(std::u16string_view W, std::size_t I) { return I < W.size() && IsVowel(UpperCyrillic(W[I])); }

// Calls Take(P) for every kept break position P <= MaxP of the word W (P characters before the
// break), ascending. Only W[0 .. MaxP + 3] is read; LastVowel is the index of W's last vowel
// (-1 for none), which decides whether the part after a break holds one.
template <class TTake>
void HyphenBreaks(std::u16string_view W, int MaxP, long long LastVowel, TTake&& Take) {
  const int N = static_cast<int>(W.size());
  auto U = [&](int J) -> char16_t { return J < N ? UpperCyrillic(W[static_cast<std::size_t>(J)]) : char16_t(0); };
  bool VowelBefore = false;
  for (int J = 0; J < N && J + 1 <= MaxP; ++J) {
    const char16_t C = U(J);
    const char16_t Next = U(J + 1);
    bool Break = false;
    if (IsVowel(C)) {
      VowelBefore = true;
      Break = Next != u'Й';
      if (J + 2 < N && IsConsonant(Next) && Next == U(J + 2) && !(J + 3 < N && IsVowel(U(J + 3)))) Break = false;
    } else if (IsConsonant(C)) {
      Break = Next == 0 || (IsConsonant(Next) && !IsSign(Next));
    }
    const int P = J + 1;
    if (Break && P >= 2 && N - P >= 2 && VowelBefore && LastVowel >= P) Take(P);
  }
}

} // namespace

std::vector<int> TrepDrawText::HyphenatePositions(std::u16string_view Word) {
  long long LastVowel = -1;
  for (std::size_t I = Word.size(); I-- > 0;)
    if (IsUpperVowelAt(Word, I)) {
      LastVowel = static_cast<long long>(I);
      break;
    }
  std::vector<int> R;
  HyphenBreaks(Word, static_cast<int>(Word.size()), LastVowel, [&](int P) { R.push_back(P); });
  return R;
}

int TrepDrawText::FindHyphenPrefix(std::u16string_view Text, int WordStart, int Overflow, THyphenScan& Scan) const {
  if (WordStart >= Overflow) return 0;
  const auto O = static_cast<std::size_t>(Overflow);
  // The word runs to the first of " .,-;" at or after the overflowing character. The scan for it
  // is kept: the next line overflows further on, often inside the same word, and a text without
  // those characters would otherwise be scanned to its end once per line.
  if (!(Scan.From <= O && O <= Scan.End)) {
    Scan.From = O;
    Scan.LastVowel = -1;
    std::size_t K = O;
    for (; K < Text.size() && std::u16string_view(u" .,-;").find(Text[K]) == std::u16string_view::npos; ++K)
      if (IsUpperVowelAt(Text, K)) Scan.LastVowel = static_cast<long long>(K);
    Scan.End = K;
  }
  long long LastVowel = Scan.LastVowel >= Overflow ? Scan.LastVowel : -1;
  for (long long K = Overflow - 1; LastVowel < 0 && K >= WordStart; --K)
    if (IsUpperVowelAt(Text, static_cast<std::size_t>(K))) LastVowel = K;
  const auto Start = static_cast<std::size_t>(WordStart);
  int Best = 0;
  HyphenBreaks(Text.substr(Start, Scan.End - Start), Overflow - WordStart, LastVowel < 0 ? -1 : LastVowel - WordStart,
               [&](int P) { Best = P; });
  return Best;
}

std::size_t TrepDrawText::WrapParagraph(std::u16string S, int FullWidth, int CharSpacing, int FirstWidth) {
  FHTMLTags.NewLine();
  const int SourceStart = FHTMLTags.Position();
  FHTMLTags.ExpandHTMLTags(S);
  FHTMLTags.SetPosition(FHTMLTags.Position() + 2);
  const int N = static_cast<int>(S.size());
  const int Group = FHTMLTags.Count() - 1;
  // The paragraph's records before any break (the store does not move while it is wrapped).
  const TrepHTMLTags Para = FHTMLTags.Items(Group);
  auto AddLine = [&](std::u16string L, bool Hyphenated) { FText.push_back({std::move(L), 0, Hyphenated}); };
  if (!FWordWrap || N <= 1) {
    AddLine(std::move(S), false);
    return SIZE_MAX;
  }
  std::vector<int>& Cum = FTempArray;
  THyphenScan Scan;
  const long long Total = MeasureLine(FRef, S, Group, CharSpacing, true, Cum);
  const bool Shaped = FShaped;
  if (Total < FirstWidth) {
    AddLine(std::move(S), false);
    return SIZE_MAX;
  }
  int LineStart = 0, LastBreak = -1;
  long long StartW = 0, Avail = FirstWidth;
  // Whether the line from LineStart may break at the blank at I.
  auto Breakable = [&](int I) {
    const TrepHTMLTags& G = FHTMLTags.Items(FHTMLTags.Count() - 1);
    const int R = I - LineStart;
    return !(FHTMLTags.AllowTags && R < G.Count() && G.Items(R).DontWRAP);
  };
  std::vector<int> Own;
  for (int I = 0; I < N; ++I) {
    if (S[I] == u' ' && Breakable(I)) LastBreak = I;
    if (Cum[I] - StartW <= Avail) continue;
    std::u16string Line;
    int Next;
    bool Hyphen = false;
    if (LastBreak < LineStart) {
      const int P = I > LineStart && FWordBreak ? FindHyphenPrefix(S, LineStart, I, Scan) : 0;
      if (I == LineStart) {  // a single character wider than the line
        Next = I + 1 + (I + 1 < N && IsHighSurrogate(S[I]) && IsLowSurrogate(S[I + 1]) ? 1 : 0);
        Line = S.substr(I, Next - I);
      } else if (P > 0) {
        Line = S.substr(LineStart, P) + u"-";
        Next = LineStart + P;
        Hyphen = true;
      } else {
        // A word longer than the line (an address, a path): after its last "@", ".", "-" or "/"
        // that fits, else at the last character that fits.
        Next = I;
        for (int J = I - 1; J > LineStart; --J)
          if (S[J - 1] == u'@' || S[J - 1] == u'.' || S[J - 1] == u'-' || S[J - 1] == u'/') {
            Next = J;
            break;
          }
        Line = S.substr(LineStart, Next - LineStart);
      }
    } else {
      const int P = FWordBreak ? FindHyphenPrefix(S, LastBreak + 1, I, Scan) : 0;
      if (P > 0) {
        Line = S.substr(LineStart, LastBreak + 1 - LineStart + P) + u"-";
        Next = LastBreak + 1 + P;
        Hyphen = true;
      } else {
        Line = S.substr(LineStart, LastBreak - LineStart);
        Next = LastBreak + 1;
      }
    }
    // Words of a paragraph measured shaped measure the same alone, but a word cut by the line's
    // start or end does not (a joining letter takes another form, a cluster or a kerning pair
    // is parted): such a line is measured alone, as it is drawn, and shortened until it fits.
    const bool CutWord = (LineStart > 0 && S[LineStart - 1] != u' ') || S[Next - 1] != u' ';
    for (int Round = 0; Shaped && CutWord && Round < 8; ++Round) {
      const int Last = FHTMLTags.Count() - 1;
      if (MeasureLine(FRef, Line, Last, CharSpacing, true, Own) <= Avail || Next - LineStart <= 1) break;
      // The most of the line that fits by its own advances, to the last blank in it, else to the
      // last cluster.
      const int Kept = Next - LineStart;
      int Fit = 0;
      while (Fit < Kept && Own[static_cast<std::size_t>(Fit)] <= Avail) ++Fit;
      Fit = std::min(Fit, Kept - 1);
      int Blank = -1;
      for (int K = LineStart + Fit; K > LineStart && Blank < 0; --K)
        if (S[K] == u' ' && Breakable(K)) Blank = K;
      if (Blank > 0) {
        Line = S.substr(LineStart, Blank - LineStart);
        Next = Blank + 1;
      } else {
        Fit = std::max(Fit, 1);
        if (IsLowSurrogate(S[LineStart + Fit]) && IsHighSurrogate(S[LineStart + Fit - 1]))
          Fit += Fit + 1 < Kept ? 1 : -1;
        if (Fit < 1) break;
        Line = S.substr(LineStart, Fit);
        Next = LineStart + Fit;
      }
      Hyphen = false;
    }
    FHTMLTags.Wrap(Next - LineStart, Hyphen);
    AddLine(std::move(Line), Hyphen);
    // A paragraph of a million characters takes seconds to wrap: a stop ends it at a line.
    if (rt::WorkStopAsked()) return SIZE_MAX;
    LineStart = Next;
    StartW = Cum[Next - 1];
    Avail = FullWidth;
    LastBreak = -1;
    // A split needs no line beyond the first that does not fit: the rest stays one line. The
    // lines made so far depended on the text up to the overflowing character and the end of
    // the word it hyphenated.
    if (FText.size() + 1 >= FLineLimit) {
      const int Reach = std::max(I, Scan.From <= Scan.End ? static_cast<int>(Scan.End) : 0);
      if (LineStart < N) AddLine(S.substr(LineStart), false);
      if (Reach >= N) return SIZE_MAX;
      return static_cast<std::size_t>(std::max(Para.Items(Reach).Position - SourceStart, 0));
    }
    I = Next - 1;
  }
  if (LineStart < N) AddLine(S.substr(LineStart), false);
  return SIZE_MAX;
}

int TrepDrawText::GetFontHeight() const {
  const int Em = std::abs(FFont.Height());
  if (UseOldLineHeight) return Em;
  return const_cast<TMeasureFont&>(FRef).Get(FFont.Style()).Height();
}

double TrepDrawText::LineHeight() const {
  return GetFontHeight() / (static_cast<double>(FDefPPI) / FScrPPI) + FLineSpacing;
}

double TrepDrawText::ClampedLineHeight() const { return std::max(1.0, LineHeight()); }

double TrepDrawText::TextHeight() const {
  return std::abs(FFont.Height()) / (static_cast<double>(FDefPPI) / FScrPPI);
}

double TrepDrawText::CalcHeight() {
  if (FText.empty()) return 0;
  const double K = static_cast<double>(FDefPPI) / FScrPPI;
  const int H = GetFontHeight();
  const int N = LineCount();
  double R = (H / K + FLineSpacing) * N;
  if (FLineSpacing < 0) R -= FLineSpacing;
  if (FFontSize > 12) {
    const int Cell = FRef.Get(FFont.Style()).Height();
    if (Cell > H) R += (Cell - H) / K;
  }
  return R;
}

double TrepDrawText::CalcWidth() {
  if (FText.empty()) return 0;
  const double K = static_cast<double>(FDefPPI) / FScrPPI;
  long long Max = 0;
  for (int I = 0; I < LineCount(); ++I) {
    const std::u16string& L = FText[static_cast<std::size_t>(I)].Text;
    long long W = MeasureLine(FRef, L, I, 0, false, FTempArray);
    W += RoundL(K * static_cast<double>(L.size()) * FCharSpacing);
    if (FText[static_cast<std::size_t>(I)].Flags & rlfParaStart) W += RoundL(K * FParagraphGap);
    Max = std::max(Max, W);
  }
  return Max / K;
}

double TrepDrawText::UnusedSpace() const {
  const double L = ClampedLineHeight();
  const double A = FOriginalRect.Bottom - FOriginalRect.Top + 1;
  const double N = std::trunc(A / L);
  if (N <= 0) return 0;
  const double R = A - L * N;
  return R == 0 ? 0.0001 : R;
}

int TrepDrawText::LinesThatFit() const {
  const double A = FOriginalRect.Bottom - FOriginalRect.Top + 1;
  return static_cast<int>(std::clamp(std::trunc(A / ClampedLineHeight()), 0.0, 0x7FFFFFF0 * 1.0));
}

std::u16string TrepDrawText::GetOutBoundsText(bool& ParaBreak, bool AtLeastOneLine) {
  std::u16string Prefix;
  bool Hyphen = false;
  const std::size_t Cut = std::min(CutOffset(ParaBreak, AtLeastOneLine, Prefix, Hyphen), FPlainText.size());
  if (Cut == FPlainText.size() && !Hyphen && Prefix.empty()) return {};
  std::u16string Result = FPlainText.substr(Cut);
  FPlainText.erase(Cut);
  if (Hyphen) FPlainText += u"-";
  return Prefix.empty() ? Result : Prefix + Result;
}

std::size_t TrepDrawText::CutOffset(bool& ParaBreak, bool AtLeastOneLine, std::u16string& Prefix, bool& Hyphen) {
  ParaBreak = false;
  Hyphen = false;
  Prefix.clear();
  if (FText.empty()) return SIZE_MAX;
  int N = std::min(LinesThatFit(), LineCount());
  if (AtLeastOneLine && N == 0) N = 1;
  if (N >= FHTMLTags.Count() || N >= LineCount()) return SIZE_MAX;
  const bool Hyphenated = N > 0 && FText[static_cast<std::size_t>(N) - 1].Hyphenated;
  FText.resize(static_cast<std::size_t>(N));
  if (N > 0) ParaBreak = FText.back().Flags < rlfParaEnd;
  const TrepHTMLTags& G = FHTMLTags.Items(N);
  if (G.Count() == 0) return SIZE_MAX;
  const TrepHTMLTag& Tag = G.Items(0);
  const std::size_t Cut = static_cast<std::size_t>(std::max(Tag.Position - 1, 0));
  Hyphen = Hyphenated && FWordBreak;
  if (FHTMLTags.AllowTags) {
    if (gfx::HasStyle(Tag.Style, gfx::fsBold)) Prefix = u"<b>" + Prefix;
    if (gfx::HasStyle(Tag.Style, gfx::fsItalic)) Prefix = u"<i>" + Prefix;
    if (gfx::HasStyle(Tag.Style, gfx::fsUnderline)) Prefix = u"<u>" + Prefix;
    if (gfx::HasStyle(Tag.Style, gfx::fsStrikeOut)) Prefix = u"<strike>" + Prefix;
    if (Tag.SubType == ssSubscript) Prefix = u"<sub>" + Prefix;
    if (Tag.SubType == ssSuperscript) Prefix = u"<sup>" + Prefix;
    const unsigned C = static_cast<unsigned>(gfx::ColorToRGB(Tag.Color));
    char Hex[8];
    std::snprintf(Hex, sizeof Hex, "%02X%02X%02X", C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
    std::u16string Colour;
    for (const char* P = Hex; *P; ++P) Colour += static_cast<char16_t>(*P);
    Prefix = u"<font color=\"#" + Colour + u"\">" + Prefix;
  }
  return Cut;
}

int TrepDrawText::DeviceFontHeight(const gfx::TCanvas& C, int Size) const {
  const double H = C.IsPrinter ? Size * static_cast<double>(C.PixelsPerInchY) * FPrintScale / 72.0
                               : Size * FScaleY * 96.0 / 72.0;
  return std::clamp(RoundI(H), 1, gfx::MaxPixelSize);
}

void TrepDrawText::DrawText(gfx::TCanvas& C, int HAlign, int VAlign, int UnderlinesTextMode) {
  if (FText.empty() && UnderlinesTextMode == ulmNone) return;
  const int R = C.PixelsPerInchY > 0 ? C.PixelsPerInchY : 96;
  TMeasureFont Dev;
  Dev.Name = FFont.Name();
  Dev.PixelSize = DeviceFontHeight(C, FFontSize);
  C.Font.SetName(FFont.Name());
  C.Font.SetSize(FFontSize);
  C.Font.SetStyle(FFont.Style());
  C.Font.SetColor(UseMonoFont ? gfx::clBlack : FFont.Color());

  const int F = UseOldLineHeight ? Dev.PixelSize : Dev.Get(FFont.Style()).Height();
  const int H0 = GetFontHeight();
  const int N = LineCount();
  const int S = RoundI(FLineSpacing * FScaleY);
  long long H;
  if (C.IsPrinter) {
    const double V = 600.0 / R / FPrintScale;
    H = RoundL((FLineSpacing * FScaleY * V * N + static_cast<double>(H0) * N) / V);
  } else {
    H = RoundL((FLineSpacing * 6.25 * N + static_cast<double>(H0) * N) / 6.25 * FScaleY);
  }
  std::vector<int> Steps(static_cast<std::size_t>(N), F + S);
  if (FWysiwyg && N > 1) Distribute(Steps, 0, N - 2, H - static_cast<long long>(N) * (F + S));

  const double Rad = FRotation * M_PI / 180.0;
  const double Cos = std::cos(Rad), Sin = std::sin(Rad);
  const double AC = std::abs(Cos), AS = std::abs(Sin);
  const int L = FScaledRect.Left, T = FScaledRect.Top, Rt = FScaledRect.Right, B = FScaledRect.Bottom;
  long long Fh = H;
  if (FLineSpacing < 0 && VAlign != vaTop) Fh += std::llabs(RoundL(2 * FLineSpacing));
  long long X = L, Y = T, Len = Rt - L, Extent = B - T;
  const int Rot = FRotation;
  if (Rot == 0) {
  } else if (Rot == 90) {
    X = L, Y = B, Len = B - T, Extent = Rt - L;
  } else if (Rot == 180) {
    X = Rt, Y = B, Len = Rt - L, Extent = B - T;
  } else if (Rot == 270) {
    X = Rt, Y = T, Len = B - T, Extent = Rt - L;
  } else {
    const long long W = AC > 1e-9 ? RoundL((Rt - L - AS * Fh) / AC) : 0;
    Len = W;
    if (Rot < 90) {
      X = L, Y = T + RoundL(AS * W);
      Extent = Fh + B - Y - RoundL(AC * Fh);
    } else if (Rot < 180) {
      X = L + RoundL(AC * W), Y = B;
      Extent = Fh + B - T - RoundL(AC * Fh + AS * W);
    } else if (Rot < 270) {
      X = Rt, Y = B - RoundL(AS * W);
      Extent = Fh + Y - T - RoundL(AC * Fh);
    } else {
      X = L + RoundL(AS * Fh), Y = T;
      Extent = Fh + B - T - RoundL(AS * W + AC * Fh);
    }
  }
  const long long D = Extent - Fh;
  if (VAlign != vaTop) {
    const long long Move = VAlign == vaBottom ? D : D / 2;
    if (Rot % 90 == 0) {
      X += RoundL(Move * Sin);
      Y += RoundL(Move * Cos);
    } else if (Rot > 90 && Rot < 270) {
      Y -= Move;
    } else {
      Y += Move;
    }
  }
  C.BkMode = gfx::bkTransparent;

  // Underline geometry (unrotated text only, as memos draw it).
  const double G = C.IsPrinter ? R * FPrintScale / 96.0 : FScaleY;
  const int U = C.IsPrinter ? RoundI(FLineSpacing * R * FPrintScale / 96.0) : RoundI((FLineSpacing - FScaleY) * FScaleY);
  const int P = std::max(1, F + RoundI(FLineSpacing * G));
  auto Underline = [&](long long Ly) {
    C.MoveTo(static_cast<int>(X), static_cast<int>(Ly));
    C.LineTo(static_cast<int>(X + Len), static_cast<int>(Ly));
  };
  if (UnderlinesTextMode == ulmUnderlinesAll && N == 0)
    for (long long Ly = T + P - U; Ly < B; Ly += P) Underline(Ly);
  if (UnderlinesTextMode == ulmUnderlinesAll && N > 0 && VAlign != vaTop)
    for (long long Ly = Y - U; Ly > T; Ly -= P) Underline(Ly);

  // Where a line can show: the device's pixels, the canvas's clip and, when clipped, the memo's
  // box. A memo of a million characters is thousands of lines of which a box shows a few dozen:
  // a line that cannot reach it is not drawn at all. Text recorded for an export (VC) is all
  // drawn.
  std::optional<gfx::TRect> Shown;
  if (VC == nullptr) {
    auto Narrow = [&Shown](const gfx::TRect& R) {
      Shown = Shown ? gfx::TRect{std::max(Shown->Left, R.Left), std::max(Shown->Top, R.Top),
                                 std::min(Shown->Right, R.Right), std::min(Shown->Bottom, R.Bottom)}
                    : R;
    };
    if (const auto D = C.DeviceRect()) Narrow(*D);
    if (const auto& Clip = C.ClipRect()) Narrow(*Clip);
    if (FOptions & gfx::ETO_CLIPPED) Narrow(FScaledRect);
  }
  // Across its direction, a line's ink lies within its cell widened by an em and a half of the
  // device font on each side (overhangs, subscripts); measured from the line's corner.
  const double Margin = 2.0 * std::max(F, Dev.PixelSize) + 2;
  auto Reaches = [&](long long Lx, long long Ly) {
    if (!Shown) return true;
    if (Shown->Left >= Shown->Right || Shown->Top >= Shown->Bottom) return false;
    double Min = 1e300, Max = -1e300;
    for (const int Px : {Shown->Left, Shown->Right})
      for (const int Py : {Shown->Top, Shown->Bottom}) {
        const double Across = (Px - static_cast<double>(Lx)) * Sin + (Py - static_cast<double>(Ly)) * Cos;
        Min = std::min(Min, Across);
        Max = std::max(Max, Across);
      }
    return Max >= -Margin && Min <= F + Margin;
  };

  for (int I = 0; I < N; ++I) {
    // A memo of a million characters is thousands of lines: a stop ends its drawing at a line.
    if (rt::WorkStopAsked()) break;
    const TLine& Line = FText[static_cast<std::size_t>(I)];
    if (Reaches(X, Y)) {
      const bool First = Line.Flags & rlfParaStart;
      const int E = First && (HAlign == haLeft || HAlign == haBlock) ? RoundI(FParagraphGap * FScaleX) : 0;
      int Align = HAlign;
      if (HAlign == haBlock && (Line.Flags & rlfParaEnd)) Align = FRTLReading ? haRight : haLeft;
      ++FLinesDrawn;
      DrawTextLine(C, Dev, I, Align, static_cast<int>(Len) - E, static_cast<int>(X + RoundL(E * Cos)),
                   static_cast<int>(Y - RoundL(E * Sin)));
    }
    if (UnderlinesTextMode != ulmNone) {
      const long long Ly = Y + P - U;
      const bool Blank = std::all_of(Line.Text.begin(), Line.Text.end(), IsBlank);
      if (Ly > T && Ly < B && !(UnderlinesTextMode == ulmUnderlinesText && Blank)) Underline(Ly);
      if (UnderlinesTextMode == ulmUnderlinesAll && I == N - 1 && VAlign != vaBottom)
        for (long long Ny = Ly + P; Ny < B; Ny += P) Underline(Ny);
    }
    X += RoundL(Steps[static_cast<std::size_t>(I)] * Sin);
    Y += RoundL(Steps[static_cast<std::size_t>(I)] * Cos);
  }
}

void TrepDrawText::DrawTextLine(gfx::TCanvas& C, TMeasureFont& DeviceFont, int LineIndex, int Align, int Avail,
                                int X, int Y) {
  const std::u16string& Text = FText[static_cast<std::size_t>(LineIndex)].Text;
  const int N = static_cast<int>(Text.size());
  if (N == 0) return;
  const double K = static_cast<double>(FDefPPI) / FScrPPI;
  const int RefSpacing = RoundI(FCharSpacing * K);
  const int DevSpacing = RoundI(FCharSpacing * FScaleX);
  std::vector<int> Ref;
  const long long Wr = MeasureLine(FRef, Text, LineIndex, RefSpacing, false, Ref) - RefSpacing;
  // A line measured shaped is drawn shaped by a canvas that shapes; other canvases (and the
  // recording for an export) take its characters in visual order at the same advances.
  const bool Shape = FShaped && C.ShapesText();
  // The device font's own advances count only where the reference's do not place the characters
  // (a justified line, or a line drawn at the device's advances).
  std::vector<int> Adv;
  long long Wd = 0;
  if (!FWysiwyg || Align == haBlock) Wd = MeasureLine(DeviceFont, Text, LineIndex, DevSpacing, false, Adv) - DevSpacing;
  else Adv.resize(static_cast<std::size_t>(N));
  // Device units per reference unit.
  const double Scale =
      C.IsPrinter ? FPrintScale / (600.0 / (C.PixelsPerInchX > 0 ? C.PixelsPerInchX : 96)) : FScaleX / K;
  const long long Ideal = FWysiwyg ? RoundL(static_cast<double>(Wr) * Scale) : Wd;
  const double Cos = std::cos(FRotation * M_PI / 180.0), Sin = std::sin(FRotation * M_PI / 180.0);
  const long long Free = Avail - Ideal;
  long long Shift = 0;
  bool Justified = false;
  const TrepHTMLTags* G = LineIndex < FHTMLTags.Count() ? &FHTMLTags.Items(LineIndex) : nullptr;
  auto Rec = [&](int J) -> const TrepHTMLTag* { return G && J < G->Count() ? &G->Items(J) : nullptr; };
  if (Align == haRight) {
    Shift = Free + 1;
    const gfx::TFontStyles St = Rec(0) ? Rec(0)->Style : FFont.Style();
    Shift -= FRotation == 0 && (St & 3u) ? 2 : 1;
  } else if (Align == haCenter) {
    Shift = Free / 2;
  } else if (Align == haBlock) {
    std::vector<int> Blanks;
    for (int J = 0; J < N; ++J)
      if (IsBlank(Text[static_cast<std::size_t>(J)])) Blanks.push_back(J);
    if (!Blanks.empty()) {
      Justified = true;
      const long long Extra = std::llabs(static_cast<long long>(Avail)) - Wd;
      const long long Nb = static_cast<long long>(Blanks.size());
      const long long Q = Extra / Nb, Rm = Extra % Nb;
      for (long long J = 0; J < Nb; ++J)
        Adv[static_cast<std::size_t>(Blanks[static_cast<std::size_t>(J)])] +=
            static_cast<int>(Q + (std::llabs(J) < std::llabs(Rm) ? (Rm < 0 ? -1 : 1) : 0));
    }
  }
  if (!Justified && FWysiwyg) {
    // Each character stands where the reference's running width puts it, rounded once: the
    // device font's whole-pixel advances differ from the reference in every character, and a
    // correction spread over the line's advances lets that difference pile up inside a word
    // (letters pushed apart or run together at reduced zoom).
    long long Sum = 0, Prev = 0;
    for (int J = 0; J < N; ++J) {
      Sum += Ref[static_cast<std::size_t>(J)];
      const long long At = RoundL(static_cast<double>(Sum) * Scale);
      Adv[static_cast<std::size_t>(J)] = static_cast<int>(At - Prev);
      Prev = At;
    }
  }
  X += static_cast<int>(RoundL(Shift * Cos));
  Y -= static_cast<int>(RoundL(Shift * Sin));

  // Visual order for right-to-left text; advances and records travel with their characters.
  std::vector<int> Order;
  if (FRTLReading || gfx::HasRightToLeft(Text)) Order = gfx::BidiVisualOrder(Text, FRTLReading);
  auto Logical = [&](int V) { return Order.empty() ? V : Order[static_cast<std::size_t>(V)]; };

  // A canvas that reads the text (a search) takes the line as written, each character with the
  // cell the screen draws it in: its cluster's advance from where the advances before it in
  // visual order end, as a shaping canvas places it.
  const bool Reads = C.ReadsText();
  if (Reads) {
    gfx::TTextLine L;
    L.Text = Text;
    L.Cells.resize(static_cast<std::size_t>(N));
    // Across the line, a cell is its line's height (ascent and descent: the ink of every script
    // the face draws), in the character's own size.
    const int LineHeight = std::max(DeviceFont.Get(FFont.Style()).Height(), DeviceFont.PixelSize);
    std::vector<long long> At(static_cast<std::size_t>(N), 0);
    long long Sum = 0;
    for (int V = 0; V < N; ++V) {
      At[static_cast<std::size_t>(Logical(V))] = Sum;
      Sum += Adv[static_cast<std::size_t>(Logical(V))];
    }
    for (int J = 0; J < N; ++J) {
      const int W = Adv[static_cast<std::size_t>(J)];
      // The rest of a cluster (a mark, a ligature's second letter, a surrogate's second half)
      // is drawn in its first character's cell.
      if (W <= 0 && J > 0) {
        L.Cells[static_cast<std::size_t>(J)] = L.Cells[static_cast<std::size_t>(J - 1)];
        continue;
      }
      const TrepHTMLTag* RJ = Rec(J);
      const int Size = RJ ? RJ->Size : FFontSize;
      const long long Down = RJ ? RoundL(RJ->AddY * Size * FScaleY) : 0;
      const long long A0 = At[static_cast<std::size_t>(J)], A1 = A0 + std::max(W, 0);
      const long long D0 = Down,
                      D1 = Down + std::max<long long>(DeviceFontHeight(C, Size),
                                                      RoundL(static_cast<double>(LineHeight) * Size / std::max(FFontSize, 1)));
      gfx::TRect& Cell = L.Cells[static_cast<std::size_t>(J)];
      bool First = true;
      for (const long long A : {A0, A1})
        for (const long long D : {D0, D1}) {
          const int Px = static_cast<int>(X + RoundL(A * Cos) + RoundL(D * Sin));
          const int Py = static_cast<int>(Y - RoundL(A * Sin) + RoundL(D * Cos));
          if (First) Cell = {Px, Py, Px, Py};
          Cell = {std::min(Cell.Left, Px), std::min(Cell.Top, Py), std::max(Cell.Right, Px), std::max(Cell.Bottom, Py)};
          First = false;
        }
    }
    if (FOptions & gfx::ETO_CLIPPED) L.Clip = FScaledRect;
    C.ReadText(L);
    // Text recorded for an export still goes on to its recording below.
    if (VC == nullptr) return;
  }

  auto SameRun = [&](const TrepHTMLTag* A, const TrepHTMLTag* B) {
    if (!A || !B) return A == B;
    return A->Style == B->Style && A->Color == B->Color && A->Size == B->Size && A->AddY == B->AddY;
  };
  // One run of one formatting, Along device units along the line from its start, in its run's
  // font (the canvas's, which then takes it).
  auto Place = [&](gfx::TTextOut& Out, const TrepHTMLTag* RA, long long Along) {
    const int Size = RA ? RA->Size : FFontSize;
    C.Font.SetSize(Size);
    C.Font.SetStyle(RA ? RA->Style : FFont.Style());
    C.Font.SetColor(UseMonoFont ? gfx::clBlack : RA ? RA->Color : FFont.Color());
    const long long Down = RA ? RoundL(RA->AddY * Size * FScaleY) : 0;
    Out.X = static_cast<int>(X + RoundL(Along * Cos) + RoundL(Down * Sin));
    Out.Y = static_cast<int>(Y - RoundL(Along * Sin) + RoundL(Down * Cos));
    Out.Options = FOptions;
    Out.Clip = FScaledRect;
    Out.Escapement = FRotation * 10;
    Out.FontHeight = DeviceFontHeight(C, Size);
    if (!FWysiwyg) Out.Dx.clear();
  };
  // The recording of a line's text (an export's VC) in one run's font and style.
  auto Record = [&](const gfx::TTextOut& Out, int Size, gfx::TFontStyles Style) {
    if (!VC) return;
    VC->Font.Name = C.Font.Name();
    VC->Font.Size = Size;
    VC->Font.Bold = gfx::HasStyle(Style, gfx::fsBold);
    VC->Font.Italic = gfx::HasStyle(Style, gfx::fsItalic);
    VC->Font.Underline = gfx::HasStyle(Style, gfx::fsUnderline);
    VC->Font.StrikeOut = gfx::HasStyle(Style, gfx::fsStrikeOut);
    const TVectorRect Clip{FScaledRect.Left, FScaledRect.Top, FScaledRect.Right, FScaledRect.Bottom};
    std::vector<std::int32_t> Dx(Out.Dx.begin(), Out.Dx.end());
    VC->ExtTextOutW(Out.X, Out.Y, Out.Options, Clip, Out.Text, FWysiwyg ? &Dx : nullptr);
  };
  // A canvas that shapes takes shaped lines run by run in logical order; so does a canvas that
  // hands text on (a metafile) for every line that is shaped or holds right-to-left text, and so
  // does the recording for an export, so that whoever reads them orders and shapes each run as
  // the screen does. Other lines go character by character in visual order.
  const bool InOrder = FShaped || !Order.empty();
  const bool LogicalRuns = Shape || (C.HandsTextOn() && InOrder);
  if (LogicalRuns || (VC && InOrder)) {
    // Runs of one formatting in logical order, each shaped whole from where the characters
    // visually left of it end (the whole line when it has one formatting); a run whose letters
    // join the next run's carries a joiner there, as MeasureLine measured it.
    std::vector<long long> Left(static_cast<std::size_t>(N), 0);
    long long Sum = 0;
    for (int V = 0; V < N; ++V) {
      Left[static_cast<std::size_t>(Logical(V))] = Sum;
      Sum += Adv[static_cast<std::size_t>(Logical(V))];
    }
    for (int A = 0; A < N;) {
      const TrepHTMLTag* RA = Rec(A);
      int B = A + 1;
      while (B < N && SameRun(Rec(B), RA)) ++B;
      gfx::TTextOut Out;
      Out.Shape = true;
      const bool JoinBefore = gfx::JoinsAcross(Text, static_cast<std::size_t>(A));
      const bool JoinAfter = gfx::JoinsAcross(Text, static_cast<std::size_t>(B));
      if (JoinBefore) {
        Out.Text += gfx::ZeroWidthJoiner;
        Out.Dx.push_back(0);
      }
      Out.Text.append(Text, static_cast<std::size_t>(A), static_cast<std::size_t>(B - A));
      Out.Dx.insert(Out.Dx.end(), Adv.begin() + A, Adv.begin() + B);
      if (JoinAfter) {
        Out.Text += gfx::ZeroWidthJoiner;
        Out.Dx.push_back(0);
      }
      long long Along = Sum;
      for (int J = A; J < B; ++J) Along = std::min(Along, Left[static_cast<std::size_t>(J)]);
      Place(Out, RA, Along);
      if (LogicalRuns && !Reads) C.ExtTextOut(Out);
      Record(Out, RA ? RA->Size : FFontSize, RA ? RA->Style : FFont.Style());
      A = B;
    }
    if (LogicalRuns) return;
  }
  for (int A = 0; A < N;) {
    const TrepHTMLTag* RA = Rec(Logical(A));
    int B = A + 1;
    while (B < N && SameRun(Rec(Logical(B)), RA)) ++B;
    gfx::TTextOut Out;
    long long RunWidth = 0;
    for (int V = A; V < B; ++V) {
      const int Lg = Logical(V);
      Out.Text += Text[static_cast<std::size_t>(Lg)];
      Out.Dx.push_back(Adv[static_cast<std::size_t>(Lg)]);
      RunWidth += Adv[static_cast<std::size_t>(Lg)];
    }
    Place(Out, RA, 0);
    if (!Reads) C.ExtTextOut(Out);
    if (!InOrder) Record(Out, RA ? RA->Size : FFontSize, RA ? RA->Style : FFont.Style());
    X += static_cast<int>(RoundL(RunWidth * Cos));
    Y -= static_cast<int>(RoundL(RunWidth * Sin));
    A = B;
  }
}

// ---------------------------------------------------------------------------------------------

namespace {

// The instances waiting for a layout scope. Made and freed outside any memory account: they
// serve every user in turn (what one text grows them by is trimmed in the scope that grew it).
struct TLayoutPool {
  std::mutex Lock;
  std::vector<std::unique_ptr<TrepDrawText>> Idle;
  std::atomic<std::size_t> Made{0};
  int Started = 0;
  TLayoutPool() {
    rt::TMemoryAccountScope Uncounted(nullptr);
    // Room for every instance kept, so that giving one back never allocates.
    Idle.reserve(MaxIdleLayouts);
  }
};

TLayoutPool& Pool() {
  static TLayoutPool P;
  return P;
}

// The instance of the thread's outermost scope, while one is open.
thread_local TrepDrawText* ThreadLayout = nullptr;

std::unique_ptr<TrepDrawText> MakeLayout() {
  rt::TMemoryAccountScope Uncounted(nullptr);
  auto D = std::make_unique<TrepDrawText>();
  Pool().Made.fetch_add(1, std::memory_order_relaxed);
  return D;
}

void FreeLayout(TrepDrawText* D) noexcept {
  rt::TMemoryAccountScope Uncounted(nullptr);
  delete D;
  Pool().Made.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace

TrepLayoutScope::TrepLayoutScope() : FLayout(ThreadLayout), FOutermost(ThreadLayout == nullptr) {
  if (!FOutermost) return;
  TLayoutPool& P = Pool();
  std::unique_ptr<TrepDrawText> D;
  {
    std::lock_guard<std::mutex> G(P.Lock);
    if (!P.Idle.empty()) {
      D = std::move(P.Idle.back());
      P.Idle.pop_back();
    }
  }
  if (!D) D = MakeLayout();
  FLayout = D.release();
  ThreadLayout = FLayout;
}

TrepLayoutScope::~TrepLayoutScope() {
  if (!FOutermost) return;
  ThreadLayout = nullptr;
  // Trimmed here, under the account that grew it.
  FLayout->TrimKept();
  TLayoutPool& P = Pool();
  {
    std::lock_guard<std::mutex> G(P.Lock);
    if (P.Idle.size() < MaxIdleLayouts) {
      P.Idle.emplace_back(FLayout);
      return;
    }
  }
  FreeLayout(FLayout);
}

std::size_t LayoutInstances() { return Pool().Made.load(std::memory_order_relaxed); }

void repDrawTextInitialization() {
  TLayoutPool& P = Pool();
  {
    std::lock_guard<std::mutex> G(P.Lock);
    if (P.Started++ != 0) return;
  }
  // The faces memos use most are loaded now rather than on a session's first request, and the
  // first instance is made for the first report.
  for (const char* Family : {"Arial", "Times New Roman", "Courier New"})
    for (int Style = 0; Style < 4; ++Style) gfx::FindFace(Family, Style & 1, Style & 2);
  for (int Style = 0; Style < 4; ++Style) gfx::FallbackFaces(Style & 1, Style & 2);
  TrepLayoutScope First;
}

void repDrawTextFinalization() {
  TLayoutPool& P = Pool();
  std::vector<std::unique_ptr<TrepDrawText>> Idle;
  {
    std::lock_guard<std::mutex> G(P.Lock);
    if (P.Started == 0 || --P.Started != 0) return;
    for (auto& D : P.Idle) Idle.push_back(std::move(D));
    P.Idle.clear();
  }
  for (auto& D : Idle) FreeLayout(D.release());
}
