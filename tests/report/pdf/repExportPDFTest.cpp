/*
 * Tests the PDF filter's compression and option rules. A single TrepDeflater reused across many
 * streams must give the same bytes as DeflateData on a fresh state, and zlib must inflate them
 * back. The tests also check a new filter's defaults and the permission value derived from the
 * protection flags. The last group covers how a PDF/A standard or a picture resolution constrains
 * other options, and which setters are ignored while such a constraint holds.
 */
#include "report/pdf/repExportPDF.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// Streams of every window size, repeated and mixed, as a document's pages, maps and fonts come.
TEST(PDFDeflater, OneStateForManyStreamsGivesTheBytesOfAFreshOne) {
  // Produces exactly N bytes of content-stream-like lines, cut mid-line if needed. Seed varies the
  // font and row numbers, so streams with different seeds differ.
  auto Text = [](std::size_t N, unsigned Seed) {
    std::string S;
    for (std::size_t I = 0; S.size() < N; ++I) S += "BT /F" + std::to_string((I * Seed) % 7) + " 9.97 Tf (Row " + std::to_string(I * Seed) + ") Tj ET\r\n";
    S.resize(N);
    return S;
  };
  // Sizes are mixed, an empty stream is included, and some streams repeat, so any state left over
  // from an earlier stream would show up as different bytes.
  const std::string Streams[] = {Text(60000, 3), Text(60000, 5), Text(300, 7), "", Text(60000, 3), Text(5000, 11),
                                 Text(5000, 11), std::string(70000, 'x'), Text(200000, 13), Text(40, 1)};
  TrepDeflater Kept;
  for (const std::string& Data : Streams) {
    SCOPED_TRACE(Data.size());
    const std::string Packed(Kept.Deflate(Data, 5));
    EXPECT_EQ(Packed, DeflateData(Data, 5));
    std::string Back(Data.size() + 1, '\0');
    // Len goes in as the room in Back and comes back as the number of bytes inflated. The resize
    // below trims Back to that count.
    uLongf Len = static_cast<uLongf>(Back.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(Back.data()), &Len, reinterpret_cast<const Bytef*>(Packed.data()),
                         static_cast<uLong>(Packed.size())),
              Z_OK);
    Back.resize(Len);
    EXPECT_EQ(Back, Data);
  }
  // A change of level starts a new state; so does a released one.
  const std::string Data = Text(30000, 17);
  // Level 9 differs from the kept level 5, so the kept deflater must start a new state rather than
  // reuse the old one.
  EXPECT_EQ(std::string(Kept.Deflate(Data, 9)), DeflateData(Data, 9));
  Kept.Release();
  EXPECT_EQ(std::string(Kept.Deflate(Data, 5)), DeflateData(Data, 5));
}

TEST(PDFExportOptions, DefaultsOfANewFilter) {
  TrepPDFExport f;
  EXPECT_TRUE(f.ShowDialog);
  EXPECT_TRUE(f.UseFileCache);
  EXPECT_TRUE(f.ShowProgress);
  EXPECT_FALSE(f.OverwritePrompt);
  EXPECT_EQ(f.Stream, nullptr);
  EXPECT_TRUE(f.Compressed);
  EXPECT_FALSE(f.EmbeddedFonts());
  EXPECT_TRUE(f.EmbedFontsIfProtected);
  EXPECT_TRUE(f.HTMLTags);
  EXPECT_EQ(f.Quality, 95);
  EXPECT_EQ(f.Author, "Report engine");
  EXPECT_EQ(f.Subject, "Report engine PDF export");
  EXPECT_EQ(f.Producer, "");
  EXPECT_EQ(f.ProtectionFlags(), AllPDFEncBits);
  EXPECT_EQ(f.EncBits(), -4);
  EXPECT_EQ(f.PDFStandard(), psNone);
  EXPECT_EQ(f.PDFVersion(), pv17);
  EXPECT_TRUE(f.SaveOriginalImages());
  EXPECT_EQ(f.PictureDPI(), 0);
  EXPECT_TRUE(f.UsePNGAlpha);
  EXPECT_EQ(f.DefaultExt, ".pdf");
  EXPECT_EQ(f.FilterDesc, "Adobe PDF file (*.pdf)|*.pdf");
  EXPECT_EQ(TrepPDFExport::GetDescription(), "PDF file");
}

// The value is -64 plus the flags' weight. ePrint adds 4 (-60), eCopy with eAnnot adds 48 (-16),
// and all flags add 60 (-4).
TEST(PDFExportOptions, PermissionValueFollowsTheFlags) {
  struct Case {
    TrepPDFEncBits flags;
    int value;
  } cases[] = {{AllPDFEncBits, -4}, {ePrint, -60}, {0, -64}, {eCopy | eAnnot, -16}};
  TrepPDFExport f;
  for (const Case& c : cases) {
    f.SetProtectionFlags(c.flags);
    EXPECT_EQ(f.ProtectionFlags(), c.flags);
    EXPECT_EQ(f.EncBits(), c.value) << c.flags;
  }
}

TEST(PDFExportOptions, PdfAStandardImposesVersionFontsAndTransparency) {
  TrepPDFExport f;
  f.SetTransparency(true);
  f.SetPDFStandard(psPDFA_1b);
  EXPECT_EQ(f.PDFVersion(), pv14);
  EXPECT_TRUE(f.EmbeddedFonts());
  EXPECT_FALSE(f.Transparency());
  EXPECT_TRUE(f.PdfA());
  EXPECT_TRUE(f.IsPDFA_1());
  // While PDF/A-1b holds, attempts to change the version, transparency or font embedding are
  // ignored.
  f.SetPDFVersion(pv17);
  EXPECT_EQ(f.PDFVersion(), pv14);
  f.SetTransparency(true);
  EXPECT_FALSE(f.Transparency());
  f.SetEmbeddedFonts(false);
  EXPECT_TRUE(f.EmbeddedFonts());

  // SetPdfA(true) picks PDF/A-2a, which carries pv17 and allows transparency again.
  f.SetPdfA(true);
  EXPECT_EQ(f.PDFStandard(), psPDFA_2a);
  EXPECT_EQ(f.PDFVersion(), pv17);
  f.SetTransparency(true);
  EXPECT_TRUE(f.Transparency());

  // Back at psNone, the version and font embedding can be set freely again.
  f.SetPdfA(false);
  EXPECT_EQ(f.PDFStandard(), psNone);
  EXPECT_FALSE(f.IsPDFA());
  f.SetPDFVersion(pv15);
  EXPECT_EQ(f.PDFVersion(), pv15);
  EXPECT_EQ(PDFVersionText(f.PDFVersion()), "1.5");
  f.SetEmbeddedFonts(false);
  EXPECT_FALSE(f.EmbeddedFonts());
}

// A nonzero DPI turns off keeping original images. Turning originals back on resets the DPI to 0,
// and a DPI of 0 turns originals on.
TEST(PDFExportOptions, PictureResolutionAndOriginalImagesExcludeEachOther) {
  TrepPDFExport f;
  f.SetPictureDPI(150);
  EXPECT_FALSE(f.SaveOriginalImages());
  f.SetSaveOriginalImages(true);
  EXPECT_EQ(f.PictureDPI(), 0);
  f.SetPictureDPI(0);
  EXPECT_TRUE(f.SaveOriginalImages());
}

} // namespace
