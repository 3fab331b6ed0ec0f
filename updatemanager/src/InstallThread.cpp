#include "InstallThread.h"

#include "Component.h"
#include "HelperTool.h"
#include "InstallProcedures.h"
#include "Installer.h"
#include "basictools/log/Log.h"
#include "platform/ToolPaths.h"

#include <boost/filesystem.hpp>

namespace Veloran::UpdateManager
{

namespace
{

constexpr const char* kCategory = "install";

} // namespace

InstallThread::InstallThread() : mWorker(&InstallThread::run, this)
{
}

InstallThread::~InstallThread()
{
    {
        std::lock_guard<std::mutex> lock(mWaitMutex);
        mStop.exchange(true);
    }
    mWaitCondition.notify_all();
    if (mWorker.joinable())
        mWorker.join();
}

bool InstallThread::push(Installer* installer)
{
    if (installer == nullptr)
        return false;
    if (!mCommandQueue.push(installer))
    {
        VLOG_ERROR(kCategory, "Installer command for " << installer->mInstallerPath
                                                        << " failed to be pushed in the queue.");
        return false;
    }
    // Wakes the worker at once. The mutex is taken only for the instant that orders this
    // wake-up after the worker's look at the queue, so that it cannot be missed.
    {
        std::lock_guard<std::mutex> lock(mWaitMutex);
    }
    mWaitCondition.notify_one();
    return true;
}

Installer* InstallThread::popFinished()
{
    Installer* installer = nullptr;
    return mDoneQueue.pop(installer) ? installer : nullptr;
}

void InstallThread::idleWait()
{
    std::unique_lock<std::mutex> lock(mWaitMutex);
    mWaitCondition.wait(lock, [this] { return mStop.load() || mCommandQueue.read_available() > 0; });
}

void InstallThread::run()
{
    VLOG_DEBUG(kCategory, "Start install thread");
    while (!mStop.load())
    {
        Installer* installer = nullptr;
        if (!mCommandQueue.pop(installer))
        {
            idleWait();
            continue;
        }
        if (installer == nullptr)
            continue;
        installer->mErrorText.clear();
        if (installer->mStatus == ProductStatus::InstallInProgress
            || installer->mStatus == ProductStatus::UninstallInProgress)
            makeSharedFolder();
        dispatch(*installer);
        // A full done queue means more than 128 results were never collected; the
        // installer is then simply not handed back.
        mDoneQueue.push(installer);
    }
}

void InstallThread::dispatch(Installer& installer)
{
    switch (installer.mStatus.load())
    {
    case ProductStatus::UninstallInProgress:
        uninstallProduct(installer);
        break;
    case ProductStatus::InstallInProgress:
        if (needsPatchInstall(installer) || !installer.mSelectedComponent.empty())
            installComponents(installer);
        else
            installWhole(installer);
        break;
    default:
        break;
    }
}

void InstallThread::makeSharedFolder()
{
    boost::system::error_code error;
    // The folder shared by the products; only the helper tool may create it. A failure is
    // logged and the install goes on.
    if (!boost::filesystem::exists(Platform::toolPaths().mSharedFolder, error))
    {
        if (!executeWithHelper("CREATVN"))
            VLOG_ERROR(kCategory, "Failed to create folder ");
    }
}

bool enqueueInstaller(Installer* installer)
{
    return InstallThread::instance().push(installer);
}

} // namespace Veloran::UpdateManager
