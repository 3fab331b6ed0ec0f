/*
 * Checks that bundleVersion reads a version from a parsed property list and normalises it. Each
 * plist document is written to a temporary Info.plist, parsed with xml_tools::parseFile in both of
 * its modes, and the result is compared with the expected string.
 */
#include "BundleVersion.h"

#include "basictools/xml/xml_tools.h"
#include "updatemanager/TestTempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace UM = Veloran::UpdateManager;

namespace
{

std::string plist(const std::string& dictBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           + dictBody + "</dict>\n</plist>\n";
}

std::string entry(const std::string& key, const std::string& value)
{
    return "  <key>" + key + "</key>\n  <string>" + value + "</string>\n";
}

TEST(BundleVersionTest, ReadsAndNormalisesTheVersionOfAParsedPropertyList)
{
    struct Case
    {
        std::string document;
        std::string expected;
    };
    // Expected normalisation: leading zeros drop ("01.2.03" gives "1.2.3"), fields after the
    // fourth drop, and a trailing non-numeric field drops. Fewer than three numeric leading fields
    // give "". An empty or non-string CFBundleVersion falls back to CFBundleShortVersionString,
    // but a valid CFBundleVersion wins in either order. Keys are case-sensitive, and a root that
    // is not a plist dict gives "".
    const Case cases[] = {
        {plist(entry("CFBundleVersion", "2.1.0.15")), "2.1.0.15"},
        {plist(entry("CFBundleVersion", "01.2.03")), "1.2.3"},
        {plist(entry("CFBundleVersion", "2.1.0.x")), "2.1.0"},
        {plist(entry("CFBundleVersion", "2.1.0.7.9")), "2.1.0.7"},
        {plist(entry("CFBundleVersion", "2.1")), ""},
        {plist(entry("CFBundleVersion", "2.x.0")), ""},
        {plist(entry("CFBundleVersion", "2.-1.0")), ""},
        {plist(entry("CFBundleVersion", "") + entry("CFBundleShortVersionString", "3.0.1")), "3.0.1"},
        {plist(entry("CFBundleShortVersionString", "3.0.1") + entry("CFBundleVersion", "4.0.0")), "4.0.0"},
        // A value that is not a string, and keys compared exactly.
        {plist("  <key>CFBundleVersion</key>\n  <integer>5</integer>\n" + entry("CFBundleShortVersionString", "6.0.0")),
         "6.0.0"},
        {plist(entry("cfbundleversion", "7.0.0")), ""},
        {"<plist><array><string>1.2.3</string></array></plist>", ""},
        {"<notplist><dict>" + entry("CFBundleVersion", "1.2.3") + "</dict></notplist>", ""},
    };
    VeloranTest::TestTempDir dir;
    const std::string path = dir.file("Info.plist");
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.document);
        // Both values of parseFile's last flag must give the same version.
        for (const bool fullDocument : {false, true})
        {
            // Truncating overwrites the previous case. The temporary stream closes at the end of
            // the statement, so the bytes are on disk before parseFile reads them.
            std::ofstream(path, std::ios::trunc) << testCase.document;
            rapidxml::xml_document<char> document;
            std::string buffer;
            ASSERT_TRUE(Veloran::xml_tools::parseFile(path, document, buffer, fullDocument));
            EXPECT_EQ(UM::bundleVersion(document), testCase.expected);
        }
    }
}

} // namespace
