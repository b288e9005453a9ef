#include "platform/web/ControlForms.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/gfx/Graphics.h"
#include "platform/rt/Unicode.h"

namespace web {

namespace {

// System colours (the default looks of buttons and edits) are left to the browser's style.
TColor WebColor(rt::TColor C) {
  if (C == rt::clNone || C == rt::clDefault || C < 0) return clNone;
  return C;
}

TIWFont WebFont(const gfx::TFont& F) {
  TIWFont W;
  W.Name = F.Name();
  W.Size = F.Size();
  W.Color = WebColor(F.Color());
  W.Bold = gfx::HasStyle(F.Style(), gfx::fsBold);
  W.Italic = gfx::HasStyle(F.Style(), gfx::fsItalic);
  W.Underline = gfx::HasStyle(F.Style(), gfx::fsUnderline);
  return W;
}

// The form's controls by the names they have in the browser, in parent-before-child order.
// Controls without a name, or with the name of another control of the form, get one of their own.
class TControlNames {
public:
  explicit TControlNames(rt::TCustomForm& Form) {
    std::set<std::string> Taken;
    Form.ForEachChild([&](rt::TControl& C) {
      std::string N = C.Name();
      if (N.empty() || Taken.count(N)) {
        int I = static_cast<int>(List.size()) + 1;
        do N = (C.Name().empty() ? std::string("Control") : C.Name() + "_") + std::to_string(I++);
        while (Taken.count(N));
      }
      Taken.insert(N);
      List.emplace_back(N, &C);
      ByName[N] = &C;
    });
  }
  std::string NameOf(const rt::TControl* C) const {
    for (const auto& [N, P] : List)
      if (P == C) return N;
    return {};
  }
  std::vector<std::pair<std::string, rt::TControl*>> List;
  std::map<std::string, rt::TControl*> ByName;
};

// The input events the control's handlers serve; the others never leave the browser.
unsigned InputEventsOf(rt::TControl& C) {
  unsigned E = 0;
  if (C.OnDblClick) E |= miDblClick;
  if (C.OnMouseDown) E |= miMouseDown;
  if (C.OnMouseUp) E |= miMouseUp;
  if (C.OnMouseMove) E |= miMouseMove;
  if (auto* W = dynamic_cast<rt::TWinControl*>(&C)) {
    if (W->OnKeyDown) E |= miKeyDown;
    if (W->OnKeyPress) E |= miKeyPress;
    if (W->OnKeyUp) E |= miKeyUp;
    if (W->OnEnter) E |= miEnter;
    if (W->OnExit) E |= miExit;
  }
  return E;
}

bool TakesFocus(const rt::TControl& C) {
  const auto* W = dynamic_cast<const rt::TWinControl*>(&C);
  return W != nullptr && W->TabStop && W->Visible() && W->Enabled() && !(W->ControlStyle & rt::csAcceptsControls);
}

// The first control of Parent in tab order that can take the focus, looking into containers
// (the runtime's order: TabOrder, then the order of the children).
rt::TControl* FirstInTabOrder(const rt::TWinControl& Parent) {
  std::vector<rt::TWinControl*> Children;
  for (int I = 0; I < Parent.ControlCount(); ++I)
    if (auto* W = dynamic_cast<rt::TWinControl*>(Parent.Controls(I)); W != nullptr && W->Visible() && W->Enabled())
      Children.push_back(W);
  std::stable_sort(Children.begin(), Children.end(),
                   [](const rt::TWinControl* A, const rt::TWinControl* B) { return A->TabOrder < B->TabOrder; });
  for (rt::TWinControl* W : Children) {
    if (TakesFocus(*W)) return W;
    if (W->ControlStyle & rt::csAcceptsControls)
      if (rt::TControl* Inner = FirstInTabOrder(*W)) return Inner;
  }
  return nullptr;
}

// The key events of a form: those its own handlers serve.
unsigned KeyEventsOf(const rt::TCustomForm& Form) {
  unsigned E = 0;
  if (Form.OnKeyDown) E |= miKeyDown;
  if (Form.OnKeyPress) E |= miKeyPress;
  if (Form.OnKeyUp) E |= miKeyUp;
  return E;
}

// Preview: the key events the form hears of every windowed control before the control does.
TIWModalControl Describe(rt::TControl& C, const std::string& Name, const std::string& ParentName,
                         unsigned Preview) {
  TIWModalControl M;
  M.Name = Name;
  M.Parent = ParentName;
  M.Left = C.Left();
  M.Top = C.Top();
  M.Width = C.Width();
  M.Height = C.Height();
  M.Visible = C.Visible();
  M.Enabled = C.Enabled();
  M.Anchors = C.Anchors;  // the same bits
  if (!C.ParentFont()) M.Font = WebFont(C.Font());
  M.Color = WebColor(C.Color());
  // A screen reader names a control without a caption by its hint, shown or not.
  M.Hint = C.Hint;
  M.ShowHint = C.ShowHint;
  if (auto* E = dynamic_cast<rt::TEdit*>(&C)) {
    M.Kind = TIWModalKind::Edit;
    M.Text = E->Text();
    M.Password = E->PasswordChar != 0;
    M.ReadOnly = E->ReadOnly;
    if (E->OnChange) M.Events = meChange;
  } else if (auto* Memo = dynamic_cast<rt::TMemo*>(&C)) {
    M.Kind = TIWModalKind::Memo;
    M.Text = Memo->Text();
    M.ReadOnly = Memo->ReadOnly;
  } else if (auto* B = dynamic_cast<rt::TButton*>(&C)) {
    M.Kind = TIWModalKind::Button;
    M.Caption = B->Caption();
    M.Default = B->Default;
    M.Cancel = B->Cancel;
    M.Events = meClick;  // its ModalResult is the form's business, not the host's
  } else if (auto* K = dynamic_cast<rt::TCheckBox*>(&C)) {
    M.Kind = TIWModalKind::CheckBox;
    M.Caption = K->Caption();
    M.Checked = K->Checked();
    if (K->OnClick) M.Events = meClick;
  } else if (auto* R = dynamic_cast<rt::TRadioButton*>(&C)) {
    M.Kind = TIWModalKind::RadioButton;
    M.Caption = R->Caption();
    M.Checked = R->Checked();
    M.Group = ParentName.empty() ? std::string("form") : ParentName;
    if (R->OnClick) M.Events = meClick;
  } else if (auto* X = dynamic_cast<rt::TCustomComboBox*>(&C)) {
    M.Kind = TIWModalKind::ComboBox;
    for (int I = 0; I < X->Items().Count(); ++I) M.Items.push_back(X->Items().Strings(I));
    M.ItemIndex = X->ItemIndex();
    M.Text = X->Text();
    if (X->OnChange || X->OnSelect || X->OnClick) M.Events = meChange;
  } else if (auto* L = dynamic_cast<rt::TCustomListBox*>(&C)) {
    M.Kind = TIWModalKind::ListBox;
    M.MultiSelect = L->MultiSelect;
    for (int I = 0; I < L->Items().Count(); ++I) {
      M.Items.push_back(L->Items().Strings(I));
      if (L->MultiSelect) M.Selected.push_back(L->Selected(I));
    }
    M.ItemIndex = L->ItemIndex();
    if (L->OnClick) M.Events = meChange;
  } else if (auto* W = dynamic_cast<rt::TWinControl*>(&C); W != nullptr && (W->ControlStyle & rt::csAcceptsControls)) {
    M.Kind = TIWModalKind::Panel;
  } else {
    M.Kind = TIWModalKind::Label;
    M.Caption = C.Caption();
    if (C.OnClick) M.Events = meClick;
  }
  M.Events |= InputEventsOf(C);
  if (dynamic_cast<rt::TWinControl*>(&C) != nullptr) M.Events |= Preview;
  return M;
}

TIWModalForm DescribeWith(rt::TCustomForm& Form, const TControlNames& Names) {
  TIWModalForm F;
  F.Name = Form.Name();
  F.Caption = Form.Caption();
  F.Width = Form.Width();
  F.Height = Form.Height();
  // A desktop's own choice of place (poDefault...) is the middle of the browser window here.
  F.Position = Form.Position == rt::poDesigned || Form.Position == rt::poDefaultSizeOnly ? TIWModalPosition::Designed
                                                                                         : TIWModalPosition::Centred;
  F.Left = Form.Left();
  F.Top = Form.Top();
  rt::TControl* Focused = Form.ActiveControl;
  if (Focused == nullptr || !TakesFocus(*Focused)) Focused = FirstInTabOrder(Form);
  if (Focused != nullptr) F.Focus = Names.NameOf(Focused);
  F.Color = Form.Color() == rt::clNone ? clNone : gfx::ColorToRGB(Form.Color());
  F.Font = WebFont(Form.Font());
  // The form's own: clicks on its area, keys while it has the focus.
  F.Events = KeyEventsOf(Form) | (Form.OnClick ? static_cast<unsigned>(meClick) : 0u);
  const unsigned Preview = Form.KeyPreview ? KeyEventsOf(Form) : 0u;
  for (const auto& [N, C] : Names.List) {
    const std::string ParentName = C->Parent() == &Form ? std::string() : Names.NameOf(C->Parent());
    F.Controls.push_back(Describe(*C, N, ParentName, Preview));
    // A group box's caption sits on its frame.
    if (auto* G = dynamic_cast<rt::TGroupBox*>(C); G != nullptr && !G->Caption().empty()) {
      TIWModalControl L;
      L.Kind = TIWModalKind::Label;
      L.Name = N + "_Caption";
      L.Parent = N;
      L.Left = 8;
      L.Top = 0;
      L.Width = std::max(0, G->Width() - 16);
      L.Height = 15;
      L.Caption = G->Caption();
      L.Visible = G->Visible();
      F.Controls.push_back(std::move(L));
    }
  }
  return F;
}

// Puts what the browser left into the controls, without their change events.
void TakeValues(const TIWModalForm& F, const TControlNames& Names) {
  for (const TIWModalControl& M : F.Controls) {
    auto It = Names.ByName.find(M.Name);
    if (It == Names.ByName.end()) continue;
    rt::TControl* C = It->second;
    if (auto* E = dynamic_cast<rt::TEdit*>(C)) E->SetTextQuietly(M.Text);
    else if (auto* Memo = dynamic_cast<rt::TMemo*>(C)) Memo->Lines().SetText(M.Text);
    else if (auto* K = dynamic_cast<rt::TCheckBox*>(C)) K->SetCheckedQuietly(M.Checked);
    else if (auto* X = dynamic_cast<rt::TCustomComboBox*>(C)) X->SetItemIndex(M.ItemIndex);
    else if (auto* L = dynamic_cast<rt::TCustomListBox*>(C)) {
      if (!L->MultiSelect) {
        L->SetItemIndex(M.ItemIndex);
        continue;
      }
      for (int I = 0; I < L->Items().Count(); ++I)
        L->SetSelected(I, static_cast<std::size_t>(I) < M.Selected.size() && M.Selected[static_cast<std::size_t>(I)]);
      L->SetItemIndex(M.ItemIndex);
    }
  }
  // Radio buttons last: the checked one unchecks its siblings.
  for (const TIWModalControl& M : F.Controls) {
    auto It = Names.ByName.find(M.Name);
    if (It == Names.ByName.end()) continue;
    if (auto* R = dynamic_cast<rt::TRadioButton*>(It->second); R != nullptr && M.Checked) R->SetCheckedQuietly(true);
  }
}

// An input event on the control's handler of it; keys through the form first when it previews
// them (rt::TWinControl::KeyDown). Keys the handlers change have been typed already: what they
// write back only decides whether the control hears the key after its form.
void FireInput(rt::TControl& C, TIWModalEvent Event, const TIWModalInput& In) {
  auto* W = dynamic_cast<rt::TWinControl*>(&C);
  const rt::TMouseButton Button = In.Button == 2 ? rt::mbRight : In.Button == 1 ? rt::mbMiddle : rt::mbLeft;
  std::uint16_t Key = static_cast<std::uint16_t>(In.Key);
  switch (Event) {
    case miKeyDown: if (W) W->KeyDown(Key, In.Shift); break;
    case miKeyUp: if (W) W->KeyUp(Key, In.Shift); break;
    case miKeyPress:
      if (W) {
        const std::u16string Ch = rt::Utf8ToUtf16(In.Char);
        char16_t K = Ch.empty() ? u'\0' : Ch[0];
        W->KeyPress(K);
      }
      break;
    case miEnter: if (W && W->OnEnter) W->OnEnter(W); break;
    case miExit: if (W && W->OnExit) W->OnExit(W); break;
    case miDblClick: if (C.OnDblClick) C.OnDblClick(&C); break;
    case miMouseDown: if (C.OnMouseDown) C.OnMouseDown(&C, Button, In.Shift, In.X, In.Y); break;
    case miMouseUp: if (C.OnMouseUp) C.OnMouseUp(&C, Button, In.Shift, In.X, In.Y); break;
    case miMouseMove: if (C.OnMouseMove) C.OnMouseMove(&C, In.Shift, In.X, In.Y); break;
    default: break;
  }
}

// An event of the form itself: a click on its own area, a key while it has the focus.
void FireForm(rt::TCustomForm& Form, TIWModalEvent Event, const TIWModalInput& In) {
  std::uint16_t Key = static_cast<std::uint16_t>(In.Key);
  switch (Event) {
    case meClick: Form.Click(); break;
    case miKeyDown: if (Form.OnKeyDown) Form.OnKeyDown(&Form, Key, In.Shift); break;
    case miKeyUp: if (Form.OnKeyUp) Form.OnKeyUp(&Form, Key, In.Shift); break;
    case miKeyPress:
      if (Form.OnKeyPress) {
        const std::u16string Ch = rt::Utf8ToUtf16(In.Char);
        char16_t K = Ch.empty() ? u'\0' : Ch[0];
        Form.OnKeyPress(&Form, K);
      }
      break;
    default: break;
  }
}

// The event the user caused, on the control's own handlers.
void Fire(rt::TControl& C, TIWModalEvent Event, const TIWModalInput& In) {
  if (Event >= miKeyDown) {
    FireInput(C, Event, In);
    return;
  }
  if (auto* E = dynamic_cast<rt::TEdit*>(&C)) {
    if (Event == meChange && E->OnChange) E->OnChange(E);
  } else if (auto* M = dynamic_cast<rt::TMemo*>(&C)) {
    if (Event == meChange && M->OnChange) M->OnChange(M);
  } else if (auto* X = dynamic_cast<rt::TCustomComboBox*>(&C)) {
    if (Event != meChange) return;
    if (X->OnSelect) X->OnSelect(X);
    else if (X->OnChange) X->OnChange(X);
    X->Click();
  } else {
    // Buttons, check boxes, radio buttons, list boxes and labels: a click.
    C.Click();
  }
}

// The description anew, leaving the running handler (Shown.OnEvent) where it is.
void Refresh(TIWModalForm& Shown, rt::TCustomForm& Form) {
  TIWModalForm Now = DescribeWith(Form, TControlNames(Form));
  Shown.Name = std::move(Now.Name);
  Shown.Caption = std::move(Now.Caption);
  Shown.Width = Now.Width;
  Shown.Height = Now.Height;
  Shown.Position = Now.Position;
  Shown.Left = Now.Left;
  Shown.Top = Now.Top;
  Shown.Color = Now.Color;
  Shown.Font = std::move(Now.Font);
  Shown.Events = Now.Events;
  Shown.Controls = std::move(Now.Controls);
}

}  // namespace

TIWModalForm DescribeControlForm(rt::TCustomForm& Form) { return DescribeWith(Form, TControlNames(Form)); }

rt::TModalResult ShowControlForm(TIWModalHost& Host, rt::TCustomForm& Form) {
  TIWModalForm F = DescribeControlForm(Form);
  F.OnEvent = [&Form](TIWModalForm& Shown, TIWModalControl& Sender, TIWModalEvent Event) {
    const TControlNames Names(Form);
    TakeValues(Shown, Names);
    auto It = Names.ByName.find(Sender.Name);
    Form.ModalResult = rt::mrNone;
    try {
      if (Sender.Name.empty()) FireForm(Form, Event, Shown.Input);
      else if (It != Names.ByName.end()) Fire(*It->second, Event, Shown.Input);
      const int Result = Form.ModalResult != rt::mrNone && Form.CloseModal() ? Form.ModalResult : rt::mrNone;
      Refresh(Shown, Form);
      Shown.ModalResult = Result;
    } catch (...) {
      Form.ModalResult = rt::mrNone;
      // What the handler changed before it failed still shows.
      Refresh(Shown, Form);
      throw;
    }
  };
  const int Result = Host.ShowModal(F);
  TakeValues(F, TControlNames(Form));
  return Result;
}

TControlFormsScope::TControlFormsScope(TIWModalHost& Host)
    : FPresenter([&Host](rt::TCustomForm& Form) { return ShowControlForm(Host, Form); }) {}

}  // namespace web
