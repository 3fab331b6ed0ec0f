#pragma once

#include "basictools/log/CategoryLogger.h"
#include "basictools/log/LogLevel.h"

#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Veloran::SpdlogWrapper
{

// One snapshot of the process-wide back-end state. A published snapshot is never changed:
// changes are made on a copy that replaces it as a whole (see Backend), so any thread may
// read a snapshot without a lock.
struct BackendState
{
    static constexpr std::size_t kDefaultCategoryWidth = 12;

    // Where every category logger writes once the sinks were set.
    std::vector<spdlog::sink_ptr> mSinks;
    // The loggers created so far, by category; never removed.
    std::unordered_map<std::string, std::shared_ptr<CategoryLogger>> mLoggers;
    // Back-end level per category; a category without an entry logs from debug up.
    std::unordered_map<std::string, ELogLevel> mLevels;
    // Origin of the elapsed-time column.
    std::chrono::system_clock::time_point mStartTime = std::chrono::system_clock::now();
    bool mCsvFormat = false;
    bool mColours = false;
    std::size_t mCategoryWidth = kDefaultCategoryWidth;
    bool mConfigured = false;

    // A formatter made from this state's settings.
    std::unique_ptr<spdlog::formatter> makeFormatter() const;
    // The spdlog level below which a category's messages are dropped.
    spdlog::level::level_enum levelOf(const std::string& category) const;
    // A new logger for the category: on this state's sinks when they were set, else on a
    // console sink of its own.
    std::shared_ptr<CategoryLogger> makeLogger(const std::string& category) const;
    // Gives every sink a fresh formatter and replaces every logger by one with this state's
    // sinks, formatter and level. Runs on a private copy before it is published.
    void repointLoggers();
};

} // namespace Veloran::SpdlogWrapper
