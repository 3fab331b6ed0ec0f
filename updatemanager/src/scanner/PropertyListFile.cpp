#include "scanner/PropertyListFile.h"

#include "scanner/LocalFile.h"

#include <cstring>

namespace Veloran::UpdateManager
{

namespace
{

bool startsWith(const std::string& text, std::size_t position, const char* prefix)
{
    return text.compare(position, std::strlen(prefix), prefix) == 0;
}

// The position after `terminator`, searched from `from`; npos when it is missing.
std::size_t after(const std::string& text, std::size_t from, const char* terminator)
{
    const std::size_t found = text.find(terminator, from);
    return found == std::string::npos ? found : found + std::strlen(terminator);
}

// The position after the '>' that ends a document type declaration: brackets nest, and a
// '>' inside them does not count.
std::size_t afterDoctype(const std::string& text, std::size_t from)
{
    int brackets = 0;
    for (std::size_t i = from; i < text.size(); ++i)
    {
        if (text[i] == '[')
            ++brackets;
        else if (text[i] == ']' && brackets > 0)
            --brackets;
        else if (text[i] == '>' && brackets == 0)
            return i + 1;
    }
    return std::string::npos;
}

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

bool xmlNestedTooDeeply(const std::string& document)
{
    // The parser stops at the first NUL.
    const std::string text = document.substr(0, document.find('\0'));
    int depth = 0;
    std::size_t position = 0;
    while (position != std::string::npos && position < text.size())
    {
        const std::size_t open = text.find('<', position);
        if (open == std::string::npos)
            return false;
        if (startsWith(text, open, "<!--"))
            position = after(text, open + 4, "-->");
        else if (startsWith(text, open, "<![CDATA["))
            position = after(text, open + 9, "]]>");
        else if (startsWith(text, open, "<!DOCTYPE") && open + 9 < text.size() && isWhitespace(text[open + 9]))
            position = afterDoctype(text, open + 10);
        else if (startsWith(text, open, "<!"))
            position = after(text, open + 2, ">");
        else if (startsWith(text, open, "<?"))
            position = after(text, open + 2, "?>");
        else if (startsWith(text, open, "</"))
        {
            --depth;
            position = after(text, open + 2, ">");
        }
        else
        {
            // A start tag ends at the first '>' outside a quoted attribute value.
            char quote = 0;
            std::size_t end = open + 1;
            for (; end < text.size(); ++end)
            {
                const char c = text[end];
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }
            if (end >= text.size())
                return false;
            if (text[end - 1] != '/' && ++depth > kMaxXmlDepth)
                return true;
            position = end + 1;
        }
    }
    return false;
}

bool readPropertyList(const std::string& path, std::size_t maxSize, rapidxml::xml_document<char>& document,
                      std::string& buffer)
{
    std::string error;
    if (!readLocalFile(path, maxSize, buffer, error) || buffer.empty() || xmlNestedTooDeeply(buffer))
        return false;
    try
    {
        // The flags of the XML tools' property-list reading: element names and the texts of
        // elements as they stand. std::string keeps a terminating zero after its text.
        document.parse<rapidxml::parse_default>(buffer.data());
    }
    catch (const rapidxml::parse_error&)
    {
        return false;
    }
    return true;
}

} // namespace Veloran::UpdateManager
