// veloran-installhelper: the Linux stand-in of the privileged helper tool. It runs as the
// administrator and serves "com.Veloran.InstallHelper" to the updaters it trusts; see
// HelperSettings.h for its command line and the README for how it is installed and started.
#include "ClientTrust.h"
#include "HelperActions.h"
#include "HelperInstallation.h"
#include "HelperSettings.h"
#include "HelperVersion.h"
#include "InstallHelperService.h"
#include "RunningHelper.h"

#include "basictools/log/Log.h"
#include "basictools/log/LogEnvironment.h"
#include "platform/ExecutableFolder.h"
#include "platform/MessageEndpoint_linux.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace
{
using namespace Veloran::InstallHelper;

constexpr const char* kCategory = "install";

// A root service keeps a record of what it was asked and what it did: its lines go to
// standard output at level info unless VELORAN_LOG says otherwise.
void setUpLogging()
{
    auto& log = Veloran::CSingleton<Veloran::CLog>::instance();
    const char* asked = std::getenv(Veloran::LogEnvironment::kLogVariable);
    if (asked == nullptr || *asked == '\0')
    {
        log.levelFilter()->setDefaultThreshold(Veloran::LogInfo);
        log.levelFilter()->setConsoleOutput(true);
    }
}

// Waits until a stop signal arrives or the watched process ends.
void waitForTheEnd(int signals, pid_t watched)
{
    // pidfd_open gives a descriptor that becomes readable when the process ends, so one poll waits
    // for signals and the process together. Any failure is taken as the process having ended, and
    // the wait ends at once.
    const int watch = watched > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, watched, 0)) : -1;
    if (watched > 0 && watch < 0)
    {
        VLOG_WARNING(kCategory, "The watched process " << watched << " has ended already");
        return;
    }
    // With no watched process, the count of 1 passed to poll leaves the second entry out.
    pollfd fds[2] = {{signals, POLLIN, 0}, {watch, POLLIN, 0}};
    for (;;)
    {
        if (::poll(fds, watch >= 0 ? 2 : 1, -1) < 0 && errno == EINTR)
            continue;
        if ((fds[0].revents & POLLIN) != 0)
        {
            signalfd_siginfo info{};
            // A short read still stops the helper; only the log line needs the signal number.
            if (::read(signals, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info)))
                VLOG_INFO(kCategory, "Stopping on signal " << info.ssi_signo);
            break;
        }
        if (watch >= 0 && (fds[1].revents & POLLIN) != 0)
        {
            VLOG_INFO(kCategory, "Stopping: the watched process " << watched << " has ended");
            break;
        }
    }
    if (watch >= 0)
        ::close(watch);
}

int serve(const HelperSettings& settings)
{
    if (::geteuid() != 0)
    {
        VLOG_ERROR(kCategory, "The helper tool must run as the administrator");
        return 1;
    }
    // The version is read once, so every GETVERSION answers the same text; an empty version is
    // served as is and logged as "(no version)".
    const std::string version = helperVersionBeside(Veloran::Platform::executablePath());
    ClientTrust trust(settings.mTrustedUpdaters);
    std::string why;
    // This fails only when no named updater is usable; on success why may still hold reasons for
    // the updaters left out, which are logged as a warning.
    if (!trust.anyUsable(why))
    {
        VLOG_ERROR(kCategory, "No updater can be trusted: " << why);
        return 1;
    }
    if (!why.empty())
        VLOG_WARNING(kCategory, "Not trusted: " << why);
    if (settings.mReplace && !RunningHelper::stop(why))
    {
        VLOG_ERROR(kCategory, "Cannot replace the running helper tool: " << why);
        return 1;
    }

    // Signals are taken through a descriptor, by this thread only: blocked before any other
    // thread exists, so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // signalfd turns the blocked signals into readable data; without the mask set just above,
    // SIGTERM would still end the process by its default action.
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0)
    {
        VLOG_ERROR(kCategory, "Cannot wait for signals");
        return 1;
    }

    // The service starts only after the mask is set, because its listener starts the connection
    // threads, which inherit the mask.
    InstallHelperService service(version, trust,
                                 HelperActions(settings.mInstallRoot, settings.mMountBase, settings.mSharedFolder));
    if (!service.start(why))
    {
        VLOG_ERROR(kCategory, "Cannot serve " << InstallHelperService::kServiceName << ": " << why);
        ::close(signals);
        return 1;
    }
    std::string endpoint;
    Veloran::Platform::messageEndpointPath(InstallHelperService::kServiceName, true, endpoint, why);
    std::string trusted;
    // Joins the updaters for the log line, e.g. "/a/updater, /b/updater".
    for (const std::string& updater : settings.mTrustedUpdaters)
        trusted += (trusted.empty() ? "" : ", ") + updater;
    VLOG_INFO(kCategory, "Helper tool " << (version.empty() ? "(no version)" : version) << " serves "
                                        << InstallHelperService::kServiceName << " at " << endpoint
                                        << "; trusts " << trusted << "; installs below " << settings.mInstallRoot);
    // Blocks this thread while the connection threads keep answering commands.
    waitForTheEnd(signals, settings.mWatchPid);
    service.stop();
    ::close(signals);
    VLOG_INFO(kCategory, "Helper tool stopped");
    return 0;
}
} // namespace

// Exit status: 2 for a bad command line, otherwise the status of the blessing or of the service (0
// or 1).
int main(int argc, char** argv)
{
    setUpLogging();
    HelperSettings settings;
    std::string why;
    // argv[0] is left out, so the options start at argv[1].
    if (!HelperSettings::parse(std::vector<std::string>(argv + 1, argv + argc), settings, why))
    {
        std::cerr << "veloran-installhelper: " << why << "\n"
                  << "usage: veloran-installhelper [--install] [--trust UPDATER]... [--replace] [--install-folder DIR]\n"
                     "           [--endpoint-folder DIR] [--install-root DIR] [--mount-base DIR] [--shared-folder DIR]\n"
                     "           [--watch-pid PID]\n";
        return 2;
    }
    // The moved endpoint folder is set before run or serve, so every later endpoint lookup in this
    // process uses it.
    if (!settings.mEndpointFolder.empty())
    {
        Veloran::Platform::MessageEndpointFolders folders = Veloran::Platform::defaultMessageEndpointFolders();
        folders.mPrivileged = settings.mEndpointFolder;
        Veloran::Platform::setMessageEndpointFoldersForTesting(folders);
    }
    return settings.mInstall ? HelperInstallation::run(settings) : serve(settings);
}
