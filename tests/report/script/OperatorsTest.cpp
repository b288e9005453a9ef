// What the operators of each syntax give when a program runs: operands read left before right,
// "&&" and "||" of the C-like and JS-like syntaxes reading their right operand only when the
// left one does not decide, "&" of the Basic-like syntax joining texts, and array elements of
// any number of dimensions.
#include <gtest/gtest.h>

#include "tests/report/script/PrintingScript.h"

namespace {

class Operators : public PrintingScriptTest {
protected:
  void SetUp() override {
    StartSyntaxes();
    PrepareScript();
  }
};

} // namespace

// V logs its first argument and gives back its second: the log shows the order of the reads.
TEST_F(Operators, OperandsAreReadLeftBeforeRight) {
  ExpectRuns({
      {"PascalScript",
       "var Log: String;\n"
       "function V(s: String; x: Variant): Variant; begin Log := Log + s; Result := x; end;\n"
       "begin\n"
       "  Print(V('a', True) and V('b', False)); Print(Log); Log := '';\n"
       "  Print(V('a', 1) or V('b', 2) or V('c', 4)); Print(Log); Log := '';\n"
       "  Print(V('a', 6) xor V('b', 3)); Print(Log); Log := '';\n"
       "  Print(V('a', 7) mod V('b', 4) - V('c', 1)); Print(Log); Log := '';\n"
       "  Print(V('a', 1) < V('b', 2)); Print(Log); Log := '';\n"
       "  Print(V('a', 'x') + V('b', 'y')); Print(Log);\n"
       "end.",
       "False\nab\n7\nabc\n5\nab\n2\nabc\nTrue\nab\nxy\nab\n"},
      {"RiravUdevad",
       "Dim Log\n"
       "Log = \"\"\n"
       "Function V(s, x)\n"
       "  Log = Log & s\n"
       "  Return x\n"
       "End Function\n"
       "Print(V(\"a\", True) And V(\"b\", False))\n"
       "Print(Log)\n"
       "Log = \"\"\n"
       "Print(V(\"a\", 1) Or V(\"b\", 2) Or V(\"c\", 4))\n"
       "Print(Log)\n",
       "False\nab\n7\nabc\n"},
      {"JScript",
       "var Log = \"\";\n"
       "function V(s, x) { Log = Log + s; return x; }\n"
       "Print(V(\"a\", 1) && V(\"b\", 2) && V(\"c\", 3)); Print(Log); Log = \"\";\n"
       "Print(V(\"a\", 0) || V(\"b\", 0) || V(\"c\", 5)); Print(Log); Log = \"\";\n"
       "Print(V(\"a\", 9) - V(\"b\", 4)); Print(Log);\n",
       "3\nabc\n5\nabc\n5\nab\n"},
  });
}

TEST_F(Operators, CLikeAndJSLikeAndOrReadTheRightOperandOnlyWhenNeeded) {
  ExpectRuns({
      // An index past the array's end is never read once the left operand is false.
      {"JScript",
       "var a[3]; var i = 7;\n"
       "if ((i < 3) && a[i]) Print(\"in\"); else Print(\"out\");\n"
       "if ((i > 5) || a[i]) Print(\"in\"); else Print(\"out\");\n",
       "out\nin\n"},
      // The result is the operand that decided, as the language gives it.
      {"JScript",
       "var n = 0;\n"
       "function f(x) { n++; return x; }\n"
       "Print(f(false) && f(true)); Print(n);\n"
       "Print(f(0) || f(\"x\")); Print(n);\n"
       "Print(f(\"\") || f(0) || f(\"last\")); Print(n);\n"
       "Print(1 && 2); Print(0 || 0);\n",
       "False\n1\nx\n3\nlast\n6\n2\n0\n"},
      // A Boolean result, whatever the operands hold; 2 && 4 is no bitwise 0.
      {"D++Uderir",
       "int n; int i; int a[3];\n"
       "Variant f(Variant x) { n++; return x; }\n"
       "{\n"
       "  n = 0; i = 7;\n"
       "  Print(f(false) && f(true)); Print(n);\n"
       "  Print(f(1) || f(0)); Print(n);\n"
       "  Print(2 && 4); Print(0 || 0);\n"
       "  if ((i < 3) && (a[i] == 0)) Print(\"in\"); else Print(\"out\");\n"
       "}",
       "False\n1\nTrue\n2\nTrue\nFalse\nout\n"},
      // Pascal keeps its Variant operators: bitwise on numbers, both operands read.
      {"PascalScript",
       "var n: Integer;\n"
       "function f(x: Variant): Variant; begin n := n + 1; Result := x; end;\n"
       "begin n := 0; Print(f(6) and f(3)); Print(n); Print(f(0) or f(5)); Print(n); end.",
       "2\n2\n5\n4\n"},
  });
}

TEST_F(Operators, BasicAmpersandJoinsTexts) {
  ExpectRuns({
      {"RiravUdevad",
       "Dim a\n"
       "a = 1 & 2\n"
       "Print(a)\n"
       "Print(1 & \"a\")\n"
       "Print(\"n=\" & 5 & True)\n"
       "Dim s\n"
       "s = 1\n"
       "s = s & 2\n"
       "s = s & 3 & 4\n"
       "Print(s)\n"
       "Dim t As String\n"
       "t = \"x\"\n"
       "t = t & 5\n"
       "t = 6 & t\n"
       "Print(t)\n"
       "Dim k As Integer\n"
       "k = 1 & 2\n"
       "Print(k + 1)\n",
       "12\n1a\nn=5True\n1234\n6x5\n13\n"},
  });
}

// Four and more dimensions hold and read their elements, and refuse a bad index, as one to
// three do.
TEST_F(Operators, ArraysOfAnyDimensionCount) {
  ExpectRuns({
      {"PascalScript",
       "var a: array[0..1, 0..2, 1..2] of Integer;\n"
       "begin a[1, 2, 2] := 7; a[0, 0, 1] := 3; Print(a[1, 2, 2] + a[0, 0, 1]); a[1, 3, 2] := 1; end.",
       "10\nraised EVariantBadIndexError: Variant or safe array index out of bounds\n"},
      {"PascalScript",
       "var a: array[0..1, 0..2, 0..1, 1..2] of Integer;\n"
       "begin a[1, 2, 1, 2] := 7; a[0, 0, 0, 1] := 3; Print(a[1, 2, 1, 2] + a[0, 0, 0, 1]);\n"
       "  Print(VarToStr(a[1, 2, 1, 1]) + '.'); a[2, 0, 0, 1] := 1; end.",
       "10\n.\nraised EVariantBadIndexError: Variant or safe array index out of bounds\n"},
      {"PascalScript",
       "var a: array[0..1, 0..1, 0..1, 0..1, 0..1] of Integer; i: Integer;\n"
       "begin for i := 0 to 1 do a[i, i, i, i, i] := i + 5; Print(a[0, 0, 0, 0, 0] * a[1, 1, 1, 1, 1]);\n"
       "  Print(a[1, 1, 1, 1, 2]); end.",
       "30\nraised EVariantBadIndexError: Variant or safe array index out of bounds\n"},
      // A Variant holding four dimensions cannot be reached with three indexes.
      {"PascalScript",
       "var v: Variant;\n"
       "begin v := VarArrayCreate([0, 1, 0, 1, 0, 1, 0, 1], 12); Print(v[0, 0, 0]); end.",
       "raised EVariantBadIndexError: Variant or safe array index out of bounds\n"},
  });
}

// "!" of the C-like and JS-like syntaxes is the logical not of its operand's truth, as C and
// JavaScript give it; the Pascal-like and Basic-like "not" stays bitwise on integers. Each value
// is what the family's reference language prints for the same program (C printing its 0/1 where
// a Boolean is printed here).
TEST_F(Operators, LogicalNotTakesTheOperandsTruth) {
  ExpectRuns({
      {"D++Uderir",
       "int n; int done; int a; int b; int k;\n"
       "{\n"
       "  Print(!5); Print(!0); Print(!!5); Print(!\"abc\"); Print(!\"\"); Print(!Null);\n"
       "  Print(!0 + 1); Print(!5 * 3);\n"
       "  n = 5; if (!n) Print(\"taken\"); else Print(\"skipped\");\n"
       "  done = 1; k = 0; while (!done) { k++; if (k > 3) break; } Print(k);\n"
       "  a = 1; b = 2; Print((a && b) + 1); Print(-(a && b)); Print((a || b) * 4);\n"
       "  Print((a && b) == 1); Print((a && b) == true);\n"
       "  k = 5; k = k + (a && b); Print(k); k += !a; Print(k); k += !0; Print(k);\n"
       "  bool t = !0; int m = !a; Print(t); if (m) Print(\"m\"); else Print(\"not m\");\n"
       "}",
       "False\nTrue\nTrue\nFalse\nTrue\nTrue\n2\n0\nskipped\n0\n2\n-1\n4\nTrue\nTrue\n6\n6\n7\n"
       "True\nnot m\n"},
      {"JScript",
       "var n = 5, done = 1, k = 0, name = \"\", nothing = null;\n"
       "Print(!5); Print(!0); Print(!!5); Print(!\"abc\"); Print(!\"\"); Print(!null); Print(!nothing);\n"
       "if (!n) Print(\"taken\"); else Print(\"skipped\");\n"
       "while (!done) { k++; if (k > 3) break; } Print(k);\n"
       "if (!name) Print(\"no name\");\n",
       "False\nTrue\nTrue\nFalse\nTrue\nTrue\nTrue\nskipped\n0\nno name\n"},
      // The JS-like syntax keeps the Variant arithmetic on Booleans it always had.
      {"JScript", "var a = 1, b = 2; Print((a && b) + 1);", "3\n"},
      {"PascalScript", "begin Print(not 5); Print(not 0); Print(not not 5); Print(not True); end.",
       "-6\n-1\n5\nFalse\n"},
      {"RiravUdevad", "Print(Not 5)\nPrint(Not 0)\nPrint(Not True)\n", "-6\n-1\nFalse\n"},
  });
}

// A script routine's Integer parameter takes a value as an Integer variable does: past the
// range it raises where it is assigned, inside the routine, so the routine's own handler sees it
// and the caller's variable keeps its value.
TEST_F(Operators, IntegerParametersAreRangeCheckedAsVariables) {
  ExpectRuns({
      {"PascalScript",
       "var n: Integer;\n"
       "procedure ByValue(x: Integer);\n"
       "begin try x := x + 1; Print(x); except Print('caught ' + ExceptionClassName); end; end;\n"
       "procedure ByRef(var x: Integer);\n"
       "begin try x := x + 1; except Print('caught ' + ExceptionClassName); end; end;\n"
       "begin n := 2147483647; ByValue(n); ByRef(n); Print(n); ByValue(5); end.",
       "caught EVariantOverflowError\ncaught EVariantOverflowError\n2147483647\n6\n"},
      {"D++Uderir",
       "int n;\n"
       "void Bump(int &x) { try { x = x + 1; } except { Print(\"caught\"); } }\n"
       "{ n = 2147483647; Bump(n); Print(n); n = 1; Bump(n); Print(n); }",
       "caught\n2147483647\n2\n"},
      // A value past the range given at the call raises there, as assigning it to a variable does.
      {"PascalScript",
       "procedure P(x: Integer); begin Print(x); end;\n"
       "var v: Variant;\n"
       "begin v := 2147483647; v := v + 1; try P(v); except Print('caught at the call'); end; end.",
       "caught at the call\n"},
  });
}

// A Boolean of the C-like syntax counts as 1 or 0 wherever it meets a number: in compound
// assignments, stored into a number variable or parameter (also by way of a Variant), returned
// as a number, and as the value a switch compares. The JS-like syntax counts it as JavaScript
// does. Each value is what C and JavaScript print for the same program (C printing its 0/1 where
// a Boolean is printed here); the Pascal-like and Basic-like syntaxes keep the Variant rule.
TEST_F(Operators, BooleanCountsAsOneWhereItMeetsANumber) {
  ExpectRuns({
      {"D++Uderir",
       "int n; int a; int b; bool t; bool f; int i; float d; Variant v;\n"
       "void pb(bool x) { Print(x); }\n"
       "void pn(int x) { Print(x); }\n"
       "int lt(int x, int y) { return x < y; }\n"
       "{\n"
       "  n = 10; a = 1; b = 2; t = true; f = false;\n"
       "  n += (3 < 5); Print(n); n = 10; n -= t; Print(n);\n"
       "  n = 10; n *= (a < b); Print(n); n = 10; n *= (a > b); Print(n); n = 10; n /= t; Print(n);\n"
       "  bool r = t ^ f; Print(r); pb(t ^ f); pb(t ^ t);\n"
       "  int j = !f; Print(j); i = !f; Print(i); v = (a < b); i = v; Print(i);\n"
       "  i = a < b; Print(i); d = t; Print(d); pn(a < b); Print(lt(a, b));\n"
       "  switch (a < b) { case 1: Print(\"case 1\"); default: Print(\"default\"); }\n"
       "  switch (a > b) { case 0: Print(\"case 0\"); default: Print(\"default\"); }\n"
       "  n = 1; switch (n) { case true: Print(\"case true\"); default: Print(\"default\"); }\n"
       "  Print(t ^ 3);\n"
       "}",
       "11\n9\n10\n0\n10\nTrue\nTrue\nFalse\n1\n1\n1\n1\n1\n1\n1\ncase 1\ncase 0\ncase true\n2\n"},
      {"JScript",
       "var t = true, f = false, a = 1, b = 2, n = 10;\n"
       "Print(t + 1); Print(t * 5); Print(t - 1); Print(-t); Print(t / 2); Print(f + 1); Print(t + t);\n"
       "Print(true + 1); Print((a < b) + 1); Print((a < b) * 3); Print(t ^ 3); Print(t % 2);\n"
       "Print(t == 1); Print(f == 0); Print(t > 0);\n"
       "n += t; Print(n); n -= (a < b); Print(n); n *= f; Print(n);\n"
       "var x = t; x++; Print(x);\n",
       "2\n5\n0\n-1\n0.5\n1\n2\n2\n2\n3\n2\n1\nTrue\nTrue\nTrue\n11\n10\n0\n2\n"},
      {"PascalScript",
       "var i: Integer; v: Variant;\n"
       "begin v := 1 < 2; i := v; Print(i); i := 10; i := i + v; Print(i); end.",
       "-1\n9\n"},
      {"RiravUdevad", "Dim i As Integer\nDim v\nv = 1 < 2\ni = v\nPrint(i)\n", "-1\n"},
  });
}

// A typed parameter takes what it is given as a variable of its type does: converted on the
// way in, with the variable's error for what does not convert (each error is printed for the
// parameter and then for a variable given the same value). The values are what Free Pascal
// prints for the same program with {$R+}{$Q+}.
TEST_F(Operators, TypedParametersConvertAsTheirVariablesDo) {
  ExpectRuns({
      {"PascalScript",
       "function Twice(x: Integer): Integer; begin Result := x + x; end;\n"
       "function Half(x: Double): Double; begin Result := x / 2; end;\n"
       "function Twin(x: String): String; begin Result := x + x; end;\n"
       "function Neg(x: Boolean): Boolean; begin Result := not x; end;\n"
       "function AsInt(x: Variant): Integer; begin Result := x; end;\n"
       "var v: Variant; i: Integer;\n"
       "begin\n"
       "  v := '12'; Print(Twice(v)); v := 2.5; Print(Twice(v)); v := 3.5; Print(Twice(v));\n"
       "  v := '2.5'; Print(Half(v)); v := 12; Print(Twin(v)); v := 'True'; Print(Neg(v)); v := 0; Print(Neg(v));\n"
       "  v := '7'; Print(AsInt(v) + 1);\n"
       "  v := 'abc'; try Print(Twice(v)); except Print(ExceptionMessage); end; try i := v; except Print(ExceptionMessage); end;\n"
       "  v := Null; try Print(Twice(v)); except Print(ExceptionMessage); end; try i := v; except Print(ExceptionMessage); end;\n"
       "  v := 'x'; try Print(Neg(v)); except Print(ExceptionMessage); end;\n"
       "end.",
       "24\n4\n8\n1.25\n1212\nFalse\nTrue\n8\n"
       "Could not convert variant of type (String) into type (Integer)\n"
       "Could not convert variant of type (String) into type (Integer)\n"
       "Could not convert variant of type (Null) into type (Integer)\n"
       "Could not convert variant of type (Null) into type (Integer)\n"
       "Could not convert variant of type (String) into type (Boolean)\n"},
      {"D++Uderir",
       "int Twice(int x) { return x + x; }\n"
       "float Half(float x) { return x / 2; }\n"
       "Variant v;\n"
       "{ v = \"12\"; Print(Twice(v)); v = \"2.5\"; Print(Half(v));\n"
       "  v = \"abc\"; try { Print(Twice(v)); } except { Print(ExceptionMessage); } }",
       "24\n1.25\nCould not convert variant of type (String) into type (Integer)\n"},
      {"RiravUdevad",
       "Function Twice(x As Integer) As Integer\n"
       "  Return x + x\n"
       "End Function\n"
       "Dim v\n"
       "v = \"12\"\n"
       "Print(Twice(v))\n",
       "24\n"},
  });
  // A routine the host calls converts its arguments too.
  S.SyntaxType = "PascalScript";
  ASSERT_EQ(Run("function Twice(x: Integer): Integer; begin Result := x + x; end; begin end."), "");
  EXPECT_EQ(S.CallFunction("Twice", rt::VarArrayOf({rt::Variant(u"12")})).ToInteger(), 24);
}
