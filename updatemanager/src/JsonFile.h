#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace Veloran::UpdateManager
{

// Writes the tree as a JSON document to path. The text goes to a temporary file beside
// path, which is then renamed over it: a reader (or a web server) sees either the old
// document or the new one, never half of one, and a failure leaves the old one in place
// and no temporary file behind. Throws boost::property_tree::json_parser_error naming path
// ("cannot open file" or "write error") when it cannot be written. Any thread.
void writeJsonFile(const std::string& path, const boost::property_tree::ptree& tree);

} // namespace Veloran::UpdateManager
