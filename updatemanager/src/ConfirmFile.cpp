#include "ConfirmFile.h"

#include "FileHelpers.h"
#include "JsonFile.h"
#include "basictools/log/Log.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <fstream>

namespace Veloran::UpdateManager
{

namespace
{
namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

// The recorded size, or 0 when the confirm file is missing, damaged, or holds no integer.
std::int64_t recordedSize(const std::string& confirmPath)
{
    std::ifstream in(confirmPath, std::ios::binary);
    if (!in)
    {
        VLOG_ERROR("update_manager", "Error reading confirm file " << confirmPath);
        return 0;
    }
    pt::ptree tree;
    try
    {
        pt::read_json(in, tree);
    }
    catch (const pt::json_parser_error& error)
    {
        VLOG_ERROR("update_manager", "Error reading confirm file " << confirmPath << "(" << error.message() << ")");
        return 0;
    }
    const auto size = tree.get_optional<std::string>("size");
    if (!size)
        return 0;
    std::int64_t value = 0;
    return boost::conversion::try_lexical_convert(boost::algorithm::trim_copy(*size), value) ? value : 0;
}
} // namespace

std::string confirmFilePath(const std::string& installerPath)
{
    return installerPath + ".confirm";
}

void writeConfirmFile(const std::string& installerPath, const std::string& checksum, const std::string& extension,
                      const std::string& filePath)
{
    const std::string file = filePath.empty() ? installerPath : filePath;

    pt::ptree tree;
    tree.put("size", FileSize(file));
    tree.put("checksum", checksum.empty() ? FileChecksum(file) : checksum);
    tree.put("extension", extension.empty() ? fs::path(file).extension().string() : extension);

    // Replaced atomically: a crash or a full disk leaves either the old confirm file or the
    // new one, never a truncated one that a later check would take for a damaged download.
    writeJsonFile(confirmFilePath(file), tree);
}

bool checkConfirmFile(const std::string& installerPath, const std::string& confirmPath)
{
    const std::int64_t size = FileSize(installerPath);
    const std::int64_t recorded = recordedSize(confirmPath);
    const bool complete = size != 0 && size == recorded;
    if (!complete)
    {
        boost::system::error_code error;
        fs::remove(confirmPath, error);
        if (error)
            VLOG_ERROR("update_manager", "Failed to remove " << confirmPath << "(" << error.message() << ")");
    }
    return complete;
}

} // namespace Veloran::UpdateManager
