/*
 * Turns the text of Content-Length, Content-Range and Content-Disposition values from a server
 * into numbers or a file name. The numeric readers share blank trimming and a decimal reader that
 * checks for overflow. Every reader returns nothing, or an empty name, for text it cannot read,
 * and none of them throws.
 */
#include "HttpHeaderFields.h"

#include <cctype>
#include <limits>
#include <string_view>

namespace Veloran::UpdateManager
{

namespace
{

constexpr std::int64_t kMaxValue = std::numeric_limits<std::int64_t>::max();

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Appends one decimal digit to value; false when the result would leave the signed 64-bit
// range.
bool appendDigit(std::int64_t& value, char digit)
{
    const int units = digit - '0';
    // The bound is checked before multiplying. With value 922337203685477580 and digit 8, (max -
    // 8) / 10 is 922337203685477579, so the digit is refused instead of overflowing; digit 7 is
    // accepted and gives exactly the maximum.
    if (value > (kMaxValue - units) / 10)
        return false;
    value = value * 10 + units;
    return true;
}

// Digits only, at least one.
std::optional<std::int64_t> decimal(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text)
    {
        if (!isDigit(c) || !appendDigit(value, c))
            return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<std::int64_t> contentLengthValue(const std::string& value)
{
    const std::string_view text = trimmed(value);
    // A digit is required at both ends, so the comma test below never reads text[i - 1] before the
    // start, and a leading or trailing comma is refused.
    if (text.empty() || !isDigit(text.front()) || !isDigit(text.back()))
        return std::nullopt;
    std::int64_t length = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // A comma is skipped only right after a digit, so "1,000" gives 1000 while "1,,0" fails at
        // its second comma.
        if (c == ',' && isDigit(text[i - 1]))
            continue;
        if (!isDigit(c) || !appendDigit(length, c))
            return std::nullopt;
    }
    return length;
}

std::optional<std::int64_t> contentRangeTotal(const std::string& value)
{
    const std::size_t slash = value.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    return decimal(trimmed(std::string_view(value).substr(slash + 1)));
}

std::optional<std::int64_t> contentRangeStart(const std::string& value)
{
    std::string_view text = trimmed(value);
    constexpr std::string_view kUnit = "bytes";
    // The unit must be followed by a blank, so "bytes=0-9/10" and a bare "bytes" are refused; the
    // unit's letters are compared without case.
    if (text.size() <= kUnit.size() || !isBlank(text[kUnit.size()]))
        return std::nullopt;
    for (std::size_t i = 0; i < kUnit.size(); ++i)
    {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kUnit[i])
            return std::nullopt;
    }
    text = trimmed(text.substr(kUnit.size()));

    const std::size_t dash = text.find('-');
    const std::size_t slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    const std::optional<std::int64_t> first = decimal(text.substr(0, dash));
    const std::optional<std::int64_t> last = decimal(text.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *first > *last)
        return std::nullopt;
    const std::string_view totalText = text.substr(slash + 1);
    if (totalText != "*")
    {
        const std::optional<std::int64_t> total = decimal(totalText);
        // LAST must lie inside the resource: "bytes 0-1000/1000" is refused because 1000 >= 1000.
        if (!total || *last >= *total)
            return std::nullopt;
    }
    return first;
}

std::string dispositionFileName(const std::string& value)
{
    std::size_t position = 0;
    while (position <= value.size())
    {
        // A token ends at the next ';' or blank, or at the end of the value; the loop stops once
        // position passes value.size().
        const std::size_t end = std::min(value.find_first_of("; ", position), value.size());
        const std::string_view token = std::string_view(value).substr(position, end - position);
        constexpr std::string_view kKey = "filename=";
        if (token.substr(0, kKey.size()) == kKey)
        {
            const std::string_view name = token.substr(kKey.size());
            // A name made only of quotes gives an empty result; otherwise only the quotes at its
            // ends are removed, so "\"a.zip\"" gives a.zip.
            const std::size_t first = name.find_first_not_of('"');
            if (first == std::string_view::npos)
                return {};
            return std::string(name.substr(first, name.find_last_not_of('"') - first + 1));
        }
        position = end + 1;
    }
    return {};
}

} // namespace Veloran::UpdateManager
