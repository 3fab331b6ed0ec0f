#include "platform/DisplayCheck.h"

namespace Veloran::Platform
{

// A macOS GUI application is started inside a login session, which always has the window
// server; there is nothing to connect to beforehand.
bool displayAvailable()
{
    return true;
}

} // namespace Veloran::Platform
