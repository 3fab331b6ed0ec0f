// The folder is the same on both platforms once the executable's path is known.
#include "platform/ExecutableFolder.h"

namespace Veloran::Platform
{

std::string executableFolder()
{
    const std::string path = executablePath();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace Veloran::Platform
