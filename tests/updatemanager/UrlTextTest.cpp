#include "UrlText.h"

#include <gtest/gtest.h>

namespace
{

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

} // namespace
