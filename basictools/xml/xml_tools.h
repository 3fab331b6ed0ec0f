#pragma once

#include <rapidxml/rapidxml.hpp>

#include <string>

namespace Veloran::xml_tools
{

// The whole file as text. Empty (no message) when the file cannot be opened or its size
// cannot be found; after a short read the text keeps the announced size, the bytes not
// read stay zero, and the failure is logged.
std::string readFile(const std::string& path);

// Reads the file into `buffer` and parses it in place into `document`, which then points
// into `buffer` (keep both alive together). `fullDocument` also keeps the declaration,
// comments, doctype and processing instructions as nodes; without it only elements, their
// attributes and texts are kept, with character entities decoded and whitespace as it
// stands. False when the file gives no text; throws CException when it is not well-formed.
bool parseFile(const std::string& path, rapidxml::xml_document<char>& document, std::string& buffer,
               bool fullDocument);

} // namespace Veloran::xml_tools
