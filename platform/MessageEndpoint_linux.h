#pragma once

#include <string>

namespace Veloran::Platform
{

// Where the Linux stand-in of the message transport puts its endpoints: the socket of the
// service "com.Veloran.X" is the file "com.Veloran.X" in one of two folders.
//
// - Privileged services (those that run as the administrator): "/run/veloran". /run belongs
//   to the administrator and nobody else may write there, so nobody else can create this
//   folder or a socket in it ahead of the service.
// - Services of the current user: the user's runtime folder "/run/user/UID", which the
//   system creates for each logged-in user, owned by that user and closed to others. The
//   UID is the process's own, never read from the environment.
//
// The program never takes these folders from its environment or command line; only the test
// suites replace them, in-process, through setMessageEndpointFoldersForTesting.
struct MessageEndpointFolders
{
    std::string mPrivileged;
    std::string mUser;
};

// The platform's fixed values.
MessageEndpointFolders defaultMessageEndpointFolders();

// The values in force: the defaults unless a test replaced them. Any thread.
MessageEndpointFolders messageEndpointFolders();

// Test hook: replaces the values in force for the whole process until
// resetMessageEndpointFolders.
void setMessageEndpointFoldersForTesting(const MessageEndpointFolders& folders);
void resetMessageEndpointFolders();

// The socket path of a service, e.g. "/run/veloran/com.Veloran.InstallHelper". False with the
// reason in error when the name cannot be a file name of its own (empty, ".", "..", a '/' or
// a zero byte in it) or the path is too long for a socket address.
bool messageEndpointPath(const std::string& serviceName, bool privileged, std::string& path, std::string& error);

} // namespace Veloran::Platform
