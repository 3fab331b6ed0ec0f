#include "platform/DiskImageTool.h"
#include "platform/FileOpener.h"
#include "platform/ProcessRunner.h"
#include "platform/ToolPaths.h"
#include "platform/TranslationCheck.h"

#include "updatemanager/TestTempDir.h"
#include "updatemanager/TestZipWriter.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <sstream>

namespace Platform = Veloran::Platform;
namespace fs = boost::filesystem;

namespace
{

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Puts fake tools made by the test in place of the system's, and restores the defaults.
class ToolPathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Platform::ToolPaths paths;
        paths.mDiskImageTool = makeRecorder("hdiutil");
        paths.mUnmountTool = makeRecorder("umount");
        paths.mOpenTool = makeRecorder("open");
        paths.mMountBase = mDir.file("Volumes/updatemanager");
        paths.mSharedFolder = mDir.file("Shared");
        Platform::setToolPathsForTesting(paths);
    }
    void TearDown() override { Platform::resetToolPaths(); }

    // A tool that writes each argument it gets, one per line, to <name>.log.
    std::string makeRecorder(const std::string& name)
    {
        const std::string path = mDir.file(name);
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << mDir.file(name + ".log")
                            << "'; done\n";
        fs::permissions(path, fs::owner_all);
        return path;
    }
    std::string recorded(const std::string& name) { return readFile(mDir.file(name + ".log")); }

    VeloranTest::TestTempDir mDir;
};

TEST_F(ToolPathsTest, CommandsRunTheToolsPutInPlaceByTheTest)
{
    const std::string image = mDir.file("my image \"1\".dmg");
    const std::string mountPoint = Platform::toolPaths().mMountBase + "-1";

    EXPECT_EQ(Platform::ProcessRunner::run(Platform::attachDiskImageCommand(image, mountPoint)).mExitStatus, 0);
    EXPECT_EQ(recorded("hdiutil"), "attach\n" + image + "\n-mountpoint\n" + mountPoint + "\n");

    EXPECT_EQ(Platform::ProcessRunner::run(Platform::unmountCommand(mountPoint)).mExitStatus, 0);
    EXPECT_EQ(recorded("umount"), "-f\n" + mountPoint + "\n");

    EXPECT_EQ(Platform::ProcessRunner::run(Platform::openFileCommand(image)).mExitStatus, 0);
    EXPECT_EQ(recorded("open"), image + "\n");
}

TEST_F(ToolPathsTest, ResetRestoresThePlatformDefaults)
{
    EXPECT_EQ(Platform::toolPaths().mSharedFolder, mDir.file("Shared"));
    Platform::resetToolPaths();
    const auto defaults = Platform::defaultToolPaths();
    EXPECT_EQ(Platform::toolPaths().mDiskImageTool, defaults.mDiskImageTool);
    EXPECT_EQ(Platform::toolPaths().mMountBase, defaults.mMountBase);
    EXPECT_EQ(defaults.mDiskImageTool, std::string(VELORAN_BIN_DIR) + "/veloran-volume-standin");
    EXPECT_FALSE(Platform::isTranslated());
}

// The Linux stand-in for hdiutil and umount: attach unpacks a zip "image" into a new mount
// point, "-f" removes it again.
class VolumeStandInTest : public ::testing::Test
{
protected:
    Platform::ProcessResult run(const Platform::Command& command)
    {
        return Platform::ProcessRunner::run(command, true);
    }

    VeloranTest::TestTempDir mDir;
};

TEST_F(VolumeStandInTest, AttachesAndDetachesAZipImage)
{
    ASSERT_TRUE(fs::exists(Platform::defaultToolPaths().mDiskImageTool)) << "build veloran-volume-standin first";
    VeloranTest::TestZipWriter zip;
    zip.addFile("Product Installer.pkg", "package");
    const std::string image = mDir.file("Product 1.0.dmg");
    ASSERT_TRUE(zip.write(image));
    const std::string mountPoint = mDir.file("Volumes/updatemanager");

    const auto attached = run(Platform::attachDiskImageCommand(image, mountPoint));
    EXPECT_EQ(attached.mExitStatus, 0);
    EXPECT_EQ(readFile(mountPoint + "/Product Installer.pkg"), "package");

    // A taken mount point is never reused.
    EXPECT_EQ(run(Platform::attachDiskImageCommand(image, mountPoint)).mExitStatus, 1);

    EXPECT_EQ(run(Platform::unmountCommand(mountPoint)).mExitStatus, 0);
    EXPECT_FALSE(fs::exists(mountPoint));
    EXPECT_EQ(run(Platform::unmountCommand(mountPoint)).mExitStatus, 1);
}

TEST_F(VolumeStandInTest, RefusesBrokenImagesAndSymbolicLinkMountPoints)
{
    const std::string image = mDir.file("broken.dmg");
    std::ofstream(image) << "not a zip";
    const std::string mountPoint = mDir.file("mnt");
    EXPECT_EQ(run(Platform::attachDiskImageCommand(image, mountPoint)).mExitStatus, 1);
    EXPECT_FALSE(fs::exists(mountPoint));
    EXPECT_EQ(run(Platform::attachDiskImageCommand(mDir.file("missing.dmg"), mountPoint)).mExitStatus, 1);

    // Detaching a link must not remove what it points at.
    fs::create_directories(mDir.path() / "precious");
    std::ofstream(mDir.file("precious/keep")) << "x";
    fs::create_directory_symlink(mDir.path() / "precious", mountPoint);
    EXPECT_EQ(run(Platform::unmountCommand(mountPoint)).mExitStatus, 1);
    EXPECT_TRUE(fs::exists(mDir.file("precious/keep")));

    EXPECT_EQ(run(Platform::Command{Platform::defaultToolPaths().mDiskImageTool, {"detach"}}).mExitStatus, 2);
}

} // namespace
