#include "platform/TranslationCheck.h"

#include <sys/sysctl.h>

namespace Veloran::Platform
{

bool isTranslated()
{
    int translated = 0;
    size_t size = sizeof(translated);
    // The key is missing on Intel Macs and older systems: that means not translated.
    if (::sysctlbyname("sysctl.proc_translated", &translated, &size, nullptr, 0) != 0)
        return false;
    return translated == 1;
}

} // namespace Veloran::Platform
