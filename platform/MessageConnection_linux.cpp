// Linux stand-in for an XPC connection to a Mach service: a Unix-domain stream socket to the
// service's endpoint (MessageEndpoint_linux.h), spoken in the frames of MessageWire_linux.h,
// with one thread per connection that plays the part of the connection's XPC queue.
#include "platform/MessageConnection.h"

#include "platform/LocalSocket.h"
#include "platform/MessageEndpoint_linux.h"
#include "platform/MessageWire_linux.h"
#include "platform/ThreadName.h"
#include "platform/WakePipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace Veloran::Platform
{

namespace
{
// One recv takes at most this much, into a stack buffer in readInput.
constexpr std::size_t kReadChunk = 64 * 1024;

// An event with only a kind and a description, and no message.
MessageEvent errorEvent(MessageEvent::Kind kind, std::string description)
{
    MessageEvent event;
    event.mKind = kind;
    event.mDescription = std::move(description);
    return event;
}
} // namespace

// Shared between the MessageConnection and its thread. The thread holds its own shared_ptr, so the
// state outlives a destructor that had to detach.
struct MessageConnection::Impl : std::enable_shared_from_this<MessageConnection::Impl>
{
    // A queued send. mReply is empty for send(), and set with a nonzero frame id by sendWithReply.
    struct Outgoing
    {
        MessageWire::Frame mFrame;
        Handler mReply;
    };

    Impl(std::string name, bool privileged) : mName(std::move(name)), mPrivileged(privileged) {}
    // Only the socket needs releasing. The thread has already ended or been detached, and a
    // detached thread holds a reference itself.
    ~Impl()
    {
        closeSocket();
    }

    void run();
    void handleOutgoing(Outgoing& outgoing);
    bool connectToService();
    void flushOutput();
    void readInput();
    void dispatch(MessageWire::Frame& frame);
    // Closes the socket and tells the event handler, then every awaited reply, why.
    void end(MessageEvent::Kind kind, const std::string& description);
    void closeSocket();
    void notify(const MessageEvent& event)
    {
        if (mEventHandler)
            mEventHandler(event);
    }

    const std::string mName;
    const bool mPrivileged;
    WakePipe mWake;

    std::mutex mMutex;
    // Written before resume, then read by the connection's thread only.
    Handler mEventHandler;
    // Under mMutex.
    std::deque<Outgoing> mQueue;
    // Set by cancel and the destructor; run turns it into one kConnectionInvalid event.
    bool mCancelled = false;
    // Set only by the destructor: run finishes the batch it took and returns.
    bool mExit = false;
    // Starts at 1 because a frame whose mReplyTo is 0 is treated as unsolicited in dispatch.
    std::uint64_t mNextId = 1;
    std::thread mThread;

    // The connection's thread only.
    int mSocket = -1;
    // Set only by kConnectionInvalid, which blocks every later connect. An interrupted connection
    // leaves it false, so the next send reconnects.
    bool mInvalid = false;
    MessageWire::Reader mReader;
    // Encoded bytes not yet accepted by the socket.
    std::string mOutput;
    // Reply handlers by request id, each called exactly once: by dispatch or by end.
    std::map<std::uint64_t, Handler> mAwaiting;
};

// Each pass takes the whole queue under the lock, applies a pending cancel, sends the batch, then
// sleeps in poll until the wake pipe or the socket is ready. Work done outside the lock keeps
// callers from blocking on the socket.
void MessageConnection::Impl::run()
{
    setCurrentThreadName("MsgConnection");
    for (;;)
    {
        std::deque<Outgoing> batch;
        bool cancelled = false;
        bool exit = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            batch.swap(mQueue);
            cancelled = mCancelled;
            exit = mExit;
        }
        // Cancel is applied before the batch, so messages taken together with it fail with
        // kConnectionInvalid instead of being sent.
        if (cancelled && !mInvalid)
            end(MessageEvent::Kind::kConnectionInvalid, "the connection was cancelled");
        for (auto& outgoing : batch)
            handleOutgoing(outgoing);
        // On exit the destructor has also set mCancelled, so the batch just handled was failed,
        // not sent.
        if (exit)
            return;

        // With no socket, only the wake pipe is polled (count 1) and the -1 entry is ignored.
        pollfd fds[2] = {{mWake.readEnd(), POLLIN, 0}, {mSocket, 0, 0}};
        nfds_t count = 1;
        if (mSocket >= 0)
        {
            // POLLOUT is asked for only while output is pending; a writable socket would otherwise
            // wake poll continuously.
            fds[1].events = static_cast<short>(POLLIN | (mOutput.empty() ? 0 : POLLOUT));
            count = 2;
        }
        if (::poll(fds, count, -1) < 0 && errno != EINTR)
        {
            // Nothing sensible can go on without poll; give the connection up.
            end(MessageEvent::Kind::kConnectionInvalid, std::string("poll failed: ") + std::strerror(errno));
            // Marks the connection cancelled so a later pass does not end it again.
            std::lock_guard<std::mutex> lock(mMutex);
            mCancelled = true;
            continue;
        }
        if (fds[0].revents != 0)
            mWake.drain();
        if (count == 2 && (fds[1].revents & POLLOUT) != 0)
            flushOutput();
        // The socket is checked again because flushOutput may have ended the connection.
        if (count == 2 && mSocket >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            readInput();
    }
}

// Connects lazily on the first message after start or after an interruption. If a missing service
// ends the connection, the event handler hears first, then this reply gets kConnectionInvalid.
void MessageConnection::Impl::handleOutgoing(Outgoing& outgoing)
{
    if (!mInvalid && mSocket < 0)
        connectToService();
    if (mInvalid)
    {
        if (outgoing.mReply)
            outgoing.mReply(errorEvent(MessageEvent::Kind::kConnectionInvalid, "the connection is invalid"));
        return;
    }
    const std::string bytes = MessageWire::encodeFrame(outgoing.mFrame);
    // encodeFrame gives empty bytes for a frame it cannot encode. Only that message fails; the
    // connection stays.
    if (bytes.empty())
    {
        if (outgoing.mReply)
            outgoing.mReply(errorEvent(MessageEvent::Kind::kOtherError, "the message is too long to be sent"));
        return;
    }
    // The reply is registered before flushing, so a send that breaks lets end() answer it.
    if (outgoing.mReply)
        mAwaiting[outgoing.mFrame.mId] = std::move(outgoing.mReply);
    // Appended behind older pending bytes, so frames go out in queue order.
    mOutput += bytes;
    flushOutput();
}

// Finds the endpoint path, connects without blocking, and accepts the peer only by its user id.
// Every failure ends the connection as invalid, and later sends fail at once.
bool MessageConnection::Impl::connectToService()
{
    std::string path;
    std::string error;
    if (!messageEndpointPath(mName, mPrivileged, path, error))
    {
        end(MessageEvent::Kind::kConnectionInvalid, error);
        return false;
    }
    const int socket = openLocalStreamSocket();
    if (socket < 0)
    {
        end(MessageEvent::Kind::kConnectionInvalid, std::string("cannot create a socket: ") + std::strerror(errno));
        return false;
    }
    // Non-blocking before the connect, so that a service whose backlog is full cannot hold
    // this thread (and with it a cancel) for ever.
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
    const int connectError = connectLocalSocket(socket, path);
    if (connectError != 0)
    {
        ::close(socket);
        end(MessageEvent::Kind::kConnectionInvalid,
            "cannot reach the service \"" + mName + "\" at " + path + ": " + std::strerror(connectError));
        return false;
    }
    // Whoever could bind the path is not necessarily the service: check who listens before
    // anything is written to it.
    PeerCredentials peer;
    if (!socketPeerCredentials(socket, peer))
    {
        ::close(socket);
        end(MessageEvent::Kind::kConnectionInvalid, "cannot tell who serves " + path);
        return false;
    }
    // Example: a peer with uid 501 and our euid 501 is accepted without the privileged flag but
    // refused with it; uid 0 is accepted either way.
    const bool trusted = peer.mUid == 0 || (!mPrivileged && peer.mUid == ::geteuid());
    if (!trusted)
    {
        ::close(socket);
        end(MessageEvent::Kind::kConnectionInvalid,
            "refused the service at " + path + ": it runs as user " + std::to_string(peer.mUid) +
                (mPrivileged ? ", not as the administrator" : ", neither the current user nor the administrator"));
        return false;
    }
    mSocket = socket;
    return true;
}

// Sends until the buffer empties or the socket would block. Partial sends drop only the bytes that
// were taken, and poll's POLLOUT resumes the rest.
void MessageConnection::Impl::flushOutput()
{
    while (mSocket >= 0 && !mOutput.empty())
    {
        const ssize_t sent = sendNoSignal(mSocket, mOutput.data(), mOutput.size());
        if (sent > 0)
        {
            mOutput.erase(0, static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // A send that returns 0, or any other error, ends the connection as interrupted.
        end(MessageEvent::Kind::kConnectionInterrupted,
            std::string("the service connection broke while sending: ") + (sent < 0 ? std::strerror(errno) : "nothing sent"));
        return;
    }
}

// One recv per wakeup. The reader keeps partial frames across calls, and each complete payload is
// decoded and dispatched in order.
void MessageConnection::Impl::readInput()
{
    char buffer[kReadChunk];
    const ssize_t received = ::recv(mSocket, buffer, sizeof(buffer), 0);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // 0 means the service closed its end; either way the connection can be made again on the next
    // send.
    if (received <= 0)
    {
        end(MessageEvent::Kind::kConnectionInterrupted,
            received == 0 ? "the service closed the connection"
                          : std::string("the service connection broke: ") + std::strerror(errno));
        return;
    }
    mReader.append(buffer, static_cast<std::size_t>(received));
    std::string payload;
    bool malformed = false;
    // The loop stops as soon as the connection has ended.
    while (mSocket >= 0 && mReader.next(payload, malformed))
    {
        MessageWire::Frame frame;
        std::string error;
        if (!MessageWire::decodePayload(payload, frame, error))
        {
            end(MessageEvent::Kind::kConnectionInterrupted, "the service sent a malformed frame: " + error);
            return;
        }
        dispatch(frame);
    }
    // next() reports an oversized length announcement through malformed; the stream cannot be
    // resynchronised after that.
    if (malformed)
        end(MessageEvent::Kind::kConnectionInterrupted, "the service announced a frame beyond the size limit");
}

void MessageConnection::Impl::dispatch(MessageWire::Frame& frame)
{
    // Only a notice: the connection stays open until the service closes it.
    if (frame.mKind == MessageWire::Kind::kTerminationImminent)
    {
        notify(errorEvent(MessageEvent::Kind::kTerminationImminent, "the service is about to end"));
        return;
    }
    MessageEvent event;
    event.mMessage = std::move(frame.mMessage);
    if (frame.mReplyTo == 0)
    {
        notify(event);
        return;
    }
    const auto awaiting = mAwaiting.find(frame.mReplyTo);
    // An answer to nothing we asked is dropped.
    if (awaiting == mAwaiting.end())
        return;
    // Moved out and erased before the call, so the handler runs once even if the service answers
    // the same id twice.
    const Handler handler = std::move(awaiting->second);
    mAwaiting.erase(awaiting);
    handler(event);
}

// Runs on the connection's thread. The event handler hears first, then each awaited reply gets the
// same event, in id order.
void MessageConnection::Impl::end(MessageEvent::Kind kind, const std::string& description)
{
    closeSocket();
    mOutput.clear();
    // Fresh reader, so bytes of the old stream are never read as part of a new connection.
    mReader = MessageWire::Reader();
    if (kind == MessageEvent::Kind::kConnectionInvalid)
        mInvalid = true;
    const MessageEvent event = errorEvent(kind, description);
    notify(event);
    std::map<std::uint64_t, Handler> awaiting;
    // The swap empties mAwaiting before any handler runs.
    awaiting.swap(mAwaiting);
    for (auto& entry : awaiting)
        entry.second(event);
}

// Safe to call twice: the descriptor is reset to -1.
void MessageConnection::Impl::closeSocket()
{
    if (mSocket >= 0)
        ::close(mSocket);
    mSocket = -1;
}

MessageConnection::MessageConnection(const std::string& serviceName, bool privileged)
    : mImpl(std::make_shared<Impl>(serviceName, privileged))
{
}

// Flags cancel and exit, then waits for the thread. Replies queued on a connection that was never
// resumed are answered here, on the caller's thread, because no thread exists to do it.
MessageConnection::~MessageConnection()
{
    std::deque<Impl::Outgoing> neverSent;
    {
        std::lock_guard<std::mutex> lock(mImpl->mMutex);
        mImpl->mCancelled = true;
        mImpl->mExit = true;
        if (!mImpl->mThread.joinable())
            neverSent.swap(mImpl->mQueue);
    }
    mImpl->mWake.wake();
    if (mImpl->mThread.joinable())
    {
        // A handler that drops its own connection cannot wait for itself; the thread keeps the
        // state alive until it has finished.
        if (mImpl->mThread.get_id() == std::this_thread::get_id())
            mImpl->mThread.detach();
        else
            mImpl->mThread.join();
    }
    // Never resumed: nothing was delivered, so the awaited replies are told here.
    for (auto& outgoing : neverSent)
    {
        // Called after the lock is released, so a handler may use the connection's state.
        if (outgoing.mReply)
            outgoing.mReply(errorEvent(MessageEvent::Kind::kConnectionInvalid, "the connection was never resumed"));
    }
}

// Ignored once the thread runs, which is why the thread may read the handler without the lock.
void MessageConnection::setEventHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    if (!mImpl->mThread.joinable())
        mImpl->mEventHandler = std::move(handler);
}

void MessageConnection::resume()
{
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    // mExit covers a resume after the destructor has started; a second resume does nothing.
    if (mImpl->mThread.joinable() || mImpl->mExit)
        return;
    // The thread holds its own reference to the state.
    mImpl->mThread = std::thread([self = mImpl->shared_from_this()] { self->run(); });
}

// Only records the request; the thread ends the connection and tells the handlers.
void MessageConnection::cancel()
{
    {
        std::lock_guard<std::mutex> lock(mImpl->mMutex);
        mImpl->mCancelled = true;
    }
    mImpl->mWake.wake();
}

// Runs the Message copy under no lock; only the queue push is guarded.
void MessageConnection::send(const Message& message)
{
    Impl::Outgoing outgoing;
    outgoing.mFrame.mMessage = message;
    {
        std::lock_guard<std::mutex> lock(mImpl->mMutex);
        mImpl->mQueue.push_back(std::move(outgoing));
    }
    mImpl->mWake.wake();
}

void MessageConnection::sendWithReply(const Message& message, Handler replyHandler)
{
    Impl::Outgoing outgoing;
    outgoing.mFrame.mMessage = message;
    outgoing.mReply = std::move(replyHandler);
    {
        std::lock_guard<std::mutex> lock(mImpl->mMutex);
        // Ids are handed out under the lock, so concurrent callers get distinct, increasing ids.
        outgoing.mFrame.mId = mImpl->mNextId++;
        mImpl->mQueue.push_back(std::move(outgoing));
    }
    mImpl->mWake.wake();
}

} // namespace Veloran::Platform
