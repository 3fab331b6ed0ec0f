#pragma once

#include <string>

namespace Veloran::Platform
{

// The system tools and folders that the installer works with. The program never takes them
// from its environment or command line: the defaults are fixed per platform, and only the
// test suites replace them, in-process, through setToolPathsForTesting.
struct ToolPaths
{
    // Attaches a disk image: "/usr/bin/hdiutil" on macOS.
    std::string mDiskImageTool;
    // Detaches a mounted volume with "-f" and the mount point: "/sbin/umount" on macOS.
    std::string mUnmountTool;
    // Opens a file with its default application: "/usr/bin/open" on macOS.
    std::string mOpenTool;
    // Base of the mount points of attached disk images: "/Volumes/updatemanager" on macOS.
    std::string mMountBase;
    // Shared folder that installers write to: "/Library/Veloran/Tessivane" on macOS.
    std::string mSharedFolder;
    // The volume that packages install onto: "/" on macOS. The Linux stand-in's packages
    // install below a folder of their own instead (see ToolPaths_linux.cpp).
    std::string mInstallRoot;
    // Where the privileged helper tool is installed: "/Library/PrivilegedHelperTools" on
    // macOS (chosen by the system's blessing, named here for the record).
    std::string mHelperFolder;
};

// The platform's fixed values.
ToolPaths defaultToolPaths();

// The values in force: the defaults unless a test replaced them. Any thread.
ToolPaths toolPaths();

// Test hook: replaces the values in force for the whole process until resetToolPaths.
void setToolPathsForTesting(const ToolPaths& paths);
void resetToolPaths();

} // namespace Veloran::Platform
