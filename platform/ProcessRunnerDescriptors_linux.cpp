#include "platform/ProcessRunnerDescriptors.h"

#include <unistd.h>

#include <cerrno>

namespace Veloran::Platform
{

bool closeOtherDescriptorsInChild(posix_spawn_file_actions_t& actions, posix_spawnattr_t&)
{
    // glibc closes every descriptor from 3 up in the child, after the other file actions.
    const int error = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (error != 0)
    {
        errno = error;
        return false;
    }
    return true;
}

} // namespace Veloran::Platform
