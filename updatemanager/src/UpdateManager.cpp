/*
 * Keeps the known products in a map keyed by SKU and type, fills each from the resources server,
 * and derives each product's local installer state. Products enter through addProduct or
 * refreshProduct. Both pass through loadProducts, which inserts or overwrites the definition and
 * then fetches descriptions with one request per product type, and both then call computeLocalData
 * for the touched record. computeRecordLocalData sets up or updates each record's installer and
 * downloader and registers the manager as their listener, so their events return through onEvent
 * and are passed on to the manager's own listeners.
 */
#include "UpdateManager.h"

#include "CTiming.h"
#include "HttpClient.h"
#include "InstallThread.h"
#include "ProductDescription.h"
#include "ProductLog.h"
#include "RequestJson.h"
#include "UrlText.h"
#include "basictools/CSingleton.h"
#include "basictools/QuotedPath.h"
#include "basictools/Resources.h"
#include "basictools/log/Log.h"
#include "platform/TranslationCheck.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace Veloran::UpdateManager
{

namespace fs = boost::filesystem;
using boost::property_tree::ptree;

namespace
{

constexpr const char* kCategory = "update_manager";
constexpr const char* kAffinity = "latest";

// The second line of a component information file, without carriage returns; empty when
// the file is missing. The first line is not used.
std::string installedHash(const fs::path& infoFile)
{
    // When the file is missing, the stream fails and both reads leave the text empty.
    std::ifstream in(infoFile.string());
    std::string line;
    std::getline(in, line);
    // The clear is needed: a getline that finds nothing left does not empty its string, so a
    // one-line file would otherwise return its first line.
    line.clear();
    std::getline(in, line);
    // Carriage returns are removed so a file written with CRLF endings gives the same hash as one
    // with LF.
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    return line;
}

bool samePath(const std::string& a, const std::string& b)
{
    // The comparison is of path elements only; the disk is not consulted, so symlinks and relative
    // forms are not resolved.
    return fs::path(a) == fs::path(b);
}

std::string uninstallerOf(const ProductDefinition& definition)
{
    // An index outside the list gives an empty path instead of an out-of-range read.
    if (definition.mUninstallers.empty() || definition.mUninstallerIndex >= definition.mUninstallers.size())
        return {};
    return definition.mUninstallers[definition.mUninstallerIndex];
}

} // namespace

UpdateManager::UpdateManager(const std::string& scannerDefinitionPath, const std::string& serverUrl,
                             const std::string& platform, std::int32_t sequentialDownloads,
                             const HeaderFields& requestHeaders, const std::string& downloadDir)
    : mScanner(scannerDefinitionPath, platform)
    , mServerUrl(serverUrl)
    , mRequestHeaders(requestHeaders)
    , mPlatform(platform)
    , mDownloadDir(downloadDir)
    , mSequentialDownloads(sequentialDownloads)
{
    VLOG_DEBUG(kCategory, " Initialize UpdateManager");
}

UpdateManager::~UpdateManager()
{
    VLOG_DEBUG(kCategory, " Terminate UpdateManager");
    // The worker may still hold an installer of one of the records; it must be gone
    // before the records are.
    if (InstallThread::isCreated())
        InstallThread::destroy();
}

void UpdateManager::onEvent(const InstallerEvent& event)
{
    // Installers and downloaders reach these overloads because computeRecordLocalData adds the
    // manager as their listener; each event is passed on unchanged to the manager's own listeners.
    EventSource<InstallerEvent>::notify(event);
}

void UpdateManager::onEvent(const DownloaderEvent& event)
{
    EventSource<DownloaderEvent>::notify(event);
}

void UpdateManager::addProduct(const ProductDefinition& definition)
{
    // A one-element list still goes through the full load, so this product's type gets its own
    // server request.
    loadProducts({definition}, kAffinity);
    const auto found = mProducts.find(ProductKey{definition.mSku, definition.mType});
    // std::next(found) bounds the range to this single record, so only it is recomputed; the log
    // and the list-changed event still cover all products.
    if (found != mProducts.end())
        computeLocalData(found, std::next(found));
}

bool UpdateManager::refreshProduct(const ProductKey& key)
{
    ProductDefinition definition;
    if (mScanner.knows(key))
    {
        // A product the scanner knows is scanned again, so changes on disk are picked up.
        // Otherwise the stored definition is reused, copied out of the record through its
        // ProductDefinition base.
        definition = mScanner.scan(key);
    }
    else
    {
        const auto found = mProducts.find(key);
        // False only when neither the scanner nor the stored products know the key.
        if (found == mProducts.end())
            return false;
        definition = static_cast<const ProductDefinition&>(found->second);
    }
    loadProducts({definition}, kAffinity);
    const auto found = mProducts.find(key);
    if (found != mProducts.end())
        computeLocalData(found, std::next(found));
    return true;
}

ProductRecord& UpdateManager::product(const ProductKey& key)
{
    const auto found = mProducts.find(key);
    // The exception carries the same message as std::map::at, so callers that catch
    // std::out_of_range see no difference.
    if (found == mProducts.end())
        throw std::out_of_range("map::at:  key not found");
    return found->second;
}

UpdateManager::RequestGroups UpdateManager::requestGroups(const std::vector<ProductDefinition>& definitions,
                                                          bool macArmPass)
{
    RequestGroups groups;
    for (const ProductDefinition& definition : definitions)
    {
        // Products with mGetResources false are never requested. In the ARM pass, only products
        // that need the ARM patch are grouped. Example: A and B of type "app" and C of type
        // "plugin" give {"app": [A, B], "plugin": [C]}.
        if (definition.mGetResources && (!macArmPass || definition.mMacArmPatchNeeded))
            groups[definition.mType].push_back(definition.mSku);
    }
    return groups;
}

void UpdateManager::loadProducts(const std::vector<ProductDefinition>& definitions, const std::string& affinity)
{
    CTiming timing("ProcessProductInfo", "timing", LogDebug, true);
    VLOG_DEBUG(kCategory, " Getting descriptions for all products");

    for (const ProductDefinition& definition : definitions)
    {
        const ProductKey key{definition.mSku, definition.mType};
        auto found = mProducts.find(key);
        if (found == mProducts.end())
            found = mProducts.emplace(key, ProductRecord(definition)).first;
        else
            static_cast<ProductDefinition&>(found->second) = definition;
    }

    fetchDescriptions(requestGroups(definitions, false), mPlatform, affinity);
    // The ARM pass runs after the first pass and writes into the same records, so its descriptions
    // are read last.
    if (isTranslated())
    {
        const RequestGroups armGroups = requestGroups(definitions, true);
        if (!armGroups.empty())
            fetchDescriptions(armGroups, "macARM", affinity);
    }
}

void UpdateManager::fetchDescriptions(const RequestGroups& groups, const std::string& platform,
                                      const std::string& affinity)
{
    // One client serves every group of this pass, so successive requests can use the same
    // connection.
    HttpClient client;
    const std::string architecture = isTranslated() ? "?architecture=ARM" : "?architecture=intel";
    for (const auto& [type, skus] : groups)
    {
        const std::string url = resourcesUrl(mServerUrl, type, skus, platform, affinity) + architecture;
        ptree answer;
        if (!RequestJson(client, url, answer, mRequestHeaders))
        {
            if (client.mResult == HttpResult::ConnectionFailed)
            {
                VLOG_ERROR(kCategory, " Could not connect to resources server.");
                // A failed connection ends the whole pass, and the remaining groups are not tried;
                // any other failure skips only this group.
                return;
            }
            VLOG_ERROR(kCategory, " Could not get product information for "
                                      << boost::algorithm::join(skus, ";")
                                      << ": invalid response (no response or invalid json format");
            continue;
        }

        const auto resources = answer.get_child_optional("resources");
        if (!resources)
            continue;
        for (const auto& child : *resources)
        {
            const std::string id = child.second.get<std::string>("product_id", "");
            const std::string sku = child.second.get<std::string>("product_sku", "");
            if (id.empty() && sku.empty())
                continue;
            // The product_id is tried first and the SKU second. Example: id "" and SKU "X" find
            // the record keyed {"X", type} when no record has an empty key.
            auto record = mProducts.find(ProductKey{id, type});
            if (record == mProducts.end())
                record = mProducts.find(ProductKey{sku, type});
            if (record == mProducts.end())
            {
                VLOG_ERROR(kCategory, "Server gave an unknown sku/product_id: " << VLOG_VAR(sku) << "\n[LOG] ## product_id = " << id);
                continue;
            }
            if (!readDescription(record->second, child.second))
                VLOG_WARNING(kCategory, " Could not get product information for " << record->second.mSku
                                                                                   << ": invalid description data");
        }
    }
}

std::string UpdateManager::localInstallerPath(const std::string& url) const
{
    bool adjusted = false;
    const std::string name = localFileName(url, &adjusted);
    // When localFileName had to replace the URL's name, the name used is logged so the file on
    // disk can be traced back to its URL.
    if (adjusted)
        VLOG_WARNING(kCategory, "The download URL gives no usable file name, the file is named " << quotedPath(name)
                                                                                                 << VLOG_VAR(url));
    return (fs::path(mDownloadDir) / name).string();
}

bool UpdateManager::isTranslated() const
{
    return Platform::isTranslated();
}

void UpdateManager::computeLocalData(Products::iterator first, Products::iterator end)
{
    for (auto entry = first; entry != end; ++entry)
        computeRecordLocalData(entry->first, entry->second);
    // After the range is done, the whole product list is logged, and one list-changed event is
    // sent for the call, however many records changed.
    ProductLog::logLocalComputedData(mProducts);
    EventSource<ProductListChangedEvent>::notify(ProductListChangedEvent{});
}

void UpdateManager::computeRecordLocalData(const ProductKey& key, ProductRecord& record)
{
    Installer& installer = record.mInstaller;
    const std::string uninstaller = uninstallerOf(record);
    if (installer.mSetUp)
    {
        rebuildComponents(record);
        const std::string path = localInstallerPath(record.mDownloadUrl);
        const ProductStatus status = installer.mStatus;
        const bool busy = status == ProductStatus::DownloadInProgress || status == ProductStatus::DownloadPaused
            || status == ProductStatus::DownloadInterrupted || status == ProductStatus::InstallerStart
            || status == ProductStatus::InstallInProgress;
        // A transfer or install in progress keeps its URL, checksum and target path even when the
        // description changed. The new values are taken at the next computation that finds the
        // installer idle.
        if ((installer.mInstallerDownloadUrl != record.mDownloadUrl || !samePath(installer.mInstallerPath, path)) && !busy)
        {
            installer.mInstallerDownloadUrl = record.mDownloadUrl;
            installer.mExpectedChecksum = record.mChecksum;
            installer.mInstallerPath = path;
        }
        // The status is recomputed on every call, busy or not, from the record's local and latest
        // versions.
        installer.computeStatus(record.mLocalVersion, record.mLatestVersion);
        if (!samePath(uninstaller, installer.mUninstallerPath))
            installer.mUninstallerPath = uninstaller;
    }
    else
    {
        // First computation for this record: the installer starts with status Unknown, not silent
        // and with no plugin formats. Only on this path is a product-changed event sent.
        installer.setUp(key, record.mDownloadUrl, record.mChecksum, localInstallerPath(record.mDownloadUrl),
                        uninstaller, ProductStatus::Unknown, record.mLocalVersion, record.mLatestVersion);
        installer.addListener(this);
        installer.mSilent = false;
        installer.mPluginFormats = 0;
        rebuildComponents(record);
        announceProductChanged(record);
    }

    BackgroundDownloader& downloader = *record.mDownloader;
    // The key never changes for a record; writing it only when it differs keeps a running
    // transfer, which reads it, undisturbed.
    if (downloader.mProductKey != key)
        downloader.mProductKey = key;
    // Runs on every computation of the record, not only the first.
    downloader.addListener(this);
}

void UpdateManager::rebuildComponents(ProductRecord& record)
{
    Installer& installer = record.mInstaller;
    // The components are rebuilt from scratch each time, so components removed from the
    // description disappear from the installer.
    installer.mComponents.clear();
    for (const ProductComponent& component : record.mProductComponents)
    {
        const fs::path info = fs::path("Install") / (component.mKind + ".info");
        fs::path chosen = fs::path(record.mPrefsPath).parent_path() / info;
        bool shared = false;
        boost::system::error_code error;
        // The overload taking an error code does not throw; a check that fails counts as a missing
        // file. Example: prefs path "/p/Prefs.xml" and kind "core" look first for
        // "/p/Install/core.info".
        if (!fs::exists(chosen, error))
        {
            chosen = fs::path(CSingleton<Resources>::instance().mProgramDataPath) / "Veloran" / "Shared" / info;
            // shared is true only when the file is found in the shared folder. When neither file
            // exists, the component gets an empty installed hash and shared stays false.
            shared = fs::exists(chosen, error);
        }
        installer.addComponent(component, localInstallerPath(component.mDownloadUrl), installedHash(chosen), shared);
    }
}

void UpdateManager::announceProductChanged(const ProductRecord& record)
{
    EventSource<ProductChangedEvent>::notify(ProductChangedEvent{record.mSku, record.mType});
}

} // namespace Veloran::UpdateManager
