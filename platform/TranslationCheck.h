#pragma once

namespace Veloran::Platform
{

// True when the process runs translated (an x86-64 build under Rosetta on Apple silicon).
// Any thread.
bool isTranslated();

} // namespace Veloran::Platform
