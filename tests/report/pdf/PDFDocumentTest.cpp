// Whole documents from the PDF export, judged by outside readers (qpdf, poppler) and by a check
// of the content streams' operator order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/FontFace.h"
#include "platform/gfx/Picture.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClassMemo.h"
#include "report/engine/repClassPicture.h"
#include "report/engine/repDrawText.h"
#include "report/pdf/repExportPDF.h"

namespace {

namespace fs = std::filesystem;

// Status stays -1 when popen cannot start the command, so a failed launch never passes a `Status
// == 0` check. Otherwise it holds pclose's wait status, which is zero only for a clean exit.
struct TRun {
  int Status = -1;
  std::string Out, Err;
};

// Runs a command line with its standard output and error captured.
TRun RunTool(const std::string& Cmd) {
  // The process id together with this counter gives each capture file its own name, both across
  // calls and across test processes running side by side.
  static int Serial = 0;
  const fs::path Err = fs::temp_directory_path() / ("pdfdoc-err-" + std::to_string(getpid()) + "-" +
                                                    std::to_string(++Serial));
  TRun R;
  // Only standard error is redirected, to a file, while standard output comes back through the
  // pipe, so the two are read apart and never interleave.
  FILE* P = popen((Cmd + " 2>" + Err.string()).c_str(), "r");
  if (!P) return R;
  char Buf[4096];
  std::size_t N;
  while ((N = fread(Buf, 1, sizeof Buf, P)) > 0) R.Out.append(Buf, N);
  // pclose is reached only after standard output has been read to its end, and it waits for the
  // command to exit.
  R.Status = pclose(P);
  // The error file is read after pclose, so the command has finished writing it before it is read.
  std::ifstream E(Err);
  std::stringstream S;
  S << E.rdbuf();
  R.Err = S.str();
  // The capture file is removed on every path that opened the pipe, so repeated runs leave nothing
  // behind in the temporary directory.
  fs::remove(Err);
  return R;
}

// popen runs the line through the shell, where `command -v` exits with zero only when the name
// resolves to something runnable.
bool HaveTool(const char* Name) { return RunTool(std::string("command -v ") + Name).Status == 0; }

// A file that goes when the test ends.
struct TTempFile {
  fs::path Path;
  // Binary mode keeps the PDF's CR LF line ends unchanged. The unnamed ofstream is closed at the
  // end of the statement, so the file is complete before any tool opens it.
  explicit TTempFile(const std::string& Bytes) {
    static int Serial = 0;
    Path = fs::temp_directory_path() /
           ("pdfdoc-" + std::to_string(getpid()) + "-" + std::to_string(++Serial) + ".pdf");
    std::ofstream(Path, std::ios::binary) << Bytes;
  }
  // The file is deleted when the object leaves scope, including after a failed EXPECT, because
  // EXPECT lets the test run on.
  ~TTempFile() { fs::remove(Path); }
};

template <class T>
T* Place(std::vector<std::unique_ptr<TrepView>>& Views, double L, double T0, double W, double H) {
  auto* V = new T(nullptr);
  V->SetBounds(L, T0, W, H);
  Views.emplace_back(V);
  return V;
}

// A small picture with a transparent corner.
std::unique_ptr<gfx::TBitmap> AlphaBitmap() {
  // Every pixel except (0,0) has 0xFF in its top byte, while (0,0) is all zero. For example X=2,
  // Y=1 gives 0xFF000000 | (120 << 16) | 90 = 0xFF78005A.
  auto B = std::make_unique<gfx::TBitmap>(4, 3, gfx::pf32bit);
  for (int Y = 0; Y < 3; ++Y)
    for (int X = 0; X < 4; ++X) B->ScanLine(Y)[X] = X == 0 && Y == 0 ? 0u : 0xFF000000u | (X * 60u << 16) | (Y * 90u);
  return B;
}

// Export turns each of these into a throwaway memo view with the given bounds before it hands
// Block to the exporter.
struct TText {
  double L, T, W, H;
  TrepPDFTextBlock Block;
};

// One page of the report every outside check reads: text in two families (with a character
// the first lacks and Greek), pictures and every kind of shape.
class PDFDocumentTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { repDrawTextInitialization(); }
  static void TearDownTestSuite() { repDrawTextFinalization(); }

  std::vector<TText> Texts;
  std::vector<std::unique_ptr<TrepView>> Views;

  // The report holds three text blocks in two families, then one view of each shape kind, lines, a
  // check box and three pictures. Their placement on the page matters only in that the views do
  // not overlap.
  void BuildReport() {
    TText A{20, 20, 400, 40, {}};
    A.Block.Lines = {u"Valve sizing report Fʟ"};
    A.Block.FontName = "Arial";
    A.Block.FontSize = 14;
    TText B{20, 70, 400, 40, {}};
    B.Block.Lines = {u"Δ pressure 12.5 psi"};
    B.Block.FontName = "Times New Roman";
    B.Block.FontSize = 12;
    B.Block.FontStyle = gfx::FontStyles({gfx::fsBold, gfx::fsUnderline});
    B.Block.HAlign = 2;
    TText Cc{20, 120, 200, 80, {}};
    Cc.Block.Lines = {u"Justified lines spread their blanks until the line is full, all but the last one"};
    Cc.Block.FontName = "Arial";
    Cc.Block.HAlign = 3;
    Texts = {A, B, Cc};

    // A four-sided frame with a drop shadow on a plain coloured rectangle.
    auto* Rect = Place<TrepShapeView>(Views, 20, 220, 120, 60);
    Rect->SetColor(0x00CCFF);
    Rect->Frame().Typ = TrepFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
    Rect->Frame().DropShadow = true;
    auto* Ellipse = Place<TrepShapeView>(Views, 160, 220, 120, 60);
    Ellipse->Shape = skEllipse;
    Ellipse->SetBrushStyle(gfx::bsDiagCross);
    auto* Round = Place<TrepShapeView>(Views, 300, 220, 120, 60);
    Round->Shape = skRoundRectangle;
    Round->SetFillType(ftGradient);
    auto* Tri = Place<TrepShapeView>(Views, 440, 220, 80, 60);
    Tri->Shape = skTriangle;
    Tri->SetFillType(ftGlass);
    // This cast is unchecked. It relies on SetFillType(ftGlass) on the line above having installed
    // a TrepGlassFill, so these two lines must stay in this order.
    static_cast<TrepGlassFill*>(Tri->Fill())->Hatch = true;
    auto* Diamond = Place<TrepShapeView>(Views, 540, 220, 60, 60);
    Diamond->Shape = skDiamond;
    Diamond->Frame().SetStyle(fsDashDot);
    Place<TrepShapeView>(Views, 620, 220, 60, 60)->Shape = skDiagonal1;
    auto* Arrow = Place<TrepLineView>(Views, 20, 300, 300, 0);
    Arrow->ArrowEnd = true;
    Arrow->ArrowStart = true;
    Arrow->ArrowSolid = true;
    auto* Double = Place<TrepLineView>(Views, 20, 320, 300, 0);
    Double->Frame().SetStyle(fsDouble);
    auto* Box = Place<TrepCheckBoxView>(Views, 340, 300, 20, 20);
    Box->Frame().Typ = TrepFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
    Box->CheckStyle = csCheck;
    auto* Pic = Place<TrepPictureView>(Views, 20, 340, 80, 60);
    Pic->Picture().SetGraphic(AlphaBitmap());
    Pic->Frame().Typ = TrepFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
    Pic->Frame().LeftLine().Style = fsDouble;
    Pic->Frame().LeftLine().Width = 2;
    auto* Jpeg = Place<TrepPictureView>(Views, 120, 340, 80, 60);
    // ZENTOR_DATA_DIR comes from the build. If this file is missing, the count of two image
    // objects in the first test cannot hold.
    Jpeg->Picture().LoadFromFile(std::string(ZENTOR_DATA_DIR) + "/../tests/platform/gfx/fuzz/Picture/seed.jpg");
    // The same picture again, at the same size, shares the image.
    Place<TrepPictureView>(Views, 220, 340, 80, 60)->Picture().SetGraphic(AlphaBitmap());
  }

  // Writes one page into an in-memory stream. The calls must come in this order: Start, StartPage,
  // the text blocks, the other views, FinishPage, Finish.
  std::string Export(TrepPDFExport& F) {
    rt::TMemoryStream S;
    F.Stream = &S;
    EXPECT_TRUE(F.Start());
    F.StartPage(nullptr, 0);
    for (TText& T : Texts) {
      // Each memo view carries only the bounds. It is freed at the end of its iteration, after
      // ExportTextBlock has returned.
      auto* M = new TrepCustomMemoView(nullptr);
      M->SetBounds(T.L, T.T, T.W, T.H);
      std::unique_ptr<TrepView> Own(M);
      F.ExportTextBlock(M, T.Block);
    }
    for (auto& V : Views) F.ExportObject(V.get());
    F.FinishPage(nullptr, 0);
    F.Finish();
    // F can outlive S, and the third test exports twice with the same F. Clearing the pointer
    // leaves F referring to no destroyed stream.
    F.Stream = nullptr;
    // The length is passed explicitly because compressed and image data can hold zero bytes.
    return std::string(static_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.Size()));
  }

  // The fixed creation time and file identifier make the output repeatable byte for byte. The
  // title's parentheses and backslash must be escaped in a PDF literal string, which qpdf's check
  // then exercises.
  std::string ExportFixed(bool Compressed = true) {
    TrepPDFExport F;
    F.Compressed = Compressed;
    F.FixedCreationDateTime = 46000.5;
    F.FixedFileID = "0123456789abcdef0123456789abcdef";
    F.Title = "Sizing (1) \\ report";
    return Export(F);
  }
};

// The uncompressed page content streams of a document written with Compressed off.
std::vector<std::string> ContentStreams(const std::string& Pdf) {
  std::vector<std::string> R;
  // Each page dictionary names its content stream by object number, which is captured here.
  std::regex Ref("/Contents (\\d+) 0 R");
  for (auto It = std::sregex_iterator(Pdf.begin(), Pdf.end(), Ref); It != std::sregex_iterator(); ++It) {
    // The leading newline and the trailing CR LF keep, for example, object 1 from matching the
    // header of object 11.
    const std::string Head = "\n" + (*It)[1].str() + " 0 obj\r\n";
    const std::size_t At = Pdf.find(Head);
    if (At == std::string::npos) continue;
    // Adding 8 skips the `stream\r\n` keyword line. The bytes are taken as text, so this works
    // only for uncompressed streams.
    const std::size_t Begin = Pdf.find("stream\r\n", At) + 8;
    const std::size_t End = Pdf.find("\nendstream", Begin);
    R.push_back(Pdf.substr(Begin, End - Begin));
  }
  return R;
}

// Operators of a content stream in order (strings and arrays skipped), with the problems a
// reader would meet: unbalanced q/Q or BT/ET, an operator between a path and its painting, a
// graphics-state push inside a pending path.
std::vector<std::string> CheckContent(const std::string& S) {
  std::vector<std::string> Problems;
  // Depth counts q minus Q, Text counts BT minus ET, and Path is true from the first path-building
  // operator until a painting operator ends the path.
  int Depth = 0, Text = 0;
  bool Path = false;
  static const std::set<std::string> Build{"m", "l", "c", "v", "y", "h", "re"};
  static const std::set<std::string> Paint{"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"};
  std::size_t I = 0;
  while (I < S.size()) {
    const char Ch = S[I];
    if (std::isspace(static_cast<unsigned char>(Ch))) { ++I; continue; }
    // Hex strings, and the angle brackets of dictionaries, are skipped up to the next '>'.
    if (Ch == '<') { I = S.find('>', I) + 1; continue; }
    // Level tracks nested parentheses inside a literal string. A backslash skips the character
    // after it, so an escaped `\)` does not close the string.
    if (Ch == '(') {
      int Level = 0;
      for (; I < S.size(); ++I) {
        if (S[I] == '\\') { ++I; continue; }
        if (S[I] == '(') ++Level;
        if (S[I] == ')' && --Level == 0) break;
      }
      // The loop stops on the closing parenthesis, so this step moves past it.
      ++I;
      continue;
    }
    if (Ch == '[' || Ch == ']') { ++I; continue; }
    std::size_t J = I;
    while (J < S.size() && !std::isspace(static_cast<unsigned char>(S[J])) && !std::strchr("[]<>()", S[J])) ++J;
    const std::string Tok = S.substr(I, J - I);
    I = J;
    // A stray ')' or '>' gives an empty token. Stepping one character past it keeps the scan from
    // stalling.
    if (Tok.empty()) { ++I; continue; }
    // Numbers and names are operands, not operators, so they change no state.
    if (std::isdigit(static_cast<unsigned char>(Tok[0])) || Tok[0] == '-' || Tok[0] == '.' || Tok[0] == '/') continue;
    if (Build.count(Tok)) { Path = true; continue; }
    // A clip needs a pending path but does not end it. The following n or paint operator does
    // that.
    if (Tok == "W" || Tok == "W*") {
      if (!Path) Problems.push_back("clip without a path");
      continue;
    }
    if (Paint.count(Tok)) {
      if (!Path) Problems.push_back(Tok + " without a path");
      Path = false;
      continue;
    }
    // Any other operator while a path is pending is reported, q included. For example, `0 0 1 1 re
    // 1 0 0 rg f` reports 'rg'.
    if (Path) Problems.push_back("'" + Tok + "' inside a pending path");
    if (Tok == "q") ++Depth;
    // A Q with no matching q is reported at once. Depth stays negative, so the balance check at
    // the end reports it as well.
    if (Tok == "Q" && --Depth < 0) Problems.push_back("Q without q");
    if (Tok == "BT") ++Text;
    if (Tok == "ET") --Text;
  }
  if (Depth != 0) Problems.push_back("q/Q unbalanced: " + std::to_string(Depth));
  if (Text != 0) Problems.push_back("BT/ET unbalanced");
  if (Path) Problems.push_back("path left unpainted at the end");
  return Problems;
}

TEST_F(PDFDocumentTest, OnePageReportPassesTheOutsideReaders) {
  // The test skips rather than fails when any of the four tools is absent.
  if (!HaveTool("qpdf") || !HaveTool("pdffonts") || !HaveTool("pdftotext") || !HaveTool("pdftoppm"))
    GTEST_SKIP() << "qpdf and poppler are installed by scripts/test";
  BuildReport();
  const std::string Pdf = ExportFixed();
  TTempFile File(Pdf);
  // PDF_TEST_KEEP=<file> keeps the document for a look.
  if (const char* Keep = std::getenv("PDF_TEST_KEEP")) std::ofstream(Keep, std::ios::binary) << Pdf;

  // The check passes only with exit status zero, the success sentence in the output, and nothing
  // at all on standard error.
  const TRun Check = RunTool("qpdf --check " + File.Path.string());
  EXPECT_EQ(Check.Status, 0) << Check.Out << Check.Err;
  EXPECT_NE(Check.Out.find("No syntax or stream encoding errors"), std::string::npos) << Check.Out;
  EXPECT_EQ(Check.Err, "");

  // Every font embedded, as a subset, with a Unicode map; three faces (the fallback for "ʟ").
  const TRun Fonts = RunTool("pdffonts " + File.Path.string());
  ASSERT_EQ(Fonts.Status, 0) << Fonts.Err;
  std::istringstream Lines(Fonts.Out);
  std::string Line;
  int Count = 0;
  // The first two lines of pdffonts output are the column header and its rule, and neither names a
  // font.
  std::getline(Lines, Line);
  std::getline(Lines, Line);
  while (std::getline(Lines, Line)) {
    ++Count;
    EXPECT_NE(Line.find("CID TrueType"), std::string::npos) << Line;
    // After the encoding column come the embedded, subset and Unicode-map columns, and all three
    // must read yes.
    EXPECT_TRUE(std::regex_search(Line, std::regex("Identity-H +yes yes yes"))) << Line;
  }
  EXPECT_EQ(Count, 3) << Fonts.Out;

  // The final "-" sends the extracted text to standard output, where RunTool captures it.
  const TRun Text = RunTool("pdftotext -enc UTF-8 " + File.Path.string() + " -");
  ASSERT_EQ(Text.Status, 0) << Text.Err;
  for (const char* Expected :
       {"Valve sizing report Fʟ", "Δ pressure 12.5 psi", "Justified lines spread their", "all but the last"})
    EXPECT_NE(Text.Out.find(Expected), std::string::npos) << Expected << " not in:\n" << Text.Out;

  // With no output root given, the PNG goes to standard output. The low resolution keeps rendering
  // quick, and more than 100 bytes shows that an image was produced.
  const TRun Render = RunTool("pdftoppm -r 20 -png " + File.Path.string());
  EXPECT_EQ(Render.Status, 0);
  EXPECT_GT(Render.Out.size(), 100u);
  EXPECT_EQ(Render.Err, "");

  // One image object per distinct picture: the bitmap drawn twice is written once.
  std::size_t Images = 0;
  // The search for the next match starts one byte past the last one, so each image dictionary is
  // counted once.
  for (std::size_t At = Pdf.find("/Subtype /Image"); At != std::string::npos; At = Pdf.find("/Subtype /Image", At + 1))
    ++Images;
  // The bitmap and the JPEG, each drawn into a JPEG; the bitmap's alpha makes no mask, for its
  // view is not transparent.
  EXPECT_EQ(Images, 2u);
}

TEST_F(PDFDocumentTest, ContentStreamsKeepPathsAndStatesInOrder) {
  BuildReport();
  // Compression is off so that ContentStreams can read the page content as text. One page means
  // one stream.
  const std::vector<std::string> Streams = ContentStreams(ExportFixed(false));
  ASSERT_EQ(Streams.size(), 1u);
  EXPECT_EQ(CheckContent(Streams[0]), std::vector<std::string>{});
  // The checker itself sees what it is meant to see.
  EXPECT_FALSE(CheckContent("1 0 0 RG 0 0 m 1 1 l q S Q").empty());
  EXPECT_FALSE(CheckContent("q 0 0 1 1 re W n").empty());
  EXPECT_FALSE(CheckContent("0 0 1 1 re 1 0 0 rg f").empty());
}

TEST_F(PDFDocumentTest, FixedClockAndIdentifierGiveTheSameBytes) {
  BuildReport();
  // Both exports use the same fixed clock and identifier, so any byte difference would come from
  // state carried inside the exporter.
  const std::string A = ExportFixed(), B = ExportFixed();
  EXPECT_EQ(A, B);
  // Both entries of the /ID array equal FixedFileID.
  EXPECT_NE(A.find("/ID [<0123456789abcdef0123456789abcdef><0123456789abcdef0123456789abcdef>]"), std::string::npos);
  EXPECT_NE(A.find("/CreationDate (D:20251209120000-00'00')"), std::string::npos);
  // Without them every document has its own identifier.
  TrepPDFExport F;
  const std::string C = Export(F), D = Export(F);
  // Only the first entry of each /ID array is captured and compared.
  const std::regex Id("/ID \\[<([0-9a-f]{32})>");
  std::smatch MC, MD;
  ASSERT_TRUE(std::regex_search(C, MC, Id));
  ASSERT_TRUE(std::regex_search(D, MD, Id));
  EXPECT_NE(MC[1].str(), MD[1].str());
}

TEST_F(PDFDocumentTest, PagesListOnlyTheFontsTheyUse) {
  TrepPDFExport F;
  F.Compressed = false;
  rt::TMemoryStream S;
  F.Stream = &S;
  ASSERT_TRUE(F.Start());
  // One memo view serves all three pages, because only its bounds are read.
  auto* M = new TrepCustomMemoView(nullptr);
  std::unique_ptr<TrepView> Own(M);
  M->SetBounds(10, 10, 300, 30);
  for (const char* Family : {"Arial", "Times New Roman", "Arial"}) {
    F.StartPage(nullptr, 0);
    TrepPDFTextBlock B;
    B.FontName = Family;
    B.Lines = {u"Text"};
    F.ExportTextBlock(M, B);
    F.FinishPage(nullptr, 0);
  }
  F.Finish();
  const std::string Pdf(static_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.Size()));
  std::vector<std::string> Lists;
  // The capture stops at the first '>'. That holds because each font entry is an indirect
  // reference with no nested dictionary.
  const std::regex FontList("/Font << ([^>]*)>>");
  for (auto It = std::sregex_iterator(Pdf.begin(), Pdf.end(), FontList); It != std::sregex_iterator(); ++It)
    Lists.push_back((*It)[1].str());
  ASSERT_EQ(Lists.size(), 3u);
  EXPECT_EQ(Lists[0], Lists[2]);
  // The checks expect Arial as /F0 and Times New Roman as /F1, so each page names only its own
  // family's font.
  EXPECT_EQ(Lists[0].find("/F1"), std::string::npos) << Lists[0];
  EXPECT_EQ(Lists[1].find("/F0"), std::string::npos) << Lists[1];
}

// The ToUnicode maps of a font with many glyphs, a character beyond the basic plane and a
// ligature: blocks of at most 100, one Ordering, surrogate pairs; and the descriptor's numbers.
TEST_F(PDFDocumentTest, UnicodeMapsAndDescriptors) {
  TrepPDFExport F;
  F.Compressed = false;
  rt::TMemoryStream S;
  F.Stream = &S;
  ASSERT_TRUE(F.Start());
  F.StartPage(nullptr, 0);
  auto* M = new TrepCustomMemoView(nullptr);
  std::unique_ptr<TrepView> Own(M);
  M->SetBounds(10, 10, 700, 1000);
  TrepPDFTextBlock B;
  B.FontName = "DejaVu Sans";
  std::u16string Many;
  for (char16_t C = u'A'; C <= u'Z'; ++C) Many += C;
  // The Latin, Cyrillic and Greek ranges give 26 + 64 + 25 = 115 distinct characters, which is why
  // the total of map entries must pass 110.
  for (char16_t C = 0x410; C < 0x450; ++C) Many += C;  // Cyrillic
  for (char16_t C = 0x3B1; C <= 0x3C9; ++C) Many += C;  // Greek
  // The two mathematical letters lie beyond the basic plane, so this u16 literal stores each of
  // them as a surrogate pair.
  B.Lines = {Many, u"x \U0001D538 y \U0001D400"};
  F.ExportTextBlock(M, B);
  TrepPDFTextBlock I;
  I.FontName = "Arial";
  I.FontStyle = gfx::FontStyles({gfx::fsItalic});
  I.Lines = {u"Italic"};
  M->SetBounds(10, 500, 300, 40);
  F.ExportTextBlock(M, I);
  F.FinishPage(nullptr, 0);
  F.Finish();
  const std::string Pdf(static_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.Size()));

  const std::regex Block("(\\d+) beginbfchar");
  int Total = 0;
  for (auto It = std::sregex_iterator(Pdf.begin(), Pdf.end(), Block); It != std::sregex_iterator(); ++It) {
    // Each map block may hold at most 100 entries, and the sum counts every mapped glyph.
    EXPECT_LE(std::stoi((*It)[1].str()), 100);
    Total += std::stoi((*It)[1].str());
  }
  EXPECT_GT(Total, 110);
  EXPECT_EQ(Pdf.find("/Ordering (Identity)\r\n"), std::string::npos);
  // U+1D538 minus 0x10000 is 0xD538. The high unit is 0xD800 + 0x35 and the low unit is 0xDC00 +
  // 0x138, giving D835 DD38.
  EXPECT_NE(Pdf.find("<D835DD38>"), std::string::npos);
  // The missing glyph stands for no text, whatever character it replaced.
  EXPECT_EQ(Pdf.find("<0000> <"), Pdf.find("<0000> <FFFF>"));

  // Liberation Sans Italic leans 12 degrees; its capitals stand 1409 of 2048 units high.
  const gfx::TFontFace* Face = gfx::FindFace("Arial", false, true);
  ASSERT_NE(Face, nullptr);
  EXPECT_LT(Face->Metrics().ItalicAngle, -5);
  // The cap height is scaled to 1000 units per em. For example, 1409 of 2048 gives 687.99, which
  // lround makes 688.
  const std::string Cap = "/CapHeight " +
      std::to_string(std::lround(Face->Metrics().CapHeight * 1000.0 / Face->UnitsPerEm()));
  EXPECT_NE(Pdf.find(Cap), std::string::npos) << Cap;
  std::smatch Angle;
  // The regex needs the descriptor keys on consecutive CR LF lines in this order: a font name
  // ending in Italic, Flags, FontBBox, then ItalicAngle. It captures the angle.
  ASSERT_TRUE(std::regex_search(Pdf, Angle, std::regex("Italic\r\n/Flags \\d+\r\n/FontBBox [^\r]*\r\n/ItalicAngle (-?[0-9.]+)")));
  EXPECT_NEAR(std::stod(Angle[1].str()), Face->Metrics().ItalicAngle, 0.01);

  if (HaveTool("pdftotext")) {
    TTempFile File(Pdf);
    // In reading order: the physical layout joins short words under a long line.
    const TRun Text = RunTool("pdftotext -raw -enc UTF-8 " + File.Path.string() + " -");
    // The first 40 UTF-16 units are 26 Latin and 14 Cyrillic letters, all in the basic plane, so
    // the cut never splits a surrogate pair.
    EXPECT_NE(Text.Out.find(rt::Utf16ToUtf8(Many.substr(0, 40))), std::string::npos) << Text.Out;
    // These bytes are the UTF-8 form of U+1D538 from the second line of the block.
    EXPECT_NE(Text.Out.find("x \xF0\x9D\x94\xB8 y"), std::string::npos) << Text.Out;
  }
}

TEST(PDFDocument, StartRefusesWhatItCannotWriteAndPasswordsEncrypt) {
  TrepPDFExport F;
  // Start returns false when no destination has been given.
  EXPECT_FALSE(F.Start());  // neither a file nor a stream
  struct Case {
    const char *User, *Owner;
  } Cases[] = {{"secret", ""}, {"", "owner"}};
  // The same exporter is reused for both cases, and either password alone must turn on protection
  // and write the standard encryption dictionary.
  for (const Case& C : Cases) {
    rt::TMemoryStream S;
    F.Stream = &S;
    F.UserPassword = C.User;
    F.OwnerPassword = C.Owner;
    ASSERT_TRUE(F.Start());
    EXPECT_TRUE(F.Protected());
    F.Finish();
    const std::string Pdf(static_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.Size()));
    EXPECT_NE(Pdf.find("/Encrypt "), std::string::npos) << C.User << C.Owner;
    EXPECT_NE(Pdf.find("/Filter /Standard"), std::string::npos);
  }
  // S was scoped to the loop body, so clearing the pointer leaves F referring to no destroyed
  // stream.
  F.Stream = nullptr;
}

TEST(PDFDocument, ADocumentWithoutPagesIsComplete) {
  TrepPDFExport F;
  rt::TMemoryStream S;
  F.Stream = &S;
  ASSERT_TRUE(F.Start());
  F.Finish();
  const std::string Pdf(static_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.Size()));
  // An rfind anchored at position 0 is a prefix test for the header.
  EXPECT_EQ(Pdf.rfind("%PDF-1.7\r\n", 0), 0u);
  EXPECT_NE(Pdf.find("/Kids []\r\n/Count 0"), std::string::npos);
  // Every cross-reference entry points at its object.
  const std::size_t X = Pdf.find("xref\r\n");
  ASSERT_NE(X, std::string::npos);
  std::istringstream In(Pdf.substr(X + 6));
  int First, Count;
  // The subsection header gives the first object number and the entry count.
  In >> First >> Count;
  std::string Offset, Gen, Kind;
  // Entry 0, the head of the free list, points at no object and is skipped.
  In >> Offset >> Gen >> Kind;
  for (int N = 1; N < Count; ++N) {
    In >> Offset >> Gen >> Kind;
    // Each offset must land on "N 0 obj". The compared length is the digits of N plus six, so N =
    // 12 compares 8 bytes.
    EXPECT_EQ(Pdf.compare(std::stoul(Offset), std::to_string(N).size() + 6, std::to_string(N) + " 0 obj"), 0) << N;
  }
}

TEST(PDFNumbers, NeverAnExponentNorANonFiniteValue) {
  struct Case {
    double Value;
    int Decimals;
    const char* Text;
  } Cases[] = {
      {2, 3, "2"},
      {0.5, 3, "0.5"},
      {1234.5678, 3, "1234.568"},
      {0.0004, 3, "0"},
      {-2.5, 2, "-2.5"},
      {1e18, 3, "1000000000000000000"},
      {-3e20, 2, "-300000000000000000000"},
      {std::nan(""), 3, "0"},
  };
  // 0.0004 rounds to zero at three decimals, huge values are written out in full digits, and NaN
  // becomes "0".
  for (const Case& C : Cases) EXPECT_EQ(FloatToPDFText(C.Value, C.Decimals), C.Text) << C.Value;
  // PDFFixed keeps trailing zeros, unlike FloatToPDFText, which gives "-2.5" for two decimals
  // above.
  EXPECT_EQ(PDFFixed(2.5, 2), "2.50");
  // The writer's quick rounding agrees with the runtime's decimal rounding everywhere.
  std::uint64_t Seed = 12345;
  for (int I = 0; I < 200000; ++I) {
    // This is a linear congruential step. Unsigned overflow wraps modulo 2^64, so the sequence is
    // the same on every run.
    Seed = Seed * 6364136223846793005ull + 1442695040888963407ull;
    // The top four bits, 0 to 15, taken modulo 5, give 0 to 4 decimals.
    const int Decimals = static_cast<int>(Seed >> 60) % 5;
    // Bits from 40 up, taken modulo 9 and then minus 3, give scales from 10^-3 to 10^5.
    const double Scale = std::pow(10.0, static_cast<double>((Seed >> 40) % 9) - 3);
    // Shifting by 11 leaves 53 bits, and dividing by 2^53 maps them into [0, 1). Centering and
    // scaling then gives V in [-Scale/2, Scale/2).
    const double V = (static_cast<double>(Seed >> 11) / 9007199254740992.0 - 0.5) * Scale;
    // ASSERT stops at the first mismatch, so one disagreement cannot flood the log with up to
    // 200000 failures.
    ASSERT_EQ(PDFFixed(V, Decimals), FloatToFixedText(V, Decimals, '.')) << V << " " << Decimals;
  }
  // These decimal values sit on or near rounding midpoints, where their binary form decides which
  // way the digit goes.
  for (double V : {0.125, 2.675, -1.005, 0.0005, -0.0004, 1e-9, 999999.9995})
    for (int D = 0; D <= 4; ++D) EXPECT_EQ(PDFFixed(V, D), FloatToFixedText(V, D, '.')) << V << " " << D;
  for (double V : {HUGE_VAL, -HUGE_VAL, 1e300}) {
    const std::string T = FloatToPDFText(V, 3);
    // With no 'e' or 'E', no exponent was written, and with no 'i' or 'n', neither inf nor nan was
    // written.
    EXPECT_EQ(T.find_first_of("eEin"), std::string::npos) << T;
    EXPECT_LE(T.size(), 41u) << T;
  }
}

}  // namespace
