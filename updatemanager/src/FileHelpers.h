#pragma once

#include <cstdint>
#include <string>

namespace Veloran::UpdateManager
{

class Md5Digest;

// Small file queries shared by the downloader, the installer and the confirm file. They never
// throw: a missing file or a file-system error gives the empty or zero result. Any thread.

// MD5 digest of the file's content as 32 lower-case hexadecimal characters; the empty string
// when the path does not exist, is not readable as a file, or a read fails.
std::string FileChecksum(const std::string& path);

// Size in bytes of a regular file; 0 when the path does not exist, is not a regular file, or
// the size cannot be read.
std::int64_t FileSize(const std::string& path);

// Adds the first length bytes of the open file (all of it when length is negative) to the
// digest, read in large blocks from byte 0 without moving the descriptor's offset. False
// when a read fails or the file ends before length bytes.
bool AddFileBytes(int fd, std::int64_t length, Md5Digest& digest);

} // namespace Veloran::UpdateManager
