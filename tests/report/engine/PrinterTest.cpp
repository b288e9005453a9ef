// Paper table, the virtual printer, printers of a spooler and the process-wide printer list.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "report/engine/repPreviewLayout.h"
#include "report/engine/repPrinter.h"
#include "report/engine/repRes.h"
#include "tests/report/EngineSetup.h"

namespace {

// Starts the engine's resources before each test; the printer list's virtual printer is checked
// against its name from the resource table.
class PrinterTest : public ::testing::Test {
protected:
  void SetUp() override { enginesetup::StartResources(); }
};

// A spooler with printers of our own making: each device reports what its settings ask for.
struct TFakeDevice : TrepPrinterDevice {
  // Resolution, physical size, printable offset and printable size in dots. At 600 dpi, 4960 dots
  // make 4960 / 600 * 25.4 = 209.97 mm, which the printer reports as 210.
  TrepDeviceCaps Caps{600, 600, 4960, 7016, 100, 120, 4760, 6776};  // A4 at 600 dpi
  std::vector<TrepDeviceEntry> Papers, Bins;
  bool HasMode = true;
  // A paper missing here leaves the physical size as the previous context set it.
  std::map<int, std::pair<int, int>> PaperDots;  // paper number -> physical width, height
  TrepDeviceMode Mode;
  // Points into the spooler's log, so a device must not outlive its spooler.
  std::vector<std::string>* Log;

  // With HasMode false the device has no mode to give. Otherwise it reports paper 9 in portrait
  // and bin 15, which the printer then shows as DefPaper 9 and DefBin 15.
  bool GetDeviceMode(TrepDeviceMode& M) override {
    if (!HasMode) return false;
    M = TrepDeviceMode{9, poPortrait, 0, 0, 15, 1, 1};
    return true;
  }
  // Logs "dc" for a printing context and "ic" for an information one, so a test sees when the
  // printer switches between them. The physical size follows the mode's paper, with its sides
  // swapped in landscape: Letter in landscape becomes 6600 x 5100 dots.
  bool CreateContext(const TrepDeviceMode& M, bool ForPrinting) override {
    Mode = M;
    Log->push_back(ForPrinting ? "dc" : "ic");
    auto It = PaperDots.find(M.Paper);
    if (It != PaperDots.end()) {
      auto [W, H] = It->second;
      if (M.Orientation == poLandscape) std::swap(W, H);
      Caps.PhysicalWidth = W;
      Caps.PhysicalHeight = H;
    }
    return true;
  }
  bool GetDeviceCaps(TrepDeviceCaps& C) override {
    C = Caps;
    return true;
  }
  std::vector<TrepDeviceEntry> GetPapers() override { return Papers; }
  std::vector<TrepDeviceEntry> GetBins() override { return Bins; }
  bool StartDoc(const std::string& Title, const std::string& File) override {
    Log->push_back("start " + Title + " " + File);
    return true;
  }
  bool StartPage() override { return true; }
  bool EndPage() override { return true; }
  bool EndDoc() override {
    Log->push_back("end");
    return true;
  }
  bool AbortDoc() override { return true; }
  bool StartRawDoc(const std::string&) override { return true; }
  bool WriteRaw(const std::string&) override { return true; }
  bool EndRawDoc() override { return true; }
  bool PropertiesDialog(TrepDeviceMode&) override { return false; }
};

struct TFakeSpooler : TrepPrintSpooler {
  std::vector<TPrinterEntry> Entries;
  std::string Default;
  std::function<void(TFakeDevice&)> Setup;
  std::vector<std::string> Log;

  std::vector<TPrinterEntry> EnumPrinters() override { return Entries; }
  std::string DefaultPrinter() override { return Default; }
  // Every open is logged. "Offline" gives no device, which stands for a printer the spooler cannot
  // open. Setup runs after the defaults, so a test can add to them or change them.
  std::unique_ptr<TrepPrinterDevice> OpenPrinter(const std::string& Name) override {
    Log.push_back("open " + Name);
    if (Name == "Offline") return nullptr;
    auto D = std::make_unique<TFakeDevice>();
    D->Log = &Log;
    D->Papers = {{9, "A4"}, {1, "Letter"}, {256, "User size"}};
    D->Bins = {{7, "Automatic"}, {15, "Tray 1"}};
    D->PaperDots = {{9, {4960, 7016}}, {1, {5100, 6600}}};
    if (Setup) Setup(*D);
    return D;
  }
};

// Copies a list's strings so that whole lists can be compared with EXPECT_EQ.
std::vector<std::string> Names(const rt::TStrings& L) { return std::vector<std::string>(L.begin(), L.end()); }

} // namespace

TEST_F(PrinterTest, PaperTableHoldsTheStandardSizes) {
  // The table holds papers 1 to 47 and 50 to 68, which makes 47 + 19 = 66 entries; 48 and 49 are
  // left out, so the loop jumps from 48 to 50.
  ASSERT_EQ(PAPERCOUNT, 66);
  int Expected = 1;
  for (const TPaperInfo& P : PaperInfo) {
    if (Expected == 48) Expected = 50;
    EXPECT_EQ(P.Typ, Expected++);
  }
  // Every paper has a name of its own: a list of sizes shows names, never bare numbers.
  std::set<std::string> Names;
  for (const TPaperInfo& P : PaperInfo) {
    EXPECT_STRNE(P.Name, "") << P.Typ;
    EXPECT_TRUE(Names.insert(P.Name).second) << P.Name << " names two papers";
  }
  struct Case {
    int Paper;
    bool Found;
    double Width, Height;
  } Cases[] = {
      {1, true, 215.9, 279.4},  {4, true, 431.8, 279.4},  {9, true, 210, 297},     {11, true, 148, 210},
      {12, true, 250, 354},     {19, true, 98.4, 225.4},  {35, true, 176, 125},    {37, true, 98.4, 190.5},
      {39, true, 377.8, 279.4}, {47, true, 220, 220},     {50, true, 235.5, 304.8}, {53, true, 235.4, 322.3},
      {66, true, 420, 594},     {68, true, 322, 445},     {0, false, 0, 0},        {48, false, 0, 0},
      {49, false, 0, 0},        {69, false, 0, 0},        {256, false, 0, 0},      {-9, false, 0, 0},
  };
  // W and H start at -1, so a paper that is not found must leave both untouched. 48 and 49 fall in
  // the table's gap, 69 lies past its end and 256 is the custom number.
  for (const Case& C : Cases) {
    double W = -1, H = -1;
    EXPECT_EQ(GetPaperDimensions(C.Paper, W, H), C.Found) << C.Paper;
    EXPECT_DOUBLE_EQ(W, C.Found ? C.Width : -1) << C.Paper;
    EXPECT_DOUBLE_EQ(H, C.Found ? C.Height : -1) << C.Paper;
  }
}

// The page settings' lists show a paper of the table by its name and its sides as the table
// gives them; the user's own size and a device's paper by their names alone.
TEST_F(PrinterTest, PaperListTextsCarryNameAndSize) {
  struct Case {
    std::string Name;
    int Paper;
    std::string Text;
  } Cases[] = {
      {"A4", 9, "A4 (210 x 297 mm)"},
      {"Letter", 1, "Letter (215.9 x 279.4 mm)"},
      {"Envelope #9", 19, "Envelope #9 (98.4 x 225.4 mm)"},
      {"A3 Extra Transverse", 68, "A3 Extra Transverse (322 x 445 mm)"},
      {"Custom", repPaperCustom, "Custom"},
      {"Photo 10x15", 300, "Photo 10x15"},
  };
  // A table paper's sides are printed as the table gives them, without trailing zeros (210, not
  // 210.0). The custom number and a device's own number, 300, give the name alone.
  for (const Case& C : Cases) EXPECT_EQ(TrepPageSettings::PaperText(C.Name, C.Paper), C.Text);
  // The virtual printer lists every paper of the table so, after its "Custom".
  TrepVirtualPrinter P("Virtual", "");
  P.Init();
  ASSERT_EQ(P.Papers().Count(), PAPERCOUNT + 1);
  for (int I = 0; I < PAPERCOUNT; ++I) {
    EXPECT_EQ(P.Papers()[I + 1], PaperInfo[I].Name);
    const std::string T = TrepPageSettings::PaperText(P.Papers()[I + 1], PaperInfo[I].Typ);
    // rfind from position 0 checks that the text begins with the name and " (".
    EXPECT_EQ(T.rfind(std::string(PaperInfo[I].Name) + " (", 0), 0u) << T;
    EXPECT_EQ(T.substr(T.size() - 4), " mm)") << T;
  }
}

TEST_F(PrinterTest, VirtualPrinterDefaults) {
  TrepVirtualPrinter P("Virtual", "");
  // Before Init the lists hold only "Custom" and a single bin, number 7.
  EXPECT_FALSE(P.Initialized());
  EXPECT_EQ(Names(P.Papers()), std::vector<std::string>{"Custom"});
  EXPECT_EQ(P.Bins().Count(), 1);
  EXPECT_EQ(NumberOfListItem(P.Bins(), 0), 7);
  P.Init();
  // The second Init is expected to change nothing.
  P.Init();  // once
  EXPECT_TRUE(P.Initialized());
  EXPECT_EQ(P.DPI().X, 600);
  EXPECT_EQ(P.DPI().Y, 600);
  EXPECT_EQ(P.DefPaper(), 9);
  EXPECT_EQ(P.DefOrientation(), poPortrait);
  EXPECT_EQ(P.DefPaperWidth(), 210);
  EXPECT_EQ(P.DefPaperHeight(), 297);
  EXPECT_EQ(P.Bin(), -1);
  EXPECT_EQ(P.Duplex(), -1);
  // 67 entries: the "Custom" entry, number 256, followed by the 66 table papers in table order.
  ASSERT_EQ(P.Papers().Count(), 67);
  EXPECT_EQ(NumberOfListItem(P.Papers(), 0), 256);
  for (int I = 0; I < PAPERCOUNT; ++I) EXPECT_EQ(NumberOfListItem(P.Papers(), I + 1), PaperInfo[I].Typ);

  struct Case {
    int Paper, Index;
  } Indexes[] = {{256, 0}, {1, 1}, {9, 9}, {47, 47}, {50, 48}, {68, 66}, {48, -1}, {0, -1}};
  // From paper 50 on, the index is the number minus 2, because 48 and 49 are not in the table: 50
  // sits at 48 and 68 at 66. Numbers outside the table give -1.
  for (const Case& C : Indexes) EXPECT_EQ(P.PaperIndex(C.Paper), C.Index) << C.Paper;
  EXPECT_EQ(P.PaperNameToNumber("custom"), 256);
  // Name lookup ignores case. An unknown paper name gives the first entry's number, 256, and an
  // unknown bin name gives the only bin, 7.
  EXPECT_EQ(P.PaperNameToNumber("No such paper"), 256) << "the first entry";
  EXPECT_EQ(P.PaperNameToNumber("A4"), 9);
  EXPECT_EQ(P.PaperNameToNumber("Envelope #10"), 20);
  EXPECT_EQ(P.BinIndex(7), 0);
  EXPECT_EQ(P.BinIndex(15), -1);
  EXPECT_EQ(P.BinNameToNumber("Tray 9"), 7);
}

TEST_F(PrinterTest, VirtualPrinterPapers) {
  struct Case {
    int Paper;
    double Width, Height;
    TPrinterOrientation Orientation;
    int PaperAfter;
    double WidthAfter, HeightAfter;
  } Cases[] = {
      {9, 1, 2, poPortrait, 9, 210, 297},
      {9, 1, 2, poLandscape, 9, 297, 210},
      {4, 0, 0, poPortrait, 4, 431.8, 279.4},
      {4, 0, 0, poLandscape, 4, 279.4, 431.8},
      {48, 100, 150, poPortrait, 256, 100, 150},
      {256, 100, 150, poLandscape, 256, 100, 150},  // custom sizes are taken as given
      {300, 80.5, 90.25, poPortrait, 256, 80.5, 90.25},
  };
  TrepVirtualPrinter P("Virtual", "");
  P.Init();
  // A table paper takes its sides from the table, whatever width and height are passed, and
  // landscape swaps them. A number outside the table becomes 256 with the sides passed in, which
  // stay unswapped in landscape. The margins stay 5 mm in every case.
  for (const Case& C : Cases) {
    P.SetViewParams(C.Paper, C.Width, C.Height, C.Orientation);
    EXPECT_EQ(P.Paper(), C.PaperAfter) << C.Paper;
    EXPECT_DOUBLE_EQ(P.PaperWidth(), C.WidthAfter) << C.Paper;
    EXPECT_DOUBLE_EQ(P.PaperHeight(), C.HeightAfter) << C.Paper;
    EXPECT_EQ(P.Orientation(), C.Orientation) << C.Paper;
    for (double M : {P.LeftMargin(), P.TopMargin(), P.RightMargin(), P.BottomMargin()}) EXPECT_EQ(M, 5);
  }
  // Paper 11 is 148 x 210 in the table, so landscape gives 210 x 148. Bin 15 is taken even though
  // the virtual printer lists only bin 7.
  P.SetPrintParams(11, 0, 0, poLandscape, 15, 2, 3);
  EXPECT_EQ(P.Paper(), 11);
  EXPECT_EQ(P.PaperWidth(), 210);
  EXPECT_EQ(P.PaperHeight(), 148);
  EXPECT_EQ(P.Bin(), 15);
  EXPECT_EQ(P.Duplex(), -1) << "duplex does not apply";
  EXPECT_EQ(P.DefPaper(), 9) << "the defaults stay";
}

TEST_F(PrinterTest, PrinterCanvasFontFollowsTheDeviceResolution) {
  TrepVirtualPrinter P("Virtual", "");
  P.Init();
  TrepPrinterCanvas& C = *P.Canvas();
  EXPECT_EQ(C.Printer(), &P);
  // Before Changing, size 12 gives height -16, which fits 96 pixels per inch (12 * 96 / 72 = 16).
  // After Changing the font uses the printer's 600 dpi, so the same size gives -100 (12 * 600 /
  // 72).
  C.Font.Size = 12;
  EXPECT_EQ(C.Font.Height(), -16);
  C.Changing();
  EXPECT_EQ(C.Font.Size, 12);
  EXPECT_EQ(C.Font.PixelsPerInch, 600);
  EXPECT_EQ(C.Font.Height(), -100);
}

TEST_F(PrinterTest, MachineWithoutPrintersListsTheVirtualPrinter) {
  // A list made without a spooler holds only the virtual printer, named from the resource table,
  // and selects it at once.
  TrepPrinters L;
  EXPECT_FALSE(L.HasPhysicalPrinters());
  ASSERT_EQ(L.Count(), 1);
  EXPECT_EQ(Names(L.Printers()), std::vector<std::string>{ResourceTable().Get("prVirtual")});
  EXPECT_EQ(L.PrinterIndex(), 0);
  ASSERT_NE(dynamic_cast<TrepVirtualPrinter*>(L.Printer()), nullptr);
  EXPECT_TRUE(L.Printer()->Initialized()) << "selecting initialises";
  // IndexOf ignores case.
  EXPECT_EQ(L.IndexOf(rt::UpperCase(L.Printer()->Name())), 0);
  EXPECT_EQ(L.IndexOf("Laser"), -1);
  // Index -1 gives no printer, while an index past the end throws. Setting index -1 leaves the
  // selection as it is; setting one past the end throws and also leaves it.
  EXPECT_EQ(L.GetItem(-1), nullptr);
  EXPECT_THROW(L.GetItem(1), rt::EListError);
  L.SetPrinterIndex(-1);
  EXPECT_EQ(L.PrinterIndex(), 0);
  EXPECT_THROW(L.SetPrinterIndex(1), rt::EListError);
  EXPECT_EQ(L.PrinterIndex(), 0);
  L.FillPrinters();
  EXPECT_EQ(L.Count(), 1) << "filling again keeps a printer to answer";
  EXPECT_NE(L.Printer(), nullptr);
  // Only Clear leaves the list with no printer selected.
  L.Clear();
  EXPECT_EQ(L.Count(), 0);
  EXPECT_EQ(L.Printer(), nullptr);
}

TEST_F(PrinterTest, SpoolerPrintersAreOrderedByNameAndTheDefaultIsSelected) {
  struct Case {
    std::string Default;
    int Index;
  } Cases[] = {{"  laser ", 1}, {"Offline", 2}, {"Gone", 0}, {"", 0}};
  for (const Case& C : Cases) {
    TFakeSpooler S;
    S.Entries = {{"Offline", "LPT1:"}, {"Laser", "USB001"}, {"Ink", "USB002"}, {"laser", "dup"}};
    S.Default = C.Default;
    TrepPrinters L(S);
    EXPECT_TRUE(L.HasPhysicalPrinters());
    EXPECT_EQ(Names(L.Printers()), (std::vector<std::string>{"Ink", "Laser", "Offline"}));
    EXPECT_EQ(L.PrinterIndex(), C.Index) << C.Default;
    EXPECT_EQ(L.Items(1)->Port(), "USB001");
    // The selected printer is opened and initialised, except "Offline", which the spooler refuses
    // to open.
    EXPECT_TRUE(L.Printer()->Initialized() || L.Printer()->Name() == "Offline");
    EXPECT_FALSE(L.Items(C.Index == 0 ? 1 : 0)->Initialized()) << "only the selected printer is opened";
  }
  // With only a printer that cannot be opened, its settings and BeginDoc are ignored: the paper
  // stays 0 and nothing prints.
  TFakeSpooler S;
  S.Entries = {{"Offline", "LPT1:"}};
  TrepPrinters L(S);
  EXPECT_FALSE(L.Printer()->Initialized()) << "a printer the spooler cannot open stays uninitialised";
  L.Printer()->SetViewParams(9, 0, 0, poPortrait);
  L.Printer()->BeginDoc();
  EXPECT_EQ(L.Printer()->Paper(), 0);
  EXPECT_FALSE(L.Printer()->Printing());
}

TEST_F(PrinterTest, SpoolerPrinterReadsItsDevice) {
  TFakeSpooler S;
  S.Entries = {{"Laser", "USB001"}};
  S.Setup = [](TFakeDevice& D) {
    // The 600 extra papers push the device's list past 512 entries so that the cut shows. The long
    // bin name checks that names are cut to 24 characters.
    for (int I = 0; I < 600; ++I) D.Papers.push_back({1000 + I, "Paper"});
    D.Papers.push_back({2000, "Beyond the buffer"});
    D.Bins.push_back({16, "A tray name longer than twenty-four"});
  };
  TrepPrinters L(S);
  TrepCustomPrinter& P = *L.Printer();
  ASSERT_TRUE(P.Initialized());
  EXPECT_EQ(P.DPI().X, 600);
  EXPECT_EQ(P.PaperWidth(), 210);   // 4960 dots
  EXPECT_EQ(P.PaperHeight(), 297);  // 7016 dots
  EXPECT_EQ(P.LeftMargin(), 4);     // 100 dots = 4.23 mm
  EXPECT_EQ(P.TopMargin(), 5);      // 120 dots = 5.08 mm
  EXPECT_EQ(P.RightMargin(), 210 - 202 - 4);  // printable 4760 dots = 201.5 mm
  // 6776 printable dots make 286.85 mm, rounded to 287, so the bottom margin is 297 - 287 - 5 = 5.
  EXPECT_EQ(P.BottomMargin(), 297 - 287 - 5);
  EXPECT_EQ(P.DefPaper(), 9);
  EXPECT_EQ(P.DefPaperWidth(), 210);
  EXPECT_EQ(P.DefBin(), 15);
  EXPECT_EQ(P.Bin(), -1);
  // "Custom", then the device's papers without its own custom entry, of the first 512 it lists.
  ASSERT_EQ(P.Papers().Count(), 1 + 2 + 509);
  EXPECT_EQ(P.Papers()[1], "A4");
  // The first 512 entries read are A4, Letter, the device's own 256 entry (which is dropped) and
  // 509 "Paper" entries. Number 256 maps to the list's "Custom" at 0, and 2000, listed beyond the
  // 512, gives -1.
  EXPECT_EQ(P.PaperIndex(256), 0);
  EXPECT_EQ(P.PaperIndex(2000), -1);
  EXPECT_EQ(P.PaperNameToNumber("letter"), 1);
  // The first bin is named "prDefault", and the device's bin 7 does not appear under its own name.
  // The long name keeps only its first 24 characters.
  EXPECT_EQ(Names(P.Bins()), (std::vector<std::string>{"prDefault", "Tray 1", "A tray name longer than "}));
  EXPECT_EQ(P.BinNameToNumber("Tray 1"), 15);

  P.SetViewParams(1, 0, 0, poLandscape);
  EXPECT_EQ(P.Paper(), 1);
  EXPECT_EQ(P.PaperWidth(), 279);  // 6600 dots across in landscape
  // 5100 dots down make 215.9 mm, rounded to 216.
  EXPECT_EQ(P.PaperHeight(), 216);
  P.SetViewParams(5, 120, 130, poPortrait);  // not listed: a custom size on paper 9
  EXPECT_EQ(P.Paper(), 256);
  EXPECT_EQ(P.PaperWidth(), 120);
  EXPECT_EQ(P.PaperHeight(), 130);

  // The log is cleared so that only the document's own steps remain. An empty title is started as
  // "Report", printing goes through a printing context, and an information context is made again
  // after the end.
  S.Log.clear();
  P.SetTitle("");
  P.SetFileName("/tmp/out.prn");
  P.BeginDoc();
  EXPECT_TRUE(P.Printing());
  P.EndDoc();
  EXPECT_FALSE(P.Printing());
  EXPECT_EQ(S.Log, (std::vector<std::string>{"dc", "start Report /tmp/out.prn", "end", "ic"}));
}

TEST_F(PrinterTest, DeviceWithoutResolutionIsNotValid) {
  TFakeSpooler S;
  S.Entries = {{"Broken", ""}, {"Plotter", ""}};
  S.Default = "Plotter";
  // A device with a zero vertical resolution is refused with a message on stderr. The default
  // printer is still selected, but it stays uninitialised with a zero resolution.
  S.Setup = [](TFakeDevice& D) { D.Caps.LogPixelsY = 0; };
  testing::internal::CaptureStderr();
  TrepPrinters L(S);
  std::string Err = testing::internal::GetCapturedStderr();
  EXPECT_NE(Err.find("Printer selected is not valid"), std::string::npos);
  EXPECT_EQ(L.Printer()->Name(), "Plotter");
  EXPECT_FALSE(L.Printer()->Initialized());
  EXPECT_EQ(L.Printer()->DPI().X, 0) << "sizes are kept";
}

TEST_F(PrinterTest, ListIsMadeOnceWhenManyThreadsAskAtOnce) {
  // Each thread counts itself in and spins until all 16 are ready, so the first calls to
  // GetPrinters come at the same time.
  constexpr int Threads = 16;
  std::atomic<int> Ready{0};
  std::vector<TrepPrinters*> Seen(Threads);
  std::vector<std::thread> Pool;
  for (int T = 0; T < Threads; ++T)
    Pool.emplace_back([&, T] {
      ++Ready;
      while (Ready < Threads) std::this_thread::yield();
      Seen[T] = &GetPrinters();
      // Page defaults as a report run reads them.
      std::lock_guard<std::recursive_mutex> G(PrintersLock());
      TrepCustomPrinter* P = Seen[T]->Printer();
      if (!P || P->DefPaper() != 9 || P->DefPaperWidth() != 210) Seen[T] = nullptr;
    });
  for (std::thread& T : Pool) T.join();
  // All threads got the same list, and in this test process it holds just the virtual printer.
  for (TrepPrinters* P : Seen) EXPECT_EQ(P, &GetPrinters());
  EXPECT_EQ(GetPrinters().Count(), 1);
  EXPECT_FALSE(GetPrinters().HasPhysicalPrinters());
}

TEST_F(PrinterTest, PaperChangeAndReadStayTogetherUnderTheLock) {
  struct Case {
    int Paper;
    TPrinterOrientation Orientation;
  } Cases[] = {{9, poPortrait}, {9, poLandscape}, {8, poPortrait}, {1, poLandscape}, {256, poPortrait}};
  constexpr int Threads = 8, Rounds = 400;
  std::atomic<int> Wrong{0};
  std::vector<std::thread> Pool;
  for (int T = 0; T < Threads; ++T)
    Pool.emplace_back([&, T] {
      for (int R = 0; R < Rounds; ++R) {
        const Case& C = Cases[(T + R) % std::size(Cases)];
        // The expected sides are worked out before the lock is taken. A table paper takes the
        // table's sides, swapped in landscape; the custom 256 keeps the sides passed in.
        double W = 100 + T, H = 200 + T;
        if (C.Paper != 256) {
          GetPaperDimensions(C.Paper, W, H);
          if (C.Orientation == poLandscape) std::swap(W, H);
        }
        // Holding the lock across the change, the yield and the read keeps other threads' changes
        // out. Without the lock, the yield would give those changes a chance to slip in.
        std::lock_guard<std::recursive_mutex> G(PrintersLock());
        TrepCustomPrinter* P = GetPrinters().Printer();
        P->SetViewParams(C.Paper, 100 + T, 200 + T, C.Orientation);
        std::this_thread::yield();
        if (P->Paper() != C.Paper || P->PaperWidth() != W || P->PaperHeight() != H ||
            P->Orientation() != C.Orientation)
          ++Wrong;
      }
    });
  for (std::thread& T : Pool) T.join();
  EXPECT_EQ(Wrong, 0);
}
