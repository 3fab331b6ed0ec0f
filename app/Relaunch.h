#pragma once

#include <string>
#include <vector>

namespace Veloran::Updater
{

// Process-wide end-of-run state. It lives outside the application object because the GUI
// framework deletes that object before the entry point decides what to do. Written on the
// main thread during initialise and shutdown, read there after the message loop has ended.

// The relaunch command: program path first, then its arguments, as stored by the command
// line (wrapped in double quotes).
inline std::vector<std::string> relaunchArguments;
// Whether the relaunch command is executed when the program ends.
inline bool relaunchRequested = false;
// The status the process ends with when no relaunch replaces it.
inline int exitStatus = 0;

// The window's verdict at shutdown: the product is started again when the window asks for
// it, and an update that was not installed tells the product to leave auto-update alone.
void applyWindowOutcome(bool relaunchProduct, bool updateInstalled);

// The path to execute: the first argument with one leading and one trailing double quote
// removed. Empty when there is no argument.
std::string relaunchPath(const std::vector<std::string>& arguments);

// Replaces the process image with the relaunch command, inheriting the environment but not
// the signal state: every signal is unblocked and back at its default action. Returns only
// when that failed.
void executeRelaunch(const std::vector<std::string>& arguments);

// The end of the entry point: executes the relaunch command when requested (and returns 1
// if that fails); otherwise tears down the logging facade and returns exitStatus.
int finishRun();

} // namespace Veloran::Updater
