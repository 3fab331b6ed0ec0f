#pragma once

#include "basictools/log/CLogConfig.h"
#include "basictools/log/LevelFilter.h"
#include "basictools/log/LogLevel.h"

#include <chrono>
#include <memory>
#include <sstream>
#include <string_view>

namespace Veloran
{

// The logging facade: one per process, through CSingleton<CLog>. Any thread may log.
// Both output switches start off; VELORAN_LOG (see LogEnvironment) turns console output on.
class CLog
{
public:
    CLog();
    ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    LevelFilter* levelFilter() const { return mLevelFilter.get(); }
    std::chrono::system_clock::time_point startTime() const { return mStartTime; }

    // Writes the text accumulated in the stream; needs no facade instance and does not
    // consult the level filter (callers check IsEnabled first).
    static void Log(std::string_view category, ELogLevel level, const std::ostringstream& stream);
    // Checks IsEnabled, then writes the text.
    void Log(std::string_view category, ELogLevel level, std::string_view text);
    // Flushes every category logger.
    static void Flush();

private:
    struct StdoutGuard;

    void applyEnvironment();

    std::unique_ptr<LevelFilter> mLevelFilter;
    std::unique_ptr<StdoutGuard> mStdoutGuard;
    std::shared_ptr<const CLogConfig::Settings> mSettings;
    std::chrono::system_clock::time_point mStartTime;
};

} // namespace Veloran
