// A paragraph that holds one word needing shaping (a combining accent, an Arabic or a Devanagari
// word) and then plain words with kerning pairs, in a memo 150 points wide that it wraps in: its
// words stay inside the memo's box in the PDF (where a reader's text tool finds them) and on the
// viewer's page (its ink, the memo left unclipped), aligned left, right or centred, plain, tagged
// or letter-spaced.
#include <gtest/gtest.h>

#include <regex>
#include <string>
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

TEST(ShapedParagraphBox, WordsOfAWrappedParagraphStayInTheMemoOnThePageAndInThePDF) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils is installed by scripts/test";
  const std::u16string Plain =
      u" Yacht To LT AVATAR WAVY Tokyo, Vault AV. Type LY Wavy Tea, Yoke AVOW. Volt To Ty Fay Lava Ways";
  struct TRow {
    const char* Name;
    std::u16string Text;
    bool Tags = false;
    double Spacing = 0;
  } Rows[] = {
      {"combining acute", u"Cafe\u0301" + Plain},
      {"Arabic word", u"\u0645\u0631\u062D\u0628\u0627" + Plain},
      {"Devanagari word", u"\u0928\u092E\u0938\u094D\u0924\u0947" + Plain},
      {"tagged", u"<i>Tokyo</i> Cafe\u0301" + Plain, true},
      {"letter-spaced", u"Cafe\u0301" + Plain, false, 0.6},
  };
  const TrepHAlign Aligns[] = {haLeft, haRight, haCenter};
  enginesetup::TStartedWithScripts Started;
  TrepReport Report(nullptr);
  Report.EngineOptions.SilentMode = simSilent;
  Report.EngineOptions.DestroyForms = false;
  TrepReportPage* Page = a4page::New(Report, "Page1");
  auto* Band = new TrepReportTitle(Page);
  Band->SetName("ReportTitle1");
  Band->SetBounds(0, 0, 718, 1000);
  // Memos of 150 points (200 pixels) in three columns, one per alignment, a row per paragraph.
  struct TBox {
    std::string Name;
    double Left, Top;
  };
  std::vector<TBox> Boxes;
  constexpr double Width = 200, Height = 170, Gap = 40, Step = 185;
  for (std::size_t R = 0; R < std::size(Rows); ++R)
    for (std::size_t A = 0; A < std::size(Aligns); ++A) {
      const TBox B{std::string("Memo") + std::to_string(R) + "_" + std::to_string(A), 20 + A * (Width + Gap),
                   10 + R * Step};
      TrepMemoView* M = a4page::Memo(Band, B.Name.c_str(), B.Left, B.Top, Width, Height, Rows[R].Text);
      M->Font().SetName("Arial");
      M->Font().SetSize(12);
      M->AllowHTMLTags = Rows[R].Tags;
      M->CharSpacing = Rows[R].Spacing;
      M->HAlign = Aligns[A];
      // Unclipped, so that a line running out of the box shows on the page.
      M->Clipped = false;
      Boxes.push_back(B);
    }
  ASSERT_TRUE(Report.PrepareReport()) << Report.Errors().Text();
  TTempPath Pdf("shaped-paragraph-box");
  TrepPDFExport F;
  F.ShowDialog = false;
  F.ShowProgress = false;
  F.SetFileName(Pdf.Str());
  ASSERT_TRUE(Report.Export(&F)) << Report.Errors().Text();
  const double Margin = 10 * fr01cm;
  // The box of the memo a point of the page (in pixels at 96 dpi) lies in, across its lines.
  auto BoxAt = [&](double Y, double X) -> const TBox* {
    for (const TBox& B : Boxes)
      if (Y >= Margin + B.Top && Y <= Margin + B.Top + Height && X >= Margin + B.Left - Gap / 2 &&
          X <= Margin + B.Left + Width + Gap / 2)
        return &B;
    return nullptr;
  };

  // The PDF: every word's box, as the reader's text tool gives it, inside its memo's.
  const TRun Text = RunTool("pdftotext -bbox '" + Pdf.Str() + "' -");
  ASSERT_EQ(Text.Status, 0) << Text.Err;
  const std::regex Word("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
  int Words = 0;
  for (auto It = std::sregex_iterator(Text.Out.begin(), Text.Out.end(), Word); It != std::sregex_iterator(); ++It) {
    const std::smatch& M = *It;
    const double X0 = std::stod(M[1]) / 0.75, Y0 = std::stod(M[2]) / 0.75, X1 = std::stod(M[3]) / 0.75,
                 Y1 = std::stod(M[4]) / 0.75;
    const TBox* B = BoxAt((Y0 + Y1) / 2, (X0 + X1) / 2);
    ASSERT_NE(B, nullptr) << M[5];
    ++Words;
    EXPECT_GE(X0, Margin + B->Left - 1) << B->Name << " \"" << M[5] << "\"";
    EXPECT_LE(X1, Margin + B->Left + Width + 1) << B->Name << " \"" << M[5] << "\"";
  }
  EXPECT_GT(Words, 11 * static_cast<int>(Boxes.size()));

  // The viewer's page: no ink beside a memo's box along its lines.
  auto* Pages = static_cast<TrepPreviewPages*>(Report.PreviewPages());
  const TPixmap Paper = RenderPage(Pdf.Str(), 96);
  ASSERT_GT(Paper.W, 0);
  gfx::TBitmap Screen(Paper.W, Paper.H);
  Screen.Canvas().Brush.Color = gfx::clWhite;
  Screen.Canvas().FillRect({0, 0, Paper.W, Paper.H});
  Pages->DrawPage(0, Screen.Canvas(), 1, 1, 0, 0, false);
  for (const TBox& B : Boxes) {
    SCOPED_TRACE(B.Name);
    int Inside = 0, Beside = 0;
    const int L = static_cast<int>(Margin + B.Left), R = static_cast<int>(Margin + B.Left + Width);
    for (int Y = static_cast<int>(Margin + B.Top) + 1; Y < static_cast<int>(Margin + B.Top + Height); ++Y)
      for (int X = L - static_cast<int>(Gap / 2); X < R + static_cast<int>(Gap / 2); ++X) {
        const gfx::TColor C = Screen.Pixel(X, Y);
        if (((C & 0xFF) * 3 + ((C >> 8) & 0xFF) * 6 + ((C >> 16) & 0xFF)) / 10 >= 128) continue;
        if (X > L && X < R) ++Inside;
        else if (X < L - 1 || X > R + 1) ++Beside;
      }
    EXPECT_GT(Inside, 0);
    EXPECT_EQ(Beside, 0);
  }
  Report.DataSets().Clear();
}

} // namespace
