/*
 * Writes a report as a PDF file. Start opens the destination and writes the header. StartPage,
 * ExportObject and FinishPage turn each page's views into a content stream and a page object, or,
 * when Sheets is set, into a form XObject that WriteSheets later places on printing sheets. Finish
 * writes the fonts, the page tree, the PDF/A, attachment, info, encryption, outline and catalog
 * objects, then the cross-reference table and the trailer. Output gathers in FOut and goes to the
 * destination at each Flush; FPOH hands out object numbers, and object 1 (the page tree) and each
 * font's Type0 number are reserved before their objects are written at the end. Calls must come as
 * Start, then StartPage and FinishPage pairs with ExportObject between them, then Finish, and the
 * methods throw when that order is broken.
 */
#include "report/pdf/repExportPDF.h"

#include <sys/random.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/gfx/FontFace.h"
#include "platform/rt/DateUtils.h"
#include "platform/rt/FastCast.h"
#include "platform/rt/Unicode.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Turns.h"
#include "report/engine/repIOTransport.h"
#include "report/engine/repRes.h"
#include "report/pdf/repmd5.h"

namespace {
std::string repExportRes(const std::string& Key, const std::string& Default);
}

TrepPDFExport::TrepPDFExport() {
  // The document's creator is the running program.
  Creator = program_invocation_short_name;
  // The second argument is the text used when the resource table holds no entry for the key.
  FilterDesc = repExportRes("8707", "Adobe PDF file (*.pdf)|*.pdf");
  DefaultExt = repExportRes("8708", ".pdf");
  // FPOH asks the export for the current output offset through this callback.
  FPOH.Position = [this] { return Position(); };
}

TrepPDFExport::~TrepPDFExport() = default;

std::string TrepPDFExport::GetDescription() { return repExportRes("PDFexport", "PDF file"); }

// A PDF/A standard needs every font embedded, so while one is set the value passed is ignored and
// true is stored.
void TrepPDFExport::SetEmbeddedFonts(bool value) { FEmbeddedFonts = IsPDFA() ? true : value; }

// PDF/A-1 allows no transparency groups, so the setting is forced off for it; the page and form
// writers add a /Group entry only while it is on.
void TrepPDFExport::SetTransparency(bool value) { FTransparency = IsPDFA_1() ? false : value; }

void TrepPDFExport::SetProtectionFlags(TrepPDFEncBits flags) {
  // Bits outside AllPDFEncBits are dropped before FEncBits is derived from the rest; Start passes
  // FEncBits on when it prepares the security keys.
  FProtectionFlags = flags & AllPDFEncBits;
  FEncBits = -64 + 4 * static_cast<int>(FProtectionFlags);
}

void TrepPDFExport::SetPdfA(bool value) {
  // True selects PDF/A-2a and false removes any standard; SetPDFStandard then sets FPdfA again
  // from the standard it chose.
  FPdfA = value;
  SetPDFStandard(value ? psPDFA_2a : psNone);
}

void TrepPDFExport::SetPDFStandard(TPDFStandard standard) {
  // A standard that needs a given PDF version overrides the version set before, and fonts and
  // transparency are forced as their setters force them, so the order in which a caller sets these
  // properties does not change a PDF/A result.
  FPDFStandard = standard;
  TPDFVersion required;
  if (PDFStandardVersion(standard, required)) FPDFVersion = required;
  if (IsPDFA()) FEmbeddedFonts = true;
  if (IsPDFA_1()) FTransparency = false;
  FPdfA = IsPDFA();
}

void TrepPDFExport::SetPDFVersion(TPDFVersion version) {
  TPDFVersion required;
  // While the standard fixes the version, a requested version is dropped and the one
  // SetPDFStandard chose is kept.
  if (PDFStandardVersion(FPDFStandard, required)) return;
  FPDFVersion = version;
}

void TrepPDFExport::SetPictureDPI(int dpi) {
  // A positive DPI and keeping the original images exclude each other, so setting one clears the
  // other.
  FPictureDPI = dpi;
  if (dpi > 0) FSaveOriginalImages = false;
}

void TrepPDFExport::SetSaveOriginalImages(bool value) {
  // Keeping the original images turns resampling off by setting the DPI to zero.
  FSaveOriginalImages = value;
  if (value) FPictureDPI = 0;
}

// ---- Document

namespace {

// A text of the export resource table, or Default when the table does not hold the key.
std::string repExportRes(const std::string& Key, const std::string& Default) {
  // The comparison relies on the table giving the key back when it holds no text for it.
  std::string R = ResourceTable().Get(Key);
  return R == Key ? Default : R;
}

// A new random identifier in the usual 38-character form with braces.
std::string NewGuidText() {
  // getrandom may return fewer bytes than asked, or fail with EINTR when a signal arrives, so the
  // loop asks again for the rest until all sixteen bytes are filled.
  std::uint8_t B[16] = {};
  std::size_t Got = 0;
  while (Got < sizeof B) {
    const ssize_t N = getrandom(B + Got, sizeof B - Got, 0);
    if (N < 0) {
      if (errno == EINTR) continue;
      // Any error other than an interrupted call ends the export, because the file identifier
      // cannot be made without random bytes.
      throw rt::Exception("No random numbers for the PDF file identifier");
    }
    Got += static_cast<std::size_t>(N);
  }
  char Text[40];
  // The bytes are written in order as 8-4-4-4-12 upper-case hex digits between braces, 38
  // characters, which fit the 40-byte buffer with the terminating zero.
  std::snprintf(Text, sizeof Text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", B[0],
                B[1], B[2], B[3], B[4], B[5], B[6], B[7], B[8], B[9], B[10], B[11], B[12], B[13], B[14], B[15]);
  return Text;
}

bool IsHexID(const std::string& S) {
  // True only for exactly 32 hexadecimal digits, the length of an MD5 digest in hex; Start
  // replaces a FixedFileID of any other form with a new identifier.
  if (S.size() != 32) return false;
  for (char C : S)
    if (!std::isxdigit(static_cast<unsigned char>(C))) return false;
  return true;
}

} // namespace

// The zlib stream is kept together with the level and window bits it was set up with, so Deflate
// can tell whether a reset is enough for the next stream.
struct TrepDeflater::TState {
  z_stream Z{};
  int Level = 0, Bits = 0;
  // deflateEnd frees zlib's tables whenever the state is dropped, including after a failed
  // compression.
  ~TState() { deflateEnd(&Z); }
};

TrepDeflater::TrepDeflater() = default;
TrepDeflater::~TrepDeflater() = default;

void TrepDeflater::Release() {
  // Swapping with an empty string frees the buffer's capacity as well, where clear would only set
  // its size to zero.
  FState.reset();
  std::string().swap(FOut);
}

// zlib format; the window and hash sizes follow the data, so the many small streams of a
// document (page content, Unicode maps) do not each pay for setting up 256 KiB of tables.
std::string_view TrepDeflater::Deflate(std::string_view Data, int Level) {
  // Bits is the smallest window from 2^9 to 2^15 that holds the data plus 262 bytes. For example,
  // 1000 bytes need 1262, so Bits becomes 11 and the memory level below becomes clamp(5, 1, 8) =
  // 5. Any data over 16122 bytes gets 15 and memory level 8.
  int Bits = 9;
  while (Bits < 15 && (std::size_t{1} << Bits) < Data.size() + 262) ++Bits;
  // A reset state compresses exactly as a new one of the same settings.
  if (FState && FState->Level == Level && FState->Bits == Bits) {
    // When the reset fails, the state is dropped and a new one is made below.
    if (deflateReset(&FState->Z) != Z_OK) FState.reset();
  } else {
    FState.reset();
  }
  if (!FState) {
    // A new state is made when there was none, or when the level or the window differs from the
    // last stream's.
    auto S = std::make_unique<TState>();
    // (deflateEnd on a state that never started does nothing.)
    if (deflateInit2(&S->Z, Level, Z_DEFLATED, Bits, std::clamp(Bits - 6, 1, 8), Z_DEFAULT_STRATEGY) != Z_OK)
      throw rt::Exception("Cannot compress a PDF stream");
    S->Level = Level;
    S->Bits = Bits;
    FState = std::move(S);
  }
  z_stream& Z = FState->Z;
  // The buffer only grows, so a page is not zero-filled again for every stream.
  const std::size_t Bound = deflateBound(&Z, static_cast<uLong>(Data.size()));
  if (FOut.size() < Bound) FOut.resize(Bound);
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  Z.avail_in = static_cast<uInt>(Data.size());
  Z.next_out = reinterpret_cast<Bytef*>(FOut.data());
  // With at least deflateBound bytes of room, a single deflate call with Z_FINISH must complete
  // the stream, so any result other than Z_STREAM_END counts as a failure.
  Z.avail_out = static_cast<uInt>(Bound);
  const int R = deflate(&Z, Z_FINISH);
  if (R != Z_STREAM_END) {
    // The state is dropped so that the next call starts from a new one.
    FState.reset();
    throw rt::Exception("Cannot compress a PDF stream (zlib error " + std::to_string(R) + ")");
  }
  // The view points into FOut and stays valid only until the next Deflate or Release on this
  // deflater; total_out counts from the last reset.
  return std::string_view(FOut.data(), Z.total_out);
}

// This is a one-off compression with its own deflater, and it copies the result out so that it
// outlives the deflater.
std::string DeflateData(std::string_view Data, int Level) {
  TrepDeflater D;
  return std::string(D.Deflate(Data, Level));
}

namespace {

// Level 5 packs text content nearly as tight as 6 at two thirds of its time.
constexpr int StreamDeflateLevel = 5;

// Deflated font programs, by their bytes, shared by every export of the process: a subset of the
// same glyphs packs to the same program, and documents of one kind (the same sheet with other
// numbers) mostly use the same glyphs. At most this many programs and bytes (keys and values).
constexpr std::size_t MaxCachedFontPrograms = 32;
constexpr std::size_t MaxCachedFontProgramBytes = std::size_t{8} << 20;

// Returns a copy of the cached or newly deflated bytes. The lookup compares whole programs one by
// one under the lock, while compression runs outside it so other exports are not held up.
std::string DeflatedFontProgram(std::string_view Program, TrepDeflater& Deflater) {
  struct TCache {
    std::mutex Lock;
    std::deque<std::pair<std::string, std::string>> Items;
    std::size_t Bytes = 0;
  };
  static TCache Cache;
  {
    std::lock_guard<std::mutex> L(Cache.Lock);
    for (const auto& [Key, Value] : Cache.Items)
      if (Key == Program) return Value;
  }
  std::string Out(Deflater.Deflate(Program, StreamDeflateLevel));
  const std::size_t Size = Program.size() + Out.size();
  // A pair larger than a quarter of the byte budget (2 MiB of program and deflated bytes together)
  // is returned without being cached, so one large font cannot push out all the others.
  if (Size <= MaxCachedFontProgramBytes / 4) {
    std::lock_guard<std::mutex> L(Cache.Lock);
    Cache.Items.emplace_back(std::string(Program), Out);
    Cache.Bytes += Size;
    // The oldest entries leave first until both limits hold again; a hit does not move an entry,
    // so the order is first in, first out.
    while (Cache.Items.size() > MaxCachedFontPrograms || Cache.Bytes > MaxCachedFontProgramBytes) {
      Cache.Bytes -= Cache.Items.front().first.size() + Cache.Items.front().second.size();
      Cache.Items.pop_front();
    }
  }
  return Out;
}


// "(" + the text with "\", "(", ")", CR and LF escaped + ")".
std::string LiteralString(std::string_view Bytes) {
  // Bytes other than the five escaped ones pass through unchanged, so UTF-16 text with any byte
  // values can be written, while an unescaped parenthesis would end the string early.
  std::string R = "(";
  for (char C : Bytes) {
    switch (C) {
    case '\n': R += "\\n"; break;
    case '\r': R += "\\r"; break;
    case '(': R += "\\("; break;
    case ')': R += "\\)"; break;
    case '\\': R += "\\\\"; break;
    default: R += C;
    }
  }
  return R + ")";
}

} // namespace

// Created on first use; the stream appends to FOut, so text written through it lands in the
// document buffer in the order of the calls.
rt::TStream& TrepPDFExport::Output() {
  if (!FOutputStream) FOutputStream = std::make_unique<TPDFAppendStream>(FOut);
  return *FOutputStream;
}

void TrepPDFExport::WriteStreamObject(std::unique_ptr<rt::TStream> Source, int ObjectNumber, bool OpenDictionary,
                                      bool Compress, bool Encrypt) {
  // The source is read whole from its start; a negative size counts as empty, and an empty source
  // still gives a stream object with /Length 0.
  std::string Data;
  if (Source) {
    Source->SetPosition(0);
    Data.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, Source->Size())));
    if (!Data.empty()) Source->ReadBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  }
  // The source is released before the object is written.
  Source.reset();
  // The stream is encrypted only when the caller asks for it and the document is protected.
  WriteStreamData(Data, ObjectNumber, OpenDictionary, Compress, Encrypt && FProtection);
}

std::string TrepPDFExport::TextStringToPDF(std::string_view Text, int ObjectNumber) {
  // UTF-16 big-endian with its byte-order mark.
  std::string Bytes = "\xFE\xFF";
  // For example, "A" becomes FE FF 00 41, and a character beyond the basic plane becomes its two
  // surrogate code units, which is four bytes.
  for (char16_t U : rt::Utf8ToUtf16(std::string(Text))) {
    Bytes += static_cast<char>(U >> 8);
    Bytes += static_cast<char>(U & 0xFF);
  }
  // A protected document encrypts the string with the number of the object that holds it, so the
  // same text comes out differently in different objects.
  if (FProtection) return "(" + FSecurity.EncryptString(Bytes, ObjectNumber) + ")";
  return LiteralString(Bytes);
}

std::string TrepPDFExport::InfoString(const std::string& Text, int ObjectNumber) {
  // An empty text is written as an empty literal, with no byte-order mark and no encryption.
  return Text.empty() ? "()" : TextStringToPDF(Text, ObjectNumber);
}

void TrepPDFExport::ClearDocumentState() {
  // Resets everything that belongs to one document, so that Start and Finish leave the export
  // ready for the next one; the properties the caller sets are not touched.
  FPOH.Clear();
  FPOH.ClearXObject();
  FPOH.ClearUsedXObjects();
  FPOH.ClearPageFonts();
  FPagesRef.clear();
  FAnnots.clear();
  FPageAnnots.clear();
  FExportedPages.clear();
  FPageHeights.clear();
  FPageForms.clear();
  FContent.clear();
  FTextRun = FTextOpen = false;
  FInPage = false;
  FOut.clear();
  FFlushed = 0;
  FFaces.clear();
  FLastChoice = nullptr;
  FInkBoxes.clear();
  FDeflater.Release();
  // The memo writer's buffers are kept from memo to memo, not from document to document.
  FMemoBlock = TrepPDFTextBlock();
  std::u16string().swap(FBlockText);
  std::vector<TPlacedLine>().swap(FPlaced);
  FInkFace = nullptr;
  FInkFaceBoxes = nullptr;
  FMissingCharacters.clear();
  FMissingCount = 0;
}

void TrepPDFExport::Flush() {
  // Without a destination the bytes are counted but dropped; FFlushed keeps the total of bytes
  // handed on, since FOut starts empty again after each flush.
  if (FPdf && !FOut.empty()) FPdf->WriteBuffer(FOut.data(), static_cast<std::int64_t>(FOut.size()));
  FFlushed += static_cast<std::int64_t>(FOut.size());
  FOut.clear();
}

bool TrepPDFExport::Start() {
  // With neither a file name nor a stream, nothing is started and false is returned.
  if (FileName().empty() && !Stream) return false;
  // With print sheets, the number of sheets is checked against MaxPages here, as StartPage checks
  // the number of pages.
  if (Sheets.size() > static_cast<std::size_t>(MaxPages)) throw rt::Exception("Too many pages for one PDF document");
  // PDF/A forbids encryption: the passwords are not used for such a document.
  FProtection = !IsPDFA() && (!UserPassword.empty() || !OwnerPassword.empty());
  // The setter already forces embedding under PDF/A; calling it makes sure the stored value agrees
  // before any font is written.
  if (IsPDFA()) SetEmbeddedFonts(true);
  // State is cleared before the destination is chosen, so a document left without Finish does not
  // carry over into this one.
  ClearDocumentState();
  FFile.reset();
  FTransportStream = nullptr;
  // A caller's stream is used as it is and is not owned; a transport's stream is kept so Finish
  // can free it; otherwise the export creates and owns a new file.
  if (Stream) {
    FPdf = Stream;
  } else if (IOTransport != nullptr) {
    FPdf = FTransportStream = IOTransport->GetStream(FileName());
    if (!FPdf) throw rt::EFCreateError("Cannot create file \"" + FileName() + "\"");
  } else {
    FFile = std::make_unique<rt::TFileStream>(FileName(), rt::fmCreate);
    FPdf = FFile.get();
  }
  // File identifier: the digest of a new random identifier, unless the caller fixed one.
  FFileID = IsHexID(FixedFileID) ? FixedFileID : MD5HexText(NewGuidText());
  // The identifier is kept in lower case both for the security keys below and for the trailer's
  // /ID.
  for (char& Ch : FFileID) Ch = static_cast<char>(std::tolower(static_cast<unsigned char>(Ch)));
  if (FProtection) {
    // The keys take the file identifier, so they can only be prepared once it is fixed.
    FSecurity.PrepareSecurityKeys(UserPassword, OwnerPassword, FEncBits, FFileID);
    // A protected document embeds fonts as EmbedFontsIfProtected says, overriding EmbeddedFonts;
    // WriteFontObjects writes the subset program either way.
    SetEmbeddedFonts(EmbedFontsIfProtected);
  }
  Line("%PDF-" + PDFVersionText(FPDFVersion));
  Line("%\xE2\xE3\xCF\xD3");
  FPOH.UpdateXRef();  // object 1: the page tree, written at the end
  // FStarted is what StartPage and Finish check before they do anything.
  FStarted = true;
  return true;
}

void TrepPDFExport::StartPage(TrepReportPage* Page, int Index) {
  // Pages may come only after Start, and at most MaxPages of them.
  if (!FStarted) throw rt::Exception("PDF export: a page was started before the document");
  if (static_cast<int>(FPagesRef.size()) >= MaxPages) throw rt::Exception("Too many pages for one PDF document");
  FPOH.ClearUsedXObjects();
  FPOH.ClearPageFonts();
  // A PageSetupFor callback takes precedence over the page's own setup, and with neither a
  // callback nor a page the default setup is used.
  FPage = PageSetupFor ? PageSetupFor(Page) : Page ? TrepPDFPageSetup::Of(*Page) : TrepPDFPageSetup{};
  // Page sizes from templates: at least a point, at most the largest page PDF readers take.
  FWidth = std::clamp(std::isfinite(FPage.Width) ? FPage.Width * 0.75 : 0.0, 1.0, 14400.0);
  FHeight = std::clamp(std::isfinite(FPage.Height) ? FPage.Height * 0.75 : 0.0, 1.0, 14400.0);
  FMarginLeft = FPage.LeftMargin * 0.05;
  FMarginTop = FPage.TopMargin * 0.05;
  FContent.clear();
  FTextRun = FTextOpen = false;
  FPageAnnots.clear();
  // The page's index and height are kept per page, in the order the pages are exported.
  FExportedPages.push_back(Index);
  FPageHeights.push_back(FHeight);
  FInPage = true;
  // K turns millimetres into points at 72 to the inch, so a margin of 10 becomes about 28.35.
  constexpr double K = 72 / 25.4;
  double L = FPage.LeftMargin, R = FPage.RightMargin;
  // With mirrored margins, odd indexes (counting from 0) swap their left and right margins.
  if (FPage.MirrorMargins && (Index % 2) == 1) std::swap(L, R);
  FPageRect.Left = L * K + 0.5;
  // PDF measures from the bottom left corner, so Top and Right are taken back from the page height
  // and width.
  FPageRect.Top = FHeight - FPage.TopMargin * K;
  FPageRect.Right = FWidth - R * K + 0.5;
  FPageRect.Bottom = FPage.BottomMargin * K;
  // The background is painted before any view, so the views are drawn over it.
  if (Background && FPage.Color != gfx::clNone) WritePageBackground(FPageRect, FPage.Color);
  // The page's frame belongs to its background, as the back picture does: without Background
  // the document shows the report's own views alone.
  if (Background && FPage.Frame) ExportFrame(*FPage.Frame, FPageRect);
}

TrepPDFPageSetup TrepPDFPageSetup::Of(TrepReportPage& Page) {
  // The frame is copied into a new shared object, so later changes to the page do not reach the
  // setup.
  TrepPDFPageSetup Setup;
  Setup.Width = Page.Width();
  Setup.Height = Page.Height();
  Setup.LeftMargin = Page.LeftMargin;
  Setup.TopMargin = Page.TopMargin;
  Setup.RightMargin = Page.RightMargin;
  Setup.BottomMargin = Page.BottomMargin;
  Setup.MirrorMargins = Page.MirrorMargins;
  Setup.Color = Page.Color();
  auto Frame = std::make_shared<TrepFrame>();
  Frame->Assign(Page.Frame());
  Setup.Frame = std::move(Frame);
  Setup.BackPictureVisible = Page.BackPictureVisible;
  Setup.BackPictureStretched = Page.BackPictureStretched;
  return Setup;
}

void TrepPDFExport::ExportObject(TrepComponent* Obj) {
  // Objects may be exported only between StartPage and FinishPage.
  if (!FInPage) throw rt::Exception("PDF export: an object was exported outside a page");
  // Writing a request's PDF takes turns at the CPU as its layout did: each object, each page's
  // compression and each font's subset is a checkpoint, so that the writers of a flood's
  // documents do not all share the cores outside the turns.
  rt::TurnCheckpoint();
  auto* View = rt::FastCast<TrepView>(Obj);
  // Anything that is not a view is skipped.
  if (!View) return;
  // A view is exported when it is marked for export, or when it is not printable and
  // ExportNotPrintable is set; all other views are left out.
  if ((ExportNotPrintable && !View->Printable()) || View->Visibility.Contains(vsExport)) ExportView(View);
  // The check runs after each view, so a page may run one view's content past the limit before the
  // export fails.
  if (FContent.size() > MaxPageContentBytes) throw rt::Exception("PDF page content too large");
}

void TrepPDFExport::BeginClip(TrepView* Obj) {
  // Saves the graphics state, sets the view's rectangle as the clip and ends the path without
  // painting it; EndClip's Q restores the state, so each BeginClip needs its EndClip.
  CL("q");
  CL(PDFRectText(GetClipRect(Obj, false)) + " re");
  CL("W");
  CL("n");
}

void TrepPDFExport::EndClip() { CL("Q"); }

void TrepPDFExport::WriteStreamObject(std::string_view Data, int ObjectNumber, bool OpenDictionary, bool Compress) {
  // The stream is encrypted whenever the document is protected.
  WriteStreamData(Data, ObjectNumber, OpenDictionary, Compress, FProtection);
}

void TrepPDFExport::WriteStreamData(std::string_view Data, int ObjectNumber, bool OpenDictionary, bool Compress,
                                    bool Encrypt) {
  // The caller writes the object header first. With OpenDictionary false, it has also opened the
  // dictionary and written its own entries, which /Length then joins.
  if (OpenDictionary) Raw("<<");
  if (Compress) {
    // Data now views the deflater's buffer, and /Length counts the compressed bytes.
    Data = FDeflater.Deflate(Data, StreamDeflateLevel);
    Raw("/Length " + std::to_string(Data.size()) + "/Filter/FlateDecode");
  } else {
    Raw("/Length " + std::to_string(Data.size()));
  }
  Line(">>");
  Line("stream");
  // RC4 keeps the length, so /Length above holds for the encrypted bytes too.
  if (Encrypt)
    Raw(FSecurity.EncryptBytes(Data, ObjectNumber));
  else
    Raw(Data);
  // A line end follows the data before endstream, and /Length does not count it.
  Raw("\n");
  Line("endstream");
  Line("endobj");
}

std::string TrepPDFExport::PageResources() {
  // A font first used on this page gets its object number now, so the resource dictionary can
  // refer to it; Finish writes the font's objects at that number.
  for (TrepPDFFont* Font : FPOH.PageFonts())
    if (!Font->Saved) {
      Font->Reference = FPOH.UpdateXRef();
      Font->Saved = true;
    }
  std::string R = "/Resources <<\r\n";
  // Only the fonts this page uses.
  R += "/Font << ";
  for (TrepPDFFont* Font : FPOH.PageFonts()) R += Font->Name + " " + ObjRefText(Font->Reference) + " ";
  R += ">>\r\n";
  if (!FPOH.UsedXObjects().empty()) {
    R += "/XObject << ";
    // Each image is named /Im followed by its index, and the page content refers to it by that
    // name.
    for (int I : FPOH.UsedXObjects()) R += "/Im" + std::to_string(I) + " " + ObjRefText(FPOH.GetXObjectsId(I)) + " ";
    R += ">>\r\n";
  }
  R += "/ProcSet [/PDF /Text /ImageC ]\r\n>>\r\n";
  return R;
}

void TrepPDFExport::FinishPage(TrepReportPage* Page, int Index) {
  (void)Page;
  // Finishing is refused when no page is open; the flag is cleared first, so a failure below does
  // not leave the page open.
  if (!FInPage) throw rt::Exception("PDF export: a page was finished that was not started");
  FInPage = false;
  rt::TurnCheckpoint();
  // An open text run is closed before the content is written out.
  EndTextRun();
  // With print sheets the page becomes a form XObject for WriteSheets, and no page object is
  // written for it.
  if (!Sheets.empty()) {
    WritePageForm(Index);
    return;
  }
  // The content stream is written first, and its object number is passed to the page object that
  // refers to it.
  const int N = FPOH.UpdateXRef();
  Line(ObjNumberText(N));
  WriteStreamObject(FContent, N, true, Compressed);
  FContent.clear();
  const std::string Resources = PageResources();
  WritePageObject(FWidth, FHeight, FPageAnnots, Resources, N);
  FPageAnnots.clear();
  // The page's bytes go to the destination now, so FOut does not keep growing over the whole
  // document.
  Flush();
}

void TrepPDFExport::WritePageObject(double Width, double Height, const std::string& Annots,
                                    const std::string& Resources, int Contents) {
  // The page object's number goes into FPagesRef, from which Finish builds /Kids; object 1, the
  // page tree, is its parent.
  const int P = FPOH.UpdateXRef();
  FPagesRef.push_back(P);
  Line(ObjNumberText(P));
  Line("<<");
  Line("/Type /Page");
  Line("/Parent " + ObjRefText(1));
  Line("/MediaBox [0 0 " + PDFFixed(Width, 2) + " " + PDFFixed(Height, 2) + " ]");
  if (!Annots.empty()) {
    Line("/Annots [");
    Raw(Annots);
    Line("]");
  }
  if (FTransparency) Line("/Group << /Type /Group /S /Transparency /CS /DeviceRGB >>");
  Raw(Resources);
  Line("/Contents " + ObjRefText(Contents));
  Line(">>");
  Line("endobj");
}

void TrepPDFExport::WritePageForm(int Index) {
  // A page exported twice (the same prepared page again) keeps its first form.
  if (FPageForms.count(Index) != 0) {
    // Only the first export of an index makes a form; a repeat drops its content, and every
    // placement of that index shows the first form.
    FContent.clear();
    return;
  }
  const std::string Resources = PageResources();
  const int N = FPOH.UpdateXRef();
  // The number, width and height are kept so that WriteSheets can place and scale the form.
  FPageForms[Index] = {N, FWidth, FHeight};
  Line(ObjNumberText(N));
  // The dictionary is opened here with the form's entries, which is why WriteStreamObject below is
  // told not to open it.
  Raw("<</Type /XObject /Subtype /Form /BBox [0 0 " + PDFFixed(FWidth, 2) + " " + PDFFixed(FHeight, 2) + " ]\r\n");
  if (FTransparency) Raw("/Group << /Type /Group /S /Transparency /CS /DeviceRGB >>\r\n");
  Raw(Resources);
  WriteStreamObject(FContent, N, false, Compressed);
  FContent.clear();
  Flush();
}

void TrepPDFExport::WriteSheets() {
  // Sheet sizes and placements are taken as millimetres (210 gives about 595.28 points) and are
  // clamped as page sizes are.
  constexpr double K = 72 / 25.4;
  for (const TrepPrintSheet& Sheet : Sheets) {
    const double W = std::clamp(std::isfinite(Sheet.Width) ? Sheet.Width * K : 0.0, 1.0, 14400.0);
    const double H = std::clamp(std::isfinite(Sheet.Height) ? Sheet.Height * K : 0.0, 1.0, 14400.0);
    std::string Content, Forms;
    std::vector<int> Used;
    for (const TrepPrintPlacement& P : Sheet.Pages) {
      const auto F = FPageForms.find(P.Page);
      // Placements of pages that have no form, or that have any number that is not finite, are
      // left out.
      if (F == FPageForms.end() || !std::isfinite(P.Left) || !std::isfinite(P.Top) || !std::isfinite(P.ScaleX) ||
          !std::isfinite(P.ScaleY))
        continue;
      // The page's paper corner lands at (Left, Top) from the sheet's top left corner; the page
      // is cut to its own paper, so a neighbour on the same sheet is never drawn over.
      const double X = P.Left * K, PW = F->second.Width * P.ScaleX, PH = F->second.Height * P.ScaleY;
      // PDF measures from the bottom. For example, a sheet 841.89 high, Top 10 (28.35) and a form
      // 841.89 high at scale 0.5 (420.94) put the form's bottom at 392.6.
      const double Y = H - P.Top * K - PH;
      // Each placement clips to its scaled rectangle, then scales and moves the form's origin to
      // X, Y and draws it, all inside q and Q so one placement's state does not reach the next.
      Content += "q\r\n" + PDFFixed(X, 2) + " " + PDFFixed(Y, 2) + " " + PDFFixed(PW, 2) + " " + PDFFixed(PH, 2) +
                 " re W n\r\n" + FloatToPDFText(P.ScaleX, 6) + " 0 0 " + FloatToPDFText(P.ScaleY, 6) + " " +
                 PDFFixed(X, 2) + " " + PDFFixed(Y, 2) + " cm\r\n/Pg" + std::to_string(P.Page) + " Do\r\nQ\r\n";
      // A page placed several times is named only once in the resources.
      if (std::find(Used.begin(), Used.end(), P.Page) == Used.end()) {
        Used.push_back(P.Page);
        Forms += "/Pg" + std::to_string(P.Page) + " " + ObjRefText(F->second.Number) + " ";
      }
    }
    const int N = FPOH.UpdateXRef();
    Line(ObjNumberText(N));
    WriteStreamObject(Content, N, true, Compressed);
    // A sheet's page object has no annotations, and its resources name only the forms it draws.
    WritePageObject(W, H, {}, "/Resources << /XObject << " + Forms + ">> /ProcSet [/PDF /Text /ImageC ] >>\r\n", N);
    Flush();
  }
}

void TrepPDFExport::WriteFontObjects(TrepPDFFont& Font) {
  // Writes six objects in order: the font program, its descriptor, the ToUnicode map, the
  // CIDSystemInfo dictionary, the descendant CID font, and finally the Type0 font at the number
  // PageResources reserved.
  const gfx::TFontFace* Face = Font.Face();
  const gfx::TFontFace::TMetrics& M = Face->Metrics();
  const std::string N = Font.GetFontName();
  // Converts font units to rounded thousandths of the em; with 2048 units to the em, 1024 gives
  // 500.
  auto Th = [&](int Units) { return std::to_string(std::lround(Font.ToThousandths(Units))); };

  // The font program: always the subset, whatever EmbeddedFonts says (the codes are glyph
  // indices of this very file).
  std::vector<std::uint8_t> Program = Font.PackTTFFont();
  // A file starting with OTTO holds CFF outlines and goes as FontFile3 with /Subtype /OpenType and
  // a CIDFontType0; other files go as FontFile2 with /Length1 and a CIDFontType2.
  const bool Compact = Face->FileData().size() >= 4 && std::memcmp(Face->FileData().data(), "OTTO", 4) == 0;
  // An empty subset falls back to the whole font file.
  if (Program.empty()) Program = Face->FileData();
  const int P = FPOH.UpdateXRef();
  Line(ObjNumberText(P));
  if (Compact) {
    Raw("<</Subtype /OpenType");
  } else {
    Raw("<</Length1 " + std::to_string(Program.size()));
  }
  const std::string_view ProgramBytes(reinterpret_cast<const char*>(Program.data()), Program.size());
  if (Compressed) {
    // As WriteStreamObject writes it, with the deflated program of an earlier export when the
    // subset is the same.
    const std::string Packed = DeflatedFontProgram(ProgramBytes, FDeflater);
    Raw("/Length " + std::to_string(Packed.size()) + "/Filter/FlateDecode");
    Line(">>");
    Line("stream");
    // The program is encrypted with its own object number, like every other stream of a protected
    // document.
    if (FProtection)
      Raw(FSecurity.EncryptBytes(Packed, P));
    else
      Raw(Packed);
    Raw("\n");
    Line("endstream");
    Line("endobj");
  } else {
    WriteStreamObject(ProgramBytes, P, false, false);
  }

  const int Q = FPOH.UpdateXRef();
  Line(ObjNumberText(Q));
  Line("<<");
  Line("/Type /FontDescriptor");
  Line("/FontName /" + N);
  // The flags are the PDF descriptor bits 32 (nonsymbolic), 1 (fixed pitch) and 64 (italic), so an
  // upright proportional face gets 32.
  int Flags = 32;
  if (M.FixedPitch) Flags |= 1;
  if (M.ItalicAngle != 0 || Face->Italic()) Flags |= 64;
  Line("/Flags " + std::to_string(Flags));
  Line("/FontBBox [" + Th(M.XMin) + " " + Th(M.YMin) + " " + Th(M.XMax) + " " + Th(M.YMax) + " ]");
  Line("/ItalicAngle " + FloatToPDFText(M.ItalicAngle, 2));
  Line("/Ascent " + Th(Face->Ascent()));
  // The face's Descent is added to Ascent below and is therefore positive; PDF takes the descent
  // below the baseline as a negative value.
  Line("/Descent " + Th(-Face->Descent()));
  // Leading is the part of ascent plus descent beyond the em, never negative: an ascent of 1900
  // and a descent of 500 with 2048 units give 352.
  Line("/Leading " + Th(std::max(0, Face->Ascent() + Face->Descent() - Face->UnitsPerEm())));
  Line("/CapHeight " + Th(M.CapHeight));
  if (M.XHeight > 0) Line("/XHeight " + Th(M.XHeight));
  // StemV comes from the weight. For example, 400 gives (400 / 65)^2 = 37.9, rounded to 38, plus
  // 50 makes 88; 700 gives 116 + 50 = 166.
  const double W = M.Weight / 65.0;
  Line("/StemV " + std::to_string(std::lround(W * W) + 50));
  Line("/AvgWidth " + Th(M.AvgWidth));
  Line("/MaxWidth " + Th(M.MaxWidth));
  Line("/MissingWidth " + Th(M.AvgWidth));
  Line(std::string(Compact ? "/FontFile3 " : "/FontFile2 ") + ObjRefText(P));
  Line(">>");
  Line("endobj");

  // ToUnicode: one entry per used glyph that stands for text, at most 100 per block,
  // characters beyond the basic plane as surrogate pairs.
  std::string Map;
  Map += "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n/CIDSystemInfo\r\n";
  Map += "<< /Registry (Adobe)\r\n/Ordering (UCS)\r\n/Supplement 0\r\n>> def\r\n";
  Map += "/CMapName /Adobe-Identity-UCS def\r\n/CMapType 2 def\r\n1 begincodespacerange\r\n<0000> <FFFF>\r\n";
  Map += "endcodespacerange\r\n";
  // Glyphs recorded without characters get no entry, so readers take no text from them.
  std::vector<std::size_t> Mapped;
  for (std::size_t I = 0; I < Font.UsedAlphabet().size(); ++I)
    if (!Font.UsedAlphabetUnicode()[I].empty()) Mapped.push_back(I);
  // Each block holds at most 100 entries, the most a bfchar block may hold; 250 mapped glyphs give
  // blocks of 100, 100 and 50.
  for (std::size_t B = 0; B < Mapped.size(); B += 100) {
    const std::size_t E = std::min(Mapped.size(), B + 100);
    Map += std::to_string(E - B) + " beginbfchar\r\n";
    for (std::size_t K = B; K < E; ++K) {
      const std::size_t I = Mapped[K];
      // The source code is the glyph index as one 16-bit code, matching Identity-H, and the
      // characters are cut to 64 code units.
      Map += "<" + UnicodeToHexText(std::u16string(1, static_cast<char16_t>(Font.UsedAlphabet()[I]))) + "> <" +
             UnicodeToHexText(Font.UsedAlphabetUnicode()[I].substr(0, 64)) + ">\r\n";
    }
    Map += "endbfchar\r\n";
  }
  Map += "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend\r\n";
  const int R = FPOH.UpdateXRef();
  Line(ObjNumberText(R));
  WriteStreamObject(Map, R, true, Compressed);

  const int S = FPOH.UpdateXRef();
  Line(ObjNumberText(S));
  Line("<<");
  Line("/Registry (Adobe) /Ordering (Identity) /Supplement 0");
  Line(">>");
  Line("endobj");

  // Widths of the used glyphs, in glyph order with runs of consecutive glyphs together.
  std::vector<std::uint16_t> Glyphs = Font.UsedAlphabet();
  // Sorting a copy leaves the recorded order, which matches UsedAlphabetUnicode, undisturbed.
  std::sort(Glyphs.begin(), Glyphs.end());
  std::string Widths = "/W [ ";
  // Consecutive indexes share one run, so glyphs 3, 4, 5 and 9 give "3 [w3 w4 w5] 9 [w9]".
  for (std::size_t I = 0; I < Glyphs.size();) {
    std::size_t J = I;
    Widths += std::to_string(Glyphs[I]) + " [";
    while (J < Glyphs.size() && (J == I || Glyphs[J] == Glyphs[J - 1] + 1)) {
      Widths += (J == I ? "" : " ") + std::to_string(Font.GlyphWidth(Glyphs[J]));
      ++J;
    }
    Widths += "] ";
    I = J;
  }
  const int T = FPOH.UpdateXRef();
  Line(ObjNumberText(T));
  Line("<<");
  Line("/Type /Font");
  Line(std::string("/Subtype ") + (Compact ? "/CIDFontType0" : "/CIDFontType2"));
  Line("/BaseFont /" + N);
  // With the identity map, each TrueType CID is the glyph index itself.
  if (!Compact) Line("/CIDToGIDMap /Identity");
  Line("/CIDSystemInfo " + ObjRefText(S));
  Line("/FontDescriptor " + ObjRefText(Q));
  // The missing glyph's width is the default for any glyph that /W leaves out.
  Line("/DW " + std::to_string(Font.GlyphWidth(0)));
  Line(Widths);
  // This closes the /W array that Widths opened.
  Line("]");
  Line(">>");
  Line("endobj");

  // The Type0 font goes at the number PageResources reserved, which the pages already refer to.
  FPOH.SetXRef(Font.Reference);
  Line(ObjNumberText(Font.Reference));
  Line("<<");
  Line("/Type /Font");
  Line("/Subtype /Type0");
  Line("/BaseFont /" + N);
  Line("/Encoding /Identity-H");
  Line("/DescendantFonts [" + ObjRefText(T) + "]");
  Line("/ToUnicode " + ObjRefText(R));
  Line(">>");
  Line("endobj");
  Flush();
}

void TrepPDFExport::ReportLeftOutFiles() {
  // A single error line names every file left out, and nothing is reported when none were
  // attached.
  const std::vector<std::string> Names = FPDFA.LeaveOutFiles();
  if (Names.empty()) return;
  // The reason given is the standard for PDF/A documents and encryption for the others.
  std::string Text = "The PDF carries no attached files (" +
                     (IsPDFA() ? PDFStandardText(FPDFStandard) + " does not allow them" : std::string("it is encrypted")) +
                     "); left out:";
  for (std::size_t I = 0; I < Names.size(); ++I) Text += (I == 0 ? " \"" : ", \"") + Names[I] + "\"";
  if (Report) Report->Errors().Add(Text);
}

void TrepPDFExport::Finish() {
  if (!FStarted) throw rt::Exception("PDF export: the document was finished before it was started");
  // A page still open is finished, with its index taken as the number of pages written so far.
  if (FInPage) FinishPage(nullptr, static_cast<int>(FPagesRef.size()));
  // Sheets are written only after the last page form exists.
  if (!Sheets.empty()) WriteSheets();
  ReportMissingCharacters();
  // A fixed creation time, when one is given, replaces the clock for the info dates and the PDF/A
  // data.
  const double Created = FixedCreationDateTime ? *FixedCreationDateTime : rt::Now();
  for (int I = 0; I < FPOH.GetFontsCount(); ++I) {
    TrepPDFFont* Font = FPOH.GetFonts(I);
    rt::TurnCheckpoint();
    // Fonts are written only now, once every page has added its glyphs, and only the ones some
    // page used.
    if (Font->Saved) WriteFontObjects(*Font);
  }
  // The page tree was reserved as object 1 in Start and is written last, so it can list every
  // page.
  FPOH.SetXRef(1);
  Line(ObjNumberText(1));
  Line("<<");
  Line("/Type /Pages");
  std::string Kids = "/Kids [";
  for (int P : FPagesRef) Kids += std::to_string(P) + " 0 R ";
  Raw(Kids);
  Line("]");
  Line("/Count " + std::to_string(FPagesRef.size()));
  Line(">>");
  Line("endobj");

  // PDF/A-1 forbids attached files and PDF/A-2 allows only PDF/A ones, which these need not be;
  // an encrypted document would need their names and streams encrypted as well. Those documents
  // go without them, and the report says which were left out.
  const bool MayAttach = FPDFStandard == psPDFA_3a || FPDFStandard == psPDFA_3b || (!IsPDFA() && !FProtection);
  // The names of left-out files go to the report whenever attachments are not allowed.
  if (!MayAttach) ReportLeftOutFiles();
  if (!IsPDFA()) FPDFA.WriteEmbeddedFiles(*this, Compressed);
  if (IsPDFA()) {
    // The PDF/A writer gets the document's info, dates and identifier, which its own objects carry
    // as well.
    TrepPDFAInfo PI;
    PI.Title = Title;
    PI.Author = Author;
    PI.Subject = Subject;
    PI.Keywords = Keywords;
    PI.Creator = Creator;
    PI.Producer = Producer;
    PI.Standard = FPDFStandard;
    PI.Version = FPDFVersion;
    PI.CreationDateTime = Created;
    PI.FileID = FFileID;
    PI.Compressed = Compressed;
    FPDFA.WritePDFAObjects(*this, PI);
  }

  const int Info = FPOH.UpdateXRef();
  Line(ObjNumberText(Info));
  Line("<<");
  // Each info string is encrypted with the info dictionary's object number.
  Line("/Title " + InfoString(Title, Info));
  Line("/Author " + InfoString(Author, Info));
  Line("/Subject " + InfoString(Subject, Info));
  Line("/Keywords " + InfoString(Keywords, Info));
  Line("/Creator " + InfoString(Creator, Info));
  Line("/Producer " + InfoString(Producer, Info));
  Line("/PDFVersion " + InfoString(PDFVersionText(FPDFVersion), Info));
  // The time is written with a fixed zero offset, whatever time zone Created is in.
  const std::string D = "D:" + rt::FormatDateTime("yyyymmddhhnnss", Created) + "-00'00'";
  // Every string of a protected document is encrypted, the dates too.
  Line("/CreationDate " + (FProtection ? InfoString(D, Info) : "(" + D + ")"));
  Line("/ModDate " + (FProtection ? InfoString(D, Info) : "(" + D + ")"));
  Line(">>");
  Line("endobj");

  // The encryption dictionary comes after the info object; a number of 0 leaves /Encrypt out of
  // the trailer.
  const int Encrypt = FProtection ? FSecurity.WriteEncryptionObject(*this) : 0;
  // Outlines are written only for documents without print sheets.
  const int OutlineRoot = Outline && Sheets.empty() ? WriteOutline() : 0;
  WriteLinkAnnotations();

  const int Cat = FPOH.UpdateXRef();
  Line(ObjNumberText(Cat));
  Line("<<");
  Line("/Type /Catalog");
  Line("/Version /" + PDFVersionText(FPDFVersion));
  Line("/MarkInfo << /Marked true >>");
  Line("/Pages " + ObjRefText(1));
  Line(Outline && Sheets.empty() ? "/PageMode /UseOutlines" : "/PageMode /UseNone");
  if (OutlineRoot > 0) Line("/Outlines " + ObjRefText(OutlineRoot));
  // A PDF/A document gets the catalog entries of its standard, and any other document gets FPDFA's
  // names entry instead.
  if (IsPDFA())
    FPDFA.WriteCatalogEntries(Output());
  else
    FPDFA.WriteNamesEntry(Output());
  Line("/ViewerPreferences <<");
  // The viewer is told to show the title in place of the file name only when there is a title.
  if (!Title.empty()) Line("/DisplayDocTitle true");
  if (HideToolbar) Line("/HideToolbar true");
  if (HideMenubar) Line("/HideMenubar true");
  if (HideWindowUI) Line("/HideWindowUI true");
  if (FitWindow) Line("/FitWindow true");
  if (CenterWindow) Line("/CenterWindow true");
  if (!PrintScaling) Line("/PrintScaling /None");
  Line(">>");
  Line(">>");
  Line("endobj");

  // The xref table starts at this offset, and startxref points to it.
  const std::int64_t StartXRef = Position();
  const auto& XRef = FPOH.XRef();
  Line("xref");
  // The count is one more than the number of objects, to include the free object 0.
  Line("0 " + std::to_string(XRef.size() + 1));
  // Every entry is 20 bytes: 10 digits, blank, 5 digits, blank, type, CR LF.
  Line("0000000000 65535 f");
  // Offsets follow XRef's order, object 1 first, so entry i + 1 belongs to object i + 1.
  for (std::int64_t Offset : XRef) Line(XRefOffsetText(Offset) + " 00000 n");
  Line("trailer");
  Line("<<");
  Line("/Size " + std::to_string(XRef.size() + 1));
  Line("/Root " + ObjRefText(Cat));
  Line("/Info " + ObjRefText(Info));
  // Both parts of /ID are the same identifier, the one the security keys were prepared with.
  Line("/ID [<" + FFileID + "><" + FFileID + ">]");
  if (Encrypt > 0) Line("/Encrypt " + ObjRefText(Encrypt));
  Line(">>");
  Line("startxref");
  Line(std::to_string(StartXRef));
  Line("%%EOF");
  Flush();
  // The export is reset after the trailer, so the same object can write another document.
  FStarted = false;
  FPDFA.Clear();
  ClearDocumentState();
  // The destination is released: a caller's stream is not owned, and an owned file is closed by
  // the reset.
  FPdf = nullptr;
  FFile.reset();
  // Freeing the transport's stream puts the finished file in place.
  if (FTransportStream != nullptr && IOTransport != nullptr) IOTransport->FreeStream(FTransportStream, FileName());
  FTransportStream = nullptr;
}
