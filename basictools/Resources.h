#pragma once

#include <string>

namespace Veloran
{

// Process-wide facts about where the program lives, through CSingleton<Veloran::Resources>.
// Created once (under the singleton's lock) and read-only afterwards, so any thread may
// read it.
class Resources
{
public:
    Resources();

    // The resources folder; reported when still undefined, returned in any case.
    std::string resourcesFolder() const;

    // The product name for an executable path: its file name without the extension.
    static std::string productNameFromPath(const std::string& path);

    // The program-data folder without trailing separators ("/Library").
    std::string mProgramDataPath;
    // The running executable's name without its extension ("updater").
    std::string mProductName;

private:
    std::string mResourcesFolder;
};

} // namespace Veloran
