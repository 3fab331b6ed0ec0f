// posix_spawn and waitpid behave alike on macOS and Linux, so both platforms share this file.
#include "platform/ProcessRunner.h"

#include "platform/ProcessRunnerDescriptors.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Declared here because the included headers need not declare it; the child gets our environment
// through it.
extern char** environ;

namespace Veloran::Platform
{

namespace
{
// Closes the descriptors it holds on every way out of run().
class Pipe
{
public:
    Pipe() = default;
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Close-on-exec keeps both ends out of any other program started meanwhile; the child's
    // standard output is a dup2 copy, which does not carry the flag.
    bool open()
    {
        if (::pipe(mFds) != 0)
            return false;
        ::fcntl(mFds[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(mFds[1], F_SETFD, FD_CLOEXEC);
        return true;
    }
    int end(int index) const { return mFds[index]; }
    void closeEnd(int index)
    {
        if (mFds[index] >= 0)
            ::close(mFds[index]);
        // Setting -1 makes a second call, such as the destructor's, do nothing.
        mFds[index] = -1;
    }

private:
    int mFds[2] = {-1, -1};
};

// The file actions and attributes of one posix_spawn call, released on every way out.
struct SpawnSettings
{
    SpawnSettings()
    {
        posix_spawn_file_actions_init(&mActions);
        posix_spawnattr_init(&mAttributes);
    }
    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy(&mActions);
        posix_spawnattr_destroy(&mAttributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t mActions;
    posix_spawnattr_t mAttributes;
};

std::string errorText(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}
} // namespace

std::string Command::text() const
{
    // Arguments are joined without quoting, so an argument holding a blank reads as two in the
    // log.
    std::string result = mProgram;
    for (const auto& argument : mArguments)
        result += " " + argument;
    return result;
}

ProcessResult ProcessRunner::run(const Command& command, bool captureOutput)
{
    ProcessResult result;

    std::vector<char*> argv;
    // Room for the program, each argument and the closing null; the pointers stay valid because
    // command outlives the spawn.
    argv.reserve(command.mArguments.size() + 2);
    argv.push_back(const_cast<char*>(command.mProgram.c_str()));
    for (const auto& argument : command.mArguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    Pipe output;
    if (captureOutput && !output.open())
    {
        result.mError = errorText("pipe", errno);
        return result;
    }

    SpawnSettings settings;
    // The child reads nothing from us; a tool that prompts gets end of input instead of
    // blocking on the updater's terminal.
    posix_spawn_file_actions_addopen(&settings.mActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (captureOutput)
        posix_spawn_file_actions_adddup2(&settings.mActions, output.end(1), STDOUT_FILENO);
    // This must come after the open and dup2 actions above, as the descriptor helper requires.
    if (!closeOtherDescriptorsInChild(settings.mActions, settings.mAttributes))
    {
        result.mError = errorText("posix_spawn descriptor settings", errno);
        return result;
    }

    pid_t pid = -1;
    const int spawnError =
        ::posix_spawn(&pid, command.mProgram.c_str(), &settings.mActions, &settings.mAttributes, argv.data(), environ);
    if (spawnError != 0)
    {
        result.mError = errorText("posix_spawn", spawnError);
        return result;
    }
    result.mStarted = true;

    if (captureOutput)
    {
        // Our copy of the write end must be closed, or read would never see end of file after the
        // child exits.
        output.closeEnd(1);
        char buffer[4096];
        // Reading before waitpid lets a child with much output finish; waiting first could leave
        // it blocked on a full pipe while we wait for it.
        for (;;)
        {
            const ssize_t count = ::read(output.end(0), buffer, sizeof(buffer));
            if (count > 0)
                result.mOutput.append(buffer, static_cast<std::size_t>(count));
            else if (count == 0 || errno != EINTR)
                break;
        }
    }

    int status = 0;
    pid_t waited = -1;
    // Retried when a signal interrupts the wait.
    do
    {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0)
    {
        result.mError = errorText("waitpid", errno);
        return result;
    }

    if (WIFEXITED(status))
        result.mExitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.mExitStatus = 128 + WTERMSIG(status);
    return result;
}

} // namespace Veloran::Platform
