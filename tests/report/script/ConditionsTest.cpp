// The truth of a condition (if, while, do ... while, for) in each syntax, against the family's
// reference language: the JS-like programs are run by node as they stand, the C-like ones built
// by gcc with a main function around their main block, and the Pascal-like ones are among the
// Free Pascal comparisons. The Basic-like syntax follows the family's documented rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/report/script/PrintingScript.h"

namespace {

class Conditions : public JudgedScriptTest {
protected:
  Conditions() : JudgedScriptTest("sc_conditions_") {}
};

// Each helper reports the truth its statement finds for x: "T" or "F", so every value is tried
// by if, by "!!", by while, by do ... while and by for.
const char* kJSHelpers =
    "function ByIf(x) { if (x) return \"T\"; else return \"F\"; }\n"
    "function ByNotNot(x) { if (!!x) return \"T\"; return \"F\"; }\n"
    "function ByWhile(x) { var c = 0; while (x) { c++; x = 0; } if (c == 1) return \"T\"; return \"F\"; }\n"
    "function ByDoWhile(x) { var c = 0; do { c++; if (c > 1) break; } while (x); if (c == 2) return \"T\"; return \"F\"; }\n"
    "function ByFor(x) { var c; for (c = 0; x; c++) x = 0; if (c == 1) return \"T\"; return \"F\"; }\n"
    "function Show(name, x) { Print(name + \" \" + ByIf(x) + ByNotNot(x) + ByWhile(x) + ByDoWhile(x) + ByFor(x)); }\n";

} // namespace

// Every kind of value as a JS-like condition: "0" and "false" are true texts, null, an unassigned
// variable and the empty text are false, an array is true, and "&&" / "||" hand their deciding
// operand to the condition. Before, a text stopped the script and "0" was false.
TEST_F(Conditions, JSLikeConditionsTakeJavaScriptsTruth) {
  const std::string Program = std::string(kJSHelpers) +
                              "var s = \"abc\", z = \"0\", f = \"false\", e = \"\", n = null, u, k = 1, a = [1, 2];\n"
                              "Show(\"text\", s); Show(\"zero text\", z); Show(\"false text\", f); Show(\"empty text\", e);\n"
                              "Show(\"null\", n); Show(\"unassigned\", u); Show(\"array\", a);\n"
                              "Show(\"five\", 5); Show(\"zero\", 0); Show(\"half\", 0.5); Show(\"minus zero\", -0.0);\n"
                              "Show(\"minus three\", -3); Show(\"true\", 1 < 2); Show(\"false\", 2 < 1);\n"
                              "Show(\"number and text\", k && s); Show(\"number and empty\", k && e); Show(\"null or zero text\", n || z);\n"
                              "if (\"0\") Print(\"literal zero text taken\"); else Print(\"literal zero text skipped\");\n"
                              "while (s) { Print(\"while over a text\"); s = \"\"; }\n"
                              "if (k - 1) Print(\"difference taken\"); else Print(\"difference skipped\");\n";
  const std::string Expected =
      "text TTTTT\nzero text TTTTT\nfalse text TTTTT\nempty text FFFFF\nnull FFFFF\nunassigned FFFFF\n"
      "array TTTTT\nfive TTTTT\nzero FFFFF\nhalf TTTTT\nminus zero FFFFF\nminus three TTTTT\ntrue TTTTT\n"
      "false FFFFF\nnumber and text TTTTT\nnumber and empty FFFFF\nnull or zero text TTTTT\n"
      "literal zero text taken\nwhile over a text\ndifference skipped\n";
  S.SyntaxType = "JScript";
  EXPECT_EQ(Run(Program), Expected);
  if (!Have("node")) GTEST_SKIP() << "node is installed by scripts/test";
  const std::string File = Write("conditions.js", "function Print(v) { console.log(String(v)); }\n" + Program);
  EXPECT_EQ(Shell("node " + File), Expected);
}

// Numbers as C-like conditions, as C takes them: true when not zero, in if, while, do ... while
// and for, also a float and an arithmetic result.
TEST_F(Conditions, CLikeNumberConditionsAreTrueWhenNotZero) {
  const std::string Declarations =
      "int n; int k; float d;\n"
      "void Show(int x) { if (x) Print(\"T\"); else Print(\"F\"); }\n";
  const std::string Body =
      "  Show(5); Show(-1); Show(0); Show(7 - 7); Show(7 % 2);\n"
      "  d = 0.5; if (d) Print(\"half T\"); else Print(\"half F\");\n"
      "  d = -0.0; if (d) Print(\"minus zero T\"); else Print(\"minus zero F\");\n"
      "  n = 3; k = 0; while (n) { n--; k++; } Print(k);\n"
      "  n = 2; k = 0; do { k++; n--; } while (n); Print(k);\n"
      "  k = 0; for (n = 4; n; n--) k++; Print(k);\n"
      "  d = 0.75; k = 0; while (d) { d = d - 0.25; k++; } Print(k);\n"
      "  n = 12; if (n - 12) Print(\"difference T\"); else Print(\"difference F\");\n"
      "  n = 1; k = 2; if (n && k) Print(\"both T\"); else Print(\"both F\");\n";
  const std::string Expected = "T\nT\nF\nF\nT\nhalf T\nminus zero F\n3\n2\n4\n3\ndifference F\nboth T\n";
  S.SyntaxType = "D++Uderir";
  EXPECT_EQ(Run(Declarations + "{\n" + Body + "}\n"), Expected);
  if (!Have("gcc")) GTEST_SKIP() << "gcc is installed by scripts/test";
  const std::string Prelude =
      "#include <stdio.h>\n"
      "static void PrintS(const char* s) { puts(s); }\n"
      "static void PrintI(long long i) { printf(\"%lld\\n\", i); }\n"
      "#define Print(x) _Generic((x), char*: PrintS, const char*: PrintS, default: PrintI)(x)\n";
  const std::string Source = Write("conditions.c", Prelude + Declarations + "int main(void) {\n" + Body + "  return 0;\n}\n");
  const std::string Exe = (Dir / "conditions").string();
  ASSERT_EQ(Shell("gcc -std=c11 -o " + Exe + " " + Source), "");
  EXPECT_EQ(Shell(Exe), Expected);
}

// C has no truth of a text; the C-like conditions read a text and Null as its "!" does: the
// empty text and Null are false, any other text true. Before, a text stopped the script.
TEST_F(Conditions, CLikeTextConditionsFollowItsNot) {
  ExpectRuns({
      {"D++Uderir",
       "int k;\n"
       "{\n"
       "  if (\"abc\") Print(\"text T\"); else Print(\"text F\");\n"
       "  if (\"0\") Print(\"zero text T\"); else Print(\"zero text F\");\n"
       "  if (\"\") Print(\"empty T\"); else Print(\"empty F\");\n"
       "  if (Null) Print(\"null T\"); else Print(\"null F\");\n"
       "  k = 1; if (k && \"abc\") Print(\"and T\"); else Print(\"and F\");\n"
       "  if (!\"abc\") Print(\"not T\"); else Print(\"not F\");\n"
       "}",
       "text T\nzero text T\nempty F\nnull F\nand T\nnot F\n"},
  });
}

// The Basic-like syntax: a number is true when it is not zero, a text that reads as a number or
// as True/False counts as that, and any other text is a type mismatch that stops the script.
TEST_F(Conditions, BasicLikeConditionsFollowTheFamilysConversions) {
  ExpectRuns({
      {"RiravUdevad",
       "Dim n\n"
       "Function Truth(x)\n"
       "  If x Then\n"
       "    Return \"T\"\n"
       "  Else\n"
       "    Return \"F\"\n"
       "  End If\n"
       "End Function\n"
       "Print(\"five \" & Truth(5))\n"
       "Print(\"zero \" & Truth(0))\n"
       "Print(\"minus one \" & Truth(-1))\n"
       "Print(\"half \" & Truth(0.5))\n"
       "Print(\"one text \" & Truth(\"1\"))\n"
       "Print(\"zero text \" & Truth(\"0\"))\n"
       "Print(\"true text \" & Truth(\"True\"))\n"
       "n = 3\n"
       "While n\n"
       "  n = n - 1\n"
       "Wend\n"
       "Print(n)\n"
       "Print(\"text \" & Truth(\"abc\"))\n",
       "five T\nzero F\nminus one T\nhalf T\none text T\nzero text F\ntrue text T\n0\n"
       "raised EVariantTypeCastError: Could not convert variant of type (String) into type (Boolean)\n"},
  });
}
