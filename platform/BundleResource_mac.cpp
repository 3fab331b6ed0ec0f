/*
 * Finds a named resource in the main bundle through CoreFoundation, unless a test folder is set,
 * and returns its POSIX path. Each CoreFoundation object it creates or copies sits in a CFHolder,
 * so every early return releases it.
 */
#include "platform/BundleResource.h"

#include "platform/BundleResourceFolder.h"

#include <CoreFoundation/CoreFoundation.h>

namespace Veloran::Platform
{

namespace
{
// Releases a CoreFoundation object on every way out.
template <typename T>
class CFHolder
{
public:
    explicit CFHolder(T object) : mObject(object) {}
    ~CFHolder()
    {
        if (mObject != nullptr)
            CFRelease(mObject);
    }
    // Not copyable: two holders of one object would release it twice.
    CFHolder(const CFHolder&) = delete;
    CFHolder& operator=(const CFHolder&) = delete;
    T get() const { return mObject; }

private:
    T mObject;
};
} // namespace

BundleResourceLookup bundleResourcePath(const std::string& name, std::string& path)
{
    std::string folder;
    if (bundleResourcesFolderOverride(folder))
        return resourceInFolder(folder, name, path);

    // Null when name is not valid UTF-8, which is reported as no resource.
    CFHolder<CFStringRef> resourceName(CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), kCFStringEncodingUTF8));
    if (resourceName.get() == nullptr)
        return BundleResourceLookup::kNoUrl;
    // The main bundle is not ours to release.
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (bundle == nullptr)
        return BundleResourceLookup::kNoUrl;
    // No type and no subfolder are given, so name must carry its own extension.
    CFHolder<CFURLRef> url(CFBundleCopyResourceURL(bundle, resourceName.get(), nullptr, nullptr));
    if (url.get() == nullptr)
        return BundleResourceLookup::kNoUrl;
    CFHolder<CFStringRef> filePath(CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle));
    if (filePath.get() == nullptr)
        return BundleResourceLookup::kNoPath;
    char buffer[kBundlePathBufferSize];
    // Fails when the UTF-8 path and its terminating zero do not fit in 256 bytes.
    if (!CFStringGetCString(filePath.get(), buffer, sizeof(buffer), kCFStringEncodingUTF8))
        return BundleResourceLookup::kPathTooLong;
    path = buffer;
    return BundleResourceLookup::kFound;
}

} // namespace Veloran::Platform
