#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace Veloran::Platform
{

// Who runs the process at the other end of a local socket, as the kernel saw it when that
// end was set up (connected or listening).
struct PeerCredentials
{
    pid_t mPid = 0;
    uid_t mUid = 0;
    gid_t mGid = 0;
};

// Small helpers for Unix-domain stream sockets that differ between macOS and Linux.
// Any thread.

// A new Unix-domain stream socket, closed on exec, that never raises SIGPIPE when written to
// after the peer left (sendNoSignal below); -1 on failure, with errno set.
int openLocalStreamSocket();

// send() that reports a broken connection as EPIPE instead of raising SIGPIPE.
ssize_t sendNoSignal(int socket, const void* bytes, std::size_t size);

// The credentials of the socket's peer; false when the system cannot tell.
bool socketPeerCredentials(int socket, PeerCredentials& credentials);

// The longest path that a Unix-domain socket address holds (with its terminating zero, the
// address holds one byte more).
std::size_t maxLocalSocketPathLength();

// Connects the socket to the path. Returns 0, or the errno value of the failure
// (ENAMETOOLONG when the path does not fit).
int connectLocalSocket(int socket, const std::string& path);

} // namespace Veloran::Platform
