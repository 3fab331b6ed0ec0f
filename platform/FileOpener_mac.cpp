#include "platform/FileOpener.h"

#include "platform/ToolPaths.h"

namespace Veloran::Platform
{

// "open -W" returns only when the opened application has quit, so an interactive install is
// waited for.
Command openFileCommand(const std::string& filePath)
{
    return Command{toolPaths().mOpenTool, {"-W", filePath}};
}

} // namespace Veloran::Platform
