/*
 * Implements MessagePeer over a blocking Unix-domain socket. send and reply encode a frame and
 * pass it to Impl::write, which lets one writer at a time through a mutex and keeps sending until
 * the whole frame is out. shutdown marks the connection as shut and shuts the socket both ways,
 * which wakes the reading thread and makes later writes return at once. The descriptor itself is
 * closed only by the destructor, when the last shared owner lets go.
 */
#include "platform/MessagePeer.h"

#include "platform/MessagePeerImpl_linux.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace Veloran::Platform
{

MessagePeer::Impl::~Impl()
{
    ::close(mSocket);
}

bool MessagePeer::Impl::write(const MessageWire::Frame& frame)
{
    // Encoded outside the lock; an empty encoding is refused below.
    const std::string bytes = MessageWire::encodeFrame(frame);
    std::lock_guard<std::mutex> lock(mWriteMutex);
    if (mShut || bytes.empty())
        return false;
    std::size_t sent = 0;
    // Partial sends continue: a 100-byte frame taken as 60 bytes, then 40, ends with sent equal to
    // 100.
    while (sent < bytes.size())
    {
        const ssize_t count = sendNoSignal(mSocket, bytes.data() + sent, bytes.size() - sent);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
        {
            // Safe under mWriteMutex, because shutdown does not take that lock.
            shutdown();
            return false;
        }
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

void MessagePeer::Impl::writeWithoutWaiting(const MessageWire::Frame& frame)
{
    const std::string bytes = MessageWire::encodeFrame(frame);
    std::lock_guard<std::mutex> lock(mWriteMutex);
    if (mShut || bytes.empty())
        return;
    // The result is ignored; whatever the socket takes now is all that goes out.
    [[maybe_unused]] const auto sent = ::send(mSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void MessagePeer::Impl::shutdown()
{
    // Set before the socket is shut, so writers that take the lock afterwards see it and return
    // without sending.
    mShut = true;
    ::shutdown(mSocket, SHUT_RDWR);
}

MessagePeer::MessagePeer(std::shared_ptr<Impl> impl) : mImpl(std::move(impl)) {}

MessagePeer::~MessagePeer() = default;

const PeerCredentials& MessagePeer::credentials() const
{
    return mImpl->mCredentials;
}

void MessagePeer::send(const Message& message)
{
    MessageWire::Frame frame;
    frame.mMessage = message;
    mImpl->write(frame);
}

void MessagePeer::reply(const Message& request, const Message& answer)
{
    // An id of 0 marks a request that awaits no answer.
    if (!request.mReplyContext.mExpected || request.mReplyContext.mRequestId == 0)
        return;
    MessageWire::Frame frame;
    // Carries the request's id, so the client can match the answer to its request.
    frame.mReplyTo = request.mReplyContext.mRequestId;
    frame.mMessage = answer;
    mImpl->write(frame);
}

void MessagePeer::cancel()
{
    mImpl->shutdown();
}

} // namespace Veloran::Platform
