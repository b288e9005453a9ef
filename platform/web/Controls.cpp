/*
 * Builds the controls of a web page on the server side. Each TIWControl writes its own HTML, turns
 * browser events into calls of its handlers and takes back values the browser sends. Controls hang
 * in TIWContainer trees through SetParent, and containers render their children in list order.
 * RenderKept reuses a control's last markup while a byte dump of its render state hashes the same.
 * TIWComponentOwner owns controls, and a thread's outermost TIWEventScope keeps controls freed
 * during an event alive until that scope ends; keys from NewControlKey tie markup back to
 * controls, tree nodes and menu items.
 */
#include "platform/web/Controls.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/rt/SysUtils.h"
#include "platform/web/ReplyParts.h"

namespace web {

// Keys start at 1 and grow by one per call across all threads, so 0 is never handed out; relaxed
// order is enough because only uniqueness is needed.
std::uint64_t NewControlKey() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Linear search where the first pair with this name wins; a missing name gives an empty string,
// the same as a name that is present with an empty value.
std::string TIWEventParams::Values(const std::string& name) const {
  for (const auto& [n, v] : FItems)
    if (n == name) return v;
  return {};
}

// The name goes out as given and only the value is escaped, so callers pass fixed attribute names.
// Returns *this so that calls chain.
THtml& THtml::Attr(std::string_view name, std::string_view value) {
  FOut += ' ';
  FOut.append(name);
  FOut += "=\"";
  AppendHtmlEscaped(FOut, value);
  FOut += '"';
  return *this;
}

namespace {

std::string Px(int v) { return std::to_string(v) + "px"; }

// Appends the decimal text of v.
template <class T>
void AppendInt(std::string& s, T v) {
  // 24 characters hold the decimal text of any 64-bit integer (at most 20 digits plus a sign), so
  // to_chars cannot run out of room here.
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}

// Appends "key" v "px;".
void AppendPx(std::string& s, std::string_view key, int v) {
  s += key;
  AppendInt(s, v);
  s += "px;";
}

// Standard Base64 with '=' padding. Each 3 input bytes give 4 characters; a tail of 1 byte gives 2
// characters and "==", a tail of 2 bytes gives 3 characters and "=". A 4-byte input thus gives 8
// characters: 4 for the first three bytes and 4 for the last one.
std::string Base64(const std::string& in) {
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // The test i + 2 < size keeps this loop to whole groups of three; the tail of one or two bytes
  // is handled below.
  for (; i + 2 < in.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += tbl[(n >> 18) & 63];
    out += tbl[(n >> 12) & 63];
    out += tbl[(n >> 6) & 63];
    out += tbl[n & 63];
  }
  // The unused low bits of n stay zero, so the last real character carries only bits of bytes that
  // are present.
  if (i < in.size()) {
    unsigned n = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += tbl[(n >> 18) & 63];
    out += tbl[(n >> 12) & 63];
    out += i + 1 < in.size() ? tbl[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The browser's text has LF line ends; the forms' texts use CR LF.
std::string ToLf(const std::string& s) {
  // Every lone CR and every CR LF pair becomes one LF, and lone LFs pass unchanged: "a\r\nb\rc"
  // gives "a\nb\nc".
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Left alignment is the browser's default, so it adds nothing.
const char* AlignCss(TAlignment a) {
  switch (a) {
    case taCenter: return "text-align:center;";
    case taRightJustify: return "text-align:right;";
    default: return "";
  }
}

// Appends the font's CSS as a style attribute carries it: the name (of which only letters,
// digits, blanks, '-' and '_' are kept) between quotes, escaped.
void AppendFontCss(std::string& s, const TIWFont& f) {
  if (!f.Name.empty()) {
    // The name sits inside a double-quoted style attribute, so its own quotes are written as the
    // &#39; entity. The character filter keeps out anything that could close the quote or the
    // declaration.
    s += "font-family:&#39;";
    for (char c : f.Name)
      if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_') s += c;
    s += "&#39;,Arial,sans-serif;";
  }
  // Sizes are in points; zero or a negative size writes nothing and leaves the inherited size.
  if (f.Size > 0) {
    s += "font-size:";
    AppendInt(s, f.Size);
    s += "pt;";
  }
  if (f.Color != clNone) {
    s += "color:";
    AppendColorCss(s, f.Color);
    s += ';';
  }
  if (f.Bold) s += "font-weight:bold;";
  if (f.Italic) s += "font-style:italic;";
  if (f.Underline) s += "text-decoration:underline;";
}

// The parts of a render state, one after another; each text with its length, so that two states
// write equal bytes only when every value is equal.
void PutText(std::string& out, std::string_view text) {
  // The length goes first, as four bytes in the machine's own order. Without it, "ab" followed by
  // "c" and "a" followed by "bc" would write the same bytes.
  const auto n = static_cast<std::uint32_t>(text.size());
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out.append(text);
}

// Writes each value's raw bytes in argument order, with no padding between them. Only arithmetic
// types pass the static_assert, so no pointer or object bytes ever enter a state.
template <class... T>
void PutValues(std::string& out, T... values) {
  static_assert((std::is_arithmetic_v<T> && ...));
  char bytes[(sizeof(T) + ... + 0)];
  char* p = bytes;
  ((std::memcpy(p, &values, sizeof values), p += sizeof values), ...);
  out.append(bytes, sizeof bytes);
}

// Bytes are uppercased one at a time with the C character functions, so only single-byte letters
// change.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// ---- TIWControl ----

TIWControl::TIWControl(std::string name) : FName(std::move(name)), FKey(NewControlKey()) {}

// Leaves the parent's child list before the object dies, so the parent never holds a dangling
// pointer to it.
TIWControl::~TIWControl() { SetParent(nullptr); }

void TIWControl::SetBounds(int left, int top, int width, int height) {
  Left = left;
  Top = top;
  Width = width;
  Height = height;
}

// Setting the same parent again does nothing, so a control is never listed twice. Removing and
// then appending puts a moved control last in its new parent's list, which is also its place in
// render order.
void TIWControl::SetParent(TIWContainer* parent) {
  if (parent == FParent) return;
  if (FParent) {
    auto& list = FParent->FChildren;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  FParent = parent;
  if (FParent) FParent->FChildren.push_back(this);
}

// A control counts as shown only when it and every container up the chain show; a control without
// a parent counts as shown whenever it is Visible.
bool TIWControl::IsShowing() const {
  if (!Visible) return false;
  return !FParent || FParent->ContainerShowing();
}

void TIWControl::AppendBoxStyle(std::string& s, bool paintColor) const {
  // Every control of every page comes through here: appended in place, no temporaries.
  if (!(Anchors & (akLeft | akRight))) {
    // Keeps the horizontal centre in the parent, never left of its edge.
    s += "left:max(0px,calc(50% - ";
    // Half the width is written with the odd half pixel kept: Width 101 writes "calc(50% -
    // 50.5px)" and Width 100 writes "calc(50% - 50px)".
    AppendInt(s, Width / 2);
    s += (Width % 2) ? ".5px));" : "px));";
  } else {
    // A box anchored left, right or both is placed at its designed Left.
    AppendPx(s, "left:", Left);
  }
  AppendPx(s, "top:", Top);
  // Zero or negative sizes are left out, so the browser sizes the box from its content.
  if (Width > 0) AppendPx(s, "width:", Width);
  if (Height > 0) AppendPx(s, "height:", Height);
  if (ZIndex != 0) {
    s += "z-index:";
    AppendInt(s, ZIndex);
    s += ';';
  }
  // Hidden controls still get markup when a context renders invisible ones; CSS keeps them out of
  // sight.
  if (!Visible) s += "display:none;";
  // Frames pass false, so a frame's own Color never paints.
  if (paintColor && Color != clNone) {
    s += "background-color:";
    AppendColorCss(s, Color);
    s += ';';
  }
}

void TIWControl::AppendFontStyle(std::string& out) const { AppendFontCss(out, Font); }

// Joins the parts with ", ": AccessibleName first, then the text of each linked caption. For
// example, "  First\r\n name " adds "First name".
std::string TIWControl::SpokenName() const {
  std::string name;
  auto add = [&](std::string_view text) {
    // A caption broken over lines reads as one line; blanks around it are not read.
    std::string part;
    for (char c : text) {
      const bool blank = c == ' ' || c == '\r' || c == '\n' || c == '\t';
      if (!blank) part += c;
      else if (!part.empty() && part.back() != ' ') part += ' ';
    }
    // Drops the separator left by blanks at the end. Leading blanks never start a part, because a
    // blank is kept only after text.
    if (!part.empty() && part.back() == ' ') part.pop_back();
    if (part.empty()) return;
    if (!name.empty()) name += ", ";
    name += part;
  };
  add(AccessibleName);
  for (const TIWControl* c : Captions)
    if (c) add(c->CaptionText());
  // The fallbacks apply only when no caption controls are linked at all; linked captions whose
  // text is empty leave the name empty.
  if (name.empty() && Captions.empty()) {
    // An entry without any caption (a report author's form may place none) reads its hint, else
    // the name its author gave it: never nothing.
    if (const TIWControl* c = CaptionBeside()) add(c->CaptionText());
    else if (NamedByCaption()) add(Hint.empty() ? FName : Hint);
  }
  return name;
}

// Picks a visible sibling that has caption text and a positive width. A candidate on the same line
// to the left wins over one above; the left one may end at most 4 px past this control's left
// edge. With this control at Left 200, a label spanning 40..120 on its line is 80 px away and
// counts.
const TIWControl* TIWControl::CaptionNearby() const {
  if (!FParent) return nullptr;
  // A caption as far as this from the control's left edge still stands beside it; one above it
  // as far as this from its top edge stands over it.
  constexpr int MaxGapLeft = 160, MaxGapAbove = 16;
  // A control without a height counts as 20 px tall, so zero-height labels still have a line to
  // share.
  const auto bottom = [](const TIWControl& c) { return c.Top + (c.Height > 0 ? c.Height : 20); };
  const TIWControl *left = nullptr, *above = nullptr;
  for (const TIWControl* c : FParent->FChildren) {
    if (c == this || !c->Visible || c->Width <= 0 || c->CaptionText().empty()) continue;
    const int right = c->Left + c->Width;
    const bool besideLine = c->Top < bottom(*this) && bottom(*c) > Top;
    // Among several candidates on the left, the one whose right edge is closest wins.
    if (besideLine && right <= Left + 4 && Left - right <= MaxGapLeft) {
      if (!left || right > left->Left + left->Width) left = c;
    } else if (bottom(*c) <= Top + 2 && Top - bottom(*c) <= MaxGapAbove && c->Left < Left + Width && right > Left) {
      // A caption above must end at most 2 px below this control's top and at most 16 px above it,
      // and must overlap it horizontally; the lowest such caption wins.
      if (!above || bottom(*c) > bottom(*above)) above = c;
    }
  }
  return left ? left : above;
}

// Returns the plain name, unless the control lies inside a frame and another control under the
// same root carries the same name. In that case the nearest frame's name is put in front, as in
// "Frame1_Edit1". The root's RendersHiddenControls decides whether hidden controls count as a
// clash.
std::string TIWControl::ElementId() const {
  const TIWContainer* frame = nullptr;
  const TIWContainer* root = FParent;
  // Walks up through containers that are also controls: the last container reached is the root,
  // and the first frame met is the nearest frame.
  for (const TIWContainer* at = FParent; at; at = at->AsControlConst() ? at->AsControlConst()->Parent() : nullptr) {
    root = at;
    if (!frame && dynamic_cast<const TIWFrame*>(at)) frame = at;
  }
  if (!frame) return FName;
  const bool hiddenToo = root->RendersHiddenControls();
  bool clash = false;
  root->ForEachControl([&](TIWControl& c) {
    clash = clash || (&c != this && c.FName == FName && (hiddenToo || c.IsShowing()));
  });
  if (!clash) return FName;
  return dynamic_cast<const TIWFrame*>(frame)->Name() + "_" + FName;
}

namespace {

// A widget attribute's name as the page may carry it: a role, a tab stop or an ARIA state.
bool WidgetAttributeName(std::string_view name) {
  // Only these names are written into the tag. After "aria-" there must be lowercase letters and
  // hyphens only, and "aria-" alone is too short.
  if (name == "role" || name == "tabindex") return true;
  if (name.size() <= 5 || name.substr(0, 5) != "aria-") return false;
  for (char c : name)
    if (!(c == '-' || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// Pairs with any other name are skipped silently.
void AppendWidgetAttributes(THtml& h, const std::vector<std::pair<std::string, std::string>>& list) {
  for (const auto& [name, value] : list)
    if (WidgetAttributeName(name)) h.Attr(name, value);
}

}  // namespace

// Each value here is one that the base markup written by OpenTag reads; derived states append
// their own values after it. The element id and the spoken name are computed, so sibling or
// caption changes that alter them also change the state.
void TIWControl::WriteBaseState(std::string& out) const {
  PutText(out, ElementId());
  PutText(out, SpokenName());
  for (const auto& [name, value] : WidgetAttributes) {
    PutText(out, name);
    PutText(out, value);
  }
  PutValues(out, Left, Top, Width, Height, ZIndex, Anchors, Visible, Enabled, Color, Font.Size, Font.Color, Font.Bold,
            Font.Italic, Font.Underline);
  PutText(out, Font.Name);
  PutText(out, Hint);
  PutValues(out, ShowHint);
  PutText(out, ScriptOnClick);
  // The markup depends only on whether a handler exists, not on which one, so only that is
  // recorded.
  PutValues(out, InputEvents, static_cast<bool>(OnInputEvent));
}

void TIWControl::AppendInputEvents(THtml& h) const {
  // Without a handler no events are announced, whatever InputEvents holds, and bits outside ieAll
  // are dropped.
  const unsigned events = OnInputEvent ? (InputEvents & ieAll) : 0u;
  if (events == 0) return;
  h.Raw(" data-ev=\"");
  AppendInt(h.Out(), events);
  h.Raw("\"");
}

// A control whose WriteRenderState returns false is rendered afresh every time and keeps nothing.
void TIWControl::RenderKept(THtml& h, const TIWRenderContext& ctx) const {
  // Written into memory kept by the thread; the control keeps the state's hash only (a form keeps
  // the markup of a hundred controls and more for every session).
  thread_local std::string written;
  written.clear();
  if (!WriteRenderState(written)) {
    Render(h, ctx);
    return;
  }
  // Equal hashes of the state stand for equal markup, so the kept markup is written as it is.
  const std::uint64_t state = TextHash(written);
  // Empty kept markup means this control has not been rendered yet.
  if (!FKeptMarkup.empty() && state == FKeptState) {
    h.Raw(FKeptMarkup);
#ifndef NDEBUG
    // Every test renders afresh too: a state that leaves out something Render reads stops here.
    THtml fresh;
    Render(fresh, ctx);
    if (fresh.Str() != FKeptMarkup) {
      std::fprintf(stderr, "Control %s: its render state misses something its markup shows\n", FName.c_str());
      std::abort();
    }
#endif
    return;
  }
  // Only the bytes this Render appends are kept, counted from the size before it.
  const std::size_t at = h.Str().size();
  Render(h, ctx);
  FKeptMarkup.assign(h.Str(), at);
  FKeptState = state;
}

// Writes the opening tag up to its attributes and leaves it open; callers add their own attributes
// and the closing '>'. The extraStyle parts go through Text and so are escaped, unlike the box and
// font CSS.
void TIWControl::OpenTag(THtml& h, const char* tag, std::initializer_list<std::string_view> extraStyle) const {
  h.Raw("<").Raw(tag);
  h.Attr("id", ElementId());
  // The box and the font are numbers, colours and names of CSS properties: nothing to escape.
  std::string& out = h.Out();
  out += " data-k=\"";
  AppendInt(out, FKey);
  out += "\" class=\"iw\" style=\"";
  AppendBoxStyle(out);
  AppendFontStyle(out);
  for (std::string_view extra : extraStyle) h.Text(extra);
  out += '"';
  // The title appears only when ShowHint is set; a hint can still be read through the fallback in
  // SpokenName.
  if (!Hint.empty() && ShowHint) h.Attr("title", Hint);
  if (const std::string name = SpokenName(); !name.empty()) h.Attr("aria-label", name);
  if (!ScriptOnClick.empty()) h.Attr("data-js", ScriptOnClick);
  AppendInputEvents(h);
  AppendWidgetAttributes(h, WidgetAttributes);
}

// Returns the first pair with this name, or null. The pointer stays valid only while
// WidgetAttributes is not changed.
const std::string* TIWControl::WidgetAttribute(std::string_view name) const {
  for (const auto& [n, v] : WidgetAttributes)
    if (n == name) return &v;
  return nullptr;
}

// ---- TIWContainer ----

TIWContainer::~TIWContainer() {
  // Children outlive their container as orphans; clearing their parent pointers keeps their
  // destructors from touching this list.
  for (TIWControl* c : FChildren) c->FParent = nullptr;
  FChildren.clear();
}

// Visits every control depth first even after a hit, and returns the first match in that order (a
// parent before its children). Returns null when no control has the name.
TIWControl* TIWContainer::FindControl(const std::string& name) const {
  TIWControl* found = nullptr;
  ForEachControl([&](TIWControl& c) {
    if (!found && c.Name() == name) found = &c;
  });
  return found;
}

TIWControl* TIWContainer::FindByKey(std::uint64_t key) const {
  TIWControl* found = nullptr;
  ForEachControl([&](TIWControl& c) {
    if (!found && c.Key() == key) found = &c;
  });
  return found;
}

// Pre-order: each control comes before its own children, and siblings come in list order.
void TIWContainer::ForEachControl(const std::function<void(TIWControl&)>& fn) const {
  for (TIWControl* c : FChildren) {
    fn(*c);
    if (TIWContainer* inner = c->AsContainer()) inner->ForEachControl(fn);
  }
}

// Each child's markup is cut off as a piece of its own, and the end of the list is cut off too.
void TIWContainer::RenderChildren(THtml& h, const TIWRenderContext& ctx) const {
  for (const TIWControl* c : FChildren) {
    // Invisible children are skipped unless the context asks for them; when they are written,
    // AppendBoxStyle hides them with display:none.
    if (!c->Visible && !ctx.RenderInvisible) continue;
    h.Cut();
    c->RenderKept(h, ctx);
  }
  h.Cut();
}

// ---- TIWComponentOwner ----

TIWComponentOwner::~TIWComponentOwner() { FreeAllComponents(); }

// Frees in reverse order of creation. Each pointer leaves the vector before its control dies, so a
// destructor that frees other components of this owner finds the list consistent.
void TIWComponentOwner::FreeAllComponents() {
  while (!FComponents.empty()) {
    std::unique_ptr<TIWControl> last = std::move(FComponents.back());
    FComponents.pop_back();
    last.reset();
  }
}

// Throws EInvalidPointer for a control this owner does not hold, and leaves the list unchanged.
void TIWComponentOwner::FreeComponent(TIWControl* control) {
  auto it = std::find_if(FComponents.begin(), FComponents.end(),
                         [&](const std::unique_ptr<TIWControl>& p) { return p.get() == control; });
  if (it == FComponents.end()) throw rt::EInvalidPointer("The control does not belong to this owner");
  std::unique_ptr<TIWControl> gone = std::move(*it);
  FComponents.erase(it);
  // During an event the control is hidden, detached and kept alive until the event scope ends, so
  // the handler that freed it can still reach it. Without a scope, the control dies when this
  // function returns.
  if (TIWEventScope* event = TIWEventScope::Current()) {
    gone->Visible = false;
    gone->SetParent(nullptr);
    event->Keep(std::move(gone));
  }
}

// ---- TIWEventScope ----

namespace {
thread_local TIWEventScope* GEventScope = nullptr;
}

// Only the outermost scope on the thread registers itself; nested scopes stay inert, so every kept
// control waits for the outermost one.
TIWEventScope::TIWEventScope() {
  if (GEventScope) return;
  GEventScope = this;
  FOuter = true;
}

// The destructor of an inner scope does nothing.
TIWEventScope::~TIWEventScope() {
  if (!FOuter) return;
  // A control freed now may free others (a frame its own): they go at once, no scope is held.
  GEventScope = nullptr;
  // Kept controls are freed last first, in reverse order of being kept.
  while (!FFreed.empty()) {
    std::unique_ptr<TIWControl> last = std::move(FFreed.back());
    FFreed.pop_back();
    last.reset();
  }
}

TIWEventScope* TIWEventScope::Current() { return GEventScope; }

// Takes ownership; the control lives until the outermost scope ends.
void TIWEventScope::Keep(std::unique_ptr<TIWControl> control) { FFreed.push_back(std::move(control)); }

// ---- Controls ----

void TIWLabel::Render(THtml& h, const TIWRenderContext&) const {
  // pre keeps lines and spaces as typed; pre-wrap keeps them and also wraps at the box's width.
  OpenTag(h, "span", {WordWrap ? "white-space:pre-wrap;" : "white-space:pre;", AlignCss(Alignment),
                      OnClick ? "cursor:pointer;" : ""});
  if (OnClick) h.Raw(" data-click=\"1\"");
  h.Raw(">");
  // Converting only when a CR appears saves a copy in the common case.
  if (Caption.find('\r') == std::string::npos) h.Text(Caption);
  else h.Text(ToLf(Caption));
  h.Raw("</span>");
}

// Browser event types are plain strings; any other type is ignored.
void TIWLabel::HandleEvent(const TIWBrowserEvent& e) {
  if (e.Type == "click" && OnClick) OnClick(this);
}

bool TIWLabel::WriteRenderState(std::string& out) const {
  // A derived class may render more than this state holds, so for it the state is refused and the
  // markup is rebuilt each time. The same check recurs in each WriteRenderState below.
  if (typeid(*this) != typeid(TIWLabel)) return false;
  WriteBaseState(out);
  PutValues(out, static_cast<int>(Alignment), WordWrap, static_cast<bool>(OnClick));
  PutText(out, Caption);
  return true;
}

void TIWEdit::Render(THtml& h, const TIWRenderContext&) const {
  OpenTag(h, "input");
  // Password fields also turn autocomplete off.
  h.Raw(PasswordPrompt ? " type=\"password\" autocomplete=\"off\" data-v=\"1\"" : " type=\"text\" data-v=\"1\"")
      .Attr("value", Text);
  if (ReadOnly) h.Raw(" readonly");
  if (!Enabled) h.Raw(" disabled");
  if (OnAsyncKeyDown) h.Raw(" data-key=\"1\"");
  if (OnAsyncChange) h.Raw(" data-change=\"1\"");
  h.Raw(">");
}

bool TIWEdit::WriteRenderState(std::string& out) const {
  if (typeid(*this) != typeid(TIWEdit)) return false;
  WriteBaseState(out);
  PutValues(out, ReadOnly, PasswordPrompt, static_cast<bool>(OnAsyncKeyDown), static_cast<bool>(OnAsyncChange));
  PutText(out, Text);
  return true;
}

// A "key" event goes to OnAsyncKeyDown and a "change" event to OnAsyncChange. Any other type, or a
// type whose handler is unset, returns at once.
void TIWEdit::HandleEvent(const TIWBrowserEvent& e) {
  const bool key = e.Type == "key";
  if (!(key ? OnAsyncKeyDown : OnAsyncChange) || (!key && e.Type != "change")) return;
  TIWEventParams params;
  // The handler gets the current text under the control's name, IW_Action with the name uppercased
  // ("Edit1" gives "EDIT1") and, for keys, the browser's Which value as sent.
  params.Add(Name(), Text);
  params.Add("IW_Action", Upper(Name()));
  if (key) params.Add("Which", e.Which);
  (key ? OnAsyncKeyDown : OnAsyncChange)(this, params);
}

// An out-of-range ItemIndex, including -1, gives an empty text.
std::string TIWComboBox::Text() const {
  if (ItemIndex < 0 || ItemIndex >= static_cast<int>(Items.size())) return {};
  return Items[static_cast<std::size_t>(ItemIndex)];
}

// Selects the first item equal to text, or nothing (-1); an empty combo box always ends at -1.
void TIWComboBox::SetText(const std::string& text) {
  auto it = std::find(Items.begin(), Items.end(), text);
  ItemIndex = it == Items.end() ? -1 : static_cast<int>(it - Items.begin());
}

void TIWComboBox::Render(THtml& h, const TIWRenderContext&) const {
  OpenTag(h, "select");
  h.Raw(" data-v=\"1\"");
  if (!Enabled) h.Raw(" disabled");
  if (OnChange) h.Raw(" data-change=\"1\"");
  // data-none marks a box without a selection, because a select element otherwise shows its first
  // option as chosen.
  const bool none = ItemIndex < 0 || ItemIndex >= static_cast<int>(Items.size());
  if (none) h.Raw(" data-none=\"1\"");
  h.Raw(">");
  for (std::size_t i = 0; i < Items.size(); ++i) {
    h.Raw("<option value=\"");
    // Option values are item indexes, not texts; ApplyValue reads them back.
    AppendInt(h.Out(), i);
    h.Raw("\"");
    if (static_cast<int>(i) == ItemIndex) h.Raw(" selected");
    h.Raw(">").Text(Items[i]).Raw("</option>");
  }
  h.Raw("</select>");
}

bool TIWComboBox::WriteRenderState(std::string& out) const {
  if (typeid(*this) != typeid(TIWComboBox)) return false;
  WriteBaseState(out);
  // Items.size() is written as a size_t, so lists of different lengths never write equal states.
  PutValues(out, ItemIndex, static_cast<bool>(OnChange), Items.size());
  for (const std::string& item : Items) PutText(out, item);
  return true;
}

// The browser's value is an option index. A negative, too large or non-numeric value clears the
// selection to -1 instead of throwing.
void TIWComboBox::ApplyValue(const std::string& value) {
  try {
    const int i = std::stoi(value);
    ItemIndex = (i >= 0 && i < static_cast<int>(Items.size())) ? i : -1;
  } catch (const std::exception&) {
    ItemIndex = -1;
  }
}

void TIWComboBox::HandleEvent(const TIWBrowserEvent& e) {
  if (e.Type == "change" && OnChange) OnChange(this);
}

// A single-select box takes its selection from ItemIndex alone. A multi-select box takes it from
// Selected, where a missing entry counts as unselected.
bool TIWListBox::IsSelected(int index) const {
  if (index < 0 || index >= static_cast<int>(Items.size())) return false;
  if (!MultiSelect) return index == ItemIndex;
  return static_cast<std::size_t>(index) < Selected.size() && Selected[static_cast<std::size_t>(index)];
}

void TIWListBox::Render(THtml& h, const TIWRenderContext&) const {
  OpenTag(h, "select");
  h.Raw(" size=\"");
  // A size of at least 2 keeps the select a list even with zero or one item; with size 1 a browser
  // shows a drop-down instead.
  AppendInt(h.Out(), std::max<std::size_t>(2, Items.size()));
  h.Raw("\" data-v=\"1\"");
  if (MultiSelect) h.Raw(" multiple");
  if (!Enabled) h.Raw(" disabled");
  if (OnChange) h.Raw(" data-change=\"1\"");
  h.Raw(">");
  for (std::size_t i = 0; i < Items.size(); ++i) {
    h.Raw("<option value=\"");
    AppendInt(h.Out(), i);
    h.Raw("\"");
    if (IsSelected(static_cast<int>(i))) h.Raw(" selected");
    h.Raw(">").Text(Items[i]).Raw("</option>");
  }
  h.Raw("</select>");
}

bool TIWListBox::WriteRenderState(std::string& out) const {
  if (typeid(*this) != typeid(TIWListBox)) return false;
  WriteBaseState(out);
  PutValues(out, ItemIndex, MultiSelect, static_cast<bool>(OnChange), Items.size());
  // The selection is written as IsSelected computes it, the same values that Render marks.
  for (std::size_t i = 0; i < Items.size(); ++i) PutValues(out, IsSelected(static_cast<int>(i)));
  for (const std::string& item : Items) PutText(out, item);
  return true;
}

// The value is a comma-separated list of option indexes. With four items, "3,1,x" selects 1 and 3,
// and ItemIndex becomes 1, the smallest. Bad or out-of-range fields are skipped, and an empty
// value gives -1.
void TIWListBox::ApplyValue(const std::string& value) {
  const int count = static_cast<int>(Items.size());
  std::vector<bool> chosen(Items.size(), false);
  int first = -1;
  std::size_t at = 0;
  // At most one index per item is read: a longer list cannot cost more than the items do.
  for (int n = 0; at < value.size() && n < count; ++n) {
    std::size_t end = value.find(',', at);
    if (end == std::string::npos) end = value.size();
    int i = -1;
    const std::from_chars_result r = std::from_chars(value.data() + at, value.data() + end, i);
    // from_chars must use up the whole field, so fields such as " 1" or "1a" are skipped.
    if (r.ec == std::errc() && r.ptr == value.data() + end && i >= 0 && i < count) {
      chosen[static_cast<std::size_t>(i)] = true;
      if (first < 0 || i < first) first = i;
    }
    at = end + 1;
  }
  ItemIndex = first;
  // A single-select box keeps only ItemIndex, and its Selected is left as it was.
  if (MultiSelect) Selected = std::move(chosen);
}

void TIWListBox::HandleEvent(const TIWBrowserEvent& e) {
  if (e.Type == "change" && OnChange) OnChange(this);
}

// Checking unchecks every other radio button of the same Group anywhere under the topmost
// container. Unchecking, or an empty Group, touches no other button. The other buttons have
// FChecked changed directly, without running this method again.
void TIWRadioButton::SetChecked(bool value) {
  FChecked = value;
  if (!value || Group.empty()) return;
  // Unchecks the others of the group on the same form.
  TIWContainer* root = Parent();
  while (root && root->AsControl() && root->AsControl()->Parent()) root = root->AsControl()->Parent();
  // root is the topmost container reached by climbing through containers that are controls; a
  // button without a parent unchecks nobody.
  if (!root) return;
  root->ForEachControl([&](TIWControl& c) {
    if (auto* rb = dynamic_cast<TIWRadioButton*>(&c); rb && rb != this && rb->Group == Group) rb->FChecked = false;
  });
}

namespace {
// Radio buttons and check boxes: a positioned label holding the input (which carries the id).
// The label's style attribute is open when it is called.
template <class T>
void RenderCheckable(const T& c, THtml& h, const char* type, const std::string& group, bool checked,
                     const std::string& caption) {
  // Closes the style attribute that the caller left open.
  h.Raw("\"");
  if (!c.Hint.empty() && c.ShowHint) h.Attr("title", c.Hint);
  // Input events of the whole box (caption too) go to the input's key.
  if (c.OnInputEvent && (c.InputEvents & ieAll)) {
    // Input events of the whole label, caption included, are reported under the input's key, given
    // here in data-ek.
    h.Raw(" data-ek=\"");
    AppendInt(h.Out(), c.Key());
    h.Raw("\" data-ev=\"");
    AppendInt(h.Out(), c.InputEvents & ieAll);
    h.Raw("\"");
  }
  // The input, not the label, carries the id, the key and the spoken name.
  h.Raw("><input type=\"").Raw(type).Raw("\"").Attr("id", c.ElementId());
  if (const std::string name = c.SpokenName(); !name.empty()) h.Attr("aria-label", name);
  h.Raw(" data-k=\"");
  AppendInt(h.Out(), c.Key());
  h.Raw("\" data-v=\"1\" data-change=\"1\"");
  // Inputs that share a name attribute form one browser radio group; check boxes pass an empty
  // group and get no name.
  if (!group.empty()) h.Attr("name", "g_" + group);
  if (checked) h.Raw(" checked");
  if (!c.Enabled) h.Raw(" disabled");
  if (!c.ScriptOnClick.empty()) h.Attr("data-js", c.ScriptOnClick);
  h.Raw("><span>").Text(caption).Raw("</span></label>");
}
}  // namespace

// The label opens here with its style attribute still open; RenderCheckable finishes it.
void TIWRadioButton::Render(THtml& h, const TIWRenderContext&) const {
  h.Raw("<label class=\"iw iwCheck\" style=\"");
  AppendBoxStyle(h.Out());
  AppendFontStyle(h.Out());
  RenderCheckable(*this, h, "radio", Group, FChecked, Caption);
}

bool TIWRadioButton::WriteRenderState(std::string& out) const {
  if (typeid(*this) != typeid(TIWRadioButton)) return false;
  WriteBaseState(out);
  PutValues(out, FChecked);
  PutText(out, Group);
  PutText(out, Caption);
  return true;
}

// A change or a click checks this button, which unchecks its group, before OnClick runs.
void TIWRadioButton::HandleEvent(const TIWBrowserEvent& e) {
  if (e.Type != "change" && e.Type != "click") return;
  SetChecked(true);
  if (OnClick) OnClick(this);
}

void TIWCheckBox::Render(THtml& h, const TIWRenderContext&) const {
  h.Raw("<label class=\"iw iwCheck\" style=\"");
  AppendBoxStyle(h.Out());
  AppendFontStyle(h.Out());
  RenderCheckable(*this, h, "checkbox", {}, Checked, Caption);
}

bool TIWCheckBox::WriteRenderState(std::string& out) const {
  if (typeid(*this) != typeid(TIWCheckBox)) return false;
  WriteBaseState(out);
  PutValues(out, Checked);
  PutText(out, Caption);
  return true;
}

// Checked is not changed here; OnClick runs before OnChange.
void TIWCheckBox::HandleEvent(const TIWBrowserEvent& e) {
  if (e.Type != "change" && e.Type != "click") return;
  if (OnClick) OnClick(this);
  if (OnChange) OnChange(this);
}

void TIWButton::Render(THtml& h, const TIWRenderContext&) const {
  // An explicit spoken name wins over the caption; only a picture button with a caption and
  // nothing else to name it gets the caption as its label.
  OpenTag(h, "button");
  h.Raw(" type=\"button\"");
  // A button that shows a picture is named by its caption.
  if (!PictureURL.empty() && !Caption.empty() && SpokenName().empty()) h.Attr("aria-label", Caption);
  if (OnClick) h.Raw(" data-click=\"1\"");
  if (!Enabled) h.Raw(" disabled");
  h.Raw(">");
  if (PictureURL.empty()) {
    h.Text(Caption);
  } else {
    // The picture is square, PictureSize on each side; the large picture is offered for 1.5x
    // displays through srcset.
    const std::string Size = std::to_string(PictureSize);
    h.Raw("<img").Attr("src", PictureURL);
    if (!LargePictureURL.empty()) h.Attr("srcset", PictureURL + " 1x, " + LargePictureURL + " 1.5x");
    // The alt text is the hint, or the caption when there is no hint.
    h.Attr("width", Size).Attr("height", Size).Attr("alt", Hint.empty() ? Caption : Hint).Raw(">");
  }
  h.Raw("</button>");
}

void TIWButton::HandleEvent(const TIWBrowserEvent& e) {
  if (e.Type == "click" && OnClick) OnClick(this);
}

bool TIWButton::WriteRenderState(std::string& out) const {
  if (typeid(*this) != typeid(TIWButton)) return false;
  WriteBaseState(out);
  PutValues(out, PictureSize, static_cast<bool>(OnClick));
  for (const std::string* t : {&Caption, &PictureURL, &LargePictureURL}) PutText(out, *t);
  return true;
}

void TIWImageFile::Render(THtml& h, const TIWRenderContext&) const {
  // A server handler and a script on click both make the picture clickable.
  const bool click = OnClick || !ScriptOnClick.empty();
  OpenTag(h, "img", {click ? "cursor:pointer;" : ""});
  // The file name is URL-encoded into a path under /files/.
  h.Attr("src", "/files/" + UrlEncode(ImageFile)).Attr("alt", AltText);
  // A picture that acts is a button to the keyboard too.
  if (click) h.Raw(" role=\"button\" tabindex=\"0\"");
  if (OnClick) h.Raw(" data-click=\"1\"");
  h.Raw(">");
}

void TIWImageFile::HandleEvent(const TIWBrowserEvent& e) {
  if (e.Type == "click" && OnClick) OnClick(this);
}

bool TIWImageFile::WriteRenderState(std::string& out) const {
  // TIWImageButton shares this state, so it keeps its markup too.
  if (typeid(*this) != typeid(TIWImageFile) && typeid(*this) != typeid(TIWImageButton)) return false;
  WriteBaseState(out);
  PutValues(out, static_cast<bool>(OnClick));
  PutText(out, ImageFile);
  PutText(out, AltText);
  return true;
}

namespace {

// At most Bytes bytes of a UTF-8 text, never cutting a character.
std::string_view Utf8Prefix(std::string_view Text, std::size_t Bytes) {
  // Text within the limit is returned whole.
  if (Text.size() <= Bytes) return Text;
  // Backs up over continuation bytes (10xxxxxx) so that the cut falls before a character's lead
  // byte. With Bytes 3 and "ab" followed by a 2-byte character, n stops at 2 and "ab" is kept.
  std::size_t n = Bytes;
  while (n > 0 && (static_cast<unsigned char>(Text[n]) & 0xC0) == 0x80) --n;
  return Text.substr(0, n);
}

}  // namespace

// Setting bytes drops any URL, and SetPictureURL drops the bytes, so the last call decides the
// source.
void TIWImage::SetPicture(std::string bytes, std::string contentType) {
  FBytes = std::move(bytes);
  FContentType = std::move(contentType);
  FURL.clear();
}

void TIWImage::SetPictureURL(std::string url) {
  FURL = std::move(url);
  FBytes.clear();
}

void TIWImage::Render(THtml& h, const TIWRenderContext&) const {
  const bool click = OnClick || OnMouseDown || !ScriptOnClick.empty();
  OpenTag(h, "img", {click ? "cursor:pointer;" : ""});
  // The source is the URL first, otherwise the bytes as a data URI, otherwise there is no src at
  // all.
  if (!FURL.empty()) {
    h.Attr("src", FURL);
  } else if (!FBytes.empty()) {
    std::string type;
    // Only characters used in a MIME type are kept, so the type cannot leave the attribute.
    for (char c : FContentType)
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '+' || c == '-' || c == '.') type += c;
    h.Raw(" src=\"data:").Raw(type).Raw(";base64,").Raw(Base64(FBytes)).Raw("\"");
  }
  h.Attr("alt", AltText);
  if (!PointerAreas.empty()) {
    // [[left, top, right, bottom, hint, status, hand, tracked], ...] for the page's pointer handler.
    std::string areas = "[";
    // Areas past MaxPointerAreas are left out, and each hint and status is cut to MaxAreaTextBytes
    // on a character boundary.
    const std::size_t n = std::min(PointerAreas.size(), MaxPointerAreas);
    bool tracked = false;
    for (std::size_t i = 0; i < n; ++i) {
      const TIWPointerArea& a = PointerAreas[i];
      if (i > 0) areas += ',';
      areas += '[' + std::to_string(a.Left) + ',' + std::to_string(a.Top) + ',' + std::to_string(a.Right) + ',' +
               std::to_string(a.Bottom) + ',';
      AppendJsString(areas, Utf8Prefix(a.Hint, MaxAreaTextBytes));
      areas += ',';
      AppendJsString(areas, Utf8Prefix(a.Status, MaxAreaTextBytes));
      areas += a.Hand ? ",1" : ",0";
      areas += a.Track ? ",1]" : ",0]";
      tracked = tracked || a.Track;
    }
    areas += ']';
    h.Attr("data-areas", areas);
    if (!StatusControl.empty()) h.Attr("data-status", StatusControl);
    // Hover events are asked for only when some area tracks and OnHover is set.
    if (tracked && OnHover) h.Raw(" data-hover=\"1\"");
  }
  // OnMouseDown takes precedence: with it the click carries coordinates and OnClick is never
  // called, as in HandleEvent below.
  if (OnMouseDown) h.Raw(" data-xy=\"1\"");
  else if (OnClick) h.Raw(" data-click=\"1\"");
  h.Raw(">");
}

void TIWImage::HandleEvent(const TIWBrowserEvent& e) {
  if (e.Type == "hover") {
    if (OnHover) OnHover(this, e.X, e.Y);
    return;
  }
  if (e.Type != "click") return;
  if (OnMouseDown) {
    // Negative coordinates mean the browser sent none, so the click is dropped.
    if (e.X >= 0 && e.Y >= 0) OnMouseDown(this, e.X, e.Y, e.Shift);
  } else if (OnClick) {
    OnClick(this);
  }
}

// ---- Tree view ----

TIWTreeNode::TIWTreeNode(std::string text, int data) : Text(std::move(text)), Data(data), FKey(NewControlKey()) {}

// A node owns its children; the pointer returned stays valid while this node lives.
TIWTreeNode* TIWTreeNode::Add(std::string text, int data) {
  FItems.push_back(std::make_unique<TIWTreeNode>(std::move(text), data));
  return FItems.back().get();
}

TIWTreeNode* TIWTreeView::Add(std::string text, int data) {
  FItems.push_back(std::make_unique<TIWTreeNode>(std::move(text), data));
  return FItems.back().get();
}

// Clearing frees every node, so the selection pointer is reset with it.
void TIWTreeView::Clear() {
  FItems.clear();
  FSelected = nullptr;
}

namespace {
// Walks the nodes without recursion (a tree from outside may be deep).
void ForEachNode(const std::vector<std::unique_ptr<TIWTreeNode>>& roots, const std::function<bool(TIWTreeNode&)>& fn) {
  // Roots and children are pushed in reverse so that they come off the stack in order, giving the
  // same pre-order as recursion. When fn returns false, the whole walk ends.
  std::vector<TIWTreeNode*> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    TIWTreeNode* n = stack.back();
    stack.pop_back();
    if (!fn(*n)) return;
    for (auto it = n->Items().rbegin(); it != n->Items().rend(); ++it) stack.push_back(it->get());
  }
}

// The entry the Tab key lands on: the selected one, or the nearest of its parents that shows when
// it is folded away (or past the depth rendered); the first entry without a selection.
const TIWTreeNode* FocusStop(const std::vector<std::unique_ptr<TIWTreeNode>>& roots, const TIWTreeNode* selected) {
  // Without nodes there is no Tab stop.
  if (roots.empty()) return nullptr;
  if (selected == nullptr) return roots.front().get();
  // Depth-first with the path to each node, without recursion.
  struct TStep {
    const TIWTreeNode* Node;
    std::size_t Depth;
  };
  std::vector<TStep> stack;
  std::vector<const TIWTreeNode*> path;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({it->get(), 0});
  while (!stack.empty()) {
    const TStep s = stack.back();
    stack.pop_back();
    // Cutting the path to this step's depth drops the branch that was just finished.
    path.resize(s.Depth);
    path.push_back(s.Node);
    if (s.Node == selected) {
      // With root A expanded, its child B collapsed and the selection C under B, the path is A, B,
      // C: A passes, B is folded, so B takes the focus. A node whose children would lie at
      // MaxDepth or deeper also stops here, because those children are never rendered.
      for (std::size_t i = 0; i + 1 < path.size(); ++i)
        if (!path[i]->Expanded || static_cast<int>(i) + 1 >= TIWTreeView::MaxDepth) return path[i];
      return selected;
    }
    for (auto it = s.Node->Items().rbegin(); it != s.Node->Items().rend(); ++it) stack.push_back({it->get(), s.Depth + 1});
  }
  // A selection no longer in the tree falls back to the first root.
  return roots.front().get();
}

// A tree for the keyboard and a screen reader: each entry is a tree item that says its level,
// whether it is open and whether it is selected; one entry (stop) is the tree's Tab stop, and
// the browser walks the others with the arrow keys.
void RenderNodes(THtml& h, const std::vector<std::unique_ptr<TIWTreeNode>>& nodes, const TIWTreeNode* selected,
                 const TIWTreeNode* stop, int depth) {
  // Entries at MaxDepth and below are never written.
  if (depth >= TIWTreeView::MaxDepth) return;
  h.Raw(depth == 0 ? "<ul role=\"none\">" : "<ul role=\"group\">");
  const std::string level = std::to_string(depth + 1);
  for (const auto& n : nodes) {
    const std::string key = std::to_string(n->Key());
    // An entry counts as open only if its children will be rendered, so aria-expanded never says
    // true for children that are left out.
    const bool open = n->Expanded && depth + 1 < TIWTreeView::MaxDepth;
    h.Raw("<li role=\"treeitem\" aria-level=\"").Raw(level).Raw("\" data-tn=\"").Raw(key).Raw("\"");
    // Leaves carry no aria-expanded at all.
    if (!n->Items().empty()) h.Raw(open ? " aria-expanded=\"true\"" : " aria-expanded=\"false\"");
    h.Raw(n.get() == selected ? " aria-selected=\"true\"" : " aria-selected=\"false\"");
    // Exactly one entry, the stop, is in the Tab order.
    h.Raw(n.get() == stop ? " tabindex=\"0\">" : " tabindex=\"-1\">");
    if (n->Items().empty()) {
      h.Raw("<span class=\"iwTwist\" aria-hidden=\"true\"></span>");
    } else {
      // The twist is hidden from screen readers, since aria-expanded already says the same. The
      // two entities are a down and a right triangle.
      h.Raw("<span class=\"iwTwist\" aria-hidden=\"true\" data-node=\"").Raw(key).Raw("\" data-toggle=\"1\">")
          .Raw(open ? "&#9662;" : "&#9656;").Raw("</span>");
    }
    h.Raw("<span class=\"iwNode").Raw(n.get() == selected ? " iwSel" : "").Raw("\" data-node=\"").Raw(key).Raw("\">")
        .Text(n->Text).Raw("</span>");
    if (open && !n->Items().empty()) RenderNodes(h, n->Items(), selected, stop, depth + 1);
    h.Raw("</li>");
  }
  h.Raw("</ul>");
}
}  // namespace

void TIWTreeView::FullExpand() {
  // Walks the whole tree, without the MaxDepth limit that rendering has.
  ForEachNode(FItems, [](TIWTreeNode& n) { n.Expanded = true; return true; });
}

void TIWTreeView::FullCollapse() {
  ForEachNode(FItems, [](TIWTreeNode& n) { n.Expanded = false; return true; });
}

// The walk stops at the first node with the key; the result is null when none matches.
TIWTreeNode* TIWTreeView::FindNode(std::uint64_t key) const {
  TIWTreeNode* found = nullptr;
  ForEachNode(FItems, [&](TIWTreeNode& n) {
    if (n.Key() == key) found = &n;
    return found == nullptr;
  });
  return found;
}

// Records keys, expansion and the position of the selected node in pre-order, so SetState can lay
// them back onto a tree built with the same shape.
TIWTreeView::TState TIWTreeView::State() const {
  TState state;
  ForEachNode(FItems, [&](TIWTreeNode& n) {
    // Selected holds the index the selected node gets in Keys; if no selected node is found, it
    // keeps TState's default.
    if (&n == FSelected) state.Selected = state.Keys.size();
    state.Keys.push_back(n.FKey);
    state.Expanded.push_back(n.Expanded);
    return true;
  });
  return state;
}

// Refuses, changing nothing, unless the tree has exactly as many nodes as the state. The counting
// walk stops one node past that number, so a large tree is not walked in full. Putting the keys
// back keeps the keys the browser already holds valid for the rebuilt nodes.
bool TIWTreeView::SetState(const TState& state) {
  std::size_t count = 0;
  ForEachNode(FItems, [&](TIWTreeNode&) { return ++count <= state.Keys.size(); });
  if (count != state.Keys.size() || state.Expanded.size() != count) return false;
  std::size_t i = 0;
  FSelected = nullptr;
  ForEachNode(FItems, [&](TIWTreeNode& n) {
    // A Selected index outside the tree leaves no selection.
    if (i == state.Selected) FSelected = &n;
    n.FKey = state.Keys[i];
    n.Expanded = state.Expanded[i];
    ++i;
    return true;
  });
  return true;
}

void TIWTreeView::Render(THtml& h, const TIWRenderContext&) const {
  OpenTag(h, "div", {"overflow:auto;background:#fff;border:1px solid #aaa;"});
  h.Raw(OnContextMenu ? " role=\"tree\" data-tree=\"1\" data-ctx=\"1\">" : " role=\"tree\" data-tree=\"1\">");
  // The Tab stop is worked out at each render from the current selection and folding.
  RenderNodes(h, FItems, FSelected, FocusStop(FItems, FSelected), 0);
  h.Raw("</div>");
}

void TIWTreeView::HandleEvent(const TIWBrowserEvent& e) {
  // Negative coordinates mean the browser sent none.
  if (e.Type == "context" && OnContextMenu && e.X >= 0 && e.Y >= 0) {
    OnContextMenu(this, e.X, e.Y);
    return;
  }
  if (e.Type != "node" && e.Type != "toggle") return;
  TIWTreeNode* node = FindNode(e.Item);
  if (!node) return;
  // Folding and unfolding only flips Expanded; no handler runs.
  if (e.Type == "toggle") {
    node->Expanded = !node->Expanded;
    return;
  }
  // The selection is set before OnClick runs, so the handler sees the new selection.
  FSelected = node;
  if (OnClick) OnClick(this, node);
}

// Lines are joined with CR LF and no trailing line end; no lines give an empty text.
std::string TIWMemo::Text() const {
  std::string out;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i) out += "\r\n";
    out += Lines[i];
  }
  return out;
}

void TIWMemo::Render(THtml& h, const TIWRenderContext&) const {
  // The scroll bar and wrap settings become CSS, and wrap="off" below also turns off the browser's
  // own line breaking.
  OpenTag(h, "textarea",
          {"resize:none;overflow-y:", VertScrollBar ? "scroll;" : "hidden;",
           WordWrap ? "" : "white-space:pre;overflow-x:hidden;", Border ? "" : "border:none;padding:0;outline:none;",
           Alignment == taCenter ? "text-align:center;" : Alignment == taRightJustify ? "text-align:right;" : ""});
  h.Raw(" data-v=\"1\"");
  if (!WordWrap) h.Raw(" wrap=\"off\"");
  // A zero or negative MaxLength sets no limit.
  if (MaxLength > 0) h.Raw(" maxlength=\"" + std::to_string(MaxLength) + "\"");
  // The keys to report are listed only when OnKeyDown can take them.
  if (OnKeyDown && !KeyPreview.empty()) {
    std::string keys;
    for (int k : KeyPreview) keys += (keys.empty() ? "" : ",") + std::to_string(k);
    h.Attr("data-keys", keys);
  }
  if (OnExit) h.Raw(" data-exit=\"1\"");
  if (!Editable) h.Raw(" readonly");
  if (!Enabled) h.Raw(" disabled");
  h.Raw(">");
  std::string text;
  // Lines go out separated by LF, and a CR inside a line becomes a line break as well.
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i) text += '\n';
    text += ToLf(Lines[i]);
  }
  // The HTML parser drops one newline right after <textarea>.
  if (!text.empty() && text[0] == '\n') h.Raw("\n");
  h.Text(text).Raw("</textarea>");
}

void TIWMemo::HandleEvent(const TIWBrowserEvent& e) {
  if (e.Type == "exit") {
    if (OnExit) OnExit(this);
    return;
  }
  // Only key events reach OnKeyDown; exit events go to OnExit.
  if (e.Type != "key" || !OnKeyDown) return;
  // Only the keys asked for: the browser's word is not taken for any other.
  int key = 0;
  for (char c : e.Which) {
    // A non-digit, or a number already past 0xFFFF, drops the event. Checking before multiplying
    // keeps key within int, at most 65535 * 10 + 9.
    if (c < '0' || c > '9' || key > 0xFFFF) return;
    key = key * 10 + (c - '0');
  }
  // Ctrl adds KeyCtrl to the code looked up in KeyPreview, so a Which of "13" with Ctrl matches
  // only an entry of 13 + KeyCtrl. OnKeyDown still gets the plain code, and an empty Which gives 0
  // and is dropped.
  const int wanted = key + ((e.Shift & rt::ssCtrl) ? KeyCtrl : 0);
  if (key > 0 && std::find(KeyPreview.begin(), KeyPreview.end(), wanted) != KeyPreview.end())
    OnKeyDown(this, key, e.Shift);
}

// CR, LF and CR LF each end a line, so "a\r\nb\n" gives the lines "a" and "b". A line break at the
// very end adds no empty line, but empty lines inside are kept: "a\n\nb" gives three lines.
void TIWMemo::ApplyValue(const std::string& value) {
  Lines.clear();
  std::string line;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\r' || c == '\n') {
      Lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) Lines.push_back(line);
}

TIWGrid::TIWGrid(std::string name) : TIWControl(std::move(name)) {}

void TIWGrid::Resize(int rows, int cols) {
  // Negative counts become zero.
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  if (cols == FCols) {
    // Rows are stored one after another: growing or cutting them keeps every other cell in
    // place (grids filled a row at a time grow this way).
    FCells.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    FRows = rows;
    return;
  }
  // When the columns change, cells move to their new row-major places. From 2x3 to 2x2, cell (1,0)
  // moves from index 3 to index 2, and column 2 is dropped.
  std::vector<TIWGridCell> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  for (int r = 0; r < std::min(rows, FRows); ++r)
    for (int c = 0; c < std::min(cols, FCols); ++c)
      cells[static_cast<std::size_t>(r * cols + c)] = std::move(FCells[static_cast<std::size_t>(r * FCols + c)]);
  FCells = std::move(cells);
  FRows = rows;
  FCols = cols;
}

void TIWGrid::SetRowCount(int rows) { Resize(rows, FCols); }
void TIWGrid::SetColumnCount(int cols) { Resize(FRows, cols); }

TIWGridCell& TIWGrid::Cell(int row, int col) {
  // Throws EListError, naming the pair, for any index outside the grid.
  if (row < 0 || row >= FRows || col < 0 || col >= FCols)
    throw rt::EListError("Grid index out of bounds (" + std::to_string(row) + ", " + std::to_string(col) + ")");
  return FCells[static_cast<std::size_t>(row * FCols + col)];
}

// Shares the bounds check of the non-const version.
const TIWGridCell& TIWGrid::Cell(int row, int col) const { return const_cast<TIWGrid*>(this)->Cell(row, col); }

void TIWGrid::Render(THtml& h, const TIWRenderContext&) const {
  OpenTag(h, "table", {"border-collapse:collapse;"});
  if (OnCellClick) h.Raw(" data-cell=\"1\"");
  h.Raw("><tbody>");
  // These strings are the same for every cell, so they are built once.
  const std::string border = Lines ? "border:1px solid " + ColorToCss(LineColor) + ";" : "";
  const std::string pad = "padding:" + Px(CellPadding) + ";";
  const std::string row = RowHeight > 0 ? "<tr style=\"height:" + Px(RowHeight) + "\">" : "<tr>";
  for (int r = 0; r < FRows; ++r) {
    // A calculation changes a few rows of a results grid; each row is a piece of its own.
    h.Cut();
    h.Raw(row);
    for (int c = 0; c < FCols; ++c) {
      const TIWGridCell& cell = FCells[static_cast<std::size_t>(r * FCols + c)];
      // Numbers, colours and names of CSS properties: nothing to escape.
      std::string& out = h.Out();
      out += "<td style=\"";
      out += pad;
      out += border;
      out += AlignCss(cell.Alignment);
      AppendFontCss(out, cell.Font);
      if (cell.BGColor != clNone) {
        out += "background-color:";
        AppendColorCss(out, cell.BGColor);
        out += ';';
      }
      if (cell.Header) out += "font-weight:bold;";
      if (OnCellClick) out += "cursor:pointer;";
      out += "\">";
      // An invisible cell keeps its box and style but shows no text.
      if (cell.Visible) h.Text(cell.Text);
      h.Raw("</td>");
    }
    h.Raw("</tr>");
  }
  h.Cut();
  h.Raw("</tbody></table>");
}

void TIWGrid::HandleEvent(const TIWBrowserEvent& e) {
  if (e.Type != "cell" || !OnCellClick) return;
  // Cells that the browser names outside the current grid are ignored.
  if (e.Row < 0 || e.Row >= FRows || e.Col < 0 || e.Col >= FCols) return;
  OnCellClick(this, e.Row, e.Col);
}

void TIWRegion::Render(THtml& h, const TIWRenderContext& ctx) const {
  std::string border;
  // A zero or negative BorderWidth draws no border.
  if (BorderWidth > 0) border = "border:" + Px(BorderWidth) + " solid " + ColorToCss(BorderColor) + ";";
  OpenTag(h, "div", {border, ScrollBars ? "overflow:auto;" : ""});
  if (ScrollBars) {
    // Scroll positions stored by HandleEvent go back out with the markup.
    h.Raw(" data-sl=\"").Raw(std::to_string(ScrollLeft)).Raw("\" data-st=\"").Raw(std::to_string(ScrollTop)).Raw("\"");
    if (OnScroll) h.Raw(" data-scroll=\"1\"");
  }
  if (OnContextMenu) h.Raw(" data-ctx=\"1\"");
  if (OnWheel) h.Raw(" data-wheel=\"1\"");
  // A region that scrolls takes the focus, so that the keys scroll it too, unless it says what
  // takes the focus in it (a list whose items do).
  if (ScrollBars && !WidgetAttribute("tabindex")) h.Raw(" tabindex=\"0\"");
  // The dialog markers name the default, cancel and focus controls by their keys; unset ones are
  // left out.
  if (Dialog || Modal) {
    h.Raw(Modal ? " data-dialog=\"1\" data-modal=\"1\" role=\"dialog\" aria-modal=\"true\"" : " data-dialog=\"1\" role=\"dialog\"");
    for (const auto& [Attr, Control] : {std::pair{" data-defbtn=\"", DefaultButton},
                                        std::pair{" data-cancel=\"", CancelButton},
                                        std::pair{" data-focus=\"", FocusControl}})
      if (Control != nullptr) h.Raw(Attr).Raw(std::to_string(Control->Key())).Raw("\"");
  }
  h.Raw(">");
  RenderChildren(h, ctx);
  h.Raw("</div>");
}

// Other regions have no caption of their own.
const TIWControl* TIWRegion::CaptionBeside() const {
  if (!Dialog && !Modal) return nullptr;
  // A dialog's title is its first label.
  for (const TIWControl* c : Controls())
    if (c->Visible && dynamic_cast<const TIWLabel*>(c) && !c->CaptionText().empty()) return c;
  return nullptr;
}

void TIWRegion::HandleEvent(const TIWBrowserEvent& e) {
  if (e.Type == "context" && OnContextMenu && e.X >= 0 && e.Y >= 0) {
    OnContextMenu(this, e.X, e.Y);
    return;
  }
  // Only a single step, "1" or "-1", is taken; any other wheel value falls through and is dropped
  // by the scroll check below.
  if (e.Type == "wheel" && OnWheel && e.X >= 0 && e.Y >= 0 && (e.Which == "1" || e.Which == "-1")) {
    OnWheel(this, e.Which == "1" ? 1 : -1, e.X, e.Y, e.Shift);
    return;
  }
  if (e.Type != "scroll" || !ScrollBars || e.X < 0 || e.Y < 0) return;
  // The position is stored before OnScroll runs, so the handler and the next render agree.
  ScrollLeft = e.X;
  ScrollTop = e.Y;
  if (OnScroll) OnScroll(this, e.X, e.Y);
}

void TIWSplitter::Render(THtml& h, const TIWRenderContext&) const {
  OpenTag(h, "div", {"cursor:col-resize;touch-action:none;"});
  // A separator that takes the focus announces its place within its room.
  h.Raw(" role=\"separator\" aria-orientation=\"vertical\"").Attr("aria-label", Caption);
  // When disabled or without OnMoved, the splitter neither takes the focus nor moves by keys.
  if (Enabled && OnMoved) {
    std::string& out = h.Out();
    out += " tabindex=\"0\" data-split=\"";
    AppendInt(out, KeyStep);
    out += "\" data-min=\"";
    AppendInt(out, MinLeft);
    out += "\" data-max=\"";
    // max(MinLeft, MaxLeft) keeps the range from being inverted when MaxLeft is below MinLeft.
    AppendInt(out, std::max(MinLeft, MaxLeft));
    out += "\" aria-valuemin=\"";
    AppendInt(out, MinLeft);
    out += "\" aria-valuemax=\"";
    AppendInt(out, std::max(MinLeft, MaxLeft));
    out += "\" aria-valuenow=\"";
    AppendInt(out, Left);
    out += "\"";
  }
  h.Raw("></div>");
}

void TIWSplitter::HandleEvent(const TIWBrowserEvent& e) {
  if (e.Type != "split" || !OnMoved || e.X < 0) return;
  // std::clamp needs its low bound not to be above its high bound, which the max ensures; with
  // MinLeft 100 and MaxLeft 50, every position becomes 100.
  Left = std::clamp(e.X, MinLeft, std::max(MinLeft, MaxLeft));
  OnMoved(this, Left);
}

bool TIWSplitter::WriteRenderState(std::string& out) const {
  if (typeid(*this) != typeid(TIWSplitter)) return false;
  WriteBaseState(out);
  PutValues(out, MinLeft, MaxLeft, static_cast<bool>(OnMoved));
  PutText(out, Caption);
  return true;
}

void TIWTimer::Render(THtml& h, const TIWRenderContext&) const {
  // A timer has no box: it is a hidden span that carries its key.
  h.Raw("<span hidden").Attr("id", ElementId());
  h.Raw(" data-k=\"").Raw(std::to_string(Key())).Raw("\"");
  // The interval is written only when the timer is enabled, has a positive interval and has a
  // handler.
  if (Enabled && Interval > 0 && OnTimer) h.Raw(" data-timer=\"").Raw(std::to_string(Interval)).Raw("\"");
  h.Raw("></span>");
}

void TIWTimer::HandleEvent(const TIWBrowserEvent& e) {
  // Interval is checked again here; Enabled is not checked.
  if (e.Type == "timer" && OnTimer && Interval > 0) OnTimer(this);
}

void TIWFileUploader::Render(THtml& h, const TIWRenderContext&) const {
  // With ButtonVisible off, the input is only hidden by CSS, not left out.
  OpenTag(h, "input", {ButtonVisible ? "" : "display:none;"});
  h.Raw(" type=\"file\" data-upload=\"1\"");
  // A zero MaxBytes writes no limit.
  if (MaxBytes > 0) h.Attr("data-max", std::to_string(MaxBytes));
  if (!Accept.empty()) h.Attr("accept", Accept);
  if (!Enabled) h.Raw(" disabled");
  h.Raw(">");
}

namespace {

// Size bytes at Offset of an open file, read-only, through a descriptor of its own.
class TFileRegionStream : public rt::TStream {
public:
  // dup gives the stream a descriptor of its own, so closing the stream leaves the caller's
  // descriptor open, and pread never moves the shared file position.
  TFileRegionStream(int Fd, std::int64_t Offset, std::int64_t Size) : FFd(::dup(Fd)), FOffset(Offset), FSize(Size) {
    if (FFd < 0) throw rt::EReadError("Cannot read the upload");
  }
  ~TFileRegionStream() override { ::close(FFd); }
  std::int64_t Read(void* Buffer, std::int64_t Count) override {
    // Reads are limited to what is left of the region; past its end, Count becomes 0.
    Count = std::max<std::int64_t>(0, std::min(Count, FSize - FPos));
    std::int64_t Done = 0;
    while (Done < Count) {
      const ssize_t N = ::pread(FFd, static_cast<char*>(Buffer) + Done, static_cast<std::size_t>(Count - Done),
                                static_cast<off_t>(FOffset + FPos + Done));
      // Interrupted reads are retried; an error or the end of the file ends the read short.
      if (N < 0 && errno == EINTR) continue;
      if (N <= 0) break;
      Done += N;
    }
    FPos += Done;
    return Done;
  }
  std::int64_t Write(const void*, std::int64_t) override { throw rt::EWriteError("The upload cannot be written"); }
  // soEnd counts from the region's size. A negative result returns -1 and keeps the position,
  // while seeking past the end is allowed and later reads give nothing.
  std::int64_t Seek(std::int64_t Offset, rt::TSeekOrigin Origin) override {
    const std::int64_t Base = Origin == rt::soBeginning ? 0 : Origin == rt::soCurrent ? FPos : FSize;
    if (Base + Offset < 0) return -1;
    FPos = Base + Offset;
    return FPos;
  }
  std::int64_t Size() override { return FSize; }
  void SetSize(std::int64_t) override { throw rt::EWriteError("The upload cannot be written"); }

private:
  int FFd;
  std::int64_t FOffset, FSize, FPos = 0;
};

}  // namespace

// The upload is held in memory, and Size and OpenContent serve it until Deliver returns.
void TIWFileUploader::DeliverUpload(const std::string& fileName, std::string content) {
  FContent = std::move(content);
  FSize = static_cast<std::int64_t>(FContent.size());
  FFileName = fileName;
  Deliver();
}

// The upload lies in an open file at offset; only the descriptor number is kept, and a stream
// opened during the handlers dups it.
void TIWFileUploader::DeliverUpload(const std::string& fileName, int fd, std::int64_t offset, std::int64_t size) {
  FFd = fd;
  FOffset = offset;
  FSize = size;
  FFileName = fileName;
  Deliver();
}

void TIWFileUploader::Deliver() {
  // The guard runs on every exit, throwing handlers included, so the content and the descriptor
  // are reachable only while the handlers run. The descriptor is dropped here, never closed.
  struct Clear {
    TIWFileUploader* u;
    ~Clear() {
      u->FContent.clear();
      u->FContent.shrink_to_fit();
      u->FFd = -1;
      u->FOffset = u->FSize = 0;
    }
  } clear{this};
  std::string dest;
  bool saveFile = false, overwrite = false;
  // dest, saveFile and overwrite are handed to the handler, which may change them; nothing here
  // reads them back.
  if (OnAsyncUploadCompleted) OnAsyncUploadCompleted(this, dest, FFileName, saveFile, overwrite);
  if (OnAsyncUploadSuccess) {
    TIWEventParams params;
    params.Add("FileName", FFileName);
    OnAsyncUploadSuccess(this, params);
  }
}

std::int64_t TIWFileUploader::Size() const { return FSize; }

// Each call opens a new stream from the start of the upload.
std::unique_ptr<rt::TStream> TIWFileUploader::OpenContent() const {
  if (FFd >= 0) return std::make_unique<TFileRegionStream>(FFd, FOffset, FSize);
  return std::make_unique<rt::TStringStream>(FContent);
}

void TIWFileUploader::SaveToStream(const std::string&, rt::TStream& stream) const {
  // A memory upload writes its bytes directly, and an empty one writes nothing.
  if (FFd < 0) {
    if (!FContent.empty()) stream.WriteBuffer(FContent.data(), static_cast<std::int64_t>(FContent.size()));
    return;
  }
  stream.CopyFrom(*OpenContent(), 0);
}

TIWMenuItem::TIWMenuItem(std::string name, std::string caption)
    : Name(std::move(name)), Caption(std::move(caption)), FKey(NewControlKey()) {}

// An item owns its sub-items; the pointer returned stays valid while this item lives.
TIWMenuItem* TIWMenuItem::Add(std::string name, std::string caption) {
  FItems.push_back(std::make_unique<TIWMenuItem>(std::move(name), std::move(caption)));
  return FItems.back().get();
}

TIWMenuItem* TIWMainMenu::Add(std::string name, std::string caption) {
  FItems.push_back(std::make_unique<TIWMenuItem>(std::move(name), std::move(caption)));
  return FItems.back().get();
}

namespace {
// Depth first, each item before its sub-items. With onlyUsable, a hidden or disabled item is
// skipped together with everything under it.
TIWMenuItem* FindIn(const std::vector<std::unique_ptr<TIWMenuItem>>& items,
                    const std::function<bool(const TIWMenuItem&)>& match, bool onlyUsable) {
  for (const auto& item : items) {
    if (onlyUsable && (!item->Visible || !item->Enabled)) continue;
    if (match(*item)) return item.get();
    if (TIWMenuItem* inner = FindIn(item->Items(), match, onlyUsable)) return inner;
  }
  return nullptr;
}
}  // namespace

TIWMenuItem* TIWMainMenu::FindItem(const std::string& name) {
  // Hidden and disabled items are found too.
  return FindIn(FItems, [&](const TIWMenuItem& i) { return i.Name == name; }, false);
}

void TIWMainMenu::Render(THtml& h, const TIWRenderContext&) const {
  OpenTag(h, "div");
  h.Raw(" data-menu=\"1\" role=\"menubar\">");
  // Only top items and their direct sub-items are written; deeper items never reach the page.
  for (const auto& top : FItems) {
    if (!top->Visible) continue;
    h.Raw("<span class=\"iwMenuTop\" role=\"menuitem\"").Attr("id", top->Name);
    // data-item, which a click refers to, goes only to items that can act.
    if (top->OnClick && top->Enabled) h.Raw(" data-item=\"").Raw(std::to_string(top->Key())).Raw("\"");
    // The keyboard reaches every item that does something: one that acts, one that opens.
    const bool opens =
        std::any_of(top->Items().begin(), top->Items().end(), [](const auto& sub) { return sub->Visible; });
    if ((top->OnClick && top->Enabled) || opens) h.Raw(" tabindex=\"0\"");
    if (opens) h.Raw(" aria-haspopup=\"true\" aria-expanded=\"false\"");
    h.Raw(">").Text(top->Caption);
    bool any = false;
    for (const auto& sub : top->Items()) {
      if (!sub->Visible) continue;
      if (!any) h.Raw("<span class=\"iwMenuDrop\" role=\"menu\">");
      any = true;
      // Reached with the arrows once the menu is open, not with Tab.
      h.Raw("<span class=\"iwMenuItem\" role=\"menuitem\" tabindex=\"-1\"").Attr("id", sub->Name);
      if (sub->OnClick && sub->Enabled) h.Raw(" data-item=\"").Raw(std::to_string(sub->Key())).Raw("\"");
      h.Raw(">").Text(sub->Caption).Raw("</span>");
    }
    if (any) h.Raw("</span>");
    h.Raw("</span>");
  }
  h.Raw("</div>");
}

void TIWMainMenu::HandleEvent(const TIWBrowserEvent& e) {
  if (e.Type != "menu") return;
  // Only items that are visible and enabled, under visible and enabled items, can be clicked.
  TIWMenuItem* item = FindIn(FItems, [&](const TIWMenuItem& i) { return i.Key() == e.Item; }, true);
  // Keys of items that became hidden or disabled after the page was rendered find nothing and are
  // dropped.
  if (item && item->OnClick) item->OnClick(this);
}

// Runs before the base destructors, so the components die while the frame is still whole; the
// owner's own destructor then finds its list empty.
TIWFrame::~TIWFrame() { FreeAllComponents(); }

void TIWFrame::Render(THtml& h, const TIWRenderContext& ctx) const {
  h.Raw("<div class=\"iw iwFrame\"").Attr("id", ElementId());
  h.Raw(" data-k=\"").Raw(std::to_string(Key())).Raw("\" style=\"");
  // A frame paints no background and sets no font; only its box is written.
  AppendBoxStyle(h.Out(), false);
  h.Raw("\"");
  h.Raw(">");
  RenderChildren(h, ctx);
  h.Raw("</div>");
}

}  // namespace web
