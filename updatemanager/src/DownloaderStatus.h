#pragma once

#include <cstdint>
#include <ostream>

namespace Veloran::UpdateManager
{

// State of a BackgroundDownloader's current transfer. The values are written as numbers in
// log lines and read by the engine, so they never change.
enum class DownloaderStatus : std::int32_t
{
    Idle = 0,        // set when a transfer is being started; stays when nothing runs
    Running = 1,     // a transfer is under way (also between two components of a list)
    Interrupted = 2, // stopped on an error with more than 32768 bytes present; file kept
    Paused = 3,      // stopped because the task was asked to stop; file kept
    Completed = 4,   // the file (or the last file of a list) arrived and passed the checks
    Failed = 5,      // stopped on an error with little present, or the file failed a check
};

// Log lines show the status as its number.
inline std::ostream& operator<<(std::ostream& stream, DownloaderStatus status)
{
    return stream << static_cast<std::int32_t>(status);
}

} // namespace Veloran::UpdateManager
