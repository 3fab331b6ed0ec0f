/*
 * Picks a transport at construction and forwards every call to it. The transport is built with
 * connectNow false, so the only connection attempt during construction is the one here, and its
 * result is dropped. send and sendWithReply connect through this object first and then pass
 * connectFirst false, so the transport never connects a second time. setName updates both copies
 * of the sender name.
 */
#include "ipc/IPCClient.h"

#include "ipc/SocketClient.h"
#include "ipc/XPCClient.h"

namespace Veloran::IPC
{

IPCClient::IPCClient(std::string senderName, std::string service, int transportKind,
                     NotificationHandler notificationHandler, unsigned timeoutMs, bool privileged, bool connectNow)
    : IMessageClient(std::move(senderName), std::move(service))
{
    // Any kind other than kSocketTransport selects the XPC transport.
    if (transportKind == kSocketTransport)
        mTransport = std::make_unique<SocketClient>(mSenderName, mService, std::move(notificationHandler), timeoutMs, false);
    else
        mTransport = std::make_unique<XPCClient>(mSenderName, mService, std::move(notificationHandler), timeoutMs,
                                                 privileged, false);
    if (connectNow)
    {
        bool newConnection = false;
        // The outcome is ignored; a later connect, or a send with connectFirst, reports the
        // failure.
        connect(newConnection);
    }
}

IPCClient::~IPCClient() = default;

void IPCClient::setName(const std::string& senderName)
{
    // The transport was built with its own copy of the sender name, so both copies are replaced.
    IMessageClient::setName(senderName);
    mTransport->setName(senderName);
}

IPCErrorCode IPCClient::connectIfAsked(bool connectFirst)
{
    if (!connectFirst)
        return IPCErrorCode::success();
    bool newConnection = false;
    return connect(newConnection);
}

IPCErrorCode IPCClient::send(const std::string& message, bool connectFirst)
{
    const IPCErrorCode connected = connectIfAsked(connectFirst);
    return connected.ok() ? mTransport->send(message, false) : connected;
}

IPCErrorCode IPCClient::sendWithReply(const std::string& message, bool connectFirst)
{
    const IPCErrorCode connected = connectIfAsked(connectFirst);
    return connected.ok() ? mTransport->sendWithReply(message, false) : connected;
}

IPCErrorCode IPCClient::waitReply(std::string& reply)
{
    return mTransport->waitReply(reply);
}

IPCErrorCode IPCClient::connect(bool& newConnection)
{
    return mTransport->connect(newConnection);
}

IPCErrorCode IPCClient::reconnect()
{
    return mTransport->reconnect();
}

} // namespace Veloran::IPC
