/*
 * Decides whether a product's uninstaller may be used and records the answer and the chosen path
 * in the definition. An installed version below the minimum, as compared by versionNumber from
 * Version.h, disables it.
 */
#include "ProductDefinition.h"

#include "Version.h"

#include <boost/filesystem/operations.hpp>

namespace Veloran::UpdateManager
{

void refreshUninstaller(ProductDefinition& definition)
{
    // The index is reset on every call, so it stays 0 in each case where no uninstaller ends up
    // found.
    definition.mUninstallerIndex = 0;
    if (definition.mUninstallers.empty() || definition.mLocalVersion == kNotInstalled)
    {
        definition.mUninstallerFound = false;
        return;
    }
    // Checked before the cached result, so a version drop below the minimum disables an
    // uninstaller found earlier.
    if (!definition.mUninstallerMinVersion.empty()
        && versionNumber(definition.mLocalVersion) < versionNumber(definition.mUninstallerMinVersion))
    {
        definition.mUninstallerFound = false;
        return;
    }
    if (definition.mUninstallerFound)
        return;

    // The first existing path wins, which makes the order of mUninstallers the order of
    // preference.
    for (std::size_t i = 0; i < definition.mUninstallers.size(); ++i)
    {
        // An unreadable location counts as absent rather than as an error.
        boost::system::error_code error;
        if (boost::filesystem::exists(definition.mUninstallers[i], error))
        {
            definition.mUninstallerFound = true;
            definition.mUninstallerIndex = i;
            return;
        }
    }
}

} // namespace Veloran::UpdateManager
