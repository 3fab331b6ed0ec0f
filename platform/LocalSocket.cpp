// The parts of LocalSocket.h that POSIX gives alike on macOS and Linux.
#include "platform/LocalSocket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace Veloran::Platform
{

std::size_t maxLocalSocketPathLength()
{
    // One byte of sun_path is kept for the terminating zero. On Linux sun_path is 108 bytes, so
    // the limit is 107.
    return sizeof(sockaddr_un::sun_path) - 1;
}

int connectLocalSocket(int socket, const std::string& path)
{
    sockaddr_un address{};
    // An empty path is reported as ENAMETOOLONG too. The zeroed address supplies the path's
    // terminating zero.
    if (path.empty() || path.size() > maxLocalSocketPathLength())
        return ENAMETOOLONG;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // Retried only when a signal interrupted the call.
    while (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace Veloran::Platform
