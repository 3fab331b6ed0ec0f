#pragma once

#include <spdlog/formatter.h>

#include <chrono>
#include <memory>

namespace Veloran::SpdlogWrapper
{

// Writes one CSV record per message: elapsed ms, thread id, category, level, and the message
// in double quotes with its own double quotes doubled (line ends stay inside the quotes).
// Called on the logging thread under the sink's lock.
class CsvFormatter final : public spdlog::formatter
{
public:
    explicit CsvFormatter(std::chrono::system_clock::time_point startTime);

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

private:
    std::chrono::system_clock::time_point mStartTime;
};

} // namespace Veloran::SpdlogWrapper
