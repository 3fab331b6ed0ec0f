#pragma once

#include "Component.h"
#include "EventSource.h"
#include "Events.h"
#include "ProductComponent.h"
#include "ProductKey.h"
#include "ProductStatus.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Veloran::UpdateManager
{

// A product's install state, which also carries the product's update status.
//
// Threads: the engine uses it on the GUI thread. Between enqueueInstaller and popFinished
// the install thread owns it: it then writes mStatus, mInstalling and mInstallProgress
// (atomics, because the GUI thread keeps reading them) and the text and list fields,
// which the engine reads only after the installer has been handed back. InstallerEvents
// are announced on the install thread.
class Installer : public EventSource<InstallerEvent>
{
public:
    Installer() = default;
    // Copies every field but mAtInstallThread, the listener set included.
    Installer(const Installer& other);
    Installer& operator=(const Installer& other);
    virtual ~Installer() = default;

    // Runs once per record, when its description is known: takes the product's identity
    // and files and computes the status.
    void setUp(const ProductKey& key, const std::string& url, const std::string& checksum,
               const std::string& installerPath, const std::string& uninstallerPath, ProductStatus status,
               const std::string& localVersion, const std::string& latestVersion);

    // Derives the status from the two versions and the installer files on disk. An install
    // error and a running download are left alone; an install that completed becomes
    // up-to-date.
    void computeStatus(const std::string& localVersion, const std::string& latestVersion);

    // Appends a component built from the server's description, with its status computed.
    void addComponent(const ProductComponent& component, const std::string& path, const std::string& installedHash,
                      bool infoFound);
    // Sets the component's status from its hashes, the plugin-format selection and its files.
    void updateComponentStatus(Component& component) const;

    bool mSetUp = false;
    std::string mProductSku;
    std::string mProductType;
    std::string mInstallerDownloadUrl;
    // Empty means the downloaded file is not checked.
    std::string mExpectedChecksum;
    std::string mInstallerPath;
    std::string mUninstallerPath;
    // Bytes already on disk: of the installer file, or of the due component files.
    std::uint64_t mDownloadedSize = 0;
    // A new record stays in Error until the engine computes its status.
    std::atomic<ProductStatus> mStatus{ProductStatus::Error};
    // Error text of the last install step.
    std::string mErrorText;
    bool mSilent = false;
    // Six bits, see PluginFormat; a set bit selects the format.
    std::uint64_t mPluginFormats = 0;
    std::atomic<bool> mInstalling{false};
    std::string mInstallParameter;
    // Where an archive installer is unpacked.
    std::string mDestinationDir;
    // Completed fraction of the install; -1.0 while it is not known.
    std::atomic<double> mInstallProgress{-1.0};
    std::vector<Component> mComponents;
    // The one component to install; empty means all due components.
    std::string mSelectedComponent;
    // Component hashes that count as installed.
    std::vector<std::string> mKnownHashes;
    // Folder used for the second uninstall attempt.
    std::string mLibraryRootOverride;
    // Whether the install thread holds this installer: set when the engine hands it over and
    // cleared when collectFinishedInstalls takes it back. Meanwhile mStatus is the install
    // thread's, not yet an outcome. Engine (GUI thread) only; it describes this object, so
    // copies and assignments leave it alone.
    bool mAtInstallThread = false;

private:
    // Status of a product installed component by component; sets paused when files of due
    // components are present.
    void computeComponentsStatus(bool& paused);
    // Status of a product installed by its whole installer file.
    void computeWholeInstallerStatus(bool& paused, bool& complete);
};

} // namespace Veloran::UpdateManager
