#include "basictools/log/Backend.h"

#include "basictools/log/LevelNames.h"
#include "basictools/log/RetryWait.h"

#include <spdlog/details/os.h>

#include <atomic>
#include <cstdint>
#include <unordered_map>

namespace Veloran::SpdlogWrapper
{

namespace
{
struct SharedState
{
    std::shared_ptr<const BackendState> mState = std::make_shared<const BackendState>();
    // Moves after every published change that replaces loggers.
    std::atomic<std::uint64_t> mGeneration{1};
};

// Deliberately never destroyed: code may log from static destructors at process exit.
SharedState& shared()
{
    static SharedState* const sShared = new SharedState();
    return *sShared;
}

// Set when this thread's cache was destroyed at thread (or process) exit; it is a plain
// bool so that it stays readable after that, and logging then goes to the shared state.
thread_local bool tCacheGone = false;

struct ThreadCache
{
    std::uint64_t mGeneration = 0;
    // Keys view the names held by the cached loggers themselves.
    std::unordered_map<std::string_view, std::shared_ptr<CategoryLogger>> mLoggers;

    ~ThreadCache() { tCacheGone = true; }
};
thread_local ThreadCache tCache;

std::size_t currentThreadId()
{
    static thread_local const std::size_t tThreadId = spdlog::details::os::_thread_id();
    return tThreadId;
}

std::shared_ptr<CategoryLogger> findOrCreateLogger(std::string_view category)
{
    SharedState& s = shared();
    const std::string key(category);
    for (unsigned attempt = 0;; ++attempt)
    {
        std::shared_ptr<const BackendState> snapshot = std::atomic_load(&s.mState);
        const auto found = snapshot->mLoggers.find(key);
        if (found != snapshot->mLoggers.end())
        {
            return found->second;
        }
        std::shared_ptr<CategoryLogger> logger = snapshot->makeLogger(key);
        auto copy = std::make_shared<BackendState>(*snapshot);
        copy->mLoggers.emplace(key, logger);
        std::shared_ptr<const BackendState> desired = std::move(copy);
        // On failure another thread published first, possibly this very category: the
        // next round looks again in the fresh snapshot.
        if (std::atomic_compare_exchange_strong(&s.mState, &snapshot, desired))
        {
            return logger;
        }
        waitBeforeRetry(attempt);
    }
}

// The category's logger from this thread's cache. The reference stays valid until this
// thread next looks up a logger; when the cache is gone it refers to `holder`.
const std::shared_ptr<CategoryLogger>& lookupLogger(std::string_view category, std::shared_ptr<CategoryLogger>& holder)
{
    if (tCacheGone)
    {
        holder = findOrCreateLogger(category);
        return holder;
    }
    const std::uint64_t generation = shared().mGeneration.load(std::memory_order_acquire);
    if (tCache.mGeneration != generation)
    {
        tCache.mLoggers.clear();
        tCache.mGeneration = generation;
    }
    const auto cached = tCache.mLoggers.find(category);
    if (cached != tCache.mLoggers.end())
    {
        return cached->second;
    }
    std::shared_ptr<CategoryLogger> logger = findOrCreateLogger(category);
    const std::string_view key(logger->name());
    return tCache.mLoggers.emplace(key, std::move(logger)).first->second;
}
} // namespace

std::shared_ptr<const BackendState> Backend::state()
{
    return std::atomic_load(&shared().mState);
}

void Backend::update(const std::function<void(BackendState&)>& change)
{
    SharedState& s = shared();
    for (unsigned attempt = 0;; ++attempt)
    {
        std::shared_ptr<const BackendState> snapshot = std::atomic_load(&s.mState);
        auto copy = std::make_shared<BackendState>(*snapshot);
        change(*copy);
        copy->repointLoggers();
        std::shared_ptr<const BackendState> desired = std::move(copy);
        if (std::atomic_compare_exchange_strong(&s.mState, &snapshot, desired))
        {
            s.mGeneration.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
        waitBeforeRetry(attempt);
    }
}

void Backend::setSinks(std::vector<spdlog::sink_ptr> sinks)
{
    update([&sinks](BackendState& state) {
        state.mSinks = sinks;
        state.mConfigured = true;
    });
}

void Backend::setFormat(bool csv, bool colours, std::size_t categoryWidth)
{
    update([=](BackendState& state) {
        state.mCsvFormat = csv;
        state.mColours = colours;
        state.mCategoryWidth = categoryWidth;
    });
}

void Backend::setStartTime(std::chrono::system_clock::time_point startTime)
{
    update([=](BackendState& state) { state.mStartTime = startTime; });
}

void Backend::setCategoryLevel(const std::string& category, ELogLevel level)
{
    update([&](BackendState& state) { state.mLevels[category] = level; });
}

std::shared_ptr<CategoryLogger> Backend::logger(std::string_view category)
{
    std::shared_ptr<CategoryLogger> holder;
    return lookupLogger(category, holder);
}

void Backend::write(std::string_view category, ELogLevel level, std::string_view text)
{
    std::shared_ptr<CategoryLogger> holder;
    const std::shared_ptr<CategoryLogger>& logger = lookupLogger(category, holder);
    const spdlog::level::level_enum spdlogLevel = toSpdlogLevel(level);
    if (!logger->should_log(spdlogLevel))
    {
        return;
    }
    logger->write(spdlogLevel, currentThreadId(), text);
}

void Backend::flush()
{
    const std::shared_ptr<const BackendState> snapshot = state();
    for (const auto& entry : snapshot->mLoggers)
    {
        entry.second->flush();
    }
}

} // namespace Veloran::SpdlogWrapper
