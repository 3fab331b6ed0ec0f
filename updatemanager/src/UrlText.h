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

// The name of the local file that receives a download: the URL's last path segment and,
// when the URL has a query, '?' and the query, so that URLs that differ only in their query
// get files of their own. The fragment names nothing on the server and is left out.
// Characters that could make the name a path of its own or break a quoted path ('/', '\\',
// '"', control characters) become '_'. A URL that gives no usable name ("", "." or "..")
// gets the stable name "download-" + 16 hexadecimal digits of its MD5, and a name too long
// to sit beside its confirm file is cut and given such a digest of its full form. adjusted,
// when given, tells whether the name differs from the URL's own text.
std::string localFileName(const std::string& url, bool* adjusted = nullptr);

} // namespace Veloran::UpdateManager
