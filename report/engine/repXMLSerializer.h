#pragma once
// Report objects as XML: one element per component named after its class, one attribute per
// published property (sub-objects as dotted names), data kept outside the published properties
// as one hex attribute "PropData". References to other objects are written as names and
// resolved once the whole tree has been read. Problems met while reading (unknown classes, bad
// values) are collected in Errors, sorted and without duplicates; reading goes on.
//
// Floats are written with the runtime's number text ('.') and read with '.' or ','.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/rt/Classes.h"
#include "platform/rt/Collections.h"
#include "platform/rt/Streaming.h"
#include "platform/rt/TypInfo.h"
#include "report/engine/repClass.h"
#include "report/engine/repXML.h"

class TrepImagePixelBudget;
struct TrepReadRecord;

struct TrepFixupItem {
  rt::TObject* Obj = nullptr;
  const rt::TPropInfo* PropInfo = nullptr;
  // The referenced object's name as written.
  std::u16string Value;
};

// What one attribute does to the object its name ends on, decided from the name, the value and
// the classes of the objects on the way; made once, it can be applied to any object whose
// classes on that way are the same.
struct TrepAttributeAction {
  enum TKind : unsigned char {
    akNone,        // nothing
    akUnknown,     // names no property: reported
    akBounds,      // l, t, w, h
    akMemoText,    // the text of a prepared memo
    akStringsText, // the text of a string list
    akWideText,    // the text of a wide-string list
    akParaBreak,   // a prepared memo's paragraph flag
    akPicture,     // picture data, read at each application
    akPropData,    // defined data, read at each application
    akName,
    akProperty,    // a published property set to Value
    akFixup,       // a reference, resolved after the object
    akText         // applied from its text each time (its value does not convert)
  };
  TKind Kind = akNone;
  std::string Name;   // as written, dots included
  std::u16string Raw; // the value as written
  // The sub-object property of each dotted segment, with the class of the object it is read from.
  std::vector<std::pair<const rt::TPropInfo*, const std::type_info*>> Path;
  const std::type_info* Target = nullptr;  // the class of the object the name ends on
  const rt::TPropInfo* Prop = nullptr;
  char Which = 0;
  // The value converted for the kind.
  struct TValue {
    bool Flag = false;
    double Number = 0;
    std::u16string Text;
    std::string Text8;
    rt::Variant Value;
  } V;
};

// The text of an object ("ClassName attributes"), read once for reading many objects from it
// followed by attributes of their own (the source object of every copy on a prepared page):
// names are looked up and values converted in advance, and each object ends as ReadComponentStr
// would leave it. A text that cannot be prepared is read as text.
class TrepPreparedAttributes {
public:
  TrepPreparedAttributes(std::u16string_view S, bool OldFormat);
  const std::u16string& Text() const { return FText; }

private:
  friend class TrepXMLSerializer;
  std::u16string FText;
  bool FOldFormat = false;
  bool FReady = false;
  rt::TClass FClass = nullptr;
  std::vector<TrepAttributeAction> FActions;
  // Names of the attributes read after the text, decided on the first object that had them.
  std::vector<std::pair<std::u16string, TrepAttributeAction>> FMore;
  static constexpr std::size_t MaxMoreNames = 64;
};

using TrepGetAncestorEvent = std::function<void(const std::string& ComponentName, TrepComponent*& Ancestor)>;
using TrepGetCustomDataEvent = std::function<void(TrepXMLItem* XMLItem)>;
using TrepSaveCustomDataEvent = std::function<void(TrepXMLItem* XMLItem)>;

class TrepXMLSerializer : public rt::TObject {
public:
  // Stream (may be nullptr when only the item and string forms are used) is not owned.
  explicit TrepXMLSerializer(rt::TStream* Stream);
  ~TrepXMLSerializer() override;
  TrepXMLSerializer(const TrepXMLSerializer&) = delete;
  TrepXMLSerializer& operator=(const TrepXMLSerializer&) = delete;

  // Limits on a document read from a stream (a template, a component's stream), checked while
  // its XML is read and before any object is made of it: a document past one is refused whole
  // (TrepInvalidXMLException naming them). Every element becomes an object of a few kilobytes,
  // so the element count bounds the memory the objects take; the templates we ship hold a few
  // hundred.
  static constexpr int MaxDocumentElements = 50000;
  // Attribute text of one element (a memo's text with its other properties), in characters.
  static constexpr std::size_t MaxElementTextChars = std::size_t{4} << 20;

  // The attribute text of Obj: properties that differ from Ancestor's (or, without one, from
  // their defaults), each preceded by a blank; Add prefixes every name.
  std::u16string ObjToXML(rt::TObject* Obj, const std::string& Add = "", rt::TObject* Ancestor = nullptr);
  // Applies an attribute text to Obj; references wait in Fixups.
  void XMLToObj(std::u16string_view S, rt::TObject* Obj);

  // Into XMLItem, or as a whole document on Stream when XMLItem is nullptr.
  void WriteRootComponent(TrepComponent* Root, bool SaveChildren = true, TrepXMLItem* XMLItem = nullptr,
                          bool Streaming = false);
  // From XMLItem, or from a document on Stream; TrepInvalidXMLException for malformed XML.
  void ReadRootComponent(TrepComponent* Root, TrepXMLItem* XMLItem = nullptr);

  // One object as a single self-closing element directly on Stream (no header).
  void WriteComponent(TrepComponent* C, TrepComponent* Ancestor = nullptr);
  TrepComponent* ReadComponent(TrepComponent* Root);
  // The class name followed by the attribute text.
  std::u16string WriteComponentStr(TrepComponent* C, TrepComponent* Ancestor = nullptr);
  // A new object of the named class owned by Root; nullptr for a blank text, rt::EClassNotFound
  // for an unregistered class. The caller owns the object when Root is nullptr.
  TrepComponent* ReadComponentStr(TrepComponent* Root, std::u16string_view S, bool DontFixup = false);
  // ReadComponentStr(nullptr, Prepared.Text() + u" " + More, DontFixup), without reading the
  // prepared text again.
  TrepComponent* ReadPrepared(TrepPreparedAttributes& Prepared, std::u16string_view More, bool DontFixup);
  // Applies S to Obj and resolves its references at once.
  void ReadPersistentStr(TrepComponent* Root, rt::TObject* Obj, std::u16string_view S);
  // Appends copies of the pending references; nothing when FixList is nullptr.
  void CopyFixupList(std::vector<TrepFixupItem>* FixList) const;

  rt::TStringList& Errors() { return *FErrors; }
  TrepComponent* Owner() const { return FOwner; }
  void SetOwner(TrepComponent* Value) { FOwner = Value; }
  rt::TStream* Stream() const { return FStream; }
  const std::vector<TrepFixupItem>& Fixups() const { return FFixups; }
  bool OldFormat() const { return FOldFormat; }
  void SetOldFormat(bool Value) { FOldFormat = Value; }

  bool SerializeDefaultValues = false;
  bool SaveAncestorOnly = false;
  bool IgnoreName = false;
  bool HandleNestedProperties = false;
  // Attributes that name no property of their object are listed in Errors (templates).
  bool ReportUnknownProperties = false;
  TrepGetAncestorEvent OnGetAncestor;
  TrepGetCustomDataEvent OnGetCustomDataEvent;
  TrepSaveCustomDataEvent OnSaveCustomDataEvent;
  // Each picture read is checked against this (when set); one that declares too many pixels is
  // left out.
  TrepImagePixelBudget* ImagePixels = nullptr;
  // When set, a whole read (ReadRootComponent) records its steps here for copies to replay.
  TrepReadRecord* Record = nullptr;

private:
  void WriteElement(TrepComponent* C, TrepXMLItem* Item, bool IsRoot, bool SaveChildren, bool Streaming);
  void ReadElement(TrepXMLItem* Item, TrepComponent* Parent, TrepComponent* Root,
                   std::vector<TrepComponent*>& Loaded);
  void WriteProperty(std::u16string& Out, rt::TObject* Obj, rt::TObject* Ancestor, const rt::TPropInfo& P,
                     const std::string& Add);
  void WriteDefinedProperties(std::u16string& Out, rt::TObject* Obj, rt::TObject* Ancestor, const std::string& Add);
  friend class TrepPreparedAttributes;
  void ApplyAttribute(rt::TObject* Obj, const std::string& Name, std::u16string_view Value);
  // Decides what the attribute does (raising for a value that does not convert); the object the
  // name ends on, or nullptr when the attribute does nothing to any object.
  rt::TObject* ResolveAttribute(rt::TObject* Obj, const std::string& FullName, std::u16string_view Value,
                                TrepAttributeAction& A) const;
  // The part of ResolveAttribute that depends on the name and the classes only, and the part that
  // converts the value (raising for a value that does not convert).
  rt::TObject* ResolveName(rt::TObject* Obj, const std::string& FullName, TrepAttributeAction& A) const;
  void ConvertValue(const TrepAttributeAction& A, const std::string& FullName, std::u16string_view Value,
                    TrepAttributeAction::TValue& V) const;
  // Whether Value, a memo's text A reads from an old file, may stand for other characters than written.
  bool OldFormatMemo(const TrepAttributeAction& A, std::u16string_view Value) const;
  // Adds the step an applied attribute took to Record (Target: the picture it read), or marks the
  // record as one a copy cannot replay.
  void RecordStep(const TrepAttributeAction& A, rt::TObject* Target);
  void Act(const TrepAttributeAction& A, const TrepAttributeAction::TValue& V, rt::TObject* Target,
           std::u16string_view Value);
  // Where a prepared action's name ends in Obj: on Target, at a missing sub-object as it did
  // where it was prepared (the attribute does nothing), or on a way whose classes differ.
  enum class TPreparedWay { Found, Nowhere, Differs };
  static TPreparedWay PreparedTarget(const TrepAttributeAction& A, rt::TObject* Obj, rt::TObject*& Target);
  void ApplyPrepared(const TrepAttributeAction& A, rt::TObject* Obj);
  // Place: the attribute's place among the object's own, where its name usually stands in the
  // names decided so far.
  void ApplyMore(TrepPreparedAttributes& Prepared, std::u16string_view NameText, std::u16string_view Value,
                 rt::TObject* Obj, std::size_t Place);
  void ReadPropData(rt::TObject* Target, std::u16string_view Value);
  void ReadPicture(gfx::TPicture& Picture, std::u16string_view Value);
  void UnknownProperty(rt::TObject* Obj, const std::string& FullName);
  TrepComponent* FindByName(const std::string& Name);
  void ResolveFixups(bool DontFixup);
  void AddError(const std::string& Text);

  rt::TStream* FStream;
  TrepComponent* FOwner = nullptr;
  std::unique_ptr<rt::TStringList> FErrors;
  std::vector<TrepFixupItem> FFixups;
  bool FOldFormat = false;
};

// Collections as child elements: an element Name under ParentItem with one "item" child per
// item. Items of a named collection carry the inherited name of their ancestor item (when
// Ancestor has one) and, when they store it, their unique index "uin". References inside the
// items are resolved against Component's report.
void WriteCollectionToXML(rt::TCollection* Collection, const std::string& Name, TrepXMLItem* ParentItem,
                          rt::TCollection* Ancestor, TrepComponent* Component);
// Appends one new item per child element. With MatchInherited (an inherited report reading its
// differences) an element whose InheritedName names an item already there is read onto it.
void ReadCollectionFromXML(rt::TCollection* Collection, TrepXMLItem* Item, TrepComponent* Component,
                           bool MatchInherited = false);

// Collections inside a component stream. While Component is being saved as XML the items travel
// as their attribute texts in a list; otherwise in the standard collection form. Reading takes
// either form; items of the standard form get their old-style 8-bit escapes (character 1
// followed by c for c + 128) turned back into characters, in every string property except
// Unicode ones.
void WriteCollectionToStream(rt::TCollection* Collection, rt::TWriter& Writer, TrepComponent* Component);
void ReadCollectionFromStream(rt::TCollection* Collection, rt::TReader& Reader, TrepComponent* Component);
// True while a serialiser writes Component (its own properties and defined data).
bool IsWritingXML(const rt::TObject* Component);
