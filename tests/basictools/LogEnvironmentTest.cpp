/*
 * Checks how LogEnvironment turns the VELORAN_LOG and VELORAN_LOG_FORMAT values into a console
 * switch, a default threshold, per-category thresholds, a CSV flag and a list of ignored entries.
 * It does this first through parse on fixed strings, then through the CLog facade, which reads the
 * real environment when it is created.
 */
#include "LogCapture.h"

#include "basictools/log/LogEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Veloran;

TEST(LogEnvironment, ParsesDefaultThresholdAndCategoryPairs)
{
    struct Case
    {
        const char* log;
        const char* format;
        bool console;
        ELogLevel defaultThreshold;
        LevelFilter::ThresholdMap thresholds;
        bool csv;
        std::vector<std::string> ignored;
    };
    // Each row gives the two inputs and what parse must yield. Unset or empty leaves the console
    // off at warning, and any other value turns it on. A lone level name sets the default, and
    // name=level pairs set categories with spaces trimmed and empty items skipped. Anything
    // unreadable, including a capitalised level or a second lone level, lands in ignored in order.
    const Case cases[] = {
        {nullptr, nullptr, false, LogWarning, {}, false, {}},
        {"", "csv", false, LogWarning, {}, true, {}},
        {"info", nullptr, true, LogInfo, {}, false, {}},
        {"fatal", "text", true, LogFatal, {}, false, {}},
        {"warning,download=trace,web=debug", nullptr, true, LogWarning,
         {{"download", LogTrace}, {"web", LogDebug}}, false, {}},
        {" error , download = trace ,", nullptr, true, LogError, {{"download", LogTrace}}, false, {}},
        {"download=critical", nullptr, true, LogWarning, {{"download", LogCritical}}, false, {}},
        {"loud", nullptr, true, LogWarning, {}, false, {"loud"}},
        {"info,web=shout,=debug,trace", nullptr, true, LogInfo, {}, false, {"web=shout", "=debug", "trace"}},
        {"Info", nullptr, true, LogWarning, {}, false, {"Info"}},
    };
    for (const Case& c : cases)
    {
        const LogEnvironment parsed = LogEnvironment::parse(c.log, c.format);
        const std::string label = c.log ? c.log : "(unset)";
        EXPECT_EQ(parsed.mConsoleOutput, c.console) << label;
        EXPECT_EQ(parsed.mDefaultThreshold, c.defaultThreshold) << label;
        EXPECT_EQ(parsed.mThresholds, c.thresholds) << label;
        EXPECT_EQ(parsed.mCsvFormat, c.csv) << label;
        EXPECT_EQ(parsed.mIgnored, c.ignored) << label;
    }
}

TEST(LogEnvironment, FacadeReadsTheVariablesWhenCreated)
{
    // Starts with no facade, so the next instance call creates one and reads the variables set
    // just below.
    CSingleton<CLog>::destroy();
    ::setenv("VELORAN_LOG", "error,web=info,bogus", 1);
    ::setenv("VELORAN_LOG_FORMAT", "csv", 1);
    testing::internal::CaptureStdout();
    LevelFilter& filter = *CSingleton<CLog>::instance().levelFilter();
    CLog::Flush();
    const std::string output = testing::internal::GetCapturedStdout();
    ::unsetenv("VELORAN_LOG");
    ::unsetenv("VELORAN_LOG_FORMAT");

    // The bad entry is reported although "init" warnings are below the threshold.
    EXPECT_NE(output.find(",init,warning,\"VELORAN_LOG: ignored entry \"\"bogus\"\"\"\n"), std::string::npos)
        << output;

    EXPECT_TRUE(filter.IsEnabled("web", LogInfo));
    EXPECT_FALSE(filter.IsEnabled("download", LogWarning));
    EXPECT_TRUE(filter.IsEnabled("download", LogError));
    EXPECT_TRUE(SpdlogWrapper::Backend::state()->mCsvFormat);

    // Without the variable a new facade starts with its output off.
    CSingleton<CLog>::destroy();
    EXPECT_FALSE(CSingleton<CLog>::instance().levelFilter()->IsEnabled("web", LogFatal));
    // Puts back the standard line format that the CSV variable switched on, so later tests see the
    // default layout.
    SpdlogWrapper::Backend::setFormat(false, false, SpdlogWrapper::BackendState::kDefaultCategoryWidth);
}
