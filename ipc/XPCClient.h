#pragma once

#include "ipc/IMessageClient.h"
#include "platform/MessageConnection.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>

namespace Veloran::IPC
{

// The XPC transport: a connection to the Mach service "com.Veloran." + service (through the
// platform's MessageConnection). A message is a dictionary with "source" (text: the sender
// name) and "message" (data: the message bytes); replies and notifications carry their text
// as "message" data.
//
// XPC connects lazily, so connect always succeeds; a missing service shows up in the reply
// (code 2). With a reply timeout, waitReply gives up after that long (steady clock), cancels
// the connection and returns code 2; without one it waits for ever.
//
// Threads: the operations run on the caller's thread, one at a time. The event handler and
// the reply handlers run on the connection's thread; the notification handler runs there
// too. mConnected is shared with them; a reply travels back through its promise.
class XPCClient : public IMessageClient
{
public:
    static constexpr const char* kServicePrefix = "com.Veloran.";

    XPCClient(std::string senderName, std::string service, NotificationHandler notificationHandler,
              unsigned timeoutMs, bool privileged, bool connectNow);
    ~XPCClient() override;

    IPCErrorCode send(const std::string& message, bool connectFirst) override;
    IPCErrorCode sendWithReply(const std::string& message, bool connectFirst) override;
    IPCErrorCode waitReply(std::string& reply) override;
    IPCErrorCode connect(bool& newConnection) override;
    IPCErrorCode reconnect() override;

private:
    // What one reply handler hands back: the code through the promise, the text beside it.
    struct ReplyState
    {
        std::promise<IPCErrorCode> mPromise;
        std::string mText;
    };

    IPCErrorCode setUp();
    // Code 4 while a reply is pending; connects when asked; code 2 without a connection.
    IPCErrorCode prepareSend(bool connectFirst);
    void disconnect();
    // Gives the event handler up to 100 ms to see the end of a cancelled connection.
    void waitUntilDisconnected();
    Platform::Message makeMessage(const std::string& text) const;
    // The connection's thread.
    void handleEvent(Platform::MessageConnection& connection, const std::string& service,
                     const Platform::MessageEvent& event);

    std::unique_ptr<Platform::MessageConnection> mConnection;
    std::atomic<bool> mConnected{false};
    std::future<IPCErrorCode> mPendingReply;
    std::shared_ptr<ReplyState> mReplyState;
    std::string mReply;
    const unsigned mTimeoutMs;
    const bool mPrivileged;
    const NotificationHandler mNotificationHandler;
};

} // namespace Veloran::IPC
