/*
 * Runs compiled scripts. Variables, parameters, routines and helpers for array elements,
 * characters, properties and methods all read and write through GetValue and SetValue. Designators
 * chain such steps, each step's value being the parent of the next. Statements execute their
 * lists, watching the program's exit, break, continue and terminate flags. A routine call passes
 * arguments into its parameter items. A call into a routine that is already running saves that
 * level's locals and puts them back afterwards. TscScript owns its items in a list sorted by
 * upper-case name under a lock, and looks names up through its parents. It also keeps what
 * constructors made, and the binding-module list lives here too.
 */
#include "report/script/sc_iinterpreter.h"
#include "report/script/sc_isets.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "platform/rt/Components.h"
#include "platform/rt/Unicode.h"
#include "platform/rt/WorkAccount.h"
#include "report/script/sc_iexpression.h"
#include "report/script/sc_istack.h"
#include "report/script/sc_itools.h"

using rt::Variant;

namespace {

// Trims blanks at both ends.
std::string TrimText(const std::string& S) { return rt::Trim(S); }

// Splits a comma-separated list.
std::vector<std::string> SplitCommas(const std::string& S) {
  // Pieces are not trimmed; an empty text gives one empty piece, and "a,,b" gives "a", "" and "b".
  std::vector<std::string> R;
  std::size_t From = 0;
  for (;;) {
    std::size_t At = S.find(',', From);
    R.push_back(S.substr(From, At == std::string::npos ? std::string::npos : At - From));
    if (At == std::string::npos) break;
    From = At + 1;
  }
  return R;
}

[[noreturn]] void IndexError(int Index) {
  throw rt::EListError("List index out of bounds (" + rt::IntToStr(Index) + ")");
}

} // namespace

// Raises EListError naming the index.
void TscItemList::IndexError(int Index) { ::IndexError(Index); }

// =============================================================================================
// TscItemList

TscItemList::~TscItemList() { TscItemList::Clear(); }

void TscItemList::Clear() {
  // The list is swapped out before anything is freed, so a destructor that looks at this list
  // finds it empty.
  std::vector<rt::TObject*> Items;
  Items.swap(FItems);
  for (rt::TObject* O : Items) delete O;
}

void TscItemList::Add(rt::TObject* Item) {
  // The list owns Item from the call on: freed, not lost, when the list cannot grow to take it.
  std::unique_ptr<rt::TObject> Owned(Item);
  // Should push_back throw, Owned frees Item.
  FItems.push_back(Item);
  (void)Owned.release();
}

void TscItemList::ReserveOne() {
  // Makes room for one more item, at least 4, by doubling: at size 4 and capacity 4 the capacity
  // becomes 8.
  if (FItems.size() == FItems.capacity()) FItems.reserve(std::max<std::size_t>(4, FItems.size() * 2));
}

void TscItemList::Remove(rt::TObject* Item) {
  // Takes out only the first occurrence, without freeing it.
  auto It = std::find(FItems.begin(), FItems.end(), Item);
  if (It != FItems.end()) FItems.erase(It);
}


// =============================================================================================
// TscCustomVariable and the variables

TscCustomVariable::TscCustomVariable(const std::string& AName, TscVarType ATyp, const std::string& ATypeName)
    : Typ(ATyp), TypeName(ATypeName), FValue(Variant::Null()) {
  // An empty name stores nothing, so an unnamed variable needs no name block.
  if (!AName.empty()) SetName(AName, rt::Utf8UpperCase(AName));
}

void TscCustomVariable::SetName(const std::string& Value, const std::string& Uppercase) {
  // Nothing is set for an empty name on a variable that has no name block yet; the block is made
  // on the first real name.
  if (Value.empty() && Uppercase.empty() && !FExtra) return;
  Extra().Name = Value;
  // The upper-case form is kept only when it differs from the name; otherwise it is stored empty.
  FExtra->UppercaseName = Uppercase == Value ? std::string() : Uppercase;
}

const std::string& TscCustomVariable::NoText() {
  // A shared empty text, for members that hand out a reference when there is no name.
  static const std::string Empty;
  return Empty;
}

const TscGetVariableValueEvent& TscCustomVariable::NoHook() {
  static const TscGetVariableValueEvent None;
  return None;
}

// A read-only variable ignores the write without an error.
void TscCustomVariable::SetValue(const Variant& Value) {
  if (!IsReadOnly) FValue = Value;
}

Variant TscCustomVariable::GetValue() { return FValue; }

TscParamItem* TscCustomVariable::Params(int Index) const { return static_cast<TscParamItem*>(Get(Index)); }

std::string TscCustomVariable::GetFullTypeName() const {
  switch (Typ) {
    case fvtInt: return "Integer";
    case fvtBool: return "Boolean";
    case fvtFloat: return "Extended";
    case fvtChar: return "Char";
    case fvtString: return "String";
    // Classes and enumerations report their declared type name; kinds not listed report Variant.
    case fvtClass: case fvtEnum: return TypeName;
    case fvtArray: return "Array";
    case fvtInt64: return "Int64";
    default: return "Variant";
  }
}

int TscCustomVariable::GetNumberOfRequiredParams() const {
  // Counts the parameters that are not optional.
  int N = 0;
  for (int I = 0; I < Count(); ++I)
    if (!Params(I)->IsOptional) ++N;
  return N;
}

namespace {
// A Boolean as C's 1 or 0; any other value as it is.
Variant AsOne(const Variant& V) { return V.IsBoolean() ? Variant(V.ToBoolean() ? 1 : 0) : V; }
} // namespace

void TscVariable::SetValue(const Variant& Value) {
  // Values for which StoresAsIs holds are stored as given; any other value is converted to the
  // declared type first.
  if (IsReadOnly) return;
  if (StoresAsIs(Value)) {
    FValue = Value;
    return;
  }
  FValue = Converted(Typ, Value, BoolAsOne);
}

Variant TscVariable::Converted(TscVarType Typ, const Variant& Value, bool BoolAsOne) {
  // With BoolAsOne, True becomes 1 and False 0 in an Integer, Float or Int64 variable, the C way.
  if (BoolAsOne && Value.IsBoolean()) {
    const int One = Value.ToBoolean() ? 1 : 0;
    switch (Typ) {
      case fvtInt: return Variant(One);
      case fvtFloat: return Variant(static_cast<double>(One));
      case fvtInt64: return Variant(static_cast<long long>(One));
      default: break;
    }
  }
  switch (Typ) {
    case fvtInt: return Variant(Value.ToInteger());
    case fvtBool: return Variant(Value.ToBoolean());
    // A date stays a date in a Float variable; any other value becomes a double.
    case fvtFloat: return Value.VarType() == rt::varDate ? Value : Variant(Value.ToDouble());
    // A Char keeps its text as a Char variable does.
    case fvtString: case fvtChar: return rt::VarAsType(Value, rt::varUString);
    // An Int64 variable holds a varInt64; Variant, class and other kinds keep the value as given.
    case fvtInt64: return rt::VarAsType(Value, rt::varInt64);
    default: return Value;
  }
}

Variant TscVariable::GetValue() {
  // A hook may supply the value; a Null from the hook falls back to what is stored.
  if (HasVarValueHook()) {
    Variant V = OnGetVarValue()(Name(), Typ, FValue);
    if (!V.IsNull()) return V;
  }
  return FValue;
}

void TscStringVariable::SetValue(const Variant& Value) {
  // A non-text value is stored as its text, whatever the declared type.
  if (Value.IsString()) FValue = Value;
  else FValue = Variant(Value.ToUString());
}

std::u16string& TscStringVariable::SettleText() {
  // Turns the stored value into a text in place and returns that text, so callers can edit it
  // directly.
  FValue = Variant(rt::VarToUStr(FValue));
  return *FValue.MutableString();
}

Variant TscStringVariable::GetValue() {
  // The hook sees the text as it stands; a Null from the hook gives the stored text.
  Variant Stored(Str());
  if (HasVarValueHook()) {
    Variant V = OnGetVarValue()(Name(), Typ, Stored);
    if (!V.IsNull()) return V;
  }
  return Stored;
}

TscParamItem::TscParamItem(const std::string& AName, TscVarType ATyp, const std::string& ATypeName,
                           bool AIsOptional, bool AIsVarParam)
    : TscCustomVariable(AName, ATyp, ATypeName), IsOptional(AIsOptional), IsVarParam(AIsVarParam) {}

void TscParamItem::SetValue(const Variant& Value) {
  if (IsReadOnly) return;
  // Converted before it is stored: a value that raises leaves the parameter as it was.
  if (ChecksKind) FValue = TscVariable::Converted(Typ, Value, BoolAsOne);
  else FValue = Value;
}

namespace {
// The argument values of one call: up to kInline of them without a heap block, and none made
// before it is read.
class TArgs {
public:
  // Count must not be below the number of Push calls. Above kInline, every value goes to FSpill
  // from the start, so the two stores are never mixed.
  explicit TArgs(int Count) {
    if (Count > kInline) FSpill.reserve(static_cast<std::size_t>(Count));
  }
  ~TArgs() {
    // Only inline values need destroying here; FSpill frees its own.
    for (int I = 0; I < FCount; ++I) Inline()[I].~Variant();
  }
  TArgs(const TArgs&) = delete;
  TArgs& operator=(const TArgs&) = delete;
  void Push(Variant&& V) {
    // Values go inline until kInline of them are there, unless FSpill was reserved.
    if (FCount < kInline && FSpill.capacity() == 0) {
      new (&Inline()[FCount]) Variant(std::move(V));
      ++FCount;
    } else {
      FSpill.push_back(std::move(V));
    }
  }
  // Reserved FSpill capacity tells which store holds the values.
  Variant& operator[](int I) { return FSpill.capacity() == 0 ? Inline()[I] : FSpill[static_cast<std::size_t>(I)]; }

private:
  static constexpr int kInline = 8;
  Variant* Inline() { return reinterpret_cast<Variant*>(FRaw); }
  const Variant* Inline() const { return reinterpret_cast<const Variant*>(FRaw); }
  // Raw, aligned room; values are constructed in it by placement new.
  alignas(Variant) unsigned char FRaw[kInline * sizeof(Variant)];
  int FCount = 0;
  std::vector<Variant> FSpill;
};
} // namespace

namespace {
// Reads Step's arguments and gives them to R's parameters, which store what they are given as
// it is. All arguments are read before any parameter is set: an argument may read a parameter
// of the routine being called. A macro gets its arguments' source texts.
void PassArgumentsOther(TscCustomVariable* R, TscDesignatorItem* Step);

[[gnu::always_inline]] inline void PassArguments(TscCustomVariable* R, TscDesignatorItem* Step) {
  // With no parameters no argument is read at all.
  if (R->Count() == 0) return;
  if (Step->Count() == 1 && !R->IsMacro) {
    // The most common call needs no buffer; an Integer operation over constants and parameters
    // not even a call.
    TscCustomVariable* First = Step->FirstArgument();
    int Out;
    // When the argument tree's root is an operator node whose Integer result PlacedInteger can
    // give, that result goes straight into the parameter, with no Variant evaluation.
    if (TscOperatorNode* Op = Step->FirstOperator(); Op && Op->PlacedInteger(Out)) {
      TscParamItem* P = R->Params(0);
      // A read-only parameter takes no value, but the argument has still been read.
      if (!P->IsReadOnly) {
        P->PValue() = Variant(Out);
        P->CheckPassed();
      }
      return;
    }
    // The value is moved into the parameter's stored value, without SetValue's conversion.
    Variant A = First->GetValue();
    TscParamItem* P = R->Params(0);
    if (!P->IsReadOnly) {
      P->PValue() = std::move(A);
      P->CheckPassed();
    }
    return;
  }
  PassArgumentsOther(R, Step);
}

// Several arguments, or a macro's.
[[gnu::noinline]] void PassArgumentsOther(TscCustomVariable* R, TscDesignatorItem* Step) {
  // Every argument is read, even those with no parameter to take them. Parameters past the last
  // argument keep what they hold.
  const int PC = R->Count();
  const int AC = Step->Count();
  TArgs Args(AC);
  for (int J = 0; J < AC; ++J) {
    TscCustomVariable* E = Step->GetItem(J);
    if (R->IsMacro) {
      auto* CE = dynamic_cast<TscCustomExpression*>(E);
      // An argument that is not an expression gives the macro an empty text.
      Args.Push(Variant(CE ? CE->Source : std::string()));
    } else {
      Args.Push(E->GetValue());
    }
  }
  for (int J = 0; J < PC && J < AC; ++J) {
    TscParamItem* P = R->Params(J);
    if (!P->IsReadOnly) {
      P->PValue() = std::move(Args[J]);
      P->CheckPassed();
    }
  }
}

// PassArguments for a library function marked PureFunction: an argument that is a constant, a
// variable or a parameter is lent to the parameter where it is stored instead of copied, so
// that Length(s) or Copy(s, I, 1) over a long text costs no copy of it. Only when reading every
// argument changes nothing: then no argument read after another can change what it was lent.
// All arguments are read before any parameter is set (reading one may call the same function).
[[gnu::noinline]] void PassBorrowed(TscCustomVariable* R, TscDesignatorItem* Step) {
  // Falls back to ordinary passing for no arguments, more than kMax, more arguments than
  // parameters, or arguments whose reading could change something.
  constexpr int kMax = 8;
  const int N = std::min(R->Count(), Step->Count());
  if (N == 0 || N > kMax || Step->Count() > R->Count() || !Step->PureArguments()) {
    PassArguments(R, Step);
    return;
  }
  const Variant* In[kMax];
  TArgs Values(N);
  for (int J = 0; J < N; ++J) {
    TscCustomVariable* E = Step->GetItem(J);
    // scStoredValue gives where the argument's value is stored, or null; only stored values are
    // lent.
    In[J] = scStoredValue(E);
    // A lent argument still takes a slot, so indexes stay aligned.
    Values.Push(In[J] ? Variant() : E->GetValue());
  }
  for (int J = 0; J < N; ++J) {
    TscParamItem* P = R->Params(J);
    if (P->IsReadOnly) continue;
    // A var parameter is written by the call, so it gets its own copy instead of the lent,
    // read-only storage.
    if (In[J] && !P->IsVarParam) {
      P->Borrowed = In[J];
      // The stored value is emptied; GetVParam and VParam read Borrowed first.
      P->PValue() = Variant();
    } else {
      P->PValue() = In[J] ? *In[J] : std::move(Values[J]);
    }
  }
}

// Ends what PassBorrowed lent when the call returns or raises.
class TLendings {
public:
  explicit TLendings(TscCustomVariable* R) : FR(R) {}
  TLendings(const TLendings&) = delete;
  TLendings& operator=(const TLendings&) = delete;
  ~TLendings() {
    // A null routine means nothing was lent; otherwise every parameter's loan ends.
    if (!FR) return;
    for (int J = 0; J < FR->Count(); ++J) FR->Params(J)->Borrowed = nullptr;
  }

private:
  TscCustomVariable* FR;
};

// Writes what R's var parameters hold after the call into Step's arguments.
void WriteBackVarParams(TscCustomVariable* R, TscDesignatorItem* Step) {
  const int N = std::min(R->Count(), Step->Count());
  for (int J = 0; J < N; ++J) {
    TscParamItem* P = R->Params(J);
    if (!P->IsVarParam) continue;
    TscCustomVariable* Argument = Step->GetItem(J);
    // Per LeftWholeRange, the parameter's value cannot go back into an Integer or Int64 argument,
    // so EIntOverflow is raised instead of writing it.
    if (P->LeftWholeRange && (Argument->Typ == fvtInt || Argument->Typ == fvtInt64))
      throw rt::EIntOverflow("Integer overflow");
    // The argument's own SetValue converts the value to the caller's variable type.
    Argument->SetValue(P->GetValue());
  }
}
} // namespace

// =============================================================================================
// Script procedures and functions

TscProcVariable::TscProcVariable(const std::string& AName, TscVarType ATyp, const std::string& ATypeName,
                                 TscScript* AParent, bool AIsFunc)
    : TscCustomVariable(AName, ATyp, ATypeName), FIsFunc(AIsFunc), FProgram(std::make_unique<TscScript>()) {
  // The routine item itself takes no assignment.
  IsReadOnly = true;
  // The local program's names fall back to the parent's, since lookups walk Parent.
  FProgram->Parent = AParent;
  if (AParent) FProgram->UseClassLateBinding = AParent->UseClassLateBinding;
  if (FIsFunc) {
    // A function's Result lives in its local program; RefItem points at it, for Run to set and
    // read.
    auto* Result = new TscVariable("Result", ATyp, ATypeName);
    FProgram->Add("Result", Result);
    RefItem = Result;
  }
}

TscProcVariable::~TscProcVariable() {
  // A clean-up: never refused, whatever its program's items allocate as they go.
  rt::TMemoryRefusalHold Hold;
  // The parameters belong to the routine item, not to its local program.
  for (int I = 0; I < Count(); ++I) FProgram->Remove(Get(I));
  FProgram.reset();
  // Then the item's own list frees the parameters, once.
  Clear();
}

namespace {
// Script calls nest on the C++ stack; a runaway recursion becomes a script error before the
// thread's stack runs out, whatever its size (sc_istack.h).
constexpr int kMaxCallDepth = 1000;
// Counts nesting per thread, so scripts running on other threads do not share a limit.
thread_local int GCallDepth = 0;
[[noreturn, gnu::noinline, gnu::cold]] void CallTooDeep() { throw rt::EStackOverflow("Stack overflow"); }
struct CallDepthGuard {
  [[gnu::always_inline]] CallDepthGuard() {
    scCheckStack();
    // The depth goes back down in the destructor, also when the body raises; the 1000th nested
    // call raises EStackOverflow.
    if (GCallDepth >= kMaxCallDepth) CallTooDeep();
    ++GCallDepth;
  }
  [[gnu::always_inline]] ~CallDepthGuard() { --GCallDepth; }
};
} // namespace

namespace {
// Empties a routine's locals after a call when the main program asks for it.
void ClearLocals(TscScript* Local, TscCustomVariable* ResultItem) {
  // Text variables are emptied; any other variable left empty is skipped. Numbers and Chars go
  // back to 0, Strings to an empty text and Variants to Null. Parameters, which are not
  // TscVariable, keep their values, and so does Result.
  for (int I = 0; I < Local->Count(); ++I) {
    auto* V = dynamic_cast<TscVariable*>(Local->GetItem(I));
    if (!V || V == ResultItem) continue;
    if (auto* S = dynamic_cast<TscStringVariable*>(V)) {
      S->Str().clear();
      continue;
    }
    if (V->PValue().IsEmpty()) continue;
    switch (V->Typ) {
      case fvtInt: case fvtFloat: case fvtChar: V->PValue() = Variant(0); break;
      case fvtString: V->PValue() = Variant(u""); break;
      case fvtVariant: V->PValue() = Variant::Null(); break;
      default: break;
    }
  }
}
} // namespace

// Runs the body with whatever the parameters hold.
Variant TscProcVariable::GetValue() { return Run(); }

[[gnu::always_inline]] inline Variant TscProcVariable::Run() {
  // Runs the body once: Result is set to its start, the body runs, and the result is read.
  CallDepthGuard Depth;
  TscScript* Local = FProgram.get();
  TscScript* Main = scFindMainProgram(Local);
  // Puts the running state back however the body ends.
  struct TRunning {
    TscProcVariable* Proc;
    TscScript* Local;
    TscScript* Main;
    TscScript* OldRunning;
    bool WasExecuting;
    // Restores flags, name and Executing to what they were before this run, which is true for a
    // recursive call, and puts back the main program's running routine.
    [[gnu::always_inline]] ~TRunning() {
      Local->ExitCalled.store(false, std::memory_order_relaxed);
      Local->Terminated.store(false, std::memory_order_relaxed);
      Local->IsRunning = false;
      Local->SetProgNameRef(nullptr);
      Proc->Executing = WasExecuting;
      if (Main) {
        Main->ProgRunning = OldRunning;
        if (Main->ClearLocalVars) ClearLocals(Local, Proc->RefItem);
      }
    }
  } Running{this, Local, Main, Main ? Main->ProgRunning : nullptr, Executing};
  // Executing tells a later call that this routine is running, so that call saves its locals.
  Executing = true;
  if (FHasResultStart) {
    // After the first run, Result starts from the value remembered then, copied without
    // conversion.
    RefItem->PValue() = FResultStart;
  } else if (FIsFunc) {
    // On the first run Result is reset through its own conversion. A plain, writable Result
    // variable has that start remembered for later calls.
    RefItem->SetValue(Variant());
    if (typeid(*RefItem) == typeid(TscVariable) && !RefItem->IsReadOnly) {
      FResultStart = RefItem->PValue();
      FHasResultStart = true;
    }
  }
  // ProgName and SetProgName follow ProgRunning to this routine while it runs.
  if (Main) Main->ProgRunning = Local;
  Local->ExitCalled.store(false, std::memory_order_relaxed);
  Local->Terminated.store(false, std::memory_order_relaxed);
  // The routine's own flags start clear; a stop asked for on the main program is not reset here.
  Local->IsRunning = true;
  // The routine's own name: no copy per call.
  Local->SetProgNameRef(&Name());
  // The body is a plain list: called without the virtual dispatch.
  Local->Statement()->TscStatement::Execute();
  // A procedure gives Null.
  if (!FIsFunc) return Variant::Null();
  // A plain result variable without a hook is read where it is stored.
  if (FHasResultStart && !RefItem->HasVarValueHook()) return RefItem->PValue();
  return RefItem->GetValue();
}

const std::vector<TscProcVariable::TSavedItem>& TscProcVariable::SettleSavedItems() {
  TscScript* Local = FProgram.get();
  // Classifies the local items. An exact TscVariable is skVariable and an exact TscParamItem
  // skPlain; a subclass of either, a text variable say, is skOther. Items of any other kind are
  // not saved.
  FSavedItems.clear();
  for (int I = 0; I < Local->Count(); ++I) {
    TscCustomVariable* V = Local->GetItem(I);
    if (dynamic_cast<TscVariable*>(V))
      FSavedItems.push_back({V, typeid(*V) == typeid(TscVariable) ? skVariable : skOther});
    else if (dynamic_cast<TscParamItem*>(V))
      FSavedItems.push_back({V, typeid(*V) == typeid(TscParamItem) ? skPlain : skOther});
  }
  // Direct when nothing needs SetValue to go back.
  FSavedDirect = std::none_of(FSavedItems.begin(), FSavedItems.end(),
                              [](const TSavedItem& S) { return S.Kind == skOther; });
  // The hook serial it was settled under; a change makes SaveLocalVariables settle again.
  FSavedHookSerial = HookSerial.load(std::memory_order_relaxed);
  FSavedHookFree = std::none_of(FSavedItems.begin(), FSavedItems.end(),
                                [](const TSavedItem& S) { return S.Item->HasVarValueHook(); });
  FHasVarParams = false;
  for (int I = 0; I < Count(); ++I)
    if (Params(I)->IsVarParam) FHasVarParams = true;
  // The item count settled for; -1 asks for a new settling.
  FSavedItemsOf = Local->Count();
  return FSavedItems;
}

// A frame is known by where its values begin in FSaved, times two, plus one when every value goes
// back without a call.
int TscProcVariable::SaveLocalVariables() {
  // The frame's values begin at the current end of FSaved.
  const std::size_t Begin = FSaved.size();
  // Hooks given since the items were settled: settle them anew.
  if (FSavedHookSerial != HookSerial.load(std::memory_order_relaxed)) FSavedItemsOf = -1;
  SavedItems();
  if (PlainFrames()) {
    // Reading them calls nothing, so the list cannot change meanwhile.
    for (const TSavedItem& Saved : FSavedItems) FSaved.push_back({Saved.Item->PValue(), Saved.Item, Saved.Kind});
    // Example: a frame that begins at index 5 is 11 when every value goes back directly and 10
    // otherwise.
    return static_cast<int>(Begin * 2 + 1);
  }
  try {
    // Reading a value may call this routine again, adding and removing frames after this one
    // and changing the item list: look it up anew after each read. Values read directly call
    // nothing.
    for (std::size_t I = 0; I < SavedItems().size(); ++I) {
      // A copy, not a reference: the item list may change while the value is read.
      const TSavedItem Saved = FSavedItems[I];
      TscCustomVariable* V = Saved.Item;
      if (Saved.Kind == skPlain || (Saved.Kind == skVariable && !V->HasVarValueHook())) {
        FSaved.push_back({V->PValue(), V, Saved.Kind});
      } else {
        Variant Value = V->GetValue();
        FSaved.push_back({std::move(Value), V, skOther});
      }
    }
  } catch (...) {
    // A failing read drops this frame, so FSaved holds only the frames before it.
    FSaved.resize(Begin);
    throw;
  }
  return static_cast<int>(Begin * 2);
}

void TscProcVariable::RestoreLocalVariables(int StackIndex, bool bSkipVarParams, TscDesignatorItem* dItem) {
  // -1 means nothing was saved, the routine not having been running.
  if (StackIndex < 0) return;
  const std::size_t Begin = static_cast<std::size_t>(StackIndex) / 2;
  const bool Direct = StackIndex & 1;
  // A frame beyond the end is gone already, and nothing happens.
  if (Begin > FSaved.size()) return;
  // Var parameters count only when the call's step is given, for the values to have somewhere to
  // go.
  const bool HasVarParams = dItem && this->HasVarParams();
  if (Direct && !HasVarParams && !bSkipVarParams) {
    // A saved plain value is what the item stored: it goes back as it was, calling nothing, so
    // the storage cannot move meanwhile.
    for (std::size_t I = Begin; I < FSaved.size(); ++I) {
      TscLocalVariablesHelper& H = FSaved[I];
      // A read-only item keeps its value; its saved one is dropped with the frame.
      if (!H.FVariableLink->IsReadOnly) H.FVariableLink->PValue() = std::move(H.FValue);
    }
    while (FSaved.size() > Begin) FSaved.pop_back();
    return;
  }
  // What the call left in its var parameters goes to the caller's variables, after the saved
  // values of this level are back.
  std::vector<std::pair<int, Variant>> VarParams;
  // What the call left in the var parameters is read before the saved values overwrite it.
  if (HasVarParams)
    for (int I = 0; I < Count(); ++I)
      if (Params(I)->IsVarParam) VarParams.emplace_back(I, Params(I)->GetValue());
  // Writing a value back may call this routine again: take the frame out first.
  std::vector<TscLocalVariablesHelper> Values(std::make_move_iterator(FSaved.begin() + static_cast<std::ptrdiff_t>(Begin)),
                                              std::make_move_iterator(FSaved.end()));
  FSaved.resize(Begin);
  for (TscLocalVariablesHelper& H : Values) {
    TscCustomVariable* V = H.FVariableLink;
    // With bSkipVarParams, var parameters keep what the call left in them.
    if (bSkipVarParams) {
      auto* P = dynamic_cast<TscParamItem*>(V);
      if (P && P->IsVarParam) continue;
    }
    // Plain values go back as stored and variables through TakeValue; any other item goes through
    // its SetValue.
    if (H.FKind == skPlain && !V->IsReadOnly) V->PValue() = std::move(H.FValue);
    else if (H.FKind == skVariable) static_cast<TscVariable*>(V)->TakeValue(std::move(H.FValue));
    else if (H.FKind == skOther) V->SetValue(H.FValue);
  }
  // Each var parameter's value goes to the argument at its index; indexes past the arguments are
  // skipped.
  for (auto& [I, V] : VarParams)
    if (I < dItem->Count()) dItem->GetItem(I)->SetValue(V);
}

namespace {
// The level of a running routine kept aside for a call, in the C++ frame of that call: a few
// plain values without hooks, each going back as its item stored it when the call ends, calling
// nothing.
class TInlineFrame {
public:
  // The caller keeps Items to at most kMax entries: Call checks this.
  static constexpr std::size_t kMax = 4;
  TInlineFrame() = default;
  TInlineFrame(const TInlineFrame&) = delete;
  TInlineFrame& operator=(const TInlineFrame&) = delete;
  // Restores whether the call returns or raises.
  ~TInlineFrame() { Restore(); }
  template <class TItems>
  void Save(const TItems& Items) {
    for (const auto& Saved : Items) {
      FItems[FCount] = Saved.Item;
      // The stored value is copied as it is; no hook is called.
      new (&Value(FCount)) Variant(Saved.Item->PValue());
      ++FCount;
    }
  }

private:
  // Puts every value back as its item stored it.
  void Restore() {
    for (std::size_t I = 0; I < FCount; ++I) {
      // A read-only item keeps its value, but the saved copy is still destroyed.
      if (!FItems[I]->IsReadOnly) FItems[I]->PValue() = std::move(Value(I));
      Value(I).~Variant();
    }
  }
  // std::launder reaches the Variant constructed in place in the raw bytes.
  Variant& Value(std::size_t I) { return *std::launder(reinterpret_cast<Variant*>(FRaw) + I); }
  std::size_t FCount = 0;
  TscCustomVariable* FItems[kMax];
  alignas(Variant) unsigned char FRaw[kMax * sizeof(Variant)];
};
} // namespace

Variant TscProcVariable::Call(TscDesignatorItem* Step) {
  // A routine already running keeps its level's values aside for the call: a few plain values
  // without hooks, as last settled, in this C++ frame; anything else on the general road.
  if (Executing ? !(PlainFrames() && !FHasVarParams && FSavedItems.size() <= TInlineFrame::kMax) : HasVarParams())
    return CallSaving(Step);
  // Puts the level back however the call ends; empty when the routine was not running.
  TInlineFrame Plain;
  // When the routine is not running, Plain stays empty and its destructor does nothing.
  if (Executing) Plain.Save(FSavedItems);
  PassArguments(this, Step);
  return Run();
}

Variant TscProcVariable::CallSaving(TscDesignatorItem* Step) {
  // Locals are saved only when the routine is running already.
  const int StackIndex = Executing ? SaveLocalVariables() : -1;
  try {
    PassArguments(this, Step);
    Variant Val = Run();
    // Var parameters are written back before the saved values overwrite them.
    if (HasVarParams()) WriteBackVarParams(this, Step);
    if (StackIndex >= 0) RestoreLocalVariables(StackIndex, false, Step);
    return Val;
  } catch (...) {
    // A raising call still gets its caller's level back.
    if (StackIndex >= 0) RestoreLocalVariables(StackIndex, false, Step);
    throw;
  }
}

// =============================================================================================
// Helpers: array elements, string characters, properties, methods

TscArrayHelper::TscArrayHelper(const std::string& AName, int DimCount, TscVarType ATyp, const std::string& ATypeName)
    : TscCustomHelper(AName, ATyp, ATypeName), FFixedDims(DimCount >= 0) {
  // DimCount -1 makes an open array: one required index and two optional ones. Otherwise there are
  // DimCount required indexes, all of which must be given.
  if (DimCount == -1) {
    Add(new TscParamItem("", fvtInt, "", false, false));
    Add(new TscParamItem("", fvtInt, "", true, false));
    Add(new TscParamItem("", fvtInt, "", true, false));
  } else {
    for (int I = 0; I < DimCount; ++I) Add(new TscParamItem("", fvtInt, "", false, false));
  }
}

Variant& TscArrayHelper::ArrayOf() {
  // The parent's stored array itself when there is one, so indexes work on it in place; otherwise
  // the copy in ParentValue.
  if (ParentRef && ParentRef->PValue().IsArray()) return ParentRef->PValue();
  return ParentValue;
}

int TscArrayHelper::IndexCount(const Variant& A) const {
  // Every dimension takes one index, and a declared array's indexes are all given.
  const int Dims = A.ArrayDimCount();
  // Example: an open helper (three indexes) on a two-dimension array uses two indexes; a fixed
  // helper with two on a three-dimension array raises.
  if (Dims < 1 || Dims > Count() || (FFixedDims && Dims != Count())) throw rt::EVariantBadIndexError("Variant or safe array index out of bounds");
  return Dims;
}

std::vector<int> TscArrayHelper::Indexes(int DimCount) {
  std::vector<int> R;
  // The first DimCount indexes, read as Integers.
  for (int I = 0; I < DimCount; ++I) R.push_back(Params(I)->GetValue().ToInteger());
  return R;
}

Variant TscArrayHelper::GetValue() {
  Variant& A = ArrayOf();
  if (!A.IsArray()) throw rt::EVariantInvalidArgError("Variant is not an array");
  return A.ArrayGet(Indexes(IndexCount(A)));
}

void TscArrayHelper::SetValue(const Variant& Value) {
  // Writing needs a variable to hold the array; a value with no ParentRef cannot take it.
  if (!ParentRef) throw rt::EVariantInvalidArgError("Variant is not an array");
  Variant& A = ParentRef->PValue();
  if (!A.IsArray()) throw rt::EVariantInvalidArgError("Variant is not an array");
  A.ArrayPut(Indexes(IndexCount(A)), Value);
}

TscStringHelper::TscStringHelper() : TscCustomHelper("__StringHelper", fvtChar, "") {
  // One Integer index.
  Add(new TscParamItem("", fvtInt, "", false, false));
}

namespace {
[[noreturn]] void CharIndexError(int Index, std::size_t Length) {
  throw rt::ERangeError("Character index " + rt::IntToStr(Index) + " is outside the string (length " +
                        rt::IntToStr(static_cast<long long>(Length)) + ")");
}
char16_t FirstChar(const Variant& V) {
  std::u16string S = V.ToUString();
  // An empty text gives character 0.
  return S.empty() ? char16_t(0) : S[0];
}
} // namespace

Variant TscStringHelper::GetValue() {
  std::u16string S = ParentValue.ToUString();
  int I = Params(0)->GetValue().ToInteger();
  // Indexes start at 1: for "abc", index 3 gives "c", while 0 and 4 raise ERangeError.
  if (I < 1 || static_cast<std::size_t>(I) > S.size()) CharIndexError(I, S.size());
  return Variant(std::u16string(1, S[static_cast<std::size_t>(I - 1)]));
}

void TscStringHelper::SetValue(const Variant& Value) {
  std::u16string S = ParentValue.ToUString();
  int I = Params(0)->GetValue().ToInteger();
  if (I < 1 || static_cast<std::size_t>(I) > S.size()) CharIndexError(I, S.size());
  // Only the first character of Value is written; an empty Value writes character 0.
  S[static_cast<std::size_t>(I - 1)] = FirstChar(Value);
  // The changed text goes back through ParentRef; without one the change is lost.
  if (ParentRef) ParentRef->SetValue(Variant(S));
}

long long scSetBits(const Variant& Value) {
  // A number is its bits already. Example: the array [1, 4] gives 5.
  if (!Value.IsArray()) return Value.ToInt64();
  // A set constructor holds its members' bits, one element each.
  long long Bits = 0;
  for (int I = Value.ArrayLowBound(1); I <= Value.ArrayHighBound(1); ++I) Bits |= Value.ArrayGet({I}).ToInt64();
  return Bits;
}

Variant TscPropertyHelper::GetValue() {
  rt::TObject* Instance = rt::VarToObject(ParentValue);
  Variant V = Variant::Null();
  // A published property is read through the instance class's RTTI by name; no instance or no
  // getter gives Null. Others ask their handler, with the upper-case name.
  if (IsPublished) {
    if (Instance) {
      const rt::TPropInfo* P = Instance->ClassType()->FindProperty(Name());
      if (P && P->Get) {
        Variant Raw = P->Get(Instance);
        switch (P->Kind) {
          case rt::tkInteger: case rt::tkEnumeration: case rt::tkSet:
            // Ordinals become Integers, a Boolean 1 or 0; objects become Int64 handles, characters
            // one-character texts, all texts UStrings, and dates stay dates.
            V = Raw.IsBoolean() ? Variant(Raw.ToBoolean() ? 1 : 0) : Variant(Raw.ToInteger());
            break;
          case rt::tkClass: V = rt::VarAsType(Raw, rt::varInt64); break;
          case rt::tkChar: case rt::tkWChar: {
            std::u16string S = Raw.ToUString();
            V = Variant(S.substr(0, 1));
            break;
          }
          case rt::tkFloat: V = Raw.VarType() == rt::varDate ? Raw : Variant(Raw.ToDouble()); break;
          case rt::tkString: case rt::tkLString: case rt::tkWString: case rt::tkUString:
            V = rt::VarAsType(Raw, rt::varUString);
            break;
          case rt::tkInt64: V = rt::VarAsType(Raw, rt::varInt64); break;
          default: V = Raw; break;
        }
      }
    }
  } else if (OnGetValue) {
    V = OnGetValue(Instance, ClassRef, UppercaseName());
  } else if (OnGetValueNew) {
    V = OnGetValueNew(Instance, ClassRef, UppercaseName(), this);
  }
  // For a Boolean property, any value other than 0 is True.
  if (Typ == fvtBool) V = Variant(rt::VarCompare(V, Variant(0)) != rt::crEqual);
  return V;
}

void TscPropertyHelper::SetValue(const Variant& Value) {
  if (IsReadOnly) return;
  rt::TObject* Instance = rt::VarToObject(ParentValue);
  if (IsPublished) {
    // A published write with no instance or no setter does nothing.
    if (!Instance) return;  // nothing to write into
    const rt::TPropInfo* P = Instance->ClassType()->FindProperty(Name());
    if (!P || !P->Set) return;
    switch (P->Kind) {
      case rt::tkInteger: case rt::tkEnumeration: case rt::tkSet: case rt::tkClass:
        // A Boolean writes 1 only for a value equal to True, and 0 for anything else.
        if (Typ == fvtBool) P->Set(Instance, Variant(rt::VarCompare(Value, Variant(true)) == rt::crEqual ? 1 : 0));
        else if (P->Kind == rt::tkClass) P->Set(Instance, rt::VarAsType(Value, rt::varInt64));
        else if (P->Kind == rt::tkSet) P->Set(Instance, Variant(scSetBits(Value)));
        else P->Set(Instance, Variant(Value.ToInteger()));
        break;
      case rt::tkChar: case rt::tkWChar: P->Set(Instance, Variant(std::u16string(1, FirstChar(Value)))); break;
      case rt::tkFloat: P->Set(Instance, Variant(Value.ToDouble())); break;
      case rt::tkString: case rt::tkLString: case rt::tkWString: case rt::tkUString:
        P->Set(Instance, Variant(Value.ToUString()));
        break;
      case rt::tkInt64: P->Set(Instance, rt::VarAsType(Value, rt::varInt64)); break;
      default: P->Set(Instance, Value); break;
    }
  } else if (OnSetValue) {
    OnSetValue(Instance, ClassRef, UppercaseName(), Value);
  } else if (OnSetValueNew) {
    OnSetValueNew(Instance, ClassRef, UppercaseName(), Value, this);
  }
}

TscMethodHelper::TscMethodHelper(const std::string& Syntax, TscScript* Script)
    : TscCustomHelper("", fvtVariant, ""), FSyntax(Syntax) {
  // Parses the declaration text. Name, type and macro flag are taken from it, and its parameters
  // are moved over one by one, taken out before they are added, so each has one owner.
  std::unique_ptr<TscCustomVariable> D = ParseDeclarationSyntax(Syntax, Script);
  SetName(D->Name(), D->UppercaseName());
  Typ = D->Typ;
  TypeName = D->TypeName;
  IsMacro = D->IsMacro;
  while (D->Count() > 0) {
    rt::TObject* P = D->Get(0);
    D->Remove(P);
    Add(P);
  }
  IsReadOnly = true;
  // One array reused for the argument values of each OnCall.
  if (Count() > 0) FVarArray = rt::VarArrayCreate({0, Count() - 1}, rt::varVariant);
}

rt::TObject* TscMethodHelper::Instance() const {
  // A Null parent is no instance.
  return ParentValue.IsNull() ? nullptr : rt::VarToObject(ParentValue);
}

void TscMethodHelper::KeepMade(const Variant& Made) const {
  // A constructor's result is recorded on the main program, or on Prog when there is none, for
  // FreeMadeObjects.
  if (!Prog) return;
  TscScript* Main = scFindMainProgram(Prog);
  (Main ? Main : Prog)->AddMadeObject(Made);
}

Variant TscMethodHelper::GetValue() {
  rt::TObject* Inst = Instance();
  // An index property is read under its name plus ".GET".
  const std::string Name = IndexMethod ? UppercaseName() + ".GET" : UppercaseName();
  if (OnCall) {
    const int N = Count();
    for (int I = 0; I < N; ++I) FVarArray.ArrayPut({I}, Params(I)->GetValue());
    // With no parameters an empty array {0, -1} is passed.
    Variant Args = N > 0 ? FVarArray : rt::VarArrayCreate({0, -1}, rt::varVariant);
    Variant R;
    try {
      R = OnCall(Inst, ClassRef, Name, Args);
    } catch (...) {
      // FVarArray is replaced by a fresh array after each call, even one that raises, so no call
      // starts from what the last one left.
      if (N > 0) FVarArray = rt::VarArrayCreate({0, N - 1}, rt::varVariant);
      throw;
    }
    for (int I = 0; I < N; ++I) {
      // Only var parameters take values back, and only from an array that still has their index.
      if (Params(I)->IsVarParam && Args.IsArray() && I <= Args.ArrayHighBound(1))
        Params(I)->SetValue(Args.ArrayGet({I}));
    }
    if (N > 0) FVarArray = rt::VarArrayCreate({0, N - 1}, rt::varVariant);
    if (Typ == fvtConstructor) KeepMade(R);
    return R;
  }
  if (OnCallNew) {
    // An OnCallNew handler reads the parameters from this helper itself, through GetVParam and
    // VParam.
    if (Typ != fvtConstructor) return OnCallNew(Inst, ClassRef, Name, this);
    Variant R = OnCallNew(Inst, ClassRef, Name, this);
    KeepMade(R);
    return R;
  }
  // No handler gives 0.
  return Variant(0);
}

void TscMethodHelper::SetValue(const Variant& Value) {
  // Only an index property takes a write; any other method ignores it.
  if (!IndexMethod) return;
  rt::TObject* Inst = Instance();
  const std::string Name = UppercaseName() + ".SET";
  if (OnCall) {
    const int N = Count();
    // The indexes come first and the value last. Example: Items[2] := x with one index gives [2,
    // x].
    Variant Args = rt::VarArrayCreate({0, N}, rt::varVariant);
    for (int I = 0; I < N; ++I) Args.ArrayPut({I}, Params(I)->GetValue());
    Args.ArrayPut({N}, Value);
    OnCall(Inst, ClassRef, Name, Args);
  } else if (OnCallNew) {
    // The value is readable as parameter Count() while the handler runs, and is cleared
    // afterwards, even when the handler raises.
    FSetValue = Value;
    try {
      OnCallNew(Inst, ClassRef, Name, this);
    } catch (...) {
      FSetValue = Variant::Null();
      throw;
    }
    FSetValue = Variant::Null();
  }
}

Variant TscMethodHelper::GetVParam(int Index) {
  // Index Count() is the value being written by SetValue.
  if (Index == Count()) return FSetValue;
  TscParamItem* P = Params(Index);
  // A lent value is read where it is stored.
  return P->Borrowed ? *P->Borrowed : P->GetValue();
}

const Variant& TscMethodHelper::VParam(int Index) {
  if (Index == Count()) return FSetValue;
  TscParamItem* P = Params(Index);
  return P->Borrowed ? *P->Borrowed : P->PValue();
}

void TscMethodHelper::SetVParam(int Index, const Variant& Value) {
  TscParamItem* P = Params(Index);
  // Ends any loan before storing, so the parameter then reads its own value.
  P->Borrowed = nullptr;
  P->SetValue(Value);
}

// =============================================================================================
// Classes

TscClassVariable::TscClassVariable(rt::TClass AClass, const std::string& Ancestor)
    : TscCustomVariable(AClass->ClassName(), fvtClass, AClass->ClassName()), FAncestor(Ancestor),
      FClassRef(AClass) {
  // Each published property becomes a property helper. An enumeration named Boolean or bool, in
  // any case, is a Boolean; any kind not listed is an Integer.
  for (const rt::TPropInfo* P : AClass->Properties()) {
    TscVarType K;
    std::string TN;
    switch (P->Kind) {
      case rt::tkChar: case rt::tkWChar: K = fvtChar; break;
      case rt::tkEnumeration:
        TN = P->TypeName;
        K = (rt::Utf8CompareText(TN, "Boolean") == 0 || rt::Utf8CompareText(TN, "bool") == 0) ? fvtBool : fvtEnum;
        break;
      case rt::tkSet: K = fvtEnum; TN = P->TypeName; break;
      case rt::tkFloat: K = fvtFloat; break;
      case rt::tkString: case rt::tkLString: case rt::tkWString: case rt::tkUString: K = fvtString; break;
      case rt::tkClass: K = fvtClass; TN = P->TypeName; break;
      case rt::tkVariant: K = fvtVariant; break;
      case rt::tkInt64: K = fvtInt64; break;
      default: K = fvtInt; break;
    }
    auto* H = new TscPropertyHelper(P->Name, K, TN);
    H->IsPublished = true;
    H->ClassRef = AClass;
    FMembers.Add(H);
  }
  // One optional Variant parameter, read by GetValue.
  Add(new TscParamItem("", fvtVariant, "", true, false));
}

// The members are freed with the class.
TscClassVariable::~TscClassVariable() { FMembers.Clear(); }

Variant TscClassVariable::GetValue() {
  TscParamItem* P = Params(0);
  // A value given as the class's argument comes back as it is. The parameter is reset, so the next
  // read without an argument makes a new instance.
  Variant V = P->GetValue();
  P->SetValue(Variant::Null());
  if (!V.IsNull()) return V;
  // Otherwise a new instance of the class, or Null when none is made.
  rt::TObject* O = FClassRef->NewInstance();
  return O ? rt::VarFromObject(O) : Variant::Null();
}

TscMethodHelper* TscClassVariable::NewMethod(const std::string& Syntax) {
  // Every member keeps the class in ClassRef, for its handler's ClassType.
  auto* M = new TscMethodHelper(Syntax, Program);
  M->ClassRef = FClassRef;
  FMembers.Add(M);
  return M;
}

TscMethodHelper* TscClassVariable::AddMethod(const std::string& Syntax, const TscCallMethodEvent& CallEvent) {
  TscMethodHelper* M = NewMethod(Syntax);
  M->OnCall = CallEvent;
  return M;
}

TscMethodHelper* TscClassVariable::AddMethod(const std::string& Syntax, const TscCallMethodNewEvent& CallEvent) {
  TscMethodHelper* M = NewMethod(Syntax);
  M->OnCallNew = CallEvent;
  return M;
}

namespace {
// Example: "constructor Create(const FileName: String)" becomes "function Create(const FileName:
// String): Constructor"; a text without a blank becomes "function: Constructor".
std::string ConstructorAsFunction(const std::string& Syntax) {
  std::size_t Blank = Syntax.find(' ');
  std::string Rest = Blank == std::string::npos ? std::string() : Syntax.substr(Blank);
  return "function" + Rest + ": Constructor";
}
} // namespace

TscMethodHelper* TscClassVariable::AddConstructor(const std::string& Syntax, const TscCallMethodEvent& CallEvent) {
  TscMethodHelper* M = AddMethod(ConstructorAsFunction(Syntax), CallEvent);
  // fvtConstructor makes GetValue record what the call makes, and Finalize report the designator
  // as a class.
  M->Typ = fvtConstructor;
  return M;
}

TscMethodHelper* TscClassVariable::AddConstructor(const std::string& Syntax, const TscCallMethodNewEvent& CallEvent) {
  TscMethodHelper* M = AddMethod(ConstructorAsFunction(Syntax), CallEvent);
  M->Typ = fvtConstructor;
  return M;
}

TscPropertyHelper* TscClassVariable::AddProperty(const std::string& Name, const std::string& Typ,
                                                 const TscGetValueEvent& GetEvent, const TscSetValueEvent& SetEvent) {
  auto* P = new TscPropertyHelper(Name, TypeNameToVarType(Typ, Program), Typ);
  P->ClassRef = FClassRef;
  P->OnGetValue = GetEvent;
  P->OnSetValue = SetEvent;
  // A property without a setter is read-only.
  P->IsReadOnly = !SetEvent;
  FMembers.Add(P);
  return P;
}

TscPropertyHelper* TscClassVariable::AddPropertyEx(const std::string& Name, const std::string& Typ,
                                                   const TscGetValueNewEvent& GetEvent,
                                                   const TscSetValueNewEvent& SetEvent) {
  auto* P = new TscPropertyHelper(Name, TypeNameToVarType(Typ, Program), Typ);
  P->ClassRef = FClassRef;
  P->OnGetValueNew = GetEvent;
  P->OnSetValueNew = SetEvent;
  P->IsReadOnly = !SetEvent;
  FMembers.Add(P);
  return P;
}

std::string TscClassVariable::IndexDeclaration(const std::string& Name, const std::string& Params,
                                               const std::string& Typ) {
  // Example: "Items", "Integer, String" and "Variant" give "function Items(p0: Integer; p1:
  // String): Variant"; blank Params give "function Items(): Variant".
  std::string List;
  if (!TrimText(Params).empty()) {
    std::vector<std::string> Types = SplitCommas(Params);
    for (std::size_t I = 0; I < Types.size(); ++I) {
      if (I > 0) List += "; ";
      List += "p" + rt::IntToStr(static_cast<long long>(I)) + ": " + TrimText(Types[I]);
    }
  }
  return "function " + Name + "(" + List + "): " + Typ;
}

TscMethodHelper* TscClassVariable::AddIndexProperty(const std::string& Name, const std::string& Params,
                                                    const std::string& Typ, const TscCallMethodEvent& CallEvent,
                                                    bool AReadOnly) {
  TscMethodHelper* M = AddMethod(IndexDeclaration(Name, Params, Typ), CallEvent);
  M->IsReadOnly = AReadOnly;
  // IndexMethod makes reads and writes call the ".GET" and ".SET" names.
  M->IndexMethod = true;
  return M;
}

TscMethodHelper* TscClassVariable::AddIndexProperty(const std::string& Name, const std::string& Params,
                                                    const std::string& Typ, const TscCallMethodNewEvent& CallEvent,
                                                    bool AReadOnly) {
  TscMethodHelper* M = AddMethod(IndexDeclaration(Name, Params, Typ), CallEvent);
  M->IsReadOnly = AReadOnly;
  M->IndexMethod = true;
  return M;
}

TscMethodHelper* TscClassVariable::AddDefaultProperty(const std::string& Name, const std::string& Params,
                                                      const std::string& Typ, const TscCallMethodEvent& CallEvent,
                                                      bool AReadOnly) {
  TscMethodHelper* M = AddIndexProperty(Name, Params, Typ, CallEvent, AReadOnly);
  // DefProperty is the class's default property.
  DefProperty = M;
  return M;
}

TscMethodHelper* TscClassVariable::AddDefaultProperty(const std::string& Name, const std::string& Params,
                                                      const std::string& Typ, const TscCallMethodNewEvent& CallEvent,
                                                      bool AReadOnly) {
  TscMethodHelper* M = AddIndexProperty(Name, Params, Typ, CallEvent, AReadOnly);
  DefProperty = M;
  return M;
}

TscCustomVariable* TscClassVariable::Find(const std::string& Name) {
  // Names compare in upper case. Own members are searched first, so a member hides an ancestor's
  // of the same name.
  const std::string Upper = rt::Utf8UpperCase(Name);
  TscClassVariable* C = this;
  // A chain of ancestors is short; the bound guards against a class registered as its own
  // ancestor.
  for (int Depth = 0; C && Depth < 64; ++Depth) {
    for (int I = 0; I < C->FMembers.Count(); ++I) {
      auto* M = static_cast<TscCustomVariable*>(C->FMembers.Get(I));
      if (M->UppercaseName() == Upper) return M;
    }
    // The search ends at the first ancestor that is not found.
    if (C->FAncestor.empty() || !C->Program) break;
    TscClassVariable* A = C->Program->FindClass(C->FAncestor);
    if (A == C) break;
    C = A;
  }
  return nullptr;
}

TscCustomVariable* TscClassVariable::GetMembers(int Index) const {
  return static_cast<TscCustomVariable*>(FMembers.Get(Index));
}

// =============================================================================================
// Designators

TscScript* scFindMainProgram(TscScript* Prog) {
  // The nearest program up the parents marked MainProg, or null.
  for (TscScript* P = Prog; P; P = P->Parent)
    if (P->MainProg) return P;
  return nullptr;
}

TscDesignator::TscDesignator(TscScript* AProgram) : TscCustomVariable("", fvtInt, ""), FProgram(AProgram) {
  TscScript* Main = scFindMainProgram(AProgram);
  FMainProg = Main ? Main : AProgram;
  // The designator's program takes the main program's late-binding setting.
  if (AProgram) AProgram->UseClassLateBinding = FMainProg->UseClassLateBinding;
}

TscDesignatorItem* TscDesignator::AddStep(TscCustomVariable* Ref, const std::string& SourcePos) {
  auto Item = std::make_unique<TscDesignatorItem>();
  Item->Ref = Ref;
  Item->SourcePos = SourcePos;
  // The designator owns the step from the call on, also when it cannot take it.
  TscDesignatorItem* Step = Item.release();
  Add(Step);
  return Step;
}

void TscDesignator::Finalize() {
  // An empty designator keeps its settings. Otherwise its type comes from the last step.
  if (Count() == 0) return;
  TscCustomVariable* Last = GetItem(Count() - 1)->Ref;
  Typ = Last->Typ;
  TypeName = Last->TypeName;
  if (Typ == fvtConstructor) {
    Typ = fvtClass;
    // A constructor step gives an object of the step before it: in TStringList.Create, the type
    // name is TStringList's.
    if (Count() >= 2) TypeName = GetItem(Count() - 2)->Ref->TypeName;
  }
  IsReadOnly = Last->IsReadOnly;
  FKind = dkOther;
  FRef1 = nullptr;
  FRef2 = nullptr;
  TscCustomVariable* First = GetItem(0)->Ref;
  // A parameter reads and writes its stored value as a variable does.
  if (Count() == 1 && (dynamic_cast<TscVariable*>(First) ||
                       (typeid(*First) == typeid(TscParamItem) && GetItem(0)->Count() == 0))) {
    FKind = dkVariable;
    RefItem = First;
  } else if (Count() == 2 && dynamic_cast<TscStringVariable*>(First) && GetItem(1)->Count() > 0) {
    FKind = dkStringArray;
    RefItem = First;
    FRef1 = GetItem(1)->GetItem(0);
  } else if (Count() == 2 && dynamic_cast<TscVariable*>(First) && First->Typ == fvtArray &&
             dynamic_cast<TscArrayHelper*>(First->RefItem)) {
    FKind = dkArray;
    RefItem = First;
    FRef1 = First->RefItem;
    FRef2 = GetItem(1);
  } else if (Count() == 1 && dynamic_cast<TscProcVariable*>(First) && !First->IsMacro) {
    // A lone script routine call: reading the designator calls the routine straight.
    FRef1 = First;
    FRef2 = GetItem(0);
  }
}

TscDesignator* scFinalizeDesignator(TscDesignator* D) {
  // Owns D from the call on: whatever fails on the way frees it.
  std::unique_ptr<TscDesignator> Owned(D);
  D->Finalize();
  std::unique_ptr<TscDesignator> Fast;
  switch (D->Kind()) {
    case dkVariable: Fast = std::make_unique<TscVariableDesignator>(D->Program()); break;
    case dkStringArray: Fast = std::make_unique<TscStringDesignator>(D->Program()); break;
    case dkArray: Fast = std::make_unique<TscArrayDesignator>(D->Program()); break;
    default: return Owned.release();
  }
  // D gets the new designator's empty list in the swap, so freeing D frees no step.
  Fast->Borrow(D);
  return Fast.release();
}

void TscDesignator::Borrow(TscDesignator* ADesignator) {
  std::swap(FItems, ADesignator->FItems);
  FKind = ADesignator->FKind;
  FRef1 = ADesignator->FRef1;
  FRef2 = ADesignator->FRef2;
  Typ = ADesignator->Typ;
  TypeName = ADesignator->TypeName;
  IsReadOnly = ADesignator->IsReadOnly;
  RefItem = ADesignator->RefItem;
}

void TscDesignator::CheckLateBinding() {
  // Late binding resolves on first use. It is taken out of the designator before Resolve, so a
  // nested use does not resolve it again.
  if (!LateBinding) return;
  std::unique_ptr<TscLateBinding> L = std::move(LateBinding);
  L->Resolve(this);
}

Variant TscDesignator::GetValue() {
  CheckLateBinding();
  // A lone routine call skips the step loop.
  if (TscProcVariable* Proc = LoneCall()) return CallLone(Proc);
  return DoCalc(nullptr);
}

void TscDesignator::SetValue(const Variant& Value) {
  CheckLateBinding();
  DoCalc(&Value);
}

TscCustomVariable* TscDesignatorItem::SettleFirstArgument() {
  TscCustomVariable* A = GetItem(0);
  // An exact TscExpression is replaced by its root, so reads skip the wrapper; FirstOperator is
  // set when that root is an operator node.
  FFirstArgument = typeid(*A) == typeid(TscExpression) ? static_cast<TscExpression*>(A)->Root() : A;
  FFirstOperator = dynamic_cast<TscOperatorNode*>(FFirstArgument);
  return FFirstArgument;
}

const TscDesignatorItem::TKinds& TscDesignatorItem::SettleKinds() {
  // Caches the casts of Ref, done once instead of on every evaluation.
  FKinds.Of = Ref;
  FKinds.Designator = dynamic_cast<TscDesignator*>(Ref);
  FKinds.Proc = dynamic_cast<TscProcVariable*>(Ref);
  FKinds.Helper = dynamic_cast<TscCustomHelper*>(Ref);
  return FKinds;
}


// Walks the steps in order, each value becoming the parent of the next step. Every step before the
// last is read; the last is written when Assign is given.
Variant TscDesignator::DoCalc(const Variant* Assign) {
  scCheckStack();
  const int N = Count();
  Variant Val = Variant::Null();
  TscCustomVariable* Prev = nullptr;
  for (int I = 0; I < N; ++I) {
    TscDesignatorItem* Step = GetItem(I);
    TscCustomVariable* R = Step->Ref;
    const bool Last = I == N - 1;
    const TscDesignatorItem::TKinds& K = Step->Kinds();
    if (TscDesignator* D = K.Designator) {
      // A nested designator just gives its value.
      Val = D->GetValue();
      Prev = R;
      continue;
    }
    TscProcVariable* Proc = K.Proc;
    // A routine that is running has its locals saved before its arguments overwrite them.
    const int StackIndex = Proc && Proc->Executing ? Proc->SaveLocalVariables() : -1;
    const bool Lend = K.Helper && K.Helper->PureFunction;
    TLendings Lent(Lend ? R : nullptr);
    try {
      if (Lend) PassBorrowed(R, Step);
      else PassArguments(R, Step);
      if (TscCustomHelper* H = K.Helper) {
        // A helper works on the previous step's item and value, and the designator's program.
        H->ParentRef = Prev;
        H->ParentValue = Val;
        H->Prog = FProgram;
      }
      if (Assign && Last) {
        R->SetValue(*Assign);
      } else {
        // Only the last step may be read without its result being needed.
        R->NeedResult = Last ? NeedResult : true;
        Val = R->GetValue();
      }
      // Helpers always have their var parameters written back; routines only when they have any.
      if (!Proc || Proc->HasVarParams()) WriteBackVarParams(R, Step);
      if (Proc && Proc->Executing) Proc->RestoreLocalVariables(StackIndex, false, Step);
    } catch (...) {
      if (Proc && Proc->Executing) Proc->RestoreLocalVariables(StackIndex, false, Step);
      throw;
    }
    Prev = R;
  }
  return Val;
}

Variant TscVariableDesignator::DoCalc(const Variant* Assign) {
  if (Assign) {
    // A write returns Null.
    RefItem->SetValue(*Assign);
    return Variant::Null();
  }
  return RefItem->GetValue();
}

Variant TscStringDesignator::DoCalc(const Variant* Assign) {
  auto* S = static_cast<TscStringVariable*>(RefItem);
  // Edits the text in place. Indexes start at 1, and any index outside the text raises.
  const int I = FRef1->GetValue().ToInteger();
  std::u16string& Str = S->Str();
  if (I < 1 || static_cast<std::size_t>(I) > Str.size()) CharIndexError(I, Str.size());
  if (Assign) {
    Str[static_cast<std::size_t>(I - 1)] = FirstChar(*Assign);
    return Variant::Null();
  }
  return Variant(std::u16string(1, Str[static_cast<std::size_t>(I - 1)]));
}

Variant TscArrayDesignator::DoCalc(const Variant* Assign) {
  auto* H = static_cast<TscArrayHelper*>(FRef1);
  H->ParentRef = RefItem;
  // ParentValue is cleared so the helper reads the array through ParentRef.
  H->ParentValue = Variant::Null();
  // Indexes past the helper's parameters are ignored.
  for (int J = 0; J < FRef2->Count() && J < H->Count(); ++J) H->Params(J)->SetValue(FRef2->GetItem(J)->GetValue());
  if (Assign) {
    H->SetValue(*Assign);
    return Variant::Null();
  }
  return H->GetValue();
}

TscSetExpression::TscSetExpression() : TscCustomVariable("", fvtVariant, "") {}

bool TscSetExpression::Check(const Variant& Value) {
  // C-like: a Boolean compared with a number counts as 1 or 0 (switch (a < b) { case 1: ...}).
  auto Compare = [this](const Variant& L, const Variant& R) {
    // With BoolAsOne, a Boolean compared with a number counts as 1 or 0.
    if (BoolAsOne && ((L.IsBoolean() && R.IsNumeric()) || (L.IsNumeric() && R.IsBoolean())))
      return rt::VarCompare(AsOne(L), AsOne(R));
    return rt::VarCompare(L, R);
  };
  const int N = Count();
  for (int I = 0; I < N; ++I) {
    TscCustomVariable* E = GetItem(I);
    if (!E) continue;
    // A null item between two items marks a range. Example: items 1, null, 5, 9 match 3 (in 1..5)
    // and 9. A range missing its upper end is skipped.
    if (I + 1 < N && GetItem(I + 1) == nullptr) {
      if (I + 2 >= N || !GetItem(I + 2)) continue;
      Variant Low = E->GetValue();
      Variant High = GetItem(I + 2)->GetValue();
      if (Compare(Value, Low) != rt::crLessThan && Compare(Value, High) != rt::crGreaterThan) return true;
      I += 2;
    } else if (Compare(Value, E->GetValue()) == rt::crEqual) {
      return true;
    }
  }
  return false;
}

Variant TscSetExpression::GetValue() {
  const int N = Count();
  // One element per item, with Null at range markers; an empty set gives the array {0, -1}.
  Variant A = rt::VarArrayCreate({0, N - 1}, rt::varVariant);
  for (int I = 0; I < N; ++I) A.ArrayPut({I}, GetItem(I) ? GetItem(I)->GetValue() : Variant::Null());
  return A;
}

// =============================================================================================
// Statements

TscStatement::TscStatement(TscScript* AProgram, const std::string& UnitName, const std::string& SourcePos)
    : FProgram(AProgram), FSourcePos(SourcePos), FUnitName(UnitName) {}

void TscStatement::Execute() {
  scCheckStack();
  // ErrorPos is cleared as a list begins, so an error keeps only the position of its own run.
  if (!FProgram->ErrorPos.empty()) FProgram->ErrorPos.clear();
  const int N = Count();
  // A terminated program stops before its next statement.
  for (int I = 0; I < N && !FProgram->IsTerminated(); ++I) {
    // The list does not change while it runs: no index check.
    auto* S = static_cast<TscStatement*>(FItems[static_cast<std::size_t>(I)]);
    // The position is recorded before each statement, for errors and the try statement.
    FProgram->SetLastSourcePos(&S->FSourcePos);
    try {
      // A settled step form runs in place, unless a line hook is set or StepInPlace declines.
      if (!S->FStepForm || TscLineHook::AnySet() || !S->StepInPlace<true>()) S->Execute();
    } catch (const rt::Exception&) {
      // The innermost list records the position first; outer lists keep it, since it is no longer
      // empty.
      if (FProgram->ErrorPos.empty()) FProgram->ErrorPos = FProgram->LastSourcePos();
      throw;
    } catch (const rt::EMemoryLimit& E) {
      // Past what its host lets it hold: the run ends (a try/except goes no further), its
      // message naming the limit.
      if (FProgram->ErrorPos.empty()) FProgram->ErrorPos = FProgram->LastSourcePos();
      // Terminated makes every list around stop, try statements included; the limit's message is
      // kept.
      FProgram->Terminated = true;
      throw rt::EOutOfMemory(E.what());
    } catch (const std::bad_alloc&) {
      // Memory the system refused is a script error like any other: try/except sees it and
      // the host gets a message, not a dead server.
      if (FProgram->ErrorPos.empty()) FProgram->ErrorPos = FProgram->LastSourcePos();
      throw rt::EOutOfMemory("Out of memory");
    } catch (const std::length_error&) {
      if (FProgram->ErrorPos.empty()) FProgram->ErrorPos = FProgram->LastSourcePos();
      throw rt::EOutOfMemory("Out of memory");
    }
    // LeavesList ends the list, for an exit, a break or a continue.
    if (FProgram->LeavesList()) break;
  }
}

void TscStatement::SettleLone() {
  FLone = 0;
  // FLone is 1 for a single assignment or call. It is 2 for at most four statements whose step
  // forms are all copy, assign or exit, and for an empty list. Anything else gives 0.
  if (Count() == 1) {
    TscStatement* S = GetItem(0);
    if (dynamic_cast<TscAssignmentStmt*>(S) || dynamic_cast<TscCallStmt*>(S)) FLone = 1;
    return;
  }
  // A return: a result and an exit, or a few such statements; or nothing (an empty branch).
  constexpr int kMaxInPlace = 4;
  if (Count() > kMaxInPlace) return;
  for (int I = 0; I < Count(); ++I) {
    const unsigned char Form = GetItem(I)->FStepForm;
    if (Form != sfCopy && Form != sfAssign && Form != sfExit) return;
  }
  FLone = 2;
}

TscAssignmentStmt::~TscAssignmentStmt() {
  delete Designator;
  delete Expression;
}

void TscAssignmentStmt::Optimize() {
  if (Designator) {
    // A variable designator's target is its variable itself.
    FVar = Designator;
    if (dynamic_cast<TscVariableDesignator*>(Designator)) FVar = Designator->RefItem;
  }
  FPlainTarget = FVar && typeid(*FVar) == typeid(TscVariable);
  FExpr = Expression;
  // An expression's value is its tree's: read the tree directly.
  if (auto* E = dynamic_cast<TscExpression*>(Expression)) {
    TscCustomVariable* Single = E->SingleItem();
    // A single item, or else the tree's root, is read instead of the expression.
    FExpr = Single ? Single : E->Root();
  }
  // An assignment to a plain variable runs in the list around it; a value whose GetValue gives
  // what it stores (a constant, a parameter, a variable while it has no hook) is copied
  // straight. The compound assignments settle their own steps.
  if (typeid(*this) == typeid(TscAssignmentStmt) && FPlainTarget && FExpr) {
    const std::type_info& T = typeid(*FExpr);
    if (T == typeid(TscOperandNode) || T == typeid(TscParamItem)) FIntegerForm = 1;
    else if (T == typeid(TscVariable)) FIntegerForm = 2;
    FStepForm = FIntegerForm > 0 ? sfCopy : sfAssign;
  }
}

void TscAssignmentStmt::DropPlainTarget() {
  // Frees the designator only when FVar points at its variable; otherwise it is still needed.
  if (!FVar || FVar == Designator || !dynamic_cast<TscVariableDesignator*>(Designator)) return;
  delete Designator;
  Designator = nullptr;
}

void TscAssignmentStmt::Execute() {
  Notify();
  if (Terminated()) return;
  // Settles on the first run.
  if (!FVar) Optimize();
  // A plain target takes the value through TakeValue; any other target goes through SetValue.
  if (FPlainTarget) static_cast<TscVariable*>(FVar)->TakeValue(FExpr->GetValue());
  else FVar->SetValue(FExpr->GetValue());
}

[[gnu::always_inline]] inline bool TscAssignmentStmt::IntegerStep(char Op) {
  // A negative FIntegerForm means not yet settled. The Integer step needs a plain Integer, Variant
  // or Int64 target and an operand, parameter or variable on the right; 0 marks the general road.
  if (FIntegerForm < 0) {
    FIntegerForm = 0;
    if (FPlainTarget && (FVar->Typ == fvtInt || FVar->Typ == fvtVariant || FVar->Typ == fvtInt64)) {
      const std::type_info& T = typeid(*FExpr);
      if (T == typeid(TscOperandNode) || T == typeid(TscParamItem)) FIntegerForm = 1;
      else if (T == typeid(TscVariable)) FIntegerForm = 2;
    }
    if (FIntegerForm > 0) FStepForm = Op == '+' ? sfAdd : Op == '-' ? sfSub : sfMul;
  }
  if (FIntegerForm == 0) return false;
  return SettledIntegerStep(Op);
}

bool TscAssignmentStmt::WideIntegerStep(char Op) {
  // Only Int64 and Variant targets, with no hook and not read-only.
  if (FVar->Typ == fvtInt || FVar->IsReadOnly || FVar->HasVarValueHook()) return false;
  if (FIntegerForm == 2 && FExpr->HasVarValueHook()) return false;
  rt::Variant& Stored = FVar->PValue();
  const rt::Variant& R = FExpr->PValue();
  const auto Whole = [](const rt::Variant& V) { return V.IsInteger() || V.VarType() == rt::varInt64; };
  // Both stored values must be whole numbers.
  if (!Whole(Stored) || !Whole(R)) return false;
  std::int64_t Out = 0;
  const std::int64_t L = Stored.RawInt(), A = R.RawInt();
  const bool Overflow = Op == '+'   ? __builtin_add_overflow(L, A, &Out)
                        : Op == '-' ? __builtin_sub_overflow(L, A, &Out)
                                    : __builtin_mul_overflow(L, A, &Out);
  // Past the Int64 range the Variant rules raise.
  if (Overflow) return false;
  // Two Integers whose result fits one stay an Integer (the Integer step did not run for a
  // reason of its own then: the general road decides).
  if (Stored.IsInteger() && R.IsInteger()) {
    // Example: a Variant holding 2147483647, plus Integer 1, gives 2147483648, which is stored as
    // Int64. An Int64 5 plus 1 stays Int64 6.
    if (Out >= INT_MIN && Out <= INT_MAX) return false;
  }
  Stored = rt::Variant(static_cast<long long>(Out));
  return true;
}

bool scReadsWithoutSideEffects(TscCustomVariable* V) {
  // Walks the tree with a stack. Expressions, designator nodes, variable designators, operator
  // children and a pure library call's arguments are followed. Parameters and plain variables
  // without hooks pass. Anything else, a null child aside, fails the test.
  std::vector<TscCustomVariable*> Pending{V};
  while (!Pending.empty()) {
    TscCustomVariable* C = Pending.back();
    Pending.pop_back();
    if (!C) continue;
    if (auto* E = dynamic_cast<TscExpression*>(C)) {
      Pending.push_back(E->Root());
      continue;
    }
    if (auto* D = dynamic_cast<TscDesignatorNode*>(C)) {
      Pending.push_back(D->FVar);
      continue;
    }
    if (auto* D = dynamic_cast<TscDesignator*>(C)) {
      if (D->LateBinding) return false;
      if (dynamic_cast<TscVariableDesignator*>(D)) {
        Pending.push_back(D->RefItem);
        continue;
      }
      // A call of a library function that only reads its arguments.
      if (D->Kind() != dkOther || D->Count() != 1) return false;
      TscDesignatorItem* Step = D->GetItem(0);
      auto* H = dynamic_cast<TscCustomHelper*>(Step->Ref);
      if (!H || !H->PureFunction) return false;
      for (int J = 0; J < Step->Count(); ++J) Pending.push_back(Step->GetItem(J));
      continue;
    }
    if (dynamic_cast<TscSetNode*>(C)) return false;
    if (auto* N = dynamic_cast<TscExpressionNode*>(C)) {
      Pending.push_back(N->FLeft);
      Pending.push_back(N->FRight);
      continue;
    }
    if (dynamic_cast<TscParamItem*>(C)) continue;
    auto* Var = dynamic_cast<TscVariable*>(C);
    if (!Var || Var->HasVarValueHook()) return false;
  }
  return true;
}

bool TscDesignatorItem::SettlePureArguments() {
  // Records the hook serial it was settled under.
  FPureSerial = TscCustomVariable::HookSerial.load(std::memory_order_relaxed);
  FPureArgs = 1;
  for (int J = 0; J < Count(); ++J)
    if (!scReadsWithoutSideEffects(GetItem(J))) FPureArgs = 0;
  return FPureArgs > 0;
}

std::u16string* TscAssignPlusStmt::AppendTarget() {
  const unsigned Serial = TscCustomVariable::HookSerial.load(std::memory_order_relaxed);
  // Settled again whenever the hook serial changes.
  if (FInPlace < 0 || FInPlaceSerial != Serial) {
    FInPlaceSerial = Serial;
    auto* Var = dynamic_cast<TscVariable*>(FVar);
    // The text grows in place only for a writable variable with no hook, holding a String or
    // Variant, with a right side whose reading changes nothing. Form 2 edits a text variable's own
    // text; form 1 edits the stored Variant's text.
    FInPlace = Var && !Var->HasVarValueHook() && !Var->IsReadOnly &&
                       (dynamic_cast<TscStringVariable*>(Var) || Var->Typ == fvtVariant || Var->Typ == fvtString) &&
                       scReadsWithoutSideEffects(FExpr)
                   ? (dynamic_cast<TscStringVariable*>(Var) ? 2 : 1)
                   : 0;
  }
  if (FInPlace == 0) return nullptr;
  if (FInPlace == 2) return &static_cast<TscStringVariable*>(FVar)->Str();
  // Null when the Variant does not hold a text at present.
  return FVar->PValue().MutableString();
}

void TscAssignPlusStmt::Execute() {
  Notify();
  if (Terminated()) return;
  if (!FVar) Optimize();
  // A chain of appends goes its own way; otherwise the Integer step comes first, then the append.
  if (!FLinks.empty()) {
    AppendChain();
    return;
  }
  if (IntegerStep('+')) return;
  Append();
}

void TscAssignPlusStmt::Optimize() {
  TscAssignmentStmt::Optimize();
  FLinks.clear();
  // Only an expression flagged AppendChain is split into links.
  auto* E = dynamic_cast<TscExpression*>(Expression);
  if (!E || !E->AppendChain) return;
  // The links are the right operands of the operator nodes down the tree's left side, in reading
  // order. Example: ((x + a) + b) gives a then b; the leftmost operand is not among them.
  for (auto* P = dynamic_cast<TscOperatorNode*>(E->Root()); P; P = dynamic_cast<TscOperatorNode*>(P->FLeft)) {
    FLinks.emplace_back(P, P->FRight);
    if (!dynamic_cast<TscOperatorNode*>(P->FLeft)) break;
  }
  std::reverse(FLinks.begin(), FLinks.end());
  // The whole tree is what the general road evaluates.
  FExpr = E->Root();
}

namespace {
// Room for Add more characters in a text that grows in place, within the length limit. Past
// kQuadrupleFrom characters the room quadruples instead of doubling: a loop of appends then
// copies the text and touches fresh memory a third as often.
constexpr std::size_t kQuadrupleFrom = 16384;
[[gnu::noinline]] void Grow(std::u16string& Target, std::size_t Add) {
  const std::size_t Cap = Target.capacity();
  // Example: at capacity 20000, adding 10 reserves 80000; the room is capped at kMaxStringLength,
  // but never below the size needed.
  const std::size_t Grown = Cap >= kQuadrupleFrom ? Cap * 4 : Cap * 2;
  Target.reserve(std::max(Target.size() + Add, std::min(Grown, rt::kMaxStringLength)));
}
[[gnu::always_inline]] inline void MakeRoom(std::u16string& Target, std::size_t Add) {
  if (Target.capacity() - Target.size() < Add) Grow(Target, Add);
}
} // namespace


bool TscAssignPlusStmt::AppendConstant() {
  // False sends the caller the general way: for a hook, for no text, or past the length limit.
  if (FVar->HasVarValueHook()) return false;
  std::u16string* Target = FInPlace == 2 ? &static_cast<TscStringVariable*>(FVar)->Str() : FVar->PValue().MutableString();
  if (!Target) return false;
  // Settled only for a constant text.
  const std::u16string& Add = FExpr->PValue().RawString();
  if (Target->size() + Add.size() > rt::kMaxStringLength) return false;
  MakeRoom(*Target, Add.size());
  // A single character is pushed, not appended.
  if (Add.size() == 1) Target->push_back(Add[0]);
  else Target->append(Add);
  return true;
}

void TscAssignPlusStmt::Append() {
  if (std::u16string* Target = AppendTarget()) {
    // A text grows here: the list around need not try the Integer step first any more; a
    // constant text it appends itself.
    const bool Constant = typeid(*FExpr) == typeid(TscOperandNode) && FExpr->PValue().IsString();
    FStepForm = Constant ? sfAppend : sfNone;
    // A constant text is appended from where it is stored, without a copy.
    if (Constant) {
      const std::u16string& Add = FExpr->PValue().RawString();
      rt::CheckStringLength(Target->size() + Add.size());
      MakeRoom(*Target, Add.size());
      Target->append(Add);
      return;
    }
    // Any value other than a constant text is read once.
    Variant R = FExpr->GetValue();
    // Text + text joins; any other pair follows the Variant rules below.
    if (R.IsString()) {
      rt::CheckStringLength(Target->size() + R.RawString().size());
      MakeRoom(*Target, R.RawString().size());
      Target->append(R.RawString());
      return;
    }
    // With BoolAsOne, Booleans count as 1 or 0 in the sum.
    if (BoolAsOne) FVar->SetValue(AsOne(FVar->GetValue()) + AsOne(R));
    else FVar->SetValue(FVar->GetValue() + R);
    return;
  }
  // No in-place target: the general compound step.
  Combine('+');
}

void TscAssignPlusStmt::AppendChain() {
  std::u16string* Target = AppendTarget();
  if (!Target) {
    // No in-place target: the whole tree's value is assigned.
    FVar->SetValue(FExpr->GetValue());
    return;
  }
  const int N = static_cast<int>(FLinks.size());
  TArgs Values(N);
  bool Texts = true;
  std::size_t Length = Target->size();
  // Every operand is read first; the total length is summed while all of them are texts.
  for (int I = 0; I < N; ++I) {
    Values.Push(FLinks[static_cast<std::size_t>(I)].second->GetValue());
    Texts = Texts && Values[I].IsString();
    if (Texts) Length += Values[I].RawString().size();
  }
  // The operands read nothing they could change, so the target still holds what it held.
  Target = FInPlace == 2 ? &static_cast<TscStringVariable*>(FVar)->Str() : FVar->PValue().MutableString();
  if (Texts && Target) {
    // The limit is checked once for the whole total, and room is made once.
    rt::CheckStringLength(Length);
    MakeRoom(*Target, Length - Target->size());
    for (int I = 0; I < N; ++I) Target->append(Values[I].RawString());
    return;
  }
  // Otherwise each link's operator applies in turn, starting from the target's value.
  Variant Acc = FVar->GetValue();
  for (int I = 0; I < N; ++I) Acc = FLinks[static_cast<std::size_t>(I)].first->Apply(Acc, Values[I]);
  FVar->SetValue(Acc);
}

void TscAssignmentStmt::Combine(char Op) {
  Variant L = FVar->GetValue();
  Variant R = FExpr->GetValue();
  if (BoolAsOne) {
    L = AsOne(L);
    R = AsOne(R);
  }
  // A variable declared whole keeps its overflow check; a Variant goes on past Int64.
  if (Op != '/' && (FVar->Typ == fvtInt || FVar->Typ == fvtInt64)) {
    FVar->SetValue(rt::VarTypedWholeOp(L, R, Op == '+' ? rt::opAdd : Op == '-' ? rt::opSubtract : rt::opMultiply));
    return;
  }
  switch (Op) {
    case '+': FVar->SetValue(L + R); break;
    case '-': FVar->SetValue(L - R); break;
    case '*': FVar->SetValue(L * R); break;
    default: FVar->SetValue(L / R); break;
  }
}

void TscAssignMinusStmt::Execute() {
  Notify();
  if (Terminated()) return;
  if (!FVar) Optimize();
  if (IntegerStep('-')) return;
  Combine('-');
}

void TscAssignMulStmt::Execute() {
  Notify();
  if (Terminated()) return;
  if (!FVar) Optimize();
  if (IntegerStep('*')) return;
  Combine('*');
}

void TscAssignDivStmt::Execute() {
  Notify();
  if (Terminated()) return;
  if (!FVar) Optimize();
  Combine('/');
}

TscCallStmt::~TscCallStmt() { delete Designator; }

void TscCallStmt::Execute() {
  Notify();
  if (Terminated()) return;
  if (FStep == 3) {
    // FStep 3 means unsettled. Modificator "" calls (0), "+" adds one (1), "-" subtracts one (-1),
    // and any other modificator does nothing (2).
    FStep = Modificator.empty() ? 0 : Modificator == "+" ? 1 : Modificator == "-" ? -1 : 2;
    if (FStep == 1 || FStep == -1) FStepForm = sfStep;
  }
  // An Integer or Variant variable holding an Integer steps in place while the result stays
  // an Integer.
  if ((FStep == 1 || FStep == -1) && !Designator->LateBinding) {
    TscCustomVariable* Var = Designator->RefItem;
    if (Var != FStepOf) SettleStepOf(Var);
    // SettledStep steps the variable in place when it can; otherwise Run takes over.
    if (SettledStep()) return;
  }
  Run();
}

void TscCallStmt::SettleStepOf(TscCustomVariable* Var) {
  FStepOf = Var;
  // In place only for an exact TscVariable reached through a variable designator, typed Integer or
  // Variant.
  FStepInPlace = Var && typeid(*Designator) == typeid(TscVariableDesignator) && typeid(*Var) == typeid(TscVariable) &&
                 (Var->Typ == fvtInt || Var->Typ == fvtVariant);
}

void TscCallStmt::Run() {
  if (FStep == 0) {
    // A plain call: its result is not needed.
    Designator->NeedResult = false;
    Designator->GetValue();
  } else if (FStep != 2) {
    Variant V = Designator->GetValue();
    // The value is read, one is added or subtracted, and the result is written back through the
    // designator.
    if (BoolAsOne) V = AsOne(V);
    // A variable declared whole keeps its overflow check; a Variant goes on past Int64.
    if (Designator->Typ == fvtInt || Designator->Typ == fvtInt64)
      Designator->SetValue(rt::VarTypedWholeOp(V, Variant(1), FStep > 0 ? rt::opAdd : rt::opSubtract));
    else
      Designator->SetValue(FStep > 0 ? V + Variant(1) : V - Variant(1));
  }
}

namespace {
// What is read for a condition: an expression's value is its tree's, so loops read the tree.
TscCustomVariable* ConditionItem(TscCustomVariable* Condition) {
  auto* E = dynamic_cast<TscExpression*>(Condition);
  // A condition's expression is read through its tree's root.
  return E ? static_cast<TscCustomVariable*>(E->Root()) : Condition;
}
// A condition of the C-like and JS-like syntaxes takes its value's truth as their "!" does, so
// that "if (x)" and "if (!!x)" agree; the other syntaxes convert the value to a Boolean.
bool LogicalCondition(TscCustomVariable* Condition) {
  auto* E = dynamic_cast<TscExpression*>(Condition);
  // An expression of the Variant and/or kind converts its value; the others take their value's
  // truth.
  return E && E->AndOr != aoVariant;
}
} // namespace

TscIfStmt::TscIfStmt(TscScript* AProgram, const std::string& UnitName, const std::string& SourcePos)
    : TscStatement(AProgram, UnitName, SourcePos), FElseStmt(std::make_unique<TscStatement>(AProgram, UnitName, SourcePos)) {}

TscIfStmt::~TscIfStmt() { delete Condition; }

void TscIfStmt::Execute() {
  Notify();
  if (Terminated()) return;
  // Settles the condition on the first run.
  if (!FCondition) {
    FCondition = ConditionItem(Condition);
    FTest.Settle(FCondition, LogicalCondition(Condition));
    FStepForm = sfIf;
  }
  if (FTest.Value()) RunList();
  else FElseStmt->RunList();
}

TscCaseSelector::~TscCaseSelector() { delete SetExpression; }

TscCaseStmt::TscCaseStmt(TscScript* AProgram, const std::string& UnitName, const std::string& SourcePos)
    : TscStatement(AProgram, UnitName, SourcePos), FElseStmt(std::make_unique<TscStatement>(AProgram, UnitName, SourcePos)) {}

TscCaseStmt::~TscCaseStmt() { delete Condition; }

void TscCaseStmt::Execute() {
  // The selector value is read once, before the statement's notification.
  Variant Value = Condition->GetValue();
  Notify();
  if (Terminated()) return;
  for (int I = 0; I < Count(); ++I) {
    auto* Sel = static_cast<TscCaseSelector*>(GetItem(I));
    // Only the first selector that matches runs; none matching runs the else list.
    if (Sel->Check(Value)) {
      Sel->RunList();
      return;
    }
  }
  FElseStmt->RunList();
}

TscRepeatStmt::~TscRepeatStmt() { delete Condition; }

void TscRepeatStmt::Execute() {
  Notify();
  if (Terminated()) return;
  TscCondition Cond;
  Cond.Settle(ConditionItem(Condition), LogicalCondition(Condition));
  for (;;) {
    // The body runs at least once.
    RunList();
    if (FProgram->LeavesLoop() || FProgram->IsTerminated()) break;
    // A continue ends only the pass; it is cleared before the condition is read.
    FProgram->ContinueCalled.store(false, std::memory_order_relaxed);
    const bool C = Cond.Value();
    // The loop ends when the condition is true, or when it is false if InverseCondition is set.
    if (InverseCondition ? !C : C) break;
  }
  // Break is cleared, so loops around do not see it.
  FProgram->BreakCalled.store(false, std::memory_order_relaxed);
}

TscWhileStmt::~TscWhileStmt() { delete Condition; }

void TscWhileStmt::Execute() {
  Notify();
  if (Terminated()) return;
  TscCondition Cond;
  Cond.Settle(ConditionItem(Condition), LogicalCondition(Condition));
  // The condition is read before every pass; a false start runs nothing.
  while (!FProgram->IsTerminated() && Cond.Value()) {
    RunList();
    if (FProgram->LeavesLoop()) break;
    FProgram->ContinueCalled.store(false, std::memory_order_relaxed);
  }
  FProgram->BreakCalled.store(false, std::memory_order_relaxed);
}

TscForStmt::~TscForStmt() {
  delete BeginValue;
  delete EndValue;
}

void TscForStmt::Execute() {
  int B = 0, E = 0;
  try {
    // Both bounds are read once, as Integers. A raising read still notifies.
    B = BeginValue->GetValue().ToInteger();
    E = EndValue->GetValue().ToInteger();
  } catch (...) {
    Notify();
    throw;
  }
  Notify();
  if (Terminated()) return;
  // An empty range runs nothing and leaves the variable as it was.
  if (Down ? B < E : E < B) return;
  // Counted in 64 bits: 1 to 3 makes 3 passes, and -2147483648 to 2147483647 makes 4294967296
  // without overflow.
  const long long Passes = Down ? static_cast<long long>(B) - E + 1 : static_cast<long long>(E) - B + 1;
  long long Counter = B;
  for (long long K = 0; K < Passes && !FProgram->IsTerminated(); ++K) {
    // The counter is stored each pass, so changing the variable in the body changes neither the
    // next value nor the number of passes.
    Variable->PValue() = Variant(static_cast<int>(Counter));
    RunList();
    if (FProgram->LeavesLoop()) break;
    FProgram->ContinueCalled.store(false, std::memory_order_relaxed);
    Counter += Down ? -1 : 1;
  }
  FProgram->BreakCalled.store(false, std::memory_order_relaxed);
}

TscVbForStmt::~TscVbForStmt() {
  delete BeginValue;
  delete EndValue;
  delete Step;
}

void TscVbForStmt::Execute() {
  Variant B = BeginValue->GetValue();
  Variant E = EndValue->GetValue();
  // Bounds and step are read once; a missing step is 1.
  Variant S = Step ? Step->GetValue() : Variant(1);
  // A negative step counts down; any other step, 0 too, counts up.
  const bool Negative = rt::VarCompare(S, Variant(0)) == rt::crLessThan;
  Notify();
  if (Terminated()) return;
  Variant Cur = B;
  // Integer bounds and step: the counter steps as a machine integer while it stays an Integer,
  // then goes on by the Variant rules.
  bool Done = false;
  if (Cur.IsInteger() && E.IsInteger() && S.IsInteger()) {
    const int Last = E.ToInteger();
    const int By = S.ToInteger();
    int I = Cur.ToInteger();
    for (;;) {
      if (FProgram->IsTerminated() || (Negative ? I < Last : I > Last)) {
        Done = true;
        break;
      }
      Variable->PValue() = Variant(I);
      RunList();
      if (FProgram->LeavesLoop()) {
        Done = true;
        break;
      }
      FProgram->ContinueCalled.store(false, std::memory_order_relaxed);
      int Next = 0;
      // On overflow the next value is computed by the Variant rules and the general loop below
      // goes on from it.
      if (__builtin_add_overflow(I, By, &Next)) {
        Cur = Variant(I) + S;
        break;
      }
      I = Next;
    }
  }
  while (!Done && !FProgram->IsTerminated()) {
    // Example: 1 to 10 step 3 runs for 1, 4, 7 and 10.
    const rt::TVarCompareResult C = rt::VarCompare(Cur, E);
    if (Negative ? C == rt::crLessThan : C == rt::crGreaterThan) break;
    Variable->PValue() = Cur;
    RunList();
    if (FProgram->LeavesLoop()) break;
    FProgram->ContinueCalled.store(false, std::memory_order_relaxed);
    Cur = Cur + S;
  }
  FProgram->BreakCalled.store(false, std::memory_order_relaxed);
}

TscCppForStmt::TscCppForStmt(TscScript* AProgram, const std::string& UnitName, const std::string& SourcePos)
    : TscStatement(AProgram, UnitName, SourcePos),
      FFirstStmt(std::make_unique<TscStatement>(AProgram, UnitName, SourcePos)),
      FSecondStmt(std::make_unique<TscStatement>(AProgram, UnitName, SourcePos)) {}

TscCppForStmt::~TscCppForStmt() { delete Expression; }

void TscCppForStmt::Execute() {
  Notify();
  if (Terminated()) return;
  // The first statement runs once, before the first condition.
  FFirstStmt->Execute();
  if (Terminated()) return;
  TscCondition Cond;
  Cond.Settle(ConditionItem(Expression), LogicalCondition(Expression));
  while (!FProgram->IsTerminated() && Cond.Value()) {
    RunList();
    if (FProgram->LeavesLoop()) break;
    FProgram->ContinueCalled.store(false, std::memory_order_relaxed);
    // A continue still runs the second statement; a break skips it.
    FSecondStmt->RunList();
  }
  FProgram->BreakCalled.store(false, std::memory_order_relaxed);
}

TscTryStmt::TscTryStmt(TscScript* AProgram, const std::string& UnitName, const std::string& SourcePos)
    : TscStatement(AProgram, UnitName, SourcePos), FExceptStmt(std::make_unique<TscStatement>(AProgram, UnitName, SourcePos)) {}

TscTryStmt::~TscTryStmt() = default;

void TscTryStmt::Execute() {
  Notify();
  if (Terminated()) return;
  if (IsExcept) {
    // Only script exceptions reach the except list; others pass on.
    try {
      TscStatement::Execute();
    } catch (const rt::Exception& E) {
      // Exception class name and message are set as variables, made when missing.
      FProgram->SetVariables("ExceptionClassName", Variant(E.ClassName()));
      FProgram->SetVariables("ExceptionMessage", Variant(E.Message()));
      FProgram->ErrorPos = FProgram->LastSourcePos();
      FExceptStmt->Execute();
    }
    return;
  }
  // The finally list always runs whole: a break, continue or exit that left the try list waits
  // until it is done, then goes on.
  auto RunFinally = [&] {
    // The flags are cleared so the finally list runs whole. Afterwards exit is what the try list
    // left, while break and continue join with what the finally list set.
    const bool Exit = FProgram->ExitCalled;
    const bool Break = FProgram->BreakCalled;
    const bool Continue = FProgram->ContinueCalled;
    FProgram->ExitCalled.store(false, std::memory_order_relaxed);
    FProgram->BreakCalled.store(false, std::memory_order_relaxed);
    FProgram->ContinueCalled.store(false, std::memory_order_relaxed);
    FExceptStmt->Execute();
    FProgram->ExitCalled.store(Exit, std::memory_order_relaxed);
    FProgram->BreakCalled.store(Break || FProgram->BreakCalled, std::memory_order_relaxed);
    FProgram->ContinueCalled.store(Continue || FProgram->ContinueCalled, std::memory_order_relaxed);
  };
  try {
    TscStatement::Execute();
  } catch (...) {
    // The error keeps the position of the statement that raised, not of the finally list's.
    const std::string Pos = FProgram->ErrorPos;
    const std::string* Last = &FProgram->LastSourcePos();
    RunFinally();
    FProgram->ErrorPos = Pos;
    FProgram->SetLastSourcePos(Last);
    throw;
  }
  RunFinally();
}

// Sets the flag; the loop around clears it when it ends.
void TscBreakStmt::Execute() { FProgram->BreakCalled = true; }
// Sets the flag; the loop clears it after the pass.
void TscContinueStmt::Execute() { FProgram->ContinueCalled = true; }

void TscExitStmt::Execute() {
  Notify();
  FProgram->ExitCalled.store(true, std::memory_order_relaxed);
}

TscWithStmt::~TscWithStmt() { delete Designator; }

void TscWithStmt::Execute() {
  // The body runs first; then the designator's value is assigned to the with variable.
  TscStatement::Execute();
  Variable->SetValue(Designator->GetValue());
}

// =============================================================================================
// The binding-module list

namespace {
// Made on first use; never made again once freed.
std::vector<TscRTTIModuleClass>* GModuleList = nullptr;
bool GModuleListFreed = false;
} // namespace

std::vector<TscRTTIModuleClass>* ScriptModuleList() {
  // Null after scFreeScriptModuleList, which every user checks.
  if (!GModuleList && !GModuleListFreed) GModuleList = new std::vector<TscRTTIModuleClass>();
  return GModuleList;
}

void scFreeScriptModuleList() {
  delete GModuleList;
  GModuleList = nullptr;
  GModuleListFreed = true;
}

// =============================================================================================
// TscScript

TscScript::TscScript() : FStatement(std::make_unique<TscStatement>(this, "", "")) { IncludePath.Add(""); }

TscScript::~TscScript() {
  // Order: made objects, then all but the bindings, then the bindings, then the statements, then
  // anything left.
  rt::TMemoryRefusalHold Hold;
  FreeMadeObjects();
  Clear();
  ClearRTTI();
  FStatement.reset();
  // Whatever is left (items kept by Clear) goes last, newest first.
  FreeItems([](const rt::TObject*) { return true; });
}

template <class TGoes>
void TscScript::FreeItems(TGoes Goes) noexcept {
  // One pass moves the items kept to the front in their order, by swaps: nothing is allocated, so
  // a clean-up cannot fail half-way. Those that go are then freed from the end, each out of the
  // list before it is freed (a Cancel from another thread walks the list), outside the lock.
  std::size_t Kept = 0;
  {
    std::lock_guard<std::mutex> lk(FItemsLock);
    // Kept items move to the front in their order; those going end up behind Kept.
    for (std::size_t I = 0; I < FItems.size(); ++I) {
      if (Goes(FItems[I].Obj.get())) continue;
      if (I != Kept) std::swap(FItems[Kept], FItems[I]);
      ++Kept;
    }
  }
  for (;;) {
    std::unique_ptr<rt::TObject> O;
    {
      std::lock_guard<std::mutex> lk(FItemsLock);
      // O is freed as the loop body ends, after the lock is released, so a destructor may lock the
      // list itself.
      if (FItems.size() <= Kept) break;
      O = std::move(FItems.back().Obj);
      FItems.pop_back();
    }
  }
}

namespace {
// What the bindings added: kept by Clear, freed by ClearRTTI.
bool IsBinding(const rt::TObject* O) {
  // Modules, and variables added while bindings were being added.
  const auto* V = dynamic_cast<const TscCustomVariable*>(O);
  return dynamic_cast<const TscRTTIModule*>(O) != nullptr || (V != nullptr && V->AddedBy == scAddedByRTTI);
}
} // namespace

void TscScript::Add(const std::string& Name, rt::TObject* Item) {
  // The program owns Item from the call on, also when it cannot take it.
  std::unique_ptr<rt::TObject> Owned(Item);
  // Keys are upper-case names.
  std::string Key = rt::Utf8UpperCase(Name);
  std::lock_guard<std::mutex> lk(FItemsLock);
  // Inserts before any equal key, so FindLocal finds the newest of two items named alike.
  auto It = std::lower_bound(FItems.begin(), FItems.end(), Key,
                             [](const Entry& E, const std::string& K) { return E.Key < K; });
  FItems.insert(It, Entry{std::move(Key), std::move(Owned)});
  // The item is stamped with whoever is adding, for RemoveItems and ClearRTTI.
  if (auto* V = dynamic_cast<TscCustomVariable*>(Item)) V->AddedBy = AddedBy;
}

void TscScript::Remove(rt::TObject* Item) {
  std::lock_guard<std::mutex> lk(FItemsLock);
  for (auto It = FItems.begin(); It != FItems.end(); ++It)
    if (It->Obj.get() == Item) {
      (void)It->Obj.release();
      FItems.erase(It);
      return;
    }
}

TscCustomVariable* TscScript::GetItem(int Index) const {
  // A bad index raises; an item that is not a variable, such as a module, gives null.
  if (Index < 0 || Index >= Count()) IndexError(Index);
  return dynamic_cast<TscCustomVariable*>(FItems[static_cast<std::size_t>(Index)].Obj.get());
}

TscCustomVariable* TscScript::FindLocal(const std::string& Name) const {
  // A binary search on the upper-case key.
  const std::string Key = rt::Utf8UpperCase(Name);
  auto It = std::lower_bound(FItems.begin(), FItems.end(), Key,
                             [](const Entry& E, const std::string& K) { return E.Key < K; });
  if (It == FItems.end() || It->Key != Key) return nullptr;
  return dynamic_cast<TscCustomVariable*>(It->Obj.get());
}

TscCustomVariable* TscScript::Find(const std::string& Name) const {
  // This program first, then each parent.
  for (const TscScript* S = this; S; S = S->Parent)
    if (TscCustomVariable* V = S->FindLocal(Name)) return V;
  return nullptr;
}

TscClassVariable* TscScript::FindClass(const std::string& Name) const {
  return dynamic_cast<TscClassVariable*>(Find(Name));
}

void TscScript::ClearLines() { FUnitLines.clear(); }

void TscScript::Clear() {
  // A clean-up (a program's end, a routine's, a report's next run): never refused, and it removes
  // what goes in place, so the bindings it keeps are never lost half-way.
  rt::TMemoryRefusalHold Hold;
  FLastSourcePos = nullptr;
  FStatement->Clear();
  // Keeps the bindings, so a next run need not add them again.
  FreeItems([](const rt::TObject* O) { return !IsBinding(O); });
  ClearLines();
  ErrorPos.clear();
  ErrorMsg.clear();
  ErrorUnit.clear();
}

void TscScript::RemoveItems(TscAddedBy Owner) {
  // One pass that keeps the others in order (a report removes hundreds of objects before each
  // run), never refused and in place: a refusal cannot leave the list half moved.
  rt::TMemoryRefusalHold Hold;
  // Frees the variables added by Owner.
  FreeItems([Owner](const rt::TObject* O) {
    const auto* V = dynamic_cast<const TscCustomVariable*>(O);
    return V != nullptr && V->AddedBy == Owner;
  });
}

void TscScript::ClearItems(TscAddedBy Owner) {
  rt::TMemoryRefusalHold Hold;
  RemoveItems(Owner);
  FStatement->Clear();
  ClearLines();
}

void TscScript::AddRTTI() {
  // Adds the modules once. Everything added while they are built is stamped as binding; the stamp
  // is reset even when a module raises.
  if (FRTTIAdded) return;
  AddedBy = scAddedByRTTI;
  try {
    if (std::vector<TscRTTIModuleClass>* List = ScriptModuleList())
      for (TscRTTIModuleClass C : *List) Add("", C(this));
  } catch (...) {
    AddedBy = nullptr;
    throw;
  }
  AddedBy = nullptr;
  FRTTIAdded = true;
}

void TscScript::ClearRTTI() {
  if (!FRTTIAdded) return;
  rt::TMemoryRefusalHold Hold;
  FreeItems(IsBinding);
  FRTTIAdded = false;
}

TscClassVariable* TscScript::AddClass(rt::TClass AClass, const std::string& Ancestor) {
  // Null when the name is known here or in any parent.
  if (Find(AClass->ClassName())) return nullptr;
  auto* C = new TscClassVariable(AClass, Ancestor);
  C->Program = this;
  Add(AClass->ClassName(), C);
  // A class starts with its ancestor's default property.
  if (TscClassVariable* A = FindClass(Ancestor); A && A != C) C->DefProperty = A->DefProperty;
  return C;
}

void TscScript::AddConst(const std::string& Name, const std::string& Typ, const Variant& Value) {
  // A known name is left as it is; the value is converted to its type before the constant becomes
  // read-only.
  if (Find(Name)) return;
  auto V = std::make_unique<TscVariable>(Name, TypeNameToVarType(Typ, this), Typ);
  V->SetValue(Value);
  V->IsReadOnly = true;
  Add(Name, V.release());
}

void TscScript::AddEnumValues(const std::string& Typ, const std::string& Names, bool Set) {
  Add(Typ, new TscVariable(Typ, fvtEnum, Typ));
  // Example: "a, b, c" as a set gives 1, 2 and 4; as an enumeration 0, 1 and 2. Values past
  // INT_MAX are stored as Int64.
  long long Value = Set ? 1 : 0;
  for (const std::string& Raw : SplitCommas(Names)) {
    std::string Name = TrimText(Raw);
    auto* V = new TscVariable(Name, fvtEnum, Typ);
    V->PValue() = Value <= INT_MAX ? Variant(static_cast<int>(Value)) : Variant(Value);
    V->IsReadOnly = true;
    Add(Name, V);
    Value = Set ? Value * 2 : Value + 1;
  }
}

void TscScript::AddEnum(const std::string& Typ, const std::string& Names) { AddEnumValues(Typ, Names, false); }
void TscScript::AddEnumSet(const std::string& Typ, const std::string& Names) { AddEnumValues(Typ, Names, true); }

TscMethodHelper* TscScript::AddMethod(const std::string& Syntax, const TscCallMethodNewEvent& CallEvent,
                                      const std::string& Category, const std::string& Description) {
  auto* M = new TscMethodHelper(Syntax, this);
  M->OnCallNew = CallEvent;
  M->Category = Category;
  // Description defaults to the method's name.
  M->Description = Description.empty() ? M->Name() : Description;
  Add(M->Name(), M);
  return M;
}

TscMethodHelper* TscScript::AddMethod(const std::string& Syntax, const TscCallMethodEvent& CallEvent,
                                      const std::string& Category, const std::string& Description) {
  auto* M = new TscMethodHelper(Syntax, this);
  M->OnCall = CallEvent;
  M->Category = Category;
  M->Description = Description.empty() ? M->Name() : Description;
  Add(M->Name(), M);
  return M;
}

void TscScript::AddObject(const std::string& Name, rt::TObject* Obj) {
  // A null object is typed TObject.
  AddVariable(Name, Obj ? Obj->ClassName() : std::string("TObject"), rt::VarFromObject(Obj));
}

void TscScript::AddMadeObject(const Variant& Obj) {
  rt::TObject* O = rt::VarFindObject(Obj);
  // A value that resolves to no object is not recorded.
  if (!O) return;
  if (FMadeObjects.size() >= FMadeSweepAt) {
    // Handles that no longer resolve are swept out once the set reaches FMadeSweepAt. The next
    // sweep comes at twice what is left, but never below 1024.
    std::erase_if(FMadeObjects,
                  [](std::uint64_t H) { return !rt::VarFindObject(Variant(static_cast<long long>(H))); });
    FMadeSweepAt = std::max<std::size_t>(1024, FMadeObjects.size() * 2);
  }
  FMadeObjects.insert(rt::ObjectHandle(O));
}

void TscScript::FreeMadeObjects() noexcept {
  // What the program made and never freed (a list it kept in a variable, say) goes with it, or
  // every run of a report would leave its objects in the process for good. One with an owner is
  // its owner's to free; one freed meanwhile by whoever held it no longer resolves.
  rt::TMemoryRefusalHold Hold;
  for (const std::uint64_t H : FMadeObjects) {
    rt::TObject* O = rt::VarFindObject(Variant(static_cast<long long>(H)));
    if (!O) continue;
    // An object with an owner is left for its owner to free.
    if (const auto* C = dynamic_cast<const rt::TComponent*>(O); C && C->Owner()) continue;
    delete O;
  }
  FMadeObjects.clear();
}

bool TscScript::TakeMadeObject(const rt::TObject* Obj) {
  if (!Obj) return false;
  const std::uint64_t H = rt::ObjectHandle(Obj);
  // This program or a parent stops tracking the object, so FreeMadeObjects leaves it; true when
  // one was tracking it.
  for (TscScript* S = this; S; S = S->Parent)
    if (S->FMadeObjects.erase(H)) return true;
  return false;
}

std::string TscScript::NameOfObject(const rt::TObject* Obj) const {
  const Variant Handle = rt::VarFromObject(Obj);
  // Names the object by the first variable holding its handle, from this program up. Then comes
  // the component's name, then the class name; null gives "nil".
  for (const TscScript* S = this; S; S = S->Parent)
    for (const Entry& E : S->FItems) {
      auto* V = dynamic_cast<TscVariable*>(E.Obj.get());
      if (V && !V->Name().empty() && V->PValue().IsOrdinal() && V->PValue().RawInt() == Handle.RawInt())
        return V->Name();
    }
  if (auto* C = dynamic_cast<const rt::TComponent*>(Obj); C && !C->Name().empty()) return C->Name();
  return Obj ? Obj->ClassName() : std::string("nil");
}

void TscScript::AddVariable(const std::string& Name, const std::string& Typ, const Variant& Value) {
  // A known name is left as it is; a new variable gets the program's value hook.
  if (Find(Name)) return;
  auto V = std::make_unique<TscVariable>(Name, TypeNameToVarType(Typ, this), Typ);
  V->SetValue(Value);
  V->SetOnGetVarValue(OnGetVarValue);
  Add(Name, V.release());
}

void TscScript::AddType(const std::string& TypeName, TscVarType ParentType) {
  // A known name is left as it is.
  if (Find(TypeName)) return;
  Add(TypeName, new TscTypeVariable(TypeName, ParentType, ""));
}

void TscScript::Execute() {
  // A stop asked for before the run began (a Cancel from another thread while the script was
  // being compiled) still holds: the flag is cleared when the run ends, not as it begins.
  ExitCalled = Terminated.load();
  IsRunning = true;
  MainProg = true;
  try {
    FStatement->Execute();
  } catch (...) {
    // The flags are reset however the run ends.
    ExitCalled = false;
    Terminated = false;
    IsRunning = false;
    throw;
  }
  ExitCalled = false;
  Terminated = false;
  IsRunning = false;
}

namespace {
// Calls Func with the values of the array Params. A host calling a routine that is running
// already (from inside it, through a native function) must not clobber the running call: its
// locals and parameters are saved and put back afterwards, as for a script's own recursive call.
// Back, when given, receives what the call left in the parameters.
Variant CallFromHost(TscProcVariable* Func, const Variant& Params, std::vector<Variant>* Back) {
  // A running routine's level is saved, and put back however the call ends.
  const int Frame = Func->Executing ? Func->SaveLocalVariables() : -1;
  Variant R;
  try {
    if (Params.IsArray()) {
      const int High = Params.ArrayHighBound(1);
      const int Low = Params.ArrayLowBound(1);
      // Example: an array 1..2 leaves parameter 0 empty and fills parameters 1 and 2. An index
      // past the routine's parameters raises.
      for (int I = 0; I <= High; ++I) {
        if (I >= Func->Count()) IndexError(I);
        Func->Params(I)->SetValue(I >= Low ? Params.ArrayGet({I}) : Variant());
      }
    }
    R = Func->GetValue();
    // Back gets every parameter's value after the call.
    if (Back)
      for (int I = 0; I < Func->Count(); ++I) Back->push_back(Func->Params(I)->GetValue());
  } catch (...) {
    Func->RestoreLocalVariables(Frame, false, nullptr);
    throw;
  }
  Func->RestoreLocalVariables(Frame, false, nullptr);
  return R;
}
} // namespace

Variant TscScript::CallFunction2(TscProcVariable* Func, const Variant& Params) {
  // No routine gives Null.
  if (!Func) return Variant::Null();
  return CallFromHost(Func, Params, nullptr);
}

Variant TscScript::CallFunction(const std::string& Name, const Variant& Params, bool sGlobal) {
  // With sGlobal the parents are searched too; a name that is not a routine gives Null.
  auto* F = dynamic_cast<TscProcVariable*>(sGlobal ? Find(Name) : FindLocal(Name));
  return CallFunction2(F, Params);
}

Variant TscScript::CallFunction1(const std::string& Name, Variant& Params, bool sGlobal) {
  auto* F = dynamic_cast<TscProcVariable*>(sGlobal ? Find(Name) : FindLocal(Name));
  if (!F) return Variant::Null();
  std::vector<Variant> Back;
  Variant R = CallFromHost(F, Params, &Back);
  // Only indexes that are in both the array and the parameters get values back.
  if (Params.IsArray())
    for (int I = Params.ArrayLowBound(1); I <= Params.ArrayHighBound(1); ++I)
      if (I >= 0 && I < static_cast<int>(Back.size())) Params.ArrayPut({I}, Back[static_cast<std::size_t>(I)]);
  return R;
}

std::string TscScript::FileAccess(const std::string& FileName, bool Write) const {
  // The nearest handler up the parents decides; with none, the open raises, naming at most 200
  // characters.
  for (const TscScript* S = this; S; S = S->Parent)
    if (S->OnFileAccess) return S->OnFileAccess(FileName, Write);
  throw rt::EFOpenError("Cannot open file \"" + FileName.substr(0, 200) + "\": this script reaches no files");
}

TscWriteRoom TscScript::WriteRoom(const std::string& Path) const {
  for (const TscScript* S = this; S; S = S->Parent)
    if (S->OnWriteRoom) return S->OnWriteRoom(Path);
  // No handler gives an empty value.
  return {};
}

void TscScript::Terminate() {
  // Stops this program and the local program of every routine among its items.
  ExitCalled = true;
  Terminated = true;
  std::lock_guard<std::mutex> lk(FItemsLock);
  for (Entry& E : FItems)
    if (auto* P = dynamic_cast<TscProcVariable*>(E.Obj.get())) P->Prog()->Terminate();
}

void TscScript::AddCodeLine(const std::string& UnitName, const std::string& APos) {
  std::size_t Colon = APos.find(':');
  // The position up to its first colon is the line: "12:5" records "12".
  FUnitLines[rt::Utf8UpperCase(UnitName)].insert(APos.substr(0, Colon));
}

bool TscScript::IsExecutableLine(int LineN, const std::string& UnitName) const {
  auto It = FUnitLines.find(rt::Utf8UpperCase(UnitName));
  // True only for a line recorded for that unit, compared in upper case.
  return It != FUnitLines.end() && It->second.count(rt::IntToStr(LineN)) > 0;
}

Variant TscScript::Variables(const std::string& Name) const {
  TscCustomVariable* V = Find(Name);
  // Null for a name not found.
  return V ? V->GetValue() : Variant::Null();
}

void TscScript::SetVariables(const std::string& Name, const Variant& Value) {
  // A name not found becomes a new Variant variable.
  if (TscCustomVariable* V = Find(Name)) V->SetValue(Value);
  else AddVariable(Name, "Variant", Value);
}

std::string TscScript::ProgName() const {
  // Delegates to the routine running under this program, whose name Run lent it.
  if (ProgRunning && ProgRunning != this) return ProgRunning->ProgName();
  return FProgNameRef ? *FProgNameRef : FProgName;
}

void TscScript::SetProgName(const std::string& Value) {
  // Sets the running routine's name while one runs.
  if (ProgRunning && ProgRunning != this) {
    ProgRunning->SetProgName(Value);
    return;
  }
  FProgName = Value;
  FProgNameRef = nullptr;
}
