#include "UpdaterWindow.h"

#include "DefaultServer.h"
#include "JUCEUpdaterApplication.h"

#include "ProductStatus.h"
#include "basictools/log/Log.h"

#include <iostream>
#include <stdexcept>

namespace Veloran::Updater
{

namespace UM = Veloran::UpdateManager;

namespace
{
constexpr const char* kCategory = "download";
constexpr const char* kProductType = "soft";
// The installed version is never looked up: any released version counts as newer.
constexpr const char* kAssumedLocalVersion = "0.0";

constexpr juce::uint32 kWindowColour = 0xffd3d3d3;
constexpr juce::uint32 kBackgroundColour = 0xfff7f7f7;
constexpr juce::uint32 kSecondaryColour = 0xffffffff;
constexpr int kPanelWidth = 500;
constexpr int kPanelHeight = 120;
constexpr int kTitleBarHeight = 46;

constexpr const char* kDownloading = "Downloading latest version...";
constexpr const char* kInstalling = "Install in progress...";
constexpr const char* kUpdateFailed = "Update failed.";

// Modes of launchDownload and launchInstall as the window uses them.
constexpr std::int32_t kResume = 0;
constexpr std::int32_t kSilent = 1;
constexpr std::int32_t kInteractive = 0;
} // namespace

UpdaterWindow::SecondaryWindow::SecondaryWindow()
    : juce::DocumentWindow("Log window", juce::Colour(kSecondaryColour), juce::DocumentWindow::allButtons, true)
{
}

void UpdaterWindow::SecondaryWindow::closeButtonPressed()
{
    setVisible(false);
}

UpdaterWindow::UpdaterWindow(const std::string& sku, const std::string& server, const std::string& affinity)
    : juce::DocumentWindow("Auto Update", juce::Colour(kWindowColour), juce::DocumentWindow::closeButton, true),
      mEngine("", server.empty() ? defaultServerAddress() : server, "mac", 0, UM::UpdateManager::HeaderFields{}),
      mProductKey{sku, kProductType}
{
    mPanel.onLaunchInstaller = [this] { launchInstaller(); };
    mPanel.onQuit = [this] { closeButtonPressed(); };
    if (!affinity.empty())
        mEngine.mRequestHeaders = UM::UpdateManager::HeaderFields{{affinityHeaderName(), affinity}};
}

UpdaterWindow::~UpdaterWindow()
{
    stopUpdate();
    // The engine may take a while to stop a download that waits on the network; the window
    // the user closed must not stay on screen meanwhile.
    setVisible(false);
    clearContentComponent();
}

void UpdaterWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::quit();
}

void UpdaterWindow::startUpdate()
{
    mPanel.setBounds(0, 0, kPanelWidth, kPanelHeight);
    setBackgroundColour(juce::Colour(kBackgroundColour));
    setOpaque(true);
    repaint();
    mDownloadRetries = 0;
    mDownloadReached = 0.0;

    UM::ProductDefinition definition;
    definition.mSku = mProductKey.mSku;
    definition.mType = mProductKey.mType;
    definition.mName = mProductKey.mSku;
    definition.mLocalVersion = kAssumedLocalVersion;
    definition.mGetResources = true;
    mEngine.addProduct(definition);
    mEngine.addListener(static_cast<IEventListener<UM::ProductChangedEvent>*>(this));
    // Before any download or install starts, since the listener sets take no lock. The
    // trigger stays subscribed for the engine's life: removing it while a task runs would
    // race with the task's announcements.
    mEngine.addListener(static_cast<IEventListener<UM::DownloaderEvent>*>(&mPollTrigger));
    mEngine.addListener(static_cast<IEventListener<UM::InstallerEvent>*>(&mPollTrigger));

    const UM::ProductRecord* record = findProduct();
    if (record == nullptr)
        return failStart("Product " + mProductKey.mSku + " is not known to the engine");
    const UM::ProductStatus status = record->mInstaller.mStatus;
    if (status == UM::ProductStatus::Unknown || status == UM::ProductStatus::Error)
        return failStart("No usable description of product " + mProductKey.mSku + ": status "
                         + UM::statusName(status));
    if (!mEngine.launchDownload(mProductKey, UM::UpdateManager::kModeRestart, "", ""))
        return failStart("The download of product " + mProductKey.mSku + " could not be started");

    setMessage(kDownloading);

    setUsingNativeTitleBar(false);
    setTitleBarHeight(kTitleBarHeight);
    if (juce::Button* close = getCloseButton())
        close->setLookAndFeel(&juce::LookAndFeel::getDefaultLookAndFeel());
    centreWithSize(kPanelWidth, kPanelHeight);
    setTitleBarTextCentred(true);
    setVisible(true);
    setContentNonOwned(&mPanel, true);
    toFront(true);
    setAlwaysOnTop(true);

    startTimer(kTimerIntervalMs);
}

void UpdaterWindow::stopUpdate()
{
    stopTimer();
    mPollTrigger.stop();
    mEngine.removeListener(static_cast<IEventListener<UM::ProductChangedEvent>*>(this));
}

void UpdaterWindow::onEvent(const UM::ProductChangedEvent&)
{
    UM::ProductRecord* record = findProduct();
    if (record == nullptr)
        return productLost();

    const UM::ProductStatus status = record->mInstaller.mStatus;
    VLOG_DEBUG(kCategory, "ProductChangedEvent caught into UpdaterWindow for product:" << mProductKey.mSku
                                                                                        << " status:"
                                                                                        << UM::statusName(status));
    // Once the engine has the installer back, any outcome but "install complete" is a failed
    // install, whatever the status went back to: a failed check of the file or a failed run
    // of the user's install leaves it where it was before the install.
    if (installEnded(*record) && status != UM::ProductStatus::InstallComplete
        && status != UM::ProductStatus::InstallError && status != UM::ProductStatus::DownloadError
        && status != UM::ProductStatus::Error)
    {
        mPanel.mProgressValue = 0.0;
        showInstallFailed();
        return;
    }
    switch (status)
    {
    case UM::ProductStatus::UpdateNeeded:
    case UM::ProductStatus::DownloadInProgress:
        mDownloadRetries = 0;
        setMessage(kDownloading);
        mPanel.mProgressValue = UM::UpdateManager::downloadProgress(*record->mDownloader);
        break;
    case UM::ProductStatus::DownloadPaused:
    case UM::ProductStatus::DownloadInterrupted:
        restartDownload(*record);
        break;
    case UM::ProductStatus::DownloadError:
    case UM::ProductStatus::Error:
        mPanel.mProgressValue = 0.0;
        if (!mInstallLaunched)
            endWithFailure();
        else if (!mInstallRunning)
            showInstallFailed();
        break;
    case UM::ProductStatus::InstallError:
        if (!mInstallLaunched)
        {
            reportUnhandled(status);
        }
        else if (!mInstallRunning)
        {
            mPanel.mProgressValue = 0.0;
            showInstallFailed();
        }
        break;
    case UM::ProductStatus::InstallerAvailable:
        if (!mInstallLaunched)
        {
            mInstallLaunched = true;
            mInstallRunning = mEngine.launchInstall(mProductKey, kSilent, "", "", "");
            if (mInstallRunning)
            {
                // The engine hands the installer to the install thread at its next poll.
                mPollTrigger.request();
                setMessage(kInstalling);
                mPanel.mProgressValue = -1.0;
            }
            else
            {
                showInstallFailed();
            }
        }
        break;
    case UM::ProductStatus::InstallInProgress:
        setMessage(kInstalling);
        mPanel.mProgressValue = record->mInstaller.mInstallProgress;
        break;
    case UM::ProductStatus::InstallComplete:
        mEngine.cancelDownload(mProductKey);
        mRelaunchProduct = true;
        mUpdateInstalled = true;
        mQuitRequested = true;
        closeButtonPressed();
        break;
    default:
        reportUnhandled(status);
        break;
    }
}

void UpdaterWindow::timerCallback()
{
    mEngine.periodicUpdate();
    mEngine.collectFinishedInstalls();

    if (UM::ProductRecord* record = findProduct())
    {
        switch (record->mInstaller.mStatus.load())
        {
        case UM::ProductStatus::DownloadInProgress:
            mPanel.mProgressValue = UM::UpdateManager::downloadProgress(*record->mDownloader);
            break;
        case UM::ProductStatus::DownloadError:
        case UM::ProductStatus::Error:
            if (mInstallLaunched)
            {
                // While the install thread holds the installer the status is not yet the
                // outcome; collecting the installer announces it.
                if (!mInstallRunning)
                    showInstallFailed();
            }
            else
            {
                mQuitRequested = true;
                mRelaunchProduct = true;
            }
            break;
        case UM::ProductStatus::InstallInProgress:
        {
            // An unknown progress leaves the busy stripes of the install's start in place.
            const double progress = record->mInstaller.mInstallProgress;
            if (progress >= 0.0)
                mPanel.mProgressValue = progress;
            break;
        }
        default:
            break;
        }
    }
    else
    {
        productLost();
    }

    // The bar shows what this tick changed, and repaints only if that is visible.
    mPanel.mProgressBar.update();

    if (mQuitRequested)
        closeButtonPressed();
}

void UpdaterWindow::launchInstaller()
{
    // One install at a time: until the engine has the installer back, the install thread
    // works on it, and neither a refresh nor a second request may touch it.
    if (mInstallRunning)
        return;
    mEngine.refreshProduct(mProductKey);
    if (mEngine.launchInstall(mProductKey, kInteractive, "", "", ""))
    {
        mInstallRunning = true;
        mPollTrigger.request();
        mPanel.mLaunchButton.setEnabled(false);
        // Run interactively, the installer's own windows must be able to come in front.
        setAlwaysOnTop(false);
    }
}

void UpdaterWindow::restartDownload(const UM::ProductRecord& record)
{
    // Progress is measured where the download stopped: a download that got further than
    // ever before starts a new count, while one that only fetched again what a resume
    // re-reads does not.
    const double reached = UM::UpdateManager::downloadProgress(*record.mDownloader);
    if (reached > mDownloadReached)
    {
        mDownloadReached = reached;
        mDownloadRetries = 0;
    }
    if (mDownloadRetries++ >= kMaxDownloadRetries)
    {
        mPanel.mProgressValue = 0.0;
        endWithFailure();
        return;
    }
    if (!mEngine.launchDownload(mProductKey, kResume, "", ""))
    {
        // Nothing would move the download on any more.
        VLOG_ERROR("updater", "The download of product " << mProductKey.mSku << " could not be restarted");
        mPanel.mProgressValue = 0.0;
        endWithFailure();
        return;
    }
    // Gives a flaky connection a moment before the next attempt.
    juce::Thread::sleep(kRetryWaitMs);
}

bool UpdaterWindow::installEnded(const UM::ProductRecord& record)
{
    if (!mInstallRunning || record.mInstaller.mAtInstallThread
        || record.mInstaller.mStatus == UM::ProductStatus::InstallerStart)
        return false;
    mInstallRunning = false;
    return true;
}

void UpdaterWindow::failStart(const std::string& reason)
{
    VLOG_ERROR("updater", "Update not started: " << reason);
    JUCEUpdaterApplication::quitWithStatus(1);
}

void UpdaterWindow::endWithFailure()
{
    setMessage(kUpdateFailed);
    mQuitRequested = true;
    mRelaunchProduct = true;
}

void UpdaterWindow::productLost()
{
    std::cout << "Error: Product " << mProductKey.mSku << " not found" << std::flush;
    endWithFailure();
}

void UpdaterWindow::showInstallFailed()
{
    mPanel.showInstallFailed();
}

void UpdaterWindow::reportUnhandled(UM::ProductStatus status)
{
    // Flushed at once: a relaunch replaces the process without flushing its buffers.
    std::cout << "Update status not handled: " << static_cast<std::uint32_t>(status) << std::flush;
}

void UpdaterWindow::setMessage(const std::string& text)
{
    mPanel.setMessage(text);
}

UM::ProductRecord* UpdaterWindow::findProduct()
{
    try
    {
        return &mEngine.product(mProductKey);
    }
    catch (const std::out_of_range&)
    {
        return nullptr;
    }
}

} // namespace Veloran::Updater
