#include "platform/ProxySettings.h"

#include "platform/ProxyRules.h"

#include <cstdlib>

namespace Veloran::Platform
{

namespace
{

// The first of the two spellings that is set and not empty, with the name it was found
// under; the lower-case one first, as curl and wget read them.
bool environmentValue(const char* lowerName, const char* upperName, std::string& name, std::string& value)
{
    for (const char* candidate : {lowerName, upperName})
    {
        const char* text = std::getenv(candidate);
        if (text != nullptr && *text != '\0')
        {
            name = candidate;
            value = text;
            return true;
        }
    }
    return false;
}

} // namespace

// The environment is read on every call, from whatever thread asks; nothing in this program
// changes it after start-up.
ProxyRoute proxyFor(const std::string& scheme, const std::string& host, std::uint16_t port)
{
    const bool secure = scheme == "https";
    std::string name;
    std::string address;
    if (!environmentValue(secure ? "https_proxy" : "http_proxy", secure ? "HTTPS_PROXY" : "HTTP_PROXY", name, address))
        return {};

    std::string exclusionsName;
    std::string exclusions;
    if (environmentValue("no_proxy", "NO_PROXY", exclusionsName, exclusions) && excludedFromProxy(exclusions, host, port))
        return {};

    return proxyRouteFromAddress(name, address);
}

} // namespace Veloran::Platform
