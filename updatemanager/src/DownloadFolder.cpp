#include "DownloadFolder.h"

#include "basictools/QuotedPath.h"
#include "basictools/log/Log.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Veloran::UpdateManager
{

namespace
{

constexpr const char* kCategory = "update_manager";
constexpr mode_t kOwnerOnly = 0700;

void logRefused(const std::string& folder, const char* reason)
{
    VLOG_ERROR(kCategory, "Refusing download dir '" << quotedPath(folder) << "': " << reason);
}

} // namespace

bool prepareDownloadFolder(const std::string& folder)
{
    // Creating first and looking afterwards leaves no moment in which another process, a
    // second updater started at the same time or another user, could create the folder
    // between the look and the creation: a folder found already there goes through the
    // same checks as one made here.
    if (::mkdir(folder.c_str(), kOwnerOnly) != 0)
    {
        const int error = errno;
        // The folder above is missing or is not a folder: nothing is created and the
        // download fails on its own.
        if (error == ENOENT || error == ENOTDIR)
            return true;
        if (error != EEXIST)
        {
            VLOG_ERROR(kCategory, "Can't create download dir '" << quotedPath(folder) << "': " << std::strerror(error));
            return false;
        }
    }
    struct stat info = {};
    if (::lstat(folder.c_str(), &info) != 0)
    {
        logRefused(folder, std::strerror(errno));
        return false;
    }

    if (S_ISLNK(info.st_mode))
    {
        logRefused(folder, "it is a symbolic link");
        return false;
    }
    if (!S_ISDIR(info.st_mode))
    {
        logRefused(folder, "it is not a directory");
        return false;
    }
    if (info.st_uid != ::geteuid())
    {
        logRefused(folder, "it belongs to another user");
        return false;
    }
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), kOwnerOnly) != 0)
    {
        logRefused(folder, "it is open to other users and cannot be closed to them");
        return false;
    }
    return true;
}

} // namespace Veloran::UpdateManager
