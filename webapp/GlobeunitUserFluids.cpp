// The sizing form's user fluids (entered on the user-fluid panel, kept in "UserFluid<n>" cookies)
// and the preferences it applies at its first display (the "UserPreference" cookie written by
// the settings page). Cookies come back from the browser: each is checked before it is used.
#include <algorithm>
#include <chrono>
#include <initializer_list>

#include "calc/FluidStructs.h"
#include "platform/rt/SysUtils.h"
#include "webapp/Globeunit.h"
#include "webapp/PrefUnit.h"
#include "webapp/ServerController.h"
#include "webapp/SizingRecord.h"
#include "webapp/UserCookies.h"
#include "webapp/UserSessionUnit.h"

using namespace web;

namespace {

// Separates the lines of the messages shown to the user.
const char* const CrLf = "\r\n";

// Position of a name in a list, compared without regard to letter case; -1 when absent.
int IndexOfName(const StringList& list, const std::string& name) {
  // Linear scan that returns the first match, so of two names differing only in letter case the
  // earlier one wins.
  for (int i = 0; i < list.Count(); ++i)
    if (rt::SameText(list.Strings(i), name)) return i;
  return -1;
}

// 24 * 1825 hours is 1825 days from now. It is used as the expiry of each user-fluid cookie.
std::chrono::system_clock::time_point CookieExpiry() {
  return std::chrono::system_clock::now() + std::chrono::hours(24 * 1825);
}

// The cookie list item "name=value" split at its first '='.
std::pair<std::string, std::string> NameAndValue(const std::string& item) {
  // Only the first '=' splits, so "UserFluid3=a=b" gives {"UserFluid3", "a=b"}. An item with no
  // '=' is all name, with an empty value.
  const auto eq = item.find('=');
  if (eq == std::string::npos) return {item, ""};
  return {item.substr(0, eq), item.substr(eq + 1)};
}

}  // namespace

// Inserts one fluid as a row across the 13 parallel lists of L, in the order of lists, which
// Columns must follow. FMaterialRevision is bumped on every call, before anything else.
void TGlobemain::RegisterFluid(TMatData& L, int Position, const std::array<std::string, 13>& Columns) {
  ++FMaterialRevision;
  StringList* lists[13] = {&L.Name,     &L.SG,          &L.CritPress,       &L.CritTemp, &L.Visc,
                           &L.SpecHeat, &L.VapPress,    &L.Temperature,     &L.Compress, &L.NonAmbient,
                           &L.Superheatfactor, &L.Fluid, &L.Scale};
  // Lists the libraries leave short (a liquid has no compressibility) are filled up first.
  const char* fill[13] = {"", "0", "0", "0", "0", "0", "0", "60", "1", "0", "1", "", "-1"};
  // Name sets the reference length. Shorter lists are padded so the new row lands at the same
  // index in every list; longer lists are not trimmed.
  const int n = L.Name.Count();
  for (int k = 1; k < 13; ++k)
    while (lists[k]->Count() < n) lists[k]->Add(fill[k]);
  // Position is clamped to 0..n. For example, with n = 5, Position 9 appends at 5 and Position -2
  // inserts at 0.
  const int at = std::max(0, std::min(Position, n));
  for (int k = 0; k < 13; ++k) lists[k]->Insert(at, Columns[static_cast<std::size_t>(k)]);
}

// ---- User-fluid panel ----

void TGlobemain::CloseUserFluidPanel() {
  // Resets the fluid choice to the first item, or to -1 when the combo is empty, before the
  // panel's controls are disabled and hidden.
  FluidCombo->ItemIndex = FluidCombo->Items.empty() ? -1 : 0;
  for (TIWControl* c : std::initializer_list<TIWControl*>{SGminEdit, VPMinEdit, CPMinEdit, ViscMinEdit})
    c->Enabled = false;
  for (TIWControl* c : std::initializer_list<TIWControl*>{UFTitle, UFNameEdit, UFRectangle, UFNameLabel,
                                                          UFSourceLabel, UFApplyButt, UFSaveButt, UFCancelButt})
    c->Visible = false;
}

// Handles both the apply and the save button: Sender decides whether the fluid is also written to
// a cookie.
void TGlobemain::UFApplyButtClick(TIWControl* Sender) {
  TIWUserSession* S = UserSession();
  // Any state text other than "Liquid" is treated as a gas.
  const bool liquid = FluidStateCombo->Text() == "Liquid";
  // Every entry is read before anything is stored.
  const std::string name = rt::Trim(UFNameEdit->Text);
  if (name.empty()) {
    Application().ShowMessage("Please enter a name for the fluid.");
    return;
  }
  // The caption names the entry in the error message. The order matters: [0] SG, [1] viscosity,
  // [2] critical pressure or compressibility, [3] vapour pressure or specific heat.
  struct Entry {
    TIWEdit* Edit;
    std::string What;
    double Value = 0;
  } entries[] = {{SGminEdit, SGLabel->Caption},
                 {ViscMinEdit, ViscLabel->Caption},
                 {CPMinEdit, CPorCompressLabel->Caption},
                 {VPMinEdit, VPorSpecheatLabel->Caption}};
  for (Entry& e : entries)
    if (!rt::TryStrToFloat(e.Edit->Text, e.Value)) {
      Application().ShowMessage(e.What + ": \"" + e.Edit->Text + "\" is not a number. The fluid was not stored.");
      return;
    }
  // An empty temperature box means 60. A non-empty box that is not a number stops before anything
  // is stored.
  double temperature = 60;
  if (!TempMinEdit->Text.empty() && !rt::TryStrToFloat(TempMinEdit->Text, temperature)) {
    Application().ShowMessage("Temperature: \"" + TempMinEdit->Text + "\" is not a number. The fluid was not stored.");
    return;
  }

  tFluid fluid;
  fluid.SetName(name);
  fluid.SetSG(entries[0].Value);
  fluid.SetVisc(entries[1].Value);
  fluid.SetTemperature(temperature);
  const std::string unit = TempUnitCombo->Text();
  // The scale is the last byte of the unit text, so a unit ending in "F" stores "F". An empty unit
  // leaves the fluid's scale unset.
  if (!unit.empty()) fluid.SetScale(unit.substr(unit.size() - 1));

  // The duplicate check runs against the library of the chosen state only, ignoring letter case.
  TMatData& lists = liquid ? S->LiqMatData : S->GasMatData;
  if (IndexOfName(lists.Name, name) >= 0) {
    Application().ShowMessage(name + " duplicates a " + (liquid ? "liquid" : "gas") + " already stored in the database." +
                              CrLf + "Please choose an aternate name.");
  } else {
    if (liquid) {
      fluid.SetState("Liquid");
      // Record numbers are 1-based, hence +1. With no P1 choice the data set's current record
      // supplies the factor.
      if (P1Combo->ItemIndex >= 0) S->PressureDataSet.SetRecNo(P1Combo->ItemIndex + 1);
      // The PMF field of that record scales both pressure entries.
      const double f = S->PressureDataSetPMF.AsFloat();
      fluid.SetCritPress(entries[2].Value * f);
      fluid.SetVapPress(entries[3].Value * f);
    } else {
      fluid.SetState("Gas");
      // A gas puts its entries in the compressibility and specific-heat slots; its critical and
      // vapour pressures keep tFluid's defaults.
      fluid.SetCompress(entries[2].Value);
      fluid.SetSpecHeat(entries[3].Value);
    }
    // Inserted at position 0, so the new fluid heads its library.
    RegisterFluid(lists, 0,
                  {fluid.Name(), rt::FloatToStr(fluid.SG()), rt::FloatToStr(fluid.CritPress()),
                   rt::FloatToStr(fluid.CritTemp()), rt::FloatToStr(fluid.Visc()), rt::FloatToStr(fluid.SpecHeat()),
                   rt::FloatToStr(fluid.VapPress()), rt::FloatToStr(fluid.Temperature()),
                   rt::FloatToStr(fluid.Compress()), sizing::BoolText(fluid.NonAmbient()),
                   rt::FloatToStr(fluid.Superheatfactor()), fluid.State(), fluid.Scale()});
    CloseUserFluidPanel();
    // Runs after the panel closes. The fluid is already registered whether or not it is saved.
    if (Sender == UFSaveButt) SaveUserFluid(fluid);
  }
  S->SelectedFluid = fluid.Name();
  FluidStateComboChange(Sender);  // not as the user's choice of a state: typed values stay
}

// ---- Cookies ----

void TGlobemain::ReadCookies() {
  // Rebuilds the list from the fields the browser sent with this request. Cookies added to the
  // response during this request are not in it.
  TIWUserSession* S = UserSession();
  S->AllcookiesList.Clear();
  for (const std::string& field : Application().Request().CookieFields()) S->AllcookiesList.Add(field);
}

// A liquid and a gas share the record's slots: VPorSH holds vapour pressure or specific heat,
// CPorComp holds critical pressure or compressibility. ValveID is always "1".
void TGlobemain::SaveUserFluid(tFluid& Fluid) {
  TIWUserSession* S = UserSession();
  const bool liquid = Fluid.State() == "Liquid";
  cookies::TUserFluidRecord r;
  r.Name = Fluid.Name();
  r.State = Fluid.State();
  r.Temperature = rt::FloatToStr(Fluid.Temperature());
  r.Scale = Fluid.Scale();
  r.VPorSH = rt::FloatToStr(liquid ? Fluid.VapPress() : Fluid.SpecHeat());
  r.CPorComp = rt::FloatToStr(liquid ? Fluid.CritPress() : Fluid.Compress());
  r.Visc = rt::FloatToStr(Fluid.Visc());
  r.SG = rt::FloatToStr(Fluid.SG());
  r.ValveID = "1";
  const std::string value = cookies::FormatUserFluid(r);
  // Added to the session list before the size check, so the session keeps the fluid even when no
  // cookie is written.
  S->UserMaterialList.Add(value);

  // The cookies already present decide the next free "UserFluid<n>" name.
  ReadCookies();
  std::vector<std::pair<std::string, std::string>> existing;
  for (int i = 0; i < S->AllcookiesList.Count(); ++i) existing.push_back(NameAndValue(S->AllcookiesList.Strings(i)));
  const std::string name = cookies::NextUserFluidName(existing);
  // On failure the user is told and no cookie is set; the fluid stays applied.
  if (!cookies::FitsInCookie(name, value)) {
    Application().ShowMessage("The fluid is applied but could not be saved in the browser: its name is too long.");
    return;
  }
  // Path "/": every later session of the program, at any address of the site, receives it.
  Application().Response().Cookies.AddCookie(name, value, "/", CookieExpiry(), false, false, ssoNone);
}

// Reads every user-fluid cookie into the session's parallel Custom lists, then registers each
// fluid not already in its library.
void TGlobemain::LoadUserFluids() {
  TIWUserSession* S = UserSession();
  ReadCookies();
  for (StringList* l : {&S->CustomMaterial, &S->CustomFluid, &S->CustomTemp, &S->CustomScale, &S->CustomVPorSH,
                        &S->CustomCPorComp, &S->CustomVisc, &S->CustomSG, &S->CustomValveID})
    l->Clear();
  std::vector<std::pair<std::string, std::string>> saved;
  for (int i = 0; i < S->AllcookiesList.Count(); ++i) {
    auto nv = NameAndValue(S->AllcookiesList.Strings(i));
    // Only cookies whose name begins with UserFluidPrefix are collected.
    if (nv.first.compare(0, 9, cookies::UserFluidPrefix) == 0 && nv.first.size() >= 9) saved.push_back(std::move(nv));
  }
  S->UserMaterialLoaded = true;
  S->Saveloaded = true;

  // With no saved cookies the Custom lists are empty after the clear above, so the registration
  // loop adds nothing.
  if (saved.empty()) {
    Application().ShowMessage("You have no saved fluids or cookies are not enabled or working on this computer.");
  } else {
    S->UserMaterialList.Clear();
    std::string skipped;
    for (const auto& [name, wire] : saved) {
      cookies::TUserFluidRecord r;
      std::string value, error;
      // A cookie that fails to parse is named with its error and skipped; the rest still load.
      if (!cookies::ParseUserFluid(wire, r, value, error)) {
        skipped += std::string(CrLf) + name + ": " + error + ".";
        continue;
      }
      // Each Custom list gains one entry per readable cookie, so index i describes the same fluid
      // in all of them.
      S->CustomIndex.Add(name);
      S->UserMaterialList.Add(value);
      S->CustomMaterial.Add(r.Name);
      S->CustomFluid.Add(r.State);
      S->CustomTemp.Add(r.Temperature);
      S->CustomScale.Add(r.Scale);
      S->CustomVPorSH.Add(r.VPorSH);
      S->CustomCPorComp.Add(r.CPorComp);
      S->CustomVisc.Add(r.Visc);
      S->CustomSG.Add(r.SG);
      S->CustomValveID.Add(r.ValveID);
    }
    if (!skipped.empty())
      Application().ShowMessage("These saved fluids cannot be read and were skipped:" + skipped);
  }

  // Registered at the top of their library, in the order saved; a fluid the library already
  // holds (from the tables or an earlier load) is not added again.
  int j = 0, k = 0;
  for (int i = 0; i < S->CustomMaterial.Count(); ++i) {
    const std::string name = S->CustomMaterial.Strings(i), state = S->CustomFluid.Strings(i);
    const std::string vpsh = S->CustomVPorSH.Strings(i), cpcomp = S->CustomCPorComp.Strings(i);
    // A state other than "Liquid" or "Gas" is ignored.
    if (state == "Liquid" && IndexOfName(S->LiqMatData.Name, name) < 0) {
      // A liquid row gets CritPress from CPorComp and VapPress from VPorSH, with CritTemp and
      // SpecHeat "0", Compress "1", NonAmbient "-1" and Superheatfactor "1".
      RegisterFluid(S->LiqMatData, j++,
                    {name, S->CustomSG.Strings(i), cpcomp, "0", S->CustomVisc.Strings(i), "0", vpsh,
                     S->CustomTemp.Strings(i), "1", "-1", "1", state, S->CustomScale.Strings(i)});
    } else if (state == "Gas" && IndexOfName(S->GasMatData.Name, name) < 0) {
      // A gas row gets SpecHeat from VPorSH and Compress from CPorComp, with CritPress, CritTemp
      // and VapPress "0".
      RegisterFluid(S->GasMatData, k++,
                    {name, S->CustomSG.Strings(i), "0", "0", S->CustomVisc.Strings(i), vpsh, "0",
                     S->CustomTemp.Strings(i), cpcomp, "-1", "1", state, S->CustomScale.Strings(i)});
    }
  }
  S->UserMaterialLoaded = false;
}

void TGlobemain::LoadUserfluids1Click(TIWControl*) { LoadUserFluids(); }

// ---- Preferences ----

void TGlobemain::Preferences1Click(TIWControl*) {
  // The sizing as it stands now is captured, and PreferenceItems stores it as the preset when
  // Loadpreset is set.
  UserSession()->PresetString = BuildSizingString();
  fPrefForm->Show();
}

// Each cookie whose name starts with PreferenceCookieName is applied in turn, so a later one
// overwrites an earlier one. The item indexes here are the layout PreferenceItems in PrefUnit
// writes: 1 fluids, 2 preset flag, 3 preset, 4 advanced tools, 5 warnings, 6 recursive, 7 to 16
// report rows.
void TGlobemain::AutoloadPreferences() {
  TIWUserSession* S = UserSession();
  ReadCookies();
  std::vector<std::string> values;
  for (int i = 0; i < S->AllcookiesList.Count(); ++i) {
    auto [name, value] = NameAndValue(S->AllcookiesList.Strings(i));
    if (name.compare(0, 14, cookies::PreferenceCookieName) == 0 && name.size() >= 14) values.push_back(value);
  }
  for (const std::string& value : values) {
    const std::vector<std::string> items = cookies::SplitPreferences(value);
    // False when the item is missing or is not a boolean, so a short cookie fails only the steps
    // that reach past its end.
    auto flag = [&](std::size_t i, bool& b) { return i < items.size() && sizing::TryReadBool(items[i], b); };
    // Each step stands alone: one that fails says so and the next still runs.
    auto step = [&](const char* failure, const auto& body) {
      bool ok = false;
      try {
        ok = body();
      } catch (const std::exception&) {
        ok = false;
      }
      if (!ok && failure) Application().ShowMessage(failure);
    };

    step("An error has occurred Autoloading your User Fluids", [&] {
      bool b;
      if (!flag(1, b)) return false;
      // Fluids load before the flag is stored, so an exception in the load leaves AutoloadFluids
      // unchanged.
      if (b) LoadUserFluids();
      S->AutoloadFluids = b;
      fPrefForm->AutoloadFluidsCB->Checked = b;
      return true;
    });
    step(nullptr, [&] {
      bool b;
      if (!flag(2, b)) return false;
      S->Loadpreset = b;
      fPrefForm->LoadPresetCB->Checked = b;
      // A preset that cannot be read is left alone without a word.
      if (b && items.size() > 3) LoadSizingString(cookies::ReadPreset(items[3]));
      return true;
    });
    step("An error has occurred autoloading your advanced tools", [&] {
      bool b, recursive;
      if (!flag(4, b)) return false;
      S->AutoloadAdvTools = b;
      // With advanced tools off, item 6 is not read and RecursiveFL keeps its value.
      if (!b) return true;
      if (!flag(6, recursive)) return false;
      S->RecursiveFL = recursive;
      if (recursive) Application().ShowMessage("*Note*  Recursive Fʟ is enabled");
      return true;
    });
    step("An error has occurred autoloading your suppressed warning preference", [&] {
      bool b;
      if (!flag(5, b)) return false;
      S->SuppressWarnings = b;
      return true;
    });
    // Member pointers let one step body serve every report row. The row's text is the item right
    // after its flag.
    struct Pair {
      std::size_t Index;
      bool TPrefs::*Apply;
      std::string TPrefs::*Text;
      TIWCheckBox* Check;
      TIWEdit* Edit;
    };
    const Pair pairs[] = {
        {7, &TPrefs::NameApply, &TPrefs::Name, fPrefForm->NameApplyCheck, fPrefForm->NameEdit},
        {9, &TPrefs::EmailApply, &TPrefs::Email, fPrefForm->EmailApplyCheck, fPrefForm->EmailEdit},
        {11, &TPrefs::CompanyApply, &TPrefs::Company, fPrefForm->CompanyApplyCheck, fPrefForm->CompanyEdit},
        {13, &TPrefs::ContactApply, &TPrefs::Contact, fPrefForm->ContactApplyCheck, fPrefForm->ContactEdit},
        {15, &TPrefs::RepDateApply, nullptr, fPrefForm->RepDateApplyCheck, nullptr},
    };
    for (const Pair& p : pairs)
      step("An error has occurred autoloading your settings preference", [&] {
        bool b;
        // The name row, for example, reads its flag at 7 and its text at 8, so the cookie needs at
        // least 9 items. The report-date row has no text pointer and applies its flag only.
        if (!flag(p.Index, b) || (p.Text && p.Index + 1 >= items.size())) return false;
        S->Prefs.*p.Apply = b;
        p.Check->Checked = b;
        if (p.Text) {
          S->Prefs.*p.Text = items[p.Index + 1];
          p.Edit->Text = items[p.Index + 1];
        }
        return true;
      });
  }
}

// For each preference cookie it sets Loadpreset and the box, parses the preset and shows its
// Style. It does not load the preset. A cookie without item 3 passes an empty text to ParseRecord.
void TGlobemain::IWButton2Click(TIWControl*) {
  TIWUserSession* S = UserSession();
  ReadCookies();
  for (int i = 0; i < S->AllcookiesList.Count(); ++i) {
    auto [name, value] = NameAndValue(S->AllcookiesList.Strings(i));
    if (name.compare(0, 14, cookies::PreferenceCookieName) != 0) continue;
    const std::vector<std::string> items = cookies::SplitPreferences(value);
    const std::string preset = items.size() > 3 ? cookies::ReadPreset(items[3]) : std::string();
    S->Loadpreset = true;
    fPrefForm->LoadPresetCB->Checked = true;
    sizing::TSizingRecord r;
    std::string error;
    if (sizing::ParseRecord(preset, r, error)) Application().ShowMessage(r.Style);
  }
}
