#include "ClientTrust.h"

#include "SecurePaths.h"
#include "scanner/LocalFile.h"

#include <limits.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace Veloran::InstallHelper
{

namespace
{
// /proc/PID/stat is one line of a few hundred bytes.
constexpr std::size_t kMaxStatSize = 4096;

std::string procPath(pid_t pid, const char* entry)
{
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

int openProcess(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// The process behind the pidfd has not ended.
bool running(int pidfd)
{
    pollfd fd{pidfd, POLLIN, 0};
    return ::poll(&fd, 1, 0) == 0;
}

// The start time of the process (clock ticks after boot, field 22 of /proc/PID/stat); 0
// when it cannot be read. The name field may hold blanks and parentheses, so the fields are
// counted from the last ')'.
unsigned long long startTimeOf(pid_t pid)
{
    // Read with read(2), never through a file stream: the process may end between the open
    // and the read, which then fails with ESRCH, and libstdc++'s file buffer throws on that.
    std::string text;
    std::string ignored;
    if (!UpdateManager::readLocalFile(procPath(pid, "stat"), kMaxStatSize, text, ignored))
        return 0;
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Fields 3 (state) to 21 come before the start time.
    for (int index = 3; index <= 21; ++index)
        fields >> field;
    unsigned long long startTime = 0;
    fields >> startTime;
    return startTime;
}

std::string linkTarget(const std::string& link)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof(buffer) - 1);
    return length <= 0 ? std::string("(unknown)") : std::string(buffer, static_cast<std::size_t>(length));
}
} // namespace

ClientTrust::Client::~Client()
{
    if (mPidfd >= 0)
        ::close(mPidfd);
}

ClientTrust::ClientTrust(std::vector<std::string> trustedUpdaters) : mTrustedUpdaters(std::move(trustedUpdaters))
{
}

bool ClientTrust::anyUsable(std::string& why) const
{
    bool usable = false;
    for (const std::string& updater : mTrustedUpdaters)
    {
        struct stat info{};
        std::string reason;
        if (trustableProgram(updater, info, reason))
            usable = true;
        else
            why += (why.empty() ? "" : "; ") + reason;
    }
    return usable;
}

bool ClientTrust::runsTrustedUpdater(pid_t pid, std::string& program, std::string& why) const
{
    const std::string exe = procPath(pid, "exe");
    program = linkTarget(exe);
    // stat() of the link reaches the very file the process runs, even a replaced one.
    struct stat running{};
    if (::stat(exe.c_str(), &running) != 0)
    {
        why = "its program cannot be read (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    for (const std::string& updater : mTrustedUpdaters)
    {
        struct stat trusted{};
        std::string ignored;
        if (trustableProgram(updater, trusted, ignored) && trusted.st_dev == running.st_dev
            && trusted.st_ino == running.st_ino)
            return true;
    }
    why = "its program " + program + " is not a trusted updater";
    return false;
}

std::unique_ptr<ClientTrust::Client> ClientTrust::admit(const Platform::PeerCredentials& credentials,
                                                        std::string& why) const
{
    const pid_t pid = credentials.mPid;
    if (pid <= 0)
    {
        why = "the system does not name its process";
        return nullptr;
    }
    // Held first, so that the checks below are about a process that cannot be replaced
    // under the same number while the connection lasts.
    const int pidfd = openProcess(pid);
    if (pidfd < 0)
    {
        why = "its process " + std::to_string(pid) + " has ended";
        return nullptr;
    }
    std::unique_ptr<Client> client(new Client(pidfd, pid, startTimeOf(pid)));
    if (client->mStartTime == 0)
    {
        why = "the start of its process " + std::to_string(pid) + " cannot be read";
        return nullptr;
    }
    if (!stillTrusted(*client, why))
        return nullptr;
    return client;
}

bool ClientTrust::stillTrusted(Client& client, std::string& why) const
{
    if (!runsTrustedUpdater(client.mPid, client.mProgram, why))
        return false;
    // Read after the executable: the process that was looked at is the one held.
    if (!running(client.mPidfd) || startTimeOf(client.mPid) != client.mStartTime)
    {
        why = "its process " + std::to_string(client.mPid) + " has ended";
        return false;
    }
    return true;
}

} // namespace Veloran::InstallHelper
