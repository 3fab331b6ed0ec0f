#include "EngineFixture.h"

#include "support/HelperToolProcess.h"
#include "updatemanager/FakeInstallTools.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace UM = Veloran::UpdateManager;
using UM::ProductStatus;
namespace fs = boost::filesystem;

namespace
{

// The engine's way through a disk-image product as the window drives it: download, the
// silent install asked for, and the installer collected until the product has the wanted
// status. The download names the file Product.dmg, so the confirm file makes a disk image of
// A.zip. The engine is returned for a look at the product.
class EngineInstall : public VeloranTest::EngineFixture
{
protected:
    std::unique_ptr<UM::UpdateManager> installDiskImageProduct(ProductStatus wanted,
                                                               const VeloranTest::LogCapture& capture)
    {
        describe({"A"});
        VeloranTest::TestResponse named;
        named.headers = {{"Content-Disposition", "attachment; filename=\"Product.dmg\""}};
        serveInstaller("A", named);

        auto engine = makeEngine();
        engine->addProduct(definition("A"));
        EXPECT_TRUE(engine->launchDownload(key("A"), UM::UpdateManager::kModeRestart, "", ""));
        EXPECT_TRUE(driveToStatus(*engine, "A", ProductStatus::InstallerAvailable));
        EXPECT_TRUE(engine->launchInstall(key("A"), 1, "", "", ""));
        // Collecting the installer refreshes the product, which announces the product list.
        mEvents.take();
        bool collected = false;
        EXPECT_TRUE(drive(*engine, [&] {
            const std::vector<std::string> events = mEvents.take();
            collected = collected || std::find(events.begin(), events.end(), "list") != events.end();
            return collected && status(*engine, "A") == wanted;
        })) << capture.text();
        return engine;
    }
};

// Holds the install thread inside the last event of an install, after the installer's final
// status is set and before the installer is handed back, until the test lets it go. Let go
// at destruction at the latest, so that the engine can always stop its install thread.
class InstallEndGate : public Veloran::IEventListener<UM::InstallerEvent>
{
public:
    ~InstallEndGate() override { open(); }

    void onEvent(const UM::InstallerEvent& event) override
    {
        if (event.mFinished == 0)
            return;
        std::unique_lock<std::mutex> lock(mMutex);
        mHolding = true;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen; });
    }
    bool waitUntilHolding()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(30), [this] { return mHolding; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mHolding = false;
    bool mOpen = false;
};

// The install thread owns the installer until it hands it back: the engine's periodic work
// neither acts on nor announces the status the thread has set meanwhile, and
// collectFinishedInstalls is where the outcome becomes visible.
TEST_F(EngineInstall, TheOutcomeOfAnInstallIsAnnouncedOnlyOnceTheInstallerIsHandedBack)
{
    useZipInstaller();
    describe({"A"});
    auto engine = makeEngine();
    engine->addProduct(definitionWithDestination("A"));
    // Declared after the engine, so that it lets the install thread go before the engine
    // waits for that thread.
    InstallEndGate gate;
    engine->addListener(static_cast<Veloran::IEventListener<UM::InstallerEvent>*>(&gate));
    ASSERT_TRUE(engine->launchDownload(key("A"), UM::UpdateManager::kModeRestart, "", ""));
    ASSERT_TRUE(driveToStatus(*engine, "A", ProductStatus::InstallerAvailable));
    ASSERT_TRUE(engine->launchInstall(key("A"), 1, "", "", ""));
    mEvents.take();

    // The hand-over is announced while the status is still the engine's own.
    engine->periodicUpdate();
    std::vector<std::string> events = mEvents.take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "changed A");

    ASSERT_TRUE(gate.waitUntilHolding());
    EXPECT_EQ(status(*engine, "A"), ProductStatus::InstallComplete) << "set by the install thread";
    for (int i = 0; i < 10; ++i)
    {
        engine->periodicUpdate();
        engine->collectFinishedInstalls();
    }
    events = mEvents.take();
    EXPECT_EQ(std::count(events.begin(), events.end(), "changed A"), 0) << "announced before the hand-back";
    EXPECT_EQ(status(*engine, "A"), ProductStatus::InstallComplete);

    gate.open();
    ASSERT_TRUE(driveToStatus(*engine, "A", ProductStatus::UpToDate));
    events = mEvents.take();
    const auto changed = std::find(events.begin(), events.end(), "changed A");
    ASSERT_NE(changed, events.end());
    EXPECT_NE(std::find(changed, events.end(), "list"), events.end()) << "the refresh follows the announcement";
}

// The window's way through a disk-image product: download, silent install (which fails
// here: no helper tool, and the blessing is refused), the downloaded image opened for the
// user, and the outcome collected.
TEST_F(EngineInstall, DiskImageProductEndsUpToDateOrInErrorAsTheUserInstallGoes)
{
    for (const bool userInstallFails : {false, true})
    {
        SCOPED_TRACE(userInstallFails ? "user install fails" : "user install succeeds");
        VeloranTest::LogCapture capture;
        VeloranTest::LogCapture::filter().setDefaultThreshold(Veloran::LogInfo);
        VeloranTest::FakeInstallTools tools;
        std::ofstream((fs::path(tools.volumeTemplate()) / "Product.pkg").string()) << "package";
        if (userInstallFails)
            tools.refuseOpening();
        const ProductStatus wanted = userInstallFails ? ProductStatus::InstallError : ProductStatus::UpToDate;
        const auto engine = installDiskImageProduct(wanted, capture);

        const UM::Installer& installer = engine->product(key("A")).mInstaller;
        EXPECT_TRUE(tools.recorded("hdiutil").find(installer.mInstallerPath + "\n") != std::string::npos);
        EXPECT_TRUE(tools.recorded("open").find(installer.mInstallerPath + "\n") != std::string::npos);
        EXPECT_FALSE(fs::exists(tools.mountBase()));
        EXPECT_EQ(installer.mErrorText,
                  userInstallFails ? "\nInstall failed " + tools.mountBase() + "/Product.pkg\n" : std::string());
        const std::string text = capture.text();
        EXPECT_NE(text.find("Installation of A complete with status "
                            + UM::statusName(userInstallFails ? ProductStatus::InstallError
                                                              : ProductStatus::InstallComplete)),
                  std::string::npos)
            << text;
        // The shared folder is there, so no helper command precedes the hand-over; the
        // silent install's blessing was refused before the image was opened for the user.
        EXPECT_EQ(text.find("Failed to create folder "), std::string::npos);
        EXPECT_NE(text.find("Failed to InstallHelper"), std::string::npos) << text;
    }
}

// The whole way of a disk-image product with the real helper tool: download, the silent
// install of the package in the volume by the helper (as the administrator, below its
// install root), the volume detached, and the product up-to-date; nothing is opened for the
// user. The shared folder is missing at first and made by the helper on the install thread.
TEST_F(EngineInstall, DiskImageProductIsInstalledSilentlyByTheHelperAndEndsUpToDate)
{
    VELORAN_SKIP_UNLESS_HELPER_CAN_RUN();
    VeloranTest::LogCapture capture;
    VeloranTest::LogCapture::filter().setDefaultThreshold(Veloran::LogInfo);
    VeloranTest::FakeInstallTools tools;
    fs::remove_all(tools.sharedFolder());
    VeloranTest::TestZipWriter package;
    package.addFile("Product A/bin/product", "#!/bin/sh\necho installed\n", 0100755);
    ASSERT_TRUE(package.write(tools.volumeTemplate() + "/Product A.pkg"));
    VeloranTest::HelperToolProcess helper;
    ASSERT_TRUE(helper.waitUntilServing()) << helper.output();

    installDiskImageProduct(ProductStatus::UpToDate, capture);

    const std::string text = capture.text();
    EXPECT_NE(text.find("Installation of A complete with status " + UM::statusName(ProductStatus::InstallComplete)),
              std::string::npos)
        << text;
    EXPECT_TRUE(fs::exists(tools.installRoot() + "/Product A/bin/product"));
    EXPECT_TRUE(fs::is_directory(tools.sharedFolder()));
    const std::string received = helper.output();
    EXPECT_NE(received.find("Done \"CREATVN\""), std::string::npos) << received;
    EXPECT_NE(received.find("COMMAND \"" + tools.mountBase() + "/Product A.pkg\"\" for client"), std::string::npos)
        << received;
    EXPECT_EQ(tools.recorded("open"), "");
    EXPECT_FALSE(fs::exists(tools.mountBase()));
}

} // namespace
