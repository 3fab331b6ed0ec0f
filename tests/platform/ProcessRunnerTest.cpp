#include "platform/ProcessRunner.h"

#include "updatemanager/TestTempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using Veloran::Platform::Command;
using Veloran::Platform::ProcessRunner;

namespace
{

std::string makeScript(const VeloranTest::TestTempDir& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir.file(name);
    std::ofstream(path) << "#!/bin/sh\n" << body;
    boost::filesystem::permissions(path, boost::filesystem::owner_all);
    return path;
}

TEST(ProcessRunnerTest, ArgumentsArriveWholeAndUninterpreted)
{
    VeloranTest::TestTempDir dir;
    const std::string tool = makeScript(dir, "echo args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    const std::string marker = dir.file("pwned");
    const std::vector<std::string> arguments = {
        "with space", "quo\"te", "'single'", "$(touch " + marker + ")", "semi;colon && x", "", "-f", "tab\there", "*"};

    const auto result = ProcessRunner::run(Command{tool, arguments}, true);

    ASSERT_TRUE(result.mStarted) << result.mError;
    EXPECT_EQ(result.mExitStatus, 0);
    std::string expected;
    for (const auto& argument : arguments)
        expected += "[" + argument + "]\n";
    EXPECT_EQ(result.mOutput, expected);
    EXPECT_FALSE(boost::filesystem::exists(marker));
}

TEST(ProcessRunnerTest, ReportsExitStatusSignalsAndStartFailures)
{
    VeloranTest::TestTempDir dir;
    struct Case
    {
        std::string body;
        int exitStatus;
    };
    const Case cases[] = {{"exit 0\n", 0}, {"exit 3\n", 3}, {"exit 255\n", 255}, {"kill -9 $$\n", 128 + 9}};
    int index = 0;
    for (const auto& testCase : cases)
    {
        const auto result = ProcessRunner::run(Command{makeScript(dir, "tool" + std::to_string(index++), testCase.body), {}});
        EXPECT_TRUE(result.mStarted) << testCase.body;
        EXPECT_EQ(result.mExitStatus, testCase.exitStatus) << testCase.body;
    }

    const auto missing = ProcessRunner::run(Command{dir.file("no such tool"), {}});
    EXPECT_FALSE(missing.mStarted);
    EXPECT_NE(missing.mExitStatus, 0);
    EXPECT_FALSE(missing.mError.empty());

    // A program name is never looked up along PATH.
    EXPECT_FALSE(ProcessRunner::run(Command{"sh", {"-c", "exit 0"}}).mStarted);
}

TEST(ProcessRunnerTest, ChildReadsEndOfInputAndOutputIsCapturedOnlyOnRequest)
{
    VeloranTest::TestTempDir dir;
    const std::string tool = makeScript(dir, "reader", "if read line; then echo got; else echo eof; fi\n");
    EXPECT_EQ(ProcessRunner::run(Command{tool, {}}, true).mOutput, "eof\n");
    EXPECT_EQ(ProcessRunner::run(Command{tool, {}}, false).mOutput, "");
}

TEST(ProcessRunnerTest, ChildInheritsNoDescriptorButTheStandardStreams)
{
    VeloranTest::TestTempDir dir;
    const std::string marker = dir.file("descriptor-marker");
    // Opened without close-on-exec, as a library or another thread may open them.
    const int file = ::open(marker.c_str(), O_CREAT | O_RDWR, 0600);
    int sockets[2] = {-1, -1};
    ASSERT_GE(file, 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    // The shell lists its own descriptors, each number and what it refers to, on its output
    // or into the file named by its argument.
    const std::string tool = makeScript(dir, "list descriptors",
                                        "[ -n \"$1\" ] && exec > \"$1\"\n"
                                        "for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink \"$f\")\"; done\n");
    const std::string listingFile = dir.file("listing");

    for (const bool capture : {true, false})
    {
        SCOPED_TRACE(capture ? "output captured" : "output not captured");
        const auto result = ProcessRunner::run(
            Command{tool, capture ? std::vector<std::string>{} : std::vector<std::string>{listingFile}}, capture);
        ASSERT_TRUE(result.mStarted) << result.mError;
        std::string text = result.mOutput;
        if (!capture)
        {
            std::ifstream in(listingFile);
            std::stringstream listing;
            listing << in.rdbuf();
            text = listing.str();
        }

        EXPECT_NE(text.find("0 /dev/null\n"), std::string::npos) << text;
        EXPECT_EQ(text.find(marker), std::string::npos) << text;
        EXPECT_EQ(text.find("socket:"), std::string::npos) << text;
    }
    ::close(file);
    ::close(sockets[0]);
    ::close(sockets[1]);
}

TEST(ProcessRunnerTest, CommandTextJoinsProgramAndArgumentsWithBlanks)
{
    EXPECT_EQ((Command{"/usr/bin/hdiutil", {"attach", "/tmp/a b.dmg", "-mountpoint", "/Volumes/x"}}.text()),
              "/usr/bin/hdiutil attach /tmp/a b.dmg -mountpoint /Volumes/x");
    EXPECT_EQ((Command{"/bin/true", {}}.text()), "/bin/true");
}

} // namespace
