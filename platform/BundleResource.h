#pragma once

#include <string>

namespace Veloran::Platform
{

// Finds a resource that the program's bundle carries, by file name (no type, no subfolder).
//
// macOS: the main bundle's resources (Contents/Resources), through CoreFoundation.
// Linux stand-in: the folder "resources" beside the executable, which the build fills.
//
// Any thread.
enum class BundleResourceLookup : int
{
    // path holds the resource's file path.
    kFound = 0,
    // The bundle has no such resource.
    kNoUrl = 1,
    // The resource's location has no file-system path.
    kNoPath = 2,
    // The path does not fit, in UTF-8, into the 256 bytes kept for it.
    kPathTooLong = 3,
};

BundleResourceLookup bundleResourcePath(const std::string& name, std::string& path);

// Test hook: looks resources up in folder instead of the bundle, for the whole process,
// until resetBundleResourcesFolder.
void setBundleResourcesFolderForTesting(const std::string& folder);
void resetBundleResourcesFolder();

} // namespace Veloran::Platform
