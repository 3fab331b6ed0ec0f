#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace Veloran::Publish
{

// What a maker gives to publish one release of a product.
struct Release
{
    std::string installer;    // the installer file: a zip archive (.zip) or a disk image (.dmg)
    std::string sku;          // the product's SKU, as the product passes it to the updater
    std::string type;         // the product type the updater asks for ("soft")
    std::string version;      // the release's version, such as 2.0 or 2.13.0.3440
    std::string baseUrl;      // where the installer will be downloaded from, without its name
    std::string name;         // the product's name; the SKU when empty
    std::string productPage;  // the product's web page; the base URL when empty
    std::string releaseNotes; // an HTML file of release notes (UTF-8); none when empty
};

// What publishing wrote.
struct Published
{
    std::string answerFile; // the answer, inside the output folder
    std::string permalink;  // the installer's download URL, as the answer gives it
    std::int64_t size = 0;
    std::string checksum;
};

// Writes the resources server's answer for one release, as static files that any web server
// or CDN can serve: the document the updater asks for at
// /api/resources/TYPE/SKU/mac/latest (whatever the architecture query), with the
// installer's size and MD5 computed from the file and every member the updater needs to
// read it. The installer itself is not copied: it belongs at permalink.
//
// Plain functions without state; the caller's thread.
class ReleasePublisher
{
public:
    // The answer's path below the output folder, for a type and a SKU: the request path
    // without its leading '/'.
    static std::string answerPath(const std::string& type, const std::string& sku);

    // Why a SKU or type cannot be published (it would name a file outside the output
    // folder, or it cannot travel in the updater's request path), or nothing when it can.
    // `what` names the value in the message ("SKU", "type").
    static std::optional<std::string> pathPartProblem(const std::string& what, const std::string& value);

    // Checks the release, computes the installer's size and MD5 and writes the answer below
    // outputFolder (creating the folders it needs), replacing an older one atomically. On
    // failure returns nothing and sets error to a message for the maker; nothing is left
    // half-written.
    static std::optional<Published> publish(const Release& release, const std::string& outputFolder,
                                            std::string& error);
};

} // namespace Veloran::Publish
