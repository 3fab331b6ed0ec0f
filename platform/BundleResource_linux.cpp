#include "platform/BundleResource.h"

#include "platform/BundleResourceFolder.h"
#include "platform/ExecutableFolder.h"

namespace Veloran::Platform
{

// Linux programs have no bundle: the build puts the resources into the folder "resources"
// beside the executable (bin/resources).
BundleResourceLookup bundleResourcePath(const std::string& name, std::string& path)
{
    std::string folder;
    if (!bundleResourcesFolderOverride(folder))
    {
        const std::string executable = executableFolder();
        if (executable.empty())
            return BundleResourceLookup::kNoUrl;
        folder = executable + "/resources";
    }
    return resourceInFolder(folder, name, path);
}

} // namespace Veloran::Platform
