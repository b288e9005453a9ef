// The chart's layout and drawing. Text is measured with the font layer, so the places worked
// out here hold in every output the drawing goes to.
#include "platform/chart/Chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/chart/SvgCanvas.h"
#include "platform/gfx/FontFace.h"
#include "platform/gfx/MetafileCanvas.h"
#include "platform/rt/Unicode.h"

namespace chart {

namespace {

// Gaps and sizes are in pixels; they all feed Frame, which subtracts them from the chart's
// rectangle to find the plot.
constexpr int Padding = 8;      // inside the chart's edge
constexpr int TickLength = 4;   // axis ticks, outside the plot
constexpr int LabelGap = 3;     // between a tick and its label, and between texts
constexpr gfx::TColor GridColor = 0xC0C0C0;
// Numeric axes aim at a label every this many pixels, at the closest.
constexpr int LabelSpacingY = 30, LabelSpacingX = 60;

void SetChartFont(gfx::TFont& F, int Size) {
  F.SetName("Arial");
  F.SetSize(Size);
  F.SetColor(gfx::clBlack);
}

// Drops the sign of the font's height and clamps it into 1..MaxPixelSize, so a zero or
// out-of-range height still gives a usable pixel size.
int PixelSize(const gfx::TFont& F) { return std::clamp(std::abs(F.Height()), 1, gfx::MaxPixelSize); }

// Returns null when no face matches the name, weight and slant; every caller then falls back to a
// size-based estimate instead of measuring.
std::shared_ptr<const gfx::TSizedFont> Sized(const gfx::TFont& F) {
  const gfx::TFontFace* face = gfx::FindFace(F.Name(), gfx::HasStyle(F.Style(), gfx::fsBold),
                                             gfx::HasStyle(F.Style(), gfx::fsItalic));
  if (!face) return nullptr;
  return gfx::TSizedFont::Get(face, PixelSize(F));
}

int LineHeight(const gfx::TFont& F) {
  const auto s = Sized(F);
  // Without a face a line is 6/5 of the pixel size; for example, a 10-pixel font gives 12.
  return s ? s->Height() : PixelSize(F) * 6 / 5;
}

// Advances of each UTF-16 unit; a rough width per character without any font installed.
std::vector<int> Advances(const gfx::TFont& F, const std::u16string& Text) {
  // One entry per UTF-16 unit, matching the Dx array ExtTextOut takes. Without a face each unit is
  // 3/5 of the pixel size; for example, 10 pixels gives 6.
  std::vector<int> dx(Text.size());
  if (const auto s = Sized(F))
    s->Advances(Text, dx.data());
  else
    std::fill(dx.begin(), dx.end(), PixelSize(F) * 3 / 5);
  return dx;
}

int Sum(const std::vector<int>& v) {
  // Summed in 64 bits and capped at INT_MAX, so a very long text cannot overflow the width.
  long long total = 0;
  for (int x : v) total += x;
  return static_cast<int>(std::min<long long>(total, std::numeric_limits<int>::max()));
}

// Text with its cell's top left at (X, Y); Escapement 900 runs it upwards.
void DrawText(gfx::TCanvas& C, const gfx::TFont& F, int X, int Y, const std::string& Text, int Escapement = 0,
              gfx::TColor Color = gfx::clNone) {
  // An empty text sets no font and writes nothing.
  if (Text.empty()) return;
  C.Font.Assign(F);
  if (Color != gfx::clNone) C.Font.SetColor(Color);
  gfx::TTextOut T;
  T.X = X;
  T.Y = Y;
  T.Text = rt::Utf8ToUtf16(Text);
  // Passing the same advances TextWidth sums means the canvas spaces the glyphs exactly as the
  // layout measured them, in every output.
  T.Dx = Advances(F, T.Text);
  T.Escapement = Escapement;
  T.FontHeight = PixelSize(F);
  C.ExtTextOut(T);
}

// A step of 1, 2 or 5 times a power of ten that gives at most MaxCount steps over Range.
double NiceStep(double Range, int MaxCount) {
  // MaxCount is held to 1..MaxAxisLabels-1. Example: Range 100 and MaxCount 4 give raw 25 and
  // power 10; 10 and 20 are too small, so the step is 50.
  MaxCount = std::clamp(MaxCount, 1, MaxAxisLabels - 1);
  const double raw = Range / MaxCount;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  // Reached only if no multiplier passed, as can happen through rounding at 10; the step is then
  // the next power of ten.
  return 10 * power;
}

// Decimals that tell steps of Step apart.
int StepDecimals(double Step) {
  if (Step >= 1) return 0;
  // Example: a step of 0.05 gives ceil(1.30) = 2 decimals. The 1e-9 keeps an exact power such as
  // 0.1 at 1 decimal instead of 2. The cap is 15 decimals.
  return std::min(15, static_cast<int>(std::ceil(-std::log10(Step) - 1e-9)));
}

std::string NumberText(double V, int Decimals) {
  // (first + k) * step can land a hair off zero, for example -1e-17; forcing it to 0 keeps the
  // label "0".
  if (std::abs(V) < 1e-12) V = 0;  // no "-0"
  return rt::FloatToStrF(V, rt::ffFixed, 15, Decimals);
}

struct TLabel {
  double Value;
  std::string Text;
};

// An automatic range that holds no spread gets one around its value.
void Widen(double& Min, double& Max) {
  if (Min < Max) return;
  // Equal bounds of 5 become 4.5..5.5, and of 0 become -1..1. This keeps Max above Min, which
  // XToPixel and YToPixel divide by.
  const double d = Min == 0 ? 1 : std::abs(Min) * 0.1;
  Min -= d;
  Max += d;
}

// Numeric labels at whole steps; an automatic range grows to whole steps first.
std::vector<TLabel> NumericLabels(double& Min, double& Max, bool Automatic, int Pixels, int Spacing) {
  const double range = Max - Min;
  // A NaN, infinite or empty range gives no labels and leaves Min and Max as they are.
  if (!(range > 0) || !std::isfinite(range)) return {};
  // The pixel length decides how many labels fit. Example: 200 pixels at spacing 30 allow 6 steps;
  // a range of 3..97 (94) gives raw 15.7, so the step is 20.
  const double step = NiceStep(range, std::max(1, Pixels / Spacing));
  if (!(step > 0) || !std::isfinite(step)) return {};
  if (Automatic) {
    // A value a rounding error away from a whole step counts as on it.
    Min = std::floor(Min / step + 1e-9) * step;
    // Continuing the example, Min becomes floor(0.15)*20 = 0 and Max becomes ceil(4.85)*20 = 100,
    // so the labels are 0, 20, ..., 100. A fixed range is left as set.
    Max = std::ceil(Max / step - 1e-9) * step;
  }
  std::vector<TLabel> out;
  const int decimals = StepDecimals(step);
  // The index of the first whole step at or above Min. For a fixed range the labels start inside
  // it instead of at its edge.
  const double first = std::ceil(Min / step - 1e-9);
  // At most MaxAxisLabels labels, whatever the step.
  for (int k = 0; k < MaxAxisLabels; ++k) {
    const double v = (first + k) * step;
    if (v > Max + step * 1e-9) break;
    out.push_back({v, NumberText(v, decimals)});
  }
  return out;
}

// Does the segment from A to B pass through R (its edges included)?
bool SegmentCrosses(gfx::TPoint A, gfx::TPoint B, const gfx::TRect& R) {
  // Clips the segment's parameter t (0 at A, 1 at B) against each edge of R in turn. The segment
  // meets R if some part of 0..1 survives all four.
  double t0 = 0, t1 = 1;
  const double dx = B.X - A.X, dy = B.Y - A.Y;
  const auto clip = [&](double p, double q) {
    // Parallel to this edge: the segment is in range only if its start lies on the inner side.
    if (p == 0) return q >= 0;
    const double t = q / p;
    // Entering across this edge raises the lower bound t0; leaving lowers t1. A bound past the
    // other one means the segment misses R.
    if (p < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  return clip(-dx, A.X - R.Left) && clip(dx, R.Right - A.X) && clip(-dy, A.Y - R.Top) && clip(dy, R.Bottom - A.Y) &&
         t0 <= t1;
}

bool Overlap(const gfx::TRect& A, const gfx::TRect& B) {
  // Strict comparisons, so rectangles that only share an edge do not count as overlapping.
  return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}

const char* const ArrowUp = "\u2191";
const char* const ArrowDown = "\u2193";
const char* const ArrowLeft = "\u2190";
const char* const ArrowRight = "\u2192";

}  // namespace

// ---- Series ----

int TChartSeries::Add(double Value, const std::string& Label, gfx::TColor Color) {
  // The x is the count before adding, so the first point gets x 0, the next 1, and so on.
  return AddXY(static_cast<double>(FPoints.size()), Value, Label, Color);
}

int TChartSeries::AddXY(double X, double Y, const std::string& Label, gfx::TColor Color) {
  // The check runs before the size check, so a non-finite value is refused even in a full series.
  if (!std::isfinite(X) || !std::isfinite(Y))
    throw EChartException("A chart point must be a finite number (series \"" + Title + "\")");
  if (FPoints.size() >= MaxPointsPerSeries)
    throw EChartException("Too many points in the chart series \"" + Title + "\"");
  FPoints.push_back({X, Y, Label, Color});
  // The new point's index.
  return static_cast<int>(FPoints.size()) - 1;
}

gfx::TColor TChartSeries::PointColor(int Index) const {
  // at() throws std::out_of_range for an index outside the points.
  const gfx::TColor c = FPoints.at(static_cast<std::size_t>(Index)).Color;
  return c == clTeeColor ? SeriesColor : c;
}

TChartTitle::TChartTitle() { SetChartFont(Font, 8); }

TChartAxis::TChartAxis() {
  SetChartFont(TitleFont, 8);
  SetChartFont(LabelsFont, 8);
}

void TChartAxis::SetMinMax(double AMin, double AMax) {
  // The negated comparison also refuses equal bounds, which would make the pixel mapping divide by
  // zero.
  if (!std::isfinite(AMin) || !std::isfinite(AMax) || !(AMin < AMax))
    throw EChartException("An axis range must run from a smaller to a larger finite number");
  // Any fixed range turns off automatic ranging.
  Automatic = false;
  Minimum = AMin;
  Maximum = AMax;
}

TChartLegend::TChartLegend() { SetChartFont(Font, 8); }

int TChartLayout::XToPixel(double X) const {
  // The ranges reaching here come from SetMinMax or Widen, so XMax - XMin is not zero.
  const double f = (X - XMin) / (XMax - XMin);
  // The range maps onto Left..Right-1. Example: Left 50, width 301, range 0..10 and X 5 give 50 +
  // lround(0.5*300) = 200.
  return Plot.Left + static_cast<int>(std::lround(f * (Plot.Width() - 1)));
}

int TChartLayout::YToPixel(double Y) const {
  const double f = (Y - YMin) / (YMax - YMin);
  // The y axis is flipped: YMin lands on Bottom-1 and YMax on Plot.Top.
  return Plot.Bottom - 1 - static_cast<int>(std::lround(f * (Plot.Height() - 1)));
}

// ---- Chart ----

TChart::TChart() { SetChartFont(Title.Font, 10); }
TChart::~TChart() = default;

void TChart::AddOwnedSeries(std::unique_ptr<TChartSeries> Series) {
  // A null series is ignored rather than stored.
  if (!Series) return;
  // The limit is checked before taking ownership; on throw the series is destroyed with the
  // argument.
  if (FSeries.size() >= MaxSeries) throw EChartException("Too many series in one chart");
  FSeries.push_back(std::move(Series));
}

// Everything the drawing places: the layout and the texts around the plot.
struct TChart::TFrame {
  TChartLayout L;
  int TitleTop = 0, SubTitleTop = 0;
  std::vector<TLabel> XLabels, YLabels;
  int XLabelsTop = 0, XTitleTop = 0, YTitleLeft = 0, YLabelsRight = 0;
  gfx::TRect LegendBox;
  std::vector<const TChartSeries*> LegendItems;
};

TChart::TFrame TChart::Frame(const gfx::TRect& R) const {
  TFrame f;
  // A title's height counts its lines, and an invisible title takes no room.
  const auto lines = [](const TChartTitle& t) { return t.Visible ? static_cast<int>(t.Text.size()) : 0; };
  int top = R.Top + Padding;
  f.TitleTop = top;
  top += lines(Title) * LineHeight(Title.Font);
  f.SubTitleTop = top;
  top += lines(SubTitle) * LineHeight(SubTitle.Font);
  // The gap under the titles is added only if some title line took room.
  if (top > R.Top + Padding) top += LabelGap * 2;

  int bottom = R.Bottom - Padding;
  if (!BottomAxis.Title.empty()) {
    bottom -= LineHeight(BottomAxis.TitleFont);
    f.XTitleTop = bottom;
    bottom -= LabelGap;
  }
  bottom -= LineHeight(BottomAxis.LabelsFont);
  f.XLabelsTop = bottom;
  bottom -= TickLength + LabelGap;

  // The marker labels under point series markers need room below the lowest marker.
  f.L.Plot.Top = top;
  // The plot keeps at least two pixels of height even when the texts use up the whole rectangle.
  f.L.Plot.Bottom = std::max(top + 2, bottom);

  // Ranges of the visible points.
  bool any = false;
  double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
  bool textLabels = false;
  for (const auto& s : FSeries) {
    if (!s->Visible) continue;
    for (const TChartPoint& p : s->Points()) {
      // A point outside a fixed bottom range is not drawn, so it does not stretch the left axis.
      if (!BottomAxis.Automatic && (p.X < BottomAxis.Minimum || p.X > BottomAxis.Maximum)) continue;
      // The first counted point seeds both ranges, replacing the 0..1 defaults. Those defaults
      // stay only when no point counts.
      if (!any) {
        xMin = xMax = p.X;
        yMin = yMax = p.Y;
        any = true;
      }
      xMin = std::min(xMin, p.X);
      xMax = std::max(xMax, p.X);
      yMin = std::min(yMin, p.Y);
      yMax = std::max(yMax, p.Y);
      // One labelled point in a visible line series switches the bottom axis to text labels.
      if (s->Kind() == skLine && !p.Label.empty()) textLabels = true;
    }
  }
  if (!LeftAxis.Automatic) {
    yMin = LeftAxis.Minimum;
    yMax = LeftAxis.Maximum;
  } else {
    Widen(yMin, yMax);
  }
  if (!BottomAxis.Automatic) {
    xMin = BottomAxis.Minimum;
    xMax = BottomAxis.Maximum;
  } else {
    Widen(xMin, xMax);
  }
  // Y labels are worked out before the plot's left edge because their widest text decides where
  // that edge lies. This call also rounds an automatic y range out to whole steps.
  f.YLabels = NumericLabels(yMin, yMax, LeftAxis.Automatic, f.L.Plot.Height(), LabelSpacingY);

  int left = R.Left + Padding;
  if (!LeftAxis.Title.empty()) {
    f.YTitleLeft = left;
    left += LineHeight(LeftAxis.TitleFont) + LabelGap;
  }
  int labelWidth = 0;
  // Every label's width is measured with the left axis font, the same one Draw writes them in.
  for (const TLabel& l : f.YLabels) labelWidth = std::max(labelWidth, TextWidth(LeftAxis.LabelsFont, l.Text));
  left += labelWidth;
  f.YLabelsRight = left;
  left += LabelGap + TickLength;

  int right = R.Right - Padding;
  if (Legend.Visible) {
    int w = 0;
    for (const auto& s : FSeries)
      if (s->Visible && !s->Title.empty()) {
        f.LegendItems.push_back(s.get());
        w = std::max(w, TextWidth(Legend.Font, s->Title));
      }
    if (!f.LegendItems.empty()) {
      // 30 pixels beyond the widest title: the swatch runs from 6 to 20 and the text starts at 24.
      // Height is one line plus 2 per item, and 8 more for the 4-pixel margins.
      const int boxWidth = w + 30, lineHeight = LineHeight(Legend.Font) + 2;
      const int boxHeight = static_cast<int>(f.LegendItems.size()) * lineHeight + 8;
      right -= boxWidth;
      // The legend is top-aligned with the plot and sits right of it, with Padding between.
      f.LegendBox = {right, top, right + boxWidth, top + boxHeight};
      right -= Padding;
    }
  }
  // Half the widest bottom label may stand out right of the plot.
  right -= TextWidth(BottomAxis.LabelsFont, "000") / 2;
  f.L.Plot.Left = left;
  // As with the height, the plot keeps at least two pixels of width.
  f.L.Plot.Right = std::max(left + 2, right);

  // Numeric x labels need the plot width, so they come after the left and right edges are known.
  if (textLabels) {
    // Labels of the line points at their x, the first series' label where several share an x.
    for (const auto& s : FSeries) {
      if (!s->Visible || s->Kind() != skLine) continue;
      for (const TChartPoint& p : s->Points()) {
        if (p.Label.empty()) continue;
        // X values are compared exactly. The first series in order keeps a shared x, and the list
        // is capped at MaxAxisLabels.
        const bool taken = std::any_of(f.XLabels.begin(), f.XLabels.end(), [&](const TLabel& l) { return l.Value == p.X; });
        if (!taken && f.XLabels.size() < static_cast<std::size_t>(MaxAxisLabels)) f.XLabels.push_back({p.X, p.Label});
      }
    }
    // Sorted so that Draw's overlap test, which compares each label with the last one written,
    // runs left to right.
    std::sort(f.XLabels.begin(), f.XLabels.end(), [](const TLabel& a, const TLabel& b) { return a.Value < b.Value; });
  } else {
    // This can round an automatic x range out to whole steps. The ranges are stored in the layout
    // only after that, so the pixel mapping matches the labels.
    f.XLabels = NumericLabels(xMin, xMax, BottomAxis.Automatic, f.L.Plot.Width(), LabelSpacingX);
  }
  f.L.XMin = xMin;
  f.L.XMax = xMax;
  f.L.YMin = yMin;
  f.L.YMax = yMax;
  // Needs the final plot and ranges, since it maps every point to pixels.
  PlaceMarkerLabels(f.L);
  return f;
}

void TChart::PlaceMarkerLabels(TChartLayout& L) const {
  const auto inside = [&](const TChartPoint& p) {
    return p.X >= L.XMin && p.X <= L.XMax && p.Y >= L.YMin && p.Y <= L.YMax;
  };
  // What a label must keep off: every line as drawn, and every marker.
  std::vector<std::pair<gfx::TPoint, gfx::TPoint>> segments;
  std::vector<gfx::TRect> taken;
  for (const auto& s : FSeries) {
    if (!s->Visible) continue;
    if (s->Kind() == skLine) {
      const auto& pts = s->Points();
      // Every segment of a line series, including points outside the ranges; a label avoids lines
      // even where they run outside the plot.
      for (std::size_t k = 1; k < pts.size(); ++k)
        segments.push_back({{L.XToPixel(pts[k - 1].X), L.YToPixel(pts[k - 1].Y)}, {L.XToPixel(pts[k].X), L.YToPixel(pts[k].Y)}});
      // A single point becomes a zero-length segment, so a label still keeps off it.
      if (pts.size() == 1) segments.push_back({{L.XToPixel(pts[0].X), L.YToPixel(pts[0].Y)}, {L.XToPixel(pts[0].X), L.YToPixel(pts[0].Y)}});
    } else {
      const auto& ps = static_cast<const TPointSeries&>(*s);
      for (const TChartPoint& p : s->Points()) {
        if (!inside(p)) continue;
        const int x = L.XToPixel(p.X), y = L.YToPixel(p.Y), h = ps.Pointer.HorizSize, v = ps.Pointer.VertSize;
        // The marker's box, as Draw fills it: from centre minus size to centre plus size,
        // inclusive.
        taken.push_back({x - h, y - v, x + h + 1, y + v + 1});
      }
    }
  }
  const gfx::TFont& font = BottomAxis.LabelsFont;
  const int h = LineHeight(font);
  // Series and points are walked in the same order as in Draw, and with the same skip rules, so
  // Draw can match labels to markers one by one.
  for (int index = 0; index < SeriesCount(); ++index) {
    const TChartSeries& s = Series(index);
    if (!s.Visible || s.Kind() != skPoint) continue;
    const auto& ps = static_cast<const TPointSeries&>(s);
    for (int k = 0; k < s.Count(); ++k) {
      const TChartPoint& p = s.Points()[static_cast<std::size_t>(k)];
      if (!inside(p) || p.Label.empty()) continue;
      const int x = L.XToPixel(p.X), y = L.YToPixel(p.Y);
      const int gapX = ps.Pointer.HorizSize + 2, gapY = ps.Pointer.VertSize + 2;
      // Only a leading up arrow marks an arrow label; rest is what follows it, with any leading
      // space kept.
      const bool arrow = p.Label.rfind(ArrowUp, 0) == 0;
      const std::string rest = arrow ? p.Label.substr(std::string(ArrowUp).size()) : p.Label;
      // Below, above, right, left: the first that stays in the plot and crosses nothing, else the
      // one that crosses least.
      struct TCandidate {
        std::string Text;
        gfx::TRect Box;
      };
      std::vector<TCandidate> candidates;
      const auto vertical = [&](const char* a, int top) {
        // Below the marker the label carries an up arrow; above it, a down arrow. Either way the
        // arrow faces the marker.
        const std::string text = arrow ? a + rest : rest;
        const int w = TextWidth(font, text);
        // The arrow stands over its marker; a plain label is centred on it.
        int left = x - (arrow ? TextWidth(font, a) / 2 : w / 2);
        // The upper bound is raised to the lower when the text is wider than the plot, so
        // std::clamp never gets inverted bounds.
        left = std::clamp(left, L.Plot.Left + 1, std::max(L.Plot.Left + 1, L.Plot.Right - 1 - w));
        candidates.push_back({text, {left, top, left + w, top + h}});
      };
      vertical(ArrowUp, y + gapY);
      vertical(ArrowDown, y - gapY - h);
      std::string trimmed = rest;
      while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(0, 1);
      const std::string right = arrow ? ArrowLeft + rest : rest;
      // On the left the arrow moves to the end, facing the marker. Example: a rest of " 104 %"
      // gives "← 104 %" on the right and "104 % →" on the left.
      const std::string left = arrow ? (trimmed.empty() ? std::string(ArrowRight) : trimmed + " " + ArrowRight) : rest;
      const int wr = TextWidth(font, right), wl = TextWidth(font, left);
      // Side labels are centred vertically on the marker and keep gapX off it.
      candidates.push_back({right, {x + gapX, y - h / 2, x + gapX + wr, y - h / 2 + h}});
      candidates.push_back({left, {x - gapX - wl, y - h / 2, x - gapX, y - h / 2 + h}});

      const TCandidate* best = nullptr;
      int bestScore = std::numeric_limits<int>::max();
      // Past the limit a label takes the first side that stays in the plot, unchecked.
      const bool check = L.MarkerLabels.size() < MaxCheckedMarkerLabels;
      for (const TCandidate& c : candidates) {
        const gfx::TRect& b = c.Box;
        // A candidate leaving the plot is never chosen, however few crossings it has.
        if (b.Left < L.Plot.Left || b.Right > L.Plot.Right || b.Top < L.Plot.Top || b.Bottom > L.Plot.Bottom) continue;
        // A line's pen is two pixels wide: keep a pixel clear of it.
        const gfx::TRect clear{b.Left - 2, b.Top - 2, b.Right + 2, b.Bottom + 2};
        int score = 0;
        if (check) {
          for (const auto& [a, e] : segments) score += SegmentCrosses(a, e, clear) ? 1 : 0;
          // Boxes of markers and of labels placed earlier, tested without the two-pixel margin
          // that lines get.
          for (const gfx::TRect& t : taken) score += Overlap(t, b) ? 1 : 0;
        }
        // Strictly less keeps the earliest candidate among equal scores, in the order below,
        // above, right, left.
        if (score < bestScore) {
          bestScore = score;
          best = &c;
          if (score == 0) break;
        }
      }
      if (!best) {
        // No side fits in the plot (a tiny chart): under the marker, or over it, kept inside.
        const std::string text = arrow ? ArrowUp + rest : rest;
        const int w = TextWidth(font, text);
        int top = y + gapY;
        if (top + h > L.Plot.Bottom) top = y - gapY - h;
        // The box is clamped into the plot so the text stays inside as far as the plot's size
        // allows.
        top = std::clamp(top, L.Plot.Top, std::max(L.Plot.Top, L.Plot.Bottom - h));
        const int left = std::clamp(x - w / 2, L.Plot.Left + 1, std::max(L.Plot.Left + 1, L.Plot.Right - 1 - w));
        // Appending here is safe because best is set after the push, from back().
        candidates.push_back({text, {left, top, left + w, top + h}});
        best = &candidates.back();
      }
      // Later labels then keep off this one too.
      taken.push_back(best->Box);
      L.MarkerLabels.push_back({best->Text, best->Box, x, y, s.PointColor(k), index, k});
    }
  }
}

// Runs the same Frame as Draw, so the returned positions match a drawing into R.
TChartLayout TChart::Layout(const gfx::TRect& R) const { return Frame(R).L; }

void TChart::Draw(gfx::TCanvas& C, const gfx::TRect& R, const TChartPartNotify& Notify) const {
  // An empty or inverted rectangle draws nothing and sends no notifications.
  if (R.Width() <= 0 || R.Height() <= 0) return;
  const TFrame f = Frame(R);
  const TChartLayout& L = f.L;
  const auto notify = [&](const std::string& kind, const TChartPartAttrs& attrs) {
    if (Notify) Notify(kind, attrs);
  };
  const gfx::TColor black = gfx::clBlack;

  // Any clip left on the canvas is cleared, so the background and texts can use all of R.
  C.SetClipRect(std::nullopt);
  C.Brush = {Color, gfx::bsSolid};
  C.FillRect(R);

  // Titles, centred over the whole chart.
  const auto drawTitle = [&](const TChartTitle& t, int top) {
    if (!t.Visible) return;
    const int h = LineHeight(t.Font);
    for (const std::string& line : t.Text) {
      const int w = TextWidth(t.Font, line);
      // Centred across the whole rectangle R, not the plot.
      DrawText(C, t.Font, R.Left + (R.Width() - w) / 2, top, line);
      top += h;
    }
  };
  drawTitle(Title, f.TitleTop);
  drawTitle(SubTitle, f.SubTitleTop);

  // Grid and axes.
  C.Pen = {GridColor, 1, gfx::psDot, gfx::pmCopy};
  if (LeftAxis.Grid)
    for (const TLabel& l : f.YLabels) {
      const int y = L.YToPixel(l.Value);
      C.MoveTo(L.Plot.Left, y);
      C.LineTo(L.Plot.Right, y);
    }
  if (BottomAxis.Grid)
    for (const TLabel& l : f.XLabels) {
      // Text labels can lie outside a fixed bottom range; they get no grid line or tick.
      if (l.Value < L.XMin || l.Value > L.XMax) continue;
      const int x = L.XToPixel(l.Value);
      C.MoveTo(x, L.Plot.Top);
      C.LineTo(x, L.Plot.Bottom);
    }
  C.Pen = {black, 1, gfx::psSolid, gfx::pmCopy};
  // The axes sit one pixel outside the plot, left of Plot.Left, so lines drawn inside the plot do
  // not cover them.
  C.MoveTo(L.Plot.Left - 1, L.Plot.Top);
  C.LineTo(L.Plot.Left - 1, L.Plot.Bottom);
  C.MoveTo(L.Plot.Left - 1, L.Plot.Bottom);
  C.LineTo(L.Plot.Right, L.Plot.Bottom);

  const int yLabelHeight = LineHeight(LeftAxis.LabelsFont);
  for (const TLabel& l : f.YLabels) {
    const int y = L.YToPixel(l.Value);
    C.MoveTo(L.Plot.Left - 1 - TickLength, y);
    C.LineTo(L.Plot.Left - 1, y);
    // Right-aligned to YLabelsRight and centred vertically on the tick.
    DrawText(C, LeftAxis.LabelsFont, f.YLabelsRight - TextWidth(LeftAxis.LabelsFont, l.Text), y - yLabelHeight / 2, l.Text);
  }
  // Bottom labels, centred on their ticks; one that would overlap the last one written is left out.
  int lastRight = std::numeric_limits<int>::min();
  for (const TLabel& l : f.XLabels) {
    if (l.Value < L.XMin || l.Value > L.XMax) continue;
    const int x = L.XToPixel(l.Value);
    C.MoveTo(x, L.Plot.Bottom + 1);
    C.LineTo(x, L.Plot.Bottom + 1 + TickLength);
    const int w = TextWidth(BottomAxis.LabelsFont, l.Text);
    // Example: lastRight 120 and a new left of 122 is within LabelGap (3), so the label is
    // skipped. Its tick is still drawn.
    if (x - w / 2 <= lastRight + LabelGap) continue;
    DrawText(C, BottomAxis.LabelsFont, x - w / 2, f.XLabelsTop, l.Text);
    lastRight = x - w / 2 + w;
  }
  if (!LeftAxis.Title.empty()) {
    // Upwards, centred along the plot's height.
    const int w = TextWidth(LeftAxis.TitleFont, LeftAxis.Title);
    // Text running upwards starts at its bottom end. This start puts the title's middle at the
    // plot's vertical middle.
    DrawText(C, LeftAxis.TitleFont, f.YTitleLeft, L.Plot.Top + (L.Plot.Height() + w) / 2, LeftAxis.Title, 900);
  }
  if (!BottomAxis.Title.empty()) {
    const int w = TextWidth(BottomAxis.TitleFont, BottomAxis.Title);
    DrawText(C, BottomAxis.TitleFont, L.Plot.Left + (L.Plot.Width() - w) / 2, f.XTitleTop, BottomAxis.Title);
  }

  // Series: lines inside the plot only; markers where their value lies.
  const auto inside = [&](const TChartPoint& p) {
    return p.X >= L.XMin && p.X <= L.XMax && p.Y >= L.YMin && p.Y <= L.YMax;
  };
  // Index into MarkerLabels, advanced only when the current marker owns the next label.
  std::size_t nextLabel = 0;
  for (int index = 0; index < SeriesCount(); ++index) {
    const TChartSeries& s = Series(index);
    if (!s.Visible) continue;
    const bool line = s.Kind() == skLine;
    // Each "series" is matched by the "end" at the bottom of the loop, so an SVG group closes for
    // every series opened.
    notify("series", {{"kind", line ? "line" : "point"},
                      {"title", s.Title},
                      {"index", std::to_string(index)},
                      {"points", std::to_string(s.Count())}});
    if (line) {
      const auto& ls = static_cast<const TLineSeries&>(s);
      std::vector<gfx::TPoint> pts;
      for (const TChartPoint& p : s.Points()) pts.push_back({L.XToPixel(p.X), L.YToPixel(p.Y)});
      if (!pts.empty()) {
        // Clipped to the plot, so parts of a line beyond fixed ranges are cut at its edge; the
        // clip is cleared straight after.
        C.SetClipRect(gfx::TRect{L.Plot.Left, L.Plot.Top, L.Plot.Right, L.Plot.Bottom});
        C.Pen = ls.LinePen;
        // The pen's own colour is overridden by the first point's colour.
        C.Pen.Color = s.PointColor(0);
        // The device leaves out a polyline's last point: repeat it so the line reaches it.
        pts.push_back(pts.back());
        C.Polyline(pts);
        C.SetClipRect(std::nullopt);
      }
    } else {
      const auto& ps = static_cast<const TPointSeries&>(s);
      for (int k = 0; k < s.Count(); ++k) {
        const TChartPoint& p = s.Points()[static_cast<std::size_t>(k)];
        // Uses the same test as PlaceMarkerLabels, which keeps nextLabel in step with the placed
        // labels.
        if (!inside(p)) continue;
        const gfx::TColor color = s.PointColor(k);
        const int x = L.XToPixel(p.X), y = L.YToPixel(p.Y);
        // Each marker opens its own part, closed by the "end" after it even when its pointer is
        // hidden.
        notify("marker", {{"x", rt::FloatToStrF(p.X, rt::ffGeneral, 15, 0)},
                          {"y", rt::FloatToStrF(p.Y, rt::ffGeneral, 15, 0)},
                          {"label", p.Label}});
        if (ps.Pointer.Visible) {
          C.Pen = {color, 1, gfx::psSolid, gfx::pmCopy};
          C.Brush = {color, gfx::bsSolid};
          const int h = ps.Pointer.HorizSize, v = ps.Pointer.VertSize;
          if (ps.Pointer.Style == psCircle)
            C.Ellipse(x - h, y - v, x + h + 1, y + v + 1);
          else
            C.Rectangle(x - h, y - v, x + h + 1, y + v + 1);
        }
        // Labels were placed in the order markers are drawn.
        if (nextLabel < L.MarkerLabels.size() && L.MarkerLabels[nextLabel].Series == index &&
            L.MarkerLabels[nextLabel].Point == k) {
          const TMarkerLabel& m = L.MarkerLabels[nextLabel++];
          // Written in the marker's colour at the box chosen during layout.
          DrawText(C, BottomAxis.LabelsFont, m.Box.Left, m.Box.Top, m.Text, 0, color);
        }
        notify("end", {});
      }
    }
    notify("end", {});
  }

  // Legend: a swatch of each series' colour beside its title.
  if (!f.LegendItems.empty()) {
    const gfx::TRect& b = f.LegendBox;
    C.Pen = {black, 1, gfx::psSolid, gfx::pmCopy};
    C.Brush = {gfx::clWhite, gfx::bsSolid};
    C.Rectangle(b.Left, b.Top, b.Right, b.Bottom);
    const int lineHeight = LineHeight(Legend.Font) + 2;
    int y = b.Top + 4;
    for (const TChartSeries* s : f.LegendItems) {
      // An empty series has no point 0 (PointColor would throw), so its swatch takes the series
      // colour.
      const gfx::TColor color = s->Count() ? s->PointColor(0) : s->SeriesColor;
      C.Brush = {color, gfx::bsSolid};
      C.Pen = {color, 1, gfx::psSolid, gfx::pmCopy};
      C.Rectangle(b.Left + 6, y + lineHeight / 2 - 4, b.Left + 20, y + lineHeight / 2 + 3);
      DrawText(C, Legend.Font, b.Left + 24, y, s->Title);
      y += lineHeight;
    }
  }

  if (Border.Visible && Border.Width > 0) {
    // An inside-frame pen keeps the border within R, and the clear brush leaves the drawing under
    // it unfilled.
    C.Pen = {Border.Color, Border.Width, gfx::psInsideFrame, gfx::pmCopy};
    C.Brush = {Color, gfx::bsClear};
    C.Rectangle(R.Left, R.Top, R.Right, R.Bottom);
  }
}

TChartMetafile TChart::ChartCreateMetafile(const gfx::TRect& R) const {
  // Refused before a canvas of that size is created.
  if (R.Width() <= 0 || R.Height() <= 0 || R.Width() > MaxChartSide || R.Height() > MaxChartSide)
    throw EChartException("The chart's size is out of range");
  gfx::TMetafileCanvas canvas(R.Width(), R.Height());
  // Drawn at the origin, whatever R's position, to fill the metafile's frame.
  Draw(canvas, {0, 0, R.Width(), R.Height()});
  TChartMetafile m;
  m.Width = R.Width();
  m.Height = R.Height();
  m.Bytes = canvas.Bytes();
  return m;
}

std::unique_ptr<gfx::TMetafile> TChartMetafile::Metafile() const {
  auto m = std::make_unique<gfx::TMetafile>();
  // The stored bytes are loaded first, then the size is set from Width and Height.
  m->LoadFromBytes(Bytes);
  m->SetSize(Width, Height);
  return m;
}

std::string TChart::ChartToSvg() const {
  // Uses the chart's Width and Height; Left and Top play no part.
  if (Width <= 0 || Height <= 0 || Width > MaxChartSide || Height > MaxChartSide)
    throw EChartException("The chart's size is out of range");
  TSvgCanvas svg(Width, Height);
  // Turns each part notification into SVG grouping: "end" closes the innermost group, and any
  // other kind opens one named after it.
  Draw(svg, {0, 0, Width, Height}, [&svg](const std::string& kind, const TChartPartAttrs& attrs) {
    if (kind == "end")
      svg.EndGroup();
    else
      svg.BeginGroup(kind, attrs);
  });
  return svg.Svg();
}

// Sums the same per-unit advances DrawText passes to the canvas, so measured and drawn widths
// agree.
int TextWidth(const gfx::TFont& Font, const std::string& Text) { return Sum(Advances(Font, rt::Utf8ToUtf16(Text))); }

}  // namespace chart
