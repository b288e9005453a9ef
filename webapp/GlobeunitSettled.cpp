// The sizing form's render and the Calculate button, without the work that would change nothing.
//
// Every render rebuilds the lists (Initialize) and recalculates. Most renders follow a Calculate
// and find the lists as the last rebuild left them, and the results as the Calculate just left
// them. So the render writes out what the rebuild reads and writes (WriteListState): when it is
// what the last rebuild that changed nothing left, the rebuild is left out; and when the lists
// stayed and this request's Calculate changed no entry and raised no message, and the entries are
// still as it left them (WriteCalcInputs), the recalculation is left out too: it would write the
// same results again. Debug builds do the work anyway and stop when it changes anything, so every
// test checks that what was left out would have changed nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <type_traits>

#include "platform/data/DBClient.h"
#include "platform/web/Controls.h"
#include "webapp/Globeunit.h"
#include "webapp/ServerController.h"
#include "webapp/UserSessionUnit.h"

using namespace web;

namespace {

using TTexts = std::initializer_list<const std::string*>;

// Values written one after another, each text with its length, so that two writings are equal
// only when every value is.
void Put(std::string& Out, std::string_view Text) {
  const auto n = static_cast<std::uint32_t>(Text.size());
  Out.append(reinterpret_cast<const char*>(&n), sizeof n);
  Out.append(Text);
}

template <class T>
void PutValue(std::string& Out, T Value) {
  static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T>);
  char bytes[sizeof Value];
  std::memcpy(bytes, &Value, sizeof Value);
  Out.append(bytes, sizeof Value);
}

void Put(std::string& Out, const std::vector<std::string>& Items) {
  PutValue(Out, Items.size());
  for (const std::string& s : Items) Put(Out, s);
}

void Put(std::string& Out, const TIWComboBox& Combo) {
  PutValue(Out, Combo.ItemIndex);
  Put(Out, Combo.Items);
}

// The cursor of a dataset: order, range, record.
void Put(std::string& Out, const data::TClientDataSet& DataSet) {
  Put(Out, DataSet.IndexFieldNames());
  PutValue(Out, DataSet.RecordCount());
  PutValue(Out, DataSet.RecNo());
  PutValue(Out, DataSet.CurrentRow());
  PutValue(Out, DataSet.Eof());
  PutValue(Out, DataSet.Bof());
}

#ifndef NDEBUG
[[noreturn]] void Unsettled(const char* What) {
  std::fprintf(stderr, "Sizing form: a render left out %s that would have changed the form\n", What);
  std::abort();
}
#endif

}  // namespace

void TGlobemain::WriteListState(std::string& Out) const {
  const TIWUserSession* S = UserSession();
  Out.clear();
  for (const TIWComboBox* c : {FluidStateCombo, FluidCombo, P1Combo, FlowCombo, ValveTypeCombo, SizeCombo, CvCombo,
                               SchedComboBox})
    Put(Out, *c);
  for (bool b : {LinRB->Checked(), EQRB->Checked(), LinkDiamsCB->Checked, FLLabel->Visible, FLEdit->Visible,
                 LFCalcCvdisplay, S->CalcForCv, S->GageP, S->RecursiveFL, S->Lintaper})
    PutValue(Out, b);
  for (const std::string* t : TTexts{&UpDiamEdit->Text, &DownDiamEdit->Text, &FLEdit->Text, &SizingSugLabel->Caption,
                                     &S->Version, &S->VersionDate, &S->Prefs.RepDate, &S->SelectedFluidData.State,
                                     &S->SelectedPunit, &S->Valvetype, &S->ValveLine})
    Put(Out, *t);
  Put(Out, globe::TodayText());
  for (const auto* units : {&LiqFlowUnits, &GasFlowUnits, &SteamFlowUnits}) Put(Out, *units);
  PutValue(Out, S->NonAmbientData.Superheatfactor);
  PutValue(Out, S->ValveID);
  PutValue(Out, S->SelectedSize);
  PutValue(Out, S->SelectedPRF);
  PutValue(Out, FMaterialRevision);
  PutValue(Out, static_cast<const void*>(CurrentTrimTable));
  for (const data::TClientDataSet* d : {&S->PressureDataSet, &S->LiqFlowDataSet, &S->GasFlowDataSet}) Put(Out, *d);
  if (CurrentTrimTable) Put(Out, *CurrentTrimTable);
}

void TGlobemain::WriteCalcInputs(std::string& Out) const {
  const TIWUserSession* S = UserSession();
  Out.clear();
  for (const auto* edits : {&P1Edits, &P2Edits, &TempEdits, &FlowEdits, &SGEdits, &ViscEdits, &VPEdits, &CPEdits})
    for (const TIWEdit* e : *edits) {
      Put(Out, e->Text);
      PutValue(Out, e->Enabled);
      PutValue(Out, e->IsShowing());
    }
  for (const TIWEdit* e : {UpDiamEdit, DownDiamEdit, FLEdit}) Put(Out, e->Text);
  for (const TIWComboBox* c : {FluidStateCombo, FluidCombo, P1Combo, FlowCombo, TempUnitCombo, ValveTypeCombo,
                               SizeCombo, CvCombo, SchedComboBox})
    Put(Out, *c);
  for (const TIWRadioButton* r : {GateRB, GlobeRB, LowflowRB, LFGlobeRB, PLLowflowRB, PLGlobeRB, LinRB, EQRB,
                                  CalcForCvButt, CalcForFlow, GageRadButt, AbsRadButt})
    PutValue(Out, r->Checked());
  for (const TIWLabel* l : {SGLabel, ViscLabel, VPorSpecheatLabel, CPorCompressLabel}) Put(Out, l->Caption);
  for (const std::string* t :
       TTexts{&S->SelectedFluid, &S->SelectedTempunit, &S->SelectedFluidData.State, &S->Valvetype, &S->ValveLine})
    Put(Out, *t);
  for (const auto* temps : {&S->SelectedTemps, &S->Superheatthreshhold, &S->SHthreshholdF})
    for (double t : *temps) PutValue(Out, t);
  for (double v : {S->SelectedFluidData.VapPress, S->SelectedFluidData.CritPress, static_cast<double>(S->SelectedSize),
                   static_cast<double>(S->SelectedPRF)})
    PutValue(Out, v);
  PutValue(Out, S->ValveID);
  PutValue(Out, Graphresult);
  PutValue(Out, static_cast<const void*>(CurrentTrimTable));
  if (CurrentTrimTable) Put(Out, *CurrentTrimTable);
}

void TGlobemain::CalculateReportingEntries() {
  FReportEntries = true;
  try {
    CalculateAll();
  } catch (...) {
    FReportEntries = false;
    throw;
  }
  FReportEntries = false;
}

void TGlobemain::CalcButtonClick(TIWControl*) {
  std::string& before = FStateScratch;
  WriteCalcInputs(before);
  const std::size_t messages = Application().MessageCount();
  // The user asked for this Calculate: entries that cannot be read are reported.
  CalculateReportingEntries();
  WriteCalcInputs(FCleanCalculate.Inputs);
  FCleanCalculate.Request = Application().RequestSerial();
  FCleanCalculate.Clean = Application().MessageCount() == messages && FCleanCalculate.Inputs == before;
}

bool TGlobemain::TakeCleanCalculate() {
  const bool clean = FCleanCalculate.Clean && FCleanCalculate.Request == Application().RequestSerial();
  FCleanCalculate.Clean = false;
  if (!clean) return false;
  WriteCalcInputs(FStateScratch);
  return FStateScratch == FCleanCalculate.Inputs;
}

bool TGlobemain::SettleLists() {
  WriteListState(FStateScratch);
  bool listsKept = !FSettledLists.empty() && FStateScratch == FSettledLists;
  if (listsKept) {
#ifndef NDEBUG
    RebuildLists();
    WriteListState(FStateScratch);
    if (FStateScratch != FSettledLists) Unsettled("the rebuild of the lists");
#endif
  } else {
    FSettledLists.clear();
    RebuildLists();
    WriteListState(FSettledLists);
    listsKept = FSettledLists == FStateScratch;
    if (!listsKept) FSettledLists.clear();
  }
  return listsKept;
}

void TGlobemain::CalculateAhead() {
  SettleLists();
  CalcButtonClick(CalcButton);
}

void TGlobemain::IWAppFormRender() {
  TIWUserSession* S = UserSession();
  const bool calculated = TakeCleanCalculate();
  if (S->AutoLoadFlag) {
    FSettledLists.clear();
    Initialize();
    AutoloadPreferences();
    CalculateAll();
    S->AutoLoadFlag = false;
    return;
  }
  const bool listsKept = SettleLists();
  if (!listsKept || !calculated) {
    CalculateAll();
    return;
  }
#ifndef NDEBUG
  // Everything the page shows, and what the calculation leaves in the session for the report.
  auto state = [&] {
    std::string out;
    WriteListState(out);
    WriteCalcInputs(FStateScratch);
    out += FStateScratch;
    THtml h;
    Render(h);
    out += h.Str();
    for (double v : {S->Minflow, S->Normflow, S->Maxflow, S->ValidOptionsP1, S->ValidOptionsDPMax, S->ValidOptionsP2,
                     S->MinTrimFlow, S->NormTrimFlow, S->MaxTrimFlow, S->Mincapcv, S->Normcapcv, S->Maxcapcv,
                     S->LFminnomCv, S->LFnormnomCv, S->LFmaxnomCv, S->NonAmbientData.Superheatfactor})
      PutValue(out, v);
    for (bool b : {S->MinCol, S->NormCol, S->MaxCol, S->CvLessThanMsg, DesignCv}) PutValue(out, b);
    PutValue(out, S->ColumnSet);
    for (const std::string* t : TTexts{&S->SelectedSchedule, &S->SelectedFlowUnit, &S->ActualDeltaP[0],
                                       &S->ActualDeltaP[1], &S->ActualDeltaP[2], &FConditionError[0],
                                       &FConditionError[1], &FConditionError[2]})
      Put(out, *t);
    for (int i = 0; i < 3; ++i) {
      PutValue(out, FConditionNotes[static_cast<std::size_t>(i)].Bits());
      PutValue(out, FConditionFailed[static_cast<std::size_t>(i)]);
    }
    PutValue(out, LFmemonotes.Bits());
    return out;
  };
  const std::string before = state();
  const std::size_t messages = Application().MessageCount();
  CalculateAll();
  if (state() != before || Application().MessageCount() != messages) Unsettled("a recalculation");
#endif
}
