/*
 * Reads a version from the top-level "version" member of a JSON file. Like its base, it reports
 * existence through found. It then reads the file under kMaxVersionFileSize and parses it, and
 * each failure is logged as bad JSON and gives false.
 */
#include "scanner/JsonVersionFinder.h"

#include "JsonText.h"
#include "basictools/log/Log.h"
#include "scanner/LocalFile.h"

#include <boost/property_tree/json_parser.hpp>

namespace Veloran::UpdateManager
{

JsonVersionFinder::JsonVersionFinder(const std::string& path) : FileVersionFinder(path)
{
}

bool JsonVersionFinder::findVersion(std::string& version, bool& found) const
{
    namespace pt = boost::property_tree;
    found = itemExists();
    if (!found)
        return false;

    std::string text;
    try
    {
        std::string reason;
        // A read failure is turned into a parser error, so the single catch below logs it with its
        // reason.
        if (!readLocalFile(mPath, kMaxVersionFileSize, text, reason))
            throw pt::json_parser_error(reason, mPath, 0);
        pt::ptree document;
        readJsonText(text, mPath, document);
        // A direct member: a path look-up would read a dot in the key as a separator.
        const auto member = document.find("version");
        // A missing member is reported as a bad path and handled by the same catch.
        if (member == document.not_found())
            throw pt::ptree_bad_path("No such node", pt::ptree::path_type("version"));
        text = member->second.data();
    }
    catch (const pt::ptree_error& failure)
    {
        VLOG_WARNING("update_manager", "Bad json syntax in file '" << mPath << "': " << failure.what());
        return false;
    }

    version = text;
    // A member with empty data gives false, though found stays true.
    if (version.empty())
        return false;
    VLOG_TRACE("update_manager", "JsonVersion: Found version " << version << " for item " << mPath);
    return true;
}

} // namespace Veloran::UpdateManager
