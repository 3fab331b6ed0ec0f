#pragma once

#include "HelperSettings.h"

namespace Veloran::InstallHelper
{

// The Linux stand-in of the system's blessing ("veloran-installhelper --install --trust
// UPDATER"), run as the administrator (directly, or through pkexec) by the updater's
// platform layer (platform/HelperBlessing_linux.cpp):
// 1. the updater to trust must be a regular file of the administrator that nobody else may
//    write to or put another file in place of (trustableProgram; otherwise anyone could
//    make "it" send commands);
// 2. this program and its property list (resources/InstallHelper-Info.plist beside it) are
//    copied into the helper folder (made where missing, the administrator's alone) as
//    com.Veloran.InstallHelper and resources/InstallHelper-Info.plist, each written beside
//    its place and renamed into it;
// 3. a helper tool that serves the job already is stopped (RunningHelper);
// 4. the installed copy is started on its own (a new session, its output appended to
//    InstallHelper.log in the helper folder), trusting the updater;
// 5. it succeeds once that copy serves the job.
// Every step is a line on standard output or standard error. The administrator's single
// thread.
class HelperInstallation
{
public:
    static constexpr const char* kInstalledName = "com.Veloran.InstallHelper";
    static constexpr const char* kLogName = "InstallHelper.log";

    // The exit status of the program: 0 once the installed helper tool serves the job.
    static int run(const HelperSettings& settings);
};

} // namespace Veloran::InstallHelper
