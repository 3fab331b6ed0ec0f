/*
 * Derives three kinds of text from a download URL: a local file name, an HTTP request target, and
 * a form of the URL fit for logs. The file name is the last path segment with its query, with
 * characters that could change what a path means replaced and a stable hashed name used when it is
 * empty or too long. The request target percent-encodes the path and query after the authority,
 * and the log form hides a password given in the authority. The three share authorityStart to find
 * where the host part begins.
 */
#include "UrlText.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace Veloran::UpdateManager
{

namespace
{

// Characters other than letters and digits that pass unencoded in a path; the query also allows
// '?'.
constexpr std::string_view kPathAllowed = "-._~!$&'()*+=:@/";
constexpr std::string_view kQueryAllowed = "-._~!$&'()*+=:@/?";
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

void appendEncoded(std::string_view text, std::string_view allowed, std::string& out)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        // An existing %XX escape is copied as is, so an already encoded URL is not encoded a
        // second time.
        if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]))
        {
            out.append(text.substr(i, 3));
            i += 2;
        }
        else if (std::isalnum(byte) != 0 || (byte < 0x80 && allowed.find(c) != std::string_view::npos))
        {
            // Non-ASCII bytes never reach here unencoded; each byte of a multi-byte character is
            // escaped on its own.
            out.push_back(c);
        }
        else
        {
            out.push_back('%');
            // High nibble first, then low: a space becomes "%20".
            out.push_back(kHexDigits[byte >> 4]);
            out.push_back(kHexDigits[byte & 0x0F]);
        }
    }
}

// Offset where the authority starts: after "scheme://", or 0 when the text has no scheme.
std::size_t authorityStart(const std::string& url)
{
    const std::size_t separator = url.find("://");
    return separator == std::string::npos ? 0 : separator + 3;
}

// The longest name that still leaves room for the ".confirm" beside it within the 255
// bytes a file name may have.
constexpr std::size_t kMaxFileNameBytes = 255 - 8;

bool isUnsafeNameCharacter(unsigned char c)
{
    return c == '/' || c == '\\' || c == '"' || c < 0x20 || c == 0x7F;
}

std::string shortDigest(const std::string& text)
{
    Poco::MD5Engine engine;
    engine.update(text);
    return Poco::DigestEngine::digestToHex(engine.digest()).substr(0, 16);
}

// Cuts text to at most size bytes without splitting a UTF-8 sequence.
std::string utf8Prefix(const std::string& text, std::size_t size)
{
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so that the cut falls on the start of a
    // character.
    while (size > 0 && size < text.size() && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
        --size;
    return text.substr(0, size);
}

} // namespace

std::string localFileName(const std::string& url, bool* adjusted)
{
    const std::string withoutFragment = url.substr(0, url.find('#'));
    const std::size_t queryStart = withoutFragment.find('?');
    const std::string path = withoutFragment.substr(0, queryStart);
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (queryStart != std::string::npos)
        name += withoutFragment.substr(queryStart);

    bool changed = false;
    for (char& c : name)
    {
        if (isUnsafeNameCharacter(static_cast<unsigned char>(c)))
        {
            c = '_';
            changed = true;
        }
    }
    // Empty, "." and ".." would name the folder itself or its parent, so they are replaced by a
    // name hashed from the whole URL.
    if (name.empty() || name == "." || name == "..")
    {
        // A stable name, so that a partly downloaded file is found again after a restart.
        name = "download-" + shortDigest(url);
        changed = true;
    }
    else if (name.size() > kMaxFileNameBytes)
    {
        // 230 bytes of prefix, a dash and 16 hex digits give exactly 247 bytes; the digest of the
        // full name keeps two long names with the same prefix apart.
        name = utf8Prefix(name, kMaxFileNameBytes - 17) + "-" + shortDigest(name);
        changed = true;
    }
    if (adjusted != nullptr)
        *adjusted = changed;
    return name;
}

std::string requestTarget(const std::string& url)
{
    const std::size_t pathStart = url.find_first_of("/?#", authorityStart(url));
    std::string_view rest = pathStart == std::string::npos ? std::string_view() : std::string_view(url).substr(pathStart);
    rest = rest.substr(0, rest.find('#'));

    const std::size_t queryStart = rest.find('?');
    const std::string_view path = rest.substr(0, queryStart);
    const std::string_view query = queryStart == std::string_view::npos ? std::string_view() : rest.substr(queryStart + 1);

    std::string target;
    appendEncoded(path.empty() ? std::string_view("/") : path, kPathAllowed, target);
    if (!query.empty())
    {
        target.push_back('?');
        appendEncoded(query, kQueryAllowed, target);
    }
    return target;
}

std::string redactedUrl(const std::string& url)
{
    const std::size_t start = authorityStart(url);
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    // Searching back from the end of the authority ignores any '@' in the path or query.
    const std::size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start)
    {
        return url;
    }
    const std::size_t colon = url.find(':', start);
    if (colon == std::string::npos || colon > at)
    {
        return url;
    }
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

} // namespace Veloran::UpdateManager
