#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Veloran::InstallHelper
{

// How the helper tool was started: its command line, read once in main. Only the
// administrator can start it as a service (it listens at the administrator's endpoint), so
// these are the administrator's choices; the options that move its folders exist for the
// test suites, which must not touch the machine's own.
//
//   veloran-installhelper [--trust UPDATER]... [--replace] [FOLDER OPTIONS] [--watch-pid PID]
//       serves com.Veloran.InstallHelper until SIGTERM, SIGINT or SIGHUP (or until PID ends).
//       Without --trust it trusts the updater installed beside it (BIN/updater).
//       --replace first stops a helper tool that serves the job already.
//   veloran-installhelper --install --trust UPDATER [FOLDER OPTIONS] [--watch-pid PID]
//       the blessing: installs this program into the helper folder and starts it there,
//       trusting UPDATER, in place of any helper tool that runs already.
//
// FOLDER OPTIONS: --install-folder DIR, --endpoint-folder DIR, --install-root DIR,
// --mount-base DIR, --shared-folder DIR; the defaults are the platform layer's (ToolPaths,
// the message endpoint folders).
struct HelperSettings
{
    bool mInstall = false;
    bool mReplace = false;
    // As given; empty when none was.
    std::vector<std::string> mTrustedUpdaters;
    // The privileged endpoint folder; empty for the platform's.
    std::string mEndpointFolder;
    std::string mInstallFolder;
    std::string mInstallRoot;
    std::string mMountBase;
    std::string mSharedFolder;
    // 0 when the helper runs until it is told to stop.
    pid_t mWatchPid = 0;

    // False, with the reason, for an unknown option, a missing or relative value, or options
    // that do not go together.
    static bool parse(const std::vector<std::string>& arguments, HelperSettings& settings, std::string& why);

    // The options that carry the folders and the watched process, for the helper that the
    // blessing starts.
    std::vector<std::string> forwardedOptions() const;
};

} // namespace Veloran::InstallHelper
