/*
 * Linux sockets set close-on-exec at creation and suppress SIGPIPE with MSG_NOSIGNAL on each send.
 * Peer credentials come from SO_PEERCRED.
 */
#include "platform/LocalSocket.h"

#include <sys/socket.h>

namespace Veloran::Platform
{

int openLocalStreamSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

ssize_t sendNoSignal(int socket, const void* bytes, std::size_t size)
{
    return ::send(socket, bytes, size, MSG_NOSIGNAL);
}

bool socketPeerCredentials(int socket, PeerCredentials& credentials)
{
    ucred peer{};
    socklen_t length = sizeof(peer);
    // The length check makes sure the kernel filled the whole ucred.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer))
        return false;
    credentials.mPid = peer.pid;
    credentials.mUid = peer.uid;
    credentials.mGid = peer.gid;
    return true;
}

} // namespace Veloran::Platform
