// The address of a network serial port, "rfc2217://host:port", in one
// place: the Linux port map and network port, the console program's --port
// and its duplicate check, on every system (Windows only refuses such a
// port). Header only, so that the Windows build takes it without the Linux
// stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
namespace rfc2217 {

namespace detail {
constexpr char kScheme[] = "rfc2217://";
constexpr size_t kSchemeLength = sizeof kScheme - 1;

inline bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

inline bool IsIpv6Char(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}
}  // namespace detail

struct Address {
  std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
  uint16_t port = 0;
};

// True when path names a network port: it starts with "rfc2217://" (the
// scheme in any case).
inline bool IsNetworkPath(const std::string& path) {
  if (path.size() < detail::kSchemeLength) return false;
  for (size_t i = 0; i < detail::kSchemeLength; ++i) {
    char c = path[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != detail::kScheme[i]) return false;
  }
  return true;
}

// Parses "rfc2217://host:port" (the host a name, an IPv4 address or an IPv6
// address in brackets; the port 1 to 65535; at most a "/" after it). False
// with the reason in *why.
inline bool ParseUrl(const std::string& url, Address* address, std::string* why) {
  const std::string form = " (give rfc2217://HOST:PORT)";
  if (!IsNetworkPath(url)) {
    *why = "not a network port" + form;
    return false;
  }
  std::string rest = url.substr(detail::kSchemeLength);
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string host, port;
  bool hasPort = false;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) {
      *why = "an IPv6 address needs its closing ']'" + form;
      return false;
    }
    host = rest.substr(1, close - 1);
    const std::string after = rest.substr(close + 1);
    if (!after.empty() && after[0] != ':') {
      *why = "unexpected text after the host" + form;
      return false;
    }
    hasPort = !after.empty();
    if (hasPort) port = after.substr(1);
    for (char c : host) {
      if (!detail::IsIpv6Char(c)) {
        *why = "not an IPv6 address: " + host;
        return false;
      }
    }
  } else {
    const size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    hasPort = colon != std::string::npos;
    if (hasPort) port = rest.substr(colon + 1);
    for (char c : host) {
      if (!detail::IsNameChar(c)) {
        *why = "not a host name or address: " + host + form;
        return false;
      }
    }
  }
  if (host.empty()) {
    *why = "no host" + form;
    return false;
  }
  if (!hasPort || port.empty()) {
    *why = "no port" + form;
    return false;
  }
  unsigned long value = 0;
  bool digits = port.size() <= 5;
  for (char c : port) {
    if (c < '0' || c > '9') digits = false;
    if (digits) value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (!digits || value < 1 || value > 65535) {
    *why = "the port must be a number from 1 to 65535, not " + port;
    return false;
  }
  address->host = host;
  address->port = static_cast<uint16_t>(value);
  return true;
}

// The one spelling of an address: scheme and host in small letters, an IPv6
// host in brackets. Two ports with the same spelling are the same port.
inline std::string CanonicalUrl(const Address& address) {
  std::string host = address.host;
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return std::string(detail::kScheme) + host + ":" + std::to_string(address.port);
}

}  // namespace rfc2217
}  // namespace platform
