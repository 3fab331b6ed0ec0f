/*
 * Checks how Installer works out a product's status. Set-up and computeStatus compare the local
 * and latest versions first, then look at the installer file and its confirm file on disk.
 * addComponent gives each component its own status from hashes, plugin formats, URL and path, and
 * needsPatchInstall chooses between installing component by component and installing the whole
 * installer. Each test builds installers in memory, writes files only in a temp folder, and checks
 * the resulting status, downloaded size and log lines.
 */
#include "Component.h"
#include "ConfirmFile.h"
#include "Installer.h"

#include "basictools/LogCapture.h"
#include "updatemanager/TestTempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>

namespace UM = Veloran::UpdateManager;
using UM::ProductStatus;
namespace fs = boost::filesystem;

namespace
{

// Truncates any earlier content, so the file is exactly size bytes long; the tests use this to
// control the downloaded size that computeStatus reports.
void writeFile(const std::string& path, std::size_t size)
{
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// Each test gets a fresh temp folder, and mInstallerPath names a file in it that does not exist
// until a test writes it, so set-up starts with no installer file on disk.
class InstallerStatusTest : public ::testing::Test
{
protected:
    // A whole-installer product set up with the installer file in the temp folder.
    UM::Installer setUpInstaller(const std::string& local, const std::string& latest)
    {
        UM::Installer installer;
        // The status passed in is Unknown, so the local and latest versions alone decide the
        // starting status.
        installer.setUp(UM::ProductKey{"SKU", "soft"}, "http://host/p.dmg", "", mInstallerPath, "",
                        ProductStatus::Unknown, local, latest);
        return installer;
    }

    // Declared before mInstallerPath on purpose: members are initialised in declaration order, and
    // mInstallerPath's initialiser calls mDir.file.
    VeloranTest::TestTempDir mDir;
    std::string mInstallerPath = mDir.file("p.dmg");
};

TEST_F(InstallerStatusTest, VersionsDecideBeforeAnyFileIsLookedAt)
{
    struct Case
    {
        const char* local;
        const char* latest;
        ProductStatus expected;
    };
    const Case cases[] = {
        {"2.0", "10.0", ProductStatus::UpdateNeeded}, // numbers, not texts, are compared
        {"0.0", "1.0", ProductStatus::UpdateNeeded},
        {"1.2", "1.2.0.0", ProductStatus::UpToDate},
        {"3.0", "2.9", ProductStatus::UpToDate},
        {"1.0", "", ProductStatus::Unknown},
        {"1.0", "latest", ProductStatus::Unknown},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(std::string(testCase.local) + " / " + testCase.latest);
        UM::Installer installer = setUpInstaller(testCase.local, testCase.latest);
        EXPECT_TRUE(installer.mSetUp);
        EXPECT_EQ(installer.mStatus.load(), testCase.expected);
        // No installer file exists yet, so every case reports zero downloaded bytes.
        EXPECT_EQ(installer.mDownloadedSize, 0u);
    }
}

TEST_F(InstallerStatusTest, InstallerFileOnDiskGivesPausedOrAvailable)
{
    UM::Installer installer = setUpInstaller("0.0", "1.0");
    ASSERT_EQ(installer.mStatus.load(), ProductStatus::UpdateNeeded);

    // A 5000-byte file with no confirm file counts as a partial download: DownloadPaused with 5000
    // bytes.
    writeFile(mInstallerPath, 5000);
    installer.computeStatus("0.0", "1.0");
    EXPECT_EQ(installer.mStatus.load(), ProductStatus::DownloadPaused);
    EXPECT_EQ(installer.mDownloadedSize, 5000u);

    // An interrupted download stays interrupted while its file is there.
    installer.mStatus = ProductStatus::DownloadInterrupted;
    installer.computeStatus("0.0", "1.0");
    EXPECT_EQ(installer.mStatus.load(), ProductStatus::DownloadInterrupted);

    // The confirm file is written for the current 5000-byte file, which marks the download as
    // finished.
    UM::writeConfirmFile(mInstallerPath, "", "", "");
    installer.computeStatus("0.0", "1.0");
    EXPECT_EQ(installer.mStatus.load(), ProductStatus::InstallerAvailable);

    // A file that no longer matches its confirm file is a partial download again, and the
    // stale confirm file goes.
    writeFile(mInstallerPath, 4000);
    // The file now has 4000 bytes and no longer matches the 5000-byte confirm file.
    installer.computeStatus("0.0", "1.0");
    EXPECT_EQ(installer.mStatus.load(), ProductStatus::DownloadPaused);
    EXPECT_EQ(installer.mDownloadedSize, 4000u);
    EXPECT_FALSE(fs::exists(UM::confirmFilePath(mInstallerPath)));
}

TEST_F(InstallerStatusTest, StatusesThatComputingLeavesOrResolves)
{
    UM::Installer installer = setUpInstaller("0.0", "1.0");
    writeFile(mInstallerPath, 5000);

    // An install error is kept even though an installer file is on disk.
    installer.mStatus = ProductStatus::InstallError;
    installer.computeStatus("0.0", "1.0");
    EXPECT_EQ(installer.mStatus.load(), ProductStatus::InstallError);

    installer.mStatus = ProductStatus::DownloadInProgress;
    // The in-progress status is kept, but the stale count of 77 bytes is reset to 0.
    installer.mDownloadedSize = 77;
    installer.computeStatus("0.0", "1.0");
    EXPECT_EQ(installer.mStatus.load(), ProductStatus::DownloadInProgress);
    EXPECT_EQ(installer.mDownloadedSize, 0u);

    // A completed install is up-to-date even though the versions still differ.
    installer.mStatus = ProductStatus::InstallComplete;
    installer.computeStatus("0.0", "1.0");
    EXPECT_EQ(installer.mStatus.load(), ProductStatus::UpToDate);
}

TEST_F(InstallerStatusTest, CopyKeepsStateAndListeners)
{
    // Counts events, so the test can see that notifying the copy reaches the listener added to the
    // original.
    struct Listener : Veloran::IEventListener<UM::InstallerEvent>
    {
        void onEvent(const UM::InstallerEvent&) override { ++mCalls; }
        int mCalls = 0;
    } listener;
    UM::Installer installer = setUpInstaller("0.0", "1.0");
    installer.addListener(&listener);
    installer.mInstallProgress = 0.5;

    // Copied after the listener and progress were set, so the copy must carry both.
    const UM::Installer copy(installer);
    copy.notify(UM::InstallerEvent{});
    EXPECT_EQ(listener.mCalls, 1);
    EXPECT_EQ(copy.mStatus.load(), ProductStatus::UpdateNeeded);
    EXPECT_EQ(copy.mInstallProgress.load(), 0.5);
    EXPECT_EQ(copy.mInstallerPath, mInstallerPath);
}

// --- Components ---

UM::ProductComponent described(const std::string& name, const std::string& hash, const std::string& url = "http://h/c")
{
    // mKind gets the same text as mName, so the test case names also act as component kinds in the
    // format checks.
    UM::ProductComponent component;
    component.mName = name;
    component.mDownloadUrl = url;
    component.mChecksum = "00";
    component.mHash = hash;
    component.mKind = name;
    component.mSize = 10;
    return component;
}

TEST(ComponentStatusTest, HashesFormatsAndFilesDecide)
{
    struct Case
    {
        const char* name;
        const char* hash;
        const char* installedHash;
        std::uint64_t formats;
        const char* url;
        const char* path;
        ProductStatus expected;
    };
    const std::uint64_t all = UM::kAllPluginFormats;
    // Clears only the VST3 bit, leaving every other format selected.
    const std::uint64_t noVst3 = all & ~std::uint64_t(UM::kFormatVst3);
    // A matching hash, two empty hashes, or a hash found in mKnownHashes gives UpToDate. A
    // component whose format is deselected is UpToDate only for the lower-case "vst3" name, so the
    // upper-case name stays UpdateNeeded. A missing URL or path gives Unknown.
    const Case cases[] = {
        {"same hash", "h1", "h1", all, "http://h/c", "/tmp/c", ProductStatus::UpToDate},
        {"both hashes empty", "", "", all, "http://h/c", "/tmp/c", ProductStatus::UpToDate},
        {"known hash", "known", "h0", all, "http://h/c", "/tmp/c", ProductStatus::UpToDate},
        {"Product_vst3.pkg", "h1", "h0", noVst3, "http://h/c", "/tmp/c", ProductStatus::UpToDate},
        {"Product_VST3.pkg", "h1", "h0", noVst3, "http://h/c", "/tmp/c", ProductStatus::UpdateNeeded},
        {"Product_vst3.pkg", "h1", "h0", all, "http://h/c", "/tmp/c", ProductStatus::UpdateNeeded},
        {"no url", "h1", "h0", all, "", "/tmp/c", ProductStatus::Unknown},
        {"no path", "h1", "h0", all, "http://h/c", "", ProductStatus::Unknown},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        UM::Installer installer;
        installer.mPluginFormats = testCase.formats;
        // Lists "known" as an already-installed hash, so the third case is UpToDate although its
        // installed hash is h0.
        installer.mKnownHashes = {"known"};
        installer.addComponent(described(testCase.name, testCase.hash, testCase.url), testCase.path,
                               testCase.installedHash, true);
        ASSERT_EQ(installer.mComponents.size(), 1u);
        EXPECT_EQ(installer.mComponents[0].mStatus, testCase.expected);
        // The component info counts as found in every case, including the Unknown ones.
        EXPECT_TRUE(installer.mComponents[0].mInfoFound);
    }
}

TEST(NeedsPatchInstallTest, TypeFormatsForceAndSilence)
{
    VeloranTest::LogCapture capture;
    // Lowers the threshold so that trace-level lines, which the expected log checks look for, are
    // captured.
    VeloranTest::LogCapture::filter().setDefaultThreshold(Veloran::LogTrace);
    const std::uint64_t all = UM::kAllPluginFormats;
    struct Case
    {
        const char* name;
        const char* type;
        std::uint64_t formats;
        bool silent;
        // Hash of the second component ("h0" is the installed hash of both).
        const char* secondHash;
        const char* secondUrl;
        bool expected;
        const char* logLine;
    };
    // Firmware never gets a patch install. In silent mode a patch install needs at least one
    // up-to-date component (second hash h0). A "force" hash forces it only in silent mode. No
    // selected format forces it. An empty download URL refuses it.
    const Case cases[] = {
        {"firmware", "firmware", 0, true, "h2", "http://h/2", false, nullptr},
        {"all due, silent", "soft", all, true, "h2", "http://h/2", false, nullptr},
        {"one up-to-date, silent", "soft", all, true, "h0", "http://h/2", true, nullptr},
        {"one up-to-date, not silent", "soft", all, false, "h0", "http://h/2", false, nullptr},
        {"forced, not silent", "soft", all, false, "force", "http://h/2", false, nullptr},
        {"forced, silent", "soft", all, true, "force", "http://h/2", true,
         "Force patch install in silent mode for product SKU"},
        {"no format selected", "soft", 0, false, "h2", "http://h/2", true,
         "Force patch install when a plugin format is not selected for product SKU"},
        {"empty url", "soft", 0, false, "h2", "", false, "Some of the components have empty download URL"},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        UM::Installer installer;
        installer.mProductSku = "SKU";
        installer.mProductType = testCase.type;
        installer.mPluginFormats = testCase.formats;
        installer.mSilent = testCase.silent;
        installer.addComponent(described("a", "h1", "http://h/1"), "/tmp/a", "h0", false);
        installer.addComponent(described("b", testCase.secondHash, testCase.secondUrl), "/tmp/b", "h0", false);
        // The search starts after this offset, so a line logged by an earlier case cannot satisfy
        // this case's check.
        const std::size_t before = capture.text().size();

        EXPECT_EQ(UM::needsPatchInstall(installer), testCase.expected);
        if (testCase.logLine != nullptr)
        {
            EXPECT_NE(capture.text().find(testCase.logLine, before), std::string::npos) << capture.text();
        }
    }
    // An installer with no components never gets a patch install.
    UM::Installer empty;
    empty.mProductType = "soft";
    EXPECT_FALSE(UM::needsPatchInstall(empty));
}

TEST(ComponentsStatusTest, PresentFilesOfDueComponentsGivePausedWithTheirSizes)
{
    VeloranTest::TestTempDir dir;
    UM::Installer installer;
    // Versions 0.0 and 1.0 make the product due for an update.
    installer.setUp(UM::ProductKey{"SKU", "soft"}, "http://h/p.dmg", "", dir.file("p.dmg"), "",
                    ProductStatus::Unknown, "0.0", "1.0");
    // No format is selected after set-up, so a software product with components is
    // installed component by component.
    installer.addComponent(described("a", "h1", "http://h/a"), dir.file("a"), "h1", false); // up-to-date
    installer.addComponent(described("b", "h2", "http://h/b"), dir.file("b"), "", false);
    installer.addComponent(described("c", "h3", "http://h/c"), dir.file("c"), "", false);

    // No component files exist yet, so the status stays UpdateNeeded.
    installer.computeStatus("0.0", "1.0");
    EXPECT_EQ(installer.mStatus.load(), ProductStatus::UpdateNeeded);

    // Only due components count: b's 300 bytes plus c's 20 give 320, and a's 1000 bytes are
    // ignored because a is up to date.
    writeFile(dir.file("a"), 1000); // not due: not counted
    writeFile(dir.file("b"), 300);
    writeFile(dir.file("c"), 20);
    installer.computeStatus("0.0", "1.0");
    EXPECT_EQ(installer.mStatus.load(), ProductStatus::DownloadPaused);
    EXPECT_EQ(installer.mDownloadedSize, 320u);
}

} // namespace
