/*
 * Starts the helper tool as a separate program through HelperToolProcess and talks to it as the
 * updater does, with a new IPC client for each command. ask sends a command and waits for the
 * reply, keeping the transport code apart from the reply text, so a refusal arrives as code 0 with
 * a reply beginning "refused:". The tests check the replies, the files each command leaves in the
 * test folders, and the lines the helper writes to its output or log. They also cover which client
 * files the helper accepts and that a second instance exits unless started with --replace.
 * Finally, they check that the blessing installs the carried helper in place of an older one that
 * is serving.
 */
#include "RunningHelper.h"

#include "basictools/LogCapture.h"
#include "ipc/IPCClient.h"
#include "platform/HelperBlessing.h"
#include "platform/MessageEndpoint_linux.h"
#include "support/HelperToolProcess.h"
#include "updatemanager/FakeInstallTools.h"
#include "updatemanager/TestTempDir.h"
#include "updatemanager/TestZipWriter.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <fstream>

namespace
{
namespace fs = boost::filesystem;
using VeloranTest::HelperToolProcess;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The helper tool program, started by the test as the administrator in the test's folders,
// and asked by this process as the updater asks it.
class HelperProgramTest : public ::testing::Test
{
protected:
    struct Answer
    {
        // Stays -1 until a send happens; it is 0 only after both the send and the reply succeed.
        int code = -1;
        std::string reply;
    };

    void SetUp() override { VELORAN_SKIP_UNLESS_HELPER_CAN_RUN(); }

    static Answer ask(const std::string& text)
    {
        Veloran::IPC::IPCClient client("updater", "InstallHelper", Veloran::IPC::IPCClient::kXPCTransport, {}, 0, true,
                                       true);
        Answer answer;
        answer.code = client.sendWithReply(text, true).mCode;
        // The reply is awaited only when the send succeeded; otherwise code keeps the send's
        // result and the reply stays empty.
        if (answer.code == 0)
            answer.code = client.waitReply(answer.reply).mCode;
        return answer;
    }

    static std::string endpoint()
    {
        std::string path;
        std::string error;
        // The error is ignored, since the path is only used to check that the endpoint is gone.
        Veloran::Platform::messageEndpointPath("com.Veloran.InstallHelper", true, path, error);
        return path;
    }

    // A package in the volume that the disk-image stand-in would have attached.
    std::string packageInVolume(const std::string& name)
    {
        // The package goes straight into the mount base that mTools reports.
        const std::string path = mTools.mountBase() + "/" + name;
        fs::create_directories(mTools.mountBase());
        VeloranTest::TestZipWriter zip;
        zip.addFile("Product/bin/product", "#!/bin/sh\necho installed\n", 0100755);
        EXPECT_TRUE(zip.write(path));
        return path;
    }

    VeloranTest::LogCapture mLog;
    VeloranTest::FakeInstallTools mTools;
    VeloranTest::TestTempDir mDir;
};

TEST_F(HelperProgramTest, ServesATrustedUpdaterEveryCommandAndRefusesWhatItCannotTrust)
{
    HelperToolProcess helper;
    ASSERT_TRUE(helper.waitUntilServing()) << helper.output();
    // The shared folder is removed first, so a passing CREATVN proves the helper made it.
    fs::remove_all(mTools.sharedFolder());
    const std::string uninstaller = mTools.installRoot() + "/Library/Veloran/Product/uninstall";

    const std::string version = HelperToolProcess::programVersion();
    EXPECT_FALSE(version.empty());
    struct Case
    {
        std::string command;
        std::string reply;
    };
    // Refusals still travel as a normal reply with code 0, and their text names the reason and the
    // folder that was checked.
    const Case cases[] = {
        {"GETVERSION", version},
        {"CREATVN", "ok"},
        {"INSTALL \"/root\"  COMMAND \"" + packageInVolume("My Product.pkg") + "\"", "ok"},
        {"INSTALL  COMMAND \"/etc/passwd\"", "refused: the package is not in a volume below the disk-image mount base "
                                                 + mTools.mountBase()},
        {"UNINSTA \"/bin/true\"", "refused: the uninstaller is not below the install root " + mTools.installRoot()},
        {"UNINSTA \"" + uninstaller + "\"", "ok"},
        {"INSTALL \"/root\" COMMAND \"/x.pkg\"", "refused: the home folder is not followed by COMMAND"},
        {"RUN /bin/sh", "refused: unknown command"},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.command);
        // The script for the UNINSTA case is written just before that command is sent. When it
        // runs, it leaves an uninstalled marker in the test folder.
        if (testCase.command.rfind("UNINSTA \"" + uninstaller, 0) == 0)
        {
            fs::create_directories(fs::path(uninstaller).parent_path());
            std::ofstream(uninstaller) << "#!/bin/sh\ntouch '" << mDir.file("uninstalled") << "'\n";
            ::chmod(uninstaller.c_str(), 0755);
        }
        const Answer answer = ask(testCase.command);
        EXPECT_EQ(answer.code, 0);
        EXPECT_EQ(answer.reply, testCase.reply);
    }
    EXPECT_TRUE(fs::is_directory(mTools.sharedFolder()));
    EXPECT_TRUE(fs::exists(mTools.installRoot() + "/Product/bin/product"));
    EXPECT_TRUE(fs::exists(mDir.file("uninstalled")));

    // stop returns the helper's exit status, and 0 is a normal end. symlink_status is used so that
    // even a dangling link at the endpoint path would count as left behind.
    EXPECT_EQ(helper.stop(), 0);
    const std::string output = helper.output();
    EXPECT_TRUE(contains(output, "Done \"CREATVN\" for client " + std::to_string(::getpid()))) << output;
    EXPECT_TRUE(contains(output, "Refused \"RUN /bin/sh\" from client ")) << output;
    EXPECT_TRUE(contains(output, "Helper tool stopped")) << output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(endpoint())));
}

// Only the file of a trusted updater passes, not another program of the administrator nor
// a copy of the trusted one; the client is refused before it can send anything.
TEST_F(HelperProgramTest, AClientItDoesNotTrustIsRefusedAndNothingIsInstalled)
{
    const std::string copy = mDir.file("copy-of-this-test");
    // The copy has the same bytes as this test's executable but sits at another path.
    fs::copy_file(Veloran::Platform::executablePath(), copy);
    for (const std::string& trusted : {HelperToolProcess::defaultProgram(), copy})
    {
        SCOPED_TRACE(trusted);
        // The helper is started with only this one program accepted as updater, and neither
        // candidate is the file this process runs from.
        HelperToolProcess helper({trusted});
        ASSERT_TRUE(helper.waitUntilServing()) << helper.output();
        const Answer answer = ask("INSTALL  COMMAND \"" + packageInVolume("Product.pkg") + "\"");
        // Code 2 with an empty reply: the connection is refused before any command is read.
        EXPECT_EQ(answer.code, 2);
        EXPECT_EQ(answer.reply, "");
        EXPECT_TRUE(helper.waitForOutput("Refused the connection of process " + std::to_string(::getpid())))
            << helper.output();
        EXPECT_FALSE(fs::exists(mTools.installRoot())) << "nothing installed";
    }
}

TEST_F(HelperProgramTest, StartsOnlyWithAnUpdaterItCanTrustAndOnlyOnceUnlessItReplaces)
{
    const std::string open = mDir.file("open-updater");
    fs::copy_file(Veloran::Platform::executablePath(), open);
    ::chmod(open.c_str(), 0757);
    HelperToolProcess untrusting({open});
    EXPECT_FALSE(untrusting.waitUntilServing());
    EXPECT_EQ(untrusting.stop(), 1);
    EXPECT_TRUE(contains(untrusting.output(), "No updater can be trusted")) << untrusting.output();

    HelperToolProcess first;
    ASSERT_TRUE(first.waitUntilServing()) << first.output();
    HelperToolProcess second;
    // A second plain start finds the first one serving and exits with status 1.
    EXPECT_FALSE(second.waitUntilServing());
    EXPECT_EQ(second.stop(), 1);
    EXPECT_TRUE(contains(second.output(), "another process serves")) << second.output();

    // With --replace the new instance takes over and the first stops; the last ask shows the
    // replacement answers.
    HelperToolProcess replacing(HelperToolProcess::thisTest(), HelperToolProcess::defaultProgram(), {"--replace"});
    ASSERT_TRUE(replacing.waitUntilServing()) << replacing.output();
    EXPECT_TRUE(first.waitForOutput("Helper tool stopped")) << first.output();
    EXPECT_EQ(ask("GETVERSION").code, 0);
}

// The Linux blessing (no hook here), in the test's folders: the helper program carried beside
// this executable installs itself into the helper folder, stops the helper of another version
// that serves the job, and starts the installed copy, which trusts this executable.
TEST_F(HelperProgramTest, TheBlessingInstallsTheCarriedHelperInPlaceOfARunningOne)
{
    // An older copy of the helper, reporting version 1.0.0, is serving first.
    HelperToolProcess old(HelperToolProcess::thisTest(),
                          HelperToolProcess::copyOfTheProgram(mDir.file("old"), "1.0.0"));
    ASSERT_TRUE(old.waitUntilServing()) << old.output();
    EXPECT_EQ(ask("GETVERSION").reply, "1.0.0");

    Veloran::Platform::resetHelperBlessing();
    std::string error;
    const bool blessed = Veloran::Platform::blessHelperTool("com.Veloran.InstallHelper", error);
    std::string why;
    // Whatever happened, the installed helper must not outlive the test.
    struct StopInstalled
    {
        // The guard is declared before the ASSERT, so an early return still stops whatever helper
        // the blessing started.
        ~StopInstalled()
        {
            std::string ignored;
            Veloran::InstallHelper::RunningHelper::stop(ignored);
        }
    } stopInstalled;
    ASSERT_TRUE(blessed) << error;
    EXPECT_EQ(old.stop(), 0) << "the old helper ended when it was told to";

    const std::string installed = mTools.helperFolder() + "/com.Veloran.InstallHelper";
    struct stat info{};
    ASSERT_EQ(::stat(installed.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    // The mask 07777 includes the setuid, setgid and sticky bits, so the mode must be exactly 0755
    // with none of them set.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_TRUE(fs::exists(mTools.helperFolder() + "/resources/InstallHelper-Info.plist"));
    // The newly installed helper now answers with its own version.
    EXPECT_EQ(ask("GETVERSION").reply, HelperToolProcess::programVersion());
    EXPECT_EQ(ask("CREATVN").reply, "ok");

    ASSERT_TRUE(Veloran::InstallHelper::RunningHelper::stop(why)) << why;
    EXPECT_FALSE(fs::exists(fs::symlink_status(endpoint())));
    // The installed helper writes its log in the helper folder, and that log must hold the CREATVN
    // line.
    std::ifstream log(mTools.helperFolder() + "/InstallHelper.log");
    const std::string lines((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(contains(lines, "Done \"CREATVN\"")) << lines;

    // Blessing a label other than the helper's fails.
    EXPECT_FALSE(Veloran::Platform::blessHelperTool("com.Veloran.Other", error));
}

} // namespace
