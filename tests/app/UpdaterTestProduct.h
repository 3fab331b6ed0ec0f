#pragma once

// A product of the test's own for the updater: its name, its latest release on the local
// resources server, and its files in the updater's download folder.

#include "FileHelpers.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <unistd.h>

#include <cctype>
#include <sstream>
#include <string>

namespace VeloranTest
{

// The updater keeps its downloads in the one shipped folder /tmp/Veloran, which every run
// shares. Each test names its products after itself, so that their files never mix, and
// removes them afterwards.
inline const std::string kDownloadFolder = "/tmp/Veloran";

// "<prefix>-<process id>-<test name>", in letters, digits and dashes only.
inline std::string productNameForThisTest(const std::string& prefix)
{
    std::string name = prefix + "-" + std::to_string(::getpid()) + "-"
                       + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
            c = '-';
    return name;
}

// Removes everything in the download folder whose name starts with the prefix.
inline void removeDownloadsOf(const std::string& prefix)
{
    namespace fs = boost::filesystem;
    boost::system::error_code ignored;
    if (prefix.empty() || !fs::is_directory(kDownloadFolder, ignored))
        return;
    for (fs::directory_iterator it(kDownloadFolder, ignored), end; !ignored && it != end; it.increment(ignored))
        if (it->path().filename().string().rfind(prefix, 0) == 0)
            fs::remove_all(it->path(), ignored);
}

// Describes the product's latest release (version 2.0) with the installer's true size and
// the given checksum (its true one when empty), and serves the installer at path with byte
// ranges, as the download answer describes.
inline void publishRelease(TestServer& server, const std::string& sku, const std::string& installer,
                           const std::string& path, const std::string& checksum = {}, TestResponse download = {})
{
    boost::property_tree::ptree item;
    item.put("product_sku", sku);
    item.put("name", "Product " + sku);
    item.put("permalink", server.url(path));
    item.put("version", "2.0");
    item.put("links.product_page.href", "https://www.veloran.com/" + sku);
    item.put("size", std::to_string(boost::filesystem::file_size(installer)));
    item.put("checksum", checksum.empty() ? Veloran::UpdateManager::FileChecksum(installer) : checksum);
    boost::property_tree::ptree resources;
    resources.push_back({"", item});
    boost::property_tree::ptree answer;
    answer.add_child("resources", resources);
    std::ostringstream json;
    boost::property_tree::write_json(json, answer);
    TestResponse description;
    description.body = json.str();
    server.setResponse("/api/resources/*", description);

    download.file = installer;
    download.ranges = true;
    server.setResponse(path, download);
}

} // namespace VeloranTest
