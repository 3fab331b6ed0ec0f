#pragma once

#include <string>

namespace Veloran::Platform
{

// The folder that holds the running executable, as the kernel knows it (never argv[0] or the
// environment, so that nobody outside the process can move what the program finds beside
// itself); empty when the system cannot tell. The Linux stand-ins keep their tools and the
// resources folder there. Any thread.
std::string executableFolder();

// The running executable's own path, with every symbolic link resolved; empty when the
// system cannot tell. Any thread.
std::string executablePath();

} // namespace Veloran::Platform
