/*
 * Mounts and unmounts disk images by running platform tools as child processes. uniqueMountPoint
 * chooses a free path. mountDiskImage rejects an existing mount point, runs the attach command,
 * and checks both the exit status and that the point now exists. unmountVolume runs the unmount
 * command and checks that the point is gone. Both catch std::exception and report failure through
 * the log, and mounting also returns false.
 */
#include "DiskImage.h"

#include "basictools/QuotedPath.h"
#include "basictools/log/Log.h"
#include "platform/DiskImageTool.h"
#include "platform/ProcessRunner.h"

#include <boost/filesystem.hpp>

namespace Veloran::UpdateManager
{

namespace
{
namespace fs = boost::filesystem;

constexpr const char* kCategory = "install";

// Anything at the path counts, a dangling symbolic link included.
bool somethingAt(const std::string& path)
{
    // symlink_status does not follow links, so a link pointing nowhere still occupies the name.
    return fs::exists(fs::symlink_status(path));
}
} // namespace

std::string uniqueMountPoint(const std::string& basePath)
{
    if (!somethingAt(basePath))
        return basePath;
    // Counts up to the first free name: with "/Volumes/X" and "/Volumes/X-1" taken, "/Volumes/X-2"
    // is returned.
    for (unsigned long n = 1;; ++n)
    {
        const std::string candidate = basePath + "-" + std::to_string(n);
        if (!somethingAt(candidate))
            return candidate;
    }
}

bool mountDiskImage(const std::string& imagePath, const std::string& mountPoint)
{
    VLOG_DEBUG(kCategory, "Mounting installer.");
    try
    {
        if (!fs::is_regular_file(imagePath))
        {
            VLOG_ERROR(kCategory, quotedPath(imagePath) << " is not a valid file and cannot be mounted");
            return false;
        }
        // An occupied mount point is rejected before the tool runs; a path from uniqueMountPoint
        // avoids this.
        if (somethingAt(mountPoint))
        {
            VLOG_ERROR(kCategory, "The target directory " << quotedPath(mountPoint) << " already exists ");
            return false;
        }

        const Platform::Command command = Platform::attachDiskImageCommand(imagePath, mountPoint);
        const Platform::ProcessResult result = Platform::ProcessRunner::run(command);
        VLOG_TRACE(kCategory, command.text());
        VLOG_TRACE(kCategory, "Returned " << result.mExitStatus);
        // A non-empty error means the process could not be run; it is only logged, and the
        // exit-status check below still decides.
        if (!result.mError.empty())
            VLOG_ERROR(kCategory, "Disk image tool did not run: " << result.mError);

        // Exit status 0 alone is not enough; the mount point must also exist afterwards.
        if (result.mExitStatus == 0 && fs::exists(mountPoint))
        {
            VLOG_TRACE(kCategory, quotedPath(mountPoint) << " has been succesfully mounted.");
            return true;
        }
        VLOG_ERROR(kCategory, "Failed to mount " << quotedPath(mountPoint) << " (returned " << result.mExitStatus << ")");
    }
    catch (const std::exception& error)
    {
        // Filesystem calls such as is_regular_file can throw; they are caught here so the function
        // only returns false.
        VLOG_ERROR(kCategory, "Failed to mount volume for installer: " << error.what());
    }
    return false;
}

void unmountVolume(const std::string& mountPoint)
{
    try
    {
        if (!somethingAt(mountPoint))
        {
            VLOG_ERROR(kCategory, "Cannot unmount " << quotedPath(mountPoint) << " because the directory does not exist");
            return;
        }
        const Platform::ProcessResult result = Platform::ProcessRunner::run(Platform::unmountCommand(mountPoint));
        // Success needs status 0 and the mount point gone; a leftover entry counts as failure.
        if (result.mExitStatus == 0 && !somethingAt(mountPoint))
        {
            VLOG_TRACE(kCategory, quotedPath(mountPoint) << " unmounted succesfully");
            return;
        }
        if (!result.mError.empty())
            VLOG_ERROR(kCategory, "Unmount tool did not run: " << result.mError);
        VLOG_ERROR(kCategory, "Could not unmount " << quotedPath(mountPoint) << " (returned " << result.mExitStatus << ")");
    }
    catch (const std::exception& error)
    {
        VLOG_ERROR(kCategory, "Failed to unmount" << quotedPath(mountPoint) << ": " << error.what());
    }
}

} // namespace Veloran::UpdateManager
