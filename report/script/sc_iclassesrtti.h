#pragma once
// Script bindings of the runtime's base classes: objects, lists, string lists, streams,
// collections and components, with the file-mode and seek constants.
#include <string>

#include "platform/rt/Components.h"
#include "report/script/sc_iinterpreter.h"

class TscClassesRTTI : public rt::TComponent {
public:
  using rt::TComponent::TComponent;
};

namespace sc_iclassesrtti {

class TFunctions : public TscRTTIModule {
public:
  explicit TFunctions(TscScript* AScript);

  static rt::Variant CallMethod(rt::TObject* Instance, rt::TClass ClassType, const std::string& MethodName,
                                TscMethodHelper* Caller);
  static rt::Variant GetProp(rt::TObject* Instance, rt::TClass ClassType, const std::string& PropName);
  static void SetProp(rt::TObject* Instance, rt::TClass ClassType, const std::string& PropName,
                      const rt::Variant& Value);
};

} // namespace sc_iclassesrtti

// Assign between the runtime's objects and a class a unit above this one binds (the report's
// wide string lists): Dest takes Source and the handler gives true, or false when it knows
// neither. Set once at start-up, before any script runs.
using TscAssignBetween = bool (*)(rt::TObject* Dest, rt::TObject* Source);
void scSetAssignBetween(TscAssignBetween Handler);

// What Assign does with a source its class does not take (nil included): rt::EConvertError
// "Cannot assign a <the source's class, or Nil> to a <DestClass>".
[[noreturn]] void scCannotAssign(const rt::TObject* Source, const std::string& DestClass);

// Appends the module to the binding-module list (once), after the built-in library.
void sc_iclassesrttiInitialization();
void sc_iclassesrttiFinalization();
