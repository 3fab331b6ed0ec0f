#pragma once

#include "scanner/VersionFinder.h"

#include <string>

namespace Veloran::UpdateManager
{

// Reads the version from a registry value. This platform has no registry: the finder never
// finds anything and never reports its item as existing.
class RegKeyVersionFinder : public VersionFinder
{
public:
    // The key text is split at its last slash or backslash into the key path and the key
    // leaf (both the whole text when it holds neither); the other two are kept as given.
    RegKeyVersionFinder(const std::wstring& key, const std::wstring& valueName, const std::wstring& thirdText);

    bool findVersion(std::string& version, bool& found) const override;

    std::wstring mKeyPath;
    std::wstring mKeyLeaf;
    std::wstring mValueName;
    std::wstring mThirdText;
};

} // namespace Veloran::UpdateManager
