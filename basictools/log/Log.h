#pragma once

#include "basictools/CSingleton.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace Veloran
{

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

namespace CLogConfig
{
// Default settings of the facade; kept for callers that want to extend the configuration.
struct Settings
{
};
} // namespace CLogConfig

// Decides which messages are wanted. Thresholds are an immutable map replaced as a whole,
// so any thread may read them without a lock.
class LevelFilter
{
public:
    using ThresholdMap = std::map<std::string, ELogLevel, std::less<>>;

    LevelFilter();

    bool IsEnabled(std::string_view category, ELogLevel level) const;

    void setThresholds(ThresholdMap thresholds);
    void setDefaultThreshold(ELogLevel level);
    // The two output switches: a message can pass only if at least one is on. The first
    // is the console output (turned on by VELORAN_LOG), the second is for embedding code
    // and tests that capture output.
    void setConsoleOutput(bool on);
    void setCaptureOutput(bool on);

private:
    std::shared_ptr<const ThresholdMap> mThresholds;
    std::atomic<std::int32_t> mDefaultThreshold;
    std::atomic<bool> mConsoleOutput;
    std::atomic<bool> mCaptureOutput;
};

// The logging facade: one per process, through CSingleton<CLog>. Any thread may log.
class CLog
{
public:
    CLog();
    ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    LevelFilter* levelFilter() const { return mLevelFilter.get(); }

    // Writes the text accumulated in the stream; does not consult the level filter
    // (callers check IsEnabled first).
    static void Log(std::string_view category, ELogLevel level, const std::ostringstream& stream);
    // Checks IsEnabled, then writes the text.
    void Log(std::string_view category, ELogLevel level, std::string_view text);
    static void Flush();

private:
    struct StdoutGuard;

    std::unique_ptr<LevelFilter> mLevelFilter;
    std::unique_ptr<StdoutGuard> mStdoutGuard;
    std::shared_ptr<const CLogConfig::Settings> mSettings;
    std::chrono::system_clock::time_point mStartTime;
};

} // namespace Veloran

// Call-site form: the text is built only when the category and level are wanted.
//   VLOG_DEBUG("download", "Download done" << VLOG_VAR(mNbBytes));
#define VLOG(category, level, message)                                                        \
    do                                                                                        \
    {                                                                                         \
        auto& vlogFacade_ = ::Veloran::CSingleton<::Veloran::CLog>::instance();               \
        if (vlogFacade_.levelFilter() && vlogFacade_.levelFilter()->IsEnabled((category), (level))) \
        {                                                                                     \
            std::ostringstream vlogStream_;                                                   \
            vlogStream_ << message;                                                           \
            ::Veloran::CLog::Log((category), (level), vlogStream_);                           \
        }                                                                                     \
    } while (false)

// Appends a variable dump line to a message: "\n[LOG] ## name = value".
#define VLOG_VAR(variable) "\n[LOG] ## " #variable " = " << (variable)

#define VLOG_TRACE(category, message) VLOG(category, ::Veloran::LogTrace, message)
#define VLOG_DEBUG(category, message) VLOG(category, ::Veloran::LogDebug, message)
#define VLOG_INFO(category, message) VLOG(category, ::Veloran::LogInfo, message)
#define VLOG_WARNING(category, message) VLOG(category, ::Veloran::LogWarning, message)
#define VLOG_ERROR(category, message) VLOG(category, ::Veloran::LogError, message)
#define VLOG_CRITICAL(category, message) VLOG(category, ::Veloran::LogCritical, message)
