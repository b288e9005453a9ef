// A number with an exponent and no fraction (1e3, 2E-1, 5e0) is that number in every syntax, and
// a hexadecimal number keeps its digits E. The JS-like program is run by node as it stands, the
// C-like one built by gcc with a main function around its main block; the Pascal-like one is
// among the Free Pascal comparisons. The Basic-like syntax reads numbers as its family does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/report/script/PrintingScript.h"

namespace {

class Exponents : public JudgedScriptTest {
protected:
  Exponents() : JudgedScriptTest("sc_exponents_") {}
};

// What each program prints: before, the JS-like syntax printed 1 for 1e3 and ended the program
// at "x = 2E-1" without a word; the other syntaxes refused 1e3.
const char* const kPrinted = "0.2\n1000\n5\n1500\n999\n-0.05\n483\nafter\n";

} // namespace

TEST_F(Exponents, JSLikeNumbersWithAnExponentAreThoseNumbers) {
  const std::string Program =
      "var x = 2E-1;\n"
      "Print(x); Print(1e3); Print(5e0); Print(1.5e3); Print(1e3-1); Print(-5e-2); Print(0x1E3);\n"
      "Print(\"after\");\n";
  S.SyntaxType = "JScript";
  EXPECT_EQ(Run(Program), kPrinted);
  if (!Have("node")) GTEST_SKIP() << "node is installed by scripts/test";
  const std::string File = Write("exponents.js", "function Print(v) { console.log(String(v)); }\n" + Program);
  EXPECT_EQ(Shell("node " + File), kPrinted);
}

TEST_F(Exponents, CLikeNumbersWithAnExponentAreThoseNumbers) {
  const std::string Declarations = "float x;\n";
  const std::string Body =
      "  x = 2E-1;\n"
      "  Print(x); Print(1e3); Print(5e0); Print(1.5e3); Print(1e3-1); Print(-5e-2); Print(0x1E3);\n"
      "  Print(\"after\");\n";
  S.SyntaxType = "D++Uderir";
  EXPECT_EQ(Run(Declarations + "{\n" + Body + "}\n"), kPrinted);
  if (!Have("gcc")) GTEST_SKIP() << "gcc is installed by scripts/test";
  const std::string Prelude =
      "#include <stdio.h>\n"
      "static void PrintS(const char* s) { puts(s); }\n"
      "static void PrintI(long long i) { printf(\"%lld\\n\", i); }\n"
      "static void PrintD(double d) { printf(\"%g\\n\", d); }\n"
      "#define Print(x) _Generic((x), char*: PrintS, const char*: PrintS, float: PrintD, double: PrintD, "
      "default: PrintI)(x)\n";
  const std::string Source = Write("exponents.c", Prelude + Declarations + "int main(void) {\n" + Body + "  return 0;\n}\n");
  const std::string Exe = (Dir / "exponents").string();
  ASSERT_EQ(Shell("gcc -std=c11 -o " + Exe + " " + Source), "");
  EXPECT_EQ(Shell(Exe), kPrinted);
}

TEST_F(Exponents, PascalLikeAndBasicLikeNumbersWithAnExponentAreThoseNumbers) {
  S.SyntaxType = "PascalScript";
  EXPECT_EQ(Run("var x: Double;\n"
                "begin\n"
                "  x := 2E-1;\n"
                "  Print(x); Print(1e3); Print(5e0); Print(1.5e3); Print(1e3-1); Print(-5e-2); Print($1E3);\n"
                "  Print('after');\n"
                "end."),
            kPrinted);
  S.SyntaxType = "RiravUdevad";
  EXPECT_EQ(Run("Dim x = 2E-1\n"
                "Print(x) : Print(1e3) : Print(5e0) : Print(1.5e3) : Print(1e3-1) : Print(-5e-2) : Print(0x1E3)\n"
                "Print(\"after\")\n"),
            kPrinted);
}
