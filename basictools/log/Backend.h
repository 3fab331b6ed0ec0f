#pragma once

#include "basictools/log/BackendState.h"
#include "basictools/log/CategoryLogger.h"
#include "basictools/log/LogLevel.h"

#include <spdlog/sinks/sink.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Veloran::SpdlogWrapper
{

// The spdlog back end of the logging facade. Any thread may call any method.
//
// The state is an immutable BackendState snapshot behind an atomic shared pointer. Every
// change copies the current snapshot, changes the copy and publishes it with
// compare-and-exchange, retrying on contention, so writers never take a global logging lock.
// Each thread keeps its own cache of category loggers (no lock on the hot path) and its
// own thread id; a published change of sinks or format moves a generation counter, which
// makes every thread drop its cached loggers before its next line.
class Backend
{
public:
    // The current snapshot; the state is created on first use and lives until process exit.
    static std::shared_ptr<const BackendState> state();

    // Replaces the sinks every category logger writes to (each sink gets its own formatter).
    static void setSinks(std::vector<spdlog::sink_ptr> sinks);
    // Line format: CSV or standard, terminal colours in standard lines, category column width.
    static void setFormat(bool csv, bool colours, std::size_t categoryWidth);
    // Origin of the elapsed-time column.
    static void setStartTime(std::chrono::system_clock::time_point startTime);
    // The back end's own level for a category, below which its messages are dropped.
    static void setCategoryLevel(const std::string& category, ELogLevel level);

    // The category's logger, created on first use; concurrent first uses get one logger.
    static std::shared_ptr<CategoryLogger> logger(std::string_view category);
    // Writes the text as one record of the category at the level.
    static void write(std::string_view category, ELogLevel level, std::string_view text);
    // Flushes every category logger.
    static void flush();

private:
    static void update(const std::function<void(BackendState&)>& change);
};

} // namespace Veloran::SpdlogWrapper
