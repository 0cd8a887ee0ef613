/*
 * Resolves a host name to its first IPv4 address in dotted text through getaddrinfo.
 */
#include "platform/hostlookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace zeph::net {

std::optional<std::string> resolveIPv4(const std::string& host)
{
    if (host.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // Only IPv4 stream results are asked for, so the list holds one entry per address rather than
    // one per socket type.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
    char buf[INET_ADDRSTRLEN] = {};
    auto* sin = reinterpret_cast<sockaddr_in*>(res->ai_addr);
    inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf);
    freeaddrinfo(res);
    return std::string(buf);
}

}  // namespace zeph::net
