/*
 * Tests the runtime's string and number utilities. Exceptions keep their class name and message
 * when caught as rt::Exception. Floating-point values are written in general, fixed, number and
 * exponent formats and by patterns, and text is parsed to floats and 32-bit integers. Hex digit
 * values and the ASCII case, trim, compare, split and replace helpers are tested too. Most tests
 * are tables of cases, each run through one call, with the case printed on failure. RaisedBy turns
 * a raised runtime exception into the ClassName: message text that the parsing tests compare
 * against.
 */
#include "platform/rt/SysUtils.h"

#include <gtest/gtest.h>

TEST(Exception, CarriesClassNameAndMessageThroughBaseCatch) {
  try {
    throw rt::EZeroDivide("Floating point division by zero");
  } catch (const rt::Exception& e) {
    // ClassName comes from the thrown object's class, not from the reference type it is caught by.
    EXPECT_EQ(e.ClassName(), "EZeroDivide");
    EXPECT_EQ(e.Message(), "Floating point division by zero");
  }
}

#include <cmath>
#include <functional>
#include <limits>

namespace {
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// "ClassName: message" of the runtime exception F raises, "" when none.
std::string RaisedBy(const std::function<void()>& F) {
  // Only rt::Exception and what derives from it is caught; any other exception leaves RaisedBy,
  // and a call that raises nothing gives the empty string.
  try {
    F();
  } catch (const rt::Exception& E) {
    return E.ClassName() + ": " + E.Message();
  }
  return "";
}
} // namespace

TEST(FloatToStr, GeneralFormatWith15SignificantDigits) {
  // The general format writes at most 15 significant digits with trailing zeros dropped. It uses
  // fixed notation from 0.0001 up to 15 integer digits, and otherwise E with an unpadded exponent:
  // 0.00009 becomes 9E-5, and 999999999999999.9 rounds to 1000000000000000, which has 16 integer
  // digits, so 1E15. Negative zero loses its sign.
  struct Case {
    double Value;
    const char* Text;
  } Cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.1 + 0.2, "0.3"},  // 15 digits hide the binary noise
      {static_cast<double>(0.38f), "0.379999995231628"},
      {12345.678, "12345.678"},
      {0.0001, "0.0001"},  // smallest fixed-notation magnitude
      {0.00012, "0.00012"},
      {0.00009, "9E-5"},
      {1e-5, "1E-5"},
      {-1.25e-7, "-1.25E-7"},
      {999999999999999.0, "999999999999999"},  // 15 integer digits still fixed
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {123456789012345678.0, "1.23456789012346E17"},
      {999999999999999.9, "1E15"},  // rounding carries into a new digit
      {1.7976931348623157e308, "1.79769313486232E308"},
      {4.9406564584124654e-324, "4.94065645841247E-324"},  // the binary value's 15 digits, as any other
      {NaN, "NAN"},
      {Inf, "INF"},
      {-Inf, "-INF"},
  };
  for (const auto& C : Cases) EXPECT_EQ(rt::FloatToStr(C.Value), C.Text) << C.Value;
}

TEST(FloatToStrF, EachFormatPrecisionAndDigits) {
  // Fixed rounds twice, first to Precision significant digits and then to Digits places, and falls
  // back to the general format when the integer digits outnumber Precision: 1e15 has 16 against
  // 15, and 1e18 has 19 against 18. Exponent writes Precision digits and an always-signed exponent
  // padded to Digits. General drops trailing zeros and pads the exponent to Digits, with a sign
  // only when negative, as 1E-007.
  struct Case {
    double Value;
    rt::TFloatFormat Format;
    int Precision, Digits;
    const char* Text;
  } Cases[] = {
      // fixed: the binary value rounded to Precision digits, those to Digits places, ties away
      // from zero; 2.675 is 2.67499999999999982..., 2.67500000000000 at 15 digits
      {2.675, rt::ffFixed, 15, 2, "2.68"},
      {2.675, rt::ffFixed, 18, 2, "2.67"},
      {1234567.505, rt::ffFixed, 18, 2, "1234567.50"},  // 1234567.50499999989...
      // at 18, the most, every digit of the value to the places, rounded once: 0.995 is
      // 0.99499999999999999556, 1e15/3 333333333333333.3125
      {0.995, rt::ffFixed, 18, 2, "0.99"},
      {0.995, rt::ffFixed, 15, 2, "1.00"},
      {1e15 / 3, rt::ffFixed, 18, 4, "333333333333333.3125"},
      {576460752303423488.0, rt::ffNumber, 18, 0, "576,460,752,303,423,488"},
      {1e18, rt::ffFixed, 18, 2, "1E18"},
      {1234567.505, rt::ffFixed, 15, 2, "1234567.51"},
      {-2.675, rt::ffFixed, 15, 2, "-2.68"},
      {1.005, rt::ffFixed, 15, 2, "1.01"},
      {0.125, rt::ffFixed, 15, 2, "0.13"},
      {0.5, rt::ffFixed, 15, 0, "1"},
      {2.5, rt::ffFixed, 15, 0, "3"},
      {-0.5, rt::ffFixed, 15, 0, "-1"},
      {0.45, rt::ffFixed, 15, 1, "0.5"},
      {9.995, rt::ffFixed, 15, 2, "10.00"},
      {1.25, rt::ffFixed, 15, 2, "1.25"},
      {3, rt::ffFixed, 15, 3, "3.000"},
      {0, rt::ffFixed, 15, 2, "0.00"},
      {-0.0, rt::ffFixed, 15, 2, "0.00"},
      {-0.001, rt::ffFixed, 15, 2, "0.00"},  // no sign on a zero result
      {1e-5, rt::ffFixed, 15, 2, "0.00"},
      {12.345, rt::ffFixed, 3, 2, "12.30"},  // precision limits the digits first
      {123456789.123456789, rt::ffFixed, 15, 4, "123456789.1235"},
      {1e15, rt::ffFixed, 15, 2, "1E15"},  // too many integer digits: general format
      {42.7, rt::ffFixed, 8, 0, "43"},
      // number: thousands separators in the integer part only
      {1234567.891, rt::ffNumber, 15, 2, "1,234,567.89"},
      {-1234.5, rt::ffNumber, 15, 1, "-1,234.5"},
      {999.999, rt::ffNumber, 15, 2, "1,000.00"},
      {100, rt::ffNumber, 15, 0, "100"},
      {0.5, rt::ffNumber, 15, 3, "0.500"},
      {123456, rt::ffNumber, 15, 0, "123,456"},
      // exponent: all precision digits, signed exponent of at least Digits digits
      {1234.5, rt::ffExponent, 4, 2, "1.235E+03"},
      {-0.00012345, rt::ffExponent, 3, 0, "-1.23E-4"},
      {1234.5, rt::ffExponent, 15, 0, "1.23450000000000E+3"},
      {0, rt::ffExponent, 4, 3, "0.000E+000"},
      {5, rt::ffExponent, 1, 1, "5E+0"},
      {1e100, rt::ffExponent, 2, 1, "1.0E+100"},
      // general: precision and minimum exponent digits
      {3.0, rt::ffGeneral, 8, 3, "3"},
      {2.25, rt::ffGeneral, 3, 0, "2.25"},
      {2.256, rt::ffGeneral, 3, 0, "2.26"},
      {12345, rt::ffGeneral, 4, 0, "1.235E4"},
      {1e-7, rt::ffGeneral, 15, 3, "1E-007"},
      {0.379999995231628, rt::ffGeneral, 2, 0, "0.38"},
      // the digits asked, 18 at most, each the value's
      {9223372036854775808.0, rt::ffGeneral, 17, 0, "9.2233720368547758E18"},
      {9223372036854775808.0, rt::ffGeneral, 18, 0, "9.22337203685477581E18"},
      {0.1, rt::ffGeneral, 17, 0, "0.10000000000000001"},
      {0.1, rt::ffGeneral, 18, 0, "0.100000000000000006"},
      {0.1, rt::ffExponent, 18, 0, "1.00000000000000006E-1"},
      {123.456, rt::ffGeneral, 18, 0, "123.456000000000003"},
      {123.456, rt::ffGeneral, 17, 0, "123.456"},
      {-0x1p-1074, rt::ffGeneral, 17, 0, "-4.9406564584124654E-324"},
      {-0x1p-1074, rt::ffExponent, 3, 2, "-4.94E-324"},
      {0x1p-1022, rt::ffGeneral, 17, 0, "2.2250738585072014E-308"},
      {9007199254740991.0, rt::ffGeneral, 17, 0, "9007199254740991"},
      {NaN, rt::ffFixed, 15, 2, "NAN"},
      {-Inf, rt::ffNumber, 15, 2, "-INF"},
      {Inf, rt::ffExponent, 15, 2, "INF"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(rt::FloatToStrF(C.Value, C.Format, C.Precision, C.Digits), C.Text)
        << C.Value << " format " << C.Format << " " << C.Precision << "," << C.Digits;
}

TEST(FormatFloat, Patterns) {
  // In a pattern, 0 is a digit always written and # a digit written only when significant; a comma
  // groups the integer part by thousands, and quoted text is copied. E+ always signs the exponent,
  // E- only when it is negative. Up to three sections split by semicolons serve positive, negative
  // and zero values, and the negative section writes no sign of its own. The zero section is
  // chosen by the rounded value: 0.001 at two places is 0.00, so Zero. An empty pattern gives the
  // general format.
  struct Case {
    const char* Pattern;
    // The binary value is rounded once at the pattern's places, so 2.675 gives 2.67 here but 2.68
    // from FloatToStrF at 15 digits.
    double Value;
    const char* Text;
  } Cases[] = {
      {"0.00", 1234.5, "1234.50"},
      {"0.00", -1234.5, "-1234.50"},
      {"0.00", 2.675, "2.67"},  // 2.67499999999999982...: its binary value is rounded
      {"0.00", 0.125, "0.13"},
      {"#,##0.00", 1234567.505, "1,234,567.50"},
      // Every digit of the value to the places, rounded once; the general format takes over past
      // 18 integer digits
      {"0.00", 0.995, "0.99"},  // 0.99499999999999999556
      {"0.00", 9.995, "9.99"},  // 9.9949999999999992184
      {"0.00", 99.995, "100.00"},  // 99.995000000000000454
      {"0.0000", 1e15 / 3, "333333333333333.3125"},
      {"0.000000000000000000", 0.1, "0.100000000000000006"},
      {"#,##0.00", 9007199254740991.0, "9,007,199,254,740,991.00"},
      {"0", 9007199254740991.0, "9007199254740991"},
      {"0", 576460752303423488.0, "576460752303423488"},  // 2^59
      {"#,##0", 999999999999999872.0, "999,999,999,999,999,872"},
      {"0", -288230376151711744.0, "-288230376151711744"},
      {"0", 100000000000000016.0, "100000000000000016"},
      {"#,##0.00", 123456789012345678.0, "123,456,789,012,345,680.00"},  // the double's digits
      {"#,##0.00", 999999999999999999.0, "1E18"},  // the double 10^18: 19 integer digits
      {"0.###############", 1234567.505, "1234567.504999999888241"},
      {"0.###############", 123.456, "123.456000000000003"},
      {"0.###", 123.456, "123.456"},
      {"0.00", 0x1p-1074, "0.00"},
      {"0.00", -0.0, "0.00"},
      {"0.00000000000000000E+00", 0.1, "1.00000000000000006E-01"},
      {"0.000E+00", 9223372036854775808.0, "9.223E+18"},
      {"0.00", -0.004, "0.00"},
      {"0.00", 0, "0.00"},
      {"#,##0.0", 1234567.891, "1,234,567.9"},
      {"#,##0.0", 0.04, "0.0"},
      {"#,##0.0", -999.96, "-1,000.0"},
      {"0.###", 2.5, "2.5"},
      {"0.###", 2.0, "2"},
      {"0.###", 0.12345, "0.123"},
      {"0.###", 0.9996, "1"},
      {"#.##", 0.5, ".5"},
      {"#.##", 0, ""},
      {"0", 0.5, "1"},
      {"0", -1234.5, "-1235"},
      {"00000", 42, "00042"},
      {"0.00 'kg'", 3.14159, "3.14 kg"},
      {"\"$\"#,##0.00", 1234.5, "$1,234.50"},
      {"(000) 000-0000", 5551234567.0, "(555) 123-4567"},
      {"#,##0.00;(#,##0.00)", -1234, "(1,234.00)"},
      {"#,##0.00;(#,##0.00)", 1234, "1,234.00"},
      {"#,##0.00;;Zero", 0, "Zero"},
      {"#,##0.00;;Zero", 0.001, "Zero"},  // rounds to zero
      {"#,##0.00;;Zero", -5, "-5.00"},    // empty negative section: the first one with a sign
      {"0.000E+00", 1234, "1.234E+03"},
      {"0.000E+00", 0.5, "5.000E-01"},
      {"0.000E+00", 0, "0.000E+00"},
      {"#.###E-0", 1234, "1.234E3"},
      {"#.###E-0", 0.5, "5E-1"},
      {"#.###E-0", -1234, "-1.234E3"},
      {"", 1234.5, "1234.5"},
      {"", 1e-7, "1E-7"},
      {"0.00", 1e20, "1E20"},  // beyond 18 integer digits: general format
      {"0.00", NaN, "NAN"},
      {"0.00", -Inf, "-INF"},
  };
  for (const auto& C : Cases) EXPECT_EQ(rt::FormatFloat(C.Pattern, C.Value), C.Text) << C.Pattern << " " << C.Value;
}

// A whole number known exactly by its digits (a total past Int64) keeps every digit, past 18 too.
TEST(FormatFloat, AWholeNumbersDigitsAreWrittenAll) {
  // Whole is a signed decimal integer of any length. Leading zeros are dropped, so
  // -0015223372036854775807 writes its 20 digits in the negative section's parentheses, and -0 is
  // zero, which takes the zero section.
  struct Case {
    const char* Pattern;
    const char* Whole;
    const char* Text;
  } Cases[] = {
      {"#,##0.00", "9223372036854775807", "9,223,372,036,854,775,807.00"},
      {"#,##0.00", "-9007199254740993", "-9,007,199,254,740,993.00"},
      {"0", "170141183460469231731687303715884105727", "170141183460469231731687303715884105727"},
      {"#,##0.00;(#,##0.00);nil", "-0015223372036854775807", "(15,223,372,036,854,775,807.00)"},
      {"#,##0.00;(#,##0.00);nil", "-0", "nil"},
      {"0.000E+00", "9223372036854775807", "9.223E+18"},
      {"", "-42", "-42"},
  };
  for (const auto& C : Cases) EXPECT_EQ(rt::FormatFloatWhole(C.Pattern, C.Whole), C.Text) << C.Pattern << " " << C.Whole;
  // Text with a fraction, or with no digits, raises EConvertError.
  EXPECT_THROW(rt::FormatFloatWhole("0", "1.5"), rt::EConvertError);
  EXPECT_THROW(rt::FormatFloatWhole("0", "-"), rt::EConvertError);
}

TEST(StrToFloat, AcceptsPlainNumbersAndRejectsTheRest) {
  // Accepted: an optional sign; digits with at most one point and at least one digit; an optional
  // exponent that has digits; and surrounding spaces, tabs, CR or LF. Rejected: commas, hex, inf
  // and NaN, inner spaces and trailing letters. A value too small underflows to 0 and is accepted;
  // one too large is refused.
  struct Case {
    const char* Text;
    bool Ok;
    double Value;
  } Cases[] = {
      {"1", true, 1},
      {"-2.5", true, -2.5},
      {"+3", true, 3},
      {"1e5", true, 1e5},
      {"1.5E+3", true, 1500},
      {"-.5e-2", true, -0.005},
      {".5", true, 0.5},
      {"5.", true, 5},
      {"  7.25  ", true, 7.25},
      {"\t8\r\n", true, 8},
      {"0.1", true, 0.1},
      {"1e-400", true, 0},  // too small to hold
      {"", false, 0},
      {"   ", false, 0},
      {"abc", false, 0},
      {"1,5", false, 0},
      {"1.2.3", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"e5", false, 0},
      {"--3", false, 0},
      {"1 2", false, 0},
      {"12abc", false, 0},
      {"0x10", false, 0},
      {"inf", false, 0},
      {"NAN", false, 0},
      {"1e400", false, 0},  // too large
  };
  for (const auto& C : Cases) {
    double V = -99;
    // The three forms agree: TryStrToFloat reports, StrToFloat raises EConvertError naming the
    // text in quotes, and StrToFloatDef returns the default.
    EXPECT_EQ(rt::TryStrToFloat(C.Text, V), C.Ok) << '"' << C.Text << '"';
    if (C.Ok) {
      EXPECT_DOUBLE_EQ(V, C.Value) << C.Text;
      EXPECT_DOUBLE_EQ(rt::StrToFloat(C.Text), C.Value);
      EXPECT_DOUBLE_EQ(rt::StrToFloatDef(C.Text, -1), C.Value);
    } else {
      EXPECT_EQ(V, -99) << "left alone on failure: " << C.Text;
      EXPECT_EQ(RaisedBy([&] { rt::StrToFloat(C.Text); }),
                std::string("EConvertError: '") + C.Text + "' is not a valid floating point value");
      EXPECT_EQ(rt::StrToFloatDef(C.Text, -1), -1);
    }
  }
}

// Text is compared, not values: 15 digits need not pick out the same double, but writing the
// parsed value again must give the same 15 digits.
TEST(StrToFloat, ReadsBackWhatFloatToStrWrites) {
  for (double V : {0.1, 1.0 / 3, 2.675, -1.5e20, 1e-5, 0.379999995231628, 123456.789})
    EXPECT_EQ(rt::FloatToStr(rt::StrToFloat(rt::FloatToStr(V))), rt::FloatToStr(V));
}

TEST(StrToInt, DecimalAndHexWithin32Bits) {
  // Leading spaces are allowed but trailing ones are not. After an optional sign, $ or 0x marks
  // hex. The value must fit in 32 bits: 2147483647 passes, 2147483648 fails, and so does a number
  // too long for any integer.
  struct Case {
    const char* Text;
    bool Ok;
    int Value;
  } Cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"-17", true, -17},
      {"+5", true, 5},
      {"  12", true, 12},
      {"$FF", true, 255},
      {"0x10", true, 16},
      {"-$10", true, -16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {"12 ", false, 0},
      {"1.0", false, 0},
      {"x", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"--1", false, 0},
      {"1e3", false, 0},
  };
  for (const auto& C : Cases) {
    int V = -99;
    EXPECT_EQ(rt::TryStrToInt(C.Text, V), C.Ok) << '"' << C.Text << '"';
    if (C.Ok) {
      EXPECT_EQ(V, C.Value) << C.Text;
      EXPECT_EQ(rt::StrToInt(C.Text), C.Value);
      EXPECT_EQ(rt::StrToIntDef(C.Text, -1), C.Value);
    } else {
      EXPECT_EQ(RaisedBy([&] { rt::StrToInt(C.Text); }),
                std::string("EConvertError: '") + C.Text + "' is not a valid integer value");
      EXPECT_EQ(rt::StrToIntDef(C.Text, 7), 7);
    }
  }
  // IntToStr takes 64-bit values, so 9000000000, past 32 bits, is written whole.
  EXPECT_EQ(rt::IntToStr(-2147483648LL), "-2147483648");
  EXPECT_EQ(rt::IntToStr(9000000000LL), "9000000000");
  EXPECT_EQ(rt::IntToStr(0), "0");
}

TEST(HexDigitValue, BothCasesAndNothingBesideThem) {
  // Only ASCII 0-9, a-f and A-F have values. The cases of -1 sit right beside those ranges in
  // ASCII, and a fullwidth A and NUL are refused too.
  struct Case {
    char32_t C;
    int Value;
  } Cases[] = {{U'0', 0}, {U'9', 9}, {U'a', 10}, {U'f', 15}, {U'A', 10}, {U'F', 15},
               {U'/', -1}, {U':', -1}, {U'@', -1}, {U'G', -1}, {U'`', -1}, {U'g', -1},
               {U'\uFF21', -1}, {U'\0', -1}};
  // The code point is printed as its number on failure.
  for (const Case& C : Cases) EXPECT_EQ(rt::HexDigitValue(C.C), C.Value) << static_cast<unsigned>(C.C);
  // A byte above 127 in a signed char is no digit.
  EXPECT_EQ(rt::HexDigitValue(static_cast<char>(0xB1)), -1);
}

TEST(TextHelpers, CaseTrimAndCompare) {
  // Only ASCII letters change case; the UTF-8 bytes of ° and Ä pass through as they are.
  EXPECT_EQ(rt::UpperCase("abc °F xyZ"), "ABC °F XYZ");
  EXPECT_EQ(rt::LowerCase("ÄBC Deg"), "Äbc deg");  // only ASCII letters change
  // Trim removes spaces, tabs, CR and LF at both ends, and all-blank text becomes empty.
  EXPECT_EQ(rt::Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(rt::Trim("   "), "");
  EXPECT_TRUE(rt::SameText("Liquid", "LIQUID"));
  EXPECT_FALSE(rt::SameText("Liquid", "Liquids"));
  // CompareText ignores case, so apple comes before Banana; a text that is a prefix of another
  // comes first, as ab before ABC.
  EXPECT_LT(rt::CompareText("apple", "Banana"), 0);
  EXPECT_GT(rt::CompareStr("apple", "Banana"), 0);  // by byte value: 'a' > 'B'
  EXPECT_LT(rt::CompareText("ab", "ABC"), 0);
  EXPECT_EQ(rt::CompareText("", ""), 0);
}

TEST(TextHelpers, SplitFieldsKeepsEveryEmptyField) {
  using V = std::vector<std::string>;
  // n separators give n+1 fields, so empty input is one empty field and a trailing separator ends
  // with an empty one. A separator matches only whole, so %3 alone splits nothing.
  const struct {
    const char* S;
    const char* Sep;
    V Out;
  } Cases[] = {
      {"a;b", ";", {"a", "b"}},       {"a;;b", ";", {"a", "", "b"}}, {"", ";", {""}},
      {"a;", ";", {"a", ""}},         {";", ";", {"", ""}},          {"x%3By%3B", "%3B", {"x", "y", ""}},
      {"a%3", "%3B", {"a%3"}},
  };
  for (const auto& C : Cases) EXPECT_EQ(rt::SplitFields(C.S, C.Sep), C.Out) << C.S;
  // An empty separator raises EConvertError.
  EXPECT_THROW(rt::SplitFields("a", ""), rt::EConvertError);
}

TEST(TextHelpers, StringReplace) {
  // Without rfReplaceAll only the first match is replaced. Matching resumes after each
  // replacement, never inside it: in aaaa, aa matches at 0 and 2, giving aa. An empty Old changes
  // nothing.
  struct Case {
    const char* S;
    const char* Old;
    const char* New;
    unsigned Flags;
    const char* Out;
  } Cases[] = {
      {"a;b;c", ";", "%3B", rt::rfReplaceAll, "a%3Bb%3Bc"},
      {"a;b;c", ";", "%3B", 0, "a%3Bb;c"},
      {"a b", " ", "+", rt::rfReplaceAll, "a+b"},
      {"qqaXqqA", "qqa", " ", rt::rfReplaceAll, " XqqA"},
      {"qqaXqqA", "QQA", " ", rt::rfReplaceAll | rt::rfIgnoreCase, " X "},
      {"aaaa", "aa", "a", rt::rfReplaceAll, "aa"},  // no re-scan of replaced text
      {"abc", "", "x", rt::rfReplaceAll, "abc"},
      {"abc", "z", "x", rt::rfReplaceAll, "abc"},
      {"", "a", "x", rt::rfReplaceAll, ""},
      {"60 °F", "°", "%B0", rt::rfReplaceAll, "60 %B0F"},
  };
  for (const auto& C : Cases) EXPECT_EQ(rt::StringReplace(C.S, C.Old, C.New, C.Flags), C.Out) << C.S;
}
