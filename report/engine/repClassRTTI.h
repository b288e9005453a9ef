#pragma once
// What report scripts see of the report library: its constants, enumerations, classes with their
// methods and properties, and the global date, IIF and aggregate functions. Two binding modules:
// the report classes (repClassRTTI) and the check box (repChBoxRTTI).
#include <memory>
#include <string>

#include "report/script/sc_iinterpreter.h"

class TrepVariables;

namespace repClassRTTI {

class TFunctions : public TscRTTIModule {
public:
  explicit TFunctions(TscScript* AScript);
  ~TFunctions() override;
  static rt::Variant CallReportMethod(rt::TObject* Instance, rt::TClass ClassType, const std::string& MethodName,
                                      TscMethodHelper* Caller);
  static rt::Variant GetReportProperty(rt::TObject* Instance, rt::TClass ClassType, const std::string& PropName);
  static void SetReportProperty(rt::TObject* Instance, rt::TClass ClassType, const std::string& PropName,
                                const rt::Variant& Value);

private:
  // What the script sees as repGlobalVariables: its own copy of the process-wide variables, so
  // that a script's writes never reach the reports other threads prepare.
  std::unique_ptr<TrepVariables> FGlobalVariables;
};

// IIF and the aggregates as the module registered them in Script become the report's macro
// functions (their arguments arrive as source texts), served by Handler.
void TakeReportFunctions(TscScript* Script, const TscCallMethodEvent& Handler);

} // namespace repClassRTTI

namespace repChBoxRTTI {

class TFunctions : public TscRTTIModule {
public:
  explicit TFunctions(TscScript* AScript);
};

} // namespace repChBoxRTTI

// Append the modules to the binding-module list (once), after the runtime's class modules.
void repClassRTTIInitialization();
void repClassRTTIFinalization();
void repChBoxRTTIInitialization();
void repChBoxRTTIFinalization();
