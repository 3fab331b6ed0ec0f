#include "basictools/log/BackendState.h"

#include "basictools/log/CLogPatternFormatter.h"
#include "basictools/log/LevelNames.h"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace Veloran::SpdlogWrapper
{

std::unique_ptr<spdlog::formatter> BackendState::makeFormatter() const
{
    return std::make_unique<CLogPatternFormatter>(mCsvFormat, mStartTime, mCategoryWidth, mColours);
}

spdlog::level::level_enum BackendState::levelOf(const std::string& category) const
{
    const auto it = mLevels.find(category);
    return it != mLevels.end() ? toSpdlogLevel(it->second) : spdlog::level::debug;
}

namespace
{
std::shared_ptr<CategoryLogger> newLogger(const BackendState& state, const std::string& category,
                                          std::vector<spdlog::sink_ptr> sinks)
{
    auto logger = std::make_shared<CategoryLogger>(category, std::move(sinks));
    logger->set_formatter(state.makeFormatter());
    logger->set_level(state.levelOf(category));
    // Lines are flushed by Flush only, never after each message.
    logger->flush_on(spdlog::level::off);
    return logger;
}
} // namespace

std::shared_ptr<CategoryLogger> BackendState::makeLogger(const std::string& category) const
{
    if (mConfigured && !mSinks.empty())
    {
        return newLogger(*this, category, mSinks);
    }
    return newLogger(*this, category,
                     {std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic)});
}

void BackendState::repointLoggers()
{
    const std::unique_ptr<spdlog::formatter> formatter = makeFormatter();
    for (const spdlog::sink_ptr& sink : mSinks)
    {
        sink->set_formatter(formatter->clone());
    }
    // Loggers already handed out may be in use on other threads, so they are replaced
    // rather than changed; threads drop their cached ones when the state's generation moves.
    for (auto& [category, logger] : mLoggers)
    {
        const bool shared = mConfigured && !mSinks.empty();
        logger = newLogger(*this, category, shared ? mSinks : logger->sinks());
    }
}

} // namespace Veloran::SpdlogWrapper
