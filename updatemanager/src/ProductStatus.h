#pragma once

#include <cstdint>
#include <string>

namespace Veloran::UpdateManager
{

// The update status of a product, held by its Installer. Values are stored and compared
// as numbers, and a value outside the list may reach statusName.
enum class ProductStatus : std::uint32_t
{
    Unknown = 0,
    UpToDate = 1,
    UpdateNeeded = 2,
    WaitingForOtherDownloads = 3,
    DownloadInProgress = 4,
    DownloadPaused = 5,
    DownloadInterrupted = 6,
    DownloadError = 7,
    InstallerAvailable = 8,
    InstallerStart = 9,
    InstallInProgress = 10,
    InstallComplete = 11,
    InstallError = 12,
    UninstallerStart = 13,
    UninstallInProgress = 14,
    UninstallComplete = 15,
    Error = 16,
};

// The display name of a status, "<error state unknown>" for a value above 16.
std::string statusName(ProductStatus status);

} // namespace Veloran::UpdateManager
