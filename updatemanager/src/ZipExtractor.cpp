#include "ZipExtractor.h"

#include "DecompressErrorHandler.h"
#include "FileDescriptor.h"
#include "basictools/WriteAll.h"
#include "basictools/log/Log.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/Zip/Decompress.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipStream.h>
#include <boost/filesystem.hpp>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

namespace Veloran::UpdateManager
{

namespace
{
namespace fs = boost::filesystem;

using ErrorInfo = std::pair<const Poco::Zip::ZipLocalFileHeader, const std::string>;
using EntryModes = std::map<std::string, mode_t>;

// Ends the whole unpack: the archive exceeds a limit, so no later entry may be written.
class LimitExceeded : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Keeps the error notification connected exactly as long as the decompressor runs, even when
// it throws.
class ErrorSubscription
{
public:
    ErrorSubscription(Poco::Zip::Decompress& decompress, DecompressErrorHandler& handler)
        : mDecompress(decompress), mHandler(handler)
    {
        mDecompress.EError += Poco::Delegate<DecompressErrorHandler, ErrorInfo>(&mHandler, &DecompressErrorHandler::onError);
    }
    ~ErrorSubscription()
    {
        mDecompress.EError -= Poco::Delegate<DecompressErrorHandler, ErrorInfo>(&mHandler, &DecompressErrorHandler::onError);
    }
    ErrorSubscription(const ErrorSubscription&) = delete;
    ErrorSubscription& operator=(const ErrorSubscription&) = delete;

private:
    Poco::Zip::Decompress& mDecompress;
    DecompressErrorHandler& mHandler;
};

bool isInside(const fs::path& root, const fs::path& candidate)
{
    const std::string rootText = root.string();
    const std::string text = candidate.string();
    if (rootText == "/" || text == rootText)
        return true;
    return text.compare(0, rootText.size() + 1, rootText + "/") == 0;
}

std::vector<std::string> splitName(const std::string& name)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : name)
    {
        if (c == '/' || c == '\\')
        {
            parts.push_back(part);
            part.clear();
        }
        else
            part += c;
    }
    parts.push_back(part);
    return parts;
}

// Why an entry must not be unpacked into root (a canonical folder); empty when it may. The
// decompressor refuses some of these names itself, but throws out of the whole unpack for a
// bad folder entry and follows symbolic links already present in the destination, so every
// entry is checked before anything is written.
std::string refusalReason(const fs::path& root, const std::string& name)
{
    if (name.empty())
        return "empty entry name";
    if (name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':'))
        return "absolute entry name";
    for (const auto& part : splitName(name))
    {
        if (part == "..")
            return "entry name leads outside the destination";
    }

    // Walk the existing part of the entry's path; what does not exist yet is created by the
    // unpack itself, which writes only plain folders and files.
    fs::path current = root;
    for (const auto& part : splitName(name))
    {
        if (part.empty() || part == ".")
            continue;
        current /= part;
        boost::system::error_code error;
        const fs::file_status status = fs::symlink_status(current, error);
        if (status.type() == fs::file_not_found)
            break;
        if (error)
            return "cannot inspect " + current.string() + ": " + error.message();
        if (status.type() == fs::symlink_file)
        {
            const fs::path target = fs::canonical(current, error);
            if (error)
                return "symbolic link " + current.string() + " has no target";
            if (!isInside(root, target))
                return "symbolic link " + current.string() + " leads outside the destination";
            current = target;
        }
    }
    return {};
}

std::uint32_t readLittleEndian(const unsigned char* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

std::uint64_t readLittleEndian64(const unsigned char* bytes)
{
    return (static_cast<std::uint64_t>(readLittleEndian(bytes + 4, 4)) << 32) | readLittleEndian(bytes, 4);
}

bool readAt(std::istream& in, std::uint64_t offset, unsigned char* buffer, std::size_t count)
{
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in.gcount()) == count;
}

// The archive file as POCO's zip parser reads it. The parser takes the length of a zip64 end
// record from the archive and allocates that many bytes before it reads them, so a few bytes
// could make it ask for terabytes. This buffer does not hand out a length that runs past the
// end of the file: the read comes up short and the parser reports a damaged archive. (The
// parser reads that 8-byte length on its own, right after the record's signature.)
class ArchiveFileBuffer : public std::filebuf
{
public:
    bool openArchive(const std::string& path)
    {
        mPeek.open(path, std::ios::binary);
        return open(path, std::ios::in | std::ios::binary) != nullptr && mPeek.is_open();
    }

protected:
    std::streamsize xsgetn(char* data, std::streamsize count) override
    {
        if (count == kLengthSize && zip64LengthBeyondEnd())
            return 0;
        return std::filebuf::xsgetn(data, count);
    }

private:
    static constexpr std::streamsize kLengthSize = 8;

    bool zip64LengthBeyondEnd()
    {
        constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
        const std::streamoff position = seekoff(0, std::ios_base::cur, std::ios_base::in);
        unsigned char signature[4];
        if (position < 4 || !readAt(mPeek, static_cast<std::uint64_t>(position) - 4, signature, sizeof(signature))
            || readLittleEndian(signature, 4) != kZip64EndSignature)
            return false;
        // A length cut short by the end of the file counts too: the parser would take the
        // bytes it got for the low end of a length and whatever it held before for the rest.
        unsigned char length[kLengthSize];
        if (!readAt(mPeek, static_cast<std::uint64_t>(position), length, sizeof(length)))
            return true;
        mPeek.seekg(0, std::ios::end);
        const auto size = static_cast<std::uint64_t>(mPeek.tellg());
        return readLittleEndian64(length) > size - static_cast<std::uint64_t>(position + kLengthSize);
    }

    std::ifstream mPeek;
};

// The Unix mode that the central directory records for each entry made on a Unix system
// (the high 16 bits of the external attributes). The decompressor reads these records but
// keeps the attributes to itself, so they are read here. A directory that cannot be read
// gives no modes; the unpack itself reports a damaged archive.
EntryModes readUnixModes(std::istream& in)
{
    constexpr std::uint32_t kEndSignature = 0x06054b50;
    constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
    constexpr std::uint32_t kEnd64Signature = 0x06064b50;
    constexpr std::uint32_t kEntrySignature = 0x02014b50;
    constexpr std::size_t kEndSize = 22;
    constexpr std::size_t kEntrySize = 46;
    constexpr int kUnixHost = 3;

    EntryModes modes;
    in.clear();
    in.seekg(0, std::ios::end);
    const std::uint64_t fileSize = static_cast<std::uint64_t>(in.tellg());
    if (fileSize < kEndSize)
        return modes;

    // The end record sits at the end, followed only by a comment of at most 65535 bytes.
    const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, kEndSize + 0xFFFF);
    std::vector<unsigned char> tail(tailSize);
    if (!readAt(in, fileSize - tailSize, tail.data(), tail.size()))
        return modes;
    std::size_t end = tailSize - kEndSize + 1;
    do
    {
        --end;
    } while (end > 0 && readLittleEndian(&tail[end], 4) != kEndSignature);
    if (readLittleEndian(&tail[end], 4) != kEndSignature)
        return modes;

    std::uint64_t entries = readLittleEndian(&tail[end + 10], 2);
    std::uint64_t offset = readLittleEndian(&tail[end + 16], 4);
    if (offset == 0xFFFFFFFF || entries == 0xFFFF)
    {
        unsigned char locator[20];
        unsigned char end64[56];
        const std::uint64_t endOffset = fileSize - tailSize + end;
        if (endOffset < sizeof(locator) || !readAt(in, endOffset - sizeof(locator), locator, sizeof(locator))
            || readLittleEndian(locator, 4) != kEnd64LocatorSignature
            || !readAt(in, readLittleEndian64(locator + 8), end64, sizeof(end64))
            || readLittleEndian(end64, 4) != kEnd64Signature)
            return modes;
        entries = readLittleEndian64(end64 + 32);
        offset = readLittleEndian64(end64 + 48);
    }

    unsigned char header[kEntrySize];
    for (std::uint64_t i = 0; i < entries; ++i)
    {
        if (!readAt(in, offset, header, sizeof(header)) || readLittleEndian(header, 4) != kEntrySignature)
            break;
        const std::size_t nameLength = readLittleEndian(header + 28, 2);
        const std::size_t extraLength = readLittleEndian(header + 30, 2);
        const std::size_t commentLength = readLittleEndian(header + 32, 2);
        std::string name(nameLength, '\0');
        in.read(name.data(), static_cast<std::streamsize>(nameLength));
        if (static_cast<std::size_t>(in.gcount()) != nameLength)
            break;
        if (header[5] == kUnixHost)
            modes[name] = static_cast<mode_t>(readLittleEndian(header + 38, 4) >> 16);
        offset += kEntrySize + nameLength + extraLength + commentLength;
    }
    return modes;
}


// Why a symbolic link in linkFolder (a canonical folder inside root) must not point at
// target; empty when it may. The target must be relative, climb with ".." only at its start
// and not above root, and name only plain parts after that: then the link resolves inside
// root from its own folder whatever the parts it names turn out to be, since every other
// link in root obeys the same rule and real folders cannot be replaced by links.
std::string linkTargetRefusal(const fs::path& root, const fs::path& linkFolder, const std::string& target)
{
    if (target.empty() || target.find('\0') != std::string::npos)
        return "symbolic link without a valid target";
    if (target.size() > kMaxLinkTargetLength)
        return "symbolic link target longer than " + std::to_string(kMaxLinkTargetLength) + " characters";
    if (target.front() == '/')
        return "symbolic link to an absolute path";

    std::size_t climbs = 0;
    bool named = false;
    std::string::size_type start = 0;
    while (start <= target.size())
    {
        const auto slash = target.find('/', start);
        const std::string part = target.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? target.size() + 1 : slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part != "..")
            named = true;
        else if (named)
            return "symbolic link target climbs with \"..\" after a name";
        else
            ++climbs;
    }

    if (!isInside(root, linkFolder))
        return "symbolic link outside the destination";
    std::size_t depth = 0;
    for (const fs::path& part : linkFolder.lexically_relative(root))
    {
        if (!part.empty() && part != ".")
            ++depth;
    }
    if (climbs > depth)
        return "symbolic link leads outside the destination";
    return {};
}

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                         : a * b;
}

// How many bytes one unpack may write: bounded by a multiple of the archive's size and by
// the free space of the destination less a reserve.
class UnpackBudget
{
public:
    UnpackBudget(std::uint64_t archiveSize, const fs::path& root, const UnzipLimits& limits)
        : mRatio(limits.mMaxRatio), mRatioBound(saturatingProduct(archiveSize, limits.mMaxRatio)),
          mReserve(limits.mFreeSpaceReserve)
    {
        if (limits.mFreeSpace)
            mFreeSpace = *limits.mFreeSpace;
        else
        {
            // A file system that cannot tell its free space is bounded by the ratio alone.
            boost::system::error_code error;
            const fs::space_info space = fs::space(root, error);
            mFreeSpace = error ? std::numeric_limits<std::uint64_t>::max() : space.available;
        }
        mSpaceBound = mFreeSpace > mReserve ? mFreeSpace - mReserve : 0;
    }

    // Why `total` unpacked bytes are too many; empty when they fit.
    std::string excess(std::uint64_t total) const
    {
        if (total > mRatioBound)
            return "unpacked size exceeds " + std::to_string(mRatioBound) + " bytes, " + std::to_string(mRatio)
                   + " times the archive's size";
        if (total > mSpaceBound)
            return "unpacked size exceeds " + std::to_string(mSpaceBound) + " bytes, the free space of the destination ("
                   + std::to_string(mFreeSpace) + " bytes) less " + std::to_string(mReserve) + " bytes kept free";
        return {};
    }

private:
    std::uint64_t mRatio;
    std::uint64_t mRatioBound;
    std::uint64_t mReserve;
    std::uint64_t mFreeSpace = 0;
    std::uint64_t mSpaceBound = 0;
};

std::string entryCountExcess(std::uint64_t count, std::uint64_t maxEntries)
{
    return count > maxEntries ? "archive holds more than " + std::to_string(maxEntries) + " entries" : std::string();
}

// A new file or link under a temporary name beside its final one, so that the final name
// gets the whole new entry or keeps what it had. Removed unless it was moved into place.
class PendingEntry
{
public:
    explicit PendingEntry(fs::path folder) : mFolder(std::move(folder)) {}
    ~PendingEntry()
    {
        if (mFd >= 0)
            ::close(mFd);
        if (!mPath.empty())
            ::unlink(mPath.c_str());
    }
    PendingEntry(const PendingEntry&) = delete;
    PendingEntry& operator=(const PendingEntry&) = delete;

    // A new file with these permission bits, less the process's umask. False with errno set.
    bool createFile(mode_t permissions)
    {
        return createUnique([this, permissions](const std::string& path) {
            mFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
            return mFd >= 0;
        });
    }
    bool createLink(const std::string& target)
    {
        return createUnique([&target](const std::string& path) { return ::symlink(target.c_str(), path.c_str()) == 0; });
    }

    bool write(const char* data, std::size_t size) { return writeAll(mFd, data, size); }

    // Closes the file, if any, and moves the entry to its final name, replacing a file or link
    // there (never following it). False with errno set.
    bool moveTo(const fs::path& path)
    {
        if (mFd >= 0)
        {
            const int closed = ::close(mFd);
            mFd = -1;
            if (closed != 0)
                return false;
        }
        if (::rename(mPath.c_str(), path.c_str()) != 0)
            return false;
        mPath.clear();
        return true;
    }

private:
    template <typename Create> bool createUnique(Create create)
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const std::string candidate = (mFolder / fs::unique_path(".veloran-unzip-%%%%%%%%%%%%")).string();
            if (create(candidate))
            {
                mPath = candidate;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    fs::path mFolder;
    std::string mPath;
    int mFd = -1;
};

// POCO's decompressor, with each entry written by us: within the destination, within the
// limits, with the recorded permission bits through the umask, links as links, and every
// file complete or not at all. Failures reach the decompressor's error notification as the
// decompressor's own do; a limit ends the whole unpack by throwing LimitExceeded.
class BoundedDecompress : public Poco::Zip::Decompress
{
public:
    // archive: the archive file opened for reading, size bytes long, for the stored entries.
    BoundedDecompress(std::istream& in, const fs::path& root, EntryModes modes, const UnzipLimits& limits,
                      const UnpackBudget& budget, int archive, std::uint64_t archiveSize)
        : Poco::Zip::Decompress(in, Poco::Path::forDirectory(root.string()), false, false), mRoot(root),
          mModes(std::move(modes)), mMaxEntries(limits.mMaxEntries), mBudget(budget), mArchive(archive),
          mArchiveSize(archiveSize)
    {
    }

    bool handleZipEntry(std::istream& zipStream, const Poco::Zip::ZipLocalFileHeader& header) override
    {
        const std::string& name = header.getFileName();
        const std::string tooMany = entryCountExcess(++mEntries, mMaxEntries);
        if (!tooMany.empty())
            throw LimitExceeded(tooMany);
        try
        {
            const std::string reason = refusalReason(mRoot, name);
            if (!reason.empty())
                return fail(header, reason);
            if (header.isDirectory())
                return Poco::Zip::Decompress::handleZipEntry(zipStream, header);
            if (name.back() == '/')
                return fail(header, "folder entry with content");
            if (!header.hasSupportedCompressionMethod())
                return fail(header, "Unsupported compression method for entry " + name);

            const fs::path path = mRoot / name;
            fs::create_directories(path.parent_path());
            const auto recorded = mModes.find(name);
            const mode_t mode = recorded != mModes.end() ? recorded->second : 0;
            if ((mode & S_IFMT) == S_IFLNK)
                return unpackLink(zipStream, header, path);
            // Files made on other systems record no permissions: readable and writable, as
            // the umask allows.
            const mode_t permissions = (mode & 0777) != 0 ? mode & 0777 : 0666;
            if (header.getCompressionMethod() == Poco::Zip::ZipCommon::CM_STORE && !header.isEncrypted()
                && !header.searchCRCAndSizesAfterData())
                return unpackStoredFile(zipStream, header, path, permissions);
            return unpackFile(zipStream, header, path, permissions);
        }
        catch (const LimitExceeded&)
        {
            throw;
        }
        catch (const Poco::Exception& error)
        {
            return fail(header, "Exception: " + error.displayText());
        }
        catch (const std::exception& error)
        {
            return fail(header, std::string("Exception: ") + error.what());
        }
    }

private:
    bool unpackFile(std::istream& zipStream, const Poco::Zip::ZipLocalFileHeader& header, const fs::path& path,
                    mode_t permissions)
    {
        PendingEntry file(path.parent_path());
        if (!file.createFile(permissions))
            return fail(header, "cannot create a file beside " + path.string() + ": " + std::strerror(errno));

        Poco::Zip::ZipInputStream data(zipStream, header, false);
        char* const buffer = block();
        std::uint64_t size = 0;
        for (;;)
        {
            data.read(buffer, static_cast<std::streamsize>(kBlockSize));
            const auto count = static_cast<std::size_t>(data.gcount());
            if (count == 0)
                break;
            size += count;
            if (!writeCounted(file, buffer, count))
                return fail(header, "cannot write beside " + path.string() + ": " + std::strerror(errno));
        }
        if (data.bad() || !data.crcValid())
            return fail(header, "CRC mismatch. Corrupt file: " + path.string());
        // Sizes that follow the data are not in the header; the checksum covers those entries.
        if (!header.searchCRCAndSizesAfterData() && size != header.getUncompressedSize())
            return fail(header, "Filesizes do not match. Corrupt file: " + path.string());
        if (!file.moveTo(path))
            return fail(header, "cannot replace " + path.string() + ": " + std::strerror(errno));
        return unpacked(header);
    }

    // A stored entry whose sizes and checksum the header gives: its bytes are copied straight
    // from the archive file in large blocks. The decompressor's stream would hand them over
    // 1 KiB at a time through several layers, which made unpacking a large installer slower
    // than unzip. The checks are the same: the sizes agree, the data lies within the archive,
    // the CRC matches, and the written total keeps within the limits.
    bool unpackStoredFile(std::istream& zipStream, const Poco::Zip::ZipLocalFileHeader& header, const fs::path& path,
                          mode_t permissions)
    {
        const std::streamoff start = zipStream.tellg();
        const std::uint64_t size = header.getUncompressedSize();
        if (start < 0 || header.getCompressedSize() != size)
            return fail(header, "Filesizes do not match. Corrupt file: " + path.string());
        const auto offset = static_cast<std::uint64_t>(start);
        if (offset > mArchiveSize || size > mArchiveSize - offset)
            return fail(header, "Data runs past the end of the archive. Corrupt file: " + path.string());
        // The decompressor goes on after the entry's data, whatever happens to the entry.
        struct SkipData
        {
            std::istream& stream;
            std::streamoff end;
            ~SkipData()
            {
                stream.clear();
                stream.seekg(end);
            }
        } skip{zipStream, start + static_cast<std::streamoff>(size)};

        PendingEntry file(path.parent_path());
        if (!file.createFile(permissions))
            return fail(header, "cannot create a file beside " + path.string() + ": " + std::strerror(errno));
        char* const buffer = block();
        uLong crc = crc32(0, nullptr, 0);
        for (std::uint64_t done = 0; done < size;)
        {
            const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kBlockSize));
            const ssize_t count = ::pread(mArchive, buffer, wanted, static_cast<off_t>(offset + done));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return fail(header, "cannot read the archive for " + path.string() + ": "
                                        + (count < 0 ? std::strerror(errno) : "unexpected end"));
            const auto got = static_cast<std::size_t>(count);
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(got));
            done += got;
            if (!writeCounted(file, buffer, got))
                return fail(header, "cannot write beside " + path.string() + ": " + std::strerror(errno));
        }
        if (crc != header.getCRC())
            return fail(header, "CRC mismatch. Corrupt file: " + path.string());
        if (!file.moveTo(path))
            return fail(header, "cannot replace " + path.string() + ": " + std::strerror(errno));
        return unpacked(header);
    }

    // Writes unpacked bytes to the entry's file. They are counted against the limits as they
    // are written, since the sizes in the headers can lie; a limit ends the whole unpack.
    bool writeCounted(PendingEntry& file, const char* data, std::size_t count)
    {
        mWritten += count;
        const std::string excess = mBudget.excess(mWritten);
        if (!excess.empty())
            throw LimitExceeded(excess);
        return file.write(data, count);
    }

    // The copy buffer, allocated once for the whole unpack.
    char* block()
    {
        if (mBlock.empty())
            mBlock.resize(kBlockSize);
        return mBlock.data();
    }

    bool unpackLink(std::istream& zipStream, const Poco::Zip::ZipLocalFileHeader& header, const fs::path& path)
    {
        Poco::Zip::ZipInputStream data(zipStream, header, false);
        // One character more than a target may have, to tell a long one.
        std::string target(kMaxLinkTargetLength + 1, '\0');
        data.read(target.data(), static_cast<std::streamsize>(target.size()));
        target.resize(static_cast<std::size_t>(data.gcount()));
        if (target.size() <= kMaxLinkTargetLength && (data.bad() || !data.crcValid()))
            return fail(header, "CRC mismatch. Corrupt file: " + path.string());

        const std::string reason = linkTargetRefusal(mRoot, fs::canonical(path.parent_path()), target);
        if (!reason.empty())
            return fail(header, reason);
        PendingEntry link(path.parent_path());
        if (!link.createLink(target) || !link.moveTo(path))
            return fail(header, "cannot create the symbolic link " + path.string() + ": " + std::strerror(errno));
        return unpacked(header);
    }

    bool fail(const Poco::Zip::ZipLocalFileHeader& header, const std::string& message)
    {
        ErrorInfo info(header, message);
        EError.notify(this, info);
        return false;
    }

    bool unpacked(const Poco::Zip::ZipLocalFileHeader& header)
    {
        std::pair<const Poco::Zip::ZipLocalFileHeader, const Poco::Path> info(header, Poco::Path(header.getFileName()));
        EOk.notify(this, info);
        return true;
    }

    const fs::path mRoot;
    const EntryModes mModes;
    const std::uint64_t mMaxEntries;
    const UnpackBudget mBudget;
    const int mArchive;
    const std::uint64_t mArchiveSize;
    std::uint64_t mEntries = 0;
    std::uint64_t mWritten = 0;
    static constexpr std::size_t kBlockSize = std::size_t(1) << 20;
    std::vector<char> mBlock;
};

// Refuses, before anything is written, an archive whose directory already shows an entry
// that may not be unpacked or a limit that is exceeded. False after the log lines.
bool listingAccepted(std::istream& in, const std::string& zipPath, const fs::path& root, const UnzipLimits& limits,
                     const UnpackBudget& budget, DecompressErrorHandler& handler)
{
    const Poco::Zip::ZipArchive listing(in);
    std::uint64_t count = 0;
    std::uint64_t declared = 0;
    for (auto entry = listing.headerBegin(); entry != listing.headerEnd(); ++entry)
    {
        ++count;
        declared += std::min(entry->second.getUncompressedSize(), std::numeric_limits<std::uint64_t>::max() - declared);
        const std::string reason = refusalReason(root, entry->first);
        if (!reason.empty())
            handler.reportFailure(entry->first, reason);
    }
    std::string excess = entryCountExcess(count, limits.mMaxEntries);
    if (excess.empty())
        excess = budget.excess(declared);
    if (!excess.empty())
    {
        VLOG_ERROR("install", "Failed to decompress archive " << zipPath << ": " << excess);
        return false;
    }
    return !handler.failed();
}
} // namespace

bool unzipInstallerFile(const std::string& zipPath, const std::string& destinationDir, const UnzipLimits& limits)
{
    const std::string destination = destinationDir.empty() ? fs::path(zipPath).parent_path().string() : destinationDir;

    ArchiveFileBuffer archive;
    std::istream in(&archive);
    if (!archive.openArchive(zipPath))
    {
        VLOG_ERROR("install", "Failed to open archive " << zipPath);
        return false;
    }

    try
    {
        const fs::path requested = destination.empty() ? fs::current_path() : fs::path(destination);
        fs::create_directories(requested);
        const fs::path root = fs::canonical(requested);

        in.seekg(0, std::ios::end);
        const auto archiveSize = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
        const UnpackBudget budget(archiveSize, root, limits);
        in.seekg(0);

        DecompressErrorHandler handler;
        if (!listingAccepted(in, zipPath, root, limits, budget, handler))
            return false;
        EntryModes modes = readUnixModes(in);

        in.clear();
        in.seekg(0);
        const FileDescriptor archiveFile(::open(zipPath.c_str(), O_RDONLY | O_CLOEXEC));
        if (archiveFile.get() < 0)
        {
            VLOG_ERROR("install", "Failed to open archive " << zipPath);
            return false;
        }
        BoundedDecompress decompress(in, root, std::move(modes), limits, budget, archiveFile.get(), archiveSize);
        {
            ErrorSubscription subscription(decompress, handler);
            decompress.decompressAllFiles();
        }

        if (handler.failed())
            return false;
        if (decompress.mapping().empty())
        {
            VLOG_ERROR("install", "Archive contains no zip entries: " << zipPath);
            return false;
        }
        return true;
    }
    catch (const Poco::Exception& error)
    {
        VLOG_ERROR("install", "Failed to decompress archive " << zipPath << ": " << error.displayText());
    }
    catch (const std::exception& error)
    {
        VLOG_ERROR("install", "Failed to decompress archive " << zipPath << ": " << error.what());
    }
    return false;
}

} // namespace Veloran::UpdateManager
