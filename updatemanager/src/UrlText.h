#pragma once

#include <string>

namespace Veloran::UpdateManager
{

// Text helpers for the URLs the HTTP client is given. They work on the URL as written, so
// that escapes already in it are kept exactly. Free functions without state: any thread.

// The request target of an absolute URL ("scheme://authority/path?query#fragment"): the path
// ("/" when empty) and, when there is a query, '?' and the query, percent-encoded in the
// RFC 3986 form with ';' and ',' encoded as well. A '%' that starts a valid escape is kept
// as it is, so nothing is encoded twice; the fragment is not part of the target.
std::string requestTarget(const std::string& url);

// The URL with the password of its user information replaced by "***", for log lines.
// A URL without a password is returned unchanged.
std::string redactedUrl(const std::string& url);

} // namespace Veloran::UpdateManager
