#include "HttpClient.h"
#include "HttpTestHelpers.h"
#include "TestTempDir.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace
{

using Veloran::UpdateManager::HttpClient;
using Veloran::UpdateManager::HttpResult;
using VeloranTest::readBody;
using VeloranTest::TestResponse;
using VeloranTest::TestServer;
using VeloranTest::TraceLog;

TestResponse bodyOf(std::string body)
{
    TestResponse response;
    response.body = std::move(body);
    return response;
}

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override { mServer.start(); }

    TestServer mServer;
    HttpClient mClient;
};

TEST_F(HttpClientTest, ReadsAWholeBodyInChunksAndPublishesProgress)
{
    const std::string body(20000, 'x');
    mServer.setResponse("/files/setup.dmg", bodyOf(body));

    mClient.Request(mServer.url("/files/setup.dmg"), {});
    ASSERT_TRUE(mClient.mAccepted);
    EXPECT_EQ(mClient.mResult, HttpResult::None);
    EXPECT_EQ(mClient.mContentLength.load(), 20000);
    EXPECT_EQ(mClient.mFileExtension, ".dmg");

    std::ostringstream sink;
    while (mClient.HasBytesToRead())
    {
        EXPECT_LE(mClient.ReadChunk(sink), static_cast<std::streamsize>(HttpClient::kChunkSize));
    }
    EXPECT_EQ(sink.str(), body);
    EXPECT_EQ(mClient.mResult, HttpResult::Complete);
    EXPECT_EQ(mClient.mNbBytes, 20000);
    EXPECT_EQ(mClient.mPosition.load(), 20000);
    EXPECT_DOUBLE_EQ(mClient.mCompletion.load(), 1.0);
    EXPECT_EQ(mClient.mStream, nullptr);
}

// The body is taken from the socket in pieces as large as what has arrived, up to a chunk,
// not in the 4 KiB pieces of the HTTP library's body stream.
TEST_F(HttpClientTest, ReadsWhatHasArrivedInOnePiece)
{
    std::string big(1024 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 4096);
    mServer.setResponse("/big.zip", bodyOf(big));

    mClient.Request(mServer.url("/big.zip"), {});
    ASSERT_TRUE(mClient.mAccepted);
    std::ostringstream sink;
    ASSERT_TRUE(mClient.HasBytesToRead());
    mClient.ReadChunk(sink); // may be only what came with the response head
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (mClient.mSession->socket().available() < 65536 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(mClient.HasBytesToRead());
    EXPECT_GE(mClient.ReadChunk(sink), 65536);
    while (mClient.HasBytesToRead())
        EXPECT_LE(mClient.ReadChunk(sink), static_cast<std::streamsize>(HttpClient::kChunkSize));
    EXPECT_EQ(sink.str(), big);
    EXPECT_EQ(mClient.mResult, HttpResult::Complete);
}

TEST_F(HttpClientTest, BuildsTheRequestFromTheUrl)
{
    mServer.setResponse("/", bodyOf("root"));
    mServer.setResponse("/a%20b/c.zip", bodyOf("zip"));

    // No scheme: plain HTTP; the space is escaped once, an existing escape kept.
    mClient.Request("127.0.0.1:" + std::to_string(mServer.port()) + "/a b/c.zip", {});
    EXPECT_EQ(readBody(mClient), "zip");
    mClient.Request(mServer.url("/a%20b/c.zip"), {});
    EXPECT_EQ(readBody(mClient), "zip");
    // Scheme in capitals, empty path.
    mClient.Request("HTTP://127.0.0.1:" + std::to_string(mServer.port()), {{"X-Affinity", "beta"}, {"Accept", "text/plain"}});
    EXPECT_EQ(readBody(mClient), "root");
    EXPECT_EQ(mClient.mFileExtension, "");

    const auto requests = mServer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/a%20b/c.zip");
    EXPECT_EQ(requests[1].target, "/a%20b/c.zip");
    EXPECT_EQ(requests[2].target, "/");
    EXPECT_EQ(requests[2].headers.get("X-Affinity", ""), "beta");
    EXPECT_EQ(requests[2].headers.get("Accept", ""), "text/plain");
    EXPECT_FALSE(requests[2].headers.has("Range"));
}

TEST_F(HttpClientTest, HeaderFieldWithALineBreakIsLeftOut)
{
    TraceLog log;
    mServer.setResponse("/x", bodyOf("ok"));
    mClient.Request(mServer.url("/x"), {{"X-Affinity", "beta\r\nX-Injected: 1"}, {"X-Other", "kept"}});
    EXPECT_EQ(readBody(mClient), "ok");
    const auto request = mServer.lastRequest("/x");
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->headers.has("X-Injected"));
    EXPECT_FALSE(request->headers.has("X-Affinity"));
    EXPECT_EQ(request->headers.get("X-Other", ""), "kept");
    EXPECT_NE(log.text().find("Header field with a line break left out: X-Affinity"), std::string::npos);
}

TEST_F(HttpClientTest, SendsBasicCredentialsAndNeverLogsThePassword)
{
    TraceLog log;
    TestResponse secret = bodyOf("granted");
    secret.basicCredentials = std::make_pair("user", "pa:ss-word");
    mServer.setResponse("/secret", secret);

    mClient.Request("http://user:pa%3Ass-word@127.0.0.1:" + std::to_string(mServer.port()) + "/secret", {});
    ASSERT_TRUE(mClient.mAccepted);
    EXPECT_EQ(readBody(mClient), "granted");

    mClient.Request("http://user:wrong@127.0.0.1:" + std::to_string(mServer.port()) + "/secret", {});
    EXPECT_FALSE(mClient.mAccepted);
    EXPECT_EQ(mClient.mResult, HttpResult::Failed);

    EXPECT_NE(log.text().find("Authenticate with user"), std::string::npos);
    EXPECT_EQ(log.text().find("pa%3Ass-word"), std::string::npos);
    EXPECT_EQ(log.text().find("pa:ss-word"), std::string::npos);
}

TEST_F(HttpClientTest, ResumesFromTheStartPosition)
{
    VeloranTest::TestTempDir folder;
    std::string content(1500, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
    {
        content[i] = static_cast<char>('a' + i % 26);
    }
    std::ofstream(folder.file("setup.pkg"), std::ios::binary) << content;
    mServer.serveFolder(folder.path().string());

    // The sink stands for the partial file, opened at the offset the download resumes from.
    std::ostringstream sink;
    sink << content.substr(0, 1000);
    mClient.mStartPosition = 1000;
    mClient.Request(mServer.url("/setup.pkg"), {});
    ASSERT_TRUE(mClient.mAccepted);
    EXPECT_EQ(mClient.mContentLength.load(), 500);
    while (mClient.HasBytesToRead())
    {
        mClient.ReadChunk(sink);
    }
    EXPECT_EQ(mClient.mResult, HttpResult::Complete);
    EXPECT_EQ(sink.str(), content);
    EXPECT_EQ(mClient.mPosition.load(), 1500);
    EXPECT_DOUBLE_EQ(mClient.mCompletion.load(), 1.0);
    EXPECT_EQ(mServer.lastRequest("/setup.pkg")->headers.get("Range", ""), "bytes=1000-");

    // Already complete up to the offset: the server answers 416 with the total size.
    mClient.mStartPosition = 1500;
    mClient.Request(mServer.url("/setup.pkg"), {});
    EXPECT_TRUE(mClient.mAccepted);
    EXPECT_EQ(mClient.mContentLength.load(), 0);
    EXPECT_FALSE(mClient.HasBytesToRead());
    EXPECT_EQ(mClient.mResult, HttpResult::Complete);

    // Past the end: refused.
    mClient.mStartPosition = 2000;
    mClient.Request(mServer.url("/setup.pkg"), {});
    EXPECT_FALSE(mClient.mAccepted);
    EXPECT_EQ(mClient.mResult, HttpResult::Failed);
}

TEST_F(HttpClientTest, ClassifiesStatuses)
{
    const struct
    {
        int status;
        bool accepted;
    } cases[] = {{200, true}, {201, true}, {202, true}, {206, true}, {302, true},
                 {301, false}, {403, false}, {404, false}, {500, false}};
    for (const auto& c : cases)
    {
        TestResponse response = bodyOf("page for " + std::to_string(c.status));
        response.status = c.status;
        response.headers.emplace_back("Location", mServer.url("/elsewhere"));
        mServer.setResponse("/status", response);

        TraceLog log;
        mClient.Request(mServer.url("/status"), {});
        EXPECT_EQ(mClient.mAccepted, c.accepted) << c.status;
        if (c.accepted)
        {
            // Redirects are not followed: their own body is the content.
            EXPECT_EQ(readBody(mClient), response.body) << c.status;
            EXPECT_EQ(mClient.mResult, HttpResult::Complete);
        }
        else
        {
            EXPECT_EQ(mClient.mResult, HttpResult::Failed) << c.status;
            EXPECT_NE(log.text().find("Request /status failed,\n  response:\n" + response.body), std::string::npos) << c.status;
            EXPECT_FALSE(mClient.HasBytesToRead());
            EXPECT_NE(log.text().find("HttpClient::HasBytesToRead no input stream"), std::string::npos);
        }
    }
    EXPECT_EQ(mServer.requests().size(), std::size(cases));
}

TEST_F(HttpClientTest, HandlesRangeNotSatisfiable)
{
    TestResponse complete = bodyOf("done");
    complete.status = 416;
    complete.headers.emplace_back("Content-Range", "bytes */1000");
    mServer.setResponse("/complete", complete);
    TestResponse badTotal = bodyOf("bad total page");
    badTotal.status = 416;
    badTotal.headers.emplace_back("Content-Range", "bytes */abc");
    mServer.setResponse("/badtotal", badTotal);
    TestResponse noRange = bodyOf("no range");
    noRange.status = 416;
    mServer.setResponse("/norange", noRange);

    TraceLog log;
    mClient.mStartPosition = 1000;
    mClient.Request(mServer.url("/complete"), {});
    EXPECT_TRUE(mClient.mAccepted);
    EXPECT_EQ(mClient.mContentLength.load(), 0);
    EXPECT_FALSE(mClient.HasBytesToRead());
    EXPECT_EQ(mClient.mResult, HttpResult::Complete);

    mClient.Request(mServer.url("/badtotal"), {});
    EXPECT_FALSE(mClient.mAccepted);
    EXPECT_EQ(mClient.mResult, HttpResult::Failed);
    EXPECT_NE(log.text().find("Bad response header: Content-Range: bytes */abc"), std::string::npos);
    EXPECT_NE(log.text().find("bad total page"), std::string::npos);

    mClient.Request(mServer.url("/norange"), {});
    EXPECT_FALSE(mClient.mAccepted);
    EXPECT_EQ(mClient.mResult, HttpResult::ConnectionFailed);
    EXPECT_NE(log.text().find("Error connecting to " + mServer.url("/norange") + ": "), std::string::npos);
}

TEST_F(HttpClientTest, ReadsABodyWithoutContentLengthToItsEnd)
{
    TestResponse response = bodyOf(std::string(10000, 'n'));
    response.sendContentLength = false;
    mServer.setResponse("/nolength", response);

    TraceLog log;
    mClient.Request(mServer.url("/nolength"), {});
    ASSERT_TRUE(mClient.mAccepted);
    EXPECT_EQ(mClient.mContentLength.load(), -1);
    EXPECT_EQ(readBody(mClient), response.body);
    EXPECT_EQ(mClient.mResult, HttpResult::Complete);
    EXPECT_EQ(mClient.mCompletion.load(), 0.0);
    EXPECT_NE(log.text().find("ContentLength not found in response of request /nolength"), std::string::npos);
}

TEST_F(HttpClientTest, ParsesOrRefusesTheContentLength)
{
    TestResponse thousands = bodyOf(std::string(1000, 't'));
    thousands.announcedLength = "1,000";
    mServer.setResponse("/thousands", thousands);
    TestResponse malformed = bodyOf("body");
    malformed.announcedLength = "abc";
    mServer.setResponse("/malformed", malformed);

    mClient.Request(mServer.url("/thousands"), {});
    EXPECT_EQ(mClient.mContentLength.load(), 1000);
    EXPECT_EQ(readBody(mClient), thousands.body);

    TraceLog log;
    mClient.Request(mServer.url("/malformed"), {});
    EXPECT_FALSE(mClient.mAccepted);
    EXPECT_EQ(mClient.mResult, HttpResult::ConnectionFailed);
    EXPECT_NE(log.text().find("Error connecting to " + mServer.url("/malformed")), std::string::npos);
}

TEST_F(HttpClientTest, TakesTheExtensionFromContentDisposition)
{
    const struct
    {
        const char* disposition;
        const char* extension;
    } cases[] = {
        {"attachment; filename=\"Setup.pkg\"", ".pkg"},
        {"attachment; filename=\"Setup 1.2.pkg\"", ".bin"},
        {"attachment; filename=README", ".bin"},
        {"attachment;filename=archive.tar.gz", ".gz"},
        {"attachment; name=\"x.zip\"", ".bin"},
    };
    for (const auto& c : cases)
    {
        TestResponse response = bodyOf("data");
        response.headers.emplace_back("Content-Disposition", c.disposition);
        mServer.setResponse("/download.bin", response);
        mClient.Request(mServer.url("/download.bin"), {});
        EXPECT_EQ(mClient.mFileExtension, c.extension) << c.disposition;
    }
}

TEST_F(HttpClientTest, ReportsABodyCutShort)
{
    TestResponse response = bodyOf(std::string(500, 'c'));
    response.cutAfter = 100;
    mServer.setResponse("/cut", response);

    mClient.Request(mServer.url("/cut"), {});
    ASSERT_TRUE(mClient.mAccepted);
    EXPECT_EQ(readBody(mClient).size(), 100u);
    EXPECT_EQ(mClient.mResult, HttpResult::Interrupted);
    EXPECT_DOUBLE_EQ(mClient.mCompletion.load(), 0.2);
}

TEST_F(HttpClientTest, GivesUpOnAStallingServer)
{
    // The stuck answer's first bytes must arrive within it, on a sanitized build too.
    mClient.mTimeout = Poco::Timespan(2, 0);
    TestResponse silent = bodyOf("late");
    silent.stallBeforeHead = std::chrono::seconds(60);
    mServer.setResponse("/silent", silent);
    TestResponse stuck = bodyOf(std::string(500, 's'));
    stuck.cutAfter = 100;
    stuck.stallAtCut = std::chrono::seconds(60);
    mServer.setResponse("/stuck", stuck);

    mClient.Request(mServer.url("/silent"), {});
    EXPECT_FALSE(mClient.mAccepted);
    EXPECT_EQ(mClient.mResult, HttpResult::ConnectionFailed);

    mClient.Request(mServer.url("/stuck"), {});
    ASSERT_TRUE(mClient.mAccepted);
    // The read that times out may lose what it had gathered; the position says what was
    // written, so a resumed download stays consistent.
    const std::string body = readBody(mClient);
    EXPECT_LE(body.size(), 100u);
    EXPECT_EQ(mClient.mPosition.load(), static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(mClient.mResult, HttpResult::Interrupted);
    // Stopping the server ends both stalls at once (the fixture stops it).
}

TEST_F(HttpClientTest, NamesTheUrlButNotItsPasswordWhenTheHostIsUnreachable)
{
    const std::string url = "http://admin:hunter2@127.0.0.1:" + std::to_string(mServer.port()) + "/x";
    mServer.stop();

    TraceLog log;
    mClient.Request(url, {});
    EXPECT_FALSE(mClient.mAccepted);
    EXPECT_EQ(mClient.mResult, HttpResult::ConnectionFailed);
    EXPECT_NE(log.text().find("Error connecting to http://admin:***@127.0.0.1:" + std::to_string(mServer.port()) + "/x: "),
              std::string::npos);
    EXPECT_EQ(log.text().find("hunter2"), std::string::npos);
}

TEST_F(HttpClientTest, StartsAfreshAfterAnAbandonedBody)
{
    mServer.setResponse("/big", bodyOf(std::string(100000, 'b')));
    mServer.setResponse("/small", bodyOf("small"));

    mClient.Request(mServer.url("/big"), {});
    std::ostringstream partial;
    ASSERT_TRUE(mClient.HasBytesToRead());
    mClient.ReadChunk(partial);

    mClient.Request(mServer.url("/small"), {});
    EXPECT_EQ(readBody(mClient), "small");
    EXPECT_EQ(mClient.mResult, HttpResult::Complete);
}

TEST_F(HttpClientTest, ProgressMayBeReadFromAnotherThread)
{
    mServer.setResponse("/progress", bodyOf(std::string(200000, 'p')));
    std::atomic<bool> done{false};
    std::thread reader([&] {
        double last = 0.0;
        while (!done)
        {
            const double now = mClient.mCompletion.load();
            EXPECT_GE(now, 0.0);
            EXPECT_LE(now, 1.0);
            last = now;
            static_cast<void>(mClient.mPosition.load() + mClient.mContentLength.load());
        }
        static_cast<void>(last);
    });
    mClient.Request(mServer.url("/progress"), {});
    EXPECT_EQ(readBody(mClient).size(), 200000u);
    done = true;
    reader.join();
    EXPECT_EQ(mClient.mResult, HttpResult::Complete);
}

// Where the body of an accepted answer to a request from byte 1000 starts in the resource:
// a server that ignores the range sends the whole file, and one may answer another range.
TEST_F(HttpClientTest, TellsWhereTheBodyStarts)
{
    std::string content(1500, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
    {
        content[i] = static_cast<char>('a' + i % 26);
    }
    const auto ranged = [&content](std::function<void(TestResponse&)> fault) {
        TestResponse response = bodyOf(content);
        response.ranges = true;
        fault(response);
        return response;
    };
    const struct
    {
        const char* name;
        TestResponse response;
        std::int64_t bodyStart;
    } cases[] = {
        {"range honoured", ranged([](TestResponse&) {}), 1000},
        {"range ignored", ranged([](TestResponse& r) { r.ignoreRange = true; }), 0},
        {"206 from the start", ranged([](TestResponse& r) { r.wrongRangeStart = 0; }), 0},
        {"206 from elsewhere", ranged([](TestResponse& r) { r.wrongRangeStart = 1200; }), 1200},
        {"206 without Content-Range", ranged([](TestResponse& r) {
             r.ranges = false;
             r.status = 206;
         }),
         HttpClient::kUnknownBodyStart},
        {"206 with a reversed range", ranged([](TestResponse& r) {
             r.ranges = false;
             r.status = 206;
             r.headers.emplace_back("Content-Range", "bytes 1000-999/1500");
         }),
         HttpClient::kUnknownBodyStart},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mServer.setResponse("/setup.pkg", c.response);
        mClient.mStartPosition = 1000;
        mClient.Request(mServer.url("/setup.pkg"), {});
        ASSERT_TRUE(mClient.mAccepted);
        EXPECT_EQ(mClient.mBodyStart, c.bodyStart);
        EXPECT_EQ(mClient.mStartPosition, 1000);
        if (c.bodyStart == 0)
        {
            // Written from the start of a file, the whole body makes the whole file.
            EXPECT_EQ(readBody(mClient), content);
            EXPECT_DOUBLE_EQ(mClient.mCompletion.load(), 1.0);
        }
    }
    EXPECT_EQ(mServer.lastRequest("/setup.pkg")->headers.get("Range", ""), "bytes=1000-");

    // Without a range asked for, a 200 starts at 0 as it always did.
    mServer.setResponse("/setup.pkg", bodyOf(content));
    mClient.mStartPosition = 0;
    mClient.Request(mServer.url("/setup.pkg"), {});
    EXPECT_EQ(mClient.mBodyStart, 0);
}

// A chunked body can run past the Content-Length sent with it; a plain one is cut there, as
// it is read no further than its length.
TEST_F(HttpClientTest, FailsABodyThatRunsPastItsAnnouncedLength)
{
    for (const bool chunked : {false, true})
    {
        SCOPED_TRACE(chunked);
        TestResponse response = bodyOf(std::string(100, 'a'));
        response.chunked = chunked;
        response.endless = true;
        mServer.setResponse("/endless", response);

        mClient.Request(mServer.url("/endless"), {});
        ASSERT_TRUE(mClient.mAccepted);
        EXPECT_EQ(mClient.mContentLength.load(), 100);
        const std::string body = readBody(mClient);
        EXPECT_EQ(mClient.mResult, chunked ? HttpResult::Failed : HttpResult::Complete);
        EXPECT_EQ(body.size(), chunked ? std::size_t{HttpClient::kStreamChunkSize} : 100u);
    }
}

TEST_F(HttpClientTest, LogsOnlyTheStartOfAnEndlessErrorPage)
{
    TestResponse response = bodyOf("maintenance ");
    response.status = 503;
    response.sendContentLength = false;
    response.endless = true;
    mServer.setResponse("/endless", response);

    TraceLog log;
    mClient.Request(mServer.url("/endless"), {});
    EXPECT_FALSE(mClient.mAccepted);
    EXPECT_EQ(mClient.mResult, HttpResult::Failed);
    EXPECT_NE(log.text().find("Request /endless failed,\n  response:\nmaintenance zzzz"), std::string::npos);
    EXPECT_LT(log.text().size(), std::size_t{HttpClient::kMaxRefusedBody + 4096});

    // The next request runs on a fresh connection.
    mServer.setResponse("/next", bodyOf("next"));
    mClient.Request(mServer.url("/next"), {});
    EXPECT_EQ(readBody(mClient), "next");
}

} // namespace
