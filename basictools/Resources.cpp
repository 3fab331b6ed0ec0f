/*
 * Works out, once per process, the program-data folder and the product name taken from the running
 * image's file name. The constructor logs each lookup, and a failed lookup leaves its field empty
 * instead of throwing.
 */
#include "basictools/Resources.h"

#include "basictools/PathTools.h"
#include "basictools/WellKnownFolder.h"
#include "basictools/log/Log.h"

namespace Veloran
{

namespace
{
constexpr const char* kCategory = "description";
// The third generation of this product reports itself under its successor's name.
constexpr const char* kRenamedProduct = "Orvessa 3";
constexpr const char* kProductNewName = "Orvessa 4";
} // namespace

Resources::Resources()
{
    std::string programData;
    // On failure the text stays as initialised, empty, and the failure is only logged.
    const bool found = wellKnownFolder(ProgramData, programData);
    VLOG_DEBUG(kCategory, "[CONF] ProgramData Path : " << programData);
    if (!found)
    {
        VLOG_ERROR(kCategory, "[CONF] ProgramData not found - Path : " << programData);
    }
    // Trims trailing separators, so "/Library/" becomes "/Library"; an empty text or one made only
    // of separators gives an empty path.
    const std::string::size_type last = programData.find_last_not_of("/\\");
    mProgramDataPath = last == std::string::npos ? std::string() : programData.substr(0, last + 1);

    const std::string path = GetDyLibFullPath();
    VLOG_INFO(kCategory, "[CONF] GetDyLibFullPath filename:" << path);
    if (!path.empty())
    {
        mProductName = productNameFromPath(path);
        VLOG_INFO(kCategory, "[CONF] productname:" << mProductName);
    }
    else
    {
        VLOG_INFO(kCategory, "[CONF] DyLibFullPath not found - Path : " << path);
    }
}

std::string Resources::productNameFromPath(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    // "/Apps/updater.app" gives "updater.app" here and "updater" below; only the last dot is cut,
    // so "a.b.c" gives "a.b".
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string::size_type dot = name.rfind('.');
    if (dot != std::string::npos)
    {
        name.erase(dot);
    }
    // Only this one exact name is replaced; every other name passes through unchanged.
    return name == kRenamedProduct ? kProductNewName : name;
}

std::string Resources::resourcesFolder() const
{
    if (mResourcesFolder.empty())
    {
        VLOG_ERROR(kCategory, "Resources Folder not yet defined");
    }
    return mResourcesFolder;
}

} // namespace Veloran
