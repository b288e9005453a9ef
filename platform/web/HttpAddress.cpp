#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/HttpServer.h"

// Who a request comes from: the keys its shares are counted under and the client a trusted proxy
// names.
namespace web {

std::string ClientKey(const std::string& remoteAddr) {
  in6_addr a6{};
  if (remoteAddr.find(':') == std::string::npos || inet_pton(AF_INET6, remoteAddr.c_str(), &a6) != 1)
    return remoteAddr;
  std::memset(&a6.s6_addr[8], 0, 8);
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, &a6, buf, sizeof buf);
  return std::string(buf) + "/64";
}

std::string NormalAddress(std::string_view text) {
  auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '[') {
    // "[2001:db8::1]" or "[2001:db8::1]:443"
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return {};
    text = text.substr(1, close - 1);
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    text = text.substr(0, text.find(':'));  // "192.0.2.1:5678"
  }
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return {};
  const std::string plain(text);
  char buf[INET6_ADDRSTRLEN] = {};
  in_addr a4{};
  if (inet_pton(AF_INET, plain.c_str(), &a4) == 1) return inet_ntop(AF_INET, &a4, buf, sizeof buf);
  in6_addr a6{};
  if (inet_pton(AF_INET6, plain.c_str(), &a6) != 1) return {};
  if (IN6_IS_ADDR_V4MAPPED(&a6)) return inet_ntop(AF_INET, &a6.s6_addr[12], buf, sizeof buf);
  return inet_ntop(AF_INET6, &a6, buf, sizeof buf);
}

std::string ForwardedClient(const std::string& peer, const std::vector<std::string_view>& forwardedFor,
                            const std::vector<std::string>& trusted) {
  auto isTrusted = [&](const std::string& a) { return std::find(trusted.begin(), trusted.end(), a) != trusted.end(); };
  std::string client = NormalAddress(peer);
  if (client.empty()) client = peer;
  if (!isTrusted(client)) return client;
  // Each proxy appends the address it was reached from: read from the last, through the trusted.
  for (auto header = forwardedFor.rbegin(); header != forwardedFor.rend(); ++header) {
    std::string_view list = *header;
    while (true) {
      const std::size_t comma = list.rfind(',');
      const std::string_view entry = comma == std::string_view::npos ? list : list.substr(comma + 1);
      const std::string address = NormalAddress(entry);
      // A malformed entry: nothing before it is believed, the trusted proxy reached last stands.
      if (address.empty()) return client;
      client = address;
      if (!isTrusted(client)) return client;
      if (comma == std::string_view::npos) break;
      list = list.substr(0, comma);
    }
  }
  return client;
}

}  // namespace web
