#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace Veloran::UpdateManager
{

// The JSON reader descends recursively, one chain of stack frames per nesting level, so a
// document nested deeply enough would exhaust the stack. Real documents are a handful of
// levels deep.
inline constexpr int kMaxJsonDepth = 256;

// True when brackets or braces outside strings nest deeper than kMaxJsonDepth. A stray
// closing bracket only lowers the count; the reader stops at it before it could descend.
bool nestedTooDeeply(const std::string& text);

// Parses JSON text into `tree` (replaced only on success). Throws
// boost::property_tree::json_parser_error naming `sourceName` (and the line, when the
// reader gives one) for text nested too deeply or not JSON, including text that is not
// UTF-8. Any thread.
void readJsonText(const std::string& text, const std::string& sourceName, boost::property_tree::ptree& tree);

} // namespace Veloran::UpdateManager
