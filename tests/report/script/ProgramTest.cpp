// The script program: item lookup, registration, calling script routines, termination.
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"
#include "report/script/sc_itools.h"
#include "tests/report/script/PrintingScript.h"

using namespace scTest;

namespace {

// Fixture that gives each test a fresh script with the base types and the RTTI library registered
// before the test body runs.
class ScriptProgram : public ::testing::Test {
protected:
  // RegisterBaseTypes runs before AddRTTI; the module-list test shows that a module's "Integer"
  // variable gets fvtInt only when the base types are already known.
  void SetUp() override {
    RegisterBaseTypes();
    S.AddRTTI();
  }
  TscScript S;
};

} // namespace

// Names compare without case, so "twice" finds "TWICE". A later Add of an equal name does not
// replace the earlier item; it hides it.
TEST_F(ScriptProgram, LookupFindsNewestOfEqualNamesThenTheParent) {
  TscScript Child;
  Child.Parent = &S;
  S.AddVariable("Shared", "Integer", 1);
  auto* A = new TscVariable("Twice", fvtInt, "Integer");
  auto* B = new TscVariable("TWICE", fvtInt, "Integer");
  const int Before = Child.Count();
  Child.Add("Twice", A);
  Child.Add("TWICE", B);
  EXPECT_EQ(Child.Count(), Before + 2);  // both kept
  EXPECT_EQ(Child.Find("twice"), B);      // the later one wins
  // FindLocal searches this script only. Find falls back to the Parent chain when the local search
  // misses.
  EXPECT_EQ(Child.FindLocal("Shared"), nullptr);
  EXPECT_EQ(Child.Find("shared"), S.FindLocal("SHARED"));  // then the parent
  EXPECT_EQ(Child.Find("Nowhere"), nullptr);
  // B is still the test's to delete. Once the newer B is gone, the earlier A is visible again.
  Child.Remove(B);  // out of the list, not freed
  EXPECT_EQ(Child.Find("Twice"), A);
  delete B;
}

// AddVariable and AddConst check the name through Find, which also searches the parent. "x" in S
// therefore blocks both adds in Child, and S keeps its value 1.
TEST_F(ScriptProgram, AddVariableAndAddConstSkipKnownNamesButAddMethodAndAddEnumDoNot) {
  TscScript Child;
  Child.Parent = &S;
  S.AddVariable("X", "Integer", 1);
  Child.AddVariable("x", "String", "text");  // known through the parent: nothing happens
  Child.AddConst("X", "Integer", 5);
  EXPECT_EQ(Child.FindLocal("X"), nullptr);
  EXPECT_EQ(S.Variables("X").ToInteger(), 1);

  auto Zero = [](rt::TObject*, rt::TClass, const std::string&, TscMethodHelper*) { return Variant(0); };
  Native(S, "function F: Integer", Zero);
  TscMethodHelper* Second = Native(S, "function F(a: Integer): Integer", Zero);
  // As with Add, the later registration of F is the one Find returns.
  EXPECT_EQ(S.Find("F"), Second);
  S.AddEnum("TColorA", "caRed, caGreen");
  // The second AddEnum numbers its list from 0 again, so caBlue gets 0 while caGreen from the
  // first call keeps 1.
  S.AddEnum("TColorA", "caBlue");  // added again regardless
  EXPECT_EQ(S.Find("caBlue")->GetValue().ToInteger(), 0);
  EXPECT_EQ(S.Find("caGreen")->GetValue().ToInteger(), 1);
}

TEST_F(ScriptProgram, EnumerationsAndSetsAreReadOnlyNumberedNames) {
  // Blanks around each name are trimmed. Set members get powers of two (1, 2, 4) instead of the 0,
  // 1, 2 that AddEnum gives.
  S.AddEnumSet("TStyles", "  stBold ,stItalic,  stUnder  ");
  struct Case { const char* Name; int Value; } Cases[] = {{"stBold", 1}, {"stItalic", 2}, {"stUnder", 4}};
  for (const Case& C : Cases) {
    TscCustomVariable* V = S.Find(C.Name);
    ASSERT_NE(V, nullptr) << C.Name;
    EXPECT_EQ(V->GetValue().ToInteger(), C.Value);
    EXPECT_EQ(V->Typ, fvtEnum);
    EXPECT_EQ(V->TypeName, "TStyles");
    // Writing to a member raises no error but leaves its value unchanged.
    V->SetValue(99);
    EXPECT_EQ(V->GetValue().ToInteger(), C.Value) << "read-only";
  }
  EXPECT_EQ(S.Find("TStyles")->Typ, fvtEnum);
}

TEST_F(ScriptProgram, TypedStorageAndConstants) {
  // The declared type decides the storage: the string "42" is stored as varInteger 42.
  S.AddVariable("I", "Integer", "42");  // text of a number becomes the number
  EXPECT_EQ(S.Variables("I").VarType(), rt::varInteger);
  EXPECT_EQ(S.Variables("I").ToInteger(), 42);
  S.AddConst("K", "Integer", 7);
  S.SetVariables("K", 8);  // ignored silently
  EXPECT_EQ(S.Variables("K").ToInteger(), 7);
  S.AddVariable("F", "Extended", 0);
  // An Extended variable keeps a date-time as varDate, while an integer 3 written to it becomes
  // varDouble.
  S.SetVariables("F", Variant::Date(2.5));  // a date-time stays a date-time
  EXPECT_EQ(S.Variables("F").VarType(), rt::varDate);
  S.SetVariables("F", 3);
  EXPECT_EQ(S.Variables("F").VarType(), rt::varDouble);
  // Text that cannot convert to the declared Integer raises the cast error rather than being
  // stored.
  EXPECT_THROW(S.SetVariables("I", "abc"), rt::EVariantTypeCastError);
  EXPECT_TRUE(S.Variables("Missing").IsNull());
  S.SetVariables("Missing", "made");  // writing an unknown name adds a Variant variable
  EXPECT_EQ(S.Find("Missing")->Typ, fvtVariant);
  // A failed conversion in AddConst leaves no item under the name.
  EXPECT_THROW(S.AddConst("Bad", "Integer", "x"), rt::EVariantTypeCastError);
  EXPECT_EQ(S.Find("Bad"), nullptr);
}

// The hook receives the stored value as Old. Its result replaces that value unless it is Null, so
// a result of 0 overrides the stored 5.
TEST_F(ScriptProgram, ValueHookOverridesUnlessItReturnsNull) {
  Variant HookResult = Variant::Null();
  S.OnGetVarValue = [&](const std::string& Name, TscVarType, const Variant& Old) {
    EXPECT_EQ(Name, "Hooked");
    EXPECT_EQ(Old.ToInteger(), 5);
    return HookResult;
  };
  S.AddVariable("Hooked", "Integer", 5);
  EXPECT_EQ(S.Variables("Hooked").ToInteger(), 5);
  HookResult = 0;
  EXPECT_EQ(S.Variables("Hooked").ToInteger(), 0);
}

// Clear removes user variables and compiled declarations but keeps the library items built by
// AddRTTI, such as Integer and True.
TEST_F(ScriptProgram, ClearKeepsTheLibraryUntilClearRTTI) {
  S.AddVariable("Mine", "Integer", 1);
  DeclareVar(S, "Compiled", "String");
  S.Clear();
  EXPECT_EQ(S.Find("Mine"), nullptr);
  EXPECT_EQ(S.Find("Compiled"), nullptr);
  EXPECT_NE(S.Find("Integer"), nullptr);
  EXPECT_NE(S.Find("True"), nullptr);
  // Counting the items named True checks that a second AddRTTI finds the library present and adds
  // nothing.
  S.AddRTTI();  // already built: nothing doubles
  int Trues = 0;
  for (int I = 0; I < S.Count(); ++I)
    if (S.GetItem(I) && S.GetItem(I)->Name() == "True") ++Trues;
  EXPECT_EQ(Trues, 1);
  // ClearRTTI empties the script completely (Count is 0), and AddRTTI then builds the library
  // again.
  S.ClearRTTI();
  EXPECT_EQ(S.Find("Integer"), nullptr);
  EXPECT_EQ(S.Count(), 0);
  S.AddRTTI();
  EXPECT_NE(S.Find("Integer"), nullptr);
}

// AddedBy tags each item added while it is set. ClearItems with that tag removes only those items
// and also empties the main statement list.
TEST_F(ScriptProgram, ItemsAreRemovedByWhoAddedThem) {
  int Report = 0;
  S.AddedBy = &Report;
  S.AddVariable("FromReport", "Integer", 1);
  S.AddedBy = nullptr;
  S.AddVariable("Other", "Integer", 2);
  DeclareVar(S, "Stmt", "Integer");
  Main(S).Assign(S.Find("Stmt"), Ex(S, Variant(1)));
  S.ClearItems(&Report);
  EXPECT_EQ(S.Find("FromReport"), nullptr);
  EXPECT_NE(S.Find("Other"), nullptr);
  EXPECT_EQ(S.Statement()->Count(), 0);
}

// Fact(5) recurses down to n = 1. Each return must restore its caller's n, so the result is
// 5*4*3*2*1 = 120.
TEST_F(ScriptProgram, RecursiveFunctionRestoresEachLevel) {
  // function Fact(n: Integer): Integer; begin if n <= 1 then Result := 1
  //   else Result := n * Fact(n - 1) end;
  TscProcVariable* Fact = DeclareProc(S, "Fact", "Integer", {{"n", "Integer"}});
  TscScript& L = *Fact->Prog();
  TscCustomVariable* N = L.Find("n");
  TscCustomVariable* Result = L.Find("Result");
  Stmts Body = Main(L);
  TscIfStmt* If = Body.If(Ex(L, {Path(L, N), Op{"<="}, Variant(1)}));
  Body.In(If).Assign(Result, Ex(L, Variant(1)));
  TscDesignator* Call = Path(L, {Step{Fact, {Ex(L, {Path(L, N), Op{"-"}, Variant(1)})}}});
  Body.In(If->ElseStmt()).Assign(Result, Ex(L, {Path(L, N), Op{"*"}, Call}));
  EXPECT_EQ(S.CallFunction("Fact", rt::VarArrayOf({5})).ToInteger(), 120);
  // The routine is no longer flagged as executing once the outermost call has returned.
  EXPECT_FALSE(Fact->Executing);
}

// x is a var parameter, so its final value is written back into element 0 of Args: 21 * 2 = 42.
TEST_F(ScriptProgram, CallFunctionPassesArgumentsAndVarParametersComeBack) {
  // procedure Twice(var x: Integer; y: Integer); begin x := y * 2 end;
  TscProcVariable* P = DeclareProc(S, "Twice", "", {{"x", "Integer", true}, {"y", "Integer"}});
  TscScript& L = *P->Prog();
  Main(L).Assign(L.Find("x"), Ex(L, {Path(L, L.Find("y")), Op{"*"}, Variant(2)}));
  Variant Args = rt::VarArrayOf({1, 21});
  EXPECT_TRUE(S.CallFunction1("Twice", Args).IsNull());  // a procedure gives Null
  EXPECT_EQ(Args.ArrayGet({0}).ToInteger(), 42);

  TscScript Child;
  Child.Parent = &S;
  // The third argument decides whether the search may leave Child. With false nothing is found;
  // with true S's Twice is reached.
  EXPECT_TRUE(Child.CallFunction("Twice", Args, false).IsNull());  // not local
  // Three arguments for a two-parameter routine raise EListError.
  EXPECT_THROW(Child.CallFunction("Twice", rt::VarArrayOf({1, 2, 3}), true), rt::EListError);
  Native(S, "function NativeF: Integer",
         [](rt::TObject*, rt::TClass, const std::string&, TscMethodHelper*) { return Variant(9); });
  // CallFunction runs only routines declared in script; for a native method it returns Null.
  EXPECT_TRUE(S.CallFunction("NativeF", Variant::Null()).IsNull());  // not a script routine
}

// Terminate, called from a native callback inside Loop, ends the whole run, so the assignment to
// After after the Loop call never executes.
TEST_F(ScriptProgram, TerminateFromACallbackStopsInsideAProcedureToo) {
  // procedure Loop; begin while True do Tick end;  begin Loop; After := 1 end.
  std::vector<std::string> Lines;
  int Ticks = 0;
  Native(S, "procedure Tick", [&](rt::TObject*, rt::TClass, const std::string&, TscMethodHelper*) {
    if (++Ticks == 3) S.Terminate();
    return Variant(0);
  });
  TscProcVariable* Loop = DeclareProc(S, "Loop", "", {});
  TscScript& L = *Loop->Prog();
  Stmts Body = Main(L);
  TscWhileStmt* W = Body.While(Ex(L, Variant(true)));
  Body.In(W).Call(Path(L, S.Find("Tick")));
  TscVariable* After = DeclareVar(S, "After", "Integer");
  Stmts M = Main(S);
  M.Call(Path(S, Loop));
  M.Assign(After, Ex(S, Variant(1)));
  S.Execute();
  EXPECT_EQ(Ticks, 3);
  EXPECT_EQ(After->GetValue().ToInteger(), 0);
  // Both flags are false again after the stopped run, so the next Execute is not stopped by the
  // old request.
  EXPECT_FALSE(S.IsRunning);
  EXPECT_FALSE(S.Terminated);
  // Counting up from -100 takes 103 ticks to reach 3, so the second run stops only through the
  // callback.
  Ticks = -100;  // the next run starts from the beginning and runs to its end
  S.Execute();
  EXPECT_EQ(Ticks, 3);
}

// A Cancel from another thread may land while the script is still being compiled: the run that
// follows stops at once instead of running its endless loop, and the next run is not stopped.
TEST_F(ScriptProgram, AStopAskedForBeforeTheRunBeginsHolds) {
  int Ticks = 0;
  Native(S, "procedure Tick", [&](rt::TObject*, rt::TClass, const std::string&, TscMethodHelper*) {
    if (++Ticks == 3) S.Terminate();
    return Variant(0);
  });
  Stmts M = Main(S);
  TscWhileStmt* W = M.While(Ex(S, Variant(true)));
  M.In(W).Call(Path(S, S.Find("Tick")));
  // The stop is requested before Execute starts. That run ends without a single tick and clears
  // Terminated, so the second run goes on until the third tick.
  S.Terminate();
  S.Execute();
  EXPECT_EQ(Ticks, 0);
  EXPECT_FALSE(S.Terminated);
  S.Execute();
  EXPECT_EQ(Ticks, 3);
}

// While Worker's body runs, ProgName gives the procedure's name and ProgRunning gives its local
// program. Both are reset once the run ends.
TEST_F(ScriptProgram, ProgNameAndProgRunningNameTheRunningProcedure) {
  std::string Seen;
  TscScript* Running = nullptr;
  Native(S, "procedure Probe", [&](rt::TObject*, rt::TClass, const std::string&, TscMethodHelper*) {
    Seen = S.ProgName();
    Running = S.ProgRunning;
    return Variant(0);
  });
  TscProcVariable* P = DeclareProc(S, "Worker", "", {});
  Main(*P->Prog()).Call(Path(*P->Prog(), S.Find("Probe")));
  Main(S).Call(Path(S, P));
  S.Execute();
  EXPECT_EQ(Seen, "Worker");
  EXPECT_EQ(Running, P->Prog());
  EXPECT_EQ(S.ProgRunning, nullptr);
  EXPECT_EQ(S.ProgName(), "");
}

// A procedure's locals keep their values between calls by default, so Counter returns 1 and then
// 2.
TEST_F(ScriptProgram, ClearLocalVarsResetsLocalsAfterEachCall) {
  TscProcVariable* P = DeclareProc(S, "Counter", "Integer", {});
  TscScript& L = *P->Prog();
  TscVariable* Local = DeclareVar(L, "Count", "Integer");
  Stmts Body = Main(L);
  Body.Assign(Local, Ex(L, {Path(L, Local), Op{"+"}, Variant(1)}));
  Body.Assign(L.Find("Result"), Ex(L, Local));
  S.MainProg = true;
  EXPECT_EQ(S.CallFunction("Counter", Variant::Null()).ToInteger(), 1);
  EXPECT_EQ(S.CallFunction("Counter", Variant::Null()).ToInteger(), 2);  // locals persist
  S.ClearLocalVars = true;
  // The first call after the flag is set still counts on from 2 to 3. The reset happens after that
  // call, so the next call starts from 0 and returns 1.
  EXPECT_EQ(S.CallFunction("Counter", Variant::Null()).ToInteger(), 3);
  EXPECT_EQ(S.CallFunction("Counter", Variant::Null()).ToInteger(), 1);
}

TEST_F(ScriptProgram, ExecutableLinesAndLineNotification) {
  TscVariable* X = DeclareVar(S, "X", "Integer");
  Stmts M = Main(S);
  M.Line = 5;
  M.Assign(X, Ex(S, Variant(1)));
  M.Assign(X, Ex(S, Variant(2)));
  EXPECT_TRUE(S.IsExecutableLine(5));
  EXPECT_TRUE(S.IsExecutableLine(6, ""));
  EXPECT_FALSE(S.IsExecutableLine(7));
  EXPECT_FALSE(S.IsExecutableLine(5, "Other"));

  TscScript Child;
  Child.Parent = &S;
  std::vector<std::string> Seen;
  S.OnRunLine = [&](TscScript* Sender, const std::string&, const std::string& Pos) {
    Seen.push_back((Sender == &S ? "main " : "other ") + Pos);
  };
  S.Execute();
  // Each notification carries "line:column". Both statements report column 1, and the unexecuted
  // child sends none.
  EXPECT_EQ(Seen, (std::vector<std::string>{"main 5:1", "main 6:1"}));
}

// AddRTTI builds the listed modules in list order and tags the items they add with scAddedByRTTI.
// Afterwards the script's AddedBy is null again.
TEST(ScriptModuleListTest, ModulesAreBuiltInListOrderWithTheRTTIMarker) {
  RegisterBaseTypes();
  struct Later : TscRTTIModule {
    explicit Later(TscScript* S) : TscRTTIModule(S) { S->AddVariable("LaterVar", "Integer", 1); }
  };
  auto* L = ScriptModuleList();
  // The list is global and affects every script built while the module is in it, so it is popped
  // right after AddRTTI.
  L->push_back(&scModuleClass<Later>);
  TscScript S;
  S.AddRTTI();
  L->pop_back();
  ASSERT_NE(S.Find("LaterVar"), nullptr);
  EXPECT_EQ(S.Find("LaterVar")->AddedBy, scAddedByRTTI);
  EXPECT_EQ(S.Find("LaterVar")->Typ, fvtInt);  // "Integer" was known: the base types came first
  EXPECT_EQ(S.AddedBy, nullptr);
}

namespace {
// Starts the syntaxes and prepares a script before each case, so ExpectRuns can compile texts in
// every named syntax.
class EmptyScriptText : public PrintingScriptTest {
protected:
  void SetUp() override {
    StartSyntaxes();
    PrepareScript();
  }
};
} // namespace

// A text of nothing but blanks, line breaks and comments is the empty program of its syntax: it
// compiles and runs, printing nothing. A text with anything more still needs its syntax's main
// block.
TEST_F(EmptyScriptText, BlanksAndCommentsAloneAreTheEmptyProgram) {
  // Each triple gives a syntax, a script text and the expected output. A failing compile is
  // expected as its error message instead of printed output.
  ExpectRuns({
      {"PascalScript", "", ""},
      {"PascalScript", " \r\n\t\r\n", ""},
      {"PascalScript", "// nothing yet\r\n{ nor here }\r\n(* nor here *)\r\n", ""},
      {"D++Uderir", "", ""},
      {"D++Uderir", "\r\n  \r\n", ""},
      {"D++Uderir", "// nothing yet\r\n/* nor\r\nhere */", ""},
      {"RiravUdevad", "", ""},
      {"RiravUdevad", "' nothing yet\r\nrem nor here\r\n\r\n", ""},
      {"JScript", "", ""},
      {"JScript", "/* nothing yet */ // nor here\r\n", ""},
      {"PascalScript", "// nothing yet\r\nPrint(1);", "compile error: 'BEGIN' expected"},
      {"D++Uderir", "/* nothing yet */ Print(1);", "compile error: '{' expected"},
      {"PascalScript", "{ nothing yet }\r\nbegin Print(1); end.", "1\n"},
  });
}
