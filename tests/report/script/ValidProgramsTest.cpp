// Programs each family's own language runs, which the grammars and type rules refused: empty
// statements, a byte-order mark before the text, a whole number past 32 bits stored as a Double.
// Each runs here and prints what the family's reference language prints (node for the JS-like,
// gcc for the C-like, fpc for the Pascal-like) where one is installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/script/PrintingScript.h"

namespace {

class ValidPrograms : public JudgedScriptTest {
protected:
  ValidPrograms() : JudgedScriptTest("sc_valid_") {}
};

const std::string kBom = "\xEF\xBB\xBF";

} // namespace

// ";" alone is a statement wherever a statement may stand, and after a block, a function or the
// C-like main block. Before, the JS-like ones were "Statement expected" at that ";", and the
// C-like ones outside the main block "'{' expected" or "End of script expected" (inside it they
// ran already).
TEST_F(ValidPrograms, EmptyStatementsRunAsTheirFamilyRunsThem) {
  ExpectRunsAsItsJudge({
      {"JScript", "Print(\"a\");;\r\nPrint(\"b\");", "a\nb\n"},
      {"JScript", ";\r\nPrint(1);\r\n;\r\n", "1\n"},
      {"JScript", "var i;\r\nfor (i = 0; i < 3; i = i + 1);\r\nPrint(i);", "3\n"},
      {"JScript", "var i = 0;\r\nwhile (i > 0);\r\nif (i == 0); else Print(\"else\");\r\nPrint(\"end\");", "end\n"},
      {"JScript", "if (1 > 2) Print(\"then\"); else ;\r\ndo ; while (false);\r\nPrint(\"end\");", "end\n"},
      {"JScript", "function F() { ; return 2;; };\r\n{ ; }\r\nPrint(F());", "2\n"},
      {"JScript", "switch (2) { case 1: ; default: Print(\"default\"); }", "default\n"},
      {"D++Uderir", "{ ; Print(1); ;; }", "1\n"},
      {"D++Uderir", "{ Print(1); };", "1\n"},
      {"D++Uderir", "{ Print(1); };\r\n;\r\n", "1\n"},
      {"D++Uderir", "{ F(); }", "2\n", "void F() { Print(2); };\r\n"},
      {"D++Uderir", "{ Print(n); }", "3\n", "int n = 3;;\r\n;\r\n"},
      {"D++Uderir", "{ int i; for (i = 0; i < 3; i++); Print(i); }", "3\n"},
      {"D++Uderir", "{ if (1) { Print(1); }; while (0) { }; if (0) ; else Print(2); }", "1\n2\n"},
      {"D++Uderir", "{ switch (1) { case 1: ; } do ; while (0); Print(3); }", "3\n"},
  });
}

// Editors start a file with a byte-order mark (U+FEFF): before the text it is skipped in every
// syntax, and positions count from the character after it, as the editor shows them. Before,
// the mark and the first word were read as one name.
TEST_F(ValidPrograms, AByteOrderMarkBeforeTheTextIsSkipped) {
  ExpectRunsAsItsJudge({
      {"JScript", kBom + "Print(1);", "1\n"},
      {"JScript", kBom + "// only a comment", ""},
      {"D++Uderir", kBom + "{ Print(1); }", "1\n"},
      {"PascalScript", kBom + "begin Print(1); end.", "1\n"},
      {"PascalScript", kBom + "var n: Integer;\r\nbegin n := 2; Print(n); end.", "2\n"},
      {"RiravUdevad", kBom + "Print(1)\r\n", "1\n"},
      {"RiravUdevad", kBom + "' only a comment\r\n", ""},
  });
  // What the reference languages do not read: an empty C-like text, the language line, and slips,
  // named where the editor shows them.
  const std::vector<JudgedRun> Unjudged = {
      {"D++Uderir", kBom, ""},
      {"PascalScript", kBom + "#language JScript\r\nPrint(1);", "1\n"},
      {"JScript", kBom + "}", "Statement expected at 1:1"},
      {"D++Uderir", kBom + "{ Print(1) }", "';' expected at 1:12"},
      {"PascalScript", kBom + "begin x := ; end.", "Expression expected at 1:12"},
      {"RiravUdevad", kBom + "Next\r\n", "Statement expected at 1:1"},
  };
  for (const JudgedRun& C : Unjudged) {
    SCOPED_TRACE(std::string(C.Syntax) + ": " + C.Text);
    EXPECT_EQ(Outcome(C.Syntax, C.Text), C.Printed);
  }
}

// A unit's text that starts with the mark, as a host hands it over, in each syntax.
TEST_F(ValidPrograms, AUnitsByteOrderMarkIsSkipped) {
  struct UnitCase {
    const char* Syntax;
    const char* Unit;
    const char* Main;
  };
  const UnitCase Cases[] = {
      {"PascalScript", "function Twice(x: Integer): Integer; begin Result := x * 2; end;\r\nbegin end.",
       "uses 'twice';\r\nbegin Print(Twice(21)); end."},
      {"D++Uderir", "int Twice(int x) { return x * 2; }\r\n{ }", "#include \"twice\"\r\n{ Print(Twice(21)); }"},
      {"JScript", "function Twice(x) { return x * 2; }", "import \"twice\"\r\nPrint(Twice(21));"},
      {"RiravUdevad", "Function Twice(x)\r\n  Return x * 2\r\nEnd Function\r\n", "Imports \"twice\"\r\nPrint(Twice(21))\r\n"},
  };
  std::string UnitText;
  S.OnGetUnit = [&UnitText](TscScript*, const std::string&, std::string& Text) { Text = UnitText; };
  for (const UnitCase& C : Cases) {
    SCOPED_TRACE(C.Syntax);
    UnitText = kBom + C.Unit;
    EXPECT_EQ(Outcome(C.Syntax, C.Main), "42\n");
  }
}

// A whole number past 32 bits, written or held by an Int64, goes into a floating variable,
// parameter, result or initial value, and meets a floating value in arithmetic and comparisons,
// as a smaller whole number does. Before, each was the compile error "Incompatible types:
// 'Extended', 'Int64'".
TEST_F(ValidPrograms, WholeNumbersPastThirtyTwoBitsGoIntoFloatingVariables) {
  ExpectRunsAsItsJudge({
      {"PascalScript",
       "var d: Double; e: Extended; r: Real; n: Int64;\r\n"
       "begin\r\n"
       "  d := 5000000000; Print(d);\r\n"
       "  n := 9000000000; d := n; Print(d); e := n * 2; Print(e); r := -n; Print(r);\r\n"
       "  d := 2.5; d := d + n; Print(d); Print(d + n); if d > n then Print('more');\r\n"
       "end.",
       "5000000000\n9000000000\n18000000000\n-9000000000\n9000000002.5\n18000000002.5\nmore\n"},
      {"PascalScript",
       "const Big = 6000000000;\r\n"
       "var d: Double = 7000000000; n: Int64;\r\n"
       "function Half(x: Double): Double; begin Result := x / 2; end;\r\n"
       "function Whole: Double; begin Result := Big; end;\r\n"
       "begin\r\n"
       "  n := 9000000000; Print(d); Print(Half(5000000000)); Print(Half(n)); Print(Whole);\r\n"
       "  Print(Sqrt(10000000000));\r\n"
       "end.",
       "7000000000\n2500000000\n4500000000\n6000000000\n100000\n"},
      {"D++Uderir",
       "{\r\n"
       "  d = 5000000000; Print(d);\r\n"
       "  n = 9000000000; d = n; Print(d); d = n * 2; Print(d); f = 10000000000; Print(f);\r\n"
       "  d = 2.5; d += n; Print(d); Print(d + n); if (d > n) Print(\"more\");\r\n"
       "}",
       "5000000000\n9000000000\n18000000000\n10000000000\n9000000002.5\n18000000002.5\nmore\n",
       "double d; float f; Int64 n;\r\n"},
      {"D++Uderir", "{ n = 9000000000; Print(d); Print(Half(5000000000)); Print(Half(n)); Print(Whole()); }",
       "7000000000\n2500000000\n4500000000\n6000000000\n",
       "double d = 7000000000; Int64 n;\r\n"
       "double Half(double x) { return x / 2; }\r\n"
       "double Whole() { return 6000000000; }\r\n"},
  });
}
