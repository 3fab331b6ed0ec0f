#include "platform/FileOpener.h"

#include "platform/ToolPaths.h"

namespace Veloran::Platform
{

// xdg-open has no way to wait for the application it starts; it returns once the file has
// been handed over.
Command openFileCommand(const std::string& filePath)
{
    return Command{toolPaths().mOpenTool, {filePath}};
}

} // namespace Veloran::Platform
