/*
 * Finds the helper's version by reading the property list in the resources folder beside a
 * program, capped at kMaxPlistSize bytes, and taking its bundle version.
 */
#include "HelperVersion.h"

#include "BundleVersion.h"
#include "scanner/PropertyListFile.h"

namespace Veloran::InstallHelper
{

namespace
{
constexpr std::size_t kMaxPlistSize = 64 * 1024;
} // namespace

std::string helperVersionBeside(const std::string& program)
{
    const auto slash = program.rfind('/');
    // A program given without a folder is looked up beside the current folder.
    const std::string folder = slash == std::string::npos ? std::string(".") : program.substr(0, slash);
    rapidxml::xml_document<char> document;
    std::string buffer;
    if (!UpdateManager::readPropertyList(folder + "/" + kResourcesFolder + "/" + kPlistName, kMaxPlistSize, document,
                                         buffer))
        return {};
    return UpdateManager::bundleVersion(document);
}

} // namespace Veloran::InstallHelper
