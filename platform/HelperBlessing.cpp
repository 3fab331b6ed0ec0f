// The test hook, shared by both platforms; the blessing itself is per platform.
#include "platform/HelperBlessing.h"

#include "platform/HelperBlessingSystem.h"

#include <memory>
#include <mutex>

namespace Veloran::Platform
{

namespace
{
std::mutex sHookMutex;
std::shared_ptr<const HelperBlessingHook> sHook;
} // namespace

bool blessHelperTool(const std::string& label, std::string& error)
{
    std::shared_ptr<const HelperBlessingHook> hook;
    {
        std::lock_guard<std::mutex> lock(sHookMutex);
        hook = sHook;
    }
    // The hook runs without the lock: it may take as long as a real blessing.
    return hook ? (*hook)(label, error) : blessHelperToolWithSystem(label, error);
}

void setHelperBlessingForTesting(HelperBlessingHook hook)
{
    std::lock_guard<std::mutex> lock(sHookMutex);
    sHook = std::make_shared<const HelperBlessingHook>(std::move(hook));
}

void resetHelperBlessing()
{
    std::lock_guard<std::mutex> lock(sHookMutex);
    sHook.reset();
}

} // namespace Veloran::Platform
