// What scripts see of the dialog controls beyond their published properties: a list box's
// selection (Selected[], SelCount), as the runtime's list box offers it.
#include <algorithm>

#include "report/engine/repDialogControls.h"
#include "report/script/sc_iinterpreter.h"
#include "report/script/sc_irttiargs.h"

namespace repDialogRTTI {

namespace {

rt::TListBox& ListOf(rt::TObject* Instance) {
  auto* L = dynamic_cast<TrepListBoxControl*>(Instance);
  if (L == nullptr) throw rt::EInvalidPointer("Object reference is nil");
  return L->Wrapped();
}

rt::Variant CallMethod(rt::TObject* Instance, rt::TClass, const std::string& MethodName, TscMethodHelper* Caller) {
  if (MethodName == "SELECTED.GET") return rt::Variant(ListOf(Instance).Selected(scrtti::IntArg(Caller, 0)));
  if (MethodName == "SELECTED.SET") ListOf(Instance).SetSelected(scrtti::IntArg(Caller, 0), Caller->GetVParam(1).ToBoolean());
  return rt::Variant(0);
}

rt::Variant GetProp(rt::TObject* Instance, rt::TClass, const std::string& PropName) {
  if (PropName == "SELCOUNT") return rt::Variant(ListOf(Instance).SelCount());
  return rt::Variant(0);
}

class TFunctions : public TscRTTIModule {
public:
  explicit TFunctions(TscScript* S) : TscRTTIModule(S) {
    // The report-class module registers the class first; without it the class is made here.
    TscClassVariable* C = S->FindClass(TrepListBoxControl::ClassInfo()->ClassName());
    if (C == nullptr) C = S->AddClass(TrepListBoxControl::ClassInfo(), "TrepDialogControl");
    if (C == nullptr) return;
    C->AddProperty("SelCount", "Integer", &GetProp);
    C->AddIndexProperty("Selected", "Integer", "Boolean", &CallMethod);
  }
};

} // namespace

} // namespace repDialogRTTI

void repDialogRTTIInitialization() {
  std::vector<TscRTTIModuleClass>* L = ScriptModuleList();
  if (L != nullptr && std::find(L->begin(), L->end(), &scModuleClass<repDialogRTTI::TFunctions>) == L->end())
    L->push_back(&scModuleClass<repDialogRTTI::TFunctions>);
}

void repDialogRTTIFinalization() {
  std::vector<TscRTTIModuleClass>* L = ScriptModuleList();
  if (L != nullptr) L->erase(std::remove(L->begin(), L->end(), &scModuleClass<repDialogRTTI::TFunctions>), L->end());
}
