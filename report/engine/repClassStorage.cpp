// The report as a file: decompression and decryption around the XML form, the run-time options
// a load must not change, the data page every report has, its collections as nested items, and
// reading and writing through I/O transports.
#include <sys/stat.h>

#include <vector>

#include "platform/rt/Budget.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repClassData.h"
#include "report/engine/repClassPage.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repExpression.h"
#include "report/engine/repIOTransport.h"
#include "report/engine/repRes.h"
#include "report/engine/repReportStorage.h"
#include "report/engine/repUtils.h"
#include "report/engine/repXML.h"
#include "report/engine/repXMLSerializer.h"
#include "report/engine/repZLib.h"

// The two factories are tested before each use: when one is empty, LoadFromStream and SaveToStream
// skip its layer, so the XML is read or written without decompression or encryption.
TrepCompressorClass DefaultCompressorClass;
TrepCrypterClass DefaultCrypterClass;

// ---------------------------------------------------------------------------------------------
// Compressor and crypter bases

TrepCustomCompressor::~TrepCustomCompressor() {
  // Removed while open: its blocks are freed at the close, before its disk is given back, so
  // another copy cannot take that disk while the blocks are still there.
  if (!FTempFile.empty()) std::remove(FTempFile.c_str());
  FStream.reset();
}

void TrepCustomCompressor::CreateStream() {
  // Load and save both set IsRT3File, so on those paths the unpacked copy is always held in
  // memory. A temporary file in TempDir is made only for a non-RT3 compressor whose report has
  // UseFileCache on.
  if (IsRT3File || Report == nullptr || !Report->EngineOptions.UseFileCache) {
    FStream = std::make_unique<rt::TMemoryStream>();
    return;
  }
  FTempFile = TempFileNameIn(Report->EngineOptions.TempDir);
  // The unpacked copy counts against the disk share of the client it is read for.
  FStream = std::make_unique<rt::TBudgetedFileStream>(FTempFile, rt::fmCreate);
}

void TrepCustomCrypter::CreateStream() { FStream = std::make_unique<rt::TMemoryStream>(); }

bool TrepZLibCompressor::Decompress(rt::TStream& Source) {
  // False means the source is not zlib data. The caller then keeps reading its original stream, as
  // LoadFromStream does.
  if (!StartsZLibStream(Source)) return false;
  const std::int64_t Start = Source.Position();
  // Size counts only the bytes after the current position. For a Cap of 6400 bytes, the refusal
  // below is for more than 6400 + 100 + 1024 = 7524 remaining bytes.
  const std::int64_t Size = Source.Size() - Start;
  if (!FStream) CreateStream();
  // Prepared pages unpacked into the file cache's temporary file may be larger than what is held
  // in memory.
  const std::int64_t Cap = !IsRT3File && FTempFile.size() > 0 ? MaxPreparedInflatedSize : MaxReportInflatedSize;
  // The reader is told the cap passed, in words (not "it holds no pages").
  const std::string TooLarge = "it unpacks to more than " + rt::ByteCountText(Cap) + ", the most a compressed " +
                               (Cap == MaxPreparedInflatedSize ? "prepared report" : "report") + " may unpack to here";
  // Data longer than the largest stream that could unpack within the cap is refused unread.
  if (Size > Cap + Cap / 64 + 1024) throw EZInflateLimitError(TooLarge);
  // Emptied and rewound so that bytes from an earlier use of this stream cannot follow the new
  // data.
  FStream->SetSize(0);
  FStream->SetPosition(0);
  try {
    InflateStream(Source, *FStream, Cap);
  } catch (const EZInflateLimitError&) {
    // Only the limit error is rethrown, with the message that names this cap; any other error from
    // InflateStream passes through unchanged.
    throw EZInflateLimitError(TooLarge);
  }
  // Rewound so the caller reads the unpacked data from its start.
  FStream->SetPosition(0);
  return true;
}

void TrepZLibCompressor::Compress(rt::TStream& Dest) {
  // FStream holds the XML, or the encrypted XML when a crypter wrote into it; all of it is packed
  // into Dest.
  FStream->SetPosition(0);
  CompressStream(*FStream, Dest, zcDefault);
}

namespace {

std::string ShiftPassword(const std::string& Password, int Delta) {
  std::u16string U = rt::Utf8ToUtf16(Password);
  // Each UTF-16 unit moves by Delta, modulo 65536; the added 65536 keeps a negative Delta from
  // going below zero. For example, unit 5 with -10 gives 65531, and +10 gives 5 back.
  for (char16_t& C : U) C = static_cast<char16_t>((static_cast<unsigned>(C) + 65536u + Delta) & 0xFFFF);
  return rt::Utf16ToUtf8(U);
}

bool FileExists(const std::string& Name) {
  struct stat St {};
  // True only for an existing regular file: a folder or a missing path gives false.
  return ::stat(Name.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

std::string FolderOf(const std::string& Path) {
  const auto P = Path.find_last_of("\\/");
  // The folder keeps its trailing separator: "a/b.fr3" gives "a/", and a path without a separator
  // gives an empty string.
  return P == std::string::npos ? std::string() : Path.substr(0, P + 1);
}

std::string FilePartOf(const std::string& Path) {
  const auto P = Path.find_last_of("\\/");
  // "a\\b.fr3" gives "b.fr3"; a path without a separator is returned whole.
  return P == std::string::npos ? Path : Path.substr(P + 1);
}

} // namespace

// The two shifts undo each other: SaveToStream stores the encoded form in files without
// encryption, and LoadFromStream decodes it after the load.
std::string EncodeReportPassword(const std::string& Password) { return ShiftPassword(Password, -10); }
std::string DecodeReportPassword(const std::string& Password) { return ShiftPassword(Password, 10); }

// ---------------------------------------------------------------------------------------------
// Loading and saving

void TrepReport::LoadFromStream(rt::TStream& Stream) {
  // Cleared so that only this load's errors are reported at the end.
  FErrors.Clear();
  rt::TStream* Source = &Stream;
  std::unique_ptr<TrepCustomCompressor> Compressor;
  std::unique_ptr<TrepCustomCrypter> Crypter;
  bool Crypted = false;

  if (DefaultCompressorClass) {
    try {
      Compressor = DefaultCompressorClass();
      Compressor->Report = this;
      Compressor->IsRT3File = true;
      Compressor->CreateStream();
      // Source moves to the unpacked copy only when the stream was zlib data.
      if (Compressor->Decompress(Stream)) Source = Compressor->Stream();
    } catch (const rt::EMemoryLimit&) {
      // Past what the load may hold: the load ends with the limit, not as a broken file.
      throw;
    } catch (const std::exception&) {
      // Nothing of the file has been read yet and no option has been touched, so returning here
      // leaves the report as it was.
      FErrors.Add(ResourceTable().Get("clDecompressError"));
      ReportErrors();
      return;
    }
  }
  // The password comes from HiddenPassword before any decryption, and Decrypt receives it in the
  // ANSI code page.
  ReportOptions.Password = ReportOptions.HiddenPassword;
  if (DefaultCrypterClass) {
    try {
      Crypter = DefaultCrypterClass();
      Crypter->CreateStream();
      // Crypted means the source was encrypted and is now read from the crypter's stream; it later
      // skips the password check and the decoding in Restore.
      Crypted = Crypter->Decrypt(*Source, rt::Utf16ToAnsi(rt::Utf8ToUtf16(ReportOptions.Password)));
      if (Crypted) Source = Crypter->Stream();
    } catch (const rt::EMemoryLimit&) {
      throw;
    } catch (const std::exception&) {
      FErrors.Add(ResourceTable().Get("clDecryptError"));
      ReportErrors();
      return;
    }
  }

  // What belongs to the caller, not to the file.
  EngineOptions.PrintIfEmpty = true;
  // PrintIfEmpty is set to true just before this copy, so a file that does not store it leaves it
  // true. Restore puts this copy back but keeps the value the file loaded.
  TrepEngineOptions SavedEngine;
  SavedEngine.Assign(EngineOptions);
  SavedEngine.AssignThreadProps(EngineOptions);
  TrepPreviewOptions SavedPreview;
  SavedPreview.Assign(PreviewOptions);
  const std::string SavedIniFile = IniFile;
  TrepCustomPreview* SavedPreviewControl = FPreview;
  const bool SavedOldStyleProgress = OldStyleProgress, SavedShowProgress = ShowProgress, SavedStoreInDFM = StoreInDFM;

  // StreamLoaded falls to false when the XML read raises rt::Exception; ProcessIOTransport returns
  // it for reads.
  StreamLoaded = true;
  // LoadStream may point into the compressor's or crypter's stream, which is freed at return, so
  // Restore clears it first.
  LoadStream = Source;
  auto Restore = [&] {
    LoadStream = nullptr;
    // Every loaded report gets its data page before the dataset list is rebuilt.
    CheckDataPage();
    if (!EngineOptions.UseGlobalDataSetList) {
      std::vector<TrepDataSet*> Kept;
      for (int I = 0; I < FDataSets->Count(); ++I) {
        TrepDataSet* D = FDataSets->Items(I)->DataSet();
        if (D == nullptr) continue;
        // A dataset is replaced by the enabled dataset of the same user name when one exists.
        // Without such a match, it is dropped if its owner is something other than a
        // TrepComponent; null entries are dropped too.
        if (TrepDataSetItem* E = FEnabledDataSets->Find(D->UserName()); E != nullptr && E->DataSet() != nullptr)
          D = E->DataSet();
        else if (D->Owner() != nullptr && dynamic_cast<TrepComponent*>(D->Owner()) == nullptr)
          continue;
        Kept.push_back(D);
      }
      FDataSets->Clear();
      for (TrepDataSet* D : Kept) FDataSets->Add(D);
    }
    // These five engine flags belong to the file: they are kept across the restore of the caller's
    // engine options.
    const bool ConvertNulls = EngineOptions.ConvertNulls, IgnoreDevByZero = EngineOptions.IgnoreDevByZero,
               IgnoreExprError = EngineOptions.IgnoreExprError, DoublePass = EngineOptions.DoublePass,
               PrintIfEmpty = EngineOptions.PrintIfEmpty;
    EngineOptions.Assign(SavedEngine);
    EngineOptions.AssignThreadProps(SavedEngine);
    EngineOptions.ConvertNulls = ConvertNulls;
    EngineOptions.IgnoreDevByZero = IgnoreDevByZero;
    EngineOptions.IgnoreExprError = IgnoreExprError;
    EngineOptions.DoublePass = DoublePass;
    EngineOptions.PrintIfEmpty = PrintIfEmpty;
    // The outline, thumbnail and page-cache settings come from the file; the rest of the preview
    // options come back from the copy.
    const bool OutlineVisible = PreviewOptions.OutlineVisible, OutlineExpand = PreviewOptions.OutlineExpand,
               ThumbnailVisible = PreviewOptions.ThumbnailVisible;
    const int OutlineWidth = PreviewOptions.OutlineWidth, PagesInCache = PreviewOptions.PagesInCache;
    PreviewOptions.Assign(SavedPreview);
    PreviewOptions.OutlineVisible = OutlineVisible;
    PreviewOptions.OutlineExpand = OutlineExpand;
    PreviewOptions.ThumbnailVisible = ThumbnailVisible;
    PreviewOptions.OutlineWidth = OutlineWidth;
    PreviewOptions.PagesInCache = PagesInCache;
    IniFile = SavedIniFile;
    FPreview = SavedPreviewControl;
    OldStyleProgress = SavedOldStyleProgress;
    ShowProgress = SavedShowProgress;
    StoreInDFM = SavedStoreInDFM;
    // Only an unencrypted file holds the encoded password; a decrypted one holds it as written.
    if (!Crypted) ReportOptions.Password = DecodeReportPassword(ReportOptions.Password);
  };

  try {
    // An OnLoad handler that returns true has read the stream itself, and the component's own XML
    // reading is skipped.
    if (!GlobalFR2Events().OnLoad || !GlobalFR2Events().OnLoad(this, *Source)) TrepComponent::LoadFromStream(*Source);
  } catch (const rt::Exception& E) {
    StreamLoaded = false;
    // Invalid XML after decryption is reported as a wrong password. The errors are reported at the
    // end only if the report is accepted.
    if (Crypted && dynamic_cast<const TrepInvalidXMLException*>(&E) != nullptr)
      FErrors.Add("Invalid password");
    else
      FErrors.Add(E.Message());
  } catch (...) {
    // Any other exception restores the caller's options before it propagates.
    Restore();
    throw;
  }
  Restore();

  // A load for information only keeps the report options and clears everything else.
  if (ReportOptions.Info) {
    TrepReportOptions Info;
    Info.Assign(ReportOptions);
    Clear();
    ReportOptions.Assign(Info);
    return;
  }
  // No password check when reloading, in thread-safe mode, or after decryption, since decrypting
  // already used the password.
  bool Accepted = Reloading || EngineOptions.EnableThreadSafe || Crypted;
  if (!Accepted) {
    try {
      Accepted = ReportOptions.CheckPassword();
    } catch (...) {
      // A refusal reported by raising must not leave the protected report behind.
      Clear();
      throw;
    }
  }
  // A refused password clears the report without reporting the load's errors.
  if (!Accepted) Clear();
  else if (FErrors.Count() > 0) ReportErrors();
}

// Layers from inside out: the XML goes to the crypter's stream, then to the compressor's stream,
// then to Stream. Each one is chosen only when its factory is set and the options ask for it.
void TrepReport::SaveToStream(rt::TStream& Stream, bool SaveChildren, bool SaveDefaultValues, bool) {
  std::unique_ptr<TrepCustomCompressor> Compressor;
  std::unique_ptr<TrepCustomCrypter> Crypter;
  rt::TStream* Target = &Stream;
  if (ReportOptions.Compressed && DefaultCompressorClass) {
    Compressor = DefaultCompressorClass();
    Compressor->Report = this;
    Compressor->IsRT3File = true;
    Compressor->CreateStream();
    Target = Compressor->Stream();
  }
  if (!ReportOptions.Password.empty() && DefaultCrypterClass) {
    Crypter = DefaultCrypterClass();
    Crypter->CreateStream();
    Target = Crypter->Stream();
  }
  const std::string Password = ReportOptions.Password;
  // PrevPassword receives the password before encoding.
  ReportOptions.PrevPassword = Password;
  // Without encryption, the file carries the encoded password; the value before encoding is put
  // back after the write, on both paths.
  if (!Crypter) ReportOptions.Password = EncodeReportPassword(Password);
  TrepCustomPreview* SavedPreviewControl = FPreview;
  // FPreview stays null during the write and is restored on both paths.
  FPreview = nullptr;
  try {
    TrepComponent::SaveToStream(*Target, SaveChildren, SaveDefaultValues, false);
  } catch (...) {
    ReportOptions.Password = Password;
    FPreview = SavedPreviewControl;
    throw;
  }
  ReportOptions.Password = Password;
  FPreview = SavedPreviewControl;
  if (Crypter) {
    // The encrypted XML goes into the compressor's stream when compressing, so the compressor
    // packs the encrypted bytes.
    rt::TStream& Dest = Compressor ? *Compressor->Stream() : Stream;
    Crypter->Crypt(Dest, Password);
  }
  if (Compressor) Compressor->Compress(Stream);
}

void TrepReport::CheckDataPage() {
  // The search stops at the first data page found; only a report without one gets a new page.
  for (TrepComponent* C : Objects())
    if (dynamic_cast<TrepDataPage*>(C) != nullptr) return;
  auto* Page = PlaceIn(this, std::make_unique<TrepDataPage>(nullptr));
  // The name "Data" is used unless another object has it already.
  if (FindObject("Data") == nullptr) Page->SetName("Data");
  else Page->CreateUniqueName(this);
  // The page is moved to index 0, ahead of all other pages.
  Objects().Move(Objects().IndexOf(Page), 0);
  std::vector<TrepComponent*> Components;
  for (TrepComponent* C : AllObjects())
    if (dynamic_cast<TrepDialogComponent*>(C) != nullptr) Components.push_back(C);
  // Each dialog component is moved onto the page, in a row at top 20: three of them stand at left
  // 60, 124 and 188.
  int Left = 60;
  for (TrepComponent* C : Components) {
    C->SetParent(Page);
    C->SetTop(20);
    C->SetLeft(Left);
    Left += 64;
  }
}

void TrepReport::WriteNestedProperties(TrepXMLItem* Item, rt::TObject* Ancestor) {
  // An inherited report writes its variables and styles as differences from its parent's.
  auto* Parent = dynamic_cast<TrepReport*>(Ancestor);
  // Datasets are written in full, with no ancestor to compare against; an empty collection writes
  // no element.
  if (FDataSets->Count() > 0) WriteCollectionToXML(FDataSets.get(), "Datasets", Item, nullptr, this);
  if (FVariables->Count() > 0)
    WriteCollectionToXML(FVariables.get(), "Variables", Item, Parent ? &Parent->Variables() : nullptr, this);
  if (FStyles->Count() > 0)
    WriteCollectionToXML(FStyles.get(), "Styles", Item, Parent ? &Parent->Styles() : nullptr, this);
}

bool TrepReport::ReadNestedProperty(TrepXMLItem* Item) {
  const std::string& N = Item->Name();
  // An inherited report holds its parent's collections already: its own file lists every
  // dataset again and its variables and styles as differences.
  const bool Inherited = FParentReportObject != nullptr;
  // Names match without regard to letter case. False leaves the item to the caller.
  if (rt::Utf8CompareText(N, "Datasets") == 0) {
    // Cleared first so that the parent's datasets are not listed twice.
    if (Inherited) FDataSets->Clear();
    ReadCollectionFromXML(FDataSets.get(), Item, this);
    return true;
  }
  if (rt::Utf8CompareText(N, "Variables") == 0) {
    ReadCollectionFromXML(FVariables.get(), Item, this, Inherited);
    return true;
  }
  if (rt::Utf8CompareText(N, "Styles") == 0) {
    ReadCollectionFromXML(FStyles.get(), Item, this, Inherited);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Files and transports

bool TrepReport::ProcessIOTransport(TrepCustomIOTransport* Filter, const std::string& AFileName,
                                    TrepFilterAccess fAccess) {
  // Without a filter, nothing is opened and the result is false.
  if (Filter == nullptr) return false;
  Filter->FilterAccess = fAccess;
  // The filter takes the file-name part of the report's name only when neither name is given.
  if (AFileName.empty() && Filter->FileName.empty()) Filter->FileName = FilePartOf(FileName);
  Filter->Report = this;
  bool Result = false;
  rt::TStream* S = nullptr;
  try {
    Result = Filter->OpenFilter();
    if (Result) {
      S = Filter->GetStream(AFileName);
      // DoFilterProcessStream returning true means the filter handled the stream itself, so
      // nothing is loaded or saved.
      if (S != nullptr && !Filter->DoFilterProcessStream(S, this)) {
        if (fAccess == faRead) {
          LoadFromStream(*S);
          // A read returns StreamLoaded; a write returns OpenFilter's result.
          Result = StreamLoaded;
        } else {
          SaveToStream(*S, true, false, false);
        }
      }
      // A name the filter settled on becomes the report's FileName.
      if (!Filter->FileName.empty()) FileName = Filter->FileName;
      if (S != nullptr) Filter->FreeStream(S, AFileName);
      // Nulled after FreeStream so the handler below cannot abandon a stream already freed.
      S = nullptr;
    }
  } catch (...) {
    // A write that failed half way must not replace the file it was meant for.
    if (S != nullptr && fAccess == faWrite) TrepIOTransportFile::AbandonStream(S);
    // The filter is closed and detached from the report on both paths.
    Filter->CloseFilter();
    Filter->Report = nullptr;
    throw;
  }
  Filter->CloseFilter();
  Filter->Report = nullptr;
  return Result;
}

bool TrepReport::LoadFromFile(const std::string& AFileName, bool ExceptionIfNotFound) {
  // FileName is set again after the load, so the requested name wins over any name the transport
  // gave it.
  Clear();
  FileName = AFileName;
  const bool Exists = FileExists(AFileName);
  // A missing file returns false when ExceptionIfNotFound is off; when it is on, the transport is
  // still run and its failure raises.
  if (!Exists && !ExceptionIfNotFound) return false;
  TrepIOTransportFile Transport(nullptr, true);
  const bool Loaded = ProcessIOTransport(&Transport, AFileName, faRead);
  FileName = AFileName;
  // True only if the file existed and the load succeeded.
  return Exists && Loaded;
}

void TrepReport::SaveToFile(const std::string& AFileName) {
  // The parent is found next to the child wherever the pair is moved.
  FParentReport = RelativeParentReportName(FParentReport, AFileName);
  TrepIOTransportFile Transport(nullptr, true);
  // BasePath is the folder of the target, with its trailing separator.
  Transport.BasePath = FolderOf(AFileName);
  ProcessIOTransport(&Transport, AFileName, faWrite);
}

bool TrepReport::LoadFromFilter(TrepCustomIOTransport* Filter, const std::string& AFileName) {
  return ProcessIOTransport(Filter, AFileName, faRead);
}

bool TrepReport::SaveToFilter(TrepCustomIOTransport* Filter, const std::string& AFileName) {
  return ProcessIOTransport(Filter, AFileName, faWrite);
}
