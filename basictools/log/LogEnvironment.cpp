/*
 * Reads the logging variables into a LogEnvironment. The format variable only selects CSV. A
 * non-empty log variable turns console output on and is split at commas. Each trimmed entry is
 * either a default level (first entry only) or category=level; any entry that fits neither form is
 * kept in mIgnored for CLog to report.
 */
#include "basictools/log/LogEnvironment.h"

#include "basictools/stlutils.h"

#include <boost/algorithm/string/trim.hpp>

#include <array>
#include <cstdlib>
#include <utility>

namespace Veloran
{

// Matching is exact and case-sensitive, so "Debug" fails. On failure, level is left unchanged.
bool parseLogLevel(const std::string& word, ELogLevel& level)
{
    static const std::array<std::pair<const char*, ELogLevel>, 7> kNames = {{
        {"trace", LogTrace},
        {"debug", LogDebug},
        {"info", LogInfo},
        {"warning", LogWarning},
        {"error", LogError},
        {"critical", LogCritical},
        {"fatal", LogFatal},
    }};
    for (const auto& [name, value] : kNames)
    {
        if (word == name)
        {
            level = value;
            return true;
        }
    }
    return false;
}

LogEnvironment LogEnvironment::parse(const char* logValue, const char* formatValue)
{
    LogEnvironment result;
    // Independent of the log variable: CSV can be chosen while console output stays off.
    result.mCsvFormat = formatValue != nullptr && std::string(formatValue) == "csv";
    // An unset or empty variable returns before console output is turned on.
    if (logValue == nullptr || *logValue == '\0')
    {
        return result;
    }
    result.mConsoleOutput = true;

    std::vector<std::string> entries;
    stlutils::split(logValue, ",", entries);
    bool first = true;
    // For example, "debug, web=trace, info" gives a default of debug and web at trace. The third
    // entry "info" is ignored because only the first entry may set the default.
    for (std::string entry : entries)
    {
        boost::algorithm::trim(entry);
        const std::string::size_type equals = entry.find('=');
        ELogLevel level = LogWarning;
        if (equals == std::string::npos)
        {
            // Only the first entry may be the default threshold.
            if (first && parseLogLevel(entry, level))
            {
                result.mDefaultThreshold = level;
            }
            else if (!entry.empty())
            {
                result.mIgnored.push_back(entry);
            }
        }
        else
        {
            // Both sides are trimmed, so "web = trace" works. An empty category, as in "=info", or
            // an unknown level sends the whole entry to mIgnored.
            std::string category = boost::algorithm::trim_copy(entry.substr(0, equals));
            const std::string word = boost::algorithm::trim_copy(entry.substr(equals + 1));
            if (!category.empty() && parseLogLevel(word, level))
            {
                // A later entry for the same category overwrites an earlier one.
                result.mThresholds[std::move(category)] = level;
            }
            else
            {
                result.mIgnored.push_back(entry);
            }
        }
        // The flag is cleared after every entry, including a category=level one. So in
        // "web=debug,info" the "info" entry is ignored.
        first = false;
    }
    return result;
}

LogEnvironment LogEnvironment::fromProcessEnvironment()
{
    return parse(std::getenv(kLogVariable), std::getenv(kFormatVariable));
}

} // namespace Veloran
