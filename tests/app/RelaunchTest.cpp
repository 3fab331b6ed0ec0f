/*
 * Tests the relaunch stage. relaunchPath reads the first stored word, applyWindowOutcome sets the
 * arguments and the request, and finishRun runs in a forked child through runInChild, so whatever
 * it starts or ends with stays out of the test process. The fixture clears the process-wide
 * relaunchArguments, relaunchRequested and exitStatus before and after each test. prepare fills
 * them in the application's order: CommandLine's relaunch words first, then the window's outcome.
 * A shell script records what the product receives, one argument per line.
 */
#include "ChildProcess.h"
#include "CommandLine.h"
#include "Relaunch.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <csignal>
#include <fstream>
#include <sstream>

namespace fs = boost::filesystem;
using namespace Veloran::Updater;

namespace
{
// Resets the process-wide relaunch state around each test, and offers a temporary folder
// (with a space in its name, to show that nothing re-splits the path) holding a script
// that records the arguments it receives, one per line.
class Relaunch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These globals outlive a test, so an earlier test may have left them set.
        reset();
        // Each % becomes a random hex digit, so parallel runs get different folders.
        mDir = fs::temp_directory_path() / fs::unique_path("veloran relaunch-%%%%-%%%%");
        fs::create_directories(mDir);
        mRecord = (mDir / "args.txt").string();
        mScript = (mDir / "record args.sh").string();
        std::ofstream(mScript) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << mRecord
                               << "'\n";
        // owner_all sets the owner's read, write and execute bits, so the exec can run the script.
        fs::permissions(mScript, fs::owner_all);
    }
    void TearDown() override
    {
        reset();
        fs::remove_all(mDir);
    }
    static void reset()
    {
        relaunchArguments.clear();
        relaunchRequested = false;
        exitStatus = 0;
    }

    // Reads the command line as the application does, then applies the window's outcome.
    void prepare(const std::vector<std::string>& words, bool relaunchProduct, bool updateInstalled)
    {
        CommandLine commandLine;
        ASSERT_TRUE(commandLine.parse(words));
        relaunchArguments = commandLine.mRelaunchArguments;
        applyWindowOutcome(relaunchProduct, updateInstalled);
    }

    std::string recorded() const
    {
        // A missing record file yields an empty string, not an error.
        std::ifstream in(mRecord);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path mDir;
    std::string mRecord;
    std::string mScript;
};
} // namespace

TEST_F(Relaunch, PathDerivation)
{
    const struct
    {
        const char* first;
        const char* path;
    } cases[] = {
        {"\"/A/My App\"", "/A/My App"},
        {"/A/b", "/A/b"},
        {"\"/A/b", "/A/b"},
        {"/A/b\"", "/A/b"},
        {"\"/A\"b\"", "/A\"b"},
        {"\"\"/A\"\"", "\"/A\""},
        {"\"", ""},
        {"\"\"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relaunchPath({c.first, "\"x\""}), c.path) << c.first;
    EXPECT_EQ(relaunchPath({}), "");
}

TEST_F(Relaunch, WindowOutcomeDecidesTheRelaunchAndTheAutoUpdateFlag)
{
    const struct
    {
        bool relaunchProduct;
        bool updateInstalled;
        bool hasCommand;
        std::vector<std::string> expected;
    } cases[] = {
        {true, true, true, {"\"p\""}},
        {true, false, true, {"\"p\"", "--disable-auto-update"}},
        {false, false, true, {"\"p\"", "--disable-auto-update"}},
        {false, true, true, {"\"p\""}},
        {true, false, false, {}},
    };
    for (const auto& c : cases)
    {
        reset();
        if (c.hasCommand)
            relaunchArguments = {"\"p\""};
        applyWindowOutcome(c.relaunchProduct, c.updateInstalled);
        EXPECT_EQ(relaunchRequested, c.relaunchProduct);
        EXPECT_EQ(relaunchArguments, c.expected);
    }
}

TEST_F(Relaunch, FailedUpdateRunsTheCommandWithQuotedArgumentsAndTheFlag)
{
    // mScript comes unquoted, and its path holds a space. The script gets each word still in
    // quotes, the empty one as "\"\"", then the flag bare.
    prepare({"--product-sku", "X", "--", mScript, "--fast", "", "two words"}, true, false);
    const VeloranTest::ChildResult child = VeloranTest::runInChild(&finishRun);
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(recorded(), "\"--fast\"\n\"\"\n\"two words\"\n--disable-auto-update\n");
}

TEST_F(Relaunch, InstalledUpdateRunsTheCommandAsStored)
{
    // Words already in quotes are stored unchanged and not quoted again.
    prepare({"--product-sku", "X", "--", "\"" + mScript + "\"", "\"already quoted\""}, true, true);
    const VeloranTest::ChildResult child = VeloranTest::runInChild(&finishRun);
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(recorded(), "\"already quoted\"\n");
}

TEST_F(Relaunch, NothingRunsWithoutARequestOrACommand)
{
    const struct
    {
        const char* label;
        std::vector<std::string> words;
        bool relaunchProduct;
    } cases[] = {
        {"closed by the user", {"--product-sku", "X", "--", mScript}, false},
        {"no --", {"--product-sku", "X"}, true},
        {"-- as last word", {"--product-sku", "X", "--"}, true},
    };
    for (const auto& c : cases)
    {
        reset();
        prepare(c.words, c.relaunchProduct, false);
        const VeloranTest::ChildResult child = VeloranTest::runInChild(&finishRun);
        EXPECT_EQ(child.status, 0) << c.label;
        // No record file means the script never ran; TearDown removes it between tests.
        EXPECT_FALSE(fs::exists(mRecord)) << c.label;
    }
}

TEST_F(Relaunch, UnexecutablePathEndsWithStatusOne)
{
    const std::string plainFile = (mDir / "not executable").string();
    std::ofstream(plainFile) << "#!/bin/sh\n";
    // The four commands cover a missing file, a file without execute permission, a lone quote that
    // gives an empty path, and a directory.
    const std::vector<std::string> commands[] = {
        {"\"" + (mDir / "missing").string() + "\""},
        {"\"" + plainFile + "\"", "\"arg\""},
        {"\"", "\"arg\""},
        {"\"" + mDir.string() + "\""},
    };
    for (const auto& command : commands)
    {
        reset();
        relaunchArguments = command;
        relaunchRequested = true;
        const VeloranTest::ChildResult child = VeloranTest::runInChild(&finishRun);
        EXPECT_EQ(child.status, 1) << command.front();
        // A failed relaunch must write nothing to standard output.
        EXPECT_EQ(child.output, "") << command.front();
    }
}

TEST_F(Relaunch, TheProductStartsWithNoSignalBlockedIgnoredOrPending)
{
    // The product records the signal masks of its shell (from /proc/<pid>/status).
    const std::string script = (mDir / "signals.sh").string();
    std::ofstream(script) << "#!/bin/sh\nwhile read -r key value; do case \"$key\" in SigPnd:|ShdPnd:|SigBlk:|SigIgn:) "
                             "printf '%s %s\\n' \"$key\" \"$value\";; esac; done < /proc/$$/status > '"
                          << mRecord << "'\n";
    fs::permissions(script, fs::owner_all);

    // The signal changes happen in the child, so the test process keeps its own masks.
    const VeloranTest::ChildResult child = VeloranTest::runInChild([&] {
        // What a run can leave behind: SIGPIPE blocked (as POCO does when it loads), with one
        // pending from a write to a closed connection, and signals set to be ignored.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGPIPE);
        sigaddset(&blocked, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        ::raise(SIGPIPE);
        std::signal(SIGTERM, SIG_IGN);
        std::signal(SIGHUP, SIG_IGN);
        relaunchArguments = {"\"" + script + "\""};
        relaunchRequested = true;
        return finishRun();
    });
    EXPECT_EQ(child.status, 0) << "the relaunch did not take place";
    // All four masks must be empty: the blocked SIGPIPE and SIGUSR1, the pending SIGPIPE and the
    // ignored SIGTERM and SIGHUP must not reach the product.
    EXPECT_EQ(recorded(), "SigPnd: 0000000000000000\nShdPnd: 0000000000000000\nSigBlk: 0000000000000000\n"
                          "SigIgn: 0000000000000000\n");
}
