#pragma once

#include <string>

namespace Veloran::UpdateManager
{

// The style sheet that starts every release-notes page.
extern const char* const kReleaseNotesStyle;

// Writes the release notes of a product (UTF-8 HTML from the resources server) to
// resourcesFolder + "temp/" + type + "_" + sku + ".html", replacing an older page, with
// typographic quotes made plain. Returns the page's "file://" URL, or an empty text when no
// page was written: empty notes, a missing parent folder, notes that are not valid UTF-8, a
// type or SKU that would leave the folder, or a file-system error (the last three logged).
// Runs on the caller's thread; keeps no state.
std::string writeReleaseNotesPage(const std::string& notes, const std::string& resourcesFolder, const std::string& type,
                                  const std::string& sku);

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool isValidUtf8(const std::string& text);

} // namespace Veloran::UpdateManager
