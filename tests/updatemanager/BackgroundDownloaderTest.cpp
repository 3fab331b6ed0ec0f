/*
 * Drives UM::BackgroundDownloader against a TestServer on loopback. Each test serves seeded random
 * content, starts a download through the fixture and waits for the task's future. It then checks
 * the status, the file, the published size and checksum fields, the Range header the server
 * recorded, the events kept by an EventRecorder and lines of the captured "download" log.
 * TestResponse fault flags such as cuts, stalls, wrong ranges, endless bodies and missing lengths
 * make each failure path happen on demand. ComponentListTest adds three component files and runs
 * lists through StartComponentsDownload while polling the published fields.
 */
#include "BackgroundDownloader.h"
#include "FileHelpers.h"

#include "basictools/LogCapture.h"
#include "support/TestServer.h"
#include "updatemanager/TestTempDir.h"

#include <gtest/gtest.h>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

namespace UM = Veloran::UpdateManager;
namespace fs = boost::filesystem;
using Status = UM::DownloaderStatus;

namespace
{

// The cases below use 32768 for this overlap: a 70000-byte file resumes at 70000 - 32768 = 37232.
constexpr std::int64_t kOverlap = UM::BackgroundDownloader::kResumeOverlap;

std::string randomBytes(std::size_t size, unsigned seed)
{
    // A fixed seed gives the same content on every run, and different seeds keep the files of
    // different tests apart; each byte is the low 8 bits of one draw.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

std::string md5Of(const std::string& bytes)
{
    Poco::MD5Engine engine;
    engine.update(bytes.data(), bytes.size());
    // digestToHex gives lower-case hex, which FailedChecksRemoveTheFile relies on.
    return Poco::DigestEngine::digestToHex(engine.digest());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    // The temporary stream truncates the file and is flushed and closed at the end of the
    // statement, so the file is complete before the next line runs.
    std::ofstream(path, std::ios::binary) << content;
}

// Keeps every event with the thread it arrived on.
class EventRecorder : public Veloran::IEventListener<UM::DownloaderEvent>
{
public:
    void onEvent(const UM::DownloaderEvent& event) override
    {
        // Events arrive on the download task's thread while the test thread reads them, hence the
        // lock.
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back(event);
    }

    std::vector<UM::DownloaderEvent> events() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }

private:
    mutable std::mutex mMutex;
    std::vector<UM::DownloaderEvent> mEvents;
};

// Compact form of an event for comparisons: finished, component, code, mode, id.
struct EventSummary
{
    std::int32_t finished;
    std::string component;
    std::int32_t errorCode;
    bool componentMode;
    std::string eventId;

    // Compared field by field so gtest's EXPECT_EQ can compare whole expected sequences, with
    // operator<< printing any mismatch.
    bool operator==(const EventSummary& other) const
    {
        return finished == other.finished && component == other.component && errorCode == other.errorCode &&
               componentMode == other.componentMode && eventId == other.eventId;
    }
};

std::ostream& operator<<(std::ostream& out, const EventSummary& event)
{
    return out << "{" << event.finished << ", '" << event.component << "', " << event.errorCode << ", "
               << event.componentMode << ", " << event.eventId << "}";
}

class BackgroundDownloaderTest : public ::testing::Test
{
protected:
    BackgroundDownloaderTest()
    {
        // The server starts first so that URLs can be built in the tests.
        mServer.start();
        mDownloader.mProductKey = {"SKU-7", "soft"};
        // A 1 s timeout keeps stalled transfers short; the stall case depends on it to end long
        // before the server's 5-minute stall.
        mDownloader.mHttpClient.mTimeout = Poco::Timespan(1, 0);
        mDownloader.addListener(&mEvents);
        // Trace level for "download" makes the trace lines that the tests search for appear in the
        // capture.
        mCapture.filter().setThresholds({{"download", Veloran::LogTrace}});
    }

    ~BackgroundDownloaderTest() override
    {
        // The downloader is stopped before the server, so no transfer is still running when
        // connections are shut down; members are destroyed in reverse order, the downloader before
        // the recorder it holds a pointer to.
        mDownloader.StopDownload();
        mServer.stop();
    }

    // Starts a whole-installer download and waits until its task has ended.
    void download(const UM::BackgroundDownloader::Data& request)
    {
        mDownloader.StartDownload(request, true);
        // Blocks until the task has ended, so every field and event checked afterwards is final.
        mDownloader.mTask.wait();
    }

    // Serves the content at the path with byte ranges, like a static file server.
    void serve(const std::string& path, const std::string& content, std::optional<std::size_t> cutAfter = {})
    {
        VeloranTest::TestResponse response;
        response.body = content;
        response.ranges = true;
        response.cutAfter = cutAfter;
        mServer.setResponse(path, response);
    }

    std::vector<EventSummary> summaries() const
    {
        std::vector<EventSummary> result;
        for (const UM::DownloaderEvent& event : mEvents.events())
        {
            // These hold for every event: the product key set in the fixture, and success exactly
            // when the error code is 0.
            EXPECT_EQ(event.mProductSku, "SKU-7");
            EXPECT_EQ(event.mProductType, "soft");
            EXPECT_EQ(event.mSuccess, event.mErrorCode == 0);
            result.push_back({event.mFinished, event.mComponent, event.mErrorCode, event.mComponentMode, event.mEventId});
        }
        return result;
    }

    std::string rangeSeen(const std::string& path) const
    {
        const auto request = mServer.lastRequest(path);
        // "" means a request without a Range field; "<no request>" tells apart a path that was
        // never requested.
        return request ? request->headers.get("Range", "") : "<no request>";
    }

    VeloranTest::LogCapture mCapture;
    VeloranTest::TestTempDir mDir;
    VeloranTest::TestServer mServer;
    EventRecorder mEvents;
    UM::BackgroundDownloader mDownloader;
};

TEST_F(BackgroundDownloaderTest, WholeDownloadCompletesWithChecksumExtensionAndEvents)
{
    const std::string content = randomBytes(200000, 1);
    serve("/files/Setup.dmg", content);
    const std::string target = mDir.file("Setup.dmg");
    const UM::BackgroundDownloader::Data request(mServer.url("/files/Setup.dmg"), target, md5Of(content),
                                                 static_cast<std::int64_t>(content.size()), 0);
    EXPECT_EQ(request.mId.size(), 36u);

    download(request);

    EXPECT_EQ(mDownloader.mStatus, Status::Completed);
    EXPECT_EQ(readFile(target), content);
    EXPECT_EQ(mDownloader.mChecksum, md5Of(content));
    EXPECT_EQ(mDownloader.mExtension, ".dmg");
    EXPECT_EQ(mDownloader.mTotalLenght, 200000);
    EXPECT_EQ(mDownloader.mSize, 200000);
    EXPECT_DOUBLE_EQ(mDownloader.mProgress, 1.0);
    EXPECT_EQ(mDownloader.mComponentIndex, -1);
    // A fresh download sends no Range field.
    EXPECT_EQ(rangeSeen("/files/Setup.dmg"), "");
    // A whole download gives exactly one start event (finished 0) and one end event, both with
    // empty component, component mode off and the request's id.
    const std::vector<EventSummary> expected = {{0, "", 0, false, request.mId}, {1, "", 0, false, request.mId}};
    EXPECT_EQ(summaries(), expected);

    const std::string log = mCapture.text();
    EXPECT_NE(log.find("Download start " + mServer.url("/files/Setup.dmg")), std::string::npos) << log;
    EXPECT_NE(log.find("Download complete (\"" + target + "\") "), std::string::npos) << log;
    EXPECT_EQ(log.find("Download (resume)"), std::string::npos) << log;
}

TEST_F(BackgroundDownloaderTest, CutTransferResumesRefetchingOnlyTheLast32KiB)
{
    const std::string content = randomBytes(300000, 2);
    serve("/installer.zip", content, 150000);
    const std::string target = mDir.file("installer.zip");
    const UM::BackgroundDownloader::Data request(mServer.url("/installer.zip"), target, md5Of(content), 300000, 0);

    download(request);
    // The cut leaves 150000 of 300000 bytes; the interruption is reported with error code 2 and
    // the partial file is kept.
    EXPECT_EQ(mDownloader.mStatus, Status::Interrupted);
    ASSERT_EQ(fs::file_size(target), 150000u);
    EXPECT_EQ(summaries().back(), (EventSummary{1, "", 2, false, request.mId}));

    // Damage a byte inside the tail that the resume fetches again.
    std::string partial = readFile(target);
    // Byte 149900 lies within the refetched tail of 117232..149999, so the resume overwrites it
    // and the checksum still matches.
    partial[150000 - 100] = static_cast<char>(partial[150000 - 100] ^ 0x5a);
    writeFile(target, partial);

    serve("/installer.zip", content);
    download(request);

    EXPECT_EQ(mDownloader.mStatus, Status::Completed);
    // The resume asks from 150000 - 32768 = 117232.
    EXPECT_EQ(rangeSeen("/installer.zip"), "bytes=" + std::to_string(150000 - kOverlap) + "-");
    EXPECT_EQ(mDownloader.mChecksum, md5Of(content));
    EXPECT_EQ(readFile(target), content);
    EXPECT_EQ(summaries().back(), (EventSummary{1, "", 0, false, request.mId}));
}

// The resume rule for files already present, and what a stale file longer than the
// resource leads to (a 416, or a completed range that leaves the file too long).
TEST_F(BackgroundDownloaderTest, PresentFilesAreResumedOrRestartedByTheirSize)
{
    const std::string content = randomBytes(100000, 3);
    serve("/setup.pkg", content);
    struct Case
    {
        const char* name;
        std::int64_t present; // -1: no file
        std::int64_t callerStart;
        std::string expectedRange;
        Status expectedStatus;
        const char* expectedLine;
    };
    // Range starts are the present size minus 32768: 70000 gives 37232, 100000 gives 67232 and
    // 110000 gives 77232. A file of 20000 bytes, below the overlap, is fetched whole with no
    // Range. 132768 asks from 100000, which the server answers with 416, and the 110000-byte file
    // stays too long after a valid 206; both fail.
    const std::vector<Case> cases = {
        {"no file", -1, 0, "", Status::Completed, nullptr},
        {"no file but a start given", -1, 5000, "", Status::Completed,
         "Download (restart): the file is already existing but has the wrong size"},
        {"small file starts over", 20000, 20000, "", Status::Completed, "Download (resume)"},
        {"partial file", 70000, 0, "bytes=37232-", Status::Completed, "Download (resume)"},
        {"complete file", 100000, 100000, "bytes=67232-", Status::Completed, "Download (resume)"},
        {"stale longer file", 110000, 110000, "bytes=77232-", Status::Failed,
         "The size of {path} is 110000 while 100000 is expected"},
        {"416 for a file past the end", 100000 + kOverlap, 0, "bytes=100000-", Status::Failed,
         "The size of {path} is 132768 while 100000 is expected"},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        VeloranTest::LogCapture capture;
        capture.filter().setThresholds({{"download", Veloran::LogTrace}});
        const std::string target = mDir.file(std::string(testCase.name) + ".pkg");
        if (testCase.present >= 0)
        {
            // The file is the content's prefix, padded with 'x' past the content's end: 110000
            // gives 100000 real bytes and 10000 'x'.
            std::string present = content.substr(0, std::min<std::size_t>(testCase.present, content.size()));
            present.resize(static_cast<std::size_t>(testCase.present), 'x');
            writeFile(target, present);
        }

        download({mServer.url("/setup.pkg"), target, md5Of(content), 100000, testCase.callerStart});

        EXPECT_EQ(mDownloader.mStatus, testCase.expectedStatus);
        EXPECT_EQ(rangeSeen("/setup.pkg"), testCase.expectedRange);
        // The file is kept only on success; each failing case removes it.
        EXPECT_EQ(fs::exists(target), testCase.expectedStatus == Status::Completed);
        if (testCase.expectedStatus == Status::Completed)
        {
            EXPECT_EQ(readFile(target), content);
        }
        const std::string log = capture.text();
        if (testCase.expectedLine != nullptr)
        {
            std::string line = testCase.expectedLine;
            if (const auto at = line.find("{path}"); at != std::string::npos)
                line.replace(at, 6, target);
            EXPECT_NE(log.find(line), std::string::npos) << log;
        }
        else
        {
            // With no expected line, neither a resume line nor a restart line may appear.
            EXPECT_EQ(log.find("Download (re"), std::string::npos) << log;
        }
    }
}

// A resumed file whose server does not answer with the range asked for starts again from
// byte 0: a 200 (servers and proxies that ignore ranges) or a 206 from byte 0 is written
// from the start of the file; a 206 from anywhere else is dropped and the whole file asked
// for. Without a checksum to catch it, a body written at the resume offset would be
// installed as it is.
TEST_F(BackgroundDownloaderTest, AnswerToAnotherRangeStartsTheFileAgain)
{
    const std::string content = randomBytes(100000, 8);
    // A present file of 70000 bytes is resumed at 70000 - 32768 = 37232.
    const std::string resumed = "bytes=" + std::to_string(70000 - kOverlap) + "-";
    struct Case
    {
        const char* name;
        std::function<void(VeloranTest::TestResponse&)> fault;
        bool checksum;
        std::vector<std::string> ranges;
    };
    // A 200, or a 206 from byte 0, is used from the start of the file, so one request is seen. A
    // 206 from another offset is dropped and the whole file is asked for again, so a second
    // request without Range follows.
    const std::vector<Case> cases = {
        {"200 with the whole file", [](VeloranTest::TestResponse& r) { r.ignoreRange = true; }, true, {resumed}},
        {"200 without a checksum", [](VeloranTest::TestResponse& r) { r.ignoreRange = true; }, false, {resumed}},
        {"206 from byte 0", [](VeloranTest::TestResponse& r) { r.wrongRangeStart = 0; }, false, {resumed}},
        {"206 from further on", [](VeloranTest::TestResponse& r) { r.wrongRangeStart = 50000; }, true, {resumed, ""}},
        {"206 from before", [](VeloranTest::TestResponse& r) { r.wrongRangeStart = 1000; }, false, {resumed, ""}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& testCase = cases[i];
        SCOPED_TRACE(testCase.name);
        VeloranTest::LogCapture capture;
        capture.filter().setThresholds({{"download", Veloran::LogTrace}});
        const std::string path = "/case" + std::to_string(i) + ".dmg";
        VeloranTest::TestResponse response;
        response.body = content;
        response.ranges = true;
        testCase.fault(response);
        mServer.setResponse(path, response);
        const std::string target = mDir.file("case" + std::to_string(i) + ".dmg");
        writeFile(target, content.substr(0, 70000));

        // The caller passes 70000 as the start, matching the file written just before; the
        // checksum is empty in some cases, so only the downloader's own handling can make the file
        // right.
        download({mServer.url(path), target, testCase.checksum ? md5Of(content) : "", 100000, 70000});

        EXPECT_EQ(mDownloader.mStatus, Status::Completed);
        EXPECT_EQ(readFile(target), content);
        EXPECT_EQ(mDownloader.mTotalLenght, 100000);
        std::vector<std::string> ranges;
        for (const VeloranTest::RecordedRequest& request : mServer.requests())
        {
            if (request.target == path)
                ranges.push_back(request.headers.get("Range", ""));
        }
        EXPECT_EQ(ranges, testCase.ranges);
        // Every case, whichever way it recovers, logs the same restart line.
        EXPECT_NE(capture.text().find("Download (restart): the server did not answer with the range asked for"),
                  std::string::npos)
            << capture.text();
    }
}

// A server that sends more than it, or the description, announced may never stop: the
// transfer fails as soon as the file passes that size, and what was written is removed.
TEST_F(BackgroundDownloaderTest, BodyPastTheAnnouncedSizeFailsAtOnce)
{
    const std::string content = randomBytes(100000, 9);
    struct Case
    {
        const char* name;
        std::function<void(VeloranTest::TestResponse&)> fault;
        std::int64_t describedSize;
    };
    // The chunked case still sends Content-Length 100000 alongside the chunks and describes size
    // 0, so only the server's announced length limits it.
    const std::vector<Case> cases = {
        {"endless without a length", [](VeloranTest::TestResponse& r) {
             r.sendContentLength = false;
             r.endless = true;
         },
         100000},
        {"chunked past its length", [](VeloranTest::TestResponse& r) {
             r.chunked = true;
             r.endless = true;
         },
         0},
        {"longer than described", [&content](VeloranTest::TestResponse& r) { r.body = content + content; }, 100000},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& testCase = cases[i];
        SCOPED_TRACE(testCase.name);
        VeloranTest::LogCapture capture;
        const std::string path = "/endless" + std::to_string(i) + ".zip";
        VeloranTest::TestResponse response;
        response.body = content;
        testCase.fault(response);
        mServer.setResponse(path, response);
        const std::string target = mDir.file("endless" + std::to_string(i) + ".zip");

        download({mServer.url(path), target, "", testCase.describedSize, 0});

        EXPECT_EQ(mDownloader.mStatus, Status::Failed);
        EXPECT_FALSE(fs::exists(target));
        // The size is checked as data arrives, so at most one read chunk past 100000 is written
        // before the transfer fails.
        EXPECT_LE(mDownloader.mSize, 100000 + static_cast<std::int64_t>(UM::HttpClient::kChunkSize));
        EXPECT_NE(capture.text().find("Download failed, more data than announced for \"" + target + "\""),
                  std::string::npos)
            << capture.text();
        // Error code 1 marks a failure, as opposed to 2 for an interruption.
        EXPECT_EQ(summaries().back().errorCode, 1);
    }
}

TEST_F(BackgroundDownloaderTest, FailedChecksRemoveTheFile)
{
    const std::string content = randomBytes(50000, 4);
    serve("/a.dmg", content);
    const std::string target = mDir.file("a.dmg");

    // The computed checksum is lower-case; one in capitals never matches.
    const UM::BackgroundDownloader::Data request(mServer.url("/a.dmg"), target, boost::to_upper_copy(md5Of(content)),
                                                 50000, 0);
    download(request);

    EXPECT_EQ(mDownloader.mStatus, Status::Failed);
    EXPECT_FALSE(fs::exists(target));
    // mChecksum holds the checksum actually computed even when it does not match.
    EXPECT_EQ(mDownloader.mChecksum, md5Of(content));
    EXPECT_EQ(summaries().back(), (EventSummary{1, "", 1, false, request.mId}));
    const std::string log = mCapture.text();
    EXPECT_NE(log.find("Bad checksum for " + target + "\n[LOG] ## checksum = " + md5Of(content) +
                       "\n[LOG] ## inMsg.mExpectedChecksum = " + request.mExpectedChecksum),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Download failed, remove file \"" + target + "\""), std::string::npos) << log;
}

TEST_F(BackgroundDownloaderTest, ResponsesWithoutLengthSkipOnlyTheSizeCheck)
{
    const std::string content = randomBytes(120000, 5);
    VeloranTest::TestResponse response;
    response.body = content;
    response.ranges = true;
    response.sendContentLength = false;
    mServer.setResponse("/nolength.bin", response);

    // Once from scratch and once resuming 90000 present bytes; without Content-Length only the
    // size check is skipped, and the checksum still has to match.
    for (const std::int64_t present : {std::int64_t{0}, std::int64_t{90000}})
    {
        SCOPED_TRACE(present);
        VeloranTest::LogCapture capture;
        const std::string target = mDir.file("nolength" + std::to_string(present));
        if (present > 0)
            writeFile(target, content.substr(0, static_cast<std::size_t>(present)));

        download({mServer.url("/nolength.bin"), target, md5Of(content), 120000, present});

        EXPECT_EQ(mDownloader.mStatus, Status::Completed);
        EXPECT_EQ(readFile(target), content);
        // -1 stands for an unknown total length, which the log reports as an invalid expected
        // size.
        EXPECT_EQ(mDownloader.mTotalLenght, -1);
        EXPECT_NE(capture.text().find("Invalid expected size for " + target + " (-1)"), std::string::npos)
            << capture.text();
    }
}

TEST_F(BackgroundDownloaderTest, TransferFailuresEndWithTheirStatusAndKeepTheFile)
{
    VeloranTest::TestResponse stalling;
    stalling.body = randomBytes(200000, 6);
    // A cut at a chunk boundary: the read after it obtains nothing before the timeout.
    stalling.cutAfter = 12 * 8192;
    // Far longer than the 1 s client timeout; stopping mServer in the fixture's destructor ends
    // the stall at once.
    stalling.stallAtCut = std::chrono::minutes(5);
    mServer.setResponse("/stall.bin", stalling);

    VeloranTest::TestServer closed;
    closed.start();
    const std::string unreachable = closed.url("/gone.bin");
    // Starting and stopping a second server yields a loopback port with no listener, used for the
    // refused-connection case.
    closed.stop();

    // A folder at the target path makes that case fail on opening the file; the folder must still
    // be there afterwards.
    fs::create_directories(mDir.path() / "folder.dmg");

    struct Case
    {
        const char* name;
        std::string url;
        std::string target;
        Status expectedStatus;
        std::int64_t expectedFileSize; // -1: not a regular file
        std::string expectedLine;
    };
    const std::vector<Case> cases = {
        {"404", mServer.url("/missing.dmg"), mDir.file("missing.dmg"), Status::Failed, 0,
         "Download unknown error (size: 0)"},
        {"connection refused", unreachable, mDir.file("gone.bin"), Status::Interrupted, 0,
         "Download connection failed"},
        {"stall", mServer.url("/stall.bin"), mDir.file("stall.bin"), Status::Interrupted, 12 * 8192,
         "Download probably interrupted"},
        {"folder of the target missing", mServer.url("/stall.bin"), mDir.file("none/stall.bin"), Status::Failed, 0,
         "Download write error for \"" + mDir.file("none/stall.bin") + "\""},
        {"target is a folder", mServer.url("/missing.dmg"), mDir.file("folder.dmg"), Status::Failed, -1,
         "Error while downloading " + mServer.url("/missing.dmg") + " to " + mDir.file("folder.dmg") + " : "},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        VeloranTest::LogCapture capture;
        const UM::BackgroundDownloader::Data request(testCase.url, testCase.target, "0123", 200000, 0);

        download(request);

        EXPECT_EQ(mDownloader.mStatus, testCase.expectedStatus);
        if (testCase.expectedFileSize >= 0)
        {
            EXPECT_EQ(UM::FileSize(testCase.target), testCase.expectedFileSize);
        }
        else
        {
            EXPECT_TRUE(fs::is_directory(testCase.target));
        }
        // Failures end with code 1, interruptions with code 2.
        const std::int32_t code = testCase.expectedStatus == Status::Failed ? 1 : 2;
        EXPECT_EQ(summaries().back(), (EventSummary{1, "", code, false, request.mId}));
        EXPECT_NE(capture.text().find(testCase.expectedLine), std::string::npos) << capture.text();
    }
}

TEST_F(BackgroundDownloaderTest, StopDuringTransferPausesAndKeepsTheFile)
{
    const std::string content = randomBytes(400000, 7);
    serve("/pause.bin", content);
    const std::string target = mDir.file("pause.bin");

    // A stop that arrives while the transfer runs: the flag is cleared once the task has
    // announced its start, so the first chunk boundary sees it.
    class Stopper : public Veloran::IEventListener<UM::DownloaderEvent>
    {
    public:
        explicit Stopper(UM::BackgroundDownloader& downloader) : mDownloader(downloader) {}
        void onEvent(const UM::DownloaderEvent& event) override
        {
            // Clearing the flag on the start event (finished 0) makes the transfer see the stop at
            // its first chunk boundary, while it is running.
            if (event.mFinished == 0)
                mDownloader.mKeepRunning.clear();
        }

    private:
        UM::BackgroundDownloader& mDownloader;
    } stopper(mDownloader);
    mDownloader.addListener(&stopper);

    const UM::BackgroundDownloader::Data request(mServer.url("/pause.bin"), target, md5Of(content), 400000, 0);
    download(request);
    // Removed so that the downloader holds no pointer to the local listener when StopDownload and
    // the fixture's destructor run.
    mDownloader.removeListener(&stopper);
    mDownloader.StopDownload();

    EXPECT_EQ(mDownloader.mStatus, Status::Paused);
    const std::int64_t kept = UM::FileSize(target);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 400000);
    // What was kept is an exact prefix of the content, ready to be resumed.
    EXPECT_EQ(readFile(target), content.substr(0, static_cast<std::size_t>(kept)));
    EXPECT_EQ(summaries().back(), (EventSummary{1, "", 2, false, request.mId}));
    EXPECT_NE(mCapture.text().find("Download paused (progress: "), std::string::npos) << mCapture.text();
}

TEST_F(BackgroundDownloaderTest, FtpUrlsAreRefusedWithoutTransfer)
{
    const std::string target = mDir.file("setup.dmg");
    // The upper-case scheme is refused as well, before any event is sent or any file is created.
    download({"FTP://127.0.0.1/setup.dmg", target, "", 100, 0});

    EXPECT_EQ(mDownloader.mStatus, Status::Failed);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(mEvents.events().empty());
    EXPECT_NE(mCapture.text().find("Download refused, unsupported protocol: FTP://127.0.0.1/setup.dmg"),
              std::string::npos)
        << mCapture.text();
}

class ComponentListTest : public BackgroundDownloaderTest
{
protected:
    ComponentListTest()
    {
        for (int i = 0; i < 3; ++i)
        {
            // Components of 40000, 50000 and 60000 bytes with seeds 10 to 12, hashes
            // "hash0".."hash2" and kinds "kind0".."kind2".
            mContents.push_back(randomBytes(40000 + 10000 * i, 10 + i));
            serve("/c" + std::to_string(i) + ".zip", mContents.back());
            mRequests.emplace_back(mServer.url("/c" + std::to_string(i) + ".zip"),
                                   mDir.file("c" + std::to_string(i) + ".zip"), md5Of(mContents.back()),
                                   static_cast<std::int64_t>(mContents.back().size()), 0, "hash" + std::to_string(i),
                                   "kind" + std::to_string(i));
        }
    }

    // Runs the list and reads the published fields while it runs, as the GUI thread does.
    void runList(const std::vector<UM::BackgroundDownloader::Data>& requests)
    {
        mDownloader.StartComponentsDownload(requests);
        // Polls every millisecond while the task runs, reading each published field from this
        // thread so that values are seen mid-run; the index must stay at least -1 and the progress
        // at most 1.0.
        while (mDownloader.mTask.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        {
            const std::int32_t index = mDownloader.mComponentIndex;
            EXPECT_GE(index, -1);
            EXPECT_LE(mDownloader.mProgress.load(), 1.0);
            (void)mDownloader.mStatus.load();
            (void)mDownloader.mSize.load();
            (void)mDownloader.mTotalLenght.load();
        }
    }

    std::vector<EventSummary> expectedPairs(std::size_t count, std::int32_t lastCode)
    {
        std::vector<EventSummary> expected;
        for (std::size_t i = 0; i < count; ++i)
        {
            expected.push_back({0, mRequests[i].mComponentKind, 0, true, mRequests[i].mId});
            // Each component gives a start and an end event in component mode with its kind and
            // id; only the last end event carries lastCode.
            expected.push_back({1, mRequests[i].mComponentKind, i + 1 == count ? lastCode : 0, true, mRequests[i].mId});
        }
        return expected;
    }

    std::vector<std::string> mContents;
    std::vector<UM::BackgroundDownloader::Data> mRequests;
};

TEST_F(ComponentListTest, AllComponentsCompleteInOrder)
{
    // The first request of the list is excluded: it only seeds the start and is not fetched.
    UM::BackgroundDownloader::Data excluded(mServer.url("/excluded.zip"), mDir.file("excluded.zip"), "", 999, 0,
                                            "known", "kindX");
    // The first entry's hash is excluded, so it is skipped without a request, and the exclusion
    // list is emptied once the run ends.
    mDownloader.mExcludedComponents = {"known"};
    std::vector<UM::BackgroundDownloader::Data> list = {excluded};
    list.insert(list.end(), mRequests.begin(), mRequests.end());

    runList(list);

    EXPECT_EQ(mDownloader.mStatus, Status::Completed);
    EXPECT_EQ(mDownloader.mComponentIndex, -1);
    EXPECT_EQ(mDownloader.mComponentDownloads.size(), 3u);
    // 40000 + 50000 + 60000 = 150000; the excluded entry's 999 is not counted.
    EXPECT_EQ(mDownloader.mComponentsSize, 40000 + 50000 + 60000);
    EXPECT_TRUE(mDownloader.mExcludedComponents.empty());
    EXPECT_FALSE(mServer.lastRequest("/excluded.zip"));
    ASSERT_EQ(mDownloader.mComponentChecksums.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(readFile(mRequests[i].mFilePath), mContents[i]);
        EXPECT_EQ(mDownloader.mComponentChecksums[i], md5Of(mContents[i]));
        EXPECT_EQ(mDownloader.mComponentExtensions[i], ".zip");
    }

    const std::vector<EventSummary> events = summaries();
    // Eight events: the run's start, a start and end pair for each of the three components, and
    // the run's end.
    ASSERT_EQ(events.size(), 8u);
    const std::string runId = events.front().eventId;
    EXPECT_EQ(runId.size(), 36u);
    EXPECT_EQ(events.front(), (EventSummary{0, "", 0, true, runId}));
    std::vector<EventSummary> expected = expectedPairs(3, 0);
    expected.insert(expected.begin(), events.front());
    expected.push_back({1, "", 0, true, runId});
    EXPECT_EQ(events, expected);
    // The run id used in the events is cleared once the run has ended.
    EXPECT_TRUE(mDownloader.mRunId.empty());
}

TEST_F(ComponentListTest, FailingComponentEndsTheList)
{
    // An all-zero checksum for the second component makes its check fail after the transfer.
    mRequests[1].mExpectedChecksum = "00000000000000000000000000000000";

    runList(mRequests);

    EXPECT_EQ(mDownloader.mStatus, Status::Failed);
    // The index stays on the failing component; the first file is kept, the failed one is removed
    // and the third is never requested.
    EXPECT_EQ(mDownloader.mComponentIndex, 1);
    EXPECT_TRUE(fs::exists(mRequests[0].mFilePath));
    EXPECT_FALSE(fs::exists(mRequests[1].mFilePath));
    EXPECT_FALSE(mServer.lastRequest("/c2.zip"));

    const std::vector<EventSummary> events = summaries();
    // Six events: the run's start, two pairs of which the second ends with code 1, and the run's
    // end with code 1.
    ASSERT_EQ(events.size(), 6u);
    std::vector<EventSummary> expected = expectedPairs(2, 1);
    expected.insert(expected.begin(), events.front());
    expected.push_back({1, "", 1, true, events.front().eventId});
    EXPECT_EQ(events, expected);
}

TEST_F(ComponentListTest, ListWithEveryComponentExcludedEndsAtOnce)
{
    mDownloader.mExcludedComponents = {"hash0", "hash1", "hash2"};

    mDownloader.StartComponentsDownload(mRequests);

    // Nothing is fetched, but the run ends so that nobody waits for it.
    EXPECT_TRUE(mServer.requests().empty());
    EXPECT_EQ(mDownloader.mStatus, Status::Failed);
    EXPECT_EQ(mDownloader.mComponentIndex, -1);
    EXPECT_TRUE(mDownloader.mComponentDownloads.empty());
    EXPECT_TRUE(mDownloader.mExcludedComponents.empty());
    const std::vector<EventSummary> events = summaries();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (EventSummary{0, "", 0, true, events[0].eventId}));
    // The run still emits its start and end events, the end event with code 1, both carrying the
    // same run id.
    EXPECT_EQ(events[1], (EventSummary{1, "", 1, true, events[0].eventId}));
}

} // namespace
