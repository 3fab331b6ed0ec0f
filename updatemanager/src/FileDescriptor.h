#pragma once

#include <unistd.h>

namespace Veloran::UpdateManager
{

// Owns a POSIX file descriptor and closes it on every path out of the scope that opened it.
// A negative value holds nothing.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : mFd(fd) {}
    ~FileDescriptor() { reset(-1); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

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

} // namespace Veloran::UpdateManager
