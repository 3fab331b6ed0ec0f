#include "basictools/xml/xml_tools.h"

#include "basictools/CException.h"
#include "basictools/log/Log.h"

#include <fstream>
#include <new>
#include <stdexcept>

namespace Veloran::xml_tools
{

namespace
{
constexpr const char* kCategory = "description";
// The source position named in parse-error texts; the text format is relied on by the
// people who read our logs, so it stays fixed.
constexpr const char* kSourceName = "basictools/xml/xml_tools";
constexpr int kSourceLine = 138;
constexpr std::size_t kMaxExcerpt = 100;

// The text at the parse error: up to and including the first '>', stopping before a NUL
// or a line end, at the end of the buffer, or after kMaxExcerpt characters.
std::string excerptAt(const std::string& buffer, const char* where)
{
    const char* const begin = buffer.data();
    const char* const end = begin + buffer.size();
    if (where == nullptr || where < begin || where > end)
    {
        return {};
    }
    std::string excerpt;
    for (const char* p = where; p < end && excerpt.size() < kMaxExcerpt; ++p)
    {
        if (*p == '\0' || *p == '\n' || *p == '\r')
        {
            break;
        }
        excerpt.push_back(*p);
        if (*p == '>')
        {
            break;
        }
    }
    return excerpt;
}
} // namespace

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        return {};
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (!in || size < 0)
    {
        return {};
    }
    in.seekg(0, std::ios::beg);

    std::string text;
    try
    {
        text.resize(static_cast<std::size_t>(size));
    }
    catch (const std::bad_alloc&)
    {
        // Some file systems report absurd sizes for things that are not plain files.
        VLOG_ERROR(kCategory, "Error reading: " << path);
        return {};
    }
    catch (const std::length_error&)
    {
        VLOG_ERROR(kCategory, "Error reading: " << path);
        return {};
    }

    in.read(text.data(), size);
    if (in.gcount() < size)
    {
        if (in.eof())
        {
            VLOG_ERROR(kCategory, "Unexpected end of file while reading: " << path);
        }
        else
        {
            VLOG_ERROR(kCategory, "Error reading: " << path);
        }
    }
    return text;
}

bool parseFile(const std::string& path, rapidxml::xml_document<char>& document, std::string& buffer,
               bool fullDocument)
{
    buffer = readFile(path);
    if (buffer.empty())
    {
        return false;
    }
    try
    {
        // std::string keeps a terminating zero after its text, which the parser needs.
        if (fullDocument)
        {
            document.parse<rapidxml::parse_full>(buffer.data());
        }
        else
        {
            document.parse<rapidxml::parse_default>(buffer.data());
        }
    }
    catch (const rapidxml::parse_error& error)
    {
        throw CException("Failed to parse file: " + path + "\nwith message: \"" + error.what() +
                             "\"\nat location: " + excerptAt(buffer, error.where<char>()),
                         kSourceName, kSourceLine);
    }
    return true;
}

} // namespace Veloran::xml_tools
