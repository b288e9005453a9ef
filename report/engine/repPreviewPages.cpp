// The prepared-pages store: filling it while a report is laid out, rebuilding pages, editing,
// saving and loading. The export driver and page drawing are in repPreviewPagesExport.cpp, the
// dictionary and the outline in repPreviewPagesOutline.cpp.
#include "report/engine/repPreviewPages.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/gfx/Picture.h"
#include "platform/rt/FastCast.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repClassBand.h"
#include "report/engine/repIOTransport.h"
#include "report/engine/repPostProcessor.h"
#include "report/engine/repReportStorage.h"
#include "report/engine/repRes.h"
#include "report/engine/repUtils.h"
#include "report/engine/repXMLSerializer.h"
#include "report/engine/repZLib.h"

namespace {

std::u16string U16(std::string_view S) { return rt::Utf8ToUtf16(S); }
std::string U8(std::u16string_view S) { return rt::Utf16ToUtf8(S); }

bool IsWholePageName(std::string_view Name) { return rt::SameText(Name, "TrepReportPage") || rt::SameText(Name, "TrepDMPPage"); }

std::u16string_view Trimmed(std::u16string_view S) {
  std::size_t B = 0, E = S.size();
  while (B < E && S[B] == u' ') ++B;
  while (E > B && S[E - 1] == u' ') --E;
  return S.substr(B, E - B);
}

// Attribute reads of untrusted elements: a damaged character reference reads as absent.
std::u16string SafeProp(const TrepXMLItem* Item, std::string_view Name) {
  try {
    return Item->Prop(Name);
  } catch (const rt::EConvertError&) {
    return {};
  }
}

bool ReadInt(const TrepXMLItem* Item, std::string_view Name, int& Value) {
  const std::u16string V = SafeProp(Item, Name);
  if (V.empty()) return false;
  long long N = 0;
  if (!rt::TryStrToInt64(U8(V), N) || N < INT_MIN || N > INT_MAX) return false;
  Value = static_cast<int>(N);
  return true;
}

int IntOr(const TrepXMLItem* Item, std::string_view Name, int Default) {
  int V = Default;
  ReadInt(Item, Name, V);
  return V;
}

bool ReadFloat(const TrepXMLItem* Item, std::string_view Name, double& Value) {
  const std::u16string V = SafeProp(Item, Name);
  if (V.empty()) return false;
  try {
    const double D = TextToFloat(U8(V));
    if (!std::isfinite(D)) return false;
    Value = D;
    return true;
  } catch (const rt::EConvertError&) {
    return false;
  }
}

double FloatOr(const TrepXMLItem* Item, std::string_view Name, double Default) {
  double V = Default;
  ReadFloat(Item, Name, V);
  return V;
}

// Whole pixels with halves to even; values beyond the integer range are held at its ends.
int RoundPixels(double V) {
  if (!(V > INT_MIN)) return INT_MIN;
  if (!(V < INT_MAX)) return INT_MAX;
  return static_cast<int>(std::nearbyint(V));
}

// A number written the way the runtime writes floats.
std::string FloatText(double V) { return rt::FloatToStr(V); }

// "page<N>": N, or false when the rest is no number of at most MaxDigits digits.
bool PageElementNumber(std::string_view Name, int MaxDigits, int& N) {
  if (Name.size() < 5 || !rt::SameText(Name.substr(0, 4), "page")) return false;
  std::string_view Rest = Name.substr(4);
  bool Negative = false;
  if (!Rest.empty() && Rest[0] == '-') {
    Negative = true;
    Rest.remove_prefix(1);
  }
  if (Rest.empty() || static_cast<int>(Rest.size()) > MaxDigits) return false;
  int V = 0;
  for (char C : Rest) {
    if (C < '0' || C > '9') return false;
    V = V * 10 + (C - '0');
  }
  N = Negative ? -V : V;
  return true;
}

std::unique_ptr<TrepComponent> NewComponentLike(const TrepComponent* Obj) {
  rt::TObject* O = Obj->ClassType()->NewInstance();
  auto* C = dynamic_cast<TrepComponent*>(O);
  if (C == nullptr) {
    delete O;
    throw rt::EClassNotFound("Class " + Obj->ClassType()->ClassName() + " cannot be copied");
  }
  return std::unique_ptr<TrepComponent>(C);
}

std::unique_ptr<TrepReportPage> NewPageOfClass(std::string_view ClassName) {
  rt::TClass C = rt::GetClass(ClassName);
  if (C != nullptr && C->InheritsFrom(TrepReportPage::ClassInfo())) {
    rt::TObject* O = C->NewInstance();
    if (auto* P = dynamic_cast<TrepReportPage*>(O)) return std::unique_ptr<TrepReportPage>(P);
    delete O;
  }
  return std::make_unique<TrepReportPage>(nullptr);
}

// The caller's stream lent to the document for a partial load; the caller keeps it alive.
class TBorrowedStream : public rt::TStream {
public:
  explicit TBorrowedStream(rt::TStream& S) : FS(S) {}
  std::int64_t Read(void* Buffer, std::int64_t Count) override { return FS.Read(Buffer, Count); }
  std::int64_t Write(const void* Buffer, std::int64_t Count) override { return FS.Write(Buffer, Count); }
  std::int64_t Seek(std::int64_t Offset, rt::TSeekOrigin Origin) override { return FS.Seek(Offset, Origin); }
  std::int64_t Size() override { return FS.Size(); }
  void SetSize(std::int64_t NewSize) override { FS.SetSize(NewSize); }

private:
  rt::TStream& FS;
};

} // namespace

rt::TSharedBudget& TrepPreviewPages::OpenedFilesBudget() {
  static rt::TSharedBudget* B = new rt::TSharedBudget({MaxOpenedFilesBytes, MaxOpenedFilesBytesPerClient});
  return *B;
}

namespace {

// What a prepared-report file may become while it is read: counts of pages, elements and
// objects a page, the text of one element and the memory the elements held take. With the file
// cache on, finished pages go to the document's swap file once those held pass the memory
// budget, as AddPage does while preparing.
class TPreparedReadGuard final : public TrepXMLReadGuard {
public:
  TPreparedReadGuard(TrepXMLDocument& Doc, long long UnloadAbove)
      : FDoc(Doc), FUnloadAbove(UnloadAbove), FOpened(TrepPreviewPages::OpenedFilesBudget()) {}

  void ElementStarted(const TrepXMLItem* Parent, const std::string& Name, std::size_t TextChars, int Depth) override {
    if (++Elements > TrepPreviewPages::MaxFileElements)
      Fail(std::to_string(TrepPreviewPages::MaxFileElements) + " objects");
    if (TextChars > TrepPreviewPages::MaxElementTextChars)
      Fail(std::to_string(TrepPreviewPages::MaxElementTextChars) + " characters of text in one object");
    const long long Bytes = static_cast<long long>(TrepXMLItem::EstimatedBytes(Name.size(), TextChars));
    if (Depth == 2 && Parent != nullptr && rt::SameText(Parent->Name(), "previewpages")) {
      if (++Pages > TrepPreviewPages::MaxFilePages) Fail(std::to_string(TrepPreviewPages::MaxFilePages) + " pages");
      FInPage = true;
      FOnPage = 0;
      FPageStart = FHeld;
      FShell = Bytes;
    } else if (Depth > 2 && FInPage && ++FOnPage > TrepPreviewPages::MaxObjectsPerPage) {
      Fail(std::to_string(TrepPreviewPages::MaxObjectsPerPage) + " objects on one page");
    }
    if (FInPage) MostOnPage = std::max<long long>(MostOnPage, FOnPage);
    FHeld += Bytes;
    if (FHeld > TrepPreviewPages::MaxDocumentBytes && FDoc.SwapRefused() != rt::TSharedBudget::brNone)
      throw TrepPreparedLimitError("its pages cannot wait on disk: " + rt::TempDiskRefusal(FDoc.SwapRefused()));
    if (FHeld > TrepPreviewPages::MaxDocumentBytes)
      Fail(std::to_string(TrepPreviewPages::MaxDocumentBytes >> 20) + " MiB in memory");
    if (FHeld > FOpened.Held()) TakeOpened();
  }

  // What the document read holds of the opened files' budget, down to what it takes.
  rt::TBudgetHold TakeHold() {
    FOpened.ShrinkTo(FHeld);
    return std::move(FOpened);
  }

  // A character of attribute text takes at most three bytes of UTF-8 (an escaped one more, but
  // then it counts as several characters too).
  std::size_t MaxTagBytes() const override { return 3 * TrepPreviewPages::MaxElementTextChars + 4096; }
  [[noreturn]] void TagTooLong() override {
    Fail(std::to_string(TrepPreviewPages::MaxElementTextChars) + " characters of text in one object");
  }

  void ElementRead(TrepXMLItem* Item, int Depth) override {
    if (Depth != 2 || !FInPage) return;
    FInPage = false;
    const long long Children = FHeld - FPageStart - FShell;
    // A partial load left the page's objects in the source.
    if (!Item->Loaded()) {
      FHeld -= Children;
      return;
    }
    if (FUnloadAbove < 0) return;
    // Any page past the first two may wait in the file cache, whatever the file marked, as while
    // preparing: saved again it is marked so, and a partial load of that copy leaves it there.
    if (Pages > 2) Item->SetUnloadable(true);
    if (!Item->Unloadable()) return;
    FPending.push_back({Item, Children});
    FPendingBytes += Children;
    if (FPendingBytes <= FUnloadAbove) return;
    for (const auto& [P, Bytes] : FPending) {
      FDoc.UnloadItem(P);
      // The process's swap budget may keep a page in memory: it stays counted.
      if (!P->Loaded()) FHeld -= Bytes;
    }
    FPending.clear();
    FPendingBytes = 0;
  }

  // Estimated bytes of the finished pages still in memory that the file cache may take.
  long long PendingBytes() const { return FPendingBytes; }
  long long Elements = 0;
  int Pages = 0;
  long long MostOnPage = 0;

private:
  // A megabyte ahead at a time, so that the budget's lock is not taken for every element.
  void TakeOpened() {
    constexpr long long Step = 1 << 20;
    if (FOpened.Grow(FHeld - FOpened.Held() + Step) == rt::TSharedBudget::brNone) return;
    const auto Why = FOpened.Grow(FHeld - FOpened.Held());
    if (Why == rt::TSharedBudget::brNone) return;
    const rt::TSharedBudget::TLimits L = TrepPreviewPages::OpenedFilesBudget().Limits();
    if (Why == rt::TSharedBudget::brShare)
      throw TrepPreparedLimitError("the prepared reports opened from this address take all the memory one "
                                   "address may hold (" + rt::ByteCountText(L.Share) +
                                   ") now; open it again when some of them have been closed");
    throw TrepPreparedLimitError("the prepared reports opened on this server take all the memory they may take "
                                 "together (" + rt::ByteCountText(L.Total) +
                                 ") now; open it again when others have been closed");
  }

  [[noreturn]] static void Fail(const std::string& What) {
    throw TrepPreparedLimitError(
        "it would become more than " + What + ". A prepared report opened here may hold at most " +
        std::to_string(TrepPreviewPages::MaxFilePages) + " pages, " + std::to_string(TrepPreviewPages::MaxFileElements) +
        " objects (" + std::to_string(TrepPreviewPages::MaxObjectsPerPage) + " on one page), " +
        std::to_string(TrepPreviewPages::MaxElementTextChars) + " characters of text in one object and " +
        std::to_string(TrepPreviewPages::MaxDocumentBytes >> 20) + " MiB in memory");
  }

  TrepXMLDocument& FDoc;
  // Negative: pages stay in memory.
  long long FUnloadAbove;
  long long FHeld = 0, FPageStart = 0, FShell = 0, FPendingBytes = 0;
  bool FInPage = false;
  int FOnPage = 0;
  std::vector<std::pair<TrepXMLItem*, long long>> FPending;
  rt::TBudgetHold FOpened;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Life

rt::TClass TrepPreviewPages::ClassInfo() {
  static const rt::TClassInfo Info("TrepPreviewPages", TrepCustomPreviewPages::ClassInfo());
  return &Info;
}

rt::TClass TrepOutline::ClassInfo() {
  static const rt::TClassInfo Info("TrepOutline", TrepCustomOutline::ClassInfo());
  return &Info;
}

TrepPreviewPages::TrepPreviewPages(TrepReport* AReport) : TrepCustomPreviewPages(AReport) {
  FOutline = std::make_unique<TrepOutline>(this);
  FXMLDoc.Root()->SetName("preparedreport");
}

TrepPreviewPages::~TrepPreviewPages() {
  DropPageCache();
  FreeSourcePages();
}

void TrepPreviewPages::ReadBackFailed(int Index, const TrepReadBackError& E) {
  const std::string Text = "Prepared page " + std::to_string(Index + 1) + " cannot be read back: " + E.Message();
  if (FReadBackFailure.empty()) FReadBackFailure = Text;
  AddError(Text);
}

void TrepPreviewPages::AddError(const std::string& Text) {
  if (FReport != nullptr) FReport->Errors().Add(Text);
}

bool TrepPreviewPages::FinalPass() const { return Engine == nullptr || Engine->FinalPass; }

TrepXMLItem* TrepPreviewPages::PagesItem() { return FXMLDoc.Root()->FindItem("previewpages"); }

TrepXMLItem* TrepPreviewPages::PageItem(int Index) {
  TrepXMLItem* P = PagesItem();
  return Index >= 0 && Index < P->Count() ? P->Items(Index) : nullptr;
}

TrepXMLItem* TrepPreviewPages::CurrentPageItem() {
  TrepXMLItem* P = PageItem(CurPage);
  if (P != nullptr && P->Unloadable()) {
    // The engine may come back to a page moved to the file cache: it is filled in memory again,
    // and any copy it was read back from no longer holds it.
    if (!P->Loaded()) FXMLDoc.LoadItem(P);
    P->ChildrenChanged();
  }
  return P;
}

int TrepPreviewPages::GetCount() {
  const int I = FXMLDoc.Root()->Find("previewpages");
  return I < 0 ? 0 : FXMLDoc.Root()->Items(I)->Count();
}

void TrepPreviewPages::FreeSourcePages() {
  FSourceTexts.clear();
  FSourcePages.clear();
}

TrepPreparedAttributes& TrepPreviewPages::SourceText(const TrepComponent* Source) {
  auto& Entry = FSourceTexts[Source];
  if (!Entry.second || Entry.first != Source->BaseName()) {
    const bool RaisedBefore = RefusalRaisedHere();
    std::unique_ptr<TrepPreparedAttributes> Made =
        std::make_unique<TrepPreparedAttributes>(U16(Source->BaseName()), FXMLDoc.OldVersion());
    // Its reader takes a refused value for one it cannot set and goes on: what a refusal cut
    // short would give every later page its object's design values. Never kept; the work ends.
    if (!RaisedBefore && RefusalRaisedHere()) rt::ThrowWorkStop();
    Entry.second.reset();
    Entry.first = Source->BaseName();
    Entry.second = std::move(Made);
  }
  return *Entry.second;
}

void TrepPreviewPages::Clear() {
  ++FRevision;
  ForgetLastObjectOver();
  FHeldFromFile.Release();
  DropPageCache();
  FreeSourcePages();
  FXMLDoc.Clear();
  FXMLDoc.Root()->SetName("preparedreport");
  FDictionary.Clear();
  FPostProcessor->Clear();
  FPictureCache.Clear();
  FImagePixels.Reset(FReport != nullptr ? &FReport->Errors() : nullptr);
  // The cursor would point into the freed outline.
  FOutline->CurItem = nullptr;
  CurPage = -1;
  FXMLSize = 0;
  FMostPageObjects = 0;
  FLastY = 0;
  FFirstPageIndex = -1;
  FFirstObjectIndex = 0;
  FFirstOutlineIndex = 0;
  FLogicalPageN = 0;
  FReadBackFailure.clear();
}

void TrepPreviewPages::Initialize() {
  if (FReport == nullptr) return;
  FPictureCache.SetUseFileCache(FReport->PreviewOptions.PictureCacheInFile);
  FPictureCache.SetTempDir(FReport->EngineOptions.TempDir);
  FXMLDoc.SetTempDir(FReport->EngineOptions.TempDir);
  FReport->InternalOnProgressStart(ptRunning);
}

// ---------------------------------------------------------------------------------------------
// Source pages

void TrepPreviewPages::AddSourcePage(TrepReportPage* Page) {
  ++FRevision;
  if (Page == nullptr) return;
  struct TPair {
    TrepComponent* Obj;
    TrepComponent* Copy;
  };
  std::vector<TPair> List;
  auto PageCopy = NewPageOfClass(Page->ClassType()->ClassName());
  PageCopy->Assign(Page);
  PageCopy->SetName(Page->Name());
  PageCopy->ParentReport = FReport;

  // Depth first, a parent's copy made (and filled) before its children are attached to it.
  std::vector<TPair> Stack{{Page, PageCopy.get()}};
  while (!Stack.empty()) {
    const TPair P = Stack.back();
    Stack.pop_back();
    std::vector<TPair> Children;
    for (TrepComponent* Child : P.Obj->Objects()) {
      if (!Child->frComponentStyle.Contains(csPreviewVisible)) {
        List.push_back({Child, nullptr});
        continue;
      }
      TrepComponent* Copy = PlaceIn(P.Copy, NewComponentLike(Child));
      auto* Pic = KindCast<TrepPictureView>(Child);
      const bool Stored = Pic != nullptr && Pic->IsPictureStored;
      if (Pic != nullptr) Pic->IsPictureStored = false;
      Copy->Assign(Child);
      if (Pic != nullptr) Pic->IsPictureStored = Stored;
      Copy->SetName(Child->Name());
      List.push_back({Child, Copy});
      Children.push_back({Child, Copy});
    }
    for (auto It = Children.rbegin(); It != Children.rend(); ++It) Stack.push_back(*It);
  }

  PageCopy->OriginalComponent = Page;
  FSourcePages.push_back(std::move(PageCopy));
  const std::string Prefix = "Page" + std::to_string(FSourcePages.size() - 1) + ".";
  TrepXMLSerializer Ser(nullptr);
  for (const TPair& P : List) {
    if (P.Copy == nullptr) {
      P.Obj->AddSourceObjects();
      continue;
    }
    P.Obj->OriginalComponent = P.Copy;
    P.Copy->OriginalComponent = P.Obj;
    std::string Base = "b";
    if (KindCast<TrepBand>(P.Copy) == nullptr) {
      const std::string BN = P.Copy->BaseName();
      Base = BN.empty() ? std::string("o") : std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(BN[0]))));
    }
    const std::string Alias = FDictionary.AddUnique(Base, Prefix + P.Copy->Name(), P.Copy);
    if (auto* Memo = KindCast<TrepCustomMemoView>(P.Copy)) {
      Memo->SetDataSet(nullptr);
      Memo->DataField.clear();
    }
    P.Copy->SetBaseName(U8(Ser.WriteComponentStr(P.Copy)));
    P.Obj->AliasName = Alias;
    P.Copy->AliasName = Alias;
  }
}

void TrepPreviewPages::AddToSourcePage(TrepComponent* Obj) {
  ++FRevision;
  if (Obj == nullptr || FSourcePages.empty()) return;
  TrepReportPage* Last = FSourcePages.back().get();
  TrepComponent* Copy = PlaceIn(Last, NewComponentLike(Obj));
  Copy->Assign(Obj);
  Copy->CreateUniqueName();
  const std::string BN = Copy->BaseName();
  const std::string Base = BN.empty() ? std::string("o") : std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(BN[0]))));
  const std::string Alias = FDictionary.AddUnique(
      Base, "Page" + std::to_string(FSourcePages.size() - 1) + "." + Copy->Name(), Copy);
  if (Copy->frComponentStyle.Contains(csDefaultDiff)) {
    Copy->SetBaseName(Copy->ClassType()->ClassName());
  } else {
    TrepXMLSerializer Ser(nullptr);
    Copy->SetBaseName(U8(Ser.WriteComponentStr(Copy)));
  }
  Obj->OriginalComponent = Copy;
  Obj->AliasName = Alias;
  Copy->AliasName = Alias;
}

TrepComponent* TrepPreviewPages::SourceObjectOf(const std::string& Alias) {
  auto* C = rt::FastCast<TrepComponent>(FDictionary.GetObject(Alias));
  // Only objects that stand on pages can be rebuilt from a source.
  return rt::FastCast<TrepReportComponent>(C);
}

// ---------------------------------------------------------------------------------------------
// Filling pages

void TrepPreviewPages::AddPage(TrepReportPage* Page) {
  ++FRevision;
  TrepXMLItem* Pages = PagesItem();
  if (FReport != nullptr && FReport->EngineOptions.UseFileCache &&
      FXMLSize > static_cast<long long>(FReport->EngineOptions.MaxMemSize) * 1048576) {
    UnloadFinishedPages(Pages->Count() - 1);
    FXMLSize = 0;
  }
  ++CurPage;
  if (CurPage < Pages->Count() && AddPageAction == apWriteOver) return;
  int Source = -1;
  for (std::size_t I = 0; I < FSourcePages.size(); ++I)
    if (Page != nullptr && FSourcePages[I]->OriginalComponent == Page) {
      Source = static_cast<int>(I);
      break;
    }
  TrepXMLItem* Item = Pages->Add("page" + std::to_string(Source));
  if (Pages->Count() > 2) Item->SetUnloadable(true);
  if (FReport != nullptr) FReport->InternalOnProgress(ptRunning, CurPage + 1);
  AddPageAction = apWriteOver;
  CurPage = Pages->Count() - 1;
  IncLogicalPageNumber();
}

void TrepPreviewPages::UnloadFinishedPages(int Before) {
  TrepXMLItem* Pages = PagesItem();
  for (int I = std::min(Before, Pages->Count()) - 1; I >= 0; --I) {
    TrepXMLItem* P = Pages->Items(I);
    if (!P->Loaded()) break;
    CountPageObjects(P);
    if (P->Unloadable()) FXMLDoc.UnloadItem(P);
  }
}

void TrepPreviewPages::AddObject(TrepComponent* Obj) {
  ++FRevision;
  TrepXMLItem* Target = CurrentPageItem();
  if (Target == nullptr || Obj == nullptr) return;
  AddObjectTo(Target, Obj, IsWholePageName(Target->Name()));
}

void TrepPreviewPages::AddObjectTo(TrepXMLItem* Parent, TrepComponent* Obj, bool WholePage) {
  if (!Obj->Visible() || !Obj->frComponentStyle.Contains(csPreviewVisible)) return;
  // A delayed or merged value goes to the post-processor; the object keeps its index.
  if (auto* V = KindCast<TrepView>(Obj); V != nullptr && V->IsPostProcessAllowed())
    V->SaveContentToDictionary(FReport, FPostProcessor.get());
  // A changed picture goes into the cache while its differences are taken; the hook does not
  // outlive the call, so a picture never reaches a store that has gone.
  auto* Pic = KindCast<TrepPictureView>(Obj);
  if (Pic != nullptr)
    Pic->AddPicture = [this](TrepPictureView* P) {
      FPictureCache.AddPicture(P);
      return P->ImageIndex;
    };
  TrepComponent* Source = Obj->OriginalComponent;
  // The element's name: the class's, or the alias the object keeps (not copied per object).
  std::string_view Name;
  std::u16string Text;
  if (Source == nullptr || WholePage) {
    Name = Obj->ClassType()->ClassName();
    Text = Obj->AllDiff(nullptr);
  } else {
    Name = Obj->AliasName;
    if (!FinalPass())
      Text = Obj->TrepComponent::Diff(Source);
    else if (Obj->frComponentStyle.Contains(csDefaultDiff))
      Text = Obj->AllDiff(Source);
    else
      Text = Obj->Diff(Source);
  }
  if (Pic != nullptr) Pic->AddPicture = nullptr;
  TrepXMLItem* Item = Parent->Add(Name);
  Obj->LastDiffLength = Text.size();
  const std::u16string_view Kept = Trimmed(Text);
  if (Text.capacity() - Text.size() <= 2 * TrepComponent::DiffRoomSlack) {
    // Made in room that fits it (see LastDiffLength): kept, trimmed in place.
    const std::size_t From = static_cast<std::size_t>(Kept.data() - Text.data()), Size = Kept.size();
    Text.erase(From + Size);
    Text.erase(0, From);
    Item->TakeText(std::move(Text));
  } else {
    Item->SetText(Kept);
  }
  FXMLSize += static_cast<long long>(TrepXMLItem::EstimatedBytes(Name.size(), Item->Text().size()));
  const std::vector<TrepComponent*> Children = Obj->Objects().List();
  Item->ReserveItems(Children.size());
  for (TrepComponent* C : Children) AddObjectTo(Item, C, WholePage);
}

void TrepPreviewPages::AddPicture(TrepPictureView* Picture) {
  ++FRevision;
  FPictureCache.AddPicture(Picture);
}

// ---------------------------------------------------------------------------------------------
// Rebuilding pages

// What building one page shares between its objects: one reader (each read starts from an empty
// state of its own: owner, references; what it reports is not kept), the source object and its
// prepared text of each alias met (the dictionary and the source texts do not change while a
// page is built), and the count of objects the page may still hold.
struct TrepPageBuild {
  struct TSource {
    TrepComponent* Object = nullptr;
    TrepPreparedAttributes* Text = nullptr;
  };
  TrepXMLSerializer Ser{nullptr};
  std::unordered_map<std::string, TSource> Sources;
  int Budget = TrepPreviewPages::MaxObjectsPerPage;
};

TrepReportPage* TrepPreviewPages::GetPage(int Index) {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  const std::size_t L = FLockedPage != nullptr ? 1 : 0;
  if (Engine == nullptr || !Engine->Running) {
    for (std::size_t I = 0; I < FPageCache.size(); ++I)
      if (FPageCache[I].Index == Index) {
        TrepReportPage* Found = FPageCache[I].Page.get();
        // The most recently fetched page moves to the front, behind a locked page.
        if (Found != FLockedPage && I != L && L < FPageCache.size()) std::swap(FPageCache[I], FPageCache[L]);
        return Found;
      }
  }
  int Objects = 0;
  const bool RaisedBefore = RefusalRaisedHere();
  std::unique_ptr<TrepReportPage> Page;
  {
    // Repeated values are merged within one page: the next page starts afresh, also after a
    // build that failed (its last repeat would be an object of a page never kept).
    struct TRepeatsAfresh {
      TrepPostProcessor& Repeats;
      ~TRepeatsAfresh() { Repeats.ResetSuppressed(); }
    } Afresh{*FPostProcessor};
    Page = BuildPage(Index, Objects);
  }
  if (!Page) return nullptr;
  // The readers of a page's objects take a value they cannot set (a refused one too) for a bad
  // value and go on: a page built while its work was refused may hold objects with their design
  // values (an expression for its printed value, no link). Never kept; the work ends here.
  if (!RaisedBefore && RefusalRaisedHere()) rt::ThrowWorkStop();
  // The engine lays pages out as designed; a page is mirrored here, once each time it is built.
  Page->AlignChildren(false, Page->MirrorMode);
  TrepReportPage* Result = Page.get();
  FMostPageObjects = std::max<long long>(FMostPageObjects, Objects);
  FPageCache.insert(FPageCache.begin() + static_cast<std::ptrdiff_t>(std::min(L, FPageCache.size())),
                    TCachedPage{Index, std::move(Page), Objects + 1});
  FCachedObjects += Objects + 1;
  const int Limit = FReport != nullptr ? FReport->PreviewOptions.PagesInCache : 50;
  const bool FileCache = FReport != nullptr && FReport->EngineOptions.UseFileCache;
  // The page just fetched (and a locked one before it) always stays.
  while (FPageCache.size() > L + 1 &&
         (static_cast<int>(FPageCache.size()) > Limit || FCachedObjects > MaxCachedPageObjects)) {
    TCachedPage& Last = FPageCache.back();
    if (TrepXMLItem* Item = PageItem(Last.Index); Item != nullptr && Item->Unloadable())
      if (!FXMLDoc.ReturnItemToSource(Item) && FileCache) FXMLDoc.UnloadItem(Item);
    if (Last.Page.get() == FLockedPage) FLockedPage = nullptr;
    FCachedObjects -= Last.Objects;
    FPageCache.pop_back();
  }
  return Result;
}

std::unique_ptr<TrepReportPage> TrepPreviewPages::BuildPage(int Index, int& Objects) {
  Objects = 0;
  TrepXMLItem* Item = PageItem(Index);
  if (Item == nullptr) return nullptr;
  // The page's pictures keep their bytes; a drawing decodes them, kept with the cache's.
  gfx::TDeferredDecodingScope Deferred(FPictureCache.DecodedPixels());
  const std::string PageNo = std::to_string(Index + 1);
  try {
    FXMLDoc.LoadItem(Item);
  } catch (const TrepReadBackError& E) {
    ReadBackFailed(Index, E);
    return nullptr;
  } catch (const rt::Exception& E) {
    AddError("Prepared page " + PageNo + " cannot be read: " + E.Message());
    return nullptr;
  }
  TrepXMLSerializer Ser(nullptr);
  Ser.SetOldFormat(FXMLDoc.OldVersion());
  Ser.ImagePixels = &FImagePixels;
  std::unique_ptr<TrepReportPage> Page;
  try {
    if (IsWholePageName(Item->Name())) {
      Page = NewPageOfClass(Item->Name());
      Page->ParentReport = FReport;
      Ser.SetOwner(Page.get());
      Ser.ReadRootComponent(Page.get(), Item);
      Objects = static_cast<int>(std::min<std::size_t>(Page->AllObjects().size(), INT_MAX));
      return Page;
    }
    int N = -1;
    if (!PageElementNumber(Item->Name(), MaxPageDigits, N) || N < 0 || N >= static_cast<int>(FSourcePages.size())) {
      AddError("Prepared page " + PageNo + " refers to a source page that does not exist");
      return nullptr;
    }
    const TrepReportPage* Source = FSourcePages[static_cast<std::size_t>(N)].get();
    Page = NewPageOfClass(Source->ClassType()->ClassName());
    Page->ParentReport = FReport;
    Page->Assign(const_cast<TrepReportPage*>(Source));
    Page->SetName(Source->Name());
    if (!Item->Text().empty()) Ser.XMLToObj(Item->Text(), Page.get());
  } catch (const rt::Exception& E) {
    AddError("Prepared page " + PageNo + " cannot be read: " + E.Message());
    return nullptr;
  }
  TrepPageBuild Build;
  Build.Ser.SetOldFormat(FXMLDoc.OldVersion());
  Build.Ser.ImagePixels = &FImagePixels;
  BuildObjects(Item, Page.get(), Build);
  Objects = MaxObjectsPerPage - std::max(Build.Budget, 0);
  return Page;
}

void TrepPreviewPages::BuildObjects(TrepXMLItem* Item, TrepComponent* Parent, TrepPageBuild& Build) {
  TrepXMLSerializer& Ser = Build.Ser;
  // The parent's list grows once instead of doubling its way up (a band's memos, a page's bands).
  if (Item->Count() > 0 && Build.Budget > 0)
    Parent->Objects().Reserve(Parent->Objects().size() + static_cast<std::size_t>(std::min(Item->Count(), Build.Budget)));
  for (int I = 0; I < Item->Count(); ++I) {
    TrepXMLItem* C = Item->Items(I);
    if (--Build.Budget < 0) {
      if (Build.Budget == -1) AddError("A prepared page holds more than " + std::to_string(MaxObjectsPerPage) + " objects");
      return;
    }
    if (Ser.Errors().Count() > 0) Ser.Errors().Clear();
    auto [It, New] = Build.Sources.try_emplace(C->Name());
    if (New) {
      It->second.Object = SourceObjectOf(C->Name());
      if (It->second.Object != nullptr) It->second.Text = &SourceText(It->second.Object);
    }
    TrepComponent* Source = It->second.Object;
    if (Source == nullptr) {
      rt::TClass Class = rt::GetClass(C->Name());
      if (Class == nullptr || !Class->InheritsFrom(TrepReportComponent::ClassInfo())) {
        AddError("Unknown object \"" + C->Name() + "\" on a prepared page");
        continue;
      }
    }
    std::unique_ptr<TrepComponent> Obj;
    try {
      if (Source != nullptr)
        Obj.reset(Ser.ReadPrepared(*It->second.Text, C->Text(), true));
      else
        Obj.reset(Ser.ReadComponentStr(nullptr, U16(C->Name()) + u" " + C->Text(), true));
      if (!Obj) continue;
      if (Source != nullptr) Obj->SetName(Source->Name());
    } catch (const rt::Exception& E) {
      AddError("Object \"" + C->Name() + "\" of a prepared page cannot be read: " + E.Message());
      continue;
    }
    if (auto* Pic = KindCast<TrepPictureView>(Obj.get()); Pic != nullptr && Pic->Picture().Graphic() == nullptr)
      FPictureCache.GetPicture(Pic);
    if (auto* Memo = KindCast<TrepCustomMemoView>(Obj.get())) {
      // Asking a memo for its highlight would give it one.
      if (Memo->Highlights().Count() > 0) Memo->ApplyPreviewHighlight();
      if (!PostProcessedIndexValid(Memo)) {
        AddError("Object \"" + C->Name() + "\" of a prepared page refers to a post-processed value that does not exist");
        continue;
      }
    }
    TrepComponent* O = Obj.release();
    // Placed first, so that a merged repeat measures its first print in page coordinates.
    O->SetParent(Parent);
    // A repeat that is left out is freed (and taken off the page) by the post-processor.
    if (FPostProcessor->LoadValue(O)) continue;
    O->SerializedItem = C;
    BuildObjects(C, O, Build);
    O->UpdateBounds();
  }
}

bool TrepPreviewPages::PostProcessedIndexValid(TrepCustomMemoView* Memo) const {
  const TrepMacrosItem* Entry = Memo->Name().empty() ? nullptr : FPostProcessor->Find(Memo->Name());
  if (Entry == nullptr || Memo->Memo().Count() == 0) return true;
  int V = 0;
  // Only a number is an index; any other text is the memo's own.
  if (!rt::TryStrToInt(U8(Memo->Memo().Get(0)), V)) return true;
  return V >= 0 && V < Entry->Count();
}

gfx::TPoint TrepPreviewPages::GetPageSize(int Index) {
  gfx::TPoint R{0, 0};
  TrepXMLItem* Item = PageItem(Index);
  if (Item == nullptr) return R;
  const TrepComponent* P = nullptr;
  int N = -1;
  if (IsWholePageName(Item->Name()))
    P = GetPage(Index);
  else if (PageElementNumber(Item->Name(), MaxPageDigits, N) && N >= 0 && N < static_cast<int>(FSourcePages.size()))
    P = FSourcePages[static_cast<std::size_t>(N)].get();
  if (P == nullptr) return R;
  R.X = RoundPixels(P->Width());
  R.Y = RoundPixels(P->Height());
  double V = 0;
  if (ReadFloat(Item, "PaperWidth", V)) R.X = RoundPixels(V * fr01cm);
  if (ReadFloat(Item, "PaperHeight", V)) R.Y = RoundPixels(V * fr01cm);
  return R;
}

void TrepPreviewPages::FlushPageCache() {
  std::vector<TCachedPage> Kept;
  const bool FileCache = FReport != nullptr && FReport->EngineOptions.UseFileCache;
  FCachedObjects = 0;
  for (auto& E : FPageCache) {
    if (FLockedPage != nullptr && E.Page.get() == FLockedPage) {
      FCachedObjects += E.Objects;
      Kept.push_back(std::move(E));
      continue;
    }
    // A page read back from the source of a partial load or from the file cache goes back to
    // waiting there.
    if (TrepXMLItem* Item = PageItem(E.Index); Item != nullptr && Item->Unloadable())
      if (!FXMLDoc.ReturnItemToSource(Item) && FileCache) FXMLDoc.UnloadItem(Item);
  }
  FPageCache = std::move(Kept);
}

void TrepPreviewPages::DropPageCache() {
  // Nothing is written back: the document and its swap file are about to go. Writing every
  // cached page back first made freeing thousands of reports at a stop take seconds.
  FLockedPage = nullptr;
  FPageCache.clear();
  FCachedObjects = 0;
}

bool TrepPreviewPages::RefusalRaisedHere() {
  const rt::TMemoryAccount* A = rt::CurrentMemoryAccount();
  return A != nullptr && A->RefusalRaised();
}

void TrepPreviewPages::ForgetPage(const TrepReportPage* Page) noexcept {
  for (auto E = FPageCache.begin(); E != FPageCache.end(); ++E)
    if (E->Page.get() == Page) {
      if (FLockedPage == Page) FLockedPage = nullptr;
      FCachedObjects -= E->Objects;
      // Moving the later entries down takes no memory; the page's objects are freed.
      FPageCache.erase(E);
      return;
    }
}

void TrepPreviewPages::LockPage() {
  if (FPageCache.empty()) return;
  UnlockPage();
  FLockedPage = FPageCache.front().Page.get();
}

void TrepPreviewPages::UnlockPage() { FLockedPage = nullptr; }

namespace {

// The estimated memory of From and of all below it that is in memory; Objects adds the elements
// below it.
long long HeldBelow(const TrepXMLItem* From, long long& Objects) {
  long long Bytes = 0;
  std::vector<const TrepXMLItem*> Stack{From};
  while (!Stack.empty()) {
    const TrepXMLItem* Item = Stack.back();
    Stack.pop_back();
    Bytes += static_cast<long long>(TrepXMLItem::EstimatedBytes(Item->Name().size(), Item->Text().size()));
    if (!Item->Loaded()) continue;
    Objects += Item->Count();
    for (int I = 0; I < Item->Count(); ++I) Stack.push_back(Item->Items(I));
  }
  return Bytes;
}

}  // namespace

long long TrepPreviewPages::HeldBytes() const {
  // One walk of the document: the pages' objects are counted on the way, for the page of the most.
  const TrepXMLItem* Root = FXMLDoc.Root();
  const int PagesAt = Root->Find("previewpages");
  long long Bytes = static_cast<long long>(TrepXMLItem::EstimatedBytes(Root->Name().size(), Root->Text().size()));
  long long Elements = 0;
  if (Root->Loaded())
    for (int I = 0; I < Root->Count(); ++I) {
      const TrepXMLItem* Part = Root->Items(I);
      if (I != PagesAt || !Part->Loaded()) {
        Bytes += HeldBelow(Part, Elements);
        continue;
      }
      Bytes += static_cast<long long>(TrepXMLItem::EstimatedBytes(Part->Name().size(), Part->Text().size()));
      for (int P = 0; P < Part->Count(); ++P) {
        long long Objects = 0;
        Bytes += HeldBelow(Part->Items(P), Objects);
        FMostPageObjects = std::max(FMostPageObjects, Objects);
      }
    }
  for (const auto& Page : FSourcePages)
    Bytes += SourceObjectBytes * (1 + static_cast<long long>(Page->AllObjects().size()));
  // The kept pages are let go between uses, but the largest is built whole whenever it is drawn.
  Bytes += SourceObjectBytes * std::max<long long>(FCachedObjects, FMostPageObjects - PassingPageObjects);
  return Bytes;
}

void TrepPreviewPages::CountPageObjects(const TrepXMLItem* Page) const {
  long long Objects = 0;
  HeldBelow(Page, Objects);
  FMostPageObjects = std::max(FMostPageObjects, Objects);
}

void TrepPreviewPages::ReleaseBuiltPages() {
  if (Engine != nullptr && Engine->Running) return;
  FlushPageCache();
  decltype(FSourceTexts)().swap(FSourceTexts);
}

// ---------------------------------------------------------------------------------------------
// Passes and logical page numbers

void TrepPreviewPages::BeginPass() {
  ++FRevision;
  FFirstPageIndex = GetCount() - 1;
  if (GetCount() != 0) {
    FFirstObjectIndex = PageItem(FFirstPageIndex)->Count();
    FFirstOutlineIndex = static_cast<TrepOutline*>(FOutline.get())->Root()->Count();
  }
  ResetLogicalPageNumber();
}

void TrepPreviewPages::ClearFirstPassPages() {
  ++FRevision;
  FlushPageCache();
  TrepXMLItem* Root = FXMLDoc.Root();
  if (FFirstPageIndex == -1) {
    for (int I = 0; I < Root->Count(); ++I) {
      TrepXMLItem* E = Root->Items(I);
      if (!rt::SameText(E->Name(), "anchors") && !rt::SameText(E->Name(), "logicalpagenumbers")) E->Clear();
    }
  } else {
    if (TrepXMLItem* P = PageItem(FFirstPageIndex)) {
      FXMLDoc.LoadItem(P);
      P->ChildrenChanged();
      while (P->Count() > FFirstObjectIndex) delete P->Items(P->Count() - 1);
    }
    TrepXMLItem* Pages = PagesItem();
    while (Pages->Count() > FFirstPageIndex + 1) delete Pages->Items(Pages->Count() - 1);
    TrepXMLItem* Outline = static_cast<TrepOutline*>(FOutline.get())->Root();
    while (Outline->Count() > FFirstOutlineIndex) delete Outline->Items(Outline->Count() - 1);
  }
  FOutline->CurItem = nullptr;
  ResetLogicalPageNumber();
  CurPage = FFirstPageIndex;
  FXMLSize = 0;
}

void TrepPreviewPages::IncLogicalPageNumber() {
  ++FRevision;
  if (Engine != nullptr && FReport != nullptr && FReport->EngineOptions.DoublePass && Engine->FinalPass) return;
  ++FLogicalPageN;
  FXMLDoc.Root()->FindItem("logicalpagenumbers")->Add("page")->SetProp("n", std::to_string(FLogicalPageN));
}

void TrepPreviewPages::ResetLogicalPageNumber() {
  ++FRevision;
  if (Engine != nullptr && FReport != nullptr && FReport->EngineOptions.DoublePass && Engine->FinalPass) return;
  TrepXMLItem* L = FXMLDoc.Root()->FindItem("logicalpagenumbers");
  for (int I = CurPage; I > FFirstPageIndex; --I) {
    if (I < 0 || I >= L->Count()) continue;
    TrepXMLItem* E = L->Items(I);
    E->SetProp("t", std::to_string(FLogicalPageN));
    if (SafeProp(E, "n") == u"1") break;
  }
  FLogicalPageN = 0;
}

int TrepPreviewPages::GetLogicalPageNo() {
  TrepXMLItem* L = FXMLDoc.Root()->FindItem("logicalpagenumbers");
  if (CurPage >= 0 && CurPage < L->Count()) return IntOr(L->Items(CurPage), "n", 0);
  return CurPage - FirstPage + 1;
}

int TrepPreviewPages::GetLogicalTotalPages() {
  TrepXMLItem* L = FXMLDoc.Root()->FindItem("logicalpagenumbers");
  if (CurPage >= 0 && CurPage < L->Count()) return IntOr(L->Items(CurPage), "t", 0);
  return (Engine != nullptr ? Engine->TotalPages : 0) - FirstPage;
}

void TrepPreviewPages::Finish() {
  ++FRevision;
  FLastY = 0;
  FlushPageCache();
  for (auto& P : FSourcePages) P->OriginalComponent = nullptr;
  if (FReport != nullptr) FReport->InternalOnProgressStop(ptRunning);
}

// ---------------------------------------------------------------------------------------------
// Anchors

TrepXMLItem* TrepPreviewPages::FindAnchorRoot() { return FXMLDoc.Root()->FindItem("anchors"); }

void TrepPreviewPages::AddAnchor(const std::string& Text) {
  ++FRevision;
  TrepXMLItem* A = FindAnchorRoot()->Add("item");
  A->SetProp("text", std::u16string_view(U16(Text)));
  A->SetProp("page", std::to_string(CurPage));
  A->SetProp("top", std::to_string(RoundPixels(Engine != nullptr ? Engine->CurY : 0)));
}

TrepXMLItem* TrepPreviewPages::FindAnchor(const std::string& Text) {
  TrepXMLItem* R = FindAnchorRoot();
  const std::u16string T = U16(Text);
  for (int I = R->Count() - 1; I >= 0; --I)
    if (rt::WideCompareText(SafeProp(R->Items(I), "text"), T) == 0) return R->Items(I);
  return nullptr;
}

int TrepPreviewPages::GetAnchorPage(const std::string& Text) {
  TrepXMLItem* A = FindAnchor(Text);
  return A == nullptr ? 1 : IntOr(A, "page", 0) + 1;
}

int TrepPreviewPages::GetAnchorCurPosition() { return FindAnchorRoot()->Count() - 1; }

void TrepPreviewPages::ShiftAnchors(int From, int NewTop) {
  ++FRevision;
  TrepXMLItem* R = FindAnchorRoot();
  if (From + 1 < 0 || From + 1 >= R->Count()) return;
  const int T0 = IntOr(R->Items(From + 1), "top", 0);
  for (int I = From + 1; I < R->Count(); ++I) {
    TrepXMLItem* A = R->Items(I);
    A->SetProp("page", std::to_string(IntOr(A, "page", 0) + 1));
    A->SetProp("top", std::to_string(NewTop + IntOr(A, "top", 0) - T0));
  }
}

void TrepPreviewPages::DeleteAnchors(int From) {
  ++FRevision;
  TrepXMLItem* R = FindAnchorRoot();
  if (From + 1 < 0 || From + 1 >= R->Count()) return;
  while (R->Count() > From + 1) delete R->Items(R->Count() - 1);
}

// ---------------------------------------------------------------------------------------------
// Objects of the current page

int TrepPreviewPages::GetCurPosition() {
  TrepXMLItem* P = CurrentPageItem();
  return P == nullptr ? 0 : P->Count();
}

void TrepPreviewPages::DeleteObjects(int APosition) {
  ++FRevision;
  TrepXMLItem* P = CurrentPageItem();
  if (P == nullptr) return;
  while (P->Count() > std::max(APosition, 0)) delete P->Items(P->Count() - 1);
}

void TrepPreviewPages::CutObjects(int APosition) {
  ++FRevision;
  TrepXMLItem* P = CurrentPageItem();
  if (P == nullptr) return;
  TrepXMLItem* Cut = FXMLDoc.Root()->FindItem("cutted");
  while (P->Count() > std::max(APosition, 0)) Cut->AddItem(P->Items(std::max(APosition, 0)));
}

void TrepPreviewPages::PasteObjects(double X, double Y) {
  ++FRevision;
  TrepXMLItem* Root = FXMLDoc.Root();
  const int CI = Root->Find("cutted");
  if (CI < 0) return;
  TrepXMLItem* Cut = Root->Items(CI);
  TrepXMLItem* P = CurrentPageItem();
  if (Cut->Count() > 0 && P != nullptr) {
    TrepXMLItem* First = Cut->Items(0);
    double dX = X - FloatOr(First, "l", 0);
    if (First->Name() == "TrepNullBand" && dX < 0 && X == 0) dX = 0;
    const double dY = Y - FloatOr(First, "t", 0);
    while (Cut->Count() > 0) {
      TrepXMLItem* O = Cut->Items(0);
      if (dX != 0) O->SetProp("l", FloatText(FloatOr(O, "l", 0) + dX));
      O->SetProp("t", FloatText(FloatOr(O, "t", 0) + dY));
      P->AddItem(O);
    }
  }
  delete Cut;
}

bool TrepPreviewPages::BandExists(TrepBand* Band) {
  TrepXMLItem* P = CurrentPageItem();
  if (P == nullptr || Band == nullptr) return false;
  for (int I = 0; I < P->Count(); ++I) {
    TrepComponent* S = SourceObjectOf(P->Items(I)->Name());
    if (S == nullptr) continue;
    if (S->OriginalComponent == Band) return true;
    if ((KindCast<TrepPageFooter>(Band) != nullptr && KindCast<TrepPageFooter>(S) != nullptr) ||
        (KindCast<TrepColumnFooter>(Band) != nullptr && KindCast<TrepColumnFooter>(S) != nullptr))
      return true;
  }
  return false;
}

double TrepPreviewPages::GetLastY(double ColumnPosition) {
  double Result = 0;
  if (TrepXMLItem* P = CurrentPageItem()) {
    for (int I = 0; I < P->Count(); ++I) {
      TrepXMLItem* E = P->Items(I);
      TrepComponent* S = SourceObjectOf(E->Name());
      if (KindCast<TrepBand>(S) == nullptr || KindCast<TrepPageFooter>(S) != nullptr || KindCast<TrepOverlay>(S) != nullptr)
        continue;
      const double L = FloatOr(E, "l", S->Left());
      if (ColumnPosition == 0 || std::fabs(ColumnPosition - L) < 0.001 || KindCast<TrepPageHeader>(S) != nullptr ||
          KindCast<TrepReportTitle>(S) != nullptr) {
        const double Bottom = FloatOr(E, "t", S->Top()) + FloatOr(E, "h", S->Height());
        Result = std::max(Result, Bottom);
      }
    }
  }
  if (Result == 0 && FLastY != 0) return FLastY;
  return Result;
}

void TrepPreviewPages::UpdatePageLastColumn(int aColumn, double aColumnPos, bool aReset) {
  ++FRevision;
  TrepXMLItem* P = CurrentPageItem();
  if (P == nullptr) return;
  if (aReset || aColumn > 0) P->SetProp("c", std::to_string(aColumn));
  if (aReset || aColumnPos != 0) P->SetProp("cp", FloatText(aColumnPos));
}

void TrepPreviewPages::GetLastColumnPos(int& aColumn, double& ColumnPos) {
  TrepXMLItem* P = CurrentPageItem();
  if (P == nullptr) return;
  ReadInt(P, "c", aColumn);
  ReadFloat(P, "cp", ColumnPos);
}

void TrepPreviewPages::UpdatePageDimension(int Index, double Width, double Height) {
  ++FRevision;
  TrepXMLItem* P = PageItem(Index);
  if (P == nullptr) return;
  P->SetProp("PaperSize", "256");
  P->SetProp("PaperWidth", FloatToShortText(Width));
  P->SetProp("PaperHeight", FloatToShortText(Height));
}

void TrepPreviewPages::UpdatePageDimensions(TrepReportPage* Page, double Width, double Height) {
  ++FRevision;
  for (auto& S : FSourcePages) {
    if (S->OriginalComponent != Page || Page == nullptr) continue;
    // The paper is a page setting of a later layer: it is written through the published
    // properties, and the page's serialized text follows.
    TrepXMLSerializer Ser(nullptr);
    Ser.XMLToObj(u"PaperSize=\"256\" PaperWidth=\"" + U16(FloatToShortText(Width / fr01cm)) + u"\" PaperHeight=\"" +
                     U16(FloatToShortText(Height / fr01cm)) + u"\"",
                 S.get());
    S->SetBaseName(U8(Ser.WriteComponentStr(S.get())));
    return;
  }
}

// ---------------------------------------------------------------------------------------------
// Editing prepared pages

namespace {

// The modes a built page mirrored the object with: none for an object its alignment did not
// reach (a hidden view, or one inside a view or band it did not reach).
TrepMirrorControlModes MirroredWith(TrepComponent* C) {
  TrepComponent* Parent = C->Parent();
  if (Parent == nullptr) return {};
  // Every band of the page takes part; views only when they are not hidden from alignment.
  const bool Band = KindCast<TrepBand>(C) != nullptr;
  auto* V = KindCast<TrepView>(C);
  if (auto* P = dynamic_cast<TrepReportPage*>(Parent))
    return Band || (V != nullptr && V->Align != baHidden) ? P->MirrorMode : TrepMirrorControlModes{};
  if (V == nullptr || V->Align == baHidden) return {};
  if (KindCast<TrepBand>(Parent) != nullptr)
    return dynamic_cast<TrepReportPage*>(Parent->Parent()) != nullptr ? MirroredWith(Parent) : TrepMirrorControlModes{};
  return KindCast<TrepView>(Parent) != nullptr ? MirroredWith(Parent) : TrepMirrorControlModes{};
}

// Mirrors the object as building its page did: a page's own children within the printable
// area, which the page takes for the duration without moving anything by its anchors.
void MirrorAsBuilt(TrepComponent* C, TrepMirrorControlModes Modes) {
  auto* P = dynamic_cast<TrepReportPage*>(C->Parent());
  if (P == nullptr) {
    C->MirrorPosition(Modes);
    return;
  }
  const double W = P->Width(), H = P->Height();
  P->BeginAnchorsUpdate();
  P->SetWidth((P->PaperWidth() - P->LeftMargin - P->RightMargin) * fr01cm);
  P->SetHeight((P->PaperHeight() - P->TopMargin - P->BottomMargin) * fr01cm);
  C->MirrorPosition(Modes);
  P->SetWidth(W);
  P->SetHeight(H);
  P->EndAnchorsUpdate();
}

} // namespace

void TrepPreviewPages::ModifyObject(TrepComponent* Component) {
  ++FRevision;
  if (Component == nullptr || Component->SerializedItem == nullptr) return;
  TrepXMLItem* Item = Component->SerializedItem;
  TrepComponent* Source = SourceObjectOf(Item->Name());
  // A built page is mirrored each time it is built: the object is written back as laid out.
  const TrepMirrorControlModes Mirrored = MirroredWith(Component);
  if (!Mirrored.Empty()) MirrorAsBuilt(Component, Mirrored);
  std::u16string Text;
  try {
    if (Source == nullptr || Component->frComponentStyle.Contains(csDefaultDiff) ||
        KindCast<TrepPictureView>(Component) != nullptr)
      Text = Component->AllDiff(Source);
    else
      Text = Component->Diff(Source);
  } catch (...) {
    if (!Mirrored.Empty()) MirrorAsBuilt(Component, Mirrored);
    throw;
  }
  if (!Mirrored.Empty()) MirrorAsBuilt(Component, Mirrored);
  Item->SetText(Trimmed(Text));
  TrepXMLItem* Pages = PagesItem();
  for (TrepXMLItem* P = Item; P != nullptr; P = P->Parent())
    if (P->Parent() == Pages) {
      P->SetUnloadable(false);
      break;
    }
}

void TrepPreviewPages::ModifyPage(int Index, TrepReportPage* Page) {
  ++FRevision;
  TrepXMLItem* Item = PageItem(Index);
  if (Item == nullptr || Page == nullptr) return;
  Item->Clear();
  Item->SetText(u"");
  TrepXMLSerializer Ser(nullptr);
  // The page is written as it stands, mirrored already: building it must not mirror it again.
  const TrepMirrorControlModes Mirror = Page->MirrorMode;
  Page->MirrorMode = {};
  try {
    Ser.WriteRootComponent(Page, true, Item);
  } catch (...) {
    Page->MirrorMode = Mirror;
    throw;
  }
  Page->MirrorMode = Mirror;
  Item->SetUnloadable(false);
  FLockedPage = nullptr;
  FlushPageCache();
}

void TrepPreviewPages::DeletePage(int Index) {
  ++FRevision;
  if (GetCount() <= 1) return;
  TrepXMLItem* Item = PageItem(Index);
  if (Item == nullptr) return;
  FLockedPage = nullptr;
  FlushPageCache();
  delete Item;
}

void TrepPreviewPages::AddEmptyPage(int Index) {
  ++FRevision;
  if (GetCount() == 0) return;
  TrepXMLItem* Same = PageItem(Index);
  if (Same == nullptr) return;
  FLockedPage = nullptr;
  FlushPageCache();
  auto* New = new TrepXMLItem();
  New->SetName(Same->Name());
  PagesItem()->InsertItem(Index, New);
}

void TrepPreviewPages::AddFrom(TrepReport* Report) {
  ++FRevision;
  if (Report == nullptr || Report->PreviewPages() == nullptr) return;
  auto* Other = dynamic_cast<TrepPreviewPages*>(Report->PreviewPages());
  if (Other == nullptr || Other == this) return;
  const int B = GetCount();
  TrepXMLItem* Pages = PagesItem();
  for (int I = 0; I < Other->GetCount(); ++I) {
    TrepReportPage* P = Other->GetPage(I);
    if (P == nullptr) continue;
    TrepXMLItem* Item = Pages->Add();
    TrepXMLSerializer Ser(nullptr);
    Ser.WriteRootComponent(P, true, Item);
  }
  TrepXMLItem* OA = Other->FindAnchorRoot();
  TrepXMLItem* A = FindAnchorRoot();
  for (int I = 0; I < OA->Count(); ++I) {
    TrepXMLItem* N = A->Add("item");
    N->SetProp("text", std::u16string_view(SafeProp(OA->Items(I), "text")));
    N->SetProp("page", std::to_string(IntOr(OA->Items(I), "page", 0) + B));
    N->SetProp("top", std::to_string(IntOr(OA->Items(I), "top", 0)));
  }
  TrepCustomOutline* Mine = FOutline.get();
  TrepCustomOutline* Theirs = Other->Outline();
  Mine->LevelRoot();
  Theirs->LevelRoot();
  // The other outline copied level by level; an explicit stack keeps deep outlines safe.
  struct TLevel {
    int Index;
    int Count;
  };
  std::vector<TLevel> Stack{{0, Theirs->Count()}};
  while (!Stack.empty()) {
    TLevel& L = Stack.back();
    if (L.Index >= L.Count) {
      Stack.pop_back();
      if (!Stack.empty()) {
        Mine->LevelUp();
        Theirs->LevelUp();
      }
      continue;
    }
    std::string Text;
    int Page = 0, Top = 0;
    Theirs->GetItem(L.Index, Text, Page, Top);
    CurPage = B + Page;
    Mine->AddItem(Text, Top);
    Theirs->LevelDown(L.Index);
    ++L.Index;
    Stack.push_back({0, Theirs->Count()});
  }
  if (Other->GetCount() > 0) {
    Other->CurPage = Other->GetCount() - 1;
    FLastY = Other->GetLastY(0);
    Other->CurPage = -1;
  }
  FLockedPage = nullptr;
  FlushPageCache();
}

// ---------------------------------------------------------------------------------------------
// Saving and loading

void TrepPreviewPages::PrepareForWrite() {
  TrepXMLItem* Root = FXMLDoc.Root();
  PagesItem();
  TrepXMLItem* Rep = Root->FindItem("report");
  Rep->Clear();
  if (FReport != nullptr) {
    TrepXMLItem* R = Rep->Add(FReport->ClassType()->ClassName());
    R->SetProp("DotMatrixReport", FReport->DotMatrixReport ? "1" : "0");
    R->SetProp("PreviewOptions.OutlineVisible", FReport->PreviewOptions.OutlineVisible ? "1" : "0");
    R->SetProp("PreviewOptions.OutlineWidth", std::to_string(FReport->PreviewOptions.OutlineWidth));
    R->SetProp("ReportOptions.Name", std::u16string_view(U16(FReport->ReportOptions.Name)));
  }
  TrepXMLItem* SP = Root->FindItem("sourcepages");
  SP->Clear();
  for (auto& P : FSourcePages) {
    TrepXMLSerializer Ser(nullptr);
    Ser.WriteRootComponent(P.get(), true, SP->Add());
  }
  TrepXMLItem* D = Root->FindItem("dictionary");
  D->Clear();
  const rt::TStringList& Names = FDictionary.Names();
  for (int I = 0; I < Names.Count(); ++I)
    D->Add(Names.Strings(I))->SetProp("name", std::u16string_view(U16(FDictionary.GetSourceName(Names.Strings(I)))));
  FPictureCache.SaveToXML(Root->FindItem("picturecache"));
  TrepXMLItem* PP = Root->FindItem("postprocessing");
  PP->Clear();
  FPostProcessor->SaveToXML(PP);
}

void TrepPreviewPages::WriteDocument(rt::TStream& Stream) {
  std::unique_ptr<TrepCustomCompressor> Compressor;
  rt::TStream* Target = &Stream;
  if (FReport != nullptr && FReport->ReportOptions.Compressed && DefaultCompressorClass)
    Compressor = DefaultCompressorClass();
  if (Compressor) {
    Compressor->Report = FReport;
    Compressor->IsRT3File = false;
    Compressor->CreateStream();
    Target = Compressor->Stream();
  }
  try {
    PrepareForWrite();
    FXMLDoc.SaveToStream(*Target);
  } catch (const TrepReadBackError& E) {
    // The copy would hold the page as nothing.
    if (FReadBackFailure.empty()) FReadBackFailure = "A prepared page cannot be read back: " + E.Message();
    throw;
  }
  if (Compressor) Compressor->Compress(Stream);
}

void TrepPreviewPages::SaveToStream(rt::TStream& Stream) { WriteDocument(Stream); }

void TrepPreviewPages::ReadDocument(rt::TStream& Stream) {
  rt::TStream* Source = &Stream;
  std::unique_ptr<TrepCustomCompressor> Compressor;
  if (DefaultCompressorClass) {
    try {
      Compressor = DefaultCompressorClass();
      if (Compressor) {
        Compressor->Report = FReport;
        Compressor->IsRT3File = false;
        Compressor->CreateStream();
      }
      if (Compressor && Compressor->Decompress(Stream)) {
        Source = Compressor->Stream();
        // The unpacked copy goes with the compressor, so nothing can wait in it.
        FAllowPartialLoading = false;
      }
    } catch (const rt::EMemoryLimit&) {
      // Past what the read may hold: it ends with the limit, not as a broken file.
      Compressor.reset();
      Clear();
      throw;
    } catch (const rt::EBudgetRefused& E) {
      // The unpacked copy would pass the disk the temporary files may use: say which limit.
      Compressor.reset();
      Clear();
      throw TrepPreparedLimitError(E.what());
    } catch (const EZInflateLimitError& E) {
      Compressor.reset();
      Clear();
      throw TrepPreparedLimitError(E.what());
    } catch (const TrepTempFilesError&) {
      // No room for the unpacked copy is the server's fault, not the data's.
      Compressor.reset();
      Clear();
      throw;
    } catch (const std::exception&) {
      Compressor.reset();
      Clear();
      if (FReport != nullptr) {
        FReport->Errors().Add(ResourceTable().Get("clDecompressError"));
        FReport->ReportErrors();
      }
      return;
    }
  }
  const bool FileCache = FReport != nullptr && FReport->EngineOptions.UseFileCache;
  if (FReport != nullptr) FXMLDoc.SetTempDir(FReport->EngineOptions.TempDir);
  TPreparedReadGuard Guard(FXMLDoc,
                           FileCache ? static_cast<long long>(std::max(FReport->EngineOptions.MaxMemSize, 0)) * 1048576 : -1);
  try {
    if (FAllowPartialLoading)
      FXMLDoc.LoadFromStream(std::make_unique<TBorrowedStream>(*Source), true, &Guard);
    else
      FXMLDoc.LoadFromStream(*Source, &Guard);
  } catch (...) {
    // A refused file leaves no half-read document behind.
    Clear();
    FElementsRead = Guard.Elements;
    throw;
  }
  FElementsRead = Guard.Elements;
  FMostPageObjects = Guard.MostOnPage;
  FXMLSize = Guard.PendingBytes();
  FHeldFromFile = Guard.TakeHold();
  if (!rt::SameText(FXMLDoc.Root()->Name(), "preparedreport")) {
    Clear();
    throw TrepInvalidXMLException("Invalid file format");
  }
  try {
    RebuildAfterRead();
  } catch (const TrepInvalidXMLException&) {
    Clear();
    throw;
  } catch (const rt::EConvertError& E) {
    // A value of the file that does not convert (a character reference past Unicode, a number
    // out of its range) makes the file a damaged one, whichever element holds it.
    Clear();
    throw TrepInvalidXMLException("Invalid file format: " + E.Message());
  } catch (const rt::EVariantError& E) {
    Clear();
    throw TrepInvalidXMLException("Invalid file format: " + E.Message());
  }
}

void TrepPreviewPages::RebuildAfterRead() {
  const int ErrorsBefore = FReport != nullptr ? FReport->Errors().Count() : 0;
  TrepXMLItem* Root = FXMLDoc.Root();
  if (FAllowPartialLoading) LoadAllButPages();
  PagesItem();

  // Only the report settings the store writes are taken from a file.
  const int RI = Root->Find("report");
  if (RI >= 0 && Root->Items(RI)->Count() > 0 && FReport != nullptr) {
    const TrepXMLItem* R = Root->Items(RI)->Items(0);
    int V = 0;
    if (ReadInt(R, "DotMatrixReport", V)) FReport->DotMatrixReport = V != 0;
    if (ReadInt(R, "PreviewOptions.OutlineVisible", V)) FReport->PreviewOptions.OutlineVisible = V != 0;
    if (ReadInt(R, "PreviewOptions.OutlineWidth", V)) FReport->PreviewOptions.OutlineWidth = V;
    if (R->PropExists("ReportOptions.Name")) FReport->ReportOptions.Name = U8(SafeProp(R, "ReportOptions.Name"));
  }

  FreeSourcePages();
  TrepXMLItem* SP = Root->FindItem("sourcepages");
  for (int I = 0; I < SP->Count(); ++I) {
    TrepXMLItem* E = SP->Items(I);
    auto Page = NewPageOfClass(rt::SameText(E->Name(), "TrepDMPPage") ? "TrepDMPPage" : "TrepReportPage");
    Page->ParentReport = FReport;
    try {
      TrepXMLSerializer Ser(nullptr);
      Ser.SetOldFormat(FXMLDoc.OldVersion());
      Ser.SetOwner(Page.get());
      Ser.ImagePixels = &FImagePixels;
      Ser.ReadRootComponent(Page.get(), E);
    } catch (const rt::Exception& Ex) {
      AddError("Source page " + std::to_string(I) + " of the prepared pages cannot be read: " + Ex.Message());
    }
    TrepXMLSerializer Ser(nullptr);
    for (TrepComponent* C : Page->AllObjects()) C->SetBaseName(U8(Ser.WriteComponentStr(C)));
    FSourcePages.push_back(std::move(Page));
  }
  SP->Clear();

  FDictionary.Clear();
  TrepXMLItem* D = Root->FindItem("dictionary");
  for (int I = 0; I < D->Count(); ++I) {
    const TrepXMLItem* E = D->Items(I);
    // "Page<index>.<object name>"
    const std::string Source = U8(SafeProp(E, "name"));
    const std::size_t Dot = Source.find('.');
    int PageIndex = -1;
    if (Dot != std::string::npos && Dot > 4 && rt::SameText(std::string_view(Source).substr(0, 4), "Page")) {
      long long N = -1;
      if (rt::TryStrToInt64(Source.substr(4, Dot - 4), N) && N >= 0 && N < static_cast<long long>(FSourcePages.size()))
        PageIndex = static_cast<int>(N);
    }
    const std::string ObjName = Dot == std::string::npos ? std::string() : Source.substr(Dot + 1, 255);
    TrepComponent* Obj =
        PageIndex < 0 || ObjName.empty() ? nullptr : FSourcePages[static_cast<std::size_t>(PageIndex)]->FindObject(ObjName);
    if (Obj == nullptr) {
      AddError("Dictionary entry \"" + E->Name() + "\" of the prepared pages names no source object");
      continue;
    }
    FDictionary.Add(E->Name(), Source, Obj);
  }
  FPictureCache.LoadFromXML(Root->FindItem("picturecache"), FReport != nullptr ? &FReport->Errors() : nullptr,
                            &FImagePixels);
  const int PI = Root->Find("postprocessing");
  if (PI >= 0) {
    FPostProcessor->LoadFromXML(Root->Items(PI), FReport != nullptr ? &FReport->Errors() : nullptr);
    delete Root->Items(PI);
  }
  CurPage = -1;
  if (FReport != nullptr && FReport->Errors().Count() != ErrorsBefore) FReport->ReportErrors();
}

void TrepPreviewPages::LoadAllButPages() {
  // Only page elements may wait in the source; a file may mark anything as such.
  TrepXMLItem* Root = FXMLDoc.Root();
  std::vector<TrepXMLItem*> Stack{Root};
  while (!Stack.empty()) {
    TrepXMLItem* Item = Stack.back();
    Stack.pop_back();
    if (!Item->Loaded()) FXMLDoc.LoadItem(Item);
    if (Item->Parent() == Root && rt::SameText(Item->Name(), "previewpages")) continue;
    for (int I = 0; I < Item->Count(); ++I) Stack.push_back(Item->Items(I));
  }
}

void TrepPreviewPages::LoadFromStream(rt::TStream& Stream, bool AllowPartialLoading) {
  Clear();
  FAllowPartialLoading = AllowPartialLoading;
  ReadDocument(Stream);
}

bool TrepPreviewPages::SaveToFilter(TrepCustomIOTransport* Filter, const std::string& FileName) {
  if (Filter == nullptr) return false;
  Filter->FilterAccess = faWrite;
  if (FileName.empty() && Filter->FileName.empty() && FReport != nullptr)
    Filter->FileName = std::filesystem::path(FReport->FileName).filename().string();
  Filter->Report = FReport;
  if (!Filter->OpenFilter()) return false;
  try {
    rt::TStream* S = Filter->GetStream(FileName);
    if (S != nullptr) {
      if (!Filter->DoFilterProcessStream(S, this)) SaveToStream(*S);
      Filter->FreeStream(S, FileName);
    }
  } catch (...) {
    Filter->CloseFilter();
    throw;
  }
  Filter->CloseFilter();
  return true;
}

void TrepPreviewPages::SaveToFile(const std::string& FileName) {
  // Written beside the target and renamed over it, so a failed save leaves the old file whole.
  const std::string Temp = FileName + ".tmp";
  try {
    {
      rt::TFileStream S(Temp, rt::fmCreate);
      SaveToStream(S);
    }
    std::filesystem::rename(Temp, FileName);
  } catch (...) {
    std::error_code Ignored;
    std::filesystem::remove(Temp, Ignored);
    throw;
  }
}

bool TrepPreviewPages::LoadFromFile(const std::string& FileName, bool ExceptionIfNotFound) {
  std::error_code Ec;
  const bool Exists = std::filesystem::is_regular_file(FileName, Ec);
  if (!Exists && !ExceptionIfNotFound) return false;
  rt::TFileStream S(FileName, rt::fmOpenRead | rt::fmShareDenyWrite);
  LoadFromStream(S, false);
  return Exists;
}
