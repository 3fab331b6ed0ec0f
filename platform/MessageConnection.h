#pragma once

#include "platform/Message.h"
#include "platform/MessageEvent.h"

#include <functional>
#include <memory>
#include <string>

namespace Veloran::Platform
{

// A client connection to a named local service, in the manner of an XPC connection to a
// Mach service: created suspended, given an event handler, resumed, then used to send
// messages with or without a reply; cancelled when done. It connects lazily, on the first
// message, so a missing service shows up as an error event, never as a failed call.
//
// macOS: an XPC connection to the Mach service of that name (MessageConnection_mac.cpp).
// Linux stand-in: a Unix-domain stream socket in the endpoint folder (MessageEndpoint_linux.h)
// named after the service. With the privileged flag the service must run as the
// administrator; otherwise as the current user or the administrator. A service that runs as
// anyone else is refused before anything is sent to it, and the connection becomes invalid.
//
// Threads: the calls may come from any thread, one at a time. The handlers run on the
// connection's own thread (a queue on macOS), one at a time and never on the caller's
// thread. On Linux the destructor cancels the connection and waits until no handler runs any
// more; the event handler learns that the connection ended (invalid or interrupted) before
// the replies still awaited do.
class MessageConnection
{
public:
    using Handler = std::function<void(const MessageEvent&)>;

    // serviceName is the full name, e.g. "com.Veloran.InstallHelper".
    MessageConnection(const std::string& serviceName, bool privileged);
    ~MessageConnection();
    MessageConnection(const MessageConnection&) = delete;
    MessageConnection& operator=(const MessageConnection&) = delete;

    // Set before resume.
    void setEventHandler(Handler handler);
    // Starts delivering events; messages sent before it wait until then.
    void resume();
    // Ends the connection: the event handler gets kConnectionInvalid, and so does every reply
    // still awaited. Messages sent afterwards are dropped (their reply handlers get
    // kConnectionInvalid).
    void cancel();

    // Sends without expecting an answer.
    void send(const Message& message);
    // Sends and calls the handler once, on the connection's thread, with the answer or with
    // the error that ended the wait.
    void sendWithReply(const Message& message, Handler replyHandler);

    struct Impl;

private:
    std::shared_ptr<Impl> mImpl;
};

} // namespace Veloran::Platform
