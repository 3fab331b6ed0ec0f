#include "platform/DisplayCheck.h"

#include <dlfcn.h>

#include <cstdlib>

namespace Veloran::Platform
{

namespace
{
// Xlib is loaded at run time, as the GUI framework does it, so that the program does not
// link against it.
using OpenDisplay = void* (*)(const char*);
using CloseDisplay = int (*)(void*);
} // namespace

bool displayAvailable()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return false;

    void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (xlib == nullptr)
        return false;
    auto open = reinterpret_cast<OpenDisplay>(::dlsym(xlib, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseDisplay>(::dlsym(xlib, "XCloseDisplay"));
    bool reachable = false;
    if (open != nullptr && close != nullptr)
    {
        // A trial connection: DISPLAY may name a server that is gone or refuses us.
        if (void* display = open(name))
        {
            reachable = true;
            close(display);
        }
    }
    // The library stays loaded: the GUI framework loads it again right after, and unloading
    // Xlib once it has connected is not safe on every system.
    return reachable;
}

} // namespace Veloran::Platform
