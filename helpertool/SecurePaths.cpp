/*
 * Decides whether files and folders used by a uid 0 process could be changed by anyone else.
 * administratorFile checks one stat of the path. trustableProgram adds that the folder of the
 * given path and the folder of its realpath both pass secureFolder. secureFolder walks down from
 * "/" with openat and O_NOFOLLOW, keeping a descriptor to the current folder and fstat-ing it, so
 * each check applies to the folder actually opened; it can also create missing folders on the way.
 */
#include "SecurePaths.h"

#include "FileDescriptor.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace Veloran::InstallHelper
{

namespace
{
// Mode of folders that secureFolder creates: full rights for the owner, read and search for
// everyone else.
constexpr mode_t kFolderMode = 0755;

// Splits on '/' and drops empty and "." parts; appending "/" flushes the last part. "/opt//a/./b"
// gives {"opt","a","b"}, "/" gives {}, and ".." is kept so that the caller can refuse it.
std::vector<std::string> partsOf(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path + "/")
    {
        if (c != '/')
        {
            part += c;
            continue;
        }
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
    }
    return parts;
}

bool closedToOthers(const struct stat& info)
{
    // Only the group and other write bits matter here; the owner is checked separately.
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
} // namespace

bool administratorOnly(const struct stat& info)
{
    return info.st_uid == 0 && closedToOthers(info);
}

bool administratorFile(const std::string& path, struct stat& info, std::string& why)
{
    // stat follows links, so every check below applies to the target, never to a link itself.
    if (::stat(path.c_str(), &info) != 0)
    {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode))
    {
        why = path + " is not a regular file";
        return false;
    }
    if (!administratorOnly(info))
    {
        why = path + " does not belong to the administrator alone (owner or write permissions)";
        return false;
    }
    return true;
}

bool trustableProgram(const std::string& path, struct stat& info, std::string& why)
{
    if (!administratorFile(path, info, why))
        return false;
    char resolved[PATH_MAX];
    // realpath resolves every link, giving the folder the file really lives in, which is checked
    // as well as the given one.
    if (::realpath(path.c_str(), resolved) == nullptr)
    {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    for (const std::string& file : {path, std::string(resolved)})
    {
        // Takes the folder of each path: "/usr/bin/tool" gives "/usr/bin", and for "/tool" rfind
        // returns 0, so max with 1 keeps "/". A path without '/' keeps npos, so the whole string
        // is passed on and refused as not absolute.
        const std::string folder = file.substr(0, std::max<std::size_t>(file.rfind('/'), 1));
        if (!secureFolder(folder, false, why))
        {
            why = path + " lies in a folder that others could change: " + why;
            return false;
        }
    }
    return true;
}

bool secureFolder(const std::string& path, bool create, std::string& why)
{
    if (path.empty() || path.front() != '/')
    {
        why = "the folder " + path + " is not an absolute path";
        return false;
    }
    const std::vector<std::string> parts = partsOf(path);
    for (const std::string& part : parts)
    {
        // ".." is refused because openat would follow it upward, out of the folders already
        // checked.
        if (part == "..")
        {
            why = "the folder " + path + " has a \"..\" part";
            return false;
        }
    }

    // A failure to open "/" is caught in the first loop round by the folder.get() < 0 test.
    UpdateManager::FileDescriptor folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string walked = "/";
    // The loop runs parts.size() + 1 times. Each round checks the folder opened so far, then opens
    // the next part, and the extra round checks the last folder. For "/var/lib" it checks "/",
    // opens var, checks /var, opens lib, checks /var/lib and returns.
    for (std::size_t i = 0; i <= parts.size(); ++i)
    {
        struct stat info{};
        if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0)
        {
            why = "cannot open " + walked + ": " + std::strerror(errno);
            return false;
        }
        const bool last = i == parts.size();
        const bool sticky = (info.st_mode & S_ISVTX) != 0;
        // The owner must always be uid 0. A folder writable by others passes only when it is
        // sticky and not the last one, so a root-owned /tmp (mode 1777) passes on the way but
        // fails as the target.
        if (info.st_uid != 0 || (!closedToOthers(info) && (last || !sticky)))
        {
            why = walked + " does not belong to the administrator alone (owner or write permissions)";
            return false;
        }
        if (last)
            return true;

        const std::string& part = parts[i];
        walked += (walked == "/" ? "" : "/") + part;
        // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_DIRECTORY makes anything that is
        // not a folder fail with ENOTDIR.
        int next = ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create)
        {
            const bool made = ::mkdirat(folder.get(), part.c_str(), kFolderMode) == 0;
            // EEXIST is accepted because another process may create the folder between the openat
            // and the mkdirat; whatever is there is reopened and checked in the next round like
            // any other folder.
            if (!made && errno != EEXIST)
            {
                why = "cannot create " + walked + ": " + std::strerror(errno);
                return false;
            }
            next = ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The umask may have taken permissions away that every user needs.
            if (made && next >= 0)
                ::fchmod(next, kFolderMode);
        }
        if (next < 0)
        {
            why = (errno == ELOOP || errno == ENOTDIR) ? walked + " is a symbolic link or not a folder"
                                                      : "cannot open " + walked + ": " + std::strerror(errno);
            return false;
        }
        // Moves the walk one folder down; the next round fstat-s this descriptor.
        folder.reset(next);
    }
    return true;
}

} // namespace Veloran::InstallHelper
