#include "HelperTool.h"

#include "basictools/LogCapture.h"
#include "ipc/IpcTestSupport.h"
#include "platform/BundleResource.h"
#include "support/HelperToolProcess.h"
#include "updatemanager/FakeInstallTools.h"
#include "updatemanager/TestTempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <optional>

namespace
{
namespace fs = boost::filesystem;
namespace UM = Veloran::UpdateManager;
using VeloranTest::BlessingStandIn;
using VeloranTest::HelperToolProcess;
using Peer = VeloranTest::XPCTestService::Peer;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// In place of the helper tool, for the answers a real one never gives: it answers
// "GETVERSION" with the version given (or never, without one) and every other command as
// onCommand does, and keeps every command text it receives.
class OddHelper
{
public:
    using OnCommand = std::function<void(const Peer&, const Veloran::Platform::Message&)>;

    static OnCommand answering(const std::string& reply) { return VeloranTest::XPCTestService::answering(reply); }

    OddHelper(std::optional<std::string> version, OnCommand onCommand)
        : mService(UM::kHelperToolLabel, true, [version, onCommand](const Peer& peer, const Veloran::Platform::Message& request) {
              const std::string* text = request.data("message");
              if (text != nullptr && *text == "GETVERSION")
              {
                  if (version)
                      VeloranTest::XPCTestService::answering(*version)(peer, request);
                  return;
              }
              onCommand(peer, request);
          })
    {
    }

    bool start() { return mService.start(); }
    std::size_t received(const std::string& text) const
    {
        std::size_t count = 0;
        for (const auto& message : mService.messages())
            count += message.data("message") != nullptr && *message.data("message") == text ? 1 : 0;
        return count;
    }

private:
    VeloranTest::XPCTestService mService;
};

// executeWithHelper against the real helper program and against odd services, with the
// bundle's property list in a folder of the test's own where a case needs one.
class HelperToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VELORAN_SKIP_UNLESS_HELPER_CAN_RUN();
        VeloranTest::LogCapture::filter().setDefaultThreshold(Veloran::LogTrace);
        fs::remove_all(mTools.sharedFolder());
    }
    void TearDown() override { Veloran::Platform::resetBundleResourcesFolder(); }

    // The bundle carries a property list of this version, or none.
    void bundleVersion(const std::optional<std::string>& version)
    {
        const std::string folder = mDir.file("resources");
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (version)
            std::ofstream(folder + "/InstallHelper-Info.plist")
                << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>" << *version
                << "</string></dict></plist>";
        Veloran::Platform::setBundleResourcesFolderForTesting(folder);
    }

    VeloranTest::LogCapture mLog;
    VeloranTest::FakeInstallTools mTools;
    VeloranTest::TestTempDir mDir;
};

TEST_F(HelperToolTest, AHelperOfTheBundledVersionGetsTheCommandAtOnce)
{
    HelperToolProcess helper;
    ASSERT_TRUE(helper.waitUntilServing()) << helper.output();
    BlessingStandIn blessing(false);

    EXPECT_TRUE(UM::executeWithHelper("CREATVN")) << mLog.text();
    EXPECT_EQ(blessing.calls(), 0);
    EXPECT_TRUE(fs::is_directory(mTools.sharedFolder()));
    const std::string bundled = HelperToolProcess::programVersion();
    EXPECT_TRUE(contains(mLog.text(), "Helper current version: " + bundled + " / Helper latest version: " + bundled))
        << mLog.text();
    EXPECT_TRUE(helper.waitForOutput("Done \"CREATVN\"")) << helper.output();
}

// The blessing replaces the running helper by the carried one (here the test does what the
// system's blessing would), and the command goes to the new one.
TEST_F(HelperToolTest, AHelperOfAnotherVersionIsReplacedThroughTheBlessing)
{
    auto old = std::make_unique<HelperToolProcess>(HelperToolProcess::thisTest(),
                                                   HelperToolProcess::copyOfTheProgram(mDir.file("old"), "1.0.0"));
    ASSERT_TRUE(old->waitUntilServing()) << old->output();
    std::unique_ptr<HelperToolProcess> carried;
    BlessingStandIn blessing(true, [&] {
        old->stop();
        carried = std::make_unique<HelperToolProcess>();
        carried->waitUntilServing();
    });

    EXPECT_TRUE(UM::executeWithHelper("CREATVN")) << mLog.text();
    EXPECT_EQ(blessing.calls(), 1);
    EXPECT_EQ(blessing.label(), "com.Veloran.InstallHelper");
    EXPECT_TRUE(contains(mLog.text(), "Helper latest version: 1.0.0")) << mLog.text();
    EXPECT_TRUE(contains(mLog.text(), "Need to InstallHelper")) << mLog.text();
    ASSERT_TRUE(carried);
    EXPECT_TRUE(carried->waitForOutput("Done \"CREATVN\"")) << carried->output();
    EXPECT_FALSE(contains(old->output(), "CREATVN")) << old->output();
}

// The bundle's version against the helper's, compared as texts after the bundle's is read
// (three or four numeric parts, or empty).
TEST_F(HelperToolTest, TheVersionsDecideWhetherTheHelperIsBlessed)
{
    struct Case
    {
        std::optional<std::string> bundled;
        std::string reported;
        bool blessed;
        std::string line;
    };
    const Case cases[] = {
        {"2.13.0", "2.13.0", false, "Helper current version: 2.13.0 / Helper latest version: 2.13.0"},
        {"02.13.00", "2.13.0", false, "Helper current version: 2.13.0 / Helper latest version: 2.13.0"},
        {"2.13.0", "2.13.1", true, "Helper latest version: 2.13.1"},
        {"2.1", "2.1.0", true, "Helper current version:  / Helper latest version: 2.1.0"},
        {"2.1", "", false, "Helper current version:  / Helper latest version: "},
        {std::nullopt, "2.13.0", true, "Cannot get helper tool plist path."},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.bundled.value_or("no property list") + " / " + testCase.reported);
        bundleVersion(testCase.bundled);
        OddHelper helper(testCase.reported, OddHelper::answering("ok"));
        ASSERT_TRUE(helper.start());
        BlessingStandIn blessing(true);
        const std::size_t before = mLog.text().size();

        EXPECT_TRUE(UM::executeWithHelper("CREATVN"));
        EXPECT_EQ(blessing.calls(), testCase.blessed ? 1 : 0);
        const std::string text = mLog.text().substr(before);
        EXPECT_TRUE(contains(text, testCase.line)) << text;
        EXPECT_EQ(contains(text, "Need to InstallHelper"), testCase.blessed) << text;
        EXPECT_EQ(helper.received("CREATVN"), 1u);
    }
}

TEST_F(HelperToolTest, OnlyTheReplyOkCountsAndAnyOtherReplyIsFinal)
{
    bundleVersion("2.13.0");
    for (const std::string reply : {"ok", "OK", "ok\n", " ok", "", "failed: no"})
    {
        SCOPED_TRACE("[" + reply + "]");
        OddHelper helper("2.13.0", OddHelper::answering(reply));
        ASSERT_TRUE(helper.start());
        const std::size_t before = mLog.text().size();
        EXPECT_EQ(UM::executeWithHelper("CREATVN"), reply == "ok");
        EXPECT_EQ(contains(mLog.text().substr(before), "Failed to execute CREATVN"), reply != "ok");
        EXPECT_EQ(helper.received("CREATVN"), 1u) << "an answer ends the attempts";
    }
}

// A helper that never answers the probe is blessed; a refused blessing sends nothing; a
// helper that drops the command's connection, or none at all after the blessing, fails the
// command after five attempts.
TEST_F(HelperToolTest, SilenceRefusalsAndDroppedConnectionsFailTheCommand)
{
    bundleVersion("2.13.0");
    {
        OddHelper silent(std::nullopt, OddHelper::answering("ok"));
        ASSERT_TRUE(silent.start());
        BlessingStandIn refusing(false);
        EXPECT_FALSE(UM::executeWithHelper("CREATVN"));
        EXPECT_EQ(refusing.calls(), 1);
        EXPECT_EQ(silent.received("GETVERSION"), 5u);
        EXPECT_EQ(silent.received("CREATVN"), 0u) << "nothing is sent after a refused blessing";
        const std::string text = mLog.text();
        EXPECT_TRUE(contains(text, "Cannot reach helper tool, triggering install.")) << text;
        EXPECT_TRUE(contains(text, "Failed to InstallHelper")) << text;
        EXPECT_FALSE(contains(text, "Failed to execute")) << text;
    }
    {
        OddHelper dropping("2.13.0", [](const Peer& peer, const Veloran::Platform::Message&) { peer->cancel(); });
        ASSERT_TRUE(dropping.start());
        EXPECT_FALSE(UM::executeWithHelper("CREATVN"));
        EXPECT_EQ(dropping.received("CREATVN"), 5u);
        EXPECT_TRUE(contains(mLog.text(), "Failed to execute CREATVN")) << mLog.text();
    }
    {
        BlessingStandIn saysYes(true);
        const std::size_t before = mLog.text().size();
        EXPECT_FALSE(UM::executeWithHelper("CREATVN"));
        EXPECT_EQ(saysYes.calls(), 1);
        EXPECT_TRUE(contains(mLog.text().substr(before), "Failed to execute CREATVN")) << mLog.text();
    }
}

} // namespace
