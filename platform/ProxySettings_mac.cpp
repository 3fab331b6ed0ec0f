#include "platform/ProxySettings.h"

#include "platform/ProxyRules.h"

#include <CoreFoundation/CoreFoundation.h>
#include <SystemConfiguration/SystemConfiguration.h>

#include <vector>

namespace Veloran::Platform
{

namespace
{

// Releases a Core Foundation object on every path out.
class CFHolder
{
public:
    explicit CFHolder(CFTypeRef object) : mObject(object) {}
    ~CFHolder()
    {
        if (mObject != nullptr)
            CFRelease(mObject);
    }
    CFHolder(const CFHolder&) = delete;
    CFHolder& operator=(const CFHolder&) = delete;

    CFTypeRef get() const { return mObject; }

private:
    CFTypeRef mObject;
};

std::string text(CFTypeRef value)
{
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID())
        return {};
    const auto string = static_cast<CFStringRef>(value);
    const CFIndex length = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(static_cast<std::size_t>(length));
    if (!CFStringGetCString(string, buffer.data(), length, kCFStringEncodingUTF8))
        return {};
    return buffer.data();
}

int number(CFTypeRef value)
{
    int result = 0;
    if (value != nullptr && CFGetTypeID(value) == CFNumberGetTypeID())
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &result);
    return result;
}

} // namespace

// The proxies of the network settings (System Settings > Network > Proxies), read through the
// system configuration store on every call, from whatever thread asks. The store hands out
// no passwords (they stay in the keychain): a proxy that demands credentials refuses the
// request, which then fails with the proxy's answer. Automatic proxy configuration (PAC) is
// not evaluated; requests then go direct.
ProxyRoute proxyFor(const std::string& scheme, const std::string& host, std::uint16_t port)
{
    const CFHolder settings(SCDynamicStoreCopyProxies(nullptr));
    if (settings.get() == nullptr)
        return {};
    const auto dictionary = static_cast<CFDictionaryRef>(settings.get());
    const auto value = [dictionary](CFStringRef key) { return CFDictionaryGetValue(dictionary, key); };

    const bool secure = scheme == "https";
    if (number(value(secure ? kSCPropNetProxiesHTTPSEnable : kSCPropNetProxiesHTTPEnable)) == 0)
        return {};
    const std::string proxyHost = text(value(secure ? kSCPropNetProxiesHTTPSProxy : kSCPropNetProxiesHTTPProxy));
    const int proxyPort = number(value(secure ? kSCPropNetProxiesHTTPSPort : kSCPropNetProxiesHTTPPort));

    // "Bypass proxy settings for these hosts & domains", and "Exclude simple hostnames"
    // (names without a dot).
    if (number(value(kSCPropNetProxiesExcludeSimpleHostnames)) != 0 && host.find('.') == std::string::npos
        && host.find(':') == std::string::npos)
    {
        return {};
    }
    std::string exclusions;
    const CFTypeRef list = value(kSCPropNetProxiesExceptionsList);
    if (list != nullptr && CFGetTypeID(list) == CFArrayGetTypeID())
    {
        const auto array = static_cast<CFArrayRef>(list);
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
            exclusions += text(CFArrayGetValueAtIndex(array, i)) + ",";
    }
    if (excludedFromProxy(exclusions, host, port))
        return {};

    const std::string setting = secure ? "the system's secure web proxy" : "the system's web proxy";
    if (proxyPort <= 0 || proxyPort > 65535)
        return proxyRouteFromAddress(setting, proxyHost);
    const bool bareIpv6 = proxyHost.find(':') != std::string::npos && proxyHost.front() != '[';
    return proxyRouteFromAddress(setting, (bareIpv6 ? "[" + proxyHost + "]" : proxyHost) + ":" + std::to_string(proxyPort));
}

} // namespace Veloran::Platform
