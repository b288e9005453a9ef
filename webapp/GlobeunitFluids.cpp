// The sizing form's fluid part: fluid state and fluid, units of pressure, temperature and flow,
// gauge or absolute pressures, the property edits filled from the fluid libraries and property
// tables, and the numeric key filter of the input edits.
#include <cmath>

#include "calc/utilities.h"
#include "platform/rt/SysUtils.h"
#include "webapp/Globeunit.h"
#include "webapp/ServerController.h"
#include "webapp/UserSessionUnit.h"

using namespace web;

namespace {

// Gives 0 both for an index outside the list and for text that is not a number, so a property list
// shorter than the name list reads as 0 and never throws. For example, index 5 of a 3-item list
// gives 0.
double ListNumber(const StringList& list, int index) {
  if (index < 0 || index >= list.Count()) return 0;
  double v;
  return rt::TryStrToFloat(list.Strings(index), v) ? v : 0;
}

// Items of a list control replaced; the selection stays where it was when it still exists, else
// the first item is selected.
void SetItems(TIWComboBox& combo, std::vector<std::string> items) {
  // An index that is still in range is kept even though it may now name a different item. For
  // example, index 4 with a new list of 3 items becomes 0, and an empty list gives -1.
  combo.Items = std::move(items);
  if (combo.ItemIndex < 0 || combo.ItemIndex >= static_cast<int>(combo.Items.size()))
    combo.ItemIndex = combo.Items.empty() ? -1 : 0;
}

// Copies every string in list order, so position k in the result is position k in the list.
std::vector<std::string> Items(const StringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

// A whole value without its separator: "3200", not "3200.".
std::string PressureInUnit(double psi, double PMF) {
  // The psi value is divided by the unit's factor and formatted with five decimals before the
  // zeros are stripped. For example, 7 psi with a factor of 2 gives "3.50000" at this step.
  std::string text = StripTrailingZeros(rt::FloatToStrF(psi / PMF, rt::ffFixed, 15, 5));
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

// ---- Lists ----

void TGlobemain::LoadMaterialData() {
  TIWUserSession* S = UserSession();
  // Bumped on every reload, before the lists are emptied.
  ++FMaterialRevision;
  // Every list of all three kinds is emptied first, so a second load replaces the lists instead of
  // appending to them.
  for (TMatData* m : {&S->LiqMatData, &S->GasMatData, &S->SteamMatData})
    for (StringList* l : {&m->Name, &m->SG, &m->CritPress, &m->CritTemp, &m->Visc, &m->SpecHeat, &m->VapPress,
                          &m->Temperature, &m->Compress, &m->NonAmbient, &m->Superheatfactor, &m->Fluid,
                          &m->Scale})
      l->Clear();

  TMatData& liq = S->LiqMatData;
  // Records are numbered from 1. Each record appends one entry to every list of its kind, so entry
  // k of Name and entry k of SG, VISC and the rest belong to the same fluid, as ListNumber's
  // lookups by index expect.
  for (int n = 1; n <= S->LiquidDataSet.RecordCount(); ++n) {
    S->LiquidDataSet.SetRecNo(n);
    liq.Name.Add(S->LiquidDataSetDISPLAY_NA.AsString());
    liq.SG.Add(S->LiquidDataSetSG_LIQ.AsString());
    liq.CritPress.Add(S->LiquidDataSetCRIT_PRES.AsString());
    liq.CritTemp.Add(S->LiquidDataSetCRIT_TEMP.AsString());
    liq.Visc.Add(S->LiquidDataSetVISC.AsString());
    liq.SpecHeat.Add(S->LiquidDataSetSPEC_HEAT.AsString());
    liq.VapPress.Add(S->LiquidDataSetVAP_PRES.AsString());
    liq.Temperature.Add(S->LiquidDataSetAMB_TEMP.AsString());
    liq.Scale.Add("-1");
    liq.NonAmbient.Add("0");
    liq.Superheatfactor.Add("1");
  }
  TMatData& gas = S->GasMatData;
  for (int n = 1; n <= S->GasDataSet.RecordCount(); ++n) {
    S->GasDataSet.SetRecNo(n);
    gas.Name.Add(S->GasDataSetDISPLAY_NA.AsString());
    gas.SG.Add(S->GasDataSetSG_GAS.AsString());
    gas.CritPress.Add(S->GasDataSetCRIT_PRES.AsString());
    gas.CritTemp.Add(S->GasDataSetCRIT_TEMP.AsString());
    gas.Visc.Add(S->GasDataSetVISC.AsString());
    gas.SpecHeat.Add(S->GasDataSetSPEC_HEAT.AsString());
    gas.VapPress.Add(S->GasDataSetVAP_PRES.AsString());
    gas.Temperature.Add(S->GasDataSetAMB_TEMP.AsString());
    // Only gases fill Compress, so a liquid's Compress list stays empty and reads as 0 through
    // ListNumber.
    gas.Compress.Add(S->GasDataSetCOMPRESS.AsString());
    gas.Scale.Add("-1");
    gas.NonAmbient.Add("0");
    gas.Superheatfactor.Add("1");
  }
  TMatData& steam = S->SteamMatData;
  // Steam gets its two names, but every property list gets one fixed entry.
  steam.Name.Add("Saturated Steam");
  steam.Name.Add("Superheated Steam");
  for (StringList* l : {&steam.SG, &steam.CritPress, &steam.CritTemp, &steam.Visc, &steam.SpecHeat, &steam.VapPress,
                        &steam.Compress, &steam.Superheatfactor})
    l->Add("1");
  steam.Temperature.Add("212");
  steam.Scale.Add("-1");
  steam.NonAmbient.Add("0");
}

void TGlobemain::PopulateFluidnamelist() {
  TIWUserSession* S = UserSession();
  const std::string state = FluidStateCombo->Text();
  // The state is recorded before the list is refilled. SetItems may leave the old index on a
  // different fluid, so callers that change state reset the selection themselves.
  S->SelectedFluidData.State = state;
  if (state == "Liquid")
    SetItems(*FluidCombo, Items(S->LiqMatData.Name));
  else if (state == "Gas")
    SetItems(*FluidCombo, Items(S->GasMatData.Name));
  else if (state == "Steam")
    SetItems(*FluidCombo, Items(S->SteamMatData.Name));
}

void TGlobemain::PopulateFlowlist() {
  const std::string state = FluidStateCombo->Text();
  UserSession()->SelectedFluidData.State = state;
  // A state other than these three leaves the flow unit list as it was.
  if (state == "Liquid")
    SetItems(*FlowCombo, LiqFlowUnits);
  else if (state == "Gas")
    SetItems(*FlowCombo, GasFlowUnits);
  else if (state == "Steam")
    SetItems(*FlowCombo, SteamFlowUnits);
}

void TGlobemain::PopulatePressurelist() {
  // The pressure units are loaded only while nothing is selected in the list. Once an item is
  // selected, later calls leave the list unchanged.
  if (P1Combo->ItemIndex >= 0) return;
  TIWUserSession* S = UserSession();
  std::vector<std::string> labels;
  for (int n = 1; n <= S->PressureDataSet.RecordCount(); ++n) {
    S->PressureDataSet.SetRecNo(n);
    labels.push_back(S->PressureDataSetLABEL.AsString());
  }
  P1Combo->Items = labels;
}

// ---- Handlers ----

void TGlobemain::SetPropertyCaptions(const std::string& state) {
  // For gases, the edits labelled for vapor and critical pressure hold specific heat and
  // compressibility, as AssignfluidParams fills them. Steam blanks all four captions, and any
  // other state leaves them as they were.
  if (state == "Liquid") {
    CPorCompressLabel->Caption = "Critical Pressure";
    VPorSpecheatLabel->Caption = "Vapor Pressure";
    SGLabel->Caption = "Specific Gravity";
    ViscLabel->Caption = "Viscosity";
  } else if (state == "Gas") {
    CPorCompressLabel->Caption = "Compressibility";
    VPorSpecheatLabel->Caption = "Specific Heat";
    SGLabel->Caption = "Specific Gravity";
    ViscLabel->Caption = "Viscosity";
  } else if (state == "Steam") {
    CPorCompressLabel->Caption.clear();
    VPorSpecheatLabel->Caption.clear();
    SGLabel->Caption.clear();
    ViscLabel->Caption.clear();
  }
}

void TGlobemain::FluidStateComboChange(TIWControl* Sender) {
  // The user's choice of another state refills every property from the library; the user-fluid
  // panel passes itself and keeps what was typed.
  if (Sender == FluidStateCombo) ForgetTypedProperties();
  UserSession()->SelectedFluidData.State = FluidStateCombo->Text();
  PopulateFluidnamelist();
  // The first fluid is selected because SetItems may have kept an index that now points at another
  // fluid.
  FluidCombo->ItemIndex = FluidCombo->Items.empty() ? -1 : 0;
  PopulateFlowlist();
  for (int i = 0; i < 3; ++i)
    if (!P1Edit(i)->Text.empty()) TempEdit(i)->Text = "60";
  SetPropertyCaptions(FluidStateCombo->Text());
  // Runs last because it reads the fluid and state combos and the temperatures set above.
  AssignfluidParams();
}

void TGlobemain::FluidComboChange(TIWControl*) {
  // Recording the current texts as filled lets FillProperty overwrite even typed values with the
  // new fluid's properties.
  ForgetTypedProperties();
  const std::string fluid = FluidCombo->Text();
  UserSession()->SelectedFluid = fluid;
  // For an unlisted fluid the user-fluid panel opens instead, and no property is refilled here.
  if (fluid == "Unlisted Liquid" || fluid == "Unlisted Gas")
    ShowUserFluidPanel();
  else
    AssignfluidParams();
}

void TGlobemain::P1ComboChange(TIWControl*) {
  TIWUserSession* S = UserSession();
  S->SelectedPunit = P1Combo->Text();
  P2PressureLabel->Caption = P1Combo->Text();
  // A liquid's pressures typed by the user are converted into the new unit (the library's are
  // filled in it anyway).
  if (FluidStateCombo->Text() == "Liquid" && FPropertyPMF > 0 && P1Combo->ItemIndex >= 0) {
    S->PressureDataSet.SetRecNo(P1Combo->ItemIndex + 1);
    // FPropertyPMF is the factor of the unit the edits were last filled in. A value v becomes psi
    // as v times FPropertyPMF and is then shown divided by the new factor. For example, 2 with an
    // old factor of 1 and a new factor of 2 becomes "1".
    const double PMF = S->PressureDataSetPMF.AsFloat();
    for (int i = 0; i < 3; ++i)
      for (TIWEdit* e : {VPEdit(i), CPEdit(i)}) {
        const auto it = FFilledProperties.find(e);
        double v;
        // Texts equal to the last filled text are skipped, because AssignfluidParams refills those
        // library values in the new unit anyway. Texts that are not numbers are skipped too.
        if ((it != FFilledProperties.end() && e->Text == it->second) || !rt::TryStrToFloat(e->Text, v)) continue;
        e->Text = PressureInUnit(v * FPropertyPMF, PMF);
        // Still the user's, even where it meets the library's text.
        if (it != FFilledProperties.end() && e->Text == it->second) it->second += ' ';
      }
  }
  // Refills the library values in the new unit and records the new factor in FPropertyPMF.
  AssignfluidParams();
}

// Only the session's unit changes; no value is recalculated here.
void TGlobemain::FlowComboChange(TIWControl*) { UserSession()->SelectedFlowUnit = FlowCombo->Text(); }

void TGlobemain::TempUnitComboChange(TIWControl*) {
  UserSession()->SelectedTempunit = TempUnitCombo->Text();
  AssignfluidParams();
}

void TGlobemain::GageRadButtClick(TIWControl*) {
  // AssignfluidParams then converts P1 again, now without the 14.696 offset.
  UserSession()->GageP = true;
  AssignfluidParams();
}

void TGlobemain::AbsRadButtClick(TIWControl*) {
  UserSession()->GageP = false;
  AssignfluidParams();
}

void TGlobemain::EditAsyncChange(TIWControl* Sender, const TIWEventParams& Params) {
  auto* edit = dynamic_cast<TIWEdit*>(Sender);
  if (!edit) return;
  const std::string which = Params.Values("Which");
  // A missing or non-numeric "Which" gives -1, which matches none of the key codes tested below.
  const int key = which.empty() ? -1 : rt::StrToIntDef(which, -1);
  const std::string action = Params.Values("IW_Action");
  // Whatever key was typed (or pasted), only a number or the characters of one stay.
  edit->Text = globe::FilterNumericText(edit->Text);
  // For either of these two key codes, no refill follows the keystroke.
  const bool minus = key == 189 || key == 109;
  // A property typed into its own edit is the user's value: nothing is refilled over it.
  bool property = false;
  // The names are built as stem plus column, for example "SG" and "MINEDIT" give "SGMINEDIT",
  // which covers all twelve property edits.
  for (const char* stem : {"SG", "VISC", "VP", "CP"})
    for (const char* column : {"MINEDIT", "NORMEDIT", "MAXEDIT"}) property = property || action == std::string(stem) + column;
  if (!minus && !property) AssignfluidParams();
  // Code 13 also runs Calculate with the same sender, after any refill.
  if (key == 13) CalcButtonClick(Sender);
}

void TGlobemain::SetPropertyEditsVisible(bool visible) {
  for (TIWControl* c : std::initializer_list<TIWControl*>{CPorCompressLabel, VPorSpecheatLabel, SGLabel, ViscLabel})
    c->Visible = visible;
  // The same twelve edits that FillProperty and ForgetTypedProperties work on.
  for (int i = 0; i < 3; ++i)
    for (TIWEdit* e : {SGEdit(i), ViscEdit(i), VPEdit(i), CPEdit(i)}) e->Visible = visible;
}

double TGlobemain::SteamSaturationF(double psig) {
  // Interpolates the steam table's temperature column against its gauge pressure column, so the
  // argument must be in psig.
  return globe::LookupInterpolated(UserSession()->SteamDataSet, "ASTPGAUGE", "ASTTEMP", psig);
}

void TGlobemain::FillProperty(TIWEdit* Edit, const std::string& Text) {
  const auto it = FFilledProperties.find(Edit);
  // Text other than what was last filled in was typed by the user, and stays.
  if (!Edit->Text.empty() && (it == FFilledProperties.end() || Edit->Text != it->second)) return;
  // So does an edit the user emptied, while Calculate refreshes: it reports the missing value.
  if (FKeepEmptiedProperties && Edit->Text.empty() && it != FFilledProperties.end() && !it->second.empty()) return;
  Edit->Text = Text;
  // Records the text so a later call can tell filled from typed. For example, after "1.0" is
  // filled and the user types "1.2", the texts differ and "1.2" stays.
  FFilledProperties[Edit] = Text;
}

void TGlobemain::ForgetTypedProperties() {
  // Records all twelve current texts as filled, so each can be replaced on the next fill.
  for (int i = 0; i < 3; ++i)
    for (TIWEdit* e : {SGEdit(i), ViscEdit(i), VPEdit(i), CPEdit(i)}) FFilledProperties[e] = e->Text;
}

void TGlobemain::AssignfluidParams() {
  TIWUserSession* S = UserSession();
  // Records are numbered from 1, hence the item index plus one.
  S->PressureDataSet.SetRecNo(P1Combo->ItemIndex + 1);
  const double PMF = S->PressureDataSetPMF.AsFloat();
  const std::string& tunit = S->SelectedTempunit;

  // Texts that are not numbers are left for Calculate to report.
  for (int i = 0; i < 3; ++i) {
    double t;
    // Empty or non-numeric temperatures keep their previous °F value.
    if (!TempEdit(i)->Text.empty() && rt::TryStrToFloat(TempEdit(i)->Text, t))
      S->SelectedTemps[static_cast<size_t>(i)] = globe::ToFahrenheit(t, tunit);
  }
  const std::string fluid = FluidCombo->Text();
  S->SelectedFluid = fluid;
  const std::string state = FluidStateCombo->Text();
  auto p1Psig = [&](int i, double& p) {
    if (P1Edit(i)->Text.empty() || !rt::TryStrToFloat(P1Edit(i)->Text, p)) return false;
    // Converts to psig. For example, 100 in an absolute unit with factor 1 gives 85.304.
    p = p * PMF - (GageRadButt->Checked() ? 0 : 14.696);
    return true;
  };

  if (state == "Liquid" || state == "Gas") {
    SetPropertyEditsVisible(true);
    for (int i = 0; i < 3; ++i) TempEdit(i)->Enabled = true;
    TempLabel->Visible = true;
    TempUnitCombo->Visible = true;
  } else if (state == "Steam") {
    SetPropertyEditsVisible(false);
    // Saturated steam takes each condition's temperature from its P1, so the temperature edits are
    // disabled. The loop leaves the last processed condition's value in
    // SelectedFluidData.Temperature.
    if (fluid != "Superheated Steam") {
      for (int i = 0; i < 3; ++i) {
        double p;
        if (!p1Psig(i, p)) continue;
        const double ts = SteamSaturationF(p);
        const double shown = globe::FromFahrenheit(ts, tunit);
        S->SelectedFluidData.Temperature = shown;
        S->SelectedTemps[static_cast<size_t>(i)] = ts;  // the temperature shown, in °F
        TempEdit(i)->Text = rt::FloatToStrF(shown, rt::ffFixed, 15, 1);
      }
      for (int i = 0; i < 3; ++i) TempEdit(i)->Enabled = false;
    } else {
      // Superheated steam keeps the typed temperatures and only stores each condition's saturation
      // temperature, in °F and in the shown unit.
      for (int i = 0; i < 3; ++i) {
        double p;
        if (!p1Psig(i, p)) continue;
        const double ts = SteamSaturationF(p);
        S->SHthreshholdF[static_cast<size_t>(i)] = ts;
        S->Superheatthreshhold[static_cast<size_t>(i)] = globe::FromFahrenheit(ts, tunit);
      }
      for (int i = 0; i < 3; ++i) TempEdit(i)->Enabled = true;
    }
    TempLabel->Visible = true;
    TempUnitCombo->Visible = true;
  }

  TMaterial& fd = S->SelectedFluidData;
  if (state == "Gas") {
    // A fluid missing from the library gives -1, and then no property is changed.
    const int k = S->GasMatData.Name.IndexOf(fluid);
    if (k >= 0) {
      fd.SG = ListNumber(S->GasMatData.SG, k);
      fd.Compress = ListNumber(S->GasMatData.Compress, k);
      fd.SpecHeat = ListNumber(S->GasMatData.SpecHeat, k);
      fd.Visc = ListNumber(S->GasMatData.Visc, k);
      // fd is shared by the loop, so fd.Visc ends with the value of the last condition that has a
      // P1.
      for (int i = 0; i < 3; ++i) {
        if (P1Edit(i)->Text.empty()) continue;
        if (fluid == "Air @ Normal Temp (0 deg C)") {
          // 0 °C, shown as such and calculated at 32 °F.
          TempUnitCombo->SetText("°C");
          S->SelectedTempunit = "°C";
          S->SelectedTemps[static_cast<size_t>(i)] = 32;
          TempEdit(i)->Text = "0";
          fd.Visc = 0.017;
        } else if (fluid == "Air") {
          // Air's viscosity follows each condition's own temperature.
          fd.Visc = globe::LookupInterpolated(S->AirPropsDataSet, "DEGREESF", "VISC",
                                              S->SelectedTemps[static_cast<size_t>(i)]);
        }
        FillProperty(SGEdit(i), rt::FloatToStr(fd.SG));
        FillProperty(VPEdit(i), rt::FloatToStr(fd.SpecHeat));
        FillProperty(CPEdit(i), rt::FloatToStr(fd.Compress));
        FillProperty(ViscEdit(i), rt::FloatToStr(fd.Visc));
      }
    }
  } else if (state == "Liquid") {
    const int k = S->LiqMatData.Name.IndexOf(fluid);
    if (k >= 0) {
      fd.SG = ListNumber(S->LiqMatData.SG, k);
      fd.VapPress = ListNumber(S->LiqMatData.VapPress, k);
      fd.CritPress = ListNumber(S->LiqMatData.CritPress, k);
      fd.Visc = ListNumber(S->LiqMatData.Visc, k);
      for (int i = 0; i < 3; ++i) {
        if (P1Edit(i)->Text.empty()) continue;
        // Water's vapor pressure, specific gravity and viscosity are interpolated at each
        // condition's temperature in °F.
        if (fluid == "Water") {
          const double t = S->SelectedTemps[static_cast<size_t>(i)];
          fd.VapPress = globe::LookupInterpolated(S->WaterPropsDataSet, "DEGREESF", "VP", t);
          fd.SG = globe::LookupInterpolated(S->WaterPropsDataSet, "DEGREESF", "SG", t);
          fd.Visc = globe::LookupInterpolated(S->WaterPropsDataSet, "DEGREESF", "VISC", t);
        }
        FillProperty(SGEdit(i), rt::FloatToStr(fd.SG));
        // The library pressures are in psi and are shown in the selected unit.
        FillProperty(VPEdit(i), PressureInUnit(fd.VapPress, PMF));
        FillProperty(CPEdit(i), PressureInUnit(fd.CritPress, PMF));
        FillProperty(ViscEdit(i), rt::FloatToStr(fd.Visc));
        // The custom temperature and unit are applied once, on the first condition's pass only.
        if (i == 0) {
          const int u = S->CustomMaterial.IndexOf(fluid);
          if (u >= 0) {
            if (u < S->CustomTemp.Count()) TempMinEdit->Text = S->CustomTemp.Strings(u);
            const std::string scale = u < S->CustomScale.Count() ? S->CustomScale.Strings(u) : "";
            // Any scale letter other than C or K means °F.
            const std::string unit = scale == "C" ? "°C" : scale == "K" ? "K" : "°F";
            TempUnitCombo->SetText(unit);
            S->SelectedTempunit = unit;
          }
        }
      }
    }
  }
  // P1ComboChange uses this factor to convert typed pressures when the unit changes.
  FPropertyPMF = PMF;
  // After this, neither field ever holds exactly 0; a zero is stored as 0.00001.
  if (fd.VapPress == 0) fd.VapPress = 0.00001;
  if (fd.CritPress == 0) fd.CritPress = 0.00001;
}
