/*
 * On macOS the socket is created plain, then options make it close-on-exec and keep it from
 * raising SIGPIPE. Sends rely on that option, and peer credentials come from two separate queries.
 */
#include "platform/LocalSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Veloran::Platform
{

int openLocalStreamSocket()
{
    // No type flags at creation here, so close-on-exec and the SIGPIPE option are set afterwards.
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (socket < 0)
        return -1;
    // macOS has no MSG_NOSIGNAL: the socket itself is told not to raise SIGPIPE.
    int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on));
    ::fcntl(socket, F_SETFD, FD_CLOEXEC);
    return socket;
}

ssize_t sendNoSignal(int socket, const void* bytes, std::size_t size)
{
    // Flags are 0 because SO_NOSIGPIPE, set by openLocalStreamSocket, already turns SIGPIPE into
    // EPIPE for sockets made there.
    return ::send(socket, bytes, size, 0);
}

bool socketPeerCredentials(int socket, PeerCredentials& credentials)
{
    uid_t uid = 0;
    gid_t gid = 0;
    // getpeereid gives only the user and group; the pid needs the query below.
    if (::getpeereid(socket, &uid, &gid) != 0)
        return false;
    pid_t pid = 0;
    socklen_t length = sizeof(pid);
    if (::getsockopt(socket, SOL_LOCAL, LOCAL_PEERPID, &pid, &length) != 0)
        return false;
    // Only filled once both queries succeeded; on failure the caller's credentials stay as they
    // were.
    credentials.mPid = pid;
    credentials.mUid = uid;
    credentials.mGid = gid;
    return true;
}

} // namespace Veloran::Platform
