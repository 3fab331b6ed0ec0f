#pragma once

#include "ipc/IPCErrorCode.h"

#include <functional>
#include <string>

namespace Veloran::IPC
{

// Called with the text of each notification, an unsolicited message from the service. It
// runs on the transport's own thread (XPC's queue, or the socket client's I/O thread), never
// on the caller's; it must not call back into the client that runs it.
using NotificationHandler = std::function<void(const std::string&)>;

// A client that sends text messages to a local service and receives its text replies and
// notifications. At most one request waits for its reply at a time.
class IMessageClient
{
public:
    IMessageClient(std::string senderName, std::string service)
        : mSenderName(std::move(senderName)), mService(std::move(service))
    {
    }
    virtual ~IMessageClient() = default;
    IMessageClient(const IMessageClient&) = delete;
    IMessageClient& operator=(const IMessageClient&) = delete;

    // Replaces the sender name put into every later message.
    virtual void setName(const std::string& senderName) { mSenderName = senderName; }
    // Sends without expecting a reply; connects first when asked.
    virtual IPCErrorCode send(const std::string& message, bool connectFirst) = 0;
    // Sends and registers one pending reply; connects first when asked.
    virtual IPCErrorCode sendWithReply(const std::string& message, bool connectFirst) = 0;
    // Waits for the pending reply and gives its text.
    virtual IPCErrorCode waitReply(std::string& reply) = 0;
    // Connects unless already connected; newConnection tells whether a new connection was made.
    virtual IPCErrorCode connect(bool& newConnection) = 0;
    // Drops any connection and connects anew.
    virtual IPCErrorCode reconnect() = 0;

    // The sender name put into every message.
    std::string mSenderName;
    // The service to reach.
    std::string mService;
};

} // namespace Veloran::IPC
