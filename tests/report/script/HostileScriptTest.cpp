// Hostile programs: whatever a script does, it ends in a compile error or a script error the host
// sees, never in a crash of the process or an exhausted memory.
#include <gtest/gtest.h>

#include "tests/report/script/PrintingScript.h"

#include <pthread.h>

#include <functional>

#include "platform/rt/WorkAccount.h"
#include "report/script/sc_iclassesrtti.h"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define ZENTOR_SCRIPT_LEAK_CHECK 1
// The system's font configuration, read once by another test of this binary, is held where the
// leak checker cannot see it until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

class HostileScript : public PrintingScriptTest {
protected:
  void SetUp() override {
    StartSyntaxes();
    sc_iclassesrttiInitialization();
    PrepareScript();
  }
  std::string RunIn(const char* Syntax, const std::string& Text) {
    S.SyntaxType = Syntax;
    return Run(Text);
  }
};

// Runs F on a thread with a 1 MB stack, the default of many server thread pools.
void OnSmallStack(std::function<void()> F) {
  pthread_attr_t Attr;
  pthread_attr_init(&Attr);
  pthread_attr_setstacksize(&Attr, 1024 * 1024);
  pthread_t T;
  auto Body = [](void* P) -> void* {
    (*static_cast<std::function<void()>*>(P))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&T, &Attr, Body, &F), 0);
  pthread_join(T, nullptr);
  pthread_attr_destroy(&Attr);
}

const std::string kInvalidRef =
    "raised EInvalidPointer: Invalid object reference: the object was freed or never existed\n";

} // namespace

TEST_F(HostileScript, StaleAndBogusObjectReferencesRaise) {
  struct Case {
    const char* Program;
    std::string Expected;
  } Cases[] = {
      {"var L: TStringList; begin L := TStringList.Create; L.Free; L.Free; end.", kInvalidRef},
      {"var L: TStringList; begin L := TStringList.Create; L.Free; L.Add('x'); end.", kInvalidRef},
      {"var L: TStringList; v: Variant; begin v := 1234567890123; L := v; L.Add('x'); end.", kInvalidRef},
      {"var L: TStringList; v: Variant; begin v := -77; L := v; L.Add('x'); end.", kInvalidRef},
      // A freed object's handle never names the object made after it, even in the same memory.
      {"var A, B: TStringList; begin A := TStringList.Create; A.Free; B := TStringList.Create; "
       "A.Add('x'); end.",
       kInvalidRef},
      {"var L: TStringList; begin L := TStringList.Create; try L.Free; L.Free; except Print('caught ' + "
       "ExceptionClassName); end; end.",
       "caught EInvalidPointer\n"},
      // The live object still works through its handle.
      {"var L: TStringList; begin L := TStringList.Create; L.Add('a'); Print(L.Count); L.Free; end.", "1\n"},
  };
  for (const Case& C : Cases) EXPECT_EQ(RunIn("PascalScript", C.Program), C.Expected) << C.Program;
}

// A script frees only what its constructors made: an object the host handed it stays alive and
// usable, whichever grammar the script is written in.
TEST_F(HostileScript, FreeOfAHostObjectRaisesAndLeavesItAlive) {
  rt::TStringList Held;
  Held.Add("kept");
  S.AddedBy = &Out;
  S.AddObject("Held", &Held);
  S.AddedBy = nullptr;
  struct Case {
    const char* Syntax;
    const char* Program;
    std::string Expected;
  } Cases[] = {
      {"PascalScript", "begin Held.Free; end.", "raised EInvalidPointer: Cannot free Held: the script did not create it\n"},
      {"PascalScript", "var L: TStringList; begin L := Held; L.Free; end.",
       "raised EInvalidPointer: Cannot free Held: the script did not create it\n"},
      {"PascalScript", "var L: TStringList; begin L := TStringList.Create; L.Free; Print(Held.Count); end.", "1\n"},
      {"JScript", "Held.Free();", "raised EInvalidPointer: Cannot free Held: the script did not create it\n"},
      {"JScript", "var L = new TStringList; L.Free(); Print(Held[0]);", "kept\n"},
  };
  for (const Case& C : Cases) EXPECT_EQ(RunIn(C.Syntax, C.Program), C.Expected) << C.Program;
  EXPECT_EQ(Held.Count(), 1);
}

TEST_F(HostileScript, OperatorWithoutOperandIsACompileError) {
  struct Case {
    const char* Syntax;
    const char* Program;
  } Cases[] = {
      {"PascalScript", "var x: Integer; begin x := 1 + 2 - > 3; Print(x); end."},
      {"PascalScript", "var x: Variant; begin x := 1 + 2 - > 3; Print(x); end."},
      {"PascalScript", "var x: Variant; begin x := (1 + ; Print(x); end."},
      {"D++Uderir", "{ Variant x; x = 1 + 2 - > 3; Print(x); }"},
      {"RiravUdevad", "dim x\nx = 1 + 2 - > 3\nPrint(x)\n"},
      {"JScript", "var x; x = 1 + 2 - > 3; Print(x);"},
      {"JScript", "var x = 1 + 2 - ; Print(x);"},
  };
  for (const Case& C : Cases) {
    const std::string R = RunIn(C.Syntax, C.Program);
    EXPECT_EQ(R.rfind("compile error: ", 0), 0u) << C.Syntax << ": " << C.Program << " -> " << R;
  }
  S.SyntaxType = "PascalScript";
  for (const char* E : {"1 + 2 - > 3", "1 +", "(1 + 2", "not", "2 * - > 1"}) {
    rt::Variant R = S.Evaluate(E);
    EXPECT_TRUE(S.EvaluteRiseError) << E << " -> " << rt::VarToStr(R);
  }
}

TEST_F(HostileScript, HugeStringsAndArraysRaiseScriptErrors) {
  const std::string TooLong = "raised EOutOfMemory: String too long (more than " +
                              std::to_string(rt::kMaxStringLength) + " characters)\n";
  struct Case {
    const char* Syntax;
    const char* Program;
    std::string Expected;
  } Cases[] = {
      {"PascalScript", "var s: String; begin SetLength(s, 2000000000); Print(Length(s)); end.", TooLong},
      {"PascalScript", "var s: String; begin s := 'ab'; while True do s := s + s; end.", TooLong},
      {"JScript", "var s = \"ab\"; var k; for (k = 0; k < 100; k++) { s = s + s; }", TooLong},
      // Constant texts appended in place by the loop, up to the limit.
      {"PascalScript", "var s: String; i: Integer; begin SetLength(s, 16777200); for i := 1 to 100 do s := s + 'x'; end.",
       TooLong},
      {"JScript", "var s = \"x\"; var k; for (k = 0; k < 24; k++) { s = s + s; } for (k = 0; k < 9; k++) { s = s + \"y\"; }",
       TooLong},
      {"PascalScript", "var s: String; i: Integer; begin s := Format('%99999d', [1]); for i := 1 to 10 do "
                       "s := Format('%s%s', [s, s]); end.",
       TooLong},
      {"PascalScript", "var s, t: String; begin t := 'x'; SetLength(s, 16777216); Insert(t, s, 1); end.", TooLong},
      {"PascalScript", "var a: Variant; begin a := VarArrayCreate([0, 2000000000], 12); end.",
       "raised EVariantInvalidArgError: Variant array too large\n"},
      // The caught error leaves the script running.
      {"PascalScript", "var s: String; begin try SetLength(s, 2000000000); except Print(ExceptionClassName); end; "
                       "Print('on'); end.",
       "EOutOfMemory\non\n"},
  };
  for (const Case& C : Cases) EXPECT_EQ(RunIn(C.Syntax, C.Program), C.Expected) << C.Program;
}

TEST_F(HostileScript, DeepRecursionOnASmallStackEndsInAScriptError) {
  std::string Deep;
  for (int I = 0; I < 2900; ++I) Deep += "if True then ";
  const struct Case {
    std::string Program;
    std::string Expected;
  } Cases[] = {
      {"procedure P; begin P; end; begin P; end.", "raised EStackOverflow: Stack overflow\n"},
      {"function F(n: Integer): Integer; begin Result := F(n + 1) + 1; end; begin F(0); end.",
       "raised EStackOverflow: Stack overflow\n"},
      {"begin " + Deep + "Print(1); end.", "compile error: Nesting too deep"},
  };
  for (const Case& C : Cases) {
    std::string R;
    OnSmallStack([&] { R = RunIn("PascalScript", C.Program); });
    EXPECT_EQ(R, C.Expected) << C.Program.substr(0, 60);
  }
}

TEST_F(HostileScript, FinallyRunsWholeWhenBreakOrContinueLeavesTheTry) {
  struct Case {
    const char* Program;
    const char* Expected;
  } Cases[] = {
      {"var i: Integer; begin for i := 1 to 3 do try break; finally Print('a'); Print('b'); end; Print('after'); "
       "end.",
       "a\nb\nafter\n"},
      {"var i: Integer; begin for i := 1 to 2 do try continue; finally Print('a'); Print('b'); end; end.",
       "a\nb\na\nb\n"},
      {"var i: Integer; begin i := 0; while i < 5 do begin i := i + 1; try if i = 2 then break; finally "
       "Print(i); Print('f'); end; end; end.",
       "1\nf\n2\nf\n"},
  };
  for (const Case& C : Cases) EXPECT_EQ(RunIn("PascalScript", C.Program), C.Expected) << C.Program;
}

// What a program made and never freed goes with its script (a report run after run must not leave
// its lists in the process); what it freed, and what has an owner, is not freed twice.
TEST_F(HostileScript, WhatAProgramMadeAndKeptGoesWithItsScript) {
  rt::TComponent Owner(nullptr);
  std::vector<std::uint64_t> Kept, Owned;
  {
    TscScript T;
    T.AddRTTI();
    T.SyntaxType = "PascalScript";
    T.AddObject("Owner", &Owner);
    T.Lines.SetText(
        "var A, B, C: TStringList; M: TMemoryStream; K: TComponent;\n"
        "begin\n  A := TStringList.Create; A.Add('kept');\n  B := TStringList.Create; B.Free;\n"
        "  C := TStringList.Create;\n  M := TMemoryStream.Create;\n  K := TComponent.Create(Owner);\nend.");
    ASSERT_TRUE(T.Compile()) << T.ErrorMsg;
    T.Execute();
    for (const char* Name : {"A", "C", "M"}) Kept.push_back(static_cast<std::uint64_t>(T.Variables(Name).ToInt64()));
    Owned.push_back(static_cast<std::uint64_t>(T.Variables("K").ToInt64()));
    for (const std::uint64_t H : Kept) EXPECT_NE(rt::VarFindObject(rt::Variant(static_cast<long long>(H))), nullptr);
  }
  for (const std::uint64_t H : Kept) EXPECT_EQ(rt::VarFindObject(rt::Variant(static_cast<long long>(H))), nullptr);
  // The component made with an owner stays its owner's, which frees it.
  EXPECT_NE(rt::VarFindObject(rt::Variant(static_cast<long long>(Owned[0]))), nullptr);
  EXPECT_EQ(Owner.ComponentCount(), 1);
}

// A refusal ends its work once: nothing the run allocates after it is refused again, so the run
// itself must end at its next statement, also when a routine it called caught the refusal (as a
// report's expression function does) and a loop would otherwise go on growing its string.
TEST_F(HostileScript, ARunWhoseMemoryWasRefusedEndsAtItsNextStatementWhoeverCaughtTheRefusal) {
  rt::TMemoryAccount A;
  // Every allocation a charge, so that the refusal falls inside the routine.
  struct TEveryAllocationCharged {
    TEveryAllocationCharged() { rt::SetMemoryCountStepForTests(1); }
    ~TEveryAllocationCharged() { rt::SetMemoryCountStepForTests(0); }
  } Charged;
  int Calls = 0;
  S.AddedBy = &Out;
  S.AddMethod("function Swallowing: Integer",
              TscCallMethodNewEvent([&](rt::TObject*, rt::TClass, const std::string&, TscMethodHelper*) {
                if (++Calls == 10) A.RefuseAtCharge(1, "refused for the test (TestLimit)");
                try {
                  std::string Made(4096, 'x');
                  return rt::Variant(static_cast<int>(Made.size()));
                } catch (const std::bad_alloc&) {
                  return rt::Variant(0);
                }
              }));
  S.AddedBy = nullptr;
  for (const char* Syntax : {"PascalScript", "JScript"}) {
    SCOPED_TRACE(Syntax);
    Calls = 0;
    A.Reset();
    const char* Program = std::string(Syntax) == "JScript"
                              ? "var S = \"\"; for (var I = 1; I <= 3000; I++) { Swallowing(); S = S + \"xxxxxxxx\"; }"
                              : "var S: String; I: Integer; begin for I := 1 to 3000 do begin Swallowing; "
                                "S := S + 'xxxxxxxx'; end; end.";
    S.SyntaxType = Syntax;
    S.ClearItems(nullptr);
    S.Lines.SetText(Program);
    ASSERT_TRUE(S.Compile()) << S.ErrorMsg;
    {
      rt::TMemoryAccountScope Scope(&A);
      EXPECT_NO_THROW(S.Execute());
    }
    EXPECT_EQ(Calls, 10);
    EXPECT_TRUE(A.Refused());
    // Once the work has ended, the same script runs whole.
    A.Reset();
    Calls = 100;
    {
      rt::TMemoryAccountScope Scope(&A);
      S.Execute();
    }
    EXPECT_EQ(Calls, 3100);
  }
}

// A compile refused at any of its charges ends with nothing it made lost: the elements of the
// intermediate program (a tree whose children point back at their parent, so that one lost
// element loses its whole branch) are freed wherever the refusal meets them, in each syntax.
TEST_F(HostileScript, ACompileRefusedAtAnyChargeLosesNothingItMade) {
  struct TEveryAllocationCharged {
    TEveryAllocationCharged() { rt::SetMemoryCountStepForTests(1); }
    ~TEveryAllocationCharged() { rt::SetMemoryCountStepForTests(0); }
  } Charged;
  const struct {
    const char* Syntax;
    const char* Program;
  } Programs[] = {
      {"PascalScript", "var S: String; I: Integer;\nfunction Twice(X: Integer): Integer; begin Result := X * 2; end;\n"
                       "begin for I := 1 to 3 do S := S + IntToStr(Twice(I)); end."},
      {"D++Uderir", "String S = \"\";\nint Twice(int X) { return X * 2; }\n{ for (int I = 1; I <= 3; I++) S = S + IntToStr(Twice(I)); }"},
      {"RiravUdevad", "Dim S = \"\"\nFunction Twice(X)\n  Return X * 2\nEnd Function\nDim I\nFor I = 1 To 3\n  S = S + IntToStr(Twice(I))\nNext\n"},
      {"JScript", "var S = \"\";\nfunction Twice(X) { return X * 2; }\nfor (var I = 1; I <= 3; I++) S = S + IntToStr(Twice(I));\n"},
  };
  for (const auto& P : Programs) {
    SCOPED_TRACE(P.Syntax);
    S.SyntaxType = P.Syntax;
    S.ClearItems(nullptr);
    S.Lines.SetText(P.Program);
    rt::TMemoryAccount A;
    {
      rt::TMemoryAccountScope Scope(&A);
      ASSERT_TRUE(S.Compile()) << S.ErrorMsg;
    }
    S.ClearItems(nullptr);
    const std::int64_t Charges = A.Charges();
    ASSERT_GT(Charges, 0);
    for (std::int64_t N = 1; N <= Charges; ++N) {
      A.Reset();
      A.RefuseAtCharge(N, "refused for the test (TestLimit)");
      {
        rt::TMemoryAccountScope Scope(&A);
        try {
          EXPECT_FALSE(S.Compile() && A.Refused()) << "refused at charge " << N;
        } catch (const std::bad_alloc&) {
        }
      }
      A.RefuseAtCharge(0, {});
      S.ClearItems(nullptr);
    }
#ifdef ZENTOR_SCRIPT_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "after " << Charges << " refused compiles";
#endif
  }
}
