#pragma once
// Server-side controls. A control has an owner, which frees it (a form, a frame or the session's
// application), and a parent, in which it is placed and rendered (a form, a region or a frame).
// Each renders as one absolutely positioned HTML element whose id is the control's name; the
// element also carries the control's session-unique key (data-k), through which browser events and
// input values find their control even when two controls of one page share a name.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rt/Classes.h"
#include "platform/rt/Events.h"
#include "platform/web/Html.h"

namespace web {

class TIWControl;
class TIWContainer;
class THtml;

using TNotifyEvent = std::function<void(TIWControl* Sender)>;

// Name=value parameters of an asynchronous event, in the order the browser sent them.
class TIWEventParams {
public:
  void Add(std::string name, std::string value) { FItems.emplace_back(std::move(name), std::move(value)); }
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Names(int i) const { return FItems.at(static_cast<std::size_t>(i)).first; }
  const std::string& ValueFromIndex(int i) const { return FItems.at(static_cast<std::size_t>(i)).second; }
  // Value of the first parameter of that name; empty when there is none.
  std::string Values(const std::string& name) const;

private:
  std::vector<std::pair<std::string, std::string>> FItems;
};

using TIWAsyncEvent = std::function<void(TIWControl* Sender, const TIWEventParams& Params)>;

struct TIWFont {
  std::string Name;        // empty: inherited
  int Size = 0;            // points; 0: inherited
  TColor Color = clNone;
  bool Bold = false, Italic = false, Underline = false;
};

enum TAlignment { taLeftJustify, taCenter, taRightJustify };

// Anchors: a control anchored neither left nor right keeps its horizontal centre in its parent
// (and never moves past the parent's left edge).
enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// What the browser sent for one event; filled by the server.
struct TIWBrowserEvent {
  std::string Type;  // click, change, key, timer, cell, menu, node, toggle, formkey
  std::string Which; // key code of key events
  int Row = -1, Col = -1;
  std::uint64_t Item = 0;
  // Clicks on server-drawn pictures: the point in the picture's own pixels; -1 when not given.
  int X = -1, Y = -1;
  rt::TShiftState Shift = 0;  // ssShift, ssAlt, ssCtrl held with a click or key; mouse buttons held
  std::string Char;            // the character of a key press
  int Button = 0;              // the mouse button of a press or release: 0 left, 1 middle, 2 right
};

// Input events a control may ask the browser to send, as bits of a set. Only those asked for
// travel, so a control nobody listens to costs no requests; the browser sends mouse moves at
// most every 100 ms and lets a newer one replace one still waiting.
enum TIWInputEvent : unsigned {
  ieKeyDown = 1, ieKeyPress = 2, ieKeyUp = 4, ieEnter = 8, ieExit = 16, ieDblClick = 32, ieMouseDown = 64,
  ieMouseUp = 128, ieMouseMove = 256
};
inline constexpr unsigned ieAll = 511;

struct TIWRenderContext {
  bool RenderInvisible = false;  // render hidden controls (display:none) instead of leaving them out
};

class TIWControl {
public:
  explicit TIWControl(std::string name);
  virtual ~TIWControl();
  TIWControl(const TIWControl&) = delete;
  TIWControl& operator=(const TIWControl&) = delete;

  const std::string& Name() const { return FName; }
  std::uint64_t Key() const { return FKey; }

  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true;
  bool Enabled = true;
  int ZIndex = 0;
  unsigned Anchors = akLeft | akTop;
  std::string Hint;
  // The hint shows beside the pointer; off, it still names a control that has no caption.
  bool ShowHint = true;
  TIWFont Font;
  TColor Color = clNone;
  // Browser-side script run on a click before the click goes to the server; a script that
  // returns false keeps the click in the browser.
  std::string ScriptOnClick;
  // The input events (TIWInputEvent bits) the browser sends for the control, and their handler.
  // Key codes and characters come as the browser reports them; mouse points in the control's
  // own pixels. They are asynchronous: the form's render event is not raised for them.
  unsigned InputEvents = 0;
  std::function<void(TIWControl* Sender, TIWInputEvent Event, const TIWBrowserEvent& E)> OnInputEvent;
  // The captions a sighted user reads beside the control, in reading order (a cell of a table of
  // entries: its row's caption, then its column's). A screen reader names the control by them,
  // joined by ", ", as they read at the time. They are controls of the same form.
  std::vector<const TIWControl*> Captions;
  // The name where no caption stands beside the control (a picture button's product name); it
  // goes before the captions.
  std::string AccessibleName;
  // The role, states and tab stop of a control that stands for one part of a composite widget
  // (a tab of a tab strip, a picture of a list): "role", "tabindex" and "aria-..." attributes
  // written on its element as given; other names are not written.
  std::vector<std::pair<std::string, std::string>> WidgetAttributes;
  // The value of that widget attribute; nullptr when it is not set.
  const std::string* WidgetAttribute(std::string_view name) const;
  // What a screen reader calls the control: AccessibleName and the captions' texts; without
  // either, the caption it stands beside (CaptionBeside).
  std::string SpokenName() const;
  // What the control reads as a caption of another (a label's text); empty for other controls.
  virtual std::string CaptionText() const { return {}; }
  // The control whose caption names this one when nothing else does: for an entry or a list, the
  // nearest caption to its left on the same line of the same container, else the one just above
  // it (without either, its hint names it, else its name); for a dialog, its first label (its title). nullptr
  // for controls that show their own text.
  virtual const TIWControl* CaptionBeside() const { return NamedByCaption() ? CaptionNearby() : nullptr; }
  // Entries and lists: controls that show no text of their own to be named by.
  virtual bool NamedByCaption() const { return false; }
  // The element's id: the name, and where a frame's control shares it with another control of
  // the form that is in the page, the frame's name and '_' before it, so that every id on a page
  // is unique.
  std::string ElementId() const;

  void SetBounds(int left, int top, int width, int height);
  TIWContainer* Parent() const { return FParent; }
  void SetParent(TIWContainer* parent);
  // Visible itself and in every parent up to the form.
  bool IsShowing() const;

  virtual TIWContainer* AsContainer() { return nullptr; }

  // Framework side: rendering, browser values and events.
  virtual void Render(THtml& h, const TIWRenderContext& ctx) const = 0;
  // Render, or the markup of the last render again when nothing it was made of has changed since
  // (controls that write their render state; the others always render).
  void RenderKept(THtml& h, const TIWRenderContext& ctx) const;
  virtual bool HasValue() const { return false; }
  virtual bool AcceptsValue() const { return Enabled; }
  virtual void ApplyValue(const std::string& /*value*/) {}
  virtual void HandleEvent(const TIWBrowserEvent& /*e*/) {}
  // Asynchronous events (key strokes, edits' async changes, uploads) answer with the changed
  // controls only: the form's render event is not raised for them.
  virtual bool IsAsyncEvent(const TIWBrowserEvent& /*e*/) const { return false; }
  // Whether an event may reach the control although it is not showing.
  virtual bool EventsWhenHidden() const { return false; }

protected:
  // The nearest showing control with a caption left of this one on its line, else just above it,
  // in its container.
  const TIWControl* CaptionNearby() const;
  // Writes "<tag id=.. data-k=.. class=iw style=.. title=.." without closing the tag; the extra
  // style texts follow the box's and the font's.
  void OpenTag(THtml& h, const char* tag, std::initializer_list<std::string_view> extraStyle = {}) const;
  // Append the position, size and colour, and the font, as a style attribute carries them.
  void AppendBoxStyle(std::string& out, bool paintColor = true) const;
  void AppendFontStyle(std::string& out) const;
  bool HasClick() const;
  // The data-ev attribute of the input events asked for; nothing when none.
  void AppendInputEvents(THtml& h) const;
  // Writes out everything Render reads (the name and key never change), so that two renders of
  // equal states make equal markup; false for a control whose markup is not kept. A class that
  // writes its state writes the base's first (WriteBaseState) and makes no cuts in its markup.
  virtual bool WriteRenderState(std::string& /*out*/) const { return false; }
  void WriteBaseState(std::string& out) const;

private:
  friend class TIWContainer;
  std::string FName;
  std::uint64_t FKey;
  TIWContainer* FParent = nullptr;
  // The last render's markup and the hash of the state it was made of.
  mutable std::string FKeptMarkup;
  mutable std::uint64_t FKeptState = 0;
};

class TIWContainer {
public:
  TIWContainer() = default;
  virtual ~TIWContainer();
  TIWContainer(const TIWContainer&) = delete;
  TIWContainer& operator=(const TIWContainer&) = delete;

  const std::vector<TIWControl*>& Controls() const { return FChildren; }
  // The control of that name placed here or in a nested container; nullptr when there is none.
  TIWControl* FindControl(const std::string& name) const;
  TIWControl* FindByKey(std::uint64_t key) const;
  // Every control placed here and in nested containers, parents before children.
  void ForEachControl(const std::function<void(TIWControl&)>& fn) const;
  virtual bool ContainerShowing() const { return true; }
  // The control that this container is (a region or frame), or nullptr (a form).
  virtual TIWControl* AsControl() { return nullptr; }
  virtual const TIWControl* AsControlConst() const { return nullptr; }
  // Whether hidden controls are put in the page too (as hidden elements).
  virtual bool RendersHiddenControls() const { return false; }

protected:
  void RenderChildren(THtml& h, const TIWRenderContext& ctx) const;

private:
  friend class TIWControl;
  std::vector<TIWControl*> FChildren;
};

// Owner of controls: frees them, newest first, when it goes.
class TIWComponentOwner {
public:
  TIWComponentOwner() = default;
  virtual ~TIWComponentOwner();
  TIWComponentOwner(const TIWComponentOwner&) = delete;
  TIWComponentOwner& operator=(const TIWComponentOwner&) = delete;

  // Creates a control owned here and placed in parent (the owner's own place when omitted).
  template <class T, class... Args>
  T* Add(std::string name, TIWContainer* parent = nullptr, Args&&... args) {
    auto control = std::make_unique<T>(std::move(name), std::forward<Args>(args)...);
    T* raw = control.get();
    FComponents.push_back(std::move(control));
    raw->SetParent(parent ? parent : DefaultParent());
    return raw;
  }
  // Frees a control of this owner: now, or while a browser event is handled (TIWEventScope) it is
  // taken off the page now and freed once the event is done, so that a handler may free any
  // control, even the one whose event it serves.
  void FreeComponent(TIWControl* control);

protected:
  virtual TIWContainer* DefaultParent() { return nullptr; }
  void FreeAllComponents();

private:
  std::vector<std::unique_ptr<TIWControl>> FComponents;
};

// Held by the server around one browser event: controls freed meanwhile live until it ends (the
// event's own control is still asked about the event after its handler). Scopes nest; the
// outermost frees, newest first.
class TIWEventScope {
public:
  TIWEventScope();
  ~TIWEventScope();
  TIWEventScope(const TIWEventScope&) = delete;
  TIWEventScope& operator=(const TIWEventScope&) = delete;
  // The scope of the event this thread handles now; nullptr outside events.
  static TIWEventScope* Current();
  void Keep(std::unique_ptr<TIWControl> control);

private:
  bool FOuter = false;
  std::vector<std::unique_ptr<TIWControl>> FFreed;
};

class TIWLabel : public TIWControl {
public:
  using TIWControl::TIWControl;
  std::string Caption;  // CR LF breaks the line
  TAlignment Alignment = taLeftJustify;
  bool WordWrap = false;
  TNotifyEvent OnClick;
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  void HandleEvent(const TIWBrowserEvent& e) override;
  std::string CaptionText() const override { return Caption; }

protected:
  bool WriteRenderState(std::string& out) const override;
};

class TIWEdit : public TIWControl {
public:
  using TIWControl::TIWControl;
  std::string Text;
  bool ReadOnly = false;
  // Shows dots instead of the text (passwords); the text still travels with the page's values.
  bool PasswordPrompt = false;
  TIWAsyncEvent OnAsyncKeyDown;  // after the key has changed the text; params: the edit's text, IW_Action, Which
  TIWAsyncEvent OnAsyncChange;   // when the browser reports a changed text
  bool NamedByCaption() const override { return true; }
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  bool IsAsyncEvent(const TIWBrowserEvent& e) const override { return e.Type == "key" || e.Type == "change"; }
  bool HasValue() const override { return true; }
  bool AcceptsValue() const override { return Enabled && !ReadOnly; }
  void ApplyValue(const std::string& value) override { Text = value; }
  void HandleEvent(const TIWBrowserEvent& e) override;
protected:
  bool WriteRenderState(std::string& out) const override;
};

class TIWComboBox : public TIWControl {
public:
  using TIWControl::TIWControl;
  std::vector<std::string> Items;
  int ItemIndex = -1;  // -1: no selection
  TNotifyEvent OnChange;
  // Text of the selected item; empty without a selection.
  std::string Text() const;
  // Selects the first item with exactly that text; no selection when there is none.
  void SetText(const std::string& text);
  bool NamedByCaption() const override { return true; }
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  bool HasValue() const override { return true; }
  void ApplyValue(const std::string& value) override;
  void HandleEvent(const TIWBrowserEvent& e) override;

protected:
  bool WriteRenderState(std::string& out) const override;
};

// A list of items shown open. Without MultiSelect one item is chosen (ItemIndex); with it any
// number (Selected), and ItemIndex is the first of them.
class TIWListBox : public TIWControl {
public:
  using TIWControl::TIWControl;
  std::vector<std::string> Items;
  int ItemIndex = -1;
  bool MultiSelect = false;
  std::vector<bool> Selected;  // with MultiSelect; as long as Items at most
  TNotifyEvent OnChange;
  bool NamedByCaption() const override { return true; }
  bool IsSelected(int index) const;
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  bool HasValue() const override { return true; }
  // The browser sends the chosen items' indexes separated by commas.
  void ApplyValue(const std::string& value) override;
  void HandleEvent(const TIWBrowserEvent& e) override;

protected:
  bool WriteRenderState(std::string& out) const override;
};

// Radio buttons of one Group on one form exclude each other.
class TIWRadioButton : public TIWControl {
public:
  using TIWControl::TIWControl;
  std::string Caption;
  std::string Group;
  TNotifyEvent OnClick;
  bool Checked() const { return FChecked; }
  void SetChecked(bool value);
  std::string CaptionText() const override { return Caption; }
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  bool HasValue() const override { return true; }
  void ApplyValue(const std::string& value) override { FChecked = value == "1"; }
  void HandleEvent(const TIWBrowserEvent& e) override;

protected:
  bool WriteRenderState(std::string& out) const override;

private:
  bool FChecked = false;
};

class TIWCheckBox : public TIWControl {
public:
  using TIWControl::TIWControl;
  std::string Caption;
  bool Checked = false;
  TNotifyEvent OnClick;
  TNotifyEvent OnChange;
  std::string CaptionText() const override { return Caption; }
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  bool HasValue() const override { return true; }
  void ApplyValue(const std::string& value) override { Checked = value == "1"; }
  void HandleEvent(const TIWBrowserEvent& e) override;
protected:
  bool WriteRenderState(std::string& out) const override;
};

class TIWButton : public TIWControl {
public:
  using TIWControl::TIWControl;
  std::string Caption;
  // A picture shown in place of the caption: the address of one PictureSize CSS pixels square,
  // and optionally one drawn at 1.5 times that for screens with more device pixels (the browser
  // picks). Its alt text is the hint, else the caption.
  std::string PictureURL, LargePictureURL;
  int PictureSize = 16;
  TNotifyEvent OnClick;
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  void HandleEvent(const TIWBrowserEvent& e) override;
protected:
  bool WriteRenderState(std::string& out) const override;
};

// A picture file of the content folder's "Files" folder, served at /files/<name>.
class TIWImageFile : public TIWControl {
public:
  using TIWControl::TIWControl;
  std::string ImageFile;  // file name relative to wwwroot/Files
  std::string AltText;
  TNotifyEvent OnClick;
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  void HandleEvent(const TIWBrowserEvent& e) override;
protected:
  bool WriteRenderState(std::string& out) const override;
};

class TIWImageButton : public TIWImageFile {
public:
  using TIWImageFile::TIWImageFile;
};

// A part of a picture that the pointer meets in the browser without a request to the server:
// its hint shows beside the pointer, its status text in a label of the form, and a hand cursor
// marks something to click. Coordinates are the picture's own pixels.
struct TIWPointerArea {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  std::string Hint;
  std::string Status;
  bool Hand = false;
  // The server hears the pointer enter and leave this area (TIWImage::OnHover).
  bool Track = false;
};

// A picture made on the server (e.g. a chart), sent inside the page, or fetched from an address
// of the server (a session picture of TIWAppCache) so that replies do not carry it again.
class TIWImage : public TIWControl {
public:
  using TIWControl::TIWControl;
  // Areas sent with one picture, and characters of one area's texts; more are left out, so
  // that a picture's areas cannot swell every reply.
  static constexpr std::size_t MaxPointerAreas = 2000;
  static constexpr std::size_t MaxAreaTextBytes = 1000;
  std::string AltText;
  // Where an area overlaps another, the later one is on top.
  std::vector<TIWPointerArea> PointerAreas;
  // The name of the label whose text an area's status replaces while the pointer is over it.
  std::string StatusControl;
  TNotifyEvent OnClick;
  // A click with the point in the picture's own pixels (the drawn size may differ from the
  // picture's); OnClick is not raised for such clicks.
  std::function<void(TIWControl* Sender, int X, int Y, rt::TShiftState Shift)> OnMouseDown;
  // The pointer entered or left a tracked area (and only then: other moves stay in the
  // browser), with the point in the picture's own pixels; (-1, -1) when it left the picture.
  std::function<void(TIWControl* Sender, int X, int Y)> OnHover;
  void SetPicture(std::string bytes, std::string contentType);
  // Shows the picture at an address of this server; clears bytes set before.
  void SetPictureURL(std::string url);
  const std::string& PictureURL() const { return FURL; }
  void ClearPicture() { FBytes.clear(); FURL.clear(); }
  const std::string& PictureBytes() const { return FBytes; }
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  void HandleEvent(const TIWBrowserEvent& e) override;

private:
  std::string FBytes, FContentType, FURL;
};

// One node of a tree view: a text, the caller's number and the nodes below it.
class TIWTreeNode {
public:
  TIWTreeNode(std::string text, int data);
  std::string Text;
  int Data = 0;
  bool Expanded = false;
  TIWTreeNode* Add(std::string text, int data = 0);
  const std::vector<std::unique_ptr<TIWTreeNode>>& Items() const { return FItems; }
  std::uint64_t Key() const { return FKey; }

private:
  friend class TIWTreeView;
  std::uint64_t FKey;
  std::vector<std::unique_ptr<TIWTreeNode>> FItems;
};

// A tree of text nodes (an outline). A node with children opens and closes by its sign; a click
// on a node's text selects it and raises OnClick.
class TIWTreeView : public TIWControl {
public:
  using TIWControl::TIWControl;
  // Nodes rendered at most this deep; deeper ones are left out of the page.
  static constexpr int MaxDepth = 64;
  TIWTreeNode* Add(std::string text, int data = 0);
  void Clear();
  const std::vector<std::unique_ptr<TIWTreeNode>>& Items() const { return FItems; }
  void FullExpand();
  void FullCollapse();
  TIWTreeNode* Selected() const { return FSelected; }
  void SetSelected(TIWTreeNode* node) { FSelected = node; }
  // The node of that key anywhere in the tree; nullptr when none.
  TIWTreeNode* FindNode(std::uint64_t key) const;
  // The nodes' keys and folds, depth-first, and which one is selected; given back to the tree
  // made again with the same nodes, it comes back as its page last showed it, and the page's
  // clicks still find their nodes by key. False, and the tree as it is, when it has not as many
  // nodes as the state was taken from.
  struct TState {
    std::vector<std::uint64_t> Keys;
    std::vector<bool> Expanded;
    std::size_t Selected = static_cast<std::size_t>(-1);
  };
  TState State() const;
  bool SetState(const TState& state);
  std::function<void(TIWControl* Sender, TIWTreeNode* Node)> OnClick;
  // The right button over the tree: the point in its contents; the browser's own menu does not
  // open.
  std::function<void(TIWControl* Sender, int X, int Y)> OnContextMenu;
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  void HandleEvent(const TIWBrowserEvent& e) override;

private:
  std::vector<std::unique_ptr<TIWTreeNode>> FItems;
  TIWTreeNode* FSelected = nullptr;
};

class TIWMemo : public TIWControl {
public:
  using TIWControl::TIWControl;
  // Keys the memo hears (key codes, with KeyCtrl added for Ctrl); the browser keeps them.
  static constexpr int KeyCtrl = 0x10000;
  std::vector<std::string> Lines;
  bool Editable = true;
  bool VertScrollBar = true;
  bool WordWrap = true;
  bool Border = true;
  TAlignment Alignment = taLeftJustify;
  // Characters the browser lets the user type; 0: no limit there (the server keeps its own).
  int MaxLength = 0;
  std::string Text() const;  // lines joined by CR LF
  // Sets Lines from text broken by CR LF, LF or CR.
  void SetText(const std::string& text) { ApplyValue(text); }
  std::vector<int> KeyPreview;
  // A key of KeyPreview pressed in the memo, with the memo's text as it stands.
  std::function<void(TIWControl* Sender, int Key, rt::TShiftState Shift)> OnKeyDown;
  // The memo lost the focus, with its text as it stands.
  TNotifyEvent OnExit;
  bool NamedByCaption() const override { return true; }
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  bool HasValue() const override { return true; }
  bool AcceptsValue() const override { return Enabled && Editable; }
  void ApplyValue(const std::string& value) override;
  void HandleEvent(const TIWBrowserEvent& e) override;
};

struct TIWGridCell {
  std::string Text;
  bool Visible = true;  // a hidden cell keeps its place and shows nothing
  TColor BGColor = clNone;
  TIWFont Font;
  TAlignment Alignment = taLeftJustify;
  bool Header = false;
};

class TIWGrid : public TIWControl {
public:
  explicit TIWGrid(std::string name);
  int RowCount() const { return FRows; }
  int ColumnCount() const { return FCols; }
  // Resizing keeps the cells that stay inside.
  void SetRowCount(int rows);
  void SetColumnCount(int cols);
  TIWGridCell& Cell(int row, int col);
  const TIWGridCell& Cell(int row, int col) const;
  int CellPadding = 2;
  int RowHeight = 0;  // pixels per row; 0: as high as the contents need
  bool Lines = true;  // lines between all cells
  TColor LineColor = clSilver;
  std::function<void(TIWControl* Sender, int ARow, int AColumn)> OnCellClick;
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  void HandleEvent(const TIWBrowserEvent& e) override;

private:
  void Resize(int rows, int cols);
  int FRows = 0, FCols = 0;
  std::vector<TIWGridCell> FCells;
};

class TIWRegion : public TIWControl, public TIWContainer {
public:
  using TIWControl::TIWControl;
  int BorderWidth = 0;
  TColor BorderColor = clBlack;
  // With scroll bars the region scrolls its contents; the page puts the scroll position back
  // after every reply and reports where the user scrolled to once the scrolling stops.
  bool ScrollBars = false;
  int ScrollLeft = 0, ScrollTop = 0;
  std::function<void(TIWControl* Sender, int Left, int Top)> OnScroll;
  // The right button over the region: the point in the region's contents (its scrolling
  // included); the browser's own menu does not open.
  std::function<void(TIWControl* Sender, int X, int Y)> OnContextMenu;
  // The wheel over the region with Ctrl held, or over a memo inside it: Delta +1 away from the
  // user, -1 toward; the point as above. Any other wheel scrolls the region in the browser.
  std::function<void(TIWControl* Sender, int Delta, int X, int Y, rt::TShiftState Shift)> OnWheel;
  // A dialog in the page: while the focus is in it, Esc presses CancelButton, Enter in an entry,
  // a list or a check box presses DefaultButton, and Tab goes round its controls. A modal one
  // (a child of the form itself) holds the page: the rest takes no clicks, keys or focus while
  // it shows, and the focus goes to FocusControl (else its first control) with an entry's text
  // selected. The buttons and the control are the form's own and outlive the region's showing.
  bool Dialog = false, Modal = false;
  TIWControl *DefaultButton = nullptr, *CancelButton = nullptr, *FocusControl = nullptr;
  const TIWControl* CaptionBeside() const override;
  void HandleEvent(const TIWBrowserEvent& e) override;
  TIWContainer* AsContainer() override { return this; }
  bool ContainerShowing() const override { return IsShowing(); }
  TIWControl* AsControl() override { return this; }
  const TIWControl* AsControlConst() const override { return this; }
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
};

// A bar between two panes side by side that shares the room between them: the user drags it, or
// moves it with the arrow keys while it has the focus (KeyStep pixels a press). The server hears
// where it was let go; the handler lays the panes out anew.
class TIWSplitter : public TIWControl {
public:
  using TIWControl::TIWControl;
  static constexpr int KeyStep = 10;
  // The name the bar is announced by (what it resizes).
  std::string Caption;
  // The room the bar's left edge may take, in its parent's pixels.
  int MinLeft = 0, MaxLeft = 0;
  // The bar's new left edge, within MinLeft..MaxLeft (Left has taken it already).
  std::function<void(TIWControl* Sender, int Left)> OnMoved;
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  void HandleEvent(const TIWBrowserEvent& e) override;

protected:
  bool WriteRenderState(std::string& out) const override;
};

// A browser-side timer: while enabled, fires Interval ms after the page was last rendered.
class TIWTimer : public TIWControl {
public:
  using TIWControl::TIWControl;
  int Interval = 1000;
  TNotifyEvent OnTimer;
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  void HandleEvent(const TIWBrowserEvent& e) override;
  bool EventsWhenHidden() const override { return true; }
};

// A file chosen in the browser is uploaded at once and handed to the handlers; nothing is written
// to disk under the user's file name. The server writes an upload to a temporary file as it
// arrives; an uploader whose handler reads Content() takes at most MaxBytes, handed over in
// memory, one with MaxBytes 0 takes what the server's upload limit allows and its handler reads it
// with OpenContent().
// The largest upload handed to a handler in memory (TIWFileUploader::MaxBytes unless it says other).
constexpr std::size_t MaxUploadBytesInMemory = 6 * 1024 * 1024;

class TIWFileUploader : public TIWControl {
public:
  using TIWControl::TIWControl;
  std::string Accept;        // e.g. ".kvs"
  bool ButtonVisible = true;
  std::size_t MaxBytes = MaxUploadBytesInMemory;
  bool NamedByCaption() const override { return true; }
  // destPath is empty: the upload stays where the server put it. saveFile and overwrite are for the
  // handler's own decision; the framework never stores the upload.
  std::function<void(TIWControl* Sender, std::string& destPath, const std::string& fileName, bool& saveFile,
                     bool& overwrite)>
      OnAsyncUploadCompleted;
  TIWAsyncEvent OnAsyncUploadSuccess;

  // The upload being handled (valid inside the two handlers). Content() is empty for an upload
  // handed over as a file.
  const std::string& FileName() const { return FFileName; }
  const std::string& Content() const { return FContent; }
  std::int64_t Size() const;
  // The upload's bytes as a stream of their own (read-only).
  std::unique_ptr<rt::TStream> OpenContent() const;
  // Writes the upload's bytes at the stream's position (fileName names the upload; there is one).
  void SaveToStream(const std::string& fileName, rt::TStream& stream) const;
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  // Upload chosen from a hidden panel by a script of another control.
  bool EventsWhenHidden() const override { return true; }
  bool IsAsyncEvent(const TIWBrowserEvent&) const override { return true; }

  // Framework side: the bytes in memory, or Size bytes at Offset of the open file Fd (which the
  // uploader duplicates and lets go of after the handlers).
  void DeliverUpload(const std::string& fileName, std::string content);
  void DeliverUpload(const std::string& fileName, int fd, std::int64_t offset, std::int64_t size);

private:
  void Deliver();
  std::string FFileName, FContent;
  int FFd = -1;
  std::int64_t FOffset = 0, FSize = 0;
};

struct TIWMenuItem {
  TIWMenuItem(std::string name, std::string caption);
  std::string Name;
  std::string Caption;
  bool Visible = true;
  bool Enabled = true;
  TNotifyEvent OnClick;
  TIWMenuItem* Add(std::string name, std::string caption);
  const std::vector<std::unique_ptr<TIWMenuItem>>& Items() const { return FItems; }
  std::uint64_t Key() const { return FKey; }

private:
  std::uint64_t FKey;
  std::vector<std::unique_ptr<TIWMenuItem>> FItems;
};

// A menu bar: top-level items, each with an optional drop-down of items.
class TIWMainMenu : public TIWControl {
public:
  using TIWControl::TIWControl;
  TIWMenuItem* Add(std::string name, std::string caption);
  TIWMenuItem* FindItem(const std::string& name);
  const std::vector<std::unique_ptr<TIWMenuItem>>& Items() const { return FItems; }
  void Render(THtml& h, const TIWRenderContext& ctx) const override;
  void HandleEvent(const TIWBrowserEvent& e) override;

private:
  std::vector<std::unique_ptr<TIWMenuItem>> FItems;
};

// A frame: controls designed together and placed as a group into a form or region. Only its
// controls show; the frame's own area is transparent.
class TIWFrame : public TIWRegion, public TIWComponentOwner {
public:
  using TIWRegion::TIWRegion;
  ~TIWFrame() override;
  void Render(THtml& h, const TIWRenderContext& ctx) const override;

protected:
  TIWContainer* DefaultParent() override { return this; }
};

// Small HTML writer used by the controls.
class THtml {
public:
  THtml() = default;
  // Writes into buffer's memory (its text is dropped), so a caller that renders again and again
  // can hand the same memory back each time; the same for the list of cuts.
  explicit THtml(std::string buffer, std::vector<std::size_t> cuts = {})
      : FOut(std::move(buffer)), FCuts(std::move(cuts)) {
    FOut.clear();
    FCuts.clear();
  }
  THtml& Raw(std::string_view s) { FOut.append(s); return *this; }
  THtml& Text(std::string_view s) { AppendHtmlEscaped(FOut, s); return *this; }
  THtml& Attr(std::string_view name, std::string_view value);
  // The text written so far, for writers that append what needs no escaping (numbers, names of
  // CSS properties) without a text of their own in between.
  std::string& Out() { return FOut; }
  // Marks a place between two pieces of markup (controls, grid rows). An event's reply sends only
  // the pieces that differ from those the page already has.
  void Cut() {
    if (FCuts.empty() || FCuts.back() != FOut.size()) FCuts.push_back(FOut.size());
  }
  const std::string& Str() const { return FOut; }
  // Places marked by Cut, ascending.
  const std::vector<std::size_t>& Cuts() const { return FCuts; }
  std::string Take() { return std::move(FOut); }
  std::vector<std::size_t> TakeCuts() { return std::move(FCuts); }

private:
  std::string FOut;
  std::vector<std::size_t> FCuts;
};

// Process-wide source of control keys.
std::uint64_t NewControlKey();

}  // namespace web
