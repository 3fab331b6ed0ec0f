#include "HttpTestHelpers.h"
#include "ProductDescription.h"
#include "ReleaseNotesPage.h"
#include "TestTempDir.h"

#include <Poco/URI.h>
#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace
{

using boost::property_tree::ptree;
using Veloran::UpdateManager::ProductRecord;
using Veloran::UpdateManager::readDescription;
using Veloran::UpdateManager::resourcesUrl;
using VeloranTest::TraceLog;

// read_json throws on malformed text, so every literal passed here must be valid JSON.
ptree parse(const std::string& json)
{
    ptree tree;
    std::istringstream in(json);
    boost::property_tree::read_json(in, tree);
    return tree;
}

// The type "soft" reappears in the release-notes page name soft_A.html. An empty name makes the
// item's "name" member required (see the unnamed case).
ProductRecord recordFor(const std::string& sku, const std::string& name = "")
{
    ProductRecord record;
    record.mSku = sku;
    record.mType = "soft";
    record.mName = name;
    return record;
}

// Only the "core" and "noversion" components survive the read. The two dropped ones differ from
// them by kind "tvn" and by an empty hash.
const char* const kFullItem = R"({
    "product_sku": "ORV-3", "product_id": "orv", "name": "Orvessa", "permalink": "https://dl.example/orv.dmg",
    "version": "12.4.1", "size": "1048576", "checksum": "0123456789abcdef0123456789abcdef",
    "links": {"product_page": {"href": "https://p"}, "faq_page": {"href": "https://f"},
              "buy": {"href": "https://b"}, "product_resources": {"href": "https://r"}},
    "platform_min_version": "10.13", "platform_max_version": "14.0", "platform_display_version": "macOS 10.13",
    "params": {"channel": "stable", "nested": {"x": "1"}},
    "components": [
        {"name": "core", "checksum": "c1", "kind": "app", "hash": "h1", "version": "1.0", "size": "10", "permalink": "https://c/1"},
        {"name": "legacy", "checksum": "c2", "kind": "tvn", "hash": "h2", "size": "20", "permalink": "https://c/2"},
        {"name": "nohash", "checksum": "c3", "kind": "app", "hash": "", "size": "30", "permalink": "https://c/3"},
        {"name": "noversion", "checksum": "c4", "kind": "data", "hash": "h4", "size": "40", "permalink": "https://c/4"}
    ]})";

TEST(ResourcesUrl, JoinsTheParts)
{
    // SKUs are joined with ';'. The base is not trimmed, so a trailing slash yields "//". An empty
    // platform drops that segment together with its slash.
    EXPECT_EQ(resourcesUrl("https://s", "soft", {"A", "B"}, "mac", "latest"), "https://s/api/resources/soft/A;B/mac/latest");
    EXPECT_EQ(resourcesUrl("https://s/", "soft", {"A"}, "macARM", "latest"), "https://s//api/resources/soft/A/macARM/latest");
    EXPECT_EQ(resourcesUrl("https://s", "soft", {"A"}, "", "latest"), "https://s/api/resources/soft/A/latest");
}

TEST(ReadDescription, FillsEveryFieldFromAFullItem)
{
    ProductRecord record = recordFor("ORV-3");
    // No Resources folder is passed, so no page is written and mReleaseNotesUrl stays empty.
    ASSERT_TRUE(readDescription(record, parse(kFullItem)));

    EXPECT_EQ(record.mName, "Orvessa");
    EXPECT_EQ(record.mDownloadUrl, "https://dl.example/orv.dmg");
    EXPECT_EQ(record.mLatestVersion, "12.4.1");
    EXPECT_EQ(record.mMajorVersion, 12);
    // The record was matched by SKU here, and mServerSku takes the item's product_sku.
    EXPECT_EQ(record.mServerSku, "ORV-3");
    EXPECT_EQ(record.mInstallerSize, 1048576u);
    EXPECT_EQ(record.mChecksum, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(record.mProductPageUrl, "https://p");
    EXPECT_EQ(record.mFaqUrl, "https://f");
    EXPECT_EQ(record.mBuyUrl, "https://b");
    EXPECT_EQ(record.mResourcesUrl, "https://r");
    EXPECT_EQ(record.mPlatformMinVersion, "10.13");
    EXPECT_EQ(record.mPlatformMaxVersion, "14.0");
    EXPECT_EQ(record.mPlatformDisplayVersion, "macOS 10.13");
    // The record's mDefinitionNode is an empty tree, so no 64-bit rule applies.
    EXPECT_FALSE(record.mOnly64Bit);
    EXPECT_EQ(record.mReleaseNotesUrl, "");
    // Params are kept as a subtree, so dotted paths reach nested objects.
    EXPECT_EQ(record.mParams.get<std::string>("nested.x"), "1");

    ASSERT_EQ(record.mProductComponents.size(), 2u);
    EXPECT_EQ(record.mProductComponents[0].mName, "core");
    EXPECT_EQ(record.mProductComponents[0].mDownloadUrl, "https://c/1");
    EXPECT_EQ(record.mProductComponents[0].mSize, 10u);
    EXPECT_EQ(record.mProductComponents[1].mName, "noversion");
    // A component without "version" is kept with an empty mVersion rather than failing the read.
    EXPECT_EQ(record.mProductComponents[1].mVersion, "");

    // A name already set is kept; the product id may name the record instead of the SKU.
    ProductRecord byId = recordFor("orv", "Given name");
    ASSERT_TRUE(readDescription(byId, parse(kFullItem)));
    EXPECT_EQ(byId.mName, "Given name");
    EXPECT_EQ(byId.mServerSku, "ORV-3");
}

TEST(ReadDescription, IgnoresAnotherProductsDescription)
{
    TraceLog log;
    ProductRecord record = recordFor("OTHER");
    // A non-matching item returns false silently: no log line and no field written.
    EXPECT_FALSE(readDescription(record, parse(kFullItem)));
    EXPECT_EQ(record.mLatestVersion, "");
    EXPECT_EQ(record.mName, "");
    EXPECT_EQ(log.text(), "");
}

TEST(ReadDescription, ReportsMissingOrUnconvertibleMembers)
{
    // Each case leaves out or spoils one member of the smallest item that passes elsewhere in this
    // file. "major too large" shows the number before the first dot must fit mMajorVersion.
    // Component sizes must parse as unsigned, unlike the top-level size.
    const struct
    {
        const char* json;
        const char* name;
    } cases[] = {
        {R"({"product_sku":"A","version":"1.0","resources_site_link":"x"})", "no permalink"},
        {R"({"product_sku":"A","permalink":"p","resources_site_link":"x"})", "no version"},
        {R"({"product_sku":"A","permalink":"p","version":"1.0"})", "no page link"},
        {R"({"permalink":"p","version":"1.0","resources_site_link":"x"})", "no sku"},
        {R"({"product_sku":"A","permalink":"p","version":"x.1","resources_site_link":"x"})", "version without number"},
        {R"({"product_sku":"A","permalink":"p","version":"99999999999.1","resources_site_link":"x"})", "major too large"},
        {R"({"product_sku":"A","permalink":"p","version":"1.0","resources_site_link":"x",
             "components":[{"name":"n","checksum":"c","kind":"k","hash":"h","size":"-5","permalink":"l"}]})",
         "negative component size"},
    };
    for (const auto& c : cases)
    {
        TraceLog log;
        ProductRecord record = recordFor("A", "Name");
        EXPECT_FALSE(readDescription(record, parse(c.json))) << c.name;
        // Only the shared prefix is checked, not the text that follows it.
        EXPECT_NE(log.text().find("AddResourceServerInfoParse error: "), std::string::npos) << c.name;
    }

    // The record's name is empty: "name" is required.
    ProductRecord unnamed = recordFor("A");
    EXPECT_FALSE(readDescription(unnamed, parse(R"({"product_sku":"A","permalink":"p","version":"1.0","resources_site_link":"x"})")));

    // Components read before the faulty one stay.
    ProductRecord partial = recordFor("A", "Name");
    EXPECT_FALSE(readDescription(partial, parse(R"({"product_sku":"A","permalink":"p","version":"1.0","resources_site_link":"x",
        "components":[{"name":"ok","checksum":"c","kind":"k","hash":"h","size":"1","permalink":"l"},
                      {"name":"nosize","checksum":"c","kind":"k","hash":"h","permalink":"l"}]})")));
    ASSERT_EQ(partial.mProductComponents.size(), 1u);
    EXPECT_EQ(partial.mProductComponents[0].mName, "ok");
}

// The top-level size never fails the read. Any text other than a decimal that fits in 64 bits sets
// zero: 2^64 (one past the largest value), a sign, trailing letters, empty text or an object.
TEST(ReadDescription, InstallerSizeIsZeroUnlessAPlainUnsignedNumber)
{
    const struct
    {
        const char* size;
        std::uint64_t expected;
    } cases[] = {
        {"\"123\"", 123},
        {"\"18446744073709551615\"", 18446744073709551615ull},
        {"\"18446744073709551616\"", 0},
        {"\"-5\"", 0},
        {"\"12abc\"", 0},
        {"\"\"", 0},
        {"{\"a\":\"1\"}", 0},
    };
    for (const auto& c : cases)
    {
        ProductRecord record = recordFor("A", "Name");
        // The preset 7 shows that every case overwrites the field.
        record.mInstallerSize = 7;
        const std::string json =
            std::string(R"({"product_sku":"A","permalink":"p","version":"1.0","resources_site_link":"x","size":)") + c.size + "}";
        ASSERT_TRUE(readDescription(record, parse(json))) << c.size;
        EXPECT_EQ(record.mInstallerSize, c.expected) << c.size;
    }
}

// The 64-bit mark comes from the record's definition node. "64bit_only" given as "true" or "1"
// sets it and "false" does not. "first_64bit_only" marks versions at or above it: 2.0 is marked,
// 1.9 is not. A marked release gets " 64 bit" appended to its display text unless, as in the first
// case, that text already names 64-bit.
TEST(ReadDescription, Marks64BitOnlyReleases)
{
    const struct
    {
        const char* definition;
        const char* version;
        const char* display;
        bool only64;
        const char* displayAfter;
    } cases[] = {
        {R"({"64bit_only":"true"})", "1.0", "macOS 10.13, 64-bit", true, "macOS 10.13, 64-bit"},
        {R"({"64bit_only":"1"})", "1.0", "macOS 10.13", true, "macOS 10.13 64 bit"},
        {R"({"64bit_only":"false"})", "1.0", "macOS 10.13", false, "macOS 10.13"},
        {R"({"first_64bit_only":"2.0"})", "1.9", "macOS", false, "macOS"},
        {R"({"first_64bit_only":"2.0"})", "2.0", "macOS", true, "macOS 64 bit"},
        {R"({})", "2.0", "macOS", false, "macOS"},
    };
    for (const auto& c : cases)
    {
        ProductRecord record = recordFor("A", "Name");
        record.mDefinitionNode = parse(c.definition);
        const std::string json = std::string(R"({"product_sku":"A","permalink":"p","resources_site_link":"x","version":")") +
                                 c.version + R"(","platform_display_version":")" + c.display + "\"}";
        ASSERT_TRUE(readDescription(record, parse(json))) << c.definition << c.version;
        EXPECT_EQ(record.mOnly64Bit, c.only64) << c.definition << c.version;
        EXPECT_EQ(record.mPlatformDisplayVersion, c.displayAfter) << c.definition << c.version;
    }

    TraceLog log;
    ProductRecord bad = recordFor("A", "Name");
    bad.mDefinitionNode = parse(R"({"64bit_only":"yes"})");
    // "yes" is not an accepted flag value, so the whole read fails. platform_min_version, read
    // before the flag, is already set.
    EXPECT_FALSE(readDescription(bad, parse(R"({"product_sku":"A","permalink":"p","version":"1.0","resources_site_link":"x",
        "platform_min_version":"10.9"})")));
    EXPECT_EQ(bad.mPlatformMinVersion, "10.9");
    EXPECT_NE(log.text().find("AddResourceServerInfoParse error: "), std::string::npos);
}

class ReleaseNotesTest : public ::testing::Test
{
protected:
    // Adds release_notes_html to the smallest passing item.
    static ptree itemWithNotes(const std::string& notes)
    {
        ptree item = parse(R"({"product_sku":"A","permalink":"p","version":"1.0","resources_site_link":"x"})");
        item.put("release_notes_html", notes);
        return item;
    }

    std::string readFile(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    VeloranTest::TestTempDir mFolder;
    // The Resources folder ends with a separator; a space shows the URL's encoding.
    std::string mResources = mFolder.file("res dir") + "/";
};

TEST_F(ReleaseNotesTest, WritesThePageWithPlainQuotesAndReplacesIt)
{
    // readDescription creates only "temp" itself; the Resources folder must already exist (see the
    // missing-parent case).
    boost::filesystem::create_directory(mFolder.file("res dir"));
    ProductRecord record = recordFor("A", "Name");
    ASSERT_TRUE(readDescription(record, itemWithNotes("<p>\xE2\x80\x9Cnew\xE2\x80\x9D \xE2\x80\x98x\xE2\x80\x99 caf\xC3\xA9</p>"),
                                mResources));

    // The page is named <type>_<sku>.html inside Resources/temp.
    const std::string page = mResources + "temp/soft_A.html";
    EXPECT_EQ(std::strlen(Veloran::UpdateManager::kReleaseNotesStyle), 196u);
    // The page is the style block, a blank line, then the notes. The multi-byte quote sequences
    // become plain ASCII quotes, while other multi-byte text is kept as is.
    EXPECT_EQ(readFile(page), std::string(Veloran::UpdateManager::kReleaseNotesStyle) + "\n\n<p>\"new\" 'x' caf\xC3\xA9</p>");
    std::string encodedFolder;
    // The whole file path is percent-encoded into the URL, so the space in "res dir" appears as
    // %20.
    Poco::URI::encode(mFolder.path().string(), "", encodedFolder);
    EXPECT_EQ(record.mReleaseNotesUrl, "file://" + encodedFolder + "/res%20dir/temp/soft_A.html");

    // A second read for the same record overwrites the page instead of failing or appending to it.
    ASSERT_TRUE(readDescription(record, itemWithNotes("<p>second</p>"), mResources));
    EXPECT_EQ(readFile(page), std::string(Veloran::UpdateManager::kReleaseNotesStyle) + "\n\n<p>second</p>");
}

// Every case here still returns true with the rest of the item read; only the page and its URL are
// missing.
TEST_F(ReleaseNotesTest, ReadsTheRestWhenNoPageCanBeWritten)
{
    TraceLog log;
    // The folder that should hold "temp" does not exist: no page, no line.
    ProductRecord missingParent = recordFor("A", "Name");
    ASSERT_TRUE(readDescription(missingParent, itemWithNotes("<p>notes</p>"), mResources));
    EXPECT_EQ(missingParent.mReleaseNotesUrl, "");
    EXPECT_EQ(missingParent.mLatestVersion, "1.0");
    // A missing parent folder is passed over without any log line.
    EXPECT_EQ(log.text(), "");

    // Notes that are not UTF-8 (the JSON reader refuses such answers, but a tree may come
    // from elsewhere): no page, one line.
    boost::filesystem::create_directory(mFolder.file("res dir"));
    ProductRecord badText = recordFor("A", "Name");
    // Invalid UTF-8 in the notes writes no file and logs one line.
    ASSERT_TRUE(readDescription(badText, itemWithNotes("<p>\xC3\x28 \xED\xA0\x80</p>"), mResources));
    EXPECT_EQ(badText.mReleaseNotesUrl, "");
    EXPECT_FALSE(boost::filesystem::exists(mResources + "temp/soft_A.html"));
    EXPECT_NE(log.text().find("AddResourceServerInfoRelease notes are not valid UTF-8"), std::string::npos);

    // A SKU that would lead out of the folder.
    ProductRecord escaping = recordFor("../../escape", "Name");
    ptree item = itemWithNotes("<p>notes</p>");
    item.put("product_sku", "../../escape");
    // With SKU "../../escape", no URL is set and nothing is written where the dotted segments
    // would lead.
    ASSERT_TRUE(readDescription(escaping, item, mResources));
    EXPECT_EQ(escaping.mReleaseNotesUrl, "");
    EXPECT_FALSE(boost::filesystem::exists(mFolder.file("escape.html")));

    // "temp" exists as a file: the file-system error is logged with the folder.
    boost::filesystem::remove_all(mResources + "temp");
    std::ofstream(mResources + "temp") << "not a folder";
    ProductRecord blocked = recordFor("A", "Name");
    ASSERT_TRUE(readDescription(blocked, itemWithNotes("<p>notes</p>"), mResources));
    EXPECT_EQ(blocked.mReleaseNotesUrl, "");
    // The log names the folder that could not be used as dest_dir.
    EXPECT_NE(log.text().find("\n[LOG] ## dest_dir = " + mResources + "temp"), std::string::npos);
}

// Mixed ASCII and multi-byte text is accepted, and every short string in the list must be
// rejected.
TEST(ReleaseNotesUtf8, ValidatesStrictly)
{
    using Veloran::UpdateManager::isValidUtf8;
    EXPECT_TRUE(isValidUtf8("plain \xC3\xA9 \xE2\x80\x9C \xF0\x9F\x98\x80"));
    for (const char* bad : {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
    {
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
    }
}

} // namespace
