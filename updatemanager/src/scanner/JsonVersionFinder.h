#pragma once

#include "scanner/FileVersionFinder.h"

#include <string>

namespace Veloran::UpdateManager
{

// Reads the version from the top-level "version" member of a JSON file, as it stands.
class JsonVersionFinder : public FileVersionFinder
{
public:
    // The path may hold the folder placeholders; they are replaced here.
    explicit JsonVersionFinder(const std::string& path);

    bool findVersion(std::string& version, bool& found) const override;
};

} // namespace Veloran::UpdateManager
