#include "platform/ExecutableFolder.h"

#include <limits.h>
#include <unistd.h>

namespace Veloran::Platform
{

std::string executablePath()
{
    // The kernel's link names the file the process was started from, links resolved.
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

} // namespace Veloran::Platform
