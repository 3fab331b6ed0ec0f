/*
 * Checks a release and writes the one JSON answer the updater fetches for it. publish first runs
 * releaseProblem, which tests the SKU and type as path parts, then the version, base URL, product
 * page and installer, stopping at the first problem and reading the release notes last. Only then
 * are the installer's size and MD5 computed, the answer's folder made from answerPath and
 * answerFor's document written. Each failure returns nothing and leaves a message in error.
 */
#include "ReleasePublisher.h"

#include "FileHelpers.h"
#include "JsonFile.h"
#include "ProductDescription.h"
#include "ReleaseNotesPage.h"
#include "Version.h"

#include <Poco/String.h>
#include <Poco/URI.h>
#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <cctype>
#include <fstream>
#include <sstream>

namespace Veloran::Publish
{

namespace
{
namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

// The platform text and affinity of the updater's request (the engine's "mac" pass for the
// latest release). A Mac that translates Intel code asks the same path with another
// architecture query, which a static server ignores.
constexpr const char* kPlatform = "mac";
constexpr const char* kAffinity = "latest";

bool hasPrefixNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && Poco::icompare(text.substr(0, prefix.size()), prefix) == 0;
}

std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}

// The leading-digit test runs before versionNumber, so "v2.0" or an empty version is refused
// without parsing; any version that versionNumber maps to 0 is refused as well.
std::optional<std::string> versionProblem(const std::string& version)
{
    // The updater gives the installed version as "0.0" and installs a release only when its
    // version counts as newer: two to four dot-separated numbers up to 65535.
    if (version.empty() || std::isdigit(static_cast<unsigned char>(version.front())) == 0
        || UpdateManager::versionNumber(version) == 0)
    {
        return "the version " + inQuotes(version)
               + " is not one the updater can install: give two to four numbers separated by dots (each at most "
                 "65535, not all zero), such as 2.0 or 2.13.0.3440";
    }
    return std::nullopt;
}

// Checks run in order: scheme prefix, then query or fragment characters, then a parse by
// Poco::URI, whose exception becomes the message instead of leaving the function.
std::optional<std::string> baseUrlProblem(const std::string& baseUrl)
{
    if (!hasPrefixNoCase(baseUrl, "https://") && !hasPrefixNoCase(baseUrl, "http://"))
        return "the base URL " + inQuotes(baseUrl) + " must start with https:// or http://";
    if (baseUrl.find_first_of("?#") != std::string::npos)
        return "the base URL " + inQuotes(baseUrl) + " must not have a query or a fragment";
    try
    {
        if (Poco::URI(baseUrl).getHost().empty())
            return "the base URL " + inQuotes(baseUrl) + " names no host";
    }
    catch (const Poco::Exception& e)
    {
        return "the base URL " + inQuotes(baseUrl) + " is not a URL: " + e.displayText();
    }
    return std::nullopt;
}

// The extension comparison is case-sensitive, so "App.DMG" is refused; a size of 0 stops the
// release before any checksum is taken.
std::optional<std::string> installerProblem(const std::string& installer)
{
    boost::system::error_code error;
    if (!fs::is_regular_file(installer, error))
        return "the installer " + inQuotes(installer) + " is not a file";
    // The updater tells a zip archive from a disk image by the extension, as it is written.
    const std::string extension = fs::path(installer).extension().string();
    if (extension != ".zip" && extension != ".dmg")
        return "the installer " + inQuotes(installer) + " must be a zip archive (.zip) or a disk image (.dmg)";
    if (UpdateManager::FileSize(installer) == 0)
        return "the installer " + inQuotes(installer) + " is empty";
    return std::nullopt;
}

std::optional<std::string> readReleaseNotes(const std::string& path, std::string& notes)
{
    boost::system::error_code error;
    if (!fs::is_regular_file(path, error))
        return "the release notes " + inQuotes(path) + " are not a file";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Tests the input stream, whose failbit is already set when the file could not be opened.
    if (!in)
        return "the release notes " + inQuotes(path) + " cannot be read";
    if (!UpdateManager::isValidUtf8(text.str()))
        return "the release notes " + inQuotes(path) + " are not UTF-8 text, which the updater needs";
    // notes is filled only after every check passes; on failure it stays as the caller left it.
    notes = text.str();
    return std::nullopt;
}

std::string permalinkOf(const Release& release)
{
    std::string base = release.baseUrl;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    // The file name becomes one path segment, whatever characters it has.
    std::string name;
    // The listed reserved characters are escaped as well, so "app#2.dmg" becomes "app%232.dmg" and
    // cannot start a fragment.
    Poco::URI::encode(fs::path(release.installer).filename().string(), "/?#;:@&=+", name);
    return base + "/" + name;
}

// Builds {"resources": [item]}; the name falls back to the SKU and the product page to the base
// URL.
pt::ptree answerFor(const Release& release, std::int64_t size, const std::string& checksum,
                    const std::string& releaseNotes)
{
    pt::ptree item;
    item.put("product_sku", release.sku);
    item.put("name", release.name.empty() ? release.sku : release.name);
    item.put("permalink", permalinkOf(release));
    item.put("version", release.version);
    item.put("links.product_page.href", release.productPage.empty() ? release.baseUrl : release.productPage);
    item.put("size", std::to_string(size));
    item.put("checksum", checksum);
    if (!releaseNotes.empty())
        item.put("release_notes_html", releaseNotes);

    pt::ptree resources;
    // The empty key makes the child an array element when the tree is written as JSON.
    resources.push_back({"", item});
    pt::ptree document;
    document.add_child("resources", resources);
    return document;
}

// Why the release cannot be published, or nothing; reads the release notes into notes.
std::optional<std::string> releaseProblem(const Release& release, std::string& notes)
{
    if (auto problem = ReleasePublisher::pathPartProblem("SKU", release.sku))
        return problem;
    if (auto problem = ReleasePublisher::pathPartProblem("type", release.type))
        return problem;
    if (auto problem = versionProblem(release.version))
        return problem;
    if (auto problem = baseUrlProblem(release.baseUrl))
        return problem;
    if (!release.productPage.empty() && !hasPrefixNoCase(release.productPage, "https://")
        && !hasPrefixNoCase(release.productPage, "http://"))
    {
        return "the product page " + inQuotes(release.productPage) + " must start with https:// or http://";
    }
    if (auto problem = installerProblem(release.installer))
        return problem;
    // The notes are read last, so their file is opened only for an otherwise valid release, and
    // their outcome is the result.
    if (!release.releaseNotes.empty())
        return readReleaseNotes(release.releaseNotes, notes);
    return std::nullopt;
}

} // namespace

// With an empty server address the request URL starts with '/', which substr(1) drops so the path
// joins the output folder as a relative one.
std::string ReleasePublisher::answerPath(const std::string& type, const std::string& sku)
{
    // The engine's own request URL for a server address "", without the leading '/'.
    return UpdateManager::resourcesUrl("", type, {sku}, kPlatform, kAffinity).substr(1);
}

std::optional<std::string> ReleasePublisher::pathPartProblem(const std::string& what, const std::string& value)
{
    if (value.empty())
        return "the " + what + " is empty";
    // As a single path segment, "." or ".." would resolve to the current or parent folder; other
    // dots, as in "1.2", are allowed.
    if (value == "." || value == "..")
        return "the " + what + " " + inQuotes(value) + " would name a folder above the answer's";
    for (const char c : value)
    {
        // Read as unsigned, control characters are 0x00 to 0x1F plus 0x7F; bytes of 0x80 and above
        // pass, so UTF-8 names are allowed.
        const auto byte = static_cast<unsigned char>(c);
        // '/' and '\' would make it a path of its own; '?', '#' and '%' change what the
        // updater's request path says; control characters have no place in a path.
        if (c == '/' || c == '\\' || c == '?' || c == '#' || c == '%' || byte < 0x20 || byte == 0x7F)
        {
            return "the " + what + " " + inQuotes(value)
                   + " holds a character that cannot stand in the request path (/ \\ ? # % or a control character)";
        }
    }
    return std::nullopt;
}

std::optional<Published> ReleasePublisher::publish(const Release& release, const std::string& outputFolder,
                                                   std::string& error)
{
    std::string notes;
    if (auto problem = releaseProblem(release, notes))
    {
        error = *problem;
        return std::nullopt;
    }

    Published published;
    // Size and checksum are taken again after installerProblem's check; a file that became
    // unreadable in between shows up as a size of 0 or an empty checksum.
    published.size = UpdateManager::FileSize(release.installer);
    published.checksum = UpdateManager::FileChecksum(release.installer);
    if (published.size == 0 || published.checksum.empty())
    {
        error = "the installer " + inQuotes(release.installer) + " cannot be read";
        return std::nullopt;
    }
    published.permalink = permalinkOf(release);

    // For type "soft" and SKU "X" this is OUTPUT/api/resources/soft/X/mac/latest.
    const fs::path answerFile = fs::path(outputFolder) / answerPath(release.type, release.sku);
    published.answerFile = answerFile.string();
    boost::system::error_code fsError;
    // create_directories reports no error for folders that already exist, so publishing again over
    // an older answer goes ahead.
    fs::create_directories(answerFile.parent_path(), fsError);
    if (fsError)
    {
        error = "cannot create the folder " + inQuotes(answerFile.parent_path().string()) + ": " + fsError.message();
        return std::nullopt;
    }
    try
    {
        UpdateManager::writeJsonFile(published.answerFile, answerFor(release, published.size, published.checksum, notes));
    }
    catch (const pt::json_parser_error& e)
    {
        error = "cannot write " + inQuotes(published.answerFile) + ": " + e.message();
        return std::nullopt;
    }
    return published;
}

} // namespace Veloran::Publish
