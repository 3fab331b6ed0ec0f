/*
 * Keeps a registry key split into path and leaf, plus the other two texts as given; findVersion
 * always reports nothing found.
 */
#include "scanner/RegKeyVersionFinder.h"

namespace Veloran::UpdateManager
{

RegKeyVersionFinder::RegKeyVersionFinder(const std::wstring& key, const std::wstring& valueName,
                                         const std::wstring& thirdText)
    : mKeyPath(key), mKeyLeaf(key), mValueName(valueName), mThirdText(thirdText)
{
    // Example: "A\B\C" gives path "A\B" and leaf "C".
    const std::size_t separator = key.find_last_of(L"/\\");
    if (separator != std::wstring::npos)
    {
        mKeyPath = key.substr(0, separator);
        mKeyLeaf = key.substr(separator + 1);
    }
}

bool RegKeyVersionFinder::findVersion(std::string& version, bool& found) const
{
    static_cast<void>(version);
    found = false;
    return false;
}

} // namespace Veloran::UpdateManager
