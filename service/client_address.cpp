#include "service/client_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace zv::service {
namespace {

std::string_view trimBlanks(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string text(int family, const void* address) {
  char buffer[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, address, buffer, sizeof buffer);
  return buffer;
}

// An address in canonical text, or nothing when s is not exactly one address.
std::optional<std::string> canonical(std::string_view s) {
  const std::string z(s);  // inet_pton wants a terminated string
  in_addr v4{};
  if (inet_pton(AF_INET, z.c_str(), &v4) == 1) return text(AF_INET, &v4);
  in6_addr v6{};
  if (inet_pton(AF_INET6, z.c_str(), &v6) == 1) return text(AF_INET6, &v6);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> lastForwardedAddress(const std::vector<std::string>& headerLines) {
  // Repeated header lines are one list (RFC 9110, 5.3): a client that sends its own line
  // before the proxy's must not have its line read as the proxy's.
  std::string joined;
  for (const auto& line : headerLines) {
    if (!joined.empty()) joined += ',';
    joined += line;
  }
  const size_t comma = joined.rfind(',');
  return canonical(trimBlanks(comma == std::string::npos ? std::string_view(joined)
                                                          : std::string_view(joined).substr(comma + 1)));
}

std::string addressBlock(std::string_view address) {
  const std::string z(address);
  in6_addr v6{};
  if (inet_pton(AF_INET6, z.c_str(), &v6) != 1) {
    in_addr v4{};
    return inet_pton(AF_INET, z.c_str(), &v4) == 1 ? text(AF_INET, &v4) : z;
  }
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    in_addr v4{};
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    return text(AF_INET, &v4);
  }
  std::memset(v6.s6_addr + 8, 0, 8);
  return text(AF_INET6, &v6) + "/64";
}

}  // namespace zv::service
