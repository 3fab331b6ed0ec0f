#include "Version.h"

#include <optional>
#include <vector>

namespace Veloran::UpdateManager
{

namespace
{
constexpr std::size_t kMaxParts = 4;

// One part as an unsigned 16-bit decimal number. A leading '+' is accepted, and a leading
// '-' negates the value modulo 65536, the way an unsigned conversion of a negative number
// does; the magnitude itself must lie in 0..65535.
std::optional<std::uint16_t> parsePart(std::string_view part)
{
    bool negative = false;
    if (!part.empty() && (part.front() == '+' || part.front() == '-'))
    {
        negative = part.front() == '-';
        part.remove_prefix(1);
    }
    if (part.empty())
        return std::nullopt;

    std::uint32_t value = 0;
    for (char c : part)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 0xFFFFu)
            return std::nullopt;
    }
    if (negative)
        value = (0x10000u - value) & 0xFFFFu;
    return static_cast<std::uint16_t>(value);
}
} // namespace

std::uint64_t versionNumber(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;)
    {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() < 2)
        return 0;

    std::uint64_t result = 0;
    for (std::size_t i = 0; i < kMaxParts; ++i)
    {
        std::uint16_t value = 0;
        if (i < parts.size())
        {
            const auto parsed = parsePart(parts[i]);
            if (!parsed)
                return 0;
            value = *parsed;
        }
        result = (result << 16) | value;
    }
    return result;
}

} // namespace Veloran::UpdateManager
