#include "report/script/sc_iexpression.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <typeinfo>
#include <vector>

#include "platform/rt/Unicode.h"
#include "report/script/sc_istack.h"

using rt::Variant;

// =============================================================================================
// Nodes

namespace {

// Frees a tree of nodes without recursion (a long chain of operators cannot exhaust the stack)
// and without allocating (a node freed after a refusal cannot meet another): a left child is
// turned up above its parent until the top has none, then the top goes and its right child is next.
void FreeNodes(TscExpressionNode* At) {
  while (At) {
    if (TscExpressionNode* L = At->FLeft) {
      At->FLeft = L->FRight;
      L->FRight = At;
      At = L;
    } else {
      TscExpressionNode* Next = At->FRight;
      At->FRight = nullptr;
      delete At;
      At = Next;
    }
  }
}

}  // namespace

TscExpressionNode::~TscExpressionNode() {
  TscExpressionNode* L = FLeft;
  TscExpressionNode* R = FRight;
  FLeft = FRight = nullptr;
  FreeNodes(L);
  FreeNodes(R);
}

void TscExpressionNode::AddNode(TscExpressionNode* Node) {
  if (!FLeft) FLeft = Node;
  else FRight = Node;
  Node->FParent = this;
}

void TscExpressionNode::RemoveNode(TscExpressionNode* Node) {
  if (FLeft == Node) FLeft = nullptr;
  else if (FRight == Node) FRight = nullptr;
  Node->FParent = nullptr;
}

namespace {
TscVarType ConstType(const Variant& V) {
  switch (V.VarType()) {
    case rt::varBoolean: return fvtBool;
    case rt::varSingle: case rt::varDouble: case rt::varCurrency: return fvtFloat;
    case rt::varInt64: return fvtInt64;
    case rt::varOleStr: case rt::varString: case rt::varUString: return fvtString;
    default: return fvtInt;
  }
}
} // namespace

TscOperandNode::TscOperandNode(const Variant& Value) : TscExpressionNode(ConstType(Value)) { FValue = Value; }

TscDesignatorNode::TscDesignatorNode(TscDesignator* ADesignator)
    : TscOperandNode(Variant::Null()), FDesignator(ADesignator) {
  FVar = dynamic_cast<TscVariableDesignator*>(ADesignator) ? ADesignator->RefItem : ADesignator;
  Typ = ADesignator->Typ;
  TypeName = ADesignator->TypeName;
}

TscDesignatorNode::TscDesignatorNode(TscVariable* AVariable)
    : TscOperandNode(Variant::Null()), FDesignator(nullptr), FVar(AVariable) {
  Typ = AVariable->Typ;
  TypeName = AVariable->TypeName;
}

TscDesignatorNode::~TscDesignatorNode() { delete FDesignator; }

Variant TscDesignatorNode::GetValue() { return FVar->GetValue(); }

TscSetNode::TscSetNode(TscSetExpression* ASetExpression) : TscOperandNode(Variant::Null()), FSetExpression(ASetExpression) {
  Typ = fvtVariant;
}

TscSetNode::~TscSetNode() { delete FSetExpression; }

Variant TscSetNode::GetValue() { return FSetExpression->GetValue(); }

TscOperatorNode::TscOperatorNode(TscOperatorType Op) : FOp(Op) {}

int TscOperatorNode::Priority() const {
  switch (FOp) {
    case opNone: return 7;
    case opLeftBracket: return 6;
    case opRightBracket: return 5;
    case opGreat: case opLess: case opLessEq: case opGreatEq: case opNonEq: case opEq: case opIn: case opIs:
      return 4;
    case opPlus: case opMinus: case opOr: case opXor: return 3;
    case opMul: case opDivFloat: case opDivInt: case opMod: case opAnd: case opShl: case opShr: return 2;
    case opNot: case opUnMinus: return 1;
  }
  return 7;
}

namespace {

bool InArray(const Variant& V, const Variant& A) {
  if (!A.IsArray()) return rt::VarCompare(V, A) == rt::crEqual;
  const int High = A.ArrayHighBound(1);
  for (int I = A.ArrayLowBound(1); I <= High; ++I) {
    if (rt::VarCompare(V, A.ArrayGet({I})) == rt::crEqual) return true;
    if (I < High - 1 && A.ArrayGet({I + 1}).IsNull()) {
      if (rt::VarCompare(A.ArrayGet({I}), V) != rt::crGreaterThan &&
          rt::VarCompare(V, A.ArrayGet({I + 2})) != rt::crGreaterThan)
        return true;
      I += 2;
    }
  }
  return false;
}

// How an operand's value is read: kReadUnknown until settled; kReadCall through GetValue; the
// others in place, without a call or a copy. Only items whose GetValue returns their stored
// value qualify: constants, parameters, and variables while no hook supplies the value.
// kReadRoutine: a lone script routine call, made straight. The kinds from kReadConst on are read
// in place.
enum : unsigned char { kReadUnknown, kReadCall, kReadRoutine, kReadConst, kReadParam, kReadVariable };

unsigned char SettleRead(TscExpressionNode* N) {
  if (!N) return kReadCall;
  if (typeid(*N) == typeid(TscOperandNode)) return kReadConst;
  if (typeid(*N) != typeid(TscDesignatorNode)) return kReadCall;
  auto* D = static_cast<TscDesignatorNode*>(N);
  TscCustomVariable* V = D->FVar;
  if (V == D->FDesignator) return D->FDesignator->LoneCall() ? kReadRoutine : kReadCall;
  if (typeid(*V) == typeid(TscParamItem)) return kReadParam;
  if (typeid(*V) == typeid(TscVariable)) return kReadVariable;
  return kReadCall;
}

// The operand's stored value, or nullptr when it must be read through GetValue.
const Variant* ReadInPlace(TscExpressionNode* N, unsigned char How) {
  switch (How) {
    case kReadConst: return &N->PValue();
    case kReadParam: return &static_cast<TscDesignatorNode*>(N)->FVar->PValue();
    case kReadVariable: {
      TscCustomVariable* V = static_cast<TscDesignatorNode*>(N)->FVar;
      return V->HasVarValueHook() ? nullptr : &V->PValue();
    }
    default: return nullptr;
  }
}

// The operand's value.
Variant ReadOperand(TscExpressionNode* N, unsigned char How) {
  if (How == kReadRoutine) {
    TscDesignator* D = static_cast<TscDesignatorNode*>(N)->FDesignator;
    if (TscProcVariable* Proc = D->LoneCall()) return D->CallLone(Proc);
  }
  return N->GetValue();
}

// Which outcomes of comparing two values make Op true: bit 0 less, bit 1 equal, bit 2 greater;
// 0 when Op is no comparison.
unsigned char ComparisonOutcomes(TscOperatorType Op) {
  switch (Op) {
    case opGreat: return 0b100;
    case opLess: return 0b001;
    case opLessEq: return 0b011;
    case opGreatEq: return 0b110;
    case opNonEq: return 0b101;
    case opEq: return 0b010;
    default: return 0;
  }
}

// Evaluates an operator node.
class OperatorEval : public TscOperatorNode {
public:
  using TscOperatorNode::TscOperatorNode;
  Variant GetValue() override {
    // + - * over constants and parameters: two Integers give an Integer while it fits, first
    // and without the settled reads.
    int Out;
    if (PlacedInteger(Out)) return Variant(Out);
    if (FLeftRead == kReadUnknown) Settle();
    if (!FArith && !FTrue) return Other();
    // Operands read in place cost no call; two Integers need none of the Variant rules.
    if (FLeftRead >= kReadConst && FRightRead >= kReadConst) {
      const Variant* PL = ReadInPlace(FLeft, FLeftRead);
      const Variant* PR = PL ? ReadInPlace(FRight, FRightRead) : nullptr;
      if (PL && PR) {
        if (PL->IsInteger() && PR->IsInteger()) return IntRule(PL->ToInteger(), PR->ToInteger());
        if (IsWhole(*PL) && IsWhole(*PR)) return WideRule(*PL, *PR);
      }
    }
    // Reading operands in place recurses no further; anything else may.
    scCheckStack();
    Variant L = ReadOperand(FLeft, FLeftRead);
    Variant R = ReadOperand(FRight, FRightRead);
    if (L.IsInteger() && R.IsInteger()) return IntRule(L.ToInteger(), R.ToInteger());
    if (IsWhole(L) && IsWhole(R)) return WideRule(L, R);
    return Binary(L, R);
  }

  Variant Apply(const Variant& L, const Variant& R) override {
    if (FLeftRead == kReadUnknown) Settle();
    if (!FArith && !FTrue) return Binary(L, R);
    if (L.IsInteger() && R.IsInteger()) return IntRule(L.ToInteger(), R.ToInteger());
    if (IsWhole(L) && IsWhole(R)) return WideRule(L, R);
    return Binary(L, R);
  }

private:
  void Settle() {
    FLeftRead = SettleRead(FLeft);
    FRightRead = SettleRead(FRight);
    // "strcat" joins texts whatever its operands hold: it has no arithmetic shortcut.
    FArith = FOp == opPlus && !FStrCat ? '+' : FOp == opMinus ? '-' : FOp == opMul ? '*' : 0;
    FTrue = ComparisonOutcomes(FOp);
    // Constants and parameters keep their values where they are for good.
    const auto Fixed = [](unsigned char How) { return How == kReadConst || How == kReadParam; };
    if (FArith && Fixed(FLeftRead) && Fixed(FRightRead)) {
      FLeftPlace = ReadInPlace(FLeft, FLeftRead);
      FRightPlace = ReadInPlace(FRight, FRightRead);
      FPlace = true;
    }
  }
  // The operators with a shortcut for two Integers: + - * give an Integer, or an Int64 past its
  // range (two 32-bit operands never overflow 64); a comparison picks its outcome's bit.
  Variant IntRule(int A, int B) const {
    if (FArith) {
      int Out;
      if (!IntStep(A, B, Out)) return Variant(Out);
      const std::int64_t WA = A, WB = B;
      return Variant(static_cast<long long>(FArith == '+' ? WA + WB : FArith == '-' ? WA - WB : WA * WB));
    }
    return Variant(static_cast<bool>((FTrue >> ((A > B) - (A < B) + 1)) & 1));
  }
  // An Integer or an Int64.
  [[gnu::always_inline]] static bool IsWhole(const Variant& V) {
    return V.IsInteger() || V.VarType() == rt::varInt64;
  }
  // The same shortcut with an Int64 among the operands: + - * give an Int64, and past its range
  // the Variant rules raise their overflow error.
  Variant WideRule(const Variant& L, const Variant& R) const {
    const std::int64_t A = L.RawInt(), B = R.RawInt();
    if (FArith) {
      std::int64_t Out;
      const bool Over = FArith == '+'   ? __builtin_add_overflow(A, B, &Out)
                        : FArith == '-' ? __builtin_sub_overflow(A, B, &Out)
                                        : __builtin_mul_overflow(A, B, &Out);
      if (Over) {
        if (TypedWhole()) throw rt::EIntOverflow("Integer overflow");
        return Binary(L, R);
      }
      return Variant(static_cast<long long>(Out));
    }
    return Variant(static_cast<bool>((FTrue >> ((A > B) - (A < B) + 1)) & 1));
  }
  // Settled with the reads: for a comparison, which outcomes are true (bit 0 less, bit 1 equal,
  // bit 2 greater), else 0.
  unsigned char FTrue = 0;

public:
  // Whether the node's value is a whole number of a declared type: + - * and negation over
  // variables, constants and results declared Integer or Int64 (and such operations of them).
  // Past Int64 these raise, as the compiled language's overflow check does; over a Variant
  // the result goes on as a double. The JS-like syntax has no whole type: its numbers go on.
  bool TypedWhole() const {
    if (FTypedWhole == 2) {
      FTypedWhole = 0;
      if (!FBoolAsJS) {
        switch (FOp) {
          case opPlus: FTypedWhole = !FStrCat && TypedWholeOf(FLeft) && TypedWholeOf(FRight); break;
          case opMinus: case opMul: FTypedWhole = TypedWholeOf(FLeft) && TypedWholeOf(FRight); break;
          case opUnMinus: case opNone: FTypedWhole = TypedWholeOf(FLeft); break;
          default: break;
        }
      }
    }
    return FTypedWhole == 1;
  }

private:
  static bool TypedWholeOf(TscExpressionNode* N) {
    if (!N) return false;
    if (typeid(*N) == typeid(OperatorEval)) return static_cast<OperatorEval*>(N)->TypedWhole();
    if (dynamic_cast<TscOperatorNode*>(N)) return false;
    return N->Typ == fvtInt || N->Typ == fvtInt64;
  }
  // 2 until worked out, then 1 or 0.
  mutable unsigned char FTypedWhole = 2;

  // The operators without a shortcut; out of line, so that the common road keeps a small frame.
  [[gnu::noinline]] Variant Other() {
    scCheckStack();
    switch (FOp) {
      case opNone: return FLeft ? FLeft->GetValue() : Variant::Null();
      case opNot:
        if (FAndOr != aoVariant) return Variant(!Truth(FLeft->GetValue()));
        return rt::VarNot(FLeft->GetValue());
      case opUnMinus: {
        Variant V = AsNumberText(FBoolAsOne ? AsOne(FLeft->GetValue()) : FLeft->GetValue());
        return TypedWhole() ? rt::VarTypedWholeNeg(V) : rt::VarNeg(V);
      }
      case opOr:
      case opAnd: {
        if (FAndOr != aoVariant) return Logical();
        Variant L = FLeft->GetValue();
        if (FOptimizeBool) {
          const bool LT = L.ToBoolean();
          if (FOp == opOr) return LT ? L : FRight->GetValue();
          return LT ? FRight->GetValue() : L;
        }
        // Left before right: a call among the operands sees them run in the order written.
        Variant R = FRight->GetValue();
        return rt::VarBinaryOp(L, R, FOp == opOr ? rt::opOr : rt::opAnd);
      }
      case opIn: {
        Variant V = FLeft->GetValue();
        if (auto* S = dynamic_cast<TscSetNode*>(FRight)) return Variant(S->FSetExpression->Check(V));
        return Variant(InArray(V, FRight->GetValue()));
      }
      case opIs: {
        rt::TObject* O = rt::VarToObject(FLeft->GetValue());
        auto* D = dynamic_cast<TscDesignatorNode*>(FRight);
        if (!O || !D || !D->FDesignator || D->FDesignator->Count() == 0) return Variant(false);
        auto* C = dynamic_cast<TscClassVariable*>(D->FDesignator->GetItem(0)->Ref);
        return Variant(C && O->ClassType()->InheritsFrom(C->ClassRef()));
      }
      default: break;
    }
    Variant L = FLeft->GetValue();
    Variant R = FRight->GetValue();
    return Binary(L, R);
  }

  // "&&" and "||": the right operand is read only when the left one's truth does not decide.
  [[gnu::noinline]] Variant Logical() {
    Variant L = FLeft->GetValue();
    const bool LT = Truth(L);
    if (FOp == opOr ? LT : !LT) return FAndOr == aoBoolean ? Variant(LT) : L;
    Variant R = FRight->GetValue();
    return FAndOr == aoBoolean ? Variant(Truth(R)) : R;
  }
  // The C-like syntax reads a text and Null as the JS-like one does, so that its "!", "&&",
  // "||" and conditions agree on every value.
  static bool Truth(const Variant& V) { return scLogicalTruth(V); }

  // A Boolean as C's 1 or 0; any other value as it is.
  static Variant AsOne(const Variant& V) { return V.IsBoolean() ? Variant(V.ToBoolean() ? 1 : 0) : V; }
  static bool IsNumber(const Variant& V) {
    return !V.IsBoolean() && V.IsNumeric();
  }
  // The C-like "^" of two Booleans: their exclusive or, a Boolean that goes where they go.
  bool LogicalXor(const Variant& L, const Variant& R) const {
    return FOp == opXor && !FBoolAsJS && L.IsBoolean() && R.IsBoolean();
  }

  // A text that a "0x" syntax's arithmetic reads as a number: its hexadecimal past the largest
  // Int64 as the literal reads, a positive double (the runtime's reading wraps it, as the "$"
  // form's literals do). Any other value as it is.
  Variant AsNumberText(const Variant& V) const {
    if (!FPositiveHex || !V.IsString()) return V;
    double D = 0;
    return scReadPositiveHex(V.RawString(), D) ? Variant(D) : V;
  }

  // The binary operators by the Variant rules.
  [[gnu::noinline]] Variant Binary(const Variant& L, const Variant& R) const {
    if (FPositiveHex && (L.IsString() || R.IsString()) && !FStrCat && !(L.IsString() && R.IsString()))
      return BinaryRules(AsNumberText(L), AsNumberText(R));
    return BinaryRules(L, R);
  }
  Variant BinaryRules(const Variant& L, const Variant& R) const {
    if (FBoolAsOne && (L.IsBoolean() || R.IsBoolean()) && !LogicalXor(L, R)) {
      // Arithmetic takes a Boolean as 1 or 0; a comparison only against a number, so that two
      // Booleans and a Boolean against a text compare as before.
      const bool Compare = ComparisonOutcomes(FOp) != 0;
      if (!Compare || IsNumber(L) || IsNumber(R)) return BinaryOp(AsOne(L), AsOne(R));
    }
    return BinaryOp(L, R);
  }
  Variant BinaryOp(const Variant& L, const Variant& R) const {
    switch (FOp) {
      case opGreat: return Variant(rt::VarCompare(L, R) == rt::crGreaterThan);
      case opLess: return Variant(rt::VarCompare(L, R) == rt::crLessThan);
      case opLessEq: return Variant(rt::VarCompare(L, R) != rt::crGreaterThan);
      case opGreatEq: return Variant(rt::VarCompare(L, R) != rt::crLessThan);
      case opNonEq: return Variant(rt::VarCompare(L, R) != rt::crEqual);
      case opEq: return Variant(rt::VarCompare(L, R) == rt::crEqual);
      case opPlus:
        if (FStrCat) {
          std::u16string Left = rt::VarToUStr(L);
          const std::u16string Right = rt::VarToUStr(R);
          rt::CheckStringLength(Left.size() + Right.size());
          return Variant(Left += Right);
        }
        return rt::VarBinaryOp(L, R, rt::opAdd);
      case opMinus: return rt::VarBinaryOp(L, R, rt::opSubtract);
      case opXor: return rt::VarBinaryOp(L, R, rt::opXor);
      case opMul: return rt::VarBinaryOp(L, R, rt::opMultiply);
      case opDivFloat: return rt::VarBinaryOp(L, R, rt::opDivide);
      case opDivInt: return rt::VarBinaryOp(L, R, rt::opIntDivide);
      case opMod: return rt::VarBinaryOp(L, R, rt::opModulus);
      case opShl: return rt::VarBinaryOp(L, R, rt::opShiftLeft);
      case opShr: return rt::VarBinaryOp(L, R, rt::opShiftRight);
      default: return Variant::Null();
    }
  }
};

} // namespace

// The most significant hexadecimal digits a finite double has room for (2^1024 has 257).
constexpr std::size_t kMaxPositiveHexDigits = 256;

bool scReadPositiveHex(std::u16string_view Text, double& Value) {
  std::size_t B = 0, E = Text.size();
  while (B < E && Text[B] <= u' ') ++B;
  while (E > B && Text[E - 1] <= u' ') --E;
  if (E - B < 3 || Text[B] != u'0' || (Text[B + 1] != u'x' && Text[B + 1] != u'X')) return false;
  std::string Digits;
  for (std::size_t I = B + 2; I < E; ++I) {
    if (Text[I] >= 128 || rt::HexDigitValue(Text[I]) < 0) return false;
    if (Digits.empty() && Text[I] == u'0') continue;
    // Past what any double holds: the runtime's reading refuses it too.
    if (Digits.size() >= kMaxPositiveHexDigits) return false;
    Digits += static_cast<char>(Text[I]);
  }
  if (Digits.size() < 16 || (Digits.size() == 16 && rt::HexDigitValue(Digits[0]) < 8)) return false;
  const auto Read = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value, std::chars_format::hex);
  return Read.ec == std::errc() && std::isfinite(Value);
}

bool scLogicalTruth(const Variant& V) {
  if (V.IsEmpty() || V.IsNull()) return false;
  if (V.IsString()) return !V.RawString().empty();
  if (V.IsArray()) return true;
  if (V.VarType() == rt::varDouble && std::isnan(V.RawDouble())) return false;
  return V.ToBoolean();
}

void TscCondition::Settle(TscCustomVariable* Cond, bool Logical) {
  FCond = Cond;
  FLogical = Logical;
  FLeft = FRight = nullptr;
  FSerial = TscCustomVariable::HookSerial.load(std::memory_order_relaxed);
  if (!Cond || typeid(*Cond) != typeid(OperatorEval)) return;
  auto* Op = static_cast<OperatorEval*>(Cond);
  FTrue = ComparisonOutcomes(Op->FOp);
  if (!FTrue) return;
  const unsigned char LRead = SettleRead(Op->FLeft), RRead = SettleRead(Op->FRight);
  if (LRead < kReadConst || RRead < kReadConst) return;
  const Variant* L = ReadInPlace(Op->FLeft, LRead);
  const Variant* R = ReadInPlace(Op->FRight, RRead);
  if (!L || !R) return;
  FLeft = L;
  FRight = R;
}

bool TscCondition::ReadTree() {
  if (FLogical) return scLogicalTruth(FCond->GetValue());
  return FCond->GetValue().ToBoolean();
}

namespace {

TscOperatorNode* NewOperator(const std::string& Text) {
  const std::string U = rt::Utf8UpperCase(Text);
  struct Entry { const char* Text; TscOperatorType Op; };
  static const Entry Table[] = {
      {" ", opNone}, {"(", opLeftBracket}, {")", opRightBracket}, {">", opGreat}, {"<", opLess},
      {"<=", opLessEq}, {">=", opGreatEq}, {"<>", opNonEq}, {"=", opEq}, {"IN", opIn}, {"IS", opIs},
      {"+", opPlus}, {"STRCAT", opPlus}, {"-", opMinus}, {"OR", opOr}, {"XOR", opXor}, {"*", opMul},
      {"/", opDivFloat}, {"DIV", opDivInt}, {"MOD", opMod}, {"AND", opAnd}, {"SHL", opShl}, {"SHR", opShr},
      {"NOT", opNot}, {"UNMINUS", opUnMinus}};
  for (const Entry& E : Table)
    if (U == E.Text) {
      auto* N = new OperatorEval(E.Op);
      N->FStrCat = U == "STRCAT";
      return N;
    }
  throw rt::Exception("Unknown operator '" + Text + "'");
}

bool IsComparison(TscOperatorType Op) {
  return Op == opGreat || Op == opLess || Op == opLessEq || Op == opGreatEq || Op == opNonEq || Op == opEq;
}

bool IsIntType(TscVarType T) { return T == fvtInt || T == fvtInt64; }

// Settles the type of Node and its subtree; the first ill-typed operator's position goes to ErrorPos.
TscTypeRec NodeType(TscExpressionNode* Node, TscScript* Script, std::string& ErrorPos) {
  scCheckStack("Expression too complex");
  TscTypeRec R;
  if (!Node) return R;
  auto* Op = dynamic_cast<TscOperatorNode*>(Node);
  if (!Op) {
    R.Typ = Node->Typ;
    R.TypeName = Node->TypeName;
    return R;
  }
  TscTypeRec L = NodeType(Op->FLeft, Script, ErrorPos);
  TscTypeRec Rt = NodeType(Op->FRight, Script, ErrorPos);
  if (L.Typ == fvtBool && Rt.Typ == fvtBool) Op->FOptimizeBool = true;
  const TscOperatorType O = Op->FOp;
  if (O == opNot && Op->FAndOr != aoVariant) {
    // The logical "!" takes the truth of any value. It gives a Boolean, typed as a Variant so
    // that it goes wherever the operand could (int n = !x; as C has it).
    Op->Typ = fvtVariant;
    Op->TypeName.clear();
    return TscTypeRec{fvtVariant, ""};
  }
  if (Op->FBoolAsOne && !(O == opXor && !Op->FBoolAsJS && L.Typ == fvtBool && Rt.Typ == fvtBool)) {
    // The C-like and JS-like arithmetic takes a Boolean as the number 1 or 0.
    if (L.Typ == fvtBool) L = TscTypeRec{fvtInt, ""};
    if (Rt.Typ == fvtBool) Rt = TscTypeRec{fvtInt, ""};
  }
  bool Bad;
  if ((O == opIs && L.Typ == fvtClass && Rt.Typ == fvtClass) || Op->FStrCat || Op->FAndOr != aoVariant) {
    // "strcat" takes the text of any value, "&&" and "||" the truth of any value.
    Bad = false;
  } else {
    Bad = !IsTypeCompatible(L, Rt, Script);
    if (!Bad) {
      switch (L.Typ) {
        case fvtBool:
          Bad = !(O == opNonEq || O == opEq || O == opOr || O == opXor || O == opAnd || O == opNot);
          break;
        case fvtChar: case fvtString: Bad = !(IsComparison(O) || O == opPlus || O == opIn); break;
        case fvtClass: case fvtArray: Bad = !(O == opNonEq || O == opEq); break;
        default: break;
      }
    }
  }
  if (Bad && ErrorPos.empty()) ErrorPos = Op->Pos;
  TscTypeRec Res = L;
  if ((L.Typ == fvtInt && Rt.Typ == fvtFloat) || (L.Typ == fvtFloat && Rt.Typ == fvtInt) ||
      (L.Typ == fvtFloat && Rt.Typ == fvtInt64) || (L.Typ == fvtInt64 && Rt.Typ == fvtFloat) ||
      (O == opDivFloat && IsIntType(L.Typ) && IsIntType(Rt.Typ)))
    Res.Typ = fvtFloat;
  if (IsComparison(O) || O == opIn || O == opIs) {
    Res.Typ = fvtBool;
    Res.TypeName.clear();
  } else if (Op->FStrCat) {
    // A text, which the language converts for any variable it is assigned to.
    Res.Typ = fvtVariant;
    Res.TypeName.clear();
  } else if (Op->FAndOr != aoVariant && (L.Typ != Rt.Typ || !rt::SameText(L.TypeName, Rt.TypeName) ||
                                          (Op->FAndOr == aoBoolean && L.Typ != fvtBool))) {
    // Either operand, or the truth of either: a Boolean only between two Booleans, so that the
    // result goes wherever the operands could.
    Res.Typ = fvtVariant;
    Res.TypeName.clear();
  }
  Op->Typ = Res.Typ;
  Op->TypeName = Res.TypeName;
  return Res;
}

} // namespace

// =============================================================================================
// TscExpression

TscExpression::TscExpression(TscScript* Script)
    : TscCustomExpression("", fvtVariant, ""), FNode(new OperatorEval(opNone)), FScript(Script) {
  FCurNode = FNode;
}

TscExpression::~TscExpression() { delete FNode; }

Variant TscExpression::GetValue() { return FNode->GetValue(); }

void TscExpression::SetValue(const Variant& Value) {
  if (IsReadOnly) return;
  if (auto* D = dynamic_cast<TscDesignatorNode*>(FNode)) {
    if (D->FDesignator) D->FDesignator->SetValue(Value);
    else D->FVar->SetValue(Value);
  }
}

void TscExpression::AddNode(TscExpressionNode* Node) {
  auto* Op = dynamic_cast<TscOperatorNode*>(Node);
  if (Op) Op->Pos = CurrentSourcePos;
  TscExpressionNode* C = FCurNode;
  if (!Op || Op->FOp == opLeftBracket || Op->FOp == opUnMinus || Op->FOp == opNot) {
    C->AddNode(Node);
    FCurNode = Node;
    return;
  }
  if (Op->FOp == opRightBracket) {
    TscExpressionNode* X = C;
    while (X && X->Priority() <= 5) X = X->FParent;
    auto* Bracket = dynamic_cast<TscOperatorNode*>(X);
    delete Node;
    if (!Bracket || Bracket->FOp != opLeftBracket) throw rt::Exception("')' without '('");
    TscExpressionNode* Parent = Bracket->FParent;
    TscExpressionNode* Inner = Bracket->FLeft;
    if (Inner) Bracket->RemoveNode(Inner);
    if (Parent->FLeft == Bracket) Parent->FLeft = Inner;
    else Parent->FRight = Inner;
    if (Inner) Inner->FParent = Parent;
    Bracket->FParent = nullptr;
    delete Bracket;
    FCurNode = Inner ? Inner : Parent;
    return;
  }
  if (C == FNode) {
    FNode->AddNode(Node);
    FCurNode = Node;
    return;
  }
  TscExpressionNode* X;
  TscExpressionNode* Y;
  auto* CO = dynamic_cast<TscOperatorNode*>(C);
  if (CO && CO->FOp == opLeftBracket) {
    X = C;
    Y = nullptr;
  } else {
    Y = C;
    X = C->FParent;
  }
  while (X->Priority() <= Node->Priority()) {
    Y = X;
    X = X->FParent;
  }
  if (Y) X->RemoveNode(Y);
  X->AddNode(Node);
  if (Y) Node->AddNode(Y);
  FCurNode = Node;
}

TscExpressionNode* TscExpression::AddConst(const Variant& Value) {
  auto* N = new TscOperandNode(Value);
  AddNode(N);
  return N;
}

TscExpressionNode* TscExpression::AddConstWithType(const Variant& Value, TscVarType Typ) {
  TscExpressionNode* N = AddConst(Value);
  N->Typ = Typ == fvtClass ? fvtVariant : Typ;
  return N;
}

// The expression owns Designator (and SetExpression) from the call on: freed, not lost, when
// the node that is to hold it cannot be made.
TscExpressionNode* TscExpression::AddDesignator(TscDesignator* Designator) {
  std::unique_ptr<TscDesignator> Owned(Designator);
  auto* N = new TscDesignatorNode(Designator);
  (void)Owned.release();
  AddNode(N);
  return N;
}

TscExpressionNode* TscExpression::AddVariable(TscVariable* Variable) {
  auto* N = new TscDesignatorNode(Variable);
  AddNode(N);
  return N;
}

TscExpressionNode* TscExpression::AddSet(TscSetExpression* SetExpression) {
  std::unique_ptr<TscSetExpression> Owned(SetExpression);
  auto* N = new TscSetNode(SetExpression);
  (void)Owned.release();
  AddNode(N);
  return N;
}

TscExpressionNode* TscExpression::AddOperator(const std::string& Text) {
  TscOperatorNode* N = NewOperator(Text);
  if (N->FOp == opAnd || N->FOp == opOr || N->FOp == opNot) N->FAndOr = AndOr;
  N->FBoolAsOne = AndOr != aoVariant && N->FOp != opAnd && N->FOp != opOr && N->FOp != opNot;
  N->FBoolAsJS = AndOr == aoOperand;
  N->FPositiveHex = PositiveHex;
  const bool Closing = N->FOp == opRightBracket;
  AddNode(N);
  return Closing ? nullptr : N;
}

namespace {
// Depth of the tree, counted without recursion.
int TreeDepth(TscExpressionNode* Root) {
  int Max = 0;
  std::vector<std::pair<TscExpressionNode*, int>> Pending;
  if (Root) Pending.emplace_back(Root, 1);
  while (!Pending.empty()) {
    auto [N, D] = Pending.back();
    Pending.pop_back();
    Max = std::max(Max, D);
    if (N->FLeft) Pending.emplace_back(N->FLeft, D + 1);
    if (N->FRight) Pending.emplace_back(N->FRight, D + 1);
  }
  return Max;
}
} // namespace

namespace {
// The first operator that lacks an operand (an operator at the end of an expression, two
// operators in a row) or an unclosed bracket; nullptr when every operator is complete.
TscOperatorNode* IncompleteOperator(TscExpressionNode* Root) {
  std::vector<TscExpressionNode*> Pending;
  if (Root) Pending.push_back(Root);
  while (!Pending.empty()) {
    TscExpressionNode* N = Pending.back();
    Pending.pop_back();
    if (auto* Op = dynamic_cast<TscOperatorNode*>(N)) {
      switch (Op->FOp) {
        case opNone: if (N != Root) return Op; break;
        case opLeftBracket: case opRightBracket: return Op;
        case opNot: case opUnMinus: if (!Op->FLeft || Op->FRight) return Op; break;
        default: if (!Op->FLeft || !Op->FRight) return Op; break;
      }
    }
    if (N->FLeft) Pending.push_back(N->FLeft);
    if (N->FRight) Pending.push_back(N->FRight);
  }
  return nullptr;
}
} // namespace

void TscExpression::Finalize(std::string& ErrorPos) {
  ErrorPos.clear();
  // Typing and evaluating walk the tree recursively; a deeper tree than any real expression is
  // refused here rather than overflowing the stack later.
  if (TreeDepth(FNode) > kMaxExpressionDepth)
    throw rt::Exception("Expression too complex (more than " + rt::IntToStr(kMaxExpressionDepth) + " levels)");
  // Evaluation reads both operands of every operator: an incomplete tree never runs.
  if (TscOperatorNode* Op = IncompleteOperator(FNode)) {
    ErrorPos = Op->Pos;
    throw rt::Exception(Op->FOp == opLeftBracket ? "')' expected" : "Operand expected");
  }
  if (auto* Root = dynamic_cast<TscOperatorNode*>(FNode); Root && Root->FOp == opNone) {
    TscExpressionNode* Child = Root->FLeft;
    if (Child) {
      Root->RemoveNode(Child);
      delete Root;
      FNode = Child;
      FCurNode = Child;
    }
  }
  TscTypeRec T = NodeType(FNode, FScript, ErrorPos);
  Typ = T.Typ;
  TypeName = T.TypeName;
  auto* D = dynamic_cast<TscDesignatorNode*>(FNode);
  IsReadOnly = !(D && !(D->FDesignator ? D->FDesignator->IsReadOnly : D->FVar->IsReadOnly));
}

void TscExpression::Optimize(TscDesignator* Designator, std::string& Modificator) {
  Modificator = " ";
  auto* VD = dynamic_cast<TscVariableDesignator*>(Designator);
  auto* Root = dynamic_cast<TscOperatorNode*>(FNode);
  // Parameters keep what they are given whatever its kind: their assignments stay as written.
  if (!VD || !Root || !dynamic_cast<TscVariable*>(VD->RefItem)) return;
  const TscOperatorType Op = Root->FOp;
  if (Op != opPlus && Op != opMinus && Op != opMul && Op != opDivFloat) return;
  auto ReadsVar = [&](TscExpressionNode* N) {
    auto* DN = dynamic_cast<TscDesignatorNode*>(N);
    if (DN && !DN->FDesignator) return DN->FVar == VD->RefItem;
    auto* NV = DN ? dynamic_cast<TscVariableDesignator*>(DN->FDesignator) : nullptr;
    return NV && NV->RefItem == VD->RefItem;
  };
  auto Replace = [&](TscExpressionNode* Keep) {
    Root->RemoveNode(Keep);
    delete Root;
    FNode = Keep;
    FCurNode = Keep;
  };
  // x := x & y joins texts: only the chain below, whose links keep their operators, takes it.
  if (Root->FLeft && Root->FRight && ReadsVar(Root->FLeft) && !Root->FStrCat) {
    Modificator = Op == opPlus ? "+" : Op == opMinus ? "-" : Op == opMul ? "*" : "/";
    Replace(Root->FRight);
    return;
  }
  // x := x + a + b ...: the tree stays as it is (its operators apply left to right, and
  // regrouping would change what the Variant rules give); the statement appends the operands.
  const TscVarType T = VD->RefItem->Typ;
  if (Op == opPlus && (T == fvtString || T == fvtVariant)) {
    for (auto* P = Root; P && P->FOp == opPlus && P->FLeft && P->FRight;
         P = dynamic_cast<TscOperatorNode*>(P->FLeft)) {
      if (ReadsVar(P->FLeft)) {
        Modificator = "+";
        AppendChain = true;
        return;
      }
    }
  }
  if (Root->FLeft && Root->FRight && ReadsVar(Root->FRight) && (Op == opPlus || Op == opMul) && !Root->FStrCat &&
      VD->RefItem->Typ != fvtString && VD->RefItem->Typ != fvtVariant) {
    Modificator = Op == opPlus ? "+" : "*";
    Replace(Root->FLeft);
  }
}

TscCustomVariable* TscExpression::SingleItem() {
  if (auto* D = dynamic_cast<TscDesignatorNode*>(FNode)) return D->FVar;
  if (dynamic_cast<TscOperandNode*>(FNode)) return FNode;
  return nullptr;
}

// =============================================================================================
// Type rules

const Variant* scStoredValue(TscCustomVariable* A) {
  if (typeid(*A) == typeid(TscExpression)) A = static_cast<TscExpression*>(A)->Root();
  // Only a lone operand can be read in place.
  if (!A || (typeid(*A) != typeid(TscDesignatorNode) && typeid(*A) != typeid(TscOperandNode))) return nullptr;
  auto* N = static_cast<TscExpressionNode*>(A);
  // A String or Char variable keeps its text as a string Variant.
  if (typeid(*N) == typeid(TscDesignatorNode)) {
    auto* D = static_cast<TscDesignatorNode*>(N);
    if (D->FVar != D->FDesignator && typeid(*D->FVar) == typeid(TscStringVariable) && !D->FVar->HasVarValueHook()) {
      static_cast<TscStringVariable*>(D->FVar)->Str();
      return &D->FVar->PValue();
    }
  }
  const unsigned char How = SettleRead(N);
  return How >= kReadConst ? ReadInPlace(N, How) : nullptr;
}

TscVarType TypeNameToVarType(const std::string& Name, TscScript* Script) {
  TscCustomVariable* V = Script ? Script->Find(Name) : nullptr;
  return V ? V->Typ : fvtClass;
}

bool IsClassCompatible(const std::string& Target, const std::string& Source, TscScript* Script) {
  TscClassVariable* T = Script->FindClass(Target);
  TscClassVariable* S = Script->FindClass(Source);
  return T && S && S->ClassRef()->InheritsFrom(T->ClassRef());
}

bool IsTypeCompatible(const TscTypeRec& Target, const TscTypeRec& Source, TscScript* Script) {
  const TscVarType S = Source.Typ;
  switch (Target.Typ) {
    case fvtInt: case fvtInt64:
      return S == fvtInt || S == fvtFloat || S == fvtVariant || S == fvtEnum || S == fvtInt64;
    case fvtBool: return S == fvtBool || S == fvtVariant;
    case fvtFloat: return S == fvtInt || S == fvtInt64 || S == fvtFloat || S == fvtVariant;
    case fvtChar: case fvtString: return S == fvtChar || S == fvtString || S == fvtVariant;
    case fvtClass:
      return S == fvtVariant || (S == fvtClass && IsClassCompatible(Target.TypeName, Source.TypeName, Script));
    case fvtArray: return S == fvtArray || S == fvtVariant;
    case fvtVariant: return true;
    case fvtEnum:
      return S == fvtInt || S == fvtVariant || S == fvtInt64 ||
             (S == fvtEnum && rt::Utf8CompareText(Target.TypeName, Source.TypeName) == 0);
    case fvtConstructor: return false;
  }
  return false;
}

bool IsVarCompatible(TscCustomVariable* Target, TscCustomVariable* Source, TscScript* Script) {
  if (Target->Typ == fvtInt && Source->Typ == fvtFloat) return false;
  return IsTypeCompatible({Target->Typ, Target->TypeName}, {Source->Typ, Source->TypeName}, Script);
}
