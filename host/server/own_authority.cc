// Matching of Host headers against the server's own names.
#include "host/server/own_authority.h"

#include <cctype>

namespace vesk_host {

namespace {

std::string Lower(const std::string& text) {
  std::string lower;
  for (char c : text) {
    lower.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
  }
  return lower;
}

}  // namespace

std::vector<std::string> OwnNames(const boost::asio::ip::address& address) {
  std::vector<std::string> names;
  names.push_back(address.is_v6() ? "[" + address.to_string() + "]"
                                  : address.to_string());
  if (address.is_loopback() || address.is_unspecified()) {
    names.push_back("localhost");
  }
  // Every address includes loopback (both kinds when the socket is IPv6,
  // which takes IPv4 too).
  if (address.is_unspecified()) {
    names.push_back("127.0.0.1");
    if (address.is_v6()) names.push_back("[::1]");
  }
  for (std::string& name : names) name = Lower(name);
  return names;
}

bool IsOwnAuthority(const std::string& authority,
                    const std::vector<std::string>& names, uint16_t port) {
  std::string name = Lower(authority);
  // The port follows the last ':' after the ']' of an IPv6 address.
  size_t colon = name.rfind(':');
  size_t bracket = name.rfind(']');
  if (colon != std::string::npos &&
      (bracket == std::string::npos || colon > bracket)) {
    if (name.substr(colon + 1) != std::to_string(port)) return false;
    name.resize(colon);
  } else if (port != 80) {
    return false;
  }
  for (const std::string& own : names) {
    if (name == own) return true;
  }
  return false;
}

}  // namespace vesk_host
