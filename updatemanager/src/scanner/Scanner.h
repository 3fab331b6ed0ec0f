#pragma once

#include "ProductDefinition.h"
#include "ProductKey.h"
#include "scanner/VersionFinderSet.h"

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace Veloran::UpdateManager
{

// The products that may be installed on the machine and how to find their installed
// versions, read from a scanner definition file (JSON): each product's definition, with
// its macro's defaults, per-platform texts and placeholders applied, and its version
// finders. scan() hands out a copy of a definition whose installed version has just been
// searched.
//
// Threads: built and used on the engine's thread (the GUI thread); no locks.
class Scanner
{
public:
    // The largest definition file read. Real files list a few hundred products.
    static constexpr std::size_t kMaxDefinitionFileSize = 4 * 1024 * 1024;
    // What the products of one file may grow to, in estimated bytes. Macros let a small file
    // give many products large copies of the same properties and rules, so a load stops
    // reading products once they would need more.
    static constexpr std::size_t kMaxDefinitionsSize = 64 * 1024 * 1024;

    // An empty path reads nothing. Throws CException for a product that names an unknown
    // macro.
    Scanner(const std::string& definitionFilePath, const std::string& platform);

    // True when the definition file describes the product (it has a finder set).
    bool knows(const ProductKey& key) const;
    // A fresh definition of the product, its installed version searched anew; a product the
    // file does not describe gets a bare definition with "not_installed".
    ProductDefinition scan(const ProductKey& key) const;

    // Reads the definition file at `path`, replacing everything known but the platform.
    // False, with one log line, when there is no file or it is not a JSON document. Throws
    // CException for a product that names an unknown macro. Sets mLoaded.
    bool load(const std::string& path);
    // The same from the file's bytes, named `sourceName` in log lines: the entry point for
    // reading definitions without a file.
    bool loadText(const std::string& text, const std::string& sourceName);
    // The same from a parsed document. Faulty products are left out with a warning each.
    void loadTree(const boost::property_tree::ptree& document);

    std::string mPlatform;
    // Sorted by key after a load; duplicates stay, in file order.
    std::vector<ProductDefinition> mDefinitions;
    std::map<ProductKey, VersionFinderSet> mFinders;
    bool mLoaded = false;
    ProductKey mSelfKey;
    std::string mFileVersion;
    std::map<std::string, boost::property_tree::ptree> mMacros;

private:
    void clear();
};

} // namespace Veloran::UpdateManager
