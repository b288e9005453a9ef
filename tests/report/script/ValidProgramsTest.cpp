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

  struct Case {
    const char* Syntax;
    std::string Text;  // the C-like main block
    const char* Printed;
    std::string CGlobals = "";  // the C-like declarations before the main block
  };

  void ExpectRunsAsItsJudge(const std::vector<Case>& Cases) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(std::string(C.Syntax) + ": " + C.CGlobals + C.Text);
      EXPECT_EQ(Outcome(C.Syntax, C.CGlobals + C.Text), C.Printed);
      const std::string Judge = Reference(C.Syntax, C.Text, C.CGlobals);
      if (!Judge.empty()) {
        EXPECT_EQ(Judge, C.Printed);
      }
    }
  }
};

const std::string kBom = "\xEF\xBB\xBF";

} // namespace

// ";" alone is a statement wherever a statement may stand, and after a block, a function or the
// C-like main block. Before, each was "Statement expected", "'{' expected" or "End of script
// expected" at that ";".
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
