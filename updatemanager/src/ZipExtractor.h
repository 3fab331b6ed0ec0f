#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Veloran::UpdateManager
{

// Bounds of one unpack, so that a small hostile archive cannot fill the disk or the
// destination folder.

// Files, folders and links in one archive. Large application bundles hold some ten
// thousand; a zip without the 64-bit extension cannot list more than 65535.
constexpr std::uint64_t kMaxUnzipEntries = 100000;
// The unpacked total may be at most this many times the archive's size. Installers compress
// to a half or a fifth of their size; a deflate stream can expand about a thousandfold, which
// is how zip bombs are made.
constexpr std::uint64_t kMaxUnzipRatio = 100;
// What must stay free on the destination's file system after the unpack, so that the system
// and the product still have room to work.
constexpr std::uint64_t kUnzipFreeSpaceReserve = 64ull * 1024 * 1024;
// The longest target text of a symbolic link (PATH_MAX on macOS).
constexpr std::size_t kMaxLinkTargetLength = 1024;

struct UnzipLimits
{
    std::uint64_t mMaxEntries = kMaxUnzipEntries;
    std::uint64_t mMaxRatio = kMaxUnzipRatio;
    std::uint64_t mFreeSpaceReserve = kUnzipFreeSpaceReserve;
    // Bytes available to us on the destination's file system; measured when not given (tests
    // give a figure rather than fill a disk).
    std::optional<std::uint64_t> mFreeSpace;
};

// Unpacks a zip installer into destinationDir, or into the folder that holds the zip file
// when destinationDir is empty. Keeps the entries' folder structure; never writes outside the
// destination: entries with absolute names, ".." parts, or a path through a symbolic link
// that leads out of the destination are refused.
//
// Files get the permission bits that the archive recorded on a Unix system (without
// set-user-id, set-group-id and sticky bits), through the process's umask like any file we
// create; a file's new content replaces the old one whole, or not at all when the entry
// fails. Symbolic links recorded in the archive are restored as links when their relative
// target stays inside the destination, and refused otherwise (absolute targets included).
// The unpacked total may not exceed the limits above, counted as the data is written, since
// the sizes in an archive's headers can lie.
//
// Returns false, after a log line in category "install", when the archive cannot be opened,
// is damaged, holds a refused or failing entry, exceeds a limit, or unpacked nothing. Never
// throws. Runs on the calling thread (the install thread).
bool unzipInstallerFile(const std::string& zipPath, const std::string& destinationDir,
                        const UnzipLimits& limits = UnzipLimits());

} // namespace Veloran::UpdateManager
