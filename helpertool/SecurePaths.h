#pragma once

#include <sys/stat.h>

#include <string>

namespace Veloran::InstallHelper
{

// Checks of the files and folders that the helper tool, which runs as the administrator,
// acts on or trusts. Anything another user could change or replace while the helper works
// with it is refused. Any thread.

// The file or folder belongs to the administrator and nobody else may write to it.
bool administratorOnly(const struct stat& info);

// A regular file of the administrator that nobody else may write to, found at path (links
// followed); info is its status. False, with the reason, otherwise.
bool administratorFile(const std::string& path, struct stat& info, std::string& why);

// A program the helper may trust: a file of the administrator alone (administratorFile),
// reached through folders that only the administrator can change (secureFolder), both on
// the path as given and on the path with its links resolved; otherwise someone could put
// another program in its place, or point a link elsewhere. False, with the reason.
bool trustableProgram(const std::string& path, struct stat& info, std::string& why);

// Walks the absolute path from "/" without following any symbolic link. Every folder on the
// way must belong to the administrator and be closed to other writers, or, like /tmp, be
// sticky (so that nobody can rename what others put in it); the last one must be closed to
// other writers. With create, missing folders are made (mode 0755, the administrator's) on
// the way, each inside the folder opened just before, so that nobody can slip a link in
// between. False, with the reason, when the path has ".." parts, is not absolute, or fails
// the checks.
bool secureFolder(const std::string& path, bool create, std::string& why);

} // namespace Veloran::InstallHelper
