#pragma once

#include <string>

namespace Veloran
{

// The full path of the image (executable or dynamic library) that holds this code, made
// absolute; empty when the dynamic loader cannot tell.
std::string GetDyLibFullPath();

// The folder that holds `path`: trailing slashes and backslashes removed, then the text
// before the last slash; empty when no slash remains ("/temp" and "temp" give "").
std::string parentFolder(const std::string& path);

} // namespace Veloran
