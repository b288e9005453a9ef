#pragma once
// An event's reply carries the form's markup in parts (cut between controls and grid rows), and
// of those only the ones the page does not hold already: the others are named by their places
// among the parts of the page's last reply. The page puts the whole markup together again and
// shows it as before, so what the browser shows does not depend on what was left out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// What the server remembers of one part the page holds: a hash of its text and its size.
struct TPartSig {
  std::uint64_t Hash = 0;
  std::size_t Size = 0;
  bool operator==(const TPartSig&) const = default;
};
using TPartSigs = std::vector<TPartSig>;

// The hash parts are compared by: 64 bits with a seed of the process's own, so that no text can be
// made to pass for another.
std::uint64_t TextHash(std::string_view text);

// Appends the JSON array of the markup's parts (html cut at `cuts`, ascending offsets): a part
// as a string, or a run of parts equal to parts of `held` (the page's, in order) as
// [first, count]. Without `held` every part goes as a string. Answers what the page holds
// afterwards.
TPartSigs AppendParts(std::string& out, std::string_view html, const std::vector<std::size_t>& cuts,
                      const TPartSigs* held);

}  // namespace web
