#include "basictools/log/CategoryLogger.h"

namespace Veloran::SpdlogWrapper
{

CategoryLogger::CategoryLogger(std::string category, std::vector<spdlog::sink_ptr> sinks)
    : spdlog::logger(std::move(category), sinks.begin(), sinks.end())
{
}

void CategoryLogger::write(spdlog::level::level_enum level, std::size_t threadId, std::string_view text)
{
    spdlog::details::log_msg record(spdlog::source_loc{}, name(), level,
                                    spdlog::string_view_t(text.data(), text.size()));
    record.thread_id = threadId;
    // Each sink catches and reports its own failures through spdlog's error handler.
    log_it_(record, true, tracer_.enabled());
}

} // namespace Veloran::SpdlogWrapper
