// The real updater executable against a real HTTPS resources server on 127.0.0.1, with its
// real window on the display (Xvfb when the machine has none; without any display these
// tests skip). The relaunch target is a script that records the arguments it was given.
//
// The updater keeps its downloads in the shipped folder /tmp/Veloran. Every test uses a
// product name of its own, so the files never mix, and CTest runs these tests one at a time
// (RESOURCE_LOCK) so that no two runs race to create that folder.
#include "DefaultServer.h"
#include "UpdaterTestProduct.h"
#include "UpdaterLookAndFeel.h"
#include "UpdaterProcess.h"

#include "FileHelpers.h"
#include "platform/DisplayCheck.h"
#include "support/TestServer.h"
#include "updatemanager/TestTempDir.h"
#include "updatemanager/TestZipWriter.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = boost::filesystem;
using VeloranTest::ChildResult;
using VeloranTest::kDownloadFolder;
using VeloranTest::TestResponse;
using VeloranTest::TestServer;
using VeloranTest::UpdaterProcess;
using namespace std::chrono_literals;

// A copy of the updater without the helper tool beside it: every helper exchange of these
// runs (the shared folder before an install, a silent install) ends in a failed blessing,
// and none can install a helper tool on the machine.
const std::string kUpdater = std::string(VELORAN_NOHELPER_BIN_DIR) + "/updater";
constexpr juce::uint32 kBarColour = 0xff00bcfa;
// The panel's children inside the window's content (see UpdaterPanel::resized).
const juce::Rectangle<int> kLabelArea{0, 0, 500, 60};
const juce::Rectangle<int> kBarArea{25, 55, 450, 40};
const juce::Rectangle<int> kLaunchArea{70, 65, 110, 30};
const juce::Rectangle<int> kQuitArea{320, 65, 110, 30};
constexpr int kTitleBarHeight = 46;

ChildResult runTool(const std::vector<std::string>& words)
{
    return VeloranTest::runInChild([&]() {
        std::vector<char*> argv;
        for (const std::string& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        return 127;
    });
}

int countPixels(const juce::Image& image, juce::Rectangle<int> area, const std::function<bool(juce::Colour)>& wanted)
{
    int count = 0;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += wanted(image.getPixelAt(x, y)) ? 1 : 0;
    return count;
}

bool isColour(juce::Colour c, juce::uint32 argb)
{
    const juce::Colour want(argb);
    return std::abs(c.getRed() - want.getRed()) <= 6 && std::abs(c.getGreen() - want.getGreen()) <= 6
           && std::abs(c.getBlue() - want.getBlue()) <= 6;
}

bool isText(juce::Colour c)
{
    return c.getBrightness() < 0.3f;
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// What the panel shows where "Install failed." puts its parts: pixels in the bar's colour
// over the bar's place, in the button colour over each button, and dark text pixels in the
// message line.
struct PanelPixels
{
    int bar = -1;
    int launch = 0;
    int quit = 0;
    int message = 0;

    static PanelPixels of(const juce::Image& image, juce::Point<int> origin)
    {
        const juce::Colour button = Veloran::Updater::UpdaterLookAndFeel().findColour(juce::TextButton::buttonColourId);
        const auto isButton = [&](juce::Colour c) { return isColour(c, button.getARGB()); };
        PanelPixels pixels;
        pixels.bar = countPixels(image, kBarArea + origin, [](juce::Colour c) { return isColour(c, kBarColour); });
        pixels.launch = countPixels(image, kLaunchArea + origin, isButton);
        pixels.quit = countPixels(image, kQuitArea + origin, isButton);
        pixels.message = countPixels(image, kLabelArea + origin, isText);
        return pixels;
    }
    // No bar, both buttons (usable: a disabled one is drawn faded) and a message.
    bool showInstallFailed() const { return bar == 0 && launch > 1000 && quit > 1000 && message > 100; }
};

std::ostream& operator<<(std::ostream& out, const PanelPixels& pixels)
{
    return out << "bar " << pixels.bar << ", launch " << pixels.launch << ", quit " << pixels.quit << ", message "
               << pixels.message;
}

// The updater's window as the X server sees it.
struct Window
{
    std::string id;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // Where the panel starts on the screen: below the title bar, inside the border.
    juce::Point<int> contentOrigin() const
    {
        const int border = (width - 500) / 2;
        return {x + border, y + border + kTitleBarHeight};
    }
};

class UpdaterEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Veloran::Platform::displayAvailable())
            GTEST_SKIP() << "no display to show the updater window on (scripts/test.sh provides one)";

        mServer.start();
        mSkuPrefix = VeloranTest::productNameForThisTest("e2e");
        mSku = mSkuPrefix;

        mRecord = mDir.file("relaunched.txt");
        mSignals = mDir.file("signals.txt");
        mScript = mDir.file("product.sh");
        // The product records its arguments, then the signals its shell starts with blocked
        // or ignored (the masks of /proc/<pid>/status).
        std::ofstream(mScript) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << mRecord << "'\n"
                               << "while read -r key value; do case \"$key\" in SigBlk:|SigIgn:) printf '%s %s\\n' "
                                  "\"$key\" \"$value\";; esac; done < /proc/$$/status > '"
                               << mSignals << "'\n";
        ::chmod(mScript.c_str(), 0755);
    }

    void TearDown() override
    {
        mServer.stop();
        VeloranTest::removeDownloadsOf(mSkuPrefix);
    }

    // A zip installer holding an executable product and, to reach the wanted size, a
    // stored payload.
    std::string productZip(std::size_t wantedSize = 0)
    {
        const std::string path = mDir.file(mSku + ".zip");
        const auto write = [&](std::size_t payload) {
            VeloranTest::TestZipWriter zip;
            zip.addDirectory(mSku + "/");
            zip.addFile(mSku + "/bin/product", "#!/bin/sh\necho product\n", 0100755);
            std::string bytes(payload, '\0');
            for (std::size_t i = 0; i < payload; ++i)
                bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
            zip.addFile(mSku + "/payload.bin", bytes);
            zip.write(path);
        };
        write(0);
        if (wantedSize > 0)
            write(wantedSize - static_cast<std::size_t>(fs::file_size(path)));
        return path;
    }

    // Describes the product's latest release with the installer's true size and its
    // checksum (or the one given), and serves the installer with byte ranges.
    void publish(const std::string& installer, std::optional<std::string> checksum = std::nullopt,
                 TestResponse download = {})
    {
        VeloranTest::publishRelease(mServer, mSku, installer, installerPath(), checksum.value_or(""), download);
    }

    std::string installerPath() const { return "/files/" + mSku + ".zip"; }

    std::vector<std::string> arguments(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> words{"--product-sku", mSku, "--server", mServer.baseUrl()};
        words.insert(words.end(), extra.begin(), extra.end());
        words.insert(words.end(), {"--", mScript, "--fast"});
        return words;
    }

    std::unique_ptr<UpdaterProcess> start(const std::vector<std::string>& extra = {},
                                          std::vector<std::pair<std::string, std::string>> variables = {})
    {
        // The window's status line goes to standard output with the download category on.
        variables.emplace_back("VELORAN_LOG", "warning,download=debug");
        return std::make_unique<UpdaterProcess>(kUpdater, arguments(extra), variables);
    }

    std::string signalsOfRelaunched() const
    {
        std::ifstream in(mSignals);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The arguments the relaunched product received; nothing when it never ran.
    std::optional<std::vector<std::string>> relaunchedWith() const
    {
        std::ifstream in(mRecord);
        if (!in)
            return std::nullopt;
        std::vector<std::string> words;
        for (std::string line; std::getline(in, line);)
            words.push_back(line);
        return words;
    }

    std::size_t downloadRequests() const
    {
        std::size_t count = 0;
        for (const auto& request : mServer.requests())
            count += request.target == installerPath() ? 1 : 0;
        return count;
    }

    static std::optional<Window> findWindow(std::chrono::seconds limit = 60s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
        {
            const ChildResult found = runTool({"xdotool", "search", "--onlyvisible", "--name", "^Auto Update$"});
            std::istringstream ids(found.output);
            Window window;
            if (ids >> window.id)
            {
                const ChildResult shape = runTool({"xdotool", "getwindowgeometry", "--shell", window.id});
                std::istringstream lines(shape.output);
                for (std::string line; std::getline(lines, line);)
                {
                    const auto value = [&](const char* key) { return std::atoi(line.c_str() + std::strlen(key)); };
                    if (line.rfind("X=", 0) == 0)
                        window.x = value("X=");
                    else if (line.rfind("Y=", 0) == 0)
                        window.y = value("Y=");
                    else if (line.rfind("WIDTH=", 0) == 0)
                        window.width = value("WIDTH=");
                    else if (line.rfind("HEIGHT=", 0) == 0)
                        window.height = value("HEIGHT=");
                }
                if (window.width >= 500)
                    return window;
            }
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    // The screen's content, as a window of the given position would show it.
    juce::Image screenshot(const std::string& path) const
    {
        runTool({"/usr/bin/import", "-window", "root", path});
        return juce::ImageFileFormat::loadFrom(juce::File(path));
    }

    // Takes screenshots until the panel shows what the test waits for.
    bool waitForPanel(const Window& window, const std::string& path,
                      const std::function<bool(const juce::Image&, juce::Point<int>)>& shows,
                      std::chrono::seconds limit = 60s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
        {
            const juce::Image image = screenshot(path);
            if (image.isValid() && shows(image, window.contentOrigin()))
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    static void click(const Window& window, juce::Point<int> at)
    {
        runTool({"xdotool", "mousemove", "--window", window.id, std::to_string(at.x), std::to_string(at.y), "click",
                 "1"});
    }

    // Clicks the middle of a part of the panel.
    static void clickOn(const Window& window, juce::Rectangle<int> area)
    {
        click(window, area.getCentre() + window.contentOrigin() - juce::Point<int>(window.x, window.y));
    }

    std::size_t resourceRequests() const
    {
        std::size_t count = 0;
        for (const auto& request : mServer.requests())
            count += request.target.rfind("/api/resources/", 0) == 0 ? 1 : 0;
        return count;
    }

    // Waits until the run's standard output holds the text at least count times.
    static bool waitForOutputCount(const UpdaterProcess& run, const std::string& text, std::size_t count)
    {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (occurrences(run.output(), text) < count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        return occurrences(run.output(), text) >= count;
    }

    TestServer mServer{TestServer::Scheme::Https};
    VeloranTest::TestTempDir mDir;
    // Every product of the test starts with the prefix.
    std::string mSkuPrefix;
    std::string mSku;
    std::string mScript;
    std::string mRecord;
    std::string mSignals;
};
} // namespace

TEST(UpdaterWithoutDisplay, SaysSoOnStandardErrorAndEndsWithStatusOne)
{
    UpdaterProcess run(kUpdater, {"--product-sku", "X", "--", "/bin/true"}, {}, {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(run.wait(), 1);
    EXPECT_NE(run.errors().find("no display"), std::string::npos) << run.errors();
    EXPECT_EQ(run.output(), "");
}

TEST_F(UpdaterEndToEnd, InstallsUnpacksAndRelaunchesWithTheAffinityInItsHeader)
{
    publish(productZip());
    auto run = start({"--affinity", "staging"});

    EXPECT_EQ(run->wait(), 0) << run->output() << run->errors();
    EXPECT_EQ(relaunchedWith(), std::vector<std::string>{"\"--fast\""});
    // The product starts with no signal blocked or ignored, whatever the updater's libraries
    // did to its own signals.
    EXPECT_EQ(signalsOfRelaunched(), "SigBlk: 0000000000000000\nSigIgn: 0000000000000000\n");

    const fs::path product = fs::path(kDownloadFolder) / mSku / "bin" / "product";
    EXPECT_TRUE(fs::exists(product));
    EXPECT_NE(fs::status(product).permissions() & fs::owner_exe, 0);
    EXPECT_FALSE(fs::exists(kDownloadFolder + "/" + mSku + ".zip")) << "the download is removed once installed";

    const auto request = mServer.lastRequest("/api/resources/");
    ASSERT_TRUE(request.has_value());
    const std::string header = Veloran::Updater::affinityHeaderName();
    EXPECT_EQ(header.size(), 12u);
    EXPECT_EQ(request->headers.get(header, ""), "staging");
}

TEST_F(UpdaterEndToEnd, AFailedDownloadRelaunchesWithAutoUpdateDisabled)
{
    // The true size but a wrong checksum: the finished download fails its check.
    publish(productZip(), std::string(32, '0'));
    auto run = start();

    EXPECT_EQ(run->wait(), 0) << run->output();
    EXPECT_EQ(relaunchedWith(), (std::vector<std::string>{"\"--fast\"", "--disable-auto-update"}));
    EXPECT_FALSE(fs::exists(fs::path(kDownloadFolder) / mSku));
}

TEST_F(UpdaterEndToEnd, InterruptedDownloadsGoOnWhileTheyGainAndEndAfterSixInARowWithout)
{
    // Every answer is cut after the given amount, and a resume fetches the last 32 KiB
    // again: answers cut after 64 KiB add 32 KiB each, answers cut after 32 KiB add nothing
    // after the first.
    struct Case
    {
        std::size_t size;
        std::size_t cutAfter;
        std::size_t requests;
        bool installed;
    };
    const Case cases[] = {
        {147456, 65536, 4, true},   // three interruptions, then the rest fits in one answer
        {307200, 65536, 9, true},   // eight interruptions, each after a gain
        {1048576, 32768, 6, false}, // the sixth interruption without a byte gained ends it
    };
    for (const Case& c : cases)
    {
        mSku = mSkuPrefix + "-" + std::to_string(c.size);
        TestResponse cut;
        cut.cutAfter = c.cutAfter;
        publish(productZip(c.size), std::nullopt, cut);
        auto run = start();

        EXPECT_EQ(run->wait(), 0) << run->output();
        EXPECT_EQ(downloadRequests(), c.requests) << c.size;
        const std::vector<std::string> expected = c.installed
                                                      ? std::vector<std::string>{"\"--fast\""}
                                                      : std::vector<std::string>{"\"--fast\"", "--disable-auto-update"};
        EXPECT_EQ(relaunchedWith(), expected) << c.size;
        ::unlink(mRecord.c_str());
    }
}

TEST_F(UpdaterEndToEnd, ARestartThatTheEngineRefusesEndsTheUpdateAsFailed)
{
    // The first answer stops after 64 KiB and holds the connection open meanwhile. A
    // confirm file for those 64 KiB, put beside the download while it stalls, makes the
    // part look complete: the engine then refuses to resume it.
    TestResponse stalled;
    stalled.cutAfter = 65536;
    stalled.stallAtCut = 5s;
    publish(productZip(262144), std::nullopt, stalled);
    auto run = start();

    const auto end = std::chrono::steady_clock::now() + 60s;
    while (downloadRequests() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(downloadRequests(), 1u) << run->output();
    std::ofstream(kDownloadFolder + "/" + mSku + ".zip.confirm") << "{\"size\": \"65536\"}\n";

    EXPECT_EQ(run->wait(), 0) << run->output();
    EXPECT_EQ(downloadRequests(), 1u);
    EXPECT_EQ(relaunchedWith(), (std::vector<std::string>{"\"--fast\"", "--disable-auto-update"}));
}

TEST_F(UpdaterEndToEnd, AServerDownAtStartEndsWithStatusOneAndNoRelaunch)
{
    TestServer gone;
    gone.start();
    const std::string address = gone.baseUrl();
    gone.stop();

    UpdaterProcess run(kUpdater, {"--product-sku", mSku, "--server", address, "--", mScript});
    EXPECT_EQ(run.wait(), 1);
    EXPECT_EQ(relaunchedWith(), std::nullopt);
}

TEST_F(UpdaterEndToEnd, ShowsTheProgressWhileDownloadingAndClosingRelaunchesNothing)
{
    // The first answer stops at half the file and holds the connection open, so the window
    // sits at 50 % while the screen is captured.
    TestResponse half;
    const std::string installer = productZip(2 * 1024 * 1024);
    half.cutAfter = 1024 * 1024;
    half.stallAtCut = 60s;
    publish(installer, std::nullopt, half);
    auto run = start();

    const auto window = findWindow();
    ASSERT_TRUE(window.has_value()) << run->output();
    const fs::path shots = fs::path(VELORAN_BIN_DIR) / "screenshots";
    fs::create_directories(shots);
    const std::string shot = (shots / "updater-downloading.png").string();

    int filled = 0;
    int text = 0;
    const bool shown = waitForPanel(*window, shot, [&](const juce::Image& image, juce::Point<int> origin) {
        // A row of the bar above the percentage: 0.5 of 450 pixels in the bar's colour.
        const juce::Rectangle<int> row = kBarArea.withHeight(1).translated(origin.x, origin.y + 2);
        filled = countPixels(image, row, [](juce::Colour c) { return isColour(c, kBarColour); });
        text = countPixels(image, kLabelArea + origin, isText);
        return filled >= 220 && filled <= 230 && text > 100;
    });
    EXPECT_TRUE(shown) << "bar pixels " << filled << ", message pixels " << text << "; see " << shot;

    // The title bar's close button: the cross at its right end.
    click(*window, {window->width - (window->width - 500) / 2 - 31, (window->width - 500) / 2 + 23});
    EXPECT_EQ(run->wait(), 0) << run->output();
    EXPECT_EQ(relaunchedWith(), std::nullopt);
}

TEST_F(UpdaterEndToEnd, AFailedInstallOffersLaunchInstallerAgainAndQuitWithoutRelaunch)
{
    // Downloads and verifies fine, but is no zip archive: unpacking it fails.
    const std::string installer = mDir.file(mSku + ".zip");
    std::ofstream(installer) << std::string(50000, 'x');
    publish(installer);
    auto run = start();

    EXPECT_TRUE(run->waitForOutput("ProductChangedEvent caught into UpdaterWindow for product:" + mSku + " status:error"))
        << run->output();
    const auto window = findWindow();
    ASSERT_TRUE(window.has_value()) << run->output();

    PanelPixels pixels;
    const std::string shot = mDir.file("install-failed.png");
    const bool shown = waitForPanel(*window, shot, [&](const juce::Image& image, juce::Point<int> origin) {
        pixels = PanelPixels::of(image, origin);
        return pixels.showInstallFailed();
    });
    EXPECT_TRUE(shown) << pixels;
    EXPECT_TRUE(run->running()) << "the window waits for the user";

    // "Launch Installer" refreshes the product and runs the install again (interactively),
    // which fails the same way and brings the buttons back.
    const std::size_t before = resourceRequests();
    clickOn(*window, kLaunchArea);
    EXPECT_TRUE(waitForOutputCount(*run, "status:error", 2)) << run->output();
    EXPECT_EQ(occurrences(run->output(), "status:error"), 2u) << run->output();
    EXPECT_GT(resourceRequests(), before);

    // The window no longer stays on top, which gives it a new system window.
    const auto again = findWindow();
    ASSERT_TRUE(again.has_value());
    ASSERT_TRUE(waitForPanel(*again, shot, [&](const juce::Image& image, juce::Point<int> origin) {
        return PanelPixels::of(image, origin).quit > 1000;
    }));
    clickOn(*again, kQuitArea);
    EXPECT_EQ(run->wait(), 0) << run->output();
    EXPECT_EQ(relaunchedWith(), std::nullopt);
}

TEST_F(UpdaterEndToEnd, ADiskImageWhoseInstallsAllFailShowsInstallFailedAndQuitRelaunchesNothing)
{
    // A "disk image" (the Linux stand-in attaches zip archives) with a package inside. The
    // silent install fails (this copy of the updater carries no helper tool to install), and
    // so does opening the image for the user: the open stand-in finds that the package is no
    // package (not a zip archive) and installs nothing.
    VeloranTest::TestZipWriter image;
    image.addFile("Product.pkg", "package");
    const std::string installer = mDir.file(mSku + ".zip");
    ASSERT_TRUE(image.write(installer));
    TestResponse named;
    named.headers = {{"Content-Disposition", "attachment; filename=\"Product.dmg\""}};
    publish(installer, std::nullopt, named);
    auto run = start();

    EXPECT_TRUE(run->waitForOutput("ProductChangedEvent caught into UpdaterWindow for product:" + mSku
                                   + " status:install error"))
        << run->output();
    const auto window = findWindow();
    ASSERT_TRUE(window.has_value()) << run->output();

    PanelPixels pixels;
    const auto showsInstallFailed = [&](const juce::Image& image, juce::Point<int> origin) {
        pixels = PanelPixels::of(image, origin);
        return pixels.showInstallFailed();
    };
    const std::string shot = mDir.file("disk-image-install-failed.png");
    ASSERT_TRUE(waitForPanel(*window, shot, showsInstallFailed)) << pixels;
    // "Install failed." as drawn: the same text must come back after the user's install.
    const int failedMessage = pixels.message;

    // "Launch Installer": the user's install runs, fails too, and the status falls back to
    // "installer available"; the window says so again, with both buttons usable. The
    // hand-over and the hand-back of the installer are each announced in "install in
    // progress".
    const std::string running = "status:install in progress";
    const std::size_t before = occurrences(run->output(), running);
    clickOn(*window, kLaunchArea);
    ASSERT_TRUE(waitForOutputCount(*run, running, before + 2)) << run->output();

    const auto again = findWindow();
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(waitForPanel(*again, shot, [&](const juce::Image& image, juce::Point<int> origin) {
        return showsInstallFailed(image, origin) && pixels.message == failedMessage;
    })) << pixels << " (" << failedMessage << " for \"Install failed.\")";
    EXPECT_TRUE(run->running()) << "the window waits for the user";

    clickOn(*again, kQuitArea);
    EXPECT_EQ(run->wait(), 0) << run->output();
    EXPECT_EQ(relaunchedWith(), std::nullopt);
}
