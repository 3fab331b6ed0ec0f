#pragma once

#include "Events.h"
#include "IEventListener.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace Veloran::Updater
{

// Brings the window's next poll of the engine forward, so that the update moves on as soon
// as there is something to do rather than at the next tick of the 50 ms timer: when a
// download task or the install thread reports the end of a step, and when the window has
// asked the engine for something that the engine starts at its next poll (an install). The
// poll itself runs on the message thread, like every timer tick; the other threads only post
// the request, and requests made before the poll runs count once.
//
// Threads: the onEvent operations run on the download task's thread or on the install thread
// (the engine passes those events on there); request may be called on any thread; the poll
// runs on the message thread. Listening starts before the engine starts any work, and the
// object outlives the engine's threads (the window declares it before the engine), so it is
// never removed from the engine's listeners while they may be called.
class EnginePollTrigger : public Veloran::IEventListener<Veloran::UpdateManager::DownloaderEvent>,
                          public Veloran::IEventListener<Veloran::UpdateManager::InstallerEvent>,
                          private juce::AsyncUpdater
{
public:
    explicit EnginePollTrigger(std::function<void()> poll);
    ~EnginePollTrigger() override;

    EnginePollTrigger(const EnginePollTrigger&) = delete;
    EnginePollTrigger& operator=(const EnginePollTrigger&) = delete;

    // Asks for a poll on the message thread as soon as it is free.
    void request();
    // No more polls, not even those already asked for. Message thread.
    void stop();

    void onEvent(const Veloran::UpdateManager::DownloaderEvent& event) override;
    void onEvent(const Veloran::UpdateManager::InstallerEvent& event) override;

private:
    void handleAsyncUpdate() override;

    std::function<void()> mPoll;
    std::atomic<bool> mStopped{false};
};

} // namespace Veloran::Updater
