#include "basictools/log/CLog.h"

#include "basictools/log/Backend.h"
#include "basictools/log/LogEnvironment.h"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <iostream>

namespace Veloran
{

// Puts the standard output stream's buffer back when the facade goes away, in case code
// redirected std::cout while the facade was alive.
struct CLog::StdoutGuard
{
    std::streambuf* mBuffer;

    StdoutGuard() : mBuffer(std::cout.rdbuf()) { std::cout.clear(); }
    ~StdoutGuard()
    {
        std::cout.rdbuf(mBuffer);
        std::cout.clear();
    }
};

CLog::CLog()
    : mLevelFilter(std::make_unique<LevelFilter>()), mStdoutGuard(std::make_unique<StdoutGuard>()),
      mSettings(std::make_shared<const CLogConfig::Settings>()), mStartTime(std::chrono::system_clock::now())
{
    SpdlogWrapper::Backend::state();
    // The console sink shares spdlog's process-wide console mutex, so lines from different
    // threads and loggers never interleave. Automatic colour mode adds no codes of its own,
    // since our formatters mark no colour range.
    SpdlogWrapper::Backend::setSinks(
        {std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic)});
    applyEnvironment();
}

CLog::~CLog() = default;

void CLog::applyEnvironment()
{
    const LogEnvironment environment = LogEnvironment::fromProcessEnvironment();
    if (environment.mCsvFormat)
    {
        const std::shared_ptr<const SpdlogWrapper::BackendState> state = SpdlogWrapper::Backend::state();
        SpdlogWrapper::Backend::setFormat(true, state->mColours, state->mCategoryWidth);
    }
    if (!environment.mConsoleOutput)
    {
        return;
    }
    mLevelFilter->setDefaultThreshold(environment.mDefaultThreshold);
    mLevelFilter->setThresholds(environment.mThresholds);
    mLevelFilter->setConsoleOutput(true);
    for (const std::string& ignored : environment.mIgnored)
    {
        // Whoever set the variable wants to know that part of it had no effect, whatever
        // the thresholds say; the facade is still being created, so VLOG cannot be used.
        std::ostringstream message;
        message << LogEnvironment::kLogVariable << ": ignored entry \"" << ignored << "\"";
        Log("init", LogWarning, message);
    }
}

void CLog::Log(std::string_view category, ELogLevel level, const std::ostringstream& stream)
{
    SpdlogWrapper::Backend::write(category, level, stream.str());
}

void CLog::Log(std::string_view category, ELogLevel level, std::string_view text)
{
    if (mLevelFilter->IsEnabled(category, level))
    {
        SpdlogWrapper::Backend::write(category, level, text);
    }
}

void CLog::Flush()
{
    SpdlogWrapper::Backend::flush();
}

} // namespace Veloran
