#pragma once
// A report read once from XML and then kept read-only, of which copies are made without the XML.
// Reading it records every step the read took: the objects made (class and parent), and each
// property set with its value already converted from the attribute text. A copy replays those
// steps onto a new report, so it calls the same setters in the same order as a read of the same
// XML would, minus the parsing, the name look-ups and the number conversions. Pictures are not
// decoded again: a copy's picture shares the prototype's graphic, whose bytes and pixels are
// immutable.
//
// A read that meets what the record does not replay (inherited objects, nested collections of
// the report, custom data, references to other objects, data kept outside the published
// properties, the compact forms of prepared objects) makes a prototype whose
// copies are read from the XML as before.
//
// The prototype is never changed after it is made, so copies may be made on several threads at
// the same time.
#include <memory>
#include <string>
#include <vector>

#include "platform/rt/Classes.h"
#include "platform/rt/TypInfo.h"
#include "platform/rt/Variants.h"

namespace gfx {
class TPicture;
}
class TrepReport;
class TrepXMLItem;
class TrepXMLSerializer;

// One step of a read: an object made, or a property of an object (or of one of its sub-objects)
// set.
struct TrepReadStep {
  enum TKind {
    skObject,      // Class made and placed under the object Parent
    skBound,       // Left, Top, Width or Height (Bound: 'l', 't', 'w', 'h') from Value
    skProperty,    // Prop set to Value
    skStringsText, // the string list's Text
    skWideText,    // the wide string list's Text
    skName,        // the component's Name (Text)
    skPicture,     // the picture takes Picture's graphic
  };
  TKind Kind = skProperty;
  // The object the step works on (skObject: the new object's parent), by the order it was made
  // in; 0 is the report.
  int Object = 0;
  rt::TClass Class = nullptr;
  // Sub-objects from the object to the target of the step, by the properties that give them.
  std::vector<const rt::TPropInfo*> Path;
  const rt::TPropInfo* Prop = nullptr;
  char Bound = 0;
  rt::Variant Value;
  std::string Text;
  std::u16string WideText;
  const gfx::TPicture* Picture = nullptr;
};

// What a serializer records while it reads (TrepXMLSerializer::Record).
struct TrepReadRecord {
  std::vector<TrepReadStep> Steps;
  // False once the read met something the steps cannot say.
  bool Replayable = true;
  // The object the attributes being read belong to, and the objects made so far.
  int Current = 0;
  std::vector<rt::TObject*> Objects;
};

class TrepReportPrototype {
public:
  // Reads the report from the document item Root, which must outlive the prototype (copies that
  // cannot be replayed read it again). Problems of the read are in the prototype's Errors, as a
  // read lists them.
  explicit TrepReportPrototype(const TrepXMLItem* Root);
  ~TrepReportPrototype();
  TrepReportPrototype(const TrepReportPrototype&) = delete;
  TrepReportPrototype& operator=(const TrepReportPrototype&) = delete;

  // Fills Report, a new report (no objects yet), as reading the XML into it would, its Errors
  // included.
  void CopyTo(TrepReport& Report) const;
  // The report as read; never to be changed.
  const TrepReport& Report() const { return *FReport; }
  // Whether copies are replayed (rather than read from the XML).
  bool Replayable() const { return FRecord.Replayable; }

private:
  const TrepXMLItem* FRoot;
  std::unique_ptr<TrepReport> FReport;
  TrepReadRecord FRecord;
  std::size_t FObjectCount = 0;
  std::vector<std::string> FErrors;
};

// Reads the document item Root into Report as a template file is read (nested properties
// handled, unknown properties listed in Errors), recording the steps when Record is given.
void repReadReportItem(TrepReport& Report, const TrepXMLItem* Root, TrepReadRecord* Record = nullptr);
