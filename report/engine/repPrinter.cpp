/*
 * Keeps the printers the platform's spooler reports and the state of each one: paper and bin
 * lists, paper size and margins in millimetres, and the settings sent to the device. TrepPrinters
 * fills itself from a spooler in name order, adds one virtual printer when the spooler lists none,
 * and initialises a printer when it is selected. TrepPrinter holds a device mode, rebuilds the
 * device context after each change and rereads the sizes and margins from the device caps.
 * TrepVirtualPrinter fills the same state from the paper table at 600 dpi. The built-in spooler
 * lists and opens no printer, so with it only the virtual printer exists.
 */
#include "report/engine/repPrinter.h"

#include <algorithm>
#include <cmath>

#include "platform/rt/SysUtils.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"

// Paper-size codes of the platform's device settings, 1 to 68 without 48 and 49, with their names
// and sides in tenths of a millimetre. The names are what the page settings' lists show: a list of
// bare numbers tells a user nothing.
const TPaperInfo PaperInfo[PAPERCOUNT] = {
    {1, "Letter", 2159, 2794},
    {2, "Letter Small", 2159, 2794},
    {3, "Tabloid", 2794, 4318},
    {4, "Ledger", 4318, 2794},
    {5, "Legal", 2159, 3556},
    {6, "Statement", 1397, 2159},
    {7, "Executive", 1842, 2667},
    {8, "A3", 2970, 4200},
    {9, "A4", 2100, 2970},
    {10, "A4 Small", 2100, 2970},
    {11, "A5", 1480, 2100},
    {12, "B4 (JIS)", 2500, 3540},
    {13, "B5 (JIS)", 1820, 2570},
    {14, "Folio", 2159, 3302},
    {15, "Quarto", 2150, 2750},
    {16, "10x14", 2540, 3556},
    {17, "11x17", 2794, 4318},
    {18, "Note", 2159, 2794},
    {19, "Envelope #9", 984, 2254},
    {20, "Envelope #10", 1048, 2413},
    {21, "Envelope #11", 1143, 2635},
    {22, "Envelope #12", 1207, 2794},
    {23, "Envelope #14", 1270, 2921},
    {24, "C size sheet", 4318, 5588},
    {25, "D size sheet", 5588, 8636},
    {26, "E size sheet", 8636, 11176},
    {27, "Envelope DL", 1100, 2200},
    {28, "Envelope C5", 1620, 2290},
    {29, "Envelope C3", 3240, 4580},
    {30, "Envelope C4", 2290, 3240},
    {31, "Envelope C6", 1140, 1620},
    {32, "Envelope C65", 1140, 2290},
    {33, "Envelope B4", 2500, 3530},
    {34, "Envelope B5", 1760, 2500},
    {35, "Envelope B6", 1760, 1250},
    {36, "Envelope Italy", 1100, 2300},
    {37, "Envelope Monarch", 984, 1905},
    {38, "6 3/4 Envelope", 920, 1651},
    {39, "US Std Fanfold", 3778, 2794},
    {40, "German Std Fanfold", 2159, 3048},
    {41, "German Legal Fanfold", 2159, 3302},
    {42, "B4 (ISO)", 2500, 3530},
    {43, "Japanese Postcard", 1000, 1480},
    {44, "9x11", 2286, 2794},
    {45, "10x11", 2540, 2794},
    {46, "15x11", 3810, 2794},
    {47, "Envelope Invite", 2200, 2200},
    {50, "Letter Extra", 2355, 3048},
    {51, "Legal Extra", 2355, 3810},
    {52, "Tabloid Extra", 2969, 4572},
    {53, "A4 Extra", 2354, 3223},
    {54, "Letter Transverse", 2101, 2794},
    {55, "A4 Transverse", 2100, 2970},
    {56, "Letter Extra Transverse", 2355, 3048},
    {57, "Super A", 2270, 3560},
    {58, "Super B", 3050, 4870},
    {59, "Letter Plus", 2159, 3223},
    {60, "A4 Plus", 2100, 3300},
    {61, "A5 Transverse", 1480, 2100},
    {62, "B5 (JIS) Transverse", 1820, 2570},
    {63, "A3 Extra", 3220, 4450},
    {64, "A5 Extra", 1740, 2350},
    {65, "B5 (ISO) Extra", 2010, 2760},
    {66, "A2", 4200, 5940},
    {67, "A3 Transverse", 2970, 4200},
    {68, "A3 Extra Transverse", 3220, 4450},
};

// Finds the code in the table and turns tenths into millimetres; A4 (9) gives 210 x 297. An
// unlisted code returns false and leaves Width and Height untouched.
bool GetPaperDimensions(int PaperSize, double& Width, double& Height) {
  for (const TPaperInfo& P : PaperInfo)
    if (P.Typ == PaperSize) {
      Width = P.X / 10.0;
      Height = P.Y / 10.0;
      return true;
    }
  return false;
}

// A function-local static, so the lock is built on first use, before any static printer list needs
// it. It is recursive because locked methods call other locked methods, such as SetPrintParams
// calling SetViewParams.
std::recursive_mutex& PrintersLock() {
  static std::recursive_mutex Lock;
  return Lock;
}

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

// Stores the number itself in the list's object slot as a pointer value; no object is made.
// NumberOfListItem casts it back.
rt::TObject* NumberObject(int Number) { return reinterpret_cast<rt::TObject*>(static_cast<std::intptr_t>(Number)); }

void AddNumbered(rt::TStrings& List, const std::string& Name, int Number) { List.AddObject(Name, NumberObject(Number)); }

// The first Length characters of a UTF-8 text.
std::string CutName(const std::string& S, int Length) {
  std::size_t I = 0;
  // Counts characters, not bytes: each step passes one lead byte and any continuation bytes
  // (10xxxxxx) after it, so a multi-byte character is never cut. "Ä4" with Length 1 keeps 2 bytes.
  for (int N = 0; I < S.size() && N < Length; ++N) {
    ++I;
    while (I < S.size() && (static_cast<unsigned char>(S[I]) & 0xC0) == 0x80) ++I;
  }
  return S.substr(0, I);
}

int NumberByName(const rt::TStringList& List, const std::string& Name, int Fallback) {
  if (List.Count() == 0) return Fallback;
  // A name that is not found takes the first item's number, not Fallback, which is used only for
  // an empty list. In a printer's lists the first item is the auto bin or the custom paper added
  // by the constructor.
  int I = List.IndexOf(Name);
  return NumberOfListItem(List, I < 0 ? 0 : I);
}

} // namespace

// The inverse of NumberObject.
int NumberOfListItem(const rt::TStrings& List, int Index) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(List.Objects(Index)));
}

// ---------------------------------------------------------------------------------------------
// Printer canvas

int TrepPrinterFont::Height() const { return -static_cast<int>(std::lround(Size * static_cast<double>(PixelsPerInch) / 72)); }

void TrepPrinterCanvas::Changing() {
  int Resolution = FPrinter->DPI().Y;
  // Keeps the font at the printer's vertical resolution, so Height() gives device pixels: 10 pt at
  // 600 dpi is -lround(10 * 600 / 72) = -83.
  if (Resolution != Font.PixelsPerInch) Font.PixelsPerInch = Resolution;
}

// ---------------------------------------------------------------------------------------------
// TrepCustomPrinter

TrepCustomPrinter::TrepCustomPrinter(const std::string& AName, const std::string& APort)
    : FCanvas(std::make_unique<TrepPrinterCanvas>(this)), FName(AName), FPort(APort) {
  // Each list starts with one entry, the auto bin or the custom paper. Init adds the device's
  // entries after it and skips these numbers, so they never appear twice.
  AddNumbered(FBins, ResourceTable().Get("prDefault"), repBinAuto);
  AddNumbered(FPapers, ResourceTable().Get("prCustom"), repPaperCustom);
}

TrepCustomPrinter::~TrepCustomPrinter() = default;

// -1 when the number is not in the list; SetViewParams relies on this.
int TrepCustomPrinter::BinIndex(int ABin) const {
  TGuard G(PrintersLock());
  return FBins.IndexOfObject(NumberObject(ABin));
}

int TrepCustomPrinter::PaperIndex(int APaper) const {
  TGuard G(PrintersLock());
  return FPapers.IndexOfObject(NumberObject(APaper));
}

int TrepCustomPrinter::BinNameToNumber(const std::string& ABin) const {
  TGuard G(PrintersLock());
  return NumberByName(FBins, ABin, repBinAuto);
}

int TrepCustomPrinter::PaperNameToNumber(const std::string& APaper) const {
  TGuard G(PrintersLock());
  return NumberByName(FPapers, APaper, repPaperCustom);
}

// Each reader returns its field under the shared lock.
#define LOCKED_READER(Type, Name, Field) \
  Type TrepCustomPrinter::Name() const { \
    TGuard G(PrintersLock());            \
    return Field;                        \
  }
LOCKED_READER(int, Bin, FBin)
LOCKED_READER(int, Duplex, FDuplex)
LOCKED_READER(TPrinterOrientation, DefOrientation, FDefOrientation)
LOCKED_READER(int, DefPaper, FDefPaper)
LOCKED_READER(double, DefPaperHeight, FDefPaperHeight)
LOCKED_READER(double, DefPaperWidth, FDefPaperWidth)
LOCKED_READER(int, DefDuplex, FDefDuplex)
LOCKED_READER(int, DefBin, FDefBin)
LOCKED_READER(TrepPrinterDPI, DPI, FDPI)
LOCKED_READER(std::string, FileName, FFileName)
LOCKED_READER(bool, Initialized, FInitialized)
LOCKED_READER(int, Paper, FPaper)
LOCKED_READER(double, PaperHeight, FPaperHeight)
LOCKED_READER(double, PaperWidth, FPaperWidth)
LOCKED_READER(double, LeftMargin, FLeftMargin)
LOCKED_READER(double, TopMargin, FTopMargin)
LOCKED_READER(double, RightMargin, FRightMargin)
LOCKED_READER(double, BottomMargin, FBottomMargin)
LOCKED_READER(TPrinterOrientation, Orientation, FOrientation)
LOCKED_READER(bool, Printing, FPrinting)
LOCKED_READER(std::string, Title, FTitle)
#undef LOCKED_READER

void TrepCustomPrinter::SetFileName(const std::string& Value) {
  TGuard G(PrintersLock());
  FFileName = Value;
}

void TrepCustomPrinter::SetTitle(const std::string& Value) {
  TGuard G(PrintersLock());
  FTitle = Value;
}

// ---------------------------------------------------------------------------------------------
// TrepVirtualPrinter

void TrepVirtualPrinter::Init() {
  TGuard G(PrintersLock());
  // Runs once; a second call changes nothing.
  if (FInitialized) return;
  FDPI = {600, 600};
  FDefPaper = 9;
  FDefOrientation = poPortrait;
  FDefPaperWidth = 210;
  FDefPaperHeight = 297;
  // The whole paper table follows the custom entry. A bin and duplex of -1 mean no choice has been
  // made.
  for (const TPaperInfo& P : PaperInfo) AddNumbered(FPapers, P.Name, P.Typ);
  FBin = -1;
  FDuplex = -1;
  FInitialized = true;
}

void TrepVirtualPrinter::SetViewParams(int APaperSize, double APaperWidth, double APaperHeight,
                                       TPrinterOrientation AOrientation) {
  TGuard G(PrintersLock());
  double W, H;
  // A table paper takes the table's sides, swapped for landscape so Width is the width as the
  // sheet lies. A custom or unknown code keeps the given sides unswapped and becomes
  // repPaperCustom. The margins are always 5 mm.
  if (APaperSize != repPaperCustom && GetPaperDimensions(APaperSize, W, H)) {
    if (AOrientation == poLandscape) std::swap(W, H);
    FPaper = APaperSize;
    FPaperWidth = W;
    FPaperHeight = H;
  } else {
    FPaper = repPaperCustom;
    FPaperWidth = APaperWidth;
    FPaperHeight = APaperHeight;
  }
  FOrientation = AOrientation;
  FLeftMargin = FTopMargin = FRightMargin = FBottomMargin = 5;
}

void TrepVirtualPrinter::SetPrintParams(int APaperSize, double APaperWidth, double APaperHeight,
                                        TPrinterOrientation AOrientation, int ABin, int, int) {
  TGuard G(PrintersLock());
  SetViewParams(APaperSize, APaperWidth, APaperHeight, AOrientation);
  // Duplex and copies are ignored; only the bin is kept.
  FBin = ABin;
}

// ---------------------------------------------------------------------------------------------
// The platform's spooler

namespace {

class TNoSpooler : public TrepPrintSpooler {
public:
  // No printers, no default, and opening always fails.
  std::vector<TPrinterEntry> EnumPrinters() override { return {}; }
  std::string DefaultPrinter() override { return {}; }
  std::unique_ptr<TrepPrinterDevice> OpenPrinter(const std::string&) override { return nullptr; }
};

} // namespace

TrepPrintSpooler& PlatformSpooler() {
  static TNoSpooler Spooler;
  return Spooler;
}

// ---------------------------------------------------------------------------------------------
// TrepPrinter

TrepPrinter::TrepPrinter(const std::string& AName, const std::string& APort, TrepPrintSpooler& Spooler)
    : TrepCustomPrinter(AName, APort), FSpooler(Spooler) {}

TrepPrinter::~TrepPrinter() = default;

void TrepPrinter::Init() {
  TGuard G(PrintersLock());
  if (FInitialized) return;
  // Any failure leaves the printer uninitialised and without a device, so the other methods do
  // nothing and a later Init tries again.
  FDevice = FSpooler.OpenPrinter(FName);
  if (!FDevice) return;
  // The context has to exist before UpdateDeviceCaps can read sizes from it.
  if (!FDevice->GetDeviceMode(FMode) || !FDevice->CreateContext(FMode, false) || !UpdateDeviceCaps()) {
    FDevice.reset();
    return;
  }
  FDefPaper = FMode.Paper;
  FDefBin = FMode.DefaultSource;
  FDefDuplex = FMode.Duplex;
  FDefOrientation = FMode.Orientation == poPortrait ? poPortrait : poLandscape;
  FPaper = FDefPaper;
  FOrientation = FDefOrientation;
  // The default sizes are those just read for the device's default paper.
  FDefPaperWidth = FPaperWidth;
  FDefPaperHeight = FPaperHeight;

  std::vector<TrepDeviceEntry> Papers = FDevice->GetPapers();
  // Lists are cut to MaxPapers and MaxBins entries, and names to PaperNameLength characters.
  if (Papers.size() > static_cast<std::size_t>(MaxPapers)) Papers.resize(MaxPapers);
  for (const TrepDeviceEntry& P : Papers)
    if (P.Number != repPaperCustom) AddNumbered(FPapers, CutName(P.Name, PaperNameLength), P.Number);
  std::vector<TrepDeviceEntry> Bins = FDevice->GetBins();
  if (Bins.size() > static_cast<std::size_t>(MaxBins)) Bins.resize(MaxBins);
  for (const TrepDeviceEntry& B : Bins)
    if (B.Number != repBinAuto) AddNumbered(FBins, CutName(B.Name, BinNameLength), B.Number);

  // -1 means the properties dialog has set no bin or duplex; SetPrintParams then uses the
  // requested values.
  FBin = -1;
  FDuplex = -1;
  FInitialized = true;
}

bool TrepPrinter::UpdateDeviceCaps() {
  TrepDeviceCaps C;
  if (!FDevice || !FDevice->GetDeviceCaps(C)) return false;
  // A zero resolution would divide by zero below, so it is refused with an error box.
  if (C.LogPixelsX <= 0 || C.LogPixelsY <= 0) {
    ShowErrorBox("Printer selected is not valid");
    return false;
  }
  // Device dots to whole millimetres: 4960 dots at 600 dpi give 4960 / 600 * 25.4 = 209.97,
  // rounded to 210.
  auto Mm = [](int Dots, int Dpi) { return std::nearbyint(Dots / static_cast<double>(Dpi) * 25.4); };
  FDPI = {C.LogPixelsX, C.LogPixelsY};
  FPaperHeight = Mm(C.PhysicalHeight, C.LogPixelsY);
  FPaperWidth = Mm(C.PhysicalWidth, C.LogPixelsX);
  FLeftMargin = Mm(C.PhysicalOffsetX, C.LogPixelsX);
  FTopMargin = Mm(C.PhysicalOffsetY, C.LogPixelsY);
  // The right and bottom margins are what is left of the paper after the printable area and the
  // left or top offset.
  FRightMargin = FPaperWidth - Mm(C.HorzRes, C.LogPixelsX) - FLeftMargin;
  FBottomMargin = FPaperHeight - Mm(C.VertRes, C.LogPixelsY) - FTopMargin;
  return true;
}

// Rebuilds the context from FMode; FPrinting tells the device whether a document is running.
bool TrepPrinter::ResetContext() { return FDevice && FDevice->CreateContext(FMode, FPrinting); }

void TrepPrinter::Abort() {
  TGuard G(PrintersLock());
  if (FDevice && FPrinting) FDevice->AbortDoc();
  EndDoc();
}

void TrepPrinter::BeginDoc() {
  TGuard G(PrintersLock());
  if (!FDevice) return;
  // Set before ResetContext, so the new context is made for printing.
  FPrinting = true;
  ResetContext();
  // An empty title is replaced by DefaultTitle.
  FDevice->StartDoc(FTitle.empty() ? DefaultTitle : FTitle, FFileName);
}

void TrepPrinter::BeginPage() {
  TGuard G(PrintersLock());
  if (FDevice) FDevice->StartPage();
}

void TrepPrinter::EndPage() {
  TGuard G(PrintersLock());
  if (FDevice) FDevice->EndPage();
}

void TrepPrinter::EndDoc() {
  TGuard G(PrintersLock());
  if (!FDevice) return;
  // Errors of the platform while ending are ignored.
  if (FPrinting) FDevice->EndDoc();
  // The context returns to its non-printing form. The duplex override from the dialog ends with
  // the document. A bin picked in the dialog stays, because the dialog also made it the default
  // bin.
  FPrinting = false;
  ResetContext();
  FBin = -1;
  FDuplex = -1;
  FMode.DefaultSource = FDefBin;
  FMode.Duplex = FDefDuplex;
}

void TrepPrinter::BeginRAWDoc() {
  TGuard G(PrintersLock());
  // Raw data goes straight to the device, past the canvas.
  if (FDevice) FDevice->StartRawDoc(FTitle);
}

void TrepPrinter::WriteRAWDoc(const std::string& buf) {
  TGuard G(PrintersLock());
  if (FDevice) FDevice->WriteRaw(buf);
}

void TrepPrinter::EndRAWDoc() {
  TGuard G(PrintersLock());
  if (FDevice) FDevice->EndRawDoc();
}

void TrepPrinter::SetViewParams(int APaperSize, double APaperWidth, double APaperHeight,
                                TPrinterOrientation AOrientation) {
  TGuard G(PrintersLock());
  if (!FDevice) return;
  // A paper the printer does not list is treated as custom.
  if (PaperIndex(APaperSize) == -1) APaperSize = repPaperCustom;
  if (APaperSize != repPaperCustom) {
    FMode.Paper = APaperSize;
    FMode.Orientation = AOrientation;
    // On failure FPaper and FOrientation keep their old values, while FMode already holds the new
    // paper.
    if (!ResetContext() || !UpdateDeviceCaps()) return;
  } else {
    // For a custom size the device still needs a real paper for its resolution and margins. A4 is
    // used when listed, else the first listed paper that is not custom. The requested sides then
    // replace the device's sizes, unswapped.
    int Device = -1;
    if (PaperIndex(9) != -1) Device = 9;
    else
      for (int I = 0; I < FPapers.Count() && Device == -1; ++I)
        if (NumberOfListItem(FPapers, I) != repPaperCustom) Device = NumberOfListItem(FPapers, I);
    if (Device != -1) {
      FMode.Paper = Device;
      FMode.Orientation = AOrientation;
      if (ResetContext()) UpdateDeviceCaps();
    }
    FPaperWidth = APaperWidth;
    FPaperHeight = APaperHeight;
  }
  FPaper = APaperSize;
  FOrientation = AOrientation;
}

void TrepPrinter::SetPrintParams(int APaperSize, double APaperWidth, double APaperHeight,
                                 TPrinterOrientation AOrientation, int ABin, int ADuplex, int ACopies) {
  TGuard G(PrintersLock());
  if (!FDevice) return;
  FMode.Paper = APaperSize;
  FMode.Orientation = AOrientation;
  // The device takes custom sides in tenths, as the paper lies: 100 x 200 mm in landscape gives
  // PaperWidth 2000 and PaperLength 1000.
  if (APaperSize == repPaperCustom) {
    double W = APaperWidth, H = APaperHeight;
    if (AOrientation == poLandscape) std::swap(W, H);
    FMode.PaperWidth = static_cast<int>(std::lround(W * 10));
    FMode.PaperLength = static_cast<int>(std::lround(H * 10));
  }
  FMode.Copies = ACopies;
  // Bin order: the requested bin, then the dialog's bin, then the device default. For duplex the
  // dialog's choice beats the requested value.
  FMode.DefaultSource = ABin != repBinAuto ? ABin : FBin != -1 ? FBin : FDefBin;
  FMode.Duplex = FDuplex != -1 ? FDuplex : ADuplex;
  // The paper and orientation are recorded only when the device accepted them.
  if (ResetContext() && UpdateDeviceCaps()) {
    FPaper = APaperSize;
    FOrientation = AOrientation;
  }
}

void TrepPrinter::PropertiesDlg() {
  TGuard G(PrintersLock());
  if (!FDevice) return;
  // The dialog edits a copy, so cancelling it changes nothing.
  TrepDeviceMode Mode = FMode;
  if (!FDevice->PropertiesDialog(Mode)) return;
  FBin = FDefBin = Mode.DefaultSource;
  // Duplex counts as an override only when the user changed it.
  if (Mode.Duplex != FMode.Duplex) FDuplex = Mode.Duplex;
  FMode = Mode;
  ResetContext();
}

// ---------------------------------------------------------------------------------------------
// TrepPrinters

TrepPrinters::TrepPrinters() : TrepPrinters(PlatformSpooler()) {}

TrepPrinters::TrepPrinters(TrepPrintSpooler& Spooler) : FSpooler(Spooler) { FillPrinters(); }

TrepPrinters::~TrepPrinters() { Clear(); }

void TrepPrinters::Clear() {
  TGuard G(PrintersLock());
  FPrinters.Clear();
  FPrinterList.clear();
  FPrinterIndex = -1;
  FHasPhysicalPrinters = false;
}

void TrepPrinters::FillPrinters() {
  TGuard G(PrintersLock());
  Clear();
  rt::TStringList Sorted;
  Sorted.SetSorted(true);
  std::vector<std::unique_ptr<TrepCustomPrinter>> Made;
  for (const TrepPrintSpooler::TPrinterEntry& E : FSpooler.EnumPrinters()) {
    // Empty names and names already listed are skipped.
    if (E.Name.empty() || Sorted.IndexOf(E.Name) != -1) continue;
    Made.push_back(std::make_unique<TrepPrinter>(E.Name, E.Port, FSpooler));
    // The sorted list holds only raw pointers; Made keeps ownership until the loop below moves
    // each printer into FPrinterList in name order. After that, FPrinters[i] names
    // FPrinterList[i].
    Sorted.AddObject(E.Name, Made.back().get());
  }
  for (int I = 0; I < Sorted.Count(); ++I) {
    auto* P = static_cast<TrepCustomPrinter*>(Sorted.Objects(I));
    auto It = std::find_if(Made.begin(), Made.end(), [P](const auto& M) { return M.get() == P; });
    FPrinters.Add(Sorted[I]);
    FPrinterList.push_back(std::move(*It));
  }
  FHasPhysicalPrinters = !FPrinterList.empty();
  if (!FHasPhysicalPrinters) {
    FPrinterList.push_back(std::make_unique<TrepVirtualPrinter>(ResourceTable().Get("prVirtual"), ""));
    FPrinters.Add(FPrinterList.back()->Name());
  }
  // -1 selects the default printer and initialises it.
  SetPrinterIndex(-1);
}

int TrepPrinters::DefaultPrinterIndex() const {
  if (!FHasPhysicalPrinters) return 0;
  // The spooler's default name is trimmed and matched without regard to case. An unknown name, or
  // no physical printer, gives index 0.
  int I = IndexOf(rt::Trim(FSpooler.DefaultPrinter()));
  return I < 0 ? 0 : I;
}

int TrepPrinters::IndexOf(const std::string& AName) const {
  TGuard G(PrintersLock());
  for (int I = 0; I < FPrinters.Count(); ++I)
    if (rt::SameText(FPrinters[I], AName)) return I;
  return -1;
}

TrepCustomPrinter* TrepPrinters::GetItem(int Index) const {
  TGuard G(PrintersLock());
  // A negative index means no printer is chosen and gives nullptr; an index past the end throws.
  if (Index < 0) return nullptr;
  if (Index >= Count()) throw rt::EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FPrinterList[Index].get();
}

int TrepPrinters::Count() const {
  TGuard G(PrintersLock());
  return static_cast<int>(FPrinterList.size());
}

bool TrepPrinters::HasPhysicalPrinters() const {
  TGuard G(PrintersLock());
  return FHasPhysicalPrinters;
}

TrepCustomPrinter* TrepPrinters::Printer() const {
  TGuard G(PrintersLock());
  return GetItem(FPrinterIndex);
}

int TrepPrinters::PrinterIndex() const {
  TGuard G(PrintersLock());
  return FPrinterIndex;
}

void TrepPrinters::SetPrinterIndex(int Value) {
  TGuard G(PrintersLock());
  // -1 picks the default printer.
  if (Value == -1) Value = DefaultPrinterIndex();
  if (Value < 0 || Value >= Count()) throw rt::EListError("List index out of bounds (" + std::to_string(Value) + ")");
  FPrinterIndex = Value;
  // Init runs on every selection. It returns at once for a printer already initialised and tries
  // again for one whose device failed to open.
  FPrinterList[Value]->Init();
}

TrepPrinters& GetPrinters() {
  // One list for the whole process, built on first use.
  static TrepPrinters Printers;
  return Printers;
}
