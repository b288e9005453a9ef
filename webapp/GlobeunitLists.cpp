// The sizing form's valve part: style radios, valve type, trim table, size and Cv lists, the
// recovery factor, Cv-or-flow mode, pipe sizes and schedules.
#include <algorithm>
#include <cmath>

#include "calc/Velocity_and_noise.h"
#include "calc/utilities.h"
#include "platform/rt/SysUtils.h"
#include "webapp/Globeunit.h"
#include "webapp/ServerController.h"
#include "webapp/SizingRecord.h"
#include "webapp/UserSessionUnit.h"

using namespace web;

namespace {

const char* const LowFlowCvs[] = {"0.00001", "0.00002", "0.00005", "0.0001", "0.0002",
                                  "0.0005",  "0.001",   "0.002",   "0.005",  "0.01",
                                  "0.02",    "0.05",    "0.1",     "0.2"};
const char* const SeriesHNote = "28 (Series H only)";

// Sizes are listed with two decimals; a stored size matches the listed one within half a step.
constexpr double SizeTolerance = 0.005 + 1e-9;

std::vector<std::string> Deduplicated(const std::vector<std::string>& items) {
  rt::TStringList list;
  for (const auto& s : items) list.Add(s);
  RemoveDuplicates(list);
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

bool SameCv(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

// The style radios: the marker a sizing record names each by, its valve family and line, and the
// valve types it lists.
struct TValveStyle {
  const char* Marker;
  int ValveID;
  const char* Line;
  std::vector<std::string> Types;
};

const TValveStyle ValveStyles[] = {
    {"VXGate", 1, "Sliding Gate", {"Sliding Gate"}},
    {"VXGlobe", 2, "Globe", {"Globe", "Plug & Cage Trim", "SERIES D", "SERIES C", "SERIES BG", "SERIES A"}},
    {"LFLowflow", 3, "Low Flow", {"Low Flow"}},
    {"LFGlobe", 2, "Low Flow", {"Globe", "Plug & Cage Trim", "SERIES D", "SERIES EG"}},
    {"PLLowflow", 3, "Purilane", {"Low Flow"}},
    {"PLGlobe", 2, "Purilane",
     {"Globe", "Plug & Cage Trim", "SERIES F", "SERIES G/H", "TQAC", "TQBC", "TQCV", "TQACPM", "TQBCPM"}},
};

const TValveStyle* FindStyle(const std::string& marker) {
  for (const TValveStyle& s : ValveStyles)
    if (marker == s.Marker) return &s;
  return nullptr;
}

const TValveStyle& Style(const char* marker) { return *FindStyle(marker); }

// The trim table of a valve type and characteristic; null for a type that has none ("Low Flow").
data::TClientDataSet* TrimTableOf(TIWUserSession& S, const std::string& t, bool lin) {
  if (t == "Plug & Cage Trim") return &S.CavTrimDataSet;
  if (t == "Globe") return &S.GlobeDataSet;
  if (t == "Sliding Gate") return lin ? &S.LinCvDataSet : &S.EqCvDataSet;
  if (t == "SERIES C") return lin ? &S.SeriesCLinTrimDataSet : &S.SeriesCEqTrimDataSet;
  if (t == "SERIES EG") return lin ? &S.SeriesELinTrimDataSet : &S.SeriesEEqTrimDataSet;
  if (t == "SERIES D") return &S.SeriesDTrimDataSet;
  if (t == "SERIES BG") return &S.SeriesBTrimDataSet;
  if (t == "SERIES A") return &S.SeriesATrimDataSet;
  if (t == "SERIES G/H") return &S.SeriesGHTrimDataSet;
  if (t == "SERIES F") return lin ? &S.SeriesFLinTrimDataSet : &S.SeriesFEqTrimDataSet;
  if (t == "TQCV") return lin ? &S.TQCVLinDataSet : &S.TQCVEqDataSet;
  if (t == "TQBCPM") return &S.TQBCPMDataSet;
  if (t == "TQACPM") return &S.TQACPMDataSet;
  if (t == "TQBC") return &S.TQBCDataSet;
  if (t == "TQAC") return &S.TQACDataSet;
  return nullptr;
}

// The size list of a trim table: every size with two decimals and " in", smallest first.
std::vector<std::string> SizeItemsOf(const data::TClientDataSet* table) {
  std::vector<std::string> sizes;
  if (table) {
    // Stored order, last row first: the tables store sizes largest first.
    const data::TTable& t = table->Table();
    const int f = t.FindField("SIZE");
    // A row of the same size as the row before gives the same text, which the list drops anyway.
    for (int row = t.RowCount() - 1; row >= 0 && f >= 0; --row)
      if (row == t.RowCount() - 1 || t.Float(row, f) != t.Float(row + 1, f))
        sizes.push_back(rt::FormatFloat("#0.00", t.Float(row, f)) + " in");
  }
  return Deduplicated(sizes);
}

// The sizes a listed size stands for: 0.37 stands for the 3/8 in sizes stored between 0.35 and
// 0.40, any other for itself.
std::pair<double, double> SizeRange(double x) {
  if (static_cast<int>(std::trunc(100 * x + 1e-9)) == 37) return {0.35, 0.40};
  return {x - SizeTolerance, x + SizeTolerance};
}

// Whether the Cv list of a size holds the text: the texts CvListForSize lists, with the note item
// in place of the third for Series H at 3 in. Reads the shared rows; no cursor moves.
bool CvListHolds(const data::TClientDataSet& table, const std::string& sizeText, const std::string& type,
                 const std::string& line, const std::string& cvText, bool& listEmpty) {
  listEmpty = true;
  double x;
  if (!rt::TryStrToFloat(rt::StringReplace(sizeText, " in", "", rt::rfReplaceAll), x)) return false;
  const auto [lo, hi] = SizeRange(x);
  const data::TTable& t = table.Table();
  const int fs = t.FindField("SIZE"), fc = t.FindField("CV");
  if (fs < 0 || fc < 0) return false;
  std::vector<double> cvs;
  for (int row = 0; row < t.RowCount(); ++row)
    if (t.Float(row, fs) >= lo && t.Float(row, fs) <= hi) cvs.push_back(t.Float(row, fc));
  listEmpty = cvs.empty();
  if (type == "SERIES G/H" && line == "Purilane" && sizeText == "3.00 in") {
    // The list is ordered by Cv (one size); its third item reads as the note.
    std::vector<std::string> items;
    std::sort(cvs.begin(), cvs.end());
    for (double cv : cvs) items.push_back(rt::FloatToStr(cv));
    items = Deduplicated(items);
    if (items.size() > 2) items[2] = SeriesHNote;
    return std::find(items.begin(), items.end(), cvText) != items.end();
  }
  for (double cv : cvs)
    if (rt::FloatToStr(cv) == cvText) return true;
  return false;
}

}  // namespace

// ---- Style radios ----

void TGlobemain::SetTypeItems(const std::vector<std::string>& items) {
  ValveTypeCombo->Items = items;
  ValveTypeCombo->ItemIndex = 0;
}

void TGlobemain::ShowSizeControls(bool show) {
  for (TIWControl* c : std::initializer_list<TIWControl*>{ValveSizeLabel, SizeCombo, Pipesizelabel, UpDiamEdit,
                                                          DownDiamEdit, SchedLabel, SchedComboBox, LinkDiamsCB,
                                                          LinRB, EQRB})
    c->Visible = show;
}

void TGlobemain::ShowGateGlobeControls(bool gate, bool guidelines) {
  FLLabel->Visible = true;
  FLEdit->Visible = true;
  FLLabel->Caption = gate ? "List Fʟ" : "Design Cv";
  FLEdit->Text = gate ? "0.6" : "";
  FLEdit->Enabled = !gate;
  InfoButton->Visible = guidelines;
  Guidelines1->Visible = guidelines;
  ShowSizeControls(true);
  for (int i = 0; i < 3; ++i) FlowEdit(i)->Enabled = true;
  FlowLabel->Caption = "Flow, Q";
  CvLabel->Visible = true;
  CvCombo->Visible = true;
}

void TGlobemain::ShowLowFlowControls(bool guidelines) {
  FLLabel->Visible = false;
  FLEdit->Visible = false;
  InfoButton->Visible = guidelines;
  Guidelines1->Visible = guidelines;
  ShowSizeControls(false);
  if (CalcForCvButt->Checked()) {
    CvLabel->Visible = false;
    CvCombo->Visible = false;
  } else {
    FlowLabel->Caption = "Flow, Q";
    FlowLabel->Visible = true;
    CvLabel->Visible = true;
    CvCombo->Visible = true;
    for (int i = 0; i < 3; ++i) FlowEdit(i)->Enabled = false;
  }
}

void TGlobemain::GateRBClick(TIWControl*) {
  TIWUserSession* S = UserSession();
  S->ValveID = 1;
  GateRB->SetChecked(true);
  GlobeRB->SetChecked(false);
  LowflowRB->SetChecked(false);
  SetTypeItems(Style("VXGate").Types);
  S->Valvetype = "Sliding Gate";
  SelectTrimTable();
  S->ValveLine = "Sliding Gate";
  ShowGateGlobeControls(true, false);
}

void TGlobemain::GlobeRBClick(TIWControl*) {
  TIWUserSession* S = UserSession();
  S->ValveID = 2;
  GlobeRB->SetChecked(true);
  GateRB->SetChecked(false);
  LowflowRB->SetChecked(false);
  SetTypeItems(Style("VXGlobe").Types);
  S->ValveLine = "Globe";
  S->Valvetype = "Globe";
  ShowGateGlobeControls(false, false);
}

void TGlobemain::LowflowRBClick(TIWControl*) {
  TIWUserSession* S = UserSession();
  S->ValveID = 3;
  LowflowRB->SetChecked(true);
  GateRB->SetChecked(false);
  GlobeRB->SetChecked(false);
  SetTypeItems(Style("LFLowflow").Types);
  S->Valvetype = "Low Flow";
  SelectTrimTable();
  S->ValveLine = "Low Flow";
  ShowLowFlowControls(false);
}

void TGlobemain::LFGlobeRBClick(TIWControl*) {
  TIWUserSession* S = UserSession();
  S->ValveID = 2;
  LFGlobeRB->SetChecked(true);
  SetTypeItems(Style("LFGlobe").Types);
  S->ValveLine = "Low Flow";
  S->Valvetype = "Globe";
  ShowGateGlobeControls(false, false);
}

void TGlobemain::PLLowflowRBClick(TIWControl*) {
  TIWUserSession* S = UserSession();
  S->ValveID = 3;
  PLLowflowRB->SetChecked(true);
  SetTypeItems(Style("PLLowflow").Types);
  S->Valvetype = "Low Flow";
  SelectTrimTable();
  S->ValveLine = "Purilane";
  ShowLowFlowControls(true);
}

void TGlobemain::PLGlobeRBClick(TIWControl*) {
  TIWUserSession* S = UserSession();
  S->ValveID = 2;
  PLGlobeRB->SetChecked(true);
  SetTypeItems(Style("PLGlobe").Types);
  S->ValveLine = "Purilane";
  S->Valvetype = "Globe";
  ShowGateGlobeControls(false, true);
}

// ---- Trim table, sizes, Cvs, recovery factor ----

void TGlobemain::SelectTrimTable() {
  TIWUserSession* S = UserSession();
  FLLabel->Visible = false;
  FLEdit->Visible = false;
  if (LinRB->Checked())
    S->Lintaper = true;
  else if (EQRB->Checked())
    S->Lintaper = false;
  S->Valvetype = ValveTypeCombo->Text();
  const std::string& t = S->Valvetype;
  data::TClientDataSet* table = TrimTableOf(*S, t, S->Lintaper);
  if (t == "Globe" || t == "Sliding Gate") FLLabel->Visible = FLEdit->Visible = true;
  if (table) CurrentTrimTable = table;
  try {
    PopulateSizelist();
  } catch (const rt::EConvertError&) {
    // The lists stay as far as they were built.
  }
}

void TGlobemain::PopulateSizelist() {
  SizeCombo->Items = SizeItemsOf(CurrentTrimTable);
  if (SizeCombo->ItemIndex < 0 || SizeCombo->Text().empty())
    SizeCombo->ItemIndex = SizeCombo->Items.empty() ? -1 : 0;
  if (LinkDiamsCB->Checked) {
    UpDiamEdit->Text = SizeCombo->Text();
    DownDiamEdit->Text = SizeCombo->Text();
  }
  PopulateCvlist();
}

void TGlobemain::PopulateCvlist() {
  const TIWUserSession* S = UserSession();
  std::vector<std::string> items;
  if (S->ValveID >= 3 && S->Valvetype == "Low Flow") {
    items.assign(std::begin(LowFlowCvs), std::end(LowFlowCvs));
  } else if (CurrentTrimTable && !SizeCombo->Text().empty()) {
    items = CvListForSize(SizeCombo->Text(), *CurrentTrimTable);
  }
  CvCombo->Items = items;
  if (CvCombo->ItemIndex < 0 || CvCombo->ItemIndex >= static_cast<int>(items.size()))
    CvCombo->ItemIndex = items.empty() ? -1 : 0;
  if (S->Valvetype == "SERIES G/H" && S->ValveLine == "Purilane" && SizeCombo->Text() == "3.00 in" &&
      CvCombo->Items.size() > 2)
    CvCombo->Items[2] = SeriesHNote;
  // A new list (size, type or characteristic changed) brings its own recovery factor and trim row.
  LookupPRF();
}

std::vector<std::string> TGlobemain::CvListForSize(const std::string& SizeText, data::TClientDataSet& Table) {
  const double x = rt::StrToFloat(rt::StringReplace(SizeText, " in", "", rt::rfReplaceAll));
  UserSession()->SelectedSize = static_cast<float>(x);
  Table.SetIndexFieldNames("SIZE;CV");
  const auto [lo, hi] = SizeRange(x);
  Table.SetRange({lo}, {hi});
  std::vector<std::string> cvs;
  const data::TField cv = Table.FieldByName("CV");
  for (int n = 1; n <= Table.RecordCount(); ++n) {
    Table.SetRecNo(n);
    cvs.push_back(rt::FloatToStr(cv.AsFloat()));
  }
  Table.CancelRange();
  if (CvCombo->ItemIndex < 0 && !CvCombo->Items.empty()) CvCombo->ItemIndex = 0;
  return Deduplicated(cvs);
}

void TGlobemain::LookupPRF() {
  TIWUserSession* S = UserSession();
  if (S->ValveID >= 3 || !CurrentTrimTable) return;
  data::TClientDataSet& t = *CurrentTrimTable;
  t.SetIndexFieldNames("SIZE;CV");
  double size, cv;
  if (!rt::TryStrToFloat(rt::StringReplace(SizeCombo->Text(), " in", "", rt::rfReplaceAll), size) ||
      !rt::TryStrToFloat(SelectedCvText(), cv))
    return;
  const data::TField fSize = t.FieldByName("SIZE"), fCv = t.FieldByName("CV"), fPrf = t.FieldByName("PRF");
  for (int n = 1; n <= t.RecordCount(); ++n) {
    t.SetRecNo(n);
    if (std::fabs(fSize.AsFloat() - size) <= SizeTolerance && SameCv(fCv.AsFloat(), cv)) {
      S->SelectedPRF = static_cast<float>(fPrf.AsFloat());
      if (S->ValveID == 1) FLEdit->Text = rt::FloatToStrF(S->SelectedPRF, rt::ffFixed, 15, 2);
      return;  // the table stays on this row for the trim geometry
    }
  }
}

// ---- Mode, characteristic, size and Cv handlers ----

void TGlobemain::CalcForCvButtClick(TIWControl*) {
  TIWUserSession* S = UserSession();
  FlowLabel->Caption = "Flow, Q";
  S->CalcForCv = true;
  FLEdit->Enabled = true;
  const bool show = S->ValveID != 3;
  CvLabel->Visible = show;
  CvCombo->Visible = show;
  FlowLabel->Visible = true;
  for (int i = 0; i < 3; ++i) FlowEdit(i)->Enabled = true;
}

void TGlobemain::CalcForFlowClick(TIWControl*) {
  TIWUserSession* S = UserSession();
  S->CalcForCv = false;
  FLEdit->Enabled = false;
  CvLabel->Visible = true;
  CvCombo->Visible = true;
  FlowLabel->Visible = true;
  if (S->ValveID == 3) {
    FlowLabel->Caption = "Flow, Q";
    for (int i = 0; i < 3; ++i) {
      FlowEdit(i)->Text.clear();
      FlowEdit(i)->Enabled = false;
    }
  } else {
    FlowLabel->Caption = "User Cv";
    for (int i = 0; i < 3; ++i) {
      FlowEdit(i)->Enabled = true;
      if (!FlowEdit(i)->Text.empty()) FlowEdit(i)->Text = SelectedCvText();
    }
  }
}

void TGlobemain::LinRBClick(TIWControl*) {
  UserSession()->Lintaper = true;
  SelectTrimTable();
  CalculateAll();
}

void TGlobemain::EQRBClick(TIWControl*) {
  UserSession()->Lintaper = false;
  SelectTrimTable();
  CalculateAll();
}

void TGlobemain::ValveTypeComboChange(TIWControl*) { SelectTrimTable(); }

void TGlobemain::CopyCvToFlowEdits() {
  // A low-flow valve in flow mode takes the Cv from the list itself.
  if (!CalcForFlow->Checked() || LowflowRB->Checked() || PLLowflowRB->Checked()) return;
  const std::string cv = SelectedCvText();
  for (int i = 0; i < 3; ++i)
    if (!P1Edit(i)->Text.empty() || !P2Edit(i)->Text.empty() || !FlowEdit(i)->Text.empty())
      FlowEdit(i)->Text = cv;
}

void TGlobemain::CvComboChange(TIWControl*) {
  UserSession()->SelectedCv = SelectedCvText();
  CopyCvToFlowEdits();
  LookupPRF();
  CalculateAll();
}

void TGlobemain::SizeComboChange(TIWControl*) {
  PopulateCvlist();
  CopyCvToFlowEdits();
  if (LinkDiamsCB->Checked) {
    UpDiamEdit->Text = SizeCombo->Text();
    DownDiamEdit->Text = SizeCombo->Text();
  }
  if (UserSession()->ValveID > 1) FLEdit->Text.clear();
  // The recovery factor of the new size is in place before the schedule rebuild recalculates.
  LookupPRF();
  UpdateSchedules();
}

// ---- Pipe sizes and schedules ----

void TGlobemain::UpDiamEditAsyncChange(TIWControl*, const TIWEventParams&) {
  if (LinkDiamsCB->Checked) DownDiamEdit->Text = UpDiamEdit->Text;
  UpdateSchedules();
}

void TGlobemain::DownDiamEditAsyncChange(TIWControl*, const TIWEventParams&) { UpdateSchedules(); }

void TGlobemain::LinkDiamsCBChange(TIWControl*) { UserSession()->Linkeddiams = LinkDiamsCB->Checked; }

void TGlobemain::UpdateSchedules() {
  UpdateScheduleList();
  CalculateAll();
}

void TGlobemain::UpdateScheduleList() {
  // A pipe size that is not a number gives no schedules; Calculate names the entry.
  double up = 0, down = 0;
  if (!globe::ReadDiameter(UpDiamEdit->Text, up)) up = 0;
  if (!globe::ReadDiameter(DownDiamEdit->Text, down)) down = 0;
  {
    Tsched sched;
    sched.SetUpPipeDiam(up);
    sched.SetDownPipeDiam(down);
    const rt::TStringList& list = sched.Schedlist();
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(list.Strings(i));
    SchedComboBox->Items = items;
  }
  if (SchedComboBox->ItemIndex < 0 || SchedComboBox->ItemIndex >= static_cast<int>(SchedComboBox->Items.size()))
    SchedComboBox->ItemIndex = SchedComboBox->Items.empty() ? -1 : 0;
}

void TGlobemain::SchedComboBoxChange(TIWControl*) { UserSession()->SelectedSchedule = SchedComboBox->Text(); }

// ---- Choices of a sizing record ----

std::string TGlobemain::UnofferedChoice(const sizing::TSizingRecord& R) const {
  TIWUserSession* S = UserSession();
  auto offered = [](const std::vector<std::string>& items, const std::string& text) {
    return std::find(items.begin(), items.end(), text) != items.end();
  };
  auto refused = [](const char* what, const std::string& text, const std::string& list) {
    return std::string("the ") + what + " \"" + text + "\" is not in the list of " + list;
  };
  // The lists as the record's style leaves them; a record without a style keeps the form's.
  const TValveStyle* style = FindStyle(R.Style);
  const std::vector<std::string>& types = style ? style->Types : ValveTypeCombo->Items;
  const int valveID = style ? style->ValveID : S->ValveID;
  const std::string line = style ? style->Line : S->ValveLine;
  if (!offered(types, R.ValveType)) return refused("valve type", R.ValveType, line + " valve types");

  const std::string sizeText = R.Size + " in";
  if (valveID >= 3 && R.ValveType == "Low Flow") {
    // Low-flow trims come in the nominal Cvs alone; the size list is not shown.
    if (std::find(std::begin(LowFlowCvs), std::end(LowFlowCvs), R.Cv) == std::end(LowFlowCvs))
      return refused("Cv", R.Cv, "low-flow nominal Cvs");
  } else {
    bool linear = false;
    sizing::TryReadBool(R.Linear, linear);
    const data::TClientDataSet* table = TrimTableOf(*S, R.ValveType, linear);
    if (!table) table = CurrentTrimTable;
    if (!offered(SizeItemsOf(table), sizeText)) return refused("valve size", R.Size, R.ValveType + " sizes");
    bool none = true;
    if (table && !CvListHolds(*table, sizeText, R.ValveType, line, R.Cv, none) && !(none && R.Cv.empty()))
      return refused("Cv", R.Cv, "Cvs of the " + sizeText + " " + R.ValveType);
  }

  const std::vector<std::string>& units = R.State == "Liquid" ? LiqFlowUnits
                                          : R.State == "Gas"  ? GasFlowUnits
                                                              : SteamFlowUnits;
  if (!offered(units, R.FlowUnit)) return refused("flow unit", R.FlowUnit, R.State + " flow units");
  if (!offered(TempUnitCombo->Items, R.TempUnit)) return refused("temperature unit", R.TempUnit, "temperature units");

  // The schedules of both pipe sizes, for the record's valve line (the sanitary line has its own).
  double up = 0, down = 0;
  if (!globe::ReadDiameter(sizing::FixLeadingDecimal(R.UpDiam), up)) up = 0;
  if (!globe::ReadDiameter(sizing::FixLeadingDecimal(R.DownDiam), down)) down = 0;
  std::vector<std::string> schedules;
  {
    struct TLineScope {
      std::string& Line;
      std::string Kept;
      ~TLineScope() { Line = Kept; }
    } scope{S->ValveLine, S->ValveLine};
    S->ValveLine = line;
    Tsched sched;
    sched.SetUpPipeDiam(up);
    sched.SetDownPipeDiam(down);
    const rt::TStringList& list = sched.Schedlist();
    for (int i = 0; i < list.Count(); ++i) schedules.push_back(list.Strings(i));
  }
  if (!offered(schedules, R.Schedule) && !(schedules.empty() && R.Schedule.empty()))
    return refused("pipe schedule", R.Schedule, "schedules of these pipe sizes");
  return {};
}
