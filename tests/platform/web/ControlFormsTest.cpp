/*
 * Shows runtime forms modally from a worker job through the web bridge, then drives them the way a
 * browser would and checks what comes back. Each session test starts the job, waits for `Poll` to
 * find the shown window, and reads web controls by the runtime names the form gave them. It then
 * applies values or clicks, and ends the modal loop with a button that has a modal result. A
 * session's end also ends it. Tests that only call `DescribeControlForm` read the form's
 * description directly and need no job or session.
 */
#include "platform/web/ControlForms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/web/ModalSession.h"

using namespace web;

namespace {

// An options form of the runtime: an edit, a combo box, a check box, two radio buttons in a group
// box, a label, a button with a handler, OK (default) and Cancel.
struct TOptionsForm {
  // Declared first, so it is built before the later member initializers pass `&Form` to `Make`.
  // `Box` likewise comes before the radio buttons that are parented to it.
  rt::TForm Form{nullptr};
  rt::TEdit* Edit = Make<rt::TEdit>("Edit1", &Form, 8);
  rt::TComboBox* Combo = Make<rt::TComboBox>("ComboBox1", &Form, 36);
  rt::TCheckBox* Check = Make<rt::TCheckBox>("CheckBox1", &Form, 64);
  rt::TGroupBox* Box = Make<rt::TGroupBox>("GroupBox1", &Form, 92);
  // The radio buttons' tops are relative to the group box, not to the form.
  rt::TRadioButton* R1 = Make<rt::TRadioButton>("Radio1", Box, 16);
  rt::TRadioButton* R2 = Make<rt::TRadioButton>("Radio2", Box, 40);
  rt::TLabel* Label = Make<rt::TLabel>("Label1", &Form, 200);
  rt::TButton* Copy = Make<rt::TButton>("Button1", &Form, 220);
  rt::TButton* OK = Make<rt::TButton>("OK", &Form, 250);
  rt::TButton* Cancel = Make<rt::TButton>("Cancel", &Form, 280);
  TOptionsForm() {
    Form.SetName("Options");
    Form.SetCaption("Options");
    Form.SetBounds(0, 0, 300, 320);
    Edit->SetText("start");
    // With item 0 chosen in a drop-down list, the combo's text is "Water", which the first test
    // reads back from the browser side.
    Combo->Style = rt::csDropDownList;
    Combo->Items().SetText("Water\nSteam\nAir");
    Combo->SetItemIndex(0);
    R1->SetChecked(true);
    // Clicking OK ends `ShowModal` with `mrOk` and clicking Cancel ends it with `mrCancel`.
    // `Button1` has no modal result here, so clicking it leaves the form open.
    OK->ModalResult = rt::mrOk;
    OK->Default = true;
    Cancel->ModalResult = rt::mrCancel;
  }
  // Every control is owned by `Form` whatever its parent, so the form frees it. Tests may call
  // this later to add controls, as the list box test does.
  template <class T>
  T* Make(const char* Name, rt::TWinControl* Parent, int Top) {
    auto* C = new T(&Form);
    C->SetName(Name);
    C->SetParent(Parent);
    C->SetBounds(8, Top, 120, 21);
    return C;
  }
};

// Starts a job that shows the form through the bridge; Result gets ShowModal's answer or -1 when
// it raised.
void ShowInJob(TSession& S, rt::TCustomForm& Form, std::atomic<int>& Result) {
  // `Form` and `Result` are captured by reference, so the caller must wait for the job before
  // either goes out of scope.
  ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) {
    // The scope routes this thread's `ShowModal` through the session's host for as long as the job
    // runs. If `ShowModal` throws, `Result` keeps the caller's -1.
    TControlFormsScope Scope(*S.Host);
    Result = Form.ShowModal();
  }));
}

}  // namespace

TEST(ControlForms, TheBrowserShowsTheControlsByNameAndValuesComeBackAsTyped) {
  TSession S;
  TOptionsForm O;
  int EditChanges = 0;
  O.Edit->OnChange = [&](rt::TObject*) { ++EditChanges; };
  std::atomic<int> Result{-1};
  ShowInJob(S, O.Form, Result);
  // Controls exist on the browser side only after a poll has seen the shown window.
  ASSERT_TRUE(S.Poll());
  EXPECT_NE(S.Html().find("class=\"iwCaption\">Options</div>"), std::string::npos);
  ASSERT_NE(S.Get<TIWEdit>("Edit1"), nullptr);
  EXPECT_EQ(S.Get<TIWEdit>("Edit1")->Text, "start");
  EXPECT_EQ(S.Get<TIWComboBox>("ComboBox1")->Text(), "Water");
  ASSERT_NE(S.Get<TIWRegion>("GroupBox1"), nullptr);
  EXPECT_TRUE(S.Get<TIWRadioButton>("Radio1")->Checked());
  EXPECT_EQ(S.Get<TIWButton>("OK")->Caption, "OK") << "a button shows its name until captioned";
  // A group box shows as a region, with its caption as a separate label named after the box plus
  // `_Caption`.
  EXPECT_EQ(S.Get<TIWLabel>("GroupBox1_Caption")->Caption, "GroupBox1");

  // Browser-side values are applied without a round trip. The runtime controls only see them once
  // OK closes the form.
  S.Get<TIWEdit>("Edit1")->ApplyValue("[1+1] <b>");
  // The combo's value is an item index: 2 selects "Air".
  S.Get<TIWComboBox>("ComboBox1")->ApplyValue("2");
  S.Get<TIWCheckBox>("CheckBox1")->ApplyValue("1");
  S.Get<TIWRadioButton>("Radio2")->ApplyValue("1");
  S.Click("OK");
  S.Worker->Wait();
  EXPECT_EQ(S.Worker->Error(), "");
  EXPECT_EQ(Result, rt::mrOk);
  EXPECT_EQ(O.Form.ModalResult, rt::mrOk);
  EXPECT_EQ(O.Edit->Text(), "[1+1] <b>");
  EXPECT_EQ(O.Combo->ItemIndex(), 2);
  EXPECT_EQ(O.Combo->Text(), "Air");
  EXPECT_TRUE(O.Check->Checked());
  EXPECT_TRUE(O.R2->Checked());
  EXPECT_FALSE(O.R1->Checked());
  EXPECT_EQ(EditChanges, 0) << "values the user left arrive without change events of their own";
  EXPECT_EQ(S.Host->ShownWindow(), nullptr);
}

TEST(ControlForms, HandlersRunOnTheJobsThreadAndWhatTheyChangeShows) {
  TSession S;
  TOptionsForm O;
  std::thread::id JobThread, HandlerThread;
  int Clicks = 0;
  O.Copy->OnClick = [&](rt::TObject*) {
    HandlerThread = std::this_thread::get_id();
    O.Label->SetCaption(O.Edit->Text());
    O.Edit->SetEnabled(false);
    O.Check->SetVisible(false);
    // The first click returns here. Only the second click adds `Label2`, which the checks after
    // the second click look for.
    if (++Clicks < 2) return;
    // A control made by the handler shows too.
    auto* Added = new rt::TLabel(&O.Form);
    Added->SetName("Label2");
    Added->SetParent(O.Box);
    Added->SetCaption("added");
  };
  std::atomic<int> Result{-1};
  ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) {
    JobThread = std::this_thread::get_id();
    TControlFormsScope Scope(*S.Host);
    Result = O.Form.ShowModal();
  }));
  ASSERT_TRUE(S.Poll());
  S.Get<TIWEdit>("Edit1")->ApplyValue("typed");
  S.Click("Button1");
  // Handlers run on the job's thread, not on the thread that clicks.
  EXPECT_EQ(HandlerThread, JobThread);
  EXPECT_EQ(S.Get<TIWLabel>("Label1")->Caption, "typed");
  EXPECT_FALSE(S.Get<TIWEdit>("Edit1")->Enabled);
  EXPECT_FALSE(S.Get<TIWCheckBox>("CheckBox1")->Visible);
  S.Click("Button1");
  ASSERT_NE(S.Get<TIWLabel>("Label2"), nullptr);
  EXPECT_EQ(S.Get<TIWLabel>("Label2")->Caption, "added");
  EXPECT_TRUE(S.Host->Waiting()) << "a button without a modal result leaves the form open";
  S.Click("Cancel");
  S.Worker->Wait();
  EXPECT_EQ(Result, rt::mrCancel);
}

TEST(ControlForms, CloseQueryMayKeepTheFormAndAFailingHandlerBecomesAMessage) {
  TSession S;
  TOptionsForm O;
  int Queries = 0;
  // The first query sets `CanClose` to false because 1 > 1 fails. The second sets it to true, so
  // the second OK closes the form and `Queries` ends at 2.
  O.Form.OnCloseQuery = [&](rt::TObject*, bool& CanClose) { CanClose = ++Queries > 1; };
  O.Copy->ModalResult = rt::mrOk;
  // Although `Button1` now has `mrOk`, its handler throws. The exception's text becomes the
  // application's one message, and the form stays open.
  O.Copy->OnClick = [](rt::TObject*) { throw rt::Exception("Label1 is read-only"); };
  std::atomic<int> Result{-1};
  ShowInJob(S, O.Form, Result);
  ASSERT_TRUE(S.Poll());
  S.Click("OK");
  EXPECT_TRUE(S.Host->Waiting()) << "OnCloseQuery said no";
  EXPECT_EQ(O.Form.ModalResult, rt::mrNone);
  S.Click("Button1");
  const auto Messages = S.App.TakeMessages();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "Label1 is read-only");
  EXPECT_TRUE(S.Host->Waiting()) << "the failing handler's button does not close the form";
  S.Click("OK");
  S.Worker->Wait();
  EXPECT_EQ(Result, rt::mrOk);
  EXPECT_EQ(Queries, 2);
}

// A list with no caption beside it is read by its hint whether or not the hint shows beside the
// pointer; the tooltip itself follows ShowHint.
TEST(ControlForms, ACaptionlessListIsNamedByItsHintShownOrNot) {
  // Each pass uses a fresh session and form, so the two cases cannot leak state into each other.
  for (const bool Shown : {false, true}) {
    TSession S;
    TOptionsForm O;
    O.Combo->Hint = "Fluid";
    O.Combo->ShowHint = Shown;
    std::atomic<int> Result{-1};
    ShowInJob(S, O.Form, Result);
    ASSERT_TRUE(S.Poll());
    const std::string Html = S.Html();
    const std::size_t At = Html.find("<select id=\"ComboBox1\"");
    ASSERT_NE(At, std::string::npos);
    // Takes the tag from `<select` up to its first `>`, so only the list's own attributes are
    // searched.
    const std::string Tag = Html.substr(At, Html.find('>', At) - At);
    EXPECT_NE(Tag.find("aria-label=\"Fluid\""), std::string::npos) << Shown << ": " << Tag;
    EXPECT_EQ(Tag.find("title=") != std::string::npos, Shown) << Tag;
    S.Click("Cancel");
    S.Worker->Wait();
    EXPECT_EQ(Result, rt::mrCancel);
  }
}

TEST(ControlForms, TheSessionsEndAnswersCancelAndTheJobsFormsAreFreed) {
  std::atomic<int> Result{-1};
  std::atomic<bool> Freed{false};
  {
    TSession S;
    // The session is destroyed while this job still waits in `ShowModal`. The test expects
    // `mrCancel` and the form's `OnDestroy` to have run, even though the script never frees the
    // form.
    ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) {
      TControlFormsScope Scope(*S.Host);
      // A script's form, given to the application as owner and never freed by the script.
      auto* F = new rt::TForm(&rt::Application());
      F->OnDestroy = [&](rt::TObject*) { Freed = true; };
      auto* B = new rt::TButton(F);
      B->SetName("Button1");
      B->SetParent(F);
      Result = F->ShowModal();
    }));
    ASSERT_TRUE(S.Poll());
  }
  EXPECT_EQ(Result, rt::mrCancel);
  EXPECT_TRUE(Freed);
}

TEST(ControlForms, NamelessAndRepeatedNamesGetIdsOfTheirOwn) {
  rt::TForm Form(nullptr);
  rt::TForm Other(nullptr);
  auto* A = new rt::TEdit(&Form);
  A->SetName("Edit1");
  A->SetParent(&Form);
  // `B` is a child of `Form` but is owned by `Other`. `B` is described with `Form`'s controls and
  // still gets an id distinct from `A`'s.
  auto* B = new rt::TEdit(&Other);  // owned elsewhere, so its name may repeat
  B->SetName("Edit1");
  B->SetParent(&Form);
  auto* C = new rt::TLabel(&Form);
  C->SetParent(&Form);
  const TIWModalForm F = DescribeControlForm(Form);
  ASSERT_EQ(F.Controls.size(), 3u);
  EXPECT_EQ(F.Controls[0].Name, "Edit1");
  EXPECT_NE(F.Controls[1].Name, "Edit1");
  EXPECT_FALSE(F.Controls[2].Name.empty());
  EXPECT_NE(F.Controls[1].Name, F.Controls[2].Name);
  // `Other` is declared later, so it is destroyed first and frees `B`. Unparenting `B` here
  // removes it from `Form`'s children before that happens.
  B->SetParent(nullptr);
}

TEST(ControlForms, TheDescriptionCarriesPlaceFocusCancelAndOnlyTheInputEventsWithHandlers) {
  TOptionsForm O;
  O.Cancel->Cancel = true;
  O.Edit->TabOrder = 3;
  O.Combo->TabOrder = 1;
  O.Check->TabOrder = 2;
  // For a container, the first of its own controls in tab order is what counts. `R2` has
  // `TabOrder` 0 inside the box, which has 0 on the form, so focus goes to Radio2.
  O.Box->TabOrder = 0;  // a container: its first control in tab order counts
  O.R1->TabOrder = 1;
  O.R2->TabOrder = 0;
  O.Copy->TabOrder = 4;
  O.OK->TabOrder = 5;
  O.Cancel->TabOrder = 6;
  O.Edit->OnKeyPress = [](rt::TObject*, char16_t&) {};
  O.Edit->OnExit = [](rt::TObject*) {};
  O.Label->OnMouseMove = [](rt::TObject*, rt::TShiftState, int, int) {};
  O.Form.SetBounds(30, 40, 300, 320);

  struct TCase {
    rt::TPosition Position;
    TIWModalPosition Expected;
  };
  // `poDesigned` and `poDefaultSizeOnly` keep the designed place, while `poScreenCenter` and
  // `poDefault` centre the window.
  for (const TCase& C : {TCase{rt::poDesigned, TIWModalPosition::Designed}, TCase{rt::poDefaultSizeOnly, TIWModalPosition::Designed},
                         TCase{rt::poScreenCenter, TIWModalPosition::Centred}, TCase{rt::poDefault, TIWModalPosition::Centred}}) {
    O.Form.Position = C.Position;
    EXPECT_EQ(DescribeControlForm(O.Form).Position, C.Expected) << C.Position;
  }
  O.Form.Position = rt::poDesigned;
  TIWModalForm F = DescribeControlForm(O.Form);
  EXPECT_EQ(F.Left, 30);
  EXPECT_EQ(F.Top, 40);
  EXPECT_EQ(F.Focus, "Radio2") << "the group box comes first in tab order, and Radio2 first in it";
  EXPECT_TRUE(F.Find("Cancel")->Cancel);
  EXPECT_FALSE(F.Find("OK")->Cancel);
  // The change event is masked out of the comparison, so only key press and exit, the events with
  // handlers, must appear.
  EXPECT_EQ(F.Find("Edit1")->Events & ~unsigned(meChange), unsigned(miKeyPress | miExit));
  EXPECT_EQ(F.Find("Label1")->Events, unsigned(miMouseMove));
  EXPECT_EQ(F.Find("ComboBox1")->Events, 0u) << "no handler, nothing travels";

  O.Box->SetEnabled(false);
  // With the box disabled, the lowest remaining tab order is the combo's 1.
  EXPECT_EQ(DescribeControlForm(O.Form).Focus, "ComboBox1") << "a disabled container's controls are passed over";
  O.Form.ActiveControl = O.Check;
  EXPECT_EQ(DescribeControlForm(O.Form).Focus, "CheckBox1") << "the active control comes first";
}

TEST(ControlForms, AMultiSelectListBoxStaysAListAndItsChoiceComesBack) {
  TSession S;
  TOptionsForm O;
  auto* L = O.Make<rt::TListBox>("ListBox1", &O.Form, 150);
  L->Items().SetText("Water\nSteam\nAir\nOil");
  L->MultiSelect = true;
  // Item 1 is selected before the form shows, and the browser list must start with it selected.
  L->SetSelected(1, true);
  std::atomic<int> Result{-1};
  ShowInJob(S, O.Form, Result);
  ASSERT_TRUE(S.Poll());
  auto* W = S.Get<TIWListBox>("ListBox1");
  ASSERT_NE(W, nullptr);
  EXPECT_TRUE(W->MultiSelect);
  EXPECT_TRUE(W->IsSelected(1));
  EXPECT_FALSE(W->IsSelected(0));
  // The value is a comma-separated list of item indexes. After OK, 0 and 3 are selected, 1 is
  // cleared, and the count is 2.
  W->ApplyValue("0,3");
  S.Click("OK");
  S.Worker->Wait();
  EXPECT_EQ(Result, rt::mrOk);
  EXPECT_EQ(L->SelCount(), 2);
  EXPECT_TRUE(L->Selected(0));
  EXPECT_FALSE(L->Selected(1));
  EXPECT_TRUE(L->Selected(3));
}

// A form with KeyPreview hears the keys of every windowed control before the control does, and
// its own clicks (on its area) and keys (while the window has the focus) reach its handlers.
TEST(ControlForms, TheFormHearsItsControlsKeysFirstAndItsOwnClicks) {
  TSession S;
  TOptionsForm O;
  std::vector<std::string> Heard;
  O.Form.KeyPreview = true;
  O.Form.OnKeyDown = [&](rt::TObject* Sender, std::uint16_t& Key, rt::TShiftState) {
    Heard.push_back((Sender == &O.Form ? "form " : "? ") + std::to_string(Key));
    // Setting the key to 0 swallows it, so the edit never hears 113. Every other key reaches the
    // control one higher: 65 arrives at the edit as 66.
    if (Key == 113) Key = 0;
    else ++Key;
  };
  O.Form.OnClick = [&](rt::TObject* Sender) { Heard.push_back(Sender == &O.Form ? "form click" : "? click"); };
  O.Edit->OnKeyDown = [&](rt::TObject*, std::uint16_t& Key, rt::TShiftState) { Heard.push_back("edit " + std::to_string(Key)); };

  TIWModalForm F = DescribeControlForm(O.Form);
  // The form itself carries click and key-down because it has handlers for both.
  EXPECT_EQ(F.Events, unsigned(meClick | miKeyDown));
  // The combo has no handlers, so its key-down travels only because `KeyPreview` is on. With
  // `KeyPreview` off, as checked next, it carries nothing.
  EXPECT_EQ(F.Find("ComboBox1")->Events, unsigned(miKeyDown)) << "a windowed control without handlers of its own";
  EXPECT_EQ(F.Find("Label1")->Events, 0u) << "a label takes no keys";
  O.Form.KeyPreview = false;
  EXPECT_EQ(DescribeControlForm(O.Form).Find("ComboBox1")->Events, 0u);
  O.Form.KeyPreview = true;

  std::atomic<int> Result{-1};
  ShowInJob(S, O.Form, Result);
  ASSERT_TRUE(S.Poll());
  // Sends a key-down to the named control's input handler the way the browser's event would, under
  // the session's application scope, with the code as the event's `Which` string.
  auto Key = [&](const std::string& Name, int Code) {
    TCurrentApplicationScope Scope(&S.App);
    TIWControl* C = S.App.ActiveForm()->FindControl(Name);
    ASSERT_NE(C, nullptr) << Name;
    ASSERT_TRUE(C->OnInputEvent) << Name;
    TIWBrowserEvent E;
    E.Type = "input";
    E.Which = std::to_string(Code);
    C->OnInputEvent(C, ieKeyDown, E);
  };
  Key("Edit1", 65);
  Key("Edit1", 113);  // stopped by the form
  Key("ComboBox1", 66);
  // Sending key 67 to the window's own name reaches only the form's handler, giving "form 67".
  Key("Options", 67);  // the window itself
  S.Click("Options");
  // The form's click on its own area is rendered as a `data-click="self"` attribute.
  EXPECT_NE(S.Html().find("data-click=\"self\""), std::string::npos);
  S.Click("Cancel");
  S.Worker->Wait();
  EXPECT_EQ(Result, rt::mrCancel);
  EXPECT_EQ(Heard, (std::vector<std::string>{"form 65", "edit 66", "form 113", "form 66", "form 67", "form click"}));
}
