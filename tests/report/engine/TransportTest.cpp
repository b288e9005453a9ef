// I/O transports: streams by name and access, the container tree, visibility, the registry, the
// file-dialog transport with the host's dialog, and reading a report through a transport.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "report/engine/repClass.h"
#include "report/engine/repDsgnIntf.h"
#include "report/engine/repIOTransport.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"
#include "tests/report/EngineSetup.h"

namespace {

// Drives the engine's I/O transports through their public calls. A file transport gives one stream
// per name, matching names without regard to letter case, and its file appears on disk only when
// the stream is freed or the filter closes; folders are made only under write access. Registered
// transports join the shared IOTransports() registry when built and leave it when destroyed, and
// FillIOTransportList draws its lines from that registry by visibility state. The file-dialog
// transport asks the host through a static handler and may hand its stream to another registered
// transport picked by filter index. The last test lists transports on some threads while other
// threads build and free them.
void Start() { enginesetup::StartEngine(); }

// A private folder per test, deleted with everything in it by rm -rf when the test ends, so files
// a test leaves behind never reach another test.
struct TTempDir {
  TTempDir() {
    Path = TempFileNameIn("");
    // TempFileNameIn creates the file it names, so that file is removed before mkdir can take the
    // same name for a folder.
    std::remove(Path.c_str());
    mkdir(Path.c_str(), 0700);
  }
  ~TTempDir() { std::system(("rm -rf '" + Path + "'").c_str()); }
  std::string Path;
};

// True whenever stat succeeds, so it holds for folders as well as files.
bool Exists(const std::string& P) {
  struct stat St {};
  return stat(P.c_str(), &St) == 0;
}

// An export as far as its transport goes: the transport it makes for itself writes one file and
// goes with the filter.
struct TFileExport : TrepCustomExportFilter {
  TFileExport() : TrepCustomExportFilter(NoRegister{}) {}
  // The file name is set before InitFromExport is handed this export. After CloseFilter, the one
  // byte written is on disk at that name, which AnExportsOwnTransportIsNeitherRegisteredNorListed
  // checks.
  void Run(const std::string& File) {
    SetFileName(File);
    IOTransport = DefaultIOTransport();
    IOTransport->InitFromExport(this);
    IOTransport->GetStream()->WriteBuffer("x", 1);
    IOTransport->CloseFilter();
  }
};

} // namespace

TEST(Transports, StreamsByNameAndAccess) {
  Start();
  TTempDir Dir;
  TrepIOTransportFile T(nullptr, true);
  T.FilterAccess = faWrite;
  T.FileName = Dir.Path + "/a.txt";
  rt::TStream* S = T.GetStream();
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(T.GetStream(Dir.Path + "/A.TXT"), S) << "names differ only in letter case";
  S->WriteBuffer("hello", 5);
  EXPECT_FALSE(Exists(Dir.Path + "/a.txt")) << "the file appears when its stream is handed back";
  T.FreeStream(S);
  EXPECT_TRUE(Exists(Dir.Path + "/a.txt"));

  // Same FileName, now read access: the stream is over the file just written, so its size is the 5
  // bytes of "hello". Asking again gives the same stream rather than a second one.
  T.FilterAccess = faRead;
  rt::TStream* R1 = T.GetStream();
  EXPECT_EQ(R1->Size(), 5);
  EXPECT_EQ(T.GetStream(), R1);
  // CloseFilter drops every node under RootNode, where the streams are kept. A second call finds
  // nothing left to do and must not fail.
  T.CloseFilter();
  T.CloseFilter();  // harmless twice
  EXPECT_EQ(T.RootNode()->Count(), 0);
  // A missing file under read access raises EFOpenError instead of returning nullptr.
  EXPECT_THROW(T.GetStream(Dir.Path + "/missing.txt"), rt::EFOpenError);
}

TEST(Transports, ContainersAreMadeOnlyForWriting) {
  Start();
  TTempDir Dir;
  TrepIOTransportFile T(nullptr, true);
  T.BasePath = Dir.Path + "/";
  // Under faRead, CreateContainer leaves the disk alone.
  T.FilterAccess = faRead;
  T.CreateContainer("sub", false);
  EXPECT_FALSE(Exists(Dir.Path + "/sub"));
  T.FilterAccess = faWrite;
  T.CreateContainer("made", false);
  EXPECT_TRUE(Exists(Dir.Path + "/made"));
  // The folder "deep" does not exist yet; under write access GetStream makes it, and the file
  // shows once CloseFilter runs.
  rt::TStream* S = T.GetStream(Dir.Path + "/deep/file.bin");
  ASSERT_NE(S, nullptr);
  T.CloseFilter();
  EXPECT_TRUE(Exists(Dir.Path + "/deep/file.bin"));

  // A temporary container goes with everything in it.
  TrepIOTransportFile Temp(nullptr, true);
  Temp.FilterAccess = faWrite;
  // CreateTempContainer points BasePath at a new folder. FreeTempContainer removes it, x.bin
  // included, even though that stream was never freed on its own.
  Temp.CreateTempContainer();
  const std::string Folder = Temp.BasePath;
  EXPECT_TRUE(Exists(Folder));
  Temp.GetStream(Folder + "/x.bin")->WriteBuffer("x", 1);
  Temp.FreeTempContainer();
  EXPECT_FALSE(Exists(Folder));
}

TEST(Transports, TheInternalFilterMirrorsTheTree) {
  Start();
  TTempDir Dir;
  TrepIOTransportFile T(nullptr, true);
  T.FilterAccess = faWrite;
  T.BasePath = Dir.Path + "/";
  // The internal filter is built on the first call and kept, so later calls return the same
  // object.
  TrepCustomIOTransport* Inner = T.InternalFilter();
  ASSERT_NE(Inner, nullptr);
  EXPECT_EQ(T.InternalFilter(), Inner) << "made once";
  // A folder name no other run uses, so that one made in the working folder would show.
  const std::string Folder = "mirrored-" + std::to_string(::getpid());
  rt::TStream* S = T.GetStream(Dir.Path + "/" + Folder + "/out.txt");
  ASSERT_NE(S, nullptr);
  // GetStream on a nested path adds a node for the folder under the inner filter's root, with the
  // file's node beneath it.
  TrepNode* Sub = Inner->RootNode()->Find(Folder, false);
  ASSERT_NE(Sub, nullptr);
  EXPECT_NE(Sub->Find("out.txt", false), nullptr);
  EXPECT_TRUE(Exists(Dir.Path + "/" + Folder));
  // Its folders are the transport's own: nothing is made anywhere else.
  EXPECT_FALSE(Exists(Folder));
  T.FreeStream(S);
  T.CloseFilter();
  EXPECT_TRUE(Exists(Dir.Path + "/" + Folder + "/out.txt"));
}

TEST(Transports, NodesCountFilesAndKeepNameOrder) {
  // Children stay sorted by name, so "A" comes first even though it was added second. Find matches
  // "B" to "b" without regard to case. FilesCount counts only nodes given an original name: 1
  // after SetOriginalName, 0 once that node is taken out. RemoveNode hands the node back as a
  // unique_ptr.
  TrepNode Root;
  TrepNode* B = Root.Add("b", nullptr);
  Root.Add("A", nullptr);
  B->SetOriginalName("b/file");
  EXPECT_EQ(Root.GetNode(0)->Name(), "A");
  EXPECT_EQ(Root.FilesCount(), 1);
  EXPECT_EQ(Root.Find("B", false), B);
  std::unique_ptr<TrepNode> Taken = Root.RemoveNode(B);
  EXPECT_EQ(Root.FilesCount(), 0);
  EXPECT_EQ(Root.Count(), 1);
}

TEST(Transports, VisibilityAndTheRegistry) {
  Start();
  TrepIOTransportFile File(nullptr, true);
  // The file transport ignores SetVisibility, so its visibility stays empty.
  File.SetVisibility(TrepFilterVisibility{fvExport});
  EXPECT_TRUE(File.GetVisibility().Empty()) << "the file transport is offered nowhere";
  TrepSaveToCompressedFilter Compressed(nullptr, true);
  EXPECT_EQ(Compressed.GetVisibility(), (TrepFilterVisibility{fvDesignerFileFilter, fvPreviewFileFilter}));
  EXPECT_EQ(Compressed.DefaultExt, ".rp3");

  const int Before = IOTransports().Count();
  {
    // Built with one argument, a transport adds itself to IOTransports(), and a second Register of
    // the same object adds nothing. It appears in the list for a state it is visible in,
    // fvPreviewFileFilter, and not in one it lacks, fvExport.
    TrepSaveToCompressedFilter Registered(nullptr);
    EXPECT_EQ(IOTransports().Count(), Before + 1);
    IOTransports().Register(&Registered);
    EXPECT_EQ(IOTransports().Count(), Before + 1) << "registering twice keeps one entry";
    EXPECT_EQ(IOTransports().FindByDescription(Registered.GetDescription()), &Registered);
    rt::TStringList List;
    FillIOTransportList(List, fvPreviewFileFilter);
    EXPECT_GE(List.IndexOfObject(&Registered), 0);
    FillIOTransportList(List, fvExport);
    EXPECT_LT(List.IndexOfObject(&Registered), 0);
  }
  EXPECT_EQ(IOTransports().Count(), Before) << "a freed transport leaves the registry";
  // FileFilterState maps fvPreview to fvPreviewFileFilter and returns fvOther unchanged.
  EXPECT_EQ(FileFilterState(fvPreview), fvPreviewFileFilter);
  EXPECT_EQ(FileFilterState(fvOther), fvOther);
}

TEST(Transports, StartUpRegistersOneFileDialogTransport) {
  Start();
  // Called twice on purpose: the registry must still hold a single dialog transport.
  repIOTransportDialogInitialization();
  repIOTransportDialogInitialization();
  int Dialogs = 0;
  for (TrepCustomIOTransport* T : IOTransports().Items())
    if (dynamic_cast<TrepIOTransportFileDialog*>(T) != nullptr) ++Dialogs;
  EXPECT_EQ(Dialogs, 1);
  ASSERT_TRUE(DefaultIODialogTransportClass);
  // The factory in DefaultIODialogTransportClass builds a new file-dialog transport that the
  // caller owns.
  std::unique_ptr<TrepCustomIOTransport> Made(DefaultIODialogTransportClass());
  EXPECT_NE(dynamic_cast<TrepIOTransportFileDialog*>(Made.get()), nullptr);
  EXPECT_EQ(IOTransports().FindByDescription("File") != nullptr, true);
  repIOTransportDialogFinalization();
}

TEST(Transports, TheFileDialogAsksTheHostAndMayHandTheWorkOn) {
  Start();
  TTempDir Dir;
  TrepIOTransportFileDialog Dialog(nullptr, true);
  Dialog.FilterAccess = faWrite;
  Dialog.FilterString = "Report (*.rt3)|*.rt3";
  Dialog.FileName = Dir.Path + "/report.rt3";
  // The handler is static and shared by every dialog, so each use here is cleared afterwards.
  TrepIOTransportFileDialog::SetFileDialogHandler(nullptr);
  EXPECT_FALSE(Dialog.OpenFilter()) << "no dialog counts as cancelled";

  // With CreatedFrom set to fvDesigner, this registered compressed filter is added after the
  // dialog's own FilterString in the list sent to the host.
  TrepSaveToCompressedFilter Other(nullptr);  // registered: offered in the designer's list
  Dialog.CreatedFrom = fvDesigner;
  std::string Filter;
  TrepIOTransportFileDialog::SetFileDialogHandler([&](TrepFileDialogRequest& R) {
    Filter = R.Filter;
    EXPECT_TRUE(R.Save);
    // The host gets the file name without its folder or its .rt3 extension.
    EXPECT_EQ(R.FileName, "report");
    R.ChosenFile = Dir.Path + "/chosen.rt3";
    // Index 2 picks the entry after the dialog's own. The dialog then takes that transport as
    // ChosenFilter and gives the chosen file its .rp3 extension.
    R.FilterIndex = 2;
    return true;
  });
  ASSERT_TRUE(Dialog.OpenFilter());
  EXPECT_EQ(Filter.rfind("Report (*.rt3)|*.rt3|", 0), 0u) << Filter;
  ASSERT_NE(Dialog.ChosenFilter(), nullptr);
  EXPECT_EQ(Dialog.FileName, Dir.Path + "/chosen.rp3");
  rt::TStream* S = Dialog.GetStream();
  // The stream comes from the chosen transport's node tree, so freeing it and closing the dialog
  // lets that transport write the file.
  EXPECT_NE(Dialog.ChosenFilter()->RootNode()->Find(S, true), nullptr) << "the clone serves the stream";
  Dialog.FreeStream(S);
  Dialog.CloseFilter();
  EXPECT_TRUE(Exists(Dir.Path + "/chosen.rp3"));
  TrepIOTransportFileDialog::SetFileDialogHandler(nullptr);
}

TEST(Transports, AReportReadsAndWritesThroughATransport) {
  Start();
  TTempDir Dir;
  TrepReport R(nullptr);
  (new TrepReportPage(&R))->SetName("Page1");
  TrepSaveToCompressedFilter T(nullptr, true);
  // Saving through the compressed transport turns on ReportOptions.Compressed. The plain file
  // transport then reads the same file back.
  EXPECT_TRUE(R.SaveToFilter(&T, Dir.Path + "/r.rp3"));
  EXPECT_TRUE(R.ReportOptions.Compressed) << "the compressed transport asks for compression";
  EXPECT_TRUE(Exists(Dir.Path + "/r.rp3"));
  TrepReport Back(nullptr);
  TrepIOTransportFile F(nullptr, true);
  EXPECT_TRUE(Back.LoadFromFilter(&F, Dir.Path + "/r.rp3"));
  EXPECT_NE(Back.FindObject("Page1"), nullptr);
  // A null transport makes ProcessIOTransport return false.
  EXPECT_FALSE(Back.ProcessIOTransport(nullptr, "", faRead));
}

TEST(Transports, AnExportsOwnTransportIsNeitherRegisteredNorListed) {
  Start();
  TTempDir Dir;
  const int Before = IOTransports().Count();
  TFileExport Export;
  // An export's own transport stays out of the registry and out of every visibility list below.
  TrepCustomIOTransport* T = Export.DefaultIOTransport();
  EXPECT_FALSE(T->Registered());
  EXPECT_EQ(IOTransports().Count(), Before);
  for (TrepFilterVisibleState State : {fvDesigner, fvPreview, fvExport, fvDesignerFileFilter, fvPreviewFileFilter,
                                       fvExportFileFilter, fvOther}) {
    rt::TStringList List;
    FillIOTransportList(List, State);
    EXPECT_LT(List.IndexOfObject(T), 0) << State;
  }
  Export.Run(Dir.Path + "/out.pdf");
  EXPECT_TRUE(Exists(Dir.Path + "/out.pdf"));
}

// Every new viewer lists the transports while exports on other request threads make and free
// their own, and a registered transport comes and goes: each list is whole (a line for a
// transport only once it is made, with its own description), never one read from a transport
// half made or freed (which the thread checker reports).
TEST(Transports, NewViewersListTransportsBesideExportsOnManyThreads) {
  Start();
  TTempDir Dir;
  // Any fvPreviewFileFilter line other than this description counts as strange, so no other
  // transport visible there may be registered while this runs.
  const std::string Compressed = TrepSaveToCompressedFilter(nullptr, true).GetDescription();
  ASSERT_FALSE(Compressed.empty());
  constexpr int Threads = 8, Rounds = 150;
  std::atomic<int> EmptyLines{0}, StrangeLines{0}, Lists{0};
  std::vector<std::thread> Workers;
  for (int W = 0; W < Threads; ++W)
    Workers.emplace_back([&, W] {
      for (int I = 0; I < Rounds; ++I) {
        // Even-numbered workers export and briefly register a compressed filter. Odd-numbered
        // workers build both lists each round.
        if (W % 2 == 0) {
          TFileExport Export;
          Export.Run(Dir.Path + "/e" + std::to_string(W) + ".pdf");
          // A transport offered for a while, as a host may register one.
          TrepSaveToCompressedFilter Offered(nullptr);
        } else {
          for (TrepFilterVisibleState State : {fvPreviewFileFilter, fvDesigner}) {
            rt::TStringList List;
            FillIOTransportList(List, State);
            for (int L = 0; L < List.Count(); ++L) {
              if (List.Strings(L).empty()) ++EmptyLines;
              else if (State == fvPreviewFileFilter && List.Strings(L) != Compressed) ++StrangeLines;
            }
            ++Lists;
          }
        }
      }
    });
  for (std::thread& T : Workers) T.join();
  // 4 listing threads × 150 rounds × 2 states = 1200 lists.
  EXPECT_EQ(Lists.load(), Threads / 2 * Rounds * 2);
  EXPECT_EQ(EmptyLines.load(), 0);
  EXPECT_EQ(StrangeLines.load(), 0);
}
