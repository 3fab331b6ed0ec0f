// Linux stand-in for an XPC listener of a Mach service: a Unix-domain socket at the service's
// endpoint (MessageEndpoint_linux.h), one thread that accepts, and one thread per connection.
#include "platform/MessageListener.h"

#include "platform/MessageEndpoint_linux.h"
#include "platform/MessagePeerImpl_linux.h"
#include "platform/MessageWire_linux.h"
#include "platform/ThreadName.h"
#include "platform/WakePipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

namespace Veloran::Platform
{

namespace
{
// Passed to listen: how many connections the kernel queues before acceptLoop takes them.
constexpr int kBacklog = 16;
// Size of each connection thread's stack buffer; recv reads at most this much per call, and the
// Reader joins frames that span several reads.
constexpr std::size_t kReadChunk = 64 * 1024;

std::string errnoText(const std::string& what)
{
    // Must run right after the failing call, before anything else can change errno.
    return what + ": " + std::strerror(errno);
}

// The folder must be a real folder (not a link to one) that belongs to the owner and that
// nobody else may write to; otherwise someone else could put a socket in our name there.
bool checkFolder(const std::string& folder, uid_t owner, std::string& error)
{
    struct stat info{};
    // lstat rather than stat, so a symbolic link is judged as itself and fails the folder test.
    if (::lstat(folder.c_str(), &info) != 0)
    {
        error = errnoText("endpoint folder " + folder);
        return false;
    }
    // Example: mode 0775 has S_IWGRP set and is refused; 0755 owned by the expected user passes.
    if (!S_ISDIR(info.st_mode) || info.st_uid != owner || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
        error = "endpoint folder " + folder + " is not a folder of user " + std::to_string(owner) +
                " closed to others";
        return false;
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    // Everything before the last '/': "/run/veloran/com.Veloran.X" gives "/run/veloran".
    return path.substr(0, path.rfind('/'));
}
} // namespace

struct MessageListener::Impl
{
    // One accepted client: the peer handed to handlers, its state so stop can notify and shut it,
    // a flag set when serve returns, and the thread running serve.
    struct Connection
    {
        std::shared_ptr<MessagePeer> mPeer;
        std::shared_ptr<MessagePeer::Impl> mState;
        // Shared with the serving thread, so reapFinished can see that the thread has finished and
        // join it without waiting on a live handler.
        std::shared_ptr<std::atomic<bool>> mDone;
        std::thread mThread;
    };

    Impl(std::string name, bool privileged, Handlers handlers)
        : mName(std::move(name)), mPrivileged(privileged), mHandlers(std::move(handlers))
    {
    }

    bool prepareFolder(const std::string& path, std::string& error);
    bool clearStaleEndpoint(const std::string& path, std::string& error);
    void acceptLoop();
    void serve(const std::shared_ptr<MessagePeer::Impl>& state, const std::shared_ptr<MessagePeer>& peer,
               const std::shared_ptr<std::atomic<bool>>& done);
    void reapFinished();

    const std::string mName;
    const bool mPrivileged;
    const Handlers mHandlers;

    // Owner's thread only.
    int mListenSocket = -1;
    // Path and file identity of the socket bound in start, so stop removes the file only while it
    // is still that same socket.
    std::string mPath;
    dev_t mDevice = 0;
    ino_t mInode = 0;
    // Written by stop to wake acceptLoop out of its poll.
    std::unique_ptr<WakePipe> mWake;
    std::thread mAcceptThread;

    std::mutex mMutex;
    // Under mMutex.
    std::list<Connection> mConnections;
    // Checked by acceptLoop after each poll and again before it adds a connection, so no
    // connection joins the list after stop has taken it.
    bool mStopping = false;
};

bool MessageListener::Impl::prepareFolder(const std::string& path, std::string& error)
{
    const std::string folder = folderOf(path);
    // A user's folder is never created here, only checked: it must belong to our effective user.
    if (!mPrivileged)
        return checkFolder(folder, ::geteuid(), error);
    // The privileged folder must belong to user 0, which only the administrator can create.
    if (::geteuid() != 0)
    {
        error = "a privileged service must run as the administrator";
        return false;
    }
    // The umask may strip bits from 0755, hence the chmod; an existing folder gives EEXIST and is
    // judged by checkFolder instead.
    if (::mkdir(folder.c_str(), 0755) == 0)
    {
        // Every local user must reach the socket inside, whatever the umask.
        ::chmod(folder.c_str(), 0755);
    }
    else if (errno != EEXIST)
    {
        error = errnoText("cannot create the endpoint folder " + folder);
        return false;
    }
    // Owner 0 is the administrator.
    return checkFolder(folder, 0, error);
}

bool MessageListener::Impl::clearStaleEndpoint(const std::string& path, std::string& error)
{
    struct stat info{};
    // When nothing can be found at the path, there is nothing to clear.
    if (::lstat(path.c_str(), &info) != 0)
        return true;
    if (!S_ISSOCK(info.st_mode))
    {
        error = "something other than a socket is in the way at " + path;
        return false;
    }
    // A socket that still answers belongs to a running service; one that refuses was left
    // behind by a service that ended without removing it.
    const int probe = openLocalStreamSocket();
    if (probe < 0)
    {
        error = errnoText("cannot create a socket");
        return false;
    }
    // Zero means something accepted the connection, so a live service owns the path.
    const int connectError = connectLocalSocket(probe, path);
    ::close(probe);
    if (connectError == 0)
    {
        error = "another process serves \"" + mName + "\" at " + path;
        return false;
    }
    // ENOENT is tolerated, since the file may be gone by the time it is removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    {
        error = errnoText("cannot remove the stale endpoint " + path);
        return false;
    }
    return true;
}

void MessageListener::Impl::acceptLoop()
{
    setCurrentThreadName("MsgListener");
    for (;;)
    {
        // Slot 0 is the wake pipe and slot 1 the listening socket; poll waits without a time
        // limit.
        pollfd fds[2] = {{mWake->readEnd(), POLLIN, 0}, {mListenSocket, POLLIN, 0}};
        // Any poll failure other than EINTR ends the thread; EINTR goes on to the stop check.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mStopping)
                return;
        }
        // A wake without a stop request, or an interrupted poll, simply polls again.
        if ((fds[1].revents & POLLIN) == 0)
            continue;
        // A failed accept, for example a client that left while queued, is skipped.
        const int socket = ::accept4(mListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        PeerCredentials credentials;
        // A connection whose credentials cannot be read is closed before any handler sees it.
        if (!socketPeerCredentials(socket, credentials))
        {
            ::close(socket);
            continue;
        }
        auto state = std::make_shared<MessagePeer::Impl>(socket, credentials);
        auto peer = std::make_shared<MessagePeer>(state);
        auto done = std::make_shared<std::atomic<bool>>(false);

        // The lock is held to the end of this iteration, so stop cannot take the list between the
        // stop check and the insertion.
        std::lock_guard<std::mutex> lock(mMutex);
        // Finished threads are joined only here, as new clients arrive; stop joins the rest.
        reapFinished();
        if (mStopping)
            return;
        Connection& connection = mConnections.emplace_back();
        connection.mState = state;
        connection.mPeer = peer;
        connection.mDone = done;
        // The lambda holds its own copies of the three shared pointers; this stays valid because
        // stop joins every connection thread before Impl can go.
        connection.mThread = std::thread([this, state, peer, done] { serve(state, peer, done); });
    }
}

void MessageListener::Impl::serve(const std::shared_ptr<MessagePeer::Impl>& state,
                                  const std::shared_ptr<MessagePeer>& peer,
                                  const std::shared_ptr<std::atomic<bool>>& done)
{
    setCurrentThreadName("MsgPeer");
    // With no connection handler every client is accepted; a false return skips reading and goes
    // straight to shutdown and mClosed.
    if (!mHandlers.mConnection || mHandlers.mConnection(peer))
    {
        MessageWire::Reader reader;
        char buffer[kReadChunk];
        bool open = true;
        while (open)
        {
            // Zero bytes means the client closed its end, and a negative result other than EINTR
            // is an error; both end the loop.
            const ssize_t received = ::recv(state->mSocket, buffer, sizeof(buffer), 0);
            if (received < 0 && errno == EINTR)
                continue;
            if (received <= 0)
                break;
            // The Reader keeps partial frames; next yields each complete payload and sets
            // malformed when the framing itself is bad.
            reader.append(buffer, static_cast<std::size_t>(received));
            std::string payload;
            bool malformed = false;
            // Drains every complete frame in this chunk, stopping early after one that does not
            // decode.
            while (open && reader.next(payload, malformed))
            {
                MessageWire::Frame frame;
                std::string error;
                // A client that does not speak the protocol loses its connection.
                if (!MessageWire::decodePayload(payload, frame, error))
                    open = false;
                else if (frame.mKind == MessageWire::Kind::kMessage && mHandlers.mMessage)
                {
                    // An id of 0 means the client awaits no answer; MessagePeer::reply checks both
                    // fields.
                    frame.mMessage.mReplyContext.mExpected = frame.mId != 0;
                    frame.mMessage.mReplyContext.mRequestId = frame.mId;
                    mHandlers.mMessage(peer, frame.mMessage);
                }
            }
            if (malformed)
                open = false;
        }
    }
    // Shut before mClosed runs, so writes from handlers fail at once instead of blocking.
    state->shutdown();
    if (mHandlers.mClosed)
        mHandlers.mClosed(peer);
    // Set last, so reapFinished joins only after every handler of this connection has returned.
    done->store(true);
}

void MessageListener::Impl::reapFinished()
{
    for (auto it = mConnections.begin(); it != mConnections.end();)
    {
        if (it->mDone->load())
        {
            it->mThread.join();
            it = mConnections.erase(it);
        }
        else
            ++it;
    }
}

MessageListener::MessageListener(const std::string& serviceName, bool privileged, Handlers handlers)
    : mImpl(std::make_unique<Impl>(serviceName, privileged, std::move(handlers)))
{
}

MessageListener::~MessageListener()
{
    stop();
}

bool MessageListener::start(std::string& error)
{
    Impl& impl = *mImpl;
    // An open listening socket is the sign that start already succeeded.
    if (impl.mListenSocket >= 0)
    {
        error = "already listening";
        return false;
    }
    std::string path;
    // The path is checked, its folder prepared and any leftover socket removed, in that order,
    // before anything is bound.
    if (!messageEndpointPath(impl.mName, impl.mPrivileged, path, error) || !impl.prepareFolder(path, error) ||
        !impl.clearStaleEndpoint(path, error))
        return false;

    const int socket = openLocalStreamSocket();
    if (socket < 0)
    {
        error = errnoText("cannot create a socket");
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-initialised, and messageEndpointPath has already limited the path to
    // maxLocalSocketPathLength.
    std::memcpy(address.sun_path, path.data(), path.size());
    struct stat info{};
    // The privileged socket is open to every local user, as a privileged Mach service is: the
    // service vets each client from its credentials. A user's service is for that user only.
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path.c_str(), impl.mPrivileged ? 0666 : 0600) != 0 || ::listen(socket, kBacklog) != 0 ||
        ::lstat(path.c_str(), &info) != 0)
    {
        error = errnoText("cannot listen at " + path);
        ::close(socket);
        return false;
    }
    auto wake = std::make_unique<WakePipe>();
    // On failure the bind is undone: the socket file is removed and the socket closed.
    if (!wake->valid())
    {
        error = errnoText("cannot create a pipe");
        ::unlink(path.c_str());
        ::close(socket);
        return false;
    }
    impl.mListenSocket = socket;
    impl.mPath = path;
    impl.mDevice = info.st_dev;
    impl.mInode = info.st_ino;
    impl.mWake = std::move(wake);
    {
        std::lock_guard<std::mutex> lock(impl.mMutex);
        // Cleared so that a listener stopped earlier can be started again.
        impl.mStopping = false;
    }
    // Captures impl by reference; the destructor calls stop, which joins this thread before Impl
    // goes away.
    impl.mAcceptThread = std::thread([&impl] { impl.acceptLoop(); });
    return true;
}

void MessageListener::stop()
{
    Impl& impl = *mImpl;
    // Not started, or already stopped: nothing to do.
    if (impl.mListenSocket < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(impl.mMutex);
        impl.mStopping = true;
    }
    impl.mWake->wake();
    // Joined before the socket is closed, so the accept thread never polls or accepts on a closed
    // descriptor.
    impl.mAcceptThread.join();
    ::close(impl.mListenSocket);
    impl.mListenSocket = -1;
    // Remove the endpoint only while it is still ours.
    struct stat info{};
    // If another file now sits at the path, it is left alone.
    if (::lstat(impl.mPath.c_str(), &info) == 0 && info.st_dev == impl.mDevice && info.st_ino == impl.mInode)
        ::unlink(impl.mPath.c_str());

    std::list<Impl::Connection> connections;
    {
        std::lock_guard<std::mutex> lock(impl.mMutex);
        // The accept thread has ended, so no entries can be added after the swap.
        connections.swap(impl.mConnections);
    }
    MessageWire::Frame notice;
    notice.mKind = MessageWire::Kind::kTerminationImminent;
    for (auto& connection : connections)
    {
        // The notice is sent without waiting, so a client that reads nothing cannot hold up stop;
        // shutdown then wakes the recv in serve.
        connection.mState->writeWithoutWaiting(notice);
        connection.mState->shutdown();
    }
    for (auto& connection : connections)
        connection.mThread.join();
    impl.mWake.reset();
}

} // namespace Veloran::Platform
