// The facade's level filter, its gate in front of the back end, and the back end under
// concurrent use (run this suite under TSan too).

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

using namespace Veloran;
using namespace Veloran::SpdlogWrapper;

namespace
{
// Counts how often a message was turned into text.
struct Probe
{
    // Owned by the test; the stream operator below bumps it once per streaming, so zero means the
    // message text was never built.
    int* mBuilt;
};
std::ostream& operator<<(std::ostream& out, const Probe& probe)
{
    ++*probe.mBuilt;
    return out << "probe";
}

// Spin barrier: each caller adds itself to ready and yields until count callers have arrived, so
// the threads begin logging as close together as possible. The counter is never reset, so each
// barrier needs its own atomic.
void startTogether(std::atomic<int>& ready, int count)
{
    ready.fetch_add(1);
    while (ready.load() < count)
    {
        std::this_thread::yield();
    }
}
} // namespace

TEST(LevelFilter, DecidesByCategoryThresholdDefaultAndSwitches)
{
    struct Case
    {
        bool console;
        bool capture;
        const char* category;
        ELogLevel level;
        bool expected;
    };
    // Each row gets a fresh filter with download at trace and install at critical. A message
    // passes only when at least one of the console and capture switches is on and its level
    // reaches its category's threshold. Other categories use the default warning threshold, and
    // names must match whole.
    const Case cases[] = {
        {false, false, "web", LogFatal, false},       // both switches off: nothing passes
        {false, false, "download", LogTrace, false},  // not even a category set to trace
        {true, false, "web", LogWarning, true},       // default threshold is warning
        {true, false, "web", LogInfo, false},
        {false, true, "web", LogError, true},         // either switch opens the gate
        {false, true, "web", LogDebug, false},
        {true, true, "download", LogTrace, true},     // the category's own threshold wins
        {true, true, "install", LogWarning, false},   // ... also when it is stricter
        {true, true, "install", LogCritical, true},
        {true, true, "downloa", LogInfo, false},      // no prefix matching
    };
    for (const Case& c : cases)
    {
        LevelFilter filter;
        filter.setThresholds({{"download", LogTrace}, {"install", LogCritical}});
        filter.setConsoleOutput(c.console);
        filter.setCaptureOutput(c.capture);
        EXPECT_EQ(filter.IsEnabled(c.category, c.level), c.expected)
            << c.console << c.capture << " " << c.category << " " << c.level;
    }

    // With the default lowered to trace, even a trace message passes for a category with no
    // threshold of its own.
    LevelFilter filter;
    filter.setCaptureOutput(true);
    filter.setDefaultThreshold(LogTrace);
    EXPECT_TRUE(filter.IsEnabled("anything", LogTrace));
}

TEST(CLogFacade, TextIsBuiltOnlyWhenWantedAndStaticLogBypassesTheFilter)
{
    // Capture is switched off again, so the gate is shut for the next two calls. The macro never
    // streams its probe, and the member Log writes nothing.
    VeloranTest::LogCapture capture;
    capture.filter().setCaptureOutput(false);
    int built = 0;
    VLOG_CRITICAL("download", Probe{&built});
    CSingleton<CLog>::instance().Log("download", LogCritical, "member");
    EXPECT_EQ(built, 0);
    EXPECT_EQ(capture.text(), "");

    // Callers check first; the stream form writes whatever it is given.
    CLog::Log("download", LogTrace, std::ostringstream("unchecked"));
    // Capture is back on at the default warning threshold. The info macro is stopped before its
    // probe is built, the warning one builds it once, and the unchecked trace line above still
    // reached the sink, which makes three lines.
    capture.filter().setCaptureOutput(true);
    VLOG_INFO("download", Probe{&built});
    VLOG_WARNING("download", Probe{&built});
    CSingleton<CLog>::instance().Log("download", LogError, "member");
    EXPECT_EQ(built, 1);

    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    // Only the tail after the separator is checked here; the exact layout is pinned in the format
    // tests.
    EXPECT_NE(lines[0].find("\u2502 unchecked"), std::string::npos);
    EXPECT_NE(lines[1].find("WARNING  \u2502 probe"), std::string::npos);
    EXPECT_NE(lines[2].find("ERROR    \u2502 member"), std::string::npos);
}

TEST(CLogFacade, BackEndLevelOfACategoryDropsLowerMessages)
{
    VeloranTest::LogCapture capture;
    // The back end's own per-category level is a second gate behind the facade's. The stream form
    // of Log skips the facade's check, yet the warning still never reaches the sink.
    Backend::setCategoryLevel("quiet_category", LogError);
    CLog::Log("quiet_category", LogWarning, std::ostringstream("dropped"));
    CLog::Log("quiet_category", LogError, std::ostringstream("kept"));
    const std::string text = capture.text();
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find("kept"), std::string::npos);
}

TEST(CLogFacade, DestroyingTheFacadePutsStandardOutputBack)
{
    // A freshly created facade is in place when standard output is redirected and put into a bad
    // state. Destroying that facade must restore both the original buffer and a good stream state.
    CSingleton<CLog>::destroy();
    std::streambuf* const original = std::cout.rdbuf();
    CSingleton<CLog>::instance();
    std::stringbuf elsewhere;
    std::cout.rdbuf(&elsewhere);
    std::cout.setstate(std::ios::badbit);
    CSingleton<CLog>::destroy();
    EXPECT_EQ(std::cout.rdbuf(), original);
    EXPECT_TRUE(std::cout.good());
}

TEST(LogBackend, ConcurrentFirstUseOfACategoryCreatesOneLogger)
{
    VeloranTest::LogCapture capture;
    // Eight threads, released together, log to a category used nowhere else and then fetch its
    // logger. The back end's state must hold one logger under that name, every thread must have
    // got that same pointer, and none of the eight lines may be lost.
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<std::shared_ptr<CategoryLogger>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        threads.emplace_back([&, i] {
            startTogether(ready, kThreads);
            CLog::Log("race_category", LogWarning, std::ostringstream("line"));
            seen[i] = Backend::logger("race_category");
        });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    const std::shared_ptr<const BackendState> state = Backend::state();
    ASSERT_EQ(state->mLoggers.count("race_category"), 1u);
    for (const auto& logger : seen)
    {
        EXPECT_EQ(logger, state->mLoggers.at("race_category"));
    }
    EXPECT_EQ(capture.lines().size(), static_cast<std::size_t>(kThreads));
}

TEST(LogBackend, NewSinksReachLoggersCachedByOtherThreads)
{
    VeloranTest::LogCapture capture;
    // The three promises order the steps. The other thread logs once so its download logger is
    // cached, the main thread then installs a second capture's sink, and only then does the other
    // thread log again.
    std::promise<void> cached, sinksChanged, done;
    std::thread other([&] {
        CLog::Log("download", LogWarning, std::ostringstream("before"));
        cached.set_value();
        sinksChanged.get_future().wait();
        CLog::Log("download", LogWarning, std::ostringstream("after"));
        done.set_value();
    });
    cached.get_future().wait();
    VeloranTest::LogCapture second;
    sinksChanged.set_value();
    done.get_future().wait();
    other.join();
    // The line written after the change lands only in the second capture, so a logger cached on
    // another thread follows the new sinks.
    EXPECT_EQ(capture.text().find("after"), std::string::npos);
    EXPECT_NE(capture.text().find("before"), std::string::npos);
    EXPECT_NE(second.text().find("after"), std::string::npos);
}

TEST(LogBackend, ChangingSinksWhileThreadsLogLosesNoLine)
{
    VeloranTest::LogCapture capture;
    std::ostringstream first, second;
    // Two extra sinks the main thread alternates between while the workers log.
    const std::vector<spdlog::sink_ptr> sinks = {std::make_shared<spdlog::sinks::ostream_sink_mt>(first),
                                                 std::make_shared<spdlog::sinks::ostream_sink_mt>(second)};
    // The loggers exist and are cached before the sinks change under them.
    CLog::Log("busy_0", LogWarning, std::ostringstream("n"));
    CLog::Log("busy_1", LogWarning, std::ostringstream("n"));
    constexpr int kThreads = 3;
    std::atomic<int> ready{0};
    std::atomic<bool> stop{false};
    std::atomic<long> written{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        threads.emplace_back([&, i] {
            // Three workers share two categories, so busy_0 has two writers at once.
            const std::string category = "busy_" + std::to_string(i % 2);
            CLog::Log(category, LogWarning, std::ostringstream("n"));
            // The barrier counts kThreads + 1 because the main thread joins it too and starts
            // switching sinks as the workers start their loops.
            startTogether(ready, kThreads + 1);
            // Starts at 1 for the line written before the barrier, and each pass adds one, so
            // after 500 passes count is 501, the thread's exact number of lines.
            long count = 1;
            for (; !stop.load(); ++count)
            {
                CLog::Log(category, LogWarning, std::ostringstream("n"));
            }
            written += count;
        });
    }
    startTogether(ready, kThreads + 1);
    // Twenty rounds alternate the two sinks and switch to CSV on every third round (0, 3, 6 and so
    // on), all while the workers keep writing.
    for (int round = 0; round < 20; ++round)
    {
        Backend::setSinks({sinks[round % 2]});
        Backend::setFormat(round % 3 == 0, false, 12);
    }
    stop = true;
    for (std::thread& t : threads)
    {
        t.join();
    }
    // Each line went to exactly one of the capture sink and the two extra sinks. The newline count
    // must therefore equal the workers' total plus the two setup lines.
    const std::string all = capture.text() + first.str() + second.str();
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), written.load() + 2);
}
