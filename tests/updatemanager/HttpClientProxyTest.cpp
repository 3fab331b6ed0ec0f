// The HTTP client through the proxy the environment names: HTTPS in a CONNECT tunnel that
// still verifies the origin server, plain HTTP forwarded, credentials from the proxy URL
// that go to the proxy and never into the log, hosts excluded by no_proxy, and proxies that
// refuse or cannot be used.
#include "BackgroundDownloader.h"
#include "FileHelpers.h"
#include "HttpClient.h"
#include "HttpTestHelpers.h"
#include "TestTempDir.h"
#include "support/ProxyEnvironment.h"
#include "support/TestProxy.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <Poco/Base64Encoder.h>
#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <sstream>
#include <string>

namespace
{
namespace UM = Veloran::UpdateManager;
using UM::HttpClient;
using UM::HttpResult;
using VeloranTest::ProxyEnvironment;
using VeloranTest::TestCertificates;
using VeloranTest::TestProxy;
using VeloranTest::TestResponse;
using VeloranTest::TestServer;
using VeloranTest::TraceLog;

std::string patterned(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 11);
    return bytes;
}

std::string base64(const std::string& text)
{
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder << text;
    encoder.close();
    return out.str();
}

std::string md5Of(const std::string& bytes)
{
    Poco::MD5Engine engine;
    engine.update(bytes);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

TestResponse fileOf(std::string content)
{
    TestResponse response;
    response.body = std::move(content);
    response.ranges = true;
    return response;
}

class HttpClientProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mProxy.start();
        mServer.start();
        mClient.mTimeout = Poco::Timespan(5, 0);
    }

    void TearDown() override
    {
        mServer.stop();
        mProxy.stop();
    }

    std::size_t tunnelsTo(std::uint16_t port) const
    {
        std::size_t count = 0;
        for (const auto& request : mProxy.requests())
            count += request.method == "CONNECT" && request.target.size() > 0
                             && request.target.substr(request.target.rfind(':') + 1) == std::to_string(port)
                         ? 1
                         : 0;
        return count;
    }

    TestProxy mProxy;
    TestServer mServer{TestServer::Scheme::Https};
    HttpClient mClient;
};

TEST_F(HttpClientProxyTest, DownloadsOverHttpsThroughATunnelAndResumesThroughIt)
{
    const std::string content = patterned(300000);
    mServer.setResponse("/files/Setup.dmg", [&] {
        TestResponse cut = fileOf(content);
        cut.cutAfter = 120000;
        return cut;
    }());
    VeloranTest::TestTempDir dir;
    const std::string target = dir.file("Setup.dmg");

    UM::BackgroundDownloader downloader;
    downloader.mHttpClient.mTimeout = Poco::Timespan(5, 0);
    {
        ProxyEnvironment environment({{"https_proxy", mProxy.url()}, {"no_proxy", "example.com"}});
        const UM::BackgroundDownloader::Data request(mServer.url("/files/Setup.dmg"), target, md5Of(content),
                                                     static_cast<std::int64_t>(content.size()), 0);
        // The first answer is cut; the second attempt resumes with a range, through the proxy
        // again.
        downloader.StartDownload(request, true);
        downloader.mTask.wait();
        EXPECT_EQ(downloader.mStatus, UM::DownloaderStatus::Interrupted);
        mServer.setResponse("/files/Setup.dmg", fileOf(content));
        downloader.StartDownload(request, true);
        downloader.mTask.wait();
    }
    EXPECT_EQ(downloader.mStatus, UM::DownloaderStatus::Completed);
    EXPECT_EQ(downloader.mChecksum, md5Of(content));
    EXPECT_EQ(UM::FileChecksum(target), md5Of(content));
    const auto resumed = mServer.lastRequest("/files/Setup.dmg");
    ASSERT_TRUE(resumed.has_value());
    EXPECT_EQ(resumed->headers.get("Range", ""), "bytes=" + std::to_string(120000 - 32768) + "-");
    EXPECT_EQ(tunnelsTo(mServer.port()), mServer.requests().size()) << "every request went through the proxy";
    EXPECT_GE(tunnelsTo(mServer.port()), 2u);
    EXPECT_EQ(mProxy.requests().front().target, "127.0.0.1:" + std::to_string(mServer.port()));
}

TEST_F(HttpClientProxyTest, TheTunnelStillVerifiesTheOriginServer)
{
    // The proxy takes every name to this machine: a server asked for as 192.0.2.1 answers
    // with a certificate for 127.0.0.1 and localhost, which is not that name.
    mServer.setResponse("/files/Setup.dmg", fileOf("installer"));
    TestServer unknownRoot(TestServer::Scheme::Https, TestCertificates::Kind::UnknownRoot);
    unknownRoot.start();
    unknownRoot.setResponse("/files/Setup.dmg", fileOf("installer"));
    ProxyEnvironment environment({{"https_proxy", mProxy.url()}});

    const std::pair<std::string, const char*> cases[] = {
        {"https://192.0.2.1:" + std::to_string(mServer.port()) + "/files/Setup.dmg",
         "Unacceptable certificate from 192.0.2.1"},
        {unknownRoot.url("/files/Setup.dmg"), "certificate verify failed"},
    };
    for (const auto& [url, says] : cases)
    {
        TraceLog log;
        mClient.Request(url, {});
        EXPECT_FALSE(mClient.mAccepted) << url;
        EXPECT_EQ(mClient.mResult, HttpResult::ConnectionFailed) << url;
        EXPECT_NE(log.text().find("Error connecting to " + url + ": "), std::string::npos) << log.text();
        EXPECT_NE(log.text().find(says), std::string::npos) << log.text();
    }
    EXPECT_EQ(mProxy.requests().size(), 2u) << "both went through the proxy";
    EXPECT_TRUE(mServer.requests().empty());
    EXPECT_TRUE(unknownRoot.requests().empty());

    // The same server, asked for by a name its certificate has, is trusted.
    mClient.Request(mServer.url("/files/Setup.dmg"), {});
    EXPECT_EQ(VeloranTest::readBody(mClient), "installer");
    unknownRoot.stop();
}

TEST_F(HttpClientProxyTest, CredentialsInTheProxyUrlGoToTheProxyAndNeverIntoTheLog)
{
    const std::string user = "ann";
    const std::string password = "s3cr:et@proxy";
    mProxy.requireCredentials(user, password);
    mServer.setResponse("/files/Setup.dmg", fileOf("installer"));
    TestServer plain;
    plain.start();
    plain.setResponse("/files/Setup.zip", fileOf("zip"));

    TraceLog log;
    {
        ProxyEnvironment environment({{"HTTPS_PROXY", mProxy.url(user, password)},
                                      {"HTTP_PROXY", mProxy.url(user, password)}});
        mClient.Request(mServer.url("/files/Setup.dmg"), {});
        EXPECT_EQ(VeloranTest::readBody(mClient), "installer");
        // Plain HTTP is forwarded: the proxy is asked for the absolute URL, and the server
        // sees neither the credentials nor the proxy's fields.
        mClient.Request(plain.url("/files/Setup.zip"), {});
        EXPECT_EQ(VeloranTest::readBody(mClient), "zip");
    }
    {
        ProxyEnvironment environment({{"https_proxy", mProxy.url(user, "wrong-password")}});
        mClient.Request(mServer.url("/files/Setup.dmg"), {});
        EXPECT_EQ(mClient.mResult, HttpResult::ConnectionFailed);
    }

    const std::string authorization = "Basic " + base64(user + ":" + password);
    const auto requests = mProxy.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "CONNECT");
    EXPECT_EQ(requests[0].authorization, authorization);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, plain.url("/files/Setup.zip"));
    EXPECT_EQ(requests[1].authorization, authorization);
    EXPECT_NE(requests[2].authorization, authorization);
    const auto forwarded = plain.lastRequest("/files/Setup.zip");
    ASSERT_TRUE(forwarded.has_value());
    EXPECT_FALSE(forwarded->headers.has("Proxy-Authorization"));
    EXPECT_FALSE(forwarded->headers.has("Authorization"));

    const std::string text = log.text();
    EXPECT_NE(text.find("Through the proxy 127.0.0.1:" + std::to_string(mProxy.port())), std::string::npos) << text;
    EXPECT_NE(text.find("Error connecting to " + mServer.url("/files/Setup.dmg") + ": "), std::string::npos) << text;
    EXPECT_NE(text.find("Proxy Authentication Required"), std::string::npos) << text;
    for (const std::string& secret : {password, std::string("wrong-password"), base64(user + ":" + password),
                                      std::string("s3cr%3Aet%40proxy")})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    plain.stop();
}

TEST_F(HttpClientProxyTest, ExcludedHostsGoDirectAndRefusingOrUnusableProxiesFailTheRequest)
{
    mServer.setResponse("/files/Setup.dmg", fileOf("installer"));
    const std::string url = mServer.url("/files/Setup.dmg");

    for (const char* exclusions : {"localhost,127.0.0.1", "127.0.0.0/8", "*"})
    {
        ProxyEnvironment environment({{"https_proxy", mProxy.url()}, {"NO_PROXY", exclusions}});
        mClient.Request(url, {});
        EXPECT_EQ(VeloranTest::readBody(mClient), "installer") << exclusions;
    }
    EXPECT_TRUE(mProxy.requests().empty());

    struct Case
    {
        const char* why;
        std::string proxy;
        const char* says;
    };
    TestProxy closed;
    closed.start();
    const std::string closedUrl = closed.url();
    closed.stop();
    mProxy.refuseAll(true);
    const Case cases[] = {
        {"refusing proxy", mProxy.url(), "Cannot establish proxy connection"},
        {"proxy that is not there", closedUrl, "Connection refused"},
        {"proxy of another scheme", "socks5://ann:hidden@127.0.0.1:1080", "proxies of the scheme \"socks5\""},
        {"proxy without a host", "http://ann:hidden@:3128", "https_proxy: no proxy host"},
    };
    for (const Case& c : cases)
    {
        TraceLog log;
        ProxyEnvironment environment({{"https_proxy", c.proxy}});
        mClient.Request(url, {});
        EXPECT_FALSE(mClient.mAccepted) << c.why;
        EXPECT_EQ(mClient.mResult, HttpResult::ConnectionFailed) << c.why;
        const std::string text = log.text();
        EXPECT_NE(text.find("Error connecting to " + url + ": "), std::string::npos) << c.why << "\n" << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.why << "\n" << text;
        EXPECT_EQ(text.find("hidden"), std::string::npos) << c.why << "\n" << text;
    }
    EXPECT_TRUE(mServer.requests().size() == 3u) << "only the direct requests reached the server";
}

} // namespace
