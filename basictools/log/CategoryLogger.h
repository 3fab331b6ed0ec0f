#pragma once

#include <spdlog/logger.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Veloran::SpdlogWrapper
{

// The synchronous spdlog logger of one category. It adds a way to write a record whose
// thread id the caller supplies (the back end caches it per thread). Once published in the
// back-end state a logger is never changed except for its atomic level, so any thread may
// write through it without a lock of ours; each sink serialises its own output.
class CategoryLogger final : public spdlog::logger
{
public:
    CategoryLogger(std::string category, std::vector<spdlog::sink_ptr> sinks);

    // Writes the text as one record at the given level, stamped with the current time.
    // The caller has checked the level with should_log.
    void write(spdlog::level::level_enum level, std::size_t threadId, std::string_view text);
};

} // namespace Veloran::SpdlogWrapper
