/*
 * Saves a property tree as JSON by writing a temporary file next to the target and renaming it
 * into place.
 */
#include "JsonFile.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <fstream>

namespace Veloran::UpdateManager
{

void writeJsonFile(const std::string& path, const boost::property_tree::ptree& tree)
{
    namespace fs = boost::filesystem;
    namespace pt = boost::property_tree;

    // unique_path fills each % with a random hex digit, so "a.json" gets a temporary name like
    // "a.json.3f9c01ab.tmp" in the same folder, where the rename can replace the target.
    const std::string temporaryPath = path + fs::unique_path(".%%%%%%%%.tmp").string();
    const auto discardTemporary = [&temporaryPath] {
        boost::system::error_code ignored;
        fs::remove(temporaryPath, ignored);
    };
    {
        std::ofstream out(temporaryPath, std::ios::binary | std::ios::trunc);
        if (!out)
            BOOST_PROPERTY_TREE_THROW(pt::json_parser_error("cannot open file", path, 0));
        pt::write_json(out, tree);
        out.close();
        // Closing flushes the buffer, so a failed write may only show up after close.
        if (!out)
        {
            discardTemporary();
            BOOST_PROPERTY_TREE_THROW(pt::json_parser_error("write error", path, 0));
        }
    }
    boost::system::error_code error;
    fs::rename(temporaryPath, path, error);
    if (error)
    {
        discardTemporary();
        BOOST_PROPERTY_TREE_THROW(pt::json_parser_error("write error", path, 0));
    }
}

} // namespace Veloran::UpdateManager
