// The runtime's dialogs of a worker job, answered in the session's browser.
#include "platform/web/DialogHost.h"
#include "tests/platform/web/ModalSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace web;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The page's side of a change event (the shared session clicks only).
void Fire(TSession& S, const std::string& Name) {
  // The scope keeps the session's application current while its form is searched and the control
  // handles the event.
  TCurrentApplicationScope Scope(&S.App);
  TIWControl* C = S.App.ActiveForm()->FindControl(Name);
  ASSERT_NE(C, nullptr) << Name;
  TIWBrowserEvent E;
  // Only the type is set: callers apply the control's new value first, so the change handler reads
  // it from the control.
  E.Type = "change";
  C->HandleEvent(E);
  S.App.FlushReleased();
}

}  // namespace

TEST(DialogHost, AJobsInputQueryIsAnsweredInTheBrowserAsTyped) {
  TSession S;
  bool Ok = false;
  std::string Value = "start";
  // The body blocks in rt::InputQuery until the browser answers, so Ok and Value, captured by
  // reference, are read only after Worker->Wait().
  ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) {
    TIWDialogPresenter P(*S.Host);
    // rt::InputQuery reaches the browser through this presenter, and Poll then brings its dialog
    // to the session's page.
    rt::TDialogPresenterScope Scope(&P);
    Ok = rt::InputQuery("Customer", "Name:", Value);
  }));
  ASSERT_TRUE(S.Poll());
  EXPECT_NE(S.Html().find("class=\"iwCaption\">Customer</div>"), std::string::npos);
  EXPECT_NE(S.Html().find("data-focus=\"" + S.KeyOf("Value") + "\""), std::string::npos) << "the entry has the focus";
  EXPECT_NE(S.Html().find("data-cancel=\"" + S.KeyOf("Cancel") + "\""), std::string::npos) << "Esc cancels";
  ASSERT_NE(S.Get<TIWEdit>("Value"), nullptr);
  EXPECT_EQ(S.Get<TIWEdit>("Value")->Text, "start");
  EXPECT_EQ(S.Get<TIWLabel>("Prompt")->Caption, "Name:");
  // Brackets and markup check that the typed text comes back unchanged, neither escaped nor
  // expanded.
  S.Get<TIWEdit>("Value")->ApplyValue("[Date] <i>");
  S.Click("OK");
  S.Worker->Wait();
  EXPECT_TRUE(Ok);
  EXPECT_EQ(Value, "[Date] <i>");
}

TEST(DialogHost, AnOpenDialogsFilterChangesTheListInTheBrowser) {
  // The process id keeps concurrent runs of the test binary from sharing one directory.
  const fs::path Dir = fs::temp_directory_path() / ("dialoghost-" + std::to_string(::getpid()));
  fs::create_directories(Dir);
  for (const char* N : {"a.txt", "b.csv"}) std::ofstream(Dir / N) << "x";
  TSession S;
  bool Ok = false;
  rt::TOpenDialog D(nullptr);
  // The filter holds pairs of description and pattern. The first pair is in force at start, so
  // only a.txt is listed.
  D.Filter = "Text|*.txt|Tables|*.csv";
  ASSERT_TRUE(S.Worker->Start([&](TIWWorker&) {
    TIWDialogPresenter P(*S.Host, Dir.string());
    rt::TDialogPresenterScope Scope(&P);
    Ok = D.Execute();
  }));
  ASSERT_TRUE(S.Poll());
  ASSERT_NE(S.Get<TIWComboBox>("FileList"), nullptr);
  EXPECT_EQ(S.Get<TIWComboBox>("FileList")->Items, (std::vector<std::string>{"a.txt"}));
  // Index 1 picks the *.csv pair. ApplyValue only stores it, and Fire's change event refills the
  // list.
  S.Get<TIWComboBox>("FileTypes")->ApplyValue("1");
  Fire(S, "FileTypes");
  EXPECT_EQ(S.Get<TIWComboBox>("FileList")->Items, (std::vector<std::string>{"b.csv"}));
  S.Get<TIWComboBox>("FileList")->ApplyValue("0");
  Fire(S, "FileList");
  EXPECT_EQ(S.Get<TIWEdit>("FileNameE")->Text, "b.csv");
  S.Click("OK");
  S.Worker->Wait();
  EXPECT_TRUE(Ok);
  // FileName joins the directory given to the presenter with the chosen name.
  EXPECT_EQ(D.FileName, Dir.string() + "/b.csv");
  fs::remove_all(Dir);
}
