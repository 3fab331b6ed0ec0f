/*
 * Turns the server's release notes into a local HTML page and returns a file URL to it. It checks
 * that the notes are valid UTF-8 and that the type and SKU contain no path separator or NUL. It
 * then writes a fixed style block followed by the notes, with curly quotes made straight, to
 * "<folder>temp/<type>_<sku>.html". Every failure returns an empty string, which the caller stores
 * as "no page", and most failures are logged first.
 */
#include "ReleaseNotesPage.h"

#include "basictools/PathTools.h"
#include "basictools/log/Log.h"

#include <Poco/URI.h>
#include <boost/filesystem.hpp>

#include <fstream>

namespace Veloran::UpdateManager
{

// Written before the notes in each page, giving them one font family, fixed sizes and a light grey
// background.
const char* const kReleaseNotesStyle =
    "<style type=\"text/css\"> \nh1, h2, h3, ul, li,html,p{font-family:Arial, Helvetica, sans-serif; } \n"
    "li{font-size:18px;} \nh3{font-size:20px;}\nhtml{background-color:#f7f7f7;}\np{font-size:18px;}\n</style>";

namespace
{

// U+201C and U+201D become '"', U+2018 and U+2019 become '\''. Works on valid UTF-8, in
// which these code points are always the three bytes E2 80 9C/9D/98/99.
std::string plainQuotes(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // The bounds test makes sure three bytes remain. Example: "It’s" as 49 74 E2 80 99 73
        // becomes "It's"; i += 2 plus the loop's ++i skips the whole sequence.
        if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80')
        {
            const char last = text[i + 2];
            if (last == '\x9C' || last == '\x9D')
            {
                result.push_back('"');
                i += 2;
                continue;
            }
            if (last == '\x98' || last == '\x99')
            {
                result.push_back('\'');
                i += 2;
                continue;
            }
        }
        result.push_back(text[i]);
    }
    return result;
}

// The page's file name is built from the product's type and SKU, which come from outside
// (the command line); a separator in either would put the page somewhere else.
bool isPlainName(const std::string& name)
{
    // The explicit length 3 keeps the NUL in the search set, which a plain literal would end at.
    // Slash, backslash and NUL are refused.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string destDirLine(const std::string& destination)
{
    return "\n[LOG] ## dest_dir = " + destination;
}

} // namespace

// Walks the text one encoded character at a time. It rejects stray continuation bytes and lead
// bytes F8 and above, truncated sequences, overlong forms, values above U+10FFFF and UTF-16
// surrogates.
bool isValidUtf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The masks pick the sequence length from the lead byte's high bits (110, 1110, 11110) and
        // keep its payload bits.
        if ((lead & 0xE0) == 0xC0)
        {
            length = 2;
            codePoint = lead & 0x1F;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            length = 3;
            codePoint = lead & 0x0F;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            length = 4;
            codePoint = lead & 0x07;
        }
        else
        {
            return false;
        }
        if (i + length > text.size())
        {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
            {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong example: C0 80 decodes to 0 with length 2, which is below 0x80, so it is
        // rejected.
        const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        // ED A0 80 decodes to U+D800, a surrogate, and F4 90 80 80 to 0x110000; both are rejected.
        if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        {
            return false;
        }
        i += length;
    }
    return true;
}

std::string writeReleaseNotesPage(const std::string& notes, const std::string& resourcesFolder, const std::string& type,
                                  const std::string& sku)
{
    if (notes.empty())
    {
        return {};
    }
    if (!isValidUtf8(notes))
    {
        VLOG_ERROR("description", "AddResourceServerInfo" << "Release notes are not valid UTF-8, no page written");
        return {};
    }
    // No separator is inserted: a folder of "/R/" gives "/R/temp", while "/R" would give "/Rtemp".
    const std::string destination = resourcesFolder + "temp";
    if (!isPlainName(type) || !isPlainName(sku))
    {
        VLOG_ERROR("description", "AddResourceServerInfo" << "Product type or SKU unfit for a file name: " << type << "_" << sku
                                                          << destDirLine(destination));
        return {};
    }
    try
    {
        const std::string parent = parentFolder(destination);
        // Only the temp folder itself is created. A missing parent folder means no page, and it
        // returns without logging.
        if (!boost::filesystem::exists(parent))
        {
            return {};
        }
        if (!boost::filesystem::exists(destination))
        {
            boost::filesystem::create_directory(destination);
        }
        const std::string file = destination + "/" + type + "_" + sku + ".html";
        // trunc replaces a page from an earlier read, and binary writes the bytes without newline
        // translation.
        std::ofstream page(file, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!page)
        {
            VLOG_ERROR("description", "AddResourceServerInfo" << "Cannot open " << file << destDirLine(destination));
            return {};
        }
        page << kReleaseNotesStyle << "\n\n" << plainQuotes(notes);
        // Closing before the check makes a failed final flush show in the stream state.
        page.close();
        if (!page)
        {
            VLOG_ERROR("description", "AddResourceServerInfo" << "Cannot write " << file << destDirLine(destination));
            return {};
        }
        std::string url = "file://";
        Poco::URI::encode(boost::filesystem::absolute(file).string(), "", url);
        return url;
    }
    catch (const boost::filesystem::filesystem_error& e)
    {
        // exists, create_directory and absolute report failures by throwing filesystem_error,
        // which ends up here.
        VLOG_ERROR("description", "AddResourceServerInfo" << e.what() << destDirLine(destination));
        return {};
    }
}

} // namespace Veloran::UpdateManager
