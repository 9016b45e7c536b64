// The client address that limits count: what a trusted proxy says, and the block of
// addresses one client may be assumed to hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::service {

// The address a proxy in front appended to X-Forwarded-For: the header's lines joined in
// order, the last entry, read as an IPv4 or IPv6 address (canonical text). Earlier entries
// and earlier lines are what the client itself sent and are never believed. Nothing when
// the last entry is not an address: the caller counts the peer then.
std::optional<std::string> lastForwardedAddress(const std::vector<std::string>& headerLines);

// The unit of the per-address limits: an IPv4 address as it is, an IPv6 address as its /64
// block (`2001:db8:1:2::/64`; one subscriber gets at least a /64, so counting single IPv6
// addresses would give a client billions of budgets), an IPv4-mapped IPv6 address as the
// IPv4 address. Text that is no address stays as it is.
std::string addressBlock(std::string_view address);

}  // namespace zv::service
