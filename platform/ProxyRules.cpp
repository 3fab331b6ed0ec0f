/*
 * Parses proxy settings in the text forms the environment uses. proxyRouteFromAddress trims an
 * address, accepts only the http scheme and drops any path. It then splits off percent-decoded
 * credentials, and finally the host and port. excludedFromProxy cuts a no_proxy list into entries
 * and asks entryCovers whether any of them covers the host. Both rest on the same helpers:
 * splitHostPort for host and port, portNumber for ports, and addressBytes with inNetwork for
 * addresses and networks; nothing is kept between calls.
 */
#include "platform/ProxyRules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

namespace Veloran::Platform
{

namespace
{

constexpr std::uint16_t kDefaultProxyPort = 80;

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    // Only blanks, tabs and line ends count as white space; text with nothing else becomes empty.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string percentDecoded(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // A '%' needs two hex digits after it to be decoded: "a%41" gives "aA", while "50%" and
        // "%zz" stay as written.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0)
        {
            result.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        }
        else
        {
            result.push_back(text[i]);
        }
    }
    return result;
}

// A decimal number of at most five digits, or nothing.
std::optional<unsigned> smallNumber(const std::string& text)
{
    // Five digits at most keeps stoul far from overflow; the largest value is 99999.
    if (text.empty() || text.size() > 5
        || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
    {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(text));
}

std::optional<std::uint16_t> portNumber(const std::string& text)
{
    const auto value = smallNumber(text);
    // Zero and values above 65535 are refused, so "0" and "70000" are not ports.
    if (!value || *value == 0 || *value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// Splits "host", "host:port", "[v6]" or "[v6]:port" into the host (without brackets) and
// the port text (empty when none). False when the form is broken.
bool splitHostPort(const std::string& text, std::string& host, std::string& port)
{
    if (!text.empty() && text.front() == '[')
    {
        const std::size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        // "[::1]:8080" gives host "::1" and port "8080"; anything but a colon after the bracket
        // fails.
        host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        port = rest.empty() ? std::string() : rest.substr(1);
        return true;
    }
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos)
    {
        // More than one colon: an IPv6 address without brackets, which has no port.
        host = text;
        port.clear();
        return true;
    }
    // With no colon, substr(0, npos) takes the whole text; "proxy:" gives an empty port.
    host = text.substr(0, colon);
    port = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    return true;
}

// An IPv4 or IPv6 address as its bytes (4 or 16), or nothing for a name.
std::optional<std::vector<unsigned char>> addressBytes(const std::string& text)
{
    std::array<unsigned char, 16> bytes{};
    // Both parsers write into the same 16 bytes; an IPv4 result keeps only the first 4.
    if (::inet_pton(AF_INET, text.c_str(), bytes.data()) == 1)
        return std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4);
    if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1)
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    return std::nullopt;
}

bool inNetwork(const std::vector<unsigned char>& address, const std::vector<unsigned char>& network, unsigned bits)
{
    // The address families must match, and a prefix longer than the address, such as 33 for IPv4,
    // covers nothing.
    if (address.size() != network.size() || bits > address.size() * 8)
        return false;
    for (std::size_t i = 0; i < address.size() && bits > 0; ++i)
    {
        const unsigned taken = std::min(bits, 8u);
        const auto mask = static_cast<unsigned char>(0xFF << (8 - taken));
        if ((address[i] & mask) != (network[i] & mask))
            return false;
        bits -= taken;
    }
    return true;
}

std::string withoutFinalDot(std::string name)
{
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    return name;
}

bool entryCovers(std::string entry, const std::string& host, const std::optional<std::vector<unsigned char>>& hostAddress,
                 std::uint16_t port)
{
    entry = lowerCase(entry);
    if (entry == "*")
        return true;

    // A network: address/bits.
    const std::size_t slash = entry.find('/');
    if (slash != std::string::npos)
    {
        std::string network = entry.substr(0, slash);
        if (network.size() > 2 && network.front() == '[' && network.back() == ']')
            network = network.substr(1, network.size() - 2);
        const auto networkBytes = addressBytes(network);
        const auto bits = smallNumber(entry.substr(slash + 1));
        // False when the host is a name, the network is not an address or the bits are not a
        // number.
        return hostAddress && networkBytes && bits && inNetwork(*hostAddress, *networkBytes, *bits);
    }

    std::string entryHost;
    std::string entryPort;
    if (!splitHostPort(entry, entryHost, entryPort))
        return false;
    if (!entryPort.empty())
    {
        const auto wanted = portNumber(entryPort);
        if (!wanted || *wanted != port)
            return false;
    }
    // An address entry matches only the same address, and a name entry never matches an address
    // host.
    if (const auto entryAddress = addressBytes(entryHost))
        return hostAddress && *hostAddress == *entryAddress;
    if (hostAddress)
        return false;

    // "*.example.com" and ".example.com" both reduce to "example.com".
    if (entryHost.rfind("*.", 0) == 0)
        entryHost.erase(0, 1);
    if (!entryHost.empty() && entryHost.front() == '.')
        entryHost.erase(0, 1);
    entryHost = withoutFinalDot(entryHost);
    if (entryHost.empty())
        return false;
    return host == entryHost
           || (host.size() > entryHost.size() && host.compare(host.size() - entryHost.size(), entryHost.size(), entryHost) == 0
               && host[host.size() - entryHost.size() - 1] == '.');
}

} // namespace

ProxyRoute proxyRouteFromAddress(const std::string& setting, const std::string& address)
{
    ProxyRoute route;
    route.kind = ProxyRoute::Kind::Unusable;
    std::string rest = trimmed(address);

    const std::size_t separator = rest.find("://");
    if (separator != std::string::npos)
    {
        const std::string scheme = lowerCase(rest.substr(0, separator));
        if (scheme != "http")
        {
            // Only the scheme is named: the rest may hold credentials.
            route.problem = setting + ": proxies of the scheme \"" + scheme + "\" are not supported (only http://)";
            return route;
        }
        rest.erase(0, separator + 3);
    }
    // Any path, query or fragment is cut off, so "proxy:3128/" leaves "proxy:3128".
    rest = rest.substr(0, rest.find_first_of("/?#"));

    // The last '@' ends the credentials, and the first ':' in them ends the user, so a password
    // may hold ':' and '@' as written.
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos)
    {
        const std::string userInfo = rest.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        route.server.user = percentDecoded(userInfo.substr(0, colon));
        if (colon != std::string::npos)
            route.server.password = percentDecoded(userInfo.substr(colon + 1));
        rest.erase(0, at + 1);
    }

    std::string host;
    std::string port;
    // Control characters and blanks in the host are refused as if no host were given.
    if (!splitHostPort(rest, host, port) || host.empty()
        || std::any_of(host.begin(), host.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; }))
    {
        route.problem = setting + ": no proxy host in it";
        return route;
    }
    // No port gives 80, while an unreadable port such as "0" or "abc" makes the route unusable.
    const auto portValue = port.empty() ? std::optional<std::uint16_t>(kDefaultProxyPort) : portNumber(port);
    if (!portValue)
    {
        route.problem = setting + ": the proxy port \"" + port + "\" is not a port number";
        return route;
    }
    route.kind = ProxyRoute::Kind::Proxy;
    route.server.host = host;
    route.server.port = *portValue;
    return route;
}

bool excludedFromProxy(const std::string& exclusions, const std::string& host, std::uint16_t port)
{
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    // Brackets and a final dot are removed and the case is lowered, so the host compares in the
    // same form that entryCovers gives its name entries.
    name = withoutFinalDot(lowerCase(name));
    const auto address = addressBytes(name);

    std::string entry;
    // Running one step past the end, with a ',' in its place, tests the last entry; empty entries
    // from repeated separators are skipped.
    for (std::size_t i = 0; i <= exclusions.size(); ++i)
    {
        const char c = i < exclusions.size() ? exclusions[i] : ',';
        if (c == ',' || std::isspace(static_cast<unsigned char>(c)) != 0)
        {
            if (!entry.empty() && entryCovers(entry, name, address, port))
                return true;
            entry.clear();
        }
        else
        {
            entry.push_back(c);
        }
    }
    return false;
}

} // namespace Veloran::Platform
