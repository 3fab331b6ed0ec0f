#pragma once

#include "Events.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Veloran::UpdateManager
{

class Installer;

// mErrorCode of an InstallerEvent.
enum class InstallErrorCode : std::int32_t
{
    Success = 0,
    ChecksumMismatch = 1,
    UnpackFailed = 2,
    FileMissing = 4,
    RunFailed = 5,
};

// Announces the InstallerEvents of one run of an install procedure to the installer's
// listeners: every event carries the installer's identity, the procedure's kind and the
// same event id until a new one is drawn. Install thread.
class InstallerEventReporter
{
public:
    // Draws the event id of the run.
    InstallerEventReporter(const Installer& installer, bool uninstall, bool componentMode);

    // Events of a component name it; the others leave it empty.
    void setComponent(const std::string& component) { mComponent = component; }
    // Later events carry a fresh id, as after a failed run of a component's installer.
    void newEventId();

    // finished: false when a step starts, true when it has ended.
    void announce(bool finished, InstallErrorCode errorCode, std::optional<std::int32_t> exitCode = std::nullopt,
                  std::optional<std::string> message = std::nullopt) const;

private:
    const Installer& mInstaller;
    const bool mUninstall;
    const bool mComponentMode;
    std::string mComponent;
    std::string mEventId;
};

} // namespace Veloran::UpdateManager
