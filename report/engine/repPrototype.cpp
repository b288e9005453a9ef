#include "report/engine/repPrototype.h"

#include <exception>

#include "platform/gfx/Picture.h"
#include "platform/rt/Components.h"
#include "platform/rt/Turns.h"
#include "report/engine/repClass.h"
#include "report/engine/repXML.h"
#include "report/engine/repXMLSerializer.h"

void repReadReportItem(TrepReport& Report, const TrepXMLItem* Root, TrepReadRecord* Record) {
  TrepXMLSerializer S(nullptr);
  S.HandleNestedProperties = true;
  S.ReportUnknownProperties = true;
  S.Record = Record;
  S.SetOwner(&Report);
  Report.SetXMLSerializer(&S);
  try {
    // The serializer only reads the item, so several reports may read one item at a time.
    S.ReadRootComponent(&Report, const_cast<TrepXMLItem*>(Root));
  } catch (...) {
    Report.SetXMLSerializer(nullptr);
    throw;
  }
  Report.SetXMLSerializer(nullptr);
  Report.Errors().AddStrings(S.Errors());
}

TrepReportPrototype::TrepReportPrototype(const TrepXMLItem* Root)
    : FRoot(Root), FReport(std::make_unique<TrepReport>(nullptr)) {
  repReadReportItem(*FReport, FRoot, &FRecord);
  // Kept apart from the report so that copies on several threads only read plain data.
  FObjectCount = FRecord.Objects.size();
  FRecord.Objects.clear();
  FRecord.Objects.shrink_to_fit();
  for (int I = 0; I < FReport->Errors().Count(); ++I) FErrors.push_back(FReport->Errors().Strings(I));
}

TrepReportPrototype::~TrepReportPrototype() = default;

namespace {

// The target of a step in Obj: the sub-object its path leads to; nullptr when the path breaks
// (as the read found, it then set nothing).
rt::TObject* StepTarget(rt::TObject* Obj, const TrepReadStep& S) {
  for (const rt::TPropInfo* P : S.Path) {
    if (Obj == nullptr) return nullptr;
    Obj = rt::VarToObject(P->Get(Obj));
  }
  return Obj;
}

void TakeStep(rt::TObject* Target, const TrepReadStep& S) {
  switch (S.Kind) {
    case TrepReadStep::skBound: {
      auto* C = static_cast<TrepComponent*>(Target);
      const double D = S.Value.ToDouble();
      switch (S.Bound) {
        case 'l': C->SetLeft(D); break;
        case 't': C->SetTop(D); break;
        case 'w': C->SetWidth(D); break;
        default: C->SetHeight(D); break;
      }
      return;
    }
    case TrepReadStep::skProperty: S.Prop->Set(Target, S.Value); return;
    case TrepReadStep::skStringsText: static_cast<rt::TStrings*>(Target)->SetText(S.Text); return;
    case TrepReadStep::skWideText: static_cast<TrepWideStrings*>(Target)->SetText(S.WideText); return;
    case TrepReadStep::skName: static_cast<rt::TComponent*>(Target)->SetName(S.Text); return;
    case TrepReadStep::skPicture: static_cast<gfx::TPicture*>(Target)->Assign(*S.Picture); return;
    case TrepReadStep::skObject: return;
  }
}

}  // namespace

void TrepReportPrototype::CopyTo(TrepReport& Report) const {
  if (!FRecord.Replayable) {
    repReadReportItem(Report, FRoot);
    return;
  }
  // As the read: every object is loading from when it is placed until the whole tree is there,
  // then each but the report hears that it has been loaded, in the order they were made.
  std::vector<TrepComponent*> Objects{&Report};
  Objects.reserve(FObjectCount);
  struct TLoading {
    std::vector<TrepComponent*>& Objects;
    bool Done = false;
    ~TLoading() {
      if (!Done)
        for (TrepComponent* C : Objects) C->SetIsLoading(false);
    }
  } Loading{Objects};
  Report.SetIsLoading(true);
  for (const TrepReadStep& S : FRecord.Steps) {
    if (S.Kind == TrepReadStep::skObject) {
      std::unique_ptr<rt::TObject> New(S.Class->NewInstance());
      auto* C = dynamic_cast<TrepComponent*>(New.get());
      if (C == nullptr) throw rt::EClassNotFound("Class " + std::string(S.Class->ClassName()) + " is no report object");
      // Let go of only once its parent holds it: a refused SetParent must not lose it.
      C->SetParent(Objects[static_cast<std::size_t>(S.Object)]);
      New.release();
      C->SetIsLoading(true);
      Objects.push_back(C);
      continue;
    }
    rt::TObject* Target = StepTarget(Objects[static_cast<std::size_t>(S.Object)], S);
    if (Target == nullptr) continue;
    try {
      TakeStep(Target, S);
    } catch (const std::exception&) {
      // The read met the same refusal; its message is among the errors copied below.
    }
  }
  Loading.Done = true;
  for (TrepComponent* C : Objects) {
    C->SetIsLoading(false);
    if (C != &Report) C->Loaded();
  }
  for (const std::string& E : FErrors) Report.Errors().Add(E);
}
