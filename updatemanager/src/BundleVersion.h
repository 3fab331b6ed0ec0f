#pragma once

#include <rapidxml/rapidxml.hpp>

#include <string>

namespace Veloran::UpdateManager
{

// The version of a bundle, read from its parsed property list (Info.plist): "CFBundleVersion",
// or "CFBundleShortVersionString" when that is empty, normalised to three or four decimal
// numbers joined by "." ("01.2.03" gives "1.2.3"). Empty when the list has no "plist" root
// with a "dict", or when the text has fewer than three numeric parts. Never throws; any thread.
std::string bundleVersion(const rapidxml::xml_document<char>& document);

} // namespace Veloran::UpdateManager
