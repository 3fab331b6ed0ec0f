#include "EngineFixture.h"

#include "updatemanager/FakeInstallTools.h"

#include <boost/filesystem.hpp>

#include <algorithm>

namespace UM = Veloran::UpdateManager;
using UM::ProductStatus;
namespace fs = boost::filesystem;

namespace
{

using EngineInstall = VeloranTest::EngineFixture;

// The window's way through a disk-image product: download, silent install (which the helper
// tool refuses here), the downloaded image opened for the user, and the outcome collected.
// The download names the file Product.dmg, so the confirm file makes a disk image of A.zip.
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
        describe({"A"});
        VeloranTest::TestResponse named;
        named.headers = {{"Content-Disposition", "attachment; filename=\"Product.dmg\""}};
        serveInstaller("A", named);

        auto engine = makeEngine();
        engine->addProduct(definition("A"));
        ASSERT_TRUE(engine->launchDownload(key("A"), UM::UpdateManager::kModeRestart, "", ""));
        ASSERT_TRUE(driveToStatus(*engine, "A", ProductStatus::InstallerAvailable));
        ASSERT_TRUE(engine->launchInstall(key("A"), 1, "", "", ""));

        const ProductStatus wanted = userInstallFails ? ProductStatus::InstallError : ProductStatus::UpToDate;
        // Collecting the installer refreshes the product, which announces the product list.
        mEvents.take();
        bool collected = false;
        ASSERT_TRUE(drive(*engine, [&] {
            const std::vector<std::string> events = mEvents.take();
            collected = collected || std::find(events.begin(), events.end(), "list") != events.end();
            return collected && status(*engine, "A") == wanted;
        })) << capture.text();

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
        // The shared folder is there, so no helper command precedes the hand-over.
        EXPECT_EQ(text.find("Failed to create folder "), std::string::npos);
    }
}

} // namespace
