#pragma once

#include <string>

namespace Veloran::InstallHelper
{

// The helper tool's property list, in the folder "resources" beside its program (the build
// fills bin/resources; the blessing installs the list beside the installed program).
constexpr const char* kResourcesFolder = "resources";
constexpr const char* kPlistName = "InstallHelper-Info.plist";

// The version that the property list beside program gives (its bundle version, as the
// updater reads it from its own copy); empty when the list is missing or names none.
std::string helperVersionBeside(const std::string& program);

} // namespace Veloran::InstallHelper
