/*
 * Times a scope with the steady clock and logs the duration at destruction. A default end time
 * marks a running timer: elapsed measures up to now until stop records an end.
 */
#include "CTiming.h"

#include <utility>

namespace Veloran
{

CTiming::CTiming(std::string label, std::string category, ELogLevel level, bool milliseconds)
    : mLabel(std::move(label)), mCategory(std::move(category)), mLevel(level),
      mStartTime(std::chrono::steady_clock::now()), mEndTime(), mMilliseconds(milliseconds)
{
}

CTiming::~CTiming()
{
    // An earlier stop() keeps its end time; otherwise the time is frozen here, so the logged value
    // is the moment of destruction.
    if (mEndTime == std::chrono::steady_clock::time_point())
        stop();
    VLOG(mCategory, mLevel, mLabel << " : " << elapsed() << " " << unitName());
}

const char* CTiming::unitName() const
{
    return mMilliseconds ? "ms" : "micros";
}

void CTiming::stop()
{
    mEndTime = std::chrono::steady_clock::now();
}

long long CTiming::elapsed() const
{
    const auto end = mEndTime == std::chrono::steady_clock::time_point() ? std::chrono::steady_clock::now() : mEndTime;
    const auto duration = end - mStartTime;
    if (mMilliseconds)
        return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

} // namespace Veloran
