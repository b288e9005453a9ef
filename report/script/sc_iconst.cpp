/*
 * Defines the script engine's compile-time message texts as modifiable process-wide strings, plus
 * a helper that puts one argument into a message's first "%s" placeholder.
 */
#include "report/script/sc_iconst.h"

std::string SLangNotFound = "Language '%s' not found";
std::string SInvalidLanguage = "Invalid language definition";
std::string SIdRedeclared = "Identifier redeclared: ";
std::string SUnknownType = "Unknown type: ";
std::string SIncompatibleTypes = "Incompatible types";
std::string SIdUndeclared = "Undeclared identifier: ";
std::string SClassRequired = "Class type required";
std::string SIndexRequired = "Index required";
std::string SStringError = "Strings doesn't have properties or methods";
std::string SClassError = "Class %s does not have a default property";
std::string SArrayRequired = "Array type required";
std::string SVarRequired = "Variable required";
std::string SNotEnoughParams = "Not enough actual parameters";
std::string STooManyParams = "Too many actual parameters";
std::string SLeftCantAssigned = "Left side cannot be assigned to";
std::string SForError = "For loop variable must be numeric variable";
std::string SForVarAssigned = "Illegal assignment to for-loop variable \"%s\"";
std::string SConstAddress = "Can't take the address of constant expressions";
std::string SEventError = "Event handler must be a procedure";
std::string SUnterminatedComment = "Unterminated comment";
std::string SInvalidNumber = "Invalid number";

// A text without "%s" comes back unchanged, and a second "%s" stays as written; for example,
// SLangNotFound with "Basic" gives "Language 'Basic' not found".
std::string scFormatMessage(const std::string& Fmt, const std::string& Arg) {
  const std::size_t P = Fmt.find("%s");
  if (P == std::string::npos) return Fmt;
  // P + 2 skips both characters of the placeholder, and Arg is inserted as it is, so a "%s" inside
  // Arg is never replaced.
  return Fmt.substr(0, P) + Arg + Fmt.substr(P + 2);
}
