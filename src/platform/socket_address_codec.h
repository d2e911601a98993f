#pragma once
// The BSD-socket side of tcp::SocketAddress, the same on every system that
// has the BSD calls. Include it after the system's own socket headers: it
// names sockaddr, inet_pton and the rest without including them, so that each
// system brings them in its own way.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/result.h"
#include "platform/tcp.h"

namespace pelora::platform::tcp::codec {

template <class SockAddr>
SocketAddress make_address(const SockAddr& native) {
  SocketAddress address;
  std::memcpy(address.storage.data(), &native, sizeof native);
  address.size = sizeof native;
  return address;
}

inline const sockaddr* native(const SocketAddress& address) {
  return reinterpret_cast<const sockaddr*>(address.storage.data());
}

inline std::optional<SocketAddress> ip_literal(const std::string& host, std::uint16_t port) {
  sockaddr_in v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    return make_address(v4);
  }
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    return make_address(v6);
  }
  return std::nullopt;
}

inline std::string address_text(const SocketAddress& socket_address) {
  char text[INET6_ADDRSTRLEN] = "";
  const sockaddr* address = native(socket_address);
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  return "(unknown address family)";
}

// The hints of every lookup: the port is already a number, and only stream
// sockets connect.
template <class AddrInfo>
AddrInfo stream_hints() {
  AddrInfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  return hints;
}

// An entry too large for SocketAddress could not be connected to as it is,
// so it is passed over rather than cut short.
template <class AddrInfo>
std::vector<SocketAddress> addresses_of(const AddrInfo* list) {
  std::vector<SocketAddress> addresses;
  for (const AddrInfo* entry = list; entry; entry = entry->ai_next) {
    if (!entry->ai_addr || entry->ai_addrlen > sizeof(SocketAddress::storage)) continue;
    SocketAddress address;
    std::memcpy(address.storage.data(), entry->ai_addr, entry->ai_addrlen);
    address.size = entry->ai_addrlen;
    addresses.push_back(address);
  }
  return addresses;
}

// An IP literal is its own one address; anything else goes to `look_up`,
// which takes the host name and the port and answers with the addresses.
template <class LookUp>
Result<std::vector<SocketAddress>> resolve_with(std::string_view host, std::uint16_t port,
                                                LookUp look_up) {
  const std::string name(host);
  if (name.find('\0') != std::string::npos) {
    return make_error("data provided contains a nul byte");
  }
  if (auto literal = ip_literal(name, port)) return std::vector<SocketAddress>{*literal};
  return look_up(name, port);
}

}  // namespace pelora::platform::tcp::codec
