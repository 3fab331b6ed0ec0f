/*
 * Quotes a path for log lines, escaping with a leading ampersand.
 */
#include "basictools/QuotedPath.h"

namespace Veloran
{

std::string quotedPath(const std::string& path)
{
    std::string quoted;
    // Two quotes plus the path; each escape adds one more character.
    quoted.reserve(path.size() + 2);
    quoted.push_back('"');
    for (const char c : path)
    {
        if (c == '"' || c == '&')
        {
            quoted.push_back('&');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

} // namespace Veloran
