#pragma once
// The report engine's XML dialect: elements with a name, the raw attribute text of their start
// tag and child elements. Attributes stay unparsed and are looked up when asked for; text between
// tags is written but not read. Large documents (prepared pages) can keep subtrees marked
// unloadable in a swap stream and read them back on demand.
//
// Names are UTF-8 and travel as 8-bit text in the system code page; attribute texts and values
// are UTF-16 and travel as UTF-8.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/Budget.h"
#include "platform/rt/Classes.h"
#include "platform/rt/Variants.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

RT_DECLARE_EXCEPTION(TrepInvalidXMLException, rt::Exception)
// An element waiting in the stream it was read from (or in the swap file) that the stream no
// longer holds whole at its place, or holds changed: the file was cut or overwritten since.
RT_DECLARE_EXCEPTION(TrepReadBackError, TrepInvalidXMLException)

// Elements nested deeper than this are refused (TrepInvalidXMLException): reading, writing and
// freeing a tree recurse once per level, and a report or a prepared page needs a few dozen.
constexpr int repXMLMaxNesting = 256;

class TrepXMLDocument;
class TrepXMLItem;

// What reading a document from outside may make of its bytes. The reader asks it before it keeps
// each element (Depth 0 is the root) and tells it when an element is complete with its children
// and in its parent; either call may raise to stop the read, which then leaves nothing half read
// with the caller.
class TrepXMLReadGuard {
public:
  virtual ~TrepXMLReadGuard() = default;
  virtual void ElementStarted(const TrepXMLItem* Parent, const std::string& Name, std::size_t TextChars,
                              int Depth) = 0;
  virtual void ElementRead(TrepXMLItem* Item, int Depth) = 0;
  // The longest start tag (name and attribute text, in bytes) the reader collects; past it the
  // reader calls TagTooLong, which must raise.
  virtual std::size_t MaxTagBytes() const = 0;
  [[noreturn]] virtual void TagTooLong() = 0;
};

class TrepXMLItem : public rt::TObject {
public:
  TrepXMLItem() = default;
  TrepXMLItem(const TrepXMLItem&) = delete;
  TrepXMLItem& operator=(const TrepXMLItem&) = delete;
  // Frees the children, then leaves the parent's list.
  ~TrepXMLItem() override;

  // A new last child (with that name).
  TrepXMLItem* Add();
  TrepXMLItem* Add(std::string_view AName);
  // Appends Item, taking it from its previous parent; an item of this element moves to the end.
  void AddItem(TrepXMLItem* Item);
  // Room for N more children, for a writer that knows how many it adds.
  void ReserveItems(std::size_t N) { FItems.reserve(FItems.size() + N); }
  // AddItem, then moves Item to Index.
  void InsertItem(int Index, TrepXMLItem* Item);
  // Frees every child; an unloadable element becomes not loaded.
  void Clear();
  // The first child of that name, letter case ignored; -1 when none.
  int Find(std::string_view AName) const;
  // That child; a new child of that name when there is none.
  TrepXMLItem* FindItem(std::string_view AName);
  int IndexOf(const TrepXMLItem* Item) const;
  TrepXMLItem* Root();

  // Attributes by name, letter case ignored. An absent attribute reads as empty.
  std::u16string GetProp(std::string_view AName) const;
  std::u16string Prop(std::string_view AName) const { return GetProp(AName); }
  // Replaces the attribute in place, or appends it.
  void SetProp(std::string_view AName, std::u16string_view AValue);
  void SetProp(std::string_view AName, std::string_view Utf8Value);
  void SetProp(std::string_view AName, const char* Utf8Value) { SetProp(AName, std::string_view(Utf8Value)); }
  bool PropExists(std::string_view AName) const;
  void DeleteProp(std::string_view AName);

  int Count() const { return static_cast<int>(FItems.size()); }
  // rt::EListError for a bad index.
  TrepXMLItem* Items(int Index) const;
  TrepXMLItem* operator[](int Index) const { return Items(Index); }

  const std::string& Name() const { return FName; }
  void SetName(std::string_view V) { FName = V; }
  // The attribute text of the start tag, values escaped.
  const std::u16string& Text() const { return FText; }
  void SetText(std::u16string_view V) { FText = V; }
  // The same, taking V's buffer.
  void TakeText(std::u16string&& V) { FText = std::move(V); }
  const std::u16string& Value() const { return FValue; }
  void SetValue(std::u16string_view V) { FValue = V; }
  void* Data() const { return FData; }
  void SetData(void* V) { FData = V; }
  bool Loaded() const { return FLoaded; }
  void SetLoaded(bool V) { FLoaded = V; }
  bool Modified() const { return FModified; }
  void SetModified(bool V) { FModified = V; }
  std::int64_t Offset() const { return FOffset; }
  void SetOffset(std::int64_t V) { FOffset = V; }
  TrepXMLItem* Parent() const { return FParent; }
  bool Unloadable() const { return FUnloadable; }
  void SetUnloadable(bool V) { FUnloadable = V; }
  // Loaded back from the stream of a partial load, which still holds it at Offset.
  bool FromSource() const { return FFromSource; }
  // The children were changed since they were loaded back: the copy they came from is stale.
  void ChildrenChanged() { FFromSource = false; FSwapCopy = false; }
  // About what an element with a name and attribute text of these lengths takes in memory.
  static std::size_t EstimatedBytes(std::size_t NameChars, std::size_t TextChars);

private:
  friend class TrepXMLReader;
  friend class TrepXMLWriter;
  friend class TrepXMLDocument;
  // Room for one more child, growing the list as push_back would.
  void RoomForOne();
  // Position of the attribute's name in FText, or npos.
  std::size_t FindAttr(std::string_view AName) const;

  std::string FName;
  std::u16string FText;
  std::u16string FValue;
  void* FData = nullptr;
  TrepXMLItem* FParent = nullptr;
  std::vector<TrepXMLItem*> FItems;
  bool FLoaded = true;
  bool FUnloadable = false;
  bool FModified = false;
  std::int64_t FOffset = 0;
  // Where an unloaded subtree waits: the document's swap file rather than its source stream.
  bool FInSwapFile = false;
  bool FFromSource = false;
  // Loaded back from the swap file, which still holds the same children at Offset.
  bool FSwapCopy = false;
  // The CRC-32 of the bytes the subtree was left in (from Offset to its end tag), taken when they
  // were read or written: reading them back checks them whole.
  bool FSummed = false;
  std::uint32_t FSum = 0;
};

// Reads tags from a stream through a 4096-byte buffer. Freeing the reader leaves the stream
// just after the last character it consumed.
class TrepXMLReader : public rt::TObject {
public:
  explicit TrepXMLReader(rt::TStream& Stream);
  ~TrepXMLReader() override;
  TrepXMLReader(const TrepXMLReader&) = delete;
  TrepXMLReader& operator=(const TrepXMLReader&) = delete;

  // The ?xml header; decides the old format. A version without a quoted value raises.
  void ReadHeader();
  void ReadRootItem(TrepXMLItem* Item, bool ReadChildren = true);
  // The children of an element left at this position, the element's own tag and end tag read
  // again: TrepReadBackError when the data there is not that element whole, or not the bytes it
  // was left in.
  void ReadBackItem(TrepXMLItem* Item);
  [[noreturn]] void RaiseException();

  std::int64_t Position() const { return FPosition; }
  void SetPosition(std::int64_t Value);
  std::int64_t Size() const { return FSize; }
  bool OldFormat() const { return FOldFormat; }
  // Consulted for every element read; nullptr (the default): none.
  void SetGuard(TrepXMLReadGuard* V) {
    FGuard = V;
    FMaxTag = V != nullptr ? V->MaxTagBytes() : SIZE_MAX;
  }
  // The CRC-32 of every byte read from here on, until TextSum is asked.
  void StartTextSum();
  std::uint32_t TextSum();

private:
  // False at the end of the data.
  bool ReadByte(unsigned char& C);
  // A refill's bytes, or those read up to now, added to the sums being taken.
  void AddToSums(std::size_t End);
  // The element sum: from the reader's place (the start of an element) to EndSum.
  void BeginSum();
  std::uint32_t EndSum();
  void ReadTag(std::string& Name, std::u16string& Text);
  bool ReadItem(TrepXMLItem* Item, const TrepXMLItem* Parent, bool ReadChildren, bool KeepOwnTag, int Depth);

  rt::TStream& FStream;
  std::int64_t FSize;
  std::int64_t FPosition;
  std::vector<unsigned char> FBuffer;
  std::size_t FBufPos = 0;
  std::size_t FBufEnd = 0;
  bool FOldFormat = false;
  std::string FLastName;
  std::string FTag;
  TrepXMLReadGuard* FGuard = nullptr;
  std::size_t FMaxTag = SIZE_MAX;
  // Reading an element back: the data must hold it whole.
  bool FReadingBack = false;
  // The sum of an element's bytes being taken (one at a time, the outermost element left in the
  // stream or read back), and the whole text's; each from its place in the buffer on.
  bool FSumming = false, FTextSumming = false;
  std::uint32_t FSum = 0, FTextSum = 0;
  std::size_t FSumFrom = 0, FTextSumFrom = 0;
  // The sum of the element read back last.
  std::uint32_t FReadBackSum = 0;
};

class TrepXMLWriter : public rt::TObject {
public:
  explicit TrepXMLWriter(rt::TStream& Stream) : FStream(Stream) {}
  TrepXMLWriter(const TrepXMLWriter&) = delete;
  TrepXMLWriter& operator=(const TrepXMLWriter&) = delete;

  void WriteHeader();
  void WriteRootItem(TrepXMLItem* RootItem);

  bool AutoIndent() const { return FAutoIndent; }
  void SetAutoIndent(bool V) { FAutoIndent = V; }
  // The CRC-32 of everything written so far.
  std::uint32_t Sum() const { return FSum; }
  // Where unloaded subtrees are read back from while writing; nullptr when there is none.
  rt::TStream* TempStream() const { return FTempStream; }
  void SetTempStream(rt::TStream* V) { FTempStream = V; }
  void SetSwapStream(rt::TStream* V) { FSwapStream = V; }

private:
  void WriteLine(std::string_view Line);
  void Flush();
  void WriteItem(TrepXMLItem* Item, int Indent);

  rt::TStream& FStream;
  bool FAutoIndent = false;
  std::string FBuffer;
  std::uint32_t FSum = 0;
  rt::TStream* FTempStream = nullptr;
  rt::TStream* FSwapStream = nullptr;
};

class TrepXMLDocument : public rt::TObject {
public:
  TrepXMLDocument();
  ~TrepXMLDocument() override;
  TrepXMLDocument(const TrepXMLDocument&) = delete;
  TrepXMLDocument& operator=(const TrepXMLDocument&) = delete;

  // Clears the root (which keeps its name and attributes) and drops the swap streams.
  void Clear();
  // Reads the whole document; Stream is left just after the root's end tag. Guard, when given,
  // sees every element as it is read (it may unload finished elements meanwhile).
  void LoadFromStream(rt::TStream& Stream, TrepXMLReadGuard* Guard = nullptr);
  // With AllowPartialLoading, unloadable subtrees stay in Stream, which the document keeps until
  // the next load, Clear or its end; without, as the other form.
  void LoadFromStream(std::unique_ptr<rt::TStream> Stream, bool AllowPartialLoading,
                      TrepXMLReadGuard* Guard = nullptr);
  void SaveToStream(rt::TStream& Stream);
  // Loads with partial loading and keeps the file open.
  void LoadFromFile(const std::string& FileName);
  // Writes FileName.tmp, then replaces FileName with it and loads it again.
  void SaveToFile(const std::string& FileName);
  // Brings back the children of an unloaded element; TrepReadBackError when its stream no longer
  // holds it (the element stays unloaded).
  void LoadItem(TrepXMLItem* Item);
  // Moves the children of a loaded unloadable element to the swap file.
  void UnloadItem(TrepXMLItem* Item);
  // Lets go of the children of an element read back from the stream of a partial load or from
  // the swap file, which still holds them at its offset (nothing is written); False, and nothing
  // done, for any other element. The caller vouches that the children were not changed since
  // (or said so with ChildrenChanged).
  bool ReturnItemToSource(TrepXMLItem* Item);
  // Bytes this document has written to its swap file.
  std::int64_t SwapBytes() const { return FSwapHold.Held(); }
  // Why the last element UnloadItem was to move stayed in memory (brNone: none did).
  rt::TSharedBudget::TRefusal SwapRefused() const { return FSwapRefused; }

  TrepXMLItem* Root() const { return FRoot.get(); }
  bool AutoIndent() const { return FAutoIndent; }
  void SetAutoIndent(bool V) { FAutoIndent = V; }
  const std::string& TempDir() const { return FTempDir; }
  void SetTempDir(std::string_view V) { FTempDir = V; }
  bool OldVersion() const { return FOldVersion; }
  // The CRC-32 of the text the last SaveToStream wrote, or the last partial load read (from the
  // header to the root's end tag): a caller that keeps a document's text aside compares the two.
  std::uint32_t TextSum() const { return FTextSum; }

private:
  void CreateTempFile();
  void DeleteTempFile();

  std::unique_ptr<TrepXMLItem> FRoot;
  bool FAutoIndent = false;
  std::string FTempDir;
  std::string FTempFile;
  bool FTempFileCreated = false;
  // The stream a partial load came from: unloaded subtrees it left wait there.
  std::unique_ptr<rt::TStream> FTempStream;
  // The swap file that UnloadItem writes to.
  std::unique_ptr<rt::TStream> FSwapStream;
  // The swap file's bytes, counted against the disk share of the client that first wrote to it.
  rt::TBudgetHold FSwapHold;
  rt::TSharedBudget::TRefusal FSwapRefused = rt::TSharedBudget::brNone;
  bool FOldVersion = false;
  std::uint32_t FTextSum = 0;
};

// Bytes all documents of the process may hold in their swap files at once, with the process's
// other temporary files (rt::TempDiskBudget), and what the documents of one client may hold
// (rt::MaxTempDiskBytesPerClient); an element that would pass either stays in memory.
constexpr std::int64_t repMaxSwapBytes = rt::MaxTempDiskBytes;
// Bytes the temporary files of the process hold now.
std::int64_t repSwapBytesInUse();

// Escapes NUL, LF, CR, '"', '&', '<' and '>' as "&#N;" ("&quot;" becomes "&#34;"). A NUL in a
// text of 32 characters or more becomes a blank.
std::u16string EscapeXMLText(std::u16string_view Text);
// EscapeXMLText(Text) appended to R.
void AppendXMLText(std::u16string& R, std::u16string_view Text);
// The prepared-pages store writes an attribute text for every object it prints; these append
// " Name=\"Value\"" to it without building the pieces first. Names are ASCII; the value is
// written as it is (already escaped, or ASCII such as a number), or escaped (AppendXMLAttrEscaped).
void AppendXMLAttr(std::u16string& R, std::string_view Name, std::u16string_view Value);
void AppendXMLAttr(std::u16string& R, std::string_view Name, std::string_view AsciiValue);
void AppendXMLAttrEscaped(std::u16string& R, std::string_view Name, std::u16string_view Value);
void AppendXMLAttrEscaped(std::u16string& R, std::string_view Name, std::string_view Utf8Value);
// S.find(C, From) eight or four characters a step: attribute texts are scanned for quotes and
// '=' once for every object a prepared page rebuilds.
inline std::size_t FindXMLChar(std::u16string_view S, char16_t C, std::size_t From = 0) {
  const char16_t* P = S.data();
  const std::size_t N = S.size();
  std::size_t I = From;
#if defined(__SSE2__)
  const __m128i Wanted = _mm_set1_epi16(static_cast<short>(C));
  for (; I + 8 <= N; I += 8) {
    const __m128i W = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + I));
    // Two mask bits a character.
    if (const unsigned M = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(W, Wanted))); M != 0)
      return I + static_cast<std::size_t>(std::countr_zero(M) >> 1);
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t Ones = 0x0001000100010001ull, Highs = 0x8000800080008000ull;
    const std::uint64_t Pattern = Ones * C;
    for (; I + 4 <= N; I += 4) {
      std::uint64_t W;
      std::memcpy(&W, P + I, sizeof W);
      W ^= Pattern;
      // The lowest flagged lane is the first that held C (a borrow only flags lanes above it).
      if (const std::uint64_t Z = (W - Ones) & ~W & Highs; Z != 0) return I + static_cast<std::size_t>(std::countr_zero(Z) >> 4);
    }
  }
  for (; I < N; ++I)
    if (P[I] == C) return I;
  return std::u16string_view::npos;
}

// An attribute's start, " Name=\"", widened when the program is compiled: the same four appends
// for a name known in advance (AppendXMLAttr<"Font.Size">(R, Value)), as one copy.
template <std::size_t N>
struct TXMLAttrName {
  char16_t Text[N + 2] = {};
  consteval TXMLAttrName(const char (&Name)[N]) {
    Text[0] = u' ';
    for (std::size_t I = 0; I + 1 < N; ++I) Text[I + 1] = static_cast<char16_t>(Name[I]);
    Text[N] = u'=';
    Text[N + 1] = u'"';
  }
  constexpr std::u16string_view Start() const { return {Text, N + 2}; }
};

namespace repxml_detail {
void AppendAttr(std::u16string& R, std::u16string_view Start, std::u16string_view Value);
void AppendAttr(std::u16string& R, std::u16string_view Start, std::string_view AsciiValue);
void AppendAttrEscaped(std::u16string& R, std::u16string_view Start, std::u16string_view Value);
void AppendAttrEscaped(std::u16string& R, std::u16string_view Start, std::string_view Utf8Value);
} // namespace repxml_detail

template <TXMLAttrName Name>
void AppendXMLAttr(std::u16string& R, std::u16string_view Value) {
  repxml_detail::AppendAttr(R, Name.Start(), Value);
}
template <TXMLAttrName Name>
void AppendXMLAttr(std::u16string& R, std::string_view AsciiValue) {
  repxml_detail::AppendAttr(R, Name.Start(), AsciiValue);
}
template <TXMLAttrName Name>
void AppendXMLAttrEscaped(std::u16string& R, std::u16string_view Value) {
  repxml_detail::AppendAttrEscaped(R, Name.Start(), Value);
}
template <TXMLAttrName Name>
void AppendXMLAttrEscaped(std::u16string& R, std::string_view Utf8Value) {
  repxml_detail::AppendAttrEscaped(R, Name.Start(), Utf8Value);
}
// "&#N;" (N by the runtime's integer conversion; rt::EConvertError when it is no number) and the
// named references quot, amp, lt and gt. A reference without its ';' stays as it is.
std::u16string UnescapeXMLText(std::u16string_view Text);
// Integers in decimal, floats and dates by the runtime's text conversion, strings escaped,
// Booleans "1" and "0"; anything else empty.
std::u16string VariantToXMLText(const rt::Variant& Value);
