#include "platform/FileOpener.h"

#include "platform/ToolPaths.h"

namespace Veloran::Platform
{

// xdg-open hands the file over and returns before anything was installed, so it cannot
// stand in for "open -W". The open stand-in (veloran-open-standin, beside the program) runs
// what it opens to its end and reports how it went: a stand-in package is installed as the
// user, a disk-image stand-in is attached and the package inside installed; anything else,
// which it could not wait for, is a failure with a line on standard error.
Command openFileCommand(const std::string& filePath)
{
    return Command{toolPaths().mOpenTool, {filePath}};
}

} // namespace Veloran::Platform
