#pragma once

#include "platform/ProcessRunner.h"

#include <string>

namespace Veloran::Platform
{

// The command that opens a file with its default application and, where the system allows,
// waits until that application has quit. Run it with ProcessRunner; any thread.
Command openFileCommand(const std::string& filePath);

} // namespace Veloran::Platform
