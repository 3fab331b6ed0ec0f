#pragma once

#include "EnginePollTrigger.h"
#include "UpdaterPanel.h"

#include "IEventListener.h"
#include "ProductKey.h"
#include "UpdateManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>

namespace Veloran::Updater
{

// The one window of the updater. It owns the update engine for the product named on the
// command line, starts the product's download, follows its status and reacts by itself:
// it restarts interrupted downloads a bounded number of times, launches the silent install
// once the installer is there, and ends the program when the update is installed or has
// failed, leaving the relaunch decision in mRelaunchProduct and mUpdateInstalled.
//
// The window follows the engine with a 50 ms timer. A tick also runs early when the engine
// has something to do that should not wait for it (see EnginePollTrigger): a finished
// download, a finished install step, an install just asked for.
//
// Threads: everything runs on the message thread. The engine announces ProductChangedEvent
// from the calls the window makes (adding the product, starting the download, the
// periodic update), so onEvent may run nested inside startUpdate or timerCallback. Only the
// poll trigger hears from the download task and the install thread, and it merely posts an
// early tick to the message thread.
class UpdaterWindow : public juce::DocumentWindow,
                      public Veloran::IEventListener<Veloran::UpdateManager::ProductChangedEvent>,
                      public juce::Timer
{
public:
    // A window made alongside the main one and placed on the desktop, but never shown;
    // closing it only hides it.
    class SecondaryWindow : public juce::DocumentWindow
    {
    public:
        SecondaryWindow();
        void closeButtonPressed() override;
    };

    // Download restarts allowed without progress in between; the next pause or
    // interruption ends the update.
    static constexpr std::uint32_t kMaxDownloadRetries = 5;
    static constexpr int kTimerIntervalMs = 50;
    static constexpr int kRetryWaitMs = 200;

    // An empty server address means the built-in default; an empty affinity sends none.
    UpdaterWindow(const std::string& sku, const std::string& server, const std::string& affinity);
    ~UpdaterWindow() override;

    UpdaterWindow(const UpdaterWindow&) = delete;
    UpdaterWindow& operator=(const UpdaterWindow&) = delete;

    // Ends the message loop; the application's shutdown then decides the relaunch.
    void closeButtonPressed() override;

    // Adds the product, starts its download and shows the window. When the product cannot
    // be described or its download cannot start, the program ends with status 1 instead,
    // without showing anything.
    virtual void startUpdate();
    // Stops following the engine: no more timer ticks and no more events.
    virtual void stopUpdate();

    void onEvent(const Veloran::UpdateManager::ProductChangedEvent& event) override;
    void timerCallback() override;

    UpdaterPanel mPanel;
    SecondaryWindow mSecondaryWindow;
    // Runs a tick early when a worker thread ends a step or the window asks for an install.
    // Declared before the engine, so that it outlives the threads that call it.
    EnginePollTrigger mPollTrigger{[this] { timerCallback(); }};
    Veloran::UpdateManager::UpdateManager mEngine;
    bool mQuitRequested = false;
    Veloran::UpdateManager::ProductKey mProductKey;
    // Read by the application at shutdown: start the product again, and whether the update
    // was installed (otherwise the relaunch carries "--disable-auto-update").
    bool mRelaunchProduct = false;
    bool mUpdateInstalled = false;
    bool mInstallLaunched = false;
    // Download restarts since the download last made progress.
    std::uint32_t mDownloadRetries = 0;
    // An install that the window asked for has not ended yet: the engine has not taken the
    // installer back from the install thread. No second install starts meanwhile.
    bool mInstallRunning = false;
    // The furthest the download has reached at a pause or an interruption, as a fraction of
    // the whole; only a restart that gets beyond it counts as progress.
    double mDownloadReached = 0.0;

private:
    // The "Launch Installer" button: runs the installer interactively.
    void launchInstaller();
    // Ends the run with status 1 before the window was ever shown.
    void failStart(const std::string& reason);
    // The update is over without an install: the product is started again.
    void endWithFailure();
    // The product vanished from the engine.
    void productLost();
    void showInstallFailed();
    // Writes the status to standard output, for statuses the window has nothing to do with.
    static void reportUnhandled(Veloran::UpdateManager::ProductStatus status);
    // A pause or an interruption of the download: restarts it, or ends the update when it
    // keeps stopping without progress or the engine will not restart it.
    void restartDownload(const Veloran::UpdateManager::ProductRecord& record);
    // Whether the install that the window asked for has just ended: the engine has the
    // installer back (its status is the outcome). Notes the end.
    bool installEnded(const Veloran::UpdateManager::ProductRecord& record);
    void setMessage(const std::string& text);
    Veloran::UpdateManager::ProductRecord* findProduct();
};

} // namespace Veloran::Updater
