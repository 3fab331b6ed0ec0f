#pragma once

#include <string>

namespace Veloran::Updater
{

// The window that drives the update of one product. Everything here runs on the message
// thread. For now it only ends the message loop when asked to start, so that a run with a
// good command line ends normally and creates nothing on screen.
class UpdaterWindow
{
public:
    UpdaterWindow(std::string sku, std::string server, std::string affinity);
    virtual ~UpdaterWindow() = default;

    UpdaterWindow(const UpdaterWindow&) = delete;
    UpdaterWindow& operator=(const UpdaterWindow&) = delete;

    virtual void startUpdate();

    // Read by the application at shutdown: start the product again, and whether the update
    // was installed (otherwise the relaunch carries "--disable-auto-update").
    bool mRelaunchProduct = false;
    bool mUpdateInstalled = false;

private:
    std::string mSku;
    std::string mServer;
    std::string mAffinity;
};

} // namespace Veloran::Updater
