#pragma once

#include "scanner/VersionFinder.h"

#include <cstddef>
#include <string>

namespace Veloran::UpdateManager
{

// Reads the version of a bundle from its property list, <bundle>/Contents/Info.plist.
class FileVersionFinder : public VersionFinder
{
public:
    // The path may hold the folder placeholders ("<data>", "<user>", ...); they are
    // replaced here.
    explicit FileVersionFinder(const std::string& path);

    bool findVersion(std::string& version, bool& found) const override;

    // Whether anything is at mPath; a file-system error counts as nothing there.
    bool itemExists() const;

    // The largest property list or version file read; real ones are a few kilobytes.
    static constexpr std::size_t kMaxVersionFileSize = 4 * 1024 * 1024;

    std::string mPath;
};

} // namespace Veloran::UpdateManager
