#include "Relaunch.h"

#include "basictools/CSingleton.h"
#include "basictools/log/Log.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace Veloran::Updater
{

namespace
{
constexpr const char* kDisableAutoUpdate = "--disable-auto-update";

// The product must not inherit this program's signal state, which execv keeps: POCO blocks
// SIGPIPE on loading, and the signals this process ignores would stay ignored. Signals that
// are pending while blocked (a SIGPIPE from a write to a closed connection) were meant for
// this program; they are discarded, as unblocking would otherwise deliver them now with
// their default action and end the process before the relaunch.
void restoreDefaultSignalState()
{
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
    {
        // Ignoring a signal discards it when pending. SIGKILL, SIGSTOP and the signals the C
        // library keeps for itself refuse both calls, which leaves them as they are.
        if (sigismember(&pending, signal) == 1)
        {
            action.sa_handler = SIG_IGN;
            ::sigaction(signal, &action, nullptr);
        }
        action.sa_handler = SIG_DFL;
        ::sigaction(signal, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
}
} // namespace

void applyWindowOutcome(bool relaunchProduct, bool updateInstalled)
{
    relaunchRequested = relaunchProduct;
    if (!updateInstalled && !relaunchArguments.empty())
        relaunchArguments.emplace_back(kDisableAutoUpdate);
}

std::string relaunchPath(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return {};
    std::string path = arguments.front();
    if (!path.empty() && path.front() == '"')
        path.erase(0, 1);
    if (!path.empty() && path.back() == '"')
        path.pop_back();
    return path;
}

void executeRelaunch(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return;
    // The program receives its arguments exactly as stored, quotes included.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const std::string path = relaunchPath(arguments);
    restoreDefaultSignalState();
    ::execv(path.c_str(), argv.data());
}

int finishRun()
{
    if (relaunchRequested && !relaunchArguments.empty())
    {
        // The logging facade stays alive up to here so that the relaunched process image
        // replaces a fully working one; a failed execv ends the run without a message.
        executeRelaunch(relaunchArguments);
        return 1;
    }
    // Destroying a facade that was never created does nothing.
    CSingleton<CLog>::destroy();
    return exitStatus;
}

} // namespace Veloran::Updater
