// Prints the cost of a log statement: with its level off (the common case: the facade's
// output switches are off in normal operation), with the level wanted and written to a
// sink that discards the line, and the standard-line formatting alone.

#include "basictools/log/Backend.h"
#include "basictools/log/Log.h"
#include "basictools/log/StandardFormatter.h"

#include <spdlog/sinks/null_sink.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace
{
// The calling thread's processor time, so that figures taken on a busy machine count only
// the time this thread actually ran.
double threadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

template <typename Body>
double nanosecondsPerCall(long iterations, Body body)
{
    const double start = threadNanoseconds();
    for (long i = 0; i < iterations; ++i)
    {
        body(i);
    }
    return (threadNanoseconds() - start) / static_cast<double>(iterations);
}
} // namespace

int main()
{
    using namespace Veloran;
    LevelFilter& filter = *CSingleton<CLog>::instance().levelFilter();

    constexpr long kOffIterations = 50'000'000;
    const double off = nanosecondsPerCall(kOffIterations, [](long i) {
        VLOG_DEBUG("download", "Download progress" << VLOG_VAR(i));
    });
    std::printf("level off, both switches off: %8.2f ns per statement\n", off);

    filter.setCaptureOutput(true);
    const double belowThreshold = nanosecondsPerCall(kOffIterations / 5, [](long i) {
        VLOG_DEBUG("download", "Download progress" << VLOG_VAR(i));
    });
    std::printf("level off, switch on, below threshold: %8.2f ns per statement\n", belowThreshold);

    SpdlogWrapper::Backend::setSinks({std::make_shared<spdlog::sinks::null_sink_mt>()});
    filter.setThresholds({{"download", LogTrace}});
    constexpr long kWrittenIterations = 2'000'000;
    const double written = nanosecondsPerCall(kWrittenIterations, [](long i) {
        VLOG_DEBUG("download", "Download progress" << VLOG_VAR(i));
    });
    std::printf("written to a null sink: %8.2f ns per statement\n", written);

    SpdlogWrapper::StandardFormatter formatter(std::chrono::system_clock::now(), 12, false);
    spdlog::details::log_msg msg("download", spdlog::level::info, "Download progress\n[LOG] ## i = 12345");
    spdlog::memory_buf_t buffer;
    const double formatted = nanosecondsPerCall(kWrittenIterations, [&](long) {
        buffer.clear();
        formatter.format(msg, buffer);
    });
    std::printf("standard line formatting alone: %8.2f ns per line\n", formatted);
    return 0;
}
