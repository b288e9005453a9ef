#pragma once
// Memo text layout: formatting tags in memo text (TrepHTMLTagsList) and the layout that wraps,
// measures, splits and draws memo text (TrepDrawText).
//
// Text is measured at a reference resolution of 600 pixels per inch with the font layer's
// whole-pixel advances (gfx::TSizedFont), so a memo wraps the same way on every device and in
// the PDF export, which measures with the same layer; drawing spreads the difference between
// device and reference widths over the characters.
//
// An instance is used by one thread at a time; the font layer below is thread-safe, so layouts
// on different threads never wait for each other. Report objects and the PDF export lay out with
// the instance a TrepLayoutScope gives their thread for the whole sequence (SetFont ... the last
// query or DrawText).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/FontFace.h"
#include "report/engine/repUnicodeUtils.h"

class TVectorCanvas;

enum TSubStyle { ssNormal, ssSubscript, ssSuperscript };

// The formatting of one character of memo text.
struct TrepHTMLTag {
  // 1-based position of the character in the memo's source text (tags and two characters per
  // line end counted).
  std::int32_t Position = 0;
  gfx::TColor Color = 0;
  std::int16_t Size = 0;  // points (font sizes are clamped to MaxTagFontSize)
  std::uint8_t Style = 0;  // gfx::TFontStyles
  std::int8_t AddY = 0;    // 1 for subscript
  // The character continues the formatting of the one before it.
  bool Default = false;
  // Size differs from the default size (sub- and superscript).
  bool Small = false;
  // Inside a no-wrap run.
  bool DontWRAP = false;
  std::uint8_t SubType = ssNormal;  // TSubStyle

  // Copies every field but DontWRAP.
  void Assign(const TrepHTMLTag& Source);
};
// Records are kept small: a long memo has one per character.
static_assert(sizeof(TrepHTMLTag) == 16);
inline constexpr int MaxTagFontSize = 32767;

// The records of one wrapped line: a range of its list's records, so that breaking a line copies
// none. A line that ends with a hyphen the layout added has one record more, a copy of its last.
class TrepHTMLTags {
public:
  int Count() const { return FCount + (FHyphen ? 1 : 0); }
  // Bounds-checked.
  const TrepHTMLTag& Items(int Index) const;
  const TrepHTMLTag& operator[](int Index) const { return Items(Index); }
  // The line's own records (the hyphen's copy not included): OwnCount() of them in order.
  const TrepHTMLTag* Data() const { return FStore->data() + FStart; }
  int OwnCount() const { return FCount; }

private:
  friend class TrepHTMLTagsList;
  const std::vector<TrepHTMLTag>* FStore = nullptr;
  std::size_t FStart = 0;
  int FCount = 0;
  bool FHyphen = false;
};

// Limits for tag parsing of untrusted memo text: open tags remembered for re-opening, and the
// length of a font tag's attribute text.
inline constexpr int MaxOpenTags = 32;
inline constexpr int MaxFontTagLength = 256;
// Record and width buffers are kept from text to text for reuse, but not beyond this many
// entries: one long memo must not leave its buffers behind for the rest of the process.
inline constexpr std::size_t MaxKeptLayoutEntries = 1u << 16;
// What an instance keeps once its sequence ends (TrimKept): entries of each buffer (characters,
// records, lines), most texts fitting, so that the instances waiting for work hold little.
inline constexpr std::size_t MaxIdleLayoutEntries = 1u << 13;

// Removes the tags <b> <i> <u> <strike> <sub> <sup> <nowrap> <font color=...> and their closing
// forms (letter case ignored) from memo text and records each remaining character's
// formatting, one group of records per wrapped line.
class TrepHTMLTagsList {
public:
  TrepHTMLTagsList() = default;
  TrepHTMLTagsList(const TrepHTMLTagsList&) = delete;
  TrepHTMLTagsList& operator=(const TrepHTMLTagsList&) = delete;

  // Without tags allowed nothing is removed and every record continues the default formatting.
  bool AllowTags = true;

  // Stores the defaults, makes them current, position 1, no open tags, no groups.
  void SetDefaults(gfx::TColor DefColor, int DefSize, gfx::TFontStyles DefStyle);
  // Removes the tags from s and appends one record per remaining character to the last group
  // (made when there is none). A text that is empty or only tags becomes one blank with one
  // record. Positions count the source text as given: tags re-opened by a closing tag are not
  // part of it.
  void ExpandHTMLTags(std::u16string& s);
  // A new empty group when the list is not empty.
  void NewLine();
  // Splits the last group after Count records; the rest moves to a new group. With AddBreak the
  // old group gets a copy of its last kept record for the added hyphen.
  void Wrap(int Count, bool AddBreak);
  void Clear() {
    FItems.clear();
    FRecords.clear();
  }
  // Clear() that gives the storage back too when it holds more than Records records or room for
  // more than Groups groups; else leaves the list as it is.
  void ClearAbove(std::size_t Records, std::size_t Groups) noexcept;
  struct TOpenTag {
    std::u16string Name, Attributes;
  };
  // The parsing state and the list's length, to take back what later text added.
  struct TMark {
    std::vector<TOpenTag> Open;
    gfx::TColor Color;
    int Size, AddY, Position;
    gfx::TFontStyles Style;
    bool DontWRAP;
    TSubStyle SubStyle;
    std::size_t Records, Groups;
  };
  TMark GetMark() const;
  // Back to the mark; the groups before it must not have been split since.
  void Rewind(const TMark& M);
  // Records held for the lines (capacity of the one store every line is a range of).
  std::size_t RecordCapacity() const { return FRecords.capacity(); }

  int Count() const { return static_cast<int>(FItems.size()); }
  const TrepHTMLTags& Items(int Index) const { return FItems.at(static_cast<std::size_t>(Index)); }
  int Position() const { return FPosition; }
  void SetPosition(int Value) { FPosition = Value; }
  gfx::TColor DefColor() const { return FDefColor; }
  int DefSize() const { return FDefSize; }
  gfx::TFontStyles DefStyle() const { return FDefStyle; }

private:
  void Push(std::u16string Name, std::u16string Attributes = {});
  // Pops up to the tag Name; the tags above it come back as text to parse after the closing tag.
  std::u16string Close(std::u16string_view Name);
  TrepHTMLTag Record() const;

  gfx::TColor FColor = 0, FDefColor = 0;
  int FSize = 10, FDefSize = 10, FAddY = 0;
  gfx::TFontStyles FStyle = 0, FDefStyle = 0;
  bool FDontWRAP = false;
  TSubStyle FSubStyle = ssNormal;
  int FPosition = 1;
  std::vector<TOpenTag> FOpen;
  // Every record of the text in order, hyphen copies left out; each group is a range of it.
  std::vector<TrepHTMLTag> FRecords;
  std::vector<TrepHTMLTags> FItems;
  void AddGroup();
};

// Limits for layout settings that come from templates: gaps and spacings in screen pixels,
// and scale factors (a scale of zero or less counts as 1).
inline constexpr double MaxTextGap = 100000;
inline constexpr double MinTextScale = 0.001, MaxTextScale = 1000;

// Wrapped line flags.
inline constexpr int rlfParaStart = 1;
inline constexpr int rlfParaEnd = 2;

class TrepDrawText {
public:
  TrepDrawText();
  TrepDrawText(const TrepDrawText&) = delete;
  TrepDrawText& operator=(const TrepDrawText&) = delete;
  ~TrepDrawText();

  // The reference font takes the font's name, style and colour (black with UseMonoFont) and
  // its size at 600 pixels per inch.
  void SetFont(const gfx::TFont& Font);
  void SetOptions(bool WordWrap, bool HTMLTags, bool RTLReading, bool WordBreak, bool Clipped, bool Wysiwyg,
                  int Rotation);
  void SetGaps(double ParagraphGap, double CharSpacing, double LineSpacing);
  void SetDimensions(double ScaleX, double ScaleY, double PrintScale, const gfx::TRect& OriginalRect,
                     const gfx::TRect& ScaledRect);
  // Wraps the lines. FirstParaBreak: the first line continues a paragraph of a previous part
  // (no first-line indent). ToSplit: the text is set to be cut by GetOutBoundsText, so lines are
  // wrapped only as far as the original rectangle's height and one line beyond (the rest of the
  // paragraph where that happens is one line, later paragraphs are kept as text alone): a long
  // memo split page after page wraps each line once.
  void SetText(const TrepWideStrings& Text, bool FirstParaBreak = false, bool ToSplit = false);
  // The same for text whose lines end at CR LF, CR or LF.
  void SetText(std::u16string_view Text, bool FirstParaBreak = false, bool ToSplit = false);
  // Lays out Text to be cut (as SetText with ToSplit), Text being lines each ended by CR LF and
  // holding no other line end. Nothing of it is copied beyond the paragraph windows wrapped and
  // nothing of it is kept: the cut is asked of CutOffset (GetInBoundsText and GetOutBoundsText
  // hold nothing after it).
  void SetTextToCut(std::u16string_view Text, bool FirstParaBreak);
  // Where GetOutBoundsText would cut the text last set, as an offset into it; SIZE_MAX when all
  // of it fits. Prefix: the formatting the rest starts with; Hyphen: the part that fits ends
  // with a hyphen the layout added.
  std::size_t CutOffset(bool& ParaBreak, bool AtLeastOneLine, std::u16string& Prefix, bool& Hyphen);
  void SetParaBreaks(bool FirstParaBreak, bool LastParaBreak);
  std::u16string DeleteTags(std::u16string_view Txt);

  // HAlign: 0 left, 1 right, 2 centre, 3 block; VAlign: 0 top, 1 bottom, 2 centre;
  // UnderlinesTextMode: 0 none, 1 all, 2 text, 3 text and empty lines (as the memo's enumerations).
  void DrawText(gfx::TCanvas& C, int HAlign, int VAlign, int UnderlinesTextMode = 0);

  // Screen pixels.
  double CalcHeight();
  double CalcWidth();
  double LineHeight() const;
  double TextHeight() const;
  double UnusedSpace() const;
  // The font's em height made positive when UseOldLineHeight, else its cell height (reference
  // pixels for the reference font).
  int GetFontHeight() const;
  // The text as set, lines joined by CR LF, tags included; after GetOutBoundsText, the part
  // that fits.
  std::u16string GetInBoundsText() const { return FPlainText; }
  // Cuts off what does not fit the original rectangle's height and returns it, prefixed with
  // the formatting in force at the cut when tags are allowed. The cut falls after the blank a
  // wrapped line dropped, so the two parts hold every character of the text once. ParaBreak: the cut fell inside a
  // paragraph. AtLeastOneLine (the memo stands on an otherwise empty page) keeps the first
  // line even when not one fits, so that splitting always progresses.
  std::u16string GetOutBoundsText(bool& ParaBreak, bool AtLeastOneLine = false);

  // The wrapped lines and their flags (rlfParaStart, rlfParaEnd).
  int LineCount() const { return static_cast<int>(FText.size()); }
  const std::u16string& Lines(int Index) const { return FText.at(static_cast<std::size_t>(Index)).Text; }
  int LineFlags(int Index) const { return FText.at(static_cast<std::size_t>(Index)).Flags; }
  std::u16string WrappedText() const;
  TrepHTMLTagsList& HTMLTags() { return FHTMLTags; }

  // The reference font (height in pixels at DefPPI).
  const gfx::TFont& Font() const { return FFont; }
  int DefPPI() const { return FDefPPI; }
  int ScrPPI() const { return FScrPPI; }

  bool UseMonoFont = false;
  bool UseDefaultCharset = false;
  bool UseOldLineHeight = true;
  // When set, every text output is also recorded here.
  TVectorCanvas* VC = nullptr;
  // Lines DrawText has drawn since the instance was made (lines outside what the canvas shows
  // are not drawn).
  std::uint64_t LinesDrawn() const { return FLinesDrawn; }

  // Russian syllable breaks of Word: the kept positions (characters before the break),
  // ascending.
  static std::vector<int> HyphenatePositions(std::u16string_view Word);

  // Frees the buffers of the last text that hold more than MaxIdleLayoutEntries entries, so
  // that an instance waiting for its next text holds little whatever text it laid out last; the
  // text's state goes with them. Allocates nothing.
  void TrimKept() noexcept;

private:
  struct TLine {
    std::u16string Text;
    int Flags = 0;
    bool Hyphenated = false;  // ends with a hyphen the layout added
  };
  // A font as measured: the face per style at one em size in pixels.
  struct TMeasureFont {
    std::string Name;
    int PixelSize = 1;
    std::shared_ptr<const gfx::TSizedFont> Sized[4];
    const gfx::TSizedFont& Get(gfx::TFontStyles Style);
  };

  // Lays out the lines NextLine gives (a view each, false after the last) as paragraphs.
  // KeepPlain: FPlainText gathers the text, lines beyond the cut included.
  template <class TNextLine>
  void SetLines(TNextLine&& NextLine, bool FirstParaBreak, bool ToSplit, bool KeepPlain = true);
  // Whole lines that fit the original rectangle's height.
  int LinesThatFit() const;
  // Returns, when it stopped at the line limit, the source offset in the paragraph of the last
  // character its lines depended on; SIZE_MAX when it wrapped the text to its end.
  std::size_t WrapParagraph(std::u16string Text, int FullWidth, int CharSpacing, int FirstWidth);
  // The first window of a paragraph wrapped for a split, in characters.
  static constexpr std::size_t SplitWindow = 4096;
  // Widths of the characters of a line in their own styles (Small ones divided by 1.5), plus
  // CharSpacing each; with Cumulative running sums. Returns the total. Text that needs shaping
  // (gfx::NeedsShaping) is measured shaped, as the PDF export and the raster canvas draw it: a
  // cluster's width on its first character, with one CharSpacing, 0 on the others; FShaped
  // tells whether it was.
  long long MeasureLine(TMeasureFont& F, std::u16string_view Text, int LineIndex, int CharSpacing,
                        bool Cumulative, std::vector<int>& Out);
  // The advances of one run of one style into Out, shaped when the text needs it (then the
  // code units inside a cluster get -1).
  void RunAdvances(const TMeasureFont& F, const gfx::TSizedFont& Sized, std::u16string_view Text, int* Out);
  // Where the last word scan of a paragraph ended: [From, End) holds no word end, LastVowel is
  // its last vowel (-1 for none).
  struct THyphenScan {
    std::size_t From = 1, End = 0;
    long long LastVowel = -1;
  };
  int FindHyphenPrefix(std::u16string_view Text, int WordStart, int Overflow, THyphenScan& Scan) const;
  double ClampedLineHeight() const;
  void DrawTextLine(gfx::TCanvas& C, TMeasureFont& DeviceFont, int LineIndex, int HAlign, int Avail, int X, int Y);
  int DeviceFontHeight(const gfx::TCanvas& C, int Size) const;

  int FDefPPI = 600;
  int FScrPPI = 96;
  int FFontSize = 10;
  gfx::TFont FFont;
  TMeasureFont FRef;
  TrepHTMLTagsList FHTMLTags;
  double FCharSpacing = 0, FLineSpacing = 0, FParagraphGap = 0;
  int FOptions = 0;
  gfx::TRect FOriginalRect, FScaledRect;
  std::u16string FPlainText;
  double FPrintScale = 1;
  int FRotation = 0;
  bool FRTLReading = false;
  double FScaleX = 1, FScaleY = 1;
  std::vector<TLine> FText;
  // Wrapping stops once this many lines are made (set for a text that is to be split).
  std::size_t FLineLimit = SIZE_MAX;
  std::u16string FSpareLine;  // a line buffer kept from the last text
  bool FWordBreak = false;
  bool FWordWrap = true;
  bool FWysiwyg = true;
  std::vector<int> FTempArray;
  std::uint64_t FLinesDrawn = 0;
  bool FShaped = false;  // the last MeasureLine shaped some of its text
};

// The calling thread's layout instance for one sequence. The outermost scope of a thread takes
// an instance from a small process-wide pool (its lock is held for the taking and the giving
// back alone, never during layout) and gives it back at its end, trimmed (TrimKept); nested
// scopes on the thread share it, as nested layout (a memo measuring itself while it is drawn)
// expects. So one user's long memo holds no other thread's layout, and the memory the instances
// hold is bounded by the layouts running at once plus MaxIdleLayouts waiting.
class TrepLayoutScope {
public:
  TrepLayoutScope();
  ~TrepLayoutScope();
  TrepLayoutScope(const TrepLayoutScope&) = delete;
  TrepLayoutScope& operator=(const TrepLayoutScope&) = delete;
  TrepDrawText& Layout() const { return *FLayout; }

private:
  TrepDrawText* FLayout;
  bool FOutermost;
};
// Instances the pool keeps for the next scopes; more made at busy moments are freed when given back.
inline constexpr std::size_t MaxIdleLayouts = 16;

// Start-up and shut-down of the text layout: the faces memos use most are loaded and the pool
// gets its first instance at start-up; the shut-down frees the waiting instances. Counted, so
// nested calls pair up.
void repDrawTextInitialization();
void repDrawTextFinalization();
// Instances made by the pool and not yet freed (waiting or in use), for tests.
std::size_t LayoutInstances();
