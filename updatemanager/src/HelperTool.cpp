#include "HelperTool.h"

#include "basictools/log/Log.h"

namespace Veloran::UpdateManager
{

// No transport to the helper tool exists in this build yet, so every command fails.
bool executeWithHelper(const std::string& command)
{
    VLOG_ERROR("install", "helper tool cannot be reached" << VLOG_VAR(command));
    return false;
}

} // namespace Veloran::UpdateManager
