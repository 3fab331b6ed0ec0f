#pragma once

#include <string>

namespace Veloran::InstallHelper
{

// One command the updater sends to the helper tool, read from its text. The forms are the
// updater's own (updatemanager/src/RunInstaller.cpp, InstallProcedures.cpp, InstallThread.cpp)
// and nothing else is accepted:
//
//   GETVERSION
//   CREATVN
//   INSTALL "HOME"  COMMAND "PACKAGE"      (HOME may be empty)
//   INSTALL  COMMAND "PACKAGE"             (no home folder known)
//   UNINSTA "UNINSTALLER"
//   UNINSTA UNINSTALLER                    (the second attempt, unquoted)
//
// Paths hold no double quote and no control character, and must be absolute; the whole text
// holds no control character. A value; any thread.
struct HelperCommand
{
    enum class Kind : int
    {
        kGetVersion = 0,
        kCreateSharedFolder = 1,
        kInstall = 2,
        kUninstall = 3,
    };

    Kind mKind = Kind::kGetVersion;
    // INSTALL: the home folder given, empty when none was.
    std::string mHome;
    // INSTALL: the package; UNINSTA: the uninstaller.
    std::string mPath;

    // False, with the reason in words, for any text that is not exactly one of the forms.
    static bool parse(const std::string& text, HelperCommand& command, std::string& why);
};

} // namespace Veloran::InstallHelper
