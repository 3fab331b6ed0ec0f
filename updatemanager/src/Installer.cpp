/*
 * Derives a product's update status from its two version strings and the installer files on disk,
 * and copies installers field by field. setUp resets the per-install options, stores the product's
 * identity and files, then calls computeStatus. computeStatus keeps an install error or a running
 * download, and turns a completed install into up-to-date. Otherwise it compares the versions and,
 * when an update is due, inspects either each due component's file or the whole installer file
 * with its confirm file. The two helpers set mStatus and mDownloadedSize; the paused and complete
 * flags they return only feed the debug log.
 */
#include "Installer.h"

#include "ConfirmFile.h"
#include "Version.h"
#include "basictools/log/Log.h"

#include <boost/filesystem.hpp>

namespace Veloran::UpdateManager
{

namespace fs = boost::filesystem;

namespace
{

constexpr const char* kCategory = "update_manager";

// Shared warning for a file-system check that failed for a reason other than the file being
// absent.
void logFileCheckFailure(const boost::system::error_code& error)
{
    VLOG_WARNING(kCategory, "Failed to check file existence. (" << error.message() << ")");
}

// Existence of a path; a file-system error is logged and counts as absent.
bool existsLogged(const std::string& path)
{
    boost::system::error_code error;
    const bool present = fs::exists(path, error);
    // A missing file is the expected negative answer and is not logged. Any other error is logged
    // and reported as absent, so a path that cannot be checked never counts as downloaded.
    if (error && error != boost::system::errc::no_such_file_or_directory)
    {
        logFileCheckFailure(error);
        return false;
    }
    return present;
}

} // namespace

// The base is copy-constructed here and then assigned again by operator=, so operator= alone
// decides what a copy carries.
Installer::Installer(const Installer& other) : EventSource<InstallerEvent>(other)
{
    *this = other;
}

Installer& Installer::operator=(const Installer& other)
{
    if (this == &other)
        return *this;
    EventSource<InstallerEvent>::operator=(other);
    mSetUp = other.mSetUp;
    mProductSku = other.mProductSku;
    mProductType = other.mProductType;
    mInstallerDownloadUrl = other.mInstallerDownloadUrl;
    mExpectedChecksum = other.mExpectedChecksum;
    mInstallerPath = other.mInstallerPath;
    mUninstallerPath = other.mUninstallerPath;
    mDownloadedSize = other.mDownloadedSize;
    mStatus = other.mStatus.load();
    mErrorText = other.mErrorText;
    mSilent = other.mSilent;
    mPluginFormats = other.mPluginFormats;
    mInstalling = other.mInstalling.load();
    mInstallParameter = other.mInstallParameter;
    mDestinationDir = other.mDestinationDir;
    mInstallProgress = other.mInstallProgress.load();
    mComponents = other.mComponents;
    mSelectedComponent = other.mSelectedComponent;
    mKnownHashes = other.mKnownHashes;
    mLibraryRootOverride = other.mLibraryRootOverride;
    return *this;
}

void Installer::setUp(const ProductKey& key, const std::string& url, const std::string& checksum,
                      const std::string& installerPath, const std::string& uninstallerPath, ProductStatus status,
                      const std::string& localVersion, const std::string& latestVersion)
{
    mSilent = false;
    // Only the plugin-format bits are cleared; any other bits in the word are kept.
    mPluginFormats &= ~kAllPluginFormats;
    mInstallParameter.clear();
    mDestinationDir.clear();

    mProductSku = key.mSku;
    mProductType = key.mType;
    mInstallerDownloadUrl = url;
    mExpectedChecksum = checksum;
    mInstallerPath = installerPath;
    mUninstallerPath = uninstallerPath;
    // The caller's status is stored before computeStatus runs, because computeStatus reads it to
    // decide whether to keep it (InstallError, DownloadInProgress) or map it (InstallComplete).
    mStatus = status;
    mDownloadedSize = 0;

    computeStatus(localVersion, latestVersion);
    mSetUp = true;
}

void Installer::computeStatus(const std::string& localVersion, const std::string& latestVersion)
{
    VLOG_DEBUG(kCategory, "Installer computing status " << statusName(mStatus) << " localVersion:" << localVersion
                                                         << " latestVersion:" << latestVersion);
    if (mStatus == ProductStatus::InstallError)
        return;
    mDownloadedSize = 0;
    if (mStatus == ProductStatus::DownloadInProgress)
        return;

    const std::uint64_t local = versionNumber(localVersion);
    const std::uint64_t latest = versionNumber(latestVersion);
    // Checked before the versions, so a completed install becomes UpToDate whatever the two
    // version numbers are.
    if (mStatus == ProductStatus::InstallComplete)
    {
        mStatus = ProductStatus::UpToDate;
        return;
    }
    if (latest == 0)
    {
        mStatus = ProductStatus::Unknown;
        return;
    }
    // Equal numbers count as up to date; only a latest number above the local one goes on to the
    // file checks.
    if (local >= latest)
    {
        mStatus = ProductStatus::UpToDate;
        return;
    }

    bool paused = false;
    bool complete = false;
    if (needsPatchInstall(*this))
        computeComponentsStatus(paused);
    else
        computeWholeInstallerStatus(paused, complete);

    VLOG_DEBUG(kCategory, "Download computing status " << statusName(mStatus) << " download_has_paused:"
                                                       << (paused ? 1 : 0) << " download_has_complete:"
                                                       << (complete ? 1 : 0));
}

void Installer::computeComponentsStatus(bool& paused)
{
    mDownloadedSize = 0;
    if (mComponents.empty())
    {
        mStatus = ProductStatus::UpdateNeeded;
        return;
    }

    bool present = false;
    std::uint64_t sum = 0;
    // Example: components A and B are UpdateNeeded with 10 MB and 20 MB files on disk, and C is
    // UpToDate. A and B count, giving present true and a sum of 30 MB, while C adds nothing.
    for (Component& component : mComponents)
    {
        updateComponentStatus(component);
        if (component.mStatus != ProductStatus::UpdateNeeded)
            continue;
        boost::system::error_code error;
        if (!fs::exists(component.mPath, error))
        {
            if (error && error != boost::system::errc::no_such_file_or_directory)
                logFileCheckFailure(error);
            continue;
        }
        const std::uintmax_t size = fs::file_size(component.mPath, error);
        if (error)
        {
            logFileCheckFailure(error);
            continue;
        }
        present = true;
        sum += size;
    }

    // No due component has a file yet, so nothing of the update has been downloaded.
    if (!present)
    {
        mStatus = ProductStatus::UpdateNeeded;
        return;
    }
    mDownloadedSize = sum;
    // A component in any status other than the three (such as Error or DownloadInProgress) makes
    // the whole product UpdateNeeded, though the summed bytes stay in mDownloadedSize.
    for (const Component& component : mComponents)
    {
        const ProductStatus status = component.mStatus;
        if (status != ProductStatus::UpToDate && status != ProductStatus::UpdateNeeded
            && status != ProductStatus::InstallerAvailable)
        {
            mStatus = ProductStatus::UpdateNeeded;
            return;
        }
    }
    // An interrupted download keeps that status; any other ends as DownloadPaused with the bytes
    // found.
    if (mStatus != ProductStatus::DownloadInterrupted)
        mStatus = ProductStatus::DownloadPaused;
    paused = true;
}

void Installer::computeWholeInstallerStatus(bool& paused, bool& complete)
{
    const std::string confirm = confirmFilePath(mInstallerPath);
    const bool present = !mInstallerPath.empty() && existsLogged(mInstallerPath);
    const bool confirmExists = !mInstallerPath.empty() && existsLogged(confirm);

    if (!present)
    {
        mDownloadedSize = 0;
        mStatus = ProductStatus::UpdateNeeded;
        return;
    }
    // A confirm file that checks out against the installer marks the download complete and the
    // installer ready to run.
    if (confirmExists && checkConfirmFile(mInstallerPath, confirm))
    {
        mStatus = ProductStatus::InstallerAvailable;
        complete = true;
        return;
    }
    boost::system::error_code error;
    const std::uintmax_t size = fs::file_size(mInstallerPath, error);
    // A size that cannot be read is logged and counted as 0 bytes, but the file's presence still
    // makes the download paused.
    if (error)
        logFileCheckFailure(error);
    mDownloadedSize = error ? 0 : size;
    if (mStatus != ProductStatus::DownloadInterrupted)
        mStatus = ProductStatus::DownloadPaused;
    paused = true;
}

} // namespace Veloran::UpdateManager
