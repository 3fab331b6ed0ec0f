#pragma once

#include "platform/ProcessRunner.h"

#include <string>

namespace Veloran::Platform
{

// The commands that attach a disk image and detach its volume. The tools are those of
// toolPaths(): hdiutil and umount on macOS, the stand-in tool on Linux, which takes the same
// arguments. Run them with ProcessRunner; any thread.

// attach IMAGE -mountpoint MOUNT_POINT
Command attachDiskImageCommand(const std::string& imagePath, const std::string& mountPoint);

// -f MOUNT_POINT
Command unmountCommand(const std::string& mountPoint);

} // namespace Veloran::Platform
