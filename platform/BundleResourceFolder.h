#pragma once

#include "platform/BundleResource.h"

#include <cstddef>
#include <string>

namespace Veloran::Platform
{

// Inside the platform layer: what both forms of bundleResourcePath share.

// Bytes kept for a resource's path, its terminating zero included.
constexpr std::size_t kBundlePathBufferSize = 256;

// The resource name in a plain folder (the Linux stand-in's bundle, or a test's folder).
BundleResourceLookup resourceInFolder(const std::string& folder, const std::string& name, std::string& path);

// The folder set by setBundleResourcesFolderForTesting; false when none is set.
bool bundleResourcesFolderOverride(std::string& folder);

} // namespace Veloran::Platform
