#include "DownloadFolder.h"

#include "basictools/QuotedPath.h"
#include "basictools/log/Log.h"

#include <boost/filesystem.hpp>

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
    struct stat info = {};
    if (::lstat(folder.c_str(), &info) != 0)
    {
        if (errno != ENOENT)
        {
            VLOG_ERROR(kCategory, "Can't create download dir '" << quotedPath(folder) << "': " << std::strerror(errno));
            return false;
        }
        boost::system::error_code error;
        const boost::filesystem::path parent = boost::filesystem::path(folder).parent_path();
        if (!boost::filesystem::is_directory(parent.empty() ? boost::filesystem::path(".") : parent, error))
            return true;
        if (::mkdir(folder.c_str(), kOwnerOnly) != 0)
        {
            if (errno == EEXIST)
                VLOG_ERROR(kCategory, "Can't create download dir '" << quotedPath(folder) << "'.");
            else
                VLOG_ERROR(kCategory, "Can't create download dir '" << quotedPath(folder) << "': " << std::strerror(errno));
            return false;
        }
        if (::lstat(folder.c_str(), &info) != 0)
        {
            logRefused(folder, std::strerror(errno));
            return false;
        }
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
