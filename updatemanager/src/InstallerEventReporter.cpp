/*
 * Builds each InstallerEvent from the installer's product identity, the reporter's fixed kind
 * flags, and its current component name and event id. It then hands the event to the installer's
 * listeners through notify.
 */
#include "InstallerEventReporter.h"

#include "Installer.h"

#include <Poco/UUIDGenerator.h>

namespace Veloran::UpdateManager
{

InstallerEventReporter::InstallerEventReporter(const Installer& installer, bool uninstall, bool componentMode)
    : mInstaller(installer), mUninstall(uninstall), mComponentMode(componentMode)
{
    newEventId();
}

void InstallerEventReporter::newEventId()
{
    // Version 4 (random), lower-case 8-4-4-4-12.
    mEventId = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
}

void InstallerEventReporter::announce(bool finished, InstallErrorCode errorCode, std::optional<std::int32_t> exitCode,
                                      std::optional<std::string> message) const
{
    InstallerEvent event;
    event.mProductSku = mInstaller.mProductSku;
    event.mProductType = mInstaller.mProductType;
    event.mUninstall = mUninstall ? 1 : 0;
    event.mFinished = finished ? 1 : 0;
    event.mComponent = mComponent;
    event.mErrorCode = static_cast<std::int32_t>(errorCode);
    // Success is derived from the error code alone: only InstallErrorCode::Success sets it,
    // whatever the exit code says.
    event.mSuccess = errorCode == InstallErrorCode::Success;
    event.mExitCode = exitCode;
    event.mMessage = std::move(message);
    event.mComponentMode = mComponentMode;
    event.mEventId = mEventId;
    mInstaller.notify(event);
}

} // namespace Veloran::UpdateManager
