#include "ZipExtractor.h"

#include "DecompressErrorHandler.h"
#include "basictools/log/Log.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/Zip/Decompress.h>
#include <Poco/Zip/ZipArchive.h>
#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <vector>
#include <cstring>
#include <fstream>

namespace Veloran::UpdateManager
{

namespace
{
namespace fs = boost::filesystem;

using ErrorInfo = std::pair<const Poco::Zip::ZipLocalFileHeader, const std::string>;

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

// The Unix mode that the central directory records for each entry made on a Unix system
// (the high 16 bits of the external attributes). The decompressor reads these records but
// keeps the attributes to itself, so they are read here. A directory that cannot be read
// gives no modes; the unpack itself reports a damaged archive.
std::map<std::string, mode_t> readUnixModes(std::istream& in)
{
    constexpr std::uint32_t kEndSignature = 0x06054b50;
    constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
    constexpr std::uint32_t kEnd64Signature = 0x06064b50;
    constexpr std::uint32_t kEntrySignature = 0x02014b50;
    constexpr std::size_t kEndSize = 22;
    constexpr std::size_t kEntrySize = 46;
    constexpr int kUnixHost = 3;

    std::map<std::string, mode_t> modes;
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

// Gives each unpacked file the permission bits that the archive recorded for it on a Unix
// system, so that executables stay executable. Archives from other systems record none.
void restorePermissions(const std::map<std::string, mode_t>& modes, const Poco::Zip::Decompress::ZipMapping& mapping,
                        const fs::path& root, DecompressErrorHandler& handler)
{
    for (const auto& [name, path] : mapping)
    {
        const auto recorded = modes.find(name);
        if (recorded == modes.end())
            continue;
        const mode_t type = recorded->second & S_IFMT;
        const mode_t permissions = recorded->second & 0777;
        if (permissions == 0 || (type != 0 && type != S_IFREG))
            continue;
        const fs::path file = path.isAbsolute() ? fs::path(path.toString()) : root / path.toString();
        if (::chmod(file.c_str(), permissions) != 0)
            handler.reportFailure(name, std::string("cannot set permissions: ") + std::strerror(errno));
    }
}
} // namespace

bool unzipInstallerFile(const std::string& zipPath, const std::string& destinationDir)
{
    const std::string destination = destinationDir.empty() ? fs::path(zipPath).parent_path().string() : destinationDir;

    std::ifstream in(zipPath, std::ios::binary);
    if (!in)
    {
        VLOG_ERROR("install", "Failed to open archive " << zipPath);
        return false;
    }

    try
    {
        const fs::path requested = destination.empty() ? fs::current_path() : fs::path(destination);
        fs::create_directories(requested);
        const fs::path root = fs::canonical(requested);

        DecompressErrorHandler handler;
        {
            const Poco::Zip::ZipArchive listing(in);
            for (auto entry = listing.headerBegin(); entry != listing.headerEnd(); ++entry)
            {
                const std::string reason = refusalReason(root, entry->first);
                if (!reason.empty())
                    handler.reportFailure(entry->first, reason);
            }
        }
        if (handler.failed())
            return false;

        in.clear();
        in.seekg(0);
        Poco::Zip::Decompress decompress(in, Poco::Path::forDirectory(root.string()), false, false);
        {
            ErrorSubscription subscription(decompress, handler);
            decompress.decompressAllFiles();
        }
        restorePermissions(readUnixModes(in), decompress.mapping(), root, handler);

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
