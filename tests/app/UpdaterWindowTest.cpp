// The updater window in this process, on the display (Xvfb when the machine has none),
// driven tick by tick as its timer drives it, against a local resources server. The
// disk-image, unmount and open tools are the test's own fakes (FakeInstallTools), which only
// an in-process test can put in place: with them the test holds the user's install open
// for as long as it needs.
//
// The window keeps its downloads in the shipped folder /tmp/Veloran, under a product name
// of the test's own; the application suite runs one test at a time (RESOURCE_LOCK).
#include "JUCEUpdaterApplication.h"
#include "UpdaterTestProduct.h"
#include "UpdaterWindow.h"

#include "FileHelpers.h"
#include "platform/DisplayCheck.h"
#include "support/TestServer.h"
#include "updatemanager/FakeInstallTools.h"
#include "updatemanager/TestTempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = boost::filesystem;
namespace UM = Veloran::UpdateManager;
using Veloran::Updater::UpdaterPanel;
using Veloran::Updater::UpdaterWindow;

class UpdaterWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Veloran::Platform::displayAvailable())
            GTEST_SKIP() << "no display to show the updater window on (scripts/test.sh provides one)";
        mServer.start();
        mSku = VeloranTest::productNameForThisTest("window");
    }

    void TearDown() override
    {
        mServer.stop();
        VeloranTest::removeDownloadsOf(mSku);
    }

    // Describes the product's latest release and serves its installer under a name that
    // makes a disk image of it (the fake disk-image tool does not look inside).
    void publishDiskImage()
    {
        const std::string installer = mFiles.file("installer.bin");
        std::ofstream(installer, std::ios::binary) << std::string(40000, 'd');

        VeloranTest::TestResponse download;
        download.headers = {{"Content-Disposition", "attachment; filename=\"Product.dmg\""}};
        VeloranTest::publishRelease(mServer, mSku, installer, "/files/" + mSku + ".zip", "", download);
    }

    // Runs the window's timer work until the condition holds. The limit only keeps a
    // broken window from hanging the suite.
    static bool tickUntil(UpdaterWindow& window, const std::function<bool()>& done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit)
        {
            window.timerCallback();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::size_t resourceRequests() const
    {
        std::size_t count = 0;
        for (const auto& request : mServer.requests())
            count += request.target.rfind("/api/resources/", 0) == 0 ? 1 : 0;
        return count;
    }

    static void click(UpdaterPanel& panel, juce::Button& button)
    {
        // The way the panel passes a click on; a disabled button lets none through.
        if (button.isEnabled())
            panel.buttonClicked(&button);
    }

    static std::size_t occurrences(const std::string& text, const std::string& part)
    {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    // With an application announced, as in the updater, the framework handles X errors
    // itself: Xlib's default handler would end the test process over the window-manager
    // properties that a bare X server does not know.
    struct AsInTheUpdater
    {
        AsInTheUpdater() { juce::JUCEApplicationBase::createInstance = &Veloran::Updater::JUCEUpdaterApplication::create; }
        ~AsInTheUpdater() { juce::JUCEApplicationBase::createInstance = nullptr; }
    } mAsInTheUpdater;
    juce::ScopedJuceInitialiser_GUI mJuce;
    VeloranTest::TestServer mServer;
    VeloranTest::TestTempDir mFiles;
    std::string mSku;
};

// Every way an install can end without "install complete" brings back "Install failed." with
// both buttons; "Launch Installer" then starts one install and no second one while it runs.
TEST_F(UpdaterWindowTest, EveryFailedInstallShowsInstallFailedAndLaunchInstallerRunsOneInstallAtATime)
{
    VeloranTest::FakeInstallTools tools;
    std::ofstream((fs::path(tools.volumeTemplate()) / "Product.pkg").string()) << "package";
    // The user's install of the package in the volume waits while this file is there.
    std::ofstream((fs::path(tools.volumeTemplate()) / "Product.pkg.hold").string()) << "";
    // The silent install fails (the helper tool cannot be reached here), and so does opening
    // the downloaded image for the user: the install ends in "install error".
    tools.refuseOpening();
    publishDiskImage();

    UpdaterWindow window(mSku, mServer.baseUrl(), "");
    window.startUpdate();
    UpdaterPanel& panel = window.mPanel;
    // Looked up each time: a refresh of the product may give it a new record.
    const auto installer = [&]() -> const UM::Installer& { return window.mEngine.product(window.mProductKey).mInstaller; };
    const auto showsInstallFailed = [&] {
        return panel.mMessageLabel.getText() == "Install failed." && !panel.mProgressBar.isVisible()
               && panel.mLaunchButton.isVisible() && panel.mQuitButton.isVisible();
    };

    ASSERT_TRUE(tickUntil(window, showsInstallFailed))
        << panel.mMessageLabel.getText() << ", status " << UM::statusName(installer().mStatus);
    EXPECT_EQ(installer().mStatus.load(), UM::ProductStatus::InstallError);
    EXPECT_TRUE(panel.mLaunchButton.isEnabled());
    EXPECT_FALSE(window.mQuitRequested);

    // The downloaded file no longer matches its checksum: the user's install stops at the
    // check, with the status back where it was, and the window says that it failed.
    const std::string download = installer().mInstallerPath;
    std::ofstream(download, std::ios::binary | std::ios::trunc) << std::string(40000, 'x');
    click(panel, panel.mLaunchButton);
    EXPECT_FALSE(panel.mLaunchButton.isEnabled()) << "the install runs";
    ASSERT_TRUE(tickUntil(window, [&] { return panel.mLaunchButton.isEnabled(); }));
    EXPECT_TRUE(showsInstallFailed()) << panel.mMessageLabel.getText();
    EXPECT_EQ(installer().mErrorText, "Checksum failed " + download + "\n");
    EXPECT_EQ(occurrences(tools.recorded("open"), "/Product.pkg\n"), 0u);

    // A good file again, and the user's install runs on the package, held open by the test.
    std::ofstream(download, std::ios::binary | std::ios::trunc) << std::string(40000, 'd');
    tools.allowOpening();
    click(panel, panel.mLaunchButton);
    ASSERT_TRUE(tickUntil(window, [&] { return tools.recorded("open").find("/Product.pkg\n") != std::string::npos; }));
    EXPECT_FALSE(panel.mLaunchButton.isEnabled());

    // A second click while it runs neither refreshes the product nor queues the installer.
    const std::size_t requests = resourceRequests();
    panel.buttonClicked(&panel.mLaunchButton);
    for (int i = 0; i < 20; ++i)
        window.timerCallback();
    EXPECT_EQ(resourceRequests(), requests);
    EXPECT_EQ(installer().mStatus.load(), UM::ProductStatus::InstallInProgress);

    std::vector<fs::path> holds;
    for (fs::recursive_directory_iterator it(tools.mountBase()), end; it != end; ++it)
        if (it->path().extension() == ".hold")
            holds.push_back(it->path());
    ASSERT_EQ(holds.size(), 1u) << "one volume attached";
    fs::remove(holds.front());
    ASSERT_TRUE(tickUntil(window, [&] { return window.mUpdateInstalled; })) << panel.mMessageLabel.getText();
    EXPECT_TRUE(window.mRelaunchProduct);
    EXPECT_EQ(occurrences(tools.recorded("open"), "/Product.pkg\n"), 1u);
    EXPECT_FALSE(fs::exists(download)) << "the installed download is removed";
}

} // namespace
