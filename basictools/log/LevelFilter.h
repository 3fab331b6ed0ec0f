#pragma once

#include "basictools/log/LogLevel.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace Veloran
{

// Decides which messages are wanted. Any thread may call any method: the thresholds are an
// immutable map replaced as a whole, so readers take a snapshot and never see it change.
class LevelFilter
{
public:
    using ThresholdMap = std::map<std::string, ELogLevel, std::less<>>;

    LevelFilter();

    // True when a message of this category and level would be written.
    bool IsEnabled(std::string_view category, ELogLevel level) const;

    void setThresholds(ThresholdMap thresholds);
    void setDefaultThreshold(ELogLevel level);
    // The two output switches: a message can pass only if at least one is on. The first
    // is the console output (turned on by VELORAN_LOG), the second is for embedding code
    // and tests that install sinks of their own and capture the output.
    void setConsoleOutput(bool on);
    void setCaptureOutput(bool on);

private:
    std::shared_ptr<const ThresholdMap> mThresholds;
    std::atomic<std::int32_t> mDefaultThreshold;
    std::atomic<bool> mConsoleOutput;
    std::atomic<bool> mCaptureOutput;
};

} // namespace Veloran
