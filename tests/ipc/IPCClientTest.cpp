/*
 * Tests IPCClient, which uses its kind argument to choose between platform messages and a Unix
 * socket, both addressed by the same service name. Each test runs test services under a name
 * unique to the process. The fixture's TestEndpointFolders keeps endpoints in a temporary folder
 * while the test runs. The tests check what the services receive and the result codes the client
 * returns.
 */
#include "ipc/IPCClient.h"
#include "ipc/SocketClient.h"
#include "ipc/XPCClient.h"

#include "IpcTestSupport.h"
#include "SocketTestService.h"

#include <gtest/gtest.h>

using Veloran::IPC::IPCClient;
using Veloran::IPC::SocketClient;
using Veloran::IPC::XPCClient;
using VeloranTest::SocketTestService;
using VeloranTest::XPCTestService;

namespace
{

class IPCClientTest : public ::testing::Test
{
protected:
    // Includes the process id and a counter, so concurrent tests and test processes never share a
    // service.
    std::string mService = VeloranTest::uniqueServiceName("ipc");
    VeloranTest::TestEndpointFolders mFolders;
};

TEST_F(IPCClientTest, KindSelectsTheTransportAndTheSenderNameFollowsSetName)
{
    VELORAN_SKIP_UNLESS_ADMINISTRATOR();
    // Both services run under the same name: the reply tells which transport carried it.
    XPCTestService xpc(XPCClient::kServicePrefix + mService, true, XPCTestService::answering("over xpc"));
    ASSERT_TRUE(xpc.start()) << xpc.error();
    SocketTestService::Options options;
    options.mScript = [](const std::string&) {
        return std::vector<VeloranTest::SocketAction>{{SocketTestService::reply("over socket")}};
    };
    // Bound at SocketClient::socketPath so the socket lies exactly where the client will look for
    // it.
    SocketTestService socket(SocketClient::socketPath(mService), options);
    ASSERT_TRUE(socket.start());

    const std::pair<int, std::string> cases[] = {
        {IPCClient::kXPCTransport, "over xpc"},
        {IPCClient::kSocketTransport, "over socket"},
    };
    for (const auto& [kind, expected] : cases)
    {
        SCOPED_TRACE(expected);
        IPCClient client("updater", mService, kind, {}, 1000, true, true);
        // setName after construction changes the sender name carried by later sends.
        client.setName("renamed");
        ASSERT_EQ(client.sendWithReply("GETVERSION", true).mCode, 0);
        std::string reply;
        EXPECT_EQ(client.waitReply(reply).mCode, 0);
        EXPECT_EQ(reply, expected);
    }
    // Exactly one request per service shows that each kind reached only its own transport.
    ASSERT_EQ(xpc.messages().size(), 1u);
    EXPECT_EQ(*xpc.messages()[0].string("source"), "renamed");
    ASSERT_EQ(socket.requests().size(), 1u);
    // The socket transport sends text lines: the sender name, reply:1 because sendWithReply was
    // used, then the message itself.
    EXPECT_EQ(socket.requests()[0], "source:renamed\nreply:1\nmessage:GETVERSION");
}

TEST_F(IPCClientTest, ConnectNowConnectsAtConstructionAndAFailedConnectFirstSendsNothing)
{
    SocketTestService socket(SocketClient::socketPath(mService), {});
    ASSERT_TRUE(socket.start());
    {
        IPCClient client("updater", mService, IPCClient::kSocketTransport, {}, 1000, false, true);
        // Built this way the client connects during construction: the service sees the connection
        // before any send, and a later connect() reports that it reused it.
        EXPECT_TRUE(socket.waitForConnections(1));
        bool newConnection = true;
        EXPECT_EQ(client.connect(newConnection).mCode, 0);
        EXPECT_FALSE(newConnection);
    }
    // Stopped so that the next client finds no service to connect to.
    socket.stop();

    IPCClient client("updater", mService, IPCClient::kSocketTransport, {}, 1000, false, true);
    // When connecting fails, both kinds of send return 2 and nothing goes out; waitReply then
    // returns 5.
    EXPECT_EQ(client.send("hello", true).mCode, 2);
    EXPECT_EQ(client.sendWithReply("hello", true).mCode, 2);
    std::string reply;
    EXPECT_EQ(client.waitReply(reply).mCode, 5);
}

} // namespace
