/*
 * Shows a form described by the job as a modal window on the session's page while the job's thread
 * waits. ShowModal runs on the job's thread: it makes the form Live under a fresh ticket, keeps a
 * snapshot in the shared state, and blocks on the worker's Ask. On the request side, ShowWaiting
 * builds a TModalWindow from that snapshot. Each browser event goes through Fire, which copies the
 * control values into the live form on the job's thread, runs its handler, and redraws from the
 * new snapshot. A ModalResult answers the worker with "ticket:result", which ends ShowModal.
 */
#include "platform/web/ModalForm.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "platform/rt/SysUtils.h"

namespace web {

namespace {

// ShowWaiting builds a window only while the worker's current question is this one, and ShowModal
// asks it while it waits.
constexpr const char* ModalQuestion = "modal-form";

// The description without its handler: what the request side may hold.
TIWModalForm Snapshot(const TIWModalForm& F) {
  // Fields not listed here, the handler among them, stay default in the copy, so the request side
  // never calls into the job's code.
  TIWModalForm S;
  S.Name = F.Name;
  S.Caption = F.Caption;
  S.Width = F.Width;
  S.Height = F.Height;
  S.Position = F.Position;
  S.Left = F.Left;
  S.Top = F.Top;
  S.Focus = F.Focus;
  S.Color = F.Color;
  S.Font = F.Font;
  S.Controls = F.Controls;
  S.Events = F.Events;
  S.ModalResult = F.ModalResult;
  return S;
}

// CR, LF or CRLF each end a line. For example, "a\r\nb\n" gives {"a","b"}. A trailing break adds
// no empty line, and an empty text gives one empty line.
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  std::string Line;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      Lines.push_back(std::move(Line));
      Line.clear();
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      Line += c;
    }
  }
  if (!Line.empty() || Lines.empty()) Lines.push_back(std::move(Line));
  return Lines;
}

// What the browser left in one control.
struct TValue {
  std::string Name, Text;
  // -1 when the control has no item index; only combo boxes and list boxes set it.
  int ItemIndex = -1;
  bool Checked = false;
  std::vector<bool> Selected;
};

}  // namespace

// Returns the first control of that name, so with duplicate names the earliest one wins. Returns
// nullptr when there is none.
TIWModalControl* TIWModalForm::Find(const std::string& ControlName) {
  for (TIWModalControl& C : Controls)
    if (C.Name == ControlName) return &C;
  return nullptr;
}

// Held by the host and by every window it built, through shared_ptr. A window that outlives the
// host therefore still has a valid lock and finds Worker null.
struct TIWModalHost::TState {
  mutable std::mutex Lock;
  TIWWorker* Worker = nullptr;  // nullptr once the host is gone
  // The job's form while ShowModal waits; read and written only on the job's thread.
  TIWModalForm* Live = nullptr;
  TIWModalForm Shared;          // the form as the request side last may read it
  std::uint64_t Ticket = 0;     // the waiting form; 0: none
  // Each ShowModal takes the next value of this counter, so tickets start at 1 and 0 can mean that
  // no form waits.
  std::uint64_t Tickets = 0;
  // The ticket a window was last built for, so ShowWaiting builds only one window per waiting
  // form.
  std::uint64_t ShownTicket = 0;
  TIWControl* Shown = nullptr;  // request side only
  // The job number that Count belongs to. A new job number resets Count, which MaxFormsPerJob
  // caps.
  std::uint64_t Job = 0;
  int Count = 0;
};

namespace {

// The window of one waiting modal form over the session's form, as a frame of that form: it owns
// its controls and lives with the form. It never touches the job's description, only the copy
// the state shares.
class TModalWindow : public TIWFrame {
public:
  TModalWindow(std::string WindowName, TIWAppForm& Form, std::shared_ptr<TIWModalHost::TState> State,
               std::uint64_t Ticket, const TIWModalForm& F)
      : TIWFrame(std::move(WindowName)), FForm(Form), FState(std::move(State)), FTicket(Ticket) {
    // The window's own input events (keys while it has the focus) go to the form itself.
    OnInputEvent = [this](TIWControl*, TIWInputEvent Event, const TIWBrowserEvent& B) {
      // An empty control name targets the window itself. Shifting left by 2 turns an input event
      // into the form's event bits; Put shifts them back down.
      Fire(std::string(), static_cast<unsigned>(Event) << 2, InputOf(B));
    };
    Build(F);
  }

  ~TModalWindow() override {
    // Clears Shown only while it still points here, so a newer window registered since is not
    // forgotten.
    std::lock_guard<std::mutex> lk(FState->Lock);
    if (FState->Shown == this) FState->Shown = nullptr;
  }

  std::uint64_t Ticket() const { return FTicket; }

  void Render(THtml& h, const TIWRenderContext& ctx) const override {
    std::string& out = h.Raw("<div class=\"iwModal\"").Out();
    out += " data-k=\"" + std::to_string(Key()) + "\"";
    if (Visible) {
      out += " data-modal=\"1\"";
      // The default, cancel and focus names are each written as their web control's key. Each is
      // left out when empty or when no control of that name exists.
      for (const auto& [Attr, Control] : {std::pair{" data-defbtn=\"", FDefault}, std::pair{" data-cancel=\"", FCancel},
                                          std::pair{" data-focus=\"", FFocus}}) {
        auto It = FControls.find(Control);
        if (!Control.empty() && It != FControls.end()) out += Attr + std::to_string(It->second->Key()) + "\"";
      }
    } else {
      out += " style=\"display:none\"";
    }
    h.Raw("><div").Attr("id", Name()).Raw(FCentred ? " class=\"iwWindow iwCentred\"" : " class=\"iwWindow\"");
    h.Raw(" role=\"dialog\"").Attr("aria-label", FCaption).Raw(" style=\"");
    // A negative position is drawn at 0.
    if (!FCentred) out += "left:" + std::to_string(std::max(0, FLeft)) + "px;top:" + std::to_string(std::max(0, FTop)) + "px;";
    out += "width:" + std::to_string(Width) + "px\"><div class=\"iwCaption\">";
    h.Text(FCaption).Raw("</div><div class=\"iwClient\"");
    // Clicks on the window's own area, and keys while it has the focus, when the form hears them.
    if (Visible && (FEvents & meClick)) out += " data-click=\"self\" data-ek=\"" + std::to_string(Key()) + "\"";
    if (Visible && (InputEvents & ieAll)) {
      out += " tabindex=\"-1\" data-ev=\"" + std::to_string(InputEvents & ieAll) + "\"";
      if (!(FEvents & meClick)) out += " data-ek=\"" + std::to_string(Key()) + "\"";
    }
    out += " style=\"";
    out += "width:" + std::to_string(Width) + "px;height:" + std::to_string(Height) + "px;";
    if (Color != clNone) {
      out += "background-color:";
      AppendColorCss(out, Color);
      out += ';';
    }
    AppendFontStyle(out);
    h.Raw("\">");
    RenderChildren(h, ctx);
    h.Raw("</div></div></div>");
  }

  // Builds the web controls. Controls built before are only hidden: the event being handled may
  // belong to one of them; they are freed before the next event.
  void Build(const TIWModalForm& F) {
    // Old controls are hidden and kept in FRetired. FreeRetired frees them at the start of the
    // next Fire.
    for (const auto& [N, W] : FControls) {
      W->Visible = false;
      FRetired.push_back(W);
    }
    FControls.clear();
    FShape.clear();
    for (const TIWModalControl& C : F.Controls) {
      TIWContainer* Parent = this;
      // A parent must appear earlier in the list and be a container. Otherwise the control goes on
      // the window itself.
      if (!C.Parent.empty()) {
        auto It = FControls.find(C.Parent);
        if (It != FControls.end() && It->second->AsContainer()) Parent = It->second->AsContainer();
      }
      TIWControl* W = Create(C, Parent);
      FControls.emplace(C.Name, W);
      // FShape lists names, parents and kinds in order. Put compares against it to choose between
      // setting properties and rebuilding.
      FShape += ShapeOf(C);
    }
    // This call never rebuilds again: FShape was just made from F, so Put's shape matches and it
    // only sets properties.
    Put(F);
  }

  // Puts the description's properties on the web controls; a changed set of controls is built anew.
  void Put(const TIWModalForm& F) {
    std::string Shape;
    for (const TIWModalControl& C : F.Controls) Shape += ShapeOf(C);
    if (Shape != FShape) {
      Build(F);
      return;
    }
    FCaption = F.Caption;
    FEvents = F.Events;
    // The window takes only key events from the form's shifted event bits. Controls take all input
    // bits in PutControl.
    InputEvents = (F.Events >> 2) & (ieKeyDown | ieKeyPress | ieKeyUp);
    FCentred = F.Position == TIWModalPosition::Centred;
    FLeft = F.Left;
    FTop = F.Top;
    Width = std::max(0, F.Width);
    Height = std::max(0, F.Height);
    Color = F.Color;
    Font = F.Font;
    FFocus = F.Focus;
    FDefault.clear();
    FCancel.clear();
    for (const TIWModalControl& C : F.Controls) {
      auto It = FControls.find(C.Name);
      if (It != FControls.end()) PutControl(*It->second, C, F.Font);
      // Enter and Esc go to the first visible, enabled button marked Default or Cancel. A hidden
      // or disabled one is passed over.
      if (C.Kind == TIWModalKind::Button && C.Visible && C.Enabled) {
        if (C.Default && FDefault.empty()) FDefault = C.Name;
        if (C.Cancel && FCancel.empty()) FCancel = C.Name;
      }
    }
  }

  // A click on the window's own area.
  void HandleEvent(const TIWBrowserEvent& e) override {
    if (e.Type == "click" && (FEvents & meClick)) Fire(std::string(), meClick);
  }

  // What the browser left in the controls that carry values.
  std::vector<TValue> Values() const {
    std::vector<TValue> Out;
    for (const auto& [N, W] : FControls) {
      TValue V;
      V.Name = N;
      if (auto* E = dynamic_cast<TIWEdit*>(W)) V.Text = E->Text;
      else if (auto* M = dynamic_cast<TIWMemo*>(W)) V.Text = M->Text();
      else if (auto* B = dynamic_cast<TIWComboBox*>(W)) {
        V.ItemIndex = B->ItemIndex;
        V.Text = B->Text();
      } else if (auto* L = dynamic_cast<TIWListBox*>(W)) {
        V.ItemIndex = L->ItemIndex;
        for (std::size_t i = 0; i < L->Items.size(); ++i) V.Selected.push_back(L->IsSelected(static_cast<int>(i)));
      } else if (auto* K = dynamic_cast<TIWCheckBox*>(W)) V.Checked = K->Checked;
      else if (auto* R = dynamic_cast<TIWRadioButton*>(W)) V.Checked = R->Checked();
      else continue;
      Out.push_back(std::move(V));
    }
    return Out;
  }

  // An event of control ControlName: the values go to the job's form, its handler runs there, and
  // what it changed comes back.
  void Fire(const std::string ControlName, unsigned Events, const TIWModalInput& Input = {}) {
    // Controls hidden by an earlier rebuild are freed now. Those retired by this event's own
    // rebuild wait for the next event.
    FreeRetired();
    // The values are read here, on the request side, before the worker is reached. The job's
    // thread only writes them into the form.
    const std::vector<TValue> Vals = Values();
    TIWWorker* W = nullptr;
    {
      std::lock_guard<std::mutex> lk(FState->Lock);
      // A ticket that differs, or is 0, means the job no longer waits for this window's form.
      if (FState->Ticket == FTicket) W = FState->Worker;
    }
    if (!W) {
      // The job stopped waiting (cancelled, ended or out of time): the form has nothing to answer.
      Close();
      return;
    }
    std::string Error;
    bool Ran = false;
    // Runs the lambda on the job's thread, waiting at most EventWait. Reached false is reported
    // below as the form not answering in time.
    const bool Reached = W->RunAtSafePoint(
        [&] {
          TIWModalForm* F = nullptr;
          {
            std::lock_guard<std::mutex> lk(FState->Lock);
            // Checked again on the job's thread, because the form may have ended since the first
            // check.
            if (FState->Ticket == FTicket) F = FState->Live;
          }
          if (!F) return;
          Ran = true;
          for (const TValue& V : Vals) {
            TIWModalControl* C = F->Find(V.Name);
            if (!C) continue;
            // Only kinds with browser values are written back. A list box's Selected is written
            // back only when it allows multiple selection.
            switch (C->Kind) {
              case TIWModalKind::Edit:
              case TIWModalKind::Memo: C->Text = V.Text; break;
              case TIWModalKind::ComboBox:
                C->ItemIndex = V.ItemIndex;
                C->Text = V.Text;
                break;
              case TIWModalKind::ListBox:
                C->ItemIndex = V.ItemIndex;
                if (C->MultiSelect) C->Selected = V.Selected;
                break;
              case TIWModalKind::CheckBox:
              case TIWModalKind::RadioButton: C->Checked = V.Checked; break;
              default: break;
            }
          }
          F->Input = Input;
          // The window itself: a sender without a name that hears the form's own events.
          TIWModalControl Self;
          // With no control name, the sender is a local control carrying the form's own event
          // bits, which stands for the window.
          auto FindSender = [&]() -> TIWModalControl* {
            if (!ControlName.empty()) return F->Find(ControlName);
            Self.Events = F->Events;
            return &Self;
          };
          TIWModalControl* Sender = FindSender();
          if (Sender) {
            try {
              // Each bit from meClick to miMouseMove fires only when both the event and the
              // sender's description ask for it. For example, a checkbox click passes meClick |
              // meChange and can run the handler twice.
              for (unsigned E = meClick; E <= miMouseMove && Sender; E <<= 1) {
                if ((Events & E) && (Sender->Events & E) && F->OnEvent) {
                  F->OnEvent(*F, *Sender, static_cast<TIWModalEvent>(E));
                  // The handler may have changed the controls (even removed Sender).
                  Sender = FindSender();
                }
              }
              // A button's ModalResult ends the form on a click, unless the handler already set a
              // result.
              if (Sender && (Events & meClick) && Sender->Kind == TIWModalKind::Button && Sender->ModalResult != mrNone &&
                  F->ModalResult == mrNone)
                F->ModalResult = Sender->ModalResult;
            } catch (const std::exception& e) {
              Error = e.what();
              if (Error.empty()) Error = "The form's handler failed";
              // A handler that throws never ends the form: the result is reset, and the error is
              // shown after the redraw.
              F->ModalResult = mrNone;
            }
          }
          // The snapshot is taken even when no sender was found, so the window redraws with what
          // the job holds.
          TIWModalForm S = Snapshot(*F);
          std::lock_guard<std::mutex> lk(FState->Lock);
          FState->Shared = std::move(S);
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(TIWModalHost::EventWait));
    // Not run means one of two things. Either time ran out (the window stays and the user is
    // told), or the form was gone by then (the window closes).
    if (!Ran) {
      if (!Reached) FForm.Application().ShowMessage("The form did not answer in time.");
      else Close();
      return;
    }
    TIWModalForm S;
    {
      std::lock_guard<std::mutex> lk(FState->Lock);
      S = FState->Shared;
    }
    // This rebuilds only when the handler changed the set of controls or their parents or kinds.
    Put(S);
    if (!Error.empty()) FForm.Application().ShowMessage(Error);
    if (S.ModalResult != mrNone) {
      // The ticket prefix lets ShowModal ignore answers meant for an earlier form.
      W->Answer(std::to_string(FTicket) + ":" + std::to_string(S.ModalResult));
      Close();
    }
  }

  // Takes the window off the page; the form frees it once the request is done.
  void Close() {
    {
      std::lock_guard<std::mutex> lk(FState->Lock);
      if (FState->Shown == this) FState->Shown = nullptr;
    }
    FForm.ReleaseControl(this);
  }

private:
  static std::string ShapeOf(const TIWModalControl& C) {
    // Separators keep names and parents from running together. Otherwise "ab"+"c" and "a"+"bc"
    // would give the same shape.
    return C.Name + '\x1f' + C.Parent + '\x1f' + std::to_string(static_cast<int>(C.Kind)) + '\x1e';
  }

  void FreeRetired() {
    for (TIWControl* C : FRetired) FreeComponent(C);
    FRetired.clear();
  }

  TIWControl* Create(const TIWModalControl& C, TIWContainer* Parent) {
    TIWControl* W = CreateControl(C, Parent);
    const std::string N = C.Name;
    W->OnInputEvent = [this, N](TIWControl*, TIWInputEvent Event, const TIWBrowserEvent& B) {
      Fire(N, static_cast<unsigned>(Event) << 2, InputOf(B));
    };
    return W;
  }

  static TIWModalInput InputOf(const TIWBrowserEvent& B) {
    TIWModalInput I;
    // Which is read as a number and clamped to 0..65535. Text that is not a number gives 0.
    I.Key = static_cast<int>(std::clamp(std::atoll(B.Which.c_str()), 0LL, 65535LL));
    I.Char = B.Char;
    I.Shift = B.Shift;
    I.X = std::max(0, B.X);
    I.Y = std::max(0, B.Y);
    I.Button = B.Button;
    return I;
  }

  TIWControl* CreateControl(const TIWModalControl& C, TIWContainer* Parent) {
    const std::string N = C.Name;
    switch (C.Kind) {
      case TIWModalKind::Label: {
        auto* L = Add<TIWLabel>(N, Parent);
        // Handlers are attached only for the events the description asks for. A button always gets
        // a click handler, so its ModalResult can end the form.
        if (C.Events & meClick) L->OnClick = [this, N](TIWControl*) { Fire(N, meClick); };
        return L;
      }
      case TIWModalKind::Edit: {
        auto* E = Add<TIWEdit>(N, Parent);
        if (C.Events & meChange)
          E->OnAsyncChange = [this, N](TIWControl*, const TIWEventParams&) { Fire(N, meChange); };
        return E;
      }
      // A memo gets no handler; its text reaches the job only with another control's event.
      case TIWModalKind::Memo: return Add<TIWMemo>(N, Parent);
      case TIWModalKind::Button: {
        auto* B = Add<TIWButton>(N, Parent);
        B->OnClick = [this, N](TIWControl*) { Fire(N, meClick); };
        return B;
      }
      case TIWModalKind::CheckBox: {
        auto* K = Add<TIWCheckBox>(N, Parent);
        // One browser click reports both click and change, since a toggle is both.
        if (C.Events & (meClick | meChange)) K->OnClick = [this, N](TIWControl*) { Fire(N, meClick | meChange); };
        return K;
      }
      case TIWModalKind::RadioButton: {
        auto* R = Add<TIWRadioButton>(N, Parent);
        if (C.Events & (meClick | meChange)) R->OnClick = [this, N](TIWControl*) { Fire(N, meClick | meChange); };
        return R;
      }
      case TIWModalKind::ComboBox: {
        auto* B = Add<TIWComboBox>(N, Parent);
        if (C.Events & meChange) B->OnChange = [this, N](TIWControl*) { Fire(N, meChange); };
        return B;
      }
      case TIWModalKind::ListBox: {
        auto* L = Add<TIWListBox>(N, Parent);
        if (C.Events & meChange) L->OnChange = [this, N](TIWControl*) { Fire(N, meChange); };
        return L;
      }
      case TIWModalKind::Panel: return Add<TIWRegion>(N, Parent);
      case TIWModalKind::Image: {
        auto* I = Add<TIWImage>(N, Parent);
        if (C.Events & meClick) I->OnClick = [this, N](TIWControl*) { Fire(N, meClick); };
        return I;
      }
    }
    // Any kind the switch does not name is shown as a label.
    return Add<TIWLabel>(N, Parent);
  }

  static void PutControl(TIWControl& W, const TIWModalControl& C, const TIWFont& FormFont) {
    // Negative sizes are clamped to 0.
    W.SetBounds(C.Left, C.Top, std::max(0, C.Width), std::max(0, C.Height));
    W.Visible = C.Visible;
    W.Enabled = C.Enabled;
    W.Anchors = C.Anchors;
    W.Hint = C.Hint;
    W.ShowHint = C.ShowHint;
    W.Color = C.Color;
    W.Font = C.Font;
    W.InputEvents = (C.Events >> 2) & ieAll;
    // A control without its own font name or size takes the form's.
    if (W.Font.Name.empty()) W.Font.Name = FormFont.Name;
    if (W.Font.Size == 0) W.Font.Size = FormFont.Size;
    if (auto* L = dynamic_cast<TIWLabel*>(&W)) L->Caption = C.Caption;
    else if (auto* E = dynamic_cast<TIWEdit*>(&W)) {
      E->Text = C.Text;
      E->PasswordPrompt = C.Password;
      E->ReadOnly = C.ReadOnly;
    } else if (auto* M = dynamic_cast<TIWMemo*>(&W)) {
      M->Lines = SplitLines(C.Text);
      M->Editable = !C.ReadOnly;
    } else if (auto* B = dynamic_cast<TIWButton*>(&W)) B->Caption = C.Caption;
    else if (auto* K = dynamic_cast<TIWCheckBox*>(&W)) {
      K->Caption = C.Caption;
      K->Checked = C.Checked;
    } else if (auto* R = dynamic_cast<TIWRadioButton*>(&W)) {
      R->Caption = C.Caption;
      R->Group = C.Group;
      R->SetChecked(C.Checked);
    } else if (auto* X = dynamic_cast<TIWComboBox*>(&W)) {
      X->Items = C.Items;
      // An item index out of range is shown as no selection (-1).
      X->ItemIndex = C.ItemIndex >= 0 && C.ItemIndex < static_cast<int>(C.Items.size()) ? C.ItemIndex : -1;
    } else if (auto* L = dynamic_cast<TIWListBox*>(&W)) {
      L->Items = C.Items;
      L->MultiSelect = C.MultiSelect;
      L->ItemIndex = C.ItemIndex >= 0 && C.ItemIndex < static_cast<int>(C.Items.size()) ? C.ItemIndex : -1;
      L->Selected = C.Selected;
      // Selected flags beyond the items are dropped. A shorter list is kept as it is.
      if (L->Selected.size() > L->Items.size()) L->Selected.resize(L->Items.size());
    } else if (auto* I = dynamic_cast<TIWImage*>(&W)) {
      if (C.Picture.empty()) I->ClearPicture();
      else I->SetPicture(C.Picture, C.PictureType.empty() ? std::string("image/png") : C.PictureType);
    } else if (auto* P = dynamic_cast<TIWRegion*>(&W)) {
      P->BorderWidth = 1;
      P->BorderColor = clGray;
    }
  }

  TIWAppForm& FForm;
  std::shared_ptr<TIWModalHost::TState> FState;
  std::uint64_t FTicket;
  std::map<std::string, TIWControl*> FControls;
  std::string FShape;
  std::string FCaption;
  unsigned FEvents = 0;  // the window's own TIWModalEvent bits
  bool FCentred = true;
  int FLeft = 0, FTop = 0;
  std::string FDefault, FCancel, FFocus;  // the buttons Enter and Esc press; the control focused first
  std::vector<TIWControl*> FRetired;
};

}  // namespace

TIWModalHost::TIWModalHost(TIWWorker& Worker) : FState(std::make_shared<TState>()) { FState->Worker = &Worker; }

// Clearing Worker and Ticket means every window still on the page finds nothing to answer on its
// next event and closes.
TIWModalHost::~TIWModalHost() {
  std::lock_guard<std::mutex> lk(FState->Lock);
  FState->Worker = nullptr;
  FState->Ticket = 0;
  FState->Live = nullptr;
}

// Runs on the job's thread and blocks until this form is answered, or until Ask returns nothing,
// which gives mrCancel.
int TIWModalHost::ShowModal(TIWModalForm& Form) {
  TIWWorker* W = nullptr;
  std::uint64_t Ticket = 0;
  {
    std::lock_guard<std::mutex> lk(FState->Lock);
    W = FState->Worker;
    // With no worker, the form is cancelled without being shown.
    if (!W) return mrCancel;
    const std::uint64_t Job = W->JobNumber();
    if (Job != FState->Job) {
      FState->Job = Job;
      FState->Count = 0;
    }
    // Both limits throw before any state changes, so a refused form leaves no ticket behind.
    if (FState->Count >= MaxFormsPerJob)
      throw rt::Exception("Too many forms were opened (at most " + std::to_string(MaxFormsPerJob) + ").");
    if (Form.Controls.size() > static_cast<std::size_t>(MaxControlsPerForm))
      throw rt::Exception("The form has too many controls (at most " + std::to_string(MaxControlsPerForm) + ").");
    ++FState->Count;
    Form.ModalResult = mrNone;
    // Live points at the caller's form for the whole wait. Fire writes to it only on the job's
    // thread, after checking the ticket.
    FState->Live = &Form;
    FState->Shared = Snapshot(Form);
    Ticket = FState->Ticket = ++FState->Tickets;
  }
  int Result = mrCancel;
  const std::string Prefix = std::to_string(Ticket) + ":";
  for (;;) {
    const std::optional<std::string> A = W->Ask(ModalQuestion);
    if (!A) break;
    // Only an answer to this form counts.
    if (A->compare(0, Prefix.size(), Prefix) != 0) continue;
    int R = mrCancel;
    // For example, with ticket 3, the answer "3:2" gives 2. An unreadable number, or mrNone,
    // leaves mrCancel.
    if (rt::TryStrToInt(A->substr(Prefix.size()), R) && R != mrNone) Result = R;
    break;
  }
  {
    std::lock_guard<std::mutex> lk(FState->Lock);
    // Cleared before returning, so a later Fire for this ticket finds no live form and closes its
    // window.
    FState->Live = nullptr;
    FState->Ticket = 0;
  }
  Form.ModalResult = Result;
  return Result;
}

// Runs on the request side. It closes a window whose form is no longer waited for, then builds one
// for a waiting form that has none yet. Returns true only when it built one.
bool TIWModalHost::ShowWaiting(TIWApplication& App) {
  TIWModalForm F;
  std::uint64_t Ticket = 0;
  TModalWindow* Stale = nullptr;
  {
    std::lock_guard<std::mutex> lk(FState->Lock);
    // A window whose form nobody waits for any more (the job was cancelled or ended) goes.
    if (FState->Shown && static_cast<TModalWindow*>(FState->Shown)->Ticket() != FState->Ticket)
      Stale = static_cast<TModalWindow*>(FState->Shown);
  }
  // Close takes the lock itself, so it is called after the lock is released.
  if (Stale) Stale->Close();
  {
    std::lock_guard<std::mutex> lk(FState->Lock);
    // Nothing to build when there is no worker, no waiting form, or a window already built for
    // this ticket.
    if (!FState->Worker || FState->Ticket == 0 || FState->ShownTicket == FState->Ticket) return false;
    Ticket = FState->Ticket;
    F = FState->Shared;
  }
  if (FState->Worker->Question() != ModalQuestion) return false;
  TIWAppForm* Form = App.ActiveForm();
  if (!Form) return false;
  // A form without a name gets the window name "ModalForm".
  auto* Web = Form->Add<TModalWindow>(F.Name.empty() ? std::string("ModalForm") : F.Name, nullptr, *Form, FState,
                                      Ticket, F);
  std::lock_guard<std::mutex> lk(FState->Lock);
  // ShownTicket is set only now, so a failed check above lets a later call try again.
  FState->ShownTicket = Ticket;
  FState->Shown = Web;
  return true;
}

bool TIWModalHost::Waiting() const {
  std::lock_guard<std::mutex> lk(FState->Lock);
  return FState->Ticket != 0;
}

TIWControl* TIWModalHost::ShownWindow() const {
  std::lock_guard<std::mutex> lk(FState->Lock);
  return FState->Shown;
}

}  // namespace web
