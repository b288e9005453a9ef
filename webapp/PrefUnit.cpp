/*
 * Builds the settings form in code and moves its values into the session and a cookie. Five report
 * rows pair an entry with an "apply to print" check box. Two application check boxes write the
 * session as soon as they change. Exit copies the five rows into the session's Prefs and removes
 * the form. The save button does the same, then writes every preference as one cookie in the item
 * order AutoloadPreferences reads back.
 */
#include "webapp/PrefUnit.h"

#include <chrono>

#include "webapp/ServerController.h"
#include "webapp/SizingRecord.h"
#include "webapp/UserCookies.h"
#include "webapp/UserSessionUnit.h"

using namespace web;

namespace {
constexpr TColor TitleColor = 0x804000;  // dark blue
constexpr TColor PanelColor = 0xF7F3EF;
}  // namespace

// Every control is created here and kept in a member. The same names are used to find them as
// members elsewhere.
TPrefForm::TPrefForm(TIWApplication& app) : TIWAppForm(app) {
  Name = "PrefForm";
  Title = "ZentorApp - Settings";
  Width = 940;
  Height = 608;
  Color = clWhite;
  RenderInvisibleControls = false;
  // Each render refreshes the report-date entry from the session.
  OnRender = [this](TIWAppForm*) { IWAppFormRender(); };

  // Every label is 20 high. Callers give position and width.
  auto label = [this](TIWContainer* parent, const char* name, const char* caption, int left, int top, int width) {
    auto* l = Add<TIWLabel>(name, parent);
    l->Caption = caption;
    l->SetBounds(left, top, width, 20);
    return l;
  };
  // A title sits at the corner of its parent, 24 high, bold white on TitleColor.
  auto title = [&](TIWContainer* parent, const char* name, const char* caption, int width) {
    auto* l = label(parent, name, caption, 0, 0, width);
    l->Font.Bold = true;
    l->Font.Color = clWhite;
    l->Color = TitleColor;
    l->Height = 24;
    return l;
  };

  SettingsRegion = Add<TIWRegion>("SettingsRegion");
  SettingsRegion->SetBounds(100, 20, 740, 560);
  SettingsRegion->Anchors = akTop;
  SettingsRegion->BorderWidth = 1;
  SettingsRegion->BorderColor = clGray;
  SettingsTitle = title(SettingsRegion, "SettingsTitle", "Settings", 738);
  SettingsTitle->Font.Size = 12;

  ReportSettings = Add<TIWRegion>("ReportSettings", SettingsRegion);
  ReportSettings->SetBounds(20, 44, 698, 260);
  ReportSettings->BorderWidth = 1;
  ReportSettings->BorderColor = clSilver;
  ReportSettings->Color = PanelColor;
  ReportSettingsTitle = title(ReportSettings, "ReportSettingsTitle", "ReportSettings", 696);
  PreferenceCaption = label(ReportSettings, "PreferenceCaption", "Preference", 16, 34, 140);
  TextCaption = label(ReportSettings, "TextCaption", "Text", 170, 34, 340);
  ApplyCaption = label(ReportSettings, "ApplyCaption", "Apply to Print", 560, 34, 120);
  for (TIWLabel* l : {PreferenceCaption, TextCaption, ApplyCaption}) l->Font.Bold = true;

  struct Row {
    TIWLabel** Label;
    const char* LabelName;
    const char* Caption;
    TIWEdit** Edit;
    const char* EditName;
    TIWCheckBox** Check;
    const char* CheckName;
  };
  // The rows are laid out top to bottom in this order.
  const Row rows[] = {
      {&NameLabel, "NameLabel", "User Name:", &NameEdit, "NameEdit", &NameApplyCheck, "NameApplyCheck"},
      {&EmailLabel, "EmailLabel", "Email:", &EmailEdit, "EmailEdit", &EmailApplyCheck, "EmailApplyCheck"},
      {&CompanyLabel, "CompanyLabel", "Company:", &CompanyEdit, "CompanyEdit", &CompanyApplyCheck,
       "CompanyApplyCheck"},
      {&ContactLabel, "ContactLabel", "Contact Info:", &ContactEdit, "ContactEdit", &ContactApplyCheck,
       "ContactApplyCheck"},
      {&RepDateLabel, "RepDateLabel", "Report Date:", &RepDateEdit, "RepDateEdit", &RepDateApplyCheck,
       "RepDateApplyCheck"},
  };
  // Rows start at 64, 38 apart: 64, 102, 140, 178, 216. The last entry ends at 240, inside the
  // region's 260.
  int top = 64;
  for (const Row& r : rows) {
    *r.Label = label(ReportSettings, r.LabelName, r.Caption, 16, top + 2, 140);
    *r.Edit = Add<TIWEdit>(r.EditName, ReportSettings);
    (*r.Edit)->SetBounds(170, top, 360, 24);
    *r.Check = Add<TIWCheckBox>(r.CheckName, ReportSettings);
    (*r.Check)->SetBounds(600, top + 2, 24, 20);
    (*r.Check)->Checked = true;
    // Each row's entry and check box are named by the row's caption (and the check box's column).
    (*r.Edit)->Captions = {*r.Label};
    (*r.Check)->Captions = {*r.Label, ApplyCaption};
    top += 38;
  }

  ApplicationSettings = Add<TIWRegion>("ApplicationSettings", SettingsRegion);
  ApplicationSettings->SetBounds(20, 322, 698, 170);
  ApplicationSettings->BorderWidth = 1;
  ApplicationSettings->BorderColor = clSilver;
  ApplicationSettings->Color = PanelColor;
  ApplicationSettingsTitle = title(ApplicationSettings, "ApplicationSettingsTitle", "Application Settings", 696);
  AutoloadFluidsCB = Add<TIWCheckBox>("AutoloadFluidsCB", ApplicationSettings);
  AutoloadFluidsCB->Caption = "Autoload User Defined Fluids";
  AutoloadFluidsCB->SetBounds(16, 40, 320, 22);
  // Both boxes start checked. AutoloadPreferences sets them from a saved cookie.
  AutoloadFluidsCB->Checked = true;
  AutoloadFluidsCB->OnChange = [this](TIWControl* s) { AutoloadFluidsCBChange(s); };
  LoadPresetCB = Add<TIWCheckBox>("LoadPresetCB", ApplicationSettings);
  LoadPresetCB->Caption = "Autoload Preset";
  LoadPresetCB->SetBounds(16, 72, 320, 22);
  LoadPresetCB->Checked = true;
  LoadPresetCB->OnChange = [this](TIWControl* s) { LoadPresetCBChange(s); };
  AutoloadSizingButton = Add<TIWButton>("AutoloadSizingButton", ApplicationSettings);
  AutoloadSizingButton->Caption = "Save Current Sizing as Preset";
  AutoloadSizingButton->SetBounds(16, 114, 260, 30);
  AutoloadSizingButton->OnClick = [this](TIWControl* s) { AutoloadSizingButtonClick(s); };

  IWButton3 = Add<TIWButton>("IWButton3", SettingsRegion);
  IWButton3->Caption = "Exit";
  IWButton3->SetBounds(320, 512, 100, 30);
  IWButton3->OnClick = [this](TIWControl* s) { IWButton3Click(s); };
}

// The report date typed but not yet applied is replaced by the session's value on each render.
void TPrefForm::IWAppFormRender() { RepDateEdit->Text = UserSession()->Prefs.RepDate; }

void TPrefForm::AutoloadFluidsCBChange(TIWControl*) { UserSession()->AutoloadFluids = AutoloadFluidsCB->Checked; }

void TPrefForm::LoadPresetCBChange(TIWControl*) { UserSession()->Loadpreset = LoadPresetCB->Checked; }

// All five texts and flags are copied before the form is removed. Exit and save both come here.
void TPrefForm::RepApplyButtonClick(TIWControl*) {
  TPrefs& P = UserSession()->Prefs;
  P.Name = NameEdit->Text;
  P.NameApply = NameApplyCheck->Checked;
  P.Email = EmailEdit->Text;
  P.EmailApply = EmailApplyCheck->Checked;
  P.Company = CompanyEdit->Text;
  P.CompanyApply = CompanyApplyCheck->Checked;
  P.Contact = ContactEdit->Text;
  P.ContactApply = ContactApplyCheck->Checked;
  P.RepDate = RepDateEdit->Text;
  P.RepDateApply = RepDateApplyCheck->Checked;
  Application().RemoveForm(this);
}

void TPrefForm::IWButton3Click(TIWControl* Sender) { RepApplyButtonClick(Sender); }

// Index 0 is empty and index 16 is a fixed text. The flags come from the session, but the texts
// come from the entries as they stand. The preset is the captured sizing only when Loadpreset is
// set; otherwise DefaultPreset is written.
std::vector<std::string> TPrefForm::PreferenceItems(const TIWUserSession& S) const {
  using sizing::BoolText;
  return {"",
          BoolText(S.AutoloadFluids),
          BoolText(S.Loadpreset),
          S.Loadpreset ? S.PresetString : cookies::DefaultPreset,
          BoolText(S.AutoloadAdvTools),
          BoolText(S.SuppressWarnings),
          BoolText(S.RecursiveFL),
          BoolText(S.Prefs.NameApply),
          NameEdit->Text,
          BoolText(S.Prefs.EmailApply),
          EmailEdit->Text,
          BoolText(S.Prefs.CompanyApply),
          CompanyEdit->Text,
          BoolText(S.Prefs.ContactApply),
          ContactEdit->Text,
          BoolText(S.Prefs.RepDateApply),
          "Pref 8"};
}

void TPrefForm::AutoloadSizingButtonClick(TIWControl* Sender) {
  TIWUserSession* S = UserSession();
  // Applied first, so the session's Prefs hold the entries before the items are built.
  RepApplyButtonClick(Sender);
  // The boxes as the user sees them are what is stored, whether or not they were ever changed.
  S->AutoloadFluids = AutoloadFluidsCB->Checked;
  S->Loadpreset = LoadPresetCB->Checked;
  const std::string value = cookies::FormatPreferences(PreferenceItems(*S));
  // When the value is too long no cookie is written, although the session already holds the new
  // settings.
  if (!cookies::FitsInCookie(cookies::PreferenceCookieName, value)) {
    Application().ShowMessage(
        "Your settings were not saved: together they are longer than a browser keeps. "
        "Please shorten the texts and save again.");
    return;
  }
  using namespace std::chrono;
  // 1825 days with path "/", the same lifetime and scope as the user-fluid cookies.
  Application().Response().Cookies.AddCookie(cookies::PreferenceCookieName, value, "/",
                                             system_clock::now() + hours(24 * 1825), false, false, ssoNone);
}
