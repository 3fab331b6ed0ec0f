/*
 * Two string helpers that work by repeated find calls on std::string positions.
 */
#include "basictools/stlutils.h"

namespace Veloran::stlutils
{

void split(const std::string& text, const std::string& delimiters, std::vector<std::string>& pieces)
{
    std::string::size_type start = text.find_first_not_of(delimiters);
    while (start != std::string::npos)
    {
        const std::string::size_type end = text.find_first_of(delimiters, start);
        // When no delimiter follows, npos as the length takes the rest of the text. For example,
        // ",a,,b" split on "," gives "a" then "b".
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
    }
}

void replace_all(std::string& text, const std::string& search, const std::string& replacement)
{
    if (search.empty())
    {
        return;
    }
    std::string::size_type position = text.find(search);
    while (position != std::string::npos)
    {
        text.replace(position, search.size(), replacement);
        // Resuming past the inserted text stops a replacement that holds search from looping
        // forever. For example, "aa" replaced by "aaa" in "aa" gives "aaa".
        position = text.find(search, position + replacement.size());
    }
}

} // namespace Veloran::stlutils
