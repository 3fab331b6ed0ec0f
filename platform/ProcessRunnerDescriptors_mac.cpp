#include "platform/ProcessRunnerDescriptors.h"

#include <unistd.h>

#include <cerrno>

namespace Veloran::Platform
{

bool closeOtherDescriptorsInChild(posix_spawn_file_actions_t& actions, posix_spawnattr_t& attributes)
{
    // With this flag every descriptor that no file action names is closed in the child; the
    // standard streams are named so that they stay. A descriptor that an earlier action
    // already placed (standard input from /dev/null, captured standard output) counts as named.
    int error = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_CLOEXEC_DEFAULT);
    for (int fd = STDIN_FILENO; error == 0 && fd <= STDERR_FILENO; ++fd)
        error = ::posix_spawn_file_actions_addinherit_np(&actions, fd);
    if (error != 0)
    {
        errno = error;
        return false;
    }
    return true;
}

} // namespace Veloran::Platform
