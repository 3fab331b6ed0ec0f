/*
 * Defines the out-of-line virtual destructor of the abstract version finder.
 */
#include "scanner/VersionFinder.h"

namespace Veloran::UpdateManager
{

VersionFinder::~VersionFinder() = default;

} // namespace Veloran::UpdateManager
