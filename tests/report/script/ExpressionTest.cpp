// Expressions: tree shape by priorities, types, evaluation, folding into compound assignments.
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

using namespace scTest;

namespace {

// Fixture for the expression tests: each test gets its own TscScript, and SetUp registers the base
// types and adds RTTI before any variable is declared.
class Expressions : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterBaseTypes();
    S.AddRTTI();
  }
  // The tree as text: operators with their children in brackets.
  static std::string Shape(TscExpressionNode* N) {
    // A missing child prints as "_", so a tree that lost an operand still prints and the mismatch
    // shows in the test output.
    if (!N) return "_";
    if (auto* O = dynamic_cast<TscOperatorNode*>(N)) {
      // The table is indexed by FOp, so its order must follow the operator values; index 0 is the
      // blank that Optimize also reports when it does not fold.
      static const char* Names[] = {" ", ">", "<", "<=", ">=", "<>", "=", "+", "-", "or", "xor", "*", "/",
                                    "div", "mod", "and", "shl", "shr", "(", ")", "not", "neg", "in", "is"};
      // Prefix form, "(op left right)"; a unary operator has no right child and prints like "(neg
      // x)".
      std::string R = std::string("(") + Names[O->FOp] + " " + Shape(O->FLeft);
      if (O->FRight) R += " " + Shape(O->FRight);
      return R + ")";
    }
    // A variable prints as the name of its designator's first item, so "x" rather than its value.
    if (auto* D = dynamic_cast<TscDesignatorNode*>(N)) return D->FDesignator->GetItem(0)->Ref->Name();
    // Any other node is a constant and prints as its value's text; brackets leave no node, so
    // "((1))" prints as "1".
    return rt::VarToStr(N->GetValue());
  }
  TscScript S;
};

} // namespace

TEST_F(Expressions, PrioritiesAndBracketsShapeTheTree) {
  TscVariable* A = DeclareVar(S, "a", "Boolean");
  TscVariable* B = DeclareVar(S, "b", "Boolean");
  TscVariable* X = DeclareVar(S, "x", "Integer");
  TscVariable* Y = DeclareVar(S, "y", "Integer");
  // "*" binds tighter than "+", "not" and unary minus bind tighter than their neighbours, equal
  // priorities group to the left, and "AND" in capitals is the same operator as "and" and binds
  // tighter than "<".
  struct Case { std::vector<Token> Tokens; std::string Shape; } Cases[] = {
      {{Variant(1), Op{"+"}, Variant(2), Op{"*"}, Variant(3)}, "(+ 1 (* 2 3))"},
      {{Op{"("}, Variant(1), Op{"+"}, Variant(2), Op{")"}, Op{"*"}, Variant(3)}, "(* (+ 1 2) 3)"},
      {{Variant(8), Op{"-"}, Variant(4), Op{"-"}, Variant(2)}, "(- (- 8 4) 2)"},
      {{Op{"not"}, Path(S, A), Op{"="}, Path(S, B)}, "(= (not a) b)"},
      {{Op{"unminus"}, Path(S, X), Op{"*"}, Path(S, Y)}, "(* (neg x) y)"},
      {{Path(S, X), Op{"*"}, Op{"unminus"}, Path(S, Y)}, "(* x (neg y))"},
      {{Variant(1), Op{"<"}, Variant(2), Op{"AND"}, Variant(3)}, "(< 1 (and 2 3))"},
      {{Op{"("}, Op{"("}, Variant(1), Op{")"}, Op{")"}}, "1"},
  };
  for (Case& C : Cases) {
    std::unique_ptr<TscExpression> E(new TscExpression(&S));
    for (Token& T : C.Tokens) {
      // Tokens are added in source order, each by its kind: operator text, constant or designator.
      if (auto* O = std::get_if<Op>(&T)) E->AddOperator(O->Text);
      else if (auto* V = std::get_if<Variant>(&T)) E->AddConst(*V);
      else E->AddDesignator(std::get<TscDesignator*>(T));
    }
    std::string Pos;
    // Finalize builds the tree from the added tokens; Pos stays empty on success.
    E->Finalize(Pos);
    EXPECT_EQ(Shape(E->Root()), C.Shape);
  }
  std::unique_ptr<TscExpression> E(Ex(S, {Variant(8), Op{"-"}, Variant(4), Op{"-"}, Variant(2)}));
  // Left grouping gives (8-4)-2 = 2; grouping to the right would give 8-(4-2) = 6.
  EXPECT_EQ(E->GetValue().ToInteger(), 2);
}

TEST_F(Expressions, TypingTable) {
  TscVariable* I = DeclareVar(S, "i", "Integer");
  TscVariable* F = DeclareVar(S, "f", "Extended");
  TscVariable* Str = DeclareVar(S, "s", "String");
  TscVariable* B = DeclareVar(S, "b", "Boolean");
  TscVariable* V = DeclareVar(S, "v", "Variant");
  // The left operand decides for a Variant: Variant+1 is fvtVariant, while Integer+Variant stays
  // fvtInt.
  struct Case { std::vector<Token> Tokens; TscVarType Type; bool Ok; } Cases[] = {
      {{Path(S, I), Op{"+"}, Path(S, F)}, fvtFloat, true},
      {{Path(S, I), Op{"/"}, Path(S, I)}, fvtFloat, true},
      {{Path(S, I), Op{"div"}, Path(S, I)}, fvtInt, true},
      {{Path(S, Str), Op{"+"}, Variant(1)}, fvtString, false},
      {{Path(S, Str), Op{"="}, Variant("x")}, fvtBool, true},
      {{Path(S, Str), Op{"*"}, Variant("x")}, fvtString, false},
      {{Path(S, B), Op{"and"}, Path(S, B)}, fvtBool, true},
      {{Path(S, B), Op{"+"}, Path(S, B)}, fvtBool, false},
      {{Path(S, B), Op{"<"}, Path(S, B)}, fvtBool, false},
      {{Path(S, I), Op{"and"}, Path(S, B)}, fvtInt, false},
      {{Path(S, V), Op{"+"}, Variant(1)}, fvtVariant, true},
      {{Path(S, I), Op{"+"}, Path(S, V)}, fvtInt, true},
      {{Path(S, I), Op{"in"}, Set(S, {{1}, {3, 5}})}, fvtBool, true},
  };
  for (Case& C : Cases) {
    auto* E = new TscExpression(&S);
    int Col = 1;
    for (Token& T : C.Tokens) {
      // Each token gets position "1:n", so the left operand is at column 1 and the operator at
      // column 2.
      E->CurrentSourcePos = "1:" + std::to_string(Col++);
      if (auto* O = std::get_if<Op>(&T)) E->AddOperator(O->Text);
      else if (auto* Val = std::get_if<Variant>(&T)) E->AddConst(*Val);
      else if (auto* D = std::get_if<TscDesignator*>(&T)) E->AddDesignator(*D);
      else E->AddSet(std::get<TscSetExpression*>(T));
    }
    std::string Pos;
    E->Finalize(Pos);
    // An empty Pos means the expression was accepted.
    EXPECT_EQ(Pos.empty(), C.Ok) << Shape(E->Root());
    if (!C.Ok) {
      // Every rejected case has one binary operator, so its error must point at column 2.
      EXPECT_EQ(Pos, "1:2") << "the operator's position";
    }
    // The result type is set even when the expression is rejected, e.g. a String plus 1 still
    // types as fvtString.
    EXPECT_EQ(E->Typ, C.Type) << Shape(E->Root());
    delete E;
  }
}

TEST_F(Expressions, VariableCompatibility) {
  TscVariable* I = DeclareVar(S, "i", "Integer");
  TscVariable* F = DeclareVar(S, "f", "Extended");
  TscVariable* Str = DeclareVar(S, "s", "String");
  TscVariable* V = DeclareVar(S, "v", "Variant");
  // IsVarCompatible asks whether the first variable can take the value of the second.
  EXPECT_FALSE(IsVarCompatible(I, F, &S));  // an Integer takes no Float
  EXPECT_TRUE(IsVarCompatible(F, I, &S));
  EXPECT_TRUE(IsVarCompatible(I, V, &S));
  EXPECT_FALSE(IsVarCompatible(Str, I, &S));
  EXPECT_TRUE(IsVarCompatible(V, Str, &S));
  // Type names are matched without regard to case, and an unknown name is taken as a class type.
  EXPECT_EQ(TypeNameToVarType("integer", &S), fvtInt);
  EXPECT_EQ(TypeNameToVarType("TWhatever", &S), fvtClass);
}

TEST_F(Expressions, SetMembershipWithRanges) {
  TscVariable* X = DeclareVar(S, "x", "Integer");
  std::unique_ptr<TscExpression> E(Ex(S, {Path(S, X), Op{"in"}, Set(S, {{1}, {3, 5}})}));
  std::string Hits;
  // Trying 0 to 6 against [1, 3..5] hits 1, 3, 4 and 5, so a range includes both of its ends.
  for (int V = 0; V <= 6; ++V) {
    X->SetValue(V);
    if (E->GetValue().ToBoolean()) Hits += std::to_string(V);
  }
  EXPECT_EQ(Hits, "1345");
  // "in" over an array value: [1, Null, 3] reads as the range 1..3.
  TscVariable* A = DeclareVar(S, "arr", "Variant");
  // The 10 stands alone; the Null between 1 and 3 joins them into a range.
  A->SetValue(rt::VarArrayOf({10, 1, Variant::Null(), 3}));
  std::unique_ptr<TscExpression> E2(Ex(S, {Path(S, X), Op{"in"}, Path(S, A)}));
  Hits.clear();
  for (int V = 0; V <= 11; ++V) {
    X->SetValue(V);
    // Commas separate the hits because 10 has two digits.
    if (E2->GetValue().ToBoolean()) Hits += std::to_string(V) + ",";
  }
  EXPECT_EQ(Hits, "1,2,3,10,");
}

TEST_F(Expressions, BooleanAndOrShortCircuitOnlyForBooleanOperands) {
  int Calls = 0;
  // Probe counts its calls, which shows whether the right operand was evaluated.
  Native(S, "function Probe: Boolean", [&](rt::TObject*, rt::TClass, const std::string&, TscMethodHelper*) {
    ++Calls;
    return Variant(true);
  });
  TscVariable* B1 = DeclareVar(S, "b1", "Boolean");
  struct Case { bool Left; const char* Op; bool Result; int Calls; } Cases[] = {
      {false, "and", false, 0}, {true, "and", true, 1}, {true, "or", true, 0}, {false, "or", true, 1}};
  for (const Case& C : Cases) {
    Calls = 0;
    B1->SetValue(C.Left);
    std::unique_ptr<TscExpression> E(Ex(S, {Path(S, B1), Op{C.Op}, Path(S, S.Find("Probe"))}));
    EXPECT_EQ(E->GetValue().ToBoolean(), C.Result);
    EXPECT_EQ(Calls, C.Calls) << C.Left << " " << C.Op;
  }
  // Integers: both sides are evaluated and combined bitwise.
  std::unique_ptr<TscExpression> E(Ex(S, {Variant(6), Op{"and"}, Variant(3)}));
  // On integers "and" is bitwise: 6 (110) and 3 (011) give 2 (010).
  EXPECT_EQ(E->GetValue().ToInteger(), 2);
}

TEST_F(Expressions, StrCatJoinsTheTextsOfAnyValues) {
  struct Case { Variant L, R; const char* Joined; } Cases[] = {
      {Variant("n="), Variant(5), "n=5"}, {Variant(2), Variant(5), "25"}, {Variant(1), Variant("a"), "1a"},
      {Variant(1.5), Variant(true), "1.5True"}, {Variant::Null(), Variant("x"), "x"}};
  for (const Case& C : Cases) {
    std::unique_ptr<TscExpression> E(Ex(S, {C.L, Op{"strcat"}, C.R}));
    const Variant V = E->GetValue();
    // The join is a string even when both sides are numbers, so 2 and 5 give "25", not 7.
    EXPECT_TRUE(V.IsString());
    EXPECT_EQ(V.ToString(), C.Joined);
  }
}

// Optimize checks whether an expression assigned to the target has the form "target op rest"; if
// so, Mod receives the operator and the root becomes the rest, otherwise Mod is the blank and the
// tree is kept.
TEST_F(Expressions, AssignmentFoldingIntoCompoundStatements) {
  TscVariable* X = DeclareVar(S, "x", "Integer");
  TscVariable* Str = DeclareVar(S, "s", "String");
  TscVariable* Y = DeclareVar(S, "y", "Integer");
  // x := 5 + x and x := y * x fold because the operator commutes; a String target folds only when
  // s is on the left.
  struct Case { TscVariable* Target; std::vector<Token> Tokens; std::string Mod; std::string Rest; } Cases[] = {
      {X, {Path(S, X), Op{"+"}, Variant(1)}, "+", "1"},
      {X, {Variant(5), Op{"+"}, Path(S, X)}, "+", "5"},
      {X, {Path(S, X), Op{"-"}, Variant(2)}, "-", "2"},
      {X, {Variant(2), Op{"-"}, Path(S, X)}, " ", "(- 2 x)"},  // subtraction does not commute
      {X, {Path(S, Y), Op{"*"}, Path(S, X)}, "*", "y"},
      {Str, {Variant("a"), Op{"+"}, Path(S, Str)}, " ", "(+ a s)"},  // text: order matters
      {Str, {Path(S, Str), Op{"+"}, Variant("a")}, "+", "a"},
      {X, {Path(S, Y), Op{"+"}, Variant(1)}, " ", "(+ y 1)"},
      // A join is no addition: a text keeps it whole as a chain, a number does not fold it.
      {Str, {Path(S, Str), Op{"strcat"}, Variant(1)}, "+", "(+ s 1)"},
      {X, {Path(S, X), Op{"strcat"}, Variant(1)}, " ", "(+ x 1)"},
      {X, {Variant(1), Op{"strcat"}, Path(S, X)}, " ", "(+ 1 x)"},
  };
  for (Case& C : Cases) {
    auto* E = new TscExpression(&S);
    for (Token& T : C.Tokens) {
      if (auto* O = std::get_if<Op>(&T)) E->AddOperator(O->Text);
      else if (auto* V = std::get_if<Variant>(&T)) E->AddConst(*V);
      else E->AddDesignator(std::get<TscDesignator*>(T));
    }
    std::string Pos, Mod;
    E->Finalize(Pos);
    // A fresh designator for the target, owned here, is what Optimize compares the operands
    // against.
    std::unique_ptr<TscDesignator> D(Path(S, C.Target));
    E->Optimize(D.get(), Mod);
    EXPECT_EQ(Mod, C.Mod);
    EXPECT_EQ(Shape(E->Root()), C.Rest);
    delete E;
  }
}

TEST_F(Expressions, IsTestsTheClassOfAnObject) {
  // TDerivedThing descends from TBaseThing, which descends from TObject; the local objects report
  // these infos through ClassType.
  static const rt::TClassInfo BaseInfo("TBaseThing", rt::TObject::ClassInfo());
  static const rt::TClassInfo DerivedInfo("TDerivedThing", &BaseInfo);
  struct BaseObj : rt::TObject {
    rt::TClass ClassType() const override { return &BaseInfo; }
  } BaseO;
  struct DerivedObj : rt::TObject {
    rt::TClass ClassType() const override { return &DerivedInfo; }
  } DerivedO;
  // Each class is registered under its parent's name, and the base must come first so the derived
  // class can name it.
  TscClassVariable* BaseC = S.AddClass(&BaseInfo, "TObject");
  S.AddClass(&DerivedInfo, "TBaseThing");
  TscVariable* O = DeclareVar(S, "o", "Variant");
  std::unique_ptr<TscExpression> E(Ex(S, {Path(S, O), Op{"is"}, Path(S, BaseC)}));
  O->SetValue(rt::VarFromObject(&DerivedO));
  EXPECT_TRUE(E->GetValue().ToBoolean());
  O->SetValue(rt::VarFromObject(&BaseO));
  // A TBaseThing object passes "is TBaseThing" just as its descendant does.
  EXPECT_TRUE(E->GetValue().ToBoolean());
  std::unique_ptr<TscExpression> E2(Ex(S, {Path(S, O), Op{"is"}, Path(S, S.FindClass("TDerivedThing"))}));
  // O still holds the base object, which is not a TDerivedThing.
  EXPECT_FALSE(E2->GetValue().ToBoolean());
  O->SetValue(Variant(0));
  // A value that holds no object never passes "is".
  EXPECT_FALSE(E->GetValue().ToBoolean());
  // IsClassCompatible accepts a descendant where its ancestor is expected, not the reverse.
  EXPECT_TRUE(IsClassCompatible("TBaseThing", "TDerivedThing", &S));
  EXPECT_FALSE(IsClassCompatible("TDerivedThing", "TBaseThing", &S));
}
