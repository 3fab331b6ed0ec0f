#include "basictools/PathTools.h"

#include "basictools/stlutils.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <iostream>

namespace Veloran
{

std::string GetDyLibFullPath()
{
    std::string path;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetDyLibFullPath), &info) != 0 && info.dli_fname != nullptr)
    {
        path = info.dli_fname;
    }
    else
    {
        std::cerr << "dladdr failed" << std::endl;
    }
    // For the main program the loader may report the name it was started by, which can be
    // relative to the working folder.
    if (!path.empty() && path[0] != '/')
    {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr)
        {
            path = resolved;
        }
    }
    stlutils::replace_all(path, "/./", "/");
    return path;
}

std::string parentFolder(const std::string& path)
{
    const std::string::size_type last = path.find_last_not_of("/\\");
    if (last == std::string::npos)
    {
        return {};
    }
    const std::string::size_type slash = path.rfind('/', last);
    if (slash == std::string::npos)
    {
        return {};
    }
    return path.substr(0, slash);
}

} // namespace Veloran
