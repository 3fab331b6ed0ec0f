#include "platform/HelperBlessing.h"

#include "platform/ExecutableFolder.h"
#include "platform/HelperBlessingSystem.h"
#include "platform/MessageEndpoint_linux.h"
#include "platform/ProcessRunner.h"
#include "platform/ToolPaths.h"

#include <unistd.h>

#include <vector>

namespace Veloran::Platform
{

namespace
{
// The only job this stand-in knows: the program below serves it.
constexpr const char* kHelperLabel = "com.Veloran.InstallHelper";
constexpr const char* kHelperProgram = "veloran-installhelper";
// Runs a program as the administrator after the system's authorization prompt.
constexpr const char* kPkexec = "/usr/bin/pkexec";

// The settings that only the test suites change (in-process) reach the helper they install
// as its start options, so that it works in their folders and ends with them. The helper
// of a real run gets none and uses the platform's fixed places.
void addTestSettings(std::vector<std::string>& arguments)
{
    const ToolPaths paths = toolPaths();
    const ToolPaths defaults = defaultToolPaths();
    const std::string endpoints = messageEndpointFolders().mPrivileged;
    bool moved = false;
    const auto add = [&](const char* option, const std::string& value, const std::string& fixed) {
        if (value == fixed)
            return;
        arguments.push_back(option);
        arguments.push_back(value);
        moved = true;
    };
    add("--install-folder", paths.mHelperFolder, defaults.mHelperFolder);
    add("--endpoint-folder", endpoints, defaultMessageEndpointFolders().mPrivileged);
    add("--install-root", paths.mInstallRoot, defaults.mInstallRoot);
    add("--mount-base", paths.mMountBase, defaults.mMountBase);
    add("--shared-folder", paths.mSharedFolder, defaults.mSharedFolder);
    if (moved)
    {
        arguments.push_back("--watch-pid");
        arguments.push_back(std::to_string(::getpid()));
    }
}
} // namespace

// The helper program installs itself (helpertool/HelperInstallation.cpp): it copies itself
// and its property list into the helper folder, stops a helper of the job that runs already,
// starts the installed copy and waits until that copy answers. The copy trusts this
// executable, which must belong to the administrator and be closed to other writers.
bool blessHelperToolWithSystem(const std::string& label, std::string& error)
{
    if (label != kHelperLabel)
    {
        error = "no helper tool is carried for the job " + label;
        return false;
    }
    const std::string folder = executableFolder();
    const std::string updater = executablePath();
    const std::string helper = folder + "/" + kHelperProgram;
    if (folder.empty() || updater.empty() || ::access(helper.c_str(), X_OK) != 0)
    {
        error = "no helper tool to install beside the program (" + helper + ")";
        return false;
    }

    std::vector<std::string> arguments{"--install", "--trust", updater};
    addTestSettings(arguments);
    Command command{helper, arguments};
    if (::geteuid() != 0)
    {
        if (::access(kPkexec, X_OK) != 0)
        {
            error = "the program does not run as the administrator and " + std::string(kPkexec)
                    + " is not there to ask for the administrator's authorization";
            return false;
        }
        arguments.insert(arguments.begin(), helper);
        command = Command{kPkexec, arguments};
    }
    const ProcessResult result = ProcessRunner::run(command);
    if (!result.mStarted)
    {
        error = "cannot run " + command.mProgram + ": " + result.mError;
        return false;
    }
    if (result.mExitStatus != 0)
    {
        // pkexec ends with 126 when the authorization was refused or dismissed, and with 127
        // when it could not ask at all (no agent, no terminal).
        error = command.text() + " ended with status " + std::to_string(result.mExitStatus);
        return false;
    }
    return true;
}

} // namespace Veloran::Platform
