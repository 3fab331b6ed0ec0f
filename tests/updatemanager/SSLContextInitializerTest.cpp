#include "HttpClient.h"
#include "HttpTestHelpers.h"
#include "MyEmptyPassphraseHandler.h"
#include "MyRejectCertificateHandler.h"
#include "SSLContextInitializer.h"
#include "TestTempDir.h"
#include "support/TestServer.h"

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SSLManager.h>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace
{

using Poco::Veloran::SSLContextInitializer;
using Veloran::UpdateManager::HttpClient;
using Veloran::UpdateManager::HttpResult;
using VeloranTest::TestCertificates;
using VeloranTest::TestResponse;
using VeloranTest::TestServer;
using VeloranTest::TraceLog;

std::size_t filesIn(const boost::filesystem::path& folder)
{
    return static_cast<std::size_t>(std::distance(boost::filesystem::directory_iterator(folder), {}));
}

TEST(SSLContextInitializer, SetsUpTheProcessOnlyOnce)
{
    SSLContextInitializer first;
    Poco::Net::SSLManager& manager = Poco::Net::SSLManager::instance();
    ASSERT_TRUE(manager.privateKeyFactoryMgr().hasFactory("MyEmptyPassphraseHandler"));
    const Poco::Net::Context::Ptr context = manager.defaultClientContext();
    const auto certificateHandler = manager.clientCertificateHandler();
    ASSERT_TRUE(context);
    EXPECT_NE(dynamic_cast<const Poco::Veloran::MyRejectCertificateHandler*>(certificateHandler.get()), nullptr);
    EXPECT_NE(dynamic_cast<const Poco::Veloran::MyEmptyPassphraseHandler*>(manager.clientPassphraseHandler().get()), nullptr);

    TraceLog log;
    SSLContextInitializer second;
    EXPECT_EQ(manager.defaultClientContext().get(), context.get());
    EXPECT_EQ(manager.clientCertificateHandler().get(), certificateHandler.get());
    EXPECT_EQ(log.text(), "");
}

TEST(SSLContextInitializer, TriesTheNextFolderAndLeavesNoCaFileBehind)
{
    SSLContextInitializer initializer;
    VeloranTest::TestTempDir folder;
    const std::string missing = (folder.path() / "missing").string();
    Poco::Net::SSLManager& manager = Poco::Net::SSLManager::instance();

    TraceLog log;
    EXPECT_TRUE(SSLContextInitializer::installDefaultClientContext({missing, folder.path().string()},
                                                                   manager.clientPassphraseHandler(),
                                                                   manager.clientCertificateHandler()));
    EXPECT_NE(log.text().find("Cannot open the CA file for writing: " + missing), std::string::npos);
    EXPECT_NE(log.text().find("TLS client context installed from " + folder.path().string()), std::string::npos);
    EXPECT_EQ(filesIn(folder.path()), 0u);

    EXPECT_FALSE(SSLContextInitializer::installDefaultClientContext({missing}, manager.clientPassphraseHandler(),
                                                                    manager.clientCertificateHandler()));
    EXPECT_FALSE(boost::filesystem::exists(missing));
}

TEST(SSLContextInitializer, CandidateFoldersEndWithTheHomeFolder)
{
    const auto candidates = SSLContextInitializer::candidateDirectories();
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0], "");
    const char* home = std::getenv("HOME");
    EXPECT_EQ(candidates[2], home != nullptr ? std::string(home) + "/" : std::string("~/"));
}

class HttpsTest : public ::testing::TestWithParam<TestCertificates::Kind>
{
protected:
    SSLContextInitializer mInitializer;
};

TEST_P(HttpsTest, AcceptsOnlyAVerifiedServer)
{
    const TestCertificates::Kind kind = GetParam();
    TestServer server(TestServer::Scheme::Https, kind);
    server.start();
    TestResponse response;
    response.body = "secure";
    server.setResponse("/file.zip", response);

    TraceLog log;
    HttpClient client;
    client.Request(server.url("/file.zip"), {});
    if (kind == TestCertificates::Kind::Good)
    {
        ASSERT_TRUE(client.mAccepted);
        EXPECT_EQ(VeloranTest::readBody(client), "secure");
        EXPECT_EQ(client.mResult, HttpResult::Complete);
        return;
    }
    EXPECT_FALSE(client.mAccepted);
    EXPECT_EQ(client.mResult, HttpResult::ConnectionFailed);
    EXPECT_NE(log.text().find("Error connecting to " + server.url("/file.zip")), std::string::npos);
    EXPECT_NE(log.text().find("Certificate verification failed: "), std::string::npos);
    if (kind == TestCertificates::Kind::Expired)
    {
        EXPECT_NE(log.text().find("certificate has expired"), std::string::npos);
        EXPECT_NE(log.text().find("; valid until: "), std::string::npos);
        EXPECT_NE(log.text().find(" GMT; now: "), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Certificates, HttpsTest,
                         ::testing::Values(TestCertificates::Kind::Good, TestCertificates::Kind::Expired,
                                           TestCertificates::Kind::UnknownRoot));

// The client checks the server's name against the certificate unless the name resolves to
// a loopback address, so the session is told it talks to another host.
TEST(HttpsHostName, RefusesACertificateForAnotherHost)
{
    SSLContextInitializer initializer;
    TestServer server(TestServer::Scheme::Https, TestCertificates::Kind::WrongHost);
    server.start();

    TraceLog log;
    Poco::Net::SecureStreamSocket socket(Poco::Net::SSLManager::instance().defaultClientContext());
    socket.setPeerHostName("updates.example.com");
    Poco::Net::HTTPSClientSession session(socket);
    session.setHost("127.0.0.1");
    session.setPort(server.port());
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/");
    std::string failure;
    try
    {
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        session.receiveResponse(response);
    }
    catch (const Poco::Exception& e)
    {
        failure = e.displayText();
    }
    // The name is checked after the chain was verified, by the TLS library itself: the
    // handshake fails with an exception that names the host, without the handler's line.
    EXPECT_NE(failure.find("updates.example.com"), std::string::npos) << failure;
}

} // namespace
