/*
 * Implements the streams and string lists. TStream gives generic size, exact read/write and copy
 * helpers over its virtual Read, Write and Seek; a memory stream works over a byte buffer, and a
 * POSIX file stream adds an optional size cap and disk-full errors. TStrings builds its search,
 * name=value, line text and delimited text forms on virtual Get, Put, InsertObject and Delete, so
 * these serve any list. TStringList stores items in a vector and, when sorted, keeps them ordered
 * by binary search, refusing positional changes. Bulk changes run inside BeginUpdate/EndUpdate
 * through a scope guard.
 */
#include "platform/rt/Classes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {

namespace {

// Keeps BeginUpdate/EndUpdate paired when an operation throws half way.
struct UpdateScope {
  explicit UpdateScope(TStrings& L) : List(L) { List.BeginUpdate(); }
  ~UpdateScope() { List.EndUpdate(); }
  TStrings& List;
};

// Raised by Put, InsertObject and Move on a sorted TStringList, where a positional change could
// break the order.
[[noreturn]] void SortedListError() {
  throw EListError("Operation not allowed on sorted list");
}

std::string SystemReason(int Err) {
  return std::generic_category().message(Err);
}

// A quote inside is doubled: a"b becomes "a""b".
std::string QuotedStr(const std::string& S, char Quote) {
  std::string R(1, Quote);
  for (char C : S) {
    R += C;
    if (C == Quote) R += Quote;
  }
  R += Quote;
  return R;
}

// From the opening quote at P: the text up to the closing quote, a doubled quote standing for
// one; an unterminated text runs to the end. P ends after the closing quote.
std::string ExtractQuoted(const std::string& V, std::size_t& P, char Quote) {
  // Example: V is "a""b",c with P 0: the doubled quote is kept once, the result is a"b, and P
  // stops at the comma.
  std::string R;
  ++P;
  for (;;) {
    std::size_t Q = V.find(Quote, P);
    if (Q == std::string::npos) {
      R.append(V, P, std::string::npos);
      P = V.size();
      return R;
    }
    R.append(V, P, Q - P);
    P = Q + 1;
    if (P < V.size() && V[P] == Quote) {
      R += Quote;
      ++P;
    } else {
      return R;
    }
  }
}

// Every byte up to space counts as blank, control characters included; the unsigned cast keeps
// UTF-8 bytes from 0x80 up out of it.
bool IsBlank(char C) { return static_cast<unsigned char>(C) <= ' '; }

std::string JoinDelimited(const TStrings& L, char Delim, char Quote, bool Strict) {
  const int N = L.Count();
  // A lone empty item is written as two quotes so it reads back as one empty item; an empty list
  // writes an empty string, which reads back as no items.
  if (N == 1 && L.Strings(0).empty()) return std::string(2, Quote);
  std::string R;
  for (int I = 0; I < N; ++I) {
    std::string S = L.Strings(I);
    bool NeedsQuotes = std::any_of(S.begin(), S.end(), [&](char C) {
      // Without Strict, any blank forces quotes because the splitter would end an item there; with
      // Strict, only the quote and the delimiter do.
      return C == Quote || C == Delim || (!Strict && C != '\0' && IsBlank(C));
    });
    if (I > 0) R += Delim;
    R += NeedsQuotes ? QuotedStr(S, Quote) : S;
  }
  return R;
}

// Without StrictDelimiter, blanks around items are dropped and a blank outside quotes also ends
// an item. A delimiter at the very end gives a last empty item.
void SplitDelimited(TStrings& L, const std::string& V, char Delim, char Quote, bool Strict) {
  UpdateScope Scope(L);
  L.Clear();
  const std::size_t N = V.size();
  std::size_t P = 0;
  auto SkipBlanks = [&] {
    if (!Strict)
      while (P < N && IsBlank(V[P])) ++P;
  };
  SkipBlanks();
  while (P < N) {
    std::string S;
    // After a closing quote, text before the next delimiter becomes an item of its own: "a"b,c
    // gives a, b, c, just as a b,c does without Strict.
    if (V[P] == Quote) {
      S = ExtractQuoted(V, P, Quote);
    } else {
      std::size_t Start = P;
      while (P < N && V[P] != Delim && (Strict || !IsBlank(V[P]))) ++P;
      S = V.substr(Start, P - Start);
    }
    L.Add(S);
    SkipBlanks();
    if (P < N && V[P] == Delim) {
      // "a," gives a and an empty item; ",a" gives an empty item and a, through the unquoted
      // branch reading nothing. An empty V gives no items.
      if (P + 1 == N) L.Add(std::string());
      ++P;
      SkipBlanks();
    }
  }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TStream

std::int64_t TStream::Size() {
  // Position is saved and restored around the seek to the end, so the caller sees no move.
  std::int64_t Pos = Seek(0, soCurrent);
  std::int64_t Result = Seek(0, soEnd);
  Seek(Pos, soBeginning);
  return Result;
}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  // A zero count is skipped; a short read or write throws instead of returning the count.
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  // A count of zero or less copies the whole source from its start; otherwise it copies from the
  // source's current position. The count copied is returned.
  if (Count <= 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  const std::int64_t Result = Count;
  constexpr std::int64_t BufSize = 64 * 1024;
  // The buffer is at most 64 KiB and no larger than the copy needs.
  std::vector<char> Buf(static_cast<std::size_t>(std::min(Count, BufSize)));
  while (Count > 0) {
    std::int64_t N = std::min(Count, BufSize);
    Source.ReadBuffer(Buf.data(), N);
    WriteBuffer(Buf.data(), N);
    Count -= N;
  }
  return Result;
}

// ---------------------------------------------------------------------------------------------
// TMemoryStream

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
  const std::int64_t Size = TMemoryStream::Size();
  // A negative position, one at or past the end, or a count of zero gives 0. Reads are clamped:
  // size 10, position 8, count 5 reads 2.
  if (FPosition < 0 || Count <= 0 || FPosition >= Size) return 0;
  std::int64_t N = std::min(Count, Size - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(N));
  FPosition += N;
  return N;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  const std::int64_t End = FPosition + Count;
  // Writing past the end grows the buffer and zero-fills the gap: size 10, position 12, writing 3
  // gives size 15 with bytes 10 and 11 zero.
  if (End > Size()) FData.resize(static_cast<std::size_t>(End), '\0');
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = End;
  return Count;
}

// The position is not clamped and may go negative or past the end; Read and Write then do nothing
// or fill the gap.
std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition += Offset; break;
    case soEnd: FPosition = Size() + Offset; break;
  }
  return FPosition;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  FData.resize(static_cast<std::size_t>(NewSize), '\0');
  // Shrinking pulls a position past the new end back to it.
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  // shrink_to_fit lets the memory go as well as the content.
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  // The whole source is read from its start, whatever its position; an empty source reads nothing.
  Stream.SetPosition(0);
  const std::int64_t Count = Stream.Size();
  SetSize(Count);
  Stream.ReadBuffer(FData.data(), Count);
}

// Writes all the data, whatever this stream's position.
void TMemoryStream::SaveToStream(TStream& Stream) { Stream.WriteBuffer(FData.data(), Size()); }

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream F(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(F);
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream F(FileName, fmCreate);
  SaveToStream(F);
}

// ---------------------------------------------------------------------------------------------
// TStringStream

TStringStream::TStringStream(const std::string& AString) { FData = AString; }

std::string TStringStream::ReadString(std::int64_t Count) {
  const std::int64_t Size = TMemoryStream::Size();
  // Clamped like Read: past the end or a non-positive count gives an empty string.
  if (FPosition < 0 || Count <= 0 || FPosition >= Size) return std::string();
  std::int64_t N = std::min(Count, Size - FPosition);
  std::string R = FData.substr(static_cast<std::size_t>(FPosition), static_cast<std::size_t>(N));
  FPosition += N;
  return R;
}

void TStringStream::WriteString(const std::string& AString) {
  WriteBuffer(AString.data(), static_cast<std::int64_t>(AString.size()));
}

// ---------------------------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const std::string& AFileName, unsigned Mode) : FFileName(AFileName) {
  // Create only when all fmCreate bits are set.
  const bool Create = (Mode & fmCreate) == fmCreate;
  auto Fail = [&](int Err) -> void {
    if (Create)
      throw EFCreateError("Cannot create file \"" + AFileName + "\". " + SystemReason(Err));
    throw EFOpenError("Cannot open file \"" + AFileName + "\". " + SystemReason(Err));
  };
  // O_CLOEXEC keeps the descriptor from passing to programs started with exec.
  int Flags = O_CLOEXEC;
  if (Create) {
    Flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    // The low two bits choose the access; any other value throws through Fail, so nothing falls
    // through.
    switch (Mode & 3) {
      case fmOpenRead: Flags |= O_RDONLY; break;
      case fmOpenWrite: Flags |= O_WRONLY; break;
      case fmOpenReadWrite: Flags |= O_RDWR; break;
      default: Fail(EINVAL);
    }
  }
  // The permissions are further narrowed by the process umask.
  FHandle = ::open(AFileName.c_str(), Flags, 0666);
  if (FHandle < 0) Fail(errno);
  struct stat St {};
  // Opening a directory read-only succeeds on POSIX, so it is checked here. The handle is closed
  // first, because a throwing constructor's destructor does not run.
  if (::fstat(FHandle, &St) == 0 && S_ISDIR(St.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    Fail(EISDIR);
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
  std::int64_t Done = 0;
  auto* P = static_cast<char*>(Buffer);
  while (Done < Count) {
    // Works in chunks of at most 1 GiB, retrying after EINTR. End of file or an error stops it, so
    // a short count means one of these.
    std::size_t Chunk = static_cast<std::size_t>(std::min<std::int64_t>(Count - Done, 1 << 30));
    ssize_t N = ::read(FHandle, P + Done, Chunk);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Done += N;
  }
  return Done;
}

void TFileStream::SetMaxSize(std::int64_t MaxBytes, std::string Message) {
  // The cap applies when MaxBytes is zero or more; a negative MaxBytes turns it off.
  FMaxSize = MaxBytes;
  FMaxSizeMessage = std::move(Message);
}

const char* const DiskFullText = "the server's disk is full (no room is left for its temporary files). Try again later.";

namespace {
std::atomic<bool> DiskFullForTests{false};
}  // namespace

void SetDiskFullForTests(bool Full) { DiskFullForTests.store(Full, std::memory_order_relaxed); }

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
  if (FMaxSize >= 0 && Count > 0) {
    const off_t At = ::lseek(FHandle, 0, SEEK_CUR);
    // The check is written as Count > Max − min(At, Max) so At + Count cannot overflow. Example:
    // cap 100, offset 90, count 20 gives 20 > 10, which throws before anything is written.
    if (At < 0 || Count > FMaxSize - std::min<std::int64_t>(At, FMaxSize)) throw EWriteError(FMaxSizeMessage);
  }
  std::int64_t Done = 0;
  const auto* P = static_cast<const char*>(Buffer);
  // The test switch throws before any byte is written.
  if (Count > 0 && DiskFullForTests.load(std::memory_order_relaxed)) throw EDiskFull(DiskFullText);
  while (Done < Count) {
    std::size_t Chunk = static_cast<std::size_t>(std::min<std::int64_t>(Count - Done, 1 << 30));
    ssize_t N = ::write(FHandle, P + Done, Chunk);
    if (N < 0 && errno == EINTR) continue;
    // Said as what it is, not as a stream's failure: its user can only wait for room.
    if (N < 0 && (errno == ENOSPC || errno == EDQUOT)) throw EDiskFull(DiskFullText);
    // Zero or any other error ends the loop with a short count, which WriteBuffer turns into
    // EWriteError.
    if (N <= 0) break;
    Done += N;
  }
  return Done;
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  int Whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  // Returns the new offset, or -1 when lseek fails.
  return ::lseek(FHandle, static_cast<off_t>(Offset), Whence);
}

std::int64_t TFileStream::Size() {
  struct stat St {};
  // If fstat fails, the size is found by seeking.
  if (::fstat(FHandle, &St) != 0) return TStream::Size();
  return St.st_size;
}

void TFileStream::SetSize(std::int64_t NewSize) {
  // The cap holds for SetSize too. ftruncate zero-extends a file that grows.
  if (FMaxSize >= 0 && NewSize > FMaxSize) throw EWriteError(FMaxSizeMessage);
  if (NewSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
    throw EStreamError("Cannot change the size of file \"" + FFileName + "\". " +
                       SystemReason(NewSize < 0 ? EINVAL : errno));
  // Unlike TMemoryStream, which only clamps, the position is moved to the new end.
  Seek(NewSize, soBeginning);
}

// ---------------------------------------------------------------------------------------------
// TStrings

std::string TStringsIterator::operator*() const { return FList->Strings(FIndex); }

std::string TStringsItem::str() const { return FList.Get(FIndex); }

TStringsItem& TStringsItem::operator=(const std::string& S) {
  FList.Put(FIndex, S);
  return *this;
}

void TStrings::IndexError(int Index) {
  throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

// Appends through InsertObject; TStringList overrides this to place items in a sorted list.
int TStrings::AddObject(const std::string& S, TObject* AObject) {
  int Result = Count();
  InsertObject(Result, S, AObject);
  return Result;
}

void TStrings::AddStrings(const TStrings& Strings) {
  // Taken first so that a list can add itself.
  std::vector<std::pair<std::string, TObject*>> Items;
  Items.reserve(static_cast<std::size_t>(Strings.Count()));
  for (int I = 0; I < Strings.Count(); ++I) Items.emplace_back(Strings.Get(I), Strings.GetObject(I));
  UpdateScope Scope(*this);
  for (auto& [S, Obj] : Items) AddObject(S, Obj);
}

void TStrings::Assign(const TStrings& Source) {
  // Assigning a list to itself would clear it before copying, so it returns at once.
  if (&Source == this) return;
  UpdateScope Scope(*this);
  Clear();
  Delimiter = Source.Delimiter;
  QuoteChar = Source.QuoteChar;
  StrictDelimiter = Source.StrictDelimiter;
  NameValueSeparator = Source.NameValueSeparator;
  AddStrings(Source);
}

void TStrings::Exchange(int Index1, int Index2) {
  // The first item's string and object are saved before Index1 is overwritten.
  std::string S1 = Get(Index1);
  TObject* O1 = GetObject(Index1);
  Put(Index1, Get(Index2));
  PutObject(Index1, GetObject(Index2));
  Put(Index2, S1);
  PutObject(Index2, O1);
}

void TStrings::Move(int CurIndex, int NewIndex) {
  // NewIndex is checked up front and CurIndex through Get, both before anything changes.
  if (NewIndex < 0 || NewIndex >= Count()) IndexError(NewIndex);
  std::string S = Get(CurIndex);
  if (CurIndex == NewIndex) return;
  TObject* Obj = GetObject(CurIndex);
  UpdateScope Scope(*this);
  // Deleting, then inserting into the shorter list, lands the item at NewIndex: moving 0 to 2 in
  // [a,b,c] gives [b,c,a].
  Delete(CurIndex);
  InsertObject(NewIndex, S, Obj);
}

int TStrings::IndexOf(const std::string& S) const {
  for (int I = 0, N = Count(); I < N; ++I)
    if (CompareStrings(Get(I), S) == 0) return I;
  return -1;
}

int TStrings::IndexOfName(const std::string& Name) const {
  for (int I = 0, N = Count(); I < N; ++I) {
    std::string S = Get(I);
    // Only the first separator splits: in "a=b=c" the name is a and the value is b=c.
    std::size_t P = S.find(NameValueSeparator);
    if (P != std::string::npos && CompareStrings(S.substr(0, P), Name) == 0) return I;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const {
  for (int I = 0, N = Count(); I < N; ++I)
    if (GetObject(I) == AObject) return I;
  return -1;
}

// Compares strings exactly, case included; objects are not compared.
bool TStrings::Equals(const TStrings& Strings) const {
  const int N = Count();
  if (N != Strings.Count()) return false;
  for (int I = 0; I < N; ++I)
    if (Get(I) != Strings.Get(I)) return false;
  return true;
}

std::string TStrings::Names(int Index) const {
  std::string S = Get(Index);
  std::size_t P = S.find(NameValueSeparator);
  return P == std::string::npos ? std::string() : S.substr(0, P);
}

std::string TStrings::Values(const std::string& Name) const {
  int I = IndexOfName(Name);
  return I < 0 ? std::string() : ValueFromIndex(I);
}

void TStrings::SetValues(const std::string& Name, const std::string& Value) {
  int I = IndexOfName(Name);
  // An empty value removes the item rather than storing name=.
  if (Value.empty()) {
    if (I >= 0) Delete(I);
    return;
  }
  std::string Item = Name + NameValueSeparator + Value;
  // A new item goes in with Add so that a sorted list takes it in order.
  if (I < 0)
    Add(Item);
  else
    Put(I, Item);
}

std::string TStrings::ValueFromIndex(int Index) const {
  std::string S = Get(Index);
  std::size_t P = S.find(NameValueSeparator);
  return P == std::string::npos ? std::string() : S.substr(P + 1);
}

std::string TStrings::Text() const {
  std::string R;
  for (int I = 0, N = Count(); I < N; ++I) {
    R += Get(I);
    // Every line, the last included, ends in CRLF; an empty list gives "".
    R += "\r\n";
  }
  return R;
}

void TStrings::SetText(const std::string& Value) {
  UpdateScope Scope(*this);
  Clear();
  const std::size_t N = Value.size();
  std::size_t P = 0;
  while (P < N) {
    std::size_t Start = P;
    while (P < N && Value[P] != '\r' && Value[P] != '\n') ++P;
    Add(Value.substr(Start, P - Start));
    if (P < N && Value[P] == '\r') ++P;
    if (P < N && Value[P] == '\n') ++P;
  }
}

std::string TStrings::CommaText() const { return JoinDelimited(*this, ',', '"', false); }

void TStrings::SetCommaText(const std::string& Value) { SplitDelimited(*this, Value, ',', '"', false); }

std::string TStrings::DelimitedText() const {
  return JoinDelimited(*this, Delimiter, QuoteChar, StrictDelimiter);
}

void TStrings::SetDelimitedText(const std::string& Value) {
  SplitDelimited(*this, Value, Delimiter, QuoteChar, StrictDelimiter);
}

void TStrings::LoadFromFile(const std::string& FileName) {
  TFileStream F(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(F);
}

void TStrings::SaveToFile(const std::string& FileName) const {
  TFileStream F(FileName, fmCreate);
  SaveToStream(F);
}

void TStrings::LoadFromStream(TStream& Stream) {
  // Reads from the current position to the end, never a negative amount.
  std::int64_t Left = std::max<std::int64_t>(0, Stream.Size() - Stream.Position());
  std::string Buf(static_cast<std::size_t>(Left), '\0');
  std::int64_t Got = Stream.Read(Buf.data(), Left);
  Buf.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, Got)));
  // A leading UTF-8 byte-order mark is dropped before splitting.
  if (Buf.compare(0, 3, "\xEF\xBB\xBF") == 0) Buf.erase(0, 3);
  SetText(Buf);
}

void TStrings::SaveToStream(TStream& Stream) const {
  std::string T = Text();
  Stream.WriteBuffer(T.data(), static_cast<std::int64_t>(T.size()));
}

int TStrings::CompareStrings(const std::string& S1, const std::string& S2) const {
  return CompareText(S1, S2);
}

// ---------------------------------------------------------------------------------------------
// TStringList

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) IndexError(Index);
}

// Returns a copy; StringRef gives the stored string without one.
std::string TStringList::Get(int Index) const { return StringRef(Index); }

const std::string& TStringList::StringRef(int Index) const {
  CheckIndex(Index);
  return FList[static_cast<std::size_t>(Index)].S;
}

TObject* TStringList::GetObject(int Index) const {
  CheckIndex(Index);
  return FList[static_cast<std::size_t>(Index)].Obj;
}

void TStringList::Put(int Index, const std::string& S) {
  if (FSorted) SortedListError();
  CheckIndex(Index);
  FList[static_cast<std::size_t>(Index)].S = S;
}

void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index);
  FList[static_cast<std::size_t>(Index)].Obj = AObject;
}

int TStringList::AddObject(const std::string& S, TObject* AObject) {
  int Index = Count();
  // In a sorted list, Find gives the insertion point. dupIgnore returns the existing index and
  // dupError throws; dupAccept inserts at the index Find gave. An unsorted list appends.
  if (FSorted && Find(S, Index)) {
    if (Duplicates == dupIgnore) return Index;
    if (Duplicates == dupError) throw EListError("String list does not allow duplicates");
  }
  FList.insert(FList.begin() + Index, Item{S, AObject});
  return Index;
}

void TStringList::Assign(const TStrings& Source) {
  // Copying from another TStringList takes the item vector and the sort settings at once; any
  // other source goes through the generic per-item copy.
  const auto* Src = dynamic_cast<const TStringList*>(&Source);
  if (!Src) {
    TStrings::Assign(Source);
    return;
  }
  if (Src == this) return;
  Delimiter = Src->Delimiter;
  QuoteChar = Src->QuoteChar;
  StrictDelimiter = Src->StrictDelimiter;
  NameValueSeparator = Src->NameValueSeparator;
  Duplicates = Src->Duplicates;
  FSorted = Src->FSorted;
  FCaseSensitive = Src->FCaseSensitive;
  FList = Src->FList;
}

void TStringList::InsertObject(int Index, const std::string& S, TObject* AObject) {
  // Even an insert at the right place is refused when sorted; Add places the item instead.
  if (FSorted) SortedListError();
  if (Index < 0 || Index > Count()) IndexError(Index);
  FList.insert(FList.begin() + Index, Item{S, AObject});
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  FList.erase(FList.begin() + Index);
}

void TStringList::Clear() { FList.clear(); }

void TStringList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  // The whole item, string and object together, is swapped.
  std::swap(FList[static_cast<std::size_t>(Index1)], FList[static_cast<std::size_t>(Index2)]);
}

void TStringList::Move(int CurIndex, int NewIndex) {
  // Both checked before anything changes, so a refused move loses nothing.
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  if (CurIndex == NewIndex) return;
  // Checked after the equal-index return, so a no-op move is allowed on a sorted list.
  if (FSorted) SortedListError();
  auto Cur = FList.begin() + CurIndex, New = FList.begin() + NewIndex;
  // Rotation shifts the items in between by one: moving 0 to 2 in [a,b,c,d] gives [b,c,a,d], and
  // moving 3 to 1 gives [a,d,b,c].
  if (CurIndex < NewIndex)
    std::rotate(Cur, Cur + 1, New + 1);
  else
    std::rotate(New, Cur, Cur + 1);
}

int TStringList::IndexOf(const std::string& S) const {
  if (!FSorted) return TStrings::IndexOf(S);
  int Index;
  return Find(S, Index) ? Index : -1;
}

// Binary search, valid only while the list is ordered by CompareStrings. With no match, Index is
// the insertion point: [a,c,e] searching d ends with 2.
bool TStringList::Find(const std::string& S, int& Index) const {
  bool Result = false;
  int L = 0, H = Count() - 1;
  while (L <= H) {
    int I = (L + H) / 2;
    int C = CompareStrings(FList[static_cast<std::size_t>(I)].S, S);
    if (C < 0) {
      L = I + 1;
    } else {
      H = I - 1;
      if (C == 0) {
        Result = true;
        // Other duplicate modes stop at this match; with dupAccept the search goes on left and
        // ends at the first equal item.
        if (Duplicates != dupAccept) L = I;
      }
    }
  }
  Index = L;
  return Result;
}

void TStringList::Sort() {
  CustomSort([](TStringList& List, int I1, int I2) {
    return List.CompareStrings(List.FList[static_cast<std::size_t>(I1)].S,
                               List.FList[static_cast<std::size_t>(I2)].S);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  // Does nothing on a sorted list, so Sort on one does nothing either. SetSorted and
  // SetCaseSensitive therefore sort while the flag is off.
  if (FSorted || Count() < 2) return;
  // The comparison sees the list unchanged while the order is worked out; stable, so equal
  // items keep their order.
  std::vector<int> Order(FList.size());
  std::iota(Order.begin(), Order.end(), 0);
  std::stable_sort(Order.begin(), Order.end(),
                   [&](int A, int B) { return Compare(*this, A, B) < 0; });
  std::vector<Item> Sorted;
  Sorted.reserve(FList.size());
  for (int I : Order) Sorted.push_back(std::move(FList[static_cast<std::size_t>(I)]));
  FList = std::move(Sorted);
}

void TStringList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  // Sorting happens before the flag is set, since CustomSort skips sorted lists.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  FCaseSensitive = Value;
  if (FSorted) {
    // The flag is cleared briefly so Sort reorders the list by the new comparison.
    FSorted = false;
    Sort();
    FSorted = true;
  }
}

int TStringList::CompareStrings(const std::string& S1, const std::string& S2) const {
  return FCaseSensitive ? CompareStr(S1, S2) : CompareText(S1, S2);
}

} // namespace rt
