/*
 * Talks to a local stream socket service at /tmp/Veloran.<service> through one I/O thread. Callers
 * queue one request at a time under mSendMutex: sender, message and reply flag are stored, a fresh
 * promise is made, and the wake pipe is signalled. The thread writes the frame, reads the reply if
 * one is expected, and sets the promise, whose future send or waitReply waits on. Between requests
 * the thread polls the socket and the wake pipe in 50 ms steps and passes notifications to the
 * handler. A lost connection, a timeout or an impossible frame length closes the socket, so the
 * next request must connect again.
 */
#include "ipc/SocketClient.h"

#include "basictools/ThreadName.h"
#include "basictools/log/Log.h"
#include "platform/LocalSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Veloran::IPC
{

namespace
{
constexpr const char* kCategory = "updater";
constexpr const char* kPathPrefix = "/tmp/Veloran.";
// Length of each poll step, and so also the longest delay before the thread notices a request when
// the wake pipe is missing.
constexpr int kStepMs = 50;
constexpr std::size_t kReadChunk = 1024;

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}
} // namespace

SocketClient::SocketClient(std::string senderName, std::string service, NotificationHandler notificationHandler,
                           unsigned timeoutMs, bool connectNow)
    : IMessageClient(std::move(senderName), std::move(service)),
      mTimeoutMs(timeoutMs),
      mNotificationHandler(std::move(notificationHandler))
{
    // Without a wake pipe the client still works, but every wait only ends when its 50 ms step
    // runs out.
    if (!mWake.valid())
        VLOG_ERROR(kCategory, "Socket client has no wake-up pipe: its waits last their full 50 ms");
    // The thread starts before the optional connect, so it first finds mSocket at -1 and sleeps in
    // 10 ms steps.
    mThread = std::thread([this] { run(); });
    if (connectNow)
    {
        bool newConnection = false;
        connect(newConnection);
    }
}

SocketClient::~SocketClient()
{
    // Teardown order: set the flag, wake any poll, wait for a queued request's promise (failed
    // with kRequestPending by waitStep or at the end of run), join the thread, then close the
    // socket.
    mStopping = true;
    mWake.wake();
    if (mPending.valid())
        mPending.wait();
    mThread.join();
    closeSocket();
}

std::string SocketClient::socketPath(const std::string& service)
{
    // The path is cut to kMaxPathLength characters; a longer service name is shortened, not
    // refused.
    return (kPathPrefix + service).substr(0, kMaxPathLength);
}

IPCErrorCode SocketClient::send(const std::string& message, bool connectFirst)
{
    const IPCErrorCode queued = queueRequest(message, connectFirst, false);
    if (!queued.ok())
        return queued;
    // Blocks until the thread has written the frame, so the result is the outcome of the write;
    // get() also clears mPending for the next request.
    return mPending.get();
}

IPCErrorCode SocketClient::sendWithReply(const std::string& message, bool connectFirst)
{
    // Returns once the request is queued; the outcome and the reply come through waitReply.
    return queueRequest(message, connectFirst, true);
}

IPCErrorCode SocketClient::waitReply(std::string& reply)
{
    if (!mPending.valid())
        return IPCErrorCode(IPCErrorCode::kNoPendingRequest);
    // get() blocks until the thread sets the promise, and the thread stores mReply before it does
    // so, so mReply holds this request's reply when read here.
    const IPCErrorCode outcome = mPending.get();
    reply = mReply;
    return outcome;
}

IPCErrorCode SocketClient::connect(bool& newConnection)
{
    std::lock_guard<std::mutex> lock(mSendMutex);
    // The socket counts as alive when data is waiting or a read would block; an end of stream or
    // an error leads to a new connection.
    if (mSocket >= 0 && socketAlive())
    {
        newConnection = false;
        return IPCErrorCode::success();
    }
    newConnection = true;
    return openSocket();
}

IPCErrorCode SocketClient::reconnect()
{
    std::lock_guard<std::mutex> lock(mSendMutex);
    return openSocket();
}

IPCErrorCode SocketClient::queueRequest(const std::string& message, bool connectFirst, bool replyExpected)
{
    // Only one future exists at a time: a sendWithReply whose reply was never collected makes
    // every later request fail with kRequestPending.
    if (mPending.valid())
        return IPCErrorCode(IPCErrorCode::kRequestPending);
    if (connectFirst)
    {
        bool newConnection = false;
        // connect takes mSendMutex itself, so it must run before the lock below.
        const IPCErrorCode connected = connect(newConnection);
        if (!connected.ok())
            return connected;
    }
    {
        std::lock_guard<std::mutex> lock(mSendMutex);
        mRequestPromise = std::promise<IPCErrorCode>();
        mPending = mRequestPromise.get_future();
        mRequest = Request{mSenderName, message, replyExpected};
        // mWritePending is set last, under the mutex the thread also takes, so the thread never
        // sees a half-built request.
        mWritePending = true;
    }
    // Ends the thread's current poll so the request is handled without waiting out a 50 ms step.
    mWake.wake();
    return IPCErrorCode::success();
}

IPCErrorCode SocketClient::openSocket()
{
    closeSocket();
    const std::string path = socketPath(mService);
    const int socket = Platform::openLocalStreamSocket();
    if (socket < 0)
    {
        const int error = errno;
        VLOG_ERROR(kCategory, "Cannot create a socket" << "\n[LOG] ## error = " << std::strerror(error));
        return IPCErrorCode(IPCErrorCode::kConnectionFailed);
    }
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
    const int connectError = Platform::connectLocalSocket(socket, path);
    if (connectError != 0)
    {
        ::close(socket);
        VLOG_DEBUG(kCategory, "Cannot connect to the socket service" << VLOG_VAR(path)
                                                                     << "\n[LOG] ## error = " << std::strerror(connectError));
        return IPCErrorCode(IPCErrorCode::kConnectionFailed);
    }
    // Anyone may bind the path first: only a service of the administrator or of the current
    // user gets our messages.
    Platform::PeerCredentials peer;
    const bool known = Platform::socketPeerCredentials(socket, peer);
    // Refused unless the peer runs as uid 0 or as this process's effective uid; unknown
    // credentials are refused as well.
    if (!known || (peer.mUid != 0 && peer.mUid != ::geteuid()))
    {
        ::close(socket);
        VLOG_WARNING(kCategory, "Refused the socket service: it does not run as the administrator or the current user"
                                    << VLOG_VAR(path) << "\n[LOG] ## uid = " << (known ? std::to_string(peer.mUid) : "unknown"));
        return IPCErrorCode(IPCErrorCode::kConnectionFailed);
    }
    mSocket = socket;
    return IPCErrorCode::success();
}

bool SocketClient::socketAlive() const
{
    char byte = 0;
    const ssize_t peeked = ::recv(mSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // A peek of 0 bytes means the peer closed the connection in order.
    return peeked > 0 || (peeked < 0 && wouldBlock(errno));
}

void SocketClient::closeSocket()
{
    if (mSocket < 0)
        return;
    // mClosing keeps run away from the socket, and the wake-up ends its poll so that it releases
    // mSocketMutex, which the close below needs.
    mClosing = true;
    mWake.wake();
    {
        std::lock_guard<std::mutex> lock(mSocketMutex);
        ::close(mSocket);
        mSocket = -1;
    }
    mClosing = false;
}

void SocketClient::run()
{
    setCurrentThreadName("SocketClient");
    while (!mStopping)
    {
        if (mClosing || mSocket < 0)
        {
            // A request queued while no socket is open would wait for ever: it fails at once.
            if (!mClosing && mWritePending)
            {
                std::lock_guard<std::mutex> lock(mSendMutex);
                // Checked again under the mutex because a connect may have finished in between;
                // the exchange ensures that the promise is fulfilled only once.
                if (mSocket < 0 && mWritePending.exchange(false))
                {
                    VLOG_WARNING(kCategory, "Socket request not sent: not connected" << VLOG_VAR(mService));
                    mRequestPromise.set_value(IPCErrorCode(IPCErrorCode::kConnectionFailed));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mSendMutex);
            if (mWritePending.exchange(false))
            {
                const IPCErrorCode outcome =
                    mSocket >= 0 ? handleRequest() : IPCErrorCode(IPCErrorCode::kConnectionFailed);
                mRequestPromise.set_value(outcome);
            }
            // Still under mSendMutex, so a caller's connect or queueRequest waits until the queued
            // notifications have been handed over.
            deliverNotifications();
        }
        // Another request came in meanwhile: it is handled at once, without a poll.
        if (mWritePending)
            continue;
        // mSocketMutex is held during the poll so that closeSocket cannot close the descriptor
        // while poll uses it; closeSocket's wake-up ends the poll early.
        std::lock_guard<std::mutex> lock(mSocketMutex);
        pollfd fds[2] = {{mSocket, POLLIN, 0}, {mWake.readEnd(), POLLIN, 0}};
        ::poll(fds, 2, kStepMs);
        mWake.drain();
    }
    // A request never taken by the loop fails with kRequestPending, so the destructor's wait
    // returns.
    std::lock_guard<std::mutex> lock(mSendMutex);
    if (mWritePending.exchange(false))
        mRequestPromise.set_value(IPCErrorCode(IPCErrorCode::kRequestPending));
}

IPCErrorCode SocketClient::handleRequest()
{
    const std::string frame = SocketFrame::encode(mRequest.mSource, mRequest.mMessage, mRequest.mReplyExpected);
    // An empty frame means encode refused the message; it is logged as too long.
    if (frame.empty())
    {
        VLOG_ERROR(kCategory, "Socket message too long to be sent" << VLOG_VAR(mRequest.mMessage.size()));
        return IPCErrorCode(IPCErrorCode::kMalformedFrame);
    }
    if (!mRequest.mReplyExpected)
        return writeFrame(frame);

    mReply.clear();
    const IPCErrorCode written = writeFrame(frame);
    if (!written.ok())
        return written;
    // The timeout for the reply runs from the end of the write and covers every frame read while
    // waiting.
    const Clock::time_point start = Clock::now();
    for (;;)
    {
        SocketFrame incoming;
        bool received = false;
        const IPCErrorCode read = readFrame(incoming, received);
        if (!read.ok())
            return read;
        // The first frame that is not a notification is taken as the reply to this request.
        if (received && !incoming.mNotification)
        {
            mReply = std::move(incoming.mBody);
            return IPCErrorCode::success();
        }
        if (received)
        {
            // Notifications that come before the reply are handed over in order, on this thread,
            // while the reply is still awaited.
            notify(incoming.mBody);
            continue;
        }
        // A reply that does not come is a failure, and the socket goes with it, so that a late
        // reply cannot pass for the answer to the next request.
        const IPCErrorCode waited = waitStep(POLLIN, start, "reply");
        if (!waited.ok())
            return waited;
    }
}

void SocketClient::deliverNotifications()
{
    while (mSocket >= 0)
    {
        SocketFrame incoming;
        bool received = false;
        // Stops at the first read that yields no complete frame, or at an error.
        if (!readFrame(incoming, received).ok() || !received)
            return;
        // Only notifications are expected here; a reply that nobody waits for is dropped.
        if (incoming.mNotification)
            notify(incoming.mBody);
    }
}

IPCErrorCode SocketClient::writeFrame(const std::string& frame)
{
    // Each step sends whatever is still unsent, until the whole frame has gone out.
    return transfer(frame.size(), POLLOUT, Clock::now(), "write", [this, &frame](std::size_t done) {
        return Platform::sendNoSignal(mSocket, frame.data() + done, frame.size() - done);
    });
}

IPCErrorCode SocketClient::readFrame(SocketFrame& frame, bool& received)
{
    received = false;
    char head[4];
    // Reads up to the 4 bytes of the length prefix without waiting; when nothing is there yet, the
    // result is success with received false.
    const ssize_t count = ::recv(mSocket, head, sizeof(head), MSG_DONTWAIT);
    const int error = count < 0 ? errno : 0;
    if (wouldBlock(error) || error == EINTR)
        return IPCErrorCode::success();
    if (count <= 0)
    {
        VLOG_DEBUG(kCategory, "Socket connection closed by the peer"
                                  << VLOG_VAR(mService) << "\n[LOG] ## error = " << (error ? std::strerror(error) : "end of stream"));
        closeSocket();
        return IPCErrorCode(IPCErrorCode::kConnectionFailed);
    }
    const Clock::time_point start = Clock::now();
    // Once the first bytes have arrived, the rest of the prefix and the payload must come within
    // the timeout counted from here.
    const IPCErrorCode headRead =
        readExactly(head + count, sizeof(head) - static_cast<std::size_t>(count), start);
    if (!headRead.ok())
        return headRead;

    const std::uint32_t length = SocketFrame::decodeLength(head);
    // A zero length yields no frame: success, with received still false.
    if (length == 0)
        return IPCErrorCode::success();
    if (length > SocketFrame::kMaxPayloadLength)
    {
        // The payload cannot be skipped without reading it, so the stream cannot be followed
        // any further.
        VLOG_WARNING(kCategory, "Socket frame announces an absurd length" << VLOG_VAR(mService) << VLOG_VAR(length));
        closeSocket();
        return IPCErrorCode(IPCErrorCode::kMalformedFrame);
    }
    // The buffer is allocated only after the length has been checked against kMaxPayloadLength.
    std::string payload(length, '\0');
    const IPCErrorCode payloadRead = readExactly(payload.data(), payload.size(), start);
    if (!payloadRead.ok())
        return payloadRead;
    const IPCErrorCode parsed = SocketFrame::parse(payload, frame);
    // A payload that cannot be parsed leaves the socket open, because it has been read in full and
    // the stream is still in step.
    if (!parsed.ok())
    {
        VLOG_WARNING(kCategory, "Socket frame cannot be parsed" << VLOG_VAR(mService) << VLOG_VAR(length));
        return parsed;
    }
    received = true;
    return IPCErrorCode::success();
}

IPCErrorCode SocketClient::readExactly(char* buffer, std::size_t size, Clock::time_point start)
{
    return transfer(size, POLLIN, start, "read", [this, buffer, size](std::size_t done) {
        return ::recv(mSocket, buffer + done, std::min(kReadChunk, size - done), MSG_DONTWAIT);
    });
}

IPCErrorCode SocketClient::transfer(std::size_t size, short events, Clock::time_point start, const char* what,
                                    const std::function<ssize_t(std::size_t done)>& step)
{
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t count = step(done);
        if (count > 0)
        {
            done += static_cast<std::size_t>(count);
            continue;
        }
        const int error = count < 0 ? errno : 0;
        if (error == EINTR)
            continue;
        // Would block: wait for readiness, bounded by the timeout counted from start, then try
        // again.
        if (wouldBlock(error))
        {
            const IPCErrorCode waited = waitStep(events, start, what);
            if (!waited.ok())
                return waited;
            continue;
        }
        // An error, or nothing moved: a send of 0 bytes, or the end of the stream.
        VLOG_WARNING(kCategory, "Socket connection lost" << VLOG_VAR(mService) << VLOG_VAR(what)
                                                         << "\n[LOG] ## error = "
                                                         << (error ? std::strerror(error) : "nothing moved"));
        closeSocket();
        return IPCErrorCode(IPCErrorCode::kConnectionFailed);
    }
    return IPCErrorCode::success();
}

IPCErrorCode SocketClient::waitStep(short events, Clock::time_point start, const char* what)
{
    pollfd fds[2] = {{mSocket, events, 0}, {mWake.readEnd(), POLLIN, 0}};
    ::poll(fds, 2, kStepMs);
    // A wake-up left in the pipe would end every later step at once.
    mWake.drain();
    // When the client is being destroyed, every wait ends with kRequestPending so that the thread
    // can reach its join.
    if (mStopping)
        return IPCErrorCode(IPCErrorCode::kRequestPending);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // With mTimeoutMs 5000, an elapsed time of 5040 ms is a timeout. Checks happen only after 50
    // ms steps, so a wait can run up to one step past the limit. The socket is closed so that a
    // late answer cannot be taken for the next one.
    if (elapsed.count() > static_cast<long long>(mTimeoutMs))
    {
        VLOG_WARNING(kCategory, "Socket peer did not answer in time" << VLOG_VAR(mService) << VLOG_VAR(what)
                                                                     << VLOG_VAR(mTimeoutMs));
        closeSocket();
        return IPCErrorCode(IPCErrorCode::kTimeout);
    }
    return IPCErrorCode::success();
}

void SocketClient::notify(const std::string& body) const
{
    // Without a handler, notifications are dropped.
    if (mNotificationHandler)
        mNotificationHandler(body);
}

} // namespace Veloran::IPC
