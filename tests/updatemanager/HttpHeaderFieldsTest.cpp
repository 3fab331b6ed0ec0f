/*
 * Table-driven checks of three header-value parsers: the byte count of a length field, the start
 * and total of a range field, and the file name in a disposition field. Each row pairs an input
 * with its expected result, where an empty optional or empty string means no value. A failing row
 * prints its input in quotes so that whitespace cases stay visible.
 */
#include "HttpHeaderFields.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{

using Veloran::UpdateManager::contentLengthValue;
using Veloran::UpdateManager::contentRangeStart;
using Veloran::UpdateManager::contentRangeTotal;
using Veloran::UpdateManager::dispositionFileName;

constexpr std::optional<std::int64_t> kNone;

// Digits may have spaces around them and commas between groups, but a sign, a leading or trailing
// comma, an inner space or a hex prefix gives no value; the largest signed 64-bit value parses,
// and one more does not.
TEST(HttpHeaderFields, ContentLength)
{
    const struct
    {
        const char* value;
        std::optional<std::int64_t> length;
    } cases[] = {
        {"0", 0},
        {"1500", 1500},
        {" 1500 ", 1500},
        {"1,000", 1000},
        {"9223372036854775807", 9223372036854775807},
        {"9223372036854775808", kNone},
        {"99999999999999999999999", kNone},
        {"", kNone},
        {"-5", kNone},
        {"+5", kNone},
        {"abc", kNone},
        {"12abc", kNone},
        {",100", kNone},
        {"100,", kNone},
        {"1 000", kNone},
        {"0x10", kNone},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(contentLengthValue(c.value), c.length) << '"' << c.value << '"';
    }
}

// The unit matches without regard to case and may be followed by extra spaces. A start needs a
// well-formed range whose end stays below a numeric total, or a total of "*"; so 0-100/100 gives
// no start. The total is read after the last slash even when the range is bad.
TEST(HttpHeaderFields, ContentRange)
{
    const struct
    {
        const char* value;
        std::optional<std::int64_t> start;
        std::optional<std::int64_t> total;
    } cases[] = {
        {"bytes 1000-1499/1500", 1000, 1500},
        {"bytes 0-0/1", 0, 1},
        {"Bytes 5-9/*", 5, kNone},
        {"bytes  7-9/10", 7, 10},
        {"bytes */1000", kNone, 1000},
        {"bytes */abc", kNone, kNone},
        {"bytes 10-5/100", kNone, 100},
        {"bytes 0-100/100", kNone, 100},
        {"bytes -5/100", kNone, 100},
        {"bytes 5-/100", kNone, 100},
        {"bytes 5-9", kNone, kNone},
        {"bytes5-9/10", kNone, 10},
        {"items 0-9/10", kNone, 10},
        {"bytes 0-9/10/20", kNone, 20},
        {"bytes 99999999999999999999-1/2", kNone, 2},
        {"bytes 0-1/99999999999999999999", kNone, kNone},
        {"", kNone, kNone},
        {"/", kNone, kNone},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(contentRangeStart(c.value), c.start) << '"' << c.value << '"';
        EXPECT_EQ(contentRangeTotal(c.value), c.total) << '"' << c.value << '"';
    }
}

// The parameter name matches only in lower case, and a quoted value ends at its first space.
TEST(HttpHeaderFields, DispositionFileName)
{
    const struct
    {
        const char* value;
        const char* name;
    } cases[] = {
        {"attachment; filename=\"Setup.pkg\"", "Setup.pkg"},
        {"attachment;filename=archive.tar.gz", "archive.tar.gz"},
        {"attachment; filename=\"Setup 1.2.pkg\"", "Setup"},
        {"attachment; name=\"x.zip\"; filename=b.dmg", "b.dmg"},
        {"attachment; FILENAME=a.zip", ""},
        {"attachment; filename=\"\"", ""},
        {"attachment; filename=", ""},
        {"filename=\"a\"\"", "a"},
        {"", ""},
        {";;; ;", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(dispositionFileName(c.value), c.name) << '"' << c.value << '"';
    }
}

} // namespace
