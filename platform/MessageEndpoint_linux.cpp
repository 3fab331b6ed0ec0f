/*
 * Works out where a service's Unix-domain socket lives: in one of two folders, either the fixed
 * defaults or a process-wide replacement that tests install. The replacement sits behind a mutex,
 * so a reader on any thread gets either the whole replacement or the defaults. messageEndpointPath
 * checks the name first, then joins folder and name and refuses any result too long for a socket
 * address.
 */
#include "platform/MessageEndpoint_linux.h"

#include "platform/LocalSocket.h"

#include <unistd.h>

#include <memory>
#include <mutex>

namespace Veloran::Platform
{

namespace
{
// Guards sFoldersOverride; every read and write of it takes this lock.
std::mutex sFoldersMutex;
// Null means no replacement is in force, so the defaults apply.
std::unique_ptr<MessageEndpointFolders> sFoldersOverride;
} // namespace

MessageEndpointFolders defaultMessageEndpointFolders()
{
    MessageEndpointFolders folders;
    folders.mPrivileged = "/run/veloran";
    // Example: an effective user id of 1000 gives "/run/user/1000".
    folders.mUser = "/run/user/" + std::to_string(::geteuid());
    return folders;
}

MessageEndpointFolders messageEndpointFolders()
{
    std::lock_guard<std::mutex> lock(sFoldersMutex);
    // A copy is returned, so the caller keeps a consistent pair after the lock is released.
    return sFoldersOverride ? *sFoldersOverride : defaultMessageEndpointFolders();
}

void setMessageEndpointFoldersForTesting(const MessageEndpointFolders& folders)
{
    std::lock_guard<std::mutex> lock(sFoldersMutex);
    sFoldersOverride = std::make_unique<MessageEndpointFolders>(folders);
}

void resetMessageEndpointFolders()
{
    std::lock_guard<std::mutex> lock(sFoldersMutex);
    sFoldersOverride.reset();
}

bool messageEndpointPath(const std::string& serviceName, bool privileged, std::string& path, std::string& error)
{
    // The name becomes one file name inside the folder and must not lead out of it.
    if (serviceName.empty() || serviceName == "." || serviceName == ".." ||
        serviceName.find_first_of(std::string("/\0", 2)) != std::string::npos)
    {
        error = "the service name \"" + serviceName + "\" cannot name an endpoint";
        return false;
    }
    // Read once, so the folder chosen below comes from a single snapshot even if a test swaps the
    // folders meanwhile.
    const MessageEndpointFolders folders = messageEndpointFolders();
    // Example: "/run/veloran" + "/" + "com.Veloran.X" gives "/run/veloran/com.Veloran.X".
    const std::string candidate = (privileged ? folders.mPrivileged : folders.mUser) + "/" + serviceName;
    // A cut path would name another endpoint, so a path that does not fit is refused.
    if (candidate.size() > maxLocalSocketPathLength())
    {
        error = "the endpoint path \"" + candidate + "\" is too long for a socket address";
        return false;
    }
    // The output is written only on success; on failure path keeps whatever it held.
    path = candidate;
    return true;
}

} // namespace Veloran::Platform
