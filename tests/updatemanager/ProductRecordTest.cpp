/*
 * Tests the value types of the product list: statusName's text for each ProductStatus value and
 * its fallback, and the ordering of ProductKey. It also covers the starting state of a
 * ProductRecord built from a ProductDefinition, refreshUninstaller's choice of uninstaller, and
 * ProductLog's two message texts. The uninstaller fixture makes a temporary folder holding one
 * existing file and one absent path, and removes it on teardown.
 */
#include "ProductDefinition.h"
#include "ProductKey.h"
#include "ProductLog.h"
#include "ProductRecord.h"
#include "ProductStatus.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <map>

using namespace Veloran::UpdateManager;

// Values 0 to 16 have names; 17 and 0xFFFFFFFF get the placeholder, so any out-of-range cast value
// is handled.
TEST(ProductStatus, DisplayNames)
{
    const struct
    {
        std::uint32_t value;
        const char* name;
    } cases[] = {
        {0, "unknown"},
        {1, "up-to-date"},
        {2, "update needed"},
        {3, "waiting for other downloads"},
        {4, "download in progress"},
        {5, "download paused"},
        {6, "download interrupted"},
        {7, "download error"},
        {8, "installer available"},
        {9, "installer start"},
        {10, "install in progress"},
        {11, "install complete"},
        {12, "install error"},
        {13, "uninstaller start"},
        {14, "uninstall in progress"},
        {15, "uninstall complete"},
        {16, "error"},
        {17, "<error state unknown>"},
        {0xFFFFFFFFu, "<error state unknown>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusName(static_cast<ProductStatus>(c.value)), c.name) << c.value;
}

// std::map iterates in key order, and the numbers 1 to 5 give the order expected. Keys sort by SKU
// first, then by type, with "" first. Comparison is bytewise, so uppercase "B" comes before
// lowercase "a".
TEST(ProductKey, OrdersBySkuThenTypeBytewise)
{
    const std::map<ProductKey, int> keys{
        {{"B", "aaa"}, 4}, {{"A", "zzz"}, 3}, {{"A", "soft"}, 2}, {{"A", ""}, 1}, {{"a", ""}, 5}};
    int expected = 1;
    for (const auto& entry : keys)
        EXPECT_EQ(entry.second, expected++) << entry.first.mSku << "/" << entry.first.mType;
    // Equal keys must compare equal and not less, as strict weak ordering needs.
    EXPECT_EQ((ProductKey{"A", "soft"}), (ProductKey{"A", "soft"}));
    EXPECT_FALSE((ProductKey{"A", "soft"}) < (ProductKey{"A", "soft"}));
}

// The constructor copies the definition's fields and starts with status Error, progress -1.0, a
// downloader, and no size or latest version.
TEST(ProductRecord, StartsInErrorWithADownloaderAndTheDefinitionAsGiven)
{
    ProductDefinition definition;
    definition.mSku = "sku";
    definition.mType = "soft";
    definition.mName = "sku";
    definition.mLocalVersion = "0.0";
    const ProductRecord record(definition);

    EXPECT_EQ(record.mSku, "sku");
    EXPECT_EQ(record.mLocalVersion, "0.0");
    EXPECT_TRUE(record.mGetResources);
    EXPECT_FALSE(record.mMacArmPatchNeeded);
    EXPECT_EQ(record.mInstaller.mStatus, ProductStatus::Error);
    EXPECT_EQ(record.mInstaller.mInstallProgress, -1.0);
    EXPECT_NE(record.mDownloader, nullptr);
    EXPECT_EQ(record.mInstallerSize, 0u);
    EXPECT_TRUE(record.mLatestVersion.empty());
}

class RefreshUninstaller : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // unique_path replaces each % with a random hex digit, so concurrent runs do not share a
        // folder.
        mDir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("veloran-uninst-%%%%-%%%%");
        boost::filesystem::create_directories(mDir);
        mPresent = (mDir / "uninstall").string();
        // Only the file's existence matters, not its content.
        std::ofstream(mPresent) << "#";
        mAbsent = (mDir / "missing").string();
    }
    void TearDown() override { boost::filesystem::remove_all(mDir); }

    ProductDefinition definition(std::vector<std::string> uninstallers, std::string local, std::string minVersion)
    {
        ProductDefinition d;
        d.mUninstallers = std::move(uninstallers);
        d.mLocalVersion = std::move(local);
        d.mUninstallerMinVersion = std::move(minVersion);
        // Index 7 is preset so that each case shows the value refreshUninstaller writes.
        d.mUninstallerIndex = 7;
        return d;
    }

    boost::filesystem::path mDir;
    std::string mPresent;
    std::string mAbsent;
};

TEST_F(RefreshUninstaller, Table)
{
    const struct
    {
        const char* label;
        std::vector<std::string> uninstallers;
        const char* local;
        const char* minVersion;
        bool found;
        std::uint64_t index;
    } cases[] = {
        {"none listed", {}, "1.0", "", false, 0},
        {"first existing wins", {mAbsent, mPresent, mPresent}, "1.0", "", true, 1},
        {"none exists", {mAbsent}, "1.0", "", false, 0},
        {"not installed", {mPresent}, "not_installed", "", false, 0},
        {"below minimum", {mPresent}, "1.9", "2.0", false, 0},
        {"at minimum", {mPresent}, "2.0.0", "2.0", true, 0},
        {"numbers not texts", {mAbsent, mPresent}, "10.0", "9.0", true, 1},
    };
    for (const auto& c : cases)
    {
        ProductDefinition d = definition(c.uninstallers, c.local, c.minVersion);
        refreshUninstaller(d);
        EXPECT_EQ(d.mUninstallerFound, c.found) << c.label;
        EXPECT_EQ(d.mUninstallerIndex, c.index) << c.label;
    }
}

TEST_F(RefreshUninstaller, KeepsAFoundUninstallerUntilTheVersionRulesItOut)
{
    ProductDefinition d = definition({mAbsent, mPresent}, "3.0", "2.0");
    refreshUninstaller(d);
    ASSERT_TRUE(d.mUninstallerFound);
    EXPECT_EQ(d.mUninstallerIndex, 1u);

    // Once found, the disk is not looked at again and the index is reset to 0.
    boost::filesystem::remove(mPresent);
    refreshUninstaller(d);
    EXPECT_TRUE(d.mUninstallerFound);
    EXPECT_EQ(d.mUninstallerIndex, 0u);

    // Dropping below the minimum clears the found flag even though the disk is not looked at.
    d.mLocalVersion = "1.0";
    refreshUninstaller(d);
    EXPECT_FALSE(d.mUninstallerFound);
}

// statusChangeText names the status passed in as the old one and the record's current status as
// the new one. computedDataText pads its labels to one column.
TEST(ProductLog, Texts)
{
    ProductRecord record;
    record.mSku = "ABC";
    record.mType = "soft";
    record.mName = "My Product";
    record.mLocalVersion = "0.0";
    record.mLatestVersion = "2.1";
    record.mDownloadUrl = "https://example.invalid/p.dmg";
    record.mInstaller.mInstallerPath = "/tmp/Veloran/p.dmg";
    record.mInstaller.mStatus = ProductStatus::DownloadInProgress;

    EXPECT_EQ(ProductLog::statusChangeText(record, ProductStatus::UpdateNeeded),
              "State for product ABC (soft) switch from update needed to download in progress");
    EXPECT_EQ(ProductLog::computedDataText(record),
              "Data for My Product:\n"
              "  URL:            https://example.invalid/p.dmg\n"
              "  SKU:            ABC\n"
              "  Type:           soft\n"
              "  Local version:  0.0\n"
              "  Latest Version: 2.1\n"
              "  Installer File: /tmp/Veloran/p.dmg\n"
              "  Status:         download in progress");
}
