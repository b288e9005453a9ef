// Preview arithmetic without windows: scroll clamping, page rows, page lookup, zoom modes, page
// numbers, progress pacing, page settings and text search over drawn pages.
#include "report/engine/repPreviewLayout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/rt/Unicode.h"
#include "platform/rt/Variants.h"
#include "report/engine/repPrinter.h"
#include "report/engine/repRes.h"
#include "report/engine/repInPlaceEditors.h"
#include "report/engine/repUtils.h"

namespace {

// A4 at 96 pixels per inch: the placeholder of a page that is not there.
constexpr int kA4Width = 794;
constexpr int kA4Height = 1123;
// Gap between pages and rows, and the margin the layout pass keeps beside the pages.
constexpr int kGap = 10;
constexpr int kSideRoom = 26;
// Pages either side of the first visible one that a lookup scans.
constexpr int kScanNeighbours = 20;
// Zoom limits: written, and reached with the wheel.
constexpr double kMinZoom = 0.25;
constexpr double kMinWheelZoom = 0.3;
// Pages laid out one by one while a report is still running.
constexpr int kIncrementalPages = 50;

// Every zoomed size and position in this file is rounded through this one function, so page sizes
// in AddPage, placeholder bounds in GetPageBounds and hit rectangles in ScrollToFoundText all
// round the same way.
int RoundI(double X) { return RoundHalfEven(X); }


// Milliseconds from a steady clock, cut to 32 bits. The count wraps, but the unsigned subtraction
// in InternalOnProgress still gives the right elapsed time across a wrap.
std::uint32_t SteadyTicks() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Keeps only what R and Clip share; an empty rectangle where they share nothing.
gfx::TRect Clipped(gfx::TRect R, const std::optional<gfx::TRect>& Clip) {
  // With no clip, the rectangle comes back unchanged.
  if (!Clip) return R;
  R.Left = std::max(R.Left, Clip->Left);
  R.Top = std::max(R.Top, Clip->Top);
  // Right is held at or beyond the new Left, so a rectangle wholly outside the clip collapses to
  // zero width rather than turning inside out. Example: R {0,0,10,10} with clip {20,0,30,10} gives
  // Left 20 and Right max(20, 10) = 20, which is empty.
  R.Right = std::max(R.Left, std::min(R.Right, Clip->Right));
  R.Bottom = std::max(R.Top, std::min(R.Bottom, Clip->Bottom));
  return R;
}

// Zero or negative width or height both count as empty, so cells collapsed by Clipped are skipped
// by CellsBounds.
bool IsEmptyRect(const gfx::TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

// The smallest rectangle holding the cells [From, To) that show; Fallback when none does.
gfx::TRect CellsBounds(const std::vector<gfx::TRect>& Cells, std::size_t From, std::size_t To,
                       const gfx::TRect& Fallback) {
  // U stays unset until the first cell that shows. A To beyond the vector's end is tolerated by
  // the loop bound.
  std::optional<gfx::TRect> U;
  for (std::size_t I = From; I < To && I < Cells.size(); ++I) {
    const gfx::TRect& C = Cells[I];
    if (IsEmptyRect(C)) continue;
    U = U ? gfx::TRect{std::min(U->Left, C.Left), std::min(U->Top, C.Top), std::max(U->Right, C.Right),
                       std::max(U->Bottom, C.Bottom)}
          : C;
  }
  return U ? *U : Fallback;
}

// Collects every text output of a page drawing: the memos' lines as written with the cell of each
// character, other text as it is drawn.
class TTextCollector : public gfx::TCanvas {
public:
  // Drawing calls that produce no text are swallowed, so only ReadText and ExtTextOut add to
  // Texts.
  void FillRect(const gfx::TRect&) override {}
  void Rectangle(int, int, int, int) override {}
  void Ellipse(int, int, int, int) override {}
  bool GeometricLine(int, int, int, int, const gfx::TGeometricPen&) override { return true; }
  bool ReadsText() const override { return true; }
  // Each character cell is clipped to the line's clip. Bounds is the union of the cells that still
  // show, or a value-initialized rectangle when none does.
  void ReadText(const gfx::TTextLine& L) override {
    TrepDrawnText D;
    D.Text = L.Text;
    D.Cells.reserve(L.Cells.size());
    for (const gfx::TRect& C : L.Cells) D.Cells.push_back(Clipped(C, L.Clip));
    D.Bounds = CellsBounds(D.Cells, 0, D.Cells.size(), {});
    Texts.push_back(std::move(D));
  }
  void ExtTextOut(const gfx::TTextOut& T) override {
    // Width is the sum of the per-character advances; height is the font height without its sign.
    // Example: Dx {7,7,8} with FontHeight -12 gives a 22 by 12 box at (X, Y).
    int W = 0;
    for (int D : T.Dx) W += D;
    const int H = std::abs(T.FontHeight);
    TrepDrawnText D;
    D.Text = T.Text;
    D.Bounds = Clipped({T.X, T.Y, T.X + W, T.Y + H}, T.Clip);
    // Unturned text with an advance for each character: each one's cell, left to right.
    if (T.Escapement == 0 && T.Dx.size() == T.Text.size()) {
      // Cells start at the text origin and step by each advance. A negative advance moves X back,
      // but its own cell is given zero width.
      int X = T.X;
      for (int A : T.Dx) {
        D.Cells.push_back(Clipped({X, T.Y, X + std::max(A, 0), T.Y + H}, T.Clip));
        X += A;
      }
    }
    // Turned text, or text without one advance per character, keeps Cells empty, so a hit in it is
    // placed at the whole text's Bounds by repSearchPages.
    Texts.push_back(std::move(D));
  }
  std::vector<TrepDrawnText> Texts;

protected:
  void DrawLine(int, int, int, int) override {}
};

// Hebrew points and cantillation, and Arabic vowel marks: written over or under a letter, left
// out by most writers.
bool IsPoint(char16_t C) {
  // The ranges are compared on single UTF-16 units. Every point listed lies in the basic plane, so
  // no surrogate handling is needed here.
  return (C >= 0x0591 && C <= 0x05BD) || C == 0x05BF || C == 0x05C1 || C == 0x05C2 || C == 0x05C4 ||
         C == 0x05C5 || C == 0x05C7 || (C >= 0x0610 && C <= 0x061A) || (C >= 0x064B && C <= 0x065F) ||
         C == 0x0670 || (C >= 0x06D6 && C <= 0x06DC) || (C >= 0x06DF && C <= 0x06E4) || C == 0x06E7 ||
         C == 0x06E8 || (C >= 0x06EA && C <= 0x06ED);
}

// Characters nobody sees: bidirectional marks, embeddings and isolates, joiners, the soft hyphen.
bool IsInvisible(char16_t C) {
  // These units are dropped from the needle and skipped in the text by repFindInText, so a mark
  // inside a word does not split a match.
  return C == 0x00AD || C == 0x061C || (C >= 0x200B && C <= 0x200F) || (C >= 0x202A && C <= 0x202E) ||
         (C >= 0x2060 && C <= 0x2069) || C == 0xFEFF;
}

// Needle and text are both upper-cased through this one call, so a case-insensitive search
// compares like with like.
std::u16string Upper(const std::u16string& S) { return rt::WideUpperCase(S); }

} // namespace

// ---------------------------------------------------------------------------------------------
// TrepScrollWin

void TrepScrollWin::SetPosition(TrepScrollAxis& A, int Orientation, int Value) {
  // The callback hears the requested value before clamping and before the equality check, so it
  // fires even when the position does not move.
  if (OnScrollPosChange) OnScrollPosChange(this, Orientation, Value);
  // Clamped to [0, Range - Page]. Example: Range 1000, Page 300, Value 900 gives 700. When Page
  // exceeds Range, the upper bound is negative and the value ends at 0.
  if (Value > A.Range - A.Page) Value = A.Range - A.Page;
  if (Value < 0) Value = 0;
  // An unchanged position stops here, so HorzPositionChanged and VertPositionChanged run only on a
  // real move.
  if (Value == A.Position) return;
  A.Position = Value;
  if (Orientation == 0) HorzPositionChanged();
  else VertPositionChanged();
}

void TrepScrollWin::SetRange(TrepScrollAxis& A, int Orientation, int Value) {
  // The callback gets the largest reachable position, Range - Page, and is skipped when that is
  // negative. The range is stored either way. The position is not re-clamped here; UpdatePages
  // re-sets both positions after changing ranges.
  if (OnScrollMaxChange && Value - A.Page >= 0) OnScrollMaxChange(this, Orientation, Value - A.Page);
  A.Range = Value;
}

void TrepScrollWin::SetHorzPosition(int Value) { SetPosition(FHorz, 0, Value); }
void TrepScrollWin::SetVertPosition(int Value) { SetPosition(FVert, 1, Value); }
void TrepScrollWin::SetHorzRange(int Value) { SetRange(FHorz, 0, Value); }
void TrepScrollWin::SetVertRange(int Value) { SetRange(FVert, 1, Value); }

// Re-applying the unchanged range makes OnScrollMaxChange report the maximum for the new page
// size.
void TrepScrollWin::SetHorzPage(int Value) {
  FHorz.Page = Value;
  SetHorzRange(FHorz.Range);
}

void TrepScrollWin::SetVertPage(int Value) {
  FVert.Page = Value;
  SetVertRange(FVert.Range);
}

void TrepScrollWin::Scroll(bool Vertical, TrepScrollCode Code) {
  TrepScrollAxis& A = Vertical ? FVert : FHorz;
  int P = A.Position;
  switch (Code) {
    case scLineUp: P -= SmallChange; break;
    case scLineDown: P += SmallChange; break;
    case scPageUp: P -= LargeChange; break;
    case scPageDown: P += LargeChange; break;
    case scTop: P = 0; break;
    // Bottom asks for the full range; SetPosition clamps it to Range - Page.
    case scBottom: P = A.Range; break;
  }
  SetPosition(A, Vertical ? 1 : 0, P);
}

// ---------------------------------------------------------------------------------------------
// TrepPageList

void TrepPageList::AddPage(int AWidth, int AHeight, double Zoom) {
  // Sizes are scaled by Zoom and rounded once here; offsets stay zero until CalcBounds places the
  // page. Example: 794 wide at zoom 0.5 is 397.
  FItems.push_back({RoundI(Zoom * AHeight), RoundI(Zoom * AWidth), 0, 0});
}

// Packs pages left to right into rows no wider than ClientWidth, centres each row, and stacks rows
// with kGap between them, starting kGap from the top.
void TrepPageList::CalcBounds(int ClientWidth) {
  FMaxWidth = 0;
  int Y = kGap;
  std::size_t I = 0;
  while (I < FItems.size()) {
    const std::size_t RowStart = I;
    int X = 0, RowHeight = 0;
    // The X == 0 test always puts at least one page in a row, even one wider than the client, so
    // the outer loop always advances.
    while (I < FItems.size() && (X == 0 || X + FItems[I].Width <= ClientWidth)) {
      FItems[I].OffsetX = X;
      FItems[I].OffsetY = Y;
      RowHeight = std::max(RowHeight, FItems[I].Height);
      // X ends one kGap past the row's last page; FMaxWidth and the centring below both take that
      // trailing gap into account.
      X += FItems[I].Width + kGap;
      ++I;
    }
    FMaxWidth = std::max(FMaxWidth, X);
    // Centres the row in the client width. Example: client 1000 and two pages 400 wide give X 820
    // and Shift (1000 - 820 + 10) / 2 = 95, plus 10, so the pages sit at 105 and 515. A row wider
    // than the client gets only the kGap indent.
    int Shift = (ClientWidth - X + kGap) / 2;
    if (Shift < 0) Shift = 0;
    Shift += kGap;
    for (std::size_t K = RowStart; K < I; ++K) FItems[K].OffsetX += Shift;
    // The next row starts below the tallest page of this one.
    Y += RowHeight + kGap;
  }
}

// Binary search for the last page whose top is at or above OffsetY. With no X given, one fifth of
// the middle page's height is added as slack. Example: height 1000, top 1010, offset 850 gives
// slack 200, so that page already counts as current. The result is -1 when the offset lies above
// every page or there are none.
int TrepPageList::FindPage(int OffsetY, int OffsetX) const {
  int Lo = 0, Hi = Count() - 1;
  while (Hi >= Lo) {
    const int Mid = (Lo + Hi) / 2;
    const int Slack = OffsetX != 0 ? 0 : RoundI(FItems[static_cast<std::size_t>(Mid)].Height / 5.0);
    if (FItems[static_cast<std::size_t>(Mid)].OffsetY > OffsetY + Slack) Hi = Mid - 1;
    else Lo = Mid + 1;
  }
  // Pages in one row share a top, so Hi is the last page of the matching row. Without an X, that
  // row's last page is the answer.
  if (OffsetX == 0) return Hi;
  // Scans up to kScanNeighbours pages either side of Hi for one whose rectangle, edges included,
  // holds the point. This finds the right page in a row of several.
  for (int I = std::max(0, Hi - kScanNeighbours); I <= Hi + kScanNeighbours && I < Count(); ++I) {
    const TrepPageItem& P = FItems[static_cast<std::size_t>(I)];
    if (OffsetX >= P.OffsetX && OffsetX <= P.OffsetX + P.Width && OffsetY >= P.OffsetY &&
        OffsetY <= P.OffsetY + P.Height)
      return I;
  }
  // A point in a gap between pages falls back to the row result.
  return Hi;
}

gfx::TRect TrepPageList::GetPageBounds(int Index, int ClientWidth, double Scale, bool RTL) const {
  gfx::TRect R{};
  if (Index < 0 || Index >= Count()) {
    // An index with no page gets an A4-sized placeholder, centred when it fits the client width
    // and otherwise set kGap from the left.
    R.Left = ClientWidth >= Scale * kA4Width ? RoundI((ClientWidth - Scale * kA4Width) / 2) : kGap;
    R.Top = RoundI(Scale * kGap);
    R.Right = R.Left + RoundI(Scale * kA4Width);
    R.Bottom = R.Top + RoundI(Scale * kA4Height);
    return R;
  }
  const TrepPageItem& P = FItems[static_cast<std::size_t>(Index)];
  // Right-to-left layout mirrors the page across the client width: a 400-wide page at offset 105
  // in a 1000-wide client starts at 495.
  R.Left = RTL ? ClientWidth - P.Width - P.OffsetX : P.OffsetX;
  R.Top = P.OffsetY;
  R.Right = R.Left + P.Width;
  R.Bottom = R.Top + P.Height;
  return R;
}

gfx::TPoint TrepPageList::GetMaxBounds() const {
  // An empty list has no extent. Otherwise the height is taken from the last page's bottom and the
  // width from the widest row as CalcBounds measured it.
  if (FItems.empty()) return {0, 0};
  return {FMaxWidth, FItems.back().OffsetY + FItems.back().Height};
}

// ---------------------------------------------------------------------------------------------
// Text search

std::vector<TrepDrawnText> repDrawnTexts(TrepCustomPreviewPages& Pages, int Index) {
  // The page is drawn into a collector that keeps only text, so the rectangles found are in the
  // coordinates DrawPage gives for these arguments. ScrollToFoundText later multiplies them by the
  // workspace zoom.
  TTextCollector C;
  Pages.DrawPage(Index, C, 1, 1, 0, 0, false);
  return std::move(C.Texts);
}

// Returns the hit's start in Text and sets Len to the number of Text units it covers, which can
// exceed the needle's length when skipped units lie inside the hit. On a miss it returns npos with
// Len 0.
std::size_t repFindInText(const std::u16string& Text, const std::u16string& Needle, bool CaseSensitive,
                          std::size_t& Len) {
  Len = 0;
  std::u16string N;
  for (const char16_t C : Needle)
    if (!IsInvisible(C)) N += C;
  // A needle made only of invisible units never matches.
  if (N.empty()) return std::u16string::npos;
  // Points typed are looked for as typed; a text typed without them finds the letters pointed or
  // not.
  const bool PointsCount = std::any_of(N.begin(), N.end(), IsPoint);
  if (!CaseSensitive) N = Upper(N);
  const std::u16string T = CaseSensitive ? Text : Upper(Text);
  auto Skipped = [PointsCount](char16_t C) { return IsInvisible(C) || (!PointsCount && IsPoint(C)); };
  // With nothing to skip in the text, a plain find is enough and the hit is exactly the needle's
  // length.
  if (std::none_of(T.begin(), T.end(), Skipped)) {
    const std::size_t Pos = T.find(N);
    if (Pos != std::u16string::npos) Len = N.size();
    return Pos;
  }
  // The text without what is skipped, each of its units with its place in the text.
  std::u16string H;
  // At maps each unit of the reduced text back to its index in T, so a hit found in H can be
  // reported in T's positions.
  std::vector<std::size_t> At;
  H.reserve(T.size());
  At.reserve(T.size());
  for (std::size_t I = 0; I < T.size(); ++I)
    if (!Skipped(T[I])) {
      H += T[I];
      At.push_back(I);
    }
  const std::size_t Pos = H.find(N);
  if (Pos == std::u16string::npos) return Pos;
  // End is one past the T index of the needle's last unit. Example: text "A", U+200B, "B" with
  // needle "AB" gives H "AB" and At {0, 2}, so Pos 0, End 3, Len 3, and the result is 0.
  std::size_t End = At[Pos + N.size() - 1] + 1;
  // The points of the hit's last letter are the letter's.
  while (End < T.size() && IsPoint(T[End])) ++End;
  // Len runs from the first matched unit to End, so it takes in every skipped unit between and any
  // points after the last letter.
  Len = End - At[Pos];
  return At[Pos];
}

// Two modes share the state. With FindAll, each drawn text on pages FromPage..ToPage yields at
// most one hit, its first, into Hits. Otherwise it stops at the first hit past LastFoundPage and
// LastHitRecord, which FindNext then continues from. It returns whether anything was found.
bool repSearchPages(TrepCustomPreviewPages& Pages, TrepSearchState& S) {
  S.Found = false;
  S.Capped = false;
  S.Hits.clear();
  S.HitPages.clear();
  // A find-all always starts again at FromPage, clamped to 0. A single find resumes from the
  // stored page.
  if (S.FindAll) S.LastFoundPage = std::max(0, S.FromPage);
  if (S.LastFoundPage < 0) S.LastFoundPage = 0;
  if (S.Text.empty()) return false;
  // ToPage is inclusive and bounded by the page count; a negative ToPage means every page.
  const int Count = S.ToPage >= 0 ? std::min(Pages.Count(), S.ToPage + 1) : Pages.Count();
  while (S.LastFoundPage < Count) {
    // OnPage can stop the search before a page is drawn. What was collected so far stays, and
    // Found stays false.
    if (S.OnPage && !S.OnPage(S.LastFoundPage)) break;
    const std::vector<TrepDrawnText> Texts = repDrawnTexts(Pages, S.LastFoundPage);
    for (int Rec = 0; Rec < static_cast<int>(Texts.size()); ++Rec) {
      const TrepDrawnText& D = Texts[static_cast<std::size_t>(Rec)];
      const std::u16string& T = D.Text;
      std::size_t Len = 0;
      const std::size_t Pos = repFindInText(T, S.Text, S.CaseSensitive, Len);
      if (Pos == std::u16string::npos) continue;
      // Texts up to the previous hit's record on this page are passed over, so FindNext moves to
      // the next drawn text with a match. LastHitRecord goes back to -1 whenever the search moves
      // to the next page.
      if (Rec <= S.LastHitRecord) continue;
      // The characters found, where they are drawn.
      const gfx::TRect Found = CellsBounds(D.Cells, Pos, Pos + Len, D.Bounds);
      if (S.FindAll) {
        // The cap is tested before adding, so the first hit past MaxHits sets Capped and returns
        // with exactly MaxHits hits. A MaxHits of zero or less means no cap.
        if (S.MaxHits > 0 && static_cast<int>(S.Hits.size()) >= S.MaxHits) {
          S.Capped = true;
          return true;
        }
        // Up to 10 characters either side of the hit.
        const std::size_t From = Pos > 10 ? Pos - 10 : 0;
        const std::size_t SnipLen = std::min(T.size() - From, (Pos - From) + Len + 10);
        S.Hits.push_back({S.LastFoundPage, T.substr(From, SnipLen), Found});
        // Pages are searched in order: a page already listed is the last one.
        if (S.HitPages.empty() || S.HitPages.back() != S.LastFoundPage) S.HitPages.push_back(S.LastFoundPage);
        continue;
      }
      // A single find records where the hit is drawn and which record it was, so the next call
      // resumes past it.
      S.Found = true;
      S.FoundRect = Found;
      S.LastHitRecord = Rec;
      return true;
    }
    ++S.LastFoundPage;
    S.LastHitRecord = -1;
  }
  // A single find that ran off the last page returns false with Found false, while its
  // LastFoundPage is left at Count.
  return S.FindAll && !S.Hits.empty();
}

// ---------------------------------------------------------------------------------------------
// Outline

namespace {

// LevelDown and LevelUp bracket each child read, so the outline's cursor is back at this level
// before the next GetItem. The child list is filled before the node is moved into Into.
void ReadLevel(TrepCustomOutline& O, std::vector<TrepOutlineNode>& Into, int Depth) {
  const int N = O.Count();
  for (int I = 0; I < N; ++I) {
    TrepOutlineNode Node;
    O.GetItem(I, Node.Text, Node.Page, Node.Top);
    // Below repMaxOutlineDepth a node is kept but its children are not read.
    if (Depth < repMaxOutlineDepth) {
      O.LevelDown(I);
      ReadLevel(O, Node.Children, Depth + 1);
      O.LevelUp();
    }
    Into.push_back(std::move(Node));
  }
}

} // namespace

std::vector<TrepOutlineNode> repOutlineTree(TrepCustomOutline& Outline) {
  std::vector<TrepOutlineNode> R;
  // The outline is set to its root before reading and again after, so it is left at the root
  // whichever branch was read last.
  Outline.LevelRoot();
  ReadLevel(Outline, R, 1);
  Outline.LevelRoot();
  return R;
}

// ---------------------------------------------------------------------------------------------
// TrepPreviewWorkspace

TrepPreviewWorkspace::TrepPreviewWorkspace() {
  // Pixels moved by one line step and by one page step in Scroll.
  SmallChange = 8;
  LargeChange = 300;
}

void TrepPreviewWorkspace::Resize(int AWidth, int AHeight) {
  FClientWidth = AWidth;
  FClientHeight = AHeight;
  // The visible size becomes each axis's page, which re-reports the scroll maximum through
  // SetRange.
  SetHorzPage(AWidth);
  SetVertPage(AHeight);
}

void TrepPreviewWorkspace::UpdateScrollBars() {
  const gfx::TPoint M = FPageList.GetMaxBounds();
  // A kGap margin is left past the right edge and under the bottom of the pages.
  SetHorzRange(M.X + kGap);
  SetVertRange(M.Y + kGap);
}

void TrepPreviewWorkspace::ShowPage(int APageNo) {
  // DisableUpdate is raised while a page number is set by scrolling, an outline click or a search
  // hit, so the scroll already made is not replaced by a jump to the page's top.
  if (DisableUpdate) return;
  // Scrolls so the page's top sits kGap below the view's top edge, showing the gap above it.
  SetVertPosition(FPageList.GetPageBounds(APageNo - 1, FClientWidth, Zoom, RTLLanguage).Top - kGap);
}

void TrepPreviewWorkspace::SetPosition(int PageN, int Top) {
  if (PreviewPages == nullptr) return;
  TrepReportPage* P = PreviewPages->GetPage(PageN - 1);
  if (P == nullptr) return;
  // Top is measured from the page's top margin, in the units fr01cm converts. Margin and Top are
  // added and then zoomed. A Top of 0 shows the whole page from its edge instead.
  const int A = Top == 0 ? 0 : RoundI((P->TopMargin * fr01cm + Top) * Zoom);
  SetVertPosition(FPageList.GetPageBounds(PageN - 1, FClientWidth, Zoom, RTLLanguage).Top + A - kGap);
}

int TrepPreviewWorkspace::GetTopPosition() {
  if (PreviewPages == nullptr) return 0;
  TrepReportPage* P = PreviewPages->GetPage(PageNo - 1);
  if (P == nullptr) return 0;
  const int PageTop = FPageList.GetPageBounds(PageNo - 1, FClientWidth, Zoom, RTLLanguage).Top;
  // The inverse of SetPosition: the view's top relative to the current page, unzoomed, less the
  // top margin.
  return RoundI((VertPosition() - PageTop + kGap) / Zoom - P->TopMargin * fr01cm);
}

// Content follows the pointer: dragging down by 30 pixels lowers the vertical position by 30.
void TrepPreviewWorkspace::HandScroll(int FromX, int FromY, int X, int Y) {
  SetHorzPosition(HorzPosition() + FromX - X);
  SetVertPosition(VertPosition() + FromY - Y);
}

int TrepPreviewWorkspace::PageAtPoint(int X, int Y) const {
  // Client X turns into a layout X, mirrored when right-to-left, to match the offsets FindPage
  // compares.
  const int PX = RTLLanguage ? FClientWidth - FOffset.X - X : X + FOffset.X;
  return FPageList.FindPage(Y + FOffset.Y, PX);
}

// Turns a band in client pixels into unzoomed page units measured from the page's printable
// corner. With mirrored margins, odd indices, which are even page numbers, measure from the right
// margin.
TrepRect TrepPreviewWorkspace::SelectionToPage(const gfx::TRect& Band, int Index) {
  TrepRect R;
  const gfx::TRect PR = FPageList.GetPageBounds(Index, FClientWidth, Zoom, RTLLanguage);
  TrepReportPage* P = PreviewPages != nullptr ? PreviewPages->GetPage(Index) : nullptr;
  double M = 0, TopM = 0;
  if (P != nullptr) {
    M = P->MirrorMargins && Index % 2 == 1 ? P->RightMargin : P->LeftMargin;
    TopM = P->TopMargin;
  }
  const double OX = PR.Left - FOffset.X + M * fr01cm * Zoom;
  const double OY = PR.Top - FOffset.Y + TopM * fr01cm * Zoom;
  // Each side is taken as min or max, so a band dragged in any direction gives the same rectangle.
  R.Left = (std::min(Band.Left, Band.Right) - OX) / Zoom;
  R.Right = (std::max(Band.Left, Band.Right) - OX) / Zoom;
  R.Top = (std::min(Band.Top, Band.Bottom) - OY) / Zoom;
  R.Bottom = (std::max(Band.Top, Band.Bottom) - OY) / Zoom;
  return R;
}

// FOffset keeps the last positions for hit tests, selection and ScrollToFoundText.
void TrepPreviewWorkspace::HorzPositionChanged() { FOffset.X = HorzPosition(); }

void TrepPreviewWorkspace::VertPositionChanged() {
  FOffset.Y = VertPosition();
  if (IsThumbnail || FPreview == nullptr) return;
  DisableUpdate = true;
  // The preview's SavedPageNo overrides the page found from the scroll position; FindPage's index
  // is turned into a page number. Thumbnails never report a page.
  FPreview->PageScrolled(FPreview->SavedPageNo != -1 ? FPreview->SavedPageNo : FPageList.FindPage(FOffset.Y, 0) + 1);
  DisableUpdate = false;
}

// ---------------------------------------------------------------------------------------------
// TrepPreview

TrepPreview::TrepPreview() : TickCount(SteadyTicks) {
  FWorkspace.SetPreview(this);
  FThumbnail.SetPreview(this);
  FThumbnail.IsThumbnail = true;
  // Thumbnails keep a fixed zoom; UpdatePages sets the same value again each time.
  FThumbnail.Zoom = 0.1;
  UseReportHints = true;
  // The editors registered for the preview: copy and paste of objects' content go through them.
  SetInPlaceEditorsList(ComponentEditorsRegistry().CreateEditorsInstances(evPreview, this));
}

TrepPreview::~TrepPreview() {
  ClearAllTabs();
  // A report still pointing at this preview is cut loose, so it keeps no pointer to a destroyed
  // control.
  if (Report != nullptr && Report->Preview() == this) Report->SetPreview(nullptr);
  // The first tab's report may not be the one shown last.
  if (!FTabs.empty() && FTabs[0]->Report != nullptr && FTabs[0]->Report->Preview() == this)
    FTabs[0]->Report->SetPreview(nullptr);
  FTabs.clear();
}

// Returns false when nothing was attached here: a call made from inside the preview, or a report
// sent to a tab of its own.
bool TrepPreview::Init(TrepReport* AReport, TrepCustomPreviewPages* APreviewPages) {
  if (FCalledFromPreview) return false;
  DropFreedReports();
  if (FInitialized && EachReportInTab && AReport != nullptr) {
    AddPreviewTabOrSwitch(AReport);
    return false;
  }
  Report = AReport;
  FPreviewPages = APreviewPages;
  TrepCustomPreview::PreviewPages = APreviewPages;
  FWorkspace.PreviewPages = APreviewPages;
  FThumbnail.PreviewPages = APreviewPages;
  ResetSearch();
  AllowF3 = false;
  if (FInitialized && !FTabs.empty()) {
    // A report attached again that a tab already shows is shown there (a drill-down hands its
    // report back to the control); any other report goes to the first tab.
    for (int I = 1; I < TabCount(); ++I) {
      const TrepPreviewTabItem& T = *FTabs[static_cast<std::size_t>(I)];
      if (T.Report == AReport && T.PreviewPages == APreviewPages) {
        // The tab already showing is only re-laid out; another tab is switched to.
        if (I == FCurTab) UpdatePages();
        else SetCurrentTab(I);
        return true;
      }
    }
    TrepPreviewTabItem& T0 = *FTabs[0];
    // The same pages attached again keep their place (a drill-down comes back through here).
    const bool Same = T0.Report == AReport && T0.PreviewPages == APreviewPages;
    T0.Report = AReport;
    T0.ReportHandle = rt::VarFromObject(AReport);
    T0.PreviewPages = APreviewPages;
    // A cleared detail page makes RefreshReport prepare the whole report for this tab.
    T0.DetailPage.clear();
    if (FCurTab != 0) {
      SetCurrentTab(0);
    } else {
      UpdatePages();
      // Different pages start at page one; the same pages keep the current page and scroll.
      if (!Same) First();
    }
    return true;
  }
  if (!FInitialized && AReport != nullptr) {
    // Report zoom settings are read only on the first Init. A stored zoom below kMinZoom is raised
    // to it.
    if (AReport->PreviewOptions.ZoomMode != zmDefault) FZoomMode = AReport->PreviewOptions.ZoomMode;
    else FZoom = std::max(kMinZoom, AReport->PreviewOptions.Zoom);
  }
  if (FTabs.empty()) {
    auto T = std::make_unique<TrepPreviewTabItem>();
    // The tab is named after the report's file name when there is one, otherwise its object name.
    if (AReport != nullptr) T->Name = !AReport->FileName.empty() ? repFileBaseName(AReport->FileName) : AReport->Name();
    T->Report = AReport;
    T->ReportHandle = rt::VarFromObject(AReport);
    T->PreviewPages = APreviewPages;
    T->Zoom = FZoom;
    T->ZoomMode = FZoomMode;
    FTabs.push_back(std::move(T));
    FCurTab = 0;
  }
  // UpdatePages runs after FInitialized is set and before First, so page one is shown against a
  // fresh layout.
  FInitialized = true;
  UpdatePages();
  First();
  return true;
}

void TrepPreview::UnInit(TrepCustomPreviewPages* APreviewPages) {
  // A report that lets go of its pages (it is going away) is dropped too, so no pointer to it
  // stays behind: so are the tabs of those pages, and the detail-page tabs of that report, whose
  // pages refer to it.
  TrepReport* Going = nullptr;
  // The last tab holding these pages with a report names the going report; the preview's own
  // report overrides it when it owns those pages.
  for (const auto& T : FTabs)
    if (T->PreviewPages == APreviewPages && T->Report != nullptr) Going = T->Report;
  if (Report != nullptr && Report->Preview() == this && Report->PreviewPages() == APreviewPages) Going = Report;
  if (!FTabs.empty()) {
    // When some tab stays, the preview carries on showing it and nothing is detached.
    if (DropTabs([&](const TrepPreviewTabItem& T) {
          return T.PreviewPages == APreviewPages || (Going != nullptr && T.Report == Going);
        }))
      return;
  } else if (APreviewPages != FPreviewPages && Going == nullptr) {
    return;
  }
  DetachAll();
}

// Removes every tab the predicate picks. It first switches to a tab that stays, the current one if
// possible, otherwise the highest-indexed keeper. Returns whether any tab is left.
bool TrepPreview::DropTabs(const std::function<bool(const TrepPreviewTabItem&)>& Drops) {
  const auto At = [&](int I) { return Drops(*FTabs[static_cast<std::size_t>(I)]); };
  // A tab that stays is shown before the others go.
  int Keep = FCurTab >= 0 && FCurTab < TabCount() && !At(FCurTab) ? FCurTab : -1;
  for (int I = TabCount() - 1; Keep < 0 && I >= 0; --I)
    if (!At(I)) Keep = I;
  if (Keep >= 0 && Keep != FCurTab) SetCurrentTab(Keep);
  // Deleting from the end keeps lower indices valid. Example: tabs 0 to 3 with tab 3 current,
  // dropping tab 1 leaves FCurTab at 2.
  for (int I = TabCount() - 1; I >= 0; --I) {
    if (!At(I)) continue;
    DeleteTab(I);
    if (FCurTab > I) --FCurTab;
  }
  if (!FTabs.empty()) return true;
  // With every tab gone, no tab is current.
  FCurTab = -1;
  return false;
}

// Every pointer to the pages and the report is cleared and both layouts are emptied, so a later
// Init starts as a first one.
void TrepPreview::DetachAll() {
  Report = nullptr;
  FPreviewPages = nullptr;
  TrepCustomPreview::PreviewPages = nullptr;
  FWorkspace.PreviewPages = nullptr;
  FThumbnail.PreviewPages = nullptr;
  FWorkspace.ClearPageList();
  FThumbnail.ClearPageList();
  FInitialized = false;
}

int TrepPreview::PageCount() { return FPreviewPages != nullptr ? FPreviewPages->Count() : 0; }

void TrepPreview::SetPageNo(int Value) {
  // Clamped to [1, PageCount]; with no pages the result is 0.
  if (Value < 1) Value = 1;
  if (Value > PageCount()) Value = PageCount();
  FPageNo = Value;
  FWorkspace.PageNo = Value;
  FThumbnail.PageNo = Value;
  // The page's own scroll is done with FShowingPage raised, so the PageScrolled it sets off does
  // not call back into SetPageNo.
  KeepingPage([&] { FWorkspace.ShowPage(Value); });
  FThumbnail.ShowPage(Value);
  if (OnPageChanged) OnPageChanged(this, FPageNo);
}

void TrepPreview::PageScrolled(int APageNo) {
  // Scroll-driven page changes are ignored while a page is being shown on purpose.
  if (!FShowingPage) SetPageNo(APageNo);
}

// The earlier flag is restored, not cleared, so nested calls keep the outer one's value, and an
// exception restores it too.
void TrepPreview::KeepingPage(const std::function<void()>& Op) {
  const bool Was = FShowingPage;
  FShowingPage = true;
  try {
    Op();
  } catch (...) {
    FShowingPage = Was;
    throw;
  }
  FShowingPage = Was;
}

void TrepPreview::SetZoom(double Value) {
  // The negated test also catches NaN and sends it to kMinZoom.
  if (!(Value >= kMinZoom)) Value = kMinZoom;
  FZoom = Value;
  // An explicit zoom leaves any fit-to-page mode.
  FZoomMode = zmDefault;
  UpdatePages();
}

void TrepPreview::SetZoomMode(TrepZoomMode Value) {
  FZoomMode = Value;
  UpdatePages();
}

// Works out the zoom from the current page's size, then rebuilds both page lists at that zoom and
// re-clamps the scroll positions to the new ranges.
void TrepPreview::UpdatePages() {
  // Does nothing while locked or when there are no pages; callers unlock and call again.
  if (FLocked || PageCount() == 0) return;
  AllowF3 = false;
  const int Index = std::clamp(FPageNo, 1, PageCount()) - 1;
  const gfx::TPoint Size = FPreviewPages->GetPageSize(Index);
  // A page with no height leaves zoom and layout as they were.
  if (Size.Y == 0) return;
  const int W = FWorkspace.ClientWidth(), H = FWorkspace.ClientHeight();
  if (FZoomMode == zmWholePage) {
    // The scroll bar's width is allowed for only when there are at least two pages.
    const int SB = PageCount() >= 2 ? ScrollBarWidth : 0;
    const int PW = std::max(1, W - SB - kSideRoom), PH = std::max(1, H - kSideRoom);
    const double FX = static_cast<double>(Size.X) / PW, FY = static_cast<double>(Size.Y) / PH;
    // Chooses the tighter fit. Example: a page of 794 by 1123 with PW 974 and PH 574 gives FX
    // 0.815 and FY 1.956, so the zoom is 574 / 1123 ≈ 0.511. A page of zero width fits by width
    // over 1.
    FZoom = (!(FX <= FY) || Size.X == 0) ? static_cast<double>(PW) / std::max(1, Size.X) : static_cast<double>(PH) / Size.Y;
  } else if (FZoomMode == zmPageWidth && Size.X > 0) {
    FZoom = static_cast<double>(W - ScrollBarWidth - kSideRoom) / Size.X;
  }
  FWorkspace.Zoom = FZoom;
  FThumbnail.Zoom = 0.1;
  FWorkspace.ClearPageList();
  FThumbnail.ClearPageList();
  // Every page is added again at the new zoom. Thumbnails are not built while a report is running.
  for (int I = 0; I < PageCount(); ++I) {
    const gfx::TPoint P = FPreviewPages->GetPageSize(I);
    FWorkspace.AddPage(P.X, P.Y);
    if (!FRunning) FThumbnail.AddPage(P.X, P.Y);
  }
  // The workspace rows are packed into the client width less the scroll bar and the side room.
  FWorkspace.CalcPageBounds(W - ScrollBarWidth - kSideRoom);
  if (!FRunning) FThumbnail.CalcPageBounds(FThumbnail.ClientWidth());
  FWorkspace.UpdateScrollBars();
  FThumbnail.UpdateScrollBars();
  // Re-setting the current positions clamps them to the ranges just set.
  FWorkspace.SetHorzPosition(FWorkspace.HorzPosition());
  FWorkspace.SetVertPosition(FWorkspace.VertPosition());
  // In whole-page mode the current page is brought to the top, without the scroll changing the
  // page number.
  if (FZoomMode == zmWholePage) KeepingPage([&] { FWorkspace.SetPosition(FPageNo, 0); });
}

void TrepPreview::MouseWheelScroll(int WheelDelta, bool Ctrl, bool Horizontal) {
  if (WheelDelta == 0) return;
  // Only the wheel's direction counts, not how far it turned.
  const int Sign = WheelDelta > 0 ? 1 : -1;
  if (Ctrl) {
    // Each notch changes the zoom by 0.1, never going below kMinWheelZoom. SetZoom then leaves
    // zoom modes.
    double Z = FZoom + Sign / 10.0;
    if (Z < kMinWheelZoom) Z = kMinWheelZoom;
    SetZoom(Z);
    return;
  }
  // 20 pixels a notch; a positive delta scrolls toward the top or left.
  const int Step = -Sign * 20;
  if (Horizontal) FWorkspace.SetHorzPosition(FWorkspace.HorzPosition() + Step);
  else FWorkspace.SetVertPosition(FWorkspace.VertPosition() + Step);
}

bool TrepPreview::MouseWheelScroll(int WheelDelta, rt::TShiftState Shift, bool Horizontal, gfx::TPoint MousePos) {
  if (WheelDelta == 0) return false;
  // The page under the pointer gets the wheel first, at a point turned into pixels from the page's
  // top-left corner.
  const int Index = FPreviewPages != nullptr ? FWorkspace.PageAtPoint(MousePos.X, MousePos.Y) : -1;
  if (Index >= 0 && Index < PageCount()) {
    const gfx::TRect B = FWorkspace.PageList().GetPageBounds(Index, FWorkspace.ClientWidth(), FZoom, FWorkspace.RTLLanguage);
    const int X = MousePos.X + FWorkspace.HorzPosition() - B.Left, Y = MousePos.Y + FWorkspace.VertPosition() - B.Top;
    if (X >= 0 && Y >= 0 && X < B.Width() && Y < B.Height()) {
      TrepPreviewIntEventParams P;
      P.MouseEventType = meMouseWheel;
      P.WheelDelta = WheelDelta;
      P.MousePos = MousePos;
      FPreviewPages->ObjectOver(Index, X, Y, rt::mbLeft, Shift, FZoom, 0, 0, P);
      // A page object that handled the wheel stops the scroll.
      if (P.RetResult) return true;
    }
  }
  // Returns false even when the view scrolled; true only means a page object took the wheel.
  MouseWheelScroll(WheelDelta, (Shift & rt::ssCtrl) != 0, Horizontal);
  return false;
}

void TrepPreview::Unlock() {
  FLocked = false;
  UpdatePages();
}

void TrepPreview::RefreshReport() {
  DropFreedReports();
  if (Report == nullptr) return;
  TrepReport* R = Report;
  // Only tabs after the first can hold a detail page.
  TrepPreviewTabItem* T = FCurTab > 0 ? CurTab() : nullptr;
  const int SavedPage = FPageNo;
  const int SavedLeft = FWorkspace.HorzPosition(), SavedTop = FWorkspace.VertPosition();
  const double SavedZoom = FZoom;
  const TrepZoomMode SavedMode = FZoomMode;
  // While locked, the UpdatePages calls set off during preparation do nothing. Refreshing makes
  // the progress handlers skip clearing the pages.
  Lock();
  Refreshing = true;
  try {
    auto* Detail = T != nullptr && !T->DetailPage.empty() && T->PreviewPages != nullptr
                       ? dynamic_cast<TrepPage*>(R->FindObject(T->DetailPage))
                       : nullptr;
    if (Detail != nullptr) {
      // The page alone into the tab's own pages; the report then has its own pages back, so
      // that it never keeps a store the tab frees.
      TrepCustomPreviewPages* Own = R->PreviewPages();
      T->PreviewPages->Clear();
      R->SetTerminated(false);
      // The report prepares into the tab's own pages for the length of PreparePage. Its own pages
      // are put back both after success and after a failure.
      R->SetPreviewPages(T->PreviewPages);
      try {
        R->PreparePage(Detail);
      } catch (...) {
        R->SetPreviewPages(Own);
        throw;
      }
      R->SetPreviewPages(Own);
    } else {
      R->PrepareReport(true);
    }
    // Zoom and mode are restored before the layout, so the refresh keeps the reader's view.
    FZoom = SavedZoom;
    FZoomMode = SavedMode;
    // Unlocked by hand rather than through Unlock, so the single UpdatePages below lays out after
    // the page number is set.
    FLocked = false;
    SetPageNo(std::min(SavedPage, PageCount()));
    UpdatePages();
  } catch (...) {
    Refreshing = false;
    FLocked = false;
    throw;
  }
  Refreshing = false;
  FWorkspace.SetHorzPosition(SavedLeft);
  // The saved vertical scroll is restored without changing the page number; a report that came
  // back shorter is clamped to its last page after.
  KeepingPage([&] { FWorkspace.SetVertPosition(SavedTop); });
  if (FPageNo > PageCount()) SetPageNo(PageCount());
}

void TrepPreview::Cancel() {
  // Setting the report's terminated flag is the only way a run is stopped from here; nothing
  // happens when idle.
  if (FRunning && Report != nullptr) Report->SetTerminated(true);
}

void TrepPreview::InternalOnProgressStart(TrepReport* Sender, TrepProgressType ProgressType, int Progress) {
  (void)ProgressType, (void)Progress;
  // A refresh keeps the pages it replaces; only a fresh run clears them and drill state first.
  if (Refreshing) return;
  Clear();
  if (Sender != nullptr) Sender->DrillState().Clear();
  FRunning = true;
}

void TrepPreview::InternalOnProgress(TrepReport* Sender, TrepProgressType ProgressType, int Progress) {
  (void)ProgressType;
  if (Refreshing) {
    if (OnPageChanged) OnPageChanged(this, FPageNo);
    return;
  }
  TrepCustomEngine* E = Sender != nullptr ? Sender->Engine() : nullptr;
  const bool Final = E != nullptr && E->FinalPass;
  const int W = FWorkspace.ClientWidth() - ScrollBarWidth - kSideRoom;
  // During the final pass the first kIncrementalPages pages are added and laid out one at a time,
  // so they can be viewed before the run ends.
  if (Final && Progress < kIncrementalPages && FPreviewPages != nullptr && Progress < FPreviewPages->Count()) {
    const gfx::TPoint P = FPreviewPages->GetPageSize(Progress);
    FWorkspace.AddPage(P.X, P.Y);
    FWorkspace.CalcPageBounds(W);
  }
  // The first page starts the clock; the second measures it.
  if (Progress == 0) {
    SetPageNo(1);
    if (Final) UpdatePages();
    FTick = TickCount();
  } else if (Progress == 1) {
    const std::uint32_t Elapsed = TickCount() - FTick;
    // The time between the first two pages sets how often later pages refresh the view. Under 5 ms
    // means every 50th page, under 10 ms every 20th, otherwise every 5th. Example: 7 ms gives 20,
    // so pages 20, 40 and 60 notify.
    FTick = Elapsed < 5 ? 50 : Elapsed < 10 ? 20 : 5;
    SetPageNo(1);
    if (Final) UpdatePages();
  } else if (FTick != 0 && static_cast<unsigned>(Progress) % FTick == 0) {
    if (OnPageChanged) OnPageChanged(this, FPageNo);
    if (Final) FWorkspace.UpdateScrollBars();
  }
}

void TrepPreview::InternalOnProgressStop(TrepReport* Sender, TrepProgressType ProgressType, int Progress) {
  (void)Sender, (void)ProgressType, (void)Progress;
  if (Refreshing) return;
  // FRunning is cleared before UpdatePages, so the thumbnails are built this time.
  FRunning = false;
  if (OnPageChanged) OnPageChanged(this, FPageNo);
  UpdatePages();
  FWorkspace.UpdateScrollBars();
  FThumbnail.UpdateScrollBars();
}

namespace {

// Lock around a prepared-pages operation, unlocked also when it fails.
template <class F>
void WithLock(TrepPreview& P, F&& Op) {
  // Lock makes UpdatePages inert during the operation; Unlock lays the pages out again afterwards,
  // on failure too.
  P.Lock();
  try {
    Op();
  } catch (...) {
    P.Unlock();
    throw;
  }
  P.Unlock();
}

} // namespace

void TrepPreview::SaveToFile(const std::string& FileName) {
  if (FRunning || FPreviewPages == nullptr) return;
  WithLock(*this, [&] { FPreviewPages->SaveToFile(FileName); });
}

void TrepPreview::LoadFromFile(const std::string& FileName) {
  if (FRunning || FPreviewPages == nullptr) return;
  Lock();
  try {
    FPreviewPages->LoadFromFile(FileName, false);
  } catch (...) {
    // The view goes to page one whether the load succeeded or failed, before the layout is
    // rebuilt.
    SetPageNo(1);
    Unlock();
    throw;
  }
  SetPageNo(1);
  Unlock();
}

bool TrepPreview::Export(TrepCustomExportFilter* Filter) {
  if (FRunning || FPreviewPages == nullptr || Filter == nullptr) return false;
  // The current page number is handed to the pages before they export.
  FPreviewPages->CurPreviewPage = FPageNo;
  bool Result = false;
  WithLock(*this, [&] { Result = FPreviewPages->Export(Filter); });
  return Result;
}

bool TrepPreview::Print() {
  if (FRunning || FPreviewPages == nullptr || PageCount() == 0) return false;
  FPreviewPages->CurPreviewPage = FPageNo;
  // The pages lock the control while they print; it is unlocked here whatever happened.
  bool Result = false;
  try {
    Result = FPreviewPages->Print();
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  return Result;
}

void TrepPreview::AddPage() {
  if (FRunning || FPreviewPages == nullptr) return;
  // The page count changes, so the layout is rebuilt before SetPageNo clamps and scrolls against
  // it.
  FPreviewPages->AddEmptyPage(FPageNo - 1);
  UpdatePages();
  SetPageNo(FPageNo);
}

void TrepPreview::DeletePage() {
  if (FRunning || FPreviewPages == nullptr || PageCount() == 0) return;
  FPreviewPages->DeletePage(FPageNo - 1);
  // When the current number reaches the new count it steps back one, never below 1. Example: page
  // 4 of 5, after the delete there are 4 pages, so the current page becomes 3.
  if (FPageNo >= PageCount()) FPageNo = std::max(1, FPageNo - 1);
  UpdatePages();
  SetPageNo(FPageNo);
}

void TrepPreview::Clear() {
  // Pages are not cleared during a run.
  if (FRunning) return;
  if (FPreviewPages != nullptr) {
    Lock();
    try {
      FPreviewPages->Clear();
    } catch (...) {
      FLocked = false;
      throw;
    }
    // The lock flag is cleared directly rather than through Unlock, so no layout runs over pages
    // that were just emptied.
    FLocked = false;
  }
  FWorkspace.ClearPageList();
  FThumbnail.ClearPageList();
  SetPageNo(1);
  // Zero ranges, with the pages' sizes, send every later position to 0.
  FWorkspace.SetHorzRange(0);
  FWorkspace.SetVertRange(0);
  FThumbnail.SetHorzRange(0);
  FThumbnail.SetVertRange(0);
}

namespace {

// A page's paper: orientation, size and margins.
struct TPaper {
  TPrinterOrientation Orientation;
  double Width, Height;
  int Size;
  double Left, Right, Top, Bottom;
  // A copy of a page's paper settings, taken so they outlive any change to the page they came
  // from.
  static TPaper Of(const TrepReportPage* P) {
    return {P->Orientation(), P->PaperWidth(), P->PaperHeight(), P->PaperSize(),
            P->LeftMargin,    P->RightMargin,  P->TopMargin,     P->BottomMargin};
  }
  void To(TrepReportPage* P) const {
    P->SetOrientation(Orientation);
    P->SetPaperWidth(Width);
    P->SetPaperHeight(Height);
    P->SetPaperSize(Size);
    P->LeftMargin = Left;
    P->RightMargin = Right;
    P->TopMargin = Top;
    P->BottomMargin = Bottom;
  }
};

} // namespace

// Three paths. Prepared pages without template pages each take the paper in place. A report with
// templates copies the paper to its other pages and prepares again. Otherwise only the current
// page is changed.
void TrepPreview::ApplyPageSettings(TrepReportPage* Settings, bool ToAllPages) {
  if (Settings == nullptr || FRunning) return;
  bool FromTemplate = false;
  // Any page object in the report besides Settings means there are templates to prepare again
  // from.
  if (Report != nullptr)
    for (TrepComponent* C : Report->AllObjects())
      if (C != Settings && dynamic_cast<TrepReportPage*>(C) != nullptr) FromTemplate = true;
  if (ToAllPages && !FromTemplate) {
    // Prepared pages with no template to prepare again from (a prepared-report file): each page
    // takes the settings as the current page alone would, so no page is lost.
    if (FPreviewPages == nullptr) return;
    // Settings may be a page of the pages' own cache, which every change empties.
    const TPaper Paper = TPaper::Of(Settings);
    Lock();
    try {
      for (int I = 0; I < FPreviewPages->Count(); ++I) {
        TrepReportPage* P = FPreviewPages->GetPage(I);
        if (P == nullptr) continue;
        Paper.To(P);
        // Each page's children are aligned to the new paper before the page is written back.
        P->AlignChildren(false, {});
        FPreviewPages->ModifyPage(I, P);
      }
    } catch (...) {
      Unlock();
      throw;
    }
    Unlock();
    return;
  }
  if (ToAllPages) {
    // The object list is copied before the loop, so a change to the report's list does not affect
    // the iteration.
    for (TrepComponent* C : std::vector<TrepComponent*>(Report->AllObjects())) {
      auto* P = dynamic_cast<TrepReportPage*>(C);
      if (P == nullptr || P == Settings) continue;
      TPaper::Of(Settings).To(P);
    }
    Report->PrepareReport(true);
    return;
  }
  if (FPreviewPages == nullptr) return;
  Lock();
  try {
    // Only the current page, index FPageNo - 1, takes Settings.
    FPreviewPages->ModifyPage(FPageNo - 1, Settings);
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

void TrepPreview::OutlineNodeClick(const TrepOutlineNode& Node) {
  // Scrolls to the node's place first, then sets the page number with DisableUpdate raised, so
  // that scroll is not replaced by a jump to the page's top.
  FWorkspace.SetPosition(Node.Page + 1, Node.Top);
  FWorkspace.DisableUpdate = true;
  SetPageNo(Node.Page + 1);
  FWorkspace.DisableUpdate = false;
}

void TrepPreview::ShowSearchHit(const TrepSearchHit& Hit) {
  FSearch.FoundRect = Hit.Bounds;
  FSearch.Found = true;
  FSearch.LastFoundPage = Hit.Page;
  ScrollToFoundText();
}

void TrepPreview::SelectRubberBand(const gfx::TRect& Band, int X, int Y) {
  if (Report == nullptr || FPreviewPages == nullptr || !Report->PreviewOptions.Buttons.Contains(pbSelection)) return;
  // A band with no width or height selects nothing.
  if (Band.Left == Band.Right || Band.Top == Band.Bottom) return;
  const int Index = FWorkspace.PageAtPoint(X, Y);
  TrepReportPage* P = FPreviewPages->GetPage(Index);
  if (P == nullptr) return;
  std::vector<TrepComponent*> Found;
  // The band becomes page units, and each view object the page finds inside it is added to the
  // selection.
  P->GetContainedComponents(FWorkspace.SelectionToPage(Band, Index), TrepView::ClassInfo(), &Found);
  for (TrepComponent* C : Found) SelectionList().Add(C);
}

void TrepPreview::ResetSearch() {
  FSearch.Found = false;
  FSearch.LastFoundPage = 0;
  FSearch.LastHitRecord = -1;
}

bool TrepPreview::FindText(const std::u16string& SearchString, bool FromTop, bool IsCaseSensitive) {
  FSearch.Text = SearchString;
  FSearch.CaseSensitive = IsCaseSensitive;
  // Without FromTop the search starts on the current page.
  FSearch.LastFoundPage = FromTop ? 0 : std::max(0, FPageNo - 1);
  FSearch.LastHitRecord = -1;
  if (FPreviewPages == nullptr) return false;
  repSearchPages(*FPreviewPages, FSearch);
  // FindNext is allowed only after a hit, and stops at the first miss.
  AllowF3 = FSearch.Found;
  if (FSearch.Found) ScrollToFoundText();
  return FSearch.Found;
}

bool TrepPreview::FindNext() {
  if (!AllowF3 || FPreviewPages == nullptr) return false;
  // Resumes from the page and record of the previous hit.
  repSearchPages(*FPreviewPages, FSearch);
  AllowF3 = FSearch.Found;
  if (FSearch.Found) ScrollToFoundText();
  return FSearch.Found;
}

void TrepPreview::FindTextClear() {
  FSearch.LastHitRecord = -1;
  FSearch.LastFoundPage = 0;
  FSearch.Found = false;
}

void TrepPreview::ScrollToFoundText() {
  TrepPreviewWorkspace& W = FWorkspace;
  const gfx::TRect P = W.PageList().GetPageBounds(FSearch.LastFoundPage, W.ClientWidth(), W.Zoom, W.RTLLanguage);
  const gfx::TRect& F = FSearch.FoundRect;
  // The hit's page-pixel rectangle is zoomed to match the layout.
  const gfx::TRect R{RoundI(F.Left * W.Zoom), RoundI(F.Top * W.Zoom), RoundI(F.Right * W.Zoom), RoundI(F.Bottom * W.Zoom)};
  const gfx::TPoint O = W.Offset();
  // A hit above the view or below its foot scrolls so the hit's bottom ends 20 pixels above the
  // view's bottom. Example: client 600, page top 2000, hit bottom 300 gives a position of 1720.
  if (P.Top + R.Top < O.Y || W.ClientHeight() + O.Y < P.Top + R.Bottom)
    W.SetVertPosition(P.Top + R.Bottom - W.ClientHeight() + 20);
  // The same rule on the horizontal axis, with a 20 pixel margin on the right.
  if (P.Left + R.Left < O.X || W.ClientWidth() + O.X < P.Left + R.Right)
    W.SetHorzPosition(P.Left + R.Right - W.ClientWidth() + 20);
  // The scroll that brings a hit near a page's foot into view puts the page before it at the
  // top; the page number is the hit's, not the one the position gives.
  if (FSearch.LastFoundPage + 1 != FPageNo) {
    W.DisableUpdate = true;
    SetPageNo(FSearch.LastFoundPage + 1);
    W.DisableUpdate = false;
  }
}

// ---------------------------------------------------------------------------------------------
// TrepPageSettings

TrepPageSettings::TrepPageSettings(TrepReportPage* Page, TrepDesignerUnits AUnits)
    : Units(AUnits), PaperSize(Page->PaperSize()), PaperWidth(Page->PaperWidth()), PaperHeight(Page->PaperHeight()),
      LeftMargin(Page->LeftMargin), TopMargin(Page->TopMargin), RightMargin(Page->RightMargin),
      BottomMargin(Page->BottomMargin), Orientation(Page->Orientation()) {
  // The printer list is held locked while its paper list is read; the mutex is recursive.
  std::lock_guard<std::recursive_mutex> Lock(PrintersLock());
  TrepCustomPrinter* P = GetPrinters().Printer();
  if (P == nullptr) return;
  P->Init();  // the paper list is filled on first use
  // A paper number the printer does not list becomes 256, the same number SizeEdited sets for a
  // size typed by hand.
  if (P->PaperIndex(PaperSize) == -1) PaperSize = 256;
}

std::vector<std::pair<std::string, int>> TrepPageSettings::PaperNames() {
  std::vector<std::pair<std::string, int>> R;
  std::lock_guard<std::recursive_mutex> Lock(PrintersLock());
  TrepCustomPrinter* P = GetPrinters().Printer();
  if (P == nullptr) return R;
  P->Init();
  const rt::TStringList& L = P->Papers();
  // The list keeps each paper's number as the entry's object (names may repeat or be empty).
  for (int I = 0; I < L.Count(); ++I) {
    // Each paper's number is stored in the list as its entry's object value and read back as an
    // integer.
    const int Number = static_cast<int>(reinterpret_cast<std::intptr_t>(L.Objects(I)));
    R.emplace_back(PaperText(L[I], Number), Number);
  }
  return R;
}

std::string TrepPageSettings::PaperText(const std::string& Name, int Number) {
  const auto Row = std::find_if(std::begin(PaperInfo), std::end(PaperInfo), [&](const TPaperInfo& P) { return P.Typ == Number; });
  // Custom paper, or a number the table lacks, is shown by its name alone.
  if (Number == repPaperCustom || Row == std::end(PaperInfo)) return Name;
  // The sides as the paper table gives them: millimetres, with the tenth where the paper has one.
  const auto MM = [](int Tenths) {
    // Example: 1485 tenths give "148.5" and 2100 give "210", so the text is "P (148.5 x 210 mm)".
    return std::to_string(Tenths / 10) + (Tenths % 10 != 0 ? "." + std::to_string(Tenths % 10) : std::string());
  };
  // An empty name is replaced by the paper's number.
  return (Name.empty() ? std::to_string(Number) : Name) + " (" + MM(Row->X) + " x " + MM(Row->Y) + " mm)";
}

double TrepPageSettings::ToUnits(double Millimetres) const {
  // Millimetres become inches, dividing by 25.4, or centimetres, dividing by 10. Example: 297 mm
  // shows as 29.7 or about 11.69.
  return Units == duInches ? Millimetres / 25.4 : Millimetres / 10;
}

double TrepPageSettings::FromUnits(double Value) const { return Units == duInches ? Value * 25.4 : Value * 10; }

std::string TrepPageSettings::Shown(double Millimetres) const { return FloatToShortText(ToUnits(Millimetres)); }

std::string TrepPageSettings::UnitLabel() const { return ResourceTable().Get(Units == duInches ? "uInch" : "uCm"); }

void TrepPageSettings::SizeEdited(double AWidthMM, double AHeightMM) {
  // Hand-typed sides always mark the paper as 256, the number standard papers stay below.
  PaperSize = 256;
  PaperWidth = AWidthMM;
  PaperHeight = AHeightMM;
}

void TrepPageSettings::PaperChosen(int APaperSize) {
  PaperSize = APaperSize;
  double W = 0, H = 0;
  // Only standard numbers the dimension lookup knows change the sides. Landscape swaps them, so
  // width is always the side across.
  if (APaperSize < 256 && GetPaperDimensions(APaperSize, W, H)) {
    if (Orientation == poLandscape) std::swap(W, H);
    PaperWidth = W;
    PaperHeight = H;
  }
}

void TrepPageSettings::OrientationChosen(TPrinterOrientation Value) {
  // The sides swap only on a real change, so choosing the same orientation twice leaves them
  // alone.
  if (Value != Orientation) std::swap(PaperWidth, PaperHeight);
  Orientation = Value;
}

void TrepPageSettings::Apply(TrepReportPage* Page) const {
  // The edited values reach the page, whose children are then aligned to the new paper.
  TPaper{Orientation, PaperWidth, PaperHeight, PaperSize, LeftMargin, RightMargin, TopMargin, BottomMargin}.To(Page);
  Page->AlignChildren(false, {});
}
