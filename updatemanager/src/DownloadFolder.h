#pragma once

#include <string>

namespace Veloran::UpdateManager
{

// Makes the folder that receives downloaded installers ready for use. What it holds is
// later installed with administrator rights, and it usually sits in a folder every local
// user can write to, so it must be this user's own: it is created with mode 0700, a folder
// left open to others is closed to them, and a symbolic link, a non-directory or a folder
// of another user is refused. When the folder is missing and so is the folder above it,
// nothing is created and the caller goes on (the download then fails on its own).
// Returns false, after a log line, when the folder must not be used. GUI thread.
bool prepareDownloadFolder(const std::string& folder);

} // namespace Veloran::UpdateManager
