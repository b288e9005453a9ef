// Appending to a string variable grows it in place; the result must be what joining a new string
// gives, in every syntax and for every kind of added value.
#include <gtest/gtest.h>

#include "tests/report/script/PrintingScript.h"

namespace {

class Appends : public PrintingScriptTest {
protected:
  void SetUp() override {
    StartSyntaxes();
    PrepareScript();
  }
};

} // namespace

TEST_F(Appends, GiveWhatJoiningGivesInEverySyntax) {
  struct Case {
    const char* Syntax;
    const char* Program;
    const char* Expected;
  } Cases[] = {
      {"PascalScript", "var s: String; i: Integer; begin for i := 1 to 3 do s := s + 'ab'; Print(s); end.",
       "ababab\n"},
      {"PascalScript", "var s, t: String; begin s := 'x'; t := 'y'; s := s + t; s := s + s; Print(s); end.",
       "xyxy\n"},
      // A number added to a number text is arithmetic, not an append.
      {"PascalScript", "var v: Variant; begin v := '5'; v := v + 1; Print(v); end.", "6\n"},
      {"PascalScript", "var v: Variant; begin v := 'a'; v := v + 'b' + 'c'; Print(v); end.", "abc\n"},
      // The copy taken before the append keeps its value.
      {"PascalScript", "var s, t: String; begin s := 'a'; t := s; s := s + 'b'; Print(t + s); end.", "aab\n"},
      {"PascalScript", "var v, w: Variant; begin v := 'a'; w := v; v := v + 'b'; Print(w + v); end.", "aab\n"},
      // Function results and parameters append as well.
      {"PascalScript", "function F(p: String): String; begin Result := 'r'; Result := Result + p; end; "
                       "begin Print(F('q')); end.",
       "rq\n"},
      // A loop's append in place gives way to the Variant rules while the target holds a number.
      {"PascalScript", "var v: Variant; i: Integer; begin v := ''; for i := 1 to 6 do begin v := v + '1'; "
                       "if i = 2 then v := 7; if i = 4 then v := 'z'; end; Print(v); end.",
       "z11\n"},
      {"RiravUdevad", "dim v, i\nv = \"\"\nfor i = 1 to 6\nv = v + \"1\"\nIf i = 2 Then\nv = 7\nEnd If\nnext\nPrint(v)\n",
       "11\n"},
      // Past the size where the room grows faster, constant and variable texts alike.
      {"PascalScript", "var s, t: String; i: Integer; begin t := 'cd'; for i := 1 to 20000 do begin s := s + 'ab'; "
                       "s := s + t; end; Print(Length(s)); Print(Copy(s, 39997, 8)); end.",
       "80000\nabcdabcd\n"},
      {"D++Uderir", "{ String s; int i; for (i = 0; i < 3; i++) s = s + \"ab\"; Print(s); }", "ababab\n"},
      {"RiravUdevad", "dim s, i\ns = \"\"\nfor i = 1 to 3\ns = s + \"ab\"\nnext\nPrint(s)\n", "ababab\n"},
      {"JScript", "var s = \"\"; var i; for (i = 0; i < 3; i++) { s = s + \"ab\"; } Print(s);", "ababab\n"},
  };
  for (const Case& C : Cases) {
    S.SyntaxType = C.Syntax;
    EXPECT_EQ(Run(C.Program), C.Expected) << C.Syntax << ": " << C.Program;
  }
}

// A call or a chain on the right of an append: every operand sees the text as it was before
// the statement, operators apply left to right by the Variant rules, and a routine that changes
// the text runs where the written order puts it.
TEST_F(Appends, CallsAndChainsKeepTheOrderOfTheWrittenExpression) {
  const char* Routines =
      "var s: String; v: Variant; i: Integer;\n"
      "function F: String; begin s := 'zz'; Result := 'f'; end;\n"
      "function G: String; begin Result := s; end;\n";
  struct Case {
    const char* Body;
    const char* Expected;
  } Cases[] = {
      {"s := ''; for i := 65 to 70 do s := s + Chr(i); Print(s);", "ABCDEF\n"},
      {"s := 'ab'; s := s + Copy(s, 2, 1); Print(s);", "abb\n"},
      {"s := 'ab'; s := s + UpperCase(s) + s; Print(s);", "abABab\n"},
      {"s := 'a'; s := s + 'x' + s; Print(s);", "axa\n"},
      {"s := 'ab'; s := s + s + s; Print(s);", "ababab\n"},
      {"s := 'a'; s := s + IntToStr(Length(s)) + Chr(66); Print(s);", "a1B\n"},
      // A routine that changes the text: the text is read before it runs.
      {"s := 'a'; s := s + F(); Print(s);", "af\n"},
      {"s := 'a'; s := s + F() + 'b'; Print(s);", "afb\n"},
      {"s := 'a'; s := s + 'b' + F(); Print(s);", "abf\n"},
      {"s := 'a'; s := s + G() + G(); Print(s);", "aaa\n"},
      // Variants: left to right, texts join and numbers add.
      {"v := '5'; v := v + '1' + 2; Print(v);", "53\n"},
      {"v := 5; v := v + 1 + 2; Print(v);", "8\n"},
      {"v := 'a'; v := v + 'b' + 'c'; Print(v);", "abc\n"},
      {"v := 'a'; v := v + 1 + 'c'; Print(v);", "raised EVariantTypeCastError: Could not convert variant of type (String) into type (Double)\n"},
      // Past the room the text grows into, in a loop.
      {"s := ''; for i := 1 to 5000 do s := s + Chr(65 + i mod 3) + 'x'; Print(Length(s)); Print(Copy(s, 9995, 6));",
       "10000\nAxBxCx\n"},
  };
  for (const Case& C : Cases) {
    const std::string Program = std::string(Routines) + "begin " + C.Body + " end.";
    EXPECT_EQ(Run(Program), C.Expected) << C.Body;
  }
  S.SyntaxType = "RiravUdevad";
  EXPECT_EQ(Run("dim s, i\ns = \"\"\nfor i = 1 to 3\ns = s + Chr(64 + i) + \"-\"\nnext\nPrint(s)\n"), "A-B-C-\n");
  S.SyntaxType = "JScript";
  EXPECT_EQ(Run("var s = \"x\"; var i; for (i = 0; i < 2; i++) { s = s + s + \".\"; } Print(s);"), "xx.xx..\n");
  S.SyntaxType = "D++Uderir";
  EXPECT_EQ(Run("{ String s; s = \"a\"; s = s + Chr(98) + s; Print(s); }"), "aba\n");
}

TEST_F(Appends, AHookedVariableIsReadThroughItsHook) {
  S.OnGetVarValue = [](const std::string& Name, TscVarType, const rt::Variant& Old) {
    return Name == "H" && Old.IsString() ? rt::Variant(u"<" + Old.RawString() + u">") : rt::Variant::Null();
  };
  S.AddedBy = &Out;  // kept when Run replaces the program
  S.AddVariable("H", "String", "a");
  S.AddedBy = nullptr;
  EXPECT_EQ(Run("begin H := H + 'b'; Print(H); end."), "<<a>b>\n");
}

TEST_F(Appends, AHookedVariableInAChainIsReadThroughItsHook) {
  S.OnGetVarValue = [](const std::string& Name, TscVarType, const rt::Variant& Old) {
    return Name == "H" && Old.IsString() ? rt::Variant(u"<" + Old.RawString() + u">") : rt::Variant::Null();
  };
  S.AddedBy = &Out;
  S.AddVariable("H", "String", "a");
  S.AddedBy = nullptr;
  EXPECT_EQ(Run("begin H := H + 'b' + Chr(99); Print(H); Print(Length(H)); end."), "<<a>bc>\n7\n");
}

// ++ and -- step an Integer variable in place; past the Integer range, and for other kinds,
// they follow the Variant rules as before.
TEST_F(Appends, StepsOfIntegersStayWithinTheIntegerRange) {
  S.SyntaxType = "D++Uderir";
  EXPECT_EQ(Run("{ int i; i = 5; i++; i++; i--; Print(i); }"), "6\n");
  EXPECT_EQ(Run("{ int i; i = -2147483647; i--; Print(i); }"), "-2147483648\n");
  EXPECT_EQ(Run("{ int i; i = 2147483647; i++; Print(i); }").rfind("raised EVariantOverflowError", 0), 0u);
  EXPECT_EQ(Run("{ int i; i = -2147483648; i--; Print(i); }").rfind("raised EVariantOverflowError", 0), 0u);
  EXPECT_EQ(Run("{ Variant v; v = \"5\"; v++; Print(v); }"), "6\n");
}
