/*
 * Hands the name unchanged to the platform layer.
 */
#include "basictools/ThreadName.h"

#include "platform/ThreadName.h"

namespace Veloran
{

void setCurrentThreadName(const std::string& utf8Name)
{
    Platform::setCurrentThreadName(utf8Name);
}

} // namespace Veloran
