#pragma once

#include <string>

namespace Veloran::UpdateManager
{

// Unpacks a zip installer into destinationDir, or into the folder that holds the zip file
// when destinationDir is empty. Keeps the entries' folder structure, restores the Unix
// permission bits recorded in the archive (set-user-id, set-group-id and sticky bits are
// dropped) and never writes outside the destination: entries with absolute names, ".."
// parts, or a path through a symbolic link that leads out of the destination are refused.
// Returns false, after a log line in category "install", when the archive cannot be opened,
// an entry is refused or fails, or nothing was unpacked. Never throws. Runs on the calling
// thread (the install thread).
bool unzipInstallerFile(const std::string& zipPath, const std::string& destinationDir);

} // namespace Veloran::UpdateManager
