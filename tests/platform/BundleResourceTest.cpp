#include "platform/BundleResource.h"

#include "updatemanager/TestTempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>

namespace Platform = Veloran::Platform;
using Platform::BundleResourceLookup;

namespace
{

// The Linux bundle is the folder "resources" beside the executable; the test executables
// sit beside the updater (bin/), so they find the helper tool's property list the build put
// there.
TEST(BundleResourceTest, FindsTheResourcesBesideTheExecutable)
{
    std::string path;
    ASSERT_EQ(Platform::bundleResourcePath("InstallHelper-Info.plist", path), BundleResourceLookup::kFound);
    EXPECT_EQ(path, std::string(VELORAN_BIN_DIR) + "/resources/InstallHelper-Info.plist");
    for (const std::string name : {"Missing.plist", "", ".", "..", "../resources/InstallHelper-Info.plist"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(Platform::bundleResourcePath(name, path), BundleResourceLookup::kNoUrl);
    }
}

TEST(BundleResourceTest, ATestFolderTakesTheBundlesPlaceAndLongPathsDoNotFit)
{
    VeloranTest::TestTempDir dir;
    std::ofstream(dir.file("Info.plist")) << "<plist/>";
    const std::string deep = dir.file(std::string(240, 'd'));
    boost::filesystem::create_directories(deep);
    std::ofstream(deep + "/Info.plist") << "<plist/>";

    Platform::setBundleResourcesFolderForTesting(dir.path().string());
    std::string path;
    EXPECT_EQ(Platform::bundleResourcePath("Info.plist", path), BundleResourceLookup::kFound);
    EXPECT_EQ(path, dir.file("Info.plist"));
    EXPECT_EQ(Platform::bundleResourcePath("InstallHelper-Info.plist", path), BundleResourceLookup::kNoUrl);

    // 255 bytes fit the bundle's buffer, with its terminating zero.
    Platform::setBundleResourcesFolderForTesting(deep);
    EXPECT_EQ(Platform::bundleResourcePath("Info.plist", path), BundleResourceLookup::kPathTooLong);
    Platform::resetBundleResourcesFolder();
    EXPECT_EQ(Platform::bundleResourcePath("InstallHelper-Info.plist", path), BundleResourceLookup::kFound);
}

} // namespace
