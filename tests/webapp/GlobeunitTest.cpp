/*
 * Drives the valve-sizing form TGlobemain end to end inside a live application session. Each test
 * opens a form under a fresh TIWApplication, fills the Min, Norm and Max condition edits, fires
 * the handlers the page would fire, and checks control state, session fields and the rendered
 * results grid. TestGlobemain exposes the protected list-building steps and records what the
 * calculate driver hands to each condition before the real calculation runs. The Globe fixture
 * opens a form that has already rendered once, with its messages and recorded calls cleared, so
 * each test sees only its own effects.
 */
#include "webapp/Globeunit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <tuple>

#include "platform/rt/SysUtils.h"
#include "webapp/Framememo.h"
#include "webapp/ServerController.h"
#include "webapp/UserSessionUnit.h"

using namespace web;

namespace {

// The form with its protected steps reachable, recording each condition the driver hands on.
class TestGlobemain : public TGlobemain {
public:
  using TGlobemain::TGlobemain;
  using TGlobemain::CvListForSize;
  using TGlobemain::LookupPRF;
  using TGlobemain::PopulateCvlist;
  using TGlobemain::PopulateSizelist;
  using TGlobemain::SelectTrimTable;
  using TGlobemain::UpdateSchedules;

  // One snapshot for each CalculateCondition call. It is taken before the base calculation runs,
  // so it holds the inputs the driver prepared, not what the calculation left behind.
  struct Call {
    int condition;
    double superheatfactor;
    float prf;
    double trimCv;  // CV of the trim table's current row
    // Compared only by address against the session's datasets, such as &S->EqCvDataSet, to tell
    // which trim table the driver chose.
    const data::TClientDataSet* table;
  };
  // Appended in call order. Tests clear it after setup steps that also calculate, so only the
  // calculations of the step under test are checked.
  std::vector<Call> Calls;

protected:
  // Records first, then delegates unchanged, so the form computes its results exactly as it would
  // without the override.
  void CalculateCondition(int Condition) override {
    TIWUserSession* S = UserSession();
    // -1 marks "no trim table or no current row", so a test can tell a missing row from a real Cv.
    double cv = -1;
    // RecNo is 1-based here, so a value of 0 or less means the table has no current row to read a
    // CV from.
    if (CurrentTrimTable && CurrentTrimTable->RecNo() > 0) cv = CurrentTrimTable->FieldByName("CV").AsFloat();
    Calls.push_back({Condition, S->NonAmbientData.Superheatfactor, S->SelectedPRF, cv, CurrentTrimTable});
    TGlobemain::CalculateCondition(Condition);
  }
};

// Fixture that owns the application, its scope and the form. The helpers write edits directly or
// raise the same events the page posts.
class Globe : public ::testing::Test {
protected:
  // Width 0 opens the form as if in a narrow window, which places the input region at the left
  // edge (see the centring test).
  void SetUp() override { Open(0); }

  // Rebuilds everything from scratch. Table-driven tests call it once per case so that no state
  // leaks from the previous case.
  void Open(int browserWidth) {
    // The old scope is dropped before the old application is replaced, so a scope never outlives
    // the application it was made for.
    scope.reset();
    app = std::make_unique<TIWApplication>();
    TIWServerController controller;
    // The controller prepares the new session (valve lists, datasets, preferences) before the
    // first request begins.
    controller.OnNewSession(*app);
    // The browser width given here is what places DataRegion1: Left follows the centring rule
    // checked below.
    app->BeginRequest(TIWRequest{}, browserWidth);
    // Made current before the form is created and before the session is read through
    // UserSession().
    scope = std::make_unique<TCurrentApplicationScope>(app.get());
    f = app->CreateForm<TestGlobemain>();
    // Showing and then rendering once reproduces a page load, including that render's
    // recalculation.
    f->Show();
    f->IWAppFormRender();
    S = UserSession();
    // Messages and recorded calls from opening are discarded, so assertions see only what the test
    // itself caused.
    app->TakeMessages();
    f->Calls.clear();
  }
  // Same order as in Open: the scope goes first, then the application it points at.
  void TearDown() override {
    scope.reset();
    app.reset();
  }

  // What the framework does after every event: render the form (which recalculates).
  void Render() { f->IWAppFormRender(); }
  // Taking empties the queue, so tests also call this just to discard earlier messages before a
  // step.
  std::vector<std::string> Messages() { return app->TakeMessages(); }
  // Condition indices in the order they were calculated: 0 is Min, 1 is Norm, 2 is Max, matching
  // MinCol, NormCol and MaxCol below.
  std::vector<int> Calculated() const {
    std::vector<int> out;
    for (const auto& c : f->Calls) out.push_back(c.condition);
    return out;
  }
  // Writes the four entries of one column without firing any event. That is why tests follow it
  // with AssignfluidParams to refresh the properties.
  void Condition(int i, const std::string& p1, const std::string& p2, const std::string& t, const std::string& q) {
    f->P1Edit(i)->Text = p1;
    f->P2Edit(i)->Text = p2;
    f->TempEdit(i)->Text = t;
    f->FlowEdit(i)->Text = q;
  }
  // The state's change handler runs before the fluid text is set, the same order a user goes
  // through on the page.
  void SelectFluid(const std::string& state, const std::string& fluid) {
    f->FluidStateCombo->SetText(state);
    f->FluidStateComboChange(f->FluidStateCombo);
    f->FluidCombo->SetText(fluid);
    f->FluidComboChange(f->FluidCombo);
  }
  // Only the P1 combo is set. Its handler carries the unit to the other pressure captions and
  // edits, e.g. P2PressureLabel shows "bar".
  void SelectPressureUnit(const std::string& unit) {
    f->P1Combo->SetText(unit);
    f->P1ComboChange(f->P1Combo);
  }
  // Builds the parameters the page posts with a key event: the edit's name with its text,
  // IW_Action as the upper-cased name, and the key code under "Which".
  void Key(TIWEdit* e, const std::string& text, int which) {
    e->Text = text;
    TIWEventParams p;
    p.Add(e->Name(), e->Text);
    p.Add("IW_Action", rt::UpperCase(e->Name()));
    p.Add("Which", std::to_string(which));
    e->OnAsyncKeyDown(e, p);
  }
  // Typing into an edit: its key events, or the change event of edits that send no keys.
  void Type(TIWEdit* e, const std::string& text) {
    // Edits with a key handler get a key event with code 48, an ordinary digit key, so the handler
    // treats it as typing rather than Enter. Other edits get the change event.
    if (e->OnAsyncKeyDown) return Key(e, text, 48);
    e->Text = text;
    TIWEventParams p;
    p.Add(e->Name(), e->Text);
    p.Add("IW_Action", rt::UpperCase(e->Name()));
    e->OnAsyncChange(e, p);
  }

  // Destroyed in TearDown after the scope. The form and session pointers below are only valid
  // while it lives.
  std::unique_ptr<TIWApplication> app;
  std::unique_ptr<TCurrentApplicationScope> scope;
  // Created by the application in Open and reassigned on every Open, so a stale pointer is never
  // reused across cases.
  TestGlobemain* f = nullptr;
  TIWUserSession* S = nullptr;
};

// Separates lines in multi-line captions and messages, which compare exactly, line breaks
// included.
const std::string CrLf = "\r\n";

}  // namespace

// ---- Opening the form ----

TEST_F(Globe, OpensOnTheSlidingGateInCvModeWithGaugePsiAndTheFirstOfEveryList) {
  // The width depends on the window, so only its sign is checked; the height is fixed.
  EXPECT_EQ(std::make_tuple(f->Width > 0, f->Height), std::make_tuple(true, 1002));
  EXPECT_EQ(std::make_tuple(f->DataRegion1->Width, f->DataRegion1->Height), std::make_tuple(1000, 941));
  EXPECT_TRUE(f->GateRB->Checked());
  EXPECT_TRUE(f->CalcForCvButt->Checked());
  EXPECT_TRUE(f->GageRadButt->Checked());
  EXPECT_TRUE(f->LinRB->Checked());
  EXPECT_EQ(f->P1Combo->Text(), "psi");
  // Ten pressure units are offered; psi is the first shown.
  EXPECT_EQ(f->P1Combo->Items.size(), 10u);
  EXPECT_EQ(f->FluidStateCombo->Text(), "Liquid");
  EXPECT_EQ(f->FluidCombo->Text(), "Water");
  EXPECT_EQ(f->FlowCombo->Text(), "Gallons per Minute");
  EXPECT_EQ(f->TempUnitCombo->Items, (std::vector<std::string>{"°F", "°C", "K"}));
  EXPECT_EQ(f->TempUnitCombo->Text(), "°F");
  // The default style is the sliding gate, whose type list has the single entry "Sliding Gate".
  EXPECT_EQ(f->ValveTypeCombo->Items, std::vector<std::string>{"Sliding Gate"});
  EXPECT_EQ(f->SizeCombo->Text(), "0.25 in");
  EXPECT_EQ(f->SizeCombo->ItemIndex, 0);
  EXPECT_EQ(f->CvCombo->ItemIndex, 0);
  EXPECT_EQ(f->FLLabel->Caption, "List Fʟ");
  EXPECT_FALSE(f->FLEdit->Enabled);
  EXPECT_FALSE(f->InfoButton->Visible);
  EXPECT_FALSE(f->Guidelines1->Visible);
  EXPECT_FALSE(f->Memo1->Visible);
  // Session identity of the default valve line, set by the controller and the opening render.
  EXPECT_EQ(std::make_tuple(S->ValveID, S->ValveLine, S->Valvetype, S->Division),
            std::make_tuple(1, std::string("Sliding Gate"), std::string("Sliding Gate"), std::string("Varnoxvalve")));
  EXPECT_EQ(std::make_tuple(S->Version, S->VersionDate), std::make_tuple(std::string("1.642"), std::string("03/08/24")));
  // Only its two-digit-group shape is checked, since its value depends on when the test runs.
  EXPECT_TRUE(std::regex_match(S->Prefs.RepDate, std::regex(R"(\d\d/\d\d/\d\d)"))) << S->Prefs.RepDate;
  EXPECT_FALSE(S->AutoLoadFlag);
  EXPECT_TRUE(S->Prefs.RepDateApply);
  ASSERT_NE(S->ModelList, nullptr);
  ASSERT_NE(S->FunctionList, nullptr);
  // The suggestion caption is built line by line with CrLf, including the trailing spaces some
  // lines carry.
  EXPECT_EQ(f->SizingSugLabel->Caption,
            "● PRV’s size to 70% capacity " + CrLf + "● BPRV’s size to 50% capacity" + CrLf +
                "● DCV’s size to 90% capacity" + CrLf + "● MOV’s size to 90% capacity " + CrLf +
                "● TCV’s size to 90% capacity " + CrLf + "● Piloted Valves size to 90% capacity");
  // Unit lists for the three fluid states; FlowCombo is refilled from one of them when the state
  // changes.
  EXPECT_EQ(f->LiqFlowUnits.size(), 9u);
  EXPECT_EQ(f->GasFlowUnits.size(), 24u);
  EXPECT_EQ(f->SteamFlowUnits, (std::vector<std::string>{"Pounds per Hour", "Kilograms per Hour"}));
  // The controls carry their names as page ids; the invisible ones are still rendered, hidden.
  THtml h;
  // The full page HTML is searched for id attributes, including controls that are not visible.
  f->Render(h);
  for (const char* id : {"id=\"P1MinEdit\"", "id=\"SGminEdit\"", "id=\"ResultsGrid\"", "id=\"IWButton2\"",
                         "id=\"zentorblah\"", "id=\"CalcButton\""})
    EXPECT_NE(h.Str().find(id), std::string::npos) << id;
}

// Left is (width − 1000) / 2 in integer arithmetic, floored at 0: 1600 gives 300, 1002 gives 1,
// 1001 gives 0, and 700 would be −150 and so is held at 0.
TEST_F(Globe, TheInputRegionIsCentredAndNeverLeftOfTheWindow) {
  for (auto [width, left] : {std::pair{1600, 300}, {1000, 0}, {1001, 0}, {1002, 1}, {700, 0}}) {
    Open(width);
    EXPECT_EQ(f->DataRegion1->Left, left) << width;
  }
}

// A render recalculates only the conditions that are complete, here Norm alone, and it neither
// sets AutoLoadFlag nor clears what was typed.
TEST_F(Globe, ALaterRenderNeitherAutoloadsNorLosesTheInputs) {
  Condition(1, "100", "50", "60", "10");
  f->AssignfluidParams();
  Render();
  EXPECT_FALSE(S->AutoLoadFlag);
  EXPECT_EQ(Calculated(), std::vector<int>{1});
  EXPECT_EQ(f->P1NormEdit->Text, "100");
}

// Even with a complete Min condition, the hidden button posts no message and calculates nothing.
TEST_F(Globe, TheHiddenTestButtonDoesNothing) {
  Condition(0, "100", "50", "60", "10");
  f->IWButton2Click(f->IWButton2);
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(f->IWButton2->Visible);
  EXPECT_TRUE(Calculated().empty());
}

// The first click creates the memo frame inside DataRegion1 at (80, 100). Closing hides its
// region, and the menu item shows the same frame again instead of creating a second one.
TEST_F(Globe, GuidelinesOpenOnceAndShowAgainAfterClose) {
  f->InfoButtonClick(f->InfoButton);
  TMemoFrame* frame = f->Memoframe1;
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Parent(), f->DataRegion1);
  EXPECT_EQ(std::make_tuple(frame->Left, frame->Top), std::make_tuple(80, 100));
  EXPECT_TRUE(frame->IWFrameRegion->IsShowing());
  frame->IWButton1Click(frame->IWButton1);
  EXPECT_FALSE(frame->IWFrameRegion->IsShowing());
  // The menu item's handler is called with no sender, and the frame must still reappear.
  f->Guidelines1->OnClick(nullptr);
  EXPECT_EQ(f->Memoframe1, frame);
  EXPECT_TRUE(frame->IWFrameRegion->IsShowing());
}

// ---- Valve lists ----

TEST_F(Globe, EachStyleRadioSetsItsTypesLineAndControls) {
  // Expected state after clicking each style radio: ValveID, line, type, the number of listed
  // types, whether the FL edit shows and its caption, the guideline controls, and the size-related
  // controls.
  struct Case {
    // A pointer to member lets one table name each radio of whichever form Open created.
    TIWRadioButton* TGlobemain::*radio;
    int id;
    const char* line;
    const char* type;
    size_t types;
    bool fl;
    const char* flCaption;
    bool guidelines;
    bool sizes;
  } cases[] = {
      {&TGlobemain::GlobeRB, 2, "Globe", "Globe", 6, true, "Design Cv", false, true},
      {&TGlobemain::LowflowRB, 3, "Low Flow", "Low Flow", 1, false, nullptr, false, false},
      {&TGlobemain::LFGlobeRB, 2, "Low Flow", "Globe", 4, true, "Design Cv", false, true},
      {&TGlobemain::PLLowflowRB, 3, "Purilane", "Low Flow", 1, false, nullptr, true, false},
      {&TGlobemain::PLGlobeRB, 2, "Purilane", "Globe", 9, true, "Design Cv", true, true},
      {&TGlobemain::GateRB, 1, "Sliding Gate", "Sliding Gate", 1, true, "List Fʟ", false, true},
  };
  // All cases run in order on one form, so each click must fully replace the previous style's
  // state. The render after each click checks that the recalculation keeps it.
  for (const auto& c : cases) {
    TIWRadioButton* rb = f->*c.radio;
    rb->OnClick(rb);
    const std::string name = rb->Name();
    EXPECT_TRUE(rb->Checked()) << name;
    EXPECT_EQ(S->ValveID, c.id) << name;
    EXPECT_EQ(S->ValveLine, c.line) << name;
    EXPECT_EQ(S->Valvetype, c.type) << name;
    EXPECT_EQ(f->ValveTypeCombo->Items.size(), c.types) << name;
    EXPECT_EQ(f->ValveTypeCombo->ItemIndex, 0) << name;
    EXPECT_EQ(f->FLEdit->Visible, c.fl) << name;
    if (c.fl) {
      EXPECT_EQ(f->FLLabel->Caption, c.flCaption) << name;
    }
    EXPECT_EQ(f->InfoButton->Visible, c.guidelines) << name;
    EXPECT_EQ(f->Guidelines1->Visible, c.guidelines) << name;
    EXPECT_EQ(f->SizeCombo->Visible, c.sizes) << name;
    EXPECT_EQ(f->SchedComboBox->Visible, c.sizes) << name;
    EXPECT_EQ(f->LinRB->Visible, c.sizes) << name;
    // A render between clicks must not undo the style the click set.
    Render();
  }
  // Back on the gate: "List Fʟ" with 0.6 in a disabled edit.
  EXPECT_EQ(f->ValveTypeCombo->Items, std::vector<std::string>{"Sliding Gate"});
  f->GateRBClick(f->GateRB);
  EXPECT_EQ(f->FLEdit->Text, "0.6");
  EXPECT_FALSE(f->FLEdit->Enabled);
}

TEST_F(Globe, TheTypeAndCharacteristicChooseTheTrimTable) {
  // Each trim table is chosen by style radio, type text and characteristic (linear or equal
  // percentage). Some types use the same table for both characteristics.
  struct Case {
    TIWRadioButton* TGlobemain::*radio;
    const char* type;
    bool lin;
    data::TClientDataSet TIWUserSession::*table;
  } cases[] = {
      {&TGlobemain::GateRB, "Sliding Gate", true, &TIWUserSession::LinCvDataSet},
      {&TGlobemain::GateRB, "Sliding Gate", false, &TIWUserSession::EqCvDataSet},
      {&TGlobemain::GlobeRB, "Globe", true, &TIWUserSession::GlobeDataSet},
      {&TGlobemain::GlobeRB, "Plug & Cage Trim", false, &TIWUserSession::CavTrimDataSet},
      {&TGlobemain::GlobeRB, "SERIES C", true, &TIWUserSession::SeriesCLinTrimDataSet},
      {&TGlobemain::GlobeRB, "SERIES C", false, &TIWUserSession::SeriesCEqTrimDataSet},
      {&TGlobemain::GlobeRB, "SERIES D", true, &TIWUserSession::SeriesDTrimDataSet},
      {&TGlobemain::GlobeRB, "SERIES BG", true, &TIWUserSession::SeriesBTrimDataSet},
      {&TGlobemain::GlobeRB, "SERIES A", true, &TIWUserSession::SeriesATrimDataSet},
      {&TGlobemain::LFGlobeRB, "SERIES EG", true, &TIWUserSession::SeriesELinTrimDataSet},
      {&TGlobemain::LFGlobeRB, "SERIES EG", false, &TIWUserSession::SeriesEEqTrimDataSet},
      {&TGlobemain::PLGlobeRB, "SERIES F", true, &TIWUserSession::SeriesFLinTrimDataSet},
      {&TGlobemain::PLGlobeRB, "SERIES F", false, &TIWUserSession::SeriesFEqTrimDataSet},
      {&TGlobemain::PLGlobeRB, "SERIES G/H", true, &TIWUserSession::SeriesGHTrimDataSet},
      {&TGlobemain::PLGlobeRB, "TQAC", true, &TIWUserSession::TQACDataSet},
      {&TGlobemain::PLGlobeRB, "TQBC", true, &TIWUserSession::TQBCDataSet},
      {&TGlobemain::PLGlobeRB, "TQCV", true, &TIWUserSession::TQCVLinDataSet},
      {&TGlobemain::PLGlobeRB, "TQCV", false, &TIWUserSession::TQCVEqDataSet},
      {&TGlobemain::PLGlobeRB, "TQACPM", true, &TIWUserSession::TQACPMDataSet},
      {&TGlobemain::PLGlobeRB, "TQBCPM", true, &TIWUserSession::TQBCPMDataSet},
  };
  for (const auto& c : cases) {
    (f->*c.radio)->OnClick(f->*c.radio);
    (c.lin ? f->LinRB : f->EQRB)->SetChecked(true);
    f->ValveTypeCombo->SetText(c.type);
    f->ValveTypeComboChange(f->ValveTypeCombo);
    // Compared by address: the form must point at the session's own dataset, not at a copy.
    EXPECT_EQ(f->CurrentTrimTable, &(S->*c.table)) << c.type << " lin " << c.lin;
    EXPECT_FALSE(f->SizeCombo->Items.empty()) << c.type;
    // The recalculating render must leave the chosen table in place.
    Render();
    EXPECT_EQ(f->CurrentTrimTable, &(S->*c.table)) << c.type << " after render";
  }
  // A type the map does not know keeps the previous table and its sizes.
  const auto sizes = f->SizeCombo->Items;
  f->ValveTypeCombo->Items = {"Unknown"};
  f->ValveTypeCombo->ItemIndex = 0;
  f->ValveTypeComboChange(f->ValveTypeCombo);
  EXPECT_EQ(f->CurrentTrimTable, &S->TQBCPMDataSet);
  EXPECT_EQ(f->SizeCombo->Items, sizes);
}

// Gate sizes start at the top of the list. For 2.00 in the Cvs parse as ascending numbers and end
// at 60.
TEST_F(Globe, SizesAreListedSmallestFirstAndCvsOfTheSizeAscending) {
  EXPECT_EQ(f->SizeCombo->Items, (std::vector<std::string>{"0.25 in", "0.50 in", "0.75 in", "1.00 in", "1.50 in",
                                                           "2.00 in", "3.00 in", "4.00 in", "6.00 in", "8.00 in"}));
  f->SizeCombo->SetText("2.00 in");
  f->SizeComboChange(f->SizeCombo);
  ASSERT_GE(f->CvCombo->Items.size(), 4u);
  std::vector<double> cvs;
  for (const auto& s : f->CvCombo->Items) cvs.push_back(rt::StrToFloat(s));
  EXPECT_TRUE(std::is_sorted(cvs.begin(), cvs.end()));
  EXPECT_EQ(f->CvCombo->Items.back(), "60");
  // The size text "2.00 in" is stored as the number 2.
  EXPECT_FLOAT_EQ(S->SelectedSize, 2.0f);
  // The low-flow type lists its fourteen nominal Cvs whatever the size.
  f->LowflowRBClick(f->LowflowRB);
  Render();
  EXPECT_EQ(f->CvCombo->Items.size(), 14u);
  EXPECT_EQ(f->CvCombo->Items.front(), "0.00001");
  EXPECT_EQ(f->CvCombo->Items.back(), "0.2");
}

// Sizes are listed with two decimals and without duplicates, and a listed size must still find
// rows whose size has more decimals.
TEST_F(Globe, SizesMatchTheirTwoDecimalTextWithinHalfAStep) {
  // A table whose sizes do not have two decimals: 0.375 is listed as 0.38.
  auto table = data::TTable::FromCsv("Odd", "SIZE:float,CV:float,PRF:float\n0.5,4,0.8\n0.375,2,0.7\n0.375,1,0.9\n");
  data::TClientDataSet ds(table);
  f->CurrentTrimTable = &ds;
  f->PopulateSizelist();
  EXPECT_EQ(f->SizeCombo->Items, (std::vector<std::string>{"0.38 in", "0.50 in"}));
  f->SizeCombo->SetText("0.38 in");
  // "0.38 in" matches 0.375 because it lies within half a 0.01 step. Both of its rows are found,
  // and their Cvs come out ascending as "1", "2".
  f->PopulateCvlist();
  EXPECT_EQ(f->CvCombo->Items, (std::vector<std::string>{"1", "2"}));
  f->CvCombo->SetText("2");
  // Looking up CV 2 at that size gives PRF 0.7 and leaves the dataset positioned on that row.
  f->LookupPRF();
  EXPECT_FLOAT_EQ(S->SelectedPRF, 0.7f);
  EXPECT_DOUBLE_EQ(ds.FieldByName("CV").AsFloat(), 2);
  // ds is local to this test, so the form must not keep its address past it.
  f->CurrentTrimTable = nullptr;
}

// The Series G/H list labels one Cv with a note. Selecting that item must store the plain Cv and
// look up its row.
TEST_F(Globe, SeriesHNoteItemStandsForCv28) {
  f->PLGlobeRBClick(f->PLGlobeRB);
  f->ValveTypeCombo->SetText("SERIES G/H");
  f->ValveTypeComboChange(f->ValveTypeCombo);
  f->SizeCombo->SetText("3.00 in");
  f->SizeComboChange(f->SizeCombo);
  ASSERT_GE(f->CvCombo->Items.size(), 3u);
  // The third Cv of the 3.00 in size carries the Series H note in its text.
  EXPECT_EQ(f->CvCombo->Items[2], "28 (Series H only)");
  f->CvCombo->ItemIndex = 2;
  f->CvComboChange(f->CvCombo);
  EXPECT_EQ(S->SelectedCv, "28");
  // The lookup keys on both size and Cv and returns an optional variant; the PRF is held as a
  // double.
  auto prf = S->SeriesGHTrimDataSet.Lookup("SIZE;CV", {3.0, 28.0}, "PRF");
  ASSERT_TRUE(prf.has_value());
  EXPECT_FLOAT_EQ(S->SelectedPRF, static_cast<float>(std::get<double>(*prf)));
  EXPECT_DOUBLE_EQ(S->SeriesGHTrimDataSet.FieldByName("CV").AsFloat(), 28);
}

// Switching the gate to equal percentage must recalculate with the equal-percentage table, its PRF
// for the selected size and Cv, and its current row on that Cv.
TEST_F(Globe, ACharacteristicChangeCalculatesWithTheNewTablesFactorAndRow) {
  f->SizeCombo->SetText("2.00 in");
  f->SizeComboChange(f->SizeCombo);
  f->CvCombo->ItemIndex = 3;
  f->CvComboChange(f->CvCombo);
  Condition(1, "100", "50", "60", "10");
  f->AssignfluidParams();
  // Cleared so that only the calculations started by the characteristic click are checked.
  f->Calls.clear();
  f->EQRB->SetChecked(true);
  f->EQRBClick(f->EQRB);
  ASSERT_FALSE(f->Calls.empty());
  const auto& call = f->Calls.front();
  EXPECT_EQ(call.table, &S->EqCvDataSet);
  const double cv = rt::StrToFloat(f->CvCombo->Text());
  // The size text has " in" stripped, so that "2.00 in" becomes 2 for the lookup key.
  const double size = rt::StrToFloat(rt::StringReplace(f->SizeCombo->Text(), " in", "", rt::rfReplaceAll));
  auto prf = S->EqCvDataSet.Lookup("SIZE;CV", {size, cv}, "PRF");
  ASSERT_TRUE(prf.has_value());
  EXPECT_FLOAT_EQ(call.prf, static_cast<float>(std::get<double>(*prf)));
  EXPECT_DOUBLE_EQ(call.trimCv, cv);
  // The gate shows the recovery factor it found.
  EXPECT_EQ(f->FLEdit->Text, rt::FloatToStrF(call.prf, rt::ffFixed, 15, 2));
}

// With linked diameters, a valve size change copies its text into both pipe edits and then
// rebuilds the schedule list for that size.
TEST_F(Globe, LinkedPipeSizesFollowTheValveSizeBeforeSchedulesAreRebuilt) {
  ASSERT_TRUE(f->LinkDiamsCB->Checked);
  f->SizeCombo->SetText("2.00 in");
  f->SizeComboChange(f->SizeCombo);
  EXPECT_EQ(f->UpDiamEdit->Text, "2.00 in");
  EXPECT_EQ(f->DownDiamEdit->Text, "2.00 in");
  ASSERT_FALSE(f->SchedComboBox->Items.empty());
  // The placeholder entry appears only when no schedule fits, so a real schedule must come first
  // here.
  EXPECT_NE(f->SchedComboBox->Items.front(), "No available schedules");
  // Unlinked: the size leaves the pipes alone; an inlet change is copied only when linked.
  f->LinkDiamsCB->Checked = false;
  f->LinkDiamsCBChange(f->LinkDiamsCB);
  EXPECT_FALSE(S->Linkeddiams);
  f->SizeCombo->SetText("1.00 in");
  f->SizeComboChange(f->SizeCombo);
  EXPECT_EQ(f->UpDiamEdit->Text, "2.00 in");
  // Without the link, a changed inlet pipe size is not copied to the outlet.
  f->UpDiamEdit->Text = "3";
  f->UpDiamEditAsyncChange(f->UpDiamEdit, {});
  EXPECT_EQ(f->DownDiamEdit->Text, "2.00 in");
  // A pipe size that is no number offers no schedule instead of failing every render.
  f->UpDiamEdit->Text = "abc";
  f->UpDiamEditAsyncChange(f->UpDiamEdit, {});
  // A non-numeric pipe size yields the single placeholder entry instead of an error.
  EXPECT_EQ(f->SchedComboBox->Items, std::vector<std::string>{"No available schedules"});
}

// In flow mode the selected Cv is written into the flow edits, which then hold Cvs. Only
// conditions with some input receive it.
TEST_F(Globe, FlowModeCopiesTheCvIntoTheConditionsThatHaveInput) {
  Condition(0, "100", "", "", "");
  Condition(1, "", "", "", "12");
  f->SizeCombo->SetText("2.00 in");
  f->SizeComboChange(f->SizeCombo);
  f->CalcForFlow->SetChecked(true);
  // At this click, only Norm has a flow, so only Norm's flow takes the Cv. Min has just an inlet
  // pressure and stays empty.
  f->CalcForFlowClick(f->CalcForFlow);
  EXPECT_EQ(f->FlowLabel->Caption, "User Cv");
  EXPECT_FALSE(S->CalcForCv);
  EXPECT_FALSE(f->FLEdit->Enabled);
  EXPECT_EQ(f->FlowNormEdit->Text, f->CvCombo->Text());
  EXPECT_EQ(f->FlowMinEdit->Text, "");
  f->CvCombo->ItemIndex = 2;
  // The later Cv change also fills Min, which has an inlet pressure, and leaves Max, which has no
  // input at all.
  f->CvComboChange(f->CvCombo);
  EXPECT_EQ(f->FlowMinEdit->Text, f->CvCombo->Text());
  EXPECT_EQ(f->FlowNormEdit->Text, f->CvCombo->Text());
  EXPECT_EQ(f->FlowMaxEdit->Text, "");
  // Back to Cv mode.
  f->CalcForCvButt->SetChecked(true);
  f->CalcForCvButtClick(f->CalcForCvButt);
  EXPECT_EQ(f->FlowLabel->Caption, "Flow, Q");
  EXPECT_TRUE(f->CvCombo->Visible);
  // Low flow in flow mode: the flows are emptied and disabled, the Cv list shows.
  f->LowflowRBClick(f->LowflowRB);
  EXPECT_FALSE(f->CvCombo->Visible);
  f->CalcForFlow->SetChecked(true);
  f->CalcForFlowClick(f->CalcForFlow);
  EXPECT_TRUE(f->CvCombo->Visible);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f->FlowEdit(i)->Text, "");
    EXPECT_FALSE(f->FlowEdit(i)->Enabled);
  }
}

// ---- Calculate driver ----

TEST_F(Globe, OnlyCompleteConditionsAreCalculated) {
  // Each case names the inputs and the conditions that must be calculated. A condition needs P1,
  // P2, a temperature and a flow above 0, except where the fluid or mode lifts a need.
  struct Case {
    const char* name;
    const char* fluidState;
    const char* fluid;
    std::array<std::array<const char*, 4>, 3> inputs;  // P1, P2, T, Q per condition
    // Low flow with Calculate for flow, where no flow entry is needed.
    bool lowFlowFlowMode;
    std::vector<int> calculated;
  } cases[] = {
      {"only Norm", "Liquid", "Water", {{{"", "", "", ""}, {"100", "50", "60", "10"}, {"", "", "", ""}}}, false, {1}},
      {"all three", "Liquid", "Water",
       {{{"100", "50", "60", "5"}, {"100", "50", "60", "10"}, {"100", "50", "60", "20"}}}, false, {0, 1, 2}},
      {"flow 0 and negative", "Liquid", "Water",
       {{{"100", "50", "60", "0"}, {"100", "50", "60", "-3"}, {"100", "50", "60", "1"}}}, false, {2}},
      {"missing temperature", "Liquid", "Water", {{{"100", "50", "", "5"}, {"", "", "", ""}, {"", "", "", ""}}}, false, {}},
      {"saturated steam needs no temperature", "Steam", "Saturated Steam",
       {{{"100", "50", "", "500"}, {"", "", "", ""}, {"", "", "", ""}}}, false, {0}},
      {"superheated steam does", "Steam", "Superheated Steam",
       {{{"100", "50", "", "500"}, {"", "", "", ""}, {"", "", "", ""}}}, false, {}},
      {"low flow in flow mode needs no flow", "Liquid", "Water",
       {{{"100", "50", "60", ""}, {"100", "", "60", ""}, {"", "", "", ""}}}, true, {0}},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh form, so no fluid, style or mode carries over.
    Open(0);
    SelectFluid(c.fluidState, c.fluid);
    if (c.lowFlowFlowMode) {
      f->LowflowRBClick(f->LowflowRB);
      f->CalcForFlow->SetChecked(true);
      f->CalcForFlowClick(f->CalcForFlow);
    }
    for (int i = 0; i < 3; ++i) {
      const auto& in = c.inputs[static_cast<size_t>(i)];
      f->P1Edit(i)->Text = in[0];
      f->P2Edit(i)->Text = in[1];
      // Saturated steam locks its temperatures, so only enabled edits are typed into.
      if (f->TempEdit(i)->Enabled) f->TempEdit(i)->Text = in[2];
      f->FlowEdit(i)->Text = in[3];
    }
    f->AssignfluidParams();
    // AssignfluidParams fills saturated-steam temperatures from P1; clearing them again shows the
    // driver does not need them.
    if (std::string(c.fluid) == "Saturated Steam") {
      for (int i = 0; i < 3; ++i) f->TempEdit(i)->Text.clear();
    }
    f->Calls.clear();
    f->CalculateAll();
    EXPECT_EQ(Calculated(), c.calculated) << c.name;
    for (int i = 0; i < 3; ++i) {
      const bool on = std::find(c.calculated.begin(), c.calculated.end(), i) != c.calculated.end();
      // Each column's flag and its ActualDeltaP text must match whether that condition was
      // calculated, e.g. for "flow 0 and negative" only MaxCol is set.
      EXPECT_EQ((i == 0 ? S->MinCol : i == 1 ? S->NormCol : S->MaxCol), on) << c.name << " " << i;
      EXPECT_EQ(S->ActualDeltaP[static_cast<size_t>(i)].empty(), !on) << c.name << " " << i;
    }
  }
}

// The drop is kept as text in the user's unit: 100.5 − 50 gives "50.5" and 80 − 20 gives "60". Min
// and Max add 1 and 4 to ColumnSet.
TEST_F(Globe, PressureDropIsKeptInTheUsersUnitAndColumnsAreCounted) {
  Condition(0, "100.5", "50", "60", "10");
  Condition(2, "80", "20", "60", "10");
  f->AssignfluidParams();
  f->CalculateAll();
  EXPECT_EQ(S->ActualDeltaP[0], "50.5");
  EXPECT_EQ(S->ActualDeltaP[1], "");
  EXPECT_EQ(S->ActualDeltaP[2], "60");
  EXPECT_EQ(S->ColumnSet, 1 + 4);
}

// At 85.3 psig the threshold is 327.82 °F. Norm at 377.82 gets 50 × 0.00065 + 1 = 1.0325. Max at
// 300 is raised to the threshold and uses factor 1.
TEST_F(Globe, SuperheatedSteamBelowItsThresholdIsCorrectedAndUsesFactorOne) {
  SelectFluid("Steam", "Superheated Steam");
  // Norm 50 °F above its threshold, Max below it: Max must not inherit Norm's factor.
  Condition(1, "85.3", "50", "", "500");
  Condition(2, "85.3", "50", "", "500");
  f->AssignfluidParams();
  // Thresholds are stored per condition in °F; index 1 is Norm.
  const double thresholdF = S->SHthreshholdF[1];
  EXPECT_NEAR(thresholdF, 327.82, 1e-9);
  // The threshold is known only after the first assignment, so Norm's temperature is set from it
  // and then assigned again.
  f->TempNormEdit->Text = rt::FloatToStr(thresholdF + 50);
  f->TempMaxEdit->Text = "300";
  f->AssignfluidParams();
  f->Calls.clear();
  f->CalcButtonClick(f->CalcButton);
  // Min has no input, so only Norm and Max are calculated.
  ASSERT_EQ(f->Calls.size(), 2u);
  EXPECT_NEAR(f->Calls[0].superheatfactor, 1.0325, 1e-9);
  EXPECT_EQ(f->Calls[1].condition, 2);
  EXPECT_DOUBLE_EQ(f->Calls[1].superheatfactor, 1);
  // The raised temperature is the next whole degree at or above 327.82, which gives "328".
  EXPECT_EQ(f->TempMaxEdit->Text, "328");
  const auto m = Messages();
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m[0],
            "The entered temperature is below the superheated steam threshold. Please increase the temperature above "
            "the superheated steam threshold value displayed in the \"Max\" column");
  // Saturated steam and every other fluid take factor 1.
  SelectFluid("Steam", "Saturated Steam");
  f->Calls.clear();
  f->CalculateAll();
  for (const auto& c : f->Calls) EXPECT_DOUBLE_EQ(c.superheatfactor, 1);
}

// A temperature below the threshold is raised on Calculate; the recalculation of the render that
// follows must use the raised temperature, not the typed one (a 4 in gate, Cv 48, in MPa, °C and
// kg/h once showed 24.88 where the raised temperature gives 25.9).
TEST_F(Globe, SuperheatedSteamRaisedToItsThresholdIsCalculatedAtTheRaisedTemperature) {
  // The raised temperature must reach the render's recalculation. Comparing against saturated
  // steam times the hand-computed factor checks this through MinCalcCv and the grid text.
  f->SizeCombo->SetText("4.00 in");
  f->SizeComboChange(f->SizeCombo);
  f->CvCombo->SetText("48");
  f->CvComboChange(f->CvCombo);
  ASSERT_EQ(f->CvCombo->Text(), "48");
  SelectFluid("Steam", "Superheated Steam");
  SelectPressureUnit("mega pascal");
  f->TempUnitCombo->SetText("°C");
  f->TempUnitComboChange(f->TempUnitCombo);
  f->FlowCombo->SetText("Kilograms per Hour");
  f->FlowComboChange(f->FlowCombo);
  Condition(0, "1", "0.5", "150", "1000");
  f->AssignfluidParams();
  f->CalcButtonClick(f->CalcButton);
  Render();
  const double thresholdF = S->SHthreshholdF[0];
  // 150 °C is 302 °F, so this condition lies below the threshold and is raised.
  ASSERT_GT(thresholdF, (150 * 1.8 + 32));
  // The 1e-9 keeps a threshold that lies on a whole °C from being raised one degree further by
  // rounding noise.
  const double raisedC = std::ceil((thresholdF - 32) / 1.8 - 1e-9);
  EXPECT_EQ(f->TempMinEdit->Text, rt::FloatToStr(raisedC));
  // Captured before the fluid changes, because the steps below recalculate and overwrite MinCalcCv
  // and the grid.
  const double superheated = S->MinCalcCv;
  const std::string shown = f->ResultsGrid->Cell(1, 2).Text;
  Messages();

  // The same condition as saturated steam, and the factor of the raised temperature by hand.
  SelectFluid("Steam", "Saturated Steam");
  Condition(0, "1", "0.5", "", "1000");
  f->AssignfluidParams();
  f->CalcButtonClick(f->CalcButton);
  Render();
  const double saturated = S->MinCalcCv;
  // The factor is the superheat in °F above the threshold times 0.00065, plus 1, matching the
  // 1.0325 worked above.
  const double factor = ((raisedC * 1.8 + 32) - thresholdF) * 0.00065 + 1;
  EXPECT_GE(factor, 1);
  EXPECT_NEAR(superheated, saturated * factor, saturated * 1e-12);
  // Row 1 of column 2 is the Min calculated Cv, shown with two decimals.
  EXPECT_EQ(shown, rt::FloatToStrF(saturated * factor, rt::ffFixed, 8, 2));
}

// Superheated steam runs through its pipes at the volume it has at its temperature: the density of
// saturated steam at its pressure, lighter by the square of the superheat factor that raises its
// Cv. 10 bar g to 4 bar g, 500 kg/h, 2 in Sched 40 pipes (0.0233 ft²); the steam tables give
// 0.280 m³/kg at 11 bar a and 400 °C, 17.8 m/s. Saturated steam keeps its 11.4 m/s.
TEST_F(Globe, SuperheatedSteamVelocitiesFollowItsVolumeAtItsTemperature) {
  f->SizeCombo->SetText("2.00 in");
  f->SizeComboChange(f->SizeCombo);
  f->TempUnitCombo->SetText("°C");
  f->TempUnitComboChange(f->TempUnitCombo);
  SelectPressureUnit("bar");
  // Expected grid texts are in ft/s followed by m/s in parentheses, separated by two spaces.
  const struct {
    const char* fluid;
    const char* temp;
    const char* inlet;   // P1 velocity, ft/s (m/s)
    const char* outlet;  // P2 velocity
  } cases[] = {
      {"Saturated Steam", "", "37.3  (11.4)", "78.6  (24.0)"},
      // 6.6 °C above saturation (183.4 °C by the steam table): the factor 1.0077.
      {"Superheated Steam", "190", "37.8  (11.5)", "79.7  (24.3)"},
      // The factor 1.2534: 11.37 m/s x 1.2534² = 17.85 m/s.
      {"Superheated Steam", "400", "58.6  (17.9)", "123.4  (37.6)"},
  };
  for (const auto& c : cases) {
    // The flow unit is set again after each fluid change, since choosing a fluid can reset the
    // flow unit list.
    SelectFluid("Steam", c.fluid);
    f->FlowCombo->SetText("Kilograms per Hour");
    f->FlowComboChange(f->FlowCombo);
    Condition(0, "10", "4", c.temp, "500");
    f->AssignfluidParams();
    f->CalcButtonClick(f->CalcButton);
    Render();
    Messages();
    // Rows 4 and 5 of the Min column hold the inlet and outlet velocities.
    EXPECT_EQ(f->ResultsGrid->Cell(4, 2).Text, c.inlet) << c.fluid << " " << c.temp;
    EXPECT_EQ(f->ResultsGrid->Cell(5, 2).Text, c.outlet) << c.fluid << " " << c.temp;
  }
}

// Normal volumes are at 0 °C and 1.01325 bar, standard ones at 60 °F and 14.696 psia: a normal
// cubic metre is 35.31467 ft³ × 519.67 / 491.67 = 37.3258 standard cubic feet.
TEST_F(Globe, NormalVolumeFlowsAreConvertedAtZeroDegreesCelsius) {
  // Each normal-volume flow equal to 10000 scf/h must give the Cv of 10000 scf/h. For example,
  // 10000 / 37.3258 ≈ 267.91 Nm³/h.
  SelectFluid("Gas", "Nitrogen");
  Condition(0, "100", "80", "60", "");
  const double scfPerNm3 = 35.314666721 * 519.67 / 491.67;
  // Sets the unit and the Min flow, calculates, expects no message, and returns the Min calculated
  // Cv.
  auto cvFor = [&](const std::string& unit, double flow) {
    f->FlowCombo->SetText(unit);
    EXPECT_EQ(f->FlowCombo->Text(), unit);
    f->FlowComboChange(f->FlowCombo);
    f->FlowMinEdit->Text = rt::FloatToStr(flow);
    f->AssignfluidParams();
    f->CalcButtonClick(f->CalcButton);
    EXPECT_TRUE(Messages().empty()) << unit;
    return S->MinCalcCv;
  };
  const struct {
    const char* unit;
    double scfPerUnit;  // standard cubic feet an hour for one of the unit
  } units[] = {
      {"Normal cubic meters per hr", scfPerNm3},
      {"Normal liters per hr", scfPerNm3 / 1000},
      {"Normal cubic cm per hr", scfPerNm3 / 1e6},
      {"Normal cubic meters per min", scfPerNm3 * 60},
      {"Normal liters per min", scfPerNm3 * 60 / 1000},
      {"Normal cubic centimeters per m", scfPerNm3 * 60 / 1e6},
  };
  const double reference = cvFor("Std cubic feet per hr", 10000);
  for (const auto& u : units) {
    const double cv = cvFor(u.unit, 10000 / u.scfPerUnit);
    // Agreement within 2e-6 of the reference allows for rounding in the unit factors and nothing
    // more.
    EXPECT_NEAR(cv, reference, reference * 2e-6) << u.unit;
  }
}

// Library values fill the property edits, but a value the user typed over them stays through
// key strokes, Calculate and renders, until another fluid is chosen.
TEST_F(Globe, APropertyTypedIntoAColumnStaysUntilAnotherFluidIsChosen) {
  // Both Min and Norm are complete, so both take the library's properties; Min's viscosity is kept
  // as the library value.
  Condition(0, "100", "50", "60", "10");
  Condition(1, "100", "50", "60", "10");
  f->AssignfluidParams();
  const std::string libraryVisc = f->ViscNormEdit->Text;
  ASSERT_FALSE(libraryVisc.empty());
  // Typed through the event path, so the edit is marked as the user's own value, not only
  // rewritten.
  Type(f->ViscNormEdit, "500");
  Type(f->P1NormEdit, "120");  // a key in the column's inlet pressure refills its properties
  Type(f->TempMaxEdit, "70");
  // Neither Calculate nor the render that follows may bring back the library value in the Norm
  // column.
  f->CalcButtonClick(f->CalcButton);
  Render();
  EXPECT_EQ(f->ViscNormEdit->Text, "500");
  EXPECT_EQ(f->ViscMinEdit->Text, libraryVisc) << "the other columns keep the library's";
  // A liquid's typed pressures follow the pressure unit.
  Type(f->VPMaxEdit, "1");
  // Max needs an inlet pressure, since a column without P1 is left alone when properties are
  // refilled.
  f->P1MaxEdit->Text = "100";
  SelectPressureUnit("bar");
  // The typed 1 psi is converted with the unit change: 1 / 14.5 gives 0.06897.
  EXPECT_EQ(f->VPMaxEdit->Text, "0.06897");  // 1 psi at the table's 14.5 psi a bar
  EXPECT_EQ(f->ViscNormEdit->Text, "500");

  // Choosing a fluid, even the same one, drops typed values and refills from the library.
  SelectFluid("Liquid", "Water");
  EXPECT_EQ(f->ViscNormEdit->Text, libraryVisc) << "choosing a fluid fills in its values";
}

// A user fluid is built from the Min column's entries. Values typed into other columns through
// events stay, and any property not typed is taken from the fluid's Min values.
TEST_F(Globe, AUserFluidKeepsTheValuesTypedIntoItsColumns) {
  SelectPressureUnit("bar");
  Condition(0, "10", "5", "60", "3");
  Condition(1, "10", "4", "60", "4");
  f->AssignfluidParams();
  SelectFluid("Liquid", "Unlisted Liquid");
  // Min values are written without events; applying the fluid is what reads them.
  f->UFNameEdit->Text = "Slurry";
  f->SGminEdit->Text = "1.3";
  f->ViscMinEdit->Text = "40";
  f->VPMinEdit->Text = "0.2";
  f->CPMinEdit->Text = "200";
  Type(f->ViscNormEdit, "55");
  Type(f->SGNormEdit, "1.35");
  f->UFApplyButtClick(f->UFApplyButt);
  ASSERT_EQ(f->FluidCombo->Text(), "Slurry");
  Render();
  EXPECT_EQ(f->ViscMinEdit->Text, "40");
  EXPECT_EQ(f->SGminEdit->Text, "1.3");
  // 200 must show as "200", not with a trailing decimal separator.
  EXPECT_EQ(f->CPMinEdit->Text, "200") << "a whole value without a trailing separator";
  EXPECT_EQ(f->ViscNormEdit->Text, "55");
  EXPECT_EQ(f->SGNormEdit->Text, "1.35");
  EXPECT_EQ(f->VPNormEdit->Text, "0.2") << "what was not typed comes from the fluid";
  EXPECT_TRUE(f->UFSourceLabel->Caption.find("Min column") != std::string::npos);
}

// Calculate says what is missing instead of doing nothing.
TEST_F(Globe, CalculateNamesTheMissingEntries) {
  // With every entry empty, Calculate reports one message naming all four entries and the three
  // columns.
  for (int i = 0; i < 3; ++i) Condition(i, "", "", "", "");
  f->CalcButtonClick(f->CalcButton);
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "Nothing was calculated: enter the inlet pressure P1, outlet pressure P2, temperature "
                            "and flow of at least one condition (Min, Norm or Max)."});
  Condition(0, "100", "50", "60", "10");
  // Norm lacks P2 and has flow 0, so its message names just those two. Min is still calculated.
  Condition(1, "100", "", "60", "0");
  f->AssignfluidParams();
  f->Calls.clear();
  f->CalcButtonClick(f->CalcButton);
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "The Norm condition was not calculated: enter its outlet pressure P2 and flow "
                            "(greater than 0)."});
  EXPECT_EQ(Calculated(), std::vector<int>{0});
  // The recalculations of renders say nothing.
  Render();
  EXPECT_TRUE(Messages().empty());
}

// For globe valves the FL edit holds a design Cv. When it is empty, the travel cell has no " of Cv
// " suffix; when set, the suffix names it.
TEST_F(Globe, ADesignCvIsTheRatedCvOfAGlobeValve) {
  f->GlobeRB->SetChecked(true);
  f->GlobeRBClick(f->GlobeRB);
  Render();
  ASSERT_EQ(S->ValveID, 2);
  ASSERT_EQ(f->FLLabel->Caption, "Design Cv");
  Condition(0, "100", "80", "60", "20");
  f->AssignfluidParams();
  f->CalcButtonClick(f->CalcButton);
  Render();
  // Row 3 of the Min column holds the travel text.
  const std::string selected = f->ResultsGrid->Cell(3, 2).Text;
  EXPECT_EQ(selected.find(" of Cv "), std::string::npos);

  f->FLEdit->Text = "7.5";
  f->CalcButtonClick(f->CalcButton);
  Render();
  EXPECT_DOUBLE_EQ(S->ListCv, 7.5);
  const std::string travel = f->ResultsGrid->Cell(3, 2).Text;
  // " of Cv 7.5" is ten characters, so this checks the text's ending.
  EXPECT_EQ(travel.substr(travel.size() - 10), " of Cv 7.5");
  EXPECT_TRUE(Messages().empty());

  f->FLEdit->Text = "lots";
  f->CalcButtonClick(f->CalcButton);
  const auto m = Messages();
  ASSERT_EQ(m.size(), 1u);
  // rfind at position 0 tests that the message starts with the text, whatever follows it.
  EXPECT_EQ(m[0].rfind("Design Cv: \"lots\" is not a number.", 0), 0u) << m[0];
}

// Gas and steam get no maximum pressure drop: the unit cell stays empty and the Norm column shows
// NA.
TEST_F(Globe, GasAndSteamShowNAForTheMaximumPressureDrop) {
  for (const char* state : {"Gas", "Steam"}) {
    SelectFluid(state, state == std::string("Gas") ? "Air" : "Saturated Steam");
    Condition(0, "", "", "", "");
    Condition(1, "100", "80", "60", "500");
    f->AssignfluidParams();
    f->CalcButtonClick(f->CalcButton);
    Render();
    EXPECT_EQ(f->ResultsGrid->Cell(2, 0).Text, "Delta P Max") << state;
    EXPECT_EQ(f->ResultsGrid->Cell(2, 1).Text, "") << state << ": no unit without a value";
    EXPECT_EQ(f->ResultsGrid->Cell(2, 3).Text, "NA") << state;
  }
}

// CheckPressures takes gauge psi and corrects the Min edits in the user's unit. An outlet not
// below the inlet becomes the inlet minus 1 psi: 100 psi gives 99, and 1 MPa gives 0.993.
TEST_F(Globe, PressureChecksCorrectTheEditsInTheUsersUnit) {
  const std::string vapour = "Inlet Pressure lower than vapor pressure" + CrLf +
                             "Inlet Pressure has been temporarily adjusted" + CrLf + "Please re-enter";
  const std::string outlet = "Outlet Pressure must be less than Input Pressure" + CrLf +
                             "Outlet Pressure has been temporarily adjusted" + CrLf + "Please re-enter";
  struct Case {
    const char* name;
    const char* unit;
    const char* state;
    bool gauge;
    const char* p1;
    const char* p2;
    // Vapour pressure is given in psia, whatever unit is shown.
    double vapPress;  // psia
    const char* p1After;
    const char* p2After;
    std::vector<std::string> messages;
  } cases[] = {
      {"steam above its limit, bar", "bar", "Steam", true, "227.586", "10", 0, "220.21", "10",
       {"Program limitation is 221 bar for Steam Sizing" + CrLf + "Please re-enter"}},
      {"equal pressures, psi", "psi", "Liquid", true, "100", "100", 0.26, "100", "99", {outlet}},
      {"outlet above inlet, MPa", "mega pascal", "Liquid", true, "1", "2", 0.26, "1", "0.993", {outlet}},
      {"vacuum below vapour pressure, psi gauge", "psi", "Liquid", true, "-14.6", "-14.65", 0.26, "-13", "-14.65",
       {vapour}},
      {"below vapour pressure, bar gauge", "bar", "Liquid", true, "-1", "-1.005", 0.26, "-0.93", "-1.005", {vapour}},
      // Absolute entry: 0.2 psia is below 0.26 psia; 10 psia is well above it.
      {"below vapour pressure, psi absolute", "psi", "Liquid", false, "0.2", "0.1", 0.26, "1", "0.1", {vapour}},
      {"above vapour pressure, psi absolute", "psi", "Liquid", false, "10", "5", 0.26, "10", "5", {}},
      {"above vapour pressure, MPa absolute", "mega pascal", "Liquid", false, "0.5", "0.1", 17.19, "0.5", "0.1", {}},
      {"below vapour pressure, MPa absolute", "mega pascal", "Liquid", false, "0.1", "0.05", 17.19, "0.125", "0.05",
       {vapour}},
  };
  for (const auto& c : cases) {
    // Fresh form for each case, so corrections and messages from earlier cases cannot carry over.
    Open(0);
    SelectPressureUnit(c.unit);
    (c.gauge ? f->GageRadButt : f->AbsRadButt)->SetChecked(true);
    // The session's gauge flag and fluid are set directly, since no fluid handler runs here.
    S->GageP = c.gauge;
    S->SelectedFluidData.State = c.state;
    S->SelectedFluidData.VapPress = c.vapPress;
    f->P1MinEdit->Text = c.p1;
    f->P2MinEdit->Text = c.p2;
    // Positions the pressure table on the row of the selected unit; RecNo is 1-based. PMF is that
    // unit's factor to psi.
    S->PressureDataSet.SetRecNo(f->P1Combo->ItemIndex + 1);
    const double pmf = S->PressureDataSetPMF.AsFloat();
    // Absolute entries have 14.696 subtracted to give psig. For example, 0.2 psia becomes −14.496
    // psig, below the 0.26 psia vapour pressure.
    const double off = c.gauge ? 0 : 14.696;
    // Earlier messages are discarded, so each case compares only its own.
    Messages();
    // The condition argument 1 addresses the Min column here.
    f->CheckPressures(1, rt::StrToFloat(c.p1) * pmf - off, rt::StrToFloat(c.p2) * pmf - off);
    EXPECT_EQ(f->P1MinEdit->Text, c.p1After) << c.name;
    EXPECT_EQ(f->P2MinEdit->Text, c.p2After) << c.name;
    EXPECT_EQ(Messages(), c.messages) << c.name;
  }
}

// An unreadable entry skips only its own condition. Calculate names the field and column; the
// render's recalculation skips it silently.
TEST_F(Globe, AnUnreadableEntrySkipsOnlyItsConditionAndIsNamedWhenTheUserCalculates) {
  // "1.2.3" cannot be parsed as one number, so Min is skipped while Norm and Max are calculated.
  Condition(0, "1.2.3", "50", "60", "10");
  Condition(1, "100", "50", "60", "10");
  Condition(2, "100", "50", "60", "20");
  f->AssignfluidParams();
  f->Calls.clear();
  f->CalcButtonClick(f->CalcButton);
  EXPECT_EQ(Calculated(), (std::vector<int>{1, 2}));
  EXPECT_FALSE(S->MinCol);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Inlet pressure P1 (Min): \"1.2.3\" is not a number." + CrLf +
                                                 "The Min condition was not calculated."});
  // The recalculation of a render skips it without a message.
  f->Calls.clear();
  Render();
  EXPECT_EQ(Calculated(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(Messages().empty());
  // An empty property edit is named too.
  f->P1MinEdit->Text = "100";
  // With P1 fixed, Min is calculated again; the empty SG now skips Norm instead.
  f->SGNormEdit->Text = "";
  f->Calls.clear();
  f->CalcButtonClick(f->CalcButton);
  EXPECT_EQ(Calculated(), (std::vector<int>{0, 2}));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Specific Gravity (Norm) has no value." + CrLf +
                                                 "The Norm condition was not calculated."});
  // A pipe size concerns every condition: one message, nothing calculated.
  f->AssignfluidParams();
  f->LinkDiamsCB->Checked = false;
  f->UpDiamEdit->Text = "2 x";
  f->Calls.clear();
  f->CalcButtonClick(f->CalcButton);
  // A pipe size applies to every condition, so one bad size stops all three with a single message.
  EXPECT_TRUE(Calculated().empty());
  EXPECT_EQ(Messages(), std::vector<std::string>{"Inlet pipe size: \"2 x\" is not a number." + CrLf +
                                                 "No condition was calculated."});
}

// Static helper checked on a bare grid: it empties the text of an inclusive row range and leaves
// the colours untouched.
TEST(GlobeGrid, ClearResultCellsEmptiesTextOnlyOfTheRowsGiven) {
  TIWGrid g("g");
  g.SetColumnCount(5);
  g.SetRowCount(10);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 5; ++c) {
      g.Cell(r, c).Text = "x";
      g.Cell(r, c).BGColor = clYellow;
    }
  // The row range is inclusive: rows 1 to 9 are cleared and row 0 is kept.
  TGlobemain::ClearResultCells(g, 1, 9);
  EXPECT_EQ(g.Cell(0, 3).Text, "x");
  for (int r = 1; r < 10; ++r)
    for (int c = 0; c < 5; ++c) {
      EXPECT_EQ(g.Cell(r, c).Text, "");
      EXPECT_EQ(g.Cell(r, c).BGColor, clYellow);
    }
  TGlobemain::ClearResultCells(g, 8, 5);  // rows past the end are ignored
}

// ---- Notes ----

TEST_F(Globe, NotesShowTheFirstMatchingCase) {
  // The notes follow a priority order. CvGreaterThan alone wins. Sonic with LFCalcNote gives the
  // sonic note, a blank line, then the travel note; LFCalcNote hides LFoutofrange.
  const std::string G = NoteGasSonic, L = NoteCvLessThan, T = NoteTravel;
  struct Case {
    Memonotes notes;
    std::vector<std::string> lines;
  } cases[] = {
      {{CvGreaterThan, Sonic, LFCalcNote}, {NoteNotLowFlow}},
      {{Sonic, LFCalcNote}, {G, CrLf, T}},
      {{Sonic, CvLessThan}, {L, CrLf, G}},
      {{Sonic}, {G}},
      {{CvLessThan}, {L}},
      {{LFCalcNote, LFoutofrange}, {T}},
      {{LFoutofrange}, {NoteOutOfRange}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // With no notes the memo gets no lines and is hidden. The colour and bold font are checked for
    // every case.
    f->ShowSizingNotes(c.notes);
    // The bit pattern identifies which case failed.
    EXPECT_EQ(f->Memo1->Lines, c.lines) << c.notes.Bits();
    EXPECT_EQ(f->Memo1->Visible, !c.lines.empty()) << c.notes.Bits();
    EXPECT_EQ(f->Memo1->Color, clYellow);
    EXPECT_TRUE(f->Memo1->Font.Bold);
  }
  EXPECT_FALSE(f->Memo1->Editable);
}

// The notes memo is placed under the grid according to its row count. In these cases each row
// moves it down 23 pixels and its bottom stays at 919.
TEST_F(Globe, NotesSitUnderTheGridForItsRowCount) {
  EXPECT_EQ(f->ResultsGrid->Top, 535);
  EXPECT_EQ(f->Memo1->Left, 24);
  EXPECT_EQ(f->Memo1->Width, 743);
  struct Case {
    TIWRadioButton* TGlobemain::*radio;
    const char* type;
    int rows, top, height;
  } cases[] = {
      {&TGlobemain::GateRB, "Sliding Gate", 10, 791, 128},
      {&TGlobemain::GlobeRB, "Globe", 9, 768, 151},
      {&TGlobemain::LowflowRB, "Low Flow", 6, 699, 220},
  };
  for (const auto& c : cases) {
    (f->*c.radio)->OnClick(f->*c.radio);
    Condition(1, "100", "50", "60", "10");
    f->AssignfluidParams();
    f->CalculateAll();
    EXPECT_EQ(f->ResultsGrid->RowCount(), c.rows) << c.type;
    f->ShowSizingNotes({Sonic});
    EXPECT_EQ(std::make_tuple(f->Memo1->Top, f->Memo1->Height), std::make_tuple(c.top, c.height)) << c.type;
  }
}

// ---- Fluids and units ----

TEST_F(Globe, WaterInBarShowsItsVapourAndCriticalPressure) {
  // Water's vapour and critical pressures are shown in bar for the column with P1. Norm has no
  // inlet pressure and stays empty.
  Condition(0, "10", "5", "60", "10");
  SelectPressureUnit("bar");
  SelectFluid("Liquid", "Water");
  EXPECT_EQ(f->P2PressureLabel->Caption, "bar");
  EXPECT_EQ(f->VPMinEdit->Text, "0.01793");
  EXPECT_EQ(f->CPMinEdit->Text, "221.10345");
  EXPECT_EQ(f->SGminEdit->Text, "1");
  EXPECT_EQ(f->ViscMinEdit->Text, "1.15");
  EXPECT_EQ(f->VPNormEdit->Text, "");  // a condition without P1 is left alone
}

// Gas relabels the property edits as compressibility and specific heat and switches to standard
// cubic feet per hour. Saturated steam clears the caption and hides SG.
TEST_F(Globe, GasShowsItsCaptionsAndKAndZ) {
  Condition(0, "100", "50", "", "1000");
  Condition(1, "100", "50", "", "1000");
  SelectFluid("Gas", "Air");
  EXPECT_EQ(f->CPorCompressLabel->Caption, "Compressibility");
  EXPECT_EQ(f->VPorSpecheatLabel->Caption, "Specific Heat");
  // Min keeps its 60 °F, and Max, which was never given a temperature, stays empty.
  EXPECT_EQ(f->TempMinEdit->Text, "60");
  EXPECT_EQ(f->TempMaxEdit->Text, "");
  EXPECT_EQ(f->VPMinEdit->Text, "1.4");
  EXPECT_EQ(f->CPMinEdit->Text, "1");
  EXPECT_EQ(f->ViscMinEdit->Text, "0.018");
  EXPECT_EQ(f->FlowCombo->Text(), "Std cubic feet per hr");
  SelectFluid("Gas", "Helium");
  EXPECT_EQ(f->VPNormEdit->Text, "1.63");
  EXPECT_EQ(f->SGNormEdit->Text, "0.138");
  SelectFluid("Steam", "Saturated Steam");
  EXPECT_EQ(f->CPorCompressLabel->Caption, "");
  EXPECT_FALSE(f->SGminEdit->Visible);
}

// This fluid switches the temperature unit to °C, shows 0, and stores it as 32 °F. Later
// assignments keep the unit and the temperature consistent.
TEST_F(Globe, AirAtNormalTemperatureIsZeroCelsius) {
  Condition(0, "100", "50", "60", "1000");
  SelectFluid("Gas", "Air @ Normal Temp (0 deg C)");
  EXPECT_EQ(f->TempUnitCombo->Text(), "°C");
  EXPECT_EQ(f->TempMinEdit->Text, "0");
  EXPECT_DOUBLE_EQ(S->SelectedTemps[0], 32);
  EXPECT_EQ(f->ViscMinEdit->Text, "0.017");
  f->AssignfluidParams();  // the unit and the temperature agree on every later pass
  EXPECT_DOUBLE_EQ(S->SelectedTemps[0], 32);
}

// Stored temperatures are in °F. K 300 gives 80.6, which is (300 − 273) × 1.8 + 32, and 100 °C
// gives 212.
TEST_F(Globe, TemperaturesAreConvertedToFahrenheit) {
  for (auto [unit, text, f_] : {std::tuple{"K", "300", 80.6}, {"°C", "100", 212.0}, {"°F", "70", 70.0}}) {
    // P1 is set because a condition without an inlet pressure is left alone.
    f->P1MinEdit->Text = "100";
    f->TempMinEdit->Text = text;
    f->TempUnitCombo->SetText(unit);
    f->TempUnitComboChange(f->TempUnitCombo);
    EXPECT_NEAR(S->SelectedTemps[0], f_, 1e-9) << unit;
  }
}

// Saturated-steam temperatures are looked up from P1: 0 psig gives 212.0 and 85.3 gives 327.8. A
// pressure beyond the table takes the last row, 705.1. The edits are then locked.
TEST_F(Globe, SteamSaturationTemperatureFillsAndLocksTheTemperature) {
  Condition(0, "0", "", "", "");
  Condition(1, "85.3", "", "", "");
  Condition(2, "5000", "", "", "");  // beyond the table: its last row
  SelectFluid("Steam", "Saturated Steam");
  EXPECT_EQ(f->TempMinEdit->Text, "212.0");
  EXPECT_EQ(f->TempNormEdit->Text, "327.8");
  EXPECT_EQ(f->TempMaxEdit->Text, "705.1");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(f->TempEdit(i)->Enabled);
  // In °C and with absolute pressures (100 psia = 85.3 psig).
  f->AbsRadButt->SetChecked(true);
  f->P1NormEdit->Text = "100";
  f->TempUnitCombo->SetText("°C");
  f->TempUnitComboChange(f->TempUnitCombo);
  // 100 psia is 85.3 psig, so Norm shows 327.82 °F converted to °C with one decimal.
  EXPECT_EQ(f->TempNormEdit->Text, rt::FloatToStrF((327.82 - 32) / 1.8, rt::ffFixed, 15, 1));
  // Superheated steam keeps the temperatures open and stores the thresholds.
  f->GageRadButt->SetChecked(true);
  // Superheated steam opens the temperatures and stores the same table values as thresholds, e.g.
  // the Max row gives 705.08.
  f->FluidCombo->SetText("Superheated Steam");
  f->FluidComboChange(f->FluidCombo);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(f->TempEdit(i)->Enabled);
  EXPECT_NEAR(S->SHthreshholdF[2], 705.08, 1e-9);
}

// Linear between rows and held at the end values outside them: 15 gives 2 and 30 gives 5; 5 and
// −100 give 1; 41 and 1e6 give 7.
TEST(GlobeLookup, InterpolatesBetweenRowsAndClampsBeyondTheEnds) {
  auto table = data::TTable::FromCsv("T", "X:float,Y:float\n10,1\n20,3\n40,7\n");
  data::TClientDataSet ds(table);
  struct Case {
    double x, y;
  } cases[] = {{10, 1}, {15, 2}, {20, 3}, {30, 5}, {40, 7}, {5, 1}, {-100, 1}, {41, 7}, {1e6, 7}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(globe::LookupInterpolated(ds, "X", "Y", c.x), c.y) << c.x;
}

// ---- Key filter ----

TEST_F(Globe, TheKeyFilterKeepsOnlyANumber) {
  // The filter strips letters, operators and spaces wherever they are typed, and keeps a leading
  // minus, a decimal point and an exponent.
  struct Case {
    const char* typed;
    int key;
    const char* kept;
  } cases[] = {
      {"12a", 65, "12"},    {"a12", 65, "12"},  {"1*2", 106, "12"}, {"12*", 56, "12"},
      {"-5", 189, "-5"},    {"1.5", 190, "1.5"}, {"1E-5", 53, "1E-5"}, {"1 2", 32, "12"},
  };
  for (const auto& c : cases) {
    Key(f->P1MinEdit, c.typed, c.key);
    EXPECT_EQ(f->P1MinEdit->Text, c.kept) << c.typed;
  }
  // A property edit of the Norm column reports a change without a key.
  f->SGNormEdit->Text = "0.9x";
  // Posted like Type's change event, since this edit has no key handler.
  TIWEventParams p;
  p.Add("SGNormEdit", f->SGNormEdit->Text);
  p.Add("IW_Action", "SGNORMEDIT");
  f->SGNormEdit->OnAsyncChange(f->SGNormEdit, p);
  EXPECT_EQ(f->SGNormEdit->Text, "0.9");
}

// A key in Norm's P1 refills Norm's properties; water gives SG 1. Enter (key 13) in a flow edit
// calculates each complete condition, here Min and Norm.
TEST_F(Globe, TypingFillsThePropertiesAndEnterCalculates) {
  Key(f->P1NormEdit, "100", 48);
  EXPECT_EQ(f->SGNormEdit->Text, "1");  // water's properties follow the inlet pressure
  f->P2NormEdit->Text = "50";
  f->TempNormEdit->Text = "60";
  f->FlowNormEdit->Text = "10";
  // Typing in a Min property edit leaves the user's value alone.
  Condition(0, "100", "50", "60", "10");
  // A key in a property edit keeps what the user typed rather than refilling it.
  Key(f->SGminEdit, "1.2", 50);
  EXPECT_EQ(f->SGminEdit->Text, "1.2");
  f->Calls.clear();
  Key(f->FlowNormEdit, "10", 13);
  EXPECT_EQ(Calculated(), (std::vector<int>{0, 1}));
}

// A render after a Calculate leaves out the rebuild of the lists and the recalculation when they
// would change nothing. Whatever changed after the Calculate (an entry, a list's input, the
// Calculate's own corrections, a later request) the page must show what a full rebuild and
// recalculation show.
TEST_F(Globe, ARenderAfterCalculateShowsWhatAFullRecalculationShows) {
  // Renders the full page to one string, so that two states can be compared exactly.
  auto page = [&] {
    THtml h;
    f->Render(h);
    return h.Take();
  };
  // Each case changes something after a settled Calculate. The page must then equal the page
  // rebuilt by Initialize.
  const struct {
    const char* What;
    std::function<void()> AfterCalculate;
  } Cases[] = {
      {"nothing", [] {}},
      {"an entry", [&] { f->FlowMaxEdit->Text = "180"; }},
      {"a property", [&] { f->SGNormEdit->Text = "0.9"; }},
      {"a pipe size", [&] {
         f->LinkDiamsCB->Checked = false;
         f->UpDiamEdit->Text = "3";
       }},
      {"the valve size", [&] { f->SizeCombo->SetText("3.00 in"); }},
      {"the pressure mode", [&] { f->AbsRadButt->SetChecked(true); }},
      {"the flow mode", [&] { f->CalcForFlow->SetChecked(true); }},
      {"the next request", [&] {
         // A new request with the same width, followed by an edit made within it.
         app->BeginRequest(TIWRequest{}, 0);
         f->FlowMinEdit->Text = "70";
       }},
  };
  for (const auto& C : Cases) {
    Open(0);
    // Three complete conditions on the 2.00 in gate, calculated and rendered, to reach a settled
    // page.
    f->SizeCombo->SetText("2.00 in");
    f->SizeComboChange(f->SizeCombo);
    Condition(0, "100", "80", "60", "50");
    Condition(1, "100", "60", "60", "120");
    Condition(2, "150", "100", "60", "200");
    f->AssignfluidParams();
    f->CalcButtonClick(f->CalcButton);
    Render();
    // Settled: the same Calculate again, then the change.
    f->CalcButtonClick(f->CalcButton);
    C.AfterCalculate();
    Render();
    // Captured before Initialize, which is used here as the full rebuild the shortcut must match.
    const std::string shown = page();
    f->Initialize();
    EXPECT_EQ(shown, page()) << C.What;
  }
  // The Calculate's own corrections (an outlet pressure above the inlet) and its message.
  Open(0);
  Condition(0, "100", "80", "60", "50");
  f->AssignfluidParams();
  f->CalcButtonClick(f->CalcButton);
  Render();
  Messages();
  // An outlet above the inlet is corrected by Calculate with one message. The page afterwards must
  // show the corrected value exactly as a rebuild does.
  f->P2MinEdit->Text = "120";
  f->CalcButtonClick(f->CalcButton);
  EXPECT_EQ(Messages().size(), 1u);
  Render();
  const std::string shown = page();
  EXPECT_NE(f->P2MinEdit->Text, "120");
  f->Initialize();
  EXPECT_EQ(shown, page());
}
