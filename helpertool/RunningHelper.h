#pragma once

#include <chrono>
#include <string>

namespace Veloran::InstallHelper
{

// The helper tool that serves "com.Veloran.InstallHelper" at the privileged endpoint right
// now, found through that endpoint: only the administrator can listen there, and the kernel
// names the listening process to whoever connects. Used by the blessing (HelperInstallation)
// and by --replace. The administrator's thread of main only.
class RunningHelper
{
public:
    // Stops the helper tool that serves the job (SIGTERM, which lets it finish the command it
    // works on; SIGKILL after 30 s), and waits for its end. True when none serves it
    // afterwards; false, with the reason, when the endpoint is held by a process that is not
    // a helper tool of ours, or that does not end.
    static bool stop(std::string& why);

    // Waits up to limit until the program at the given path serves the job.
    static bool waitUntilServing(const std::string& program, std::chrono::seconds limit, std::string& why);
};

} // namespace Veloran::InstallHelper
