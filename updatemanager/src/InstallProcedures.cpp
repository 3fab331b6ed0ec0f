#include "InstallProcedures.h"

#include "Component.h"
#include "DiskImage.h"
#include "HelperTool.h"
#include "InstallerEventReporter.h"
#include "InstallerFiles.h"
#include "Installer.h"
#include "RunInstaller.h"
#include "basictools/QuotedPath.h"
#include "basictools/log/Log.h"
#include "platform/ToolPaths.h"

#include <boost/filesystem.hpp>

#include <algorithm>

namespace Veloran::UpdateManager
{

namespace
{
namespace fs = boost::filesystem;

constexpr const char* kCategory = "install";
constexpr std::int32_t kRunFailedExitCode = 1;
// Uninstaller paths below this folder can be moved to the installer's library root override.
const std::string kLibraryRoot = "/Library/Veloran";

// Detaches the volume of a disk image that the procedure mounted, on every way out of it.
class VolumeGuard
{
public:
    VolumeGuard() = default;
    ~VolumeGuard()
    {
        boost::system::error_code error;
        if (!mMountPoint.empty() && fs::exists(mMountPoint, error))
            unmountVolume(mMountPoint);
    }
    VolumeGuard(const VolumeGuard&) = delete;
    VolumeGuard& operator=(const VolumeGuard&) = delete;

    void mounted(const std::string& mountPoint) { mMountPoint = mountPoint; }

private:
    std::string mMountPoint;
};

// Ends the procedure's run: the installer is no longer being installed.
void finish(Installer& installer, ProductStatus status)
{
    installer.mStatus = status;
    installer.mInstalling = false;
}

// The file to run for an installer file: the file itself, or for a disk image the package
// inside its volume (empty when there is none). A disk image that cannot be attached is run
// as it is, so that the user can still install from it.
std::string installFileFor(const std::string& path, const std::string& extension, VolumeGuard& volume)
{
    if (extension != ".dmg")
        return path;
    const std::string mountPoint = uniqueMountPoint(Platform::toolPaths().mMountBase);
    if (mountDiskImage(path, mountPoint))
    {
        volume.mounted(mountPoint);
        return findFileWithExtension(mountPoint);
    }
    VLOG_DEBUG(kCategory, quotedPath(path) << " has not been mounted. Opening the dmg so that the user can install anyway.");
    return path;
}

void reportFileSystemError(Installer& installer, const InstallerEventReporter& events, const std::string& path,
                           const std::exception& error)
{
    VLOG_ERROR(kCategory, "Failed to run installer: " << error.what());
    installer.mErrorText = "Failed to run installer " + path + " " + error.what() + "\n";
    finish(installer, ProductStatus::InstallError);
    events.announce(true, InstallErrorCode::RunFailed, std::nullopt, installer.mErrorText);
}

// A mismatch is logged, recorded and announced; the statuses stay as they are.
bool checksumVerified(Installer& installer, const InstallerEventReporter& events, const std::string& path,
                      const std::string& expectedChecksum)
{
    if (checksumMatches(path, expectedChecksum))
        return true;
    VLOG_ERROR(kCategory, "Invalid checksum of installer " << path);
    installer.mErrorText = "Checksum failed " + path + "\n";
    events.announce(true, InstallErrorCode::ChecksumMismatch);
    return false;
}

void markComponentInstalled(Installer& installer, Component& component)
{
    component.mStatus = ProductStatus::InstallComplete;
    // Further components may follow; the component procedure completes the installer.
    installer.mStatus = ProductStatus::InstallInProgress;
    installer.mInstalling = true;
}

// Runs the install file found for the whole installer and settles the outcome.
void runWholeInstaller(Installer& installer, const InstallerEventReporter& events, const std::string& installFile)
{
    const std::string& path = installer.mInstallerPath;
    events.announce(false, InstallErrorCode::Success);
    if (runInstaller(installFile, installer.mSilent) == 0)
    {
        VLOG_INFO(kCategory, "Install ok for installer " << path);
        finish(installer, ProductStatus::InstallComplete);
        events.announce(true, InstallErrorCode::Success);
        return;
    }
    // An interactive run that failed leaves the user's decision open: nothing is settled.
    if (!installer.mSilent)
        return;

    // The silent run failed: let the user install from the downloaded file itself.
    events.announce(false, InstallErrorCode::Success);
    if (runInstaller(path, false) == 0)
    {
        VLOG_INFO(kCategory, "Install firstly failed with silent install then succeed for installer " << path);
        finish(installer, ProductStatus::InstallComplete);
        events.announce(true, InstallErrorCode::Success);
        return;
    }
    VLOG_ERROR(kCategory, "Error during install of " << installFile);
    installer.mErrorText += "\nInstall failed " + installFile + "\n";
    finish(installer, ProductStatus::InstallError);
    events.announce(true, InstallErrorCode::RunFailed, kRunFailedExitCode);
}

// Runs a component's install file and settles the outcome; false stops the component procedure.
bool runComponentInstaller(Installer& installer, InstallerEventReporter& events, Component& component,
                           const std::string& installFile)
{
    events.announce(false, InstallErrorCode::Success);
    if (runInstaller(installFile, installer.mSilent) == 0)
    {
        VLOG_INFO(kCategory, "Install ok for installer " << quotedPath(installFile));
        markComponentInstalled(installer, component);
        events.announce(true, InstallErrorCode::Success);
        return true;
    }
    events.announce(true, InstallErrorCode::RunFailed, kRunFailedExitCode);
    events.newEventId();
    // An interactive run that failed skips this component; the others are still tried.
    if (!installer.mSilent)
        return true;

    if (runInstaller(installFile, false) == 0)
    {
        VLOG_INFO(kCategory, "Install firstly failed with silent install then succeed for installer " << installFile);
        markComponentInstalled(installer, component);
        events.announce(true, InstallErrorCode::Success);
        return true;
    }
    VLOG_ERROR(kCategory, "Error during install of " << quotedPath(installFile));
    installer.mErrorText += "\nInstall failed " + component.mPath + "\n";
    finish(installer, ProductStatus::InstallError);
    events.announce(true, InstallErrorCode::RunFailed, kRunFailedExitCode);
    return false;
}

// The uninstaller path between double quotes, unless it already starts or ends with one.
std::string quotedForHelper(const std::string& path)
{
    const bool opened = !path.empty() && path.front() == '"';
    const bool closed = !path.empty() && path.back() == '"';
    return (opened ? "" : "\"") + path + (closed ? "" : "\"");
}

// Sends "UNINSTA" and the path argument to the helper tool, unless the path could change
// what the tool runs: a double quote inside it or a control character (the uninstaller path
// comes from the resources server). A quoted argument is screened between its quotes.
bool sendUninstall(const std::string& argument, bool quoted)
{
    const bool wellQuoted = !quoted || (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"');
    const std::string path = quoted && wellQuoted ? argument.substr(1, argument.size() - 2) : argument;
    if (!wellQuoted || !fitsBetweenQuotes(path))
    {
        VLOG_ERROR(kCategory, "Refusing to send an uninstall command for a path holding a double quote or a "
                              "control character");
        return false;
    }
    return executeWithHelper("UNINSTA " + argument);
}

} // namespace

void installWhole(Installer& installer)
{
    const std::string path = installer.mInstallerPath;
    VLOG_INFO(kCategory, "Run " << path << " " << installer.mInstallParameter);
    installer.mInstallProgress = -1.0;
    installer.mInstalling = true;
    const InstallerEventReporter events(installer, false, false);
    events.announce(false, InstallErrorCode::Success);

    VolumeGuard volume;
    try
    {
        if (!fs::exists(path))
        {
            VLOG_ERROR(kCategory, quotedPath(path) << " does not exist");
            installer.mErrorText = "Installer file does not exist on disk:\n" + path + "\n";
            finish(installer, ProductStatus::InstallError);
            events.announce(true, InstallErrorCode::FileMissing);
            return;
        }
        if (!checksumVerified(installer, events, path, installer.mExpectedChecksum))
            return;

        const std::string extension = installerExtension(path);
        if (extension == ".zip")
        {
            installer.mInstalling = false;
            if (unzipInstaller(installer, path))
            {
                installer.mStatus = ProductStatus::InstallComplete;
                events.announce(true, InstallErrorCode::Success);
                return;
            }
            installer.mStatus = ProductStatus::Error;
            VLOG_ERROR(kCategory, "Unzip failed of installer " << path);
            installer.mErrorText = "Unzip failed " + path + "\n";
            events.announce(true, InstallErrorCode::UnpackFailed);
            return;
        }

        const std::string installFile = installFileFor(path, extension, volume);
        if (!fs::exists(installFile))
        {
            // A volume without a package installs nothing: that is a failure, not a success.
            VLOG_ERROR(kCategory, "Cannot find install file " << quotedPath(installFile));
            finish(installer, ProductStatus::InstallError);
            events.announce(true, InstallErrorCode::FileMissing);
            return;
        }
        runWholeInstaller(installer, events, installFile);
    }
    catch (const std::exception& error)
    {
        reportFileSystemError(installer, events, path, error);
    }
}

bool installComponent(Installer& installer, const std::string& componentId, Component& component)
{
    if (componentId.empty() && component.mStatus != ProductStatus::InstallerAvailable)
        return true;

    const std::string path = component.mPath;
    InstallerEventReporter events(installer, false, true);
    events.setComponent(componentId.empty() ? component.mKind : componentId);
    events.announce(false, InstallErrorCode::Success);
    VLOG_INFO(kCategory, "Run " << path << " " << installer.mInstallParameter);

    VolumeGuard volume;
    try
    {
        if (!fs::exists(path))
        {
            VLOG_ERROR(kCategory, quotedPath(path) << " does not exist");
            installer.mErrorText = "File not existing " + path + "\n";
            finish(installer, ProductStatus::InstallError);
            events.announce(true, InstallErrorCode::FileMissing);
            return false;
        }
        if (!checksumVerified(installer, events, path, component.mChecksum))
            return false;

        const std::string extension = installerExtension(path);
        if (extension == ".zip")
        {
            const bool unpacked = unzipInstaller(installer, path);
            component.mStatus = unpacked ? ProductStatus::InstallComplete : ProductStatus::Error;
            installer.mStatus = unpacked ? ProductStatus::InstallInProgress : ProductStatus::Error;
            if (unpacked)
                return true;
            VLOG_ERROR(kCategory, "Unzip failed for installer " << path);
            installer.mErrorText = "Unzip failed " + path + "\n";
            events.announce(true, InstallErrorCode::UnpackFailed);
            return false;
        }

        const std::string installFile = installFileFor(path, extension, volume);
        if (!fs::exists(installFile))
        {
            VLOG_ERROR(kCategory, "Cannot find install file " << quotedPath(installFile));
            finish(installer, ProductStatus::InstallError);
            events.announce(true, InstallErrorCode::FileMissing);
            return false;
        }
        return runComponentInstaller(installer, events, component, installFile);
    }
    catch (const std::exception& error)
    {
        reportFileSystemError(installer, events, path, error);
        return false;
    }
}

void installComponents(Installer& installer)
{
    const InstallerEventReporter events(installer, false, true);
    events.announce(false, InstallErrorCode::Success);
    installer.mInstallProgress = -1.0;
    installer.mInstalling = true;

    if (!installer.mSelectedComponent.empty())
    {
        const auto selected =
            std::find_if(installer.mComponents.begin(), installer.mComponents.end(),
                         [&installer](const Component& component) { return component.mKind == installer.mSelectedComponent; });
        // An unknown component leaves the installer as it is, still in progress.
        if (selected == installer.mComponents.end())
            return;
        if (installComponent(installer, installer.mSelectedComponent, *selected))
        {
            finish(installer, ProductStatus::InstallComplete);
            events.announce(true, InstallErrorCode::Success);
        }
        return;
    }

    for (Component& component : installer.mComponents)
    {
        if (!installComponent(installer, std::string(), component))
        {
            VLOG_ERROR(kCategory, "Failed to run installer: " << quotedPath(component.mPath));
            finish(installer, ProductStatus::InstallError);
            events.announce(true, InstallErrorCode::RunFailed);
            return;
        }
    }
    finish(installer, ProductStatus::InstallComplete);
    events.announce(true, InstallErrorCode::Success);
}

void uninstallProduct(Installer& installer)
{
    installer.mInstalling = true;
    const InstallerEventReporter events(installer, true, false);
    events.announce(false, InstallErrorCode::Success);

    const std::string& path = installer.mUninstallerPath;
    VLOG_INFO(kCategory, "Open" << (installer.mSilent ? " silent" : "") << " uninstaller " << path);
    bool uninstalled = sendUninstall(quotedForHelper(path), true);
    if (!uninstalled && !installer.mLibraryRootOverride.empty())
    {
        // The product may live below another library root: try the same uninstaller there.
        std::string moved;
        const auto at = path.find(kLibraryRoot);
        if (at != std::string::npos)
            moved = std::string(path).replace(at, kLibraryRoot.size(), installer.mLibraryRootOverride);
        else
            VLOG_WARNING(kCategory, "OpenUninstaller" << " could not find " << kLibraryRoot << " in path " << path);
        uninstalled = sendUninstall(moved, false);
    }

    if (uninstalled)
    {
        finish(installer, ProductStatus::UninstallComplete);
        events.announce(true, InstallErrorCode::Success);
        return;
    }
    finish(installer, ProductStatus::Error);
    events.announce(true, InstallErrorCode::RunFailed, kRunFailedExitCode);
}

} // namespace Veloran::UpdateManager
