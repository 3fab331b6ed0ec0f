/*
 * Checks HelperCommand::parse, which turns the text sent to the helper into a kind, a home folder
 * and a path, or returns false with a reason. The accepted forms are matched exactly, so case,
 * spacing, quoting and trailing text all count. A refused text never reaches the file actions.
 */
#include "HelperCommand.h"

#include <gtest/gtest.h>

namespace
{

using Veloran::InstallHelper::HelperCommand;
using Kind = HelperCommand::Kind;

// The forms the updater sends are read exactly; the home part may be missing or empty.
TEST(HelperCommandTest, ReadsTheUpdatersForms)
{
    struct Case
    {
        std::string text;
        Kind kind;
        std::string home;
        std::string path;
    };
    // INSTALL takes an optional quoted home, then exactly two spaces, COMMAND, one space and a
    // quoted absolute path. Characters such as & and ' inside the quotes are kept as they are.
    // UNINSTA takes one absolute path, either quoted or bare, and a bare path may contain spaces.
    const Case cases[] = {
        {"GETVERSION", Kind::kGetVersion, "", ""},
        {"CREATVN", Kind::kCreateSharedFolder, "", ""},
        {"INSTALL \"/home/me\"  COMMAND \"/tmp/Veloran/Volumes/updatemanager/My Product.pkg\"", Kind::kInstall,
         "/home/me", "/tmp/Veloran/Volumes/updatemanager/My Product.pkg"},
        {"INSTALL  COMMAND \"/v/a&b 'c'.pkg\"", Kind::kInstall, "", "/v/a&b 'c'.pkg"},
        {"INSTALL \"\"  COMMAND \"/v/a.pkg\"", Kind::kInstall, "", "/v/a.pkg"},
        {"UNINSTA \"/opt/veloran/Library/Veloran/Product/Uninstall Product\"", Kind::kUninstall, "",
         "/opt/veloran/Library/Veloran/Product/Uninstall Product"},
        {"UNINSTA /Users/me/Library/Veloran/Product/Uninstall Product", Kind::kUninstall, "",
         "/Users/me/Library/Veloran/Product/Uninstall Product"},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.text);
        HelperCommand command;
        std::string why;
        ASSERT_TRUE(HelperCommand::parse(testCase.text, command, why)) << why;
        EXPECT_EQ(command.mKind, testCase.kind);
        EXPECT_EQ(command.mHome, testCase.home);
        EXPECT_EQ(command.mPath, testCase.path);
    }
}

// Anything else is refused with a reason, before the helper looks at any file.
TEST(HelperCommandTest, RefusesEverythingElse)
{
    // Taking sizeof minus one keeps the embedded NUL and drops only the terminator, so the string
    // holds a NUL in the middle of the path.
    static const char kWithZero[] = "INSTALL  COMMAND \"/v/nul\0.pkg\"";
    // These are refused: wrong case, any extra space or trailing text, one space before COMMAND,
    // an unquoted or split INSTALL path, an unclosed or inner quote, a relative or empty path, and
    // a newline, tab, NUL or carriage return inside a path.
    const std::string refused[] = {
        "",
        "getversion",
        "GETVERSION ",
        " CREATVN",
        "CREATVN now",
        "INSTALL",
        "INSTALL \"/home/me\" COMMAND \"/v/a.pkg\"",
        "INSTALL \"/home/me\"  COMMAND /v/a.pkg",
        "INSTALL \"/home/me\"  COMMAND \"/v/a.pkg\" ; reboot",
        "INSTALL \"/home/me\"  COMMAND \"/v/a\" \".pkg\"",
        "INSTALL \"/home/me  COMMAND \"/v/a.pkg\"",
        "INSTALL  COMMAND \"relative/a.pkg\"",
        "INSTALL  COMMAND \"\"",
        "INSTALL  COMMAND \"/v/line\nbreak.pkg\"",
        "INSTALL \"/home/\tme\"  COMMAND \"/v/a.pkg\"",
        std::string(kWithZero, sizeof(kWithZero) - 1),
        "UNINSTA",
        "UNINSTA ",
        "UNINSTA \"\"",
        "UNINSTA \"/opt/uninstall",
        "UNINSTA \"/opt/un\"install\"",
        "UNINSTA relative/uninstall",
        "UNINSTA /opt/uninstall\r",
        "RUN /bin/sh",
    };
    for (const std::string& text : refused)
    {
        SCOPED_TRACE(text);
        HelperCommand command;
        std::string why;
        EXPECT_FALSE(HelperCommand::parse(text, command, why));
        EXPECT_FALSE(why.empty());
    }
}

} // namespace
