#pragma once
// The cent halves 0.005, 0.015, ... 2.995 and the cents each one's double holds, found apart from
// any decimal conversion, to check what the number formats print against.
#include <bit>
#include <cstdint>
#include <string>

namespace centhalves {

// The cent halves are Mills/1000 for Mills = kFirst, kFirst + kStep, ... below kEnd.
constexpr int kFirst = 5, kStep = 10, kEnd = 3000;

// The cents the double nearest Mills/1000 holds (Mills an odd multiple of 5, below 2^12),
// rounded half away from zero: the double's bits m × 2^-s set against Mills/1000 in whole
// numbers, m × 1000 against Mills × 2^s.
inline std::string Cents(int Mills) {
  const auto Bits = std::bit_cast<std::uint64_t>(Mills / 1000.0);
  const int BiasedExp = static_cast<int>(Bits >> 52);  // a positive normal double
  const unsigned __int128 M = (Bits & ((1ULL << 52) - 1)) | (1ULL << 52);
  const int Shift = 1075 - BiasedExp;
  const bool NotBelow = M * 1000 >= static_cast<unsigned __int128>(Mills) << Shift;
  const int Cents = (NotBelow ? Mills + 5 : Mills - 5) / 10;
  return std::to_string(Cents / 100) + "." + std::to_string(100 + Cents % 100).substr(1);
}

} // namespace centhalves
