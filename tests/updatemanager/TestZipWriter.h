#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace VeloranTest
{

// Writes small zip archives byte by byte (entries stored, or deflated on request), so that
// tests control every entry name, recorded Unix mode and declared size, including hostile
// ones that zip tools refuse to produce.
class TestZipWriter
{
public:
    // mode: the Unix st_mode recorded in the central directory (0 = made on a non-Unix host).
    void addFile(const std::string& name, const std::string& content, std::uint32_t mode = 0100644)
    {
        mEntries.push_back({name, content, mode, false, std::nullopt, false});
    }
    void addDirectory(const std::string& name) { mEntries.push_back({name, "", 040755, false, std::nullopt, false}); }
    // A symbolic link as zip tools on Unix store it: the target is the entry's content.
    void addSymlink(const std::string& name, const std::string& target)
    {
        mEntries.push_back({name, target, 0120777, false, std::nullopt, false});
    }
    // A deflated file; declaredSize, when given, is the uncompressed size the headers claim.
    void addDeflatedFile(const std::string& name, const std::string& content,
                         std::optional<std::uint32_t> declaredSize = std::nullopt)
    {
        mEntries.push_back({name, content, 0100644, true, declaredSize, false});
    }
    // A stored file whose headers claim another checksum, size or stored size than its content
    // has (each when given).
    void addForgedStoredFile(const std::string& name, const std::string& content, std::optional<std::uint32_t> crc,
                             std::optional<std::uint32_t> size, std::optional<std::uint32_t> storedSize)
    {
        mEntries.push_back({name, content, 0100644, false, size, false, crc, storedSize});
    }

    // Bytes between the entries that belong to none of them (a damaged or forged record).
    void addRawBytes(const std::string& bytes) { mEntries.push_back({"", bytes, 0, false, std::nullopt, true}); }

    bool write(const std::string& path) const
    {
        std::string local;
        std::string central;
        std::uint16_t entries = 0;
        for (const auto& entry : mEntries)
        {
            if (entry.raw)
            {
                local += entry.content;
                continue;
            }
            ++entries;
            const std::uint32_t crc = entry.declaredCrc.value_or(static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()), static_cast<uInt>(entry.content.size()))));
            const std::string data = entry.deflate ? deflateRaw(entry.content) : entry.content;
            const auto size = entry.declaredSize.value_or(static_cast<std::uint32_t>(entry.content.size()));
            const auto compressedSize = entry.declaredStoredSize.value_or(static_cast<std::uint32_t>(data.size()));
            const std::uint32_t method = entry.deflate ? 8 : 0;
            const auto offset = static_cast<std::uint32_t>(local.size());

            put32(local, 0x04034b50);
            put16(local, 20);
            put16(local, 0); // flags
            put16(local, method);
            put16(local, 0);
            put16(local, 0x21); // date 1980-01-01
            put32(local, crc);
            put32(local, compressedSize);
            put32(local, size);
            put16(local, static_cast<std::uint16_t>(entry.name.size()));
            put16(local, 0);
            local += entry.name;
            local += data;

            put32(central, 0x02014b50);
            put16(central, entry.mode != 0 ? (3 << 8) | 20 : 20); // made by: Unix or FAT
            put16(central, 20);
            put16(central, 0);
            put16(central, method);
            put16(central, 0);
            put16(central, 0x21);
            put32(central, crc);
            put32(central, compressedSize);
            put32(central, size);
            put16(central, static_cast<std::uint16_t>(entry.name.size()));
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put32(central, entry.mode << 16);
            put32(central, offset);
            central += entry.name;
        }
        std::string end;
        put32(end, 0x06054b50);
        put16(end, 0);
        put16(end, 0);
        put16(end, entries);
        put16(end, entries);
        put32(end, static_cast<std::uint32_t>(central.size()));
        put32(end, static_cast<std::uint32_t>(local.size()));
        put16(end, 0);

        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << local << central << end;
        return static_cast<bool>(out);
    }

private:
    struct Entry
    {
        std::string name;
        std::string content;
        std::uint32_t mode;
        bool deflate;
        std::optional<std::uint32_t> declaredSize;
        bool raw;
        std::optional<std::uint32_t> declaredCrc = std::nullopt;
        std::optional<std::uint32_t> declaredStoredSize = std::nullopt;
    };

    // Raw deflate data, as zip entries hold it (no zlib header or trailer).
    static std::string deflateRaw(const std::string& content)
    {
        z_stream stream = {};
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
        stream.avail_in = static_cast<uInt>(content.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return out;
    }

    static void put16(std::string& out, std::uint32_t value)
    {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>((value >> 8) & 0xFF);
    }
    static void put32(std::string& out, std::uint32_t value)
    {
        put16(out, value & 0xFFFF);
        put16(out, value >> 16);
    }

    std::vector<Entry> mEntries;
};

} // namespace VeloranTest
