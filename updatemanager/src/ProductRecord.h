#pragma once

#include "BackgroundDownloader.h"
#include "Installer.h"
#include "ProductComponent.h"
#include "ProductDefinition.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Veloran::UpdateManager
{

// Everything the engine knows of one product: its definition first, then the description
// of the latest release from the resources server, the install state (which holds the
// status) and the downloader. Records live in the engine's map and are used on the GUI
// thread; the install thread touches only mInstaller, between hand-over and hand-back.
struct ProductRecord : ProductDefinition
{
    ProductRecord() = default;
    explicit ProductRecord(ProductDefinition definition) : ProductDefinition(std::move(definition)) {}

    std::string mLatestVersion;
    std::string mDownloadUrl;
    std::string mProductPageUrl;
    // A "file://" URL of the local release-notes page, or empty.
    std::string mReleaseNotesUrl;
    std::string mPlatformMinVersion;
    std::string mPlatformMaxVersion;
    std::string mPlatformDisplayVersion;
    bool mOnly64Bit = false;
    std::string mResourcesUrl;
    std::string mFaqUrl;
    // Size of the installer file in bytes; 0 when unknown.
    std::uint64_t mInstallerSize = 0;
    std::string mChecksum;
    std::string mBuyUrl;
    std::string mServerSku;
    std::int32_t mMajorVersion = 0;
    boost::property_tree::ptree mParams;
    std::vector<ProductComponent> mProductComponents;
    // Holds the product's status and install progress; nothing else in the record does.
    Installer mInstaller;
    // Created with the record and never null.
    std::shared_ptr<BackgroundDownloader> mDownloader = std::make_shared<BackgroundDownloader>();
};

} // namespace Veloran::UpdateManager
