#pragma once

#include <unistd.h>

namespace Veloran::InstallHelper
{

// Owns one file descriptor and closes it on every way out. Not copyable; one thread.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : mFd(fd) {}
    ~Descriptor() { reset(-1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return mFd; }
    bool valid() const { return mFd >= 0; }
    // Closes the descriptor held and takes fd instead.
    void reset(int fd)
    {
        if (mFd >= 0)
            ::close(mFd);
        mFd = fd;
    }

private:
    int mFd;
};

} // namespace Veloran::InstallHelper
