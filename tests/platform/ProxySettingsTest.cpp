#include "platform/ProxyRules.h"
#include "platform/ProxySettings.h"
#include "support/ProxyEnvironment.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Veloran::Platform::excludedFromProxy;
using Veloran::Platform::proxyFor;
using Veloran::Platform::proxyRouteFromAddress;
using Veloran::Platform::ProxyRoute;
using Veloran::Platform::ProxyServer;
using Kind = ProxyRoute::Kind;

TEST(ProxyRules, ReadsProxyAddressesAndNamesWhatIsWrongWithoutTheCredentials)
{
    struct Case
    {
        const char* address;
        Kind kind;
        ProxyServer server;
        const char* problem; // part of the problem text for Unusable
    };
    const Case cases[] = {
        {"http://proxy.example:3128", Kind::Proxy, {"proxy.example", 3128, "", ""}, ""},
        {"HTTP://proxy.example:3128/", Kind::Proxy, {"proxy.example", 3128, "", ""}, ""},
        {"proxy.example:8080", Kind::Proxy, {"proxy.example", 8080, "", ""}, ""},
        {"  proxy.example  ", Kind::Proxy, {"proxy.example", 80, "", ""}, ""},
        {"http://ann:s%40cret%3A1@10.1.2.3:3128", Kind::Proxy, {"10.1.2.3", 3128, "ann", "s@cret:1"}, ""},
        {"http://ann@proxy.example:3128", Kind::Proxy, {"proxy.example", 3128, "ann", ""}, ""},
        {"http://[fd00::1]:3128", Kind::Proxy, {"fd00::1", 3128, "", ""}, ""},
        {"socks5://ann:hidden@proxy.example:1080", Kind::Unusable, {}, "scheme \"socks5\""},
        {"https://ann:hidden@proxy.example:443", Kind::Unusable, {}, "scheme \"https\""},
        {"http://ann:hidden@:3128", Kind::Unusable, {}, "no proxy host"},
        {"http://proxy.example:99999", Kind::Unusable, {}, "port \"99999\""},
        {"http://proxy.example:0", Kind::Unusable, {}, "port \"0\""},
        {"http://proxy.example:web", Kind::Unusable, {}, "port \"web\""},
    };
    for (const Case& c : cases)
    {
        const ProxyRoute route = proxyRouteFromAddress("https_proxy", c.address);
        EXPECT_EQ(route.kind, c.kind) << c.address;
        if (c.kind == Kind::Proxy)
        {
            EXPECT_EQ(route.server, c.server) << c.address << " gave " << route.server.host << ":" << route.server.port;
            continue;
        }
        EXPECT_NE(route.problem.find("https_proxy: "), std::string::npos) << route.problem;
        EXPECT_NE(route.problem.find(c.problem), std::string::npos) << route.problem;
        EXPECT_EQ(route.problem.find("hidden"), std::string::npos) << route.problem;
        EXPECT_EQ(route.problem.find("ann"), std::string::npos) << route.problem;
    }
}

TEST(ProxyRules, NoProxyListsExcludeHostsDomainsAddressesNetworksAndPorts)
{
    struct Case
    {
        const char* list;
        const char* host;
        std::uint16_t port;
        bool excluded;
    };
    const Case cases[] = {
        {"*", "updates.veloran.com", 443, true},
        {"veloran.com", "veloran.com", 443, true},
        {"veloran.com", "updates.veloran.com", 443, true},
        {".veloran.com", "veloran.com", 443, true},
        {"*.veloran.com", "a.b.veloran.com", 443, true},
        {"veloran.com", "notveloran.com", 443, false},
        {"veloran.com", "veloran.com.evil.example", 443, false},
        {"VELORAN.com", "Updates.Veloran.COM.", 443, true},
        {"localhost,127.0.0.1", "127.0.0.1", 8443, true},
        {"localhost 127.0.0.1", "127.0.0.2", 8443, false},
        {"127.0.0.1", "localhost", 443, false}, // names are not resolved
        {"10.0.0.0/8", "10.200.3.4", 443, true},
        {"10.0.0.0/8", "11.0.0.1", 443, false},
        {"10.0.0.0/8", "ten.example", 443, false},
        {"0.0.0.0/0", "192.0.2.1", 443, true},
        {"fd00::/8", "[fd12::1]", 443, true},
        {"::1", "[::1]", 443, true},
        {"[0:0::1]:8443", "::1", 8443, true},
        {"[::1]:8443", "::1", 443, false},
        {"updates.veloran.com:8443", "updates.veloran.com", 8443, true},
        {"updates.veloran.com:8443", "updates.veloran.com", 443, false},
        {" ,, a.example , b.example,", "b.example", 443, true},
        {"", "veloran.com", 443, false},
        {"*.", "veloran.com", 443, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(excludedFromProxy(c.list, c.host, c.port), c.excluded) << "'" << c.list << "' for " << c.host << ":" << c.port;
}

TEST(ProxySettings, TheEnvironmentNamesTheProxyForEachSchemeInEitherCase)
{
    const ProxyServer secure{"secure.proxy", 3128, "", ""};
    const ProxyServer plain{"plain.proxy", 8080, "", ""};
    const auto check = [](const char* why, const char* scheme, Kind kind, const ProxyServer& server) {
        const ProxyRoute route = proxyFor(scheme, "updates.veloran.com", 443);
        EXPECT_EQ(route.kind, kind) << why;
        if (kind == Kind::Proxy)
        {
            EXPECT_EQ(route.server, server) << why << ": " << route.server.host;
        }
    };
    {
        VeloranTest::ProxyEnvironment none;
        check("nothing set", "https", Kind::Direct, {});
    }
    {
        VeloranTest::ProxyEnvironment both({{"https_proxy", "secure.proxy:3128"}, {"HTTPS_PROXY", "other:1"},
                                            {"http_proxy", "plain.proxy:8080"}});
        check("lower case first", "https", Kind::Proxy, secure);
        check("each scheme its own", "http", Kind::Proxy, plain);
    }
    {
        VeloranTest::ProxyEnvironment upper({{"HTTPS_PROXY", "secure.proxy:3128"}, {"HTTP_PROXY", "plain.proxy:8080"}});
        check("upper case https", "https", Kind::Proxy, secure);
        check("upper case http", "http", Kind::Proxy, plain);
    }
    {
        VeloranTest::ProxyEnvironment emptyLower({{"https_proxy", ""}, {"HTTPS_PROXY", "secure.proxy:3128"}});
        check("an empty value counts as unset", "https", Kind::Proxy, secure);
    }
    {
        VeloranTest::ProxyEnvironment onlyPlain({{"http_proxy", "plain.proxy:8080"}});
        check("no https proxy", "https", Kind::Direct, {});
    }
    for (const char* name : {"no_proxy", "NO_PROXY"})
    {
        VeloranTest::ProxyEnvironment excluded({{"https_proxy", "secure.proxy:3128"}, {name, "veloran.com"}});
        check(name, "https", Kind::Direct, {});
    }
    {
        VeloranTest::ProxyEnvironment otherHost({{"https_proxy", "secure.proxy:3128"}, {"no_proxy", "example.com"}});
        check("another host excluded", "https", Kind::Proxy, secure);
    }
    {
        VeloranTest::ProxyEnvironment unusable({{"https_proxy", "socks5://secure.proxy:1080"}});
        check("unusable", "https", Kind::Unusable, {});
    }
}

} // namespace
