#include "Version.h"

#include <gtest/gtest.h>

#include <cstdint>

using Veloran::UpdateManager::versionNumber;

namespace
{
constexpr std::uint64_t v(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0, std::uint64_t d = 0)
{
    return (a << 48) | (b << 32) | (c << 16) | d;
}
} // namespace

TEST(VersionNumber, Table)
{
    const struct
    {
        const char* text;
        std::uint64_t expected;
    } cases[] = {
        {"1", 0},
        {"", 0},
        {"not_installed", 0},
        {"1.2", v(1, 2)},
        {"1.2.0.0", v(1, 2)},
        {"2.13.0.3440", v(2, 13, 0, 3440)},
        {"1.2.3.4.5", v(1, 2, 3, 4)},
        {"1.2.3.4.x", v(1, 2, 3, 4)}, // only the first four parts are read
        {"65535.0", v(65535, 0)},
        {"+1.+2", v(1, 2)},
        {"-1.0", v(65535, 0)},
        {"-0.1", v(0, 1)},
        {"1.x", 0},
        {"1.70000", 0},
        {"1.65536", 0},
        {"1..2", 0},
        {"1.", 0},
        {".1", 0},
        {"1.+", 0},
        {"1.-", 0},
        {"1. 2", 0},
        {"1.2 ", 0},
        {"1.2a.3", 0},
        {"1.2.3.99999", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(versionNumber(c.text), c.expected) << '"' << c.text << '"';
}

TEST(VersionNumber, ComparesNumbersNotTexts)
{
    EXPECT_GT(versionNumber("1.10"), versionNumber("1.9"));
    EXPECT_GT(versionNumber("10.0"), versionNumber("2.0"));
    EXPECT_GT(versionNumber("0.0.0.1"), versionNumber("0.0"));
}
