/*
 * Builds each sink's formatter from the back end's settings. The constructor picks a CSV or a
 * standard inner formatter once, and every format call goes straight to it. clone rebuilds from
 * the stored settings, so each copy gets its own inner formatter and all copies share the same
 * elapsed-time origin.
 */
#include "basictools/log/CLogPatternFormatter.h"

#include "basictools/log/CsvFormatter.h"
#include "basictools/log/StandardFormatter.h"

namespace Veloran::SpdlogWrapper
{

CLogPatternFormatter::CLogPatternFormatter(bool csv, std::chrono::system_clock::time_point startTime,
                                           std::size_t categoryWidth, bool colours)
    : mCsv(csv), mStartTime(startTime), mCategoryWidth(categoryWidth), mColours(colours)
{
    // The choice is fixed for this object's lifetime; a format change needs a new formatter
    // (BackendState::repointLoggers hands out fresh ones).
    if (mCsv)
    {
        mInner = std::make_unique<CsvFormatter>(mStartTime);
    }
    else
    {
        mInner = std::make_unique<StandardFormatter>(mStartTime, mCategoryWidth, mColours);
    }
}

void CLogPatternFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest)
{
    mInner->format(msg, dest);
}

std::unique_ptr<spdlog::formatter> CLogPatternFormatter::clone() const
{
    // Builds a new object from the settings rather than copying mInner, so no two sinks share an
    // inner formatter.
    return std::make_unique<CLogPatternFormatter>(mCsv, mStartTime, mCategoryWidth, mColours);
}

} // namespace Veloran::SpdlogWrapper
