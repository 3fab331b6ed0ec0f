#pragma once

#include "EventSource.h"
#include "Events.h"
#include "IEventListener.h"
#include "ProductDefinition.h"
#include "ProductKey.h"
#include "ProductRecord.h"
#include "QueuedDownload.h"
#include "SSLContextInitializer.h"
#include "scanner/Scanner.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Veloran::UpdateManager
{

// The update engine: the products it follows, their descriptions from the resources
// server, their statuses, and the control of their downloads and installs. Building one
// sets up the process's TLS context.
//
// Threads: every operation runs on the GUI thread, which is also where ProductChangedEvent,
// ProductListChangedEvent and DownloadProgressEvent are announced. The engine takes no
// lock: it learns the outcome of downloads (each on its own thread) and of installs (on the
// install thread) by polling in periodicUpdate and collectFinishedInstalls. The
// DownloaderEvents and InstallerEvents it passes on reach its listeners on the thread that
// announced them.
class UpdateManager : public EventSource<ProductListChangedEvent>,
                      public EventSource<ProductChangedEvent>,
                      public EventSource<DownloadProgressEvent>,
                      public EventSource<InstallerEvent>,
                      public EventSource<DownloaderEvent>,
                      public IEventListener<InstallerEvent>,
                      public IEventListener<DownloaderEvent>,
                      private Poco::Veloran::SSLContextInitializer
{
public:
    using HeaderFields = std::map<std::string, std::string>;
    using Products = std::map<ProductKey, ProductRecord>;
    // SKUs to ask for, by product type.
    using RequestGroups = std::unordered_map<std::string, std::vector<std::string>>;

    // The folder that receives downloaded installers in the shipped program.
    static constexpr const char* kDefaultDownloadDir = "/tmp/Veloran";

    // Launch mode flags of launchDownload.
    static constexpr std::int32_t kModeRestart = 1;   // drop what was downloaded, skip the status check
    static constexpr std::int32_t kModeBypassQueue = 2;
    static constexpr std::int32_t kModeFirstInQueue = 4; // and pause the product at the head

    // sequentialDownloads 1 runs one download at a time; any other value starts each at
    // once. downloadDir is only changed by tests, so that they do not share one folder.
    // An empty scannerDefinitionPath reads no definition file; a file in which a product
    // names an unknown macro makes the constructor throw CException (Scanner).
    UpdateManager(const std::string& scannerDefinitionPath, const std::string& serverUrl, const std::string& platform,
                  std::int32_t sequentialDownloads, const HeaderFields& requestHeaders,
                  const std::string& downloadDir = kDefaultDownloadDir);
    // Stops the install thread before any installer goes.
    ~UpdateManager() override;

    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    using EventSource<ProductListChangedEvent>::addListener;
    using EventSource<ProductChangedEvent>::addListener;
    using EventSource<DownloadProgressEvent>::addListener;
    using EventSource<InstallerEvent>::addListener;
    using EventSource<DownloaderEvent>::addListener;
    using EventSource<ProductListChangedEvent>::removeListener;
    using EventSource<ProductChangedEvent>::removeListener;
    using EventSource<DownloadProgressEvent>::removeListener;
    using EventSource<InstallerEvent>::removeListener;
    using EventSource<DownloaderEvent>::removeListener;

    // Pass the events of the products' installers and downloaders on, unchanged.
    void onEvent(const InstallerEvent& event) override;
    void onEvent(const DownloaderEvent& event) override;

    // --- Product information ---

    // Adds or reloads one product, asks the server for its latest release and computes its
    // local data.
    void addProduct(const ProductDefinition& definition);
    // Loads a known product again: a product of the scanner definition file with its
    // installed version searched anew, else with the record's own definition. False when
    // neither knows the key.
    bool refreshProduct(const ProductKey& key);
    // Throws std::out_of_range for an unknown key.
    ProductRecord& product(const ProductKey& key);
    void loadProducts(const std::vector<ProductDefinition>& definitions, const std::string& affinity);
    void fetchDescriptions(const RequestGroups& groups, const std::string& platform, const std::string& affinity);
    void computeLocalData(Products::iterator first, Products::iterator end);
    // The local file for a download URL: its last path segment, with its query, inside
    // mDownloadDir (localFileName). A name that could change what a path or a command
    // means is replaced by a safe one.
    std::string localInstallerPath(const std::string& url) const;
    // True when the program runs translated on an Apple-silicon machine.
    bool isTranslated() const;
    // Turns the product's server components into its installer's component list.
    void rebuildComponents(ProductRecord& record);

    // --- Downloads and installs ---

    bool launchDownload(const ProductKey& key, std::int32_t mode, const std::string& kind,
                        const std::string& componentName);
    bool stopDownload(const ProductKey& key);
    // Stops the download and deletes what it downloaded.
    bool cancelDownload(const ProductKey& key);
    // Records an install request; the next periodicUpdate starts it.
    bool launchInstall(const ProductKey& key, std::int32_t silent, const std::string& parameter,
                       const std::string& destination, const std::string& selectedComponent);
    // Moves each product's status on from what its download or install has done. Called
    // every 50 ms; it touches no network and, for idle products, no file.
    void periodicUpdate();
    // Takes back the installers the install thread has finished with.
    void collectFinishedInstalls();
    // The completed fraction of a product's download, over the whole component list when
    // one is being downloaded; 0 when the downloader's list does not fit its index.
    static double downloadProgress(const BackgroundDownloader& downloader);

    Scanner mScanner;
    std::string mServerUrl;
    // Extra header fields of every resources request; the owner may replace the whole map
    // before it adds products.
    HeaderFields mRequestHeaders;
    Products mProducts;
    std::string mPlatform;
    std::string mDownloadDir;
    std::int32_t mSequentialDownloads = 0;
    // In sequential mode: the products that asked for a download, the first one downloading.
    std::deque<QueuedDownload> mDownloadQueue;

private:
    static RequestGroups requestGroups(const std::vector<ProductDefinition>& definitions, bool macArmPass);
    void computeRecordLocalData(const ProductKey& key, ProductRecord& record);
    bool startDownload(const ProductKey& key, ProductRecord& record, const std::string& kind,
                       const std::string& componentName);
    bool startComponentsDownload(ProductRecord& record);
    // Stops the download and deletes its files; the queue entry is kept when the product
    // restarts its own download.
    bool cancelDownload(const ProductKey& key, bool keepQueueEntry);
    // Removes the product's queue entry; when it was the head, the next product starts.
    void leaveQueue(const ProductKey& key);
    bool isQueued(const ProductKey& key) const;
    void handleDownloadState(const ProductKey& key, ProductRecord& record);
    void completeDownload(const ProductKey& key, ProductRecord& record);
    void writeComponentConfirmFiles(ProductRecord& record);
    void announceProgress(const ProductRecord& record, double progress, bool complete, bool interrupted);
    void announceProductChanged(const ProductRecord& record);
};

} // namespace Veloran::UpdateManager
