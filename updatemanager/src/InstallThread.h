#pragma once

#include "basictools/CSingleton.h"

#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Veloran::UpdateManager
{

class Installer;

// The one worker that runs installs and uninstalls, away from the GUI thread. The engine
// hands it an installer through a bounded lock-free queue and takes it back through a
// second one; the worker runs one installer at a time, to its end. An idle worker sleeps on
// a condition until an installer is queued, so an install starts as soon as it is asked for
// rather than at a later poll.
//
// Threads: push and popFinished are called on the GUI thread (the single producer of the
// command queue and the single consumer of the done queue); run is the worker thread. The
// worker owns an installer between the two queues. The instance is created on first use
// through CSingleton and destroyed at process exit or by the engine's destructor.
class InstallThread : public CSingleton<InstallThread>
{
public:
    static constexpr std::size_t kQueueCapacity = 128;

    // Starts the worker; a thread that cannot be started throws and leaves no instance.
    InstallThread();
    // Asks the worker to stop and joins it. A procedure that runs is completed first;
    // installers still queued are dropped.
    virtual ~InstallThread();

    InstallThread(const InstallThread&) = delete;
    InstallThread& operator=(const InstallThread&) = delete;

    // Queues the installer for the worker; false for a null pointer or a full queue.
    bool push(Installer* installer);
    // The next installer the worker has finished with, or null when there is none.
    Installer* popFinished();

private:
    using Queue = boost::lockfree::spsc_queue<Installer*, boost::lockfree::capacity<kQueueCapacity>>;

    void run();
    // Runs the procedure that the installer's status asks for.
    static void dispatch(Installer& installer);
    // Waits until an installer is queued or the worker is asked to stop.
    void idleWait();
    // Before an install or uninstall: asks the helper tool for the shared folder when it is
    // missing. The helper may take long (probe, administrator prompt), which is why this
    // runs here and not where the engine queues the installer.
    static void makeSharedFolder();

    std::atomic<bool> mStop{false};
    Queue mCommandQueue;
    Queue mDoneQueue;
    // Only for waking the idle worker when an installer is queued or it is asked to stop;
    // the queues themselves take no lock.
    std::mutex mWaitMutex;
    std::condition_variable mWaitCondition;
    std::thread mWorker;
};

// Queues the installer on the install thread, which makes sure that the shared folder exists
// (through the helper tool) before it runs the installer's procedure. False when it could
// not be queued. GUI thread; it never waits for the helper tool.
bool enqueueInstaller(Installer* installer);

} // namespace Veloran::UpdateManager
