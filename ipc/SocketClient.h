#pragma once

#include "ipc/IMessageClient.h"
#include "ipc/SocketFrame.h"
#include "platform/WakePipe.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace Veloran::IPC
{

// The socket transport: a stream connection over the Unix-domain socket
// "/tmp/Veloran." + service (cut to 103 bytes), carrying SocketFrames.
//
// Anyone can create that path first, so a new connection is used only when the process
// listening on it runs as the administrator or as the current user; otherwise it is closed
// before anything is written to it (code 2).
//
// Threads: the operations run on the caller's thread, one at a time. The I/O thread
// ("SocketClient"), which runs from construction to destruction, writes the queued request,
// reads its reply and delivers notifications (the handler runs there). The two share the
// request fields under the send mutex; the socket is closed only under the socket mutex, with
// mClosing set so that the I/O thread stays away, and the wake-up pipe cuts short the I/O
// thread's 50 ms waits.
class SocketClient : public IMessageClient
{
public:
    // The socket path is cut to this many bytes, so that it fits every platform's address.
    static constexpr std::size_t kMaxPathLength = 103;

    SocketClient(std::string senderName, std::string service, NotificationHandler notificationHandler,
                 unsigned timeoutMs, bool connectNow);
    ~SocketClient() override;

    IPCErrorCode send(const std::string& message, bool connectFirst) override;
    IPCErrorCode sendWithReply(const std::string& message, bool connectFirst) override;
    IPCErrorCode waitReply(std::string& reply) override;
    IPCErrorCode connect(bool& newConnection) override;
    IPCErrorCode reconnect() override;

    // "/tmp/Veloran." + service, cut to kMaxPathLength bytes.
    static std::string socketPath(const std::string& service);

private:
    using Clock = std::chrono::steady_clock;

    // What the caller queued for the I/O thread.
    struct Request
    {
        std::string mSource;
        std::string mMessage;
        bool mReplyExpected = false;
    };

    IPCErrorCode queueRequest(const std::string& message, bool connectFirst, bool replyExpected);
    // Under the send mutex.
    IPCErrorCode openSocket();
    bool socketAlive() const;
    // Closes the socket the way the I/O thread expects: mClosing set, the thread woken, the
    // descriptor closed under the socket mutex.
    void closeSocket();

    // The I/O thread and the steps it takes under the send mutex.
    void run();
    IPCErrorCode handleRequest();
    void deliverNotifications();
    IPCErrorCode writeFrame(const std::string& frame);
    // Reads one frame when one has begun to arrive; received tells whether one was read.
    IPCErrorCode readFrame(SocketFrame& frame, bool& received);
    IPCErrorCode readExactly(char* buffer, std::size_t size, Clock::time_point start);
    // Moves size bytes through the socket with step (a non-blocking send or receive from the
    // given offset), waiting in 50 ms steps while the socket is not ready. An error, or a step
    // that moves nothing, closes the socket: code 2.
    IPCErrorCode transfer(std::size_t size, short events, Clock::time_point start, const char* what,
                          const std::function<ssize_t(std::size_t done)>& step);
    // Waits up to 50 ms for the socket (or the wake-up pipe); then code 3 when more than
    // mTimeoutMs have passed since start (the socket closed), code 4 when the client is
    // being destroyed, success otherwise.
    IPCErrorCode waitStep(short events, Clock::time_point start, const char* what);
    void notify(const std::string& body) const;

    std::atomic<int> mSocket{-1};
    Platform::WakePipe mWake;
    const unsigned mTimeoutMs;
    const NotificationHandler mNotificationHandler;

    // Under mSendMutex.
    Request mRequest;
    std::promise<IPCErrorCode> mRequestPromise;
    // The I/O thread's, under mSendMutex, until it fulfils the request; then the caller's.
    std::string mReply;
    // The caller's thread only.
    std::future<IPCErrorCode> mPending;

    std::atomic<bool> mWritePending{false};
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mClosing{false};
    std::mutex mSendMutex;
    std::mutex mSocketMutex;
    std::thread mThread;
};

} // namespace Veloran::IPC
