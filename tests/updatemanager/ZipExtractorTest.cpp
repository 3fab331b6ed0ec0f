#include "InstallerFiles.h"
#include "ZipExtractor.h"

#include "platform/ProcessRunner.h"

#include "basictools/LogCapture.h"
#include "updatemanager/TestTempDir.h"
#include "updatemanager/TestZipWriter.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace UM = Veloran::UpdateManager;
namespace fs = boost::filesystem;

namespace
{

std::string readFile(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t modeOf(const fs::path& path)
{
    struct stat info = {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class ZipExtractorTest : public ::testing::Test
{
protected:
    std::string writeZip(const VeloranTest::TestZipWriter& zip, const std::string& name = "installer.zip")
    {
        const std::string path = mDir.file(name);
        EXPECT_TRUE(zip.write(path));
        return path;
    }
    fs::path destination() const { return mDir.path() / "dest"; }

    VeloranTest::TestTempDir mDir;
    VeloranTest::LogCapture mLog;
};

TEST_F(ZipExtractorTest, UnpacksNestedFoldersAndKeepsExecutablesRunnable)
{
    VeloranTest::TestZipWriter zip;
    zip.addDirectory("Product.app/");
    zip.addDirectory("Product.app/Contents/");
    zip.addFile("Product.app/Contents/Info.plist", "<plist/>", 0100644);
    zip.addFile("Product.app/Contents/MacOS/run", "#!/bin/sh\necho unpacked\nexit 5\n", 0100755);
    zip.addFile("setuid-tool", "#!/bin/sh\n", 0104755);
    zip.addFile("from-windows.txt", "dos", 0);
    fs::create_directories(destination());
    std::ofstream((destination() / "setuid-tool").string()) << "old content overwritten";

    ASSERT_TRUE(UM::unzipInstallerFile(writeZip(zip), destination().string())) << mLog.text();

    EXPECT_EQ(readFile(destination() / "Product.app/Contents/Info.plist"), "<plist/>");
    EXPECT_EQ(modeOf(destination() / "Product.app/Contents/Info.plist"), 0644u);
    EXPECT_EQ(modeOf(destination() / "setuid-tool"), 0755u);
    EXPECT_EQ(readFile(destination() / "setuid-tool"), "#!/bin/sh\n");
    EXPECT_EQ(readFile(destination() / "from-windows.txt"), "dos");

    const auto run = Veloran::Platform::ProcessRunner::run(
        Veloran::Platform::Command{(destination() / "Product.app/Contents/MacOS/run").string(), {}}, true);
    EXPECT_EQ(run.mOutput, "unpacked\n");
    EXPECT_EQ(run.mExitStatus, 5);
}

TEST_F(ZipExtractorTest, EmptyDestinationMeansTheZipsFolder)
{
    VeloranTest::TestZipWriter zip;
    zip.addFile("inner/file.txt", "beside");
    ASSERT_TRUE(UM::unzipInstallerFile(writeZip(zip), ""));
    EXPECT_EQ(readFile(mDir.path() / "inner/file.txt"), "beside");
}

TEST_F(ZipExtractorTest, DamagedEmptyAndMissingArchivesFail)
{
    std::ofstream(mDir.file("damaged.zip"), std::ios::binary) << "PK\x03\x04 this is not really a zip archive";
    EXPECT_FALSE(UM::unzipInstallerFile(mDir.file("damaged.zip"), destination().string()));
    EXPECT_NE(mLog.text().find("Failed to decompress archive " + mDir.file("damaged.zip") + ": "), std::string::npos)
        << mLog.text();

    const std::string empty = writeZip(VeloranTest::TestZipWriter(), "empty.zip");
    EXPECT_FALSE(UM::unzipInstallerFile(empty, destination().string()));
    EXPECT_NE(mLog.text().find("Archive contains no zip entries: " + empty), std::string::npos) << mLog.text();

    // Folders alone unpack nothing either.
    VeloranTest::TestZipWriter folders;
    folders.addDirectory("only/");
    EXPECT_FALSE(UM::unzipInstallerFile(writeZip(folders, "folders.zip"), destination().string()));

    EXPECT_FALSE(UM::unzipInstallerFile(mDir.file("missing.zip"), destination().string()));
    EXPECT_NE(mLog.text().find("Failed to open archive " + mDir.file("missing.zip")), std::string::npos);
}

TEST_F(ZipExtractorTest, HostileEntryNamesWriteNothingOutsideTheDestination)
{
    struct Case
    {
        const char* name;
        bool directory;
    };
    const Case cases[] = {
        {"../escaped.txt", false},  {"a/../../escaped.txt", false}, {"/tmp/absolute.txt", false},
        {"..\\escaped.txt", false}, {"../escapeddir/", true},      {"a/../../escapeddir/", true},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        VeloranTest::TestZipWriter zip;
        zip.addFile("good.txt", "good");
        if (testCase.directory)
            zip.addDirectory(testCase.name);
        else
            zip.addFile(testCase.name, "evil");
        VeloranTest::LogCapture log;

        EXPECT_FALSE(UM::unzipInstallerFile(writeZip(zip), destination().string()));
        EXPECT_NE(log.text().find(std::string("Failed to decompress ") + testCase.name + ": "), std::string::npos)
            << log.text();
        EXPECT_FALSE(fs::exists(mDir.path() / "escaped.txt"));
        EXPECT_FALSE(fs::exists(mDir.path() / "escapeddir"));
    }
}

TEST_F(ZipExtractorTest, SymbolicLinksInTheDestinationAreFollowedOnlyInside)
{
    fs::create_directories(destination() / "Versions/A");
    fs::create_directories(mDir.path() / "outside");
    fs::create_directory_symlink("Versions/A", destination() / "Current");
    fs::create_directory_symlink(mDir.path() / "outside", destination() / "escape");
    fs::create_symlink(mDir.path() / "outside/target.txt", destination() / "dangling.txt");

    VeloranTest::TestZipWriter inside;
    inside.addFile("Current/lib.txt", "inside");
    ASSERT_TRUE(UM::unzipInstallerFile(writeZip(inside), destination().string())) << mLog.text();
    EXPECT_EQ(readFile(destination() / "Versions/A/lib.txt"), "inside");

    for (const std::string name : {"escape/planted.txt", "dangling.txt"})
    {
        SCOPED_TRACE(name);
        VeloranTest::TestZipWriter zip;
        zip.addFile(name, "evil");
        VeloranTest::LogCapture log;
        EXPECT_FALSE(UM::unzipInstallerFile(writeZip(zip), destination().string()));
        EXPECT_NE(log.text().find("Failed to decompress " + name + ": "), std::string::npos) << log.text();
        EXPECT_TRUE(fs::is_empty(mDir.path() / "outside"));
    }
}

TEST(FindFileWithExtensionTest, FirstPackageDirectlyInsideTheFolder)
{
    VeloranTest::TestTempDir dir;
    VeloranTest::LogCapture log;
    VeloranTest::LogCapture::filter().setThresholds({{"install", Veloran::LogTrace}});
    const fs::path volume = dir.path() / "volume";
    fs::create_directories(volume / "Sub");
    fs::create_directories(volume / "Folder.pkg");
    std::ofstream((volume / "Setup.PKG").string());
    std::ofstream((volume / "Sub/Inner.pkg").string());
    std::ofstream((volume / "README").string());

    EXPECT_EQ(UM::findFileWithExtension(volume.string()), "");
    EXPECT_NE(log.text().find((volume / "Setup.PKG").string() + " does not have  the extension pkg"), std::string::npos)
        << log.text();

    std::ofstream((volume / "Product Installer.pkg").string());
    EXPECT_EQ(UM::findFileWithExtension(volume.string()), (volume / "Product Installer.pkg").string());
    EXPECT_NE(log.text().find("Product Installer.pkg has  the extension pkg"), std::string::npos);

    EXPECT_EQ(UM::findFileWithExtension((dir.path() / "missing").string()), "");
}

TEST(FindFileWithExtensionTest, UnreadableFolderLogsAndFindsNothing)
{
    VeloranTest::TestTempDir dir;
    VeloranTest::LogCapture log;
    std::ofstream(dir.file("plain-file"));
    EXPECT_EQ(UM::findFileWithExtension(dir.file("plain-file")), "");
    EXPECT_NE(log.text().find("Error when trying to find file with extension pkg in directory \"" + dir.file("plain-file")
                              + "\" : "),
              std::string::npos)
        << log.text();
}

} // namespace
