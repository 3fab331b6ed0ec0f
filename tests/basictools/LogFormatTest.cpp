// The exact bytes of standard and CSV lines, written through the real back end into a
// captured sink, and through the formatters directly where a field must be pinned.

#include "LogCapture.h"

#include "basictools/log/CsvFormatter.h"
#include "basictools/log/StandardFormatter.h"

#include <spdlog/details/os.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace Veloran;
using namespace Veloran::SpdlogWrapper;
using std::chrono::milliseconds;
using std::chrono::system_clock;

namespace
{
// The thread id spdlog puts on records written from this thread, used to match the thread field of
// captured lines.
const std::string kThreadId = std::to_string(spdlog::details::os::thread_id());

// Checks the elapsed-time field of a standard line ("[" digits "ms]") and returns the rest.
std::string afterElapsed(const std::string& line, std::size_t minDigits = 9)
{
    // The field runs from the leading '[' up to "ms]" and must be all digits, at least minDigits
    // long, which is nine for the zero-padded form.
    const std::size_t close = line.find("ms]");
    EXPECT_EQ(line.rfind('[', 0), 0u) << line;
    EXPECT_NE(close, std::string::npos) << line;
    if (close == std::string::npos)
    {
        return line;
    }
    // For "[000001234ms] x", close is 10, digits takes the nine characters from index 1, and the
    // rest returned is " x".
    const std::string digits = line.substr(1, close - 1);
    EXPECT_GE(digits.size(), minDigits) << line;
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << line;
    return line.substr(close + 3);
}

// Removes the elapsed and thread fields of a CSV line after checking them.
std::string afterCsvPrefix(const std::string& line)
{
    // A CSV line begins with the elapsed milliseconds and then this thread's id; both are checked
    // and dropped, so "1234,<id>,download,..." leaves "download,...".
    const std::size_t comma = line.find(',');
    EXPECT_NE(comma, std::string::npos) << line;
    EXPECT_EQ(line.substr(0, comma).find_first_not_of("0123456789"), std::string::npos) << line;
    const std::string thread = kThreadId + ",";
    EXPECT_EQ(line.compare(comma + 1, thread.size(), thread), 0) << line;
    return line.substr(comma + 1 + thread.size());
}

// Builds a record by hand, so a formatter can be fed a fixed thread id and any spdlog level
// without going through the back end.
spdlog::details::log_msg record(const char* category, spdlog::level::level_enum level, const char* text,
                                std::size_t threadId)
{
    spdlog::details::log_msg msg(category, level, text);
    msg.thread_id = threadId;
    return msg;
}
} // namespace

TEST(LogFormat, StandardLineIsByteExactWithElapsedTimeFromStart)
{
    const system_clock::time_point before = system_clock::now();
    // The start lies 1234 ms before the moment noted. The elapsed field must therefore be at least
    // 1234 and at most 1234 plus the time the call took, with one millisecond of slack for
    // rounding.
    StandardFormatter formatter(before - milliseconds(1234), 12, false);
    spdlog::memory_buf_t out;
    formatter.format(record("download", spdlog::level::info, "Download done", 4711), out);
    const auto spent = std::chrono::duration_cast<milliseconds>(system_clock::now() - before).count();

    const std::string line(out.data(), out.size());
    const std::string rest = afterElapsed(line);
    EXPECT_EQ(rest, " \u2039T4711\u203a \u25ba download     \u25cf INFO     \u2502 Download done\n");
    // Safe to read as nine digits because afterElapsed has just checked them right after the '['.
    const long elapsed = std::stol(line.substr(1, 9));
    EXPECT_GE(elapsed, 1234);
    EXPECT_LE(elapsed, 1234 + spent + 1);
    // The exact zero-padded text can be compared only when no whole millisecond passed during the
    // call.
    if (elapsed == 1234)
    {
        EXPECT_EQ(line.substr(0, 13), "[000001234ms]");
    }
}

TEST(LogFormat, ElapsedTimeLongerThanNineDigitsIsWrittenWhole)
{
    // Over twelve billion milliseconds needs eleven digits, so the field grows past its nine-digit
    // padding and is not cut.
    StandardFormatter formatter(system_clock::now() - milliseconds(12345678901LL), 12, false);
    spdlog::memory_buf_t out;
    formatter.format(record("web", spdlog::level::warn, "x", 1), out);
    afterElapsed(std::string(out.data(), out.size()), 11);
}

TEST(LogFormat, CategoryPaddingAndLevelNamesInStandardLines)
{
    struct Case
    {
        const char* category;
        ELogLevel level;
        const char* expected; // the line after the thread field
    };
    // The rows pad the category to width 12 plus one space, and longer names are written whole.
    // They also show the level names written: debug gives INFO, trace gives DEBUG, fatal gives
    // CRITICAL, and a value outside the enumeration falls back to INFO.
    const Case cases[] = {
        {"download", LogDebug, " \u25ba download     \u25cf INFO     \u2502 m"},
        {"web", LogInfo, " \u25ba web          \u25cf INFO     \u2502 m"},
        {"exactly12chr", LogTrace, " \u25ba exactly12chr \u25cf DEBUG    \u2502 m"},
        {"update_manager", LogWarning, " \u25ba update_manager \u25cf WARNING  \u2502 m"},
        {"install", LogError, " \u25ba install      \u25cf ERROR    \u2502 m"},
        {"init", LogCritical, " \u25ba init         \u25cf CRITICAL \u2502 m"},
        {"updater", LogFatal, " \u25ba updater      \u25cf CRITICAL \u2502 m"},
        {"description", static_cast<ELogLevel>(42), " \u25ba description  \u25cf INFO     \u2502 m"},
    };
    // The stream form of Log skips the facade's filter, so every row is written even though trace
    // and debug are below the default threshold.
    VeloranTest::LogCapture capture;
    for (const Case& c : cases)
    {
        CLog::Log(c.category, c.level, std::ostringstream("m"));
    }
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), std::size(cases));
    const std::string threadField = " \u2039T" + kThreadId + "\u203a";
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ(afterElapsed(lines[i]), threadField + cases[i].expected) << cases[i].category;
    }
}

TEST(LogFormat, CategoryWidthIsASetting)
{
    // At width 5, web is padded with two spaces, while download already exceeds the width and is
    // written whole, followed by one space.
    VeloranTest::LogCapture capture(false, false, 5);
    CLog::Log("web", LogWarning, std::ostringstream("m"));
    CLog::Log("download", LogWarning, std::ostringstream("m"));
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\u25ba web   \u25cf"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\u25ba download \u25cf"), std::string::npos) << lines[1];
}

TEST(LogFormat, SpdlogLevelsOutsideTheNameTableAreUnknown)
{
    spdlog::memory_buf_t standard;
    // Both formatters write a level they have no name for as unknown: trace here, off in the CSV
    // case.
    StandardFormatter(system_clock::now(), 12, false).format(record("web", spdlog::level::trace, "m", 7), standard);
    EXPECT_EQ(afterElapsed(std::string(standard.data(), standard.size())),
              " \u2039T7\u203a \u25ba web          \u25cf UNKNOWN  \u2502 m\n");

    spdlog::memory_buf_t csv;
    CsvFormatter(system_clock::now()).format(record("web", spdlog::level::off, "m", 7), csv);
    const std::string line(csv.data(), csv.size());
    // Everything after the elapsed field: thread 7, the category, the lower-case level name and
    // the quoted message.
    EXPECT_EQ(line.substr(line.find(',')), ",7,web,unknown,\"m\"\n");
}

TEST(LogFormat, ColouredStandardLine)
{
    // With colours on, the time and thread fields are wrapped in one escape pair, and the category
    // and the level marker get their own sequences, each closed by a reset.
    StandardFormatter formatter(system_clock::now(), 12, true);
    spdlog::memory_buf_t info;
    formatter.format(record("download", spdlog::level::info, "Download done", 4711), info);
    std::string line(info.data(), info.size());
    ASSERT_EQ(line.rfind("\033[2m", 0), 0u);
    // substr(4) drops the four bytes of the opening escape sequence, so afterElapsed finds '['
    // first.
    EXPECT_EQ(afterElapsed(line.substr(4)), " \u2039T4711\u203a\033[m\033[96m \u25ba download\033[m     "
                                            "\033[94m\u25cf\033[m INFO     \u2502 Download done\n");

    // A level without a colour leaves the marker plain.
    spdlog::memory_buf_t trace;
    formatter.format(record("web", spdlog::level::trace, "m", 1), trace);
    line.assign(trace.data(), trace.size());
    // The category's reset is followed by its ten padding spaces (web padded to 12, plus one),
    // then the marker with no colour sequence around it.
    EXPECT_NE(line.find("\033[m          \u25cf UNKNOWN"), std::string::npos) << line;
}

TEST(LogFormat, VariableDumpsMakeOneMultiLineRecord)
{
    VeloranTest::LogCapture capture;
    // Setting the map to web at trace lets the debug macro through the facade. Both dumped
    // variables travel in that one record.
    capture.filter().setThresholds({{"web", LogTrace}});
    const int mNbBytes = 10;
    const long mContentLength = 20;
    VLOG_DEBUG("web", "HttpClient::HasBytesToRead: Complete" << VLOG_VAR(mNbBytes) << VLOG_VAR(mContentLength));
    const std::string text = capture.text();
    // There is one header for the whole record, so only the first line carries the elapsed and
    // thread fields; the variable lines follow with their own prefix.
    EXPECT_EQ(afterElapsed(text), " \u2039T" + kThreadId +
                                      "\u203a \u25ba web          \u25cf INFO     \u2502 "
                                      "HttpClient::HasBytesToRead: Complete\n"
                                      "[LOG] ## mNbBytes = 10\n"
                                      "[LOG] ## mContentLength = 20\n");
}

TEST(LogFormat, CsvLinesQuoteTheMessageAndDoubleItsQuotes)
{
    VeloranTest::LogCapture capture(true);
    CLog::Log("download", LogWarning, std::ostringstream("say \"hi\", then \"\"bye\""));
    CLog::Log("install", LogTrace, std::ostringstream("first\nsecond"));
    CLog::Log("web", LogError, std::ostringstream(""));
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    // Each quote in the message is doubled, so the two quotes before bye become four and the
    // closing one becomes two, followed by the wrapping quote.
    EXPECT_EQ(afterCsvPrefix(lines[0]), "download,warning,\"say \"\"hi\"\", then \"\"\"\"bye\"\"\"");
    EXPECT_EQ(afterCsvPrefix(lines[1]), "install,debug,\"first");
    EXPECT_EQ(lines[2], "second\"");
    EXPECT_EQ(afterCsvPrefix(lines[3]), "web,error,\"\"");
}
