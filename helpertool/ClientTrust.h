#pragma once

#include "platform/LocalSocket.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace Veloran::InstallHelper
{

// Decides which clients the helper tool serves: only a process that runs one of the trusted
// updaters, each a regular file of the administrator that nobody else may write to, in
// folders that nobody else may change (trustableProgram). The
// kernel names the client's process when it connects (peer credentials); the helper then
// looks at that process's executable (/proc/PID/exe) and compares the file itself (device
// and inode) with each trusted updater, so that neither a copy, nor a link, nor a file put
// in place of the updater later passes.
//
// A process number can be given to another process once its process has ended. The helper
// therefore holds the client's process (a pidfd, opened at once) for as long as the
// connection lasts, notes its start time, and checks again before it acts on each command:
// the process must still run, with the same start time and the same executable.
//
// Threads: any thread; the object is read-only after construction.
class ClientTrust
{
public:
    // One admitted client's process.
    class Client
    {
    public:
        ~Client();
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;

        pid_t pid() const { return mPid; }
        // The executable the process ran when it was last checked.
        const std::string& program() const { return mProgram; }

    private:
        friend class ClientTrust;
        Client(int pidfd, pid_t pid, unsigned long long startTime)
            : mPidfd(pidfd), mPid(pid), mStartTime(startTime)
        {
        }

        const int mPidfd;
        const pid_t mPid;
        const unsigned long long mStartTime;
        std::string mProgram;
    };

    explicit ClientTrust(std::vector<std::string> trustedUpdaters);

    // At start: false, with the reasons, when none of the trusted updaters can be trusted
    // (missing, or not the administrator's alone); those that cannot are named in why.
    bool anyUsable(std::string& why) const;
    const std::vector<std::string>& trustedUpdaters() const { return mTrustedUpdaters; }

    // A new connection: the client's process, or null with the reason.
    std::unique_ptr<Client> admit(const Platform::PeerCredentials& credentials, std::string& why) const;
    // Before a command: the same process still runs a trusted updater.
    bool stillTrusted(Client& client, std::string& why) const;

private:
    bool runsTrustedUpdater(pid_t pid, std::string& program, std::string& why) const;

    const std::vector<std::string> mTrustedUpdaters;
};

} // namespace Veloran::InstallHelper
