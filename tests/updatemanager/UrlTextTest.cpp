#include "UrlText.h"

#include <gtest/gtest.h>

namespace
{

using Veloran::UpdateManager::localFileName;
using Veloran::UpdateManager::redactedUrl;
using Veloran::UpdateManager::requestTarget;

TEST(UrlText, RequestTargetEncodesOnceWithSemicolonAndComma)
{
    const struct
    {
        const char* url;
        const char* target;
    } cases[] = {
        {"http://host", "/"},
        {"http://host?x=1", "/?x=1"},
        {"http://host/a b/c.zip", "/a%20b/c.zip"},
        {"http://host/a%20b/c.zip", "/a%20b/c.zip"},
        {"http://host/api/resources/soft/A;B/mac/latest?architecture=intel",
         "/api/resources/soft/A%3BB/mac/latest?architecture=intel"},
        {"http://host/x,y?list=1,2;3&z=%41", "/x%2Cy?list=1%2C2%3B3&z=%41"},
        {"http://host/100%/x%zz", "/100%25/x%25zz"},
        {"http://host/caf\xC3\xA9?q=\xC3\xA9#fragment", "/caf%C3%A9?q=%C3%A9"},
        {"http://u:p@host:8080/p?a=b/c?d", "/p?a=b/c?d"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(requestTarget(c.url), c.target) << c.url;
    }
}

TEST(UrlText, RedactedUrlHidesOnlyThePassword)
{
    EXPECT_EQ(redactedUrl("https://user:secret@host/file?x=a@b:c"), "https://user:***@host/file?x=a@b:c");
    EXPECT_EQ(redactedUrl("user:secret@host/file"), "user:***@host/file");
    EXPECT_EQ(redactedUrl("http://user@host/file"), "http://user@host/file");
    EXPECT_EQ(redactedUrl("http://host:80/a@b:c"), "http://host:80/a@b:c");
    EXPECT_EQ(redactedUrl(""), "");
}

// URLs that differ only in their query name different files; names of URLs without a query
// are the last path segment as it stands.
TEST(UrlText, LocalFileNameKeepsTheQueryWithUnsafeCharactersReplaced)
{
    const struct
    {
        const char* url;
        const char* name;
        bool adjusted;
    } cases[] = {
        {"https://h/a/Setup.dmg", "Setup.dmg", false},
        {"https://h/a/Product 2.dmg", "Product 2.dmg", false},
        {"p.zip", "p.zip", false},
        {"https://h/get?id=1", "get?id=1", false},
        {"https://h/get?id=2", "get?id=2", false},
        {"https://h/a/p.zip?token=1/2#frag", "p.zip?token=1_2", true},
        {"https://h/a/p.zip#frag/x", "p.zip", false},
        {"https://h/dl?name=\"a\\b\"&x=\n", "dl?name=_a_b_&x=_", true},
        {"https://h/a/x\\..\\y\".dmg", "x_.._y_.dmg", true},
        {"https://h/?id=1", "?id=1", false},
    };
    for (const auto& c : cases)
    {
        bool adjusted = !c.adjusted;
        EXPECT_EQ(localFileName(c.url, &adjusted), c.name) << c.url;
        EXPECT_EQ(adjusted, c.adjusted) << c.url;
    }
    EXPECT_NE(localFileName("https://h/get?id=1"), localFileName("https://h/get?id=2"));

    // No name at all: a stable name of its own, distinct per URL.
    for (const std::string url : {"https://h/a/", "https://h/a/..", "https://h/a/.", ""})
    {
        EXPECT_EQ(localFileName(url).rfind("download-", 0), 0u) << url;
        EXPECT_EQ(localFileName(url).size(), 25u) << url;
    }
    EXPECT_NE(localFileName("https://h/a/"), localFileName("https://h/b/"));
}

// A long query (signed download links carry hundreds of characters) must still give a name
// that fits, with its confirm file, in the 255 bytes of a file name, and stays distinct.
TEST(UrlText, LocalFileNameFitsBesideItsConfirmFile)
{
    const std::string base = "https://cdn.example/Setup.dmg?signature=";
    const std::string first = localFileName(base + std::string(400, 'a'));
    const std::string second = localFileName(base + std::string(399, 'a') + "b");
    EXPECT_LE(first.size() + std::string(".confirm").size(), 255u);
    EXPECT_EQ(first.rfind("Setup.dmg?signature=aaaa", 0), 0u) << first;
    EXPECT_NE(first, second);
    EXPECT_EQ(localFileName(base + std::string(400, 'a')), first);

    // A cut never splits a UTF-8 sequence.
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9";
    const std::string cut = localFileName("https://h/x" + accents);
    const std::size_t digest = cut.rfind('-');
    ASSERT_NE(digest, std::string::npos);
    // "x" and whole two-byte sequences only.
    EXPECT_EQ(digest % 2, 1u) << cut;
    EXPECT_EQ(cut.substr(digest - 2, 2), "\xC3\xA9");

    const std::string fits(247, 'n');
    EXPECT_EQ(localFileName("https://h/" + fits), fits);
}

} // namespace
