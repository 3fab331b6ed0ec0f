#pragma once

namespace Veloran::Platform
{

// Whether a window can be shown at all: on a desktop session this is always so, while a
// process started from a plain terminal or a service may have no display to connect to.
// The GUI framework cannot cope with a missing display once it makes a window, so the
// application asks first. Main thread, before any window exists.
bool displayAvailable();

} // namespace Veloran::Platform
