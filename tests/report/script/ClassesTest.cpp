// Items, classes and designators: host classes, members, parameters, element access.
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

using namespace scTest;

namespace {

// A host class with published properties, as the report's objects will have.
class TGadget : public rt::TObject {
public:
  // RT_CLASS_INFO pairs with the TGadget::ClassInfo definition below, which is what AddClass is
  // handed when the script learns this class.
  RT_CLASS_INFO(TGadget)
  int Width = 3;
  // Published below as tkEnumeration with the type name "Boolean", which the script turns into an
  // fvtBool member rather than an enumeration.
  bool Visible = true;
  std::string Caption = "cap";
  double Ratio = 0.5;
  // Not published in ClassInfo, so it never becomes a script member; only the Create handler in
  // the constructor test writes it.
  std::string Tag;  // set by the constructor member
};

// The function-local static builds the info once, so every call returns the same pointer. The info
// names TObject as parent, a factory that makes a fresh TGadget, and four published properties,
// each bound to a field through its member pointer.
rt::TClass TGadget::ClassInfo() {
  static const rt::TClassInfo Info(
      "TGadget", rt::TObject::ClassInfo(), [] { return new TGadget; },
      {rt::TPropInfo::Field<TGadget>("Width", rt::tkInteger, "", &TGadget::Width),
       rt::TPropInfo::Field<TGadget>("Visible", rt::tkEnumeration, "Boolean", &TGadget::Visible),
       rt::TPropInfo::Field<TGadget>("Caption", rt::tkUString, "", &TGadget::Caption),
       rt::TPropInfo::Field<TGadget>("Ratio", rt::tkFloat, "", &TGadget::Ratio)});
  return &Info;
}

// Adds nothing of its own, so any member or default property it shows in the tests comes from
// TGadget.
class TBigGadget : public TGadget {
public:
  RT_CLASS_INFO(TBigGadget)
};

rt::TClass TBigGadget::ClassInfo() {
  // No property list here: the runtime info still reaches TGadget's published fields through the
  // parent pointer, as the Other script in the ancestors test shows.
  static const rt::TClassInfo Info("TBigGadget", TGadget::ClassInfo(), [] { return new TBigGadget; });
  return &Info;
}

class Classes : public ::testing::Test {
protected:
  // Order matters: Gadget names "TObject" as its ancestor, so TObject must be registered first or
  // Gadget would inherit no script members from it.
  void SetUp() override {
    RegisterBaseTypes();
    S.AddRTTI();
    Obj = S.AddClass(rt::TObject::ClassInfo(), "");
    Gadget = S.AddClass(TGadget::ClassInfo(), "TObject");
  }
  TscScript S;
  TscClassVariable* Obj;
  TscClassVariable* Gadget;
};

// Adapts a three-argument lambda to the TscCallMethodNewEvent signature by dropping the class
// argument; F is captured by value, so the handler stays valid after the caller's lambda goes out
// of scope.
TscCallMethodNewEvent NewHandler(std::function<Variant(rt::TObject*, const std::string&, TscMethodHelper*)> F) {
  return [F](rt::TObject* I, rt::TClass, const std::string& N, TscMethodHelper* C) { return F(I, N, C); };
}

} // namespace

TEST_F(Classes, PublishedPropertiesBecomeTypedMembers) {
  struct Case { const char* Name; TscVarType Typ; } Cases[] = {
      {"Width", fvtInt}, {"Visible", fvtBool}, {"Caption", fvtString}, {"Ratio", fvtFloat}};
  for (const Case& C : Cases) {
    TscCustomVariable* M = Gadget->Find(C.Name);
    ASSERT_NE(M, nullptr) << C.Name;
    EXPECT_EQ(M->Typ, C.Typ) << C.Name;
  }
  // Members are sorted by name: Caption < Ratio < Visible < Width, so index 0 is Caption.
  EXPECT_EQ(Gadget->GetMembers(0)->Name(), "Caption");  // ascending name order
  TGadget G;
  TscVariable* V = DeclareVar(S, "g", "TGadget");
  V->SetValue(rt::VarFromObject(&G));
  // The designator reads the object held in g at each access and then the Width field of that
  // object, so the value 3 comes straight from G.
  std::unique_ptr<TscDesignator> W(Path(S, {Step{V, {}}, Step{Gadget->Find("Width"), {}}}));
  EXPECT_EQ(W->GetValue().ToInteger(), 3);
  // The text "12" is converted to the field's integer type on write.
  W->SetValue("12");
  EXPECT_EQ(G.Width, 12);
  std::unique_ptr<TscDesignator> Vis(Path(S, {Step{V, {}}, Step{Gadget->Find("Visible"), {}}}));
  EXPECT_EQ(Vis->GetValue().VarType(), rt::varBoolean);
  Vis->SetValue(false);
  EXPECT_FALSE(G.Visible);
  // Lower-case "caption" still finds the member, so member lookup ignores case.
  std::unique_ptr<TscDesignator> Cap(Path(S, {Step{V, {}}, Step{Gadget->Find("caption"), {}}}));
  // An integer written into a string field arrives as its text, 42 -> "42".
  Cap->SetValue(42);
  EXPECT_EQ(G.Caption, "42");
  // Once g holds no object, reads give Null and writes are dropped.
  V->SetValue(Variant(0));  // no instance: reads Null, writes nothing
  EXPECT_TRUE(Cap->GetValue().IsNull());
  // Has no expectation of its own; it passes only because the write into a missing instance does
  // not throw.
  Cap->SetValue("lost");
}

TEST_F(Classes, AncestorsLendMembersAndTheDefaultProperty) {
  auto Handler = NewHandler([](rt::TObject*, const std::string& N, TscMethodHelper* C) {
    return Variant(N + ":" + rt::VarToStr(C->GetVParam(0)));
  });
  // The handler answers with the member name it is called under, then ":", then the first index.
  Gadget->AddDefaultProperty("Items", "Integer", "String", Handler, true);
  // Registered after Items was added, so it takes over TGadget's default property object itself,
  // not a copy.
  TscClassVariable* Big = S.AddClass(TBigGadget::ClassInfo(), "TGadget");
  EXPECT_EQ(Big->DefProperty, Gadget->DefProperty);
  EXPECT_NE(Big->Find("Items"), nullptr);
  // A second registration of the same class is refused with nullptr rather than replacing the
  // first.
  EXPECT_EQ(S.AddClass(TBigGadget::ClassInfo(), "TGadget"), nullptr);  // already known

  TscScript Other;
  // The script knows no TGadget here, so nothing the other script added to TGadget can reach this
  // class.
  Other.AddClass(TBigGadget::ClassInfo(), "TGadget");  // ancestor not registered there
  EXPECT_EQ(Other.FindClass("TBigGadget")->Find("Items"), nullptr);
  // Width still appears because it comes from the runtime class info chain, not from a registered
  // ancestor.
  EXPECT_NE(Other.FindClass("TBigGadget")->Find("Width"), nullptr);  // its own published ones
  EXPECT_EQ(Other.FindClass("TBigGadget")->DefProperty, nullptr);

  // A class registered as its own ancestor does not loop.
  TscScript Self;
  // Null parent, but registered with its own name as ancestor, so a lookup that walks ancestors by
  // name would meet the same class again.
  static const rt::TClassInfo Loop("TLoop", nullptr);
  Self.AddClass(&Loop, "TLoop");
  // Find must end with nullptr instead of recursing forever.
  EXPECT_EQ(Self.FindClass("TLoop")->Find("Anything"), nullptr);
}

TEST_F(Classes, IndexedPropertiesReadWithGetAndWriteWithSet) {
  std::vector<std::string> Calls;
  auto Handler = NewHandler([&](rt::TObject* I, const std::string& N, TscMethodHelper* C) {
    std::string Args;
    // Reads one slot past Count: on a read that slot is empty, and on a write it holds the value
    // being written, as the expected calls show.
    for (int K = 0; K <= C->Count(); ++K) Args += "," + rt::VarToStr(C->GetVParam(K));
    // The handler is called under the property name in upper case with ".GET" or ".SET" added.
    Calls.push_back(N + Args + (I ? " on object" : ""));
    return Variant("value");
  });
  // The comma-separated type list gives one parameter per type, named p0, p1 and so on.
  TscMethodHelper* M = Gadget->AddIndexProperty("Cells", "Integer, String", "String", Handler);
  ASSERT_EQ(M->Count(), 2);
  EXPECT_EQ(M->Params(0)->Name(), "p0");
  EXPECT_EQ(M->Params(0)->Typ, fvtInt);
  EXPECT_EQ(M->Params(1)->Typ, fvtString);
  EXPECT_EQ(M->Typ, fvtString);
  // An empty type list gives a property with no index parameters.
  EXPECT_EQ(Gadget->AddIndexProperty("None", "", "Integer", Handler)->Count(), 0);

  TGadget G;
  TscVariable* V = DeclareVar(S, "g", "TGadget");
  V->SetValue(rt::VarFromObject(&G));
  std::unique_ptr<TscDesignator> D(
      Path(S, {Step{V, {}}, Step{M, {Ex(S, Variant(2)), Ex(S, Variant("b"))}}}));
  EXPECT_EQ(D->GetValue().ToString(), "value");
  D->SetValue("new");
  EXPECT_EQ(Calls, (std::vector<std::string>{"CELLS.GET,2,b, on object", "CELLS.SET,2,b,new on object"}));
}

TEST_F(Classes, ConstructorsMakeInstancesOfTheNamedClass) {
  TscMethodHelper* Create = Obj->AddConstructor(
      "constructor Create(ATag: String)", NewHandler([](rt::TObject* I, const std::string& N, TscMethodHelper* C) {
        EXPECT_EQ(N, "CREATE");
        if (auto* G = dynamic_cast<TGadget*>(I)) G->Tag = rt::VarToStr(C->GetVParam(0));
        return rt::VarFromObject(I);
      }));
  EXPECT_EQ(Create->Name(), "Create");
  EXPECT_EQ(Create->Typ, fvtConstructor);
  TscClassVariable* Big = S.AddClass(TBigGadget::ClassInfo(), "TGadget");
  std::unique_ptr<TscDesignator> D(
      Path(S, {Step{Big, {Ex(S, Variant::Null())}}, Step{Obj->Find("Create"), {Ex(S, Variant("t1"))}}}));
  EXPECT_EQ(D->Typ, fvtClass);
  EXPECT_EQ(D->TypeName, "TBigGadget");
  // The unique_ptr takes the made object, so it is deleted at the end of the test.
  std::unique_ptr<rt::TObject> Made(rt::VarToObject(D->GetValue()));
  auto* G = dynamic_cast<TBigGadget*>(Made.get());
  ASSERT_NE(G, nullptr);  // the class named before the dot, not the one holding Create
  EXPECT_EQ(G->Tag, "t1");
  // A class with a value is a typecast: the value passes unchanged.
  TscVariable* V = DeclareVar(S, "v", "Variant");
  // The path is built before v has a value; the cast reads v only when GetValue is called, so the
  // later 7 is what comes back.
  std::unique_ptr<TscDesignator> Cast(Path(S, {Step{Gadget, {Ex(S, V)}}}));
  V->SetValue(7);
  EXPECT_EQ(Cast->GetValue().ToInteger(), 7);
}

TEST_F(Classes, MethodCallsSeeWhetherTheirResultIsUsed) {
  std::vector<bool> Seen;
  TscMethodHelper* M = Native(S, "function Work: Integer", [&](rt::TObject*, rt::TClass, const std::string&, TscMethodHelper* C) {
    Seen.push_back(C->NeedResult);
    return Variant(1);
  });
  TscVariable* X = DeclareVar(S, "x", "Integer");
  Stmts Body = Main(S);
  // Used as a statement, so the call sees NeedResult false.
  Body.Call(Path(S, M));
  // Used inside an expression, so the call sees NeedResult true.
  Body.Assign(X, Ex(S, {Path(S, M), Op{"+"}, Variant(1)}));
  S.Execute();
  EXPECT_EQ(Seen, (std::vector<bool>{false, true}));
}

TEST_F(Classes, VarParametersOfNativeMethodsReachTheCallersVariables) {
  // New form: SetVParam.
  TscMethodHelper* NewForm = Native(S, "procedure Bump(var a: Integer; b: Integer)",
                                    [](rt::TObject*, rt::TClass, const std::string&, TscMethodHelper* C) {
                                      // With a = 1 and b = 5 this writes 6 into a; the Twice call
                                      // then doubles it to 12.
                                      C->SetVParam(0, C->GetVParam(0).ToInteger() + C->GetVParam(1).ToInteger());
                                      // b is by value, so the 99 stays inside the call and the
                                      // caller's b keeps 5.
                                      C->SetVParam(1, 99);  // not a var parameter: the caller keeps its value
                                      return Variant(0);
                                    });
  // Classic form: the argument array.
  int ArgCount = -1;
  TscMethodHelper* Classic = S.AddMethod("procedure Twice(var a: Integer)",
                                         TscCallMethodEvent([&](rt::TObject*, rt::TClass, const std::string&, Variant& P) {
                                           // The classic form receives its arguments as one
                                           // Variant array; its high bound plus one is the count,
                                           // 1 here.
                                           ArgCount = P.ArrayHighBound(1) + 1;
                                           P.ArrayPut({0}, P.ArrayGet({0}).ToInteger() * 2);
                                           return Variant(0);
                                         }));
  int EmptyCount = -1;
  TscMethodHelper* NoArgs = S.AddMethod("procedure Nothing",
                                        TscCallMethodEvent([&](rt::TObject*, rt::TClass, const std::string&, Variant& P) {
                                          // A call without parameters still receives an array, of
                                          // length zero; -2 would mean it got no array at all.
                                          EmptyCount = P.IsArray() ? P.ArrayHighBound(1) + 1 : -2;
                                          return Variant(0);
                                        }));
  TscVariable* A = DeclareVar(S, "a", "Integer");
  TscVariable* B = DeclareVar(S, "b", "Integer");
  A->SetValue(1);
  B->SetValue(5);
  Stmts Body = Main(S);
  Body.Call(Path(S, {Step{NewForm, {Ex(S, A), Ex(S, B)}}}));
  Body.Call(Path(S, {Step{Classic, {Ex(S, A)}}}));
  Body.Call(Path(S, NoArgs));
  S.Execute();
  EXPECT_EQ(A->GetValue().ToInteger(), 12);
  EXPECT_EQ(B->GetValue().ToInteger(), 5);
  EXPECT_EQ(ArgCount, 1);
  EXPECT_EQ(EmptyCount, 0);
}

TEST_F(Classes, MethodWithoutHandlerGivesZero) {
  TscMethodHelper* M = S.AddMethod("function Idle: Integer", TscCallMethodNewEvent());
  // With no handler attached, reading the method gives 0 instead of throwing.
  EXPECT_EQ(M->GetValue().ToInteger(), 0);
}

TEST_F(Classes, StringCharactersReadAndReplaceInPlace) {
  TscVariable* Str = DeclareVar(S, "s", "String");
  Str->SetValue("abc");
  TscCustomVariable* Helper = S.Find("__StringHelper");
  // Index 2 is 1-based, so on "abc" it picks "b".
  std::unique_ptr<TscDesignator> D(Path(S, {Step{Str, {}}, Step{Helper, {Ex(S, Variant(2))}}}));
  EXPECT_NE(dynamic_cast<TscStringDesignator*>(D.get()), nullptr);  // the fast form
  EXPECT_EQ(D->GetValue().ToString(), "b");
  // Only the first character of the written text is stored, so "XYZ" turns "abc" into "aXc".
  D->SetValue("XYZ");
  EXPECT_EQ(Str->GetValue().ToString(), "aXc");
  // Writing an empty text stores a NUL character; the length stays 3.
  D->SetValue("");
  EXPECT_EQ(Str->GetValue().RawString(), std::u16string(u"a\0c", 3));
  // Index 4 is past the length 3, so both reading and writing throw ERangeError and the text keeps
  // its length.
  std::unique_ptr<TscDesignator> Out(Path(S, {Step{Str, {}}, Step{Helper, {Ex(S, Variant(4))}}}));
  EXPECT_THROW(Out->GetValue(), rt::ERangeError);
  EXPECT_THROW(Out->SetValue("q"), rt::ERangeError);
  EXPECT_EQ(Str->GetValue().RawString().size(), 3u);

  // Through a Variant holding a string, the general helper path does the same.
  TscVariable* V = DeclareVar(S, "v", "Variant");
  V->SetValue("hello");
  std::unique_ptr<TscDesignator> G(Path(S, {Step{V, {}}, Step{Helper, {Ex(S, Variant(1))}}}));
  G->SetValue("J");
  EXPECT_EQ(V->GetValue().ToString(), "Jello");
  // Index 0 falls below the 1-based range and throws as well.
  std::unique_ptr<TscDesignator> G0(Path(S, {Step{V, {}}, Step{Helper, {Ex(S, Variant(0))}}}));
  EXPECT_THROW(G0->GetValue(), rt::ERangeError);
}

TEST_F(Classes, ArrayElementsByDimensionCount) {
  // The bounds come in low/high pairs per dimension: rows 0..2 and columns 0..3.
  TscVariable* A2 = DeclareArray(S, "grid", {0, 2, 0, 3});
  A2->PValue().ArrayPut({1, 2}, "r1c2");
  std::unique_ptr<TscDesignator> D(
      Path(S, {Step{A2, {}}, Step{A2->RefItem, {Ex(S, Variant(1)), Ex(S, Variant(2))}}}));
  EXPECT_NE(dynamic_cast<TscArrayDesignator*>(D.get()), nullptr);
  EXPECT_EQ(D->GetValue().ToString(), "r1c2");
  D->SetValue(5);
  EXPECT_EQ(A2->GetValue().ArrayGet({1, 2}).ToInteger(), 5);
  std::unique_ptr<TscDesignator> Bad(
      Path(S, {Step{A2, {}}, Step{A2->RefItem, {Ex(S, Variant(3)), Ex(S, Variant(0))}}}));
  EXPECT_THROW(Bad->GetValue(), rt::EVariantBadIndexError);

  // The general element item over Variant values: up to its three indexes; an array of more
  // dimensions than that is out of its reach, and says so.
  TscCustomVariable* Helper = S.Find("__ArrayHelper");
  TscVariable* V = DeclareVar(S, "v", "Variant");
  // Built before v holds an array, so the array's shape is checked again at each access.
  std::unique_ptr<TscDesignator> E(Path(S, {Step{V, {}}, Step{Helper, {Ex(S, Variant(1)), Ex(S, Variant(2)),
                                                                        Ex(S, Variant(0))}}}));
  V->SetValue(rt::VarArrayCreate({0, 1, 0, 2}, rt::varVariant));
  V->PValue().ArrayPut({1, 2}, "x");
  // On a 2-D array the third index 0 goes unused, and (1, 2) is read.
  EXPECT_EQ(E->GetValue().ToString(), "x");
  E->SetValue("y");
  EXPECT_EQ(V->GetValue().ArrayGet({1, 2}).ToString(), "y");
  // A 4-D array needs more indexes than the helper's three, so both reading and writing throw.
  V->SetValue(rt::VarArrayCreate({0, 1, 0, 1, 0, 1, 0, 1}, rt::varVariant));
  EXPECT_THROW(E->GetValue(), rt::EVariantBadIndexError);
  EXPECT_THROW(E->SetValue("z"), rt::EVariantBadIndexError);
}

TEST_F(Classes, PropertiesWithHandlersAndReadOnlyOnes) {
  std::string Written;
  TscPropertyHelper* P = Gadget->AddProperty(
      "Flag", "Boolean", [](rt::TObject*, rt::TClass, const std::string& N) { return Variant(N == "FLAG" ? 5 : 0); },
      [&](rt::TObject*, rt::TClass, const std::string& N, const Variant& V) { Written = N + "=" + rt::VarToStr(V); });
  TscPropertyHelper* RO = Gadget->AddProperty(
      "Count", "Integer", [](rt::TObject*, rt::TClass, const std::string&) { return Variant(3); });
  EXPECT_TRUE(RO->IsReadOnly);
  TGadget G;
  TscVariable* V = DeclareVar(S, "g", "TGadget");
  V->SetValue(rt::VarFromObject(&G));
  std::unique_ptr<TscDesignator> D(Path(S, {Step{V, {}}, Step{P, {}}}));
  EXPECT_EQ(D->GetValue().VarType(), rt::varBoolean);  // a Boolean property turns non-zero into True
  EXPECT_TRUE(D->GetValue().ToBoolean());
  D->SetValue(true);
  EXPECT_EQ(Written, "FLAG=True");
  std::unique_ptr<TscDesignator> R(Path(S, {Step{V, {}}, Step{RO, {}}}));
  EXPECT_TRUE(R->IsReadOnly);
  // A write through a read-only designator does nothing and does not throw, so the value read back
  // is still 3.
  R->SetValue(9);  // ignored
  EXPECT_EQ(R->GetValue().ToInteger(), 3);
}
