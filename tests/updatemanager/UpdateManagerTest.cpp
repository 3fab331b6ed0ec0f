/*
 * Engine tests of the update manager. Each test builds an engine through the fixture, registers
 * products whose descriptions come from the fixture's test server, and moves downloads and
 * installs forward with periodicUpdate or the fixture's drive helpers until a product reaches the
 * expected status. The listener's events are kept as strings such as "changed A", "list" or
 * "progress A complete", and each take() returns only what arrived since the previous take.
 * Captured log text shows the reason the engine gives when it refuses a call. The tests cover
 * product lookup, installer file naming, download folder checks, pausing and resuming, the
 * sequential download queue and the hand-over to the install thread.
 */
#include "EngineFixture.h"

#include "ConfirmFile.h"
#include "InstallThread.h"

#include <boost/filesystem.hpp>

#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace UM = Veloran::UpdateManager;
using UM::ProductStatus;
namespace fs = boost::filesystem;

namespace
{

using Engine = VeloranTest::EngineFixture;

// Keeps the last count events; std::min keeps the start inside the vector when there are fewer, so
// tail({"x"}, 2) is {"x"}.
std::vector<std::string> tail(const std::vector<std::string>& events, std::size_t count)
{
    return std::vector<std::string>(events.end() - static_cast<std::ptrdiff_t>(std::min(count, events.size())),
                                    events.end());
}

// --- Product information ---

TEST_F(Engine, AddedProductIsDescribedAndItsStatusComputed)
{
    describe({"A"});
    auto engine = makeEngine();
    engine->addProduct(definition("A"));

    const UM::ProductRecord& record = engine->product(key("A"));
    EXPECT_EQ(record.mLatestVersion, "2.0");
    EXPECT_EQ(record.mInstaller.mStatus.load(), ProductStatus::UpdateNeeded);
    EXPECT_EQ(record.mInstaller.mInstallerPath, downloadDir() + "/A.zip");
    EXPECT_EQ(record.mDownloader->mProductKey, key("A"));
    // The request target shows the path and architecture query the engine builds for product A.
    const auto request = mServer.lastRequest("/api/resources/");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->target, "/api/resources/soft/A/mac/latest?architecture=intel");
    EXPECT_EQ(mEvents.take(), (std::vector<std::string>{"changed A", "list"}));

    // Adding it again reads it again, keeps its install state and does not subscribe the
    // engine a second time.
    engine->addProduct(definition("A"));
    // The product map holds one entry per key, so a second add replaces nothing new.
    EXPECT_EQ(engine->mProducts.size(), 1u);
    EXPECT_EQ(mEvents.take(), (std::vector<std::string>{"list"}));
    UM::InstallerEvent step;
    step.mProductSku = "A";
    // A single "installer A" event proves the engine listens to the installer only once after two
    // adds.
    engine->product(key("A")).mInstaller.notify(step);
    EXPECT_EQ(mEvents.take(), (std::vector<std::string>{"installer A"}));

    // Without a scanner the product is refreshed from its own definition.
    EXPECT_TRUE(engine->refreshProduct(key("A")));
    // Three requests in all: one for each add and one for the refresh.
    EXPECT_EQ(mServer.requests().size(), 3u);
    EXPECT_FALSE(engine->refreshProduct(key("B")));
    try
    {
        // product() looks the key up with map::at, so an unknown key throws std::out_of_range
        // instead of returning a default record.
        engine->product(key("B"));
        ADD_FAILURE() << "an unknown product was found";
    }
    catch (const std::out_of_range& error)
    {
        EXPECT_STREQ(error.what(), "map::at:  key not found");
    }
}

TEST_F(Engine, UnknownItemsOfAnAnswerAreSkipped)
{
    VeloranTest::LogCapture capture;
    VeloranTest::TestResponse answer;
    // The first item names a sku that was never added, so it is logged and skipped; the second
    // belongs to A and its version 3.1 is taken.
    answer.body = "{\"resources\":[{\"product_sku\":\"Z\",\"product_id\":\"9\"},"
                  "{\"product_sku\":\"A\",\"name\":\"n\",\"permalink\":\"http://h/a.zip\","
                  "\"version\":\"3.1\",\"resources_site_link\":\"x\"}]}";
    mServer.setResponse("/api/resources/soft/A/mac/latest", answer);
    auto engine = makeEngine();
    engine->addProduct(definition("A"));

    EXPECT_EQ(engine->product(key("A")).mLatestVersion, "3.1");
    EXPECT_NE(capture.text().find("Server gave an unknown sku/product_id: \n[LOG] ## sku = Z\n[LOG] ## product_id = 9"),
              std::string::npos)
        << capture.text();
}

TEST_F(Engine, ServerThatIsDownLeavesTheProductUnknown)
{
    VeloranTest::LogCapture capture;
    // The base URL is kept before the server stops, so the engine points at an address where no
    // one answers.
    const std::string closed = mServer.baseUrl();
    mServer.stop();
    auto engine = makeEngine(0, closed);
    engine->addProduct(definition("A"));

    EXPECT_EQ(status(*engine, "A"), ProductStatus::Unknown);
    EXPECT_NE(capture.text().find(" Could not connect to resources server."), std::string::npos) << capture.text();
    // A product whose status is unknown cannot start a download.
    EXPECT_FALSE(engine->launchDownload(key("A"), 0, "", ""));
}

TEST_F(Engine, LocalInstallerPathTakesOnlySafeNames)
{
    auto engine = makeEngine();
    const std::string dir = downloadDir() + "/";
    EXPECT_EQ(engine->localInstallerPath("https://h/a/Product 2.dmg"), dir + "Product 2.dmg");
    // Only the last path segment is used; the fragment is dropped and a slash inside the query
    // becomes an underscore.
    EXPECT_EQ(engine->localInstallerPath("https://h/a/p.zip?token=1/2#frag"), dir + "p.zip?token=1_2");
    EXPECT_EQ(engine->localInstallerPath("https://h/get?id=1"), dir + "get?id=1");
    EXPECT_EQ(engine->localInstallerPath("p.zip"), dir + "p.zip");
    // Backslashes, quotes and newlines are each replaced by an underscore, so no name can climb
    // out of the download folder.
    EXPECT_EQ(engine->localInstallerPath("https://h/a/x\\..\\y\".dmg"), dir + "x_.._y_.dmg");
    EXPECT_EQ(engine->localInstallerPath("https://h/a/x\ny.dmg"), dir + "x_y.dmg");

    // No name at all: a stable name of its own, distinct per URL.
    for (const std::string url : {"https://h/a/", "https://h/a/..", "https://h/a/.", ""})
    {
        SCOPED_TRACE(url);
        const std::string path = engine->localInstallerPath(url);
        // The fallback name still lies directly in the download folder, starts with "download-",
        // and is the same on every call for the same URL.
        EXPECT_EQ(fs::path(path).parent_path().string(), downloadDir());
        EXPECT_EQ(fs::path(path).filename().string().rfind("download-", 0), 0u) << path;
        EXPECT_EQ(engine->localInstallerPath(url), path);
    }
    // Different URLs give different fallback names, so two nameless downloads cannot overwrite
    // each other.
    EXPECT_NE(engine->localInstallerPath("https://h/a/"), engine->localInstallerPath("https://h/b/"));
}

// --- Downloads ---

TEST_F(Engine, DownloadCompletesWithConfirmFileInAPrivateFolder)
{
    describe({"A"});
    auto engine = makeEngine();
    engine->addProduct(definition("A"));
    mEvents.take();

    ASSERT_TRUE(engine->launchDownload(key("A"), UM::UpdateManager::kModeRestart, "", ""));
    EXPECT_EQ(status(*engine, "A"), ProductStatus::DownloadInProgress);
    // lstat examines the folder itself rather than following a link; the engine creates it
    // readable by its owner only.
    struct stat info = {};
    ASSERT_EQ(::lstat(downloadDir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // driveToStatus returns false when the status is never reached, which stops the test here.
    ASSERT_TRUE(driveToStatus(*engine, "A", ProductStatus::InstallerAvailable));
    const std::string installer = engine->product(key("A")).mInstaller.mInstallerPath;
    // The confirm file beside the installer matches it, and the file's checksum matches the one
    // the server published.
    EXPECT_TRUE(UM::checkConfirmFile(installer, UM::confirmFilePath(installer)));
    EXPECT_EQ(UM::FileChecksum(installer), mChecksum);
    EXPECT_EQ(tail(mEvents.take(), 2), (std::vector<std::string>{"progress A complete", "changed A"}));
    EXPECT_EQ(mEvents.mLastCompleteProgress, 100.0);

    // Nothing moves while the product waits for its install.
    engine->periodicUpdate();
    EXPECT_EQ(status(*engine, "A"), ProductStatus::InstallerAvailable);
    EXPECT_TRUE(mEvents.take().empty());

    // A restart drops the completed file and fetches it again from its start.
    ASSERT_TRUE(engine->launchDownload(key("A"), UM::UpdateManager::kModeRestart, "", ""));
    ASSERT_TRUE(driveToStatus(*engine, "A", ProductStatus::InstallerAvailable));
    const auto again = mServer.lastRequest("/files/A.zip");
    ASSERT_TRUE(again);
    // A request without a Range header means the file was fetched from its first byte.
    EXPECT_FALSE(again->headers.has("Range")) << again->headers.get("Range");
    EXPECT_EQ(UM::FileChecksum(installer), mChecksum);
}

TEST_F(Engine, ConfirmFileThatCannotBeWrittenFailsTheDownload)
{
    describe({"A"});
    VeloranTest::LogCapture capture;
    auto engine = makeEngine();
    engine->addProduct(definition("A"));
    ASSERT_TRUE(engine->launchDownload(key("A"), 0, "", ""));
    // A folder in the confirm file's place cannot be replaced by the file.
    const std::string installer = engine->product(key("A")).mInstaller.mInstallerPath;
    // A folder that holds an entry cannot simply be replaced by a file, so writing the confirm
    // file must fail.
    fs::create_directories(UM::confirmFilePath(installer) + "/x");

    ASSERT_TRUE(driveToStatus(*engine, "A", ProductStatus::DownloadError));
    EXPECT_NE(capture.text().find("Could not write the confirm file of the download of A: "), std::string::npos)
        << capture.text();
}

TEST_F(Engine, InterruptedDownloadIsStoppedAndResumed)
{
    describe({"A"});
    VeloranTest::TestResponse cut;
    // The server ends the answer after 40000 bytes, so the first attempt stops partway through.
    cut.cutAfter = 40000;
    serveInstaller("A", cut);
    auto engine = makeEngine();
    engine->addProduct(definition("A"));
    mEvents.take();

    ASSERT_TRUE(engine->launchDownload(key("A"), 0, "", ""));
    ASSERT_TRUE(driveToStatus(*engine, "A", ProductStatus::DownloadInterrupted));
    EXPECT_EQ(tail(mEvents.take(), 2), (std::vector<std::string>{"progress A interrupted", "changed A"}));

    // Stopping an interrupted download turns it into a paused one, and the partial file stays on
    // disk.
    ASSERT_TRUE(engine->stopDownload(key("A")));
    EXPECT_EQ(status(*engine, "A"), ProductStatus::DownloadPaused);

    // The next launch resumes from what is on disk (less the overlap fetched again).
    serveInstaller("A");
    ASSERT_TRUE(engine->launchDownload(key("A"), 0, "", ""));
    ASSERT_TRUE(driveToStatus(*engine, "A", ProductStatus::InstallerAvailable));
    const auto resumed = mServer.lastRequest("/files/A.zip");
    ASSERT_TRUE(resumed);
    // The resume asks for an open-ended range starting inside the bytes already on disk.
    EXPECT_EQ(resumed->headers.get("Range", ""), "bytes=7232-");
    EXPECT_EQ(UM::FileChecksum(engine->product(key("A")).mInstaller.mInstallerPath), mChecksum);
}

TEST_F(Engine, StoppedDownloadIsPausedAndCancelRemovesItsFile)
{
    describe({"A"});
    VeloranTest::TestResponse slow;
    // The stop arrives while the server holds its answer back, so the transfer sees it
    // after its first chunk.
    slow.stallBeforeHead = std::chrono::milliseconds(800);
    serveInstaller("A", slow);
    auto engine = makeEngine();
    engine->addProduct(definition("A"));
    mEvents.take();

    ASSERT_TRUE(engine->launchDownload(key("A"), 0, "", ""));
    ASSERT_TRUE(engine->stopDownload(key("A")));
    // One periodicUpdate is enough to collect the stop and report it.
    engine->periodicUpdate();
    EXPECT_EQ(status(*engine, "A"), ProductStatus::DownloadPaused);
    EXPECT_EQ(mEvents.take(), (std::vector<std::string>{"progress A", "changed A"}));
    const std::string installer = engine->product(key("A")).mInstaller.mInstallerPath;
    // A paused download keeps its partial file; only a cancel removes it.
    EXPECT_TRUE(fs::exists(installer));

    ASSERT_TRUE(engine->cancelDownload(key("A")));
    EXPECT_FALSE(fs::exists(installer));
    // After a cancel the product goes back to needing its update.
    EXPECT_EQ(status(*engine, "A"), ProductStatus::UpdateNeeded);
}

TEST_F(Engine, RefusedLaunchesSayWhy)
{
    describe({"A"});
    VeloranTest::LogCapture capture;
    auto engine = makeEngine();
    UM::ProductDefinition installed = definition("A");
    // A local version of 3.0 is above the served 2.0, so the product counts as up-to-date and has
    // nothing to download.
    installed.mLocalVersion = "3.0";
    engine->addProduct(installed);

    EXPECT_FALSE(engine->launchDownload(key("A"), 0, "", ""));
    EXPECT_NE(capture.text().find(" Attempt to launch download for A (soft/A) but status is up-to-date"),
              std::string::npos)
        << capture.text();
    // No installer has been downloaded, so the install is refused as well.
    EXPECT_FALSE(engine->launchInstall(key("A"), 1, "", "", ""));
    EXPECT_NE(capture.text().find("Attempt to launch installer for A (soft) but installer is not available."),
              std::string::npos);

    // Unknown products.
    const UM::ProductKey ghost = key("Ghost");
    EXPECT_FALSE(engine->launchDownload(ghost, 0, "", ""));
    EXPECT_FALSE(engine->stopDownload(ghost));
    EXPECT_FALSE(engine->cancelDownload(ghost));
    EXPECT_FALSE(engine->launchInstall(ghost, 1, "", "", ""));
    // A failed cancel is logged with its own wording, unlike the other three refusals.
    for (const char* line : {"Could not find product info for Ghost while launching download",
                             "Could not find product info for Ghost while stopping download",
                             "Cancel download failed for product Ghost",
                             "Could not find product info for Ghost while launching install"})
    {
        EXPECT_NE(capture.text().find(line), std::string::npos) << line;
    }
}

TEST_F(Engine, DownloadFolderMustBeThisUsersOwn)
{
    describe({"A"});
    VeloranTest::LogCapture capture;
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> prepare;
        // Empty when the folder is usable.
        std::string refusal;
    };
    // A link to another folder and a folder owned by someone else are refused; a folder open to
    // all is accepted and narrowed to owner-only access.
    const Case cases[] = {
        {"symbolic link", [this](const std::string& dir) { fs::create_symlink(mFiles.path(), dir); },
         "it is a symbolic link"},
        {"another user's folder",
         [](const std::string& dir) {
             fs::create_directory(dir);
             ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
         },
         "it belongs to another user"},
        {"folder open to all",
         [](const std::string& dir) {
             fs::create_directory(dir);
             fs::permissions(dir, fs::all_all);
         },
         ""},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // chown to another user needs root, so this case is skipped for other users.
        if (testCase.refusal == "it belongs to another user" && ::geteuid() != 0)
            continue; // only root can give a folder away
        // Each case starts with no download folder, so one case's leftover cannot affect the next.
        fs::remove_all(downloadDir());
        testCase.prepare(downloadDir());
        auto engine = makeEngine();
        engine->addProduct(definition("A"));

        // The launch succeeds exactly when the case expects no refusal.
        EXPECT_EQ(engine->launchDownload(key("A"), 0, "", ""), testCase.refusal.empty());
        if (testCase.refusal.empty())
        {
            struct stat info = {};
            ASSERT_EQ(::lstat(downloadDir().c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            // Stopping the download keeps its transfer from running on into the next case.
            engine->stopDownload(key("A"));
        }
        else
        {
            // The logged path is printed in quotes, hence the quote characters around the folder
            // in the expected text.
            EXPECT_NE(capture.text().find("Refusing download dir '\"" + downloadDir() + "\"': " + testCase.refusal),
                      std::string::npos)
                << capture.text();
            // A refused launch leaves the status as it was.
            EXPECT_EQ(status(*engine, "A"), ProductStatus::UpdateNeeded);
        }
    }
}

TEST_F(Engine, SequentialDownloadsRunOneAfterTheOther)
{
    describe({"A"});
    describe({"B"});
    // With makeEngine(1), a second launch waits in the queue while the first download runs.
    auto engine = makeEngine(1);
    engine->addProduct(definition("A"));
    engine->addProduct(definition("B"));

    ASSERT_TRUE(engine->launchDownload(key("A"), 0, "", ""));
    ASSERT_TRUE(engine->launchDownload(key("B"), 0, "", ""));
    EXPECT_EQ(status(*engine, "A"), ProductStatus::DownloadInProgress);
    EXPECT_EQ(status(*engine, "B"), ProductStatus::WaitingForOtherDownloads);

    // Restarting the head's own download keeps the others waiting behind it.
    ASSERT_TRUE(engine->launchDownload(key("A"), UM::UpdateManager::kModeRestart, "", ""));
    EXPECT_EQ(status(*engine, "B"), ProductStatus::WaitingForOtherDownloads);
    // The restart keeps A at the head of the queue, with B still queued behind it.
    ASSERT_EQ(engine->mDownloadQueue.size(), 2u);
    EXPECT_EQ(engine->mDownloadQueue.front().mKey, key("A"));

    mEvents.take();
    // Driving until B finishes also runs A, because B can start only after A is done.
    ASSERT_TRUE(driveToStatus(*engine, "B", ProductStatus::InstallerAvailable));
    EXPECT_EQ(status(*engine, "A"), ProductStatus::InstallerAvailable);
    EXPECT_TRUE(engine->mDownloadQueue.empty());
    const std::vector<std::string> events = mEvents.take();
    const auto aDone = std::find(events.begin(), events.end(), "progress A complete");
    const auto bDone = std::find(events.begin(), events.end(), "progress B complete");
    EXPECT_LT(aDone, bDone);
    // Finding B's completion makes the order check meaningful; without it end() would compare as
    // later than anything.
    EXPECT_NE(bDone, events.end());
}

// --- Installs ---

TEST_F(Engine, InstallIsHandedToTheInstallThreadAndCollected)
{
    useZipInstaller();
    describe({"A"});
    VeloranTest::LogCapture capture;
    // The Info threshold lets the completion line of the install reach the captured log.
    VeloranTest::LogCapture::filter().setDefaultThreshold(Veloran::LogInfo);
    auto engine = makeEngine();
    engine->addProduct(definitionWithDestination("A"));
    ASSERT_TRUE(engine->launchDownload(key("A"), 0, "", ""));
    ASSERT_TRUE(driveToStatus(*engine, "A", ProductStatus::InstallerAvailable));
    mEvents.take();

    // The 1 passed here makes the installer silent, as the check on mSilent shows.
    ASSERT_TRUE(engine->launchInstall(key("A"), 1, "param", "", ""));
    const UM::Installer& installer = engine->product(key("A")).mInstaller;
    EXPECT_EQ(installer.mStatus.load(), ProductStatus::InstallerStart);
    EXPECT_TRUE(installer.mSilent);
    EXPECT_EQ(installer.mDestinationDir, mFiles.file("Applications"));

    // One periodicUpdate hands the installer to the install thread, which moves it past
    // InstallerStart.
    engine->periodicUpdate();
    EXPECT_NE(status(*engine, "A"), ProductStatus::InstallerStart);
    const std::vector<std::string> handedOver = mEvents.take();
    ASSERT_FALSE(handedOver.empty());
    EXPECT_EQ(handedOver.front(), "changed A");

    // The worker unpacks the archive and hands the installer back at "install complete";
    // collecting it announces the product and refreshes it, which makes it up-to-date.
    ASSERT_TRUE(driveToStatus(*engine, "A", ProductStatus::UpToDate));
    EXPECT_TRUE(fs::exists(mFiles.path() / "Applications" / "Product.app" / "Contents" / "Info.plist"));
    const std::vector<std::string> events = mEvents.take();
    // The worker starts as soon as the installer is queued: its events may come before the
    // hand-over call has returned.
    std::vector<std::string> all = handedOver;
    all.insert(all.end(), events.begin(), events.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "installer A"), all.end());
    EXPECT_EQ(tail(events, 2), (std::vector<std::string>{"changed A", "list"}));
    EXPECT_NE(capture.text().find("Installation of A complete with status install complete"), std::string::npos)
        << capture.text();
}

TEST_F(Engine, CompletedInstallIsAnnouncedUntilTheProductIsRefreshed)
{
    describe({"A"});
    auto engine = makeEngine();
    engine->addProduct(definition("A"));
    mEvents.take();
    // The status is set by hand to simulate a finished install without running one.
    engine->product(key("A")).mInstaller.mStatus = ProductStatus::InstallComplete;

    engine->periodicUpdate();
    engine->periodicUpdate();
    // Each periodicUpdate announces the completed install again while the status stays
    // InstallComplete.
    EXPECT_EQ(mEvents.take(), (std::vector<std::string>{"changed A", "changed A"}));
    // The refresh reads the product again and clears the completed state to up-to-date.
    ASSERT_TRUE(engine->refreshProduct(key("A")));
    EXPECT_EQ(status(*engine, "A"), ProductStatus::UpToDate);
}

TEST_F(Engine, FinishedInstallerOfAnUnknownProductIsDropped)
{
    VeloranTest::LogCapture capture;
    auto engine = makeEngine();
    // This installer belongs to no product of the engine, so collecting it must fail gracefully.
    UM::Installer stray;
    stray.mProductSku = "Ghost";
    stray.mProductType = "soft";
    stray.mStatus = ProductStatus::InstallerAvailable;
    ASSERT_TRUE(UM::InstallThread::instance().push(&stray));

    const std::string line = " Could not find product information for Ghost to process completed installer";
    // drive keeps updating the engine until the log shows the dropped installer, and returns false
    // if that never happens.
    EXPECT_TRUE(drive(*engine, [&] { return capture.text().find(line) != std::string::npos; })) << capture.text();
}

} // namespace
