// The chart layer: ranges and labels of the axes, where series and markers land, what is
// refused, and the SVG image of a drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "platform/chart/Chart.h"
#include "platform/chart/SvgCanvas.h"
#include "platform/rt/Unicode.h"

namespace {

using chart::TChart;
using chart::TLineSeries;
using chart::TPointSeries;

// Collects the text of every text op in the order the canvas recorded them, converted from UTF-16
// to UTF-8, so a test can read what a drawing wrote.
std::vector<std::string> Texts(const gfx::TRecordingCanvas& C) {
  std::vector<std::string> out;
  for (const gfx::TCanvasOp& op : C.Ops)
    if (op.Kind == gfx::TCanvasOp::opText) out.push_back(rt::Utf16ToUtf8(op.TextOut.Text));
  return out;
}

// Returns the first text op whose UTF-8 text equals the given string, or nullptr if there is none;
// the pointer refers to an op held by C, so it is only usable while C lives.
const gfx::TCanvasOp* FindText(const gfx::TRecordingCanvas& C, const std::string& text) {
  for (const gfx::TCanvasOp& op : C.Ops)
    if (op.Kind == gfx::TCanvasOp::opText && rt::Utf16ToUtf8(op.TextOut.Text) == text) return &op;
  return nullptr;
}

// Counts matches that may overlap, because each search restarts one byte past the last hit:
// Count("aaa", "aa") is 2.
int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// A line of labelled points 10 ... 90 at x 0 ... 16, as the flow chart has them.
TLineSeries* AddTravelLine(TChart& c, double scale, gfx::TColor color) {
  // Add takes the value for the y axis, and the points take x 0, 1, 2 … in order, as the label
  // test at x 7 shows.
  auto* s = c.AddSeries(std::make_unique<TLineSeries>());
  // i from 2 to 18 gives 17 points with labels "10" to "90"; at scale 10 their y values run 20 to
  // 180, and the label of i = 9 ("45") sits at x 7.
  for (int i = 2; i <= 18; ++i) s->Add(scale * i, std::to_string(i * 5), color);
  return s;
}

}  // namespace

TEST(Chart, MarkersAndLinePointsLandWhereTheirValuesAre) {
  TChart c;
  c.Width = 600;
  c.Height = 400;
  AddTravelLine(c, 10, 0x0000FF);
  auto* marks = c.AddSeries(std::make_unique<TPointSeries>());
  // A pointer of half-size 3 is drawn 2·3+1 = 7 pixels across.
  marks->Pointer.HorizSize = marks->Pointer.VertSize = 3;
  marks->AddXY(8, 95, "↑", 0x0000FF);
  // A marker beyond the line (a travel over 90 %) widens the automatic range instead of vanishing.
  marks->AddXY(19, 400, "↑", 0xFF0000);

  const gfx::TRect R{0, 0, 600, 400};
  const chart::TChartLayout L = c.Layout(R);
  // Only the automatic range is tested here: it must reach the second marker at x 19, y 400,
  // beyond the line's x 0..16 and y 20..180.
  EXPECT_LE(L.XMin, 0);
  EXPECT_GE(L.XMax, 19);
  EXPECT_LE(L.YMin, 20);
  EXPECT_GE(L.YMax, 400);

  gfx::TRecordingCanvas rec;
  c.Draw(rec, R);
  std::vector<gfx::TRect> markers;
  int lineSegments = 0;
  for (const gfx::TCanvasOp& op : rec.Ops) {
    // Rectangles with a white brush are left out, so only the two markers' filled squares are
    // collected.
    if (op.Kind == gfx::TCanvasOp::opRectangle && op.Brush.Color != gfx::clWhite) markers.push_back(op.R);
    // Only segments in the line's colour are counted; the first marker shares that colour but is
    // drawn as a rectangle.
    if (op.Kind == gfx::TCanvasOp::opLine && op.Pen.Color == 0x0000FF) ++lineSegments;
  }
  ASSERT_EQ(markers.size(), 2u);
  // Right and Bottom are exclusive, hence the −1: Left 97, Right 104 gives a centre of (97+103)/2
  // = 100.
  const int cx = (markers[0].Left + markers[0].Right - 1) / 2, cy = (markers[0].Top + markers[0].Bottom - 1) / 2;
  EXPECT_EQ(cx, L.XToPixel(8));
  EXPECT_EQ(cy, L.YToPixel(95));
  EXPECT_EQ(markers[0].Width(), 7) << "a pointer of size 3 is 7 pixels across";
  EXPECT_GE(markers[1].Left, L.Plot.Left);
  // Four pixels of slack let the marker at the right edge overhang by its half-size of 3 plus the
  // exclusive edge.
  EXPECT_LE(markers[1].Right, L.Plot.Right + 4);
  // 17 points need at least 16 segments; more line ops in that colour are allowed.
  EXPECT_GE(lineSegments, 16) << "the line joins all 17 points";
  // The label of the point at x 7 ("45") is centred under it.
  const gfx::TCanvasOp* label = FindText(rec, "45");
  ASSERT_NE(label, nullptr);
  const int w = chart::TextWidth(c.BottomAxis.LabelsFont, "45");
  // A tolerance of one pixel absorbs the rounding of w/2 and of the pixel mapping.
  EXPECT_NEAR(label->TextOut.X + w / 2.0, L.XToPixel(7), 1);
  // Value and pixel agree at both ends of a fixed range.
  c.BottomAxis.SetMinMax(0, 16);
  const chart::TChartLayout F = c.Layout(R);
  EXPECT_EQ(F.XToPixel(0), F.Plot.Left);
  // The plot's Right is exclusive, so the last value of the range lands on Right − 1.
  EXPECT_EQ(F.XToPixel(16), F.Plot.Right - 1);
  // Pixel rows grow downwards, so a larger value has a smaller y.
  EXPECT_LT(F.YToPixel(F.YMax), F.YToPixel(F.YMin)) << "larger values higher up";
  EXPECT_LT(F.YMax, 400) << "the marker left out of the fixed range does not stretch the flow axis";
}

TEST(Chart, NumericAxesStepByOneTwoOrFiveAndCoverTheData) {
  // Each case puts two points at (Lo, Lo) and (Hi, Hi) and gives the first and last ticks the y
  // axis must reach; 5..5 shows that a single value still gets a span, 4.4..5.6.
  struct Case {
    double Lo, Hi;
    double First, Last;
  } cases[] = {{0.3, 97, 0, 100}, {1200, 1890, 1200, 1900}, {0.012, 0.047, 0.01, 0.05}, {-35, 12, -40, 20},
               {5, 5, 4.4, 5.6}};
  for (const Case& k : cases) {
    TChart c;
    c.Width = 500;
    c.Height = 300;
    c.AddSeries(std::make_unique<TPointSeries>())->AddXY(k.Lo, k.Lo);
    c.Series(0).AddXY(k.Hi, k.Hi);
    const chart::TChartLayout L = c.Layout({0, 0, 500, 300});
    // The 1e-9 tolerance is needed because ends such as 0.01 are not exact in binary.
    EXPECT_NEAR(L.YMin, k.First, 1e-9) << k.Lo << ".." << k.Hi;
    EXPECT_NEAR(L.YMax, k.Last, 1e-9) << k.Lo << ".." << k.Hi;
    gfx::TRecordingCanvas rec;
    c.Draw(rec, {0, 0, 500, 300});
    std::vector<double> values;
    for (const std::string& t : Texts(rec)) {
      char* end = nullptr;
      const double v = std::strtod(t.c_str(), &end);
      // Only texts that strtod reads to their end count as numbers; the empty check matters
      // because strtod on "" also leaves end on the terminator.
      if (end && *end == 0 && !t.empty()) values.push_back(v);
    }
    ASSERT_GE(values.size(), 3u) << k.Lo << ".." << k.Hi;
    // A range that crosses zero, such as −40..20, must print its zero tick as "0", never "-0".
    for (const std::string& t : Texts(rec)) EXPECT_NE(t, "-0");
  }
}

TEST(Chart, RefusesWhatCannotBeDrawn) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  TLineSeries s;
  // Every pair holds one NaN or infinity, in x or in y, of either sign.
  for (auto [x, y] : {std::pair{nan, 1.0}, {1.0, nan}, {inf, 1.0}, {1.0, -inf}})
    EXPECT_THROW(s.AddXY(x, y), chart::EChartException) << x << " " << y;
  EXPECT_THROW(s.Add(nan), chart::EChartException);
  // A refused point leaves the series unchanged: no partial add.
  EXPECT_EQ(s.Count(), 0);

  TChart c;
  // An empty range and a NaN end are both refused, and the failed calls leave the axis automatic.
  EXPECT_THROW(c.BottomAxis.SetMinMax(5, 5), chart::EChartException);
  EXPECT_THROW(c.BottomAxis.SetMinMax(0, nan), chart::EChartException);
  EXPECT_TRUE(c.BottomAxis.Automatic);
  for (std::size_t k = 0; k < chart::MaxSeries; ++k) c.AddSeries(std::make_unique<TLineSeries>());
  // The chart holds at most MaxSeries series; one more throws.
  EXPECT_THROW(c.AddSeries(std::make_unique<TLineSeries>()), chart::EChartException);
  c.Width = chart::MaxChartSide + 1;
  // One pixel past MaxChartSide makes the SVG export fail; a rectangle of zero width makes the
  // metafile fail.
  EXPECT_THROW(c.ChartToSvg(), chart::EChartException);
  EXPECT_THROW(c.ChartCreateMetafile({0, 0, 0, 10}), chart::EChartException);
}

TEST(Chart, AnEmptyChartDrawsItsFrameAndTitles) {
  TChart c;
  c.Width = 300;
  c.Height = 200;
  c.Title.Text = {"Title line"};
  c.LeftAxis.Title = "Flow gpm";
  c.BottomAxis.Title = "% Travel";
  gfx::TRecordingCanvas rec;
  c.Draw(rec, {0, 0, 300, 200});
  EXPECT_NE(FindText(rec, "Title line"), nullptr);
  const gfx::TCanvasOp* y = FindText(rec, "Flow gpm");
  ASSERT_NE(y, nullptr);
  // Escapement is in tenths of a degree, so 900 is a quarter turn.
  EXPECT_EQ(y->TextOut.Escapement, 900) << "the left axis title runs upwards";
  EXPECT_NE(FindText(rec, "% Travel"), nullptr);
  // Freeing the series leaves nothing of them behind.
  AddTravelLine(c, 1, 0x0000FF);
  c.FreeAllSeries();
  EXPECT_EQ(c.SeriesCount(), 0);
  // FreeAllSeries must remove the series' drawing too: no polyline is left in the SVG.
  EXPECT_EQ(c.ChartToSvg().find("<polyline"), std::string::npos);
}

TEST(ChartSvg, MarksSeriesAndMarkersAndDrawsPenStyles) {
  TChart c;
  c.Width = 600;
  c.Height = 400;
  c.Legend.Visible = false;
  // A title with markup characters, used to check the escaping asserted further down.
  c.Title.Text = {"A <b> & \"c\""};
  struct Style {
    gfx::TPenStyle Pen;
    const char* Dash;  // expected stroke-dasharray at width 2, empty for none
  } styles[] = {{gfx::psDot, "2,4"}, {gfx::psSolid, ""}, {gfx::psDash, "8,4"}};
  const gfx::TColor colors[] = {0x0000FF, 0x008000, 0xFF0000};
  for (int k = 0; k < 3; ++k) {
    TLineSeries* s = AddTravelLine(c, k + 1, colors[k]);
    s->Title = std::string("S") + char('0' + k);
    s->LinePen.Width = 2;
    s->LinePen.Style = styles[k].Pen;
  }
  auto* p = c.AddSeries(std::make_unique<TPointSeries>());
  p->AddXY(8, 90, "↑", colors[0]);
  const std::string svg = c.ChartToSvg();

  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"400\"", 0), 0u);
  EXPECT_EQ(Count(svg, "<g "), Count(svg, "</g>"));
  // Three line series give three polylines; the point series draws rectangles, not a polyline.
  EXPECT_EQ(Count(svg, "<polyline"), 3);
  // TColor keeps red in its low byte, so 0x0000FF is written #FF0000; green is the same either
  // way.
  const std::string expectColor[] = {"#FF0000", "#008000", "#0000FF"};
  for (int k = 0; k < 3; ++k) {
    std::smatch m;
    // The regex matches a series group with its kind, title and 17 points, an optional clip path,
    // then the polyline, and captures its points and its stroke.
    const std::regex group("<g class=\"series\" data-kind=\"line\" data-title=\"S" + std::to_string(k) +
                           "\"[^>]*data-points=\"17\">(?:<clipPath.*?</clipPath>)?<polyline points=\"([^\"]*)\"[^>]*stroke=\"([^\"]*)\"[^>]*>");
    ASSERT_TRUE(std::regex_search(svg, m, group)) << k;
    // Each of the 17 points has one comma; 18 commas mean the last point is written twice.
    EXPECT_EQ(Count(m[1].str(), ","), 17 + 1) << "every point, the last repeated";
    EXPECT_EQ(m[2].str(), expectColor[k]);
    const std::string tag = m[0].str();
    // An empty Dash means the tag must have no dasharray at all.
    if (*styles[k].Dash)
      EXPECT_NE(tag.find(std::string("stroke-dasharray=\"") + styles[k].Dash + "\""), std::string::npos) << tag;
    else
      EXPECT_EQ(tag.find("stroke-dasharray"), std::string::npos) << tag;
  }
  // A marker's group carries its x, y and label as data attributes, ahead of its rect.
  EXPECT_NE(svg.find("<g class=\"marker\" data-x=\"8\" data-y=\"90\" data-label=\"↑\"><rect"), std::string::npos);
  EXPECT_NE(svg.find("A &lt;b&gt; &amp; &quot;c&quot;"), std::string::npos);
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  // The clip of the plot is declared before the lines that use it.
  const std::size_t use = svg.find("clip-path=\"url(#c1)\"");
  ASSERT_NE(use, std::string::npos);
  EXPECT_LT(svg.find("<clipPath id=\"c1\">"), use);
}

TEST(ChartSvg, ShapesKeepTheDeviceRulesAndTextSitsOnItsBaseline) {
  chart::TSvgCanvas s(100, 50);
  s.Pen = {0x000000, 2, gfx::psSolid, gfx::pmCopy};
  s.Brush = {0x00FFFF, gfx::bsSolid};
  // SVG centres a stroke on the shape's edge, so the path is drawn half a pen inside: x 11, width
  // 8 plus the 2-pixel stroke covers 10..20.
  s.Rectangle(10, 10, 20, 30);  // the 2-pixel outline lies inside 10..19
  s.Brush.Style = gfx::bsClear;
  s.Pen.Style = gfx::psClear;
  s.Rectangle(0, 0, 5, 5);
  // A zero-width rectangle writes nothing, which is why only two rects are counted below.
  s.FillRect({0, 0, 0, 10});  // empty: nothing
  s.Font.SetSize(10);
  gfx::TTextOut t;
  t.X = 5;
  t.Y = 7;
  t.Text = u"Up";
  t.FontHeight = 13;
  // The text turns about its anchor (5, 7); in SVG, with y pointing down, that turn is written as
  // rotate(-90 5 7).
  t.Escapement = 900;
  s.ExtTextOut(t);
  // The expected output shows the key written as data-title with its value escaped, and the pair
  // with an empty key dropped.
  s.BeginGroup("series", {{"Title<", "x\"y"}, {"", "dropped"}});
  const std::string svg = s.Svg();
  EXPECT_NE(svg.find("<rect x=\"11\" y=\"11\" width=\"8\" height=\"18\" fill=\"#FFFF00\" stroke=\"#000000\" stroke-width=\"2\"/>"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"5\" height=\"5\" fill=\"none\" stroke=\"none\"/>"), std::string::npos) << svg;
  EXPECT_EQ(Count(svg, "<rect"), 2);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(svg, m, std::regex("<text x=\"5\" y=\"(\\d+)\"[^>]*transform=\"rotate\\(-90 5 7\\)\"[^>]*>Up</text>")))
      << svg;
  // The text's y is its baseline, one ascent of the 13-pixel cell below the given top of 7.
  EXPECT_GT(std::stoi(m[1].str()), 7 + 8) << "the baseline is an ascent below the cell's top";
  EXPECT_NE(svg.find("<g class=\"series\" data-title=\"x&quot;y\"></g></svg>"), std::string::npos) << svg;
}

TEST(ChartMetafile, IsAnEnhancedMetafileOfTheRectanglesSizeWithTheChartsTexts) {
  TChart c;
  c.Title.Text = {"Flow chart"};
  c.LeftAxis.Title = "Flow gpm";
  c.BottomAxis.Title = "% Travel";
  AddTravelLine(c, 10, 0x0000FF);
  // The rectangle 8,8 to 408,258 is 400 × 250, the size the metafile must report.
  const chart::TChartMetafile m = c.ChartCreateMetafile({8, 8, 408, 258});
  ASSERT_FALSE(m.Empty());
  EXPECT_EQ(m.Width, 400);
  EXPECT_EQ(m.Height, 250);
  EXPECT_EQ(gfx::SniffGraphic(reinterpret_cast<const std::uint8_t*>(m.Bytes.data()), m.Bytes.size()),
            gfx::gkMetafile);
  const std::unique_ptr<gfx::TMetafile> g = m.Metafile();
  EXPECT_TRUE(g->Enhanced());
  EXPECT_EQ(g->Width(), 400);
  EXPECT_EQ(g->Height(), 250);
  // Texts are written as UTF-16 text records.
  const std::u16string title = u"Flow gpm";
  // The UTF-16 code units are copied as raw bytes in host byte order, to look for a text record.
  const std::string wide(reinterpret_cast<const char*>(title.data()), title.size() * 2);
  EXPECT_NE(m.Bytes.find(wide), std::string::npos);
  // The drawing starts at the metafile's own origin wherever the rectangle lies.
  EXPECT_EQ(m.Bytes, c.ChartCreateMetafile({0, 0, 400, 250}).Bytes);
}

TEST(Chart, MarkerLabelsStayInsideThePlot) {
  // Markers at the plot's corners: the lowest (its label would fall on the axis), the last on the
  // right edge (its label would stand out of the plot), the highest at the left.
  TChart c;
  c.Width = 400;
  c.Height = 300;
  // Fixed ranges put the three markers exactly on the plot's bottom edge, right edge and top-left
  // corner.
  c.BottomAxis.SetMinMax(0, 10);
  c.LeftAxis.SetMinMax(0, 100);
  auto* p = c.AddSeries(std::make_unique<TPointSeries>());
  p->AddXY(5, 0, "low");
  p->AddXY(10, 50, "\u2191 135 %");
  p->AddXY(0, 100, "high");
  const gfx::TRect R{0, 0, 400, 300};
  const chart::TChartLayout L = c.Layout(R);
  gfx::TRecordingCanvas rec;
  c.Draw(rec, R);
  for (const char* text : {"low", "\u2191 135 %", "high"}) {
    const gfx::TCanvasOp* label = FindText(rec, text);
    ASSERT_NE(label, nullptr) << text;
    // Height can be negative, so its absolute value is taken as the label's height.
    const int w = chart::TextWidth(c.BottomAxis.LabelsFont, text), h = std::abs(c.BottomAxis.LabelsFont.Height());
    EXPECT_GE(label->TextOut.X, L.Plot.Left) << text;
    EXPECT_LE(label->TextOut.X + w, L.Plot.Right) << text;
    EXPECT_GE(label->TextOut.Y, L.Plot.Top) << text;
    EXPECT_LE(label->TextOut.Y + h, L.Plot.Bottom) << text;
  }
}

TEST(Chart, MarkerArrowsPointAtTheirMarkersAndCrossNoLine) {
  // Three curves 10 ... 90 % close together and their operating points, as the flow chart has
  // them: markers on the lowest curve near the x axis, on the top curve just over the middle one,
  // at the right edge with its travel, and at the plot's top left corner.
  struct TCase {
    const char* Name;
    double X, Y;
    const char* Label;
  } const Cases[] = {
      {"near the x axis", 0.5, 12, "\u2191"},
      {"just over another curve", 8, 105, "\u2191"},
      {"on the lowest curve, low", 3, 30, "\u2191"},
      {"at the right edge", 16, 170, "\u2191 104 %"},
      {"top left corner", -2, 180, "\u2191"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TChart c;
    // The chart is 609 × 432 and its x range is −2..18, so the top-left case at x −2 lies on the
    // plot's left edge.
    c.Width = 609;
    c.Height = 432;
    c.BottomAxis.SetMinMax(-2, 18);
    // Three close curves with y 12..108, 18..162 and 20..180, all green, so no label may stand on
    // any of them.
    for (double scale : {6.0, 9.0, 10.0}) AddTravelLine(c, scale, 0x008000);
    auto* marks = c.AddSeries(std::make_unique<TPointSeries>());
    marks->Pointer.HorizSize = marks->Pointer.VertSize = 3;
    marks->AddXY(Case.X, Case.Y, Case.Label, 0xFF0000);
    const gfx::TRect R{0, 0, 609, 432};
    const chart::TChartLayout L = c.Layout(R);
    // Each marker gets exactly one placed label.
    ASSERT_EQ(L.MarkerLabels.size(), 1u);
    const chart::TMarkerLabel& m = L.MarkerLabels[0];
    // The arrow faces the marker from the side the label took.
    const gfx::TRect& b = m.Box;
    // A leading ↑ means the label sits below the marker, so its box starts under it; ↓ means
    // above, ← means to the right, and a trailing → means to the left.
    if (m.Text.rfind("\u2191", 0) == 0) {
      EXPECT_GT(b.Top, m.MarkerY) << m.Text;
    } else if (m.Text.rfind("\u2193", 0) == 0) {
      EXPECT_LT(b.Bottom, m.MarkerY) << m.Text;
    } else if (m.Text.rfind("\u2190", 0) == 0) {
      EXPECT_GT(b.Left, m.MarkerX) << m.Text;
    } else {
      // → takes three bytes in UTF-8, so the text must be at least that long before its last three
      // bytes are compared.
      ASSERT_GE(m.Text.size(), 3u);
      EXPECT_EQ(m.Text.substr(m.Text.size() - 3), "\u2192") << m.Text;
      EXPECT_LT(b.Right, m.MarkerX) << m.Text;
    }
    // The words after the arrow stay.
    if (std::string(Case.Label).find("104 %") != std::string::npos) {
      EXPECT_NE(m.Text.find("104 %"), std::string::npos);
    }
    EXPECT_GE(b.Left, L.Plot.Left);
    EXPECT_LE(b.Right, L.Plot.Right);
    EXPECT_GE(b.Top, L.Plot.Top);
    EXPECT_LE(b.Bottom, L.Plot.Bottom);
    // No curve passes through the label: every curve's pixel at each column of the box lies
    // outside it.
    for (int k = 0; k < 3; ++k) {
      const auto& pts = c.Series(k).Points();
      for (std::size_t i = 1; i < pts.size(); ++i) {
        const int x0 = L.XToPixel(pts[i - 1].X), x1 = L.XToPixel(pts[i].X);
        const int y0 = L.YToPixel(pts[i - 1].Y), y1 = L.YToPixel(pts[i].Y);
        // Walks the pixel columns of each curve segment that overlap the box and interpolates the
        // curve's y linearly between the two points.
        for (int x = std::max(x0, b.Left); x <= std::min(x1, b.Right); ++x) {
          const double y = y0 + (y1 - y0) * double(x - x0) / (x1 - x0);
          // A one-pixel margin on top and bottom counts a curve that grazes the box as a crossing.
          EXPECT_FALSE(y >= b.Top - 1 && y <= b.Bottom + 1)
              << "curve " << k << " crosses \"" << m.Text << "\" at x " << x;
        }
      }
    }
    // The drawing writes the label as placed.
    gfx::TRecordingCanvas rec;
    c.Draw(rec, R);
    const gfx::TCanvasOp* drawn = FindText(rec, m.Text);
    ASSERT_NE(drawn, nullptr);
    // The drawn text starts at the placed box's top-left, so layout and drawing agree.
    EXPECT_EQ(drawn->TextOut.X, b.Left);
    EXPECT_EQ(drawn->TextOut.Y, b.Top);
  }
}
