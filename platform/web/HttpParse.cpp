/*
 * Parses HTTP/1.0 and 1.1 request heads and the form bodies of requests. FindHeadEnd finds where a
 * head ends in the bytes read so far; ParseRequestHead then checks the request line and header
 * fields, filling a TRequestHead, and returns 0 or an HTTP status with a message. DecodeForm picks
 * the decoder by the Content-Type. Multipart bodies are read through a TBodySource by windows from
 * At, so the same search runs over a body held anywhere; TMemoryBody adapts a string in memory.
 * Each multipart field records its Offset and Size in the body, and with filesInPlace a file
 * part's bytes are not copied into its Value.
 */
#include "platform/web/HttpParse.h"

#include <algorithm>
#include <cctype>

#include "platform/rt/SysUtils.h"

namespace web::http {

namespace {

// Digits of a Content-Length past this are refused before they can overflow.
constexpr std::size_t MaxLengthDigits = 15;

bool IsTokenChar(unsigned char c) {
  // With the classic locale, isalnum takes only ASCII letters and digits; the string adds the
  // other characters a token may hold.
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
  // An empty string is no token, so an empty method or header name is refused.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

std::string Lower(std::string_view s) {
  // Callers compare the result with lower-case literals, so the other side of each comparison must
  // already be lower case.
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}


// Whether a comma-separated header value lists the token (letter case aside).
bool ListHas(std::string_view value, std::string_view token) {
  // Example: value "Keep-Alive, Upgrade" with token "keep-alive": the first item, trimmed and
  // lowered, matches. The token must be lower case, since only the items are lowered.
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    const std::string_view item = Trim(value.substr(0, comma));
    if (Lower(item) == token) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// The next line of a head (without its CR LF or bare LF); false at the end.
bool NextLine(std::string_view& rest, std::string_view& line) {
  if (rest.empty()) return false;
  // Example: "a\r\nb" gives "a", then "b" (a last line needs no LF), then false.
  const std::size_t lf = rest.find('\n');
  line = rest.substr(0, lf);
  rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

// A parameter of a header value such as `form-data; name="x"; filename="y"`: a quoted string with
// backslash escapes, or a token. Parameter names are compared without letter case.
bool HeaderParam(std::string_view value, std::string_view name, std::string& out) {
  // The search starts after the first ';', so the value's leading part (such as "form-data") is
  // never taken for a parameter. It ends false when no '=' remains.
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const std::size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) return false;
    const std::string key = Lower(Trim(value.substr(i, eq - i)));
    std::size_t j = eq + 1;
    while (j < value.size() && (value[j] == ' ' || value[j] == '\t')) ++j;
    std::string v;
    // Example: `name="a\"b"` yields a"b. A backslash escapes any next character, and an unclosed
    // quote takes the rest of the value.
    if (j < value.size() && value[j] == '"') {
      for (++j; j < value.size() && value[j] != '"'; ++j) {
        if (value[j] == '\\' && j + 1 < value.size()) ++j;
        v += value[j];
      }
      if (j < value.size()) ++j;  // the closing quote
      i = value.find(';', j);
    } else {
      const std::size_t end = value.find(';', j);
      v = std::string(Trim(value.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j)));
      i = end;
    }
    // Keys are lowered, so name must be given in lower case; the first match wins.
    if (key == name) {
      out = std::move(v);
      return true;
    }
  }
  return false;
}

// Blanks a multipart delimiter's line may carry before its end; past them the line is malformed.
constexpr std::size_t MaxDelimiterBlanks = 256;
// A body source reads at least this much at a time, so a search does not go byte by byte.
constexpr std::size_t SourceWindow = 1024 * 1024;

// Skips the blanks at pos (at most MaxDelimiterBlanks).
std::size_t SkipBlanks(TBodySource& body, std::size_t pos) {
  // The view is at most MaxDelimiterBlanks + 2 bytes, which bounds the run; past the bound pos
  // stays on a blank, so a following CR LF check fails.
  const std::string_view v = body.At(pos, MaxDelimiterBlanks + 2);
  std::size_t n = 0;
  while (n < v.size() && n <= MaxDelimiterBlanks && (v[n] == ' ' || v[n] == '\t')) ++n;
  return pos + n;
}

bool StartsAt(TBodySource& body, std::size_t pos, std::string_view what) {
  // The view may be longer or, at the body's end, shorter than what; a short one compares unequal.
  return body.At(pos, what.size()).substr(0, what.size()) == what;
}

// Whether a multipart delimiter that ends at pos is complete: "--" (the last) or blanks and CR LF.
bool EndsDelimiter(TBodySource& body, std::size_t pos) {
  return StartsAt(body, pos, "--") || StartsAt(body, SkipBlanks(body, pos), "\r\n");
}

// Where `what` first occurs at or after `from`; npos when nowhere.
std::size_t FindIn(TBodySource& body, std::string_view what, std::size_t from) {
  for (;;) {
    // Asking for at least what.size() bytes makes a view shorter than what mean the body has
    // ended.
    const std::string_view v = body.At(from, std::max(SourceWindow, what.size()));
    // Each step advances by at least one byte, because the view is never shorter than what here.
    if (v.size() < what.size()) return std::string_view::npos;
    const std::size_t at = v.find(what);
    if (at != std::string_view::npos) return from + at;
    // The next window overlaps this one by what could be the start of a match.
    from += v.size() - what.size() + 1;
  }
}

// A body in memory: the whole rest is in view.
class TMemoryBody : public TBodySource {
public:
  // At ignores the length asked and returns the whole rest; callers cut what they need with
  // substr.
  explicit TMemoryBody(std::string_view body) : FBody(body) {}
  std::size_t Size() const override { return FBody.size(); }
  std::string_view At(std::size_t pos, std::size_t) override { return pos < FBody.size() ? FBody.substr(pos) : std::string_view(); }

private:
  std::string_view FBody;
};

}  // namespace

const std::string* TRequestHead::Find(std::string_view name) const {
  // A linear scan that returns the first field of that name; names are stored lowered, so name
  // must be lower case.
  for (const THeader& h : Headers)
    if (h.Name == name) return &h.Value;
  return nullptr;
}

// Returns the index just past the empty line that ends the head, or npos while it is incomplete;
// from lets a caller resume the scan in a growing buffer.
std::size_t FindHeadEnd(std::string_view buf, std::size_t from) {
  // One empty line before the request line is allowed (and skipped by the parser).
  std::size_t start = 0;
  while (start < buf.size() && start < 2 && (buf[start] == '\r' || buf[start] == '\n')) ++start;
  // Starting past the leading CR or LF keeps an empty line before the request line from being read
  // as the head's end.
  for (std::size_t lf = buf.find('\n', std::max(from, start)); lf != std::string_view::npos; lf = buf.find('\n', lf + 1)) {
    // A head may end with LF LF or LF CR LF, so bare-LF and CR LF senders both work.
    if (lf + 1 < buf.size() && buf[lf + 1] == '\n') return lf + 2;
    if (lf + 2 < buf.size() && buf[lf + 1] == '\r' && buf[lf + 2] == '\n') return lf + 3;
  }
  return std::string_view::npos;
}

int ParseRequestHead(std::string_view head, TRequestHead& out, std::string& error) {
  // Reset first, so a refused head leaves no fields from an earlier request.
  out = TRequestHead{};
  if (head.size() > MaxHeadBytes) {
    error = "The request's header fields are too large";
    return 431;
  }
  while (!head.empty() && (head.front() == '\r' || head.front() == '\n')) head.remove_prefix(1);
  std::string_view rest = head, line;
  if (!NextLine(rest, line)) {
    error = "Empty request";
    return 400;
  }
  // method SP target SP version
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Exactly two spaces are allowed. With "GET  / HTTP/1.1" the target is empty and is refused
  // below.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    error = "Malformed request line";
    return 400;
  }
  out.Method = std::string(line.substr(0, sp1));
  out.Target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  const std::string_view version = line.substr(sp2 + 1);
  if (!IsToken(out.Method)) {
    error = "Malformed request method";
    return 400;
  }
  // The version must match exactly: "HTTP/2" gets 505, while "http/1.1" or any other text gets
  // 400.
  if (version == "HTTP/1.0") {
    out.Http10 = true;
  } else if (version != "HTTP/1.1") {
    error = version.rfind("HTTP/", 0) == 0 ? "Only HTTP/1.0 and HTTP/1.1 are served" : "Malformed request line";
    return version.rfind("HTTP/", 0) == 0 ? 505 : 400;
  }
  // Only an origin-form target starting with '/' is taken; spaces, control bytes and DEL are
  // refused.
  if (out.Target.empty() || out.Target.front() != '/' ||
      std::any_of(out.Target.begin(), out.Target.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= ' ' || u == 0x7f;
      })) {
    error = "Malformed request target";
    return 400;
  }
  const std::size_t q = out.Target.find('?');
  // Only the path is decoded, with '+' kept as is; the query stays raw. A %00 in the path decodes
  // to NUL and is refused next.
  out.Path = PercentDecode(std::string_view(out.Target).substr(0, q), false);
  if (q != std::string::npos) out.Query = out.Target.substr(q + 1);
  if (out.Path.find('\0') != std::string::npos) {
    error = "Malformed request target";
    return 400;
  }

  bool haveLength = false;
  std::size_t hosts = 0;
  while (NextLine(rest, line)) {
    if (line.empty()) break;
    // A line starting with a blank would continue the previous field; such folding is refused.
    if (line.front() == ' ' || line.front() == '\t') {
      error = "Folded header lines are not accepted";
      return 400;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) {
      error = "Malformed header field";
      return 400;
    }
    // Checked before adding, so at most MaxHeaderFields fields are kept.
    if (out.Headers.size() >= MaxHeaderFields) {
      error = "The request has too many header fields";
      return 431;
    }
    THeader h{Lower(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1)))};
    // NextLine strips only a trailing CR, so a CR inside a line ends up here and is refused.
    if (h.Value.find_first_of(std::string_view("\0\r", 2)) != std::string::npos) {
      error = "Malformed header field";
      return 400;
    }
    if (h.Name == "content-length") {
      const std::string& v = h.Value;
      // At most 15 digits always fit in an unsigned long long, so stoull cannot throw or overflow
      // here.
      if (v.empty() || v.size() > MaxLengthDigits ||
          !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        error = "Malformed Content-Length";
        return 400;
      }
      const std::size_t n = std::stoull(v);
      // Repeated Content-Length fields are taken only when they agree.
      if (haveLength && n != out.ContentLength) {
        error = "Conflicting Content-Length fields";
        return 400;
      }
      haveLength = true;
      out.ContentLength = n;
    } else if (h.Name == "host") {
      ++hosts;
    } else if (h.Name == "transfer-encoding") {
      // Browsers send form bodies with a length; chunked bodies are not taken.
      error = "Transfer-Encoding is not supported; send a Content-Length";
      // Any Transfer-Encoding is refused, whatever its value.
      return 501;
    }
    out.Headers.push_back(std::move(h));
  }
  // HTTP/1.1 names the host in every request, exactly once (RFC 9112, section 3.2).
  if ((!out.Http10 && hosts == 0) || hosts > 1) {
    error = hosts > 1 ? "The request names its host more than once" : "The request names no host";
    return 400;
  }
  const std::string* connection = out.Find("connection");
  // HTTP/1.0 closes unless it asks for keep-alive; HTTP/1.1 keeps the connection unless it asks to
  // close.
  if (out.Http10) {
    out.KeepAlive = connection && ListHas(*connection, "keep-alive");
  } else {
    out.KeepAlive = !(connection && ListHas(*connection, "close"));
  }
  // The whole value is compared, so "100-Continue" counts but a list such as "100-continue, x"
  // does not.
  if (const std::string* expect = out.Find("expect")) out.ExpectContinue = Lower(*expect) == "100-continue";
  return 0;
}

std::string PercentDecode(std::string_view s, bool plusAsBlank) {
  // Most names and values of a page's fields have nothing encoded.
  if (s.find_first_of(plusAsBlank ? std::string_view("%+") : std::string_view("%")) == std::string_view::npos)
    return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // A '%' not followed by two hex digits is kept literally: "a%2Fb" gives "a/b", while "%G1" and
    // a trailing "%4" stay as they are.
    if (c == '%' && i + 2 < s.size() && rt::HexDigitValue(s[i + 1]) >= 0 && rt::HexDigitValue(s[i + 2]) >= 0) {
      out += static_cast<char>(rt::HexDigitValue(s[i + 1]) * 16 + rt::HexDigitValue(s[i + 2]));
      i += 2;
    } else if (c == '+' && plusAsBlank) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

bool DecodeUrlEncoded(std::string_view body, std::vector<TFormField>& out, std::string& error) {
  // The reservation is capped at MaxFormFields, so a body of many '&' cannot make it large.
  out.reserve(out.size() + std::min<std::size_t>(MaxFormFields, std::count(body.begin(), body.end(), '&') + 1));
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    // Empty pairs, as from "a=1&&b=2", are skipped and do not count towards the limit; a name
    // without '=' gets an empty value.
    if (pair.empty()) continue;
    if (out.size() >= MaxFormFields) {
      error = "The form has too many fields";
      return false;
    }
    const std::size_t eq = pair.find('=');
    TFormField f;
    f.Name = PercentDecode(pair.substr(0, eq), true);
    if (eq != std::string_view::npos) f.Value = PercentDecode(pair.substr(eq + 1), true);
    out.push_back(std::move(f));
  }
  return true;
}

std::string MultipartBoundary(std::string_view contentType) {
  // An empty result means no usable boundary: another type, no boundary parameter, or one too long
  // or holding CR, LF or NUL.
  const std::size_t semi = contentType.find(';');
  if (Lower(Trim(contentType.substr(0, semi))) != "multipart/form-data") return {};
  std::string boundary;
  if (!HeaderParam(contentType, "boundary", boundary)) return {};
  if (boundary.empty() || boundary.size() > MaxBoundaryLength) return {};
  if (boundary.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return {};
  return boundary;
}

// The error is set first and cleared only when the closing delimiter is reached, so every early
// false return carries a message.
bool DecodeMultipart(TBodySource& body, std::string_view boundary, std::vector<TFormField>& out, std::string& error,
                     bool filesInPlace, std::size_t maxValueBytes) {
  error = "Malformed multipart body";
  if (boundary.empty()) return false;
  const std::string delimiter = "--" + std::string(boundary);
  // A part's data ends with CR LF before the next delimiter, so searches look for CR LF plus the
  // delimiter. Example with boundary x: "--x\r\nContent-Disposition: form-data;
  // name=\"a\"\r\n\r\n1\r\n--x--" yields field a, with Size 1 at the '1'.
  const std::string next = "\r\n" + delimiter;
  std::size_t pos, valueBytes = 0;
  if (StartsAt(body, 0, delimiter)) {
    pos = delimiter.size();
  } else {
    // A preamble before the first delimiter is ignored.
    pos = FindIn(body, next, 0);
    if (pos == std::string_view::npos) return false;
    pos += next.size();
  }
  for (;;) {
    // "--" right after a delimiter closes the body; anything after it is ignored.
    if (StartsAt(body, pos, "--")) {
      error.clear();
      return true;
    }
    // Blanks may follow a delimiter before its line ends.
    pos = SkipBlanks(body, pos);
    if (!StartsAt(body, pos, "\r\n")) return false;
    pos += 2;
    if (out.size() >= MaxFormFields) {
      error = "The form has too many fields";
      return false;
    }
    std::size_t headEnd;
    std::string partHead;
    if (StartsAt(body, pos, "\r\n")) {
      headEnd = pos + 2;  // a part without header fields
    } else {
      const std::size_t end = FindIn(body, "\r\n\r\n", pos);
      if (end == std::string_view::npos || end - pos > MaxHeadBytes) return false;
      // The head is kept through the CR LF of its last line, so NextLine yields each field line
      // and then stops.
      partHead = std::string(body.At(pos, end + 2 - pos).substr(0, end + 2 - pos));
      headEnd = end + 4;
    }
    TFormField f;
    bool named = false;
    std::string_view lines = partHead, line;
    while (NextLine(lines, line)) {
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return false;
      const std::string name = Lower(Trim(line.substr(0, colon)));
      const std::string_view value = Trim(line.substr(colon + 1));
      if (name == "content-disposition") {
        // A Content-Disposition other than form-data refuses the whole body.
        if (Lower(Trim(value.substr(0, value.find(';')))) != "form-data") return false;
        named = HeaderParam(value, "name", f.Name);
        f.IsFile = HeaderParam(value, "filename", f.FileName);
      } else if (name == "content-type") {
        f.ContentType = std::string(value);
      }
    }
    // A part without a name refuses the whole body.
    if (!named) return false;
    // A delimiter counts only when "--" or the end of its line follows it.
    std::size_t end = FindIn(body, next, headEnd);
    while (end != std::string_view::npos && !EndsDelimiter(body, end + next.size())) end = FindIn(body, next, end + 1);
    if (end == std::string_view::npos) return false;
    f.Offset = headEnd;
    f.Size = end - headEnd;
    // With filesInPlace a file part keeps only its Offset and Size, and its bytes do not count
    // against maxValueBytes.
    if (!(filesInPlace && f.IsFile)) {
      valueBytes += f.Size;
      if (valueBytes > maxValueBytes) {
        error = "The form's fields are too large";
        return false;
      }
      f.Value = std::string(body.At(headEnd, f.Size).substr(0, f.Size));
    }
    out.push_back(std::move(f));
    pos = end + next.size();
  }
}

bool DecodeMultipart(std::string_view body, std::string_view boundary, std::vector<TFormField>& out,
                     std::string& error, bool filesInPlace) {
  TMemoryBody source(body);
  // maxValueBytes takes its declared default here.
  return DecodeMultipart(source, boundary, out, error, filesInPlace);
}

bool DecodeForm(std::string_view contentType, std::string_view body, std::vector<TFormField>& out,
                std::string& error, bool filesInPlace) {
  // The media type is compared in lower case, parameters cut off at the first ';'.
  const std::string type = Lower(Trim(contentType.substr(0, contentType.find(';'))));
  if (type == "application/x-www-form-urlencoded") return DecodeUrlEncoded(body, out, error);
  if (type == "multipart/form-data") {
    const std::string boundary = MultipartBoundary(contentType);
    if (boundary.empty()) {
      error = "The multipart body has no valid boundary";
      return false;
    }
    return DecodeMultipart(body, boundary, out, error, filesInPlace);
  }
  // A body of another or no type is accepted only when empty, and then yields no fields.
  if (body.empty()) return true;
  error = "Form bodies are url-encoded or multipart";
  return false;
}

}  // namespace web::http
