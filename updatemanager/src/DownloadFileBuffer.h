#pragma once

#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

namespace Veloran::UpdateManager
{

// The output side of a download file: a stream buffer over a file descriptor that collects
// the 8 KiB chunks of a transfer and writes them in large blocks, and that reports its put
// position without asking the system. A standard file stream writes every chunk of that
// size straight through and seeks to learn its position, two system calls per chunk, which
// keeps the downloader well behind other clients on a fast link. The memory used is the
// fixed block size, whatever the file size.
//
// The file is opened for writing at a given position, normally without truncation, so a
// resumed download overwrites only from there. Used by one thread (the download task).
class DownloadFileBuffer : public std::streambuf
{
public:
    static constexpr std::size_t kBlockSize = 256 * 1024;

    DownloadFileBuffer();
    ~DownloadFileBuffer() override;
    DownloadFileBuffer(const DownloadFileBuffer&) = delete;
    DownloadFileBuffer& operator=(const DownloadFileBuffer&) = delete;

    // Opens (creating if needed) the file and places the put position at position. The file
    // is truncated only when truncate is set: a resumed download keeps what lies before the
    // position. False when the file cannot be opened or the position cannot be set; every
    // write then fails.
    bool open(const std::string& path, std::int64_t position, bool truncate = false);
    // Writes what is pending and closes the file. False when a write or the close failed,
    // including an earlier write that the stream already reported.
    bool close();

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;

private:
    bool flushPending();
    bool writeAll(const char* data, std::size_t size);

    int mFd = -1;
    bool mFailed = false;
    // File position of the first pending byte.
    std::int64_t mFilePosition = 0;
    std::vector<char> mBlock;
};

} // namespace Veloran::UpdateManager
