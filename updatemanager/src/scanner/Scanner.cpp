#include "scanner/Scanner.h"

#include "basictools/log/Log.h"

namespace Veloran::UpdateManager
{

Scanner::Scanner(const std::string& definitionFilePath, const std::string& platform) : mPlatform(platform)
{
    if (!definitionFilePath.empty())
        VLOG_WARNING("update_manager", "Scanner definition files are not read by this build: " << definitionFilePath);
}

bool Scanner::knows(const ProductKey& key) const
{
    static_cast<void>(key);
    return false;
}

ProductDefinition Scanner::scan(const ProductKey& key) const
{
    VLOG_DEBUG("update_manager", "Searching for (" << key.mSku << ", " << key.mType << ")");
    ProductDefinition definition;
    definition.mSku = key.mSku;
    definition.mType = key.mType;
    definition.mLocalVersion = kNotInstalled;
    refreshUninstaller(definition);
    return definition;
}

} // namespace Veloran::UpdateManager
