#include "ReleasePublisher.h"

#include "FileHelpers.h"
#include "JsonText.h"
#include "ProductDescription.h"
#include "app/UpdaterProcess.h"
#include "updatemanager/TestTempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = boost::filesystem;
using Veloran::Publish::Published;
using Veloran::Publish::Release;
using Veloran::Publish::ReleasePublisher;
using Veloran::UpdateManager::ProductRecord;

const std::string kPublish = std::string(VELORAN_BIN_DIR) + "/veloran-publish";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ReleasePublisherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mOutput = mDir.file("site");
        mRelease.installer = mDir.file("Orvessa Studio 2.1.zip");
        std::ofstream(mRelease.installer, std::ios::binary) << "PK\x03\x04 an installer's bytes";
        mRelease.sku = "orvessa-studio";
        mRelease.type = "soft";
        mRelease.version = "2.1.0.3440";
        mRelease.baseUrl = "https://updates.example.com/files/";
    }

    // The record the updater fills from the published answer, as it reads it.
    ProductRecord readAsTheUpdater(const std::string& answerFile)
    {
        boost::property_tree::ptree answer;
        Veloran::UpdateManager::readJsonText(readFile(answerFile), answerFile, answer);
        ProductRecord record;
        record.mSku = mRelease.sku;
        record.mType = mRelease.type;
        std::size_t items = 0;
        for (const auto& item : answer.get_child("resources"))
        {
            ++items;
            EXPECT_TRUE(Veloran::UpdateManager::readDescription(record, item.second, mDir.file("resources/")));
        }
        EXPECT_EQ(items, 1u);
        return record;
    }

    // Every file below the output folder, relative to it.
    std::vector<std::string> outputFiles() const
    {
        std::vector<std::string> files;
        boost::system::error_code ignored;
        if (!fs::exists(mOutput, ignored))
            return files;
        for (fs::recursive_directory_iterator it(mOutput), end; it != end; ++it)
            if (fs::is_regular_file(it->path()))
                files.push_back(fs::relative(it->path(), mOutput).string());
        return files;
    }

    VeloranTest::TestTempDir mDir;
    std::string mOutput;
    Release mRelease;
};

TEST_F(ReleasePublisherTest, WritesTheAnswerTheUpdaterAsksForAndReadsAsTheRelease)
{
    const std::string notes = mDir.file("notes.html");
    std::ofstream(notes) << "<h3>2.1</h3><p>\u201CFaster\u201D downloads, caf\u00E9 mode</p>";
    mRelease.releaseNotes = notes;
    mRelease.name = "Orvessa Studio";
    // The updater writes its release-notes page below an existing resources folder.
    fs::create_directories(mDir.file("resources"));

    std::string error;
    const std::optional<Published> published = ReleasePublisher::publish(mRelease, mOutput, error);
    ASSERT_TRUE(published.has_value()) << error;

    // The path of the updater's request for this type and SKU, below the output folder.
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"api/resources/soft/orvessa-studio/mac/latest"});
    EXPECT_EQ(published->answerFile, mOutput + "/api/resources/soft/orvessa-studio/mac/latest");

    const ProductRecord record = readAsTheUpdater(published->answerFile);
    EXPECT_EQ(record.mName, "Orvessa Studio");
    EXPECT_EQ(record.mLatestVersion, "2.1.0.3440");
    EXPECT_EQ(record.mMajorVersion, 2);
    // The file name is one escaped path segment below the base URL.
    EXPECT_EQ(record.mDownloadUrl, "https://updates.example.com/files/Orvessa%20Studio%202.1.zip");
    EXPECT_EQ(published->permalink, record.mDownloadUrl);
    EXPECT_EQ(record.mInstallerSize, static_cast<std::uint64_t>(fs::file_size(mRelease.installer)));
    EXPECT_EQ(record.mChecksum, Veloran::UpdateManager::FileChecksum(mRelease.installer));
    EXPECT_EQ(record.mProductPageUrl, mRelease.baseUrl);
    // The notes travel unchanged (the updater makes their quotes plain in its page).
    ASSERT_FALSE(record.mReleaseNotesUrl.empty());
    const std::string page = readFile(mDir.file("resources/temp/soft_orvessa-studio.html"));
    EXPECT_NE(page.find("<p>\"Faster\" downloads, caf\u00E9 mode</p>"), std::string::npos) << page;
}

TEST_F(ReleasePublisherTest, ANewReleaseReplacesTheAnswerAndLeavesNothingElse)
{
    std::string error;
    ASSERT_TRUE(ReleasePublisher::publish(mRelease, mOutput, error)) << error;

    std::ofstream(mRelease.installer, std::ios::binary | std::ios::app) << " and the next release's";
    mRelease.version = "2.2";
    mRelease.productPage = "https://www.example.com/orvessa";
    const auto published = ReleasePublisher::publish(mRelease, mOutput, error);
    ASSERT_TRUE(published.has_value()) << error;

    EXPECT_EQ(outputFiles(), std::vector<std::string>{"api/resources/soft/orvessa-studio/mac/latest"});
    const ProductRecord record = readAsTheUpdater(published->answerFile);
    EXPECT_EQ(record.mLatestVersion, "2.2");
    EXPECT_EQ(record.mName, "orvessa-studio") << "the SKU names a product without a name";
    EXPECT_EQ(record.mProductPageUrl, "https://www.example.com/orvessa");
    EXPECT_EQ(record.mInstallerSize, static_cast<std::uint64_t>(fs::file_size(mRelease.installer)));
    EXPECT_EQ(record.mChecksum, Veloran::UpdateManager::FileChecksum(mRelease.installer));
}

TEST_F(ReleasePublisherTest, RefusesWhatTheUpdaterCouldNotFindOrInstallAndWritesNothing)
{
    const std::string latin1Notes = mDir.file("latin1.html");
    std::ofstream(latin1Notes) << "caf\xE9";
    const std::string emptyInstaller = mDir.file("empty.zip");
    std::ofstream{emptyInstaller};
    const std::string package = mDir.file("setup.pkg");
    std::ofstream(package) << "xar!";

    struct Case
    {
        const char* why;
        std::function<void(Release&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"SKU above the folder", [](Release& r) { r.sku = ".."; }, "SKU \"..\""},
        {"SKU with a slash", [](Release& r) { r.sku = "../../etc"; }, "SKU \"../../etc\""},
        {"SKU with a backslash", [](Release& r) { r.sku = "a\\b"; }, "SKU"},
        {"SKU with a query", [](Release& r) { r.sku = "a?b"; }, "SKU"},
        {"SKU with an escape", [](Release& r) { r.sku = "a%2Fb"; }, "SKU"},
        {"SKU with a line break", [](Release& r) { r.sku = "a\nb"; }, "SKU"},
        {"empty SKU", [](Release& r) { r.sku.clear(); }, "SKU is empty"},
        {"type above the folder", [](Release& r) { r.type = "."; }, "type \".\""},
        {"type with a slash", [](Release& r) { r.type = "soft/../../x"; }, "type"},
        {"one-part version", [](Release& r) { r.version = "2"; }, "version \"2\""},
        {"zero version", [](Release& r) { r.version = "0.0"; }, "version"},
        {"version with a prefix", [](Release& r) { r.version = "v2.0"; }, "version"},
        {"version part too large", [](Release& r) { r.version = "2.70000"; }, "version"},
        {"base URL of another scheme", [](Release& r) { r.baseUrl = "ftp://updates.example.com/"; }, "base URL"},
        {"base URL with a query", [](Release& r) { r.baseUrl = "https://updates.example.com/?a=1"; }, "base URL"},
        {"base URL without a host", [](Release& r) { r.baseUrl = "https:///files"; }, "base URL"},
        {"product page of another scheme", [](Release& r) { r.productPage = "javascript:alert(1)"; }, "product page"},
        {"missing installer", [&](Release& r) { r.installer = mDir.file("missing.zip"); }, "is not a file"},
        {"installer of another kind", [&](Release& r) { r.installer = package; }, "zip archive (.zip) or a disk image"},
        {"empty installer", [&](Release& r) { r.installer = emptyInstaller; }, "is empty"},
        {"notes that are not UTF-8", [&](Release& r) { r.releaseNotes = latin1Notes; }, "not UTF-8"},
        {"missing notes", [&](Release& r) { r.releaseNotes = mDir.file("none.html"); }, "release notes"},
    };
    for (const Case& c : cases)
    {
        Release release = mRelease;
        c.change(release);
        std::string error;
        EXPECT_FALSE(ReleasePublisher::publish(release, mOutput, error).has_value()) << c.why;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.why << ": " << error;
        EXPECT_EQ(outputFiles(), std::vector<std::string>{}) << c.why;
        EXPECT_FALSE(fs::exists(mOutput)) << c.why;
    }
}

TEST_F(ReleasePublisherTest, AnAnswerThatCannotBeWrittenLeavesNoTemporaryFile)
{
    // A folder stands where the answer goes: the finished temporary file cannot be renamed
    // over it, and goes.
    const fs::path answer = fs::path(mOutput) / ReleasePublisher::answerPath(mRelease.type, mRelease.sku);
    fs::create_directories(answer);
    std::ofstream((answer / "keep").string()) << "the maker's";

    std::string error;
    EXPECT_FALSE(ReleasePublisher::publish(mRelease, mOutput, error).has_value());
    EXPECT_NE(error.find("cannot write \"" + answer.string() + "\""), std::string::npos) << error;
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"api/resources/soft/orvessa-studio/mac/latest/keep"});
}

TEST_F(ReleasePublisherTest, CommandLineSaysWhatItWroteOrWhyNot)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int status;
        const char* says; // on standard output for 0, on standard error otherwise
    };
    const std::vector<std::string> good{"--installer", mRelease.installer, "--sku", "orvessa", "--type", "soft",
                                        "--version", "2.0", "--base-url", "https://updates.example.com/files",
                                        "--output", mOutput};
    std::vector<std::string> badSku = good;
    badSku[3] = "../orvessa";
    std::vector<std::string> missingOutput(good.begin(), good.end() - 2);
    std::vector<std::string> unknownOption = good;
    unknownOption.push_back("--force");

    const Case cases[] = {
        {good, 0, "wrote "},
        {badSku, 1, "veloran-publish: the SKU \"../orvessa\""},
        {missingOutput, 2, "usage: veloran-publish"},
        {unknownOption, 2, "usage: veloran-publish"},
    };
    for (const Case& c : cases)
    {
        VeloranTest::UpdaterProcess run(kPublish, c.arguments);
        EXPECT_EQ(run.wait(), c.status) << c.says;
        const std::string said = c.status == 0 ? run.output() : run.errors();
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"api/resources/soft/orvessa/mac/latest"});
}

} // namespace
