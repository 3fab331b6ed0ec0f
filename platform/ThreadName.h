#pragma once

#include <string>

namespace Veloran::Platform
{

// Names the calling thread for debuggers and crash reports.
void setCurrentThreadName(const std::string& utf8Name);

} // namespace Veloran::Platform
