#pragma once

#include <rapidxml/rapidxml.hpp>

#include <cstddef>
#include <string>

namespace Veloran::UpdateManager
{

// Reads a property list (an XML file) of at most maxSize bytes and parses it in place into
// `document`, which then points into `buffer` (keep both alive together). False, with no
// message, when the file is missing, not a regular file, larger than the limit, nested too
// deeply for the recursive parser, or not well-formed. Never throws; any thread.
bool readPropertyList(const std::string& path, std::size_t maxSize, rapidxml::xml_document<char>& document,
                      std::string& buffer);

// True when the elements of the XML text nest deeper than kMaxXmlDepth levels, counted the
// way the parser reads them (comments, CDATA sections, processing instructions, the
// document type and quoted attribute values are skipped).
bool xmlNestedTooDeeply(const std::string& text);

inline constexpr int kMaxXmlDepth = 256;

} // namespace Veloran::UpdateManager
