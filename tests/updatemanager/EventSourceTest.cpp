/*
 * Checks how EventSource hands an event to its listeners: once per distinct listener, in ascending
 * listener address, by reference to the caller's own object. Duplicate subscriptions collapse, one
 * removal undoes them, and removing an absent listener changes nothing. A source destroyed with
 * listeners attached calls none of them. Relay is both a listener and a source, so an installer's
 * event passes through it unchanged and on the thread that announced it.
 */
#include "EventSource.h"
#include "Events.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

using Veloran::EventSource;
using Veloran::IEventListener;
using Veloran::UpdateManager::InstallerEvent;
using Veloran::UpdateManager::ProductChangedEvent;

namespace
{
// Records every call: which listener was called, with which event object, on which thread.
struct CallLog
{
    // Holds `this` of each listener called, in call order.
    std::vector<const void*> listeners;
    // Holds the address of each event received; matching it against the sent event shows it was
    // passed by reference, not copied.
    std::vector<const void*> events;
};

class RecordingListener : public IEventListener<ProductChangedEvent>
{
public:
    explicit RecordingListener(CallLog& log) : mLog(log) {}
    void onEvent(const ProductChangedEvent& event) override
    {
        mLog.listeners.push_back(this);
        mLog.events.push_back(&event);
    }

private:
    // A reference, so every listener in the array writes to one shared log, which must outlive
    // them.
    CallLog& mLog;
};
} // namespace

TEST(EventSource, DeliversOnceToEachDistinctListenerInAddressOrderWithoutCopying)
{
    CallLog log;
    // std::array elements are contiguous, so listeners[0] < listeners[1] < listeners[2] by
    // address, giving a known order to expect.
    std::array<RecordingListener, 3> listeners{RecordingListener(log), RecordingListener(log), RecordingListener(log)};
    EventSource<ProductChangedEvent> source;

    const ProductChangedEvent event{"sku", "soft"};
    // Notifying with no listeners must call nothing and must not fail.
    source.notify(event);
    EXPECT_TRUE(log.listeners.empty());

    // Subscribed from the highest address down, and one of them twice.
    source.addListener(&listeners[2]);
    source.addListener(&listeners[1]);
    source.addListener(&listeners[0]);
    source.addListener(&listeners[1]);
    source.notify(event);

    // Ascending addresses despite the reversed subscription, and listeners[1] only once despite
    // two adds.
    const std::vector<const void*> expectedOrder{&listeners[0], &listeners[1], &listeners[2]};
    EXPECT_EQ(log.listeners, expectedOrder);
    for (const void* seen : log.events)
        EXPECT_EQ(seen, &event);

    // One removal undoes a double subscription; removing an absent listener changes nothing.
    log = CallLog();
    source.removeListener(&listeners[1]);
    // The second removal targets a listener already gone.
    source.removeListener(&listeners[1]);
    source.notify(event);
    EXPECT_EQ(log.listeners, (std::vector<const void*>{&listeners[0], &listeners[2]}));
}

TEST(EventSource, DestroyingASourceCallsNobody)
{
    CallLog log;
    RecordingListener listener(log);
    {
        // The source goes out of scope still holding the listener; its destruction must not
        // notify.
        EventSource<ProductChangedEvent> source;
        source.addListener(&listener);
    }
    EXPECT_TRUE(log.listeners.empty());
}

// A class that listens to one source and passes every event on to its own listeners, the
// way the engine relays its installers' events.
namespace
{
class Relay : public EventSource<InstallerEvent>, public IEventListener<InstallerEvent>
{
public:
    // Forwarding inside onEvent keeps delivery on whichever thread called installer.notify.
    void onEvent(const InstallerEvent& event) override { notify(event); }
};

class InstallerEventCatcher : public IEventListener<InstallerEvent>
{
public:
    void onEvent(const InstallerEvent& event) override
    {
        mEvent = event;
        mThread = std::this_thread::get_id();
    }
    InstallerEvent mEvent;
    std::thread::id mThread;
};
} // namespace

TEST(EventSource, RelayedEventArrivesUnchangedOnTheAnnouncingThread)
{
    EventSource<InstallerEvent> installer;
    Relay relay;
    InstallerEventCatcher catcher;
    installer.addListener(&relay);
    relay.addListener(&catcher);

    InstallerEvent event;
    event.mProductSku = "sku";
    event.mProductType = "soft";
    event.mUninstall = 1;
    event.mFinished = 1;
    event.mComponent = "core";
    event.mErrorCode = 3;
    event.mExitCode = 7;
    event.mMessage = "failed";
    event.mComponentMode = true;
    event.mEventId = "run-1";

    std::thread::id announcer;
    // The join below comes before announcer and the catcher are read, so no lock is needed.
    std::thread installThread([&] {
        announcer = std::this_thread::get_id();
        installer.notify(event);
    });
    installThread.join();

    EXPECT_EQ(catcher.mThread, announcer);
    const InstallerEvent& got = catcher.mEvent;
    EXPECT_EQ(got.mProductSku, "sku");
    EXPECT_EQ(got.mProductType, "soft");
    EXPECT_EQ(got.mUninstall, 1);
    EXPECT_EQ(got.mFinished, 1);
    EXPECT_EQ(got.mComponent, "core");
    // mSuccess is never assigned above; the check expects it to arrive false.
    EXPECT_FALSE(got.mSuccess);
    EXPECT_EQ(got.mErrorCode, 3);
    EXPECT_EQ(got.mExitCode, 7);
    EXPECT_EQ(got.mMessage, "failed");
    EXPECT_TRUE(got.mComponentMode);
    EXPECT_EQ(got.mEventId, "run-1");
}
