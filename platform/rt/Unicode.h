#pragma once
// UTF-8 <-> UTF-16 conversion and letter case of UTF-16 text. The sizing side keeps UTF-8
// std::string; the script engine counts and indexes characters in UTF-16 code units, as report
// texts do, so its string values are std::u16string.
#include <string>
#include <string_view>

namespace rt {

// Malformed input becomes U+FFFD; nothing is dropped silently and nothing throws.
std::u16string Utf8ToUtf16(std::string_view S);
std::string Utf16ToUtf8(std::u16string_view S);
// Utf8ToUtf16(Utf16ToUtf8(S)) in one pass: S with each lone surrogate made U+FFFD.
std::u16string Utf16RoundTrip(std::u16string_view S);

// The system's 8-bit code page: Windows western (1252). Bytes that code page leaves undefined
// (81, 8D, 8F, 90, 9D) map to the control characters of the same value and back; characters it
// lacks become '?' (a surrogate pair one '?').
std::u16string AnsiToUtf16(std::string_view S);
std::string Utf16ToAnsi(std::u16string_view S);

// Letter case over all of Unicode, by the simple (one letter to one letter) mappings of the
// Unicode character database; code points, not code units, so surrogate pairs map as the
// letters they encode. A mapping that would change how many UTF-16 units a letter takes is not
// made: lengths and indexes never change.
char32_t UpperCodePoint(char32_t C);
char32_t LowerCodePoint(char32_t C);
// One code unit alone (a surrogate half is left as it is).
char16_t WideUpperChar(char16_t C);
char16_t WideLowerChar(char16_t C);
std::u16string WideUpperCase(std::u16string_view S);
std::u16string WideLowerCase(std::u16string_view S);
// <0, 0, >0, letter case ignored: letters are compared by code point after case folding
// (upper case of the lower case), so the title-case, final and dotless forms equal their
// capitals; ASCII compares as its capitals.
int WideCompareText(std::u16string_view S1, std::u16string_view S2);

// The same letter case rules on UTF-8 text (used for script names).
std::string Utf8UpperCase(std::string_view S);
std::string Utf8LowerCase(std::string_view S);
int Utf8CompareText(std::string_view S1, std::string_view S2);

} // namespace rt
