#include "report/engine/repXMLSerializer.h"

#include <charconv>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/gfx/Picture.h"
#include "report/engine/repPictureCache.h"
#include "report/engine/repPrototype.h"

#include "platform/rt/Components.h"
#include "platform/rt/FastCast.h"
#include "platform/rt/WorkAccount.h"
#include "platform/rt/SysUtils.h"
#include "platform/rt/Unicode.h"
#include "report/engine/repCollections.h"
#include "report/engine/repRes.h"
#include "report/engine/repUnicodeUtils.h"
#include "report/engine/repUtils.h"

namespace {

std::u16string U16(std::string_view S) { return rt::Utf8ToUtf16(S); }
std::string U8(std::u16string_view S) { return rt::Utf16ToUtf8(S); }

void AddAttr(std::u16string& Out, const std::string& Name, std::u16string_view Value) {
  if (Value.empty()) return;
  Out += u' ';
  Out += U16(Name);
  Out += u"=\"";
  Out += Value;
  Out += u'"';
}

// An attribute written even when empty: the value differs from a new object's.
void AddEmptyAttr(std::u16string& Out, const std::string& Name) {
  Out += u' ';
  Out += U16(Name);
  Out += u"=\"\"";
}

// One new object per class met, made on first use and kept, read-only, for the process: the value
// a new object has tells whether an empty text must be written. Every report's writing asks for
// each empty text it writes, so a reader finds its class without a lock: the table is open
// addressing, only ever added to, a class published after its object. A class met for the first
// time is added under the lock, into a table twice the size once this one is half full; tables
// replaced stay (readers may still be in them), and together they are never larger than the last.
class TNewObjects {
public:
  // The new object of Class; null when the class cannot make one.
  static rt::TObject* Of(rt::TClass Class) {
    if (const TEntry* E = Current().load(std::memory_order_acquire)->Find(Class)) return E->Object;
    return Add(Class);
  }

private:
  struct TEntry {
    std::atomic<rt::TClass> Class{nullptr};
    rt::TObject* Object = nullptr;
  };
  struct TTable {
    explicit TTable(std::size_t Capacity, const TTable* Before)
        : Entries(std::make_unique<TEntry[]>(Capacity)), Mask(Capacity - 1), Previous(Before) {}
    const TEntry* Find(rt::TClass Class) const {
      for (std::size_t I = Home(Class);; I = (I + 1) & Mask) {
        const rt::TClass C = Entries[I].Class.load(std::memory_order_acquire);
        if (C == Class) return &Entries[I];
        if (C == nullptr) return nullptr;
      }
    }
    // Under the lock, with room left.
    void Put(rt::TClass Class, rt::TObject* Object) {
      std::size_t I = Home(Class);
      while (Entries[I].Class.load(std::memory_order_relaxed) != nullptr) I = (I + 1) & Mask;
      Entries[I].Object = Object;
      Entries[I].Class.store(Class, std::memory_order_release);
      ++Count;
    }
    std::size_t Home(rt::TClass Class) const {
      return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(Class) * 0x9E3779B97F4A7C15ull >> 32) & Mask;
    }
    std::unique_ptr<TEntry[]> Entries;
    std::size_t Mask;
    std::size_t Count = 0;
    // Kept for the readers still in it.
    const TTable* Previous;
  };

  // Never freed: the objects live to the end of the process, whose exit must not run their
  // destructors after the registries they use are gone.
  static std::atomic<TTable*>& Current() {
    static std::atomic<TTable*> Table{[] {
      rt::TProcessMemoryScope Shared;
      return new TTable(64, nullptr);
    }()};
    return Table;
  }

  static rt::TObject* Add(rt::TClass Class) {
    static std::mutex Lock;
    std::lock_guard<std::mutex> Guard(Lock);
    TTable* Table = Current().load(std::memory_order_relaxed);
    if (const TEntry* E = Table->Find(Class)) return E->Object;
    // The process's, counted to no report and never refused by one. A table that must grow is
    // made first, so that running out of memory there leaves no object made.
    rt::TProcessMemoryScope Shared;
    std::unique_ptr<TTable> Grown;
    if (2 * (Table->Count + 1) > Table->Mask + 1) {
      Grown = std::make_unique<TTable>(2 * (Table->Mask + 1), Table);
      for (std::size_t I = 0; I <= Table->Mask; ++I)
        if (const rt::TClass C = Table->Entries[I].Class.load(std::memory_order_relaxed))
          Grown->Put(C, Table->Entries[I].Object);
    }
    rt::TObject* Made = nullptr;
    try {
      Made = Class->NewInstance();
    } catch (const std::bad_alloc&) {
      // Memory ran out (or below, the work was asked to stop), not the class: nothing is kept,
      // and the next write asks again.
      throw;
    } catch (const rt::EWorkStopped&) {
      throw;
    } catch (const std::exception&) {
      Made = nullptr;
    }
    if (Grown) {
      Grown->Put(Class, Made);
      Current().store(Grown.release(), std::memory_order_release);
    } else {
      Table->Put(Class, Made);
    }
    return Made;
  }
};

// The value a new object of the class has for P; Empty when the class cannot make one.
rt::Variant NewObjectValue(rt::TClass Class, const rt::TPropInfo& P) {
  rt::TObject* Obj = TNewObjects::Of(Class);
  if (Obj == nullptr || !P.Get) return rt::Variant();
  try {
    return P.Get(Obj);
  } catch (const std::bad_alloc&) {
    // A refused copy of the value is the work's end, not a value the class lacks: taken for
    // none, the text would be left out of a write that goes on.
    throw;
  } catch (const rt::EWorkStopped&) {
    throw;
  } catch (const std::exception&) {
    return rt::Variant();
  }
}

// Pictures travel as one hex attribute: the graphic's class name (a length byte and the name),
// then the graphic in its own format.
std::u16string PictureToHex(const gfx::TPicture& Picture) {
  rt::TMemoryStream Data;
  const std::string Class = Picture.Graphic()->ClassName();
  const unsigned char Len = static_cast<unsigned char>(std::min<std::size_t>(Class.size(), 255));
  Data.WriteBuffer(&Len, 1);
  Data.WriteBuffer(Class.data(), Len);
  Picture.SaveToStream(Data);
  Data.SetPosition(0);
  return U16(StreamToHex(Data));
}

std::u16string WithoutTrailingCrLf(std::u16string S) {
  if (S.size() >= 2 && S.compare(S.size() - 2, 2, u"\r\n") == 0) S.resize(S.size() - 2);
  return S;
}

std::int64_t ParseInt64(const std::string& S) {
  const std::string T = rt::Trim(S);
  std::int64_t V = 0;
  const char* B = T.data();
  const char* E = T.data() + T.size();
  if (B != E && *B == '+') ++B;
  auto [P, Ec] = std::from_chars(B, E, V);
  if (Ec == std::errc() && P == E && B != E) return V;
  return rt::StrToInt(T);  // hexadecimal forms, or the runtime's conversion error
}

// The ordinal value of a property; Booleans as 0 and 1 (the Variant rules make True -1).
long long Ordinal(const rt::Variant& V) { return V.IsBoolean() ? (V.ToBoolean() ? 1 : 0) : V.ToInt64(); }

std::u16string VariantText(const rt::Variant& V) {
  if (V.IsEmpty() || V.IsNull()) return {};
  return V.ToUString();
}

// Sets the writing flag of report objects for the time of one ObjToXML (also on failure).
class TWritingMark {
public:
  void Add(rt::TObject* Obj) {
    if (auto* C = dynamic_cast<TrepComponent*>(Obj)) {
      C->SetIsWriting(true);
      FMarked.push_back(C);
    }
  }
  ~TWritingMark() {
    for (TrepComponent* C : FMarked) C->SetIsWriting(false);
  }

private:
  std::vector<TrepComponent*> FMarked;
};

bool HandlesNested(rt::TObject* Obj) {
  auto* C = dynamic_cast<TrepComponent*>(Obj);
  return C != nullptr && C->frComponentStyle.Contains(csHandlesNestedProperties);
}

} // namespace

bool IsWritingXML(const rt::TObject* Component) {
  auto* C = dynamic_cast<const TrepComponent*>(Component);
  return C != nullptr && C->IsWriting();
}

TrepXMLSerializer::TrepXMLSerializer(rt::TStream* Stream)
    : FStream(Stream), FErrors(std::make_unique<rt::TStringList>()) {
  FErrors->Duplicates = rt::dupIgnore;
  FErrors->SetSorted(true);
}

TrepXMLSerializer::~TrepXMLSerializer() = default;

void TrepXMLSerializer::AddError(const std::string& Text) { FErrors->Add(Text); }

// ---- Writing ----

std::u16string TrepXMLSerializer::ObjToXML(rt::TObject* Obj, const std::string& Add, rt::TObject* Ancestor) {
  std::u16string Out;
  if (Obj == nullptr) return Out;
  TWritingMark Mark;
  if (auto* C = dynamic_cast<TrepComponent*>(Obj)) {
    Mark.Add(C);
    if (Ancestor == nullptr && OnGetAncestor) {
      TrepComponent* A = nullptr;
      OnGetAncestor(C->Name(), A);
      Ancestor = A;
    }
    Mark.Add(Ancestor);
    if (SaveAncestorOnly && dynamic_cast<TrepComponent*>(Ancestor) != nullptr) Obj = Ancestor;
  }
  // A component's name is written by the element, not as a property.
  const bool IsComponent = dynamic_cast<rt::TComponent*>(Obj) != nullptr;
  for (const rt::TPropInfo* P : Obj->ClassType()->PublishedProperties()) {
    if (!P->Get) continue;
    if (IsComponent && rt::Utf8CompareText(P->Name, "Name") == 0) continue;
    if (P->Stored && !P->Stored(Obj)) continue;
    WriteProperty(Out, Obj, Ancestor, *P, Add);
  }
  WriteDefinedProperties(Out, Obj, Ancestor, Add);
  return Out;
}

void TrepXMLSerializer::WriteProperty(std::u16string& Out, rt::TObject* Obj, rt::TObject* Ancestor,
                                      const rt::TPropInfo& P, const std::string& Add) {
  // The ancestor must have the property too (it may be of another class).
  const bool HasAnc = Ancestor != nullptr && (Ancestor->ClassType() == Obj->ClassType() ||
                                              Ancestor->ClassType()->FindProperty(P.Name) == &P);
  const std::string Name = Add + P.Name;
  const rt::Variant V = P.Get(Obj);
  switch (P.Kind) {
    case rt::tkInteger: case rt::tkChar: case rt::tkSet: case rt::tkWChar: case rt::tkInt64:
    case rt::tkEnumeration: {
      const long long I = Ordinal(V);
      if (!SerializeDefaultValues) {
        if (HasAnc ? I == Ordinal(P.Get(Ancestor)) : (P.Default && *P.Default == I)) return;
      }
      std::string Text = P.Kind == rt::tkEnumeration ? P.EnumName(I) : std::string();
      if (Text.empty()) Text = std::to_string(I);
      AddAttr(Out, Name, U16(Text));
      return;
    }
    case rt::tkFloat: {
      const double D = V.ToDouble();
      if (!SerializeDefaultValues && HasAnc && std::fabs(D - P.Get(Ancestor).ToDouble()) < 1e-6) return;
      AddAttr(Out, Name, U16(rt::FloatToStr(D)));
      return;
    }
    case rt::tkString: case rt::tkLString: case rt::tkWString: case rt::tkUString: {
      const std::u16string S = V.ToUString();
      if (!SerializeDefaultValues && HasAnc && S == P.Get(Ancestor).ToUString()) return;
      if (S.empty()) {
        // An empty text is the usual default; one a new object would not have must be written.
        const rt::Variant Fresh = HasAnc ? P.Get(Ancestor) : NewObjectValue(Obj->ClassType(), P);
        if (!Fresh.IsEmpty() && !Fresh.IsNull() && !Fresh.ToUString().empty()) AddEmptyAttr(Out, Name);
        return;
      }
      AddAttr(Out, Name, EscapeXMLText(S));
      return;
    }
    case rt::tkVariant: {
      const std::u16string S = VariantText(V);
      if (!SerializeDefaultValues && HasAnc) {
        const rt::Variant A = P.Get(Ancestor);
        if (A.VarType() == V.VarType() && VariantText(A) == S) return;
      }
      AddAttr(Out, Name, EscapeXMLText(S));
      return;
    }
    case rt::tkClass: {
      rt::TObject* Value = rt::VarToObject(V);
      rt::TObject* AncValue = HasAnc ? rt::VarToObject(P.Get(Ancestor)) : nullptr;
      if (Value == nullptr || dynamic_cast<rt::TComponent*>(Value) != nullptr) {
        // A reference to another component, written by name.
        auto* C = dynamic_cast<rt::TComponent*>(Value);
        auto* AC = dynamic_cast<rt::TComponent*>(AncValue);
        if (HasAnc) {
          if (C == nullptr && AC == nullptr) return;
          if (C != nullptr && AC != nullptr && rt::Utf8CompareText(C->Name(), AC->Name()) == 0) return;
          if (C == nullptr) {
            AddAttr(Out, Name, u"nil");
            return;
          }
        }
        if (C != nullptr) AddAttr(Out, Name, EscapeXMLText(U16(ComponentFullName(FOwner, C))));
        return;
      }
      if (auto* L = dynamic_cast<rt::TStrings*>(Value)) {
        const std::u16string T = WithoutTrailingCrLf(U16(L->Text()));
        auto* AL = dynamic_cast<rt::TStrings*>(AncValue);
        if (AL != nullptr && !SaveAncestorOnly && U16(AL->Text()) == U16(L->Text())) return;
        AddAttr(Out, Name + ".Text", EscapeXMLText(T));
        return;
      }
      if (dynamic_cast<TrepWideStrings*>(Value) != nullptr) return;
      if (auto* Pic = dynamic_cast<gfx::TPicture*>(Value)) {
        if (Pic->Graphic() != nullptr && !Pic->Graphic()->Empty()) AddAttr(Out, Name + ".PropData", PictureToHex(*Pic));
        return;
      }
      Out += ObjToXML(Value, Name + ".", AncValue);
      return;
    }
    default:
      return;
  }
}

void TrepXMLSerializer::WriteDefinedProperties(std::u16string& Out, rt::TObject* Obj, rt::TObject* Ancestor,
                                               const std::string& Add) {
  auto* C = dynamic_cast<rt::TComponent*>(Obj);
  if (C == nullptr || (HandleNestedProperties && HandlesNested(Obj))) return;
  rt::TMemoryStream Data;
  {
    rt::TWriter Writer(Data);
    Writer.Ancestor = Ancestor;
    C->DefineProperties(Writer);
  }
  if (Data.Size() == 0) return;
  if (auto* AC = dynamic_cast<rt::TComponent*>(Ancestor)) {
    rt::TMemoryStream AncData;
    rt::TWriter Writer(AncData);
    AC->DefineProperties(Writer);
    if (!SaveAncestorOnly && StreamChecksum(Data) == StreamChecksum(AncData)) return;
  }
  AddAttr(Out, Add + "PropData", U16(StreamToHex(Data)));
}

void TrepXMLSerializer::WriteElement(TrepComponent* C, TrepXMLItem* Item, bool IsRoot, bool SaveChildren,
                                     bool Streaming) {
  TrepComponent* Ancestor = nullptr;
  // Only a report writing its own file knows its ancestors; a copy of part of an inherited
  // report (a page for the prepared pages, Assign) is written whole, or its objects would be
  // looked for by name where they are not.
  if (C->IsAncestor() && !Streaming && OnGetAncestor) {
    Item->SetName("inherited");
    OnGetAncestor(C->Name(), Ancestor);
  } else {
    Item->SetName(C->ClassName());
  }
  std::u16string Text;
  if (!IsRoot && !IgnoreName) Text = u"Name=\"" + EscapeXMLText(U16(C->Name())) + u"\"";
  Text += ObjToXML(C, "", Ancestor);
  Item->SetText(Text);
  if (HandleNestedProperties && HandlesNested(C)) C->WriteNestedProperties(Item, Ancestor);
  if (SaveChildren)
    for (TrepComponent* Child : C->Objects()) WriteElement(Child, Item->Add(), false, true, Streaming);
}

void TrepXMLSerializer::WriteRootComponent(TrepComponent* Root, bool SaveChildren, TrepXMLItem* XMLItem,
                                           bool Streaming) {
  if (FOwner == nullptr) FOwner = Root;
  std::unique_ptr<TrepXMLDocument> Doc;
  if (XMLItem == nullptr) {
    if (FStream == nullptr) throw rt::Exception("No stream to write the report to");
    Doc = std::make_unique<TrepXMLDocument>();
    Doc->SetAutoIndent(true);
    XMLItem = Doc->Root();
  }
  WriteElement(Root, XMLItem, true, SaveChildren, Streaming);
  if (OnSaveCustomDataEvent) OnSaveCustomDataEvent(XMLItem->Add("RepCustomData"));
  if (Doc) Doc->SaveToStream(*FStream);
}

std::u16string TrepXMLSerializer::WriteComponentStr(TrepComponent* C, TrepComponent* Ancestor) {
  return U16(C->ClassName()) + ObjToXML(C, "", Ancestor);
}

void TrepXMLSerializer::WriteComponent(TrepComponent* C, TrepComponent* Ancestor) {
  if (FStream == nullptr) throw rt::Exception("No stream to write the object to");
  const std::string S = "<" + U8(WriteComponentStr(C, Ancestor)) + "/>";
  FStream->WriteBuffer(S.data(), static_cast<std::int64_t>(S.size()));
}

// ---- Reading ----

namespace {

// Calls Fn(Name, Value) for every attribute of S in order; false when S does not end cleanly
// after its last attribute (a name without value, a value without its closing quote, text
// after it).
template <class F>
bool ForEachAttribute(std::u16string_view S, F&& Fn) {
  std::size_t I = 0;
  while (I < S.size()) {
    while (I < S.size() && S[I] <= u' ') ++I;
    if (I == S.size()) return true;
    const std::size_t Eq = FindXMLChar(S, u'=', I);
    if (Eq == std::u16string_view::npos) return false;
    std::u16string_view NameText = S.substr(I, Eq - I);
    while (!NameText.empty() && NameText.back() <= u' ') NameText.remove_suffix(1);
    if (NameText.empty()) return false;
    const std::size_t Q1 = FindXMLChar(S, u'"', Eq);
    if (Q1 == std::u16string_view::npos) return false;
    std::size_t Q2 = FindXMLChar(S, u'"', Q1 + 1);
    const std::u16string_view Value = S.substr(Q1 + 1, Q2 == std::u16string_view::npos ? S.npos : Q2 - Q1 - 1);
    I = Q2 == std::u16string_view::npos ? S.size() : Q2 + 1;
    Fn(NameText, Value);
    if (Q2 == std::u16string_view::npos) return false;
  }
  return true;
}

// Characters below 0x80 are the same bytes in 8-bit text and in UTF-8: an old file's text of
// them alone reads as it is written, and a memo of megabytes is scanned once, not converted.
bool SevenBit(std::u16string_view Value) {
  char16_t All = 0;
  for (const char16_t C : Value) All |= C;  // no early exit, so that the loop is vectorised
  return All < 0x80;
}

// Old files held a memo's text as its UTF-8 bytes read as 8-bit text. A text whose bytes are no
// UTF-8 was written as 8-bit text, and keeps the characters it was read as.
std::u16string OldFormatText(std::u16string_view Value) {
  const std::string Bytes = rt::Utf16ToAnsi(Value);
  // A character no 8-bit text holds (Arabic, CJK) was never read from a byte: it stands as written.
  if (rt::AnsiToUtf16(Bytes) != Value) return std::u16string(Value);
  std::u16string Text = rt::Utf8ToUtf16(Bytes);
  if (rt::Utf16ToUtf8(Text) != Bytes) return std::u16string(Value);
  return Text;
}

} // namespace

void TrepXMLSerializer::XMLToObj(std::u16string_view S, rt::TObject* Obj) {
  ForEachAttribute(S, [&](std::u16string_view NameText, std::u16string_view Value) {
    try {
      ApplyAttribute(Obj, U8(NameText), Value);
    } catch (const std::exception& E) {
      AddError(E.what());
    }
  });
}

void TrepXMLSerializer::ApplyAttribute(rt::TObject* Obj, const std::string& FullName, std::u16string_view Value) {
  if (Obj == nullptr) return;
  TrepAttributeAction A;
  rt::TObject* Target = ResolveAttribute(Obj, FullName, Value, A);
  if (A.Kind == TrepAttributeAction::akUnknown) UnknownProperty(Obj, FullName);
  if (Target == nullptr) return;
  // A value is recorded before it is set: a setter that refuses it refuses it in the copy too.
  if (Record != nullptr && A.Kind != TrepAttributeAction::akPicture) RecordStep(A, nullptr);
  Act(A, A.V, Target, Value);
  if (Record != nullptr && A.Kind == TrepAttributeAction::akPicture) RecordStep(A, Target);
}

void TrepXMLSerializer::RecordStep(const TrepAttributeAction& A, rt::TObject* Target) {
  using K = TrepAttributeAction;
  TrepReadStep::TKind Kind;
  switch (A.Kind) {
    case K::akBounds: Kind = TrepReadStep::skBound; break;
    case K::akStringsText: Kind = TrepReadStep::skStringsText; break;
    case K::akWideText: Kind = TrepReadStep::skWideText; break;
    case K::akName: Kind = TrepReadStep::skName; break;
    case K::akProperty: Kind = TrepReadStep::skProperty; break;
    case K::akPicture:
      // A copy shares the graphic read here, already checked against a picture budget.
      Kind = TrepReadStep::skPicture;
      break;
    default:
      // Prepared memo texts, paragraph flags, custom data and references are not replayed.
      Record->Replayable = false;
      return;
  }
  TrepReadStep& S = Record->Steps.emplace_back();
  S.Kind = Kind;
  S.Object = Record->Current;
  for (const auto& Segment : A.Path) S.Path.push_back(Segment.first);
  switch (Kind) {
    case TrepReadStep::skBound:
      S.Bound = A.Which;
      S.Value = rt::Variant(A.V.Number);
      break;
    case TrepReadStep::skStringsText: S.Text = A.V.Text8; break;
    case TrepReadStep::skWideText: S.WideText = A.V.Text; break;
    case TrepReadStep::skName: S.Text = A.V.Text8; break;
    case TrepReadStep::skProperty:
      S.Prop = A.Prop;
      S.Value = A.V.Value;
      break;
    case TrepReadStep::skPicture: S.Picture = static_cast<gfx::TPicture*>(Target); break;
    default: break;
  }
}

rt::TObject* TrepXMLSerializer::ResolveAttribute(rt::TObject* Obj, const std::string& FullName,
                                                 std::u16string_view Value, TrepAttributeAction& A) const {
  rt::TObject* Target = ResolveName(Obj, FullName, A);
  if (Target != nullptr) ConvertValue(A, FullName, Value, A.V);
  return Target;
}

rt::TObject* TrepXMLSerializer::ResolveName(rt::TObject* Obj, const std::string& FullName,
                                            TrepAttributeAction& A) const {
  using K = TrepAttributeAction;
  A.Kind = K::akNone;
  rt::TObject* Target = Obj;
  std::string Name = FullName;
  for (std::size_t Dot; (Dot = Name.find('.')) != std::string::npos;) {
    const rt::TPropInfo* P = Target->ClassType()->FindProperty(Name.substr(0, Dot));
    A.Path.push_back({P, &typeid(*Target)});
    rt::TObject* Sub = P != nullptr && P->Kind == rt::tkClass && P->Get ? rt::VarToObject(P->Get(Target)) : nullptr;
    // A segment that is no sub-object: the rest names nothing.
    if (Sub == nullptr) {
      A.Kind = P == nullptr ? K::akUnknown : K::akNone;
      return nullptr;
    }
    Target = Sub;
    Name.erase(0, Dot + 1);
  }
  A.Target = &typeid(*Target);
  // Names are compared before types: a failing type test walks the class tree, and a template
  // sets thousands of attributes.
  if (Name.size() == 1 && std::string_view("ltwh").find(Name[0]) != std::string_view::npos &&
      rt::FastCast<TrepComponent>(Target) != nullptr) {
    A.Which = Name[0];
    A.Kind = K::akBounds;
    return Target;
  }
  // The memo text of prepared objects, written by the compact difference form.
  if ((Name == "u" || Name == "x") && rt::FastCast<TrepCustomMemoView>(Target) != nullptr) {
    A.Which = Name[0];
    A.Kind = K::akMemoText;
    return Target;
  }
  if (Name == "Text") {
    // A memo's text is its published property, read as its prepared form 'u' is.
    if (rt::FastCast<TrepCustomMemoView>(Target) != nullptr) A.Which = 'u';
    if (rt::FastCast<rt::TStrings>(Target) != nullptr) {
      A.Kind = K::akStringsText;
      return Target;
    }
    if (rt::FastCast<TrepWideStrings>(Target) != nullptr) {
      A.Kind = K::akWideText;
      return Target;
    }
  }
  // A prepared memo carries its paragraph marks as plain flags.
  if (Name == "FirstParaBreak" || Name == "LastParaBreak") {
    if (rt::FastCast<TrepCustomMemoView>(Target) != nullptr) {
      A.Which = Name[0];
      A.Kind = K::akParaBreak;
      return Target;
    }
  }
  if (Name == "PropData") {
    A.Kind = rt::FastCast<gfx::TPicture>(Target) != nullptr ? K::akPicture : K::akPropData;
    return Target;
  }
  if (Name == "Name") {
    if (rt::FastCast<TrepReport>(Target) != nullptr) return nullptr;  // a report keeps its own name
    if (rt::FastCast<rt::TComponent>(Target) != nullptr) {
      A.Kind = K::akName;
      return Target;
    }
  }
  const rt::TPropInfo* P = Target->ClassType()->FindProperty(Name);
  A.Prop = P;
  if (P == nullptr) A.Kind = K::akUnknown;
  if (P == nullptr || !P->Set) return nullptr;
  switch (P->Kind) {
    case rt::tkInteger: case rt::tkChar: case rt::tkSet: case rt::tkWChar: case rt::tkInt64:
    case rt::tkEnumeration: case rt::tkFloat:
    case rt::tkString: case rt::tkLString: case rt::tkWString: case rt::tkUString: case rt::tkVariant:
      A.Kind = K::akProperty;
      return Target;
    case rt::tkClass:
      A.Kind = K::akFixup;
      return Target;
    default:
      return nullptr;
  }
}

bool TrepXMLSerializer::OldFormatMemo(const TrepAttributeAction& A, std::u16string_view Value) const {
  return A.Which == 'u' && FOldFormat && !SevenBit(Value);
}

void TrepXMLSerializer::ConvertValue(const TrepAttributeAction& A, const std::string& FullName,
                                     std::u16string_view Value, TrepAttributeAction::TValue& V) const {
  using K = TrepAttributeAction;
  switch (A.Kind) {
    case K::akBounds: V.Number = TextToFloat(U8(Value)); return;
    case K::akMemoText:
      V.Text = OldFormatMemo(A, Value) ? UnescapeXMLText(OldFormatText(Value)) : UnescapeXMLText(Value);
      return;
    case K::akStringsText: V.Text8 = U8(UnescapeXMLText(Value)); return;
    case K::akWideText: V.Text = UnescapeXMLText(Value); return;
    case K::akParaBreak: V.Flag = Value == u"1"; return;
    case K::akName: V.Text8 = U8(UnescapeXMLText(Value)); return;
    case K::akFixup: V.Text = UnescapeXMLText(Value); return;
    case K::akProperty: break;
    default: return;
  }
  const rt::TPropInfo* P = A.Prop;
  // Numbers and names are read from UTF-8; a text property (a memo's text, megabytes long) is not.
  std::string Text;
  if (P->Kind != rt::tkString && P->Kind != rt::tkLString && P->Kind != rt::tkWString && P->Kind != rt::tkUString &&
      P->Kind != rt::tkVariant)
    Text = U8(Value);
  switch (P->Kind) {
    case rt::tkInteger: case rt::tkChar: case rt::tkSet: case rt::tkWChar:
      V.Value = rt::Variant(rt::StrToInt(Text));
      return;
    case rt::tkInt64:
      V.Value = rt::Variant(static_cast<long long>(ParseInt64(Text)));
      return;
    case rt::tkEnumeration: {
      int N = 0;
      if (!rt::TryStrToInt(Text, N)) N = P->EnumValue(Text);
      const bool IsBool = P->EnumNames.empty() && P->TypeName == "Boolean";
      const int Count = IsBool ? 2 : static_cast<int>(P->EnumNames.size());
      // An identifier the enumeration lacks must not leave an out-of-range value behind.
      if (N < 0 || (Count > 0 && N >= Count))
        throw rt::EConvertError("Invalid property value " + FullName + "=\"" + Text + "\"");
      if (IsBool) V.Value = rt::Variant(N != 0);
      else V.Value = rt::Variant(N);
      return;
    }
    case rt::tkFloat:
      V.Value = rt::Variant(TextToFloat(Text));
      return;
    default:
      V.Value = rt::Variant(OldFormatMemo(A, Value) ? UnescapeXMLText(OldFormatText(Value)) : UnescapeXMLText(Value));
      return;
  }
}

void TrepXMLSerializer::Act(const TrepAttributeAction& A, const TrepAttributeAction::TValue& V, rt::TObject* Target,
                            std::u16string_view Value) {
  using K = TrepAttributeAction;
  switch (A.Kind) {
    case K::akBounds: {
      auto* Comp = rt::FastCast<TrepComponent>(Target);
      switch (A.Which) {
        case 'l': Comp->SetLeft(V.Number); break;
        case 't': Comp->SetTop(V.Number); break;
        case 'w': Comp->SetWidth(V.Number); break;
        default: Comp->SetHeight(V.Number); break;
      }
      return;
    }
    case K::akMemoText: rt::FastCast<TrepCustomMemoView>(Target)->SetText(V.Text); return;
    case K::akStringsText: rt::FastCast<rt::TStrings>(Target)->SetText(V.Text8); return;
    case K::akWideText: rt::FastCast<TrepWideStrings>(Target)->SetText(V.Text); return;
    case K::akParaBreak: {
      auto* Memo = rt::FastCast<TrepCustomMemoView>(Target);
      (A.Which == 'F' ? Memo->FirstParaBreak : Memo->LastParaBreak) = V.Flag;
      return;
    }
    case K::akPicture: ReadPicture(*rt::FastCast<gfx::TPicture>(Target), Value); return;
    case K::akPropData: ReadPropData(Target, Value); return;
    case K::akName: rt::FastCast<rt::TComponent>(Target)->SetName(V.Text8); return;
    case K::akProperty: A.Prop->Set(Target, V.Value); return;
    case K::akFixup: FFixups.push_back(TrepFixupItem{Target, A.Prop, V.Text}); return;
    default: return;
  }
}

TrepPreparedAttributes::TrepPreparedAttributes(std::u16string_view S, bool OldFormat) : FText(S), FOldFormat(OldFormat) {
  // The class name as ReadComponentStr finds it in this text followed by a blank and more.
  std::size_t B = 0;
  while (B < FText.size() && FText[B] <= u' ') ++B;
  std::size_t E = B;
  while (E < FText.size() && FText[E] > u' ') ++E;
  if (E == B || (E < FText.size() && FText[E] != u' ')) return;
  try {
    FClass = rt::FindClass(rt::Utf16ToUtf8(std::u16string_view(FText).substr(B, E - B)));
  } catch (const std::exception&) {
    return;
  }
  if (FClass == nullptr) return;
  // A scratch object of the class takes the attributes as they are prepared, so that each
  // dotted name meets the sub-objects the ones before it left.
  std::unique_ptr<rt::TObject> Scratch;
  try {
    Scratch.reset(FClass->NewInstance());
  } catch (const std::exception&) {
    return;
  }
  auto* C = dynamic_cast<TrepComponent*>(Scratch.get());
  if (C == nullptr) return;
  C->SetIsLoading(true);
  TrepXMLSerializer Ser(nullptr);
  Ser.SetOldFormat(OldFormat);
  const bool Clean = ForEachAttribute(std::u16string_view(FText).substr(E), [&](std::u16string_view Name,
                                                                               std::u16string_view Value) {
    TrepAttributeAction& A = FActions.emplace_back();
    A.Name = rt::Utf16ToUtf8(Name);
    A.Raw = Value;
    rt::TObject* Target = nullptr;
    try {
      Target = Ser.ResolveAttribute(C, A.Name, Value, A);
    } catch (const std::exception&) {
      // A value that does not convert fails again, with its error, each time it is applied.
      A.Kind = TrepAttributeAction::akText;
      return;
    }
    // A name that ends at no object does nothing to an object whose way is the same.
    if (Target == nullptr) {
      if (A.Kind == TrepAttributeAction::akUnknown) A.Kind = TrepAttributeAction::akText;
      return;
    }
    // Data read through the reading serializer (pictures, defined data, references) is not
    // read here: the scratch object does without it.
    if (A.Kind == TrepAttributeAction::akPicture || A.Kind == TrepAttributeAction::akPropData ||
        A.Kind == TrepAttributeAction::akFixup)
      return;
    try {
      Ser.Act(A, A.V, Target, Value);
    } catch (const std::exception&) {
    }
  });
  if (!Clean) {
    FActions.clear();
    return;
  }
  FReady = true;
}

TrepXMLSerializer::TPreparedWay TrepXMLSerializer::PreparedTarget(const TrepAttributeAction& A, rt::TObject* Obj,
                                                                   rt::TObject*& Target) {
  Target = Obj;
  for (std::size_t I = 0; I < A.Path.size(); ++I) {
    const rt::TPropInfo* P = A.Path[I].first;
    if (typeid(*Target) != *A.Path[I].second) return TPreparedWay::Differs;
    rt::TObject* Sub = P != nullptr && P->Kind == rt::tkClass && P->Get ? rt::VarToObject(P->Get(Target)) : nullptr;
    if (Sub == nullptr)
      return I + 1 == A.Path.size() && A.Target == nullptr ? TPreparedWay::Nowhere : TPreparedWay::Differs;
    Target = Sub;
  }
  return A.Target != nullptr && typeid(*Target) == *A.Target ? TPreparedWay::Found : TPreparedWay::Differs;
}

void TrepXMLSerializer::ApplyPrepared(const TrepAttributeAction& A, rt::TObject* Obj) {
  rt::TObject* Target = nullptr;
  const TPreparedWay Way = A.Kind == TrepAttributeAction::akText ? TPreparedWay::Differs : PreparedTarget(A, Obj, Target);
  // An object on the way that differs from the prepared one's is read as text.
  if (Way == TPreparedWay::Differs) ApplyAttribute(Obj, A.Name, A.Raw);
  else if (Way == TPreparedWay::Found) Act(A, A.V, Target, A.Raw);
}

void TrepXMLSerializer::ApplyMore(TrepPreparedAttributes& Prepared, std::u16string_view NameText,
                                  std::u16string_view Value, rt::TObject* Obj, std::size_t Place) {
  using K = TrepAttributeAction;
  // Names compared as bytes: a character-by-character compare of every name of every object cost
  // more than applying most of them.
  const auto Same = [NameText](const std::u16string& Name) {
    return Name.size() == NameText.size() &&
           std::memcmp(Name.data(), NameText.data(), NameText.size() * sizeof(char16_t)) == 0;
  };
  TrepAttributeAction* A = nullptr;
  if (Place < Prepared.FMore.size() && Same(Prepared.FMore[Place].first)) A = &Prepared.FMore[Place].second;
  for (std::size_t I = 0; A == nullptr && I < Prepared.FMore.size(); ++I)
    if (Same(Prepared.FMore[I].first)) A = &Prepared.FMore[I].second;
  if (A == nullptr) {
    if (Prepared.FMore.size() >= TrepPreparedAttributes::MaxMoreNames) {
      ApplyAttribute(Obj, U8(NameText), Value);
      return;
    }
    // Decided on this object, which is what reading it as text does.
    TrepAttributeAction New;
    New.Name = U8(NameText);
    rt::TObject* Target = ResolveName(Obj, New.Name, New);
    if (Target == nullptr && New.Kind == K::akUnknown) UnknownProperty(Obj, New.Name);
    A = &Prepared.FMore.emplace_back(std::u16string(NameText), std::move(New)).second;
    if (Target == nullptr) return;
    TrepAttributeAction::TValue V;
    ConvertValue(*A, A->Name, Value, V);
    Act(*A, V, Target, Value);
    return;
  }
  rt::TObject* Target = nullptr;
  const TPreparedWay Way = A->Kind == K::akText ? TPreparedWay::Differs : PreparedTarget(*A, Obj, Target);
  if (Way == TPreparedWay::Differs) {
    ApplyAttribute(Obj, A->Name, Value);
    return;
  }
  // A name that meets no property on a way of the same classes names none here either (prepared
  // memos carry attributes of this kind in every copy).
  if (A->Kind == K::akUnknown) {
    UnknownProperty(Obj, A->Name);
    return;
  }
  if (Way == TPreparedWay::Nowhere) return;
  // A memo text without references is set as it stands, without a converted copy in between.
  if (A->Kind == K::akMemoText && !OldFormatMemo(*A, Value) && FindXMLChar(Value, u'&') == std::u16string_view::npos) {
    rt::FastCast<TrepCustomMemoView>(Target)->SetText(Value);
    return;
  }
  TrepAttributeAction::TValue V;
  ConvertValue(*A, A->Name, Value, V);
  Act(*A, V, Target, Value);
}

TrepComponent* TrepXMLSerializer::ReadPrepared(TrepPreparedAttributes& Prepared, std::u16string_view More,
                                               bool DontFixup) {
  if (!Prepared.FReady || Prepared.FOldFormat != FOldFormat) {
    std::u16string Text;
    Text.reserve(Prepared.FText.size() + 1 + More.size());
    Text = Prepared.FText;
    Text += u' ';
    Text += More;
    return ReadComponentStr(nullptr, Text, DontFixup);
  }
  FOwner = nullptr;
  auto* C = static_cast<TrepComponent*>(rt::FastCast<TrepComponent>(Prepared.FClass->NewInstance()));
  C->SetIsLoading(true);
  try {
    for (const TrepAttributeAction& A : Prepared.FActions) {
      try {
        ApplyPrepared(A, C);
      } catch (const std::exception& E) {
        AddError(E.what());
      }
    }
    std::size_t Place = 0;
    ForEachAttribute(More, [&](std::u16string_view NameText, std::u16string_view Value) {
      try {
        ApplyMore(Prepared, NameText, Value, C, Place++);
      } catch (const std::exception& E) {
        AddError(E.what());
      }
    });
  } catch (...) {
    ResolveFixups(DontFixup);
    delete C;
    throw;
  }
  ResolveFixups(DontFixup);
  C->SetIsLoading(false);
  if (rt::FastCast<TrepReport>(C) == nullptr) C->Loaded();
  return C;
}

TrepComponent* TrepXMLSerializer::FindByName(const std::string& Name) {
  // The tree's name index answers in log time; a walk per element would make loading quadratic.
  // Only inside a report are names unique, so that the index entry is the object.
  if (dynamic_cast<TrepReport*>(FOwner) != nullptr) {
    rt::TStringList& Index = FOwner->GetSortedObjects();
    const int I = Index.IndexOf(Name);
    auto* Found = I >= 0 ? static_cast<TrepComponent*>(Index.Objects(I)) : nullptr;
    if (Found != FOwner) return Found;
  }
  return FOwner->FindObject(Name);
}

void TrepXMLSerializer::UnknownProperty(rt::TObject* Obj, const std::string& FullName) {
  if (!ReportUnknownProperties) return;
  // Marks collection items and prepared objects carry beside their properties.
  if (FullName == "uin" || FullName == "InheritedName") return;
  AddError("Unknown property " + FullName + " of " + Obj->ClassType()->ClassName());
}

void TrepXMLSerializer::ReadPicture(gfx::TPicture& Picture, std::u16string_view Value) {
  try {
    rt::TMemoryStream Data;
    HexToStream(U8(Value), Data);
    Data.SetPosition(0);
    unsigned char Len = 0;
    if (Data.Read(&Len, 1) != 1 || Data.Size() < 1 + static_cast<std::int64_t>(Len))
      throw rt::EReadError("Picture data too short");
    Data.SetPosition(1 + Len);
    if (ImagePixels != nullptr &&
        !ImagePixels->Take(static_cast<const std::uint8_t*>(Data.Memory()) + 1 + Len,
                           static_cast<std::size_t>(Data.Size() - 1 - Len), &Errors())) {
      Picture.Clear();
      return;
    }
    Picture.LoadFromStream(Data);
  } catch (const std::exception& E) {
    Picture.Clear();
    AddError(std::string("Picture not read: ") + E.what());
  }
}

void TrepXMLSerializer::ReadPropData(rt::TObject* Target, std::u16string_view Value) {
  auto* C = dynamic_cast<rt::TComponent*>(Target);
  if (C == nullptr) return;
  try {
    rt::TMemoryStream Data;
    HexToStream(U8(Value), Data);
    Data.SetPosition(0);
    rt::TReader Reader(Data);
    while (!Reader.AtEnd()) Reader.ReadProperty([C](rt::TFiler& F) { C->DefineProperties(F); });
  } catch (const std::exception&) {
    // Damaged defined data ends this attribute only.
  }
}

void TrepXMLSerializer::ResolveFixups(bool DontFixup) {
  std::vector<TrepFixupItem> Pending;
  Pending.swap(FFixups);
  if (DontFixup) return;
  for (const TrepFixupItem& F : Pending) {
    const std::string Name = U8(F.Value);
    rt::TComponent* Found = FOwner != nullptr ? FOwner->FindObject(Name) : nullptr;
    if (Found == nullptr) {
      try {
        Found = FindComponentByPath(FOwner, Name);
      } catch (const std::exception&) {
        Found = nullptr;
      }
    }
    try {
      // "nil" clears a reference that an ancestor had set.
      if (Found != nullptr) F.PropInfo->Set(F.Obj, rt::VarFromObject(Found));
      else if (Name == "nil") F.PropInfo->Set(F.Obj, rt::VarFromObject(nullptr));
    } catch (const std::exception& E) {
      AddError(E.what());
    }
  }
}

void TrepXMLSerializer::ReadElement(TrepXMLItem* Item, TrepComponent* Parent, TrepComponent* Root,
                                    std::vector<TrepComponent*>& Loaded) {
  if (rt::Utf8CompareText(Item->Name(), "RepCustomData") == 0) {
    if (Record != nullptr) Record->Replayable = false;
    if (OnGetCustomDataEvent) OnGetCustomDataEvent(Item);
    return;
  }
  const bool Inherited = rt::Utf8CompareText(Item->Name(), "inherited") == 0;
  if (Inherited && Record != nullptr) Record->Replayable = false;
  rt::TClass Class = nullptr;
  if (!Inherited) {
    Class = rt::GetClass(Item->Name());
    if (Class == nullptr) {
      AddError(ResourceTable().Get("xrCantFindClass") + " " + Item->Name());
      return;
    }
  }
  TrepComponent* Obj = Root;
  if (Parent != nullptr) {
    const std::string Name = U8(Item->GetProp("Name"));
    Obj = IgnoreName || FOwner == nullptr || Name.empty() ? nullptr : FindByName(Name);
    // An element naming an object already read adds to that object.
    if (Obj != nullptr && Record != nullptr) Record->Replayable = false;
    if (Inherited) {
      if (Obj == nullptr) return;
      // Inherited objects take the order of the file.
      TrepComponent* P = Obj->Parent();
      Obj->SetParent(nullptr);
      Obj->SetParent(P);
    } else if (Obj == nullptr) {
      std::unique_ptr<rt::TObject> New(Class->NewInstance());
      auto* C = dynamic_cast<TrepComponent*>(New.get());
      if (C == nullptr) {
        AddError(ResourceTable().Get("xrCantFindClass") + " " + Item->Name());
        return;
      }
      // Its parent takes it whole or not at all: refused on the way, it is freed here.
      C->SetParent(Parent);
      New.release();
      Obj = C;
      if (Record != nullptr) {
        TrepReadStep& S = Record->Steps.emplace_back();
        S.Kind = TrepReadStep::skObject;
        S.Class = Class;
        S.Object = Record->Current;
        Record->Objects.push_back(C);
      }
    }
  } else if (Record != nullptr) {
    Record->Objects.assign(1, Root);
  }
  rt::CheckWorkStop();
  Obj->SetIsLoading(true);
  if (Record != nullptr) Record->Current = static_cast<int>(Record->Objects.size()) - 1;
  const int Index = Record != nullptr ? Record->Current : 0;
  XMLToObj(Item->Text(), Obj);
  Loaded.push_back(Obj);
  for (int I = 0; I < Item->Count(); ++I) {
    TrepXMLItem* Child = Item->Items(I);
    if (HandleNestedProperties && HandlesNested(Obj) && Obj->ReadNestedProperty(Child)) {
      if (Record != nullptr) Record->Replayable = false;
      continue;
    }
    ReadElement(Child, Obj, Root, Loaded);
    if (Record != nullptr) Record->Current = Index;
  }
}

namespace {

// Counts what a document from a stream holds while it is read (see MaxDocumentElements).
class TDocumentReadGuard final : public TrepXMLReadGuard {
public:
  void ElementStarted(const TrepXMLItem*, const std::string&, std::size_t TextChars, int) override {
    if (++FElements > TrepXMLSerializer::MaxDocumentElements)
      Fail(std::to_string(TrepXMLSerializer::MaxDocumentElements) + " objects");
    if (TextChars > TrepXMLSerializer::MaxElementTextChars) TagTooLong();
  }
  void ElementRead(TrepXMLItem*, int) override {}
  // A character of attribute text takes at most three bytes of UTF-8.
  std::size_t MaxTagBytes() const override { return 3 * TrepXMLSerializer::MaxElementTextChars + 4096; }
  [[noreturn]] void TagTooLong() override {
    Fail(std::to_string(TrepXMLSerializer::MaxElementTextChars) + " characters of text in one object");
  }

private:
  [[noreturn]] static void Fail(const std::string& What) {
    throw TrepInvalidXMLException("The report would hold more than " + What + ". A report read here may hold at most " +
                                  std::to_string(TrepXMLSerializer::MaxDocumentElements) + " objects and " +
                                  std::to_string(TrepXMLSerializer::MaxElementTextChars) +
                                  " characters of text in one object");
  }

  long long FElements = 0;
};

} // namespace

void TrepXMLSerializer::ReadRootComponent(TrepComponent* Root, TrepXMLItem* XMLItem) {
  if (FOwner == nullptr) FOwner = Root;
  std::vector<TrepComponent*> Loaded;
  std::unique_ptr<TrepXMLDocument> Doc;
  if (XMLItem == nullptr) {
    if (FStream == nullptr) throw rt::Exception("No stream to read the report from");
    Doc = std::make_unique<TrepXMLDocument>();
    TDocumentReadGuard Guard;
    Doc->LoadFromStream(*FStream, &Guard);
    FOldFormat = Doc->OldVersion();
    XMLItem = Doc->Root();
  }
  try {
    ReadElement(XMLItem, nullptr, Root, Loaded);
    ResolveFixups(false);
  } catch (...) {
    for (TrepComponent* C : Loaded) C->SetIsLoading(false);
    throw;
  }
  for (TrepComponent* C : Loaded) {
    C->SetIsLoading(false);
    if (rt::FastCast<TrepReport>(C) == nullptr) C->Loaded();
  }
}

TrepComponent* TrepXMLSerializer::ReadComponentStr(TrepComponent* Root, std::u16string_view S, bool DontFixup) {
  FOwner = Root;
  std::size_t B = 0, E = S.size();
  while (B < E && S[B] <= u' ') ++B;
  while (E > B && S[E - 1] <= u' ') --E;
  if (B == E) return nullptr;
  const std::u16string_view Text = S.substr(B, E - B);
  const std::size_t Blank = Text.find(u' ');
  const std::string ClassName = U8(Text.substr(0, Blank));
  rt::TClass Class = rt::FindClass(ClassName);
  std::unique_ptr<rt::TObject> New(Class->NewInstance());
  auto* C = dynamic_cast<TrepComponent*>(New.get());
  if (C == nullptr) throw rt::EClassNotFound("Class " + ClassName + " not found");
  // Let go of once its parent holds it; without a parent, once it is read whole.
  if (Root != nullptr) {
    C->SetParent(Root);
    New.release();
  }
  C->SetIsLoading(true);
  try {
    XMLToObj(Blank == std::u16string_view::npos ? std::u16string_view() : Text.substr(Blank + 1), C);
  } catch (...) {
    ResolveFixups(DontFixup);
    C->SetIsLoading(false);
    throw;
  }
  ResolveFixups(DontFixup);
  C->SetIsLoading(false);
  if (rt::FastCast<TrepReport>(C) == nullptr) C->Loaded();
  New.release();
  return C;
}

TrepComponent* TrepXMLSerializer::ReadComponent(TrepComponent* Root) {
  if (FStream == nullptr) throw rt::Exception("No stream to read the object from");
  TrepXMLItem Item;
  {
    TrepXMLReader Reader(*FStream);
    Reader.ReadRootItem(&Item);
  }
  return ReadComponentStr(Root, U16(Item.Name()) + u" " + Item.Text(), false);
}

void TrepXMLSerializer::ReadPersistentStr(TrepComponent* Root, rt::TObject* Obj, std::u16string_view S) {
  if (Root != nullptr) FOwner = Root;
  XMLToObj(S, Obj);
  ResolveFixups(false);
}

void TrepXMLSerializer::CopyFixupList(std::vector<TrepFixupItem>* FixList) const {
  if (FixList == nullptr) return;
  FixList->insert(FixList->end(), FFixups.begin(), FFixups.end());
}

namespace {

TrepComponent* CollectionOwner(TrepComponent* Component) {
  if (Component == nullptr) return nullptr;
  TrepComponent* R = Component->Report();
  return R != nullptr ? R : Component;
}

} // namespace

void WriteCollectionToXML(rt::TCollection* Collection, const std::string& Name, TrepXMLItem* ParentItem,
                          rt::TCollection* Ancestor, TrepComponent* Component) {
  TrepXMLItem* Parent = ParentItem->Add(Name);
  TrepXMLSerializer S(nullptr);
  S.SetOwner(CollectionOwner(Component));
  auto* Named = dynamic_cast<TrepCollection*>(Collection);
  auto* NamedAncestor = dynamic_cast<TrepCollection*>(Ancestor);
  for (int I = 0; I < Collection->Count(); ++I) {
    rt::TCollectionItem* Item = Collection->Items(I);
    auto* NamedItem = dynamic_cast<TrepCollectionItem*>(Item);
    TrepCollectionItem* AncItem = nullptr;
    std::u16string Text;
    if (Named != nullptr && NamedAncestor != nullptr && NamedItem != nullptr) {
      AncItem = NamedAncestor->FindByName(NamedItem->GetInheritedName());
      if (AncItem != nullptr)
        AddAttr(Text, "InheritedName", EscapeXMLText(U16(AncItem->GetInheritedName())));
    }
    Text += S.ObjToXML(Item, "", AncItem);
    if (Named != nullptr && NamedItem != nullptr && NamedItem->IsUniqueNameStored())
      AddAttr(Text, "uin", U16(std::to_string(NamedItem->UniqueIndex())));
    Parent->Add("item")->SetText(Text);
  }
}

void ReadCollectionFromXML(rt::TCollection* Collection, TrepXMLItem* Item, TrepComponent* Component,
                           bool MatchInherited) {
  TrepXMLSerializer S(nullptr);
  S.SetOwner(CollectionOwner(Component));
  auto* Named = dynamic_cast<TrepCollection*>(Collection);
  for (int I = 0; I < Item->Count(); ++I) {
    TrepXMLItem* Child = Item->Items(I);
    rt::TCollectionItem* New = nullptr;
    if (MatchInherited && Named != nullptr) {
      const std::u16string Inherited = Child->GetProp("InheritedName");
      if (!Inherited.empty()) New = Named->FindByName(U8(UnescapeXMLText(Inherited)));
      if (New != nullptr) {
        S.XMLToObj(Child->Text(), New);
        continue;
      }
    }
    New = Collection->Add();
    S.XMLToObj(Child->Text(), New);
    auto* NamedItem = dynamic_cast<TrepCollectionItem*>(New);
    if (Named != nullptr && NamedItem != nullptr && NamedItem->IsUniqueNameStored()) {
      const std::u16string Uin = Child->GetProp("uin");
      if (!Uin.empty()) NamedItem->SetUniqueIndex(rt::StrToIntDef(U8(Uin), NamedItem->UniqueIndex()));
    }
  }
  // The items' references wait until every item is read.
  S.ReadPersistentStr(CollectionOwner(Component), nullptr, u"");
}

// ---- Collections in a component stream ----

namespace {

void WriteItemProperties(rt::TWriter& Writer, rt::TObject* Item) {
  for (const rt::TPropInfo* P : Item->ClassType()->PublishedProperties()) {
    if (!P->Get || !P->Set || (P->Stored && !P->Stored(Item))) continue;
    const rt::Variant V = P->Get(Item);
    switch (P->Kind) {
      case rt::tkInteger: case rt::tkChar: case rt::tkSet: case rt::tkWChar: case rt::tkInt64:
      case rt::tkEnumeration: {
        const long long I = Ordinal(V);
        if (P->Default && *P->Default == I) break;
        Writer.WritePropName(P->Name);
        const std::string Ident = P->Kind == rt::tkEnumeration ? P->EnumName(I) : std::string();
        if (Ident.empty()) {
          Writer.WriteInteger(I);
        } else if (P->TypeName == "Boolean" && P->EnumNames.empty()) {
          Writer.WriteBoolean(I != 0);
        } else {
          Writer.WriteValue(rt::vaIdent);
          Writer.WriteStr(Ident);
        }
        break;
      }
      case rt::tkFloat: {
        const double D = V.ToDouble();
        Writer.WritePropName(P->Name);
        Writer.WriteValue(rt::vaDouble);
        Writer.Stream().WriteBuffer(&D, 8);
        break;
      }
      case rt::tkString: case rt::tkLString: case rt::tkWString: case rt::tkUString: {
        const std::u16string S = V.ToUString();
        if (S.empty()) break;
        Writer.WritePropName(P->Name);
        Writer.WriteString(S);
        break;
      }
      case rt::tkVariant:
        if (V.IsEmpty()) break;
        Writer.WritePropName(P->Name);
        if (V.IsNull()) Writer.WriteValue(rt::vaNull);
        else if (V.IsBoolean()) Writer.WriteBoolean(V.ToBoolean());
        else if (V.IsOrdinal()) Writer.WriteInteger(V.ToInt64());
        else if (V.IsFloat()) {
          const double D = V.ToDouble();
          Writer.WriteValue(rt::vaDouble);
          Writer.Stream().WriteBuffer(&D, 8);
        } else Writer.WriteString(V.ToUString());
        break;
      default:
        break;
    }
  }
}

// One value of the standard form; Ident is set for identifiers. Unknown kinds are skipped and
// give Empty.
rt::Variant ReadPlainValue(rt::TReader& Reader, std::string& Ident) {
  Ident.clear();
  switch (Reader.NextValue()) {
    case rt::vaInt8: case rt::vaInt16: case rt::vaInt32: case rt::vaInt64:
      return rt::Variant(static_cast<long long>(Reader.ReadInteger()));
    case rt::vaFalse: case rt::vaTrue:
      return rt::Variant(Reader.ReadBoolean());
    case rt::vaString: case rt::vaLString: case rt::vaWString: case rt::vaUTF8String:
      return rt::Variant(Reader.ReadString());
    case rt::vaIdent:
      Reader.ReadValue();
      Ident = Reader.ReadStr();
      return rt::Variant(Ident);
    case rt::vaNull:
      Reader.ReadValue();
      return rt::Variant::Null();
    case rt::vaDouble: {
      Reader.ReadValue();
      double D = 0;
      Reader.Stream().ReadBuffer(&D, 8);
      return rt::Variant(D);
    }
    default:
      Reader.SkipValue();
      return rt::Variant();
  }
}

std::u16string UnescapeOldChars(const std::u16string& S) {
  std::u16string R;
  for (std::size_t I = 0; I < S.size(); ++I) {
    if (S[I] == 1 && I + 1 < S.size()) R += static_cast<char16_t>(S[++I] + 128);
    else R += S[I];
  }
  return R;
}

void ReadItemProperties(rt::TReader& Reader, rt::TObject* Item) {
  while (!Reader.EndOfList()) {
    const std::string Name = Reader.ReadStr();
    std::string Ident;
    rt::Variant V = ReadPlainValue(Reader, Ident);
    const rt::TPropInfo* P = Item->ClassType()->FindProperty(Name);
    if (P == nullptr || !P->Set || V.IsEmpty()) continue;
    try {
      if (!Ident.empty() && P->Kind == rt::tkEnumeration) {
        const int N = P->EnumValue(Ident);
        if (N >= 0) P->Set(Item, P->TypeName == "Boolean" && P->EnumNames.empty() ? rt::Variant(N != 0) : rt::Variant(N));
      } else if (P->Kind != rt::tkClass && P->Kind != rt::tkMethod) {
        P->Set(Item, V);
      }
    } catch (const std::exception&) {
      // A value the property refuses is dropped, as in XML reading.
    }
  }
  Reader.ReadListEnd();
  // Old files kept characters above 127 as character 1 and the code less 128.
  for (const rt::TPropInfo* P : Item->ClassType()->PublishedProperties()) {
    if (!P->Get || !P->Set) continue;
    const bool OldString = P->Kind == rt::tkString || P->Kind == rt::tkLString || P->Kind == rt::tkWString;
    const rt::Variant V = P->Get(Item);
    if (OldString || (P->Kind == rt::tkVariant && V.IsString())) {
      const std::u16string S = V.ToUString();
      if (S.find(u'\x01') != std::u16string::npos) P->Set(Item, rt::Variant(UnescapeOldChars(S)));
    }
  }
}

} // namespace

void WriteCollectionToStream(rt::TCollection* Collection, rt::TWriter& Writer, TrepComponent* Component) {
  if (IsWritingXML(Component)) {
    TrepXMLSerializer S(nullptr);
    S.SetOwner(CollectionOwner(Component));
    Writer.WriteListBegin();
    for (int I = 0; I < Collection->Count(); ++I) {
      Writer.WriteListBegin();
      Writer.WriteString(S.ObjToXML(Collection->Items(I)));
      Writer.WriteListEnd();
    }
    Writer.WriteListEnd();
    return;
  }
  Writer.WriteValue(rt::vaCollection);
  for (int I = 0; I < Collection->Count(); ++I) {
    Writer.WriteListBegin();
    WriteItemProperties(Writer, Collection->Items(I));
    Writer.WriteListEnd();
  }
  Writer.WriteListEnd();
}

void ReadCollectionFromStream(rt::TCollection* Collection, rt::TReader& Reader, TrepComponent* Component) {
  if (Reader.NextValue() == rt::vaCollection) {
    Reader.ReadValue();
    Collection->Clear();
    while (!Reader.EndOfList()) {
      const rt::TValueType T = Reader.NextValue();
      if (T == rt::vaInt8 || T == rt::vaInt16 || T == rt::vaInt32) Reader.ReadInteger();  // item index
      Reader.ReadListBegin();
      ReadItemProperties(Reader, Collection->Add());
    }
    Reader.ReadListEnd();
    return;
  }
  Reader.ReadListBegin();
  Collection->Clear();
  TrepXMLSerializer S(nullptr);
  TrepComponent* Owner = CollectionOwner(Component);
  while (!Reader.EndOfList()) {
    Reader.ReadListBegin();
    const std::u16string Text = Reader.ReadString();
    S.ReadPersistentStr(Owner, Collection->Add(), Text);
    Reader.ReadListEnd();
  }
  Reader.ReadListEnd();
}
