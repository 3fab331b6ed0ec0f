#pragma once

#include "ProductStatus.h"

#include <cstdint>
#include <string>

namespace Veloran::UpdateManager
{

class Installer;

// One downloadable part of a product as the install sees it: built by
// Installer::addComponent from the server's ProductComponent and kept in the installer's
// mComponents. Plain data; used on the GUI thread, and on the install thread while the
// installer is handed over.
struct Component
{
    // Download URL; empty means the component cannot be downloaded.
    std::string mUrl;
    // Expected MD5 of the downloaded file; empty means no comparison.
    std::string mChecksum;
    // Local path of the downloaded file.
    std::string mPath;
    ProductStatus mStatus = ProductStatus::Unknown;
    // Hash of the component installed on the machine; empty when none.
    std::string mInstalledHash;
    // Hash of the component offered by the server; "unused" and "force" are special.
    std::string mHash;
    // The component's install information file exists.
    bool mInfoFound = false;
    // Identifier within the product, matched against the installer's mSelectedComponent.
    std::string mKind;
    // Carries the plugin-format tag ("_vst3." ...).
    std::string mName;
    std::string mVersion;
};

// Plugin formats of Installer::mPluginFormats, one bit each.
enum PluginFormat : std::uint64_t
{
    kFormatAax = 1u << 0,
    kFormatNks = 1u << 1,
    kFormatStandalone = 1u << 2,
    kFormatVst2 = 1u << 3,
    kFormatVst3 = 1u << 4,
    kFormatAu = 1u << 5,
};
inline constexpr std::uint64_t kAllPluginFormats = 0x3F;

// True when the product is installed component by component rather than by running the
// whole installer: a software product with components, when a plugin format is left out,
// or when the silent install only needs part of the components.
bool needsPatchInstall(const Installer& installer);

} // namespace Veloran::UpdateManager
