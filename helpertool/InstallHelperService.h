#pragma once

#include "ClientTrust.h"
#include "HelperActions.h"

#include "platform/Message.h"
#include "platform/MessageListener.h"
#include "platform/MessagePeer.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Veloran::InstallHelper
{

// The helper tool's service "com.Veloran.InstallHelper" on the platform's listening side.
// It serves a connection only when ClientTrust admits its client, checks the client again
// before each command, reads each message's "message" data as one command (HelperCommand)
// and answers it with "message" data: the version text for "GETVERSION", "ok" when the work
// of any other command was done, "refused: REASON" or "failed: REASON" otherwise. Every
// refusal and failure is one log line in category "install".
//
// Threads: start and stop on the owner's thread; the handlers run on each connection's own
// thread (MessageListener). Work commands of all connections run one at a time.
class InstallHelperService
{
public:
    static constexpr const char* kServiceName = "com.Veloran.InstallHelper";

    InstallHelperService(std::string version, ClientTrust trust, HelperActions actions);
    ~InstallHelperService();
    InstallHelperService(const InstallHelperService&) = delete;
    InstallHelperService& operator=(const InstallHelperService&) = delete;

    bool start(std::string& error);
    // Ends every connection after the command it works on.
    void stop();

private:
    using Peer = std::shared_ptr<Platform::MessagePeer>;

    bool onConnection(const Peer& peer);
    void onMessage(const Peer& peer, const Platform::Message& message);
    void onClosed(const Peer& peer);
    // The answer to one command text from the client.
    std::string answer(ClientTrust::Client& client, const std::string& text);

    const std::string mVersion;
    const ClientTrust mTrust;
    const HelperActions mActions;
    std::mutex mClientsMutex;
    // Under mClientsMutex; an entry lives as long as its connection.
    std::map<const Platform::MessagePeer*, std::shared_ptr<ClientTrust::Client>> mClients;
    std::mutex mWorkMutex;
    std::unique_ptr<Platform::MessageListener> mListener;
};

} // namespace Veloran::InstallHelper
