#include "scanner/LocalFile.h"

#include "FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Veloran::UpdateManager
{

namespace
{

std::string systemMessage(int error)
{
    return std::generic_category().message(error);
}

} // namespace

bool readLocalFile(const std::string& path, std::size_t maxSize, std::string& text, std::string& error)
{
    // O_NONBLOCK: opening a named pipe must not wait for a writer. It has no effect on
    // reading a regular file, the only kind read here.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
    {
        error = "cannot open file: " + systemMessage(errno);
        return false;
    }
    struct stat info = {};
    if (::fstat(file.get(), &info) != 0)
    {
        error = "cannot read file: " + systemMessage(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode))
    {
        error = "not a regular file";
        return false;
    }
    const std::string tooLarge = "file larger than " + std::to_string(maxSize) + " bytes";
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxSize)
    {
        error = tooLarge;
        return false;
    }

    std::string content;
    content.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    for (;;)
    {
        // One byte more than the limit shows a file that grew while it was read.
        if (done == content.size())
            content.resize(std::min(maxSize + 1, content.size() + 65536));
        const ssize_t got = ::read(file.get(), content.data() + done, content.size() - done);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            error = "cannot read file: " + systemMessage(errno);
            return false;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
        if (done > maxSize)
        {
            error = tooLarge;
            return false;
        }
    }
    content.resize(done);
    text.swap(content);
    return true;
}

} // namespace Veloran::UpdateManager
