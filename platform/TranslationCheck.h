#pragma once

#include <cstdint>

namespace Veloran::Platform
{

// True when the process runs translated (an x86-64 build under Rosetta on Apple silicon).
// Any thread.
bool isTranslated();

// What one read of the system setting "sysctl.proc_translated" means. succeeded: the read
// worked; error: its errno when it did not; value: the 32-bit value it gave. A read that
// failed because the setting does not exist (ENOENT, Intel Macs and older systems) means
// not translated; any other failure counts as translated, and so does any value above 0.
// Kept apart from the system call so that the rule can be checked on every platform.
bool translatedFromSetting(bool succeeded, int error, std::int32_t value);

} // namespace Veloran::Platform
