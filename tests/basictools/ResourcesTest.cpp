/*
 * Checks the basic tools: the text of CException, the folder paths wellKnownFolder gives with HOME
 * set or unset, the parent-folder and quoting helpers, and what Resources reports about the test
 * executable itself. ScopedHome lets a test change HOME and puts the old value back when it leaves
 * scope, so later tests see the environment as it was. Each table test runs its cases through one
 * call and tags any failure with the input.
 */
#include "basictools/CException.h"
#include "basictools/CSingleton.h"
#include "basictools/PathTools.h"
#include "basictools/QuotedPath.h"
#include "basictools/Resources.h"
#include "basictools/WellKnownFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

using namespace Veloran;

namespace
{
// Sets or unsets HOME for one test and restores it afterwards.
class ScopedHome
{
public:
    // Keeps the current HOME, if there is one, before changing it; a null value unsets the
    // variable instead of setting it.
    explicit ScopedHome(const char* value)
    {
        if (const char* old = std::getenv("HOME"))
        {
            mOld = old;
        }
        value ? ::setenv("HOME", value, 1) : ::unsetenv("HOME");
    }
    // Puts back the kept value, or unsets HOME when there was none at construction, so a HOME that
    // was unset stays unset.
    ~ScopedHome() { mOld ? ::setenv("HOME", mOld->c_str(), 1) : ::unsetenv("HOME"); }

private:
    std::optional<std::string> mOld;
};
} // namespace

TEST(CException, ReportsMessageAndSourcePosition)
{
    // what() joins message, file and line as "message(file:line)", so "M", "F" and 7 give
    // "M(F:7)".
    EXPECT_STREQ(CException("M", "F", 7).what(), "M(F:7)");
    EXPECT_STREQ(CException("Unknown macro x", "updatemanager/src/scanner/Scanner", 180).what(),
                 "Unknown macro x(updatemanager/src/scanner/Scanner:180)");
}

TEST(WellKnownFolder, TextsWithHomeSetAndUnset)
{
    {
        ScopedHome home("/Users/u");
        struct Case
        {
            WellKnownFolder kind;
            const char* expected;
        };
        // The HOME-based kinds append a subfolder and a trailing slash to "/Users/u". The two
        // program-files kinds give an empty text but still return true.
        const Case cases[] = {
            {ProgramData, "/Library/"},     {ProgramFilesX86, ""},
            {ProgramFiles, ""},             {Desktop, "/Users/u/Desktop/"},
            {Downloads, "/Users/u/Downloads/"}, {UserHome, "/Users/u/"},
            {SystemRoot, "/"},              {Documents, "/Users/u/Documents/"},
        };
        for (const Case& c : cases)
        {
            // The text starts non-empty, so the check proves the call replaces the text rather
            // than appending to it.
            std::string text = "previous";
            EXPECT_TRUE(wellKnownFolder(c.kind, text)) << c.kind;
            EXPECT_EQ(text, c.expected) << c.kind;
        }
    }
    {
        ScopedHome home(nullptr);
        std::string text;
        EXPECT_TRUE(wellKnownFolder(UserHome, text));
        // With HOME unset, the user home falls back to "~/".
        EXPECT_EQ(text, "~/");
    }
    std::string text = "unchanged";
    // Kinds outside the named ones return false and leave the text as it was.
    EXPECT_FALSE(wellKnownFolder(static_cast<WellKnownFolder>(8), text));
    EXPECT_FALSE(wellKnownFolder(static_cast<WellKnownFolder>(-1), text));
    EXPECT_EQ(text, "unchanged");
}

TEST(PathTools, ParentFolder)
{
    // A trailing separator is dropped before the parent is taken, so "/Library/temp/" gives
    // "/Library". Backslashes count as separators too, so "a/b\\" gives "a". A single top-level
    // name, with or without a leading slash, gives an empty parent.
    const std::pair<const char*, const char*> cases[] = {
        {"/Library/temp/", "/Library"}, {"temp", ""}, {"/temp", ""},     {"/", ""},
        {"", ""},                       {"a/b\\\\", "a"}, {"/a/b/c.txt", "/a/b"},
    };
    for (const auto& [path, expected] : cases)
    {
        EXPECT_EQ(parentFolder(path), expected) << path;
    }
}

TEST(PathTools, QuotedPathEscapesQuotesAndAmpersands)
{
    EXPECT_EQ(quotedPath("/tmp/Veloran/a.dmg"), "\"/tmp/Veloran/a.dmg\"");
    // Each double quote and ampersand gets an ampersand in front of it, and then the whole path is
    // wrapped in double quotes: a "b"&c becomes a &"b&"&&c.
    EXPECT_EQ(quotedPath("/tmp/a \"b\"&c"), "\"/tmp/a &\"b&\"&&c\"");
    EXPECT_EQ(quotedPath(""), "\"\"");
}

TEST(Resources, ProductNameFromExecutablePath)
{
    // The plain cases take the executable's file name and drop its last extension: tool.bin gives
    // tool, and archive.tar.gz gives archive.tar.
    const std::pair<const char*, const char*> cases[] = {
        {"/Applications/Orvessa 3.app/Contents/MacOS/Orvessa 3", "Orvessa 4"},
        {"/Applications/Updater.app/Contents/MacOS/updater", "updater"},
        {"/opt/tool.bin", "tool"},
        {"/opt/archive.tar.gz", "archive.tar"},
        {"/opt/Orvessa 3.exe", "Orvessa 4"},
    };
    for (const auto& [path, expected] : cases)
    {
        EXPECT_EQ(Resources::productNameFromPath(path), expected) << path;
    }
}

TEST(Resources, DescribesTheRunningProgram)
{
    // The path of the loaded binary must be absolute, contain no "/./" segment and name a file
    // that exists.
    const std::string path = GetDyLibFullPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(path.find("/./"), std::string::npos);
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;

    // The shared instance describes this test executable: its product name comes from the
    // executable name, and its resources folder is empty.
    const Resources& resources = CSingleton<Resources>::instance();
    EXPECT_EQ(resources.mProgramDataPath, "/Library");
    EXPECT_EQ(resources.mProductName, "basictools_tests");
    EXPECT_EQ(resources.resourcesFolder(), "");
}
