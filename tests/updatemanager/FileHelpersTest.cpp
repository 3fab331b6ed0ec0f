#include "CTiming.h"
#include "FileHelpers.h"
#include "Md5Digest.h"

#include "basictools/LogCapture.h"
#include "updatemanager/TestTempDir.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <regex>
#include <utility>

using Veloran::UpdateManager::FileChecksum;
using Veloran::UpdateManager::FileSize;
namespace fs = boost::filesystem;

namespace
{

TEST(FileChecksumTest, KnownDigestsAndUnreadablePaths)
{
    VeloranTest::TestTempDir dir;
    std::ofstream(dir.file("empty"));
    std::ofstream(dir.file("abc")) << "abc";
    fs::create_directory(dir.path() / "folder");

    EXPECT_EQ(FileChecksum(dir.file("empty")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(FileChecksum(dir.file("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(FileChecksum(dir.file("missing")), "");
    EXPECT_EQ(FileChecksum(dir.file("folder")), "");
}

TEST(FileChecksumTest, FileSpanningManyReadBlocksMatchesOneShotDigest)
{
    VeloranTest::TestTempDir dir;
    // Not a multiple of any block size, so the last short read counts too.
    std::string content(3 * 1024 * 1024 + 12345, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 131) ^ (i >> 9));
    std::ofstream(dir.file("big"), std::ios::binary) << content;

    Poco::MD5Engine engine;
    engine.update(content.data(), content.size());
    EXPECT_EQ(FileChecksum(dir.file("big")), Poco::DigestEngine::digestToHex(engine.digest()));
}

// RFC 1321's test suite, fed in pieces of every size, and the digest reused after each result.
TEST(Md5DigestTest, KnownDigestsPieceByPiece)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    Veloran::UpdateManager::Md5Digest digest;
    for (const auto& [text, expected] : vectors)
    {
        for (std::size_t piece = 1; piece <= text.size() + 1; piece += 7)
        {
            for (std::size_t at = 0; at < text.size(); at += piece)
                digest.update(text.data() + at, std::min(piece, text.size() - at));
            EXPECT_EQ(digest.hexDigest(), expected) << text << " in pieces of " << piece;
        }
    }
}

TEST(FileSizeTest, RegularFilesOnly)
{
    VeloranTest::TestTempDir dir;
    std::ofstream(dir.file("five")) << "12345";
    fs::create_directory(dir.path() / "folder");
    fs::create_symlink(dir.path() / "five", dir.path() / "link");
    // Larger than 4 GiB without using the disk: the size must not be cut to 32 bits.
    const std::int64_t large = (std::int64_t(5) << 30) + 7;
    { std::ofstream(dir.file("large")); }
    fs::resize_file(dir.path() / "large", static_cast<boost::uintmax_t>(large));

    EXPECT_EQ(FileSize(dir.file("five")), 5);
    EXPECT_EQ(FileSize(dir.file("link")), 5);
    EXPECT_EQ(FileSize(dir.file("large")), large);
    EXPECT_EQ(FileSize(dir.file("folder")), 0);
    EXPECT_EQ(FileSize(dir.file("missing")), 0);
}

TEST(CTimingTest, LogsLabelElapsedWholeUnitsAndUnitName)
{
    VeloranTest::LogCapture capture;
    VeloranTest::LogCapture::filter().setThresholds({{"timing", Veloran::LogTrace}});
    {
        Veloran::CTiming milliseconds("ProcessProductInfo", "timing", Veloran::LogInfo);
        EXPECT_STREQ(milliseconds.unitName(), "ms");
        Veloran::CTiming microseconds("ParseAnswer", "timing", Veloran::LogDebug, false);
        EXPECT_STREQ(microseconds.unitName(), "micros");
        microseconds.stop();
        const long long frozen = microseconds.elapsed();
        EXPECT_GE(frozen, 0);
        EXPECT_EQ(microseconds.elapsed(), frozen);
    }
    const std::string text = capture.text();
    EXPECT_TRUE(std::regex_search(text, std::regex("ProcessProductInfo : [0-9]+ ms\n"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("ParseAnswer : [0-9]+ micros\n"))) << text;
}

} // namespace
