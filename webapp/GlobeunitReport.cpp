// The sizing form's report actions: the data sheet (menu "Report" and the printer image) and
// the chart page, each prepared from the session's template, written as a PDF into a one-time
// temporary file and opened in the report window.
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <set>
#include <string>

#include "platform/chart/Chart.h"
#include "platform/gfx/Picture.h"
#include "platform/rt/SysUtils.h"
#include "platform/web/Cache.h"
#include "platform/web/Html.h"
#include "report/engine/repClass.h"
#include "report/pdf/repExportPDF.h"
#include "webapp/Globeunit.h"
#include "webapp/ServerController.h"
#include "webapp/SizingReport.h"
#include "webapp/UserSessionUnit.h"
#include "webapp/viewer/ViewerForm.h"

using namespace web;

namespace {

bool FileHasBytes(const std::string& Name) {
  struct stat St {};
  return stat(Name.c_str(), &St) == 0 && St.st_size > 0;
}

// Lines of the report's error list a message names at most; the rest are counted. A report's
// errors come from its template and the inputs it shows, one line each.
constexpr int MaxErrorsInMessage = 3;

// Lines of the report's error list that were not there before.
std::string NewErrors(TrepReport& R, const std::set<std::string>& Before = {}) {
  std::string Text;
  int Named = 0, More = 0;
  for (int i = 0; i < R.Errors().Count(); ++i) {
    const std::string& Line = R.Errors().Strings(i);
    if (Before.count(Line)) continue;
    if (Named == MaxErrorsInMessage) {
      ++More;
      continue;
    }
    if (!Text.empty()) Text += "; ";
    Text += Line;
    ++Named;
  }
  if (More > 0) Text += "; and " + std::to_string(More) + (More == 1 ? " more error" : " more errors");
  return Text;
}

}  // namespace

void TGlobemain::CreateReportControls() {
  Report1->OnClick = [this](TIWControl* s) { Report1Click(s); };
  PrintIcon = Add<TIWImageButton>("PrintIcon", DataRegion1);
  PrintIcon->SetBounds(918, 470, 30, 30);
  PrintIcon->ImageFile = "PrintButton.svg";
  PrintIcon->AltText = "Report";
  PrintIcon->Hint = "Sizing Report";
  PrintIcon->OnClick = [this](TIWControl* s) { Report1Click(s); };
}

void TGlobemain::Report1Click(TIWControl*) {
  // The sheet pairs the inputs with their own results, never with an earlier Calculate's.
  CalculateAhead();
  PrintSizingReport();
}

void TGlobemain::KeepSizingReport() {
  CalculateAhead();
  UserSession()->VXCVrep1.Release(SizingReportFill());
}

void TGlobemain::ReportViewer1Click(TIWControl*) {
  // The viewer shows the form's sizing as Report would print it, calculated afresh.
  KeepSizingReport();
  auto* Viewer = static_cast<webapp::TrepPreviewForm*>(webapp::CreateViewerForm(Application()));
  Viewer->Closable = true;
  Viewer->Show();
  Viewer->OpenSizingReport();
}

std::function<void(TrepReport&)> TGlobemain::SizingReportFill() const {
  return [In = SizingReportInputs()](TrepReport& R) {
    webapp::RestoreReportTemplate(R);
    webapp::FillSizingReport(R, In);
    webapp::ShowOnlyPage(R, "Page1");
  };
}

webapp::TSizingReportInputs TGlobemain::SizingReportInputs() const {
  TIWUserSession* S = UserSession();
  webapp::TSizingReportInputs In;
  In.Version = S->Version;
  In.VersionDate = S->VersionDate;
  In.Prefs = S->Prefs;
  In.ValveLine = S->ValveLine;
  In.Valvetype = S->Valvetype;
  In.FluidState = S->SelectedFluidData.State;
  In.FluidName = S->SelectedFluid;
  In.SelectedFlowUnit = S->SelectedFlowUnit;
  In.SelectedSize = S->SelectedSize;
  In.GageP = S->GageP;
  In.SessionCalcForCv = S->CalcForCv;
  In.ActualDeltaP = S->ActualDeltaP;
  In.PressureUnit = S->PressureDataSetUNITS.AsString();

  In.TagNo = TagEdit->Text;
  In.Customer = CustEditBox->Text;
  In.LineItem = LineEditBox->Text;
  In.ValveTypeText = ValveTypeCombo->Text();
  In.CvMode = CalcForCvButt->Checked();
  In.DesignCv = DesignCv;
  In.LFCalcCvdisplay = LFCalcCvdisplay;
  In.Linear = LinRB->Checked();
  In.DesignCvText = FLEdit->Text;
  In.CvText = CvCombo->Text();
  for (int i = 0; i < 3; ++i) {
    const std::size_t c = static_cast<std::size_t>(i);
    In.Flow[c] = FlowEdit(i)->Text;
    In.P1[c] = P1Edit(i)->Text;
    In.P2[c] = P2Edit(i)->Text;
    In.Temp[c] = TempEdit(i)->Text;
    In.VP[c] = VPEdit(i)->Text;
    In.CP[c] = CPEdit(i)->Text;
    In.SG[c] = SGEdit(i)->Text;
    In.Visc[c] = ViscEdit(i)->Text;
  }
  In.TempUnit = TempUnitCombo->Text();
  In.UpDiam = UpDiamEdit->Text;
  In.DownDiam = DownDiamEdit->Text;
  In.Schedule = SchedComboBox->Text();
  In.Notes = Memo1->Text();
  In.Grid.resize(static_cast<std::size_t>(ResultsGrid->RowCount()));
  for (int r = 0; r < ResultsGrid->RowCount(); ++r)
    for (int c = 0; c < ResultsGrid->ColumnCount(); ++c)
      In.Grid[static_cast<std::size_t>(r)].push_back(ResultsGrid->Cell(r, c).Text);
  return In;
}

void TGlobemain::PrintSizingReport() { ExportReportPage("Page1", "Sizing Report", SizingReportFill()); }

void TGlobemain::PrintChartPage(const chart::TChartMetafile& Drawing) {
  TIWUserSession* S = UserSession();
  webapp::TChartPageInputs In;
  In.ValveLine = S->ValveLine;
  In.Customer = CustEditBox->Text;
  In.User = NameEditBox->Text;
  In.TagNo = TagEdit->Text;
  In.LineItem = LineEditBox->Text;
  In.CvTexts = {MinCvlabeltext, NormCvlabeltext, MaxCvlabeltext};
  // The line series come first, Min, Norm, Max.
  for (int i = 0; i < 3 && Chart2 && i < Chart2->SeriesCount(); ++i)
    In.Charted[static_cast<std::size_t>(i)] = Chart2->Series(i).Count() > 0;
  ExportReportPage("Page2", "Flow Chart", [In, Drawing](TrepReport& R) {
    webapp::RestoreReportTemplate(R);
    webapp::FillChartPage(R, In, Drawing.Metafile());
  });
}

void TGlobemain::ExportReportPage(const std::string& PageName, const std::string& Kind,
                                  const std::function<void(TrepReport&)>& Fill) {
  TIWUserSession* S = UserSession();
  TrepReport& R = *S->VXCVrep1;
  // However the run ends, the report object goes once it is over. A run that opened its PDF is
  // the last report the viewer refills; a failed one leaves the one before.
  struct TLetGo {
    TSessionReport& Report;
    std::function<void(TrepReport&)> Fill;
    bool Made = false;
    ~TLetGo() { Report.Release(Made ? std::move(Fill) : nullptr); }
  } LetGo{S->VXCVrep1, [Fill, PageName](TrepReport& Copy) {
            Fill(Copy);
            webapp::ShowOnlyPage(Copy, PageName);
          }};
  // Messages name the document as the form's menu and buttons do.
  const std::string What = PageName == "Page2" ? "The chart page" : "The sizing report";
  try {
    Fill(R);
  } catch (const std::exception& e) {
    Application().ShowMessage(What + " could not be made: " + e.what());
    return;
  }
  R.EngineOptions.DestroyForms = false;
  R.EngineOptions.SetSilentMode(true);
  R.EngineOptions.EnableThreadSafe = true;
  R.EngineOptions.UseGlobalDataSetList = false;
  R.EngineOptions.UseFileCache = false;

  const webapp::TReportName Name = webapp::ReportName(Kind, TagEdit->Text, LineEditBox->Text);
  std::string Failure;
  // Errors of a preparation that left its pages whole (a value a total left out): the document
  // opens, and the message says what is missing from it.
  std::string Flawed;
  std::string File;
  try {
    File = TIWAppCache::NewTempFileName();
    // The base filter's options are the ones the export driver and the writer read.
    TrepCustomExportFilter& F = S->repPDFExport2;
    F.OpenAfterExport = false;
    F.ShowDialog = false;
    F.ShowProgress = false;
    F.OverwritePrompt = false;
    F.SetFileName(File);
    S->repPDFExport2.Title = Name.Title;
    webapp::ShowOnlyPage(R, PageName);
    // The engine runs silently: its result and error list are read here. A preparation that
    // stopped left no report to write, and its errors say why.
    if (!R.PrepareReport(true)) {
      if (R.PreparationFailed()) {
        Failure = NewErrors(R);
        if (Failure.empty()) Failure = "the report was not prepared";
      } else {
        Flawed = NewErrors(R);
      }
    }
    if (Failure.empty()) {
      std::set<std::string> Before;
      for (int i = 0; i < R.Errors().Count(); ++i) Before.insert(R.Errors().Strings(i));
      if (!R.Export(&F)) {
        Failure = NewErrors(R, Before);
        if (Failure.empty()) Failure = "the PDF export did not complete";
      } else if (!FileHasBytes(File)) {
        Failure = "the PDF file was not written";
      }
    }
  } catch (const std::exception& e) {
    Failure = e.what();
  }
  if (!Failure.empty()) {
    if (!File.empty()) std::remove(File.c_str());
    Application().ShowMessage(What + " could not be made: " + Failure);
    return;
  }
  if (!Flawed.empty()) Application().ShowMessage(What + " was made with errors: " + Flawed);
  const std::string Url = TIWAppCache::AddFileToCache(&Application(), File, ctOneTime, TIWMimeTypes::mtPDF,
                                                      Name.Disposition);
  AddToInitProc("NewWindow(" + JsString(Url) + ", " + JsString(ReportWindowName) + "," +
                JsString(ReportWindowOptions) + ");");
  LetGo.Made = true;
}
