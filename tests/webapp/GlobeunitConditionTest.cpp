// The per-condition calculation of the sizing form driven through its handlers, as the browser
// would: notes of several conditions, failures that leave the other conditions calculated, the
// "NA" cells, and the valid options panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/rt/SysUtils.h"
#include "webapp/Globeunit.h"
#include "webapp/ServerController.h"
#include "webapp/UserSessionUnit.h"

using namespace web;

namespace {

class Condition : public ::testing::Test {
protected:
  void SetUp() override {
    app = std::make_unique<TIWApplication>();
    TIWServerController controller;
    controller.OnNewSession(*app);
    app->BeginRequest(TIWRequest{}, 1300);
    scope = std::make_unique<TCurrentApplicationScope>(app.get());
    f = app->CreateForm<TGlobemain>();
    f->Show();
    f->IWAppFormRender();
    S = UserSession();
    app->TakeMessages();
  }
  void TearDown() override {
    scope.reset();
    app.reset();
    for (auto& p : files) std::filesystem::remove(p);
  }

  void Style(void (TGlobemain::*click)(TIWControl*), TIWControl* radio) {
    (f->*click)(radio);
    f->IWAppFormRender();
  }
  void Valve(const std::string& size, const std::string& cv) {
    f->SizeCombo->SetText(size);
    f->SizeComboChange(f->SizeCombo);
    f->CvCombo->SetText(cv);
    f->CvComboChange(f->CvCombo);
  }
  void Fluid(const std::string& state, const std::string& fluid) {
    f->FluidStateCombo->SetText(state);
    f->FluidStateComboChange(f->FluidStateCombo);
    f->FluidCombo->SetText(fluid);
    f->FluidComboChange(f->FluidCombo);
  }
  void Cond(int i, const std::string& p1, const std::string& p2, const std::string& t, const std::string& q) {
    f->P1Edit(i)->Text = p1;
    f->P2Edit(i)->Text = p2;
    f->TempEdit(i)->Text = t;
    f->FlowEdit(i)->Text = q;
  }
  // What a press of Calculate does, with the render that follows it.
  std::vector<std::string> Calculate() {
    f->AssignfluidParams();
    app->TakeMessages();
    f->CalcButtonClick(f->CalcButton);
    f->IWAppFormRender();
    return app->TakeMessages();
  }
  std::string Cell(int r, int c) const { return f->ResultsGrid->Cell(r, c).Text; }
  std::vector<std::string> Column(int c) const {
    std::vector<std::string> out;
    for (int r = 1; r < f->ResultsGrid->RowCount(); ++r) out.push_back(Cell(r, c));
    return out;
  }
  std::string AllCells() const {
    std::string all;
    for (int r = 0; r < f->ResultsGrid->RowCount(); ++r)
      for (int c = 0; c < 5; ++c) all += Cell(r, c) + "|";
    return all;
  }
  std::string TempFile(const std::string& text) {
    auto p = std::filesystem::temp_directory_path() /
             // The process id too: ctest runs each test in a process of its own, where the
             // fixture may well sit at the same address, and the files would be shared.
             ("validoptions_" + std::to_string(::getpid()) + "_" +
              std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "_" +
              std::to_string(files.size()) + ".csv");
    std::ofstream(p, std::ios::binary) << text;
    files.push_back(p);
    return p.string();
  }

  std::unique_ptr<TIWApplication> app;
  std::unique_ptr<TCurrentApplicationScope> scope;
  TGlobemain* f = nullptr;
  TIWUserSession* S = nullptr;
  std::vector<std::filesystem::path> files;
};

const char* const GasNote =
    "* The gas has reached maximum velocity through the seats. Further decreases in downstream "
    "pressure will not increase flow. The calculated Cv shown on the report has been adjusted as "
    "detailed in the ISA sizing standards and will provide the necessary flow.";
const char* const SmallCvNote = "* Cv < 0.2 should be solved using Low Flow option";

TEST_F(Condition, NotesOfEveryConditionAreKept) {
  // Min chokes, Norm and Max do not: the sonic note stays although the last condition is calm.
  Style(&TGlobemain::GateRBClick, f->GateRB);
  Valve("2.00 in", "24");
  Fluid("Gas", "Air");
  Cond(0, "100", "0", "60", "50000");
  Cond(1, "100", "90", "60", "20000");
  Cond(2, "100", "85", "60", "25000");
  EXPECT_TRUE(Calculate().empty());
  EXPECT_EQ(Cell(8, 2), "*Sonic");
  EXPECT_EQ(Cell(8, 3), "");
  EXPECT_EQ(Cell(8, 4), "");
  EXPECT_TRUE(f->Memo1->Visible);
  EXPECT_EQ(f->Memo1->Lines, std::vector<std::string>{GasNote});

  // Notes of different conditions combine: a small Cv at Min and a choked Max on a globe valve.
  Style(&TGlobemain::GlobeRBClick, f->GlobeRB);
  Valve("2.00 in", "30");
  Fluid("Gas", "Air");
  Cond(0, "100", "90", "60", "200");
  Cond(1, "", "", "", "");
  Cond(2, "100", "0", "60", "50000");
  EXPECT_TRUE(Calculate().empty());
  EXPECT_EQ(Cell(1, 2), "0.10");
  EXPECT_EQ(Cell(8, 4), "*Sonic");
  EXPECT_EQ(f->Memo1->Lines, (std::vector<std::string>{SmallCvNote, "\r\n", GasNote}));

  // A later Calculate without those conditions drops their notes.
  Cond(0, "", "", "", "");
  Cond(2, "100", "90", "60", "20000");
  EXPECT_TRUE(Calculate().empty());
  EXPECT_FALSE(f->Memo1->Visible);
}

TEST_F(Condition, AFailingConditionShowsNAAndTheOthersAreCalculated) {
  struct Case {
    const char* what;
    void (TGlobemain::*style)(TIWControl*);
    int failing;
  } cases[] = {
      {"gate, Norm fails", &TGlobemain::GateRBClick, 1},
      {"low flow, Max fails", &TGlobemain::LowflowRBClick, 2},
      {"low flow, Min fails", &TGlobemain::LowflowRBClick, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Style(k.style, k.style == &TGlobemain::GateRBClick ? static_cast<TIWControl*>(f->GateRB) : f->LowflowRB);
    if (k.style == &TGlobemain::GateRBClick) Valve("2.00 in", "60");
    Fluid("Liquid", "Water");
    const bool lowFlow = S->ValveID == 3;
    for (int i = 0; i < 3; ++i) Cond(i, "100", "50", "60", lowFlow ? (i == 0 ? "0.001" : i == 1 ? "0.01" : "0.05") : "50");
    f->AssignfluidParams();
    f->SGEdit(k.failing)->Text = "0";  // no liquid has a specific gravity of 0
    app->TakeMessages();
    f->CalcButtonClick(f->CalcButton);
    const auto messages = app->TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    const char* names[3] = {"Min", "Norm", "Max"};
    EXPECT_EQ(messages[0].rfind(std::string("The ") + names[k.failing] + " condition could not be calculated:", 0), 0u)
        << messages[0];
    EXPECT_NE(messages[0].find("specific gravity"), std::string::npos) << messages[0];
    const int rows = lowFlow ? 6 : 10;
    ASSERT_EQ(f->ResultsGrid->RowCount(), rows);
    EXPECT_EQ(Column(k.failing + 2), std::vector<std::string>(static_cast<size_t>(rows - 1), "NA"));
    for (int i = 0; i < 3; ++i) {
      if (i == k.failing) continue;
      EXPECT_NE(Cell(1, i + 2), "NA") << i;
      EXPECT_NE(Cell(1, i + 2), "") << i;
      EXPECT_NE(Cell(3, i + 2), "NA") << i;
    }
    const std::string all = AllCells();
    EXPECT_EQ(rt::UpperCase(all).find("NAN"), std::string::npos) << all;
    EXPECT_EQ(rt::UpperCase(all).find("INF"), std::string::npos) << all;
    // The render after the event recalculates without repeating the message.
    f->IWAppFormRender();
    EXPECT_TRUE(app->TakeMessages().empty());
    EXPECT_EQ(Column(k.failing + 2), std::vector<std::string>(static_cast<size_t>(rows - 1), "NA"));
  }
}

TEST_F(Condition, VelocityAndNoiseShowNAWhereTheyCannotBeWorkedOut) {
  struct Case {
    const char* what;
    const char* state;
    const char* fluid;
    const char* p1;
    const char* p2;
    const char* t;
    const char* pipes;  // "" keeps the valve size
    int row;
    const char* text;
  } cases[] = {
      {"pipe size without schedules", "Liquid", "Water", "100", "80", "60", "0.375", 4, "NA"},
      {"pipe size without schedules, outlet", "Liquid", "Water", "100", "80", "60", "0.375", 5, "NA"},
      {"liquid ratio above 0.9", "Liquid", "Unlisted Liquid", "200", "-14", "60", "", 6, "NA (ΔP/P1 > 0.9)"},
      {"gas inlet at 0 psig", "Gas", "Air", "0", "-5", "60", "", 6, "NA"},
      {"slotted trim with the inlet below the vapour pressure", "Liquid", "Water", "40", "20", "300", "", 6, "NA"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Style(&TGlobemain::GateRBClick, f->GateRB);
    Valve("2.00 in", "60");
    f->LinkDiamsCB->Checked = *k.pipes == 0;
    f->LinkDiamsCBChange(f->LinkDiamsCB);
    if (*k.pipes) {
      f->UpDiamEdit->Text = f->DownDiamEdit->Text = k.pipes;
      f->UpDiamEditAsyncChange(f->UpDiamEdit, {});
    }
    Fluid(k.state, k.fluid);
    Cond(0, k.p1, k.p2, k.t, "100");
    Calculate();
    EXPECT_EQ(Cell(k.row, 2), k.text) << AllCells();
    if (k.row == 4 || k.row == 5) {
      EXPECT_EQ(Cell(k.row, 1), "");
    }
    EXPECT_NE(Cell(1, 2), "NA");
  }
}

TEST_F(Condition, ValidOptionsOpenTheDataSheetOfAKnownModelOnly) {
  S->FDBatchMoveTextReader1.FileName = TempFile(
      "Division;Model;Function;P1Max;Link\n"
      "V;ZR-110;PRV;300;https://example.com/zr-110.pdf\n"
      "V;QUOTE;PRV;300;\"https://example.com/a'b\"\"c</script>\"\n"
      "V;SCRIPT;PRV;300;javascript:alert(1)\n");
  f->ValidGrid->SetRowCount(4);
  f->ValidGrid->Cell(1, 0).Text = "ZR-110";
  f->ValidGrid->Cell(2, 0).Text = "QUOTE";
  f->ValidGrid->Cell(3, 0).Text = "SCRIPT";
  f->TakeInitProcs();

  EXPECT_EQ(S->FDMemTable1.RecordCount(), 0);
  f->ValidGridCellClick(f->ValidGrid, 1, 2);
  EXPECT_EQ(S->FDMemTable1.RecordCount(), 3);  // loaded when first needed
  EXPECT_EQ(f->TakeInitProcs(),
            std::vector<std::string>{
                "NewWindow(\"https://example.com/zr-110.pdf\", \"Report\", "
                "\"toolbar=no,status=no,menubar=yes,scrollbars=yes,resizable=yes,location=no,"
                "directories=no,width=780,height=580\");"});

  // A link that holds quotes or a script end cannot leave its string.
  f->ValidGridCellClick(f->ValidGrid, 2, 0);
  const auto procs = f->TakeInitProcs();
  ASSERT_EQ(procs.size(), 1u);
  EXPECT_EQ(procs[0].find("</script>"), std::string::npos) << procs[0];
  EXPECT_EQ(procs[0].rfind("NewWindow(\"https://example.com/a\\u0027b\\\"c\\u003c/script\\u003e\", ", 0), 0u)
      << procs[0];

  // A link to something other than a web page, an unknown model and an empty cell open nothing.
  f->ValidGrid->Cell(0, 0).Text = "NOPE";
  for (int row : {3, 0, -1, 9}) {
    S->FDMemTable1.SetRecNo(1);  // even with a row current, nothing of it is opened
    f->ValidGridCellClick(f->ValidGrid, row, 0);
    EXPECT_TRUE(f->TakeInitProcs().empty()) << row;
  }
}

// The hidden test button reloads the table (a second click finds the file's rows, not twice as
// many) and tells the Model field's size and three fields of the third row.
TEST_F(Condition, TheHiddenTestButtonReloadsTheTableAndTellsOfIt) {
  S->FDBatchMoveTextReader1.FileName = TempFile(
      "Division;Model;Function;P1Max;Link\n"
      "V;ZR-110;PRV;300;https://example.com/zr-110.pdf\n"
      "V;ZR-120;BPRV;300;https://example.com/zr-120.pdf\n"
      "L;LF-20;PRV;5000;https://example.com/lf-20.pdf\n");
  EXPECT_FALSE(f->IWButton1->Visible);
  TIWBrowserEvent click;
  click.Type = "click";
  for (int round = 0; round < 2; ++round) {
    f->IWButton1->HandleEvent(click);
    EXPECT_EQ(S->FDMemTable1.RecordCount(), 3) << round;
    EXPECT_EQ(app->TakeMessages(), (std::vector<std::string>{"size= 11", "L", "LF-20", "5000"})) << round;
  }
}

TEST_F(Condition, ValidOptionsFileErrorsReachTheUser) {
  S->FDBatchMoveTextReader1.FileName = "/nonexistent/ValidOptions.csv";
  f->ValidGrid->Cell(1, 0).Text = "ZR-110";
  EXPECT_THROW(f->ValidGridCellClick(f->ValidGrid, 1, 0), rt::EFOpenError);
  EXPECT_TRUE(f->TakeInitProcs().empty());
}

TEST_F(Condition, EveryCalculationHidesTheValidOptionsPanel) {
  f->ValidLabel->Visible = f->ValidMainRegion->Visible = f->ValidMessageRegion->Visible = true;
  Cond(1, "100", "50", "60", "10");
  Calculate();
  EXPECT_FALSE(f->ValidLabel->Visible);
  EXPECT_FALSE(f->ValidMainRegion->Visible);
  EXPECT_FALSE(f->ValidMessageRegion->Visible);
}

}  // namespace

// The travel note explains capacities over 100 % in the grid; it appears exactly when the grid
// shows one, whichever condition's trim each column ends up with. (These sizings once showed it
// with capacities of 7 to 54 %: the Min condition compared its trim's nominal Cv, not the tested
// Cv the capacity is worked out from.)
TEST_F(Condition, TheLowFlowTravelNoteAgreesWithTheCapacitiesShown) {
  const std::string travelNote =
      "Selected travel is greater than 100%, please consult your Quentari client consultant for "
      "further help/information.";
  Style(&TGlobemain::LowflowRBClick, f->LowflowRB);
  const struct {
    const char *state, *fluid, *min, *norm, *max;
  } cases[] = {
      {"Gas", "Air", "0.5", "1.15", "2.1"},          {"Gas", "Air", "0.99", "2.28", "4.16"},
      {"Gas", "Air", "1.5", "3.5", "6.4"},           {"Gas", "Air", "0.8", "", "3.3"},
      {"Liquid", "Water", "0.0075", "0.017", "0.031"}, {"Liquid", "Water", "0.05", "0.1", "0.2"},
      {"Liquid", "Water", "0.01", "0.03", "0.3"},    {"Liquid", "Water", "0.7", "1.2", "1.9"},
  };
  for (const auto& k : cases) {
    Fluid(k.state, k.fluid);
    Cond(0, "100", "50", "60", k.min);
    Cond(1, k.norm[0] ? "100" : "", k.norm[0] ? "50" : "", k.norm[0] ? "60" : "", k.norm);
    Cond(2, k.max[0] ? "100" : "", k.max[0] ? "50" : "", k.max[0] ? "60" : "", k.max);
    Calculate();
    bool over = false;
    for (int c = 2; c <= 4; ++c) {
      std::string text = Cell(4, c);
      if (!text.empty() && text[0] == '*') text.erase(0, 1);
      double capacity;
      if (rt::TryStrToFloat(text, capacity) && capacity > 100) over = true;
    }
    const std::vector<std::string>& lines = f->Memo1->Lines;
    const bool noted = f->Memo1->Visible && std::find(lines.begin(), lines.end(), travelNote) != lines.end();
    EXPECT_EQ(noted, over) << k.state << " " << k.min << " / " << k.norm << " / " << k.max << ": " << AllCells();
  }
}

// The pressure ratio is held against xT and the recovery factor: two decimals, rounded (one
// significant digit showed 0.465 as 0.50). The sliding gate's recovery factor row alike.
TEST_F(Condition, ThePressureRatioAndTheGatesFactorShowTwoDecimals) {
  Valve("2.00 in", "60");
  // (P1 - P2) / (P1 + 14.696): 65 / 139.696, 50 / 134.696, 35 / 129.696.
  Cond(0, "125", "60", "60", "100");
  Cond(1, "120", "70", "60", "100");
  Cond(2, "115", "80", "60", "100");
  EXPECT_TRUE(Calculate().empty());
  EXPECT_EQ(Cell(7, 2), "0.47");
  EXPECT_EQ(Cell(7, 3), "0.37");
  EXPECT_EQ(Cell(7, 4), "0.27");
  // The trim's Fʟ 0.7 moved toward 0.88 by the style's 0.4: 0.772 (one digit showed 0.80).
  for (int c = 2; c <= 4; ++c) EXPECT_EQ(Cell(9, c), "0.77") << c;
  // Air through the same valve; its xT on the gate: (0.7 + 0.2 x 0.4)² x 0.86 = 0.5232.
  Fluid("Gas", "Air");
  Cond(0, "100", "20", "60", "20000");
  Cond(1, "", "", "", "");
  Cond(2, "", "", "", "");
  EXPECT_EQ(Calculate().size(), 0u);
  EXPECT_EQ(Cell(7, 2), "0.70");  // 80 / 114.696 = 0.6975
  EXPECT_EQ(Cell(9, 2), "0.52");
}
