/*
 * Makes the script's core runtime classes available: objects, persistent objects, collections,
 * lists, strings, string lists, streams, components, XML items and XML documents, along with the
 * file-mode and seek constants. CallMethod, GetProp and SetProp compare the ClassType they are
 * given with each class record by identity, not by inheritance, and pass the call to that class's
 * helper. Object arguments go through Obj, which turns nil and small integers into no object,
 * while As and ArgAs throw EInvalidPointer on a wrong type. Assign first offers the pair to the
 * handler installed through scSetAssignBetween and only then falls back to copying string lists.
 * Free deletes an object only when the running program claims to have made it.
 */
#include "report/script/sc_iclassesrtti.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/rt/Collections.h"
#include "platform/rt/TypInfo.h"
#include "report/script/sc_irttiargs.h"
#include "report/script/sc_xml.h"

using rt::Variant;

namespace sc_iclassesrtti {

namespace {

// An object argument; small numbers (nil, stray integers) are never taken for addresses.
rt::TObject* Obj(const Variant& V) {
  // A nil or empty value means no object.
  if (V.IsNull() || V.IsEmpty()) return nullptr;
  long long A = V.ToInt64();
  // Values from 0 up to 65535 map to null. A script that passes 0, its value for nil, or a stray
  // integer such as 1234 gets no object instead of a cast of that number.
  if (A >= 0 && A < 65536) return nullptr;
  return rt::VarToObject(V);
}

// A null object is returned to the script as 0, which Obj maps back to null, so nil makes the
// round trip.
Variant ObjVar(const rt::TObject* O) { return O ? rt::VarFromObject(O) : Variant(0); }

template <class T>
T* As(rt::TObject* O, const char* ClassName) {
  // dynamic_cast of a null pointer is null, so a nil object also throws here, with the message
  // "Invalid <class> object".
  T* R = dynamic_cast<T*>(O);
  if (!R) throw rt::EInvalidPointer(std::string("Invalid ") + ClassName + " object");
  return R;
}

template <class T>
T* ArgAs(TscMethodHelper* C, int Index, const char* ClassName) {
  // A nil argument and a wrong type give different messages: "… argument" for nil and "… object"
  // for a wrong class.
  rt::TObject* O = Obj(C->GetVParam(Index));
  if (!O) throw rt::EInvalidPointer(std::string("Invalid ") + ClassName + " argument");
  return As<T>(O, ClassName);
}

int IntArg(TscMethodHelper* C, int I) { return C->GetVParam(I).ToInteger(); }
std::string StrArg(TscMethodHelper* C, int I) { return rt::VarToStr(C->GetVParam(I)); }

rt::TSeekOrigin Origin(int O) {
  // Only 0, 1 and 2 are accepted, the values registered as soFromBeginning, soFromCurrent and
  // soFromEnd. For example, 3 throws "Invalid seek origin (3)".
  if (O < 0 || O > 2) throw rt::EStreamError("Invalid seek origin (" + std::to_string(O) + ")");
  return static_cast<rt::TSeekOrigin>(O);
}

Variant CallObject(rt::TObject* I, const std::string& N, TscMethodHelper* C) {
  // The engine has already built the object, so Create returns it unchanged.
  if (N == "CREATE") return ObjVar(I);
  if (N == "FREE") {
    // Freeing nil does nothing.
    if (!I) return Variant(0);
    // What the host handed the script is the host's to free; deleting it here would leave the
    // host holding freed memory.
    if (!C->Prog || !C->Prog->TakeMadeObject(I))
      throw rt::EInvalidPointer("Cannot free " + (C->Prog ? C->Prog->NameOfObject(I) : I->ClassName()) +
                                ": the script did not create it");
    // This is reached only after TakeMadeObject has accepted the object.
    delete I;
    return Variant(0);
  }
  // Reading ClassName on nil gives an empty string.
  if (N == "CLASSNAME") return Variant(I ? I->ClassName() : std::string());
  return Variant(0);
}

// The handler is read and written atomically, so a call to Assign on one thread sees either the
// old handler or a fully stored new one.
std::atomic<TscAssignBetween> GAssignBetween{nullptr};

Variant CallPersistent(rt::TObject* I, const std::string& N, TscMethodHelper* C) {
  if (N == "ASSIGN") {
    rt::TObject* Src = Obj(C->GetVParam(0));
    // A handler that returns true has done the assignment itself. Otherwise only a string list to
    // string list copy is tried.
    if (TscAssignBetween Between = GAssignBetween.load(std::memory_order_acquire); Between && Between(I, Src))
      return Variant(0);
    auto* Dst = dynamic_cast<rt::TStrings*>(I);
    auto* From = dynamic_cast<rt::TStrings*>(Src);
    // A nil source, or either side not being a string list, throws through scCannotAssign.
    if (!Dst || !From) scCannotAssign(Src, I->ClassName());
    Dst->Assign(*From);
  }
  return Variant(0);
}

Variant CallCollection(rt::TObject* I, const std::string& N, TscMethodHelper* C) {
  auto* L = As<rt::TCollection>(I, "TCollection");
  if (N == "CLEAR") L->Clear();
  else if (N == "ITEMS.GET") return ObjVar(L->Items(IntArg(C, 0)));
  return Variant(0);
}

Variant CallList(rt::TObject* I, const std::string& N, TscMethodHelper* C) {
  auto* L = As<rt::TList>(I, "TList");
  // The index of the new item is returned.
  if (N == "ADD") return Variant(L->Add(Obj(C->GetVParam(0))));
  if (N == "CLEAR") L->Clear();
  else if (N == "DELETE") L->Delete(IntArg(C, 0));
  else if (N == "INDEXOF") return Variant(L->IndexOf(Obj(C->GetVParam(0))));
  else if (N == "INSERT") L->Insert(IntArg(C, 0), Obj(C->GetVParam(1)));
  else if (N == "REMOVE") return Variant(L->Remove(Obj(C->GetVParam(0))));
  else if (N == "ITEMS.GET") return ObjVar(L->Items(IntArg(C, 0)));
  else if (N == "ITEMS.SET") L->SetItems(IntArg(C, 0), Obj(C->GetVParam(1)));
  return Variant(0);
}

Variant CallStrings(rt::TObject* I, const std::string& N, TscMethodHelper* C) {
  // Create is handled before the type check because it can be reached with no instance.
  if (N == "CREATE") {
    // TStrings has no storage of its own: a script that makes one gets a string list.
    return ObjVar(I ? I : new rt::TStringList);
  }
  auto* L = As<rt::TStrings>(I, "TStrings");
  if (N == "ADD") return Variant(L->Add(StrArg(C, 0)));
  if (N == "ADDOBJECT") return Variant(L->AddObject(StrArg(C, 0), Obj(C->GetVParam(1))));
  if (N == "CLEAR") L->Clear();
  else if (N == "DELETE") L->Delete(IntArg(C, 0));
  else if (N == "INDEXOF") return Variant(L->IndexOf(StrArg(C, 0)));
  else if (N == "INDEXOFNAME") return Variant(L->IndexOfName(StrArg(C, 0)));
  else if (N == "INDEXOFOBJECT") return Variant(L->IndexOfObject(Obj(C->GetVParam(0))));
  else if (N == "INSERT") L->Insert(IntArg(C, 0), StrArg(C, 1));
  else if (N == "INSERTOBJECT") L->InsertObject(IntArg(C, 0), StrArg(C, 1), Obj(C->GetVParam(2)));
  else if (N == "LOADFROMFILE") L->LoadFromFile(scrtti::ScriptFile(C, StrArg(C, 0), false));
  else if (N == "LOADFROMSTREAM") L->LoadFromStream(*ArgAs<rt::TStream>(C, 0, "TStream"));
  else if (N == "SAVETOFILE") L->SaveToFile(scrtti::ScriptFile(C, StrArg(C, 0), true));
  else if (N == "MOVE") L->Move(IntArg(C, 0), IntArg(C, 1));
  else if (N == "SAVETOSTREAM") L->SaveToStream(*ArgAs<rt::TStream>(C, 0, "TStream"));
  else if (N == "NAMES.GET") return Variant(L->Names(IntArg(C, 0)));
  else if (N == "OBJECTS.GET") return ObjVar(L->Objects(IntArg(C, 0)));
  else if (N == "OBJECTS.SET") L->SetObjects(IntArg(C, 0), Obj(C->GetVParam(1)));
  else if (N == "VALUES.GET") return Variant(L->Values(StrArg(C, 0)));
  else if (N == "VALUES.SET") L->SetValues(StrArg(C, 0), StrArg(C, 1));
  else if (N == "STRINGS.GET") return Variant(L->Strings(IntArg(C, 0)));
  else if (N == "STRINGS.SET") L->SetStrings(IntArg(C, 0), StrArg(C, 1));
  return Variant(0);
}

Variant CallStringList(rt::TObject* I, const std::string& N, TscMethodHelper* C) {
  auto* L = As<rt::TStringList>(I, "TStringList");
  // Index is a var parameter: the position that Find reports is written back into argument 1, and
  // the return value says whether the string was found.
  if (N == "FIND") {
    int Index = 0;
    bool Found = L->Find(StrArg(C, 0), Index);
    C->SetVParam(1, Variant(Index));
    return Variant(Found);
  }
  if (N == "SORT") L->Sort();
  return Variant(0);
}

Variant CallStream(rt::TObject* I, const std::string& N, TscMethodHelper* C) {
  auto* S = As<rt::TStream>(I, "TStream");
  if (N == "READ") {
    // One byte per character: Count counts bytes, and what Read gives Write writes back unchanged.
    long long Count = std::max<long long>(0, C->GetVParam(1).ToInt64());
    // The buffer is never bigger than the stream's Size. For example, Count 1000000 on a 100-byte
    // stream allocates 100 bytes, and a negative Count allocates nothing.
    std::string Buf(static_cast<size_t>(std::min<long long>(Count, std::max<long long>(0, S->Size()))), '\0');
    std::int64_t Got = Buf.empty() ? 0 : S->Read(Buf.data(), static_cast<std::int64_t>(Buf.size()));
    // The text is cut to the bytes actually read. For example, with Size 100, Position 90 and
    // Count 50, the 50-byte buffer shrinks to 10. The text then goes into the Buffer var
    // parameter, and its length is returned.
    Buf.resize(static_cast<size_t>(std::max<std::int64_t>(0, Got)));
    C->SetVParam(0, Variant(Buf));
    return Variant(static_cast<int>(Buf.size()));
  }
  if (N == "WRITE") {
    std::string Buf = StrArg(C, 0);
    // Never past the end of the text, whatever Count says.
    long long Count = std::clamp<long long>(C->GetVParam(1).ToInt64(), 0, static_cast<long long>(Buf.size()));
    return Variant(static_cast<int>(Count == 0 ? 0 : S->Write(Buf.data(), Count)));
  }
  if (N == "SEEK") {
    // The offset is passed as a 64-bit value. The new position is returned.
    std::int64_t P = S->Seek(C->GetVParam(0).ToInt64(), Origin(IntArg(C, 1)));
    return Variant(static_cast<long long>(P));
  }
  if (N == "COPYFROM") {
    auto* Src = ArgAs<rt::TStream>(C, 0, "TStream");
    // Count is passed to CopyFrom unchanged, and CopyFrom's result is returned.
    return Variant(static_cast<long long>(S->CopyFrom(*Src, C->GetVParam(1).ToInt64())));
  }
  return Variant(0);
}

Variant CallMemoryStream(rt::TObject* I, const std::string& N, TscMethodHelper* C) {
  auto* S = As<rt::TMemoryStream>(I, "TMemoryStream");
  if (N == "CLEAR") S->Clear();
  else if (N == "LOADFROMSTREAM") S->LoadFromStream(*ArgAs<rt::TStream>(C, 0, "TStream"));
  else if (N == "LOADFROMFILE") S->LoadFromFile(scrtti::ScriptFile(C, StrArg(C, 0), false));
  else if (N == "SAVETOSTREAM") S->SaveToStream(*ArgAs<rt::TStream>(C, 0, "TStream"));
  else if (N == "SAVETOFILE") S->SaveToFile(scrtti::ScriptFile(C, StrArg(C, 0), true));
  return Variant(0);
}

Variant CallComponent(rt::TObject* I, const std::string& N, TscMethodHelper* C) {
  if (N == "CREATE") {
    auto* Comp = dynamic_cast<rt::TComponent*>(I);
    if (!Comp) return ObjVar(I);
    // When an owner is given, the new component is inserted into it. Nil leaves the component
    // without an owner, and an owner that is not a component throws.
    if (rt::TObject* O = Obj(C->GetVParam(0))) As<rt::TComponent>(O, "TComponent")->InsertComponent(Comp);
    return ObjVar(Comp);
  }
  return Variant(0);
}

Variant CallXMLItem(rt::TObject* I, const std::string& N, TscMethodHelper* C) {
  auto* X = As<TscXMLItem>(I, "TscXMLItem");
  if (N == "CREATE") return ObjVar(X);
  if (N == "ADDITEM") X->AddItem(ArgAs<TscXMLItem>(C, 0, "TscXMLItem"));
  else if (N == "CLEAR") X->Clear();
  else if (N == "INSERTITEM") X->InsertItem(IntArg(C, 0), ArgAs<TscXMLItem>(C, 1, "TscXMLItem"));
  else if (N == "ADD") return ObjVar(X->Add());
  else if (N == "FIND") return Variant(X->Find(StrArg(C, 0)));
  else if (N == "FINDITEM") return ObjVar(X->FindItem(StrArg(C, 0)));
  else if (N == "ROOT") return ObjVar(X->Root());
  else if (N == "ITEMS.GET") return ObjVar(X->Items(IntArg(C, 0)));
  else if (N == "PROP.GET") return Variant(X->Prop(StrArg(C, 0)));
  else if (N == "PROP.SET") X->SetProp(StrArg(C, 0), StrArg(C, 1));
  return Variant(0);
}

Variant CallXMLDocument(rt::TObject* I, const std::string& N, TscMethodHelper* C) {
  auto* D = As<TscXMLDocument>(I, "TscXMLDocument");
  if (N == "CREATE") return ObjVar(D);
  if (N == "SAVETOSTREAM") D->SaveToStream(*ArgAs<rt::TStream>(C, 0, "TStream"));
  else if (N == "LOADFROMSTREAM") D->LoadFromStream(*ArgAs<rt::TStream>(C, 0, "TStream"));
  else if (N == "SAVETOFILE") D->SaveToFile(scrtti::ScriptFile(C, StrArg(C, 0), true));
  else if (N == "LOADFROMFILE") D->LoadFromFile(scrtti::ScriptFile(C, StrArg(C, 0), false));
  return Variant(0);
}

} // namespace

TFunctions::TFunctions(TscScript* AScript) : TscRTTIModule(AScript) {
  TscScript* S = AScript;
  // The handlers are plain function pointers, so this module keeps no per-script state.
  const TscCallMethodNewEvent M = &CallMethod;
  const TscGetValueEvent G = &GetProp;
  const TscSetValueEvent W = &SetProp;

  for (auto [Name, Value] : std::initializer_list<std::pair<const char*, int>>{
           {"fmCreate", 65280}, {"fmOpenRead", 0}, {"fmOpenWrite", 1}, {"fmOpenReadWrite", 2},
           {"fmShareExclusive", 16}, {"fmShareDenyWrite", 32}, {"fmShareDenyNone", 64},
           {"soFromBeginning", 0}, {"soFromCurrent", 1}, {"soFromEnd", 2}})
    S->AddConst(Name, "Integer", Variant(Value));
  S->AddEnum("TDuplicates", "dupIgnore, dupAccept, dupError");
  S->AddEnum("TPrinterOrientation", "poPortrait, poLandscape");

  // TObject is the root and has no parent. Each later class names its parent by string, after that
  // parent has been registered. Members are added only when AddClass returns a class record.
  TscClassVariable* C = S->AddClass(rt::TObject::ClassInfo(), "");
  if (C) {
    C->AddConstructor("constructor Create", M);
    C->AddMethod("procedure Free", M);
    C->AddMethod("function ClassName: String", M);
  }

  // The double parentheses make assigning C and testing it for null one step.
  if ((C = S->AddClass(rt::PersistentClassInfo(), "TObject")))
    C->AddMethod("procedure Assign(Source: TPersistent)", M);

  S->AddClass(rt::TCollectionItem::ClassInfo(), "TPersistent");

  if ((C = S->AddClass(rt::TCollection::ClassInfo(), "TPersistent"))) {
    C->AddMethod("procedure Clear", M);
    C->AddProperty("Count", "Integer", G);
    C->AddDefaultProperty("Items", "Integer", "TCollectionItem", M, true);
  }

  if ((C = S->AddClass(rt::TList::ClassInfo(), "TObject"))) {
    C->AddMethod("function Add(Item: TObject): Integer", M);
    C->AddMethod("procedure Clear", M);
    C->AddMethod("procedure Delete(Index: Integer)", M);
    C->AddMethod("function IndexOf(Item: TObject): Integer", M);
    C->AddMethod("procedure Insert(Index: Integer; Item: TObject)", M);
    C->AddMethod("function Remove(Item: TObject): Integer", M);
    C->AddProperty("Count", "Integer", G);
    C->AddDefaultProperty("Items", "Integer", "TObject", M);
  }

  if ((C = S->AddClass(rt::TStrings::ClassInfo(), "TPersistent"))) {
    C->AddConstructor("constructor Create", M);
    C->AddMethod("function Add(const S: string): Integer", M);
    C->AddMethod("function AddObject(const S: string; AObject: TObject): Integer", M);
    C->AddMethod("procedure Clear", M);
    C->AddMethod("procedure Delete(Index: Integer)", M);
    C->AddMethod("function IndexOf(const S: string): Integer", M);
    C->AddMethod("function IndexOfName(const Name: string): Integer", M);
    C->AddMethod("function IndexOfObject(AObject: TObject): Integer", M);
    C->AddMethod("procedure Insert(Index: Integer; const S: string)", M);
    C->AddMethod("procedure InsertObject(Index: Integer; const S: string; AObject: TObject)", M);
    C->AddMethod("procedure LoadFromFile(const FileName: string)", M);
    C->AddMethod("procedure LoadFromStream(Stream: TStream)", M);
    C->AddMethod("procedure SaveToFile(const FileName: string)", M);
    C->AddMethod("procedure Move(CurIndex, NewIndex: Integer)", M);
    C->AddMethod("procedure SaveToStream(Stream: TStream)", M);
    C->AddProperty("CommaText", "string", G, W);
    C->AddProperty("Count", "Integer", G);
    C->AddIndexProperty("Names", "Integer", "string", M, true);
    C->AddIndexProperty("Objects", "Integer", "TObject", M);
    C->AddIndexProperty("Values", "String", "string", M);
    C->AddDefaultProperty("Strings", "Integer", "string", M);
    C->AddProperty("Text", "string", G, W);
  }

  if ((C = S->AddClass(rt::TStringList::ClassInfo(), "TStrings"))) {
    C->AddMethod("function Find(s: String; var Index: Integer): Boolean", M);
    C->AddMethod("procedure Sort", M);
    C->AddProperty("Duplicates", "TDuplicates", G, W);
    C->AddProperty("Sorted", "Boolean", G, W);
  }

  if ((C = S->AddClass(rt::TStream::ClassInfo(), "TObject"))) {
    C->AddMethod("function Read(var Buffer: string; Count: Longint): Longint", M);
    C->AddMethod("function Write(Buffer: string; Count: Longint): Longint", M);
    C->AddMethod("function Seek(Offset: Longint; Origin: Word): Longint", M);
    C->AddMethod("function CopyFrom(Source: TStream; Count: Longint): Longint", M);
    C->AddProperty("Position", "Longint", G, W);
    C->AddProperty("Size", "Longint", G);
  }

  // Its Create is handled on its own in CallMethod, because the stream cannot be built without the
  // file name and mode.
  if ((C = S->AddClass(rt::TFileStream::ClassInfo(), "TStream")))
    C->AddConstructor("constructor Create(Filename: String; Mode: Word)", M);

  if ((C = S->AddClass(rt::TMemoryStream::ClassInfo(), "TStream"))) {
    C->AddMethod("procedure Clear", M);
    C->AddMethod("procedure LoadFromStream(Stream: TStream)", M);
    C->AddMethod("procedure LoadFromFile(Filename: String)", M);
    C->AddMethod("procedure SaveToStream(Stream: TStream)", M);
    C->AddMethod("procedure SaveToFile(Filename: String)", M);
  }

  if ((C = S->AddClass(rt::TComponent::ClassInfo(), "TPersistent"))) {
    C->AddConstructor("constructor Create(AOwner: TComponent)", M);
    C->AddProperty("Owner", "TComponent", G);
    // Published by every component; a class that publishes them itself is read through its own.
    C->AddProperty("Name", "String", G, W);
    C->AddProperty("Tag", "Integer", G, W);
  }

  if ((C = S->AddClass(TscXMLItem::ClassInfo(), "TObject"))) {
    C->AddConstructor("constructor Create", M);
    C->AddMethod("procedure AddItem(Item: TscXMLItem)", M);
    C->AddMethod("procedure Clear", M);
    C->AddMethod("procedure InsertItem(Index: Integer; Item: TscXMLItem)", M);
    C->AddMethod("function Add: TscXMLItem", M);
    C->AddMethod("function Find(const Name: String): Integer", M);
    C->AddMethod("function FindItem(const Name: String): TscXMLItem", M);
    C->AddMethod("function Root: TscXMLItem", M);
    C->AddProperty("Data", "Integer", G, W);
    C->AddProperty("Count", "Integer", G);
    C->AddDefaultProperty("Items", "Integer", "TscXMLItem", M, true);
    C->AddIndexProperty("Prop", "String", "String", M);
    C->AddProperty("Name", "String", G, W);
    C->AddProperty("Parent", "TscXMLItem", G);
    C->AddProperty("Text", "String", G, W);
  }

  if ((C = S->AddClass(TscXMLDocument::ClassInfo(), "TObject"))) {
    C->AddConstructor("constructor Create", M);
    C->AddMethod("procedure SaveToStream(Stream: TStream)", M);
    C->AddMethod("procedure LoadFromStream(Stream: TStream)", M);
    C->AddMethod("procedure SaveToFile(const FileName: String)", M);
    C->AddMethod("procedure LoadFromFile(const FileName: String)", M);
    C->AddProperty("Root", "TscXMLItem", G);
  }
}

Variant TFunctions::CallMethod(rt::TObject* Instance, rt::TClass ClassType, const std::string& MethodName,
                               TscMethodHelper* Caller) {
  const std::string& N = MethodName;
  // TObject's own members are tried first because Create, Free and ClassName must work even with
  // no instance.
  if (ClassType == rt::TObject::ClassInfo()) return CallObject(Instance, N, Caller);
  if (ClassType == rt::TFileStream::ClassInfo() && N == "CREATE") {
    // The file name is needed to construct it, so the object is made here.
    delete Instance;
    const unsigned Mode = static_cast<unsigned>(IntArg(Caller, 1));
    // A mode counts as writing when it carries every fmCreate bit, or when its low two access bits
    // ask for anything but read-only access.
    const bool Write = (Mode & rt::fmCreate) == rt::fmCreate || (Mode & 3) != rt::fmOpenRead;
    const std::string Path = scrtti::ScriptFile(Caller, StrArg(Caller, 0), Write);
    auto F = std::make_unique<rt::TFileStream>(Path, Mode);
    // A stream the script writes on and on grows only as far as its host allows.
    if (Write) {
      // For streams opened for writing, the program supplies the size limit for this path and the
      // message used when that limit is reached.
      TscWriteRoom Room = Caller->Prog->WriteRoom(Path);
      F->SetMaxSize(Room.Bytes, std::move(Room.Message));
    }
    // Ownership passes to the script value.
    return ObjVar(F.release());
  }
  if (ClassType == rt::TStrings::ClassInfo() && N == "CREATE") return CallStrings(Instance, N, Caller);
  if (ClassType == rt::TComponent::ClassInfo() && N == "CREATE") return CallComponent(Instance, N, Caller);
  // This check comes after the constructors that may run without an instance. Every handler below
  // it can assume a non-null instance.
  if (!Instance) throw rt::EInvalidPointer("Object reference is nil");
  if (ClassType == rt::PersistentClassInfo()) return CallPersistent(Instance, N, Caller);
  if (ClassType == rt::TCollection::ClassInfo()) return CallCollection(Instance, N, Caller);
  if (ClassType == rt::TList::ClassInfo()) return CallList(Instance, N, Caller);
  if (ClassType == rt::TStrings::ClassInfo()) return CallStrings(Instance, N, Caller);
  if (ClassType == rt::TStringList::ClassInfo()) return CallStringList(Instance, N, Caller);
  if (ClassType == rt::TStream::ClassInfo()) return CallStream(Instance, N, Caller);
  if (ClassType == rt::TMemoryStream::ClassInfo()) return CallMemoryStream(Instance, N, Caller);
  if (ClassType == TscXMLItem::ClassInfo()) return CallXMLItem(Instance, N, Caller);
  if (ClassType == TscXMLDocument::ClassInfo()) return CallXMLDocument(Instance, N, Caller);
  return Variant(0);
}

Variant TFunctions::GetProp(rt::TObject* Instance, rt::TClass ClassType, const std::string& PropName) {
  const std::string& N = PropName;
  if (!Instance) throw rt::EInvalidPointer("Object reference is nil");
  if (ClassType == rt::TCollection::ClassInfo()) {
    if (N == "COUNT") return Variant(As<rt::TCollection>(Instance, "TCollection")->Count());
  } else if (ClassType == rt::TList::ClassInfo()) {
    if (N == "COUNT") return Variant(As<rt::TList>(Instance, "TList")->Count());
  } else if (ClassType == rt::TStrings::ClassInfo()) {
    auto* L = As<rt::TStrings>(Instance, "TStrings");
    if (N == "COMMATEXT") return Variant(L->CommaText());
    if (N == "COUNT") return Variant(L->Count());
    if (N == "TEXT") return Variant(L->Text());
  } else if (ClassType == rt::TStringList::ClassInfo()) {
    auto* L = As<rt::TStringList>(Instance, "TStringList");
    if (N == "DUPLICATES") return Variant(static_cast<int>(L->Duplicates));
    if (N == "SORTED") return Variant(L->Sorted());
  } else if (ClassType == rt::TStream::ClassInfo()) {
    auto* S = As<rt::TStream>(Instance, "TStream");
    if (N == "POSITION") return Variant(static_cast<long long>(S->Position()));
    if (N == "SIZE") return Variant(static_cast<long long>(S->Size()));
  } else if (ClassType == rt::TComponent::ClassInfo()) {
    auto* Comp = As<rt::TComponent>(Instance, "TComponent");
    if (N == "OWNER") return ObjVar(Comp->Owner());
    if (N == "NAME" || N == "TAG") {
      // A class that publishes its own Name or Tag is read through its published getter. Only
      // without one are the component's fields used.
      if (const rt::TPropInfo* P = Instance->ClassType()->FindProperty(N); P && P->Get) return P->Get(Instance);
      return N == "NAME" ? Variant(Comp->Name()) : Variant(Comp->Tag);
    }
  } else if (ClassType == TscXMLItem::ClassInfo()) {
    auto* X = As<TscXMLItem>(Instance, "TscXMLItem");
    // Data is returned as the integer stored in the pointer field by SetProp. For example, writing
    // 42 reads back 42.
    if (N == "DATA") return Variant(static_cast<int>(reinterpret_cast<std::intptr_t>(X->Data())));
    if (N == "COUNT") return Variant(X->Count());
    if (N == "NAME") return Variant(X->Name.Str());
    if (N == "PARENT") return ObjVar(X->Parent());
    if (N == "TEXT") return Variant(X->Text.View());
  } else if (ClassType == TscXMLDocument::ClassInfo()) {
    if (N == "ROOT") return ObjVar(As<TscXMLDocument>(Instance, "TscXMLDocument")->Root());
  }
  return Variant(0);
}

void TFunctions::SetProp(rt::TObject* Instance, rt::TClass ClassType, const std::string& PropName,
                         const Variant& Value) {
  const std::string& N = PropName;
  if (!Instance) throw rt::EInvalidPointer("Object reference is nil");
  if (ClassType == rt::TComponent::ClassInfo() && (N == "NAME" || N == "TAG")) {
    auto* Comp = As<rt::TComponent>(Instance, "TComponent");
    if (const rt::TPropInfo* P = Instance->ClassType()->FindProperty(N); P && P->Set) {
      // The value is converted first, Name to a string and Tag to an integer, so the published
      // setter receives the type it expects.
      P->Set(Instance, N == "NAME" ? Variant(rt::VarToStr(Value)) : Variant(Value.ToInteger()));
    } else if (N == "NAME") {
      Comp->SetName(rt::VarToStr(Value));
    } else {
      Comp->Tag = Value.ToInteger();
    }
  } else if (ClassType == rt::TStrings::ClassInfo()) {
    auto* L = As<rt::TStrings>(Instance, "TStrings");
    if (N == "COMMATEXT") L->SetCommaText(rt::VarToStr(Value));
    else if (N == "TEXT") L->SetText(rt::VarToStr(Value));
  } else if (ClassType == rt::TStringList::ClassInfo()) {
    auto* L = As<rt::TStringList>(Instance, "TStringList");
    if (N == "DUPLICATES") {
      int D = Value.ToInteger();
      // Values outside dupIgnore to dupError throw ERangeError. For example, -1 gives "Duplicates
      // value out of range (-1)".
      if (D < rt::dupIgnore || D > rt::dupError)
        throw rt::ERangeError("Duplicates value out of range (" + std::to_string(D) + ")");
      L->Duplicates = static_cast<rt::TDuplicates>(D);
    } else if (N == "SORTED") {
      L->SetSorted(Value.ToBoolean());
    }
  } else if (ClassType == rt::TStream::ClassInfo()) {
    // The position is passed as a 64-bit value.
    if (N == "POSITION") As<rt::TStream>(Instance, "TStream")->SetPosition(Value.ToInt64());
  } else if (ClassType == TscXMLItem::ClassInfo()) {
    auto* X = As<TscXMLItem>(Instance, "TscXMLItem");
    // Data is the item's free integer; it is stored in the pointer-sized field.
    if (N == "DATA") X->SetData(reinterpret_cast<void*>(static_cast<std::intptr_t>(Value.ToInteger())));
    else if (N == "NAME") X->Name = rt::VarToStr(Value);
    else if (N == "TEXT") X->Text = rt::VarToStr(Value);
  }
}

} // namespace sc_iclassesrtti

// For example, a nil source assigned to a string list gives "Cannot assign a Nil to a TStrings".
void scCannotAssign(const rt::TObject* Source, const std::string& DestClass) {
  throw rt::EConvertError("Cannot assign a " + (Source ? Source->ClassName() : std::string("Nil")) + " to a " +
                          DestClass);
}

void scSetAssignBetween(TscAssignBetween Handler) {
  // The release store pairs with the acquire load in CallPersistent, so a reader that sees the new
  // pointer also sees everything written before it was stored.
  sc_iclassesrtti::GAssignBetween.store(Handler, std::memory_order_release);
}

// Calling this more than once still leaves a single entry. Without a module list it does nothing.
void sc_iclassesrttiInitialization() {
  std::vector<TscRTTIModuleClass>* L = ScriptModuleList();
  if (!L) return;
  if (std::find(L->begin(), L->end(), &scModuleClass<sc_iclassesrtti::TFunctions>) == L->end())
    L->push_back(&scModuleClass<sc_iclassesrtti::TFunctions>);
}

void sc_iclassesrttiFinalization() {
  std::vector<TscRTTIModuleClass>* L = ScriptModuleList();
  if (!L) return;
  // Removes every entry for this module.
  L->erase(std::remove(L->begin(), L->end(), &scModuleClass<sc_iclassesrtti::TFunctions>), L->end());
}
