/*
 * Reads the helper tool's command line into HelperSettings and rebuilds from it the options that
 * the blessing passes on. parse starts from the platform's ToolPaths defaults and lets the folder
 * options overwrite them. It then requires exactly one updater with --install, and trusts the
 * updater beside this program when none was named. forwardedOptions compares against the same
 * defaults, so only changed values travel on.
 */
#include "HelperSettings.h"

#include "platform/ExecutableFolder.h"
#include "platform/ToolPaths.h"

#include <cstdlib>
#include <map>

namespace Veloran::InstallHelper
{

namespace
{
constexpr const char* kUpdaterBeside = "updater";

// Only 1 to 9 decimal digits are accepted, so stol cannot overflow a pid_t, and 0 is rejected:
// "123" gives 123, while "0", "-5" and "1234567890" are refused.
bool parsePid(const std::string& text, pid_t& pid)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    pid = static_cast<pid_t>(std::stol(text));
    return pid > 0;
}
} // namespace

bool HelperSettings::parse(const std::vector<std::string>& arguments, HelperSettings& settings, std::string& why)
{
    const Platform::ToolPaths paths = Platform::toolPaths();
    settings = HelperSettings{};
    settings.mInstallFolder = paths.mHelperFolder;
    settings.mInstallRoot = paths.mInstallRoot;
    settings.mMountBase = paths.mMountBase;
    settings.mSharedFolder = paths.mSharedFolder;
    // Maps each folder option to the field it sets, so one path handles all five; a repeated
    // option keeps its last value.
    const std::map<std::string, std::string*> folders{
        {"--install-folder", &settings.mInstallFolder}, {"--endpoint-folder", &settings.mEndpointFolder},
        {"--install-root", &settings.mInstallRoot},     {"--mount-base", &settings.mMountBase},
        {"--shared-folder", &settings.mSharedFolder}};

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& option = arguments[i];
        if (option == "--install")
        {
            settings.mInstall = true;
            continue;
        }
        if (option == "--replace")
        {
            settings.mReplace = true;
            continue;
        }
        const auto folder = folders.find(option);
        const bool takesValue = folder != folders.end() || option == "--trust" || option == "--watch-pid";
        if (!takesValue)
        {
            why = "unknown option " + option;
            return false;
        }
        if (i + 1 >= arguments.size())
        {
            why = option + " needs a value";
            return false;
        }
        // The pre-increment consumes the value, so the loop does not read it as an option.
        const std::string& value = arguments[++i];
        if (option == "--watch-pid")
        {
            if (!parsePid(value, settings.mWatchPid))
            {
                why = "--watch-pid needs a process number";
                return false;
            }
            continue;
        }
        if (value.empty() || value.front() != '/')
        {
            why = option + " needs an absolute path";
            return false;
        }
        if (option == "--trust")
            settings.mTrustedUpdaters.push_back(value);
        else
            *folder->second = value;
    }

    // The blessing starts one copy trusting one updater, so --install with no --trust or with
    // several is refused.
    if (settings.mInstall && settings.mTrustedUpdaters.size() != 1)
    {
        why = "--install needs the one updater to trust (--trust)";
        return false;
    }
    // Without --trust the updater named "updater" beside this program is trusted; this path is not
    // checked here.
    if (settings.mTrustedUpdaters.empty())
    {
        const std::string beside = Platform::executableFolder();
        if (beside.empty())
        {
            why = "cannot tell where this program is, so no updater is trusted";
            return false;
        }
        settings.mTrustedUpdaters.push_back(beside + "/" + kUpdaterBeside);
    }
    return true;
}

std::vector<std::string> HelperSettings::forwardedOptions() const
{
    std::vector<std::string> options;
    const Platform::ToolPaths defaults = Platform::toolPaths();
    // The option and its value are added only when the value is set and differs from fixed: an
    // --install-root equal to the default adds nothing.
    const auto add = [&options](const char* option, const std::string& value, const std::string& fixed) {
        if (!value.empty() && value != fixed)
        {
            options.push_back(option);
            options.push_back(value);
        }
    };
    add("--endpoint-folder", mEndpointFolder, std::string());
    add("--install-root", mInstallRoot, defaults.mInstallRoot);
    add("--mount-base", mMountBase, defaults.mMountBase);
    add("--shared-folder", mSharedFolder, defaults.mSharedFolder);
    if (mWatchPid > 0)
    {
        options.push_back("--watch-pid");
        options.push_back(std::to_string(mWatchPid));
    }
    return options;
}

} // namespace Veloran::InstallHelper
