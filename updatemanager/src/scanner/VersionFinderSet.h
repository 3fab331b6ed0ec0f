#pragma once

#include "scanner/VersionFinder.h"

#include <memory>
#include <string>
#include <vector>

namespace Veloran::UpdateManager
{

// The version finders of one product, tried in order until one reads a version.
class VersionFinderSet : public VersionFinder
{
public:
    void add(std::unique_ptr<VersionFinder> finder);

    // True as soon as a finder reads a version. Otherwise `version` is "not_installed"
    // when none of the items exists, else what the finders left: "unknown", or empty when a
    // finder found its item but read an empty version.
    bool findVersion(std::string& version, bool& found) const override;

    std::vector<std::unique_ptr<VersionFinder>> mVersionFinders;
};

} // namespace Veloran::UpdateManager
