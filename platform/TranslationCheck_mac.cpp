/*
 * Asks the system on each call, through sysctlbyname, whether the process runs translated.
 */
#include "platform/TranslationCheck.h"

#include <sys/sysctl.h>

#include <cerrno>
#include <cstdint>

namespace Veloran::Platform
{

bool isTranslated()
{
    std::int32_t translated = 0;
    size_t size = sizeof(translated);
    const bool succeeded = ::sysctlbyname("sysctl.proc_translated", &translated, &size, nullptr, 0) == 0;
    // errno is taken at once, before another call can overwrite it.
    return translatedFromSetting(succeeded, succeeded ? 0 : errno, translated);
}

} // namespace Veloran::Platform
