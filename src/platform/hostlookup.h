// Host name lookup to an IPv4 address (in place of gethostbyname).
#pragma once

#include <optional>
#include <string>

namespace zeph::net {

// The first IPv4 address of the host in dotted form; nullopt when it does not resolve.
std::optional<std::string> resolveIPv4(const std::string& host);

}  // namespace zeph::net
