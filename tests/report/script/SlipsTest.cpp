// Slips in a script's text, in each syntax: text after what the main program reads and block
// comments left open are compile errors naming their line and column, never a program cut short
// that runs as if all went well. Where the family's reference language refuses the same text
// (node for the JS-like, gcc for the C-like, fpc for the Pascal-like), it is asked too; the
// programs that must still run are run by it and print the same.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/report/script/PrintingScript.h"

namespace {

struct Slip {
  const char* Syntax;
  const char* Text;
  const char* Error;  // "message at line:column"
  bool Refused;       // the reference language refuses the text too
};

class Slips : public JudgedScriptTest {
protected:
  Slips() : JudgedScriptTest("sc_slips_") {}

  // Each text fails with its message, and the reference refuses it too where it is asked.
  void ExpectRefused(const std::vector<Slip>& Cases) {
  for (const Slip& C : Cases) {
    SCOPED_TRACE(std::string(C.Syntax) + ": " + C.Text);
    EXPECT_EQ(Outcome(C.Syntax, C.Text), C.Error);
    if (!C.Refused) continue;
    const std::string Judge = Reference(C.Syntax, C.Text);
    if (!Judge.empty()) {
      EXPECT_EQ(Judge.rfind("failed: ", 0), 0u) << "the reference ran it: " << Judge;
    }
  }
  }
};

} // namespace

// Each slip was a program cut short at it that ran with success before (or, for a text that is
// only an open comment, the empty program). A stray closing bracket, an operator the syntax does
// not have, a block comment left open and one that tries to nest.
TEST_F(Slips, TextAfterTheMainProgramAndOpenCommentsAreCompileErrors) {
  const std::vector<Slip> Cases = {
      {"JScript", "Print(\"start\"); } Print(\"end\");", "Statement expected at 1:17", true},
      {"JScript", "Print(\"start\");\r\n) Print(\"end\");", "Statement expected at 2:1", true},
      {"JScript", "var n = 7;\r\nn %= 4;\r\nPrint(n);", "Statement expected at 2:3", false},  // no %= here
      {"JScript", "var k = 5; k %= 2; function Twice(x) { return x * 2; }", "Statement expected at 1:14", false},
      {"JScript", "Print(1);\r\n/* never closed\r\nPrint(2);", "Unterminated comment at 2:1", true},
      {"JScript", "/* never closed", "Unterminated comment at 1:1", true},
      {"JScript", "/* one /* two */ */ Print(1);", "Statement expected at 1:18", true},
      {"JScript", "Print(1);\r\n/* one /* two */ */", "Statement expected at 2:18", true},
      {"JScript", "function F() { Print(1); }} F();", "Statement expected at 1:27", true},
      {"D++Uderir", "{ Print(\"start\"); } Print(\"end\");", "End of script expected at 1:21", true},
      {"D++Uderir", "{ Print(1); }\r\n}", "End of script expected at 2:1", true},
      {"D++Uderir", "/* never closed", "Unterminated comment at 1:1", true},
      {"D++Uderir", "{ Print(1); }\r\n/* never closed", "Unterminated comment at 2:1", true},
      {"D++Uderir", "{ Print(1); /* never closed }", "Unterminated comment at 1:13", true},
      {"D++Uderir", "{ Print(1); } /* one /* two */ */", "End of script expected at 1:32", true},
      {"PascalScript", "{ never closed", "Unterminated comment at 1:1", true},
      {"PascalScript", "(* never closed", "Unterminated comment at 1:1", true},
      {"PascalScript", "begin\r\n  Print(1); { never closed\r\nend.", "Unterminated comment at 2:13", true},
      {"PascalScript", "begin Print(1); { one { two } } end.", "';' expected at 1:31", true},
      // Past the final full stop only the comment right after it is read, as the family's compilers do.
      {"PascalScript", "begin Print(1); end. { never closed", "Unterminated comment at 1:22", true},
      {"RiravUdevad", "Print(\"start\")\r\n}\r\nPrint(\"end\")\r\n", "Statement expected at 2:1", false},
      {"RiravUdevad", "x = 1\r\nEnd If\r\nPrint(x)\r\n", "Statement expected at 2:1", false},
      {"RiravUdevad", "Next\r\nPrint(1)\r\n", "Statement expected at 1:1", false},
      {"RiravUdevad", "Print(1)\r\n/\\ never closed\r\n", "Unterminated comment at 2:1", false},
      {"RiravUdevad", "/\\ never closed", "Unterminated comment at 1:1", false},
  };
  ExpectRefused(Cases);
}

// A number that runs into a letter, a digit it cannot read or '_' is a compile error at the
// number. Before, the JS-like syntax cut the number there and ran the rest as a statement of its
// own (1e gave 1, 1_000 gave 1, 0b101 gave 0); the other syntaxes refused at what followed.
TEST_F(Slips, NumbersRunningIntoLettersAreCompileErrors) {
  const std::vector<Slip> Cases = {
      {"JScript", "var x = 1e;\r\nPrint(x);", "Invalid number at 1:9", true},
      {"JScript", "var x = 1ee3;\r\nPrint(x);", "Invalid number at 1:9", true},
      {"JScript", "function F() { return 2e; }\r\nPrint(F());", "Invalid number at 1:23", true},
      {"JScript", "Print(1);\r\nvar x = 12abc;\r\nPrint(x);", "Invalid number at 2:9", true},
      {"JScript", "var x = 0x1G;", "Invalid number at 1:9", true},
      {"JScript", "var x = 0x;", "Invalid number at 1:9", true},
      {"JScript", "var x = 1.5e3z;", "Invalid number at 1:9", true},
      // The JavaScript engine reads these two as 1000 and 5; here, as in the other syntaxes,
      // they are refused, never read as 1 and 0.
      {"JScript", "var x = 1_000;\r\nPrint(x);", "Invalid number at 1:9", false},
      {"JScript", "var x = 0b101;\r\nPrint(x);", "Invalid number at 1:9", false},
      {"D++Uderir", "{ Print(1e); }", "Invalid number at 1:9", true},
      {"D++Uderir", "{ Print(12abc); }", "Invalid number at 1:9", true},
      {"D++Uderir", "{ Print(1_000); }", "Invalid number at 1:9", true},
      {"D++Uderir", "{\r\n  Print(0x1G);\r\n}", "Invalid number at 2:9", true},
      {"D++Uderir", "{ Print(0b101); }", "Invalid number at 1:9", false},  // gcc takes it as its own extension
      {"PascalScript", "begin Print(1e); end.", "Invalid number at 1:13", true},
      {"PascalScript", "begin Print(1ee3); end.", "Invalid number at 1:13", true},
      {"PascalScript", "begin Print(12abc); end.", "Invalid number at 1:13", true},
      {"PascalScript", "begin Print(1_000); end.", "Invalid number at 1:13", true},
      {"PascalScript", "begin Print(0b101); end.", "Invalid number at 1:13", true},
      {"PascalScript", "begin Print($FFG); end.", "Invalid number at 1:13", true},
      {"PascalScript", "var x: Integer;\r\nbegin if 1 = 2 then x := 1else x := 2; Print(x); end.", "Invalid number at 2:26", true},
      {"RiravUdevad", "x = 1e\r\nPrint(x)\r\n", "Invalid number at 1:5", false},
      {"RiravUdevad", "x = 12abc\r\n", "Invalid number at 1:5", false},
      {"RiravUdevad", "x = 1_000\r\n", "Invalid number at 1:5", false},
      {"RiravUdevad", "x = 0b101\r\n", "Invalid number at 1:5", false},
      {"RiravUdevad", "Print(0x1G)\r\n", "Invalid number at 1:7", false},
  };
  ExpectRefused(Cases);
}

// A number that runs into letters as an operator's right operand is the same error at the
// number. Before, the operator failed with its operand and the grammar named the operator's place
// with what it wanted there: "';' expected at 4:10" for the Pascal-like "x := x * 1e;" (the
// number is at 4:12), "Statement expected" in the JS-like, "';' expected" in the C-like, "End of
// line expected" in the Basic-like.
TEST_F(Slips, NumbersRunningIntoLettersAfterAnOperatorAreCompileErrorsAtTheNumber) {
  const std::vector<Slip> Cases = {
      {"PascalScript", "var x: Double;\r\nbegin\r\n  x := 1;\r\n  x := x * 1e;\r\nend.", "Invalid number at 4:12", true},
      {"PascalScript", "begin Print(2 + 3 * 12abc); end.", "Invalid number at 1:21", true},
      {"PascalScript", "var b: Boolean;\r\nbegin b := 2 < 1e; end.", "Invalid number at 2:16", true},
      {"PascalScript", "begin Print(-1_000); end.", "Invalid number at 1:14", true},
      {"JScript", "var x = 1;\r\nx = x * 1e;\r\nPrint(x);", "Invalid number at 2:9", true},
      {"JScript", "var x = 1;\r\nif (x < 0x1G) Print(x);", "Invalid number at 2:9", true},
      {"JScript", "Print(-12abc + 1);", "Invalid number at 1:8", true},
      {"JScript", "var x = 2;\r\nx = (x + 1) * (x - 0b1);", "Invalid number at 2:20", true},
      {"D++Uderir", "{\r\n  int x = 1;\r\n  x = x * 12abc;\r\n}", "Invalid number at 3:11", true},
      {"D++Uderir", "{ Print(2 - 1e); }", "Invalid number at 1:13", true},
      {"RiravUdevad", "x = 1\r\nx = x + 12abc\r\n", "Invalid number at 2:9", false},
      {"RiravUdevad", "If 1 < 2e Then Print(1)\r\n", "Invalid number at 1:8", false},
      {"RiravUdevad", "Print(3 Mod 1_000)\r\n", "Invalid number at 1:13", false},
  };
  ExpectRefused(Cases);
}

// What the families read as a number next to a word: the Pascal family's compilers end a number
// at a keyword, and every syntax reads an exponent, a hexadecimal E and a number before an
// operator or a bracket as before.
TEST_F(Slips, NumbersBesideWordsTheFamiliesReadStillRun) {
  ExpectRunsAsItsJudge({
      {"PascalScript", "var i: Integer;\r\nbegin\r\n  for i := 1to 2 do Print(i);\r\n  if 2 = 2then Print(5div 2);\r\nend.",
       "1\n2\n2\n"},
      {"JScript", "var x = 1e3+0x1E-1;\r\nPrint(x); Print(2E-1*10);", "1029\n2\n"},
      {"D++Uderir", "{ Print(0x1E - 1); Print(2E-1*10); }", "29\n2\n"},
      {"RiravUdevad", "Print(1e3+0x1E)\r\n", "1030\n"},
  });
}

// The Basic family reads a number and then a keyword of its own ("1To", "5Mod", "2Then"), as the
// Pascal-like syntax does: before, each was "Invalid number". A number running into any other
// letters, or an "e" after decimal digits (an exponent begins there), stays refused. No Basic
// family compiler is on the machine: the family's documented rules are the judge.
TEST_F(Slips, TheBasicLikeKeywordAfterANumber) {
  EXPECT_EQ(Outcome("RiravUdevad", "For i=1To 3\r\n  Print(i)\r\nNext\r\nPrint(5Mod 3)\r\nIf 2=2Then Print(\"yes\")\r\n"),
            "1\n2\n3\n2\nyes\n");
  EXPECT_EQ(Outcome("RiravUdevad", "For i = 10 To 1 Step -4\r\n  Print(i)\r\nNext\r\nIf 0x1F=31Then Print(0x1FOr 32)\r\n"),
            "10\n6\n2\n63\n");
  const std::vector<Slip> Cases = {
      {"RiravUdevad", "x = 12abc\r\n", "Invalid number at 1:5", false},
      {"RiravUdevad", "x = 1e\r\n", "Invalid number at 1:5", false},
      {"RiravUdevad", "If 1 = 1 Then x = 1Else x = 2\r\n", "Invalid number at 1:19", false},
      {"RiravUdevad", "For i = 1Top 3\r\nNext\r\n", "Invalid number at 1:9", false},
      {"RiravUdevad", "Print(0x1FAnd 7)\r\n", "Invalid number at 1:7", false},  // "A" is a hexadecimal digit
  };
  ExpectRefused(Cases);
}

// A hexadecimal number past the largest Int64 is positive in the syntaxes that write it "0x", as
// the JavaScript engine reads it (a floating value; before, 0x8000000000000000 was the most
// negative Int64); the Pascal-like "$" form keeps the Pascal compiler's 64-bit reading.
TEST_F(Slips, HexadecimalNumbersPastTheLargestInt64) {
  ExpectRunsAsItsJudge({
      {"JScript",
       "Print(0x8000000000000000 / 1048576 / 1048576);\r\n"
       "if (0xFFFFFFFFFFFFFFFF > 0) Print(\"positive\");\r\n"
       "Print(0xFFFFFFFFFFFFFFFF / 1048576 / 1048576);\r\n"
       "Print(0x10000000000000000 / 1048576 / 1048576);\r\n"
       "Print(0x0000000000000000FF);\r\n",
       "8388608\npositive\n16777216\n16777216\n255\n"},
      // gcc reads the two as unsigned integers: the same value, positive too.
      {"D++Uderir",
       "{\r\n  Print(0x8000000000000000 / 1048576 / 1048576);\r\n"
       "  if (0xFFFFFFFFFFFFFFFF > 0) Print(\"positive\");\r\n"
       "  Print(0x7FFFFFFFFFFFFFFF - 0x7FFFFFFFFFFFFFFE);\r\n}",
       "8388608\npositive\n1\n"},
      {"RiravUdevad", "Print(0x8000000000000000 / 1048576 / 1048576)\r\nIf 0xFFFFFFFFFFFFFFFF > 0 Then Print(\"positive\")\r\n",
       "8388608\npositive\n"},
      {"PascalScript", "begin Print($FFFFFFFFFFFFFFFF); Print($8000000000000000); Print($7FFFFFFFFFFFFFFF); end.",
       "-1\n-9223372036854775808\n9223372036854775807\n"},
  });
}

// The Basic-like "rem" opens a comment only as a whole word, so a name that begins with it is a
// name: before, "remaining = 5 : x = 2" was a comment and x stayed unset, and a routine's
// "remainder = x * 2" was dropped. "REM" and "Rem" are no comment here (the word is compared with
// case) and stay the compile error of a line that holds no statement. No Basic family compiler
// is on the machine: the family's documented rules are the judge.
TEST_F(Slips, RemIsACommentOnlyAsAWholeWord) {
  struct Case {
    const char* Text;
    const char* Outcome;
  };
  const std::vector<Case> Cases = {
      {"remaining = 5 : x = 2\r\nPrint(remaining) : Print(x)\r\n", "5\n2\n"},
      {"Function Twice(x)\r\n  remainder = x * 2\r\n  Return remainder\r\nEnd Function\r\nPrint(Twice(21))\r\n", "42\n"},
      {"Dim remark\r\nremark = \"kept\"\r\nPrint(remark)\r\n", "kept\n"},
      {"rem note\r\nPrint(1) rem note\r\nx = 2 : rem\tnote\r\nPrint(x)\r\nrem", "1\n2\n"},
      {"rem\r\nPrint(1)\r\n", "1\n"},
      {"Print(1)\r\nREM note\r\n", "Statement expected at 2:1"},
      {"Print(1)\r\nRem note\r\n", "Statement expected at 2:1"},
      {"Print(1) 'rem\r\n", "1\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(Outcome("RiravUdevad", C.Text), C.Outcome);
  }
  // The other syntaxes keep their openers, which need no blank after them.
  EXPECT_EQ(Outcome("JScript", "var remaining = 5; Print(remaining);//done"), "5\n");
  EXPECT_EQ(Outcome("D++Uderir", "{ Print(1); }//done"), "1\n");
  EXPECT_EQ(Outcome("PascalScript", "begin Print(1); end.//done"), "1\n");
}

// What must still run: texts of only blanks and complete comments are the empty program, and a
// program may end in comments of every kind its syntax has, closed at the end of the text or not
// followed by a line break.
TEST_F(Slips, ProgramsEndingInCommentsStillRun) {
  struct Valid {
    const char* Syntax;
    const char* Text;
    const char* Printed;
  };
  const std::vector<Valid> Cases = {
      {"JScript", "Print(1); // done", "1\n"},
      {"JScript", "Print(1); /* done */", "1\n"},
      {"JScript", "Print(1);\r\n/* done\r\n   over lines */\r\n// and here\r\n\r\n", "1\n"},
      {"JScript", "/* one */ /* two */\r\n// three", ""},
      {"D++Uderir", "{ Print(1); } // done", "1\n"},
      {"D++Uderir", "{ Print(1); }\r\n/* done */\r\n", "1\n"},
      {"D++Uderir", "/* one */ // two", ""},
      {"PascalScript", "begin Print(1); end. // done", "1\n"},
      {"PascalScript", "begin\r\n  Print(1);\r\nend.\r\n{ done }\r\n(* and done *)\r\n", "1\n"},
      {"PascalScript", "{ one } (* two *) // three", ""},
      // The Pascal family's compilers read nothing after the final full stop: the program has ended.
      {"PascalScript", "begin Print(1); end.\r\nPrint(2);", "1\n"},
      {"RiravUdevad", "Print(1) ' done", "1\n"},
      {"RiravUdevad", "Print(1)\r\nrem done\r\n/\\ and\r\ndone /\\\r\n", "1\n"},
      {"RiravUdevad", "' one\r\n/\\ two /\\", ""},
  };
  for (const Valid& C : Cases) {
    SCOPED_TRACE(std::string(C.Syntax) + ": " + C.Text);
    EXPECT_EQ(Outcome(C.Syntax, C.Text), C.Printed);
    const std::string Judge = Reference(C.Syntax, C.Text);
    if (!Judge.empty() && *C.Printed != '\0') {
      EXPECT_EQ(Judge, C.Printed);
    }
  }
}
