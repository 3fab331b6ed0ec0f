#include "InstallThread.h"
#include "Installer.h"

#include "basictools/LogCapture.h"
#include "updatemanager/FakeInstallTools.h"
#include "updatemanager/TestTempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace UM = Veloran::UpdateManager;
namespace fs = boost::filesystem;
using UM::ProductStatus;

namespace
{

// Polls until the condition holds; the limit only keeps a broken worker from hanging the suite.
template <typename Condition>
bool waitFor(Condition condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(InstallQueueTest, CommandQueueHolds128WhileTheWorkerIsBusyAndTheWorkerStops)
{
    VeloranTest::LogCapture log;
    VeloranTest::FakeInstallTools tools;
    VeloranTest::TestTempDir dir;

    // Two interactive installs whose open tool waits until the test lets it go: the first
    // keeps the worker busy while the queue fills, the second while the test takes the first
    // back, so that the 129 results never meet a full done queue.
    UM::Installer busy[2];
    for (int i = 0; i < 2; ++i)
    {
        busy[i].mStatus = ProductStatus::InstallInProgress;
        busy[i].mInstallerPath = dir.file("Product" + std::to_string(i) + ".pkg");
        std::ofstream(busy[i].mInstallerPath) << "package";
        std::ofstream(busy[i].mInstallerPath + ".hold") << "";
    }
    std::vector<std::unique_ptr<UM::Installer>> waiting;
    for (int i = 1; i <= 128; ++i)
    {
        waiting.push_back(std::make_unique<UM::Installer>());
        waiting.back()->mStatus = ProductStatus::InstallerAvailable;
        waiting.back()->mInstallerPath = "/tmp/queued-" + std::to_string(i) + ".dmg";
    }
    const auto opened = [&tools](const UM::Installer& installer) {
        return tools.recorded("open").find(installer.mInstallerPath) != std::string::npos;
    };

    {
        UM::InstallThread thread;
        ASSERT_TRUE(thread.push(&busy[0]));
        ASSERT_TRUE(waitFor([&] { return opened(busy[0]); }));

        ASSERT_TRUE(thread.push(&busy[1]));
        for (std::size_t i = 0; i < 127; ++i)
            ASSERT_TRUE(thread.push(waiting[i].get())) << i;
        EXPECT_FALSE(thread.push(waiting[127].get()));
        EXPECT_NE(log.text().find("Installer command for /tmp/queued-128.dmg failed to be pushed in the queue."),
                  std::string::npos)
            << log.text();

        fs::remove(busy[0].mInstallerPath + ".hold");
        UM::Installer* first = nullptr;
        ASSERT_TRUE(waitFor([&] { return (first = thread.popFinished()) != nullptr; }));
        EXPECT_EQ(first, &busy[0]);
        EXPECT_EQ(busy[0].mStatus.load(), ProductStatus::InstallComplete);
        ASSERT_TRUE(waitFor([&] { return opened(busy[1]); }));

        fs::remove(busy[1].mInstallerPath + ".hold");
        std::vector<UM::Installer*> finished;
        ASSERT_TRUE(waitFor([&] {
            while (UM::Installer* installer = thread.popFinished())
                finished.push_back(installer);
            return finished.size() == 128;
        }));
        EXPECT_EQ(finished.front(), &busy[1]);
        EXPECT_EQ(finished.back(), waiting[126].get());
        EXPECT_EQ(thread.popFinished(), nullptr);
        // Leaving the scope destroys the thread: its idle worker notices and stops.
    }
}

} // namespace
