/*
 * Checks how UpdateManager uses a scanner definition file. Refreshing a product scans disk for its
 * installed version, then asks the test server for the latest one. A bad macro makes the engine
 * constructor throw, and a missing file leaves the engine working from the definitions it is
 * given. The ScannerEngine fixture writes a definition file whose "here" macro points "dir" at the
 * fixture's folder. It builds an engine for the "mac" platform against the fixture's server, with
 * the event recorder subscribed, and counts server requests per sku.
 */
#include "EngineFixture.h"

#include "basictools/CException.h"
#include "updatemanager/ScannerTestFiles.h"

#include <memory>
#include <string>

namespace UM = Veloran::UpdateManager;
using UM::ProductStatus;
using VeloranTest::writeFile;

namespace
{

// An engine built with a scanner definition file that describes products installed (or
// not) in the fixture's folder.
class ScannerEngine : public VeloranTest::EngineFixture
{
protected:
    std::string definitionFile(const std::string& products)
    {
        const std::string path = mFiles.file("scanner.json");
        // Every product using the "here" macro can write "<dir>" and get the fixture's folder.
        writeFile(path, "{\"macros\": {\"here\": {\"properties\": {\"dir\": \"" + mFiles.path().string()
                            + "\"}}}, \"scanner\": [" + products + "]}");
        return path;
    }

    std::unique_ptr<UM::UpdateManager> makeScanningEngine(const std::string& definitionPath)
    {
        // The "mac" platform is what makes B's "rules_mac" apply.
        auto engine = std::make_unique<UM::UpdateManager>(definitionPath, mServer.baseUrl(), "mac", 0,
                                                          UM::UpdateManager::HeaderFields{}, downloadDir());
        mEvents.subscribe(*engine);
        return engine;
    }

    std::size_t requestsFor(const std::string& sku)
    {
        std::size_t count = 0;
        for (const auto& request : mServer.requests())
            count += request.target.rfind("/api/resources/soft/" + sku + "/", 0) == 0 ? 1 : 0;
        return count;
    }
};

// A is found by a JSON file and B by a mac-only bundle rule with an uninstaller. C has a rule but
// nothing on disk. D asks for no server description.
const char* const kProducts = R"(
  {"macro": "here", "sku": "A", "name": "Alpha", "rules": [{"json": "<dir>/A.json"}]},
  {"macro": "here", "sku": "B", "name": "Beta", "rules_mac": [{"file": "<dir>/Beta.app"}],
   "uninstaller": "<dir>/Beta.app/Contents/Uninstall"},
  {"macro": "here", "sku": "C", "name": "Gamma", "rules": [{"file": "<dir>/Gamma.app"}]},
  {"macro": "here", "sku": "D", "name": "Delta", "get_resources": false})";

TEST_F(ScannerEngine, RefreshProductScansTheInstalledVersionAndAsksTheServer)
{
    describe({"A"});
    describe({"B"});
    describe({"C"});
    writeFile(mFiles.file("A.json"), "{\"version\": \"1.0\"}");
    VeloranTest::makeBundle(mFiles.file("Beta.app"), "2.0.0");
    writeFile(mFiles.file("Beta.app/Contents/Uninstall"), "");
    auto engine = makeScanningEngine(definitionFile(kProducts));
    ASSERT_TRUE(engine->mScanner.mLoaded);

    // A's JSON file says 1.0 and the server says 2.0, so the product needs an update.
    ASSERT_TRUE(engine->refreshProduct(key("A")));
    const UM::ProductRecord& alpha = engine->product(key("A"));
    EXPECT_EQ(alpha.mName, "Alpha");
    EXPECT_EQ(alpha.mLocalVersion, "1.0");
    EXPECT_EQ(alpha.mLatestVersion, "2.0");
    EXPECT_EQ(status(*engine, "A"), ProductStatus::UpdateNeeded);
    const auto request = mServer.lastRequest("/api/resources/");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->target, "/api/resources/soft/A/mac/latest?architecture=intel");
    // One refresh gives one "changed" event for the product, followed by a "list" event.
    EXPECT_EQ(mEvents.take(), (std::vector<std::string>{"changed A", "list"}));

    ASSERT_TRUE(engine->refreshProduct(key("B")));
    EXPECT_EQ(engine->product(key("B")).mLocalVersion, "2.0.0");
    // The bundle's 2.0.0 against the server's 2.0 counts as up to date.
    EXPECT_EQ(status(*engine, "B"), ProductStatus::UpToDate);
    EXPECT_TRUE(engine->product(key("B")).mUninstallerFound);
    EXPECT_EQ(engine->product(key("B")).mInstaller.mUninstallerPath, mFiles.file("Beta.app/Contents/Uninstall"));

    ASSERT_TRUE(engine->refreshProduct(key("C")));
    // Nothing is found on disk for C, and a product that is not installed still counts as needing
    // the update.
    EXPECT_EQ(engine->product(key("C")).mLocalVersion, "not_installed");
    EXPECT_EQ(status(*engine, "C"), ProductStatus::UpdateNeeded);

    // A product that asks for no description is refreshed without a request.
    ASSERT_TRUE(engine->refreshProduct(key("D")));
    EXPECT_EQ(requestsFor("D"), 0u);
    EXPECT_EQ(engine->product(key("D")).mLocalVersion, "not_installed");

    // Neither the scanner nor the engine knows E.
    EXPECT_FALSE(engine->refreshProduct(key("E")));
    EXPECT_EQ(engine->mProducts.count(key("E")), 0u);

    // Each refresh searches anew: once the product is updated on disk, it is up to date.
    writeFile(mFiles.file("A.json"), "{\"version\": \"2.0\"}");
    ASSERT_TRUE(engine->refreshProduct(key("A")));
    EXPECT_EQ(engine->product(key("A")).mLocalVersion, "2.0");
    EXPECT_EQ(status(*engine, "A"), ProductStatus::UpToDate);
    // One request per refresh of A, so the second refresh asked the server again.
    EXPECT_EQ(requestsFor("A"), 2u);
}

TEST_F(ScannerEngine, ScannerDefinitionWinsOverTheAddedOne)
{
    describe({"A"});
    writeFile(mFiles.file("A.json"), "{\"version\": \"1.5\"}");
    auto engine = makeScanningEngine(definitionFile(kProducts));

    // The caller's definition says 0.0; a refresh takes the scanner's, with the version
    // found on disk.
    engine->addProduct(definition("A"));
    // Until a refresh, the product keeps the caller's definition, local version included.
    EXPECT_EQ(engine->product(key("A")).mLocalVersion, "0.0");
    ASSERT_TRUE(engine->refreshProduct(key("A")));
    EXPECT_EQ(engine->product(key("A")).mLocalVersion, "1.5");
    EXPECT_EQ(engine->product(key("A")).mName, "Alpha");
}

TEST_F(ScannerEngine, UnknownMacroLeavesTheEngineConstructor)
{
    VeloranTest::LogCapture log;
    const std::string path = definitionFile(R"({"macro": "elsewhere", "sku": "A", "name": "A"})");
    // The engine cannot be built while its scanner file names a macro that does not exist; the
    // exception leaves the constructor.
    EXPECT_THROW(makeScanningEngine(path), Veloran::CException);
    EXPECT_NE(log.text().find("Scanner definition file: Unknown macro elsewhere"), std::string::npos) << log.text();

    // Nothing is left behind: an engine built afterwards works, and one whose file is
    // missing works from the definitions it is given.
    describe({"A"});
    // A missing file is logged, yet the engine is built with an unloaded scanner.
    auto engine = makeScanningEngine(mFiles.file("missing.json"));
    EXPECT_FALSE(engine->mScanner.mLoaded);
    EXPECT_NE(log.text().find("Could not find scanner definition file: " + mFiles.file("missing.json")),
              std::string::npos);
    engine->addProduct(definition("A"));
    EXPECT_EQ(engine->product(key("A")).mLatestVersion, "2.0");
    EXPECT_TRUE(engine->refreshProduct(key("A")));
    // The scanner knows nothing of A, so the refresh keeps the added definition's 0.0 and still
    // succeeds, because the engine knows A.
    EXPECT_EQ(engine->product(key("A")).mLocalVersion, "0.0");
}

} // namespace
