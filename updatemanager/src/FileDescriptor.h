#pragma once

#include <unistd.h>

namespace Veloran::UpdateManager
{

// Owns a POSIX file descriptor and closes it on every path out of the scope that opened it.
// A negative value holds nothing.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : mFd(fd) {}
    ~FileDescriptor()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return mFd; }

private:
    int mFd;
};

} // namespace Veloran::UpdateManager
