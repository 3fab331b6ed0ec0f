/*
 * Expands folder placeholders in one left-to-right pass. Each '<' is tested against the four
 * six-character forms, and a match whose folder wellKnownFolder supplies is replaced by that
 * folder. Any other '<' is copied as it stands, and scanning resumes just after it.
 */
#include "scanner/FolderPlaceholders.h"

#include "basictools/WellKnownFolder.h"

#include <array>
#include <utility>

namespace Veloran::UpdateManager
{

std::string applyFolderPlaceholders(const std::string& text)
{
    static constexpr std::size_t kPlaceholderLength = 6;
    static const std::array<std::pair<const char*, WellKnownFolder>, 4> kPlaceholders = {{
        {"<data>", ProgramData},
        {"<user>", UserHome},
        {"<pf86>", ProgramFilesX86},
        {"<pf64>", ProgramFiles},
    }};

    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size())
    {
        const std::size_t open = text.find('<', position);
        if (open == std::string::npos)
            break;
        // Copies the plain text between the previous stop and this '<'.
        result.append(text, position, open - position);
        position = open + 1;
        bool replaced = false;
        for (const auto& [placeholder, kind] : kPlaceholders)
        {
            std::string folder;
            if (text.compare(open, kPlaceholderLength, placeholder) == 0 && wellKnownFolder(kind, folder))
            {
                result += folder;
                position = open + kPlaceholderLength;
                replaced = true;
                break;
            }
        }
        // A known form whose folder cannot be had stays as text: "<data>x" then comes out
        // unchanged, with this '<' and the rest copied by later appends.
        if (!replaced)
            result += '<';
    }
    if (position < text.size())
        result.append(text, position, std::string::npos);
    return result;
}

} // namespace Veloran::UpdateManager
