/*
 * Tests the install helpers. These are silentInstallCommand's text form and its refusal of texts
 * that would break its quoting, runInstaller's silent and interactive paths, and disk-image
 * mount-point choice, mounting and unmounting. FakeInstallTools provides the open, hdiutil and
 * umount tools the code runs and records their arguments. LogCapture at trace level collects the
 * lines the tests search.
 */
#include "DiskImage.h"
#include "RunInstaller.h"

#include "basictools/LogCapture.h"
#include "updatemanager/FakeInstallTools.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>

namespace UM = Veloran::UpdateManager;
namespace fs = boost::filesystem;

namespace
{

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(SilentInstallCommandTest, QuotesHomeAndFileAndRefusesTextsThatWouldBreakTheQuotes)
{
    EXPECT_EQ(UM::silentInstallCommand("/Volumes/updatemanager/My Product.pkg", "/Users/me"),
              "INSTALL \"/Users/me\"  COMMAND \"/Volumes/updatemanager/My Product.pkg\"");
    EXPECT_EQ(UM::silentInstallCommand("/tmp/a.pkg", nullptr), "INSTALL  COMMAND \"/tmp/a.pkg\"");
    // & and single quotes pass, since they sit inside double quotes.
    EXPECT_EQ(UM::silentInstallCommand("/tmp/a&b 'c'.pkg", ""), "INSTALL \"\"  COMMAND \"/tmp/a&b 'c'.pkg\"");

    // A double quote, newline or NUL in the file path yields an empty command; the NUL string is
    // built with length 14 so the NUL is kept.
    for (const std::string& hostile : {std::string("/Volumes/x/a\" ; touch /tmp/owned ; \".pkg"), std::string("/tmp/line\nbreak.pkg"),
                                      std::string("/tmp/nul\0x.pkg", 14)})
    {
        SCOPED_TRACE(hostile);
        EXPECT_EQ(UM::silentInstallCommand(hostile, "/Users/me"), "");
    }
    EXPECT_EQ(UM::silentInstallCommand("/tmp/a.pkg", "/Users/\"me"), "");
}

TEST(RunInstallerTest, RunsSilentlyThroughTheHelperOrInteractivelyThroughTheOpenTool)
{
    VeloranTest::LogCapture log;
    VeloranTest::LogCapture::filter().setDefaultThreshold(Veloran::LogTrace);
    VeloranTest::FakeInstallTools tools;

    // No helper tool can be reached here, and the blessing is refused: every silent run fails.
    EXPECT_NE(UM::runInstaller("/tmp/Product.pkg", true), 0);
    EXPECT_TRUE(contains(log.text(), "Open silent installer /tmp/Product.pkg"));
    EXPECT_TRUE(contains(log.text(), "Silent install started (home: "));
    EXPECT_NE(UM::runInstaller("/tmp/a\"b.pkg", true), 0);
    EXPECT_EQ(tools.recorded("open"), "");

    // Interactive runs go through open; runInstaller returns 0 for the first path and non-zero for
    // the second.
    EXPECT_EQ(UM::runInstaller("/tmp/with space.pkg", false), 0);
    EXPECT_NE(UM::runInstaller("/tmp/will-fail.pkg", false), 0);
    EXPECT_TRUE(contains(tools.recorded("open"), "/tmp/with space.pkg\n"));
    EXPECT_TRUE(contains(log.text(), "Open installer /tmp/will-fail.pkg"));
}

TEST(DiskImageTest, MountPointsImagesAndUnmountFailures)
{
    VeloranTest::LogCapture log;
    VeloranTest::LogCapture::filter().setDefaultThreshold(Veloran::LogTrace);
    VeloranTest::FakeInstallTools tools;
    const std::string base = tools.mountBase();
    fs::create_directories(fs::path(base).parent_path());

    // A file, a folder and a dangling link all take a mount point.
    EXPECT_EQ(UM::uniqueMountPoint(base), base);
    std::ofstream(base) << "file";
    fs::create_directories(base + "-1");
    fs::create_symlink(base + "-nowhere", base + "-2");
    EXPECT_EQ(UM::uniqueMountPoint(base), base + "-3");

    const std::string image = (fs::path(base).parent_path() / "image.dmg").string();
    std::ofstream(image) << "image";
    // A missing image, a folder as image and an existing target are all refused before hdiutil
    // runs, as its empty record shows.
    EXPECT_FALSE(UM::mountDiskImage(base + "-missing.dmg", base + "-3"));
    EXPECT_TRUE(contains(log.text(), "\"" + base + "-missing.dmg\" is not a valid file and cannot be mounted"));
    EXPECT_FALSE(UM::mountDiskImage(fs::path(base).parent_path().string(), base + "-3"));
    EXPECT_FALSE(UM::mountDiskImage(image, base + "-1"));
    EXPECT_TRUE(contains(log.text(), "The target directory \"" + base + "-1\" already exists "));
    EXPECT_EQ(tools.recorded("hdiutil"), "");

    ASSERT_TRUE(UM::mountDiskImage(image, base + "-3"));
    EXPECT_TRUE(contains(log.text(), "\"" + base + "-3\" has been succesfully mounted."));
    UM::unmountVolume(base + "-3");
    EXPECT_FALSE(fs::exists(base + "-3"));
    EXPECT_TRUE(contains(log.text(), "\"" + base + "-3\" unmounted succesfully"));

    // A second unmount finds no folder and logs it without running umount. That is why umount is
    // recorded only twice: for the mounted folder and for the plain file.
    UM::unmountVolume(base + "-3");
    EXPECT_TRUE(contains(log.text(), "Cannot unmount \"" + base + "-3\" because the directory does not exist"));
    // The fake unmount tool removes folders only; a plain file stays where it is.
    std::ofstream(base + "-3") << "not a volume";
    UM::unmountVolume(base + "-3");
    EXPECT_TRUE(contains(log.text(), "Could not unmount \"" + base + "-3\" (returned "));
    EXPECT_EQ(tools.recorded("umount"), "-f\n" + base + "-3\n-f\n" + base + "-3\n");
}

} // namespace
