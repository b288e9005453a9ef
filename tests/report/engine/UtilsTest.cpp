// The engine's shared routines: numbers, splitting, page ranges, brackets, streams, component
// lookup, error reporting and temporary files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rt/Controls.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repClassPicture.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repUtils.h"

namespace {

// Tests the engine's shared routines in repUtils, partly against fixed values and partly against
// the runtime's own answer wherever the engine takes a shorter path of its own. The areas covered
// are number parsing and formatting, name comparison, splitting, page ranges and spans with their
// cap, bracket extraction, and CRC and hex forms of streams. They also include component lookup by
// dotted path, foreground pictures and rectangle overlap, error reporting by silent mode, and
// temporary and program files. Items turns a string list into a vector so a list compares in one
// EXPECT_EQ. TFixture builds a small component tree, registering its form and data module
// globally, for the lookup tests.
std::vector<std::string> Items(const rt::TStrings& L) { return std::vector<std::string>(L.begin(), L.end()); }

using V = std::vector<std::string>;

} // namespace

TEST(EngineNumbers, TextToFloatAcceptsPointAndComma) {
  struct Case {
    const char* Text;
    double Value;
  } Cases[] = {{"1 234,5", 1234.5}, {"1234.5", 1234.5}, {"-0,25", -0.25}, {" 7 ", 7}, {"1e3", 1000}};
  // Either a point or a comma is taken as the decimal mark, spaces are allowed inside and around
  // the number, and an exponent is read.
  for (const Case& C : Cases) EXPECT_DOUBLE_EQ(TextToFloat(C.Text), C.Value) << C.Text;
  // A comma followed by a point, an empty text, letters, and a second point all raise
  // EConvertError.
  for (const char* Bad : {"1,234.5", "", "abc", "1.2.3"}) EXPECT_THROW(TextToFloat(Bad), rt::EConvertError) << Bad;
}

TEST(EngineNumbers, ShortAndFixedTexts) {
  // Whole numbers lose their decimals, others keep two, with -0.125 rounding to "-0.13", and very
  // large values use E notation.
  EXPECT_EQ(FloatToShortText(2), "2");
  EXPECT_EQ(FloatToShortText(2.5), "2.50");
  EXPECT_EQ(FloatToShortText(-0.125), "-0.13");
  EXPECT_EQ(FloatToShortText(1e20), "1E20");
  EXPECT_EQ(FloatToFixedText(3.14159, 2, ','), "3,14");
  EXPECT_EQ(FloatToFixedText(1234567.5, 1, '.'), "1234567.5");
  EXPECT_EQ(FloatToFixedText(2, 0, ','), "2");
  // The tolerance lies between the 0.00005 that FloatsDiffer treats as equal and the 0.0002 it
  // treats as different.
  EXPECT_TRUE(FloatsDiffer(1, 1.0002));
  EXPECT_FALSE(FloatsDiffer(1, 1.00005));
}

TEST(EngineNumbers, AttributeTextsOfFloatsAreTheRuntimes) {
  // Whole numbers take a shorter way: both ways must write the same text at every edge.
  const double Values[] = {0.0, -0.0, 1, -1, 30, 130.5, 1e14, 999999999999999.0, 1e15, -1e15, 1e16, 123456789012345.0,
                           0.1, -2.5e-5, 1e300, 9007199254740993.0, std::nan(""), HUGE_VAL, -HUGE_VAL};
  for (double X : Values) EXPECT_EQ(FloatToAttrText(X), rt::FloatToStr(X)) << X;
}

TEST(EngineText, NamesCompareAsTheRuntimeComparesThem) {
  // ASCII is compared without the runtime; the answer must be the runtime's all the same.
  const char* Names[] = {"", "a", "A", "ab", "AB", "aB", "abc", "b", "F1", "f1", "F10", "@", "`", "[", "{",
                         "\xC3\xA9", "\xC3\x89", "a\xC3\xA9", "A\xC3\x89", "\xE2\x84\xAA", "k", "K"};
  // Every ordered pair of the 22 names, 484 checks in all.
  for (const char* A : Names)
    for (const char* B : Names) EXPECT_EQ(SameNameText(A, B), rt::Utf8CompareText(A, B) == 0) << A << " / " << B;
}

TEST(EngineText, SplitToList) {
  struct Case {
    const char* S;
    const char* Sep;
    V Fields;
  } Cases[] = {
      {"a,,b", ",", {"a", "", "b"}}, {"a,", ",", {"a"}}, {"", ",", {}}, {",", ",", {""}},
      {"a;;b", ";;", {"a", "b"}},     {"abc", ",", {"abc"}},
  };
  // Each list starts with "stale", which must be cleared. Empty fields in the middle stay, one
  // trailing empty field is dropped ("a," gives just "a"), and "," alone gives one empty field.
  for (const Case& C : Cases) {
    rt::TStringList L;
    L.Add("stale");
    SplitToList(C.S, L, C.Sep);
    EXPECT_EQ(Items(L), C.Fields) << C.S;
  }
}

TEST(EngineText, SplitBySeparatorFollowsTheHyperlinkRules) {
  struct Case {
    const char* S;
    V Fields;
  } Cases[] = {
      {"a;b", {"a", "b"}}, {"a", {}},           {"", {}},           {";", {}},
      {"a;b;", {"a", "b;"}}, {"a;;b", {"a", ";b"}}, {"ab;cd;ef", {"ab", "cd", "ef"}},
  };
  // A text with no separator gives no fields. Only the separator right after a field splits: a
  // second one in a row starts the next field (";b"), and a separator at the end stays in the last
  // field ("b;").
  for (const Case& C : Cases) {
    rt::TStringList L;
    SplitBySeparator(L, C.S, ';');
    EXPECT_EQ(Items(L), C.Fields) << C.S;
  }
}

TEST(EngineText, PageRanges) {
  struct Case {
    const char* S;
    int PageCount;
    V Pages;
  } Cases[] = {
      {"1,3-5,8-", 10, {"1", "3", "4", "5", "8", "9", "10"}},
      {"5-3", 10, {}},
      {"2", 10, {"2"}},
      {" 1 - 2 , 4 ", 10, {"1", "2", "4"}},
      {"", 10, {}},
      {"3-", 2, {}},
      // A range stops at the last page; single pages are listed as given.
      {"2-2000000000", 3, {"2", "3"}},
      {"7", 3, {"7"}},
  };
  // "8-" runs to PageCount. A reversed range gives nothing, spaces are ignored, and a range
  // starting past the last page is empty. A range stops at PageCount, while a single page is
  // listed as given.
  for (const Case& C : Cases) {
    rt::TStringList L;
    ParsePageRange(C.S, L, C.PageCount);
    EXPECT_EQ(Items(L), C.Pages) << C.S;
  }
  rt::TStringList L;
  // A non-number, a leading dash and an empty field all raise EConvertError.
  for (const char* Bad : {"1,x", "-3", "1,,2"}) EXPECT_THROW(ParsePageRange(Bad, L, 5), rt::EConvertError) << Bad;
}

TEST(EngineText, PageSpansAreCutToTheDocumentAndTheCap) {
  using S = std::vector<std::pair<int, int>>;
  struct Case {
    const char* Text;
    int PageCount, MaxPages;
    S Spans;
  } Cases[] = {
      {"1,3-5,8-", 10, 100, {{1, 1}, {3, 5}, {8, 10}}},
      {"0-3,7,99", 5, 100, {{1, 3}}},
      {"5-3", 10, 100, {}},
      {"", 10, 100, {}},
      {"2-2000000000", 3, 100, {{2, 3}}},
      {"1-10,1-10,4", 10, 15, {{1, 10}, {1, 5}}},
      {"1-3", 0, 100, {}},
  };
  // Spans are clipped to 1..PageCount, and a span wholly outside is dropped: "0-3,7,99" over 5
  // pages leaves only 1-3. The cap counts pages across spans: with MaxPages 15, "1-10,1-10,4"
  // keeps 10, then 5, then nothing. With 0 pages there are no spans.
  for (const Case& C : Cases) {
    S Got;
    for (const TrepPageSpan& R : ParsePageSpans(C.Text, C.PageCount, C.MaxPages)) Got.emplace_back(R.First, R.Last);
    EXPECT_EQ(Got, C.Spans) << C.Text;
  }
  for (const char* Bad : {"1,x", "x-3"}) {
    // Syntax is checked even when there are no pages to clip to.
    EXPECT_THROW(ParsePageSpans(Bad, 5), rt::EConvertError) << Bad;
    EXPECT_THROW(ParsePageSpans(Bad, 0), rt::EConvertError) << Bad;
  }
  // "1-1000" repeated 40,000 times: the list and the spans stop at the cap.
  std::string Long;
  for (int I = 0; I < 40000; ++I) Long += "1-1000,";
  Long += "1";
  rt::TStringList L;
  ParsePageRange(Long, L, 1000);
  // Both the page list and the spans stop at repMaxPageRangePages pages; with spans of 1000 pages
  // each, that is the cap divided by 1000 spans.
  EXPECT_EQ(L.Count(), repMaxPageRangePages);
  EXPECT_EQ(ParsePageSpans(Long, 1000).size(), static_cast<std::size_t>(repMaxPageRangePages / 1000));
}

TEST(EngineText, ExtractBracketedHonoursNestingAndQuotes) {
  struct Case {
    std::u16string S, Open, Close;
    int I;
    std::u16string Result;
    int NewI, J;
  } Cases[] = {
      {u"[a[b]c]", u"[", u"]", 1, u"a[b]c", 1, 7},
      {u"x [a] y", u"[", u"]", 3, u"a", 3, 5},
      {u"['a]'b]", u"[", u"]", 1, u"'a]'b", 1, 7},
      {u"[\"]\"]", u"[", u"]", 1, u"\"]\"", 1, 5},
      {u"<<sum(x)>> tail", u"<<", u">>", 1, u"sum(x)", 1, 10},
      {u"no bracket", u"[", u"]", 1, u"", 1, 1},
      {u"[a]", u"[", u"]", 9, u"", 9, 9},
  };
  for (const Case& C : Cases) {
    int I = C.I, J = 0;
    EXPECT_EQ(ExtractBracketed(C.S, C.Open, C.Close, I, J), C.Result);
    EXPECT_EQ(I, C.NewI);
    EXPECT_EQ(J, C.J);
  }
}

TEST(EngineStreams, ChecksumIsTheStandardCRC32AndKeepsThePosition) {
  rt::TStringStream S("abc");
  S.SetPosition(2);
  // The value is the CRC-32 of all of "abc", not just the byte after position 2, and the position
  // is restored afterwards.
  EXPECT_EQ(StreamChecksum(S), 0x352441C2u);
  EXPECT_EQ(S.Position(), 2);
  rt::TStringStream Empty("");
  EXPECT_EQ(StreamChecksum(Empty), 0u);
  rt::TStringStream Nine("123456789");
  EXPECT_EQ(StreamChecksum(Nine), 0xCBF43926u);
}

TEST(EngineStreams, HexFormsRoundTrip) {
  rt::TStringStream S(std::string("\x00\x7F\x80\xFFok", 6));
  S.SetPosition(3);
  const std::string Hex = StreamToHex(S);
  // All six bytes come out as upper-case hex even though the position was at 3.
  EXPECT_EQ(Hex, "007F80FF6F6B");
  rt::TMemoryStream Back;
  // Writing starts at position 0 of Back, and the lone trailing digit is dropped.
  HexToStream(Hex + "A", Back);  // an odd last digit is ignored
  EXPECT_EQ(std::string(static_cast<const char*>(Back.Memory()), 6), S.DataString());
  HexToStream("ab", Back);  // written at position 0
  EXPECT_EQ(static_cast<const unsigned char*>(Back.Memory())[0], 0xAB);
  // A character that is not a hex digit raises EConvertError.
  EXPECT_THROW(HexToStream("0G", Back), rt::EConvertError);
}

// ---- Components ----

namespace {

// A form owning a data set and a frame; the frame owns a query; a report on the form.
struct TFixture {
  rt::TCustomForm Form{nullptr};
  rt::TComponent* DataSet = new rt::TComponent(&Form);
  rt::TCustomFrame* Frame = new rt::TCustomFrame(&Form);
  rt::TComponent* Query = new rt::TComponent(Frame);
  TrepReport* Report = new TrepReport(&Form);
  rt::TDataModule Module{nullptr};
  rt::TComponent* Table = new rt::TComponent(&Module);
  // Members are built in declaration order, so Form and Module exist before the components that
  // take them as owners. The names set here are the path segments the lookup tests use.
  TFixture() {
    Form.SetName("MainForm");
    DataSet->SetName("DataSet1");
    Frame->SetName("Frame1");
    Query->SetName("Query1");
    Report->SetName("Report1");
    Module.SetName("Data");
    Table->SetName("Table1");
    rt::RegisterGlobalComponent(&Form);
    rt::RegisterGlobalComponent(&Module);
  }
};

} // namespace

TEST(EngineComponents, FindComponentByPath) {
  TFixture F;
  struct Case {
    rt::TComponent* Owner;
    const char* Path;
    rt::TComponent* Found;
  } Cases[] = {
      {F.Report, "MainForm.DataSet1", F.DataSet},
      {F.Report, "mainform.frame1.query1", F.Query},
      {F.Report, "Data.Table1", F.Table},
      {F.Report, "DataSet1", F.DataSet},   // through the report's owner
      {&F.Form, "Frame1", F.Frame},
      {F.Report, "Nowhere.DataSet1", nullptr},
      {F.Report, "MainForm.Missing", nullptr},
      {F.Report, "Missing", nullptr},
      {F.Frame, "DataSet1", nullptr},     // a frame is no report: no second look
      {nullptr, "DataSet1", nullptr},
  };
  // The first segment of a dotted path is a globally registered name, matched without regard to
  // case, and each later segment is looked up among that component's children. A bare name is also
  // looked up in the report's owner, but a frame gets no such second look. A null owner finds
  // nothing.
  for (const Case& C : Cases) EXPECT_EQ(FindComponentByPath(C.Owner, C.Path), C.Found) << C.Path;
}

TEST(EngineComponents, ComponentFullName) {
  TFixture F;
  rt::TComponent Loose(nullptr);
  Loose.SetName("Loose");
  rt::TComponent Plain(nullptr);
  rt::TComponent* Inner = new rt::TComponent(&Plain);
  Inner->SetName("Inner");
  rt::TCustomFrame Orphan(nullptr);
  Orphan.SetName("Orphan");
  rt::TComponent* InOrphan = new rt::TComponent(&Orphan);
  InOrphan->SetName("X");
  struct Case {
    rt::TComponent* Owner;
    rt::TComponent* Component;
    std::string Name;
  } Cases[] = {
      {F.Report, nullptr, ""},
      {F.Report, &Loose, "Loose"},
      {&F.Form, F.DataSet, "DataSet1"},
      {F.Report, F.DataSet, "DataSet1"},        // the report's owner owns it
      {&F.Module, F.DataSet, "MainForm.DataSet1"},
      {F.Report, F.Table, "Data.Table1"},
      {F.Report, F.Query, "MainForm.Frame1.Query1"},
      {F.Report, InOrphan, "Orphan.X"},
      {F.Report, Inner, ""},                    // owned by something that is no form
  };
  // A component in the same form as the owner, or in the report's owner, gets its bare name.
  // Otherwise every owning form, frame or module is prefixed, down to "MainForm.Frame1.Query1". A
  // component with no owner gives its own name. One owned by a plain component gives "".
  for (const Case& C : Cases) EXPECT_EQ(ComponentFullName(C.Owner, C.Component), C.Name);
}

TEST(EngineComponents, ForegroundPicturesAndRectangles) {
  TrepReport Report(nullptr);
  TrepComponent* Band = new TrepComponent(&Report);
  Band->SetLeft(10);
  Band->SetTop(100);
  TrepPictureView* Picture = new TrepPictureView(Band);
  Picture->SetLeft(5);
  Picture->SetTop(7);
  Picture->SetWidth(20);
  Picture->SetHeight(30);
  TrepPictureView* Background = new TrepPictureView(Band);
  Background->SetName("_pagebackground");
  EXPECT_TRUE(IsForegroundPicture(Picture));
  EXPECT_FALSE(IsForegroundPicture(Background));
  EXPECT_FALSE(IsForegroundPicture(Band));
  EXPECT_FALSE(IsForegroundPicture(nullptr));
  EXPECT_EQ(Picture->Report(), &Report);

  // Positions add the band's offset: X = 10 + 5 = 15, Y = 100 + 7 = 107, X1 = 15 + 20 = 35 and Y1
  // = 107 + 30 = 137.
  TrepRectArea A(*Picture);
  EXPECT_DOUBLE_EQ(A.X, 15);
  EXPECT_DOUBLE_EQ(A.Y, 107);
  EXPECT_DOUBLE_EQ(A.X1, 35);
  EXPECT_DOUBLE_EQ(A.Y1, 137);

  TrepRectArea Touching(35, 0, 50, 107), Overlapping(30, 130, 40, 200);
  // Edges that only touch do not count as overlapping, so InterceptX returns nullptr.
  EXPECT_FALSE(A.InterceptsX(Touching));
  EXPECT_FALSE(A.InterceptsY(Touching));
  EXPECT_EQ(A.InterceptX(Touching), nullptr);
  // The overlap of 15..35 with 30..40 is 30..35 in X, and the other axis is left at 0. InterceptY
  // likewise gives 130..137.
  auto X = A.InterceptX(Overlapping);
  ASSERT_NE(X, nullptr);
  EXPECT_DOUBLE_EQ(X->X, 30);
  EXPECT_DOUBLE_EQ(X->X1, 35);
  EXPECT_DOUBLE_EQ(X->Y, 0);
  auto Y = A.InterceptY(Overlapping);
  ASSERT_NE(Y, nullptr);
  EXPECT_DOUBLE_EQ(Y->Y, 130);
  EXPECT_DOUBLE_EQ(Y->Y1, 137);
  EXPECT_DOUBLE_EQ(Y->X1, 0);
}

TEST(EngineErrors, ReportErrorFollowsTheSilentMode) {
  TrepReport Report(nullptr);
  // simReThrow raises the message as an rt::Exception. SetSilentMode(true) switches to simSilent,
  // which prints nothing. simMessageBoxes writes the message to stderr.
  Report.EngineOptions.SilentMode = simReThrow;
  try {
    ReportError(&Report, "broken template");
    ADD_FAILURE();
  } catch (const rt::Exception& E) {
    EXPECT_STREQ(E.what(), "broken template");
  }
  Report.EngineOptions.SetSilentMode(true);
  EXPECT_EQ(Report.EngineOptions.SilentMode, simSilent);
  testing::internal::CaptureStderr();
  ReportError(&Report, "quiet");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  Report.EngineOptions.SilentMode = simMessageBoxes;
  testing::internal::CaptureStderr();
  ReportError(&Report, "shown");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("shown"), std::string::npos);
}

// ---- Files ----

TEST(EngineFiles, TemporaryFilesAreUniqueEvenAcrossThreads) {
  const auto Dir = std::filesystem::temp_directory_path() / "reputils-temp";
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  std::vector<std::string> Names(64);
  std::vector<std::thread> Threads;
  // 4 threads × 16 names each fill all 64 slots, and every name must be distinct, already created,
  // in Dir and prefixed "rep".
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&, T] {
      for (int K = 0; K < 16; ++K) Names[T * 16 + K] = TempFileNameIn(Dir.string());
    });
  for (auto& T : Threads) T.join();
  std::set<std::string> Unique(Names.begin(), Names.end());
  EXPECT_EQ(Unique.size(), Names.size());
  for (const auto& N : Names) {
    EXPECT_TRUE(std::filesystem::exists(N));
    EXPECT_EQ(std::filesystem::path(N).parent_path(), Dir);
    EXPECT_EQ(std::filesystem::path(N).filename().string().substr(0, 3), "rep");
  }
  std::filesystem::remove_all(Dir);
  // Once Dir is gone, TempFileNameIn raises EFCreateError rather than creating the folder.
  EXPECT_THROW(TempFileNameIn(Dir.string()), rt::EFCreateError);

  const std::string InTemp = TempFileName();
  EXPECT_EQ(InTemp.rfind(TempPath(), 0), 0u);
  std::filesystem::remove(InTemp);
}

TEST(EngineFiles, TheProcesssFolderIsMadeAgainWhenACleanerRemovedIt) {
  const std::string Folder = ProcessTempPath();
  std::filesystem::remove(TempFileName());
  std::filesystem::remove_all(Folder);
  // Files made on several threads at once, all in one folder made again.
  std::vector<std::string> Names(8);
  std::vector<std::thread> Threads;
  // The process folder was removed, so these concurrent calls must make one new folder with a
  // different name and put every file inside it.
  for (std::size_t T = 0; T < Names.size(); ++T) Threads.emplace_back([&Names, T] { Names[T] = TempFileName(); });
  for (auto& T : Threads) T.join();
  const std::string Again = ProcessTempPath();
  EXPECT_NE(Again, Folder);
  EXPECT_TRUE(std::filesystem::is_directory(Again));
  for (const std::string& N : Names) {
    EXPECT_EQ(N.rfind(Again, 0), 0u) << N;
    EXPECT_TRUE(std::filesystem::exists(N));
    std::filesystem::remove(N);
  }
}

TEST(EngineFiles, TheProgramsOwnFolder) {
  EXPECT_TRUE(std::filesystem::exists(ExeFileName()));
  // ExeDirectory ends in '/', so joining it with the file name gives back ExeFileName.
  EXPECT_EQ(ExeDirectory().back(), '/');
  EXPECT_EQ(ExeDirectory() + std::filesystem::path(ExeFileName()).filename().string(), ExeFileName());
  EXPECT_EQ(ToBackslashPath("a/b/c"), "a\\b\\c");
}
