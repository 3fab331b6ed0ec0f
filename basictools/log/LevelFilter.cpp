/*
 * Decides whether a category and level pass. Two relaxed atomic switches gate everything. When one
 * is on, the category's threshold comes from a map snapshot, falling back to the default
 * threshold. The map is only ever replaced whole, never edited.
 */
#include "basictools/log/LevelFilter.h"

namespace Veloran
{

// Both switches start off, so IsEnabled is false for every message until a setter turns one on;
// the default threshold is warning.
LevelFilter::LevelFilter()
    : mThresholds(std::make_shared<const ThresholdMap>()), mDefaultThreshold(LogWarning),
      mConsoleOutput(false), mCaptureOutput(false)
{
}

bool LevelFilter::IsEnabled(std::string_view category, ELogLevel level) const
{
    // The switches are read first so that, with output off, a log statement costs two
    // relaxed loads and no shared-pointer traffic.
    if (!mConsoleOutput.load(std::memory_order_relaxed) && !mCaptureOutput.load(std::memory_order_relaxed))
    {
        return false;
    }
    // The local shared pointer keeps this snapshot alive even if setThresholds publishes a new map
    // meanwhile.
    const std::shared_ptr<const ThresholdMap> thresholds = std::atomic_load(&mThresholds);
    const auto it = thresholds->find(category);
    // A category with an entry uses only that entry. For example, with {"web": debug} and a
    // default of warning, a web debug message passes and a download debug message does not.
    const std::int32_t threshold =
        it != thresholds->end() ? it->second : mDefaultThreshold.load(std::memory_order_relaxed);
    return level >= threshold;
}

void LevelFilter::setThresholds(ThresholdMap thresholds)
{
    // Writers hand over the whole map; readers holding the old one keep it until they drop their
    // copy.
    std::shared_ptr<const ThresholdMap> replacement = std::make_shared<const ThresholdMap>(std::move(thresholds));
    std::atomic_store(&mThresholds, std::move(replacement));
}

void LevelFilter::setDefaultThreshold(ELogLevel level)
{
    // Relaxed is enough because no other data is published through these stores; a reader may see
    // the new value slightly late.
    mDefaultThreshold.store(level, std::memory_order_relaxed);
}

void LevelFilter::setConsoleOutput(bool on)
{
    mConsoleOutput.store(on, std::memory_order_relaxed);
}

void LevelFilter::setCaptureOutput(bool on)
{
    mCaptureOutput.store(on, std::memory_order_relaxed);
}

} // namespace Veloran
