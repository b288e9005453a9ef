// Sizing files, user fluids and preferences on the sizing form.
#include <gtest/gtest.h>

#include <functional>

#include "platform/rt/SysUtils.h"
#include "platform/web/Html.h"
#include "webapp/Globeunit.h"
#include "webapp/PrefUnit.h"
#include "webapp/ServerController.h"
#include "webapp/SizingRecord.h"
#include "webapp/UserCookies.h"
#include "webapp/UserSessionUnit.h"

using namespace web;

namespace {

using Cookies = std::vector<std::pair<std::string, std::string>>;

// Splits on every ';' with no quoting and keeps empty fields. "a;;b" gives {"a", "", "b"}, a
// trailing ';' gives a trailing empty field, and an empty line gives one empty field. The record
// and the encoded file are both cut this way, so field indices stay the same in either.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto end = line.find(';', start);
    out.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// Copies a StringList into a vector so that EXPECT_EQ can compare it with a braced list and print
// both sides when they differ.
std::vector<std::string> Items(const StringList& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l.Strings(i));
  return out;
}

// Each test starts from a fresh session made by SetUp, and may call Open again for a later one.
// The current-application scope is always released before the application it was made with is
// replaced or destroyed, so it never points at a freed application.
class Files : public ::testing::Test {
public:
  void SetUp() override { Open(); }
  void TearDown() override {
    scope.reset();
    app.reset();
  }

  // A new browser session that shows the sizing form, sending these cookies.
  void Open(const Cookies& cookies = {}) {
    // The old scope goes first: it holds the old application's pointer, which the assignment below
    // destroys.
    scope.reset();
    app = std::make_unique<TIWApplication>();
    TIWServerController controller;
    controller.OnNewSession(*app);
    TIWRequest r;
    r.Cookies = cookies;
    // The cookies are part of the first request, before the form exists and before its first
    // render, so whatever that render loads from cookies (preferences, the preset, user fluids)
    // can see them.
    app->BeginRequest(r, 1141);
    scope = std::make_unique<TCurrentApplicationScope>(app.get());
    f = app->CreateForm<TGlobemain>();
    f->Show();
    f->IWAppFormRender();
    // UserSession() goes through the current-application scope, so it can only be read after the
    // scope above is set up.
    S = UserSession();
  }
  // The next event of the session, sending these cookies.
  void Request(const Cookies& cookies) {
    // A further request of the same application. The next event sees these cookies, and the reply
    // starts without the earlier Set-Cookie headers: after a second save, SetCookies returns only
    // the new cookie.
    TIWRequest r;
    r.Cookies = cookies;
    app->BeginRequest(r, 0);
  }
  void Render() { f->IWAppFormRender(); }
  // The form's sizing as an older writer wrote it: no pressure mode, and no style field (31 fields).
  std::string RecordWithoutStyle() {
    // The form writes 34 fields. Cutting to 32 drops the pressure mode (index 32) and the property
    // edits (index 33), and erasing index 29, the style, leaves 31.
    std::vector<std::string> fields = Fields(f->BuildSizingString());
    fields.resize(32);
    fields.erase(fields.begin() + 29);
    std::string record;
    // The inverse of Fields for fields that hold no ';'.
    for (std::size_t i = 0; i < fields.size(); ++i) record += (i ? ";" : "") + fields[i];
    return record;
  }
  std::vector<std::string> Messages() { return app->TakeMessages(); }
  // The text of every edit and the state of every radio of the form, by name (the user-fluid
  // panel's name edit is no part of a sizing).
  std::vector<std::string> Inputs() {
    // The result is compared position by position between sessions, so it relies on ForEachControl
    // visiting controls in the same order on every new form.
    std::vector<std::string> out;
    f->ForEachControl([&](TIWControl& c) {
      if (&c == f->UFNameEdit) return;
      // Each control yields at most one entry: an edit is never also counted as a radio.
      if (auto* e = dynamic_cast<TIWEdit*>(&c)) out.push_back(c.Name() + "=" + e->Text);
      else if (auto* r = dynamic_cast<TIWRadioButton*>(&c)) out.push_back(c.Name() + (r->Checked() ? " on" : " off"));
    });
    return out;
  }
  // Every cell of the results grid.
  std::vector<std::string> Grid() {
    // Row-major and including the header row 0, so a changed caption fails the comparison too.
    std::vector<std::string> out;
    for (int r = 0; r < f->ResultsGrid->RowCount(); ++r)
      for (int c = 0; c < f->ResultsGrid->ColumnCount(); ++c) out.push_back(f->ResultsGrid->Cell(r, c).Text);
    return out;
  }

  // Sets the texts only and runs no handler; scenarios call AssignfluidParams afterwards, as the
  // Calculate helper elsewhere does before its click.
  void Condition(int i, const std::string& p1, const std::string& p2, const std::string& t, const std::string& q) {
    f->P1Edit(i)->Text = p1;
    f->P2Edit(i)->Text = p2;
    f->TempEdit(i)->Text = t;
    f->FlowEdit(i)->Text = q;
  }
  void SelectFluid(const std::string& state, const std::string& fluid) {
    // The state's change handler runs before the fluid's text is set, so the fluid is chosen from
    // the list as that state left it.
    f->FluidStateCombo->SetText(state);
    f->FluidStateComboChange(f->FluidStateCombo);
    f->FluidCombo->SetText(fluid);
    f->FluidComboChange(f->FluidCombo);
  }
  void Select(TIWComboBox* c, const std::string& text, void (TGlobemain::*handler)(TIWControl*)) {
    c->SetText(text);
    // Checks that the list offered the text. A failed ASSERT returns from Select alone, so the
    // handler is skipped while the calling test goes on.
    ASSERT_EQ(c->Text(), text) << c->Name();
    (f->*handler)(c);
  }
  void Click(TIWRadioButton* r, void (TGlobemain::*handler)(TIWControl*)) {
    // Checked first, as the browser would send it, so the handler reads the new state.
    r->SetChecked(true);
    (f->*handler)(r);
  }
  // Pipe sizes of their own. (Linked, they follow the size list, which a low-flow valve hides and
  // leaves as the previous valve had it.)
  void Unlink(const std::string& up, const std::string& down) {
    // The texts are set after the link handler has run, so they are what stands in the edits
    // whatever that handler wrote.
    f->LinkDiamsCB->Checked = false;
    f->LinkDiamsCBChange(f->LinkDiamsCB);
    f->UpDiamEdit->Text = up;
    f->DownDiamEdit->Text = down;
  }
  // The upload of a file, as the framework hands it to the form, and the render that follows.
  void Upload(const std::string& bytes, const std::string& name = "sizing.kvs") {
    // Only the render that follows recalculates the grid; the test with the outlet adjustment
    // leaves it out on purpose.
    f->Loadfileedit->DeliverUpload(name, bytes);
    Render();
  }
  std::string Download() {
    f->Filenameedit->Text = "x";
    f->FileSaveButtonClick(f->FileSaveButton);
    return app->TakeDownload();
  }
  // A user fluid entered on the panel.
  void EnterUserFluid(const std::string& state, const std::string& name, const std::string& sg,
                      const std::string& visc, const std::string& vpOrK, const std::string& cpOrZ, bool save) {
    // Picking the unlisted fluid of the state gives the panel its fields. For a liquid, the fifth
    // and sixth values land in the vapour and critical pressure lists; for a gas, in the specific
    // heat ratio and compressibility lists, as the later tests read them back.
    SelectFluid(state, state == "Liquid" ? "Unlisted Liquid" : "Unlisted Gas");
    f->UFNameEdit->Text = name;
    f->SGminEdit->Text = sg;
    f->ViscMinEdit->Text = visc;
    f->VPMinEdit->Text = vpOrK;
    f->CPMinEdit->Text = cpOrZ;
    // One handler serves both buttons, and the sender decides: only the Save button leads to a
    // cookie.
    f->UFApplyButtClick(save ? f->UFSaveButt : f->UFApplyButt);
  }
  // Set-Cookie headers of the reply as (name, wire value).
  Cookies SetCookies() {
    Cookies out;
    for (const std::string& h : app->Response().Cookies.Headers()) {
      // The wire value runs from the first '=' to the first ';'. With no ';', end is npos and the
      // length wraps past the end, so substr takes the rest of the header.
      const auto eq = h.find('='), end = h.find(';');
      out.emplace_back(h.substr(0, eq), h.substr(eq + 1, end - eq - 1));
    }
    return out;
  }

  std::unique_ptr<TIWApplication> app;
  std::unique_ptr<TCurrentApplicationScope> scope;
  TGlobemain* f = nullptr;
  TIWUserSession* S = nullptr;
};

// Sizings as a user makes them, each from a new form.
struct Scenario {
  const char* what;
  // Builds a sizing on the form it is given; it is always run on a form fresh from Open.
  std::function<void(Files&)> make;
};

// Each scenario must write a record different from the next one's, the last wrapping round to the
// first, or the load over another sizing would prove nothing; the ASSERT_NE in the round-trip test
// checks this.
const Scenario Scenarios[] = {
    {"gate, water, Cv mode",
     [](Files& t) {
       t.Select(t.f->SizeCombo, "1.50 in", &TGlobemain::SizeComboChange);
       t.Condition(0, "100", "80", "60", "10");
       t.Condition(1, "100", "70", "60", "20");
       t.f->AssignfluidParams();
     }},
    {"globe, nitrogen in bar, flow mode, equal percentage",
     [](Files& t) {
       t.Click(t.f->GlobeRB, &TGlobemain::GlobeRBClick);
       t.Select(t.f->ValveTypeCombo, "SERIES C", &TGlobemain::ValveTypeComboChange);
       t.Click(t.f->EQRB, &TGlobemain::EQRBClick);
       t.SelectFluid("Gas", "Nitrogen");
       t.Select(t.f->P1Combo, "bar", &TGlobemain::P1ComboChange);
       t.Select(t.f->TempUnitCombo, "°C", &TGlobemain::TempUnitComboChange);
       t.Condition(0, "7", "2", "20", "1");
       t.Condition(2, "8", "1.5", "-10", "1");
       t.Click(t.f->CalcForFlow, &TGlobemain::CalcForFlowClick);
       t.f->AssignfluidParams();
     }},
    {"low flow, saturated steam in kPa",
     [](Files& t) {
       t.Click(t.f->LowflowRB, &TGlobemain::LowflowRBClick);
       t.Unlink("0.75 in", "1.00 in");
       t.SelectFluid("Steam", "Saturated Steam");
       t.Select(t.f->P1Combo, "kilo pascal", &TGlobemain::P1ComboChange);
       t.Condition(1, "700", "300", "", "50");
       t.f->AssignfluidParams();
     }},
    {"low flow in flow mode, water in K",
     [](Files& t) {
       t.Click(t.f->PLLowflowRB, &TGlobemain::PLLowflowRBClick);
       t.Unlink("0.50 in", "0.50 in");
       t.Select(t.f->TempUnitCombo, "K", &TGlobemain::TempUnitComboChange);
       t.Click(t.f->CalcForFlow, &TGlobemain::CalcForFlowClick);
       t.Condition(0, "50", "20", "300", "");
       t.f->AssignfluidParams();
     }},
    {"sanitary globe, air, awkward texts",
     [](Files& t) {
       t.Click(t.f->PLGlobeRB, &TGlobemain::PLGlobeRBClick);
       t.SelectFluid("Gas", "Air");
       t.Condition(0, "60", "30", "70", "500");
       // These texts hold the record's own separators ';' and '~', text shaped like percent
       // escapes, and characters of several scripts; the round trip demands each comes back
       // exactly.
       t.f->TagEdit->Text = "FV-1; \"main\" ~ 50% Ø¾ LINE";
       t.f->NameEditBox->Text = "Jürgen Groß °";
       t.f->CustEditBox->Text = "Łódź; 水 😀";
       t.f->LineEditBox->Text = "%3B;%7E~";
       t.f->AssignfluidParams();
     }},
    {"absolute pressures, superheated steam in MPa and kg/h",
     [](Files& t) {
       t.Click(t.f->AbsRadButt, &TGlobemain::AbsRadButtClick);
       t.SelectFluid("Steam", "Superheated Steam");
       t.Select(t.f->P1Combo, "mega pascal", &TGlobemain::P1ComboChange);
       t.Select(t.f->TempUnitCombo, "°C", &TGlobemain::TempUnitComboChange);
       t.Select(t.f->FlowCombo, "Kilograms per Hour", &TGlobemain::FlowComboChange);
       t.Condition(0, "1.2", "0.6", "250", "900");
       t.Condition(2, "1.5", "0.4", "300", "1500");
       t.f->AssignfluidParams();
     }},
    {"a fresh form with no fluid chosen", [](Files& t) { t.f->FluidCombo->ItemIndex = -1; }},
    {"entries saved half typed",
     [](Files& t) {
       t.Condition(0, "100", "80", "60", "10");
       t.Condition(1, "-", "1.2.", "-", ".");
       t.f->AssignfluidParams();
       // Typed after AssignfluidParams, so that call does not replace it, and the record carries
       // the half-typed "-".
       t.f->ViscMaxEdit->Text = "-";
     }},
    {"a user liquid the next session does not know",
     [](Files& t) {
       t.Select(t.f->P1Combo, "bar", &TGlobemain::P1ComboChange);
       t.Condition(0, "10", "5", "40", "3");
       // Applied without Save, so no cookie is written; a new session can only learn this liquid
       // from the record's fluid field.
       t.EnterUserFluid("Liquid", "Brine; 20% ~ salt", "1.15", "1.8", "2", "200", false);
       t.f->AssignfluidParams();
     }},
    {"sanitary Series G/H at 3 in with the Series H Cv",
     [](Files& t) {
       t.Click(t.f->PLGlobeRB, &TGlobemain::PLGlobeRBClick);
       t.Select(t.f->ValveTypeCombo, "SERIES G/H", &TGlobemain::ValveTypeComboChange);
       t.Select(t.f->SizeCombo, "3.00 in", &TGlobemain::SizeComboChange);
       // The Cv list's text with its bracketed note must be found again by the load, or the record
       // would be refused.
       t.Select(t.f->CvCombo, "28 (Series H only)", &TGlobemain::CvComboChange);
       t.Condition(0, "100", "80", "60", "150");
       t.f->AssignfluidParams();
     }},
};

}  // namespace

// ---- Sizing files ----

// A sizing downloaded, the form changed (another sizing, or a new session), the file uploaded:
// the form writes the very record it wrote before.
TEST_F(Files, EverySizingComesBackFromItsFile) {
  const std::size_t n = std::size(Scenarios);
  for (std::size_t i = 0; i < n; ++i) {
    const Scenario& s = Scenarios[i];
    Open();
    // The render recalculates, so the grid saved below is the one a user would see for this
    // sizing.
    s.make(*this);
    Render();
    const std::string record = f->BuildSizingString();
    const std::string file = sizing::EncodeFile(record);
    const std::vector<std::string> grid = Grid();
    const std::vector<std::string> inputs = Inputs();

    Open();
    // The wrap to index 0 after the last scenario keeps every case loaded over a different sizing.
    Scenarios[(i + 1) % n].make(*this);
    Render();
    ASSERT_NE(f->BuildSizingString(), record) << s.what;
    Messages();
    Upload(file);
    // Loading over a filled form must overwrite every field, so nothing of the earlier sizing may
    // survive into the record.
    EXPECT_EQ(f->BuildSizingString(), record) << s.what << ", over another sizing";
    EXPECT_EQ(Grid(), grid) << s.what << ", over another sizing";

    Open();
    // A new session knows no user fluid of the earlier one; the record alone must bring the fluid
    // back.
    Upload(file);
    EXPECT_EQ(f->BuildSizingString(), record) << s.what << ", in a new session";
    EXPECT_EQ(Grid(), grid) << s.what << ", in a new session";
    const std::vector<std::string> back = Inputs();
    ASSERT_EQ(back.size(), inputs.size()) << s.what;
    // Position by position, so an edit or radio that differs is named together with its text.
    for (std::size_t k = 0; k < back.size(); ++k) EXPECT_EQ(back[k], inputs[k]) << s.what << ", in a new session";
    for (const std::string& m : Messages()) EXPECT_EQ(m.find("cannot be loaded"), std::string::npos) << m;
  }
}

TEST_F(Files, TheDownloadIsTheRecordAsAFileNamedByTheUser) {
  Scenarios[0].make(*this);
  Render();
  // The panels' handlers are called without a sender.
  f->SaveAsMenuItemClick(nullptr);
  EXPECT_TRUE(f->Filesaveregion->Visible);
  EXPECT_FALSE(f->LoadFileRegion->Visible);
  f->Filenameedit->Text = "";
  f->FileSaveButtonClick(f->FileSaveButton);
  // With an empty name nothing is downloaded and the panel stays open for a name.
  EXPECT_EQ(app->TakeDownload(), "") << "no name, no file";
  EXPECT_TRUE(f->Filesaveregion->Visible);

  f->Filenameedit->Text = "../Gate \"A\"\r\nX";
  f->FileSaveButtonClick(f->FileSaveButton);
  // TakeDownload gives the address under which the file is served, not the file's bytes.
  const std::string address = app->TakeDownload();
  ASSERT_FALSE(address.empty());
  EXPECT_FALSE(f->Filesaveregion->Visible);
  // The file itself: the record in the 8-bit code page, served once with a clean name.
  const std::string record = f->BuildSizingString();
  const std::vector<std::string> fields = Fields(record);
  // Scenario 0 on a gate in gauge mode. The size field holds the combo's number without its unit:
  // "1.50 in" is written "1.50".
  ASSERT_EQ(fields.size(), 34u);
  EXPECT_EQ(fields[1], "-1");
  EXPECT_EQ(fields[2], "-1");
  EXPECT_EQ(fields[5], "1.50");
  EXPECT_EQ(fields[29], "VXGate");
  EXPECT_EQ(fields[32], "Gauge");
  EXPECT_EQ(fields[33], "1~1.15~0.26~3206~~~~") << "the Norm and Max property edits";
  // The name loses its path, its quotes and its line break: "../Gate \"A\"\r\nX.kvs" becomes "Gate
  // AX.kvs", served inline.
  EXPECT_EQ(web::ContentDisposition(false, "../Gate \"A\"\r\nX.kvs"), "inline; filename=\"Gate AX.kvs\"");
}

TEST_F(Files, PanelsShowAndHide) {
  // The load and save panels are never open together: opening one hides the other.
  f->LoadSizingMenuItemClick(nullptr);
  EXPECT_TRUE(f->LoadFileRegion->Visible);
  EXPECT_TRUE(f->Loadfileedit->ButtonVisible);
  f->SaveBtnClick(f->SaveBtn);
  EXPECT_TRUE(f->Filesaveregion->Visible);
  EXPECT_FALSE(f->LoadFileRegion->Visible);
  f->FilecancelbuttClick(nullptr);
  EXPECT_FALSE(f->Filesaveregion->Visible);
  f->LoadSizingMenuItemClick(nullptr);
  f->LoadCancelClick(nullptr);
  EXPECT_FALSE(f->LoadFileRegion->Visible);
  EXPECT_EQ(f->Loadfileedit->Accept, ".kvs");
  EXPECT_EQ(f->SaveBtn->Hint, "Save Sizing");
  EXPECT_EQ(f->LoadBtn->Hint, "Load Sizing");
  // The load button opens the file picker on the client, through a script that names the upload
  // control.
  EXPECT_NE(f->LoadBtn->ScriptOnClick.find("Loadfileedit"), std::string::npos);
}

TEST_F(Files, ABadFileChangesNothingAndSaysWhyOnce) {
  Scenarios[1].make(*this);
  Render();
  const std::string before = f->BuildSizingString();
  Messages();
  const std::string good = sizing::EncodeFile(before);
  std::string junk;
  // Since 37 and 256 have no common factor, every 256 consecutive values of i give every byte
  // value once, so the junk includes ';', '~', zero and the high bytes.
  for (int i = 0; i < 700; ++i) junk += static_cast<char>((i * 37 + 5) % 256);
  const std::vector<std::string> fields = Fields(good);
  // Edits one field of the encoded file itself; this relies on the file keeping the record's ';'
  // layout, and index 11, the pressure unit here, is also the record's pressure unit field
  // elsewhere.
  auto with = [&](std::size_t k, const std::string& v) {
    std::vector<std::string> g = fields;
    g[k] = v;
    std::string out;
    for (std::size_t i = 0; i < g.size(); ++i) out += (i ? ";" : "") + g[i];
    return out;
  };
  const std::vector<std::string> grid = Grid();
  const struct {
    const char* what;
    std::string bytes;
    const char* says;  // the field and value the message names
  } cases[] = {
      {"truncated", good.substr(0, good.size() * 2 / 3), nullptr},
      {"35 fields", good + ";extra", nullptr},
      {"letters in a number", with(13, "12x"), "\"12x\""},
      {"a yes/no field", with(27, "perhaps"), "\"perhaps\""},
      {"an unknown pressure unit", with(11, "furlongs"), "the pressure unit \"furlongs\""},
      {"binary junk", junk, nullptr},
      {"2 MB", std::string(2 * 1024 * 1024, '7'), nullptr},
      // Choices the form's lists do not offer would be left blank, and the calculation would take
      // another value in their place.
      {"a flow unit the list lacks", with(7, "Barrels per day"), "the flow unit \"Barrels per day\""},
      {"a Cv the size lacks", with(6, "999"), "the Cv \"999\""},
      {"a size the valve type lacks", with(5, "2.50"), "the valve size \"2.50\""},
      {"a valve type the style lacks", with(0, "Sliding Gate"), "the valve type \"Sliding Gate\""},
      {"a temperature unit the list lacks", with(18, "Rankine"), "the temperature unit \"Rankine\""},
      {"a schedule these pipes lack", with(24, "Sched 999"), "the pipe schedule \"Sched 999\""},
  };
  for (const auto& c : cases) {
    // The panel is opened before each upload, so the last check shows that a refusal leaves it
    // open, not merely that it was never closed.
    f->LoadSizingMenuItemClick(nullptr);
    // The name carries markup, and the message must repeat it as given.
    Upload(c.bytes, "bad <b>name</b>.kvs");
    // A refused file must leave both the record and the grid exactly as they were, with no field
    // half-loaded.
    EXPECT_EQ(f->BuildSizingString(), before) << c.what;
    EXPECT_EQ(Grid(), grid) << c.what;
    const std::vector<std::string> m = Messages();
    // Exactly one message, however many fields are wrong.
    ASSERT_EQ(m.size(), 1u) << c.what;
    EXPECT_EQ(m[0].rfind("The file \"bad <b>name</b>.kvs\" cannot be loaded: ", 0), 0u) << m[0];
    if (c.says) {
      EXPECT_NE(m[0].find(c.says), std::string::npos) << c.what << ": " << m[0];
    }
    EXPECT_TRUE(f->LoadFileRegion->Visible) << "the panel stays for another try";
  }
}

// A record made for one style names its valve type; over a form of another style, without a
// style of its own, that type is not in the list, and the record is refused.
TEST_F(Files, ARecordWithoutStyleWhoseTypeTheStyleLacksIsRefused) {
  Scenarios[0].make(*this);
  Render();
  // Scenario 0 is a gate, so the record names a gate valve type.
  const std::string record = RecordWithoutStyle();
  Open();
  // The form is switched to low flow, whose list lacks that type; with no style in the record, the
  // form's style is the one the type is checked against.
  Click(f->LowflowRB, &TGlobemain::LowflowRBClick);
  Render();
  const std::string before = f->BuildSizingString();
  std::string error;
  // The error text is handed back through the pointer, with no message box of its own.
  EXPECT_FALSE(f->LoadSizingString(record, &error));
  EXPECT_EQ(error, "the valve type \"Sliding Gate\" is not in the list of Low Flow valve types");
  EXPECT_EQ(f->BuildSizingString(), before);
}

// A file whose outlet pressure is not below its inlet pressure: the load says what a Calculate
// says, once, and the outlet edit is adjusted with it.
TEST_F(Files, ALoadedOutletPressureAtOrAboveTheInletIsAdjustedWithItsMessage) {
  SelectFluid("Gas", "Nitrogen");
  Click(f->AbsRadButt, &TGlobemain::AbsRadButtClick);
  // Scenario values in absolute bar; the fresh form opened below is in gauge until the record is
  // loaded.
  Select(f->P1Combo, "bar", &TGlobemain::P1ComboChange);
  Condition(0, "1", "0.5", "60", "1000");
  f->AssignfluidParams();
  Render();
  // As written by hand (a Calculate on the form would have adjusted the outlet pressure first).
  std::vector<std::string> fields = Fields(f->BuildSizingString());
  // The outlet is set above the inlet, which no Calculate on the form would let through.
  fields[12] = "-6";
  fields[15] = "5";
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) record += (i ? ";" : "") + fields[i];
  const std::string file = sizing::EncodeFile(record);
  Open();
  Messages();
  f->Loadfileedit->DeliverUpload("p2.kvs", file);  // no render follows an upload
  const std::vector<std::string> m = Messages();
  // The load itself calculates and reports; the grid is filled although no render follows the
  // upload.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], "Outlet Pressure must be less than Input Pressure\r\nOutlet Pressure has been temporarily adjusted\r\n"
                  "Please re-enter");
  EXPECT_EQ(f->P1MinEdit->Text, "-6");
  // Only the outlet edit changes; the inlet keeps the loaded text.
  EXPECT_EQ(f->P2MinEdit->Text, "-6.07");
  EXPECT_FALSE(f->ResultsGrid->Cell(1, 2).Text.empty());
}

TEST_F(Files, PipeSizesWrittenWithoutALeadingZeroGetOne) {
  Scenarios[0].make(*this);
  // Unlinked, so the record keeps the two sizes apart from the valve size.
  f->LinkDiamsCB->Checked = false;
  f->LinkDiamsCBChange(f->LinkDiamsCB);
  Render();
  std::vector<std::string> fields = Fields(f->BuildSizingString());
  fields[22] = ".75 in";
  fields[23] = ".5 in";
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) record += (i ? ";" : "") + fields[i];
  Open();
  Upload(sizing::EncodeFile(record));
  EXPECT_EQ(f->UpDiamEdit->Text, "0.75 in");
  // Only the missing zero is added: ".5 in" becomes "0.5 in", not "0.50 in".
  EXPECT_EQ(f->DownDiamEdit->Text, "0.5 in");
  EXPECT_FALSE(f->LinkDiamsCB->Checked);
}

TEST_F(Files, ANewLiquidIsRegisteredWithItsPressuresInPsi) {
  std::vector<std::string> fields = Fields(f->BuildSizingString());
  fields[3] = "Liquid";
  // A fluid field of '~' subfields that this session's lists lack, so the load must register it.
  fields[4] = "Tar~1.2~200~0~30~0~2~60~0~0~1~°F";
  fields[11] = "bar";
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) record += (i ? ";" : "") + fields[i];
  const int before = S->LiqMatData.Name.Count();
  // Loaded straight from the string, with no upload and no render.
  ASSERT_TRUE(f->LoadSizingString(record));
  EXPECT_EQ(S->LiqMatData.Name.Count(), before + 1);
  EXPECT_EQ(S->LiqMatData.Name.Strings(0), "Tar");
  // The subfields are in bar, the record's pressure unit: 2 bar × 14.5038 = 29.0 psi, and 200 bar
  // = 2900.8, shown as "2900".
  EXPECT_EQ(S->LiqMatData.VapPress.Strings(0), "29");
  EXPECT_EQ(S->LiqMatData.CritPress.Strings(0), "2900");
  EXPECT_EQ(f->FluidCombo->Text(), "Tar");
  // Loaded again: no second entry.
  ASSERT_TRUE(f->LoadSizingString(record));
  EXPECT_EQ(S->LiqMatData.Name.Count(), before + 1);
}

TEST_F(Files, ARecordWithoutStyleKeepsTheStyleAndItsCustomerAndLineItem) {
  // The style check still applies to a record without style, so the scenario's valve type must be
  // one the low-flow list has.
  Scenarios[2].make(*this);  // a valve type the low-flow style lists
  f->CustEditBox->Text = "ACME";
  f->LineEditBox->Text = "7";
  Render();
  const std::string record = RecordWithoutStyle();
  Open();
  Click(f->LowflowRB, &TGlobemain::LowflowRBClick);
  ASSERT_TRUE(f->LoadSizingString(record));
  // The radio the form had before stays; the record names no style to change it.
  EXPECT_TRUE(f->LowflowRB->Checked());
  EXPECT_EQ(f->CustEditBox->Text, "ACME");
  EXPECT_EQ(f->LineEditBox->Text, "7");
}

// A record carries its pressure mode; one of an older writer, which kept none, leaves the form's
// as loading always did.
TEST_F(Files, ThePressureModeComesWithTheRecordAndOlderRecordsKeepTheForms) {
  Scenarios[0].make(*this);
  Render();
  std::vector<std::string> fields = Fields(f->BuildSizingString());
  ASSERT_EQ(fields[32], "Gauge");
  auto join = [](const std::vector<std::string>& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ";" : "") + v[i];
    return out;
  };
  const std::string gauge = join(fields);
  // Cut to 32 fields: no pressure mode and no property edits, as an older writer left them.
  fields.resize(32);
  const std::string older = join(fields);

  Open();
  // The form is put in absolute mode, so a change to gauge can only come from the record.
  Click(f->AbsRadButt, &TGlobemain::AbsRadButtClick);
  ASSERT_TRUE(f->LoadSizingString(gauge));
  EXPECT_TRUE(f->GageRadButt->Checked());
  EXPECT_FALSE(f->AbsRadButt->Checked());
  EXPECT_TRUE(S->GageP);

  Click(f->AbsRadButt, &TGlobemain::AbsRadButtClick);
  // The older record leaves the absolute mode set just before it, and the session's flag agrees.
  ASSERT_TRUE(f->LoadSizingString(older));
  EXPECT_TRUE(f->AbsRadButt->Checked());
  EXPECT_FALSE(S->GageP);
}

// ---- User fluids ----

TEST_F(Files, AUserLiquidIsStoredInPsiAtTheTopOfEveryList) {
  // The form's pressure unit is bar, so the values typed below are in bar.
  Select(f->P1Combo, "bar", &TGlobemain::P1ComboChange);
  const int n = S->LiqMatData.Name.Count();
  // Apply only: the fluid is entered for this session, with no cookie.
  EnterUserFluid("Liquid", "Brine", "1.2", "1.5", "2", "100", false);
  EXPECT_TRUE(Messages().empty());
  for (const StringList* l : {&S->LiqMatData.Name, &S->LiqMatData.SG, &S->LiqMatData.CritPress,
                              &S->LiqMatData.CritTemp, &S->LiqMatData.Visc, &S->LiqMatData.SpecHeat,
                              &S->LiqMatData.VapPress, &S->LiqMatData.Temperature, &S->LiqMatData.Compress,
                              &S->LiqMatData.NonAmbient, &S->LiqMatData.Superheatfactor, &S->LiqMatData.Fluid,
                              &S->LiqMatData.Scale})
    EXPECT_EQ(l->Count(), n + 1) << "the lists stay in step";
  EXPECT_EQ(S->LiqMatData.Name.Strings(0), "Brine");
  // 2 bar of vapour pressure is stored as 29 psi, and 100 bar critical pressure as 1450 psi.
  EXPECT_EQ(S->LiqMatData.VapPress.Strings(0), "29");
  EXPECT_EQ(S->LiqMatData.CritPress.Strings(0), "1450");
  EXPECT_EQ(S->LiqMatData.SG.Strings(0), "1.2");
  EXPECT_EQ(f->FluidCombo->Text(), "Brine");
  EXPECT_FALSE(f->UFRectangle->Visible);
  EXPECT_TRUE(SetCookies().empty()) << "Apply alone stores no cookie";
}

TEST_F(Files, ADuplicateNameIsRefusedWhateverTheListShows) {
  const int liquids = S->LiqMatData.Name.Count(), gases = S->GasMatData.Name.Count();
  // Save is pressed, yet the refusal comes before anything is stored or written to a cookie.
  EnterUserFluid("Liquid", "wATER", "1", "1", "1", "1", true);
  std::vector<std::string> m = Messages();
  ASSERT_EQ(m.size(), 1u);
  // The message repeats the name as typed, "wATER", while the list entry it clashes with is
  // spelled differently.
  EXPECT_EQ(m[0], "wATER duplicates a liquid already stored in the database.\r\nPlease choose an aternate name.");
  EnterUserFluid("Gas", "Helium", "0.14", "0.02", "1.6", "1", true);
  m = Messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].find("duplicates a gas"), std::string::npos);
  EXPECT_EQ(S->LiqMatData.Name.Count(), liquids);
  EXPECT_EQ(S->GasMatData.Name.Count(), gases);
  EXPECT_TRUE(SetCookies().empty());
}

TEST_F(Files, AnEntryThatIsNoNumberStoresNothing) {
  const int n = S->LiqMatData.Name.Count();
  // The specific gravity fails, and the later values are never stored in its place.
  EnterUserFluid("Liquid", "Slurry", "heavy", "1", "1", "1", true);
  const std::vector<std::string> m = Messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].find("\"heavy\" is not a number"), std::string::npos) << m[0];
  EXPECT_EQ(S->LiqMatData.Name.Count(), n);
  EXPECT_TRUE(SetCookies().empty());
}

TEST_F(Files, ApplyAndSaveWritesANewCookieAfterTheHighestNumber) {
  // Numbers 1 and 4 are taken and 2 and 3 are free, and "Other" is no fluid cookie.
  Request({{"UserFluid1", "x"}, {"UserFluid4", "y"}, {"Other", "z"}});
  EnterUserFluid("Liquid", "a b,c", "1.1", "2", "0.5", "300", true);
  const Cookies set = SetCookies();
  ASSERT_EQ(set.size(), 1u);
  // One past the highest number, 4 + 1, not the count of fluid cookies plus one (3) nor the first
  // free number (2).
  EXPECT_EQ(set[0].first, "UserFluid5");
  // The typed values appear after the name, state, 60 and F in the order vapour pressure, critical
  // pressure, viscosity, specific gravity, then 1.
  EXPECT_EQ(set[0].second, web::CookieEncode("aqqabqqbc,Liquid,60,F,0.5,300,2,1.1,1"));
  const std::string h = app->Response().Cookies.Headers()[0];
  // A persistent cookie for the whole site; the browser's script may read it.
  EXPECT_NE(h.find("; Path=/; Expires="), std::string::npos) << h;
  EXPECT_EQ(h.find("HttpOnly"), std::string::npos);
}

TEST_F(Files, SavedFluidsComeBackInANewSessionOnceEach) {
  EnterUserFluid("Liquid", "Brine 20%", "1.15", "1.8", "0.3", "250", true);
  Cookies jar = SetCookies();
  // The first cookie is sent back, so the second save sees UserFluid1 and takes number 2.
  Request(jar);
  EnterUserFluid("Gas", "Biogas, wet", "0.9", "0.012", "1.3", "0.98", true);
  for (const auto& c : SetCookies()) jar.push_back(c);
  ASSERT_EQ(jar.size(), 2u);
  EXPECT_EQ(jar[1].first, "UserFluid2");

  // The values are percent-encoded: %2C is a comma, so this cookie has three fields.
  jar.push_back({"UserFluid3", "Bad%2CLiquid%2C60"});                                   // too few fields
  // The viscosity, the seventh field, is no number.
  jar.push_back({"UserFluid4", "Odd%2CLiquid%2C60%2CF%2C1%2C1%2Cthick%2C1%2C1"});       // not a number
  Open(jar);
  // Discards what the first render said, so only the load's messages are checked.
  Messages();
  const int liquids = S->LiqMatData.Name.Count(), gases = S->GasMatData.Name.Count();
  f->LoadUserfluids1Click(nullptr);
  const std::vector<std::string> m = Messages();
  // Both bad cookies are reported in one message, and the good ones are still loaded.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].find("UserFluid3: it has 3 fields"), std::string::npos) << m[0];
  EXPECT_NE(m[0].find("UserFluid4: its viscosity \"thick\" is not a number"), std::string::npos) << m[0];
  EXPECT_EQ(S->LiqMatData.Name.Strings(0), "Brine 20%");
  // The pressure unit was never changed in this session, so 0.3 is stored as typed, unlike the bar
  // values converted above.
  EXPECT_EQ(S->LiqMatData.VapPress.Strings(0), "0.3");
  EXPECT_EQ(S->GasMatData.Name.Strings(0), "Biogas, wet");
  EXPECT_EQ(S->GasMatData.SpecHeat.Strings(0), "1.3");
  EXPECT_EQ(S->GasMatData.Compress.Strings(0), "0.98");
  EXPECT_EQ(Items(S->CustomMaterial), (std::vector<std::string>{"Brine 20%", "Biogas, wet"}));
  EXPECT_EQ(Items(S->CustomFluid), (std::vector<std::string>{"Liquid", "Gas"}));
  EXPECT_EQ(S->UserMaterialList.Count(), 2);
  for (const TMatData* d : {&S->LiqMatData, &S->GasMatData})
    for (const StringList* l : {&d->SG, &d->CritPress, &d->Visc, &d->SpecHeat, &d->VapPress, &d->Temperature,
                                &d->Compress, &d->NonAmbient, &d->Fluid, &d->Scale})
      EXPECT_EQ(l->Count(), d->Name.Count()) << "the lists stay in step";
  // The fluid list shows the liquid; loading again adds nothing.
  Render();
  EXPECT_EQ(f->FluidCombo->Items[0], "Brine 20%");
  // The names are already in the lists, so a second load adds none of them.
  f->LoadUserfluids1Click(nullptr);
  EXPECT_EQ(S->LiqMatData.Name.Count(), liquids + 1);
  EXPECT_EQ(S->GasMatData.Name.Count(), gases + 1);
}

TEST_F(Files, WithoutSavedFluidsTheUserIsToldAndNothingChanges) {
  const int n = S->LiqMatData.Name.Count();
  // There is no fluid cookie in the request, so there is nothing to load.
  f->LoadUserfluids1Click(nullptr);
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "You have no saved fluids or cookies are not enabled or working on this computer."});
  EXPECT_EQ(S->LiqMatData.Name.Count(), n);
}

// ---- Preferences ----

namespace {

// The preference cookie the settings page writes for the form's current state.
std::string SavePreferences(Files& t, TGlobemain* f, const std::function<void(TPrefForm&)>& set) {
  // The handler creates or shows the preference form and makes it the active form; the next line
  // depends on that.
  f->Preferences1Click(nullptr);
  TPrefForm& p = *f->fPrefForm;
  EXPECT_EQ(f->Application().ActiveForm(), &p);
  set(p);
  // Writes the cookie and returns to the sizing form; the first Set-Cookie header of the reply is
  // then the preference cookie.
  p.AutoloadSizingButtonClick(p.AutoloadSizingButton);
  EXPECT_EQ(f->Application().ActiveForm(), f);
  (void)t;
  // at(0) throws when no cookie was written, and the test fails there.
  const std::string h = f->Application().Response().Cookies.Headers().at(0);
  // The value between '=' and ';' exactly as sent, still encoded.
  return h.substr(h.find('=') + 1, h.find(';') - h.find('=') - 1);
}

}  // namespace

TEST_F(Files, PreferencesAndThePresetApplyInTheNextSession) {
  EnterUserFluid("Gas", "Syngas", "0.6", "0.015", "1.35", "0.99", true);
  Cookies jar = SetCookies();
  // Sends the fluid cookie back, so the preference save below sees the saved fluid.
  Request(jar);
  Scenarios[1].make(*this);
  Render();
  // The preset is the sizing on the form when the preferences are saved.
  const std::string preset = f->BuildSizingString();
  const std::string wire = SavePreferences(*this, f, [](TPrefForm& p) {
    // A name with '+', ';' and quotes; it must come back unchanged, where in a hand-written cookie
    // '+' reads as a space.
    p.NameEdit->Text = "Jo + Ann; \"QA\"?";
    p.CompanyEdit->Text = "Ölwerk ~ 100%";
    p.EmailApplyCheck->Checked = false;
  });
  // Both the fluid cookie and the preference cookie go into the next session's first request.
  jar.push_back({cookies::PreferenceCookieName, wire});

  Open(jar);
  // The preset is loaded during the first render of the new form, inside Open.
  EXPECT_EQ(f->BuildSizingString(), preset) << "the preset sizing is on the form";
  // The preset's gas needs no fluid from the record: the autoloaded Syngas is at the top of the
  // gas list.
  EXPECT_EQ(S->GasMatData.Name.Strings(0), "Syngas") << "the user fluids are loaded";
  EXPECT_TRUE(S->AutoloadFluids);
  EXPECT_TRUE(S->Loadpreset);
  EXPECT_EQ(S->Prefs.Name, "Jo + Ann; \"QA\"?");
  EXPECT_TRUE(S->Prefs.NameApply);
  EXPECT_EQ(f->fPrefForm->NameEdit->Text, "Jo + Ann; \"QA\"?");
  EXPECT_EQ(S->Prefs.Company, "Ölwerk ~ 100%");
  EXPECT_FALSE(S->Prefs.EmailApply);
  EXPECT_FALSE(f->fPrefForm->EmailApplyCheck->Checked);
  EXPECT_TRUE(Messages().empty());
  // Only the first render applies them.
  f->fPrefForm->NameEdit->Text = "changed";
  // A later render leaves an edit on the preference form as typed.
  Render();
  EXPECT_EQ(f->fPrefForm->NameEdit->Text, "changed");
}

TEST_F(Files, PreferencesWithEveryFlagOffLoadNothing) {
  EnterUserFluid("Liquid", "Brine", "1.2", "1.5", "2", "100", true);
  Cookies jar = SetCookies();
  Request(jar);
  const std::string wire = SavePreferences(*this, f, [](TPrefForm& p) {
    // All seven flags off, the two autoload flags included.
    for (TIWCheckBox* b : {p.NameApplyCheck, p.EmailApplyCheck, p.CompanyApplyCheck, p.ContactApplyCheck,
                           p.RepDateApplyCheck, p.AutoloadFluidsCB, p.LoadPresetCB})
      b->Checked = false;
  });
  jar.push_back({cookies::PreferenceCookieName, wire});
  Open(jar);
  // The fluid cookie is sent, but with autoload off nothing is read from it.
  EXPECT_EQ(S->LiqMatData.Name.IndexOf("Brine"), -1);
  for (TIWCheckBox* b : {f->fPrefForm->NameApplyCheck, f->fPrefForm->EmailApplyCheck, f->fPrefForm->CompanyApplyCheck,
                         f->fPrefForm->ContactApplyCheck, f->fPrefForm->RepDateApplyCheck,
                         f->fPrefForm->AutoloadFluidsCB, f->fPrefForm->LoadPresetCB})
    EXPECT_FALSE(b->Checked) << b->Name();
  // No preset is loaded, so the style stays that of a new form.
  EXPECT_TRUE(f->GateRB->Checked());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Files, AShortPreferenceCookieAppliesWhatItHasAndSaysWhatItLacks) {
  // Items 1 to 8: no fluids, no preset, advanced tools with recursive Fʟ, name applied.
  Open({{cookies::PreferenceCookieName, "%3B0%3B0%3Bx%3B-1%3B0%3B-1%3B-1%3BJo+Ann"}});
  EXPECT_EQ(S->Prefs.Name, "Jo Ann");
  EXPECT_TRUE(S->Prefs.NameApply);
  EXPECT_TRUE(S->AutoloadAdvTools);
  const std::vector<std::string> m = Messages();
  const std::string settings = "An error has occurred autoloading your settings preference";
  // One note for the setting that is on, then one error message for each of the four missing
  // items.
  EXPECT_EQ(m, (std::vector<std::string>{"*Note*  Recursive Fʟ is enabled", settings, settings, settings, settings}));
  // A cookie of nothing but junk says so for each step and changes nothing else.
  Open({{cookies::PreferenceCookieName, "%25%%zz"}});
  EXPECT_EQ(Messages().size(), 8u);
  EXPECT_TRUE(f->GateRB->Checked());
}

TEST_F(Files, APresetThatCannotBeReadIsIgnoredSilently) {
  const std::string wire = web::CookieEncode(cookies::FormatPreferences(
      {"", "0", "-1", "VXGlobe;-1;broken", "0", "0", "0", "-1", "", "-1", "", "-1", "", "-1", "", "-1", "Pref 8"}));
  Open({{cookies::PreferenceCookieName, wire}});
  EXPECT_TRUE(Messages().empty());
  // The preset is not loaded: the gate of a new form stays, while the preset flag itself is still
  // read as on.
  EXPECT_TRUE(f->GateRB->Checked());
  EXPECT_TRUE(S->Loadpreset);
}
