/*
 * Serves the tool paths in force: a test override, set and cleared under one mutex, or else the
 * platform defaults.
 */
#include "platform/ToolPaths.h"

#include <memory>
#include <mutex>

namespace Veloran::Platform
{

namespace
{
std::mutex sToolPathsMutex;
std::unique_ptr<ToolPaths> sToolPathsOverride;
} // namespace

ToolPaths toolPaths()
{
    std::lock_guard<std::mutex> lock(sToolPathsMutex);
    // Returns a copy, so a caller keeps its values after a later reset or replacement.
    return sToolPathsOverride ? *sToolPathsOverride : defaultToolPaths();
}

void setToolPathsForTesting(const ToolPaths& paths)
{
    std::lock_guard<std::mutex> lock(sToolPathsMutex);
    sToolPathsOverride = std::make_unique<ToolPaths>(paths);
}

void resetToolPaths()
{
    std::lock_guard<std::mutex> lock(sToolPathsMutex);
    sToolPathsOverride.reset();
}

} // namespace Veloran::Platform
