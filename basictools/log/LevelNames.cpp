/*
 * Maps facade levels onto spdlog levels, and spdlog levels onto the texts the formatters print. It
 * also gives the elapsed-milliseconds value both line formats use. One lookup, textsOf, feeds all
 * three name and colour getters, so a level's name, upper-case name and colour always come from
 * the same entry.
 */
#include "basictools/log/LevelNames.h"

namespace Veloran::SpdlogWrapper
{

spdlog::level::level_enum toSpdlogLevel(ELogLevel level)
{
    switch (level)
    {
    // Trace and debug move up one step, so facade debug and info both appear as info, and trace
    // appears as debug.
    case LogTrace:
        return spdlog::level::debug;
    case LogDebug:
    case LogInfo:
        return spdlog::level::info;
    case LogWarning:
        return spdlog::level::warn;
    case LogError:
        return spdlog::level::err;
    case LogCritical:
    case LogFatal:
        return spdlog::level::critical;
    }
    // Reached only for a value outside the enumeration, since every named level returns above.
    return spdlog::level::info;
}

namespace
{
struct LevelTexts
{
    std::string_view mName;
    std::string_view mUpperName;
    std::string_view mColour;
};

const LevelTexts& textsOf(spdlog::level::level_enum level)
{
    // The views point at string literals in function-local statics, so the returned views stay
    // valid for the whole process. The unknown entry has an empty colour.
    static const LevelTexts kUnknown{"unknown", "UNKNOWN", {}};
    static const LevelTexts kDebug{"debug", "DEBUG", "\033[96m"};
    static const LevelTexts kInfo{"info", "INFO", "\033[94m"};
    static const LevelTexts kWarning{"warning", "WARNING", "\033[38;5;208m"};
    static const LevelTexts kError{"error", "ERROR", "\033[31m\033[1m"};
    static const LevelTexts kCritical{"critical", "CRITICAL", "\033[1m\033[41m"};
    switch (level)
    {
    case spdlog::level::debug:
        return kDebug;
    case spdlog::level::info:
        return kInfo;
    case spdlog::level::warn:
        return kWarning;
    case spdlog::level::err:
        return kError;
    case spdlog::level::critical:
        return kCritical;
    // Covers trace, off and any other value; these print as unknown and get no colour.
    default:
        return kUnknown;
    }
}
} // namespace

std::string_view levelName(spdlog::level::level_enum level)
{
    return textsOf(level).mName;
}

std::string_view upperLevelName(spdlog::level::level_enum level)
{
    return textsOf(level).mUpperName;
}

std::string_view levelColour(spdlog::level::level_enum level)
{
    return textsOf(level).mColour;
}

std::int64_t elapsedMilliseconds(std::chrono::system_clock::time_point startTime)
{
    // duration_cast truncates, so 1999.9 ms yields 1999. The result is negative if the wall clock
    // is behind the start time.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - startTime).count();
}

} // namespace Veloran::SpdlogWrapper
