#pragma once

#include <cstdint>

namespace Veloran
{

// Severity of a log message, lowest first. The values are part of the facade's interface:
// thresholds compare them numerically.
enum ELogLevel : std::int32_t
{
    LogTrace = 0,
    LogDebug = 1,
    LogInfo = 2,
    LogWarning = 3,
    LogError = 4,
    LogCritical = 5,
    LogFatal = 6,
};

} // namespace Veloran
