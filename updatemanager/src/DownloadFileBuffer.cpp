#include "DownloadFileBuffer.h"

#include "basictools/WriteAll.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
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

bool DownloadFileBuffer::open(const std::string& path, std::int64_t position, bool truncate)
{
    close();
    mFailed = false;
    mFilePosition = position;
    setp(mBlock.data(), mBlock.data() + mBlock.size());
    mFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666);
    if (mFd < 0 || ::lseek(mFd, static_cast<off_t>(position), SEEK_SET) != static_cast<off_t>(position))
    {
        mFailed = true;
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

bool DownloadFileBuffer::writeAll(const char* data, std::size_t size)
{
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
    const bool written = writeAll(pbase(), pending);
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
    return pos_type(static_cast<off_type>(mFilePosition + (pptr() - pbase())));
}

} // namespace Veloran::UpdateManager
