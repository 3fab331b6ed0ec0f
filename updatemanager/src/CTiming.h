#pragma once

#include "basictools/log/Log.h"

#include <chrono>
#include <string>

namespace Veloran
{

// A scoped timer: measures from construction to stop() or destruction and logs
// label + " : " + elapsed whole units + " " + unit name, for example
// "ProcessProductInfo : 152 ms". Used on one thread, the one that created it.
class CTiming
{
public:
    CTiming(std::string label, std::string category, ELogLevel level, bool milliseconds = true);
    virtual ~CTiming();

    CTiming(const CTiming&) = delete;
    CTiming& operator=(const CTiming&) = delete;

    virtual const char* unitName() const;

    // Records the end time now; the line is still written at destruction.
    void stop();

    // Elapsed time in whole units (truncated), up to the end time or up to now while running.
    long long elapsed() const;

private:
    std::string mLabel;
    std::string mCategory;
    ELogLevel mLevel;
    std::chrono::steady_clock::time_point mStartTime;
    std::chrono::steady_clock::time_point mEndTime;
    bool mMilliseconds;
};

} // namespace Veloran
