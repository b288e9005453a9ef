// Dialog pages and their controls: controls wrapping the runtime's, their bounds at a screen
// density, parents, the caption that follows the name, streaming, and the dialog pages shown
// before the layout through the thread's presenter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rt/Controls.h"
#include "report/engine/repClass.h"
#include "report/engine/repDialogControls.h"
#include "report/engine/repEngine.h"
#include "report/engine/repPreviewPages.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/MemoText.h"
#include "tests/report/engine/A4Page.h"

namespace {

// Each test calls this first, or gets it through TAskingReport's first member: engine start-up,
// then the script modules that the report scripts in the dialog tests run with.
void Start() {
  enginesetup::StartEngine();
  enginesetup::AddScriptModules();
}

// Builds a control under Parent, names it, then places it. The top edge is called T0 because T is
// already the template parameter. SetName comes before SetBounds, so a button's caption already
// follows its name when it is placed.
template <class T>
T* Make(TrepComponent* Parent, const char* Name, double L, double T0, double W, double H) {
  auto* C = new T(Parent);
  C->SetName(Name);
  C->SetBounds(L, T0, W, H);
  return C;
}

// Visits the form's children and keeps the last one whose name matches. It returns null when none
// matches; callers cast and call through the result unchecked, so every name they pass must exist
// on the form.
rt::TControl* FindControl(rt::TCustomForm& Form, const std::string& Name) {
  rt::TControl* Found = nullptr;
  Form.ForEachChild([&](rt::TControl& C) {
    if (C.Name() == Name) Found = &C;
  });
  return Found;
}

// A report whose dialog page asks for an edit, a combo box and a check box, and whose title shows
// what was chosen.
struct TAskingReport {
  // This member is declared before Report, so Start() runs before the report is constructed:
  // members are built in declaration order.
  struct TStarted {
    TStarted() { Start(); }
  } Started;
  TrepReport Report{nullptr};
  TrepDialogPage* Dialog = nullptr;
  TrepEditControl* Edit = nullptr;
  TrepComboBoxControl* Combo = nullptr;
  TrepCheckBoxControl* Check = nullptr;
  TrepButtonControl* OK = nullptr;
  TrepButtonControl* Cancel = nullptr;

  // The controls' names matter: the title memo reads Edit1, ComboBox1 and CheckBox1 by name, and
  // tests find OK, Cancel and Edit1 on the shown form by name.
  TAskingReport() {
    Report.EngineOptions.SilentMode = simSilent;
    // The objects stay the ones made here (no restoring copy around the run).
    Report.EngineOptions.DestroyForms = false;
    Dialog = new TrepDialogPage(&Report);
    Dialog->SetName("DialogPage1");
    Dialog->SetCaption("Options");
    Edit = Make<TrepEditControl>(Dialog, "Edit1", 8, 8, 120, 21);
    Edit->Wrapped().SetText("start");
    Combo = Make<TrepComboBoxControl>(Dialog, "ComboBox1", 8, 36, 120, 21);
    Combo->Wrapped().Style = rt::csDropDownList;
    Combo->Wrapped().Items().SetText("Water\nSteam\nAir");
    // Preselecting the first item makes "Water" the combo's text whenever a test leaves the choice
    // alone, as in the expected "from script|Water|False".
    Combo->Wrapped().SetItemIndex(0);
    Check = Make<TrepCheckBoxControl>(Dialog, "CheckBox1", 8, 64, 120, 17);
    OK = Make<TrepButtonControl>(Dialog, "OK", 8, 100, 75, 25);
    // A click on this button sets the form's modal result to mrOk, which the presenter callbacks
    // then return.
    OK->Wrapped().ModalResult = rt::mrOk;
    Cancel = Make<TrepButtonControl>(Dialog, "Cancel", 90, 100, 75, 25);
    Cancel->Wrapped().ModalResult = rt::mrCancel;
    TrepReportPage* Page = a4page::New(Report, "Page1");
    auto* Title = new TrepReportTitle(Page);
    Title->SetName("ReportTitle1");
    Title->SetBounds(0, 0, 700, 30);
    // The memo joins the three control values with '|'. Untouched, they read "start|Water|False".
    a4page::Memo(Title, "Chosen", 0, 0, 700, 20, u"[Edit1.Text]|[ComboBox1.Text]|[CheckBox1.Checked]");
  }

  // The chosen values as the prepared title shows them; empty without pages.
  std::string Shown() {
    // Without prepared pages this returns "". Otherwise it searches page 0 for the memo named
    // Chosen, and "no memo" keeps a missing memo apart from an empty one.
    auto& Pages = *static_cast<TrepPreviewPages*>(Report.PreviewPages());
    if (Pages.Count() == 0) return {};
    for (TrepComponent* C : Pages.GetPage(0)->AllObjects())
      if (auto* M = dynamic_cast<TrepMemoView*>(C); M != nullptr && M->Name() == "Chosen") return memotext::Plain(M);
    return "no memo";
  }
};

} // namespace

// The wrapped control gets the object's value scaled by PPI/96 and rounded, while the object keeps
// the unscaled value.
TEST(DialogControls, BoundsReachTheControlScaledToTheScreenDensity) {
  Start();
  TrepReport R(nullptr);
  auto* D = new TrepDialogPage(&R);
  struct Case { int PPI; double Value; int Want; };
  // Worked cases: 100 at 144 gives 150, and 10.2 at 120 gives 12.75, which rounds to 13. 0.5 at
  // 144 gives 0.75, which rounds to 1, and 2.5 at 96 stays 2.5, which rounds to 2, so an exact
  // half goes to the even neighbour.
  for (const Case& K : std::vector<Case>{{96, 100, 100}, {144, 100, 150}, {120, 10.2, 13}, {144, 0.5, 1}, {96, 2.5, 2}}) {
    auto* B = new TrepButtonControl(D);
    B->CurrentPPI = K.PPI;
    B->SetBounds(K.Value, K.Value, K.Value, K.Value);
    EXPECT_EQ(B->Control()->Width(), K.Want) << K.PPI << " " << K.Value;
    EXPECT_EQ(B->Control()->Left(), K.Want) << K.PPI << " " << K.Value;
    EXPECT_DOUBLE_EQ(B->Width(), K.Value) << "the object keeps its own value";
  }
  // A new density reaches the children first and moves the controls.
  auto* G = Make<TrepGroupBoxControl>(D, "GroupBox1", 0, 0, 200, 100);
  auto* In = Make<TrepEditControl>(G, "Inner", 10, 10, 100, 20);
  // The new density reaches Inner through its group box: 100 wide becomes 150, and the group's 100
  // high also becomes 150.
  D->UpdateDialogPPI(144);
  EXPECT_EQ(In->CurrentPPI, 144);
  EXPECT_EQ(In->Control()->Width(), 150);
  EXPECT_EQ(G->Control()->Height(), 150);
}

// A wrapped control's parent is the hidden parent form, the dialog page's form, or the wrapped
// control of a holder that accepts controls.
TEST(DialogControls, ParentsOfTheWrappedControls) {
  Start();
  TrepReport R(nullptr);
  auto* D = new TrepDialogPage(&R);
  auto* Lone = new TrepEditControl(nullptr);
  EXPECT_EQ(Lone->Control()->Parent(), &ParentFormInstance()) << "no dialog page: the hidden parent form";
  auto* G = Make<TrepGroupBoxControl>(D, "GroupBox1", 0, 0, 200, 100);
  EXPECT_EQ(G->Control()->Parent(), &D->Form());
  Lone->SetParent(G);
  EXPECT_EQ(Lone->Control()->Parent(), G->Control());
  // Only holders that accept controls take children. This is why Odd, placed under the edit, falls
  // back to the hidden form below.
  EXPECT_TRUE(G->IsAcceptControls());
  EXPECT_FALSE(Lone->IsAcceptControls());
  // A control inside a control that holds none sits on the hidden form, not inside the edit.
  auto* Odd = new TrepButtonControl(nullptr);
  Odd->SetParent(Lone);
  EXPECT_EQ(Odd->Control()->Parent(), &ParentFormInstance());
  delete Odd;
  // Detaching sends the control back to the hidden form. Deleting it afterwards leaves the group
  // box on the dialog's form.
  Lone->SetParent(nullptr);
  EXPECT_EQ(Lone->Control()->Parent(), &ParentFormInstance());
  delete Lone;
  EXPECT_EQ(G->Control()->Parent(), &D->Form());
}

// Renames drive the caption and the wrapped control's name. Loading, or a caption set by hand,
// stops the caption from following.
TEST(DialogControls, ARenameMovesTheCaptionAlongUnlessTheReportIsLoading) {
  Start();
  TrepReport R(nullptr);
  auto* D = new TrepDialogPage(&R);
  auto* B = new TrepButtonControl(D);
  B->SetName("Button1");
  EXPECT_EQ(B->Caption(), "Button1");
  // The base name here is the name without its trailing number: "Button1" gives "Button".
  EXPECT_EQ(B->BaseName(), "Button");
  B->SetName("Go");
  EXPECT_EQ(B->Caption(), "Go");
  EXPECT_EQ(B->Control()->Name(), "Go") << "the browser's id";
  // While loading, a rename leaves the caption "Go" as it was.
  B->SetIsLoading(true);
  B->SetName("Button2");
  EXPECT_EQ(B->Caption(), "Go");
  B->SetIsLoading(false);
  // After an explicit caption, later renames no longer move it.
  B->SetCaption("Start");
  B->SetName("Button3");
  EXPECT_EQ(B->Caption(), "Start");
  auto* E = new TrepEditControl(D);
  E->SetName("Edit1");
  EXPECT_EQ(E->Wrapped().Text(), "") << "an edit does not show its name";
}

// Properties are set through the wrappers and read back from the runtime controls, then checked
// again after a save and load into a new report.
TEST(DialogControls, PropertiesLiveInTheControlAndSurviveSaveAndLoad) {
  TAskingReport A;
  A.Edit->SetHint("Your name");
  A.Edit->SetEnabled(false);
  A.Edit->SetVisible(false);
  A.Edit->SetAnchors(TrepAnchors{fraLeft, fraRight});
  A.Check->SetCaption("Metric");
  A.Check->Wrapped().SetChecked(true);
  A.Dialog->SetClientWidth(300);
  EXPECT_FALSE(A.Edit->Control()->Enabled());
  EXPECT_FALSE(A.Edit->Control()->Visible());
  // The two anchors arrive as one bit each in the control's anchor mask.
  EXPECT_EQ(A.Edit->Control()->Anchors, (1u << rt::akLeft) | (1u << rt::akRight));
  EXPECT_EQ(A.Dialog->Form().Width(), 300);

  rt::TStringStream Out;
  A.Report.SaveToStream(Out);
  const std::string Saved = Out.DataString();
  TrepReport Back(nullptr);
  Back.EngineOptions.SilentMode = simSilent;
  rt::TStringStream In(Saved);
  Back.LoadFromStream(In);
  EXPECT_EQ(Back.Errors().Count(), 0) << Back.Errors().Text();
  auto* E = dynamic_cast<TrepEditControl*>(Back.FindObject("Edit1"));
  auto* C = dynamic_cast<TrepComboBoxControl*>(Back.FindObject("ComboBox1"));
  auto* K = dynamic_cast<TrepCheckBoxControl*>(Back.FindObject("CheckBox1"));
  auto* D = dynamic_cast<TrepDialogPage*>(Back.FindObject("DialogPage1"));
  // Asserting here stops before any null cast result is dereferenced. The message prints the saved
  // text for diagnosis.
  ASSERT_TRUE(E && C && K && D) << Saved;
  EXPECT_EQ(E->Wrapped().Text(), "start");
  EXPECT_EQ(E->Hint(), "Your name");
  EXPECT_FALSE(E->Enabled());
  EXPECT_FALSE(E->Control()->Visible());
  EXPECT_EQ(C->Wrapped().Items().Count(), 3);
  EXPECT_EQ(C->Wrapped().ItemIndex(), 0);
  EXPECT_TRUE(K->Wrapped().Checked());
  EXPECT_EQ(K->Caption(), "Metric");
  EXPECT_EQ(D->Caption(), "Options");
  EXPECT_EQ(D->Form().Width(), 300);
  EXPECT_EQ(E->Control()->Parent(), &D->Form());
  // The dialog page writes back as it was read (loading adds the report's data page elsewhere).
  rt::TStringStream Again;
  Back.SaveToStream(Again);
  // Cuts the text from the opening dialog-page tag up to its closing tag. If either tag is missing
  // it returns empty, which is why the check below first makes sure the saved text holds the part
  // at all.
  auto DialogPart = [](const std::string& X) {
    const auto A = X.find("<TrepDialogPage"), B = X.find("</TrepDialogPage>");
    return A == std::string::npos || B == std::string::npos ? std::string() : X.substr(A, B - A);
  };
  EXPECT_FALSE(DialogPart(Saved).empty());
  EXPECT_EQ(DialogPart(Again.DataString()), DialogPart(Saved));
}

TEST(DialogPages, ValuesTypedInTheDialogReachTheReportAsTyped) {
  TAskingReport A;
  int Shown = 0;
  // For this scope the callback stands in for showing each dialog form modally, and its return
  // value becomes the form's modal result.
  rt::TModalPresenterScope Presenter([&](rt::TCustomForm& F) {
    ++Shown;
    EXPECT_EQ(F.Caption(), "Options");
    EXPECT_EQ(F.Name(), "DialogPage1");
    // The brackets and the tag must come through unevaluated: the title shows "[1+1] <b>" exactly.
    static_cast<rt::TEdit*>(FindControl(F, "Edit1"))->SetTextQuietly("[1+1] <b>");
    // Item 2 of Water, Steam, Air is "Air".
    static_cast<rt::TComboBox*>(FindControl(F, "ComboBox1"))->SetItemIndex(2);
    static_cast<rt::TCheckBox*>(FindControl(F, "CheckBox1"))->SetCheckedQuietly(true);
    FindControl(F, "OK")->Click();
    EXPECT_TRUE(F.CloseModal());
    return F.ModalResult;
  });
  ASSERT_TRUE(A.Report.PrepareReport()) << A.Report.Errors().Text();
  EXPECT_EQ(Shown, 1);
  EXPECT_EQ(A.Shown(), "[1+1] <b>|Air|True");
  EXPECT_EQ(A.Dialog->ModalResult(), rt::mrOk);
}

TEST(DialogPages, CancelPreparesNothingAndPagesWithoutControlsOrHiddenAreNotShown) {
  TAskingReport A;
  // Neither extra page is asked for: EmptyPage holds no controls, and HiddenPage's button does not
  // count once the page is invisible.
  auto* Empty = new TrepDialogPage(&A.Report);
  Empty->SetName("EmptyPage");
  auto* Hidden = new TrepDialogPage(&A.Report);
  Hidden->SetName("HiddenPage");
  Make<TrepButtonControl>(Hidden, "Button9", 0, 0, 75, 25);
  Hidden->SetVisible(false);
  std::vector<std::string> Asked;
  rt::TModalPresenterScope Presenter([&](rt::TCustomForm& F) {
    Asked.push_back(F.Name());
    return rt::mrCancel;
  });
  // A cancel from the presenter makes the prepare fail with no pages, yet it records no error.
  EXPECT_FALSE(A.Report.PrepareReport());
  EXPECT_EQ(A.Report.PreviewPages()->Count(), 0);
  EXPECT_EQ(Asked, std::vector<std::string>{"DialogPage1"});
  EXPECT_EQ(A.Report.Errors().Count(), 0) << "a cancel is no error";
}

TEST(DialogPages, TheRunDialogsScriptEventDecidesInsteadOfThePages) {
  struct Case { const char* Answer; bool Prepared; };
  // Either way the presenter is never called. The script's Show decides alone, and its change to
  // Edit1 reaches the title only when Show is True.
  for (const Case& K : {Case{"False", false}, Case{"True", true}}) {
    TAskingReport A;
    A.Report.ScriptText().SetText(std::string("procedure RunDialogs(var Show: Boolean);\nbegin\n  Edit1.Text := 'from script';\n  Show := ") +
                                  K.Answer + ";\nend;\n\nbegin\nend.");
    A.Report.OnRunDialogs = "RunDialogs";
    int Shown = 0;
    rt::TModalPresenterScope Presenter([&](rt::TCustomForm&) {
      ++Shown;
      return rt::mrOk;
    });
    EXPECT_EQ(A.Report.PrepareReport(), K.Prepared) << K.Answer << " " << A.Report.Errors().Text();
    EXPECT_EQ(Shown, 0);
    if (K.Prepared) {
      EXPECT_EQ(A.Shown(), "from script|Water|False");
    }
  }
}

TEST(DialogPages, ControlEventsRunTheirScriptHandlers) {
  TAskingReport A;
  // Copy sets no modal result, so its click runs CopyClick without closing the form; OK then
  // closes it.
  auto* Copy = Make<TrepButtonControl>(A.Dialog, "Copy", 170, 100, 75, 25);
  Copy->OnClick = "CopyClick";
  A.Edit->OnChange = "EditChange";
  A.Report.ScriptText().SetText(
      "procedure CopyClick(Sender: TObject);\nbegin\n  Edit1.Text := Edit1.Text + '!';\nend;\n\n"
      "procedure EditChange(Sender: TObject);\nbegin\n  Set('Changes', Get('Changes') + 1);\nend;\n\n"
      "begin\n  Set('Changes', 0);\nend.");
  rt::TModalPresenterScope Presenter([&](rt::TCustomForm& F) {
    // A page naming no click or key handler leaves its form deaf to them.
    EXPECT_FALSE(F.OnClick || F.OnKeyDown || F.OnKeyPress || F.OnKeyUp);
    FindControl(F, "Copy")->Click();
    FindControl(F, "OK")->Click();
    // If the form does not close, mrCancel is returned, so the prepare would fail.
    return F.CloseModal() ? F.ModalResult : rt::mrCancel;
  });
  ASSERT_TRUE(A.Report.PrepareReport()) << A.Report.Errors().Text();
  EXPECT_EQ(A.Shown(), "start!|Water|False");
  // The script's main block sets Changes to 0. CopyClick's assignment to Edit1.Text fires
  // EditChange exactly once.
  EXPECT_EQ(A.Report.Variables().Variables("Changes").ToInteger(), 1) << "the script's own change of the text";
}

// With no presenter scope the dialog cannot be shown, so the run fails, records a reason
// containing "no screen" and prepares no pages.
TEST(DialogPages, WithoutAPresenterTheRunFailsWithAReason) {
  TAskingReport A;
  EXPECT_FALSE(A.Report.PrepareReport());
  EXPECT_NE(A.Report.Errors().Text().find("no screen"), std::string::npos) << A.Report.Errors().Text();
  EXPECT_EQ(A.Report.PreviewPages()->Count(), 0);
}

// The page's own key events hear every control's keys first (its form previews them) with the
// key as the control would get it, may change it or stop it; its click runs with the page as
// sender; a multi-select list gives the script its selection.
TEST(DialogPages, ThePageHearsKeysBeforeItsControlsAndTheListGivesItsSelection) {
  TAskingReport A;
  A.Dialog->OnKeyDown = "PageKeyDown";
  A.Dialog->OnKeyPress = "PageKeyPress";
  A.Dialog->OnKeyUp = "PageKeyUp";
  A.Dialog->OnClick = "PageClick";
  A.Edit->OnKeyDown = "EditKeyDown";
  A.Edit->OnKeyPress = "EditKeyPress";
  A.Edit->OnKeyUp = "EditKeyUp";
  auto* Parts = Make<TrepListBoxControl>(A.Dialog, "PartsList", 140, 8, 100, 80);
  Parts->Wrapped().MultiSelect = true;
  Parts->Wrapped().Items().SetText("Body\nTrim\nSeat\nStem");
  A.OK->OnClick = "OKClick";
  A.Report.ScriptText().SetText(
      "var Said: String;\n\nprocedure Say(const S: String);\nbegin\n  Said := Said + S + ';';\nend;\n\n"
      "procedure PageKeyDown(Sender: TObject; var Key: Word; Shift: Integer);\n"
      "begin\n  Say('page down ' + IntToStr(Key) + ' ' + IntToStr(Shift));\n  if Key = 113 then Key := 0 else Key := Key + 1;\nend;\n\n"
      "procedure PageKeyPress(Sender: TObject; var Key: Char);\n"
      "begin\n  Say('page press ' + Key);\n  if Key = '#' then Key := #0 else Key := 'y';\nend;\n\n"
      "procedure PageKeyUp(Sender: TObject; var Key: Word; Shift: Integer);\nbegin\n  Say('page up ' + IntToStr(Key));\nend;\n\n"
      "procedure PageClick(Sender: TObject);\nbegin\n  Say('page click ' + TComponent(Sender).Name);\nend;\n\n"
      "procedure EditKeyDown(Sender: TObject; var Key: Word; Shift: Integer);\nbegin\n  Say('edit down ' + IntToStr(Key));\nend;\n\n"
      "procedure EditKeyPress(Sender: TObject; var Key: Char);\nbegin\n  Say('edit press ' + Key);\nend;\n\n"
      "procedure EditKeyUp(Sender: TObject; var Key: Word; Shift: Integer);\nbegin\n  Say('edit up ' + IntToStr(Key));\nend;\n\n"
      "procedure OKClick(Sender: TObject);\nvar I: Integer; S: String;\nbegin\n  S := '';\n"
      "  for I := 0 to PartsList.Items.Count - 1 do\n    if PartsList.Selected[I] then S := S + PartsList.Items[I] + ' ';\n"
      "  Say('picked ' + S + IntToStr(PartsList.SelCount));\n  PartsList.Selected[0] := True;\n  Edit1.Text := Said;\nend;\n\n"
      "begin\nend.");
  // This records each key as KeyDown leaves it. The page turns 65 into 66 and sets 113 (F2) to 0,
  // so the list ends as 66, 0.
  std::vector<std::uint16_t> KeysReached;
  rt::TModalPresenterScope Presenter([&](rt::TCustomForm& F) {
    auto* E = static_cast<rt::TWinControl*>(FindControl(F, "Edit1"));
    for (std::uint16_t Key : {std::uint16_t(65), std::uint16_t(113)}) {
      // ssShift reaches the script's Shift as 1, as the expected "page down 65 1" shows.
      E->KeyDown(Key, rt::ssShift);
      KeysReached.push_back(Key);
    }
    // The page turns 'x' into 'y' before the edit sees it. For '#' it gives #0, and the edit's
    // handler never runs.
    for (char16_t Ch : {u'x', u'#'}) E->KeyPress(Ch);
    std::uint16_t Up = 65;
    // PageKeyUp leaves the key alone, so both handlers report 65.
    E->KeyUp(Up, 0);
    // The page's click handler runs with the page as sender, hence "page click DialogPage1".
    F.Click();
    auto* L = static_cast<rt::TListBox*>(FindControl(F, "PartsList"));
    L->SetSelected(1, true);
    L->SetSelected(3, true);
    // OKClick copies the collected log into Edit1, and that log is what the title shows before the
    // combo and check values.
    FindControl(F, "OK")->Click();
    EXPECT_TRUE(L->Selected(0)) << "the script's own choice";
    return F.CloseModal() ? F.ModalResult : rt::mrCancel;
  });
  ASSERT_TRUE(A.Report.PrepareReport()) << A.Report.Errors().Text();
  // What the script said comes out as the edit's text in the title.
  EXPECT_EQ(A.Shown(),
            "page down 65 1;edit down 66;page down 113 1;"  // F2 stops at the page
            "page press x;edit press y;page press #;"        // #0 stops at the page
            "page up 65;edit up 65;page click DialogPage1;picked Trim Stem 2;|Water|False");
  EXPECT_EQ(KeysReached, (std::vector<std::uint16_t>{66, 0}));
}
