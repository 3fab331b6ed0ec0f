// Temporary minimal facade so that the tree links; replaced by the spdlog back end.
#include "basictools/log/Log.h"

#include <iostream>

namespace Veloran
{

// Same defaults as the spdlog build: warning threshold and both switches off.
LevelFilter::LevelFilter()
    : mThresholds(std::make_shared<const ThresholdMap>()), mDefaultThreshold(LogWarning),
      mConsoleOutput(false), mCaptureOutput(false)
{
}

bool LevelFilter::IsEnabled(std::string_view category, ELogLevel level) const
{
    if (!mConsoleOutput.load(std::memory_order_relaxed) && !mCaptureOutput.load(std::memory_order_relaxed))
        return false;
    auto thresholds = std::atomic_load(&mThresholds);
    auto it = thresholds->find(category);
    // Falls back to the default threshold, converted back from its stored integer.
    ELogLevel threshold = it != thresholds->end() ? it->second : static_cast<ELogLevel>(mDefaultThreshold.load());
    return level >= threshold;
}

void LevelFilter::setThresholds(ThresholdMap thresholds)
{
    // Publishes a fresh immutable map; readers keep their old snapshot alive.
    std::atomic_store(&mThresholds, std::shared_ptr<const ThresholdMap>(std::make_shared<ThresholdMap>(std::move(thresholds))));
}
void LevelFilter::setDefaultThreshold(ELogLevel level) { mDefaultThreshold.store(level); }
void LevelFilter::setConsoleOutput(bool on) { mConsoleOutput.store(on); }
void LevelFilter::setCaptureOutput(bool on) { mCaptureOutput.store(on); }

// Holds nothing, so std::cout's buffer is not restored on destruction.
struct CLog::StdoutGuard
{
};

// Only the filter and start time are set up; no settings object and no sinks.
CLog::CLog() : mLevelFilter(std::make_unique<LevelFilter>()), mStartTime(std::chrono::system_clock::now()) {}
CLog::~CLog() = default;

void CLog::Log(std::string_view category, ELogLevel, const std::ostringstream& stream)
{
    // Prints "category: text" whatever the level; std::endl flushes every line.
    std::cout << category << ": " << stream.str() << std::endl;
}

void CLog::Log(std::string_view category, ELogLevel level, std::string_view text)
{
    // The text is copied into a stream only after the filter passes.
    if (mLevelFilter->IsEnabled(category, level))
    {
        std::ostringstream s;
        s << text;
        Log(category, level, s);
    }
}

// Nothing to do, since every line was already flushed when written.
void CLog::Flush() {}

} // namespace Veloran
