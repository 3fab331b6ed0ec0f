#pragma once

#include <string>

namespace Veloran::UpdateManager
{

class Installer;

// File checks of the install procedures. They never throw. Install thread.

// True when expectedChecksum is empty (nothing to verify) or equals the file's MD5 text
// byte for byte (so an upper-case checksum never matches).
bool checksumMatches(const std::string& filePath, const std::string& expectedChecksum);

// The installer's extension with its dot (".zip", ".dmg", ...): the "extension" recorded in
// its confirm file when there is one, otherwise the extension of the file's name.
std::string installerExtension(const std::string& installerPath);

// Unpacks the zip installer file into the installer's mDestinationDir, or beside the zip file
// when that is empty. Nothing is ever written outside that folder; permission bits go through
// the umask, links stay links only inside the folder, and the unpacked total is bounded (see
// unzipInstallerFile). False, after a log line, when the archive cannot be opened, is
// damaged, holds a refused entry, exceeds a limit or holds none.
bool unzipInstaller(const Installer& installer, const std::string& zipPath);

// The full path of the first regular file named *.pkg directly inside folder (no descent),
// in the order the file system lists them; empty when there is none. Symbolic links are not
// followed: a link named *.pkg is skipped.
std::string findFileWithExtension(const std::string& folder);

} // namespace Veloran::UpdateManager
