/*
 * Serves the helper tool's commands over the platform's message listener. The constructor routes
 * the listener's connection, message and close events to onConnection, onMessage and onClosed.
 * onConnection admits a peer through ClientTrust and records its client in mClients, and onClosed
 * removes it. onMessage looks the client up, has answer parse and carry out the command, and
 * replies. mClientsMutex guards only the map and is released before any work, while mWorkMutex
 * makes the checks and actions of all connections take turns.
 */
#include "InstallHelperService.h"

#include "HelperCommand.h"

#include "basictools/log/Log.h"

#include <algorithm>

namespace Veloran::InstallHelper
{

namespace
{
constexpr const char* kCategory = "install";
constexpr const char* kMessageKey = "message";
constexpr const char* kSuccess = "ok";

// A command as a log line shows it: control characters, which no accepted command holds,
// become '?', so that a line is always one line.
std::string printable(const std::string& text)
{
    std::string shown = text;
    // Bytes 0x00 to 0x1F and 0x7F each become one '?': "INSTALL\tX" shows as "INSTALL?X".
    std::replace_if(
        shown.begin(), shown.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F; }, '?');
    return shown;
}

std::string clientName(const ClientTrust::Client& client)
{
    // Clients are named by process number only, e.g. "client 4242".
    return "client " + std::to_string(client.pid());
}
} // namespace

InstallHelperService::InstallHelperService(std::string version, ClientTrust trust, HelperActions actions)
    : mVersion(std::move(version)), mTrust(std::move(trust)), mActions(std::move(actions))
{
    Platform::MessageListener::Handlers handlers;
    handlers.mConnection = [this](const Peer& peer) { return onConnection(peer); };
    handlers.mMessage = [this](const Peer& peer, const Platform::Message& message) { onMessage(peer, message); };
    handlers.mClosed = [this](const Peer& peer) { onClosed(peer); };
    mListener = std::make_unique<Platform::MessageListener>(kServiceName, true, std::move(handlers));
}

InstallHelperService::~InstallHelperService()
{
    stop();
}

bool InstallHelperService::start(std::string& error)
{
    return mListener->start(error);
}

void InstallHelperService::stop()
{
    mListener->stop();
}

bool InstallHelperService::onConnection(const Peer& peer)
{
    const Platform::PeerCredentials& credentials = peer->credentials();
    std::string why;
    // A refused peer gets no entry in mClients, and false goes back to the listener.
    std::unique_ptr<ClientTrust::Client> client = mTrust.admit(credentials, why);
    if (!client)
    {
        VLOG_WARNING(kCategory, "Refused the connection of process " << credentials.mPid << " (user " << credentials.mUid
                                                                     << "): " << why);
        return false;
    }
    VLOG_DEBUG(kCategory, "Connection of " << clientName(*client) << " (user " << credentials.mUid << ", "
                                           << client->program() << ")");
    // Holding the client by shared_ptr lets onMessage keep it while onClosed erases the entry on
    // another thread.
    std::lock_guard<std::mutex> lock(mClientsMutex);
    mClients[peer.get()] = std::move(client);
    return true;
}

void InstallHelperService::onClosed(const Peer& peer)
{
    std::lock_guard<std::mutex> lock(mClientsMutex);
    mClients.erase(peer.get());
}

void InstallHelperService::onMessage(const Peer& peer, const Platform::Message& message)
{
    // The shared pointer is copied under the lock and used after it, so a long command does not
    // hold up other connections arriving or closing.
    std::shared_ptr<ClientTrust::Client> client;
    {
        std::lock_guard<std::mutex> lock(mClientsMutex);
        const auto found = mClients.find(peer.get());
        if (found != mClients.end())
            client = found->second;
    }
    // A message from a peer with no entry, such as a refused one, gets no reply at all.
    if (!client)
        return;
    const std::string* text = message.data(kMessageKey);
    Platform::Message reply;
    if (text == nullptr)
    {
        VLOG_WARNING(kCategory, "Refused a message without a command from " << clientName(*client));
        reply.setData(kMessageKey, "refused: no command");
    }
    else
        reply.setData(kMessageKey, answer(*client, *text));
    peer->reply(message, reply);
}

std::string InstallHelperService::answer(ClientTrust::Client& client, const std::string& text)
{
    const std::string shown = printable(text);
    std::string why;
    HelperCommand command;
    // Parsing comes before the work lock, so malformed text is refused without waiting for other
    // connections' work.
    if (!HelperCommand::parse(text, command, why))
    {
        VLOG_WARNING(kCategory, "Refused \"" << shown << "\" from " << clientName(client) << ": " << why);
        return "refused: " + why;
    }
    // Work takes turns, and each turn starts with a fresh look at the client.
    std::lock_guard<std::mutex> lock(mWorkMutex);
    // Trust is checked again under the lock, right before acting, so a client that was trusted
    // when it connected can still be refused here.
    if (!mTrust.stillTrusted(client, why))
    {
        VLOG_WARNING(kCategory, "Refused \"" << shown << "\" from " << clientName(client) << ": " << why);
        return "refused: " + why;
    }
    // GETVERSION does no work and returns the bare version, not "ok".
    if (command.mKind == HelperCommand::Kind::kGetVersion)
    {
        VLOG_INFO(kCategory, "GETVERSION from " << clientName(client) << ": " << mVersion);
        return mVersion;
    }

    VLOG_INFO(kCategory, "Running \"" << shown << "\" for " << clientName(client) << " (" << client.program() << ")");
    bool refused = false;
    bool done = false;
    switch (command.mKind)
    {
    case HelperCommand::Kind::kCreateSharedFolder:
        done = mActions.createSharedFolder(why, refused);
        break;
    case HelperCommand::Kind::kInstall:
        done = mActions.installPackage(command.mPath, why, refused);
        break;
    case HelperCommand::Kind::kUninstall:
        done = mActions.runUninstaller(command.mPath, why, refused);
        break;
    // GETVERSION was answered above; it is listed here so that the switch covers every kind.
    case HelperCommand::Kind::kGetVersion:
        break;
    }
    if (done)
    {
        VLOG_INFO(kCategory, "Done \"" << shown << "\" for " << clientName(client));
        return kSuccess;
    }
    if (refused)
    {
        VLOG_WARNING(kCategory, "Refused \"" << shown << "\" from " << clientName(client) << ": " << why);
        return "refused: " + why;
    }
    VLOG_ERROR(kCategory, "Failed \"" << shown << "\" for " << clientName(client) << ": " << why);
    return "failed: " + why;
}

} // namespace Veloran::InstallHelper
