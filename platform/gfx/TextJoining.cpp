/*
 * Tells whether the letters either side of a code unit offset join, asking FriBidi for the joining
 * type of the nearest character on each side that joining does not skip, with surrogate pairs
 * combined into one code point first.
 */
#include "platform/gfx/TextJoining.h"

#include <fribidi.h>

namespace gfx {

namespace {

bool IsHigh(char16_t C) { return C >= 0xD800 && C < 0xDC00; }
bool IsLow(char16_t C) { return C >= 0xDC00 && C < 0xE000; }

} // namespace

bool JoinsAcross(std::u16string_view Text, std::size_t At) {
  if (At == 0 || At >= Text.size()) return false;
  // Letters of joining scripts lie above U+0600; text below it joins nothing.
  if (Text[At - 1] < 0x600 && Text[At] < 0x600) return false;
  FriBidiJoiningType Before = FRIBIDI_JOINING_TYPE_U, After = FRIBIDI_JOINING_TYPE_U;
  // Walks back from At past skipped characters such as marks; if all are skipped, Before stays
  // skipped and the test below returns false.
  for (std::size_t I = At; I > 0;) {
    char32_t C = Text[--I];
    if (IsLow(static_cast<char16_t>(C)) && I > 0 && IsHigh(Text[I - 1]))
      C = 0x10000 + ((static_cast<char32_t>(Text[--I]) - 0xD800) << 10) + (C - 0xDC00);
    Before = fribidi_get_joining_type(C);
    if (!FRIBIDI_IS_JOIN_SKIPPED(Before)) break;
  }
  if (!FRIBIDI_JOINS_LEFT(Before) || FRIBIDI_IS_JOIN_SKIPPED(Before)) return false;
  // The same walk forward, reading a high surrogate followed by a low one as a single code point.
  for (std::size_t I = At; I < Text.size(); ++I) {
    char32_t C = Text[I];
    if (IsHigh(Text[I]) && I + 1 < Text.size() && IsLow(Text[I + 1]))
      C = 0x10000 + ((C - 0xD800) << 10) + (static_cast<char32_t>(Text[++I]) - 0xDC00);
    After = fribidi_get_joining_type(C);
    if (!FRIBIDI_IS_JOIN_SKIPPED(After)) break;
  }
  return FRIBIDI_JOINS_RIGHT(After) && !FRIBIDI_IS_JOIN_SKIPPED(After);
}

} // namespace gfx
