// What a reader finds in the PDF of a prepared report: the page's back picture with the page's
// background, pictures at the filter's resolution and JPEG quality with a soft mask only where the
// filter and the PDF level allow one, links to addresses any reader follows, and attached files
// only where the PDF level allows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/Picture.h"
#include "report/engine/repClass.h"
#include "report/pdf/repExportPDF.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/engine/A4Page.h"
#include "tests/report/pdf/PDFTools.h"

namespace {

using pdftools::HaveTool;
using pdftools::RunTool;
using pdftools::TRun;
using pdftools::TTempPath;

// True only when qpdf, pdfimages and pdftoppm are all found; the picture and background tests skip
// otherwise.
bool HaveReaders() { return HaveTool("qpdf") && HaveTool("pdfimages") && HaveTool("pdftoppm"); }

// One A4 page (10 mm margins) with a title band for the views of a test.
struct TOnePage {
  // Declared before Report, so it is constructed before the report and destroyed after it.
  enginesetup::TStartedWithScripts Started;
  TrepReport Report{nullptr};
  TrepReportPage* Page;
  TrepReportTitle* Band;
  // Each case builds its own instance, so no page, band or view carries over from one case to the
  // next.
  TOnePage() {
    Report.EngineOptions.SilentMode = simSilent;
    Page = a4page::New(Report, "Page1");
    Band = new TrepReportTitle(Page);
    Band->SetName("Title1");
    Band->SetBounds(0, 0, 700, 400);
  }
  // Prepares and exports with the filter as Setup leaves it; the file's bytes.
  std::string Export(const TTempPath& Out, const std::function<void(TrepPDFExport&)>& Setup = {}) {
    // EXPECT rather than ASSERT, so the bytes are still returned after a failed preparation or
    // export and the caller's own checks report as well. Setup runs after the quiet defaults and
    // before the file name is set: it can change any of them, but not the name.
    EXPECT_TRUE(Report.PrepareReport()) << Report.Errors().Text();
    TrepPDFExport F;
    F.ShowDialog = false;
    F.ShowProgress = false;
    F.FixedCreationDateTime = 46000.5;
    if (Setup) Setup(F);
    F.SetFileName(Out.Str());
    EXPECT_TRUE(Report.Export(&F)) << Report.Errors().Text();
    // Every written file must pass qpdf's structural check, whatever the test looks at next.
    const TRun Check = RunTool("qpdf --check '" + Out.Str() + "'");
    EXPECT_EQ(Check.Status, 0) << Check.Out << Check.Err;
    return Out.Bytes();
  }
};

// pdfimages -list: the rows' type, width and height.
struct TImageRow {
  std::string Type;
  int Width, Height;
};
std::vector<TImageRow> ImageRows(const TTempPath& File) {
  const TRun R = RunTool("pdfimages -list '" + File.Str() + "'");
  EXPECT_EQ(R.Status, 0) << R.Err;
  // Skips the leading page and number columns, then captures type, width and height; the header
  // and dashed lines start with no digits and are dropped.
  static const std::regex Row(R"(^\s*\d+\s+\d+\s+(\w+)\s+(\d+)\s+(\d+)\s)");
  std::vector<TImageRow> Rows;
  std::istringstream Lines(R.Out);
  for (std::string L; std::getline(Lines, L);) {
    std::smatch M;
    if (std::regex_search(L, M, Row)) Rows.push_back({M[1], std::stoi(M[2]), std::stoi(M[3])});
  }
  return Rows;
}
// Adds each comparison as 0 or 1, so it counts rows whose type is exactly Type, keeping "smask"
// rows apart from "image" rows.
int Count(const std::vector<TImageRow>& Rows, const char* Type) {
  int N = 0;
  for (const TImageRow& R : Rows) N += R.Type == Type;
  return N;
}

// Every pixel gets the top byte FF, the same one Noise sets; in the masks test a pixel with top
// byte 0 is the see-through one.
std::unique_ptr<gfx::TBitmap> Solid(int W, int H, std::uint32_t Rgb) {
  auto B = std::make_unique<gfx::TBitmap>(W, H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B->ScanLine(Y)[X] = 0xFF000000u | Rgb;
  return B;
}

// A picture of noise: it keeps its size in JPEG, so quality and resolution show in the file.
std::unique_ptr<gfx::TBitmap> Noise(int W, int H) {
  auto B = std::make_unique<gfx::TBitmap>(W, H);
  // A fixed seed draws the same picture in every case and run, so the file sizes can be compared.
  std::uint32_t Seed = 12345;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      Seed = Seed * 1103515245u + 12345u;
      // Bits 8 to 31 of the state become the colour, and the top byte stays FF.
      B->ScanLine(Y)[X] = 0xFF000000u | (Seed >> 8 & 0xFFFFFFu);
    }
  return B;
}

// Each channel must be within 39 of the target: (230, 20, 10) counts as red (255, 0, 0), while
// (180, 0, 0) does not.
bool Near(const unsigned char* P, int R, int G, int B) {
  return std::abs(P[0] - R) < 40 && std::abs(P[1] - G) < 40 && std::abs(P[2] - B) < 40;
}

TEST(PDFPageBackground, BackPictureAndFrameShowWithTheBackground) {
  if (!HaveReaders()) GTEST_SKIP() << "qpdf and poppler";
  struct TCase {
    const char* Name;
    bool Background, Stretched;
    bool RedInTheMiddle, RedAtTheCorner;
  } Cases[] = {
      {"background, stretched", true, true, true, true},
      {"background, own size", true, false, false, true},
      {"no background", false, true, false, false},
  };
  // Stretched, the red picture covers the page, so the middle is red; at its own 40-pixel size
  // only the corner is red; without Background neither is.
  for (const TCase& C : Cases) {
    TOnePage T;
    T.Page->BackPicture().Picture().SetGraphic(Solid(40, 40, 0xFF0000));
    T.Page->BackPictureStretched = C.Stretched;
    T.Page->Frame().Typ = TrepFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
    T.Page->Frame().SetColor(0x00FF00);  // green (BGR order: blue 0, green FF, red 0)
    T.Page->Frame().SetWidth(8);
    TTempPath Out("pdfbackground");
    T.Export(Out, [&](TrepPDFExport& F) { F.Background = C.Background; });
    // The back picture is the page's only image and is written only with Background.
    EXPECT_EQ(Count(ImageRows(Out), "image"), C.Background ? 1 : 0) << C.Name;
    // At 36 dpi an A4 page is 298 x 421 pixels; its margins are 14 pixels wide.
    const pdftools::TPixmap P = pdftools::RenderPage(Out.Str(), 36);
    ASSERT_GT(P.W, 200) << C.Name;
    EXPECT_EQ(Near(P.At(P.W / 2, P.H / 2), 255, 0, 0), C.RedInTheMiddle) << C.Name;
    // (20, 20) lies near the top-left corner, six pixels past the 14-pixel margin.
    EXPECT_EQ(Near(P.At(20, 20), 255, 0, 0), C.RedAtTheCorner) << C.Name;
    // The frame on the margin's edge belongs to the background, as the back picture does.
    EXPECT_EQ(Near(P.At(P.W / 2, 14), 0, 255, 0), C.Background) << C.Name;
  }
}

TEST(PDFPictures, SoftMasksOnlyWithTransparencyAndWhereTheLevelAllowsThem) {
  if (!HaveReaders()) GTEST_SKIP() << "qpdf and poppler";
  struct TCase {
    const char* Name;
    bool TransparentPicture, Transparency;
    TPDFStandard Standard;
    int Masks;
  } Cases[] = {
      {"transparent picture, filter without transparency", true, false, psNone, 0},
      {"transparent picture, filter with transparency", true, true, psNone, 1},
      {"transparent picture, PDF/A-2b with transparency", true, true, psPDFA_2b, 1},
      {"transparent picture, PDF/A-1b asks for transparency", true, true, psPDFA_1b, 0},
      {"picture with alpha but not transparent", false, true, psNone, 0},
  };
  for (const TCase& C : Cases) {
    TOnePage T;
    auto* V = new TrepPictureView(T.Band);
    V->SetName("Picture1");
    V->SetBounds(20, 20, 100, 100);
    // White around a red square, and a corner seen through by its alpha.
    auto B = Solid(50, 50, 0xFFFFFF);
    // Red fills rows and columns 10 to 39, a 30 by 30 square; the white round it is the colour
    // TransparentColor names.
    for (int Y = 10; Y < 40; ++Y)
      for (int X = 10; X < 40; ++X) B->ScanLine(Y)[X] = 0xFFFF0000u;
    // A 32-bit bitmap whose left half has alpha 0: even a picture with real alpha gets no soft
    // mask while Transparent is false.
    if (!C.TransparentPicture) {
      B = std::make_unique<gfx::TBitmap>(50, 50, gfx::pf32bit);
      for (int Y = 0; Y < 50; ++Y)
        for (int X = 0; X < 50; ++X) B->ScanLine(Y)[X] = X < 25 ? 0u : 0xFFFF0000u;
    }
    V->Picture().SetGraphic(std::move(B));
    V->Transparent = C.TransparentPicture;
    V->TransparentColor = gfx::clWhite;
    V->Stretched = true;
    TTempPath Out("pdfmasks");
    T.Export(Out, [&](TrepPDFExport& F) {
      F.SetPDFStandard(C.Standard);
      F.SetTransparency(C.Transparency);
    });
    const std::vector<TImageRow> Rows = ImageRows(Out);
    EXPECT_EQ(Count(Rows, "image"), 1) << C.Name;
    // A mask needs the view's Transparent, the filter's transparency and a level other than
    // PDF/A-1b; each case lacking one of them expects 0.
    EXPECT_EQ(Count(Rows, "smask"), C.Masks) << C.Name;
  }
}

TEST(PDFPictures, ResolutionAndQualityShapeTheImage) {
  if (!HaveReaders()) GTEST_SKIP() << "qpdf and poppler";
  struct TCase {
    const char* Name;
    int DPI;
    bool Originals;
    int Quality;
    int Width, Height;  // of the image in the file
  } Cases[] = {
      {"original pixels", 0, true, 95, 400, 200},
      {"at the view's size", 0, false, 95, 200, 100},
      {"192 dpi", 192, false, 95, 400, 200},
      {"24 dpi", 24, false, 95, 50, 25},
      {"original pixels, quality 10", 0, true, 10, 400, 200},
  };
  std::vector<std::size_t> Sizes;
  for (const TCase& C : Cases) {
    TOnePage T;
    auto* V = new TrepPictureView(T.Band);
    V->SetName("Picture1");
    // The view is 200 by 100 report pixels: at 192 dpi that gives 200 * 192 / 96 = 400 image
    // pixels across, at 24 dpi 200 * 24 / 96 = 50, as the cases expect.
    V->SetBounds(20, 20, 200, 100);
    V->Stretched = true;
    V->KeepAspectRatio = false;
    V->Picture().SetGraphic(Noise(400, 200));
    TTempPath Out("pdfpictures");
    const std::string Pdf = T.Export(Out, [&](TrepPDFExport& F) {
      F.SetPictureDPI(C.DPI);
      // Original images are chosen only with DPI 0; the cases with a DPI leave the setting as the
      // filter starts.
      if (C.DPI == 0) F.SetSaveOriginalImages(C.Originals);
      F.Quality = C.Quality;
    });
    Sizes.push_back(Pdf.size());
    // Writes each file's size into gtest's output beside the test result.
    RecordProperty(std::string("bytes, ") + C.Name, static_cast<int>(Pdf.size()));
    const std::vector<TImageRow> Rows = ImageRows(Out);
    ASSERT_EQ(Rows.size(), 1u) << C.Name;
    EXPECT_EQ(Rows[0].Width, C.Width) << C.Name;
    EXPECT_EQ(Rows[0].Height, C.Height) << C.Name;
  }
  // Fewer pixels and a lower quality make a smaller file.
  EXPECT_LT(Sizes[3] * 4, Sizes[0]);
  EXPECT_LT(Sizes[4] * 2, Sizes[0]);
}

TEST(PDFLinks, AddressesAreSevenBitURIsEncryptedOrNot) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf";
  // The address holds UTF-8 bytes outside ASCII, a space and parentheses; Expected has each such
  // byte and the space percent-encoded (%20) and keeps the parentheses.
  const std::string Address = "https://example.org/stra\xC3\x9F" "e?q=\xC3\xBC a(1)";
  const std::string Expected = "https://example.org/stra%C3%9Fe?q=%C3%BC%20a(1)";
  for (bool Encrypted : {false, true}) {
    TOnePage T;
    auto* V = new TrepShapeView(T.Band);
    V->SetName("Link1");
    V->SetBounds(20, 20, 100, 20);
    V->SetURL(Address);
    TTempPath Out("pdflinks");
    T.Export(Out, [&](TrepPDFExport& F) {
      // Only an owner password is set, so qpdf opens the file without one and the same decrypt
      // command serves both cases.
      if (Encrypted) F.OwnerPassword = "owner";
    });
    TTempPath Plain("pdflinks-plain");
    // --decrypt also copies a file that is not encrypted, and --qdf with object streams off leaves
    // the /URI string as text that can be searched.
    const TRun R = RunTool("qpdf --decrypt --qdf --object-streams=disable '" + Out.Str() + "' '" + Plain.Str() + "'");
    ASSERT_EQ(R.Status, 0) << R.Err;
    const std::string Pdf = Plain.Bytes();
    std::smatch M;
    // Takes the first /URI string, up to the end of its line.
    ASSERT_TRUE(std::regex_search(Pdf, M, std::regex(R"(/URI \(([^\r\n]*)\))"))) << (Encrypted ? "encrypted" : "plain");
    // qpdf writes the string back as it reads it, parentheses escaped or not.
    EXPECT_EQ(std::regex_replace(M[1].str(), std::regex(R"(\\([()]))"), "$1"), Expected)
        << (Encrypted ? "encrypted" : "plain");
  }
}

TEST(PDFAttachments, OnlyWhereTheLevelAllowsAndTheReportSaysWhatWasLeftOut) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf";
  struct TCase {
    const char* Name;
    TPDFStandard Standard;
    bool Encrypted;
    bool Attached;
    const char* Said;  // in the report's errors when left out
  } Cases[] = {
      {"plain PDF", psNone, false, true, nullptr},
      {"PDF/A-3b", psPDFA_3b, false, true, nullptr},
      {"PDF/A-1b", psPDFA_1b, false, false, "PDF/A-1b does not allow them"},
      {"PDF/A-2b", psPDFA_2b, false, false, "PDF/A-2b does not allow them"},
      {"encrypted PDF", psNone, true, false, "it is encrypted"},
  };
  for (const TCase& C : Cases) {
    TOnePage T;
    a4page::Memo(T.Band, "Memo1", 20, 20, 200, 20, u"Sizing sheet");
    TTempPath Out("pdfattach");
    T.Export(Out, [&](TrepPDFExport& F) {
      F.SetPDFStandard(C.Standard);
      // An owner password alone encrypts the file, and the attachment is then left out.
      if (C.Encrypted) F.OwnerPassword = "owner";
      auto Data = std::make_unique<rt::TMemoryStream>();
      // 10 is the literal's byte length, carriage returns included.
      Data->WriteBuffer("a;b\r\n1;2\r\n", 10);
      F.AddEmbeddedFile("sizing.csv", "the figures", 46000, erData, "text/csv", std::move(Data));
    });
    const TRun List = RunTool("qpdf --list-attachments '" + Out.Str() + "'");
    EXPECT_EQ(List.Status, 0) << C.Name << ": " << List.Err;
    EXPECT_EQ(List.Out.find("sizing.csv") != std::string::npos, C.Attached) << C.Name << ": " << List.Out;
    if (C.Attached) {
      const TRun Show = RunTool("qpdf --show-attachment=sizing.csv '" + Out.Str() + "'");
      EXPECT_EQ(Show.Out, "a;b\r\n1;2\r\n") << C.Name;
    }
    const std::string Errors = T.Report.Errors().Text();
    // When the file is left out, the errors give the reason and the file's name in double quotes.
    if (C.Said) {
      EXPECT_NE(Errors.find(C.Said), std::string::npos) << C.Name << ": " << Errors;
      EXPECT_NE(Errors.find("\"sizing.csv\""), std::string::npos) << C.Name << ": " << Errors;
    } else {
      // When the file is attached or the level allows it, no error mentions "attached".
      EXPECT_EQ(Errors.find("attached"), std::string::npos) << C.Name << ": " << Errors;
    }
  }
}

} // namespace
