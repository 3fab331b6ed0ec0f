/*
 * Parses JSON text into a property tree after a cheap scan that rejects documents nested too
 * deeply for the recursive reader.
 */
#include "JsonText.h"

#include <boost/property_tree/json_parser.hpp>

#include <sstream>

namespace Veloran::UpdateManager
{

bool nestedTooDeeply(const std::string& text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text)
    {
        // Inside a string brackets are not counted; a backslash escapes the next character, so an
        // escaped quote does not end the string.
        if (inString)
        {
            if (escaped)
            {
                escaped = false;
            }
            else if (c == '\\')
            {
                escaped = true;
            }
            else if (c == '"')
            {
                inString = false;
            }
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if ((c == '[' || c == '{') && ++depth > kMaxJsonDepth)
        {
            return true;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }
    return false;
}

void readJsonText(const std::string& text, const std::string& sourceName, boost::property_tree::ptree& tree)
{
    namespace pt = boost::property_tree;
    if (nestedTooDeeply(text))
    {
        throw pt::json_parser_error("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels", sourceName, 0);
    }
    std::istringstream in(text);
    pt::ptree document;
    try
    {
        pt::read_json(in, document);
    }
    catch (const pt::json_parser_error& error)
    {
        // The stream reader knows no file name; give the caller's.
        throw pt::json_parser_error(error.message(), sourceName, error.line());
    }
    // Swapping in the local document avoids copying it.
    tree.swap(document);
}

} // namespace Veloran::UpdateManager
