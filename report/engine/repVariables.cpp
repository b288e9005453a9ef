/*
 * Keeps the report's variables in one ordered collection, in which each header opens a category
 * that runs up to the next header. Name lookups walk the list from the front with letter case
 * ignored, so the first match wins. Category operations find the header first, then walk forward
 * until the next header. Loading clears the list and fills it from the root's "item" children
 * through the XML serializer; saving writes one such child per variable. TrepArray reuses the same
 * variable items as a map keyed by a value's text.
 */
#include "report/engine/repVariables.h"

#include <memory>

#include "platform/rt/Unicode.h"
#include "report/engine/repXMLSerializer.h"

namespace {

// A header is known only by its leading blank, so an empty name is never a header.
bool IsHeader(const TrepVariable* V) { return !V->Name.empty() && V->Name[0] == ' '; }

bool SameText(std::string_view A, std::string_view B) { return rt::Utf8CompareText(A, B) == 0; }

} // namespace

rt::TClass TrepVariable::ClassInfo() {
  rt::TPropInfo Value("Value", rt::tkVariant, "Variant");
  Value.Get = [](rt::TObject* O) { return static_cast<TrepVariable*>(O)->Value; };
  Value.Set = [](rt::TObject* O, const rt::Variant& V) { static_cast<TrepVariable*>(O)->Value = V; };
  // Value's accessors are made on every call, but only the first call's copy goes into the static
  // Info.
  static const rt::TClassInfo Info("TrepVariable", rt::TObject::ClassInfo(), {},
      {rt::TPropInfo::Field<TrepVariable>("Name", rt::tkUString, "", &TrepVariable::Name), Value});
  return &Info;
}

std::string TrepVariable::GetInheritedName() const {
  return Name.empty() ? TrepCollectionItem::GetInheritedName() : Name;
}

void TrepVariable::Assign(const rt::TObject* Source) {
  if (auto* S = dynamic_cast<const TrepVariable*>(Source)) {
    Name = S->Name;
    Value = S->Value;
    FIsInherited = S->FIsInherited;
  }
}

rt::TClass TrepVariables::ClassInfo() {
  static const rt::TClassInfo Info("TrepVariables", rt::TCollection::ClassInfo(), [] { return new TrepVariables; });
  return &Info;
}

TrepVariables::TrepVariables() : TrepCollection([](rt::TCollection* C) { return new TrepVariable(C); }) {}

int TrepVariables::IndexOf(std::string_view Name) const {
  for (int I = 0; I < Count(); ++I)
    if (SameText(Items(I)->Name, Name)) return I;
  return -1;
}

rt::Variant TrepVariables::Variables(std::string_view Name) const {
  const int I = IndexOf(Name);
  return I < 0 ? rt::Variant::Null() : Items(I)->Value;
}

void TrepVariables::SetVariables(std::string_view Name, const rt::Variant& Value) {
  const int I = IndexOf(Name);
  // A missing name is appended at the end, outside any category; only a new variable gets the
  // name, so an existing one keeps its own letter case.
  TrepVariable* V = I < 0 ? Add() : Items(I);
  if (I < 0) V->Name = Name;
  V->Value = Value;
}

int TrepVariables::FindCategory(std::string_view Category) const {
  const std::string Header = " " + std::string(Category);
  for (int I = 0; I < Count(); ++I)
    if (IsHeader(Items(I)) && SameText(Items(I)->Name, Header)) return I;
  return -1;
}

void TrepVariables::AddVariable(std::string_view ACategory, std::string_view AName, const rt::Variant& AValue) {
  int At = FindCategory(ACategory);
  if (At < 0) return;
  // At passes the header and the category's variables, stopping on the next header or on Count();
  // with headers at 0 and 3 and variables at 1 and 2, At becomes 3 and the new variable goes
  // before the second header.
  for (++At; At < Count() && !IsHeader(Items(At));) ++At;
  // The name is searched in the whole list, so a variable of that name in another category gets
  // the value and stays where it is.
  if (const int I = IndexOf(AName); I >= 0) {
    Items(I)->Value = AValue;
    return;
  }
  TrepVariable* V = At >= Count() ? Add() : Insert(At);
  V->Name = AName;
  V->Value = AValue;
}

void TrepVariables::DeleteCategory(std::string_view Name) {
  const int At = FindCategory(Name);
  if (At < 0) return;
  Delete(At);
  while (At < Count() && !IsHeader(Items(At))) Delete(At);
}

void TrepVariables::DeleteVariable(std::string_view Name) {
  if (const int I = IndexOf(Name); I >= 0) Delete(I);
}

void TrepVariables::GetCategoriesList(rt::TStrings& List, bool ClearList) const {
  if (ClearList) List.Clear();
  for (int I = 0; I < Count(); ++I)
    if (IsHeader(Items(I))) List.Add(Items(I)->Name.substr(1, 255));
}

void TrepVariables::GetVariablesList(std::string_view Category, rt::TStrings& List) const {
  List.Clear();
  int I = 0;
  if (!Category.empty()) {
    I = FindCategory(Category);
    if (I < 0) return;
    ++I;
  }
  // An empty name also ends the walk, so variables after an unnamed one are not listed.
  for (; I < Count() && !Items(I)->Name.empty() && !IsHeader(Items(I)); ++I) List.Add(Items(I)->Name);
}

void TrepVariables::LoadFromFile(const std::string& FileName) {
  rt::TFileStream Stream(FileName, rt::fmOpenRead);
  LoadFromStream(Stream);
}

void TrepVariables::LoadFromStream(rt::TStream& Stream) {
  Clear();
  TrepXMLDocument Doc;
  Doc.LoadFromStream(Stream);
  // A root of another name leaves the list empty, since Clear has already run.
  if (SameText(Doc.Root()->Name(), "variables")) LoadFromXMLItem(Doc.Root(), Doc.OldVersion());
}

void TrepVariables::LoadFromXMLItem(TrepXMLItem* Item, bool OldXMLFormat) {
  Clear();
  TrepXMLSerializer S(nullptr);
  S.SetOldFormat(OldXMLFormat);
  for (int I = 0; I < Item->Count(); ++I)
    if (SameText(Item->Items(I)->Name(), "item")) S.XMLToObj(Item->Items(I)->Text(), Add());
}

void TrepVariables::SaveToFile(const std::string& FileName) const {
  rt::TFileStream Stream(FileName, rt::fmCreate);
  SaveToStream(Stream);
}

void TrepVariables::SaveToStream(rt::TStream& Stream) const {
  TrepXMLDocument Doc;
  Doc.SetAutoIndent(true);
  Doc.Root()->SetName("variables");
  SaveToXMLItem(Doc.Root());
  Doc.SaveToStream(Stream);
}

void TrepVariables::SaveToXMLItem(TrepXMLItem* Item) const {
  TrepXMLSerializer S(nullptr);
  // Headers are written as ordinary items in list order, so the categories come back on loading.
  for (int I = 0; I < Count(); ++I) Item->Add("item")->SetText(S.ObjToXML(Items(I)));
}

rt::TClass TrepArray::ClassInfo() {
  static const rt::TClassInfo Info("TrepArray", rt::TCollection::ClassInfo(), [] { return new TrepArray; });
  return &Info;
}

TrepArray::TrepArray() : rt::TCollection([](rt::TCollection* C) { return new TrepVariable(C); }) {}

int TrepArray::IndexOf(const rt::Variant& Name) const {
  // Entries are compared by text, so the number 1 and the string "1" name the same entry.
  const std::string N = rt::VarToStr(Name);
  for (int I = 0; I < Count(); ++I)
    if (SameText(Items(I)->Name, N)) return I;
  return -1;
}

rt::Variant TrepArray::Variables(const rt::Variant& Index) const {
  const int I = IndexOf(Index);
  return I < 0 ? rt::Variant::Null() : Items(I)->Value;
}

void TrepArray::SetVariables(const rt::Variant& Index, const rt::Variant& Value) {
  const int I = IndexOf(Index);
  TrepVariable* V = I < 0 ? static_cast<TrepVariable*>(Add()) : Items(I);
  if (I < 0) V->Name = rt::VarToStr(Index);
  V->Value = Value;
}
