#include "DownloadFileBuffer.h"

#include "FileHelpers.h"
#include "basictools/WriteAll.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>

namespace Veloran::UpdateManager
{

DownloadFileBuffer::DownloadFileBuffer() : mBlock(kBlockSize)
{
    setp(mBlock.data(), mBlock.data() + mBlock.size());
}

DownloadFileBuffer::~DownloadFileBuffer()
{
    close();
}

void DownloadFileBuffer::setComputeChecksum(bool compute)
{
    mComputeChecksum = compute;
}

bool DownloadFileBuffer::open(const std::string& path, std::int64_t position, bool truncate)
{
    close();
    mFailed = false;
    mFilePosition = position;
    setp(mBlock.data(), mBlock.data() + mBlock.size());
    mDigest.reset();
    mDigestUsable = mComputeChecksum;
    mKeptBytes = position;
    // The kept bytes are read back into the digest, so the file is opened for reading too.
    // A file that may be written but not read gets no digest: the caller then reads it.
    const int flags = O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    mFd = mComputeChecksum ? ::open(path.c_str(), O_RDWR | flags, 0666) : -1;
    if (mFd < 0)
    {
        mDigestUsable = false;
        mFd = ::open(path.c_str(), O_WRONLY | flags, 0666);
    }
    if (mFd < 0 || ::lseek(mFd, static_cast<off_t>(position), SEEK_SET) != static_cast<off_t>(position))
    {
        mFailed = true;
        mDigestUsable = false;
        return false;
    }
    return true;
}

bool DownloadFileBuffer::close()
{
    if (mFd < 0)
        return !mFailed;
    const bool flushed = flushPending();
    if (::close(mFd) != 0)
        mFailed = true;
    mFd = -1;
    return flushed && !mFailed;
}

std::string DownloadFileBuffer::checksum()
{
    // Kept bytes not yet in the digest mean that nothing was written after them; they
    // are read only for a file that gets new bytes, never for a transfer that failed early.
    if (mFd >= 0 || mFailed || !mDigestUsable || mKeptBytes > 0)
        return {};
    mDigestUsable = false;
    return mDigest.hexDigest();
}

std::int64_t DownloadFileBuffer::endPosition() const
{
    return mFilePosition + (pptr() - pbase());
}

void DownloadFileBuffer::digestKeptBytes()
{
    if (!mDigestUsable || mKeptBytes == 0 || mFd < 0)
        return;
    mDigestUsable = AddFileBytes(mFd, mKeptBytes, mDigest);
    mKeptBytes = 0;
}

bool DownloadFileBuffer::writeAll(const char* data, std::size_t size)
{
    digestKeptBytes();
    if (mDigestUsable)
        mDigest.update(data, size);
    if (!Veloran::writeAll(mFd, data, size))
        return false;
    mFilePosition += static_cast<std::int64_t>(size);
    return true;
}

bool DownloadFileBuffer::flushPending()
{
    if (mFailed || mFd < 0)
    {
        mFailed = true;
        return false;
    }
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    const bool written = pending == 0 || writeAll(pbase(), pending);
    setp(mBlock.data(), mBlock.data() + mBlock.size());
    mFailed = !written;
    return written;
}

DownloadFileBuffer::int_type DownloadFileBuffer::overflow(int_type character)
{
    if (mFailed || !flushPending())
        return traits_type::eof();
    if (!traits_type::eq_int_type(character, traits_type::eof()))
    {
        *pptr() = traits_type::to_char_type(character);
        pbump(1);
    }
    return traits_type::not_eof(character);
}

std::streamsize DownloadFileBuffer::xsputn(const char* data, std::streamsize count)
{
    if (mFailed)
        return 0;
    if (static_cast<std::size_t>(count) >= kDirectWriteSize)
    {
        // Copying a large chunk into the block first would only cost time.
        if (!flushPending())
            return 0;
        if (!writeAll(data, static_cast<std::size_t>(count)))
        {
            mFailed = true;
            return 0;
        }
        return count;
    }
    std::streamsize done = 0;
    while (done < count)
    {
        if (pptr() == epptr() && !flushPending())
            return done;
        const std::streamsize room = epptr() - pptr();
        const std::streamsize part = std::min(room, count - done);
        std::memcpy(pptr(), data + done, static_cast<std::size_t>(part));
        pbump(static_cast<int>(part));
        done += part;
    }
    return done;
}

int DownloadFileBuffer::sync()
{
    return flushPending() ? 0 : -1;
}

DownloadFileBuffer::pos_type DownloadFileBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                         std::ios_base::openmode which)
{
    // Only the query of the put position is supported; the transfer never moves it.
    if (offset != 0 || direction != std::ios_base::cur || (which & std::ios_base::out) == 0 || mFailed)
        return pos_type(off_type(-1));
    return pos_type(static_cast<off_type>(endPosition()));
}

} // namespace Veloran::UpdateManager
