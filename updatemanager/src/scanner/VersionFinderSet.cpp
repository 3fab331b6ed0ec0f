/*
 * Tries a product's version finders in the order they were added, stops at the first that reads a
 * version, and ORs their item-exists reports into one flag.
 */
#include "scanner/VersionFinderSet.h"

#include "ProductDefinition.h"
#include "basictools/log/Log.h"

namespace Veloran::UpdateManager
{

void VersionFinderSet::add(std::unique_ptr<VersionFinder> finder)
{
    mVersionFinders.push_back(std::move(finder));
}

bool VersionFinderSet::findVersion(std::string& version, bool& found) const
{
    found = false;
    version = "unknown";
    for (const auto& finder : mVersionFinders)
    {
        bool itemFound = false;
        const bool read = finder->findVersion(version, itemFound);
        found = found || itemFound;
        if (read)
            return true;
    }
    // Only when no finder saw its item does "not_installed" replace the "unknown" or empty text
    // the finders left.
    if (!found)
        version = kNotInstalled;
    VLOG_TRACE("update_manager", "VersionFinderSet: Didn't find any version number.");
    return false;
}

} // namespace Veloran::UpdateManager
