#pragma once

#include "basictools/log/LevelFilter.h"
#include "basictools/log/LogLevel.h"

#include <string>
#include <vector>

namespace Veloran
{

// What the environment asks of the logging facade, read once when the facade is created.
//   VELORAN_LOG=warning,download=trace   default threshold, then category=level pairs
//   VELORAN_LOG_FORMAT=csv               CSV lines instead of standard lines
// A set, non-empty VELORAN_LOG turns console output on. Words that are not level names
// are ignored (and listed in mIgnored so that the facade can report them).
struct LogEnvironment
{
    static constexpr const char* kLogVariable = "VELORAN_LOG";
    static constexpr const char* kFormatVariable = "VELORAN_LOG_FORMAT";

    bool mConsoleOutput = false;
    ELogLevel mDefaultThreshold = LogWarning;
    LevelFilter::ThresholdMap mThresholds;
    bool mCsvFormat = false;
    std::vector<std::string> mIgnored;

    // Either value may be null (variable not set).
    static LogEnvironment parse(const char* logValue, const char* formatValue);
    // Reads both variables from the process environment.
    static LogEnvironment fromProcessEnvironment();
};

// The level named by a word (trace, debug, info, warning, error, critical, fatal).
bool parseLogLevel(const std::string& word, ELogLevel& level);

} // namespace Veloran
