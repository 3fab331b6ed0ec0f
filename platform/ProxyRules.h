#pragma once

#include "platform/ProxySettings.h"

#include <cstdint>
#include <string>

namespace Veloran::Platform
{

// The text forms of proxy settings, shared by the platforms. Plain functions without state;
// any thread.

// Reads a proxy address as the environment writes it: [http://][user[:password]@]host[:port][/],
// the host a name, an IPv4 address or an IPv6 address in brackets, the user and password
// percent-encoded, the port 80 when none is given. Returns Kind::Proxy with the server, or
// Kind::Unusable with a problem that names `setting` and never the credentials (another
// scheme such as https:// or socks5://, no host, a bad port).
ProxyRoute proxyRouteFromAddress(const std::string& setting, const std::string& address);

// True when a no_proxy list excludes the server from the proxy. The list is separated by
// commas or white space; each entry is
//   *                    every server;
//   a name               that host and every host below it (example.com, .example.com and
//                        *.example.com all cover example.com and www.example.com);
//   an IP address        that address (IPv6 with or without brackets);
//   an address/bits      every address of that network (10.0.0.0/8, fd00::/8);
// and may end with :port to cover that port only. Names compare without regard to case and
// to a final '.'.
bool excludedFromProxy(const std::string& exclusions, const std::string& host, std::uint16_t port);

} // namespace Veloran::Platform
