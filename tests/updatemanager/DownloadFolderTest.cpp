#include "DownloadFolder.h"

#include "basictools/LogCapture.h"
#include "updatemanager/TestTempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

namespace
{

namespace fs = boost::filesystem;
using Veloran::UpdateManager::prepareDownloadFolder;

// Two updaters started together both find the folder missing and both create it: the one
// that comes second must take the folder the first has just made, which is as much its
// own. Each round releases the threads at once so that their creations meet.
TEST(DownloadFolder, UpdatersStartedTogetherBothUseTheFolder)
{
    VeloranTest::LogCapture capture;
    VeloranTest::TestTempDir parent;
    constexpr int kRounds = 300;
    constexpr int kThreads = 3;
    int refusals = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        const std::string folder = parent.file("Veloran-" + std::to_string(round));
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::atomic<int> refused{0};
        std::vector<std::thread> updaters;
        for (int i = 0; i < kThreads; ++i)
        {
            updaters.emplace_back([&] {
                ++ready;
                while (!go.load())
                    std::this_thread::yield();
                if (!prepareDownloadFolder(folder))
                    ++refused;
            });
        }
        while (ready.load() < kThreads)
            std::this_thread::yield();
        go = true;
        for (std::thread& updater : updaters)
            updater.join();
        refusals += refused.load();

        struct stat info = {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    EXPECT_EQ(refusals, 0) << capture.text();
}

TEST(DownloadFolder, FolderAlreadyThereIsCheckedLikeANewOne)
{
    VeloranTest::LogCapture capture;
    VeloranTest::TestTempDir parent;
    const std::string folder = parent.file("Veloran");

    EXPECT_TRUE(prepareDownloadFolder(folder));
    EXPECT_TRUE(prepareDownloadFolder(folder));

    fs::permissions(folder, fs::all_all);
    EXPECT_TRUE(prepareDownloadFolder(folder));
    EXPECT_EQ(fs::status(folder).permissions(), fs::owner_all);

    const std::string file = parent.file("file");
    std::ofstream(file) << "x";
    EXPECT_FALSE(prepareDownloadFolder(file));
    EXPECT_NE(capture.text().find("it is not a directory"), std::string::npos) << capture.text();

    // Nothing is made under a missing folder; the download fails later on its own.
    EXPECT_TRUE(prepareDownloadFolder(parent.file("missing/Veloran")));
    EXPECT_FALSE(fs::exists(parent.file("missing")));
    EXPECT_TRUE(prepareDownloadFolder(file + "/Veloran"));
}

} // namespace
