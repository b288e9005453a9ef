// A report of photographs: its pictures are held as their files' bytes and decoded when a page
// draws or exports them, so ten pages of three 1600 x 1200 photographs, or forty photographs of a
// camera's 12 megapixels, open, are read and are exported within one address's share, every
// picture kept; a page whose pictures together pass the share is refused with words that name
// the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/Picture.h"
#include "platform/web/Cache.h"
#include "report/engine/repClass.h"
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

// A picture view holding Bytes as a template stores a picture: its graphic's class, then the
// file's bytes.
std::string PictureView(const std::string& Name, int Top, int Height, const std::string& Bytes,
                        const std::string& Class = "TPNGObject") {
  rt::TStringStream S(static_cast<char>(Class.size()) + Class + Bytes);
  return "<TrepPictureView Name=\"" + Name + "\" Left=\"0\" Top=\"" + std::to_string(Top) +
         "\" Width=\"440\" Height=\"" + std::to_string(Height) + "\" Picture.PropData=\"" + StreamToHex(S) + "\"/>";
}

// Pages pages, each with PerPage photographs of their own (PhotoOf(page, place on it), of
// graphic class Class) and the same small logo.
std::string PhotoTemplate(int Pages, int PerPage, const std::function<std::string(int, int)>& PhotoOf,
                          const std::string& Class = "TPNGObject") {
  const std::string Logo = PictureView("Logo", 0, 30, Photo(200, 60, 999));
  const int Step = 990 / PerPage;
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
      X += PictureView("Photo" + N + "_" + std::to_string(I), 40 + I * Step, Step - 10, PhotoOf(P, I), Class);
    X += "</TrepReportTitle></TrepReportPage>";
  }
  return X + "</TrepReport>";
}

std::string PhotoTemplate(int Pages, int PerPage, int W, int H) {
  return PhotoTemplate(Pages, PerPage, [W, H](int P, int I) { return Photo(W, H, P * 10 + I); });
}

// A camera's photograph of 12 megapixels (4000 x 3000) as JPEG: a grey valve body before a grey
// wall, so that its file stays small (some 200 KB). Each Seed's is its own in bytes and in pixels:
// the step of the brightness table's first entry is 1 + Seed (Seed 0 to 62), so the body decodes
// 2 + 2 Seed levels brighter than the wall (the wall, at mid grey, not at all).
std::string CameraPhoto(int Seed) {
  static const std::string Jpeg = [] {
    constexpr int W = 4000, H = 3000;
    gfx::TBitmap B(W, H);
    for (int Y = 0; Y < H; ++Y) {
      std::uint32_t* Row = B.ScanLine(Y);
      std::fill(Row, Row + W, 0xFF808080u);
      if (Y >= 600 && Y < 2400) std::fill(Row + 1200, Row + 2800, 0xFF909090u);
    }
    return gfx::EncodeJPEG(B, 75);
  }();
  std::string J = Jpeg;
  // The first quantization table (brightness, 8-bit steps): its length, then the table's
  // number, then its 64 steps, the first the step of each block's mean.
  const std::size_t Table = J.find("\xFF\xDB");
  if (Table == std::string::npos || J[Table + 4] != '\0') return {};
  J[Table + 5] = static_cast<char>(1 + Seed);
  return J;
}

// The prepared file (as the viewer's Save writes it) of Template; what its read said in Errors.
std::string PreparedFile(const std::string& Template, std::string& Errors) {
  TrepReport R(nullptr);
  R.EngineOptions.SilentMode = simSilent;
  rt::TStringStream In(Template);
  R.LoadFromStream(In);
  Errors = R.Errors().Text();
  if (!R.PrepareReport()) return {};
  rt::TStringStream Out;
  R.PreviewPages()->SaveToStream(Out);
  return Out.DataString();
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

TEST_F(ViewerPhotos, FortyCameraPhotographsOpenAreReadAndExportWholeAndPageByPageEveryOneKept) {
  ASSERT_EQ(webapp::OpenViewerReports(), 0) << "no other test's viewer is open";
  // Ten pages of four: 480 million pixels declared, a page's 48 million (192 MB) once decoded.
  constexpr int Pages = 10, PerPage = 4;
  ASSERT_NE(CameraPhoto(0), CameraPhoto(1));
  std::string ReadSaid;
  const std::string File = PreparedFile(
      PhotoTemplate(
          Pages, PerPage, [](int P, int I) { return CameraPhoto((P - 1) * PerPage + I); }, "TJPEGImage"),
      ReadSaid);
  EXPECT_EQ(ReadSaid, "") << "the template keeps every photograph";
  TViewerSession A("10.0.0.1");
  ASSERT_TRUE(A.Open(File, "photos.rp3"));
  ASSERT_TRUE(A.Messages.empty()) << A.Messages.front();
  ASSERT_EQ(A.V->Preview().PageCount(), Pages);
  EXPECT_EQ(A.V->Report()->Errors().Text(), "") << "the prepared file keeps every photograph";
  for (int I = 0; I < Pages; ++I) ASSERT_FALSE(A.V->DrawPagePNG(I, 1.0).empty()) << I;
  EXPECT_TRUE(A.App->TakeMessages().empty());
  struct TCase {
    const char* Name;
    std::string Range;
    int Pages;
    // Each photograph once, and the logo once in the file.
    int Images;
    // The photographs whose file's own bytes the PDF holds (original images kept).
    int FirstPhoto, Photos;
  } Cases[] = {
      {"every page", "", Pages, Pages * PerPage + 1, 0, Pages * PerPage},
      {"pages 3 and 4", "3-4", 2, 2 * PerPage + 1, 2 * PerPage, 2 * PerPage},
  };
  for (const TCase& C : Cases) {
    const std::string Pdf = ExportPdf(A, C.Range);
    const std::vector<std::string> Said = A.App->TakeMessages();
    EXPECT_TRUE(Said.empty()) << C.Name << ": " << Said.front();
    EXPECT_EQ(PdfPages(Pdf), C.Pages) << C.Name;
    EXPECT_EQ(Occurrences(Pdf, "/Subtype /Image"), C.Images) << C.Name;
    for (int K = C.FirstPhoto; K < C.FirstPhoto + C.Photos; ++K)
      EXPECT_NE(Pdf.find(CameraPhoto(K)), std::string::npos) << C.Name << ": photograph " << K;
    EXPECT_FALSE(A.Account().Refused()) << C.Name;
  }
  // What the report held at its most, a photograph decoded among it, stayed within the share.
  RecordProperty("peak_bytes", std::to_string(A.Account().Peak()));
  EXPECT_LT(A.Account().Peak(), webapp::MaxOpenViewerReportBytesPerClient) << A.Account().Peak();
  EXPECT_EQ(A.V->Preview().PageCount(), Pages);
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
