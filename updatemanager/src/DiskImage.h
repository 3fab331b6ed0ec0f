#pragma once

#include <string>

namespace Veloran::UpdateManager
{

// Attaching a downloaded disk image and detaching its volume again, with the platform's
// disk-image and unmount tools (platform/DiskImageTool.h). The tools run as child processes
// without a shell, each path passed as one whole argument, and are waited for. Install thread.

// basePath itself when nothing (file, folder or link) is there, otherwise the first free
// basePath + "-1", "-2", ... Throws boost::filesystem::filesystem_error when a path cannot be
// inspected.
std::string uniqueMountPoint(const std::string& basePath);

// Attaches the image at mountPoint, which must not exist yet. True when the tool succeeded and
// the mount point exists afterwards. Never throws.
bool mountDiskImage(const std::string& imagePath, const std::string& mountPoint);

// Detaches the volume mounted at mountPoint (forced), logging the outcome. Never throws.
void unmountVolume(const std::string& mountPoint);

} // namespace Veloran::UpdateManager
