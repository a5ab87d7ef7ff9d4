// Which Host headers (and Origins) name the web server: its listen
// address, and localhost (with the other loopback address) when it listens
// on loopback or on every address, each with the server's port, which only
// port 80 may leave out. A request naming anything else (a foreign name
// pointed at this address, as in DNS rebinding) is refused.
#ifndef HOST_SERVER_OWN_AUTHORITY_H_
#define HOST_SERVER_OWN_AUTHORITY_H_

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace vesk_host {

// The names (lower case, IPv6 in brackets) a server on |address| answers
// to.
std::vector<std::string> OwnNames(const boost::asio::ip::address& address);

// True when |authority| is one of |names| (case aside) with |port|.
bool IsOwnAuthority(const std::string& authority,
                    const std::vector<std::string>& names, uint16_t port);

}  // namespace vesk_host

#endif  // HOST_SERVER_OWN_AUTHORITY_H_
