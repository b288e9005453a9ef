/*
 * Runs a job on a TIWWorker that calls TIWModalHost::ShowModal with a TIWModalForm description,
 * while TSession plays the page. The order is always the same: Start the job, Poll until the host
 * shows the waiting form over the session's form, set values and click through the web controls,
 * then Wait for the job. The checks follow values typed in the browser back into the form
 * description, handler runs on the job's thread and their changes shown in the markup, failures
 * turned into messages, cancel and session end releasing the job, a per-job limit on forms, and
 * markup attributes for keys, focus and input events.
 */
#include "platform/web/ModalForm.h"
#include "tests/platform/web/ModalSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace web;
using namespace std::chrono_literals;

namespace {

// Every control gets the same left, width and height; only the kind, name and Top vary, so the
// forms stack controls by Top.
TIWModalControl Control(TIWModalKind Kind, const std::string& Name, int Top) {
  TIWModalControl C;
  C.Kind = Kind;
  C.Name = Name;
  C.Left = 8;
  C.Top = Top;
  C.Width = 120;
  C.Height = 21;
  return C;
}

// A form of an edit, a combo box, a check box, a label, a button handled by the job, OK and Cancel.
TIWModalForm AskForm() {
  TIWModalForm F;
  F.Name = "Ask";
  F.Caption = "Options";
  F.Width = 300;
  F.Height = 240;
  auto E = Control(TIWModalKind::Edit, "Edit1", 8);
  E.Text = "start";
  auto B = Control(TIWModalKind::ComboBox, "ComboBox1", 36);
  B.Items = {"Water", "Steam", "Air"};
  B.ItemIndex = 0;
  auto K = Control(TIWModalKind::CheckBox, "CheckBox1", 64);
  K.Caption = "Metric";
  auto L = Control(TIWModalKind::Label, "Label1", 92);
  L.Caption = "before";
  auto H = Control(TIWModalKind::Button, "Button1", 120);
  H.Caption = "Copy";
  // meClick on Button1 makes its clicks reach the form's OnEvent without closing the form.
  H.Events = meClick;
  auto OK = Control(TIWModalKind::Button, "OK", 180);
  // Clicking OK ends ShowModal with mrOk; Default makes it the button named for Enter
  // (data-defbtn).
  OK.ModalResult = mrOk;
  OK.Default = true;
  auto Cancel = Control(TIWModalKind::Button, "Cancel", 208);
  Cancel.ModalResult = mrCancel;
  F.Controls = {E, B, K, L, H, OK, Cancel};
  return F;
}

}  // namespace

TEST(ModalForm, ValuesTypedInTheBrowserReachTheJobAsTypedOnOK) {
  TSession S;
  int Result = -1;
  TIWModalForm F = AskForm();
  // ShowModal blocks the job thread until the form is answered. F is captured by reference, so its
  // fields can be read once the job ends.
  ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) { Result = S.Host->ShowModal(F); }));
  ASSERT_TRUE(S.Poll());
  // Once the form is shown, a second ShowWaiting has nothing left to show.
  EXPECT_FALSE(S.Host->ShowWaiting(S.App)) << "shown once";
  ASSERT_NE(S.Host->ShownWindow(), nullptr);
  EXPECT_EQ(S.App.ActiveForm(), S.Main) << "the window sits over the session's form";
  const std::string Html = S.Html();
  EXPECT_NE(Html.find("class=\"iwCaption\">Options</div>"), std::string::npos) << "the caption is on the window";
  EXPECT_NE(Html.find(" data-modal=\"1\""), std::string::npos);
  ASSERT_NE(S.Get<TIWEdit>("Edit1"), nullptr);
  EXPECT_EQ(S.Get<TIWEdit>("Edit1")->Text, "start");
  EXPECT_EQ(S.Get<TIWComboBox>("ComboBox1")->Text(), "Water");
  // Text with brackets and markup must come back exactly as typed.
  S.Get<TIWEdit>("Edit1")->ApplyValue("[1+1] <b>");
  // The combo box takes an item index, so "2" selects "Air".
  S.Get<TIWComboBox>("ComboBox1")->ApplyValue("2");
  S.Get<TIWCheckBox>("CheckBox1")->ApplyValue("1");
  S.Click("OK");
  S.Worker->Wait();
  EXPECT_EQ(Result, mrOk);
  EXPECT_EQ(S.Worker->Error(), "");
  // Closing with OK copies the web controls' values back into F's control descriptions.
  EXPECT_EQ(F.Find("Edit1")->Text, "[1+1] <b>");
  EXPECT_EQ(F.Find("ComboBox1")->ItemIndex, 2);
  EXPECT_EQ(F.Find("ComboBox1")->Text, "Air");
  EXPECT_TRUE(F.Find("CheckBox1")->Checked);
  EXPECT_EQ(S.Host->ShownWindow(), nullptr);
  // The window's controls were placed on the session's form and leave with it.
  EXPECT_EQ(S.Main->FindControl("Edit1"), nullptr) << "the window is gone with its controls";
  EXPECT_EQ(S.Html().find("data-modal"), std::string::npos);
  EXPECT_FALSE(S.Host->Waiting());
}

TEST(ModalForm, AHandlerRunsOnTheJobsThreadAndItsChangesShowInTheBrowser) {
  TSession S;
  TIWModalForm F = AskForm();
  std::thread::id JobThread, HandlerThread;
  int Calls = 0;
  F.OnEvent = [&](TIWModalForm& Form, TIWModalControl& Sender, TIWModalEvent Event) {
    HandlerThread = std::this_thread::get_id();
    ++Calls;
    EXPECT_EQ(Sender.Name, "Button1");
    EXPECT_EQ(Event, meClick);
    // The handler edits the description, not the web controls; the checks after the click show the
    // edits reached the browser before Click returned.
    Form.Find("Label1")->Caption = Form.Find("Edit1")->Text;
    Form.Find("Edit1")->Enabled = false;
    // On the second call a new control is added, and it must appear after that click.
    if (Calls == 2) {
      // A control added by the handler shows too.
      auto Extra = Control(TIWModalKind::Label, "Label2", 150);
      Extra.Caption = "added";
      Form.Controls.push_back(Extra);
    }
  };
  int Result = -1;
  ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) {
    JobThread = std::this_thread::get_id();
    Result = S.Host->ShowModal(F);
  }));
  ASSERT_TRUE(S.Poll());
  S.Get<TIWEdit>("Edit1")->ApplyValue("typed");
  S.Click("Button1");
  EXPECT_EQ(HandlerThread, JobThread);
  EXPECT_EQ(S.Get<TIWLabel>("Label1")->Caption, "typed");
  EXPECT_FALSE(S.Get<TIWEdit>("Edit1")->Enabled);
  EXPECT_TRUE(S.Host->Waiting()) << "a button without a modal result leaves the form open";
  S.Click("Button1");
  ASSERT_NE(S.Get<TIWLabel>("Label2"), nullptr);
  EXPECT_EQ(S.Get<TIWLabel>("Label2")->Caption, "added");
  S.Click("Cancel");
  S.Worker->Wait();
  EXPECT_EQ(Calls, 2) << "Cancel has no handler of its own";
  EXPECT_EQ(Result, mrCancel);
}

TEST(ModalForm, AFailingHandlerBecomesAMessageAndTheFormStays) {
  TSession S;
  TIWModalForm F = AskForm();
  F.OnEvent = [](TIWModalForm& Form, TIWModalControl&, TIWModalEvent) {
    // The handler sets a modal result and then throws; the form stays open, so the result from a
    // failing handler does not close it.
    Form.ModalResult = mrOk;
    throw std::runtime_error("Label1 is read-only");
  };
  int Result = -1;
  ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) { Result = S.Host->ShowModal(F); }));
  ASSERT_TRUE(S.Poll());
  S.Click("Button1");
  // The exception's text becomes the application's only message.
  const auto Messages = S.App.TakeMessages();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "Label1 is read-only");
  EXPECT_TRUE(S.Host->Waiting());
  S.Click("OK");
  S.Worker->Wait();
  EXPECT_EQ(Result, mrOk);
}

TEST(ModalForm, CancelOfTheJobRefusesTheFormAndItsWebFormClosesOnTheNextEvent) {
  TSession S;
  TIWModalForm F = AskForm();
  int Result = -1;
  ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) { Result = S.Host->ShowModal(F); }));
  ASSERT_TRUE(S.Poll());
  // Cancelling the job makes ShowModal return mrCancel while the window is still on the page.
  S.Worker->Cancel();
  S.Worker->Wait();
  EXPECT_EQ(Result, mrCancel);
  EXPECT_FALSE(S.Host->Waiting());
  // The next click reaches a window nobody waits for, which then removes it.
  S.Click("OK");
  EXPECT_EQ(S.Main->FindControl("OK"), nullptr) << "the window nobody waits for is gone";
}

TEST(ModalForm, TheSessionsEndLeavesNoJobWaiting) {
  // Atomic because the job thread writes it while the session is being torn down.
  std::atomic<int> Result{-1};
  const auto Start = std::chrono::steady_clock::now();
  {
    TSession S;
    TIWModalForm F = AskForm();
    ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) { Result = S.Host->ShowModal(F); }));
    ASSERT_TRUE(S.Poll());
    // The session ends with the form unanswered.
  }
  EXPECT_EQ(Result, mrCancel);
  // The bound shows the session's end released the waiting job, rather than the job waiting out a
  // long time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - Start, 5s);
}

TEST(ModalForm, AJobMayOpenOnlySoManyFormsAndTheNextJobStartsAfresh) {
  TSession S;
  std::atomic<int> Opened{0};
  ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) {
    // This loop never ends on its own; only the host's per-job limit stops it, leaving "Too many
    // forms" in the worker's error.
    for (;;) {
      TIWModalForm F = AskForm();
      S.Host->ShowModal(F);
      ++Opened;
    }
  }));
  for (int i = 0; i < TIWModalHost::MaxFormsPerJob; ++i) {
    ASSERT_TRUE(S.Poll()) << i;
    S.Click("OK");
  }
  S.Worker->Wait();
  // Each of the MaxFormsPerJob forms returned before the next ShowModal failed.
  EXPECT_EQ(Opened, TIWModalHost::MaxFormsPerJob);
  EXPECT_NE(S.Worker->Error().find("Too many forms"), std::string::npos) << S.Worker->Error();
  int Result = -1;
  // A new job on the same worker and host starts with its count of forms at zero.
  ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) {
    TIWModalForm F = AskForm();
    Result = S.Host->ShowModal(F);
  }));
  ASSERT_TRUE(S.Poll());
  S.Click("OK");
  S.Worker->Wait();
  EXPECT_EQ(Result, mrOk);
}

TEST(ModalForm, TheWindowNamesItsDefaultCancelAndFirstFocusedControlsAndPanelsHoldTheirControls) {
  TSession S;
  TIWModalForm F = AskForm();
  // Cancel marks the button pressed for Esc, and Focus names the control focused when the window
  // opens.
  F.Find("Cancel")->Cancel = true;
  F.Focus = "ComboBox1";
  auto P = Control(TIWModalKind::Panel, "Panel1", 0);
  auto Inner = Control(TIWModalKind::Edit, "Inner", 4);
  // Parent names the panel, so Inner is created inside Panel1; Password gives it a password
  // prompt.
  Inner.Parent = "Panel1";
  Inner.Password = true;
  F.Controls.push_back(P);
  F.Controls.push_back(Inner);
  int Result = -1;
  ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) { Result = S.Host->ShowModal(F); }));
  ASSERT_TRUE(S.Poll());
  const std::string Html = S.Html();
  // The page's script presses these for Enter and Esc, and focuses the first when the window opens.
  EXPECT_NE(Html.find("data-defbtn=\"" + S.KeyOf("OK") + "\""), std::string::npos);
  EXPECT_NE(Html.find("data-cancel=\"" + S.KeyOf("Cancel") + "\""), std::string::npos);
  EXPECT_NE(Html.find("data-focus=\"" + S.KeyOf("ComboBox1") + "\""), std::string::npos);
  // Position was left unset, so the window is centred.
  EXPECT_NE(Html.find("iwWindow iwCentred"), std::string::npos) << "centred unless placed";
  auto* E = S.Get<TIWEdit>("Inner");
  ASSERT_NE(E, nullptr);
  EXPECT_TRUE(E->PasswordPrompt);
  ASSERT_NE(E->Parent()->AsControl(), nullptr);
  EXPECT_EQ(E->Parent()->AsControl()->Name(), "Panel1");
  E->ApplyValue("secret");
  S.Click("Cancel");
  S.Worker->Wait();
  EXPECT_EQ(Result, mrCancel);
  // Typed values are copied back even when the form is cancelled.
  EXPECT_EQ(F.Find("Inner")->Text, "secret");
}

TEST(ModalForm, APlacedWindowSitsAtItsLeftAndTopAndADisabledCancelButtonIsNotPressed) {
  TSession S;
  TIWModalForm F = AskForm();
  // With Designed placement, Left and Top become the window's style offsets.
  F.Position = TIWModalPosition::Designed;
  F.Left = 40;
  F.Top = 25;
  F.Find("Cancel")->Cancel = true;
  // A disabled Cancel button is left out of data-cancel, so Esc presses nothing.
  F.Find("Cancel")->Enabled = false;
  ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) { S.Host->ShowModal(F); }));
  ASSERT_TRUE(S.Poll());
  const std::string Html = S.Html();
  EXPECT_NE(Html.find("class=\"iwWindow\" role=\"dialog\" aria-label=\"Options\" style=\"left:40px;top:25px;"),
            std::string::npos)
      << Html;
  EXPECT_EQ(Html.find("data-cancel"), std::string::npos);
  S.Click("OK");
  S.Worker->Wait();
}

TEST(ModalForm, InputEventsTravelOnlyWhereAskedForAndReachTheHandlerWithWhatTheBrowserSaw) {
  TSession S;
  TIWModalForm F = AskForm();
  // The mi* flags on a description become ie* flags on the web control, shown as data-ev.
  F.Find("Edit1")->Events = miKeyDown | miKeyPress | miExit;
  F.Find("Label1")->Events = miMouseMove | miDblClick;
  std::vector<std::string> Seen;
  F.OnEvent = [&](TIWModalForm& Form, TIWModalControl& Sender, TIWModalEvent Event) {
    const TIWModalInput& I = Form.Input;
    Seen.push_back(Sender.Name + ":" + std::to_string(Event) + ":" + std::to_string(I.Key) + ":" + I.Char + ":" +
                   std::to_string(I.Shift) + ":" + std::to_string(I.X) + "," + std::to_string(I.Y) + ":" +
                   Form.Find("Edit1")->Text);
  };
  ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) { S.Host->ShowModal(F); }));
  ASSERT_TRUE(S.Poll());
  const std::string Html = S.Html();
  EXPECT_NE(Html.find("id=\"Edit1\" data-k=\"" + S.KeyOf("Edit1")), std::string::npos);
  EXPECT_NE(Html.find(" data-ev=\"" + std::to_string(ieKeyDown | ieKeyPress | ieExit) + "\""), std::string::npos);
  EXPECT_NE(Html.find(" data-ev=\"" + std::to_string(ieMouseMove | ieDblClick) + "\""), std::string::npos);
  // ComboBox1 asked for no events, so none are sent for it.
  EXPECT_EQ(S.Get<TIWComboBox>("ComboBox1")->InputEvents, 0u) << "no handler, no events";
  // Plays an input event from the page: the control must have asked for it, the handler is called
  // under the application's scope, and released objects are flushed afterwards, as Click does.
  auto Input = [&](const std::string& Name, TIWInputEvent Event, const TIWBrowserEvent& B) {
    TCurrentApplicationScope Scope(&S.App);
    TIWControl* C = S.App.ActiveForm()->FindControl(Name);
    ASSERT_TRUE(C && C->OnInputEvent && (C->InputEvents & Event)) << Name;
    C->OnInputEvent(C, Event, B);
    S.App.FlushReleased();
  };
  TIWBrowserEvent Key;
  // Which "65" arrives as Key 65, and ssShift shows as Shift 1.
  Key.Which = "65";
  Key.Char = "a";
  Key.Shift = rt::ssShift;
  S.Get<TIWEdit>("Edit1")->ApplyValue("typed");
  Input("Edit1", ieKeyPress, Key);
  TIWBrowserEvent Move;
  Move.X = 7;
  Move.Y = 3;
  Input("Label1", ieMouseMove, Move);
  ASSERT_EQ(Seen.size(), 2u);
  // A key event carries no position (0,0), and the handler already sees the text applied before
  // the event.
  EXPECT_EQ(Seen[0], "Edit1:" + std::to_string(miKeyPress) + ":65:a:1:0,0:typed") << "with the values as they stand";
  // A mouse move carries only X and Y: Key 0, no Char, no Shift.
  EXPECT_EQ(Seen[1], "Label1:" + std::to_string(miMouseMove) + ":0::0:7,3:typed");
  S.Click("OK");
  S.Worker->Wait();
}

TEST(ModalForm, AListBoxKeepsItsMultipleChoice) {
  TSession S;
  TIWModalForm F = AskForm();
  auto L = Control(TIWModalKind::ListBox, "ListBox1", 150);
  L.Items = {"Water", "Steam", "Air"};
  L.MultiSelect = true;
  L.Selected = {false, true, false};
  L.ItemIndex = 1;
  F.Controls.push_back(L);
  ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) { S.Host->ShowModal(F); }));
  ASSERT_TRUE(S.Poll());
  auto* W = S.Get<TIWListBox>("ListBox1");
  ASSERT_NE(W, nullptr) << "a list, not a drop-down";
  EXPECT_NE(S.Html().find(" multiple"), std::string::npos);
  EXPECT_TRUE(W->IsSelected(1));
  // The value lists item indexes: 9 is out of range and "x" is not a number, so only 0 and 2 are
  // selected.
  W->ApplyValue("0,2,9,x");
  S.Click("OK");
  S.Worker->Wait();
  EXPECT_EQ(F.Find("ListBox1")->Selected, (std::vector<bool>{true, false, true}));
  // ItemIndex becomes the first selected item.
  EXPECT_EQ(F.Find("ListBox1")->ItemIndex, 0);
}
