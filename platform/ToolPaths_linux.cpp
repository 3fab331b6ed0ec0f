#include "platform/ToolPaths.h"

#include "platform/ExecutableFolder.h"

namespace Veloran::Platform
{

// Linux has no disk images, no /Volumes, no "open -W" and no package installer. Stand-in
// tools built beside the program take their places, so that every install step runs here
// too:
// - veloran-volume-standin attaches an "image" (a zip archive) by unpacking it into the
//   mount point and detaches it by removing that folder;
// - veloran-open-standin opens an installer for the user and waits until it has run (see
//   FileOpener_linux.cpp).
// A stand-in package (a zip of the files to install) installs below mInstallRoot, which
// plays the part of the macOS volume "/": the shared folder and the uninstallers of
// installed products live below it as they would below "/". Its files are the
// administrator's, as the privileged helper tool installs them (helpertool/), which itself
// is installed into mHelperFolder.
ToolPaths defaultToolPaths()
{
    const std::string folder = executableFolder();
    ToolPaths paths;
    paths.mDiskImageTool = folder + "/veloran-volume-standin";
    paths.mUnmountTool = folder + "/veloran-volume-standin";
    paths.mOpenTool = folder + "/veloran-open-standin";
    paths.mMountBase = "/tmp/Veloran/Volumes/updatemanager";
    paths.mInstallRoot = "/opt/veloran";
    paths.mSharedFolder = paths.mInstallRoot + "/Library/Veloran/Tessivane";
    paths.mHelperFolder = "/usr/local/libexec/veloran";
    return paths;
}

} // namespace Veloran::Platform
