/*
 * Turns an installer file into either a command for the privileged helper tool (silent) or a run
 * of the platform's open tool (interactive), and maps each outcome to an int status. Before a
 * silent command is built, each path it will embed is checked byte by byte, and a path that could
 * break the quoting makes the whole command be refused rather than escaped.
 */
#include "RunInstaller.h"

#include "HelperTool.h"
#include "basictools/log/Log.h"
#include "platform/FileOpener.h"
#include "platform/ProcessRunner.h"

#include <algorithm>
#include <cstdlib>

namespace Veloran::UpdateManager
{

namespace
{

constexpr const char* kCategory = "install";

// A null home gives an empty text, so an unset HOME drops out of the command instead of appearing
// as an empty pair of quotes.
std::string homePart(const char* home)
{
    return home == nullptr ? std::string() : "\"" + std::string(home) + "\" ";
}

// Returns 0 only when the helper tool reports success; both a refused (empty) command and a failed
// helper run give 1.
int runSilent(const std::string& installFile)
{
    const char* home = std::getenv("HOME");
    const std::string command = silentInstallCommand(installFile, home);
    VLOG_INFO(kCategory, "Silent install started (home: " << homePart(home) << ")");
    if (command.empty())
    {
        VLOG_ERROR(kCategory, "Refusing to send an install command for a path or home folder holding a double quote "
                              "or a control character");
        return 1;
    }
    return executeWithHelper(command) ? 0 : 1;
}

int runInteractive(const std::string& installFile)
{
    const Platform::ProcessResult result = Platform::ProcessRunner::run(Platform::openFileCommand(installFile));
    if (!result.mStarted)
        VLOG_ERROR(kCategory, "Open tool did not run: " << result.mError);
    else if (result.mExitStatus != 0)
        VLOG_ERROR(kCategory, "Open tool ended with status " << result.mExitStatus << " for " << installFile);
    // -1 when the tool could not be started or waited for, 128 + n after signal n.
    return result.mExitStatus;
}

} // namespace

bool fitsBetweenQuotes(const std::string& text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        // The cast matters: where char is signed, a UTF-8 byte such as 0xC3 would be negative and
        // so compare below 0x20. Unsigned, every byte from 0x80 up passes, which keeps UTF-8 file
        // names.
        const auto byte = static_cast<unsigned char>(c);
        // Example: "/tmp/a\nb.pkg" holds 0x0A and is refused; "/tmp/é.pkg" passes.
        return c == '"' || byte < 0x20 || byte == 0x7F;
    });
}

std::string silentInstallCommand(const std::string& installFile, const char* home)
{
    // The home check runs only when a home is given, so a null home never causes a refusal.
    if (!fitsBetweenQuotes(installFile) || (home != nullptr && !fitsBetweenQuotes(home)))
        return {};
    return std::string("INSTALL") + " " + homePart(home) + " " + "COMMAND" + " \"" + installFile + "\"";
}

int runInstaller(const std::string& installFile, bool silent)
{
    VLOG_INFO(kCategory, "Open" << (silent ? " silent" : "") << " installer " << installFile);
    return silent ? runSilent(installFile) : runInteractive(installFile);
}

} // namespace Veloran::UpdateManager
