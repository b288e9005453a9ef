#pragma once
// Reading event replies as the page's script reads them: JSON strings, and the form's markup put
// together from a reply's parts.
#include <cstddef>
#include <string>
#include <vector>

namespace webtest {

// Decodes the JSON string literal that starts at pos (the opening quote).
inline std::string JsonString(const std::string& s, std::size_t pos, std::size_t* end = nullptr) {
  std::string out;
  std::size_t i = pos + 1;
  for (; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    const char e = s[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        const unsigned cp = static_cast<unsigned>(std::stoul(s.substr(i + 1, 4), nullptr, 16));
        if (cp < 0x80) {
          out += static_cast<char>(cp);
        } else {
          out += "?";
        }
        i += 4;
        break;
      }
      default: out += e;
    }
  }
  if (end) *end = i + 1;
  return out;
}

// The parts of the form's markup as the page keeps them between replies.
class TPartsPage {
public:
  std::vector<std::string> Parts;
  // Texts that the last reply carried, and parts it only named.
  std::size_t Sent = 0, Named = 0;

  // Takes the JSON array at pos ("[" of a reply's "parts"): texts, and [first, count] runs of
  // the parts held. False when a run names parts the page does not hold.
  bool Take(const std::string& json, std::size_t pos) {
    std::vector<std::string> now;
    Sent = Named = 0;
    std::size_t i = pos + 1;
    while (i < json.size() && json[i] != ']') {
      if (json[i] == ',') {
        ++i;
      } else if (json[i] == '"') {
        now.push_back(JsonString(json, i, &i));
        ++Sent;
      } else if (json[i] == '[') {
        std::size_t used = 0;
        const std::size_t first = std::stoul(json.substr(i + 1), &used);
        i += 2 + used;
        const std::size_t count = std::stoul(json.substr(i), &used);
        i += used + 1;
        if (first + count > Parts.size()) return false;
        for (std::size_t k = first; k < first + count; ++k) now.push_back(Parts[k]);
        Named += count;
      } else {
        return false;
      }
    }
    Parts = std::move(now);
    return true;
  }

  std::string Html() const {
    std::string out;
    for (const std::string& p : Parts) out += p;
    return out;
  }
};

}  // namespace webtest
