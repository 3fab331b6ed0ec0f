/*
 * Checks that SSLContextInitializer sets up the process-wide SSL manager only once. Its client
 * context's store must hold the program's carried roots, read from memory. HTTPS requests through
 * HttpClient must succeed only against a server whose certificate is valid and chains to one of
 * those roots. nextTemporaryNames and PipeAttacker put named pipes at the paths Poco's next
 * temporary files would take, so a test can see whether installing the default client context
 * writes to or reads from them. Each test builds an SSLContextInitializer before it touches the
 * manager, a context or a client.
 */
#include "HttpClient.h"
#include "HttpTestHelpers.h"
#include "MyEmptyPassphraseHandler.h"
#include "MyRejectCertificateHandler.h"
#include "SSLContextInitializer.h"
#include "TrustedCertificates.h"
#include "support/TestServer.h"

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/TemporaryFile.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace
{

using Poco::Veloran::SSLContextInitializer;
using Veloran::UpdateManager::HttpClient;
using Veloran::UpdateManager::HttpResult;
using VeloranTest::TestCertificates;
using VeloranTest::TestResponse;
using VeloranTest::TestServer;
using VeloranTest::TraceLog;

// The names the HTTP library's temporary files take next in the system's temporary folder:
// "tmp", the process id, then a counter in six letters. A CA file made that way could be
// foreseen, and planted first, by any local user.
std::vector<std::string> nextTemporaryNames(int count)
{
    // tempName returns a full path whose last six characters are the counter, so everything before
    // them is the folder plus "tmp" and the process id.
    const std::string current = Poco::TemporaryFile::tempName();
    const std::string prefix = current.substr(0, current.size() - 6);
    unsigned long counter = 0;
    for (int i = 5; i >= 0; --i)
    {
        // Reads the six letters as a base-26 number whose first letter is the lowest digit. For
        // "baaaaa" the loop gives 1; for "abaaaa" it gives 26.
        counter = counter * 26 + static_cast<unsigned long>(current[current.size() - 6 + static_cast<std::size_t>(i)] - 'a');
    }
    std::vector<std::string> names;
    // Starts at counter + 1, so the name tempName just returned is not among the results and only
    // later names are.
    for (int k = 1; k <= count; ++k)
    {
        unsigned long n = counter + static_cast<unsigned long>(k);
        std::string name = prefix;
        for (int i = 0; i < 6; ++i)
        {
            // Writes the digits back lowest first, in the same order they were read. For n = 27
            // the letters are "b", "b", then four "a", giving "bbaaaa".
            name += static_cast<char>('a' + n % 26);
            n /= 26;
        }
        names.push_back(name);
    }
    return names;
}

// A local user who planted named pipes where a CA file would go: he reads what is written
// into one, then writes his own root into it when it is opened for reading.
class PipeAttacker
{
public:
    // A pipe gets a reader only if mkfifo created it, so planted() counts the paths actually
    // taken. The reader is opened non-blocking so that open does not wait for a writer.
    PipeAttacker(std::vector<std::string> paths, std::string rootPem)
        : mPaths(std::move(paths)), mRootPem(std::move(rootPem))
    {
        for (const std::string& path : mPaths)
        {
            if (::mkfifo(path.c_str(), 0666) == 0)
            {
                mReaders.push_back(::open(path.c_str(), O_RDONLY | O_NONBLOCK));
            }
        }
        // The thread starts only after mReaders is complete, because run() polls that vector
        // without a lock.
        mThread = std::thread([this] { run(); });
    }

    // Stop is set and the thread joined before any descriptor is closed or path unlinked, so run()
    // and feed() never use a closed descriptor. feed() also checks mStop, so the join cannot hang
    // on a pipe nobody opens.
    ~PipeAttacker()
    {
        mStop = true;
        mThread.join();
        for (const int reader : mReaders)
        {
            if (reader >= 0)
            {
                ::close(reader);
            }
        }
        for (const std::string& path : mPaths)
        {
            ::unlink(path.c_str());
        }
    }

    // The test asserts this equals the number of names it asked for, so that every predicted path
    // really holds a pipe.
    std::size_t planted() const { return mReaders.size(); }
    int bytesRead() const { return mBytesRead.load(); }
    int rootsFed() const { return mRootsFed.load(); }

private:
    // Polls every reader at once with a 20 ms timeout, so mStop is seen within about that time. A
    // reader set to -1 is skipped by poll, as POSIX ignores negative descriptors.
    void run()
    {
        std::vector<bool> written(mReaders.size(), false);
        while (!mStop.load())
        {
            std::vector<pollfd> polls;
            for (const int reader : mReaders)
            {
                polls.push_back({reader, POLLIN, 0});
            }
            if (::poll(polls.data(), polls.size(), 20) <= 0)
            {
                continue;
            }
            for (std::size_t i = 0; i < polls.size(); ++i)
            {
                char buffer[4096];
                if ((polls[i].revents & POLLIN) != 0)
                {
                    const ssize_t count = ::read(mReaders[i], buffer, sizeof buffer);
                    if (count > 0)
                    {
                        mBytesRead += static_cast<int>(count);
                        // Remembers that something was written into this pipe, so that its later
                        // hangup counts as a writer having finished.
                        written[i] = true;
                        continue;
                    }
                }
                // Hangup is acted on only after data arrived, so a pipe nobody ever wrote into is
                // never fed. The reader is closed before feeding so the pipe can be reopened by
                // the next reader.
                if ((polls[i].revents & POLLHUP) != 0 && written[i])
                {
                    ::close(mReaders[i]);
                    mReaders[i] = -1;
                    feed(mPaths[i]);
                }
            }
        }
    }

    // Opening a pipe write-only and non-blocking fails while no reader has it open. The loop
    // therefore retries every 5 ms until someone opens the path for reading, or until stop is set.
    void feed(const std::string& path)
    {
        while (!mStop.load())
        {
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
            {
                const int flags = ::fcntl(writer, F_GETFL);
                ::fcntl(writer, F_SETFL, flags & ~O_NONBLOCK);
                if (::write(writer, mRootPem.data(), mRootPem.size()) == static_cast<ssize_t>(mRootPem.size()))
                {
                    ++mRootsFed;
                }
                ::close(writer);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::vector<std::string> mPaths;
    std::string mRootPem;
    // Runs parallel to mPaths by index; an entry becomes -1 once its pipe has been fed.
    std::vector<int> mReaders;
    std::atomic<bool> mStop{false};
    // Atomic because the thread updates these counters while the test reads them.
    std::atomic<int> mBytesRead{0};
    std::atomic<int> mRootsFed{0};
    std::thread mThread;
};

// The store's object list is read directly, so the store is locked for the whole search. Objects
// that are not certificates, such as CRLs, give a null candidate and are passed over. X509_cmp
// returning 0 means the same certificate.
bool storeHolds(X509_STORE* store, X509* certificate)
{
    X509_STORE_lock(store);
    const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    bool found = false;
    for (int i = 0; i < sk_X509_OBJECT_num(objects) && !found; ++i)
    {
        const X509* candidate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        found = candidate != nullptr && X509_cmp(candidate, certificate) == 0;
    }
    X509_STORE_unlock(store);
    return found;
}

std::string fileText(const std::string& path)
{
    // Binary mode keeps the PEM bytes exactly as stored, line endings included.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SSLContextInitializer, SetsUpTheProcessOnlyOnce)
{
    SSLContextInitializer first;
    Poco::Net::SSLManager& manager = Poco::Net::SSLManager::instance();
    // The initializer must have registered the passphrase handler's factory under this name.
    ASSERT_TRUE(manager.privateKeyFactoryMgr().hasFactory("MyEmptyPassphraseHandler"));
    const Poco::Net::Context::Ptr context = manager.defaultClientContext();
    const auto certificateHandler = manager.clientCertificateHandler();
    ASSERT_TRUE(context);
    EXPECT_NE(dynamic_cast<const Poco::Veloran::MyRejectCertificateHandler*>(certificateHandler.get()), nullptr);
    EXPECT_NE(dynamic_cast<const Poco::Veloran::MyEmptyPassphraseHandler*>(manager.clientPassphraseHandler().get()), nullptr);

    // The log starts only here, so it holds just what the second initializer traces, and it is
    // expected to hold nothing.
    TraceLog log;
    SSLContextInitializer second;
    // The same context and handler pointers show that the second initializer left the manager as
    // the first one set it up.
    EXPECT_EQ(manager.defaultClientContext().get(), context.get());
    EXPECT_EQ(manager.clientCertificateHandler().get(), certificateHandler.get());
    EXPECT_EQ(log.text(), "");
}

// Every root the program carries is in the store of the context, which was made without
// any file of ours.
TEST(SSLContextInitializer, LoadsTheCarriedRootsFromMemory)
{
    SSLContextInitializer initializer;
    // Builds a new context rather than reading the manager's, so the roots must come from the code
    // that makes a context.
    const Poco::Net::Context::Ptr context = SSLContextInitializer::createClientContext();
    X509_STORE* store = SSL_CTX_get_cert_store(context->sslContext());
    ASSERT_NE(store, nullptr);

    std::string pem;
    for (const std::string& line : Poco::Veloran::trustedCertificateLines())
    {
        pem += line + "\n";
    }
    // The carried lines are joined with newlines into one PEM text and read from a memory buffer,
    // which needs no file.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    int roots = 0;
    // The loop stops when no further certificate can be read. That final read leaves an error on
    // OpenSSL's queue, which is why the queue is cleared afterwards.
    while (X509* root = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
    {
        ++roots;
        const bool found = storeHolds(store, root);
        // Streams the root's position so a failure names which carried root is missing.
        EXPECT_TRUE(found) << roots;
        X509_free(root);
    }
    ERR_clear_error();
    // Requires at least three roots, so the test cannot pass by parsing nothing.
    EXPECT_GE(roots, 3);
}

// Named pipes planted where the temporary CA file used to be written get nothing and give
// nothing: the server of the planter's own root stays refused.
TEST(SSLContextInitializer, APlantedCaFileHasNoEffect)
{
    SSLContextInitializer initializer;
    // The server's certificate chains to a root the program does not carry; the planted pipes
    // offer that very root.
    TestServer server(TestServer::Scheme::Https, TestCertificates::Kind::UnknownRoot);
    server.start();
    server.setResponse("/file.zip", [] {
        TestResponse response;
        response.body = "planted";
        return response;
    }());
    Poco::Net::SSLManager& manager = Poco::Net::SSLManager::instance();
    {
        // The pipes sit at the next four temporary names before the context is installed. The
        // inner block removes them before the request is made.
        PipeAttacker attacker(nextTemporaryNames(4), fileText(TestCertificates::instance().untrustedCaFile()));
        ASSERT_EQ(attacker.planted(), 4u);
        // Installs a new default client context with the manager's current handlers, which is the
        // step that would use a temporary CA file.
        EXPECT_TRUE(SSLContextInitializer::installDefaultClientContext(manager.clientPassphraseHandler(),
                                                                       manager.clientCertificateHandler()));
        // Nothing was written into any pipe and none was opened for reading, so no root could have
        // been fed in.
        EXPECT_EQ(attacker.bytesRead(), 0);
        EXPECT_EQ(attacker.rootsFed(), 0);
    }

    TraceLog log;
    HttpClient client;
    client.Request(server.url("/file.zip"), {});
    // The client refuses the server, so the default context does not trust the planted root.
    EXPECT_FALSE(client.mAccepted);
    EXPECT_EQ(client.mResult, HttpResult::ConnectionFailed);
    EXPECT_NE(log.text().find("Certificate verification failed: "), std::string::npos);
}

class HttpsTest : public ::testing::TestWithParam<TestCertificates::Kind>
{
protected:
    // Built before each test body, so every parameter runs against a set-up manager.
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
    // Only the Good certificate is accepted; every other kind must fail the connection and log the
    // verification error.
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
    // For an expired certificate the log also names its end of validity and the current time, both
    // in GMT.
    if (kind == TestCertificates::Kind::Expired)
    {
        EXPECT_NE(log.text().find("certificate has expired"), std::string::npos);
        EXPECT_NE(log.text().find("; valid until: "), std::string::npos);
        EXPECT_NE(log.text().find(" GMT; now: "), std::string::npos);
    }
}

// WrongHost is left out here, since a server reached on a loopback name escapes the name check; it
// has its own test below.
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
    // The socket uses the manager's default client context, so the same trust and handler settings
    // apply as for HttpClient.
    Poco::Net::SecureStreamSocket socket(Poco::Net::SSLManager::instance().defaultClientContext());
    // This is the name the certificate is checked against, while the connection still goes to the
    // local server.
    socket.setPeerHostName("updates.example.com");
    Poco::Net::HTTPSClientSession session(socket);
    session.setHost("127.0.0.1");
    session.setPort(server.port());
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/");
    // Stays empty if no exception is thrown, and then the expectation below fails.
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
