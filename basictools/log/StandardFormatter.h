#pragma once

#include <spdlog/formatter.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace Veloran::SpdlogWrapper
{

// Writes the human-readable line:
//   [000001234ms] ‹T4711› ► download     ● INFO     │ Download done
// elapsed time, thread, category padded to the category width, level, message. With colours
// on, terminal colour codes frame the parts. Called on the logging thread under the sink's
// lock; holds no state that changes after construction.
class StandardFormatter final : public spdlog::formatter
{
public:
    StandardFormatter(std::chrono::system_clock::time_point startTime, std::size_t categoryWidth, bool colours);

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

private:
    static constexpr std::size_t kLevelWidth = 9;

    std::chrono::system_clock::time_point mStartTime;
    std::size_t mCategoryWidth;
    bool mColours;
};

} // namespace Veloran::SpdlogWrapper
