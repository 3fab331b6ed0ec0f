#pragma once

#include <string>
#include <vector>

namespace Veloran::stlutils
{

// Appends to `pieces` each maximal run of characters that holds none of `delimiters`, in
// order. Runs of delimiters, and delimiters at either end, give no empty pieces.
void split(const std::string& text, const std::string& delimiters, std::vector<std::string>& pieces);

// Replaces every occurrence of `search`, left to right, resuming after each inserted
// replacement (so a replacement that contains `search` is not replaced again). An empty
// `search` changes nothing.
void replace_all(std::string& text, const std::string& search, const std::string& replacement);

} // namespace Veloran::stlutils
