/*
 * Builds each log line by appending straight into spdlog's memory buffer: a time-and-thread
 * prefix, the category, a level dot and padded level name, then the payload and a newline. Colour
 * codes are added only when mColours is set, and each coloured span is closed with a reset.
 */
#include "basictools/log/StandardFormatter.h"

#include "basictools/log/LevelNames.h"

#include <fmt/format.h>

#include <iterator>
#include <string_view>

namespace Veloran::SpdlogWrapper
{

namespace
{
constexpr std::string_view kColourReset = "\033[m";
constexpr std::string_view kColourDim = "\033[2m";
constexpr std::string_view kColourCategory = "\033[96m";

void append(spdlog::memory_buf_t& dest, std::string_view text)
{
    dest.append(text.data(), text.data() + text.size());
}

// Adds spaces from the count already written up to width. It adds nothing when written is at or
// past width, so a long name is never cut.
void appendPadding(spdlog::memory_buf_t& dest, std::size_t written, std::size_t width)
{
    for (; written < width; ++written)
    {
        dest.push_back(' ');
    }
}
} // namespace

StandardFormatter::StandardFormatter(std::chrono::system_clock::time_point startTime, std::size_t categoryWidth,
                                     bool colours)
    : mStartTime(startTime), mCategoryWidth(categoryWidth), mColours(colours)
{
}

void StandardFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest)
{
    if (mColours)
    {
        append(dest, kColourDim);
    }
    // {:09} zero-pads the elapsed milliseconds to at least nine digits, so the bracket keeps its
    // width until the count needs more digits.
    fmt::format_to(std::back_inserter(dest), "[{:09}ms] \u2039T{}\u203a", elapsedMilliseconds(mStartTime),
                   msg.thread_id);
    if (mColours)
    {
        append(dest, kColourReset);
        append(dest, kColourCategory);
    }
    append(dest, " \u25ba ");
    append(dest, std::string_view(msg.logger_name.data(), msg.logger_name.size()));
    if (mColours)
    {
        append(dest, kColourReset);
    }
    // Padding counts only the name's bytes, so the colour codes around it do not shift the
    // columns. A name longer than mCategoryWidth pushes the rest of the line right.
    appendPadding(dest, msg.logger_name.size(), mCategoryWidth);

    append(dest, " ");
    // Without colours the colour is empty, so appending it adds nothing and no reset follows.
    const std::string_view colour = mColours ? levelColour(msg.level) : std::string_view();
    append(dest, colour);
    append(dest, "\u25cf");
    if (!colour.empty())
    {
        append(dest, kColourReset);
    }
    append(dest, " ");

    const std::string_view name = upperLevelName(msg.level);
    append(dest, name);
    appendPadding(dest, name.size(), kLevelWidth);
    append(dest, "\u2502 ");
    append(dest, std::string_view(msg.payload.data(), msg.payload.size()));
    append(dest, "\n");
}

// The copy keeps the same start time, so every clone counts elapsed time from one origin.
std::unique_ptr<spdlog::formatter> StandardFormatter::clone() const
{
    return std::make_unique<StandardFormatter>(mStartTime, mCategoryWidth, mColours);
}

} // namespace Veloran::SpdlogWrapper
