/*
 * Keeps track of the session each thread is serving, and holds one session's forms, reply queues
 * and request state. A thread-local pointer gives the current session: TCurrentApplicationScope
 * sets and restores it, and WebApplication throws when it is unset. FForms owns the forms and
 * FStack orders them for display, with its last entry as the active form. ReleaseForm moves a form
 * into FReleased, and FlushReleased frees it there. Messages, init scripts and the download
 * address build up during a request, and the Take methods hand them over and empty them.
 */
#include "platform/web/Application.h"

#include <algorithm>

#include "platform/rt/SysUtils.h"
#include "platform/web/Cache.h"
#include "platform/web/Worker.h"

namespace web {
namespace {
// Thread-local, so each request thread sees only its own session; nullptr outside any scope.
thread_local TIWApplication* GCurrent = nullptr;
}

TIWApplication* CurrentApplication() noexcept { return GCurrent; }

TIWApplication* WebApplication() {
  if (!GCurrent) throw rt::Exception("No browser session is being served on this thread");
  return GCurrent;
}

// Saves the previous value so nested scopes restore it in reverse order as they end.
TCurrentApplicationScope::TCurrentApplicationScope(TIWApplication* app) noexcept : FPrevious(GCurrent) {
  GCurrent = app;
}

TCurrentApplicationScope::~TCurrentApplicationScope() { GCurrent = FPrevious; }

TIWApplication::TIWApplication() : FJobBoard(std::make_shared<TIWJobBoard>()) {}

TIWApplication::~TIWApplication() {
  // Forms and frames first: their handlers and destructors may still use the session data.
  FStack.clear();
  FReleased.clear();
  while (!FForms.empty()) FForms.pop_back();
  FreeAllComponents();
  // Drops cache items keyed by this pointer before the address can belong to another session.
  TIWAppCache::ReleaseOwner(this);
  FData.reset();
}

void TIWApplication::AdoptForm(std::unique_ptr<TIWAppForm> form) { FForms.push_back(std::move(form)); }

void TIWApplication::ShowForm(TIWAppForm* form) {
  // Erasing before pushing moves an already shown form to the top instead of adding it twice:
  // [A,B,C] with ShowForm(A) becomes [B,C,A].
  FStack.erase(std::remove(FStack.begin(), FStack.end(), form), FStack.end());
  FStack.push_back(form);
}

void TIWApplication::RemoveForm(TIWAppForm* form) {
  FStack.erase(std::remove(FStack.begin(), FStack.end(), form), FStack.end());
}

void TIWApplication::ReleaseForm(TIWAppForm* form) {
  RemoveForm(form);
  auto it = std::find_if(FForms.begin(), FForms.end(), [&](const auto& p) { return p.get() == form; });
  // A form this session does not own is only taken off the stack.
  if (it == FForms.end()) return;
  // Kept alive until FlushReleased, so a handler still running on the form does not lose it.
  FReleased.push_back(std::move(*it));
  FForms.erase(it);
}

void TIWApplication::FlushReleased() {
  // Released controls of every form, including those released in this request, are freed before
  // FReleased empties.
  for (const auto& form : FForms) form->FreeReleasedControls();
  for (const auto& form : FReleased) form->FreeReleasedControls();
  FReleased.clear();
}

void TIWApplication::ShowMessage(const std::string& text) { FMessages.push_back(text); }

void TIWApplication::AddToInitProc(const std::string& script) { FInitProcs.push_back(script); }

void TIWApplication::NewWindow(const std::string& url, const std::string& name, unsigned options) {
  // With the default options the string is
  // "toolbar=no,status=no,menubar=no,scrollbars=yes,resizable=yes".
  auto yn = [&](unsigned flag) { return (options & flag) ? "yes" : "no"; };
  std::string features = std::string("toolbar=") + yn(woButtons) + ",status=" + yn(woStatusBar) +
                         ",menubar=" + yn(woMenuBar) + ",scrollbars=" + yn(woScrollBars) +
                         ",resizable=" + yn(woResizable);
  if (options & woFullScreen) features += ",fullscreen=yes";
  FInitProcs.push_back("NewWindow(" + JsString(url) + ", " + JsString(name) + "," + JsString(features) + ");");
}

void TIWApplication::SendStream(std::string bytes, bool attachment, const std::string& contentType,
                                const std::string& fileName) {
  // An empty content type becomes application/octet-stream; a second call in one request replaces
  // the earlier download address.
  FDownload = TIWAppCache::AddBytes(this, std::move(bytes), contentType.empty() ? "application/octet-stream" : contentType,
                                    ContentDisposition(attachment, fileName));
}

void TIWApplication::SendStream(rt::TStream& stream, bool attachment, const std::string& contentType,
                                const std::string& fileName) {
  std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
  // Rewinds after taking the size, so the whole stream is sent whatever its position was; an empty
  // stream skips ReadBuffer.
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  SendStream(std::move(bytes), attachment, contentType, fileName);
}

void TIWApplication::BeginRequest(TIWRequest request, int formWidth, int formHeight) {
  FRequest = std::move(request);
  FResponse = TIWResponse{};
  ++FRequestSerial;
  // A non-positive size keeps the last reported value instead of resetting it to 0.
  if (formWidth > 0) FFormWidth = formWidth;
  if (formHeight > 0) FFormHeight = formHeight;
  // A hook may add or remove hooks: a copy runs.
  const auto Hooks = FRequestHooks;
  for (const auto& H : Hooks) H.second();
}

std::unique_lock<std::timed_mutex> TIWApplication::TryLockSession(bool& Got) {
  Got = true;
  // With no server lock, or on this session's own request thread where the lock is already held,
  // the lock comes back empty and Got stays true.
  if (FSessionLock == nullptr || CurrentApplication() == this) return {};
  // Never waits: when another request of this session holds the lock, Got becomes false.
  std::unique_lock<std::timed_mutex> Lock(*FSessionLock, std::try_to_lock);
  Got = Lock.owns_lock();
  return Lock;
}

void TIWApplication::AddRequestHook(const void* Owner, std::function<void()> Hook) {
  FRequestHooks.emplace_back(Owner, std::move(Hook));
}

void TIWApplication::RemoveRequestHook(const void* Owner) {
  // Removes every hook registered under that owner.
  std::erase_if(FRequestHooks, [&](const auto& H) { return H.first == Owner; });
}

// Hands out the queue and leaves it empty for the next reply.
std::vector<std::string> TIWApplication::TakeMessages() { return std::exchange(FMessages, {}); }
std::vector<std::string> TIWApplication::TakeInitProcs() { return std::exchange(FInitProcs, {}); }
std::string TIWApplication::TakeDownload() { return std::exchange(FDownload, {}); }

// ---- TIWAppForm ----

namespace {
std::function<TIWAppForm*(TIWApplication&)>& MainFactory() {
  // A function-local static is built on first use, so it exists whenever SetMainFormFactory runs.
  static std::function<TIWAppForm*(TIWApplication&)> f;
  return f;
}
}  // namespace

TIWAppForm::TIWAppForm(TIWApplication& app) : FApplication(app), FKey(NewControlKey()) {}

TIWAppForm::~TIWAppForm() { FreeAllComponents(); }

void TIWAppForm::SetMainFormFactory(std::function<TIWAppForm*(TIWApplication&)> factory) {
  MainFactory() = std::move(factory);
}

const std::function<TIWAppForm*(TIWApplication&)>& TIWAppForm::MainFormFactory() { return MainFactory(); }

void TIWAppForm::Render(THtml& h) const {
  h.Raw("<div id=\"iwForm\"").Attr("data-form", Name);
  h.Raw(" data-k=\"").Raw(std::to_string(FKey)).Raw("\"");
  if (OnDefaultAction) h.Raw(" data-default=\"1\"");
  if (OnResize) h.Raw(" data-resize=\"1\"");
  if (OnKeyDown && !KeyPreview.empty()) {
    std::string keys;
    // KeyPreview {13,27} gives "13,27".
    for (int k : KeyPreview) keys += (keys.empty() ? "" : ",") + std::to_string(k);
    h.Raw(" data-keys=\"").Raw(keys).Raw("\"");
    std::string entryKeys;
    // Only keys in both lists are written: EntryKeyPreview {27,9} with KeyPreview {13,27} gives
    // "27", and no overlap writes nothing.
    for (int k : EntryKeyPreview)
      if (std::find(KeyPreview.begin(), KeyPreview.end(), k) != KeyPreview.end())
        entryKeys += (entryKeys.empty() ? "" : ",") + std::to_string(k);
    if (!entryKeys.empty()) h.Raw(" data-ekeys=\"").Raw(entryKeys).Raw("\"");
  }
  if (PasteTarget != nullptr) h.Raw(" data-paste=\"").Raw(std::to_string(PasteTarget->Key())).Raw("\"");
  // A negative Height is written as 0.
  h.Raw(" style=\"min-height:").Raw(std::to_string(std::max(Height, 0))).Raw("px\">");
  TIWRenderContext ctx;
  ctx.RenderInvisible = RenderInvisibleControls;
  RenderChildren(h, ctx);
  h.Raw("</div>");
}

std::vector<std::string> TIWAppForm::TakeInitProcs() { return std::exchange(FInitProcs, {}); }

void TIWAppForm::ReleaseControl(TIWControl* control) {
  // Null and repeated controls are ignored, so each control is freed once; it is hidden at once
  // and freed later.
  if (!control || std::find(FReleasedControls.begin(), FReleasedControls.end(), control) != FReleasedControls.end()) return;
  control->Visible = false;
  FReleasedControls.push_back(control);
}

void TIWAppForm::FreeReleasedControls() {
  // Empties the list before freeing, so the loop walks a copy that cannot change.
  for (TIWControl* c : std::exchange(FReleasedControls, {})) FreeComponent(c);
}

}  // namespace web
