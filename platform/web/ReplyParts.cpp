/*
 * Cuts a form's markup into parts, hashes each part with a 64-bit hash seeded once per process,
 * and writes the reply's JSON array of parts. AppendParts hashes each piece between the cuts and
 * looks for an equal part among those the page holds. It checks the next expected place first,
 * then the same index, and only then a hash index built on the first miss. Consecutive matches
 * merge into [first,count] runs, and unmatched parts go as strings. The returned signatures become
 * `held` for the next reply.
 */
#include "platform/web/ReplyParts.h"

#include <sys/random.h>

#include <cstring>
#include <unordered_map>

#include "platform/web/Html.h"

namespace web {

namespace {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL, P2 = 0xC2B2AE3D27D4EB4FULL, P3 = 0x165667B19E3779F9ULL,
                        P4 = 0x85EBCA77C2B2AE63ULL, P5 = 0x27D4EB2F165667C5ULL;

// r must lie in 1..63, since a shift by 64 is undefined; the callers pass only such constants.
std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// memcpy allows unaligned reads; the word is taken in the machine's byte order.
std::uint64_t Read64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint64_t Round(std::uint64_t acc, std::uint64_t input) { return Rotl(acc + input * P2, 31) * P1; }

// A seed of the process's own: a user cannot make two texts that the hash takes for one.
std::uint64_t Seed() {
  static const std::uint64_t seed = [] {
    std::uint64_t s = 0;
    // A failed or short getrandom falls back to the fixed P5; the static is initialised once, even
    // across threads.
    if (getrandom(&s, sizeof s, 0) != static_cast<ssize_t>(sizeof s)) s = P5;
    return s;
  }();
  return seed;
}

// A 64-bit hash in four lanes of 32 bytes: every event hashes the whole markup of its form
// (tens of KB), so it has to go at memory speed.
std::uint64_t Hash(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const std::uint64_t seed = Seed();
  std::uint64_t h;
  // Texts of 32 bytes or more run through four lanes of 8-byte words; shorter ones start from seed
  // + P5.
  if (text.size() >= 32) {
    std::uint64_t v1 = seed + P1 + P2, v2 = seed + P2, v3 = seed, v4 = seed - P1;
    for (; p + 32 <= end; p += 32) {
      v1 = Round(v1, Read64(p));
      v2 = Round(v2, Read64(p + 8));
      v3 = Round(v3, Read64(p + 16));
      v4 = Round(v4, Read64(p + 24));
    }
    h = Rotl(v1, 1) + Rotl(v2, 7) + Rotl(v3, 12) + Rotl(v4, 18);
    for (std::uint64_t v : {v1, v2, v3, v4}) h = (h ^ Round(0, v)) * P1 + P4;
  } else {
    h = seed + P5;
  }
  // The 0 to 31 bytes left go as whole 8-byte words, then single bytes: 45 bytes make one block,
  // one word and five bytes.
  h += text.size();
  for (; p + 8 <= end; p += 8) h = Rotl(h ^ Round(0, Read64(p)), 27) * P1 + P4;
  for (; p < end; ++p) h = Rotl(h ^ (static_cast<unsigned char>(*p) * P5), 11) * P1;
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  h ^= h >> 32;
  return h;
}

// Digits are written backwards from the buffer's end; the do-while writes "0" for zero, and 24
// chars hold any 64-bit value.
void AppendNumber(std::string& out, std::size_t n) {
  char buf[24];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

}  // namespace

std::uint64_t TextHash(std::string_view text) { return Hash(text); }

TPartSigs AppendParts(std::string& out, std::string_view html, const std::vector<std::size_t>& cuts,
                      const TPartSigs* held) {
  TPartSigs now;
  now.reserve(cuts.size() + 1);
  // Where each held part stands, built only when the parts no longer follow in the same order.
  std::unordered_map<std::uint64_t, std::size_t> where;
  bool indexed = false;
  // expected is the index after the last matched held part, so parts that keep their order match
  // with one comparison each.
  std::size_t runFirst = 0, runCount = 0, expected = 0;
  bool any = false;
  auto separate = [&] {
    if (any) out += ',';
    any = true;
  };
  auto endRun = [&] {
    if (runCount == 0) return;
    separate();
    out += '[';
    AppendNumber(out, runFirst);
    out += ',';
    AppendNumber(out, runCount);
    out += ']';
    runCount = 0;
  };
  out += '[';
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    // Cuts past the end are clamped, and the last round takes the rest of html; repeated cuts give
    // empty parts, which are skipped.
    const std::size_t to = i < cuts.size() ? std::min(cuts[i], html.size()) : html.size();
    if (to <= from) continue;
    const std::string_view text = html.substr(from, to - from);
    from = to;
    const TPartSig sig{Hash(text), text.size()};
    const std::size_t index = now.size();
    now.push_back(sig);
    std::size_t found = SIZE_MAX;
    if (held) {
      if (expected < held->size() && (*held)[expected] == sig) {
        found = expected;
      } else if (index < held->size() && (*held)[index] == sig) {
        found = index;
      } else {
        if (!indexed) {
          // Filled from the last index down, so a hash found more than once maps to its earliest
          // part.
          for (std::size_t k = held->size(); k-- > 0;) where[(*held)[k].Hash] = k;
          indexed = true;
        }
        const auto it = where.find(sig.Hash);
        // The whole signature is compared, size included, not only the hash.
        if (it != where.end() && (*held)[it->second] == sig) found = it->second;
      }
    }
    if (found == SIZE_MAX) {
      endRun();
      separate();
      AppendJsonString(out, text);
      continue;
    }
    expected = found + 1;
    // Matches at 3, 4 and 5, a new text, then 6 write [3,3],"text",[6,1].
    if (runCount > 0 && runFirst + runCount == found) {
      ++runCount;
    } else {
      endRun();
      runFirst = found;
      runCount = 1;
    }
  }
  endRun();
  out += ']';
  return now;
}

}  // namespace web
