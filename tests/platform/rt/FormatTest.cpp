// Format with typed arguments, and edit-mask formatting.
#include <gtest/gtest.h>

#include "platform/rt/Format.h"

#include <string>

#include "platform/rt/MaskUtils.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "tests/platform/rt/CentHalves.h"

using namespace rt;

namespace {
using Args = std::vector<TVarRec>;
// Short builders for argument lists: an integer, an extended, and a UTF-8 literal converted to a
// UTF-16 string.
TVarRec I(int V) { return TVarRec::Integer(V); }
TVarRec F(double V) { return TVarRec::Extended(V); }
TVarRec S(const char* V) { return TVarRec::UnicodeString(Utf8ToUtf16(V)); }
} // namespace

// Worked cases from the table. %.3d pads digits with zeros after the sign, so -7 gives -007. %u
// reads -1 as unsigned at the argument's width: 32 bits for an Integer, 64 for an Int64. %e
// defaults to 15 significant digits and a three-digit exponent. %f and %n default to 2 decimals.
// An exact tie rounds away from zero, so 2.5 gives 3 and -2.5 gives -3. After %0:s a plain %s
// takes index 1, which gives b a b. A * takes width or precision from the next argument.
TEST(Format, Specifiers) {
  struct Case {
    const char* Pattern;
    Args A;
    const char* Expected;
  } Cases[] = {
      {"plain", {}, "plain"},
      {"%d|%5d|%-5d|%.3d|%.3d", {I(42), I(42), I(42), I(7), I(-7)}, "42|   42|42   |007|-007"},
      {"%d", {TVarRec::Int64(-9223372036854775807LL - 1)}, "-9223372036854775808"},
      {"%u|%u", {I(-1), TVarRec::Int64(-1)}, "4294967295|18446744073709551615"},
      {"%x|%.4X|%x", {I(255), I(255), I(-1)}, "FF|00FF|FFFFFFFF"},
      {"%e|%.3e", {F(1234.5), F(-0.000123)}, "1.23450000000000E+003|-1.23E-004"},
      {"%f|%.1f|%.0f|%f", {F(1234.5), F(1234.56), F(2.5), TVarRec::Currency(1.5)}, "1234.50|1234.6|3|1.50"},
      {"%g|%.3g|%g|%g", {F(1234.5), F(1234.5), F(1e20), F(0.0001)}, "1234.5|1.23E3|1E20|0.0001"},
      {"%n|%.0n|%n", {F(1234567.891), F(1234567.891), F(-0.5)}, "1,234,567.89|1,234,568|-0.50"},
      {"%m|%m|%.0m", {F(1234.5), F(-1234.5), F(3)}, "$1,234.50|($1,234.50)|$3"},
      // From 2^53 on every digit of the double, as the Pascal library writes it (no exponent).
      {"%2.2f|%2.2n|%2.2m", {F(18446744073709551616.0), F(18446744073709551616.0), F(-18446744073709551616.0)},
       "18446744073709551616.00|18,446,744,073,709,551,616.00|($18,446,744,073,709,551,616.00)"},
      {"%.0f|%n|%.1n", {F(1e18), F(-9223372036854775808.0), F(1e22)},
       "1000000000000000000|-9,223,372,036,854,775,808.00|10,000,000,000,000,000,000,000.0"},
      {"%.2f|%.2n|%.0n", {F(999999999999999872.0), F(123456789012.345), F(9007199254740992.0)},
       "999999999999999872.00|123,456,789,012.35|9,007,199,254,740,992"},
      {"%s|%5s|%-5s|%.2s", {S("ab"), S("cd"), S("ef"), S("ghij")}, "ab|   cd|ef   |gh"},
      {"%s%s", {TVarRec::WideChar(u'\u00e9'), TVarRec::ShortString(u"x")}, "\u00e9x"},
      {"%1:s %0:s %s", {S("a"), S("b")}, "b a b"},
      {"%*d|%-*.*f", {I(6), I(42), I(8), I(2), F(3.14159)}, "    42|3.14    "},
      {"100%%", {}, "100%"},
      {"%D %S %X", {I(1), S("s"), I(10)}, "1 s A"},
      {"%s|%d|%f", {TVarRec::OfVariant(Variant(7)), TVarRec::OfVariant(Variant(8)), TVarRec::OfVariant(Variant(0.5))},
       "7|8|0.50"},
      {"%s", {TVarRec::OfVariant(Variant::Null())}, ""},
      // The binary value rounded: 1234567.505 is 1234567.50499999989..., 2.675 2.67499999999999982...
      {"%.2f|%.2n|%.2f|%.2f", {F(1234567.505), F(1234567.505), F(2.675), F(0.125)}, "1234567.50|1,234,567.50|2.67|0.13"},
      {"%.17g|%.17g|%.2e", {F(9223372036854775808.0), F(-0x1p-1074), F(-0x1p-1074)},
       "9.2233720368547758E18|-4.9406564584124654E-324|-4.9E-324"},
      // Each digit is the value's, rounded once at the places: 0.995 is 0.99499999999999999556,
      // 14.50 × 0.03 0.43499999999999999778, 1e15/3 333333333333333.3125, 0.1
      // 0.1000000000000000055511..., 9.995 9.9949999999999992184, 999.995 999.99500000000000454,
      // 0.125 an exact tie.
      {"%.2f|%.2f|%.2f|%.2f|%.2f|%.2f", {F(0.995), F(1.075), F(0.105), F(1.005), F(2.675), F(14.50 * 0.03)},
       "0.99|1.07|0.10|1.00|2.67|0.43"},
      {"%.4f|%.18f|%12.3f|%.4n", {F(1e15 / 3), F(0.1), F(123456789012345.67), F(-1e15 / 3)},
       "333333333333333.3125|0.100000000000000006|123456789012345.672|-333,333,333,333,333.3125"},
      {"%.2f|%.2f|%.2n|%.2f|%.0f|%.0f", {F(9.995), F(-9.995), F(999.995), F(0.375 - 0.25), F(0.5), F(-2.5)},
       "9.99|-9.99|1,000.00|0.13|1|-3"},
      {"%.2f|%.2f|%.1f|%.3f|%.2f", {F(99.995), F(-0.0), F(-0.04), F(0x1p-1074), F(-0x1p-1074)},
       "100.00|0.00|0.0|0.000|0.00"},
      {"%.2m|%.2m|%2.2n", {F(0.995), F(-1.075), F(1234.565)}, "$0.99|($1.07)|1,234.57"},
      // 18 significant digits where asked, each the value's: the 18th is no padding.
      {"%.18e|%.18g|%.18g|%.4e", {F(0.1), F(0.1), F(9223372036854775808.0), F(1.0005)},
       "1.00000000000000006E-001|0.100000000000000006|9.22337203685477581E18|1.000E+000"},
      // A whole number known exactly: an Int64 in a Variant, a WholeNumber past Int64.
      {"%2.2n|%2.2f|%.0m", {TVarRec::OfVariant(Variant(9007199254740993LL)), TVarRec::OfVariant(Variant(-9223372036854775807LL)),
                            TVarRec::OfVariant(Variant(9223372036854775807LL))},
       "9,007,199,254,740,993.00|-9223372036854775807.00|$9,223,372,036,854,775,807"},
      {"%2.2m|%2.2m|%.1n|%e", {TVarRec::WholeNumber("9223372036854775807"), TVarRec::WholeNumber("-15223372036854775807"),
                               TVarRec::WholeNumber("-0"), TVarRec::WholeNumber("15223372036854775807")},
       "$9,223,372,036,854,775,807.00|($15,223,372,036,854,775,807.00)|0.0|1.52233720368548E+019"},
  };
  // The string_view overload; the UTF-16 overload is checked below, with a non-ASCII literal
  // carried through unchanged.
  for (const Case& C : Cases) EXPECT_EQ(Format(std::string_view(C.Pattern), C.A), C.Expected) << C.Pattern;
  EXPECT_EQ(Format(std::u16string_view(u"%s \u263a"), {S("x")}), u"x \u263a");
}

// Every cent half from 0.005 to 2.995, either sign, is rounded from the value the double holds,
// once: 37 of them went the wrong way when a 17-digit decimal of the value was rounded again.
TEST(Format, CentHalvesRoundTheValueTheDoubleHolds) {
  // The helper is checked first against known results: 0.995 gives 0.99, 0.125 gives 0.13 and
  // 2.675 gives 2.67.
  ASSERT_EQ(centhalves::Cents(995) + centhalves::Cents(125) + centhalves::Cents(2675), "0.990.132.67");
  // Mills runs 5, 15, ..., 2995, which is 300 values, each checked positive and negative.
  for (int Mills = centhalves::kFirst; Mills < centhalves::kEnd; Mills += centhalves::kStep) {
    const double V = Mills / 1000.0;
    const std::string Cents = centhalves::Cents(Mills);
    SCOPED_TRACE(Mills);
    // %.2f, %n and %m must agree on the cents, with - before the negative %f and parentheses
    // around the negative %m. A width of 2 is below every output, so no padding shows.
    EXPECT_EQ(Format(std::string_view("%.2f|%2.2n|%2.2m|%.2f|%2.2m"), {F(V), F(V), F(V), F(-V), F(-V)}),
              Cents + "|" + Cents + "|$" + Cents + "|-" + Cents + "|($" + Cents + ")");
    // FormatFloat's second section serves negative values and adds no minus sign of its own.
    EXPECT_EQ(FormatFloat("#,##0.00", V) + "|" + FormatFloat("0.00;(0.00)", -V), Cents + "|(" + Cents + ")");
    // FloatToStrF with 18 significant digits and 2 decimals must round the same way.
    EXPECT_EQ(FloatToStrF(V, ffNumber, 18, 2), Cents);
  }
}

// Each pattern must throw EConvertError with exactly the message shown. The causes are an argument
// the specifier does not fit, a pattern cut short or malformed, a width too large, or fewer
// arguments than the pattern asks for.
TEST(Format, BadPatternsAndArguments) {
  struct Case {
    const char* Pattern;
    Args A;
    const char* Message;
  } Cases[] = {
      {"%d", {S("x")}, "Format '%d' invalid or incompatible with argument"},
      {"%d", {F(1.5)}, "Format '%d' invalid or incompatible with argument"},
      {"%f", {I(1)}, "Format '%f' invalid or incompatible with argument"},
      {"%s", {TVarRec::Boolean(true)}, "Format '%s' invalid or incompatible with argument"},
      {"%s", {I(1)}, "Format '%s' invalid or incompatible with argument"},
      {"%p", {I(1)}, "Format '%p' invalid or incompatible with argument"},
      {"%q", {I(1)}, "Format '%q' invalid or incompatible with argument"},
      {"abc%", {}, "Format 'abc%' invalid or incompatible with argument"},
      {"%5", {I(1)}, "Format '%5' invalid or incompatible with argument"},
      {"%*d", {S("x"), I(1)}, "Format '%*d' invalid or incompatible with argument"},
      {"%-1:d", {I(1)}, "Format '%-1:d' invalid or incompatible with argument"},
      {"%999999999d", {I(1)}, "Format '%999999999d' invalid or incompatible with argument"},
      {"%d %d", {I(1)}, "No argument for format '%d %d'"},
      {"%3:d", {I(1)}, "No argument for format '%3:d'"},
      {"%d", {}, "No argument for format '%d'"},
  };
  // A pattern that returns normally is recorded as a failure; an exception of any other type ends
  // the test.
  for (const Case& C : Cases) {
    try {
      Format(std::string_view(C.Pattern), C.A);
      ADD_FAILURE() << C.Pattern << " did not raise";
    } catch (const EConvertError& E) {
      EXPECT_STREQ(E.what(), C.Message) << C.Pattern;
    }
  }
}

// After the pattern, a mask may carry ;0 or ;1, telling whether the value already holds the
// literals, and a further field naming the blank. The value fills the places from the left, or
// from the right after !.
TEST(FormatMaskText, LaysTheValueIntoTheMask) {
  struct Case {
    const char16_t* Mask;
    const char16_t* Value;
    const char16_t* Expected;
  } Cases[] = {
      {u"(000) 000-0000;0", u"5551234567", u"(555) 123-4567"},
      {u"!(999)000-0000;0;_", u"5551234567", u"(555)123-4567"},
      {u"000-000;0", u"12", u"12 -   "},              // places past the value are blank
      {u"!000-000;0", u"12", u"   - 12"},             // from the right
      {u"0000;0", u"123456", u"123456"},              // characters past the last place stay
      {u"!00;0", u"1234", u"1234"},
      {u">LL-000;0", u"ab123", u"ab-123"},            // case directives take no place
      {u"00:00;0", u"1230", u"12:30"},                // time separator
      {u"00/00/0000;0", u"01022024", u"01/02/2024"},  // date separator
      {u"\\(000\\);0", u"123", u"(123)"},             // escaped literals
      {u"000_000;0", u"123456", u"123 456"},          // _ is a blank
      {u"(000) 000-0000;1", u"(555) 123", u"(555) 123-    "},  // kept literals: padded only
      {u"(000) 000-0000", u"(555) 123-4567", u"(555) 123-4567"},
      {u"000", u"", u"   "},
      {u"", u"abc", u"abc"},
      {u"\\", u"x", u"x"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(FormatMaskText(C.Mask, C.Value), C.Expected) << Utf16ToUtf8(C.Mask) << " / " << Utf16ToUtf8(C.Value);
  // The third argument sets the blank, which fills the two places the value leaves empty.
  EXPECT_EQ(FormatMaskText(u"000;0", u"1", u'*'), u"1**");
}
