/*
 * Fills in the fixed macOS tool and folder paths; toolPaths falls back to these whenever no test
 * has set an override.
 */
#include "platform/ToolPaths.h"

namespace Veloran::Platform
{

ToolPaths defaultToolPaths()
{
    ToolPaths paths;
    paths.mDiskImageTool = "/usr/bin/hdiutil";
    paths.mUnmountTool = "/sbin/umount";
    paths.mOpenTool = "/usr/bin/open";
    paths.mMountBase = "/Volumes/updatemanager";
    paths.mSharedFolder = "/Library/Veloran/Tessivane";
    paths.mInstallRoot = "/";
    paths.mHelperFolder = "/Library/PrivilegedHelperTools";
    return paths;
}

} // namespace Veloran::Platform
