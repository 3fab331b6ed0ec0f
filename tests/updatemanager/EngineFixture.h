#pragma once

#include "FileHelpers.h"
#include "UpdateManager.h"

#include "basictools/LogCapture.h"
#include "support/TestServer.h"
#include "updatemanager/TestTempDir.h"
#include "updatemanager/TestZipWriter.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace VeloranTest
{

namespace UM = Veloran::UpdateManager;

// Records every event the engine announces, in order, as short texts such as
// "changed SKU" or "progress SKU complete". InstallerEvents arrive on the install thread,
// hence the lock.
class EventLog : public Veloran::IEventListener<UM::ProductChangedEvent>,
                 public Veloran::IEventListener<UM::ProductListChangedEvent>,
                 public Veloran::IEventListener<UM::DownloadProgressEvent>,
                 public Veloran::IEventListener<UM::InstallerEvent>
{
public:
    void subscribe(UM::UpdateManager& engine)
    {
        engine.addListener(static_cast<Veloran::IEventListener<UM::ProductChangedEvent>*>(this));
        engine.addListener(static_cast<Veloran::IEventListener<UM::ProductListChangedEvent>*>(this));
        engine.addListener(static_cast<Veloran::IEventListener<UM::DownloadProgressEvent>*>(this));
        engine.addListener(static_cast<Veloran::IEventListener<UM::InstallerEvent>*>(this));
    }
    void onEvent(const UM::ProductChangedEvent& event) override { add("changed " + event.mProductSku); }
    void onEvent(const UM::ProductListChangedEvent&) override { add("list"); }
    void onEvent(const UM::DownloadProgressEvent& event) override
    {
        add("progress " + event.mProductSku + (event.mComplete ? " complete" : "")
            + (event.mInterrupted ? " interrupted" : ""));
        if (event.mComplete)
            mLastCompleteProgress = event.mProgress;
    }
    void onEvent(const UM::InstallerEvent& event) override { add("installer " + event.mProductSku); }

    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<std::string> events;
        events.swap(mEvents);
        return events;
    }
    double mLastCompleteProgress = 0.0;

private:
    void add(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Progress of a running download repeats; one entry per run is enough to follow.
        if (!mEvents.empty() && mEvents.back() == text && text.rfind("progress", 0) == 0)
            return;
        mEvents.push_back(text);
    }
    std::mutex mMutex;
    std::vector<std::string> mEvents;
};

// A test server that describes products and serves their installers, and an engine
// pointed at it with a download folder of the test's own.
class EngineFixture : public ::testing::Test
{
protected:
    static constexpr std::size_t kInstallerSize = 100000;

    void SetUp() override
    {
        mServer.start();
        mInstallerBytes.resize(kInstallerSize);
        for (std::size_t i = 0; i < mInstallerBytes.size(); ++i)
            mInstallerBytes[i] = static_cast<char>((i * 7919) >> 3);
        useInstaller(mInstallerBytes);
    }

    // The bytes every described product's installer is served from.
    void useInstaller(const std::string& bytes)
    {
        std::ofstream(mFiles.file("installer.bin"), std::ios::binary | std::ios::trunc) << bytes;
        mChecksum = UM::FileChecksum(mFiles.file("installer.bin"));
        mInstallerSize = bytes.size();
    }

    // Every product's installer becomes a zip archive holding one application.
    void useZipInstaller()
    {
        VeloranTest::TestZipWriter zip;
        zip.addFile("Product.app/Contents/Info.plist", "<plist/>");
        ASSERT_TRUE(zip.write(mFiles.file("product.zip")));
        std::ifstream in(mFiles.file("product.zip"), std::ios::binary);
        useInstaller(std::string(std::istreambuf_iterator<char>(in), {}));
    }

    // The product's definition with a destination folder of the test's own, where a zip
    // installer is unpacked.
    UM::ProductDefinition definitionWithDestination(const std::string& sku) const
    {
        UM::ProductDefinition product = definition(sku);
        product.mDefaultDestinationDir = mFiles.file("Applications");
        boost::filesystem::create_directories(product.mDefaultDestinationDir);
        return product;
    }

    std::unique_ptr<UM::UpdateManager> makeEngine(std::int32_t sequential = 0, const std::string& server = {})
    {
        auto engine = std::make_unique<UM::UpdateManager>("", server.empty() ? mServer.baseUrl() : server, "mac",
                                                          sequential, UM::UpdateManager::HeaderFields{},
                                                          downloadDir());
        mEvents.subscribe(*engine);
        return engine;
    }

    std::string downloadDir() const { return (mDownloads.path() / "Veloran").string(); }

    // Describes the products of one type in one answer, each with an installer of its own
    // name served from the installer bytes.
    void describe(const std::vector<std::string>& skus, const std::string& version = "2.0")
    {
        boost::property_tree::ptree resources;
        std::string joined;
        for (const std::string& sku : skus)
        {
            boost::property_tree::ptree item;
            item.put("product_sku", sku);
            item.put("name", "Product " + sku);
            item.put("permalink", mServer.url("/files/" + sku + ".zip"));
            item.put("version", version);
            item.put("links.product_page.href", "https://example.invalid/" + sku);
            item.put("size", std::to_string(mInstallerSize));
            item.put("checksum", mChecksum);
            resources.push_back({"", item});
            serveInstaller(sku);
            joined += (joined.empty() ? "" : ";") + sku;
        }
        boost::property_tree::ptree answer;
        answer.add_child("resources", resources);
        std::ostringstream json;
        boost::property_tree::write_json(json, answer);
        TestResponse response;
        response.body = json.str();
        mServer.setResponse("/api/resources/soft/" + joined + "/mac/latest", response);
    }

    void serveInstaller(const std::string& sku, TestResponse response = {})
    {
        response.file = mFiles.file("installer.bin");
        response.ranges = true;
        mServer.setResponse("/files/" + sku + ".zip", response);
    }

    static UM::ProductDefinition definition(const std::string& sku)
    {
        UM::ProductDefinition definition;
        definition.mSku = sku;
        definition.mType = "soft";
        definition.mName = sku;
        definition.mLocalVersion = "0.0";
        return definition;
    }

    static UM::ProductKey key(const std::string& sku) { return UM::ProductKey{sku, "soft"}; }

    static UM::ProductStatus status(UM::UpdateManager& engine, const std::string& sku)
    {
        return engine.product(key(sku)).mInstaller.mStatus;
    }

    // Runs the window's timer work until the condition holds. The limit only keeps a
    // broken engine from hanging the suite.
    static bool drive(UM::UpdateManager& engine, const std::function<bool()>& done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit)
        {
            engine.periodicUpdate();
            engine.collectFinishedInstalls();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static bool driveToStatus(UM::UpdateManager& engine, const std::string& sku, UM::ProductStatus wanted)
    {
        return drive(engine, [&] { return status(engine, sku) == wanted; });
    }

    TestServer mServer;
    TestTempDir mFiles;
    TestTempDir mDownloads;
    std::string mInstallerBytes;
    std::string mChecksum;
    std::size_t mInstallerSize = 0;
    EventLog mEvents;
};

} // namespace VeloranTest
