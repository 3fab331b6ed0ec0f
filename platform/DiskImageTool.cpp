// Both platforms pass the same arguments; only the tools differ (ToolPaths_mac/_linux).
#include "platform/DiskImageTool.h"

#include "platform/ToolPaths.h"

namespace Veloran::Platform
{

Command attachDiskImageCommand(const std::string& imagePath, const std::string& mountPoint)
{
    return Command{toolPaths().mDiskImageTool, {"attach", imagePath, "-mountpoint", mountPoint}};
}

Command unmountCommand(const std::string& mountPoint)
{
    return Command{toolPaths().mUnmountTool, {"-f", mountPoint}};
}

} // namespace Veloran::Platform
