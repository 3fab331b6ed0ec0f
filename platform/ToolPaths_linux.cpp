#include "platform/ToolPaths.h"

#include <limits.h>
#include <unistd.h>

namespace Veloran::Platform
{

namespace
{
// The folder of the running executable, read from the kernel rather than from argv[0] or the
// environment, so that nobody outside the process can redirect the stand-in tool.
std::string executableFolder()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return {};
    const std::string path(buffer, static_cast<std::size_t>(length));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
} // namespace

// Linux has no disk images or /Volumes: the stand-in tool built beside the program
// (veloran-volume-standin) attaches an "image" (a zip archive) by unpacking it into the mount
// point and detaches it by removing that folder, so that every install step runs here too.
ToolPaths defaultToolPaths()
{
    const std::string standIn = executableFolder() + "/veloran-volume-standin";
    ToolPaths paths;
    paths.mDiskImageTool = standIn;
    paths.mUnmountTool = standIn;
    paths.mOpenTool = "/usr/bin/xdg-open";
    paths.mMountBase = "/tmp/Veloran/Volumes/updatemanager";
    paths.mSharedFolder = "/tmp/Veloran/Library/Veloran/Tessivane";
    return paths;
}

} // namespace Veloran::Platform
