/*
 * Finds the process that listens at the privileged message endpoint by connecting to it and asking
 * the kernel for the peer's credentials, then reads that process's executable from /proc. stop()
 * acts only when the listener runs as uid 0 and its program's file name is one of kProgramNames;
 * it then signals it through a pidfd, first with SIGTERM and then with SIGKILL, polling the pidfd
 * each time to see whether it ends. waitUntilServing() repeats the same lookup every 50 ms until
 * the listener's executable equals the given path or the limit passes.
 */
#include "RunningHelper.h"

#include "FileDescriptor.h"
#include "InstallHelperService.h"

#include "platform/LocalSocket.h"
#include "platform/MessageEndpoint_linux.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace Veloran::InstallHelper
{

namespace
{
// How long stop() waits after SIGTERM before it escalates to SIGKILL; kKillLimit is the further
// wait after SIGKILL.
constexpr auto kStopLimit = std::chrono::seconds(30);
constexpr auto kKillLimit = std::chrono::seconds(5);
// Pause between lookups in waitUntilServing; with a limit of 10 s this allows at most about 200
// attempts, fewer when the lookups themselves take time.
constexpr auto kStep = std::chrono::milliseconds(50);
// The names a helper tool of ours runs under: beside the updater, and where the blessing
// installs it.
constexpr const char* kProgramNames[] = {"veloran-installhelper", "com.Veloran.InstallHelper"};

// The process that listens at the endpoint; 0 when nothing does.
pid_t listeningProcess(std::string& why)
{
    // Returns -1 with why set when the endpoint path cannot be found, no socket can be made, or
    // the listener is not uid 0, and 0 when the connect fails.
    std::string path;
    if (!Platform::messageEndpointPath(InstallHelperService::kServiceName, true, path, why))
        return -1;
    const UpdateManager::FileDescriptor socket(Platform::openLocalStreamSocket());
    if (!socket.valid())
    {
        why = std::string("cannot create a socket: ") + std::strerror(errno);
        return -1;
    }
    // Any connect failure counts as nothing serving, not only a missing listener.
    if (Platform::connectLocalSocket(socket.get(), path) != 0)
        return 0;
    Platform::PeerCredentials credentials;
    // The credentials come from the kernel, so a listener of another user is reported as an error
    // (-1) and never signalled.
    if (!Platform::socketPeerCredentials(socket.get(), credentials) || credentials.mUid != 0)
    {
        why = "the endpoint " + path + " is not served by the administrator";
        return -1;
    }
    return credentials.mPid;
}

std::string programOf(pid_t pid)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // The size is one less than the buffer, and the string is built from the returned length
    // because readlink adds no terminating NUL; an unreadable link gives an empty string.
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof(buffer) - 1);
    return length <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

bool endsWithin(int pidfd, std::chrono::steady_clock::duration limit)
{
    pollfd fd{pidfd, POLLIN, 0};
    // Converts the limit to milliseconds for poll; 30 s becomes 30000. A pidfd becomes readable
    // when its process ends, so only a result of 1 counts, and a timeout (0) or error (-1) means
    // not ended.
    const int milliseconds = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
    return ::poll(&fd, 1, milliseconds) == 1;
}
} // namespace

bool RunningHelper::stop(std::string& why)
{
    const pid_t pid = listeningProcess(why);
    // -1 (why already set) gives false; 0 means nobody listens, so there is nothing to stop and
    // the result is true.
    if (pid <= 0)
        return pid == 0;
    const std::string program = programOf(pid);
    // For "/usr/libexec/veloran-installhelper" this gives "veloran-installhelper". Without a '/',
    // rfind gives npos, and npos + 1 wraps to 0, so the whole string is taken; an empty program
    // matches no known name.
    const std::string name = program.substr(program.rfind('/') + 1);
    bool ours = false;
    // Only the file name is compared, so a known program in any folder passes.
    for (const char* known : kProgramNames)
        ours = ours || name == known;
    if (!ours)
    {
        why = "the job is served by " + (program.empty() ? "an unknown program" : program) + " (process "
              + std::to_string(pid) + "), which is not a helper tool of ours";
        return false;
    }
    // The pidfd refers to this very process, so the signals below cannot reach another process
    // that later reuses the pid. When it cannot be opened, the process is treated as gone.
    const UpdateManager::FileDescriptor process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!process.valid())
        return true;
    ::syscall(SYS_pidfd_send_signal, process.get(), SIGTERM, nullptr, 0);
    // The result of the signal is ignored: only the wait that follows decides.
    if (endsWithin(process.get(), kStopLimit))
        return true;
    ::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0);
    if (endsWithin(process.get(), kKillLimit))
        return true;
    why = "the helper tool (process " + std::to_string(pid) + ") does not end";
    return false;
}

bool RunningHelper::waitUntilServing(const std::string& program, std::chrono::seconds limit, std::string& why)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end)
    {
        // Lookup errors are discarded here and simply lead to another attempt.
        std::string reason;
        const pid_t pid = listeningProcess(reason);
        // The whole executable path must equal program, exactly as readlink reports it, unlike
        // stop(), which compares only the file name.
        if (pid > 0 && programOf(pid) == program)
            return true;
        std::this_thread::sleep_for(kStep);
    }
    why = program + " does not serve " + InstallHelperService::kServiceName + " after "
          + std::to_string(limit.count()) + " s";
    return false;
}

} // namespace Veloran::InstallHelper
