#pragma once

#include <string>

namespace Veloran::InstallHelper
{

// The work behind the helper tool's commands, as the administrator. Each operation returns
// true when the work was done; otherwise why says, in one line, what was refused or what
// failed, and refused tells which of the two it was (refused: the request itself is not
// acceptable, nothing was tried). Nothing runs through a shell.
//
// Threads: any thread; the service runs one operation at a time.
class HelperActions
{
public:
    HelperActions(std::string installRoot, std::string mountBase, std::string sharedFolder);

    // CREATVN: the shared folder, made (mode 0755) where missing.
    bool createSharedFolder(std::string& why, bool& refused) const;

    // INSTALL: a stand-in package (a zip archive of the files to install, named relative to
    // the install root) that lies in a volume of the disk-image stand-in, that is below the
    // mount base or one of its numbered siblings ("updatemanager-1", ...). The package must
    // be a regular file reached without a link at its end; it is copied into a private
    // folder of the administrator from the descriptor that was checked, and that copy is
    // unpacked below the install root (the zip extractor writes nothing outside it).
    bool installPackage(const std::string& package, std::string& why, bool& refused) const;

    // UNINSTA: runs the uninstaller, without arguments and without a shell, and waits for it.
    // It must lie below the install root (where installed products live), in folders of the
    // administrator, and be an executable regular file of the administrator that nobody else
    // may write to. Succeeds when the uninstaller ends with status 0.
    bool runUninstaller(const std::string& uninstaller, std::string& why, bool& refused) const;

private:
    bool insideVolume(const std::string& resolved) const;

    const std::string mInstallRoot;
    const std::string mMountBase;
    const std::string mSharedFolder;
};

} // namespace Veloran::InstallHelper
