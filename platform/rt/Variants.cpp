/*
 * Implements the script engine's Variant: a type tag FType and a storage kind FStore over a union
 * that holds an integer, a floating value, a UTF-16 string, a shared array or a dispatch pointer.
 * Around it sit conversions between kinds, the arithmetic, logical and comparison operators,
 * variant arrays, integer handles for objects, and date-time encoding and text. Apart from the
 * Integer fast paths, the operators sort each operand into a Cat and pick integer, floating,
 * Boolean or string work from the pair. Arrays share one ArrayData until a write, when
 * MutableArray copies it if it is shared. Objects are named by 64-bit handles from a lock-free
 * slot table, so a handle to a dead object looks up as null.
 */
#include "platform/rt/Variants.h"

#include <atomic>
#include <bit>
#include <cfenv>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <variant>

#include "platform/rt/Classes.h"
#include "platform/rt/WorkAccount.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"

namespace rt {

namespace {

// The kinds the operator rules tell apart.
enum class Cat { Empty, Null, Int, Int64, Double, Date, Bool, Str, Array, Dispatch };

// Several tags share a category. Every 8-to-32-bit integer tag is Int, and LongWord joins Int64
// because its values can pass the 32-bit range. Any tag not listed, varArray included, counts as
// Array, which the operators reject.
Cat CatOf(const Variant& V) {
  switch (V.VarType()) {
    case varEmpty: return Cat::Empty;
    case varNull: return Cat::Null;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
      return Cat::Int;
    case varLongWord: case varInt64: return Cat::Int64;
    case varDouble: return Cat::Double;
    case varDate: return Cat::Date;
    case varBoolean: return Cat::Bool;
    case varUString: return Cat::Str;
    case varDispatch: return Cat::Dispatch;
    default: return Cat::Array;
  }
}

[[noreturn]] void CastError(TVarType From, TVarType To) {
  throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(From) +
                              ") into type (" + VarTypeAsText(To) + ")");
}

[[noreturn]] void OverflowError(TVarType From, TVarType To) {
  throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeAsText(From) +
                              ") into type (" + VarTypeAsText(To) + ")");
}

[[noreturn]] void InvalidOp() { throw EVariantInvalidOpError("Invalid variant operation"); }

// Optional blanks, optional sign, decimal digits or '$' / "0x" hexadecimal, optional blanks.
bool TryParseInt64(std::u16string_view S, std::int64_t& Out) {
  // Characters at or below ' ' count as blanks at both ends. A lone sign, "$" or "0x" with no
  // digits after it fails the I >= N test.
  std::size_t I = 0, N = S.size();
  while (I < N && S[I] <= ' ') ++I;
  while (N > I && S[N - 1] <= ' ') --N;
  bool Neg = false;
  if (I < N && (S[I] == '+' || S[I] == '-')) Neg = S[I++] == '-';
  int Base = 10;
  if (I < N && S[I] == '$') { Base = 16; ++I; }
  else if (I + 1 < N && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) { Base = 16; I += 2; }
  if (I >= N) return false;
  unsigned long long Acc = 0;
  // A negative value may be one larger in magnitude. "-9223372036854775808" accumulates 2^63, and
  // 0 - Acc then wraps to INT64_MIN.
  const unsigned long long Limit = Neg ? 9223372036854775808ULL : 9223372036854775807ULL;
  for (; I < N; ++I) {
    char16_t C = S[I];
    const int D = HexDigitValue(C);
    if (D < 0 || D >= Base) return false;
    // The test Acc > (Limit - D) / Base means Acc * Base + D > Limit, checked without overflow.
    // Positive decimal example: with Acc = 922337203685477580 and D = 8, the bound is
    // 922337203685477579, so the digit fails. With the negative Limit the bound is
    // 922337203685477580, so it passes.
    if (Acc > (Limit - D) / Base) {
      // A positive hexadecimal value may fill all 64 bits. "$FFFFFFFFFFFFFFFF" reaches ULLONG_MAX,
      // and the final cast makes it -1.
      if (Base == 16 && !Neg && Acc <= (ULLONG_MAX - D) / 16) { Acc = Acc * 16 + D; continue; }
      return false;
    }
    Acc = Acc * Base + D;
  }
  Out = Neg ? static_cast<std::int64_t>(0 - Acc) : static_cast<std::int64_t>(Acc);
  return true;
}

// Integer text is tried first, so hexadecimal and full 64-bit values parse. Otherwise only ASCII
// text reaches TryStrToFloat, and a NaN or infinite result is refused.
bool TryParseDouble(std::u16string_view S, double& Out) {
  std::int64_t I;
  if (TryParseInt64(S, I)) { Out = static_cast<double>(I); return true; }
  for (char16_t C : S)
    if (C >= 0x80) return false;
  std::string A(S.begin(), S.end());
  return TryStrToFloat(A, Out) && std::isfinite(Out);
}

// Round half to even, as the runtime converts floating values to integers.
double RoundEven(double D) { return D - std::remainder(D, 1.0); }

bool FitsInt32(std::int64_t V) { return V >= INT_MIN && V <= INT_MAX; }

// A value inside 32 bits comes back through the int constructor and a wider one through the long
// long constructor.
Variant IntResult(std::int64_t V) { return FitsInt32(V) ? Variant(static_cast<int>(V)) : Variant(static_cast<long long>(V)); }

// Floating result of an operation on finite operands: never NaN or infinity.
double CheckFloat(double R) {
  // Both checks turn a NaN or infinite result into an exception, so no such Variant is ever
  // produced from finite operands.
  if (std::isnan(R)) throw EInvalidOp("Invalid floating point operation");
  if (std::isinf(R)) throw EOverflow("Floating point overflow");
  return R;
}

// Used verbatim as the text of Booleans, and matched case-insensitively when text is read as a
// Boolean.
const std::u16string kTrue = u"True";
const std::u16string kFalse = u"False";

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and type

Variant::Variant(const char* S) : FType(varUString), FStore(Store::Str), FStr(Utf8ToUtf16(S)) {}
// Both narrow-string constructors decode UTF-8, so malformed bytes become U+FFFD.
Variant::Variant(const std::string& S) : FType(varUString), FStore(Store::Str), FStr(Utf8ToUtf16(S)) {}
Variant::Variant(std::string_view S) : FType(varUString), FStore(Store::Str), FStr(Utf8ToUtf16(S)) {}

void Variant::BadAccess() { throw std::bad_variant_access(); }

// Constructs into the union with placement new, so this Variant must hold no constructed string or
// pointer at that moment. FType and FStore are not set here.
void Variant::CopyHeavy(const Variant& O) {
  switch (O.FStore) {
    case Store::Str: new (&FStr) std::u16string(O.FStr); break;
    case Store::Array: new (&FArray) std::shared_ptr<ArrayData>(O.FArray); break;
    case Store::Dispatch: new (&FDispatch) std::shared_ptr<IDispatch>(O.FDispatch); break;
    default: FInt = O.FInt; break;
  }
}

// The source keeps its type with an emptied payload, as a moved-from string or pointer is.
void Variant::MoveHeavy(Variant&& O) noexcept {
  switch (O.FStore) {
    case Store::Str: new (&FStr) std::u16string(std::move(O.FStr)); break;
    case Store::Array: new (&FArray) std::shared_ptr<ArrayData>(std::move(O.FArray)); break;
    case Store::Dispatch: new (&FDispatch) std::shared_ptr<IDispatch>(std::move(O.FDispatch)); break;
    default: FInt = O.FInt; break;
  }
}

// With equal store kinds the member is already constructed and plain assignment is used. With
// different kinds, a full copy is made first and then moved in.
void Variant::AssignHeavy(const Variant& O) {
  if (FStore == O.FStore) {
    // Same kind: the string assignment reuses this one's buffer.
    FType = O.FType;
    switch (FStore) {
      case Store::Str: FStr = O.FStr; return;
      case Store::Array: FArray = O.FArray; return;
      case Store::Dispatch: FDispatch = O.FDispatch; return;
      default: FInt = O.FInt; return;
    }
  }
  Variant Copy(O);  // may throw; this value stays as it was then
  *this = std::move(Copy);
}

// The store kinds at or after Store::Str hold constructed objects. The old object is destroyed
// before the tags change, and the payload is then moved in under the new tags.
void Variant::MoveAssignHeavy(Variant&& O) noexcept {
  if (FStore >= Store::Str) DestroyHeavy();
  FType = O.FType;
  FStore = O.FStore;
  if (O.FStore < Store::Str) FInt = O.FInt;
  else MoveHeavy(std::move(O));
}

// Resetting FStore to None means a second call destroys nothing.
void Variant::DestroyHeavy() noexcept {
  switch (FStore) {
    case Store::Str: FStr.~basic_string(); break;
    case Store::Array: FArray.~shared_ptr(); break;
    case Store::Dispatch: FDispatch.~shared_ptr(); break;
    default: break;
  }
  FStore = Store::None;
}

// Builds a Double and only retags it, so a date's payload is laid out as a double.
Variant Variant::Date(double D) {
  Variant V(D);
  V.FType = varDate;
  return V;
}

Variant Variant::Dispatch(std::shared_ptr<IDispatch> Obj) {
  Variant V;
  V.FType = varDispatch;
  V.FStore = Store::Dispatch;
  new (&V.FDispatch) std::shared_ptr<IDispatch>(std::move(Obj));
  return V;
}

// Only a varDispatch value converts. Any other kind raises a cast error that names Dispatch.
std::shared_ptr<IDispatch> Variant::ToDispatch() const {
  if (FType != varDispatch) CastError(VarType(), varDispatch);
  return FDispatch;
}

// Truncates X to the width and signedness of Type, as a C++ cast does: varByte with 300 stores 44,
// and varShortInt with 200 stores -56. Callers detect the loss by comparing RawInt with X, as
// VarAsType does.
Variant Variant::OfInt(TVarType Type, std::int64_t X) {
  Variant V;
  switch (Type) {
    case varSmallint: X = static_cast<std::int16_t>(X); break;
    case varShortInt: X = static_cast<std::int8_t>(X); break;
    case varByte: X = static_cast<std::uint8_t>(X); break;
    case varWord: X = static_cast<std::uint16_t>(X); break;
    case varLongWord: X = static_cast<std::uint32_t>(X); break;
    case varInteger: X = static_cast<std::int32_t>(X); break;
    case varInt64: break;
    default: throw EVariantInvalidArgError("Not an integer variant type: " + VarTypeAsText(Type));
  }
  V.FType = Type;
  V.FStore = Store::Int;
  V.FInt = X;
  return V;
}

TVarType Variant::ArrayVarType() const { return varArray | ConstArray().ElementType; }

// Only the two integer categories count, so Booleans, floats and dates are not ordinal.
bool Variant::IsOrdinal() const {
  const Cat C = CatOf(*this);
  return C == Cat::Int || C == Cat::Int64;
}

std::string VarTypeAsText(TVarType Type) {
  // The array flag recurses on the element tag, so varArray | varInteger reads "Array of Integer".
  if (Type & varArray) return "Array of " + VarTypeAsText(Type & varTypeMask);
  switch (Type & varTypeMask) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varDispatch: return "Dispatch";
    case varError: return "Error";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varUnknown: return "Unknown";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varString: case varUString: return "String";
    default: return "Unknown";
  }
}

// ---------------------------------------------------------------------------------------------
// Conversions

std::int64_t Variant::ToInt64Other() const {
  // Booleans give -1 or 0. Floats are rounded half to even and checked against [-2^63, 2^63); 2^63
  // itself is excluded because int64 cannot hold it. NaN fails the negated test and reports
  // overflow. Null, arrays and dispatch values raise a cast error.
  if (FType == varEmpty) return 0;
  switch (CatOf(*this)) {
    case Cat::Empty: return 0;
    case Cat::Int: case Cat::Int64: return RawInt();
    case Cat::Bool: return RawBool() ? -1 : 0;
    case Cat::Double: case Cat::Date: {
      double D = RoundEven(RawDouble());
      if (!(D >= -9223372036854775808.0 && D < 9223372036854775808.0)) OverflowError(VarType(), varInt64);
      return static_cast<std::int64_t>(D);
    }
    case Cat::Str: {
      std::int64_t I;
      // Exact integer text is tried first. Floating text comes next and is rounded, so "3.5" gives
      // 4 and "2.5" gives 2.
      if (TryParseInt64(RawString(), I)) return I;
      double D;
      if (!TryParseDouble(RawString(), D)) CastError(varUString, varInt64);
      D = RoundEven(D);
      if (!(D >= -9223372036854775808.0 && D < 9223372036854775808.0)) OverflowError(varUString, varInt64);
      return static_cast<std::int64_t>(D);
    }
    default: CastError(VarType(), varInt64);
  }
}

// Null and arrays fail at once as a cast to Integer. Floating values are rounded and checked
// against the 32-bit range directly.
int Variant::ToIntegerOther() const {
  if (FType == varEmpty) return 0;
  switch (CatOf(*this)) {
    case Cat::Null: case Cat::Array: CastError(VarType(), varInteger);
    case Cat::Double: case Cat::Date: {
      double D = RoundEven(RawDouble());
      if (!(D >= INT_MIN && D <= INT_MAX)) OverflowError(VarType(), varInteger);
      return static_cast<int>(D);
    }
    default: break;
  }
  std::int64_t V;
  // Other kinds go through ToInt64. A string failure is rethrown as a cast to Integer so that the
  // message names the requested type, and other errors pass unchanged. Example: "3000000000"
  // parses but then fails FitsInt32 and reports overflow.
  try {
    V = ToInt64();
  } catch (const EVariantError&) {
    if (IsString()) CastError(varUString, varInteger);
    throw;
  }
  if (!FitsInt32(V)) OverflowError(VarType(), varInteger);
  return static_cast<int>(V);
}

// True gives -1.0. Strings go through TryParseDouble, so "$10" gives 16.0.
double Variant::ToDoubleOther() const {
  switch (CatOf(*this)) {
    case Cat::Empty: return 0;
    case Cat::Int: case Cat::Int64: return static_cast<double>(RawInt());
    case Cat::Bool: return RawBool() ? -1 : 0;
    case Cat::Double: case Cat::Date: return RawDouble();
    case Cat::Str: {
      double D;
      if (!TryParseDouble(RawString(), D)) CastError(varUString, varDouble);
      return D;
    }
    default: CastError(VarType(), varDouble);
  }
}

bool Variant::ToBooleanOther() const {
  switch (CatOf(*this)) {
    case Cat::Empty: return false;
    case Cat::Int: case Cat::Int64: return RawInt() != 0;
    case Cat::Bool: return RawBool();
    case Cat::Double: case Cat::Date: return RawDouble() != 0;
    // "TRUE" or "false" in any case is taken as a Boolean. Other text must be numeric and is true
    // when nonzero, so "0.0" is false and "yes" raises a cast error.
    case Cat::Str: {
      const std::u16string& S = RawString();
      if (WideCompareText(S, kTrue) == 0) return true;
      if (WideCompareText(S, kFalse) == 0) return false;
      double D;
      if (!TryParseDouble(S, D)) CastError(varUString, varBoolean);
      return D != 0;
    }
    default: CastError(VarType(), varBoolean);
  }
}

// Null has no text here and raises a cast error; VarToUStr maps Null to empty instead. A date
// whose time part is zero is shown without a time.
std::u16string Variant::ToUString() const {
  switch (CatOf(*this)) {
    case Cat::Empty: return std::u16string();
    case Cat::Int: case Cat::Int64: return Utf8ToUtf16(IntToStr(RawInt()));
    case Cat::Bool: return RawBool() ? kTrue : kFalse;
    case Cat::Double: return Utf8ToUtf16(FloatToStr(RawDouble()));
    case Cat::Date: return Utf8ToUtf16(DateTimeToStr(RawDouble()));
    case Cat::Str: return RawString();
    default: CastError(VarType(), varUString);
  }
}

std::string Variant::ToString() const {
  // A string is encoded straight from its stored value, without first copying it out through
  // ToUString.
  if (IsString()) return Utf16ToUtf8(RawString());
  return Utf16ToUtf8(ToUString());
}

std::string VarToStr(const Variant& V) { return V.IsNull() ? std::string() : V.ToString(); }
std::u16string VarToUStr(const Variant& V) { return V.IsNull() ? std::u16string() : V.ToUString(); }

// The requested type is masked first. A value that already has the target tag is returned as it
// is, sharing its payload. Single and Currency both produce a Double.
Variant VarAsType(const Variant& V, TVarType Type) {
  switch (Type & varTypeMask) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varVariant: return V;
    case varInteger: return V.VarType() == varInteger ? V : Variant(V.ToInteger());
    case varInt64: return V.VarType() == varInt64 ? V : Variant(static_cast<long long>(V.ToInt64()));
    case varSmallint: case varShortInt: case varByte: case varWord: case varLongWord: {
      // OfInt truncates, so a changed value shows that the source does not fit: 300 as varByte
      // becomes 44, which differs from 300, so overflow is raised.
      if (V.VarType() == Type) return V;
      std::int64_t X = V.ToInt64();
      Variant R = Variant::OfInt(Type, X);
      if (R.RawInt() != X) OverflowError(V.VarType(), Type);
      return R;
    }
    case varSingle: case varDouble: case varCurrency:
      return V.VarType() == varDouble ? V : Variant(V.ToDouble());
    case varDate: return V.VarType() == varDate ? V : Variant::Date(V.ToDouble());
    case varBoolean: return V.IsBoolean() ? V : Variant(V.ToBoolean());
    case varOleStr: case varString: case varUString: return V.IsString() ? V : Variant(V.ToUString());
    default: CastError(V.VarType(), Type);
  }
}

// The check is on the length about to be built, before any allocation, and raises EOutOfMemory
// with the limit in the message.
void CheckStringLength(std::size_t Length) {
  if (Length > kMaxStringLength)
    throw EOutOfMemory("String too long (more than " + IntToStr(static_cast<long long>(kMaxStringLength)) +
                       " characters)");
}

// ---- Object handles ----
//
// A handle is (generation << 32) | slot. A slot's generation changes when its object dies, so a
// handle to a freed object never names the object that takes the slot next; generations start
// at 1, so no 32-bit integer is ever a handle, and a slot whose generations are spent is never
// used again.
//
// Taken, looked up and given back without a lock: every thread's objects and scripts would meet
// every other's there. The slots live in segments that never move nor go (segment k holds
// kFirstSegment << k slots). Each thread keeps free slots of its own, taken from and given back
// to the process's in chains of kSlotBatch; those chains are a stack whose top counts its
// changes (a chain taken and given back meanwhile fails the exchange). A lookup reads a slot's
// generation after its object, so that an object that took the slot since the handle's is not
// returned.
namespace {

// The generation fills the top 32 bits. Keeping it at or below 0x7FFFFFFF keeps every handle a
// positive int64, which LookUpHandle requires.
constexpr std::uint32_t kMaxGeneration = 0x7FFFFFFF;  // handles stay positive
constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
constexpr int kFirstSegmentBits = 10;
constexpr std::uint64_t kFirstSegment = std::uint64_t{1} << kFirstSegmentBits;
// Enough segments for every slot number below kNoSlot.
constexpr int kSegments = 32 - kFirstSegmentBits;
// Segments 0 to 21 hold 1024 * (2^22 - 1) slots, all below kNoSlot, so that value can mean "no
// slot".
constexpr std::uint64_t kMaxSlots = ((std::uint64_t{1} << kSegments) - 1) << kFirstSegmentBits;
static_assert(kMaxSlots <= kNoSlot);
// Slots a thread takes from the process's at a time; a thread keeps at most twice as many free.
constexpr std::uint32_t kSlotBatch = 64;
static_assert(kFirstSegment % kSlotBatch == 0, "a batch of new slots lies in one segment");

struct HandleSlot {
  std::atomic<TObject*> Obj{nullptr};
  std::atomic<std::uint32_t> Generation{1};
  // While the slot is free: the next free slot of its chain, and, at a chain's head in the
  // process's stack, the chain below and the chain's length (so that taking a chain does not walk
  // slots last touched by other threads).
  std::atomic<std::uint32_t> NextFree{kNoSlot};
  std::atomic<std::uint32_t> NextChain{kNoSlot};
  std::atomic<std::uint32_t> ChainLength{0};
};

struct HandleTable {
  // Each segment pointer is set once by compare-exchange and never freed, so a slot's address
  // stays valid for the whole process.
  std::atomic<HandleSlot*> Segments[kSegments]{};
  // Slots made so far, a multiple of kSlotBatch; each one's segment exists before it is counted.
  std::atomic<std::uint32_t> Made{0};
  // (changes << 32) | the head of the top free chain.
  std::atomic<std::uint64_t> FreeTop{kNoSlot};
};

// Never destroyed (its members are trivially destructible): objects with handles may die during
// static destruction.
constinit HandleTable GHandles;

HandleSlot& SlotAt(std::uint32_t Slot) {
  // Segment k starts at slot 1024 * (2^k - 1). Slot 1500: (1500 >> 10) + 1 = 2, and bit_width of 2
  // is 2, so segment 1, which starts at 1024, index 476. Slot 3072: 3 + 1 = 4, so segment 2, index
  // 0.
  const std::uint64_t Segment = static_cast<std::uint64_t>(std::bit_width((Slot >> kFirstSegmentBits) + 1u)) - 1;
  const std::uint64_t First = ((std::uint64_t{1} << Segment) - 1) << kFirstSegmentBits;
  return GHandles.Segments[Segment].load(std::memory_order_acquire)[Slot - First];
}

// The counter in the top half rises on every change, so a stale expected value fails even when the
// same head slot is back on top.
std::uint64_t WithTop(std::uint64_t Top, std::uint32_t Slot) { return ((Top >> 32) + 1) << 32 | Slot; }

// The free slots Head, Head's NextFree and so on, Length of them, go to the process's stack.
void GiveChain(std::uint32_t Head, std::uint32_t Length) {
  HandleSlot& S = SlotAt(Head);
  // The length is stored on the head slot only. NextChain is rewritten on every retry from the
  // freshly loaded Top, and the release publishes the chain's links to whichever thread takes it.
  S.ChainLength.store(Length, std::memory_order_relaxed);
  std::uint64_t Top = GHandles.FreeTop.load(std::memory_order_relaxed);
  for (;;) {
    S.NextChain.store(static_cast<std::uint32_t>(Top), std::memory_order_relaxed);
    if (GHandles.FreeTop.compare_exchange_weak(Top, WithTop(Top, Head), std::memory_order_release,
                                               std::memory_order_relaxed))
      return;
  }
}

// The head of a chain of free slots from the process's stack, kNoSlot when it has none; its
// length in Length.
std::uint32_t TakeChain(std::uint32_t& Length) {
  std::uint64_t Top = GHandles.FreeTop.load(std::memory_order_acquire);
  for (;;) {
    const auto Head = static_cast<std::uint32_t>(Top);
    if (Head == kNoSlot) return kNoSlot;
    const HandleSlot& S = SlotAt(Head);
    // NextChain may be stale if another thread took Head meanwhile, but then the counter has moved
    // and the exchange fails. The read itself stays in valid memory, since segments never go. A
    // failed exchange reloads Top.
    const std::uint32_t Next = S.NextChain.load(std::memory_order_relaxed);
    if (GHandles.FreeTop.compare_exchange_weak(Top, WithTop(Top, Next), std::memory_order_acquire)) {
      Length = S.ChainLength.load(std::memory_order_relaxed);
      return Head;
    }
  }
}

// kSlotBatch slots never used before, chained; their segment is made first when they are its first.
std::uint32_t MakeChain() {
  // Slots are reserved by advancing Made with compare-exchange. A missing segment is made first,
  // and when two threads race to make it, the loser deletes its array. A thread that loses on Made
  // retries with the reloaded count.
  std::uint32_t Made = GHandles.Made.load(std::memory_order_relaxed);
  for (;;) {
    if (Made >= kMaxSlots) throw EOutOfMemory("Too many objects with handles");
    const auto Segment = static_cast<int>(std::bit_width((Made >> kFirstSegmentBits) + 1u)) - 1;
    std::atomic<HandleSlot*>& Seg = GHandles.Segments[Segment];
    if (Seg.load(std::memory_order_acquire) == nullptr) {
      // The table is the process's: counted to no report's work, and never refused half-changed.
      TProcessMemoryScope Shared;
      auto* Fresh = new HandleSlot[kFirstSegment << Segment];
      HandleSlot* None = nullptr;
      if (!Seg.compare_exchange_strong(None, Fresh, std::memory_order_acq_rel)) delete[] Fresh;
    }
    if (GHandles.Made.compare_exchange_weak(Made, Made + kSlotBatch, std::memory_order_release,
                                            std::memory_order_relaxed))
      break;
  }
  // Links the batch in order. The last slot keeps its initial NextFree of kNoSlot, which is still
  // there because these slots were never used.
  for (std::uint32_t I = 0; I + 1 < kSlotBatch; ++I) SlotAt(Made + I).NextFree.store(Made + I + 1, std::memory_order_relaxed);
  return Made;
}

// The calling thread's free slots, chained by NextFree. Open once the thread has taken a handle;
// closed when the thread ends, after which it takes and gives back through the process's stack.
struct TSlotCache {
  std::uint32_t Head = kNoSlot;
  // The number of slots on the chain that starts at Head.
  std::uint32_t Count = 0;
  bool Open = false, Closed = false;
};
constinit thread_local TSlotCache GSlotCache{};

// Gives the ending thread's free slots back.
struct TSlotCacheCloser {
  // Runs at thread exit. Closed makes any later call, such as from another thread-local
  // destructor, bypass the cache.
  ~TSlotCacheCloser() {
    TSlotCache& C = GSlotCache;
    if (C.Head != kNoSlot) GiveChain(C.Head, C.Count);
    C = TSlotCache{};
    C.Closed = true;
  }
};

std::uint32_t TakeSlot() {
  TSlotCache& C = GSlotCache;
  if (!C.Open && !C.Closed) {
    // Registers the closer, which gives the cache back when the thread ends.
    static thread_local TSlotCacheCloser Closer;
    (void)Closer;
    C.Open = true;
  }
  auto Take = [](std::uint32_t& Length) {
    const std::uint32_t Head = TakeChain(Length);
    if (Head != kNoSlot) return Head;
    Length = kSlotBatch;
    return MakeChain();
  };
  // After the closer has run, a whole chain is taken, its head is kept and the rest is returned at
  // once, so an ending thread keeps nothing.
  if (!C.Open) {
    std::uint32_t Length;
    const std::uint32_t Head = Take(Length);
    if (Length > 1) GiveChain(SlotAt(Head).NextFree.load(std::memory_order_relaxed), Length - 1);
    return Head;
  }
  // An empty cache refills with a chain from the process's stack or, failing that, 64 fresh slots,
  // and Count becomes the chain's length.
  if (C.Head == kNoSlot) C.Head = Take(C.Count);
  const std::uint32_t Slot = C.Head;
  C.Head = SlotAt(Slot).NextFree.load(std::memory_order_relaxed);
  --C.Count;
  // The next slot was most likely freed on another thread: its line is fetched while this one's
  // object is made ready.
  if (C.Head != kNoSlot) __builtin_prefetch(&SlotAt(C.Head), 1);
  return Slot;
}

// Never allocates: it runs as objects die.
void GiveSlot(std::uint32_t Slot) {
  TSlotCache& C = GSlotCache;
  HandleSlot& S = SlotAt(Slot);
  if (!C.Open) {
    // Once the cache is not open, each slot goes straight to the process's stack as a chain of
    // one.
    S.NextFree.store(kNoSlot, std::memory_order_relaxed);
    GiveChain(Slot, 1);
    return;
  }
  S.NextFree.store(C.Head, std::memory_order_relaxed);
  C.Head = Slot;
  // The cache holds fewer than 128 slots. On reaching 128, the loop walks 63 links from the head
  // to the 64th slot and cuts after it. Those 64 slots go to the stack and Count drops back to 64.
  if (++C.Count < 2 * kSlotBatch) return;
  // A batch goes back to the process's stack, for threads that take more than they give back.
  std::uint32_t Last = C.Head;
  for (std::uint32_t I = 1; I < kSlotBatch; ++I) Last = SlotAt(Last).NextFree.load(std::memory_order_relaxed);
  HandleSlot& L = SlotAt(Last);
  const std::uint32_t Kept = L.NextFree.load(std::memory_order_relaxed);
  L.NextFree.store(kNoSlot, std::memory_order_relaxed);
  GiveChain(C.Head, kSlotBatch);
  C.Head = Kept;
  C.Count -= kSlotBatch;
}

// Ends the slot's present generation and frees it for another object; a slot whose generations
// are spent stays empty for good.
void EndSlot(std::uint32_t Slot, std::uint32_t Generation) {
  // Obj is cleared before the generation changes, and the release store makes the cleared pointer
  // visible to a lookup that sees the new generation. A retired slot with generation 0 never
  // reaches GiveSlot, so it is never reused.
  HandleSlot& S = SlotAt(Slot);
  S.Obj.store(nullptr, std::memory_order_relaxed);
  if (Generation >= kMaxGeneration) {
    S.Generation.store(0, std::memory_order_release);
    return;
  }
  S.Generation.store(Generation + 1, std::memory_order_release);
  GiveSlot(Slot);
}

// A handle splits into a slot number in the low 32 bits and a generation in the high 32 bits: (3
// << 32) | 5 is slot 5, generation 3. A slot at or past Made may lie in a segment that does not
// exist yet, so it returns null before SlotAt is called.
TObject* LookUpHandle(std::int64_t Handle) {
  if (Handle <= 0) return nullptr;
  const auto H = static_cast<std::uint64_t>(Handle);
  const auto Slot = static_cast<std::uint32_t>(H & 0xFFFFFFFFu);
  const auto Generation = static_cast<std::uint32_t>(H >> 32);
  if (Slot >= GHandles.Made.load(std::memory_order_acquire)) return nullptr;
  HandleSlot& S = SlotAt(Slot);
  if (S.Generation.load(std::memory_order_acquire) != Generation) return nullptr;
  // An object stored after this handle's generation ended is seen with the generation's end.
  TObject* Obj = S.Obj.load(std::memory_order_acquire);
  if (S.Generation.load(std::memory_order_relaxed) != Generation) return nullptr;
  return Obj;
}

[[noreturn]] void InvalidReference() {
  throw EInvalidPointer("Invalid object reference: the object was freed or never existed");
}

} // namespace

// A handle is assigned lazily on first request: a slot is taken, the object stored in it, and the
// handle published by compare-exchange on FHandle; later calls return the stored handle. A thread
// that loses the race ends its own slot, so its unused handle never becomes valid.
std::uint64_t ObjectHandle(const TObject* Obj) {
  if (!Obj) return 0;
  if (std::uint64_t H = Obj->FHandle.load(std::memory_order_acquire)) return H;
  const std::uint32_t Slot = TakeSlot();
  HandleSlot& S = SlotAt(Slot);
  const std::uint32_t Generation = S.Generation.load(std::memory_order_relaxed);
  S.Obj.store(const_cast<TObject*>(Obj), std::memory_order_release);
  const std::uint64_t H = (static_cast<std::uint64_t>(Generation) << 32) | Slot;
  std::uint64_t Had = 0;
  if (Obj->FHandle.compare_exchange_strong(Had, H, std::memory_order_acq_rel)) return H;
  // Another thread gave the object its handle first.
  EndSlot(Slot, Generation);
  return Had;
}

void ReleaseObjectHandle(TObject* Obj) {
  // The exchange lets only one caller end the slot. An object that never had a handle returns
  // without any change.
  const std::uint64_t H = Obj->FHandle.exchange(0, std::memory_order_acq_rel);
  if (H == 0) return;
  EndSlot(static_cast<std::uint32_t>(H & 0xFFFFFFFFu), static_cast<std::uint32_t>(H >> 32));
}

Variant VarFromObject(const TObject* Obj) {
  // A null object becomes the integer 0, which VarToObject turns back into nullptr.
  return Variant(static_cast<long long>(ObjectHandle(Obj)));
}

TObject* VarToObject(const Variant& V) {
  // Empty, Null and 0 give nullptr. An integer naming no live object raises EInvalidPointer, and
  // any other kind raises a cast error that names Int64.
  switch (CatOf(V)) {
    case Cat::Empty: case Cat::Null: return nullptr;
    case Cat::Int: case Cat::Int64: {
      if (V.RawInt() == 0) return nullptr;
      TObject* O = LookUpHandle(V.RawInt());
      if (!O) InvalidReference();
      return O;
    }
    default: CastError(V.VarType(), varInt64);
  }
}

TObject* VarFindObject(const Variant& V) {
  switch (CatOf(V)) {
    // Unlike VarToObject it never throws: a stale handle or a non-integer gives null.
    case Cat::Int: case Cat::Int64: return LookUpHandle(V.RawInt());
    default: return nullptr;
  }
}

bool Variant::Identical(const Variant& O) const {
  // The match is strict. The tags must be equal, so Integer 1 and Int64 1 differ, and strings are
  // compared unit by unit with case. Doubles use ==, so NaN is not identical to itself. Dispatch
  // values compare by pointer. Arrays compare by element type, bounds, and each element in turn.
  if (FType != O.FType) return false;
  switch (CatOf(*this)) {
    case Cat::Empty: case Cat::Null: return true;
    case Cat::Int: case Cat::Int64: return RawInt() == O.RawInt();
    case Cat::Double: case Cat::Date: return RawDouble() == O.RawDouble();
    case Cat::Bool: return RawBool() == O.RawBool();
    case Cat::Str: return RawString() == O.RawString();
    case Cat::Dispatch:
      return FDispatch == O.FDispatch;
    case Cat::Array: {
      const ArrayData& A = ConstArray();
      const ArrayData& B = O.ConstArray();
      if (A.ElementType != B.ElementType || A.Bounds.size() != B.Bounds.size() || A.Data.size() != B.Data.size())
        return false;
      for (std::size_t I = 0; I < A.Bounds.size(); ++I)
        if (A.Bounds[I].LowBound != B.Bounds[I].LowBound || A.Bounds[I].ElementCount != B.Bounds[I].ElementCount)
          return false;
      for (std::size_t I = 0; I < A.Data.size(); ++I)
        if (!A.Data[I].Identical(B.Data[I])) return false;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Arrays

const Variant::ArrayData& Variant::ConstArray() const {
  if (FType != varArray) throw EVariantInvalidArgError("Variant is not an array");
  return *FArray;
}

Variant::ArrayData& Variant::MutableArray() {
  if (FType != varArray) throw EVariantInvalidArgError("Variant is not an array");
  auto& P = FArray;
  // Writing through a shared ArrayData would change every copy that shares it, so a shared one is
  // copied first.
  if (P.use_count() > 1) P = std::make_shared<ArrayData>(*P);  // copies keep their own elements
  return *P;
}

Variant VarArrayCreate(const std::vector<int>& Bounds, TVarType ElementType) {
  // Bounds holds a low/high pair for each dimension. A count of 0 is allowed, when high is low -
  // 1. The total is checked against kMaxArrayElements after each multiplication. Example: {1,3,
  // 0,1} gives counts 3 and 2, so 6 elements.
  if (Bounds.empty() || Bounds.size() % 2 != 0)
    throw EVariantInvalidArgError("Variant array bounds must come in low and high pairs");
  auto A = std::make_shared<Variant::ArrayData>();
  A->ElementType = ElementType & varTypeMask;
  std::size_t Total = 1;
  for (std::size_t I = 0; I < Bounds.size(); I += 2) {
    long long Count = static_cast<long long>(Bounds[I + 1]) - Bounds[I] + 1;
    if (Count < 0) throw EVariantInvalidArgError("Variant array high bound is below its low bound");
    A->Bounds.push_back({Bounds[I], static_cast<int>(Count)});
    Total *= static_cast<std::size_t>(Count);
    if (Total > kMaxArrayElements) throw EVariantInvalidArgError("Variant array too large");
  }
  Variant Init;
  // The initial element is Empty for varVariant, False for Boolean, and an empty string for any
  // string tag, with the tag normalized to varUString. Any other tag gets 0 through VarAsType, so
  // varDouble starts at 0.0 and varDate at Date 0. A tag that VarAsType cannot make from 0 throws
  // here.
  switch (A->ElementType) {
    case varVariant: break;
    case varBoolean: Init = Variant(false); break;
    case varOleStr: case varString: case varUString: A->ElementType = varUString; Init = Variant(u""); break;
    default: Init = VarAsType(Variant(0), A->ElementType); break;
  }
  A->Data.assign(Total, Init);
  Variant V;
  V.FType = varArray;
  V.FStore = Variant::Store::Array;
  new (&V.FArray) std::shared_ptr<Variant::ArrayData>(std::move(A));
  return V;
}

Variant VarArrayOf(const std::vector<Variant>& Values) {
  // The bounds are 0..n-1, so an empty vector gives {0, -1} and no elements. Because the element
  // type is varVariant, ArrayPut stores each value unconverted.
  Variant V = VarArrayCreate({0, static_cast<int>(Values.size()) - 1}, varVariant);
  for (std::size_t I = 0; I < Values.size(); ++I) V.ArrayPut({static_cast<int>(I)}, Values[I]);
  return V;
}

Variant VarArrayOf(std::initializer_list<Variant> Values) { return VarArrayOf(std::vector<Variant>(Values)); }

int Variant::ArrayDimCount() const { return static_cast<int>(ConstArray().Bounds.size()); }

int Variant::ArrayLowBound(int Dim) const {
  const ArrayData& A = ConstArray();
  // Dimensions are numbered from 1.
  if (Dim < 1 || Dim > static_cast<int>(A.Bounds.size())) throw EVariantInvalidArgError("Variant array has no dimension " + IntToStr(Dim));
  return A.Bounds[Dim - 1].LowBound;
}

int Variant::ArrayHighBound(int Dim) const {
  const ArrayData& A = ConstArray();
  if (Dim < 1 || Dim > static_cast<int>(A.Bounds.size())) throw EVariantInvalidArgError("Variant array has no dimension " + IntToStr(Dim));
  return A.Bounds[Dim - 1].LowBound + A.Bounds[Dim - 1].ElementCount - 1;
}

TVarType Variant::ArrayElementType() const { return ConstArray().ElementType; }

std::size_t Variant::ArrayOffset(const std::vector<int>& Indexes) const {
  const ArrayData& A = ConstArray();
  // The number of indexes must equal the number of dimensions. The layout is row-major, with the
  // last index varying fastest. Example: bounds [1..3][0..1] and indexes {2,1} give Off = 1, then
  // 1 * 2 + 1 = 3.
  if (Indexes.size() != A.Bounds.size()) throw EVariantBadIndexError("Variant or safe array index out of bounds");
  std::size_t Off = 0;
  for (std::size_t I = 0; I < Indexes.size(); ++I) {
    long long K = static_cast<long long>(Indexes[I]) - A.Bounds[I].LowBound;
    if (K < 0 || K >= A.Bounds[I].ElementCount) throw EVariantBadIndexError("Variant or safe array index out of bounds");
    Off = Off * A.Bounds[I].ElementCount + static_cast<std::size_t>(K);
  }
  return Off;
}

Variant Variant::ArrayGet(const std::vector<int>& Indexes) const { return ConstArray().Data[ArrayOffset(Indexes)]; }

void Variant::ArrayPut(const std::vector<int>& Indexes, const Variant& Value) {
  // The offset is computed first, so a bad index throws before any copy-on-write happens.
  std::size_t Off = ArrayOffset(Indexes);
  ArrayData& A = MutableArray();
  A.Data[Off] = A.ElementType == varVariant ? Value : VarAsType(Value, A.ElementType);
}

void Variant::ArrayRedim(int HighBound) {
  // Only the first dimension changes. Because it varies slowest, resizing keeps every existing
  // element at its offset. Example: [1..3][0..1] redimmed to high 4 gives Count 4 and Row 2, so 8
  // elements with the first 6 unchanged. Shrinking drops trailing rows.
  ArrayData& A = MutableArray();
  long long Count = static_cast<long long>(HighBound) - A.Bounds[0].LowBound + 1;
  if (Count < 0) throw EVariantInvalidArgError("Variant array high bound is below its low bound");
  std::size_t Row = 1;
  for (std::size_t I = 1; I < A.Bounds.size(); ++I) Row *= A.Bounds[I].ElementCount;
  if (static_cast<unsigned long long>(Count) * Row > kMaxArrayElements) throw EVariantInvalidArgError("Variant array too large");
  Variant Init;
  // New elements get the same initial value that VarArrayCreate gives them.
  if (A.ElementType != varVariant) Init = A.ElementType == varBoolean ? Variant(false) : A.ElementType == varUString ? Variant(u"") : VarAsType(Variant(0), A.ElementType);
  A.Data.resize(static_cast<std::size_t>(Count) * Row, Init);
  A.Bounds[0].ElementCount = static_cast<int>(Count);
}

int Variant::ArrayElementCount() const { return static_cast<int>(ConstArray().Data.size()); }

const Variant& Variant::ArrayAt(int Position) const {
  const ArrayData& A = ConstArray();
  // Position is a 0-based flat offset in storage order, whatever the bounds are.
  if (Position < 0 || Position >= static_cast<int>(A.Data.size())) throw EVariantBadIndexError("Variant or safe array index out of bounds");
  return A.Data[Position];
}

// ---------------------------------------------------------------------------------------------
// Operators

namespace {

// + - * of two whole numbers: false when the result leaves Int64.
bool WholeStep(std::int64_t A, std::int64_t B, TVarOp Op, std::int64_t& R) {
  // Any op other than add or subtract is treated as multiply. The builtins report when the result
  // wraps.
  switch (Op) {
    case opAdd: return !__builtin_add_overflow(A, B, &R);
    case opSubtract: return !__builtin_sub_overflow(A, B, &R);
    default: return !__builtin_mul_overflow(A, B, &R);
  }
}

// The nearest double of a whole result past Int64, rounded once from the exact value.
double WholeStepPast(std::int64_t A, std::int64_t B, TVarOp Op) {
  // An __int128 holds any sum, difference or product of two int64 values exactly, so INT64_MAX + 1
  // becomes 9223372036854775808.0.
  const __int128 X = A, Y = B;
  return static_cast<double>(Op == opAdd ? X + Y : Op == opSubtract ? X - Y : X * Y);
}

// Integer arithmetic: 32-bit operands widen to an Int64; a result past Int64 goes on as its
// nearest double, as the Pascal library's Variants do.
Variant IntArith(std::int64_t A, std::int64_t B, TVarOp Op, bool Wide) {
  std::int64_t R;
  if (!WholeStep(A, B, Op, R)) return Variant(WholeStepPast(A, B, Op));
  // Wide keeps the result as Int64 even when it fits, so Int64 3 + Int 5 gives Int64 8.
  return Wide ? Variant(static_cast<long long>(R)) : IntResult(R);
}

// Any op other than add, subtract and multiply is division. 0 / 0 raises invalid op, and a nonzero
// value over 0 raises zero divide.
double FloatArith(double A, double B, TVarOp Op) {
  switch (Op) {
    case opAdd: return CheckFloat(A + B);
    case opSubtract: return CheckFloat(A - B);
    case opMultiply: return CheckFloat(A * B);
    default:
      if (B == 0) {
        if (A == 0) throw EInvalidOp("Invalid floating point operation");
        throw EZeroDivide("Floating point division by zero");
      }
      return CheckFloat(A / B);
  }
}

// Empty, Boolean and string operands of arithmetic become numbers.
Cat NumericCat(const Variant& V, Cat C, Cat Other) {
  // Empty and Boolean count as Int, valued 0 and -1 by ToInt64. A string counts as Double, or as
  // Date when the other operand is a date.
  switch (C) {
    case Cat::Empty: case Cat::Bool: return Cat::Int;
    case Cat::Str: return Other == Cat::Date ? Cat::Date : Cat::Double;
    default: return C;
  }
  (void)V;
}

bool IsBoolLike(const Variant& V, Cat C) {
  if (C == Cat::Bool) return true;
  if (C != Cat::Str) return false;
  return WideCompareText(V.RawString(), kTrue) == 0 || WideCompareText(V.RawString(), kFalse) == 0;
}

Variant Arith(const Variant& L, const Variant& R, TVarOp Op) {
  // Strings are joined only for Str + Str and Str with Empty; everything else is numeric. "2" + 3
  // gives 5.0 as a Double, and True + 1 gives Int 0.
  Cat CL = CatOf(L), CR = CatOf(R);
  if (Op == opAdd) {
    if (CL == Cat::Str && CR == Cat::Empty) return L;
    if (CL == Cat::Str && CR == Cat::Str) {
      CheckStringLength(L.RawString().size() + R.RawString().size());
      return L.RawString() + R.RawString();
    }
    if (CL == Cat::Empty && CR == Cat::Str) return R;
  }
  CL = NumericCat(L, CL, CR);
  // CR is computed from the updated CL, so Str + Date and Date + Str both end up as dates.
  CR = NumericCat(R, CR, CL);
  if (CL == Cat::Date || CR == Cat::Date) {
    double D = FloatArith(L.ToDouble(), R.ToDouble(), Op);
    // A date plus anything, or a date minus a number, stays a Date. A date minus a date, and any
    // product, gives a Double: Date(45000) - Date(44990) gives 10.0.
    if (Op == opAdd || (Op == opSubtract && !(CL == Cat::Date && CR == Cat::Date))) return Variant::Date(D);
    return Variant(D);
  }
  if (CL == Cat::Double || CR == Cat::Double) return Variant(FloatArith(L.ToDouble(), R.ToDouble(), Op));
  return IntArith(L.ToInt64(), R.ToInt64(), Op, CL == Cat::Int64 || CR == Cat::Int64);
}

} // namespace

Variant VarBinaryOp(const Variant& L, const Variant& R, TVarOp Op) {
  // Scripts mostly add and compare plain integers: the same result as Arith, without the
  // category work. Two 32-bit operands cannot overflow 64 bits.
  if (L.VarType() == varInteger && R.VarType() == varInteger) {
    const std::int64_t A = L.RawInt(), B = R.RawInt();
    if (Op == opAdd) return IntResult(A + B);
    if (Op == opSubtract) return IntResult(A - B);
    if (Op == opMultiply) return IntResult(A * B);
  }
  const Cat CL = CatOf(L), CR = CatOf(R);
  if (CL == Cat::Array || CR == Cat::Array || CL == Cat::Dispatch || CR == Cat::Dispatch) InvalidOp();
  // Null spreads, so Null + 1 gives Null. This test comes after the array and dispatch check, so
  // those operands still raise.
  if (CL == Cat::Null || CR == Cat::Null) return Variant::Null();
  switch (Op) {
    case opAdd: case opSubtract: case opMultiply: return Arith(L, R, Op);
    // Always floating: 7 / 2 gives 3.5.
    case opDivide: return Variant(FloatArith(L.ToDouble(), R.ToDouble(), opDivide));
    case opIntDivide: case opModulus: {
      // C++ division truncates toward zero and the remainder takes the dividend's sign: -7 div 2
      // gives -3, and -7 mod 3 gives -1. Floats first round half to even, so 7.5 div 2 becomes 8
      // div 2 = 4.
      std::int64_t A = L.ToInt64(), B = R.ToInt64();
      if (B == 0) throw EDivByZero("Division by zero");
      // The lowest Int64 over -1 leaves the range; its remainder is 0, of the kind of any other.
      if (A == INT64_MIN && B == -1 && Op == opIntDivide) throw EIntOverflow("Integer overflow");
      const std::int64_t Res = A == INT64_MIN && B == -1 ? 0 : Op == opIntDivide ? A / B : A % B;
      return (CL == Cat::Int64 || CR == Cat::Int64) ? Variant(static_cast<long long>(Res)) : IntResult(Res);
    }
    case opShiftLeft: case opShiftRight: {
      std::int64_t A = L.ToInt64(), B = R.ToInt64();
      // The shift is 64-bit when the left operand is Int64 or its value passes 32 bits, with the
      // count masked to 63. The right operand's kind never widens the shift.
      if (CL == Cat::Int64 || !FitsInt32(A)) {
        std::uint64_t U = static_cast<std::uint64_t>(A);
        unsigned S = static_cast<unsigned>(B) & 63;
        return Variant(static_cast<long long>(Op == opShiftLeft ? U << S : U >> S));
      }
      // The 32-bit shift masks the count to 31. Shl reads the result back as signed, so 1 shl 31
      // gives INT_MIN. Shr is unsigned, so -1 shr 28 gives 15.
      std::uint32_t U = static_cast<std::uint32_t>(A);
      unsigned S = static_cast<unsigned>(B) & 31;
      std::uint32_t Res = Op == opShiftLeft ? U << S : U >> S;
      return Op == opShiftLeft ? Variant(static_cast<int>(Res)) : IntResult(static_cast<std::int64_t>(Res));
    }
    case opAnd: case opOr: case opXor: {
      // Boolean logic is used only when at least one operand is a real Boolean and the other is a
      // Boolean, "true"/"false" text or Empty: True and "false" gives False. Otherwise the
      // operation is bitwise on Int64 with True as -1: True and 3 gives 3, and 6 and 3 gives 2.
      const bool LB = IsBoolLike(L, CL) || CL == Cat::Empty, RB = IsBoolLike(R, CR) || CR == Cat::Empty;
      if ((CL == Cat::Bool || CR == Cat::Bool) && LB && RB) {
        bool A = L.ToBoolean(), B = R.ToBoolean();
        return Variant(Op == opAnd ? (A && B) : Op == opOr ? (A || B) : (A != B));
      }
      std::int64_t A = L.ToInt64(), B = R.ToInt64();
      std::int64_t Res = Op == opAnd ? (A & B) : Op == opOr ? (A | B) : (A ^ B);
      return (CL == Cat::Int64 || CR == Cat::Int64) ? Variant(static_cast<long long>(Res)) : IntResult(Res);
    }
  }
  InvalidOp();
}

Variant VarNeg(const Variant& V) {
  switch (CatOf(V)) {
    case Cat::Null: return V;
    case Cat::Empty: return Variant(0);
    // True gives 1 and False gives 0, the negation of their numeric values -1 and 0. Negating the
    // lowest Int passes 32 bits, so IntResult returns it as Int64.
    case Cat::Bool: return Variant(V.ToBoolean() ? 1 : 0);
    case Cat::Int: return IntResult(-V.RawInt());
    case Cat::Int64:
      // 2^63 is past Int64: a double, as a sum past it is.
      if (V.RawInt() == INT64_MIN) return Variant(9223372036854775808.0);
      return Variant(static_cast<long long>(-V.RawInt()));
    case Cat::Double: return Variant(-V.RawDouble());
    case Cat::Date: return Variant::Date(-V.RawDouble());
    // A string is negated as a Double.
    case Cat::Str: return Variant(-V.ToDouble());
    default: InvalidOp();
  }
}

// Whole-number add, subtract and multiply raise EIntOverflow when the result passes Int64, where
// VarBinaryOp would go on as a double. A result past 32 bits still widens to Int64. Every other
// case is delegated.
Variant VarTypedWholeOp(const Variant& L, const Variant& R, TVarOp Op) {
  const Cat CL = CatOf(L), CR = CatOf(R);
  const bool Whole = (CL == Cat::Int || CL == Cat::Int64) && (CR == Cat::Int || CR == Cat::Int64);
  if (!Whole || (Op != opAdd && Op != opSubtract && Op != opMultiply)) return VarBinaryOp(L, R, Op);
  std::int64_t Res;
  if (!WholeStep(L.RawInt(), R.RawInt(), Op, Res)) throw EIntOverflow("Integer overflow");
  return (CL == Cat::Int64 || CR == Cat::Int64) ? Variant(static_cast<long long>(Res)) : IntResult(Res);
}

Variant VarTypedWholeNeg(const Variant& V) {
  if (CatOf(V) == Cat::Int64 && V.RawInt() == INT64_MIN) throw EIntOverflow("Integer overflow");
  return VarNeg(V);
}

Variant VarNot(const Variant& V) {
  // Boolean-like values are negated logically. Everything else takes the bitwise complement of
  // ToInt64: Empty gives -1, "5" gives -6, and 2.5 rounds to 2 and gives -3.
  const Cat C = CatOf(V);
  switch (C) {
    case Cat::Null: return V;
    case Cat::Bool: return Variant(!V.ToBoolean());
    case Cat::Str:
      if (IsBoolLike(V, C)) return Variant(!V.ToBoolean());
      [[fallthrough]];
    case Cat::Empty: case Cat::Int: case Cat::Double: case Cat::Date: return IntResult(~V.ToInt64());
    case Cat::Int64: return Variant(static_cast<long long>(~V.RawInt()));
    default: InvalidOp();
  }
}

TVarCompareResult VarCompare(const Variant& L, const Variant& R) {
  if (L.VarType() == varInteger && R.VarType() == varInteger)
    return L.RawInt() < R.RawInt() ? crLessThan : R.RawInt() < L.RawInt() ? crGreaterThan : crEqual;
  Cat CL = CatOf(L), CR = CatOf(R);
  if (CL == Cat::Array || CR == Cat::Array || CL == Cat::Dispatch || CR == Cat::Dispatch) InvalidOp();
  // Null sorts below every other value and equals only Null.
  if (CL == Cat::Null || CR == Cat::Null) {
    if (CL == CR) return crEqual;
    return CL == Cat::Null ? crLessThan : crGreaterThan;
  }
  auto Sign = [](auto A, auto B) { return A < B ? crLessThan : B < A ? crGreaterThan : crEqual; };
  if (CL == Cat::Empty && CR == Cat::Empty) return crEqual;
  if (CL == Cat::Str && CR == Cat::Str) {
    // Ordering is case-sensitive by UTF-16 unit, not by WideCompareText.
    int C = L.RawString().compare(R.RawString());
    return C < 0 ? crLessThan : C > 0 ? crGreaterThan : crEqual;
  }
  if ((CL == Cat::Str && CR == Cat::Empty) || (CL == Cat::Empty && CR == Cat::Str))
    return Sign(L.ToUString(), R.ToUString());
  // C++ bool ordering makes False < True, even though True's numeric value is -1.
  if (CL == Cat::Bool && CR == Cat::Bool) return Sign(L.ToBoolean(), R.ToBoolean());
  if ((CL == Cat::Bool && CR == Cat::Empty) || (CL == Cat::Empty && CR == Cat::Bool))
    return Sign(L.ToBoolean(), R.ToBoolean());
  // The string side goes through ToBoolean, which throws on text that is neither Boolean nor
  // numeric.
  if ((CL == Cat::Bool && CR == Cat::Str) || (CL == Cat::Str && CR == Cat::Bool))
    return Sign(L.ToBoolean(), R.ToBoolean());
  // Any float, date or string operand forces doubles, so "10" against 9 compares 10.0 > 9.0. The
  // remaining pairs of integers, Empty and Booleans compare as Int64: True against 0 compares -1 <
  // 0.
  const bool Float = CL == Cat::Double || CL == Cat::Date || CR == Cat::Double || CR == Cat::Date ||
                     CL == Cat::Str || CR == Cat::Str;
  if (Float) return Sign(L.ToDouble(), R.ToDouble());
  return Sign(L.ToInt64(), R.ToInt64());
}

bool VarSameValue(const Variant& L, const Variant& R) { return VarCompare(L, R) == crEqual; }

// ---------------------------------------------------------------------------------------------
// Date-times

namespace {
// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
long long DaysFromCivil(long long Y, unsigned M, unsigned D) {
  // The year is counted from March, so February is the last month and the leap day falls at the
  // year's end. Years group into 400-year eras of 146097 days, and 719468 is the number of days
  // from 0000-03-01 to 1970-01-01. Trace for 1970-01-01: Y = 1969, Era = 4, Yoe = 369, Doy = 306,
  // Doe = 135080, and 584388 + 135080 - 719468 gives 0.
  Y -= M <= 2;
  const long long Era = (Y >= 0 ? Y : Y - 399) / 400;
  const unsigned Yoe = static_cast<unsigned>(Y - Era * 400);
  const unsigned Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const unsigned Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + static_cast<long long>(Doe) - 719468;
}

void CivilFromDays(long long Z, int& Y, int& M, int& D) {
  // The inverse of DaysFromCivil: it shifts to the March-based era count, recovers the year of era
  // and day of year, and then moves the year back when the month is January or February.
  Z += 719468;
  const long long Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const unsigned Doe = static_cast<unsigned>(Z - Era * 146097);
  const unsigned Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const unsigned Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const unsigned Mp = (5 * Doy + 2) / 153;
  D = static_cast<int>(Doy - (153 * Mp + 2) / 5 + 1);
  M = static_cast<int>(Mp < 10 ? Mp + 3 : Mp - 9);
  Y = static_cast<int>(static_cast<long long>(Yoe) + Era * 400 + (M <= 2));
}

const long long kDelta = 25569;  // 1970-01-01 as a day number from 1899-12-30

bool IsLeap(int Y) { return (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0; }
} // namespace

double EncodeDate(int Year, int Month, int Day) {
  static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The date is validated for years 1 to 9999 and month lengths, with the leap day added. Example:
  // 1900-01-01 is 25567 days before 1970, so it encodes as -25567 + 25569 = 2.0.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
      Day > Days[Month - 1] + (Month == 2 && IsLeap(Year) ? 1 : 0))
    throw EConvertError("Invalid argument to date encode");
  return static_cast<double>(DaysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) + kDelta);
}

void DecodeDate(double Dt, int& Year, int& Month, int& Day) {
  // The ±4e6-day bound keeps the civil arithmetic in range, and NaN fails it too. trunc goes
  // toward zero, so -1.5 becomes day -1, which is 1899-12-29.
  if (!(std::fabs(Dt) < 4e6)) throw EConvertError("Invalid date value");
  CivilFromDays(static_cast<long long>(std::trunc(Dt)) - kDelta, Year, Month, Day);
}

std::string DateToStr(double Dt) {
  int Y, M, D;
  DecodeDate(Dt, Y, M, D);
  // No zero padding, so day 25569 reads "1/1/1970".
  return IntToStr(M) + "/" + IntToStr(D) + "/" + IntToStr(Y);
}

std::string TimeToStr(double Dt) {
  if (!(std::fabs(Dt) < 4e6)) throw EConvertError("Invalid date value");
  // Takes the absolute fraction of the day in rounded milliseconds, clamped below a full day so
  // that a value just short of midnight reads 11:59:59 PM. Example: 0.75 gives 64800000 ms, so H =
  // 18 and the text is "6:00:00 PM". A fraction of 0 reads "12:00:00 AM".
  double F = std::fabs(Dt - std::trunc(Dt));
  long long Ms = std::llround(F * 86400000.0);
  if (Ms >= 86400000) Ms = 86400000 - 1;
  long long S = Ms / 1000;
  int H = static_cast<int>(S / 3600), N = static_cast<int>(S / 60 % 60), Sec = static_cast<int>(S % 60);
  const char* Ap = H < 12 ? " AM" : " PM";
  int H12 = H % 12 == 0 ? 12 : H % 12;
  auto Two = [](int X) { return (X < 10 ? "0" : "") + IntToStr(X); };
  return IntToStr(H12) + ":" + Two(N) + ":" + Two(Sec) + Ap;
}

std::string DateTimeToStr(double Dt) {
  std::string R = DateToStr(Dt);
  // A whole value has no time part, so midnight shows the date alone.
  if (Dt != std::trunc(Dt)) R += " " + TimeToStr(Dt);
  return R;
}

} // namespace rt
