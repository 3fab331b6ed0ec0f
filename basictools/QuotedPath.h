#pragma once

#include <string>

namespace Veloran
{

// The form in which log lines name a path: between double quotes, with every double quote
// or ampersand inside preceded by an ampersand, so that the path's end is unambiguous.
//   /tmp/a "b"&c  ->  "/tmp/a &"b&"&&c"
std::string quotedPath(const std::string& path);

} // namespace Veloran
