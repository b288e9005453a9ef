// Prepared reports opened from files for several clients at once: one client fills its share of
// the opened files' memory and of the disk (the file cache and unpacked copies) and is refused
// past it with the limit named, while another client's file still opens and its pages still go
// to the file cache.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rt/Budget.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repReportStorage.h"
#include "report/engine/repXML.h"
#include "tests/report/TemplatePage.h"

namespace {

// Pages of a few rows each, as a prepared-report file (plain or compressed).
std::string PreparedFile(int PageCount, bool Compress) {
  TTemplatePage T(40);
  TrepPreviewPages& P = T.BeginPrepare();
  for (int I = 0; I < PageCount; ++I) {
    P.AddPage(T.Page);
    for (int R = 0; R < 4; ++R) {
      T.Band->SetTop(R * 40);
      T.Shape->SetWidth(100 + I + R);
      P.AddObject(T.Band);
    }
  }
  P.Finish();
  T.Report.ReportOptions.Compressed = Compress;
  rt::TStringStream S;
  P.SaveToStream(S);
  return S.DataString();
}

// A file opened for the client current on the calling thread, as the viewer opens an upload:
// pages past the memory budget go to the file cache.
struct TOpened {
  TTemplatePage T{40};
  std::string Error;
  explicit TOpened(const std::string& Bytes, bool FileCache = false) {
    T.Report.EngineOptions.UseFileCache = FileCache;
    T.Report.EngineOptions.MaxMemSize = 0;
    rt::TStringStream In(Bytes);
    try {
      T.Pages().LoadFromStream(In);
    } catch (const std::exception& E) {
      Error = E.what();
    }
  }
  bool Ok() const { return Error.empty() && const_cast<TTemplatePage&>(T).Pages().GetCount() > 0; }
};

// Other limits for one budget while it lives.
struct TLimits {
  rt::TSharedBudget& B;
  rt::TSharedBudget::TLimits Before;
  TLimits(rt::TSharedBudget& Budget, std::int64_t Total, std::int64_t Share)
      : B(Budget), Before(Budget.SetLimits({Total, Share})) {}
  ~TLimits() { B.SetLimits(Before); }
};

struct TCompressor {
  TCompressor() { DefaultCompressorClass = [] { return std::make_unique<TrepZLibCompressor>(nullptr); }; }
  ~TCompressor() { DefaultCompressorClass = nullptr; }
};

}  // namespace

TEST(ClientShares, OpenedFilesMemoryIsSharedOutPerClient) {
  rt::TSharedBudget& Opened = TrepPreviewPages::OpenedFilesBudget();
  const std::string File = PreparedFile(200, false);
  std::int64_t One = 0;
  {
    rt::TClientScope Scope("measure");
    TOpened Probe(File);
    ASSERT_TRUE(Probe.Ok()) << Probe.Error;
    One = Opened.InUse("measure");
  }
  ASSERT_GT(One, 0);
  EXPECT_EQ(Opened.InUse("measure"), 0) << "a closed file gives its part back";
  // The process holds six such files, one client two and a half of them.
  const std::int64_t Share = 2 * One + One / 2;
  TLimits L(Opened, Opened.InUse() + 6 * One + (4 << 20), Share);
  std::vector<std::unique_ptr<TOpened>> Flood;
  std::string Refusal;
  {
    rt::TClientScope Scope("10.0.0.1");
    for (int I = 0; I < 6 && Refusal.empty(); ++I) {
      Flood.push_back(std::make_unique<TOpened>(File));
      Refusal = Flood.back()->Error;
    }
    EXPECT_LE(Opened.InUse("10.0.0.1"), Share);
  }
  EXPECT_EQ(Flood.size(), 3u) << "two files fit the share, the third is refused";
  EXPECT_EQ(Opened.InUse("10.0.0.1"), 2 * One) << "the refused file holds nothing";
  EXPECT_NE(Refusal.find("this address"), std::string::npos) << Refusal;
  EXPECT_NE(Refusal.find(rt::ByteCountText(Share)), std::string::npos) << "the limit is named: " << Refusal;
  {
    rt::TClientScope Scope("10.0.0.2");
    TOpened Other(File);
    EXPECT_TRUE(Other.Ok()) << "another client's file opens: " << Other.Error;
  }
  // Freed on another thread's scope, the parts go back to the client that took them.
  {
    rt::TClientScope Scope("10.0.0.2");
    Flood.clear();
  }
  EXPECT_EQ(Opened.InUse("10.0.0.1"), 0);
}

TEST(ClientShares, TheFileCacheAndUnpackedCopiesCountAgainstTheClientsDiskShare) {
  TCompressor Compressor;
  rt::TSharedBudget& Disk = rt::TempDiskBudget();
  const std::string Plain = PreparedFile(300, false);
  const std::string Packed = PreparedFile(300, true);
  ASSERT_LT(Packed.size() * 4, Plain.size());
  std::int64_t Swapped = 0, Peak = 0;
  {
    rt::TClientScope Scope("measure");
    Disk.ResetPeak();
    const std::int64_t Base = Disk.InUse();
    TOpened Probe(Packed, true);
    ASSERT_TRUE(Probe.Ok()) << Probe.Error;
    Swapped = Probe.T.Pages().XMLDoc().SwapBytes();
    Peak = Disk.Peak() - Base;
  }
  ASSERT_GT(Swapped, 0);
  EXPECT_GE(Peak, static_cast<std::int64_t>(Plain.size())) << "the unpacked copy is counted while it is read";
  EXPECT_EQ(Disk.InUse("measure"), 0);

  struct Case {
    const char* What;
    std::int64_t Share;
    bool Opens, InFileCache;
  } Cases[] = {
      {"room for the copy and the cache", Peak + Peak / 4, true, true},
      {"no room for the unpacked copy", static_cast<std::int64_t>(Plain.size()) / 2, false, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TLimits L(Disk, Disk.InUse() + 4 * Peak, C.Share);
    std::unique_ptr<TOpened> First;
    {
      rt::TClientScope Scope("10.0.0.1");
      First = std::make_unique<TOpened>(Packed, true);
      EXPECT_LE(Disk.InUse("10.0.0.1"), C.Share);
    }
    EXPECT_EQ(First->Ok(), C.Opens) << First->Error;
    EXPECT_EQ(First->T.Pages().XMLDoc().SwapBytes() > 0, C.InFileCache);
    if (!C.Opens) {
      EXPECT_NE(First->Error.find("one address may use (" + rt::ByteCountText(C.Share)), std::string::npos)
          << First->Error;
      EXPECT_EQ(Disk.InUse("10.0.0.1"), 0) << "the refused file's copy is gone";
      continue;
    }
    // A second file of the same client finds most of its share taken: its pages stay in memory;
    // another client's still go to the file cache.
    {
      rt::TClientScope Scope("10.0.0.1");
      TOpened Second(Packed, true);
      EXPECT_TRUE(Second.Ok()) << Second.Error;
      EXPECT_LT(Second.T.Pages().XMLDoc().SwapBytes(), Swapped);
      EXPECT_LE(Disk.InUse("10.0.0.1"), C.Share);
    }
    rt::TClientScope Scope("10.0.0.2");
    TOpened Other(Packed, true);
    EXPECT_TRUE(Other.Ok()) << Other.Error;
    EXPECT_GT(Other.T.Pages().XMLDoc().SwapBytes(), 0) << "another client's pages go to the file cache";
  }
}
