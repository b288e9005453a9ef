// Numbers that must come through a call or a conversion as they went in: a var parameter takes a
// variable of its own type only, and a text converted while the program runs reads as the same
// literal of the syntax. Where the family's reference language is on the machine (fpc for the
// Pascal-like, node for the JS-like, gcc for the C-like), it judges the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/script/sc_iclassesrtti.h"
#include "tests/platform/rt/CentHalves.h"
#include "tests/report/script/PrintingScript.h"

namespace {

class ExactNumbers : public JudgedScriptTest {
protected:
  ExactNumbers() : JudgedScriptTest("sc_exact_") {}
};

// With the classes library, for a read-only property.
class ExactNumbersWithClasses : public ExactNumbers {
protected:
  void SetUp() override {
    sc_iclassesrttiInitialization();
    ExactNumbers::SetUp();
    PascalUses = "SysUtils, Classes";
  }
};

} // namespace

// An Int64 variable handed to a var Double parameter came back rounded through the double although
// the routine did nothing (9007199254740993 printed 9007199254740992); an Int64 into a var Integer
// was cut. Each is the compile error at the argument now, as the Pascal compiler ("Call by var
// ... has to match exactly"), the C++ compiler (no double& to a long long) and the Basic family
// ("ByRef argument type mismatch") refuse it. Only the Pascal compiler is asked: the C compiler
// has no references, and no Basic family compiler is on the machine.
TEST_F(ExactNumbers, AVarParameterTakesAVariableOfItsOwnType) {
  struct Refused {
    const char* Syntax;
    std::string Text;
    const char* Error;
  };
  const std::vector<Refused> Cases = {
      {"PascalScript",
       "var i: Int64;\r\nprocedure Look(var d: Double); begin end;\r\nbegin\r\n  i := 9007199254740993; Look(i); Print(i);\r\nend.",
       "Incompatible types: 'Extended', 'Int64' at 4:31"},
      {"PascalScript",
       "var i: Int64;\r\nprocedure Look(a: Integer; var d: Extended); begin end;\r\nbegin Look(1,\r\n  i); end.",
       "Incompatible types: 'Extended', 'Int64' at 4:3"},
      {"PascalScript", "var i: Int64;\r\nprocedure Cut(var n: Integer); begin end;\r\nbegin Cut(i); end.",
       "Incompatible types: 'Integer', 'Int64' at 3:11"},
      {"PascalScript", "var d: Double;\r\nprocedure Cut(var n: Int64); begin end;\r\nbegin Cut(d); end.",
       "Incompatible types: 'Int64', 'Extended' at 3:11"},
      {"D++Uderir",
       "Int64 i;\r\nvoid Look(double &d) { }\r\n{\r\n  i = 9007199254740993; Look(i); Print(i);\r\n}",
       "Incompatible types: 'Extended', 'Int64' at 4:30"},
      {"RiravUdevad",
       "Dim i As Int64\r\nSub Look(ByRef d As Double)\r\nEnd Sub\r\ni = 9007199254740993\r\nLook(i)\r\nPrint(i)\r\n",
       "Incompatible types: 'Extended', 'Int64' at 5:6"},
  };
  for (const Refused& C : Cases) {
    SCOPED_TRACE(std::string(C.Syntax) + ": " + C.Text);
    EXPECT_EQ(Outcome(C.Syntax, C.Text), C.Error);
    if (std::string(C.Syntax) == "PascalScript") {
      const std::string Judge = Reference(C.Syntax, C.Text);
      if (!Judge.empty()) {
        EXPECT_EQ(Judge.rfind("failed: ", 0), 0u) << "the reference ran it: " << Judge;
      }
    }
  }
  // What still runs: a by-value Double takes the Int64, and a var parameter its own type, as the
  // families' compilers take them.
  ExpectRunsAsItsJudge({
      {"PascalScript",
       "var i: Int64; d: Double;\r\n"
       "function Half(x: Double): Double; begin Result := x / 2; end;\r\n"
       "procedure Grow(var x: Int64); begin x := x + 1; end;\r\n"
       "procedure Twice(var x: Double); begin x := x * 2; end;\r\n"
       "begin\r\n"
       "  i := 9007199254740993; Grow(i); Print(i); Print(Half(i) - 4503599627370497);\r\n"
       "  d := 1.25; Twice(d); Print(d);\r\n"
       "end.",
       "9007199254740994\n0\n2.5\n"},
  });
}

// A var parameter writes back through its own type: an Integer variable handed to a var Double
// came back cut (2.5 left 2), silently, and one handed to a var Int64 that wrote 2^40 stopped
// with a Variant overflow. Each is the compile error at the argument now, as the Pascal compiler
// and the C++ compiler refuse them (and the Basic family's "ByRef argument type mismatch").
// A library routine takes what it writes: DecodeDate's Words go into any whole variable.
TEST_F(ExactNumbers, AVarParameterTakesAVariableWhoseTypeHoldsWhatTheRoutineWritesBack) {
  CppReference = true;
  struct Refused {
    const char* Syntax;
    std::string Text;
    const char* Error;
    std::string CGlobals = "";
  };
  const std::vector<Refused> Cases = {
      {"PascalScript",
       "var n: Integer;\r\nprocedure Half(var d: Double); begin d := 2.5; end;\r\nbegin n := 1; Half(n); Print(n); end.",
       "Incompatible types: 'Extended', 'Integer' at 3:20"},
      {"PascalScript",
       "var n: Integer;\r\nprocedure Big(var d: Int64); begin d := 1099511627776; end;\r\nbegin n := 1; Big(n); Print(n); end.",
       "Incompatible types: 'Int64', 'Integer' at 3:19"},
      {"D++Uderir", "{ n = 1; Half(n); Print(n); }", "Incompatible types: 'Extended', 'Integer' at 3:15",
       "int n;\r\nvoid Half(double &d) { d = 2.5; }\r\n"},
      {"D++Uderir", "{ n = 1; Big(n); Print(n); }", "Incompatible types: 'Int64', 'Integer' at 3:14",
       "int n;\r\nvoid Big(Int64 &d) { d = 1099511627776; }\r\n"},
      {"RiravUdevad", "Dim n As Integer\r\nSub Half(ByRef d As Double)\r\n  d = 2.5\r\nEnd Sub\r\nn = 1\r\nHalf(n)\r\nPrint(n)\r\n",
       "Incompatible types: 'Extended', 'Integer' at 6:6"},
      {"RiravUdevad", "Dim n As Integer\r\nSub Big(ByRef d As Int64)\r\n  d = 1099511627776\r\nEnd Sub\r\nn = 1\r\nBig(n)\r\nPrint(n)\r\n",
       "Incompatible types: 'Int64', 'Integer' at 6:5"},
  };
  for (const Refused& C : Cases) {
    SCOPED_TRACE(std::string(C.Syntax) + ": " + C.CGlobals + C.Text);
    EXPECT_EQ(Outcome(C.Syntax, C.CGlobals + C.Text), C.Error);
    const std::string Judge = Reference(C.Syntax, C.Text, C.CGlobals);
    if (!Judge.empty()) {
      EXPECT_EQ(Judge.rfind("failed: ", 0), 0u) << "the reference ran it: " << Judge;
    }
  }
  // Its own type runs, as the references run it.
  ExpectRunsAsItsJudge({
      {"PascalScript",
       "var n: Integer; d: Double; c: Int64;\r\n"
       "procedure Half(var x: Double); begin x := x / 2; end;\r\n"
       "procedure Grow(var x: Integer); begin x := x + 1; end;\r\n"
       "procedure Big(var x: Int64); begin x := x * 1099511627776; end;\r\n"
       "begin n := 41; Grow(n); Print(n); d := 5; Half(d); Print(d); c := 3; Big(c); Print(c); end.",
       "42\n2.5\n3298534883328\n"},
      {"D++Uderir", "{ d = 5; Half(d); Print(d); c = 3; Big(c); Print(c); }", "2.5\n3298534883328\n",
       "double d;\r\nInt64 c;\r\nvoid Half(double &x) { x = x / 2; }\r\nvoid Big(Int64 &x) { x = x * 1099511627776; }\r\n"},
  });
  EXPECT_EQ(Outcome("RiravUdevad", "Dim d As Double\r\nSub Half(ByRef x As Double)\r\n  x = x / 2\r\nEnd Sub\r\nd = 5\r\nHalf(d)\r\nPrint(d)\r\n"),
            "2.5\n");
  EXPECT_EQ(Outcome("PascalScript",
                    "var y: Int64; m: Integer; d: Integer;\r\n"
                    "begin DecodeDate(EncodeDate(2024, 2, 29), y, m, d); Print(y); Print(m); Print(d); end."),
            "2024\n2\n29\n");
}

// Inc and Dec add by the Variant rules and write the sum back in the variable's own type, so they
// take every whole variable: an Int64 (past 2^53 exact), an array element, Result, a var
// parameter three calls deep (each was "Incompatible types: 'Integer', 'Int64'" under the var
// parameter check). A sum past the variable's range stops the program, as the Pascal compiler's
// overflow and range checks stop it.
TEST_F(ExactNumbers, IncAndDecTakeEveryWholeVariable) {
  CppReference = true;
  ExpectRunsAsItsJudge({
      {"PascalScript",
       "{$Q+}{$R+}\r\n"
       "var c: Int64; n: Integer; b: Byte; w: Word; a: array[1..3] of Int64;\r\n"
       "function Next: Int64; begin Result := 9007199254740993; Inc(Result); Inc(Result, 10); Dec(Result); end;\r\n"
       "procedure Step(var x: Int64); begin Inc(x); Dec(x, 3); end;\r\n"
       "procedure Twice(var x: Int64); begin Step(x); Step(x); end;\r\n"
       "procedure Thrice(var x: Int64); begin Twice(x); Inc(x, 4); end;\r\n"
       "begin\r\n"
       "  c := 9007199254740993; Inc(c); Print(c); Dec(c); Print(c); Inc(c, 10); Print(c); Dec(c, 10); Print(c);\r\n"
       "  a[2] := 9223372036854775806; Inc(a[2]); Print(a[2]); a[3] := -9223372036854775807; Dec(a[3]); Print(a[3]);\r\n"
       "  Print(Next); Thrice(c); Print(c);\r\n"
       "  n := 41; Inc(n); Print(n); b := 254; Inc(b); Print(b); w := 1; Dec(w); Print(w);\r\n"
       "end.",
       "9007199254740994\n9007199254740993\n9007199254741003\n9007199254740993\n9223372036854775807\n"
       "-9223372036854775808\n9007199254741003\n9007199254740993\n42\n255\n0\n"},
      {"D++Uderir",
       "{\r\n  c = 9007199254740993; Inc(c); Print(c); Dec(c, 10); Print(c); Inc(c, 10); Print(c);\r\n"
       "  Thrice(c); Print(c); n = 41; Inc(n); Print(n);\r\n}",
       "9007199254740994\n9007199254740984\n9007199254740994\n9007199254740994\n42\n",
       "Int64 c;\r\nint n;\r\nvoid Step(Int64 &x) { Inc(x); Dec(x, 3); }\r\n"
       "void Twice(Int64 &x) { Step(x); Step(x); }\r\nvoid Thrice(Int64 &x) { Twice(x); Inc(x, 4); }\r\n"},
  });
  // No Basic family compiler is on the machine: its documented ByRef of the variable's own type.
  EXPECT_EQ(Outcome("RiravUdevad",
                    "Dim c As Int64\r\nDim n As Integer\r\n"
                    "Sub Walk(ByRef x As Int64)\r\n  Inc(x)\r\n  Dec(x, 3)\r\nEnd Sub\r\n"
                    "c = 9007199254740993\r\nInc(c)\r\nPrint(c)\r\nWalk(c)\r\nPrint(c)\r\nInc(c, 10)\r\nPrint(c)\r\n"
                    "n = 41\r\nDec(n)\r\nPrint(n)\r\n"),
            "9007199254740994\n9007199254740992\n9007199254741002\n40\n");
  // Past the variable's range: a run-time error, as the Pascal compiler's checks give.
  for (const char* Text : {
           "{$Q+}{$R+}\r\nvar c: Int64;\r\nbegin c := 9223372036854775807; Inc(c); Print(c); end.",
           "{$Q+}{$R+}\r\nvar c: Int64;\r\nbegin c := -9223372036854775807; Dec(c, 2); Print(c); end.",
           "{$Q+}{$R+}\r\nvar n: Integer;\r\nbegin n := 2147483647; Inc(n); Print(n); end.",
       }) {
    SCOPED_TRACE(Text);
    EXPECT_EQ(Outcome("PascalScript", Text).rfind("raised ", 0), 0u) << Outcome("PascalScript", Text);
    const std::string Judge = Reference("PascalScript", Text);
    if (!Judge.empty()) {
      EXPECT_EQ(Judge.rfind("failed: ", 0), 0u) << "the reference ran it: " << Judge;
    }
  }
}

// Whole Variants whose sum, difference, product or negation leaves Int64 go on as the nearest
// double, as the Pascal library's Variants and JavaScript's numbers do; each stopped the program
// with "Integer overflow" before. A variable declared Integer or Int64 keeps its overflow check,
// whatever the syntax.
TEST_F(ExactNumbers, WholeVariantsPastInt64GoOnAsNumbers) {
  PascalUses = "SysUtils, Variants";
  ExpectRunsAsItsJudge({
      {"PascalScript",
       "var v, w: Variant; n: Int64;\r\n"
       "begin\r\n"
       "  v := 4611686018427387904; Print(VarToStr(v * 2)); Print(VarToStr(v + v));\r\n"
       "  v := 9223372036854775807; Print(VarToStr(v + 1)); Print(VarToStr(v * v));\r\n"
       "  n := -9223372036854775807; n := n - 1; v := n; Print(VarToStr(v - 2)); Print(VarToStr(v * (-1)));\r\n"
       "  v := 6000000000000000000; w := v; Print(VarToStr(v + w)); Print(VarToStr(w * 3 - v));\r\n"
       "  v := v + w; if v > 9223372036854775807 then Print('past');\r\n"
       "end.",
       "9.22337203685478E18\n9.22337203685478E18\n9.22337203685478E18\n8.50705917302346E37\n"
       "-9.22337203685478E18\n9.22337203685478E18\n1.2E19\n1.2E19\npast\n"},
      // JavaScript's numbers are doubles: the engine's agree past 2^63 (printed as a quotient both
      // write alike).
      {"JScript",
       "var d = 4611686018427387904; d = d * 2; Print(d / 1048576 / 1048576);\r\n"
       "var e = 9223372036854775807; e = e + 1; Print(e / 1048576 / 1048576);\r\n"
       "var m = -9223372036854775807; m = m - 2; Print(m / 1048576 / 1048576);\r\n"
       "var s = 6000000000000000000; Print((s + s) / 1000000000000); Print((s * 3) / 1000000000000);\r\n"
       "var i = 9223372036854775807; i++; Print(i / 1048576 / 1048576); Print(-(m - 1) / 1048576 / 1048576);\r\n",
       "8388608\n8388608\n-8388608\n12000000\n18000000\n8388608\n8388608\n"},
  });
  // The Pascal library's Variants have no Inc and wrap the negation of the lowest Int64; the
  // C-like and Basic-like families have no Variant of their own: these go by the same rule.
  const std::vector<JudgedRun> Rows = {
      {"PascalScript",
       "var v: Variant; n: Int64;\r\n"
       "begin n := -9223372036854775807; n := n - 1; v := n; Print(VarToStr(-v));\r\n"
       "  v := 9223372036854775807; Inc(v); Print(VarToStr(v)); v := n; Dec(v, 2); Print(VarToStr(v)); end.",
       "9.22337203685478E18\n9.22337203685478E18\n-9.22337203685478E18\n"},
      {"D++Uderir",
       "{ Variant v; v = 4611686018427387904; v = v * 2; Print(v); v = 9223372036854775807; v++; Print(v);\r\n"
       "  v = 6000000000000000000; v = v + v; Print(v); v = 9223372036854775807; v += 1; Print(v); }",
       "9.22337203685478E18\n9.22337203685478E18\n1.2E19\n9.22337203685478E18\n"},
      {"RiravUdevad",
       "Dim v\r\nv = 4611686018427387904\r\nv = v * 2\r\nPrint(v)\r\nv = 6000000000000000000\r\n"
       "Print(v + v)\r\nv = 9223372036854775807\r\nInc(v)\r\nPrint(v)\r\n",
       "9.22337203685478E18\n1.2E19\n9.22337203685478E18\n"},
      // Declared whole: the overflow check stays, at every road an operator takes.
      {"PascalScript", "var n: Int64; begin n := 4611686018427387904; n := n * 2; Print(n); end.",
       "raised EIntOverflow: Integer overflow\n"},
      {"PascalScript", "var n: Int64; begin n := 9223372036854775807; Print(n + 1); end.",
       "raised EIntOverflow: Integer overflow\n"},
      {"PascalScript", "var n: Int64; v: Variant; begin n := 4611686018427387904; v := (n + n) * 2; Print(v); end.",
       "raised EIntOverflow: Integer overflow\n"},
      {"PascalScript", "var n: Int64; begin n := -9223372036854775807; n := n - 1; n := -n; Print(n); end.",
       "raised EIntOverflow: Integer overflow\n"},
      {"PascalScript", "var n: Int64; begin n := -9223372036854775807; Dec(n, 2); Print(n); end.",
       "raised EIntOverflow: Integer overflow\n"},
      {"PascalScript", "var n: Int64; begin n := 9223372036854775807; Inc(n); Print(n); end.",
       "raised EIntOverflow: Integer overflow\n"},
      {"D++Uderir", "{ Int64 n; n = 9223372036854775807; n++; Print(n); }", "raised EIntOverflow: Integer overflow\n"},
      {"D++Uderir", "{ Int64 n; n = 4611686018427387904; n = n + n; Print(n); }", "raised EIntOverflow: Integer overflow\n"},
      {"RiravUdevad", "Dim n As Int64\r\nn = 4611686018427387904\r\nn = n * 2\r\nPrint(n)\r\n",
       "raised EIntOverflow: Integer overflow\n"},
      // A Variant in an operation with a declared Int64 goes on as a number.
      {"PascalScript", "var n: Int64; v: Variant; begin n := 4611686018427387904; v := 2; Print(VarToStr(n * v)); end.",
       "9.22337203685478E18\n"},
  };
  for (const JudgedRun& R : Rows) {
    SCOPED_TRACE(std::string(R.Syntax) + ": " + R.Text);
    EXPECT_EQ(Outcome(R.Syntax, R.Text), R.Printed);
  }
}

// Format's f, n and m write every digit of a number past 2^53, as the Pascal library does, where
// they wrote an exponent from 10^18 on (1.8446744073709552E19) and cut the digits past the 17th
// below it; n and m group the digits, m adds the currency sign. Below 2^53 they are as they were.
TEST_F(ExactNumbers, FormatWritesEveryDigitOfALargeNumber) {
  ExpectRunsAsItsJudge({
      {"PascalScript",
       "var d: Double;\r\nbegin\r\n"
       "  d := 18446744073709551616.0; Print(Format('%2.2f|%2.2n|%.0n|%f', [d, d, d, d]));\r\n"
       "  d := -9223372036854775808.0; Print(Format('%2.2f|%2.2n', [d, d]));\r\n"
       "  d := 1e22; Print(Format('%.1f|%.1n', [d, d]));\r\n"
       "  d := 999999999999999999.0; Print(Format('%.0f|%.0n', [d, d]));\r\n"
       "  d := 999999999999999872.0; Print(Format('%.2f|%.2n', [d, d]));\r\n"
       "  d := 123456789012.345; Print(Format('%2.2f|%2.2n|%.5f', [d, d, d]));\r\n"
       "  d := 0.125; Print(Format('%.2f|%.2n', [d, d]));\r\n"
       "end.",
       "18446744073709551616.00|18,446,744,073,709,551,616.00|18,446,744,073,709,551,616|18446744073709551616.00\n"
       "-9223372036854775808.00|-9,223,372,036,854,775,808.00\n"
       "10000000000000000000000.0|10,000,000,000,000,000,000,000.0\n"
       "1000000000000000000|1,000,000,000,000,000,000\n"
       "999999999999999872.00|999,999,999,999,999,872.00\n"
       "123456789012.35|123,456,789,012.35|123456789012.34500\n"
       "0.13|0.13\n"},
  });
  // The currency sign stands where the runtime's settings put it (the Pascal library on this
  // machine writes it after the amount), so m is not judged.
  struct Row {
    const char* Syntax;
    std::string Text;
    const char* Printed;
  };
  const std::vector<Row> Rows = {
      {"PascalScript",
       "var d: Double;\r\nbegin d := 18446744073709551616.0; Print(Format('%2.2m', [d])); Print(Format('%.1m', [-d])); end.",
       "$18,446,744,073,709,551,616.00\n($18,446,744,073,709,551,616.0)\n"},
      {"D++Uderir", "double d;\r\n{ d = 18446744073709551616.0; Print(Format(\"%2.2f %2.2n %2.2m\", [d, d, d])); }",
       "18446744073709551616.00 18,446,744,073,709,551,616.00 $18,446,744,073,709,551,616.00\n"},
      {"RiravUdevad", "Dim d As Double\r\nd = 18446744073709551616.0\r\nPrint(Format(\"%2.2f %2.2n %2.2m\", [d, d, d]))\r\n",
       "18446744073709551616.00 18,446,744,073,709,551,616.00 $18,446,744,073,709,551,616.00\n"},
      {"JScript", "var d = 18446744073709551616.0;\r\nPrint(Format(\"%2.2f %2.2n %2.2m\", [d, d, d]));\r\n",
       "18446744073709551616.00 18,446,744,073,709,551,616.00 $18,446,744,073,709,551,616.00\n"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(std::string(R.Syntax) + ": " + R.Text);
    EXPECT_EQ(Outcome(R.Syntax, R.Text), R.Printed);
  }
}

// Format and FormatFloat write the digits the double holds, rounded from its binary value: %.2f of
// 1234567.505 (1234567.50499999989...) printed 1234567.51 and 2.675 2.68, rounding a 15-digit
// decimal of them; %.17g of 2^63 printed 16 digits and the smallest subnormal -5.00E-324;
// FormatFloat kept 15 digits (9007199254740991 was 9,007,199,254,740,990.00). Judged by the
// Pascal compiler's library where it agrees; its FormatFloat keeps 15 digits and turns to an
// exponent past them where this library writes every digit the double holds to the places and
// the general format only past 18 integer digits, as the Pascal library does for an Extended,
// and its %.18g of a literal writes the literal's Extended: those rows are checked apart.
TEST_F(ExactNumbers, FormatAndFormatFloatWriteTheDigitsTheValueHolds) {
  ExpectRunsAsItsJudge({
      {"PascalScript",
       // Doubles in variables: the compiler would hand a literal over as an Extended.
       "var d, e, f, g, s: Double;\r\nbegin\r\n"
       "  d := 1234567.505; Print(Format('%.2f|%2.2n|%.17g', [d, d, d])); Print(FormatFloat('#,##0.00', d));\r\n"
       "  d := 9223372036854775808.0; Print(Format('%.17g|%.15g|%.0n', [d, d, d]));\r\n"
       "  s := -2.2250738585072014e-308; s := s / 4503599627370496.0; Print(Format('%.17g|%.2f', [s, s]));\r\n"
       "  d := 2.675; e := 1.005; f := 0.125; g := -0.125; Print(Format('%.2f|%.2f|%.2f|%.2f', [d, e, f, g]));\r\n"
       "  d := 0.1; e := 1 / 3; f := 1e23; Print(Format('%.17g|%.17g|%.17g', [d, e, f]));\r\n"
       "  d := 9007199254740991.0; Print(FormatFloat('#,##0.00', d)); Print(FormatFloat('0', d));\r\n"
       "  d := 2.675; e := 0.125; f := 1.0005;\r\n"
       "  Print(FormatFloat('0.00', d)); Print(FormatFloat('0.00', e)); Print(FormatFloat('0.000', f));\r\n"
       "end.",
       "1234567.50|1,234,567.50|1234567.5049999999\n1,234,567.50\n"
       "9.2233720368547758E18|9.22337203685478E18|9,223,372,036,854,775,808\n"
       "-4.9406564584124654E-324|0.00\n"
       "2.67|1.00|0.13|-0.13\n"
       "0.10000000000000001|0.33333333333333331|9.9999999999999992E22\n"
       "9,007,199,254,740,991.00\n9007199254740991\n2.67\n0.13\n1.000\n"},
  });
  const std::vector<JudgedRun> Rows = {
      {"PascalScript",
       "var d: Double;\r\nbegin\r\n"
       "  d := 123456789012345678.0; Print(FormatFloat('#,##0.00', d)); Print(FormatFloat('0', d));\r\n"
       "  Print(FormatFloat('0.###############', 1234567.505)); Print(Format('%.18g', [0.1]));\r\n"
       "  Print(FormatFloat('#,##0.00', 1e19)); Print(FormatFloat('0.00', 1e20));\r\n"
       "end.",
       "123,456,789,012,345,680.00\n123456789012345680\n1234567.504999999888241\n0.100000000000000006\n"
       "1E19\n1E20\n"},
      {"D++Uderir", "{ double d; d = 1234567.505; Print(Format(\"%.2f %.17g\", [d, 9223372036854775808.0])); }",
       "1234567.50 9.2233720368547758E18\n"},
      {"RiravUdevad", "Dim d As Double\r\nd = 9007199254740991.0\r\nPrint(FormatFloat(\"#,##0.00\", d))\r\n",
       "9,007,199,254,740,991.00\n"},
      {"JScript", "var d = 1234567.505; Print(Format(\"%.2f %.17g\", [d, 9223372036854775808.0]));",
       "1234567.50 9.2233720368547758E18\n"},
  };
  for (const JudgedRun& R : Rows) {
    SCOPED_TRACE(std::string(R.Syntax) + ": " + R.Text);
    EXPECT_EQ(Outcome(R.Syntax, R.Text), R.Printed);
  }
}

// Format and FormatFloat round the value the double holds once, at the places asked, in all four
// syntaxes. They rounded a 17-digit decimal of it again: %.2f of 0.995 (0.99499999999999999556)
// printed 1.00 and 37 of the cent halves to 2.995 went the wrong way; %.4f of 1e15/3 printed
// 333333333333333.3100 (the value 333333333333333.3125); FormatFloat wrote 2^59 as
// 576460752303423490. Judged by the Pascal compiler's library for Format (its FormatFloat
// keeps 15 digits).
TEST_F(ExactNumbers, FormatsRoundTheValueTheDoubleHoldsOnce) {
  std::string Halves;
  for (int Mills = centhalves::kFirst; Mills < centhalves::kEnd; Mills += centhalves::kStep)
    Halves += centhalves::Cents(Mills) + "|-" + centhalves::Cents(Mills) + ";";
  const std::string Printed = Halves + "\n0.43|333333333333333.3125|0.100000000000000006\n123456789012345.672\n";
  const std::string Whole = "576460752303423488|0.99\n", All = Printed + Whole;
  ExpectRunsAsItsJudge({
      {"PascalScript",
       "var d, e, f: Double; i: Integer; s: String;\r\nbegin\r\n"
       "  s := ''; for i := 0 to 299 do begin d := i * 10 + 5; d := d / 1000; s := s + Format('%.2f|%2.2n;', [d, -d]); end;\r\n"
       "  Print(s);\r\n"
       "  d := 14.50; d := d * 0.03; e := 1e15; e := e / 3; f := 0.1; Print(Format('%.2f|%.4f|%.18f', [d, e, f]));\r\n"
       "  d := 123456789012345.67; Print(Format('%12.3f', [d]));\r\n"
       "end.",
       Printed.c_str()},
  });
  const std::vector<JudgedRun> Rows = {
      {"PascalScript",
       "var d: Double;\r\nbegin d := 0.995;\r\n"
       "  Print(FormatFloat('0', 576460752303423488.0) + '|' + FormatFloat('#,##0.00', d)); end.",
       Whole.c_str()},
      {"D++Uderir",
       "{ double d, e; int i; String s; s = \"\";\r\n"
       "  for (i = 0; i < 300; i++) { d = i * 10 + 5; d = d / 1000; s = s + Format(\"%.2f|%2.2n;\", [d, -d]); }\r\n"
       "  Print(s); d = 14.50; d = d * 0.03; e = 1e15; e = e / 3; Print(Format(\"%.2f|%.4f|%.18f\", [d, e, 0.1]));\r\n"
       "  Print(Format(\"%12.3f\", [123456789012345.67]));\r\n"
       "  Print(FormatFloat(\"0\", 576460752303423488.0) + \"|\" + FormatFloat(\"#,##0.00\", 0.995)); }",
       All.c_str()},
      {"RiravUdevad",
       "Dim d As Double\r\nDim e As Double\r\nDim i\r\nDim s\r\ns = \"\"\r\n"
       "For i = 0 To 299\r\nd = i * 10 + 5\r\nd = d / 1000\r\ns = s + Format(\"%.2f|%2.2n;\", [d, -d])\r\nNext\r\n"
       "Print(s)\r\nd = 14.50\r\nd = d * 0.03\r\ne = 1e15\r\ne = e / 3\r\n"
       "Print(Format(\"%.2f|%.4f|%.18f\", [d, e, 0.1]))\r\nPrint(Format(\"%12.3f\", [123456789012345.67]))\r\n"
       "Print(FormatFloat(\"0\", 576460752303423488.0) + \"|\" + FormatFloat(\"#,##0.00\", 0.995))\r\n",
       All.c_str()},
      {"JScript",
       "var s = \"\"; var i; var d;\r\n"
       "for (i = 0; i < 300; i++) { d = (i * 10 + 5) / 1000; s = s + Format(\"%.2f|%2.2n;\", [d, -d]); }\r\n"
       "Print(s); Print(Format(\"%.2f|%.4f|%.18f\", [14.50 * 0.03, 1e15 / 3, 0.1]));\r\n"
       "Print(Format(\"%12.3f\", [123456789012345.67]));\r\n"
       "Print(FormatFloat(\"0\", 576460752303423488.0) + \"|\" + FormatFloat(\"#,##0.00\", 0.995));\r\n",
       All.c_str()},
  };
  for (const JudgedRun& R : Rows) {
    SCOPED_TRACE(std::string(R.Syntax) + ": " + R.Text);
    EXPECT_EQ(Outcome(R.Syntax, R.Text), R.Printed);
  }
}

// A text converted while the program runs reads as the same literal of the syntax. The JS-like
// "0x8000000000000000" * 1 was the most negative Int64 and "0xFFFFFFFFFFFFFFFF" * 1 was -1, where
// the literals and the JavaScript engine read 2^63 and 2^64; the Pascal-like StrToInt64 and
// StrToInt raised on hexadecimal texts whose literals wrap, as the Pascal compiler's run-time
// conversion wraps them too.
TEST_F(ExactNumbers, TextsConvertedAtRunTimeReadAsTheLiteralsOfTheirSyntax) {
  ExpectRunsAsItsJudge({
      {"JScript",
       "var Low = \"0x8000000000000000\", High = \"0xFFFFFFFFFFFFFFFF\", Past = \" 0x10000000000000000 \";\r\n"
       "Print(Low * 1 / 1048576 / 1048576);\r\n"
       "Print(High * 1 / 1048576 / 1048576);\r\n"
       "Print(High / 1048576 / 1048576);\r\n"
       "Print(-Low / 1048576 / 1048576);\r\n"
       "if (High > 0) Print(\"positive\");\r\n"
       "Print(Past / 1048576 / 1048576 / 1048576);\r\n"
       "var Small = \"0x10\", Top = \"0x7FFFFFFFFFFFFFFF\";\r\n"
       "Print(Small * 2); Print(Top - 0x7FFFFFFFFFFFFFFE);\r\n",
       "8388608\n16777216\n16777216\n-8388608\npositive\n16\n32\n0\n"},
      {"PascalScript",
       "begin\r\n"
       "  Print(StrToInt64('$8000000000000000')); Print(StrToInt64('$FFFFFFFFFFFFFFFF'));\r\n"
       "  Print(StrToInt('$FFFFFFFF')); Print(StrToInt('$80000000')); Print(StrToInt('0xFFFFFFFF'));\r\n"
       "  Print(StrToInt('-$80000000')); Print(StrToInt('$7FFFFFFF')); Print(StrToInt64('-$1'));\r\n"
       "  Print(StrToInt64('9223372036854775807'));\r\n"
       "end.",
       "-9223372036854775808\n-1\n-1\n-2147483648\n-1\n-2147483648\n2147483647\n-1\n9223372036854775807\n"},
  });
  // The Basic-like syntax writes "0x" as the JS-like does (no Basic family compiler to ask).
  EXPECT_EQ(Outcome("RiravUdevad", "Low = \"0x8000000000000000\"\r\nPrint(Low * 1 / 1048576 / 1048576)\r\n"), "8388608\n");
  // Past the type's bits, and decimal texts past its range, stay refused (the Pascal compiler's
  // StrToInt cuts $100000000 to 0; a value is never cut here).
  struct Raised {
    const char* Text;
    const char* Printed;
  };
  const std::vector<Raised> Cases = {
      {"begin Print(StrToInt('$100000000')); end.", "raised EConvertError: '$100000000' is not a valid integer value\n"},
      {"begin Print(StrToInt64('$10000000000000000')); end.",
       "raised EConvertError: '$10000000000000000' is not a valid integer value\n"},
      {"begin Print(StrToInt('2147483648')); end.", "raised EConvertError: '2147483648' is not a valid integer value\n"},
      {"begin Print(StrToInt('$')); end.", "raised EConvertError: '$' is not a valid integer value\n"},
      {"begin Print(ValidInt('$FFFFFFFF')); Print(ValidInt('$100000000')); end.", "True\nFalse\n"},
  };
  for (const Raised& C : Cases) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(Outcome("PascalScript", C.Text), C.Printed);
  }
}

// What a var parameter writes must reach a variable that keeps it: a read-only property handed to
// one ran and the write was dropped, and a Pascal-like for loop's variable handed to one ran
// while the loop went on with its own count. Both are the Pascal compiler's compile errors at the
// argument now. The C-like for loop reads its variable at each step, as C++ does, and takes it.
TEST_F(ExactNumbersWithClasses, AReadOnlyPropertyOrAForLoopVariableIsNoVarArgument) {
  CppReference = true;
  const std::string Put = "procedure Put(var x: Integer); begin x := 5; end;\r\n";
  struct Refused {
    std::string Text;
    const char* Error;
  };
  const std::vector<Refused> Cases = {
      {"var L: TStringList;\r\n" + Put + "begin L := TStringList.Create; Put(L.Count); L.Free; end.",
       "Can't take the address of constant expressions at 3:36"},
      {"var i: Integer;\r\n" + Put + "begin for i := 1 to 3 do Put(i); end.", "Illegal assignment to for-loop variable \"i\" at 3:30"},
      {"var i: Integer;\r\nbegin\r\n  for i := 3 downto 1 do Inc(i);\r\nend.", "Illegal assignment to for-loop variable \"i\" at 3:30"},
      {"var i, j: Integer;\r\n" + Put + "begin for i := 1 to 2 do for j := 1 to 2 do begin Put(j); Put(i); end; end.",
       "Illegal assignment to for-loop variable \"j\" at 3:55"},
  };
  for (const Refused& C : Cases) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(Outcome("PascalScript", C.Text), C.Error);
    const std::string Judge = Reference("PascalScript", C.Text);
    if (!Judge.empty()) {
      EXPECT_EQ(Judge.rfind("failed: ", 0), 0u) << "the reference ran it: " << Judge;
    }
  }
  ExpectRunsAsItsJudge({
      // After its loop the variable is a variable again; a property is read by value.
      {"PascalScript",
       "var i, n: Integer; L: TStringList;\r\n" + Put +
           "procedure Show(x: Integer); begin Print(x); end;\r\n"
           "begin for i := 1 to 2 do Show(i); Put(i); Print(i);\r\n"
           "  L := TStringList.Create; L.Add('a'); Show(L.Count); n := L.Count; Put(n); Print(n); L.Free; end.",
       "1\n2\n5\n1\n5\n"},
      {"D++Uderir", "{ for (i = 1; i <= 3; i++) { Put(i); Print(i); } }", "5\n",
       "int i;\r\nvoid Put(int &x) { x = 5; }\r\n"},
  });
}
