// A release published the way the README tells a maker to: veloran-publish writes the
// answer, nginx serves it and the installer with the README's own configuration
// (publish/nginx-veloran.conf), and the real updater, with its window, installs the release
// from there and relaunches the product.
#include "NginxServer.h"
#include "UpdaterProcess.h"
#include "UpdaterTestProduct.h"

#include "HttpClient.h"
#include "platform/DisplayCheck.h"
#include "support/TestCertificates.h"
#include "updatemanager/HttpTestHelpers.h"
#include "updatemanager/TestTempDir.h"
#include "updatemanager/TestZipWriter.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = boost::filesystem;
using VeloranTest::kDownloadFolder;
using VeloranTest::NginxServer;
using VeloranTest::TestCertificates;
using VeloranTest::UpdaterProcess;

const std::string kBin = VELORAN_BIN_DIR;
// The configuration comes from the source tree, the file the README must quote below, so nginx
// serves with what a maker would copy.
const std::string kConfiguration = std::string(VELORAN_SOURCE_DIR) + "/publish/nginx-veloran.conf";

std::string readFile(const std::string& path)
{
    // Binary mode keeps the bytes as stored. A missing file gives an empty string, which the
    // ASSERT_FALSE on the configuration catches.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Puts the test's own values where the README's configuration has a maker's; each must be
// found once, so that a change of the configuration shows here.
std::string withTestValues(std::string configuration, const std::string& root)
{
    const TestCertificates& certificates = TestCertificates::instance();
    const std::pair<std::string, std::string> replacements[] = {
        {"listen 443 ssl;", std::string("listen 127.0.0.1:") + NginxServer::kPortWord + " ssl;"},
        {"/etc/ssl/veloran/fullchain.pem", certificates.certificateFile(TestCertificates::Kind::Good)},
        {"/etc/ssl/veloran/privkey.pem", certificates.keyFile(TestCertificates::Kind::Good)},
        {"root /srv/veloran;", "root " + root + ";"},
    };
    for (const auto& [from, to] : replacements)
    {
        // The second find, from at + 1, looks for another copy. For example, two "listen 443 ssl;"
        // lines fail here instead of leaving one server on the real port. A missing pattern is
        // reported, and the other replacements still go on.
        const std::size_t at = configuration.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        EXPECT_EQ(configuration.find(from, at + 1), std::string::npos) << from;
        // Skipping the replace on npos keeps a missing pattern from turning into an out-of-range
        // replace.
        if (at != std::string::npos)
            configuration.replace(at, from.size(), to);
    }
    return configuration;
}

TEST(PublishedRelease, NginxWithTheReadmeConfigurationServesItToTheUpdaterToTheRelaunch)
{
    if (!Veloran::Platform::displayAvailable())
        GTEST_SKIP() << "no display to show the updater window on (scripts/test.sh provides one)";
    ASSERT_TRUE(NginxServer::installed()) << "scripts/setup.sh installs nginx (nginx-light)";

    // The README shows the very configuration the test serves with.
    const std::string configuration = readFile(kConfiguration);
    ASSERT_FALSE(configuration.empty());
    // The whole file must appear verbatim in the README, whitespace included; any edit to either
    // one breaks this.
    EXPECT_NE(readFile(std::string(VELORAN_SOURCE_DIR) + "/README.md").find(configuration), std::string::npos)
        << "README.md must show publish/nginx-veloran.conf as it stands";

    VeloranTest::TestTempDir dir;
    const std::string sku = VeloranTest::productNameForThisTest("published");
    const std::string site = dir.file("site");
    // The space in the installer's name reaches nginx as %20, as the access log checks below show.
    const std::string installer = site + "/files/" + sku + " 2.0.zip";
    fs::create_directories(site + "/files");
    VeloranTest::TestZipWriter zip;
    zip.addDirectory(sku + "/");
    zip.addFile(sku + "/bin/product", "#!/bin/sh\necho product\n", 0100755);
    // A payload well beyond the 100000 bytes from which the resumed request below reads the
    // installer.
    zip.addFile(sku + "/payload.bin", std::string(300000, 'p'));
    ASSERT_TRUE(zip.write(installer));

    NginxServer nginx(dir.file("nginx"));
    // withTestValues puts kPortWord into the listen line, and start replaces it with a free
    // loopback port, retrying when another program takes that port first.
    ASSERT_TRUE(nginx.start(withTestValues(configuration, site))) << nginx.errors();
    const std::string server = "https://127.0.0.1:" + std::to_string(nginx.port());

    // veloran-publish writes its answer into the site folder nginx serves as root, with download
    // links under server + "/files".
    UpdaterProcess publish(kBin + "/veloran-publish",
                           {"--installer", installer, "--sku", sku, "--type", "soft", "--version", "2.0", "--base-url",
                            server + "/files", "--output", site});
    ASSERT_EQ(publish.wait(), 0) << publish.errors();

    // The relaunched product records the arguments it was given.
    const std::string record = dir.file("relaunched.txt");
    const std::string product = dir.file("product.sh");
    // Each argument goes on a line of its own into the record file, whose path sits in single
    // quotes so the shell keeps it one word.
    std::ofstream(product) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record << "'\n";
    ::chmod(product.c_str(), 0755);

    // The product and "--fast" follow --. VELORAN_LOG turns on the download category, so the
    // updater's output shows its progress when an expectation fails.
    UpdaterProcess updater(kBin + "/updater", {"--product-sku", sku, "--server", server, "--", product, "--fast"},
                           {{"VELORAN_LOG", "warning,download=debug"}});
    EXPECT_EQ(updater.wait(), 0) << updater.output() << updater.errors();
    // The product gets "--fast" wrapped in quotes and no --disable-auto-update, because the
    // installed update leaves the flag out.
    EXPECT_EQ(readFile(record), "\"--fast\"\n") << updater.output() << nginx.accessLog();
    EXPECT_TRUE(fs::exists(fs::path(kDownloadFolder) / sku / "bin" / "product"));
    EXPECT_FALSE(fs::exists(kDownloadFolder + "/" + sku + " 2.0.zip")) << "the download is removed once installed";

    const std::string log = nginx.accessLog();
    // Each request must appear in nginx's own log with status 200, so the answer and the file both
    // came through the README's configuration.
    EXPECT_NE(log.find("\"GET /api/resources/soft/" + sku + "/mac/latest?architecture=intel HTTP/1.1\" 200 "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\"GET /files/" + sku + "%202.0.zip HTTP/1.1\" 200 "), std::string::npos) << log;

    // A resumed download gets the rest of the installer from where it asks.
    Veloran::UpdateManager::HttpClient client;
    // mStartPosition asks for the installer from byte 100000. mBodyStart shows where the answer
    // really begins, and nginx logs the range answer as 206.
    client.mStartPosition = 100000;
    client.Request(server + "/files/" + sku + "%202.0.zip", {});
    ASSERT_TRUE(client.mAccepted);
    EXPECT_EQ(client.mBodyStart, 100000);
    EXPECT_EQ(VeloranTest::readBody(client), readFile(installer).substr(100000));
    EXPECT_NE(nginx.accessLog().find("%202.0.zip HTTP/1.1\" 206 "), std::string::npos);

    // nginx stops before the downloads are removed, so nothing more is served while they go.
    nginx.stop();
    VeloranTest::removeDownloadsOf(sku);
}

} // namespace
