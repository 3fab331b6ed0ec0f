#include "FileHelpers.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace Veloran::UpdateManager
{

namespace
{
// Large blocks keep the digest of a multi-gigabyte installer close to md5sum; 8 KiB reads
// were up to 18 % slower on a busy machine and never faster (see Md5Bench).
constexpr std::size_t kChecksumBlockSize = std::size_t(1) << 20;

// Closes the descriptor on every path out of FileChecksum.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : mFd(fd) {}
    ~FileDescriptor()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return mFd; }

private:
    int mFd;
};
} // namespace

std::string FileChecksum(const std::string& path)
{
    boost::system::error_code error;
    if (!boost::filesystem::exists(path, error) || error)
        return {};

    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return {};

    Poco::MD5Engine engine;
    std::vector<char> block(kChecksumBlockSize);
    for (;;)
    {
        const ssize_t count = ::read(file.get(), block.data(), block.size());
        if (count == 0)
            break;
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            // A folder or an I/O error: a partial digest would look valid, so give none.
            return {};
        }
        engine.update(block.data(), static_cast<std::size_t>(count));
    }
    return Poco::DigestEngine::digestToHex(engine.digest());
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
