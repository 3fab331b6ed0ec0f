#include "InstallProcedures.h"

#include "Installer.h"

namespace Veloran::UpdateManager
{

// The procedures are not part of this build yet: the worker hands the installer back as
// it received it (status InstallInProgress or UninstallInProgress), so the engine computes
// its status again when it collects it.

void installWhole(Installer& installer)
{
    static_cast<void>(installer);
}

void installComponents(Installer& installer)
{
    static_cast<void>(installer);
}

void uninstallProduct(Installer& installer)
{
    static_cast<void>(installer);
}

} // namespace Veloran::UpdateManager
