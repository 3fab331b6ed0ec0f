/*
 * File checks used by the install procedures: checksum comparison, the installer's kind from its
 * confirm file or name, unpacking a zip into the destination folder, and the search for a package
 * inside a folder such as a mounted volume.
 */
#include "InstallerFiles.h"

#include "ConfirmFile.h"
#include "FileHelpers.h"
#include "Installer.h"
#include "ZipExtractor.h"
#include "basictools/QuotedPath.h"
#include "basictools/log/Log.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <fstream>

namespace Veloran::UpdateManager
{

namespace
{
namespace fs = boost::filesystem;

const std::string kPackageExtension = "pkg";
} // namespace

bool checksumMatches(const std::string& filePath, const std::string& expectedChecksum)
{
    // An empty expected checksum skips the hashing entirely; otherwise FileChecksum's text is
    // compared exactly.
    return expectedChecksum.empty() || FileChecksum(filePath) == expectedChecksum;
}

std::string installerExtension(const std::string& installerPath)
{
    std::string extension = fs::path(installerPath).extension().string();
    std::ifstream in(confirmFilePath(installerPath), std::ios::binary);
    // Without a readable confirm file the name's extension stands.
    if (!in)
        return extension;
    try
    {
        boost::property_tree::ptree tree;
        boost::property_tree::read_json(in, tree);
        const std::string recorded = tree.get<std::string>("extension", "");
        // A confirm file with no extension entry, or an empty one, leaves the name's extension.
        // For example, "setup.bin" with a recorded "extension" of ".dmg" gives ".dmg".
        if (!recorded.empty())
            extension = recorded;
    }
    catch (const boost::property_tree::ptree_error&)
    {
        // A damaged confirm file says nothing about the kind; the name still does.
    }
    return extension;
}

bool unzipInstaller(const Installer& installer, const std::string& zipPath)
{
    return unzipInstallerFile(zipPath, installer.mDestinationDir);
}

std::string findFileWithExtension(const std::string& folder)
{
    try
    {
        if (!fs::exists(folder))
            return {};
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        {
            // A link is skipped like any other entry that is not a regular file: a volume
            // could point one at a package anywhere on the machine.
            if (!fs::is_regular_file(entry.symlink_status()))
                continue;
            const std::string path = entry.path().string();
            const auto dot = path.rfind('.');
            // The text after the last dot must equal "pkg" exactly, so "Setup.pkg" matches while
            // "Setup.PKG" and "Setup.pkg.bak" do not.
            const bool matches = dot != std::string::npos && path.compare(dot + 1, std::string::npos, kPackageExtension) == 0;
            VLOG_TRACE("install", path << (matches ? " has " : " does not have ") << " the extension " << kPackageExtension);
            if (matches)
                return path;
        }
    }
    catch (const fs::filesystem_error& error)
    {
        VLOG_ERROR("update_manager", "Error when trying to find file with extension " << kPackageExtension
                                         << " in directory " << quotedPath(folder) << " : " << error.what());
    }
    // Reached when the folder is missing, holds no match or could not be listed.
    return {};
}

} // namespace Veloran::UpdateManager
