#include "Relaunch.h"

#include "basictools/CSingleton.h"
#include "basictools/log/Log.h"

#include <unistd.h>

namespace Veloran::Updater
{

namespace
{
constexpr const char* kDisableAutoUpdate = "--disable-auto-update";
}

void applyWindowOutcome(bool relaunchProduct, bool updateInstalled)
{
    relaunchRequested = relaunchProduct;
    if (!updateInstalled && !relaunchArguments.empty())
        relaunchArguments.emplace_back(kDisableAutoUpdate);
}

std::string relaunchPath(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return {};
    std::string path = arguments.front();
    if (!path.empty() && path.front() == '"')
        path.erase(0, 1);
    if (!path.empty() && path.back() == '"')
        path.pop_back();
    return path;
}

void executeRelaunch(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return;
    // The program receives its arguments exactly as stored, quotes included.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const std::string path = relaunchPath(arguments);
    ::execv(path.c_str(), argv.data());
}

int finishRun()
{
    if (relaunchRequested && !relaunchArguments.empty())
    {
        // The logging facade stays alive up to here so that the relaunched process image
        // replaces a fully working one; a failed execv ends the run without a message.
        executeRelaunch(relaunchArguments);
        return 1;
    }
    // Destroying a facade that was never created does nothing.
    CSingleton<CLog>::destroy();
    return exitStatus;
}

} // namespace Veloran::Updater
