#pragma once
// Prepared pages: the result of laying a report out, kept as one XML document whose root is
// "preparedreport". A prepared object is one element that names its source object (a copy of the
// template object made once per run) by a short alias and lists only the properties in which it
// differs from it; pictures are kept once in the picture cache. Pages are rebuilt into live
// objects on demand and kept in a small cache. The export driver hands them to a filter.
//
// Prepared-report files are untrusted: a page, object or dictionary element that does not fit
// (an unknown alias or class, a source page that does not exist, a damaged picture) is left out
// with a line in the report's errors; the rest of the file loads.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "platform/gfx/Picture.h"
#include "platform/rt/Budget.h"
#include "platform/rt/Classes.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repPictureCache.h"
#include "report/engine/repXML.h"

class TrepCustomMemoView;
class TrepGroupHeader;
class TrepPreparedAttributes;

// Alias names of source objects (m12, b3) with their source names (Page0.Memo1) and objects.
class TrepDictionary : public rt::TObject {
public:
  TrepDictionary();
  void Add(const std::string& Name, const std::string& SourceName, rt::TObject* Obj);
  // CreateUniqueName(Base), added; the new name.
  std::string AddUnique(const std::string& Base, const std::string& SourceName, rt::TObject* Obj);
  // Base followed by the lowest free number near the count of names that share the base; the
  // search leaves the markers Base0 and BaseA in the list once it holds 4 names or more.
  std::string CreateUniqueName(const std::string& Base);
  // nullptr / empty for an unknown name.
  rt::TObject* GetObject(const std::string& Name) const;
  std::string GetSourceName(const std::string& Name) const;
  void Clear();
  // Sorted, letter case ignored; each name's object slot holds its index into SourceNames.
  const rt::TStringList& Names() const { return FNames; }
  const rt::TStringList& SourceNames() const { return FSourceNames; }

private:
  int SourceIndex(const std::string& Name) const;
  rt::TStringList FNames;
  rt::TStringList FSourceNames;
};

class TrepPreviewPages;
struct TrepPageBuild;

// The outline: "item" elements (text, page, top) under the document's "outline" element,
// walked through a cursor.
class TrepOutline : public TrepCustomOutline {
public:
  RT_CLASS_INFO(TrepOutline)
  explicit TrepOutline(TrepPreviewPages* APreviewPages);
  int GetCount() override;
  void AddItem(const std::string& Text, int Top) override;
  void DeleteItems(TrepXMLItem* From) override;
  void LevelDown(int Index) override;
  void LevelRoot() override;
  void LevelUp() override;
  void GetItem(int Index, std::string& Text, int& Page, int& Top) override;
  void ShiftItems(TrepXMLItem* From, int NewTop) override;
  TrepXMLItem* GetCurPosition() override;
  // The "outline" element, made when missing.
  TrepXMLItem* Root();

private:
  TrepPreviewPages* FPages;
};

// Raised inside an export to stop it on request; the export then ends as a success.
RT_DECLARE_EXCEPTION(EExportTerminated, rt::Exception)
// A prepared-report file that would become more than a store takes (see MaxFilePages); the
// store is left empty.
RT_DECLARE_EXCEPTION(TrepPreparedLimitError, TrepInvalidXMLException)

class TrepPreviewPages : public TrepCustomPreviewPages {
public:
  RT_CLASS_INFO(TrepPreviewPages)
  // Limits on prepared-report files from outside, checked while the file is read: a file that
  // passes one is refused whole with TrepPreparedLimitError. Whatever a report run of ours can
  // save stays inside them, the engine stopping a pass at its MaxPagesPerPass pages.
  // A prepared page read from a file holds at most this many objects (all levels).
  static constexpr int MaxObjectsPerPage = 100000;
  // Pages of one file.
  static constexpr int MaxFilePages = 100000;
  // Elements of one file: objects of every page, source objects, outline, anchors and the rest.
  static constexpr long long MaxFileElements = 4000000;
  // Attribute text of one element (a memo's text with its other properties), in characters.
  static constexpr std::size_t MaxElementTextChars = std::size_t{4} << 20;
  // Estimated memory of the elements of one file held at once; pages moved to the file cache
  // (EngineOptions.UseFileCache) do not count.
  static constexpr long long MaxDocumentBytes = 64ll << 20;
  // The same estimate for all prepared reports read from files that the process holds at once,
  // and for those one client (rt::CurrentClient when the file was read) holds.
  static constexpr long long MaxOpenedFilesBytes = 1ll << 30;
  static constexpr long long MaxOpenedFilesBytesPerClient = 256ll << 20;
  static rt::TSharedBudget& OpenedFilesBudget();
  // Page numbers of "page<N>" elements.
  static constexpr int MaxPageDigits = 5;
  // Objects (each page counting one more) of all rebuilt pages kept in the page cache: a dense
  // page costs about 4 KB an object rebuilt, so PagesInCache such pages would take far more
  // than the pages themselves.
  static constexpr int MaxCachedPageObjects = 3000;

  explicit TrepPreviewPages(TrepReport* AReport);
  ~TrepPreviewPages() override;
  TrepPreviewPages(const TrepPreviewPages&) = delete;
  TrepPreviewPages& operator=(const TrepPreviewPages&) = delete;

  int GetCount() override;
  TrepReportPage* GetPage(int Index) override;
  gfx::TPoint GetPageSize(int Index) override;
  void Clear() override;
  void Initialize() override;
  void AddObject(TrepComponent* Obj) override;
  void AddPage(TrepReportPage* Page) override;
  void AddSourcePage(TrepReportPage* Page) override;
  void AddToSourcePage(TrepComponent* Obj) override;
  void BeginPass() override;
  void ClearFirstPassPages() override;
  void CutObjects(int APosition) override;
  void DeleteObjects(int APosition) override;
  void DeleteAnchors(int From) override;
  void Finish() override;
  void IncLogicalPageNumber() override;
  void ResetLogicalPageNumber() override;
  void PasteObjects(double X, double Y) override;
  void ShiftAnchors(int From, int NewTop) override;
  void AddPicture(TrepPictureView* Picture) override;
  bool BandExists(TrepBand* Band) override;
  int GetCurPosition() override;
  int GetAnchorCurPosition() override;
  double GetLastY(double ColumnPosition) override;
  int GetLogicalPageNo() override;
  int GetLogicalTotalPages() override;
  void AddEmptyPage(int Index) override;
  void DeletePage(int Index) override;
  void ModifyPage(int Index, TrepReportPage* Page) override;
  void ModifyObject(TrepComponent* Component) override;
  void DrawPage(int Index, gfx::TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY,
                bool bHighlightEditable) override;
  void AddFrom(TrepReport* Report) override;
  // Clear, then the document; TrepInvalidXMLException for bytes that are no prepared report,
  // TrepPreparedLimitError for one that passes the file limits above. With
  // EngineOptions.UseFileCache, pages read are moved to the file cache as the memory they take
  // passes MaxMemSize, as while preparing.
  // With AllowPartialLoading, page elements of plain (not compressed) data stay in Stream and
  // are read when a page is asked for: Stream must then outlive the store's use of it (until the
  // next load or Clear). Compressed data that does not unpack leaves the store empty with
  // "clDecompressError" reported.
  void LoadFromStream(rt::TStream& Stream, bool AllowPartialLoading = false) override;
  void SaveToStream(rt::TStream& Stream) override;
  bool SaveToFilter(TrepCustomIOTransport* Filter, const std::string& FileName) override;
  // False (nothing changed) for a missing file unless ExceptionIfNotFound.
  bool LoadFromFile(const std::string& FileName, bool ExceptionIfNotFound = false) override;
  void SaveToFile(const std::string& FileName) override;
  bool Export(TrepCustomExportFilter* Filter) override;
  // PrintPreparedPages on the process-wide printer list (repPrintPages.h).
  bool Print() override;
  // The preview's mouse event over a page (repPreviewPagesInteract.cpp): finds the object under
  // the mouse, raises the report's and the object's events, shows hints and hyperlink texts,
  // follows hyperlinks, toggles drill-down groups and writes changed objects back.
  void ObjectOver(int Index, int X, int Y, rt::TMouseButton Button, rt::TShiftState Shift, double Scale,
                  double OffsetX, double OffsetY, TrepPreviewIntEventParams& aEventParams) override;
  // What the pointer meets on page Index without a mouse event per move: the views that show
  // a hint (with UseReportHints), carry a hyperlink, belong to a drill-down group or have
  // OnMouseEnter or OnMouseLeave handlers (moves into and out of those are events), and the
  // drill-down headers, in drawing order (the last that contains a point is the one on top).
  // Rectangles are in pixels at Scale with the paper corner at (0, 0); at most MaxAreas.
  struct TPointerArea {
    gfx::TRect Rect;
    std::string Hint;      // the short part; empty: none
    std::string HintLine;  // the long part, for the hint line
    std::string Link;      // a hyperlink's value, for the message line
    bool Hand = false;     // a hyperlink, a hand cursor or a drill-down group
    bool Track = false;    // the object's script hears the mouse enter or leave it
  };
  std::vector<TPointerArea> PointerAreas(int Index, double Scale, bool UseReportHints, std::size_t MaxAreas);
  // Where object C of Page (prepared page Index) lies in pixels at Scale, paper corner at (0, 0),
  // as ObjectOver places it.
  static gfx::TRect PixelRect(const TrepReportPage& Page, int Index, const TrepComponent& C, double Scale);
  // The object under the mouse at the last event, and the drill-down header under it; nullptr
  // once either is gone with its page.
  TrepView* LastObjectOver() const;
  TrepGroupHeader* LastDrill() const;

  // ---- anchors ----
  void AddAnchor(const std::string& Text);
  // The last anchor of that text (letter case ignored); nullptr when none.
  TrepXMLItem* FindAnchor(const std::string& Text);
  TrepXMLItem* FindAnchorRoot();
  // The anchor's page, 1-based; 1 when there is no such anchor.
  int GetAnchorPage(const std::string& Text);

  // ---- the page cache ----
  // Keeps the page fetched last from being freed by later fetches until UnlockPage.
  void LockPage();
  void UnlockPage();
  // Frees the pages kept built (but a locked one) and the source texts they were built from;
  // both are made again when a page is next fetched. For a holder of many reports between uses.
  // Does nothing while the engine prepares pages.
  void ReleaseBuiltPages();

  // Estimated memory the store holds now: the elements in memory (pages in the file cache do not
  // count), the source objects (SourceObjectBytes each) and the rebuilt pages kept, at least the
  // page of the most objects past PassingPageObjects, which drawing it builds whole however often
  // the kept pages are let go. Walks the document: for a holder that weighs reports now and then, not for every request.
  static constexpr long long SourceObjectBytes = 4096;
  // Objects of a page whose building every drawing does and lets go again, the next drawing
  // (of any report) using the same memory; past it, a page's objects weigh as built.
  static constexpr long long PassingPageObjects = 1000;
  long long HeldBytes() const;
  // Counts every change of the pages and of what they are rebuilt from (a load, the engine's
  // passes, an edit): a copy saved at one count holds them while the count stays the same.
  std::uint64_t Revision() const { return FRevision; }
  // The most objects one page holds, of the pages made, read or built so far.
  long long MostPageObjects() const { return FMostPageObjects; }
  // Why a page waiting in the file the pages were read from, or in the file cache, could not be
  // read back (the file was cut, overwritten or changed since); empty while none failed. Such a
  // page is none: it is not drawn, searched or saved, and an export of it fails.
  const std::string& ReadBackFailure() const { return FReadBackFailure; }
  // The CRC-32 of the text SaveToStream wrote last (unpacked), or that a partial load read: a
  // holder that keeps the pages in a file of its own and reads them again compares the two, as
  // the pages read from that file later are checked each against the bytes it held then.
  std::uint32_t TextSum() const { return FXMLDoc.TextSum(); }

  // ---- page settings written by the engine ----
  void UpdatePageDimension(int Index, double Width, double Height);
  void UpdatePageDimensions(TrepReportPage* Page, double Width, double Height);
  void UpdatePageLastColumn(int aColumn, double aColumnPos, bool aReset);
  void GetLastColumnPos(int& aColumn, double& ColumnPos);

  const std::vector<std::unique_ptr<TrepReportPage>>& SourcePages() const { return FSourcePages; }
  TrepDictionary& Dictionary() { return FDictionary; }
  // Rebuilt pages kept now, and their objects (each page counting one more).
  int CachedPages() const { return static_cast<int>(FPageCache.size()); }
  int CachedObjects() const { return FCachedObjects; }
  // Elements the last LoadFromStream read (what it stopped at when it refused the file).
  long long ElementsRead() const { return FElementsRead; }
  TrepPictureCache& PictureCache() { return FPictureCache; }
  TrepXMLDocument& XMLDoc() { return FXMLDoc; }
  // The "previewpages" element, made when missing.
  TrepXMLItem* PagesItem();

private:
  void FlushPageCache();
  // Lets go of the built pages without writing them back (the document goes next).
  void DropPageCache();
  // Takes one built page out of the cache, allocating nothing: a page whose export or drawing did
  // not end well may hold what it half changed, and is built afresh from the store when next asked.
  void ForgetPage(const TrepReportPage* Page) noexcept;
  // The calling thread's memory account has refused (or stopped) its work since it was last
  // reset or forgiven: from then on nothing is refused, so whatever a reader swallowed went before.
  static bool RefusalRaisedHere();
  void FreeSourcePages();
  TrepXMLItem* CurrentPageItem();
  void WriteDocument(rt::TStream& Stream);
  void ReadDocument(rt::TStream& Stream);
  void RebuildAfterRead();
  // After a partial load: brings back every unloaded element outside the page elements.
  void LoadAllButPages();
  void PrepareForWrite();
  TrepComponent* SourceObjectOf(const std::string& Alias);
  // Appends the object and its shown children under Parent.
  void AddObjectTo(TrepXMLItem* Parent, TrepComponent* Obj, bool WholePage);
  // Builds the objects of an element under Parent, with the reader and the source lookups of
  // the page being built.
  void BuildObjects(TrepXMLItem* Item, TrepComponent* Parent, TrepPageBuild& Build);
  // Objects: the objects built, for the page cache's count.
  std::unique_ptr<TrepReportPage> BuildPage(int Index, int& Objects);
  // Moves unloadable finished pages before the current one out of memory, from the last back.
  void UnloadFinishedPages(int Before);
  // False when the memo names a post-processed value its entry does not hold.
  bool PostProcessedIndexValid(TrepCustomMemoView* Memo) const;
  void AddError(const std::string& Text);
  bool FinalPass() const;
  // The export once the filter's output is chosen: opens it, exports the pages and closes it.
  bool ExportDocument(TrepCustomExportFilter* Filter);
  // Selected: the pages of the range, nullptr for all.
  void ExportPage(TrepCustomExportFilter* Filter, int Index, const std::vector<bool>* Selected);
  void ExportOneObject(TrepCustomExportFilter* Filter, TrepComponent* Obj, int PageCount);
  TrepXMLItem* PageItem(int Index);

  // The mouse-leave clean-up: the report's DoMouseLeave for the last object, both remembered
  // objects forgotten, the hint and both message lines emptied.
  void MouseLeaveCleanup(int X, int Y, TrepInteractiveEventsParams& EventParams);
  void FollowHyperlink(TrepView* Obj, int X, int Y, TrepInteractiveEventsParams& EventParams);
  // The object under the mouse at the last event, built again from its place when its page
  // left the cache between two events (a viewer releases its built pages between requests), so
  // that the next move leaves it instead of entering it anew.
  TrepView* RestoreLastObjectOver();
  void SetLastObjectOver(TrepView* Obj, int PageIndex, TrepReportPage& Page);
  void ForgetLastObjectOver();
  // Checked handles: a page leaving the cache frees its objects.
  rt::Variant FLastObjectOver;
  rt::Variant FLastDrill;
  // Where the last object over lies: its prepared page and its place among the page's objects.
  int FLastOverPage = -1;
  int FLastOverPlace = -1;

  bool FAllowPartialLoading = false;
  std::string FReadBackFailure;
  void ReadBackFailed(int Index, const TrepReadBackError& E);
  std::uint64_t FRevision = 0;
  TrepDictionary FDictionary;
  int FFirstObjectIndex = 0;
  int FFirstPageIndex = -1;
  int FFirstOutlineIndex = 0;
  int FLogicalPageN = 0;
  // Rebuilt pages by index, the most recently fetched first (after a locked page), with the
  // objects each holds.
  struct TCachedPage {
    int Index;
    std::unique_ptr<TrepReportPage> Page;
    int Objects;
  };
  std::vector<TCachedPage> FPageCache;
  int FCachedObjects = 0;
  // Counted when pages are made, read, moved to the file cache, built or weighed.
  mutable long long FMostPageObjects = 0;
  void CountPageObjects(const TrepXMLItem* Page) const;
  TrepPictureCache FPictureCache;
  // Checks the pictures of the prepared report read (its cache and any inline in its pages).
  TrepImagePixelBudget FImagePixels;
  std::vector<std::unique_ptr<TrepReportPage>> FSourcePages;
  // The serialized text of each source object, read once, as every rebuilt object starts from
  // it; kept with the UTF-8 text it was made from.
  std::unordered_map<const TrepComponent*, std::pair<std::string, std::unique_ptr<TrepPreparedAttributes>>> FSourceTexts;
  TrepPreparedAttributes& SourceText(const TrepComponent* Source);
  TrepXMLDocument FXMLDoc;
  long long FXMLSize = 0;
  long long FElementsRead = 0;
  // This store's part of the process's count against MaxOpenedFilesBytes.
  rt::TBudgetHold FHeldFromFile;
  double FLastY = 0;
  TrepReportPage* FLockedPage = nullptr;
  // Measures auto-width memos during one export.
  std::unique_ptr<gfx::TBitmap> FScratch;
};
