/*
 * Tests the confirm file written beside a downloaded installer or component: writeConfirmFile
 * records size, checksum and extension as JSON, and checkConfirmFile later checks that record
 * against the file. Expected contents are built with boost's own JSON writer, so comparisons are
 * byte for byte. Each test works in a fresh temporary directory. LogCapture collects what the
 * checks log.
 */
#include "ConfirmFile.h"
#include "FileHelpers.h"
#include "InstallerFiles.h"

#include "basictools/LogCapture.h"
#include "updatemanager/TestTempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <fstream>
#include <sstream>

namespace UM = Veloran::UpdateManager;
namespace fs = boost::filesystem;

namespace
{

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// All three values, size included, are stored as JSON strings, matching what writeConfirmFile
// emits.
std::string referenceJson(const std::string& size, const std::string& checksum, const std::string& extension)
{
    boost::property_tree::ptree tree;
    tree.put("size", size);
    tree.put("checksum", checksum);
    tree.put("extension", extension);
    std::ostringstream out;
    boost::property_tree::write_json(out, tree);
    return out.str();
}

class ConfirmFileTest : public ::testing::Test
{
protected:
    // Overwrites any existing file of that name, so loops can reuse one name per case.
    std::string makeFile(const std::string& name, const std::string& content)
    {
        const std::string path = mDir.file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    VeloranTest::TestTempDir mDir;
};

TEST_F(ConfirmFileTest, WritesThePropertyTreeWritersBytes)
{
    const std::string installer = makeFile("Setup.dmg", "0123456789");
    EXPECT_EQ(UM::confirmFilePath(installer), installer + ".confirm");

    // Values that need escaping: quote, backslash, slash and control bytes.
    const std::string odd = "a\"b\\c/d\te\x01";
    // The arguments are the installer, checksum, extension and component path. The size written is
    // the installer's byte count, 10 here.
    UM::writeConfirmFile(installer, "0123456789abcdef0123456789abcdef", odd, "");
    const std::string written = readFile(installer + ".confirm");
    EXPECT_EQ(written, referenceJson("10", "0123456789abcdef0123456789abcdef", odd));
    EXPECT_EQ(written, "{\n    \"size\": \"10\",\n    \"checksum\": \"0123456789abcdef0123456789abcdef\",\n"
                       "    \"extension\": \"a\\\"b\\\\c\\/d\\te\\u0001\"\n}\n");

    // Nothing but the confirm file is left beside the installer.
    EXPECT_EQ(std::distance(fs::directory_iterator(mDir.path()), fs::directory_iterator()), 2);
}

TEST_F(ConfirmFileTest, FillsEmptyChecksumAndExtensionFromTheFile)
{
    const std::string installer = makeFile("Setup.dmg", "abc");
    const std::string component = makeFile("Component.zip", "");

    // Empty checksum and extension are taken from the file: the 32-hex digest of its content and
    // its extension with the dot.
    UM::writeConfirmFile(installer, "", "", "");
    EXPECT_EQ(readFile(installer + ".confirm"), referenceJson("3", "900150983cd24fb0d6963f7d28e17f72", ".dmg"));

    // A component's path wins over the installer's.
    UM::writeConfirmFile(installer, "", "", component);
    EXPECT_EQ(readFile(component + ".confirm"), referenceJson("0", "d41d8cd98f00b204e9800998ecf8427e", ".zip"));

    // A missing file is recorded with size 0 and no checksum.
    UM::writeConfirmFile(mDir.file("gone.bin"), "", "", "");
    EXPECT_EQ(readFile(mDir.file("gone.bin.confirm")), referenceJson("0", "", ".bin"));
}

TEST_F(ConfirmFileTest, WriteFailureRaisesTheWritersError)
{
    const std::string installer = mDir.file("no such folder/Setup.dmg");
    try
    {
        // The folder does not exist, so opening the confirm file fails and the writer's
        // json_parser_error reaches the caller unchanged.
        UM::writeConfirmFile(installer, "", "", "");
        FAIL() << "no error raised";
    }
    catch (const boost::property_tree::json_parser_error& error)
    {
        EXPECT_EQ(error.message(), "cannot open file");
        EXPECT_EQ(error.filename(), installer + ".confirm");
    }
}

TEST_F(ConfirmFileTest, CheckComparesSizesAndDeletesAConfirmFileThatFails)
{
    struct Case
    {
        const char* name;
        std::string installerContent;
        std::string confirmContent;
        bool expected;
        std::string logLine; // empty: no error line
    };
    // Only the size is compared. Blanks around the number are trimmed, but any other text fails. A
    // zero-byte installer fails even when its record says "0". Every failing case expects the
    // confirm file to be deleted.
    const Case cases[] = {
        {"matching", "12345", referenceJson("5", "", ".dmg"), true, ""},
        {"blanks around the number", "12345", referenceJson(" 5 ", "", ""), true, ""},
        {"grown file", "123456", referenceJson("5", "", ".dmg"), false, ""},
        {"empty file", "", referenceJson("0", "", ".dmg"), false, ""},
        {"not a number", "12345", referenceJson("12abc", "", ""), false, ""},
        {"two numbers", "12345", referenceJson("5 5", "", ""), false, ""},
        {"no size key", "12345", "{\"checksum\": \"x\"}", false, ""},
        {"not JSON", "12345", "size=5", false, "Error reading confirm file CONFIRM("},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        VeloranTest::LogCapture capture;
        const std::string installer = makeFile("installer", testCase.installerContent);
        const std::string confirm = makeFile("installer.confirm", testCase.confirmContent);

        EXPECT_EQ(UM::checkConfirmFile(installer, confirm), testCase.expected);
        EXPECT_EQ(fs::exists(confirm), testCase.expected);
        // Silent failures must log nothing containing update_manager. Unparseable JSON must log
        // the confirm path followed by "(" and the parser's detail.
        if (testCase.logLine.empty())
            EXPECT_EQ(capture.text().find("update_manager"), std::string::npos) << capture.text();
        else
            EXPECT_NE(capture.text().find("Error reading confirm file " + confirm + "("), std::string::npos)
                << capture.text();
    }
}

TEST_F(ConfirmFileTest, MissingConfirmFileAndFilesAbove4GiB)
{
    VeloranTest::LogCapture capture;
    const std::string installer = makeFile("big.dmg", "");
    EXPECT_FALSE(UM::checkConfirmFile(installer, installer + ".confirm"));
    const std::string text = capture.text();
    // A missing confirm file logs its path followed directly by a newline.
    EXPECT_NE(text.find("Error reading confirm file " + installer + ".confirm\n"), std::string::npos) << text;

    // Grows the file to 4 GiB + 1, that is 4294967297 bytes, so the recorded size must survive
    // beyond 32 bits. A non-empty checksum is passed so no digest of the large file is taken.
    fs::resize_file(installer, (boost::uintmax_t(4) << 30) + 1);
    UM::writeConfirmFile(installer, "not computed", ".dmg", "");
    EXPECT_TRUE(UM::checkConfirmFile(installer, installer + ".confirm"));
}

// The extension recorded in the confirm file is used when present and non-empty. A damaged file,
// an empty value or no confirm file falls back to the path's own extension, which is "" when the
// name has none.
TEST_F(ConfirmFileTest, InstallerExtensionPrefersTheRecordedOne)
{
    const std::string binary = makeFile("setup.bin", "x");
    EXPECT_EQ(UM::installerExtension(binary), ".bin");
    UM::writeConfirmFile(binary, "c", ".zip", "");
    EXPECT_EQ(UM::installerExtension(binary), ".zip");

    const std::string image = makeFile("setup.dmg", "x");
    makeFile("setup.dmg.confirm", "{ damaged");
    EXPECT_EQ(UM::installerExtension(image), ".dmg");
    makeFile("setup.dmg.confirm", "{\"extension\": \"\"}");
    EXPECT_EQ(UM::installerExtension(image), ".dmg");
    EXPECT_EQ(UM::installerExtension(mDir.file("noextension")), "");
}

TEST_F(ConfirmFileTest, ChecksumMatchIsExactAndEmptyMeansUnchecked)
{
    const std::string file = makeFile("abc", "abc");
    // Digests compare as exact strings, so uppercase hex fails. An empty expected digest always
    // matches, while a missing file never matches a non-empty one.
    EXPECT_TRUE(UM::checksumMatches(file, "900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(UM::checksumMatches(file, "900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_TRUE(UM::checksumMatches(file, ""));
    EXPECT_FALSE(UM::checksumMatches(mDir.file("missing"), "900150983cd24fb0d6963f7d28e17f72"));
}

} // namespace
