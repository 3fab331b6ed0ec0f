#pragma once

#include <functional>
#include <string>

namespace Veloran::Platform
{

// Installs, or replaces, the privileged helper tool that the program carries, with the
// administrator's authorization, so that the system runs it as the launchd job `label`
// ("com.Veloran.InstallHelper").
//
// macOS: Authorization Services asks for the right "com.apple.ServiceManagement.blesshelper"
// (the system shows its administrator prompt, which the user may refuse), then SMJobBless
// installs the job in the system domain from the helper tool and property lists in the
// application bundle.
// Linux stand-in: the helper program carried beside the executable (veloran-installhelper,
// with resources/InstallHelper-Info.plist) installs itself into the helper folder of
// ToolPaths, owned by the administrator, and starts from there, trusting the executable
// that asked for it. It runs as the administrator directly when the program does, through
// pkexec (the system's administrator prompt) otherwise; without either it fails.
//
// False, with the reason in error, when the tool is not installed and running afterwards.
// Blocks for as long as the prompt and the installation take; never on the GUI thread.
bool blessHelperTool(const std::string& label, std::string& error);

// Test hook: blessHelperTool calls hook instead, for the whole process, until
// resetHelperBlessing. Tests never install a helper tool into the system's places.
using HelperBlessingHook = std::function<bool(const std::string& label, std::string& error)>;
void setHelperBlessingForTesting(HelperBlessingHook hook);
void resetHelperBlessing();

} // namespace Veloran::Platform
