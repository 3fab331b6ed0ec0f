#pragma once

#include "ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace VeloranTest
{

// A program run in the background with its standard output and standard error captured
// separately, for tests that must act while it runs (take a screenshot, click a button).
// The test thread starts, queries and waits; one reader thread of its own drains both
// pipes. The limits on the waits only keep a broken program from hanging the suite: a
// program still running at destruction is killed.
class UpdaterProcess
{
public:
    using Clock = std::chrono::steady_clock;

    // Runs path with the arguments (argv[0] is the path); the environment is the test's,
    // with the given variables set and the unset ones removed.
    UpdaterProcess(const std::string& path, const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& setVariables = {},
                   const std::vector<std::string>& unsetVariables = {})
    {
        int out[2];
        int err[2];
        if (::pipe(out) != 0)
            return;
        if (::pipe(err) != 0)
        {
            ::close(out[0]);
            ::close(out[1]);
            return;
        }
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // The environment is built before the fork: the test process has threads, and the
        // child may only make async-signal-safe calls before exec.
        std::vector<std::string> environment = childEnvironment(setVariables, unsetVariables);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        mPid = ::fork();
        if (mPid == 0)
        {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::close(err[0]);
            ::close(err[1]);
            ::execve(path.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        if (mPid < 0)
        {
            ::close(out[0]);
            ::close(err[0]);
            return;
        }
        mReader = std::thread([this, outFd = out[0], errFd = err[0]] { drain(outFd, errFd); });
    }

    ~UpdaterProcess()
    {
        if (mPid > 0 && mStatus == kRunning)
        {
            ::kill(mPid, SIGKILL);
            wait(std::chrono::seconds(10));
        }
        if (mReader.joinable())
            mReader.join();
    }

    UpdaterProcess(const UpdaterProcess&) = delete;
    UpdaterProcess& operator=(const UpdaterProcess&) = delete;

    // Waits for the end of the process (or of the program that replaced it through exec)
    // and returns its exit status, -N for signal N, or kRunning when the limit passed.
    int wait(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        if (mPid <= 0)
            return -1000;
        const auto end = Clock::now() + limit;
        while (mStatus == kRunning)
        {
            int waitStatus = 0;
            const pid_t done = ::waitpid(mPid, &waitStatus, WNOHANG);
            if (done == mPid)
                mStatus = decodeWaitStatus(waitStatus);
            else if (done < 0 || Clock::now() > end)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (mStatus != kRunning && mReader.joinable())
            mReader.join();
        return mStatus;
    }

    bool running()
    {
        if (mStatus != kRunning || mPid <= 0)
            return false;
        int waitStatus = 0;
        if (::waitpid(mPid, &waitStatus, WNOHANG) == mPid)
            mStatus = decodeWaitStatus(waitStatus);
        return mStatus == kRunning;
    }

    // Sends the signal to the process while it runs.
    void signal(int number)
    {
        if (running())
            ::kill(mPid, number);
    }

    // Waits until the standard output holds the text.
    bool waitForOutput(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, limit, [&] { return mOutput.find(text) != std::string::npos || mDrained; })
               && mOutput.find(text) != std::string::npos;
    }

    std::string output() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOutput;
    }
    std::string errors() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mErrors;
    }

    static constexpr int kRunning = -2000;

private:
    static std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& set,
                                                     const std::vector<std::string>& unset)
    {
        const auto named = [](const std::string& entry, const std::string& name) {
            return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
        };
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text(*entry);
            bool dropped = false;
            for (const std::string& name : unset)
                dropped = dropped || named(text, name);
            for (const auto& variable : set)
                dropped = dropped || named(text, variable.first);
            if (!dropped)
                environment.push_back(text);
        }
        for (const auto& [name, value] : set)
            environment.push_back(name + "=" + value);
        return environment;
    }

    void drain(int outFd, int errFd)
    {
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        int open = 2;
        char buffer[4096];
        while (open > 0)
        {
            if (::poll(fds, 2, -1) < 0)
                break;
            for (pollfd& fd : fds)
            {
                if (fd.fd < 0 || fd.revents == 0)
                    continue;
                const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
                if (n <= 0)
                {
                    ::close(fd.fd);
                    fd.fd = -1;
                    --open;
                    continue;
                }
                std::lock_guard<std::mutex> lock(mMutex);
                (fd.fd == outFd ? mOutput : mErrors).append(buffer, static_cast<std::size_t>(n));
                mChanged.notify_all();
            }
        }
        std::lock_guard<std::mutex> lock(mMutex);
        mDrained = true;
        mChanged.notify_all();
    }

    pid_t mPid = -1;
    int mStatus = kRunning;
    std::thread mReader;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::string mOutput;
    std::string mErrors;
    bool mDrained = false;
};

} // namespace VeloranTest
