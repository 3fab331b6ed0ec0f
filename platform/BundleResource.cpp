// The test hook and the look-up in a plain folder, shared by both platforms.
#include "platform/BundleResource.h"

#include "platform/BundleResourceFolder.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>

namespace Veloran::Platform
{

namespace
{
std::mutex sFolderMutex;
std::unique_ptr<std::string> sFolderOverride;
} // namespace

BundleResourceLookup resourceInFolder(const std::string& folder, const std::string& name, std::string& path)
{
    // A name is one file name in the folder: nothing that leads elsewhere.
    if (folder.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return BundleResourceLookup::kNoUrl;
    const std::string candidate = folder + "/" + name;
    struct stat info{};
    if (::stat(candidate.c_str(), &info) != 0)
        return BundleResourceLookup::kNoUrl;
    // The bundle's buffer holds 255 bytes and the terminating zero.
    if (candidate.size() > kBundlePathBufferSize - 1)
        return BundleResourceLookup::kPathTooLong;
    path = candidate;
    return BundleResourceLookup::kFound;
}

bool bundleResourcesFolderOverride(std::string& folder)
{
    std::lock_guard<std::mutex> lock(sFolderMutex);
    if (!sFolderOverride)
        return false;
    folder = *sFolderOverride;
    return true;
}

void setBundleResourcesFolderForTesting(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(sFolderMutex);
    sFolderOverride = std::make_unique<std::string>(folder);
}

void resetBundleResourcesFolder()
{
    std::lock_guard<std::mutex> lock(sFolderMutex);
    sFolderOverride.reset();
}

} // namespace Veloran::Platform
