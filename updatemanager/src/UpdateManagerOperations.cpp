// Download and install control of the UpdateManager.

#include "UpdateManager.h"

#include "ConfirmFile.h"
#include "DownloadFolder.h"
#include "InstallThread.h"
#include "ProductLog.h"
#include "basictools/log/Log.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/exceptions.hpp>

#include <algorithm>
#include <initializer_list>

namespace Veloran::UpdateManager
{

namespace fs = boost::filesystem;

namespace
{

constexpr const char* kCategory = "update_manager";

// True when status equals any entry of the list; an empty list gives false.
bool isOneOf(ProductStatus status, std::initializer_list<ProductStatus> statuses)
{
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

// Removes a downloaded file and its confirm file; false after a log line when the file
// system refuses.
bool removeDownload(const std::string& path)
{
    // An empty path names no download, so there is nothing to remove and the call counts as a
    // success.
    if (path.empty())
        return true;
    boost::system::error_code error;
    // The error_code overload reports failure in error instead of throwing, and removing a file
    // that is already gone is not an error, so a second cleanup of the same path succeeds.
    fs::remove(path, error);
    // The confirm file is removed only once the download itself is gone; when the first removal
    // fails, both files stay and that one error is logged.
    if (!error)
        fs::remove(confirmFilePath(path), error);
    if (error)
    {
        VLOG_ERROR("install", "Fail to cleanup after install." << VLOG_VAR(path) << "\n[LOG] ## error = "
                                                               << error.message());
        return false;
    }
    return true;
}

} // namespace

// Linear scan by key; launchDownload adds a key only when it is not already queued, so each
// product has at most one entry.
bool UpdateManager::isQueued(const ProductKey& key) const
{
    return std::any_of(mDownloadQueue.begin(), mDownloadQueue.end(),
                       [&key](const QueuedDownload& entry) { return entry.mKey == key; });
}

// Only removing the head starts another download; removing a waiting entry leaves the running head
// alone. The next product is launched with the mode it was queued with and no kind or component
// name, so it gets its whole installer or its component set.
void UpdateManager::leaveQueue(const ProductKey& key)
{
    const auto entry = std::find_if(mDownloadQueue.begin(), mDownloadQueue.end(),
                                    [&key](const QueuedDownload& queued) { return queued.mKey == key; });
    if (entry == mDownloadQueue.end())
        return;
    const bool wasFirst = entry == mDownloadQueue.begin();
    mDownloadQueue.erase(entry);
    if (wasFirst && !mDownloadQueue.empty())
    {
        // Copied rather than referenced: launchDownload may reorder or erase entries of the deque,
        // for instance under kModeFirstInQueue, which would leave a reference dangling.
        const QueuedDownload next = mDownloadQueue.front();
        launchDownload(next.mKey, next.mMode, {}, {});
    }
}

// Returns true when the download started or when the product was set to wait behind another in the
// queue; false for an unknown key, a refused status, a refused folder or a failed start.
bool UpdateManager::launchDownload(const ProductKey& key, std::int32_t mode, const std::string& kind,
                                   const std::string& componentName)
{
    const auto found = mProducts.find(key);
    if (found == mProducts.end())
    {
        VLOG_ERROR(kCategory, "Could not find product info for " << key.mSku << " while launching download");
        return false;
    }
    ProductRecord& record = found->second;
    Installer& installer = record.mInstaller;
    // The status is recomputed from the local and latest versions first, so the checks below see
    // the product's current state and not the one from the last tick.
    installer.computeStatus(record.mLocalVersion, record.mLatestVersion);
    ProductStatus status = installer.mStatus;

    // A product that this call put in the queue leaves it again when its launch is refused,
    // so that it does not hold back the products behind it.
    bool queuedHere = false;
    // kModeBypassQueue starts the download at once beside the queue head, without adding an entry.
    if (mSequentialDownloads == 1 && (mode & kModeBypassQueue) == 0)
    {
        queuedHere = !isQueued(key);
        // Example: with the queue [A, B, C], launching C with kModeFirstInQueue stops A's
        // downloader and gives [C, A, B]; A keeps its entry and goes on once C leaves.
        if ((mode & kModeFirstInQueue) != 0)
        {
            if (!mDownloadQueue.empty() && mDownloadQueue.front().mKey != key)
                stopDownload(mDownloadQueue.front().mKey);
            mDownloadQueue.erase(std::remove_if(mDownloadQueue.begin(), mDownloadQueue.end(),
                                                [&key](const QueuedDownload& entry) { return entry.mKey == key; }),
                                 mDownloadQueue.end());
            mDownloadQueue.push_front(QueuedDownload{key, mode});
        }
        else if (queuedHere)
        {
            mDownloadQueue.push_back(QueuedDownload{key, mode});
        }
        // The queue cannot be empty here: the key was just pushed or was already in it. A product
        // behind the head waits, and the call still counts as a success.
        if (mDownloadQueue.front().mKey != key)
        {
            installer.mStatus = ProductStatus::WaitingForOtherDownloads;
            return true;
        }
    }

    // A restart, or a product whose last download failed, first drops what it downloaded;
    // cancelDownload then recomputes the status that the check below uses.
    const bool restart = (mode & kModeRestart) != 0;
    if (restart || status == ProductStatus::DownloadError)
    {
        // The product keeps its place in the queue: it is its own download that restarts.
        cancelDownload(key, true);
        status = installer.mStatus;
    }
    bool started = false;
    // A restart skips this check; otherwise only the listed statuses may start or resume a
    // download, so a product whose status is InstallerAvailable, for example, is refused with a
    // warning.
    if (!restart
        && !isOneOf(status, {ProductStatus::UpdateNeeded, ProductStatus::WaitingForOtherDownloads,
                             ProductStatus::DownloadPaused, ProductStatus::DownloadInterrupted,
                             ProductStatus::DownloadError}))
    {
        VLOG_WARNING(kCategory, " Attempt to launch download for " << record.mName << " (" << record.mType << "/"
                                                                   << record.mSku << ") but status is "
                                                                   << statusName(status));
    }
    else if (prepareDownloadFolder(fs::path(installer.mInstallerPath).parent_path().string()))
    {
        // Reached only when prepareDownloadFolder accepted the folder of the installer's path;
        // when it refuses, started stays false.
        VLOG_DEBUG(kCategory, " Launch download for " << record.mName << " (" << record.mType << "/" << record.mSku
                                                      << ")");
        started = startDownload(key, record, kind, componentName);
    }

    if (!started && queuedHere)
        leaveQueue(key);
    return started;
}

bool UpdateManager::startDownload(const ProductKey& key, ProductRecord& record, const std::string& kind,
                                  const std::string& componentName)
{
    Installer& installer = record.mInstaller;
    if (needsPatchInstall(installer))
        return startComponentsDownload(record);

    // The size already on disk is the resume offset, for the whole installer and for a single
    // component alike.
    const auto startingPosition = static_cast<std::int64_t>(installer.mDownloadedSize);
    if (kind.empty() && componentName.empty())
    {
        record.mDownloader->StartDownload(
            BackgroundDownloader::Data(installer.mInstallerDownloadUrl, installer.mInstallerPath, record.mChecksum,
                                       static_cast<std::int64_t>(record.mInstallerSize), startingPosition),
            true);
        installer.mStatus = ProductStatus::DownloadInProgress;
        return true;
    }

    // Used only in log messages; a component name, when given, takes precedence over the kind in
    // both the name and the search below.
    const std::string name = componentName.empty() ? kind : componentName;
    const auto described = std::find_if(
        record.mProductComponents.begin(), record.mProductComponents.end(), [&](const ProductComponent& component) {
            return componentName.empty() ? component.mKind == kind : component.mName == componentName;
        });
    if (described == record.mProductComponents.end())
    {
        VLOG_ERROR(kCategory, "Component " << name << " not found for product " << key.mSku);
        return false;
    }
    // The server description and the installer's component are tied by download URL; the
    // installer's entry supplies the local path.
    const auto component = std::find_if(installer.mComponents.begin(), installer.mComponents.end(),
                                         [&](const Component& c) { return c.mUrl == described->mDownloadUrl; });
    if (component == installer.mComponents.end())
    {
        VLOG_ERROR(kCategory, "Component " << name << " installer not found for product " << key.mSku);
        return false;
    }
    record.mDownloader->StartDownload(BackgroundDownloader::Data(component->mUrl, component->mPath,
                                                                 described->mChecksum,
                                                                 static_cast<std::int64_t>(described->mSize),
                                                                 startingPosition),
                                      true);
    installer.mStatus = ProductStatus::DownloadInProgress;
    return true;
}

bool UpdateManager::startComponentsDownload(ProductRecord& record)
{
    Installer& installer = record.mInstaller;
    // The installer's component list is rebuilt from the server components before it is read, so
    // the requests follow the latest description.
    rebuildComponents(record);
    // What is on disk is spread over the components in order: each takes as much of it as
    // its own size.
    std::uint64_t budget = installer.mDownloadedSize;
    std::vector<BackgroundDownloader::Data> requests;
    for (const Component& component : installer.mComponents)
    {
        const auto described = std::find_if(
            record.mProductComponents.begin(), record.mProductComponents.end(),
            [&component](const ProductComponent& candidate) { return candidate.mDownloadUrl == component.mUrl; });
        // Components without a server description or already up to date are skipped and take no
        // share of the bytes on disk.
        if (described == record.mProductComponents.end() || component.mStatus == ProductStatus::UpToDate)
            continue;
        requests.emplace_back(component.mUrl, component.mPath, described->mChecksum,
                              static_cast<std::int64_t>(described->mSize),
                              static_cast<std::int64_t>(std::min(budget, described->mSize)), described->mHash,
                              described->mKind);
        // Example: with 150 bytes on disk and components of 100 and 80 bytes, the first resumes at
        // 100 and the second at 50; a third would start at 0.
        budget = budget > described->mSize ? budget - described->mSize : 0;
    }
    // Nothing to download: the status is left as it was, and launchDownload removes an entry it
    // queued for this call.
    if (requests.empty())
    {
        VLOG_ERROR(kCategory, "Can't start downloading components for product " << record.mName
                                                                                 << ": no components to install.'");
        return false;
    }
    record.mDownloader->StartComponentsDownload(requests);
    installer.mStatus = ProductStatus::DownloadInProgress;
    return true;
}

bool UpdateManager::stopDownload(const ProductKey& key)
{
    const auto found = mProducts.find(key);
    if (found == mProducts.end())
    {
        VLOG_ERROR(kCategory, "Could not find product info for " << key.mSku << " while stopping download");
        return false;
    }
    ProductRecord& record = found->second;
    VLOG_DEBUG(kCategory, "Stop download for " << record.mName << " (" << record.mType << ")");
    // A stop on an interrupted download turns it into a pause; the product's queue entry stays,
    // and false comes only for an unknown key.
    if (record.mInstaller.mStatus == ProductStatus::DownloadInterrupted)
        record.mInstaller.mStatus = ProductStatus::DownloadPaused;
    record.mDownloader->StopDownload();
    return true;
}

bool UpdateManager::cancelDownload(const ProductKey& key)
{
    return cancelDownload(key, false);
}

bool UpdateManager::cancelDownload(const ProductKey& key, bool keepQueueEntry)
{
    VLOG_DEBUG(kCategory, "Cancel download for product " << key.mSku);
    if (!stopDownload(key))
    {
        VLOG_ERROR(kCategory, "Cancel download failed for product " << key.mSku);
        return false;
    }
    const auto found = mProducts.find(key);
    if (found == mProducts.end())
    {
        VLOG_ERROR(kCategory, "Could not cancel download for " << key.mSku << ": product info not found");
        return false;
    }
    // In sequential mode leaving the queue here can start the next product's download before this
    // product's files are deleted.
    if (mSequentialDownloads == 1 && !keepQueueEntry)
        leaveQueue(key);

    ProductRecord& record = found->second;
    Installer& installer = record.mInstaller;
    // A component file that cannot be removed is only logged; only a failure on the installer file
    // makes the call false, and then the status is not recomputed.
    for (const Component& component : installer.mComponents)
        removeDownload(component.mPath);
    if (!removeDownload(installer.mInstallerPath))
        return false;
    installer.computeStatus(record.mLocalVersion, record.mLatestVersion);
    return true;
}

bool UpdateManager::launchInstall(const ProductKey& key, std::int32_t silent, const std::string& parameter,
                                  const std::string& destination, const std::string& selectedComponent)
{
    const auto found = mProducts.find(key);
    if (found == mProducts.end())
    {
        VLOG_WARNING(kCategory, "Could not find product info for " << key.mSku << " while launching install");
        return false;
    }
    ProductRecord& record = found->second;
    Installer& installer = record.mInstaller;
    // An install can only start from a finished download or after a failed install.
    if (installer.mStatus != ProductStatus::InstallerAvailable && installer.mStatus != ProductStatus::InstallError)
    {
        VLOG_WARNING(kCategory, "Attempt to launch installer for " << record.mName << " (" << record.mType
                                                                   << ") but installer is not available.");
        return false;
    }
    installer.mSilent = silent != 0;
    installer.mInstallParameter = parameter;
    // An empty destination falls back to the record's default destination folder.
    installer.mDestinationDir = destination.empty() ? record.mDefaultDestinationDir : destination;
    installer.mSelectedComponent = selectedComponent;
    // periodicUpdate picks up InstallerStart on its next tick and hands the installer to the
    // install thread.
    installer.mStatus = ProductStatus::InstallerStart;
    return true;
}

void UpdateManager::periodicUpdate()
{
    for (auto& product : mProducts)
    {
        // Named references rather than a structured binding: the lambda below uses the
        // record, and clang before 16 cannot capture a binding.
        const ProductKey& key = product.first;
        ProductRecord& record = product.second;
        Installer& installer = record.mInstaller;
        // Runs for every product on every tick, including those whose installer is at the install
        // thread.
        refreshUninstaller(record);
        // Until collectFinishedInstalls takes the installer back, its status is the install
        // thread's: an outcome announced now would let listeners act (cancel the download,
        // start another install) on an installer that the thread still works on.
        if (installer.mAtInstallThread)
            continue;
        ProductStatus old = installer.mStatus;
        // Hands the installer to the install thread, the change announced first, while the
        // status is still the engine's own. False when the installer could not be queued.
        const auto handOver = [&] {
            installer.mAtInstallThread = true;
            ProductLog::logStatusChange(record, old);
            announceProductChanged(record);
            // old takes the status just announced, so the check at the end of the loop does not
            // announce the same change a second time.
            old = installer.mStatus;
            if (enqueueInstaller(&installer))
                return true;
            // The installer could not be queued, so its status is the engine's again.
            installer.mAtInstallThread = false;
            return false;
        };
        switch (old)
        {
        // A waiting product changes only when leaveQueue launches it as the new queue head.
        case ProductStatus::WaitingForOtherDownloads:
            continue;
        case ProductStatus::DownloadInProgress:
        {
            const DownloaderStatus state = record.mDownloader->mStatus;
            // An idle downloader has not begun yet; break leaves the status unchanged, so nothing
            // is announced. Any state outside the listed ones skips the product for this tick.
            if (state == DownloaderStatus::Idle)
                break;
            if (state != DownloaderStatus::Running && state != DownloaderStatus::Interrupted
                && state != DownloaderStatus::Paused && state != DownloaderStatus::Completed
                && state != DownloaderStatus::Failed)
                continue;
            handleDownloadState(key, record);
            break;
        }
        // These statuses are derived afresh from the versions on each tick.
        case ProductStatus::DownloadPaused:
        case ProductStatus::DownloadInterrupted:
        case ProductStatus::InstallerAvailable:
            installer.computeStatus(record.mLocalVersion, record.mLatestVersion);
            break;
        case ProductStatus::InstallerStart:
            installer.mStatus = ProductStatus::InstallInProgress;
            if (handOver())
                continue;
            // The hand-over failed: the status is recomputed, and its change from
            // InstallInProgress is announced below.
            installer.computeStatus(record.mLocalVersion, record.mLatestVersion);
            break;
        case ProductStatus::UninstallerStart:
            installer.mStatus = ProductStatus::UninstallInProgress;
            if (handOver())
                continue;
            break;
        // These outcomes are announced on every tick for as long as the status stays.
        case ProductStatus::InstallComplete:
        case ProductStatus::UninstallComplete:
            announceProductChanged(record);
            break;
        default:
            break;
        }
        // One announcement per tick for any change made above, including those made by
        // handleDownloadState.
        if (installer.mStatus != old)
        {
            ProductLog::logStatusChange(record, old);
            announceProductChanged(record);
        }
    }
}

void UpdateManager::handleDownloadState(const ProductKey& key, ProductRecord& record)
{
    Installer& installer = record.mInstaller;
    BackgroundDownloader& downloader = *record.mDownloader;
    // A running download keeps DownloadInProgress and announces its progress on each tick;
    // interrupted and paused downloads change the status and announce progress once more, with
    // interrupted flagged.
    switch (downloader.mStatus.load())
    {
    case DownloaderStatus::Running:
        announceProgress(record, downloadProgress(downloader), false, false);
        break;
    case DownloaderStatus::Interrupted:
        installer.mStatus = ProductStatus::DownloadInterrupted;
        announceProgress(record, downloadProgress(downloader), false, true);
        break;
    case DownloaderStatus::Paused:
        installer.mStatus = ProductStatus::DownloadPaused;
        announceProgress(record, downloadProgress(downloader), false, false);
        break;
    case DownloaderStatus::Completed:
        completeDownload(key, record);
        break;
    case DownloaderStatus::Failed:
        installer.mStatus = ProductStatus::DownloadError;
        // The failed product leaves the queue so that the next one starts; no progress event is
        // sent for a failure.
        if (mSequentialDownloads == 1)
            leaveQueue(key);
        break;
    default:
        break;
    }
}

void UpdateManager::completeDownload(const ProductKey& key, ProductRecord& record)
{
    Installer& installer = record.mInstaller;
    BackgroundDownloader& downloader = *record.mDownloader;
    try
    {
        // A patch install writes one confirm file per downloaded component; otherwise a single
        // confirm file goes beside the installer.
        if (needsPatchInstall(installer))
            writeComponentConfirmFiles(record);
        else
            writeConfirmFile(installer.mInstallerPath, downloader.mChecksum, downloader.mExtension, {});
    }
    catch (const boost::property_tree::ptree_error& error)
    {
        // Without its confirm file the download would never count as complete; it is
        // reported as failed so that the next launch starts it afresh.
        VLOG_ERROR(kCategory, "Could not write the confirm file of the download of " << record.mSku << ": "
                                                                                      << error.what());
        installer.mStatus = ProductStatus::DownloadError;
        if (mSequentialDownloads == 1)
            leaveQueue(key);
        return;
    }

    // The confirm file exists, so the product is ready to install and a final event reports the
    // download complete at 100.
    installer.mStatus = ProductStatus::InstallerAvailable;
    announceProgress(record, 100.0, true, false);
    // The record's download URL differs from the one the installer fetched, so the product is
    // reloaded to bring its data up to date.
    if (record.mDownloadUrl != installer.mInstallerDownloadUrl)
        refreshProduct(key);
    // Leaving the queue last starts the next product only after this one has been marked complete.
    if (mSequentialDownloads == 1)
        leaveQueue(key);
}

void UpdateManager::writeComponentConfirmFiles(ProductRecord& record)
{
    Installer& installer = record.mInstaller;
    BackgroundDownloader& downloader = *record.mDownloader;
    // index advances only over components that needed an update, pairing the n-th such component
    // with the n-th entry of the downloader's per-component lists.
    std::size_t index = 0;
    for (Component& component : installer.mComponents)
    {
        // A component whose information was found is excluded from every queued product's
        // downloads and added to its known hashes, so no queued product fetches the same file
        // again.
        if (component.mInfoFound)
        {
            for (const QueuedDownload& entry : mDownloadQueue)
            {
                auto queuedRecord = mProducts.find(entry.mKey);
                if (queuedRecord == mProducts.end())
                {
                    // A queued key without a record gets a minimal one built from its SKU and type
                    // alone, so the exclusion is not lost.
                    ProductDefinition definition;
                    definition.mSku = entry.mKey.mSku;
                    definition.mType = entry.mKey.mType;
                    queuedRecord = mProducts.emplace(entry.mKey, ProductRecord(definition)).first;
                }
                ProductRecord& queued = queuedRecord->second;
                queued.mDownloader->mExcludedComponents.push_back(component.mHash);
                queued.mInstaller.mKnownHashes.push_back(component.mHash);
            }
        }
        if (component.mStatus != ProductStatus::UpdateNeeded)
            continue;
        // All three lists must hold an entry at index; otherwise the component is only logged and
        // stays at UpdateNeeded.
        if (index < downloader.mComponentChecksums.size() && index < downloader.mComponentExtensions.size()
            && index < downloader.mComponentDownloads.size())
        {
            writeConfirmFile(installer.mInstallerPath, downloader.mComponentChecksums[index],
                             downloader.mComponentExtensions[index], downloader.mComponentDownloads[index].mFilePath);
            component.mStatus = ProductStatus::InstallerAvailable;
        }
        else
        {
            VLOG_ERROR(kCategory, "No downloaded file for component " << component.mKind << " of " << record.mSku);
        }
        ++index;
    }
}

// Example: components of 100 and 300 bytes with mComponentsSize 400, at index 1 with the
// downloader's progress at 0.5, give (100 + 300 × 0.5) / 400 = 0.625.
double UpdateManager::downloadProgress(const BackgroundDownloader& downloader)
{
    const std::int32_t index = downloader.mComponentIndex;
    // Index -1 marks a single-file download, whose own progress is the answer.
    if (index == -1)
        return downloader.mProgress;
    const auto& requests = downloader.mComponentDownloads;
    // A non-positive total is also refused, which keeps the division below from dividing by zero.
    if (index < 0 || static_cast<std::size_t>(index) >= requests.size() || downloader.mComponentsSize <= 0)
        return 0.0;
    double done = 0.0;
    for (std::int32_t i = 0; i < index; ++i)
        done += static_cast<double>(requests[static_cast<std::size_t>(i)].mExpectedSize);
    done += static_cast<double>(requests[static_cast<std::size_t>(index)].mExpectedSize) * downloader.mProgress;
    return done / static_cast<double>(downloader.mComponentsSize);
}

void UpdateManager::announceProgress(const ProductRecord& record, double progress, bool complete, bool interrupted)
{
    EventSource<DownloadProgressEvent>::notify(
        DownloadProgressEvent{record.mSku, record.mType, progress, complete, interrupted});
}

void UpdateManager::collectFinishedInstalls()
{
    InstallThread& thread = InstallThread::instance();
    // Drains every installer the install thread has finished with; each is back under the engine's
    // control once popped.
    while (Installer* installer = thread.popFinished())
    {
        // Back from the install thread: from here on its status is the outcome.
        installer->mAtInstallThread = false;
        // The product is found again from the SKU and type the installer carries.
        const ProductKey key{installer->mProductSku, installer->mProductType};
        const auto found = mProducts.find(key);
        if (found == mProducts.end())
        {
            VLOG_ERROR(kCategory, " Could not find product information for " << installer->mProductSku
                                                                            << " to process completed installer");
            return;
        }
        ProductRecord& record = found->second;
        const ProductStatus status = installer->mStatus;
        if (status == ProductStatus::UninstallComplete)
            VLOG_INFO(kCategory, "Uninstallation of" << record.mName << installer->mUninstallerPath
                                                     << " complete with status " << statusName(status));
        else
            VLOG_INFO(kCategory, "Installation of " << record.mName << " complete with status " << statusName(status));
        announceProductChanged(record);
        // The product is reloaded so that its installed version and status reflect what the
        // install or uninstall did.
        refreshProduct(key);
    }
}

} // namespace Veloran::UpdateManager
