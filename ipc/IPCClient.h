#pragma once

#include "ipc/IMessageClient.h"

#include <memory>
#include <string>

namespace Veloran::IPC
{

// The message client that the rest of the program holds: it owns one transport, chosen at
// construction, and forwards every operation to it. Threads: as the transport's.
class IPCClient : public IMessageClient
{
public:
    enum TransportKind : int
    {
        // XPCClient: the Mach service "com.Veloran." + service.
        kXPCTransport = 0,
        // SocketClient: the socket "/tmp/Veloran." + service.
        kSocketTransport = 1,
    };

    // With connectNow the constructor connects once and ignores the result. The privileged
    // flag concerns the XPC transport only. A kind other than the two above selects XPC.
    IPCClient(std::string senderName, std::string service, int transportKind, NotificationHandler notificationHandler,
              unsigned timeoutMs, bool privileged, bool connectNow);
    ~IPCClient() override;

    void setName(const std::string& senderName) override;
    // With connectFirst, connect() runs first and its failure is returned as it is.
    IPCErrorCode send(const std::string& message, bool connectFirst) override;
    IPCErrorCode sendWithReply(const std::string& message, bool connectFirst) override;
    IPCErrorCode waitReply(std::string& reply) override;
    IPCErrorCode connect(bool& newConnection) override;
    IPCErrorCode reconnect() override;

private:
    IPCErrorCode connectIfAsked(bool connectFirst);

    std::unique_ptr<IMessageClient> mTransport;
};

} // namespace Veloran::IPC
