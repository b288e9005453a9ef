// A report of photographs: its pictures are held as their files' bytes and decoded when a page
// draws or exports them, so ten pages of three 1600 x 1200 photographs open, are read and are
// exported within one address's share; a page whose pictures together pass the share is refused
// with words that name the pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/Picture.h"
#include "platform/web/Cache.h"
#include "report/engine/repPictureCache.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repUtils.h"
#include "tests/webapp/ViewerSession.h"
#include "webapp/viewer/ViewerForm.h"

using namespace web;

namespace {

using TViewerSession = webtest::TOpeningViewerSession;

class ViewerPhotos : public webtest::TViewerTest {};

// A photograph's stand-in, W x H: colours running across and down over a checkerboard, its own
// for each Seed (as scripts/make-photo-report.py draws them).
std::string Photo(int W, int H, int Seed) {
  gfx::TBitmap B(W, H);
  for (int Y = 0; Y < H; ++Y) {
    std::uint32_t* Row = B.ScanLine(Y);
    const std::uint32_t G = static_cast<std::uint32_t>(Y * 255 / H + Seed * 91) & 0xFF;
    for (int X = 0; X < W; ++X) {
      const std::uint32_t R = static_cast<std::uint32_t>(X * 255 / W + Seed * 37) & 0xFF;
      const std::uint32_t Bl = 60 + 120 * static_cast<std::uint32_t>(((X >> 5) + (Y >> 5) + Seed) & 1);
      Row[X] = 0xFF000000u | R << 16 | G << 8 | Bl;
    }
  }
  return gfx::EncodePNG(B);
}

std::string PictureView(const std::string& Name, int Top, int Height, const std::string& Png) {
  rt::TStringStream S("\x0ATPNGObject" + Png);
  return "<TrepPictureView Name=\"" + Name + "\" Left=\"0\" Top=\"" + std::to_string(Top) +
         "\" Width=\"440\" Height=\"" + std::to_string(Height) + "\" Picture.PropData=\"" + StreamToHex(S) + "\"/>";
}

// Pages pages, each with PerPage photographs of W x H of their own and the same small logo.
std::string PhotoTemplate(int Pages, int PerPage, int W, int H) {
  const std::string Logo = PictureView("Logo", 0, 30, Photo(200, 60, 999));
  std::string X = "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Photos\" ScriptLanguage=\"PascalScript\">";
  for (int P = 1; P <= Pages; ++P) {
    const std::string N = std::to_string(P);
    X += "<TrepReportPage Name=\"Page" + N + "\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
         "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\"><TrepReportTitle Name=\"Title" + N +
         "\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"1040\">";
    std::string Logoed = Logo;
    Logoed.replace(Logoed.find("\"Logo\""), 6, "\"Logo" + N + "\"");
    X += Logoed;
    for (int I = 0; I < PerPage; ++I)
      X += PictureView("Photo" + N + "_" + std::to_string(I), 40 + I * 330, 320, Photo(W, H, P * 10 + I));
    X += "</TrepReportTitle></TrepReportPage>";
  }
  return X + "</TrepReport>";
}

// The template of the reported fault: ten pages of three 1600 x 1200 photographs (some 23 MB of
// pixels a page once decoded, 230 MB in all).
const std::string& TenPagesOfPhotos() {
  static const std::string T = PhotoTemplate(10, 3, 1600, 1200);
  return T;
}

// Exports what A shows through its export panel: every page, or the page numbers Range.
std::string ExportPdf(TViewerSession& A, const std::string& Range = {}) {
  const std::string Url = A.ExportFromPanel([&] {
    dynamic_cast<TIWRadioButton*>(A.V->FindControl(Range.empty() ? "ExportAllRB" : "ExportPageNumbersRB"))
        ->SetChecked(true);
    dynamic_cast<TIWEdit*>(A.V->FindControl("ExportPageNumbersE"))->Text = Range;
  });
  if (Url.empty()) return {};
  const std::optional<TIWAppCache::TEntry> Pdf = TIWAppCache::Take(Url.substr(std::string(TIWAppCache::UrlPrefix).size()));
  return Pdf ? Pdf->Bytes : std::string();
}

int Occurrences(const std::string& Text, const std::string& What) {
  int N = 0;
  for (std::size_t I = Text.find(What); I != std::string::npos; I = Text.find(What, I + 1)) ++N;
  return N;
}

int PdfPages(const std::string& Pdf) { return Occurrences(Pdf, "/Type /Page") - Occurrences(Pdf, "/Type /Pages"); }

}  // namespace

TEST_F(ViewerPhotos, TenPagesOfPhotographsOpenAreReadAndExportWithinOneAddresssShare) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  TViewerSession A("10.0.0.1");
  ASSERT_TRUE(A.Open(TenPagesOfPhotos()));
  ASSERT_TRUE(A.Messages.empty()) << A.Messages.front();
  ASSERT_EQ(A.V->Preview().PageCount(), 10);
  // Every page drawn, as its reader turns them: the pictures drawn last are kept, no more.
  for (int I = 0; I < 10; ++I) ASSERT_FALSE(A.V->DrawPagePNG(I, 1.0).empty()) << I;
  auto* Pages = dynamic_cast<TrepPreviewPages*>(A.V->Report()->PreviewPages());
  ASSERT_NE(Pages, nullptr);
  EXPECT_GT(Pages->PictureCache().DecodedPixels()->Pixels(), 0);
  EXPECT_LE(Pages->PictureCache().DecodedPixels()->Pixels(), MaxKeptPicturePixels);
  struct TCase {
    const char* Name;
    std::string Range;
    int Pages;
    // Each photograph drawn once, and the logo every page shows once in the file.
    int Images;
  } Cases[] = {
      {"every page", "", 10, 31},
      {"page 2 alone", "2", 1, 4},
  };
  for (const TCase& C : Cases) {
    const std::string Pdf = ExportPdf(A, C.Range);
    const std::vector<std::string> Said = A.App->TakeMessages();
    EXPECT_TRUE(Said.empty()) << C.Name << ": " << Said.front();
    EXPECT_EQ(PdfPages(Pdf), C.Pages) << C.Name;
    EXPECT_EQ(Occurrences(Pdf, "/Subtype /Image"), C.Images) << C.Name;
    EXPECT_FALSE(A.Account().Refused()) << C.Name;
  }
  // What the report held at its most, pictures drawn and exported among it, stayed within the
  // share (it held them all decoded once: 230 MB; now some 55 MB).
  RecordProperty("peak_bytes", std::to_string(A.Account().Peak()));
  EXPECT_LT(A.Account().Peak(), webapp::MaxOpenViewerReportBytesPerClient) << A.Account().Peak();
  ASSERT_NE(A.V->Report(), nullptr);
  EXPECT_EQ(A.V->Preview().PageCount(), 10);
}

TEST_F(ViewerPhotos, APageWhosePicturesTogetherPassTheShareIsRefusedInWordsThatNameThePictures) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // A share that one page's three photographs pass once decoded (23 MB), and the report's other
  // memory, its pictures' bytes among it, does not.
  struct TCaps {
    webapp::TViewerReportCaps Usual =
        webapp::SetOpenViewerReportCaps({256ll << 20, 16ll << 20, std::chrono::hours(1)});
    ~TCaps() { webapp::SetOpenViewerReportCaps(Usual); }
  } Caps;
  TViewerSession A("10.0.0.1");
  A.Open(PhotoTemplate(1, 3, 1600, 1200));
  std::vector<std::string> Messages = A.Messages;
  if (Messages.empty()) {
    // Refused where its page is first drawn: told at its user's next request.
    A.V->DrawPagePNG(0, 1.0);
    Messages = A.Request();
  }
  ASSERT_EQ(Messages.size(), 1u);
  const std::string& Said = Messages[0];
  RecordProperty("said", Said);
  EXPECT_NE(Said.find("pictures"), std::string::npos) << Said;
  EXPECT_NE(Said.find("MaxOpenViewerReportBytesPerClient"), std::string::npos) << Said;
  EXPECT_EQ(Said.find("less text"), std::string::npos) << Said;
}
