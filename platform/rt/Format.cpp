/*
 * Formats a UTF-16 pattern with a list of tagged arguments in the manner of the Pascal Format
 * function. Run copies plain characters, turns "%%" into "%", and hands every other "%" to
 * Specifier, which reads an optional "-", a width or argument index, a precision and a type
 * letter, then converts the argument and pads it. The TVarRec factories tag each value with its
 * kind, and the converters check that kind, raising EConvertError on a mismatch or a missing
 * argument. Whole numbers carried as exact digits (WholeNumber, Int64 and LongWord Variants) are
 * written from those digits for f, n and m, so no digit is lost to a double.
 */
#include "platform/rt/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/rt/DateUtils.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"

namespace rt {

namespace {

// A whole number's digits (no sign) with Decimals zero decimals, grouped by thousands for
// ffNumber.
std::string WholeText(std::string_view Digits, bool Negative, TFloatFormat Form, int Decimals) {
  std::string R = Negative ? "-" : "";
  for (std::size_t I = 0; I < Digits.size(); ++I) {
    if (Form == ffNumber && I > 0 && (Digits.size() - I) % 3 == 0) R += ',';
    R += Digits[I];
  }
  // A negative Decimals writes no decimal point; more than 18 is cut to 18.
  const int Zeros = std::clamp(Decimals, 0, 18);
  if (Zeros > 0) R += "." + std::string(static_cast<std::size_t>(Zeros), '0');
  return R;
}

// V with Decimals decimals, its whole part grouped by thousands for ffNumber, as f, n and m
// write it: the double's exact value rounded once at the places. FloatToStrF turns to an
// exponent from 10^18, where the Pascal library still writes every digit: from 2^53 on a double
// is whole, so its digits are exact and its decimals zeros.
std::string FixedText(double V, TFloatFormat Form, int Decimals) {
  // Non-finite values and those below 2^53 go to FloatToStrF with 18 digits; larger ones are
  // whole, so to_chars with 0 decimals writes their exact digits, which WholeText then groups and
  // pads with zero decimals.
  if (!std::isfinite(V) || std::fabs(V) < 9007199254740992.0) return FloatToStrF(V, Form, 18, Decimals);
  char Buf[400];  // the largest double has 309 digits
  // The absolute value is written and the sign passed separately, so WholeText can put "-" before
  // any grouping.
  const auto Written = std::to_chars(Buf, Buf + sizeof Buf, std::fabs(V), std::chars_format::fixed, 0);
  return WholeText(std::string_view(Buf, static_cast<std::size_t>(Written.ptr - Buf)), V < 0, Form, Decimals);
}

// The exact digits of a whole argument (an Int64 in a Variant, or a whole number given by its
// digits), "-" first when negative; empty for any other argument.
std::string WholeDigitsOf(const TVarRec& A) {
  // Only WholeNumber leaves digits in VString of a vtExtended, so a plain Extended falls through
  // to the double path.
  if (A.VType == TVarRec::vtExtended && !A.VString.empty()) return Utf16ToUtf8(A.VString);
  if (A.VType == TVarRec::vtVariant &&
      (A.VVariant.VarType() == varInt64 || A.VVariant.VarType() == varLongWord))
    return std::to_string(A.VVariant.ToInt64());
  return std::string();
}

} // namespace

TVarRec TVarRec::Integer(int V) {
  TVarRec R;
  R.VType = vtInteger;
  R.VInteger = V;
  return R;
}

TVarRec TVarRec::Int64(std::int64_t V) {
  TVarRec R;
  R.VType = vtInt64;
  // vtInt64 shares VInteger with vtInteger; the tag is what tells IntegerOf to report it as wide
  // for u and x.
  R.VInteger = V;
  return R;
}

TVarRec TVarRec::Boolean(bool V) {
  TVarRec R;
  R.VType = vtBoolean;
  R.VInteger = V ? 1 : 0;
  return R;
}

TVarRec TVarRec::WideChar(char16_t V) {
  TVarRec R;
  R.VType = vtWideChar;
  R.VInteger = V;
  return R;
}

TVarRec TVarRec::Extended(double V) {
  TVarRec R;
  R.VType = vtExtended;
  R.VExtended = V;
  return R;
}

TVarRec TVarRec::WholeNumber(std::string_view Digits) {
  // The digits are checked first; VExtended gets the nearest double for e, g and other float uses,
  // while VString keeps the exact digits that f, n and m prefer.
  if (!IsWholeNumberText(Digits)) throw EConvertError("'" + std::string(Digits) + "' is not a valid integer value");
  TVarRec R;
  R.VType = vtExtended;
  R.VExtended = StrToFloat(std::string(Digits));
  R.VString = Utf8ToUtf16(Digits);
  return R;
}

TVarRec TVarRec::Currency(double V) {
  TVarRec R;
  R.VType = vtCurrency;
  R.VExtended = V;
  return R;
}

TVarRec TVarRec::UnicodeString(std::u16string V) {
  TVarRec R;
  R.VType = vtUnicodeString;
  R.VString = std::move(V);
  return R;
}

TVarRec TVarRec::WideString(std::u16string V) {
  TVarRec R;
  R.VType = vtWideString;
  R.VString = std::move(V);
  return R;
}

TVarRec TVarRec::ShortString(std::u16string V) {
  TVarRec R;
  R.VType = vtString;
  // A short string keeps at most 255 UTF-16 units; longer text is cut.
  if (V.size() > 255) V.resize(255);
  R.VString = std::move(V);
  return R;
}

TVarRec TVarRec::OfVariant(const Variant& V) {
  TVarRec R;
  R.VType = vtVariant;
  R.VVariant = V;
  return R;
}

TVarRec TVarRec::Pointer(const void* V) {
  TVarRec R;
  R.VType = vtPointer;
  R.VPointer = V;
  return R;
}

TVarRec TVarRec::Object(const TObject* V) {
  TVarRec R;
  R.VType = vtObject;
  R.VPointer = V;
  return R;
}

namespace {

class Formatter {
public:
  Formatter(std::u16string_view Pattern, const std::vector<TVarRec>& Args) : FPattern(Pattern), FArgs(Args) {}

  std::u16string Run() {
    std::size_t I = 0;
    const std::size_t N = FPattern.size();
    while (I < N) {
      const char16_t C = FPattern[I++];
      if (C != u'%') {
        FOut += C;
        continue;
      }
      // A "%" as the pattern's last character has no type letter and is invalid.
      if (I >= N) Invalid();
      if (FPattern[I] == u'%') {
        FOut += u'%';
        ++I;
        continue;
      }
      Specifier(I);
    }
    return FOut;
  }

private:
  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '" + Utf16ToUtf8(FPattern) + "' invalid or incompatible with argument");
  }

  const TVarRec& NextArg() {
    if (FNext >= FArgs.size()) throw EConvertError("No argument for format '" + Utf16ToUtf8(FPattern) + "'");
    return FArgs[FNext++];
  }

  // A number or "*" at I; -1 when neither is there.
  int Count(std::size_t& I) {
    // "*" takes the count from the next argument, which must be a vtInteger; any other kind is
    // invalid.
    if (I < FPattern.size() && FPattern[I] == u'*') {
      ++I;
      const TVarRec& A = NextArg();
      if (A.VType != TVarRec::vtInteger) Invalid();
      return static_cast<int>(A.VInteger);
    }
    if (I >= FPattern.size() || FPattern[I] < u'0' || FPattern[I] > u'9') return -1;
    long long V = 0;
    while (I < FPattern.size() && FPattern[I] >= u'0' && FPattern[I] <= u'9') {
      V = V * 10 + (FPattern[I++] - u'0');
      // Counts above 100000 are refused as the digits arrive, so the int cannot overflow and
      // padding stays bounded.
      if (V > 100000) Invalid();
    }
    return static_cast<int>(V);
  }

  void Specifier(std::size_t& I) {
    const std::size_t N = FPattern.size();
    bool Left = false;
    if (I < N && FPattern[I] == u'-') {
      Left = true;
      ++I;
    }
    int Width = Count(I);
    // In "%1:s %s" the 1 is an index: FNext jumps to argument 1, and the following "%s" goes on
    // with argument 2. A "-" before the index, or ":" with no number, is invalid.
    if (I < N && FPattern[I] == u':') {  // the number was an argument index
      ++I;
      if (Left || Width < 0) Invalid();
      FNext = static_cast<std::size_t>(Width);
      Width = -1;
      if (I < N && FPattern[I] == u'-') {
        Left = true;
        ++I;
      }
      Width = Count(I);
    }
    int Prec = -1;
    if (I < N && FPattern[I] == u'.') {
      ++I;
      Prec = Count(I);
      // A "." with no number after it means precision 0.
      if (Prec < 0) Prec = 0;
    }
    if (I >= N) Invalid();
    const char16_t Type = FPattern[I++];
    std::u16string Text = Convert(Type, Prec);
    // Width only pads with spaces, never cuts: "%5d" of 42 gives "   42", "%-5d" gives "42   ".
    if (Width > 0 && static_cast<int>(Text.size()) < Width) {
      const std::u16string Pad(static_cast<std::size_t>(Width) - Text.size(), u' ');
      Text = Left ? Text + Pad : Pad + Text;
    }
    // The total output length is checked before each append.
    CheckStringLength(FOut.size() + Text.size());
    FOut += Text;
  }

  // The argument as a 64-bit integer, for d, u and x.
  std::int64_t IntegerOf(const TVarRec& A, bool& Wide) const {
    Wide = false;
    switch (A.VType) {
      case TVarRec::vtInteger: return A.VInteger;
      case TVarRec::vtInt64: Wide = true; return A.VInteger;
      case TVarRec::vtVariant:
        if (A.VVariant.IsOrdinal() || A.VVariant.IsBoolean()) {
          // Int64 and LongWord Variants count as wide so that u and x keep all 64 bits.
          Wide = A.VVariant.VarType() == varInt64 || A.VVariant.VarType() == varLongWord;
          return A.VVariant.ToInt64();
        }
        break;
      default: break;
    }
    Invalid();
  }

  double FloatOf(const TVarRec& A) const {
    switch (A.VType) {
      case TVarRec::vtExtended: case TVarRec::vtCurrency: return A.VExtended;
      case TVarRec::vtVariant:
        if (A.VVariant.IsNumeric()) return A.VVariant.ToDouble();
        break;
      default: break;
    }
    Invalid();
  }

  std::u16string TextOf(const TVarRec& A) const {
    switch (A.VType) {
      case TVarRec::vtChar: case TVarRec::vtWideChar: return std::u16string(1, static_cast<char16_t>(A.VInteger));
      case TVarRec::vtString: case TVarRec::vtPChar: case TVarRec::vtAnsiString: case TVarRec::vtPWideChar:
      case TVarRec::vtWideString: case TVarRec::vtUnicodeString: case TVarRec::vtClass:
        return A.VString;
      case TVarRec::vtVariant: return VarToUStr(A.VVariant);
      default: Invalid();
    }
  }

  static std::u16string Ascii(const std::string& S) { return std::u16string(S.begin(), S.end()); }

  // f and n of a whole number's exact digits ("-" first when negative), leading zeros dropped.
  static std::string Whole(std::string_view W, TFloatFormat Form, int Decimals) {
    const bool Negative = !W.empty() && W[0] == '-';
    std::string_view Digits = W.substr(Negative ? 1 : 0);
    const std::size_t First = Digits.find_first_not_of('0');
    // Leading zeros are dropped; all zeros become "0", and the sign is then dropped so "-000"
    // writes "0".
    Digits = First == std::string_view::npos ? std::string_view("0") : Digits.substr(First);
    return WholeText(Digits, Negative && Digits != "0", Form, Decimals);
  }

  std::u16string Convert(char16_t Type, int Prec) {
    switch (Type) {
      case u'd': case u'D': {
        bool Wide;
        const std::int64_t V = IntegerOf(NextArg(), Wide);
        // -(V + 1) + 1ULL gives the magnitude without negating INT64_MIN: -9223372036854775808
        // becomes 9223372036854775807 + 1 as unsigned. Precision pads zeros after the sign: "%.5d"
        // of -42 gives "-00042".
        std::string Digits = std::to_string(V < 0 ? -(V + 1) + 1ULL : static_cast<unsigned long long>(V));
        if (Prec > static_cast<int>(Digits.size())) Digits.insert(0, static_cast<std::size_t>(Prec) - Digits.size(), '0');
        return Ascii((V < 0 ? "-" : "") + Digits);
      }
      case u'u': case u'U': {
        bool Wide;
        const std::int64_t V = IntegerOf(NextArg(), Wide);
        // A narrow value keeps only its low 32 bits, so -1 as vtInteger writes 4294967295 (and
        // FFFFFFFF for x); a wide -1 writes 18446744073709551615.
        const unsigned long long U = Wide ? static_cast<unsigned long long>(V) : static_cast<std::uint32_t>(V);
        std::string Digits = std::to_string(U);
        if (Prec > static_cast<int>(Digits.size())) Digits.insert(0, static_cast<std::size_t>(Prec) - Digits.size(), '0');
        return Ascii(Digits);
      }
      case u'x': case u'X': {
        bool Wide;
        const std::int64_t V = IntegerOf(NextArg(), Wide);
        const unsigned long long U = Wide ? static_cast<unsigned long long>(V) : static_cast<std::uint32_t>(V);
        char Buf[32];
        std::snprintf(Buf, sizeof Buf, "%llX", U);
        std::string Digits = Buf;
        if (Prec > static_cast<int>(Digits.size())) Digits.insert(0, static_cast<std::size_t>(Prec) - Digits.size(), '0');
        return Ascii(Digits);
      }
      case u'e': case u'E': {
        const double V = FloatOf(NextArg());
        // Without a precision 15 significant digits are used.
        return Ascii(FloatToStrF(V, ffExponent, Prec < 0 ? 15 : Prec, 3));
      }
      case u'f': case u'F': {
        const TVarRec& A = NextArg();
        // Two decimals by default; exact digits win over the double when the argument has them.
        if (const std::string W = WholeDigitsOf(A); !W.empty()) return Ascii(Whole(W, ffFixed, Prec < 0 ? 2 : Prec));
        return Ascii(FixedText(FloatOf(A), ffFixed, Prec < 0 ? 2 : Prec));
      }
      case u'g': case u'G': {
        const double V = FloatOf(NextArg());
        return Ascii(FloatToStrF(V, ffGeneral, Prec < 0 ? 15 : Prec, 0));
      }
      case u'n': case u'N': {
        const TVarRec& A = NextArg();
        if (const std::string W = WholeDigitsOf(A); !W.empty()) return Ascii(Whole(W, ffNumber, Prec < 0 ? 2 : Prec));
        return Ascii(FixedText(FloatOf(A), ffNumber, Prec < 0 ? 2 : Prec));
      }
      case u'm': case u'M': {
        const TVarRec& A = NextArg();
        const TFormatSettings& FS = FormatSettings();
        // Without a precision the currency's own decimals from FormatSettings apply.
        const int Decimals = Prec < 0 ? FS.CurrencyDecimals : Prec;
        std::string Amount;
        bool Negative;
        if (std::string W = WholeDigitsOf(A); !W.empty()) {
          Negative = W[0] == '-';
          // The sign is removed before grouping, so the amount is always written unsigned and
          // negativity is shown by parentheses.
          if (Negative) W.erase(0, 1);
          Amount = Whole(W, ffNumber, Decimals);
        } else {
          const double V = FloatOf(A);
          Negative = V < 0;
          // The magnitude is formatted so FixedText writes no "-".
          Amount = FixedText(Negative ? -V : V, ffNumber, Decimals);
        }
        // A negative amount goes in parentheses only when it still shows a non-zero digit: -0.001
        // with 2 decimals writes "0.00" with no parentheses, while -5 writes the currency string
        // and "5.00" inside them.
        return Utf8ToUtf16(Negative && Amount.find_first_not_of("0.,") != std::string::npos
                               ? "(" + FS.CurrencyString + Amount + ")"
                               : FS.CurrencyString + Amount);
      }
      case u's': case u'S': {
        std::u16string S = TextOf(NextArg());
        // Precision cuts the text to that many UTF-16 units; a negative precision (none given)
        // keeps it whole.
        if (Prec >= 0 && static_cast<int>(S.size()) > Prec) S.resize(static_cast<std::size_t>(Prec));
        return S;
      }
      case u'p': case u'P': {
        const TVarRec& A = NextArg();
        if (A.VType != TVarRec::vtPointer) Invalid();
        char Buf[32];
        // Only vtPointer is accepted (a vtObject is invalid here); the address is written as 16
        // upper-case hex digits.
        std::snprintf(Buf, sizeof Buf, "%016llX",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(A.VPointer)));
        return Ascii(Buf);
      }
      default: Invalid();
    }
  }

  std::u16string_view FPattern;
  const std::vector<TVarRec>& FArgs;
  std::size_t FNext = 0;
  std::u16string FOut;
};

} // namespace

std::u16string Format(std::u16string_view Pattern, const std::vector<TVarRec>& Args) {
  return Formatter(Pattern, Args).Run();
}

std::string Format(std::string_view Pattern, const std::vector<TVarRec>& Args) {
  // The pattern goes to UTF-16 and the result back to UTF-8, so widths and precisions count UTF-16
  // units, not bytes.
  return Utf16ToUtf8(Format(std::u16string_view(Utf8ToUtf16(Pattern)), Args));
}

} // namespace rt
