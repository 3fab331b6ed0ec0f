#include "platform/TranslationCheck.h"

namespace Veloran::Platform
{

// Linux runs no binary translation of this kind.
bool isTranslated()
{
    return false;
}

} // namespace Veloran::Platform
