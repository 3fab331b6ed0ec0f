/*
 * Parses one text line from a client into a HelperCommand, setting mKind and, for INSTALL and
 * UNINSTA, mPath and possibly mHome. Control characters are refused before anything else;
 * GETVERSION and CREATVN must match exactly, the other two commands match by their prefix. Every
 * path must be non-empty, absolute and free of double quotes, and each failure sets why to a
 * one-line reason.
 */
#include "HelperCommand.h"

#include <algorithm>

namespace Veloran::InstallHelper
{

namespace
{
const std::string kInstallPrefix = "INSTALL ";
const std::string kUninstallPrefix = "UNINSTA ";
// What follows the home part: with a home folder `"HOME" ` comes first, then " COMMAND" and
// the opening quote of the package.
const std::string kCommandWithoutHome = " COMMAND \"";
// Two spaces: the shapes are INSTALL "/home/user"  COMMAND "/mnt/x/p.zip" and, without a home,
// INSTALL  COMMAND "/mnt/x/p.zip", where the prefix supplies one of the two spaces.
const std::string kCommandAfterHome = "  COMMAND \"";

// Bytes 0x80 and above pass, so UTF-8 text in paths is kept; tab and line feed are refused.
bool hasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// A text shorter than the prefix compares unequal rather than failing.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool checkPath(const std::string& path, const char* what, std::string& why)
{
    if (path.empty())
    {
        why = std::string("no ") + what + " path";
        return false;
    }
    if (path.find('"') != std::string::npos)
    {
        why = std::string("the ") + what + " path holds a double quote";
        return false;
    }
    if (path.front() != '/')
    {
        why = std::string("the ") + what + " path is not absolute";
        return false;
    }
    return true;
}

// "PACKAGE" closing the text: the last character is the closing quote.
bool parseQuotedTail(const std::string& tail, std::string& path, std::string& why)
{
    // The path is everything before the final quote, so a quote inside it reaches checkPath and is
    // refused there.
    if (tail.empty() || tail.back() != '"')
    {
        why = "the package path is not closed by a double quote at the end";
        return false;
    }
    path = tail.substr(0, tail.size() - 1);
    return checkPath(path, "package", why);
}

bool parseInstall(const std::string& rest, HelperCommand& command, std::string& why)
{
    command.mKind = HelperCommand::Kind::kInstall;
    if (startsWith(rest, kCommandWithoutHome))
        return parseQuotedTail(rest.substr(kCommandWithoutHome.size()), command.mPath, why);
    if (rest.empty() || rest.front() != '"')
    {
        why = "INSTALL is followed neither by a home folder between double quotes nor by COMMAND";
        return false;
    }
    // The home folder may be empty and is not checked as a path.
    const std::size_t close = rest.find('"', 1);
    if (close == std::string::npos)
    {
        why = "the home folder is not closed by a double quote";
        return false;
    }
    command.mHome = rest.substr(1, close - 1);
    const std::string after = rest.substr(close + 1);
    if (!startsWith(after, kCommandAfterHome))
    {
        why = "the home folder is not followed by COMMAND";
        return false;
    }
    return parseQuotedTail(after.substr(kCommandAfterHome.size()), command.mPath, why);
}

bool parseUninstall(const std::string& rest, HelperCommand& command, std::string& why)
{
    command.mKind = HelperCommand::Kind::kUninstall;
    std::string path = rest;
    // An unquoted path is taken as it stands, spaces included; a lone double quote fails the size
    // test.
    if (!path.empty() && path.front() == '"')
    {
        if (path.size() < 2 || path.back() != '"')
        {
            why = "the uninstaller path is not closed by a double quote";
            return false;
        }
        path = path.substr(1, path.size() - 2);
    }
    command.mPath = path;
    return checkPath(path, "uninstaller", why);
}
} // namespace

bool HelperCommand::parse(const std::string& text, HelperCommand& command, std::string& why)
{
    // Cleared first, so a failed parse leaves no fields from an earlier command.
    command = HelperCommand{};
    if (hasControlCharacter(text))
    {
        why = "the command holds a control character";
        return false;
    }
    if (text == "GETVERSION")
    {
        command.mKind = Kind::kGetVersion;
        return true;
    }
    if (text == "CREATVN")
    {
        command.mKind = Kind::kCreateSharedFolder;
        return true;
    }
    if (startsWith(text, kInstallPrefix))
        return parseInstall(text.substr(kInstallPrefix.size()), command, why);
    if (startsWith(text, kUninstallPrefix))
        return parseUninstall(text.substr(kUninstallPrefix.size()), command, why);
    why = "unknown command";
    return false;
}

} // namespace Veloran::InstallHelper
