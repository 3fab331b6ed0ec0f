/*
 * Tests the Linux MessageListener, which serves a named endpoint as a Unix socket in either the
 * privileged folder or the current user's folder. The tests check the default folder locations,
 * and the modes of the created folder and socket. They check that both are removed at stop and
 * that unsafe folders and names that cannot form a path are refused. They also check that a served
 * name cannot be taken over while a stale socket is replaced, and that a malformed frame closes
 * the connection without reaching the message handler.
 */
#include "platform/MessageListener.h"

#include "IpcTestSupport.h"

#include "platform/LocalSocket.h"
#include "platform/MessageEndpoint_linux.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

namespace fs = boost::filesystem;
using Veloran::Platform::MessageListener;
using VeloranTest::XPCTestService;

namespace
{

using namespace std::chrono_literals;

// Uses lstat so that a link is reported as itself; a failure is recorded but not fatal and yields
// a zeroed struct.
struct stat statOf(const std::string& path)
{
    struct stat info{};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

class MessageListenerTest : public ::testing::Test
{
protected:
    // The socket path the listener is expected to use: the folder for the given kind, a slash,
    // then the service name.
    std::string endpoint(bool privileged) const
    {
        return (privileged ? mFolders.folders().mPrivileged : mFolders.folders().mUser) + "/" + mName;
    }

    std::string mName = "com.Veloran." + VeloranTest::uniqueServiceName("listener");
    VeloranTest::TestEndpointFolders mFolders;
};

TEST(MessageEndpointTest, DefaultFoldersAreTheAdministratorsRunFolderAndTheUsersRuntimeFolder)
{
    // Every test starts with the folders moved away (tests/support/isolation); this one
    // looks at the platform's own, and reaches nothing there.
    Veloran::Platform::resetMessageEndpointFolders();
    // The defaults are computed whatever override is in force: a fixed run folder for privileged
    // services and /run/user/ followed by the effective uid for the user's.
    const auto folders = Veloran::Platform::defaultMessageEndpointFolders();
    EXPECT_EQ(folders.mPrivileged, "/run/veloran");
    EXPECT_EQ(folders.mUser, "/run/user/" + std::to_string(::geteuid()));
    std::string path;
    std::string error;
    ASSERT_TRUE(Veloran::Platform::messageEndpointPath("com.Veloran.InstallHelper", true, path, error)) << error;
    EXPECT_EQ(path, "/run/veloran/com.Veloran.InstallHelper");
}

TEST_F(MessageListenerTest, EndpointsAreOpenToWhomTheyServeAndRemovedAtStop)
{
    VELORAN_SKIP_UNLESS_ADMINISTRATOR();
    {
        // TestEndpointFolders does not create "run", so this start must create the privileged
        // folder itself.
        XPCTestService privileged(mName, true, {});
        ASSERT_TRUE(privileged.start()) << privileged.error();
        // The listener creates the administrator's folder, closed to writers other than it.
        const struct stat folder = statOf(mFolders.folders().mPrivileged);
        EXPECT_TRUE(S_ISDIR(folder.st_mode));
        EXPECT_EQ(folder.st_uid, 0u);
        EXPECT_EQ(folder.st_mode & 07777, 0755u);
        const struct stat socket = statOf(endpoint(true));
        EXPECT_TRUE(S_ISSOCK(socket.st_mode));
        // A privileged endpoint is 0666 so that any user can connect to it, while a user endpoint
        // is 0600 and only its owner can.
        EXPECT_EQ(socket.st_mode & 0777, 0666u);

        XPCTestService user(mName, false, {});
        ASSERT_TRUE(user.start()) << user.error();
        EXPECT_EQ(statOf(endpoint(false)).st_mode & 0777, 0600u);
    }
    // Destroying the services at the end of the block stops their listeners, which remove both
    // socket files.
    EXPECT_FALSE(fs::exists(endpoint(true)));
    EXPECT_FALSE(fs::exists(endpoint(false)));
}

TEST_F(MessageListenerTest, FoldersThatOthersCouldWriteToAreRefused)
{
    VELORAN_SKIP_UNLESS_ADMINISTRATOR();
    const std::string open = mFolders.file("open");
    fs::create_directory(open);
    fs::permissions(open, fs::all_all);
    const std::string target = mFolders.file("target");
    fs::create_directory(target);
    fs::permissions(target, fs::owner_all);
    const std::string link = mFolders.file("link");
    fs::create_directory_symlink(target, link);
    const std::string foreign = mFolders.file("foreign");
    fs::create_directory(foreign);
    fs::permissions(foreign, fs::owner_all);
    // uid and gid 65534: a folder that another user owns, even though only its owner may write it.
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);

    const std::pair<const char*, std::string> cases[] = {
        {"writable by others", open},
        {"symbolic link to a folder", link},
        {"folder of another user", foreign},
        {"missing folder below a missing one", mFolders.file("none/deeper")},
    };
    for (const auto& [name, folder] : cases)
    {
        SCOPED_TRACE(name);
        // The same folder serves both kinds, so each unsafe folder is tried for a privileged and
        // for a user listener.
        mFolders.set({folder, folder});
        for (const bool privileged : {true, false})
        {
            XPCTestService service(mName, privileged, {});
            EXPECT_FALSE(service.start());
            EXPECT_FALSE(service.error().empty());
        }
    }
}

TEST_F(MessageListenerTest, ServedNameIsNotTakenOverButAStaleSocketIsReplaced)
{
    XPCTestService first(mName, false, {});
    ASSERT_TRUE(first.start()) << first.error();
    XPCTestService second(mName, false, {});
    // The second listener may not start while the first one serves the name, and its error
    // explains why.
    EXPECT_FALSE(second.start());
    EXPECT_NE(second.error().find("another process serves"), std::string::npos) << second.error();
    first.stop();

    // A socket left behind by a service that ended without removing it.
    const int stale = Veloran::Platform::openLocalStreamSocket();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = endpoint(false);
    // The zeroed address keeps the path terminated while it is shorter than sun_path.
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
    EXPECT_TRUE(second.start()) << second.error();
    second.stop();

    // Anything other than a socket is left alone.
    { std::ofstream(path) << "not a socket"; }
    XPCTestService third(mName, false, {});
    EXPECT_FALSE(third.start());
    // The regular file survives the refused start.
    EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(MessageListenerTest, NamesThatCannotBeAnEndpointAreRefused)
{
    // Empty and dot names, names with slashes, an embedded NUL, and 200 characters, which is
    // longer than sun_path can hold.
    const std::vector<std::string> names = {"", ".", "..", "a/b", "../escape", std::string("nul\0byte", 8),
                                            std::string(200, 'n')};
    for (const auto& name : names)
    {
        SCOPED_TRACE(name);
        std::string path;
        std::string error;
        // Both the path composition and the listener's start refuse each name.
        EXPECT_FALSE(Veloran::Platform::messageEndpointPath(name, false, path, error));
        EXPECT_FALSE(error.empty());
        XPCTestService service(name, false, {});
        EXPECT_FALSE(service.start());
    }
}

TEST_F(MessageListenerTest, ClientThatSendsAMalformedFrameLosesItsConnection)
{
    std::mutex mutex;
    std::condition_variable closed;
    bool ended = false;
    MessageListener::Handlers handlers;
    handlers.mMessage = [](const XPCTestService::Peer&, const Veloran::Platform::Message&) {
        ADD_FAILURE() << "a malformed frame reached the service";
    };
    handlers.mClosed = [&](const XPCTestService::Peer&) {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        closed.notify_all();
    };
    MessageListener listener(mName, false, handlers);
    std::string error;
    ASSERT_TRUE(listener.start(error)) << error;

    const int client = Veloran::Platform::openLocalStreamSocket();
    ASSERT_EQ(Veloran::Platform::connectLocalSocket(client, endpoint(false)), 0);
    // The 4-byte little-endian length 5 makes the frame complete, but a 5-byte payload is shorter
    // than the 21-byte payload header, so decoding must fail.
    const char frame[] = {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
    ASSERT_EQ(::send(client, frame, sizeof(frame), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(frame)));
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(closed.wait_for(lock, 10s, [&] { return ended; }));
    }
    char byte = 0;
    // recv returning 0 means the service shut the connection down in an orderly way.
    EXPECT_EQ(::recv(client, &byte, 1, 0), 0) << "the service should have closed the connection";
    ::close(client);
}

} // namespace
