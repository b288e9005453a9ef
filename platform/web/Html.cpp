#include "platform/web/Html.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/rt/SysUtils.h"

namespace web {

std::string ColorToCss(TColor color) {
  std::string out;
  AppendColorCss(out, color);
  return out;
}

void AppendColorCss(std::string& out, TColor color) {
  if (color == clNone || color < 0) return;
  static const char* hex = "0123456789abcdef";
  const unsigned c = static_cast<unsigned>(color);
  const char css[7] = {'#', hex[(c >> 4) & 15], hex[c & 15], hex[(c >> 12) & 15], hex[(c >> 8) & 15],
                       hex[(c >> 20) & 15], hex[(c >> 16) & 15]};
  out.append(css, sizeof css);
}

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  // Most texts of a page need no escaping; they are copied in runs between special characters,
  // found by a table (a search for any of a set of characters tests the set for every byte).
  static const auto special = [] {
    std::array<bool, 256> t{};
    for (char c : std::string_view("&<>\"'")) t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!special[static_cast<unsigned char>(text[i])]) continue;
    out.append(text, start, i - start);
    switch (text[i]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += "&#39;"; break;
    }
    start = i + 1;
  }
  out.append(text, start);
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  AppendHtmlEscaped(out, text);
  return out;
}

std::string JsString(std::string_view text) {
  std::string out;
  AppendJsString(out, text);
  return out;
}

namespace {

// Line and paragraph separators (E2 80 A8, E2 80 A9) end a JavaScript string literal; other
// characters that begin with E2 stay as they are.
bool SeparatorAt(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9);
}

// The length each byte takes in a literal; 0 for E2, which depends on the bytes after it.
using TWidths = std::array<unsigned char, 256>;

// The literal's length is counted first and then written in place: a page has a quote every few
// characters, and appending it run by run cost a call for every one of them.
void AppendQuoted(std::string& out, std::string_view text, const TWidths& width) {
  static const char* hex = "0123456789abcdef";
  std::size_t length = 2;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned w = width[static_cast<unsigned char>(text[i])];
    if (w != 0) {
      length += w;
    } else if (SeparatorAt(text, i)) {
      length += 6;
      i += 2;
    } else {
      length += 1;
    }
  }
  const std::size_t at = out.size();
  out.resize(at + length);
  char* p = out.data() + at;
  *p++ = '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const unsigned char ch = static_cast<unsigned char>(c);
    const unsigned w = width[ch];
    if (w == 1 || (w == 0 && !SeparatorAt(text, i))) {
      *p++ = c;
      continue;
    }
    *p++ = '\\';
    if (w == 0) {
      std::memcpy(p, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "u2028" : "u2029", 5);
      p += 5;
      i += 2;
      continue;
    }
    switch (c) {
      case '"': *p++ = '"'; break;
      case '\\': *p++ = '\\'; break;
      case '\n': *p++ = 'n'; break;
      case '\r': *p++ = 'r'; break;
      case '\t': *p++ = 't'; break;
      default:
        std::memcpy(p, "u00", 3);
        p[3] = hex[ch >> 4];
        p[4] = hex[ch & 15];
        p += 5;
    }
  }
  *p = '"';
}

// What JSON itself needs escaped: quotes, backslashes and control characters.
TWidths JsonWidths() {
  TWidths t{};
  t.fill(1);
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 6;
  for (char c : std::string_view("\"\\\n\r\t")) t[static_cast<unsigned char>(c)] = 2;
  return t;
}

}  // namespace

void AppendJsString(std::string& out, std::string_view text) {
  // Besides JSON's own, whatever could end an enclosing script element or a JavaScript literal.
  static const TWidths width = [] {
    TWidths t = JsonWidths();
    for (char c : std::string_view("<>&'\x7F")) t[static_cast<unsigned char>(c)] = 6;
    t[0xE2] = 0;
    return t;
  }();
  AppendQuoted(out, text, width);
}

void AppendJsonString(std::string& out, std::string_view text) {
  static const TWidths width = JsonWidths();
  AppendQuoted(out, text, width);
}

std::string UrlEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const unsigned char ch = static_cast<unsigned char>(c);
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
        ch == '_' || ch == '.' || ch == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

namespace {
void PercentByte(std::string& out, unsigned char b) {
  static const char* hex = "0123456789ABCDEF";
  out += '%';
  out += hex[b >> 4];
  out += hex[b & 15];
}

bool CookieSafe(unsigned char ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) return true;
  switch (ch) {
    case '*': case '@': case '.': case '_': case '-': case '$': case '!': case '\'': case '(': case ')':
      return true;
    default:
      return false;
  }
}
}  // namespace

std::string CookieEncode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    if (ch == ' ') {
      out += '+';
    } else if (ch < 0x80) {
      if (CookieSafe(ch)) out += static_cast<char>(ch);
      else PercentByte(out, ch);
    } else if ((ch == 0xC2 || ch == 0xC3) && i + 1 < s.size() &&
               (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      // U+0080..U+00FF travel as their single 8-bit code.
      PercentByte(out, static_cast<unsigned char>(((ch & 0x03) << 6) | (s[i + 1] & 0x3F)));
      ++i;
    } else {
      PercentByte(out, ch);
    }
  }
  return out;
}

bool HiddenNameChar(char32_t c) {
  return c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

namespace {

// The code point of the UTF-8 sequence at s[i] and its length; a byte that starts no valid
// sequence is taken alone (as U+FFFD).
std::pair<char32_t, std::size_t> NextCodePoint(std::string_view s, std::size_t i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  const std::size_t n = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (t & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are no characters.
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c < 0xE000))
    return {0xFFFD, 1};
  return {c, n};
}

}  // namespace

std::string FileNameStem(std::string_view text, std::size_t maxChars) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size() && chars < maxChars;) {
    const auto [c, n] = NextCodePoint(text, i);
    const std::string_view bytes = text.substr(i, n);
    i += n;
    if (HiddenNameChar(c)) continue;
    const bool unsafe = c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFFFD ||
                        std::string_view("\"/\\:*?<>|;`'").find(static_cast<char>(c < 0x80 ? c : 0)) != std::string_view::npos;
    if (!unsafe) {
      out += bytes;
      ++chars;
    } else if (out.empty() || out.back() != '_') {
      out += '_';
      ++chars;
    }
  }
  const auto first = out.find_first_not_of(" .");
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of(" .");
  return out.substr(first, last - first + 1);
}

std::string CleanFileName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto [c, n] = NextCodePoint(name, i);
    const std::string_view bytes = name.substr(i, n);
    i += n;
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '/' || c == '\\' || c == ';' || c == '`' ||
        HiddenNameChar(c))
      continue;
    out += bytes;
  }
  // Leading and trailing blanks and dots make names that some systems refuse.
  const auto first = out.find_first_not_of(" .");
  if (first == std::string::npos) return "download";
  const auto last = out.find_last_not_of(" .");
  return out.substr(first, last - first + 1);
}

std::string ContentDisposition(bool attachment, std::string_view fileName) {
  const std::string clean = CleanFileName(fileName);
  std::string ascii;
  for (char c : clean) ascii += static_cast<unsigned char>(c) < 0x80 ? c : '_';
  std::string out = attachment ? "attachment" : "inline";
  out += "; filename=\"" + ascii + "\"";
  if (ascii != clean) out += "; filename*=UTF-8''" + UrlEncode(clean);
  return out;
}

std::string HexEncode(std::string_view bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const unsigned char ch = static_cast<unsigned char>(c);
    out += hex[ch >> 4];
    out += hex[ch & 15];
  }
  return out;
}

std::string NewRandomToken() {
  unsigned char buf[32];
  std::size_t got = 0;
  while (got < sizeof buf) {
    const ssize_t n = getrandom(buf + got, sizeof buf - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw rt::Exception("The system's random source is not available");
    }
    got += static_cast<std::size_t>(n);
  }
  return HexEncode(std::string_view(reinterpret_cast<const char*>(buf), sizeof buf));
}

}  // namespace web
