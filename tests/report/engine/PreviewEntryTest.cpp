// The report's interactive entry points against a recording preview, preview window and
// designer: ShowReport and its deferred preparation, attaching and detaching a preview, the
// preview window's life, the designer operations, the mouse bridges to script handlers, the
// prepared pages' mouse handling (enter and leave order, hyperlinks, selection, objects changed
// by handlers, pages freed under a handler), the print dialog's logic, the inherit-conflict
// question, and an inherited report's script reaching its parent's routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rt/Unicode.h"
#include "report/engine/repClass.h"
#include "report/engine/repClassRTTI.h"
#include "report/engine/repEngine.h"
#include "report/engine/repIOTransport.h"
#include "report/engine/repInPlaceEditors.h"
#include "report/engine/repPreview.h"
#include "report/engine/repPreviewPages.h"
#include "report/engine/repPrintPages.h"
#include "report/engine/repPrinter.h"
#include "report/engine/repRes.h"
#include "report/script/sc_iclassesrtti.h"
#include "report/script/sc_ipascal.h"
#include "report/script/sc_isysrtti.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/engine/A4Page.h"

namespace {

// Boots the engine and registers the script modules; every fixture and free-standing test here
// calls it before it builds a report.
void Start() {
  enginesetup::StartEngine();
  enginesetup::AddScriptModules();
}

using TLog = std::vector<std::string>;

// A preview control that logs what the report and the prepared pages ask of it.
struct TRecPreview : TrepCustomPreview {
  // The log is owned by the caller and only pointed to, so it must outlive the preview.
  explicit TRecPreview(TLog* L) : Log(L) {}
  TLog* Log;
  // These hold what AddTab hands over, so a tab's report and pages live as long as this preview
  // unless the vectors are cleared first.
  std::vector<std::unique_ptr<TrepReport>> TabReports;
  std::vector<std::unique_ptr<TrepCustomPreviewPages>> TabPages;
  void Add(const std::string& S) { Log->push_back(S); }
  // Logs "init" and accepts the pages; the tests count these lines to see how often the report
  // hands its pages to the preview.
  bool Init(TrepReport*, TrepCustomPreviewPages*) override {
    Add("init");
    return true;
  }
  void UnInit(TrepCustomPreviewPages*) override { Add("uninit"); }
  void Lock() override { Add("lock"); }
  void Unlock() override { Add("unlock"); }
  void RefreshReport() override { Add("refresh"); }
  // The progress hooks log nothing, so log comparisons see only the calls that the tests name.
  void InternalOnProgressStart(TrepReport*, TrepProgressType, int) override {}
  void InternalOnProgress(TrepReport*, TrepProgressType, int) override {}
  void InternalOnProgressStop(TrepReport*, TrepProgressType, int) override {}
  // Status messages and hint-line texts share one hook; the prefix tells which one was asked for.
  void ShowMessageText(const std::string& Text, bool IsHint) override {
    Add(std::string(IsHint ? "hint-line " : "message ") + Text);
  }
  void ShowHintAt(const std::string& Hint, int, int) override { Add("hint " + Hint); }
  // Logged as "page N/T", so ShowPage(3, 0) becomes "page 3/0", as the hyperlink cases expect.
  void ShowPage(int PageNo, int Top) override { Add("page " + std::to_string(PageNo) + "/" + std::to_string(Top)); }
  void AddTab(TrepReport* R, std::unique_ptr<TrepReport> OwnedReport, std::unique_ptr<TrepCustomPreviewPages> Pages,
              const std::string& Name, const std::string& PageName, const std::string& Caption) override {
    // Counts the handed-over pages when there are any, or else the report's own prepared pages.
    Add("tab " + Name + " " + PageName + " " + Caption + " pages " +
        std::to_string(Pages ? Pages->Count() : R->PreviewPages()->Count()));
    // Takes ownership of the tab's report and pages.
    if (OwnedReport) TabReports.push_back(std::move(OwnedReport));
    if (Pages) TabPages.push_back(std::move(Pages));
  }
  void InvalidatePages() override { Add("invalidate"); }
  void OpenURL(const std::string& URL) override { Add("open " + URL); }
};

// A report of one page whose header holds two memos, A at (0, 0) and B at (200, 0), both 100 by
// 20, on A4 with 10 mm margins.
struct PreviewEntry : ::testing::Test {
  // Declared first so that Start runs before the report and preview members are built, since
  // members are initialised in declaration order.
  struct TStarted {
    TStarted() { Start(); }
  } Started;
  TLog Log;
  // Declared after Log, so the log exists for the preview's whole life and is destroyed after it.
  TRecPreview Preview{&Log};
  // Declared after Preview, so the report is destroyed before the preview it may still point to.
  TrepReport R{nullptr};
  TrepReportPage* Page = nullptr;
  TrepMemoView* A = nullptr;
  TrepMemoView* B = nullptr;
  // Counts started preparations through OnBeginDoc.
  int Preparations = 0;

  PreviewEntry() {
    R.EngineOptions.SilentMode = simSilent;
    R.EngineOptions.DestroyForms = false;
    Page = a4page::New(R, "Page1");
    auto* Header = new TrepPageHeader(Page);
    Header->SetName("PageHeader1");
    Header->SetBounds(0, 0, 700, 50);
    A = Memo(Header, "MemoA", 0);
    B = Memo(Header, "MemoB", 200);
    // Each preparation raises Preparations by one, so the tests can tell whether, and how often,
    // ShowReport or the timer prepared.
    R.OnBeginDoc = [this](rt::TObject*) { ++Preparations; };
  }
  // Clears the process-wide hooks that tests set. Their lambdas capture this fixture, so a hook
  // left behind would reach a destroyed object in a later test.
  void TearDown() override {
    PreviewWindowClass() = nullptr;
    DesignerClass() = nullptr;
    SetPrintDialogHandler(nullptr);
    SetInheritErrorHandler(nullptr);
  }
  // Static, so InheritAsk can build memos with it as well; every memo is 100 by 20 at (Left, 0)
  // and reads "text".
  static TrepMemoView* Memo(TrepComponent* Parent, const char* Name, double Left) {
    auto* M = new TrepMemoView(Parent);
    M->SetName(Name);
    M->SetBounds(Left, 0, 100, 20);
    M->SetText(u"text");
    return M;
  }
  // Assumes that the report's prepared pages are the concrete TrepPreviewPages.
  TrepPreviewPages& Pages() { return *static_cast<TrepPreviewPages*>(R.PreviewPages()); }
  // A mouse event at page pixel (X, Y) of the first page, zoom 1.
  TrepPreviewIntEventParams Over(double X, double Y, TrepMouseIntEvents Event, rt::TShiftState Shift = 0) {
    TrepPreviewIntEventParams P;
    P.MouseEventType = Event;
    // The 10 mm page margin as a pixel count at zoom 1; band coordinates start inside it.
    const double M = 10 * fr01cm;
    // Adds the margin and rounds to the nearest pixel, then asks the pages what lies there on page
    // 0 at zoom 1 with no scroll offsets. P returns the cursor and the Modified and RetResult
    // flags.
    Pages().ObjectOver(0, static_cast<int>(X + M + 0.5), static_cast<int>(Y + M + 0.5), rt::mbLeft, Shift, 1, 0, 0, P);
    return P;
  }
  // Looks the object up among the prepared objects of the first page, which are copies distinct
  // from the design memos A and B. Returns null when nothing has that name or the object is not a
  // view.
  TrepView* Prepared(const char* Name) {
    for (TrepComponent* C : Pages().GetPage(0)->AllObjects())
      if (C->Name() == Name) return dynamic_cast<TrepView*>(C);
    return nullptr;
  }
};

// ---- ShowReport and the preparation timer ----

TEST_F(PreviewEntry, ShowReportPreparesNowOrThroughTheTimer) {
  // The log is cleared after attaching, so the comparisons below see only what ShowReport itself
  // asks for.
  R.SetPreview(&Preview);
  Log.clear();
  // While the engine runs nothing happens at all.
  R.Engine()->Running = true;
  // With the engine marked running, ShowReport neither attaches nor starts the timer.
  R.ShowReport();
  R.Engine()->Running = false;
  EXPECT_TRUE(Log.empty());
  EXPECT_FALSE(R.PreparationTimerEnabled());

  // New style: the preview opens empty; the timer prepares once.
  R.ShowReport();
  // In this mode the pages are attached empty and the timer is left to prepare them.
  EXPECT_EQ(Log, TLog{"init"});
  EXPECT_EQ(Pages().Count(), 0);
  EXPECT_TRUE(R.PreparationTimerEnabled());
  // Not while the script runs a program.
  R.Script()->IsRunning = true;
  // A tick while the script is running prepares nothing and leaves the timer for a later tick.
  R.PreparationTimerTick();
  R.Script()->IsRunning = false;
  EXPECT_EQ(Preparations, 0);
  // Two ticks give one preparation: the first one prepares and switches the timer off.
  R.PreparationTimerTick();
  R.PreparationTimerTick();
  EXPECT_EQ(Preparations, 1);
  EXPECT_EQ(Pages().Count(), 1);
  EXPECT_FALSE(R.PreparationTimerEnabled());

  // Old style: prepared at once, then shown.
  R.OldStyleProgress = true;
  // In this mode, preparation and showing each hand the pages to the preview, hence two "init"
  // lines.
  Log.clear();
  R.ShowReport();
  EXPECT_EQ(Preparations, 2);
  EXPECT_EQ(Log, (TLog{"init", "init"})) << "once by the preparation, once by the showing";
  EXPECT_FALSE(R.PreparationTimerEnabled());
  R.Script()->IsRunning = true;
  // In this mode, a ShowReport made while the script runs raises an rt::Exception with this text.
  try {
    R.ShowReport();
    ADD_FAILURE() << "no exception";
  } catch (const rt::Exception& E) {
    EXPECT_EQ(E.Message(), "Rebuild itself from the script is not allowed!");
  }
  R.Script()->IsRunning = false;
}

TEST_F(PreviewEntry, AssigningAndDetachingAPreview) {
  // Attaching hands the pages over at once, and the preview's Report and PreviewPages point back
  // to this report.
  R.SetPreview(&Preview);
  EXPECT_EQ(Log, TLog{"init"});
  EXPECT_EQ(Preview.Report, &R);
  EXPECT_EQ(Preview.PreviewPages, R.PreviewPages());
  // Detaching clears the report's preview and both back pointers on the preview.
  R.SetPreview(nullptr);
  EXPECT_EQ(R.Preview(), nullptr);
  EXPECT_EQ(Preview.Report, nullptr);
  EXPECT_EQ(Preview.PreviewPages, nullptr);
  // A detached preview hears nothing more of the report.
  R.PrepareReport();
  R.SetProgressMessage("x");
  // Neither the preparation nor the progress message reached the detached preview.
  EXPECT_EQ(Log, TLog{"init"});
}

// A preview window of the host: it logs its life and holds a recording control.
struct TRecWindow : TrepPreviewWindow {
  // The window and its control write into one log, so their calls appear in the order they were
  // made.
  TRecWindow(TLog* L) : Log(L), Control(L) {}
  // Logs its destruction, so the tests can see when the report frees the window.
  ~TRecWindow() override { Log->push_back("window freed"); }
  TLog* Log;
  TRecPreview Control;
  // The report takes this control as its preview while the window exists.
  TrepCustomPreview* PreviewControl() override { return &Control; }
  void Init() override { Log->push_back("window init"); }
  // Marks whether PositionDesigned was set when the modal show came.
  void ShowModal() override { Log->push_back(std::string("modal") + (PositionDesigned ? " designed" : "")); }
  void Show(bool OwnButton) override { Log->push_back(std::string("show") + (OwnButton ? " own button" : "")); }
  void Close() override { Log->push_back("close"); }
};

TEST_F(PreviewEntry, PreviewWindowsAreMadeShownAndFreed) {
  // No window class on the server: nothing is shown.
  R.ShowPreparedReport();
  // Without a registered window class, ShowPreparedReport makes no window and attaches no preview.
  EXPECT_EQ(R.PreviewForm(), nullptr);
  EXPECT_EQ(R.Preview(), nullptr);

  // Registers a factory that the report calls for each preview window; TearDown removes it.
  PreviewWindowClass() = [this](TrepReport&, rt::TObject*) { return std::make_unique<TRecWindow>(&Log); };
  int Previews = 0;
  R.OnPreview = [&](rt::TObject*) { ++Previews; };
  // Under the default options the show is modal, and the window is freed as soon as ShowModal
  // returns.
  R.ShowPreparedReport();
  EXPECT_EQ(Log, (TLog{"window init", "modal designed", "window freed"}));
  EXPECT_EQ(Previews, 1);
  EXPECT_EQ(R.PreviewForm(), nullptr);
  EXPECT_EQ(R.Preview(), nullptr) << "the control went with its window";

  struct Case {
    bool MDIChild;
    const char* Shown;
  } Cases[] = {{false, "show own button"}, {true, "show"}};
  for (const Case& C : Cases) {
    // Each case uses a fresh report, so the fixture's report and its state play no part.
    auto Report = std::make_unique<TrepReport>(nullptr);
    // Non-modal and not maximised; MDIChild alone decides whether Show is asked for its own
    // button.
    Report->PreviewOptions.Modal = false;
    Report->PreviewOptions.Maximized = false;
    Report->PreviewOptions.MDIChild = C.MDIChild;
    Log.clear();
    Report->ShowPreparedReport();
    EXPECT_EQ(Log, (TLog{"window init", C.Shown}));
    ASSERT_NE(Report->PreviewForm(), nullptr);
    EXPECT_EQ(Report->Preview(), Report->PreviewForm()->PreviewControl());
    // A preparation that produced no pages closes the window.
    TrepReport* Rep = Report.get();
    // Ending the preparation in OnBeginDoc leaves it with no pages.
    Report->OnBeginDoc = [Rep](rt::TObject*) { Rep->SetTerminated(true); };
    Log.clear();
    // The control is handed the pages again, then the empty result closes and frees the window.
    EXPECT_FALSE(Report->PrepareReport());
    EXPECT_EQ(Log, (TLog{"init", "close", "window freed"})) << C.Shown;
    EXPECT_EQ(Report->PreviewForm(), nullptr);
    // A window still open when the report goes is closed with it.
    Report->ShowPreparedReport();
    Log.clear();
    // Destroying the report closes and frees the window it still had open.
    Report.reset();
    EXPECT_EQ(Log, (TLog{"close", "window freed"}));
  }
}

// ---- The designer ----

struct TRecDesigner : TrepCustomDesigner {
  // ChangesPage makes ShowModal mark the designer as modified, standing in for a user who edits.
  TRecDesigner(TrepReport* R, bool Preview, TLog* L, bool ChangesPage)
      : TrepCustomDesigner(nullptr, R, Preview), Log(L), Changes(ChangesPage) {}
  ~TRecDesigner() override { Log->push_back("designer freed"); }
  TLog* Log;
  bool Changes;
  void ShowModal() override {
    // The " page" suffix shows whether the report asked for a preview-page designer.
    Log->push_back(std::string("modal") + (IsPreviewDesigner() ? " page" : ""));
    if (Changes) SetModified(true);
  }
  void Show(bool OwnButton) override { Log->push_back(std::string("show") + (OwnButton ? " own button" : "")); }
  void SetMDIChild() override { Log->push_back("mdi"); }
  void PostMessage(unsigned Msg, std::intptr_t, std::intptr_t) override { Log->push_back("post " + std::to_string(Msg)); }
  void Activate() override { Log->push_back("activate"); }
  void LoadPreferencesAndShow() override { Log->push_back("prefs"); }
  void MoveControlsInto(rt::TObject*) override { Log->push_back("move"); }
  // Returns the panel itself, so ParentForm ends up as the panel that DesignReportInPanel passed.
  rt::TObject* OutermostForm(rt::TObject* Panel) override { return Panel; }
  rt::TStringList Script;
  rt::TStrings& Code() override { return Script; }
  std::string InsertExpression(const std::string& Expr) override { return Expr; }
  bool IsChangedExpression(const std::string&, std::string&) override { return false; }
  void Lock() override {}
  void ReloadPages(int) override {}
  void ReloadReport() override {}
  void ReloadObjects(bool) override {}
  void UpdateDataTree() override {}
  void UpdatePage() override {}
  void UpdateInspector() override {}
  void DisableInspectorUpdate() override {}
  void EnableInspectorUpdate() override {}
  void InternalCopy() override {}
  void InternalPaste() override {}
  bool InternalIsPasteAvailable() override { return false; }
  void ReportDataEdit() override {}
  // The default store is a string list; the settings test checks for this type.
  std::unique_ptr<rt::TObject> DefaultPreferencesStorage() override { return std::make_unique<rt::TStringList>(); }
};

TEST_F(PreviewEntry, ADesignerKeepsItsPageListsAndFindsItsSettingsThroughItsReport) {
  TLog L;
  // A fresh designer starts with no page, empty object lists and the inspector unlocked.
  TRecDesigner D(&R, false, &L, false);
  EXPECT_EQ(D.Page(), nullptr);
  EXPECT_EQ(D.Objects().Count(), 0);
  EXPECT_EQ(D.SelectedObjects().Count(), 0);
  EXPECT_FALSE(D.InspectorLock);
  // Asked for the non-default store, the designer answers with the report's settings as an ini
  // file object.
  auto Own = D.GetPreferencesStorage(false);
  EXPECT_NE(dynamic_cast<rt::TCustomIniFile*>(Own.get()), nullptr) << "the report's settings";
  auto Default = D.GetPreferencesStorage(true);
  EXPECT_NE(dynamic_cast<rt::TStringList*>(Default.get()), nullptr) << "the designer's default storage";
  // Without a report, the non-default store comes from the window, and this designer provides
  // none.
  D.Report = nullptr;
  EXPECT_EQ(D.GetPreferencesStorage(false), nullptr) << "without a report, the window's own: none here";
  R.Modified = false;
  D.Report = &R;
  // SetModified passes the flag through to the report the designer belongs to.
  D.SetModified(true);
  EXPECT_TRUE(R.Modified);
}

TEST_F(PreviewEntry, DesignOperationsNeedARegisteredDesigner) {
  // With no designer class registered, all three calls return at once and leave Modified as it
  // was.
  R.Modified = true;
  R.DesignReport();
  R.DesignReportInPanel(nullptr);
  EXPECT_FALSE(R.DesignPreviewPage());
  EXPECT_TRUE(R.Modified) << "nothing ran without a designer class";

  bool Changes = false;
  // The factory reads Changes by reference, so the loop below can choose per call whether the page
  // changes.
  DesignerClass() = [&](rt::TObject*, TrepReport* Rep, bool PreviewDesigner) {
    return std::make_unique<TRecDesigner>(Rep, PreviewDesigner, &Log, Changes);
  };
  // The designer is made an MDI child, shown modally and freed when ShowModal returns; the report
  // is left unmodified and without a designer.
  R.DesignReport(true, true);
  EXPECT_EQ(Log, (TLog{"mdi", "post 1025", "modal", "designer freed"}));
  EXPECT_FALSE(R.Modified);
  EXPECT_EQ(R.Designer(), nullptr);

  // A page designer answers whether it changed the page; changing it marks the report.
  for (bool C : {false, true}) {
    // DesignPreviewPage's result and the report's Modified flag both follow what the designer
    // reported.
    Changes = C;
    R.Modified = false;
    EXPECT_EQ(R.DesignPreviewPage(), C);
    EXPECT_EQ(R.Modified, C);
  }

  // Modeless: the designer stays until the host says it closed; while open, the editor's
  // request only activates it and other design calls do nothing.
  Log.clear();
  Changes = false;
  // A modeless designer stays attached to the report after Show returns.
  R.DesignReport(false);
  ASSERT_NE(R.Designer(), nullptr);
  // While a designer is open, the editor's request with the report's own editor name only
  // activates it.
  R.DesignReport(&R, "TrepReportEditor");
  R.DesignReport();
  EXPECT_FALSE(R.DesignPreviewPage());
  EXPECT_EQ(Log, (TLog{"post 1025", "show own button", "activate"}));
  // The host's close notice releases the designer from the report.
  R.DesignerClosed();
  EXPECT_EQ(R.Designer(), nullptr);

  Log.clear();
  // A request under any other editor name, or without a report, opens nothing.
  R.DesignReport(&R, "TSomeOtherEditor");
  R.DesignReport(nullptr, "TrepReportEditor");
  EXPECT_TRUE(Log.empty());
  // The matching name and report open a modal designer, freed when it returns.
  R.DesignReport(&R, "TrepReportEditor");
  EXPECT_EQ(Log, (TLog{"modal", "designer freed"}));

  Log.clear();
  rt::TObject Panel;
  // In a panel the designer loads its preferences and moves its controls into the panel, then
  // stays attached.
  R.DesignReportInPanel(&Panel);
  EXPECT_EQ(Log, (TLog{"post 1025", "prefs", "move"}));
  ASSERT_NE(R.Designer(), nullptr);
  EXPECT_EQ(R.Designer()->ParentForm, &Panel);
}

// ---- Mouse bridges to script handlers ----

TEST_F(PreviewEntry, ScriptHandlersAnswerThroughTheirParameters) {
  // Clicked sets Modified only when Shift is 1, Entered asks for a refresh, and Upped stores its X
  // in the report variable UpX.
  R.ScriptText().SetText(
      "procedure Clicked(Sender: Variant; Button: Integer; Shift: Integer; var Modified: Boolean);\r\n"
      "begin Modified := Shift = 1; end;\r\n"
      "procedure Entered(Sender: Variant; var Refresh: Boolean);\r\n"
      "begin Refresh := True; end;\r\n"
      "procedure Upped(Sender: Variant; X, Y, Button, Shift: Integer; Modified: Boolean);\r\n"
      "begin Set('UpX', X); end;\r\n"
      "begin end.");
  // One script routine serves both the click and the double-click.
  A->OnPreviewClick = "Clicked";
  A->OnPreviewDblClick = "Clicked";
  A->OnMouseEnter = "Entered";
  A->OnMouseUp = "Upped";
  ASSERT_TRUE(R.PrepareScript()) << R.Errors().Text();

  TLog Events;
  // The report's events come after the script handler, so M already holds the script's answer:
  // "modified" appears only for Shift 1.
  R.OnClickObject = [&](TrepView* V, rt::TMouseButton, rt::TShiftState, bool& M) {
    Events.push_back("click " + V->Name() + (M ? " modified" : ""));
  };
  R.OnDblClickObject = [&](TrepView* V, rt::TMouseButton, rt::TShiftState, bool& M) {
    Events.push_back("dblclick " + V->Name() + (M ? " modified" : ""));
  };
  TrepInteractiveEventsParams EP;
  // Shift 0 leaves Modified false and Shift 1 sets it, as the script decides.
  for (rt::TShiftState Shift : {0, 1}) {
    bool Modified = false;
    R.DoPreviewClick(A, rt::mbLeft, Shift, Modified, EP);
    EXPECT_EQ(Modified, Shift == 1);
  }
  bool Modified = false;
  // The last argument routes the call to the double-click handlers instead of the click handlers.
  R.DoPreviewClick(A, rt::mbLeft, 1, Modified, EP, true);
  EXPECT_EQ(Events, (TLog{"click MemoA", "click MemoA modified", "dblclick MemoA modified"}));

  EP.Refresh = false;
  // The script's Refresh answer comes back in EP, and the view records that the mouse is inside
  // it.
  R.DoMouseEnter(A, nullptr, EP);
  EXPECT_TRUE(EP.Refresh);
  EXPECT_TRUE(A->MouseInView);
  // A view without handlers still gets its own handling and the report's event.
  EP.Refresh = false;
  TrepView* Left = nullptr;
  R.OnMouseLeave = [&](TrepView* V) { Left = V; };
  // MemoB has no script handlers, yet the report's OnMouseLeave still fires with it.
  R.DoMouseLeave(B, 0, 0, nullptr, EP);
  EXPECT_FALSE(EP.Refresh);
  EXPECT_EQ(Left, B);

  // X = 17 reaches the script, which stores it, so UpX reads 17.
  R.DoMouseUp(A, 17, 5, rt::mbLeft, 0, EP);
  EXPECT_EQ(R.Variables().Variables("UpX").ToInteger(), 17);
}

// ---- The prepared pages under the mouse ----

TEST_F(PreviewEntry, MovingBetweenObjectsLeavesBeforeEntering) {
  // Preparation comes before attaching, so the preview is handed pages that already exist.
  ASSERT_TRUE(R.PrepareReport()) << R.Errors().Text();
  R.SetPreview(&Preview);
  TLog Events;
  R.OnMouseEnter = [&](TrepView* V) { Events.push_back("enter " + V->Name()); };
  R.OnMouseLeave = [&](TrepView* V) { Events.push_back("leave " + V->Name()); };
  R.OnMouseOverObject = [&](TrepView* V) { Events.push_back("over " + V->Name()); };
  // Point (10, 10) lies in A (0 to 100): enter, then over. (12, 10) stays in A: over only. (210,
  // 10) lies in B: A is left before B is entered. (150, 10) lies in the gap: B is left and no
  // object is over.
  Over(10, 10, meMouseMove);
  Over(12, 10, meMouseMove);
  Over(210, 10, meMouseMove);
  Over(150, 10, meMouseMove);  // the band between them: no object
  EXPECT_EQ(Events, (TLog{"enter MemoA", "over MemoA", "over MemoA", "leave MemoA", "enter MemoB", "over MemoB",
                          "leave MemoB"}));
  EXPECT_EQ(Pages().LastObjectOver(), nullptr);

  // Out of range, while the engine runs, or at no zoom: nothing.
  Events.clear();
  // Page index -1 and index 1 lie outside the single prepared page.
  for (int Index : {-1, 1}) {
    TrepPreviewIntEventParams P;
    Pages().ObjectOver(Index, 48, 48, rt::mbLeft, 0, 1, 0, 0, P);
  }
  TrepPreviewIntEventParams P;
  // Zoom 0 (the sixth argument) also yields nothing.
  Pages().ObjectOver(0, 48, 48, rt::mbLeft, 0, 0, 0, 0, P);
  // While the engine runs, even a point inside A raises no events.
  R.Engine()->Running = true;
  Over(10, 10, meMouseMove);
  R.Engine()->Running = false;
  EXPECT_TRUE(Events.empty());
}

TEST_F(PreviewEntry, HyperlinksByKind) {
  // Each case sets the kind and value on the prepared copy of MemoA, then moves onto it and
  // clicks.
  struct Case {
    TrepHyperlinkKind Kind;
    const char* Value;
    TLog Expected;  // what the preview is asked for after the move
  } Cases[] = {
      {hkURL, "", {}},
      {hkURL, "https://example.org/", {"open https://example.org/"}},
      {hkPageNumber, "3", {"page 3/0"}},
      {hkPageNumber, "three", {}},
      {hkAnchor, "nowhere", {}},
      {hkAnchor, "here", {"page 1/0"}},
      {hkCustom, "x", {}},
  };
  ASSERT_TRUE(R.PrepareReport()) << R.Errors().Text();
  // The anchor is recorded at page index 0 and height 0, so "here" leads to ShowPage(1, 0).
  Pages().CurPage = 0;
  R.Engine()->CurY = 0;
  Pages().AddAnchor("here");
  R.SetPreview(&Preview);
  for (const Case& C : Cases) {
    // Fetched on each pass because the hyperlink lives on the prepared copy, not on the design
    // memo.
    TrepView* V = Prepared("MemoA");
    ASSERT_NE(V, nullptr);
    V->Hyperlink().Kind = C.Kind;
    V->Hyperlink().Value = C.Value;
    int Clicks = 0;
    R.OnClickObject = [&](TrepView*, rt::TMouseButton, rt::TShiftState, bool&) { ++Clicks; };
    const TrepPreviewIntEventParams Moved = Over(10, 10, meMouseMove);
    // The hand cursor depends only on a non-empty value, whatever the kind, so "three" and
    // "nowhere" show it too.
    EXPECT_EQ(Moved.Cursor, *C.Value ? crHandPoint : crDefault) << C.Value;
    Log.clear();
    Over(10, 10, meClick);
    // The report's click event fires once for every kind, followed or not.
    EXPECT_EQ(Clicks, 1) << C.Value;
    TLog Asked;
    // Status messages are left out; only the other requests made to the preview are compared.
    for (const std::string& S : Log)
      if (S.rfind("message", 0) != 0) Asked.push_back(S);
    EXPECT_EQ(Asked, C.Expected) << C.Value;
    // Leaving for the gap means that the next case enters MemoA afresh.
    Over(150, 10, meMouseMove);
  }
}

TEST_F(PreviewEntry, DrillDownHeadersToggleAndHintsShow) {
  // A drill-down group header with the constant condition "1", holding one memo.
  auto* GH = new TrepGroupHeader(Page);
  GH->SetName("GroupHeader1");
  GH->SetBounds(0, 60, 700, 20);
  GH->Condition = "1";
  GH->DrillDown = true;
  Memo(GH, "GroupMemo", 0);
  auto* Data = new TrepMasterData(Page);
  Data->SetName("MasterData1");
  Data->SetBounds(0, 100, 700, 20);
  // One data row gives the group a single row.
  Data->SetRowCount(1);
  // Text before the bar is shown at the mouse and text after it in the hint line, as the log below
  // shows.
  B->Hint = "short|long";
  B->ShowHint = true;
  ASSERT_TRUE(R.PrepareReport()) << R.Errors().Text();
  R.SetPreview(&Preview);
  // Hints from the report reach the preview only while this is set.
  Preview.UseReportHints = true;
  TrepView* G = Prepared("GroupMemo");
  ASSERT_NE(G, nullptr);
  // Five units below the group memo's top edge, so the point lies inside that memo.
  const double Y = G->AbsTop() + 5;
  // The engine names each drill-down header by its place among the groups.
  auto* Header = dynamic_cast<TrepGroupHeader*>(G->Parent());
  ASSERT_NE(Header, nullptr);
  const std::string DrillName = Header->DrillName;
  ASSERT_FALSE(DrillName.empty());
  // The engine names a drill-down header by its name and group row.
  EXPECT_EQ(DrillName, "GroupHeader1.1");

  // The first click adds the header's drill name to DrillState and the second removes it. Each
  // click asks the preview to refresh and forgets the object under the mouse, since the pages are
  // rebuilt.
  for (bool Expanded : {true, false}) {
    EXPECT_EQ(Over(10, Y, meMouseMove).Cursor, crHandPoint);
    Log.clear();
    Over(10, Y, meClick);
    EXPECT_EQ(R.DrillState().IndexOf(DrillName) >= 0, Expanded);
    EXPECT_NE(std::find(Log.begin(), Log.end(), "refresh"), Log.end());
    EXPECT_EQ(Pages().LastObjectOver(), nullptr);
  }

  Log.clear();
  // Over B, the long part goes to the hint line and the short part is shown at the mouse.
  Over(210, 10, meMouseMove);
  EXPECT_EQ(Log, (TLog{"hint-line long", "hint short"}));
  Log.clear();
  // Over nothing, the hint, the message and the hint line are each cleared with empty text.
  Over(150, 10, meMouseMove);
  EXPECT_EQ(Log, (TLog{"hint ", "message ", "hint-line "}));
  // Without report hints the preview shows none.
  Preview.UseReportHints = false;
  Log.clear();
  // With report hints off, the same move over B asks the preview for nothing.
  Over(210, 10, meMouseMove);
  EXPECT_TRUE(Log.empty());
}

TEST_F(PreviewEntry, DetailPageOpensInATabOfItsOwn) {
  // A second page, not printed with the report, that the hyperlink builds on demand.
  auto* Detail = new TrepReportPage(&R);
  Detail->SetName("DetailPage");
  Detail->SetSizeAndDimensions(9, 210, 297);
  ASSERT_TRUE(R.PrepareReport()) << R.Errors().Text();
  TrepCustomPreviewPages* Main = R.PreviewPages();
  const int MainCount = Main->Count();
  R.SetPreview(&Preview);
  TrepView* V = Prepared("MemoA");
  // A detail-page link names the tab (Value), the page to build (DetailPage) and the tab's
  // caption.
  V->Hyperlink().Kind = hkDetailPage;
  V->Hyperlink().Value = "details";
  V->Hyperlink().DetailPage = "DetailPage";
  V->Hyperlink().TabCaption = "More";
  Over(10, 10, meMouseMove);
  Log.clear();
  // The click builds the detail page into new pages and hands them to AddTab.
  Over(10, 10, meClick);
  ASSERT_EQ(Preview.TabPages.size(), 1u);
  EXPECT_EQ(Preview.TabPages[0]->Count(), 1);
  // The report keeps its own pages and preview.
  EXPECT_EQ(R.PreviewPages(), Main);
  EXPECT_EQ(Main->Count(), MainCount);
  EXPECT_EQ(R.Preview(), &Preview);
  // The tab entry carries the link's value, the page name, the caption and one built page.
  EXPECT_NE(std::find(Log.begin(), Log.end(), "tab details DetailPage More pages 1"), Log.end());
  // The tab's pages belong to the report: they go before it.
  Preview.TabPages.clear();
}

TEST_F(PreviewEntry, ShiftClicksSelectAndPlainDownsClear) {
  ASSERT_TRUE(R.PrepareReport()) << R.Errors().Text();
  R.SetPreview(&Preview);
  // The preview owns the selection list, and the prepared pages fill it.
  TrepSelectedObjectsList& Sel = Preview.SelectionList();
  Over(10, 10, meMouseMove);
  // A shift-press over an object adds it to the selection.
  Over(10, 10, meMouseDown, rt::ssShift);
  ASSERT_EQ(Sel.Count(), 1);
  EXPECT_EQ(Sel.Items(0), Prepared("MemoA"));
  Over(210, 10, meMouseMove);
  Over(210, 10, meMouseDown, rt::ssShift);
  EXPECT_EQ(Sel.Count(), 2);
  // A shift-press on an object that is already selected removes it again.
  Over(210, 10, meMouseDown, rt::ssShift);
  EXPECT_EQ(Sel.Count(), 1);
  Log.clear();
  // A plain press clears the whole selection, and the preview is asked to redraw.
  Over(210, 10, meMouseDown);
  EXPECT_EQ(Sel.Count(), 0);
  EXPECT_EQ(Log, TLog{"invalidate"});
  // Without the selection button nothing is selected.
  R.PreviewOptions.Buttons.Exclude(pbSelection);
  // With the selection button removed from the preview options, shift-presses select nothing.
  Over(210, 10, meMouseDown, rt::ssShift);
  EXPECT_EQ(Sel.Count(), 0);
}

TEST_F(PreviewEntry, TheObjectUnderTheMouseOutlivesItsPageLeavingTheCache) {
  // A host that lets go of its built pages between two events (a viewer between requests).
  ASSERT_TRUE(R.PrepareReport()) << R.Errors().Text();
  // Each ReleaseBuiltPages below drops the pages that were built, so the next event finds its
  // object on a rebuilt page.
  R.SetPreview(&Preview);
  TLog Events;
  R.OnMouseEnter = [&](TrepView* V) { Events.push_back("enter " + V->Name()); };
  R.OnMouseLeave = [&](TrepView* V) { Events.push_back("leave " + V->Name()); };
  Over(10, 10, meMouseMove);
  Pages().ReleaseBuiltPages();
  // Still inside A after the release: the remembered object is recognised, and no second enter
  // follows.
  Over(12, 10, meMouseMove);
  Over(12, 10, meClick);
  Pages().ReleaseBuiltPages();
  Over(210, 10, meMouseMove);
  Pages().ReleaseBuiltPages();
  Over(150, 10, meMouseMove);  // between them: no object
  Pages().ReleaseBuiltPages();
  Over(150, 12, meMouseMove);
  // Every enter has exactly one leave, and the leaves came after releases.
  EXPECT_EQ(Events, (TLog{"enter MemoA", "leave MemoA", "enter MemoB", "leave MemoB"}));
  // A new preparation forgets the object: its place means nothing on the new pages.
  Over(10, 10, meMouseMove);
  // Preparing again drops the remembered object, so leaving for the gap raises no "leave MemoA".
  ASSERT_TRUE(R.PrepareReport()) << R.Errors().Text();
  Events.clear();
  Over(150, 10, meMouseMove);
  EXPECT_EQ(Events, TLog{});
}

TEST_F(PreviewEntry, ObjectsChangedByAClickAreWrittenBack) {
  // The content-changed routine records through the variable Seen that it ran.
  R.ScriptText().SetText(
      "procedure Changed(Sender: Variant; List: Variant; var SelChanged: Boolean);\r\n"
      "begin Set('Seen', 1); end;\r\n"
      "begin end.");
  // Set on the design memo, and carried over to its prepared copy.
  A->OnContentChanged = "Changed";
  ASSERT_TRUE(R.PrepareReport()) << R.Errors().Text();
  R.SetPreview(&Preview);
  // Edits the clicked prepared memo and reports it as modified, which starts the write-back.
  R.OnClickObject = [](TrepView* V, rt::TMouseButton, rt::TShiftState, bool& Modified) {
    static_cast<TrepMemoView*>(V)->SetText(u"edited");
    Modified = true;
  };
  TrepView* V = Prepared("MemoA");
  // The prepared object's stored form; the write-back replaces its content.
  ASSERT_NE(V->SerializedItem, nullptr);
  const std::u16string Before = V->SerializedItem->Text();
  Over(10, 10, meMouseMove);
  Log.clear();
  // After the click, the edited text is written back into the stored form and the content-changed
  // script runs.
  const TrepPreviewIntEventParams P = Over(10, 10, meClick);
  EXPECT_TRUE(P.Modified) << "the page is to be drawn again";
  EXPECT_NE(V->SerializedItem->Text(), Before);
  EXPECT_NE(V->SerializedItem->Text().find(u"edited"), std::u16string::npos);
  EXPECT_TRUE(P.RetResult);
  // Seen = 1 shows that the script handler ran after the change.
  EXPECT_EQ(R.Variables().Variables("Seen").ToInteger(), 1);
  EXPECT_EQ(Log, TLog{"invalidate"});
}

TEST_F(PreviewEntry, APressOnACheckBoxTogglesItInThePreparedPage) {
  // The design band, looked up by name, so the check box is prepared with the page.
  TrepBand* Header = static_cast<TrepBand*>(R.FindObject("PageHeader1"));
  auto* Box = new TrepCheckBoxView(Header);
  Box->SetName("Box1");
  // A 20-by-20 box at (400, 0), so (410, 10) falls inside it.
  Box->SetBounds(400, 0, 20, 20);
  ASSERT_TRUE(R.PrepareReport()) << R.Errors().Text();
  R.SetPreview(&Preview);
  // What the store holds, read back as a loaded copy of the pages would show it.
  auto Stored = [&] {
    // Saves the prepared pages and loads them into a second report, so the value read is what the
    // store holds.
    rt::TMemoryStream S;
    Pages().SaveToStream(S);
    S.SetPosition(0);
    TrepReport Other(nullptr);
    Other.PreviewPages()->LoadFromStream(S);
    for (TrepComponent* C : static_cast<TrepPreviewPages*>(Other.PreviewPages())->GetPage(0)->AllObjects())
      if (auto* B = dynamic_cast<TrepCheckBoxView*>(C)) return B->Checked;
    // Reports the failure and returns a value so that the lambda still has one return type.
    ADD_FAILURE() << "no check box";
    return true;
  };
  // The box starts checked in the store.
  ASSERT_TRUE(Stored());
  // Each press flips Checked, false and then true, on the shown object and in the store alike, and
  // asks for a redraw.
  for (bool Expected : {false, true}) {
    Over(410, 10, meMouseMove);
    Log.clear();
    Over(410, 10, meMouseDown);
    EXPECT_EQ(static_cast<TrepCheckBoxView*>(Prepared("Box1"))->Checked, Expected);
    EXPECT_EQ(Stored(), Expected);
    EXPECT_EQ(Log, TLog{"invalidate"});
  }
  // In the designer a press changes nothing.
  TrepInteractiveEventsParams Designer;
  // Marking the sender as the designer turns the press into a no-op.
  Designer.EventSender = esDesigner;
  auto* Shown = static_cast<TrepCheckBoxView*>(Prepared("Box1"));
  // MouseDown returns false, and neither the box nor Modified changes.
  EXPECT_FALSE(Shown->MouseDown(410, 10, rt::mbLeft, 0, Designer));
  EXPECT_TRUE(Shown->Checked);
  EXPECT_FALSE(Designer.Modified);
}

TEST_F(PreviewEntry, ThePreviewFindsADiagonalByItsOwnHitTest) {
  TrepBand* Header = static_cast<TrepBand*>(R.FindObject("PageHeader1"));
  auto* Line = new TrepLineView(Header);
  Line->SetName("Line1");
  Line->SetBounds(400, 0, 40, 40);
  // A diagonal from corner to corner of the 40-by-40 box at (400, 0).
  Line->Diagonal = true;
  ASSERT_TRUE(R.PrepareReport()) << R.Errors().Text();
  // Beyond the corner of its box, but within 5 pixels of the line.
  Over(442, 41, meMouseMove);
  // The pages ask the line itself, not only its bounds, whether the point hits it.
  EXPECT_EQ(Pages().LastObjectOver(), Prepared("Line1"));
  // Beside the box and far from the line.
  Over(444, 20, meMouseMove);
  // A point beside the box and far from the line hits nothing.
  EXPECT_EQ(Pages().LastObjectOver(), nullptr);
}

TEST_F(PreviewEntry, AHandlerThatPreparesAgainFreesNothingInUse) {
  ASSERT_TRUE(R.PrepareReport()) << R.Errors().Text();
  R.SetPreview(&Preview);
  // Preparing again from inside the click frees the page that holds the clicked object.
  R.OnClickObject = [this](TrepView*, rt::TMouseButton, rt::TShiftState, bool& Modified) {
    R.PrepareReport();
    Modified = true;
  };
  // Set on the copy that is freed; the pages prepared again do not carry it.
  Prepared("MemoA")->Hyperlink().Value = "https://example.org/";
  Over(10, 10, meMouseMove);
  // After the handler, the pages neither follow the link nor write anything back to the freed
  // object.
  Over(10, 10, meClick);
  // The clicked object went with its page: no hyperlink followed, no write-back.
  EXPECT_EQ(std::find(Log.begin(), Log.end(), "open https://example.org/"), Log.end());
  Over(210, 10, meMouseMove);
  // Later moves work on the new pages and find their new MemoB.
  EXPECT_EQ(Pages().LastObjectOver(), Prepared("MemoB"));
}

// ---- Printing through the report ----

// Printers of our own making: "Wide" has A3 and A4, "Small" Letter only.
struct TFakeDevice : TrepPrinterDevice {
  // The papers that the spooler gives this device; the first one is reported as the current paper.
  std::vector<TrepDeviceEntry> Papers;
  int Duplex = 1;
  bool GetDeviceMode(TrepDeviceMode& M) override {
    // Reports the first paper, the bin that GetBins lists and the current Duplex value.
    M = TrepDeviceMode{Papers.front().Number, poPortrait, 0, 0, 7, Duplex, 1};
    return true;
  }
  bool CreateContext(const TrepDeviceMode&, bool) override { return true; }
  bool GetDeviceCaps(TrepDeviceCaps& C) override {
    C = TrepDeviceCaps{96, 96, 794, 1123, 0, 0, 794, 1123};
    return true;
  }
  std::vector<TrepDeviceEntry> GetPapers() override { return Papers; }
  std::vector<TrepDeviceEntry> GetBins() override { return {{7, "Automatic"}}; }
  bool StartDoc(const std::string&, const std::string&) override { return true; }
  bool StartPage() override { return true; }
  bool EndPage() override { return true; }
  bool EndDoc() override { return true; }
  bool AbortDoc() override { return true; }
  bool StartRawDoc(const std::string&) override { return true; }
  bool WriteRaw(const std::string&) override { return true; }
  bool EndRawDoc() override { return true; }
  // Sets duplex 3 both in the mode passed back and on the device, so later reads see it too.
  bool PropertiesDialog(TrepDeviceMode& M) override {
    M.Duplex = 3;
    Duplex = 3;
    return true;
  }
};

struct TFakeSpooler : TrepPrintSpooler {
  // Two printers, and Small is the default.
  std::vector<TPrinterEntry> EnumPrinters() override { return {{"Small", "USB1"}, {"Wide", "LPT1"}}; }
  std::string DefaultPrinter() override { return "Small"; }
  // Wide gets A3, A4 and a user size; every other name gets Letter and a user size.
  std::unique_ptr<TrepPrinterDevice> OpenPrinter(const std::string& Name) override {
    auto D = std::make_unique<TFakeDevice>();
    if (Name == "Wide")
      D->Papers = {{8, "A3"}, {9, "A4"}, {256, "User size"}};
    else
      D->Papers = {{1, "Letter"}, {256, "User size"}};
    return D;
  }
};

struct PrintDialogTest : PreviewEntry {
  // Declared before Printers, which is built on it, so it is constructed first.
  TFakeSpooler Spooler;
  TrepPrinters Printers{Spooler};
  int IndexOf(const char* Name) { return Printers.IndexOf(Name); }
};

TEST_F(PrintDialogTest, ShowingReadsTheOptionsAndCancellingChangesNothing) {
  // Every option set here must come back in the dialog's fields after Show.
  R.PrintOptions.Copies = 3;
  R.PrintOptions.Collate = false;
  R.PrintOptions.PageNumbers = "2-3";
  R.PrintOptions.PrintPages = ppEven;
  R.PrintOptions.Reverse = true;
  R.PrintOptions.PrintMode = pmScale;
  R.PrintOptions.PrintOnSheet = 8;
  // The dialog starts on Wide, whose port is LPT1.
  Printers.SetPrinterIndex(IndexOf("Wide"));
  TrepPrintDialog D(&R, Printers);
  // The argument gives the duplex mode that the dialog shows.
  D.Show(dmHorizontal);
  EXPECT_EQ(D.Where, "LPT1");
  EXPECT_EQ(D.CopiesText, "3");
  EXPECT_FALSE(D.Collate);
  EXPECT_EQ(D.PageRange, TrepPrintDialog::prPageNumbers);
  EXPECT_EQ(D.PageNumbersText, "2-3");
  // ppEven shows as the third entry of the page choice.
  EXPECT_EQ(D.PrintPagesIndex, 2);
  EXPECT_TRUE(D.ReverseOrder);
  EXPECT_EQ(D.DuplexIndex, 2);
  EXPECT_TRUE(D.SheetsEnabled);
  // "Default" followed by the printer's papers, with the user size left out.
  EXPECT_EQ(D.Sheets, (std::vector<std::string>{"Default", "A3", "A4"}));
  // PrintOnSheet 8 is A3's number on Wide, which sits at index 1.
  EXPECT_EQ(D.SheetIndex, 1);

  // The user picks another printer and changes everything, then cancels.
  D.PrinterChanged(IndexOf("Small"));
  // Picking a printer switches the active printer at once.
  EXPECT_EQ(Printers.Printer()->Name(), "Small");
  D.CopiesText = "9";
  D.PageRange = TrepPrintDialog::prAll;
  // Cancelling restores Wide and leaves the report's options as they were.
  EXPECT_EQ(D.Close(mrCancel), mrCancel);
  EXPECT_EQ(Printers.Printer()->Name(), "Wide");
  EXPECT_EQ(R.PrintOptions.Copies, 3);
  EXPECT_EQ(R.PrintOptions.PageNumbers, "2-3");
}

TEST_F(PrintDialogTest, SheetsFollowThePrinterAndTheMode) {
  Printers.SetPrinterIndex(IndexOf("Wide"));
  TrepPrintDialog D(&R, Printers);
  // Under the report's default print mode, sheets are disabled and Default is chosen.
  D.Show(dmNone);
  EXPECT_FALSE(D.SheetsEnabled);
  EXPECT_EQ(D.SheetIndex, 0);
  // Another mode preselects A4.
  D.PrintModeChanged(pmSplit);
  // Split mode enables sheets and preselects A4.
  EXPECT_TRUE(D.SheetsEnabled);
  EXPECT_EQ(D.Sheets[static_cast<std::size_t>(D.SheetIndex)], "A4");
  // A printer without A4 falls back to Default; coming back does not bring it again.
  D.PrinterChanged(IndexOf("Small"));
  // Small has no A4, so the choice falls back to Default at index 0.
  EXPECT_EQ(D.Sheets, (std::vector<std::string>{"Default", "Letter"}));
  EXPECT_EQ(D.SheetIndex, 0);
  // Coming back to Wide with Default chosen keeps Default rather than preselecting A4 again.
  D.SheetIndex = 0;
  D.PrinterChanged(IndexOf("Wide"));
  EXPECT_EQ(D.SheetIndex, 0);
  // A sheet chosen by hand survives choosing the same printer again.
  D.SheetIndex = 1;  // A3
  D.PrinterChanged(IndexOf("Wide"));
  EXPECT_EQ(D.Sheets[static_cast<std::size_t>(D.SheetIndex)], "A3");
  // The driver's dialog sets horizontal duplex.
  D.PropertiesClicked();
  // The driver dialog's duplex 3 is shown as horizontal duplex.
  EXPECT_EQ(D.ADuplexMode, dmHorizontal);
  EXPECT_EQ(D.DuplexIndex, 2);
}

TEST_F(PrintDialogTest, ClosingWithOkWritesTheOptions) {
  struct Case {
    const char* Copies;
    TrepPrintDialog::TPageRange Range;
    int ExpectedCopies;
    const char* ExpectedPages;
  } Cases[] = {
      {"", TrepPrintDialog::prAll, 1, ""},
      {"4", TrepPrintDialog::prCurrentPage, 4, "2"},
      {"99999999999999", TrepPrintDialog::prPageNumbers, TrepPrintDialog::MaxCopies, "1,3"},
  };
  // The current preview page that prCurrentPage writes as its page numbers.
  R.PreviewPages()->CurPreviewPage = 2;
  for (const Case& C : Cases) {
    // A fresh dialog per case, so each case starts from the options the last one wrote.
    TrepPrintDialog D(&R, Printers);
    D.Show(dmNone);
    // Empty text gives one copy; text past the limit is held to MaxCopies.
    D.CopiesText = C.Copies;
    D.PageRange = C.Range;
    D.PageNumbersText = "1,3";
    D.PrintPagesIndex = 1;
    D.DuplexIndex = 1;
    D.PrintModeIndex = pmJoin;
    D.PrinterChanged(IndexOf("Wide"));
    D.SheetIndex = 1;
    // OK writes the fields into the report's options and keeps the chosen printer.
    ASSERT_EQ(D.Close(mrOk), mrOk);
    // The page numbers are written only for prPageNumbers; prAll writes empty text and
    // prCurrentPage "2".
    EXPECT_EQ(R.PrintOptions.Copies, C.ExpectedCopies) << C.Copies;
    EXPECT_EQ(R.PrintOptions.PageNumbers, C.ExpectedPages);
    EXPECT_EQ(R.PrintOptions.PrintPages, ppOdd);
    EXPECT_EQ(D.ADuplexMode, dmVertical);
    EXPECT_EQ(R.PrintOptions.PrintMode, pmJoin);
    // Sheet index 1 on Wide is A3, written as its paper number 8.
    EXPECT_EQ(R.PrintOptions.PrintOnSheet, 8);
    EXPECT_EQ(Printers.Printer()->Name(), "Wide");
  }
}

TEST_F(PrintDialogTest, PrintToFileAsksForAName) {
  // This dialog starts on the default printer, Small.
  TrepPrintDialog D(&R, Printers);
  D.Show(dmNone);
  D.PrintToFile = true;
  // Without a file dialog, or cancelled: the print is cancelled and the printer restored.
  D.PrinterChanged(IndexOf("Wide"));
  // Without a file dialog handler, OK turns into Cancel and the printer goes back to Small.
  EXPECT_EQ(D.Close(mrOk), mrCancel);
  EXPECT_EQ(Printers.Printer()->Name(), "Small");
  // The handler is static on the dialog class, so it is cleared again at the end.
  TrepPrintDialog::SetFileDialogHandler([](TrepFileDialogRequest& Q) {
    EXPECT_TRUE(Q.Save);
    Q.ChosenFile = "/tmp/out.txt";
    return true;
  });
  EXPECT_EQ(D.Close(mrOk), mrOk);
  // The printer keeps the chosen name with its extension replaced by .prn.
  EXPECT_EQ(Printers.Printer()->FileName(), "/tmp/out.prn");
  TrepPrintDialog::SetFileDialogHandler(nullptr);
}

TEST_F(PrintDialogTest, ReportPrintShowsTheHostsDialog) {
  // One prepared page, so each copy printed raises OnPrintPage once.
  ASSERT_TRUE(R.PrepareReport()) << R.Errors().Text();
  int Printed = 0;
  R.OnPrintPage = [&](TrepReportPage*, int) { ++Printed; };
  // The report's Print goes through the process-wide printer list, which has no physical
  // printer here: nothing prints.
  EXPECT_FALSE(R.Print());
  // With this list: a cancelled dialog prints nothing; an accepted one prints with its choices,
  // which hold for that print only.
  int Asked = 0;
  // The handler stands in for the user: it picks two collated copies and answers with Answer.
  TrepModalResult Answer = mrCancel;
  SetPrintDialogHandler([&](TrepPrintDialog& D) {
    ++Asked;
    D.CopiesText = "2";
    D.Collate = true;
    return Answer;
  });
  // A cancelled dialog prints nothing.
  EXPECT_FALSE(PrintPreparedPages(*R.PreviewPages(), Printers));
  EXPECT_EQ(Printed, 0);
  Answer = mrOk;
  EXPECT_TRUE(PrintPreparedPages(*R.PreviewPages(), Printers));
  // Two copies of the one page give two OnPrintPage calls.
  EXPECT_EQ(Printed, 2);
  // The dialog's choices do not stay in the report's options.
  EXPECT_EQ(R.PrintOptions.Copies, 1);
  // With the dialog off, nobody is asked and one copy prints.
  R.PrintOptions.ShowDialog = false;
  EXPECT_TRUE(PrintPreparedPages(*R.PreviewPages(), Printers));
  EXPECT_EQ(Asked, 2);
  EXPECT_EQ(Printed, 3);
  // A preview of the pages holds its repainting while they print.
  R.SetPreview(&Preview);
  Log.clear();
  EXPECT_TRUE(PrintPreparedPages(*R.PreviewPages(), Printers));
  // An attached preview is locked for the print, asked to redraw, then unlocked.
  EXPECT_EQ(Log, (TLog{"lock", "invalidate", "unlock"}));
}

// ---- The inherit-conflict question ----

TEST(InheritQuestion, AnswersAndTexts) {
  Start();
  // An OK answer becomes delete or rename according to the flag; a cancel becomes iaCancel.
  EXPECT_EQ(InheritAnswerOf(mrOk, true), iaDelete);
  EXPECT_EQ(InheritAnswerOf(mrOk, false), iaRename);
  EXPECT_EQ(InheritAnswerOf(mrCancel, true), iaCancel);
  // The captions and question text that the inherit handler is shown.
  const TrepInheritErrorTexts T = InheritErrorTexts();
  EXPECT_EQ(T.Caption, "Error");
  EXPECT_EQ(T.Message, "Base and inherited reports have duplicate objects. What should we do?");
  EXPECT_EQ(T.DeleteText, "Delete duplicates");
  EXPECT_EQ(T.RenameText, "Rename duplicates");
}

// A template with Memo1 and a report of our own with a clashing Memo1 and MyMemo, loaded
// through the template hook.
struct InheritAsk : ::testing::Test {
  struct TStarted {
    TStarted() { Start(); }
  } Started;
  std::string Template;
  // Saves a template report holding Page1 with a Memo1 that reads "template" as a string.
  InheritAsk() {
    TrepReport T(nullptr);
    auto* P = new TrepReportPage(&T);
    P->SetName("Page1");
    PreviewEntry::Memo(P, "Memo1", 0)->SetText(u"template");
    rt::TStringStream S;
    T.SaveToStream(S);
    Template = S.DataString();
  }
  void TearDown() override { SetInheritErrorHandler(nullptr); }
  // A report whose Page1 holds a clashing Memo1 reading "mine" plus MyMemo reading "text". It
  // loads the template through the hook, whatever name is asked for.
  void Mine(TrepReport& R) {
    R.EngineOptions.SilentMode = simSilent;
    R.OnLoadTemplate = [this](TrepReport* Into, const std::string&) {
      rt::TStringStream S(Template);
      Into->LoadFromStream(S);
    };
    auto* P = new TrepReportPage(&R);
    P->SetName("Page1");
    PreviewEntry::Memo(P, "Memo1", 0)->SetText(u"mine");
    PreviewEntry::Memo(P, "MyMemo", 200);
  }
  // Counts the memos whose text contains the given text.
  static int Count(TrepReport& R, const std::u16string& Text) {
    int N = 0;
    for (TrepComponent* C : R.AllObjects())
      if (auto* M = dynamic_cast<TrepMemoView*>(C); M != nullptr && M->Text().find(Text) != std::u16string::npos) ++N;
    return N;
  }
};

TEST_F(InheritAsk, TheHostDecidesClashesUnderTheDefaultMode) {
  struct Case {
    TrepInheritAnswer Answer;
    bool Result;
    int Mine;  // memos reading "mine" afterwards
  } Cases[] = {{iaCancel, false, 1}, {iaDelete, true, 0}, {iaRename, true, 1}};
  // Cancel keeps only this report's Memo1 and sets no parent. Delete drops this report's clashing
  // Memo1 for the template's. Rename keeps both.
  for (const Case& C : Cases) {
    int Asked = 0;
    SetInheritErrorHandler([&](const TrepInheritErrorTexts&) {
      ++Asked;
      return C.Answer;
    });
    TrepReport R(nullptr);
    Mine(R);
    // The handler decides only under the default mode; its answer sets the result.
    EXPECT_EQ(R.InheritFromTemplate("templ.xml"), C.Result) << C.Answer;
    EXPECT_EQ(Asked, 1);
    // "mine" is left on one memo unless the clash was settled by deleting.
    EXPECT_EQ(Count(R, u"mine"), C.Mine) << C.Answer;
    EXPECT_EQ(Count(R, u"template"), C.Result ? 1 : 0) << C.Answer;
    EXPECT_EQ(R.ParentReport().empty(), !C.Result);
  }
  // An explicit mode asks nobody.
  int Asked = 0;
  // Answers cancel, so any call to it would fail the inheritance.
  SetInheritErrorHandler([&](const TrepInheritErrorTexts&) {
    ++Asked;
    return iaCancel;
  });
  TrepReport R(nullptr);
  Mine(R);
  // An explicit rename mode settles the clash without asking.
  EXPECT_TRUE(R.InheritFromTemplate("templ.xml", imRename));
  EXPECT_EQ(Asked, 0);
}

// ---- An inherited report's script ----

TEST(InheritedScript, SeesItsParentsRoutines) {
  // The parent is saved in a block, so only its text outlives it.
  Start();
  std::string Parent;
  {
    TrepReport P(nullptr);
    auto* Page = new TrepReportPage(&P);
    Page->SetName("Page1");
    P.ScriptText().SetText("function ParentAnswer: Integer;\r\nbegin Result := 42; end;\r\nbegin end.");
    rt::TStringStream S;
    P.SaveToStream(S);
    Parent = S.DataString();
  }
  TrepReport R(nullptr);
  R.EngineOptions.SilentMode = simSilent;
  // The hook loads the saved parent into whatever report the engine asks it to fill.
  R.OnLoadTemplate = [&](TrepReport* Into, const std::string&) {
    rt::TStringStream S(Parent);
    Into->LoadFromStream(S);
  };
  // Loading the parent builds a parent report object for the child.
  R.SetParentReport("parent.xml");
  ASSERT_NE(R.ParentReportObject(), nullptr);
  R.ScriptText().SetText("begin Set('Answer', ParentAnswer + 1); end.");
  ASSERT_TRUE(R.PrepareScript()) << R.Errors().Text();
  // The child's script takes the parent's script as its parent, so the parent's routines can be
  // called.
  EXPECT_EQ(R.Script()->Parent, R.ParentReportObject()->Script());
  R.Script()->Execute();
  // The child calls ParentAnswer, which gives 42, and stores 43.
  EXPECT_EQ(R.Variables().Variables("Answer").ToInteger(), 43);
  // Expressions evaluated by the child also reach the parent's routines.
  EXPECT_EQ(R.Calc("ParentAnswer").ToInteger(), 42);

  // A parent script that does not compile fails the child's preparation with its place.
  R.ParentReportObject()->ScriptText().SetText("begin x := ; end.");
  // A parent script that fails to compile fails the child, and the error names the parent report.
  EXPECT_FALSE(R.PrepareScript());
  EXPECT_NE(R.Errors().Text().find("Parent report: parent.xml"), std::string::npos) << R.Errors().Text();

  // Without a parent the script's own parent stays as the application set it.
  TscScript Outer;
  TrepReport Plain(nullptr);
  // Set by hand, standing in for an application that nests the report's script.
  Plain.Script()->Parent = &Outer;
  ASSERT_TRUE(Plain.PrepareScript());
  // With no parent report, preparation leaves that parent in place.
  EXPECT_EQ(Plain.Script()->Parent, &Outer);
}

} // namespace
