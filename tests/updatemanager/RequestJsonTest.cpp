/*
 * Tests RequestJson, which fetches a URL through an HttpClient with the given headers and parses
 * the body into a ptree. It returns true only for a complete, parsable answer within
 * kMaxAnswerSize. Each failure returns false, sets mClient.mResult, logs a characteristic line,
 * and leaves the caller's tree untouched. A local TestServer serves the scripted responses set per
 * path.
 */
#include "HttpTestHelpers.h"
#include "RequestJson.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

namespace
{

using Veloran::UpdateManager::HttpClient;
using Veloran::UpdateManager::HttpResult;
using Veloran::UpdateManager::RequestJson;
using VeloranTest::TestResponse;
using VeloranTest::TestServer;
using VeloranTest::TraceLog;

const char* const kDocument = R"({"resources":[{"product_sku":"A","version":"2.1","size":"12"}]})";

class RequestJsonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Started for every test; the unreachable-server test stops it so that no connection can
        // be made.
        mServer.start();
        // Short, so that the stalled case ends soon; still far above what a sanitized build on
        // a loaded machine needs for the answers that do come.
        mClient.mTimeout = Poco::Timespan(2, 0);
        // This marker shows whether a failed call wrote anything into the caller's tree.
        mOutput.put("previous", "kept");
    }

    TestServer mServer;
    HttpClient mClient;
    boost::property_tree::ptree mOutput;
};

TEST_F(RequestJsonTest, ParsesTheDocumentWithOrWithoutContentLength)
{
    // With a length the body ends at Content-Length; without one it ends when the connection
    // closes.
    for (const bool withLength : {true, false})
    {
        TestResponse response;
        response.body = kDocument;
        response.sendContentLength = withLength;
        TestResponse guarded = response;
        guarded.requiredHeaders.emplace_back("X-Veloran-Aff", "latest");
        // The response is registered with a required header, so the passing request shows the
        // header list reaches the server.
        mServer.setResponse("/api/resources/soft/A/mac/latest", guarded);

        boost::property_tree::ptree output;
        ASSERT_TRUE(RequestJson(mClient, mServer.url("/api/resources/soft/A/mac/latest"), output, {{"X-Veloran-Aff", "latest"}}));
        EXPECT_EQ(output.get_child("resources").front().second.get<std::string>("version"), "2.1");
        EXPECT_EQ(mClient.mResult, HttpResult::Complete);
    }
}

// Unparsable bodies leave the result Complete and log the reader's message. The 200000 '[' body
// stops at the 256-level depth limit. A 500 gives Failed with the body in the log, and a body cut
// after 10 bytes gives Interrupted. The stalled body, with no length and a 60-second pause after
// 10 bytes, ends at the 2-second timeout as Failed.
TEST_F(RequestJsonTest, MapsEveryFailureToOneLineAndFalse)
{
    TestResponse empty;
    TestResponse html;
    html.body = "<html>maintenance</html>";
    TestResponse notUtf8;
    notUtf8.body = "{\"resources\":[{\"release_notes_html\":\"\xC3\x28\"}]}";
    TestResponse nested;
    nested.body = std::string(200000, '[');
    TestResponse refused;
    refused.status = 500;
    refused.body = "server error page";
    TestResponse cut;
    cut.body = kDocument;
    cut.cutAfter = 10;
    TestResponse stalled;
    stalled.body = kDocument;
    stalled.sendContentLength = false;
    stalled.cutAfter = 10;
    stalled.stallAtCut = std::chrono::seconds(60);

    const struct
    {
        const char* path;
        TestResponse response;
        HttpResult result;
        const char* line;
    } cases[] = {
        {"/empty", empty, HttpResult::Complete, "Invalid json format Response: <unspecified file>(1): "},
        {"/html", html, HttpResult::Complete, "Invalid json format Response: <unspecified file>(1): "},
        {"/notutf8", notUtf8, HttpResult::Complete, "Invalid json format Response: <unspecified file>(1): "},
        {"/nested", nested, HttpResult::Complete, "Invalid json format Response: nested deeper than 256 levels"},
        {"/refused", refused, HttpResult::Failed, "Request /refused failed,\n  response:\nserver error page"},
        {"/cut", cut, HttpResult::Interrupted, "Failed to get resources, connection interrupted."},
        {"/stalled", stalled, HttpResult::Failed, "Failed to get resources. Unknown error."},
    };
    for (const auto& c : cases)
    {
        mServer.setResponse(c.path, c.response);
        TraceLog log;
        EXPECT_FALSE(RequestJson(mClient, mServer.url(c.path), mOutput, {})) << c.path;
        EXPECT_EQ(mClient.mResult, c.result) << c.path;
        EXPECT_NE(log.text().find(c.line), std::string::npos) << c.path << "\n" << log.text();
        EXPECT_EQ(mOutput.get<std::string>("previous"), "kept") << c.path;
        // The log echoes the received body after "Received:\n"; this is checked only for short
        // bodies.
        if (c.result == HttpResult::Complete && c.response.body.size() < 100)
        {
            EXPECT_NE(log.text().find("Received:\n" + c.response.body), std::string::npos) << c.path;
        }
    }
}

TEST_F(RequestJsonTest, AnUnreachableServerLeavesConnectionFailedForTheCaller)
{
    const std::string url = mServer.url("/api/resources/soft/A/mac/latest");
    mServer.stop();
    TraceLog log;
    // Only the connect error is logged, not the generic or parse lines, and ConnectionFailed is
    // left for the caller to act on.
    EXPECT_FALSE(RequestJson(mClient, url, mOutput, {}));
    EXPECT_EQ(mClient.mResult, HttpResult::ConnectionFailed);
    EXPECT_NE(log.text().find("Error connecting to " + url), std::string::npos);
    EXPECT_EQ(log.text().find("Failed to get resources"), std::string::npos);
    EXPECT_EQ(log.text().find("Invalid json"), std::string::npos);
}

// A server must not make the updater hold an endless or huge answer: past 8 MiB the answer
// is refused as unparsable, and one that announces more is not read at all.
TEST_F(RequestJsonTest, RefusesAnswersPastTheBound)
{
    // The padding alone equals the bound. With the 23-byte prefix and 2-byte suffix, "huge" is
    // kMaxAnswerSize + 25 bytes, and its Content-Length announces that.
    const std::string padding(static_cast<std::size_t>(Veloran::UpdateManager::kMaxAnswerSize), ' ');
    TestResponse huge;
    huge.body = std::string(R"({"resources":[],"pad":")") + padding + "\"}";
    TestResponse endless;
    endless.body = R"({"resources":[],"pad":")";
    endless.sendContentLength = false;
    endless.endless = true;
    const struct
    {
        const char* name;
        TestResponse response;
        const char* line;
    } cases[] = {
        {"announced", huge, "Invalid json format Response: the answer announces "},
        {"without length", endless, "Invalid json format Response: the answer is longer than 8388608 bytes"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mServer.setResponse("/big", c.response);
        TraceLog log;
        EXPECT_FALSE(RequestJson(mClient, mServer.url("/big"), mOutput, {}));
        EXPECT_NE(mClient.mResult, HttpResult::ConnectionFailed);
        EXPECT_EQ(mOutput.get<std::string>("previous"), "kept");
        EXPECT_NE(log.text().find(c.line), std::string::npos);
        // The log stays under 1 MiB, so a refused body is not echoed in full.
        EXPECT_LT(log.text().size(), std::size_t{1 << 20});
    }

    // Just under the bound is still read.
    TestResponse fits;
    // Dropping 64 padding bytes makes the body kMaxAnswerSize − 39 bytes, inside the bound.
    fits.body = std::string(R"({"resources":[],"pad":")") + padding.substr(0, padding.size() - 64) + "\"}";
    mServer.setResponse("/big", fits);
    EXPECT_TRUE(RequestJson(mClient, mServer.url("/big"), mOutput, {}));
}

} // namespace
