// Numbers that must come through a call or a conversion as they went in: a var parameter takes a
// variable of its own type only, and a text converted while the program runs reads as the same
// literal of the syntax. Where the family's reference language is on the machine (fpc for the
// Pascal-like, node for the JS-like, gcc for the C-like), it judges the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/script/PrintingScript.h"

namespace {

class ExactNumbers : public JudgedScriptTest {
protected:
  ExactNumbers() : JudgedScriptTest("sc_exact_") {}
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
  // An Integer variable keeps going into a var Int64 or Double, which hold its every value (the
  // Pascal compiler asks for the exact type there too; here it ran before and runs on).
  EXPECT_EQ(Outcome("PascalScript",
                    "var n: Integer;\r\nprocedure Grow(var x: Int64); begin x := x + 1; end;\r\n"
                    "procedure Half(var d: Double); begin d := d / 2; end;\r\n"
                    "begin n := 41; Grow(n); Print(n); Half(n); Print(n); end."),
            "42\n21\n");
  EXPECT_EQ(Outcome("D++Uderir", "int n;\r\nvoid Half(double &d) { d = d / 2; }\r\n{ n = 42; Half(n); Print(n); }"), "21\n");
  EXPECT_EQ(Outcome("RiravUdevad", "Dim n As Integer\r\nSub Half(ByRef d As Double)\r\n  d = d / 2\r\nEnd Sub\r\nn = 42\r\nHalf(n)\r\nPrint(n)\r\n"),
            "21\n");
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
