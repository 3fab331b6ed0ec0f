#include "EnginePollTrigger.h"

namespace Veloran::Updater
{

EnginePollTrigger::EnginePollTrigger(std::function<void()> poll) : mPoll(std::move(poll))
{
}

EnginePollTrigger::~EnginePollTrigger()
{
    cancelPendingUpdate();
}

void EnginePollTrigger::request()
{
    if (!mStopped)
        triggerAsyncUpdate();
}

void EnginePollTrigger::stop()
{
    mStopped = true;
    cancelPendingUpdate();
}

void EnginePollTrigger::onEvent(const Veloran::UpdateManager::DownloaderEvent& event)
{
    // The task sets the downloader's status before it announces the end of a transfer.
    if (event.mFinished != 0)
        request();
}

void EnginePollTrigger::onEvent(const Veloran::UpdateManager::InstallerEvent& event)
{
    // The installer reaches the engine through the done queue right after its last event;
    // should the poll come first, the next tick collects it.
    if (event.mFinished != 0)
        request();
}

void EnginePollTrigger::handleAsyncUpdate()
{
    if (!mStopped && mPoll)
        mPoll();
}

} // namespace Veloran::Updater
