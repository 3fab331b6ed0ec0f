#include "InstallThread.h"
#include "Installer.h"

#include "basictools/LogCapture.h"
#include "ipc/IpcTestSupport.h"
#include "support/HelperToolProcess.h"
#include "updatemanager/FakeInstallTools.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <future>
#include <thread>

namespace UM = Veloran::UpdateManager;
using UM::ProductStatus;

namespace
{

// Waits for the worker to hand an installer back. The limit only keeps a broken worker
// from hanging the suite: an idle worker sleeps until it is woken, with no poll to fall
// back on, so a lost wake-up ends here.
UM::Installer* waitForFinished(UM::InstallThread& thread)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit)
    {
        if (UM::Installer* installer = thread.popFinished())
            return installer;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

TEST(InstallThreadTest, InstallersComeBackInOrderWithTheirErrorTextCleared)
{
    // The shared folder is there: no helper exchange before the procedures.
    VeloranTest::FakeInstallTools tools;
    UM::InstallThread thread;
    EXPECT_FALSE(thread.push(nullptr));
    EXPECT_EQ(thread.popFinished(), nullptr);

    // A status that asks for no procedure: the installer comes back as it went, except
    // for its error text.
    UM::Installer idle;
    idle.mStatus = ProductStatus::InstallerAvailable;
    idle.mErrorText = "old error";
    UM::Installer install;
    install.mStatus = ProductStatus::InstallInProgress;
    install.mProductType = "soft";
    UM::Installer uninstall;
    uninstall.mStatus = ProductStatus::UninstallInProgress;

    ASSERT_TRUE(thread.push(&idle));
    ASSERT_TRUE(thread.push(&install));
    ASSERT_TRUE(thread.push(&uninstall));

    EXPECT_EQ(waitForFinished(thread), &idle);
    EXPECT_EQ(waitForFinished(thread), &install);
    EXPECT_EQ(waitForFinished(thread), &uninstall);
    EXPECT_EQ(idle.mStatus.load(), ProductStatus::InstallerAvailable);
    EXPECT_EQ(idle.mErrorText, "");
}

// An installer queued for an install whose (unreachable) file is missing.
UM::Installer* missingInstall(UM::Installer& installer)
{
    installer.mStatus = ProductStatus::InstallInProgress;
    installer.mInstallerPath = "/tmp/never.dmg";
    return &installer;
}

TEST(InstallThreadTest, WithoutHelperTheMissingSharedFolderIsLoggedAndTheInstallerRunsAnyway)
{
    VeloranTest::LogCapture capture;
    VeloranTest::FakeInstallTools tools;
    boost::filesystem::remove_all(tools.sharedFolder());
    UM::Installer installer;

    // No helper tool can be reached, and the blessing is refused in the tests.
    ASSERT_TRUE(UM::enqueueInstaller(missingInstall(installer)));
    EXPECT_EQ(waitForFinished(UM::InstallThread::instance()), &installer);
    UM::InstallThread::destroy();

    const std::string text = capture.text();
    EXPECT_NE(text.find("Failed to InstallHelper"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed to create folder "), std::string::npos) << text;
    EXPECT_EQ(installer.mStatus.load(), ProductStatus::InstallError) << "the procedure ran";
}

// The helper received "CREATVN" from the install thread and made the folder; once it is
// there nothing more is asked.
TEST(InstallThreadTest, TheHelperMakesTheMissingSharedFolderBeforeTheProcedure)
{
    VELORAN_SKIP_UNLESS_HELPER_CAN_RUN();
    VeloranTest::LogCapture capture;
    VeloranTest::FakeInstallTools tools;
    boost::filesystem::remove_all(tools.sharedFolder());
    VeloranTest::HelperToolProcess helper;
    ASSERT_TRUE(helper.waitUntilServing()) << helper.output();
    UM::Installer installer;

    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(UM::enqueueInstaller(missingInstall(installer)));
        EXPECT_EQ(waitForFinished(UM::InstallThread::instance()), &installer);
    }
    UM::InstallThread::destroy();

    EXPECT_TRUE(boost::filesystem::is_directory(tools.sharedFolder()));
    const std::string received = helper.output();
    const auto done = received.find("Done \"CREATVN\"");
    EXPECT_NE(done, std::string::npos) << received;
    EXPECT_EQ(received.find("CREATVN", done + 16), std::string::npos) << "asked once: " << received;
    EXPECT_EQ(capture.text().find("Failed to create folder "), std::string::npos) << capture.text();
}

// The engine queues on the GUI thread, which must never wait for the helper tool (its
// probe, the administrator's prompt, its work): enqueueInstaller returns while the helper
// still holds the command, and the installer comes back once it has answered.
TEST(InstallThreadTest, QueueingNeverWaitsForTheHelper)
{
    VELORAN_SKIP_UNLESS_HELPER_CAN_RUN();
    VeloranTest::FakeInstallTools tools;
    boost::filesystem::remove_all(tools.sharedFolder());
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::promise<void> asked;
    const std::string version = VeloranTest::HelperToolProcess::programVersion();
    VeloranTest::XPCTestService helper(
        "com.Veloran.InstallHelper", true,
        [&, released](const VeloranTest::XPCTestService::Peer& peer, const Veloran::Platform::Message& request) {
            if (*request.data("message") == "GETVERSION")
                return VeloranTest::XPCTestService::answering(version)(peer, request);
            asked.set_value();
            released.wait_for(std::chrono::seconds(60));
            VeloranTest::XPCTestService::answering("ok")(peer, request);
        });
    ASSERT_TRUE(helper.start()) << helper.error();
    UM::Installer installer;

    ASSERT_TRUE(UM::enqueueInstaller(missingInstall(installer)));
    UM::InstallThread& thread = UM::InstallThread::instance();
    ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(thread.popFinished(), nullptr) << "the installer waits for the helper on the install thread";
    release.set_value();
    EXPECT_EQ(waitForFinished(thread), &installer);
    UM::InstallThread::destroy();
    EXPECT_EQ(installer.mStatus.load(), ProductStatus::InstallError) << "the procedure ran";
}

TEST(InstallThreadTest, DestroyingTheInstanceStopsItsWorker)
{
    UM::InstallThread::instance();
    EXPECT_TRUE(UM::InstallThread::isCreated());
    UM::InstallThread::destroy();
    EXPECT_FALSE(UM::InstallThread::isCreated());
}

} // namespace
