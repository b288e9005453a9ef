#include "webapp/SizingTemplate.h"

#include <cstddef>
#include <memory>

#include "platform/rt/Budget.h"
#include "report/engine/repClass.h"
#include "report/engine/repPrototype.h"
#include "report/engine/repXML.h"

namespace webapp {

extern const unsigned char SizingReportXML[];
extern const std::size_t SizingReportXMLSize;

const TrepXMLDocument& SizingTemplateDocument() {
  static const std::unique_ptr<TrepXMLDocument> Doc = [] {
    // The template's classes must be known before any session reads it.
    repClassInitialization();
    auto D = std::make_unique<TrepXMLDocument>();
    rt::TMemoryStream S;
    S.WriteBuffer(SizingReportXML, static_cast<std::int64_t>(SizingReportXMLSize));
    S.SetPosition(0);
    D->LoadFromStream(S);
    return D;
  }();
  return *Doc;
}

const TrepReportPrototype& SizingTemplatePrototype() {
  // Never freed: copies' pictures share its graphics, and nothing then depends on the order of
  // exit.
  // Its pictures are the server's, not those of the session that asked first.
  static const TrepReportPrototype* const Prototype = [] {
    rt::TClientScope NoClient({});
    return new TrepReportPrototype(SizingTemplateDocument().Root());
  }();
  return *Prototype;
}

void LoadSizingTemplate(TrepReport& Report) { SizingTemplatePrototype().CopyTo(Report); }

} // namespace webapp
