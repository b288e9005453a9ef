#pragma once
// Joining across a change of formatting: a word of a joining script (Arabic, Syriac, N'Ko,
// Mongolian ...) whose letters are drawn in runs of different formatting keeps the forms the
// whole word gives them when each run carries a zero width joiner where its letters join the
// next run's (the joiner draws nothing and has no width).
#include <cstddef>
#include <string_view>

namespace gfx {

inline constexpr char16_t ZeroWidthJoiner = 0x200D;

// Whether the letters either side of the place At (a code unit offset) in Text join: the last
// letter before it (marks skipped) joins towards the next one and the first letter after it
// towards the one before.
bool JoinsAcross(std::u16string_view Text, std::size_t At);

} // namespace gfx
