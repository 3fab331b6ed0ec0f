// The real updater executable against a real HTTPS resources server on 127.0.0.1, with its
// real window on the display (Xvfb when the machine has none; without any display these
// tests skip). The relaunch target is a script that records the arguments it was given.
//
// The updater keeps its downloads in the shipped folder /tmp/Veloran. Every test uses a
// product name of its own, so the files never mix, and CTest runs these tests one at a time
// (RESOURCE_LOCK) so that no two runs race to create that folder.
#include "DefaultServer.h"
#include "UpdaterLookAndFeel.h"
#include "UpdaterProcess.h"

#include "FileHelpers.h"
#include "platform/DisplayCheck.h"
#include "support/TestServer.h"
#include "updatemanager/TestTempDir.h"
#include "updatemanager/TestZipWriter.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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
using VeloranTest::TestResponse;
using VeloranTest::TestServer;
using VeloranTest::UpdaterProcess;
using namespace std::chrono_literals;

const std::string kUpdater = std::string(VELORAN_BIN_DIR) + "/updater";
const std::string kDownloadFolder = "/tmp/Veloran";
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
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mSkuPrefix = "e2e-" + std::to_string(::getpid()) + "-" + name;
        for (char& c : mSkuPrefix)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
                c = '-';
        mSku = mSkuPrefix;

        mRecord = mDir.file("relaunched.txt");
        mScript = mDir.file("product.sh");
        std::ofstream(mScript) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << mRecord << "'\n";
        ::chmod(mScript.c_str(), 0755);
    }

    void TearDown() override
    {
        mServer.stop();
        boost::system::error_code ignored;
        if (!mSkuPrefix.empty() && fs::is_directory(kDownloadFolder, ignored))
        {
            for (fs::directory_iterator it(kDownloadFolder, ignored), end; !ignored && it != end; it.increment(ignored))
                if (it->path().filename().string().rfind(mSkuPrefix, 0) == 0)
                    fs::remove_all(it->path(), ignored);
        }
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
        boost::property_tree::ptree item;
        item.put("product_sku", mSku);
        item.put("name", "Product " + mSku);
        item.put("permalink", mServer.url(installerPath()));
        item.put("version", "2.0");
        item.put("links.product_page.href", "https://www.veloran.com/" + mSku);
        item.put("size", std::to_string(fs::file_size(installer)));
        item.put("checksum", checksum.value_or(Veloran::UpdateManager::FileChecksum(installer)));
        boost::property_tree::ptree resources;
        resources.push_back({"", item});
        boost::property_tree::ptree answer;
        answer.add_child("resources", resources);
        std::ostringstream json;
        boost::property_tree::write_json(json, answer);
        TestResponse description;
        description.body = json.str();
        mServer.setResponse("/api/resources/*", description);

        download.file = installer;
        download.ranges = true;
        mServer.setResponse(installerPath(), download);
    }

    std::string installerPath() const { return "/files/" + mSku + ".zip"; }

    std::vector<std::string> arguments(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> words{"--product-sku", mSku, "--server", mServer.baseUrl()};
        words.insert(words.end(), extra.begin(), extra.end());
        words.insert(words.end(), {"--", mScript, "--fast"});
        return words;
    }

    std::unique_ptr<UpdaterProcess> start(const std::vector<std::string>& extra = {})
    {
        // The window's status line goes to standard output with the download category on.
        return std::make_unique<UpdaterProcess>(kUpdater, arguments(extra),
                                                std::vector<std::pair<std::string, std::string>>{
                                                    {"VELORAN_LOG", "warning,download=debug"}});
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

    TestServer mServer{TestServer::Scheme::Https};
    VeloranTest::TestTempDir mDir;
    // Every product of the test starts with the prefix.
    std::string mSkuPrefix;
    std::string mSku;
    std::string mScript;
    std::string mRecord;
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

TEST_F(UpdaterEndToEnd, InterruptedDownloadsAreRestartedFiveTimesAtMost)
{
    // Every answer is cut after 64 KiB; a resume fetches the last 32 KiB again, so each
    // attempt adds 32 KiB.
    struct Case
    {
        std::size_t size;
        std::size_t requests;
        bool installed;
    };
    const Case cases[] = {
        {147456, 4, true},   // three interruptions, then the rest fits in one answer
        {1048576, 6, false}, // the sixth interruption ends the update
    };
    for (const Case& c : cases)
    {
        mSku = mSkuPrefix + "-" + std::to_string(c.size);
        TestResponse cut;
        cut.cutAfter = 65536;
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

    const juce::Colour button = Veloran::Updater::UpdaterLookAndFeel().findColour(juce::TextButton::buttonColourId);
    const auto isButton = [&](juce::Colour c) { return isColour(c, button.getARGB()); };
    int bar = -1;
    int launch = 0;
    int quit = 0;
    const std::string shot = mDir.file("install-failed.png");
    const bool shown = waitForPanel(*window, shot, [&](const juce::Image& image, juce::Point<int> origin) {
        bar = countPixels(image, kBarArea + origin, [](juce::Colour c) { return isColour(c, kBarColour); });
        launch = countPixels(image, kLaunchArea + origin, isButton);
        quit = countPixels(image, kQuitArea + origin, isButton);
        return bar == 0 && launch > 1000 && quit > 1000 && countPixels(image, kLabelArea + origin, isText) > 100;
    });
    EXPECT_TRUE(shown) << "bar " << bar << ", launch " << launch << ", quit " << quit;
    EXPECT_TRUE(run->running()) << "the window waits for the user";

    // "Launch Installer" refreshes the product and runs the install again (interactively),
    // which fails the same way and brings the buttons back.
    const auto resourceRequests = [&] {
        std::size_t count = 0;
        for (const auto& request : mServer.requests())
            count += request.target.rfind("/api/resources/", 0) == 0 ? 1 : 0;
        return count;
    };
    const std::size_t before = resourceRequests();
    const auto inWindow = [](const Window& w, juce::Rectangle<int> area) {
        return area.getCentre() + w.contentOrigin() - juce::Point<int>(w.x, w.y);
    };
    const auto failures = [&] {
        const std::string output = run->output();
        std::size_t count = 0;
        for (std::size_t at = output.find("status:error"); at != std::string::npos; at = output.find("status:error", at + 1))
            ++count;
        return count;
    };
    click(*window, inWindow(*window, kLaunchArea));
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (failures() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(failures(), 2u) << run->output();
    EXPECT_GT(resourceRequests(), before);

    // The window no longer stays on top, which gives it a new system window.
    const auto again = findWindow();
    ASSERT_TRUE(again.has_value());
    ASSERT_TRUE(waitForPanel(*again, shot, [&](const juce::Image& image, juce::Point<int> origin) {
        return countPixels(image, kQuitArea + origin, isButton) > 1000;
    }));
    click(*again, inWindow(*again, kQuitArea));
    EXPECT_EQ(run->wait(), 0) << run->output();
    EXPECT_EQ(relaunchedWith(), std::nullopt);
}
