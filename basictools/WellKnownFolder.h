#pragma once

#include <string>

namespace Veloran
{

// Kinds of well-known folders. Those without a place on this platform have an empty text.
enum WellKnownFolder : int
{
    ProgramData = 0,
    ProgramFilesX86 = 1,
    ProgramFiles = 2,
    Desktop = 3,
    Downloads = 4,
    UserHome = 5,
    SystemRoot = 6,
    Documents = 7,
};

// Sets `text` to the folder of that kind, with a trailing "/", a leading "~" replaced by
// $HOME when it is set. False, and `text` unchanged, for a kind outside the enumeration.
bool wellKnownFolder(WellKnownFolder kind, std::string& text);

} // namespace Veloran
