#pragma once
// The sizing report's template ships inside the program (data/report/SizingReport.xml). It is
// read once per process into a prototype; each report run copies the prototype, which costs the
// objects only (no parsing, and the header pictures' pixels are shared).
#include <string>

class TrepReport;
class TrepReportPrototype;
class TrepXMLDocument;

namespace webapp {

// The parsed template, shared read-only by every session. Made on first use (thread-safe).
const TrepXMLDocument& SizingTemplateDocument();
// The template read once, kept read-only for the life of the process. Made on first use
// (thread-safe).
const TrepReportPrototype& SizingTemplatePrototype();
// Fills an empty report with a copy of the template's pages and objects, as reading the
// document into it would (problems met go to its Errors).
void LoadSizingTemplate(TrepReport& Report);

} // namespace webapp
