#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace VeloranTest
{

// How a child process ended: its exit status, or -N when signal N killed it, and what it
// wrote to its standard output.
struct ChildResult
{
    int status = -1;
    std::string output;
};

inline int decodeWaitStatus(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return -WTERMSIG(waitStatus);
    return -1000;
}

// Forks; the child runs the body with its standard output on a pipe and ends with the
// body's result through _exit, so that none of the test process's exit handlers or stdio
// buffers run twice.
inline ChildResult runInChild(const std::function<int()>& body)
{
    ChildResult result;
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (pid == 0)
    {
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
        const int status = body();
        std::fflush(stdout);
        ::_exit(status);
    }
    ::close(fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;)
    {
        if (n < 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int waitStatus = 0;
    ::waitpid(pid, &waitStatus, 0);
    result.status = decodeWaitStatus(waitStatus);
    return result;
}

// Runs a program (arguments after argv[0]) with the test's environment less DISPLAY.
inline ChildResult runProgramWithoutDisplay(const std::string& path, const std::vector<std::string>& arguments)
{
    return runInChild([&]() {
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execv(path.c_str(), argv.data());
        return 127;
    });
}

} // namespace VeloranTest
