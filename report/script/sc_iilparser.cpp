#include "report/script/sc_iilparser.h"

#include <algorithm>

#include "platform/rt/Components.h"
#include "platform/rt/Unicode.h"
#include "report/script/sc_iconst.h"
#include "report/script/sc_idisp.h"
#include "report/script/sc_iexpression.h"
#include "report/script/sc_istack.h"
#include "report/script/sc_itools.h"

using rt::Variant;

namespace {

// Element name in lower case.
std::string NameOf(const TscXMLItem* X) { return rt::LowerCase(X->Name); }
bool Is(const TscXMLItem* X, const char* Name) { return rt::SameText(X->Name, Name); }
std::string Quoted(const std::string& S) { return "'" + S + "'"; }

// Returns the first direct child whose name matches, case ignored; nullptr when there is none.
TscXMLItem* FirstChild(TscXMLItem* X, const char* Name) {
  for (int I = 0; I < X->Count(); ++I)
    if (Is(X->Items(I), Name)) return X->Items(I);
  return nullptr;
}

// Resolves a late-bound designator on its first use, from a copy of its intermediate form.
class TscILLateBinding : public TscLateBinding {
public:
  // Copies Data with Assign rather than keeping the pointer, because ConvertChildren frees each
  // statement's elements once it is converted.
  TscILLateBinding(TscXMLItem* Data, bool NeedDeclareVars, TscAndOr AndOr, bool PositiveHex)
      : FNeedDeclareVars(NeedDeclareVars), FAndOr(AndOr), FPositiveHex(PositiveHex) {
    FData.Assign(Data);
  }
  // Converts the kept copy with a fresh parser that has RunTime set, so DoDesignator fails on a
  // value it cannot resolve instead of deferring once more; the language settings are those
  // captured at compile time, and Borrow hands the new designator's steps to D before the
  // temporary is freed.
  void Resolve(TscDesignator* D) override {
    TscILParser P(D->Program());
    P.RunTime = true;
    P.SetNeedDeclareVars(FNeedDeclareVars);
    P.AndOr = FAndOr;
    P.PositiveHex = FPositiveHex;
    std::unique_ptr<TscDesignator> New(P.DoDesignator(&FData, D->Program()));
    D->Borrow(New.get());
  }
  TscXMLItem& Data() { return FData; }

private:
  TscXMLItem FData;
  bool FNeedDeclareVars;
  TscAndOr FAndOr;
  bool FPositiveHex;
};

// "&&" and "||" of the C-like and JS-like languages, "and" and "or" of the others.
bool PositiveHexOf(const std::string& Language) {
  // Names are compared case-insensitively; any other language, including an empty name, gives
  // false.
  return rt::SameText(Language, "JScript") || rt::SameText(Language, "D++Uderir") ||
         rt::SameText(Language, "RiravUdevad");
}

TscAndOr AndOrOf(const std::string& Language) {
  // Each language name not listed here, for example "PascalScript", keeps the Variant operators.
  if (rt::SameText(Language, "D++Uderir")) return aoBoolean;
  if (rt::SameText(Language, "JScript")) return aoOperand;
  return aoVariant;
}

} // namespace

// =============================================================================================
// The script program's compile operations

bool TscScript::Compile() {
  // Cleared first so the test below sees only messages from this compile; MakeILScriptFor copies
  // the parser's error into the program, and conversion runs only when the intermediate form was
  // made.
  ErrorMsg.clear();
  TscILParser P(this);
  P.SelectLanguage(SyntaxType);
  if (P.MakeILScriptFor(Lines.Text())) P.ParseILScript();
  if (!ErrorMsg.empty()) return false;
  // A successful compile leaves no stale error position.
  ErrorPos.clear();
  return true;
}

// Executes only a program that compiled without a message.
bool TscScript::Run() {
  const bool Ok = Compile();
  if (Ok) Execute();
  return Ok;
}

// Same front end as Compile, but the intermediate form is written to Stream instead of being
// converted; the stream gets nothing when making it failed.
bool TscScript::GetILCode(rt::TStream& Stream) {
  ErrorMsg.clear();
  TscILParser P(this);
  P.SelectLanguage(SyntaxType);
  if (P.MakeILScriptFor(Lines.Text())) P.ILScript().SaveToStream(Stream);
  if (!ErrorMsg.empty()) return false;
  ErrorPos.clear();
  return true;
}

// Skips making the intermediate form: it is read from a stream written by GetILCode and converted
// directly.
bool TscScript::SetILCode(rt::TStream& Stream) {
  ErrorMsg.clear();
  TscILParser P(this);
  P.SelectLanguage(SyntaxType);
  P.ILScript().LoadFromStream(Stream);
  P.ParseILScript();
  if (!ErrorMsg.empty()) return false;
  ErrorPos.clear();
  return true;
}

// Wraps Expression as the body of a one-function program in the current syntax, compiles it in a
// child script whose Parent is the running program (or this one when nothing runs), and returns
// the function's value.
Variant TscScript::Evaluate(const std::string& Expression) {
  EvaluteRiseError = false;
  // Null stays the result for an unknown syntax, and when the compiled child has no local named
  // fsEvaluateFUNC.
  Variant Result = Variant::Null();
  TscScript* Context = ProgRunning ? ProgRunning : this;
  TscScript Child;
  // The child registers the library classes itself only when the context has not.
  if (!Context->RTTIAdded()) Child.AddRTTI();
  Child.Parent = Context;
  Child.OnGetVarValue = Context->OnGetVarValue;
  // The line hook is taken away while the child runs and Restore's destructor puts it back, also
  // when an exception leaves this method.
  TscRunLineEvent SavedRunLine = OnRunLine.Take();
  struct Restore {
    TscScript* S;
    TscRunLineEvent& Saved;
    ~Restore() { S->OnRunLine = std::move(Saved); }
  } R{this, SavedRunLine};
  Child.SyntaxType = SyntaxType;
  std::string Text;
  // For example, "1+2" under PascalScript becomes «function fsEvaluateFUNC: Variant; begin Result
  // := 1+2 end; begin end.».
  if (rt::SameText(SyntaxType, "PascalScript"))
    Text = "function fsEvaluateFUNC: Variant; begin Result := " + Expression + " end; begin end.";
  else if (rt::SameText(SyntaxType, "D++Uderir"))
    Text = "Variant fsEvaluateFUNC() { return " + Expression + "; } {}";
  else if (rt::SameText(SyntaxType, "RiravUdevad"))
    Text = "function fsEvaluateFUNC\r\nreturn " + Expression + "\r\nend function";
  else if (rt::SameText(SyntaxType, "JScript"))
    Text = "function fsEvaluateFUNC() { return (" + Expression + "); }";
  else
    return Result;
  Child.Lines.SetText(Text);
  if (Child.Compile()) {
    if (TscCustomVariable* F = Child.FindLocal("fsEvaluateFUNC")) Result = F->GetValue();
  } else {
    // A compile failure is returned as the message text itself, with EvaluteRiseError set so the
    // caller can tell it from a computed string.
    Result = Variant(Child.ErrorMsg);
    EvaluteRiseError = true;
  }
  return Result;
}

// =============================================================================================
// TscILParser

TscILParser::TscILParser(TscScript* AProgram) : FProgram(AProgram) {
  // Takes the program's settings, so a parser made for late binding at run time reads units and
  // charset as the compiling one did.
  ExtendedCharset = AProgram->ExtendedCharset;
  IncludePath.clear();
  for (int I = 0; I < AProgram->IncludePath.Count(); ++I) IncludePath.push_back(AProgram->IncludePath[I]);
  // The wrapper passes the program as the handler's first argument, which the parser's own
  // callback type does not carry.
  if (AProgram->OnGetUnit)
    OnGetUnit = [AProgram](const std::string& UnitName, std::string& UnitText) {
      AProgram->OnGetUnit(AProgram, UnitName, UnitText);
    };
}

bool TscILParser::MakeILScriptFor(const std::string& Text) {
  // The parser's error fields are copied on success too, so the program never keeps a message from
  // an earlier compile.
  bool Ok = MakeILScript(Text);
  FProgram->ErrorMsg = ErrorMsg;
  FProgram->ErrorPos = ErrorPos;
  FProgram->ErrorUnit = ErrorUnit;
  return Ok && ErrorMsg.empty();
}

// Always throws; callers rely on it not returning, for example FindClassOf returns C right after a
// failed check.
void TscILParser::Fail(const std::string& Message) { throw rt::Exception(Message); }

void TscILParser::ParseILScript() {
  // The language settings come from the selected language; ConvertProgram overrides them per unit.
  AndOr = AndOrOf(LangName());
  PositiveHex = PositiveHexOf(LangName());
  FWithList.clear();
  FForVariables.clear();
  FProgram->ErrorUnit.clear();
  SetUnitName("");
  FConvertedUnits.clear();
  // Any exception from the walk is caught here only; FErrorPos then holds the last position a
  // conversion step set before it threw.
  try {
    ConvertProgram(ILScript().Root(), FProgram);
    FProgram->ErrorPos.clear();
  } catch (const std::exception& E) {
    FProgram->ErrorMsg = E.what();
    // An exception with an empty text still marks the compile as failed, because Compile tests for
    // a non-empty message.
    if (FProgram->ErrorMsg.empty()) FProgram->ErrorMsg = "Error";
    FProgram->ErrorPos = FErrorPos;
    // ConvertUses leaves the unit name set when a unit throws, so the error names the unit where
    // it failed.
    FProgram->ErrorUnit = UnitName();
  }
}

// ---- shared checks ----

void TscILParser::CheckRedeclared(const std::string& Name, TscScript* Prog) {
  // Looks in Prog's own names only, so a name of an enclosing program can be declared again here.
  if (Prog->FindLocal(Name)) Fail(SIdRedeclared + Quoted(Name));
}

TscCustomVariable* TscILParser::FindName(const std::string& Name, TscScript* Prog) {
  if (TscCustomVariable* V = Prog->Find(Name)) return V;
  // When declarations are not required, an unknown name becomes a Variant variable of the top
  // program (FProgram, not Prog), wired to OnGetVarValue so the host can supply its value.
  if (FNeedDeclareVars) Fail(SIdUndeclared + Quoted(Name));
  auto* V = new TscVariable(Name, fvtVariant, "");
  V->SetOnGetVarValue(FProgram->OnGetVarValue);
  FProgram->Add(Name, V);
  return V;
}

TscClassVariable* TscILParser::FindClassOf(const std::string& Name, TscScript* Prog) {
  TscClassVariable* C = Prog->FindClass(Name);
  // Never returns nullptr: an unknown class name fails with SUnknownType.
  if (!C) Fail(SUnknownType + Quoted(Name));
  return C;
}

// TypeName is in and out: an alias listed in a "types" element is replaced by its "type" property
// before the kind is read.
TscVarType TscILParser::TypeOf(std::string& TypeName, TscScript* Prog) {
  auto Map = [&](TscXMLItem* Types) {
    if (!Types) return false;
    int I = Types->Find(TypeName);
    if (I < 0) return false;
    TypeName = Types->Items(I)->Prop("type");
    return true;
  };
  // Alias lookup order: the current program element's types, else the root's, then the grammar's
  // types only when the first table did not map the name.
  TscXMLItem* OwnTypes = FProgRoot ? FirstChild(FProgRoot, "types") : nullptr;
  TscXMLItem* Root = ILScript().Root();
  if (!OwnTypes && Root) OwnTypes = FirstChild(Root, "types");
  if (!Map(OwnTypes) && GrammarRoot()) Map(FirstChild(GrammarRoot(), "types"));
  TscVarType T = TypeNameToVarType(TypeName, Prog);
  // TypeNameToVarType gives fvtClass when nothing matches, so this check turns an unknown type
  // name into an SUnknownType failure.
  if (T == fvtClass) FindClassOf(TypeName, Prog);
  return T;
}

namespace {
// A property holding a list of strings (the runtime's string lists, the wide string list) takes
// any other such list: its setter copies the lines (Memo1.Lines := SL).
bool StringListPropertyTakes(TscScript* Prog, TscCustomVariable* Target, TscCustomVariable* Source) {
  auto* D = dynamic_cast<TscDesignator*>(Target);
  // Only a designator ending in a property helper qualifies, and both sides must be of class kind.
  if (!D || D->Count() == 0 || Target->Typ != fvtClass || Source->Typ != fvtClass) return false;
  if (!dynamic_cast<TscPropertyHelper*>(D->GetItem(D->Count() - 1)->Ref)) return false;
  const auto IsStringList = [Prog](const std::string& Name) {
    TscClassVariable* C = Prog->FindClass(Name);
    if (!C) return false;
    // Walks the class parents, so a descendant of either string list class counts too.
    for (rt::TClass K = C->ClassRef(); K; K = K->ClassParent())
      if (K == rt::TStrings::ClassInfo() || rt::Utf8CompareText(K->ClassName(), "TWideStrings") == 0) return true;
    return false;
  };
  return IsStringList(Target->TypeName) && IsStringList(Source->TypeName);
}
} // namespace

void TscILParser::TypeCheck(TscCustomVariable* Target, TscCustomVariable* Source) {
  // A C-like Boolean goes into a number variable, parameter or result of the C-like syntax,
  // which stores it as C's 1 or 0. (Library parameters and properties would take it as -1.)
  TscCustomVariable* Item = Target;
  // For a designator the item it resolves to decides whether Booleans count as 1 or 0.
  if (auto* D = dynamic_cast<TscDesignator*>(Target); D && D->RefItem) Item = D->RefItem;
  if (Item->BoolAsOne && Source->Typ == fvtBool &&
      (Item->Typ == fvtInt || Item->Typ == fvtInt64 || Item->Typ == fvtFloat))
    return;
  // Failure names both full type names, target first.
  if (IsVarCompatible(Target, Source, FProgram) || StringListPropertyTakes(FProgram, Target, Source)) return;
  Fail(SIncompatibleTypes + ": '" + Target->GetFullTypeName() + "', '" + Source->GetFullTypeName() + "'");
}

// ---- programs and routines ----

void TscILParser::ConvertProgram(TscXMLItem* E, TscScript* P) {
  // The program root, AndOr and PositiveHex are restored on both the normal and the throwing path,
  // so a unit in another language does not change how the text that uses it is read.
  TscXMLItem* SavedRoot = FProgRoot;
  const TscAndOr SavedAndOr = AndOr;
  const bool SavedPositiveHex = PositiveHex;
  FProgRoot = E;
  // A unit written in another language than the text that uses it says which.
  const std::string Language = E->Prop("language");
  if (!Language.empty()) {
    AndOr = AndOrOf(Language);
    PositiveHex = PositiveHexOf(Language);
  }
  try {
    // Routines are declared before any statement is converted, so a statement can call a routine
    // defined later in the same level.
    DeclareRoutines(E, P);
    for (int I = 0; I < E->Count(); ++I) ConvertStatement(E->Items(I), P, P->Statement());
  } catch (...) {
    FProgRoot = SavedRoot;
    AndOr = SavedAndOr;
    PositiveHex = SavedPositiveHex;
    throw;
  }
  FProgRoot = SavedRoot;
  AndOr = SavedAndOr;
  PositiveHex = SavedPositiveHex;
}

void TscILParser::DeclareRoutines(TscXMLItem* E, TscScript* P) {
  // Recurses only into compound statements; routine bodies are converted later, when
  // ConvertStatement meets the routine element.
  for (int I = 0; I < E->Count(); ++I) {
    TscXMLItem* C = E->Items(I);
    if (Is(C, "procedure") || Is(C, "function")) DeclareRoutine(C, P);
    else if (Is(C, "compoundstmt")) DeclareRoutines(C, P);
  }
}

void TscILParser::DeclareRoutine(TscXMLItem* E, TscScript* P) {
  FErrorPos = E->Prop("pos");
  std::string Name;
  std::string TypeName;
  TscVarType Typ = fvtVariant;
  bool IsFunc = false;
  if (Is(E, "procedure")) {
    // A procedure's name is the text of its first child; a function's comes from its "name" child.
    Name = E->Count() > 0 ? E->Items(0)->Prop("text") : std::string();
  } else {
    TscXMLItem* N = FirstChild(E, "name");
    Name = N ? N->Prop("text") : std::string();
    IsFunc = true;
    if (TscXMLItem* T = FirstChild(E, "type")) {
      TypeName = T->Prop("text");
      // A function typed "void" becomes a procedure; a function with no "type" child stays a
      // function of Variant type.
      if (rt::SameText(TypeName, "void")) IsFunc = false;
      else {
        FErrorPos = T->Prop("pos");
        Typ = TypeOf(TypeName, P);
      }
    }
    if (!IsFunc) {
      Typ = fvtVariant;
      TypeName.clear();
    }
  }
  // Reset after the type lookup, so a redeclaration is reported at the routine, not at its type.
  FErrorPos = E->Prop("pos");
  CheckRedeclared(Name, P);
  auto* Routine = new TscProcVariable(Name, IsFunc ? Typ : fvtVariant, TypeName, P, IsFunc);
  // Booleans count as 1 or 0 in the routine's item only under the C-like "&&" and "||" mode.
  if (Routine->RefItem) Routine->RefItem->BoolAsOne = AndOr == aoBoolean;
  Routine->SetSourcePos(FErrorPos);
  Routine->SetSourceUnit(UnitName());
  P->Add(Name, Routine);
  for (int I = 0; I < E->Count(); ++I) {
    TscXMLItem* C = E->Items(I);
    if (!Is(C, "parameters")) continue;
    // A "varparams" marker makes the next var group by reference; the flag is cleared after each
    // group.
    bool ByRefGroup = false;
    for (int J = 0; J < C->Count(); ++J) {
      TscXMLItem* G = C->Items(J);
      if (Is(G, "varparams")) {
        ByRefGroup = true;
      } else if (Is(G, "var")) {
        // Parameters are declared into the routine's own program, with no statement list.
        DeclareVars(G, Routine->Prog(), nullptr, true, Routine, ByRefGroup);
        ByRefGroup = false;
      }
    }
  }
}

// Declares each ident of a var element; parameters also join the routine's parameter list.
void TscILParser::DeclareVars(TscXMLItem* E, TscScript* P, TscStatement* L, bool AreParams,
                              TscProcVariable* Routine, bool ByRefGroup) {
  // A "varparam" marker makes only the ident right after it by reference.
  bool NextByRef = false;
  for (int I = 0; I < E->Count(); ++I) {
    TscXMLItem* C = E->Items(I);
    if (Is(C, "varparam")) {
      NextByRef = true;
    } else if (Is(C, "ident")) {
      FErrorPos = C->Prop("pos");
      CheckRedeclared(C->Prop("text"), P);
      // A parameter is held by the routine's local program and by the routine's list: room in the
      // list comes first, so that a refusal cannot leave it in the one and freed by the other.
      if (AreParams) Routine->ReserveOne();
      TscCustomVariable* V = DeclareVar(E, I, P, L, AreParams, ByRefGroup || NextByRef);
      NextByRef = false;
      if (AreParams) {
        auto* Param = static_cast<TscParamItem*>(V);
        // DeclareVar got no statement list, so any init value was computed already: DefValue is
        // that value, or the type's zero value when there is no init (0 for an Integer).
        Param->DefValue = Param->GetValue();
        Routine->Add(Param);
      }
    }
  }
}

TscCustomVariable* TscILParser::DeclareVar(TscXMLItem* E, int IdentIndex, TscScript* P, TscStatement* L,
                                           bool IsParam, bool ByRef) {
  TscXMLItem* Ident = E->Items(IdentIndex);
  const std::string Name = Ident->Prop("text");
  // The first "type" child is the type of every ident in the element.
  int TypeIndex = -1;
  for (int I = 0; I < E->Count(); ++I)
    if (Is(E->Items(I), "type")) {
      TypeIndex = I;
      break;
    }
  bool CStyle = false;
  if (TypeIndex >= 0) {
    // C style when the type comes before every ident («int a, b»); then each ident's array and
    // init elements end at the next ident, while in «a, b: Integer» they follow all idents.
    CStyle = true;
    for (int I = 0; I < TypeIndex; ++I)
      if (Is(E->Items(I), "ident")) CStyle = false;
  }
  // A name declared without a type is a Variant.
  std::string TypeName = TypeIndex >= 0 ? E->Items(TypeIndex)->Prop("text") : std::string("Variant");
  if (TypeIndex >= 0) FErrorPos = E->Items(TypeIndex)->Prop("pos");
  TscVarType Typ = TypeOf(TypeName, P);
  FErrorPos = Ident->Prop("pos");
  Variant Initial;
  switch (Typ) {
    case fvtBool: Initial = Variant(false); break;
    case fvtChar: case fvtString: Initial = Variant(u""); break;
    case fvtArray: case fvtVariant: case fvtEnum: case fvtConstructor: Initial = Variant::Null(); break;
    // Stored as the variable stores what it is given: the steps in place keep to its kind.
    case fvtInt64: Initial = Variant(0LL); break;
    default: Initial = Variant(0); break;
  }
  // The elements that describe this name.
  TscXMLItem* ArrayE = nullptr;
  TscXMLItem* InitE = nullptr;
  for (int I = IdentIndex + 1; I < E->Count(); ++I) {
    TscXMLItem* C = E->Items(I);
    if (CStyle && Is(C, "ident")) break;
    if (Is(C, "array")) ArrayE = C;
    else if (Is(C, "init")) InitE = C;
  }
  TscArrayHelper* Helper = nullptr;
  if (ArrayE) {
    std::vector<int> Bounds;
    for (int I = 0; I < ArrayE->Count(); ++I) {
      TscXMLItem* Dim = ArrayE->Items(I);
      if (!Is(Dim, "dim")) continue;
      std::vector<int> Values;
      for (int J = 0; J < Dim->Count(); ++J)
        if (Is(Dim->Items(J), "expr")) Values.push_back(DoExpression(Dim->Items(J), P)->GetValue().ToInteger());
      if (Values.size() == 1) {
        Bounds.push_back(0);
        // One value in C style is a size: [5] gives bounds 0..4; in the other syntaxes it is the
        // high bound: 5 gives 0..5.
        Bounds.push_back(CStyle ? Values[0] - 1 : Values[0]);
      } else if (Values.size() >= 2) {
        Bounds.push_back(Values[0]);
        Bounds.push_back(Values[1]);
      }
    }
    // An array element with no dimensions gets the single bound pair 0..0.
    if (Bounds.empty()) Bounds = {0, 0};
    FErrorPos = Ident->Prop("pos");
    Initial = rt::VarArrayCreate(Bounds, rt::varVariant);
    // The helper is registered unnamed in the program, which owns it; its dimension count is half
    // the bound count, so 0..4 gives one dimension.
    Helper = new TscArrayHelper("", static_cast<int>(Bounds.size() / 2), Typ, TypeName);
    P->Add("", Helper);
    // The variable becomes an array while TypeName keeps the element type.
    Typ = fvtArray;
  }
  std::unique_ptr<TscCustomVariable> Item;
  if (IsParam) {
    auto Param = std::make_unique<TscParamItem>(Name, Typ, TypeName, InitE != nullptr, ByRef);
    Param->ChecksKind = true;
    Item = std::move(Param);
  }
  else if (Typ == fvtChar || Typ == fvtString) Item = std::make_unique<TscStringVariable>(Name, Typ, TypeName);
  else Item = std::make_unique<TscVariable>(Name, Typ, TypeName);
  // A string variable stores its initial value through SetValue, as it stores any other value;
  // other items take it in place.
  if (auto* SV = dynamic_cast<TscStringVariable*>(Item.get())) SV->SetValue(Initial);
  else Item->PValue() = Initial;
  Item->RefItem = Helper;
  Item->BoolAsOne = AndOr == aoBoolean;
  Item->SetSourcePos(Ident->Prop("pos"));
  Item->SetSourceUnit(UnitName());
  Item->SetOnGetVarValue(FProgram->OnGetVarValue);
  TscCustomVariable* V = Item.get();
  if (InitE) {
    TscXMLItem* X = InitE->Count() > 0 ? InitE->Items(0) : nullptr;
    if (X) {
      std::unique_ptr<TscExpression> Expr = DoExpression(X, P);
      // Without a statement list (parameters) the init value is computed now and checked against a
      // temporary of the declared type.
      if (!L) {
        std::string TN = TypeName;
        TscVariable Temp("", Typ, TN);
        TypeCheck(&Temp, Expr.get());
        V->PValue() = Expr->GetValue();
      } else {
        // The check comes before the release into the program, so a refused init frees the new
        // item.
        TypeCheck(V, Expr.get());
        // With a statement list, the item joins the program first and an assignment at the
        // declaration's place computes the value when execution reaches it.
        P->Add(Name, Item.release());
        auto D = std::make_unique<TscVariableDesignator>(P);
        D->AddStep(V, Ident->Prop("pos"));
        std::unique_ptr<TscDesignator> Fast(scFinalizeDesignator(D.release()));
        auto S = std::make_unique<TscAssignmentStmt>(P, UnitName(), X->Prop("pos"));
        S->Designator = Fast.release();
        S->Expression = Expr.release();
        S->Optimize();
        FProgram->AddCodeLine(UnitName(), S->SourcePos());
        L->Add(S.release());
        return V;
      }
    }
  }
  P->Add(Name, Item.release());
  return V;
}

// ---- statements ----

void TscILParser::ConvertChildren(TscXMLItem* X, TscScript* Prog, TscStatement* L, int From) {
  // Nothing looks at a converted statement's elements again (late binding keeps copies), so
  // each is freed once converted: a large program never holds its whole intermediate form
  // beside its executable one.
  if (From == 0) {
    // From 0 releases every child from X and frees each right after conversion, leaving X empty.
    std::vector<std::unique_ptr<TscXMLItem>> Items = X->ReleaseItems();
    for (std::unique_ptr<TscXMLItem>& C : Items) {
      ConvertStatement(C.get(), Prog, L);
      C.reset();
    }
    return;
  }
  for (int I = From; I < X->Count(); ++I) {
    TscXMLItem* C = X->Items(I);
    ConvertStatement(C, Prog, L);
    // From a later index the earlier children are kept; each converted one is cleared of its own
    // children.
    C->Clear();
  }
}

namespace {
template <class T>
std::unique_ptr<T> NewStmt(TscScript* Prog, const std::string& Unit, const std::string& Pos) {
  return std::make_unique<T>(Prog, Unit, Pos);
}
} // namespace

void TscILParser::ConvertStatement(TscXMLItem* X, TscScript* Prog, TscStatement* L) {
  // Guards the recursion over nested statements against running out of stack.
  scCheckStack("Nesting too deep");
  FErrorPos = X->Prop("pos");
  const std::string Pos = FErrorPos;
  const std::string N = NameOf(X);
  // Each appended statement also records its position as a code line of the unit.
  auto Append = [&](std::unique_ptr<TscStatement> S) {
    FProgram->AddCodeLine(UnitName(), Pos);
    L->Add(S.release());
  };
  auto Cond = [&](int I) -> TscCustomVariable* {
    // A missing condition fails with SIncompatibleTypes; the expression's ownership passes to the
    // statement.
    if (I >= X->Count()) Fail(SIncompatibleTypes);
    return DoExpression(X->Items(I), Prog).release();
  };

  if (N == "assignstmt") {
    ConvertAssign(X, Prog, L);
  } else if (N == "callstmt") {
    auto S = NewStmt<TscCallStmt>(Prog, UnitName(), Pos);
    S->Designator = DoDesignator(X->Items(0), Prog);
    // Booleans count as 1 or 0 in any mode other than the Variant operators.
    S->BoolAsOne = AndOr != aoVariant;
    if (X->Count() > 1) {
      // A second child carries a modifier text that writes into the designator, so a read-only
      // designator fails.
      S->Modificator = X->Items(1)->Prop("text");
      FErrorPos = Pos;
      if (S->Designator->IsReadOnly) Fail(SLeftCantAssigned);
    }
    Append(std::move(S));
  } else if (N == "ifstmt") {
    auto S = NewStmt<TscIfStmt>(Prog, UnitName(), Pos);
    S->Condition = Cond(0);
    for (int I = 1; I < X->Count(); ++I) {
      TscXMLItem* C = X->Items(I);
      if (Is(C, "thenstmt")) ConvertChildren(C, Prog, S.get());
      else if (Is(C, "elsestmt")) ConvertChildren(C, Prog, S->ElseStmt());
    }
    Append(std::move(S));
  } else if (N == "casestmt") {
    auto S = NewStmt<TscCaseStmt>(Prog, UnitName(), Pos);
    S->Condition = Cond(0);
    for (int I = 1; I < X->Count(); ++I) {
      TscXMLItem* C = X->Items(I);
      if (Is(C, "caseselector")) {
        // A selector needs exactly its set and its statement; one of another shape is skipped.
        if (C->Count() != 2) continue;
        auto Sel = NewStmt<TscCaseSelector>(Prog, UnitName(), C->Prop("pos"));
        Sel->SetExpression = DoSet(C->Items(0), Prog).release();
        ConvertStatement(C->Items(1), Prog, Sel.get());
        S->Add(Sel.release());
      } else if (I == X->Count() - 1) {
        ConvertStatement(C, Prog, S->ElseStmt());
      }
    }
    Append(std::move(S));
  } else if (N == "forstmt") {
    ConvertFor(X, Prog, L, false);
  } else if (N == "vbforstmt") {
    ConvertFor(X, Prog, L, true);
  } else if (N == "cppforstmt") {
    auto S = NewStmt<TscCppForStmt>(Prog, UnitName(), Pos);
    // Children are, in order, the init statement, the condition, the step and the body; each may
    // be absent.
    if (X->Count() > 0) ConvertStatement(X->Items(0), Prog, S->FirstStmt());
    if (X->Count() > 1 && Is(X->Items(1), "expr")) S->Expression = Cond(1);
    else {
      // A missing condition becomes the constant true, so «for (;;)» loops until a break or exit.
      auto True = std::make_unique<TscExpression>(Prog);
      True->AddConst(true);
      std::string P;
      True->Finalize(P);
      S->Expression = True.release();
    }
    if (X->Count() > 2) ConvertStatement(X->Items(2), Prog, S->SecondStmt());
    if (X->Count() > 3) ConvertStatement(X->Items(3), Prog, S.get());
    Append(std::move(S));
  } else if (N == "whilestmt") {
    auto S = NewStmt<TscWhileStmt>(Prog, UnitName(), Pos);
    S->Condition = Cond(0);
    if (X->Count() > 1) ConvertStatement(X->Items(1), Prog, S.get());
    Append(std::move(S));
  } else if (N == "repeatstmt") {
    auto S = NewStmt<TscRepeatStmt>(Prog, UnitName(), Pos);
    int Last = X->Count() - 1;
    // A trailing "inverse" marker flips the loop's condition and is not converted itself.
    if (Last >= 0 && Is(X->Items(Last), "inverse")) {
      S->InverseCondition = true;
      --Last;
    }
    // All children before the last are the body; the last one is the condition.
    for (int I = 0; I < Last; ++I) ConvertStatement(X->Items(I), Prog, S.get());
    S->Condition = Cond(Last);
    Append(std::move(S));
  } else if (N == "trystmt") {
    auto S = NewStmt<TscTryStmt>(Prog, UnitName(), Pos);
    for (int I = 0; I < X->Count(); ++I) {
      TscXMLItem* C = X->Items(I);
      if (Is(C, "exceptstmt")) {
        S->IsExcept = true;
        ConvertChildren(C, Prog, S->ExceptStmt());
      } else if (Is(C, "finallystmt")) {
        // A finally part uses the same list as an except part, told apart only by IsExcept staying
        // false.
        ConvertChildren(C, Prog, S->ExceptStmt());
      } else {
        ConvertStatement(C, Prog, S.get());
      }
    }
    Append(std::move(S));
  } else if (N == "break") {
    Append(NewStmt<TscBreakStmt>(Prog, UnitName(), Pos));
  } else if (N == "continue") {
    Append(NewStmt<TscContinueStmt>(Prog, UnitName(), Pos));
  } else if (N == "exit") {
    Append(NewStmt<TscExitStmt>(Prog, UnitName(), Pos));
  } else if (N == "return") {
    if (X->Count() == 1) {
      // «return expr» becomes «Result := expr» followed by an exit: a designator element naming
      // Result is inserted before the expression, and X takes ownership of it.
      TscXMLItem* Expr = X->Items(0);
      auto D = std::make_unique<TscXMLItem>();
      D->Name = "dsgn";
      D->SetProp("pos", Expr->Prop("pos"));
      TscXMLItem* Node = D->Add();
      Node->Name = "node";
      Node->SetProp("text", "Result");
      Node->SetProp("pos", Expr->Prop("pos"));
      X->InsertItem(0, D.get());
      (void)D.release();
      ConvertAssign(X, Prog, L);
    }
    // Reset because ConvertAssign moves the error position.
    FErrorPos = Pos;
    Append(NewStmt<TscExitStmt>(Prog, UnitName(), Pos));
  } else if (N == "with") {
    ConvertWith(X, Prog, L);
  } else if (N == "delete") {
    auto S = NewStmt<TscCallStmt>(Prog, UnitName(), Pos);
    // emFree makes DoDesignator append TObject's Free as the designator's last step.
    S->Designator = DoDesignator(X->Items(0), Prog, emFree);
    Append(std::move(S));
  } else if (N == "compoundstmt") {
    ConvertChildren(X, Prog, L);
  } else if (N == "uses") {
    ConvertUses(X, Prog);
  } else if (N == "var") {
    DeclareVars(X, Prog, L, false, nullptr, false);
  } else if (N == "const") {
    // A const element without a value is ignored.
    if (X->Count() < 2) return;
    const std::string Name = X->Items(0)->Prop("text");
    FErrorPos = X->Items(0)->Prop("pos");
    CheckRedeclared(Name, Prog);
    std::unique_ptr<TscExpression> E = DoExpression(X->Items(1), Prog);
    // The constant takes its expression's type and is evaluated once here, then marked read-only.
    auto* V = new TscVariable(Name, E->Typ, E->TypeName);
    V->PValue() = E->GetValue();
    V->IsReadOnly = true;
    V->SetSourcePos(FErrorPos);
    V->SetSourceUnit(UnitName());
    Prog->Add(Name, V);
  } else if (N == "procedure" || N == "function") {
    std::string Name;
    if (N == "procedure") Name = X->Count() > 0 ? X->Items(0)->Prop("text") : std::string();
    else if (TscXMLItem* NameE = FirstChild(X, "name")) Name = NameE->Prop("text");
    // The routine was added by DeclareRoutines, so its body converts into the routine's own
    // program.
    auto* Routine = dynamic_cast<TscProcVariable*>(Prog->FindLocal(Name));
    if (!Routine) Fail(SIdUndeclared + Quoted(Name));
    std::vector<std::pair<std::string, TscCustomVariable*>> SavedWith;
    // The with scopes around the routine's declaration do not apply inside its body, so the list
    // is emptied for the body and restored after.
    SavedWith.swap(FWithList);
    ConvertProgram(X, Routine->Prog());
    SavedWith.swap(FWithList);
  }
  // Anything else (empty, types, the parts of a routine heading) makes no statement.
}

void TscILParser::ConvertAssign(TscXMLItem* X, TscScript* Prog, TscStatement* L) {
  const std::string Pos = X->Prop("pos");
  std::unique_ptr<TscDesignator> D(DoDesignator(X->Items(0), Prog));
  std::string Mod;
  int ExprIndex = 1;
  // An explicit modificator child shifts the expression to the third place.
  if (X->Count() > 1 && Is(X->Items(1), "modificator")) {
    Mod = X->Items(1)->Prop("text");
    ExprIndex = 2;
  }
  FErrorPos = Pos;
  if (D->IsReadOnly) Fail(SLeftCantAssigned);
  if (ExprIndex >= X->Count()) Fail(SIncompatibleTypes);
  std::unique_ptr<TscExpression> E = DoExpression(X->Items(ExprIndex), Prog);
  FErrorPos = Pos;
  TypeCheck(D.get(), E.get());
  // Only a plain assignment is folded: «x := x + 1» turns Mod into "+" and yields a
  // TscAssignPlusStmt.
  if (Mod.empty()) E->Optimize(D.get(), Mod);
  std::unique_ptr<TscAssignmentStmt> S;
  // Only the first character picks the statement class; any other text gives a plain assignment.
  switch (Mod.empty() ? ' ' : Mod[0]) {
    case '*': S = NewStmt<TscAssignMulStmt>(Prog, UnitName(), Pos); break;
    case '+': S = NewStmt<TscAssignPlusStmt>(Prog, UnitName(), Pos); break;
    case '-': S = NewStmt<TscAssignMinusStmt>(Prog, UnitName(), Pos); break;
    case '/': S = NewStmt<TscAssignDivStmt>(Prog, UnitName(), Pos); break;
    default: S = NewStmt<TscAssignmentStmt>(Prog, UnitName(), Pos); break;
  }
  S->Designator = D.release();
  S->Expression = E.release();
  S->BoolAsOne = AndOr != aoVariant;
  S->Optimize();
  S->DropPlainTarget();
  FProgram->AddCodeLine(UnitName(), Pos);
  L->Add(S.release());
}

void TscILParser::ConvertFor(TscXMLItem* X, TscScript* Prog, TscStatement* L, bool Vb) {
  const std::string Pos = X->Prop("pos");
  // A loop needs at least its counter, a start and an end.
  if (X->Count() < 3) Fail(SForError);
  TscXMLItem* VarE = X->Items(0);
  std::string VarName = VarE->Prop("text");
  // A counter written as a designator takes the name of its first node.
  if (Is(VarE, "dsgn") && VarE->Count() > 0) VarName = VarE->Items(0)->Prop("text");
  FErrorPos = VarE->Prop("pos");
  TscCustomVariable* V = FindName(VarName, Prog);
  // The counter must be a plain variable of a number kind or Variant.
  if (!dynamic_cast<TscVariable*>(V) ||
      !(V->Typ == fvtInt || V->Typ == fvtFloat || V->Typ == fvtVariant || V->Typ == fvtInt64))
    Fail(SForError);
  // Each bound is type-checked against the counter and positioned at its own element.
  auto Bound = [&](int I) {
    std::unique_ptr<TscExpression> E = DoExpression(X->Items(I), Prog);
    FErrorPos = X->Items(I)->Prop("pos");
    TypeCheck(V, E.get());
    return E;
  };
  int Next;
  if (!Vb) {
    auto S = NewStmt<TscForStmt>(Prog, UnitName(), Pos);
    S->Variable = V;
    S->BeginValue = Bound(1).release();
    int EndIndex = 2;
    // A "downto" marker sits before the end bound, moving it to the fourth place.
    if (Is(X->Items(2), "downto")) {
      S->Down = true;
      EndIndex = 3;
    }
    if (EndIndex >= X->Count()) Fail(SForError);
    S->EndValue = Bound(EndIndex).release();
    Next = EndIndex + 1;
    if (Next < X->Count()) {
      // The counter is listed while its body converts, so CheckByReference refuses to pass it to a
      // by-reference parameter.
      FForVariables.push_back(V);
      ConvertStatement(X->Items(Next), Prog, S.get());
      FForVariables.pop_back();
    }
    FProgram->AddCodeLine(UnitName(), Pos);
    L->Add(S.release());
    return;
  }
  auto S = NewStmt<TscVbForStmt>(Prog, UnitName(), Pos);
  S->Variable = V;
  S->BeginValue = Bound(1).release();
  S->EndValue = Bound(2).release();
  Next = 3;
  // An expression right after the end bound is the step; every later child is a body statement.
  if (Next < X->Count() && Is(X->Items(Next), "expr")) S->Step = Bound(Next++).release();
  for (; Next < X->Count(); ++Next) ConvertStatement(X->Items(Next), Prog, S.get());
  FProgram->AddCodeLine(UnitName(), Pos);
  L->Add(S.release());
}

void TscILParser::ConvertWith(TscXMLItem* X, TscScript* Prog, TscStatement* L) {
  // The with list's depth on entry, restored on both exits so the scopes end with this statement.
  const std::size_t Depth = FWithList.size();
  int I = 0;
  for (; I < X->Count() && Is(X->Items(I), "dsgn"); ++I) {
    TscXMLItem* DE = X->Items(I);
    std::unique_ptr<TscDesignator> D(DoDesignator(DE, Prog));
    FErrorPos = DE->Prop("pos");
    // Only a class or Variant value can open a scope.
    if (D->Typ != fvtClass && D->Typ != fvtVariant) Fail(SClassRequired);
    std::string Name;
    // The smallest free index names the hidden variable: a with nested inside one that uses
    // _WithList_0 gets _WithList_1.
    for (int K = 0;; ++K) {
      Name = "_WithList_" + rt::IntToStr(K);
      bool Used = Prog->FindLocal(Name) != nullptr;
      for (auto& W : FWithList) Used = Used || rt::SameText(W.first, Name);
      if (!Used) break;
    }
    auto* V = new TscVariable(Name, D->Typ, D->TypeName);
    Prog->Add(Name, V);
    // The statement is given the designator and the hidden variable, and the scope is listed so
    // names in the body resolve through that variable.
    auto S = NewStmt<TscWithStmt>(Prog, UnitName(), DE->Prop("pos"));
    S->Designator = D.release();
    S->Variable = V;
    FProgram->AddCodeLine(UnitName(), S->SourcePos());
    L->Add(S.release());
    FWithList.emplace_back(Name, V);
  }
  try {
    ConvertChildren(X, Prog, L, I);
  } catch (...) {
    FWithList.resize(Depth);
    throw;
  }
  FWithList.resize(Depth);
}

void TscILParser::ConvertUses(TscXMLItem* X, TscScript* Prog) {
  const std::string Unit = X->Prop("unit");
  // Each unit is converted at most once per parse; unit names are compared case-insensitively.
  for (const std::string& U : FConvertedUnits)
    if (rt::SameText(U, Unit)) return;
  FConvertedUnits.push_back(Unit);
  const std::string SavedUnit = UnitName();
  // The unit name is current while converting, so positions, code lines and errors refer to the
  // unit.
  SetUnitName(Unit);
  std::string IL;
  // The host may hand over a ready intermediate form of the unit; otherwise the unit's content
  // inside the uses element is converted.
  if (FProgram->OnGetILUnit) FProgram->OnGetILUnit(FProgram, Unit, IL);
  if (!IL.empty()) {
    TscXMLDocument Doc;
    rt::TStringStream Stream(IL);
    Doc.LoadFromStream(Stream);
    ConvertProgram(Doc.Root(), Prog);
  } else {
    for (int I = 0; I < X->Count(); ++I) {
      TscXMLItem* C = X->Items(I);
      if (Is(C, "program")) ConvertProgram(C, Prog);
      else ConvertStatement(C, Prog, Prog->Statement());
    }
  }
  SetUnitName(SavedUnit);
}

// ---- expressions ----

std::string TscILParser::ExprSource(TscXMLItem* X) {
  // Turns the element's start and end positions into 1-based offsets of the plain text; for
  // offsets 5 and 9 the result is the four characters from index 4.
  TscPoint A = ScriptPosToPoint(X->Prop("pos"));
  TscPoint B = ScriptPosToPoint(X->Prop("pos1"));
  const int P1 = Parser().GetPlainPosition(A.X, A.Y);
  const int P2 = Parser().GetPlainPosition(B.X, B.Y);
  const int Size = Parser().Size();
  // Positions outside the text or in reverse order give an empty source.
  if (P1 < 1 || P2 < 1 || P1 > Size + 1 || P2 > Size + 1 || P2 < P1) return {};
  return std::string(Parser().TextView().substr(static_cast<std::size_t>(P1 - 1), static_cast<std::size_t>(P2 - P1)));
}

// Adds the element's infix sequence to E node by node; a nested "expr" child adds its nodes into
// the same expression, not a separate one.
void TscILParser::AddExprChildren(TscExpression* E, TscXMLItem* X, TscScript* Prog) {
  const int N = X->Count();
  for (int I = 0; I < N; ++I) {
    TscXMLItem* C = X->Items(I);
    // Each node takes its own position, so a type error points at the operator that caused it.
    FErrorPos = C->Prop("pos");
    E->CurrentSourcePos = FErrorPos;
    const std::string Name = NameOf(C);
    if (Name == "op") {
      const std::string Text = rt::LowerCase(C->Prop("text"));
      E->AddOperator(Text);
    } else if (Name == "number" || Name == "string") {
      E->AddConst(LiteralToVariant(C->Prop("text")));
    } else if (Name == "dsgn") {
      std::unique_ptr<TscDesignator> D(DoDesignator(C, Prog));
      // A plain variable is read straight; the designator would only cost memory.
      auto* V = dynamic_cast<TscVariableDesignator*>(D.get()) ? dynamic_cast<TscVariable*>(D->RefItem) : nullptr;
      if (V && !D->LateBinding && D->Typ == V->Typ && D->TypeName == V->TypeName && D->IsReadOnly == V->IsReadOnly)
        E->AddVariable(V);
      else
        E->AddDesignator(D.release());
    } else if (Name == "set") {
      E->AddSet(DoSet(C, Prog).release());
    } else if (Name == "new") {
      // «new X» resolves X with emCreate, which appends its class's Create step.
      if (C->Count() > 0) E->AddDesignator(DoDesignator(C->Items(0), Prog, emCreate));
    } else if (Name == "expr") {
      AddExprChildren(E, C, Prog);
    }
  }
}

// A macro argument is not evaluated: it becomes a Variant constant holding the argument's source
// text.
std::unique_ptr<TscExpression> TscILParser::MacroArgument(TscXMLItem* X, TscScript* Prog) {
  FErrorPos = X->Prop("pos");
  auto E = std::make_unique<TscExpression>(Prog);
  E->Source = ExprSource(X);
  E->AddConstWithType(Variant(E->Source), fvtVariant);
  std::string Pos;
  E->Finalize(Pos);
  return E;
}

std::unique_ptr<TscExpression> TscILParser::DoExpression(TscXMLItem* X, TscScript* Prog) {
  scCheckStack("Nesting too deep");
  auto E = std::make_unique<TscExpression>(Prog);
  // The expression takes the current language settings before any node is added, since each
  // operator reads them when added.
  E->AndOr = AndOr;
  E->PositiveHex = PositiveHex;
  AddExprChildren(E.get(), X, Prog);
  FErrorPos = X->Prop("pos");
  std::string Pos;
  try {
    E->Finalize(Pos);
  } catch (const rt::Exception&) {
    // A failure inside Finalize points to the offending operator when it found one.
    if (!Pos.empty()) FErrorPos = Pos;
    throw;
  }
  if (!Pos.empty()) {
    FErrorPos = Pos;
    // A well-formed but ill-typed expression fails at its first ill-typed operator.
    Fail(SIncompatibleTypes);
  }
  return E;
}

std::unique_ptr<TscSetExpression> TscILParser::DoSet(TscXMLItem* X, TscScript* Prog) {
  auto S = std::make_unique<TscSetExpression>();
  S->BoolAsOne = AndOr == aoBoolean;
  for (int I = 0; I < X->Count(); ++I) {
    TscXMLItem* C = X->Items(I);
    if (Is(C, "expr")) S->Add(DoExpression(C, Prog).release());
    else if (Is(C, "range")) S->Add(nullptr);
  }
  return S;
}

// ---- designators ----

void TscILParser::KeepForLateBinding(TscDesignator* D, TscXMLItem* Data, TscCustomVariable* ScopeVar) {
  // The copy keeps the language settings and declaration rule of this moment, not of run time.
  auto L = std::make_unique<TscILLateBinding>(Data, FNeedDeclareVars, AndOr, PositiveHex);
  if (ScopeVar) {
    auto Node = std::make_unique<TscXMLItem>();
    Node->Name = "node";
    Node->SetProp("text", ScopeVar->Name());
    Node->SetProp("pos", Data->Prop("pos"));
    // With a scope variable, a node naming that variable is inserted after any leading "addr"
    // children, so the copy resolves as a member of the scope's value.
    int First = 0;
    while (First < L->Data().Count() && Is(L->Data().Items(First), "addr")) ++First;
    L->Data().InsertItem(First, Node.get());
    (void)Node.release();
  }
  D->LateBinding = std::move(L);
}

bool TscILParser::TryWithScopes(TscDesignator* D, TscXMLItem* Data, const std::string& Name, TscScript* Prog) {
  // The innermost scope is tried first; an entry is skipped when its name in Prog's own names is
  // not that variable, as in another routine's program.
  for (auto It = FWithList.rbegin(); It != FWithList.rend(); ++It) {
    TscCustomVariable* ScopeVar = It->second;
    if (Prog->FindLocal(It->first) != ScopeVar) continue;
    if (ScopeVar->Typ == fvtVariant) {
      // For a Variant scope a name that resolves normally wins; otherwise the designator reads
      // through the scope and is completed by late binding.
      if (Prog->Find(Name)) return false;
      D->AddStep(ScopeVar, FErrorPos);
      D->Finalize();
      D->Typ = fvtVariant;
      KeepForLateBinding(D, Data, ScopeVar);
      return true;
    }
    TscClassVariable* C = Prog->FindClass(ScopeVar->TypeName);
    if (!C) continue;
    if (TscCustomVariable* M = C->Find(Name)) {
      D->AddStep(ScopeVar, FErrorPos);
      D->AddStep(M, FErrorPos);
      // A member of a class scope adds two steps and returns false, so DoDesignator keeps
      // converting the following nodes after them.
      return false;
    }
  }
  return false;
}

// The first node resolves the root; each later node adds a step chosen by the kind of the step
// before it; expressions become arguments of the last step.
TscDesignator* TscILParser::DoDesignator(TscXMLItem* Data, TscScript* Prog, TscEmitOp EmitOp) {
  auto D = std::make_unique<TscDesignator>(Prog);
  for (int CI = 0; CI < Data->Count(); ++CI) {
    TscXMLItem* C = Data->Items(CI);
    FErrorPos = C->Prop("pos");
    const std::string CN = NameOf(C);
    if (CN == "node") {
      const std::string T = C->Prop("text");
      if (D->Count() == 0) {
        const int Before = D->Count();
        // True means the with scopes produced a complete late-bound designator; otherwise the step
        // count shows whether a scope member was added.
        if (TryWithScopes(D.get(), Data, T, Prog)) return D.release();
        if (D->Count() == Before) D->AddStep(FindName(T, Prog), FErrorPos);
        if (EmitOp == emCreate) {
          auto* Cls = dynamic_cast<TscClassVariable*>(D->GetItem(0)->Ref);
          // «new» needs a class as its root, and that class must have a Create member.
          if (!Cls) Fail(SClassRequired);
          TscCustomVariable* Create = Cls->Find("Create");
          if (!Create) Fail(SIdUndeclared + Quoted("Create"));
          D->AddStep(Create, FErrorPos);
        }
        continue;
      }
      TscDesignatorItem* R = D->GetItem(D->Count() - 1);
      TscCustomVariable* V = R->Ref;
      // After an indexed method the next node must be "[", which only marks the step and adds
      // none.
      if (auto* M = dynamic_cast<TscMethodHelper*>(V); M && M->IndexMethod && !R->Flag) {
        R->Flag = true;
        if (T != "[") Fail(SIndexRequired);
        continue;
      }
      TscVarType VT = V->Typ;
      std::string VTypeName = V->TypeName;
      // A Variant's current value decides the step at compile time: Null or Empty defers to late
      // binding, a dispatch value switches to member calls by name, a string or array is indexed,
      // any other value must hold an object.
      if (VT == fvtVariant) {
        const Variant& Cur = V->PValue();
        if (Cur.IsNull() || Cur.IsEmpty()) {
          // While resolving at run time there is nothing to defer to, so a still empty value
          // fails.
          if (RunTime) Fail(SClassRequired);
          D->Finalize();
          D->Typ = fvtVariant;
          D->TypeName.clear();
          KeepForLateBinding(D.get(), Data);
          return D.release();
        }
        if (Cur.IsDispatch()) return DoOLESteps(D.release(), Data, CI, Prog);
        if (Cur.IsString()) {
          VT = fvtString;
        } else if (Cur.IsArray()) {
          if (T != "[") Fail(SIndexRequired);
          TscCustomVariable* H = Prog->Find("__ArrayHelper");
          if (!H) Fail(SArrayRequired);
          D->AddStep(H, FErrorPos);
          continue;
        } else {
          // Only the handle of a live object is an object.
          rt::TObject* O = rt::VarFindObject(Cur);
          if (!O) Fail(SClassRequired);
          // The variable's own type name is set to the object's class, and later designators read
          // it.
          V->TypeName = O->ClassName();
          VTypeName = V->TypeName;
          VT = fvtClass;
        }
      }
      if (VT == fvtString) {
        if (T != "[") Fail(SStringError);
        TscCustomVariable* H = Prog->Find("__StringHelper");
        if (!H) Fail(SStringError);
        D->AddStep(H, FErrorPos);
      } else if (VT == fvtClass) {
        TscClassVariable* Cls = FindClassOf(VTypeName, Prog);
        if (T == "[") {
          if (!Cls->DefProperty) Fail(scFormatMessage(SClassError, Cls->Name()));
          D->AddStep(Cls->DefProperty, FErrorPos)->Flag = true;
        } else if (TscCustomVariable* M = Cls->Find(T)) {
          D->AddStep(M, FErrorPos);
        } else {
          const Variant& Cur = V->PValue();
          // A Null, Empty or ordinal zero value holds no object, so its class's members cannot be
          // looked up here.
          const bool NoValue = Cur.IsNull() || Cur.IsEmpty() || (Cur.IsOrdinal() && Cur.RawInt() == 0);
          if (NoValue && !FProgram->IsRunning && Prog->UseClassLateBinding && !RunTime) {
            // Every step after the root is removed, so late binding resolves the whole chain again
            // from its root.
            while (D->Count() > 1) {
              TscDesignatorItem* Last = D->GetItem(D->Count() - 1);
              D->Remove(Last);
              delete Last;
            }
            D->Finalize();
            D->Typ = fvtVariant;
            D->TypeName.clear();
            KeepForLateBinding(D.get(), Data);
            return D.release();
          }
          // A component the object owns (Box.Inner with Inner owned by Box). The program owns
          // the new item; the designator only refers to it.
          auto* Owner = dynamic_cast<rt::TComponent*>(rt::VarFindObject(Cur));
          rt::TComponent* Owned = Owner ? Owner->FindComponent(T) : nullptr;
          if (!Owned) Fail(SIdUndeclared + Quoted(T));
          auto* H = new TscComponentHelper(Owned);
          Prog->Add("", H);
          D->AddStep(H, FErrorPos);
        }
      } else if (VT == fvtArray) {
        // An array variable is indexed through the helper DeclareVar attached to it.
        if (!V->RefItem) Fail(SArrayRequired);
        D->AddStep(V->RefItem, FErrorPos);
      } else {
        Fail(SArrayRequired);
      }
    } else if (CN == "expr") {
      if (D->Count() == 0) Fail(SIncompatibleTypes);
      TscDesignatorItem* Step = D->GetItem(D->Count() - 1);
      // A macro routine takes the source text of each argument, not its value.
      if (Step->Ref && Step->Ref->IsMacro) {
        Step->Add(MacroArgument(C, Prog).release());
      } else {
        std::unique_ptr<TscExpression> Argument = DoExpression(C, Prog);
        // The argument's index is the step's argument count before this one is added.
        CheckByReference(Step->Ref, Step->Count(), Argument.get());
        Step->Add(Argument.release());
      }
    } else if (CN == "addr") {
      // An "addr" designator needs exactly two children; the second's text becomes a string item
      // owned by the program, and the loop ends there.
      if (Data->Count() != 2) Fail(SVarRequired);
      auto Text = std::make_unique<TscStringVariable>("", fvtString, "String");
      Text->SetValue(Variant(Data->Items(1)->Prop("text")));
      TscStringVariable* S = Text.release();
      Prog->Add("", S);
      D->AddStep(S, FErrorPos);
      break;
    }
  }
  // A designator that got no step names nothing.
  if (D->Count() == 0) Fail(SVarRequired);
  if (EmitOp == emFree) {
    TscCustomVariable* Last = D->GetItem(D->Count() - 1)->Ref;
    // Only a class or Variant value can be freed.
    if (Last->Typ != fvtClass && Last->Typ != fvtVariant) Fail(SClassRequired);
    TscClassVariable* Obj = Prog->FindClass("TObject");
    TscCustomVariable* Free = Obj ? Obj->Find("Free") : nullptr;
    if (!Free) Fail(SIdUndeclared + Quoted("Free"));
    D->AddStep(Free, FErrorPos);
  }
  TscDesignator* Result = scFinalizeDesignator(D.release());
  // The guard frees the finished designator when a parameter check fails.
  std::unique_ptr<TscDesignator> Guard(Result);
  CheckParams(Result);
  // The fast form of a plain variable reads its variable alone, so its step would only cost
  // memory. Not while running: a late-bound designator borrows the steps it is given.
  if (!RunTime && dynamic_cast<TscVariableDesignator*>(Result)) Result->Clear();
  return Guard.release();
}

TscDesignator* TscILParser::DoOLESteps(TscDesignator* D, TscXMLItem* Data, int From, TscScript* Prog) {
  // Members of an automation object are called by name at run time: every further node is one
  // member step ("[" adds none), every expression an argument of the step before it.
  std::unique_ptr<TscDesignator> Guard(D);
  // Each member helper is owned by the program; the designator only refers to it.
  TscOLEHelper* Last = nullptr;
  for (int CI = From; CI < Data->Count(); ++CI) {
    TscXMLItem* C = Data->Items(CI);
    FErrorPos = C->Prop("pos");
    if (Is(C, "node")) {
      if (C->Prop("text") == "[") continue;
      Last = new TscOLEHelper(C->Prop("text"));
      Prog->Add("", Last);
      D->AddStep(Last, FErrorPos);
    } else if (Is(C, "expr")) {
      // An argument before any member name has no step to belong to.
      if (!Last) Fail(SIncompatibleTypes);
      Last->AddParam();
      D->GetItem(D->Count() - 1)->Add(DoExpression(C, Prog).release());
    }
  }
  D->Finalize();
  return Guard.release();
}

void TscILParser::CheckByReference(TscCustomVariable* Routine, int Index, TscExpression* Argument) {
  // Designators, and indices past the routine's parameters, are left to CheckParams.
  if (!Routine || dynamic_cast<TscDesignator*>(Routine) || Index >= Routine->Count()) return;
  TscParamItem* P = Routine->Params(Index);
  if (!P->IsVarParam) return;
  // What the argument names when it is one variable, property or element alone.
  TscCustomVariable* Named = Argument->SingleItem();
  if (auto* D = dynamic_cast<TscDesignator*>(Named); D && D->Count() > 0 && !D->LateBinding) {
    // A property without a setter would drop what the routine writes.
    TscCustomVariable* Last = D->GetItem(D->Count() - 1)->Ref;
    auto* Indexed = dynamic_cast<TscMethodHelper*>(Last);
    if ((dynamic_cast<TscPropertyHelper*>(Last) || (Indexed && Indexed->IndexMethod)) && Last->IsReadOnly)
      Fail(SConstAddress);
  }
  // The loop counts on its own: what the routine wrote would not steer it.
  if (Named && std::find(FForVariables.begin(), FForVariables.end(), Named) != FForVariables.end())
    Fail(scFormatMessage(SForVarAssigned, Named->Name()));
  // The routine writes back through a variable of the parameter's type: a variable of another
  // number type would come back rounded or cut (2.5 through an Integer is 2, 2^40 does not fit
  // it), so a script routine takes its own type only. A library routine writes what it says it
  // does: a value of the parameter's type (an Integer fits an Int64 or a Double too), or for Inc
  // and Dec the argument's own sum, which any number variable holds.
  auto IsNumber = [](TscVarType T) { return T == fvtInt || T == fvtInt64 || T == fvtFloat; };
  const TscVarType T = P->Typ, S = Argument->Typ;
  if (!IsNumber(T) || !IsNumber(S) || T == S) return;
  // A library routine with an Integer var parameter passes an Int64 variable; a script routine
  // with an Integer var parameter fails on a Float argument.
  if (dynamic_cast<TscMethodHelper*>(Routine) && (P->KeepsArgumentKind || T == fvtInt)) return;
  Fail(SIncompatibleTypes + ": '" + P->GetFullTypeName() + "', '" + Argument->GetFullTypeName() + "'");
}

// Checks every step's arguments against its item's parameters: count, defaults, then types.
void TscILParser::CheckParams(TscDesignator* D) {
  for (int I = 0; I < D->Count(); ++I) {
    TscDesignatorItem* Step = D->GetItem(I);
    TscCustomVariable* R = Step->Ref;
    if (dynamic_cast<TscDesignator*>(R)) continue;
    FErrorPos = Step->SourcePos;
    // For example a step of three parameters with one required fails with none given, and fails
    // with four.
    if (Step->Count() < R->GetNumberOfRequiredParams()) Fail(SNotEnoughParams);
    if (Step->Count() > R->Count()) Fail(STooManyParams);
    // Missing trailing arguments become constants of each parameter's default value and type, so
    // one given of three appends two.
    for (int J = Step->Count(); J < R->Count(); ++J) {
      auto E = std::make_unique<TscExpression>(D->Program());
      E->AddConstWithType(R->Params(J)->DefValue, R->Params(J)->Typ);
      std::string P;
      E->Finalize(P);
      Step->Add(E.release());
    }
    // Runs after the defaults are added, so each default is type-checked like a given argument.
    for (int J = 0; J < R->Count(); ++J) TypeCheck(R->Params(J), Step->GetItem(J));
  }
}
