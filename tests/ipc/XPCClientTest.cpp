/*
 * Drives XPCClient against XPCTestService, which listens under kServicePrefix plus the test's
 * service name in folders that TestEndpointFolders sets up. The service records every message and
 * every connecting peer and answers through a handler the test supplies. The tests check the
 * request's entries, the peer credentials the service sees, and the result codes of sendWithReply,
 * send and waitReply. They also cover notifications on another thread, timeouts, reconnection
 * after drops and service shutdown, refused connections, sockets of another user, an absurd frame
 * length and a service name that escapes the endpoint folder.
 */
#include "ipc/XPCClient.h"

#include "ForeignListener.h"
#include "IpcTestSupport.h"

#include "platform/LocalSocket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <boost/filesystem.hpp>

#include <condition_variable>
#include <cstring>
#include <thread>

using Veloran::IPC::IPCErrorCode;
using Veloran::IPC::XPCClient;
using Veloran::Platform::Message;
using VeloranTest::XPCTestService;

namespace
{

using namespace std::chrono_literals;

class XPCClientTest : public ::testing::Test
{
protected:
    std::string mService = VeloranTest::uniqueServiceName("xpc");
    // The service is given the full name; the client gets only mService and adds kServicePrefix
    // itself.
    std::string mFullName = std::string(XPCClient::kServicePrefix) + mService;
    // The endpoint folders for this test; the foreign-service test points them elsewhere with
    // set().
    VeloranTest::TestEndpointFolders mFolders;
};

TEST_F(XPCClientTest, RequestCarriesSourceAndMessageAndTheReplyTextComesBack)
{
    VELORAN_SKIP_UNLESS_ADMINISTRATOR();
    for (const bool privileged : {false, true})
    {
        SCOPED_TRACE(privileged ? "privileged" : "user");
        // Separate names for the two modes, so the service of one pass does not answer the other.
        const std::string name = mFullName + (privileged ? "-root" : "-user");
        XPCTestService service(name, privileged, XPCTestService::answering("2.13.0"));
        ASSERT_TRUE(service.start()) << service.error();

        // The same suffix as the service, without the prefix.
        XPCClient client("updater", mService + (privileged ? "-root" : "-user"), {}, 200, privileged, true);
        ASSERT_EQ(client.sendWithReply("GETVERSION", true).mCode, 0);
        std::string reply;
        EXPECT_EQ(client.waitReply(reply).mCode, 0);
        EXPECT_EQ(reply, "2.13.0");

        const auto messages = service.messages();
        ASSERT_EQ(messages.size(), 1u);
        // Exactly two entries: source first as a string, then the message as data.
        ASSERT_EQ(messages[0].entries().size(), 2u);
        EXPECT_EQ(messages[0].entries()[0].mKey, "source");
        ASSERT_NE(messages[0].string("source"), nullptr);
        EXPECT_EQ(*messages[0].string("source"), "updater");
        ASSERT_NE(messages[0].data("message"), nullptr);
        EXPECT_EQ(*messages[0].data("message"), "GETVERSION");
        // sendWithReply marks the message as expecting a reply.
        EXPECT_TRUE(messages[0].expectsReply());

        // The service learns who the client is.
        const auto connections = service.connections();
        ASSERT_EQ(connections.size(), 1u);
        // The credentials are those of this test process, the client's own.
        EXPECT_EQ(connections[0].mPid, ::getpid());
        EXPECT_EQ(connections[0].mUid, ::geteuid());
        EXPECT_EQ(connections[0].mGid, ::getegid());
    }
}

TEST_F(XPCClientTest, OnlyOneRequestWaitsAtATime)
{
    XPCTestService service(mFullName, false, XPCTestService::answering("first"));
    ASSERT_TRUE(service.start()) << service.error();
    XPCClient client("updater", mService, {}, 0, false, false);

    std::string reply = "untouched";
    EXPECT_EQ(client.waitReply(reply).mCode, 5);
    EXPECT_EQ(reply, "untouched");

    ASSERT_EQ(client.sendWithReply("one", true).mCode, 0);
    // Code 4 while a request waits. Neither "two" nor "three" is sent, as the service's two
    // recorded messages show.
    EXPECT_EQ(client.sendWithReply("two", true).mCode, 4);
    EXPECT_EQ(client.send("three", true).mCode, 4);
    EXPECT_EQ(client.waitReply(reply).mCode, 0);
    EXPECT_EQ(reply, "first");
    EXPECT_EQ(client.waitReply(reply).mCode, 5);

    // A plain send goes out too (the service sees it after the first request only).
    EXPECT_EQ(client.send("four", false).mCode, 0);
    ASSERT_TRUE(service.waitForMessages(2));
    const auto messages = service.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(*messages[0].data("message"), "one");
    EXPECT_EQ(*messages[1].data("message"), "four");
    // A plain send marks the message as expecting no reply.
    EXPECT_FALSE(messages[1].expectsReply());
}

TEST_F(XPCClientTest, MissingServiceGivesCode2AndTheNextRequestReconnects)
{
    VELORAN_SKIP_UNLESS_ADMINISTRATOR();
    XPCClient client("updater", mService, {}, 200, true, true);
    const auto start = std::chrono::steady_clock::now();
    // Unlike SocketClient, connect-first still gives 0 here. The missing service comes back
    // through waitReply as code 2.
    ASSERT_EQ(client.sendWithReply("GETVERSION", true).mCode, 0);
    std::string reply = "untouched";
    EXPECT_EQ(client.waitReply(reply).mCode, 2);
    // A generous bound on "about 200 ms": it must not wait for ever.
    EXPECT_LT(VeloranTest::secondsSince(start), 5.0);
    // The failure came before the timeout, as an answer of its own: no text.
    EXPECT_EQ(reply, "");

    // Privileged like the client, and under the same full name the client looks up.
    XPCTestService service(mFullName, true, XPCTestService::answering("2.13.0"));
    ASSERT_TRUE(service.start()) << service.error();
    bool newConnection = false;
    ASSERT_EQ(client.connect(newConnection).mCode, 0);
    EXPECT_TRUE(newConnection) << "the client still counted itself connected";
    ASSERT_EQ(client.sendWithReply("GETVERSION", true).mCode, 0);
    EXPECT_EQ(client.waitReply(reply).mCode, 0);
    EXPECT_EQ(reply, "2.13.0");
    ASSERT_EQ(client.connect(newConnection).mCode, 0);
    // The connection made by the last request is reused, so connect reports no new one.
    EXPECT_FALSE(newConnection);
}

TEST_F(XPCClientTest, SilentServiceTimesOutWithCode2AndTheClientReconnects)
{
    std::atomic<int> requests{0};
    // The counter decides per request: the first is dropped, later ones are answered.
    XPCTestService service(mFullName, false, [&requests](const XPCTestService::Peer& peer, const Message& request) {
        // The first request is never answered.
        if (++requests == 1)
            return;
        Message reply;
        reply.setData("message", "answered");
        peer->reply(request, reply);
    });
    ASSERT_TRUE(service.start()) << service.error();

    XPCClient client("updater", mService, {}, 200, false, true);
    ASSERT_EQ(client.sendWithReply("one", true).mCode, 0);
    std::string reply = "untouched";
    const auto start = std::chrono::steady_clock::now();
    // An unanswered request gives code 2 here, where SocketClient gives 3, and reply stays
    // untouched.
    EXPECT_EQ(client.waitReply(reply).mCode, 2);
    // The failure waited the full 200 ms.
    EXPECT_GE(VeloranTest::secondsSince(start), 0.2);
    EXPECT_EQ(reply, "untouched");

    bool newConnection = false;
    ASSERT_EQ(client.connect(newConnection).mCode, 0);
    // The timeout dropped the connection, so connect makes a new one.
    EXPECT_TRUE(newConnection);
    ASSERT_EQ(client.sendWithReply("two", true).mCode, 0);
    EXPECT_EQ(client.waitReply(reply).mCode, 0);
    EXPECT_EQ(reply, "answered");
}

TEST_F(XPCClientTest, WithoutTimeoutWaitsForASlowReply)
{
    XPCTestService service(mFullName, false, [](const XPCTestService::Peer& peer, const Message& request) {
        // With a timeout argument of 0, the client waits these 300 ms out.
        std::this_thread::sleep_for(300ms);
        Message reply;
        reply.setData("message", "late but fine");
        peer->reply(request, reply);
    });
    ASSERT_TRUE(service.start()) << service.error();
    XPCClient client("updater", mService, {}, 0, false, true);
    ASSERT_EQ(client.sendWithReply("COMMAND", true).mCode, 0);
    std::string reply;
    EXPECT_EQ(client.waitReply(reply).mCode, 0);
    EXPECT_EQ(reply, "late but fine");
}

TEST_F(XPCClientTest, NotificationsReachTheHandlerOnAnotherThreadAndAReplyWithoutMessageIsEmpty)
{
    // The notification goes out before the reply. The reply holds only a status string and no
    // message data.
    XPCTestService service(mFullName, false, [](const XPCTestService::Peer& peer, const Message& request) {
        Message notification;
        notification.setData("message", "progress 50");
        peer->send(notification);
        Message noText;
        noText.setString("status", "done");
        peer->reply(request, noText);
    });
    ASSERT_TRUE(service.start()) << service.error();

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> notifications;
    std::thread::id handlerThread;
    XPCClient client("updater", mService,
                     [&](const std::string& text) {
                         std::lock_guard<std::mutex> lock(mutex);
                         notifications.push_back(text);
                         handlerThread = std::this_thread::get_id();
                         arrived.notify_all();
                     },
                     0, false, true);
    ASSERT_EQ(client.sendWithReply("INSTALL", true).mCode, 0);
    std::string reply = "untouched";
    EXPECT_EQ(client.waitReply(reply).mCode, 0);
    // A reply without a message entry still gives code 0, with an empty reply.
    EXPECT_EQ(reply, "");

    std::unique_lock<std::mutex> lock(mutex);
    // The handler runs on another thread, so the test does not count on it having run before
    // waitReply returned and waits for it.
    ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return !notifications.empty(); }));
    EXPECT_EQ(notifications, std::vector<std::string>{"progress 50"});
    EXPECT_NE(handlerThread, std::this_thread::get_id());
}

TEST_F(XPCClientTest, ServiceThatDropsTheConnectionMidRequestGivesCode2ThenServesAgain)
{
    std::atomic<int> requests{0};
    XPCTestService service(mFullName, false, [&requests](const XPCTestService::Peer& peer, const Message& request) {
        if (++requests == 1)
        {
            // cancel drops the connection while the request waits.
            peer->cancel();
            return;
        }
        Message reply;
        reply.setData("message", "back");
        peer->reply(request, reply);
    });
    ASSERT_TRUE(service.start()) << service.error();

    XPCClient client("updater", mService, {}, 0, false, true);
    ASSERT_EQ(client.sendWithReply("one", true).mCode, 0);
    std::string reply;
    EXPECT_EQ(client.waitReply(reply).mCode, 2);
    // After the drop, this request connects again on its own.
    ASSERT_EQ(client.sendWithReply("two", true).mCode, 0);
    EXPECT_EQ(client.waitReply(reply).mCode, 0);
    EXPECT_EQ(reply, "back");
}

TEST_F(XPCClientTest, ServiceThatEndsWhileARequestWaitsGivesCode2AndDisconnects)
{
    std::mutex mutex;
    std::condition_variable received;
    bool got = false;
    // Never replies; it only signals that the request arrived.
    XPCTestService service(mFullName, false, [&](const XPCTestService::Peer&, const Message&) {
        std::lock_guard<std::mutex> lock(mutex);
        got = true;
        received.notify_all();
    });
    ASSERT_TRUE(service.start()) << service.error();

    XPCClient client("updater", mService, {}, 0, false, true);
    ASSERT_EQ(client.sendWithReply("INSTALL", true).mCode, 0);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Ensures the request is waiting before the service stops.
        ASSERT_TRUE(received.wait_for(lock, 10s, [&] { return got; }));
    }
    // Stopping announces the end; the client cancels its connection on that news.
    service.stop();
    std::string reply;
    EXPECT_EQ(client.waitReply(reply).mCode, 2);
    bool newConnection = false;
    EXPECT_EQ(client.connect(newConnection).mCode, 0);
    EXPECT_TRUE(newConnection);
}

TEST_F(XPCClientTest, ServiceThatRefusesTheConnectionGivesCode2)
{
    // Returning false from the peer callback refuses every connection.
    XPCTestService service(mFullName, false, XPCTestService::answering("never"),
                           [](const XPCTestService::Peer&) { return false; });
    ASSERT_TRUE(service.start()) << service.error();
    XPCClient client("updater", mService, {}, 0, false, true);
    ASSERT_EQ(client.sendWithReply("hello", true).mCode, 0);
    std::string reply;
    EXPECT_EQ(client.waitReply(reply).mCode, 2);
    // The refusal came before any message was recorded.
    EXPECT_TRUE(service.messages().empty());
}

TEST_F(XPCClientTest, ServiceOfAnotherUserIsRefusedAndGetsNothing)
{
    VELORAN_SKIP_UNLESS_ADMINISTRATOR();
    // A folder that the other user may create its socket in; the client relies on the
    // socket's credentials, not on the folder.
    const std::string open = mFolders.file("open");
    boost::filesystem::create_directory(open);
    boost::filesystem::permissions(open, boost::filesystem::all_all);
    // Both entries point at the open folder, so every pass of the loop looks for the socket there.
    mFolders.set({open, open});

    for (const bool privileged : {true, false})
    {
        SCOPED_TRACE(privileged ? "privileged" : "user");
        // The foreign listener sits exactly where the client will connect.
        VeloranTest::ForeignListener foreign(open + "/" + mFullName);
        ASSERT_TRUE(foreign.waitUntilListening());
        {
            XPCClient client("updater", mService, {}, 0, privileged, true);
            ASSERT_EQ(client.sendWithReply("GETVERSION", true).mCode, 0);
            std::string reply;
            EXPECT_EQ(client.waitReply(reply).mCode, 2);
        }
        // The refused peer got nothing.
        EXPECT_EQ(foreign.bytesReceived(), 0);
    }
}

TEST_F(XPCClientTest, FrameWithAnAbsurdLengthEndsTheConnection)
{
    // A raw service in the user's folder that answers every connection with a length of
    // nearly 4 GiB and nothing else.
    const std::string path = mFolders.folders().mUser + "/" + mFullName;
    const int listener = Veloran::Platform::openLocalStreamSocket();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // Accepts one connection and sends only the head. It then drains whatever arrives until the
    // client closes, so the thread ends once the client is gone.
    std::thread peer([listener] {
        const int connection = ::accept(listener, nullptr, nullptr);
        const char head[4] = {'\xf0', '\xff', '\xff', '\xff'};
        ::send(connection, head, 4, MSG_NOSIGNAL);
        char buffer[256];
        while (::recv(connection, buffer, sizeof(buffer), 0) > 0)
        {
        }
        ::close(connection);
    });

    {
        XPCClient client("updater", mService, {}, 0, false, true);
        ASSERT_EQ(client.sendWithReply("hello", true).mCode, 0);
        std::string reply;
        // The bad length ends the connection, and the waiting request gets code 2.
        EXPECT_EQ(client.waitReply(reply).mCode, 2);
    }
    // Joined only after the client's scope ended, because the peer's receive loop finishes when
    // the client closes the connection.
    peer.join();
    ::close(listener);
}

TEST_F(XPCClientTest, ServiceNamesThatLeaveTheEndpointFolderAreRefused)
{
    XPCClient client("updater", "../../etc/passwd", {}, 0, false, true);
    // The request is still accepted with 0. The refused name comes back through waitReply as code
    // 2.
    ASSERT_EQ(client.sendWithReply("hello", true).mCode, 0);
    std::string reply;
    EXPECT_EQ(client.waitReply(reply).mCode, 2);
}

} // namespace
