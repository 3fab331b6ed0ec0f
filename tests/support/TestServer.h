#pragma once

#include "support/TestCertificates.h"

#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace VeloranTest
{

// What the server answers on one path, with the faults it can inject.
struct TestResponse
{
    int status = 200;
    std::string body;
    // When set, the body is this file's content instead (streamed, for large files).
    std::string file;
    // Extra header fields, written as given (Content-Disposition, Content-Range, ...).
    std::vector<std::pair<std::string, std::string>> headers;
    // Announce Content-Length (the body size unless announcedLength says otherwise); when
    // false the body runs until the connection closes.
    bool sendContentLength = true;
    // Raw Content-Length value to announce instead of the body size.
    std::optional<std::string> announcedLength;
    // Close the connection after this many body bytes.
    std::optional<std::size_t> cutAfter;
    // Wait before sending anything, or, with cutAfter, at the cut before closing. Stopping
    // the server ends every wait at once.
    std::chrono::milliseconds stallBeforeHead{0};
    std::chrono::milliseconds stallAtCut{0};
    // Send the body at no more than this many bytes a second, in small pieces spread evenly
    // (0: as fast as the connection takes it), as a slow network would deliver it. Stopping
    // the server ends the wait at once.
    std::uint64_t bytesPerSecond = 0;
    // Treat the body as a file: honour "Range: bytes=N-" with 206, or 416 past its end.
    bool ranges = false;
    // With ranges, a server or proxy that ignores them: a Range is answered with 200 and the
    // whole body.
    bool ignoreRange = false;
    // With ranges, a Range is answered with a 206 whose body and Content-Range start at this
    // offset instead of the one asked for.
    std::optional<std::uint64_t> wrongRangeStart;
    // Send the body in chunks (Transfer-Encoding: chunked); Content-Length is still sent
    // unless sendContentLength is cleared, as a confused server might.
    bool chunked = false;
    // After the body, keep sending filler bytes ('z') until the client goes away, the
    // server stops, or kEndlessLimit bytes have gone.
    bool endless = false;
    // Demand these Basic credentials (401 otherwise).
    std::optional<std::pair<std::string, std::string>> basicCredentials;
    // Demand these header fields with these values (400 otherwise).
    std::vector<std::pair<std::string, std::string>> requiredHeaders;
};

// The most filler bytes an endless body sends, so that a client that never stops reading
// still ends.
constexpr std::uint64_t kEndlessLimit = 64 * 1024 * 1024;

// One request as the server received it.
struct RecordedRequest
{
    std::string method;
    // The request target exactly as sent (path and query, still percent-encoded).
    std::string target;
    Poco::Net::NameValueCollection headers;
};

// A real HTTP or HTTPS server on 127.0.0.1 with an ephemeral port, for tests and the demo.
// It answers from a table of paths (exact, or a prefix given with a trailing '*'), then
// from a folder of files (with Range support), and 404 otherwise; every request is
// recorded. Each connection carries one request and is closed after the answer.
//
// Threads: a test thread configures, starts and stops it; one thread accepts connections and
// each connection is served on a thread of its own, all joined by stop(). Sockets are handed
// to those threads whole, when they start, so that no socket is shared between threads.
// The table may be changed while it runs.
class TestServer
{
public:
    enum class Scheme : int
    {
        Http = 0,
        Https = 1,
    };

    explicit TestServer(Scheme scheme = Scheme::Http, TestCertificates::Kind certificate = TestCertificates::Kind::Good);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Starts listening; the port is known afterwards. Port 0 takes an ephemeral port.
    void start(std::uint16_t port = 0);
    // Stops accepting, ends stalls and open connections, and waits for the serving threads.
    void stop();

    std::uint16_t port() const { return mPort; }
    // "http://127.0.0.1:PORT" (or https).
    std::string baseUrl() const;
    std::string url(const std::string& path) const { return baseUrl() + path; }

    void setResponse(const std::string& path, TestResponse response);
    // Serves the files of the folder; with bytesPerSecond, each at that rate at most.
    void serveFolder(const std::string& directory, std::uint64_t bytesPerSecond = 0);

    std::vector<RecordedRequest> requests() const;
    // The last request whose target starts with the path; empty when there is none.
    std::optional<RecordedRequest> lastRequest(const std::string& path) const;

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void acceptLoop();
    void runConnection(std::unique_ptr<Poco::Net::StreamSocket> socket, const std::shared_ptr<std::atomic<bool>>& finished);
    void serve(Poco::Net::StreamSocket& socket);
    bool waitUnlessStopping(std::chrono::milliseconds duration);
    void track(const Poco::Net::StreamSocket& socket, bool add);
    std::optional<TestResponse> responseFor(const std::string& path) const;
    std::optional<TestResponse> fileResponse(const std::string& path) const;

    Scheme mScheme;
    TestCertificates::Kind mCertificate;
    std::uint16_t mPort = 0;

    mutable std::mutex mMutex;
    std::condition_variable mStopCondition;
    bool mStopping = false;
    std::map<std::string, TestResponse> mResponses;
    std::string mFolder;
    std::uint64_t mFolderBytesPerSecond = 0;
    std::vector<RecordedRequest> mRequests;
    std::set<int> mOpenSockets;

    std::unique_ptr<Poco::Net::ServerSocket> mListener;
    std::thread mAcceptThread;
    // Touched by the accepting thread only, and by stop() after that thread has ended.
    std::vector<Worker> mWorkers;
};

} // namespace VeloranTest
