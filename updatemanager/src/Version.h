#pragma once

#include <cstdint>
#include <string_view>

namespace Veloran::UpdateManager
{

// Turns a version text such as "2.13.0.3440" into a number that orders versions: the first
// four dot-separated parts, each a 16-bit value, from the most significant down; a missing
// third or fourth part counts as 0 and further parts are ignored. A text with fewer than
// two parts or with a part that is not a number gives 0, which therefore means "no usable
// version" (so "not_installed" gives 0).
std::uint64_t versionNumber(std::string_view text);

} // namespace Veloran::UpdateManager
