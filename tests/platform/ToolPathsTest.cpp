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
    EXPECT_EQ(defaults.mOpenTool, std::string(VELORAN_BIN_DIR) + "/veloran-open-standin");
    // The shared folder lies below the stand-in's install root, as it lies below "/" on macOS.
    EXPECT_EQ(defaults.mSharedFolder, defaults.mInstallRoot + "/Library/Veloran/Tessivane");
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

// The Linux stand-in for "open -W": it returns once what it opened has run to its end, and
// succeeds only when that installed something.
class OpenStandInTest : public ::testing::Test
{
protected:
    Platform::ProcessResult open(const std::string& file)
    {
        return Platform::ProcessRunner::run(
            {Platform::defaultToolPaths().mOpenTool, {"--install-root", mDir.file("root"), file}}, true);
    }
    std::string package(const std::string& name)
    {
        VeloranTest::TestZipWriter zip;
        zip.addFile("Product/bin/product", "#!/bin/sh\necho installed\n", 0100755);
        const std::string path = mDir.file(name);
        EXPECT_TRUE(zip.write(path));
        return path;
    }

    VeloranTest::TestTempDir mDir;
};

TEST_F(OpenStandInTest, InstallsPackagesAndThePackageOfADiskImageAndWaitsForThem)
{
    ASSERT_TRUE(fs::exists(Platform::defaultToolPaths().mOpenTool)) << "build veloran-open-standin first";
    EXPECT_EQ(open(package("Product.pkg")).mExitStatus, 0);
    EXPECT_EQ(readFile(mDir.file("root/Product/bin/product")), "#!/bin/sh\necho installed\n");
    fs::remove_all(mDir.file("root"));

    // A disk image whose name says nothing: its confirm file names the extension.
    VeloranTest::TestZipWriter image;
    image.addFile("Readme.txt", "read me");
    std::ifstream in(package("Inner.pkg"), std::ios::binary);
    image.addFile("Product Installer.pkg", std::string(std::istreambuf_iterator<char>(in), {}));
    const std::string download = mDir.file("download.bin");
    ASSERT_TRUE(image.write(download));
    std::ofstream(download + ".confirm") << R"({"extension": ".dmg"})";
    const auto run = open(download);
    EXPECT_EQ(run.mExitStatus, 0) << run.mOutput;
    EXPECT_TRUE(fs::exists(mDir.file("root/Product/bin/product")));
    EXPECT_FALSE(fs::exists(mDir.file("root/Readme.txt")));
}

TEST_F(OpenStandInTest, WhatItCannotWaitForOrInstallIsAFailure)
{
    std::ofstream(mDir.file("notes.txt")) << "text";
    std::ofstream(mDir.file("Fake.pkg")) << "not a zip";
    VeloranTest::TestZipWriter empty;
    empty.addFile("Readme.txt", "no package");
    ASSERT_TRUE(empty.write(mDir.file("Empty.dmg")));
    for (const std::string name : {"notes.txt", "Fake.pkg", "Empty.dmg", "Missing.pkg"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(open(mDir.file(name)).mExitStatus, 1);
    }
    EXPECT_FALSE(fs::exists(mDir.file("root"))) << "nothing installed, not even the install root";
    const auto usage = Platform::ProcessRunner::run({Platform::defaultToolPaths().mOpenTool, {}});
    EXPECT_EQ(usage.mExitStatus, 2);
}

} // namespace
