#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Veloran::UpdateManager
{

// What is known of a product before the resources server is asked: built by the scanner
// from its definition file, or directly by a caller. Plain data, used on the GUI thread.
struct ProductDefinition
{
    std::string mSku;
    std::string mType;
    // Display name; a caller-built definition uses the SKU.
    std::string mName;
    // The installed version, or "not_installed".
    std::string mLocalVersion;
    // Candidate uninstaller paths, in order of preference.
    std::vector<std::string> mUninstallers;
    // Computed by refreshUninstaller: one of mUninstallers exists and may be used.
    bool mUninstallerFound = false;
    // Lowest installed version for which the uninstaller may be used; empty means no limit.
    std::string mUninstallerMinVersion;
    // Computed by refreshUninstaller: index of the first existing uninstaller path.
    std::uint64_t mUninstallerIndex = 0;
    // Where an archive installer is unpacked when the caller names no folder.
    std::string mDefaultDestinationDir;
    bool mGetResources = true;
    bool mMacArmPatchNeeded = false;
    // The product's node of the scanner definition file; empty for a caller-built definition.
    boost::property_tree::ptree mDefinitionNode;
    // The folder holding this file is searched for component information files.
    std::string mPrefsPath;
};

// The installed version text of a product that is not installed.
inline constexpr const char* kNotInstalled = "not_installed";

// Recomputes mUninstallerFound and mUninstallerIndex. Once an uninstaller has been found it
// is kept without looking at the disk again, as long as the installed version allows it.
void refreshUninstaller(ProductDefinition& definition);

} // namespace Veloran::UpdateManager
