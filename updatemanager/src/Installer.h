#pragma once

#include "ProductStatus.h"

#include <string>

namespace Veloran::UpdateManager
{

// A product's install state. It holds the product's update status; the installer files,
// the status computation and the install procedure come with the install state.
class Installer
{
public:
    // A new record stays in Error until the engine computes its status.
    ProductStatus mStatus = ProductStatus::Error;
    // Completed fraction of the install; -1.0 while it is not known.
    double mInstallProgress = -1.0;
    std::string mInstallerPath;
};

} // namespace Veloran::UpdateManager
