/*
 * Drives SocketClient against a SocketTestService that listens on a real Unix-domain socket at the
 * path SocketClient::socketPath builds from the test's service name. Each test starts a service
 * with a scripted answer, then talks to it through the client. It checks the result codes of
 * sendWithReply, send and waitReply, the reply text and what the service recorded. The tests cover
 * the frame layout, the rule that only one request waits at a time, notifications, malformed and
 * slow answers, reconnection, a peer owned by another user, and teardown. Notifications gathers
 * handler calls from the client's thread so the test thread can wait for them.
 */
#include "ipc/SocketClient.h"

#include "ForeignListener.h"
#include "IpcTestSupport.h"
#include "SocketTestService.h"

#include "basictools/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using Veloran::IPC::SocketClient;
using Veloran::IPC::SocketFrame;
using VeloranTest::SocketAction;
using VeloranTest::SocketTestService;

namespace
{

using namespace std::chrono_literals;

// Collects the notifications a client's handler gets, with the name of the thread it ran on.
class Notifications
{
public:
    // The returned handler captures this, so the Notifications object must outlive every client it
    // is given to. Each call records the body and the calling thread's name under the mutex, then
    // wakes waitFor.
    Veloran::IPC::NotificationHandler handler()
    {
        return [this](const std::string& body) {
            std::lock_guard<std::mutex> lock(mMutex);
            mBodies.push_back(body);
            mThreadNames.push_back(VeloranTest::currentThreadName());
            mArrived.notify_all();
        };
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        // Returns false if fewer than count bodies have arrived after 10 s. The predicate also
        // covers bodies that came before the wait began.
        return mArrived.wait_for(lock, 10s, [&] { return mBodies.size() >= count; });
    }
    std::vector<std::string> bodies()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Returns a copy, so callers compare without holding the lock while the client's thread
        // may still append.
        return mBodies;
    }
    std::vector<std::string> threadNames()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mThreadNames;
    }

private:
    std::mutex mMutex;
    std::condition_variable mArrived;
    // Kept parallel to mThreadNames: entry i of each belongs to the same notification.
    std::vector<std::string> mBodies;
    std::vector<std::string> mThreadNames;
};

class SocketClientTest : public ::testing::Test
{
protected:
    // A service that answers every request with the given actions.
    std::unique_ptr<SocketTestService> startService(std::vector<SocketAction> answer, bool read = true,
                                                    std::vector<SocketAction> onConnect = {})
    {
        // When answer is empty, mScript stays unset, so the service reads and records each request
        // but sends nothing back.
        SocketTestService::Options options;
        if (!answer.empty())
            options.mScript = [answer](const std::string&) { return answer; };
        options.mOnConnect = std::move(onConnect);
        options.mRead = read;
        // The service binds where the client will look, because both take the path from mService
        // through socketPath.
        auto service = std::make_unique<SocketTestService>(SocketClient::socketPath(mService), options);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. A failed start still hands back the service, and the test fails later.
        EXPECT_TRUE(service->start());
        return service;
    }

    // Set for each fixture instance, so every test gets its own socket path. The long-name test
    // overwrites it before it starts a service.
    std::string mService = VeloranTest::uniqueServiceName("sock");
};

TEST_F(SocketClientTest, FramesCarrySourceReplyFlagAndMessageAndTheReplyBodyComesBack)
{
    // One action, the reply frame with no pause and no close, given as the answer to every
    // request.
    auto service = startService({{SocketTestService::reply("2.13.0\n")}});
    SocketClient client("updater", mService, {}, 1000, true);

    // A result of 0 only means the request went out; the answer is collected by waitReply.
    ASSERT_EQ(client.sendWithReply("GETVERSION", true).mCode, 0);
    std::string reply;
    EXPECT_EQ(client.waitReply(reply).mCode, 0);
    // The body's final line feed is lost.
    EXPECT_EQ(reply, "2.13.0");

    // The new name shows up in the source line of later frames, as the second recorded payload
    // checks.
    client.setName("renamed");
    // send waits for the write only; the service's answer is read as an unexpected frame and
    // dropped.
    EXPECT_EQ(client.send("CREATVN", true).mCode, 0);
    // The wait is needed because send returns once the bytes are written, before the service has
    // recorded the payload.
    ASSERT_TRUE(service->waitForRequests(2));
    // The reply flag is 1 for sendWithReply and 0 for send.
    EXPECT_EQ(service->requests(), (std::vector<std::string>{"source:updater\nreply:1\nmessage:GETVERSION",
                                                              "source:renamed\nreply:0\nmessage:CREATVN"}));
    // Both requests and the rename used one connection; the client did not reconnect.
    EXPECT_EQ(service->connections(), 1);
}

TEST_F(SocketClientTest, OnlyOneRequestWaitsAtATime)
{
    // The 100 ms pause keeps the first request waiting while "two" and "three" are tried.
    auto service = startService({{SocketTestService::reply("first"), 100ms}});
    SocketClient client("updater", mService, {}, 5000, true);

    std::string reply = "untouched";
    // Nothing has been sent yet, so the code is 5 and reply is left as it was.
    EXPECT_EQ(client.waitReply(reply).mCode, 5);
    EXPECT_EQ(reply, "untouched");

    ASSERT_EQ(client.sendWithReply("one", true).mCode, 0);
    // Code 4 while a request waits. Neither "two" nor "three" is written, as the single recorded
    // request at the end shows.
    EXPECT_EQ(client.sendWithReply("two", true).mCode, 4);
    EXPECT_EQ(client.send("three", true).mCode, 4);
    EXPECT_EQ(client.waitReply(reply).mCode, 0);
    EXPECT_EQ(reply, "first");
    // The only reply has been taken, so nothing waits any more and the code is 5 again.
    EXPECT_EQ(client.waitReply(reply).mCode, 5);
    EXPECT_EQ(service->requests().size(), 1u);
}

TEST_F(SocketClientTest, NotificationsBeforeTheReplyGoToTheHandlerOnTheIOThread)
{
    // The first action writes three frames in one go: a notification, a frame of length 0, and a
    // notification whose body ends in a line feed. The reply follows 50 ms later, after them.
    auto service = startService({{SocketTestService::notification("50%") + SocketTestService::frame("") +
                                  SocketTestService::notification("two\nlines\n")},
                                 {SocketTestService::reply("done"), 50ms}});
    Notifications notifications;
    SocketClient client("updater", mService, notifications.handler(), 5000, true);

    ASSERT_EQ(client.sendWithReply("INSTALL", true).mCode, 0);
    std::string reply;
    EXPECT_EQ(client.waitReply(reply).mCode, 0);
    EXPECT_EQ(reply, "done");
    // A frame of length 0 counts as no frame at all.
    EXPECT_EQ(notifications.bodies(), (std::vector<std::string>{"50%", "two\nlines"}));
    // Both calls ran on the client's own thread, named SocketClient, not on the test thread.
    EXPECT_EQ(notifications.threadNames(), (std::vector<std::string>{"SocketClient", "SocketClient"}));
}

TEST_F(SocketClientTest, NotificationsWithoutARequestAreDelivered)
{
    // No script, so no request would be answered. The notification comes from the onConnect
    // action, so the client must have connected and be reading without any request being sent.
    auto service = startService({}, true, {{SocketTestService::notification("hello"), 100ms}});
    Notifications notifications;
    SocketClient client("updater", mService, notifications.handler(), 1000, true);
    ASSERT_TRUE(notifications.waitFor(1));
    EXPECT_EQ(notifications.bodies(), std::vector<std::string>{"hello"});
}

TEST_F(SocketClientTest, MalformedRepliesGiveCode6)
{
    // The last two cases send only a 4-byte head whose length exceeds kMaxPayloadLength. The
    // client must reject on the length alone instead of waiting for a payload.
    const std::pair<const char*, std::string> cases[] = {
        {"reply without source line", SocketTestService::frame("message:ok")},
        {"unknown key", SocketTestService::frame("source:svc\nanswer:ok")},
        {"absurd length", SocketTestService::rawHead(0xfffffff0u) + "xyz"},
        {"length beyond the bound", SocketTestService::rawHead(SocketFrame::kMaxPayloadLength + 1)},
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE(name);
        // A fresh service for each case on the same path. The previous one was destroyed at the
        // end of its iteration, and its stop() unlinked the path.
        auto service = startService({{bytes}});
        SocketClient client("updater", mService, {}, 1000, true);
        ASSERT_EQ(client.sendWithReply("hello", true).mCode, 0);
        std::string reply = "untouched";
        EXPECT_EQ(client.waitReply(reply).mCode, 6);
        // Unlike code 5, a malformed answer clears reply.
        EXPECT_EQ(reply, "");
    }
}

TEST_F(SocketClientTest, LongServiceNameIsCutTo103Bytes)
{
    // 150 bytes plus the unique part make the path longer than 103 bytes, so socketPath has to cut
    // it.
    mService = VeloranTest::uniqueServiceName(std::string(150, 's'));
    const std::string path = SocketClient::socketPath(mService);
    EXPECT_EQ(path.size(), 103u);
    // The service copies this already-cut path into sun_path, so client and service meet on the
    // same socket file.
    EXPECT_EQ(path, ("/tmp/Veloran." + mService).substr(0, 103));

    auto service = startService({{SocketTestService::reply("reached")}});
    SocketClient client("updater", mService, {}, 1000, true);
    ASSERT_EQ(client.sendWithReply("hello", true).mCode, 0);
    std::string reply;
    EXPECT_EQ(client.waitReply(reply).mCode, 0);
    EXPECT_EQ(reply, "reached");
}

TEST_F(SocketClientTest, MissingServiceGivesCode2AndTheNextRequestReconnects)
{
    // The last request must be answered within it, on a sanitized build too.
    SocketClient client("updater", mService, {}, 2000, true);
    // Output of connect: set when connect made a new connection rather than reusing one.
    bool newConnection = false;
    // No service listens yet, so connecting fails with code 2.
    EXPECT_EQ(client.connect(newConnection).mCode, 2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.sendWithReply("hello", true).mCode, 2);
    // A generous bound: the failure must come at once, not after some wait.
    EXPECT_LT(VeloranTest::secondsSince(start), 5.0);
    std::string reply;
    // Nothing was queued.
    EXPECT_EQ(client.waitReply(reply).mCode, 5);
    // Without connect-first the request fails at once rather than wait for a socket.
    ASSERT_EQ(client.sendWithReply("hello", false).mCode, 0);
    // With connect-first off, sendWithReply queues the request and reports 0. The connection
    // failure then comes back through waitReply as code 2.
    EXPECT_EQ(client.waitReply(reply).mCode, 2);

    // A service on the same path lets the same client connect on its next request; there is no
    // need to recreate it.
    auto service = startService({{SocketTestService::reply("up")}});
    ASSERT_EQ(client.sendWithReply("hello", true).mCode, 0);
    EXPECT_EQ(client.waitReply(reply).mCode, 0);
    EXPECT_EQ(reply, "up");
    EXPECT_EQ(client.connect(newConnection).mCode, 0);
    // The connection made by the last request is still open, so connect reports no new one.
    EXPECT_FALSE(newConnection);
}

TEST_F(SocketClientTest, PeerThatDropsTheConnectionMidReplyGivesCode2AndTheClientReconnects)
{
    const std::string whole = SocketTestService::reply("complete");
    // Half of the reply frame, then mClose ends the connection, so the client meets end of stream
    // in the middle of a frame.
    auto service = startService({{whole.substr(0, whole.size() / 2), 0ms, true}});
    SocketClient client("updater", mService, {}, 5000, true);
    ASSERT_EQ(client.sendWithReply("one", true).mCode, 0);
    std::string reply;
    EXPECT_EQ(client.waitReply(reply).mCode, 2);

    // The old service is stopped first: its threads are joined and the socket file removed before
    // the new one binds the same path.
    service.reset();
    service = startService({{whole}});
    // The failure did not leave the client unusable; this request connects again on its own.
    ASSERT_EQ(client.sendWithReply("two", true).mCode, 0);
    EXPECT_EQ(client.waitReply(reply).mCode, 0);
    EXPECT_EQ(reply, "complete");
}

TEST_F(SocketClientTest, SlowPeerGivesCode3)
{
    const std::string whole = SocketTestService::reply("slow");
    // Split at byte 6, the 4-byte head and part of the payload arrive; split at byte 2, only half
    // of the length. The rest comes 3 s later, far past the client's 200 ms timeout. An empty list
    // leaves the request unanswered.
    const std::pair<const char*, std::vector<SocketAction>> cases[] = {
        {"stalls in the middle of the frame", {{whole.substr(0, 6)}, {whole.substr(6), 3s}}},
        {"stalls in the length", {{whole.substr(0, 2)}, {whole.substr(2), 3s}}},
        {"never answers", {}},
    };
    for (const auto& [name, answer] : cases)
    {
        SCOPED_TRACE(name);
        SocketTestService::Options options;
        // The init-capture copies the structured binding, which C++17 does not let a lambda
        // capture by name.
        options.mScript = [answer = answer](const std::string&) { return answer; };
        // A stack object, destroyed at the end of each iteration. The 3 s pause does not delay the
        // destructor, because stop() wakes pause().
        SocketTestService service(SocketClient::socketPath(mService), options);
        ASSERT_TRUE(service.start());
        SocketClient client("updater", mService, {}, 200, true);
        ASSERT_EQ(client.sendWithReply("hello", true).mCode, 0);
        std::string reply = "untouched";
        EXPECT_EQ(client.waitReply(reply).mCode, 3);
        EXPECT_EQ(reply, "");
    }
}

TEST_F(SocketClientTest, LateReplyIsNotTakenForTheNextRequest)
{
    SocketTestService::Options options;
    // Chooses the answer by payload: only "first" is answered late, at 2000 ms, twice the client's
    // 1000 ms timeout.
    options.mScript = [](const std::string& payload) {
        if (payload.find("message:first") != std::string::npos)
            return std::vector<SocketAction>{{SocketTestService::reply("late first"), 2000ms}};
        return std::vector<SocketAction>{{SocketTestService::reply("second")}};
    };
    SocketTestService service(SocketClient::socketPath(mService), options);
    ASSERT_TRUE(service.start());
    // The second request must be answered within the timeout, on a sanitized build too; the
    // first answer comes well after it.
    SocketClient client("updater", mService, {}, 1000, true);
    ASSERT_EQ(client.sendWithReply("first", true).mCode, 0);
    std::string reply;
    EXPECT_EQ(client.waitReply(reply).mCode, 3);
    // By now the late answer has been sent.
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(client.sendWithReply("second", true).mCode, 0);
    EXPECT_EQ(client.waitReply(reply).mCode, 0);
    // The late answer to "first" is already on the connection by now. The client must not hand it
    // to this request.
    EXPECT_EQ(reply, "second");
}

TEST_F(SocketClientTest, PeerThatDoesNotReadMakesAWriteTimeOut)
{
    // Not reading means the service's receive buffer fills and stays full.
    auto service = startService({}, false);
    SocketClient client("updater", mService, {}, 200, true);
    // 8 MiB does not fit into the socket buffers of a peer that never reads, so the write stalls
    // until the 200 ms timeout and gives code 3.
    EXPECT_EQ(client.send(std::string(8 * 1024 * 1024, 'x'), true).mCode, 3);
}

TEST_F(SocketClientTest, PeerOfAnotherUserIsRefusedWithOneLogLineAndGetsNothing)
{
    VELORAN_SKIP_UNLESS_ADMINISTRATOR();
    VeloranTest::ForeignListener foreign(SocketClient::socketPath(mService));
    ASSERT_TRUE(foreign.waitUntilListening());
    std::vector<std::string> lines;
    {
        VeloranTest::LogCapture capture;
        VeloranTest::LogCapture::filter().setDefaultThreshold(Veloran::LogWarning);
        // Raised to warnings, so the capture holds only lines at warning level or above.
        SocketClient client("updater", mService, {}, 1000, false);
        // The refusal happens while connecting. sendWithReply with connect-first gives 2 and
        // queues nothing, which is why waitReply then gives 5.
        EXPECT_EQ(client.sendWithReply("GETVERSION", true).mCode, 2);
        std::string reply;
        EXPECT_EQ(client.waitReply(reply).mCode, 5);
        lines = capture.lines();
    }
    // Not a single byte reached the refused peer.
    EXPECT_EQ(foreign.bytesReceived(), 0);
    const auto refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Refused the socket service") != std::string::npos;
    });
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("[LOG]") == std::string::npos; }),
              1)
        << "one log line (with its variable lines) and no other";
}

TEST_F(SocketClientTest, DestroyingTheClientEndsAWaitingRequest)
{
    // The reply would come only after 30 s, so the client is destroyed while the request still
    // waits.
    auto service = startService({{SocketTestService::reply("too late"), 30s}});
    const auto start = std::chrono::steady_clock::now();
    {
        SocketClient client("updater", mService, {}, 60000, true);
        ASSERT_EQ(client.sendWithReply("hello", true).mCode, 0);
        // Makes sure the request reached the service, so the destruction falls during the wait and
        // not before the send.
        ASSERT_TRUE(service->waitForRequests(1));
    }
    // Far below the service's 30 s pause and the client's 60 s timeout.
    EXPECT_LT(VeloranTest::secondsSince(start), 10.0);
}

} // namespace
