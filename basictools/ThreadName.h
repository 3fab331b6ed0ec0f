#pragma once

#include <string>

namespace Veloran
{

// Names the calling thread (as debuggers and crash reports show it).
void setCurrentThreadName(const std::string& utf8Name);

} // namespace Veloran
