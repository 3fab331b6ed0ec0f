#pragma once

#include <spdlog/formatter.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace Veloran::SpdlogWrapper
{

// The formatter every sink of the back end gets: it picks the CSV or the standard line
// from the back end's settings and delegates to it. Each sink owns its own clone, so
// formatting runs under that sink's lock only.
class CLogPatternFormatter final : public spdlog::formatter
{
public:
    CLogPatternFormatter(bool csv, std::chrono::system_clock::time_point startTime, std::size_t categoryWidth,
                         bool colours);

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

private:
    bool mCsv;
    std::chrono::system_clock::time_point mStartTime;
    std::size_t mCategoryWidth;
    bool mColours;
    std::unique_ptr<spdlog::formatter> mInner;
};

} // namespace Veloran::SpdlogWrapper
