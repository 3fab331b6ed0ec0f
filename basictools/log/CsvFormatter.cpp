/*
 * Writes one CSV line per record: elapsed milliseconds, thread id, category, level name, and then
 * the quoted payload. Quote characters inside the payload are doubled while it is copied.
 */
#include "basictools/log/CsvFormatter.h"

#include "basictools/log/LevelNames.h"

#include <fmt/format.h>

#include <iterator>

namespace Veloran::SpdlogWrapper
{

CsvFormatter::CsvFormatter(std::chrono::system_clock::time_point startTime) : mStartTime(startTime) {}

void CsvFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest)
{
    // The opening quote of the message column is written here; every byte after it is part of the
    // quoted field until the closing quote.
    fmt::format_to(std::back_inserter(dest), "{},{},{},{},\"", elapsedMilliseconds(mStartTime), msg.thread_id,
                   std::string_view(msg.logger_name.data(), msg.logger_name.size()), levelName(msg.level));
    for (const char c : msg.payload)
    {
        // Doubling the quote keeps the field readable by CSV parsers. For example, say "hi"
        // becomes "say ""hi""".
        if (c == '"')
        {
            dest.push_back('"');
        }
        dest.push_back(c);
    }
    dest.push_back('"');
    dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> CsvFormatter::clone() const
{
    return std::make_unique<CsvFormatter>(mStartTime);
}

} // namespace Veloran::SpdlogWrapper
