/*
 * Turns a THttpResponse into the bytes of an HTTP/1.1 reply: a status line, then the default
 * headers, the content type and the reply's own headers, each left out if it would break framing,
 * then Content-Length and the connection headers. FormatHead builds the head alone, so a caller
 * can send the body from its own memory; FormatResponse appends the body unless the request was
 * HEAD.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/HttpServer.h"

// A reply's bytes as they go on the wire.
namespace web {

namespace {

// A code not listed still gets a well-formed status line: 418 gives "HTTP/1.1 418 Unknown".
const char* Reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

// A header that would break the reply's framing is left out.
bool SafeHeader(const std::string& name, const std::string& value) {
  auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  // A name must be non-empty and hold no ':' or space, or it could not be read back as one field
  // name.
  return !name.empty() && std::none_of(name.begin(), name.end(), [&](char c) { return bad(c) || c == ':' || c == ' '; }) &&
         std::none_of(value.begin(), value.end(), bad);
}

}  // namespace

std::string FormatHead(const THttpResponse& r, bool headOnly, bool keepAlive,
                       const std::vector<std::pair<std::string, std::string>>& defaultHeaders,
                       std::chrono::milliseconds idle) {
  std::string out = "HTTP/1.1 " + std::to_string(r.Status) + " " + Reason(r.Status) + "\r\n";
  auto header = [&](const std::string& name, const std::string& value) {
    if (!SafeHeader(name, value)) return;
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  };
  // Nothing removes duplicates: a name given both by default and by the reply is sent twice, the
  // default first.
  for (const auto& [name, value] : defaultHeaders) header(name, value);
  if (!r.ContentType.empty()) header("Content-Type", r.ContentType);
  for (const auto& [name, value] : r.Headers) header(name, value);
  // For HEAD with an empty body, HeadLength gives the size a GET would get: HeadLength 5000 and an
  // empty Body send "Content-Length: 5000".
  const std::size_t length = headOnly && r.HeadLength && r.Body.empty() ? *r.HeadLength : r.Body.size();
  out += "Content-Length: " + std::to_string(length) + "\r\n";
  if (keepAlive) {
    // Whole seconds, rounded down: a client that keeps the connection as long closes it before the
    // server does.
    out += "Connection: keep-alive\r\nKeep-Alive: timeout=" +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(idle).count()) + "\r\n\r\n";
  } else {
    out += "Connection: close\r\n\r\n";
  }
  return out;
}

std::string FormatResponse(const THttpResponse& r, bool headOnly, bool keepAlive,
                           const std::vector<std::pair<std::string, std::string>>& defaultHeaders,
                           std::chrono::milliseconds idle) {
  std::string out = FormatHead(r, headOnly, keepAlive, defaultHeaders, idle);
  // A HEAD reply still announces the length worked out in FormatHead.
  if (!headOnly) out += r.Body;
  return out;
}

}  // namespace web
