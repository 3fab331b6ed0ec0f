#pragma once

#include "ProductDefinition.h"
#include "ProductKey.h"

#include <string>

namespace Veloran::UpdateManager
{

// The products that may be installed on the machine and how to find their installed
// versions, from a scanner definition file. This build reads no file: the scanner knows no
// product, and the engine works from the definitions its caller gives.
//
// Threads: built and used on the engine's thread (the GUI thread); no locks.
class Scanner
{
public:
    Scanner(const std::string& definitionFilePath, const std::string& platform);

    // True when the definition file describes the product.
    bool knows(const ProductKey& key) const;
    // A fresh definition of the product, its installed version searched anew; a product
    // the file does not describe gets a bare definition with "not_installed".
    ProductDefinition scan(const ProductKey& key) const;

    std::string mPlatform;
    bool mLoaded = false;
};

} // namespace Veloran::UpdateManager
