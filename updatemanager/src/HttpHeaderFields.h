#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Veloran::UpdateManager
{

// Readers for the few response header fields the HTTP client acts on. The values come from
// whatever server answers, so each reader takes any text, never throws, and gives nothing
// back for a value it does not understand. Pure functions: any thread.

// A Content-Length value: decimal digits, with ',' accepted between them as a thousands
// separator and blanks around the number. Nothing for an empty, signed, non-numeric or
// negative value, or one beyond the signed 64-bit range.
std::optional<std::int64_t> contentLengthValue(const std::string& value);

// The complete length of the resource in a Content-Range value: the unsigned decimal number
// after its last '/' ("bytes */1000" and "bytes 0-99/1000" give 1000). Nothing when there
// is no '/', when the length is "*" or malformed, or beyond the signed 64-bit range.
std::optional<std::int64_t> contentRangeTotal(const std::string& value);

// The first byte of a Content-Range value of the form "bytes FIRST-LAST/TOTAL" (TOTAL may be
// "*"), where FIRST <= LAST and, when TOTAL is known, LAST < TOTAL. Nothing for any other
// form, including the "bytes */TOTAL" of a refused range.
std::optional<std::int64_t> contentRangeStart(const std::string& value);

// The file name of a Content-Disposition value: the first token, the value being split at
// every ';' and every blank, that starts with "filename=" (case-sensitively), without the
// '"' characters at both of its ends. Empty when there is none.
std::string dispositionFileName(const std::string& value);

} // namespace Veloran::UpdateManager
