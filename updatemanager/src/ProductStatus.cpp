/*
 * Maps each ProductStatus to its display name through a table indexed by the enum's numeric value.
 */
#include "ProductStatus.h"

#include <array>

namespace Veloran::UpdateManager
{

namespace
{
// The entries must stay in enum order, because the index is the numeric value; the 17 entries
// cover 0 to 16.
constexpr std::array<const char*, 17> kStatusNames = {
    "unknown",
    "up-to-date",
    "update needed",
    "waiting for other downloads",
    "download in progress",
    "download paused",
    "download interrupted",
    "download error",
    "installer available",
    "installer start",
    "install in progress",
    "install complete",
    "install error",
    "uninstaller start",
    "uninstall in progress",
    "uninstall complete",
    "error",
};
} // namespace

std::string statusName(ProductStatus status)
{
    const auto index = static_cast<std::uint32_t>(status);
    // An unsigned comparison catches any value beyond the table, for example 17, instead of
    // reading past its end.
    if (index >= kStatusNames.size())
        return "<error state unknown>";
    return kStatusNames[index];
}

} // namespace Veloran::UpdateManager
