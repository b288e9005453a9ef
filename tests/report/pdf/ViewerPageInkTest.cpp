// Memo text as the viewer draws its page (the raster canvas) and as poppler renders the PDF of
// the same page: the same ink, at several zooms, for every script the PDF shapes. Letters the
// viewer left unjoined or unordered (Arabic, Devanagari) put ink where the PDF has none and make
// the line wider.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gfx/Graphics.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repPreviewPages.h"
#include "report/pdf/repExportPDF.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/engine/A4Page.h"
#include "tests/report/pdf/PDFTools.h"

namespace {

using namespace pdftools;

// Ink in a rectangle of a page picture: where dark pixels lie.
struct TInk {
  int X0 = 0, Y0 = 0, W = 0, H = 0;
  std::vector<char> Dark;
  int Left = -1, Right = -1, Count = 0;
  bool At(int X, int Y) const { return X >= 0 && Y >= 0 && X < W && Y < H && Dark[static_cast<std::size_t>(Y * W + X)]; }
};

template <class TLuma>
TInk InkOf(int X0, int Y0, int W, int H, TLuma&& Luma) {
  TInk I;
  I.X0 = X0;
  I.Y0 = Y0;
  I.W = W;
  I.H = H;
  I.Dark.assign(static_cast<std::size_t>(W) * H, 0);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X)
      if (Luma(X0 + X, Y0 + Y) < 128) {
        I.Dark[static_cast<std::size_t>(Y * W + X)] = 1;
        ++I.Count;
        if (I.Left < 0 || X < I.Left) I.Left = X;
        I.Right = std::max(I.Right, X);
      }
  return I;
}

// The share of A's ink with no ink of B within a pixel of it.
double Unmatched(const TInk& A, const TInk& B) {
  int Lone = 0;
  for (int Y = 0; Y < A.H; ++Y)
    for (int X = 0; X < A.W; ++X) {
      if (!A.At(X, Y)) continue;
      bool Near = false;
      for (int DY = -1; DY <= 1 && !Near; ++DY)
        for (int DX = -1; DX <= 1 && !Near; ++DX) Near = B.At(X + DX, Y + DY);
      Lone += !Near;
    }
  return A.Count > 0 ? static_cast<double>(Lone) / A.Count : 1.0;
}

TEST(ViewerPageInk, MemoTextHasTheSameInkOnTheViewersPageAndInThePDF) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils is installed by scripts/test";
  struct TRow {
    const char* Script;
    std::u16string_view Text;
    bool RTL;
    TrepHAlign Align;
    gfx::TFontStyles Style = 0;
    bool Tags = false;  // formatting tags: the memo is written through its metafile
    const char* BolderThan = nullptr;  // the row of the same line with no bold
  } Rows[] = {
      // Pairs the face kerns ("Va", "AV", "To", "Ly") stand where the layout measured them.
      {"Latin", u"Valve sizing report, page 12", false, haLeft},
      {"LatinBold", u"AVAST Tower, Type 7; Ly", false, haRight, gfx::FontStyles({gfx::fsBold})},
      {"LatinItalic", u"Wave forms: Yoke, Volt, Tau.", false, haCenter, gfx::FontStyles({gfx::fsItalic})},
      {"LatinTagged", u"<b>Valve</b> sizing <i>report, Type</i> AV 12", false, haLeft, 0, true},
      {"Hebrew", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", true, haRight},
      {"CJK", u"\u8C03\u8282\u9600\u5C3A\u5BF8\u8BA1\u7B97", false, haLeft},
      // Letters joined as Arabic is written, a lam-alef ligature among them.
      {"Arabic", u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u0644\u0627", true, haRight},
      // A vowel sign drawn before its consonant and a conjunct (s + virama + t).
      {"Devanagari", u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E", false, haLeft},
      // A bold syllable inside a word: its letters join the letters either side (the bold beh
      // takes its middle form before the alef), the runs stand in right-to-left order.
      {"ArabicTagged", u"\u0645\u0631<b>\u062D\u0628</b>\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", true, haRight, 0,
       true},
      // Tagged Devanagari: a line whose runs break at the word gap (a bold space), and the same
      // line with a bold syllable inside a word (a vowel sign's cluster before it, a conjunct
      // after it), whose face has no bold: thickened on the page as in the PDF.
      {"DevanagariTagged",
       u"\u0928\u093F\u092F\u0902\u0924\u094D\u0930\u0923<b> </b>\u0930\u093F\u092A\u094B\u0930\u094D\u091F", false,
       haLeft, 0, true},
      {"DevanagariBoldSyllable",
       u"\u0928\u093F<b>\u092F\u0902</b>\u0924\u094D\u0930\u0923 \u0930\u093F\u092A\u094B\u0930\u094D\u091F", false,
       haLeft, 0, true, "DevanagariTagged"},
      {"HebrewTagged", u"\u05E9<b>\u05DC\u05D5</b>\u05DD <b>\u05E2\u05D5\u05DC\u05DD</b>", true, haRight, 0, true},
  };
  enginesetup::TStartedWithScripts Started;
  TrepReport Report(nullptr);
  Report.EngineOptions.SilentMode = simSilent;
  Report.EngineOptions.DestroyForms = false;
  TrepReportPage* Page = a4page::New(Report, "Page1");
  auto* Band = new TrepReportTitle(Page);
  Band->SetName("ReportTitle1");
  Band->SetBounds(0, 0, 700, 760);
  constexpr double Left = 40, Width = 420, Height = 40, Step = 60;
  int I = 0;
  for (const TRow& R : Rows) {
    const std::string Name = std::string("Memo") + R.Script;
    TrepMemoView* M = a4page::Memo(Band, Name.c_str(), Left, 10 + Step * I++, Width, Height, R.Text);
    M->Font().SetName("Arial");
    M->Font().SetSize(16);
    M->Font().SetStyle(R.Style);
    M->AllowHTMLTags = R.Tags;
    M->RTLReading = R.RTL;
    M->HAlign = R.Align;
  }
  ASSERT_TRUE(Report.PrepareReport()) << Report.Errors().Text();
  TTempPath Pdf("viewer-ink");
  TrepPDFExport F;
  F.ShowDialog = false;
  F.ShowProgress = false;
  F.SetFileName(Pdf.Str());
  ASSERT_TRUE(Report.Export(&F)) << Report.Errors().Text();
  auto* Pages = static_cast<TrepPreviewPages*>(Report.PreviewPages());

  const double Margin = 10 * fr01cm;
  for (const int Dpi : {96, 144, 192}) {
    const double Z = Dpi / 96.0;
    const TPixmap Paper = RenderPage(Pdf.Str(), Dpi);
    ASSERT_GT(Paper.W, 0) << "pdftoppm could not render the page";
    gfx::TBitmap Screen(Paper.W, Paper.H);
    Screen.Canvas().Brush.Color = gfx::clWhite;
    Screen.Canvas().FillRect({0, 0, Paper.W, Paper.H});
    Pages->DrawPage(0, Screen.Canvas(), Z, Z, 0, 0, false);
    I = 0;
    std::vector<std::pair<TInk, TInk>> Inks;  // the viewer's and the PDF's, row by row
    for (const TRow& R : Rows) {
      SCOPED_TRACE(std::string(R.Script) + " at " + std::to_string(Dpi) + " dpi");
      // The memo's box, a few pixels wider each way.
      const int X0 = static_cast<int>((Margin + Left) * Z) - 4, Y0 = static_cast<int>((Margin + 10 + Step * I++) * Z) - 4;
      const int W = static_cast<int>(Width * Z) + 8, H = static_cast<int>(Height * Z) + 8;
      const TInk Viewer = InkOf(X0, Y0, W, H, [&](int X, int Y) {
        const gfx::TColor C = Screen.Pixel(X, Y);
        return ((C & 0xFF) * 3 + ((C >> 8) & 0xFF) * 6 + ((C >> 16) & 0xFF)) / 10;
      });
      const TInk Printed = InkOf(X0, Y0, W, H, [&](int X, int Y) {
        const unsigned char* P = Paper.At(X, Y);
        return (P[0] * 3 + P[1] * 6 + P[2]) / 10;
      });
      ASSERT_GT(Printed.Count, 0);
      ASSERT_GT(Viewer.Count, 0);
      // The line's ink starts and ends where the PDF's does, within a pixel or two of rounding.
      const int Tolerance = static_cast<int>(std::ceil(1.5 * Z));
      EXPECT_NEAR(Viewer.Left, Printed.Left, Tolerance);
      EXPECT_NEAR(Viewer.Right, Printed.Right, Tolerance);
      // Every stroke of one stands within a pixel of a stroke of the other: the same glyphs.
      EXPECT_LT(Unmatched(Viewer, Printed), 0.1);
      EXPECT_LT(Unmatched(Printed, Viewer), 0.1);
      // A bold its face lacks is thickened on both or on neither: the bold line's ink exceeds
      // its plain twin's on the page as in the PDF.
      if (R.BolderThan != nullptr) {
        const auto Twin = std::find_if(std::begin(Rows), std::end(Rows),
                                       [&](const TRow& T) { return std::string_view(T.Script) == R.BolderThan; });
        ASSERT_LT(Twin, &R);
        const auto& [TwinViewer, TwinPrinted] = Inks[static_cast<std::size_t>(Twin - std::begin(Rows))];
        EXPECT_GT(Viewer.Count, TwinViewer.Count * 1.02);
        EXPECT_GT(Printed.Count, TwinPrinted.Count * 1.02);
      }
      Inks.emplace_back(Viewer, Printed);
    }
  }
  Report.DataSets().Clear();
}

} // namespace
