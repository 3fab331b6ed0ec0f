#pragma once

#include <cstdint>
#include <string>

namespace Veloran::Platform
{

// A proxy server that requests go through, with the credentials it is to be given (both
// empty when none). The credentials are never to be logged.
struct ProxyServer
{
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;

    bool operator==(const ProxyServer& other) const
    {
        return host == other.host && port == other.port && user == other.user && password == other.password;
    }
};

// How a request reaches its server, as the user's proxy settings say.
struct ProxyRoute
{
    enum class Kind : int
    {
        Direct = 0,   // no proxy for this server
        Proxy = 1,    // through `server`; HTTPS through a CONNECT tunnel
        Unusable = 2, // a proxy is set but cannot be used; `problem` says why
    };

    Kind kind = Kind::Direct;
    ProxyServer server;
    // For Unusable: the setting and what is wrong with it, without its credentials.
    std::string problem;
};

// The route for a request to scheme://host:port (scheme "http" or "https"). On Linux from
// the environment (https_proxy or http_proxy by the scheme, and no_proxy; each in lower case
// first, then upper case); on macOS from the system's proxy settings. Read on each call, so
// that a change applies to the next connection. Any thread.
ProxyRoute proxyFor(const std::string& scheme, const std::string& host, std::uint16_t port);

} // namespace Veloran::Platform
