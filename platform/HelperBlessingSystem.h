#pragma once

#include <string>

namespace Veloran::Platform
{

// Inside the platform layer: the system's blessing (HelperBlessing_mac.cpp or
// HelperBlessing_linux.cpp), which blessHelperTool calls unless a test replaced it.
bool blessHelperToolWithSystem(const std::string& label, std::string& error);

} // namespace Veloran::Platform
