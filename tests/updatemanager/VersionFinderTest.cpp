#include "scanner/FileVersionFinder.h"
#include "scanner/FolderPlaceholders.h"
#include "scanner/JsonVersionFinder.h"
#include "scanner/PropertyListFile.h"
#include "scanner/RegKeyVersionFinder.h"
#include "scanner/VersionFinderSet.h"

#include "updatemanager/HttpTestHelpers.h"
#include "updatemanager/ScannerTestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace UM = Veloran::UpdateManager;
using VeloranTest::makeBundle;
using VeloranTest::countOf;
using VeloranTest::repeat;
using VeloranTest::writeFile;

namespace
{

struct Search
{
    bool read = false;
    bool found = false;
    std::string version = "before";
};

Search search(const UM::VersionFinder& finder)
{
    Search result;
    result.read = finder.findVersion(result.version, result.found);
    return result;
}

class VersionFinders : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return mDir.file(name); }

    VeloranTest::TestTempDir mDir;
};

TEST_F(VersionFinders, BundleVersionIsReadFromItsPropertyList)
{
    VeloranTest::TraceLog log;
    makeBundle(path("X.app"), "02.1.0.15");
    const Search result = search(UM::FileVersionFinder(path("X.app")));
    EXPECT_TRUE(result.read);
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.version, "2.1.0.15");
    EXPECT_NE(log.text().find("FileVersion: Found version 2.1.0.15 for item " + path("X.app")), std::string::npos)
        << log.text();
}

TEST_F(VersionFinders, BundleThatGivesNoVersion)
{
    // A bundle without a property list exists but gives nothing; one whose list has no
    // version key gives an empty version; a missing bundle leaves the text alone.
    writeFile(path("Bare.app/Contents/MacOS/x"), "");
    writeFile(path("NoKey.app/Contents/Info.plist"), VeloranTest::infoPlist("<key>CFBundleName</key><string>X</string>"));
    writeFile(path("Broken.app/Contents/Info.plist"), "<plist><dict><key>CFBundleVersion</key>");

    const struct
    {
        std::string name;
        bool found;
        std::string version;
    } cases[] = {
        {"Bare.app", true, "before"},
        {"NoKey.app", true, ""},
        {"Broken.app", true, "before"},
        {"Missing.app", false, "before"},
    };
    for (const auto& expected : cases)
    {
        SCOPED_TRACE(expected.name);
        const Search result = search(UM::FileVersionFinder(path(expected.name)));
        EXPECT_FALSE(result.read);
        EXPECT_EQ(result.found, expected.found);
        EXPECT_EQ(result.version, expected.version);
    }
}

// Property lists that must end in "no version" without a crash or a hang.
TEST_F(VersionFinders, HostilePropertyListsGiveNoVersion)
{
    const std::string deep = "<plist><dict><key>CFBundleVersion</key><string>1.2.3</string>"
                             + repeat("<a>", 500000) + repeat("</a>", 500000) + "</dict></plist>";
    const struct
    {
        std::string name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"folder", [](const std::string& plist) { boost::filesystem::create_directories(plist); }},
        {"huge", [](const std::string& plist) { VeloranTest::makeSparseFile(plist, 5u * 1024 * 1024); }},
        {"named pipe", [](const std::string& plist) { VeloranTest::makeFifo(plist); }},
        {"deeply nested", [&](const std::string& plist) { writeFile(plist, deep); }},
        {"empty", [](const std::string& plist) { writeFile(plist, ""); }},
        {"not UTF-8",
         [](const std::string& plist) {
             writeFile(plist, VeloranTest::infoPlist("<key>CFBundleVersion</key><string>1.2.\xe9\xff</string>"));
         }},
    };
    for (const auto& hostile : cases)
    {
        SCOPED_TRACE(hostile.name);
        const std::string bundle = path(hostile.name + ".app");
        hostile.make(bundle + "/Contents/Info.plist");
        const Search result = search(UM::FileVersionFinder(bundle));
        EXPECT_FALSE(result.read);
        EXPECT_TRUE(result.found);
    }
}

TEST(PropertyListNesting, CountsElementsAsTheParserReadsThem)
{
    const int deeper = UM::kMaxXmlDepth + 1;
    const struct
    {
        std::string name;
        std::string text;
        bool tooDeep;
    } cases[] = {
        {"open elements", repeat("<a>", deeper), true},
        {"at the limit", repeat("<a>", UM::kMaxXmlDepth) + repeat("</a>", UM::kMaxXmlDepth), false},
        {"siblings", repeat("<a></a>", 10000), false},
        {"self-closing", repeat("<a/>", 10000), false},
        {"inside a comment", "<!--" + repeat("<a>", deeper) + "-->", false},
        {"inside CDATA", "<r><![CDATA[" + repeat("<a>", deeper) + "]]></r>", false},
        {"inside a processing instruction", "<?x " + repeat("<a>", deeper) + "?>", false},
        {"inside the document type", "<!DOCTYPE p [" + repeat("<!ENTITY a '>'>", deeper) + "]>", false},
        // A closing-looking text inside a value or between elements does not close anything.
        {"quoted slash", repeat("<a b=\"/>\">", deeper), true},
        {"text slash", repeat("<a>/>", deeper), true},
        {"after a NUL", std::string("<r>\0", 4) + repeat("<a>", deeper), false},
    };
    for (const auto& example : cases)
    {
        SCOPED_TRACE(example.name);
        EXPECT_EQ(UM::xmlNestedTooDeeply(example.text), example.tooDeep);
    }
}

TEST_F(VersionFinders, JsonVersionIsReadAsItStands)
{
    VeloranTest::TraceLog log;
    writeFile(path("v.json"), "{\"name\": \"x\", \"version\": \"01.2-beta\"}");
    const Search result = search(UM::JsonVersionFinder(path("v.json")));
    EXPECT_TRUE(result.read);
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.version, "01.2-beta");
    EXPECT_NE(log.text().find("JsonVersion: Found version 01.2-beta for item " + path("v.json")), std::string::npos);

    writeFile(path("empty.json"), "{\"version\": \"\"}");
    const Search empty = search(UM::JsonVersionFinder(path("empty.json")));
    EXPECT_FALSE(empty.read);
    EXPECT_TRUE(empty.found);
    EXPECT_EQ(empty.version, "");

    const Search missing = search(UM::JsonVersionFinder(path("missing.json")));
    EXPECT_FALSE(missing.read);
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.version, "before");
}

// Version files that are not usable end in one warning each, the item found and the
// version text untouched; none of them crashes or hangs.
TEST_F(VersionFinders, BadJsonVersionFilesGiveOneWarning)
{
    const struct
    {
        std::string name;
        std::function<void(const std::string&)> make;
        std::string reason;
    } cases[] = {
        {"no-member", [](const std::string& p) { writeFile(p, "{\"versions\": \"1.2\"}"); }, "': No such node (version)\n"},
        {"not-json", [](const std::string& p) { writeFile(p, "version = 1.2"); }, "(1): "},
        {"truncated", [](const std::string& p) { writeFile(p, "{\"version\": \"1.2\""); }, "(1): "},
        {"array", [](const std::string& p) { writeFile(p, "[\"version\", \"1.2\"]"); }, "No such node (version)"},
        {"folder", [](const std::string& p) { boost::filesystem::create_directories(p); }, ": not a regular file"},
        {"huge", [](const std::string& p) { VeloranTest::makeSparseFile(p, 5u * 1024 * 1024); },
         ": file larger than 4194304 bytes"},
        {"pipe", [](const std::string& p) { VeloranTest::makeFifo(p); }, ": not a regular file"},
        {"not-utf8", [](const std::string& p) { writeFile(p, "{\"version\": \"1.2\xe9\"}"); }, "invalid code sequence"},
        {"deep", [](const std::string& p) { writeFile(p, "{\"version\": \"1\", \"x\": " + repeat("[", 1000000) + "}"); },
         ": nested deeper than 256 levels"},
    };
    for (const auto& bad : cases)
    {
        SCOPED_TRACE(bad.name);
        const std::string file = path(bad.name + ".json");
        bad.make(file);
        VeloranTest::LogCapture log;
        const Search result = search(UM::JsonVersionFinder(file));
        EXPECT_FALSE(result.read);
        EXPECT_TRUE(result.found);
        EXPECT_EQ(result.version, "before");
        const std::string text = log.text();
        EXPECT_EQ(countOf(text, "WARNING"), 1u) << text;
        EXPECT_NE(text.find("Bad json syntax in file '" + file + "': "), std::string::npos) << text;
        EXPECT_NE(text.find(bad.reason), std::string::npos) << text;
    }
}

TEST(RegKeyVersionFinder, SplitsItsKeyAndNeverFindsAnything)
{
    const UM::RegKeyVersionFinder finder(L"HKLM\\Software/Veloran\\Orvessa", L"Version", L"");
    EXPECT_EQ(finder.mKeyPath, L"HKLM\\Software/Veloran");
    EXPECT_EQ(finder.mKeyLeaf, L"Orvessa");
    EXPECT_EQ(finder.mValueName, L"Version");
    const UM::RegKeyVersionFinder bare(L"Orvessa", L"", L"x");
    EXPECT_EQ(bare.mKeyPath, L"Orvessa");
    EXPECT_EQ(bare.mKeyLeaf, L"Orvessa");
    EXPECT_EQ(bare.mThirdText, L"x");

    Search result;
    result.found = true;
    result.read = finder.findVersion(result.version, result.found);
    EXPECT_FALSE(result.read);
    EXPECT_FALSE(result.found);
    EXPECT_EQ(result.version, "before");
}

TEST_F(VersionFinders, SetTriesItsFindersInOrder)
{
    makeBundle(path("Second.app"), "3.0.0");
    writeFile(path("v.json"), "{\"version\": \"1.2\"}");
    writeFile(path("Bare.app/Contents/x"), "");
    writeFile(path("NoKey.app/Contents/Info.plist"), VeloranTest::infoPlist(""));

    using Make = std::function<std::unique_ptr<UM::VersionFinder>()>;
    auto file = [&](const std::string& name) -> Make {
        return [=] { return std::make_unique<UM::FileVersionFinder>(path(name)); };
    };
    auto json = [&](const std::string& name) -> Make {
        return [=] { return std::make_unique<UM::JsonVersionFinder>(path(name)); };
    };
    const Make regkey = [] { return std::make_unique<UM::RegKeyVersionFinder>(L"K\\V", L"Version", L""); };

    const struct
    {
        std::string name;
        std::vector<Make> finders;
        bool read;
        bool found;
        std::string version;
    } cases[] = {
        {"no finder", {}, false, false, "not_installed"},
        {"nothing there", {file("Missing.app"), regkey, json("missing.json")}, false, false, "not_installed"},
        {"missing bundle, then JSON", {file("Missing.app"), json("v.json")}, true, true, "1.2"},
        {"first that reads wins", {json("v.json"), file("Second.app")}, true, true, "1.2"},
        {"bundle without version", {file("Bare.app")}, false, true, "unknown"},
        {"bundle with empty version", {file("NoKey.app"), file("Missing.app")}, false, true, ""},
        {"registry only", {regkey}, false, false, "not_installed"},
    };
    for (const auto& example : cases)
    {
        SCOPED_TRACE(example.name);
        VeloranTest::TraceLog log;
        UM::VersionFinderSet set;
        for (const Make& make : example.finders)
            set.add(make());
        const Search result = search(set);
        EXPECT_EQ(result.read, example.read);
        EXPECT_EQ(result.found, example.found);
        EXPECT_EQ(result.version, example.version);
        EXPECT_EQ(countOf(log.text(), "VersionFinderSet: Didn't find any version number."), example.read ? 0u : 1u);
    }
}

TEST(FolderPlaceholders, AreReplacedOnceInTheirExactForms)
{
    VeloranTest::ScopedHome home("/Users/u<data>");
    const struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        {"<data>Veloran/X.app", "/Library/Veloran/X.app"},
        // The folder inserted for <user> is not scanned again.
        {"<user>Music", "/Users/u<data>/Music"},
        {"<pf86>a<pf64>b", "ab"},
        {"<DATA>x<data", "<DATA>x<data"},
        {"<<data>>", "</Library/>"},
        {"<sku>/<name>", "<sku>/<name>"},
        {"", ""},
    };
    for (const auto& example : cases)
    {
        SCOPED_TRACE(example.text);
        EXPECT_EQ(UM::applyFolderPlaceholders(example.text), example.expected);
    }
    EXPECT_EQ(UM::FileVersionFinder("<data>Veloran/X.app").mPath, "/Library/Veloran/X.app");
    EXPECT_EQ(UM::JsonVersionFinder("<user>v.json").mPath, "/Users/u<data>/v.json");
}

} // namespace
