#pragma once

#include "platform/LocalSocket.h"
#include "platform/Message.h"

#include <memory>

namespace Veloran::Platform
{

// The service's end of one accepted connection (see MessageListener): who the client is,
// and the way to answer it or to send it messages of the service's own.
//
// Threads: any thread may call any method. Messages to one peer go out in the order of the
// calls.
class MessagePeer
{
public:
    struct Impl;

    explicit MessagePeer(std::shared_ptr<Impl> impl);
    ~MessagePeer();
    MessagePeer(const MessagePeer&) = delete;
    MessagePeer& operator=(const MessagePeer&) = delete;

    // Who runs the client: process, user and group, as the kernel reported them when the
    // connection was accepted.
    const PeerCredentials& credentials() const;

    // Sends a message the client did not ask for (the client's event handler gets it).
    void send(const Message& message);
    // Answers a request received on this connection; does nothing when the request does
    // not expect an answer.
    void reply(const Message& request, const Message& answer);
    // Closes the connection; the client sees it interrupted.
    void cancel();

private:
    std::shared_ptr<Impl> mImpl;
};

} // namespace Veloran::Platform
