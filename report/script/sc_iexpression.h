#pragma once
// Compiled expressions: a tree of operand and operator nodes built from the infix sequence of an
// intermediate-program expression by operator priorities, typed once, evaluated on demand; and
// the type rules shared with the checks of assignments and parameters.
#include <string>

#include "report/script/sc_iinterpreter.h"

enum TscOperatorType {
  opNone, opGreat, opLess, opLessEq, opGreatEq, opNonEq, opEq, opPlus, opMinus, opOr, opXor, opMul,
  opDivFloat, opDivInt, opMod, opAnd, opShl, opShr, opLeftBracket, opRightBracket, opNot, opUnMinus,
  opIn, opIs
};

// What "and", "or" and "not" do. aoVariant: the Variant operators (bitwise on numbers), the right
// operand skipped only between two Booleans. aoBoolean and aoOperand: "&&", "||" and "!" of the
// C-like and JS-like languages, the left operand's truth decides whether the right is read at
// all; the result is a Boolean, or (JS-like "&&" and "||") the operand that decided; "!" gives
// the Boolean opposite of its operand's truth.
enum TscAndOr { aoVariant, aoBoolean, aoOperand };

// The truth of a value in the C-like and JS-like languages, read by their "!", "&&", "||" and
// conditions alike: nothing (unassigned, Null), zero, NaN and the empty text are false; any other
// number, text (also "0" and "false") and array is true.
bool scLogicalTruth(const rt::Variant& V);

// A text that is a "0x" hexadecimal number past the largest Int64 (blanks around it allowed), as
// the syntaxes writing "0x" read that literal: true with its nearest double, positive, in Value.
// False for any other text, which the runtime's rules read.
bool scReadPositiveHex(std::u16string_view Text, double& Value);

struct TscTypeRec {
  TscVarType Typ = fvtVariant;
  std::string TypeName;
};

class TscExpressionNode : public TscCustomVariable {
public:
  TscExpressionNode(TscVarType ATyp = fvtVariant) : TscCustomVariable("", ATyp, "") {}
  ~TscExpressionNode() override;
  virtual int Priority() const = 0;
  // Attaches Node as the left child when that place is empty, else as the right child.
  void AddNode(TscExpressionNode* Node);
  void RemoveNode(TscExpressionNode* Node);
  TscExpressionNode* FLeft = nullptr;
  TscExpressionNode* FRight = nullptr;
  TscExpressionNode* FParent = nullptr;
};

class TscOperandNode : public TscExpressionNode {
public:
  explicit TscOperandNode(const rt::Variant& Value);
  int Priority() const override { return 0; }
};

class TscDesignatorNode : public TscOperandNode {
public:
  explicit TscDesignatorNode(TscDesignator* ADesignator);
  // Reads the variable straight, with no designator: most operands of a large program are plain
  // variables, and a designator with its step costs several times the node.
  explicit TscDesignatorNode(TscVariable* AVariable);
  ~TscDesignatorNode() override;
  rt::Variant GetValue() override;
  // nullptr when the node reads a plain variable (FVar) straight.
  TscDesignator* FDesignator;
  TscCustomVariable* FVar;
};

class TscSetNode : public TscOperandNode {
public:
  explicit TscSetNode(TscSetExpression* ASetExpression);
  ~TscSetNode() override;
  rt::Variant GetValue() override;
  TscSetExpression* FSetExpression;
};

class TscOperatorNode : public TscExpressionNode {
public:
  explicit TscOperatorNode(TscOperatorType Op);
  int Priority() const override;
  TscOperatorType FOp;
  bool FStrCat = false;  // "strcat": joins the texts of its operands
  bool FOptimizeBool = false;
  TscAndOr FAndOr = aoVariant;  // for "and", "or" and "not"
  // The C-like and JS-like syntaxes: a Boolean counts as 1 or 0 in arithmetic and against a
  // number. The C-like "^" of two Booleans stays their exclusive or, a Boolean.
  bool FBoolAsOne = false;
  // The JS-like syntax, where "^" always gives a number, as JavaScript's does.
  bool FBoolAsJS = false;
  // A syntax that writes hexadecimal "0x": a text in arithmetic reads as that literal does.
  bool FPositiveHex = false;
  // How each operand's value may be read in place, worked out on first use (sc_iexpression.cpp).
  unsigned char FLeftRead = 0, FRightRead = 0;
  // Where the operator stands: type errors and incomplete expressions point there.
  std::string Pos;
  // The operator applied to two values already read, as evaluating the node would.
  virtual rt::Variant Apply(const rt::Variant& L, const rt::Variant& R) = 0;
  // + - * over two operands that are constants or parameters, once settled by the first
  // evaluation: true with the result in Out when both hold Integers and it fits an Integer.
  // What evaluating the node gives then, without a call.
  [[gnu::always_inline]] bool PlacedInteger(int& Out) const {
    if (!FPlace || !FLeftPlace->IsInteger() || !FRightPlace->IsInteger()) return false;
    return !IntStep(FLeftPlace->ToInteger(), FRightPlace->ToInteger(), Out);
  }

protected:
  // A op B into Out for + - *; true when it overflows.
  [[gnu::always_inline]] bool IntStep(int A, int B, int& Out) const {
    return FArith == '+'   ? __builtin_add_overflow(A, B, &Out)
           : FArith == '-' ? __builtin_sub_overflow(A, B, &Out)
                           : __builtin_mul_overflow(A, B, &Out);
  }
  // Settled by the first evaluation: '+', '-' or '*' for those operators, else 0; for + - * over
  // constants and parameters, where the operands are stored (they stay there for good).
  char FArith = 0;
  bool FPlace = false;
  const rt::Variant* FLeftPlace = nullptr;
  const rt::Variant* FRightPlace = nullptr;
};

// Deepest operator tree Finalize accepts.
constexpr int kMaxExpressionDepth = 2000;

class TscExpression : public TscCustomExpression {
public:
  explicit TscExpression(TscScript* Script);
  ~TscExpression() override;
  rt::Variant GetValue() override;
  void SetValue(const rt::Variant& Value) override;

  // The position text every node added next takes.
  std::string CurrentSourcePos;
  // What the "and", "or" and "not" added next do (the language's operators); aoBoolean and
  // aoOperand also make the arithmetic added next count a Boolean as C and JavaScript do.
  TscAndOr AndOr = aoVariant;
  // The syntax writes hexadecimal "0x", whose literals past the largest Int64 are positive: the
  // operators added next read a text as such a literal.
  bool PositiveHex = false;

  TscExpressionNode* AddConst(const rt::Variant& Value);
  TscExpressionNode* AddConstWithType(const rt::Variant& Value, TscVarType Typ);
  TscExpressionNode* AddDesignator(TscDesignator* Designator);
  // An operand that reads Variable, as a designator of it alone would.
  TscExpressionNode* AddVariable(TscVariable* Variable);
  TscExpressionNode* AddSet(TscSetExpression* SetExpression);
  // Operator texts: ">", "<", "<=", ">=", "<>", "=", "in", "is", "+", "strcat", "-", "or", "xor",
  // "*", "/", "div", "mod", "and", "shl", "shr", "not", "unminus", "(", ")" (any case).
  // rt::Exception for any other text.
  TscExpressionNode* AddOperator(const std::string& Text);
  // Completes the tree and settles its types; ErrorPos is the position of the first ill-typed
  // operator, empty when the expression is well typed. rt::Exception for a tree deeper than
  // kMaxExpressionDepth.
  void Finalize(std::string& ErrorPos);
  // Folds «x := x op y» into a compound assignment; Modificator becomes "+", "-", "*", "/" or
  // stays " ". «x := x + a + b ...» into a text or Variant variable gives "+" too, with the tree
  // kept whole and AppendChain set.
  void Optimize(TscDesignator* Designator, std::string& Modificator);
  // The tree is a chain of "+" whose first operand reads the assigned variable.
  bool AppendChain = false;
  // The item a lone operand reads (the variable of a plain designator, else the node); nullptr
  // when the expression is not a single operand.
  TscCustomVariable* SingleItem();
  TscExpressionNode* Root() const { return FNode; }
  TscScript* Script() const { return FScript; }

private:
  void AddNode(TscExpressionNode* Node);
  TscExpressionNode* FNode;
  TscExpressionNode* FCurNode;
  TscScript* FScript;
};

// Where the value of an argument or operand A is stored, when reading it is no more than that:
// a constant, a parameter, a plain variable without a hook (an expression of one of those
// alone). nullptr when it must be read through GetValue.
const rt::Variant* scStoredValue(TscCustomVariable* A);

// The kind of the item Script finds for Name; fvtClass when there is none.
TscVarType TypeNameToVarType(const std::string& Name, TscScript* Script);
bool IsClassCompatible(const std::string& Target, const std::string& Source, TscScript* Script);
bool IsTypeCompatible(const TscTypeRec& Target, const TscTypeRec& Source, TscScript* Script);
// As IsTypeCompatible of the two items' types, except that an Integer target refuses a Float.
bool IsVarCompatible(TscCustomVariable* Target, TscCustomVariable* Source, TscScript* Script);
