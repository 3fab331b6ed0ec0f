#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace VeloranTest
{

// A listener of another user: a child process that drops to the given user (nobody by
// default), listens on a Unix-domain socket at the path, accepts one connection and counts
// the bytes it receives on it until the client closes it. The tests run as the administrator.
//
// The child does nothing but system calls between fork and _exit, as a child of a
// multi-threaded process must.
class ForeignListener
{
public:
    static constexpr uid_t kNobody = 65534;

    explicit ForeignListener(const std::string& path, uid_t user = kNobody) : mPath(path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof(address.sun_path) - 1));
        ::unlink(path.c_str());
        if (::pipe(mReady) != 0 || ::pipe(mResult) != 0)
            return;
        mChild = ::fork();
        if (mChild == 0)
            runChild(address, user);
        ::close(mReady[1]);
        ::close(mResult[1]);
    }

    ~ForeignListener()
    {
        if (mChild > 0)
        {
            ::kill(mChild, SIGKILL);
            ::waitpid(mChild, nullptr, 0);
        }
        ::close(mReady[0]);
        ::close(mResult[0]);
        ::unlink(mPath.c_str());
    }

    // True once the child listens (it reports it; at most 10 s).
    bool waitUntilListening()
    {
        pollfd fd = {mReady[0], POLLIN, 0};
        char byte = 0;
        return mChild > 0 && ::poll(&fd, 1, 10000) == 1 && ::read(mReady[0], &byte, 1) == 1 && byte == 'L';
    }

    // The number of bytes the accepted connection carried, once the client closed it; -1 when
    // the child could not tell (no connection within 10 s).
    long bytesReceived()
    {
        long count = -1;
        pollfd fd = {mResult[0], POLLIN, 0};
        if (::poll(&fd, 1, 20000) == 1 && ::read(mResult[0], &count, sizeof(count)) != sizeof(count))
            count = -1;
        ::waitpid(mChild, nullptr, 0);
        mChild = -1;
        return count;
    }

private:
    [[noreturn]] void runChild(const sockaddr_un& address, uid_t user)
    {
        long count = -1;
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0 || listener < 0 ||
            ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 1) != 0)
            ::_exit(1);
        [[maybe_unused]] auto ready = ::write(mReady[1], "L", 1);
        pollfd fd = {listener, POLLIN, 0};
        if (::poll(&fd, 1, 10000) == 1)
        {
            const int connection = ::accept(listener, nullptr, nullptr);
            count = 0;
            char buffer[4096];
            pollfd in = {connection, POLLIN, 0};
            ssize_t received = 0;
            while (::poll(&in, 1, 10000) == 1 && (received = ::read(connection, buffer, sizeof(buffer))) > 0)
                count += received;
        }
        [[maybe_unused]] auto written = ::write(mResult[1], &count, sizeof(count));
        ::_exit(0);
    }

    std::string mPath;
    int mReady[2] = {-1, -1};
    int mResult[2] = {-1, -1};
    pid_t mChild = -1;
};

} // namespace VeloranTest
