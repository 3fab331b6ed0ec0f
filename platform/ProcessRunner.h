#pragma once

#include <string>
#include <vector>

namespace Veloran::Platform
{

// A program and its arguments. Each argument reaches the program whole: no shell ever sees
// the command, so blanks, quotes and other special characters in paths mean nothing.
struct Command
{
    std::string mProgram;
    std::vector<std::string> mArguments;

    // Program and arguments joined by blanks, for log lines only.
    std::string text() const;
};

// Outcome of one run.
struct ProcessResult
{
    // False when the program could not be started at all.
    bool mStarted = false;
    // The exit status when the program exited; 128 + the signal number when a signal ended
    // it; -1 when it could not be started or waited for.
    int mExitStatus = -1;
    // Standard output, when capture was asked for.
    std::string mOutput;
    // Why the program could not be started or waited for; empty otherwise.
    std::string mError;
};

// Runs a program as a child process and waits for it. The program path is used as given
// (no search along PATH). The child gets /dev/null as standard input, our standard error,
// our standard output or a pipe that captures it, and no other descriptor of ours. Blocks
// the calling thread, whichever it is.
class ProcessRunner
{
public:
    static ProcessResult run(const Command& command, bool captureOutput = false);
};

} // namespace Veloran::Platform
