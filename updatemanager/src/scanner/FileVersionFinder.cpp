/*
 * Finds a bundle's version. The constructor resolves folder placeholders once into mPath.
 * findVersion first checks that something is there, then reads <mPath>/Contents/Info.plist under
 * the size limit and takes the version bundleVersion gives from the parsed document.
 */
#include "scanner/FileVersionFinder.h"

#include "BundleVersion.h"
#include "basictools/log/Log.h"
#include "scanner/FolderPlaceholders.h"
#include "scanner/PropertyListFile.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

namespace Veloran::UpdateManager
{

FileVersionFinder::FileVersionFinder(const std::string& path) : mPath(applyFolderPlaceholders(path))
{
}

bool FileVersionFinder::itemExists() const
{
    boost::system::error_code error;
    return boost::filesystem::exists(mPath, error) && !error;
}

bool FileVersionFinder::findVersion(std::string& version, bool& found) const
{
    // found reports only existence: a bundle whose property list is missing, unreadable or holds
    // no version gives found true but returns false.
    found = itemExists();
    if (!found)
        return false;

    const std::string plist = (boost::filesystem::path(mPath) / "Contents" / "Info.plist").string();
    // The parsed document points into buffer, so both stay alive together for the rest of the
    // call.
    rapidxml::xml_document<char> document;
    std::string buffer;
    if (!readPropertyList(plist, kMaxVersionFileSize, document, buffer))
        return false;

    version = bundleVersion(document);
    if (version.empty())
        return false;
    VLOG_TRACE("update_manager", "FileVersion: Found version " << version << " for item " << mPath);
    return true;
}

} // namespace Veloran::UpdateManager
