// Prepared pages as a report run leaves them for an export: page totals and copy names resolved
// when a memo reaches the filter, post-processed values kept with the pages, compressed files
// and partial loading of large files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repDsgnIntf.h"
#include "report/engine/repExpression.h"
#include "report/engine/repIOTransport.h"
#include "report/engine/repPostProcessor.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repReportStorage.h"
#include "report/engine/repRes.h"
#include "report/engine/repVariables.h"
#include "report/engine/repXML.h"
#include "report/engine/repXMLSerializer.h"
#include "report/engine/repZLib.h"
#include "tests/report/EngineSetup.h"

namespace {

void Start() { enginesetup::StartEngine(); }

std::string Plain(std::u16string S) {
  while (!S.empty() && (S.back() == u'\n' || S.back() == u'\r')) S.pop_back();
  return rt::Utf16ToUtf8(S);
}

// The engine as the store sees it: which pass runs, and nothing else.
struct FakeEngine : TrepCustomEngine {
  explicit FakeEngine(TrepReport* R) : TrepCustomEngine(R) { Running = true; }
};

// A page with a title band holding Title1 and a row band holding Row1 and Label1.
struct ReportRun {
  TrepReport Report{nullptr};
  FakeEngine Engine{&Report};
  TrepReportPage* Page;
  TrepNullBand* Title;
  TrepNullBand* Row;
  TrepMemoView* TitleMemo;
  TrepMemoView* RowMemo;
  TrepMemoView* Label;
  // Values the report answers for names its memos ask for.
  std::map<std::string, rt::Variant> Values;

  ReportRun() {
    Start();
    Report.EngineOptions.SilentMode = simSilent;
    Report.OnGetValue = [this](const std::string& Name, rt::Variant& V) {
      if (auto It = Values.find(Name); It != Values.end()) V = It->second;
    };
    Page = new TrepReportPage(&Report);
    Page->SetName("Page1");
    Page->SetBounds(0, 0, 794, 1123);
    Title = new TrepNullBand(Page);
    Title->SetName("Title1");
    Title->SetBounds(0, 0, 700, 30);
    TitleMemo = new TrepMemoView(Title);
    TitleMemo->SetName("TitleMemo");
    TitleMemo->SetBounds(0, 0, 300, 20);
    Row = new TrepNullBand(Page);
    Row->SetName("Row1");
    Row->SetBounds(0, 0, 700, 20);
    RowMemo = new TrepMemoView(Row);
    RowMemo->SetName("RowMemo");
    RowMemo->SetBounds(0, 0, 200, 16);
    Label = new TrepMemoView(Row);
    Label->SetName("Label");
    Label->SetBounds(300, 0, 200, 16);
    Pages().Engine = &Engine;
  }
  ~ReportRun() { Pages().Engine = nullptr; }

  TrepPreviewPages& Pages() { return *static_cast<TrepPreviewPages*>(Report.PreviewPages()); }

  // What the engine does with a band: expressions expanded, stored, the template text back.
  void Print(TrepBand* Band, double Top) {
    Band->SetTop(Top);
    std::vector<TrepMemoView*> Memos;
    for (TrepComponent* C : Band->Objects())
      if (auto* M = dynamic_cast<TrepMemoView*>(C)) Memos.push_back(M);
    for (TrepMemoView* M : Memos) {
      M->BeforePrint();
      M->GetData();
    }
    Pages().AddObject(Band);
    for (TrepMemoView* M : Memos) M->AfterPrint();
  }

  // PageCount pages: the title on the first, then RowsPerPage rows a page whose RowMemo shows
  // the row value Rows[i]. A double pass runs everything twice, as the engine would.
  void Prepare(int PageCount, int RowsPerPage, const std::vector<std::string>& Rows = {}, bool DoublePass = false) {
    TrepPreviewPages& P = Pages();
    Report.EngineOptions.DoublePass = DoublePass;
    P.Clear();
    P.Initialize();
    P.AddPageAction = apAdd;
    P.AddSourcePage(Page);
    for (int Pass = DoublePass ? 0 : 1; Pass < 2; ++Pass) {
      Engine.FinalPass = Pass == 1;
      if (Pass == 1 && DoublePass) {
        P.CurPage = P.GetCount() - 1;
        Engine.FinalPass = false;
        P.ClearFirstPassPages();
        Engine.FinalPass = true;
      }
      P.BeginPass();
      std::size_t Next = 0;
      for (int I = 0; I < PageCount; ++I) {
        P.AddPage(Page);
        double Top = 0;
        if (I == 0) {
          Print(Title, Top);
          Top += 30;
        }
        for (int R = 0; R < RowsPerPage; ++R, Top += 20) {
          if (Next < Rows.size()) Values["Row"] = rt::Variant(rt::Utf8ToUtf16(Rows[Next++]));
          Print(Row, Top);
        }
      }
      Engine.TotalPages = P.GetCount();
    }
  }

  // The end of the run: delayed values computed, the engine stopped.
  void Finish() {
    Pages().PostProcessor().ProcessExpressions(&Report, nullptr, paReportFinished);
    Pages().Finish();
    Engine.Running = false;
  }
};

// Records every memo it is handed as "page:name=text"; other objects as their name.
struct MemoRecorder : TrepCustomExportFilter {
  MemoRecorder() : TrepCustomExportFilter(NoRegister{}) {
    ShowDialog = false;
    ShowProgress = false;
  }
  bool Start() override {
    if (rt::TStream* S = IOTransport->GetStream()) S->WriteBuffer("x", 1);
    return true;
  }
  void StartPage(TrepReportPage*, int Index) override { FPage = Index; }
  void ExportObject(TrepComponent* Obj) override {
    if (auto* M = dynamic_cast<TrepCustomMemoView*>(Obj))
      Calls.push_back(std::to_string(FPage + 1) + ":" + M->Name() + "=" + Plain(M->Text()));
    else
      Calls.push_back(std::to_string(FPage + 1) + ":" + Obj->Name());
  }
  std::vector<std::string> Calls;

private:
  int FPage = -1;
};

std::string TempFile(const std::string& Name) {
  return (std::filesystem::temp_directory_path() / ("store-" + std::to_string(::getpid()) + "-" + Name)).string();
}

std::vector<std::string> Only(const std::vector<std::string>& Calls, const std::string& Name) {
  std::vector<std::string> R;
  for (const std::string& C : Calls)
    if (C.find(":" + Name + "=") != std::string::npos) R.push_back(C);
  return R;
}

std::vector<std::string> Exported(TrepReport& R, const std::string& Range = "") {
  MemoRecorder F;
  F.SetFileName(TempFile("export.out"));
  F.PageNumbers = Range;
  EXPECT_TRUE(R.Export(&F)) << R.Errors().Text();
  std::filesystem::remove(F.FileName());
  return F.Calls;
}

std::string Saved(TrepPreviewPages& P) {
  rt::TStringStream S;
  P.SaveToStream(S);
  return S.DataString();
}

// Read whole: the bytes need not outlive the call.
void Load(TrepPreviewPages& P, const std::string& Bytes) {
  rt::TStringStream In(Bytes);
  P.LoadFromStream(In);
}

// A compressor for the process while it lives.
struct Compressed {
  Compressed() { DefaultCompressorClass = [] { return std::make_unique<TrepZLibCompressor>(nullptr); }; }
  ~Compressed() { DefaultCompressorClass = nullptr; }
};

} // namespace

TEST(ExportMemoStep, PageTotalsAndCopyNamesAreResolvedWhenTheFilterSeesTheMemo) {
  struct Case {
    const char* Text;
    bool DoublePass;
    const char* Range;
    std::vector<std::string> Expected;
  };
  const std::vector<Case> Cases = {
      {"[Page#] of [TotalPages#]", false, "", {"1:Label=1 of 3", "2:Label=2 of 3", "3:Label=3 of 3"}},
      // Totals count every page, whichever pages are exported.
      {"[Page#] of [TotalPages#]", false, "2-", {"2:Label=2 of 3", "3:Label=3 of 3"}},
      {"[page#]/[totalpages#]", false, "3", {"3:Label=3/3"}},
      // A total on a later line of the memo.
      {"Page [Page#]\r\nof [TotalPages#]", false, "2", {"2:Label=Page 2\r\nof 3"}},
      // Logical totals come from the first of two passes.
      {"[Page] of [TotalPages]", true, "", {"1:Label=1 of 3", "2:Label=2 of 3", "3:Label=3 of 3"}},
      {"[CopyName#]", false, "1", {"1:Label=Copy 1"}},
  };
  // A copy's name is the variable of its number: an export is copy 1.
  GlobalVariables().SetVariables("CopyName1", rt::Variant(u"Copy 1"));
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    ReportRun R;
    R.Label->SetText(rt::Utf8ToUtf16(C.Text));
    R.Prepare(3, 1, {}, C.DoublePass);
    R.Finish();
    EXPECT_EQ(R.Pages().GetCount(), 3);
    EXPECT_EQ(Only(Exported(R.Report, C.Range), "Label"), C.Expected);
  }
  GlobalVariables().DeleteVariable("CopyName1");
}

TEST(ExportMemoStep, EachCopyOfAPrintIsNamedFromTheVariablesItsScriptSees) {
  ReportRun R;
  R.Label->SetText(u"[CopyName#]");
  R.Prepare(1, 1);
  R.Finish();
  // A bound script writes its own list; the process-wide one is another report's too.
  enginesetup::AddScriptModules();
  R.Report.Script();
  R.Report.ScriptGlobalVariables().SetVariables("CopyName1", rt::Variant(u"First"));
  R.Report.ScriptGlobalVariables().SetVariables("CopyName2", rt::Variant(u"Second"));
  ASSERT_EQ(GlobalVariables().IndexOf("CopyName1"), -1);
  MemoRecorder F;
  F.SetFileName(TempFile("copies.out"));
  // One page three times: each copy fills the macro afresh, the third has no name.
  F.PageOrder = {0, 0, 0};
  F.PageCopies = {1, 2, 3};
  EXPECT_TRUE(R.Report.Export(&F)) << R.Report.Errors().Text();
  std::filesystem::remove(F.FileName());
  EXPECT_EQ(Only(F.Calls, "Label"), (std::vector<std::string>{"1:Label=First", "1:Label=Second", "1:Label="}));
}

TEST(ExportMemoStep, DrawnMemosShowTheTotalsToo) {
  ReportRun R;
  R.Label->SetText(u"[Page#] of [TotalPages#]");
  R.Prepare(2, 1);
  R.Finish();
  gfx::TRecordingCanvas C;
  R.Pages().DrawPage(1, C, 1, 1, 0, 0, false);
  auto* Label = dynamic_cast<TrepMemoView*>(R.Pages().GetPage(1)->FindObject("Label"));
  ASSERT_NE(Label, nullptr);
  EXPECT_EQ(Plain(Label->Text()), "2 of 2");
}

namespace {

// The title shows a total known only at the end; rows hide a value repeated from the row above.
void PrepareWithDelayedValues(ReportRun& R) {
  R.TitleMemo->SetText(u"Total: [Total]");
  R.TitleMemo->Processing().ProcessAt = paReportFinished;
  R.RowMemo->SetText(u"[Row]");
  R.RowMemo->Duplicates = dmHide;
  R.Values["Total"] = rt::Variant(0);
  R.Prepare(2, 3, {"A", "A", "B", "B", "B", "C"});
  R.Values["Total"] = rt::Variant(42);
  R.Finish();
}

const std::vector<std::string> DelayedTitle = {"1:TitleMemo=Total: 42"};
// A repeat is left out within a page; each page shows its first row.
const std::vector<std::string> MergedRows = {"1:RowMemo=A", "1:RowMemo=B", "2:RowMemo=B", "2:RowMemo=C"};

} // namespace

TEST(PostProcessing, DelayedAndMergedValuesSurviveSaveAndLoad) {
  ReportRun R;
  PrepareWithDelayedValues(R);
  const std::vector<std::string> Calls = Exported(R.Report);
  EXPECT_EQ(Only(Calls, "TitleMemo"), DelayedTitle);
  EXPECT_EQ(Only(Calls, "RowMemo"), MergedRows);

  const std::string First = Saved(R.Pages());
  EXPECT_NE(First.find("<TitleMemo><i cnt=\"Total: 42\"/></TitleMemo>"), std::string::npos) << First;

  ReportRun Other;
  Load(Other.Pages(), First);
  EXPECT_EQ(Other.Report.Errors().Count(), 0) << Other.Report.Errors().Text();
  EXPECT_EQ(Saved(Other.Pages()), First);
  EXPECT_EQ(Exported(Other.Report), Calls);
  // Exporting does not change what is stored.
  EXPECT_EQ(Saved(Other.Pages()), First);
}

TEST(PostProcessing, DamagedValuesFromFilesAreReportedAndSkipped) {
  ReportRun R;
  PrepareWithDelayedValues(R);
  const std::string Good = Saved(R.Pages());
  struct Case {
    const char* Name;
    std::string From, To;
    std::vector<std::string> Title;
    const char* Error;
  };
  const std::vector<Case> Cases = {
      // The title's value is gone: its index points past the values left.
      {"index out of range", "<TitleMemo><i cnt=\"Total: 42\"/></TitleMemo>", "<TitleMemo></TitleMemo>", {},
       "refers to a post-processed value that does not exist"},
      {"value not readable", "cnt=\"Total: 42\"", "cnt=\"Total: &#xyz;\"", {"1:TitleMemo="}, "cannot be read"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Bad = Good;
    const std::size_t At = Bad.find(C.From);
    ASSERT_NE(At, std::string::npos);
    Bad.replace(At, C.From.size(), C.To);
    ReportRun Other;
    Load(Other.Pages(), Bad);
    const std::vector<std::string> Calls = Exported(Other.Report);
    EXPECT_EQ(Only(Calls, "TitleMemo"), C.Title);
    EXPECT_EQ(Only(Calls, "RowMemo"), MergedRows);
    EXPECT_NE(Other.Report.Errors().Text().find(C.Error), std::string::npos) << Other.Report.Errors().Text();
  }
}

// A value of a prepared file that does not convert (a character reference past Unicode, or past
// any integer) makes the file a damaged one: the load raises the damaged-file error and leaves
// the store empty, whichever value it is.
TEST(DamagedFiles, ValuesThatDoNotConvertGiveTheDamagedFileError) {
  ReportRun R;
  PrepareWithDelayedValues(R);
  const std::string Good = Saved(R.Pages());
  const std::size_t Cache = Good.find("<picturecache");
  ASSERT_NE(Cache, std::string::npos);
  for (const char* Ref : {"&#99999999999;", "&#1114112;", "&#xFFFFFFFFFF;", "&#55296;"}) {
    SCOPED_TRACE(Ref);
    std::string Bad = Good;
    Bad.insert(Cache, std::string("<picturecache><item stream=\"") + Ref + "\"/></picturecache>");
    ReportRun Other;
    rt::TStringStream In(Bad);
    EXPECT_THROW(Other.Pages().LoadFromStream(In), TrepInvalidXMLException);
    EXPECT_EQ(Other.Pages().Count(), 0);
  }
}

TEST(CompressedFiles, SaveLoadSaveAndExportAlike) {
  Compressed Z;
  ReportRun R;
  R.Report.ReportOptions.Compressed = true;
  PrepareWithDelayedValues(R);
  const std::string First = Saved(R.Pages());
  ASSERT_GE(First.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(First[0]), 0x78);
  EXPECT_EQ(First.find("preparedreport"), std::string::npos);

  ReportRun Other;
  Other.Report.ReportOptions.Compressed = true;
  Load(Other.Pages(), First);
  EXPECT_EQ(Other.Report.Errors().Count(), 0) << Other.Report.Errors().Text();
  EXPECT_EQ(Saved(Other.Pages()), First);
  EXPECT_EQ(Exported(Other.Report), Exported(R.Report));

  // Plain files still load while a compressor is registered.
  R.Report.ReportOptions.Compressed = false;
  const std::string PlainFile = Saved(R.Pages());
  EXPECT_EQ(PlainFile.rfind("<?xml", 0), 0u);
  ReportRun Third;
  rt::TStringStream Source(PlainFile);
  Third.Pages().LoadFromStream(Source, true);
  EXPECT_EQ(Third.Pages().GetCount(), 2);
  EXPECT_EQ(Saved(Third.Pages()), PlainFile);
}

TEST(CompressedFiles, BombsAndDamagedDataLeaveTheStoreEmpty) {
  Compressed Z;
  ReportRun Good;
  Good.Report.ReportOptions.Compressed = true;
  Good.Prepare(2, 1);
  Good.Finish();
  const std::string Packed = Saved(Good.Pages());

  std::string Bomb;
  {
    rt::TStringStream Zeros(std::string(static_cast<std::size_t>(TrepZLibCompressor::MaxReportInflatedSize) + 4096, ' '));
    rt::TStringStream Out;
    CompressStream(Zeros, Out);
    Bomb = Out.DataString();
  }
  // A bomb is refused naming the cap it would pass; damaged data is reported as such.
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Refusal;  // nullptr: the decompression error
  };
  const Case Cases[] = {
      {"bomb", Bomb, "it unpacks to more than 64 MiB, the most a compressed report may unpack to here"},
      {"cut off", Packed.substr(0, Packed.size() / 2), nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    ReportRun R;
    R.Prepare(1, 1);
    R.Finish();
    std::string Refused;
    try {
      Load(R.Pages(), C.Bytes);
    } catch (const TrepPreparedLimitError& E) {
      Refused = E.what();
    }
    EXPECT_EQ(R.Pages().GetCount(), 0);
    if (C.Refusal) {
      EXPECT_EQ(Refused, C.Refusal);
    } else {
      EXPECT_EQ(Refused, "");
      EXPECT_NE(R.Report.Errors().Text().find(ResourceTable().Get("clDecompressError")), std::string::npos);
    }
  }
}

TEST(PartialLoading, PagesComeFromTheSourceWhenAskedFor) {
  ReportRun R;
  R.Label->SetText(u"[Page#] of [TotalPages#]");
  R.Prepare(40, 3, {"A", "B", "C"});
  R.Finish();
  const std::string File = Saved(R.Pages());
  const std::vector<std::string> Calls = Exported(R.Report);

  ReportRun Partial;
  rt::TStringStream In(File);
  Partial.Pages().LoadFromStream(In, true);
  ASSERT_EQ(Partial.Pages().GetCount(), 40);
  TrepXMLItem* Page5 = Partial.Pages().PagesItem()->Items(5);
  EXPECT_FALSE(Page5->Loaded());
  EXPECT_EQ(Page5->Count(), 0);
  EXPECT_TRUE(Partial.Pages().PagesItem()->Items(1)->Loaded());
  ASSERT_NE(Partial.Pages().GetPage(5), nullptr);
  EXPECT_TRUE(Page5->Loaded());
  EXPECT_EQ(Saved(Partial.Pages()), File);
  EXPECT_EQ(Exported(Partial.Report), Calls);
  // An export holds one page at a time: pages read for it go back to waiting in the source.
  EXPECT_FALSE(Page5->Loaded());
  EXPECT_EQ(Exported(Partial.Report), Calls);

  // Pages moved to the file cache and fetched again, some of them never read yet.
  ReportRun Cached;
  Cached.Report.EngineOptions.UseFileCache = true;
  Cached.Report.PreviewOptions.PagesInCache = 2;
  rt::TStringStream In2(File);
  Cached.Pages().LoadFromStream(In2, true);
  for (int I : {3, 4, 5, 3, 30}) ASSERT_NE(Cached.Pages().GetPage(I), nullptr);
  EXPECT_EQ(Exported(Cached.Report), Calls);
  EXPECT_EQ(Exported(Cached.Report), Calls);
  EXPECT_EQ(Saved(Cached.Pages()), File);
  EXPECT_EQ(Cached.Report.Errors().Count(), 0) << Cached.Report.Errors().Text();
}

TEST(PartialLoading, OnlyPageElementsWaitInTheSource) {
  ReportRun R;
  R.Prepare(4, 2, {"A", "B"});
  R.Finish();
  const std::string File = Saved(R.Pages());
  const std::vector<std::string> Calls = Exported(R.Report);
  // A file may mark any element as waiting; what the store needs at once is read whole.
  for (const char* Tag : {"<sourcepages", "<dictionary", "<previewpages", "<preparedreport"}) {
    SCOPED_TRACE(Tag);
    std::string Marked = File;
    const std::size_t At = Marked.find(Tag);
    ASSERT_NE(At, std::string::npos);
    Marked.insert(At + std::string(Tag).size(), " ld=\"0\"");
    ReportRun Other;
    rt::TStringStream In(Marked);
    Other.Pages().LoadFromStream(In, true);
    EXPECT_EQ(Other.Report.Errors().Count(), 0) << Other.Report.Errors().Text();
    EXPECT_EQ(Exported(Other.Report), Calls);
  }
}

TEST(PreparedMemoText, CompactTextAttributesAreRead) {
  Start();
  struct Case {
    const char16_t* Source;
    bool OldFormat;
    const char* Expected;
  };
  const std::vector<Case> Cases = {
      {u"TrepMemoView u=\"a&#13;&#10;b &#38; c\"", false, "a\r\nb & c"},
      {u"TrepMemoView x=\"plain\"", false, "plain"},
      // Old files kept the UTF-8 bytes as 8-bit text.
      {u"TrepMemoView u=\"\u00C3\u00A9t\u00C3\u00A9\"", true, "\u00E9t\u00E9"},
      {u"TrepMemoView x=\"\u00E9\"", true, "\u00E9"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rt::Utf16ToUtf8(C.Source));
    TrepXMLSerializer Ser(nullptr);
    Ser.SetOldFormat(C.OldFormat);
    std::unique_ptr<TrepComponent> Obj(Ser.ReadComponentStr(nullptr, C.Source, true));
    auto* M = dynamic_cast<TrepMemoView*>(Obj.get());
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(Plain(M->Text()), C.Expected);
  }
}

namespace {

std::string PreparedText(const std::string& Pages) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>" + Pages +
         "</previewpages></preparedreport>";
}

std::string Repeated(const std::string& Piece, long long Count) {
  std::string R;
  R.reserve(Piece.size() * static_cast<std::size_t>(Count));
  for (long long I = 0; I < Count; ++I) R += Piece;
  return R;
}

std::string Packed(const std::string& Plain) {
  rt::TStringStream In(Plain);
  rt::TStringStream Out;
  CompressStream(In, Out);
  return Out.DataString();
}

} // namespace

// Small files that would become far more than they are: each is refused while it is read, after
// about as many elements as its limit allows, and leaves the store empty.
TEST(FileLimits, FilesThatWouldBecomeTooMuchAreRefusedWhileRead) {
  Compressed Z;
  using P = TrepPreviewPages;
  const long long ObjectsPerPage = 50000;
  const std::string Pages = PreparedText(Repeated("<page0 ld=\"0\"/>", P::MaxFilePages + 10));
  const std::string Crowded = PreparedText("<page0>" + Repeated("<s1/>", P::MaxObjectsPerPage + 10) + "</page0>");
  const std::string Long = PreparedText("<page0><s1 x=\"" + std::string(P::MaxElementTextChars, 'a') + "\"/></page0>");
  // A start tag is given up before it is kept whole.
  const std::string LongTag = PreparedText("<page0><s1 " + std::string(4 * P::MaxElementTextChars, 'a') + "/></page0>");
  // Objects enough to pass the memory held long before the count of elements.
  const std::string Heavy = PreparedText(Repeated("<page0 ld=\"0\">" + Repeated("<s1/>", ObjectsPerPage) + "</page0>", 10));
  struct Case {
    const char* Name;
    std::string Bytes;
    bool FileCache;
    const char* Limit;  // empty: the file opens
    long long MaxRead;
  };
  const std::vector<Case> Cases = {
      {"pages", Packed(Pages), false, " pages.", P::MaxFilePages + 3},
      {"objects on one page", Packed(Crowded), false, " objects on one page.", P::MaxObjectsPerPage + 5},
      {"text of one object", Packed(Long), false, " characters of text in one object.", 4},
      {"one start tag", Packed(LongTag), false, " characters of text in one object.", 3},
      {"memory held", Packed(Heavy), false, " MiB in memory.", P::MaxDocumentBytes / 128},
      // The same pages moved to the file cache as they are read take no memory.
      {"memory held, file cache", Packed(Heavy), true, "", 10 * (ObjectsPerPage + 1) + 3},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_LT(C.Bytes.size(), 100u * 1024);
    ReportRun R;
    R.Report.EngineOptions.UseFileCache = C.FileCache;
    R.Report.EngineOptions.MaxMemSize = 1;
    rt::TStringStream In(C.Bytes);
    if (*C.Limit == '\0') {
      ASSERT_NO_THROW(R.Pages().LoadFromStream(In));
      EXPECT_EQ(R.Pages().GetCount(), 10);
      EXPECT_FALSE(R.Pages().PagesItem()->Items(5)->Loaded());
    } else {
      try {
        R.Pages().LoadFromStream(In);
        ADD_FAILURE() << "the file opened";
      } catch (const TrepPreparedLimitError& E) {
        EXPECT_NE(E.Message().find(C.Limit), std::string::npos) << E.Message();
        EXPECT_NE(E.Message().find("at most 100000 pages"), std::string::npos) << E.Message();
      }
      EXPECT_EQ(R.Pages().GetCount(), 0);
    }
    EXPECT_LE(R.Pages().ElementsRead(), C.MaxRead);
  }
}

// What a run of ours saves opens again with the file cache, a page at a time in memory.
TEST(FileLimits, SavedRunsOpenAgainWithTheirPagesInTheFileCache) {
  Compressed Z;
  ReportRun R;
  R.Report.ReportOptions.Compressed = true;
  R.Prepare(60, 45, {"A", "B", "C"});
  R.Finish();
  const std::string File = Saved(R.Pages());
  const std::vector<std::string> Calls = Exported(R.Report);

  ReportRun Other;
  Other.Report.ReportOptions.Compressed = true;
  Other.Report.EngineOptions.UseFileCache = true;
  Other.Report.EngineOptions.MaxMemSize = 0;
  Load(Other.Pages(), File);
  ASSERT_EQ(Other.Pages().GetCount(), 60);
  EXPECT_EQ(Other.Report.Errors().Count(), 0) << Other.Report.Errors().Text();
  EXPECT_GE(Other.Pages().ElementsRead(), 60 * 45 * 3);
  // Every page but the first two went to the file as soon as it was read.
  int InFile = 0;
  for (int I = 0; I < 60; ++I) InFile += Other.Pages().PagesItem()->Items(I)->Loaded() ? 0 : 1;
  EXPECT_EQ(InFile, 58);
  EXPECT_EQ(Exported(Other.Report), Calls);
  // Pages fetched and let go again go back to their copy in the file: it does not grow.
  const std::int64_t Swapped = Other.Pages().XMLDoc().SwapBytes();
  EXPECT_GT(Swapped, 0);
  EXPECT_EQ(Exported(Other.Report), Calls);
  EXPECT_EQ(Other.Pages().XMLDoc().SwapBytes(), Swapped);
  EXPECT_EQ(Saved(Other.Pages()), File);
}

// A file whose pages carry no mark that they may wait in the file cache opens the same way, and a
// copy saved again marks them, so that a partial load of that copy leaves them in it.
TEST(FileLimits, PagesOfAFileThatDoesNotMarkThemGoToTheFileCacheAndAreMarkedWhenSavedAgain) {
  ReportRun R;
  R.Prepare(60, 45, {"A", "B", "C"});
  R.Finish();
  const std::string File = Saved(R.Pages());
  const std::vector<std::string> Calls = Exported(R.Report);
  std::string Unmarked = File;
  for (std::size_t At; (At = Unmarked.find(" ld=\"0\"")) != std::string::npos;) Unmarked.erase(At, 7);
  ASSERT_NE(Unmarked, File);

  ReportRun Other;
  Other.Report.EngineOptions.UseFileCache = true;
  Other.Report.EngineOptions.MaxMemSize = 0;
  Load(Other.Pages(), Unmarked);
  ASSERT_EQ(Other.Pages().GetCount(), 60);
  int InFile = 0;
  for (int I = 0; I < 60; ++I) InFile += Other.Pages().PagesItem()->Items(I)->Loaded() ? 0 : 1;
  EXPECT_EQ(InFile, 58);
  EXPECT_EQ(Exported(Other.Report), Calls);
  const std::string Again = Saved(Other.Pages());
  EXPECT_EQ(Again, File);

  ReportRun Partial;
  rt::TStringStream In(Again);
  Partial.Pages().LoadFromStream(In, true);
  ASSERT_EQ(Partial.Pages().GetCount(), 60);
  EXPECT_FALSE(Partial.Pages().PagesItem()->Items(30)->Loaded());
  EXPECT_EQ(Exported(Partial.Report), Calls);
}

// A page cache of dense pages keeps fewer of them: its objects stay under the cap.
TEST(FileLimits, ThePageCacheKeepsItsObjectsUnderTheCap) {
  ReportRun R;
  R.Report.PreviewOptions.PagesInCache = 50;
  R.Prepare(60, 45);
  R.Finish();
  int MostObjects = 0;
  for (int I = 0; I < 60; ++I) {
    ASSERT_NE(R.Pages().GetPage(I), nullptr);
    MostObjects = std::max(MostObjects, R.Pages().CachedObjects());
  }
  // 45 bands of two memos and the page: 136 objects a page.
  EXPECT_LE(MostObjects, TrepPreviewPages::MaxCachedPageObjects);
  EXPECT_EQ(R.Pages().CachedPages(), TrepPreviewPages::MaxCachedPageObjects / 136);
  // Light pages fill the cache up to PagesInCache.
  ReportRun Light;
  Light.Report.PreviewOptions.PagesInCache = 50;
  Light.Prepare(60, 1);
  Light.Finish();
  for (int I = 0; I < 60; ++I) ASSERT_NE(Light.Pages().GetPage(I), nullptr);
  EXPECT_EQ(Light.Pages().CachedPages(), 50);
}

// Pages built for the cache go with the store without being written to its file cache first: the
// swap file is removed right after, and writing each report's pages back made a server's stop slow.
TEST(FileLimits, BuiltPagesAreNotWrittenBackWhenTheStoreIsClearedOrFreed) {
  for (const bool Freed : {false, true}) {
    SCOPED_TRACE(Freed ? "freed" : "cleared");
    const std::filesystem::path Dir = TempFile(Freed ? "freed" : "cleared");
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    auto Run = std::make_unique<ReportRun>();
    Run->Report.EngineOptions.UseFileCache = true;
    Run->Report.EngineOptions.MaxMemSize = 0;
    Run->Report.EngineOptions.TempDir = Dir.string();
    Run->Prepare(60, 45);
    Run->Finish();
    // The last two pages laid out are still in memory, never written; built, they sit in the
    // page cache with a page read back from the file.
    TrepXMLItem* Last = Run->Pages().PagesItem()->Items(59);
    ASSERT_TRUE(Last->Loaded() && Last->Unloadable());
    ASSERT_FALSE(Run->Pages().PagesItem()->Items(30)->Loaded());
    for (int I : {30, 58, 59}) ASSERT_NE(Run->Pages().GetPage(I), nullptr);
    std::vector<std::filesystem::path> Swap;
    for (const auto& E : std::filesystem::directory_iterator(Dir)) Swap.push_back(E.path());
    ASSERT_EQ(Swap.size(), 1u) << "the swap file";
    // A second name for the swap file shows what is written to it until it goes.
    const std::filesystem::path Kept = Dir / "kept";
    std::filesystem::create_hard_link(Swap[0], Kept);
    const auto Size = std::filesystem::file_size(Kept);
    EXPECT_EQ(Run->Pages().XMLDoc().SwapBytes(), static_cast<std::int64_t>(Size));
    if (Freed) {
      Run.reset();
    } else {
      Run->Pages().Clear();
      EXPECT_EQ(Run->Pages().CachedPages(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(Swap[0])) << "the swap file is removed";
    EXPECT_EQ(std::filesystem::file_size(Kept), Size) << "nothing was written to it first";
    Run.reset();
    std::filesystem::remove_all(Dir);
  }
}
