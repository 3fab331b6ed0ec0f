#pragma once

#include <string>

namespace Veloran::UpdateManager
{

// The privileged helper tool: a separate program that runs as the administrator and does
// what the updater may not (creating the shared folder, installing a package silently,
// running an uninstaller). On macOS it is the launchd job "com.Veloran.InstallHelper",
// installed from the application bundle by the system's blessing; on Linux its stand-in is
// helpertool/ (see the README).

// The helper tool's job label, which is also its message service.
constexpr const char* kHelperToolLabel = "com.Veloran.InstallHelper";
// The property list of the helper tool that the bundle carries; its version is the one the
// running tool must report.
constexpr const char* kHelperToolPlist = "InstallHelper-Info.plist";

// Sends one command to the privileged helper tool, installing or updating the tool first
// when it cannot be reached or reports another version than the bundle's property list, and
// waits for its answer. True only when the tool answered exactly "ok". Install thread only,
// one call at a time; it blocks for as long as the probe, the administrator prompt and the
// tool's work on the command take (a silent install may take minutes).
bool executeWithHelper(const std::string& command);

} // namespace Veloran::UpdateManager
