#include "report/engine/repXML.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <type_traits>

#include <zlib.h>

#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"
#include "report/engine/repUtils.h"

namespace {

constexpr std::size_t BufferSize = 4096;
const std::u16string UnloadableMark = u" ld=\"0\"";

std::u16string Widen(std::string_view S) { return rt::Utf8ToUtf16(S); }

// Element names travel as 8-bit text in the system code page.
std::string NameFromAnsi(std::string_view S) { return rt::Utf16ToUtf8(rt::AnsiToUtf16(S)); }
std::string NameToAnsi(std::string_view S) { return rt::Utf16ToAnsi(rt::Utf8ToUtf16(S)); }

std::uint32_t AddToCrc(std::uint32_t Crc, const void* Data, std::size_t Size) {
  const auto* P = static_cast<const Bytef*>(Data);
  constexpr std::size_t Step = std::size_t{1} << 30;
  for (; Size > Step; P += Step, Size -= Step) Crc = static_cast<std::uint32_t>(crc32(Crc, P, static_cast<uInt>(Step)));
  return static_cast<std::uint32_t>(crc32(Crc, P, static_cast<uInt>(Size)));
}

void AppendCode(std::u16string& R, unsigned Code) {
  R += u"&#";
  for (char C : std::to_string(Code)) R += static_cast<char16_t>(C);
  R += u';';
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Text routines

namespace {

// The characters escaped below are all under '?': one test of a bit mask finds them.
constexpr std::uint64_t EscapedChars = (1ull << 0) | (1ull << 10) | (1ull << 13) | (1ull << '"') | (1ull << '&') |
                                       (1ull << '<') | (1ull << '>');

template <class TChar>
bool NeedsEscape(TChar C) {
  const unsigned U = static_cast<std::make_unsigned_t<TChar>>(C);
  return U < 64 && ((EscapedChars >> U) & 1) != 0;
}

// Units [From, To) of Text appended as they are.
void AppendRun(std::u16string& R, std::u16string_view Text, std::size_t From, std::size_t To) {
  R.append(Text.data() + From, To - From);
}

void AppendRun(std::u16string& R, std::string_view Text, std::size_t From, std::size_t To) {
  const std::size_t At = R.size();
  R.resize(At + (To - From));
  for (std::size_t I = From; I < To; ++I) R[At + I - From] = static_cast<unsigned char>(Text[I]);
}

// The first unit at or after From that is escaped, or the size.
template <class TChar>
std::size_t NextEscape(std::basic_string_view<TChar> Text, std::size_t From) {
  const TChar* P = Text.data();
  const std::size_t N = Text.size();
  while (From < N && !NeedsEscape(P[From])) ++From;
  return From;
}

// Text of UTF-16 units, or of ASCII bytes, escaped onto R. Runs that need nothing are appended
// in one piece (a printed memo's text mostly is one run).
template <class TChar>
void AppendEscaped(std::u16string& R, std::basic_string_view<TChar> Text) {
  static constexpr TChar Quot[] = {'q', 'u', 'o', 't', ';'};
  const bool Long = Text.size() >= 32;
  std::size_t Run = 0;
  for (std::size_t I = NextEscape(Text, 0); I < Text.size(); I = NextEscape(Text, I + 1)) {
    if (I > Run) AppendRun(R, Text, Run, I);
    const char16_t C = static_cast<char16_t>(Text[I]);
    switch (C) {
      case 0:
        if (Long) R += u' ';
        else AppendCode(R, 0);
        break;
      case u'&':
        if (Text.substr(I + 1, 5) == std::basic_string_view<TChar>(Quot, 5)) {
          AppendCode(R, 34);
          I += 5;
        } else {
          AppendCode(R, 38);
        }
        break;
      default: AppendCode(R, C); break;
    }
    Run = I + 1;
  }
  if (Text.size() > Run) AppendRun(R, Text, Run, Text.size());
}

} // namespace

void AppendXMLText(std::u16string& R, std::u16string_view Text) { AppendEscaped(R, Text); }

std::u16string EscapeXMLText(std::u16string_view Text) {
  std::u16string R;
  R.reserve(Text.size() + 256);
  AppendXMLText(R, Text);
  return R;
}

namespace {

void AppendAscii(std::u16string& R, std::string_view S) {
  const std::size_t At = R.size();
  R.resize(At + S.size());
  for (std::size_t I = 0; I < S.size(); ++I) R[At + I] = static_cast<unsigned char>(S[I]);
}

void AppendAttrName(std::u16string& R, std::string_view Name) {
  // Attribute names are short: widened on the stack and appended in one piece.
  char16_t Buffer[64];
  if (Name.size() + 3 > std::size(Buffer)) {
    R += u' ';
    AppendAscii(R, Name);
    R += u"=\"";
    return;
  }
  char16_t* P = Buffer;
  *P++ = u' ';
  for (char C : Name) *P++ = static_cast<unsigned char>(C);
  *P++ = u'=';
  *P++ = u'"';
  R.append(Buffer, static_cast<std::size_t>(P - Buffer));
}

} // namespace

void AppendXMLAttr(std::u16string& R, std::string_view Name, std::u16string_view Value) {
  AppendAttrName(R, Name);
  R += Value;
  R += u'"';
}

void AppendXMLAttr(std::u16string& R, std::string_view Name, std::string_view AsciiValue) {
  AppendAttrName(R, Name);
  AppendAscii(R, AsciiValue);
  R += u'"';
}

void AppendXMLAttrEscaped(std::u16string& R, std::string_view Name, std::u16string_view Value) {
  AppendAttrName(R, Name);
  AppendXMLText(R, Value);
  R += u'"';
}

namespace {

void AppendEscapedUtf8(std::u16string& R, std::string_view Utf8Value) {
  if (Utf8Value.empty()) return;  // a printed memo's display format has three empty texts
  if (std::all_of(Utf8Value.begin(), Utf8Value.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; }))
    AppendEscaped(R, Utf8Value);
  else
    AppendXMLText(R, rt::Utf8ToUtf16(Utf8Value));
}

} // namespace

void AppendXMLAttrEscaped(std::u16string& R, std::string_view Name, std::string_view Utf8Value) {
  AppendAttrName(R, Name);
  AppendEscapedUtf8(R, Utf8Value);
  R += u'"';
}

namespace repxml_detail {

void AppendAttr(std::u16string& R, std::u16string_view Start, std::u16string_view Value) {
  R += Start;
  R += Value;
  R += u'"';
}

void AppendAttr(std::u16string& R, std::u16string_view Start, std::string_view AsciiValue) {
  R += Start;
  AppendAscii(R, AsciiValue);
  R += u'"';
}

void AppendAttrEscaped(std::u16string& R, std::u16string_view Start, std::u16string_view Value) {
  R += Start;
  AppendXMLText(R, Value);
  R += u'"';
}

void AppendAttrEscaped(std::u16string& R, std::u16string_view Start, std::string_view Utf8Value) {
  R += Start;
  AppendEscapedUtf8(R, Utf8Value);
  R += u'"';
}

} // namespace repxml_detail

std::u16string UnescapeXMLText(std::u16string_view Text) {
  static const struct {
    std::u16string_view Ref;
    char16_t Char;
  } Named[] = {{u"quot;", u'"'}, {u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}};
  // Most values hold no reference at all: the first one found starts the slow road.
  const std::size_t First = FindXMLChar(Text, u'&');
  if (First == std::u16string_view::npos) return std::u16string(Text);
  const std::size_t N = Text.size();
  std::u16string R;
  R.reserve(N);
  R.append(Text.substr(0, First));
  std::size_t I = First;
  while (I < N) {
    const char16_t C = Text[I];
    if (C != u'&') {
      R += C;
      ++I;
      continue;
    }
    if (I + 1 < N && Text[I + 1] == u'#' && N - (I + 2) >= 2) {
      const std::size_t Semi = Text.find(u';', I + 2);
      if (Semi == std::u16string_view::npos) {
        R += C;
        ++I;
        continue;
      }
      std::string Digits = rt::Utf16ToUtf8(Text.substr(I + 2, Semi - (I + 2)));
      // XML's hexadecimal form (&#x27;), as files written by other tools carry it.
      if (Digits.size() > 1 && (Digits[0] == 'x' || Digits[0] == 'X')) Digits[0] = '$';
      const int Code = rt::StrToInt(Digits);
      if (Code < 0 || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
        throw rt::EConvertError("'" + Digits + "' is not a valid character code");
      if (Code >= 0x10000) {
        R += static_cast<char16_t>(0xD800 + ((Code - 0x10000) >> 10));
        R += static_cast<char16_t>(0xDC00 + ((Code - 0x10000) & 0x3FF));
      } else {
        R += static_cast<char16_t>(Code);
      }
      I = Semi + 1;
      continue;
    }
    bool Replaced = false;
    for (const auto& Ref : Named) {
      if (Text.substr(I + 1, Ref.Ref.size()) == Ref.Ref) {
        R += Ref.Char;
        I += 1 + Ref.Ref.size();
        Replaced = true;
        break;
      }
    }
    if (!Replaced) {
      R += C;
      ++I;
    }
  }
  return R;
}

std::u16string VariantToXMLText(const rt::Variant& Value) {
  switch (Value.VarType()) {
    case rt::varSmallint:
    case rt::varInteger:
    case rt::varByte:
    case rt::varShortInt:
    case rt::varWord:
    case rt::varLongWord:
    case rt::varInt64: return Widen(std::to_string(Value.ToInt64()));
    case rt::varSingle:
    case rt::varDouble:
    case rt::varCurrency: return Widen(rt::FloatToStr(Value.ToDouble()));
    case rt::varDate: return Widen(rt::DateTimeToStr(Value.RawDouble()));
    case rt::varOleStr:
    case rt::varString:
    case rt::varUString: return EscapeXMLText(Value.ToUString());
    case rt::varBoolean: return Value.ToBoolean() ? u"1" : u"0";
    default: return {};
  }
}

// ---------------------------------------------------------------------------------------------
// TrepXMLItem

std::size_t TrepXMLItem::EstimatedBytes(std::size_t NameChars, std::size_t TextChars) {
  // The element with its allocation, its place in the parent's list, and the heap blocks of a
  // name or text too long to be kept inside their strings.
  constexpr std::size_t Block = 16;
  std::size_t R = sizeof(TrepXMLItem) + Block + sizeof(TrepXMLItem*);
  if (NameChars > 15) R += NameChars + 1 + Block;
  if (TextChars > 7) R += (TextChars + 1) * sizeof(char16_t) + Block;
  return R;
}

TrepXMLItem::~TrepXMLItem() {
  Clear();
  if (FParent != nullptr) {
    auto& Siblings = FParent->FItems;
    auto It = std::find(Siblings.begin(), Siblings.end(), this);
    if (It != Siblings.end()) Siblings.erase(It);
  }
}

TrepXMLItem* TrepXMLItem::Add() {
  auto Item = std::make_unique<TrepXMLItem>();
  AddItem(Item.get());
  return Item.release();
}

TrepXMLItem* TrepXMLItem::Add(std::string_view AName) {
  TrepXMLItem* Item = Add();
  Item->FName = AName;
  return Item;
}

void TrepXMLItem::RoomForOne() {
  if (FItems.size() == FItems.capacity()) FItems.reserve(std::max<std::size_t>(2 * FItems.size(), 4));
}

void TrepXMLItem::AddItem(TrepXMLItem* Item) {
  // Room first: an item leaves its old parent only once this one can hold it, so a refusal
  // leaves it where it was (a moved branch is never lost).
  RoomForOne();
  if (Item->FParent != nullptr) {
    auto& Old = Item->FParent->FItems;
    auto It = std::find(Old.begin(), Old.end(), Item);
    if (It != Old.end()) Old.erase(It);
  }
  FItems.push_back(Item);
  Item->FParent = this;
}

void TrepXMLItem::InsertItem(int Index, TrepXMLItem* Item) {
  // Room first: the item is placed whole or not at all.
  RoomForOne();
  AddItem(Item);
  FItems.pop_back();
  Index = std::clamp(Index, 0, Count());
  FItems.insert(FItems.begin() + Index, Item);
}

void TrepXMLItem::Clear() {
  // Taken out of the list before it is freed, so that it need not look for itself there.
  while (!FItems.empty()) {
    TrepXMLItem* Last = FItems.back();
    FItems.pop_back();
    Last->FParent = nullptr;
    delete Last;
  }
  if (FUnloadable) FLoaded = false;
}

int TrepXMLItem::Find(std::string_view AName) const {
  for (int I = 0; I < Count(); ++I)
    if (SameNameText(FItems[static_cast<std::size_t>(I)]->FName, AName)) return I;
  return -1;
}

TrepXMLItem* TrepXMLItem::FindItem(std::string_view AName) {
  int I = Find(AName);
  return I >= 0 ? FItems[static_cast<std::size_t>(I)] : Add(AName);
}

int TrepXMLItem::IndexOf(const TrepXMLItem* Item) const {
  auto It = std::find(FItems.begin(), FItems.end(), Item);
  return It == FItems.end() ? -1 : static_cast<int>(It - FItems.begin());
}

TrepXMLItem* TrepXMLItem::Root() {
  TrepXMLItem* R = this;
  while (R->FParent != nullptr) R = R->FParent;
  return R;
}

TrepXMLItem* TrepXMLItem::Items(int Index) const {
  if (Index < 0 || Index >= Count())
    throw rt::EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<std::size_t>(Index)];
}

std::size_t TrepXMLItem::FindAttr(std::string_view AName) const {
  // A leading blank keeps "Text" from matching the end of "NoText"; escaped values hold no
  // double quote, so nothing inside a value can match.
  const std::u16string Pattern = u" " + rt::WideUpperCase(Widen(AName)) + u"=\"";
  const std::u16string Hay = u" " + rt::WideUpperCase(FText);
  return Hay.find(Pattern);
}

std::u16string TrepXMLItem::GetProp(std::string_view AName) const {
  const std::size_t P = FindAttr(AName);
  if (P == std::u16string::npos) return {};
  const std::size_t Start = P + Widen(AName).size() + 2;
  const std::size_t End = FText.find(u'"', Start);
  return UnescapeXMLText(std::u16string_view(FText).substr(
      Start, End == std::u16string::npos ? std::u16string::npos : End - Start));
}

void TrepXMLItem::SetProp(std::string_view AName, std::u16string_view AValue) {
  const std::u16string WName = Widen(AName);
  std::size_t P = FindAttr(AName);
  if (P != std::u16string::npos) {
    const std::size_t End = FText.find(u'"', P + WName.size() + 2);
    FText.erase(P, End == std::u16string::npos ? std::u16string::npos : End - P + 1);
  } else {
    P = FText.size();
  }
  std::u16string Attr = WName + u"=\"" + EscapeXMLText(AValue) + u"\"";
  if (P > 0 && FText[P - 1] != u' ') Attr.insert(Attr.begin(), u' ');
  FText.insert(P, Attr);
}

void TrepXMLItem::SetProp(std::string_view AName, std::string_view Utf8Value) {
  SetProp(AName, std::u16string_view(Widen(Utf8Value)));
}

bool TrepXMLItem::PropExists(std::string_view AName) const {
  return FindAttr(AName) != std::u16string::npos;
}

void TrepXMLItem::DeleteProp(std::string_view AName) {
  const std::size_t P = FindAttr(AName);
  if (P == std::u16string::npos) return;
  SetProp(AName, std::u16string_view());
  // The name, '=', the two quotes and the blank that follows.
  FText.erase(P, Widen(AName).size() + 4);
}

// ---------------------------------------------------------------------------------------------
// TrepXMLReader

TrepXMLReader::TrepXMLReader(rt::TStream& Stream)
    : FStream(Stream), FSize(Stream.Size()), FPosition(Stream.Position()), FBuffer(BufferSize) {}

TrepXMLReader::~TrepXMLReader() {
  try {
    FStream.SetPosition(FPosition);
  } catch (...) {
    // Nothing sensible to do when the stream cannot move; the data is already read.
  }
}

void TrepXMLReader::SetPosition(std::int64_t Value) {
  FPosition = Value;
  FBufPos = FBufEnd = 0;
  FSumFrom = FTextSumFrom = 0;
}

void TrepXMLReader::AddToSums(std::size_t End) {
  if (FSumming && End > FSumFrom) FSum = AddToCrc(FSum, FBuffer.data() + FSumFrom, End - FSumFrom);
  if (FTextSumming && End > FTextSumFrom) FTextSum = AddToCrc(FTextSum, FBuffer.data() + FTextSumFrom, End - FTextSumFrom);
  FSumFrom = FTextSumFrom = End;
}

void TrepXMLReader::BeginSum() {
  FSumming = true;
  FSum = 0;
  FSumFrom = FBufPos;
}

std::uint32_t TrepXMLReader::EndSum() {
  AddToSums(FBufPos);
  FSumming = false;
  return FSum;
}

void TrepXMLReader::StartTextSum() {
  FTextSumming = true;
  FTextSum = 0;
  FTextSumFrom = FBufPos;
}

std::uint32_t TrepXMLReader::TextSum() {
  AddToSums(FBufPos);
  FTextSumming = false;
  return FTextSum;
}

void TrepXMLReader::RaiseException() { throw TrepInvalidXMLException("Invalid file format"); }

bool TrepXMLReader::ReadByte(unsigned char& C) {
  if (FBufPos >= FBufEnd) {
    if (FPosition >= FSize) return false;
    if (FSumming || FTextSumming) AddToSums(FBufEnd);
    const std::int64_t N = std::min<std::int64_t>(BufferSize, FSize - FPosition);
    FStream.SetPosition(FPosition);
    FStream.ReadBuffer(FBuffer.data(), N);
    FBufPos = 0;
    FBufEnd = static_cast<std::size_t>(N);
    FSumFrom = FTextSumFrom = 0;
  }
  C = FBuffer[FBufPos++];
  ++FPosition;
  return true;
}

void TrepXMLReader::ReadTag(std::string& Name, std::u16string& Text) {
  enum { Outside, InTag, InComment } State = Outside;
  int Hyphens = 0;
  FTag.clear();
  for (;;) {
    unsigned char C;
    if (!ReadByte(C)) {
      if (State == InTag) RaiseException();
      Name.clear();
      Text.clear();
      return;
    }
    if (State == Outside) {
      if (C == '<') {
        State = InTag;
        FTag.clear();
      }
    } else if (State == InTag) {
      if (C == '>') break;
      if (C == '<') RaiseException();
      if (FTag.size() >= FMaxTag) FGuard->TagTooLong();
      FTag += static_cast<char>(C);
      if (FTag == "!--") {
        State = InComment;
        Hyphens = 0;
        FTag.clear();
      }
    } else {
      if (C == '-') {
        Hyphens = Hyphens == 2 ? 0 : Hyphens + 1;
      } else if (C == '>' && Hyphens == 2) {
        State = Outside;
      } else {
        Hyphens = 0;
      }
    }
  }
  if (!FTag.empty() && FTag.back() == ' ') FTag.pop_back();
  const std::size_t Blank = FTag.find(' ');
  const std::string_view Tag(FTag);
  Name = NameFromAnsi(Tag.substr(0, Blank));
  const std::string_view Attrs = Blank == std::string::npos ? std::string_view() : Tag.substr(Blank);
  Text = FOldFormat ? rt::AnsiToUtf16(Attrs) : rt::Utf8ToUtf16(Attrs);
}

void TrepXMLReader::ReadHeader() {
  std::string Name;
  std::u16string Text;
  ReadTag(Name, Text);
  if (Name.compare(0, 4, "?xml") != 0) RaiseException();
  std::u16string Version;
  const std::size_t V = Text.find(u"version=");
  if (V != std::u16string::npos) {
    // The value is quoted; anything else (a cut-off header) is no header at all.
    const std::size_t Open = V + 8;
    const char16_t Quote = Open < Text.size() ? Text[Open] : u'\0';
    const std::size_t Close =
        Quote == u'"' || Quote == u'\'' ? Text.find(Quote, Open + 1) : std::u16string::npos;
    if (Close == std::u16string::npos)
      throw TrepInvalidXMLException("Invalid file format: the XML header has no quoted version");
    Version = Text.substr(Open + 1, std::min<std::size_t>(3, Close - Open - 1));
  }
  FOldFormat = Version == u"1.0" && Text.find(u"standalone=") == std::u16string::npos;
}

bool TrepXMLReader::ReadItem(TrepXMLItem* Item, const TrepXMLItem* Parent, bool ReadChildren, bool KeepOwnTag,
                             int Depth) {
  const std::int64_t P = FPosition;
  // The bytes of an element that stays in the stream, or is read back from it, are summed from
  // its place to its end tag (those of the outermost such element: one sum at a time). Any
  // element of a partial load may be one until its tag is read.
  const bool Summing = !FSumming && (FReadingBack || !ReadChildren);
  if (Summing) BeginSum();
  std::string Name;
  std::u16string Text;
  ReadTag(Name, Text);
  FLastName = Name;
  if (Name.empty() || Name[0] == '/') {
    if (Summing) FSumming = false;
    // An element read back ends with its own end tag, not with the data or another's.
    if (FReadingBack && (KeepOwnTag || Name.empty())) RaiseException();
    return true;
  }
  // A Cancel, the server's stop or the memory of the reader's account ends a load here.
  rt::CheckWorkStop();
  if (Depth >= repXMLMaxNesting)
    throw TrepInvalidXMLException("Invalid file format: elements nested deeper than " +
                                  std::to_string(repXMLMaxNesting) + " levels");
  bool Empty = false;
  if (Name.back() == '/') {
    Name.pop_back();
    Empty = true;
  } else if (!Text.empty() && Text.back() == u'/') {
    Text.pop_back();
    Empty = true;
  }
  const std::size_t Mark = rt::WideLowerCase(Text).find(UnloadableMark);
  if (Mark != std::u16string::npos) Text.erase(Mark, UnloadableMark.size());
  if (Summing && !FReadingBack && (Mark == std::u16string::npos || KeepOwnTag)) FSumming = false;
  if (FReadingBack && KeepOwnTag && rt::Utf8CompareText(Name, Item->FName) != 0) RaiseException();
  // An element read back keeps the tag it has in memory; only what it holds is new.
  if (FGuard != nullptr && !KeepOwnTag) FGuard->ElementStarted(Parent, Name, Text.size(), Depth);
  if (!KeepOwnTag) {
    Item->FName = Name;
    Item->FText = Text;
  }
  if (!Empty) {
    for (;;) {
      // Freed here until its parent holds it (a refusal may come while it is read or added).
      auto Child = std::make_unique<TrepXMLItem>();
      if (ReadItem(Child.get(), Item, ReadChildren, false, Depth + 1)) break;
      Item->AddItem(Child.get());
      TrepXMLItem* Added = Child.release();
      if (FGuard != nullptr) FGuard->ElementRead(Added, Depth + 1);
    }
    if (!FLastName.empty() && rt::Utf8CompareText(FLastName, "/" + Item->FName) != 0) RaiseException();
  }
  if (Summing && FSumming) {
    const std::uint32_t Sum = EndSum();
    if (FReadingBack) {
      FReadBackSum = Sum;
    } else {
      Item->FSum = Sum;
      Item->FSummed = true;
    }
  }
  if (Mark != std::u16string::npos && !KeepOwnTag) {
    // The mark survives a full load too, so that saving the tree again keeps it.
    Item->FUnloadable = true;
    if (!ReadChildren) {
      Item->Clear();
      Item->FOffset = P;
      Item->FLoaded = false;
      Item->FInSwapFile = false;
    }
  }
  return false;
}

void TrepXMLReader::ReadBackItem(TrepXMLItem* Item) {
  FReadingBack = true;
  FSumming = false;
  FReadBackSum = 0;
  try {
    ReadRootItem(Item, true);
  } catch (const rt::Exception& E) {
    FReadingBack = false;
    throw TrepReadBackError("the data it was left in no longer holds it (" + E.Message() + ")");
  }
  FReadingBack = false;
  // Well-formed is not enough: a blank for a '<' or a word replaced by one of the same length
  // reads as another element.
  if (Item->FSummed && FReadBackSum != Item->FSum)
    throw TrepReadBackError("the data it was left in was changed since it was put there");
}

void TrepXMLReader::ReadRootItem(TrepXMLItem* Item, bool ReadChildren) {
  FLastName.clear();
  const bool KeepOwnTag = !(Item->FName.empty() || Item->FLoaded);
  // An unloaded element read back counts from its own level, so a tree never grows deeper than
  // the limit.
  int Depth = 0;
  for (const TrepXMLItem* P = Item->FParent; P != nullptr; P = P->FParent) ++Depth;
  ReadItem(Item, Item->FParent, ReadChildren, KeepOwnTag, Depth);
}

// ---------------------------------------------------------------------------------------------
// TrepXMLWriter

void TrepXMLWriter::Flush() {
  if (FBuffer.empty()) return;
  FSum = AddToCrc(FSum, FBuffer.data(), FBuffer.size());
  FStream.WriteBuffer(FBuffer.data(), static_cast<std::int64_t>(FBuffer.size()));
  FBuffer.clear();
}

void TrepXMLWriter::WriteLine(std::string_view Line) {
  FBuffer += Line;
  if (FAutoIndent) FBuffer += "\r\n";
  if (FBuffer.size() > BufferSize) Flush();
}

void TrepXMLWriter::WriteHeader() {
  WriteLine("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>");
}

void TrepXMLWriter::WriteItem(TrepXMLItem* Item, int Indent) {
  bool ReadBack = false;
  if (Item->FUnloadable && !Item->FLoaded) {
    rt::TStream* Source = Item->FInSwapFile ? FSwapStream : FTempStream;
    if (Source != nullptr) {
      TrepXMLReader Reader(*Source);
      Reader.SetPosition(Item->FOffset);
      try {
        Reader.ReadBackItem(Item);
      } catch (...) {
        Item->Clear();
        throw;
      }
      Item->FLoaded = true;
      ReadBack = true;
    }
  }
  std::string Attrs;
  if (!Item->FText.empty() || Item->FUnloadable) {
    Attrs = rt::Utf16ToUtf8(Item->FText);
    if (Item->FUnloadable) Attrs += " ld=\"0\"";
    if (Attrs[0] != ' ') Attrs.insert(Attrs.begin(), ' ');
  }
  const std::string Pad(FAutoIndent ? static_cast<std::size_t>(Indent) : 0, ' ');
  const std::string Name = NameToAnsi(Item->FName);
  std::string Line = Pad + "<" + Name + Attrs;
  if (Item->Count() > 0) {
    WriteLine(Line + ">");
    for (int I = 0; I < Item->Count(); ++I) WriteItem(Item->Items(I), Indent + 2);
    WriteLine(Pad + "</" + Name + ">");
  } else if (!Item->FValue.empty()) {
    // Escaped so that a '<' in the text cannot break the document.
    WriteLine(Line + ">" + rt::Utf16ToUtf8(EscapeXMLText(Item->FValue)) + "</" + Name + ">");
  } else {
    WriteLine(Line + "/>");
  }
  if (ReadBack) Item->Clear();
}

void TrepXMLWriter::WriteRootItem(TrepXMLItem* RootItem) {
  WriteItem(RootItem, 0);
  Flush();
}

// ---------------------------------------------------------------------------------------------
// TrepXMLDocument

std::int64_t repSwapBytesInUse() { return rt::TempDiskBudget().InUse(); }


TrepXMLDocument::TrepXMLDocument() : FRoot(std::make_unique<TrepXMLItem>()) {}

TrepXMLDocument::~TrepXMLDocument() { DeleteTempFile(); }

void TrepXMLDocument::Clear() {
  FRoot->Clear();
  DeleteTempFile();
}

void TrepXMLDocument::CreateTempFile() {
  std::string Dir;
  std::error_code Ec;
  if (!FTempDir.empty() && std::filesystem::is_directory(FTempDir, Ec)) Dir = FTempDir;
  FTempFile = TempFileNameIn(Dir);
  FTempFileCreated = true;
  FSwapStream = std::make_unique<rt::TFileStream>(FTempFile, rt::fmOpenReadWrite);
}

void TrepXMLDocument::DeleteTempFile() {
  FSwapRefused = rt::TSharedBudget::brNone;
  FSwapStream.reset();
  if (FTempFileCreated) {
    std::error_code Ec;
    std::filesystem::remove(FTempFile, Ec);
  }
  // Given back once the blocks are gone.
  FSwapHold.Release();
  FTempFileCreated = false;
  FTempFile.clear();
  FTempStream.reset();
}

namespace {

void ResetRoot(TrepXMLItem* Root) {
  Root->Clear();
  Root->SetUnloadable(false);
  Root->SetLoaded(true);
  Root->SetName("");
  Root->SetText(u"");
  Root->SetOffset(0);
}

} // namespace

void TrepXMLDocument::LoadFromStream(rt::TStream& Stream, TrepXMLReadGuard* Guard) {
  DeleteTempFile();
  ResetRoot(FRoot.get());
  TrepXMLReader Reader(Stream);
  Reader.SetGuard(Guard);
  Reader.ReadHeader();
  FOldVersion = Reader.OldFormat();
  Reader.ReadRootItem(FRoot.get(), true);
}

void TrepXMLDocument::LoadFromStream(std::unique_ptr<rt::TStream> Stream, bool AllowPartialLoading,
                                     TrepXMLReadGuard* Guard) {
  if (!AllowPartialLoading) {
    LoadFromStream(*Stream, Guard);
    return;
  }
  DeleteTempFile();
  ResetRoot(FRoot.get());
  {
    TrepXMLReader Reader(*Stream);
    Reader.SetGuard(Guard);
    Reader.StartTextSum();
    Reader.ReadHeader();
    FOldVersion = Reader.OldFormat();
    Reader.ReadRootItem(FRoot.get(), false);
    FTextSum = Reader.TextSum();
  }
  FTempStream = std::move(Stream);
}

void TrepXMLDocument::SaveToStream(rt::TStream& Stream) {
  TrepXMLWriter Writer(Stream);
  Writer.SetAutoIndent(FAutoIndent);
  Writer.SetTempStream(FTempStream.get());
  Writer.SetSwapStream(FSwapStream.get());
  Writer.WriteHeader();
  Writer.WriteRootItem(FRoot.get());
  FTextSum = Writer.Sum();
}

void TrepXMLDocument::LoadFromFile(const std::string& FileName) {
  LoadFromStream(std::make_unique<rt::TFileStream>(FileName, rt::fmOpenRead | rt::fmShareDenyWrite), true);
}

void TrepXMLDocument::SaveToFile(const std::string& FileName) {
  const std::string Tmp = FileName + ".tmp";
  {
    rt::TFileStream F(Tmp, rt::fmCreate);
    SaveToStream(F);
  }
  DeleteTempFile();
  std::error_code Ec;
  std::filesystem::remove(FileName, Ec);
  std::filesystem::rename(Tmp, FileName, Ec);
  if (Ec) throw rt::EFCreateError("Cannot create file \"" + FileName + "\". " + Ec.message());
  LoadFromFile(FileName);
}

void TrepXMLDocument::LoadItem(TrepXMLItem* Item) {
  if (!Item->FUnloadable || Item->FLoaded) return;
  rt::TStream* Source = Item->FInSwapFile ? FSwapStream.get() : FTempStream.get();
  if (Source == nullptr) return;
  TrepXMLReader Reader(*Source);
  Reader.SetPosition(Item->FOffset);
  try {
    Reader.ReadBackItem(Item);
  } catch (...) {
    // Left as it was: not loaded, nothing half read.
    Item->Clear();
    throw;
  }
  Item->FLoaded = true;
  Item->FFromSource = !Item->FInSwapFile;
  Item->FSwapCopy = Item->FInSwapFile;
}

bool TrepXMLDocument::ReturnItemToSource(TrepXMLItem* Item) {
  if (!Item->FLoaded || !Item->FUnloadable) return false;
  if (!(Item->FFromSource && FTempStream) && !(Item->FSwapCopy && FSwapStream)) return false;
  Item->Clear();
  return true;
}

void TrepXMLDocument::UnloadItem(TrepXMLItem* Item) {
  if (!Item->FLoaded || !Item->FUnloadable) return;
  // Unchanged since it was read back from the swap file: the copy there still holds it, and
  // writing it again would grow the file with every fetch.
  if (Item->FSwapCopy && FSwapStream) {
    Item->Clear();
    return;
  }
  // Written aside first: nested unloaded subtrees are read back from the swap file meanwhile.
  rt::TMemoryStream Buf;
  std::uint32_t Sum = 0;
  {
    TrepXMLWriter Writer(Buf);
    Writer.SetTempStream(FTempStream.get());
    Writer.SetSwapStream(FSwapStream.get());
    Writer.WriteRootItem(Item);
    Sum = Writer.Sum();
  }
  // Past the process's budget, or the share of the client the document works for, the element
  // stays in memory.
  if (FSwapHold.Held() == 0) FSwapHold = rt::TBudgetHold(rt::TempDiskBudget());
  FSwapRefused = FSwapHold.Grow(Buf.Size());
  if (FSwapRefused != rt::TSharedBudget::brNone) return;
  if (!FSwapStream) CreateTempFile();
  const std::int64_t Offset = FSwapStream->Seek(0, rt::soEnd);
  try {
    FSwapStream->WriteBuffer(Buf.Memory(), Buf.Size());
  } catch (const rt::EDiskFull&) {
    // No room left on the disk: as past the budget, the element stays in memory (what part of it
    // was written lies past the end the next write seeks to, and goes with the file).
    FSwapHold.ShrinkTo(FSwapHold.Held() - Buf.Size());
    return;
  }
  Item->Clear();
  Item->FOffset = Offset;
  Item->FInSwapFile = true;
  Item->FFromSource = false;
  Item->FSwapCopy = false;
  Item->FSum = Sum;
  Item->FSummed = true;
}
