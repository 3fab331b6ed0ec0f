#pragma once

#include "Md5Digest.h"

#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

namespace Veloran::UpdateManager
{

// The output side of a download file: a stream buffer over a file descriptor that collects
// the small chunks of a transfer and writes them in large blocks, writes large chunks as they
// come, and reports its put position without asking the system. A standard file stream
// writes every chunk straight through and seeks to learn its position, two system calls per
// chunk, which keeps the downloader well behind other clients on a fast link. The memory used
// is the fixed block size, whatever the file size.
//
// On request it also computes the MD5 of the file while the bytes are written, so that a
// finished download need not be read again to be checked. The file is opened for writing at
// a given position, normally without truncation, so a resumed download overwrites only from
// there; the bytes it keeps before that position are read into the digest before the first
// byte written after them. Used by one thread (the download task).
class DownloadFileBuffer : public std::streambuf
{
public:
    static constexpr std::size_t kBlockSize = 256 * 1024;
    // Chunks at least this large are written without being copied into the block.
    static constexpr std::size_t kDirectWriteSize = 64 * 1024;

    DownloadFileBuffer();
    ~DownloadFileBuffer() override;
    DownloadFileBuffer(const DownloadFileBuffer&) = delete;
    DownloadFileBuffer& operator=(const DownloadFileBuffer&) = delete;

    // Whether the files opened from now on get their MD5 computed (off by default).
    void setComputeChecksum(bool compute);
    // Opens (creating if needed) the file and places the put position at position. The file
    // is truncated only when truncate is set: a resumed download keeps what lies before the
    // position. False when the file cannot be opened or the position cannot be set; every
    // write then fails.
    bool open(const std::string& path, std::int64_t position, bool truncate = false);
    // Writes what is pending and closes the file. False when a write or the close failed,
    // including an earlier write that the stream already reported.
    bool close();
    // Once closed: the MD5 of the file's first endPosition() bytes, as 32 lower-case
    // hexadecimal characters. Empty when it was not asked for, when a write failed, when a
    // kept byte could not be read, or when nothing was written after the kept bytes (they
    // are read only for a file that gets new bytes). It is the file's checksum only when the
    // file is no longer than endPosition(): a write that stops short of an older, longer
    // file's end leaves bytes behind that it does not cover.
    std::string checksum();
    // The position after the last byte written (the put position).
    std::int64_t endPosition() const;

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;

private:
    bool flushPending();
    // Writes the bytes at the file position, adding them to the digest.
    bool writeAll(const char* data, std::size_t size);
    // Reads the bytes kept before the start position into the digest, once.
    void digestKeptBytes();

    int mFd = -1;
    bool mFailed = false;
    // File position of the first pending byte.
    std::int64_t mFilePosition = 0;
    std::vector<char> mBlock;

    bool mComputeChecksum = false;
    // The digest covers the file from byte 0 up to mFilePosition, once mKeptBytes is 0.
    bool mDigestUsable = false;
    // Bytes before the start position still to be read into the digest.
    std::int64_t mKeptBytes = 0;
    Md5Digest mDigest;
};

} // namespace Veloran::UpdateManager
