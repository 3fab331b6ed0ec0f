/*
 * Supplies the two built-in network strings, each rebuilt from its stored form on every call.
 */
#include "DefaultServer.h"

#include "Obfuscated.h"

namespace Veloran::Updater
{

std::string defaultServerAddress()
{
    return VELORAN_OBFUSCATED("https://updates.veloran.com");
}

std::string affinityHeaderName()
{
    return VELORAN_OBFUSCATED("Vel-Affinity");
}

} // namespace Veloran::Updater
