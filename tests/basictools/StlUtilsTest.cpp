/*
 * Checks two string helpers. split breaks a text at any of several delimiter characters and
 * appends only the non-empty pieces. replace_all replaces each match of a search text in place and
 * never searches text it has already inserted.
 */
#include "basictools/stlutils.h"

#include <gtest/gtest.h>

using namespace Veloran;

TEST(StlUtils, SplitDropsEmptyPiecesAndAppends)
{
    struct Case
    {
        const char* text;
        const char* delimiters;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {",,a,,b,", ",", {"a", "b"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"a b\tc", " \t", {"a", "b", "c"}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> pieces;
        stlutils::split(c.text, c.delimiters, pieces);
        EXPECT_EQ(pieces, c.expected) << c.text;
    }
    // The vector is not cleared first; new pieces are appended after what it already holds.
    std::vector<std::string> pieces{"kept"};
    stlutils::split("x y", " ", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "x", "y"}));
}

TEST(StlUtils, ReplaceAllContinuesAfterEachReplacement)
{
    struct Case
    {
        const char* text;
        const char* search;
        const char* replacement;
        const char* expected;
    };
    // Trace of "/././": the match at 0 becomes "/", giving "/./". The search then resumes after
    // the inserted "/", at "./", which no longer matches. An empty search text, or one longer than
    // the text, leaves the text unchanged.
    const Case cases[] = {
        {"/a/./b/./c", "/./", "/", "/a/b/c"},
        {"aaa", "a", "aa", "aaaaaa"},   // the inserted text is not searched again
        {"/././", "/./", "/", "/./"},   // nor the text it forms with what follows
        {"abc", "", "x", "abc"},
        {"abc", "abcd", "x", "abc"},
        {"xax", "x", "", "a"},
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        stlutils::replace_all(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.search;
    }
}
