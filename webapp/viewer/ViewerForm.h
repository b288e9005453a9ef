#pragma once
// The report viewer: the engine's preview window as a form of the web layer, at an address of its
// own (/viewer) and from the sizing form. It shows the prepared pages of a report the viewer owns:
// the session's last sizing report (copied, or prepared on demand), the shipped template with its
// design texts, or a prepared-report file the user uploads (a template only when the server runs
// for a report author, --author). Pages are drawn on the server by the raster canvas at the zoom,
// only those in view and a few around them; the preview's logic (page list, zoom modes, search,
// outline, tabs, hyperlinks) is the engine's TrepPreview.
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/Picture.h"
#include "platform/rt/Budget.h"
#include "platform/rt/WorkAccount.h"
#include "platform/web/Forms.h"
#include "platform/web/ModalForm.h"
#include "platform/web/Worker.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repPreviewLayout.h"
#include "report/engine/repTemplateCensus.h"

class TrepReport;
class TrepClipboard;
class TrepInPlaceMemoEditor;
class TrepPDFExport;
class TrepPDFExportDialog;

namespace webapp {

// Rendered page pictures one viewer keeps at once (the least recently shown go first).
constexpr int MaxRenderedPages = 16;
// Page pictures drawn for one reply: the pages in view and a few around them.
constexpr int MaxPagesInReply = 8;
// Typed zoom values are checked against these (percent).
constexpr int MinZoomPercent = 25;
constexpr int MaxZoomPercent = 400;
// A drawn page picture is never larger than this many pixels (a huge custom paper at a high zoom
// would otherwise take the server's memory).
constexpr long long MaxPagePixels = 40LL * 1000 * 1000;
// The pixels of a page drawn are kept for the next drawing of any viewer up to this many (a page
// at 100 % to about 160 %); a larger drawing is let go once encoded. At most MaxKeptDrawings
// such bitmaps wait in the whole process.
constexpr long long MaxKeptDrawingPixels = 2500LL * 1000;
constexpr int MaxKeptDrawings = 4;
// Memory the reports open in the viewers of every session hold at once, and that of the reports
// of the viewers of one client address (ClientKey). A report counts what its pages and objects
// are estimated to hold (TrepPreviewPages::HeldBytes) and, when the viewer prepared it, what its
// template holds besides (ViewerTemplateBytes), or what its loads, runs and drawings were
// measured to hold when that is more (FMemory), at least MinViewerReportBytes: what a report of
// one page of one line costs resident (156 KiB measured by bench_viewer's
// BM_OpenedSizingReportCost; the 83 KB sizing report costs 1.1 MiB and is weighed 1.2 MiB).
// To make room, reports are put aside (MakeRoom says whose): their pages wait in a temporary
// file, counted against the address's disk share, and are read again on their user's next
// request; a report the viewer prepared goes with them when it can be made again as it was,
// else its template stays (and stays weighed). When none can be, an open is refused with a
// message naming the limit.
// ViewerReportIdleTime: a report not looked at for that long gives way to anyone's open.
// ViewerReportReadingTime: a report looked at more recently than that is being read; another
// address's reports past their fair share give way before it.
// An address within its fair share never gives way for another while an address past its share
// holds a report that can, busy or not: the asker waits for that one (up to rt::GiveWayWait when
// it is itself within its share) or is refused; one open already is taken anyway.
constexpr long long MaxOpenViewerReportBytes = 1ll << 30;
constexpr long long MaxOpenViewerReportBytesPerClient = 128ll << 20;
constexpr long long MinViewerReportBytes = 160ll << 10;
// What a viewer's place grows by, at least, when its work measures more than it holds: the
// place's lock is taken about once a step.
constexpr long long MemoryGrowStep = 1ll << 20;
constexpr std::chrono::seconds ViewerReportIdleTime{15};
constexpr std::chrono::seconds ViewerReportReadingTime{5};
// Room a growing report took ahead of its address's other reports giving way is made at the end
// of the job or request that took it, at its viewer's next request, or past this long by any
// viewer's request (a job waiting on a question, or a script that runs on, ends nothing).
constexpr std::chrono::milliseconds OwedRoomTime{1000};
// What a report template the viewer prepared holds in memory besides its prepared pages,
// estimated from what it holds: a base (the engine, the script's bindings), each of its objects,
// each character of its memos' text and of its script; until its pages are made, also the copy
// of each object they will hold (TrepPreviewPages::SourceObjectBytes, which the pages weigh once
// made), so that a template whose pages are never asked for is weighed at what its job leaves.
// BM_OpenedSizingReportCost measured resident 3.10 MiB for a template of one line (pages of
// 0.1 MiB), 5.02 MiB for the sizing template (288 objects, pages weighed 1.19 MiB): 3 MiB and
// 3 KiB an object; uploaded templates of 3,000 memos took 10.4 bytes resident for each character
// of their text (4 and 600 characters a memo), of which the pages weigh 3 (their text and the
// template's bytes kept): 8 bytes a character. The characters of a script are an estimate of
// what its compiled program holds. Pictures are not counted here: their pixels are shared by
// every copy of the same bytes and weighed in the pixel budget (gfx::TPixelBudget).
constexpr long long ViewerTemplateBaseBytes = 3ll << 20;
constexpr long long ViewerTemplateObjectBytes = 3ll << 10;
constexpr long long ViewerTemplateTextBytesPerChar = 8;
constexpr long long ViewerScriptBytesPerChar = 64;
long long ViewerTemplateBytes(TrepReport& Report);
// The same from a template's text before any of it is made (its pages to come counted: the copy
// of each object, the largest page built to be drawn), so that its place is taken at that weight
// before its memory is spent; a burst of opens then waits for room or is refused by the same rule.
long long ViewerTemplateBytes(const TrepTemplateCensus& Census);
// What the viewer's outline list holds for each entry of a report's outline besides its text
// (the entry as the engine gives it, the tree's node and its key, the node's place in the page),
// and for each byte of the entry's text (held by both): measured with prepared reports of
// 100,000 entries (BM_OpenedSizingReportCost). The engine's own copy counts with the pages.
constexpr long long ViewerOutlineEntryBytes = 256;
constexpr long long ViewerOutlineTextBytesPerChar = 2;
// Reports held open now (not those put aside), their memory, and reports put aside, in all or
// of one address; other caps for tests (returns the previous).
int OpenViewerReports(const std::string& Client = {});
long long OpenViewerReportBytes(const std::string& Client = {});
int ParkedViewerReports();
// Askers waiting now for a busy holder past its fair share to give way.
int ViewerRoomAskers();
// What the places' running sums and orders (kept as places change, so that making room walks no
// list of every place) say that a walk of every place does not; empty when they agree (tests).
std::string ViewerPlacesMismatch();
struct TViewerReportCaps {
  long long Total, PerClient;
  std::chrono::milliseconds Idle;
  std::chrono::milliseconds Reading = ViewerReportReadingTime;
  // How long in all an address within its fair share waits for busy holders past theirs to give way.
  std::chrono::milliseconds Wait = rt::GiveWayWait;
};
TViewerReportCaps SetOpenViewerReportCaps(TViewerReportCaps Caps);
// What an export refused for memory tells its user: the limit it met (Share: its address's share,
// else what all reports may hold; Alone: the report and its export by themselves, with no other
// report's room counted) and its Cap, and only the roads that lead to the PDF (PagesStarted: the
// pages the export began, the last StoppedAt).
std::string PdfMemoryRefusalWords(bool Share, bool Alone, long long Cap, int PagesStarted, int StoppedAt);
// The clock that says when reports were looked at (tests); an empty one is the steady clock.
void SetViewerReportClock(std::function<std::chrono::steady_clock::time_point()> Now);

// Bytes of the page pictures and thumbnails all viewers keep together; past it the least
// recently shown go, whichever viewer keeps them (it draws them again when they are shown).
constexpr std::size_t MaxKeptPictureBytes = 128u << 20;
// Of those, the pictures of the viewers of one address (rt::CurrentClient when drawn): past it its
// own least recently shown go first.
constexpr std::size_t MaxKeptPictureBytesPerClient = 32u << 20;
// Thumbnails drawn for one reply (those in the strip's view and a few around them), and the
// thumbnail pictures one viewer keeps at once.
constexpr int MaxThumbnailsInReply = 24;
constexpr int MaxThumbnailsHeld = 48;
// Selected objects marked on the page; more stay selected without a mark.
constexpr int MaxSelectionMarks = 32;
// The longest text typed into an object in place (UTF-16 code units): the edit box takes no
// more, and what the browser sends past it is cut.
constexpr int MaxInPlaceTextLength = 32 * 1024;
// Sheets one print may make (a small report split over many sheets, or many copies).
constexpr int MaxPrintSheets = 20000;
// Messages a report's script shows (ShowMessage) that wait for the next reply, and the longest
// text of one (bytes): more wait nowhere, a longer one is cut.
constexpr int MaxScriptMessagesWaiting = 20;
constexpr std::size_t MaxScriptMessageBytes = 4000;
// How often the page asks for progress while a report is prepared (ms).
constexpr int ProgressPollMs = 300;
// The same after a poll the server held until the job changed (it holds the next one as well).
constexpr int HeldPollMs = 10;
// Hits a find-all search lists; the search stops at the next one and says so.
constexpr int MaxFindHitsListed = 1000;
// The request that starts a preparation waits this long for it to end, so that a quick report's
// pages come with that reply instead of a poll later (ms).
constexpr int QuickJobWaitMs = 250;
// A request waits this long for the preparing report to reach a point where its finished pages
// can be read.
constexpr int SafePointWaitMs = 2000;

// The page pictures all viewers keep now, in bytes and in number.
std::size_t KeptPictureBytes();
int KeptPictureCount();
std::size_t KeptPictureBytes(const std::string& Client);
// Replaces MaxKeptPictureBytes and MaxKeptPictureBytesPerClient (tests); returns the previous cap.
std::size_t SetKeptPictureCap(std::size_t Bytes, std::size_t PerClient = MaxKeptPictureBytesPerClient);
// A picture's place among those all viewers keep; let go with the viewer's entry.
class TKeptPicture;

// Once at program start, before sessions: the compressor of report files, the transports of the
// save panel and the host of the engine's inherit question.
void ViewerInitialization();

// Report templates from the user run their script on the server: accepted only when the server
// was started for a report author's own machine.
void SetAuthorMode(bool Value);
bool AuthorMode();

class TrepPreviewForm : public web::TIWAppForm {
public:
  explicit TrepPreviewForm(web::TIWApplication& app);
  ~TrepPreviewForm() override;

  // ---- what the viewer shows ----
  // The session's last sizing report (the pages of its last Report run), else the template
  // prepared with the sizing form's defaults.
  void OpenSizingReport();
  // The shipped template as designed, prepared.
  void OpenSizingTemplate();
  // A prepared-report file (or, in author mode, a report template). False with one message and
  // an empty viewer when the file is no such thing or is damaged.
  bool OpenFile(const std::string& FileName, const std::string& Bytes);
  bool OpenFile(const std::string& FileName, rt::TStream& In);
  // The prepared pages as a prepared-report file.
  std::string SavedBytes();
  // The same through the save panel's type Type: 0 the plain file, else the registered
  // transport of that place in the list (the compressed prepared report).
  std::string SavedBytes(int Type);
  // OK of the save panel: the file of the chosen type downloads.
  void SaveOK();

  // Shown over another form (the sizing form's "Report viewer"): Close goes back to it.
  bool Closable = false;

  // ---- state for tests and the panels ----
  TrepPreview& Preview() { return *FPreview; }
  TrepReport* Report() const { return FReport.get(); }
  bool Preparing() const { return FWorker.Running(); }
  // What this viewer's work holds as measured (see FMemory).
  const rt::TMemoryAccount& MemoryAccount() const { return *FMemory; }
  // Which limit stopped a viewer's work, as its memory account's refusal carries it (the account's
  // refusal kind): raised where the limit is met, worded where the viewer tells its user.
  enum class TMemoryStop {
    Other = 0,       // not one of the viewers' own (another account's, a test's)
    ForRoom,         // stopped while it was made, to make room for others (StopForRoom)
    Share,           // its address's share, with its other reports
    ShareAlone,      // more than the address's share by itself
    Total,           // the whole the reports may hold, full now
    TotalAlone,      // more than the whole by itself
  };
  web::TIWWorker& Worker() { return FWorker; }
  // Shows the forms a job of the worker asks for (dialog pages, script forms, passwords); the
  // progress timer's poll puts them up.
  web::TIWModalHost& ModalHost() { return FModalHost; }
  // The workspace's size in pixels as the page shows it.
  int WorkspaceWidth() const;
  int WorkspaceHeight() const;
  // Draws page Index (0-based) at the zoom, editable objects marked when Highlight; PNG bytes.
  std::string DrawPagePNG(int Index, double Zoom, bool Highlight = false);
  // Pages whose pictures the last render put on the page.
  const std::vector<int>& PagesShown() const { return FPagesShown; }
  int RenderedPagesHeld() const { return static_cast<int>(FRendered.size()); }
  // The file a report read back after a put-aside shows its pages from; empty when none.
  std::string ReadBackFile() const { return FReadFrom ? FReadFrom->FileName : std::string(); }
  // The file a report put aside waits in; empty when none.
  std::string AsideFile() const { return FParked ? FParked->FileName : std::string(); }
  const std::vector<int>& ThumbnailsShown() const { return FThumbsShown; }
  int ThumbnailsHeld() const { return static_cast<int>(FThumbsRendered.size()); }
  // Draws the thumbnail of page Index (0-based) with its number; PNG bytes.
  std::string DrawThumbnailPNG(int Index);
  // The picture of button image Index of the preview's image lists at PPI (96 or 144); PNG, made
  // once and shared by every viewer.
  static std::shared_ptr<const std::string> ButtonPicture(int Index, int PPI);
  // This viewer's clipboard: copies of one session never reach another's paste.
  TrepClipboard& Clipboard() { return *FClipboard; }
  // The form's controls brought in line with the preview; every handler ends here.
  void UpdateView();

  // Toolbar and status line.
  web::TIWRegion* ToolBar = nullptr;
  web::TIWButton *PrintB = nullptr, *OpenB = nullptr, *SaveB = nullptr, *PdfB = nullptr, *FindB = nullptr;
  web::TIWButton *ZoomPlusB = nullptr, *ZoomMinusB = nullptr, *OutlineB = nullptr, *PageSettingsB = nullptr;
  web::TIWButton *FirstB = nullptr, *PriorB = nullptr, *NextB = nullptr, *LastB = nullptr, *CancelB = nullptr;
  web::TIWButton *PrefsB = nullptr, *ThumbB = nullptr;
  // The browser's full screen (the request needs the user's own click, so it is the page's).
  web::TIWButton* FullScreenBtn = nullptr;
  // The menu the right button opens over the pages: copy and paste, the drill-down groups'
  // Collapse all and Expand all, and the toolbar's buttons up to its second separator.
  web::TIWRegion* RightMenu = nullptr;
  // The outline's right-button menu: Collapse all and Expand all of its whole tree.
  web::TIWRegion* OutlinePopup = nullptr;
  // Marks the objects whose text may be typed into on the page, and makes every click an
  // editing click (as with Alt); shown where the report allows editing in the preview.
  web::TIWButton* HighlightEditableTB = nullptr;
  // Copy and paste of the selected objects' content (Shift+click selects).
  web::TIWButton *CopyCmd = nullptr, *PasteCmd = nullptr;
  web::TIWFileUploader* PasteUploader = nullptr;
  std::vector<web::TIWRegion*> SelectionMarks;
  // The edit box laid over a text object that Alt+click opened for typing.
  web::TIWMemo* InPlaceMemo = nullptr;
  web::TIWComboBox* ZoomCB = nullptr;
  web::TIWEdit* ZoomE = nullptr;
  web::TIWEdit* PageE = nullptr;
  web::TIWLabel* OfNL = nullptr;
  web::TIWLabel* StatusBar = nullptr;
  web::TIWLabel* MessageBar = nullptr;
  web::TIWRegion* TabStrip = nullptr;
  // The tabs themselves, made anew by every reply; their close buttons stand beside it in the
  // strip, so that the list holds tabs only.
  web::TIWRegion* TabList = nullptr;
  web::TIWTreeView* OutlineTree = nullptr;
  web::TIWRegion* Workspace = nullptr;
  web::TIWLabel* WorkspaceExtent = nullptr;
  web::TIWRegion* FoundMark = nullptr;
  std::vector<web::TIWImage*> PageImages;
  // The thumbnail strip (left, in place of the outline).
  web::TIWRegion* Thumbnails = nullptr;
  web::TIWLabel* ThumbnailExtent = nullptr;
  web::TIWRegion* ThumbFrame = nullptr;
  std::vector<web::TIWImage*> ThumbImages;
  web::TIWTimer* ProgressTimer = nullptr;
  // The search panel.
  web::TIWRegion* SearchPanel = nullptr;
  web::TIWEdit* edtFind = nullptr;
  web::TIWCheckBox *chkCase = nullptr, *chkBeg = nullptr, *chkFindAll = nullptr;
  web::TIWButton *btnFind = nullptr, *btnFindNext = nullptr, *btnFindPrior = nullptr;
  web::TIWTreeView* trvFind = nullptr;
  // The bars beside the outline (or thumbnails) and beside the search panel that the user drags
  // to make them wider or narrower.
  web::TIWSplitter *Splitter = nullptr, *FindSplitter = nullptr;
  // The open panel.
  web::TIWRegion* OpenPanel = nullptr;
  web::TIWComboBox* SourceCB = nullptr;
  web::TIWButton *OpenSourceB = nullptr, *OpenCancelB = nullptr;
  web::TIWFileUploader* OpenFileUploader = nullptr;
  // The progress panel (the progress window's message, count and Cancel).
  web::TIWRegion* ProgressPanel = nullptr;
  web::TIWLabel* LMessage = nullptr;
  web::TIWButton* ProgressCancelB = nullptr;
  // The progress bar of an export or a print: the page reached of the pages.
  web::TIWRegion* Bar = nullptr;
  web::TIWRegion* BarFill = nullptr;

  // ---- handlers ----
  void PageEClick();
  void ZoomCBClick();
  void ZoomEClick();
  void FindTextClick();
  void FindNextClick();
  void FindPriorClick();
  // Shows or hides the search panel; hiding it lets go of the hit marked on the page.
  void SetFindVisible(bool Value);
  // X, Y: the point in the page picture's own pixels (a huge page's picture is drawn smaller).
  void PageClick(int Index, int X, int Y, rt::TShiftState Shift);
  // The pointer entered or left an object with enter or leave handlers on page Index's picture
  // at (X, Y); (-1, -1): it left the picture.
  void PageHover(int Index, int X, int Y);
  void ThumbnailClick(int Index);
  void ThumbBClick();
  void HighlightEditableTBClick();
  // The toggle is down and shown.
  bool HighlightEditable() const;
  void OutlineBClick();
  // The right button at (X, Y) of the workspace's contents.
  void ShowRightMenu(int X, int Y);
  // The right button at (X, Y) of the outline's contents.
  void ShowOutlineMenu(int X, int Y);
  // A report is being prepared (not an export or a search): Close reads Cancel and cancels it.
  bool ReportRuns() const;
  // Every drill-down group of the report shown closed or opened, prepared again off the request.
  void CollapseAllClick();
  void ExpandAllClick();
  // The report shown has a group that opens and closes with a click.
  bool HasDrillDown() const;
  // The selected objects' content: text to the browser's clipboard, a picture as a download.
  void CopyCmdExecute();
  // What the browser pasted (an upload): text, or a picture's bytes, into the selected objects.
  void PasteContent(const std::string& FileName, const std::string& Bytes);
  void FormKeyDown(int Key, rt::TShiftState Shift);
  // The text typed in place: Keep writes it into the prepared pages (Ctrl+Enter, leaving the
  // box, a click elsewhere) and redraws the page; without it (Esc) the object stays as it was.
  void EndInPlaceEdit(bool Keep);
  bool InPlaceEditing() const { return FInPlace.Pages != nullptr; }
  void WorkspaceScrolled(int Left, int Top);
  void ProgressTimerTick();
  // A job of the viewer that has ended is finished on the request (its pages shown, its export
  // sent, its hits listed) when its report is in memory; true when one was. Each request does it
  // first, so that a click never shows the viewer as it was while the job ran.
  bool FinishEndedJob();
  void CancelBClick();
  // Shows one of the panels (PrintPanel, ExportPanel, PageSettingsPanel, PrefsPanel) filled from
  // the report and the filter.
  void ShowPanel(const std::string& Panel);
  void PageSettingsOK();
  // The orientation chosen in the page settings: the sides shown follow it, and its picture shows.
  void PortraitRBClick();
  void PrintOK();
  // The sheet list is for the modes that print on a sheet of their own (split, join, scale).
  void PrintModeChanged();
  // OK or Cancel of the export panel: the waiting export goes on or stops.
  void ExportAnswer(bool OK);
  void SavePreferences();
  // Runs work on the viewer's report off the request. Questions the engine asks meanwhile (the
  // inherit question) show as panels; the job waits for the browser's answer.
  // OnCancel stops what the job runs from the thread that cancels (a report's Terminated).
  void StartJob(web::TIWWorker::TJob Job, std::function<void()> OnCancel = {});
  // A search runs as a job: the hits are applied when it ends.
  bool Searching() const { return FSearching; }
  // OK or Cancel of the inherit question's panel.
  void InheritAnswer(bool OK);
  // The waiting question of the job answered; returns once the job has taken the answer.
  void Answer(const std::string& Value);
  bool Exporting() const { return FExporting; }
  TrepPDFExport& ExportFilter() { return *FExport; }

private:
  void CreateControls();
  void CreatePanels();  // ViewerPanels.cpp
  void UpdatePanels();  // ViewerPanels.cpp
  // The viewer's report and its prepared pages replaced; the old pages' pictures go.
  // The same for a report whose memory count starts afresh: the old report's frees are not taken
  // off it.
  void ReplaceReport(std::unique_ptr<TrepReport> Report);
  void SetReport(std::unique_ptr<TrepReport> Report);
  void AttachPreview();
  // The outline and thumbnail panels the report's preview options ask for.
  void ApplyPanelOptions();
  // Prepares the viewer's report off the request; the timer polls.
  void ReportProgressToWorker(TrepReport* R);
  // Back to preparing on the request, silently, once the worker's job has ended.
  void EndProgressToWorker(TrepReport* R);
  void StartPreparing(const std::string& What);
  void FinishPreparing();
  // A click that opens a drill-down group or a detail page prepares on the worker.
  bool ClickPrepares(TrepCustomPreviewPages& Pages) const;
  void StartClickJob(int Index, int X, int Y, rt::TShiftState Shift, double Zoom);
  void FinishClickJob();
  void Clear();
  // The prepared pages of the tab shown (the report's own before a preview is attached).
  TrepCustomPreviewPages* ShownPages() const;
  // The report of the tab shown: a detail report's on its tab, else the viewer's.
  TrepReport* ShownReport() const;
  // Prepares the tab shown again off the request (page settings of a detail tab, the drill-down
  // groups opened or closed all at once); the poll ends it as a click's job.
  void StartTabRefresh();
  void RebuildOutline();
  void RebuildFindResults();
  enum class TSearchKind { First, Next, Prior, All };
  void StartSearch(TSearchKind Kind);
  void FinishSearch();
  void RenderPages();
  void RenderThumbnails();
  void RenderSelection(int PageIndex, const gfx::TRect& PageRect);
  // ViewerEditing.cpp: the engine's text editor of the preview; nullptr when text objects have none.
  TrepInPlaceMemoEditor* InPlaceEditor() const;
  // After a click: the edit box over the object the text editor opened, if it opened one.
  void StartInPlaceEdit(int PageIndex);
  // The edit box over its object when that page is shown; an edit whose page went is ended.
  void RenderInPlaceEdit(int PageIndex, const gfx::TRect& PageRect);
  void RenderRunningPage();
  struct TRendered;
  // The picture of page Index at the zoom with its pointer areas, drawn when not held.
  const TRendered& PagePicture(int Index, double Zoom);
  // The picture of (Index, Key) from Held, drawn by Draw when not there; Held keeps at most Cap,
  // the least recently shown go.
  TRendered& HeldPicture(std::list<TRendered>& Held, std::size_t Cap, int Index, long long Key,
                               const std::function<std::string()>& Draw);
  void ForgetPictures();
  // Page Index's pictures at every zoom and its thumbnail: its objects changed.
  void ForgetPagePictures(int Index);
  // What a report's script says with ShowMessage, on the worker or the request: it waits here
  // until the next reply shows it in the browser.
  std::function<void(const std::string&)> ScriptMessageSink();
  void ShowScriptMessages();
  std::mutex FScriptMessagesLock;
  std::vector<std::string> FScriptMessages;
  void OpenAddress(const std::string& URL);
  void ShowFoundMark(int PageIndex, const gfx::TRect& PageRect, const gfx::TRect& Hit);
  void StartExport();
  // The export waiting on its options window ends with nothing written, with this reply.
  void CancelWaitingExport();
  void RunExport(const std::string& What, TrepPDFExport& Filter);
  void FinishExport();
  void ReadExportPanel(TrepPDFExportDialog& D);
  void WriteExportPanel(const TrepPDFExportDialog& D);
  void LoadPreferences();

  // The viewer's place among the reports all viewers hold (ViewerPlaces.cpp): taken before a
  // report opens, at Bytes (a template at the weight its text says, before any of it is made),
  // weighed again before a template is prepared and once it shows, given back when it goes. False
  // (and a message) when no room can be made for the address or the process; a viewer showing a
  // report keeps it then.
  bool TakeReportPlace(long long Bytes = MinViewerReportBytes);
  void LeaveReportPlace();
  void WeighReport();
  // What room is made for: a new open, refused when every other address is within its fair
  // share; a report put aside that its user reads again, or one open already being weighed
  // (taken anyway), for which anyone's reports give way as long as any can (another address's
  // within its fair share only while no address past its share holds one that can, busy or not);
  // a report put aside that the page's timer would read again, for which nothing gives way; room
  // a growing report took ahead of others giving way, made as for one weighed, its address's own
  // kept templates closed, and refused past the address's share when its own cannot give it.
  enum class TRoomFor { Open, ReadAgain, Weighed, Poll, Owed };
  // Room for Bytes held by this viewer for Client, made by putting others' reports aside (the
  // fair-share rule decides whose); the refusal's text when none can be made.
  std::string MakeRoom(const std::string& Client, long long Bytes, TRoomFor Why);
  // Under this viewer's session lock, on another session's request: the report's pages go to a
  // temporary file and the report goes; false when it cannot (a job, an edit, tabs).
  bool ParkReport();
  // Under this viewer's session lock, on another session's request: a report put aside whose
  // template was kept (its script's state, a dialog's answers) is closed, its user told why and
  // what to do and offered the open panel to open it again. PastOwnShare: its own address asked
  // past its share (MaxOpenViewerReportBytesPerClient), else the whole was full and its address
  // past its fair share (MaxOpenViewerReportBytes).
  void CloseKeptReport(bool PastOwnShare);
  // Under this viewer's session lock, on another session's request: a report whose work was
  // stopped (for its memory, or for room while it was prepared) and whose job has ended is closed,
  // its user told why by the next view of its session.
  void CloseStoppedReport();
  // At the end of its own request (before its reply is drawn): a report whose address is past its
  // fair share while an asker within its share waits for room goes aside for it, so that the asker
  // is served by the first such request to end, however soon the holder's next one begins.
  void GiveWayAtRequestEnd();
  // Why the viewer shows no report, said in its message line: put aside, or closed to make room.
  std::string FAsideNote;
  // The request whose box said these words already: its reply leaves them out of the line.
  std::pair<std::uint64_t, std::string> FAsideBoxed;
  // The box telling a report's user it was closed, shown with the open panel by the first view of
  // a request of the session after FClosedSerial (the close's own view is another session's
  // request).
  std::string FClosedMessage;
  std::uint64_t FClosedSerial = 0;
  // Each request of the session: one put aside is read again; its user's own request says the
  // report was looked at.
  void LookedAt();
  // At the end of its user's own request: the report is looked at (a reader's pace is the time
  // between a reply and its next click, not how long the reply took).
  void Seen();
  std::string FReportPlace;  // the address counted; empty: none held
  bool FHoldsReportPlace = false;
  bool FParkable = false;  // the report came from a prepared file
  // Makes the template of a report the viewer prepares again as it was before it was prepared
  // (the shipped template, the session's last sizing, an uploaded template's bytes); empty when
  // it cannot be (a template the user changed since).
  using TRemake = std::function<std::unique_ptr<TrepReport>()>;
  TRemake FRemake;
  // A template made by Load, counted against the viewer's place; nullptr (its user told, the place
  // given back when no report is shown) when it failed or its memory was refused.
  std::unique_ptr<TrepReport> LoadCounted(const TRemake& Load);
  long long FRemakeBytes = 0;  // what FRemake keeps (an uploaded template's bytes)
  // The report can go with its pages when they are put aside: it came from a file, or it is made
  // again whole by FRemake (no script state or dialog answers that would be lost).
  bool Remakeable() const;
  // What its user had of a report's view: the page, the zoom, the search with its hit and list,
  // the outline's folds and selected entry.
  struct TViewKept {
    int PageNo = 1;
    double Zoom = 1;
    TrepZoomMode ZoomMode = zmDefault;
    TrepSearchState Search;
    bool FindNext = false;
    web::TIWTreeView::TState Outline, FindResults;
  };
  TViewKept KeptView() const;
  // Shows the pages attached as View had them.
  void RestoreView(TViewKept&& View);
  // A page of the report cannot be read back from the file it waits in (the file was cut,
  // overwritten or changed under the server): true, and the report is made again or closed as
  // below.
  bool PagesLost();
  // The report Name's pages could not be read back (Why): made again from its template by Remake
  // (with the groups the user had opened, and shown as View had it once made), else closed; its
  // user is told which, the log says so. Name and Why are copies: the report's own go first.
  void PagesNotReadBack(std::string Name, std::string Why, TRemake Remake, const std::string& DrillState,
                        long long RemakeBytes, TViewKept View);
  // The view a report made again after its pages were lost comes back to once it is made.
  std::optional<TViewKept> FRemadeView;
  // What its user typed into the page box while it was made again.
  std::string FPageAsked;
  // Bytes this viewer's report holds: its pages, its outline's list, and a template prepared here,
  // or what its loads, runs and drawings measured it to hold when that is more.
  long long ReportWeight() const;
  // What this viewer's work (loading a template or a file, running its script, preparing and
  // drawing its pages, on the request's thread or the job's) allocates and has not freed, counted
  // as it is spent against the viewer's place: past the place, the place grows while the address's
  // share and the whole allow, else the allocation is refused and the work stops there
  // (ViewerPlaces.cpp). Declared before the report, which it outlives.
  std::shared_ptr<rt::TMemoryAccount> FMemory;
  rt::TMemoryAccount::TGrant GrowReportPlace(long long Live);
  // The refusal of a report that by itself weighs more than its address's share or the whole
  // (a prepared file is weighed once read, as drawing its pages would build them); empty if none.
  std::string TooHeavyToOpen(long long Bytes) const;
  // The viewer's work was stopped by its memory account: the report goes (what it made freed), and
  // its user is told which limit and what to do, by a box and, for as long as the viewer stays
  // empty, its message line. False when nothing was refused.
  bool CloseForMemory();
  // An open that found no room, or a report that could not be made or read: its user is told
  // Words by a box and, for as long as the viewer stays empty, by its message line, and is offered
  // the open panel. A report shown stays.
  void OpenRefused(const std::string& Words);
  // The message line of a viewer whose report was closed for memory: why in few words, by the
  // limit that stopped it.
  static std::string ClosedForMemoryLine(TMemoryStop Kind);
  // Attaches the pages a load or a read-back made, then does Then (the view its user had); refused
  // for memory on the way, the report is closed as CloseForMemory closes it and false returned.
  bool AttachOrClose(const std::function<void()>& Then = {});
  // The report whose work was stopped goes (what it made freed, its place given back); the words
  // that tell its user why.
  std::string DropStoppedReport();
  // Stops this viewer's work for an asker within its share, its memory account refused with the
  // words that say so (Total: the whole the reports may hold).
  void StopForRoom(long long Total);
  // The account counts afresh, its refusal forgotten with the mark of a stop for room.
  void ResetMemory();
  // As ResetMemory, for a report about to be opened once its place is taken; false when a stop for
  // room landed first: the viewer's report is closed with the stop's words, its room given back.
  bool ResetMemoryToOpen();
  // The account was stopped to make room for others (not refused for what the work asked). An
  // asker may stop a viewer busy with a request of its own, without its session's lock.
  std::atomic<bool> FStoppedForRoom{false};
  // A work refused for memory that leaves the report as it was (an export, a search) ends alone:
  // the report stays open where it was. False when the report itself must go.
  bool ForgiveWorkRefusal();
  // What an export refused for memory by the viewers' limit Kind tells its user: that this
  // report's PDF needs more than the limit named and the roads that would lead to it (PagesStarted:
  // the pages the export began, the last StoppedAt); empty for another refusal.
  std::string ExportRefusalWords(TMemoryStop Kind, int PagesStarted, int StoppedAt) const;
  // Room taken ahead of the address's own reports giving way: they go aside (or, a kept template,
  // close) on this viewer's next request, at the end of the request or job that took it, or when
  // it is weighed; where they cannot, past its address's share, the report's work is stopped.
  void SettleOwedRoom();
  // This viewer's place may owe room (read without the places' lock).
  std::atomic<bool> FOwesRoom{false};
  // Its work grew the place past its last weighing, a step ahead of what it spent (set and cleared
  // under the places' lock, read without it).
  std::atomic<bool> FPlaceGrown{false};
  // What the place was last taken at other than for room owed (its report's weighing; guarded by
  // the places' lock).
  long long FWeighedBytes = 0;
  // Once no job of the viewer runs: the place weighs what the report holds again, not the room its
  // last drawing took ahead (whose built pages are let go), so that room stays counted only where
  // memory is held between requests.
  void GiveBackGrownRoom();
  // Settles the room other viewers have owed for OwedRoomTime, each under its session's lock (one
  // whose request runs settles it at that request's end).
  void SettleOverdueRoom();
  // What the viewer keeps of a report put aside: the pages' file, where it stood, its weight, and
  // how its template comes back (made again, or kept whole when it cannot be). Its user finds it
  // as it was left: the page, the zoom, the search with its hit and list, the outline's folds and
  // selected entry.
  struct TParked : TViewKept {
    std::string FileName;
    std::unique_ptr<rt::TBudgetedFileStream> File;
    std::string DocumentName;
    long long Bytes = 0;
    // The file's size, the sum of its bytes and the pages it held when the report went aside: a
    // file cut, grown or changed since holds another report.
    std::int64_t FileSize = 0;
    std::optional<std::uint32_t> Sum;
    int Pages = 0;
    bool FromFile = false;
    TRemake Remake;
    std::string DrillState;
    std::unique_ptr<TrepReport> Kept;
    ~TParked();  // removes the file
  };
  std::unique_ptr<TParked> FParked;
  // The file a report read again shows its pages from (they are read from it as they are
  // shown), and the pages' revision then: unchanged, it is the file the report goes aside to
  // again. Declared before the report, which reads from it to its end.
  std::unique_ptr<TParked> FReadFrom;
  std::uint64_t FReadRevision = 0;
  // Destroyed last: the worker (declared after) has ended before the report goes.
  std::unique_ptr<TrepReport> FReport;
  std::string FDocumentName;
  // A new one per document: the engine's preview keeps pointers into the pages it showed.
  std::unique_ptr<TrepPreview> FPreview;
  void NewPreview(bool KeepZoom = false);
  std::vector<TrepOutlineNode> FOutline;
  std::vector<const TrepOutlineNode*> FOutlineNodes;
  struct TRendered {
    int Page;
    long long ZoomKey;
    std::string URL;
    // Where the pointer meets hints and links on it.
    std::vector<web::TIWPointerArea> Areas;
    std::shared_ptr<TKeptPicture> Kept;
  };
  std::list<TRendered> FRendered;  // most recently shown first
  std::list<TRendered> FThumbsRendered;
  std::vector<int> FPagesShown, FThumbsShown;
  std::vector<std::string> FButtonPictures;
  // The page whose objects were clicked last: the selection lies on it.
  int FSelectionPage = -1;
  bool FHighlightEditable = false;  // the toggle's state
  // The object being typed into: the pages and page it lies on, its place among the page's
  // objects (the page may be rebuilt meanwhile), the zoom and where the box stands on the page.
  struct TInPlaceEdit {
    TrepCustomPreviewPages* Pages = nullptr;
    int Page = -1, Object = -1;
    double Zoom = 0;
    gfx::TRect Bounds{};
    bool Shown = false;
  } FInPlace;
  std::unique_ptr<TrepClipboard> FClipboard;
  // Pages of a report still being prepared, as the last safe point saw them.
  int FRunningCount = 0;
  std::string FRunningPicture;
  int FRunningPage = -1;
  bool FHitShown = false;
  // The viewer's own PDF filter (prints and exports); used by the worker while it runs.
  std::unique_ptr<TrepPDFExport> FExport;
  // A print's own filter, and the options whose sheets it lays out (not for a page per sheet).
  std::unique_ptr<TrepPDFExport> FPrint;
  std::optional<TrepPrintOptions> FPrintSheets;
  TrepPDFExport* FActiveExport = nullptr;
  std::string FExportFile;
  bool FExportOpens = false, FExporting = false;
  // The options window was answered with Cancel: the export ends without a message.
  std::atomic<bool> FExportRefused{false};
  // The pages the running export has begun, and the number of the last (the job's while it runs).
  std::atomic<int> FExportPagesStarted{0}, FExportPageAt{0};
  TrepDesignerUnits FUnits = duCM;
  bool FKeepZoom = false;
  // A report was opened whose preview options have not yet been applied to the panels.
  bool FPanelOptionsDue = false;
  bool FClickJob = false;
  // The search job's kind and what it found (the job's while it runs).
  bool FSearching = false;
  TSearchKind FSearchKind = TSearchKind::First;
  TrepSearchState FSearchResult;
  int FSearchFromPage = 0;
  gfx::TRect FSearchFromRect{};
  bool FSearchHad = false;
  // The widths the user gave the outline (or thumbnail) pane and the search panel with their
  // splitters; 0: the report's outline width, the panel's own.
  int FPaneWidth = 0, FFindWidth = 0;
  // The tab the search panel searches: another tab shown closes the panel.
  int FFindTab = 0;
  // The orientation the page settings' sides are shown for.
  bool FSidesLandscape = false;
  // Collapse all ends at the top of page 1 once its job has ended.
  bool FTopAfterJob = false;
  // The right menu shows for one reply; any other event closes it.
  bool FRightMenuOpen = false;
  // The pages an export or print goes through: the bar's end.
  int FProgressTotal = 0;
  // The outline's menu shows for one reply, as the right menu.
  bool FOutlineMenuOpen = false;
  // The progress window says the job waits for a free worker; the caption it had before.
  bool FWaitShown = false;
  std::string FCaptionBeforeWait;
  // The search panel's box takes the focus with its text selected, once this reply is shown.
  void FocusFindText();
  // The progress window's text for the worker's progress: preparing (first or final pass),
  // exporting or printing, with the page reached.
  void ShowProgress();
  // The progress window's bar shown or not, its message placed to suit.
  void ShowBar(bool Visible);
  // Waits up to QuickJobWaitMs for the job just started; a job that ended is finished at once.
  void AwaitQuickJob();
  void RenderRightMenu(int X, int Y);
  void SetDrillDown(bool Expand);
  // Before the worker: it serves the worker's jobs and must outlive them (it only keeps the
  // worker's address here).
  web::TIWModalHost FModalHost{FWorker};
  web::TIWWorker FWorker;
};

// The folder whose plain files the viewer's reports may open and save through their scripts'
// file dialogs: "files/" in the server's settings folder.
std::string ViewerFilesFolder();

// The name a download of the viewer's report offers: the document's name without its extension,
// cleaned and capped as every download's name (web::FileNameStem), "report" when nothing is left,
// then Extension (".pdf").
std::string DownloadFileName(const std::string& DocumentName, const std::string& Extension);

// Makes the viewer the form of the /viewer address and of the sizing form's "Report viewer".
web::TIWAppForm* CreateViewerForm(web::TIWApplication& app);

}  // namespace webapp
