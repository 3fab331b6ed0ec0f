/*
 * Builds install components from server data, decides each one's status, and decides whether a
 * product is patched component by component. addComponent copies the server fields, sets the
 * status through updateComponentStatus and appends the result to mComponents. The status depends
 * on the installer's known hashes and plugin-format bits. needsPatchInstall then reads those
 * statuses, hashes and URLs, so the statuses must be set first.
 */
#include "Component.h"

#include "Installer.h"
#include "basictools/log/Log.h"

#include <algorithm>
#include <array>

namespace Veloran::UpdateManager
{

namespace
{

// Pairs a format bit with the substring that marks a component of that format in its name.
struct FormatTag
{
    std::uint64_t mBit;
    const char* mTag;
};

// A component whose name carries the tag of an unselected format is not installed.
constexpr std::array<FormatTag, 6> kFormatTags = {{
    {kFormatAax, "_aax."},
    {kFormatNks, "_nks."},
    {kFormatStandalone, "_standalone."},
    {kFormatVst2, "_vst2."},
    {kFormatVst3, "_vst3."},
    {kFormatAu, "_au."},
}};

bool allFormatsSelected(std::uint64_t formats)
{
    // All six bits must be set; higher bits are ignored, so 0xFF counts as all selected while 0x1F
    // (no AU) does not.
    return (formats & kAllPluginFormats) == kAllPluginFormats;
}

bool isOfUnselectedFormat(const std::string& name, std::uint64_t formats)
{
    return std::any_of(kFormatTags.begin(), kFormatTags.end(), [&](const FormatTag& format) {
        // A tag matters only while its bit is clear: with formats 0x2F (no VST3), "synth_vst3.pkg"
        // is of an unselected format and "synth_vst2.pkg" is not.
        return (formats & format.mBit) == 0 && name.find(format.mTag) != std::string::npos;
    });
}

} // namespace

void Installer::addComponent(const ProductComponent& component, const std::string& path,
                             const std::string& installedHash, bool infoFound)
{
    Component added;
    added.mUrl = component.mDownloadUrl;
    added.mChecksum = component.mChecksum;
    added.mPath = path;
    added.mStatus = ProductStatus::Unknown;
    added.mInstalledHash = installedHash;
    added.mHash = component.mHash;
    added.mInfoFound = infoFound;
    added.mKind = component.mKind;
    added.mName = component.mName;
    added.mVersion = component.mVersion;
    // The status reflects mKnownHashes and mPluginFormats as they are now; a later change to
    // either needs updateComponentStatus again.
    updateComponentStatus(added);
    mComponents.push_back(std::move(added));
}

void Installer::updateComponentStatus(Component& component) const
{
    // Installed when the offered hash equals the installed one or appears among mKnownHashes.
    const bool known = component.mHash == component.mInstalledHash
        || std::find(mKnownHashes.begin(), mKnownHashes.end(), component.mHash) != mKnownHashes.end();
    // Components of an unselected format are marked up to date so they are not downloaded; without
    // a URL or a path the status stays Unknown.
    if (known || (!allFormatsSelected(mPluginFormats) && isOfUnselectedFormat(component.mName, mPluginFormats)))
        component.mStatus = ProductStatus::UpToDate;
    else if (!component.mUrl.empty() && !component.mPath.empty())
        component.mStatus = ProductStatus::UpdateNeeded;
    else
        component.mStatus = ProductStatus::Unknown;
}

bool needsPatchInstall(const Installer& installer)
{
    if (installer.mProductType != "soft" || installer.mComponents.empty())
        return false;

    const std::vector<Component>& components = installer.mComponents;
    // Partial when some component needs no download (a status other than InstallerAvailable or
    // UpdateNeeded) or carries the "unused" hash.
    const bool partial = std::any_of(components.begin(), components.end(), [](const Component& component) {
        return (component.mStatus != ProductStatus::InstallerAvailable
                && component.mStatus != ProductStatus::UpdateNeeded)
            || component.mHash == "unused";
    });
    // One component without a URL rules out patching, even when a plugin format is deselected.
    if (std::any_of(components.begin(), components.end(), [](const Component& c) { return c.mUrl.empty(); }))
    {
        VLOG_ERROR("install", "Some of the components have empty download URL");
        return false;
    }

    if (allFormatsSelected(installer.mPluginFormats))
    {
        // With all formats selected, a "force" hash decides alone: patch only in silent mode,
        // whatever partial says.
        const bool forced = std::any_of(components.begin(), components.end(),
                                        [](const Component& component) { return component.mHash == "force"; });
        if (forced)
        {
            if (installer.mSilent)
                VLOG_INFO("install", "Force patch install in silent mode for product " << installer.mProductSku);
            return installer.mSilent;
        }
        return partial && installer.mSilent;
    }
    VLOG_DEBUG("install", "Force patch install when a plugin format is not selected for product "
                              << installer.mProductSku);
    // Reaching here means some plugin format is deselected, which always patches.
    return true;
}

} // namespace Veloran::UpdateManager
