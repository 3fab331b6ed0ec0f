/*
 * Turns one read of the translation setting into a yes-or-no answer.
 */
#include "platform/TranslationCheck.h"

#include <cerrno>

namespace Veloran::Platform
{

bool translatedFromSetting(bool succeeded, int error, std::int32_t value)
{
    if (!succeeded)
        return error != ENOENT;
    return value > 0;
}

} // namespace Veloran::Platform
