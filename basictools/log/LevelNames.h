#pragma once

#include "basictools/log/LogLevel.h"

#include <spdlog/common.h>

#include <chrono>
#include <cstdint>
#include <string_view>

namespace Veloran::SpdlogWrapper
{

// The spdlog level a facade level is written with. Trace is written as debug and debug as
// info; a value outside the enumeration is written as info.
spdlog::level::level_enum toSpdlogLevel(ELogLevel level);

// The back end's level names, keyed by spdlog level ("debug" ... "critical", else "unknown"),
// in lower case for CSV lines and in upper case for standard lines.
std::string_view levelName(spdlog::level::level_enum level);
std::string_view upperLevelName(spdlog::level::level_enum level);

// The terminal colour of a level in coloured standard lines; empty for levels without one.
std::string_view levelColour(spdlog::level::level_enum level);

// Whole milliseconds from the back end's start time to now (wall clock).
std::int64_t elapsedMilliseconds(std::chrono::system_clock::time_point startTime);

} // namespace Veloran::SpdlogWrapper
