// pipe() and fcntl() behave alike on macOS and Linux, so both platforms share this file.
#include "platform/WakePipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace Veloran::Platform
{

WakePipe::WakePipe()
{
    if (::pipe(mFds) != 0)
    {
        mFds[0] = mFds[1] = -1;
        return;
    }
    for (const int fd : mFds)
    {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

WakePipe::~WakePipe()
{
    for (const int fd : mFds)
    {
        if (fd >= 0)
            ::close(fd);
    }
}

void WakePipe::wake()
{
    if (mFds[1] < 0)
        return;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(mFds[1], &byte, 1);
}

void WakePipe::drain()
{
    if (mFds[0] < 0)
        return;
    char buffer[64];
    while (::read(mFds[0], buffer, sizeof(buffer)) > 0)
    {
    }
}

} // namespace Veloran::Platform
