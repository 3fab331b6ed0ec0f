#pragma once

#include <string>

namespace Veloran::UpdateManager
{

// Finds the installed version of a product from one place on this machine.
//
// Threads: used on the caller's thread (the scanner's); finders keep no shared state.
class VersionFinder
{
public:
    virtual ~VersionFinder();

    // True when a version was read into `version`. `found` tells whether the item the finder
    // looks at exists, even when no version could be read from it. On false, `version` is
    // either untouched or, when the item gave an empty version, empty. Never throws.
    virtual bool findVersion(std::string& version, bool& found) const = 0;
};

} // namespace Veloran::UpdateManager
