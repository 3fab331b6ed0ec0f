#pragma once

#include <string>

namespace Veloran::UpdateManager
{

class Installer;
struct Component;

// The procedures the install thread runs for a queued installer. Each runs to its end on
// the install thread, writes the outcome into the installer (status, error text, progress)
// and announces its steps as InstallerEvents. None of them throws; a disk image they mount
// is always detached before they return.

// Installs the product by running its whole installer file: a zip archive is unpacked, a
// disk image is mounted and the package inside it run, anything else is run as it is.
void installWhole(Installer& installer);
// Installs the product's due components, or only mSelectedComponent when it is set.
void installComponents(Installer& installer);
// Installs one component file. With an empty componentId the component is installed only
// when it is due (status InstallerAvailable) and its kind names it in the events. False
// means the component procedure must stop: the installer then holds the final outcome.
bool installComponent(Installer& installer, const std::string& componentId, Component& component);
// Runs the product's uninstaller through the helper tool.
void uninstallProduct(Installer& installer);

} // namespace Veloran::UpdateManager
