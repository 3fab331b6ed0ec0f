/*
 * Maps each folder kind to a fixed text by its index, replacing a leading tilde with HOME.
 */
#include "basictools/WellKnownFolder.h"

#include <array>
#include <cstdlib>

namespace Veloran
{

bool wellKnownFolder(WellKnownFolder kind, std::string& text)
{
    static const std::array<const char*, 8> kTexts = {
        "/Library/", "", "", "~/Desktop/", "~/Downloads/", "~/", "/", "~/Documents/",
    };
    // Rejects negative or out-of-range kinds before indexing.
    if (kind < 0 || static_cast<std::size_t>(kind) >= kTexts.size())
    {
        return false;
    }
    text = kTexts[static_cast<std::size_t>(kind)];
    const char* const home = std::getenv("HOME");
    // Without HOME the tilde stays literal, as in "~/Desktop/".
    if (!text.empty() && text[0] == '~' && home != nullptr)
    {
        text.replace(0, 1, home);
    }
    return true;
}

} // namespace Veloran
