#include "FileHelpers.h"

#include "FileDescriptor.h"
#include "Md5Digest.h"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace Veloran::UpdateManager
{

namespace
{
// Large blocks keep the digest of a multi-gigabyte installer close to md5sum; 8 KiB reads
// were up to 18 % slower on a busy machine and never faster (see Md5Bench).
constexpr std::size_t kChecksumBlockSize = std::size_t(1) << 20;
} // namespace

bool AddFileBytes(int fd, std::int64_t length, Md5Digest& digest)
{
    std::vector<char> block(kChecksumBlockSize);
    std::int64_t offset = 0;
    while (length < 0 || offset < length)
    {
        const std::size_t wanted =
            length < 0 ? block.size()
                       : static_cast<std::size_t>(std::min<std::int64_t>(length - offset, static_cast<std::int64_t>(block.size())));
        const ssize_t count = ::pread(fd, block.data(), wanted, static_cast<off_t>(offset));
        if (count == 0)
            return length < 0;
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            // A folder or an I/O error: a partial digest would look valid, so give none.
            return false;
        }
        digest.update(block.data(), static_cast<std::size_t>(count));
        offset += count;
    }
    return true;
}

std::string FileChecksum(const std::string& path)
{
    boost::system::error_code error;
    if (!boost::filesystem::exists(path, error) || error)
        return {};

    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return {};

    Md5Digest digest;
    if (!AddFileBytes(file.get(), -1, digest))
        return {};
    return digest.hexDigest();
}

std::int64_t FileSize(const std::string& path)
{
    boost::system::error_code error;
    if (!boost::filesystem::is_regular_file(path, error) || error)
        return 0;
    const boost::uintmax_t size = boost::filesystem::file_size(path, error);
    if (error)
        return 0;
    return static_cast<std::int64_t>(size);
}

} // namespace Veloran::UpdateManager
