/*
 * Registers the script language's built-in types, constants, helper objects, variables and system
 * routines with a script, and carries out those routines when a script calls them. The constructor
 * hands each routine's declaration to AddMethod together with one of seven category handlers. At
 * call time a handler picks the routine by comparing the uppercase Name it receives, reads
 * arguments through the caller, and writes var parameters back with SetVParam. Process-wide state
 * is the random generator, kept behind a mutex, and the ShowMessage route: a thread-local stack of
 * scopes, then a process-wide procedure, then standard error. The initialization and finalization
 * functions add this module to the shared module list and take it out again.
 */
#include "report/script/sc_isysrtti.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <iostream>
#include <mutex>
#include <random>
#include <vector>

#include "platform/rt/ComObj.h"
#include "platform/rt/DateUtils.h"
#include "platform/rt/Format.h"
#include "platform/rt/MaskUtils.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "report/script/sc_itools.h"

using rt::Variant;
using namespace std::string_view_literals;

namespace {

// ---- process-wide state ----

std::mutex GRandomLock;
// Default-constructed, so each process produces the same sequence until Randomize reseeds it. Both
// of its uses hold GRandomLock.
std::mt19937_64 GRandom;  // fixed seed until Randomize, as the runtime's generator

// Only DefaultShowMessage takes this lock, so lines written to standard error by several threads
// do not interleave.
std::mutex GShowMessageLock;
// Process-wide fallback set by scSetShowMessageProc. It is used when the current thread has no
// scope, or its innermost scope holds an empty procedure.
TscShowMessageProc GShowMessage;

// Last resort when neither a thread scope nor a process-wide procedure is set.
void DefaultShowMessage(const std::string& Text) {
  std::lock_guard<std::mutex> Lock(GShowMessageLock);
  std::cerr << "Script message: " << Text << std::endl;
}

// ---- argument helpers ----

// Arguments are read where they are stored: a long text is not copied to be measured or searched.
const Variant& Arg(TscMethodHelper* Caller, int Index) { return Caller->VParam(Index); }
// A converted UTF-16 copy, for callers that change the text or need an owned string.
std::u16string Text(TscMethodHelper* Caller, int Index) { return Arg(Caller, Index).ToUString(); }
// The argument's text without a copy when it holds a string; Own keeps a converted value.
std::u16string_view TextView(TscMethodHelper* Caller, int Index, std::u16string& Own) {
  // The returned view points into the argument's own storage or into Own, so Own must outlive the
  // view.
  const Variant& V = Arg(Caller, Index);
  if (V.IsString()) return V.RawString();
  Own = V.ToUString();
  return Own;
}
// The 8-bit string form, for runtime routines that take std::string.
std::string Text8(TscMethodHelper* Caller, int Index) { return Arg(Caller, Index).ToString(); }

// A text of a whole number of Bits (32 or 64) bits as the Pascal family's conversions read it:
// decimal within the type's range; hexadecimal ("$" or "0x") as the type's bits, as the family's
// literals wrap ($FFFFFFFF is -1 of 32 bits, $8000000000000000 the lowest Int64), a minus sign
// negating those bits. Hexadecimal digits past the type's bits are refused, never cut.
bool TryTextToWhole(const std::string& S, int Bits, long long& Value) {
  // Leading blanks and the sign are only skipped to find a hexadecimal prefix. Trace for Bits 32:
  // "$FFFFFFFF" gives Digits 1 and value 0xFFFFFFFF, which becomes -1; "-$1" gives 1, negated to
  // 0xFFFFFFFF, also -1.
  std::size_t I = 0;
  while (I < S.size() && S[I] == ' ') ++I;
  bool Negative = false;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) Negative = S[I++] == '-';
  std::size_t Digits = I;
  if (Digits < S.size() && S[Digits] == '$') Digits += 1;
  else if (Digits + 1 < S.size() && S[Digits] == '0' && (S[Digits + 1] == 'x' || S[Digits + 1] == 'X')) Digits += 2;
  // No prefix was found, so the whole untouched text, blanks and sign included, goes to the
  // runtime's decimal conversion, which checks the range.
  if (Digits == I) {
    if (Bits == 64) return rt::TryStrToInt64(S, Value);
    int V = 0;
    if (!rt::TryStrToInt(S, V)) return false;
    Value = V;
    return true;
  }
  unsigned long long Bits64 = 0;
  // from_chars with base 16 takes no sign or prefix, so "$-1" is refused. More than 64 bits of
  // digits gives an error code and a refusal.
  const auto [End, Ec] = std::from_chars(S.data() + Digits, S.data() + S.size(), Bits64, 16);
  // A prefix with no digits ("$") or anything after the digits, including trailing blanks, is
  // refused.
  if (Digits == S.size() || Ec != std::errc() || End != S.data() + S.size()) return false;
  if (Bits == 32) {
    // "$100000000" needs 33 bits, so it is refused rather than cut to 0.
    if (Bits64 > 0xFFFFFFFFULL) return false;
    const auto W = static_cast<std::uint32_t>(Negative ? 0U - static_cast<std::uint32_t>(Bits64) : Bits64);
    Value = static_cast<std::int32_t>(W);
  } else {
    // Unsigned negation wraps, so "-$1" gives -1 and "$8000000000000000" gives the lowest Int64.
    Value = static_cast<long long>(Negative ? 0ULL - Bits64 : Bits64);
  }
  return true;
}

// A failed conversion becomes EConvertError with the text quoted.
long long TextToWhole(const std::string& S, int Bits) {
  long long V = 0;
  if (!TryTextToWhole(S, Bits, V)) throw rt::EConvertError("'" + S + "' is not a valid integer value");
  return V;
}
// Integer arguments go through the Variant's own conversion, whatever kind the argument holds.
int Int(TscMethodHelper* Caller, int Index) { return Arg(Caller, Index).ToInteger(); }

// The mathematics group takes its argument through a Variant multiplication by 1.0, so that a
// numeric text counts as its number.
double MathArg(TscMethodHelper* Caller) { return (Arg(Caller, 0) * Variant(1.0)).ToDouble(); }

// Floating results hold no NaN or infinity.
double Checked(double R) {
  // NaN becomes an invalid-operation error and infinity an overflow; for example exp(1000) is
  // infinite and raises EOverflow.
  if (std::isnan(R)) throw rt::EInvalidOp("Invalid floating point operation");
  if (std::isinf(R)) throw rt::EOverflow("Floating point overflow");
  return R;
}

// A whole number kept as a 32-bit integer when it fits, else as a 64-bit one.
Variant WholeNumber(double X) {
  // The negated comparison also catches NaN. 2^63 is excluded because it does not fit a long long,
  // while -2^63 is accepted.
  if (!(X >= -9223372036854775808.0 && X < 9223372036854775808.0))
    throw rt::EInvalidOp("Invalid floating point operation");
  const long long I = static_cast<long long>(X);
  // For example 5.0 becomes an int Variant and 3e9 an Int64 Variant.
  if (I >= INT32_MIN && I <= INT32_MAX) return Variant(static_cast<int>(I));
  return Variant(I);
}

// Returns a varWord-kind Variant; used for decoded date parts, DayOfWeek, Ord and VarType.
Variant Word(long long V) { return Variant::OfInt(rt::varWord, V); }

// Strips every code unit of value 32 or below (space and control characters) from both ends; an
// all-blank text gives an empty one.
std::u16string TrimControl(std::u16string_view S) {
  std::size_t B = 0, E = S.size();
  while (B < E && S[B] <= 32) ++B;
  while (E > B && S[E - 1] <= 32) --E;
  return std::u16string(S.substr(B, E - B));
}

// Lowers the whole text, then copies in the uppercase form at the first position and at each
// position whose preceding character is a space. Trace: "a b" becomes "A B".
std::u16string NameCase(const std::u16string& S) {
  std::u16string R = rt::WideLowerCase(S);
  const std::u16string U = rt::WideUpperCase(S);
  // A letter is raised whole: a surrogate pair takes both its halves.
  const auto Raise = [&](std::size_t I) {
    // Indexes R and U at the same position as S.
    R[I] = U[I];
    if (S[I] >= 0xD800 && S[I] <= 0xDBFF && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF)
      R[I + 1] = U[I + 1];
  };
  const std::size_t N = S.size();
  // An empty text skips the first-letter step and stays empty.
  if (N > 0) Raise(0);
  for (std::size_t I = 2; I < N; ++I)  // positions 2 .. length-1, counted from 1
    if (S[I - 1] == u' ') Raise(I);
  return R;
}

// An exact, case-sensitive comparison; the handlers pass uppercase names and list them in
// uppercase.
bool Matches(const std::string& Name, std::initializer_list<const char*> Names) {
  for (const char* N : Names)
    if (Name == N) return true;
  return false;
}

} // namespace

// =============================================================================================

TscSysFunctions::TscSysFunctions(TscScript* AScript) : TscRTTIModule(AScript) {
  // Several type names share one engine kind; every date and currency name here is a floating
  // type.
  TscScript* S = AScript;
  for (const char* N : {"Byte", "Word", "Integer"}) S->AddType(N, fvtInt);
  S->AddType("Int64", fvtInt64);
  for (const char* N : {"Longint", "Cardinal", "TColor", "TAlphaColor"}) S->AddType(N, fvtInt);
  S->AddType("Boolean", fvtBool);
  for (const char* N : {"Real", "Single", "Double", "Extended", "Currency", "TDate", "TTime", "TDateTime"})
    S->AddType(N, fvtFloat);
  S->AddType("Char", fvtChar);
  S->AddType("String", fvtString);
  S->AddType("Variant", fvtVariant);
  S->AddType("Pointer", fvtVariant);
  S->AddType("Array", fvtArray);
  S->AddType("Constructor", fvtConstructor);

  // nil is the integer 0, which object arguments (scrtti::Obj) read as no object.
  S->AddConst("True", "Boolean", true);
  S->AddConst("False", "Boolean", false);
  S->AddConst("nil", "Variant", 0);
  S->AddConst("Null", "Variant", Variant::Null());

  // Helper objects under reserved double-underscore names, registered alongside the routines.
  S->Add("__StringHelper", new TscStringHelper);
  S->Add("__ArrayHelper", new TscArrayHelper("__ArrayHelper", -1, fvtVariant, ""));

  // Declared as String script variables that start empty.
  S->AddVariable("ExceptionClassName", "String", "");
  S->AddVariable("ExceptionMessage", "String", "");

  // The handlers are held in local variables so the table below can point at them. The table also
  // points at the category strings, and AddMethod receives the dereferenced values.
  const TscCallMethodNewEvent ToText = &CallToText, FromText = &CallFromText, Fmt = &CallFormat,
                              Dates = &CallDate, Strs = &CallString, Math = &CallMath, Other = &CallOther;
  struct Fn {
    const char* Syntax;
    const TscCallMethodNewEvent* Handler;
    const std::string* Category;
  };
  // Each entry is a declaration in script syntax, its handler and its category. The handler later
  // receives the routine's name in uppercase and dispatches on it.
  const Fn Functions[] = {
      {"function IntToStr(i: Integer): String", &ToText, &FCatConv},
      {"function FloatToStr(e: Extended): String", &ToText, &FCatConv},
      {"function DateToStr(e: Extended): String", &ToText, &FCatConv},
      {"function TimeToStr(e: Extended): String", &ToText, &FCatConv},
      {"function DateTimeToStr(e: Extended): String", &ToText, &FCatConv},
      {"function BoolToStr(B: Boolean): string;", &ToText, &FCatConv},
      {"function VarToStr(v: Variant): String", &Other, &FCatConv},
      {"function StrToInt(s: String): Integer", &FromText, &FCatConv},
      {"function StrToInt64(s: String): Int64", &FromText, &FCatConv},
      {"function StrToFloat(s: String): Extended", &FromText, &FCatConv},
      {"function StrToDate(s: String): Extended", &FromText, &FCatConv},
      {"function StrToTime(s: String): Extended", &FromText, &FCatConv},
      {"function StrToDateTime(s: String): Extended", &FromText, &FCatConv},
      {"function StrToBool(const S: string): Boolean;", &FromText, &FCatConv},
      {"function Format(Fmt: String; Args: array): String", &Fmt, &FCatFormat},
      {"function FormatFloat(Fmt: String; Value: Extended): String", &Fmt, &FCatFormat},
      {"function FormatDateTime(Fmt: String; DateTime: TDateTime): String", &Fmt, &FCatFormat},
      {"function FormatMaskText(EditMask: string; Value: string): string", &Fmt, &FCatFormat},
      {"function EncodeDate(Year, Month, Day: Word): TDateTime", &Dates, &FCatDate},
      {"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", &Dates, &FCatDate},
      {"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime", &Dates, &FCatDate},
      {"procedure DecodeTime(Time: TDateTime; var Hour, Min, Sec, MSec: Word)", &Dates, &FCatDate},
      {"function Date: TDateTime", &Dates, &FCatDate},
      {"function Time: TDateTime", &Dates, &FCatDate},
      {"function Now: TDateTime", &Dates, &FCatDate},
      {"function DayOfWeek(aDate: TDateTime): Integer", &Dates, &FCatDate},
      {"function IsLeapYear(Year: Word): Boolean", &Dates, &FCatDate},
      {"function DaysInMonth(nYear, nMonth: Integer): Integer", &Dates, &FCatDate},
      {"function Length(s: Variant): Integer", &Strs, &FCatStr},
      {"function Copy(s: String; from, count: Integer): String", &Strs, &FCatStr},
      {"function Pos(substr, s: String): Integer", &Strs, &FCatStr},
      {"procedure Delete(var s: String; from, count: Integer)", &Strs, &FCatStr},
      {"procedure DeleteStr(var s: String; from, count: Integer)", &Strs, &FCatStr},
      {"procedure Insert(s: String; var s2: String; pos: Integer)", &Strs, &FCatStr},
      {"function Uppercase(s: String): String", &Strs, &FCatStr},
      {"function Lowercase(s: String): String", &Strs, &FCatStr},
      {"function Trim(s: String): String", &Strs, &FCatStr},
      {"function NameCase(s: String): String", &Strs, &FCatStr},
      {"function CompareText(s, s1: String): Integer", &Strs, &FCatStr},
      {"function Chr(i: Integer): Char", &Strs, &FCatStr},
      {"function Ord(ch: Char): Integer", &Strs, &FCatStr},
      {"procedure SetLength(var S: Variant; L: Integer)", &Strs, &FCatStr},
      {"function Round(e: Extended): Integer", &Math, &FCatMath},
      {"function Trunc(e: Extended): Integer", &Math, &FCatMath},
      {"function Int(e: Extended): Integer", &Math, &FCatMath},
      {"function Frac(X: Extended): Extended", &Math, &FCatMath},
      {"function Sqrt(e: Extended): Extended", &Math, &FCatMath},
      {"function Abs(e: Extended): Extended", &Math, &FCatMath},
      {"function Sin(e: Extended): Extended", &Math, &FCatMath},
      {"function Cos(e: Extended): Extended", &Math, &FCatMath},
      {"function ArcTan(X: Extended): Extended", &Math, &FCatMath},
      {"function Tan(X: Extended): Extended", &Math, &FCatMath},
      {"function Exp(X: Extended): Extended", &Math, &FCatMath},
      {"function Ln(X: Extended): Extended", &Math, &FCatMath},
      {"function Pi: Extended", &Math, &FCatMath},
      {"procedure Inc(var i: Integer; incr: Integer = 1)", &Other, &FCatOther},
      {"procedure Dec(var i: Integer; decr: Integer = 1)", &Other, &FCatOther},
      {"procedure RaiseException(Param: String)", &Other, &FCatOther},
      {"procedure ShowMessage(Msg: Variant)", &Other, &FCatOther},
      {"procedure Randomize", &Other, &FCatOther},
      {"function Random: Extended", &Other, &FCatOther},
      {"function ValidInt(cInt: String): Boolean", &Other, &FCatOther},
      {"function ValidFloat(cFlt: String): Boolean", &Other, &FCatOther},
      {"function ValidDate(cDate: String): Boolean", &Other, &FCatOther},
      {"function ExtractFilePath(const FileName: string): string;", &Other, &FCatOther},
      {"function CreateOleObject(ClassName: String): Variant", &Other, &FCatOther},
      {"function VarArrayCreate(Bounds: Array; Typ: Integer): Variant", &Other, &FCatOther},
      {"function VarType(V: Variant): Integer", &Other, &FCatOther},
  };
  // A declaration AddMethod does not accept leaves M null, and the flags below are then skipped.
  for (const Fn& F : Functions) {
    TscMethodHelper* M = S->AddMethod(F.Syntax, *F.Handler, *F.Category, "");
    // What only reads its arguments: not the routines with var parameters, nor those that hand
    // control to the host (a message box, an automation object).
    bool Reads = M != nullptr && std::string_view(F.Syntax).substr(0, 9) == "function ";
    // Any var parameter clears Reads, so only functions whose every parameter is by value stay
    // pure.
    for (int I = 0; Reads && I < M->Count(); ++I) Reads = !M->Params(I)->IsVarParam;
    // CreateOleObject has no var parameter but starts a host object, so it is excluded by name.
    // ShowMessage is already excluded as a procedure.
    if (Reads && M->UppercaseName() == "CREATEOLEOBJECT") Reads = false;
    if (M) M->PureFunction = Reads;
    // Inc and Dec store their result into their first argument (see CallOther).
    if (M && (M->UppercaseName() == "INC" || M->UppercaseName() == "DEC")) M->Params(0)->KeepsArgumentKind = true;
  }

  // Named Variant type codes, registered as Integer constants for comparison with VarType results.
  static const struct {
    const char* Name;
    int Value;
  } VarTypes[] = {{"varEmpty", 0},     {"varNull", 1},       {"varSmallint", 2},  {"varInteger", 3},
                  {"varSingle", 4},    {"varDouble", 5},     {"varCurrency", 6},  {"varDate", 7},
                  {"varOleStr", 8},    {"varDispatch", 9},   {"varError", 10},    {"varBoolean", 11},
                  {"varVariant", 12},  {"varUnknown", 13},   {"varShortInt", 16}, {"varByte", 17},
                  {"varWord", 18},     {"varLongWord", 19},  {"varInt64", 20},    {"varStrArg", 72},
                  {"varString", 256},  {"varAny", 257},      {"varTypeMask", 4095}, {"varArray", 8192},
                  {"varByRef", 16384}};
  for (const auto& V : VarTypes) S->AddConst(V.Name, "Integer", V.Value);
}

// ---------------------------------------------------------------------------------------------
// Conversions to text

Variant TscSysFunctions::CallToText(rt::TObject*, rt::TClass, const std::string& Name, TscMethodHelper* Caller) {
  // Each handler tests the names it knows in turn; a name it does not know gives an empty Variant.
  // IntToStr reads the argument as Int64, so values beyond 32 bits keep all their digits.
  if (Name == "INTTOSTR"sv) return Variant(rt::IntToStr(Arg(Caller, 0).ToInt64()));
  if (Name == "FLOATTOSTR"sv) return Variant(rt::FloatToStr(Arg(Caller, 0).ToDouble()));
  if (Name == "DATETOSTR"sv) return Variant(rt::FormatDateTime("ddddd", Arg(Caller, 0).ToDouble()));
  if (Name == "TIMETOSTR"sv) return Variant(rt::FormatDateTime("tt", Arg(Caller, 0).ToDouble()));
  if (Name == "DATETIMETOSTR"sv) return Variant(rt::FormatDateTime("c", Arg(Caller, 0).ToDouble()));
  // The result is numeric text, not words: BoolToStr(True) gives "-1".
  if (Name == "BOOLTOSTR"sv) return Variant(Arg(Caller, 0).ToBoolean() ? "-1" : "0");
  return Variant();
}

// ---------------------------------------------------------------------------------------------
// Conversions from text

Variant TscSysFunctions::CallFromText(rt::TObject*, rt::TClass, const std::string& Name, TscMethodHelper* Caller) {
  // Goes through TextToWhole with 32 bits, so StrToInt('$FFFFFFFF') is -1, and a bad text raises
  // EConvertError.
  if (Name == "STRTOINT"sv) return Variant(static_cast<int>(TextToWhole(Text8(Caller, 0), 32)));
  if (Name == "STRTOINT64"sv) return Variant(TextToWhole(Text8(Caller, 0), 64));
  if (Name == "STRTOFLOAT"sv) return Variant(rt::StrToFloat(Text8(Caller, 0)));
  // Dates and times are parsed by the runtime and returned as date-kind Variants.
  if (Name == "STRTODATE"sv) return Variant::Date(rt::StrToDate(Text8(Caller, 0)));
  if (Name == "STRTOTIME"sv) return Variant::Date(rt::StrToTime(Text8(Caller, 0)));
  if (Name == "STRTODATETIME"sv) return Variant::Date(rt::StrToDateTime(Text8(Caller, 0)));
  // StrToBool uses the Variant's own Boolean conversion of the argument rather than a separate
  // text parse.
  if (Name == "STRTOBOOL"sv) return Variant(Arg(Caller, 0).ToBoolean());
  return Variant();
}

// ---------------------------------------------------------------------------------------------
// Formatting

Variant TscSysFunctions::CallFormat(rt::TObject*, rt::TClass, const std::string& Name, TscMethodHelper* Caller) {
  // The array argument becomes value records for the runtime's Format. The result is built before
  // the records are cleared.
  if (Name == "FORMAT"sv) {
    std::vector<rt::TVarRec> Records;
    VariantToValueRecords(Arg(Caller, 1), Records);
    Variant R(rt::Format(std::u16string_view(Text(Caller, 0)), Records));
    ClearValueRecords(Records);
    return R;
  }
  // The value is multiplied by 1.0 as in MathArg, so a numeric text is formatted as its number.
  if (Name == "FORMATFLOAT"sv)
    return Variant(rt::FormatFloat(Text8(Caller, 0), (Arg(Caller, 1) * Variant(1.0)).ToDouble()));
  if (Name == "FORMATDATETIME"sv) return Variant(rt::FormatDateTime(Text8(Caller, 0), Arg(Caller, 1).ToDouble()));
  // The mask is filled with a blank character.
  if (Name == "FORMATMASKTEXT"sv) return Variant(rt::FormatMaskText(Text(Caller, 0), Text(Caller, 1), u' '));
  return Variant();
}

// ---------------------------------------------------------------------------------------------
// Dates

Variant TscSysFunctions::CallDate(rt::TObject*, rt::TClass, const std::string& Name, TscMethodHelper* Caller) {
  if (Name == "ENCODEDATE"sv) return Variant::Date(rt::EncodeDate(Int(Caller, 0), Int(Caller, 1), Int(Caller, 2)));
  // The full date-time is decoded and the time parts are dropped. Year, month and day go back into
  // var parameters 1 to 3 as Words.
  if (Name == "DECODEDATE"sv) {
    int Y, M, D, H, N, S, Ms;
    rt::DecodeDateTime(Arg(Caller, 0).ToDouble(), Y, M, D, H, N, S, Ms);
    Caller->SetVParam(1, Word(Y));
    Caller->SetVParam(2, Word(M));
    Caller->SetVParam(3, Word(D));
    return Variant();
  }
  if (Name == "ENCODETIME"sv)
    return Variant::Date(rt::EncodeTime(Int(Caller, 0), Int(Caller, 1), Int(Caller, 2), Int(Caller, 3)));
  // Hour, minute, second and millisecond go back into var parameters 1 to 4.
  if (Name == "DECODETIME"sv) {
    int H, N, S, Ms;
    rt::DecodeTime(Arg(Caller, 0).ToDouble(), H, N, S, Ms);
    Caller->SetVParam(1, Word(H));
    Caller->SetVParam(2, Word(N));
    Caller->SetVParam(3, Word(S));
    Caller->SetVParam(4, Word(Ms));
    return Variant();
  }
  if (Name == "DATE"sv) return Variant::Date(rt::Date());
  if (Name == "TIME"sv) return Variant::Date(rt::Time());
  if (Name == "NOW"sv) return Variant::Date(rt::Now());
  if (Name == "DAYOFWEEK"sv) return Word(rt::DayOfWeek(Arg(Caller, 0).ToDouble()));
  if (Name == "ISLEAPYEAR"sv) return Variant(rt::IsLeapYear(Int(Caller, 0)));
  // A month outside 1..12 raises EConvertError; the year is not checked. For example (2024, 2)
  // gives 28 + 1 = 29, and (2023, 2) gives 28.
  if (Name == "DAYSINMONTH"sv) {
    static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int Year = Int(Caller, 0), Month = Int(Caller, 1);
    if (Month < 1 || Month > 12)
      throw rt::EConvertError("Month " + rt::IntToStr(Month) + " is not between 1 and 12");
    return Variant(Days[Month - 1] + (Month == 2 && rt::IsLeapYear(Year) ? 1 : 0));
  }
  return Variant();
}

// ---------------------------------------------------------------------------------------------
// Strings

Variant TscSysFunctions::CallString(rt::TObject*, rt::TClass, const std::string& Name, TscMethodHelper* Caller) {
  // An array counts the elements of its first dimension (bounds 0..4 give 5). A string counts
  // UTF-16 code units without a copy. Any other value counts the characters of its text form, so
  // 123 gives 3.
  if (Name == "LENGTH"sv) {
    const Variant& V = Arg(Caller, 0);
    if (V.IsArray()) return Variant(V.ArrayHighBound(1) - V.ArrayLowBound(1) + 1);
    if (V.IsString()) return Variant(static_cast<int>(V.RawString().size()));
    return Variant(static_cast<int>(V.ToUString().size()));
  }
  // Positions are 1-based, a start below 1 counts as 1, and the count is cut to what remains.
  // Copy('abcdef', 3, 10) takes min(10, 6-3+1) = 4 units, giving "cdef"; Copy('abc', 0, 2) gives
  // "ab".
  if (Name == "COPY"sv) {
    std::u16string Own;
    const std::u16string_view S = TextView(Caller, 0, Own);
    long long From = Int(Caller, 1);
    const long long Count = Int(Caller, 2);
    const long long Len = static_cast<long long>(S.size());
    if (From < 1) From = 1;
    if (From > Len || Count <= 0) return Variant(u"");
    return Variant(std::u16string(
        S.substr(static_cast<std::size_t>(From - 1), static_cast<std::size_t>(std::min(Count, Len - From + 1)))));
  }
  // An empty substring gives 0. Otherwise the result is the 1-based index of the first match, so
  // Pos('c', 'abc') is 3.
  if (Name == "POS"sv) {
    std::u16string OwnSub, OwnS;
    const std::u16string_view Sub = TextView(Caller, 0, OwnSub), S = TextView(Caller, 1, OwnS);
    if (Sub.empty()) return Variant(0);
    const std::size_t At = S.find(Sub);
    return Variant(At == std::u16string::npos ? 0 : static_cast<int>(At) + 1);
  }
  // Works on a copy and always writes it back to var parameter 0. An out-of-range start or a count
  // of 0 or less writes the text back unchanged.
  if (Name == "DELETE"sv || Name == "DELETESTR"sv) {
    std::u16string S = Text(Caller, 0);
    const long long From = Int(Caller, 1), Count = Int(Caller, 2);
    const long long Len = static_cast<long long>(S.size());
    if (From >= 1 && From <= Len && Count > 0)
      S.erase(static_cast<std::size_t>(From - 1), static_cast<std::size_t>(std::min(Count, Len - From + 1)));
    Caller->SetVParam(0, Variant(S));
    return Variant();
  }
  // The position is clamped to 1..length+1, so Insert('x', s2, 10) with s2 = 'ab' appends, giving
  // "abx". The combined length is checked before the text grows.
  if (Name == "INSERT"sv) {
    const std::u16string S = Text(Caller, 0);
    std::u16string S2 = Text(Caller, 1);
    long long At = Int(Caller, 2);
    if (At < 1) At = 1;
    if (At > static_cast<long long>(S2.size()) + 1) At = static_cast<long long>(S2.size()) + 1;
    rt::CheckStringLength(S2.size() + S.size());
    S2.insert(static_cast<std::size_t>(At - 1), S);
    Caller->SetVParam(1, Variant(S2));
    return Variant();
  }
  // Declared before the branches so the views returned by TextView stay valid through each call
  // below.
  std::u16string Own, Own1;
  if (Name == "UPPERCASE"sv) return Variant(rt::WideUpperCase(TextView(Caller, 0, Own)));
  if (Name == "LOWERCASE"sv) return Variant(rt::WideLowerCase(TextView(Caller, 0, Own)));
  if (Name == "TRIM"sv) return Variant(TrimControl(TextView(Caller, 0, Own)));
  if (Name == "NAMECASE"sv) return Variant(NameCase(Text(Caller, 0)));
  if (Name == "COMPARETEXT"sv)
    return Variant(rt::WideCompareText(TextView(Caller, 0, Own), TextView(Caller, 1, Own1)));
  // The integer is cast to one UTF-16 code unit, so 65 gives "A".
  if (Name == "CHR"sv) return Variant(std::u16string(1, static_cast<char16_t>(Int(Caller, 0))));
  // Gives the first UTF-16 code unit as a Word, or 0 for an empty text.
  if (Name == "ORD"sv) {
    const std::u16string_view S = TextView(Caller, 0, Own);
    return Word(S.empty() ? 0 : S[0]);
  }
  // Any value that is not a string kind is redimensioned as an array to high bound L-1. A string
  // is resized with a negative L taken as 0, and the new length is checked first.
  if (Name == "SETLENGTH"sv) {
    Variant V = Arg(Caller, 0);
    const int L = Int(Caller, 1);
    const rt::TVarType T = V.VarType();
    if (T != rt::varString && T != rt::varUString && T != rt::varOleStr) {
      V.ArrayRedim(L - 1);
      Caller->SetVParam(0, V);
    } else {
      std::u16string S = V.ToUString();
      rt::CheckStringLength(static_cast<std::size_t>(std::max(L, 0)));
      // New characters are blanks: the text holds nothing undefined.
      S.resize(static_cast<std::size_t>(std::max(L, 0)), u' ');
      Caller->SetVParam(0, Variant(S));
    }
    return Variant();
  }
  return Variant();
}

// ---------------------------------------------------------------------------------------------
// Mathematics

Variant TscSysFunctions::CallMath(rt::TObject*, rt::TClass, const std::string& Name, TscMethodHelper* Caller) {
  // Pi takes no argument, so it is answered before any argument is read.
  if (Name == "PI"sv) return Variant(3.1415926535897932385);
  // A name outside this group gives an empty Variant without reading an argument.
  if (!Matches(Name, {"ROUND", "TRUNC", "INT", "FRAC", "SQRT", "ABS", "SIN", "COS", "ARCTAN", "TAN", "EXP", "LN"}))
    return Variant();
  const double X = MathArg(Caller);
  // nearbyint follows the current rounding mode. Under the default mode ties go to even, so 2.5
  // gives 2 and 3.5 gives 4. WholeNumber then picks int or Int64, or raises EInvalidOp when the
  // value is out of range.
  if (Name == "ROUND"sv) return WholeNumber(std::nearbyint(X));
  if (Name == "TRUNC"sv) return WholeNumber(std::trunc(X));
  // Int keeps the truncated value as a floating Variant, so -2.7 gives -2.0.
  if (Name == "INT"sv) return Variant(std::trunc(X));
  // The fraction keeps the argument's sign: -2.7 gives about -0.7.
  if (Name == "FRAC"sv) return Variant(X - std::trunc(X));
  if (Name == "SQRT"sv) {
    if (X < 0) throw rt::EInvalidOp("Invalid floating point operation");
    return Variant(std::sqrt(X));
  }
  if (Name == "ABS"sv) return Variant(std::fabs(X));
  if (Name == "SIN"sv) return Variant(Checked(std::sin(X)));
  if (Name == "COS"sv) return Variant(Checked(std::cos(X)));
  if (Name == "ARCTAN"sv) return Variant(std::atan(X));
  // Only an exactly zero cosine raises a zero divide. Near a pole the quotient is merely large,
  // and Checked catches it if it becomes infinite.
  if (Name == "TAN"sv) {
    const double C = std::cos(X);
    if (C == 0) throw rt::EZeroDivide("Floating point division by zero");
    return Variant(Checked(std::sin(X) / C));
  }
  if (Name == "EXP"sv) return Variant(Checked(std::exp(X)));
  // LN
  if (X == 0) throw rt::EZeroDivide("Floating point division by zero");
  // Ln(0) has already raised EZeroDivide; a negative argument raises an invalid operation here.
  if (X < 0) throw rt::EInvalidOp("Invalid floating point operation");
  return Variant(std::log(X));
}

// ---------------------------------------------------------------------------------------------
// The rest

Variant TscSysFunctions::CallOther(rt::TObject*, rt::TClass, const std::string& Name, TscMethodHelper* Caller) {
  if (Name == "VARTOSTR"sv) return Variant(rt::VarToUStr(Arg(Caller, 0)));
  // Uses Variant arithmetic. The second argument defaults to 1 in the declaration.
  if (Name == "INC"sv || Name == "DEC"sv) {
    const Variant A = Arg(Caller, 0), B = Arg(Caller, 1);
    const Variant Sum = rt::VarBinaryOp(A, B, Name == "INC"sv ? rt::opAdd : rt::opSubtract);
    const auto Whole = [](const Variant& V) { return V.IsInteger() || V.VarType() == rt::varInt64; };
    // The flag is set when both operands were whole numbers yet the sum came back as a double,
    // that is, when the integer sum left the whole-number range.
    Caller->Params(0)->LeftWholeRange = Whole(A) && Whole(B) && Sum.VarType() == rt::varDouble;
    Caller->SetVParam(0, Sum);
    return Variant();
  }
  // The script's text becomes the message of a plain rt::Exception.
  if (Name == "RAISEEXCEPTION"sv) throw rt::Exception(Text8(Caller, 0));
  // Routed through scShowMessage, so the calling thread's scope or the process-wide procedure
  // decides where the text goes.
  if (Name == "SHOWMESSAGE"sv) {
    scShowMessage(Text8(Caller, 0));
    return Variant();
  }
  if (Name == "RANDOMIZE"sv) {
    std::lock_guard<std::mutex> Lock(GRandomLock);
    // Reseeds from the clock's tick count under the same lock that Random uses.
    GRandom.seed(static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    return Variant();
  }
  if (Name == "RANDOM"sv) {
    std::lock_guard<std::mutex> Lock(GRandomLock);
    // 53 random bits as a fraction: never 1.
    return Variant(static_cast<double>(GRandom() >> 11) * 0x1.0p-53);
  }
  // Uses the same 32-bit rules as StrToInt, so "$FF" counts as valid. A failure to turn the
  // argument into text also gives False.
  if (Name == "VALIDINT"sv) {
    try {
      long long V;
      return Variant(TryTextToWhole(Text8(Caller, 0), 32, V));
    } catch (const std::exception&) {
      return Variant(false);
    }
  }
  if (Name == "VALIDFLOAT"sv) {
    try {
      double V;
      return Variant(rt::TryStrToFloat(Text8(Caller, 0), V));
    } catch (const std::exception&) {
      return Variant(false);
    }
  }
  // A date-kind argument is first formatted as a date text and then parsed again; any other value
  // is parsed from its text form.
  if (Name == "VALIDDATE"sv) {
    try {
      const Variant A = Arg(Caller, 0);
      const std::string T = A.VarType() == rt::varDate ? rt::FormatDateTime("ddddd", A.ToDouble()) : A.ToString();
      double V;
      return Variant(rt::TryStrToDate(T, V));
    } catch (const std::exception&) {
      return Variant(false);
    }
  }
  // Keeps everything up to and including the last backslash or colon; a forward slash does not
  // count. "C:\a\b.txt" gives "C:\a\", and "b.txt" gives an empty text.
  if (Name == "EXTRACTFILEPATH"sv) {
    const std::u16string S = Text(Caller, 0);
    const std::size_t At = S.find_last_of(u"\\:");
    return Variant(At == std::u16string::npos ? std::u16string() : S.substr(0, At + 1));
  }
  if (Name == "CREATEOLEOBJECT"sv) return rt::CreateOleObject(Text8(Caller, 0));
  // Reads the bounds array's elements from index 0 up to its first-dimension high bound.
  if (Name == "VARARRAYCREATE"sv) {
    const Variant Bounds = Arg(Caller, 0);
    std::vector<int> B;
    for (int I = 0; I <= Bounds.ArrayHighBound(1); ++I) B.push_back(Bounds.ArrayGet({I}).ToInteger());
    return rt::VarArrayCreate(B, static_cast<rt::TVarType>(Int(Caller, 1)));
  }
  if (Name == "VARTYPE"sv) return Word(Arg(Caller, 0).VarType());
  return Variant();
}

// ---------------------------------------------------------------------------------------------

void sc_isysrttiInitialization() {
  // Does nothing when there is no module list. The find prevents a second insertion, and the
  // module goes to the front of the list.
  std::vector<TscRTTIModuleClass>* L = ScriptModuleList();
  if (!L) return;
  if (std::find(L->begin(), L->end(), &scModuleClass<TscSysFunctions>) == L->end())
    L->insert(L->begin(), &scModuleClass<TscSysFunctions>);
}

void sc_isysrttiFinalization() {
  std::vector<TscRTTIModuleClass>* L = ScriptModuleList();
  if (!L) return;
  // Removes every occurrence, so a repeated finalization is harmless.
  L->erase(std::remove(L->begin(), L->end(), &scModuleClass<TscSysFunctions>), L->end());
}

// An empty procedure here lets scShowMessage fall back to standard error.
void scSetShowMessageProc(TscShowMessageProc Proc) { GShowMessage = std::move(Proc); }

namespace {
// The top of this thread's stack of ShowMessage scopes; null when no scope is active.
thread_local TscShowMessageScope* GThreadShowMessage = nullptr;
}  // namespace

// Pushes the scope by remembering the previous top; the destructor pops it. Scopes on one thread
// must therefore end in reverse order of creation.
TscShowMessageScope::TscShowMessageScope(TscShowMessageProc Proc) : FProc(std::move(Proc)), FOuter(GThreadShowMessage) {
  GThreadShowMessage = this;
}

TscShowMessageScope::~TscShowMessageScope() { GThreadShowMessage = FOuter; }

// Only the innermost scope is consulted. If its procedure is empty, the message goes to the
// process-wide procedure, or to standard error, and never to an outer scope.
void scShowMessage(const std::string& Text) {
  if (GThreadShowMessage != nullptr && GThreadShowMessage->FProc) GThreadShowMessage->FProc(Text);
  else if (GShowMessage) GShowMessage(Text);
  else DefaultShowMessage(Text);
}
