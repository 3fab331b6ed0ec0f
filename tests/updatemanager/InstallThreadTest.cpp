#include "InstallThread.h"
#include "Installer.h"

#include "basictools/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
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

TEST(InstallThreadTest, EnqueueWithoutSharedFolderAsksTheHelperAndQueuesAnyway)
{
    VeloranTest::LogCapture capture;
    UM::Installer installer;
    installer.mStatus = ProductStatus::InstallerStart;
    installer.mInstallerPath = "/tmp/never.dmg";

    // This machine has no shared folder and no helper tool: the failure is logged and the
    // installer is queued all the same.
    ASSERT_TRUE(UM::enqueueInstaller(&installer));
    EXPECT_EQ(waitForFinished(UM::InstallThread::instance()), &installer);
    UM::InstallThread::destroy();

    const std::string text = capture.text();
    EXPECT_NE(text.find("helper tool cannot be reached"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed to create folder "), std::string::npos) << text;
}

TEST(InstallThreadTest, DestroyingTheInstanceStopsItsWorker)
{
    UM::InstallThread::instance();
    EXPECT_TRUE(UM::InstallThread::isCreated());
    UM::InstallThread::destroy();
    EXPECT_FALSE(UM::InstallThread::isCreated());
}

} // namespace
