#pragma once

#include <string>

namespace Veloran::UpdateManager
{

// Runs an installer file. Silent: the privileged helper tool installs it for the current
// user's home folder ("INSTALL" command). Interactive: the file is opened with its default
// application through the platform's open tool, which waits until that application has quit
// where the system allows it. Returns 0 on success, non-zero on failure. Install thread; it
// blocks for as long as the install takes.
int runInstaller(const std::string& installFile, bool silent);

// The helper tool's "INSTALL" command for installFile and the home folder (null when "HOME"
// is not set): INSTALL "HOME" COMMAND "FILE". Empty when either text contains a double quote
// or a control character: the helper tool reads the paths between the quotes, so such a
// path (a package name inside a downloaded disk image, say) could change what it runs.
std::string silentInstallCommand(const std::string& installFile, const char* home);

// True when text holds no double quote and no control character, so that as a path in a
// helper tool command it can neither end its quotes early nor start another line.
bool fitsBetweenQuotes(const std::string& text);

} // namespace Veloran::UpdateManager
