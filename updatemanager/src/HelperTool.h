#pragma once

#include <string>

namespace Veloran::UpdateManager
{

// Sends one command to the privileged helper tool, installing or updating the tool first
// when needed, and waits for its answer. True only when the tool answered "ok". Install
// thread; it blocks for as long as the tool works on the command.
bool executeWithHelper(const std::string& command);

} // namespace Veloran::UpdateManager
