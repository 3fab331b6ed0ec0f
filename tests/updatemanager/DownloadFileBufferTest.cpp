#include "DownloadFileBuffer.h"

#include "updatemanager/TestTempDir.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using Veloran::UpdateManager::DownloadFileBuffer;

std::string md5Of(const std::string& bytes)
{
    Poco::MD5Engine engine;
    engine.update(bytes.data(), bytes.size());
    return Poco::DigestEngine::digestToHex(engine.digest());
}

std::string patterned(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) ^ (i >> 9));
    return bytes;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Writes the pieces through a stream, as the downloader's HTTP client does.
void writePieces(DownloadFileBuffer& buffer, const std::vector<std::string>& pieces)
{
    std::ostream out(&buffer);
    for (const std::string& piece : pieces)
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
}

struct Outcome
{
    bool closed = false;
    std::int64_t end = 0;
    std::string checksum;
};

// Opens the file at the position, writes the pieces and closes it.
Outcome writeThrough(const std::string& path, std::int64_t position, const std::vector<std::string>& pieces,
                     bool computeChecksum = true)
{
    DownloadFileBuffer buffer;
    buffer.setComputeChecksum(computeChecksum);
    EXPECT_TRUE(buffer.open(path, position));
    writePieces(buffer, pieces);
    Outcome outcome;
    outcome.closed = buffer.close();
    outcome.end = buffer.endPosition();
    outcome.checksum = buffer.checksum();
    return outcome;
}

// The digest made while writing is the MD5 of the whole file: the bytes kept before the start
// position, then those written, in small pieces (collected into blocks) and large ones
// (written as they come) alike.
TEST(DownloadFileBufferTest, ChecksumCoversTheKeptBytesAndWhatIsWritten)
{
    VeloranTest::TestTempDir dir;
    const std::string small = patterned(5000, 1);
    const std::string large = patterned(DownloadFileBuffer::kDirectWriteSize * 3 + 17, 2);
    const std::string old = patterned(3 * 1024 * 1024 + 5, 3);
    struct Case
    {
        const char* name;
        std::string present; // the file before; empty: none
        std::int64_t position;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"new file, small and large pieces", "", 0, {small, large, small, small, large}},
        {"only small pieces, several blocks", "", 0, std::vector<std::string>(120, small)},
        {"resumed over the tail of a large file", old, static_cast<std::int64_t>(old.size()) - 32768,
         {large, small}},
        {"rewritten from near its start", old, 1000, {std::string(old.size() - 1000, 'z')}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        if (!c.present.empty())
            writeFile(path, c.present);
        const Outcome outcome = writeThrough(path, c.position, c.pieces);
        ASSERT_TRUE(outcome.closed);

        const std::string content = readFile(path);
        std::string expected = c.present.substr(0, static_cast<std::size_t>(c.position));
        for (const std::string& piece : c.pieces)
            expected += piece;
        EXPECT_EQ(content, expected);
        EXPECT_EQ(outcome.end, static_cast<std::int64_t>(content.size()));
        EXPECT_EQ(outcome.checksum, md5Of(content));
    }
}

// Where the digest cannot stand for the file, it is given up and the caller reads the file.
TEST(DownloadFileBufferTest, NoChecksumWhenItCannotCoverTheFile)
{
    VeloranTest::TestTempDir dir;
    const std::string old = patterned(100000, 4);

    // Not asked for.
    EXPECT_EQ(writeThrough(dir.file("plain"), 0, {old}, false).checksum, "");

    // Nothing written after the kept bytes: they are not read for a transfer that brought
    // nothing.
    writeFile(dir.file("kept"), old);
    EXPECT_EQ(writeThrough(dir.file("kept"), 50000, {}).checksum, "");

    // A write that stops before the end of an older, longer file: the digest covers only up
    // to where the writing stopped, which the end position tells.
    writeFile(dir.file("longer"), old);
    const std::string written = old.substr(0, 1000) + std::string(2000, 'y');
    const Outcome shorter = writeThrough(dir.file("longer"), 1000, {std::string(2000, 'y')});
    EXPECT_EQ(shorter.end, 3000);
    EXPECT_EQ(shorter.checksum, md5Of(written));
    EXPECT_EQ(readFile(dir.file("longer")).size(), old.size());

    // A failed write (a full disk).
    const Outcome full = writeThrough("/dev/full", 0, {old});
    EXPECT_FALSE(full.closed);
    EXPECT_EQ(full.checksum, "");
}

// A file started again from byte 0 (the server ignored the range) gets a digest of its new
// content only.
TEST(DownloadFileBufferTest, ReopeningStartsTheDigestAgain)
{
    VeloranTest::TestTempDir dir;
    const std::string path = dir.file("again");
    writeFile(path, patterned(80000, 5));
    DownloadFileBuffer buffer;
    buffer.setComputeChecksum(true);
    ASSERT_TRUE(buffer.open(path, 47232));
    writePieces(buffer, {std::string(100, 'a')});
    const std::string fresh = patterned(90000, 6);
    ASSERT_TRUE(buffer.open(path, 0, true));
    writePieces(buffer, {fresh});
    ASSERT_TRUE(buffer.close());
    EXPECT_EQ(readFile(path), fresh);
    EXPECT_EQ(buffer.checksum(), md5Of(fresh));
}

} // namespace
