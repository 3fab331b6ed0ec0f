#include "platform/ExecutableFolder.h"

#include <mach-o/dyld.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace Veloran::Platform
{

std::string executablePath()
{
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0)
        return {};
    // dyld gives the path the program was started by, which may go through links.
    char resolved[PATH_MAX];
    if (::realpath(buffer.data(), resolved) == nullptr)
        return {};
    return resolved;
}

} // namespace Veloran::Platform
