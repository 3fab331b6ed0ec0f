#pragma once

#include <string>

namespace Veloran::UpdateManager
{

// Replaces the folder placeholders of a scanner text: "<data>" by the program-data folder
// ("/Library/"), "<user>" by the home folder followed by "/", "<pf86>" and "<pf64>" by the
// 32-bit and 64-bit program folders (empty on this platform). Only these exact six-character
// forms count; one pass from left to right, and an inserted folder is not scanned again.
// Any thread (reads the environment).
std::string applyFolderPlaceholders(const std::string& text);

} // namespace Veloran::UpdateManager
