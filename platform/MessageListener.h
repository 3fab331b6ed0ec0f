#pragma once

#include "platform/Message.h"
#include "platform/MessagePeer.h"

#include <functional>
#include <memory>
#include <string>

namespace Veloran::Platform
{

// The service side of the message transport: listens under a service name and hands every
// accepted connection, with its client's credentials, and every message on it to the
// service's handlers.
//
// macOS: an XPC listener for the Mach service of that name, which launchd must have been
// told about (MessageListener_mac.cpp).
// Linux stand-in: a Unix-domain socket in the endpoint folder (MessageEndpoint_linux.h). A
// privileged service must run as the administrator and listens in the administrator's
// folder, which it creates when missing and refuses when anyone else could write to it; its
// socket accepts any local user, so the service must vet each client itself (credentials
// below). A service of the current user listens in the user's runtime folder, reachable
// by that user (and the administrator) only. stop() announces the end to every client (they
// get kTerminationImminent) before it closes their connections.
//
// Threads: start, stop and the destructor run on the owner's thread. Each accepted
// connection has a thread of its own, on which its handlers run, one message at a time; a
// handler may take as long as it needs and may answer from any thread.
class MessageListener
{
public:
    struct Handlers
    {
        // A new connection, before any of its messages. Returning false closes it without
        // reading anything from it. Optional: every connection is accepted without it.
        std::function<bool(const std::shared_ptr<MessagePeer>&)> mConnection;
        // One message received on a connection.
        std::function<void(const std::shared_ptr<MessagePeer>&, const Message&)> mMessage;
        // The connection ended (client gone, cancelled, or the listener stopped). Optional.
        std::function<void(const std::shared_ptr<MessagePeer>&)> mClosed;
    };

    MessageListener(const std::string& serviceName, bool privileged, Handlers handlers);
    // Stops.
    ~MessageListener();
    MessageListener(const MessageListener&) = delete;
    MessageListener& operator=(const MessageListener&) = delete;

    // Starts listening; false with the reason in error when the endpoint cannot be set up
    // (for example when another process serves the name already).
    bool start(std::string& error);
    // Stops listening, ends every connection and waits for their handlers to return.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace Veloran::Platform
