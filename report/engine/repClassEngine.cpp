// The abstract layout engine, prepared-pages store and outline the report talks to.
#include "report/engine/repClassBand.h"
#include "report/engine/repClassProps.h"
#include "report/engine/repClassReport.h"
#include "report/engine/repPostProcessor.h"

namespace {

// Every engine step a concrete engine must supply calls this, so calling that step on the base
// class throws EAbstractError with the step's name after "Abstract error: ", instead of returning
// a value.
[[noreturn]] void Abstract(const char* What) { throw EAbstractError(std::string("Abstract error: ") + What); }

} // namespace

rt::TClass TrepCustomEngine::ClassInfo() {
  using T = TrepCustomEngine;
  using repProp::Bool;
  using repProp::Float;
  using repProp::Int;
  auto Date = [](const char* Name, double T::*Member) {
    return rt::TPropInfo(
        Name, rt::tkFloat, "TDateTime", [Member](rt::TObject* O) { return rt::Variant::Date(static_cast<T*>(O)->*Member); },
        [Member](rt::TObject* O, const rt::Variant& V) { static_cast<T*>(O)->*Member = V.ToDouble(); });
  };
  // What scripts see of the run through the object "Engine": the position on the page, the pass
  // and the page count of a double pass. DoublePass only reflects the report's option.
  static const rt::TClassInfo Info(
      "TrepCustomEngine", rt::PersistentClassInfo(), {},
      {Int("CurColumn", &T::CurColumn), Int("CurVColumn", &T::CurVColumn), Float("CurX", &T::CurX),
       Float("CurY", &T::CurY),
       rt::TPropInfo("DoublePass", rt::tkEnumeration, "Boolean",
                     [](rt::TObject* O) { return rt::Variant(static_cast<T*>(O)->DoublePass()); }),
       Bool("FinalPass", &T::FinalPass),
       rt::TPropInfo(
           "PageHeight", rt::tkFloat, "Extended",
           [](rt::TObject* O) { return rt::Variant(static_cast<T*>(O)->GetPageHeight()); },
           [](rt::TObject* O, const rt::Variant& V) { static_cast<T*>(O)->PageHeight = V.ToDouble(); }),
       Float("PageWidth", &T::PageWidth), Date("StartDate", &T::StartDate), Date("StartTime", &T::StartTime),
       Int("TotalPages", &T::TotalPages), Bool("SecondScriptCall", &T::SecondScriptCall)});
  // The static table is built on the first call; every later call returns the same pointer.
  return &Info;
}

rt::TClass TrepCustomOutline::ClassInfo() {
  static const rt::TClassInfo Info("TrepCustomOutline", rt::PersistentClassInfo());
  return &Info;
}

rt::TClass TrepCustomPreviewPages::ClassInfo() {
  static const rt::TClassInfo Info("TrepCustomPreviewPages", rt::TObject::ClassInfo());
  return &Info;
}

TrepCustomEngine::TrepCustomEngine(TrepReport* AReport) : FReport(AReport) {}
TrepCustomEngine::~TrepCustomEngine() = default;

// False when the engine has no report; otherwise it mirrors the report's DoublePass engine option.
bool TrepCustomEngine::DoublePass() const { return FReport && FReport->EngineOptions.DoublePass; }
void TrepCustomEngine::EndPage() { Abstract("EndPage"); }
void TrepCustomEngine::NewColumn() { Abstract("NewColumn"); }
void TrepCustomEngine::NewPage() { Abstract("NewPage"); }
void TrepCustomEngine::ShowBand(TrepBand* Band) {
  (void)Band;
  Abstract("ShowBand");
}
// No return statement is needed here because Abstract is declared noreturn.
double TrepCustomEngine::FreeSpace() { Abstract("FreeSpace"); }
rt::Variant TrepCustomEngine::GetAggregateValue(const std::string& Name, const std::string& Expression,
                                                TrepBand* Band, int Flags, bool AsShown) {
  (void)Name;
  (void)Expression;
  (void)Band;
  (void)Flags;
  (void)AsShown;
  Abstract("GetAggregateValue");
}
void TrepCustomEngine::ProcessObject(TrepView* ReportObject) {
  (void)ReportObject;
  Abstract("ProcessObject");
}
bool TrepCustomEngine::Run(bool ARunDialogs, bool AClearLast, TrepPage* APage) {
  (void)ARunDialogs;
  (void)AClearLast;
  (void)APage;
  Abstract("Run");
}

// Does nothing when there is no report, no object of that name, or an object that is not a band.
void TrepCustomEngine::ShowBandByName(const std::string& BandName) {
  if (!FReport) return;
  // Only a found band reaches ShowBand, which a derived engine supplies.
  if (auto* B = dynamic_cast<TrepBand*>(FReport->FindObject(BandName))) ShowBand(B);
}

// Only sets the report's terminated flag; the engine does not halt here, so stopping is left to
// code that reads the flag.
void TrepCustomEngine::StopReport() {
  if (FReport) FReport->SetTerminated(true);
}

// The pages own their post processor from construction; the outline stays empty until SetOutline
// gives one.
TrepCustomPreviewPages::TrepCustomPreviewPages(TrepReport* AReport)
    : FReport(AReport), FPostProcessor(std::make_unique<TrepPostProcessor>()) {}

// The outline is released first and the post processor second, before the remaining members are
// destroyed.
TrepCustomPreviewPages::~TrepCustomPreviewPages() {
  FOutline.reset();
  FPostProcessor.reset();
}

// Takes ownership of Value; any outline held before is destroyed by the move assignment.
void TrepCustomPreviewPages::SetOutline(std::unique_ptr<TrepCustomOutline> Value) { FOutline = std::move(Value); }
