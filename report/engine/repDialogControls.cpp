/*
 * Builds the nine dialog control classes. Each constructor creates its runtime control and hands
 * it to SetControl. Each ClassInfo publishes properties copied from the wrapped control's own
 * property descriptions, plus script event names that live in TrepDialogControl members. Reads and
 * writes of a wrapped property go through Control() of the instance cast to D, so the runtime
 * control's setters do the work. DialogControlClasses gathers the class infos once, in a
 * function-local static.
 */
#include "report/engine/repDialogControls.h"

#include <type_traits>
#include <utility>

#include "report/engine/repClassProps.h"
#include "report/engine/repClassReport.h"

namespace {

// A property of the wrapped control of dialog control class D, read and written through its
// own class's published property (so the control's own rules apply: cut texts, clicks, ...).
template <class D>
rt::TPropInfo WrappedProp(const char* Name, const char* AsName = nullptr) {
  using RtClass = std::remove_reference_t<decltype(std::declval<D&>().Wrapped())>;
  // AsName lets the published name differ from the runtime one. The result is dereferenced without
  // a check, so every name listed below must exist on the runtime class.
  const rt::TPropInfo* P = RtClass::ClassInfo()->FindProperty(AsName ? AsName : Name);
  // Kind and type name are copied from the runtime descriptor. The lambdas capture P as a pointer,
  // so that descriptor must outlive this class's property table.
  rt::TPropInfo R(Name, P->Kind, P->TypeName,
                  [P](rt::TObject* O) { return P->Get(static_cast<D*>(O)->Control()); });
  // A runtime property without a setter leaves R.Set empty, so the published property stays
  // read-only as well.
  if (P->Set) R.Set = [P](rt::TObject* O, const rt::Variant& V) { P->Set(static_cast<D*>(O)->Control(), V); };
  // The default is shared with the runtime property, so the stored/default checks agree with it.
  R.Default = P->Default;
  // The stored test is forwarded only when the runtime property has one; otherwise it stays
  // nullptr.
  R.Stored = P->Stored ? std::function<bool(rt::TObject*)>([P](rt::TObject* O) {
    return P->Stored(static_cast<D*>(O)->Control());
  })
                       : nullptr;
  // Enumeration names are copied as they are, so an enum property such as Alignment reads and
  // writes the same names as on the runtime class.
  R.EnumNames = P->EnumNames;
  return R;
}

// A script event's name; writing it connects or disconnects the control's event.
template <class D>
rt::TPropInfo Event(const char* Name, std::string TrepDialogControl::*Member) {
  // Scripts see the event as a string (the handler's name) of type TrepNotifyEvent, not as a
  // callable.
  return rt::TPropInfo(Name, rt::tkString, "TrepNotifyEvent",
                       [Member](rt::TObject* O) { return rt::Variant(static_cast<D*>(O)->*Member); },
                       [Member](rt::TObject* O, const rt::Variant& V) {
                         auto* Self = static_cast<D*>(O);
                         // The name is stored before ConnectEvents runs, so connecting reads the
                         // new value.
                         Self->*Member = V.ToString();
                         // Every write reconnects, even one that rewrites the same name.
                         Self->ConnectEvents();
                       });
}

// The events every windowed dialog control publishes, and a change event where there is one.
template <class D>
std::vector<rt::TPropInfo> Props(std::vector<rt::TPropInfo> Own, bool Change) {
  using C = TrepDialogControl;
  // Ten events are appended after the class's own properties, always in this order. For example,
  // the label ends up with 4 own properties, 10 events, Color and TabStop: 16 in all.
  for (auto [N, M] : {std::pair{"OnClick", &C::OnClick}, std::pair{"OnDblClick", &C::OnDblClick},
                      std::pair{"OnEnter", &C::OnEnter}, std::pair{"OnExit", &C::OnExit},
                      std::pair{"OnKeyDown", &C::OnKeyDown}, std::pair{"OnKeyPress", &C::OnKeyPress},
                      std::pair{"OnKeyUp", &C::OnKeyUp}, std::pair{"OnMouseDown", &C::OnMouseDown},
                      std::pair{"OnMouseMove", &C::OnMouseMove}, std::pair{"OnMouseUp", &C::OnMouseUp}})
    Own.push_back(Event<D>(N, M));
  // Only the edit, memo and combo box pass true, giving them an eleventh event, so the edit
  // publishes 18 properties.
  if (Change) Own.push_back(Event<D>("OnChange", &C::OnChange));
  // Color is taken from the runtime control under the same name.
  Own.push_back(WrappedProp<D>("Color"));
  // TabStop goes through the dialog control's own TabStop/SetTabStop rather than the wrapped
  // control. Its default of 1 is true.
  Own.push_back(rt::TPropInfo("TabStop", rt::tkEnumeration, "Boolean",
                              [](rt::TObject* O) { return rt::Variant(static_cast<D*>(O)->TabStop()); },
                              [](rt::TObject* O, const rt::Variant& V) { static_cast<D*>(O)->SetTabStop(V.ToBoolean()); })
                     .WithDefault(1));
  // Own is taken by value and returned, so each class builds its list once inside its static info.
  return Own;
}

} // namespace

// The constructor creates the runtime control with a null owner and gives it to SetControl before
// Init runs. ClassInfo builds its static info on the first call, with a factory that makes an
// instance with a null owner. The property list is passed through __VA_ARGS__.
#define REP_DIALOG_CONTROL_IMPL(Name, RtClass, Init, ...)                                              \
  Name::Name(rt::TComponent* AOwner) : TrepDialogControl(AOwner) {                                     \
    SetControl(std::make_unique<RtClass>(nullptr));                                                    \
    Init;                                                                                              \
  }                                                                                                    \
  rt::TClass Name::ClassInfo() {                                                                       \
    static const rt::TClassInfo Info(#Name, TrepDialogControl::ClassInfo(), [] { return new Name(nullptr); }, \
                                     __VA_ARGS__);                                                     \
    return &Info;                                                                                      \
  }

// Init is (void)0 for every class here, so each constructor only creates the wrapped control.
REP_DIALOG_CONTROL_IMPL(TrepLabelControl, rt::TLabel, (void)0,
                        Props<TrepLabelControl>({WrappedProp<TrepLabelControl>("Caption"),
                                                 WrappedProp<TrepLabelControl>("Alignment"),
                                                 WrappedProp<TrepLabelControl>("AutoSize"),
                                                 WrappedProp<TrepLabelControl>("WordWrap")},
                                                false))
REP_DIALOG_CONTROL_IMPL(TrepEditControl, rt::TEdit, (void)0,
                        Props<TrepEditControl>({WrappedProp<TrepEditControl>("Text"),
                                                WrappedProp<TrepEditControl>("PasswordChar"),
                                                WrappedProp<TrepEditControl>("ReadOnly"),
                                                WrappedProp<TrepEditControl>("MaxLength"),
                                                WrappedProp<TrepEditControl>("CharCase")},
                                               true))
REP_DIALOG_CONTROL_IMPL(TrepMemoControl, rt::TMemo, (void)0,
                        Props<TrepMemoControl>({WrappedProp<TrepMemoControl>("Lines"),
                                                WrappedProp<TrepMemoControl>("Text"),
                                                WrappedProp<TrepMemoControl>("ReadOnly"),
                                                WrappedProp<TrepMemoControl>("WordWrap"),
                                                WrappedProp<TrepMemoControl>("ScrollBars")},
                                               true))
REP_DIALOG_CONTROL_IMPL(TrepButtonControl, rt::TButton, (void)0,
                        Props<TrepButtonControl>({WrappedProp<TrepButtonControl>("Caption"),
                                                  WrappedProp<TrepButtonControl>("ModalResult"),
                                                  WrappedProp<TrepButtonControl>("Default"),
                                                  WrappedProp<TrepButtonControl>("Cancel")},
                                                 false))
REP_DIALOG_CONTROL_IMPL(TrepCheckBoxControl, rt::TCheckBox, (void)0,
                        Props<TrepCheckBoxControl>({WrappedProp<TrepCheckBoxControl>("Caption"),
                                                    WrappedProp<TrepCheckBoxControl>("AllowGrayed"),
                                                    WrappedProp<TrepCheckBoxControl>("Checked"),
                                                    WrappedProp<TrepCheckBoxControl>("State"),
                                                    WrappedProp<TrepCheckBoxControl>("Alignment")},
                                                   false))
REP_DIALOG_CONTROL_IMPL(TrepRadioButtonControl, rt::TRadioButton, (void)0,
                        Props<TrepRadioButtonControl>({WrappedProp<TrepRadioButtonControl>("Caption"),
                                                       WrappedProp<TrepRadioButtonControl>("Checked"),
                                                       WrappedProp<TrepRadioButtonControl>("Alignment")},
                                                      false))
REP_DIALOG_CONTROL_IMPL(TrepComboBoxControl, rt::TComboBox, (void)0,
                        Props<TrepComboBoxControl>({WrappedProp<TrepComboBoxControl>("Style"),
                                                    WrappedProp<TrepComboBoxControl>("Items"),
                                                    WrappedProp<TrepComboBoxControl>("ItemIndex"),
                                                    WrappedProp<TrepComboBoxControl>("Text"),
                                                    WrappedProp<TrepComboBoxControl>("Sorted")},
                                                   true))
REP_DIALOG_CONTROL_IMPL(TrepListBoxControl, rt::TListBox, (void)0,
                        Props<TrepListBoxControl>({WrappedProp<TrepListBoxControl>("Items"),
                                                   WrappedProp<TrepListBoxControl>("ItemIndex"),
                                                   WrappedProp<TrepListBoxControl>("MultiSelect"),
                                                   WrappedProp<TrepListBoxControl>("Sorted")},
                                                  false))
REP_DIALOG_CONTROL_IMPL(TrepGroupBoxControl, rt::TGroupBox, (void)0,
                        Props<TrepGroupBoxControl>({WrappedProp<TrepGroupBoxControl>("Caption")}, false))

#undef REP_DIALOG_CONTROL_IMPL

const std::vector<rt::TClass>& DialogControlClasses() {
  // Built on the first call. That call runs each ClassInfo, and so builds every class's property
  // table; later calls return the same vector.
  static const std::vector<rt::TClass> L{
      TrepLabelControl::ClassInfo(),    TrepEditControl::ClassInfo(),        TrepMemoControl::ClassInfo(),
      TrepButtonControl::ClassInfo(),   TrepCheckBoxControl::ClassInfo(),    TrepRadioButtonControl::ClassInfo(),
      TrepComboBoxControl::ClassInfo(), TrepListBoxControl::ClassInfo(),     TrepGroupBoxControl::ClassInfo()};
  return L;
}
