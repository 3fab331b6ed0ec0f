#pragma once

namespace Veloran::UpdateManager
{

class Installer;

// The procedures the install thread runs for a queued installer. Each runs to its end on
// the install thread, writes the outcome into the installer (status, error text, progress)
// and announces its steps as InstallerEvents. None of them throws.

// Installs the product by running its whole installer file.
void installWhole(Installer& installer);
// Installs the product's due components, or only mSelectedComponent when it is set.
void installComponents(Installer& installer);
// Runs the product's uninstaller.
void uninstallProduct(Installer& installer);

} // namespace Veloran::UpdateManager
