#include "InstallerFiles.h"
#include "ZipExtractor.h"

#include "platform/ProcessRunner.h"

#include "basictools/LogCapture.h"
#include "updatemanager/TestTempDir.h"
#include "updatemanager/TestZipWriter.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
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

// Text that deflates about as well as real files do (to some two thirds).
std::string pseudoText(std::size_t size)
{
    std::string text;
    std::uint32_t state = 12345;
    while (text.size() < size)
    {
        state = state * 1103515245u + 12345u;
        text += static_cast<char>('a' + (state >> 16) % 26);
    }
    return text;
}

mode_t modeOf(const fs::path& path)
{
    struct stat info = {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Every test unpacks under the usual umask, so that the permission bits it expects are
// those of an ordinary user's session.
class ZipExtractorTest : public ::testing::Test
{
protected:
    ZipExtractorTest() : mSavedUmask(::umask(022)) {}
    ~ZipExtractorTest() override { ::umask(mSavedUmask); }

    std::string writeZip(const VeloranTest::TestZipWriter& zip, const std::string& name = "installer.zip")
    {
        const std::string path = mDir.file(name);
        EXPECT_TRUE(zip.write(path));
        return path;
    }
    fs::path destination() const { return mDir.path() / "dest"; }

    // Everything below `folder`, relative to it, links not followed.
    static std::vector<std::string> contents(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
            names.push_back(it->path().lexically_relative(folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    mode_t mSavedUmask;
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

TEST_F(ZipExtractorTest, PermissionBitsGoThroughTheUmask)
{
    VeloranTest::TestZipWriter zip;
    zip.addFile("shared.txt", "text", 0100666);
    zip.addFile("tool", "#!/bin/sh\n", 0100777);
    zip.addFile("private.key", "secret", 0100600);
    zip.addFile("from-windows.txt", "dos", 0);
    fs::create_directories(destination());
    // An existing file does not keep its own mode.
    std::ofstream((destination() / "shared.txt").string()) << "old";
    fs::permissions(destination() / "shared.txt", fs::perms(0666));

    for (const mode_t umask : {mode_t(022), mode_t(077)})
    {
        SCOPED_TRACE(umask);
        ::umask(umask);
        ASSERT_TRUE(UM::unzipInstallerFile(writeZip(zip), destination().string())) << mLog.text();
        EXPECT_EQ(modeOf(destination() / "shared.txt"), 0666u & ~umask);
        EXPECT_EQ(modeOf(destination() / "tool"), 0777u & ~umask);
        EXPECT_EQ(modeOf(destination() / "private.key"), 0600u);
        EXPECT_EQ(modeOf(destination() / "from-windows.txt"), 0666u & ~umask);
        EXPECT_EQ(readFile(destination() / "shared.txt"), "text");
    }
    // No temporary file is left beside the unpacked ones.
    EXPECT_EQ(contents(destination()),
              (std::vector<std::string>{"from-windows.txt", "private.key", "shared.txt", "tool"}));
}

TEST_F(ZipExtractorTest, SymbolicLinksInsideTheDestinationAreRestoredAsLinks)
{
    // The layout of a framework inside an application bundle.
    VeloranTest::TestZipWriter zip;
    zip.addFile("App.app/Contents/Frameworks/Kit.framework/Versions/A/Kit", "library", 0100755);
    zip.addFile("App.app/Contents/Frameworks/Kit.framework/Versions/A/Resources/Info.plist", "<plist/>");
    zip.addSymlink("App.app/Contents/Frameworks/Kit.framework/Versions/Current", "A");
    zip.addSymlink("App.app/Contents/Frameworks/Kit.framework/Kit", "Versions/Current/Kit");
    zip.addSymlink("App.app/Contents/Frameworks/Kit.framework/Resources", "./Versions/Current/Resources/");
    zip.addSymlink("App.app/Contents/MacOS/Kit", "../Frameworks/Kit.framework/Kit");
    // A link may come before its target, and may point at nothing yet.
    zip.addSymlink("App.app/Contents/Later", "../Later.txt");
    zip.addFile("App.app/Later.txt", "later");
    zip.addSymlink("App.app/Contents/Dangling", "Missing/File");
    // An older link in the destination is replaced, not followed.
    fs::create_directories(destination() / "App.app/Contents/MacOS");
    std::ofstream((destination() / "App.app/Contents/Old").string()) << "old";
    fs::create_symlink("../Old", destination() / "App.app/Contents/MacOS/Kit");

    ASSERT_TRUE(UM::unzipInstallerFile(writeZip(zip), destination().string())) << mLog.text();

    const fs::path framework = destination() / "App.app/Contents/Frameworks/Kit.framework";
    const std::pair<fs::path, std::string> links[] = {
        {framework / "Versions/Current", "A"},
        {framework / "Kit", "Versions/Current/Kit"},
        {framework / "Resources", "./Versions/Current/Resources/"},
        {destination() / "App.app/Contents/MacOS/Kit", "../Frameworks/Kit.framework/Kit"},
        {destination() / "App.app/Contents/Later", "../Later.txt"},
        {destination() / "App.app/Contents/Dangling", "Missing/File"},
    };
    for (const auto& [link, target] : links)
    {
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(fs::read_symlink(link).string(), target) << link;
    }
    EXPECT_EQ(readFile(destination() / "App.app/Contents/MacOS/Kit"), "library");
    EXPECT_EQ(readFile(framework / "Resources/Info.plist"), "<plist/>");
    EXPECT_EQ(readFile(destination() / "App.app/Contents/Later"), "later");
    EXPECT_EQ(readFile(destination() / "App.app/Contents/Old"), "old");
}

TEST_F(ZipExtractorTest, SymbolicLinksLeadingOutsideTheDestinationAreRefused)
{
    struct Case
    {
        const char* name;
        std::string target;
    };
    const Case cases[] = {
        {"absolute", "/etc/passwd"},
        {"absolute-inside", destination().string() + "/inside.txt"},
        {"up", "../outside/file"},
        {"sub/up-twice", "../../outside/file"},
        {"sub/deeper/up-three", "../../../outside"},
        // ".." after a name: the name may be a link to a shallower folder, which would take
        // the climb above the destination.
        {"after-name", "sub/../../outside"},
        {"sub/after-name", "deeper/.."},
        {"empty", ""},
        {"too-long", std::string(1025, 'a')},
    };
    fs::create_directories(mDir.path() / "outside");
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        VeloranTest::TestZipWriter zip;
        zip.addFile("sub/deeper/file.txt", "file");
        zip.addSymlink(testCase.name, testCase.target);
        // An entry that would be written through the refused link.
        zip.addFile(std::string(testCase.name) + "/planted.txt", "evil");
        VeloranTest::LogCapture log;

        EXPECT_FALSE(UM::unzipInstallerFile(writeZip(zip), destination().string()));
        EXPECT_NE(log.text().find(std::string("Failed to decompress ") + testCase.name + ": "), std::string::npos)
            << log.text();
        EXPECT_FALSE(fs::is_symlink(destination() / testCase.name));
        EXPECT_TRUE(fs::is_empty(mDir.path() / "outside"));
    }

    // Links that climb only as far as the destination itself are kept.
    VeloranTest::TestZipWriter zip;
    zip.addSymlink("sub/deeper/top", "../../sub");
    zip.addSymlink("sub/same", "../sub/deeper/./");
    ASSERT_TRUE(UM::unzipInstallerFile(writeZip(zip), destination().string())) << mLog.text();
    EXPECT_EQ(fs::canonical(destination() / "sub/deeper/top"), fs::canonical(destination() / "sub"));
    EXPECT_EQ(fs::canonical(destination() / "sub/same"), fs::canonical(destination() / "sub/deeper"));
}

TEST_F(ZipExtractorTest, ForgedZip64RecordLengthIsADamagedArchive)
{
    // A zip64 end record among the entries whose length claims some 4 TiB: the zip parser
    // would allocate that much before reading it (found by the zip extractor's fuzzer).
    std::string record = "PK\x06\x06";
    for (const int byte : {0x50, 0x4b, 0x03, 0x04, 0x14, 0x04, 0, 0})
        record += static_cast<char>(byte);
    record += std::string(44, '\0');
    VeloranTest::TestZipWriter zip;
    zip.addFile("first.txt", "first");
    zip.addRawBytes(record);
    zip.addFile("second.txt", "second");
    const std::string path = writeZip(zip);
    // The same record cut short by the end of the file, its length read partly from the end
    // record that follows.
    const std::string cutShort = mDir.file("cut-short.zip");
    std::ofstream(cutShort, std::ios::binary) << std::string("PK\x06\x06PK\x05\x06\xc4", 9);

    for (const std::string& archive : {path, cutShort})
    {
        EXPECT_FALSE(UM::unzipInstallerFile(archive, destination().string()));
        EXPECT_NE(mLog.text().find("Failed to decompress archive " + archive + ": "), std::string::npos)
            << mLog.text();
    }
}

// Stored entries are copied straight from the archive file; one whose headers do not match
// its data fails the unpack and leaves nothing behind, and the decompressor still finds the
// entries after it.
TEST_F(ZipExtractorTest, StoredEntriesThatDoNotMatchTheirHeadersFail)
{
    const std::string content(100, 's');
    struct Case
    {
        const char* name;
        std::optional<std::uint32_t> crc;
        std::optional<std::uint32_t> size;
        std::optional<std::uint32_t> storedSize;
        const char* error;
    };
    const Case cases[] = {
        {"wrong checksum", 0x12345678u, std::nullopt, std::nullopt, "CRC mismatch. Corrupt file: "},
        {"sizes that disagree", std::nullopt, 99u, std::nullopt, "Filesizes do not match. Corrupt file: "},
        {"data past the end of the archive", std::nullopt, 10000u, 10000u,
         "Data runs past the end of the archive. Corrupt file: "},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        VeloranTest::TestZipWriter zip;
        zip.addFile("first.txt", "first");
        zip.addForgedStoredFile("bad.bin", content, testCase.crc, testCase.size, testCase.storedSize);
        zip.addFile("last.txt", "last");
        const std::string path = writeZip(zip);
        VeloranTest::LogCapture log;
        fs::remove_all(destination());

        EXPECT_FALSE(UM::unzipInstallerFile(path, destination().string()));

        EXPECT_NE(log.text().find(std::string(testCase.error) + (destination() / "bad.bin").string()), std::string::npos)
            << log.text();
        EXPECT_EQ(contents(destination()), (std::vector<std::string>{"first.txt", "last.txt"}));
        EXPECT_EQ(readFile(destination() / "last.txt"), "last");
    }

    // A large stored entry spans several copy blocks.
    std::string large(3 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 31 + i / 7919);
    VeloranTest::TestZipWriter zip;
    zip.addFile("large.bin", large);
    zip.addFile("after.txt", "after");
    fs::remove_all(destination());
    ASSERT_TRUE(UM::unzipInstallerFile(writeZip(zip), destination().string())) << mLog.text();
    EXPECT_EQ(readFile(destination() / "large.bin"), large);
    EXPECT_EQ(readFile(destination() / "after.txt"), "after");
}

TEST_F(ZipExtractorTest, ZipBombIsRefusedBeforeAnythingIsWritten)
{
    // 16 MiB of zeros deflate to some 16 KiB: a thousandfold.
    VeloranTest::TestZipWriter zip;
    zip.addFile("first.txt", "first");
    zip.addDeflatedFile("zeros.bin", std::string(16 * 1024 * 1024, '\0'));
    const std::string path = writeZip(zip);
    ASSERT_LT(fs::file_size(path), 1024u * 1024u);

    EXPECT_FALSE(UM::unzipInstallerFile(path, destination().string()));
    EXPECT_NE(mLog.text().find("Failed to decompress archive " + path + ": unpacked size exceeds "), std::string::npos)
        << mLog.text();
    EXPECT_FALSE(fs::exists(destination() / "first.txt"));
    EXPECT_FALSE(fs::exists(destination() / "zeros.bin"));
}

TEST_F(ZipExtractorTest, UnpackedDataIsCountedAsItIsWrittenAgainstEveryLimit)
{
    const std::string zeros(4 * 1024 * 1024, '\0');
    struct Case
    {
        const char* name;
        std::function<void(VeloranTest::TestZipWriter&)> fill;
        UM::UnzipLimits limits;
        const char* error; // empty when the archive fits
    };
    UM::UnzipLimits fewEntries;
    fewEntries.mMaxEntries = 3;
    UM::UnzipLimits littleSpace;
    littleSpace.mFreeSpace = UM::kUnzipFreeSpaceReserve + 1000;
    const Case cases[] = {
        // Headers that claim 10 bytes for 4 MiB: only the running count sees it.
        {"lying header", [&](auto& zip) { zip.addDeflatedFile("zeros.bin", zeros, 10); }, {},
         "unpacked size exceeds "},
        {"ratio within the limit", [](auto& zip) { zip.addDeflatedFile("text.txt", pseudoText(50000)); }, {}, nullptr},
        {"four entries, three allowed", [](auto& zip) {
             for (const char* name : {"a", "b", "c", "d"})
                 zip.addFile(name, name);
         },
         fewEntries, "archive holds more than 3 entries"},
        {"three entries, three allowed", [](auto& zip) {
             for (const char* name : {"a", "b", "c"})
                 zip.addFile(name, name);
         },
         fewEntries, nullptr},
        {"more than the free space", [](auto& zip) { zip.addFile("big", std::string(1001, 'b')); }, littleSpace,
         "the free space of the destination"},
        {"within the free space", [](auto& zip) { zip.addFile("big", std::string(1000, 'b')); }, littleSpace, nullptr},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        VeloranTest::TestZipWriter zip;
        testCase.fill(zip);
        const std::string path = writeZip(zip);
        VeloranTest::LogCapture log;
        fs::remove_all(destination());

        const bool unpacked = UM::unzipInstallerFile(path, destination().string(), testCase.limits);

        EXPECT_EQ(unpacked, testCase.error == nullptr) << log.text();
        if (testCase.error != nullptr)
        {
            EXPECT_NE(log.text().find("Failed to decompress archive " + path + ": "), std::string::npos) << log.text();
            EXPECT_NE(log.text().find(testCase.error), std::string::npos) << log.text();
            // Nothing half-written stays behind.
            EXPECT_TRUE(!fs::exists(destination()) || contents(destination()).empty()) << testCase.name;
        }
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

    // A link is not followed, whatever it points at.
    std::ofstream(dir.file("elsewhere.pkg"));
    fs::create_symlink(dir.path() / "elsewhere.pkg", volume / "Linked.pkg");
    EXPECT_EQ(UM::findFileWithExtension(volume.string()), "");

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
